// The GL ES 1 draw shims beside their API tokens: the client arrays and indices as data tokens
// (their order, byte counts, padding and the bounded index scan), the skip switches and the
// clear-mask edits, which act whether or not anything is captured.
#include <algorithm>

#include "gl1_shim_fixture.h"
#include "gles1tools_draws.h"

namespace gl1test {
namespace {

// Gives the tests a way to describe client arrays to the fake driver, whose state lives in the
// fixture's globals (g_enabled, g_integers, g_pointers, g_clientUnit). Tests set that state, call
// a shim, then compare the tokens sent with the driver calls made. The clear() between steps drops
// recorded tokens and calls but leaves the arrays enabled, so a later step can draw from an array
// set up earlier.
class Gl1Draws : public Gl1Shims {
 protected:
  void SetUp() override {
    // A fatal failure in the base set-up ends this one as well, so the option below is not written
    // to a half-built fixture.
    ASSERT_NO_FATAL_FAILURE(Gl1Shims::SetUp());
    // Array data is on by default here; tests that count API tokens alone turn it off themselves.
    option(&_YGLToolsLogOptions::arrayAndBufferData, 1);
  }
  // A client array as the driver reports it (on the client unit the spy has current).
  void clientArray(GLenum cap, GLint components, GLenum type, GLint stride, const void* at) {
    // The queries that describe one array. A size of 0 marks an array with no component count to
    // query, as with normals and point sizes.
    struct Pnames {
      GLenum cap, size, type, stride, pointer;
    };
    const Pnames kPnames[] = {
        {GL_VERTEX_ARRAY, GL_VERTEX_ARRAY_SIZE, GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE, GL_VERTEX_ARRAY_POINTER},
        {GL_NORMAL_ARRAY, 0, GL_NORMAL_ARRAY_TYPE, GL_NORMAL_ARRAY_STRIDE, GL_NORMAL_ARRAY_POINTER},
        {GL_COLOR_ARRAY, GL_COLOR_ARRAY_SIZE, GL_COLOR_ARRAY_TYPE, GL_COLOR_ARRAY_STRIDE, GL_COLOR_ARRAY_POINTER},
        {GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY_SIZE, GL_TEXTURE_COORD_ARRAY_TYPE,
         GL_TEXTURE_COORD_ARRAY_STRIDE, GL_TEXTURE_COORD_ARRAY_POINTER},
        {GL_POINT_SIZE_ARRAY_OES, 0, GL_POINT_SIZE_ARRAY_TYPE_OES, GL_POINT_SIZE_ARRAY_STRIDE_OES,
         GL_POINT_SIZE_ARRAY_POINTER_OES},
    };
    for (const Pnames& p : kPnames) {
      if (p.cap != cap) continue;
      // The keys come from arrayKey, so set g_clientUnit before calling this for texture
      // coordinates. Nothing here disables an array again: what a test enables stays enabled for
      // its later draws.
      g_enabled.insert(arrayKey(cap));
      // For normals and point sizes the components argument is ignored. The shim has to know their
      // counts itself, 3 and 1.
      if (p.size) g_integers[arrayKey(p.size)] = components;
      g_integers[arrayKey(p.type)] = static_cast<GLint>(type);
      g_integers[arrayKey(p.stride)] = stride;
      // Just the pointer is stored, so the caller's array must outlive the draws that read it.
      g_pointers[arrayKey(p.pointer)] = const_cast<void*>(at);
    }
  }
  void vertexArray(const void* at, GLint components = 3, GLint stride = 0) {
    clientArray(GL_VERTEX_ARRAY, components, GL_FLOAT, stride, at);
  }
  // True if the driver got a call in this slot since the last clear(). Tokens play no part, which
  // lets a test tell a recorded call from a forwarded one.
  bool called(int slot) {
    for (const DriverCall& c : calls())
      if (c.slot == slot) return true;
    return false;
  }
};

// Copies raw bytes, so that payloads are compared bit for bit rather than as floats.
std::vector<uint8_t> bytesOf(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

TEST_F(Gl1Draws, DrawArraysSendsTheClientVerticesItReadsBeforeItsToken) {
  float vertices[3 * 9];
  // Distinct values make a copy from the wrong offset show up in the byte comparison.
  for (int i = 0; i < 27; ++i) vertices[i] = static_cast<float>(i);
  vertexArray(vertices);
  // First 3 and count 6 at 12 bytes a vertex: the data starts at float 9 and runs for 6 * 12 = 72
  // bytes.
  yglShimAPI_glDrawArrays(GL_TRIANGLES, 3, 6);
  const std::vector<ycapture::Token> t = tokens();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].id, 0x03040002u);
  // Two header words, the index and the byte count, come before the data: 8 + 72 = 80.
  EXPECT_EQ(t[0].size, 80u);
  EXPECT_EQ(t[0].instance, kId);
  // Word 0 is the texture unit for texture coordinates and 0 for the other arrays.
  EXPECT_EQ(t[0].word(0), 0u);
  EXPECT_EQ(t[0].word(1), 72u);
  EXPECT_EQ(std::vector<uint8_t>(t[0].payload.begin() + 8, t[0].payload.end()), bytesOf(vertices + 9, 72));
  EXPECT_EQ(t[1].id, 0x0305001Eu);
  EXPECT_EQ(t[1].size, 12u);
  EXPECT_EQ(t[1].word(0), uint32_t(GL_TRIANGLES));
  EXPECT_TRUE(called(YGL_SLOT_glDrawArrays));

  // A stride between the vertices: the last one's elements after the others' strides.
  clear();
  // Two floats fill 8 of every 12 bytes. Two vertices from first 1 start at byte 12 and span one
  // stride plus the last vertex's 8 bytes, so the 4 bytes after the last vertex are not read.
  vertexArray(vertices, 2, 12);
  yglShimAPI_glDrawArrays(GL_POINTS, 1, 2);
  const ycapture::Token strided = tokens().at(0);
  EXPECT_EQ(strided.word(1), 20u) << "12 + 8 bytes";
  // Fatal, because the next check steps 8 bytes into the payload.
  ASSERT_EQ(strided.size, 8u + 20u);
  EXPECT_EQ(std::vector<uint8_t>(strided.payload.begin() + 8, strided.payload.end()),
            bytesOf(reinterpret_cast<uint8_t*>(vertices) + 12, 20));

  // No count, or a negative first: a token of byte count 0 for the enabled array.
  for (GLint first : {0, -1}) {
    clear();
    // One bad value at a time: first 0 goes with count 0, and first -1 with a count of 3 that
    // would otherwise be drawable.
    yglShimAPI_glDrawArrays(GL_POINTS, first, first == 0 ? 0 : 3);
    const std::vector<ycapture::Token> t2 = tokens();
    ASSERT_EQ(t2.size(), 2u);
    EXPECT_EQ(t2[0].size, 8u);
    EXPECT_EQ(t2[0].word(1), 0u);
  }

  // Without the array option, the API token alone.
  clear();
  option(&_YGLToolsLogOptions::arrayAndBufferData, 0);
  yglShimAPI_glDrawArrays(GL_POINTS, 0, 1);
  EXPECT_EQ(onlyToken().id, 0x0305001Eu);
}

TEST_F(Gl1Draws, ArraysInBuffersSendNothingAndTheBufferSwitchesSkipByKind) {
  float vertices[9] = {};
  vertexArray(vertices);
  // A nonzero binding means the array's pointer is an offset into a buffer, not client memory to
  // copy. The array stays enabled, so the missing token comes from the binding alone.
  g_integers[GL_VERTEX_ARRAY_BUFFER_BINDING] = 4;
  yglShimAPI_glDrawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(onlyToken().id, 0x0305001Eu);
  EXPECT_TRUE(called(YGL_SLOT_glDrawArrays));

  struct Case {
    GLint binding;
    YGLSwitch which;
    bool drawn;
  };
  // Each switch is tried against both kinds of binding, so one that skips too much fails as well
  // as one that skips too little.
  const Case cases[] = {{4, &_YGLToolsOverrides::skipBufferObjectDraws, false},
                        {4, &_YGLToolsOverrides::skipClientArrayDraws, true},
                        {0, &_YGLToolsOverrides::skipBufferObjectDraws, true},
                        {0, &_YGLToolsOverrides::skipClientArrayDraws, false}};
  for (const Case& c : cases) {
    clear();
    g_integers[GL_VERTEX_ARRAY_BUFFER_BINDING] = c.binding;
    override(c.which, 1);
    yglShimAPI_glDrawArrays(GL_TRIANGLES, 0, 3);
    // These indices are in client memory in all four cases, yet with binding 4
    // skipClientArrayDraws still lets the draw through. The vertex array's binding decides the
    // kind, not where the indices are.
    GLubyte idx[3] = {0, 1, 2};
    yglShimAPI_glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, idx);
    EXPECT_EQ(called(YGL_SLOT_glDrawArrays), c.drawn) << c.binding;
    EXPECT_EQ(called(YGL_SLOT_glDrawElements), c.drawn) << c.binding;
    EXPECT_FALSE(tokens().empty()) << "a skipped draw is still recorded";
    // Put back so that the next case runs with a single switch on.
    override(c.which, 0);
  }
}

TEST_F(Gl1Draws, DrawElementsSendsTheVerticesOfItsLargestIndexAndItsIndexBytes) {
  float vertices[2 * 6];
  for (int i = 0; i < 12; ++i) vertices[i] = static_cast<float>(i) + 0.5f;
  vertexArray(vertices, 2);
  // The largest index is neither first nor last, so the scan has to look at all three. Index 5
  // needs vertices 0 to 5, which is 6 * 8 = 48 bytes.
  const GLubyte idx[3] = {0, 5, 2};
  yglShimAPI_glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, idx);
  const std::vector<ycapture::Token> t = tokens();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].id, 0x03040002u);
  EXPECT_EQ(t[0].word(1), 48u) << "6 vertices of 2 floats";
  EXPECT_EQ(std::vector<uint8_t>(t[0].payload.begin() + 8, t[0].payload.end()), bytesOf(vertices, 48));
  EXPECT_EQ(t[1].id, 0x03040009u);
  EXPECT_EQ(t[1].size, 12u);
  EXPECT_EQ(t[1].word(0), 0u);
  // Three index bytes are padded with a zero to a multiple of 4, and the count in the token
  // includes the padding.
  EXPECT_EQ(t[1].word(1), 4u);
  EXPECT_EQ(std::vector<uint8_t>(t[1].payload.begin() + 8, t[1].payload.end()), (std::vector<uint8_t>{0, 5, 2, 0}));
  EXPECT_EQ(t[2].id, 0x0305001Fu);
  EXPECT_EQ(t[2].size, 24u);

  clear();
  const GLushort shorts[5] = {1, 2, 3, 4, 5};
  yglShimAPI_glDrawElements(GL_TRIANGLES, 5, GL_UNSIGNED_SHORT, shorts);
  const std::vector<ycapture::Token> s5 = tokens();
  ASSERT_EQ(s5.size(), 3u);
  EXPECT_EQ(s5[0].word(1), 48u) << "the largest index 5: 6 vertices";
  EXPECT_EQ(s5[1].word(1), 12u) << "10 index bytes and 2 zero bytes";

  // Another index type: no vertices and no index bytes, the tokens all the same.
  clear();
  // The scan takes byte and short indices. For this type it gives 0 vertices, but the vertex and
  // index tokens are still sent with empty data.
  const GLuint ints[2] = {1, 2};
  yglShimAPI_glDrawElements(GL_TRIANGLES, 2, GL_UNSIGNED_INT, ints);
  const std::vector<ycapture::Token> other = tokens();
  ASSERT_EQ(other.size(), 3u);
  EXPECT_EQ(other[0].word(1), 0u);
  EXPECT_EQ(other[1].word(1), 0u);
}

TEST_F(Gl1Draws, TheIndexScanStaysInTheElementBufferAndNeedsItsAddress) {
  // Room for 256 vertices covers the largest byte index, 255, so whatever the scan finds, the copy
  // stays inside this array.
  float vertices[2 * 256] = {};
  vertexArray(vertices, 2);
  // With an element buffer bound, the indices argument of the draw is a byte offset into that
  // buffer rather than an address.
  g_integers[GL_ELEMENT_ARRAY_BUFFER_BINDING] = 9;
  // The 9 and 1 lie before offset 2 and must be ignored. The readable rest is 7, 200, 3, 4, whose
  // largest gives 201 vertices of 8 bytes.
  uint8_t contents[6] = {9, 1, 7, 200, 3, 4};
  g_elementContents = contents;
  g_elementSize = 6;
  // 10 indices from offset 2: only the 4 bytes of the buffer past it are read.
  yglShimAPI_glDrawElements(GL_TRIANGLES, 10, GL_UNSIGNED_BYTE, reinterpret_cast<const void*>(uintptr_t(2)));
  std::vector<ycapture::Token> t = tokens();
  ASSERT_EQ(t.size(), 2u) << "no index token with an element buffer";
  EXPECT_EQ(t[0].word(1), 201u * 8u);
  EXPECT_EQ(t[1].id, 0x0305001Fu);

  // An offset past the buffer, or no address: no scan and no arrays; the API token still goes.
  for (void* address : {static_cast<void*>(contents), static_cast<void*>(nullptr)}) {
    clear();
    g_elementContents = address;
    yglShimAPI_glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE,
                              reinterpret_cast<const void*>(uintptr_t(address ? 6 : 0)));
    // Unlike an unsupported index type, this drops the array token altogether instead of sending
    // an empty one.
    EXPECT_EQ(onlyToken().id, 0x0305001Fu);
    EXPECT_TRUE(called(YGL_SLOT_glDrawElements));
  }
  // The result is the largest index plus one, with the largest starting at 0, so no indices give 1
  // even without an address.
  EXPECT_EQ(yglVertexCountOfIndices(GL_UNSIGNED_SHORT, 0, nullptr, 0), 1u);
  // Indices to read but no address give 0. The last argument limits the readable bytes, and ~0ull
  // leaves the count as the limit.
  EXPECT_EQ(yglVertexCountOfIndices(GL_UNSIGNED_SHORT, 3, nullptr, ~0ull), 0u);
  // The 300 sits at position 17, after two full groups of eight, so a scan that forgot the
  // remainder would answer 17.
  const GLushort many[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 300, 17};
  EXPECT_EQ(yglVertexCountOfIndices(GL_UNSIGNED_SHORT, 19, many, ~0ull), 301u) << "the tail past eight at a time";
  // 34 bytes hold 17 shorts, which stops the scan just before the 300.
  EXPECT_EQ(yglVertexCountOfIndices(GL_UNSIGNED_SHORT, 19, many, 34), 17u) << "17 indices readable, 16 the largest";
}

// The arrays are set up in a different order from the one expected, so the order of the tokens
// must come from the shim and not from the set-up.
TEST_F(Gl1Draws, ArraysGoInTheirOrderWithTheirUnit) {
  float a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The coordinates belong to unit 1 while the draw is made with unit 0 current, so the shim has
  // to look beyond the current unit to find them.
  g_clientUnit = 1;
  clientArray(GL_TEXTURE_COORD_ARRAY, 2, GL_FLOAT, 0, a);
  g_clientUnit = 0;
  clientArray(GL_COLOR_ARRAY, 4, GL_UNSIGNED_BYTE, 0, a);
  clientArray(GL_NORMAL_ARRAY, 0, GL_SHORT, 0, a);
  clientArray(GL_POINT_SIZE_ARRAY_OES, 0, GL_FIXED, 0, a);
  g_clientUnit = 0;
  yglShimAPI_glDrawArrays(GL_POINTS, 0, 2);
  std::vector<std::pair<uint32_t, uint32_t>> got;  // id, index
  std::vector<uint32_t> bytes;
  // The API token is read the same way: its word 0 is the mode, GL_POINTS, and its word 1 is not a
  // byte count, so bytes[4] is left unchecked.
  for (const ycapture::Token& t : tokens()) {
    got.push_back({t.id, t.word(0)});
    bytes.push_back(t.word(1));
  }
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0x03040003u, 0}, {0x03040004u, 0}, {0x03040005u, 1}, {0x03040006u, 0}, {0x0305001Eu, GL_POINTS}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(bytes[0], 12u) << "2 normals of 3 shorts";
  EXPECT_EQ(bytes[1], 8u) << "2 colours of 4 bytes";
  EXPECT_EQ(bytes[2], 16u) << "unit 1's 2 coordinates of 2 floats";
  EXPECT_EQ(bytes[3], 8u) << "2 fixed point sizes";
  EXPECT_EQ(g_clientUnit, 0) << "the program's client unit is put back";
}

TEST_F(Gl1Draws, ClearMaskEditsChangeOnlyWhatTheDriverGets) {
  struct Case {
    std::vector<YGLSwitch> off;
    uint64_t driverMask;
  };
  // Colour is 0x4000 and depth 0x0100. Switching colour off leaves 0x0100; switching stencil off
  // changes nothing, as the call did not ask for it.
  const Case cases[] = {
      {{}, 0x4100},
      {{&_YGLToolsOverrides::clearColorOff}, 0x0100},
      {{&_YGLToolsOverrides::clearColorOff, &_YGLToolsOverrides::clearDepthOff}, 0},
      {{&_YGLToolsOverrides::clearStencilOff}, 0x4100},
  };
  for (bool capturing : {true, false}) {
    for (const Case& c : cases) {
      clear();
      capture(capturing);
      for (YGLSwitch s : c.off) override(s, 1);
      yglShimAPI_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      const std::vector<DriverCall> d = calls();
      // One driver call is expected even when the edits leave a mask of 0: an emptied clear is
      // passed on, not skipped.
      ASSERT_EQ(d.size(), 1u);
      EXPECT_EQ(d[0].args, Words{c.driverMask});
      if (capturing) EXPECT_EQ(onlyToken().word(0), 0x4100u) << "the token keeps the application's mask";
      else EXPECT_TRUE(tokens().empty());
      for (YGLSwitch s : c.off) override(s, 0);
    }
  }
  capture(true);
}

// Each switch against the calls it drops; a dropped call is still recorded, and with the log
// flags 0 the switches act all the same.
TEST_F(Gl1Draws, SkipSwitchesDropTheirCalls) {
  GLubyte pixel[4];
  const GLubyte idx[1] = {0};
  const GLint coords[5] = {0, 0, 0, 1, 1};
  struct Call {
    const char* name;
    int slot;
    // One signature for all the calls lets lambdas without captures serve as plain function
    // pointers; each uses just the arguments it needs.
    void (*make)(GLubyte*, const GLubyte*, const GLint*);
  };
  const Call all[] = {
      {"glDrawArrays", YGL_SLOT_glDrawArrays, [](GLubyte*, const GLubyte*, const GLint*) { yglShimAPI_glDrawArrays(GL_POINTS, 0, 1); }},
      {"glDrawElements", YGL_SLOT_glDrawElements, [](GLubyte*, const GLubyte* i, const GLint*) { yglShimAPI_glDrawElements(GL_POINTS, 1, GL_UNSIGNED_BYTE, i); }},
      {"glDrawTexiOES", YGL_SLOT_glDrawTexiOES, [](GLubyte*, const GLubyte*, const GLint*) { yglShimAPI_glDrawTexiOES(0, 0, 0, 1, 1); }},
      {"glDrawTexivOES", YGL_SLOT_glDrawTexivOES, [](GLubyte*, const GLubyte*, const GLint* c) { yglShimAPI_glDrawTexivOES(c); }},
      {"glClear", YGL_SLOT_glClear, [](GLubyte*, const GLubyte*, const GLint*) { yglShimAPI_glClear(GL_COLOR_BUFFER_BIT); }},
      {"glFinish", YGL_SLOT_glFinish, [](GLubyte*, const GLubyte*, const GLint*) { yglShimAPI_glFinish(); }},
      {"glFlush", YGL_SLOT_glFlush, [](GLubyte*, const GLubyte*, const GLint*) { yglShimAPI_glFlush(); }},
      {"glReadPixels", YGL_SLOT_glReadPixels, [](GLubyte* p, const GLubyte*, const GLint*) { yglShimAPI_glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p); }},
  };
  struct Switch {
    YGLSwitch which;
    std::vector<int> drops;
  };
  // Calls missing from a switch's list must still reach the driver under it. skipDrawTex covers
  // both texture draws, and glClear is dropped by skipAll alone.
  const Switch switches[] = {
      {&_YGLToolsOverrides::skipAll,
       {YGL_SLOT_glDrawArrays, YGL_SLOT_glDrawElements, YGL_SLOT_glDrawTexiOES, YGL_SLOT_glDrawTexivOES,
        YGL_SLOT_glClear, YGL_SLOT_glFinish, YGL_SLOT_glFlush, YGL_SLOT_glReadPixels}},
      {&_YGLToolsOverrides::skipDrawArrays, {YGL_SLOT_glDrawArrays}},
      {&_YGLToolsOverrides::skipDrawElements, {YGL_SLOT_glDrawElements}},
      {&_YGLToolsOverrides::skipDrawTex, {YGL_SLOT_glDrawTexiOES, YGL_SLOT_glDrawTexivOES}},
      {&_YGLToolsOverrides::skipFinish, {YGL_SLOT_glFinish}},
      {&_YGLToolsOverrides::skipFlush, {YGL_SLOT_glFlush}},
      {&_YGLToolsOverrides::skipReadPixels, {YGL_SLOT_glReadPixels}},
  };
  for (bool capturing : {true, false}) {
    capture(capturing);
    for (const Switch& s : switches) {
      override(s.which, 1);
      // Every call runs under every switch, with and without capture: 2 * 7 * 8 = 112
      // combinations.
      for (const Call& c : all) {
        clear();
        c.make(pixel, idx, coords);
        const bool dropped = std::find(s.drops.begin(), s.drops.end(), c.slot) != s.drops.end();
        EXPECT_EQ(called(c.slot), !dropped) << c.name;
        EXPECT_EQ(tokens().empty(), !capturing) << c.name;
      }
      override(s.which, 0);
    }
  }
  capture(true);
}

// With the context with draws option, the drawing, clearing, finishing, reading and uploading calls
// send the 80 records of the whole context before everything else of theirs; other calls, and the
// same calls while nothing captures, send none.
TEST_F(Gl1Draws, TheWholeContextGoesBeforeDrawsAndUploads) {
  // Array and upload data would add tokens of their own and upset the exact count of 80 records
  // plus one API token.
  option(&_YGLToolsLogOptions::arrayAndBufferData, 0);
  option(&_YGLToolsLogOptions::contextWithDraws, 1);
  // One RGBA pixel serves as the target of the read-back and as the source of both uploads, so it
  // needs 4 bytes with set values.
  GLubyte pixel[4] = {};
  struct Case {
    const char* name;
    uint32_t apiToken;
    bool context;
    void (*make)(GLubyte*);
  };
  const Case cases[] = {
      {"glDrawArrays", 0x0305001Eu, true, [](GLubyte*) { yglShimAPI_glDrawArrays(GL_POINTS, 0, 1); }},
      {"glDrawTexiOES", 0x03050020u, true, [](GLubyte*) { yglShimAPI_glDrawTexiOES(0, 0, 0, 1, 1); }},
      {"glClear", 0x03050007u, true, [](GLubyte*) { yglShimAPI_glClear(GL_COLOR_BUFFER_BIT); }},
      {"glFinish", 0x0305002Au, true, [](GLubyte*) { yglShimAPI_glFinish(); }},
      {"glFlush", 0x0305002Bu, true, [](GLubyte*) { yglShimAPI_glFlush(); }},
      {"glReadPixels", 0x0305005Bu, true, [](GLubyte* p) { yglShimAPI_glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p); }},
      {"glTexImage2D", 0x0305006Cu, true, [](GLubyte* p) { yglShimAPI_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); }},
      {"glBufferData", 0x03050076u, true, [](GLubyte* p) { yglShimAPI_glBufferData(GL_ARRAY_BUFFER, 4, p, GL_STATIC_DRAW); }},
      {"glColor4f", 0x0305000Eu, false, [](GLubyte*) { yglShimAPI_glColor4f(1, 1, 1, 1); }},
      {"glGenTextures", 0x03050033u, false, [](GLubyte*) { GLuint n; yglShimAPI_glGenTextures(1, &n); }},
  };
  for (const Case& c : cases) {
    clear();
    c.make(pixel);
    const std::vector<ycapture::Token> t = tokens();
    const size_t records = c.context ? 80 : 0;
    // Fatal, since the checks below index into the records and take the first and last token.
    ASSERT_EQ(t.size(), records + 1) << c.name;
    EXPECT_EQ(t[0].id, c.context ? 0x03030002u : c.apiToken) << c.name;
    // The upper half of the id marks a context record; API tokens have 0x0305 there.
    for (size_t i = 0; i < records; ++i) EXPECT_EQ(t[i].id >> 16, 0x0303u) << c.name << " record " << i;
    EXPECT_EQ(t.back().id, c.apiToken) << c.name;
    clear();
    capture(false);
    c.make(pixel);
    EXPECT_TRUE(tokens().empty()) << c.name;
    capture(true);
  }
}

// The forced pipeline state goes into the driver at the first draw or clear after it was marked
// dirty, once, before the driver's call, whatever the log flags.
TEST_F(Gl1Draws, ForcedStateGoesInOnceBeforeTheFirstDrawOrClear) {
  // Counts the glDisable(GL_LIGHTING) calls since the last clear() and fails if one comes after a
  // draw or clear. Here at holds the position of the first draw or clear, or -1 until one is seen.
  auto disablesOfLighting = [&] {
    int n = 0, at = -1, i = 0;
    for (const DriverCall& c : calls()) {
      const bool disable = c.slot == YGL_SLOT_glDisable && c.args == Words{GL_LIGHTING};
      if (c.slot == YGL_SLOT_glDrawArrays || c.slot == YGL_SLOT_glClear || c.slot == YGL_SLOT_glDrawTexiOES) {
        at = at < 0 ? i : at;
      }
      if (disable) {
        ++n;
        EXPECT_LT(at, 0) << "after the driver's draw";
      }
      ++i;
    }
    return n;
  };
  struct Case {
    const char* name;
    void (*make)();
  };
  const Case cases[] = {
      {"glDrawArrays", [] { yglShimAPI_glDrawArrays(GL_POINTS, 0, 1); }},
      {"glClear", [] { yglShimAPI_glClear(GL_COLOR_BUFFER_BIT); }},
      {"glDrawTexiOES", [] { yglShimAPI_glDrawTexiOES(0, 0, 0, 1, 1); }},
  };
  for (bool capturing : {true, false}) {
    capture(capturing);
    for (const Case& c : cases) {
      clear();
      override(&_YGLToolsOverrides::lightingOff, 1);
      // Marked again for each case, because the draw or clear of the case before used up the mark.
      override(&_YGLToolsOverrides::stateOverridesDirty, 1);
      c.make();
      EXPECT_EQ(disablesOfLighting(), 1) << c.name;
      EXPECT_EQ(instance->appliedOverrides.stateOverridesDirty, 0) << c.name;
      // lightingOff is still 1 for the second call, so the absence of another glDisable shows that
      // the dirty mark, not the switch, triggers the work.
      clear();
      c.make();
      EXPECT_EQ(disablesOfLighting(), 0) << c.name << ": not again until marked again";
    }
    // Finish, flush and read-backs force nothing.
    clear();
    // lightingOff is also still on here, so there is state waiting to be forced and the count of 0
    // below means something.
    override(&_YGLToolsOverrides::stateOverridesDirty, 1);
    yglShimAPI_glFinish();
    yglShimAPI_glFlush();
    EXPECT_EQ(disablesOfLighting(), 0);
    // The mark must survive these calls, or the next draw would go out without the forced state.
    EXPECT_EQ(instance->appliedOverrides.stateOverridesDirty, 1);
    // Both are reset so that the round without capture starts from the same state as this one.
    override(&_YGLToolsOverrides::lightingOff, 0);
    override(&_YGLToolsOverrides::stateOverridesDirty, 0);
  }
  capture(true);
}

}  // namespace
}  // namespace gl1test

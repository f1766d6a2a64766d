// The GL ES 2/3 layer's state records and their writers on the stand-in driver over Mesa: the
// whole context in order with the values the test set, the indexed records, the object records
// of every kind, the program's sub-records, names that are not objects, and the application's
// bindings after each report.
#include <cstring>
#include <map>

// The test's own calls are typed by the Khronos prototypes (taken by dlsym, never linked).
#define GL_GLES_PROTOTYPES 1
#include <GLES3/gl32.h>

#include "gl2_layer_fixture.h"

namespace {

using namespace gl2test;

// The GL calls the tests make, through the stand-in driver's public entry points.
#define STATE_GL(X)                                                                                              \
  X(glActiveTexture) X(glAttachShader) X(glBindAttribLocation) X(glBindBuffer) X(glBindBufferBase)              \
  X(glBindFramebuffer) X(glBindRenderbuffer) X(glBindSampler) X(glBindTexture) X(glBindVertexArray)             \
  X(glBlendColor) X(glBlendEquationSeparate) X(glBlendFuncSeparate) X(glBufferData) X(glClearColor)             \
  X(glColorMask) X(glCompileShader) X(glCreateProgram) X(glCreateShader) X(glCullFace) X(glDeleteBuffers)       \
  X(glDepthFunc) X(glDepthRangef) X(glDrawBuffers) X(glEnable) X(glEnableVertexAttribArray)                     \
  X(glFramebufferRenderbuffer) X(glFramebufferTexture2D) X(glFrontFace) X(glGenBuffers) X(glGenFramebuffers)    \
  X(glGenRenderbuffers) X(glGenSamplers) X(glGenTextures) X(glGenVertexArrays) X(glGetIntegerv)                 \
  X(glGetProgramiv) X(glGetShaderiv) X(glHint) X(glIsBuffer) X(glIsFramebuffer) X(glIsProgram)                  \
  X(glIsRenderbuffer) X(glIsSampler) X(glIsShader) X(glIsTexture) X(glIsVertexArray) X(glLineWidth)             \
  X(glLinkProgram) X(glPixelStorei) X(glPolygonOffset) X(glRenderbufferStorage) X(glSamplerParameterf)          \
  X(glSamplerParameteri) X(glScissor) X(glShaderSource) X(glStencilFuncSeparate) X(glStencilMaskSeparate)       \
  X(glStencilOpSeparate) X(glTexImage2D) X(glTexParameteri) X(glUseProgram) X(glVertexAttribI4i)                \
  X(glVertexAttribI4ui) X(glVertexAttribIPointer) X(glVertexAttribPointer) X(glViewport) X(glIsTransformFeedback) \
  X(glTexStorage2D) X(glTexParameterf)

// One pointer per GL function, under the function's own name, so that a test writes
// g.glEnable(...) as usual. A name must be in STATE_GL before a test can call it, since that list
// makes both the member and its lookup.
struct Api {
// The leading :: is needed because the member has the same name as the global function. decltype
// does not evaluate its operand, so no reference to a GL symbol reaches the linker.
#define STATE_MEMBER(name) decltype(&::name) name = nullptr;
  STATE_GL(STATE_MEMBER)
#undef STATE_MEMBER
  bool ok = true;
  // One missing symbol turns ok false for good, yet the other lookups still run. The constructor
  // reports nothing itself: SetUp checks ok before a test can call through a null pointer.
  Api() {
    void* lib = Driver::get().library;
#define STATE_LOOKUP(name)                                               \
  name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  ok = ok && name != nullptr;
    STATE_GL(STATE_LOOKUP)
#undef STATE_LOOKUP
  }
};

// The table is filled on the first call and then shared by the tests of this process, so the
// symbols are looked up once.
Api& gl() {
  static Api api;
  return api;
}

// For values that are a single integer only, as there is room for one. GL writes nothing when it
// rejects the enum, so an unknown pname gives 0.
GLint integer(GLenum pname) {
  GLint v = 0;
  gl().glGetIntegerv(pname, &v);
  return v;
}

// The records are compared as 32-bit words, so a float is expected by its bits, not its value:
// 1.0f is 0x3F800000. memcpy reads the bits without breaking the aliasing rules.
uint32_t f32(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// The bindings a report must leave as they were.
struct Bindings {
  // Keyed by the enum, so two snapshots can be compared with one == over the whole map.
  std::map<GLenum, GLint> values;
  // The three texture bindings are those of the active unit only, which is why the active unit is
  // recorded with them. The element array binding belongs to the bound vertex array, so it also
  // changes if the wrong one is left bound.
  static Bindings now() {
    Bindings b;
    for (GLenum p : {GL_ACTIVE_TEXTURE, GL_TEXTURE_BINDING_2D, GL_TEXTURE_BINDING_CUBE_MAP, GL_TEXTURE_BINDING_3D,
                     GL_ARRAY_BUFFER_BINDING, GL_ELEMENT_ARRAY_BUFFER_BINDING, GL_RENDERBUFFER_BINDING,
                     GL_DRAW_FRAMEBUFFER_BINDING, GL_READ_FRAMEBUFFER_BINDING, GL_CURRENT_PROGRAM,
                     GL_VERTEX_ARRAY_BINDING, GL_TRANSFORM_FEEDBACK_BINDING})
      b.values[p] = integer(p);
    return b;
  }
};

class Gl2State : public Gl2Layer {
 protected:
  // The order matters: the entry points are checked before any is used, and the context is current
  // before a test makes GL calls. Clearing the capture last keeps tokens from the set-up out of
  // the first sent().
  void SetUp() override {
    Gl2Layer::SetUp();
    ASSERT_TRUE(gl().ok) << "the stand-in driver lacks a GL entry point";
    ASSERT_TRUE(context.makeCurrent());
    instance = context.instance();
    ASSERT_NE(instance, nullptr);
    capture.clear();
  }
  // The tokens the writer sent, flushed out of the current packet.
  std::vector<ycapture::Token> sent() {
    // Without the flush, tokens still waiting in the packet would be missing from the capture. The
    // final clear makes each call return only what was written since the one before, so a test can
    // check its reports one at a time.
    y3dToolsLogFlushMultiple(instance->core, 1);
    EXPECT_TRUE(capture.error().empty()) << capture.error();
    std::vector<ycapture::Token> out = tokensOf(capture.tokens(), 0x04);
    capture.clear();
    for (const auto& t : out) EXPECT_EQ(t.instance, context.id());
    return out;
  }
  // gtest builds a new fixture object for each test, so this member is new each time and settings
  // made in one test are not carried over in it.
  Context context;
  // Taken from context in SetUp and not freed here; it is of use only while context lives.
  _YGL2ToolsState* instance = nullptr;
};

// One expected word of a record. The offset is in bytes from the start of the payload and must be
// a multiple of 4, as the check divides it by 4: offset 20 is word 5.
struct FieldCase {
  uint32_t id;
  uint32_t offset;
  uint32_t value;
};

// Sets many pieces of state, sends the whole context once, then checks the sequence of ids, the
// size of each record, and single fields from a table. The later checks find records by position,
// so they depend on the sequence being right.
TEST_F(Gl2State, WholeContextInOrderWithTheValuesSet) {
  Api& g = gl();
  g.glEnable(GL_BLEND);
  g.glEnable(GL_CULL_FACE);
  g.glEnable(GL_SCISSOR_TEST);
  g.glLineWidth(1.0f);
  g.glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  g.glPixelStorei(GL_PACK_ALIGNMENT, 8);
  g.glPolygonOffset(1.5f, -2.0f);
  g.glCullFace(GL_FRONT);
  g.glFrontFace(GL_CW);
  // The four numbers differ from each other and from those of the scissor box, so a swapped field
  // or a mixed-up record shows.
  g.glViewport(1, 2, 30, 31);
  g.glScissor(3, 4, 20, 21);
  g.glBlendColor(0.25f, 0.5f, 0.75f, 1.0f);
  g.glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MAX);
  // GL takes source and destination for colour, then for alpha, but the record groups both sources
  // before both destinations. So GL_DST_COLOR, the third argument, is expected at offset 32 and
  // GL_ONE, the second, at 36.
  g.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_DST_COLOR, GL_ZERO);
  g.glDepthFunc(GL_GREATER);
  g.glDepthRangef(0.25f, 0.75f);
  g.glStencilFuncSeparate(GL_FRONT, GL_LESS, 5, 0x0F);
  g.glStencilFuncSeparate(GL_BACK, GL_GEQUAL, 7, 0xF0);
  // Only the front operations are set. The back ones keep GL's default, GL_KEEP, which the table
  // expects at offset 44, so a writer that copies front to back is caught.
  g.glStencilOpSeparate(GL_FRONT, GL_INCR, GL_DECR, GL_INVERT);
  g.glStencilMaskSeparate(GL_BACK, 0x3C);
  g.glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  g.glClearColor(0.5f, 0.0f, 1.0f, 0.25f);
  g.glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
  GLuint textures[2], buffers[2];
  g.glGenTextures(2, textures);
  // Both textures go to unit 2 and not unit 0, so a writer that ignores the unit index would put
  // them in the wrong record.
  g.glActiveTexture(GL_TEXTURE2);
  g.glBindTexture(GL_TEXTURE_2D, textures[0]);
  g.glBindTexture(GL_TEXTURE_CUBE_MAP, textures[1]);
  g.glGenBuffers(2, buffers);
  g.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  g.glBindBufferBase(GL_UNIFORM_BUFFER, 1, buffers[1]);
  const Bindings before = Bindings::now();

  ygl2ToolsStateSendGLContext(1, instance);
  std::vector<ycapture::Token> t = sent();

  // The numbers of units, attributes and draw buffers depend on the driver, so the expected
  // sequence is built from its own limits.
  const uint32_t units = static_cast<uint32_t>(integer(GL_MAX_TEXTURE_IMAGE_UNITS));
  const uint32_t attributes = static_cast<uint32_t>(integer(GL_MAX_VERTEX_ATTRIBS));
  const uint32_t drawBuffers = static_cast<uint32_t>(integer(GL_MAX_DRAW_BUFFERS));
  // These twelve ids come once each, before the records per texture unit. Unit u is therefore at
  // index 12 + u, which the check of unit 2 below uses.
  std::vector<uint32_t> expected = {0x04030002, 0x04030003, 0x04030004, 0x04030005, 0x04030006, 0x04030009,
                                    0x0403000A, 0x0403000B, 0x0403000C, 0x04030025, 0x0403000D, 0x04030026};
  for (uint32_t u = 0; u < units; ++u) expected.push_back(0x0403000E);
  for (uint32_t id : {0x0403000F, 0x04030010, 0x04030011, 0x04030012, 0x04030013, 0x04030007, 0x04030008})
    expected.push_back(id);
  for (uint32_t a = 0; a < attributes; ++a) expected.push_back(0x04030014);
  expected.push_back(0x0403002B);  // only binding point 1 has a buffer
  expected.push_back(0x04030015);
  // An assertion that stops the test, because the code below indexes t by position.
  ASSERT_EQ(y3dtest::tokenIds(t), expected);

  std::map<uint32_t, const ycapture::Token*> first;
  for (const auto& k : t) {
    // emplace keeps the first token of an id, so for the repeated unit and attribute records the
    // map holds index 0. The pointers stay valid because t is not changed afterwards.
    first.emplace(k.id, &k);
    if (k.id == 0x04030026) {
      // In this record word 0 covers the fixed 16 bytes only, and one word per draw buffer
      // follows. With a limit of 8 the token is 16 + 32 = 48 bytes. In the other records word 0
      // equals the full size.
      EXPECT_EQ(k.word(0), 16u);
      EXPECT_EQ(k.size, 16 + 4 * drawBuffers);
    } else {
      EXPECT_EQ(k.word(0), k.size) << std::hex << k.id;
    }
  }
  // The stencil record 0x0403000C has the front fields from offset 4 and the same fields for the
  // back 28 bytes later: the reference is at 8 for the front and at 36 for the back.
  const FieldCase cases[] = {
      {0x04030002, 4, 1},  {0x04030002, 8, 1},  {0x04030002, 12, 0}, {0x04030002, 32, 1},
      {0x04030002, 40, 0}, {0x04030003, 4, f32(1.0f)}, {0x04030004, 4, 2}, {0x04030004, 8, 8},
      {0x04030005, 4, f32(1.5f)}, {0x04030005, 8, f32(-2.0f)}, {0x04030006, 4, GL_FRONT}, {0x04030006, 8, GL_CW},
      {0x04030007, 4, 1}, {0x04030007, 8, 2}, {0x04030007, 12, 30}, {0x04030007, 16, 31},
      {0x04030008, 4, 3}, {0x04030008, 8, 4}, {0x04030008, 12, 20}, {0x04030008, 16, 21},
      {0x04030009, 4, f32(0.25f)}, {0x04030009, 16, f32(1.0f)}, {0x04030009, 20, GL_FUNC_SUBTRACT},
      {0x04030009, 24, GL_MAX}, {0x04030009, 28, GL_SRC_ALPHA}, {0x04030009, 32, GL_DST_COLOR},
      {0x04030009, 36, GL_ONE}, {0x04030009, 40, GL_ZERO}, {0x0403000B, 4, GL_GREATER},
      {0x0403000B, 8, f32(0.25f)}, {0x0403000B, 12, f32(0.75f)}, {0x0403000B, 20, 1},
      {0x0403000C, 4, GL_LESS}, {0x0403000C, 8, 5}, {0x0403000C, 12, 0x0F}, {0x0403000C, 16, GL_INCR},
      {0x0403000C, 20, GL_DECR}, {0x0403000C, 24, GL_INVERT}, {0x0403000C, 32, GL_GEQUAL}, {0x0403000C, 36, 7},
      {0x0403000C, 40, 0xF0}, {0x0403000C, 44, GL_KEEP}, {0x0403000C, 56, 0x3C},
      {0x0403000D, 4, 1}, {0x0403000D, 8, 0}, {0x0403000D, 12, 1}, {0x0403000D, 16, 0},
      {0x0403000D, 20, f32(0.5f)}, {0x0403000D, 32, f32(0.25f)}, {0x0403000F, 4, GL_TEXTURE2},
      {0x04030010, 4, buffers[0]}, {0x04030010, 8, 0}, {0x04030015, 8, GL_NICEST},
  };
  for (const FieldCase& c : cases) {
    // Must stop the test here: for a missing id, first[c.id] would insert a null pointer and the
    // next line would read through it.
    ASSERT_TRUE(first.count(c.id)) << std::hex << c.id;
    EXPECT_EQ(first[c.id]->word(c.offset / 4), c.value) << std::hex << c.id << " +" << std::dec << c.offset;
  }
  // Unit 2's record holds its bindings; the UBO record its binding point and buffer.
  const ycapture::Token& unit2 = t[12 + 2];
  EXPECT_EQ(unit2.word(1), 2u);
  EXPECT_EQ(unit2.word(2), textures[0]);
  EXPECT_EQ(unit2.word(3), textures[1]);
  // The uniform buffer record is the last but one, since 0x04030015 closes the sequence.
  const ycapture::Token& ubo = t[t.size() - 2];
  EXPECT_EQ(ubo.word(2), 1u);
  EXPECT_EQ(ubo.word(3), buffers[1]);
  EXPECT_EQ(Bindings::now().values, before.values);
}

TEST_F(Gl2State, TextureUnitAndDrawBuffersRecords) {
  Api& g = gl();
  GLuint texture;
  g.glGenTextures(1, &texture);
  g.glActiveTexture(GL_TEXTURE3);
  g.glBindTexture(GL_TEXTURE_2D, texture);
  // The texture is on unit 3 while unit 1 is active. GL reports a 2D binding only for the active
  // unit, so the query has to switch units and then switch back.
  g.glActiveTexture(GL_TEXTURE1);
  uint8_t record[36];
  // With a null buffer the call answers the size of the record; the second call fills it and
  // returns the same number.
  ASSERT_EQ(ygl2ToolsDrvQueryContextState(instance->drv, 0x0403000E, 3, nullptr), 36u);
  ASSERT_EQ(ygl2ToolsDrvQueryContextState(instance->drv, 0x0403000E, 3, record), 36u);
  uint32_t w[9];
  memcpy(w, record, sizeof w);
  EXPECT_EQ(w[0], 36u);
  EXPECT_EQ(w[1], 3u);
  EXPECT_EQ(w[2], texture);
  EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE1) << "the active unit is put back";

  // A framebuffer drawing to attachments 0 and 2: buffers in use 3.
  GLuint fbo, colors[3];
  g.glGenFramebuffers(1, &fbo);
  g.glGenTextures(3, colors);
  g.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  for (int k = 0; k < 3; ++k) {
    g.glBindTexture(GL_TEXTURE_2D, colors[k]);
    g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + k, GL_TEXTURE_2D, colors[k], 0);
  }
  // GL ES lets slot i name only attachment i or GL_NONE, so the gap stays in the list. The count
  // expected in word 1 is the last used slot plus one, here 3, although just two buffers are drawn
  // to.
  const GLenum draw[3] = {GL_COLOR_ATTACHMENT0, GL_NONE, GL_COLOR_ATTACHMENT2};
  g.glDrawBuffers(3, draw);
  const uint32_t n = static_cast<uint32_t>(integer(GL_MAX_DRAW_BUFFERS));
  ygl2ToolsStateSendContextRecord(1, instance, 0x04030026, 0);
  std::vector<ycapture::Token> t = sent();
  ASSERT_EQ(t.size(), 1u);
  // The token has an entry for each slot the driver offers, not just for the three in use.
  ASSERT_EQ(t[0].size, 16 + 4 * n);
  EXPECT_EQ(t[0].word(0), 16u);
  EXPECT_EQ(t[0].word(1), 3u);
  EXPECT_EQ(t[0].word(2), n);
  EXPECT_EQ(t[0].word(3), fbo);
  EXPECT_EQ(t[0].word(4), static_cast<uint32_t>(GL_COLOR_ATTACHMENT0));
  EXPECT_EQ(t[0].word(5), static_cast<uint32_t>(GL_NONE));
  EXPECT_EQ(t[0].word(6), static_cast<uint32_t>(GL_COLOR_ATTACHMENT2));
}

// Gives one attribute an unsigned and another a signed current value, each with a client pointer
// wider than 32 bits, and checks that the record keeps the two integer kinds apart.
TEST_F(Gl2State, IntegerVertexAttributesAndTheLowPointerBits) {
  Api& g = gl();
  struct Case {
    GLuint index;
    GLenum type;
    int32_t value[4];
    size_t firstWord;  // where the integer value lands; the other integer block stays 0
  } cases[] = {{1, GL_UNSIGNED_INT, {1, 2, 3, 4}, 12}, {2, GL_INT, {-1, 0, 0, 1}, 8}};
  // An address above 4 GB, so that the cut to 32 bits is visible: 0x123456788 becomes 0x23456788.
  // GL only stores the pointer and nothing is drawn, so it is never read through.
  const void* high = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x123456788ull));
  for (const Case& c : cases) {
    g.glVertexAttribIPointer(c.index, 4, c.type, 16, high);
    // GL remembers the current value as signed or unsigned according to the call that set it, so
    // the call has to match the case.
    if (c.type == GL_INT)
      g.glVertexAttribI4i(c.index, c.value[0], c.value[1], c.value[2], c.value[3]);
    else
      g.glVertexAttribI4ui(c.index, 1, 2, 3, 4);
  }
  // Only attribute 2 is enabled, so word 16 must be 1 for it and 0 for attribute 1.
  g.glEnableVertexAttribArray(2);
  for (const Case& c : cases) {
    ygl2ToolsStateSendContextRecord(1, instance, 0x04030014, c.index);
    std::vector<ycapture::Token> t = sent();
    ASSERT_EQ(t.size(), 1u);
    ASSERT_EQ(t[0].size, 108u);
    EXPECT_EQ(t[0].word(1), c.index);
    EXPECT_EQ(t[0].word(2), 4u);
    EXPECT_EQ(t[0].word(3), c.type);
    // The words are unsigned; the cast turns 0xFFFFFFFF back into the -1 that was set.
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(static_cast<int32_t>(t[0].word(c.firstWord + k)), c.value[k]) << k;
    if (c.type == GL_UNSIGNED_INT) {
      for (size_t k = 8; k < 12; ++k) EXPECT_EQ(t[0].word(k), 0u) << "words 8 to 11 are zero for unsigned";
    }
    EXPECT_EQ(t[0].word(16), c.index == 2 ? 1u : 0u);
    EXPECT_EQ(t[0].word(18), 4u);
    EXPECT_EQ(t[0].word(19), c.type);
    EXPECT_EQ(t[0].word(20), 16u);
    EXPECT_EQ(t[0].word(22), 0x23456788u) << "the low 32 bits of the client address";
    EXPECT_EQ(t[0].word(24), 1u) << "an integer array";
  }
}

TEST_F(Gl2State, FramebufferRecordWithAGapAndTheApplicationsBindingsKept) {
  Api& g = gl();
  GLuint fbo, colors[2], depth, readFbo, drawFbo;
  g.glGenFramebuffers(1, &fbo);
  g.glGenTextures(2, colors);
  g.glGenRenderbuffers(1, &depth);
  g.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  for (int k = 0; k < 2; ++k) {
    g.glBindTexture(GL_TEXTURE_2D, colors[k]);
    g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Attachment 1 is left empty, so the record must hold an entry for the gap before the one for
    // attachment 2.
    g.glFramebufferTexture2D(GL_FRAMEBUFFER, k == 0 ? GL_COLOR_ATTACHMENT0 : GL_COLOR_ATTACHMENT2, GL_TEXTURE_2D,
                             colors[k], 0);
  }
  g.glBindRenderbuffer(GL_RENDERBUFFER, depth);
  g.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 8, 8);
  g.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  // The application reads from one framebuffer and draws to another.
  g.glGenFramebuffers(1, &readFbo);
  g.glGenFramebuffers(1, &drawFbo);
  // With different framebuffers for reading and drawing, a writer that restores through
  // GL_FRAMEBUFFER would set both to the same one, and the comparison at the end would fail.
  g.glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
  g.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
  const Bindings before = Bindings::now();

  ygl2ToolsStateSendFBOState(1, instance, fbo);
  std::vector<ycapture::Token> t = sent();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].id, 0x04030026u) << "the draw buffers follow";
  // The second record describes the framebuffer the application draws to, not the one that was
  // reported.
  EXPECT_EQ(t[1].word(3), drawFbo);
  const ycapture::Token& f = t[0];
  EXPECT_EQ(f.id, 0x0403001Du);
  // 72 fixed bytes plus two entries of 24 bytes, for attachments 1 and 2. Attachment 0 has its
  // place in the fixed part.
  ASSERT_EQ(f.size, 120u);
  EXPECT_EQ(f.word(0), 72u);
  EXPECT_EQ(f.word(1), fbo);
  const uint32_t color0[5] = {GL_TEXTURE, colors[0], 0, 0, 0};
  const uint32_t depthFields[5] = {GL_RENDERBUFFER, depth, 0, 0, 0};
  // The fixed part holds three groups of five words, from words 2, 7 and 12: colour attachment 0,
  // depth and stencil. An absent attachment is all zeros.
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(f.word(2 + k), color0[k]) << k;
    EXPECT_EQ(f.word(7 + k), depthFields[k]) << k;
    EXPECT_EQ(f.word(12 + k), 0u) << "no stencil attachment";
  }
  EXPECT_EQ(f.word(17), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE));
  // The fixed part ends after word 17, so the entries start at word 18. Each begins with its own
  // size, 24, and the empty attachment has GL_NONE as its type.
  const uint32_t entries[12] = {24, GL_NONE, 0, 0, 0, 0, 24, GL_TEXTURE, colors[1], 0, 0, 0};
  for (size_t k = 0; k < 12; ++k) EXPECT_EQ(f.word(18 + k), entries[k]) << k;
  EXPECT_EQ(Bindings::now().values, before.values);
}

// Objects of every kind with what the test gave them.
TEST_F(Gl2State, ObjectRecordsOfEachKind) {
  Api& g = gl();
  GLuint texture, buffer, renderbuffer, sampler;
  g.glGenTextures(1, &texture);
  g.glBindTexture(GL_TEXTURE_2D, texture);
  g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // A 16 by 8 image could have five levels, but two are given, and word 19 of the texture record
  // is expected to be 2.
  g.glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
  g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
  g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_GREATER);
  g.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 4.0f);
  g.glGenBuffers(1, &buffer);
  g.glBindBuffer(GL_ARRAY_BUFFER, buffer);
  g.glBufferData(GL_ARRAY_BUFFER, 100, nullptr, GL_DYNAMIC_DRAW);
  g.glGenRenderbuffers(1, &renderbuffer);
  g.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  g.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB565, 12, 6);
  g.glGenSamplers(1, &sampler);
  g.glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  g.glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, 5.0f);
  g.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_MIRRORED_REPEAT);
  GLuint shader = g.glCreateShader(GL_FRAGMENT_SHADER);
  const char* src = "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  g.glShaderSource(shader, 1, &src, nullptr);
  g.glCompileShader(shader);
  // Leave other objects bound, so that restoring is seen.
  GLuint other[3];
  g.glGenTextures(1, &other[0]);
  g.glBindTexture(GL_TEXTURE_2D, other[0]);
  g.glGenBuffers(1, &other[1]);
  g.glBindBuffer(GL_ARRAY_BUFFER, other[1]);
  g.glGenRenderbuffers(1, &other[2]);
  g.glBindRenderbuffer(GL_RENDERBUFFER, other[2]);
  const Bindings before = Bindings::now();

  ygl2ToolsStateSendTextureState(1, instance, texture);
  ygl2ToolsStateSendVBOState(1, instance, buffer);
  ygl2ToolsStateSendRBOState(1, instance, renderbuffer);
  ygl2ToolsStateSendShaderState(1, instance, shader);
  ygl2ToolsStateSendSamplerState(1, instance, sampler);
  std::vector<ycapture::Token> t = sent();
  EXPECT_EQ(Bindings::now().values, before.values);
  ASSERT_EQ(y3dtest::tokenIds(t), (std::vector<uint32_t>{0x04030017, 0x04030019, 0x0403001B, 0x0403001F, 0x04030027}));
  // One row per record, in the order of the calls, with word 0 also used as the token's size. The
  // texture record puts the min filter before the mag filter, the sampler record the other way
  // round. Sampler values that were not set are GL's defaults, such as a minimum LOD of -1000. The
  // texture and buffer rows stop before the end of their records; some later words are checked
  // below.
  const std::vector<std::vector<uint32_t>> expected = {
      {96, texture, GL_TEXTURE_2D, 16, 8, 1, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE,
       GL_REPEAT, GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, 0, 0, 0, 0, 0, 2},
      {32, buffer, GL_ARRAY_BUFFER, 100, GL_DYNAMIC_DRAW},
      {24, renderbuffer, 12, 6, GL_RGB565, 1},
      {28, shader, 0, GL_FRAGMENT_SHADER, 0, 1, 1},
      {44, sampler, GL_NEAREST, GL_NEAREST_MIPMAP_LINEAR, f32(-1000.0f), f32(5.0f), GL_REPEAT, GL_REPEAT,
       GL_MIRRORED_REPEAT, GL_NONE, GL_LEQUAL},
  };
  for (size_t r = 0; r < expected.size(); ++r) {
    EXPECT_EQ(t[r].size, expected[r][0]);
    for (size_t k = 0; k < expected[r].size(); ++k)
      EXPECT_EQ(t[r].word(k), expected[r][k]) << std::hex << t[r].id << std::dec << " word " << k;
  }
  // A driver that does not know this query leaves 0, so the capability counts as absent and the
  // expected anisotropy is 0.
  const bool anisotropy = (integer(GL_VENDOR_CAPS_TSVR) & GL_VENDOR_CAP_ANISOTROPY_TSVR) != 0;
  EXPECT_EQ(t[0].word(20), f32(anisotropy ? 4.0f : 0.0f)) << "the anisotropy only where the driver has it";
  EXPECT_EQ(t[0].word(21), 1u);
  EXPECT_EQ(t[0].word(23), static_cast<uint32_t>(GL_GREATER));
  EXPECT_EQ(t[1].word(7), 1u);
}

// Names that are not objects, and a texture whose level 0 was never given: nothing is sent and
// nothing is created.
TEST_F(Gl2State, NamesThatAreNotObjectsSendNothingAndCreateNothing) {
  Api& g = gl();
  GLuint empty;
  g.glGenTextures(1, &empty);
  // Binding turns the generated name into a texture object, so this case differs from the unused
  // name below, which is no object at all.
  g.glBindTexture(GL_TEXTURE_2D, empty);  // a texture without any image
  g.glBindTexture(GL_TEXTURE_2D, 0);
  uint8_t record[96];
  // The size probe answers 96 although this texture has no record to give. Only the call with a
  // buffer tells, by returning 0.
  EXPECT_EQ(ygl2ToolsDrvQueryObjectState(instance->drv, 0x04030017, empty, nullptr), 96u) << "the probe";
  EXPECT_EQ(ygl2ToolsDrvQueryObjectState(instance->drv, 0x04030017, empty, record), 0u);

  // A name this test never generates, used for each kind of object in turn.
  const GLuint unused = 4321;
  const Bindings before = Bindings::now();
  ygl2ToolsStateSendTextureState(1, instance, empty);
  ygl2ToolsStateSendTextureState(1, instance, unused);
  ygl2ToolsStateSendVBOState(1, instance, unused);
  ygl2ToolsStateSendRBOState(1, instance, unused);
  ygl2ToolsStateSendShaderState(1, instance, unused);
  ygl2ToolsStateSendSamplerState(1, instance, unused);
  ygl2ToolsStateSendProgramState(1, instance, unused);
  ygl2ToolsStateSendVertexArrayObjectState(1, instance, unused);
  ygl2ToolsStateSendTransformFeedbackObjectState(1, instance, unused);
  std::vector<ycapture::Token> t = sent();
  // The ids are kept before the framebuffer writer runs, because the next sent() returns only
  // newer tokens.
  std::vector<uint32_t> ids = y3dtest::tokenIds(t);
  // Only the framebuffer writer's draw-buffers record of the context goes out.
  ygl2ToolsStateSendFBOState(1, instance, unused);
  EXPECT_EQ(y3dtest::tokenIds(sent()), std::vector<uint32_t>{0x04030026});
  EXPECT_TRUE(ids.empty()) << ids.size() << " tokens";
  // In GL ES, binding an unused texture, buffer or renderbuffer name creates the object. A writer
  // that looked a name up by binding it would make these calls return true.
  EXPECT_FALSE(g.glIsTexture(unused));
  EXPECT_FALSE(g.glIsBuffer(unused));
  EXPECT_FALSE(g.glIsRenderbuffer(unused));
  EXPECT_FALSE(g.glIsFramebuffer(unused));
  EXPECT_FALSE(g.glIsSampler(unused));
  EXPECT_FALSE(g.glIsVertexArray(unused));
  EXPECT_FALSE(g.glIsTransformFeedback(unused));
  EXPECT_EQ(Bindings::now().values, before.values);
  // Even the size probe answers 0 for this id: a vertex array is reported through its attribute
  // records, as the vertex array test shows.
  EXPECT_EQ(ygl2ToolsDrvQueryObjectState(instance->drv, 0x04030029, 1, nullptr), 0u) << "no vertex array record";
}

// Links a small program with two attributes, a matrix array and a uniform block, then finds the
// records of each by the name they carry. The two attribute names differ by one letter so that
// both cases of name padding occur.
TEST_F(Gl2State, ProgramWithItsAttributesUniformsBlocksAndNamePadding) {
  Api& g = gl();
  const char* vs =
      "#version 300 es\n"
      "in vec4 abc;\n"
      "in vec4 abcd;\n"
      "uniform mat3 m[2];\n"
      "uniform Blk { vec4 member; };\n"
      "void main() { gl_Position = abc + abcd + vec4(m[0][0] + m[1][1], 0.0) + member; }\n";
  const char* fs = "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  GLuint shaders[2] = {g.glCreateShader(GL_VERTEX_SHADER), g.glCreateShader(GL_FRAGMENT_SHADER)};
  const char* sources[2] = {vs, fs};
  GLuint program = g.glCreateProgram();
  for (int k = 0; k < 2; ++k) {
    g.glShaderSource(shaders[k], 1, &sources[k], nullptr);
    g.glCompileShader(shaders[k]);
    g.glAttachShader(program, shaders[k]);
  }
  // Attribute locations take effect at the next link, so they are bound before it. 3 and 5 are
  // easy to tell from locations the linker would choose by itself.
  g.glBindAttribLocation(program, 3, "abc");
  g.glBindAttribLocation(program, 5, "abcd");
  g.glLinkProgram(program);
  GLint linked = 0;
  g.glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, 1);
  // The count is asked of the driver, as the size of the program record depends on it.
  GLint uniforms = 0;
  g.glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);

  ygl2ToolsStateSendProgramState(1, instance, program);
  std::vector<ycapture::Token> t = sent();
  ASSERT_FALSE(t.empty());
  const ycapture::Token& p = t[0];
  ASSERT_EQ(p.id, 0x04030021u);
  EXPECT_EQ(p.word(0), 48u);
  // After 48 fixed bytes comes one word for each of the 2 shaders, the uniforms and the 2
  // attributes. With 2 uniforms that is 48 + 4 * 6 = 72.
  EXPECT_EQ(p.size, 48u + 4u * (2 + static_cast<uint32_t>(uniforms) + 2));
  EXPECT_EQ(p.word(1), program);
  EXPECT_EQ(p.word(4), 1u) << "linked";
  EXPECT_EQ(p.word(9), 2u);
  EXPECT_EQ(p.word(10), static_cast<uint32_t>(uniforms));
  EXPECT_EQ(p.word(11), 2u);
  EXPECT_EQ((std::vector<uint32_t>{p.word(12), p.word(13)}), (std::vector<uint32_t>{shaders[0], shaders[1]}));

  // Looked up by name, so the test does not depend on the order in which the driver lists
  // attributes and uniforms. The pointers refer into t, which must stay unchanged.
  std::map<std::string, const ycapture::Token*> attributes, values, members;
  int blocks = 0;
  // The length counts the padding. For "abcd" with length 8, strlen stops at 4 and bytes 4 to 7
  // must be zero; the copy returned is cut at the first zero.
  auto nameAt = [](const ycapture::Token& k, size_t offset, uint32_t length) {
    std::string s(reinterpret_cast<const char*>(k.payload.data() + offset), length);
    for (size_t c = strlen(s.c_str()); c < s.size(); ++c) EXPECT_EQ(s[c], '\0') << "pad bytes are zero";
    return std::string(s.c_str());
  };
  // The name follows the fixed part of each record, 24, 40 or 44 bytes long, and the last argument
  // is the word that holds the padded length.
  for (const auto& k : t) {
    if (k.id == 0x04030023) attributes[nameAt(k, 24, k.word(5))] = &k;
    if (k.id == 0x04030024) values[nameAt(k, 40, k.word(8))] = &k;
    if (k.id == 0x0403002D) members[nameAt(k, 44, k.word(10))] = &k;
    if (k.id == 0x0403002C) {
      ++blocks;
      EXPECT_EQ(nameAt(k, 24, k.word(5)), "Blk");
      EXPECT_EQ(k.size, 24u + 4u);
    }
  }
  ASSERT_EQ(attributes.size(), 2u);
  // The name is stored with its terminating zero and padded to a multiple of 4: "abc" takes 4
  // bytes, giving 24 + 4 = 28, while "abcd" needs 5, takes 8 and gives 32.
  EXPECT_EQ(attributes["abc"]->size, 28u);
  EXPECT_EQ(attributes["abc"]->word(2), 3u);
  EXPECT_EQ(attributes["abcd"]->size, 32u);
  EXPECT_EQ(attributes["abcd"]->word(5), 8u);
  EXPECT_EQ(attributes["abcd"]->word(2), 5u);
  // GL names an array uniform by its first element, so the whole array m has one record, under
  // "m[0]".
  ASSERT_TRUE(values.count("m[0]")) << "the mat3 array has a value record";
  const ycapture::Token& m = *values["m[0]"];
  EXPECT_EQ(m.word(3), static_cast<uint32_t>(GL_FLOAT_MAT3));
  EXPECT_EQ(m.word(4), 2u);
  EXPECT_EQ(m.word(5), static_cast<uint32_t>(GL_FLOAT));
  EXPECT_EQ(m.word(6), 3u);
  EXPECT_EQ(m.word(7), 3u);
  // Two matrices of 3 by 3 floats: 2 * 9 * 4 = 72 bytes of values, which come on top of the 40
  // fixed bytes and the padded name.
  EXPECT_EQ(m.word(9), 72u);
  EXPECT_EQ(m.size, 40u + m.word(8) + 72u);
  EXPECT_EQ(blocks, 1);
  // The values of a block member live in a buffer, so it must appear among the 0x0403002D records
  // and not among the uniform values.
  EXPECT_FALSE(values.count("member")) << "a block member has no location";
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members.begin()->first, "member");
  EXPECT_EQ(members.begin()->second->word(4), static_cast<uint32_t>(GL_FLOAT_VEC4));
}

TEST_F(Gl2State, VertexArrayReportKeepsTheApplicationsBinding) {
  Api& g = gl();
  GLuint vaos[2], buffer;
  g.glGenVertexArrays(2, vaos);
  g.glGenBuffers(1, &buffer);
  g.glBindVertexArray(vaos[0]);
  // glVertexAttribPointer stores the buffer bound at that moment in the attribute, so this bind
  // has to come first. The pointer argument is then an offset into the buffer, here 8.
  g.glBindBuffer(GL_ARRAY_BUFFER, buffer);
  g.glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, 12, reinterpret_cast<const void*>(8));
  g.glEnableVertexAttribArray(4);
  // The other vertex array is bound when the report is made, so the writer must switch to vaos[0]
  // and back.
  g.glBindVertexArray(vaos[1]);
  ygl2ToolsStateSendVertexArrayObjectState(1, instance, vaos[0]);
  std::vector<ycapture::Token> t = sent();
  EXPECT_EQ(static_cast<GLuint>(integer(GL_VERTEX_ARRAY_BINDING)), vaos[1]);
  ASSERT_EQ(t.size(), static_cast<size_t>(integer(GL_MAX_VERTEX_ATTRIBS)));
  // One record per attribute is sent in index order, so t[4] is attribute 4; this guards the
  // indexing below.
  ASSERT_GT(t.size(), 4u);
  EXPECT_EQ(t[4].word(16), 1u);
  EXPECT_EQ(t[4].word(17), buffer);
  EXPECT_EQ(t[4].word(22), 8u);
  EXPECT_EQ(t[4].word(25), vaos[0]);
  // The neighbouring attribute was never enabled, so the state of attribute 4 must not leak into
  // it.
  EXPECT_EQ(t[3].word(16), 0u);
}

TEST_F(Gl2State, TextureInformationAndIndexDataAddress) {
  Api& g = gl();
  GLuint textures[2];
  g.glGenTextures(2, textures);
  g.glBindTexture(GL_TEXTURE_CUBE_MAP, textures[0]);
  // Three levels are allocated where an 8 by 8 image could have four (8, 4, 2, 1), so the expected
  // 3 is the number allocated and not the number possible.
  g.glTexStorage2D(GL_TEXTURE_CUBE_MAP, 3, GL_RGBA8, 8, 8);
  g.glBindTexture(GL_TEXTURE_2D, textures[1]);  // no image
  uint32_t target = 0, levels = 0;
  ASSERT_TRUE(ygl2ToolsDrvQueryTextureObjectInfo(instance->drv, textures[0], &target, &levels));
  EXPECT_EQ(target, static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP));
  EXPECT_EQ(levels, 3u);
  // A texture object without an image gives false, and so does the name 999, for which both output
  // pointers are null.
  EXPECT_FALSE(ygl2ToolsDrvQueryTextureObjectInfo(instance->drv, textures[1], &target, &levels));
  EXPECT_FALSE(ygl2ToolsDrvQueryTextureObjectInfo(instance->drv, 999, nullptr, nullptr));

  // No element array buffer: the offset is the client's address itself.
  EXPECT_EQ(ygl2ToolsDrvLockIndexBufferPtr(instance->drv, 0x1234), reinterpret_cast<const void*>(0x1234));
  // With one: its contents from the offset on.
  const uint16_t indices[4] = {7, 8, 9, 10};
  GLuint buffer;
  g.glGenBuffers(1, &buffer);
  g.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
  g.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  // The offset is in bytes: 4 bytes are two 16-bit indices, so reading starts at the third one, 9.
  const auto* at = static_cast<const uint16_t*>(ygl2ToolsDrvLockIndexBufferPtr(instance->drv, 4));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at[0], 9u);
  EXPECT_EQ(at[1], 10u);
  // The reads through at are done before the unlock, and the pointer is not used after it.
  ygl2ToolsDrvUnlockIndexBufferPtr();
}

}  // namespace

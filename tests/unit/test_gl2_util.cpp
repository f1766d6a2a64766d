// The GL ES 2/3 layer's utilities: enum sizes, the index span, bound objects and uniform values
// read from a real context, the shader- and version-statistics replies, the uniform and
// vertex-attribute records and the object vectors.
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "gl2_layer_fixture.h"
#include "ygl2tools_util.h"

namespace {

using namespace gl2test;

// ---- enum and size routines ----

TEST(Gl2UtilSizes, VertexAttributeWidths) {
  // Two packed 10_10_10_2 types count as one 4-byte unit, while the last two rows expect 0, the
  // answer for a type to which the routine gives no width. A caller multiplying by this width
  // therefore has to treat 0 as "unknown", not as an empty attribute.
  const struct {
    uint32_t type, width;
  } cases[] = {{GL_BYTE, 1},
               {GL_UNSIGNED_BYTE, 1},
               {GL_SHORT, 2},
               {GL_UNSIGNED_SHORT, 2},
               {GL_HALF_FLOAT, 2},
               {GL_HALF_FLOAT_OES, 2},
               {GL_INT, 4},
               {GL_UNSIGNED_INT, 4},
               {GL_FLOAT, 4},
               {GL_FIXED, 4},
               {GL_UNSIGNED_INT_10_10_10_2_OES, 4},
               {GL_INT_10_10_10_2_OES, 4},
               {GL_INT_2_10_10_10_REV, 0},
               {GL_RGBA, 0}};
  // The failing type is streamed in hexadecimal so that it can be looked up directly among the GL
  // enums.
  for (const auto& c : cases) EXPECT_EQ(ygl2ToolsUtilGetVtxAttribWidth(c.type), c.width) << std::hex << c.type;
}

TEST(Gl2UtilSizes, UniformTypes) {
  // GL names matrices columns first, so GL_FLOAT_MAT2x3 has 2 columns of 3 rows and its row reads
  // 3, 2. A vector is one column, and a scalar or sampler is 1 by 1. Samplers take the type of the
  // value that sets them, GL_INT, except the unsigned one, which is expected as GL_UNSIGNED_INT.
  const struct {
    uint32_t type, base, rows, columns;
  } cases[] = {
      {GL_FLOAT_VEC3, GL_FLOAT, 3, 1},
      {GL_INT_VEC2, GL_INT, 2, 1},
      {GL_UNSIGNED_INT_VEC4, GL_UNSIGNED_INT, 4, 1},
      {GL_BOOL, GL_BOOL, 1, 1},
      {GL_FLOAT_MAT3, GL_FLOAT, 3, 3},
      {GL_FLOAT_MAT2x3, GL_FLOAT, 3, 2},
      {GL_FLOAT_MAT3x2, GL_FLOAT, 2, 3},
      {GL_FLOAT_MAT4x3, GL_FLOAT, 3, 4},
      {GL_SAMPLER_CUBE_SHADOW, GL_INT, 1, 1},
      {GL_SAMPLER_EXTERNAL_OES, GL_INT, 1, 1},
      {GL_INT_SAMPLER_2D_ARRAY, GL_INT, 1, 1},
      {GL_UNSIGNED_INT_SAMPLER_3D, GL_UNSIGNED_INT, 1, 1},
  };
  for (const auto& c : cases) {
    // None of the expected values is 0, so an output that the routine forgets to write fails the
    // comparison.
    uint32_t base = 0, rows = 0, columns = 0;
    EXPECT_EQ(ygl2ToolsUtilGetUniformTypeInfo(c.type, &base, &rows, &columns), 1u) << std::hex << c.type;
    EXPECT_EQ(base, c.base) << std::hex << c.type;
    EXPECT_EQ(rows, c.rows) << std::hex << c.type;
    EXPECT_EQ(columns, c.columns) << std::hex << c.type;
  }
  // Null outputs are allowed; an unknown type answers 0 and leaves the outputs alone.
  EXPECT_EQ(ygl2ToolsUtilGetUniformTypeInfo(GL_FLOAT_MAT4, nullptr, nullptr, nullptr), 1u);
  // The three sevens add up to 21, so a write of some other value to any one of the outputs shows
  // in the sum.
  uint32_t base = 7, rows = 7, columns = 7;
  EXPECT_EQ(ygl2ToolsUtilGetUniformTypeInfo(GL_SAMPLER_2D_MULTISAMPLE, &base, &rows, &columns), 0u);
  EXPECT_EQ(base + rows + columns, 21u);
}

// A size of 0 stands for "no image can be sized from these arguments", which covers a zero depth,
// a format that does not fit its type and a result too large for 32 bits.
TEST(Gl2UtilSizes, TextureImageSizes) {
  // Uncompressed rows are width * height * depth * bytes per texel: 3 * 5 * 2 * 2 = 60 for 5_6_5.
  // Block formats round each side up to whole blocks: 12x10 in 5x4 ASTC is 3 * 3 blocks of 16
  // bytes, 144. Palette formats add the palette to the indices: 16 * 3 + 1 = 49 for PALETTE4_RGB8
  // at 1x1, and 256 * 4 + 9 = 1033 for PALETTE8_RGBA8 at 3x3.
  const struct {
    // Compressed rows leave format and type at 0, because the internal format alone decides their
    // size. In the two overflow rows at the end, 65536 * 65536 * 4 is 2^34, whose low 32 bits are
    // 0 anyway, whereas 0xFFFFFFFF cubed would wrap to 0xFFFFFFFF; the last row is the one that
    // tells a refusal from a wrap.
    uint32_t w, h, d, format, internal, type, bytes;
  } cases[] = {
      {4, 4, 1, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 64},
      {4, 4, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 0},  // a depth of 0 is no image
      {3, 5, 2, GL_RGB, GL_RGB8, GL_UNSIGNED_SHORT_5_6_5, 60},
      {2, 2, 1, GL_RGBA, GL_RGBA32F, GL_FLOAT, 64},
      {2, 2, 1, GL_RG_INTEGER, GL_RG16I, GL_SHORT, 16},
      {2, 1, 1, GL_BGRA_EXT, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 8},
      {2, 2, 1, GL_DEPTH_STENCIL, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, 16},
      {2, 2, 1, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, GL_SHORT, 0},
      {2, 2, 1, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, 0},
      {4, 4, 1, 0, GL_COMPRESSED_RGB8_ETC2, 0, 8},
      {4, 4, 1, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 0, 16},
      {5, 5, 3, 0, GL_COMPRESSED_R11_EAC, 0, 4 * 3 * 8},
      {12, 10, 1, 0, GL_COMPRESSED_RGBA_ASTC_5x4_KHR, 0, 144},
      {12, 12, 0, 0, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR, 0, 16},  // depth 0 counts as 1
      {8, 4, 1, 0, GL_ETC1_RGB8_OES, 0, 16},
      {4, 4, 5, 0, GL_3DC_XY_AMD, 0, 32},  // two blocks deep
      {1, 1, 1, 0, GL_PALETTE4_RGB8_OES, 0, 49},
      {3, 3, 1, 0, GL_PALETTE8_RGBA8_OES, 0, 1033},
      // Sizes that do not fit in 32 bits are no size, not a wrapped one.
      {65536, 65536, 1, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 0},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, GL_RED, GL_R8, GL_UNSIGNED_BYTE, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ygl2ToolsUtilGetTextureSize(c.w, c.h, c.d, c.format, c.internal, c.type), c.bytes)
        << c.w << "x" << c.h << "x" << c.d << " internal 0x" << std::hex << c.internal;
}

// The block count is the size divided by the block side, rounded up: 12 / 5 gives 3 and 10 / 5
// stays 2. A block side of 0 has to be caught before the division and answers 0.
TEST(Gl2UtilSizes, BlockDimensionsAndIndexArrays) {
  EXPECT_EQ(ygl2ToolsUtilGetASTCBlockDimension(12, 5), 3);
  EXPECT_EQ(ygl2ToolsUtilGetASTCBlockDimension(10, 5), 2);
  EXPECT_EQ(ygl2ToolsUtilGetASTCBlockDimension(10, 0), 0);
  // Rounding up by first adding 3 would leave the range of a signed 32-bit integer here, so the
  // routine must round in another way or in a wider type.
  EXPECT_EQ(ygl2ToolsUtilGetASTCBlockDimension(0x7FFFFFFF, 4), 0x20000000);  // no overflow
  EXPECT_EQ(ygl2ToolsUtilGetIndexArraySize(5, GL_UNSIGNED_BYTE), 5u);
  EXPECT_EQ(ygl2ToolsUtilGetIndexArraySize(5, GL_UNSIGNED_SHORT), 10u);
  EXPECT_EQ(ygl2ToolsUtilGetIndexArraySize(5, GL_UNSIGNED_INT), 20u);
  EXPECT_EQ(ygl2ToolsUtilGetIndexArraySize(5, GL_FLOAT), 0u);
  // A negative count gives 0 bytes; taken as unsigned it would turn into an enormous size.
  EXPECT_EQ(ygl2ToolsUtilGetIndexArraySize(-1, GL_UNSIGNED_INT), 0u);
  // 0x7FFFFFFF * 4 needs 33 bits, so both the product and the return type have to be wider than 32
  // bits.
  EXPECT_EQ(ygl2ToolsUtilGetIndexArraySize(0x7FFFFFFF, GL_UNSIGNED_INT), 0x1FFFFFFFCull);  // 64 bits
}

// ---- on a real context ----

class Gl2Util : public Gl2ProgramLayer {
 protected:
  // A linked program (0 when it does not link), deleted at the end of the test.
  GLuint program(const char* vs, const char* fs) {
    // The shaders can be deleted right after the link because GL keeps an attached shader alive
    // until its program goes. The program is recorded before the link status is read, so one that
    // fails to link, and is reported as 0, is still in the list for the cleanup.
    GLuint p = D->glCreateProgram(c);
    GLuint v = shader(GL_VERTEX_SHADER, vs), f = shader(GL_FRAGMENT_SHADER, fs);
    D->glAttachShader(c, p, v);
    D->glAttachShader(c, p, f);
    D->glLinkProgram(c, p);
    D->glDeleteShader(c, v);
    D->glDeleteShader(c, f);
    programs.push_back(p);
    GLint linked = 0;
    D->glGetProgramiv(c, p, GL_LINK_STATUS, &linked);
    return linked ? p : 0;
  }
  // Returns the index of an active uniform, which is what ygl2ToolsUtilGetUniformData takes, and
  // not its location. The search compares whole names as GL reports them, so an array must be
  // asked for as "arr[0]". A missing name gives 0xFFFFFFFF, which callers check before using the
  // index.
  GLuint activeUniform(GLuint p, const char* wanted) {
    GLint n = 0;
    D->glGetProgramiv(c, p, GL_ACTIVE_UNIFORMS, &n);
    for (GLint k = 0; k < n; ++k) {
      char name[64] = {};
      GLint size = 0;
      GLenum type = 0;
      D->glGetActiveUniform(c, p, static_cast<GLuint>(k), sizeof name, nullptr, &size, &type, name);
      if (strcmp(name, wanted) == 0) return static_cast<GLuint>(k);
    }
    return 0xFFFFFFFFu;
  }
  // Picks the core GL calls of one name out of the journal, with repeats kept, so that count()
  // gives the number of times the layer made the call. It covers just what was recorded since
  // journalling was switched on.
  std::vector<std::string> calls(const char* name) {
    std::vector<std::string> out;
    for (const auto& e : d().journal())
      if (e.kind == YSTANDIN_GL2_CORE && e.name && strcmp(e.name, name) == 0) out.push_back(e.name);
    return out;
  }
  size_t count(const char* name) { return calls(name).size(); }
  // Flushes first, since records are expected in the capture only after that, then filters by id.
  // The capture keeps earlier records, so a test that calls this twice for the same id has to
  // clear it in between.
  std::vector<ycapture::Token> flushed(uint32_t id) {
    y3dToolsLogFlushMultiple(i->core, 1);
    std::vector<ycapture::Token> out;
    for (const auto& t : capture.tokens())
      if (t.id == id) out.push_back(t);
    return out;
  }

};

// Both attributes feed an output, which keeps the linker from dropping one; the attribute test
// relies on finding exactly two active attributes.
const char* kVs =
    "#version 300 es\nin vec4 pos;\nin vec4 col;\nout vec4 v;\nvoid main() { v = col; gl_Position = pos; }\n";
const char* kFs = "#version 300 es\nprecision mediump float;\nin vec4 v;\nout vec4 o;\nvoid main() { o = v; }\n";

// The span is the highest index plus one, the number of vertices that must be available from
// vertex 0: {3, 9, 2} gives 10. With a count of 0 or below no index is read and the answer is 1,
// while an unknown type or missing index data gives 0.
TEST_F(Gl2Util, IndexSpanFromClientMemory) {
  const uint16_t shorts[] = {3, 9, 2};
  const uint8_t bytes[] = {7, 1, 200};
  const uint32_t ints[] = {70000, 5};
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 3, GL_UNSIGNED_SHORT, shorts), 10u);
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 2, GL_UNSIGNED_SHORT, shorts), 10u);
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 1, GL_UNSIGNED_SHORT, shorts), 4u);  // only the first count
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 3, GL_UNSIGNED_BYTE, bytes), 201u);
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 2, GL_UNSIGNED_INT, ints), 70001u);
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 0, GL_UNSIGNED_SHORT, shorts), 1u);
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, -5, GL_UNSIGNED_SHORT, shorts), 1u);
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 3, GL_FLOAT, shorts), 0u);
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 3, GL_UNSIGNED_SHORT, nullptr), 0u);  // no index data
  // Indices need not be aligned to their size.
  alignas(4) uint8_t odd[7] = {0, 5, 0, 40, 0, 6, 0};
  // Starting one byte in, the little-endian shorts are 5, 40 and 6, hence 41. The alignas(4) on
  // the array guarantees that this address is odd, so reading through a uint16_t pointer would be
  // a misaligned access.
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 3, GL_UNSIGNED_SHORT, odd + 1), 41u);
}

// With GL_PRIMITIVE_RESTART_FIXED_INDEX on, the largest value of the index type ends a primitive
// and names no vertex. The span has to leave it out, or a small draw would seem to need 65536
// vertices, or more for 32-bit indices.
TEST_F(Gl2Util, IndexSpanSkipsThePrimitiveRestartIndexOnlyWhileRestartIsOn) {
  const uint16_t shorts[] = {1, 0xFFFF, 4};
  const uint32_t ints[] = {2, 0xFFFFFFFFu, 6};
  const uint8_t onlyRestart[] = {0xFF, 0xFF};
  D->glEnable(c, GL_PRIMITIVE_RESTART_FIXED_INDEX);
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 3, GL_UNSIGNED_SHORT, shorts), 5u);
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 3, GL_UNSIGNED_INT, ints), 7u);
  // Indices that are all restarts touch no vertex, so the span is 0. This differs from a count of
  // 0, which gives 1 in the test above.
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 2, GL_UNSIGNED_BYTE, onlyRestart), 0u);
  D->glDisable(c, GL_PRIMITIVE_RESTART_FIXED_INDEX);
  // The same data with restart off: 0xFFFF is now an ordinary index, so the span is 0xFFFF + 1 =
  // 65536. The routine therefore has to look at the state of the context on each call.
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 3, GL_UNSIGNED_SHORT, shorts), 65536u);
  EXPECT_EQ(D->glGetError(c), static_cast<GLenum>(GL_NO_ERROR));
}

// With an element buffer bound, a null pointer means offset 0 rather than missing data, so the
// first three indices 4, 11, 2 give 12. Telling the two cases apart requires the binding to be
// queried before the pointer is judged.
TEST_F(Gl2Util, IndexSpanThroughAnElementBufferReadsOnlyTheBuffer) {
  const uint16_t indices[] = {4, 11, 2, 30, 1};
  GLuint buffer = 0;
  D->glGenBuffers(c, 1, &buffer);
  D->glBindBuffer(c, GL_ELEMENT_ARRAY_BUFFER, buffer);
  D->glBufferData(c, GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  // The pointer is an offset into the buffer, never an address.
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 3, GL_UNSIGNED_SHORT, nullptr), 12u);
  // Byte offset 4 is the third short, so the two indices read are 2 and 30, which gives 31.
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 2, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(4)), 31u);
  // A count beyond the buffer reads up to its end.
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 1000, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(8)), 2u);
  // The buffer holds 5 * 2 = 10 bytes. Offset 64 lies past its end and must give 0; subtracting it
  // from the size in unsigned arithmetic would instead leave a huge remainder to read.
  EXPECT_EQ(ygl2ToolsUtilGetIndexSpan(i, 3, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(64)), 0u);
  D->glBindBuffer(c, GL_ELEMENT_ARRAY_BUFFER, 0);
  D->glDeleteBuffers(c, 1, &buffer);
}

// Each target gets an object of its own, so an answer taken from the wrong binding query shows up
// as another name. A cube map face is not a binding point and must resolve to the cube map that
// owns it. Targets with nothing bound and values that are no target both give 0.
TEST_F(Gl2Util, BoundObjects) {
  GLuint t[4] = {};
  D->glGenTextures(c, 4, t);
  D->glBindTexture(c, GL_TEXTURE_2D, t[0]);
  D->glBindTexture(c, GL_TEXTURE_3D, t[1]);
  D->glBindTexture(c, GL_TEXTURE_2D_ARRAY, t[2]);
  D->glBindTexture(c, GL_TEXTURE_CUBE_MAP, t[3]);
  const struct {
    uint32_t target, name;
  } textures[] = {{GL_TEXTURE_2D, t[0]},
                  {GL_TEXTURE_3D, t[1]},
                  {GL_TEXTURE_2D_ARRAY, t[2]},
                  {GL_TEXTURE_CUBE_MAP, t[3]},
                  {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, t[3]},
                  {GL_TEXTURE_CUBE_MAP_POSITIVE_X, t[3]},
                  {GL_TEXTURE_2D_MULTISAMPLE, 0},
                  {GL_RGBA, 0}};
  for (const auto& e : textures) EXPECT_EQ(ygl2ToolsUtilGetBoundTexture(i, e.target), e.name) << std::hex << e.target;

  GLuint b[3] = {};
  D->glGenBuffers(c, 3, b);
  D->glBindBuffer(c, GL_ARRAY_BUFFER, b[0]);
  D->glBindBuffer(c, GL_COPY_WRITE_BUFFER, b[1]);
  D->glBindBuffer(c, GL_UNIFORM_BUFFER, b[2]);
  // GL_TEXTURE_2D has a texture bound at this point, yet as a buffer target it must give 0.
  const struct {
    uint32_t target, name;
  } buffers[] = {{GL_ARRAY_BUFFER, b[0]},      {GL_COPY_WRITE_BUFFER, b[1]}, {GL_UNIFORM_BUFFER, b[2]},
                 {GL_ELEMENT_ARRAY_BUFFER, 0}, {GL_PIXEL_PACK_BUFFER, 0},    {GL_TEXTURE_2D, 0}};
  for (const auto& e : buffers) EXPECT_EQ(ygl2ToolsUtilGetBoundVBO(i, e.target), e.name) << std::hex << e.target;
  D->glDeleteTextures(c, 4, t);
  D->glDeleteBuffers(c, 3, b);
}

// Covers three views of the vertex attributes: the location behind an active index, whether an
// array is enabled, and whether the enabled arrays that the program uses come from a buffer or
// from client memory.
TEST_F(Gl2Util, ProgramAttributesAndTheirClasses) {
  GLuint p = program(kVs, kFs);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(ygl2ToolsUtilGetProgramLinkStatus(i, p), 1u);
  EXPECT_EQ(ygl2ToolsUtilGetProgramLinkStatus(i, 0), 0u);
  const GLint pos = D->glGetAttribLocation(c, p, "pos"), col = D->glGetAttribLocation(c, p, "col");
  // GL is free to list active attributes in any order, so the locations are compared as a set. An
  // index beyond the two, a negative one and program 0 must each give 0xFFFFFFFF, a value that no
  // location takes.
  std::set<uint32_t> locations;
  for (int32_t k = 0; k < 2; ++k) locations.insert(ygl2ToolsUtilGetVtxAttribLocationFromIndex(i, p, k));
  EXPECT_EQ(locations, (std::set<uint32_t>{static_cast<uint32_t>(pos), static_cast<uint32_t>(col)}));
  EXPECT_EQ(ygl2ToolsUtilGetVtxAttribLocationFromIndex(i, p, 2), 0xFFFFFFFFu);
  EXPECT_EQ(ygl2ToolsUtilGetVtxAttribLocationFromIndex(i, p, -1), 0xFFFFFFFFu);
  EXPECT_EQ(ygl2ToolsUtilGetVtxAttribLocationFromIndex(i, 0, 0), 0xFFFFFFFFu);

  // No program bound: the caller's flags stay as they were.
  uint8_t fromBuffer = 7, fromClient = 7;
  // The 7s show whether the flags were written at all; a 0 or a 1 could be mistaken for a result.
  ygl2ToolsUtilClassifyVertexAttribs(i, &fromBuffer, &fromClient);
  EXPECT_EQ(fromBuffer, 7);
  EXPECT_EQ(fromClient, 7);

  GLuint vao = 0, buffer = 0;
  D->glGenVertexArrays(c, 1, &vao);
  D->glBindVertexArray(c, vao);
  D->glGenBuffers(c, 1, &buffer);
  D->glUseProgram(c, p);
  EXPECT_EQ(ygl2ToolsUtilGetBoundProgram(i), p);
  static const float client[16] = {};
  struct Case {
    bool posEnabled, posInBuffer, colEnabled, colInBuffer;
    uint8_t fromBuffer, fromClient;
  } cases[] = {
      {false, false, false, false, 0, 0},
      {true, true, false, false, 1, 0},
      {true, false, false, true, 0, 1},  // col's buffer does not count while col is disabled
      {true, true, true, false, 1, 1},
  };
  // Every case sets both attributes completely, enable state and source, so nothing is carried
  // over from the case before it.
  for (const Case& k : cases) {
    const struct {
      GLint location;
      bool enabled, inBuffer;
    } attribs[] = {{pos, k.posEnabled, k.posInBuffer}, {col, k.colEnabled, k.colInBuffer}};
    for (const auto& a : attribs) {
      // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at the moment of the
      // call, so this bind must come first. Binding 0 makes the pointer a client address instead
      // of an offset.
      D->glBindBuffer(c, GL_ARRAY_BUFFER, a.inBuffer ? buffer : 0);
      D->glVertexAttribPointer(c, static_cast<GLuint>(a.location), 4, GL_FLOAT, GL_FALSE, 0,
                               a.inBuffer ? nullptr : client);
      if (a.enabled)
        D->glEnableVertexAttribArray(c, static_cast<GLuint>(a.location));
      else
        D->glDisableVertexAttribArray(c, static_cast<GLuint>(a.location));
    }
    // Cleared here because the check above has shown that the routine can return without touching
    // the flags; an old 1 could otherwise pass for the answer of this case.
    fromBuffer = 0, fromClient = 0;
    ygl2ToolsUtilClassifyVertexAttribs(i, &fromBuffer, &fromClient);
    EXPECT_EQ(fromBuffer, k.fromBuffer);
    EXPECT_EQ(fromClient, k.fromClient);
    EXPECT_EQ(ygl2ToolsUtilGetVtxArrayEnabled(i, static_cast<uint32_t>(pos)), k.posEnabled ? 1u : 0u);
  }
  D->glUseProgram(c, 0);
  D->glBindVertexArray(c, 0);
  D->glDeleteVertexArrays(c, 1, &vao);
  D->glDeleteBuffers(c, 1, &buffer);
}

TEST_F(Gl2Util, UniformValuesElementByElementWithTheirTypesCall) {
  // The output depends on all of the uniforms, since the linker may remove an unused one, and
  // activeUniform would then not find it. The block adds a uniform that is active but has no
  // location.
  const char* fs =
      "#version 300 es\nprecision mediump float;\nuniform vec2 arr[3];\nuniform bool flag;\nuniform uint count;\n"
      "uniform mat2x3 m;\nuniform Block { vec4 inBlock; };\nout vec4 o;\n"
      "void main() { o = vec4(arr[0], arr[1]) + vec4(arr[2], m[1].xy) * (flag ? float(count) : 1.0) + inBlock; }\n";
  GLuint p = program(kVs, fs);
  ASSERT_NE(p, 0u);
  D->glUseProgram(c, p);
  const float arr[6] = {1, 2, 3, 4, 5, 6};
  D->glUniform2fv(c, D->glGetUniformLocation(c, p, "arr"), 3, arr);
  D->glUniform1i(c, D->glGetUniformLocation(c, p, "flag"), 1);
  // This value has its top bit set and is not exactly representable as a float, so reading it back
  // through the float query would not return the same word.
  D->glUniform1ui(c, D->glGetUniformLocation(c, p, "count"), 0xFFFFFFF0u);
  const float m[6] = {9, 8, 7, 6, 5, 4};
  D->glUniformMatrix2x3fv(c, D->glGetUniformLocation(c, p, "m"), 1, GL_FALSE, m);

  // Journalling starts after the uniforms are set, so the counts below belong to the reads made by
  // the routine under test.
  d().journalOn(1);
  const GLuint arrIndex = activeUniform(p, "arr[0]");
  ASSERT_NE(arrIndex, 0xFFFFFFFFu);
  // GL reports "no location" as -1, so -2 marks an output that was not written.
  int32_t location = -2;
  uint32_t rows = 0, columns = 0, base = 0;
  // The probe answers the size of every element without reading a value.
  EXPECT_EQ(ygl2ToolsUtilGetUniformData(i, p, arrIndex, nullptr, &location, &rows, &columns, &base), 24u);
  // The size is 3 elements * 2 floats * 4 bytes = 24. The probe still fills in location, shape and
  // base type, so a caller can allocate from its answer and then call again with a buffer.
  EXPECT_EQ(location, D->glGetUniformLocation(c, p, "arr"));
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(columns, 1u);
  EXPECT_EQ(base, static_cast<uint32_t>(GL_FLOAT));
  EXPECT_EQ(count("glGetUniformfv"), 0u);
  float values[6] = {};
  EXPECT_EQ(ygl2ToolsUtilGetUniformData(i, p, arrIndex, values, nullptr, nullptr, nullptr, nullptr), 24u);
  EXPECT_EQ(0, memcmp(values, arr, sizeof arr));
  // glGetUniformfv returns one array element per call, so a single read at the location of "arr"
  // would fill just the first 2 of the 6 floats.
  EXPECT_EQ(count("glGetUniformfv"), 3u);  // one read per element, at its own location

  // A bool is read with the signed query and a uint with the unsigned one. The call name is
  // checked as well as the value, because for the bool a wrong query could still deliver a
  // plausible word.
  const struct {
    const char* name;
    const char* call;
    uint32_t bytes, word0;
  } scalars[] = {{"flag", "glGetUniformiv", 4, 1}, {"count", "glGetUniformuiv", 4, 0xFFFFFFF0u}};
  for (const auto& s : scalars) {
    // Switched on again for each scalar, so that the count of 1 below belongs to this uniform.
    d().journalOn(1);
    uint32_t word[1] = {0xDEADBEEF};
    EXPECT_EQ(ygl2ToolsUtilGetUniformData(i, p, activeUniform(p, s.name), word, nullptr, nullptr, nullptr, &base),
              s.bytes)
        << s.name;
    EXPECT_EQ(word[0], s.word0) << s.name;
    EXPECT_EQ(count(s.call), 1u) << s.name;
  }
  // A matrix comes back column by column, the order in which it was set: 9, 8, 7 is the first
  // column and 6, 5, 4 the second. That makes 2 columns * 3 rows * 4 bytes = 24.
  float matrix[6] = {};
  EXPECT_EQ(ygl2ToolsUtilGetUniformData(i, p, activeUniform(p, "m"), matrix, nullptr, &rows, &columns, nullptr), 24u);
  EXPECT_EQ(rows, 3u);
  EXPECT_EQ(columns, 2u);
  EXPECT_EQ(0, memcmp(matrix, m, sizeof m));
  // A block member has no location: nothing is read or stored.
  location = -2;
  GLuint member = activeUniform(p, "inBlock");
  // A member of a block without an instance name is listed by its bare name. The qualified form is
  // accepted as a second choice, so that the test depends on the missing location and not on the
  // spelling.
  if (member == 0xFFFFFFFFu) member = activeUniform(p, "Block.inBlock");
  ASSERT_NE(member, 0xFFFFFFFFu);
  EXPECT_EQ(ygl2ToolsUtilGetUniformData(i, p, member, values, &location, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(location, -2);
  EXPECT_EQ(ygl2ToolsUtilGetUniformData(i, p, 1000, values, &location, nullptr, nullptr, nullptr), 0u);
  // glGetActiveUniform raises GL_INVALID_VALUE for an index such as 1000. The application must not
  // find such an error later, so none may be left behind here.
  EXPECT_EQ(D->glGetError(c), static_cast<GLenum>(GL_NO_ERROR));
  D->glUseProgram(c, 0);
}

// GL_SAMPLER_2D_MULTISAMPLE is the type for which ygl2ToolsUtilGetUniformTypeInfo answers 0 in the
// UniformTypes test. Without a known shape there is no size to report, so the result must be 0
// even for a uniform that is active.
TEST_F(Gl2Util, UniformOfATypeWithoutATableRowHasNoValues) {
  const char* fs =
      "#version 310 es\nprecision mediump float;\nprecision highp sampler2DMS;\nuniform sampler2DMS s;\n"
      "out vec4 o;\nvoid main() { o = texelFetch(s, ivec2(0), 0); }\n";
  // Both stages of a program must use the same GLSL ES version, so kVs, written for 3.00, cannot
  // be paired with the 3.10 fragment shader.
  const char* vs = "#version 310 es\nin vec4 pos;\nvoid main() { gl_Position = pos; }\n";
  GLuint p = program(vs, fs);
  if (!p) GTEST_SKIP() << "the context has no GLSL ES 3.10";
  uint32_t word = 0;
  EXPECT_EQ(ygl2ToolsUtilGetUniformData(i, p, activeUniform(p, "s"), &word, nullptr, nullptr, nullptr, nullptr), 0u);
}

// ---- replies ----

struct ShaderStatsReply {
  // The numeric fields are words 1 to 5 of the reply, with l1 to l3 the padded byte lengths of the
  // three texts that follow the header in the order first, second, device.
  uint32_t tag = 0, l1 = 0, l2 = 0, l3 = 0, status = 0;
  std::string first, second, device;
  std::vector<uint8_t> payload;
};

// Word 0 gives the header size, 24 bytes or six words, and the texts start right behind it. The
// total size must therefore be 24 plus the three lengths, which is checked before any text is
// read.
ShaderStatsReply parseShaderStats(const ycapture::Token& t) {
  ShaderStatsReply r;
  r.payload = t.payload;
  EXPECT_EQ(t.word(0), 24u);
  r.tag = t.word(1), r.l1 = t.word(2), r.l2 = t.word(3), r.l3 = t.word(4), r.status = t.word(5);
  EXPECT_EQ(t.size, 24 + r.l1 + r.l2 + r.l3);
  EXPECT_EQ(t.payload.size(), t.size);
  // The EXPECT above records a mismatch but lets the function go on. Returning here keeps text()
  // from reading past the payload when the lengths do not add up.
  if (t.payload.size() != 24u + r.l1 + r.l2 + r.l3) return r;
  auto text = [&](size_t at, uint32_t length) {
    // A text is padded to a multiple of 4 bytes, and one that already fits has no terminating
    // zero: 10 characters take 12 bytes, 8 take 8. The length therefore has to come from the
    // header; where find sees no zero, substr keeps the whole string.
    EXPECT_EQ(length % 4, 0u);
    std::string s(reinterpret_cast<const char*>(t.payload.data() + at), length);
    std::string trimmed = s.substr(0, s.find('\0'));
    // Only zero bytes pad a text, and no more than 3.
    for (size_t k = trimmed.size(); k < s.size(); ++k) EXPECT_EQ(s[k], '\0');
    EXPECT_LT(s.size() - trimmed.size(), 4u);
    return trimmed;
  };
  r.first = text(24, r.l1);
  r.second = text(24 + r.l1, r.l2);
  r.device = text(24 + r.l1 + r.l2, r.l3);
  return r;
}

TEST_F(Gl2Util, ShaderStatisticsReplies) {
  const std::string device = std::string(reinterpret_cast<const char*>(D->glGetString(c, GL_VENDOR))) + " " +
                             reinterpret_cast<const char*>(D->glGetString(c, GL_RENDERER));
  // The undeclared name makes the vertex shader fail to compile. The fragment shader below
  // compiles by itself but reads an input that kVs does not write, so that the failure comes at
  // the link.
  const char* badVs = "#version 300 es\nvoid main() { gl_Position = undefinedThing; }\n";
  const char* fsWantsMore =
      "#version 300 es\nprecision mediump float;\nin vec4 notWritten;\nin vec4 v;\nout vec4 o;\n"
      "void main() { o = v + notWritten; }\n";
  struct Case {
    // A status of 1 means the program linked, and then first and second hold one statistics text
    // per stage. On a failure the status is 0, first holds the log of the step that failed and
    // second is empty. The field compiles is the number of glCompileShader calls expected.
    const char* what;
    const char* vs;
    const char* fs;
    uint32_t status;
    size_t compiles;
    std::function<void(const ShaderStatsReply&)> check;
  } cases[] = {
      {"linked: the two statistics texts", kVs, kFs, 1, 2,
       [](const ShaderStatsReply& r) {
         // rfind with position 0 can match nowhere but at the start, so this tests for a prefix.
         EXPECT_EQ(r.first.rfind("vertex shader", 0), 0u) << r.first;
         EXPECT_EQ(r.second.rfind("fragment shader", 0), 0u) << r.second;
       }},
      {"failed vertex compile: its log, the fragment shader is not compiled", badVs, kFs, 0, 1,
       [](const ShaderStatsReply& r) {
         EXPECT_FALSE(r.first.empty());
         EXPECT_TRUE(r.second.empty());
       }},
      {"failed link: the program's log", kVs, fsWantsMore, 0, 2,
       [](const ShaderStatsReply& r) {
         EXPECT_FALSE(r.first.empty());
         EXPECT_EQ(r.l2, 0u);
       }},
  };
  // Every case gets a tag of its own, the first being 0x101, so a reply that belongs to an earlier
  // request cannot pass for the current one.
  uint32_t tag = 0x100;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    capture.clear();
    // The counts at the end of the loop are per case and hold only if the journal starts afresh
    // here.
    d().journalOn(1);
    ygl2ToolsUtilRetShaderStats(i, ++tag, k.vs, static_cast<uint32_t>(strlen(k.vs)), k.fs,
                                static_cast<uint32_t>(strlen(k.fs)));
    // Sent and flushed on channel 0 without any log flags set.
    std::vector<ycapture::Token> replies;
    for (const auto& t : capture.tokens())
      if (t.id == 0x04020043u) replies.push_back(t);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].instance, ctx->id());
    ShaderStatsReply r = parseShaderStats(replies[0]);
    EXPECT_EQ(r.tag, tag);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.device, device);
    // Rounds up to a multiple of 4: 13 characters give 16 / 4 * 4 = 16, and 12 stay 12.
    EXPECT_EQ(r.l3, (device.size() + 3) / 4 * 4);
    k.check(r);
    // Whatever the outcome, one program and two shaders must be deleted, even when the fragment
    // shader was never compiled. A path that returns early on a failed compile would otherwise
    // leak objects into the application's context.
    EXPECT_EQ(count("glCompileShader"), k.compiles);
    EXPECT_EQ(count("glDeleteProgram"), 1u);
    EXPECT_EQ(count("glDeleteShader"), 2u);
  }
}

TEST_F(Gl2Util, ShaderStatisticsThatFillTheirRoomAreCutAt128Bytes) {
  // The switch is looked up by name because the library under the layer may not export it; without
  // it there is no way to force texts of this length, so the test is skipped.
  void (*full)(int) = d().sym<void (*)(int)>("ystandinGL2TestFullShaderStats");
  if (!full) GTEST_SKIP() << "the stand-in has no full-statistics switch";
  full(1);
  ygl2ToolsUtilRetShaderStats(i, 1, kVs, static_cast<uint32_t>(strlen(kVs)), kFs, static_cast<uint32_t>(strlen(kFs)));
  // Switched back before the first assertion, since a failing ASSERT leaves the function and the
  // switch would stay on for later tests.
  full(0);
  std::vector<ycapture::Token> replies;
  for (const auto& t : capture.tokens())
    if (t.id == 0x04020043u) replies.push_back(t);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].word(5), 1u);
  // 128 is a multiple of 4, so the reported length is the cut text itself with no padding added.
  EXPECT_EQ(replies[0].word(2), 128u);
  EXPECT_EQ(replies[0].word(3), 128u);
}

// The list as the profiler expects it: per id category, low 16 bits in hexadecimal and the size.
const struct {
  // The category forms the upper 16 bits of an id: under 0x0405 the entry "78 24" means id
  // 0x04050078 with size 24. That is the fixed part of the record, the same 24 that UniformRecords
  // expects in word 0, without the values behind it. The order of categories and entries is part
  // of the expectation, so entries must not be sorted; those under 0x0402 are not ascending.
  uint32_t category;
  const char* entries;
} kExpectedVersions[] = {
    {0x0403,
     "02 44, 03 8, 04 12, 05 12, 06 12, 07 20, 08 20, 09 44, 0A 12, 0B 24, 0C 64, 0D 36, 0E 36, 0F 8, 10 12, "
     "11 8, 12 8, 13 8, 14 108, 15 16, 16 8, 17 96, 18 8, 19 32, 1A 8, 1B 24, 1C 8, 1D 72, 1E 8, 1F 28, 20 8, "
     "21 48, 22 8, 23 24, 24 40, 25 12, 26 16, 27 44, 28 8, 29 0, 2A 116, 2B 32, 2C 24, 2D 44, 2E 16, 2F 32, "
     "30 28"},
    {0x0404, "02 44, 03 64, 04 20, 05 48, 06 20, 07 12"},
    {0x0405,
     "02 8, 03 12, 04 20, 05 12, 06 12, 07 12, 08 12, 09 20, 0A 8, 0B 12, 0C 12, 0D 20, 0E 20, 0F 20, 10 12, 11 12, "
     "12 20, 13 8, 14 8, 15 20, 16 12, 17 36, 18 40, 19 36, 1A 36, 1B 8, 1C 12, 1D 8, 1E 12, 1F 12, 20 8, 21 12, "
     "22 8, 23 12, 24 8, 25 8, 26 12, 27 12, 28 8, 29 8, 2A 24, 2B 44, 2C 8, 2D 8, 2E 0, 2F 0, 30 20, 31 24, 32 8, "
     "33 12, 34 8, 35 12, 36 12, 37 12, 38 32, 39 32, 3A 20, 3B 20, 3C 12, 3D 16, 3E 8, 3F 12, 40 20, 41 12, 42 16, "
     "43 20, 44 16, 45 16, 46 20, 47 20, 48 20, 49 12, 4A 16, 4B 16, 4C 16, 4D 16, 4E 20, 4F 16, 50 16, 51 16, "
     "52 12, 53 12, 54 12, 55 12, 56 12, 57 12, 58 12, 59 12, 5A 8, 5B 12, 5C 12, 5D 12, 5E 32, 5F 0, 60 20, 61 12, "
     "62 20, 63 24, 64 20, 65 16, 66 20, 67 8, 68 12, 69 16, 6A 20, 6B 40, 6C 16, 6D 32, 6E 16, 6F 32, 70 40, "
     "71 24, 72 24, 73 24, 74 24, 75 24, 76 24, 77 24, 78 24, 79 24, 7A 24, 7B 24, 7C 24, 7D 24, 7E 24, 7F 24, "
     "80 24, 81 24, 82 24, 83 24, 84 8, 85 12, 86 28, 87 28, 88 28, 89 28, 8A 28, 8B 28, 8C 28, 8D 28, 8E 32, "
     "8F 20, 90 16, 91 12, 92 16, 93 16, 94 24, 95 20, 96 24, 97 20, 98 12, 99 12, 9A 24, 9B 8, 9C 8, 9D 24, "
     "9E 24, 9F 20, A0 44, A1 48, A2 40, A3 40, A4 48, A5 28, A6 24, A7 12, A8 16, A9 16, AA 24, AB 8, AC 12, "
     "AD 20, AE 24, AF 24, B0 24, B1 24, B2 24, B3 24, B4 8, B5 8, B6 4, B7 8, B8 52, B9 44, BA 48, BB 40, BC 40, "
     "BD 48, BE 12, BF 12, C0 12, C1 12, C2 8, C3 16, C4 16, C5 16, C6 44, C7 24, C8 24, C9 8, CA 12, CB 12, "
     "CC 12, CD 16, CE 8, CF 0, D0 24, D1 16, D2 20, D3 32, D4 24, D5 16, D6 16, D7 24, D8 24, D9 24, DA 24, "
     "DB 16, DC 16, DD 24, DE 24, DF 24, E0 24, E1 24, E2 24, E3 24, E4 24, E5 16, E6 16, E7 16, E8 20, E9 16, "
     "EA 24, EB 20, EC 24, ED 16, EE 20, EF 24, F0 16, F1 28, F2 48, F3 16, F4 12, F5 8, F6 32, F7 24, F8 12, "
     "F9 24, FA 16, FB 24, FC 12, FD 12, FE 12, FF 12, 100 16, 101 28, 102 16, 103 28, 104 16, 105 16, 106 12, "
     "107 12, 108 12, 109 12, 10A 12, 10D 24, 10E 20, 10F 16, 110 16, 111 32, 112 24, 113 28, 114 24"},
    {0x0401, "05 264"},
    {0x0402,
     "0C 12, 0F 12, 13 12, 16 12, 19 12, 0D 12, 10 12, 14 12, 17 12, 1A 12, 27 12, 28 16, 29 16, 36 20, "
     "3E 8, 42 16, 43 24"},
    {0x0102, "08 16"},
};

TEST_F(Gl2Util, VersionStatisticsReplyCarriesTheWholeList) {
  // Flattens the table into id, size, id, size, the layout in which the reply carries it, so that
  // one comparison covers the contents, the order and any missing or extra entry.
  std::vector<uint32_t> expected;
  for (const auto& category : kExpectedVersions) {
    std::istringstream in(category.entries);
    std::string low, size;
    while (in >> low >> size) {
      // Splitting at white space leaves the comma on the size, as in "44,"; the last entry of a
      // category has none.
      if (!size.empty() && size.back() == ',') size.pop_back();
      expected.push_back(category.category << 16 | static_cast<uint32_t>(std::stoul(low, nullptr, 16)));
      expected.push_back(static_cast<uint32_t>(std::stoul(size)));
    }
  }
  // Checks the table before the reply, so that an entry lost while editing the strings is reported
  // as such and not as a fault of the layer.
  ASSERT_EQ(expected.size(), 2u * 345);
  ygl2ToolsUtilRetVersionStats(i);
  std::vector<ycapture::Token> replies;
  for (const auto& t : capture.tokens())
    if (t.id == 0x0402004Au) replies.push_back(t);
  ASSERT_EQ(replies.size(), 1u);
  const ycapture::Token& r = replies[0];
  // 8 bytes of header plus 345 pairs of 8 bytes: 8 + 2760 = 2768. Word 0 gives that header size
  // and word 1 the number of pairs, so the list itself starts at word 2.
  EXPECT_EQ(r.size, 2768u);
  EXPECT_EQ(r.instance, ctx->id());
  ASSERT_EQ(r.payload.size(), 2768u);
  EXPECT_EQ(r.word(0), 8u);
  EXPECT_EQ(r.word(1), 345u);
  std::vector<uint32_t> got;
  for (size_t k = 2; k < 2 + expected.size(); ++k) got.push_back(r.word(k));
  EXPECT_EQ(got, expected);
}

// ---- API records ----

TEST_F(Gl2Util, UniformRecords) {
  GLuint p = program(kVs, kFs);
  ASSERT_NE(p, 0u);
  D->glUseProgram(c, p);
  const float v[6] = {1.5f, -2, 3, 4, 5, 6};
  // The records are compared as 32-bit words, so the floats are copied bit for bit; a numeric
  // conversion would turn 1.5 into 1.
  uint32_t bits[6];
  memcpy(bits, v, sizeof bits);
  // The program in word 1 is not an argument; it is the one in use. Location, components, count
  // and the last argument follow it, then the values: 3 components * 2 elements are 6 words, 48
  // bytes with the header.
  ygl2ToolsUtilSendUniformAPICmdToken(i, 1, 0x04050078u, v, GL_FLOAT, 7, 3, 2, 1);  // glUniform3fv, count 2
  const int32_t ints[2] = {-1, 2};
  ygl2ToolsUtilSendUniformAPICmdToken(i, 1, 0x04050079u, ints, GL_INT, -1, 2, 1, 0);
  // A negative count is passed on as it is but must not be used as a length: the record ends after
  // its six header words.
  ygl2ToolsUtilSendUniformAPICmdToken(i, 1, 0x040500E4u, v, GL_UNSIGNED_INT, 3, 4, -3, 1);  // a negative count
  ygl2ToolsUtilSendUniformAPICmdToken(i, 1, 0x04050071u, v, GL_BOOL, 3, 1, 1, 0);           // not a record type
  ygl2ToolsUtilSendUniformAPICmdToken(i, 1, 0x04050071u, v, GL_FLOAT_VEC2, 3, 1, 1, 0);
  y3dToolsLogFlushMultiple(i->core, 1);
  std::vector<ycapture::Token> records = tokensOf(capture.tokens(), 0x04);
  // Five calls give three records. The two with GL_BOOL and GL_FLOAT_VEC2 are dropped whole,
  // because the element type must be one of the plain float, int or unsigned types.
  ASSERT_EQ(records.size(), 3u);
  const struct {
    uint32_t id;
    std::vector<uint32_t> words;
  } expected[] = {
      {0x04050078u, {24, p, 7, 3, 2, 1, bits[0], bits[1], bits[2], bits[3], bits[4], bits[5]}},
      {0x04050079u, {24, p, 0xFFFFFFFFu, 2, 1, 0, 0xFFFFFFFFu, 2}},
      {0x040500E4u, {24, p, 3, 4, static_cast<uint32_t>(-3), 1}},
  };
  for (size_t k = 0; k < records.size(); ++k) {
    EXPECT_EQ(records[k].id, expected[k].id);
    EXPECT_EQ(records[k].instance, ctx->id());
    // This has to be an ASSERT, since the loop below reads as many words as the expected record
    // has and would run past a shorter one.
    ASSERT_EQ(records[k].size, expected[k].words.size() * 4);
    for (size_t w = 0; w < expected[k].words.size(); ++w)
      EXPECT_EQ(records[k].word(w), expected[k].words[w]) << "record " << k << " word " << w;
  }
  D->glUseProgram(c, 0);
}

TEST_F(Gl2Util, VertexAttributeRecordsPadWithZero) {
  // Just 2 components are announced, and the 9.0 values stand in the unused places. They must not
  // reach the record, where words 5 and 6 are expected to be 0. The size stays 28 bytes for any
  // component count: seven words, four of them values.
  ygl2ToolsUtilSendVertexAttribAPICmdToken(i, 1, 0x04050088u, 5, 2, 1.0f, 2.0f, 9.0f, 9.0f);
  ygl2ToolsUtilSendVertexAttribAPICmdToken(i, 1, 0x0405008Du, 6, 4, 1.0f, 2.0f, 3.0f, -4.0f);
  y3dToolsLogFlushMultiple(i->core, 1);
  std::vector<ycapture::Token> records = tokensOf(capture.tokens(), 0x04);
  ASSERT_EQ(records.size(), 2u);
  auto f = [](const ycapture::Token& t, size_t w) {
    float value;
    uint32_t bits = t.word(w);
    memcpy(&value, &bits, sizeof value);
    return value;
  };
  EXPECT_EQ(records[0].id, 0x04050088u);
  EXPECT_EQ(records[0].size, 28u);
  EXPECT_EQ(records[0].word(0), 28u);
  EXPECT_EQ(records[0].word(1), 5u);
  EXPECT_EQ(records[0].word(2), 2u);
  EXPECT_EQ(f(records[0], 3), 1.0f);
  EXPECT_EQ(f(records[0], 4), 2.0f);
  EXPECT_EQ(records[0].word(5), 0u);
  EXPECT_EQ(records[0].word(6), 0u);
  EXPECT_EQ(f(records[1], 6), -4.0f);
}

// ---- reports of the bound objects ----

TEST_F(Gl2Util, CurrentTextureAndBufferAreTheBoundOnes) {
  GLuint t[2] = {}, b = 0;
  D->glGenTextures(c, 2, t);
  // Two texels, because the array texture below has two layers of 1x1.
  const uint32_t texels[2] = {};
  D->glBindTexture(c, GL_TEXTURE_2D, t[0]);
  D->glTexImage2D(c, GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // The 2D texture stays bound next to the array texture, so a lookup that falls back to the 2D
  // binding would report t[0] instead of t[1].
  D->glBindTexture(c, GL_TEXTURE_2D_ARRAY, t[1]);
  D->glTexImage3D(c, GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, 1, 1, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  D->glGenBuffers(c, 1, &b);
  D->glBindBuffer(c, GL_ARRAY_BUFFER, b);
  D->glBufferData(c, GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW);
  // A 2D array texture is reported as itself, not as the 2D texture or as name 0.
  ygl2ToolsUtilSendCurrentTexture(i, 1, 0, GL_TEXTURE_2D_ARRAY, 1);
  std::vector<ycapture::Token> textures = flushed(0x04030017u);
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0].word(1), t[1]);
  capture.clear();
  ygl2ToolsUtilSendCurrentBufferObject(i, 1, GL_ARRAY_BUFFER, 1);
  std::vector<ycapture::Token> buffers = flushed(0x04030019u);
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0].word(1), b);
  D->glBindBuffer(c, GL_ARRAY_BUFFER, 0);
  D->glDeleteBuffers(c, 1, &b);
  D->glDeleteTextures(c, 2, t);
}

TEST_F(Gl2Util, InvalidTextureIsOneWhiteTexelWithNearestFiltering) {
  GLuint t[3] = {}, fbo = 0;
  D->glGenTextures(c, 3, t);
  D->glGenFramebuffers(c, 1, &fbo);
  // GL ES has no call to read a texture image back, so each image is attached to this framebuffer
  // and its texel is read with glReadPixels.
  D->glBindFramebuffer(c, GL_FRAMEBUFFER, fbo);
  const struct {
    GLenum target;
    std::vector<GLenum> images;
  } cases[] = {
      {GL_TEXTURE_2D, {GL_TEXTURE_2D}},
      {GL_TEXTURE_CUBE_MAP,
       {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
        GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z}},
      {GL_TEXTURE_3D, {GL_TEXTURE_3D}},
  };
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(cases[k].target);
    D->glBindTexture(c, cases[k].target, t[k]);
    ygl2ToolsUtilLoadInvalidTexture(i, cases[k].target);
    // GL starts textures with a mipmapped minification filter and linear magnification, so finding
    // GL_NEAREST twice shows that the loader set both. With the default filter, a texture that has
    // just one level could be incomplete and would not sample as white.
    GLint minFilter = 0, magFilter = 0;
    D->glGetTexParameteriv(c, cases[k].target, GL_TEXTURE_MIN_FILTER, &minFilter);
    D->glGetTexParameteriv(c, cases[k].target, GL_TEXTURE_MAG_FILTER, &magFilter);
    EXPECT_EQ(minFilter, GL_NEAREST);
    EXPECT_EQ(magFilter, GL_NEAREST);
    for (GLenum image : cases[k].images) {
      // A 3D texture is attached by layer, here layer 0; glFramebufferTexture2D accepts 2D images
      // and cube map faces.
      if (image == GL_TEXTURE_3D)
        D->glFramebufferTextureLayer(c, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, t[k], 0, 0);
      else
        D->glFramebufferTexture2D(c, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image, t[k], 0);
      // Reading from an incomplete framebuffer raises a GL error and leaves texel at 0, which
      // would look like a wrong colour, so completeness is settled first.
      ASSERT_EQ(D->glCheckFramebufferStatus(c, GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
      uint32_t texel = 0;
      D->glReadPixels(c, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
      EXPECT_EQ(texel, 0xFFFFFFFFu) << std::hex << image;
    }
    // Detached so that the next target starts with an empty attachment and the textures can be
    // deleted without one still being attached.
    D->glFramebufferTexture2D(c, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  }
  D->glBindFramebuffer(c, GL_FRAMEBUFFER, 0);
  D->glDeleteFramebuffers(c, 1, &fbo);
  D->glDeleteTextures(c, 3, t);
  EXPECT_EQ(D->glGetError(c), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- object vectors ----

TEST_F(Gl2Util, ObjectVectorSendsEachObjectsStateInOrder) {
  GLuint t[3] = {}, b[2] = {}, r[1] = {}, s[2] = {};
  D->glGenTextures(c, 3, t);
  const uint32_t texel = 0;
  // glGenTextures reserves names; the texture object itself comes into being at its first bind.
  // The 1x1 image gives each one a level to report. The buffers and the renderbuffer below are
  // bound once for the same reason.
  for (GLuint n : t) {
    D->glBindTexture(c, GL_TEXTURE_2D, n);
    D->glTexImage2D(c, GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
  }
  D->glBindTexture(c, GL_TEXTURE_2D, 0);
  D->glGenBuffers(c, 2, b);
  for (GLuint n : b) D->glBindBuffer(c, GL_ARRAY_BUFFER, n);
  D->glBindBuffer(c, GL_ARRAY_BUFFER, 0);
  D->glGenRenderbuffers(c, 1, r);
  D->glBindRenderbuffer(c, GL_RENDERBUFFER, r[0]);
  D->glBindRenderbuffer(c, GL_RENDERBUFFER, 0);
  D->glGenSamplers(c, 2, s);
  const struct {
    uint32_t kind;
    std::vector<GLuint> names;
  } kinds[] = {{0x04030017u, {t[0], t[1], t[2]}},
               {0x04030019u, {b[0], b[1]}},
               {0x0403001Bu, {r[0]}},
               {0x04030027u, {s[0], s[1]}}};
  // The first switch after the kind asks for the objects' state. With it on, each object of the
  // kind must give one record, in the order of creation, with its name in word 1. With it off, no
  // record of the kind may appear.
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    capture.clear();
    ygl2ToolsUtilSendObjectVector(i, 1, k.kind, 1, 0);
    std::vector<uint32_t> names;
    for (const auto& token : flushed(k.kind)) names.push_back(token.word(1));
    EXPECT_EQ(names, std::vector<uint32_t>(k.names.begin(), k.names.end()));
    // Without the state switch nothing of the kind is sent.
    capture.clear();
    ygl2ToolsUtilSendObjectVector(i, 1, k.kind, 0, 0);
    EXPECT_TRUE(flushed(k.kind).empty());
  }
  capture.clear();
  // 0x04030018 is an id from the version list but does not name a kind of object. Even with both
  // switches on, nothing may be sent for it.
  ygl2ToolsUtilSendObjectVector(i, 1, 0x04030018u, 1, 1);  // not a kind
  y3dToolsLogFlushMultiple(i->core, 1);
  EXPECT_TRUE(tokensOf(capture.tokens(), 0x04).empty());
  D->glDeleteTextures(c, 3, t);
  D->glDeleteBuffers(c, 2, b);
  D->glDeleteRenderbuffers(c, 1, r);
  D->glDeleteSamplers(c, 2, s);
}

}  // namespace

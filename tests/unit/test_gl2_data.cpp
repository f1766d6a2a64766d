// The GL ES 2/3 layer's data records on the stand-in driver over Mesa: texture descriptions from
// the format tables, texture images (2D, cube faces level by level, compressed, without
// contents), buffer bytes with their padding, renderbuffer pixels through the layer's own
// framebuffer, shader and program sources, client vertex arrays, program locations, and the
// application's bindings and pack state after every read.
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "gl2_layer_fixture.h"
#include "ygl2tools_util.h"

namespace {

using namespace gl2test;

// ---- descriptions from the tables (no driver) ----

struct ImageCase {
  const char* what;
  uint32_t internalFormat, format, type, width, height, depth;
  // class, components, bits x4, depth, row bytes, data bytes, type; read format and type
  uint32_t cls, components, bits[4], depthOut, rowBytes, dataBytes, typeOut, readFormat, readType;
};

TEST(Gl2DataTables, TextureDescriptions) {
  const ImageCase cases[] = {
      {"RGBA8 8x4", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 8, 4, 1, 1, 4, {8, 8, 8, 8}, 1, 32, 128, GL_UNSIGNED_BYTE,
       GL_RGBA, GL_UNSIGNED_BYTE},
      {"ETC1 8x4: two blocks", GL_ETC1_RGB8_OES, 0, 0, 8, 4, 1, 10, 0, {0, 0, 0, 0}, 1, 0, 16, 0, GL_ETC1_RGB8_OES, 0},
      {"ETC2 RGB8 8x8", GL_COMPRESSED_RGB8_ETC2, GL_COMPRESSED_RGB8_ETC2, 0, 8, 8, 1, 24, 0, {0, 0, 0, 0}, 1, 0, 32,
       0, GL_COMPRESSED_RGB8_ETC2, 0},
      {"R11 EAC", GL_COMPRESSED_R11_EAC, 0, 0, 4, 4, 1, 20, 0, {0, 0, 0, 0}, 1, 0, 8, 0, GL_COMPRESSED_R11_EAC, 0},
      {"ASTC 12x12", GL_COMPRESSED_RGBA_ASTC_12x12_KHR, 0, 0, 12, 12, 1, 49, 0, {0, 0, 0, 0}, 1, 0, 16, 0,
       GL_COMPRESSED_RGBA_ASTC_12x12_KHR, 0},
      {"sRGB ASTC 4x4", GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, 0, 0, 4, 4, 1, 50, 0, {0, 0, 0, 0}, 1, 0, 16, 0,
       GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, 0},
      {"ATC interpolated", GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, 0, 0, 4, 4, 1, 7, 0, {0, 0, 0, 0}, 1, 0, 16, 0,
       GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, 0},
      // Paletted images are their decoded pixels, whatever format the driver reports.
      {"PALETTE4 RGBA4 4x4", GL_PALETTE4_RGBA4_OES, 0, 0, 4, 4, 1, 1, 4, {4, 4, 4, 4}, 1, 8, 32,
       GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
      {"PALETTE8 RGB8 4x4", GL_PALETTE8_RGB8_OES, GL_PALETTE8_RGB8_OES, 0, 4, 4, 1, 0, 3, {8, 8, 8, 0}, 1, 12, 48,
       GL_UNSIGNED_BYTE, GL_RGB, GL_UNSIGNED_BYTE},
      {"R32F 16x16", GL_R32F, GL_RED, GL_FLOAT, 16, 16, 1, 30, 1, {32, 0, 0, 0}, 1, 64, 1024, GL_FLOAT, GL_RED, GL_FLOAT},
      {"R8 / UB", GL_R8, GL_RED, GL_UNSIGNED_BYTE, 3, 2, 1, 30, 1, {8, 0, 0, 0}, 1, 3, 6, GL_UNSIGNED_BYTE, GL_RED,
       GL_UNSIGNED_BYTE},
      {"RG8 / UB", GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 3, 2, 1, 32, 2, {8, 8, 0, 0}, 1, 6, 12, GL_UNSIGNED_BYTE, GL_RG,
       GL_UNSIGNED_BYTE},
      {"luminance / half float", GL_LUMINANCE, GL_LUMINANCE, GL_HALF_FLOAT, 2, 2, 1, 2, 1, {16, 0, 0, 0}, 1, 4, 8,
       GL_HALF_FLOAT, GL_LUMINANCE, GL_HALF_FLOAT},
      {"RGB 2_10_10_10", GL_RGB, GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV, 2, 1, 1, 0, 4, {2, 10, 10, 10}, 1, 8, 8,
       GL_UNSIGNED_INT_2_10_10_10_REV, GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV},
      {"RGBA16UI 2x2x3", GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 2, 2, 3, 35, 4, {16, 16, 16, 16}, 3, 16, 96,
       GL_UNSIGNED_SHORT, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT},
      {"depth 24/8, depth 0 counts 1", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 4, 0, 12, 2,
       {24, 8, 0, 0}, 1, 16, 64, GL_UNSIGNED_INT_24_8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
      // YUV images are copied from the image, never read back through the texture.
      {"YUV 0x8BC8: 2 bytes a pixel", GL_YUV_FORMAT_TSVR, GL_YUV_FORMAT_TSVR, 0x8BC8, 4, 2, 1, 14, 0, {0, 0, 0, 0}, 1,
       8, 16, 0x8BC8, 0, 0},
      {"YUV 0x8BCA: 12 bits a pixel", GL_YUV_FORMAT_TSVR, GL_YUV_FORMAT_TSVR, 0x8BCA, 4, 2, 1, 17, 0, {0, 0, 0, 0}, 1,
       4, 12, 0x8BCA, 0, 0},
      {"YUV 0x8BCC: no class, no bytes", GL_YUV_FORMAT_TSVR, GL_YUV_FORMAT_TSVR, 0x8BCC, 4, 2, 1, 0, 0, {0, 0, 0, 0},
       1, 0, 0, 0x8BCC, 0, 0},
      // A pair outside the table: no class, components, bits or row, the size rule's bytes.
      {"RGB / short", GL_RGB, GL_RGB, GL_SHORT, 2, 2, 1, 0, 0, {0, 0, 0, 0}, 1, 0, 24, GL_SHORT, GL_RGB, GL_SHORT},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.what);
    _YSTREAMGLDataPerTextureObject d;
    memset(&d, 0xEE, sizeof d);
    uint32_t rf = 1, rt = 1;
    EXPECT_EQ(ygl2ToolsDrvDescribeTextureImage(c.internalFormat, c.format, c.type, c.width, c.height, c.depth, &d, &rf,
                                               &rt),
              c.dataBytes);
    const uint32_t expected[16] = {64, 0, 0, 0, c.cls, c.components, c.bits[0], c.bits[1], c.bits[2], c.bits[3],
                                   c.width, c.height, c.depthOut, c.rowBytes, c.dataBytes, c.typeOut};
    EXPECT_EQ(0, memcmp(&d, expected, sizeof expected));
    EXPECT_EQ(rf, c.readFormat);
    EXPECT_EQ(rt, c.readType);
  }
}

// Every uncompressed row's bytes per pixel is what the texture-size rule gives the pair, so a
// description's rows always add up to its data bytes.
TEST(Gl2DataTables, PixelRowsAgreeWithTheTextureSizeRule) {
  struct Row {
    uint32_t format, type;
  };
  const Row rows[] = {
#define Y_GL2_PIXEL_FORMAT(f, t, c, n, b1, b2, b3, b4, bpp) {f, t},
#include "ygl2tools_util_tables.def"
  };
  for (const Row& r : rows) {
    _YSTREAMGLDataPerTextureObject d;
    const uint32_t bytes = ygl2ToolsDrvDescribeTextureImage(0x1234, r.format, r.type, 5, 3, 2, &d, nullptr, nullptr);
    EXPECT_NE(d.rowBytes, 0u) << std::hex << r.format << " " << r.type;
    EXPECT_EQ(bytes, d.rowBytes * 3 * 2) << std::hex << r.format << " " << r.type;
    EXPECT_EQ(bytes, ygl2ToolsUtilGetTextureSize(5, 3, 2, r.format, r.format, r.type));
  }
}

TEST(Gl2DataTables, RenderbufferRecords) {
  struct Case {
    uint32_t internalFormat;
    uint32_t words[12];
    uint32_t readFormat, readType, attachment;
  } cases[] = {
      {GL_RGB565, {48, 0, 0, 3, 5, 6, 5, 0, 10, 10, 20, 200}, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_COLOR_ATTACHMENT0},
      {GL_RGBA8, {48, 0, 1, 4, 8, 8, 8, 8, 10, 10, 40, 400}, GL_RGBA, GL_UNSIGNED_BYTE, GL_COLOR_ATTACHMENT0},
      {GL_DEPTH_COMPONENT16, {48, 0, 11, 1, 16, 0, 0, 0, 10, 10, 20, 200}, GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT,
       GL_DEPTH_ATTACHMENT},
      {GL_DEPTH24_STENCIL8, {48, 0, 12, 2, 24, 8, 0, 0, 10, 10, 40, 400}, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8,
       GL_DEPTH_STENCIL_ATTACHMENT},
      {GL_R8, {48, 0, 0, 0, 0, 0, 0, 0, 10, 10, 0, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    _YSTREAMGL2RenderbufferData r;
    uint32_t rf = 1, rt = 1, at = 1;
    EXPECT_EQ(ygl2ToolsDrvDescribeRenderbuffer(c.internalFormat, 10, 10, &r, &rf, &rt, &at), c.words[11]);
    EXPECT_EQ(0, memcmp(&r, c.words, sizeof c.words)) << std::hex << c.internalFormat;
    EXPECT_EQ(rf, c.readFormat);
    EXPECT_EQ(rt, c.readType);
    EXPECT_EQ(at, c.attachment);
  }
}

// ---- on the driver ----

// What a read must leave as the application had it: bindings and pack state.
const GLenum kKept[] = {GL_ACTIVE_TEXTURE,          GL_TEXTURE_BINDING_2D,     GL_TEXTURE_BINDING_CUBE_MAP,
                        GL_TEXTURE_BINDING_3D,      GL_ARRAY_BUFFER_BINDING,   GL_RENDERBUFFER_BINDING,
                        GL_DRAW_FRAMEBUFFER_BINDING, GL_READ_FRAMEBUFFER_BINDING, GL_PIXEL_PACK_BUFFER_BINDING,
                        GL_PACK_ALIGNMENT,          GL_PACK_ROW_LENGTH,        GL_PACK_SKIP_ROWS,
                        GL_PACK_SKIP_PIXELS,        GL_CURRENT_PROGRAM,        GL_VERTEX_ARRAY_BINDING};

class Gl2Data : public Gl2ProgramLayer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Gl2ProgramLayer::SetUp());
    capture.clear();
  }
  GLint integer(GLenum pname) {
    GLint v = 0;
    D->glGetIntegerv(c, pname, &v);
    return v;
  }
  std::map<GLenum, GLint> kept() {
    std::map<GLenum, GLint> m;
    for (GLenum p : kKept) m[p] = integer(p);
    return m;
  }
  // An application pack state a careless read would trip over: it is what every read must leave.
  void awkwardPackState() {
    D->glGenBuffers(c, 1, &packBuffer);
    D->glBindBuffer(c, GL_PIXEL_PACK_BUFFER, packBuffer);
    D->glBufferData(c, GL_PIXEL_PACK_BUFFER, 4096, nullptr, GL_STREAM_READ);
    D->glPixelStorei(c, GL_PACK_ALIGNMENT, 8);
    D->glPixelStorei(c, GL_PACK_ROW_LENGTH, 37);
    D->glPixelStorei(c, GL_PACK_SKIP_ROWS, 2);
    D->glPixelStorei(c, GL_PACK_SKIP_PIXELS, 3);
  }
  std::vector<ycapture::Token> sent() {
    y3dToolsLogFlushMultiple(i->core, 1);
    EXPECT_TRUE(capture.error().empty()) << capture.error();
    std::vector<ycapture::Token> out = tokensOf(capture.tokens(), 0x04);
    capture.clear();
    for (const auto& t : out) EXPECT_EQ(t.instance, ctx->id());
    return out;
  }
  size_t vendorCalls(const char* name) {
    size_t n = 0;
    for (const auto& e : d().journal())
      if (e.kind == YSTANDIN_GL2_VENDOR && e.name && strcmp(e.name, name) == 0) ++n;
    return n;
  }
  GLuint texture2D(GLsizei w, GLsizei h, GLenum internalFormat, GLenum format, GLenum type, const void* pixels) {
    GLuint t = 0;
    D->glGenTextures(c, 1, &t);
    D->glBindTexture(c, GL_TEXTURE_2D, t);
    D->glTexImage2D(c, GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, format, type, pixels);
    return t;
  }
  static std::vector<uint8_t> bytesOf(const ycapture::Token& t, size_t from, size_t n) {
    return std::vector<uint8_t>(t.payload.begin() + static_cast<long>(from), t.payload.begin() + static_cast<long>(from + n));
  }
  GLuint packBuffer = 0;
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint8_t>(seed + 7 * k);
  return v;
}

// Level 0 of an 8x4 RGBA texture: the description, the pixels as uploaded (read tightly despite
// the application's pack state), and with contents 0 the same token with zero pixels and no
// read-back at all.
TEST_F(Gl2Data, TextureImageWithAndWithoutContents) {
  const std::vector<uint8_t> pixels = pattern(128, 3);
  const GLuint t = texture2D(8, 4, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  D->glBindTexture(c, GL_TEXTURE_2D, 0);
  awkwardPackState();
  const auto before = kept();

  ygl2ToolsStateSendTextureData(1, i, t, 0, GL_TEXTURE_2D, 1);
  std::vector<ycapture::Token> got = sent();
  ASSERT_EQ(got.size(), 1u);
  const ycapture::Token& k = got[0];
  EXPECT_EQ(k.id, 0x04040003u);
  ASSERT_EQ(k.size, 192u);
  const uint32_t description[16] = {64, t, GL_TEXTURE_2D, 0, 1, 4, 8, 8, 8, 8, 8, 4, 1, 32, 128, GL_UNSIGNED_BYTE};
  for (int w = 0; w < 16; ++w) EXPECT_EQ(k.word(w), description[w]) << "word " << w;
  EXPECT_EQ(bytesOf(k, 64, 128), pixels);
  EXPECT_EQ(kept(), before);

  d().journalOn(1);
  ygl2ToolsStateSendTextureData(1, i, t, 0, GL_TEXTURE_2D, 0);
  EXPECT_EQ(vendorCalls("glExtGetTexSubImageTSVR"), 0u);
  d().journalOn(0);
  got = sent();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size, 192u);
  for (int w = 0; w < 16; ++w) EXPECT_EQ(got[0].word(w), description[w]) << "word " << w;
  EXPECT_EQ(bytesOf(got[0], 64, 128), std::vector<uint8_t>(128, 0));
  EXPECT_EQ(kept(), before);
}

// Images the query has no business with touch nothing and send nothing: a cube map asked for as
// a whole, a 2D texture asked for as a face or as 3D, a level that is not there, a name that is
// not a texture.
TEST_F(Gl2Data, TextureQueriesThatAnswerNothing) {
  const std::vector<uint8_t> pixels = pattern(16, 1);
  const GLuint t = texture2D(2, 2, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  GLuint cube = 0;
  D->glGenTextures(c, 1, &cube);
  D->glBindTexture(c, GL_TEXTURE_CUBE_MAP, cube);
  for (GLenum f = GL_TEXTURE_CUBE_MAP_POSITIVE_X; f <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++f)
    D->glTexImage2D(c, f, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  const auto before = kept();
  _YSTREAMGLDataPerTextureObject desc;
  uint8_t room[64];
  struct {
    GLuint name;
    uint32_t level, target;
  } cases[] = {{cube, 0, GL_TEXTURE_CUBE_MAP}, {t, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X}, {t, 0, GL_TEXTURE_3D},
               {t, 1, GL_TEXTURE_2D},          {t + 1000, 0, GL_TEXTURE_2D},         {t, 0, GL_TEXTURE_BINDING_2D}};
  for (const auto& q : cases) {
    EXPECT_EQ(ygl2ToolsDrvQueryTextureObjectData(i->drv, q.name, q.level, q.target, true, &desc, room, sizeof room), 0u)
        << q.name << " " << std::hex << q.target;
    EXPECT_EQ(kept(), before);
  }
  ygl2ToolsStateSendTextureData(1, i, t, 3, GL_TEXTURE_2D, 1);
  ygl2ToolsStateSendTextureData(1, i, t + 1000, 0, GL_TEXTURE_2D, 1);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(D->glIsTexture(c, t + 1000), GL_FALSE) << "no texture is made by asking";
}

// Every valid level of a cube map: level-major, the six faces in order within each level, the
// pixels of each image, and the application's cube map still bound.
TEST_F(Gl2Data, CubeMapEveryLevelEveryFace) {
  GLuint cube = 0, other = 0;
  D->glGenTextures(c, 1, &cube);
  D->glGenTextures(c, 1, &other);
  D->glBindTexture(c, GL_TEXTURE_CUBE_MAP, cube);
  std::map<std::pair<GLint, GLenum>, std::vector<uint8_t>> images;
  for (GLint l = 0; l < 3; ++l)
    for (GLenum f = GL_TEXTURE_CUBE_MAP_POSITIVE_X; f <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++f) {
      const GLsizei s = 4 >> l;
      auto& p = images[{l, f}] = pattern(static_cast<size_t>(s * s * 4), static_cast<uint8_t>(16 * l + f));
      D->glTexImage2D(c, f, l, GL_RGBA, s, s, 0, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    }
  D->glBindTexture(c, GL_TEXTURE_CUBE_MAP, other);
  const auto before = kept();

  ygl2ToolsStateSendTextureDataFull(1, i, cube);
  const std::vector<ycapture::Token> got = sent();
  ASSERT_EQ(got.size(), 18u);
  size_t n = 0;
  for (uint32_t l = 0; l < 3; ++l)
    for (GLenum f = GL_TEXTURE_CUBE_MAP_POSITIVE_X; f <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++f, ++n) {
      const ycapture::Token& k = got[n];
      const uint32_t s = 4u >> l;
      EXPECT_EQ(k.id, 0x04040003u);
      EXPECT_EQ(k.word(1), cube);
      EXPECT_EQ(k.word(2), f);
      EXPECT_EQ(k.word(3), l);
      EXPECT_EQ(k.word(10), s);
      EXPECT_EQ(k.word(14), s * s * 4);
      const auto& uploaded = images[std::make_pair(static_cast<GLint>(l), f)];
      EXPECT_EQ(bytesOf(k, 64, s * s * 4), uploaded) << "level " << l << " face " << f;
    }
  EXPECT_EQ(kept(), before);
}

// A compressed image is read back with its internal format and type 0 and goes out as the
// blocks the application gave.
TEST_F(Gl2Data, CompressedImageAsItsBlocks) {
  const std::vector<uint8_t> blocks = pattern(32, 9);  // 8x8 ETC2: four 8-byte blocks
  GLuint t = 0;
  D->glGenTextures(c, 1, &t);
  D->glBindTexture(c, GL_TEXTURE_2D, t);
  D->glCompressedTexImage2D(c, GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB8_ETC2, 8, 8, 0, 32, blocks.data());
  ASSERT_EQ(D->glGetError(c), static_cast<GLenum>(GL_NO_ERROR));
  d().journalOn(1);
  ygl2ToolsStateSendTextureData(1, i, t, 0, GL_TEXTURE_2D, 1);
  bool asked = false;
  for (const auto& e : d().journal())
    if (e.kind == YSTANDIN_GL2_VENDOR && e.name && strcmp(e.name, "glExtGetTexSubImageTSVR") == 0)
      asked = e.v[3] == (uint64_t(GL_COMPRESSED_RGB8_ETC2) << 32);
  d().journalOn(0);
  EXPECT_TRUE(asked) << "read with the internal format and type 0";
  const std::vector<ycapture::Token> got = sent();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size, 64u + 32u);
  EXPECT_EQ(got[0].word(4), 24u);   // class of GL_COMPRESSED_RGB8_ETC2
  EXPECT_EQ(got[0].word(13), 0u);   // no row bytes
  EXPECT_EQ(got[0].word(15), 0u);   // no type
  EXPECT_EQ(bytesOf(got[0], 64, 32), blocks);
}

// A buffer of 3 bytes: the record holds 3, one zero pad byte follows; without contents the bytes
// are zero. The application's array buffer stays bound.
TEST_F(Gl2Data, BufferBytesPaddedWithZero) {
  GLuint b = 0, app = 0;
  D->glGenBuffers(c, 1, &b);
  D->glGenBuffers(c, 1, &app);
  const uint8_t bytes[3] = {0xA1, 0xB2, 0xC3};
  D->glBindBuffer(c, GL_ARRAY_BUFFER, b);
  D->glBufferData(c, GL_ARRAY_BUFFER, 3, bytes, GL_DYNAMIC_DRAW);
  D->glBindBuffer(c, GL_ARRAY_BUFFER, app);
  const auto before = kept();
  for (uint8_t contents : {1, 0}) {
    ygl2ToolsStateSendVBOData(1, i, b, contents);
    const std::vector<ycapture::Token> got = sent();
    ASSERT_EQ(got.size(), 1u);
    const ycapture::Token& k = got[0];
    EXPECT_EQ(k.id, 0x04040004u);
    ASSERT_EQ(k.size, 24u);
    const uint32_t record[5] = {20, b, 0x8892, GL_DYNAMIC_DRAW, 3};
    for (int w = 0; w < 5; ++w) EXPECT_EQ(k.word(w), record[w]) << "word " << w;
    const std::vector<uint8_t> expected = contents ? std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0} : std::vector<uint8_t>(4, 0);
    EXPECT_EQ(bytesOf(k, 20, 4), expected) << "contents " << int(contents);
  }
  EXPECT_EQ(kept(), before);
}

// Renderbuffers are read through a framebuffer of the layer's own: the pixels, the record, the
// application's draw and read framebuffers (bound apart) and pack state as they were, and the
// layer's framebuffer neither one of the application's nor in the layer's framebuffer reports.
TEST_F(Gl2Data, RenderbufferPixelsThroughTheLayersOwnFramebuffer) {
  GLuint rb[2] = {0, 0}, fb[2] = {0, 0};
  D->glGenRenderbuffers(c, 2, rb);
  D->glBindRenderbuffer(c, GL_RENDERBUFFER, rb[0]);
  D->glRenderbufferStorage(c, GL_RENDERBUFFER, GL_RGBA8, 4, 3);
  D->glBindRenderbuffer(c, GL_RENDERBUFFER, rb[1]);
  D->glRenderbufferStorage(c, GL_RENDERBUFFER, GL_RGB565, 10, 10);
  D->glGenFramebuffers(c, 2, fb);
  D->glBindFramebuffer(c, GL_FRAMEBUFFER, fb[0]);
  D->glFramebufferRenderbuffer(c, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
  D->glClearColor(c, 1.0f, 0.0f, 1.0f, 1.0f);
  D->glClear(c, GL_COLOR_BUFFER_BIT);
  D->glBindFramebuffer(c, GL_DRAW_FRAMEBUFFER, fb[1]);
  D->glBindFramebuffer(c, GL_READ_FRAMEBUFFER, fb[0]);
  D->glBindRenderbuffer(c, GL_RENDERBUFFER, rb[1]);
  awkwardPackState();
  const auto before = kept();

  ygl2ToolsStateSendRBOData(1, i, rb[0]);
  ygl2ToolsStateSendRBOData(1, i, rb[1]);
  const std::vector<ycapture::Token> got = sent();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, 0x04040005u);
  ASSERT_EQ(got[0].size, 48u + 48u);
  EXPECT_EQ(got[0].word(1), rb[0]);
  std::vector<uint8_t> magenta;
  for (int p = 0; p < 12; ++p) magenta.insert(magenta.end(), {0xFF, 0, 0xFF, 0xFF});
  EXPECT_EQ(bytesOf(got[0], 48, 48), magenta);
  ASSERT_EQ(got[1].size, 48u + 200u);
  const uint32_t record[12] = {48, rb[1], 0, 3, 5, 6, 5, 0, 10, 10, 20, 200};
  for (int w = 0; w < 12; ++w) EXPECT_EQ(got[1].word(w), record[w]) << "word " << w;
  EXPECT_EQ(kept(), before);
  EXPECT_EQ(D->glGetError(c), static_cast<GLenum>(GL_NO_ERROR));

  // The application's framebuffers keep their attachments; the layer's is not among them.
  GLint attached = 0;
  D->glBindFramebuffer(c, GL_FRAMEBUFFER, fb[0]);
  D->glGetFramebufferAttachmentParameteriv(c, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                           GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
  EXPECT_EQ(static_cast<GLuint>(attached), rb[0]);
  const uint32_t count = ygl2ToolsDrvQueryObjectNames(i->drv, YGL2_KIND_FRAMEBUFFERS, nullptr, 0);
  std::vector<uint32_t> names(count + 4, 0);
  ASSERT_EQ(ygl2ToolsDrvQueryObjectNames(i->drv, YGL2_KIND_FRAMEBUFFERS, names.data(), count + 4), 2u);
  names.resize(2);
  EXPECT_EQ(std::set<uint32_t>(names.begin(), names.end()), (std::set<uint32_t>{fb[0], fb[1]}));
  // A framebuffer the application makes now gets a name of its own, never the layer's.
  GLint fbCount = 0;
  D->glExtGetFramebuffersTSVR(c, nullptr, 0, &fbCount);
  EXPECT_EQ(fbCount, 3) << "the driver knows the layer's framebuffer";
  std::vector<GLuint> all(4, 0);
  D->glExtGetFramebuffersTSVR(c, all.data(), 4, &fbCount);
  GLuint layers = 0;
  for (GLint k = 0; k < fbCount; ++k)
    if (all[k] != fb[0] && all[k] != fb[1]) layers = all[k];
  ASSERT_NE(layers, 0u);
  EXPECT_FALSE(ygl2ToolsDrvIsObjectValid(i->drv, YGL2_KIND_FRAMEBUFFERS, layers));
  EXPECT_EQ(ygl2ToolsDrvQueryObjectState(i->drv, YGL2_STATE_FRAMEBUFFER, layers, nullptr), 0u);
  GLuint more[4] = {};
  D->glGenFramebuffers(c, 4, more);
  for (GLuint m : more) EXPECT_NE(m, layers);
  ygl2ToolsUtilSendObjectVector(i, 1, YGL2_KIND_FRAMEBUFFERS, 1, 0);
  for (const auto& k : sent()) EXPECT_NE(k.word(1), layers) << "the layer's framebuffer is not reported";
  D->glDeleteFramebuffers(c, 4, more);
}

// A depth renderbuffer, attached at the depth attachment of a framebuffer of the application's
// that has no colour attachment: its depth values, and no error left in the context.
TEST_F(Gl2Data, DepthRenderbufferPixels) {
  GLuint rb = 0, fb = 0;
  D->glGenRenderbuffers(c, 1, &rb);
  D->glBindRenderbuffer(c, GL_RENDERBUFFER, rb);
  D->glRenderbufferStorage(c, GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 4, 2);
  D->glGenFramebuffers(c, 1, &fb);
  D->glBindFramebuffer(c, GL_FRAMEBUFFER, fb);
  D->glFramebufferRenderbuffer(c, GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
  D->glClearDepthf(c, 1.0f);
  D->glClear(c, GL_DEPTH_BUFFER_BIT);
  ASSERT_EQ(D->glGetError(c), static_cast<GLenum>(GL_NO_ERROR));
  const auto before = kept();
  ygl2ToolsStateSendRBOData(1, i, rb);
  EXPECT_EQ(D->glGetError(c), static_cast<GLenum>(GL_NO_ERROR)) << "the read leaves no error behind";
  EXPECT_EQ(kept(), before);
  const std::vector<ycapture::Token> got = sent();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size, 48u + 16u);
  EXPECT_EQ(bytesOf(got[0], 48, 16), std::vector<uint8_t>(16, 0xFF)) << "depth 1.0 in every pixel";
  // Every renderbuffer's contents, with the framebuffer unbound.
  D->glBindFramebuffer(c, GL_FRAMEBUFFER, 0);
  D->glBindRenderbuffer(c, GL_RENDERBUFFER, 0);
  ygl2ToolsUtilSendObjectVector(i, 1, YGL2_KIND_RENDERBUFFERS, 0, 1);
  EXPECT_EQ(D->glGetError(c), static_cast<GLenum>(GL_NO_ERROR)) << "the reads leave no error behind";
  EXPECT_EQ(sent().size(), 1u);
  D->glDeleteFramebuffers(c, 1, &fb);
  D->glDeleteRenderbuffers(c, 1, &rb);
}

// A shader's text with its terminator and zero pad bytes; a name that is not a shader, nothing.
TEST_F(Gl2Data, ShaderSource) {
  const char* source = "void main() { gl_Position = vec4(0.0); }";  // 40 characters
  const GLuint s = shader(GL_VERTEX_SHADER, source);
  ygl2ToolsStateSendShaderData(1, i, s);
  ygl2ToolsStateSendShaderData(1, i, s + 100);
  const std::vector<ycapture::Token> got = sent();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, 0x04040006u);
  ASSERT_EQ(got[0].size, 20u + 44u);
  const uint32_t record[5] = {20, s, 0, GL_VERTEX_SHADER, 41};
  for (int w = 0; w < 5; ++w) EXPECT_EQ(got[0].word(w), record[w]) << "word " << w;
  std::vector<uint8_t> text(source, source + 40);
  text.resize(44, 0);
  EXPECT_EQ(bytesOf(got[0], 20, 44), text);
  D->glDeleteShader(c, s);
}

// The program's two sub-records: padded lengths, the sources the driver answers, nothing after
// an empty one; the fragment sub-record right after the padded vertex source.
TEST_F(Gl2Data, ProgramSources) {
  struct Case {
    std::string vertex, fragment;
  } cases[] = {{"0123456789", ""}, {"abcde", "ABCDEFGH"}};
  for (const Case& k : cases) {
    const GLuint p = D->glCreateProgram(c);
    programs.push_back(p);
    for (const auto& [type, text] : {std::pair<GLenum, std::string>{GL_VERTEX_SHADER, k.vertex},
                                     std::pair<GLenum, std::string>{GL_FRAGMENT_SHADER, k.fragment}}) {
      if (text.empty()) continue;
      const GLuint s = shader(type, text.c_str());
      D->glAttachShader(c, p, s);
      D->glDeleteShader(c, s);
    }
    D->glLinkProgram(c, p);  // fails; the driver keeps the sources it was linked with
    const uint32_t rv = (uint32_t(k.vertex.size()) + 3) & ~3u, rf = (uint32_t(k.fragment.size()) + 3) & ~3u;
    ygl2ToolsStateSendProgramData(1, i, p);
    const std::vector<ycapture::Token> got = sent();
    ASSERT_EQ(got.size(), 1u);
    const ycapture::Token& t = got[0];
    EXPECT_EQ(t.id, 0x04040007u);
    ASSERT_EQ(t.size, 12u + 40u + rv + rf);
    EXPECT_EQ(t.word(0), 12u);
    EXPECT_EQ(t.word(1), p);
    EXPECT_EQ(t.word(2), 2u);
    const uint32_t vs[5] = {20, 0, 0, GL_VERTEX_SHADER, rv};
    for (int w = 0; w < 5; ++w) EXPECT_EQ(t.word(3 + w), vs[w]);
    std::vector<uint8_t> vtext(k.vertex.begin(), k.vertex.end());
    vtext.resize(rv, 0);
    EXPECT_EQ(bytesOf(t, 32, rv), vtext);
    const size_t at = 12 + 20 + rv;  // the fragment sub-record: offset 20 + rv of the sub-records
    const uint32_t fs[5] = {20, 0, 0, GL_FRAGMENT_SHADER, rf};
    for (int w = 0; w < 5; ++w) EXPECT_EQ(t.word(at / 4 + w), fs[w]);
    std::vector<uint8_t> ftext(k.fragment.begin(), k.fragment.end());
    ftext.resize(rf, 0);
    EXPECT_EQ(bytesOf(t, at + 20, rf), ftext);
  }
  ygl2ToolsStateSendProgramData(1, i, 12345);
  EXPECT_TRUE(sent().empty()) << "a name that is not a program";
}

// Client vertex arrays: a tight array from its first vertex, an interleaved one element by
// element, and the cases that send nothing or only what an instanced draw surely reads.
TEST_F(Gl2Data, ClientVertexArrays) {
  float tight[30];
  for (int k = 0; k < 30; ++k) tight[k] = static_cast<float>(k);
  uint8_t interleaved[100];
  for (int k = 0; k < 100; ++k) interleaved[k] = static_cast<uint8_t>(k);
  D->glBindVertexArray(c, 0);
  D->glBindBuffer(c, GL_ARRAY_BUFFER, 0);
  D->glVertexAttribPointer(c, 2, 3, GL_FLOAT, GL_FALSE, 0, tight);
  D->glVertexAttribPointer(c, 3, 2, GL_UNSIGNED_BYTE, GL_TRUE, 20, interleaved);

  ygl2ToolsStateSendVertexAttributeData(1, i, 2, 5, 2, 1);
  ygl2ToolsStateSendVertexAttributeData(1, i, 3, 1, 3, 0);
  std::vector<ycapture::Token> got = sent();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, 0x04040002u);
  ASSERT_EQ(got[0].size, 44u + 24u);
  const uint32_t a[11] = {44, 2, 3, GL_FLOAT, 0, 12, 24, 5, 4, 1, 0};
  for (int w = 0; w < 11; ++w) EXPECT_EQ(got[0].word(w), a[w]) << "word " << w;
  EXPECT_EQ(0, memcmp(got[0].payload.data() + 44, tight + 15, 24)) << "read from the address + 60";
  ASSERT_EQ(got[1].size, 44u + 6u) << "not padded";
  const uint32_t b[11] = {44, 3, 2, GL_UNSIGNED_BYTE, 1, 2, 6, 1, 1, 0, 0};
  for (int w = 0; w < 11; ++w) EXPECT_EQ(got[1].word(w), b[w]) << "word " << w;
  EXPECT_EQ(bytesOf(got[1], 44, 6), (std::vector<uint8_t>{20, 21, 40, 41, 60, 61}));

  // Nothing for a negative first vertex, an empty count, an array in a buffer or no array.
  ygl2ToolsStateSendVertexAttributeData(1, i, 2, -1, 2, 0);
  ygl2ToolsStateSendVertexAttributeData(1, i, 2, 0, 0, 0);
  ygl2ToolsStateSendVertexAttributeData(1, i, 2, 0, -5, 0);
  ygl2ToolsStateSendVertexAttributeData(1, i, 7, 0, 2, 0);
  GLuint buffer = 0;
  D->glGenBuffers(c, 1, &buffer);
  D->glBindBuffer(c, GL_ARRAY_BUFFER, buffer);
  D->glBufferData(c, GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  D->glVertexAttribPointer(c, 4, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  D->glBindBuffer(c, GL_ARRAY_BUFFER, 0);
  ygl2ToolsStateSendVertexAttributeData(1, i, 4, 0, 2, 0);
  EXPECT_TRUE(sent().empty());

  // An instanced array: its first element only, whatever the vertex range.
  D->glVertexAttribDivisor(c, 2, 1);
  ygl2ToolsStateSendVertexAttributeData(1, i, 2, 1000000, 50, 0);
  got = sent();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size, 44u + 12u);
  EXPECT_EQ(got[0].word(7), 0u);
  EXPECT_EQ(0, memcmp(got[0].payload.data() + 44, tight, 12));
  D->glVertexAttribDivisor(c, 2, 0);
}

// The location lists: in active order, what the driver answers for each active name.
TEST_F(Gl2Data, ProgramLocations) {
  const GLuint p = D->glCreateProgram(c);
  programs.push_back(p);
  const GLuint vs = shader(GL_VERTEX_SHADER, R"(#version 300 es
in vec4 a; in vec2 b; in float cc; uniform vec4 u; uniform float w[2];
void main() { gl_Position = a * u + vec4(b, cc, w[1]); })");
  const GLuint fs = shader(GL_FRAGMENT_SHADER, "#version 300 es\nprecision mediump float; out vec4 o; void main() { o = vec4(1.0); }");
  D->glAttachShader(c, p, vs);
  D->glAttachShader(c, p, fs);
  D->glBindAttribLocation(c, p, 6, "b");
  D->glLinkProgram(c, p);
  D->glDeleteShader(c, vs);
  D->glDeleteShader(c, fs);
  GLint linked = 0;
  D->glGetProgramiv(c, p, GL_LINK_STATUS, &linked);
  ASSERT_TRUE(linked);
  for (uint32_t kind : {0x04030023u, 0x04030024u}) {
    const bool uniforms = kind == 0x04030024u;
    const uint32_t n = ygl2ToolsDrvQueryProgramLocations(i->drv, kind, p, nullptr, 0);
    ASSERT_EQ(n, uniforms ? 2u : 3u);
    std::vector<uint32_t> got(n, 0xABABABAB);
    EXPECT_EQ(ygl2ToolsDrvQueryProgramLocations(i->drv, kind, p, got.data(), n), n);
    for (uint32_t j = 0; j < n; ++j) {
      char name[64] = {};
      GLsizei length = 0;
      GLint size = 0;
      GLenum type = 0;
      (uniforms ? D->glGetActiveUniform : D->glGetActiveAttrib)(c, p, j, sizeof name, &length, &size, &type, name);
      const GLint expected = uniforms ? D->glGetUniformLocation(c, p, name) : D->glGetAttribLocation(c, p, name);
      EXPECT_EQ(got[j], static_cast<uint32_t>(expected)) << name;
    }
  }
  EXPECT_EQ(ygl2ToolsDrvQueryProgramLocations(i->drv, 0x04030021u, p, nullptr, 0), 0u);
}

}  // namespace

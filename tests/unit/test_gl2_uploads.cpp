// The shims of the calls that hand the driver application memory, through their exported shim_
// entry points on a Mesa context: buffer and texture uploads (their blocks taken from where the
// unpack state puts the pixels, sizes checked before memory is read), texture parameter arrays,
// attribute and uniform names, generic vertex attributes and the attribute pointer's buffer; and
// the object reports and bin configuration after the uploads.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gl2_recording_fixture.h"

extern "C" {
void shim_glBufferData(void*, GLenum, GLsizeiptr, const void*, GLenum);
void shim_glBufferSubData(void*, GLenum, GLintptr, GLsizeiptr, const void*);
void shim_glTexImage2D(void*, GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
void shim_glTexSubImage2D(void*, GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
void shim_glCompressedTexImage2D(void*, GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*);
void shim_glCopyTexSubImage2D(void*, GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei);
void shim_glTexParameteriv(void*, GLenum, GLenum, const GLint*);
void shim_glTexParameterfv(void*, GLenum, GLenum, const GLfloat*);
void shim_glBindAttribLocation(void*, GLuint, GLuint, const GLchar*);
GLint shim_glGetUniformLocation(void*, GLuint, const GLchar*);
void shim_glVertexAttrib2fv(void*, GLuint, const GLfloat*);
void shim_glVertexAttrib3f(void*, GLuint, GLfloat, GLfloat, GLfloat);
void shim_glVertexAttribPointer(void*, GLuint, GLint, GLenum, GLboolean, GLsizei, const void*);
}

namespace {

using namespace gl2test;

constexpr uint32_t kBufferState = 0x04030019u, kTextureState = 0x04030017u, kBinConfiguration = 0x0403002Au;

class Gl2Uploads : public Gl2ObjectRecording {
 protected:
  static std::vector<uint8_t> block(const ycapture::Token& t, size_t fixed) {
    if (t.payload.size() <= fixed) return {};
    return std::vector<uint8_t>(t.payload.begin() + static_cast<long>(fixed), t.payload.end());
  }
};

// glBufferData and glBufferSubData: the data block follows the switch and the pointer, padded
// with zeros; sizes that are negative or too large give no block; the bound buffer is reported
// after the call only while buffer capture is on.
TEST_F(Gl2Uploads, BufferBlocksFollowTheCaptureSwitchAndTheirSize) {
  const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
  const GLuint b = buffer(GL_ARRAY_BUFFER);
  const struct {
    const char* what;
    bool sub, capture;
    GLsizeiptr size;
    const void* data;
    std::vector<uint8_t> block;
  } cases[] = {
      {"six bytes, capture on", false, true, 6, six, {1, 2, 3, 4, 5, 6, 0, 0}},
      {"no data", false, true, 6, nullptr, {}},
      {"capture off", false, false, 6, six, {}},
      {"a negative size", false, true, -6, six, {}},
      {"a size past 32 bits", false, true, GLsizeiptr(1) << 33, six, {}},
      {"sub-data, capture on", true, true, 3, six, {1, 2, 3, 0}},
      {"sub-data, capture off", true, false, 3, six, {}},
  };
  g_real.glBufferData(h, GL_ARRAY_BUFFER, 8, nullptr, GL_STATIC_DRAW);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set(&YGL2ToolsLoggingBlock::bufferContents, c.capture ? 1 : 0);
    clearTokens();
    if (c.sub)
      shim_glBufferSubData(h, GL_ARRAY_BUFFER, 2, c.size, c.data);
    else
      shim_glBufferData(h, GL_ARRAY_BUFFER, c.size, c.data, GL_DYNAMIC_DRAW);
    const std::vector<uint32_t> sent = ids();
    const ycapture::Token t = onlyApiToken();
    EXPECT_EQ(t.id, c.sub ? 0x0405000Fu : 0x0405000Eu);
    EXPECT_EQ(t.size, 20u + c.block.size());
    EXPECT_EQ(t.word(0), 20u);
    if (c.sub) {
      EXPECT_EQ((std::vector<uint32_t>{t.word(1), t.word(2), t.word(3)}),
                (std::vector<uint32_t>{GL_ARRAY_BUFFER, 2, static_cast<uint32_t>(c.size)}));
    } else {
      EXPECT_EQ((std::vector<uint32_t>{t.word(1), t.word(2), t.word(4)}),
                (std::vector<uint32_t>{GL_ARRAY_BUFFER, static_cast<uint32_t>(c.size), GL_DYNAMIC_DRAW}));
    }
    EXPECT_EQ(block(t, 20), c.block);
    // The buffer's state record after the call, with capture on only.
    const bool reported = std::find(sent.begin(), sent.end(), kBufferState) != sent.end();
    EXPECT_EQ(reported, c.capture);
    if (reported) {
      EXPECT_EQ(sent.front(), t.id) << "the call's token comes first";
    }
  }
  EXPECT_NE(b, 0u);
}

// glTexImage2D and glTexSubImage2D: the pixel block is the tight image, its rows taken from where
// the unpack alignment, row length and skips put them; with a pixel unpack buffer bound, no
// block and the pixels word holds the offset; pixels without a size rule give no block.
TEST_F(Gl2Uploads, TexturePixelBlocksAreTheTightImageWhateverTheUnpackLayout) {
  texture();
  set(&YGL2ToolsLoggingBlock::textureContents, 1);
  // Rows of 3 RGB pixels (9 bytes) in memory of up to 16-byte rows, each byte telling its
  // row and column: row r, byte b holds 16 * r + b.
  std::vector<uint8_t> memory(16 * 8);
  for (size_t k = 0; k < memory.size(); ++k) memory[k] = static_cast<uint8_t>(k);
  auto tight = [&](size_t stride, size_t skipRows, size_t skipBytes) {
    std::vector<uint8_t> out;
    for (size_t r = 0; r < 3; ++r)
      for (size_t b = 0; b < 9; ++b) out.push_back(memory[(skipRows + r) * stride + skipBytes + b]);
    out.push_back(0);  // to a multiple of 4
    return out;
  };
  const struct {
    const char* what;
    GLint alignment, rowLength, skipRows, skipPixels;
    std::vector<uint8_t> block;
  } cases[] = {
      {"alignment 1: rows follow each other", 1, 0, 0, 0, tight(9, 0, 0)},
      {"the default alignment 4: rows 12 bytes apart", 4, 0, 0, 0, tight(12, 0, 0)},
      {"alignment 8", 8, 0, 0, 0, tight(16, 0, 0)},
      {"row length 5 at alignment 1", 1, 5, 0, 0, tight(15, 0, 0)},
      {"skips of 2 rows and 1 pixel, row length 4, alignment 4", 4, 4, 2, 1, tight(12, 2, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_real.glPixelStorei(h, GL_UNPACK_ALIGNMENT, c.alignment);
    g_real.glPixelStorei(h, GL_UNPACK_ROW_LENGTH, c.rowLength);
    g_real.glPixelStorei(h, GL_UNPACK_SKIP_ROWS, c.skipRows);
    g_real.glPixelStorei(h, GL_UNPACK_SKIP_PIXELS, c.skipPixels);
    clearTokens();
    shim_glTexImage2D(h, GL_TEXTURE_2D, 0, GL_RGB, 3, 3, 0, GL_RGB, GL_UNSIGNED_BYTE, memory.data());
    ycapture::Token t = onlyApiToken();
    EXPECT_EQ(t.id, 0x0405006Bu);
    EXPECT_EQ(t.size, 68u);
    EXPECT_EQ(block(t, 40), c.block);
    clearTokens();
    shim_glTexSubImage2D(h, GL_TEXTURE_2D, 0, 0, 0, 3, 3, GL_RGB, GL_UNSIGNED_BYTE, memory.data());
    t = onlyApiToken();
    EXPECT_EQ(t.id, 0x04050070u);
    EXPECT_EQ(block(t, 40), c.block);
  }
  g_real.glPixelStorei(h, GL_UNPACK_ALIGNMENT, 4);
  g_real.glPixelStorei(h, GL_UNPACK_ROW_LENGTH, 0);
  g_real.glPixelStorei(h, GL_UNPACK_SKIP_ROWS, 0);
  g_real.glPixelStorei(h, GL_UNPACK_SKIP_PIXELS, 0);

  const struct {
    const char* what;
    GLsizei width;
    GLenum format, type;
    bool capture, unpackBuffer;
  } empty[] = {
      {"capture off", 3, GL_RGB, GL_UNSIGNED_BYTE, false, false},
      {"a pixel unpack buffer bound", 3, GL_RGB, GL_UNSIGNED_BYTE, true, true},
      {"GL_BYTE has no size rule", 3, GL_RGBA, GL_BYTE, true, false},
      {"a negative width", -3, GL_RGB, GL_UNSIGNED_BYTE, true, false},
  };
  for (const auto& c : empty) {
    SCOPED_TRACE(c.what);
    set(&YGL2ToolsLoggingBlock::textureContents, c.capture ? 1 : 0);
    if (c.unpackBuffer) {
      buffer(GL_PIXEL_UNPACK_BUFFER);
      g_real.glBufferData(h, GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    }
    const void* pixels = c.unpackBuffer ? reinterpret_cast<const void*>(uintptr_t(8)) : memory.data();
    clearTokens();
    shim_glTexImage2D(h, GL_TEXTURE_2D, 0, GL_RGBA, c.width, 3, 0, c.format, c.type, pixels);
    const ycapture::Token t = onlyApiToken();
    EXPECT_EQ(t.size, 40u);
    EXPECT_EQ(t.word(9), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pixels)));
    g_real.glBindBuffer(h, GL_PIXEL_UNPACK_BUFFER, 0);
  }
}

// After an image upload with texture capture on, the texture's state; the image calls (not the
// sub-image ones) report the bin configuration again while API tokens are on.
TEST_F(Gl2Uploads, TextureUploadsReportTheTextureAndTheImageCallsTheBinConfiguration) {
  texture();
  const uint8_t texel[4] = {1, 2, 3, 4};
  for (const bool capture : {false, true}) {
    SCOPED_TRACE(capture ? "texture capture on" : "texture capture off");
    set(&YGL2ToolsLoggingBlock::textureContents, capture ? 1 : 0);
    clearTokens();
    shim_glTexImage2D(h, GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    std::vector<uint32_t> sent = ids();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), 0x0405006Bu);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kTextureState), capture ? 1 : 0);
    const auto bin = std::find(sent.begin(), sent.end(), kBinConfiguration);
    const auto state = std::find(sent.begin(), sent.end(), kTextureState);
    if (bin != sent.end() && state != sent.end()) {
      EXPECT_LT(state - sent.begin(), bin - sent.begin()) << "the texture before the bin configuration";
    }
    clearTokens();
    shim_glTexSubImage2D(h, GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    sent = ids();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kTextureState), capture ? 1 : 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kBinConfiguration), 0);
    clearTokens();
    shim_glCopyTexSubImage2D(h, GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1, 1);
    sent = ids();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), 0x0405001Au);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kTextureState), capture ? 1 : 0);
  }
}

// glCompressedTexImage2D: imageSize bytes of data, none for a negative size or with a pixel
// unpack buffer bound.
TEST_F(Gl2Uploads, CompressedDataBlocksTakeImageSizeBytes) {
  texture();
  set(&YGL2ToolsLoggingBlock::textureContents, 1);
  uint8_t etc2[16];
  for (int k = 0; k < 16; ++k) etc2[k] = static_cast<uint8_t>(0xA0 + k);
  clearTokens();
  shim_glCompressedTexImage2D(h, GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 0, 16, etc2);
  ycapture::Token t = onlyApiToken();
  EXPECT_EQ(t.id, 0x04050017u);
  EXPECT_EQ(t.word(0), 36u);
  EXPECT_EQ(t.word(7), 16u);
  EXPECT_EQ(block(t, 36), std::vector<uint8_t>(etc2, etc2 + 16));

  clearTokens();
  shim_glCompressedTexImage2D(h, GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 0, -16, etc2);
  EXPECT_EQ(onlyApiToken().size, 36u);

  buffer(GL_PIXEL_UNPACK_BUFFER);
  g_real.glBufferData(h, GL_PIXEL_UNPACK_BUFFER, 16, etc2, GL_STATIC_DRAW);
  clearTokens();
  shim_glCompressedTexImage2D(h, GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 0, 16, nullptr);
  t = onlyApiToken();
  EXPECT_EQ(t.size, 36u);
  EXPECT_EQ(t.word(8), 0u) << "the offset into the unpack buffer";
}

// glTexParameter{i,f}v: the values params holds for the parameter, the other words zero; nothing
// of params is read for a name that is not a texture parameter.
TEST_F(Gl2Uploads, TexParameterArraysRecordTheValuesOfTheirParameter) {
  texture();
  const GLint nearest[4] = {GL_NEAREST, 111, 222, 333};
  const GLfloat border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const struct {
    const char* what;
    GLenum pname;
    bool floats;
    std::vector<uint32_t> values;
  } cases[] = {
      {"min filter", GL_TEXTURE_MIN_FILTER, false, {GL_NEAREST, 0, 0, 0}},
      {"not a texture parameter", GL_BLEND, false, {0, 0, 0, 0}},
      {"the border colour's four", 0x1004, true,
       {y3dWord(0.25f), y3dWord(0.5f), y3dWord(0.75f), y3dWord(1.0f)}},
      {"max level as a float", GL_TEXTURE_MAX_LEVEL, true, {y3dWord(0.25f), 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearTokens();
    if (c.floats)
      shim_glTexParameterfv(h, GL_TEXTURE_2D, c.pname, border);
    else
      shim_glTexParameteriv(h, GL_TEXTURE_2D, c.pname, nearest);
    const ycapture::Token t = onlyApiToken();
    EXPECT_EQ(t.id, c.floats ? 0x0405006Du : 0x0405006Fu);
    EXPECT_EQ(t.size, 32u);
    EXPECT_EQ((std::vector<uint32_t>{t.word(1), t.word(2)}), (std::vector<uint32_t>{GL_TEXTURE_2D, c.pname}));
    EXPECT_EQ((std::vector<uint32_t>{t.word(4), t.word(5), t.word(6), t.word(7)}), c.values);
  }
  g_real.glGetError(h);
}

// Names of attributes and uniforms: the length word is the block's wire size; the location call
// records the driver's answer. Generic attribute values and the attribute pointer's buffer.
TEST_F(Gl2Uploads, NamesAttributeValuesAndThePointersBuffer) {
  const GLuint program = g_real.glCreateProgram(h);
  const struct {
    const char* name;
    uint32_t length;
  } names[] = {{"abc", 4}, {"abcde", 8}, {"abcdefg", 8}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    clearTokens();
    shim_glBindAttribLocation(h, program, 2, n.name);
    const ycapture::Token t = onlyApiToken();
    EXPECT_EQ(t.id, 0x04050004u);
    EXPECT_EQ(t.size, 20u + n.length);
    EXPECT_EQ(t.word(4), n.length);
    const std::vector<uint8_t> b = block(t, 20);
    ASSERT_EQ(b.size(), n.length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), n.name);
    for (size_t k = strlen(n.name); k < b.size(); ++k) EXPECT_EQ(b[k], 0) << "zero bytes after the name";
  }
  clearTokens();
  const GLint location = shim_glGetUniformLocation(h, program, "u");
  ycapture::Token t = onlyApiToken();
  EXPECT_EQ(t.id, 0x0405004Eu);
  EXPECT_EQ(t.word(3), static_cast<uint32_t>(location));
  EXPECT_EQ(t.word(4), 4u);
  g_real.glDeleteProgram(h, program);
  g_real.glGetError(h);

  const GLfloat v[4] = {1.5f, 2.5f, 9.0f, 9.0f};
  clearTokens();
  shim_glVertexAttrib2fv(h, 3, v);
  shim_glVertexAttrib3f(h, 4, 7.0f, 8.0f, 9.0f);
  std::vector<ycapture::Token> both = apiTokens();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].id, 0x04050089u);
  EXPECT_EQ((std::vector<uint32_t>{both[0].word(0), both[0].word(1), both[0].word(2), both[0].word(3), both[0].word(4),
                                   both[0].word(5), both[0].word(6)}),
            (std::vector<uint32_t>{28, 3, 2, y3dWord(1.5f), y3dWord(2.5f), 0, 0}));
  EXPECT_EQ(both[1].id, 0x0405008Au);
  EXPECT_EQ((std::vector<uint32_t>{both[1].word(2), both[1].word(5), both[1].word(6)}),
            (std::vector<uint32_t>{3, y3dWord(9.0f), 0}));

  const GLuint b = buffer(GL_ARRAY_BUFFER);
  clearTokens();
  shim_glVertexAttribPointer(h, 1, 3, GL_FLOAT, GL_TRUE, 24, reinterpret_cast<const void*>(uintptr_t(12)));
  t = onlyApiToken();
  EXPECT_EQ(t.id, 0x0405008Eu);
  EXPECT_EQ((std::vector<uint32_t>{t.word(0), t.word(1), t.word(2), t.word(3), t.word(4), t.word(5), t.word(6),
                                   t.word(7)}),
            (std::vector<uint32_t>{32, b, 1, 3, GL_FLOAT, 1, 24, 12}));
}

}  // namespace

// The stand-in GL ES 2/3 driver's read-backs on Mesa: texture images through
// glExtGetTexSubImageTSVR in every format and type the tools layer asks for (converted where Mesa
// does not read them, from the driver's copy where Mesa cannot read them at all), compressed and
// paletted uploads, and renderbuffer reads through glReadPixels with the vendor's sized read
// formats. Every read stays inside the caller's buffer and leaves the program's bindings and
// pack state as they were.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <math.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../support/gl2_standin_library.h"
#include "gl2_vendor_types.h"

#ifndef Y3D_GL2_SHIM_DRIVER
#error "Y3D_GL2_SHIM_DRIVER: the test build of the driver"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

#define Y_READBACK_GL(X)                                                                                   \
  X(glBindBuffer) X(glBindFramebuffer) X(glBindRenderbuffer) X(glBindTexture) X(glBufferData)             \
  X(glCheckFramebufferStatus) X(glClear) X(glClearColor) X(glClearDepthf) X(glClearStencil)                \
  X(glCompressedTexImage2D) X(glCompressedTexSubImage2D) X(glDeleteBuffers) X(glDeleteFramebuffers)       \
  X(glDeleteRenderbuffers) X(glDeleteTextures) X(glFramebufferRenderbuffer) X(glFramebufferTexture2D)     \
  X(glGenBuffers) X(glGenFramebuffers) X(glGenRenderbuffers) X(glGenTextures) X(glGenerateMipmap)          \
  X(glGetError) X(glGetIntegerv) X(glMapBufferRange) X(glPixelStorei) X(glUnmapBuffer) X(glRenderbufferStorage) X(glTexImage2D) X(glTexImage3D) \
  X(glTexSubImage2D)

struct Gl {
#define X(n) decltype(&::n) n = nullptr;
  Y_READBACK_GL(X)
#undef X
};

// The driver build beside the test shims, opened once; its public entry points and the core_
// exports of the read-backs, context handle first.
struct Driver : y3dtest::Gl2StandinLibrary {
  Gl gl;
  void (*subImage)(void*, GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
  void (*level)(void*, GLuint, GLenum, GLint, GLenum, GLint*) = nullptr;
  void (*readPixels)(void*, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
  static Driver& get() {
    static Driver d;
    return d;
  }
  Driver() : Gl2StandinLibrary(Y3D_GL2_SHIM_DRIVER) {
#define X(n) find(&gl.n, #n);
    Y_READBACK_GL(X)
#undef X
    find(&subImage, "core_glExtGetTexSubImageTSVR");
    find(&level, "core_glExtGetTexLevelParameterivTSVR");
    find(&readPixels, "core_glReadPixels");
  }
};

using Egl = y3dtest::SurfacelessEgl;

// The program's state a read-back must leave alone: bindings (read and draw framebuffer apart),
// the pack buffer and every pack setting.
struct AppState {
  static constexpr GLenum kNames[] = {
      GL_READ_FRAMEBUFFER_BINDING, GL_DRAW_FRAMEBUFFER_BINDING, GL_PIXEL_PACK_BUFFER_BINDING, GL_PACK_ALIGNMENT,
      GL_PACK_ROW_LENGTH,          GL_PACK_SKIP_ROWS,          GL_PACK_SKIP_PIXELS,          GL_PIXEL_UNPACK_BUFFER_BINDING,
      GL_UNPACK_ALIGNMENT,         GL_TEXTURE_BINDING_2D,      GL_TEXTURE_BINDING_CUBE_MAP,  GL_TEXTURE_BINDING_2D_ARRAY,
      GL_TEXTURE_BINDING_3D,       GL_RENDERBUFFER_BINDING,    GL_READ_BUFFER,
  };
  GLint v[sizeof kNames / sizeof kNames[0]] = {};
  static AppState of(const Gl& gl) {
    AppState s;
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) gl.glGetIntegerv(kNames[i], &s.v[i]);
    return s;
  }
  std::string differences(const AppState& o) const {
    std::string d;
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
      if (v[i] != o.v[i]) d += " 0x" + std::to_string(kNames[i]) + ": " + std::to_string(v[i]) + " -> " + std::to_string(o.v[i]);
    return d;
  }
};
constexpr GLenum AppState::kNames[];

constexpr size_t kCanary = 16;

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 3));
  return b;
}

uint16_t half(float f) {  // exact for the small values the tests use
  if (f == 0) return 0;
  int e;
  float m = frexpf(fabsf(f), &e);
  return static_cast<uint16_t>((f < 0 ? 0x8000 : 0) | (e + 14) << 10 | static_cast<int>((m * 2 - 1) * 1024));
}

template <typename T>
Bytes bytesOf(const std::vector<T>& v) {
  Bytes b(v.size() * sizeof(T));
  memcpy(b.data(), v.data(), b.size());
  return b;
}

class Gl2StandinReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Egl::es3Pbuffers().ok()) << "Mesa's surfaceless EGL is not usable";
    ASSERT_TRUE(d.complete) << dlerror();
    ASSERT_TRUE(current.bind(d, 3));
    handle = current.handle;
    // The program's own state, far from the defaults: distinct read and draw framebuffers, a
    // pack buffer and odd pack settings.
    gl.glGenFramebuffers(2, appFramebuffers);
    gl.glGenRenderbuffers(1, &appColour);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, appColour);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
    for (GLuint f : appFramebuffers) {
      gl.glBindFramebuffer(GL_FRAMEBUFFER, f);
      gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, appColour);
    }
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, appFramebuffers[0]);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, appFramebuffers[1]);
    gl.glGenBuffers(1, &appPack);
    gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, appPack);
    gl.glBufferData(GL_PIXEL_PACK_BUFFER, 64, nullptr, GL_STREAM_READ);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 8);
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 7);
    gl.glPixelStorei(GL_PACK_SKIP_ROWS, 1);
    gl.glPixelStorei(GL_PACK_SKIP_PIXELS, 2);
    ASSERT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  void TearDown() override {
    if (!handle) return;
    gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl.glDeleteBuffers(1, &appPack);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glDeleteFramebuffers(2, appFramebuffers);
    gl.glDeleteRenderbuffers(1, &appColour);
    gl.glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    current.unbind(d);
  }

  GLuint texture(GLenum target) {
    GLuint t = 0;
    gl.glGenTextures(1, &t);
    gl.glBindTexture(target, t);
    textures.push_back(t);
    return t;
  }
  GLint param(GLuint t, GLenum face, GLint lvl, GLenum pname) {
    GLint v = -7;
    d.level(handle, t, face, lvl, pname, &v);
    return v;
  }
  // Reads an image of the bound texture, checking that nothing past `size` bytes is written and
  // that the program's state is as it was.
  Bytes read(GLenum target, GLint lvl, GLint z, GLsizei w, GLsizei h, GLsizei depth, GLenum format, GLenum type,
             size_t size) {
    const AppState before = AppState::of(gl);
    Bytes out(size + kCanary, 0xEE);
    d.subImage(handle, target, lvl, 0, 0, z, w, h, depth, format, type, out.data());
    EXPECT_EQ(Bytes(out.end() - kCanary, out.end()), Bytes(kCanary, 0xEE)) << "written past the image";
    EXPECT_EQ(before.differences(AppState::of(gl)), "");
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    out.resize(size);
    return out;
  }

  Driver& d = Driver::get();
  const Gl& gl = d.gl;
  y3dtest::Gl2StandinContext current;
  void* handle = nullptr;
  GLuint appFramebuffers[2] = {}, appColour = 0, appPack = 0;
  std::vector<GLuint> textures;
};

// Each format and type the tools layer reads, uploaded with the default unpack alignment (rows
// of 3 pixels are padded), read back as the driver describes the image: colour-renderable
// formats through a framebuffer (converted where Mesa reads only RGBA), the others (luminance,
// alpha, shared-exponent) from the driver's copy of the upload.
TEST_F(Gl2StandinReadback, EachUploadedFormatReadsBackAsUploaded) {
  const std::vector<uint16_t> halves = {half(0.5f), half(1.0f), half(-2.0f), half(0.25f)};
  struct Case {
    const char* what;
    GLenum internalFormat, format, type;
    size_t pixel;
    Bytes texels;  // tight; empty: a pattern
  };
  const Case cases[] = {
      {"RGBA", GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4, {}},
      {"RGB", GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 3, {}},
      {"LUMINANCE", GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, {}},
      {"ALPHA", GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 1, {}},
      {"LUMINANCE_ALPHA", GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, {}},
      {"565", GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, {}},
      {"4444", GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2, {}},
      {"5551", GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2, {}},
      {"RGBA16F", GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, bytesOf(std::vector<uint16_t>(6, 0)) /* filled below */},
      {"RGBA32F", GL_RGBA32F, GL_RGBA, GL_FLOAT, 16,
       bytesOf(std::vector<float>{0.5f, -1.5f, 3.0f, 1.0f, 0.0f, 2.0f, 0.125f, 0.75f, 9.0f, 1.0f, 0.0f, -4.0f,
                                  0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f})},
      {"R16UI", GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 2, {}},
      {"RGB9_E5", GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 4, {}},
  };
  const GLsizei w = 3, h = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes texels = c.texels.empty() ? pattern(c.pixel * w * h, static_cast<uint8_t>(c.internalFormat)) : c.texels;
    if (c.internalFormat == GL_RGBA16F) {
      std::vector<uint16_t> v;
      for (int i = 0; i < w * h; ++i) v.insert(v.end(), halves.begin(), halves.end());
      texels = bytesOf(v);
    }
    // Rows padded to the default unpack alignment of 4.
    const size_t row = c.pixel * w, padded = (row + 3) / 4 * 4;
    Bytes upload(padded * h, 0x5A);
    for (int y = 0; y < h; ++y) memcpy(&upload[y * padded], &texels[y * row], row);
    GLuint t = texture(GL_TEXTURE_2D);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(c.internalFormat), w, h, 0, c.format, c.type, upload.data());
    ASSERT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(param(t, 0, 0, GL_TEXTURE_FORMAT_TSVR), static_cast<GLint>(c.format));
    EXPECT_EQ(param(t, 0, 0, GL_TEXTURE_TYPE_TSVR), static_cast<GLint>(c.type));
    EXPECT_EQ(read(GL_TEXTURE_2D, 0, 0, w, h, 1, c.format, c.type, texels.size()), texels);
  }
}

// An RGBA8 image read in each other format and type the layer may ask for: converted on the CPU
// from Mesa's RGBA read.
TEST_F(Gl2StandinReadback, ColourImageConvertsToTheAskedFormatAndType) {
  const GLsizei w = 4, h = 2;
  const Bytes rgba = pattern(w * h * 4, 11);
  texture(GL_TEXTURE_2D);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  auto bits = [](uint8_t v, int n) { return static_cast<uint32_t>(lround(v * ((1 << n) - 1) / 255.0)); };
  struct Case {
    const char* what;
    GLenum format, type;
    size_t pixel;
    std::function<void(const uint8_t* px, uint8_t* out)> want;
  };
  auto u16 = [](uint8_t* out, uint32_t v) {
    uint16_t s = static_cast<uint16_t>(v);
    memcpy(out, &s, 2);
  };
  const Case cases[] = {
      {"RGB", GL_RGB, GL_UNSIGNED_BYTE, 3, [](const uint8_t* p, uint8_t* o) { memcpy(o, p, 3); }},
      {"LUMINANCE", GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, [](const uint8_t* p, uint8_t* o) { o[0] = p[0]; }},
      {"ALPHA", GL_ALPHA, GL_UNSIGNED_BYTE, 1, [](const uint8_t* p, uint8_t* o) { o[0] = p[3]; }},
      {"LUMINANCE_ALPHA", GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2,
       [](const uint8_t* p, uint8_t* o) { o[0] = p[0], o[1] = p[3]; }},
      {"RG", GL_RG, GL_UNSIGNED_BYTE, 2, [](const uint8_t* p, uint8_t* o) { o[0] = p[0], o[1] = p[1]; }},
      {"RED", GL_RED, GL_UNSIGNED_BYTE, 1, [](const uint8_t* p, uint8_t* o) { o[0] = p[0]; }},
      {"565", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2,
       [&](const uint8_t* p, uint8_t* o) { u16(o, bits(p[0], 5) << 11 | bits(p[1], 6) << 5 | bits(p[2], 5)); }},
      {"4444", GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2,
       [&](const uint8_t* p, uint8_t* o) {
         u16(o, bits(p[0], 4) << 12 | bits(p[1], 4) << 8 | bits(p[2], 4) << 4 | bits(p[3], 4));
       }},
      {"5551", GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2,
       [&](const uint8_t* p, uint8_t* o) {
         u16(o, bits(p[0], 5) << 11 | bits(p[1], 5) << 6 | bits(p[2], 5) << 1 | bits(p[3], 1));
       }},
      {"FLOAT", GL_RGBA, GL_FLOAT, 16,
       [](const uint8_t* p, uint8_t* o) {
         for (int k = 0; k < 4; ++k) {
           float f = p[k] / 255.0f;
           memcpy(o + 4 * k, &f, 4);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes want(c.pixel * w * h);
    for (int i = 0; i < w * h; ++i) c.want(&rgba[i * 4], &want[i * c.pixel]);
    Bytes got = read(GL_TEXTURE_2D, 0, 0, w, h, 1, c.format, c.type, want.size());
    if (c.type == GL_FLOAT) {
      for (size_t i = 0; i < want.size(); i += 4) {
        float a, b;
        memcpy(&a, &got[i], 4);
        memcpy(&b, &want[i], 4);
        EXPECT_NEAR(a, b, 1e-6) << "component " << i / 4;
      }
    } else {
      EXPECT_EQ(got, want);
    }
  }
}

// Mip levels, each cube face, a 2D-array layer and a 3D slice: each image is the one asked for.
TEST_F(Gl2StandinReadback, LevelsFacesAndLayersReadTheirOwnImage) {
  struct Image {
    const char* what;
    GLenum target;  // image target read
    GLint level, layer;
    GLsizei w, h;
    Bytes want;
  };
  std::vector<Image> images;
  texture(GL_TEXTURE_2D);
  for (GLint l = 0; l < 3; ++l) {
    GLsizei s = 4 >> l;
    Bytes b = pattern(static_cast<size_t>(s * s * 4), static_cast<uint8_t>(40 * l + 1));
    gl.glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA, s, s, 0, GL_RGBA, GL_UNSIGNED_BYTE, b.data());
    images.push_back({"2D level", GL_TEXTURE_2D, l, 0, s, s, b});
  }
  texture(GL_TEXTURE_CUBE_MAP);
  for (GLenum f = GL_TEXTURE_CUBE_MAP_POSITIVE_X; f <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++f) {
    for (GLint l = 0; l < 3; ++l) {
      GLsizei s = 4 >> l;
      Bytes b = pattern(static_cast<size_t>(s * s * 4), static_cast<uint8_t>(f * 3 + l));
      gl.glTexImage2D(f, l, GL_RGBA, s, s, 0, GL_RGBA, GL_UNSIGNED_BYTE, b.data());
      if (l == 0 || f == GL_TEXTURE_CUBE_MAP_NEGATIVE_Y) images.push_back({"cube face", f, l, 0, s, s, b});
    }
  }
  const Bytes layers = pattern(2 * 2 * 4 * 3, 99), lumLayers = pattern(3 * 2 * 3, 7);
  texture(GL_TEXTURE_2D_ARRAY);
  gl.glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 2, 2, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, layers.data());
  images.push_back({"2D-array layer 1", GL_TEXTURE_2D_ARRAY, 0, 1, 2, 2, Bytes(layers.begin() + 16, layers.begin() + 32)});
  texture(GL_TEXTURE_3D);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE, 3, 2, 3, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, lumLayers.data());
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  images.push_back({"3D luminance slice 2", GL_TEXTURE_3D, 0, 2, 3, 2, Bytes(lumLayers.begin() + 12, lumLayers.end())});
  ASSERT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  for (const Image& i : images) {
    SCOPED_TRACE(std::string(i.what) + " target 0x" + std::to_string(i.target) + " level " + std::to_string(i.level));
    const bool lum = i.target == GL_TEXTURE_3D;
    GLenum bindTarget = i.target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && i.target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z
                            ? GL_TEXTURE_CUBE_MAP
                            : i.target;
    GLint bound = 0;
    gl.glGetIntegerv(bindTarget == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP
                     : bindTarget == GL_TEXTURE_2D     ? GL_TEXTURE_BINDING_2D
                     : bindTarget == GL_TEXTURE_3D     ? GL_TEXTURE_BINDING_3D
                                                       : GL_TEXTURE_BINDING_2D_ARRAY,
                     &bound);
    ASSERT_NE(bound, 0);
    EXPECT_EQ(read(i.target, i.level, i.layer, i.w, i.h, 1, lum ? GL_LUMINANCE : GL_RGBA, GL_UNSIGNED_BYTE, i.want.size()),
              i.want);
  }
}

// Mipmaps made by Mesa for an image the driver keeps a copy of get a copy as well, and a
// sub-image upload changes the copy.
TEST_F(Gl2StandinReadback, KeptCopyFollowsSubImagesAndMipmaps) {
  const Bytes lum = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
  texture(GL_TEXTURE_2D);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 4, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, lum.data());
  const uint8_t patch[2] = {1, 2};
  gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 3, 2, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, patch);
  gl.glGenerateMipmap(GL_TEXTURE_2D);
  ASSERT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  Bytes want = lum;
  want[13] = 1, want[14] = 2;
  EXPECT_EQ(read(GL_TEXTURE_2D, 0, 0, 4, 4, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, 16), want);
  // Level 1: each texel the mean of a 2 x 2 block of level 0.
  const Bytes level1 = {35, 55, 80, 98};
  Bytes got = read(GL_TEXTURE_2D, 1, 0, 2, 2, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, 4);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], level1[i], 1) << i;
}

// Compressed images come back as the bytes given, sub-images included; paletted images are
// decoded by the driver, described with their paletted format and read as their decoded pixels;
// ATC bytes are kept although Mesa has no such format.
TEST_F(Gl2StandinReadback, CompressedAndPalettedUploads) {
  struct Compressed {
    GLenum internalFormat;
    GLsizei w, h;
    size_t size;
    bool subImages;  // ETC1 has none
  };
  const Compressed compressed[] = {
      {GL_ETC1_RGB8_OES, 4, 4, 8, false},
      {GL_COMPRESSED_RGB8_ETC2, 8, 4, 16, true},
      {GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 8, 32, true},
      {GL_ATC_RGBA_EXPLICIT_ALPHA_AMD, 8, 4, 32, true},
  };
  for (const Compressed& c : compressed) {
    SCOPED_TRACE(c.internalFormat);
    GLuint t = texture(GL_TEXTURE_2D);
    Bytes bytes = pattern(c.size, static_cast<uint8_t>(c.internalFormat));
    gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, c.internalFormat, c.w, c.h, 0, static_cast<GLsizei>(c.size), bytes.data());
    ASSERT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(param(t, 0, 0, GL_TEXTURE_INTERNAL_FORMAT_TSVR), static_cast<GLint>(c.internalFormat));
    EXPECT_EQ(read(GL_TEXTURE_2D, 0, 0, c.w, c.h, 1, c.internalFormat, 0, c.size), bytes);
    if (!c.subImages) continue;
    // The second block replaced.
    const size_t block = c.size / 2;
    const Bytes second = pattern(block, 0x77);
    const bool across = c.w == 8;
    gl.glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, across ? 4 : 0, across ? 0 : 4, 4, 4, c.internalFormat,
                                 static_cast<GLsizei>(block), second.data());
    ASSERT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::copy(second.begin(), second.end(), bytes.begin() + static_cast<long>(block));
    EXPECT_EQ(read(GL_TEXTURE_2D, 0, 0, c.w, c.h, 1, c.internalFormat, 0, c.size), bytes);
  }

  // PALETTE4_RGB8, two levels (4x2 and 2x1): 16 RGB entries, then 4 + 1 bytes of indices, the
  // first pixel of each byte in its high nibble.
  Bytes palette4(16 * 3);
  for (size_t i = 0; i < palette4.size(); ++i) palette4[i] = static_cast<uint8_t>(i * 5);
  Bytes data4 = palette4;
  for (uint8_t b : {0x01, 0x23, 0x45, 0xF0, 0x9A}) data4.push_back(b);
  auto entry3 = [&](int i) { return Bytes(palette4.begin() + i * 3, palette4.begin() + i * 3 + 3); };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
  };
  GLuint p4 = texture(GL_TEXTURE_2D);
  gl.glCompressedTexImage2D(GL_TEXTURE_2D, -1, GL_PALETTE4_RGB8_OES, 4, 2, 0, static_cast<GLsizei>(data4.size()),
                            data4.data());
  ASSERT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the driver decodes what Mesa has no format for";
  EXPECT_EQ(param(p4, 0, 0, GL_TEXTURE_INTERNAL_FORMAT_TSVR), GL_PALETTE4_RGB8_OES);
  EXPECT_EQ(param(p4, 0, 1, GL_TEXTURE_WIDTH_TSVR), 2);
  EXPECT_EQ(read(GL_TEXTURE_2D, 0, 0, 4, 2, 1, GL_RGB, GL_UNSIGNED_BYTE, 24),
            cat({entry3(0), entry3(1), entry3(2), entry3(3), entry3(4), entry3(5), entry3(15), entry3(0)}));
  EXPECT_EQ(read(GL_TEXTURE_2D, 1, 0, 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, 6), cat({entry3(9), entry3(10)}));
  // As uploaded: the palette and the indices of level 0.
  EXPECT_EQ(read(GL_TEXTURE_2D, 0, 0, 4, 2, 1, GL_PALETTE4_RGB8_OES, 0, 48 + 4),
            Bytes(data4.begin(), data4.begin() + 52));

  // PALETTE8_RGBA4: 256 16-bit entries, read as RGBA / 4444.
  std::vector<uint16_t> palette8(256);
  for (size_t i = 0; i < palette8.size(); ++i) palette8[i] = static_cast<uint16_t>(i * 257 + 3);
  Bytes data8 = bytesOf(palette8);
  const uint8_t indices[] = {255, 0, 17, 128};
  data8.insert(data8.end(), indices, indices + 4);
  texture(GL_TEXTURE_2D);
  gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE8_RGBA4_OES, 2, 2, 0, static_cast<GLsizei>(data8.size()),
                            data8.data());
  ASSERT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  std::vector<uint16_t> want8;
  for (uint8_t i : indices) want8.push_back(palette8[i]);
  EXPECT_EQ(read(GL_TEXTURE_2D, 0, 0, 2, 2, 1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 8), bytesOf(want8));

  // Too few bytes for the levels named: refused, as Mesa refuses a short compressed image.
  texture(GL_TEXTURE_2D);
  gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE8_RGB8_OES, 4, 4, 0, 768 + 15, data8.data());
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
}

// Renderbuffers read with glReadPixels and the vendor's sized read formats, and colour formats
// Mesa reads only as RGBA, each written as the program's pack state lays it out (the default
// alignment of 4 pads the 30-byte rows of a 10-pixel RGB8 renderbuffer to 32).
TEST_F(Gl2StandinReadback, RenderbuffersReadWithTheVendorsReadFormats) {
  struct Case {
    const char* what;
    GLenum internalFormat, attachment, format, type;
    GLsizei w, h;
    size_t pixel;
    uint32_t want;  // one pixel, its bytes as a little-endian number
    uint32_t tolerance;
  };
  const uint16_t d16 = 0x8000;
  const Case cases[] = {
      {"DEPTH_COMPONENT16", GL_DEPTH_COMPONENT16, GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT, 5, 3,
       2, d16, 1},
      {"DEPTH_COMPONENT24 as 3 bytes", GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT24,
       GL_UNSIGNED_BYTE, 5, 3, 3, 0x800000, 1},
      {"DEPTH24_STENCIL8", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8,
       GL_UNSIGNED_INT_24_8, 3, 2, 4, 0x80000007, 0x100},
      {"RGB8, 10 wide", GL_RGB8, GL_COLOR_ATTACHMENT0, GL_RGB, GL_UNSIGNED_BYTE, 10, 3, 3, 0xFF00FF, 0},
      {"RGBA8", GL_RGBA8, GL_COLOR_ATTACHMENT0, GL_RGBA, GL_UNSIGNED_BYTE, 3, 3, 4, 0x00FF00FF, 0},
      {"RGBA4", GL_RGBA4, GL_COLOR_ATTACHMENT0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 3, 3, 2, 0xF0F0, 0},
      {"RGB5_A1", GL_RGB5_A1, GL_COLOR_ATTACHMENT0, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 3, 3, 2, 0xF83E, 0},
      {"RGB565", GL_RGB565, GL_COLOR_ATTACHMENT0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 3, 3, 2, 0xF81F, 0},
      {"RGB8 as sized format", GL_RGB8, GL_COLOR_ATTACHMENT0, GL_RGB8, GL_UNSIGNED_BYTE, 10, 1, 3, 0xFF00FF, 0},
  };
  // The layer's way: its framebuffer bound for both, the program's pack buffer unbound and the
  // alignment left as the program had it (4, the default).
  gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  gl.glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  gl.glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
  GLuint framebuffer = 0, renderbuffer = 0;
  gl.glGenFramebuffers(1, &framebuffer);
  gl.glGenRenderbuffers(1, &renderbuffer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, c.internalFormat, c.w, c.h);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, c.attachment, GL_RENDERBUFFER, renderbuffer);
    ASSERT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    gl.glClearColor(1, 0, 1, 0);
    gl.glClearDepthf(0.5f);
    gl.glClearStencil(7);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    const size_t row = c.pixel * static_cast<size_t>(c.w), stride = (row + 3) / 4 * 4;
    const size_t size = stride * static_cast<size_t>(c.h - 1) + row;
    Bytes out(size + kCanary, 0xEE);
    const AppState before = AppState::of(gl);
    d.readPixels(handle, 0, 0, c.w, c.h, c.format, c.type, out.data());
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(before.differences(AppState::of(gl)), "");
    EXPECT_EQ(Bytes(out.end() - kCanary, out.end()), Bytes(kCanary, 0xEE)) << "written past the last row";
    for (GLsizei y = 0; y < c.h; ++y) {
      for (GLsizei x = 0; x < c.w; ++x) {
        uint32_t v = 0;
        memcpy(&v, &out[y * stride + x * c.pixel], c.pixel);
        ASSERT_LE(v > c.want ? v - c.want : c.want - v, c.tolerance)
            << std::hex << "pixel " << x << "," << y << ": 0x" << v << ", not 0x" << c.want;
      }
      if (y + 1 < c.h) {
        for (size_t k = row; k < stride; ++k) EXPECT_EQ(out[y * stride + k], 0xEE) << "row padding is not written";
      }
    }
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, c.attachment, GL_RENDERBUFFER, 0);
  }
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glDeleteFramebuffers(1, &framebuffer);
  gl.glDeleteRenderbuffers(1, &renderbuffer);
}

// A converted read into the program's pack buffer lands where its pack settings put it; a pack
// buffer too small for them is an error and nothing is written.
TEST_F(Gl2StandinReadback, ConvertedReadHonoursThePackBuffer) {
  GLuint framebuffer = 0, renderbuffer = 0;
  gl.glGenFramebuffers(1, &framebuffer);
  gl.glGenRenderbuffers(1, &renderbuffer);
  gl.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 2, 2);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
  gl.glClearDepthf(1.0f);
  gl.glClear(GL_DEPTH_BUFFER_BIT);
  // Pack state of SetUp: alignment 8, row length 7, skip 1 row and 2 pixels; 64-byte buffer.
  // Rows of 7 x 3 = 21 bytes pad to 24; the region starts at 24 + 6 and ends at 30 + 24 + 6.
  d.readPixels(handle, 0, 0, 2, 2, GL_DEPTH_COMPONENT24, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const uint8_t* p = static_cast<const uint8_t*>(gl.glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, 64, GL_MAP_READ_BIT));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Bytes(p + 30, p + 36), Bytes(6, 0xFF)) << "row 0 at skip row 1, skip pixels 2";
  EXPECT_EQ(Bytes(p + 54, p + 60), Bytes(6, 0xFF)) << "row 1 one 24-byte stride on";
  gl.glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  d.readPixels(handle, 0, 0, 2, 2, GL_DEPTH_COMPONENT24, GL_UNSIGNED_BYTE, reinterpret_cast<void*>(32));
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "60 bytes from offset 32 do not fit";
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glDeleteFramebuffers(1, &framebuffer);
  gl.glDeleteRenderbuffers(1, &renderbuffer);
}

}  // namespace

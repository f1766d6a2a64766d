// The objects the sample program makes with --textures: textures of many formats, types, levels
// and faces, a buffer and a colour renderbuffer, filled with bytes the tests can compute again.
// Every image's bytes, tightly packed, are sampleByte(texture, face, level, k) for k = 0, 1, ...;
// half-float images hold values in [1, 2) so that every value is a number.
#ifndef Y3D_GLES2_SAMPLE_TEXTURES_H
#define Y3D_GLES2_SAMPLE_TEXTURES_H

#include <stddef.h>
#include <stdint.h>

namespace y3dsample {

struct SampleTexture {
  const char* what;
  uint32_t target;          // GL_TEXTURE_2D (0x0DE1) or GL_TEXTURE_CUBE_MAP (0x8513)
  int32_t internalFormat;   // for glTexImage2D / glCompressedTexImage2D
  uint32_t format, type;    // type 0: compressed
  int32_t width, height, levels;
  int32_t unpackAlignment;  // the alignment the rows are uploaded with (1, 2, 4 or 8)
  bool es3;                 // made only in a GL ES 3 context
};

constexpr uint32_t kTexture2D = 0x0DE1, kTextureCube = 0x8513;
constexpr uint32_t kRGBA = 0x1908, kRGB = 0x1907, kLuminance = 0x1909, kAlpha = 0x1906, kLuminanceAlpha = 0x190A;
constexpr uint32_t kUnsignedByte = 0x1401, k565 = 0x8363, k4444 = 0x8033, k5551 = 0x8034, kHalfFloat = 0x140B;
constexpr int32_t kRGBA16F = 0x881A, kETC2RGBA8 = 0x9278;

constexpr SampleTexture kSampleTextures[] = {
    {"RGBA 8x8, 4 levels", kTexture2D, kRGBA, kRGBA, kUnsignedByte, 8, 8, 4, 4, false},
    {"RGB 5x3, rows 4-aligned", kTexture2D, kRGB, kRGB, kUnsignedByte, 5, 3, 1, 4, false},
    {"RGB 3x3, rows tight", kTexture2D, kRGB, kRGB, kUnsignedByte, 3, 3, 1, 1, false},
    {"luminance 7x4", kTexture2D, kLuminance, kLuminance, kUnsignedByte, 7, 4, 1, 4, false},
    {"alpha 6x2", kTexture2D, kAlpha, kAlpha, kUnsignedByte, 6, 2, 1, 4, false},
    {"luminance-alpha 4x4, 3 levels", kTexture2D, kLuminanceAlpha, kLuminanceAlpha, kUnsignedByte, 4, 4, 3, 4, false},
    {"RGB 565 4x4", kTexture2D, kRGB, kRGB, k565, 4, 4, 1, 4, false},
    {"RGBA 4444 4x4", kTexture2D, kRGBA, kRGBA, k4444, 4, 4, 1, 4, false},
    {"RGBA 5551 6x2", kTexture2D, kRGBA, kRGBA, k5551, 6, 2, 1, 4, false},
    {"cube RGBA 4x4, 2 levels", kTextureCube, kRGBA, kRGBA, kUnsignedByte, 4, 4, 2, 4, false},
    {"RGBA16F half float 4x4", kTexture2D, kRGBA16F, kRGBA, kHalfFloat, 4, 4, 1, 4, true},
    {"ETC2 RGBA8 8x8", kTexture2D, kETC2RGBA8, kETC2RGBA8, 0, 8, 8, 1, 4, true},
};
constexpr size_t kSampleTextureCount = sizeof(kSampleTextures) / sizeof(kSampleTextures[0]);

// The buffer: kSampleBufferBytes bytes, byte k = sampleBufferByte(k).
constexpr uint32_t kSampleBufferBytes = 1001;
inline uint8_t sampleBufferByte(size_t k) { return static_cast<uint8_t>(k * 13 + 5); }

// The colour renderbuffer: GL_RGBA8, 8x6, cleared to these bytes.
constexpr int32_t kSampleRenderbufferWidth = 8, kSampleRenderbufferHeight = 6;
constexpr uint8_t kSampleRenderbufferColour[4] = {0x11, 0x22, 0x33, 0x44};

inline uint32_t sampleBytesPerPixel(uint32_t format, uint32_t type) {
  if (type == k565 || type == k4444 || type == k5551) return 2;
  const uint32_t components = format == kRGBA ? 4 : format == kRGB ? 3 : format == kLuminanceAlpha ? 2 : 1;
  return components * (type == kHalfFloat ? 2 : 1);
}

// The size of one level of a texture, and its tight bytes (16 bytes per 4x4 block compressed).
inline int32_t sampleLevelSize(int32_t size, int32_t level) {
  const int32_t s = size >> level;
  return s > 0 ? s : 1;
}
inline size_t sampleImageBytes(const SampleTexture& t, int32_t level) {
  const size_t w = static_cast<size_t>(sampleLevelSize(t.width, level));
  const size_t h = static_cast<size_t>(sampleLevelSize(t.height, level));
  if (t.type == 0) return ((w + 3) / 4) * ((h + 3) / 4) * 16;
  return w * h * sampleBytesPerPixel(t.format, t.type);
}

inline uint8_t sampleByte(size_t texture, int32_t face, int32_t level, size_t k) {
  const SampleTexture& t = kSampleTextures[texture];
  const bool half = t.type == kHalfFloat;
  const size_t element = half ? k / 2 : k;
  const uint32_t pattern = static_cast<uint32_t>(texture * 53 + static_cast<size_t>(face) * 29 +
                                                 static_cast<size_t>(level) * 17 + element * 7 + 1);
  if (half) {
    // Little-endian halves 0x3C00 | mantissa: numbers in [1, 2).
    const uint32_t value = 0x3C00u | ((pattern * 37) & 0x3FFu);
    return static_cast<uint8_t>(k % 2 == 0 ? value & 0xFF : value >> 8);
  }
  return static_cast<uint8_t>(pattern);
}

}  // namespace y3dsample

#endif

// Pixel conversion, framebuffer reads in any client format and type, and the vendor's compressed
// formats the driver decodes or keeps itself (see gles2_readback.h).
#include "gles2_readback.h"

#include <math.h>
#include <string.h>

#include <new>

namespace ystandin {

namespace {

// ---- client formats: which of (r, g, b, a) each component of a pixel is ----
//
// A pixel is carried as four doubles: red, green, blue, alpha for colour; depth in the first and
// stencil in the second for depth and stencil formats.
struct Roles {
  GLenum format;
  int count;
  int slot[4];
  bool integer;    // values are not normalised
  bool luminance;  // the first component is also green and blue
};
const Roles kRoles[] = {
    {GL_RED, 1, {0}, false, false},
    {GL_RED_INTEGER, 1, {0}, true, false},
    {GL_RG, 2, {0, 1}, false, false},
    {GL_RG_INTEGER, 2, {0, 1}, true, false},
    {GL_RGB, 3, {0, 1, 2}, false, false},
    {GL_RGB_INTEGER, 3, {0, 1, 2}, true, false},
    {GL_RGBA, 4, {0, 1, 2, 3}, false, false},
    {GL_RGBA_INTEGER, 4, {0, 1, 2, 3}, true, false},
    {GL_BGRA_EXT, 4, {2, 1, 0, 3}, false, false},
    {GL_LUMINANCE, 1, {0}, false, true},
    {GL_ALPHA, 1, {3}, false, false},
    {GL_LUMINANCE_ALPHA, 2, {0, 3}, false, true},
    {GL_DEPTH_COMPONENT, 1, {0}, false, false},
    {GL_STENCIL_INDEX, 1, {1}, true, false},
    {GL_DEPTH_STENCIL, 2, {0, 1}, false, false},
};

// Packed types whose components are bit fields of one 16- or 32-bit word, first component first.
struct Packed {
  GLenum type;
  size_t bytes;
  int count;
  int width[4];
  int shift[4];
};
const Packed kPacked[] = {
    {GL_UNSIGNED_SHORT_5_6_5, 2, 3, {5, 6, 5}, {11, 5, 0}},
    {GL_UNSIGNED_SHORT_4_4_4_4, 2, 4, {4, 4, 4, 4}, {12, 8, 4, 0}},
    {GL_UNSIGNED_SHORT_5_5_5_1, 2, 4, {5, 5, 5, 1}, {11, 6, 1, 0}},
    {GL_UNSIGNED_INT_2_10_10_10_REV, 4, 4, {10, 10, 10, 2}, {0, 10, 20, 30}},
    {GL_UNSIGNED_INT_24_8, 4, 2, {24, 8}, {8, 0}},
};

// The vendor's sized read formats and the client format each reads as.
struct SizedRead {
  GLenum sized, format;
};
const SizedRead kSizedReads[] = {
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT}, {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT}, {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL},
    {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL},    {GL_STENCIL_INDEX8, GL_STENCIL_INDEX},
    {GL_RGBA8, GL_RGBA},                         {GL_RGBA4, GL_RGBA},
    {GL_RGB5_A1, GL_RGBA},                       {GL_SRGB8_ALPHA8, GL_RGBA},
    {GL_RGB10_A2, GL_RGBA},                      {GL_RGB8, GL_RGB},
    {GL_RGB565, GL_RGB},                         {GL_R8, GL_RED},
    {GL_RG8, GL_RG},
};

GLenum readFormatOf(GLenum format) {
  for (const SizedRead& s : kSizedReads)
    if (s.sized == format) return s.format;
  return format;
}

bool isSizedRead(GLenum format) { return readFormatOf(format) != format; }

const Roles* rolesOf(GLenum format) {
  for (const Roles& r : kRoles)
    if (r.format == format) return &r;
  return nullptr;
}

size_t scalarBytes(GLenum type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT:
    case GL_HALF_FLOAT_OES:
      return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// How one pixel of a format and type is laid out.
struct Layout {
  const Roles* roles = nullptr;
  GLenum type = 0;
  const Packed* packed = nullptr;
  size_t bytes = 0;
};

bool layoutOf(GLenum format, GLenum type, Layout* l) {
  l->roles = rolesOf(format);
  l->type = type;
  l->packed = nullptr;
  if (!l->roles) return false;
  const int n = l->roles->count;
  for (const Packed& p : kPacked) {
    if (p.type != type) continue;
    if (p.count != n) return false;
    if ((type == GL_UNSIGNED_INT_24_8) != (format == GL_DEPTH_STENCIL)) return false;
    if (format == GL_BGRA_EXT || format == GL_LUMINANCE_ALPHA) return false;
    l->packed = &p;
    l->bytes = p.bytes;
    return true;
  }
  switch (type) {
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
      l->bytes = format == GL_RGB ? 4 : 0;
      return l->bytes != 0;
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
      l->bytes = format == GL_DEPTH_STENCIL ? 8 : 0;
      return l->bytes != 0;
    default:
      break;
  }
  if (format == GL_DEPTH_STENCIL) return false;
  l->bytes = scalarBytes(type) * static_cast<size_t>(n);
  return l->bytes != 0;
}

// ---- small floats ----

float halfToFloat(uint16_t h) {
  const int e = (h >> 10) & 31, m = h & 1023;
  float v = e == 0 ? ldexpf(static_cast<float>(m), -24)
            : e == 31 ? (m ? NAN : INFINITY)
                      : ldexpf(static_cast<float>(1024 + m), e - 25);
  return (h & 0x8000) ? -v : v;
}

// An unsigned float of 5 exponent bits and mbits mantissa bits (the half's layout without sign).
uint32_t encodeUnsignedFloat(double v, int mbits) {
  const uint32_t one = 1u << mbits;
  if (!(v > 0)) return 0;  // negative and NaN
  const double largest = ldexp(2.0 - 1.0 / one, 15);
  if (v >= largest) return (30u << mbits) | (one - 1);
  if (v < ldexp(1.0, -14)) return static_cast<uint32_t>(lround(v / ldexp(1.0, -14 - mbits)));
  int e = 0;
  frexp(v, &e);
  int exponent = e - 1;
  long m = lround((v / ldexp(1.0, exponent) - 1.0) * one);
  if (m == static_cast<long>(one)) {
    m = 0;
    ++exponent;
  }
  if (exponent + 15 >= 31) return (30u << mbits) | (one - 1);
  return (static_cast<uint32_t>(exponent + 15) << mbits) | static_cast<uint32_t>(m);
}

double decodeUnsignedFloat(uint32_t bits, int mbits) {
  const uint32_t e = bits >> mbits, m = bits & ((1u << mbits) - 1);
  if (e == 0) return ldexp(static_cast<double>(m), -14 - mbits);
  if (e == 31) return m ? NAN : INFINITY;
  return ldexp(1.0 + static_cast<double>(m) / (1u << mbits), static_cast<int>(e) - 15);
}

uint16_t floatToHalf(double v) {
  if (isnan(v)) return 0x7E00;
  const uint16_t sign = v < 0 ? 0x8000 : 0;
  double a = fabs(v);
  if (a >= 65520.0) return sign | 0x7C00;
  return sign | static_cast<uint16_t>(encodeUnsignedFloat(a, 10));
}

uint32_t encodeRGB9E5(const double in[3]) {
  const double largest = ldexp(511.0 / 512.0, 16);
  double c[3];
  double top = 0;
  for (int k = 0; k < 3; ++k) {
    c[k] = in[k] > 0 ? (in[k] < largest ? in[k] : largest) : 0;
    if (c[k] > top) top = c[k];
  }
  if (top <= 0) return 0;
  int exponent = static_cast<int>(floor(log2(top)));
  if (exponent < -16) exponent = -16;
  exponent += 16;  // the shared exponent, biased by 15, plus one
  double scale = ldexp(1.0, exponent - 15 - 9);
  if (lround(top / scale) == 512) {
    scale *= 2;
    ++exponent;
  }
  if (exponent > 31) exponent = 31;
  uint32_t word = static_cast<uint32_t>(exponent) << 27;
  for (int k = 0; k < 3; ++k) {
    long m = lround(c[k] / scale);
    word |= static_cast<uint32_t>(m > 511 ? 511 : m) << (9 * k);
  }
  return word;
}

// ---- components ----

uint32_t loadWord(const uint8_t* p, size_t bytes) {
  if (bytes == 2) {
    uint16_t w;
    memcpy(&w, p, 2);
    return w;
  }
  uint32_t w;
  memcpy(&w, p, 4);
  return w;
}

void storeWord(uint8_t* p, size_t bytes, uint32_t w) {
  if (bytes == 2) {
    uint16_t s = static_cast<uint16_t>(w);
    memcpy(p, &s, 2);
  } else {
    memcpy(p, &w, 4);
  }
}

double loadScalar(GLenum type, const uint8_t* p, bool integer) {
  double raw = 0, largest = 1;
  bool isSigned = false;
  switch (type) {
    case GL_UNSIGNED_BYTE:
      raw = *p, largest = 255;
      break;
    case GL_BYTE:
      raw = static_cast<int8_t>(*p), largest = 127, isSigned = true;
      break;
    case GL_UNSIGNED_SHORT: {
      uint16_t v;
      memcpy(&v, p, 2);
      raw = v, largest = 65535;
      break;
    }
    case GL_SHORT: {
      int16_t v;
      memcpy(&v, p, 2);
      raw = v, largest = 32767, isSigned = true;
      break;
    }
    case GL_UNSIGNED_INT: {
      uint32_t v;
      memcpy(&v, p, 4);
      raw = v, largest = 4294967295.0;
      break;
    }
    case GL_INT: {
      int32_t v;
      memcpy(&v, p, 4);
      raw = v, largest = 2147483647.0, isSigned = true;
      break;
    }
    case GL_FLOAT: {
      float v;
      memcpy(&v, p, 4);
      return v;
    }
    case GL_HALF_FLOAT:
    case GL_HALF_FLOAT_OES: {
      uint16_t v;
      memcpy(&v, p, 2);
      return halfToFloat(v);
    }
    default:
      return 0;
  }
  if (integer) return raw;
  double v = raw / largest;
  return isSigned && v < -1 ? -1 : v;
}

double clampTo(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

void storeScalar(GLenum type, double v, bool integer, uint8_t* p) {
  if (isnan(v)) v = 0;
  auto to = [&](double lo, double hi) { return integer ? clampTo(round(v), lo, hi) : round(clampTo(v, lo < 0 ? -1 : 0, 1) * hi); };
  switch (type) {
    case GL_UNSIGNED_BYTE:
      *p = static_cast<uint8_t>(to(0, 255));
      break;
    case GL_BYTE:
      *p = static_cast<uint8_t>(static_cast<int8_t>(to(-128, 127)));
      break;
    case GL_UNSIGNED_SHORT: {
      uint16_t s = static_cast<uint16_t>(to(0, 65535));
      memcpy(p, &s, 2);
      break;
    }
    case GL_SHORT: {
      int16_t s = static_cast<int16_t>(to(-32768, 32767));
      memcpy(p, &s, 2);
      break;
    }
    case GL_UNSIGNED_INT: {
      uint32_t s = static_cast<uint32_t>(to(0, 4294967295.0));
      memcpy(p, &s, 4);
      break;
    }
    case GL_INT: {
      int32_t s = static_cast<int32_t>(to(-2147483648.0, 2147483647.0));
      memcpy(p, &s, 4);
      break;
    }
    case GL_FLOAT: {
      float f = static_cast<float>(v);
      memcpy(p, &f, 4);
      break;
    }
    case GL_HALF_FLOAT:
    case GL_HALF_FLOAT_OES: {
      uint16_t h = floatToHalf(v);
      memcpy(p, &h, 2);
      break;
    }
    default:
      break;
  }
}

// Whether component c of a pixel of l is an unnormalised integer (a packed depth-stencil's stencil).
bool integerComponent(const Layout& l, int c) { return l.roles->integer || (l.roles->format == GL_DEPTH_STENCIL && c == 1); }

void decode(const Layout& l, const uint8_t* p, double v[4]) {
  v[0] = v[1] = v[2] = 0;
  v[3] = 1;
  const Roles& r = *l.roles;
  if (l.packed) {
    const uint32_t word = loadWord(p, l.packed->bytes);
    for (int c = 0; c < r.count; ++c) {
      const uint32_t mask = l.packed->width[c] >= 32 ? 0xFFFFFFFFu : (1u << l.packed->width[c]) - 1;
      const uint32_t bits = (word >> l.packed->shift[c]) & mask;
      v[r.slot[c]] = integerComponent(l, c) ? bits : static_cast<double>(bits) / mask;
    }
  } else if (l.type == GL_UNSIGNED_INT_10F_11F_11F_REV) {
    const uint32_t word = loadWord(p, 4);
    v[0] = decodeUnsignedFloat(word & 0x7FF, 6);
    v[1] = decodeUnsignedFloat((word >> 11) & 0x7FF, 6);
    v[2] = decodeUnsignedFloat(word >> 22, 5);
  } else if (l.type == GL_UNSIGNED_INT_5_9_9_9_REV) {
    const uint32_t word = loadWord(p, 4);
    const double scale = ldexp(1.0, static_cast<int>(word >> 27) - 15 - 9);
    for (int k = 0; k < 3; ++k) v[k] = ((word >> (9 * k)) & 511) * scale;
  } else if (l.type == GL_FLOAT_32_UNSIGNED_INT_24_8_REV) {
    float d;
    memcpy(&d, p, 4);
    v[0] = d;
    v[1] = p[4];
  } else {
    const size_t size = scalarBytes(l.type);
    for (int c = 0; c < r.count; ++c) v[r.slot[c]] = loadScalar(l.type, p + c * size, r.integer);
  }
  if (r.luminance) v[1] = v[2] = v[0];
}

void encode(const Layout& l, const double v[4], uint8_t* p) {
  const Roles& r = *l.roles;
  if (l.packed) {
    uint32_t word = 0;
    for (int c = 0; c < r.count; ++c) {
      const uint32_t mask = (1u << l.packed->width[c]) - 1;
      double x = v[r.slot[c]];
      if (isnan(x)) x = 0;
      const double bits = integerComponent(l, c) ? clampTo(round(x), 0, mask) : round(clampTo(x, 0, 1) * mask);
      word |= static_cast<uint32_t>(bits) << l.packed->shift[c];
    }
    storeWord(p, l.packed->bytes, word);
  } else if (l.type == GL_UNSIGNED_INT_10F_11F_11F_REV) {
    storeWord(p, 4, encodeUnsignedFloat(v[0], 6) | encodeUnsignedFloat(v[1], 6) << 11 | encodeUnsignedFloat(v[2], 5) << 22);
  } else if (l.type == GL_UNSIGNED_INT_5_9_9_9_REV) {
    storeWord(p, 4, encodeRGB9E5(v));
  } else if (l.type == GL_FLOAT_32_UNSIGNED_INT_24_8_REV) {
    float d = static_cast<float>(v[0]);
    memcpy(p, &d, 4);
    storeWord(p + 4, 4, static_cast<uint32_t>(clampTo(round(v[1]), 0, 255)));
  } else {
    const size_t size = scalarBytes(l.type);
    for (int c = 0; c < r.count; ++c) storeScalar(l.type, v[r.slot[c]], r.integer, p + c * size);
  }
}

bool mulFits(size_t a, size_t b, size_t* out) { return !__builtin_mul_overflow(a, b, out); }

size_t alignUp(size_t n, GLint alignment) {
  const size_t a = alignment > 0 ? static_cast<size_t>(alignment) : 1;
  return (n + a - 1) / a * a;
}

// The wider reads tried, in order, for a client format and type Mesa does not read directly.
struct ReadAs {
  GLenum format, type;
};

size_t wideReads(GLenum format, GLenum type, ReadAs out[3]) {
  auto set = [&](std::initializer_list<ReadAs> l) {
    size_t n = 0;
    for (const ReadAs& r : l) out[n++] = r;
    return n;
  };
  switch (format) {
    case GL_DEPTH_COMPONENT:
      return set({{GL_DEPTH_COMPONENT, GL_UNSIGNED_INT}, {GL_DEPTH_COMPONENT, GL_FLOAT}, {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT}});
    case GL_DEPTH_STENCIL:
      return set({{GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8}, {GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV}});
    case GL_STENCIL_INDEX:
      return set({{GL_STENCIL_INDEX, GL_UNSIGNED_BYTE}});
    case GL_RED_INTEGER:
    case GL_RG_INTEGER:
    case GL_RGB_INTEGER:
    case GL_RGBA_INTEGER:
      if (type == GL_BYTE || type == GL_SHORT || type == GL_INT)
        return set({{GL_RGBA_INTEGER, GL_INT}, {GL_RGBA_INTEGER, GL_UNSIGNED_INT}});
      return set({{GL_RGBA_INTEGER, GL_UNSIGNED_INT}, {GL_RGBA_INTEGER, GL_INT}});
    default:
      break;
  }
  if (type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 ||
      type == GL_UNSIGNED_SHORT_5_5_5_1)
    return set({{GL_RGBA, GL_UNSIGNED_BYTE}, {GL_RGBA, GL_FLOAT}});
  return set({{GL_RGBA, GL_FLOAT}, {GL_RGBA, GL_UNSIGNED_BYTE}});
}

// Runs fn with the bytes [data, data + n) of an upload: client memory, or the bound unpack
// buffer's bytes at offset data, mapped for the call.
template <typename F>
bool withUnpackSource(GLint unpackBuffer, const void* data, size_t n, F fn) {
  if (unpackBuffer == 0) {
    if (!data) return false;
    fn(static_cast<const uint8_t*>(data));
    return true;
  }
  GLint size = 0, mapped = 0;
  YMESA(glGetBufferParameteriv)(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_SIZE, &size);
  YMESA(glGetBufferParameteriv)(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_MAPPED, &mapped);
  const uintptr_t offset = reinterpret_cast<uintptr_t>(data);
  if (mapped || size <= 0 || offset > static_cast<size_t>(size) || n > static_cast<size_t>(size) - offset || n == 0)
    return false;
  const void* p = YMESA(glMapBufferRange)(GL_PIXEL_UNPACK_BUFFER, static_cast<GLintptr>(offset),
                                           static_cast<GLsizeiptr>(n), GL_MAP_READ_BIT);
  if (!p) return false;
  fn(static_cast<const uint8_t*>(p));
  YMESA(glUnmapBuffer)(GL_PIXEL_UNPACK_BUFFER);
  return true;
}

// ---- paletted formats ----

struct Palette {
  GLenum internalFormat;
  int indexBits;
  size_t entryBytes;
  GLenum format, type;
};
const Palette kPalettes[] = {
    {GL_PALETTE4_RGB8_OES, 4, 3, GL_RGB, GL_UNSIGNED_BYTE},
    {GL_PALETTE4_RGBA8_OES, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_PALETTE4_R5_G6_B5_OES, 4, 2, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {GL_PALETTE4_RGBA4_OES, 4, 2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {GL_PALETTE4_RGB5_A1_OES, 4, 2, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
    {GL_PALETTE8_RGB8_OES, 8, 3, GL_RGB, GL_UNSIGNED_BYTE},
    {GL_PALETTE8_RGBA8_OES, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_PALETTE8_R5_G6_B5_OES, 8, 2, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {GL_PALETTE8_RGBA4_OES, 8, 2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {GL_PALETTE8_RGB5_A1_OES, 8, 2, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
};

const Palette* paletteOf(GLenum internalFormat) {
  for (const Palette& p : kPalettes)
    if (p.internalFormat == internalFormat) return &p;
  return nullptr;
}

size_t paletteBytes(const Palette& p) { return (size_t{1} << p.indexBits) * p.entryBytes; }

size_t indexBytes(const Palette& p, size_t pixels) { return p.indexBits == 4 ? (pixels + 1) / 2 : pixels; }

size_t levelSize(GLsizei n, GLint level) {
  size_t v = level < 31 ? static_cast<size_t>(n) >> level : 0;
  return v > 0 ? v : 1;
}

// ---- block-compressed formats ----

struct Block {
  GLenum internalFormat;
  int width, height, bytes;
};
const Block kBlocks[] = {
    {GL_ETC1_RGB8_OES, 4, 4, 8},
    {GL_COMPRESSED_R11_EAC, 4, 4, 8},
    {GL_COMPRESSED_SIGNED_R11_EAC, 4, 4, 8},
    {GL_COMPRESSED_RG11_EAC, 4, 4, 16},
    {GL_COMPRESSED_SIGNED_RG11_EAC, 4, 4, 16},
    {GL_COMPRESSED_RGB8_ETC2, 4, 4, 8},
    {GL_COMPRESSED_SRGB8_ETC2, 4, 4, 8},
    {GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 4, 4, 8},
    {GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, 4, 4, 8},
    {GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 16},
    {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, 4, 4, 16},
    {GL_ATC_RGB_AMD, 4, 4, 8},
    {GL_ATC_RGBA_EXPLICIT_ALPHA_AMD, 4, 4, 16},
    {GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, 4, 4, 16},
    {GL_3DC_X_AMD, 4, 4, 8},
    {GL_3DC_XY_AMD, 4, 4, 16},
};
// The ASTC block sizes, in the order of their enums (linear from 0x93B0, sRGB from 0x93D0).
const int kAstcBlocks[14][2] = {{4, 4}, {5, 4}, {5, 5}, {6, 5}, {6, 6}, {8, 5}, {8, 6},
                                {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

// Colour-renderable internal formats: these are read through a framebuffer.
const GLenum kRenderable[] = {
    GL_R8,      GL_RG8,     GL_RGB8,     GL_RGB565,  GL_RGBA4,   GL_RGB5_A1,   GL_RGBA8,    GL_RGB10_A2,
    GL_RGB10_A2UI, GL_SRGB8_ALPHA8, GL_R8I, GL_R8UI, GL_R16I,  GL_R16UI,     GL_R32I,     GL_R32UI,
    GL_RG8I,    GL_RG8UI,   GL_RG16I,    GL_RG16UI,  GL_RG32I,   GL_RG32UI,    GL_RGBA8I,   GL_RGBA8UI,
    GL_RGBA16I, GL_RGBA16UI, GL_RGBA32I, GL_RGBA32UI, GL_R16F,   GL_RG16F,     GL_RGBA16F,  GL_R32F,
    GL_RG32F,   GL_RGBA32F, GL_R11F_G11F_B10F,
};

}  // namespace

size_t pixelBytes(GLenum format, GLenum type) {
  if (format == GL_DEPTH_COMPONENT24 && type == GL_UNSIGNED_BYTE) return 3;
  Layout l;
  return layoutOf(readFormatOf(format), type, &l) ? l.bytes : 0;
}

bool convertPixels(GLenum srcFormat, GLenum srcType, const uint8_t* src, GLenum dstFormat, GLenum dstType,
                   uint8_t* dst, size_t count) {
  Layout from, to;
  if (!layoutOf(srcFormat, srcType, &from) || !layoutOf(dstFormat, dstType, &to)) return false;
  if (srcFormat == dstFormat && srcType == dstType) {
    memcpy(dst, src, count * from.bytes);
    return true;
  }
  double v[4];
  for (size_t i = 0; i < count; ++i) {
    decode(from, src + i * from.bytes, v);
    encode(to, v, dst + i * to.bytes);
  }
  return true;
}

bool readRegionTight(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, uint8_t* out) {
  const size_t pixel = pixelBytes(format, type);
  size_t count = 0, total = 0;
  if (!pixel || width <= 0 || height <= 0 || !mulFits(static_cast<size_t>(width), static_cast<size_t>(height), &count) ||
      !mulFits(count, pixel, &total))
    return false;
  // Depth of 24 bits in 3 bytes: Mesa reads 32 bits, the top 24 are kept.
  const bool depth24Bytes = format == GL_DEPTH_COMPONENT24 && type == GL_UNSIGNED_BYTE;
  const GLenum f = readFormatOf(format);
  if (!depth24Bytes) {
    dropOwnErrors();
    YMESA(glReadPixels)(x, y, width, height, f, type, out);
    if (YMESA(glGetError)() == GL_NO_ERROR) return true;
  }
  ReadAs wide[3];
  const size_t n = wideReads(f, type, wide);
  for (size_t k = 0; k < n; ++k) {
    if (wide[k].format == f && wide[k].type == type) continue;  // tried above
    size_t bytes = 0;
    if (!mulFits(count, pixelBytes(wide[k].format, wide[k].type), &bytes)) return false;
    std::vector<uint8_t> read;
    try {
      read.resize(bytes);
    } catch (const std::bad_alloc&) {
      break;
    }
    dropOwnErrors();
    YMESA(glReadPixels)(x, y, width, height, wide[k].format, wide[k].type, read.data());
    if (YMESA(glGetError)() != GL_NO_ERROR) continue;
    if (depth24Bytes) {
      std::vector<uint8_t> depth(count * 4);
      convertPixels(wide[k].format, wide[k].type, read.data(), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth.data(), count);
      for (size_t i = 0; i < count; ++i) {
        uint32_t d;
        memcpy(&d, &depth[i * 4], 4);
        d >>= 8;
        out[i * 3 + 0] = static_cast<uint8_t>(d);
        out[i * 3 + 1] = static_cast<uint8_t>(d >> 8);
        out[i * 3 + 2] = static_cast<uint8_t>(d >> 16);
      }
      return true;
    }
    if (convertPixels(wide[k].format, wide[k].type, read.data(), f, type, out, count)) return true;
  }
  memset(out, 0, total);
  return false;
}

bool writePacked(const PackState& pack, const uint8_t* tight, size_t rowBytes, GLsizei height, size_t pixelSize,
                 void* pixels) {
  if (height <= 0 || rowBytes == 0 || pixelSize == 0) return true;
  const size_t rowPixels = pack.rowLength > 0 ? static_cast<size_t>(pack.rowLength) : rowBytes / pixelSize;
  const size_t stride = alignUp(rowPixels * pixelSize, pack.alignment);
  const size_t start = static_cast<size_t>(pack.skipRows > 0 ? pack.skipRows : 0) * stride +
                       static_cast<size_t>(pack.skipPixels > 0 ? pack.skipPixels : 0) * pixelSize;
  const size_t span = start + stride * static_cast<size_t>(height - 1) + rowBytes;
  auto write = [&](uint8_t* dst) {
    for (GLsizei r = 0; r < height; ++r)
      memcpy(dst + start + static_cast<size_t>(r) * stride, tight + static_cast<size_t>(r) * rowBytes, rowBytes);
  };
  if (pack.packBuffer == 0) {
    if (pixels) write(static_cast<uint8_t*>(pixels));
    return true;
  }
  GLint size = 0, mapped = 0;
  YMESA(glGetBufferParameteriv)(GL_PIXEL_PACK_BUFFER, GL_BUFFER_SIZE, &size);
  YMESA(glGetBufferParameteriv)(GL_PIXEL_PACK_BUFFER, GL_BUFFER_MAPPED, &mapped);
  const uintptr_t offset = reinterpret_cast<uintptr_t>(pixels);
  if (mapped || size <= 0 || offset > static_cast<size_t>(size) || span > static_cast<size_t>(size) - offset) return false;
  void* p = YMESA(glMapBufferRange)(GL_PIXEL_PACK_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(span),
                                    GL_MAP_WRITE_BIT);
  if (!p) return false;
  write(static_cast<uint8_t*>(p));
  YMESA(glUnmapBuffer)(GL_PIXEL_PACK_BUFFER);
  return true;
}

UnpackState UnpackState::current() {
  UnpackState s;
  YMESA(glGetIntegerv)(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.buffer);
  YMESA(glGetIntegerv)(GL_UNPACK_ALIGNMENT, &s.alignment);
  YMESA(glGetIntegerv)(GL_UNPACK_ROW_LENGTH, &s.rowLength);
  YMESA(glGetIntegerv)(GL_UNPACK_IMAGE_HEIGHT, &s.imageHeight);
  YMESA(glGetIntegerv)(GL_UNPACK_SKIP_PIXELS, &s.skipPixels);
  YMESA(glGetIntegerv)(GL_UNPACK_SKIP_ROWS, &s.skipRows);
  YMESA(glGetIntegerv)(GL_UNPACK_SKIP_IMAGES, &s.skipImages);
  return s;
}

void UnpackState::tight() {
  YMESA(glBindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
  YMESA(glPixelStorei)(GL_UNPACK_ALIGNMENT, 1);
  YMESA(glPixelStorei)(GL_UNPACK_ROW_LENGTH, 0);
  YMESA(glPixelStorei)(GL_UNPACK_IMAGE_HEIGHT, 0);
  YMESA(glPixelStorei)(GL_UNPACK_SKIP_PIXELS, 0);
  YMESA(glPixelStorei)(GL_UNPACK_SKIP_ROWS, 0);
  YMESA(glPixelStorei)(GL_UNPACK_SKIP_IMAGES, 0);
}

void UnpackState::restore() const {
  YMESA(glPixelStorei)(GL_UNPACK_SKIP_IMAGES, skipImages);
  YMESA(glPixelStorei)(GL_UNPACK_SKIP_ROWS, skipRows);
  YMESA(glPixelStorei)(GL_UNPACK_SKIP_PIXELS, skipPixels);
  YMESA(glPixelStorei)(GL_UNPACK_IMAGE_HEIGHT, imageHeight);
  YMESA(glPixelStorei)(GL_UNPACK_ROW_LENGTH, rowLength);
  YMESA(glPixelStorei)(GL_UNPACK_ALIGNMENT, alignment);
  YMESA(glBindBuffer)(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(buffer));
}

bool unpackPixels(const UnpackState& unpack, const void* data, GLsizei width, GLsizei height, GLsizei depth,
                  size_t pixelSize, std::vector<uint8_t>* out) {
  if (width <= 0 || height <= 0 || depth <= 0 || pixelSize == 0) return false;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height), d = static_cast<size_t>(depth);
  const size_t rowBytes = w * pixelSize;
  const size_t stride = alignUp((unpack.rowLength > 0 ? static_cast<size_t>(unpack.rowLength) : w) * pixelSize,
                                unpack.alignment);
  const size_t imageRows = unpack.imageHeight > 0 ? static_cast<size_t>(unpack.imageHeight) : h;
  const size_t imageStride = stride * imageRows;
  // Skipped images count for 3D uploads only (depth above 1 or a 3D call: the caller passes the
  // state it means).
  const size_t start = static_cast<size_t>(unpack.skipImages > 0 ? unpack.skipImages : 0) * imageStride +
                       static_cast<size_t>(unpack.skipRows > 0 ? unpack.skipRows : 0) * stride +
                       static_cast<size_t>(unpack.skipPixels > 0 ? unpack.skipPixels : 0) * pixelSize;
  const size_t span = start + (d - 1) * imageStride + (h - 1) * stride + rowBytes;
  try {
    out->resize(rowBytes * h * d);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return withUnpackSource(unpack.buffer, data, span, [&](const uint8_t* src) {
    for (size_t z = 0; z < d; ++z)
      for (size_t y = 0; y < h; ++y)
        memcpy(out->data() + (z * h + y) * rowBytes, src + start + z * imageStride + y * stride, rowBytes);
  });
}

bool unpackBytes(const void* data, size_t n, std::vector<uint8_t>* out) {
  GLint buffer = 0;
  YMESA(glGetIntegerv)(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer);
  try {
    out->resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return withUnpackSource(buffer, data, n, [&](const uint8_t* src) { memcpy(out->data(), src, n); });
}

bool isPaletted(GLenum internalFormat) { return paletteOf(internalFormat) != nullptr; }

void palettedDecodedFormat(GLenum internalFormat, GLenum* format, GLenum* type) {
  const Palette* p = paletteOf(internalFormat);
  *format = p ? p->format : 0;
  *type = p ? p->type : 0;
}

size_t palettedUploadSize(GLenum internalFormat, GLsizei width, GLsizei height, GLint levels) {
  const Palette* p = paletteOf(internalFormat);
  if (!p || width <= 0 || height <= 0) return 0;
  size_t size = paletteBytes(*p);
  for (GLint l = 0; l < levels; ++l) size += indexBytes(*p, levelSize(width, l) * levelSize(height, l));
  return size;
}

bool decodePaletted(GLenum internalFormat, GLsizei width, GLsizei height, GLint level, const uint8_t* data,
                    size_t size, std::vector<uint8_t>* out) {
  const Palette* p = paletteOf(internalFormat);
  if (!p || level < 0 || size < palettedUploadSize(internalFormat, width, height, level + 1)) return false;
  const uint8_t* indices = data + palettedUploadSize(internalFormat, width, height, level);
  const size_t pixels = levelSize(width, level) * levelSize(height, level);
  out->resize(pixels * p->entryBytes);
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t b = p->indexBits == 4 ? indices[i / 2] : indices[i];
    const size_t index = p->indexBits == 4 ? ((i & 1) ? (b & 0xF) : (b >> 4)) : b;
    memcpy(out->data() + i * p->entryBytes, data + index * p->entryBytes, p->entryBytes);
  }
  return true;
}

bool compressedBlock(GLenum internalFormat, int* blockWidth, int* blockHeight, int* blockBytes) {
  for (const Block& b : kBlocks) {
    if (b.internalFormat != internalFormat) continue;
    *blockWidth = b.width, *blockHeight = b.height, *blockBytes = b.bytes;
    return true;
  }
  for (GLenum base : {GLenum(GL_COMPRESSED_RGBA_ASTC_4x4_KHR), GLenum(GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR)}) {
    if (internalFormat >= base && internalFormat < base + 14) {
      *blockWidth = kAstcBlocks[internalFormat - base][0];
      *blockHeight = kAstcBlocks[internalFormat - base][1];
      *blockBytes = 16;
      return true;
    }
  }
  return false;
}

size_t compressedImageSize(GLenum internalFormat, GLsizei width, GLsizei height, GLsizei depth) {
  if (width <= 0 || height <= 0) return 0;
  const size_t layers = depth > 0 ? static_cast<size_t>(depth) : 1;
  if (const Palette* p = paletteOf(internalFormat))
    return paletteBytes(*p) + indexBytes(*p, static_cast<size_t>(width) * static_cast<size_t>(height) * layers);
  int bw, bh, bytes;
  if (!compressedBlock(internalFormat, &bw, &bh, &bytes)) return 0;
  return static_cast<size_t>((width + bw - 1) / bw) * static_cast<size_t>((height + bh - 1) / bh) * layers *
         static_cast<size_t>(bytes);
}

bool isKeptCompressed(GLenum internalFormat) {
  switch (internalFormat) {
    case GL_ATC_RGB_AMD:
    case GL_ATC_RGBA_EXPLICIT_ALPHA_AMD:
    case GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD:
    case GL_3DC_X_AMD:
    case GL_3DC_XY_AMD:
      return true;
    default:
      return false;
  }
}

bool readableThroughFramebuffer(GLenum internalFormat, GLenum type) {
  if (internalFormat == GL_RGBA || internalFormat == GL_RGB)
    return type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 ||
           type == GL_UNSIGNED_SHORT_5_5_5_1;
  for (GLenum f : kRenderable)
    if (f == internalFormat) return true;
  return false;
}

bool isDepthOrStencilFormat(GLenum format) {
  switch (format) {
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_STENCIL:
    case GL_STENCIL_INDEX:
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32F:
    case GL_DEPTH24_STENCIL8:
    case GL_DEPTH32F_STENCIL8:
    case GL_STENCIL_INDEX8:
      return true;
    default:
      return false;
  }
}

void own_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
  if (!isSizedRead(format)) {
    // What Mesa reads itself stays Mesa's; only a combination it refuses for this framebuffer
    // is read here.
    keepProgramError();
    YMESA(glReadPixels)(x, y, width, height, format, type, pixels);
    const GLenum e = YMESA(glGetError)();
    if (e == GL_NO_ERROR) return;
    if (e != GL_INVALID_OPERATION || !pixelBytes(format, type)) return recordError(e);
  }
  if (width < 0 || height < 0) return recordError(GL_INVALID_VALUE);
  const size_t pixel = pixelBytes(format, type);
  if (!pixel) return recordError(GL_INVALID_ENUM);
  if (width == 0 || height == 0) return;
  keepProgramError();
  if (YMESA(glCheckFramebufferStatus)(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    dropOwnErrors();
    return recordError(GL_INVALID_FRAMEBUFFER_OPERATION);
  }
  size_t rowBytes = 0, total = 0;
  if (!mulFits(static_cast<size_t>(width), pixel, &rowBytes) || !mulFits(rowBytes, static_cast<size_t>(height), &total))
    return recordError(GL_OUT_OF_MEMORY);
  std::vector<uint8_t> tight;
  try {
    tight.resize(total);
  } catch (const std::bad_alloc&) {
    return recordError(GL_OUT_OF_MEMORY);
  }
  const PackState pack;
  PackState::tight();
  const bool read = readRegionTight(x, y, width, height, format, type, tight.data());
  pack.restore();
  dropOwnErrors();
  if (!read) return recordError(GL_INVALID_OPERATION);
  const bool written = writePacked(pack, tight.data(), rowBytes, height, pixel, pixels);
  dropOwnErrors();
  if (!written) recordError(GL_INVALID_OPERATION);
}

}  // namespace ystandin

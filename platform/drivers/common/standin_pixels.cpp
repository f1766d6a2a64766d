// Client pixel formats and ETC1 (see standin_pixels.h).
#include "standin_pixels.h"

// Turns pixels and ETC1 blocks into other layouts using arithmetic alone; prototypes are switched
// off here, before the GL headers, so that they supply just enums and types. A conversion first
// resolves each format and type pair to a Layout, then sends every pixel through four doubles:
// decode fills them from the source and encode rounds them into the destination. The tables of
// component roles and bit fields drive both directions, so a change to a row affects reading and
// writing alike. The ETC1 decoder is separate, working block by block into a small texel array
// that is clipped to the image. Nothing is kept between calls.
#define GL_GLES_PROTOTYPES 0
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
#include <math.h>
#include <string.h>

namespace ystandin {

namespace {

// ---- client formats: which of (r, g, b, a) each component of a pixel is ----
//
// A pixel is carried as four doubles: red, green, blue, alpha for colour; depth in the first and
// stencil in the second for depth and stencil formats.
struct Roles {
  GLenum format;
  int count;
  // The index in the four doubles that each component, in memory order, is read into and written
  // from. Just the first count entries are used; the rest are zero filler.
  int slot[4];
  bool integer;    // values are not normalised
  bool luminance;  // the first component is also green and blue
};
// BGRA shows how the slots work: its slots {2, 1, 0, 3} send the first component in memory to
// index 2, blue. Converting to RGBA then needs no special case, because the RGBA row writes index
// 0 first.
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
  // The distance of each field from the word's lowest bit. In 5_6_5 the first component sits at
  // shift 11, so the word 0xF800 decodes to red 31 of 31 and nothing else; the _REV type starts at
  // shift 0 instead.
  int shift[4];
};
const Packed kPacked[] = {
    {GL_UNSIGNED_SHORT_5_6_5, 2, 3, {5, 6, 5}, {11, 5, 0}},
    {GL_UNSIGNED_SHORT_4_4_4_4, 2, 4, {4, 4, 4, 4}, {12, 8, 4, 0}},
    {GL_UNSIGNED_SHORT_5_5_5_1, 2, 4, {5, 5, 5, 1}, {11, 6, 1, 0}},
    {GL_UNSIGNED_INT_2_10_10_10_REV, 4, 4, {10, 10, 10, 2}, {0, 10, 20, 30}},
    {GL_UNSIGNED_INT_24_8, 4, 2, {24, 8}, {8, 0}},
};

const Roles* rolesOf(GLenum format) {
  for (const Roles& r : kRoles)
    if (r.format == format) return &r;
  return nullptr;
}

// Zero means that the type is not a plain scalar, which layoutOf turns into a refusal. The two
// half-float enums have different values, so both have to be listed here and in the load and store
// switches.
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

// The fields of l are usable just when this returns true; on a refusal bytes may be left as it
// was. Packed types are tried first, then the three special 4- and 8-byte types, and what remains
// must be one scalar per component.
bool layoutOf(GLenum format, GLenum type, Layout* l) {
  l->roles = rolesOf(format);
  l->type = type;
  l->packed = nullptr;
  if (!l->roles) return false;
  const int n = l->roles->count;
  for (const Packed& p : kPacked) {
    if (p.type != type) continue;
    // A packed word must have exactly as many fields as the format has components: 5_6_5 goes with
    // RGB but not with RGBA.
    if (p.count != n) return false;
    // RG also has two components and would pass the count test with 24_8, so that type and the
    // depth-stencil format are tied to each other in both directions.
    if ((type == GL_UNSIGNED_INT_24_8) != (format == GL_DEPTH_STENCIL)) return false;
    // BGRA has four components, so without this line it would be accepted with types such as
    // 4_4_4_4.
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
  // Depth-stencil exists just in its two combined types, handled above; two separate scalars are
  // not a layout of it.
  if (format == GL_DEPTH_STENCIL) return false;
  l->bytes = scalarBytes(type) * static_cast<size_t>(n);
  return l->bytes != 0;
}

// ---- small floats ----

float halfToFloat(uint16_t h) {
  // The scale for normal values is e - 25 because the mantissa is taken as the integer 1024 + m:
  // 15 is the bias and 10 the mantissa width. For 0x3C00, e is 15 and m is 0, giving 1024 * 2^-10
  // = 1.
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
  // Values too large, infinity included, become the largest finite number instead of infinity:
  // 65024 with 6 mantissa bits. floatToHalf relies on this for 65504 up to 65520.
  if (v >= largest) return (30u << mbits) | (one - 1);
  // Below 2^-14 the exponent field is 0 and the mantissa counts steps of 2^(-14 - mbits). If
  // rounding reaches 1 << mbits, the carry lands in the exponent field and gives exactly 2^-14, so
  // no extra case is needed.
  if (v < ldexp(1.0, -14)) return static_cast<uint32_t>(lround(v / ldexp(1.0, -14 - mbits)));
  int e = 0;
  frexp(v, &e);
  // frexp returns a fraction in [0.5, 1), while the format wants one in [1, 2), hence one less.
  // For v = 1 it gives e = 1, so exponent is 0 and the stored field is 15.
  int exponent = e - 1;
  long m = lround((v / ldexp(1.0, exponent) - 1.0) * one);
  // Rounding can bring the mantissa up to a full 2.0; it then becomes 1.0 at the next exponent.
  // With 6 bits, 1.999 gives m = 64, which is stored as 2.0.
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
  // 65520 is halfway between 65504, the largest half, and the next step, 65536, so from there on
  // values round to infinity. The test has to precede the encoder, which would saturate them.
  if (a >= 65520.0) return sign | 0x7C00;
  return sign | static_cast<uint16_t>(encodeUnsignedFloat(a, 10));
}

uint32_t encodeRGB9E5(const double in[3]) {
  const double largest = ldexp(511.0 / 512.0, 16);
  double c[3];
  double top = 0;
  for (int k = 0; k < 3; ++k) {
    // Each channel is limited to [0, 65408], the range of the format; the comparison with 0 is
    // false for NaN, so NaN becomes 0 as well.
    c[k] = in[k] > 0 ? (in[k] < largest ? in[k] : largest) : 0;
    if (c[k] > top) top = c[k];
  }
  if (top <= 0) return 0;
  // The brightest channel picks the exponent for all three, so that its mantissa uses the full
  // nine bits. For top = 1 the biased exponent is 16 and the scale 2^-8, so the mantissa is 256
  // and decode returns 256 * 2^-8 = 1.
  int exponent = static_cast<int>(floor(log2(top)));
  if (exponent < -16) exponent = -16;
  exponent += 16;  // the shared exponent, biased by 15, plus one
  double scale = ldexp(1.0, exponent - 15 - 9);
  // A top just under a power of two can round to 512, which nine bits cannot hold. For 0.9999 the
  // scale 2^-9 gives 512; doubling the scale and raising the exponent stores 256 instead.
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

// Integer formats return the raw number and normalised ones divide it by the largest value of the
// type. The two float types return early and ignore the integer flag, so their values are neither
// scaled nor limited.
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
  // A signed type has one more negative value than positive ones: the byte -128 gives -128/127,
  // which is held at -1, so -128 and -127 both read as -1.
  return isSigned && v < -1 ? -1 : v;
}

double clampTo(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

void storeScalar(GLenum type, double v, bool integer, uint8_t* p) {
  // Converting NaN to an integer type is undefined in C++, so it becomes 0 first. This applies to
  // the float destinations too.
  if (isnan(v)) v = 0;
  // Integer values are rounded and then limited to [lo, hi]. Normalised values are limited to [0,
  // 1], or [-1, 1] for signed types, and scaled by hi alone: -1 becomes the byte -127, not -128,
  // and 0.5 in an unsigned byte becomes round(127.5) = 128.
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

// The defaults are set before reading, so components the format lacks come out as 0, and alpha as
// 1. Luminance is spread to green and blue last, once the first component has been read.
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
    // The stencil is the low byte of the second word, which is its first byte on a little-endian
    // host; the other 24 bits are not read. encode writes the whole word, leaving those bits 0.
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
      // Normalised fields scale by the mask, the largest value of the field: 0.5 in a 5-bit field
      // becomes round(15.5) = 16. The stencil of a depth-stencil pixel is rounded and limited but
      // not scaled.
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

}  // namespace

size_t formatPixelBytes(uint32_t format, uint32_t type) {
  Layout l;
  return layoutOf(format, type, &l) ? l.bytes : 0;
}

bool convertFormatPixels(uint32_t srcFormat, uint32_t srcType, const uint8_t* src, uint32_t dstFormat, uint32_t dstType,
                         uint8_t* dst, size_t count) {
  Layout from, to;
  // Both layouts are settled before the first write, so a refusal leaves dst untouched.
  if (!layoutOf(srcFormat, srcType, &from) || !layoutOf(dstFormat, dstType, &to)) return false;
  if (srcFormat == dstFormat && srcType == dstType) {
    // Equal layouts are copied byte for byte, which also preserves bit patterns that the trip
    // through doubles would change, such as NaN. memcpy requires that src and dst do not overlap.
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

namespace {

// The intensity modifiers of ETC1, by table codeword: the small and the large step.
const int kEtc1Modifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};

uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One 4x4 block into the 16 RGB texels of out (row-major).
void decodeEtc1Block(const uint8_t* b, uint8_t out[16][3]) {
  uint64_t bits = 0;
  // The block is read as one big-endian 64-bit number, so that bit 63 is the top bit of the first
  // byte; field takes the highest bit and the width of a value.
  for (int i = 0; i < 8; ++i) bits = bits << 8 | b[i];
  const auto field = [&](int high, int width) { return static_cast<int>((bits >> (high - width + 1)) & ((1u << width) - 1)); };
  int base[2][3];
  if (field(33, 1)) {  // differential: a 5-bit colour and a 3-bit signed difference
    for (int c = 0; c < 3; ++c) {
      const int first = field(63 - 8 * c, 5);
      int delta = field(58 - 8 * c, 3);
      // The three bits are two's complement: 4 to 7 stand for -4 to -1. The second colour is the
      // first plus this difference, wrapped to five bits.
      if (delta >= 4) delta -= 8;
      const int second = (first + delta) & 31;
      // Repeating the top bits at the bottom widens 5 bits to 8 so that the ends stay exact: 31
      // becomes 255, 0 stays 0 and 16 becomes 132. Multiplying by 17 below does the same for 4
      // bits.
      base[0][c] = first << 3 | first >> 2;
      base[1][c] = second << 3 | second >> 2;
    }
  } else {  // individual: two 4-bit colours
    for (int c = 0; c < 3; ++c) {
      base[0][c] = field(63 - 8 * c, 4) * 17;
      base[1][c] = field(59 - 8 * c, 4) * 17;
    }
  }
  const int table[2] = {field(39, 3), field(36, 3)};
  const bool flip = field(32, 1) != 0;
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 4; ++y) {
      const int i = x * 4 + y;  // pixels are numbered down the columns
      // With flip set the two halves of the block lie one above the other, otherwise side by side;
      // each has its own base colour and modifier table.
      const int sub = flip ? (y >= 2) : (x >= 2);
      // The two index bits of a texel lie 16 bits apart. The low bit picks the small or large step
      // and the high bit makes it negative: with base 132 and table 0, index 3 gives 132 - 8 =
      // 124. For x = 1, y = 2, i is 6, so bits 22 and 6 are read.
      const int index = static_cast<int>((bits >> (i + 16)) & 1) << 1 | static_cast<int>((bits >> i) & 1);
      const int step = kEtc1Modifiers[table[sub]][index & 1];
      const int modifier = index & 2 ? -step : step;
      for (int c = 0; c < 3; ++c) out[y * 4 + x][c] = clampByte(base[sub][c] + modifier);
    }
  }
}

}  // namespace

bool decodeEtc1(const uint8_t* data, size_t size, int width, int height, uint8_t* rgb) {
  if (width <= 0 || height <= 0 || !data) return false;
  const size_t across = (static_cast<size_t>(width) + 3) / 4, down = (static_cast<size_t>(height) + 3) / 4;
  // Dividing size instead of multiplying the block count by 8 avoids an overflow in that product.
  // A 5 x 5 image needs 2 x 2 blocks, so 32 bytes.
  if (size / 8 < across * down) return false;
  uint8_t block[16][3];
  for (size_t by = 0; by < down; ++by) {
    for (size_t bx = 0; bx < across; ++bx) {
      decodeEtc1Block(data + (by * across + bx) * 8, block);
      // Blocks at the right and bottom edges reach past the image, so only the texels inside it
      // are copied; rgb has no room for the others.
      for (size_t y = 0; y < 4 && by * 4 + y < static_cast<size_t>(height); ++y)
        for (size_t x = 0; x < 4 && bx * 4 + x < static_cast<size_t>(width); ++x)
          memcpy(rgb + ((by * 4 + y) * static_cast<size_t>(width) + bx * 4 + x) * 3, block[y * 4 + x], 3);
    }
  }
  return true;
}

bool isAtcOr3dc(uint32_t internalFormat) {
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

}  // namespace ystandin

// Pixel conversion, framebuffer reads in any client format and type, and the vendor's compressed
// formats the driver decodes or keeps itself (see gles2_readback.h).
#include "gles2_readback.h"

#include <math.h>
#include <string.h>

#include <new>

#include "standin_pixels.h"

namespace ystandin {

namespace {

// The vendor's sized read formats and the client format each reads as.
struct SizedRead {
  GLenum sized, format;
};
// A format without a row here reads as itself. Since isSizedRead detects a row by the format
// changing, a row that maps a format to itself would go unnoticed.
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

// Looks the format up in kSizedReads and returns it unchanged when it has no row, so unsized and
// unknown formats pass through: GL_RGB565 gives GL_RGB, and GL_RGB gives GL_RGB.
GLenum readFormatOf(GLenum format) {
  for (const SizedRead& s : kSizedReads)
    if (s.sized == format) return s.format;
  return format;
}

bool isSizedRead(GLenum format) { return readFormatOf(format) != format; }

// False means the product overflowed; *out then holds the wrapped value and must not be used as a
// size.
bool mulFits(size_t a, size_t b, size_t* out) { return !__builtin_mul_overflow(a, b, out); }

// Rounds n up to a multiple of alignment by integer division: 10 bytes at alignment 4 give 13 / 4
// * 4 = 12. Zero or negative alignment counts as 1, which also keeps the division from being by
// zero.
size_t alignUp(size_t n, GLint alignment) {
  const size_t a = alignment > 0 ? static_cast<size_t>(alignment) : 1;
  return (n + a - 1) / a * a;
}

// The wider reads tried, in order, for a client format and type Mesa does not read directly.
struct ReadAs {
  GLenum format, type;
};

// Fills out from the front and returns how many entries are set. The order is the order of
// preference, and no list may be longer than the three entries of out. The list may contain the
// client's own pair; readRegionTight skips that one.
size_t wideReads(GLenum format, GLenum type, ReadAs out[3]) {
  auto set = [&](std::initializer_list<ReadAs> l) {
    size_t n = 0;
    for (const ReadAs& r : l) out[n++] = r;
    return n;
  };
  // Depth, stencil and integer formats stay within their own kind, because GL does not read them
  // as normalized colour.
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
      // The signedness of the client type goes first, so it normally matches the framebuffer; the
      // other one is the fallback.
      if (type == GL_BYTE || type == GL_SHORT || type == GL_INT)
        return set({{GL_RGBA_INTEGER, GL_INT}, {GL_RGBA_INTEGER, GL_UNSIGNED_INT}});
      return set({{GL_RGBA_INTEGER, GL_UNSIGNED_INT}, {GL_RGBA_INTEGER, GL_INT}});
    default:
      break;
  }
  // These types keep at most 8 bits a channel, so a byte read is tried first. Any other type
  // starts with float, since going through bytes would cut its values down to 256 steps.
  if (type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 ||
      type == GL_UNSIGNED_SHORT_5_5_5_1)
    return set({{GL_RGBA, GL_UNSIGNED_BYTE}, {GL_RGBA, GL_FLOAT}});
  return set({{GL_RGBA, GL_FLOAT}, {GL_RGBA, GL_UNSIGNED_BYTE}});
}

// Runs fn with the bytes [data, data + n) of an upload: client memory, or the bound unpack
// buffer's bytes at offset data, mapped for the call.
template <typename F>
bool withUnpackSource(GLint unpackBuffer, const void* data, size_t n, F fn) {
  // Without an unpack buffer data is a real pointer. Null returns false without running fn.
  if (unpackBuffer == 0) {
    if (!data) return false;
    fn(static_cast<const uint8_t*>(data));
    return true;
  }
  GLint size = 0, mapped = 0;
  YMESA(glGetBufferParameteriv)(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_SIZE, &size);
  YMESA(glGetBufferParameteriv)(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_MAPPED, &mapped);
  // With a buffer bound, the pointer argument carries a byte offset and must not be dereferenced.
  const uintptr_t offset = reinterpret_cast<uintptr_t>(data);
  // The offset is tested before it is subtracted, so the subtraction can't wrap: with size 100 and
  // offset 90, 10 bytes are left and n = 20 is refused. An already mapped buffer can't be mapped
  // again, and GL rejects a map of zero length.
  if (mapped || size <= 0 || offset > static_cast<size_t>(size) || n > static_cast<size_t>(size) - offset || n == 0)
    return false;
  // The map starts at the offset, so fn gets a pointer to its first byte just as with client
  // memory and adds nothing itself.
  const void* p = YMESA(glMapBufferRange)(GL_PIXEL_UNPACK_BUFFER, static_cast<GLintptr>(offset),
                                           static_cast<GLsizeiptr>(n), GL_MAP_READ_BIT);
  if (!p) return false;
  // The pointer is good only until the unmap below, so fn must copy what it needs and not keep it.
  fn(static_cast<const uint8_t*>(p));
  YMESA(glUnmapBuffer)(GL_PIXEL_UNPACK_BUFFER);
  return true;
}

// ---- paletted formats ----

struct Palette {
  // entryBytes must equal the size of one pixel of format and type: decodePaletted copies entries
  // out as they are, and palettedDecodedFormat reports that pair for the result.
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

// The palette holds an entry for each possible index, used or not: 4-bit RGB8 takes 16 * 3 = 48
// bytes, 8-bit RGBA8 takes 256 * 4 = 1024.
size_t paletteBytes(const Palette& p) { return (size_t{1} << p.indexBits) * p.entryBytes; }

// 4-bit indices are packed two to a byte across the whole level, with no padding at row ends. An
// odd count rounds up, so 5 pixels take 3 bytes.
size_t indexBytes(const Palette& p, size_t pixels) { return p.indexBits == 4 ? (pixels + 1) / 2 : pixels; }

// Halves once a level and stops at 1: a side of 5 gives 5, 2, 1, 1. Levels from 31 up skip the
// shift and also give 1. level must not be negative.
size_t levelSize(GLsizei n, GLint level) {
  size_t v = level < 31 ? static_cast<size_t>(n) >> level : 0;
  return v > 0 ? v : 1;
}

// ---- block-compressed formats ----

struct Block {
  // width and height are the pixels one block covers, bytes its stored size.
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

// Returns 0 for a combination that can't be handled, which callers test for. The 24-bit depth case
// must come before readFormatOf, which would turn it into plain GL_DEPTH_COMPONENT and lose the
// 3-byte layout.
size_t pixelBytes(GLenum format, GLenum type) {
  if (format == GL_DEPTH_COMPONENT24 && type == GL_UNSIGNED_BYTE) return 3;
  return formatPixelBytes(readFormatOf(format), type);
}

bool convertPixels(GLenum srcFormat, GLenum srcType, const uint8_t* src, GLenum dstFormat, GLenum dstType,
                   uint8_t* dst, size_t count) {
  return convertFormatPixels(srcFormat, srcType, src, dstFormat, dstType, dst, count);
}

// Tries the client's own format and type first, then the wider reads of wideReads, converting the
// first one that works. out must hold width * height * pixelBytes bytes, and the caller must have
// set tight packing with no pack buffer bound, because glReadPixels writes straight to these
// pointers. When no read succeeds out is zeroed; a request refused by the size checks leaves it
// untouched.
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
    // The error state must be empty before the read, or the glGetError after it could report an
    // older error and a good read would be taken for a failed one.
    dropOwnErrors();
    YMESA(glReadPixels)(x, y, width, height, f, type, out);
    if (YMESA(glGetError)() == GL_NO_ERROR) return true;
  }
  // The wide list is picked by the unsized format f, so GL_RGB565 gets the same candidates as
  // GL_RGB.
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
      // Leaves the loop for the memset below, so running out of memory ends like any other failed
      // read.
      break;
    }
    dropOwnErrors();
    YMESA(glReadPixels)(x, y, width, height, wide[k].format, wide[k].type, read.data());
    if (YMESA(glGetError)() != GL_NO_ERROR) continue;
    if (depth24Bytes) {
      // Whatever depth type was read is brought to 32-bit integers first, so the byte split below
      // has one case to handle.
      std::vector<uint8_t> depth(count * 4);
      convertPixels(wide[k].format, wide[k].type, read.data(), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth.data(), count);
      for (size_t i = 0; i < count; ++i) {
        uint32_t d;
        memcpy(&d, &depth[i * 4], 4);
        // Drops the low 8 bits and stores the rest low byte first: 0x12345678 becomes 0x123456,
        // written as 56 34 12.
        d >>= 8;
        out[i * 3 + 0] = static_cast<uint8_t>(d);
        out[i * 3 + 1] = static_cast<uint8_t>(d >> 8);
        out[i * 3 + 2] = static_cast<uint8_t>(d >> 16);
      }
      return true;
    }
    // A failed conversion moves on to the next wider read instead of ending the call.
    if (convertPixels(wide[k].format, wide[k].type, read.data(), f, type, out, count)) return true;
  }
  memset(out, 0, total);
  return false;
}

// Spreads tightly packed rows over the layout the pack state asks for, in client memory or in the
// bound pack buffer. rowBytes is the length of a row in tight without padding. Having nothing to
// write counts as success; false means the buffer was mapped, too small or could not be mapped.
bool writePacked(const PackState& pack, const uint8_t* tight, size_t rowBytes, GLsizei height, size_t pixelSize,
                 void* pixels) {
  if (height <= 0 || rowBytes == 0 || pixelSize == 0) return true;
  // A row length of 0 means the image's own width. Three RGB byte pixels make 9 bytes, and
  // alignment 4 turns that into a stride of 12.
  const size_t rowPixels = pack.rowLength > 0 ? static_cast<size_t>(pack.rowLength) : rowBytes / pixelSize;
  const size_t stride = alignUp(rowPixels * pixelSize, pack.alignment);
  const size_t start = static_cast<size_t>(pack.skipRows > 0 ? pack.skipRows : 0) * stride +
                       static_cast<size_t>(pack.skipPixels > 0 ? pack.skipPixels : 0) * pixelSize;
  // The last row counts without its padding, as GL requires no bytes after the final pixel: two
  // rows of 9 bytes at stride 12 need 21 bytes, not 24.
  const size_t span = start + stride * static_cast<size_t>(height - 1) + rowBytes;
  auto write = [&](uint8_t* dst) {
    // Copying row by row leaves skipped pixels and row padding in the destination as they were.
    for (GLsizei r = 0; r < height; ++r)
      memcpy(dst + start + static_cast<size_t>(r) * stride, tight + static_cast<size_t>(r) * rowBytes, rowBytes);
  };
  if (pack.packBuffer == 0) {
    // A null client pointer writes nothing and still returns true.
    if (pixels) write(static_cast<uint8_t*>(pixels));
    return true;
  }
  GLint size = 0, mapped = 0;
  YMESA(glGetBufferParameteriv)(GL_PIXEL_PACK_BUFFER, GL_BUFFER_SIZE, &size);
  YMESA(glGetBufferParameteriv)(GL_PIXEL_PACK_BUFFER, GL_BUFFER_MAPPED, &mapped);
  const uintptr_t offset = reinterpret_cast<uintptr_t>(pixels);
  if (mapped || size <= 0 || offset > static_cast<size_t>(size) || span > static_cast<size_t>(size) - offset) return false;
  // No invalidate flag is given, because the bytes between the rows must survive the map.
  void* p = YMESA(glMapBufferRange)(GL_PIXEL_PACK_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(span),
                                    GL_MAP_WRITE_BIT);
  if (!p) return false;
  write(static_cast<uint8_t*>(p));
  YMESA(glUnmapBuffer)(GL_PIXEL_PACK_BUFFER);
  return true;
}

// Takes a snapshot of the context's unpack state, including the buffer binding. Call it before
// tight(), which overwrites those values without saving them.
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

// Unbinding the buffer makes the pointers of later uploads mean client memory again. Needs a
// matching restore() on a state taken beforehand, or the program's settings are lost.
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

// Gathers an upload laid out by unpack into rows without gaps, ordered by image and then row, so
// that out can be uploaded under tight(). Returns false for an empty size, for lack of memory or
// when the source can't be read; out may already have been resized by then.
bool unpackPixels(const UnpackState& unpack, const void* data, GLsizei width, GLsizei height, GLsizei depth,
                  size_t pixelSize, std::vector<uint8_t>* out) {
  if (width <= 0 || height <= 0 || depth <= 0 || pixelSize == 0) return false;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height), d = static_cast<size_t>(depth);
  const size_t rowBytes = w * pixelSize;
  const size_t stride = alignUp((unpack.rowLength > 0 ? static_cast<size_t>(unpack.rowLength) : w) * pixelSize,
                                unpack.alignment);
  // As with the row length, an image height of 0 means the upload's own height.
  const size_t imageRows = unpack.imageHeight > 0 ? static_cast<size_t>(unpack.imageHeight) : h;
  const size_t imageStride = stride * imageRows;
  // Skipped images count for 3D uploads only (depth above 1 or a 3D call: the caller passes the
  // state it means).
  const size_t start = static_cast<size_t>(unpack.skipImages > 0 ? unpack.skipImages : 0) * imageStride +
                       static_cast<size_t>(unpack.skipRows > 0 ? unpack.skipRows : 0) * stride +
                       static_cast<size_t>(unpack.skipPixels > 0 ? unpack.skipPixels : 0) * pixelSize;
  // Runs up to the last pixel used, without trailing padding. For 2x2 pixels of 4 bytes with a row
  // length of 4 and one image, the stride is 16 and the span 16 + 8 = 24 bytes.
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

// Copies n consecutive bytes and ignores row length, alignment and skips. It asks for the current
// buffer binding itself, so it must run before UnpackState::tight() unbinds the buffer, or an
// offset would be taken for a pointer.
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

// Gives the format and type of what decodePaletted puts out, or 0 for both when the format is not
// paletted.
void palettedDecodedFormat(GLenum internalFormat, GLenum* format, GLenum* type) {
  const Palette* p = paletteOf(internalFormat);
  *format = p ? p->format : 0;
  *type = p ? p->type : 0;
}

// One palette is followed by the indices of each level; levels is a count, not the last level's
// number. A 4-bit RGB8 image of 4x4 with 3 levels takes 48 + 8 + 2 + 1 = 59 bytes. With levels 0
// only the palette counts, which decodePaletted uses to find level 0.
size_t palettedUploadSize(GLenum internalFormat, GLsizei width, GLsizei height, GLint levels) {
  const Palette* p = paletteOf(internalFormat);
  if (!p || width <= 0 || height <= 0) return 0;
  size_t size = paletteBytes(*p);
  for (GLint l = 0; l < levels; ++l) size += indexBytes(*p, levelSize(width, l) * levelSize(height, l));
  return size;
}

// Decodes one level from data that starts at the shared palette, not at the level. The pixels come
// out tightly packed in the palette's own entry format.
bool decodePaletted(GLenum internalFormat, GLsizei width, GLsizei height, GLint level, const uint8_t* data,
                    size_t size, std::vector<uint8_t>* out) {
  const Palette* p = paletteOf(internalFormat);
  // Asks for level + 1 levels, so the data must reach to the end of the wanted level; levels after
  // it may be absent.
  if (!p || level < 0 || size < palettedUploadSize(internalFormat, width, height, level + 1)) return false;
  // The size of the palette and the levels before this one is exactly the offset of its indices.
  const uint8_t* indices = data + palettedUploadSize(internalFormat, width, height, level);
  const size_t pixels = levelSize(width, level) * levelSize(height, level);
  out->resize(pixels * p->entryBytes);
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t b = p->indexBits == 4 ? indices[i / 2] : indices[i];
    // The high half of a byte is the earlier pixel: 0xA3 gives index 10 for an even i and 3 for
    // the odd one after it.
    const size_t index = p->indexBits == 4 ? ((i & 1) ? (b & 0xF) : (b >> 4)) : b;
    memcpy(out->data() + i * p->entryBytes, data + index * p->entryBytes, p->entryBytes);
  }
  return true;
}

// On false the three outputs are left unset, so callers must test the result before using them.
bool compressedBlock(GLenum internalFormat, int* blockWidth, int* blockHeight, int* blockBytes) {
  for (const Block& b : kBlocks) {
    if (b.internalFormat != internalFormat) continue;
    *blockWidth = b.width, *blockHeight = b.height, *blockBytes = b.bytes;
    return true;
  }
  // The ASTC formats form two runs of 14 consecutive enums, and the distance from the run's start
  // indexes kAstcBlocks: 0x93B4 is entry 4, a 6x6 block. The block size varies, but each takes 16
  // bytes.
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

// Size of a single level, or 0 for an empty image or a format unknown to the tables. A depth of 0
// or less counts as one layer.
size_t compressedImageSize(GLenum internalFormat, GLsizei width, GLsizei height, GLsizei depth) {
  if (width <= 0 || height <= 0) return 0;
  const size_t layers = depth > 0 ? static_cast<size_t>(depth) : 1;
  // Paletted formats have no blocks, so they are handled before the block lookup; the palette is
  // counted once, whatever the number of layers.
  if (const Palette* p = paletteOf(internalFormat))
    return paletteBytes(*p) + indexBytes(*p, static_cast<size_t>(width) * static_cast<size_t>(height) * layers);
  int bw, bh, bytes;
  if (!compressedBlock(internalFormat, &bw, &bh, &bytes)) return 0;
  // Partly covered blocks are stored whole, hence the rounding up: 5x5 pixels in 4x4 blocks of 8
  // bytes take 2 * 2 * 8 = 32 bytes.
  return static_cast<size_t>((width + bw - 1) / bw) * static_cast<size_t>((height + bh - 1) / bh) * layers *
         static_cast<size_t>(bytes);
}

bool isKeptCompressed(GLenum internalFormat) { return isAtcOr3dc(internalFormat); }

// The type decides only for unsized GL_RGBA and GL_RGB, where it sets how the texels are stored. A
// sized format is looked up in kRenderable and its type ignored.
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

// Lets Mesa try first unless the format is a sized one, then reads into a tight temporary and lays
// that out by the program's pack state. Errors of the reads and queries made on the way are
// dropped, and the program sees only what recordError is given.
void own_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
  if (!isSizedRead(format)) {
    // What Mesa reads itself stays Mesa's; only a combination it refuses for this framebuffer
    // is read here.
    keepProgramError();
    YMESA(glReadPixels)(x, y, width, height, format, type, pixels);
    const GLenum e = YMESA(glGetError)();
    if (e == GL_NO_ERROR) return;
    // GL_INVALID_OPERATION is how GL refuses a format and type the framebuffer doesn't support, so
    // only that leads on to the converting read. Other errors, and pairs of unknown pixel size, go
    // to the program as they are.
    if (e != GL_INVALID_OPERATION || !pixelBytes(format, type)) return recordError(e);
  }
  // Sized formats arrive here without Mesa having checked the sizes. Negative values must be
  // stopped before the casts to size_t, which would make them huge.
  if (width < 0 || height < 0) return recordError(GL_INVALID_VALUE);
  const size_t pixel = pixelBytes(format, type);
  if (!pixel) return recordError(GL_INVALID_ENUM);
  if (width == 0 || height == 0) return;
  keepProgramError();
  // Checked up front so the program gets the framebuffer error; otherwise the reads would fail one
  // by one and end as GL_INVALID_OPERATION.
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
  // Must be constructed before tight(): restore() and writePacked both work from the program's
  // values it holds.
  const PackState pack;
  PackState::tight();
  const bool read = readRegionTight(x, y, width, height, format, type, tight.data());
  // Restoring comes before the result is tested, so a failed read also leaves the program's pack
  // state in place. writePacked needs it too, since it queries and maps the buffer bound to
  // GL_PIXEL_PACK_BUFFER.
  pack.restore();
  dropOwnErrors();
  if (!read) return recordError(GL_INVALID_OPERATION);
  const bool written = writePacked(pack, tight.data(), rowBytes, height, pixel, pixels);
  dropOwnErrors();
  // Reached when the pack buffer is mapped, too small for the span or can't be mapped.
  if (!written) recordError(GL_INVALID_OPERATION);
}

}  // namespace ystandin

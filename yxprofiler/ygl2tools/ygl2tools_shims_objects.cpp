// The shims of the objects (the OBJECTS rows of gl2.def): buffers, textures, renderbuffers,
// framebuffers, vertex arrays and samplers.
//
// The uploads carry the application's bytes while their capture switch is on: a buffer's data,
// a texture's pixels (gathered row by row from where the unpack state puts them, so that the
// block is the tight image whatever the alignment or row length) and compressed data; sizes
// taken from the arguments are checked before any application memory is read. After the call
// the object the call changed is reported (state, then contents) while the switch is on. A
// renderbuffer binding and the texture image calls report the bin configuration again.
#include <GLES3/gl3.h>
#include <string.h>

#include <type_traits>

#include "ygl2tools_shim.h"
#include "ygl2tools_util.h"

namespace {

bool textureCapture(const YGL2Call& call) { return YGL2Call::on(call.logging().textureContents) != 0; }
bool bufferCapture(const YGL2Call& call) { return YGL2Call::on(call.logging().bufferContents) != 0; }

// The block of a call's memory when its switch is on and the memory is given; a negative size, or
// one whose payload would not fit in 32 bits, is an empty block.
YGL2Block clientBytes(bool capture, const void* data, int64_t size) {
  if (!capture || !data || size <= 0 || size > 0x7FFFFFFFll) return YGL2Block{nullptr, 0};
  return YGL2Block{data, static_cast<uint32_t>(size)};
}

// Where the driver reads an image of width x height x depth pixels of (format, type) from pixels:
// the unpack alignment, row length, image height and skips of the context. Empty when the pixels
// have no bytes-per-pixel rule, when a pixel unpack buffer is bound (pixels is then an offset) or
// when a size is negative or too large.
YGL2Rows unpackRows(const YGL2Call& call, const void* pixels, int64_t width, int64_t height, int64_t depth,
                    uint32_t format, uint32_t type) {
  YGL2Rows rows;
  const uint64_t bpp = ygl2ToolsTexBytesPerPixel(format, type);
  if (!pixels || bpp == 0 || width <= 0 || height <= 0 || depth <= 0) return rows;
  if (width > 0xFFFFFF || height > 0xFFFFFF || depth > 0xFFFFFF) return rows;
  const YGL2Driver drv = ygl2ToolsDriverOf(call.instance);
  if (drv.integer(GL_PIXEL_UNPACK_BUFFER_BINDING) != 0) return rows;
  int64_t alignment = drv.integer(GL_UNPACK_ALIGNMENT);
  if (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8) alignment = 4;
  int64_t rowLength = 0, imageHeight = 0, skipRows = 0, skipPixels = 0, skipImages = 0;
  // GL ES 3.0 and later have the unpack row length and skips.
  if (ygl2ToolsContextIsES3(call.instance, drv)) {
    rowLength = drv.integer(GL_UNPACK_ROW_LENGTH);
    skipRows = drv.integer(GL_UNPACK_SKIP_ROWS);
    skipPixels = drv.integer(GL_UNPACK_SKIP_PIXELS);
    if (depth > 1) {
      imageHeight = drv.integer(GL_UNPACK_IMAGE_HEIGHT);
      skipImages = drv.integer(GL_UNPACK_SKIP_IMAGES);
    }
  }
  if (rowLength < 0 || imageHeight < 0 || skipRows < 0 || skipPixels < 0 || skipImages < 0) return rows;
  const uint64_t rowBytes = static_cast<uint64_t>(width) * bpp;
  const uint64_t stridePixels = static_cast<uint64_t>(rowLength > 0 ? rowLength : width);
  const uint64_t rowStride = (stridePixels * bpp + alignment - 1) / alignment * alignment;
  const uint64_t imageStride = rowStride * static_cast<uint64_t>(imageHeight > 0 ? imageHeight : height);
  if (rowBytes > 0xFFFFFFFFull || rowBytes * height * depth > 0xFFFFFFF0ull) return rows;
  rows.first = static_cast<const uint8_t*>(pixels) + static_cast<uint64_t>(skipImages) * imageStride +
               static_cast<uint64_t>(skipRows) * rowStride + static_cast<uint64_t>(skipPixels) * bpp;
  rows.rowBytes = static_cast<uint32_t>(rowBytes);
  rows.rows = static_cast<uint32_t>(height);
  rows.images = static_cast<uint32_t>(depth);
  rows.rowStride = rowStride;
  rows.imageStride = imageStride;
  return rows;
}

// The state and contents of the texture bound to target after a call that changed one of its
// levels (dataGiven 0: the contents record carries zeros), while texture capture is on.
void reportTexture(const YGL2Call& call, GLint level, GLenum target, bool dataGiven) {
  if (call.flags && textureCapture(call))
    ygl2ToolsUtilSendCurrentTexture(call.instance, call.flags, level, target, dataGiven ? 1 : 0);
}

// The last pointer among a call's arguments (the pixels or data of the upload calls).
inline const void* pointerOrNull(const void* p) { return p; }
template <typename T, typename = std::enable_if_t<!std::is_pointer_v<T>>>
inline const void* pointerOrNull(const T&) {
  return nullptr;
}
template <typename... A>
const void* lastPointer(A&... args) {
  const void* p = nullptr;
  ((p = pointerOrNull(args)), ...);
  return p;
}

void reportBinConfiguration(const YGL2Call& call) {
  if (YGL2Call::on(call.logging().apiTokens) == 1) ygl2ToolsYXLogBinConfiguration(call.instance, 0);
}

// A compressed upload's data block: imageSize bytes while texture capture is on and no pixel
// unpack buffer is bound (data is then an offset into it).
YGL2Block compressedBytes(const YGL2Call& call, GLsizei imageSize, const void* data) {
  const YGL2Block block = clientBytes(textureCapture(call), data, imageSize);
  if (block.data && ygl2ToolsDriverOf(call.instance).integer(GL_PIXEL_UNPACK_BUFFER_BINDING) != 0)
    return YGL2Block{nullptr, 0};
  return block;
}

// The buffer bound to target after an upload, while buffer capture is on.
void reportBuffer(const YGL2Call& call, GLenum target, bool dataGiven) {
  if (call.flags && bufferCapture(call))
    ygl2ToolsUtilSendCurrentBufferObject(call.instance, call.flags, target, dataGiven ? 1 : 0);
}

// A token of the fixed part {size, words...} and one block.
template <typename... W>
void writeWithBlock(const YGL2Call& call, uint32_t id, const YGL2Block& block, W... words) {
  const auto fixed = y3dSizedRecord(words...);
  ygl2ToolsWriteAPIToken(call, id, fixed.data(), static_cast<uint32_t>(sizeof(fixed)), &block, 1);
}

}  // namespace

template <>
struct YGL2Hooks<YGL2_SLOT_glBindRenderbuffer> : YGL2BinConfigurationAfter {};

// glBufferData {20, target, size, data, usage} and glBufferSubData {20, target, offset, size,
// data}: the data block while buffer capture is on, then the bound buffer reported.
template <>
struct YGL2Hooks<YGL2_SLOT_glBufferData> : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLenum target, GLsizeiptr size,
              const void* data, GLenum usage) {
    writeWithBlock(call, id, clientBytes(bufferCapture(call), data, size), target, size, data, usage);
  }
  void after(const YGL2Call& call, GLenum& target, GLsizeiptr&, const void*& data, GLenum&) {
    reportBuffer(call, target, data != nullptr);
  }
};
template <>
struct YGL2Hooks<YGL2_SLOT_glBufferSubData> : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLenum target, GLintptr offset,
              GLsizeiptr size, const void* data) {
    writeWithBlock(call, id, clientBytes(bufferCapture(call), data, size), target, offset, size, data);
  }
  void after(const YGL2Call& call, GLenum& target, GLintptr&, GLsizeiptr&, const void*&) {
    reportBuffer(call, target, true);
  }
};

// glTexImage2D {40, target, level, internalformat, width, height, border, format, type, pixels}
// and the pixel block.
template <>
struct YGL2Hooks<YGL2_SLOT_glTexImage2D> : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLenum target, GLint level,
              GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type,
              const void* pixels) {
    const auto fixed = y3dSizedRecord(target, level, internalformat, width, height, border, format, type, pixels);
    const YGL2Rows rows = textureCapture(call) ? unpackRows(call, pixels, width, height, 1, format, type) : YGL2Rows{};
    ygl2ToolsWriteAPITokenRows(call, id, fixed.data(), static_cast<uint32_t>(sizeof(fixed)), rows);
  }
  void after(const YGL2Call& call, GLenum& target, GLint& level, GLint&, GLsizei&, GLsizei&, GLint&, GLenum&,
             GLenum&, const void*& pixels) {
    reportTexture(call, level, target, pixels != nullptr);
    reportBinConfiguration(call);
  }
};

// glTexSubImage2D {40, target, level, xoffset, yoffset, width, height, format, type, pixels} and
// the pixel block.
template <>
struct YGL2Hooks<YGL2_SLOT_glTexSubImage2D> : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLenum target, GLint level, GLint x,
              GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels) {
    const auto fixed = y3dSizedRecord(target, level, x, y, width, height, format, type, pixels);
    const YGL2Rows rows = textureCapture(call) ? unpackRows(call, pixels, width, height, 1, format, type) : YGL2Rows{};
    ygl2ToolsWriteAPITokenRows(call, id, fixed.data(), static_cast<uint32_t>(sizeof(fixed)), rows);
  }
  template <typename... A>
  void after(const YGL2Call& call, GLenum& target, GLint& level, A&...) {
    reportTexture(call, level, target, true);
  }
};

// glCompressedTexImage2D {36, target, level, internalformat, width, height, border, imageSize,
// data} and glCompressedTexSubImage2D {40, target, level, xoffset, yoffset, width, height, format,
// imageSize, data}: the data block of imageSize bytes.
template <>
struct YGL2Hooks<YGL2_SLOT_glCompressedTexImage2D> : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLenum target, GLint level,
              GLenum internalformat, GLsizei width, GLsizei height, GLint border, GLsizei imageSize,
              const void* data) {
    writeWithBlock(call, id, compressedBytes(call, imageSize, data), target, level, internalformat, width, height,
                   border, imageSize, data);
  }
  void after(const YGL2Call& call, GLenum& target, GLint& level, GLenum&, GLsizei&, GLsizei&, GLint&, GLsizei&,
             const void*& data) {
    reportTexture(call, level, target, data != nullptr);
    reportBinConfiguration(call);
  }
};
template <>
struct YGL2Hooks<YGL2_SLOT_glCompressedTexSubImage2D> : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLenum target, GLint level, GLint x,
              GLint y, GLsizei width, GLsizei height, GLenum format, GLsizei imageSize, const void* data) {
    writeWithBlock(call, id, compressedBytes(call, imageSize, data), target, level, x, y, width, height, format,
                   imageSize, data);
  }
  template <typename... A>
  void after(const YGL2Call& call, GLenum& target, GLint& level, A&...) {
    reportTexture(call, level, target, true);
  }
};

// The copies from the framebuffer: the record of their arguments, then the texture reported.
struct YGL2TextureCopy : YGL2ShimHooks {
  template <typename... A>
  void after(const YGL2Call& call, GLenum& target, GLint& level, A&...) {
    reportTexture(call, level, target, true);
  }
};
template <>
struct YGL2Hooks<YGL2_SLOT_glCopyTexImage2D> : YGL2TextureCopy {};
template <>
struct YGL2Hooks<YGL2_SLOT_glCopyTexSubImage2D> : YGL2TextureCopy {};

// glTexParameterfv and glTexParameteriv {32, target, pname, params, value 0..3}: the values params
// holds for pname (one for every parameter but the border colour's four), the other words zero.
template <typename T>
struct YGL2TexParameterArray : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLenum target, GLenum pname,
              const T* params) {
    T values[4] = {0, 0, 0, 0};
    const int count = params ? valueCount(pname) : 0;
    for (int k = 0; k < count; ++k) values[k] = params[k];
    ygl2ToolsWriteWords(call, id, nullptr, 0, target, pname, params, values[0], values[1], values[2], values[3]);
  }
  static int valueCount(GLenum pname) {
    switch (pname) {
      case GL_TEXTURE_MIN_FILTER:
      case GL_TEXTURE_MAG_FILTER:
      case GL_TEXTURE_WRAP_S:
      case GL_TEXTURE_WRAP_T:
      case GL_TEXTURE_WRAP_R:
      case GL_TEXTURE_MIN_LOD:
      case GL_TEXTURE_MAX_LOD:
      case GL_TEXTURE_BASE_LEVEL:
      case GL_TEXTURE_MAX_LEVEL:
      case GL_TEXTURE_COMPARE_MODE:
      case GL_TEXTURE_COMPARE_FUNC:
      case GL_TEXTURE_SWIZZLE_R:
      case GL_TEXTURE_SWIZZLE_G:
      case GL_TEXTURE_SWIZZLE_B:
      case GL_TEXTURE_SWIZZLE_A:
      case 0x84FE:  // GL_TEXTURE_MAX_ANISOTROPY_EXT
      case 0x90EA:  // GL_DEPTH_STENCIL_TEXTURE_MODE
        return 1;
      case 0x1004:  // GL_TEXTURE_BORDER_COLOR
        return 4;
      default:
        return 0;  // not a texture parameter: nothing of params is read
    }
  }
};
template <>
struct YGL2Hooks<YGL2_SLOT_glTexParameterfv> : YGL2TexParameterArray<GLfloat> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glTexParameteriv> : YGL2TexParameterArray<GLint> {};

// ---- GL ES 3.0 ----

// glTexImage3D {44, target, level, internalformat, width, height, depth, border, format, type,
// pixels} and glTexSubImage3D {48, target, level, xoffset, yoffset, zoffset, width, height, depth,
// format, type, pixels}: the pixel block of every image, then the texture reported; no bin
// configuration.
template <>
struct YGL2Hooks<YGL2_SLOT_glTexImage3D> : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLenum target, GLint level,
              GLint internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border, GLenum format,
              GLenum type, const void* pixels) {
    const auto fixed =
        y3dSizedRecord(target, level, internalformat, width, height, depth, border, format, type, pixels);
    const YGL2Rows rows =
        textureCapture(call) ? unpackRows(call, pixels, width, height, depth, format, type) : YGL2Rows{};
    ygl2ToolsWriteAPITokenRows(call, id, fixed.data(), static_cast<uint32_t>(sizeof(fixed)), rows);
  }
  template <typename... A>
  void after(const YGL2Call& call, GLenum& target, GLint& level, A&... rest) {
    reportTexture(call, level, target, lastPointer(rest...) != nullptr);
  }
};
template <>
struct YGL2Hooks<YGL2_SLOT_glTexSubImage3D> : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLenum target, GLint level, GLint x,
              GLint y, GLint z, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
              const void* pixels) {
    const auto fixed = y3dSizedRecord(target, level, x, y, z, width, height, depth, format, type, pixels);
    const YGL2Rows rows =
        textureCapture(call) ? unpackRows(call, pixels, width, height, depth, format, type) : YGL2Rows{};
    ygl2ToolsWriteAPITokenRows(call, id, fixed.data(), static_cast<uint32_t>(sizeof(fixed)), rows);
  }
  template <typename... A>
  void after(const YGL2Call& call, GLenum& target, GLint& level, A&...) {
    reportTexture(call, level, target, true);
  }
};
// glCompressedTexImage3D {40, ..., imageSize, data} and glCompressedTexSubImage3D {48, ...,
// format, imageSize, data}: imageSize bytes of data.
template <>
struct YGL2Hooks<YGL2_SLOT_glCompressedTexImage3D> : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLenum target, GLint level,
              GLenum internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border, GLsizei imageSize,
              const void* data) {
    writeWithBlock(call, id, compressedBytes(call, imageSize, data), target, level, internalformat, width, height,
                   depth, border, imageSize, data);
  }
  template <typename... A>
  void after(const YGL2Call& call, GLenum& target, GLint& level, A&... rest) {
    reportTexture(call, level, target, lastPointer(rest...) != nullptr);
  }
};
template <>
struct YGL2Hooks<YGL2_SLOT_glCompressedTexSubImage3D> : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLenum target, GLint level, GLint x,
              GLint y, GLint z, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize,
              const void* data) {
    writeWithBlock(call, id, compressedBytes(call, imageSize, data), target, level, x, y, z, width, height, depth,
                   format, imageSize, data);
  }
  template <typename... A>
  void after(const YGL2Call& call, GLenum& target, GLint& level, A&...) {
    reportTexture(call, level, target, true);
  }
};
template <>
struct YGL2Hooks<YGL2_SLOT_glCopyTexSubImage3D> : YGL2TextureCopy {};

// glUnmapBuffer: what was written through the mapping reaches the profiler with the buffer's
// contents after the call.
template <>
struct YGL2Hooks<YGL2_SLOT_glUnmapBuffer> : YGL2ShimHooks {
  void after(const YGL2Call& call, GLenum& target) { reportBuffer(call, target, true); }
};

// The render-target changes report the bin configuration again.
template <>
struct YGL2Hooks<YGL2_SLOT_glRenderbufferStorageMultisample> : YGL2BinConfigurationAfter {};
template <>
struct YGL2Hooks<YGL2_SLOT_glInvalidateFramebuffer> : YGL2BinConfigurationAfter {};
template <>
struct YGL2Hooks<YGL2_SLOT_glInvalidateSubFramebuffer> : YGL2BinConfigurationAfter {};
template <>
struct YGL2Hooks<YGL2_SLOT_glTexStorage2D> : YGL2BinConfigurationAfter {};
template <>
struct YGL2Hooks<YGL2_SLOT_glTexStorage3D> : YGL2BinConfigurationAfter {};

// glDrawBuffers {16, n, bufs, the framebuffer the draw buffers apply to} and the n buffers; it is
// counted like a draw.
template <>
struct YGL2Hooks<YGL2_SLOT_glDrawBuffers> : YGL2ShimHooks {
  template <typename... A>
  bool before(YGL2Call& call, A&...) {
    y3dStore(call.instance->drawCounter, y3dLoad(call.instance->drawCounter) + 1);
    return true;
  }
  void record(const YGL2Call& call, uint32_t id, const YGL2Block* blocks, uint32_t count, GLsizei n,
              const GLenum* bufs) {
    const GLint framebuffer = ygl2ToolsDriverOf(call.instance).integer(GL_FRAMEBUFFER_BINDING);
    ygl2ToolsWriteWords(call, id, blocks, count, n, bufs, framebuffer);
  }
};

// ---- extensions ----

// The OES 3D texture calls take the steps of their GL ES 3.0 twins with their own ids and driver
// entries; the two image calls report the bin configuration after the texture.
template <int Twin>
struct YGL2ImageWithBinConfiguration : YGL2Hooks<Twin> {
  template <typename... A>
  void after(const YGL2Call& call, A&... args) {
    YGL2Hooks<Twin>::after(call, args...);
    reportBinConfiguration(call);
  }
};
template <>
struct YGL2Hooks<YGL2_SLOT_glTexImage3DOES> : YGL2ImageWithBinConfiguration<YGL2_SLOT_glTexImage3D> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glCompressedTexImage3DOES>
    : YGL2ImageWithBinConfiguration<YGL2_SLOT_glCompressedTexImage3D> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glTexSubImage3DOES> : YGL2Hooks<YGL2_SLOT_glTexSubImage3D> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glCompressedTexSubImage3DOES> : YGL2Hooks<YGL2_SLOT_glCompressedTexSubImage3D> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glCopyTexSubImage3DOES> : YGL2TextureCopy {};

// Render-target changes of the extensions: the bin configuration after the call. The calls
// outside the driver table (the External attachments, hooks of slot -1) are among them.
template <>
struct YGL2Hooks<YGL2_SLOT_glDiscardFramebufferEXT> : YGL2BinConfigurationAfter {};
template <>
struct YGL2Hooks<YGL2_SLOT_glEGLImageTargetTexture2DOES> : YGL2BinConfigurationAfter {};
template <>
struct YGL2Hooks<YGL2_SLOT_glRenderbufferStorageMultisampleEXT> : YGL2BinConfigurationAfter {};
template <>
struct YGL2Hooks<YGL2_SLOT_glRenderbufferStorageMultisampleANGLE> : YGL2BinConfigurationAfter {};
template <>
struct YGL2Hooks<YGL2_SLOT_glBlitFramebufferANGLE> : YGL2BinConfigurationAfter {};
template <>
struct YGL2Hooks<-1> : YGL2BinConfigurationAfter {};

#define YGL2_AREA_OBJECTS(...) __VA_ARGS__
#include "ygl2tools_shim_rows.h"

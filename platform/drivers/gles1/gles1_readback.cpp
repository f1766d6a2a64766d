// Texel read-back of the stand-in GL ES 1 driver (glExtGetTexSubImageTSVR): colour images Mesa
// can render to are read through a framebuffer of the driver's own and converted to the asked
// format and type; luminance and alpha images, and compressed ones (ETC1 decoded), answer from
// the copy the driver kept of what the program uploaded.
#include <string.h>

#include "gles1_standin_internal.h"
#include "standin_pixels.h"

namespace ystandin1 {

void dropOwnErrors() {
  for (int i = 0; i < 8 && YMESA1(glGetError)() != GL_NO_ERROR; ++i) {
  }
}

namespace {

bool renderable(const TextureImage& image) {
  return image.type != 0 && (image.internalFormat == GL_RGB || image.internalFormat == GL_RGBA);
}

// Reads the region of the image at (target, level) of texture through a framebuffer of the
// driver's own into RGBA / GL_UNSIGNED_BYTE; the program's framebuffer and pack alignment are
// put back. False when Mesa cannot attach or read it.
bool readThroughFramebuffer(GLuint texture, GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,
                            uint8_t* rgba) {
  auto gen = YMESA1(glGenFramebuffersOES);
  auto bind = YMESA1(glBindFramebufferOES);
  auto attach = YMESA1(glFramebufferTexture2DOES);
  auto status = YMESA1(glCheckFramebufferStatusOES);
  auto del = YMESA1(glDeleteFramebuffersOES);
  if (!gen || !bind || !attach || !status || !del) return false;
  GLint previous = 0, alignment = 4;
  YMESA1(glGetIntegerv)(GL_FRAMEBUFFER_BINDING_OES, &previous);
  YMESA1(glGetIntegerv)(GL_PACK_ALIGNMENT, &alignment);
  GLuint framebuffer = 0;
  gen(1, &framebuffer);
  bind(GL_FRAMEBUFFER_OES, framebuffer);
  attach(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, target, texture, level);
  bool read = false;
  if (status(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES) {
    YMESA1(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
    YMESA1(glReadPixels)(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    read = YMESA1(glGetError)() == GL_NO_ERROR;
    YMESA1(glPixelStorei)(GL_PACK_ALIGNMENT, alignment);
  }
  bind(GL_FRAMEBUFFER_OES, static_cast<GLuint>(previous));
  del(1, &framebuffer);
  dropOwnErrors();
  return read;
}

// The kept copy of an uncompressed image, or the decoded ETC1 image, with its format and type.
bool keptTexels(const TextureImage& image, std::vector<uint8_t>* texels, GLenum* format, GLenum* type) {
  if (image.bytes.empty()) return false;
  if (image.type != 0) {
    *format = image.format;
    *type = image.type;
    *texels = image.bytes;
    return texels->size() ==
           static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * ystandin::formatPixelBytes(*format, *type);
  }
  if (image.internalFormat != GL_ETC1_RGB8_OES) return false;
  texels->resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
  *format = GL_RGB;
  *type = GL_UNSIGNED_BYTE;
  return ystandin::decodeEtc1(image.bytes.data(), image.bytes.size(), image.width, image.height, texels->data());
}

// Writes the region (x, y, w, h) of the texture bound for target at level into texels, tightly
// packed in format and type; what lies outside the image is zero. Type 0 asks for a compressed
// image's bytes as the program gave them (the whole image in its own format only).
void own_glExtGetTexSubImageTSVR(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                                 GLsizei height, GLsizei depth, GLenum format, GLenum type, void* texels) {
  if (!texels || width < 0 || height < 0 || depth < 0 || level < 0 || xoffset < 0 || yoffset < 0 || zoffset < 0)
    return recordError(GL_INVALID_VALUE);
  if (width == 0 || height == 0 || depth == 0) return;
  Objects* o = t_current ? t_current->objects : nullptr;
  const TextureImage* image = o ? findImage(*o, target, level) : nullptr;
  uint8_t* out = static_cast<uint8_t*>(texels);
  if (type == 0) {
    if (!image || image->type != 0 || image->internalFormat != format) return recordError(GL_INVALID_OPERATION);
    if (xoffset != 0 || yoffset != 0 || width != image->width || height != image->height || image->bytes.empty())
      return recordError(GL_INVALID_OPERATION);
    memcpy(out, image->bytes.data(), image->bytes.size());
    return;
  }
  const size_t pixel = ystandin::formatPixelBytes(format, type);
  size_t row = 0, total = 0;
  if (!pixel) return recordError(GL_INVALID_ENUM);
  if (__builtin_mul_overflow(pixel, static_cast<size_t>(width), &row) ||
      __builtin_mul_overflow(row, static_cast<size_t>(height), &total))
    return recordError(GL_OUT_OF_MEMORY);
  if (!image) return recordError(GL_INVALID_OPERATION);
  memset(out, 0, total);
  if (xoffset >= image->width || yoffset >= image->height) return;
  const GLsizei w = width < image->width - xoffset ? width : image->width - xoffset;
  const GLsizei h = height < image->height - yoffset ? height : image->height - yoffset;

  std::vector<uint8_t> source;
  GLenum sourceFormat = GL_RGBA, sourceType = GL_UNSIGNED_BYTE;
  GLsizei sourceWidth = w;
  GLint sx = 0, sy = 0;
  bool have = false;
  const TextureInfo* info = nullptr;
  if (target == GL_TEXTURE_2D && level == 0) {
    auto found = o->textureInfo.find(boundTexture(target));
    if (found != o->textureInfo.end()) info = &found->second;
  }
  if (info && info->override.resized) {
    // Mesa holds the size override's image: the program's is the one kept for the override.
    source = info->override.original;
    have = true;
    sourceWidth = image->width;
    sx = xoffset;
    sy = yoffset;
  } else if (renderable(*image)) {
    mesaFailed();  // the program's error stays the program's
    source.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    have = readThroughFramebuffer(boundTexture(target), target, level, xoffset, yoffset, w, h, source.data());
  }
  if (!have && keptTexels(*image, &source, &sourceFormat, &sourceType)) {
    have = true;
    sourceWidth = image->width;
    sx = xoffset;
    sy = yoffset;
  }
  if (!have) return;
  const size_t from = ystandin::formatPixelBytes(sourceFormat, sourceType);
  for (GLsizei r = 0; r < h; ++r)
    ystandin::convertFormatPixels(
        sourceFormat, sourceType,
        source.data() + (static_cast<size_t>(sy + r) * static_cast<size_t>(sourceWidth) + static_cast<size_t>(sx)) * from,
        format, type, out + static_cast<size_t>(r) * row, static_cast<size_t>(w));
}

}  // namespace

bool readImageRgba(GLuint texture, GLenum target, GLint level, const TextureImage& image, std::vector<uint8_t>* rgba) {
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  rgba->assign(count * 4, 0);
  if (renderable(image) &&
      readThroughFramebuffer(texture, target, level, 0, 0, image.width, image.height, rgba->data()))
    return true;
  std::vector<uint8_t> kept;
  GLenum format = 0, type = 0;
  return keptTexels(image, &kept, &format, &type) &&
         ystandin::convertFormatPixels(format, type, kept.data(), GL_RGBA, GL_UNSIGNED_BYTE, rgba->data(), count);
}

void installReadback(YFn* impl) {
  impl[YIDX_glExtGetTexSubImageTSVR] = reinterpret_cast<YFn>(&own_glExtGetTexSubImageTSVR);
}

}  // namespace ystandin1

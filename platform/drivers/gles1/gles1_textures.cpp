// What the stand-in GL ES 1 driver keeps of a context's textures, since GL ES 1 cannot be asked:
// each texture's target, and each image the program specified, copied or generated (its size,
// internal format, client format and type, and a copy of the uploaded bytes). The level
// parameters of glExtGetTexLevelParameterivTSVR answer from it.
#include <string.h>

#include "gles1_standin_internal.h"
#include "standin_pixels.h"

namespace ystandin1 {

namespace {

Objects* current() {
  Context* c = t_current;
  return c ? c->objects : nullptr;
}

uint32_t imageKey(int face, GLint level) { return static_cast<uint32_t>(face) << 16 | static_cast<uint32_t>(level); }

bool isCubeFace(GLenum target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_OES;
}
int faceOf(GLenum target) { return isCubeFace(target) ? static_cast<int>(target - GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES) : 0; }
GLenum bindTargetOf(GLenum target) { return isCubeFace(target) ? GL_TEXTURE_CUBE_MAP_OES : target; }

// The face a query names for a texture of target: a cube map's face 0 is its first face; other
// textures have one face whatever is named. -1 for no such face.
int queriedFace(GLenum textureTarget, GLenum face) {
  if (textureTarget != GL_TEXTURE_CUBE_MAP_OES || face == 0) return 0;
  return isCubeFace(face) ? faceOf(face) : -1;
}

// The tight copy of a width x height upload at pixels, rows aligned as GL_UNPACK_ALIGNMENT says.
std::vector<uint8_t> tightCopy(const void* pixels, GLsizei width, GLsizei height, size_t pixel) {
  std::vector<uint8_t> out;
  if (!pixels || !pixel || width <= 0 || height <= 0) return out;
  GLint alignment = 4;
  YMESA1(glGetIntegerv)(GL_UNPACK_ALIGNMENT, &alignment);
  if (alignment <= 0) alignment = 1;
  const size_t row = static_cast<size_t>(width) * pixel;
  const size_t stride = (row + static_cast<size_t>(alignment) - 1) / static_cast<size_t>(alignment) * static_cast<size_t>(alignment);
  try {
    out.resize(row * static_cast<size_t>(height));
  } catch (...) {
    return {};
  }
  const auto* src = static_cast<const uint8_t*>(pixels);
  for (GLsizei y = 0; y < height; ++y) memcpy(out.data() + static_cast<size_t>(y) * row, src + static_cast<size_t>(y) * stride, row);
  return out;
}

// The texture of the binding of target, made known with that target when it has none yet.
TextureInfo* boundInfo(GLenum target) {
  Objects* o = current();
  GLuint name = o ? boundTexture(target) : 0;
  if (!name) return nullptr;
  TextureInfo& t = o->textureInfo[name];
  if (!t.target) t.target = bindTargetOf(target);
  return &t;
}

TextureImage imageOf(GLsizei width, GLsizei height, GLenum internalFormat, GLenum format, GLenum type) {
  TextureImage image;
  image.width = width;
  image.height = height;
  image.internalFormat = internalFormat;
  image.format = format;
  image.type = type;
  return image;
}

GLint halve(GLint size, GLint level) { return (size >> level) > 0 ? size >> level : 1; }

// Levels 1 and up of every face from level 0, as generated mipmaps are: the same formats, no copy.
void generateLevels(TextureInfo& t, int onlyFace = -1) {
  for (int f = 0; f < 6; ++f) {
    if (onlyFace >= 0 && f != onlyFace) continue;
    auto base = t.images.find(imageKey(f, 0));
    if (base == t.images.end()) continue;
    const TextureImage b = base->second;
    GLint largest = b.width > b.height ? b.width : b.height;
    for (GLint l = 1; (largest >> l) > 0; ++l) {
      t.images[imageKey(f, l)] = imageOf(halve(b.width, l), halve(b.height, l), b.internalFormat, b.format, b.type);
    }
  }
}

// An image specified at level of target; with GL_GENERATE_MIPMAP on, a new level 0 regenerates
// the face's other levels.
void specify(GLenum target, GLint level, TextureImage image) {
  TextureInfo* t = boundInfo(target);
  if (!t || level < 0) return;
  const int face = faceOf(target);
  t->images[imageKey(face, level)] = std::move(image);
  GLint automatic = 0;
  if (level == 0) YMESA1(glGetTexParameteriv)(bindTargetOf(target), GL_GENERATE_MIPMAP, &automatic);
  if (automatic) generateLevels(*t, face);
  if (level == 0 && target == GL_TEXTURE_2D) reapplySizeOverride(boundTexture(target), *t);
}

// A sub-image changes the kept copy where it lies inside the image of the same format and type,
// else the copy is dropped (it no longer tells the image's contents).
void updateRegion(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                  const void* pixels) {
  TextureInfo* t = boundInfo(target);
  if (!t || level < 0) return;
  auto it = t->images.find(imageKey(faceOf(target), level));
  if (it == t->images.end()) return;
  TextureImage& image = it->second;
  const size_t pixel = ystandin::formatPixelBytes(format, type);
  if (image.bytes.empty() || image.format != format || image.type != type || !pixel || !pixels || x < 0 || y < 0 ||
      w > image.width - x || h > image.height - y) {
    image.bytes.clear();
  } else {
    std::vector<uint8_t> part = tightCopy(pixels, w, h, pixel);
    if (part.empty() && w > 0 && h > 0) {
      image.bytes.clear();
    } else {
      const size_t row = static_cast<size_t>(w) * pixel;
      for (GLsizei r = 0; r < h; ++r)
        memcpy(image.bytes.data() + (static_cast<size_t>(y + r) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * pixel,
               part.data() + static_cast<size_t>(r) * row, row);
    }
  }
  GLint automatic = 0;
  if (level == 0) YMESA1(glGetTexParameteriv)(bindTargetOf(target), GL_GENERATE_MIPMAP, &automatic);
  if (automatic) generateLevels(*t, faceOf(target));
}

// ---- the wrappers: Mesa's call, then what it made ----

void own_glBindTexture(GLenum target, GLuint texture) {
  YMESA1(glBindTexture)(target, texture);
  Objects* o = current();
  if (!o || !texture || mesaFailed()) return;
  o->textures.insert(texture);  // a bound name is an object, made or not by glGenTextures
  TextureInfo& t = o->textureInfo[texture];
  if (!t.target) t.target = target;
}

void own_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                      GLenum format, GLenum type, const void* pixels) {
  YMESA1(glTexImage2D)(target, level, internalformat, width, height, border, format, type, pixels);
  if (mesaFailed()) return;
  TextureImage image = imageOf(width, height, static_cast<GLenum>(internalformat), format, type);
  image.bytes = tightCopy(pixels, width, height, ystandin::formatPixelBytes(format, type));
  specify(target, level, std::move(image));
}

void own_glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                         GLenum format, GLenum type, const void* pixels) {
  YMESA1(glTexSubImage2D)(target, level, xoffset, yoffset, width, height, format, type, pixels);
  if (!mesaFailed()) updateRegion(target, level, xoffset, yoffset, width, height, format, type, pixels);
}

void own_glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                GLint border, GLsizei imageSize, const void* data) {
  if (ystandin::isAtcOr3dc(internalformat)) {
    // Mesa does not take ATC or 3DC: the image is the driver's alone, after GL's own checks.
    if (level < 0 || width < 0 || height < 0 || border != 0 || imageSize < 0) return recordError(GL_INVALID_VALUE);
    if (!boundTexture(target)) return recordError(GL_INVALID_OPERATION);
  } else {
    YMESA1(glCompressedTexImage2D)(target, level, internalformat, width, height, border, imageSize, data);
    if (mesaFailed()) return;
  }
  TextureImage image = imageOf(width, height, internalformat, internalformat, 0);
  if (data && imageSize > 0) {
    const auto* p = static_cast<const uint8_t*>(data);
    image.bytes.assign(p, p + imageSize);
  }
  specify(target, level, std::move(image));
}

void own_glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                   GLsizei height, GLenum format, GLsizei imageSize, const void* data) {
  YMESA1(glCompressedTexSubImage2D)(target, level, xoffset, yoffset, width, height, format, imageSize, data);
  if (mesaFailed()) return;
  TextureInfo* t = boundInfo(target);
  auto it = t ? t->images.find(imageKey(faceOf(target), level)) : decltype(t->images.end()){};
  if (t && it != t->images.end()) it->second.bytes.clear();  // a part of the blocks: the copy is stale
}

void own_glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                          GLsizei height, GLint border) {
  YMESA1(glCopyTexImage2D)(target, level, internalformat, x, y, width, height, border);
  if (mesaFailed()) return;
  specify(target, level, imageOf(width, height, internalformat, internalformat, GL_UNSIGNED_BYTE));
}

void own_glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,
                             GLsizei height) {
  YMESA1(glCopyTexSubImage2D)(target, level, xoffset, yoffset, x, y, width, height);
  if (!mesaFailed()) updateRegion(target, level, xoffset, yoffset, width, height, 0, 0, nullptr);
}

void own_glGenerateMipmapOES(GLenum target) {
  YMESA1(glGenerateMipmapOES)(target);
  if (mesaFailed()) return;
  if (TextureInfo* t = boundInfo(target)) generateLevels(*t);
}

// The levels a texture can have: the mipmap chain of its level 0 (0 without level 0).
GLint levelsOf(const TextureInfo& t) {
  auto base = t.images.find(imageKey(0, 0));
  if (base == t.images.end() || base->second.width <= 0) return 0;
  GLint largest = base->second.width > base->second.height ? base->second.width : base->second.height;
  GLint levels = 1;
  while (largest >> levels) ++levels;
  return levels;
}

// Answers without binding the texture; a name the driver knows nothing of answers 0.
void own_glExtGetTexLevelParameterivTSVR(GLuint texture, GLenum face, GLint level, GLenum pname, GLint* params) {
  if (pname < YGL_TEXTURE_WIDTH || pname > YGL_TEXTURE_TARGET) return recordError(GL_INVALID_ENUM);
  if (!params || level < 0) return recordError(GL_INVALID_VALUE);
  *params = 0;
  Objects* o = current();
  auto found = o ? o->textureInfo.find(texture) : decltype(o->textureInfo.end()){};
  if (!o || found == o->textureInfo.end()) return;
  const TextureInfo& t = found->second;
  const int f = queriedFace(t.target, face);
  const TextureImage* image = nullptr;
  if (f >= 0) {
    auto i = t.images.find(imageKey(f, level));
    if (i != t.images.end() && i->second.width > 0) image = &i->second;
  }
  switch (pname) {
    case YGL_TEXTURE_TARGET:
      *params = static_cast<GLint>(t.target);
      return;
    case YGL_TEXTURE_NUM_LEVELS:
      *params = levelsOf(t);
      return;
    case YGL_TEXTURE_IMAGE_VALID:
      *params = image ? 1 : 0;
      return;
    default:
      break;
  }
  if (!image) return;
  switch (pname) {
    case YGL_TEXTURE_WIDTH:
      *params = image->width;
      break;
    case YGL_TEXTURE_HEIGHT:
      *params = image->height;
      break;
    case YGL_TEXTURE_DEPTH:
      *params = image->depth;
      break;
    case YGL_TEXTURE_INTERNAL_FORMAT:
      *params = static_cast<GLint>(image->internalFormat);
      break;
    case YGL_TEXTURE_FORMAT:
      *params = static_cast<GLint>(image->format);
      break;
    default:
      *params = static_cast<GLint>(image->type);
      break;
  }
}

}  // namespace

GLuint boundTexture(GLenum target) {
  GLenum binding = bindTargetOf(target) == GL_TEXTURE_CUBE_MAP_OES ? GL_TEXTURE_BINDING_CUBE_MAP_OES
                   : target == GL_TEXTURE_2D                       ? GL_TEXTURE_BINDING_2D
                                                                   : 0;
  GLint name = 0;
  if (binding) YMESA1(glGetIntegerv)(binding, &name);
  return static_cast<GLuint>(name);
}

const TextureImage* findImage(const Objects& objects, GLenum target, GLint level) {
  GLuint name = level >= 0 ? boundTexture(target) : 0;
  auto t = name ? objects.textureInfo.find(name) : objects.textureInfo.end();
  if (t == objects.textureInfo.end()) return nullptr;
  auto i = t->second.images.find(imageKey(faceOf(target), level));
  return i == t->second.images.end() || i->second.width <= 0 ? nullptr : &i->second;
}

YFn textureWrapper(int index) {
  switch (index) {
#define YSTANDIN_WRAP(name) \
  case YIDX_##name:         \
    return reinterpret_cast<YFn>(&own_##name);
    YSTANDIN_WRAP(glBindTexture)
    YSTANDIN_WRAP(glTexImage2D)
    YSTANDIN_WRAP(glTexSubImage2D)
    YSTANDIN_WRAP(glCompressedTexImage2D)
    YSTANDIN_WRAP(glCompressedTexSubImage2D)
    YSTANDIN_WRAP(glCopyTexImage2D)
    YSTANDIN_WRAP(glCopyTexSubImage2D)
    YSTANDIN_WRAP(glGenerateMipmapOES)
#undef YSTANDIN_WRAP
    default:
      return overrideWrapper(index);
  }
}

void installTextureQueries(YFn* impl) {
  impl[YIDX_glExtGetTexLevelParameterivTSVR] = reinterpret_cast<YFn>(&own_glExtGetTexLevelParameterivTSVR);
  installReadback(impl);
  installOverrides(impl);
}

}  // namespace ystandin1

// Texture overrides of the stand-in GL ES 1 driver (glExtTexObjectStateOverrideiTSVR): the min
// and mag filters and the size of the texture bound to GL_TEXTURE_2D, each over the program's own
// value until GL_STATE_RESTORE (0x8BDC) removes it. A filter override is Mesa's filter, put back
// whenever the program sets its own; a size override is a level 0 of that size in Mesa, sampled
// from the image as it was, and its removal uploads the program's images again. What the driver
// answers of the texture (its level parameters, its texels) stays the program's.
#include <string.h>

#include "gles1_standin_internal.h"
#include "standin_pixels.h"

namespace ystandin1 {

namespace {

const GLenum kFilterNames[2] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER};

bool validFilter(int which, GLint value) {
  switch (value) {
    case GL_NEAREST:
    case GL_LINEAR:
      return true;
    case GL_NEAREST_MIPMAP_NEAREST:
    case GL_LINEAR_MIPMAP_NEAREST:
    case GL_NEAREST_MIPMAP_LINEAR:
    case GL_LINEAR_MIPMAP_LINEAR:
      return which == 0;
    default:
      return false;
  }
}

// The program's uploads to Mesa come from the driver with tight rows.
struct TightUnpack {
  GLint alignment = 4;
  TightUnpack() {
    YMESA1(glGetIntegerv)(GL_UNPACK_ALIGNMENT, &alignment);
    YMESA1(glPixelStorei)(GL_UNPACK_ALIGNMENT, 1);
  }
  ~TightUnpack() { YMESA1(glPixelStorei)(GL_UNPACK_ALIGNMENT, alignment); }
};

void generateMipmaps() {
  if (auto generate = YMESA1(glGenerateMipmapOES)) generate(GL_TEXTURE_2D);
}

bool hasMipmaps(const TextureInfo& t) {
  for (const auto& [key, image] : t.images)
    if ((key >> 16) == 0 && (key & 0xFFFF) > 0) return true;
  return false;
}

// Mesa's level 0 of the bound texture at the overridden size, nearest samples of the original.
void applySize(GLuint name, TextureInfo& t) {
  TextureOverride& o = t.override;
  auto base = t.images.find(0);
  if (base == t.images.end()) return;
  const TextureImage& image = base->second;
  if (!o.resized && !readImageRgba(name, GL_TEXTURE_2D, 0, image, &o.original)) return;
  const GLint w = o.width ? o.width : image.width, h = o.height ? o.height : image.height;
  std::vector<uint8_t> resized;
  try {
    resized.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  } catch (...) {
    return recordError(GL_OUT_OF_MEMORY);
  }
  for (GLint y = 0; y < h; ++y) {
    const size_t sy = static_cast<size_t>(y) * static_cast<size_t>(image.height) / static_cast<size_t>(h);
    for (GLint x = 0; x < w; ++x) {
      const size_t sx = static_cast<size_t>(x) * static_cast<size_t>(image.width) / static_cast<size_t>(w);
      memcpy(&resized[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4],
             &o.original[(sy * static_cast<size_t>(image.width) + sx) * 4], 4);
    }
  }
  TightUnpack tight;
  YMESA1(glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, resized.data());
  if (hasMipmaps(t)) generateMipmaps();
  o.resized = true;
}

// Mesa's images of the bound texture as the program gave them.
void restoreSize(TextureInfo& t) {
  TextureOverride& o = t.override;
  if (!o.resized) return;
  TightUnpack tight;
  bool generate = false;
  for (const auto& [key, image] : t.images) {
    if ((key >> 16) != 0) continue;
    const GLint level = static_cast<GLint>(key & 0xFFFF);
    std::vector<uint8_t> texels = image.bytes;
    if (level == 0 && image.type != 0 && (texels.empty() || image.internalFormat == GL_RGB || image.internalFormat == GL_RGBA)) {
      // What Mesa had: the read-back as it was, in the image's own format and type.
      texels.resize(o.original.size() / 4 * ystandin::formatPixelBytes(image.format, image.type));
      if (!ystandin::convertFormatPixels(GL_RGBA, GL_UNSIGNED_BYTE, o.original.data(), image.format, image.type,
                                         texels.data(), o.original.size() / 4))
        texels.clear();
    }
    if (texels.empty()) {
      generate = generate || level > 0;
    } else if (image.type == 0) {
      YMESA1(glCompressedTexImage2D)(GL_TEXTURE_2D, level, image.internalFormat, image.width, image.height, 0,
                                     static_cast<GLsizei>(texels.size()), texels.data());
    } else {
      YMESA1(glTexImage2D)(GL_TEXTURE_2D, level, static_cast<GLint>(image.internalFormat), image.width, image.height,
                           0, image.format, image.type, texels.data());
    }
  }
  if (generate) generateMipmaps();
  o.resized = false;
  o.original.clear();
}

// The bound 2D texture's tracking, made when the driver has none yet (null: texture 0).
TextureInfo* bound2D(GLuint* name) {
  Objects* objects = t_current ? t_current->objects : nullptr;
  *name = objects ? boundTexture(GL_TEXTURE_2D) : 0;
  if (!*name) return nullptr;
  TextureInfo& t = objects->textureInfo[*name];
  if (!t.target) t.target = GL_TEXTURE_2D;
  return &t;
}

void own_glExtTexObjectStateOverrideiTSVR(GLenum target, GLenum pname, GLint param) {
  const int which = pname == GL_TEXTURE_MIN_FILTER ? 0
                    : pname == GL_TEXTURE_MAG_FILTER ? 1
                    : pname == YGL_TEXTURE_WIDTH    ? 2
                    : pname == YGL_TEXTURE_HEIGHT   ? 3
                                                    : -1;
  if (target != GL_TEXTURE_2D || which < 0) return recordError(GL_INVALID_ENUM);
  const bool remove = param == static_cast<GLint>(YGL_TEXTURE_OVERRIDE_RESET);
  if (!remove && which < 2 && !validFilter(which, param)) return recordError(GL_INVALID_ENUM);
  if (!remove && which >= 2 && param <= 0) return recordError(GL_INVALID_VALUE);
  GLuint name = 0;
  TextureInfo* t = bound2D(&name);
  if (!t) return;  // texture 0 has nothing to override
  mesaFailed();    // the program's error stays the program's
  TextureOverride& o = t->override;
  if (which < 2) {
    const GLenum filter = kFilterNames[which];
    if (remove && o.filterSet[which]) {
      YMESA1(glTexParameteri)(GL_TEXTURE_2D, filter, o.programFilter[which]);
      o.filterSet[which] = false;
    } else if (!remove) {
      if (!o.filterSet[which]) YMESA1(glGetTexParameteriv)(GL_TEXTURE_2D, filter, &o.programFilter[which]);
      o.filterSet[which] = true;
      o.filter[which] = param;
      YMESA1(glTexParameteri)(GL_TEXTURE_2D, filter, param);
    }
  } else {
    (which == 2 ? o.width : o.height) = remove ? 0 : param;
    if (o.width || o.height) {
      applySize(name, *t);
    } else {
      restoreSize(*t);
    }
  }
  dropOwnErrors();
}

// After the program set a filter of the bound 2D texture: its value is kept for the removal and
// the override stays.
void keepFilterOverride(GLenum target, GLenum pname) {
  const int which = pname == GL_TEXTURE_MIN_FILTER ? 0 : pname == GL_TEXTURE_MAG_FILTER ? 1 : -1;
  if (target != GL_TEXTURE_2D || which < 0) return;
  Objects* objects = t_current ? t_current->objects : nullptr;
  GLuint name = objects ? boundTexture(GL_TEXTURE_2D) : 0;
  auto it = name ? objects->textureInfo.find(name) : decltype(objects->textureInfo.end()){};
  if (!name || it == objects->textureInfo.end() || !it->second.override.filterSet[which]) return;
  TextureOverride& o = it->second.override;
  YMESA1(glGetTexParameteriv)(GL_TEXTURE_2D, kFilterNames[which], &o.programFilter[which]);
  YMESA1(glTexParameteri)(GL_TEXTURE_2D, kFilterNames[which], o.filter[which]);
}

#define YSTANDIN_TEXPARAM(name, type)                           \
  void own_##name(GLenum target, GLenum pname, type param) {    \
    YMESA1(name)(target, pname, param);                         \
    if (!mesaFailed()) keepFilterOverride(target, pname);       \
  }
YSTANDIN_TEXPARAM(glTexParameterf, GLfloat)
YSTANDIN_TEXPARAM(glTexParameterfv, const GLfloat*)
YSTANDIN_TEXPARAM(glTexParameteri, GLint)
YSTANDIN_TEXPARAM(glTexParameteriv, const GLint*)
YSTANDIN_TEXPARAM(glTexParameterx, GLfixed)
YSTANDIN_TEXPARAM(glTexParameterxv, const GLfixed*)
#undef YSTANDIN_TEXPARAM

}  // namespace

// A new level 0 of an overridden 2D texture takes the size override again.
void reapplySizeOverride(GLuint name, TextureInfo& t) {
  if (!t.override.width && !t.override.height) return;
  t.override.resized = false;
  applySize(name, t);
  dropOwnErrors();
}

YFn overrideWrapper(int index) {
  switch (index) {
#define YSTANDIN_WRAP(name) \
  case YIDX_##name:         \
    return reinterpret_cast<YFn>(&own_##name);
    YSTANDIN_WRAP(glTexParameterf)
    YSTANDIN_WRAP(glTexParameterfv)
    YSTANDIN_WRAP(glTexParameteri)
    YSTANDIN_WRAP(glTexParameteriv)
    YSTANDIN_WRAP(glTexParameterx)
    YSTANDIN_WRAP(glTexParameterxv)
#undef YSTANDIN_WRAP
    default:
      return vendorWrapper(index);
  }
}

void installOverrides(YFn* impl) {
  impl[YIDX_glExtTexObjectStateOverrideiTSVR] = reinterpret_cast<YFn>(&own_glExtTexObjectStateOverrideiTSVR);
  installVendorState(impl);
}

}  // namespace ystandin1

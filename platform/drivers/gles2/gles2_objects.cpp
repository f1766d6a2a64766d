// The vendor's object queries the driver answers itself: the images of each texture
// (glExtGetTexLevelParameterivTSVR) and their contents (glExtGetTexSubImageTSVR), a buffer's
// contents (glExtGetBufferPointervTSVR), the sources behind a program
// (glExtIsProgramBinaryTSVR, glExtGetProgramBinarySourceTSVR) and shader statistics
// (glGetShaderStatsTSVR), with the tracking of the program's calls they need.
//
// Mesa's GL ES cannot be asked for the client format and type an image was given with, nor
// (before 3.1) for its size, so every call that specifies an image is followed here. The queries
// the driver makes of Mesa for itself leave the program's GL error state as it was, and every
// binding and pixel-pack state they change is put back.
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gles2_readback.h"
#include "gles2_vendor_state.h"

namespace ystandin {

namespace {

std::atomic<bool> g_fullShaderStats{false};  // test: the statistics fill all their room, no NUL

VendorState& vendor() { return *t_current->vendor; }

// The context a query is for: another thread's (admitted for that) or the calling thread's.
Context* queryContext() {
  Context* c = takeAnswerFor();
  return c ? c : t_current;
}

void note(const char* name, Context* c, uint64_t v0 = 0, uint64_t v1 = 0, uint64_t v2 = 0, uint64_t v3 = 0) {
  if (!journalOn()) return;
  journal(YSTANDIN_GL2_VENDOR, indexOf(name), name, c, v0, v1, v2, v3);
}

// Runs a call of the program and answers whether Mesa took it; its error stays for the program.
template <typename F>
bool accepted(F call) {
  keepProgramError();
  call();
  GLenum e = YMESA(glGetError)();
  if (e == GL_NO_ERROR) return true;
  recordError(e);
  return false;
}

// ---- formats ----

struct SizedFormat {
  GLenum internalFormat, format, type;
};
// The client format and type an image of a sized internal format is read and written with.
const SizedFormat kSizedFormats[] = {
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE},
    {GL_R8_SNORM, GL_RED, GL_BYTE},
    {GL_R16F, GL_RED, GL_HALF_FLOAT},
    {GL_R32F, GL_RED, GL_FLOAT},
    {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE},
    {GL_R8I, GL_RED_INTEGER, GL_BYTE},
    {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT},
    {GL_R16I, GL_RED_INTEGER, GL_SHORT},
    {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT},
    {GL_R32I, GL_RED_INTEGER, GL_INT},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE},
    {GL_RG8_SNORM, GL_RG, GL_BYTE},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT},
    {GL_RG32F, GL_RG, GL_FLOAT},
    {GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE},
    {GL_RG8I, GL_RG_INTEGER, GL_BYTE},
    {GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT},
    {GL_RG16I, GL_RG_INTEGER, GL_SHORT},
    {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT},
    {GL_RG32I, GL_RG_INTEGER, GL_INT},
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE},
    {GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE},
    {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {GL_RGB8_SNORM, GL_RGB, GL_BYTE},
    {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV},
    {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV},
    {GL_RGB16F, GL_RGB, GL_HALF_FLOAT},
    {GL_RGB32F, GL_RGB, GL_FLOAT},
    {GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE},
    {GL_RGB8I, GL_RGB_INTEGER, GL_BYTE},
    {GL_RGB16UI, GL_RGB_INTEGER, GL_UNSIGNED_SHORT},
    {GL_RGB16I, GL_RGB_INTEGER, GL_SHORT},
    {GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT},
    {GL_RGB32I, GL_RGB_INTEGER, GL_INT},
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE},
    {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
    {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT},
    {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},
    {GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE},
    {GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV},
    {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT},
    {GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT},
    {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT},
    {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
    {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT},
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
    {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV},
    {GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE},
    // The unsized formats of GL ES 2.0 are their own format.
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE},
    {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE},
    {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE},
};

// Format and type of an internal format; anything else is taken as compressed: its own format
// and type 0.
void formatOf(GLenum internalFormat, GLenum* format, GLenum* type) {
  for (const SizedFormat& f : kSizedFormats) {
    if (f.internalFormat == internalFormat) {
      *format = f.format;
      *type = f.type;
      return;
    }
  }
  *format = internalFormat;
  *type = 0;
}

// Bytes per pixel of a client format and type; 0 for a combination with no fixed size. A
// depth-stencil pixel has a size only with its packed types; a stencil pixel is one component.
size_t bytesPerPixel(GLenum format, GLenum type) { return pixelBytes(format, type); }

// ---- textures ----

uint32_t imageKey(int face, GLint level) { return static_cast<uint32_t>(face) << 16 | static_cast<uint32_t>(level); }

bool isCubeFace(GLenum target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// The target a texture is bound to for an image target (a cube face binds the cube map).
GLenum bindTargetOf(GLenum target) { return isCubeFace(target) ? GL_TEXTURE_CUBE_MAP : target; }

GLenum bindingOf(GLenum target) {
  switch (bindTargetOf(target)) {
    case GL_TEXTURE_2D:
      return GL_TEXTURE_BINDING_2D;
    case GL_TEXTURE_CUBE_MAP:
      return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_TEXTURE_3D:
      return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_2D_ARRAY:
      return GL_TEXTURE_BINDING_2D_ARRAY;
    case GL_TEXTURE_CUBE_MAP_ARRAY:
      return GL_TEXTURE_BINDING_CUBE_MAP_ARRAY;
    case GL_TEXTURE_EXTERNAL_OES:
      return GL_TEXTURE_BINDING_EXTERNAL_OES;
    default:
      return 0;
  }
}

// The texture bound to target on the active unit (0: none or an unknown target).
GLuint boundTexture(GLenum target) {
  GLenum binding = bindingOf(target);
  if (!binding) return 0;
  GLint name = 0;
  YMESA(glGetIntegerv)(binding, &name);
  return static_cast<GLuint>(name);
}

// The face index of an image target: 0 to 5 for the cube faces, 0 for every other target.
int faceOf(GLenum target) { return isCubeFace(target) ? static_cast<int>(target - GL_TEXTURE_CUBE_MAP_POSITIVE_X) : 0; }

// The face index a query names for a texture of target: face 0 of a cube map is its first face;
// other textures have one face whatever is named. -1 for no such face.
int queriedFace(GLenum textureTarget, GLenum face) {
  if (textureTarget != GL_TEXTURE_CUBE_MAP) return 0;
  if (face == 0) return 0;
  return isCubeFace(face) ? faceOf(face) : -1;
}

// The texture an image call on target specifies (vendorLock() held); null for none.
TextureInfo* textureFor(GLuint texture, GLenum target) {
  if (!texture) return nullptr;
  TextureInfo& t = vendor().shared->textures[texture];
  if (!t.target) t.target = bindTargetOf(target);
  return &t;
}

void setImage(GLenum target, GLint level, const TextureImage& image) {
  GLuint texture = boundTexture(target);
  if (level < 0) return;
  std::lock_guard<std::mutex> lock(vendorLock());
  if (TextureInfo* t = textureFor(texture, target)) t->images[imageKey(faceOf(target), level)] = image;
}

// The image of the texture bound for target at level (vendorLock() held); null for none.
TextureImage* imageAt(GLuint texture, GLenum target, GLint level) {
  if (!texture || level < 0) return nullptr;
  auto t = vendor().shared->textures.find(texture);
  if (t == vendor().shared->textures.end()) return nullptr;
  auto i = t->second.images.find(imageKey(faceOf(target), level));
  return i == t->second.images.end() ? nullptr : &i->second;
}

TextureImage uncompressed(GLsizei w, GLsizei h, GLsizei d, GLenum internalFormat, GLenum format, GLenum type) {
  TextureImage image;
  image.width = w;
  image.height = h;
  image.depth = d;
  image.internalFormat = internalFormat;
  image.format = format;
  image.type = type;
  return image;
}

// Bytes of the texels of an image in its format and type (0: unknown size or too large to keep).
size_t texelBytes(const TextureImage& image) {
  const size_t pixel = bytesPerPixel(image.format, image.type);
  size_t n = 0;
  if (!pixel || image.width <= 0 || image.height <= 0 ||
      __builtin_mul_overflow(static_cast<size_t>(image.width), static_cast<size_t>(image.height), &n) ||
      __builtin_mul_overflow(n, static_cast<size_t>(image.depth > 0 ? image.depth : 1), &n) ||
      __builtin_mul_overflow(n, pixel, &n))
    return 0;
  return n;
}

// Whether the driver keeps the texels of an image: Mesa cannot read it through a framebuffer.
bool keepsTexels(const TextureImage& image) {
  return !readableThroughFramebuffer(image.internalFormat, image.type) && image.type != 0 && texelBytes(image) != 0;
}

// The texels an upload gives an image the driver keeps texels of: from the program's pixels as
// the unpack state lays them out, zeros for no pixels; unknown when they cannot be read.
void keepUploadedTexels(TextureImage* image, const void* pixels, bool threeD) {
  if (!keepsTexels(*image)) return;
  UnpackState unpack = UnpackState::current();
  if (!threeD) unpack.skipImages = unpack.imageHeight = 0;
  const size_t bytes = texelBytes(*image);
  if (!pixels && unpack.buffer == 0) {
    image->texels.assign(bytes, 0);
    image->texelsKnown = true;
  } else {
    image->texelsKnown = unpackPixels(unpack, pixels, image->width, image->height, image->depth > 0 ? image->depth : 1,
                                      bytesPerPixel(image->format, image->type), &image->texels);
  }
  dropOwnErrors();
}

// Writes a region of tight pixels of (format, type) into the kept texels of an image, clipped to
// the image.
void patchTexels(TextureImage* image, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d, GLenum format,
                 GLenum type, const uint8_t* pixels) {
  if (!image->texelsKnown || x < 0 || y < 0 || z < 0) return;
  const size_t from = bytesPerPixel(format, type), to = bytesPerPixel(image->format, image->type);
  const GLint depth = image->depth > 0 ? image->depth : 1;
  if (!from || !to || x >= image->width) return;
  const size_t n = static_cast<size_t>(w < image->width - x ? w : image->width - x);
  for (GLint k = 0; k < d && z + k < depth; ++k) {
    for (GLint r = 0; r < h && y + r < image->height; ++r) {
      const size_t src = (static_cast<size_t>(k) * h + r) * static_cast<size_t>(w) * from;
      const size_t dst = ((static_cast<size_t>(z + k) * image->height + (y + r)) * image->width + x) * to;
      if (!convertPixels(format, type, pixels + src, image->format, image->type, image->texels.data() + dst, n)) {
        image->texelsKnown = false;
        return;
      }
    }
  }
}

// A sub-image upload into an image the driver keeps texels of.
void keepSubTexels(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d,
                   GLenum format, GLenum type, const void* pixels, bool threeD) {
  GLuint texture = boundTexture(target);
  {
    std::lock_guard<std::mutex> lock(vendorLock());
    TextureImage* image = imageAt(texture, target, level);
    if (!image || !image->texelsKnown) return;
  }
  UnpackState unpack = UnpackState::current();
  if (!threeD) unpack.skipImages = unpack.imageHeight = 0;
  std::vector<uint8_t> tight;
  const bool read = unpackPixels(unpack, pixels, w, h, d, bytesPerPixel(format, type), &tight);
  dropOwnErrors();
  std::lock_guard<std::mutex> lock(vendorLock());
  TextureImage* image = imageAt(texture, target, level);
  if (!image) return;
  if (!read) {
    image->texelsKnown = false;
    return;
  }
  patchTexels(image, x, y, z, w, h, d, format, type, tight.data());
}

// A copy from the read framebuffer into an image the driver keeps texels of: the framebuffer's
// region is read in the image's format and type.
void keepCopiedTexels(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x, GLint y,
                      GLsizei w, GLsizei h) {
  GLuint texture = boundTexture(target);
  GLenum format = 0, type = 0;
  {
    std::lock_guard<std::mutex> lock(vendorLock());
    TextureImage* image = imageAt(texture, target, level);
    if (!image || !keepsTexels(*image)) return;
    format = image->format;
    type = image->type;
  }
  std::vector<uint8_t> tight(static_cast<size_t>(w > 0 ? w : 0) * static_cast<size_t>(h > 0 ? h : 0) *
                             bytesPerPixel(format, type));
  bool read = false;
  if (!tight.empty()) {
    const PackState pack;
    PackState::tight();
    read = readRegionTight(x, y, w, h, format, type, tight.data());
    pack.restore();
  }
  dropOwnErrors();
  std::lock_guard<std::mutex> lock(vendorLock());
  TextureImage* image = imageAt(texture, target, level);
  if (!image) return;
  if (!image->texelsKnown && read) {
    image->texels.assign(texelBytes(*image), 0);
    image->texelsKnown = true;
  }
  if (read) patchTexels(image, xoffset, yoffset, zoffset, w, h, 1, format, type, tight.data());
}

GLint halve(GLint n, GLint times) {
  GLint r = times < 31 ? n >> times : 0;
  return r > 0 ? r : 1;
}

// The levels below levels of an immutable storage, each face, halving (depth only for 3D).
void setStorage(GLenum target, GLsizei levels, GLenum internalFormat, GLsizei w, GLsizei h, GLsizei d) {
  GLuint texture = boundTexture(target);
  GLenum format, type;
  formatOf(internalFormat, &format, &type);
  std::lock_guard<std::mutex> lock(vendorLock());
  TextureInfo* t = textureFor(texture, target);
  if (!t) return;
  t->images.clear();
  t->immutableLevels = levels;
  int faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
  for (GLint l = 0; l < levels; ++l) {
    GLint ld = target == GL_TEXTURE_3D ? halve(d, l) : d;
    for (int f = 0; f < faces; ++f) {
      TextureImage image = uncompressed(halve(w, l), halve(h, l), ld, internalFormat, format, type);
      if (keepsTexels(image)) {
        image.texels.assign(texelBytes(image), 0);
        image.texelsKnown = true;
      }
      t->images[imageKey(f, l)] = image;
    }
  }
}

// The next level of kept texels: each layer halved by the average of 2 x 2 texels.
bool halveTexels(const TextureImage& from, TextureImage* to) {
  const size_t count = texelBytes(from) / bytesPerPixel(from.format, from.type);
  std::vector<float> in(count * 4), out(static_cast<size_t>(to->width) * to->height * (to->depth > 0 ? to->depth : 1) * 4);
  if (!convertPixels(from.format, from.type, from.texels.data(), GL_RGBA, GL_FLOAT,
                     reinterpret_cast<uint8_t*>(in.data()), count))
    return false;
  const GLint layers = to->depth > 0 ? to->depth : 1;
  for (GLint z = 0; z < layers; ++z)
    for (GLint y = 0; y < to->height; ++y)
      for (GLint x = 0; x < to->width; ++x)
        for (int c = 0; c < 4; ++c) {
          float sum = 0;
          for (int k = 0; k < 4; ++k) {
            GLint sx = 2 * x + (k & 1), sy = 2 * y + (k >> 1);
            if (sx >= from.width) sx = from.width - 1;
            if (sy >= from.height) sy = from.height - 1;
            sum += in[((static_cast<size_t>(z) * from.height + sy) * from.width + sx) * 4 + c];
          }
          out[((static_cast<size_t>(z) * to->height + y) * to->width + x) * 4 + c] = sum / 4;
        }
  to->texels.resize(texelBytes(*to));
  return convertPixels(GL_RGBA, GL_FLOAT, reinterpret_cast<const uint8_t*>(out.data()), to->format, to->type,
                       to->texels.data(), out.size() / 4);
}

// Levels 1 and up of each face, from level 0, as far as the mipmap chain (or the storage) goes.
// Kept texels are made for the new levels as well, except for 3D textures (whose levels then
// read as zeros).
void setMipmaps(GLenum target) {
  GLuint texture = boundTexture(target);
  std::lock_guard<std::mutex> lock(vendorLock());
  if (!texture) return;
  TextureInfo& t = vendor().shared->textures[texture];
  int faces = t.target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
  for (int f = 0; f < faces; ++f) {
    auto base = t.images.find(imageKey(f, 0));
    if (base == t.images.end() || base->second.width <= 0) continue;
    TextureImage b = base->second;
    b.compressedKnown = false;
    b.compressed.clear();
    GLint largest = b.width > b.height ? b.width : b.height;
    if (t.target == GL_TEXTURE_3D && b.depth > largest) largest = b.depth;
    TextureImage previous = b;
    for (GLint l = 1; (largest >> l) > 0 && (t.immutableLevels == 0 || l < t.immutableLevels); ++l) {
      TextureImage image = b;
      image.width = halve(b.width, l);
      image.height = halve(b.height, l);
      image.depth = t.target == GL_TEXTURE_3D ? halve(b.depth, l) : b.depth;
      image.texels.clear();
      image.texelsKnown = previous.texelsKnown && t.target != GL_TEXTURE_3D && halveTexels(previous, &image);
      if (!image.texelsKnown) image.texels.clear();
      t.images[imageKey(f, l)] = image;
      previous = image;
    }
  }
}

void setCompressed(GLenum target, GLint level, GLenum internalFormat, GLsizei w, GLsizei h, GLsizei d,
                   GLsizei imageSize, const void* data) {
  TextureImage image = uncompressed(w, h, d, internalFormat, internalFormat, 0);
  // From a pixel-unpack buffer data is an offset into it.
  if (imageSize > 0 && unpackBytes(data, static_cast<size_t>(imageSize), &image.compressed))
    image.compressedKnown = true;
  else
    image.compressed.clear();
  dropOwnErrors();
  setImage(target, level, image);
}

// A compressed sub-image: its blocks replace those of the kept bytes; answers false when the
// region is not whole blocks inside the image (nothing is changed then).
bool patchBlocks(TextureImage* image, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d, GLenum format,
                 const std::vector<uint8_t>& data) {
  int bw, bh, bytes;
  if (!image->compressedKnown || format != image->internalFormat || !compressedBlock(format, &bw, &bh, &bytes))
    return false;
  const GLint depth = image->depth > 0 ? image->depth : 1;
  if (x < 0 || y < 0 || z < 0 || w < 0 || h < 0 || d < 0 || x % bw || y % bh) return false;
  const size_t across = static_cast<size_t>((image->width + bw - 1) / bw),
               down = static_cast<size_t>((image->height + bh - 1) / bh);
  const size_t bx = static_cast<size_t>(x / bw), by = static_cast<size_t>(y / bh);
  const size_t nx = static_cast<size_t>((w + bw - 1) / bw), ny = static_cast<size_t>((h + bh - 1) / bh);
  if (bx + nx > across || by + ny > down || z + d > depth || data.size() < nx * ny * static_cast<size_t>(d) * bytes ||
      image->compressed.size() < across * down * static_cast<size_t>(depth) * bytes)
    return false;
  for (size_t k = 0; k < static_cast<size_t>(d); ++k)
    for (size_t j = 0; j < ny; ++j)
      memcpy(image->compressed.data() + (((z + k) * down + by + j) * across + bx) * bytes,
             data.data() + (k * ny + j) * nx * bytes, nx * bytes);
  return true;
}

// After a compressed sub-image upload: the kept bytes take its blocks, or are forgotten.
void compressedSubImage(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d,
                        GLenum format, GLsizei imageSize, const void* data) {
  GLuint texture = boundTexture(target);
  std::vector<uint8_t> bytes;
  const bool read = imageSize > 0 && unpackBytes(data, static_cast<size_t>(imageSize), &bytes);
  dropOwnErrors();
  std::lock_guard<std::mutex> lock(vendorLock());
  TextureImage* image = imageAt(texture, target, level);
  if (!image) return;
  if (read && patchBlocks(image, x, y, z, w, h, d, format, bytes)) return;
  image->compressedKnown = false;
  image->compressed.clear();
}

// A paletted upload: Mesa's GL ES has no paletted formats, so each level is decoded here and
// given to Mesa in the palette's own format and type; the image keeps the paletted internal
// format, the decoded texels, and (level 0) the bytes as given.
void uploadPaletted(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border,
                    GLsizei imageSize, const void* data) {
  keepProgramError();
  if (level > 0 || border != 0 || width < 0 || height < 0 || imageSize < 0) return recordError(GL_INVALID_VALUE);
  const GLint levels = 1 - level;
  const size_t need = palettedUploadSize(internalformat, width > 0 ? width : 1, height > 0 ? height : 1, levels);
  if (static_cast<size_t>(imageSize) < need) return recordError(GL_INVALID_VALUE);
  std::vector<uint8_t> bytes;
  const bool given = unpackBytes(data, need, &bytes);
  if (!given) bytes.assign(need, 0);  // no data: undefined contents
  dropOwnErrors();
  GLenum format, type;
  palettedDecodedFormat(internalformat, &format, &type);
  const UnpackState unpack = UnpackState::current();
  UnpackState::tight();
  for (GLint l = 0; l < levels; ++l) {
    const GLsizei w = width ? halve(width, l) : 0, h = height ? halve(height, l) : 0;
    TextureImage image = uncompressed(w, h, 1, internalformat, format, type);
    if (w > 0 && h > 0 && decodePaletted(internalformat, width, height, l, bytes.data(), bytes.size(), &image.texels))
      image.texelsKnown = true;
    YMESA(glTexImage2D)(target, l, static_cast<GLint>(format), w, h, 0, format, type,
                        image.texelsKnown ? image.texels.data() : nullptr);
    const GLenum e = YMESA(glGetError)();
    if (e != GL_NO_ERROR) {
      unpack.restore();
      return recordError(e);
    }
    if (l == 0) {
      const size_t size = compressedImageSize(internalformat, w, h, 1);
      if (given && size <= bytes.size()) {
        image.compressed.assign(bytes.begin(), bytes.begin() + static_cast<long>(size));
        image.compressedKnown = true;
      }
    }
    setImage(target, l, image);
  }
  unpack.restore();
}

// ATC and 3DC: Mesa has neither. The bytes are kept and Mesa gets an RGBA image of the size as
// a placeholder; the image keeps its compressed internal format.
void uploadKept(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border,
                GLsizei imageSize, const void* data) {
  keepProgramError();
  if (level < 0 || border != 0 || width < 0 || height < 0) return recordError(GL_INVALID_VALUE);
  const size_t size = compressedImageSize(internalformat, width, height, 1);
  if (imageSize < 0 || static_cast<size_t>(imageSize) != size) return recordError(GL_INVALID_VALUE);
  TextureImage image = uncompressed(width, height, 1, internalformat, internalformat, 0);
  image.compressedKnown = size > 0 && unpackBytes(data, size, &image.compressed);
  if (!image.compressedKnown) image.compressed.clear();
  dropOwnErrors();
  const UnpackState unpack = UnpackState::current();
  UnpackState::tight();
  YMESA(glTexImage2D)(target, level, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  const GLenum e = YMESA(glGetError)();
  unpack.restore();
  if (e != GL_NO_ERROR) return recordError(e);
  setImage(target, level, image);
}

// A sub-image of a kept ATC or 3DC image (Mesa holds only the placeholder): true when the image
// is one, whatever became of the call.
bool keptSubImage(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                  GLsizei imageSize, const void* data) {
  if (!isKeptCompressed(format)) return false;
  keepProgramError();
  GLuint texture = boundTexture(target);
  TextureImage copy;
  {
    std::lock_guard<std::mutex> lock(vendorLock());
    TextureImage* image = imageAt(texture, target, level);
    if (!image || image->internalFormat != format) {
      recordError(GL_INVALID_OPERATION);
      return true;
    }
    copy = *image;
  }
  const size_t size = compressedImageSize(format, w, h, 1);
  const bool whole = (w % 4 == 0 || x + w == copy.width) && (h % 4 == 0 || y + h == copy.height);
  if (w < 0 || h < 0 || x < 0 || y < 0 || x + w > copy.width || y + h > copy.height || !whole || imageSize < 0 ||
      static_cast<size_t>(imageSize) != size) {
    recordError(x % 4 || y % 4 || !whole ? GL_INVALID_OPERATION : GL_INVALID_VALUE);
    return true;
  }
  std::vector<uint8_t> bytes;
  const bool read = size > 0 && unpackBytes(data, size, &bytes);
  dropOwnErrors();
  std::lock_guard<std::mutex> lock(vendorLock());
  TextureImage* image = imageAt(texture, target, level);
  if (image && !(read && patchBlocks(image, x, y, 0, w, h, 1, format, bytes))) {
    image->compressedKnown = false;
    image->compressed.clear();
  }
  return true;
}

void own_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                      GLenum format, GLenum type, const void* pixels) {
  if (!accepted([&] { YMESA(glTexImage2D)(target, level, internalformat, width, height, border, format, type, pixels); }))
    return;
  TextureImage image = uncompressed(width, height, 1, static_cast<GLenum>(internalformat), format, type);
  keepUploadedTexels(&image, pixels, false);
  setImage(target, level, image);
}

void texImage3D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLsizei depth,
                GLenum format, GLenum type, const void* pixels) {
  TextureImage image = uncompressed(width, height, depth, internalformat, format, type);
  keepUploadedTexels(&image, pixels, true);
  setImage(target, level, image);
}

void own_glTexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLsizei depth,
                      GLint border, GLenum format, GLenum type, const void* pixels) {
  if (accepted([&] {
        YMESA(glTexImage3D)(target, level, internalformat, width, height, depth, border, format, type, pixels);
      }))
    texImage3D(target, level, static_cast<GLenum>(internalformat), width, height, depth, format, type, pixels);
}

void own_glTexImage3DOES(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                         GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels) {
  if (accepted([&] {
        YMESA(glTexImage3DOES)(target, level, internalformat, width, height, depth, border, format, type, pixels);
      }))
    texImage3D(target, level, internalformat, width, height, depth, format, type, pixels);
}

void own_glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                         GLenum format, GLenum type, const void* pixels) {
  if (accepted([&] { YMESA(glTexSubImage2D)(target, level, xoffset, yoffset, width, height, format, type, pixels); }))
    keepSubTexels(target, level, xoffset, yoffset, 0, width, height, 1, format, type, pixels, false);
}

void own_glTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                         GLsizei height, GLsizei depth, GLenum format, GLenum type, const void* pixels) {
  if (accepted([&] {
        YMESA(glTexSubImage3D)(target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels);
      }))
    keepSubTexels(target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels, true);
}

void own_glTexSubImage3DOES(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                            GLsizei height, GLsizei depth, GLenum format, GLenum type, const void* pixels) {
  if (accepted([&] {
        YMESA(glTexSubImage3DOES)(target, level, xoffset, yoffset, zoffset, width, height, depth, format, type,
                                  pixels);
      }))
    keepSubTexels(target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels, true);
}

void own_glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                          GLsizei height, GLint border) {
  if (!accepted([&] { YMESA(glCopyTexImage2D)(target, level, internalformat, x, y, width, height, border); })) return;
  GLenum format, type;
  formatOf(internalformat, &format, &type);
  setImage(target, level, uncompressed(width, height, 1, internalformat, format, type));
  keepCopiedTexels(target, level, 0, 0, 0, x, y, width, height);
}

void own_glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,
                             GLsizei height) {
  if (accepted([&] { YMESA(glCopyTexSubImage2D)(target, level, xoffset, yoffset, x, y, width, height); }))
    keepCopiedTexels(target, level, xoffset, yoffset, 0, x, y, width, height);
}

void own_glCopyTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x, GLint y,
                             GLsizei width, GLsizei height) {
  if (accepted([&] { YMESA(glCopyTexSubImage3D)(target, level, xoffset, yoffset, zoffset, x, y, width, height); }))
    keepCopiedTexels(target, level, xoffset, yoffset, zoffset, x, y, width, height);
}

void own_glCopyTexSubImage3DOES(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x,
                                GLint y, GLsizei width, GLsizei height) {
  if (accepted([&] { YMESA(glCopyTexSubImage3DOES)(target, level, xoffset, yoffset, zoffset, x, y, width, height); }))
    keepCopiedTexels(target, level, xoffset, yoffset, zoffset, x, y, width, height);
}

void own_glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                GLint border, GLsizei imageSize, const void* data) {
  if (isPaletted(internalformat)) return uploadPaletted(target, level, internalformat, width, height, border, imageSize, data);
  if (isKeptCompressed(internalformat)) return uploadKept(target, level, internalformat, width, height, border, imageSize, data);
  if (accepted([&] {
        YMESA(glCompressedTexImage2D)(target, level, internalformat, width, height, border, imageSize, data);
      }))
    setCompressed(target, level, internalformat, width, height, 1, imageSize, data);
}

void own_glCompressedTexImage3D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                GLsizei depth, GLint border, GLsizei imageSize, const void* data) {
  if (accepted([&] {
        YMESA(glCompressedTexImage3D)(target, level, internalformat, width, height, depth, border, imageSize, data);
      }))
    setCompressed(target, level, internalformat, width, height, depth, imageSize, data);
}

void own_glCompressedTexImage3DOES(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                   GLsizei depth, GLint border, GLsizei imageSize, const void* data) {
  if (accepted([&] {
        YMESA(glCompressedTexImage3DOES)(target, level, internalformat, width, height, depth, border, imageSize, data);
      }))
    setCompressed(target, level, internalformat, width, height, depth, imageSize, data);
}

void own_glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                   GLsizei height, GLenum format, GLsizei imageSize, const void* data) {
  if (keptSubImage(target, level, xoffset, yoffset, width, height, format, imageSize, data)) return;
  if (accepted([&] {
        YMESA(glCompressedTexSubImage2D)(target, level, xoffset, yoffset, width, height, format, imageSize, data);
      }))
    compressedSubImage(target, level, xoffset, yoffset, 0, width, height, 1, format, imageSize, data);
}

void own_glCompressedTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                   GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize,
                                   const void* data) {
  if (accepted([&] {
        YMESA(glCompressedTexSubImage3D)(target, level, xoffset, yoffset, zoffset, width, height, depth, format,
                                         imageSize, data);
      }))
    compressedSubImage(target, level, xoffset, yoffset, zoffset, width, height, depth, format, imageSize, data);
}

void own_glCompressedTexSubImage3DOES(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                      GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize,
                                      const void* data) {
  if (accepted([&] {
        YMESA(glCompressedTexSubImage3DOES)(target, level, xoffset, yoffset, zoffset, width, height, depth, format,
                                            imageSize, data);
      }))
    compressedSubImage(target, level, xoffset, yoffset, zoffset, width, height, depth, format, imageSize, data);
}

void own_glTexStorage2D(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width, GLsizei height) {
  if (accepted([&] { YMESA(glTexStorage2D)(target, levels, internalformat, width, height); }))
    setStorage(target, levels, internalformat, width, height, 1);
}

void own_glTexStorage3D(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width, GLsizei height,
                        GLsizei depth) {
  if (accepted([&] { YMESA(glTexStorage3D)(target, levels, internalformat, width, height, depth); }))
    setStorage(target, levels, internalformat, width, height, depth);
}

void own_glGenerateMipmap(GLenum target) {
  if (accepted([&] { YMESA(glGenerateMipmap)(target); })) setMipmaps(target);
}

void own_glEGLImageTargetTexture2DOES(GLenum target, GLeglImageOES image) {
  if (!accepted([&] { YMESA(glEGLImageTargetTexture2DOES)(target, image); })) return;
  GLuint texture = boundTexture(target);
  std::lock_guard<std::mutex> lock(vendorLock());
  if (TextureInfo* t = textureFor(texture, target)) {
    t->images.clear();
    t->immutableLevels = 0;
    t->eglImage = image;
  }
}

// The levels a texture can have: its storage's, 1 for an EGL image, else the mipmap chain of
// level 0 (0 without level 0).
GLint levelsOf(const TextureInfo& t) {
  if (t.immutableLevels > 0) return t.immutableLevels;
  if (t.eglImage) return 1;
  auto base = t.images.find(imageKey(0, 0));
  if (base == t.images.end() || base->second.width <= 0) return 0;
  GLint largest = base->second.width > base->second.height ? base->second.width : base->second.height;
  if (t.target == GL_TEXTURE_3D && base->second.depth > largest) largest = base->second.depth;
  GLint levels = 1;
  while (largest >> levels) ++levels;
  return levels;
}

// Answers for any thread from what the driver tracked. GL_TEXTURE_EGL_IMAGE_TSVR answers a
// pointer-sized value: params must have room for a pointer.
void own_glExtGetTexLevelParameterivTSVR(GLuint texture, GLenum face, GLint level, GLenum pname, GLint* params) {
  Context* c = queryContext();
  note("glExtGetTexLevelParameterivTSVR", c, texture, face, static_cast<uint32_t>(level), pname);
  GLint value = 0;
  void* image = nullptr;
  bool known = true;
  {
    std::lock_guard<std::mutex> lock(vendorLock());
    const auto& textures = c->vendor->shared->textures;
    auto found = textures.find(texture);
    const TextureInfo* t = found != textures.end() ? &found->second : nullptr;
    const TextureImage* img = nullptr;
    int f = t ? queriedFace(t->target, face) : -1;
    if (t && f >= 0 && level >= 0) {
      auto i = t->images.find(imageKey(f, level));
      if (i != t->images.end() && i->second.width > 0) img = &i->second;
    }
    switch (pname) {
      case GL_TEXTURE_TARGET_TSVR:
        value = t ? static_cast<GLint>(t->target) : 0;
        break;
      case GL_TEXTURE_NUM_LEVELS_TSVR:
        value = t ? levelsOf(*t) : 0;
        break;
      case GL_TEXTURE_IMAGE_VALID_TSVR:
        value = (img || (t && f >= 0 && t->eglImage && level == 0)) ? 1 : 0;
        break;
      case GL_TEXTURE_WIDTH_TSVR:
        value = img ? img->width : 0;
        break;
      case GL_TEXTURE_HEIGHT_TSVR:
        value = img ? img->height : 0;
        break;
      case GL_TEXTURE_DEPTH_TSVR:
        value = img ? img->depth : 0;
        break;
      case GL_TEXTURE_INTERNAL_FORMAT_TSVR:
        value = img ? static_cast<GLint>(img->internalFormat) : 0;
        break;
      case GL_TEXTURE_FORMAT_TSVR:
        value = img ? static_cast<GLint>(img->format) : 0;
        break;
      case GL_TEXTURE_TYPE_TSVR:
        value = img ? static_cast<GLint>(img->type) : 0;
        break;
      case GL_TEXTURE_EGL_IMAGE_TSVR:
        image = (t && level == 0) ? t->eglImage : nullptr;
        break;
      default:
        known = false;
        break;
    }
  }
  if (!known) {
    if (c == t_current) recordError(GL_INVALID_ENUM);
    return;
  }
  if (!params) return;
  if (pname == GL_TEXTURE_EGL_IMAGE_TSVR) {
    memcpy(params, &image, sizeof image);
  } else {
    *params = value;
  }
}

// Copies a region of the kept texels of an image into out (tight pixels of format and type);
// what lies outside the image is left as it is.
void readKeptTexels(const TextureImage& image, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d,
                    GLenum format, GLenum type, uint8_t* out) {
  const size_t from = bytesPerPixel(image.format, image.type), to = bytesPerPixel(format, type);
  const GLint depth = image.depth > 0 ? image.depth : 1;
  if (!from || !to || x >= image.width || image.texels.size() < texelBytes(image)) return;
  const size_t n = static_cast<size_t>(w < image.width - x ? w : image.width - x);
  for (GLint k = 0; k < d && z + k < depth; ++k)
    for (GLint r = 0; r < h && y + r < image.height; ++r)
      convertPixels(image.format, image.type,
                    image.texels.data() + ((static_cast<size_t>(z + k) * image.height + (y + r)) * image.width + x) * from,
                    format, type, out + (static_cast<size_t>(k) * h + r) * static_cast<size_t>(w) * to, n);
}

// Reads a region of an image of the texture bound to target (a cube face reads that face of
// the bound cube map), tightly packed whatever the program's pack state. The caller's buffer
// holds width x height x depth pixels of format and type: it is zeroed first, and what cannot be
// read stays zero. Colour-renderable images (and depth images, which Mesa reads as well) are
// read through a framebuffer of the driver's own, layer by layer, converted to format and type
// when Mesa does not read those; the other images are answered from the texels the driver kept
// of their uploads. A compressed image (format its internal format, type 0) is given as the
// program specified it, when its bytes are known and the region is the whole image.
void own_glExtGetTexSubImageTSVR(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                                 GLsizei height, GLsizei depth, GLenum format, GLenum type, void* texels) {
  note("glExtGetTexSubImageTSVR", t_current, target, static_cast<uint32_t>(level),
       (uint64_t(uint32_t(width)) << 32) | uint32_t(height), (uint64_t(format) << 32) | type);
  if (!texels || width <= 0 || height <= 0 || depth <= 0 || level < 0 || xoffset < 0 || yoffset < 0 || zoffset < 0)
    return;
  keepProgramError();
  GLuint texture = boundTexture(target);
  GLenum bindTarget = bindTargetOf(target);
  if (type == 0) {
    // Compressed: the bytes the program gave for the whole image, when they are exactly the
    // image's size.
    const size_t size = compressedImageSize(format, width, height, depth);
    std::lock_guard<std::mutex> lock(vendorLock());
    const TextureImage* image = imageAt(texture, target, level);
    if (!image || size == 0) return;
    memset(texels, 0, size);
    GLsizei imageDepth = image->depth > 0 ? image->depth : 1;
    if (image->compressedKnown && image->internalFormat == format && xoffset == 0 && yoffset == 0 && zoffset == 0 &&
        width == image->width && height == image->height && depth == imageDepth && image->compressed.size() == size)
      memcpy(texels, image->compressed.data(), size);
    return;
  }
  size_t pixel = bytesPerPixel(format, type);
  size_t row, layer, total;
  if (!pixel || __builtin_mul_overflow(pixel, static_cast<size_t>(width), &row) ||
      __builtin_mul_overflow(row, static_cast<size_t>(height), &layer) ||
      __builtin_mul_overflow(layer, static_cast<size_t>(depth), &total))
    return;
  memset(texels, 0, total);
  uint8_t* out = static_cast<uint8_t*>(texels);
  bool kept = false, depthImage = false;
  {
    std::lock_guard<std::mutex> lock(vendorLock());
    const TextureImage* image = imageAt(texture, target, level);
    kept = image && image->texelsKnown;
    depthImage = image && isDepthOrStencilFormat(image->internalFormat);
    // Only a depth image can change behind the kept texels (by drawing into it): it is read
    // from Mesa first.
    if (kept && !depthImage) {
      readKeptTexels(*image, xoffset, yoffset, zoffset, width, height, depth, format, type, out);
      return;
    }
  }
  if (!texture || (bindTarget != GL_TEXTURE_2D && bindTarget != GL_TEXTURE_CUBE_MAP && bindTarget != GL_TEXTURE_3D &&
                   bindTarget != GL_TEXTURE_2D_ARRAY))
    return;

  // The program's read framebuffer is put back; its draw framebuffer is never touched.
  GLint readFramebuffer = 0;
  YMESA(glGetIntegerv)(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  const PackState pack;
  GLuint framebuffer = 0;
  YMESA(glGenFramebuffers)(1, &framebuffer);
  YMESA(glBindFramebuffer)(GL_READ_FRAMEBUFFER, framebuffer);
  PackState::tight();

  // A level other than the base level can be attached only to a mipmap-complete texture: the
  // level becomes the base level for the read.
  GLint baseLevel = 0;
  YMESA(glGetTexParameteriv)(bindTarget, GL_TEXTURE_BASE_LEVEL, &baseLevel);
  if (baseLevel != level) YMESA(glTexParameteri)(bindTarget, GL_TEXTURE_BASE_LEVEL, level);

  GLenum attachment = format == GL_DEPTH_COMPONENT ? GL_DEPTH_ATTACHMENT
                      : format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT
                                                   : GL_COLOR_ATTACHMENT0;
  bool layered = bindTarget == GL_TEXTURE_3D || bindTarget == GL_TEXTURE_2D_ARRAY;
  bool allRead = true;
  for (GLsizei z = 0; z < (layered ? depth : 1); ++z) {
    if (layered) {
      YMESA(glFramebufferTextureLayer)(GL_READ_FRAMEBUFFER, attachment, texture, level, zoffset + z);
    } else {
      YMESA(glFramebufferTexture2D)(GL_READ_FRAMEBUFFER, attachment, target, texture, level);
    }
    uint8_t* dst = out + static_cast<size_t>(z) * layer;
    bool read = YMESA(glCheckFramebufferStatus)(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                readRegionTight(xoffset, yoffset, width, height, format, type, dst);
    allRead = allRead && read;
  }

  YMESA(glBindFramebuffer)(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  YMESA(glDeleteFramebuffers)(1, &framebuffer);
  if (baseLevel != level) YMESA(glTexParameteri)(bindTarget, GL_TEXTURE_BASE_LEVEL, baseLevel);
  pack.restore();
  dropOwnErrors();
  if (!allRead && kept) {
    std::lock_guard<std::mutex> lock(vendorLock());
    if (const TextureImage* image = imageAt(texture, target, level)) {
      memset(texels, 0, total);
      readKeptTexels(*image, xoffset, yoffset, zoffset, width, height, depth, format, type, out);
    }
  }
}

// ---- buffers ----

GLenum bufferBindingOf(GLenum target) {
  switch (target) {
    case GL_ARRAY_BUFFER:
      return GL_ARRAY_BUFFER_BINDING;
    case GL_ELEMENT_ARRAY_BUFFER:
      return GL_ELEMENT_ARRAY_BUFFER_BINDING;
    case GL_PIXEL_PACK_BUFFER:
      return GL_PIXEL_PACK_BUFFER_BINDING;
    case GL_PIXEL_UNPACK_BUFFER:
      return GL_PIXEL_UNPACK_BUFFER_BINDING;
    case GL_UNIFORM_BUFFER:
      return GL_UNIFORM_BUFFER_BINDING;
    case GL_TRANSFORM_FEEDBACK_BUFFER:
      return GL_TRANSFORM_FEEDBACK_BUFFER_BINDING;
    case GL_COPY_READ_BUFFER:
    case GL_COPY_WRITE_BUFFER:
      return target;
    default:
      return 0;
  }
}

// The address of the contents of the buffer bound to target: a copy the driver keeps until the
// next call for that buffer or its deletion, or the program's own mapping while the program has
// the whole buffer mapped (null while it has a part mapped). Null with no buffer bound and for a
// buffer without storage.
void own_glExtGetBufferPointervTSVR(GLenum target, void** params) {
  note("glExtGetBufferPointervTSVR", t_current, target);
  GLenum binding = bufferBindingOf(target);
  if (!binding) return recordError(GL_INVALID_ENUM);
  if (!params) return;
  *params = nullptr;
  keepProgramError();
  GLint buffer = 0, size = 0, mapped = 0;
  YMESA(glGetIntegerv)(binding, &buffer);
  if (buffer == 0) return dropOwnErrors();
  YMESA(glGetBufferParameteriv)(target, GL_BUFFER_SIZE, &size);
  YMESA(glGetBufferParameteriv)(target, GL_BUFFER_MAPPED, &mapped);
  if (mapped) {
    GLint64 offset = -1, length = -1;
    void* pointer = nullptr;
    YMESA(glGetBufferParameteri64v)(target, GL_BUFFER_MAP_OFFSET, &offset);
    YMESA(glGetBufferParameteri64v)(target, GL_BUFFER_MAP_LENGTH, &length);
    YMESA(glGetBufferPointerv)(target, GL_BUFFER_MAP_POINTER, &pointer);
    if (offset == 0 && length == size) *params = pointer;
    return dropOwnErrors();
  }
  if (size <= 0) return dropOwnErrors();
  const void* contents = YMESA(glMapBufferRange)(target, 0, size, GL_MAP_READ_BIT);
  if (contents) {
    std::lock_guard<std::mutex> lock(vendorLock());
    std::vector<uint8_t>& copy = vendor().shared->bufferCopies[static_cast<GLuint>(buffer)];
    copy.resize(static_cast<size_t>(size));
    memcpy(copy.data(), contents, copy.size());
    *params = copy.data();
  }
  if (contents) YMESA(glUnmapBuffer)(target);
  dropOwnErrors();
}

// ---- programs ----

using Sources = std::map<GLenum, std::string>;

// The sources of the binaries the program was given, by a hash of the binary and its format, so
// that a program made from a binary shows what the binary came from. Guarded by vendorLock().
std::map<uint64_t, Sources>& binarySources() {
  static auto* m = new std::map<uint64_t, Sources>;  // never destroyed: driver calls may come at exit
  return *m;
}

uint64_t binaryHash(GLenum format, const void* binary, size_t length) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
  for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(format >> (8 * i)));
  const uint8_t* bytes = static_cast<const uint8_t*>(binary);
  for (size_t i = 0; i < length; ++i) mix(bytes[i]);
  return h;
}

// The sources of the shaders attached to program, by stage, as Mesa keeps them.
Sources attachedSources(GLuint program) {
  Sources sources;
  GLuint shaders[8] = {};
  GLsizei n = 0;
  YMESA(glGetAttachedShaders)(program, 8, &n, shaders);
  for (GLsizei i = 0; i < n && i < 8; ++i) {
    GLint type = 0, length = 0;
    YMESA(glGetShaderiv)(shaders[i], GL_SHADER_TYPE, &type);
    YMESA(glGetShaderiv)(shaders[i], GL_SHADER_SOURCE_LENGTH, &length);
    std::string text;
    if (length > 1) {
      std::vector<GLchar> buffer(static_cast<size_t>(length), 0);
      GLsizei written = 0;
      YMESA(glGetShaderSource)(shaders[i], length, &written, buffer.data());
      if (written > 0 && written < length) text.assign(buffer.data(), static_cast<size_t>(written));
    }
    sources[static_cast<GLenum>(type)] = text;
  }
  return sources;
}

void own_glLinkProgram(GLuint program) {
  if (!accepted([&] { YMESA(glLinkProgram)(program); })) return;
  Sources sources = attachedSources(program);
  dropOwnErrors();
  std::lock_guard<std::mutex> lock(vendorLock());
  ProgramInfo& info = vendor().shared->programs[program];
  info.fromBinary = false;
  info.sources = std::move(sources);
}

void rememberBinary(GLuint program, GLsizei* lengthOut, GLenum* formatOut, void* binary) {
  GLenum format = formatOut ? *formatOut : 0;
  GLsizei length = lengthOut ? *lengthOut : 0;
  if (!lengthOut) {
    GLint n = 0;
    YMESA(glGetProgramiv)(program, GL_PROGRAM_BINARY_LENGTH, &n);
    length = n;
  }
  if (!binary || length <= 0 || !formatOut) return;
  std::lock_guard<std::mutex> lock(vendorLock());
  auto info = vendor().shared->programs.find(program);
  if (info != vendor().shared->programs.end())
    binarySources()[binaryHash(format, binary, static_cast<size_t>(length))] = info->second.sources;
}

void own_glGetProgramBinary(GLuint program, GLsizei bufSize, GLsizei* length, GLenum* binaryFormat, void* binary) {
  if (accepted([&] { YMESA(glGetProgramBinary)(program, bufSize, length, binaryFormat, binary); }))
    rememberBinary(program, length, binaryFormat, binary);
  dropOwnErrors();
}

void own_glGetProgramBinaryOES(GLuint program, GLsizei bufSize, GLsizei* length, GLenum* binaryFormat, void* binary) {
  if (accepted([&] { YMESA(glGetProgramBinaryOES)(program, bufSize, length, binaryFormat, binary); }))
    rememberBinary(program, length, binaryFormat, binary);
  dropOwnErrors();
}

void programFromBinary(GLuint program, GLenum format, const void* binary, GLsizei length) {
  GLint linked = 0;
  YMESA(glGetProgramiv)(program, GL_LINK_STATUS, &linked);
  dropOwnErrors();
  std::lock_guard<std::mutex> lock(vendorLock());
  ProgramInfo& info = vendor().shared->programs[program];
  info.fromBinary = linked != 0;
  info.sources.clear();
  if (!linked || !binary || length <= 0) return;
  auto& known = binarySources();
  auto found = known.find(binaryHash(format, binary, static_cast<size_t>(length)));
  if (found != known.end()) info.sources = found->second;
}

void own_glProgramBinary(GLuint program, GLenum binaryFormat, const void* binary, GLsizei length) {
  if (accepted([&] { YMESA(glProgramBinary)(program, binaryFormat, binary, length); }))
    programFromBinary(program, binaryFormat, binary, length);
}

void own_glProgramBinaryOES(GLuint program, GLenum binaryFormat, const void* binary, GLint length) {
  if (accepted([&] { YMESA(glProgramBinaryOES)(program, binaryFormat, binary, length); }))
    programFromBinary(program, binaryFormat, binary, length);
}

// Answers for any thread: whether program's executable came from glProgramBinary.
GLboolean own_glExtIsProgramBinaryTSVR(GLuint program) {
  Context* c = queryContext();
  note("glExtIsProgramBinaryTSVR", c, program);
  std::lock_guard<std::mutex> lock(vendorLock());
  const auto& programs = c->vendor->shared->programs;
  auto found = programs.find(program);
  return found != programs.end() && found->second.fromBinary ? GL_TRUE : GL_FALSE;
}

// Answers for any thread the source of one stage of program as it was linked (for a program
// made from a binary: the sources of the program the binary was taken from, when known). With no
// source buffer, length := the source's bytes, without a terminator. With one, length gives the
// room in bytes on the way in: at most that many bytes are written, the terminator only when
// there is room for it, and length := the bytes written before it.
void own_glExtGetProgramBinarySourceTSVR(GLuint program, GLenum shadertype, GLchar* source, GLint* length) {
  Context* c = queryContext();
  note("glExtGetProgramBinarySourceTSVR", c, program, shadertype);
  std::string text;
  {
    std::lock_guard<std::mutex> lock(vendorLock());
    const auto& programs = c->vendor->shared->programs;
    auto found = programs.find(program);
    if (found != programs.end()) {
      auto stage = found->second.sources.find(shadertype);
      if (stage != found->second.sources.end()) text = stage->second;
    }
  }
  if (!length) return;
  if (!source) {
    *length = static_cast<GLint>(text.size());
    return;
  }
  size_t room = *length > 0 ? static_cast<size_t>(*length) : 0;
  size_t n = text.size() < room ? text.size() : room;
  memcpy(source, text.data(), n);
  if (n < room) source[n] = 0;
  *length = static_cast<GLint>(n);
}

// ---- shader statistics ----

constexpr GLsizei kShaderStatsRoom = 128;

// A short fixed text about a shader: its stage, compile status and source size.
void own_glGetShaderStatsTSVR(GLuint shader, GLsizei maxLength, GLsizei* length, GLchar* data) {
  note("glGetShaderStatsTSVR", t_current, shader, static_cast<uint32_t>(maxLength));
  keepProgramError();
  char text[kShaderStatsRoom] = {};
  bool isShader = YMESA(glIsShader)(shader) != GL_FALSE;
  if (isShader) {
    GLint type = 0, compiled = 0, sourceLength = 0;
    YMESA(glGetShaderiv)(shader, GL_SHADER_TYPE, &type);
    YMESA(glGetShaderiv)(shader, GL_COMPILE_STATUS, &compiled);
    YMESA(glGetShaderiv)(shader, GL_SHADER_SOURCE_LENGTH, &sourceLength);
    const char* stage = type == GL_VERTEX_SHADER     ? "vertex"
                        : type == GL_FRAGMENT_SHADER ? "fragment"
                        : type == GL_COMPUTE_SHADER  ? "compute"
                                                     : "other";
    snprintf(text, sizeof text, "%s shader %u: %s, %d source bytes", stage, shader,
             compiled ? "compiled" : "not compiled", sourceLength > 0 ? sourceLength - 1 : 0);
  }
  dropOwnErrors();
  if (!isShader) recordError(GL_INVALID_VALUE);
  GLsizei room = (data && maxLength > 0) ? maxLength : 0;
  GLsizei written = 0;
  if (g_fullShaderStats.load(std::memory_order_relaxed) && isShader) {
    // Every byte of the room (at most the statistics' 128) holds text; no terminator.
    GLsizei n = room < kShaderStatsRoom ? room : kShaderStatsRoom;
    size_t textLength = strlen(text);
    for (GLsizei i = 0; i < n; ++i) data[i] = text[static_cast<size_t>(i) % textLength];
    written = n;
  } else if (room > 0) {
    size_t textLength = strlen(text);
    written = static_cast<GLsizei>(textLength < static_cast<size_t>(room - 1) ? textLength : room - 1);
    memcpy(data, text, static_cast<size_t>(written));
    data[written] = 0;
  }
  if (length) *length = written;
}

// ---- installation ----

struct Install {
  int index;
  YFn fn;
};
#define YOBJ(name) {YIDX_##name, reinterpret_cast<YFn>(static_cast<YSIG_##name>(&own_##name))}
// Built on first use: the driver installs its calls from a constructor that may run before
// this file's static initialisers.
const std::vector<Install>& objectQueryCalls() {
  static const std::vector<Install> calls = {
    YOBJ(glTexImage2D),
    YOBJ(glTexSubImage2D),
    YOBJ(glTexSubImage3D),
    YOBJ(glTexSubImage3DOES),
    YOBJ(glCopyTexSubImage2D),
    YOBJ(glCopyTexSubImage3D),
    YOBJ(glCopyTexSubImage3DOES),
    YOBJ(glReadPixels),
    YOBJ(glTexImage3D),
    YOBJ(glTexImage3DOES),
    YOBJ(glCopyTexImage2D),
    YOBJ(glCompressedTexImage2D),
    YOBJ(glCompressedTexImage3D),
    YOBJ(glCompressedTexImage3DOES),
    YOBJ(glCompressedTexSubImage2D),
    YOBJ(glCompressedTexSubImage3D),
    YOBJ(glCompressedTexSubImage3DOES),
    YOBJ(glTexStorage2D),
    YOBJ(glTexStorage3D),
    YOBJ(glGenerateMipmap),
    YOBJ(glEGLImageTargetTexture2DOES),
    YOBJ(glLinkProgram),
    YOBJ(glGetProgramBinary),
    YOBJ(glGetProgramBinaryOES),
    YOBJ(glProgramBinary),
    YOBJ(glProgramBinaryOES),
    YOBJ(glExtGetTexLevelParameterivTSVR),
    YOBJ(glExtGetTexSubImageTSVR),
    YOBJ(glExtGetBufferPointervTSVR),
    YOBJ(glExtIsProgramBinaryTSVR),
    YOBJ(glExtGetProgramBinarySourceTSVR),
    YOBJ(glGetShaderStatsTSVR),
  };
  return calls;
}
#undef YOBJ

}  // namespace

void forgetObject(SharedNames& shared, NameKind kind, GLuint name) {
  switch (kind) {
    case kTextures:
      shared.textures.erase(name);
      break;
    case kBuffers:
      shared.bufferCopies.erase(name);
      break;
    case kPrograms:
      shared.programs.erase(name);
      break;
    default:
      break;
  }
}

void installObjectQueries() {
  for (const Install& i : objectQueryCalls()) g_impl[i.index] = i.fn;
}

}  // namespace ystandin

extern "C" {

YSTANDIN_GL2_TEST_EXPORT void ystandinGL2TestFullShaderStats(int on) {
  ystandin::g_fullShaderStats.store(on != 0, std::memory_order_relaxed);
}

}  // extern "C"

// Driver queries of an instance that read the contents of objects for the data records: one
// texture image with its description, a buffer's bytes, a renderbuffer's pixels, a shader's
// source, the sources behind a program, and the locations of a program's active attributes or
// uniforms. Each answers the byte size of what it reads, so that a caller asks once without
// output buffers and once with buffers of that size; given an output smaller than what the object
// now holds (it changed between the two calls) a query writes nothing into it and answers the new
// size. Every binding and pixel-pack value a query changes is put back before it returns, and no
// query binds a name that is not an object of its kind.
#include <string.h>

#include "YEGLToolsAPIDrvIndirectPrototypes.h"
#include "ygl2tools_drv.h"
#include "ygl2tools_util.h"

namespace {

using Table = _YGL2ToolsDriverTable;

// Starts from zeros, so a query the driver rejects reads as 0, and the callers treat that as no
// valid image, no size or no matching target.
GLint level(const YGL2Driver& drv, GLuint texture, GLenum face, GLint lvl, GLenum pname) {
  GLint v[2] = {0, 0};
  drv.glExtGetTexLevelParameterivTSVR(texture, face, lvl, pname, v);
  return v[0];
}

// A size past 32 bits becomes 0, which the queries take as nothing to read. Truncating would be
// worse: 0x100000010 would pass for 16 bytes.
uint32_t fit32(uint64_t v) { return v > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(v); }
// Turns a negative driver answer into 0; a plain cast would make -1 a size of 4294967295.
uint32_t nonNegative(GLint v) { return v > 0 ? static_cast<uint32_t>(v) : 0; }

bool isCubeFace(uint32_t target) {
  // Relies on the six face enums being consecutive, +X first and -Z last.
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// The target an image target binds through and the binding that names it; 0 for a target
// without images of its own (GL_TEXTURE_CUBE_MAP itself among them).
GLenum bindTargetOf(uint32_t imageTarget) {
  if (isCubeFace(imageTarget)) return GL_TEXTURE_CUBE_MAP;
  switch (imageTarget) {
    case GL_TEXTURE_2D:
    case GL_TEXTURE_3D:
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_EXTERNAL_OES:
      return imageTarget;
    default:
      return 0;
  }
}

// ---- the format tables ----
struct PixelFormat {
  // bpp counts bytes, not bits, since a row is worked out as bpp * width: 4 at width 100 is 400
  // bytes.
  uint32_t format, type, cls, components, bits[4], bpp;
};
// The row macro defined just before the include picks the columns this table keeps. Its braces
// must follow the field order of the struct, as the rows are plain aggregate initialisers. The
// tables below are filled the same way.
constexpr PixelFormat kPixelFormats[] = {
#define Y_GL2_PIXEL_FORMAT(f, t, c, n, b1, b2, b3, b4, bpp) {f, t, c, n, {b1, b2, b3, b4}, bpp},
#include "ygl2tools_util_tables.def"
};

struct BlockFormat {
  uint32_t internalFormat, cls;
};
constexpr BlockFormat kBlockFormats[] = {
#define Y_GL2_BLOCK_FORMAT(f, bw, bh, bd, bytes, c) {f, c},
#include "ygl2tools_util_tables.def"
};

struct PaletteFormat {
  uint32_t internalFormat, format, type;
};
constexpr PaletteFormat kPaletteFormats[] = {
#define Y_GL2_PALETTE_FORMAT(f, bits, paletteBytes, df, dt) {f, df, dt},
#include "ygl2tools_util_tables.def"
};

struct YUVLayout {
  // Looked up in two directions: by layout when the EGL image is identified, by type when its size
  // is worked out. bits is per pixel for the whole image, while rowBytesPerPixel gives the row
  // length.
  uint32_t layout, type, cls, bits, rowBytesPerPixel;
};
constexpr YUVLayout kYUVLayouts[] = {
#define Y_GL2_YUV_LAYOUT(l, t, c, bits, row) {l, t, c, bits, row},
#include "ygl2tools_util_tables.def"
};

struct RenderbufferFormat {
  // bpp is in bytes. readFormat and readType go to glReadPixels, and attachment is the framebuffer
  // point the renderbuffer is attached to for that read.
  uint32_t internalFormat, cls, components, bits[4], bpp, readFormat, readType, attachment;
};
constexpr RenderbufferFormat kRenderbufferFormats[] = {
#define Y_GL2_RENDERBUFFER_FORMAT(f, c, n, b1, b2, b3, b4, bpp, rf, rt, a) {f, c, n, {b1, b2, b3, b4}, bpp, rf, rt, a},
#include "ygl2tools_util_tables.def"
};

template <typename Row, size_t N, typename Match>
const Row* find(const Row (&rows)[N], Match match) {
  for (const Row& r : rows)
    if (match(r)) return &r;
  return nullptr;
}

// The instance's own framebuffer for reading renderbuffers, made on first use; 0 when the driver
// makes none.
GLuint readFramebuffer(YGL2ToolsDrvState* state, const YGL2Driver& drv) {
  if (!state->readFramebuffer) {
    GLuint name = 0;
    drv.glGenFramebuffers(1, &name);
    state->readFramebuffer = name;
  }
  return state->readFramebuffer;
}

// The state is resolved through ygl2ToolsDrvInstanceOf, which accepts null, so a query can call
// this before it tests state.
const YGL2Driver driverOf(YGL2ToolsDrvState* state) { return ygl2ToolsDriverOf(ygl2ToolsDrvInstanceOf(state)); }

}  // namespace

YGL2YUVImage ygl2ToolsDrvYUVImage(const YGL2Driver& drv, GLuint texture, GLint lvl) {
  // Stays all zeros through the early returns. The fields are filled together after the last
  // check, so a non-null image also tells a caller that the EGL query slot exists.
  YGL2YUVImage y;
  const YEGLDriver egl = YEGLDriver::get();
  if (!egl.has(YEGL_SLOT_eglGetDisplay) || !egl.has(YEGL_SLOT_eglQueryImageTSVR) ||
      !drv.has(&Table::glExtGetTexLevelParameterivTSVR))
    return y;
  GLint words[4] = {0, 0, 0, 0};  // room for a pointer-sized answer
  drv.glExtGetTexLevelParameterivTSVR(texture, 0, lvl, GL_TEXTURE_EGL_IMAGE_TSVR, words);
  void* image = nullptr;
  // Reassembles the pointer from the GLint words; on a 64-bit build it takes words[0] and
  // words[1].
  memcpy(&image, words, sizeof image);
  EGLDisplay display = egl.eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLAttrib layout = 0;
  if (!egl.eglQueryImageTSVR(display, image, EGL_IMAGE_YUV_LAYOUT_TSVR, &layout)) return y;
  const YUVLayout* l = find(kYUVLayouts, [&](const YUVLayout& r) { return static_cast<EGLAttrib>(r.layout) == layout; });
  if (!l) return y;
  y.display = display;
  y.image = image;
  y.internalFormat = y.format = GL_YUV_FORMAT_TSVR;
  y.type = l->type;
  return y;
}

extern "C" {

// Computes without asking the driver. It tries compressed, then YUV, then plain or paletted
// images, and answers dataBytes, where 0 means there is nothing to read. name, target and level
// stay 0 for the caller to fill.
uint32_t ygl2ToolsDrvDescribeTextureImage(uint32_t internalFormat, uint32_t format, uint32_t type, uint32_t width,
                                          uint32_t height, uint32_t depth, _YSTREAMGLDataPerTextureObject* out,
                                          uint32_t* readFormat, uint32_t* readType) {
  _YSTREAMGLDataPerTextureObject d;
  memset(&d, 0, sizeof d);
  d.size = sizeof d;
  d.width = width;
  d.height = height;
  d.depth = depth ? depth : 1;
  uint32_t rf = 0, rt = 0;
  if (const BlockFormat* b = find(kBlockFormats, [&](const BlockFormat& r) { return r.internalFormat == internalFormat; })) {
    // Compressed: the blocks as they are, read with the internal format and type 0.
    d.formatClass = b->cls;
    d.dataBytes = ygl2ToolsUtilGetTextureSize(width, height, d.depth, internalFormat, internalFormat, 0);
    rf = internalFormat;
  } else if (format == GL_YUV_FORMAT_TSVR) {
    const YUVLayout* l = find(kYUVLayouts, [&](const YUVLayout& r) { return r.type == type; });
    if (l && l->bits) {
      // Multiplied in 64 bits before the division: 1920 x 1080 at 12 bits is 2073600 * 12 / 8 =
      // 3110400 bytes. The read format and type stay 0, as these pixels are copied from the
      // image's address and not read through GL.
      uint64_t pixels = static_cast<uint64_t>(width) * height * d.depth;
      d.formatClass = l->cls;
      d.dataBytes = fit32(pixels * l->bits / 8);
      d.rowBytes = fit32(static_cast<uint64_t>(width) * l->rowBytesPerPixel);
    }
    d.type = type;
  } else {
    // A paletted image is its decoded pixels: sized, described and read as those.
    uint32_t sizeFormat = internalFormat;
    if (const PaletteFormat* p =
            find(kPaletteFormats, [&](const PaletteFormat& r) { return r.internalFormat == internalFormat; })) {
      format = p->format;
      type = p->type;
      sizeFormat = p->format;
    }
    if (const PixelFormat* f = find(kPixelFormats, [&](const PixelFormat& r) { return r.format == format && r.type == type; })) {
      d.formatClass = f->cls;
      d.components = f->components;
      memcpy(d.bits, f->bits, sizeof d.bits);
      d.rowBytes = fit32(static_cast<uint64_t>(f->bpp) * width);
    }
    d.dataBytes = ygl2ToolsUtilGetTextureSize(width, height, d.depth, format, sizeFormat, type);
    d.type = type;
    rf = format;
    rt = type;
  }
  if (out) memcpy(out, &d, sizeof d);
  if (readFormat) *readFormat = rf;
  if (readType) *readType = rt;
  return d.dataBytes;
}

// Renderbuffer counterpart of ygl2ToolsDrvDescribeTextureImage: one table row supplies the layout,
// the read format and the attachment. An unknown internal format answers 0 and zeroes those
// outputs, so the caller stops before reading.
uint32_t ygl2ToolsDrvDescribeRenderbuffer(uint32_t internalFormat, uint32_t width, uint32_t height,
                                          _YSTREAMGL2RenderbufferData* out, uint32_t* readFormat, uint32_t* readType,
                                          uint32_t* attachment) {
  _YSTREAMGL2RenderbufferData r;
  memset(&r, 0, sizeof r);
  r.size = sizeof r;
  r.width = width;
  r.height = height;
  const RenderbufferFormat* f =
      find(kRenderbufferFormats, [&](const RenderbufferFormat& row) { return row.internalFormat == internalFormat; });
  if (f) {
    r.formatClass = f->cls;
    r.components = f->components;
    memcpy(r.bits, f->bits, sizeof r.bits);
    r.rowBytes = fit32(static_cast<uint64_t>(f->bpp) * width);
    r.dataBytes = fit32(static_cast<uint64_t>(r.rowBytes) * height);
    // Keeps row and total consistent: if the product is 0 or past 32 bits, both are 0. 1024 x 768
    // at 4 bytes gives 4096 and 3145728.
    if (!r.dataBytes) r.rowBytes = 0;
  }
  if (out) memcpy(out, &r, sizeof r);
  if (readFormat) *readFormat = f ? f->readFormat : 0;
  if (readType) *readType = f ? f->readType : 0;
  if (attachment) *attachment = f ? f->attachment : 0;
  return r.dataBytes;
}

uint32_t ygl2ToolsDrvQueryTextureObjectData(YGL2ToolsDrvState* state, uint32_t texture, uint32_t lvl,
                                            uint32_t imageTarget, bool contents,
                                            _YSTREAMGLDataPerTextureObject* description, void* pixels,
                                            uint32_t capacity) {
  const YGL2Driver drv = driverOf(state);
  const GLenum bindTarget = bindTargetOf(imageTarget);
  // Level 31 is the last one a 32-bit size can reach; the limit also keeps the GLint cast below in
  // range.
  if (!bindTarget || !drv.has(&Table::glBindTexture) || lvl > 31) return 0;
  // Only a texture of the target's kind is bound (binding it to another target is an error).
  if (!drv.glIsTexture(texture) ||
      static_cast<GLenum>(level(drv, texture, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_TARGET_TSVR)) != bindTarget)
    return 0;
  const GLint l = static_cast<GLint>(lvl);
  const GLenum face = isCubeFace(imageTarget) ? imageTarget : 0;
  // A level without an image has no description either: 0 goes back and the outputs are left
  // untouched.
  if (level(drv, texture, face, l, GL_TEXTURE_IMAGE_VALID_TSVR) == 0) return 0;
  const uint32_t width = nonNegative(level(drv, texture, face, l, GL_TEXTURE_WIDTH_TSVR));
  const uint32_t height = nonNegative(level(drv, texture, face, l, GL_TEXTURE_HEIGHT_TSVR));
  const uint32_t depth = nonNegative(level(drv, texture, face, l, GL_TEXTURE_DEPTH_TSVR));
  uint32_t internalFormat = static_cast<uint32_t>(level(drv, texture, face, l, GL_TEXTURE_INTERNAL_FORMAT_TSVR));
  uint32_t format = static_cast<uint32_t>(level(drv, texture, face, l, GL_TEXTURE_FORMAT_TSVR));
  uint32_t type = static_cast<uint32_t>(level(drv, texture, face, l, GL_TEXTURE_TYPE_TSVR));
  YGL2YUVImage yuv;
  // A format of 0 is looked into as well as the YUV one. If the layout cannot be found, the three
  // format words become 0.
  if (imageTarget == GL_TEXTURE_EXTERNAL_OES && (format == GL_YUV_FORMAT_TSVR || format == 0)) {
    // The EGL driver is asked only here, and only when its table has the calls.
    yuv = ygl2ToolsDrvYUVImage(drv, texture, l);
    internalFormat = yuv.internalFormat;
    format = yuv.format;
    type = yuv.type;
  }
  _YSTREAMGLDataPerTextureObject d;
  uint32_t readFormat = 0, readType = 0;
  const uint32_t bytes =
      ygl2ToolsDrvDescribeTextureImage(internalFormat, format, type, width, height, depth, &d, &readFormat, &readType);
  d.name = texture;
  d.target = imageTarget;
  d.level = lvl;
  // Written even when the pixels do not fit or none were asked for, so the first call gets the
  // description along with the size.
  if (description) memcpy(description, &d, sizeof d);
  if (!pixels || !bytes || bytes > capacity) return bytes;
  // Whatever is not read goes out as zeros, never as what the buffer held before.
  memset(pixels, 0, bytes);
  // Pending drawing into the texture has to be complete first, above all for the YUV case, where
  // the CPU copies straight from the image's memory.
  drv.glFinish();
  if (!contents) return bytes;
  if (format == GL_YUV_FORMAT_TSVR) {
    const YEGLDriver egl = YEGLDriver::get();
    EGLAttrib address = 0;
    // yuv.image is non-null only if ygl2ToolsDrvYUVImage got past its slot check, so the call
    // needs no test of its own. A missing address leaves the zeros in place.
    if (yuv.image && egl.eglQueryImageTSVR(yuv.display, yuv.image, EGL_IMAGE_DATA_ADDRESS_TSVR, &address) && address)
      memcpy(pixels, reinterpret_cast<const void*>(address), bytes);
    return bytes;
  }
  const GLint saved = drv.integer(ygl2ToolsDrvTextureBinding(bindTarget));
  drv.glBindTexture(bindTarget, texture);
  {
    // With a pixel pack buffer bound, GL would take pixels as an offset into that buffer. The
    // inner scope ends the frame, and so restores the pack state, before the texture binding is
    // put back.
    YGL2PackFrame pack(drv);
    drv.glExtGetTexSubImageTSVR(imageTarget, l, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                                static_cast<GLsizei>(d.depth), readFormat, readType, pixels);
  }
  drv.glBindTexture(bindTarget, static_cast<GLuint>(saved));
  return bytes;
}

uint32_t ygl2ToolsDrvQueryBufferObjectData(YGL2ToolsDrvState* state, uint32_t buffer, bool contents,
                                           _YSTREAMGL2BufferData* record, void* bytes, uint32_t capacity) {
  const YGL2Driver drv = driverOf(state);
  // Tested before the bind, as glBindBuffer would create an object for an unused name.
  if (!drv.glIsBuffer(buffer) || !drv.has(&Table::glBindBuffer)) return 0;
  const GLint saved = drv.integer(GL_ARRAY_BUFFER_BINDING);
  drv.glBindBuffer(GL_ARRAY_BUFFER, buffer);
  GLint size = 0, usage = 0;
  drv.glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  const uint32_t n = nonNegative(size);
  if (record) {
    drv.glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    *record = _YSTREAMGL2BufferData{sizeof(_YSTREAMGL2BufferData), buffer, GL_ARRAY_BUFFER, static_cast<uint32_t>(usage), n};
    // Bytes are filled only along with a record. An output that is too small stays untouched while
    // the true size is still returned below.
    if (bytes && n && n <= capacity) {
      void* mapping = nullptr;
      if (contents) drv.glExtGetBufferPointervTSVR(GL_ARRAY_BUFFER, &mapping);
      // No mapping (gone since the caller checked), or no contents asked for: zeros.
      if (mapping)
        memcpy(bytes, mapping, n);
      else
        memset(bytes, 0, n);
    }
  }
  drv.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(saved));
  return n;
}

uint32_t ygl2ToolsDrvQueryRenderbufferObjectData(YGL2ToolsDrvState* state, uint32_t renderbuffer,
                                                 _YSTREAMGL2RenderbufferData* record, void* pixels,
                                                 uint32_t capacity) {
  const YGL2Driver drv = driverOf(state);
  if (!state || !drv.glIsRenderbuffer(renderbuffer) || !drv.has(&Table::glBindRenderbuffer)) return 0;
  const GLint savedRenderbuffer = drv.integer(GL_RENDERBUFFER_BINDING);
  drv.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  GLint width = 0, height = 0, internalFormat = 0;
  drv.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
  drv.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
  drv.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &internalFormat);
  drv.glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(savedRenderbuffer));
  uint32_t readFormat = 0, readType = 0, attachment = 0;
  _YSTREAMGL2RenderbufferData r;
  const uint32_t bytes = ygl2ToolsDrvDescribeRenderbuffer(static_cast<uint32_t>(internalFormat), nonNegative(width),
                                                          nonNegative(height), &r, &readFormat, &readType, &attachment);
  r.name = renderbuffer;
  if (record) memcpy(record, &r, sizeof r);
  if (!record || !pixels || !bytes || bytes > capacity) return bytes;
  // These zeros stand if glReadPixels fails, for instance on a framebuffer the driver finds
  // incomplete.
  memset(pixels, 0, bytes);
  const GLuint framebuffer = readFramebuffer(state, drv);
  if (!framebuffer) return bytes;
  const YGL2FramebufferBindings saved(drv);
  {
    YGL2PackFrame pack(drv);
    // GL_FRAMEBUFFER sets the draw and read bindings together on a GL ES 3 context, which is why
    // both were saved.
    drv.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    drv.glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderbuffer);
    drv.glReadPixels(0, 0, width, height, readFormat, readType, pixels);
    // Detached again, as an attachment would keep the renderbuffer's storage alive after the
    // application deletes it.
    drv.glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, 0);
  }
  saved.restore(drv);
  return bytes;
}

uint32_t ygl2ToolsDrvQueryShaderObjectData(YGL2ToolsDrvState* state, uint32_t shader, _YSTREAMGL2SourceData* record,
                                           char* text, uint32_t capacity) {
  const YGL2Driver drv = driverOf(state);
  if (!drv.glIsShader(shader)) return 0;
  GLint length = 0, type = 0;
  drv.glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
  // GL counts the terminator in this length: a 13-character source answers 14, and 0 means there
  // is no source.
  const uint32_t n = nonNegative(length);
  if (record) {
    drv.glGetShaderiv(shader, GL_SHADER_TYPE, &type);
    *record = _YSTREAMGL2SourceData{sizeof(_YSTREAMGL2SourceData), shader, 0, static_cast<uint32_t>(type), n};
    if (text && n >= 1 && n <= capacity) {
      memset(text, 0, n);
      drv.glGetShaderSource(shader, static_cast<GLsizei>(n), nullptr, text);
    }
  }
  return n;
}

// Builds one block, vertex then fragment, each a source record followed by its padded text. A
// stage without text still gets its record, so the count of 2 in the header holds. The total
// leaves out the header, which has its own output.
uint32_t ygl2ToolsDrvQueryProgramObjectData(YGL2ToolsDrvState* state, uint32_t program, _YSTREAMGL2ProgramData* header,
                                            void* subRecords, uint32_t capacity) {
  const YGL2Driver drv = driverOf(state);
  const GLenum stages[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
  uint32_t rounded[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    GLint length = 0;
    drv.glExtGetProgramBinarySourceTSVR(program, stages[k], nullptr, &length);
    // At most 2^31 - 1: the rounded length fits in 32 bits.
    rounded[k] = y3dPad4(nonNegative(length));
  }
  // 40 is the room for the two source records; with padded texts of 104 and 64 bytes the total is
  // 208. It is summed in 64 bits because two lengths near 2^31 pass 32 bits.
  const uint64_t total = 40ull + rounded[0] + rounded[1];
  // The limit leaves room for the program header too, so adding its size to the answer does not
  // wrap.
  if (total > 0xFFFFFFFFull - sizeof(_YSTREAMGL2ProgramData)) return 0;
  if (subRecords && total <= capacity) {
    uint8_t* out = static_cast<uint8_t*>(subRecords);
    memset(out, 0, static_cast<size_t>(total));
    for (int k = 0; k < 2; ++k) {
      const _YSTREAMGL2SourceData sub{sizeof(_YSTREAMGL2SourceData), 0, 0, stages[k], rounded[k]};
      memcpy(out, &sub, sizeof sub);
      char* text = reinterpret_cast<char*>(out + sizeof sub);
      if (rounded[k]) {
        // The driver is given the room it has; what it answers past that is not believed, and
        // nothing past what it says it wrote goes out.
        GLint written = static_cast<GLint>(rounded[k]);
        drv.glExtGetProgramBinarySourceTSVR(program, stages[k], text, &written);
        // Limited on both sides: with room for 104, an answer of 101 keeps 101 and clears 3, -1
        // keeps none and 200 keeps 104.
        const uint32_t kept = written < 0 ? 0 : static_cast<uint32_t>(written) > rounded[k] ? rounded[k]
                                                                                             : static_cast<uint32_t>(written);
        memset(text + kept, 0, rounded[k] - kept);
      }
      out += sizeof sub + rounded[k];
    }
  }
  if (header) *header = _YSTREAMGL2ProgramData{sizeof(_YSTREAMGL2ProgramData), program, 2};
  return static_cast<uint32_t>(total);
}

uint32_t ygl2ToolsDrvQueryProgramLocations(YGL2ToolsDrvState* state, uint32_t kind, uint32_t program,
                                           uint32_t* locations, uint32_t count) {
  const bool uniforms = kind == YGL2_STATE_PROGRAM_UNIFORM;
  if (!state || (!uniforms && kind != YGL2_STATE_PROGRAM_ATTRIBUTE)) return 0;
  const YGL2Driver drv = driverOf(state);
  const uint32_t n =
      nonNegative(ygl2ToolsUtilProgramInt(drv, program, uniforms ? GL_ACTIVE_UNIFORMS : GL_ACTIVE_ATTRIBUTES));
  // The active count is returned whatever count is, so a caller can tell that its array was too
  // short.
  if (!locations || !count) return n;
  const GLint longest =
      ygl2ToolsUtilProgramInt(drv, program, uniforms ? GL_ACTIVE_UNIFORM_MAX_LENGTH : GL_ACTIVE_ATTRIBUTE_MAX_LENGTH);
  // Room for the longest name plus one spare byte: a maximum of 32 makes 33. The driver is offered
  // room - 1, and the last byte is forced to zero after the call.
  const uint32_t room = (longest > 0 && longest < 0x100000 ? static_cast<uint32_t>(longest) : 1u) + 1u;
  Y3DToolsBuffer* scratch = state->scratch;
  scratch->Reset();
  GLchar* name = static_cast<GLchar*>(scratch->Lock(room));
  if (!name) return n;
  auto getActive = uniforms ? &YGL2Driver::glGetActiveUniform : &YGL2Driver::glGetActiveAttrib;
  auto getLocation = uniforms ? &YGL2Driver::glGetUniformLocation : &YGL2Driver::glGetAttribLocation;
  // Without the active-name query no name is asked for its location: such locations are -1, as
  // are those of indices past the active count.
  const bool named = drv.has(uniforms ? &Table::glGetActiveUniform : &Table::glGetActiveAttrib);
  // Runs to count and not to n, so entries past the active ones are written too and the array
  // keeps no stale values.
  for (uint32_t j = 0; j < count; ++j) {
    GLint location = -1;
    if (named && j < n) {
      GLsizei length = 0;
      GLint size = 0;
      GLenum type = 0;
      memset(name, 0, room);
      (drv.*getActive)(program, j, static_cast<GLsizei>(room - 1), &length, &size, &type, name);
      name[room - 1] = 0;
      // Active does not mean located: built-in attributes and uniforms inside a block answer -1,
      // stored as 0xFFFFFFFF.
      location = (drv.*getLocation)(program, name);
    }
    locations[j] = static_cast<uint32_t>(location);
  }
  // The scratch buffer also serves ygl2ToolsDrvOverrideTexture, so it is unlocked and reset before
  // the return.
  scratch->Unlock(0);
  scratch->Reset();
  return n;
}

}  // extern "C"

// Reports of GL ES 1 objects (textures, buffers, renderbuffers, framebuffers: state, data, delete
// and every object of a kind), the texture overrides pushed into every texture, the address of
// index data and the counter request. The objects are listed and read through the driver's own
// extended-get calls; what a report binds it binds back.
#include <string.h>

#include <vector>

#include "gles1tools_state.h"
#include "hwx.h"
#include "y3dtools_token_writer.h"

namespace {

// All but the last are names of values asked through level(); kLevelWidth and kLevelHeight also
// name the sizes that yglToolsDrvSetOverrideTexObjectState forces. kRemoveOverride is not a name
// but a value, passed in place of a setting to take the override away.
const GLenum kLevelWidth = 0x8BD2, kLevelHeight = 0x8BD3, kLevelDepth = 0x8BD4, kLevelInternalFormat = 0x8BD5,
             kLevelFormat = 0x8BD6, kLevelType = 0x8BD7, kLevelValid = 0x8BD8, kLevelCount = 0x8BD9,
             kTextureTarget = 0x8BDA, kRemoveOverride = 0x8BDC;
// Keeps the loop in validLevels short whatever level count the driver answers.
const uint32_t kMostLevels = 32;

// Room for four values, since some names answer more than one; only the first is returned. If the
// driver refuses the name the answer is 0.
GLint integer(const YGLDriver& drv, GLenum pname) {
  GLint v[4] = {0, 0, 0, 0};
  drv.glGetIntegerv(pname, v);
  return v[0];
}

// Asks by texture name, so the texture need not be bound, unlike the glGetTexParameteriv queries
// further down.
GLint level(const YGLDriver& drv, GLuint texture, GLenum face, GLint lvl, GLenum pname) {
  GLint v[4] = {0, 0, 0, 0};
  drv.glExtGetTexLevelParameterivTSVR(texture, face, lvl, pname, v);
  return v[0];
}

// Relies on the six face values being consecutive, as GL defines them.
bool isCubeFace(GLenum target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_OES;
}

// The names of one kind, from its extended-get call: the count first, then the names.
template <typename F>
std::vector<GLuint> listed(F get) {
  // A first call without an array gets the count. Zero, a negative count or more than 1 << 20
  // (1048576) gives an empty list, without a second call.
  GLint n = 0;
  get(nullptr, 0, &n);
  std::vector<GLuint> names(n > 0 && n <= (1 << 20) ? static_cast<size_t>(n) : 0);
  if (names.empty()) return names;
  GLint got = 0;
  get(names.data(), n, &got);
  // The second call may find fewer names than the first announced, and the list is cut to those
  // written. A count above the room given is not believed, and the list comes back empty.
  names.resize(got > 0 && got <= n ? static_cast<size_t>(got) : 0);
  return names;
}

template <typename... P>
void send(uint32_t flags, _YGLToolsState* instance, uint32_t id, const P&... pieces) {
  // Adds the core and the instance id that every report of this file carries; the pieces follow
  // one another in one message.
  y3dToolsLogPieces(instance->core, flags, id, instance->instanceId, pieces...);
}

// Counts the levels from 0 up to the first one that is not valid: if 0, 1 and 2 are valid and 3 is
// not, the answer is 3, even if 4 is valid again. Only the low byte of the driver's answer is
// tested.
uint32_t validLevels(const YGLDriver& drv, GLuint texture) {
  const GLint count = level(drv, texture, GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES, 0, kLevelCount);
  const uint32_t most = count > 0 ? (static_cast<uint32_t>(count) < kMostLevels ? static_cast<uint32_t>(count) : kMostLevels) : 0;
  uint32_t n = 0;
  while (n < most && (level(drv, texture, GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES, static_cast<GLint>(n), kLevelValid) & 0xFF) == 1) ++n;
  return n;
}

// How a level is read back and described.
struct ReadBack {
  // The format and type are what glExtGetTexSubImageTSVR is asked for; the other fields describe
  // the resulting pixels in the record. Both halves must agree, as bytesPerPixel sizes the buffer
  // the driver writes into.
  GLenum format, type;
  uint32_t formatClass, components, bits[4], bytesPerPixel;
};

// The internal format decides first: those listed are read back in a fixed plain format, whatever
// format and type the driver reports for the level. For example ETC1 is compressed but is read as
// 5-6-5 pixels of 2 bytes. Other levels are read in their own format and type.
ReadBack readBackOf(GLenum internalFormat, GLenum format, GLenum type) {
  switch (internalFormat) {
    case 0x87F9:
      return {GL_LUMINANCE, GL_UNSIGNED_BYTE, 2, 1, {8, 0, 0, 0}, 1};
    case 0x87FA:
      return {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 4, 2, {8, 8, 0, 0}, 2};
    case 0x87EE:
    case 0x8C93:
      return {GL_RGBA, GL_UNSIGNED_BYTE, 1, 4, {8, 8, 8, 8}, 4};
    case 0x8C92:
    case GL_ETC1_RGB8_OES:
      return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0, 3, {5, 6, 5, 0}, 2};
    default:
      break;
  }
  switch (format) {
    case GL_ALPHA:
      return {format, type, 3, 1, {8, 0, 0, 0}, 1};
    case GL_RGB:
      if (type == GL_UNSIGNED_SHORT_5_6_5) return {format, type, 0, 3, {5, 6, 5, 0}, 2};
      return {format, type, 0, 3, {8, 8, 8, 0}, 3};
    case GL_LUMINANCE:
      return {format, type, 2, 1, {8, 0, 0, 0}, 1};
    case GL_LUMINANCE_ALPHA:
      return {format, type, 4, 2, {8, 8, 0, 0}, 2};
    default:
      break;
  }
  // Reached by formats not returned above, such as GL_RGBA: the two packed types take 2 bytes a
  // pixel, everything else counts as four 8-bit components in 4 bytes.
  if (type == GL_UNSIGNED_SHORT_4_4_4_4) return {format, type, 1, 4, {4, 4, 4, 4}, 2};
  if (type == GL_UNSIGNED_SHORT_5_5_5_1) return {format, type, 1, 4, {5, 5, 5, 1}, 2};
  return {format, type, 1, 4, {8, 8, 8, 8}, 4};
}

// One row per renderbuffer format that can be reported. A format without a row sends no data at
// all, while a row with color false sends zeros of the right size.
struct RenderbufferFormat {
  GLenum internalFormat;
  uint32_t formatClass, components, bits[4], bytesPerPixel;
  bool color;
};
// A new color row needs its own case in pack unless its pixels are 5-6-5, because pack's default
// writes that layout.
const RenderbufferFormat kRenderbufferFormats[] = {
    {GL_RGBA8_OES, 1, 4, {8, 8, 8, 8}, 4, true},         {GL_RGB8_OES, 0, 3, {8, 8, 8, 0}, 3, true},
    {GL_RGBA4_OES, 1, 4, {4, 4, 4, 4}, 2, true},         {GL_RGB5_A1_OES, 1, 4, {5, 5, 5, 1}, 2, true},
    {GL_RGB565_OES, 0, 3, {5, 6, 5, 0}, 2, true},        {GL_DEPTH_COMPONENT16_OES, 11, 1, {16, 0, 0, 0}, 2, false},
    {GL_DEPTH_COMPONENT24_OES, 11, 1, {24, 0, 0, 0}, 3, false}, {GL_DEPTH24_STENCIL8_OES, 12, 2, {24, 8, 0, 0}, 4, false},
};

// One RGBA8 pixel in the renderbuffer's own packing.
void pack(const RenderbufferFormat& f, const uint8_t* rgba, uint8_t* out) {
  // The 16-bit formats keep the top bits of each component. For red 255, green 128, blue 64, alpha
  // 255, RGBA4 gives 0xF84F, RGB5_A1 gives 0xFC11 and RGB565 gives 0xFC08.
  uint16_t v = 0;
  switch (f.internalFormat) {
    case GL_RGBA8_OES:
      memcpy(out, rgba, 4);
      return;
    case GL_RGB8_OES:
      memcpy(out, rgba, 3);
      return;
    case GL_RGBA4_OES:
      v = static_cast<uint16_t>((rgba[0] >> 4) << 12 | (rgba[1] >> 4) << 8 | (rgba[2] >> 4) << 4 | (rgba[3] >> 4));
      break;
    case GL_RGB5_A1_OES:
      v = static_cast<uint16_t>((rgba[0] >> 3) << 11 | (rgba[1] >> 3) << 6 | (rgba[2] >> 3) << 1 | (rgba[3] >> 7));
      break;
    default:
      v = static_cast<uint16_t>((rgba[0] >> 3) << 11 | (rgba[1] >> 2) << 5 | (rgba[2] >> 3));
      break;
  }
  // Copied as bytes because out points into a byte array; the value keeps the machine's own byte
  // order.
  memcpy(out, &v, 2);
}

// Turns the name 0 into whatever is bound to the target. A target other than the two buffer
// targets has no binding to ask, so 0 stays 0.
GLuint boundBuffer(const YGLDriver& drv, GLuint buffer, GLenum target) {
  if (buffer != 0) return buffer;
  if (target == GL_ARRAY_BUFFER) return static_cast<GLuint>(integer(drv, GL_ARRAY_BUFFER_BINDING));
  if (target == GL_ELEMENT_ARRAY_BUFFER) return static_cast<GLuint>(integer(drv, GL_ELEMENT_ARRAY_BUFFER_BINDING));
  return 0;
}

// Returns 0 only when no name was given and nothing is bound.
GLuint orBound(const YGLDriver& drv, GLuint name, GLenum binding) {
  return name != 0 ? name : static_cast<GLuint>(integer(drv, binding));
}

// A vector: every object of a kind bound in turn and reported, the binding put back, channel 0 flushed.
template <typename List, typename Bind, typename Report>
void eachObject(_YGLToolsState* instance, List list, GLenum binding, Bind bind, Report report) {
  // The names are collected before the first bind, so the loop walks a fixed list. The flush at
  // the end also runs when there are none.
  const std::vector<GLuint> names = listed(list);
  if (!names.empty()) {
    // binding must be the query that belongs to the target bind() uses; otherwise the name put
    // back would be that of another binding.
    const GLint saved = integer(YGLDriver::current(), binding);
    for (GLuint name : names) {
      bind(name);
      report(name);
    }
    bind(static_cast<GLuint>(saved));
  }
  y3dToolsLogFlushLogBuffer(instance->core, 0);
}

void sendDelete(uint32_t flags, _YGLToolsState* instance, uint32_t id, GLuint name) {
  const _YSTREAMGL1Delete d{8, name};
  send(flags, instance, id, y3dPiece(d));
}

}  // namespace

// ---- textures ----

void yglToolsDrvReportTexObjectState(uint32_t flags, _YGLToolsState* instance, uint32_t texture, uint32_t target) {
  // The texture must be bound to its target already: the sizes and formats are asked by name, but
  // the parameters come from whatever is bound. yglToolsDrvReportTexObjectVector binds each
  // texture before calling this.
  if (!instance) return;
  const YGLDriver drv = YGLDriver::current();
  // A cube map's size and format are taken from its positive X face and stand for the whole
  // texture.
  const GLenum face = target == GL_TEXTURE_CUBE_MAP_OES ? GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES : 0;
  // Parameters belong to the cube map, not to one of its faces.
  const GLenum paramTarget = isCubeFace(target) ? GL_TEXTURE_CUBE_MAP_OES : target;
  auto param = [&](GLenum pname) {
    GLint v[4] = {0, 0, 0, 0};
    drv.glGetTexParameteriv(paramTarget, pname, v);
    return static_cast<uint32_t>(v[0]);
  };
  _YSTREAMGL1TextureState s;
  // The record goes out as raw bytes, so anything not set below must be zero.
  memset(&s, 0, sizeof s);
  s.texture = texture;
  s.target = target;
  s.width = level(drv, texture, face, 0, kLevelWidth);
  s.height = level(drv, texture, face, 0, kLevelHeight);
  s.depth = level(drv, texture, face, 0, kLevelDepth);
  s.internalFormat = level(drv, texture, face, 0, kLevelInternalFormat);
  s.format = level(drv, texture, face, 0, kLevelFormat);
  s.type = level(drv, texture, face, 0, kLevelType);
  s.wrapS = param(GL_TEXTURE_WRAP_S);
  s.wrapT = param(GL_TEXTURE_WRAP_T);
  s.minFilter = param(GL_TEXTURE_MIN_FILTER);
  s.magFilter = param(GL_TEXTURE_MAG_FILTER);
  s.generateMipmap = param(GL_GENERATE_MIPMAP);
  GLint crop[4] = {0, 0, 0, 0};
  // The one parameter here with four values, so it bypasses the lambda, which keeps only the
  // first.
  drv.glGetTexParameteriv(paramTarget, GL_TEXTURE_CROP_RECT_OES, crop);
  for (int k = 0; k < 4; ++k) s.cropRect[k] = static_cast<uint32_t>(crop[k]);
  s.validLevels = validLevels(drv, texture);
  send(flags, instance, YGL1_OBJECT_TEXTURE, y3dPiece(s));
}

// Sends one level, and for a cube map six records, one per face. The texture must be bound,
// because the pixels are read through the target and not by name.
void yglToolsDrvReportTexObjectData(uint32_t flags, _YGLToolsState* instance, uint32_t texture, uint32_t target,
                                    uint32_t lvl) {
  if (!instance) return;
  const YGLDriver drv = YGLDriver::current();
  const bool cube = target == GL_TEXTURE_CUBE_MAP_OES;
  const GLenum face = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES : 0;
  const GLint l = static_cast<GLint>(lvl);
  const uint32_t width = level(drv, texture, face, l, kLevelWidth);
  const uint32_t height = level(drv, texture, face, l, kLevelHeight);
  const uint32_t depthQueried = level(drv, texture, face, l, kLevelDepth);
  const uint32_t depth = depthQueried ? depthQueried : 1;  // a 2D image is one deep
  const ReadBack rb = readBackOf(level(drv, texture, face, l, kLevelInternalFormat),
                                 level(drv, texture, face, l, kLevelFormat), level(drv, texture, face, l, kLevelType));
  // Widened to 64 bits before multiplying, so a large level is not wrapped into a small size that
  // would pass the limit below.
  const uint64_t rowBytes = static_cast<uint64_t>(width) * rb.bytesPerPixel;
  // The total is rounded up to whole words: a 2x1 luminance image has 2 bytes and is sent as 4.
  const uint64_t dataBytes = (static_cast<uint64_t>(depth) * height * rowBytes + 3u) & ~uint64_t{3};
  // A level with no width or height ends here, as does one above the limit, before any memory is
  // taken.
  if (dataBytes == 0 || dataBytes > YGL1_MAX_DATA_BYTES) return;
  std::vector<uint8_t> pixels;
  pixels.resize(static_cast<size_t>(dataBytes));
  _YSTREAMGL1DataPerTextureObject d;
  // Filled once for all faces: the faces of a cube map share the size and format found on positive
  // X, so only the target changes in the loop.
  memset(&d, 0, sizeof d);
  d.texture = texture;
  d.level = lvl;
  d.formatClass = rb.formatClass;
  d.components = rb.components;
  memcpy(d.bits, rb.bits, sizeof d.bits);
  d.width = width;
  d.height = height;
  d.depth = depth;
  d.rowBytes = static_cast<uint32_t>(rowBytes);
  d.dataBytes = static_cast<uint32_t>(dataBytes);
  const uint32_t faces = cube ? 6 : 1;
  for (uint32_t k = 0; k < faces; ++k) {
    const GLenum readTarget = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES + k : target;
    // Cleared for each face, so a read that fails sends zeros and not the pixels of the face
    // before.
    memset(pixels.data(), 0, pixels.size());
    drv.glExtGetTexSubImageTSVR(readTarget, l, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                                static_cast<GLsizei>(depth), rb.format, rb.type, pixels.data());
    d.target = readTarget;
    send(flags, instance, YGL1_DATA_TEXTURE, y3dPiece(d), y3dPiece(pixels.data(), d.dataBytes));
  }
}

void yglToolsDrvReportTexObjectDelete(uint32_t flags, _YGLToolsState* instance, uint32_t texture) {
  if (instance) sendDelete(flags, instance, YGL1_OBJECT_TEXTURE_DELETE, texture);
}

// Reports the existing textures under the applied log options. yglToolsUpdateAPILoggingState calls
// it once when the texture state or data option is switched on.
void yglToolsDrvReportTexObjectVector(uint32_t flags, _YGLToolsState* instance) {
  if (!instance) return;
  const YGLDriver drv = YGLDriver::current();
  const std::vector<GLuint> textures =
      listed([&](GLuint* names, GLint most, GLint* n) { drv.glExtGetTexturesTSVR(names, most, n); });
  if (textures.empty()) return;
  // GL ES 1 has 2D and cube-map textures only: a 3D binding would be an error the program sees.
  const GLint saved2D = integer(drv, GL_TEXTURE_BINDING_2D);
  // Both bindings are saved because the loop may change either, depending on the kind of each
  // texture.
  const GLint savedCube = integer(drv, GL_TEXTURE_BINDING_CUBE_MAP_OES);
  const _YGLToolsLogOptions& o = instance->appliedLogOptions;
  for (GLuint texture : textures) {
    // A texture without a valid level 0 has no image to report and is never bound.
    if ((level(drv, texture, GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES, 0, kLevelValid) & 0xFF) != 1) continue;
    const GLenum target = static_cast<GLenum>(level(drv, texture, GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES, 0, kTextureTarget));
    // The target also decides where the texture is bound, and binding it to the wrong one would
    // raise a GL error.
    if (target != GL_TEXTURE_CUBE_MAP_OES && target != GL_TEXTURE_2D) continue;
    drv.glBindTexture(target, texture);
    if (o.textureState) yglToolsDrvReportTexObjectState(flags, instance, texture, target);
    if (o.textureData) {
      // A level outside this range is not asked for; with three valid levels, 0, 1 and 2 are sent.
      const uint32_t levels = validLevels(drv, texture);
      for (uint32_t l = 0; l < levels; ++l) yglToolsDrvReportTexObjectData(flags, instance, texture, target, l);
    }
  }
  drv.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved2D));
  drv.glBindTexture(GL_TEXTURE_CUBE_MAP_OES, static_cast<GLuint>(savedCube));
  y3dToolsLogFlushLogBuffer(instance->core, 0);
}

// ---- buffers ----

void yglToolsDrvReportBufferObjectState(uint32_t flags, _YGLToolsState* instance, uint32_t buffer, uint32_t target) {
  if (!instance) return;
  const YGLDriver drv = YGLDriver::current();
  _YSTREAMGL1BufferState s;
  memset(&s, 0, sizeof s);
  s.buffer = boundBuffer(drv, buffer, target);
  s.target = target;
  s.one28 = 1;
  // A name without a target is one just generated: it has no storage to ask about, and GL would
  // answer the question with an error the program sees.
  if (target == 0) return send(flags, instance, YGL1_OBJECT_BUFFER, y3dPiece(s));
  // The queries below answer for the buffer bound to target, not for the name in the record, so a
  // named buffer must be bound there by now.
  GLint v = 0;
  drv.glGetBufferParameteriv(target, GL_BUFFER_SIZE, &v);
  s.size = static_cast<uint32_t>(v);
  drv.glGetBufferParameteriv(target, GL_BUFFER_USAGE, &v);
  s.usage = static_cast<uint32_t>(v);
  send(flags, instance, YGL1_OBJECT_BUFFER, y3dPiece(s));
}

void yglToolsDrvReportBufferObjectData(uint32_t flags, _YGLToolsState* instance, uint32_t buffer, uint32_t target) {
  if (!instance) return;
  const YGLDriver drv = YGLDriver::current();
  // Waits for the commands already issued, so the contents are read after any work that uses them.
  drv.glFinish();
  GLint size = 0;
  drv.glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
  void* contents = nullptr;
  // Gives the driver's own address of the storage, so the bytes are sent from there without a copy
  // made here.
  drv.glExtGetBufferPointervTSVR(target, &contents);
  // Without the contents there is nothing to send: a header announcing them would desynchronise the stream.
  if (!contents || size <= 0 || static_cast<uint64_t>(size) > YGL1_MAX_DATA_BYTES) return;
  // The size in the header and the length of the piece are the same number; the receiver can only
  // find the next record if they match.
  _YSTREAMGL1BufferData d{0, boundBuffer(drv, buffer, target), target, GL_DYNAMIC_DRAW, static_cast<uint32_t>(size)};
  send(flags, instance, YGL1_DATA_BUFFER, y3dPiece(d), y3dPiece(contents, d.size));
}

void yglToolsDrvReportBufferObjectDelete(uint32_t flags, _YGLToolsState* instance, uint32_t buffer) {
  if (instance) sendDelete(flags, instance, YGL1_OBJECT_BUFFER_DELETE, buffer);
}

void yglToolsDrvReportBufferObjectVector(uint32_t flags, _YGLToolsState* instance) {
  if (!instance) return;
  const YGLDriver drv = YGLDriver::current();
  const _YGLToolsLogOptions& o = instance->appliedLogOptions;
  // Every buffer is bound to GL_ARRAY_BUFFER, also those the application uses for indices, and is
  // reported under that target. The element array binding is therefore not touched and only one
  // binding has to be put back.
  eachObject(
      instance, [&](GLuint* n, GLint most, GLint* count) { drv.glExtGetBuffersTSVR(n, most, count); }, GL_ARRAY_BUFFER_BINDING,
      [&](GLuint buffer) { drv.glBindBuffer(GL_ARRAY_BUFFER, buffer); },
      [&](GLuint buffer) {
        if (o.bufferState) yglToolsDrvReportBufferObjectState(flags, instance, buffer, GL_ARRAY_BUFFER);
        if (o.bufferData) yglToolsDrvReportBufferObjectData(flags, instance, buffer, GL_ARRAY_BUFFER);
      });
}

// ---- renderbuffers ----

void yglToolsDrvReportRenderbufferObjectState(uint32_t flags, _YGLToolsState* instance, uint32_t renderbuffer,
                                              uint32_t target) {
  if (!instance) return;
  const YGLDriver drv = YGLDriver::current();
  _YSTREAMGL1RenderbufferState s;
  memset(&s, 0, sizeof s);
  // Asked first because the size and format queries answer only for the bound renderbuffer.
  const GLuint bound = static_cast<GLuint>(integer(drv, GL_RENDERBUFFER_BINDING_OES));
  s.renderbuffer = renderbuffer != 0 ? renderbuffer : bound;
  // Only the bound renderbuffer can be asked; another (one just generated) has no storage yet.
  if (s.renderbuffer != bound || bound == 0) return send(flags, instance, YGL1_OBJECT_RENDERBUFFER, y3dPiece(s));
  GLint v = 0;
  drv.glGetRenderbufferParameterivOES(target, GL_RENDERBUFFER_WIDTH_OES, &v);
  s.width = static_cast<uint32_t>(v);
  drv.glGetRenderbufferParameterivOES(target, GL_RENDERBUFFER_HEIGHT_OES, &v);
  s.height = static_cast<uint32_t>(v);
  drv.glGetRenderbufferParameterivOES(target, GL_RENDERBUFFER_INTERNAL_FORMAT_OES, &v);
  s.internalFormat = static_cast<uint32_t>(v);
  send(flags, instance, YGL1_OBJECT_RENDERBUFFER, y3dPiece(s));
}

// The pixels are read through a framebuffer of the layer's own, so the application's framebuffers
// and their attachments stay as they are. Depth and stencil cannot be read back in GL ES 1: they
// go out as zeros.
void yglToolsDrvReportRenderbufferObjectData(uint32_t flags, _YGLToolsState* instance, uint32_t renderbuffer,
                                             uint32_t target) {
  // The size and format are asked of the bound renderbuffer while the pixels are read by name, so
  // a name passed in must be the bound one. The vector report binds each before calling.
  if (!instance) return;
  const YGLDriver drv = YGLDriver::current();
  const GLuint name = orBound(drv, renderbuffer, GL_RENDERBUFFER_BINDING_OES);
  if (name == 0) return;
  GLint w = 0, h = 0, internalFormat = 0;
  drv.glGetRenderbufferParameterivOES(target, GL_RENDERBUFFER_WIDTH_OES, &w);
  drv.glGetRenderbufferParameterivOES(target, GL_RENDERBUFFER_HEIGHT_OES, &h);
  drv.glGetRenderbufferParameterivOES(target, GL_RENDERBUFFER_INTERNAL_FORMAT_OES, &internalFormat);
  const RenderbufferFormat* f = nullptr;
  for (const RenderbufferFormat& r : kRenderbufferFormats)
    if (r.internalFormat == static_cast<GLenum>(internalFormat)) f = &r;
  // An unknown internal format has no pixel size to compute with, and a renderbuffer without
  // storage has no width or height; neither sends anything.
  if (!f || w <= 0 || h <= 0) return;
  const uint64_t rowBytes = static_cast<uint64_t>(w) * f->bytesPerPixel;
  const uint64_t dataBytes = rowBytes * static_cast<uint64_t>(h);
  // Checked before either buffer is allocated.
  if (dataBytes > YGL1_MAX_DATA_BYTES) return;
  // Starts as zeros, which is what goes out for depth and stencil formats, since the block below
  // is skipped for them.
  std::vector<uint8_t> data(static_cast<size_t>(dataBytes), 0);
  if (f->color) {
    // Always 4 bytes a pixel whatever the renderbuffer holds, because GL_RGBA with
    // GL_UNSIGNED_BYTE is the combination glReadPixels has to accept; pack then converts. If the
    // read cannot be made the zeros stay.
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    const GLint savedFramebuffer = integer(drv, GL_FRAMEBUFFER_BINDING_OES);
    const GLint savedPack = integer(drv, GL_PACK_ALIGNMENT);
    GLuint own = 0;
    drv.glGenFramebuffersOES(1, &own);
    if (own != 0) {
      drv.glBindFramebufferOES(GL_FRAMEBUFFER_OES, own);
      drv.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, name);
      // Reading from an incomplete framebuffer would raise a GL error, so such a renderbuffer goes
      // out as zeros.
      if (drv.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES) {
        // The application may have set 8: a row of 3 pixels is 12 bytes and would be padded to 16,
        // past the end of rgba. With 4, RGBA rows are never padded.
        drv.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        drv.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        drv.glPixelStorei(GL_PACK_ALIGNMENT, savedPack > 0 ? savedPack : 4);
      }
      // The binding is put back before the layer's framebuffer is deleted, as deleting the bound
      // one would make GL bind 0.
      drv.glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(savedFramebuffer));
      drv.glDeleteFramebuffersOES(1, &own);
    }
    // The source moves by 4 bytes and the target by the format's own size: for RGB565, pixel 5 is
    // read at byte 20 and written at byte 10.
    for (size_t p = 0; p < static_cast<size_t>(w) * static_cast<size_t>(h); ++p)
      pack(*f, &rgba[4 * p], &data[p * f->bytesPerPixel]);
  }
  _YSTREAMGL1RenderbufferData d;
  memset(&d, 0, sizeof d);
  d.renderbuffer = name;
  d.formatClass = f->formatClass;
  d.components = f->components;
  memcpy(d.bits, f->bits, sizeof d.bits);
  d.width = static_cast<uint32_t>(w);
  d.height = static_cast<uint32_t>(h);
  d.rowBytes = static_cast<uint32_t>(rowBytes);
  d.dataBytes = static_cast<uint32_t>(dataBytes);
  send(flags, instance, YGL1_DATA_RENDERBUFFER, y3dPiece(d), y3dPiece(data.data(), d.dataBytes));
}

void yglToolsDrvReportRenderbufferObjectDelete(uint32_t flags, _YGLToolsState* instance, uint32_t renderbuffer) {
  if (!instance) return;
  // The name 0 means the bound renderbuffer, so it has to be resolved while that binding still
  // stands.
  sendDelete(flags, instance, YGL1_OBJECT_RENDERBUFFER_DELETE,
             orBound(YGLDriver::current(), renderbuffer, GL_RENDERBUFFER_BINDING_OES));
}

void yglToolsDrvReportRenderbufferObjectVector(uint32_t flags, _YGLToolsState* instance) {
  if (!instance) return;
  const YGLDriver drv = YGLDriver::current();
  const _YGLToolsLogOptions& o = instance->appliedLogOptions;
  // Each renderbuffer is bound before its report, which both report functions need: they query the
  // binding and not the name.
  eachObject(
      instance, [&](GLuint* n, GLint most, GLint* count) { drv.glExtGetRenderbuffersTSVR(n, most, count); },
      GL_RENDERBUFFER_BINDING_OES, [&](GLuint rb) { drv.glBindRenderbufferOES(GL_RENDERBUFFER_OES, rb); },
      [&](GLuint rb) {
        if (o.renderbufferState) yglToolsDrvReportRenderbufferObjectState(flags, instance, rb, GL_RENDERBUFFER_OES);
        if (o.renderbufferData) yglToolsDrvReportRenderbufferObjectData(flags, instance, rb, GL_RENDERBUFFER_OES);
      });
}

// ---- framebuffers ----

void yglToolsDrvReportFramebufferObjectState(uint32_t flags, _YGLToolsState* instance, uint32_t framebuffer,
                                             uint32_t target) {
  if (!instance) return;
  const YGLDriver drv = YGLDriver::current();
  // Read once and used twice: it replaces the name 0, and it tells whether the attachments may be
  // queried.
  const GLuint bound = static_cast<GLuint>(integer(drv, GL_FRAMEBUFFER_BINDING_OES));
  const GLuint name = framebuffer != 0 ? framebuffer : bound;
  // Neither a name nor a binding means the window system's framebuffer, which is no object and is
  // not reported.
  if (name == 0) return;
  _YSTREAMGL1FramebufferState s;
  memset(&s, 0, sizeof s);
  s.framebuffer = name;
  // Only the bound framebuffer can be asked; another (one just generated) has no attachments yet.
  if (name != bound) return send(flags, instance, YGL1_OBJECT_FRAMEBUFFER, y3dPiece(s));
  // Only what the attachment's type has is asked: GL answers any other query with an error the
  // program would see.
  auto attachment = [&](GLenum point, _YSTREAMGL1Attachment& a) {
    // Each query starts from 0, so one the driver refuses leaves 0 in the record.
    auto query = [&](GLenum pname) {
      GLint v = 0;
      drv.glGetFramebufferAttachmentParameterivOES(target, point, pname, &v);
      return static_cast<uint32_t>(v);
    };
    a.objectType = query(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_OES);
    // The remaining fields keep the zeros of the memset: nothing beyond the type for an empty
    // point, type and name for a renderbuffer, and all four for a texture.
    if (a.objectType == GL_NONE_OES) return;
    a.objectName = query(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_OES);
    if (a.objectType != GL_TEXTURE) return;
    a.textureLevel = query(GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_OES);
    a.cubeMapFace = query(GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_OES);
  };
  attachment(GL_COLOR_ATTACHMENT0_OES, s.color);
  attachment(GL_DEPTH_ATTACHMENT_OES, s.depth);
  attachment(GL_STENCIL_ATTACHMENT_OES, s.stencil);
  // Concerns whatever is bound to target, which the early return above has made sure is the
  // framebuffer being reported.
  s.status = drv.glCheckFramebufferStatusOES(target);
  send(flags, instance, YGL1_OBJECT_FRAMEBUFFER, y3dPiece(s));
}

void yglToolsDrvReportFramebufferObjectDelete(uint32_t flags, _YGLToolsState* instance, uint32_t framebuffer) {
  if (!instance) return;
  sendDelete(flags, instance, YGL1_OBJECT_FRAMEBUFFER_DELETE,
             orBound(YGLDriver::current(), framebuffer, GL_FRAMEBUFFER_BINDING_OES));
}

void yglToolsDrvReportFramebufferObjectVector(uint32_t flags, _YGLToolsState* instance) {
  if (!instance) return;
  const YGLDriver drv = YGLDriver::current();
  // Each framebuffer is bound before its report, since only the bound one is asked for its
  // attachments; the saved binding is restored at the end, including 0.
  eachObject(
      instance, [&](GLuint* n, GLint most, GLint* count) { drv.glExtGetFramebuffersTSVR(n, most, count); },
      GL_FRAMEBUFFER_BINDING_OES, [&](GLuint fb) { drv.glBindFramebufferOES(GL_FRAMEBUFFER_OES, fb); },
      [&](GLuint fb) {
        if (instance->appliedLogOptions.framebufferState)
          yglToolsDrvReportFramebufferObjectState(flags, instance, fb, GL_FRAMEBUFFER_OES);
      });
}

// ---- services ----

// The applied filter and size overrides into every 2D texture (0x8BDC removes one). Textures of
// other targets are left alone: binding them to GL_TEXTURE_2D would raise an error the
// application would see.
void yglToolsDrvSetOverrideTexObjectState(_YGLToolsState* instance) {
  if (!instance) return;
  const YGLDriver drv = YGLDriver::current();
  // Reads the applied overrides, not the requested ones: yglToolsSync copies them over and arms
  // the push. After a reset they are empty, and the same loop then removes what an earlier push
  // forced.
  const _YGLToolsOverrides& o = instance->appliedOverrides;
  const std::vector<GLuint> textures =
      listed([&](GLuint* names, GLint most, GLint* n) { drv.glExtGetTexturesTSVR(names, most, n); });
  const GLint saved = integer(drv, GL_TEXTURE_BINDING_2D);
  // A setting of 0 counts as not set. With the filter override on, a minFilter of 0x2600 and a
  // magFilter of 0, the first is forced and the second is removed; with the override off both are
  // removed.
  auto value = [](bool on, uint32_t v) { return static_cast<GLint>(on && v != 0 ? v : kRemoveOverride); };
  for (GLuint texture : textures) {
    const GLenum target = static_cast<GLenum>(level(drv, texture, GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES, 0, kTextureTarget));
    if (target != 0 && target != GL_TEXTURE_2D) continue;
    drv.glBindTexture(GL_TEXTURE_2D, texture);
    drv.glExtTexObjectStateOverrideiTSVR(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, value(o.filterOverride, o.minFilter));
    drv.glExtTexObjectStateOverrideiTSVR(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, value(o.filterOverride, o.magFilter));
    drv.glExtTexObjectStateOverrideiTSVR(GL_TEXTURE_2D, kLevelWidth, value(o.textureSizeOverride, o.textureWidth));
    drv.glExtTexObjectStateOverrideiTSVR(GL_TEXTURE_2D, kLevelHeight, value(o.textureSizeOverride, o.textureHeight));
  }
  drv.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved));
  // Remembers whether the driver now holds overrides. undoApplied reads this to decide whether
  // another push is needed, so once everything is removed no further push is armed.
  instance->texturesOverridden = o.filterOverride || o.textureSizeOverride;
  instance->texturePushPending = 0;
}

void yglToolsDrvSetDirtyBits(_YGLToolsState*) {}

// With an element array buffer bound, a draw call's index argument is an offset into it; this
// turns the offset into an address, so 24 gives base + 24. The answer is null when the driver has
// no storage to show, and the caller must test for it.
const void* yglToolsDrvGetIndexBufPtr(_YGLToolsState*, uint64_t offset) {
  void* base = nullptr;
  YGLDriver::current().glExtGetBufferPointervTSVR(GL_ELEMENT_ARRAY_BUFFER, &base);
  return base ? static_cast<const uint8_t*>(base) + offset : nullptr;
}

bool yglToolsDrvDecodeStream(_YGLToolsState* instance, const _YSTREAMHeader& header, const uint8_t* payload) {
  // Requests with another id are not an error here: they are passed over and answered with true.
  // False means a counter request of the wrong size or without a payload.
  if (header.id != YGL1_REQUEST_COUNTER) return true;
  if (header.size != 12 || !payload) return false;
  // Three words: group, counter, and whether to add (not 0) or remove (0). They are copied out, so
  // the payload needs no alignment.
  uint32_t w[3];
  memcpy(w, payload, sizeof w);
  if (w[2] != 0) yglToolsTargetAddCounter(instance, &instance->requestedCounters, w[0], w[1]);
  else yglToolsTargetRemoveCounter(instance, &instance->requestedCounters, w[0], w[1]);
  // Only the requested list changes here, with no GL call. The flag makes yglToolsSync rebuild the
  // active list once the context is current. Both are shared with that function, which reads them
  // inside the critical section, so the caller must hold it.
  instance->countersChanged = 1;
  return true;
}

// Puts the value in a heap cell the caller owns and hands back to yglToolsDrvRelease. Null when
// the allocation fails.
uint64_t* yglToolsDrvInit(uint64_t value) {
  auto* holder = static_cast<uint64_t*>(os_calloc(1, sizeof(uint64_t)));
  if (holder) *holder = value;
  return holder;
}

void yglToolsDrvRelease(void*, uint64_t* holder) {
  if (holder) os_free(holder);
}

// Driver queries of an instance that fill the state records: the context records (most of them
// from the field table ygl2tools_state_records.def), the object records, the texture information
// and the index-data address. Every query answers the record's size for a null record; given a
// record it zero-fills it, writes word 0 and the fields, and answers the size again. Nothing a
// query binds stays bound, and no query binds a name that is not an object of its kind (binding
// an unused name would create the object in the application's namespace).
#include <string.h>

#include <vector>

#include "YEGLToolsAPIDrvIndirectPrototypes.h"
#include "hwx.h"
#include "ygl2tools.h"

namespace {

// ---- the context records' field table ----
enum FieldKind : uint8_t { ENABLED, INT, FLOAT, BOOL };

struct Field {
  uint32_t id;
  uint16_t offset;
  FieldKind kind;
  uint8_t count;
  GLenum pname;
};

constexpr Field kFields[] = {
#define Y_CTX_FIELD(id, offset, kind, pname, count) {id, offset, kind, count, pname},
#include "ygl2tools_state_records.def"
};

struct Record {
  uint32_t id;
  uint32_t size;
};

constexpr Record kRecords[] = {
#define Y_CTX_RECORD(id, size) {id, size},
#include "ygl2tools_state_records.def"
};

constexpr uint32_t tableSize(uint32_t id) {
  for (const Record& r : kRecords)
    if (r.id == id) return r.size;
  return 0;
}

// Every field lies inside its record, after word 0, and reads at most four values.
constexpr bool fieldsFit() {
  for (const Field& f : kFields) {
    uint32_t size = tableSize(f.id);
    if (size == 0 || f.offset < 4 || f.count < 1 || f.count > 4 || f.offset + 4u * f.count > size) return false;
  }
  return true;
}
static_assert(fieldsFit(), "a context field lies outside its record");

// ---- driver calls ----
struct Gl {
  _YGL2ToolsDriverTable* d;
  void* ctx;
  explicit Gl(const _YGL2ToolsState* instance) : d(ygl2ToolsDriver()), ctx(ygl2ToolsContextOf(instance)) {}

  GLint integer(GLenum pname) const {
    GLint v[4] = {0, 0, 0, 0};
    if (d->glGetIntegerv) d->glGetIntegerv(ctx, pname, v);
    return v[0];
  }
  // An integer state the context may not have (a GL ES 3 name on a GL ES 2 context): -1 then.
  GLint optional(GLenum pname) const {
    GLint v[4] = {-1, -1, -1, -1};
    if (d->glGetIntegerv) d->glGetIntegerv(ctx, pname, v);
    return v[0];
  }
  GLint level(GLuint texture, GLenum face, GLint lvl, GLenum pname) const {
    GLint v[2] = {0, 0};
    if (d->glExtGetTexLevelParameterivTSVR) d->glExtGetTexLevelParameterivTSVR(ctx, texture, face, lvl, pname, v);
    return v[0];
  }
  bool is(GLboolean (*fn)(void*, GLuint), GLuint name) const { return fn && fn(ctx, name) != GL_FALSE; }
};

void put(uint8_t* record, uint32_t offset, uint32_t value) { memcpy(record + offset, &value, 4); }
void putF(uint8_t* record, uint32_t offset, float value) { memcpy(record + offset, &value, 4); }
void putI(uint8_t* record, uint32_t offset, GLint value) { put(record, offset, static_cast<uint32_t>(value)); }

void fillFields(const Gl& g, uint32_t id, uint8_t* record) {
  for (const Field& f : kFields) {
    if (f.id != id) continue;
    switch (f.kind) {
      case ENABLED:
        put(record, f.offset, g.d->glIsEnabled && g.d->glIsEnabled(g.ctx, f.pname) ? 1u : 0u);
        break;
      case INT: {
        GLint v[4] = {0, 0, 0, 0};
        if (g.d->glGetIntegerv) g.d->glGetIntegerv(g.ctx, f.pname, v);
        for (uint32_t k = 0; k < f.count; ++k) putI(record, f.offset + 4 * k, v[k]);
        break;
      }
      case FLOAT: {
        GLfloat v[4] = {0, 0, 0, 0};
        if (g.d->glGetFloatv) g.d->glGetFloatv(g.ctx, f.pname, v);
        for (uint32_t k = 0; k < f.count; ++k) putF(record, f.offset + 4 * k, v[k]);
        break;
      }
      case BOOL: {
        GLboolean v[4] = {0, 0, 0, 0};
        if (g.d->glGetBooleanv) g.d->glGetBooleanv(g.ctx, f.pname, v);
        for (uint32_t k = 0; k < f.count; ++k) put(record, f.offset + 4 * k, v[k] ? 1u : 0u);
        break;
      }
    }
  }
}

uint32_t maxDrawBuffers(const Gl& g) {
  GLint n = g.integer(GL_MAX_DRAW_BUFFERS);
  return n > 0 && n <= 1024 ? static_cast<uint32_t>(n) : 0;
}

uint32_t contextSize(const Gl& g, uint32_t id) {
  switch (id) {
    case YGL2_STATE_PROGRAM_BINDING:
      return 8;
    case YGL2_STATE_VERTEX_ATTRIB:
      return sizeof(_YSTREAMGL2VertexAttrib);
    case YGL2_STATE_DRAW_BUFFERS:
      return 16 + 4 * maxDrawBuffers(g);
    case YGL2_STATE_UNIFORM_BUFFER:
    case YGL2_STATE_TF_BUFFER:
      return 32;
    default:
      return tableSize(id);
  }
}

void fillVertexAttrib(const Gl& g, uint32_t index, uint8_t* record) {
  _YSTREAMGL2VertexAttrib a;
  memset(&a, 0, sizeof a);
  a.size = sizeof a;
  a.index = index;
  auto iv = [&](GLenum pname) {
    GLint v[4] = {0, 0, 0, 0};
    if (g.d->glGetVertexAttribiv) g.d->glGetVertexAttribiv(g.ctx, index, pname, v);
    return static_cast<uint32_t>(v[0]);
  };
  a.enabled = iv(GL_VERTEX_ATTRIB_ARRAY_ENABLED);
  a.bufferBinding = iv(GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING);
  a.arraySize = iv(GL_VERTEX_ATTRIB_ARRAY_SIZE);
  a.arrayType = iv(GL_VERTEX_ATTRIB_ARRAY_TYPE);
  a.stride = iv(GL_VERTEX_ATTRIB_ARRAY_STRIDE);
  a.normalized = iv(GL_VERTEX_ATTRIB_ARRAY_NORMALIZED);
  a.divisor = iv(GL_VERTEX_ATTRIB_ARRAY_DIVISOR);
  a.integer = iv(GL_VERTEX_ATTRIB_ARRAY_INTEGER);
  a.componentCount = a.arraySize;
  a.componentType = a.arrayType;
  if (g.d->glGetVertexAttribfv) g.d->glGetVertexAttribfv(g.ctx, index, GL_CURRENT_VERTEX_ATTRIB, a.current);
  if (a.arrayType == GL_INT && g.d->glGetVertexAttribIiv)
    g.d->glGetVertexAttribIiv(g.ctx, index, GL_CURRENT_VERTEX_ATTRIB, a.currentInt);
  if ((a.arrayType == GL_INT || a.arrayType == GL_UNSIGNED_INT) && g.d->glGetVertexAttribIuiv)
    g.d->glGetVertexAttribIuiv(g.ctx, index, GL_CURRENT_VERTEX_ATTRIB, a.currentUint);
  void* pointer = nullptr;
  if (g.d->glGetVertexAttribPointerv)
    g.d->glGetVertexAttribPointerv(g.ctx, index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  a.pointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
  a.vertexArrayBinding = static_cast<uint32_t>(g.integer(GL_VERTEX_ARRAY_BINDING));
  a.elementArrayBinding = static_cast<uint32_t>(g.integer(GL_ELEMENT_ARRAY_BUFFER_BINDING));
  memcpy(record, &a, sizeof a);
}

void fillDrawBuffers(const Gl& g, uint32_t n, uint8_t* record) {
  uint32_t inUse = 0;
  for (uint32_t i = 0; i < n; ++i) {
    GLint buffer = g.integer(GL_DRAW_BUFFER0 + i);
    putI(record, 16 + 4 * i, buffer);
    if (buffer != GL_NONE) inUse = i + 1;
  }
  put(record, 4, inUse);
  put(record, 8, n);
  putI(record, 12, g.integer(GL_FRAMEBUFFER_BINDING));
}

// The uniform and transform feedback binding points: {.., point, buffer, u64 size, u64 start}.
void fillIndexedBuffer(const Gl& g, uint32_t index, GLenum binding, GLenum sizeName, GLenum startName,
                       uint8_t* record) {
  put(record, 8, index);
  GLint buffer = 0;
  if (g.d->glGetIntegeri_v) g.d->glGetIntegeri_v(g.ctx, binding, index, &buffer);
  putI(record, 12, buffer);
  if (buffer == 0 || !g.d->glGetInteger64i_v) return;
  GLint64 size = 0, start = 0;
  g.d->glGetInteger64i_v(g.ctx, sizeName, index, &size);
  g.d->glGetInteger64i_v(g.ctx, startName, index, &start);
  memcpy(record + 16, &size, 8);
  memcpy(record + 24, &start, 8);
}

// ---- object records ----

// The framebuffer bindings, draw and read apart where the context has both.
struct FramebufferBindings {
  GLint draw = 0;
  GLint read = -1;  // -1: the context has one framebuffer binding
  explicit FramebufferBindings(const Gl& g) : draw(g.integer(GL_FRAMEBUFFER_BINDING)), read(g.optional(GL_READ_FRAMEBUFFER_BINDING)) {}
  void restore(const Gl& g) const {
    if (!g.d->glBindFramebuffer) return;
    if (read < 0) {
      g.d->glBindFramebuffer(g.ctx, GL_FRAMEBUFFER, static_cast<GLuint>(draw));
      return;
    }
    g.d->glBindFramebuffer(g.ctx, GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    g.d->glBindFramebuffer(g.ctx, GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  }
};

GLint attachmentParam(const Gl& g, GLenum attachment, GLenum pname) {
  GLint v = 0;
  if (g.d->glGetFramebufferAttachmentParameteriv)
    g.d->glGetFramebufferAttachmentParameteriv(g.ctx, GL_FRAMEBUFFER, attachment, pname, &v);
  return v;
}

_YSTREAMGL2Attachment readAttachment(const Gl& g, GLenum attachment) {
  _YSTREAMGL2Attachment a = {0, 0, 0, 0, 0};
  a.type = static_cast<uint32_t>(attachmentParam(g, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE));
  if (a.type == GL_TEXTURE) {
    a.name = static_cast<uint32_t>(attachmentParam(g, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
    a.level = static_cast<uint32_t>(attachmentParam(g, attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL));
    a.face = static_cast<uint32_t>(attachmentParam(g, attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE));
    a.layer = static_cast<uint32_t>(attachmentParam(g, attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER));
  } else if (a.type == GL_RENDERBUFFER) {
    a.name = static_cast<uint32_t>(attachmentParam(g, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
  }
  return a;
}

uint32_t framebufferState(const Gl& g, uint32_t name, uint8_t* record) {
  if (!g.is(g.d->glIsFramebuffer, name) || !g.d->glBindFramebuffer) return 0;
  FramebufferBindings saved(g);
  g.d->glBindFramebuffer(g.ctx, GL_FRAMEBUFFER, name);
  GLint maxColor = g.integer(GL_MAX_COLOR_ATTACHMENTS);
  if (maxColor > 32) maxColor = 32;
  uint32_t k = 1;
  for (GLint i = maxColor - 1; i >= 1; --i) {
    if (attachmentParam(g, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) !=
        GL_NONE) {
      k = static_cast<uint32_t>(i) + 1;
      break;
    }
  }
  const uint32_t size = sizeof(_YSTREAMGL2Framebuffer) + 24 * (k - 1);
  if (record) {
    memset(record, 0, size);
    _YSTREAMGL2Framebuffer f;
    memset(&f, 0, sizeof f);
    f.size = sizeof f;
    f.name = name;
    f.color0 = readAttachment(g, GL_COLOR_ATTACHMENT0);
    f.depth = readAttachment(g, GL_DEPTH_ATTACHMENT);
    f.stencil = readAttachment(g, GL_STENCIL_ATTACHMENT);
    f.status = g.d->glCheckFramebufferStatus ? g.d->glCheckFramebufferStatus(g.ctx, GL_FRAMEBUFFER) : 0;
    memcpy(record, &f, sizeof f);
    for (uint32_t i = 1; i < k; ++i) {
      _YSTREAMGL2Attachment a = readAttachment(g, GL_COLOR_ATTACHMENT0 + i);
      uint8_t* entry = record + sizeof f + 24 * (i - 1);
      put(entry, 0, 24);
      memcpy(entry + 4, &a, sizeof a);
    }
  }
  saved.restore(g);
  return size;
}

// Binds `name` to `target` (saving what `bindingName` answers) for the reads of `read`, then
// binds the saved object again.
template <typename Read>
void withBound(const Gl& g, void (*bind)(void*, GLenum, GLuint), GLenum target, GLenum bindingName, GLuint name,
               Read read) {
  GLint previous = g.integer(bindingName);
  bind(g.ctx, target, name);
  read();
  bind(g.ctx, target, static_cast<GLuint>(previous));
}

// Writes what `get(ctx, object, pname)` answers for each pname at `record + offset`, one word
// apart; 0 for each when the driver lacks the query.
template <typename Get, typename Object, size_t N>
void putQueries(const Gl& g, Get get, Object object, const GLenum (&pnames)[N], uint8_t* record, uint32_t offset) {
  for (size_t k = 0; k < N; ++k) {
    GLint v = 0;
    if (get) get(g.ctx, object, pnames[k], &v);
    putI(record, offset + 4 * static_cast<uint32_t>(k), v);
  }
}

uint32_t bufferState(const Gl& g, uint32_t name, uint8_t* record) {
  if (!record) return 32;
  memset(record, 0, 32);
  if (!g.is(g.d->glIsBuffer, name) || !g.d->glBindBuffer) return 0;
  put(record, 0, 32);
  put(record, 4, name);
  put(record, 8, GL_ARRAY_BUFFER);
  withBound(g, g.d->glBindBuffer, GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, name, [&] {
    const GLenum pnames[4] = {GL_BUFFER_SIZE, GL_BUFFER_USAGE, GL_BUFFER_ACCESS_OES, GL_BUFFER_MAPPED};
    putQueries(g, g.d->glGetBufferParameteriv, GLenum(GL_ARRAY_BUFFER), pnames, record, 12);
  });
  put(record, 28, 1);
  return 32;
}

uint32_t renderbufferState(const Gl& g, uint32_t name, uint8_t* record) {
  if (!record) return 24;
  memset(record, 0, 24);
  if (!g.is(g.d->glIsRenderbuffer, name) || !g.d->glBindRenderbuffer) return 0;
  put(record, 0, 24);
  put(record, 4, name);
  withBound(g, g.d->glBindRenderbuffer, GL_RENDERBUFFER, GL_RENDERBUFFER_BINDING, name, [&] {
    const GLenum pnames[3] = {GL_RENDERBUFFER_WIDTH, GL_RENDERBUFFER_HEIGHT, GL_RENDERBUFFER_INTERNAL_FORMAT};
    putQueries(g, g.d->glGetRenderbufferParameteriv, GLenum(GL_RENDERBUFFER), pnames, record, 8);
  });
  put(record, 20, 1);
  return 24;
}

uint32_t shaderState(const Gl& g, uint32_t name, uint8_t* record) {
  if (!record) return 28;
  memset(record, 0, 28);
  if (!g.is(g.d->glIsShader, name)) return 0;
  put(record, 0, 28);
  put(record, 4, name);
  const GLenum pnames[3] = {GL_SHADER_TYPE, GL_DELETE_STATUS, GL_COMPILE_STATUS};
  putQueries(g, g.d->glGetShaderiv, GLuint(name), pnames, record, 12);
  put(record, 24, 1);
  return 28;
}

GLint programInt(const Gl& g, GLuint program, GLenum pname) {
  GLint v = 0;
  if (g.d->glGetProgramiv) g.d->glGetProgramiv(g.ctx, program, pname, &v);
  return v;
}

uint32_t nonNegative(GLint v) { return v > 0 ? static_cast<uint32_t>(v) : 0; }

// The locations of the active uniforms (uniforms first) or attributes, by their active names.
void programLocations(const Gl& g, GLuint program, bool uniforms, uint32_t count, uint8_t* out) {
  GLint maxLength = programInt(g, program, uniforms ? GL_ACTIVE_UNIFORM_MAX_LENGTH : GL_ACTIVE_ATTRIBUTE_MAX_LENGTH);
  std::vector<GLchar> name(static_cast<size_t>(maxLength > 0 ? maxLength : 0) + 1, 0);
  auto getActive = uniforms ? g.d->glGetActiveUniform : g.d->glGetActiveAttrib;
  auto getLocation = uniforms ? g.d->glGetUniformLocation : g.d->glGetAttribLocation;
  for (uint32_t j = 0; j < count; ++j) {
    GLint location = -1;
    if (getActive && getLocation) {
      GLsizei length = 0;
      GLint size = 0;
      GLenum type = 0;
      memset(name.data(), 0, name.size());
      getActive(g.ctx, program, j, static_cast<GLsizei>(name.size()), &length, &size, &type, name.data());
      name.back() = 0;
      location = getLocation(g.ctx, program, name.data());
    }
    putI(out, 4 * j, location);
  }
}

uint32_t programState(const Gl& g, uint32_t name, uint8_t* record) {
  if (!g.is(g.d->glIsProgram, name)) return 0;
  const uint32_t a = nonNegative(programInt(g, name, GL_ATTACHED_SHADERS));
  const uint32_t u = nonNegative(programInt(g, name, GL_ACTIVE_UNIFORMS));
  const uint32_t t = nonNegative(programInt(g, name, GL_ACTIVE_ATTRIBUTES));
  if (a > 0xFFFFu || u > 0xFFFFu || t > 0xFFFFu) return 0;
  const uint32_t size = 48 + 4 * (a + u + t);
  if (!record) return size;
  memset(record, 0, size);
  put(record, 0, 48);
  put(record, 4, name);
  put(record, 8, g.d->glExtIsProgramBinaryTSVR && g.d->glExtIsProgramBinaryTSVR(g.ctx, name) == 1 ? 1u : 0u);
  const GLenum pnames[5] = {GL_DELETE_STATUS, GL_LINK_STATUS, GL_VALIDATE_STATUS, GL_ACTIVE_UNIFORM_MAX_LENGTH,
                            GL_ACTIVE_ATTRIBUTE_MAX_LENGTH};
  for (int k = 0; k < 5; ++k) putI(record, 12 + 4 * k, programInt(g, name, pnames[k]));
  put(record, 32, 1);
  put(record, 36, a);
  put(record, 40, u);
  put(record, 44, t);
  if (a && g.d->glGetAttachedShaders) {
    std::vector<GLuint> shaders(a, 0);
    GLsizei got = 0;
    g.d->glGetAttachedShaders(g.ctx, name, static_cast<GLsizei>(a), &got, shaders.data());
    memcpy(record + 48, shaders.data(), 4 * a);
  }
  programLocations(g, name, true, u, record + 48 + 4 * a);
  programLocations(g, name, false, t, record + 48 + 4 * (a + u));
  return size;
}

uint32_t samplerState(const Gl& g, uint32_t name, uint8_t* record) {
  if (!record) return 44;
  memset(record, 0, 44);
  if (!g.is(g.d->glIsSampler, name)) return 0;
  put(record, 0, 44);
  put(record, 4, name);
  auto iv = [&](uint32_t offset, GLenum pname) {
    GLint v = 0;
    if (g.d->glGetSamplerParameteriv) g.d->glGetSamplerParameteriv(g.ctx, name, pname, &v);
    putI(record, offset, v);
  };
  auto fv = [&](uint32_t offset, GLenum pname) {
    GLfloat v = 0;
    if (g.d->glGetSamplerParameterfv) g.d->glGetSamplerParameterfv(g.ctx, name, pname, &v);
    putF(record, offset, v);
  };
  iv(8, GL_TEXTURE_MAG_FILTER);
  iv(12, GL_TEXTURE_MIN_FILTER);
  fv(16, GL_TEXTURE_MIN_LOD);
  fv(20, GL_TEXTURE_MAX_LOD);
  iv(24, GL_TEXTURE_WRAP_S);
  iv(28, GL_TEXTURE_WRAP_T);
  iv(32, GL_TEXTURE_WRAP_R);
  iv(36, GL_TEXTURE_COMPARE_MODE);
  iv(40, GL_TEXTURE_COMPARE_FUNC);
  return 44;
}

uint32_t transformFeedbackState(const Gl& g, uint32_t name, uint8_t* record) {
  if (!record) return 16;
  memset(record, 0, 16);
  if (name != 0 && !g.is(g.d->glIsTransformFeedback, name)) return 0;
  put(record, 0, 16);
  put(record, 4, name);
  if (static_cast<uint32_t>(g.integer(GL_TRANSFORM_FEEDBACK_BINDING)) == name && g.d->glGetBooleanv) {
    GLboolean active = 0, paused = 0;
    g.d->glGetBooleanv(g.ctx, GL_TRANSFORM_FEEDBACK_ACTIVE, &active);
    g.d->glGetBooleanv(g.ctx, GL_TRANSFORM_FEEDBACK_PAUSED, &paused);
    put(record, 8, active ? 1u : 0u);
    put(record, 12, paused ? 1u : 0u);
  }
  return 16;
}

// The binding query of a texture target; 0 for a target the records do not know.
GLenum textureBindingOf(GLint target) {
  switch (target) {
    case GL_TEXTURE_2D:
      return GL_TEXTURE_BINDING_2D;
    case GL_TEXTURE_CUBE_MAP:
      return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_TEXTURE_3D:
      return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_2D_ARRAY:
      return GL_TEXTURE_BINDING_2D_ARRAY;
    case GL_TEXTURE_EXTERNAL_OES:
      return GL_TEXTURE_BINDING_EXTERNAL_OES;
    default:
      return 0;
  }
}

// Consecutive valid levels from 0, at most the driver's level count (and never past 32 levels,
// more than any 32-bit size has).
uint32_t validLevels(const Gl& g, GLuint texture, GLenum face) {
  GLint n = g.level(texture, face, 0, GL_TEXTURE_NUM_LEVELS_TSVR);
  if (n > 32) n = 32;
  uint32_t count = 0;
  for (GLint l = 0; l < n && g.level(texture, face, l, GL_TEXTURE_IMAGE_VALID_TSVR) != 0; ++l) ++count;
  return count;
}

// The three format words of an external texture backed by a driver YUV image; all 0 when the
// image's layout is unknown or the EGL driver cannot be asked.
void yuvFormat(const Gl& g, GLuint texture, _YSTREAMGL2Texture* t) {
  t->internalFormat = t->format = t->type = 0;
  auto getDisplay = YEGL_DRV(eglGetDisplay);
  auto queryImage = YEGL_DRV(eglQueryImageTSVR);
  if (!getDisplay || !queryImage || !g.d->glExtGetTexLevelParameterivTSVR) return;
  EGLDisplay display = getDisplay(EGL_DEFAULT_DISPLAY);
  GLint words[4] = {0, 0, 0, 0};  // room for a pointer-sized answer
  g.d->glExtGetTexLevelParameterivTSVR(g.ctx, texture, 0, 0, GL_TEXTURE_EGL_IMAGE_TSVR, words);
  void* image = nullptr;
  memcpy(&image, words, sizeof image);
  EGLAttrib layout = 0;
  if (!queryImage(display, image, EGL_IMAGE_YUV_LAYOUT_TSVR, &layout)) return;
  static const struct {
    EGLAttrib layout;
    uint32_t type;
  } kLayouts[] = {{0x3124, 0x8BC8}, {0x3125, 0x8BC9}, {0x3126, 0x8BCB},
                  {0x3127, 0x8BCA}, {0x3128, 0x8BCC}, {0x31C2, 0x8FB9}};
  for (const auto& l : kLayouts) {
    if (l.layout == layout) {
      t->internalFormat = t->format = GL_YUV_FORMAT_TSVR;
      t->type = l.type;
      return;
    }
  }
}

uint32_t textureState(const Gl& g, uint32_t name, uint8_t* record) {
  if (!record) return sizeof(_YSTREAMGL2Texture);
  memset(record, 0, sizeof(_YSTREAMGL2Texture));
  put(record, 0, sizeof(_YSTREAMGL2Texture));
  if (!g.is(g.d->glIsTexture, name) || !g.d->glBindTexture) return 0;
  if (g.level(name, 0, 0, GL_TEXTURE_IMAGE_VALID_TSVR) != 1) return 0;
  const GLint target = g.level(name, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_TARGET_TSVR);
  const GLenum binding = textureBindingOf(target);
  if (!binding) return 0;
  const GLenum face = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : 0;
  const GLenum tgt = static_cast<GLenum>(target);
  _YSTREAMGL2Texture t;
  memset(&t, 0, sizeof t);
  t.size = sizeof t;
  t.name = name;
  t.target = static_cast<uint32_t>(target);
  withBound(g, g.d->glBindTexture, tgt, binding, name, [&] {
    const GLenum levelNames[6] = {GL_TEXTURE_WIDTH_TSVR,           GL_TEXTURE_HEIGHT_TSVR, GL_TEXTURE_DEPTH_TSVR,
                                  GL_TEXTURE_INTERNAL_FORMAT_TSVR, GL_TEXTURE_FORMAT_TSVR, GL_TEXTURE_TYPE_TSVR};
    uint32_t* levelWords[6] = {&t.width, &t.height, &t.depth, &t.internalFormat, &t.format, &t.type};
    for (int k = 0; k < 6; ++k) *levelWords[k] = static_cast<uint32_t>(g.level(name, face, 0, levelNames[k]));
    auto param = [&](GLenum pname) {
      GLint v = 0;
      if (g.d->glGetTexParameteriv) g.d->glGetTexParameteriv(g.ctx, tgt, pname, &v);
      return static_cast<uint32_t>(v);
    };
    t.wrapS = param(GL_TEXTURE_WRAP_S);
    t.wrapT = param(GL_TEXTURE_WRAP_T);
    t.wrapR = param(GL_TEXTURE_WRAP_R);
    t.minFilter = param(GL_TEXTURE_MIN_FILTER);
    t.magFilter = param(GL_TEXTURE_MAG_FILTER);
    if (tgt == GL_TEXTURE_EXTERNAL_OES && (t.format == GL_YUV_FORMAT_TSVR || t.format == 0)) yuvFormat(g, name, &t);
    t.levels = validLevels(g, name, face);
    if ((g.integer(GL_VENDOR_CAPS_TSVR) & GL_VENDOR_CAP_ANISOTROPY_TSVR) && g.d->glGetTexParameterfv) {
      GLfloat v = 0;
      g.d->glGetTexParameterfv(g.ctx, tgt, GL_TEXTURE_MAX_ANISOTROPY_EXT, &v);
      t.maxAnisotropy = v;
    }
    t.one = 1;
    t.compareMode = param(GL_TEXTURE_COMPARE_MODE);
    t.compareFunc = param(GL_TEXTURE_COMPARE_FUNC);
  });
  memcpy(record, &t, sizeof t);
  return sizeof t;
}

}  // namespace

uint32_t ygl2ToolsDrvQueryContextState(YGL2ToolsDrvState* state, uint32_t id, uint32_t index, void* out) {
  _YGL2ToolsState* instance = ygl2ToolsDrvInstanceOf(state);
  if (!instance || !ygl2ToolsDriver()) return 0;
  Gl g(instance);
  const uint32_t size = contextSize(g, id);
  if (size == 0 || !out) return size;
  uint8_t* record = static_cast<uint8_t*>(out);
  memset(record, 0, size);
  put(record, 0, id == YGL2_STATE_DRAW_BUFFERS ? 16u : size);
  switch (id) {
    case YGL2_STATE_TEXTURE_UNIT: {
      put(record, 4, index);
      // A unit the context does not have is not made active (the reads would answer the active
      // unit's bindings): its bindings stay 0.
      const GLint units = g.integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
      if (!g.d->glActiveTexture || index >= static_cast<uint32_t>(units > 0 ? units : 0)) break;
      const GLint active = g.integer(GL_ACTIVE_TEXTURE);
      g.d->glActiveTexture(g.ctx, GL_TEXTURE0 + index);
      fillFields(g, id, record);
      g.d->glActiveTexture(g.ctx, static_cast<GLenum>(active));
      break;
    }
    case YGL2_STATE_PROGRAM_BINDING:
      put(record, 4, ygl2ToolsUtilGetBoundProgram(instance));
      break;
    case YGL2_STATE_VERTEX_ATTRIB:
      fillVertexAttrib(g, index, record);
      break;
    case YGL2_STATE_DRAW_BUFFERS:
      fillDrawBuffers(g, (size - 16) / 4, record);
      break;
    case YGL2_STATE_UNIFORM_BUFFER:
      fillIndexedBuffer(g, index, GL_UNIFORM_BUFFER_BINDING, GL_UNIFORM_BUFFER_SIZE, GL_UNIFORM_BUFFER_START, record);
      break;
    case YGL2_STATE_TF_BUFFER:
      putI(record, 4, g.integer(GL_TRANSFORM_FEEDBACK_BINDING));
      fillIndexedBuffer(g, index, GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, GL_TRANSFORM_FEEDBACK_BUFFER_SIZE,
                        GL_TRANSFORM_FEEDBACK_BUFFER_START, record);
      break;
    default:
      fillFields(g, id, record);
      break;
  }
  return size;
}

uint32_t ygl2ToolsDrvQueryObjectState(YGL2ToolsDrvState* state, uint32_t id, uint32_t name, void* out) {
  _YGL2ToolsState* instance = ygl2ToolsDrvInstanceOf(state);
  if (!instance || !ygl2ToolsDriver()) return 0;
  Gl g(instance);
  uint8_t* record = static_cast<uint8_t*>(out);
  switch (id) {
    case YGL2_STATE_TEXTURE:
      return textureState(g, name, record);
    case YGL2_STATE_BUFFER:
      return bufferState(g, name, record);
    case YGL2_STATE_RENDERBUFFER:
      return renderbufferState(g, name, record);
    case YGL2_STATE_FRAMEBUFFER:
      return framebufferState(g, name, record);
    case YGL2_STATE_SHADER:
      return shaderState(g, name, record);
    case YGL2_STATE_PROGRAM:
      return programState(g, name, record);
    case YGL2_STATE_SAMPLER:
      return samplerState(g, name, record);
    case YGL2_STATE_TRANSFORM_FEEDBACK:
      return transformFeedbackState(g, name, record);
    default:
      return 0;
  }
}

bool ygl2ToolsDrvQueryTextureObjectInfo(YGL2ToolsDrvState* state, uint32_t texture, uint32_t* target,
                                        uint32_t* levels) {
  _YGL2ToolsState* instance = ygl2ToolsDrvInstanceOf(state);
  if (!instance || !ygl2ToolsDriver()) return false;
  Gl g(instance);
  if (!g.is(g.d->glIsTexture, texture)) return false;
  if (g.level(texture, 0, 0, GL_TEXTURE_IMAGE_VALID_TSVR) != 1) return false;
  if (target) *target = static_cast<uint32_t>(g.level(texture, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_TARGET_TSVR));
  if (levels) *levels = validLevels(g, texture, GL_TEXTURE_CUBE_MAP_POSITIVE_X);
  return true;
}

const void* ygl2ToolsDrvLockIndexBufferPtr(YGL2ToolsDrvState* state, uintptr_t offset) {
  _YGL2ToolsState* instance = ygl2ToolsDrvInstanceOf(state);
  if (!instance || !ygl2ToolsDriver()) return nullptr;
  Gl g(instance);
  if (g.integer(GL_ELEMENT_ARRAY_BUFFER_BINDING) == 0) return reinterpret_cast<const void*>(offset);
  void* mapping = nullptr;
  if (g.d->glExtGetBufferPointervTSVR) g.d->glExtGetBufferPointervTSVR(g.ctx, GL_ELEMENT_ARRAY_BUFFER, &mapping);
  // No mapping: no index data (the offset is not an address).
  if (!mapping) return nullptr;
  return static_cast<const uint8_t*>(mapping) + offset;
}

void ygl2ToolsDrvUnlockIndexBufferPtr(void) {}

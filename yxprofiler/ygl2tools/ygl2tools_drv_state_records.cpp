// Driver queries of an instance that fill the state records: the context records (most of them
// from the field table ygl2tools_state_records.def), the object records, the texture information
// and the index-data address. Every query answers the record's size for a null record; given a
// record it zero-fills it, writes word 0 and the fields, and answers the size again. Nothing a
// query binds stays bound, and no query binds a name that is not an object of its kind (binding
// an unused name would create the object in the application's namespace).
#include <string.h>

#include <vector>

#include "hwx.h"
#include "ygl2tools_drv.h"

namespace {

// ---- the context records' field table ----
enum FieldKind : uint8_t { ENABLED, INT, FLOAT, BOOL };

// One row describes `count` consecutive words starting at `offset` in the record `id`, all
// answered by a single query of `pname`. `kind` picks which driver getter is asked and how its
// answer is stored.
struct Field {
  uint32_t id;
  uint16_t offset;
  FieldKind kind;
  uint8_t count;
  GLenum pname;
};

// The .def file is expanded twice, here for the field rows and below for the record sizes. Its
// rows give `pname` before `count`, so the macro swaps the two to match the member order of Field.
constexpr Field kFields[] = {
#define Y_CTX_FIELD(id, offset, kind, pname, count) {id, offset, kind, count, pname},
#include "ygl2tools_state_records.def"
};

// `size` counts the whole record in bytes, word 0 included.
struct Record {
  uint32_t id;
  uint32_t size;
};

constexpr Record kRecords[] = {
#define Y_CTX_RECORD(id, size) {id, size},
#include "ygl2tools_state_records.def"
};

// Answers 0 for an id without a row, which fieldsFit takes as an error and contextSize passes on
// as "no such record". It is constexpr so that the table can be checked while compiling.
constexpr uint32_t tableSize(uint32_t id) {
  for (const Record& r : kRecords)
    if (r.id == id) return r.size;
  return 0;
}

// Every field lies inside its record, after word 0, and reads at most four values.
constexpr bool fieldsFit() {
  for (const Field& f : kFields) {
    uint32_t size = tableSize(f.id);
    // A field at offset 8 with count 2 covers bytes 8 to 15, so its record needs at least 16
    // bytes. The limit of four matches the local arrays in fillFields, and a size of 0 catches a
    // field whose record has no row.
    if (size == 0 || f.offset < 4 || f.count < 1 || f.count > 4 || f.offset + 4u * f.count > size) return false;
  }
  return true;
}
// fillFields writes without any bounds check of its own and relies on this one: a bad row stops
// the build instead of writing past a caller's record.
static_assert(fieldsFit(), "a context field lies outside its record");

// ---- driver calls ----
using Table = _YGL2ToolsDriverTable;

// Asks by texture name, so the texture need not be bound. The array starts at zero, so a query
// that writes nothing answers 0.
GLint level(const YGL2Driver& drv, GLuint texture, GLenum face, GLint lvl, GLenum pname) {
  GLint v[2] = {0, 0};
  drv.glExtGetTexLevelParameterivTSVR(texture, face, lvl, pname, v);
  return v[0];
}

// Copying the bytes puts no alignment demand on the record, which arrives as plain bytes at a
// computed offset.
void put(uint8_t* record, uint32_t offset, uint32_t value) { memcpy(record + offset, &value, 4); }
void putF(uint8_t* record, uint32_t offset, float value) { memcpy(record + offset, &value, 4); }
void putI(uint8_t* record, uint32_t offset, GLint value) { put(record, offset, static_cast<uint32_t>(value)); }

// Stores the fields of record `id` from the context's current state, so whatever the queries
// depend on, such as the active texture unit, has to be selected first. The caller has already
// zeroed the record and written word 0.
void fillFields(const YGL2Driver& drv, uint32_t id, uint8_t* record) {
  for (const Field& f : kFields) {
    if (f.id != id) continue;
    switch (f.kind) {
      case ENABLED:
        // An enable flag is one word, so `count` plays no part here.
        put(record, f.offset, drv.glIsEnabled(f.pname) ? 1u : 0u);
        break;
      case INT: {
        // The driver writes as many values as `pname` has, whatever `count` says. The array must
        // therefore hold them all, and `count` only decides how many are stored. A new table row
        // must not name a query with more than four values.
        GLint v[4] = {0, 0, 0, 0};
        drv.glGetIntegerv(f.pname, v);
        for (uint32_t k = 0; k < f.count; ++k) putI(record, f.offset + 4 * k, v[k]);
        break;
      }
      case FLOAT: {
        GLfloat v[4] = {0, 0, 0, 0};
        drv.glGetFloatv(f.pname, v);
        for (uint32_t k = 0; k < f.count; ++k) putF(record, f.offset + 4 * k, v[k]);
        break;
      }
      case BOOL: {
        // A GLboolean is a single byte, so each one is widened to its own word and reduced to 0 or
        // 1.
        GLboolean v[4] = {0, 0, 0, 0};
        drv.glGetBooleanv(f.pname, v);
        for (uint32_t k = 0; k < f.count; ++k) put(record, f.offset + 4 * k, v[k] ? 1u : 0u);
        break;
      }
    }
  }
}

// An answer outside 1 to 1024 becomes 0, which shrinks the draw buffer record to its 16-byte
// header instead of giving it an absurd size.
uint32_t maxDrawBuffers(const YGL2Driver& drv) {
  GLint n = drv.integer(GL_MAX_DRAW_BUFFERS);
  return n > 0 && n <= 1024 ? static_cast<uint32_t>(n) : 0;
}

// Gives the byte count that the caller must provide. Records filled by their own functions have
// their sizes here, the others come from the table. Changing a layout in a fill function means
// changing the size here too.
uint32_t contextSize(const YGL2Driver& drv, uint32_t id) {
  switch (id) {
    case YGL2_STATE_PROGRAM_BINDING:
      return 8;
    case YGL2_STATE_VERTEX_ATTRIB:
      return sizeof(_YSTREAMGL2VertexAttrib);
    case YGL2_STATE_DRAW_BUFFERS:
      // Four header words are followed by one word per draw buffer: 8 buffers give 16 + 32 = 48
      // bytes.
      return 16 + 4 * maxDrawBuffers(drv);
    case YGL2_STATE_UNIFORM_BUFFER:
    case YGL2_STATE_TF_BUFFER:
      return 32;
    default:
      return tableSize(id);
  }
}

// Collects everything in a local struct and copies it over the whole record at the end, including
// word 0, which gets the same size again.
void fillVertexAttrib(const YGL2Driver& drv, uint32_t index, uint8_t* record) {
  _YSTREAMGL2VertexAttrib a;
  memset(&a, 0, sizeof a);
  a.size = sizeof a;
  a.index = index;
  auto iv = [&](GLenum pname) {
    GLint v[4] = {0, 0, 0, 0};
    drv.glGetVertexAttribiv(index, pname, v);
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
  drv.glGetVertexAttribfv(index, GL_CURRENT_VERTEX_ATTRIB, a.current);
  // The integer forms of the current value are read only when the array type is a 32-bit integer.
  // GL_INT fills both `currentInt` and `currentUint`, GL_UNSIGNED_INT only the latter, and other
  // types leave both at zero.
  if (a.arrayType == GL_INT) drv.glGetVertexAttribIiv(index, GL_CURRENT_VERTEX_ATTRIB, a.currentInt);
  if (a.arrayType == GL_INT || a.arrayType == GL_UNSIGNED_INT)
    drv.glGetVertexAttribIuiv(index, GL_CURRENT_VERTEX_ATTRIB, a.currentUint);
  void* pointer = nullptr;
  drv.glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  a.pointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
  a.vertexArrayBinding = static_cast<uint32_t>(drv.integer(GL_VERTEX_ARRAY_BINDING));
  a.elementArrayBinding = static_cast<uint32_t>(drv.integer(GL_ELEMENT_ARRAY_BUFFER_BINDING));
  memcpy(record, &a, sizeof a);
}

// `n` must be the count the record was sized for, as the list takes 4 * n bytes after the header.
void fillDrawBuffers(const YGL2Driver& drv, uint32_t n, uint8_t* record) {
  uint32_t inUse = 0;
  for (uint32_t i = 0; i < n; ++i) {
    GLint buffer = drv.integer(GL_DRAW_BUFFER0 + i);
    putI(record, 16 + 4 * i, buffer);
    // Ends as the index of the last buffer in use plus one, not as the number in use: with NONE,
    // COLOR_ATTACHMENT1, NONE, NONE it is 2.
    if (buffer != GL_NONE) inUse = i + 1;
  }
  put(record, 4, inUse);
  put(record, 8, n);
  putI(record, 12, drv.integer(GL_FRAMEBUFFER_BINDING));
}

// The uniform and transform feedback binding points: {.., point, buffer, u64 size, u64 start}.
void fillIndexedBuffer(const YGL2Driver& drv, uint32_t index, GLenum binding, GLenum sizeName, GLenum startName,
                       uint8_t* record) {
  // The word at offset 4 is left alone, because the transform feedback record has its object name
  // there already.
  put(record, 8, index);
  GLint buffer = 0;
  drv.glGetIntegeri_v(binding, index, &buffer);
  putI(record, 12, buffer);
  // With no buffer at the point, size and start keep the zeros of the caller's memset. An index
  // the driver rejects ends here too, since `buffer` then stays 0.
  if (buffer == 0) return;
  GLint64 size = 0, start = 0;
  drv.glGetInteger64i_v(sizeName, index, &size);
  drv.glGetInteger64i_v(startName, index, &start);
  memcpy(record + 16, &size, 8);
  memcpy(record + 24, &start, 8);
}

// ---- object records ----

using FramebufferBindings = YGL2FramebufferBindings;

// Reads from whatever framebuffer is bound to GL_FRAMEBUFFER, so framebufferState has to bind the
// one it wants first.
GLint attachmentParam(const YGL2Driver& drv, GLenum attachment, GLenum pname) {
  GLint v = 0;
  drv.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, pname, &v);
  return v;
}

_YSTREAMGL2Attachment readAttachment(const YGL2Driver& drv, GLenum attachment) {
  _YSTREAMGL2Attachment a = {0, 0, 0, 0, 0};
  // The type decides which further queries are legal: level, face and layer exist only for
  // textures, and asking for them on a renderbuffer would raise a GL error. Words not asked for
  // stay 0.
  a.type = static_cast<uint32_t>(attachmentParam(drv, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE));
  if (a.type == GL_TEXTURE) {
    a.name = static_cast<uint32_t>(attachmentParam(drv, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
    a.level = static_cast<uint32_t>(attachmentParam(drv, attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL));
    a.face = static_cast<uint32_t>(attachmentParam(drv, attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE));
    a.layer = static_cast<uint32_t>(attachmentParam(drv, attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER));
  } else if (a.type == GL_RENDERBUFFER) {
    a.name = static_cast<uint32_t>(attachmentParam(drv, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
  }
  return a;
}

uint32_t framebufferState(const YGL2Driver& drv, uint32_t name, uint8_t* record) {
  if (!drv.glIsFramebuffer(name) || !drv.has(&Table::glBindFramebuffer)) return 0;
  // Binding GL_FRAMEBUFFER replaces both the draw and the read binding, so the bindings are saved
  // before the bind. Any new exit below this point must call `restore` first.
  FramebufferBindings saved(drv);
  drv.glBindFramebuffer(GL_FRAMEBUFFER, name);
  GLint maxColor = drv.integer(GL_MAX_COLOR_ATTACHMENTS);
  if (maxColor > 32) maxColor = 32;
  // `k` is the number of colour slots up to the highest one in use, and at least 1 because slot 0
  // is part of the fixed struct. With attachments 0 and 3 in use, k is 4 and three entries follow,
  // those for slots 1 and 2 with type GL_NONE. The search needs the framebuffer bound, so even a
  // size query binds it.
  uint32_t k = 1;
  for (GLint i = maxColor - 1; i >= 1; --i) {
    if (attachmentParam(drv, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) !=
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
    // Word 0 holds the size of the fixed part only; the function answers the full size with the
    // entries.
    f.size = sizeof f;
    f.name = name;
    f.color0 = readAttachment(drv, GL_COLOR_ATTACHMENT0);
    f.depth = readAttachment(drv, GL_DEPTH_ATTACHMENT);
    f.stencil = readAttachment(drv, GL_STENCIL_ATTACHMENT);
    f.status = drv.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    memcpy(record, &f, sizeof f);
    for (uint32_t i = 1; i < k; ++i) {
      _YSTREAMGL2Attachment a = readAttachment(drv, GL_COLOR_ATTACHMENT0 + i);
      uint8_t* entry = record + sizeof f + 24 * (i - 1);
      // An entry is its own size word, 24, followed by the 20 bytes of the attachment. Slot 1 sits
      // directly after the fixed struct.
      put(entry, 0, 24);
      memcpy(entry + 4, &a, sizeof a);
    }
  }
  saved.restore(drv);
  return size;
}

// Binds `name` to `target` (saving what `bindingName` answers) for the reads of `read`, then
// binds the saved object again.
template <typename Read>
void withBound(const YGL2Driver& drv, void (YGL2Driver::*bind)(GLenum, GLuint) const, GLenum target,
               GLenum bindingName, GLuint name, Read read) {
  // `bindingName` must be the query that belongs to `target`, otherwise the second bind would put
  // another target's object there.
  GLint previous = drv.integer(bindingName);
  (drv.*bind)(target, name);
  read();
  (drv.*bind)(target, static_cast<GLuint>(previous));
}

// Writes what `(drv.*get)(object, pname)` answers for each pname at `record + offset`, one word
// apart; 0 for each when the driver lacks the query.
template <typename Get, typename Object, size_t N>
void putQueries(const YGL2Driver& drv, Get get, Object object, const GLenum (&pnames)[N], uint8_t* record,
                uint32_t offset) {
  for (size_t k = 0; k < N; ++k) {
    // Reset for each name, so a query that fails stores 0 and not the answer of the one before.
    GLint v = 0;
    (drv.*get)(object, pnames[k], &v);
    putI(record, offset + 4 * static_cast<uint32_t>(k), v);
  }
}

uint32_t bufferState(const YGL2Driver& drv, uint32_t name, uint8_t* record) {
  // The size is fixed, so it is answered without looking at the name. With a record, an unusable
  // name leaves it zeroed and answers 0.
  if (!record) return 32;
  memset(record, 0, 32);
  if (!drv.glIsBuffer(name) || !drv.has(&Table::glBindBuffer)) return 0;
  put(record, 0, 32);
  put(record, 4, name);
  // This is the target used for the reads here, not the one the application binds the buffer to.
  // Unlike GL_ELEMENT_ARRAY_BUFFER, GL_ARRAY_BUFFER is not part of the vertex array object, so
  // borrowing it leaves that object unchanged.
  put(record, 8, GL_ARRAY_BUFFER);
  withBound(drv, &YGL2Driver::glBindBuffer, GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, name, [&] {
    const GLenum pnames[4] = {GL_BUFFER_SIZE, GL_BUFFER_USAGE, GL_BUFFER_ACCESS_OES, GL_BUFFER_MAPPED};
    putQueries(drv, &YGL2Driver::glGetBufferParameteriv, GLenum(GL_ARRAY_BUFFER), pnames, record, 12);
  });
  put(record, 28, 1);
  return 32;
}

uint32_t renderbufferState(const YGL2Driver& drv, uint32_t name, uint8_t* record) {
  if (!record) return 24;
  memset(record, 0, 24);
  if (!drv.glIsRenderbuffer(name) || !drv.has(&Table::glBindRenderbuffer)) return 0;
  put(record, 0, 24);
  put(record, 4, name);
  // The three answers fill offsets 8, 12 and 16, just below the last word at 20.
  withBound(drv, &YGL2Driver::glBindRenderbuffer, GL_RENDERBUFFER, GL_RENDERBUFFER_BINDING, name, [&] {
    const GLenum pnames[3] = {GL_RENDERBUFFER_WIDTH, GL_RENDERBUFFER_HEIGHT, GL_RENDERBUFFER_INTERNAL_FORMAT};
    putQueries(drv, &YGL2Driver::glGetRenderbufferParameteriv, GLenum(GL_RENDERBUFFER), pnames, record, 8);
  });
  put(record, 20, 1);
  return 24;
}

uint32_t shaderState(const YGL2Driver& drv, uint32_t name, uint8_t* record) {
  if (!record) return 28;
  memset(record, 0, 28);
  if (!drv.glIsShader(name)) return 0;
  put(record, 0, 28);
  put(record, 4, name);
  const GLenum pnames[3] = {GL_SHADER_TYPE, GL_DELETE_STATUS, GL_COMPILE_STATUS};
  // Shaders are queried by name, so nothing is bound. The answers go to offsets 12, 16 and 20, and
  // the word at 8 stays 0.
  putQueries(drv, &YGL2Driver::glGetShaderiv, GLuint(name), pnames, record, 12);
  put(record, 24, 1);
  return 28;
}

GLint programInt(const YGL2Driver& drv, GLuint program, GLenum pname) {
  GLint v = 0;
  drv.glGetProgramiv(program, pname, &v);
  return v;
}

// A negative count cast directly would turn into a huge unsigned number and ruin the size computed
// from it.
uint32_t nonNegative(GLint v) { return v > 0 ? static_cast<uint32_t>(v) : 0; }

uint32_t programState(YGL2ToolsDrvState* state, const YGL2Driver& drv, uint32_t name, uint8_t* record) {
  if (!drv.glIsProgram(name)) return 0;
  const uint32_t a = nonNegative(programInt(drv, name, GL_ATTACHED_SHADERS));
  const uint32_t u = nonNegative(programInt(drv, name, GL_ACTIVE_UNIFORMS));
  const uint32_t t = nonNegative(programInt(drv, name, GL_ACTIVE_ATTRIBUTES));
  // With each count at most 65535 the size stays below 800,000 bytes, so the 32-bit sum cannot
  // wrap.
  if (a > 0xFFFFu || u > 0xFFFFu || t > 0xFFFFu) return 0;
  // One word per attached shader, uniform and attribute follows the 48-byte header. With 2
  // shaders, 3 uniforms and 1 attribute the lists start at 48, 56 and 68, and the size is 72.
  const uint32_t size = 48 + 4 * (a + u + t);
  if (!record) return size;
  memset(record, 0, size);
  // As in the framebuffer record, word 0 covers the fixed part only.
  put(record, 0, 48);
  put(record, 4, name);
  put(record, 8, drv.glExtIsProgramBinaryTSVR(name) == 1 ? 1u : 0u);
  const GLenum pnames[5] = {GL_DELETE_STATUS, GL_LINK_STATUS, GL_VALIDATE_STATUS, GL_ACTIVE_UNIFORM_MAX_LENGTH,
                            GL_ACTIVE_ATTRIBUTE_MAX_LENGTH};
  for (int k = 0; k < 5; ++k) putI(record, 12 + 4 * k, programInt(drv, name, pnames[k]));
  put(record, 32, 1);
  put(record, 36, a);
  put(record, 40, u);
  put(record, 44, t);
  if (a) {
    // Filled with zeros first, so if the driver returns fewer shaders than it counted, the
    // remaining words are 0.
    std::vector<GLuint> shaders(a, 0);
    GLsizei got = 0;
    drv.glGetAttachedShaders(name, static_cast<GLsizei>(a), &got, shaders.data());
    memcpy(record + 48, shaders.data(), 4 * a);
  }
  // Uniforms first, then attributes; the record is word-aligned.
  ygl2ToolsDrvQueryProgramLocations(state, YGL2_STATE_PROGRAM_UNIFORM, name,
                                    reinterpret_cast<uint32_t*>(record + 48 + 4 * a), u);
  ygl2ToolsDrvQueryProgramLocations(state, YGL2_STATE_PROGRAM_ATTRIBUTE, name,
                                    reinterpret_cast<uint32_t*>(record + 48 + 4 * (a + u)), t);
  return size;
}

uint32_t samplerState(const YGL2Driver& drv, uint32_t name, uint8_t* record) {
  if (!record) return 44;
  memset(record, 0, 44);
  if (!drv.glIsSampler(name)) return 0;
  put(record, 0, 44);
  put(record, 4, name);
  auto iv = [&](uint32_t offset, GLenum pname) {
    GLint v = 0;
    drv.glGetSamplerParameteriv(name, pname, &v);
    putI(record, offset, v);
  };
  // The LOD limits are floats and are stored as their bit pattern, unlike the integer parameters
  // around them.
  auto fv = [&](uint32_t offset, GLenum pname) {
    GLfloat v = 0;
    drv.glGetSamplerParameterfv(name, pname, &v);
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

uint32_t transformFeedbackState(const YGL2Driver& drv, uint32_t name, uint8_t* record) {
  if (!record) return 16;
  memset(record, 0, 16);
  // Name 0 is the default transform feedback object. It is valid, but glIsTransformFeedback
  // answers false for it, so it is let through separately.
  if (name != 0 && !drv.glIsTransformFeedback(name)) return 0;
  put(record, 0, 16);
  put(record, 4, name);
  // Active and paused can be asked only of the bound object. Another object is not bound for it,
  // because GL refuses that bind while the current feedback is active and not paused; its two
  // words stay 0.
  if (static_cast<uint32_t>(drv.integer(GL_TRANSFORM_FEEDBACK_BINDING)) == name) {
    GLboolean active = 0, paused = 0;
    drv.glGetBooleanv(GL_TRANSFORM_FEEDBACK_ACTIVE, &active);
    drv.glGetBooleanv(GL_TRANSFORM_FEEDBACK_PAUSED, &paused);
    put(record, 8, active ? 1u : 0u);
    put(record, 12, paused ? 1u : 0u);
  }
  return 16;
}


// Consecutive valid levels from 0, at most the driver's level count (and never past 32 levels,
// more than any 32-bit size has).
uint32_t validLevels(const YGL2Driver& drv, GLuint texture, GLenum face) {
  GLint n = level(drv, texture, face, 0, GL_TEXTURE_NUM_LEVELS_TSVR);
  if (n > 32) n = 32;
  uint32_t count = 0;
  // Stops at the first gap: if levels 0, 1 and 3 are valid, the answer is 2. A level count of zero
  // or less gives 0.
  for (GLint l = 0; l < n && level(drv, texture, face, l, GL_TEXTURE_IMAGE_VALID_TSVR) != 0; ++l) ++count;
  return count;
}

// The three format words of an external texture backed by a driver YUV image; all 0 when the
// image's layout is unknown or the EGL driver cannot be asked.
void yuvFormat(const YGL2Driver& drv, GLuint texture, _YSTREAMGL2Texture* t) {
  // The three words are replaced together, so an unknown layout also clears what the level queries
  // had put there.
  const YGL2YUVImage yuv = ygl2ToolsDrvYUVImage(drv, texture, 0);
  t->internalFormat = yuv.internalFormat;
  t->format = yuv.format;
  t->type = yuv.type;
}

uint32_t textureState(const YGL2Driver& drv, uint32_t name, uint8_t* record) {
  if (!record) return sizeof(_YSTREAMGL2Texture);
  memset(record, 0, sizeof(_YSTREAMGL2Texture));
  put(record, 0, sizeof(_YSTREAMGL2Texture));
  if (!drv.glIsTexture(name) || !drv.has(&Table::glBindTexture)) return 0;
  // A texture whose level 0 has no valid image is refused, since the size and format words below
  // are read from that level.
  if (level(drv, name, 0, 0, GL_TEXTURE_IMAGE_VALID_TSVR) != 1) return 0;
  const GLint target = level(drv, name, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_TARGET_TSVR);
  const GLenum binding = ygl2ToolsDrvTextureBinding(static_cast<GLenum>(target));
  // Without a binding query for the target, the application's texture could not be saved and bound
  // again, so such a texture is refused before anything is bound.
  if (!binding) return 0;
  // A cube map has no level image of its own, only those of its faces, and the +X face stands for
  // all six here.
  const GLenum face = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : 0;
  const GLenum tgt = static_cast<GLenum>(target);
  _YSTREAMGL2Texture t;
  memset(&t, 0, sizeof t);
  t.size = sizeof t;
  t.name = name;
  t.target = static_cast<uint32_t>(target);
  // The level queries go by name; the bind is there for the glGetTexParameter calls, which can
  // only ask about the texture bound to a target.
  withBound(drv, &YGL2Driver::glBindTexture, tgt, binding, name, [&] {
    const GLenum levelNames[6] = {GL_TEXTURE_WIDTH_TSVR,           GL_TEXTURE_HEIGHT_TSVR, GL_TEXTURE_DEPTH_TSVR,
                                  GL_TEXTURE_INTERNAL_FORMAT_TSVR, GL_TEXTURE_FORMAT_TSVR, GL_TEXTURE_TYPE_TSVR};
    // Matches `levelNames` entry by entry, so the two lists must be changed together.
    uint32_t* levelWords[6] = {&t.width, &t.height, &t.depth, &t.internalFormat, &t.format, &t.type};
    for (int k = 0; k < 6; ++k) *levelWords[k] = static_cast<uint32_t>(level(drv, name, face, 0, levelNames[k]));
    auto param = [&](GLenum pname) {
      GLint v = 0;
      drv.glGetTexParameteriv(tgt, pname, &v);
      return static_cast<uint32_t>(v);
    };
    t.wrapS = param(GL_TEXTURE_WRAP_S);
    t.wrapT = param(GL_TEXTURE_WRAP_T);
    t.wrapR = param(GL_TEXTURE_WRAP_R);
    t.minFilter = param(GL_TEXTURE_MIN_FILTER);
    t.magFilter = param(GL_TEXTURE_MAG_FILTER);
    if (tgt == GL_TEXTURE_EXTERNAL_OES && (t.format == GL_YUV_FORMAT_TSVR || t.format == 0)) yuvFormat(drv, name, &t);
    t.levels = validLevels(drv, name, face);
    // The anisotropy limit comes from an extension. Asking for it on a driver without it would
    // leave a GL error for the application to find, so the capability bit is checked first and the
    // field stays 0 otherwise.
    if (drv.integer(GL_VENDOR_CAPS_TSVR) & GL_VENDOR_CAP_ANISOTROPY_TSVR) {
      GLfloat v = 0;
      drv.glGetTexParameterfv(tgt, GL_TEXTURE_MAX_ANISOTROPY_EXT, &v);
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

// Answers the query for the texture bound to `target`, or 0 for a target not handled here, which
// textureState takes as a reason to refuse.
GLenum ygl2ToolsDrvTextureBinding(GLenum target) {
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

uint32_t ygl2ToolsDrvQueryContextState(YGL2ToolsDrvState* state, uint32_t id, uint32_t index, void* out) {
  _YGL2ToolsState* instance = ygl2ToolsDrvInstanceOf(state);
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  if (!drv.loaded()) return 0;
  const uint32_t size = contextSize(drv, id);
  // An unknown id answers 0 with or without a record, and `out` is not touched.
  if (size == 0 || !out) return size;
  uint8_t* record = static_cast<uint8_t*>(out);
  memset(record, 0, size);
  // For the draw buffers word 0 covers the header alone: with 4 buffers it says 16 while the
  // function answers 32.
  put(record, 0, id == YGL2_STATE_DRAW_BUFFERS ? 16u : size);
  switch (id) {
    case YGL2_STATE_TEXTURE_UNIT: {
      put(record, 4, index);
      // A unit the context does not have is not made active (the reads would answer the active
      // unit's bindings): its bindings stay 0.
      const GLint units = drv.integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
      if (!drv.has(&Table::glActiveTexture) || index >= static_cast<uint32_t>(units > 0 ? units : 0)) break;
      // The texture binding queries answer for the active unit only, so the wanted unit is made
      // active around fillFields and the application's unit is put back afterwards.
      const GLint active = drv.integer(GL_ACTIVE_TEXTURE);
      drv.glActiveTexture(GL_TEXTURE0 + index);
      fillFields(drv, id, record);
      drv.glActiveTexture(static_cast<GLenum>(active));
      break;
    }
    case YGL2_STATE_PROGRAM_BINDING:
      put(record, 4, ygl2ToolsUtilGetBoundProgram(instance));
      break;
    case YGL2_STATE_VERTEX_ATTRIB:
      fillVertexAttrib(drv, index, record);
      break;
    case YGL2_STATE_DRAW_BUFFERS:
      // Works the count back from the size instead of asking the driver again, so the list written
      // is exactly as long as the size answered.
      fillDrawBuffers(drv, (size - 16) / 4, record);
      break;
    case YGL2_STATE_UNIFORM_BUFFER:
      fillIndexedBuffer(drv, index, GL_UNIFORM_BUFFER_BINDING, GL_UNIFORM_BUFFER_SIZE, GL_UNIFORM_BUFFER_START,
                        record);
      break;
    case YGL2_STATE_TF_BUFFER:
      // Fills the word at offset 4, which fillIndexedBuffer leaves free.
      putI(record, 4, drv.integer(GL_TRANSFORM_FEEDBACK_BINDING));
      fillIndexedBuffer(drv, index, GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, GL_TRANSFORM_FEEDBACK_BUFFER_SIZE,
                        GL_TRANSFORM_FEEDBACK_BUFFER_START, record);
      break;
    default:
      fillFields(drv, id, record);
      break;
  }
  return size;
}

// Picks the reader for the kind of object. An unknown id, or a name that its reader refuses,
// answers 0.
uint32_t ygl2ToolsDrvQueryObjectState(YGL2ToolsDrvState* state, uint32_t id, uint32_t name, void* out) {
  _YGL2ToolsState* instance = ygl2ToolsDrvInstanceOf(state);
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  if (!drv.loaded()) return 0;
  uint8_t* record = static_cast<uint8_t*>(out);
  switch (id) {
    case YGL2_STATE_TEXTURE:
      return textureState(drv, name, record);
    case YGL2_STATE_BUFFER:
      return bufferState(drv, name, record);
    case YGL2_STATE_RENDERBUFFER:
      return renderbufferState(drv, name, record);
    case YGL2_STATE_FRAMEBUFFER:
      // The layer's own read framebuffer is not the application's.
      return ygl2ToolsDrvIsOwnFramebuffer(state, name) ? 0 : framebufferState(drv, name, record);
    case YGL2_STATE_SHADER:
      return shaderState(drv, name, record);
    case YGL2_STATE_PROGRAM:
      return programState(state, drv, name, record);
    case YGL2_STATE_SAMPLER:
      return samplerState(drv, name, record);
    case YGL2_STATE_TRANSFORM_FEEDBACK:
      return transformFeedbackState(drv, name, record);
    default:
      return 0;
  }
}

bool ygl2ToolsDrvQueryTextureObjectInfo(YGL2ToolsDrvState* state, uint32_t texture, uint32_t* target,
                                        uint32_t* levels) {
  _YGL2ToolsState* instance = ygl2ToolsDrvInstanceOf(state);
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  if (!drv.glIsTexture(texture)) return false;
  // Until this check has passed neither output is written, so on false the caller's variables keep
  // their values. Either pointer may be null when that answer is not wanted.
  if (level(drv, texture, 0, 0, GL_TEXTURE_IMAGE_VALID_TSVR) != 1) return false;
  if (target)
    *target = static_cast<uint32_t>(level(drv, texture, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_TARGET_TSVR));
  if (levels) *levels = validLevels(drv, texture, GL_TEXTURE_CUBE_MAP_POSITIVE_X);
  return true;
}

const void* ygl2ToolsDrvLockIndexBufferPtr(YGL2ToolsDrvState* state, uintptr_t offset) {
  _YGL2ToolsState* instance = ygl2ToolsDrvInstanceOf(state);
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  if (!drv.loaded()) return nullptr;
  // With no index buffer bound, GL takes the draw call's offset as an address in client memory, so
  // it is returned as it is.
  if (drv.integer(GL_ELEMENT_ARRAY_BUFFER_BINDING) == 0) return reinterpret_cast<const void*>(offset);
  void* mapping = nullptr;
  drv.glExtGetBufferPointervTSVR(GL_ELEMENT_ARRAY_BUFFER, &mapping);
  // No mapping: no index data (the offset is not an address).
  if (!mapping) return nullptr;
  // With a buffer bound, `offset` counts bytes from the start of its data, so an offset of 12
  // points 12 bytes into the mapping.
  return static_cast<const uint8_t*>(mapping) + offset;
}

// Locking only asks the driver for a pointer and changes no state, so there is nothing to undo.
void ygl2ToolsDrvUnlockIndexBufferPtr(void) {}

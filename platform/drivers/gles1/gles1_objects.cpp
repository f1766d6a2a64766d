// What the stand-in GL ES 1 driver keeps of a context's objects, since GL ES 1 cannot be asked:
// the names of its textures, buffers, renderbuffers and framebuffers as the program made and
// deleted them, the buffer bindings and a copy of each buffer's contents as uploaded. The vendor
// calls answer from it: the object lists and the CPU address of a bound buffer's contents.
#include <string.h>

#include <set>
#include <unordered_map>
#include <vector>

#include "gles1_standin_internal.h"

namespace ystandin1 {

Objects* newObjects() { return new Objects; }
void deleteObjects(Objects* objects) {
  if (objects) forgetCounters(objects->counters);
  delete objects;
}

namespace {

Objects* current() {
  Context* c = t_current;
  return c ? c->objects : nullptr;
}

void addNames(std::set<GLuint>& to, GLsizei n, const GLuint* names) {
  if (n <= 0 || !names) return;
  for (GLsizei i = 0; i < n; ++i)
    if (names[i]) to.insert(names[i]);
}

// A deleted texture's images go with its name.
void removeNames(Objects* o, std::set<GLuint>& from, GLsizei n, const GLuint* names) {
  if (n <= 0 || !names) return;
  for (GLsizei i = 0; i < n; ++i) {
    from.erase(names[i]);
    if (&from == &o->textures) o->textureInfo.erase(names[i]);
  }
}

// glGen*/glDelete* of one kind of object: Mesa's call, then the names kept.
#define YSTANDIN_NAMES(kind, gen, del)                                 \
  void own_##gen(GLsizei n, GLuint* names) {                           \
    YMESA1(gen)(n, names);                                             \
    if (Objects* o = current()) addNames(o->kind, n, names);           \
  }                                                                    \
  void own_##del(GLsizei n, const GLuint* names) {                     \
    if (Objects* o = current()) removeNames(o, o->kind, n, names);        \
    YMESA1(del)(n, names);                                             \
  }
YSTANDIN_NAMES(textures, glGenTextures, glDeleteTextures)
YSTANDIN_NAMES(renderbuffers, glGenRenderbuffersOES, glDeleteRenderbuffersOES)
YSTANDIN_NAMES(framebuffers, glGenFramebuffersOES, glDeleteFramebuffersOES)
#undef YSTANDIN_NAMES

void own_glGenBuffers(GLsizei n, GLuint* names) {
  YMESA1(glGenBuffers)(n, names);
  if (Objects* o = current()) addNames(o->buffers, n, names);
}

void own_glDeleteBuffers(GLsizei n, const GLuint* names) {
  if (Objects* o = current(); o && n > 0 && names) {
    for (GLsizei i = 0; i < n; ++i) {
      o->buffers.erase(names[i]);
      o->contents.erase(names[i]);
      if (o->arrayBuffer == names[i]) o->arrayBuffer = 0;
      if (o->elementBuffer == names[i]) o->elementBuffer = 0;
    }
  }
  YMESA1(glDeleteBuffers)(n, names);
}

GLuint* bindingOf(Objects* o, GLenum target) {
  if (target == GL_ARRAY_BUFFER) return &o->arrayBuffer;
  if (target == GL_ELEMENT_ARRAY_BUFFER) return &o->elementBuffer;
  return nullptr;
}

void own_glBindBuffer(GLenum target, GLuint buffer) {
  YMESA1(glBindBuffer)(target, buffer);
  Objects* o = current();
  GLuint* binding = o ? bindingOf(o, target) : nullptr;
  if (!binding || mesaFailed()) return;
  *binding = buffer;
  if (buffer) o->buffers.insert(buffer);  // a bound name is an object, made or not by glGenBuffers
}

void own_glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  YMESA1(glBufferData)(target, size, data, usage);
  Objects* o = current();
  GLuint* binding = o ? bindingOf(o, target) : nullptr;
  if (!binding || !*binding || mesaFailed()) return;
  try {
    std::vector<uint8_t>& bytes = o->contents[*binding];
    bytes.assign(static_cast<size_t>(size), 0);
    if (data && size > 0) memcpy(bytes.data(), data, static_cast<size_t>(size));
  } catch (...) {
    o->contents.erase(*binding);  // no copy rather than a wrong one
  }
}

void own_glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  YMESA1(glBufferSubData)(target, offset, size, data);
  Objects* o = current();
  GLuint* binding = o ? bindingOf(o, target) : nullptr;
  if (!binding || !*binding || mesaFailed() || !data || size <= 0 || offset < 0) return;
  std::vector<uint8_t>& bytes = o->contents[*binding];
  if (static_cast<size_t>(offset) > bytes.size() || static_cast<size_t>(size) > bytes.size() - static_cast<size_t>(offset))
    return;  // Mesa refused it too
  memcpy(bytes.data() + offset, data, static_cast<size_t>(size));
}

GLenum own_glGetError() {
  Context* c = t_current;
  if (c && c->pendingError != GL_NO_ERROR) {
    GLenum e = c->pendingError;
    c->pendingError = GL_NO_ERROR;
    return e;
  }
  return YMESA1(glGetError)();
}

// The object lists: the count of live objects (with a null array or capacity 0), else up to
// capacity names, and the count written.
void answerList(const std::set<GLuint>& names, GLuint* out, GLint capacity, GLint* count) {
  if (capacity < 0 || !count) {
    recordError(GL_INVALID_VALUE);
    return;
  }
  if (!out || capacity == 0) {
    *count = static_cast<GLint>(names.size());
    return;
  }
  GLint n = 0;
  for (GLuint name : names) {
    if (n == capacity) break;
    out[n++] = name;
  }
  *count = n;
}

#define YSTANDIN_LIST(kind, call)                                                     \
  void own_##call(GLuint* names, GLint capacity, GLint* count) {                      \
    static const std::set<GLuint> kNone;                                              \
    Objects* o = current();                                                           \
    answerList(o ? o->kind : kNone, names, capacity, count);                          \
  }
YSTANDIN_LIST(textures, glExtGetTexturesTSVR)
YSTANDIN_LIST(buffers, glExtGetBuffersTSVR)
YSTANDIN_LIST(renderbuffers, glExtGetRenderbuffersTSVR)
YSTANDIN_LIST(framebuffers, glExtGetFramebuffersTSVR)
#undef YSTANDIN_LIST

// The CPU address of the copy of the bound buffer's contents; null when none is bound or it has
// no contents.
void own_glExtGetBufferPointervTSVR(GLenum target, void** params) {
  if (!params) {
    recordError(GL_INVALID_VALUE);
    return;
  }
  *params = nullptr;
  Objects* o = current();
  GLuint* binding = o ? bindingOf(o, target) : nullptr;
  if (!binding) {
    if (o) recordError(GL_INVALID_ENUM);
    return;
  }
  auto it = *binding ? o->contents.find(*binding) : o->contents.end();
  if (it != o->contents.end() && !it->second.empty()) *params = it->second.data();
}

}  // namespace

YFn objectWrapper(int index) {
  switch (index) {
#define YSTANDIN_WRAP(name) \
  case YIDX_##name:         \
    return reinterpret_cast<YFn>(&own_##name);
    YSTANDIN_WRAP(glGenTextures)
    YSTANDIN_WRAP(glDeleteTextures)
    YSTANDIN_WRAP(glGenBuffers)
    YSTANDIN_WRAP(glDeleteBuffers)
    YSTANDIN_WRAP(glBindBuffer)
    YSTANDIN_WRAP(glBufferData)
    YSTANDIN_WRAP(glBufferSubData)
    YSTANDIN_WRAP(glGenRenderbuffersOES)
    YSTANDIN_WRAP(glDeleteRenderbuffersOES)
    YSTANDIN_WRAP(glGenFramebuffersOES)
    YSTANDIN_WRAP(glDeleteFramebuffersOES)
    YSTANDIN_WRAP(glGetError)
#undef YSTANDIN_WRAP
    default:
      return textureWrapper(index);
  }
}

void installObjectQueries(YFn* impl) {
  impl[YIDX_glExtGetTexturesTSVR] = reinterpret_cast<YFn>(&own_glExtGetTexturesTSVR);
  impl[YIDX_glExtGetBuffersTSVR] = reinterpret_cast<YFn>(&own_glExtGetBuffersTSVR);
  impl[YIDX_glExtGetRenderbuffersTSVR] = reinterpret_cast<YFn>(&own_glExtGetRenderbuffersTSVR);
  impl[YIDX_glExtGetFramebuffersTSVR] = reinterpret_cast<YFn>(&own_glExtGetFramebuffersTSVR);
  impl[YIDX_glExtGetBufferPointervTSVR] = reinterpret_cast<YFn>(&own_glExtGetBufferPointervTSVR);
  installTextureQueries(impl);
}

}  // namespace ystandin1

// The extensions the driver offers: which it forwards to Mesa (only where Mesa's context lists
// the extension: Mesa's EGL hands out a dispatch stub for any name, so having a function pointer
// proves nothing), which it implements itself, the extension string and list built from that,
// and the answer eglGetProcAddress gives for a row of the table.
//
// A row forwarded to Mesa is reached through a gate: in a context whose Mesa does not list the
// row's extension the call records GL_INVALID_OPERATION and does nothing, never a silent drop
// into Mesa's stub.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "gles2_vendor_state.h"

namespace ystandin {

namespace {

enum Source { kMesa, kOwn };

struct Extension {
  const char* name;
  Source source;
  bool needsES3;  // the driver's own version is built on GL ES 3.0 calls
  std::vector<int> rows;
};

// Every extension with entry points in the table. A row may belong to more than one extension
// (the EXT query calls): it is offered when any of them is.
const std::vector<Extension>& extensions() {
  static const std::vector<Extension> list = {
      {"GL_OES_EGL_image", kMesa, false, {YIDX_glEGLImageTargetTexture2DOES, YIDX_glEGLImageTargetRenderbufferStorageOES}},
      {"GL_OES_get_program_binary", kMesa, false, {YIDX_glGetProgramBinaryOES, YIDX_glProgramBinaryOES}},
      {"GL_OES_texture_3D", kMesa, false,
       {YIDX_glTexImage3DOES, YIDX_glTexSubImage3DOES, YIDX_glCopyTexSubImage3DOES, YIDX_glCompressedTexImage3DOES,
        YIDX_glCompressedTexSubImage3DOES, YIDX_glFramebufferTexture3DOES}},
      {"GL_OES_vertex_array_object", kMesa, false,
       {YIDX_glBindVertexArrayOES, YIDX_glDeleteVertexArraysOES, YIDX_glGenVertexArraysOES, YIDX_glIsVertexArrayOES}},
      {"GL_EXT_debug_label", kMesa, false, {YIDX_glLabelObjectEXT, YIDX_glGetObjectLabelEXT}},
      {"GL_EXT_discard_framebuffer", kMesa, false, {YIDX_glDiscardFramebufferEXT}},
      {"GL_EXT_occlusion_query_boolean", kMesa, false,
       {YIDX_glGenQueriesEXT, YIDX_glDeleteQueriesEXT, YIDX_glIsQueryEXT, YIDX_glBeginQueryEXT, YIDX_glEndQueryEXT,
        YIDX_glGetQueryivEXT, YIDX_glGetQueryObjectuivEXT}},
      {"GL_EXT_disjoint_timer_query", kMesa, false,
       {YIDX_glGenQueriesEXT, YIDX_glDeleteQueriesEXT, YIDX_glIsQueryEXT, YIDX_glBeginQueryEXT, YIDX_glEndQueryEXT,
        YIDX_glQueryCounterEXT, YIDX_glGetQueryivEXT, YIDX_glGetQueryObjectivEXT, YIDX_glGetQueryObjectuivEXT,
        YIDX_glGetQueryObjecti64vEXT, YIDX_glGetQueryObjectui64vEXT}},
      {"GL_EXT_robustness", kMesa, false,
       {YIDX_glGetGraphicsResetStatusEXT, YIDX_glReadnPixelsEXT, YIDX_glGetnUniformfvEXT, YIDX_glGetnUniformivEXT}},
      {"GL_AMD_performance_monitor", kOwn, false,
       {YIDX_glGetPerfMonitorGroupsAMD, YIDX_glGetPerfMonitorCountersAMD, YIDX_glGetPerfMonitorGroupStringAMD,
        YIDX_glGetPerfMonitorCounterStringAMD, YIDX_glGetPerfMonitorCounterInfoAMD, YIDX_glGenPerfMonitorsAMD,
        YIDX_glDeletePerfMonitorsAMD, YIDX_glSelectPerfMonitorCountersAMD, YIDX_glBeginPerfMonitorAMD,
        YIDX_glEndPerfMonitorAMD, YIDX_glGetPerfMonitorCounterDataAMD}},
      {"GL_EXT_debug_marker", kOwn, false,
       {YIDX_glInsertEventMarkerEXT, YIDX_glPushGroupMarkerEXT, YIDX_glPopGroupMarkerEXT}},
      {"GL_ANGLE_framebuffer_blit", kOwn, true, {YIDX_glBlitFramebufferANGLE}},
      {"GL_ANGLE_framebuffer_multisample", kOwn, true, {YIDX_glRenderbufferStorageMultisampleANGLE}},
      {"GL_EXT_multisampled_render_to_texture", kOwn, true,
       {YIDX_glRenderbufferStorageMultisampleEXT, YIDX_glFramebufferTexture2DMultisampleEXT}},
      {"GL_NV_fence", kOwn, true,
       {YIDX_glDeleteFencesNV, YIDX_glGenFencesNV, YIDX_glIsFenceNV, YIDX_glTestFenceNV, YIDX_glGetFenceivNV,
        YIDX_glFinishFenceNV, YIDX_glSetFenceNV}},
  };
  return list;
}

// The Mesa extensions (bits of extensions()) a row needs one of; 0 for a row Mesa is not asked.
uint32_t g_rowNeeds[YIDX_COUNT];
YFn g_mesaRaw[YIDX_COUNT];  // Mesa's pointer behind each gate
// What the contexts seen so far offer, for eglGetProcAddress (which has no context).
std::atomic<bool> g_anyContextRead{false};
std::atomic<uint32_t> g_offeredSomewhere{0};

bool listed(const char* list, const char* name) {
  size_t n = strlen(name);
  for (const char* p = list; p && (p = strstr(p, name)) != nullptr; p += n) {
    bool starts = p == list || p[-1] == ' ';
    bool ends = p[n] == ' ' || p[n] == 0;
    if (starts && ends) return true;
  }
  return false;
}

ExtensionState& readExtensionsOf(Context* c) {
  ExtensionState& e = c->vendor->extensions;
  if (e.read) return e;
  const char* mesaList = reinterpret_cast<const char*>(YMESA(glGetString)(GL_EXTENSIONS));
  // "OpenGL ES N.M ...": read from the string, so that nothing lands in the program's error state.
  const char* version = reinterpret_cast<const char*>(YMESA(glGetString)(GL_VERSION));
  int major = 0;
  if (version && strncmp(version, "OpenGL ES ", 10) == 0) major = atoi(version + 10);
  std::string all = mesaList ? mesaList : "";
  const std::vector<Extension>& list = extensions();
  uint32_t offered = 0;
  std::vector<std::string> names;
  // Mesa's names first, in Mesa's order, less the table's that the driver does not serve.
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find(' ', start);
    if (end == std::string::npos) end = all.size();
    std::string name = all.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    bool keep = true;
    for (size_t k = 0; k < list.size(); ++k) {
      if (name != list[k].name) continue;
      keep = list[k].source == kMesa;  // an own version is listed below
    }
    if (keep) names.push_back(name);
  }
  for (size_t k = 0; k < list.size(); ++k) {
    const Extension& x = list[k];
    if (x.source == kMesa && listed(mesaList, x.name)) offered |= 1u << k;
    if (x.source == kOwn && (!x.needsES3 || major >= 3)) names.push_back(x.name);
  }
  std::string text;
  for (const std::string& n : names) text += n + " ";
  e.es3 = major >= 3;
  e.mesaOffered = offered;
  e.names = std::move(names);
  e.text = std::move(text);
  e.read = true;
  g_offeredSomewhere.fetch_or(offered, std::memory_order_relaxed);
  g_anyContextRead.store(true, std::memory_order_release);
  return e;
}

bool offeredHere(int index) {
  Context* c = t_current;
  if (!c || !c->vendor) return true;  // no driver context: Mesa answers as GL does without one
  return (readExtensionsOf(c).mesaOffered & g_rowNeeds[index]) != 0;
}

// The gates, one per extension row of the table (installed only for the rows Mesa serves).
#define YSTANDIN_GATE_ES2(ret, name, params, args)
#define YSTANDIN_GATE_ES3(ret, name, params, args)
#define YSTANDIN_GATE_VENDOR(ret, name, params, args)
#define YSTANDIN_GATE_EXT(ret, name, params, args)                      \
  ret gate_##name params {                                              \
    if (YSTANDIN_UNLIKELY(!offeredHere(YIDX_##name))) {                 \
      recordError(GL_INVALID_OPERATION);                                \
      return zero<ret>();                                               \
    }                                                                   \
    return reinterpret_cast<YSIG_##name>(g_mesaRaw[YIDX_##name]) args;  \
  }
#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...) YSTANDIN_GATE_##origin(ret, name, params, args)
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"

#define YSTANDIN_GATE_ENTRY_ES2(name) nullptr,
#define YSTANDIN_GATE_ENTRY_ES3(name) nullptr,
#define YSTANDIN_GATE_ENTRY_VENDOR(name) nullptr,
#define YSTANDIN_GATE_ENTRY_EXT(name) reinterpret_cast<YFn>(&gate_##name),
const YFn kGates[YIDX_COUNT] = {
#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...) YSTANDIN_GATE_ENTRY_##origin(name)
#define Y_GL2_EMPTY(slot) nullptr,
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"
};

// ---- NV fences over GL ES 3.0 fence syncs ----

// A name from glGenFencesNV becomes a fence at its first glSetFenceNV.
NvFence* fenceOf(GLuint name, bool mustBeFence) {
  auto& fences = t_current->vendor->fences;
  auto found = fences.find(name);
  if (found == fences.end() || (mustBeFence && !found->second.sync)) {
    recordError(GL_INVALID_OPERATION);
    return nullptr;
  }
  return &found->second;
}

bool signalled(NvFence& f, GLuint64 timeout) {
  if (f.signalled) return true;
  GLenum r = YMESA(glClientWaitSync)(static_cast<GLsync>(f.sync), GL_SYNC_FLUSH_COMMANDS_BIT, timeout);
  f.signalled = r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED;
  return f.signalled;
}

void own_glGenFencesNV(GLsizei n, GLuint* fences) {
  if (n < 0) return recordError(GL_INVALID_VALUE);
  VendorState& v = *t_current->vendor;
  for (GLsizei i = 0; i < n; ++i) {
    GLuint name = ++v.lastFence;
    v.fences[name] = NvFence{};
    if (fences) fences[i] = name;
  }
}

void own_glDeleteFencesNV(GLsizei n, const GLuint* fences) {
  if (n < 0) return recordError(GL_INVALID_VALUE);
  auto& all = t_current->vendor->fences;
  for (GLsizei i = 0; fences && i < n; ++i) {
    auto found = all.find(fences[i]);
    if (found == all.end()) continue;  // not a name: ignored, as glDeleteTextures does
    if (found->second.sync) YMESA(glDeleteSync)(static_cast<GLsync>(found->second.sync));
    all.erase(found);
  }
}

GLboolean own_glIsFenceNV(GLuint fence) {
  auto& all = t_current->vendor->fences;
  auto found = all.find(fence);
  return found != all.end() && found->second.sync ? GL_TRUE : GL_FALSE;
}

void own_glSetFenceNV(GLuint fence, GLenum condition) {
  if (condition != GL_ALL_COMPLETED_NV) return recordError(GL_INVALID_ENUM);
  NvFence* f = fenceOf(fence, false);
  if (!f) return;
  GLsync sync = YMESA(glFenceSync)(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (!sync) return;  // Mesa recorded why
  if (f->sync) YMESA(glDeleteSync)(static_cast<GLsync>(f->sync));
  f->sync = sync;
  f->condition = condition;
  f->signalled = false;
}

GLboolean own_glTestFenceNV(GLuint fence) {
  NvFence* f = fenceOf(fence, true);
  if (!f) return GL_TRUE;  // as a fence that never blocks
  return signalled(*f, 0) ? GL_TRUE : GL_FALSE;
}

void own_glFinishFenceNV(GLuint fence) {
  NvFence* f = fenceOf(fence, true);
  if (f) signalled(*f, ~GLuint64(0));
}

void own_glGetFenceivNV(GLuint fence, GLenum pname, GLint* params) {
  if (pname != GL_FENCE_STATUS_NV && pname != GL_FENCE_CONDITION_NV) return recordError(GL_INVALID_ENUM);
  NvFence* f = fenceOf(fence, true);
  if (!f) return;
  GLint value = pname == GL_FENCE_STATUS_NV ? (signalled(*f, 0) ? GL_TRUE : GL_FALSE) : static_cast<GLint>(f->condition);
  if (params) *params = value;
}

// ---- multisampled render to texture: rendered single-sampled (the resolve is implicit) ----

void own_glFramebufferTexture2DMultisampleEXT(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                              GLint level, GLsizei samples) {
  GLint maxSamples = 0;
  YMESA(glGetIntegerv)(GL_MAX_SAMPLES, &maxSamples);
  if (samples < 0 || samples > maxSamples) return recordError(GL_INVALID_VALUE);
  YMESA(glFramebufferTexture2D)(target, attachment, textarget, texture, level);
}

// ---- the extension string and list ----

const GLubyte* own_glGetStringi(GLenum name, GLuint index) {
  const ExtensionState& e = readExtensionsOf(t_current);
  if (name != GL_EXTENSIONS || !e.es3) return YMESA(glGetStringi)(name, index);
  if (index >= e.names.size()) {
    recordError(GL_INVALID_VALUE);
    return nullptr;
  }
  return reinterpret_cast<const GLubyte*>(e.names[index].c_str());
}

struct Install {
  int index;
  YFn fn;
};
#define YEXT(name) {YIDX_##name, reinterpret_cast<YFn>(static_cast<YSIG_##name>(&own_##name))}
// Built on first use: the driver installs its calls from a constructor that may run before
// this file's static initialisers.
const std::vector<Install>& extensionCalls() {
  static const std::vector<Install> calls = {
      YEXT(glGenFencesNV),  YEXT(glDeleteFencesNV), YEXT(glIsFenceNV),     YEXT(glSetFenceNV),
      YEXT(glTestFenceNV),  YEXT(glFinishFenceNV),  YEXT(glGetFenceivNV),  YEXT(glFramebufferTexture2DMultisampleEXT),
      YEXT(glGetStringi),
  };
  return calls;
}
#undef YEXT

}  // namespace

void gateMesaExtensions() {
  const std::vector<Extension>& list = extensions();
  for (size_t k = 0; k < list.size(); ++k) {
    if (list[k].source != kMesa) continue;
    for (int row : list[k].rows) g_rowNeeds[row] |= 1u << k;
  }
  for (int i = 0; i < YIDX_COUNT; ++i) {
    if (!g_rowNeeds[i] || !kGates[i] || rowUnsupported(i)) continue;
    g_mesaRaw[i] = g_mesa[i];
    g_mesa[i] = kGates[i];
    g_impl[i] = kGates[i];
  }
}

void installExtensionCalls() {
  for (const Install& i : extensionCalls()) g_impl[i.index] = i.fn;
}

const std::string& extensionString(Context* c) { return readExtensionsOf(c).text; }
int extensionCount(Context* c) {
  const ExtensionState& e = readExtensionsOf(c);
  return e.es3 ? static_cast<int>(e.names.size()) : -1;
}

int procServed(const char* name) {
  int i = indexOf(name);
  if (i < 0) return -1;
  if (rowUnsupported(i)) return 0;
  if (!g_rowNeeds[i]) return 1;
  if (!g_mesaRaw[i]) return 0;
  // Before any context has been read Mesa's answer is not known; afterwards a row is answered
  // when some context offered it.
  if (!g_anyContextRead.load(std::memory_order_acquire)) return 1;
  return (g_offeredSomewhere.load(std::memory_order_relaxed) & g_rowNeeds[i]) ? 1 : 0;
}

}  // namespace ystandin

// For the EGL driver's eglGetProcAddress: 1 when the driver serves the named row, 0 when it is a
// row the driver cannot serve, -1 when no row has the name.
extern "C" YSTANDIN_EXPORT int ystandinGL2ProcServed(const char* name) { return ystandin::procServed(name); }

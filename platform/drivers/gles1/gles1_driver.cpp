// The stand-in GL ES 1 driver over Mesa: the driver exports "yglDrvAPI_" + name on the calling
// thread's current GL ES 1 context, Mesa's GL ES 1 library and its extension functions behind
// them, the jump-table selector, the contexts the EGL driver tells it about with the tools
// library's start and release calls for them, and the test journal.
#include <EGL/egl.h>
#include <dlfcn.h>
#include <pthread.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "gles1_standin_internal.h"
#include "standin_contexts.h"
#include "standin_names.h"

#ifndef Y3D_MESA_GLES1_PATH
#error "Y3D_MESA_GLES1_PATH must name Mesa's libGLESv1_CM.so.1"
#endif
#ifndef Y3D_MESA_EGL_PATH
#error "Y3D_MESA_EGL_PATH must name Mesa's libEGL.so.1"
#endif
#ifndef Y3D_STANDIN_TOOLS_PATH
#error "Y3D_STANDIN_TOOLS_PATH must name the tools library"
#endif

namespace ystandin1 {

__thread Context* t_current __attribute__((tls_model("initial-exec"))) = nullptr;
YFn g_mesaFns[YIDX_COUNT];
YFn g_served[YIDX_COUNT];
YFn g_impl[YIDX_COUNT];

void recordError(GLenum error) {
  Context* c = t_current;
  if (c && c->pendingError == GL_NO_ERROR) c->pendingError = error;
}

namespace {

const char* const kNames[YIDX_COUNT] = {
#define Y_GL1(slot, ret, name, ...) #name,
#include "gl1.def"
};
// The extension that names a row, null for GL ES 1.1 and for the driver's own calls.
const char* const kExtensions[YIDX_COUNT] = {
#define Y_GL1(slot, ret, name, params, args, fail, origin, ext, ...) ext,
#include "gl1.def"
};
// Whether the tools library has a shim for the row.
#define YSTANDIN_HAS_SHIM_RECORD true
#define YSTANDIN_HAS_SHIM_FORWARD true
#define YSTANDIN_HAS_SHIM_NONE false
const bool kHasShim[YIDX_COUNT] = {
#define Y_GL1(slot, ret, name, params, args, fail, origin, ext, kind, ...) YSTANDIN_HAS_SHIM_##kind,
#include "gl1.def"
};

// At load, before Mesa's libraries are opened (here or by the other drivers).
__attribute__((constructor(101))) void claimNames() { ystandin::claimEveryDriverName(); }

// ---- the driver's own answers: the calls Mesa has no function for ----

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define Y_GL1(slot, ret, name, params, args, fail, ...) \
  ret own_##name params { return fail; }
#include "gl1.def"
#pragma GCC diagnostic pop

template <typename T>
void clear(T* out) {
  if (out) *out = T();
}
// Enumerations and queries of the driver's own that know nothing yet answer empty, never an
// unwritten output.
void ownList(GLuint*, GLint, GLint* count) { clear(count); }
void ownGetDriverControls(GLint* num, GLsizei, GLuint*) { clear(num); }
void ownGetDriverControlString(GLuint, GLsizei bufSize, GLsizei* length, GLchar* text) {
  clear(length);
  if (text && bufSize > 0) text[0] = '\0';
}
void ownGetBufferPointer(GLenum, void** params) { clear(params); }
void ownGetBinningConfigParam(GLenum, GLint* params) { clear(params); }


// A row Mesa serves runs Mesa's function, or the driver's wrapper of it.
void serveFromMesa(int index, void* f) {
  __atomic_store_n(&g_mesaFns[index], reinterpret_cast<YFn>(f), __ATOMIC_RELEASE);
  YFn wrapper = objectWrapper(index);
  __atomic_store_n(&g_served[index], wrapper ? wrapper : reinterpret_cast<YFn>(f), __ATOMIC_RELEASE);
  servedChanged(index);
}

void installOwn() {
#define Y_GL1(slot, ret, name, ...) g_served[slot] = reinterpret_cast<YFn>(&own_##name);
#include "gl1.def"
  for (int i : {YIDX_glExtGetTexturesTSVR, YIDX_glExtGetBuffersTSVR, YIDX_glExtGetRenderbuffersTSVR,
                YIDX_glExtGetFramebuffersTSVR, YIDX_glExtGetShadersTSVR, YIDX_glExtGetProgramsTSVR,
                YIDX_glExtGetSamplersTSVR})
    g_served[i] = reinterpret_cast<YFn>(&ownList);
  g_served[YIDX_glGetDriverControlsTSVR] = reinterpret_cast<YFn>(&ownGetDriverControls);
  g_served[YIDX_glGetDriverControlStringTSVR] = reinterpret_cast<YFn>(&ownGetDriverControlString);
  g_served[YIDX_glExtGetBufferPointervTSVR] = reinterpret_cast<YFn>(&ownGetBufferPointer);
  g_served[YIDX_glExtGetBinningConfigParamivTSVR] = reinterpret_cast<YFn>(&ownGetBinningConfigParam);
  installObjectQueries(g_served);
  installCounters();
}

// ---- Mesa ----

struct Mesa {
  void* gles1 = nullptr;
  void* egl = nullptr;
  void* (*getProc)(const char*) = nullptr;
  bool served[YIDX_COUNT] = {};
};
Mesa g_mesa;
std::once_flag g_mesaOnce;
std::once_flag g_extensionsOnce;

// Local binding: nothing of Mesa's becomes visible to the program, and nothing of ours to Mesa.
void loadMesa() {
  std::call_once(g_mesaOnce, [] {
    installOwn();
    g_mesa.gles1 = dlopen(Y3D_MESA_GLES1_PATH, RTLD_NOW | RTLD_LOCAL);
    g_mesa.egl = dlopen(Y3D_MESA_EGL_PATH, RTLD_NOW | RTLD_LOCAL);
    if (g_mesa.egl) g_mesa.getProc = reinterpret_cast<void* (*)(const char*)>(dlsym(g_mesa.egl, "eglGetProcAddress"));
    if (!g_mesa.gles1) return;
    for (int i = 0; i < YIDX_COUNT; ++i) {
      if (kExtensions[i] || i >= YIDX_glGetDriverControlsTSVR) continue;
      if (void* f = dlsym(g_mesa.gles1, kNames[i])) {
        serveFromMesa(i, f);
        g_mesa.served[i] = true;
      }
    }
  });
}

bool listed(const char* extensions, const char* name) {
  size_t n = strlen(name);
  for (const char* p = extensions; (p = strstr(p, name)) != nullptr; p += n) {
    bool starts = p == extensions || p[-1] == ' ';
    bool ends = p[n] == '\0' || p[n] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// Mesa hands a function out for any name, so an extension's functions are taken only when Mesa's
// GL ES 1 extension string lists it; read once, with the first GL ES 1 context current.
void loadExtensions() {
  std::call_once(g_extensionsOnce, [] {
    auto getString = YMESA1(glGetString);
    const char* extensions = getString ? reinterpret_cast<const char*>(getString(GL_EXTENSIONS)) : nullptr;
    if (!extensions || !g_mesa.getProc) return;
    std::string copy(extensions);
    for (int i = 0; i < YIDX_COUNT; ++i) {
      if (!kExtensions[i] || !listed(copy.c_str(), kExtensions[i])) continue;
      if (void* f = g_mesa.getProc(kNames[i])) {
        serveFromMesa(i, f);
        __atomic_store_n(&g_mesa.served[i], true, __ATOMIC_RELEASE);
      }
    }
  });
}

// ---- the journal ----

std::atomic<bool> g_hooks{false};
std::atomic<uint64_t> g_calls[YIDX_COUNT];
std::atomic<uint64_t> g_refused{0};
std::atomic<bool> g_failing[YIDX_COUNT];
std::mutex g_eventLock;
std::vector<YStandinGL1Event>& events() {
  static auto* e = new std::vector<YStandinGL1Event>;
  return *e;
}
void event(uint32_t kind, uint32_t id, bool answered) {
  std::lock_guard<std::mutex> lock(g_eventLock);
  events().push_back(YStandinGL1Event{kind, id, static_cast<uint64_t>(pthread_self()), answered ? 1u : 0u});
}

// The slow path of a driver export: no current context, or the hooks are on.
bool admit(int index) {
  if (!t_current) {
    g_refused.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  g_calls[index].fetch_add(1, std::memory_order_relaxed);
  return !g_failing[index].load(std::memory_order_relaxed);
}

// ---- the tools library and the targets ----

struct Tools {
  void* library = nullptr;
  void* (*init)(uint32_t, uint32_t) = nullptr;
  void (*release)(uint32_t) = nullptr;
};
// Opened once, at the first context, and kept: the tools library holds this driver too.
const Tools& tools() {
  static const Tools t = [] {
    Tools r;
    r.library = dlopen(Y3D_STANDIN_TOOLS_PATH, RTLD_NOW | RTLD_LOCAL);
    if (r.library) {
      r.init = reinterpret_cast<void* (*)(uint32_t, uint32_t)>(dlsym(r.library, "yglToolsInit"));
      r.release = reinterpret_cast<void (*)(uint32_t)>(dlsym(r.library, "yglToolsRelease"));
    }
    return r;
  }();
  return t;
}

const YFn kDriverTable[YIDX_COUNT] = {
#define Y_GL1(slot, ret, name, ...) reinterpret_cast<YFn>(&yglDrvAPI_##name),
#include "gl1.def"
};
YFn g_shimTable[YIDX_COUNT];
std::once_flag g_shimsOnce;
std::atomic<uint32_t> g_target{0};

const YFn* shimTable() {
  std::call_once(g_shimsOnce, [] {
    void* library = tools().library;
    for (int i = 0; i < YIDX_COUNT; ++i) {
      void* shim = nullptr;
      if (library && kHasShim[i]) shim = dlsym(library, (std::string("yglShimAPI_") + kNames[i]).c_str());
      g_shimTable[i] = shim ? reinterpret_cast<YFn>(shim) : kDriverTable[i];
    }
  });
  return g_shimTable;
}

// ---- contexts ----

std::mutex g_contextLock;
uint32_t g_nextId = 0;

}  // namespace

std::atomic<const YFn*> g_active{kDriverTable};

YFn handOver(int index) {
  static std::atomic<YFn> resolved[YIDX_COUNT];
  static std::atomic<bool> known[YIDX_COUNT];
  if (known[index].load(std::memory_order_acquire)) return resolved[index].load(std::memory_order_relaxed);
  void* f = nullptr;
  // The GL ES 2/3 stand-in, found by one of its own functions, serves its contexts.
  Dl_info info;
  void* gl2 = dlsym(RTLD_DEFAULT, "ystandinGL2HandleOf");
  if (gl2 && dladdr(gl2, &info) && info.dli_fname) {
    if (void* library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD)) {
      f = dlsym(library, kNames[index]);
      dlclose(library);  // it stays loaded: it was loaded before
    }
  }
  if (!f) {
    loadMesa();
    if (g_mesa.gles1 && !kExtensions[index]) f = dlsym(g_mesa.gles1, kNames[index]);
  }
  resolved[index].store(reinterpret_cast<YFn>(f), std::memory_order_relaxed);
  known[index].store(true, std::memory_order_release);
  return reinterpret_cast<YFn>(f);
}

}  // namespace ystandin1

using namespace ystandin1;

// ---- the driver exports ----

#define Y_GL1(slot, ret, name, params, args, fail, ...)                                          \
  extern "C" YSTANDIN_EXPORT ret yglDrvAPI_##name params {                                       \
    if (YSTANDIN_UNLIKELY(!t_current || g_hooks.load(std::memory_order_relaxed)) && !admit(slot)) \
      return fail;                                                                               \
    return reinterpret_cast<YSIG_##name>(__atomic_load_n(&g_impl[slot], __ATOMIC_ACQUIRE)) args;  \
  }
#include "gl1.def"

extern "C" {

// Target 0: the driver's own entry points; 1: the tools library's shims.
YSTANDIN_EXPORT void yglToolsJumpTableSelectTarget(uint32_t target) {
  g_target.store(target == 1 ? 1u : 0u, std::memory_order_relaxed);
  g_active.store(target == 1 ? shimTable() : kDriverTable, std::memory_order_release);
}

YSTANDIN_EXPORT void* ystandinGL1ContextCreated(void* display, void* context, void*) {
  loadMesa();
  auto* c = new Context{0, display, context, nullptr, 0, false, newObjects(), GL_NO_ERROR};
  {
    std::lock_guard<std::mutex> lock(g_contextLock);
    c->id = ++g_nextId;
  }
  // As a vendor driver does: the tools module starts on the thread that makes the context.
  const Tools& t = tools();
  if (t.init) c->toolsInstance = t.init(c->id, 1);
  event(YSTANDIN_GL1_EVENT_START, c->id, c->toolsInstance != nullptr);
  return c;
}

YSTANDIN_EXPORT void ystandinGL1ContextDestroyed(void* handle) {
  auto* c = static_cast<Context*>(handle);
  if (!c) return;
  const Tools& t = tools();
  if (t.release) t.release(c->id);
  event(YSTANDIN_GL1_EVENT_RELEASE, c->id, false);
  std::lock_guard<std::mutex> lock(g_contextLock);
  c->destroyed = true;
  if (c->boundThreads == 0) {  // else freed when its last thread lets it go
    deleteObjects(c->objects);
    delete c;
  }
}

YSTANDIN_EXPORT void ystandinGL1SetCurrent(void* handle) {
  auto* c = static_cast<Context*>(handle);
  Context* previous = t_current;
  if (c == previous) return;
  {
    std::lock_guard<std::mutex> lock(g_contextLock);
    if (c) c->boundThreads += 1;
    if (previous && --previous->boundThreads == 0 && previous->destroyed) {
      deleteObjects(previous->objects);
      delete previous;
    }
  }
  t_current = c;
  if (c) loadExtensions();
}

YSTANDIN_EXPORT int ystandinGL1HasCurrent(void) { return t_current != nullptr; }

// ---- test controls ----

YSTANDIN_EXPORT void ystandinGL1TestHooks(int on) {
  if (on) {
    for (auto& n : g_calls) n.store(0, std::memory_order_relaxed);
    g_refused.store(0, std::memory_order_relaxed);
  }
  g_hooks.store(on != 0, std::memory_order_relaxed);
}
YSTANDIN_EXPORT uint64_t ystandinGL1TestCalls(int index) {
  return index >= 0 && index < YIDX_COUNT ? g_calls[index].load(std::memory_order_relaxed) : 0;
}
YSTANDIN_EXPORT uint64_t ystandinGL1TestRefused(void) { return g_refused.load(std::memory_order_relaxed); }
YSTANDIN_EXPORT void ystandinGL1TestFail(int index, int on) {
  if (index >= 0 && index < YIDX_COUNT) g_failing[index].store(on != 0, std::memory_order_relaxed);
}
YSTANDIN_EXPORT uint32_t ystandinGL1TestEvents(YStandinGL1Event* out, uint32_t capacity) {
  std::lock_guard<std::mutex> lock(g_eventLock);
  const auto& e = events();
  for (uint32_t i = 0; out && i < capacity && i < e.size(); ++i) out[i] = e[i];
  return static_cast<uint32_t>(e.size());
}
YSTANDIN_EXPORT void ystandinGL1TestClearEvents(void) {
  std::lock_guard<std::mutex> lock(g_eventLock);
  events().clear();
}
YSTANDIN_EXPORT uint32_t ystandinGL1TestTarget(void) { return g_target.load(std::memory_order_relaxed); }
YSTANDIN_EXPORT int ystandinGL1TestMesaServes(int index) {
  return index >= 0 && index < YIDX_COUNT && __atomic_load_n(&g_mesa.served[index], __ATOMIC_ACQUIRE) ? 1 : 0;
}

}  // extern "C"

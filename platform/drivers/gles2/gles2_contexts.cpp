// Driver contexts: made and given up by the EGL driver (standin_contexts.h), current per thread,
// each with the call table of its selected target; the tools library's start and release calls
// for them; the selector's work.
#define EGL_EGL_PROTOTYPES 0
#include <EGL/egl.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "gles2_standin_internal.h"

#ifndef Y3D_STANDIN_TOOLS_PATH
#error "Y3D_STANDIN_TOOLS_PATH must name the tools library"
#endif

namespace ystandin {

namespace {

struct Registry {
  std::mutex lock;
  std::unordered_map<void*, Context*> byEGL;  // Mesa context -> driver context
  std::unordered_set<Context*> live;          // made and not yet freed
  uint64_t nextShareGroup = 1;
};

// Never destroyed: driver calls may still come while the process exits.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// ---- Mesa's EGL: the bindings the driver makes itself ----

struct MesaEGL {
  PFNEGLMAKECURRENTPROC makeCurrent = nullptr;
  PFNEGLGETCURRENTCONTEXTPROC currentContext = nullptr;
  PFNEGLGETCURRENTDISPLAYPROC currentDisplay = nullptr;
  PFNEGLGETCURRENTSURFACEPROC currentSurface = nullptr;
  bool ok() const { return makeCurrent && currentContext && currentDisplay && currentSurface; }
};

const MesaEGL& egl() {
  static const MesaEGL m = [] {
    MesaEGL e;
    void* lib = mesaEGL();
    if (lib) {
      e.makeCurrent = reinterpret_cast<PFNEGLMAKECURRENTPROC>(dlsym(lib, "eglMakeCurrent"));
      e.currentContext = reinterpret_cast<PFNEGLGETCURRENTCONTEXTPROC>(dlsym(lib, "eglGetCurrentContext"));
      e.currentDisplay = reinterpret_cast<PFNEGLGETCURRENTDISPLAYPROC>(dlsym(lib, "eglGetCurrentDisplay"));
      e.currentSurface = reinterpret_cast<PFNEGLGETCURRENTSURFACEPROC>(dlsym(lib, "eglGetCurrentSurface"));
    }
    return e;
  }();
  return m;
}

// Makes a context current on the calling thread for the duration of a tools library call, the
// way a vendor driver lets its tools query any context: bound without surfaces, the thread's
// previous binding restored afterwards. Does nothing when the context is current here already,
// when it is current on another thread (its calls are then refused), or when the thread's own
// context was given up already (unbinding it would free it under the program).
class TemporaryBinding {
 public:
  explicit TemporaryBinding(Context* c) : c_(c) {
    Context* previous = t_current;
    if (c == previous) return;
    const MesaEGL& e = egl();
    if (!e.ok()) return;
    {
      std::lock_guard<std::mutex> lock(registry().lock);
      if (c->bound || (previous && previous->destroyed)) return;
      c->bound = true;
      c->boundThread = threadId();
    }
    prevContext_ = e.currentContext();
    prevDisplay_ = e.currentDisplay();
    prevDraw_ = e.currentSurface(EGL_DRAW);
    prevRead_ = e.currentSurface(EGL_READ);
    if (!e.makeCurrent(c->display, EGL_NO_SURFACE, EGL_NO_SURFACE, c->egl)) {
      std::lock_guard<std::mutex> lock(registry().lock);
      c->bound = false;
      return;
    }
    previous_ = previous;
    t_current = c;
    active_ = true;
  }
  ~TemporaryBinding() {
    if (!active_) return;
    const MesaEGL& e = egl();
    if (prevContext_ != EGL_NO_CONTEXT) {
      e.makeCurrent(prevDisplay_, prevDraw_, prevRead_, prevContext_);
    } else {
      e.makeCurrent(c_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    t_current = previous_;
    std::lock_guard<std::mutex> lock(registry().lock);
    c_->bound = false;
  }
  TemporaryBinding(const TemporaryBinding&) = delete;
  TemporaryBinding& operator=(const TemporaryBinding&) = delete;

 private:
  Context* c_;
  Context* previous_ = nullptr;
  bool active_ = false;
  EGLContext prevContext_ = EGL_NO_CONTEXT;
  EGLDisplay prevDisplay_ = EGL_NO_DISPLAY;
  EGLSurface prevDraw_ = EGL_NO_SURFACE;
  EGLSurface prevRead_ = EGL_NO_SURFACE;
};

// ---- the tools library ----

struct Tools {
  void* library = nullptr;
  void* (*init)(void*) = nullptr;
  void (*release)(void*) = nullptr;
};

// Opened once, at the first context, and kept: the tools library holds this driver too.
const Tools& tools() {
  static const Tools t = [] {
    Tools r;
    r.library = dlopen(Y3D_STANDIN_TOOLS_PATH, RTLD_NOW | RTLD_LOCAL);
    if (r.library) {
      r.init = reinterpret_cast<void* (*)(void*)>(dlsym(r.library, "ygl2ToolsInit"));
      r.release = reinterpret_cast<void (*)(void*)>(dlsym(r.library, "ygl2ToolsRelease"));
    }
    return r;
  }();
  return t;
}

YFn g_shims[YIDX_COUNT];
std::once_flag g_shimsOnce;

void freeContext(Context* c) {
  deleteVendorState(c->vendor);
  c->magic = 0;
  delete c;
}

// Unbinds the calling thread's context at thread exit, as the thread can no longer do it.
struct ThreadExit {
  bool armed = false;
  ~ThreadExit() {
    if (t_current) ystandinGL2SetCurrent(nullptr);
  }
};
thread_local ThreadExit t_exit;

// The context whose tools instance this thread is starting: the library selects the new
// instance's target before it has told us which instance it is, and the thread's current
// context may be another one (a destroyed context still current, or none bound at all).
__thread Context* t_starting = nullptr;

}  // namespace

bool isLive(void* handle) {
  if (!handle) return false;
  std::lock_guard<std::mutex> lock(registry().lock);
  return registry().live.count(static_cast<Context*>(handle)) != 0;
}

const YFn* shimTable() {
  std::call_once(g_shimsOnce, [] {
    void* library = tools().library;
    char name[128];
    for (int i = 0; i < YIDX_COUNT; ++i) {
      YFn fn = nullptr;
      if (g_names[i] && library) {
        snprintf(name, sizeof name, "shim_%s", g_names[i]);
        fn = reinterpret_cast<YFn>(dlsym(library, name));
      }
      g_shims[i] = fn ? fn : g_coreTable[i];
    }
  });
  return g_shims;
}

// The selector's work: the context whose tools instance is instance, else the context whose
// instance the calling thread is starting, else the calling thread's current context, calls the
// given target from now on.
void selectTarget(uint32_t target, void* instance) {
  if (target > 2) {
    journal(YSTANDIN_GL2_SELECT, -1, "ygl2ToolsJumpTableSelectTarget", nullptr, target,
            reinterpret_cast<uintptr_t>(instance));
    return;
  }
  const YFn* table = target == 0 ? g_coreTable : target == 1 ? g_stereoTable : shimTable();
  Context* chosen = nullptr;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    if (instance) {
      for (Context* c : r.live) {
        if (c->toolsInstance == instance && !c->destroyed) {
          chosen = c;
          break;
        }
      }
    }
    if (!chosen && t_starting && r.live.count(t_starting)) chosen = t_starting;
    if (!chosen && t_current && r.live.count(t_current)) chosen = t_current;
    if (chosen) {
      chosen->target.store(target, std::memory_order_relaxed);
      chosen->table.store(table, std::memory_order_release);
    }
  }
  journal(YSTANDIN_GL2_SELECT, -1, "ygl2ToolsJumpTableSelectTarget", chosen, target,
          reinterpret_cast<uintptr_t>(instance));
}

}  // namespace ystandin

using namespace ystandin;

extern "C" {

YSTANDIN_EXPORT void* ystandinGL2ContextCreated(void* display, void* context, void* share) {
  if (!context) return nullptr;
  Context* c = nullptr;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    auto found = r.byEGL.find(context);
    if (found != r.byEGL.end()) return found->second;
    c = new (std::nothrow) Context;
    if (!c) return nullptr;
    Context* s = static_cast<Context*>(share);
    bool shared = s && r.live.count(s);
    c->vendor = newVendorState(shared ? s->vendor : nullptr);
    if (!c->vendor) {
      delete c;
      return nullptr;
    }
    c->display = display;
    c->egl = context;
    c->shareGroup = shared ? s->shareGroup : r.nextShareGroup++;
    c->table.store(g_coreTable, std::memory_order_relaxed);
    r.byEGL[context] = c;
    r.live.insert(c);
  }
  journal(YSTANDIN_GL2_CREATED, -1, nullptr, c, reinterpret_cast<uintptr_t>(context),
          reinterpret_cast<uintptr_t>(share));
  // Start the tools library's GL ES 2/3 instance for the context, as a vendor driver does.
  const Tools& t = tools();
  {
    // The strings and limits other threads may ask for, read while the context is fresh.
    TemporaryBinding binding(c);
    if (t_current == c) fillQueryCache(c);
  }
  if (t.init) {
    TemporaryBinding binding(c);
    bool current = t_current == c;
    Context* outer = t_starting;
    t_starting = c;
    void* instance = t.init(c);
    t_starting = outer;
    {
      std::lock_guard<std::mutex> lock(registry().lock);
      c->toolsInstance = instance;
    }
    journal(YSTANDIN_GL2_TOOLS_INIT, -1, "ygl2ToolsInit", c, current ? 1 : 0, reinterpret_cast<uintptr_t>(instance));
  }
  return c;
}

YSTANDIN_EXPORT void ystandinGL2ContextDestroyed(void* handle) {
  Context* c = static_cast<Context*>(handle);
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.lock);
    if (!c || !r.live.count(c) || c->releasing || c->destroyed) return;
    c->releasing = true;
  }
  const Tools& t = tools();
  if (t.release) {
    TemporaryBinding binding(c);
    bool current = t_current == c;
    t.release(c);
    journal(YSTANDIN_GL2_TOOLS_RELEASE, -1, "ygl2ToolsRelease", c, current ? 1 : 0);
  }
  journal(YSTANDIN_GL2_DESTROYED, -1, nullptr, c, reinterpret_cast<uintptr_t>(c->egl));
  Context* gone = nullptr;
  {
    std::lock_guard<std::mutex> lock(r.lock);
    c->destroyed = true;
    auto found = r.byEGL.find(c->egl);
    if (found != r.byEGL.end() && found->second == c) r.byEGL.erase(found);
    // A context current on some thread lives on until that thread lets it go, as in EGL.
    if (!c->bound) {
      r.live.erase(c);
      gone = c;
    }
  }
  if (gone) freeContext(gone);
}

YSTANDIN_EXPORT void ystandinGL2SetCurrent(void* handle) {
  Context* next = static_cast<Context*>(handle);
  Context* gone = nullptr;
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.lock);
    if (next && (!r.live.count(next) || next->destroyed)) next = nullptr;
    Context* previous = t_current;
    if (previous == next) return;
    if (previous) {
      previous->bound = false;
      if (previous->destroyed) {
        r.live.erase(previous);
        gone = previous;
      }
    }
    if (next) {
      next->bound = true;
      next->boundThread = threadId();
    }
    t_current = next;
  }
  if (next) {
    t_exit.armed = true;
    fillQueryCache(next);  // reads only when the creation could not
  }
  journal(YSTANDIN_GL2_CURRENT, -1, nullptr, next);
  if (gone) freeContext(gone);
}

YSTANDIN_EXPORT void* ystandinGL2HandleOf(void* context) {
  if (!context) return nullptr;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.lock);
  auto found = r.byEGL.find(context);
  return found == r.byEGL.end() ? nullptr : found->second;
}

YSTANDIN_GL2_TEST_EXPORT int ystandinGL2TestTarget(void* handle) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.lock);
  Context* c = static_cast<Context*>(handle);
  if (!c || !r.live.count(c)) return -1;
  return static_cast<int>(c->target.load(std::memory_order_relaxed));
}

YSTANDIN_GL2_TEST_EXPORT uint32_t ystandinGL2TestContexts(void) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.lock);
  return static_cast<uint32_t>(r.live.size());
}

}  // extern "C"

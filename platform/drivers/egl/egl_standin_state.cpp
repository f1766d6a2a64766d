// The stand-in EGL driver's state: Mesa's entry points, the displays and configs it maps, the
// tools library and GL ES 2/3 driver it calls, and the test journal.
#include <dlfcn.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "egl_standin_internal.h"
#include "egl_standin_test_control.h"
#include "standin_contexts.h"
#include "standin_names.h"

#ifndef Y3D_MESA_EGL_PATH
#error "Y3D_MESA_EGL_PATH must name Mesa's libEGL.so.1"
#endif
#ifndef Y3D_STANDIN_TOOLS_PATH
#error "Y3D_STANDIN_TOOLS_PATH must name the tools library"
#endif

// The GL ES 2/3 driver is linked in when the build has it. Without it (or with one that lacks
// these functions) the EGL driver still works: the references are weak and may stay null.
#ifndef Y3D_STANDIN_LINKS_GL2
#pragma weak ystandinGL2ContextCreated
#pragma weak ystandinGL2ContextDestroyed
#pragma weak ystandinGL2SetCurrent
#pragma weak ystandinGL2HandleOf
#endif

namespace ystandin_egl {

thread_local EGLint t_error = kAskMesa;

// ---- Mesa ----

namespace {

Mesa g_mesa;
std::once_flag g_mesaOnce;

// At load, before Mesa's library is opened (here or by the GL ES 2/3 driver).
__attribute__((constructor(101))) void claimNames() { ystandin::claimEveryDriverName(); }

void loadMesa() {
  memset(&g_mesa, 0, sizeof g_mesa);
  // Local binding: nothing of Mesa's becomes visible to the program, and nothing of ours to Mesa.
  void* library = dlopen(Y3D_MESA_EGL_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!library) return;
  g_mesa.library = library;
  auto getProc = reinterpret_cast<__eglMustCastToProperFunctionPointerType (*)(const char*)>(
      dlsym(library, "eglGetProcAddress"));
  auto find = [&](const char* name) -> void* {
    void* p = dlsym(library, name);
    if (!p && getProc) p = reinterpret_cast<void*>(getProc(name));
    return p;
  };
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...) \
  g_mesa.name = reinterpret_cast<decltype(&::name)>(find(#name));
#include "egl.def"
#define Y_EGLX(ret, name, params, args, kind) g_mesa.name = reinterpret_cast<decltype(&::name)>(find(#name));
#include "egl_standin_extra.def"
  g_mesa.eglQueryDevicesEXT = find("eglQueryDevicesEXT");
  g_mesa.eglQueryDeviceStringEXT = find("eglQueryDeviceStringEXT");
  g_mesa.eglQueryDeviceAttribEXT = find("eglQueryDeviceAttribEXT");
  g_mesa.eglDebugMessageControlKHR = find("eglDebugMessageControlKHR");
  g_mesa.eglQueryDebugKHR = find("eglQueryDebugKHR");
  // The vendor's own calls are the stand-in's: whatever Mesa may answer for such a name is not
  // used. Those Mesa does have keep their pointers.
}

}  // namespace

const Mesa& mesa() {
  std::call_once(g_mesaOnce, loadMesa);
  return g_mesa;
}

// ---- displays and configs ----

namespace {

std::mutex g_objects;
// Index i holds handle i + 1. Displays are never removed while the driver is loaded: a
// terminated display keeps its handle, as EGL's displays do. The list is made on first use and
// goes when the driver is unloaded (or the process ends); calls after that find no display.
std::vector<std::unique_ptr<Display>>* g_displays = nullptr;
bool g_unloaded = false;

__attribute__((destructor)) void freeDisplays() {
  std::lock_guard<std::mutex> lock(g_objects);
  delete g_displays;
  g_displays = nullptr;
  g_unloaded = true;
}

// Call with g_objects held. Null once the driver is being unloaded.
std::vector<std::unique_ptr<Display>>* displays() {
  if (!g_displays && !g_unloaded) g_displays = new std::vector<std::unique_ptr<Display>>();
  return g_displays;
}

}  // namespace

std::mutex& objectLock() { return g_objects; }

Display* findDisplay(EGLDisplay handle) {
  uintptr_t h = reinterpret_cast<uintptr_t>(handle);
  {
    std::lock_guard<std::mutex> lock(g_objects);
    auto* list = displays();
    if (list && h >= 1 && h <= list->size() && (*list)[h - 1]->mesa != EGL_NO_DISPLAY) return (*list)[h - 1].get();
  }
  setError(EGL_BAD_DISPLAY);
  return nullptr;
}

EGLDisplay handleOfMesaDisplay(EGLDisplay mesaDisplay, EGLenum platform) {
  if (mesaDisplay == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
  std::lock_guard<std::mutex> lock(g_objects);
  auto* list = displays();
  if (!list) return EGL_NO_DISPLAY;
  for (auto& d : *list) {
    if (d->mesa == mesaDisplay) return d->handle;
  }
  auto d = std::make_unique<Display>();
  d->handle = reinterpret_cast<EGLDisplay>(static_cast<uintptr_t>(list->size() + 1));
  d->mesa = mesaDisplay;
  d->platform = platform;
  EGLDisplay handle = d->handle;
  list->push_back(std::move(d));
  return handle;
}

std::vector<Display*> allDisplays() {
  std::lock_guard<std::mutex> lock(g_objects);
  std::vector<Display*> out;
  if (auto* list = displays()) {
    for (auto& d : *list) {
      if (d->mesa != EGL_NO_DISPLAY) out.push_back(d.get());
    }
  }
  return out;
}

EGLConfig configFromMesa(Display* display, EGLConfig mesaConfig) {
  EGLint id = 0;
  if (!mesa().eglGetConfigAttrib || !mesa().eglGetConfigAttrib(display->mesa, mesaConfig, EGL_CONFIG_ID, &id) ||
      id <= 0) {
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(g_objects);
    display->configs[id] = mesaConfig;
  }
  return reinterpret_cast<EGLConfig>(static_cast<intptr_t>(id));
}

bool configToMesa(Display* display, EGLConfig config, EGLConfig* out) {
  *out = nullptr;
  if (config == EGL_NO_CONFIG_KHR) return true;
  intptr_t id = reinterpret_cast<intptr_t>(config);
  bool initialised;
  {
    std::lock_guard<std::mutex> lock(g_objects);
    initialised = display->initialised;
    auto it = display->configs.find(static_cast<EGLint>(id));
    if (id > 0 && id <= INT32_MAX && it != display->configs.end()) {
      *out = it->second;
      return true;
    }
  }
  if (!initialised) {
    setError(EGL_NOT_INITIALIZED);
    return false;
  }
  // Not seen yet: learn every config of the display once.
  const Mesa& m = mesa();
  EGLint n = 0;
  if (m.eglGetConfigs && m.eglGetConfigs(display->mesa, nullptr, 0, &n) && n > 0) {
    std::vector<EGLConfig> all(static_cast<size_t>(n));
    if (m.eglGetConfigs(display->mesa, all.data(), n, &n)) {
      for (EGLint i = 0; i < n; ++i) configFromMesa(display, all[static_cast<size_t>(i)]);
    }
  }
  {
    std::lock_guard<std::mutex> lock(g_objects);
    auto it = display->configs.find(static_cast<EGLint>(id));
    if (id > 0 && id <= INT32_MAX && it != display->configs.end()) {
      *out = it->second;
      return true;
    }
  }
  setError(EGL_BAD_CONFIG);
  return false;
}

void forgetConfigs(Display* display) {
  std::lock_guard<std::mutex> lock(g_objects);
  display->configs.clear();
}

// ---- the tools library ----

namespace {
std::mutex g_toolsLock;
void* g_tools = nullptr;
}  // namespace

void* toolsLibrary() {
  std::lock_guard<std::mutex> lock(g_toolsLock);
  if (!g_tools) g_tools = dlopen(Y3D_STANDIN_TOOLS_PATH, RTLD_NOW | RTLD_LOCAL);
  return g_tools;
}

void toolsInit(EGLDisplay handle) {
  uint64_t id = reinterpret_cast<uintptr_t>(handle);
  void* tools = toolsLibrary();
  auto init = tools ? reinterpret_cast<void* (*)(uint64_t)>(dlsym(tools, "yeglToolsInit")) : nullptr;
  if (hooksOn()) journal(YSTANDIN_EGL_TOOLS_INIT, -1, init ? 1 : 0, id);
  if (init) init(id);
}

void toolsRelease(EGLDisplay handle) {
  uint64_t id = reinterpret_cast<uintptr_t>(handle);
  void* tools = toolsLibrary();
  auto release = tools ? reinterpret_cast<uint32_t (*)(uint64_t)>(dlsym(tools, "yeglToolsRelease")) : nullptr;
  if (hooksOn()) journal(YSTANDIN_EGL_TOOLS_RELEASE, -1, release ? 1 : 0, id);
  if (release) release(id);
}

// ---- the GL ES 2/3 driver ----

namespace {
// Whether a (possibly weak) function is there; through a call so no compiler takes it as known.
bool present(void (*fn)()) { return fn != nullptr; }
#define Y_PRESENT(fn) present(reinterpret_cast<void (*)()>(&fn))
}  // namespace

void* glContextCreated(EGLDisplay mesaDisplay, EGLContext context, void* shareGL) {
  bool have = Y_PRESENT(ystandinGL2ContextCreated);
  void* gl = have ? ystandinGL2ContextCreated(mesaDisplay, context, shareGL) : nullptr;
  if (hooksOn()) journal(YSTANDIN_EGL_GL_CREATED, have ? 1 : 0, 0, reinterpret_cast<uintptr_t>(context));
  return gl;
}

void glContextDestroyed(void* gl) {
  bool have = Y_PRESENT(ystandinGL2ContextDestroyed);
  if (hooksOn()) journal(YSTANDIN_EGL_GL_DESTROYED, have ? 1 : 0, 0, reinterpret_cast<uintptr_t>(gl));
  if (have && gl) ystandinGL2ContextDestroyed(gl);
}

void glSetCurrent(void* gl) {
  bool have = Y_PRESENT(ystandinGL2SetCurrent);
  if (hooksOn()) journal(YSTANDIN_EGL_GL_CURRENT, have ? 1 : 0, 0, reinterpret_cast<uintptr_t>(gl));
  if (have) ystandinGL2SetCurrent(gl);
}

namespace {
// A driver's handle of a context the driver knows (field: Context::gl or Context::gl1); found
// answers whether the context is known at all.
void* handleOf(EGLContext context, void* Context::*field, bool* found) {
  *found = false;
  if (context == EGL_NO_CONTEXT) return nullptr;
  std::lock_guard<std::mutex> lock(g_objects);
  if (auto* list = displays()) {
    for (auto& d : *list) {
      for (auto& c : d->contexts) {
        if (c.handle == context) {
          *found = true;
          return c.*field;
        }
      }
    }
  }
  return nullptr;
}
}  // namespace

void* glHandleOf(EGLContext context) {
  if (context == EGL_NO_CONTEXT) return nullptr;
  bool found = false;
  void* gl = handleOf(context, &Context::gl, &found);
  if (found) return gl;
  return Y_PRESENT(ystandinGL2HandleOf) ? ystandinGL2HandleOf(context) : nullptr;
}

void* gl1HandleOf(EGLContext context) {
  bool found = false;
  return handleOf(context, &Context::gl1, &found);
}

namespace {
void* gl2Library() {
  static void* library = [] () -> void* {
    Dl_info info;
    if (!Y_PRESENT(ystandinGL2HandleOf) || !dladdr(reinterpret_cast<void*>(&ystandinGL2HandleOf), &info) || !info.dli_fname) {
      return nullptr;
    }
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }();
  return library;
}
}  // namespace

void* glProc(const char* name) {
  void* library = gl2Library();
  return library ? dlsym(library, name) : nullptr;
}

int glProcServed(const char* name) {
  using Served = int (*)(const char*);
  // Looked up by name: a build of the GL ES 2/3 driver without it answers as before.
  static const Served served = [] {
    void* library = gl2Library();
    return library ? reinterpret_cast<Served>(dlsym(library, "ystandinGL2ProcServed")) : nullptr;
  }();
  return served ? served(name) : -1;
}

// ---- test hooks ----

std::atomic<uint32_t> g_hooks{0};

namespace {

constexpr uint32_t kJournalOn = 1u;
constexpr uint32_t kFaultsOn = 2u;
constexpr size_t kJournalKeep = 65536;

std::mutex g_journalLock;
std::vector<ystandin_egl_journal_entry> g_journal;
uint32_t g_journalTotal = 0;
std::atomic<uint64_t> g_failing[2];  // one bit per slot

}  // namespace

void journal(uint32_t kind, int32_t slot, int32_t target, uint64_t value) {
  if (!(g_hooks.load(std::memory_order_relaxed) & kJournalOn)) return;
  ystandin_egl_journal_entry e{};
  e.kind = kind;
  e.slot = slot;
  e.target = target;
  e.thread = static_cast<uint64_t>(syscall(SYS_gettid));
  e.value = value;
  std::lock_guard<std::mutex> lock(g_journalLock);
  ++g_journalTotal;
  try {
    if (g_journal.size() < kJournalKeep) g_journal.push_back(e);
  } catch (...) {  // out of memory: the entry is counted, not kept
  }
}

bool slotFails(int slot) {
  if (slot < 0 || slot >= kSlotCount) return false;
  return (g_failing[slot / 64].load(std::memory_order_relaxed) >> (slot % 64)) & 1u;
}

}  // namespace ystandin_egl

using namespace ystandin_egl;

extern "C" YSTANDIN_EGL_TEST_EXPORT void ystandinEGLTestJournal(int on) {
  std::lock_guard<std::mutex> lock(g_journalLock);
  if (on) {
    g_journal.clear();
    g_journalTotal = 0;
    g_hooks.fetch_or(kJournalOn);
  } else {
    g_hooks.fetch_and(~kJournalOn);
  }
}

extern "C" YSTANDIN_EGL_TEST_EXPORT uint32_t ystandinEGLTestJournalRead(ystandin_egl_journal_entry* out, uint32_t max) {
  std::lock_guard<std::mutex> lock(g_journalLock);
  if (out) {
    size_t n = std::min<size_t>(max, g_journal.size());
    for (size_t i = 0; i < n; ++i) out[i] = g_journal[i];
  }
  return g_journalTotal;
}

extern "C" YSTANDIN_EGL_TEST_EXPORT void ystandinEGLTestFailSlot(int slot, int on) {
  if (slot < 0 || slot >= kSlotCount) return;
  uint64_t bit = uint64_t{1} << (slot % 64);
  if (on) {
    g_failing[slot / 64].fetch_or(bit);
  } else {
    g_failing[slot / 64].fetch_and(~bit);
  }
  bool any = g_failing[0].load() != 0 || g_failing[1].load() != 0;
  if (any) {
    g_hooks.fetch_or(kFaultsOn);
  } else {
    g_hooks.fetch_and(~kFaultsOn);
  }
}

extern "C" YSTANDIN_EGL_TEST_EXPORT void ystandinEGLTestClearFaults(void) {
  g_failing[0].store(0);
  g_failing[1].store(0);
  g_hooks.fetch_and(~kFaultsOn);
}

extern "C" YSTANDIN_EGL_TEST_EXPORT int ystandinEGLTestSetImageYUV(EGLDisplay dpy, EGLImageKHR image, EGLint layout,
                                                                   const void* data) {
  Display* d = findDisplay(dpy);
  if (!d) return 0;
  std::lock_guard<std::mutex> lock(objectLock());
  for (auto& i : d->images) {
    if (i.handle == image) {
      i.yuv = true;
      i.yuvLayout = layout;
      i.yuvData = data;
      return 1;
    }
  }
  return 0;
}

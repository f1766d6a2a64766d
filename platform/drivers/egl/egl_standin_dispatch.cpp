// The public EGL entry points of the driver table and the jump table behind them: target 0 runs
// the driver's own "yeglDrvAPI_" functions, target 1 the tools library's "yeglShimAPI_" shims.
#include <dlfcn.h>
#include <string.h>

#include "egl_standin_internal.h"
#include "egl_standin_test_control.h"

namespace ystandin_egl {
namespace {

// One slot per entry point, typed, initialised to the driver at load time (constant
// initialisation: a call made before any constructor runs still finds the driver).
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...) \
  using Fn_##name = decltype(&::name);                        \
  std::atomic<Fn_##name> g_jump_##name{&::yeglDrvAPI_##name};
#include "egl.def"

// What each slot is set to, for the journal: 0 driver, 1 shim.
std::atomic<int8_t> g_slotTarget[kSlotCount];
std::mutex g_selectLock;

struct Served {
  const char* name;
  void* proc;
};

const Served kServed[] = {
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...) {#name, reinterpret_cast<void*>(&::name)},
#include "egl.def"
#define Y_EGLX(ret, name, params, args, kind) {#name, reinterpret_cast<void*>(&::name)},
#include "egl_standin_extra.def"
};

}  // namespace

void* servedProc(const char* name) {
  for (const Served& s : kServed) {
    if (strcmp(s.name, name) == 0) return s.proc;
  }
  return nullptr;
}

void* passThroughProc(const char* name) {
  const Mesa& m = mesa();
  const Served kPassThrough[] = {
      {"eglQueryDevicesEXT", m.eglQueryDevicesEXT},
      {"eglQueryDeviceStringEXT", m.eglQueryDeviceStringEXT},
      {"eglQueryDeviceAttribEXT", m.eglQueryDeviceAttribEXT},
      {"eglDebugMessageControlKHR", m.eglDebugMessageControlKHR},
      {"eglQueryDebugKHR", m.eglQueryDebugKHR},
  };
  for (const Served& s : kPassThrough) {
    if (strcmp(s.name, name) == 0) return s.proc;
  }
  return nullptr;
}

}  // namespace ystandin_egl

// The public entry points.
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...)                                           \
  extern "C" YSTANDIN_EGL_EXPORT ret name params {                                                     \
    auto fn = ystandin_egl::g_jump_##name.load(std::memory_order_acquire);                             \
    if (ystandin_egl::hooksOn()) {                                                                     \
      ystandin_egl::journal(YSTANDIN_EGL_PUBLIC, slot,                                                 \
                            ystandin_egl::g_slotTarget[slot].load(std::memory_order_relaxed), 0);      \
    }                                                                                                  \
    return fn args;                                                                                    \
  }
#include "egl.def"

// Points the public entry points at the driver (0) or at the tools library's shims (1). A row
// without a shim, or a shim the tools library does not export, stays with the driver. Other
// targets change nothing.
extern "C" YSTANDIN_EGL_EXPORT void yeglToolsJumpTableSelectTarget(int target) {
  using namespace ystandin_egl;
  if (hooksOn()) journal(YSTANDIN_EGL_SELECT, -1, target, 0);
  if (target != 0 && target != 1) return;
  void* tools = target == 1 ? toolsLibrary() : nullptr;
  std::lock_guard<std::mutex> lock(g_selectLock);
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...)                                         \
  {                                                                                                  \
    void* s = (tools && (shim)) ? dlsym(tools, "yeglShimAPI_" #name) : nullptr;                       \
    g_jump_##name.store(s ? reinterpret_cast<Fn_##name>(s) : &::yeglDrvAPI_##name,                    \
                        std::memory_order_release);                                                  \
    g_slotTarget[slot].store(s ? 1 : 0, std::memory_order_relaxed);                                   \
  }
#include "egl.def"
}

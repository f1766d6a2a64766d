// The public OpenCL entry points of the driver table and the jump table behind them: target 0
// runs the driver's own "yCLDrvAPI_" functions, target 1 the tools library's "yCLShimAPI_" shims.
// The first public call starts the tools library's OpenCL module and points the entry points at
// its shims; process exit points them back and releases the module.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "opencl_standin_internal.h"

#ifndef Y3D_STANDIN_TOOLS_PATH
#error "Y3D_STANDIN_TOOLS_PATH must name the tools library"
#endif

namespace ystandin_cl {
namespace {

// One slot per entry point, typed, initialised to the driver at load time (constant
// initialisation: a call made before any constructor runs still finds the driver).
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) \
  using Fn_##name = ret(*) params;                                   \
  std::atomic<Fn_##name> g_jump_##name{&::yCLDrvAPI_##name};
#include "cl.def"

// What each slot is set to, for the journal: 0 driver, 1 shim.
std::atomic<int8_t> g_slotTarget[kSlotCount];
std::mutex g_selectLock;

struct Served {
  const char* name;
  void* proc;
};
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) {#name, reinterpret_cast<void*>(&::name)},
const Served kServed[] = {
#include "cl.def"
};

// ---- the tools library's OpenCL module ----

std::atomic<bool> g_started{false};
std::once_flag g_startOnce;
thread_local bool t_starting = false;
std::mutex g_toolsLock;
void* g_tools = nullptr;

void* toolsLibrary() {
  std::lock_guard<std::mutex> lock(g_toolsLock);
  if (!g_tools) g_tools = dlopen(Y3D_STANDIN_TOOLS_PATH, RTLD_NOW | RTLD_LOCAL);
  return g_tools;
}

void select(int target);

// At exit, before any library's destructors: the calls go back to the driver, then the module
// goes.
void stopModule() {
  select(0);
  void* tools = toolsLibrary();
  auto release = tools ? reinterpret_cast<void (*)(void*)>(dlsym(tools, "yclToolsRelease")) : nullptr;
  if (hooksOn()) journal(YSTANDIN_CL_TOOLS_RELEASE, -1, release ? 1 : 0);
  if (release) release(nullptr);
}

void startModule() {
  t_starting = true;
  void* tools = toolsLibrary();
  auto init = tools ? reinterpret_cast<void* (*)(void*)>(dlsym(tools, "yclToolsInit")) : nullptr;
  if (hooksOn()) journal(YSTANDIN_CL_TOOLS_INIT, -1, init ? 1 : 0);
  if (init) init(nullptr);
  atexit(stopModule);
  select(1);
  t_starting = false;
  g_started.store(true, std::memory_order_release);
}

// Points the public entry points at the driver (0) or at the tools library's shims (1). A row
// without a shim, or a shim the tools library does not export, stays with the driver. Other
// targets change nothing.
void select(int target) {
  if (hooksOn()) journal(YSTANDIN_CL_SELECT, -1, target);
  if (target != 0 && target != 1) return;
  void* tools = target == 1 ? toolsLibrary() : nullptr;
  std::lock_guard<std::mutex> lock(g_selectLock);
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...)                                 \
  {                                                                                                  \
    void* s = (tools && (shim)) ? dlsym(tools, "yCLShimAPI_" #name) : nullptr;                       \
    g_jump_##name.store(s ? reinterpret_cast<Fn_##name>(s) : &::yCLDrvAPI_##name,                    \
                        std::memory_order_release);                                                  \
    g_slotTarget[slot].store(s ? 1 : 0, std::memory_order_relaxed);                                   \
  }
#include "cl.def"
}

// The first public call on any thread starts the module once; concurrent first calls wait for
// it. Calls the start itself makes (on its thread) go to the driver.
inline void started() {
  if (__builtin_expect(g_started.load(std::memory_order_acquire), 1) || t_starting) return;
  std::call_once(g_startOnce, startModule);
}

}  // namespace

void* servedProc(const char* name) {
  for (const Served& s : kServed) {
    if (strcmp(s.name, name) == 0) return s.proc;
  }
  return nullptr;
}

}  // namespace ystandin_cl

// The public entry points.
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...)                                  \
  extern "C" YSTANDIN_CL_EXPORT ret name params {                                                    \
    ystandin_cl::started();                                                                          \
    auto fn = ystandin_cl::g_jump_##name.load(std::memory_order_acquire);                            \
    if (__builtin_expect(ystandin_cl::hooksOn(), 0)) {                                               \
      ystandin_cl::journal(YSTANDIN_CL_PUBLIC, slot,                                                 \
                           ystandin_cl::g_slotTarget[slot].load(std::memory_order_relaxed));         \
    }                                                                                                \
    return fn args;                                                                                  \
  }
#include "cl.def"

extern "C" YSTANDIN_CL_EXPORT void yclToolsJumpTableSelectTarget(int target) { ystandin_cl::select(target); }

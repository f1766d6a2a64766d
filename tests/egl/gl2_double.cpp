// A GL ES 2/3 layer double for the EGL layer's tests, in place of the real one: every interface
// function does nothing, except what eglMakeCurrent asks of the layer, which a test scripts and
// watches (see gl2_double.h).
#include "gl2_double.h"

#include <mutex>
#include <type_traits>

#include "y3dtools.h"

namespace {
std::mutex g_lock;
Gl2DoubleBinding g_last;
uint32_t g_bindings = 0;
void* g_context = nullptr;
_YGL2ToolsState* g_instance = nullptr;
uint64_t g_asked = 0;

void* currentContext() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_context;
}

template <typename T>
T nothing() {
  if constexpr (!std::is_void_v<T>) return T();
}
}  // namespace

extern "C" {
PFN_gl2_GetContext gl2_GetContext = nullptr;

void gl2DoubleSetCurrent(void* context, _YGL2ToolsState* instance, bool haveFunction) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_context = context;
  g_instance = instance;
  g_bindings = 0;
  g_asked = 0;
  g_last = Gl2DoubleBinding{};
  __atomic_store_n(&gl2_GetContext, haveFunction ? &currentContext : nullptr, __ATOMIC_RELEASE);
}

uint32_t gl2DoubleBindings(Gl2DoubleBinding* last, uint64_t* askedHandle) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (last) *last = g_last;
  if (askedHandle) *askedHandle = g_asked;
  return g_bindings;
}

_YGL2ToolsState* ygl2ToolsGetInstancePtr(uint64_t handle) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_asked = handle;
  return handle && handle == reinterpret_cast<uintptr_t>(g_context) ? g_instance : nullptr;
}

void ygl2ToolsSetEGLBinding(_YGL2ToolsState* instance, uint64_t threadId, uint32_t eglContext, uint32_t readSurface,
                            uint32_t drawSurface) {
  std::lock_guard<std::mutex> lock(g_lock);
  ++g_bindings;
  g_last = Gl2DoubleBinding{instance, threadId, eglContext, readSurface, drawSurface};
}

void* ygl2ToolsGetDriverContext(_YGL2ToolsState*) { return nullptr; }
}

// Every other GL ES 2/3 interface function; the scripted lookup above keeps its name (the generated
// one is renamed out of the way).
#define ygl2ToolsGetInstancePtr ygl2ToolsGetInstancePtr_unscripted
#define Y_IFACE_GL2(ret, name, params) \
  extern "C" ret name params { return nothing<ret>(); }
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define Y_IFACE(table, slot, ret, name, params, args) Y_IFACE_##table(ret, name, params)
#define Y_IFACE_EGL(ret, name, params)
#define Y_IFACE_GL(ret, name, params)
#define Y_IFACE_PLAYBACK(ret, name, params)
#define Y_IFACE_CL(ret, name, params)
#include "y3dtools_interfaces.def"
#undef ygl2ToolsGetInstancePtr

// The EGL driver table (see YEGLToolsAPIDrvIndirectPrototypes.h).
#include "YEGLToolsAPIDrvIndirectPrototypes.h"

#include <dlfcn.h>

#include <mutex>

#include "hwx.h"
#include "y3dtools.h"

YEGLDrvFunction* g_pYEGLAPIDrvFunctionsInstance = nullptr;

namespace {

const char* const kSlotNames[YEGL_SLOT_COUNT] = {
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...) "yeglDrvAPI_" #name,
#include "egl.def"
};

// Start, release and the selector run on the threads that start and release the EGL module and
// on playback's thread: one lock serialises them.
std::mutex g_lock;
void* g_library = nullptr;
void (*g_selector)(int) = nullptr;
uint32_t g_references = 0;

enum { kPathMax = Y3D_LIBRARY_PATH_MAX };

}  // namespace

uint32_t yeglToolsIndirectInit(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_references > 0) {
    ++g_references;
    return 1;
  }
  DebugPrint(__FILE__, "Initializing yeglToolsIndirect");
  char path[kPathMax];
  if (GetLibraryPathC(Y3D_LIB_EGL_DRIVER, path, sizeof(path)) < 0) {
    DebugPrint(__FILE__, "Failed to load yeglToolsIndirect");
    os_alog(OS_ALOG_ERROR, "Ombrel-Prof", "yeglToolsIndirectInit", "PROFILER: Unable to load %s (%s)\n", "",
            "library path does not fit");
    return 0;
  }
  void* library = dlopen(path, RTLD_NOW);
  if (!library) {
    const char* error = dlerror();
    DebugPrint(__FILE__, "Failed to load yeglToolsIndirect");
    os_alog(OS_ALOG_ERROR, "Ombrel-Prof", "yeglToolsIndirectInit", "PROFILER: Unable to load %s (%s)\n", path,
            error ? error : "unknown error");
    return 0;
  }
  YEGLDrvFunction* table = new (std::nothrow) YEGLDrvFunction[YEGL_SLOT_COUNT];
  if (!table) {
    dlclose(library);
    return 0;
  }
  for (int slot = 0; slot < YEGL_SLOT_COUNT; ++slot)
    table[slot] = reinterpret_cast<YEGLDrvFunction>(dlsym(library, kSlotNames[slot]));
  auto selector = reinterpret_cast<void (*)(int)>(dlsym(library, "yeglToolsJumpTableSelectTarget"));
  if (!selector) {
    dlclose(library);
    delete[] table;
    return 0;
  }
  g_library = library;
  g_selector = selector;
  g_references = 1;
  __atomic_store_n(&g_pYEGLAPIDrvFunctionsInstance, table, __ATOMIC_RELEASE);
  return 1;
}

uint32_t yeglToolsIndirectRelease(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_references == 0) return 0;
  uint32_t before = g_references--;
  if (g_references > 0) return before;
  // The driver stops routing calls to the shims before the table they call through goes.
  if (g_selector) g_selector(0);
  YEGLDrvFunction* table = __atomic_exchange_n(&g_pYEGLAPIDrvFunctionsInstance, nullptr, __ATOMIC_ACQ_REL);
  delete[] table;
  uint32_t answer = 0;
  if (g_library) {
    answer = static_cast<uint32_t>(dlclose(g_library));
    g_library = nullptr;
  }
  g_selector = nullptr;
  return answer;
}

void yeglToolsIndirectJumpTableSelectTarget(int target) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_references > 0 && g_selector) g_selector(target);
}

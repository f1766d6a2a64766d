// The EGL driver table (see YEGLToolsAPIDrvIndirectPrototypes.h).
#include "YEGLToolsAPIDrvIndirectPrototypes.h"

#include <dlfcn.h>

#include <new>

#include "hwx.h"
#include "y3dtools.h"
#include "y3dtools_driver_library.h"

// Opens the EGL driver library, looks up one entry point per slot and publishes the resulting
// table, with the library's selector, through this pointer. The first successful init does that
// work under the driver object's lock, and while references are held a further init only adds one.
// yeglToolsInit takes a reference for each start and yeglToolsRelease gives one back for each stop
// it accepts, so the two have to stay balanced.
YEGLDrvFunction* g_pYEGLAPIDrvFunctionsInstance = nullptr;

namespace {

const char* const kSlotNames[YEGL_SLOT_COUNT] = {
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...) "yeglDrvAPI_" #name,
#include "egl.def"
};

// Start, release and the selector run on the threads that start and release the EGL module and
// on playback's thread: its one lock serialises them.
Y3DDriverLibrary g_driver;

enum { kPathMax = Y3D_LIBRARY_PATH_MAX };

}  // namespace

uint32_t yeglToolsIndirectInit(void) {
  std::lock_guard<std::mutex> lock(g_driver.lock);
  if (g_driver.references > 0) {
    ++g_driver.references;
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
  // A symbol the library lacks leaves a null in its slot and the load still succeeds, so code that
  // can do without a call tests its slot first.
  for (int slot = 0; slot < YEGL_SLOT_COUNT; ++slot)
    table[slot] = reinterpret_cast<YEGLDrvFunction>(dlsym(library, kSlotNames[slot]));
  // Unlike the slots, the selector is required: without it the library and the table are given up
  // before anything is published.
  auto selector = reinterpret_cast<void (*)(int)>(dlsym(library, "yeglToolsJumpTableSelectTarget"));
  if (!selector) {
    dlclose(library);
    delete[] table;
    return 0;
  }
  g_driver.publish(library, selector, &g_pYEGLAPIDrvFunctionsInstance, table);
  return 1;
}

uint32_t yeglToolsIndirectRelease(void) { return g_driver.release(&g_pYEGLAPIDrvFunctionsInstance); }

void yeglToolsIndirectJumpTableSelectTarget(int target) { g_driver.select(target); }

// The OpenCL driver table (see YCLToolsAPIDrvIndirectPrototypes.h).
#include "YCLToolsAPIDrvIndirectPrototypes.h"

#include <dlfcn.h>
#include <errno.h>

#include <new>

#include "hwx.h"
#include "y3dtools.h"
#include "y3dtools_driver_library.h"

YCLDrvFunction* g_pYCLAPIDrvFunctionsInstance = nullptr;

namespace {

const char* const kSlotNames[YCL_SLOT_COUNT] = {
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) "yCLDrvAPI_" #name,
#include "cl.def"
};

// Start, release and the selector run on the threads that start and release the OpenCL module
// and on the socket thread: the count, the handle and the table change under its one lock.
Y3DDriverLibrary g_driver;

const char* const kTag = "Ombrel-Prof";
const char* const kInit = "yclToolsIndirectInit";

}  // namespace

uint32_t yclToolsIndirectInit(void) {
  std::lock_guard<std::mutex> lock(g_driver.lock);
  if (g_driver.references > 0) {
    ++g_driver.references;
    return 1;
  }
  char path[Y3D_LIBRARY_PATH_MAX];
  if (GetLibraryPathC(Y3D_LIB_OPENCL_DRIVER, path, sizeof(path)) < 0) {
    os_alog(OS_ALOG_ERROR, kTag, kInit, "PROFILER: Unable to load %s (%d)\n", "", ENAMETOOLONG);
    return 0;
  }
  errno = 0;
  void* library = dlopen(path, RTLD_NOW);
  if (!library) {
    // The number is the system's error from opening the file (0 when the file opened but could
    // not be loaded); the loader's own report follows it.
    int error = errno;
    const char* why = dlerror();
    os_alog(OS_ALOG_ERROR, kTag, kInit, "PROFILER: Unable to load %s (%d)\n", path, error);
    if (why) os_alog(OS_ALOG_ERROR, kTag, kInit, "%s\n", why);
    return 0;
  }
  YCLDrvFunction* table = new (std::nothrow) YCLDrvFunction[YCL_SLOT_COUNT];
  auto selector = reinterpret_cast<void (*)(int)>(dlsym(library, "yclToolsJumpTableSelectTarget"));
  if (!table || !selector) {
    dlclose(library);
    delete[] table;
    os_alog(OS_ALOG_ERROR, kTag, kInit, "PROFILER: Error Loading yclTools\n");
    return 0;
  }
  for (int slot = 0; slot < YCL_SLOT_COUNT; ++slot)
    table[slot] = reinterpret_cast<YCLDrvFunction>(dlsym(library, kSlotNames[slot]));
  g_driver.publish(library, selector, &g_pYCLAPIDrvFunctionsInstance, table);
  if (g_alogDebugMask & OS_ALOG_DEBUG_BIT) os_alog(OS_ALOG_INFO, kTag, kInit, "Loading yclTools\n");
  return 1;
}

uint32_t yclToolsIndirectRelease(void) { return g_driver.release(&g_pYCLAPIDrvFunctionsInstance); }

void yclToolsIndirectJumpTableSelectTarget(int target) { g_driver.select(target); }

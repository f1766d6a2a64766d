// The GL ES 1 driver table: the vendor's GL ES 1 driver (or the software GL ES library) opened by
// path, its "yglDrvAPI_" exports in a 228-slot table, and its jump-table selector. Reference
// counted by the starts of the layer's instances.
//
// One mutex guards loading, unloading and the selector call: contexts are made and destroyed on
// any thread, and an unload must never close the library under a selector call. The table is
// read-only once published and is read without a lock.
#include <dlfcn.h>
#include <pthread.h>

#include <new>

#include "YGLToolsAPIDrvIndirectPrototypes.h"
#include "hwx.h"
#include "y3dtools_atomic.h"
#include "y3dtools_guards.h"

extern "C" {
Y3D_EXPORT _YGLToolsDriverTable* g_pYGLAPIDrvFunctionsInstance = nullptr;
}

namespace {

const char kTag[] = "Ombrel-Prof";

typedef void (*PFN_SelectTarget)(uint32_t target);

// The stand-in answer of a slot whose export the driver lacks.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define Y_GL1(slot, ret, name, params, args, fail, ...) \
  ret missing_##name params { return fail; }
#include "gl1.def"
#pragma GCC diagnostic pop

struct Slot {
  const char* exportName;
  void* missing;
};
const Slot kSlots[YGL_DRIVER_TABLE_SLOTS] = {
#define Y_GL1(slot, ret, name, ...) {"yglDrvAPI_" #name, reinterpret_cast<void*>(&missing_##name)},
#include "gl1.def"
};

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
struct Loaded {
  void* driver = nullptr;
  _YGLToolsDriverTable* table = nullptr;
  PFN_SelectTarget selector = nullptr;  // kept after the last release, as the driver left it
  uint32_t references = 0;
};
Loaded g_loaded;

uint32_t load(uint32_t apiSelector) {
  Loaded& l = g_loaded;
  char path[Y3D_LIBRARY_PATH_MAX];
  uint32_t index = apiSelector == 1 ? Y3D_LIB_GLES1_DRIVER : Y3D_LIB_GLES_ANDROID;
  if (GetLibraryPathC(index, path, sizeof(path)) < 0) return 0;
  void* driver = dlopen(path, RTLD_NOW);
  if (!driver) {
    const char* error = dlerror();
    os_alog(OS_ALOG_ERROR, kTag, "yglToolsIndirectInit", "PROFILER: Unable to load %s (%s)\n", path,
            error ? error : "unknown error");
    return 0;
  }
  auto selector = reinterpret_cast<PFN_SelectTarget>(dlsym(driver, "yglToolsJumpTableSelectTarget"));
  if (!selector) {
    dlclose(driver);
    return 0;
  }
  auto* table = new (std::nothrow) _YGLToolsDriverTable();
  if (!table) {
    dlclose(driver);
    return 0;
  }
  void* slots[YGL_DRIVER_TABLE_SLOTS];
  for (unsigned i = 0; i < YGL_DRIVER_TABLE_SLOTS; ++i) {
    void* fn = dlsym(driver, kSlots[i].exportName);
    slots[i] = fn ? fn : kSlots[i].missing;
  }
  static_assert(sizeof(slots) == sizeof(*table), "one pointer per slot");
  __builtin_memcpy(static_cast<void*>(table), slots, sizeof(slots));
  l.driver = driver;
  l.table = table;
  l.selector = selector;
  l.references = 1;
  y3dStoreRelease(g_pYGLAPIDrvFunctionsInstance, table);
  return 1;
}

}  // namespace

extern "C" {

uint32_t yglToolsIndirectInit(uint32_t apiSelector) {
  Y3DToolsMutexGuard lock(g_lock);
  if (g_loaded.references > 0) {
    g_loaded.references += 1;
    return 1;
  }
  return load(apiSelector);
}

void yglToolsIndirectRelease(void) {
  Y3DToolsMutexGuard lock(g_lock);
  Loaded& l = g_loaded;
  if (l.references == 0) return;
  if (--l.references > 0) return;
  y3dStoreRelease(g_pYGLAPIDrvFunctionsInstance, static_cast<_YGLToolsDriverTable*>(nullptr));
  delete l.table;
  l.table = nullptr;
  if (l.driver) dlclose(l.driver);
  l.driver = nullptr;
}

void yglToolsIndirectJumpTableSelectTarget(uint32_t target) {
  Y3DToolsMutexGuard lock(g_lock);
  if (g_loaded.references > 0 && g_loaded.selector) g_loaded.selector(target);
}

}  // extern "C"

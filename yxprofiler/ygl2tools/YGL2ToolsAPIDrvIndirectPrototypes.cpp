// The GL ES 2/3 driver table: the vendor's GL ES 2/3 driver opened by path, its "core_" exports
// (or the stereo driver's "s3dAPI_" exports) in a 338-slot table, its current-context function and
// its jump-table selector. Reference counted by the instances of the layer.
//
// One mutex guards loading, unloading and the selector call: contexts are made and destroyed on
// any thread, and an unload must never close the library under a selector call. The table is
// read-only once published and is read without a lock.
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "YGL2ToolsAPIDrvIndirectPrototypes.h"
#include "hwx.h"
#include "y3dtools_atomic.h"
#include "y3dtools_guards.h"

#ifndef Y3D_VENDOR_LIB_DIR
#define Y3D_VENDOR_LIB_DIR "/vendor/lib"
#endif

extern "C" {
Y3D_EXPORT _YGL2ToolsDriverTable* g_pYGL2APIDrvFunctionsInstance = nullptr;
PFN_gl2_GetContext gl2_GetContext = nullptr;
}

namespace {

const char kTag[] = "Ombrel-Prof";
const char kStereoLibrary[] = Y3D_VENDOR_LIB_DIR "/egl/libGLESv2S3D_ombrel.so";
static_assert(sizeof(kStereoLibrary) <= Y3D_LIBRARY_PATH_MAX, "the stereo library path fits the path buffers");

typedef void (*PFN_SelectTarget)(uint32_t target, void* instance);
typedef int (*PFN_s3dIsEnabled)(void);

// The export names of each slot (null for the unnamed ones) and whether the stereo driver has one.
struct SlotNames {
  const char* core;
  const char* stereo;  // null: the slot keeps its core_ entry on the stereo driver
};
#define YGL2_STEREO_NAME_0(name) nullptr
#define YGL2_STEREO_NAME_1(name) "s3dAPI_" #name
const SlotNames kSlots[YGL2_DRIVER_TABLE_SLOTS] = {
#define Y_GL2(slot, ret, name, params, args, stereo, ...) {"core_" #name, YGL2_STEREO_NAME_##stereo(name)},
#define Y_GL2_EMPTY(slot) {nullptr, nullptr},
#include "gl2.def"
};
#undef YGL2_STEREO_NAME_0
#undef YGL2_STEREO_NAME_1

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
struct Loaded {
  void* driver = nullptr;
  void* stereo = nullptr;  // open only while the stereo driver fills the table
  _YGL2ToolsDriverTable* table = nullptr;
  PFN_SelectTarget selector = nullptr;
  uint32_t references = 0;
};
Loaded g_loaded;

template <typename T>
T symbol(void* library, const char* name) {
  return reinterpret_cast<T>(dlsym(library, name));
}

void fill(_YGL2ToolsDriverTable* table, void* library, bool stereo) {
  void* slots[YGL2_DRIVER_TABLE_SLOTS];
  memcpy(slots, table, sizeof(slots));
  for (unsigned i = 0; i < YGL2_DRIVER_TABLE_SLOTS; ++i) {
    const char* name = stereo ? kSlots[i].stereo : kSlots[i].core;
    if (name) slots[i] = dlsym(library, name);
  }
  memcpy(table, slots, sizeof(slots));
}

// Opens the stereo library and asks it; the handle is answered when stereo is on, else closed.
void* openStereoWhenEnabled() {
  void* library = dlopen(kStereoLibrary, RTLD_NOW);
  if (!library) return nullptr;
  PFN_s3dIsEnabled enabled = symbol<PFN_s3dIsEnabled>(library, "s3dIsEnabled");
  if (enabled && enabled() != 0) return library;
  dlclose(library);
  return nullptr;
}

uint32_t load() {
  Loaded& l = g_loaded;
  DebugPrint(__FILE__, "Initializing ygl2ToolsIndirect");
  char path[Y3D_LIBRARY_PATH_MAX];
  if (GetLibraryPathC(Y3D_LIB_GLES2_DRIVER, path, sizeof(path)) < 0) return 0;
  void* driver = dlopen(path, RTLD_NOW);
  if (!driver) {
    const char* error = dlerror();
    DebugPrint(__FILE__, "Failed to load ygl2ToolsIndirect");
    os_alog(OS_ALOG_ERROR, kTag, "ygl2ToolsIndirectInit", "PROFILER: Unable to load %s (%s)\n", path,
            error ? error : "unknown error");
    return 0;
  }
  auto* table = new (std::nothrow) _YGL2ToolsDriverTable();
  if (!table) {
    dlclose(driver);
    return 0;
  }
  PFN_gl2_GetContext getContext = symbol<PFN_gl2_GetContext>(driver, "gl2_GetContext");
  fill(table, driver, false);
#define Y_GL2(...)
#define Y_GL2_NOSLOT(slot, ret, name, params, ...) \
  table->name = symbol<ret(*) Y_GL2_PARAMS_AFTER(void*, params)>(driver, "core_" #name);
#include "gl2.def"
  PFN_SelectTarget selector = symbol<PFN_SelectTarget>(driver, "ygl2ToolsJumpTableSelectTarget");
  if (!selector) {
    // Nothing of a closed library may stay reachable: the current-context function goes too.
    delete table;
    dlclose(driver);
    return 0;
  }
  // Stereo: the decision is taken once per load, before the table is published.
  void* stereo = openStereoWhenEnabled();
  if (stereo) fill(table, driver, true);
  l.driver = driver;
  l.stereo = stereo;
  l.table = table;
  l.selector = selector;
  l.references = 1;
  y3dStore(gl2_GetContext, getContext);
  y3dStore(g_pYGL2APIDrvFunctionsInstance, table);
  return 1;
}

}  // namespace

bool ygl2ToolsIndirectStereoEnabled() {
  void* library = openStereoWhenEnabled();
  if (!library) return false;
  dlclose(library);
  return true;
}

extern "C" {

uint32_t ygl2ToolsIndirectInit(void) {
  Y3DToolsMutexGuard lock(g_lock);
  if (g_loaded.references > 0) {
    g_loaded.references += 1;
    return 1;
  }
  return load();
}

uint32_t ygl2ToolsIndirectRelease(void) {
  Y3DToolsMutexGuard lock(g_lock);
  Loaded& l = g_loaded;
  if (l.references == 0) return 0;
  uint32_t before = l.references;
  l.references -= 1;
  if (l.references > 0) return before;
  y3dStore(g_pYGL2APIDrvFunctionsInstance, static_cast<_YGL2ToolsDriverTable*>(nullptr));
  y3dStore(gl2_GetContext, static_cast<PFN_gl2_GetContext>(nullptr));
  delete l.table;
  l.table = nullptr;
  l.selector = nullptr;
  if (l.driver) dlclose(l.driver);
  l.driver = nullptr;
  uint32_t answer = 0;
  if (l.stereo) answer = static_cast<uint32_t>(dlclose(l.stereo));
  l.stereo = nullptr;
  return answer;
}

void ygl2ToolsIndirectJumpTableSelectTarget(uint32_t target, _YGL2ToolsState* instance) {
  Y3DToolsMutexGuard lock(g_lock);
  // Counted before the table changes: a shim that runs through the new table sees the new count.
  uint32_t count = __atomic_add_fetch(&ygl2ToolsIndirectSelections, 1u, __ATOMIC_ACQ_REL);
  if (count == 0) __atomic_store_n(&ygl2ToolsIndirectSelections, 1u, __ATOMIC_RELEASE);
  if (g_loaded.references > 0 && g_loaded.selector) g_loaded.selector(target, instance);
}

}  // extern "C"

uint32_t ygl2ToolsIndirectSelections = 1;

// The module loader: finds the modules' interface functions in this library, the counter-monitor
// entry points in the vendor's GL ES 2/3 driver and the current-context function in the vendor's
// EGL driver, keeps them in process-wide tables and hands out copies.
//
// Everything here runs inside the core critical section (recursive, so y3dToolsInit may already
// hold it): two modules starting on two threads never race on the handles and tables, and a
// failing load never closes a library another thread is about to use.
#include <dlfcn.h>

#include "hwx.h"
#include "y3dtools_state.h"

namespace {

const char kTag[] = "Ombrel-Prof";

// The texts of one load's log lines: "PROFILER: Unable to load <unable> <path> (<error>)",
// "PROFILER: Error Loading <name>" and "PROFILER: Loading <name>".
struct LoadLabels {
  const char* unable;
  const char* name;
};
const LoadLabels kEGLToolsLabels = {"yeglTools", "yeglTools"};
const LoadLabels kGLToolsLabels = {"glTools", "yglTools"};
const LoadLabels kGL2ToolsLabels = {"ygl2Tools", "ygl2Tools"};
const LoadLabels kPlaybackLabels = {"playbackTools", "yplaybackTools"};
const LoadLabels kGL2DriverLabels = {"gl2 driver library jumptable", "gl2 driver library jumptable"};
const LoadLabels kEGLDriverLabels = {"egl driver library jumptable", "egl driver library jumptable"};
const LoadLabels kCLToolsLabels = {"yclTools", "yclTools"};

enum TableId { EGL, GL, GL2, PLAYBACK, CL };

struct LoaderState {
  // Graphics handles, in the order they are opened and closed.
  void* eglTools;
  void* glTools;
  void* gl2Tools;
  void* playback;
  void* gl2Driver;
  void* eglDriver;
  void* clTools;
  _Y3DToolsYEGLInterface egl;
  _Y3DToolsYGLInterface gl1;
  _Y3DToolsYGL2Interface gl2;
  _Y3DToolsYPlaybackInterface playbackFunctions;
  _yclLibFunctions cl;
  _Y3DToolsGL2DriverInterface gl2DriverFunctions;
  PFN_yeglDrvAPI_eglGetCurrentContext eglGetCurrentContext;
  bool graphicsLoaded;
  bool clLoaded;
};
LoaderState g_loader;


template <typename Pfn>
bool resolve(void* handle, Pfn& slot, const char* name) {
  slot = reinterpret_cast<Pfn>(dlsym(handle, name));
  return slot != nullptr;
}

// Looks up every name of one module table in slot order; true when all were found.
template <TableId Id, typename Table>
bool lookupModuleTable(void* handle, Table& table) {
  bool found = true;
#define Y_IFACE(table_, slot, ret, name, params, args) \
  if constexpr (Id == table_) found = resolve(handle, table.name, #name) && found;
#include "y3dtools_interfaces.def"
#undef Y_IFACE
  return found;
}

// The GL ES 2/3 driver names are looked up in slot order, except that slot 12 comes before 11.
constexpr unsigned kGL2DriverSlots = sizeof(_Y3DToolsGL2DriverInterface) / sizeof(void*);
constexpr unsigned gl2DriverLookupSlot(unsigned step) { return step == 11 ? 12 : step == 12 ? 11 : step; }

// Looks up one driver slot; true when it was found or may be missing.
bool lookupGL2DriverSlot(void* handle, _Y3DToolsGL2DriverInterface& driver, unsigned slot) {
  char name[256];
  switch (slot) {
#define Y_GL2DRV(slot_, required, ret, name_, params)  \
  case slot_:                                          \
    os_strlcpy(name, #name_, sizeof(name));            \
    return resolve(handle, driver.name_, name) || !(required);
#include "y3dtools_gl2driver.def"
#undef Y_GL2DRV
  }
  return false;
}

bool lookupGL2Driver(void* handle, _Y3DToolsGL2DriverInterface& driver) {
  bool found = true;
  for (unsigned step = 0; step < kGL2DriverSlots; ++step)
    found = lookupGL2DriverSlot(handle, driver, gl2DriverLookupSlot(step)) && found;
  return found;
}

bool lookupEGLDriver(void* handle, PFN_yeglDrvAPI_eglGetCurrentContext& function) {
  return resolve(handle, function, "yeglDrvAPI_eglGetCurrentContext");
}

bool lookupCL(void* handle, _yclLibFunctions& cl) {
  cl.reserved3 = nullptr;
  return lookupModuleTable<CL>(handle, cl);
}

// Opens the library of the index and looks its names up. An open handle means an earlier load of
// this stage succeeded: the stage counts as done. On a failure the handle is left for the caller
// to close.
template <typename Lookup>
bool loadStage(const char* function, const LoadLabels& labels, uint32_t index, void*& handle, Lookup lookup) {
  if (handle) return true;
  char path[Y3D_LIBRARY_PATH_MAX];
  if (GetLibraryPathC(index, path, sizeof(path)) < 0) {
    os_alog(OS_ALOG_ERROR, kTag, function, "PROFILER: Unable to load %s %s (%s)\n", labels.unable, "",
            "library path does not fit");
    return false;
  }
  handle = dlopen(path, RTLD_NOW);
  if (!handle) {
    const char* error = dlerror();
    os_alog(OS_ALOG_ERROR, kTag, function, "PROFILER: Unable to load %s %s (%s)\n", labels.unable, path,
            error ? error : "unknown error");
    return false;
  }
  if (!lookup(handle)) {
    os_alog(OS_ALOG_ERROR, kTag, function, "PROFILER: Error Loading %s\n", labels.name);
    return false;
  }
  os_alog(OS_ALOG_INFO, kTag, function, "PROFILER: Loading %s\n", labels.name);
  return true;
}

void closeHandle(void*& handle) {
  if (handle) dlclose(handle);
  handle = nullptr;
}

}  // namespace

extern "C" {

bool y3dToolsDrvInitGraphics(void) {
  Y3DToolsCriticalSection cs;
  LoaderState& l = g_loader;
  const char* fn = __func__;
  bool loaded =
      loadStage(fn, kEGLToolsLabels, Y3D_LIB_EGL_TOOLS, l.eglTools,
                [&](void* h) { return lookupModuleTable<EGL>(h, l.egl); }) &&
      loadStage(fn, kGLToolsLabels, Y3D_LIB_GL_TOOLS, l.glTools,
                [&](void* h) { return lookupModuleTable<GL>(h, l.gl1); }) &&
      loadStage(fn, kGL2ToolsLabels, Y3D_LIB_GL2_TOOLS, l.gl2Tools,
                [&](void* h) { return lookupModuleTable<GL2>(h, l.gl2); }) &&
      loadStage(fn, kPlaybackLabels, Y3D_LIB_PLAYBACK_TOOLS, l.playback,
                [&](void* h) { return lookupModuleTable<PLAYBACK>(h, l.playbackFunctions); }) &&
      loadStage(fn, kGL2DriverLabels, Y3D_LIB_GLES2_DRIVER, l.gl2Driver,
                [&](void* h) { return lookupGL2Driver(h, l.gl2DriverFunctions); }) &&
      loadStage(fn, kEGLDriverLabels, Y3D_LIB_EGL_DRIVER, l.eglDriver,
                [&](void* h) { return lookupEGLDriver(h, l.eglGetCurrentContext); });
  if (!loaded) {
    y3dToolsDrvReleaseGraphics();
    return false;
  }
  l.graphicsLoaded = true;
  return true;
}

bool y3dToolsDrvInitCL(void) {
  Y3DToolsCriticalSection cs;
  LoaderState& l = g_loader;
  bool loaded = loadStage(__func__, kCLToolsLabels, Y3D_LIB_CL_TOOLS, l.clTools,
                          [&](void* h) { return lookupCL(h, l.cl); });
  if (!loaded) closeHandle(l.clTools);
  l.clLoaded = loaded;
  return loaded;
}

bool y3dToolsDrvInit(void) {
  Y3DToolsCriticalSection cs;
  bool graphics = y3dToolsDrvInitGraphics();
  bool cl = y3dToolsDrvInitCL();
  if (graphics) y3dToolsMonitorGPUGLInit();
  if (cl) {
    _yclLibFunctions copy = g_loader.cl;
    y3dToolsMonitorGPUCLInit(&copy);
  }
  return graphics || cl;
}

bool y3dToolsDrvGetDependenciesGraphics(_Y3DToolsYEGLInterface* egl, _Y3DToolsYGLInterface* gl1,
                                        _Y3DToolsYGL2Interface* gl2, _Y3DToolsYPlaybackInterface* playback) {
  Y3DToolsCriticalSection cs;
  const LoaderState& l = g_loader;
  if (l.graphicsLoaded) {
    if (egl) *egl = l.egl;
    if (gl1) *gl1 = l.gl1;
    if (gl2) *gl2 = l.gl2;
    if (playback) *playback = l.playbackFunctions;
  }
  return l.graphicsLoaded;
}

bool y3dToolsDrvGetDependenciesGraphicsDriver(PFN_yeglDrvAPI_eglGetCurrentContext* eglGetCurrentContext,
                                              _Y3DToolsGL2DriverInterface* driver) {
  Y3DToolsCriticalSection cs;
  const LoaderState& l = g_loader;
  if (l.graphicsLoaded) {
    if (eglGetCurrentContext) *eglGetCurrentContext = l.eglGetCurrentContext;
    if (driver) *driver = l.gl2DriverFunctions;
  }
  return l.graphicsLoaded;
}

bool y3dToolsDrvGetDependenciesCL(_yclLibFunctions* cl) {
  Y3DToolsCriticalSection cs;
  if (g_loader.clLoaded && cl) *cl = g_loader.cl;
  return g_loader.clLoaded;
}

void y3dToolsDrvReleaseGraphics(void) {
  Y3DToolsCriticalSection cs;
  LoaderState& l = g_loader;
  l.graphicsLoaded = false;
  closeHandle(l.eglTools);
  closeHandle(l.glTools);
  closeHandle(l.gl2Tools);
  closeHandle(l.playback);
  closeHandle(l.gl2Driver);
  closeHandle(l.eglDriver);
  y3dToolsMonitorGPUGLRelease();
  y3dToolsMonitorGPUCLRelease();
}

void y3dToolsDrvReleaseCL(void) {
  Y3DToolsCriticalSection cs;
  g_loader.clLoaded = false;
  closeHandle(g_loader.clTools);
}

}  // extern "C"

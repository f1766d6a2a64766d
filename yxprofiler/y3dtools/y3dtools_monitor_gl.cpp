// The GL monitor: counter monitors over the GL ES 2/3 driver's AMD-style performance monitors, on
// the driver context of the calling thread's GL ES 2/3 instance; the driver's global perf-monitor
// mode; and the OpenCL and perf-monitor hooks, which do nothing.
#include <limits.h>
#include <pthread.h>
#include <string.h>

#include <new>

#include "hwx.h"
#include "y3dtools_state.h"

namespace {

// Driver enumerations of the AMD-style performance monitors.
constexpr unsigned int GL_UNSIGNED_INT = 0x1405;
constexpr unsigned int GL_FLOAT = 0x1406;
constexpr unsigned int GL_COUNTER_TYPE_AMD = 0x8BC0;
constexpr unsigned int GL_UNSIGNED_INT64_AMD = 0x8BC2;
constexpr unsigned int GL_PERCENTAGE_AMD = 0x8BC3;
constexpr unsigned int GL_PERFMON_RESULT_SIZE_AMD = 0x8BC5;
constexpr unsigned int GL_PERFMON_RESULT_AMD = 0x8BC6;
// The driver's global perf-monitor mode, a capability of its enable and disable.
constexpr unsigned int kGlobalPerfMonitorMode = 0x8FA0;

// A result entry is {u32 group, u32 counter} and a value of at most 8 bytes.
constexpr uint32_t kEntryHeaderBytes = 8;
constexpr uint64_t kMaxEntryBytes = 16;

// The value type of a driver counter type, and the value bytes its result entry carries.
struct ValueType {
  uint32_t driverType;
  uint32_t metricType;
  uint32_t valueBytes;
};
constexpr ValueType kValueTypes[] = {
    {GL_FLOAT, YGC_METRIC_TYPE_FLOAT, 4},
    {GL_UNSIGNED_INT, YGC_METRIC_TYPE_U32, 4},
    {GL_UNSIGNED_INT64_AMD, YGC_METRIC_TYPE_U64, 8},
    {GL_PERCENTAGE_AMD, YGC_METRIC_TYPE_PERCENTAGE, 4},
};

// Any other driver type is sent as it is and carries no value.
ValueType valueTypeOf(uint32_t driverType) {
  for (const ValueType& t : kValueTypes)
    if (t.driverType == driverType) return t;
  return ValueType{driverType, driverType, 0};
}

// The monitor's copies of the interface tables and of the graphics driver services, refreshed by
// every graphics load; read by application threads under the lock.
struct Services {
  bool loaded = false;
  _Y3DToolsYEGLInterface egl{};
  _Y3DToolsYGLInterface gl1{};
  _Y3DToolsYGL2Interface gl2{};
  PFN_yeglDrvAPI_eglGetCurrentContext eglGetCurrentContext = nullptr;
  _Y3DToolsGL2DriverInterface driver{};
};
pthread_mutex_t g_servicesLock = PTHREAD_MUTEX_INITIALIZER;
Services g_services;

// The driver's raw results; one reader at a time.
pthread_mutex_t g_resultsLock = PTHREAD_MUTEX_INITIALIZER;
Y3DToolsBuffer* g_results = nullptr;

// What one GL monitor call works with: the driver entry points, the driver context of the calling
// thread's GL ES 2/3 instance and whether the EGL driver has a current context.
struct GLCall {
  _Y3DToolsGL2DriverInterface driver;
  void* context = nullptr;
  bool current = false;
};

// False when the services are not loaded or the calling thread has no GL ES 2/3 instance.
bool findInstance(GLCall& call) {
  PFN_ygl2ToolsGetInstancePtr getInstance;
  PFN_yeglDrvAPI_eglGetCurrentContext getCurrent;
  {
    Y3DToolsMutexGuard lock(g_servicesLock);
    if (!g_services.loaded) return false;
    call.driver = g_services.driver;
    getInstance = g_services.gl2.ygl2ToolsGetInstancePtr;
    getCurrent = g_services.eglGetCurrentContext;
  }
  _YGL2ToolsState* instance = getInstance ? getInstance(0) : nullptr;
  if (!instance) return false;
  call.context = ygl2ToolsGetDriverContext(instance);
  call.current = getCurrent && getCurrent() != nullptr;
  return true;
}

}  // namespace

// GL monitor record. A monitor name belongs to the driver context it was made on: on any other
// context the driver is not called for it.
struct _Y3DToolsGLMonitor {
  uint32_t name;           // from GenPerfMonitorsAMD; 0 when none was made
  uint32_t selectedCount;  // counters selected
  uint64_t time;           // µs: begin time while running, elapsed time after the end
  void* context;           // driver context handle the name was made on
};

namespace {

// True when the driver may be called for the monitor on this thread; fills the call.
bool usable(const _Y3DToolsGLMonitor* monitor, GLCall& call) {
  if (!monitor || !findInstance(call) || !call.current) return false;
  return monitor->name != 0 && call.context == monitor->context;
}

}  // namespace

extern "C" {

uint32_t y3dToolsMonitorGPUGLInit(void) {
  {
    Services fresh;
    bool graphics = y3dToolsDrvGetDependenciesGraphics(&fresh.egl, &fresh.gl1, &fresh.gl2, nullptr);
    bool driver = y3dToolsDrvGetDependenciesGraphicsDriver(&fresh.eglGetCurrentContext, &fresh.driver);
    fresh.loaded = graphics && driver;
    Y3DToolsMutexGuard lock(g_servicesLock);
    g_services = fresh;
  }
  Y3DToolsMutexGuard lock(g_resultsLock);
  if (!g_results) g_results = new (std::nothrow) Y3DToolsBuffer();
  return 1;
}

void y3dToolsMonitorGPUGLRelease(void) {
  {
    // The driver libraries are closed after this: their entry points must not be called again.
    Y3DToolsMutexGuard lock(g_servicesLock);
    g_services = Services();
  }
  Y3DToolsMutexGuard lock(g_resultsLock);
  delete g_results;
  g_results = nullptr;
}

_Y3DToolsGLMonitor* y3dToolsDrvAllocMonitorGPUGL(void) {
  GLCall call;
  if (!findInstance(call)) return nullptr;
  auto* monitor = static_cast<_Y3DToolsGLMonitor*>(os_calloc(1, sizeof(_Y3DToolsGLMonitor)));
  if (!monitor) return nullptr;
  monitor->context = call.context;
  if (call.current) call.driver.core_glGenPerfMonitorsAMD(call.context, 1, &monitor->name);
  return monitor;
}

void y3dToolsDrvFreeMonitorGPUGL(_Y3DToolsGLMonitor* monitor) {
  if (!monitor) return;
  GLCall call;
  if (usable(monitor, call)) call.driver.core_glDeletePerfMonitorsAMD(call.context, 1, &monitor->name);
  os_free(monitor);
}

void y3dToolsDrvSelectCounterGPUGL(_Y3DToolsGLMonitor* monitor, uint8_t enable, uint32_t group, uint32_t counter) {
  GLCall call;
  if (!usable(monitor, call)) return;
  y3dToolsDrvSleep(1);
  unsigned int list = counter;
  call.driver.core_glSelectPerfMonitorCountersAMD(call.context, monitor->name, enable ? 1 : 0, group, 1, &list);
  if (enable == 1)
    monitor->selectedCount += 1;
  else if (monitor->selectedCount > 0)
    monitor->selectedCount -= 1;
}

void y3dToolsDrvBeginMonitorGPUGL(_Y3DToolsGLMonitor* monitor) {
  GLCall call;
  if (!usable(monitor, call)) return;
  call.driver.core_glBeginPerfMonitorAMD(call.context, monitor->name);
  monitor->time = y3dToolsDrvGetIntervalUS();
}

void y3dToolsDrvEndMonitorGPUGL(_Y3DToolsGLMonitor* monitor) {
  GLCall call;
  if (!usable(monitor, call)) return;
  call.driver.core_glEndPerfMonitorAMD(call.context, monitor->name);
  monitor->time = y3dToolsDrvGetIntervalUS() - monitor->time;
}

void y3dToolsDrvClearMonitorGPUGL(_Y3DToolsGLMonitor* monitor) {
  GLCall call;
  if (!usable(monitor, call)) return;
  call.driver.core_glSelectPerfMonitorCountersAMD(call.context, monitor->name, 0, 0, 0, nullptr);
}

uint32_t y3dToolsDrvGetCounterDataGPUGL(_Y3DToolsGLMonitor* monitor, _YSTREAMYGCYXProfilerMetricsReport* records,
                                        uint32_t sliceId, uint32_t attachment) {
  GLCall call;
  if (!usable(monitor, call)) return 0;
  const uint32_t n = monitor->selectedCount;
  if (!records || n == 0) return n;

  // The results of n counters take at most n entries of 16 bytes; a larger size is no result.
  unsigned int size = 0;
  call.driver.core_glGetPerfMonitorCounterDataAMD(call.context, monitor->name, GL_PERFMON_RESULT_SIZE_AMD, 4, &size,
                                                  nullptr);
  if (size == 0 || size > n * kMaxEntryBytes || size > static_cast<unsigned int>(INT_MAX)) return 0;

  Y3DToolsMutexGuard lock(g_resultsLock);
  if (!g_results) return 0;
  g_results->Reset();
  auto* raw = static_cast<uint8_t*>(g_results->Lock(size));
  if (!raw) return 0;
  memset(raw, 0, size);
  int written = 0;
  call.driver.core_glGetPerfMonitorCounterDataAMD(call.context, monitor->name, GL_PERFMON_RESULT_AMD,
                                                  static_cast<int>(size), reinterpret_cast<unsigned int*>(raw),
                                                  &written);
  g_results->Unlock(size);
  if (written < 0 || static_cast<unsigned int>(written) != size) return 0;

  // Entries are read only within the bytes the driver wrote: a counter the driver refused has no
  // entry, so there may be fewer entries than counters selected.
  const uint64_t elapsedUs = monitor->time;
  uint64_t offset = 0;
  uint32_t filled = 0;
  while (filled < n && offset + kEntryHeaderBytes <= size) {
    uint32_t group, counter;
    memcpy(&group, raw + offset, 4);
    memcpy(&counter, raw + offset + 4, 4);
    unsigned int driverType = 0;
    call.driver.core_glGetPerfMonitorCounterInfoAMD(call.context, group, counter, GL_COUNTER_TYPE_AMD, &driverType);
    const ValueType type = valueTypeOf(driverType);
    if (offset + kEntryHeaderBytes + type.valueBytes > size) break;
    _YSTREAMYGCYXProfilerMetricsReport& r = records[filled];
    memset(&r, 0, sizeof(r));
    r.size = sizeof(r);
    r.api = Y3D_MONITOR_API_GL;
    r.sourceId = 0;
    r.attachment = attachment;
    r.elapsedMs = static_cast<uint32_t>(elapsedUs / 1000);
    r.elapsedUs = elapsedUs;
    r.sliceId = sliceId;
    r.counterGroup = group;
    r.counter = counter;
    r.valueType = type.metricType;
    memcpy(r.value, raw + offset + kEntryHeaderBytes, type.valueBytes);
    offset += kEntryHeaderBytes + type.valueBytes;
    filled += 1;
  }
  return filled;
}

void y3dToolsDrvSetGlobalMode(uint8_t on) {
  PFN_yeglDrvAPI_eglGetCurrentContext getCurrent;
  PFN_core_glEnable enable;
  PFN_core_glDisable disable;
  {
    Y3DToolsMutexGuard lock(g_servicesLock);
    if (!g_services.loaded) return;
    getCurrent = g_services.eglGetCurrentContext;
    enable = g_services.driver.core_glEnable;
    disable = g_services.driver.core_glDisable;
  }
  if (!getCurrent || !getCurrent()) return;
  // The driver's contract takes this mode with no context handle.
  if (on)
    enable(nullptr, kGlobalPerfMonitorMode);
  else
    disable(nullptr, kGlobalPerfMonitorMode);
}

// ---- OpenCL monitor hooks ----

namespace {
_yclLibFunctions g_clFunctions;
}

uint32_t y3dToolsMonitorGPUCLInit(const _yclLibFunctions* functions) {
  if (functions) g_clFunctions = *functions;
  return 1;
}
void y3dToolsMonitorGPUCLRelease(void) {}
void* y3dToolsDrvAllocMonitorGPUCL(void) { return nullptr; }
void y3dToolsDrvFreeMonitorGPUCL(void*) {}
void y3dToolsDrvSelectCounterGPUCL(void*, uint8_t, uint32_t, uint32_t) {}
void y3dToolsDrvBeginMonitorGPUCL(void*) {}
void y3dToolsDrvEndMonitorGPUCL(void*) {}
uint32_t y3dToolsDrvGetCounterDataGPUCL(void*, _YSTREAMYGCYXProfilerMetricsReport*, uint32_t, uint32_t) { return 0; }
void y3dToolsDrvClearMonitorGPUCL(void*) {}
uint32_t y3dToolsGetGroupInfo(void) { return 0; }
uint32_t y3dToolsGetPerfmonitorForGroupAndCounter(int, int) { return 0; }

// ---- perf-monitor hooks ----

uint64_t y3dToolsDrvPerfmonInit(void) { return 1; }
void y3dToolsDrvPerfmonRelease(uint64_t) {}
void y3dToolsDrvPerfmonResetAndClearCounters(uint64_t) {}
void y3dToolsDrvPerfmonReset(uint64_t handle) { y3dToolsDrvPerfmonResetAndClearCounters(handle); }
void y3dToolsDrvPerfmonConfigure(uint64_t, uint8_t) {}
void y3dToolsDrvPerfmonUpdate(uint64_t, uint32_t) {}
uint64_t y3dToolsDrvPerfmonSetCounter(uint64_t handle) { return handle; }

}  // extern "C"

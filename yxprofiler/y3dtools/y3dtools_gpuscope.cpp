// The GPU scope: per-time-slice counter sampling through the GL ES 2/3 driver's GPU-scope calls,
// which deliver several samples of each selected counter per slice.
#include <string.h>

#include <new>

#include "android_log.h"
#include "hwx.h"
#include "y3dtools_state.h"

namespace {

constexpr uint32_t kPhaseCount = 5;
constexpr uint32_t kMaxPairs = 100;
// A phase name is sent as at most 49 characters and its NUL.
constexpr uint32_t kPhaseNameBytes = 50;
constexpr uint32_t kCounterSetFixedBytes = 20;
constexpr uint32_t kRecordBytes = sizeof(_YSTREAMYGCYXProfilerMetricsReport);
// The data's header words (N at word 2, S at word 3) and a sample block's leading word.
constexpr uint64_t kDataHeaderBytes = 16;
constexpr uint64_t kBlockWordBytes = 4;

constexpr unsigned int GL_UNSIGNED_INT = 0x1405;
constexpr unsigned int GL_FLOAT = 0x1406;
constexpr unsigned int GL_COUNTER_TYPE_AMD = 0x8BC0;
constexpr unsigned int GL_UNSIGNED_INT64_AMD = 0x8BC2;
constexpr unsigned int GL_PERCENTAGE_AMD = 0x8BC3;

const char kLogTag[] = "liby3dtools";

// The GPU blocks; a pair's group indexes this table and the driver is given the name.
const char* const kBlockNames[] = {"CP",  "RBBM", "PC",  "VFD",  "HLSQ", "VPC", "TSE",      "RAS",
                                   "UCHE", "TP",  "SP",  "RB",   "PWR",  "VBIF", "VBIF_PWR", "MH",
                                   "PA_SU", "SQ", "SX",  "TCF",  "TCM",  "TCR", "L2",       "VSC",
                                   "CCU", "LRZ",  "CMP", "ALWAYSON"};
constexpr uint32_t kBlockCount = sizeof(kBlockNames) / sizeof(kBlockNames[0]);
static_assert(kBlockCount == 28, "28 GPU blocks");

struct CounterPair {
  uint32_t group;
  uint32_t counter;
};

// The metric type of a driver counter type; false for a type the scope does not know.
bool metricTypeOf(uint32_t driverType, uint32_t* metricType) {
  switch (driverType) {
    case GL_FLOAT: *metricType = YGC_METRIC_TYPE_FLOAT; return true;
    case GL_UNSIGNED_INT: *metricType = YGC_METRIC_TYPE_U32; return true;
    case GL_UNSIGNED_INT64_AMD: *metricType = YGC_METRIC_TYPE_U64; return true;
    case GL_PERCENTAGE_AMD: *metricType = YGC_METRIC_TYPE_PERCENTAGE; return true;
    default: return false;
  }
}

uint32_t readWord(const uint8_t* data, uint64_t offset) {
  uint32_t w;
  memcpy(&w, data + offset, 4);
  return w;
}

// The driver context of the GL ES 2/3 instance at the head of the state's list; false when there
// is none or the driver services are not loaded. Read inside the core critical section, which
// guards the list.
bool scopeContext(_Y3DToolsState* state, _Y3DToolsGL2DriverInterface* driver, void** context) {
  if (!state) return false;
  Y3DToolsCriticalSection cs;
  if (!state->gl2List || !state->gl2List->instance) return false;
  if (!y3dToolsDrvGetDependenciesGraphicsDriver(nullptr, driver)) return false;
  *context = ygl2ToolsGetDriverContext(static_cast<_YGL2ToolsState*>(state->gl2List->instance));
  return true;
}

}  // namespace

struct _Y3DToolsMonitorGpuScope {
  uint32_t attachment = 0;
  uint8_t* data = nullptr;  // the driver's counter data of one slice
  uint32_t dataSize = 0;
  uint32_t pairCount = 0;
  uint32_t sliceId = 0;
  uint32_t phaseCount = kPhaseCount;
  uint8_t* samples = nullptr;  // pair count x 56-byte records
  uint32_t samplesSize = 0;
  uint32_t sliceTime = 0;  // µs: low 32 bits at the begin, the slice's length after the end
  void* lock = nullptr;
  const char* phaseNames[kPhaseCount] = {};
  CounterPair pairs[kMaxPairs] = {};
};

namespace {

// Updates the pairs; false when the change is refused (a 101st pair).
bool updatePairs(_Y3DToolsMonitorGpuScope* scope, uint8_t enable, uint32_t group, uint32_t counter) {
  for (uint32_t i = 0; i < scope->pairCount; ++i) {
    if (scope->pairs[i].group != group || scope->pairs[i].counter != counter) continue;
    if (!enable) {
      scope->pairCount -= 1;
      scope->pairs[i] = scope->pairs[scope->pairCount];
    }
    return true;
  }
  if (!enable) return true;
  if (scope->pairCount >= kMaxPairs) return false;
  scope->pairs[scope->pairCount++] = CounterPair{group, counter};
  return true;
}

void sendCounterSet(_Y3DToolsState* state, _Y3DToolsMonitorGpuScope* scope, const _Y3DToolsGL2DriverInterface& driver,
                    void* context, uint32_t group, uint32_t counter) {
  const uint32_t phaseCount = scope->phaseCount <= kPhaseCount ? scope->phaseCount : kPhaseCount;
  for (uint32_t i = 1; i <= phaseCount; ++i) scope->phaseNames[i - 1] = driver.core_glGetGpuScopePhaseInfoTSVR(context, i);

  char* names = static_cast<char*>(os_calloc(kPhaseCount, kPhaseNameBytes));
  if (!names) return;
  uint32_t nameBytes = 0;
  for (uint32_t i = 0; i < phaseCount; ++i) {
    const char* name = scope->phaseNames[i] ? scope->phaseNames[i] : "";
    size_t length = strnlen(name, kPhaseNameBytes - 1);
    memcpy(names + nameBytes, name, length);
    names[nameBytes + length] = '\0';
    nameBytes += static_cast<uint32_t>(length) + 1;
  }
  const uint32_t fixed[5] = {kCounterSetFixedBytes, group, counter, phaseCount, nameBytes};
  y3dToolsLogPieces(state, 1, YGC_GPUSCOPE_COUNTER_SET, 0, y3dPiece(fixed), y3dPiece(names, nameBytes));
  y3dToolsLogFlushLogBuffer(state, 0);
  os_free(names);
}

}  // namespace

extern "C" {

_Y3DToolsMonitorGpuScope* y3dToolsMonitorGpuScopeInit(uint32_t attachment) {
  auto* scope = new (std::nothrow) _Y3DToolsMonitorGpuScope();
  if (!scope) return nullptr;
  scope->lock = y3dToolsDrvAllocCritSect();
  if (!scope->lock) {
    delete scope;
    return nullptr;
  }
  scope->attachment = attachment;
  return scope;
}

void y3dToolsMonitorGpuScopeRelease(_Y3DToolsMonitorGpuScope* scope) {
  if (!scope) return;
  void* lock = scope->lock;
  y3dToolsDrvEnterCritSect(lock);
  os_free(scope->data);
  os_free(scope->samples);
  delete scope;
  y3dToolsDrvExitCritSect(lock);
  y3dToolsDrvFreeCritSect(lock);
}

void y3dToolsMonitorGpuScopeAllocateBuffer(_Y3DToolsMonitorGpuScope* scope, uint32_t size) {
  if (!scope || size == 0) return;
  Y3DToolsCritSectGuard lock(scope->lock);
  os_free(scope->data);
  scope->data = static_cast<uint8_t*>(os_calloc(1, size));
  scope->dataSize = scope->data ? size : 0;
}

void y3dToolsMonitorGpuScopeSetCounter(_Y3DToolsState* state, _Y3DToolsMonitorGpuScope* scope, uint8_t enable,
                                       uint32_t group, uint32_t counter) {
  if (!scope) return;
  // The group names a GPU block of the table; any other group is not a counter of the scope.
  if (group >= kBlockCount) return;
  Y3DToolsCriticalSection cs;
  _Y3DToolsGL2DriverInterface driver;
  void* context = nullptr;
  if (!scopeContext(state, &driver, &context)) return;
  {
    Y3DToolsCritSectGuard lock(scope->lock);
    if (!updatePairs(scope, enable, group, counter)) return;
    unsigned int dataSize = 0;
    driver.core_glSetGpuScopeCounterTSVR(context, enable ? 1 : 0, kBlockNames[group], counter, &dataSize);
    if (dataSize != 0) y3dToolsMonitorGpuScopeAllocateBuffer(scope, dataSize);
  }
  sendCounterSet(state, scope, driver, context, group, counter);
}

void y3dToolsMonitorGpuScopeBeginTimeSlice(_Y3DToolsMonitorGpuScope* scope, uint32_t sliceId) {
  if (!scope) return;
  Y3DToolsCritSectGuard lock(scope->lock);
  scope->sliceId = sliceId;
  scope->sliceTime = static_cast<uint32_t>(y3dToolsDrvGetIntervalUS());
}

void y3dToolsMonitorGpuScopeEndTimeSlice(_Y3DToolsState* state, _Y3DToolsMonitorGpuScope* scope) {
  if (!scope) return;
  Y3DToolsCriticalSection cs;
  Y3DToolsCritSectGuard lock(scope->lock);
  if (scope->pairCount == 0) return;
  scope->sliceTime = static_cast<uint32_t>(y3dToolsDrvGetIntervalUS()) - scope->sliceTime;
  if (!scope->data) return;
  _Y3DToolsGL2DriverInterface driver;
  void* context = nullptr;
  if (!scopeContext(state, &driver, &context)) return;
  driver.core_glGetGpuScopeCounterDataTSVR(context, scope->data, scope->dataSize, 0);

  // The layout the driver reports must lie inside the buffer and name no more counters than are
  // selected: 16 header bytes, N pairs, then S blocks of {u32, N x u64}.
  const uint64_t size = scope->dataSize;
  if (size < kDataHeaderBytes) return;
  const uint64_t n = readWord(scope->data, 8);
  const uint64_t s = readWord(scope->data, 12);
  if (n == 0 || n > scope->pairCount) return;
  const uint64_t blockBytes = kBlockWordBytes + 8 * n;
  const uint64_t firstBlock = kDataHeaderBytes + 8 * n;
  if (firstBlock > size || s > (size - firstBlock) / blockBytes) return;
  // S x 8 value bytes must fit the token's u32 payload size next to the record.
  if (s * 8 > UINT32_MAX - kRecordBytes) return;

  const uint64_t samplesNeeded = n * kRecordBytes;
  if (scope->samplesSize < samplesNeeded) {
    os_free(scope->samples);
    scope->samples = static_cast<uint8_t*>(os_calloc(1, samplesNeeded));
    scope->samplesSize = scope->samples ? static_cast<uint32_t>(samplesNeeded) : 0;
    if (!scope->samples) {
      __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Could not allocate buffer for GPUScope data");
      return;
    }
  }
  uint64_t* values = static_cast<uint64_t*>(os_calloc(s ? s : 1, sizeof(uint64_t)));
  if (!values) return;

  const uint32_t valueBytes = static_cast<uint32_t>(s * 8);
  for (uint32_t k = 0; k < n; ++k) {
    auto* record = reinterpret_cast<_YSTREAMYGCYXProfilerMetricsReport*>(scope->samples + k * kRecordBytes);
    memset(record, 0, sizeof(*record));
    record->size = kRecordBytes;
    record->api = Y3D_MONITOR_API_GL;
    record->sourceId = 0;
    record->attachment = scope->attachment;
    record->elapsedMs = scope->sliceTime / 1000;
    record->elapsedUs = scope->sliceTime;
    record->sliceId = scope->sliceId;
    record->counterGroup = scope->pairs[k].group;
    record->counter = scope->pairs[k].counter;
    unsigned int driverType = 0;
    driver.core_glGetPerfMonitorCounterInfoAMD(context, record->counterGroup, record->counter, GL_COUNTER_TYPE_AMD,
                                               &driverType);
    record->valueType = driverType;
    uint32_t metricType = 0;
    const bool known = metricTypeOf(driverType, &metricType);
    if (known) record->valueType = metricType;
    for (uint64_t j = 0; j < s; ++j) {
      if (known) {
        memcpy(&values[j], scope->data + firstBlock + j * blockBytes + kBlockWordBytes + 8 * k, 8);
      } else {
        // No value is taken for a type the scope does not know: the sample goes out as 0.
        values[j] = 0;
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Unknown Counter Type 0x%0X", driverType);
      }
    }
    const uint32_t counts[2] = {static_cast<uint32_t>(s), valueBytes};
    memcpy(record->value, counts, sizeof(counts));
    y3dToolsLogPieces(state, 1, YGC_GPUSCOPE_SAMPLE, 0, y3dPiece(record, kRecordBytes), y3dPiece(values, valueBytes));
  }
  os_free(values);
}

}  // extern "C"

// PLACEHOLDER until the counter monitors, the GPU scope and the driver-time profile are built:
// their entry points exist and do nothing (queues and the scope are non-null dummies so that the
// core state can be made).
#include "y3dtools_state.h"

// Each queue or scope Init heap-allocates a record of its arguments and the matching Release
// deletes it, while the other entry points ignore what they are passed and share no state, so the
// only order needed is Init, then one Release of that pointer.
struct _Y3DToolsMonitorQueue {
  // Stored as passed, without a clamp: a depth of 0 or 1000 allocates the same single record.
  uint32_t depth;
  uint32_t attachment;
};
struct _Y3DToolsMonitorGpuScope {
  uint32_t attachment;
};

extern "C" {
// Plain new throws on exhaustion instead of returning null, so a returned pointer is never null;
// the caller owns it.
_Y3DToolsMonitorQueue* y3dToolsMonitorQueueInit(uint32_t depth, uint32_t attachment) {
  return new _Y3DToolsMonitorQueue{depth, attachment};
}
// Null is accepted, since delete ignores it.
void y3dToolsMonitorQueueRelease(_Y3DToolsMonitorQueue* queue) { delete queue; }
void y3dToolsMonitorQueueConfigure(_Y3DToolsMonitorQueue*, uint8_t, uint32_t) {}
void y3dToolsMonitorQueueSetCounter(_Y3DToolsMonitorQueue*, uint8_t, uint32_t, uint32_t, uint32_t) {}
void y3dToolsMonitorQueueResetAndClearCounters(_Y3DToolsMonitorQueue*) {}
void y3dToolsMonitorQueueBeginTimeSlice(_Y3DToolsMonitorQueue*, uint32_t) {}
void y3dToolsMonitorQueueEndTimeSlice(_Y3DToolsState*, _Y3DToolsMonitorQueue*) {}
void y3dToolsMonitorQueueFlush(_Y3DToolsState*, _Y3DToolsMonitorQueue*, uint8_t) {}
uint32_t y3dToolsMonitorGPUGLInit(void) { return 1; }
void y3dToolsMonitorGPUGLRelease(void) {}
uint32_t y3dToolsMonitorGPUCLInit(const _yclLibFunctions*) { return 1; }
void y3dToolsMonitorGPUCLRelease(void) {}
void y3dToolsDrvSetGlobalMode(uint8_t) {}
// A constant, not a handle to anything allocated, so the release below has nothing to free.
uint64_t y3dToolsDrvPerfmonInit(void) { return 1; }
void y3dToolsDrvPerfmonRelease(uint64_t) {}
void y3dToolsDrvPerfmonReset(uint64_t) {}
void y3dToolsDrvPerfmonConfigure(uint64_t, uint8_t) {}
void y3dToolsDrvPerfmonUpdate(uint64_t, uint32_t) {}

_Y3DToolsMonitorGpuScope* y3dToolsMonitorGpuScopeInit(uint32_t attachment) {
  return new _Y3DToolsMonitorGpuScope{attachment};
}
// Takes only pointers from the scope's Init, as the delete must match its new.
void y3dToolsMonitorGpuScopeRelease(_Y3DToolsMonitorGpuScope* scope) { delete scope; }
void y3dToolsMonitorGpuScopeSetCounter(_Y3DToolsState*, _Y3DToolsMonitorGpuScope*, uint8_t, uint32_t, uint32_t) {}
void y3dToolsMonitorGpuScopeBeginTimeSlice(_Y3DToolsMonitorGpuScope*, uint32_t) {}
void y3dToolsMonitorGpuScopeEndTimeSlice(_Y3DToolsState*, _Y3DToolsMonitorGpuScope*) {}

uint32_t y3dToolsDriverProfileInit(void) { return 1; }
void y3dToolsDriverProfileRelease(void) {}
void y3dToolsDriverProfileReset(uint8_t) {}
}

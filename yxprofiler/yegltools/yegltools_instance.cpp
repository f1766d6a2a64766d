// The EGL instance and its settings: start and release, the lookup, and the frame-boundary steps
// the core calls (sync, reset, one-shot reports).
#include <initializer_list>

#include "hwx.h"
#include "y3dtools_guards.h"
#include "yegltools_state.h"

namespace {

// The process-wide instance list; the head, the count and the first instance's values change only
// inside the core critical section and are read without it by the lookup's fast paths.
_YEGLToolsState* g_head = nullptr;
uint32_t g_count = 0;
uint32_t g_firstId = 0xFFFFFFFFu;
uint32_t g_firstPid = 0xFFFFFFFFu;


// The instance started with exactly this id; inside the critical section.
_YEGLToolsState* findExact(uint64_t id) {
  for (_YEGLToolsState* i = g_head; i; i = i->next)
    if (i->instanceId == id) return i;
  return nullptr;
}

void resetOverrides(_YEGLToolsOverrides& o) {
  o = _YEGLToolsOverrides{};
  o.swapInterval = 1;
}

}  // namespace

// Field by field with relaxed atomic stores (the shims read the active copies without a lock).
#define YEGL_COPY_FIELD(type, field) y3dStore(to.field, from.field);
void yeglToolsCopyOverrides(_YEGLToolsOverrides& to, const _YEGLToolsOverrides& from) {
  YEGL_OVERRIDE_FIELDS(YEGL_COPY_FIELD)
}

void yeglToolsCopyReports(_YEGLToolsReportSwitches& to, const _YEGLToolsReportSwitches& from) {
  YEGL_REPORT_FIELDS(YEGL_COPY_FIELD)
}
#undef YEGL_COPY_FIELD

void yeglToolsUndoOverrides(_YEGLToolsState* instance) {
  if (!instance) return;
  if (y3dLoad(instance->activeOverrides.swapIntervalOverride)) {
    y3dStore(instance->activeOverrides.swapIntervalOverride, uint8_t(0));
    yeglToolsDrvSetOverrideDisplayState(instance);  // gives every display its own interval back
  }
  _YEGLToolsOverrides cleared;
  resetOverrides(cleared);
  instance->pendingOverrides = cleared;
  yeglToolsCopyOverrides(instance->activeOverrides, cleared);
  instance->overridePending = 0;
}

extern "C" {

_YEGLToolsState* yeglToolsGetInstancePtr(uint32_t id) {
  _YEGLToolsState* head = y3dLoad(g_head);
  if (!head) return nullptr;
  if (!y3dLoad(head->next)) return head;
  if (y3dLoad(head->processId) == y3dLoad(g_firstPid)) return head;
  if (id == y3dLoad(g_firstId)) return head;
  Y3DToolsCriticalSection cs;
  uint32_t pid = y3dToolsDrvGetProcessID();
  for (_YEGLToolsState* i = g_head; i; i = i->next) {
    if (id != 0 ? static_cast<uint32_t>(i->instanceId) == id : i->processId == pid) return i;
  }
  return nullptr;
}

_YEGLToolsState* yeglToolsInit(uint64_t id) {
  if (!yeglToolsIndirectInit()) return nullptr;
  {
    Y3DToolsCriticalSection cs;
    if (_YEGLToolsState* found = findExact(id)) {
      // Another start of the same driver instance: it keeps its own driver-table reference.
      ++found->starts;
      return found;
    }
  }
  auto* instance = static_cast<_YEGLToolsState*>(os_calloc(1, sizeof(_YEGLToolsState)));
  if (!instance) {
    yeglToolsIndirectRelease();
    return nullptr;
  }
  _Y3DToolsState* core = y3dToolsInit();
  if (!core) {
    os_free(instance);
    yeglToolsIndirectRelease();
    return nullptr;
  }
  instance->core = core;
  instance->instanceId = id;
  instance->processId = y3dToolsDrvGetProcessID();
  instance->starts = 1;
  {
    Y3DToolsCriticalSection cs;
    if (_YEGLToolsState* found = findExact(id)) {
      // Started on another thread meanwhile: that one is the instance.
      ++found->starts;
      os_free(instance);
      y3dToolsRelease(core);
      return found;
    }
    yeglToolsReset(instance);
    yeglToolsDrvInit(instance);
    instance->next = g_head;
    if (g_head) g_head->previous = instance;
    y3dStore(g_head, instance);
    yeglToolsYXInit(instance);
    if (++g_count == 1) {
      y3dStore(g_firstId, static_cast<uint32_t>(id));
      y3dStore(g_firstPid, instance->processId);
    }
    // Published inside the critical section, so the frame boundary and the decoders, which read
    // the core's EGL instance inside it, never see a half-made one.
    y3dToolsSetYEGLToolsPtr(core, instance);
  }
  return instance;
}

uint32_t yeglToolsRelease(uint64_t id) {
  _YEGLToolsState* instance = nullptr;
  {
    Y3DToolsCriticalSection cs;
    instance = findExact(id);
    if (!instance) return 0;
    if (--instance->starts > 0) instance = nullptr;
  }
  if (!instance) return yeglToolsIndirectRelease();  // this start's reference
  _Y3DToolsState* core = instance->core;
  {
    Y3DToolsCriticalSection cs;
    yeglToolsDrvRelease(instance);
    yeglToolsYXRelease(instance);
    yeglToolsReset(instance);
    if (instance->previous) instance->previous->next = instance->next;
    if (instance->next) instance->next->previous = instance->previous;
    if (g_head == instance) y3dStore(g_head, instance->next);
    if (--g_count == 0) {
      y3dStore(g_firstId, 0xFFFFFFFFu);
      y3dStore(g_firstPid, 0xFFFFFFFFu);
    }
    // Unpublished inside the critical section: no frame boundary or decoder holds it after this.
    y3dToolsSetYEGLToolsPtr(core, g_head);
  }
  y3dToolsRelease(core);
  os_free(instance);
  return yeglToolsIndirectRelease();
}

void yeglToolsSync(_YEGLToolsState* instance) {
  if (!instance) return;
  Y3DToolsCriticalSection cs;
  if (instance->overridePending) {
    instance->overridePending = 0;
    const _YEGLToolsOverrides& p = instance->pendingOverrides;
    _YEGLToolsOverrides& a = instance->activeOverrides;
    bool intervalChanged = p.swapIntervalOverride != a.swapIntervalOverride || p.swapInterval != a.swapInterval;
    yeglToolsCopyOverrides(a, p);
    if (intervalChanged) yeglToolsDrvSetOverrideDisplayState(instance);
  }
  if (instance->reportPending) {
    instance->reportPending = 0;
    const _YEGLToolsReportSwitches& p = instance->pendingReports;
    const _YEGLToolsReportSwitches& a = instance->activeReports;
    if (p.stateVector && !a.stateVector) y3dStore(instance->requestStateVector, uint8_t(1));
    if (p.displays && !a.displays) y3dStore(instance->requestDisplays, uint8_t(1));
    if (p.surfaces && !a.surfaces) y3dStore(instance->requestSurfaces, uint8_t(1));
    if (p.contexts && !a.contexts) y3dStore(instance->requestContexts, uint8_t(1));
    if (p.images && !a.images) y3dStore(instance->requestImages, uint8_t(1));
    yeglToolsCopyReports(instance->activeReports, p);
  }
}

void yeglToolsReset(_YEGLToolsState* instance) {
  if (!instance) return;
  Y3DToolsCriticalSection cs;
  // The displays get their own swap interval back before the override is forgotten.
  yeglToolsUndoOverrides(instance);
  instance->pendingReports = _YEGLToolsReportSwitches{};
  yeglToolsDrvDisableAllMetrics();
  yeglToolsCopyReports(instance->activeReports, instance->pendingReports);
  instance->reportPending = 0;
  y3dStore(instance->requestStateVector, uint8_t(0));
  y3dStore(instance->requestDisplays, uint8_t(0));
  y3dStore(instance->requestSurfaces, uint8_t(0));
  y3dStore(instance->requestContexts, uint8_t(0));
  y3dStore(instance->requestImages, uint8_t(0));
  y3dStore(instance->requestConfigs, uint8_t(0));
}

void yeglToolsUpdateAPILoggingState(uint32_t channelBit, _YEGLToolsState* instance) {
  if (!instance) return;
  struct OneShot {
    uint8_t _YEGLToolsState::*request;
    void (*report)(uint32_t, _YEGLToolsState*);
  };
  static const OneShot kOrder[] = {
      {&_YEGLToolsState::requestStateVector, yeglToolsDrvReportStateVector},
      {&_YEGLToolsState::requestDisplays, yeglToolsDrvReportDisplayVector},
      {&_YEGLToolsState::requestConfigs, yeglToolsDrvReportConfigVector},
      {&_YEGLToolsState::requestSurfaces, yeglToolsDrvReportSurfaceVector},
      {&_YEGLToolsState::requestContexts, yeglToolsDrvReportContextVector},
      {&_YEGLToolsState::requestImages, yeglToolsDrvReportImageVector},
  };
  for (const OneShot& o : kOrder) {
    if (!y3dLoad(instance->*o.request)) continue;
    o.report(channelBit, instance);
    y3dStore(instance->*o.request, uint8_t(0));
  }
}

uint32_t yeglToolsSetRecordingState(_YEGLToolsState* instance, uint8_t on) {
  if (!instance) return 0;
  Y3DToolsCriticalSection cs;
  _YEGLToolsReportSwitches& p = instance->pendingReports;
  uint8_t metric = p.frameRateMetric;
  p = _YEGLToolsReportSwitches{};
  p.apiLogging = 1;
  p.surfaces = on;
  p.frameRateMetric = metric;
  for (uint8_t* r : {&instance->requestStateVector, &instance->requestDisplays, &instance->requestSurfaces,
                     &instance->requestContexts, &instance->requestImages, &instance->requestConfigs})
    y3dStore(*r, on);
  instance->reportPending = 1;
  return 1;
}

_Y3DToolsState* yeglToolsGetY3DToolsPtr(_YEGLToolsState* instance, _Y3DToolsState** coreOut) {
  _Y3DToolsState* core = instance ? instance->core : nullptr;
  if (coreOut) *coreOut = core;
  return core;
}

uint32_t yeglToolsGetInstanceID(_YEGLToolsState* instance) { return y3dInstanceWord(instance); }

}  // extern "C"

// The EGL tools layer: its instance and settings, its exported entry points and the functions its
// files share. The layer reaches the core only through the core's exported functions (y3dtools.h).
#ifndef YEGLTOOLS_STATE_H
#define YEGLTOOLS_STATE_H

#include <stdint.h>

#include "YEGLToolsAPIDrvIndirectPrototypes.h"
#include "y3dtools.h"
#include "y3dtools_atomic.h"
#include "y3dtools_token_writer.h"
#include "ystream_egl.h"

// What the profiler's override commands set (copied as a whole, pending to active).
// Y(type, field), in order:
//   noopMode              swaps, copies, waits and surface locks skip the driver, no API token
//   noopSwaps             eglSwapBuffers skips the driver, API tokens stay
//   waitGLAtFrameEnd      the driver's eglWaitGL at each EGL frame boundary
//   swapInterval          1 after a reset
//   sleepAtFrameEnd       1 ms sleep at each EGL frame boundary
#define YEGL_OVERRIDE_FIELDS(Y)      \
  Y(uint8_t, noopMode)               \
  Y(uint8_t, noopSwaps)              \
  Y(uint8_t, waitGLAtFrameEnd)       \
  Y(uint8_t, swapIntervalOverride)   \
  Y(uint32_t, swapInterval)          \
  Y(uint8_t, sleepAtFrameEnd)

// What the profiler's report commands switch on (copied as a whole, pending to active).
#define YEGL_REPORT_FIELDS(Y) \
  Y(uint8_t, apiLogging)      \
  Y(uint8_t, stateVector)     \
  Y(uint8_t, displays)        \
  Y(uint8_t, surfaces)        \
  Y(uint8_t, surfaceColor)    \
  Y(uint8_t, surfaceDepth)    \
  Y(uint8_t, surfaceStencil)  \
  Y(uint8_t, contexts)        \
  Y(uint8_t, images)          \
  Y(uint8_t, frameRateMetric)

#define YEGL_BLOCK_MEMBER(type, field) type field;
struct _YEGLToolsOverrides {
  YEGL_OVERRIDE_FIELDS(YEGL_BLOCK_MEMBER)
};
struct _YEGLToolsReportSwitches {
  YEGL_REPORT_FIELDS(YEGL_BLOCK_MEMBER)
};
#undef YEGL_BLOCK_MEMBER

// One instance per EGL driver start (os_calloc, os_free).
struct _YEGLToolsState {
  _YEGLToolsState* previous;
  _YEGLToolsState* next;
  _Y3DToolsState* core;
  uint32_t processId;
  uint64_t instanceId;  // the driver's id; its low 32 bits are the instance word of EGL tokens
  uint8_t overridePending;
  _YEGLToolsOverrides pendingOverrides;
  _YEGLToolsOverrides activeOverrides;  // read by the shims without a lock
  uint8_t reportPending;
  _YEGLToolsReportSwitches pendingReports;
  _YEGLToolsReportSwitches activeReports;  // read by the shims without a lock
  // One-shot requests for whole-object reports, answered at the next logging frame start.
  uint8_t requestStateVector;
  uint8_t requestDisplays;
  uint8_t requestSurfaces;
  uint8_t requestContexts;
  uint8_t requestImages;
  uint8_t requestConfigs;
  // Starts with this id not yet released (each holds one driver-table reference).
  uint32_t starts;
};

// Copies an override or report block field by field with atomic stores.
void yeglToolsCopyOverrides(_YEGLToolsOverrides& to, const _YEGLToolsOverrides& from);
void yeglToolsCopyReports(_YEGLToolsReportSwitches& to, const _YEGLToolsReportSwitches& from);

extern "C" {
// ---- instance (start and release are called by the EGL driver) ----
Y3D_EXPORT _YEGLToolsState* yeglToolsInit(uint64_t id);
Y3D_EXPORT uint32_t yeglToolsRelease(uint64_t id);

// ---- module functions (not exported) ----
// registration and commands
uint32_t yeglToolsYXInit(_YEGLToolsState* instance);
void yeglToolsYXRelease(_YEGLToolsState* instance);

// ---- the text logger behind the text shims ----
void yeglToolsLogAPIText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- object tracking, overrides and reports ----
// Tracking, the display overrides, the state records and the frame-rate records are in
// yegltools_reports.cpp, the surface read-back in yegltools_readback.cpp.
uint32_t yeglToolsDrvInit(_YEGLToolsState* instance);
void yeglToolsDrvRelease(_YEGLToolsState* instance);
void yeglToolsDrvGetSurface(EGLDisplay display, EGLSurface surface);
void yeglToolsDrvReleaseSurface(EGLDisplay display, EGLSurface surface);
void yeglToolsDrvNewFrame(_YEGLToolsState* instance, EGLDisplay display, EGLSurface surface);
void yeglToolsDrvSetOverrideDisplayState(_YEGLToolsState* instance);
// The app's own eglSwapInterval while the override is on: its value is what a restore gives back.
void yeglToolsDrvSaveDisplaySwapInterval(EGLDisplay display, EGLint interval);
void yeglToolsDrvSleep(uint32_t ms);
void yeglToolsDrvHandleOverrideNoopFrameSwaps(_YEGLToolsState* instance);
void yeglToolsDrvSetEnableMetric(_YEGLToolsState* instance, uint32_t metric);
void yeglToolsDrvDisableAllMetrics(void);
void yeglToolsDrvReportStateVector(uint32_t flags, _YEGLToolsState* instance);
void yeglToolsDrvReportDisplayState(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display);
void yeglToolsDrvReportDisplayDelete(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display);
void yeglToolsDrvReportDisplayVector(uint32_t flags, _YEGLToolsState* instance);
void yeglToolsDrvReportConfigVector(uint32_t flags, _YEGLToolsState* instance);
void yeglToolsDrvReportConfigState(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLConfig config);
void yeglToolsDrvReportSurfaceState(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLSurface surface);
void yeglToolsDrvReportSurfaceDelete(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLSurface surface);
void yeglToolsDrvReportSurfaceVector(uint32_t flags, _YEGLToolsState* instance);
void yeglToolsDrvReportSurfaceData(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLSurface surface);
// The same in two steps: the read (true when it took something), then the records it took,
// written on the same thread (a buffer swap reads before the driver's swap, writes after it).
bool yeglToolsDrvReadSurfaceData(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLSurface surface);
void yeglToolsDrvWriteSurfaceData();
void yeglToolsDrvDropSurfaceData();
void yeglToolsDrvReportContextState(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLContext context);
void yeglToolsDrvReportContextDelete(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLContext context);
void yeglToolsDrvReportContextVector(uint32_t flags, _YEGLToolsState* instance);
void yeglToolsDrvReportImageState(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLImageKHR image);
void yeglToolsDrvReportImageDelete(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLImageKHR image);
void yeglToolsDrvReportImageVector(uint32_t flags, _YEGLToolsState* instance);
}

// The instance word of the layer's tokens: the low 32 bits of the instance id, 0xFFFFFFFF without an
// instance.
inline uint32_t y3dInstanceWord(const _YEGLToolsState* instance) {
  return instance ? static_cast<uint32_t>(instance->instanceId) : 0xFFFFFFFFu;
}

// Restores the displays' own swap intervals when the override is active and turns it off, then
// clears the pending and active overrides. Called with the core critical section held.
void yeglToolsUndoOverrides(_YEGLToolsState* instance);

// Low 32 bits of the calling thread's id.
inline uint32_t yeglToolsThreadWord() { return static_cast<uint32_t>(y3dToolsDrvGetThreadID()); }

#endif

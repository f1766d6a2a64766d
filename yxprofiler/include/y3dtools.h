// The core tools runtime's exported C interface.
#ifndef Y3DTOOLS_H
#define Y3DTOOLS_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "Y3DToolsBuffer.h"
#include "y3dtools_export.h"
#include "y3dtools_interfaces.h"
#include "ystream.h"

class Y3DToolsOSState;
struct _Y3DToolsTable;
typedef struct _Y3DToolsTable _Y3DToolsTable;
struct _Y3DToolsMonitorQueue;
typedef struct _Y3DToolsMonitorQueue _Y3DToolsMonitorQueue;

extern "C" {

/* ---- core state, instance lists, configuration, frame boundary ---- */
Y3D_EXPORT extern _Y3DToolsState* g_pY3DToolsStateList;

Y3D_EXPORT _Y3DToolsState* y3dToolsInit(void);
Y3D_EXPORT void y3dToolsRelease(_Y3DToolsState* state);
Y3D_EXPORT _Y3DToolsState* y3dToolsGetStateList(void);
Y3D_EXPORT _Y3DToolsState* y3dToolsGetInstancePtr(void);
Y3D_EXPORT void* y3dToolsGetInstanceID(_Y3DToolsState* state);
Y3D_EXPORT void y3dToolsSetYEGLToolsPtr(_Y3DToolsState* state, _YEGLToolsState* instance);
Y3D_EXPORT void y3dToolsAddYGLToolsStateEntry(_Y3DToolsState* state, _YGLToolsState* instance);
Y3D_EXPORT void y3dToolsRemoveYGLToolsStateEntry(_Y3DToolsState* state, _YGLToolsState* instance);
Y3D_EXPORT void y3dToolsAddYGL2ToolsStateEntry(_Y3DToolsState* state, _YGL2ToolsState* instance);
Y3D_EXPORT void y3dToolsRemoveYGL2ToolsStateEntry(_Y3DToolsState* state, _YGL2ToolsState* instance);
Y3D_EXPORT void y3dToolsAddYPlaybackToolsStateEntry(_Y3DToolsState* state, _YPlaybackToolsState* instance);
Y3D_EXPORT void y3dToolsRemoveYPlaybackToolsStateEntry(_Y3DToolsState* state, _YPlaybackToolsState* instance);
Y3D_EXPORT void y3dToolsAddYCLToolsStateEntry(_Y3DToolsState* state, YCLToolsState* instance);
Y3D_EXPORT void y3dToolsRemoveYCLToolsStateEntry(_Y3DToolsState* state, YCLToolsState* instance);
Y3D_EXPORT void y3dToolsEnterCriticalSection(void);
Y3D_EXPORT void y3dToolsLeaveCriticalSection(void);
Y3D_EXPORT _Y3DToolsYEGLInterface* y3dToolsGetYEGLInterface(void);
Y3D_EXPORT _Y3DToolsYGLInterface* y3dToolsGetYGLInterface(void);
Y3D_EXPORT _Y3DToolsYGL2Interface* y3dToolsGetYGL2Interface(void);
Y3D_EXPORT _yclLibFunctions* y3dToolsGetYCLInterface(void);
Y3D_EXPORT _Y3DToolsYPlaybackInterface* y3dToolsGetYPlaybackInterface(void);
Y3D_EXPORT void y3dToolsReset(_Y3DToolsState* state);
Y3D_EXPORT void y3dToolsSync(_Y3DToolsState* state);
Y3D_EXPORT uint32_t y3dToolsGetLogFlags(_Y3DToolsState* state);
Y3D_EXPORT uint32_t y3dToolsGetLogFlagsCL(_Y3DToolsState* state);
Y3D_EXPORT uint32_t y3dToolsGetResolveLogFlags(_Y3DToolsState* state);
Y3D_EXPORT void y3dToolsNewFrame(_Y3DToolsState* state);
Y3D_EXPORT uint32_t y3dToolsGetFrameDelimiters(_Y3DToolsState* state);
/* The thread mark: a marked thread logs nothing and its frame boundaries do nothing.
   y3dToolsEnableThreadMarking makes the thread-local slot when there is none and turns marking on
   (answers the slot or 0); y3dToolsMarkCurrentThread marks the calling thread while marking is on
   (answers whether it did); y3dToolsClearThreadMarking turns marking off, and marks made so far no
   longer count when it is turned on again. The slot lives as long as the state. */
Y3D_EXPORT uint32_t y3dToolsEnableThreadMarking(_Y3DToolsState* state);
Y3D_EXPORT bool y3dToolsMarkCurrentThread(_Y3DToolsState* state);
Y3D_EXPORT void y3dToolsClearThreadMarking(_Y3DToolsState* state);
/* True when the calling thread carries the state's thread mark. */
Y3D_EXPORT bool y3dToolsIsMarkedThread(_Y3DToolsState* state);

/* The draw number of a clear or draw that goes to the driver, advanced for the next one in the
   same step (after 0xFFFFFFFF comes 1, never 0): contexts on several threads draw at once, and
   each draw gets a number of its own. */
Y3D_EXPORT uint32_t y3dToolsTakeDrawNumber(_Y3DToolsState* state);
/* The per-draw counter queue while per-draw mode is active, else null: the draw and clear shims
   time their driver call in a slice of it. */
Y3D_EXPORT _Y3DToolsMonitorQueue* y3dToolsGetPerDrawQueue(_Y3DToolsState* state);

/* Frame-delimiter mask bits. */
enum {
  Y3D_DELIMIT_EGL_SWAP_BUFFERS = 1u << 0,
  Y3D_DELIMIT_EGL_MAKE_CURRENT = 1u << 1,
  Y3D_DELIMIT_EGL_COPY_BUFFERS = 1u << 2,
  Y3D_DELIMIT_EGL_WAIT_GL = 1u << 3,
  Y3D_DELIMIT_EGL_WAIT_NATIVE = 1u << 4,
  Y3D_DELIMIT_EGL_WAIT_CLIENT = 1u << 5,
  Y3D_DELIMIT_EGL_BIND_API = 1u << 6,
  Y3D_DELIMIT_GL_CLEAR = 1u << 7,
  Y3D_DELIMIT_GL_FINISH = 1u << 8,
  Y3D_DELIMIT_GL_FLUSH = 1u << 9,
  Y3D_DELIMIT_EGL_LOCK_SURFACE = 1u << 10,
  Y3D_DELIMIT_EGL_UNLOCK_SURFACE = 1u << 11,
};
enum { Y3D_FRAMES_ENDLESS = 0xEFFFFFFFu };

/* ---- token log writer ---- */
Y3D_EXPORT void y3dToolsLogInit(void);
Y3D_EXPORT void y3dToolsLogRelease(_Y3DToolsState* state);
Y3D_EXPORT void y3dToolsLogLock(void);
Y3D_EXPORT void y3dToolsLogUnlock(void);
Y3D_EXPORT void y3dToolsLog(_Y3DToolsState* state, uint32_t channel, const void* bytes, uint64_t size);
Y3D_EXPORT void y3dToolsLogMultiple(_Y3DToolsState* state, uint32_t flags, const void* bytes, uint64_t size);
Y3D_EXPORT void y3dToolsLogFlushLogBuffer(_Y3DToolsState* state, int channel);
Y3D_EXPORT void y3dToolsLogFlushMultiple(_Y3DToolsState* state, uint32_t flags);
Y3D_EXPORT void y3dToolsLogSetUserMemory(Y3DToolsBuffer* buffer);
Y3D_EXPORT Y3DToolsBuffer* y3dToolsLogGetUserMemory(void);
Y3D_EXPORT uint32_t y3dToolsGetLogBufID(uint32_t flags);
Y3D_EXPORT void y3dToolsLogText(_Y3DToolsState* state, uint8_t flush, uint32_t subId, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

/* One piece of a token's payload; a piece without bytes counts for nothing. A padded piece is
   followed on the wire by zero bytes up to a multiple of 4. */
typedef struct Y3DToolsPiece {
  const void* bytes;
  uint32_t size;
  uint32_t padded;
#ifdef __cplusplus
  uint32_t wireSize() const { return bytes ? (padded ? (size + 3u) & ~3u : size) : 0u; }
#endif
} Y3DToolsPiece;
/* One token to the channels of flags (bit 0 channel 0, bit 1 channel 1), under one hold of the log
   lock: the header {id, payload bytes, instance}, then the pieces in order, each padded piece
   followed by its zero bytes. Answers 1 when written; a payload that does not fit the header's
   32-bit size, or pieces missing for a count, write nothing and answer 0. */
Y3D_EXPORT uint32_t y3dToolsLogToken(_Y3DToolsState* state, uint32_t flags, uint32_t id, uint32_t instance,
                                     const Y3DToolsPiece* pieces, uint32_t count);
/* The generic text token 0x0102000D to the channels of flags: {12, subId, text bytes} and the text
   formatted from format and args. With textBytes 0 the text is its characters and NUL (at most 126
   characters); otherwise a block of textBytes bytes holds at most textBytes - 1 characters, a NUL
   and zero bytes after it. A text that cannot be formatted goes out empty. */
Y3D_EXPORT void y3dToolsLogTextToken(_Y3DToolsState* state, uint32_t flags, uint32_t instance, uint32_t subId,
                                     uint32_t textBytes, const char* format, va_list args);

/* ---- transport ---- */
Y3D_EXPORT void yxpCreateOSState(_Y3DToolsState* state);
Y3D_EXPORT void yxpDestroyOSState(_Y3DToolsState* state);
Y3D_EXPORT bool yxpIsProfilingEnabled(void);
Y3D_EXPORT uint32_t yxpRegisterCB(_Y3DToolsState* state, uint32_t category);
Y3D_EXPORT void yxpDeregisterCB(_Y3DToolsState* state, uint32_t category);
Y3D_EXPORT uint8_t yxpIsConnectionActive(_Y3DToolsState* state);
Y3D_EXPORT uint32_t yxpSendData(_Y3DToolsState* state, const void* bytes, uint64_t size);
Y3D_EXPORT uint32_t yxpSetBlockingMode(_Y3DToolsState* state, uint8_t blocking);
Y3D_EXPORT void DebugPrint(const char* sourcePath, const char* format, ...);

/* ---- core registration and commands ---- */
Y3D_EXPORT uint32_t y3dToolsYXInit(_Y3DToolsState* state);
Y3D_EXPORT void y3dToolsYXRelease(_Y3DToolsState* state);
Y3D_EXPORT void y3dToolsYXRegisterWithProfilerApp(_Y3DToolsState* state, uint32_t flags);
Y3D_EXPORT void y3dToolsYXDeregisterFromProfilerApp(_Y3DToolsState* state, uint32_t flags);
Y3D_EXPORT void y3dToolsYXDecodeStream(const void* tokens, uint64_t count);
Y3D_EXPORT void y3DToolsLogBinConfiguration(_Y3DToolsState* state);

/* ---- module loader and driver services ---- */
enum {
  Y3D_LIB_EGL_TOOLS = 0,
  Y3D_LIB_GL_TOOLS = 1,
  Y3D_LIB_GL2_TOOLS = 2,
  Y3D_LIB_CL_TOOLS = 3,
  Y3D_LIB_PLAYBACK_TOOLS = 4,
  Y3D_LIB_GLES_ANDROID = 5,
  Y3D_LIB_GLES1_DRIVER = 6,
  Y3D_LIB_GLES2_DRIVER = 7,
  Y3D_LIB_EGL_DRIVER = 8,
  Y3D_LIB_OPENCL_DRIVER = 9,
};
/* Longest library path the build can set, with its NUL: the size of every path buffer. */
enum { Y3D_LIBRARY_PATH_MAX = 4096 };
Y3D_EXPORT int GetLibraryPathC(uint32_t index, char* buffer, int size);
Y3D_EXPORT bool y3dToolsDrvInit(void);
Y3D_EXPORT bool y3dToolsDrvInitGraphics(void);
Y3D_EXPORT bool y3dToolsDrvInitCL(void);
Y3D_EXPORT bool y3dToolsDrvGetDependenciesGraphics(_Y3DToolsYEGLInterface* egl, _Y3DToolsYGLInterface* gl1,
                                                   _Y3DToolsYGL2Interface* gl2,
                                                   _Y3DToolsYPlaybackInterface* playback);
Y3D_EXPORT bool y3dToolsDrvGetDependenciesGraphicsDriver(PFN_yeglDrvAPI_eglGetCurrentContext* eglGetCurrentContext,
                                                         _Y3DToolsGL2DriverInterface* driver);
Y3D_EXPORT bool y3dToolsDrvGetDependenciesCL(_yclLibFunctions* cl);
Y3D_EXPORT void y3dToolsDrvReleaseGraphics(void);
Y3D_EXPORT void y3dToolsDrvReleaseCL(void);

/* ---- shared containers and OS helpers ---- */
typedef void (*Y3DToolsTableCallback)(uint64_t key, void* value, void* context);
typedef bool (*Y3DToolsTableVisitor)(uint64_t key, void* value, void* context);
Y3D_EXPORT _Y3DToolsTable* y3dToolsTableCreateTable(uint32_t count);
Y3D_EXPORT void y3dToolsTableDestroyTable(_Y3DToolsTable* table, Y3DToolsTableCallback callback, void* context);
Y3D_EXPORT uint32_t y3dToolsTableInsertEntry(_Y3DToolsTable* table, uint32_t key, void* value);
Y3D_EXPORT void* y3dToolsTableDeleteEntry(_Y3DToolsTable* table, uint32_t key);
Y3D_EXPORT void* y3dToolsTableFindEntry(_Y3DToolsTable* table, uint64_t key);
Y3D_EXPORT void y3dToolsTableIterate(_Y3DToolsTable* table, Y3DToolsTableVisitor visitor, void* context);
Y3D_EXPORT uint32_t y3dToolsTableGetAvailableKey(_Y3DToolsTable* table, uint32_t limit);

Y3D_EXPORT uint32_t y3dToolsDrvGetProcessID(void);
Y3D_EXPORT uint64_t y3dToolsDrvGetThreadID(void);
Y3D_EXPORT uint32_t y3dToolsDrvGetTimeMS(void);
Y3D_EXPORT uint64_t y3dToolsDrvGetTimeUS(void);
Y3D_EXPORT uint64_t y3dToolsDrvGetCPUTickCount(void);
/* Monotonic clock for intervals (slice periods, elapsed times). */
Y3D_EXPORT uint32_t y3dToolsDrvGetIntervalMS(void);
Y3D_EXPORT uint64_t y3dToolsDrvGetIntervalUS(void);
Y3D_EXPORT void* y3dToolsDrvAllocCritSect(void);
Y3D_EXPORT void y3dToolsDrvFreeCritSect(void* mutex);
Y3D_EXPORT void y3dToolsDrvEnterCritSect(void* mutex);
Y3D_EXPORT void y3dToolsDrvExitCritSect(void* mutex);
Y3D_EXPORT void y3dToolsDrvSleep(uint32_t ms);
Y3D_EXPORT void y3dToolsDrvStrCpy(char* destination, uint32_t size, const char* source);
Y3D_EXPORT const char* y3dToolsDrvGetAppName(void);
Y3D_EXPORT int y3dToolsDrvGetEnvironmentVariable(const char* key, int size, char* output);

/* ---- counter monitors, GPU scope, driver-time profile ---- */
struct _Y3DToolsMonitorGpuScope;
struct _Y3DToolsGLMonitor;
typedef struct _Y3DToolsMonitorGpuScope _Y3DToolsMonitorGpuScope;
typedef struct _Y3DToolsGLMonitor _Y3DToolsGLMonitor;

/* Counter monitor queues: a ring of monitors per way of sampling (time slices, draws). */
Y3D_EXPORT _Y3DToolsMonitorQueue* y3dToolsMonitorQueueInit(uint32_t depth, uint32_t attachment);
Y3D_EXPORT void y3dToolsMonitorQueueRelease(_Y3DToolsMonitorQueue* queue);
Y3D_EXPORT void y3dToolsMonitorQueueConfigure(_Y3DToolsMonitorQueue* queue, uint8_t grow, uint32_t depth);
Y3D_EXPORT void y3dToolsMonitorQueueSetCounter(_Y3DToolsMonitorQueue* queue, uint8_t enable, uint32_t api,
                                               uint32_t group, uint32_t counter);
Y3D_EXPORT void y3dToolsMonitorQueueResetAndClearCounters(_Y3DToolsMonitorQueue* queue);
Y3D_EXPORT void y3dToolsMonitorQueueBeginTimeSlice(_Y3DToolsMonitorQueue* queue, uint32_t sliceId);
Y3D_EXPORT void y3dToolsMonitorQueueEndTimeSlice(_Y3DToolsState* state, _Y3DToolsMonitorQueue* queue);
Y3D_EXPORT void y3dToolsMonitorQueueFlush(_Y3DToolsState* state, _Y3DToolsMonitorQueue* queue, uint8_t log);
Y3D_EXPORT void y3dToolsMonitorQueueFreeMonitors(_Y3DToolsMonitorQueue* queue);
Y3D_EXPORT void y3dToolsMonitorQueueResolveSlot(_Y3DToolsState* state, _Y3DToolsMonitorQueue* queue,
                                                uint32_t attachment, uint8_t flush, uint8_t log);

/* Monitor dispatch by API: 1 the GL monitor, 3 the OpenCL hooks, anything else nothing. */
enum { Y3D_MONITOR_API_GL = 1, Y3D_MONITOR_API_CL = 3 };
Y3D_EXPORT void* y3dToolsDrvAllocMonitor(uint32_t api);
Y3D_EXPORT void y3dToolsDrvFreeMonitor(uint32_t api, void* monitor);
Y3D_EXPORT void y3dToolsDrvSelectCounter(void* monitor, uint8_t enable, uint32_t api, uint32_t group,
                                         uint32_t counter);
Y3D_EXPORT void y3dToolsDrvBeginMonitor(uint32_t api, void* monitor);
Y3D_EXPORT void y3dToolsDrvEndMonitor(uint32_t api, void* monitor);
/* With no records: the number of records the monitor has to give. With records (room for that
   number): fills them and answers how many it filled. */
Y3D_EXPORT uint32_t y3dToolsDrvGetCounterData(uint32_t api, void* monitor, _YSTREAMYGCYXProfilerMetricsReport* records,
                                              uint32_t sliceId, uint32_t attachment);
Y3D_EXPORT void y3dToolsDrvClearMonitor(uint32_t api, void* monitor);

/* The GL monitor over the GL ES 2/3 driver's AMD-style performance monitors, on the driver context
   of the calling thread's GL ES 2/3 instance. */
Y3D_EXPORT uint32_t y3dToolsMonitorGPUGLInit(void);
Y3D_EXPORT void y3dToolsMonitorGPUGLRelease(void);
Y3D_EXPORT _Y3DToolsGLMonitor* y3dToolsDrvAllocMonitorGPUGL(void);
Y3D_EXPORT void y3dToolsDrvFreeMonitorGPUGL(_Y3DToolsGLMonitor* monitor);
Y3D_EXPORT void y3dToolsDrvSelectCounterGPUGL(_Y3DToolsGLMonitor* monitor, uint8_t enable, uint32_t group,
                                              uint32_t counter);
Y3D_EXPORT void y3dToolsDrvBeginMonitorGPUGL(_Y3DToolsGLMonitor* monitor);
Y3D_EXPORT void y3dToolsDrvEndMonitorGPUGL(_Y3DToolsGLMonitor* monitor);
Y3D_EXPORT void y3dToolsDrvClearMonitorGPUGL(_Y3DToolsGLMonitor* monitor);
Y3D_EXPORT uint32_t y3dToolsDrvGetCounterDataGPUGL(_Y3DToolsGLMonitor* monitor,
                                                   _YSTREAMYGCYXProfilerMetricsReport* records, uint32_t sliceId,
                                                   uint32_t attachment);
Y3D_EXPORT void y3dToolsDrvSetGlobalMode(uint8_t on);

/* OpenCL monitor hooks: OpenCL counters are sampled by the OpenCL layer itself, these do nothing. */
Y3D_EXPORT uint32_t y3dToolsMonitorGPUCLInit(const _yclLibFunctions* functions);
Y3D_EXPORT void y3dToolsMonitorGPUCLRelease(void);
Y3D_EXPORT void* y3dToolsDrvAllocMonitorGPUCL(void);
Y3D_EXPORT void y3dToolsDrvFreeMonitorGPUCL(void* monitor);
Y3D_EXPORT void y3dToolsDrvSelectCounterGPUCL(void* monitor, uint8_t enable, uint32_t group, uint32_t counter);
Y3D_EXPORT void y3dToolsDrvBeginMonitorGPUCL(void* monitor);
Y3D_EXPORT void y3dToolsDrvEndMonitorGPUCL(void* monitor);
Y3D_EXPORT uint32_t y3dToolsDrvGetCounterDataGPUCL(void* monitor, _YSTREAMYGCYXProfilerMetricsReport* records,
                                                   uint32_t sliceId, uint32_t attachment);
Y3D_EXPORT void y3dToolsDrvClearMonitorGPUCL(void* monitor);
Y3D_EXPORT uint32_t y3dToolsGetGroupInfo(void);
Y3D_EXPORT uint32_t y3dToolsGetPerfmonitorForGroupAndCounter(int group, int counter);

/* Perf-monitor hooks of the core state: they keep no state. */
Y3D_EXPORT uint64_t y3dToolsDrvPerfmonInit(void);
Y3D_EXPORT void y3dToolsDrvPerfmonRelease(uint64_t handle);
Y3D_EXPORT void y3dToolsDrvPerfmonResetAndClearCounters(uint64_t handle);
Y3D_EXPORT void y3dToolsDrvPerfmonReset(uint64_t handle); /* the same as ResetAndClearCounters */
Y3D_EXPORT void y3dToolsDrvPerfmonConfigure(uint64_t handle, uint8_t globalMode);
Y3D_EXPORT void y3dToolsDrvPerfmonUpdate(uint64_t handle, uint32_t sliceId);
Y3D_EXPORT uint64_t y3dToolsDrvPerfmonSetCounter(uint64_t handle);

/* GPU scope: several samples per counter and time slice through the driver's GPU-scope calls. */
Y3D_EXPORT _Y3DToolsMonitorGpuScope* y3dToolsMonitorGpuScopeInit(uint32_t attachment);
Y3D_EXPORT void y3dToolsMonitorGpuScopeRelease(_Y3DToolsMonitorGpuScope* scope);
Y3D_EXPORT void y3dToolsMonitorGpuScopeAllocateBuffer(_Y3DToolsMonitorGpuScope* scope, uint32_t size);
Y3D_EXPORT void y3dToolsMonitorGpuScopeSetCounter(_Y3DToolsState* state, _Y3DToolsMonitorGpuScope* scope,
                                                  uint8_t enable, uint32_t group, uint32_t counter);
Y3D_EXPORT void y3dToolsMonitorGpuScopeBeginTimeSlice(_Y3DToolsMonitorGpuScope* scope, uint32_t sliceId);
Y3D_EXPORT void y3dToolsMonitorGpuScopeEndTimeSlice(_Y3DToolsState* state, _Y3DToolsMonitorGpuScope* scope);

/* Driver-time profile: called by the vendor's graphics driver around its work. */
typedef enum _Y3DToolsDriverProfileAPIType {
  Y3D_DRIVER_PROFILE_API_TYPE_0 = 0,
  Y3D_DRIVER_PROFILE_API_TYPE_1 = 1,
} _Y3DToolsDriverProfileAPIType;
Y3D_EXPORT void y3dToolsDriverProfileInit(void);
Y3D_EXPORT void y3dToolsDriverProfileRelease(void);
Y3D_EXPORT void y3dToolsDriverProfileReset(uint8_t on);
Y3D_EXPORT void y3dToolsDriverProfileUpdate(void);
Y3D_EXPORT void y3dToolsDriverProfileEnter(_Y3DToolsDriverProfileAPIType type);
Y3D_EXPORT void y3dToolsDriverProfileExit(void);
Y3D_EXPORT void y3dToolsDriverProfileResolveEnter(void);
Y3D_EXPORT void y3dToolsDriverProfileResolveExit(uint32_t value, uint8_t flag);
Y3D_EXPORT void y3dToolsDriverProfileUnresolve(void);
/* 1 while a capture reports driver time (the profile is on, and a channel logs with driver-profile
   reports and without per-draw sampling): a driver may skip its enters and exits otherwise. */
Y3D_EXPORT uint8_t y3dToolsDriverProfileTimed(void);

/* ---- answered by the modules, called by the core directly ----
   The core reaches a module through its interface table, whose entries the loader looks up by
   their fixed names (12 EGL, 12 GL ES 1, 14 GL ES 2/3, 6 playback, the OpenCL functions). These
   two answers are not entries of any table: the core calls them by name, as the modules call the
   core. */
/* The driver GL context handle of a GL ES 2/3 instance (null for none). Called by the counter
   monitors with their own locks held: it must not enter the core critical section. */
Y3D_EXPORT void* ygl2ToolsGetDriverContext(_YGL2ToolsState* instance);
/* True while the OpenCL instance captures (the core cannot see the instance's class). */
bool y3dToolsCLIsCapturing(YCLToolsState* instance);

/* Start and release, called by the GL ES 2/3 driver with its context handle: one instance per
   handle, counted; ygl2ToolsInit answers it, or null. */
Y3D_EXPORT _YGL2ToolsState* ygl2ToolsInit(void* contextHandle);
Y3D_EXPORT void ygl2ToolsRelease(void* contextHandle);
/* The process-wide isolated instance id (0: none). */
Y3D_EXPORT void ygl2ToolsIsolateInstance(uint32_t id);
/* What eglMakeCurrent made current for the instance's context: the calling thread and the EGL
   context, read and draw surfaces (low 32 bits each), reported in the init report. */
Y3D_EXPORT void ygl2ToolsSetEGLBinding(_YGL2ToolsState* instance, uint64_t threadId, uint32_t eglContext,
                                       uint32_t readSurface, uint32_t drawSurface);

/* The GL ES 2/3 driver table (YGL2ToolsAPIDrvIndirectPrototypes.h has its slots), null while it is
   not loaded, and the driver's current-context function (answers the calling thread's current
   driver context handle or null; itself null while the table is not loaded). The driver exports a
   function named gl2_GetContext too: the pointer is protected, so that this library's own
   references never bind to the driver's function when the driver is preloaded. Read it with
   dlsym from outside the library. */
struct _YGL2ToolsDriverTable;
typedef struct _YGL2ToolsDriverTable _YGL2ToolsDriverTable;
typedef void* (*PFN_gl2_GetContext)(void);
Y3D_EXPORT extern _YGL2ToolsDriverTable* g_pYGL2APIDrvFunctionsInstance;
__attribute__((visibility("protected"))) extern PFN_gl2_GetContext gl2_GetContext;

}  // extern "C"

#endif

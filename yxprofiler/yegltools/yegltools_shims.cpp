// The EGL shims: every row of egl.def that has a shim, made by the one body of yegltools_shims.h;
// the hooks of the rows with special steps (the frame delimiters and the calls the overrides act
// on, the records of a layout of their own); the API token writer and the text logger.
#include "yegltools_shims.h"

#include <stdarg.h>

#include "hwx.h"

namespace {

// Arguments of the text shims: every value as its low 32 bits, attribute lists as pointers.
template <typename T>
inline auto textArgument(T value) {
  if constexpr (std::is_same_v<T, const EGLint*>) {
    return static_cast<const void*>(value);
  } else {
    return y3dWord(value);
  }
}
template <typename... A>
inline void logText(const char* format, A... args) {
  yeglToolsLogAPIText(format, textArgument(args)...);
}

bool on(const uint8_t& field) { return y3dLoad(field) != 0; }

// After a successful eglMakeCurrent, with or without an EGL instance: the GL ES 2/3 instance of
// the driver context now current learns its EGL binding. Without the GL ES 2/3 driver table there
// is no context to ask about.
void yeglBindGL2Context(EGLContext context, EGLSurface read, EGLSurface draw) {
  PFN_gl2_GetContext getContext = __atomic_load_n(&gl2_GetContext, __ATOMIC_ACQUIRE);
  void* driverContext = getContext ? getContext() : nullptr;
  if (!driverContext) return;
  if (_YGL2ToolsState* gl2 = ygl2ToolsGetInstancePtr(reinterpret_cast<uintptr_t>(driverContext)))
    ygl2ToolsSetEGLBinding(gl2, y3dToolsDrvGetThreadID(), y3dWord(context), y3dWord(read), y3dWord(draw));
}

}  // namespace

void yeglWriteAPIToken(const YEGLCall& call, uint32_t number, const void* record, uint32_t recordSize,
                       const YEGLVar* var) {
  const Y3DToolsPiece none{nullptr, 0, 0};
  y3dToolsLogPieces(call.core, call.flags, YEGL_API_TOKEN_BASE | number, y3dInstanceWord(call.instance),
                    y3dPiece(record, recordSize), var ? var->inlinePiece() : none, var ? var->namePiece() : none);
}

void yeglRestoreErrorAfterReports() {
  YEGLDriver::get().eglGetError();
}

void yeglSurfaceFrameEnd(const YEGLCall& call, EGLDisplay display, EGLSurface surface) {
  if (y3dLoad(call.overrides().waitGLAtFrameEnd)) YEGLDriver::get().eglWaitGL();
  if (y3dLoad(call.overrides().sleepAtFrameEnd)) yeglToolsDrvSleep(1);
  yeglToolsDrvNewFrame(call.instance, display, surface);
}

void yeglToolsLogAPIText(const char* format, ...) {
  YEGLCall call;
  if (!call.begin() || !call.logging()) return;
  va_list args;
  va_start(args, format);
  y3dToolsLogTextToken(call.core, call.flags, y3dInstanceWord(call.instance), YEGL_TEXT_SUB_ID, 256, format, args);
  va_end(args);
}

// ---- the hooks of the rows with special steps ----

namespace {

// No-op mode answers the call without the driver and without its token (the frame boundary
// still follows): buffer copies, surface locks and the waits.
struct YEGLNoopAnswers : YEGLShimHooks {
  template <typename... A>
  bool before(const YEGLCall& call, A&...) {
    return !on(call.overrides().noopMode);
  }
  template <typename R>
  R withheld() const {
    return EGL_TRUE;
  }
};

// The bin configuration again after the call while API logging is on.
struct YEGLBinConfigurationAfter : YEGLShimHooks {
  template <typename R, typename... A>
  void ended(const YEGLCall& call, const R&, A&...) {
    if (on(call.reports().apiLogging)) y3DToolsLogBinConfiguration(call.core);
  }
};

}  // namespace

template <>
struct YEGLHooks<YEGL_SLOT_eglCopyBuffers> : YEGLNoopAnswers {};
template <>
struct YEGLHooks<YEGL_SLOT_eglLockSurfaceKHR> : YEGLNoopAnswers {};
template <>
struct YEGLHooks<YEGL_SLOT_eglUnlockSurfaceKHR> : YEGLNoopAnswers {};
template <>
struct YEGLHooks<YEGL_SLOT_eglWaitGL> : YEGLNoopAnswers {};
template <>
struct YEGLHooks<YEGL_SLOT_eglWaitNative> : YEGLNoopAnswers {};
template <>
struct YEGLHooks<YEGL_SLOT_eglWaitClient> : YEGLNoopAnswers {};

// The instance lookup comes before the call: nothing may come between the call and the error it
// answers.
template <>
struct YEGLHooks<YEGL_SLOT_eglGetError> : YEGLShimHooks {
  static constexpr bool kLookUpFirst = true;
};

// The surface is read before the driver's swap (after it a window's back buffer is undefined); its
// records follow the swap's token, and a surface that did not swap sends none. No-op mode answers
// without the driver or the token; no-op swaps skip only the driver.
template <>
struct YEGLHooks<YEGL_SLOT_eglSwapBuffers> : YEGLBinConfigurationAfter {
  static constexpr bool kLookUpFirst = true;
  bool noopMode = false;
  bool readBack = false;

  bool before(const YEGLCall& call, EGLDisplay& dpy, EGLSurface& surface) {
    noopMode = on(call.overrides().noopMode);
    const _YEGLToolsReportSwitches& r = call.reports();
    if (call.flags && !noopMode && (on(r.surfaceColor) || on(r.surfaceDepth) || on(r.surfaceStencil))) {
      readBack = yeglToolsDrvReadSurfaceData(call.flags, call.instance, dpy, surface);
      yeglRestoreErrorAfterReports();
    }
    return true;
  }
  template <typename F>
  EGLBoolean drive(const YEGLCall& call, F& driver) {
    if (!noopMode && !on(call.overrides().noopSwaps)) return driver();
    yeglToolsDrvHandleOverrideNoopFrameSwaps(call.instance);
    return EGL_TRUE;
  }
  bool recorded(const YEGLCall& call) const { return !noopMode && call.logging(); }
  void after(const YEGLCall&, const EGLBoolean& result, EGLDisplay&, EGLSurface&) {
    if (!readBack) return;
    if (result != EGL_FALSE)
      yeglToolsDrvWriteSurfaceData();
    else
      yeglToolsDrvDropSurfaceData();
  }
};

template <>
struct YEGLHooks<YEGL_SLOT_eglMakeCurrent> : YEGLBinConfigurationAfter {};
template <>
struct YEGLHooks<YEGL_SLOT_eglCreateImageKHR> : YEGLBinConfigurationAfter {};

// While the profiler forces the interval, the application's own value is what the display gets
// back when the override ends, and the forced one stays.
template <>
struct YEGLHooks<YEGL_SLOT_eglSwapInterval> : YEGLShimHooks {
  void after(const YEGLCall& call, const EGLBoolean& result, EGLDisplay& dpy, EGLint& interval) {
    if (result == EGL_FALSE || !on(call.overrides().swapIntervalOverride)) return;
    yeglToolsDrvSaveDisplaySwapInterval(dpy, interval);
    const EGLint forced = static_cast<EGLint>(y3dLoad(call.overrides().swapInterval));
    YEGLDriver::get().eglSwapInterval(dpy, forced);
  }
};

// Record 32 bytes: the five words, a zero word, then the 64-bit timeout at offset 24.
template <>
struct YEGLHooks<YEGL_SLOT_eglClientWaitSyncKHR> : YEGLShimHooks {
  void record(const YEGLCall& call, uint32_t number, const YEGLVar&, EGLDisplay dpy, EGLSyncKHR sync, EGLint flags,
              EGLTimeKHR timeout) {
    struct {
      uint32_t w[6];
      uint64_t timeout;
    } record{{32, yeglToolsThreadWord(), y3dWord(dpy), y3dWord(sync), y3dWord(flags), 0}, timeout};
    static_assert(sizeof(record) == 32, "eglClientWaitSyncKHR record is 32 bytes");
    yeglWriteAPIToken(call, number, record);
  }
};

// ---- the rows ----

// The columns of a row.
#define Y_NOVAR (void)0
#define Y_ATTRIB(list) var_.attrib(list)
#define Y_ATTRIB2(first, second) \
  var_.attrib(first);            \
  var_.attrib(second)
#define Y_SYNC(list) var_.attrib(list)
#define Y_SYNC64(list) var_.sync64(list)
#define Y_PROCNAME(name) var_.proc(name)
#define Y_VALUE64(value) var_.value64(reinterpret_cast<uintptr_t>(value))
#define Y_NOREPORT
#define Y_REPORT(switch_, report, args)                                  \
  if (succeeded_ && y3dLoad(call_.reports().switch_)) {                 \
    yeglReport(yeglToolsDrvReport##report, call_, std::make_tuple args); \
    reported_ = true;                                                    \
  }
#define Y_NOPOST
#define Y_TRACK_SURFACE(display, surface) \
  if ((surface) != EGL_NO_SURFACE) yeglToolsDrvGetSurface(display, surface)
#define Y_UNTRACK_SURFACE(display, surface) yeglToolsDrvReleaseSurface(display, surface)
#define Y_BIND_GL2_CONTEXT(context, read, draw) \
  if (result != EGL_FALSE) yeglBindGL2Context(context, read, draw)
#define Y_NODELIMIT
#define Y_DELIMIT(bit) \
  if (call_.delimits(bit)) y3dToolsNewFrame(call_.core);
#define Y_DELIMIT_SURFACE(bit, display, surface) \
  if (call_.delimits(bit)) {                     \
    yeglSurfaceFrameEnd(call_, display, surface); \
    y3dToolsNewFrame(call_.core);                \
  }

// The shim of a BEFORE or AFTER row: the driver's call and the row's record, report, frame
// boundary and post column as lambdas over the named parameters, then the body.
#define YEGL_SHIM_ROW(order, slot, ret, name, params, args, fail, nn, words, var, report, post, delimiter) \
  extern "C" Y3D_EXPORT ret yeglShimAPI_##name params {                                                     \
    auto driver_ = [&]() -> ret { return YEGLDriver::get().name args; };                                    \
    auto record_ = [&](const YEGLCall& call_, YEGLHooks<slot>& hooks_, const auto& result) {                \
      (void)result;                                                                                         \
      YEGLVar var_;                                                                                         \
      var;                                                                                                  \
      hooks_.record Y_EGL_ARGS_AFTER((call_, nn, var_), words);                                             \
    };                                                                                                      \
    auto report_ = [&](const YEGLCall& call_, const auto& result, bool before_) {                           \
      const bool succeeded_ = before_ || !(result == (fail));                                               \
      bool reported_ = false;                                                                               \
      report if (reported_) yeglRestoreErrorAfterReports();                                                 \
      (void)call_;                                                                                          \
      (void)succeeded_;                                                                                     \
    };                                                                                                      \
    auto boundary_ = [&](const YEGLCall& call_) {                                                           \
      (void)call_;                                                                                          \
      delimiter                                                                                             \
    };                                                                                                      \
    auto post_ = [&](const auto& result) {                                                                  \
      (void)result;                                                                                         \
      post;                                                                                                 \
    };                                                                                                      \
    return yeglShim<slot, YEGLOrder::order> Y_EGL_ARGS_AFTER((driver_, record_, report_, boundary_, post_), args);   \
  }
#define YEGL_SHIM_BEFORE(...) YEGL_SHIM_ROW(BEFORE, __VA_ARGS__)
#define YEGL_SHIM_AFTER(...) YEGL_SHIM_ROW(AFTER, __VA_ARGS__)
#define YEGL_SHIM_TEXT(slot, ret, name, params, args, fail, nn, words, ...) \
  extern "C" Y3D_EXPORT ret yeglShimAPI_##name params {                    \
    logText words;                                                         \
    return YEGLDriver::get().name args;                                    \
  }
#define YEGL_SHIM_FORWARD(slot, ret, name, params, args, fail, ...) \
  extern "C" Y3D_EXPORT ret yeglShimAPI_##name params { return YEGLDriver::get().name args; }
#define YEGL_SHIM_NONE(...)

// (a, b) and (c, d) -> (a, b, c, d); (a, b) and () -> (a, b).
#define YEGL_UNPAREN_(...) __VA_ARGS__
#define YEGL_TAIL_(...) __VA_OPT__(, ) __VA_ARGS__
#define Y_EGL_ARGS_AFTER(head, list) (YEGL_UNPAREN_ head YEGL_TAIL_ list)

#define Y_EGL(slot, ret, name, params, args, shim, fail, kind, nn, words, var, report, post, delimiter, ...) \
  YEGL_SHIM_##kind(slot, ret, name, params, args, fail, nn, words, var, report, post, delimiter)
#include "egl.def"

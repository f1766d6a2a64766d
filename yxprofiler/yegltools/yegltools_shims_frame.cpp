// The hand-written EGL shims of the frame delimiters and of the calls the profiler's overrides
// act on: buffer swaps and copies, surface locks, the waits, eglMakeCurrent, eglBindAPI and
// eglSwapInterval.
#include "yegltools_shims.h"

namespace {

// The API token of a call whose record is the thread word and the given words only.
template <typename... W>
void writeSimple(const YEGLCall& call, uint32_t number, W... words) {
  yeglWriteAPIToken(call, number, yeglRecord(words...));
}

// eglCopyBuffers, eglLockSurfaceKHR, eglUnlockSurfaceKHR: token, frame boundary, then the
// driver unless no-op mode answers for it.
template <typename Driver>
EGLBoolean surfaceDelimiter(uint32_t number, uint32_t bit, EGLDisplay dpy, EGLSurface surface, const YEGLVar* var,
                            Driver driver, uint32_t extraWord, bool hasExtra) {
  YEGLCall call;
  if (!call.begin()) return driver();
  const bool noop = y3dLoad(call.overrides().noopMode) != 0;
  if (call.flags && !noop && call.logging()) {
    if (hasExtra)
      yeglWriteAPIToken(call, number, yeglRecord(dpy, surface, extraWord), var);
    else
      yeglWriteAPIToken(call, number, yeglRecord(dpy, surface), var);
  }
  if (call.delimits(bit)) {
    yeglSurfaceFrameEnd(call, dpy, surface);
    y3dToolsNewFrame(call.core);
  }
  return noop ? EGL_TRUE : driver();
}

// eglWaitGL, eglWaitNative, eglWaitClient: token, frame boundary, then the driver unless no-op
// mode answers for it.
template <typename Driver, typename... W>
EGLBoolean waitDelimiter(uint32_t number, uint32_t bit, Driver driver, W... words) {
  YEGLCall call;
  if (!call.begin()) return driver();
  const bool noop = y3dLoad(call.overrides().noopMode) != 0;
  if (call.flags && !noop && call.logging()) writeSimple(call, number, words...);
  if (call.delimits(bit)) y3dToolsNewFrame(call.core);
  return noop ? EGL_TRUE : driver();
}

}  // namespace

extern "C" {

Y3D_EXPORT EGLBoolean yeglShimAPI_eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) {
  YEGLCall call;
  if (!call.begin()) return YEGL_CALL_DRIVER(EGLBoolean, eglSwapBuffers, (dpy, surface), EGL_FALSE);
  const bool noopMode = y3dLoad(call.overrides().noopMode) != 0;
  // The surface is read before the driver's swap: after it a window's back buffer is undefined.
  // Its records follow the swap's token, and a surface that did not swap sends none.
  const _YEGLToolsReportSwitches& r = call.reports();
  bool readBack = false;
  if (call.flags && !noopMode && (y3dLoad(r.surfaceColor) || y3dLoad(r.surfaceDepth) || y3dLoad(r.surfaceStencil))) {
    readBack = yeglToolsDrvReadSurfaceData(call.flags, call.instance, dpy, surface);
    yeglRestoreErrorAfterReports();
  }
  EGLBoolean result;
  if (noopMode || y3dLoad(call.overrides().noopSwaps)) {
    result = EGL_TRUE;
    yeglToolsDrvHandleOverrideNoopFrameSwaps(call.instance);
  } else {
    result = YEGL_CALL_DRIVER(EGLBoolean, eglSwapBuffers, (dpy, surface), EGL_FALSE);
  }
  if (call.flags && !noopMode && call.logging()) writeSimple(call, 0x19, dpy, surface);
  if (readBack) {
    if (result != EGL_FALSE)
      yeglToolsDrvWriteSurfaceData();
    else
      yeglToolsDrvDropSurfaceData();
  }
  // The swap's token precedes the frame boundary it closes.
  if (call.delimits(Y3D_DELIMIT_EGL_SWAP_BUFFERS)) {
    yeglSurfaceFrameEnd(call, dpy, surface);
    y3dToolsNewFrame(call.core);
  }
  if (y3dLoad(call.reports().apiLogging)) y3DToolsLogBinConfiguration(call.core);
  return result;
}

Y3D_EXPORT EGLBoolean yeglShimAPI_eglCopyBuffers(EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target) {
  return surfaceDelimiter(
      0x1A, Y3D_DELIMIT_EGL_COPY_BUFFERS, dpy, surface, nullptr,
      [&] { return YEGL_CALL_DRIVER(EGLBoolean, eglCopyBuffers, (dpy, surface, target), EGL_FALSE); }, y3dWord(target),
      true);
}

Y3D_EXPORT EGLBoolean yeglShimAPI_eglLockSurfaceKHR(EGLDisplay dpy, EGLSurface surface, const EGLint* attrib_list) {
  YEGLVar var;
  var.attrib(attrib_list);
  return surfaceDelimiter(
      0x2A, Y3D_DELIMIT_EGL_LOCK_SURFACE, dpy, surface, &var,
      [&] { return YEGL_CALL_DRIVER(EGLBoolean, eglLockSurfaceKHR, (dpy, surface, attrib_list), EGL_FALSE); }, 0,
      false);
}

Y3D_EXPORT EGLBoolean yeglShimAPI_eglUnlockSurfaceKHR(EGLDisplay dpy, EGLSurface surface) {
  return surfaceDelimiter(
      0x2B, Y3D_DELIMIT_EGL_UNLOCK_SURFACE, dpy, surface, nullptr,
      [&] { return YEGL_CALL_DRIVER(EGLBoolean, eglUnlockSurfaceKHR, (dpy, surface), EGL_FALSE); }, 0, false);
}

Y3D_EXPORT EGLBoolean yeglShimAPI_eglWaitGL(void) {
  return waitDelimiter(0x17, Y3D_DELIMIT_EGL_WAIT_GL,
                       [] { return YEGL_CALL_DRIVER(EGLBoolean, eglWaitGL, (), EGL_FALSE); });
}

Y3D_EXPORT EGLBoolean yeglShimAPI_eglWaitNative(EGLint engine) {
  return waitDelimiter(
      0x18, Y3D_DELIMIT_EGL_WAIT_NATIVE,
      [&] { return YEGL_CALL_DRIVER(EGLBoolean, eglWaitNative, (engine), EGL_FALSE); }, engine);
}

Y3D_EXPORT EGLBoolean yeglShimAPI_eglWaitClient(void) {
  return waitDelimiter(0x20, Y3D_DELIMIT_EGL_WAIT_CLIENT,
                       [] { return YEGL_CALL_DRIVER(EGLBoolean, eglWaitClient, (), EGL_FALSE); });
}

Y3D_EXPORT EGLBoolean yeglShimAPI_eglBindAPI(EGLenum api) {
  YEGLCall call;
  if (call.begin()) {
    if (call.flags) {
      if (call.logging()) writeSimple(call, 0x1E, api);
      if (y3dLoad(call.reports().stateVector)) {
        yeglToolsDrvReportStateVector(call.flags, call.instance);
        yeglRestoreErrorAfterReports();
      }
    }
    if (call.delimits(Y3D_DELIMIT_EGL_BIND_API)) y3dToolsNewFrame(call.core);
  }
  return YEGL_CALL_DRIVER(EGLBoolean, eglBindAPI, (api), EGL_FALSE);
}

Y3D_EXPORT EGLBoolean yeglShimAPI_eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx) {
  EGLBoolean result = YEGL_CALL_DRIVER(EGLBoolean, eglMakeCurrent, (dpy, draw, read, ctx), EGL_FALSE);
  YEGLCall call;
  if (call.begin()) {
    if (call.flags) {
      if (call.logging()) writeSimple(call, 0x12, dpy, draw, read, ctx);
      if (result != EGL_FALSE && y3dLoad(call.reports().stateVector)) {
        yeglToolsDrvReportStateVector(call.flags, call.instance);
        yeglRestoreErrorAfterReports();
      }
    }
    if (call.delimits(Y3D_DELIMIT_EGL_MAKE_CURRENT)) y3dToolsNewFrame(call.core);
    if (y3dLoad(call.reports().apiLogging)) y3DToolsLogBinConfiguration(call.core);
  }
  // With or without an EGL instance, the GL ES 2/3 instance of the context now current learns
  // its EGL binding; a failed call changed nothing, and without the GL ES 2/3 driver table there
  // is no context to ask about.
  PFN_gl2_GetContext getContext = __atomic_load_n(&gl2_GetContext, __ATOMIC_ACQUIRE);
  if (result != EGL_FALSE && getContext) {
    if (void* context = getContext()) {
      if (_YGL2ToolsState* gl2 = ygl2ToolsGetInstancePtr(reinterpret_cast<uintptr_t>(context)))
        ygl2ToolsSetEGLBinding(gl2, y3dToolsDrvGetThreadID(), y3dWord(ctx), y3dWord(read), y3dWord(draw));
    }
  }
  return result;
}

Y3D_EXPORT EGLBoolean yeglShimAPI_eglSwapInterval(EGLDisplay dpy, EGLint interval) {
  EGLBoolean result = YEGL_CALL_DRIVER(EGLBoolean, eglSwapInterval, (dpy, interval), EGL_FALSE);
  YEGLCall call;
  if (!call.begin()) return result;
  if (call.flags) {
    if (call.logging()) writeSimple(call, 0x23, dpy, interval);
    if (result != EGL_FALSE && y3dLoad(call.reports().displays)) {
      yeglToolsDrvReportDisplayState(call.flags, call.instance, dpy);
      yeglRestoreErrorAfterReports();
    }
  }
  // While the profiler forces the interval, the application's own value is what the display gets
  // back when the override ends, and the forced one stays.
  if (result != EGL_FALSE && y3dLoad(call.overrides().swapIntervalOverride)) {
    yeglToolsDrvSaveDisplaySwapInterval(dpy, interval);
    const EGLint forced = static_cast<EGLint>(y3dLoad(call.overrides().swapInterval));
    YEGL_CALL_DRIVER(EGLBoolean, eglSwapInterval, (dpy, forced), EGL_FALSE);
  }
  return result;
}

}  // extern "C"

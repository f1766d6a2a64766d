// The hand-written EGL shims whose records have a layout of their own: eglGetError (instance
// first), eglGetDisplay (8-byte result), eglCreateImageKHR (bin configuration) and
// eglClientWaitSyncKHR (64-bit timeout).
#include "yegltools_shims.h"

extern "C" {

Y3D_EXPORT EGLint yeglShimAPI_eglGetError(void) {
  YEGLCall call;
  const bool haveInstance = call.begin();
  EGLint result = YEGL_CALL_DRIVER(EGLint, eglGetError, (), EGL_SUCCESS);
  if (haveInstance && call.logging()) yeglWriteAPIToken(call, 0x02, yeglRecord());
  return result;
}

Y3D_EXPORT EGLDisplay yeglShimAPI_eglGetDisplay(EGLNativeDisplayType display_id) {
  EGLDisplay result = YEGL_CALL_DRIVER(EGLDisplay, eglGetDisplay, (display_id), EGL_NO_DISPLAY);
  YEGLCall call;
  if (!call.begin() || !call.flags) return result;
  if (call.logging()) {
    // Record 12 bytes, then the display as a full 8-byte value.
    const auto record = yeglRecord(display_id);
    const uint64_t display = reinterpret_cast<uintptr_t>(result);
    yeglWriteAPIToken(call, 0x03, &record, sizeof(record), nullptr, &display, sizeof(display));
  }
  if (result != EGL_NO_DISPLAY && y3dLoad(call.reports().displays)) {
    yeglToolsDrvReportDisplayState(call.flags, call.instance, result);
    yeglRestoreErrorAfterReports();
  }
  return result;
}

Y3D_EXPORT EGLImageKHR yeglShimAPI_eglCreateImageKHR(EGLDisplay dpy, EGLContext ctx, EGLenum target,
                                                     EGLClientBuffer buffer, const EGLint* attrib_list) {
  EGLImageKHR result =
      YEGL_CALL_DRIVER(EGLImageKHR, eglCreateImageKHR, (dpy, ctx, target, buffer, attrib_list), EGL_NO_IMAGE_KHR);
  YEGLCall call;
  if (!call.begin() || !call.flags) return result;
  if (call.logging()) {
    YEGLVar var;
    var.attrib(attrib_list);
    yeglWriteAPIToken(call, 0x27, yeglRecord(dpy, ctx, target, buffer, result), &var);
  }
  if (result != EGL_NO_IMAGE_KHR && y3dLoad(call.reports().images)) {
    yeglToolsDrvReportImageState(call.flags, call.instance, dpy, result);
    yeglRestoreErrorAfterReports();
  }
  if (y3dLoad(call.reports().apiLogging)) y3DToolsLogBinConfiguration(call.core);
  return result;
}

Y3D_EXPORT EGLint yeglShimAPI_eglClientWaitSyncKHR(EGLDisplay dpy, EGLSyncKHR sync, EGLint flags, EGLTimeKHR timeout) {
  YEGLCall call;
  if (call.begin() && call.logging()) {
    // Record 32 bytes: the five words, a zero word, then the timeout at offset 24.
    struct {
      uint32_t w[6];
      uint64_t timeout;
    } record{{32, yeglToolsThreadWord(), y3dWord(dpy), y3dWord(sync), y3dWord(flags), 0}, timeout};
    static_assert(sizeof(record) == 32, "eglClientWaitSyncKHR record is 32 bytes");
    yeglWriteAPIToken(call, 0x2E, record);
  }
  return YEGL_CALL_DRIVER(EGLint, eglClientWaitSyncKHR, (dpy, sync, flags, timeout), EGL_FALSE);
}

}  // extern "C"

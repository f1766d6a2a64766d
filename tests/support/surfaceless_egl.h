// Mesa's EGL on its surfaceless platform, for tests that make their contexts on Mesa directly.
#ifndef Y3D_SURFACELESS_EGL_H
#define Y3D_SURFACELESS_EGL_H

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace y3dtest {

struct SurfacelessEgl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;

  // Initialises the display and picks its first config with the attributes (a list ended by
  // EGL_NONE), with the GL ES API bound; config stays null when the display has none.
  void open(const EGLint* configAttribs) {
    display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return;
    EGLint n = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &n) || n < 1) config = nullptr;
    eglBindAPI(EGL_OPENGL_ES_API);
  }
  bool ok() const { return display != EGL_NO_DISPLAY && config; }

  // The process's one display with a GL ES 3 pbuffer config, opened at first use.
  static SurfacelessEgl& es3Pbuffers() {
    static SurfacelessEgl e = [] {
      SurfacelessEgl r;
      const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
      r.open(attribs);
      return r;
    }();
    return e;
  }
};

}  // namespace y3dtest

#endif

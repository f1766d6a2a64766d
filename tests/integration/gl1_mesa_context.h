// A GL ES context of Mesa on its surfaceless display with a small pbuffer; GL ES 1 ones are handed
// to the stand-in GL ES 1 driver as the EGL driver does, so that the driver serves them.
#ifndef Y3D_GL1_MESA_CONTEXT_H
#define Y3D_GL1_MESA_CONTEXT_H

#include <EGL/egl.h>

#include "standin_contexts.h"
#include "surfaceless_egl.h"

namespace y3dtest {

const int kGl1SurfaceSize = 16;

inline y3dtest::SurfacelessEgl& es1Display() {
  static y3dtest::SurfacelessEgl e = [] {
    y3dtest::SurfacelessEgl r;
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT | EGL_OPENGL_ES2_BIT,
                              EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
    r.open(attribs);
    return r;
  }();
  return e;
}

// A Mesa context of a GL ES version with its pbuffer; version 1 ones are handed to the driver.
struct MesaContext {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  void* driver = nullptr;
  explicit MesaContext(int version) {
    auto& e = es1Display();
    if (!e.ok()) return;
    display = e.display;
    const EGLint ca[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
    context = eglCreateContext(display, e.config, EGL_NO_CONTEXT, ca);
    const EGLint sa[] = {EGL_WIDTH, kGl1SurfaceSize, EGL_HEIGHT, kGl1SurfaceSize, EGL_NONE};
    surface = eglCreatePbufferSurface(display, e.config, sa);
    if (version == 1 && context != EGL_NO_CONTEXT) driver = ystandinGL1ContextCreated(display, context, nullptr);
  }
  ~MesaContext() {
    if (driver) ystandinGL1ContextDestroyed(driver);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
  }
  bool ok() const { return context != EGL_NO_CONTEXT && surface != EGL_NO_SURFACE; }
  bool makeCurrent() {
    if (!eglMakeCurrent(display, surface, surface, context)) return false;
    ystandinGL1SetCurrent(driver);
    return true;
  }
  static void release() {
    eglMakeCurrent(es1Display().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    ystandinGL1SetCurrent(nullptr);
  }
};

}  // namespace y3dtest

#endif

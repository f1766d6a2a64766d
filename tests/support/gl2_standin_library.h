// A build of the stand-in GL ES 2/3 driver opened by a test with dlopen, and a context of it on
// Mesa's surfaceless EGL bound the way the stand-in EGL driver binds one.
#ifndef Y3D_GL2_STANDIN_LIBRARY_H
#define Y3D_GL2_STANDIN_LIBRARY_H

#include <EGL/egl.h>
#include <dlfcn.h>

#include "surfaceless_egl.h"

namespace y3dtest {

// The library with the hooks its EGL driver calls when a context is made, dropped and made
// current. `find` looks a further symbol up (in `from` when given) and keeps in `complete`
// whether every symbol looked up so far was found.
struct Gl2StandinLibrary {
  void* library = nullptr;
  bool complete = true;
  void* (*created)(void*, void*, void*) = nullptr;
  void (*destroyed)(void*) = nullptr;
  void (*setCurrent)(void*) = nullptr;

  explicit Gl2StandinLibrary(const char* path) : library(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    complete = library != nullptr;
    find(&created, "ystandinGL2ContextCreated");
    find(&destroyed, "ystandinGL2ContextDestroyed");
    find(&setCurrent, "ystandinGL2SetCurrent");
  }
  template <typename F>
  bool find(F* f, const char* name, void* from = nullptr) {
    void* in = from ? from : library;
    *f = in ? reinterpret_cast<F>(dlsym(in, name)) : nullptr;
    complete = complete && *f;
    return *f != nullptr;
  }
};

// A GL ES `version` context on the surfaceless display (with a square pbuffer of `pbufferSize`
// pixels when not 0), known to the stand-in and current on this thread from bind() to unbind().
struct Gl2StandinContext {
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  void* handle = nullptr;

  bool bind(const Gl2StandinLibrary& d, EGLint version, EGLint pbufferSize = 0) {
    SurfacelessEgl& e = SurfacelessEgl::es3Pbuffers();
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, version, EGL_NONE};
    context = eglCreateContext(e.display, e.config, EGL_NO_CONTEXT, attribs);
    if (context == EGL_NO_CONTEXT) return false;
    if (pbufferSize > 0) {
      const EGLint size[] = {EGL_WIDTH, pbufferSize, EGL_HEIGHT, pbufferSize, EGL_NONE};
      surface = eglCreatePbufferSurface(e.display, e.config, size);
      if (surface == EGL_NO_SURFACE) return false;
    }
    handle = d.created(e.display, context, nullptr);
    if (!handle || !eglMakeCurrent(e.display, surface, surface, context)) return false;
    d.setCurrent(handle);
    return true;
  }
  void unbind(const Gl2StandinLibrary& d) {
    SurfacelessEgl& e = SurfacelessEgl::es3Pbuffers();
    if (context == EGL_NO_CONTEXT) return;
    eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    d.setCurrent(nullptr);
    if (handle) d.destroyed(handle);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(e.display, surface);
    eglDestroyContext(e.display, context);
    *this = Gl2StandinContext{};
  }
};

}  // namespace y3dtest

#endif

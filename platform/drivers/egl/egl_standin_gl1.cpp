// The stand-in EGL driver and the stand-in GL ES 1 driver: a context whose client version is 1
// is the GL ES 1 driver's, which is told when it is made, destroyed and made current, and whose
// entry points eglGetProcAddress hands out.
#include <dlfcn.h>

#include "egl_standin_internal.h"
#include "standin_contexts.h"

// Linked in when the build has the GL ES 1 driver; the references are weak otherwise.
#ifndef Y3D_STANDIN_LINKS_GL1
#pragma weak ystandinGL1ContextCreated
#pragma weak ystandinGL1ContextDestroyed
#pragma weak ystandinGL1SetCurrent
#pragma weak ystandinGL1HasCurrent
#endif

namespace ystandin_egl {

namespace {
bool present(void (*fn)()) { return fn != nullptr; }
#define Y_PRESENT1(fn) present(reinterpret_cast<void (*)()>(&fn))

void* gl1Library() {
  static void* library = []() -> void* {
    Dl_info info;
    if (!Y_PRESENT1(ystandinGL1ContextCreated) ||
        !dladdr(reinterpret_cast<void*>(&ystandinGL1ContextCreated), &info) || !info.dli_fname)
      return nullptr;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }();
  return library;
}
}  // namespace

void* gl1ContextCreated(EGLDisplay mesaDisplay, EGLContext context) {
  if (!Y_PRESENT1(ystandinGL1ContextCreated) || !mesa().eglQueryContext) return nullptr;
  EGLint type = 0;
  EGLint version = 0;
  if (!mesa().eglQueryContext(mesaDisplay, context, EGL_CONTEXT_CLIENT_TYPE, &type) || type != EGL_OPENGL_ES_API)
    return nullptr;
  if (!mesa().eglQueryContext(mesaDisplay, context, EGL_CONTEXT_CLIENT_VERSION, &version) || version != 1)
    return nullptr;
  return ystandinGL1ContextCreated(mesaDisplay, context, nullptr);
}

void gl1ContextDestroyed(void* gl1) {
  if (gl1 && Y_PRESENT1(ystandinGL1ContextDestroyed)) ystandinGL1ContextDestroyed(gl1);
}

void gl1SetCurrent(void* gl1) {
  if (Y_PRESENT1(ystandinGL1SetCurrent)) ystandinGL1SetCurrent(gl1);
}

bool gl1Current() { return Y_PRESENT1(ystandinGL1HasCurrent) && ystandinGL1HasCurrent() != 0; }

void* gl1Proc(const char* name) {
  void* library = gl1Library();
  return library && name && name[0] == 'g' && name[1] == 'l' ? dlsym(library, name) : nullptr;
}

}  // namespace ystandin_egl

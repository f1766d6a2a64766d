// EGL entry points beyond the driver table (EGL 1.5 and Mesa's display extensions). Where one is
// the same call as a table entry it goes through that entry's public function, so the tools
// library sees it; the others go on to Mesa with the display and config translated.
#include <vector>

#include "egl_standin_internal.h"

namespace ystandin_egl {

// The zero value of a result type (the failure value of every entry point here).
template <class T>
T zeroOf() {
  return T();
}

namespace {

// An EGLAttrib list as an EGLint list. False when a value does not fit or no EGL_NONE ends the
// list within its first 256 pairs; *out is left empty for a null list.
bool toIntList(const EGLAttrib* in, std::vector<EGLint>* out) {
  out->clear();
  if (!in) return true;
  for (int i = 0; i < 256; ++i) {
    EGLAttrib name = in[2 * i];
    if (name == EGL_NONE) {
      out->push_back(EGL_NONE);
      return true;
    }
    EGLAttrib value = in[2 * i + 1];
    if (name < INT32_MIN || name > INT32_MAX || value < INT32_MIN || value > INT32_MAX) return false;
    out->push_back(static_cast<EGLint>(name));
    out->push_back(static_cast<EGLint>(value));
  }
  return false;
}

const EGLint* listOrNull(const std::vector<EGLint>& list) { return list.empty() ? nullptr : list.data(); }

bool isX11(Display* d) { return d->platform == EGL_PLATFORM_X11_KHR; }

void trackSurface(Display* d, EGLSurface s, EGLint kind) {
  if (s == EGL_NO_SURFACE) return;
  std::lock_guard<std::mutex> lock(objectLock());
  d->surfaces.push_back(Surface{s, kind});
}

// A platform surface made by Mesa's own platform call (platforms other than X11).
template <class F, class L>
EGLSurface platformSurface(F fn, EGLDisplay dpy, EGLConfig config, void* native, const L* attribs, EGLint kind) {
  Display* d = findDisplay(dpy);
  EGLConfig mc;
  if (!d || !configToMesa(d, config, &mc)) return EGL_NO_SURFACE;
  EGLSurface s = callMesa(fn, d->mesa, mc, native, attribs);
  trackSurface(d, s, kind);
  return s;
}

}  // namespace

namespace drvx {

EGLDisplay eglGetPlatformDisplay(EGLenum platform, void* native_display, const EGLAttrib* attrib_list) {
  EGLDisplay md = callMesa(mesa().eglGetPlatformDisplay, platform, native_display, attrib_list);
  return handleOfMesaDisplay(md, platform);
}

EGLDisplay eglGetPlatformDisplayEXT(EGLenum platform, void* native_display, const EGLint* attrib_list) {
  EGLDisplay md = callMesa(mesa().eglGetPlatformDisplayEXT, platform, native_display, attrib_list);
  return handleOfMesaDisplay(md, platform);
}

// On X11 the platform calls take a pointer to the X window (or pixmap) id: the same call as
// eglCreateWindowSurface (eglCreatePixmapSurface) with the id.
EGLSurface eglCreatePlatformWindowSurface(EGLDisplay dpy, EGLConfig config, void* native_window,
                                          const EGLAttrib* attrib_list) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_NO_SURFACE;
  std::vector<EGLint> list;
  if (isX11(d) && native_window && toIntList(attrib_list, &list)) {
    return ::eglCreateWindowSurface(dpy, config, *static_cast<const unsigned long*>(native_window), listOrNull(list));
  }
  return platformSurface(mesa().eglCreatePlatformWindowSurface, dpy, config, native_window, attrib_list,
                         kWindowSurface);
}

EGLSurface eglCreatePlatformWindowSurfaceEXT(EGLDisplay dpy, EGLConfig config, void* native_window,
                                             const EGLint* attrib_list) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_NO_SURFACE;
  if (isX11(d) && native_window) {
    return ::eglCreateWindowSurface(dpy, config, *static_cast<const unsigned long*>(native_window), attrib_list);
  }
  return platformSurface(mesa().eglCreatePlatformWindowSurfaceEXT, dpy, config, native_window, attrib_list,
                         kWindowSurface);
}

EGLSurface eglCreatePlatformPixmapSurface(EGLDisplay dpy, EGLConfig config, void* native_pixmap,
                                          const EGLAttrib* attrib_list) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_NO_SURFACE;
  std::vector<EGLint> list;
  if (isX11(d) && native_pixmap && toIntList(attrib_list, &list)) {
    return ::eglCreatePixmapSurface(dpy, config, *static_cast<const unsigned long*>(native_pixmap), listOrNull(list));
  }
  return platformSurface(mesa().eglCreatePlatformPixmapSurface, dpy, config, native_pixmap, attrib_list,
                         kPixmapSurface);
}

EGLSurface eglCreatePlatformPixmapSurfaceEXT(EGLDisplay dpy, EGLConfig config, void* native_pixmap,
                                             const EGLint* attrib_list) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_NO_SURFACE;
  if (isX11(d) && native_pixmap) {
    return ::eglCreatePixmapSurface(dpy, config, *static_cast<const unsigned long*>(native_pixmap), attrib_list);
  }
  return platformSurface(mesa().eglCreatePlatformPixmapSurfaceEXT, dpy, config, native_pixmap, attrib_list,
                         kPixmapSurface);
}

// EGL 1.5 syncs are the KHR syncs with EGLAttrib lists (EGLAttrib and EGLAttribKHR are the same).
EGLSync eglCreateSync(EGLDisplay dpy, EGLenum type, const EGLAttrib* attrib_list) {
  return ::eglCreateSync64KHR(dpy, type, reinterpret_cast<const EGLAttribKHR*>(attrib_list));
}
EGLBoolean eglDestroySync(EGLDisplay dpy, EGLSync sync) { return ::eglDestroySyncKHR(dpy, sync); }
EGLint eglClientWaitSync(EGLDisplay dpy, EGLSync sync, EGLint flags, EGLTime timeout) {
  return ::eglClientWaitSyncKHR(dpy, sync, flags, timeout);
}
EGLBoolean eglWaitSync(EGLDisplay dpy, EGLSync sync, EGLint flags) {
  return ::eglWaitSyncKHR(dpy, sync, flags) == EGL_TRUE ? EGL_TRUE : EGL_FALSE;
}

EGLImage eglCreateImage(EGLDisplay dpy, EGLContext ctx, EGLenum target, EGLClientBuffer buffer,
                        const EGLAttrib* attrib_list) {
  std::vector<EGLint> list;
  if (toIntList(attrib_list, &list)) return ::eglCreateImageKHR(dpy, ctx, target, buffer, listOrNull(list));
  // A value that needs the 64-bit list: Mesa's own call (the image is then not enumerated).
  return forwardDisplay(mesa().eglCreateImage, dpy, ctx, target, buffer, attrib_list);
}
EGLBoolean eglDestroyImage(EGLDisplay dpy, EGLImage image) { return ::eglDestroyImageKHR(dpy, image); }

// Damage is a hint: a whole swap shows the same pixels, and it is the call the tools library sees.
EGLBoolean eglSwapBuffersWithDamageKHR(EGLDisplay dpy, EGLSurface surface, const EGLint*, EGLint) {
  return ::eglSwapBuffers(dpy, surface);
}
EGLBoolean eglSwapBuffersWithDamageEXT(EGLDisplay dpy, EGLSurface surface, const EGLint*, EGLint) {
  return ::eglSwapBuffers(dpy, surface);
}

EGLint eglLabelObjectKHR(EGLDisplay display, EGLenum objectType, EGLObjectKHR object, EGLLabelKHR label) {
  const Mesa& m = mesa();
  if (display == EGL_NO_DISPLAY) return callMesa(m.eglLabelObjectKHR, display, objectType, object, label);
  Display* d = findDisplay(display);
  if (!d) return EGL_BAD_DISPLAY;
  // A display labels itself: the object is the display handle too.
  EGLObjectKHR o = objectType == EGL_OBJECT_DISPLAY_KHR ? static_cast<EGLObjectKHR>(d->mesa) : object;
  return callMesa(m.eglLabelObjectKHR, d->mesa, objectType, o, label);
}

#define Y_EGLX_DISPLAY(ret, name, params, args) \
  template <class... A>                         \
  ret name(EGLDisplay dpy, A... a) {            \
    return forwardDisplay(mesa().name, dpy, a...); \
  }
#define Y_EGLX_CUSTOM(ret, name, params, args)
#define Y_EGLX(ret, name, params, args, kind) Y_EGLX_##kind(ret, name, params, args)
#include "egl_standin_extra.def"
#undef Y_EGLX_DISPLAY
#undef Y_EGLX_CUSTOM

}  // namespace drvx
}  // namespace ystandin_egl

#define Y_EGLX(ret, name, params, args, kind)                  \
  extern "C" YSTANDIN_EGL_EXPORT ret name params {               \
    try {                                                        \
      return ystandin_egl::drvx::name args;                      \
    } catch (...) {                                              \
      ystandin_egl::setError(EGL_BAD_ALLOC);                     \
      return ystandin_egl::zeroOf<ret>();                        \
    }                                                            \
  }
#include "egl_standin_extra.def"

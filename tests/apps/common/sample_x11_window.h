// The X window our sample programs draw into with --window: the EGL config's visual, a colormap
// of its own, mapped (waited for, bounded) before the EGL window surface is made on it.
#pragma once

#include <EGL/egl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

struct SampleX11Window {
  Display* xdpy = nullptr;
  Window xwin = 0;
  Colormap xcmap = 0;
};

// Opens the X display named by DISPLAY; says so and answers false without one.
inline bool sampleOpenX11Display(const char* prog, SampleX11Window* w) {
  w->xdpy = XOpenDisplay(nullptr);
  if (w->xdpy) return true;
  const char* d = getenv("DISPLAY");
  fprintf(stderr, "%s: cannot open the X display '%s' (use --pbuffer to draw without one)\n", prog, d ? d : "");
  return false;
}

// Makes and maps a width x height window with the visual of `config`.
inline bool sampleCreateX11Window(const char* prog, SampleX11Window* w, EGLDisplay dpy, EGLConfig config, int width,
                                  int height) {
  EGLint visualId = 0;
  if (!eglGetConfigAttrib(dpy, config, EGL_NATIVE_VISUAL_ID, &visualId)) {
    fprintf(stderr, "%s: eglGetConfigAttrib(EGL_NATIVE_VISUAL_ID) failed (0x%x)\n", prog,
            static_cast<unsigned>(eglGetError()));
    return false;
  }
  XVisualInfo tmpl{};
  tmpl.visualid = static_cast<VisualID>(visualId);
  int n = 0;
  XVisualInfo* vi = XGetVisualInfo(w->xdpy, VisualIDMask, &tmpl, &n);
  if (!vi || n <= 0) {
    fprintf(stderr, "%s: the X server has no visual 0x%x for the EGL config\n", prog,
            static_cast<unsigned>(visualId));
    if (vi) XFree(vi);
    return false;
  }
  Window root = RootWindow(w->xdpy, vi->screen);
  w->xcmap = XCreateColormap(w->xdpy, root, vi->visual, AllocNone);
  XSetWindowAttributes swa{};
  swa.colormap = w->xcmap;
  swa.background_pixel = 0;
  swa.border_pixel = 0;
  swa.event_mask = StructureNotifyMask;
  w->xwin = XCreateWindow(w->xdpy, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                          vi->depth, InputOutput, vi->visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask,
                          &swa);
  XFree(vi);
  XStoreName(w->xdpy, w->xwin, prog);
  XMapWindow(w->xdpy, w->xwin);
  // Drawing does not depend on the window being mapped (pixels are read from the back buffer
  // before each swap), so the wait is bounded.
  for (int tries = 0; tries < 200; ++tries) {
    XEvent ev;
    if (XCheckTypedWindowEvent(w->xdpy, w->xwin, MapNotify, &ev)) break;
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return true;
}

inline void sampleCloseX11(SampleX11Window* w) {
  if (!w->xdpy) return;
  if (w->xwin) XDestroyWindow(w->xdpy, w->xwin);
  if (w->xcmap) XFreeColormap(w->xdpy, w->xcmap);
  XCloseDisplay(w->xdpy);
  *w = SampleX11Window{};
}

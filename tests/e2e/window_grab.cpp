// Reads the contents of a program's window from an X server (kept apart from the tests, whose
// headers clash with Xlib's macros).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>

#include <vector>

// The first mapped top-level window of the display, as pixel values row by row; false when the
// display cannot be opened or shows no such window.
bool y3dGrabFirstWindow(const char* display, int* width, int* height, std::vector<uint32_t>* pixels) {
  Display* dpy = XOpenDisplay(display);
  if (!dpy) return false;
  bool found = false;
  Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable || a.width < 16) continue;
      XImage* image = XGetImage(dpy, children[i], 0, 0, static_cast<unsigned>(a.width),
                                static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
      if (!image) continue;
      pixels->clear();
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) pixels->push_back(static_cast<uint32_t>(XGetPixel(image, x, y)));
      XDestroyImage(image);
      *width = a.width;
      *height = a.height;
      found = true;
    }
    if (children) XFree(children);
  }
  XCloseDisplay(dpy);
  return found;
}

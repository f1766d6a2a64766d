// Inside the stand-in EGL driver: Mesa's entry points, the objects the driver tracks, the error
// state and the test hooks. Nothing here is exported.
#ifndef Y3D_EGL_STANDIN_INTERNAL_H
#define Y3D_EGL_STANDIN_INTERNAL_H

#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "egl_standin.h"

#define YSTANDIN_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace ystandin_egl {

enum Slot : int {
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...) kSlot_##name = slot,
#include "egl.def"
  kSlotCount
};
static_assert(kSlotCount == 65, "the EGL driver table has 65 slots");

// ---- Mesa ----
// Mesa's EGL, opened by its absolute path with local binding; one pointer per EGL name the
// driver knows (null where Mesa has no such entry point).
struct Mesa {
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...) decltype(&::name) name;
#include "egl.def"
#define Y_EGLX(ret, name, params, args, kind) decltype(&::name) name;
#include "egl_standin_extra.def"
  // Display-free entry points handed out as they are.
  void* eglQueryDevicesEXT;
  void* eglQueryDeviceStringEXT;
  void* eglQueryDeviceAttribEXT;
  void* eglDebugMessageControlKHR;
  void* eglQueryDebugKHR;
  void* library;
};
// Loads Mesa on first use; the fields stay null when it cannot be loaded.
const Mesa& mesa();

// ---- errors ----
// The EGL error of the calling thread. Calls the driver answers itself set it; calls that go on
// to Mesa hand it back to Mesa (kAskMesa), whose own error then counts.
constexpr EGLint kAskMesa = -1;
extern thread_local EGLint t_error;
inline void setError(EGLint error) { t_error = error; }
inline void askMesa() { t_error = kAskMesa; }

// ---- tracked objects ----
enum SurfaceKind : EGLint {
  kPixmapSurface = EGL_PIXMAP_SURFACE_TSVR,
  kPbufferSurface = EGL_PBUFFER_SURFACE_TSVR,
  kWindowSurface = EGL_WINDOW_SURFACE_TSVR,
};

struct Surface {
  EGLSurface handle;
  EGLint kind;
};
struct Context {
  EGLContext handle;
  void* gl;  // the GL ES 2/3 driver's handle of the context
  void* gl1 = nullptr;  // the GL ES 1 driver's, for a context of client version 1
};
struct Image {
  EGLImageKHR handle;
  EGLenum target;
  EGLClientBuffer buffer;
  EGLint level;
  EGLint zoffset;
  bool yuv;
  EGLint yuvLayout;
  const void* yuvData;
};

// One display. Handles are small integers counting up from 1 in the order the program first
// asked for the displays, so a program gets the same handles on every run (1 for a program with
// one display).
struct Display {
  EGLDisplay handle = EGL_NO_DISPLAY;
  EGLDisplay mesa = EGL_NO_DISPLAY;
  EGLenum platform = 0;  // 0: eglGetDisplay (the native platform)
  bool initialised = false;
  EGLint swapInterval = 1;
  std::map<EGLint, EGLConfig> configs;  // EGL_CONFIG_ID -> Mesa's config
  std::vector<Surface> surfaces;        // in creation order
  std::vector<Context> contexts;
  std::vector<Image> images;
};

// The lock of everything tracked. Never held while calling out of the driver (the GL ES 2/3
// driver, the tools library) and never while calling Mesa.
std::mutex& objectLock();
// The display of a handle, or null (sets EGL_BAD_DISPLAY). Displays live as long as the process.
Display* findDisplay(EGLDisplay handle);
// The handle of a Mesa display, registered as a new display when it is new.
EGLDisplay handleOfMesaDisplay(EGLDisplay mesaDisplay, EGLenum platform);
std::vector<Display*> allDisplays();

// Calls Mesa's entry point, handing the error state back to Mesa. A missing entry point answers
// the call's zero value with EGL_BAD_ACCESS.
template <class F, class... A>
auto callMesa(F fn, A... a) -> decltype(fn(a...)) {
  using R = decltype(fn(a...));
  if (!fn) {
    setError(EGL_BAD_ACCESS);
    return R();
  }
  askMesa();
  return fn(a...);
}

// Translates the display (first argument) and calls Mesa.
template <class F, class... A>
auto forwardDisplay(F fn, EGLDisplay dpy, A... a) -> decltype(fn(dpy, a...)) {
  using R = decltype(fn(dpy, a...));
  Display* d = findDisplay(dpy);
  if (!d) return R();
  return callMesa(fn, d->mesa, a...);
}

// Mesa's config of a config handle (which is its EGL_CONFIG_ID). EGL_NO_CONFIG_KHR stays null.
// Answers false (with the EGL error set) for a handle the display does not have.
bool configToMesa(Display* display, EGLConfig config, EGLConfig* out);
// The handle of a Mesa config (its EGL_CONFIG_ID), remembered both ways.
EGLConfig configFromMesa(Display* display, EGLConfig mesaConfig);
void forgetConfigs(Display* display);

// ---- the tools library ----
// The tools library, opened on first use (null when it is not installed).
void* toolsLibrary();
void toolsInit(EGLDisplay handle);
void toolsRelease(EGLDisplay handle);

// ---- the GL ES 2/3 driver ----
void* glContextCreated(EGLDisplay mesaDisplay, EGLContext context, void* shareGL);
void glContextDestroyed(void* gl);
void glSetCurrent(void* gl);
void* glHandleOf(EGLContext context);
// The GL ES 2/3 driver's own export of a GL name, or null.
void* glProc(const char* name);
// Whether the GL ES 2/3 driver serves a GL name: 1 yes, 0 it is a call of its table that it cannot
// serve (in no context seen so far), -1 not a call of its table (or no such driver).
int glProcServed(const char* name);

// ---- the GL ES 1 driver ----
// Its handle of a context Mesa made with client version 1 (null for any other context, or
// without the driver).
void* gl1ContextCreated(EGLDisplay mesaDisplay, EGLContext context);
void gl1ContextDestroyed(void* gl1);
void gl1SetCurrent(void* gl1);
void* gl1HandleOf(EGLContext context);
// Whether the calling thread's current context is the GL ES 1 driver's.
bool gl1Current();
// The GL ES 1 driver's public entry point of a GL name, or null.
void* gl1Proc(const char* name);

// ---- dispatch ----
// The driver's own public entry point of an EGL name it serves, or null.
void* servedProc(const char* name);
// Mesa's entry point of a display-free EGL name that is handed out as it is, or null.
void* passThroughProc(const char* name);

// ---- test hooks ----
// Non-zero while a journal records or a fault is set: the only cost of the hooks otherwise.
extern std::atomic<uint32_t> g_hooks;
void journal(uint32_t kind, int32_t slot, int32_t target, uint64_t value);
bool slotFails(int slot);
inline bool hooksOn() { return YSTANDIN_UNLIKELY(g_hooks.load(std::memory_order_relaxed) != 0); }

}  // namespace ystandin_egl

#endif

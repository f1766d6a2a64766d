// The driver's own implementation of the 65 EGL driver-table entry points, exported as
// "yeglDrvAPI_" <name>. Calls go on to Mesa with the driver's display and config handles
// translated; what only the vendor's driver has (enumerations, private queries) is answered here.
#include <dlfcn.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <type_traits>

#include "egl_standin_internal.h"
#include "egl_standin_test_control.h"

namespace ystandin_egl {
namespace {

// Carries out the EGL calls by translating the display and config handles, calling Mesa and
// recording what Mesa does not report back. Surfaces, contexts and images keep Mesa's own handle
// values and are listed per display; the create calls add to these lists, the destroy calls and
// eglTerminate remove from them, and the enumerations and private queries read them. The object
// lock guards these lists and is released before calls into Mesa, the GL drivers or the tools
// module. Context calls also keep the GL ES 1 and GL ES 2/3 drivers in step. Errors the driver
// raises itself are reported by eglGetError ahead of Mesa's.
EGLint kindOfSurface(Display* d, EGLSurface surface) {
  std::lock_guard<std::mutex> lock(objectLock());
  for (const Surface& s : d->surfaces) {
    if (s.handle == surface) return s.kind;
  }
  return 0;
}

void trackSurface(Display* d, EGLSurface surface, EGLint kind) {
  // A failed creation is ignored here, so the create calls can pass on Mesa's result without
  // checking it first.
  if (surface == EGL_NO_SURFACE) return;
  std::lock_guard<std::mutex> lock(objectLock());
  for (Surface& s : d->surfaces) {
    // A handle that is already listed gets the new kind in place. The list then holds it once, and
    // kindOfSurface, which stops at the first match, cannot find an old kind.
    if (s.handle == surface) {
      s.kind = kind;
      return;
    }
  }
  d->surfaces.push_back(Surface{surface, kind});
}

// Takes the object lock itself, so the caller must not be holding it. A handle that is not in the
// list changes nothing.
template <class T>
void untrack(std::vector<T>& list, decltype(T::handle) handle) {
  std::lock_guard<std::mutex> lock(objectLock());
  list.erase(std::remove_if(list.begin(), list.end(), [&](const T& t) { return t.handle == handle; }), list.end());
}

// Up to this many name-value pairs of an attribute list are read; a longer list is malformed.
constexpr int kMaxAttribPairs = 256;

EGLint attribValue(const EGLint* list, EGLint name, EGLint otherwise) {
  if (!list) return otherwise;
  // Names are at even positions and values at odd ones, so the end mark is looked for just where a
  // name is due. The first match wins; a list with no end mark within the limit gives the default.
  for (int i = 0; i < kMaxAttribPairs && list[2 * i] != EGL_NONE; ++i) {
    if (list[2 * i] == name) return list[2 * i + 1];
  }
  return otherwise;
}

// Copies up to max handles, or answers the count when the array is null.
template <class H>
EGLBoolean enumerate(const std::vector<H>& all, H* out, EGLint max, EGLint* num) {
  // A negative max has to be refused before the cast to size_t below, which would turn it into a
  // huge count and let every handle be copied.
  if (!num || max < 0) {
    setError(EGL_BAD_PARAMETER);
    return EGL_FALSE;
  }
  if (!out) {
    *num = static_cast<EGLint>(all.size());
  } else {
    // With five handles and room for three, three are copied and num becomes 3. To learn the full
    // count the caller asks with a null array first.
    size_t n = std::min(all.size(), static_cast<size_t>(max));
    std::copy(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), out);
    *num = static_cast<EGLint>(n);
  }
  setError(EGL_SUCCESS);
  return EGL_TRUE;
}

// Copies the handles under the lock, so that enumerate can then work on a private list while other
// threads create or destroy objects.
template <class T>
std::vector<decltype(T::handle)> handlesOf(const std::vector<T>& list) {
  std::lock_guard<std::mutex> lock(objectLock());
  std::vector<decltype(T::handle)> out;
  out.reserve(list.size());
  for (const T& t : list) out.push_back(t.handle);
  return out;
}

// The vendor calls Mesa has no counterpart for: they fail as a driver without the feature does.
template <class R>
R unsupported() {
  setError(EGL_BAD_ACCESS);
  // The value-initialised result is EGL_FALSE for a boolean and null for a pointer handle, the
  // failure values of the calls that use this.
  return R();
}

// eglGetConfigs and eglChooseConfig: Mesa fills a scratch array, the caller gets config ids.
template <class Call>
EGLBoolean configList(Display* d, EGLConfig* configs, EGLint configSize, EGLint* num, Call call) {
  const Mesa& m = mesa();
  // A null array asks for the count alone; no config is returned, so there is nothing to translate
  // and Mesa writes num directly.
  if (!configs) return call(nullptr, configSize);
  // num is read after the call to learn how many configs Mesa wrote, so it cannot be null on this
  // path.
  if (!num) {
    setError(EGL_BAD_PARAMETER);
    return EGL_FALSE;
  }
  // The number of configs Mesa has bounds the scratch array, so a caller passing a very large
  // config_size does not cause an allocation of that size.
  EGLint total = 0;
  if (!callMesa(m.eglGetConfigs, d->mesa, nullptr, 0, &total)) return EGL_FALSE;
  // A negative size is passed on unchanged, leaving the verdict on it to Mesa.
  EGLint size = configSize < 0 ? configSize : std::min(configSize, total);
  // There is at least one element because data() of an empty vector may be null, and Mesa would
  // take a null array as a request for the count.
  std::vector<EGLConfig> scratch(static_cast<size_t>(std::max<EGLint>(size, 1)));
  EGLBoolean ok = call(scratch.data(), size);
  if (ok) {
    // The count is held between 0 and the scratch size before it is used as a loop bound. With
    // size 4 and a reported count of 3, three configs are translated and num stays 3.
    EGLint n = std::min(std::max<EGLint>(*num, 0), std::max<EGLint>(size, 0));
    for (EGLint i = 0; i < n; ++i) configs[i] = configFromMesa(d, scratch[static_cast<size_t>(i)]);
    *num = n;
    setError(EGL_SUCCESS);
  }
  return ok;
}

}  // namespace

// The implementations, one per slot, with the signature of the EGL function.
namespace drv {

EGLint eglGetError(void) {
  const Mesa& m = mesa();
  EGLint own = t_error;
  // Any value other than kAskMesa is an error, or success, that the driver set itself. It is
  // handed out once: the mark is reset before returning, so the next query goes to Mesa.
  if (own != kAskMesa) {
    // The driver answered the last call itself; Mesa's pending error belongs to an older call.
    t_error = kAskMesa;
    // Called for its side effect: eglGetError clears the error it returns. Without this, the next
    // query would report Mesa's older error as if it were new.
    if (m.eglGetError) m.eglGetError();
    return own;
  }
  return m.eglGetError ? m.eglGetError() : EGL_SUCCESS;
}

EGLDisplay eglGetDisplay(EGLNativeDisplayType display_id) {
  EGLDisplay md = callMesa(mesa().eglGetDisplay, display_id);
  return handleOfMesaDisplay(md, 0);
}

EGLBoolean eglInitialize(EGLDisplay dpy, EGLint* major, EGLint* minor) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  EGLBoolean ok = callMesa(mesa().eglInitialize, d->mesa, major, minor);
  // If Mesa fails, the initialised flag is left alone and the tools module is not started.
  if (!ok) return ok;
  bool first;
  {
    std::lock_guard<std::mutex> lock(objectLock());
    // The flag is tested and set under one lock, so of several threads initialising the same
    // display just one starts the tools module. Repeated calls find it set and skip that step.
    first = !d->initialised;
    d->initialised = true;
  }
  // The EGL tools module starts where the vendor's driver starts it: with the display.
  if (first) toolsInit(d->handle);
  setError(EGL_SUCCESS);
  return ok;
}

EGLBoolean eglTerminate(EGLDisplay dpy) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  // The contexts are moved out under the lock and released after it, so the GL drivers are called
  // without the lock held. Swapping also empties the display's list, so no other thread can
  // release the same contexts again.
  std::vector<Context> contexts;
  {
    std::lock_guard<std::mutex> lock(objectLock());
    contexts.swap(d->contexts);
    d->surfaces.clear();
    d->images.clear();
  }
  // The GL drivers give up their contexts before Mesa terminates the display those contexts belong
  // to.
  for (const Context& c : contexts) {
    glContextDestroyed(c.gl);
    gl1ContextDestroyed(c.gl1);
  }
  EGLBoolean ok = callMesa(mesa().eglTerminate, d->mesa);
  if (!ok) return ok;
  bool was;
  {
    std::lock_guard<std::mutex> lock(objectLock());
    // Pairs toolsRelease with toolsInit: a display that was never initialised, or was terminated
    // already, has the flag clear and does not release the tools module again. A later
    // eglInitialize starts it anew.
    was = d->initialised;
    d->initialised = false;
    d->configs.clear();
    // Back to EGL's default interval, so that eglQueryDisplay does not report the setting from
    // before the termination.
    d->swapInterval = 1;
  }
  if (was) toolsRelease(d->handle);
  setError(EGL_SUCCESS);
  return ok;
}

const char* eglQueryString(EGLDisplay dpy, EGLint name) {
  // EGL allows this query without a display, for the client's strings. There is no handle to
  // translate, so a display lookup would wrongly reject it.
  if (dpy == EGL_NO_DISPLAY) return callMesa(mesa().eglQueryString, EGL_NO_DISPLAY, name);
  return forwardDisplay(mesa().eglQueryString, dpy, name);
}

EGLBoolean eglGetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint config_size, EGLint* num_config) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  // configList decides which array and size Mesa gets, while the count goes straight to the
  // caller's num_config, where configList reads it back.
  return configList(d, configs, config_size, num_config, [&](EGLConfig* scratch, EGLint size) {
    return callMesa(mesa().eglGetConfigs, d->mesa, scratch, size, num_config);
  });
}

EGLBoolean eglChooseConfig(EGLDisplay dpy, const EGLint* attrib_list, EGLConfig* configs, EGLint config_size,
                           EGLint* num_config) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  return configList(d, configs, config_size, num_config, [&](EGLConfig* scratch, EGLint size) {
    return callMesa(mesa().eglChooseConfig, d->mesa, attrib_list, scratch, size, num_config);
  });
}

EGLBoolean eglGetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value) {
  Display* d = findDisplay(dpy);
  EGLConfig mc;
  // The order matters: the display must be found before its configs can be searched. The same test
  // guards each of the calls that take a config.
  if (!d || !configToMesa(d, config, &mc)) return EGL_FALSE;
  return callMesa(mesa().eglGetConfigAttrib, d->mesa, mc, attribute, value);
}

EGLSurface eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win,
                                  const EGLint* attrib_list) {
  Display* d = findDisplay(dpy);
  EGLConfig mc;
  if (!d || !configToMesa(d, config, &mc)) return EGL_NO_SURFACE;
  EGLSurface s = callMesa(mesa().eglCreateWindowSurface, d->mesa, mc, win, attrib_list);
  // The kind is recorded at creation because eglQuerySurface later answers EGL_SURFACE_TYPE from
  // it.
  trackSurface(d, s, kWindowSurface);
  return s;
}

EGLSurface eglCreatePbufferSurface(EGLDisplay dpy, EGLConfig config, const EGLint* attrib_list) {
  Display* d = findDisplay(dpy);
  EGLConfig mc;
  if (!d || !configToMesa(d, config, &mc)) return EGL_NO_SURFACE;
  EGLSurface s = callMesa(mesa().eglCreatePbufferSurface, d->mesa, mc, attrib_list);
  trackSurface(d, s, kPbufferSurface);
  return s;
}

EGLSurface eglCreatePixmapSurface(EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap,
                                  const EGLint* attrib_list) {
  Display* d = findDisplay(dpy);
  EGLConfig mc;
  if (!d || !configToMesa(d, config, &mc)) return EGL_NO_SURFACE;
  EGLSurface s = callMesa(mesa().eglCreatePixmapSurface, d->mesa, mc, pixmap, attrib_list);
  trackSurface(d, s, kPixmapSurface);
  return s;
}

EGLBoolean eglDestroySurface(EGLDisplay dpy, EGLSurface surface) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  EGLBoolean ok = callMesa(mesa().eglDestroySurface, d->mesa, surface);
  // The record goes only when Mesa has destroyed the surface; after a failure the surface is still
  // listed and can still be queried.
  if (ok) untrack(d->surfaces, surface);
  return ok;
}

EGLBoolean eglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint* value) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  if (attribute == EGL_SURFACE_TYPE) {
    // The vendor's driver answers the kind of the surface (EGL has this only as a config attribute).
    if (EGLint kind = kindOfSurface(d, surface)) {
      if (!value) {
        setError(EGL_BAD_PARAMETER);
        return EGL_FALSE;
      }
      *value = kind;
      setError(EGL_SUCCESS);
      return EGL_TRUE;
    }
  }
  return callMesa(mesa().eglQuerySurface, d->mesa, surface, attribute, value);
}

// These calls take no display and use the thread's current state, so there is nothing to
// translate.
EGLBoolean eglBindAPI(EGLenum api) { return callMesa(mesa().eglBindAPI, api); }
EGLenum eglQueryAPI(void) { return callMesa(mesa().eglQueryAPI); }
EGLBoolean eglWaitClient(void) { return callMesa(mesa().eglWaitClient); }

EGLBoolean eglReleaseThread(void) {
  EGLBoolean ok = callMesa(mesa().eglReleaseThread);
  if (ok) {
    // After the release the thread has no current context in Mesa. Both GL drivers have to forget
    // theirs as well, or GL calls on this thread would still find the old one.
    glSetCurrent(nullptr);
    gl1SetCurrent(nullptr);
  }
  return ok;
}

EGLSurface eglCreatePbufferFromClientBuffer(EGLDisplay dpy, EGLenum buftype, EGLClientBuffer buffer,
                                            EGLConfig config, const EGLint* attrib_list) {
  Display* d = findDisplay(dpy);
  EGLConfig mc;
  if (!d || !configToMesa(d, config, &mc)) return EGL_NO_SURFACE;
  EGLSurface s = callMesa(mesa().eglCreatePbufferFromClientBuffer, d->mesa, buftype, buffer, mc, attrib_list);
  // Tracked as a pbuffer, since that is what the call creates, whatever kind of client buffer it
  // was made from.
  trackSurface(d, s, kPbufferSurface);
  return s;
}

EGLBoolean eglSurfaceAttrib(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint value) {
  // The surface is passed on as it is, because the create calls returned Mesa's own handle; just
  // the display differs.
  return forwardDisplay(mesa().eglSurfaceAttrib, dpy, surface, attribute, value);
}
EGLBoolean eglBindTexImage(EGLDisplay dpy, EGLSurface surface, EGLint buffer) {
  return forwardDisplay(mesa().eglBindTexImage, dpy, surface, buffer);
}
EGLBoolean eglReleaseTexImage(EGLDisplay dpy, EGLSurface surface, EGLint buffer) {
  return forwardDisplay(mesa().eglReleaseTexImage, dpy, surface, buffer);
}

EGLBoolean eglSwapInterval(EGLDisplay dpy, EGLint interval) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  EGLBoolean ok = callMesa(mesa().eglSwapInterval, d->mesa, interval);
  if (ok) {
    std::lock_guard<std::mutex> lock(objectLock());
    // Keeps the interval as the caller gave it, for eglQueryDisplay, and only once Mesa has
    // accepted it.
    d->swapInterval = interval;
  }
  return ok;
}

EGLContext eglCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share_context, const EGLint* attrib_list) {
  Display* d = findDisplay(dpy);
  EGLConfig mc;
  if (!d || !configToMesa(d, config, &mc)) return EGL_NO_CONTEXT;
  // share_context is already Mesa's handle. The GL ES 2/3 driver needs its own context for the
  // same sharing, which is why glHandleOf looks it up below.
  EGLContext c = callMesa(mesa().eglCreateContext, d->mesa, mc, share_context, attrib_list);
  if (c == EGL_NO_CONTEXT) return c;
  // The GL driver of the context's version makes its own context for it (and starts its tools
  // module), as the vendor's driver does at context creation: GL ES 1 for client version 1,
  // GL ES 2/3 otherwise.
  void* gl1 = gl1ContextCreated(d->mesa, c);
  // The GL ES 2/3 driver is asked just when the GL ES 1 driver did not take the context, so at
  // most one of gl and gl1 is set in the record. eglMakeCurrent and the destroy calls still
  // address both drivers.
  void* gl = gl1 ? nullptr : glContextCreated(d->mesa, c, glHandleOf(share_context));
  {
    std::lock_guard<std::mutex> lock(objectLock());
    d->contexts.push_back(Context{c, gl, gl1});
  }
  setError(EGL_SUCCESS);
  return c;
}

EGLBoolean eglDestroyContext(EGLDisplay dpy, EGLContext ctx) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  bool known = false;
  void* gl = nullptr;
  void* gl1 = nullptr;
  {
    // The entry is taken out under the lock and its GL contexts are released after it. A second
    // destroy of the same handle finds no entry, so the GL drivers are not asked to release twice.
    std::lock_guard<std::mutex> lock(objectLock());
    for (auto it = d->contexts.begin(); it != d->contexts.end(); ++it) {
      if (it->handle == ctx) {
        known = true;
        gl = it->gl;
        gl1 = it->gl1;
        d->contexts.erase(it);
        break;
      }
    }
  }
  if (known) {
    glContextDestroyed(gl);
    gl1ContextDestroyed(gl1);
  }
  // Mesa comes last. By now the handle is off the list, so if Mesa gives the same value to a new
  // context, the old entry cannot be mistaken for it.
  return callMesa(mesa().eglDestroyContext, d->mesa, ctx);
}

EGLBoolean eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx) {
  // Without a display the call goes on with EGL_NO_DISPLAY and Mesa judges it; a display that is
  // given must be a known one.
  EGLDisplay md = EGL_NO_DISPLAY;
  if (dpy != EGL_NO_DISPLAY) {
    Display* d = findDisplay(dpy);
    if (!d) return EGL_FALSE;
    md = d->mesa;
  }
  EGLBoolean ok = callMesa(mesa().eglMakeCurrent, md, draw, read, ctx);
  // The GL drivers follow only a successful switch. After a failure Mesa keeps the previous
  // context current, and so do they.
  if (ok) {
    // Both GL drivers are told: the context is one driver's, and none of the other's.
    glSetCurrent(glHandleOf(ctx));
    gl1SetCurrent(gl1HandleOf(ctx));
  }
  return ok;
}

// Contexts and surfaces carry Mesa's handle values, so these answers go back unchanged; the
// current display below has to be turned into the driver's handle.
EGLContext eglGetCurrentContext(void) { return callMesa(mesa().eglGetCurrentContext); }
EGLSurface eglGetCurrentSurface(EGLint readdraw) { return callMesa(mesa().eglGetCurrentSurface, readdraw); }

EGLDisplay eglGetCurrentDisplay(void) {
  return handleOfMesaDisplay(callMesa(mesa().eglGetCurrentDisplay), 0);
}

EGLBoolean eglQueryContext(EGLDisplay dpy, EGLContext ctx, EGLint attribute, EGLint* value) {
  return forwardDisplay(mesa().eglQueryContext, dpy, ctx, attribute, value);
}

EGLBoolean eglWaitGL(void) { return callMesa(mesa().eglWaitGL); }
EGLBoolean eglWaitNative(EGLint engine) { return callMesa(mesa().eglWaitNative, engine); }

namespace {
// The tools library's driver-time profile: a swap is the driver's EGL work (API type 1) and the
// resolve of the frame; its value is the swap's number, its flag 1 (a frame's end).
struct SwapProfile {
  void (*enter)(unsigned int) = nullptr;
  void (*exit)() = nullptr;
  void (*resolveEnter)() = nullptr;
  void (*resolveExit)(uint32_t, uint8_t) = nullptr;
  static const SwapProfile& get() {
    // The lookup runs once, on the first swap, and its outcome is kept for the life of the
    // process, even when no tools library was found. Initialising a local static is thread-safe in
    // C++.
    static const SwapProfile p = [] {
      SwapProfile r;
      if (void* tools = toolsLibrary()) {
        r.enter = reinterpret_cast<void (*)(unsigned int)>(dlsym(tools, "y3dToolsDriverProfileEnter"));
        r.exit = reinterpret_cast<void (*)()>(dlsym(tools, "y3dToolsDriverProfileExit"));
        r.resolveEnter = reinterpret_cast<void (*)()>(dlsym(tools, "y3dToolsDriverProfileResolveEnter"));
        r.resolveExit = reinterpret_cast<void (*)(uint32_t, uint8_t)>(dlsym(tools, "y3dToolsDriverProfileResolveExit"));
      }
      // All four functions or none: if one is missing, the rest are cleared too. eglSwapBuffers
      // can therefore test enter alone before calling all of them.
      if (!r.enter || !r.exit || !r.resolveEnter || !r.resolveExit) r = SwapProfile();
      return r;
    }();
    return p;
  }
};
// Numbers the profiled swaps across all displays and surfaces. Relaxed order is enough, because
// threads need distinct numbers and no other data depends on the counter.
std::atomic<uint32_t> g_swaps{0};
}  // namespace

EGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) {
  const SwapProfile& profile = SwapProfile::get();
  if (!profile.enter) return forwardDisplay(mesa().eglSwapBuffers, dpy, surface);
  // The calls nest: the driver scope opens first and closes last, with the resolve scope around
  // the swap inside it. The first swap reports number 1, since fetch_add returns the value before
  // the addition; a swap that fails is counted too.
  profile.enter(1);
  profile.resolveEnter();
  EGLBoolean ok = forwardDisplay(mesa().eglSwapBuffers, dpy, surface);
  profile.resolveExit(g_swaps.fetch_add(1, std::memory_order_relaxed) + 1, 1);
  profile.exit();
  return ok;
}
EGLBoolean eglCopyBuffers(EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target) {
  return forwardDisplay(mesa().eglCopyBuffers, dpy, surface, target);
}

__eglMustCastToProperFunctionPointerType eglGetProcAddress(const char* procname) {
  using Proc = __eglMustCastToProperFunctionPointerType;
  if (!procname) return nullptr;
  // Names the driver serves come first, so a program gets the public entry points, which take the
  // driver's handles, and not Mesa's functions of the same name.
  if (void* p = servedProc(procname)) return reinterpret_cast<Proc>(p);
  if (strncmp(procname, "egl", 3) == 0) {
    // An EGL name the driver does not serve would reach Mesa with the driver's handles: only
    // the display-free ones are handed out.
    return reinterpret_cast<Proc>(passThroughProc(procname));
  }
  // GL names: the public entry points of the GL driver of the current context's API first, then
  // the GL ES 2/3 driver's, the GL ES 1 driver's, and Mesa's. A call of the GL ES 2/3 driver's
  // table that it cannot serve has no address: Mesa's would be a stub that does nothing.
  if (gl1Current()) {
    if (void* p = gl1Proc(procname)) return reinterpret_cast<Proc>(p);
  }
  int served = glProcServed(procname);
  // A result of 0 marks a name that must not go on to glProc or Mesa. If the GL ES 1 driver has
  // the name, the search continues and the lookup after the next line returns it; otherwise the
  // answer is null.
  if (served == 0 && !gl1Proc(procname)) return nullptr;
  // glProc is skipped for a result of 0 and asked for any other. When it has no address either,
  // the GL ES 1 driver and then Mesa are tried.
  if (void* p = served != 0 ? glProc(procname) : nullptr) return reinterpret_cast<Proc>(p);
  if (void* p = gl1Proc(procname)) return reinterpret_cast<Proc>(p);
  const Mesa& m = mesa();
  return m.eglGetProcAddress ? m.eglGetProcAddress(procname) : nullptr;
}

EGLBoolean eglLockSurfaceKHR(EGLDisplay dpy, EGLSurface surface, const EGLint* attrib_list) {
  return forwardDisplay(mesa().eglLockSurfaceKHR, dpy, surface, attrib_list);
}
EGLBoolean eglUnlockSurfaceKHR(EGLDisplay dpy, EGLSurface surface) {
  return forwardDisplay(mesa().eglUnlockSurfaceKHR, dpy, surface);
}

EGLBoolean eglQuerySurface64KHR(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLAttribKHR* value) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  if (!value) {
    setError(EGL_BAD_PARAMETER);
    return EGL_FALSE;
  }
  const Mesa& m = mesa();
  // EGL_SURFACE_TYPE takes the path below even when Mesa has the 64-bit call, because the driver
  // answers that attribute from its own record.
  if (m.eglQuerySurface64KHR && attribute != EGL_SURFACE_TYPE) {
    return callMesa(m.eglQuerySurface64KHR, d->mesa, surface, attribute, value);
  }
  // Mesa has no EGL_KHR_lock_surface3: the 32-bit query answers the same attributes.
  EGLint v = 0;
  // Inside this namespace the name means the driver's implementation above, not the public entry
  // point, so the jump table and the test hooks are not passed again. The result is widened and
  // stored on success only.
  EGLBoolean ok = eglQuerySurface(dpy, surface, attribute, &v);
  if (ok) *value = v;
  return ok;
}

EGLImageKHR eglCreateImageKHR(EGLDisplay dpy, EGLContext ctx, EGLenum target, EGLClientBuffer buffer,
                              const EGLint* attrib_list) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_NO_IMAGE_KHR;
  EGLImageKHR image = callMesa(mesa().eglCreateImageKHR, d->mesa, ctx, target, buffer, attrib_list);
  if (image != EGL_NO_IMAGE_KHR) {
    // The braces zero every field, so an image made here has its yuv mark clear, and
    // eglQueryImageTSVR refuses the layout and address attributes for it.
    Image i{};
    i.handle = image;
    i.target = target;
    i.buffer = buffer;
    // Mesa received these attributes too; they are kept because eglQueryImageTSVR reports them
    // later. One that is not in the list, or a null list, is recorded as 0.
    i.level = attribValue(attrib_list, EGL_GL_TEXTURE_LEVEL_KHR, 0);
    i.zoffset = attribValue(attrib_list, EGL_GL_TEXTURE_ZOFFSET_KHR, 0);
    std::lock_guard<std::mutex> lock(objectLock());
    d->images.push_back(i);
  }
  return image;
}

EGLBoolean eglDestroyImageKHR(EGLDisplay dpy, EGLImageKHR image) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  EGLBoolean ok = callMesa(mesa().eglDestroyImageKHR, d->mesa, image);
  // Ends what eglQueryImageTSVR and eglGetImagesKHR can say about the image, once Mesa has
  // destroyed it.
  if (ok) untrack(d->images, image);
  return ok;
}

EGLColorBufferTESSAVAR eglGetColorBufferTESSAVAR(void) { return unsupported<EGLColorBufferTESSAVAR>(); }

EGLImageKHR eglCreateSharedImageTESSAVAR(EGLDisplay, EGLContext, const EGLint*, const EGLint*) {
  return unsupported<EGLImageKHR>();
}

EGLClientBuffer eglGetRenderBufferANDROID(EGLDisplay, EGLSurface) { return unsupported<EGLClientBuffer>(); }

void eglSetBlobCacheFuncsANDROID(EGLDisplay dpy, EGLSetBlobFuncANDROID set, EGLGetBlobFuncANDROID get) {
  forwardDisplay(mesa().eglSetBlobCacheFuncsANDROID, dpy, set, get);
}

EGLBoolean eglSetSwapRectangleANDROID(EGLDisplay, EGLSurface, EGLint, EGLint, EGLint, EGLint) {
  return unsupported<EGLBoolean>();
}

EGLint eglDupNativeFenceFDANDROID(EGLDisplay dpy, EGLSyncKHR sync) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_NO_NATIVE_FENCE_FD_ANDROID;
  // A missing function must give -1, the value of EGL_NO_NATIVE_FENCE_FD_ANDROID: 0 would look
  // like a valid file descriptor.
  if (!mesa().eglDupNativeFenceFDANDROID) {
    setError(EGL_BAD_ACCESS);
    return EGL_NO_NATIVE_FENCE_FD_ANDROID;
  }
  return callMesa(mesa().eglDupNativeFenceFDANDROID, d->mesa, sync);
}

EGLBoolean eglQueryDisplay(EGLDisplay dpy, EGLint attribute, EGLint* value) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  if (!value) {
    setError(EGL_BAD_PARAMETER);
    return EGL_FALSE;
  }
  // Held for the reads because eglInitialize, eglTerminate and eglSwapInterval change these fields
  // on other threads. A known display that is not initialised is a valid subject here and answers
  // 0 for the first attribute.
  std::lock_guard<std::mutex> lock(objectLock());
  switch (attribute) {
    case EGL_DISPLAY_INITIALIZED_TSVR:
      *value = d->initialised ? 1 : 0;
      break;
    case EGL_DISPLAY_SWAP_INTERVAL_TSVR:
      *value = d->swapInterval;
      break;
    default:
      setError(EGL_BAD_ATTRIBUTE);
      return EGL_FALSE;
  }
  setError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLint eglClientWaitSyncKHR(EGLDisplay dpy, EGLSyncKHR sync, EGLint flags, EGLTimeKHR timeout) {
  return forwardDisplay(mesa().eglClientWaitSyncKHR, dpy, sync, flags, timeout);
}
EGLSyncKHR eglCreateSyncKHR(EGLDisplay dpy, EGLenum type, const EGLint* attrib_list) {
  return forwardDisplay(mesa().eglCreateSyncKHR, dpy, type, attrib_list);
}

EGLSyncKHR eglCreateSync64KHR(EGLDisplay dpy, EGLenum type, const EGLAttribKHR* attrib_list) {
  const Mesa& m = mesa();
  // The extension's function is preferred; where Mesa lacks it, the core call takes the same list,
  // which can be passed by a cast because the element types match.
  if (m.eglCreateSync64KHR) return forwardDisplay(m.eglCreateSync64KHR, dpy, type, attrib_list);
  // The same call in EGL 1.5 (EGLAttrib and EGLAttribKHR are both intptr_t).
  return forwardDisplay(m.eglCreateSync, dpy, type, reinterpret_cast<const EGLAttrib*>(attrib_list));
}

EGLBoolean eglDestroySyncKHR(EGLDisplay dpy, EGLSyncKHR sync) {
  return forwardDisplay(mesa().eglDestroySyncKHR, dpy, sync);
}
EGLBoolean eglGetSyncAttribKHR(EGLDisplay dpy, EGLSyncKHR sync, EGLint attribute, EGLint* value) {
  return forwardDisplay(mesa().eglGetSyncAttribKHR, dpy, sync, attribute, value);
}
EGLint eglWaitSyncKHR(EGLDisplay dpy, EGLSyncKHR sync, EGLint flags) {
  return forwardDisplay(mesa().eglWaitSyncKHR, dpy, sync, flags);
}

EGLSyncObjTSVR eglGetSyncObjFromEglSyncTSVR(EGLSyncKHR, EGLDisplay) { return unsupported<EGLSyncObjTSVR>(); }

EGLBoolean eglQueryImageTSVR(EGLDisplay dpy, EGLImageKHR image, EGLint attribute, EGLAttrib* value) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  if (!value) {
    setError(EGL_BAD_PARAMETER);
    return EGL_FALSE;
  }
  // The lock stays held until the return, because found points into the display's image list;
  // another thread adding or removing an image could move or erase that element.
  std::lock_guard<std::mutex> lock(objectLock());
  const Image* found = nullptr;
  for (const Image& i : d->images) {
    if (i.handle == image) found = &i;
  }
  if (!found) {
    setError(EGL_BAD_PARAMETER);
    return EGL_FALSE;
  }
  switch (attribute) {
    case EGL_IMAGE_TARGET_TSVR:
      *value = static_cast<EGLAttrib>(found->target);
      break;
    case EGL_IMAGE_BUFFER_TSVR:
      *value = reinterpret_cast<EGLAttrib>(found->buffer);
      break;
    case EGL_GL_TEXTURE_LEVEL_KHR:
      *value = found->level;
      break;
    case EGL_GL_TEXTURE_ZOFFSET_KHR:
      *value = found->zoffset;
      break;
    case EGL_IMAGE_YUV_LAYOUT_TSVR:
    // Both attributes share one test, and the choice between layout and address comes after it. On
    // a refusal value is left unwritten.
    case EGL_IMAGE_DATA_ADDRESS_TSVR:
      // Only the vendor's YUV images have a layout and an address of their bytes.
      if (!found->yuv) {
        setError(EGL_BAD_ATTRIBUTE);
        return EGL_FALSE;
      }
      *value = attribute == EGL_IMAGE_YUV_LAYOUT_TSVR ? static_cast<EGLAttrib>(found->yuvLayout)
                                                      : reinterpret_cast<EGLAttrib>(found->yuvData);
      break;
    default:
      setError(EGL_BAD_ATTRIBUTE);
      return EGL_FALSE;
  }
  setError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLBoolean eglGpuPerfHintTSVR(EGLDisplay dpy, EGLContext, const EGLint*) {
  // A hint: accepted and ignored.
  if (!findDisplay(dpy)) return EGL_FALSE;
  setError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLSurface eglCreateCommandListSurface(EGLDisplay, EGLint, const EGLint*) { return unsupported<EGLSurface>(); }
EGLBoolean eglDrawCLSurface(EGLDisplay, EGLSurface) { return unsupported<EGLBoolean>(); }
EGLBoolean eglReleaseSurfaceRef(EGLDisplay, EGLSurface) { return unsupported<EGLBoolean>(); }

EGLBoolean eglGetDisplays(EGLDisplay* displays, EGLint max_displays, EGLint* num_displays) {
  // The handles are gathered into a list first, since enumerate works on handles and not on
  // Display records.
  std::vector<EGLDisplay> all;
  for (Display* d : allDisplays()) all.push_back(d->handle);
  return enumerate(all, displays, max_displays, num_displays);
}

EGLBoolean eglGetSurfaces(EGLDisplay dpy, EGLSurface* surfaces, EGLint max_surfaces, EGLint* num_surfaces) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  // handlesOf takes a snapshot under the lock and enumerate copies from that. The count and the
  // handles in one answer agree, but objects may come or go between the count query and the next
  // call.
  return enumerate(handlesOf(d->surfaces), surfaces, max_surfaces, num_surfaces);
}

EGLBoolean eglGetContexts(EGLDisplay dpy, EGLContext* contexts, EGLint max_contexts, EGLint* num_contexts) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  return enumerate(handlesOf(d->contexts), contexts, max_contexts, num_contexts);
}

EGLBoolean eglGetImagesKHR(EGLDisplay dpy, EGLImageKHR* images, EGLint max_images, EGLint* num_images) {
  Display* d = findDisplay(dpy);
  if (!d) return EGL_FALSE;
  return enumerate(handlesOf(d->images), images, max_images, num_images);
}

EGLBoolean eglPostSubBufferNV(EGLDisplay dpy, EGLSurface surface, EGLint x, EGLint y, EGLint width, EGLint height) {
  return forwardDisplay(mesa().eglPostSubBufferNV, dpy, surface, x, y, width, height);
}

// These two accept any arguments, valid or not: unsupported fails at once, before a display is
// looked up.
EGLBoolean eglImageAcquireInternal(EGLDisplay, EGLImageKHR) { return unsupported<EGLBoolean>(); }
EGLBoolean eglImageReleaseInternal(EGLDisplay, EGLImageKHR) { return unsupported<EGLBoolean>(); }

}  // namespace drv
}  // namespace ystandin_egl

// The driver's exports. The test hooks cost one relaxed load while no test uses them.
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...)                                          \
  extern "C" YSTANDIN_EGL_EXPORT ret yeglDrvAPI_##name params {                                       \
    if (ystandin_egl::hooksOn()) {                                                                    \
      ystandin_egl::journal(YSTANDIN_EGL_DRIVER, slot, 0, 0);                                         \
      if (ystandin_egl::slotFails(slot)) {                                                            \
        ystandin_egl::setError(EGL_BAD_ACCESS);                                                       \
        return fail;                                                                                  \
      }                                                                                               \
    }                                                                                                 \
    try {                                                                                             \
      return ystandin_egl::drv::name args;                                                            \
    } catch (...) { /* tracking could not allocate: nothing leaves the driver as an exception */      \
      ystandin_egl::setError(EGL_BAD_ALLOC);                                                          \
      return fail;                                                                                    \
    }                                                                                                 \
  }
#include "egl.def"

// The calls a program binds to this driver's public entry points while its thread's context is
// the GL ES 1 stand-in's (both drivers export glClear, glDrawArrays and the vendor calls, and the
// program got whichever was loaded first): they go to the GL ES 1 driver's entry of the same name.
#include <dlfcn.h>

#include "gles2_standin_internal.h"

namespace ystandin {

namespace {

using HasCurrent = int (*)();

// The GL ES 1 driver, found by one of its functions once it is in the process.
std::atomic<HasCurrent> g_gl1HasCurrent{nullptr};
std::atomic<void*> g_gl1Library{nullptr};

HasCurrent gl1HasCurrent() {
  HasCurrent f = g_gl1HasCurrent.load(std::memory_order_acquire);
  if (f) return f;
  f = reinterpret_cast<HasCurrent>(dlsym(RTLD_DEFAULT, "ystandinGL1HasCurrent"));
  if (!f) return nullptr;
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(f), &info) && info.dli_fname) {
    void* library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    g_gl1Library.store(library, std::memory_order_release);  // kept: the driver stays loaded
  }
  g_gl1HasCurrent.store(f, std::memory_order_release);
  return f;
}

}  // namespace

YFn withoutContext(int index) {
  HasCurrent hasCurrent = gl1HasCurrent();
  if (hasCurrent && hasCurrent()) {
    static std::atomic<YFn> resolved[YIDX_COUNT];
    static std::atomic<bool> known[YIDX_COUNT];
    if (!known[index].load(std::memory_order_acquire)) {
      void* library = g_gl1Library.load(std::memory_order_acquire);
      void* f = library && g_names[index] ? dlsym(library, g_names[index]) : nullptr;
      resolved[index].store(reinterpret_cast<YFn>(f), std::memory_order_relaxed);
      known[index].store(true, std::memory_order_release);
    }
    if (YFn f = resolved[index].load(std::memory_order_relaxed)) return f;
  }
  return g_mesa[index];
}

}  // namespace ystandin

// See egl_test_tools.h. Built as "liby3dtools_ombrel.so" in the stand-in driver's test vendor
// directory, where that driver looks for the tools library.
#include "egl_test_tools.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "egl_vendor_types.h"

#ifndef Y3D_TEST_EGL_DRIVER_PATH
#error "Y3D_TEST_EGL_DRIVER_PATH must name the driver these shims call"
#endif

namespace {

std::mutex g_lock;
std::vector<egltest_call> g_calls;
int g_instance;

void record(int kind, int slot, uint64_t value) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls.push_back(egltest_call{kind, slot, value});
}

void* driverSymbol(const char* name) {
  static void* driver = dlopen(Y3D_TEST_EGL_DRIVER_PATH, RTLD_NOW | RTLD_NOLOAD);
  return driver ? dlsym(driver, name) : nullptr;
}

}  // namespace

extern "C" {

Y3D_EXPORT uint32_t egltest_tools_calls(egltest_call* out, uint32_t max) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (out) std::copy_n(g_calls.begin(), std::min<size_t>(max, g_calls.size()), out);
  return static_cast<uint32_t>(g_calls.size());
}

Y3D_EXPORT void egltest_tools_clear(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls.clear();
}

Y3D_EXPORT void* yeglToolsInit(uint64_t id) {
  record(EGLTEST_INIT, -1, id);
  return &g_instance;
}

Y3D_EXPORT uint32_t yeglToolsRelease(uint64_t id) {
  record(EGLTEST_RELEASE, -1, id);
  return 1;
}

// Every row gets a shim here, also the rows the driver must never route to a shim.
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...)                               \
  Y3D_EXPORT ret yeglShimAPI_##name params {                                               \
    record(EGLTEST_SHIM, slot, 0);                                                         \
    static auto fn = reinterpret_cast<ret(*) params>(driverSymbol("yeglDrvAPI_" #name));   \
    if (!fn) return fail;                                                                  \
    return fn args;                                                                        \
  }
#include "egl.def"
}

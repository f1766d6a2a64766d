// A tools library for the stand-in OpenCL driver's tests: the module's start and release, which
// count their calls, and two shims that record the arguments they get before calling the driver.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "cl_test_shims.h"

namespace {
std::atomic<int> g_inits{0};
std::atomic<int> g_releases{0};
ClTestShimCall g_last{};
std::atomic<int> g_shimCalls{0};

template <typename F>
F driver(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* yclToolsInit(void*) {
  // Slow enough that a second thread's first call arrives while the start runs.
  usleep(100 * 1000);
  g_inits.fetch_add(1);
  return nullptr;
}

// Says on standard output whether the driver's public entry points still reached the shims when
// the module was released.
__attribute__((visibility("default"))) void yclToolsRelease(void*) {
  g_releases.fetch_add(1);
  auto info = reinterpret_cast<cl_int (*)(cl_platform_id, cl_platform_info, size_t, void*, size_t*)>(
      dlsym(RTLD_DEFAULT, "clGetPlatformInfo"));
  const int before = g_shimCalls.load();
  char vendor[32] = "";
  if (info) info(nullptr, CL_PLATFORM_VENDOR, sizeof vendor, vendor, nullptr);
  printf("yclToolsRelease %s\n", g_shimCalls.load() == before ? "with the driver selected" : "with the shims selected");
  fflush(stdout);
}

__attribute__((visibility("default"))) cl_int yCLShimAPI_clGetPlatformInfo(cl_platform_id platform,
                                                                          cl_platform_info param_name,
                                                                          size_t param_value_size, void* param_value,
                                                                          size_t* param_value_size_ret) {
  g_last = ClTestShimCall{"clGetPlatformInfo", {reinterpret_cast<uintptr_t>(platform), param_name, param_value_size,
                                                reinterpret_cast<uintptr_t>(param_value),
                                                reinterpret_cast<uintptr_t>(param_value_size_ret)}};
  g_shimCalls.fetch_add(1);
  return driver<decltype(&yCLShimAPI_clGetPlatformInfo)>("yCLDrvAPI_clGetPlatformInfo")(
      platform, param_name, param_value_size, param_value, param_value_size_ret);
}

__attribute__((visibility("default"))) cl_int yCLShimAPI_clSetKernelArg(cl_kernel kernel, cl_uint arg_index,
                                                                       size_t arg_size, const void* arg_value) {
  g_last = ClTestShimCall{"clSetKernelArg", {reinterpret_cast<uintptr_t>(kernel), arg_index, arg_size,
                                             reinterpret_cast<uintptr_t>(arg_value), 0}};
  g_shimCalls.fetch_add(1);
  return driver<decltype(&yCLShimAPI_clSetKernelArg)>("yCLDrvAPI_clSetKernelArg")(kernel, arg_index, arg_size,
                                                                                  arg_value);
}

// A shim for a row without one: the driver must never route to it.
__attribute__((visibility("default"))) void* yCLShimAPI_clSVMAlloc(cl_context, cl_svm_mem_flags, size_t, cl_uint) {
  g_shimCalls.fetch_add(1);
  return nullptr;
}

__attribute__((visibility("default"))) int clTestShimInits(void) { return g_inits.load(); }
__attribute__((visibility("default"))) int clTestShimReleases(void) { return g_releases.load(); }
__attribute__((visibility("default"))) int clTestShimCalls(void) { return g_shimCalls.load(); }
__attribute__((visibility("default"))) ClTestShimCall clTestShimLast(void) { return g_last; }

}  // extern "C"

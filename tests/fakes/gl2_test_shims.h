// A tools library for the stand-in GL ES 2/3 driver's tests: ygl2ToolsInit and ygl2ToolsRelease
// that record their calls, and a few shim_ functions that record theirs and then call the
// driver's core_ entry points. Installed as liby3dtools_ombrel.so beside a test build of the
// driver, which finds it there.
#ifndef Y3D_GL2_TEST_SHIMS_H
#define Y3D_GL2_TEST_SHIMS_H

#include <stdint.h>

extern "C" {

struct gl2_test_shim_call {
  const char* name;    // "ygl2ToolsInit", "ygl2ToolsRelease" or the shim's GL name ("glClear")
  void* handle;        // the driver context handle it was called with
  void* current;       // the driver's gl2_GetContext() during the call
  int extensions;      // init only: 1 when core_glGetString(handle, GL_EXTENSIONS) answered text
  void* instance;      // init and release: the instance of the handle
};

typedef uint32_t (*PFN_gl2TestShimCount)(void);
typedef int (*PFN_gl2TestShimRead)(uint32_t i, gl2_test_shim_call* out);
typedef void (*PFN_gl2TestShimReset)(void);
typedef void* (*PFN_gl2TestShimInstance)(void* handle);
// From now on, init selects the given target for its new instance before it returns (as the
// tools library does for a context made while a profiler is attached); -1 (the start) selects none.
typedef void (*PFN_gl2TestShimSelectAtInit)(int target);
}

#endif

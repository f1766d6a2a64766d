// A tools library for the stand-in EGL driver's tests: the EGL module's start and release entry
// points and a "yeglShimAPI_" shim for every row of the EGL table, each recording its call and
// going on to the driver's "yeglDrvAPI_" export.
#ifndef Y3D_EGL_TEST_TOOLS_H
#define Y3D_EGL_TEST_TOOLS_H

#include <stdint.h>

#include "y3dtools_export.h"

extern "C" {

enum { EGLTEST_SHIM = 0, EGLTEST_INIT = 1, EGLTEST_RELEASE = 2 };

typedef struct egltest_call {
  int kind;        // EGLTEST_*
  int slot;        // the shim's driver-table slot (EGLTEST_SHIM), else -1
  uint64_t value;  // the instance id (EGLTEST_INIT, EGLTEST_RELEASE)
} egltest_call;

// Copies up to max calls, oldest first; answers how many were recorded.
Y3D_EXPORT uint32_t egltest_tools_calls(egltest_call* out, uint32_t max);
Y3D_EXPORT void egltest_tools_clear(void);
}

#endif

// A GL ES 1 driver that only counts: every "yglDrvAPI_" export of gl1.def records its slot and
// answers the row's failure value, and the selector remembers its target. Built as the GL ES 1
// driver and as the software GL ES library of a test vendor directory (FAKE_GLES1_LIBRARY names
// which), with or without the selector (FAKE_GLES1_NO_SELECTOR).
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <stdint.h>

#include "y3dtools_export.h"

#ifndef FAKE_GLES1_LIBRARY
#define FAKE_GLES1_LIBRARY "GLESv1_CM_ombrel"
#endif

namespace {
uint32_t g_calls[228];
uint32_t g_target = 0xFFFFFFFFu;
}

#pragma GCC diagnostic ignored "-Wunused-parameter"
extern "C" {
#define Y_GL1(slot, ret, name, params, args, fail, ...) \
  Y3D_EXPORT ret yglDrvAPI_##name params {              \
    __atomic_add_fetch(&g_calls[slot], 1u, __ATOMIC_RELAXED); \
    return fail;                                         \
  }
#include "gl1.def"

#ifndef FAKE_GLES1_NO_SELECTOR
Y3D_EXPORT void yglToolsJumpTableSelectTarget(uint32_t target) { __atomic_store_n(&g_target, target, __ATOMIC_RELAXED); }
#endif

Y3D_EXPORT uint32_t fake_gles1_calls(uint32_t slot) {
  return slot < 228 ? __atomic_load_n(&g_calls[slot], __ATOMIC_RELAXED) : 0;
}
Y3D_EXPORT uint32_t fake_gles1_target(void) { return __atomic_load_n(&g_target, __ATOMIC_RELAXED); }
Y3D_EXPORT const char* fake_gles1_library(void) { return FAKE_GLES1_LIBRARY; }
}

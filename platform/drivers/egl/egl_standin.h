// The exports of the stand-in EGL driver (libEGL_ombrel.so): the public entry point and the
// "yeglDrvAPI_" export of every row of the EGL table (also the vendor's and Android's calls that
// no system header declares), the EGL 1.5 and extension entry points it serves beyond the table,
// and the jump-table selector.
#ifndef Y3D_EGL_STANDIN_H
#define Y3D_EGL_STANDIN_H

#include "egl_vendor_types.h"

#define YSTANDIN_EGL_EXPORT __attribute__((visibility("default")))

extern "C" {
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...) YSTANDIN_EGL_EXPORT ret name params;
#include "egl.def"
#define Y_EGLX(ret, name, params, args, kind) YSTANDIN_EGL_EXPORT ret name params;
#include "egl_standin_extra.def"
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...) YSTANDIN_EGL_EXPORT ret yeglDrvAPI_##name params;
#include "egl.def"

// Target 0: the public entry points run the driver's own functions; 1: the tools library's
// "yeglShimAPI_" functions where it has them.
YSTANDIN_EGL_EXPORT void yeglToolsJumpTableSelectTarget(int target);
}

#endif

// Module interface tables and the GL ES 2/3 driver services, expanded from
// y3dtools_interfaces.def and y3dtools_gl2driver.def.
#ifndef Y3DTOOLS_INTERFACES_H
#define Y3DTOOLS_INTERFACES_H

#include <stdint.h>

#include "y3dtools_export.h"

// These types stay incomplete here: code that includes only this header can pass pointers to them
// but cannot reach their fields.
struct _Y3DToolsState;
struct _YEGLToolsState;
struct _YGLToolsState;
struct _YGL2ToolsState;
struct _YPlaybackToolsState;
class YCLToolsState;
typedef struct _Y3DToolsState _Y3DToolsState;
typedef struct _YEGLToolsState _YEGLToolsState;
typedef struct _YGLToolsState _YGLToolsState;
typedef struct _YGL2ToolsState _YGL2ToolsState;
typedef struct _YPlaybackToolsState _YPlaybackToolsState;

// One pointer type per interface function, and its declaration with C linkage: a module that
// defines the function with another signature does not compile.
#define Y_IFACE(table, slot, ret, name, params, args) \
  typedef ret(*PFN_##name) params;              \
  extern "C" Y3D_EXPORT ret name params;
#include "y3dtools_interfaces.def"
#undef Y_IFACE

// The same row list is included once per struct below. Y_IFACE pastes a row's table column onto
// Y_IFACE_MEMBER_, so a row marked EGL becomes a pointer member while the four empty variants drop
// the rest. Exactly one variant may be non-empty at each include, or a struct takes in another
// module's rows. A row with an unknown table name finds no variant and does not compile.
#define Y_IFACE_MEMBER_EGL(name) PFN_##name name;
struct _Y3DToolsYEGLInterface {
// The slot column is not used here: a member's place in its struct comes from the order of the
// rows alone. This definition stays in force for all five structs.
#define Y_IFACE(table, slot, ret, name, params, args) Y_IFACE_MEMBER_##table(name)
#define Y_IFACE_MEMBER_GL(name)
#define Y_IFACE_MEMBER_GL2(name)
#define Y_IFACE_MEMBER_PLAYBACK(name)
#define Y_IFACE_MEMBER_CL(name)
#include "y3dtools_interfaces.def"
#undef Y_IFACE_MEMBER_EGL
#undef Y_IFACE_MEMBER_GL
// Hands the member role from EGL to GL before the next include; each later struct does the same
// with its own pair.
#define Y_IFACE_MEMBER_EGL(name)
#define Y_IFACE_MEMBER_GL(name) PFN_##name name;
};
struct _Y3DToolsYGLInterface {
#include "y3dtools_interfaces.def"
#undef Y_IFACE_MEMBER_GL
#undef Y_IFACE_MEMBER_GL2
#define Y_IFACE_MEMBER_GL(name)
#define Y_IFACE_MEMBER_GL2(name) PFN_##name name;
};
struct _Y3DToolsYGL2Interface {
#include "y3dtools_interfaces.def"
#undef Y_IFACE_MEMBER_GL2
#undef Y_IFACE_MEMBER_PLAYBACK
#define Y_IFACE_MEMBER_GL2(name)
#define Y_IFACE_MEMBER_PLAYBACK(name) PFN_##name name;
};
struct _Y3DToolsYPlaybackInterface {
#include "y3dtools_interfaces.def"
#undef Y_IFACE_MEMBER_PLAYBACK
#undef Y_IFACE_MEMBER_CL
#define Y_IFACE_MEMBER_PLAYBACK(name)
#define Y_IFACE_MEMBER_CL(name) PFN_##name name;
};
// The CL rows give three members, slots 0 to 2, and the one written out by hand makes the fourth
// that the size check expects.
struct _yclLibFunctions {
#include "y3dtools_interfaces.def"
  void* reserved3; /* slot 3: not looked up, stays null */
};
#undef Y_IFACE
#undef Y_IFACE_MEMBER_EGL
#undef Y_IFACE_MEMBER_GL
#undef Y_IFACE_MEMBER_GL2
#undef Y_IFACE_MEMBER_PLAYBACK
#undef Y_IFACE_MEMBER_CL

typedef struct _Y3DToolsYEGLInterface _Y3DToolsYEGLInterface;
typedef struct _Y3DToolsYGLInterface _Y3DToolsYGLInterface;
typedef struct _Y3DToolsYGL2Interface _Y3DToolsYGL2Interface;
typedef struct _Y3DToolsYPlaybackInterface _Y3DToolsYPlaybackInterface;
typedef struct _yclLibFunctions _yclLibFunctions;

// Adding or removing a row changes a struct's size and stops the build here until the count is
// updated: 12 slots are 96 bytes with 8-byte pointers. Two swapped rows keep the size and pass
// unnoticed.
static_assert(sizeof(_Y3DToolsYEGLInterface) == 12 * sizeof(void*), "EGL interface has 12 slots");
static_assert(sizeof(_Y3DToolsYGLInterface) == 12 * sizeof(void*), "GL ES 1 interface has 12 slots");
static_assert(sizeof(_Y3DToolsYGL2Interface) == 14 * sizeof(void*), "GL ES 2/3 interface has 14 slots");
static_assert(sizeof(_Y3DToolsYPlaybackInterface) == 6 * sizeof(void*), "playback interface has 6 slots");
static_assert(sizeof(_yclLibFunctions) == 4 * sizeof(void*), "OpenCL interface has 4 slots");

// GL ES 2/3 driver services (looked up in the vendor GL ES 2/3 driver).
#define Y_GL2DRV(slot, required, ret, name, params) typedef ret(*PFN_##name) params;
#include "y3dtools_gl2driver.def"
#undef Y_GL2DRV

struct _Y3DToolsGL2DriverInterface {
// Both the slot and the required column are dropped, so the struct itself does not tell which
// services are required.
#define Y_GL2DRV(slot, required, ret, name, params) PFN_##name name;
#include "y3dtools_gl2driver.def"
#undef Y_GL2DRV
};
typedef struct _Y3DToolsGL2DriverInterface _Y3DToolsGL2DriverInterface;
static_assert(sizeof(_Y3DToolsGL2DriverInterface) == 13 * sizeof(void*), "GL ES 2/3 driver services have 13 slots");

// The EGL driver's current-context function ("yeglDrvAPI_eglGetCurrentContext").
typedef void* (*PFN_yeglDrvAPI_eglGetCurrentContext)(void);

#endif

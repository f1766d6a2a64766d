// The EGL driver table: the driver's own implementation of every EGL entry point, looked up by name
// ("yeglDrvAPI_" + the EGL name) in the vendor's EGL driver, 65 slots in the order of egl.def.
#ifndef YEGLTOOLS_API_DRV_INDIRECT_PROTOTYPES_H
#define YEGLTOOLS_API_DRV_INDIRECT_PROTOTYPES_H

#include <stdint.h>

#include "y3dtools_export.h"

// One pointer type per slot.
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...) typedef ret(*PFN_yeglDrv_##name) params;
#include "egl.def"

enum YEGLDrvSlot : int {
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...) YEGL_SLOT_##name = slot,
#include "egl.def"
  YEGL_SLOT_COUNT
};
static_assert(YEGL_SLOT_COUNT == 65, "the EGL driver table has 65 slots");

// A slot of the table (cast to its PFN_yeglDrv_ type before calling).
typedef void (*YEGLDrvFunction)(void);

extern "C" {
// The published table: null while it is not loaded. Protected, so that this library's own
// references never bind to another copy of the name (a program or a second tools library in the
// process); read it with dlsym from outside the library.
__attribute__((visibility("protected"))) extern YEGLDrvFunction* g_pYEGLAPIDrvFunctionsInstance;

// Loads the table on the first call; each call that answers 1 holds one reference.
Y3D_EXPORT uint32_t yeglToolsIndirectInit(void);
// Drops one reference: 0 when none was held, the count before the call while references remain,
// and dlclose's answer (0 on success) when the last one goes.
Y3D_EXPORT uint32_t yeglToolsIndirectRelease(void);
// The driver's selector (0: the driver's own entry points, 1: the shims), only while loaded.
Y3D_EXPORT void yeglToolsIndirectJumpTableSelectTarget(int target);
}

// The EGL driver: a member per row of egl.def with the row's parameters, which calls the row's
// slot; a table that is not loaded, or a slot the driver lacks, answers the row's failure value.
// The table pointer is read once, when the view is made.
struct YEGLDriver {
  YEGLDrvFunction* table = nullptr;

  static YEGLDriver get() { return YEGLDriver{__atomic_load_n(&g_pYEGLAPIDrvFunctionsInstance, __ATOMIC_ACQUIRE)}; }
  bool loaded() const { return table != nullptr; }
  bool has(YEGLDrvSlot slot) const { return table && table[slot]; }

#define Y_EGL(slot, ret, name, params, args, shim, fail, ...)                            \
  ret name params const {                                                                \
    auto fn = table ? reinterpret_cast<PFN_yeglDrv_##name>(table[slot]) : nullptr;       \
    if (__builtin_expect(!fn, 0)) return fail;                                           \
    return fn args;                                                                      \
  }
#include "egl.def"
};

#endif

// The OpenCL driver table: the driver's own implementation of every OpenCL entry point, looked
// up by name ("yCLDrvAPI_" + the OpenCL name) in the vendor's OpenCL driver, 133 slots in the
// order of cl.def.
#ifndef YCLTOOLS_API_DRV_INDIRECT_PROTOTYPES_H
#define YCLTOOLS_API_DRV_INDIRECT_PROTOTYPES_H

#include <stdint.h>

#include "cl_tsvr.h"
#include "y3dtools_export.h"

// One pointer type per slot.
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) typedef ret(*PFN_yclDrv_##name) params;
#include "cl.def"

enum YCLDrvSlot : int {
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) YCL_SLOT_##name = slot,
#include "cl.def"
  YCL_SLOT_COUNT
};
static_assert(YCL_SLOT_COUNT == 133, "the OpenCL driver table has 133 slots");

// A slot of the table (cast to its PFN_yclDrv_ type before calling).
typedef void (*YCLDrvFunction)(void);

extern "C" {
// The published table: null while it is not loaded. Protected, so that this library's own
// references never bind to another copy of the name; read it with dlsym from outside the library.
__attribute__((visibility("protected"))) extern YCLDrvFunction* g_pYCLAPIDrvFunctionsInstance;

// Loads the table on the first call; each call that answers 1 holds one reference.
Y3D_EXPORT uint32_t yclToolsIndirectInit(void);
// Drops one reference: 0 when none was held, the count before the call while references remain,
// and dlclose's answer (0 on success, so also 0) when the last one goes.
Y3D_EXPORT uint32_t yclToolsIndirectRelease(void);
// The driver's selector (0: the driver's own entry points, 1: the shims), only while loaded.
Y3D_EXPORT void yclToolsIndirectJumpTableSelectTarget(int target);
}

// The OpenCL driver: a member per row of cl.def with the row's parameters, which calls the row's
// slot; a table that is not loaded, or a slot the driver lacks, answers the row's failure value.
// The table pointer is read once, when the view is made.
struct YCLDriver {
  YCLDrvFunction* table = nullptr;

  static YCLDriver get() { return YCLDriver{__atomic_load_n(&g_pYCLAPIDrvFunctionsInstance, __ATOMIC_ACQUIRE)}; }
  bool loaded() const { return table != nullptr; }
  bool has(YCLDrvSlot slot) const { return table && table[slot]; }

#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...)                     \
  ret name params const {                                                                \
    auto fn = table ? reinterpret_cast<PFN_yclDrv_##name>(table[slot]) : nullptr;        \
    if (__builtin_expect(!fn, 0)) return fail;                                           \
    return fn args;                                                                      \
  }
#include "cl.def"
};

#endif

// The GL ES 1 driver table: one typed pointer per slot of the API table gl1.def (228 slots),
// filled from the vendor's GL ES 1 driver by "yglDrvAPI_" + name. The driver's functions take the
// GL arguments only and act on the calling thread's current GL ES 1 context.
//
// The layer never calls a gl* function by its name: only the driver table reaches the driver.
#ifndef YGLTOOLS_API_DRV_INDIRECT_PROTOTYPES_H
#define YGLTOOLS_API_DRV_INDIRECT_PROTOTYPES_H

#ifndef GL_GLES_PROTOTYPES
#define GL_GLES_PROTOTYPES 0
#endif

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <stdint.h>

#include "y3dtools.h"

struct _YGLToolsDriverTable {
#define Y_GL1(slot, ret, name, params, ...) ret(*name) params;
#include "gl1.def"
};

enum { YGL_DRIVER_TABLE_SLOTS = 228 };
static_assert(sizeof(_YGLToolsDriverTable) == YGL_DRIVER_TABLE_SLOTS * sizeof(void*),
              "the GL ES 1 driver table has 228 slots");

// Slot numbers by name: YGL_SLOT_glDrawArrays == 67.
enum YGLToolsDriverSlot {
#define Y_GL1(slot, ret, name, ...) YGL_SLOT_##name = slot,
#include "gl1.def"
};

extern "C" {
// The published table, null while it is not loaded. A slot whose export the driver lacks holds a
// stub that answers the row's failure value, so every slot may be called.
extern Y3D_EXPORT _YGLToolsDriverTable* g_pYGLAPIDrvFunctionsInstance;

// Loads the driver table (or takes one more reference on it): 1 when it is loaded. Api selector 1
// opens the GL ES 1 driver, any other value the software GL ES library; a table already loaded
// keeps the library it was loaded from.
Y3D_EXPORT uint32_t yglToolsIndirectInit(uint32_t apiSelector);
// Drops one reference; the last one unpublishes the table and closes the library.
Y3D_EXPORT void yglToolsIndirectRelease(void);
// Calls the driver's jump-table selector (0 the driver, 1 the shims) while the table is loaded.
Y3D_EXPORT void yglToolsIndirectJumpTableSelectTarget(uint32_t target);
}

// The driver as the layer sees it: a member per row of gl1.def with the row's parameters. The
// table pointer is read once, when the view is made; a view made while no table is loaded answers
// every call with the row's failure value.
struct YGLDriver {
  _YGLToolsDriverTable* table = nullptr;

  static YGLDriver current() { return YGLDriver{__atomic_load_n(&g_pYGLAPIDrvFunctionsInstance, __ATOMIC_ACQUIRE)}; }
  bool loaded() const { return table != nullptr; }

#define Y_GL1(slot, ret, name, params, args, fail, ...) \
  ret name params const {                              \
    if (__builtin_expect(!table, 0)) return fail;      \
    return table->name args;                           \
  }
#include "gl1.def"
};

#endif

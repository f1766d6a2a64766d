// The GL ES 2/3 driver table: one typed pointer per slot of the API table gl2.def (338 slots),
// filled from the vendor's GL ES 2/3 driver by "core_" + name (or "s3dAPI_" + name for the stereo
// driver). Every driver function takes the driver's GL context handle first.
//
// The layer never calls a gl* function by its name; the Khronos prototypes stay off here.
#ifndef YGL2TOOLS_API_DRV_INDIRECT_PROTOTYPES_H
#define YGL2TOOLS_API_DRV_INDIRECT_PROTOTYPES_H

#ifndef GL_GLES_PROTOTYPES
#define GL_GLES_PROTOTYPES 0
#endif

#include <stdint.h>

#include "gl2_vendor_types.h"
#include "y3dtools.h"

struct _YGL2ToolsDriverTable {
#define Y_GL2(slot, ret, name, params, args, ...) ret(*name) Y_GL2_PARAMS_AFTER(void* ctx, params);
#define Y_GL2_EMPTY(slot) void (*unnamed##slot)(void);
#include "gl2.def"
  // After the slots, the side entries: the calls the driver exports outside its table, looked up
  // by name ("core_" + name); the slots stay as the driver's table has them.
#define Y_GL2(...)
#define Y_GL2_NOSLOT(slot, ret, name, params, args, ...) ret(*name) Y_GL2_PARAMS_AFTER(void* ctx, params);
#include "gl2.def"
};

enum { YGL2_DRIVER_TABLE_SLOTS = 338, YGL2_DRIVER_SIDE_ENTRIES = 2 };
static_assert(sizeof(_YGL2ToolsDriverTable) == (YGL2_DRIVER_TABLE_SLOTS + YGL2_DRIVER_SIDE_ENTRIES) * sizeof(void*),
              "the GL ES 2/3 driver table has 338 slots and its side entries");

// Slot numbers by name: YGL2_SLOT_glDrawElements == 41.
enum YGL2ToolsDriverSlot {
#define Y_GL2(slot, ret, name, ...) YGL2_SLOT_##name = slot,
#include "gl2.def"
};

// The driver as one context sees it: a member per row of gl2.def with the row's parameters, which
// calls the row's slot with the context handle first. A table that is not loaded, or a slot the
// driver lacks, answers the row's failure value. The table pointer is read once, when the view is
// made; a view without a context (YGL2Driver()) has no table and answers every call that way.
struct YGL2Driver {
  _YGL2ToolsDriverTable* table = nullptr;
  void* ctx = nullptr;

  YGL2Driver() = default;
  static YGL2Driver of(void* context) {
    return YGL2Driver{__atomic_load_n(&g_pYGL2APIDrvFunctionsInstance, __ATOMIC_RELAXED), context};
  }
  bool loaded() const { return table != nullptr; }
  // Whether the driver has a slot: has(&_YGL2ToolsDriverTable::glFoo).
  template <typename F>
  bool has(F _YGL2ToolsDriverTable::*slot) const {
    return table && table->*slot;
  }

#define Y_GL2(slot, ret, name, params, args, stereo, origin, fail, ...) \
  ret name params const {                                               \
    auto fn = table ? table->name : nullptr;                            \
    if (__builtin_expect(!fn, 0)) return fail;                          \
    return fn Y_GL2_PARAMS_AFTER(ctx, args);                            \
  }
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"

  // The first value of an integer state (room for four, the rest zero).
  GLint integer(GLenum pname) const {
    GLint values[4] = {0, 0, 0, 0};
    glGetIntegerv(pname, values);
    return values[0];
  }

 private:
  YGL2Driver(_YGL2ToolsDriverTable* t, void* context) : table(t), ctx(context) {}
};

extern "C" {
// Loads the driver table (or takes one more reference on it): 1 when it is loaded.
Y3D_EXPORT uint32_t ygl2ToolsIndirectInit(void);
// Drops one reference: 0 when none was held, the count before the call while references remain,
// and at the last one the loader's answer to closing the stereo library (0 when none was open).
Y3D_EXPORT uint32_t ygl2ToolsIndirectRelease(void);
// Calls the driver's jump-table selector (0 driver, 1 stereo driver, 2 the shims) while the table
// is loaded.
Y3D_EXPORT void ygl2ToolsIndirectJumpTableSelectTarget(uint32_t target, _YGL2ToolsState* instance);
}
// How many selections have been made (never 0), counted before each is: what the layer knows of a
// context's GL state from the shims holds only while this stays the same.
extern uint32_t ygl2ToolsIndirectSelections;

// Whether the stereo library is there and says stereo is on; the library is closed again.
bool ygl2ToolsIndirectStereoEnabled();

#endif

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
};

enum { YGL2_DRIVER_TABLE_SLOTS = 338 };
static_assert(sizeof(_YGL2ToolsDriverTable) == YGL2_DRIVER_TABLE_SLOTS * sizeof(void*),
              "the GL ES 2/3 driver table has 338 slots");

// Slot numbers by name: YGL2_SLOT_glDrawElements == 41.
enum YGL2ToolsDriverSlot {
#define Y_GL2(slot, ret, name, ...) YGL2_SLOT_##name = slot,
#include "gl2.def"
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

// Whether the stereo library is there and says stereo is on; the library is closed again.
bool ygl2ToolsIndirectStereoEnabled();

#endif

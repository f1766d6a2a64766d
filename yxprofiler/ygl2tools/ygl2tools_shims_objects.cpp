// The shims of the objects (the OBJECTS rows of gl2.def): buffers, textures, renderbuffers,
// framebuffers, vertex arrays and samplers. A renderbuffer binding reports the bin configuration
// again after the call.
#include "ygl2tools_shim.h"

template <>
struct YGL2Hooks<YGL2_SLOT_glBindRenderbuffer> : YGL2BinConfigurationAfter {};

#define YGL2_AREA_OBJECTS(...) __VA_ARGS__
#include "ygl2tools_shim_rows.h"

// The shims of the driver's own calls (the VENDOR rows of gl2.def): the object queries and
// overrides, driver controls, tiling, shader statistics, the performance monitors and the debug
// markers.
#include "ygl2tools_shim.h"

#define YGL2_AREA_VENDOR(...) __VA_ARGS__
#include "ygl2tools_shim_rows.h"

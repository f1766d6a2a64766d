// The shims of the queries (the QUERIES rows of gl2.def): the glGet and glIs calls, query objects,
// syncs and fences.
#include "ygl2tools_shim.h"

#define YGL2_AREA_QUERIES(...) __VA_ARGS__
#include "ygl2tools_shim_rows.h"

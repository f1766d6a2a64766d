// The shims of the programs (the PROGRAMS rows of gl2.def): shaders, programs, uniforms, vertex
// attributes and transform feedback.
#include "ygl2tools_shim.h"

#define YGL2_AREA_PROGRAMS(...) __VA_ARGS__
#include "ygl2tools_shim_rows.h"

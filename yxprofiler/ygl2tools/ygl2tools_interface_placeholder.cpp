// PLACEHOLDER until the GL ES 2/3 tools layer is built: its interface functions exist and do nothing.
#define Y_PH_GL2(ret, name, params) Y_PLACEHOLDER_FUNCTION(ret, name, params)
#include "y3dtools_placeholder.h"

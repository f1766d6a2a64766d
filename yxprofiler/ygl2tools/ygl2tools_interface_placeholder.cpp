// PLACEHOLDER until the GL ES 2/3 tools layer is built: its interface functions exist and do nothing.
#define Y_PH_GL2(ret, name, params) Y_PLACEHOLDER_FUNCTION(ret, name, params)
#include "y3dtools_placeholder.h"

#include "y3dtools.h"

// No GL ES 2/3 instances exist yet, so none has a driver context.
extern "C" void* ygl2ToolsGetDriverContext(_YGL2ToolsState*) { return nullptr; }

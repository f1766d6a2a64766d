// PLACEHOLDER until the OpenCL tools layer is built: its interface functions exist and do nothing.
#define Y_PH_CL(ret, name, params) Y_PLACEHOLDER_FUNCTION(ret, name, params)
#include "y3dtools_placeholder.h"

#include "y3dtools.h"

bool y3dToolsCLIsCapturing(YCLToolsState*) { return false; }

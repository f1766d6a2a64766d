// An EGL driver that has only the current-context function the core's loader looks up.
#include "y3dtools_export.h"

extern "C" Y3D_EXPORT void* yeglDrvAPI_eglGetCurrentContext(void) { return nullptr; }

// An EGL driver that has only the current-context function the core's loader looks up. It answers
// no context unless a test sets one for the calling thread with fake_egl_set_current_context.
#include "y3dtools_export.h"

namespace {
thread_local void* t_currentContext = nullptr;
}

extern "C" Y3D_EXPORT void* yeglDrvAPI_eglGetCurrentContext(void) { return t_currentContext; }

extern "C" Y3D_EXPORT void fake_egl_set_current_context(void* context) { t_currentContext = context; }

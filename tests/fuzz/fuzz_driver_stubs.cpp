// What the fuzz vendor directory's drivers export beyond the fake drivers, so that the real EGL and
// GL ES 2/3 layers start: the jump-table selectors (no routing to do here) and the GL ES 2/3
// driver's current-context function, which answers what the fuzz target sets for the thread.
#include "y3dtools_export.h"

namespace {
thread_local void* t_gl2Context = nullptr;
}

extern "C" {
Y3D_EXPORT void yeglToolsJumpTableSelectTarget(int) {}
Y3D_EXPORT void ygl2ToolsJumpTableSelectTarget(unsigned int, void*) {}
Y3D_EXPORT void* gl2_GetContext(void) { return t_gl2Context; }
Y3D_EXPORT void fuzz_gl2_set_current_context(void* context) { t_gl2Context = context; }
}

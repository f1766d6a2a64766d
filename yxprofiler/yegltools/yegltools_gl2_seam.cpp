// What the EGL layer asks of the GL ES 2/3 tools layer at eglMakeCurrent, with the answers it gets
// while that layer does not define them: no GL ES 2/3 driver context function, and nothing to bind.
// The GL ES 2/3 layer's own definitions replace these when the library is linked.
#include "yegltools_state.h"

extern "C" {
__attribute__((weak)) PFN_gl2_GetContext gl2_GetContext = nullptr;
__attribute__((weak)) void ygl2ToolsSetEGLBinding(_YGL2ToolsState*, uint64_t, uint32_t, uint32_t, uint32_t) {}
}

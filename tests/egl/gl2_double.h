// Test controls of the GL ES 2/3 layer double (gl2_double.cpp) in the EGL layer's test library.
#ifndef Y3D_EGLTEST_GL2_DOUBLE_H
#define Y3D_EGLTEST_GL2_DOUBLE_H

#include <stdint.h>

#include "y3dtools.h"

struct Gl2DoubleBinding {
  _YGL2ToolsState* instance;
  uint64_t threadId;
  uint32_t context, read, draw;
};

extern "C" {
// gl2_GetContext answers context (null: the variable itself stays null when haveFunction is false)
// and ygl2ToolsGetInstancePtr(context) answers instance; clears what was recorded.
Y3D_EXPORT void gl2DoubleSetCurrent(void* context, _YGL2ToolsState* instance, bool haveFunction);
// The number of ygl2ToolsSetEGLBinding calls since the last gl2DoubleSetCurrent, the last call's
// arguments and the handle the last lookup asked for.
Y3D_EXPORT uint32_t gl2DoubleBindings(Gl2DoubleBinding* last, uint64_t* askedHandle);
}

#endif

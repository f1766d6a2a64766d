// PLACEHOLDER until the core's registration and commands are built.
#include "y3dtools_state.h"

extern "C" {
uint32_t y3dToolsYXInit(_Y3DToolsState* state) { return yxpRegisterCB(state, Y3D_CATEGORY_CORE); }
void y3dToolsYXRelease(_Y3DToolsState* state) { yxpDeregisterCB(state, Y3D_CATEGORY_CORE); }
void y3dToolsYXRegisterWithProfilerApp(_Y3DToolsState*, uint32_t) {}
void y3dToolsYXDeregisterFromProfilerApp(_Y3DToolsState*, uint32_t) {}
void y3dToolsYXDecodeStream(const void*, uint64_t) {}
void y3DToolsLogBinConfiguration(_Y3DToolsState*) {}
}

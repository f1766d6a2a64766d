// PLACEHOLDER until the TCP transport is built: registration succeeds and no client ever connects.
#include "y3dtools_state.h"

extern "C" {
void yxpCreateOSState(_Y3DToolsState*) {}
void yxpDestroyOSState(_Y3DToolsState*) {}
bool yxpIsProfilingEnabled(void) { return false; }
uint32_t yxpRegisterCB(_Y3DToolsState*, uint32_t) { return 1; }
void yxpDeregisterCB(_Y3DToolsState*, uint32_t) {}
uint8_t yxpIsConnectionActive(_Y3DToolsState*) { return 0; }
uint32_t yxpSendData(_Y3DToolsState*, const void*, uint64_t) { return 0; }
uint32_t yxpSetBlockingMode(_Y3DToolsState*, uint8_t) { return 0; }
void DebugPrint(const char*, const char*, ...) {}
}

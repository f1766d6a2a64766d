// Fuzz target: the GL ES 1 tools layer's request decoder. Each input is one run of tokens as the
// socket thread hands it over to the layer. Two instances of the real layer exist, of fixed ids
// (so that inputs naming them stay valid from run to run), on the counting GL ES 1 driver with the
// instances' GL calls allowed on the fuzzing thread. After the run the requests are applied at a
// frame boundary, the armed reports are written and the instances are reset again.
#include <stddef.h>
#include <stdint.h>

#include "y3dtools.h"
#include "y3dtools_interfaces.h"
#include "y3dtools_state.h"
#include "y3dtools_testing.h"

extern "C" {
_YGLToolsState* yglToolsInit(uint32_t instanceId, uint32_t apiSelector);
void yglToolsTestSetGLReady(int ready);
}

namespace {

const uint32_t kIds[2] = {0x101, 0x202};
_YGLToolsState* g_instances[2] = {nullptr, nullptr};
_Y3DToolsState* g_core = nullptr;

uint32_t discardPacket(const void*, uint64_t, void*) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  y3dToolsTestSetPacketSink(discardPacket, nullptr);
  yglToolsTestSetGLReady(1);
  for (int i = 0; i < 2; ++i)
    if (!(g_instances[i] = yglToolsInit(kIds[i], 1))) __builtin_trap();
  g_core = y3dToolsInit();
  if (!g_core) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // libFuzzer hands over a heap copy of exactly `size` bytes: any read past the run is caught.
  yglToolsYXDecodeStream(data, size);
  y3dToolsNewFrame(g_core);
  for (_YGLToolsState* instance : g_instances) {
    yglToolsSync(instance);
    yglToolsUpdateAPILoggingState(1, instance);
    yglToolsDrvUpdateMetrics(instance);
  }
  for (_YGLToolsState* instance : g_instances) yglToolsReset(instance);
  return 0;
}

// Fuzz target: the EGL tools layer's command decoder. Each input is one run of tokens as the socket
// thread hands it over to the layer; two instances of the real layer exist (started on the fuzz
// vendor directory's stub EGL driver), and after the run the pending settings are applied and the
// overrides undone, as the frame boundary and a disconnect do.
#include <stddef.h>
#include <stdint.h>

#include "y3dtools.h"
#include "y3dtools_interfaces.h"
#include "y3dtools_testing.h"
#include "yegltools_state.h"

namespace {

_YEGLToolsState* g_instances[2] = {nullptr, nullptr};

uint32_t discardPacket(const void*, uint64_t, void*) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  y3dToolsTestSetPacketSink(discardPacket, nullptr);
  g_instances[0] = yeglToolsInit(1);
  g_instances[1] = yeglToolsInit(2);
  if (!g_instances[0] || !g_instances[1]) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // libFuzzer hands over a heap copy of exactly `size` bytes: any read past the run is caught.
  yeglToolsYXDecodeStream(data, size);
  for (_YEGLToolsState* instance : g_instances) {
    yeglToolsSync(instance);
    yeglToolsYXSetConnected(instance, 0);
  }
  return 0;
}

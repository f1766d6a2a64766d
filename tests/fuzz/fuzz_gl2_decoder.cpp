// Fuzz target: the GL ES 2/3 tools layer's request decoder. Each input is one run of tokens as the
// socket thread hands it over to the layer. Two instances of the real layer exist, for two context
// handles of fixed value (so that inputs naming them stay valid from run to run), one of them
// current on the fuzzing thread (instance word 0). After the run the requests are applied at a
// frame boundary and the instance isolation is lifted again.
#include <stddef.h>
#include <stdint.h>
#include <dlfcn.h>

#include "y3dtools.h"
#include "y3dtools_interfaces.h"
#include "y3dtools_state.h"
#include "y3dtools_testing.h"

namespace {

void* const kContexts[2] = {reinterpret_cast<void*>(uintptr_t{0x10001000}),
                            reinterpret_cast<void*>(uintptr_t{0x20002000})};
_YGL2ToolsState* g_instances[2] = {nullptr, nullptr};
_Y3DToolsState* g_core = nullptr;

uint32_t discardPacket(const void*, uint64_t, void*) { return 1; }

void* openLibrary(uint32_t index) {
  char path[Y3D_LIBRARY_PATH_MAX];
  if (GetLibraryPathC(index, path, sizeof(path)) < 0) return nullptr;
  return dlopen(path, RTLD_NOW);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  y3dToolsTestSetPacketSink(discardPacket, nullptr);
  void* gl2 = openLibrary(Y3D_LIB_GLES2_DRIVER);
  auto setCurrent = gl2 ? reinterpret_cast<void (*)(void*)>(dlsym(gl2, "fuzz_gl2_set_current_context")) : nullptr;
  if (!setCurrent) __builtin_trap();
  setCurrent(kContexts[0]);
  for (int i = 0; i < 2; ++i)
    if (!(g_instances[i] = ygl2ToolsInit(kContexts[i]))) __builtin_trap();
  g_core = y3dToolsInit();
  if (!g_core) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // libFuzzer hands over a heap copy of exactly `size` bytes: any read past the run is caught.
  ygl2ToolsYXDecodeStream(data, size);
  y3dToolsGetFrameDelimiters(g_core);
  y3dToolsNewFrame(g_core);
  for (_YGL2ToolsState* instance : g_instances) ygl2ToolsSync(instance);
  ygl2ToolsIsolateInstance(0);
  return 0;
}

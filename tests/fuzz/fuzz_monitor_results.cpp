// Fuzz target: what the GL ES 2/3 driver hands back to the counter monitors. The first input byte
// picks the parser; the rest is what the driver writes: the raw result of an AMD-style monitor
// (read by the GL monitor when a per-draw slice is resolved), or a slice's GPU-scope counter data.
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>

#include "fake_gl2_driver.h"
#include "recording_modules.h"
#include "y3dtools.h"
#include "y3dtools_state.h"
#include "y3dtools_testing.h"

namespace {

_Y3DToolsState* g_state = nullptr;
FakeGL2Controls g_fake;
char g_instance;
char g_context;
char g_eglContext;

uint32_t discardPacket(const void*, uint64_t, void*) { return 1; }

void* openLibrary(uint32_t index) {
  char path[Y3D_LIBRARY_PATH_MAX];
  if (GetLibraryPathC(index, path, sizeof(path)) < 0) return nullptr;
  return dlopen(path, RTLD_NOW);
}

// Counters of every value type, and one of a type the monitors do not know.
const uint32_t kTypes[] = {FAKE_GL_UNSIGNED_INT, FAKE_GL_UNSIGNED_INT64_AMD, FAKE_GL_FLOAT, FAKE_GL_PERCENTAGE_AMD,
                           0x1234};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  y3dToolsTestSetPacketSink(discardPacket, nullptr);
  void* gl2 = openLibrary(Y3D_LIB_GLES2_DRIVER);
  void* egl = openLibrary(Y3D_LIB_EGL_DRIVER);
  if (!gl2 || !egl || !g_fake.load(gl2)) __builtin_trap();
  auto setCurrent = reinterpret_cast<void (*)(void*)>(dlsym(egl, "fake_egl_set_current_context"));
  if (!setCurrent) __builtin_trap();
  setCurrent(&g_eglContext);
  y3dfake::setGL2CurrentInstance(&g_instance);
  y3dfake::setGL2DriverContext(&g_instance, &g_context);

  g_state = y3dToolsInit();
  if (!g_state) __builtin_trap();
  y3dToolsAddYGL2ToolsStateEntry(g_state, reinterpret_cast<_YGL2ToolsState*>(&g_instance));
  // Group g, counter c has type kTypes[(g + c) % 5]; eight of them are selected in both monitors.
  for (uint32_t g = 0; g < 4; ++g)
    for (uint32_t c = 0; c < 2; ++c) {
      g_fake.defineCounter(g, c, kTypes[(g + c) % 5], 0x0102030405060708ull * (g + 1));
      y3dToolsMonitorQueueSetCounter(g_state->perDrawQueue, 1, 1, g, c);
      y3dToolsMonitorGpuScopeSetCounter(g_state, g_state->gpuScope, 1, g, c);
    }
  y3dToolsMonitorQueueConfigure(g_state->perDrawQueue, 0, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x10000) return 0;
  const uint8_t* bytes = data + 1;
  const uint32_t n = static_cast<uint32_t>(size - 1);
  if (data[0] & 1) {
    // The scope's data buffer is as large as the data the driver writes into it.
    y3dToolsMonitorGpuScopeAllocateBuffer(g_state->gpuScope, n);
    g_fake.scopeSetData(bytes, n);
    y3dToolsMonitorGpuScopeBeginTimeSlice(g_state->gpuScope, 1);
    y3dToolsMonitorGpuScopeEndTimeSlice(g_state, g_state->gpuScope);
  } else {
    // Every monitor's result is the input; the size query answers its length (shifted by the
    // second byte, so that results that are larger or smaller than what is written are tried).
    g_fake.setRawResult(bytes, n);
    g_fake.shapeResult(n ? static_cast<int8_t>(bytes[0]) % 8 : 0, 0);
    y3dToolsMonitorQueueBeginTimeSlice(g_state->perDrawQueue, 1);
    y3dToolsMonitorQueueEndTimeSlice(g_state, g_state->perDrawQueue);
  }
  g_fake.clearCalls();  // the fake keeps every call
  y3dfake::clearJournal();
  return 0;
}

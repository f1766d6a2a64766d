// Fuzz target: the core command decoder. Each input is one run of tokens as the socket thread
// hands it over; a frame boundary follows, so that latched commands are applied too.
#include <stddef.h>
#include <stdint.h>

#include "recording_modules.h"
#include "y3dtools.h"
#include "y3dtools_testing.h"

namespace {

_Y3DToolsState* g_state = nullptr;

// Fake module instances: the recording modules only keep their addresses.
char g_egl, g_gl1, g_gl2a, g_gl2b, g_playback, g_cl;

uint32_t discardPacket(const void*, uint64_t, void*) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  y3dToolsTestSetPacketSink(discardPacket, nullptr);
  g_state = y3dToolsInit();
  if (!g_state) __builtin_trap();
  y3dToolsSetYEGLToolsPtr(g_state, reinterpret_cast<_YEGLToolsState*>(&g_egl));
  y3dToolsAddYGLToolsStateEntry(g_state, reinterpret_cast<_YGLToolsState*>(&g_gl1));
  y3dToolsAddYGL2ToolsStateEntry(g_state, reinterpret_cast<_YGL2ToolsState*>(&g_gl2a));
  y3dToolsAddYGL2ToolsStateEntry(g_state, reinterpret_cast<_YGL2ToolsState*>(&g_gl2b));
  y3dToolsAddYPlaybackToolsStateEntry(g_state, reinterpret_cast<_YPlaybackToolsState*>(&g_playback));
  y3dToolsAddYCLToolsStateEntry(g_state, reinterpret_cast<YCLToolsState*>(&g_cl));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // libFuzzer hands over a heap copy of exactly `size` bytes: any read past the run is caught.
  y3dToolsYXDecodeStream(data, size);
  y3dToolsGetFrameDelimiters(g_state);
  y3dToolsNewFrame(g_state);
  y3dfake::clearJournal();  // the recording modules keep every call
  return 0;
}

// Fuzz target: the whole command stream against a live core state. Each input is a run of
// tokens taken one by one as the socket thread takes them, with a frame boundary after every
// token whose instance word is odd. After each input a capture of two frames is asked for; every
// frame and capture bracket the core has written since the start must be whole, but for a capture
// an abort cut short.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "recording_modules.h"
#include "token_reader.h"
#include "y3dtools.h"
#include "y3dtools_state.h"
#include "y3dtools_testing.h"
#include "y3dtools_token_walker.h"
#include "ystream.h"

namespace {

_Y3DToolsState* g_state = nullptr;
y3dtest::ChannelZeroCapture* g_capture = nullptr;
char g_egl, g_gl2;

// The brackets of channel 0 as they must nest: capture start, then frames each started and
// stopped with one number, then capture end; resets only outside a capture.
struct Brackets {
  bool capturing = false;
  bool inFrame = false;
  uint32_t frame = 0;

  void take(uint32_t id, uint32_t number) {
    switch (id) {
      case YGC_API_START:
        if (capturing) __builtin_trap();
        capturing = true;
        break;
      case YGC_FRAME_START:
        if (!capturing || inFrame) __builtin_trap();
        inFrame = true;
        frame = number;
        break;
      case YGC_FRAME_STOP:
        if (!inFrame || number != frame) __builtin_trap();
        inFrame = false;
        break;
      case YGC_API_STOP:
        if (!capturing || inFrame) __builtin_trap();
        capturing = false;
        break;
      case YGC_CLIENT_RESET:
        if (capturing) __builtin_trap();
        break;
      default:
        break;
    }
  }

  // An abort ends channel 0's capture where it stands: no frame end and no capture end follow.
  void aborted() {
    capturing = false;
    inFrame = false;
  }
} g_brackets;

void check() {
  y3dToolsLogFlushLogBuffer(g_state, 0);
  if (!g_capture->error().empty()) __builtin_trap();
  for (const y3dtest::Token& t : g_capture->tokens())
    if (t.instance == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_state))) g_brackets.take(t.id, t.word(1));
  g_capture->clear();
}

void receive(uint32_t id, const void* payload, uint32_t size) {
  uint8_t token[YSTREAM_HEADER_SIZE + 8];
  _YSTREAMHeader header{id, size, 0};
  memcpy(token, &header, sizeof(header));
  memcpy(token + YSTREAM_HEADER_SIZE, payload, size);
  y3dToolsTestReceiveCommand(token, YSTREAM_HEADER_SIZE + size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_capture = new y3dtest::ChannelZeroCapture();
  g_state = y3dToolsInit();
  if (!g_state) __builtin_trap();
  y3dToolsSetYEGLToolsPtr(g_state, reinterpret_cast<_YEGLToolsState*>(&g_egl));
  y3dToolsAddYGL2ToolsStateEntry(g_state, reinterpret_cast<_YGL2ToolsState*>(&g_gl2));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  y3dToolsForEachToken(data, size, [](const Y3DToolsToken& t) {
    y3dToolsTestReceiveCommand(t.header, t.length);
    if (t.instance & 1) {
      const bool aborting = __atomic_load_n(&g_state->abort, __ATOMIC_ACQUIRE) != 0;
      y3dToolsGetFrameDelimiters(g_state);
      if (aborting) {
        check();
        g_brackets.aborted();
      }
      y3dToolsNewFrame(g_state);
    }
    return true;
  });
  // Whatever came before, a capture asked for now runs and ends whole.
  const uint32_t start[2] = {0, 2};
  receive(YGC_API_START, start, sizeof(start));
  // Each boundary runs one waiting reset and the commands held behind it.
  for (int boundary = 0; boundary < 100000; ++boundary) {
    y3dToolsEnterCriticalSection();
    const bool waiting = g_state->resetPending || !g_state->heldCommands.empty();
    y3dToolsLeaveCriticalSection();
    if (!waiting) break;
    y3dToolsNewFrame(g_state);
  }
  for (int boundary = 0; boundary < 3; ++boundary) y3dToolsNewFrame(g_state);
  check();
  const uint32_t flags = y3dToolsGetLogFlags(g_state);
  if (flags & 1) __builtin_trap();
  y3dfake::clearJournal();  // the recording modules keep every call
  return 0;
}

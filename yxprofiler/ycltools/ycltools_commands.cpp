// The OpenCL layer's decoder of the profiler's commands (see ycltools_commands.h).
#include "ycltools_commands.h"

#include "y3dtools_guards.h"
#include "y3dtools_token_walker.h"

namespace {

// How a payload's size is held against the table's byte count; KERNEL_BUILD also counts the two
// variable parts whose lengths stand in words 3 and 4.
enum Rule { EXACT, AT_LEAST, ANY, KERNEL_BUILD };

bool fits(const Y3DToolsToken& t, Rule rule, uint32_t bytes) {
  switch (rule) {
    case EXACT:
      return t.size == bytes;
    case AT_LEAST:
      return t.size >= bytes;
    case ANY:
      return true;
    case KERNEL_BUILD:
      // The size test comes first, so the length words are read only once the head is known to be
      // there. The sum is 64-bit: a head of 20 with lengths 100 and 12 needs 132 bytes, and a
      // length near 4 GB cannot wrap round to a small total.
      return t.size >= bytes && uint64_t(bytes) + t.word(3) + t.word(4) <= t.size;
  }
  return false;
}

// 0x08020007 gives family 0x08 and category 0x0802; family 0x01 passes whatever its category.
bool known(uint32_t id) {
  const uint32_t family = id >> 24, category = id >> 16;
  return family == 0x01 || category == 0x0802 || category == 0x0804;
}

// What each handler of the table does with its token t.
#define Y_CLCMD_DO_CONNECT sink->setConnected(t.word(0) != 0)
#define Y_CLCMD_DO_CAPTURE_SIGNAL sink->captureSignal()
#define Y_CLCMD_DO_BEGIN_CAPTURE sink->beginCapture()
#define Y_CLCMD_DO_END_CAPTURE sink->endCapture()
#define Y_CLCMD_DO_ACK sink->profilerSentAck()
#define Y_CLCMD_DO_SETUP_REPORTS setupReports(sink, t)
#define Y_CLCMD_DO_API_CALLS_ON sink->setApiCalls(true)
#define Y_CLCMD_DO_API_CALLS_OFF sink->setApiCalls(false)
#define Y_CLCMD_DO_NOTHING (void)0
#define Y_CLCMD_DO_GPU_POWER sink->setGpuPower(t.word(0) != 0)
#define Y_CLCMD_DO_KERNEL_OVERRIDES sink->setKernelOverrides(t.word(0) != 0)
#define Y_CLCMD_DO_KERNEL_OVERRIDE sink->queueKernelOverride(t.header, t.length)
#define Y_CLCMD_DO_BUILD_KERNEL buildKernel(sink, t)
#define Y_CLCMD_DO_SETUP_ANALYZER sink->setupAnalyzer(static_cast<uint8_t>(t.word(1)), static_cast<uint8_t>(t.word(2)))
// Only the enable word's low byte survives the cast, so 0x100 arrives as 0.
#define Y_CLCMD_DO_SELECT_COUNTER                                                              \
  sink->selectCounter(static_cast<uint8_t>(t.word(3)), t.word(2), static_cast<int32_t>(t.word(4)), \
                      static_cast<int32_t>(t.word(5)))

// Word 0 is passed over: flags 0 to 7 are words 1 to 8, the payload's bytes 4 to 35.
void setupReports(YCLToolsCommandSink* sink, const Y3DToolsToken& t) {
  uint32_t flags[8];
  for (uint32_t i = 0; i < 8; ++i) flags[i] = t.word(1 + i);
  sink->setupReports(flags);
}

// The source and the options follow the 20-byte head (their lengths were checked against the
// payload).
void buildKernel(YCLToolsCommandSink* sink, const Y3DToolsToken& t) {
  const uint32_t head[5] = {t.word(0), t.word(1), t.word(2), t.word(3), t.word(4)};
  const char* source = reinterpret_cast<const char*>(t.payload) + 20;
  // The options start where the source ends: with lengths 100 and 12, at payload bytes 20 and 120.
  sink->buildKernel(head, head[3] ? source : nullptr, head[3], head[4] ? source + head[3] : nullptr, head[4]);
}

}  // namespace

uint32_t yclToolsDecodeCommands(const void* run, uint64_t count, YCLToolsCommandSink* sink) {
  uint32_t handled = 0;
  y3dToolsForEachToken(run, count, [&](const Y3DToolsToken& t) {
    // Tested before the sink, so a foreign id ends the run even when there is no instance.
    if (!known(t.id)) return false;
    if (!sink) return true;  // no instance: skipped
    switch (t.id) {
// The size is checked before the lock is taken, and the lock is dropped after each command, so
// other threads can enter between two tokens.
#define Y_CLCMD(id, rule, bytes, handler)      \
  case id: {                                   \
    if (!fits(t, rule, bytes)) return false;   \
    Y3DToolsCriticalSection held;              \
    Y_CLCMD_DO_##handler;                      \
    ++handled;                                 \
    return true;                               \
  }
#include "ycltools_commands.def"
      default:
        return false;
    }
  });
  // Commands handed over before a token that ended the run stay in effect and are counted.
  return handled;
}

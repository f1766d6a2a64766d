// The core's side of the profiler protocol: its transport category, its registration records and
// the decoder of the core commands (family 0x01, category 0x02).
#include <string.h>

#include <array>

#include "hwx.h"
#include "y3dtools_state.h"
#include "y3dtools_token_walker.h"

namespace {


// Interface versions the core reports: its registration reports and its commands.
constexpr uint32_t kRegistrationInterfaceVersion = 5;
constexpr uint32_t kCommandInterfaceVersion = 16;
// Includes the terminating NUL, so at most 127 bytes of the name are sent.
constexpr uint32_t kAppNameBytes = 128;
// Slots a peer may ask of the time-slice queue (each slot holds a monitor per counter).
constexpr uint32_t kMaxTimeSliceQueueDepth = 64;
// Counter groups that the core accepts and ignores.
constexpr uint32_t kIgnoredGroupFirst = 0x73000001u;
// Both ends are inclusive, so four consecutive group numbers are ignored.
constexpr uint32_t kIgnoredGroupLast = 0x73000004u;
constexpr uint32_t kApiOpenCL = 3;

#pragma pack(push, 1)
// Sent as raw bytes, so its layout is part of the protocol: 128 name bytes followed by the 4-byte
// process id, without padding.
struct InitReport {
  char appName[kAppNameBytes];
  uint32_t processId;
};
#pragma pack(pop)
static_assert(sizeof(InitReport) == 132, "core init report is 132 bytes");

// The property is looked up on every call, so a change affects later counter requests as well as
// the next registration report.
bool gpuScopeEnabled() { return y3dToolsPropertyIsOn("debug.egl.profiler.gpuscope"); }

// ---- the core commands ----

void markSync(_Y3DToolsState* s) { s->syncPending = 1; }

// Switches the present EGL and GL instances over at once, but only marks the core's own
// registration as pending. The connection number is kept with the attached flag so that an attach
// made over an earlier connection can be told from a current one.
void onAttach(_Y3DToolsState* s, const Y3DToolsToken&) {
  // The thread-mark slot stays with the state (shims may be reading it right now); marked threads
  // simply stop being ignored.
  y3dToolsClearThreadMarking(s);
  const Y3DToolsCoreInterfaces& in = y3dToolsCoreInterfaces();
  if (in.graphics) {
    if (s->egl && in.egl.yeglToolsYXSetConnected) in.egl.yeglToolsYXSetConnected(s->egl, 1);
    // The GL ES 1 call takes no instance, so one call is enough once any instance exists; the GL
    // ES 2/3 call below is made per instance.
    if (s->gl1List && s->gl1List->instance && in.gl1.yglToolsLayerJumpTableSelectTarget)
      in.gl1.yglToolsLayerJumpTableSelectTarget(1);
    if (in.gl2.ygl2ToolsLayerJumpTableSelectTarget)
      y3dToolsForEachInstance<_YGL2ToolsState>(
          s->gl2List, [&](_YGL2ToolsState* i) { in.gl2.ygl2ToolsLayerJumpTableSelectTarget(2, i); });
  }
  y3dToolsDriverProfileReset(1);
  s->registerPending = 1;
  // Instances made from now on, while this client stays, get the same (y3dToolsAdd*StateEntry).
  s->attached = 1;
  s->attachedConnection = y3dToolsConnectionNumber(s);
}

// Only latches the request. Commands that arrive before the reset has run are held back in the
// state and decoded after it, so they are not wiped out by it.
void onClientReset(_Y3DToolsState* s, const Y3DToolsToken&) { s->resetPending = 1; }

// The capture is latched for the next sync, while the bin configuration is logged right away. A
// frame count of 0 acts like the stop command.
void onApiStart(_Y3DToolsState* s, const Y3DToolsToken& t) {
  y3dToolsLatchCapture(s, t.word(1));
  y3DToolsLogBinConfiguration(s);
}

void onApiStop(_Y3DToolsState* s, const Y3DToolsToken&) { y3dToolsLatchCapture(s, 0); }

// Settings go to the pending configuration only, and the sync mark asks for them to be taken over.
// The depth is clamped first: a requested 0 becomes 1, and 200 becomes 64.
void onMetricsPeriodStart(_Y3DToolsState* s, const Y3DToolsToken& t) {
  uint32_t depth = t.word(2);
  // The peer's depth becomes a ring of monitor slots: keep it to 1..64 slots.
  if (depth < 1) depth = 1;
  if (depth > kMaxTimeSliceQueueDepth) depth = kMaxTimeSliceQueueDepth;
  s->pending.slicePeriodMs = t.word(1);
  s->pending.timeSliceQueueDepth = depth;
  s->pending.globalCounterMode = static_cast<uint8_t>(t.word(3));
  s->pending.metricTimeSlices = 1;
  // Forgets the time of the previous slice, so the new period is not measured from a slice of an
  // earlier run.
  s->lastSliceTime = 0;
  markSync(s);
}

// Clears just the mode; the period, the queue depth and the chosen counters stay as they were.
void onMetricsPeriodStop(_Y3DToolsState* s, const Y3DToolsToken&) {
  s->pending.metricTimeSlices = 0;
  markSync(s);
}

// Routes one counter switch by API first, then by attachment. OpenCL requests leave before the
// ignored-group test, so that test applies to the other APIs only. An attachment that is neither
// time slice nor draw changes nothing.
void onMetricsRequest(_Y3DToolsState* s, const Y3DToolsToken& t) {
  uint32_t api = t.word(1);
  uint32_t attachment = t.word(2);
  uint8_t enable = static_cast<uint8_t>(t.word(3));
  uint32_t group = t.word(4);
  uint32_t counter = t.word(5);
  if (api == kApiOpenCL) {
    // The OpenCL decoder walks whole tokens, so it gets the whole token (header and payload),
    // from an aligned copy: a token of the run may start at any byte.
    const Y3DToolsCoreInterfaces& in = y3dToolsCoreInterfaces();
    if (!in.cl || !in.clFunctions.yclToolsYXDecodeStream) return;
    uint32_t forwarded[(YSTREAM_HEADER_SIZE + 24) / 4];
    static_assert(sizeof(forwarded) == YSTREAM_HEADER_SIZE + 24, "a metrics request is 36 bytes");
    // Reads past the header into the payload that follows it. This stays in bounds because the
    // command table admits this command only with a 24-byte payload: 12 header bytes plus 24 make
    // the 36 copied.
    memcpy(forwarded, t.header, sizeof(forwarded));
    in.clFunctions.yclToolsYXDecodeStream(forwarded, sizeof(forwarded));
    return;
  }
  if (group >= kIgnoredGroupFirst && group <= kIgnoredGroupLast) return;
  if (attachment == YGC_METRIC_ATTACHMENT_TIME_SLICE) {
    // The time-slice counters have two possible homes. The GPU scope takes the change directly,
    // whereas the queue also needs a flush request, which travels through the pending
    // configuration and therefore needs a sync.
    if (gpuScopeEnabled()) {
      y3dToolsMonitorGpuScopeSetCounter(s, s->gpuScope, enable, group, counter);
    } else {
      y3dToolsMonitorQueueSetCounter(s->timeSliceQueue, enable, api, group, counter);
      s->pending.timeSliceFlushRequest = 1;
      markSync(s);
    }
  } else if (attachment == YGC_METRIC_ATTACHMENT_DRAW) {
    y3dToolsMonitorQueueSetCounter(s->perDrawQueue, enable, api, group, counter);
  }
}

// Any non-zero word becomes 1. Only channel 0 can be switched by this command.
void onResolveReport(_Y3DToolsState* s, const Y3DToolsToken& t) {
  s->pending.channel[0].driverProfileReports = t.word(0) != 0 ? 1 : 0;
  markSync(s);
}

void onRenderCallMetricsStart(_Y3DToolsState* s, const Y3DToolsToken& t) {
  s->pending.perDrawGlobalCounterMode = static_cast<uint8_t>(t.word(1));
  s->pending.perDrawMode = 1;
  markSync(s);
}

void onRenderCallMetricsStop(_Y3DToolsState* s, const Y3DToolsToken&) {
  s->pending.perDrawMode = 0;
  markSync(s);
}

// While something is being logged, the new mask waits for the sync, so the delimiter does not
// change in the middle of a capture. Otherwise it is also put into the active copy at once, with
// an atomic store because the shims read that copy without the lock.
void onFrameDelimiterSet(_Y3DToolsState* s, const Y3DToolsToken& t) {
  uint32_t mask = t.word(1);
  s->pending.frameDelimiterMask = mask;
  if (y3dToolsGetLogFlags(s) != 0)
    markSync(s);
  else
    y3dStore(s->active.frameDelimiterMask, mask);
}

void onSkipped(_Y3DToolsState*, const Y3DToolsToken&) {}

// Bypasses the pending configuration and the sync, so the flag is visible to other threads
// immediately; the atomic store is what makes that possible without a lock.
void onAbortCapture(_Y3DToolsState* s, const Y3DToolsToken&) { y3dStore(s->abort, uint8_t(1)); }

// Shares the slice period and the last slice time with the metrics period command, so whichever
// start arrives last sets the period for both.
void onGpuScopePeriodStart(_Y3DToolsState* s, const Y3DToolsToken& t) {
  s->pending.slicePeriodMs = t.word(1);
  s->pending.gpuScopeTimeSlices = 1;
  s->lastSliceTime = 0;
  markSync(s);
}

void onGpuScopePeriodStop(_Y3DToolsState* s, const Y3DToolsToken&) {
  s->pending.gpuScopeTimeSlices = 0;
  markSync(s);
}

// Marks commands whose payload length is not checked; their handlers must not read payload words.
constexpr uint32_t kAnySize = 0xFFFFFFFFu;

// One row of the command table. The size is compared before the handler runs, which is why
// handlers read their payload words without checking the length: an 8-byte row allows words 0 and
// 1, a 24-byte row words 0 to 5.
struct CoreCommand {
  uint32_t id;
  uint32_t size;  // payload bytes, or kAnySize
  void (*handle)(_Y3DToolsState*, const Y3DToolsToken&);
  bool capability;  // listed in the token capability report
};

// Every command the core accepts. The rows listed in the capability report come first, in the
// order of the report.
//        id                             size      handler                   capability
#define Y3D_CORE_COMMANDS(X)                                                        \
  X(YGC_CLIENT_REPORT_REQUEST,     0,        onAttach,                 true)       \
  X(YGC_CLIENT_RESET,              0,        onClientReset,            true)       \
  X(YGC_API_START,                 8,        onApiStart,               true)       \
  X(YGC_API_STOP,                  0,        onApiStop,                true)       \
  X(YGC_METRICS_PERIOD_START,      16,       onMetricsPeriodStart,     true)       \
  X(YGC_METRICS_PERIOD_STOP,       0,        onMetricsPeriodStop,      true)       \
  X(YGC_RENDER_CALL_METRICS_START, 8,        onRenderCallMetricsStart, true)       \
  X(YGC_RENDER_CALL_METRICS_STOP,  0,        onRenderCallMetricsStop,  true)       \
  X(YGC_RESOLVE_REPORT,            4,        onResolveReport,          true)       \
  X(YGC_ABORT_CAPTURE,             kAnySize, onAbortCapture,           true)       \
  X(YGC_METRICS_REQUEST,           24,       onMetricsRequest,         false)      \
  X(YGC_FRAME_DELIMITER_SET,       8,        onFrameDelimiterSet,      false)      \
  X(YGC_IGNORED_11,                kAnySize, onSkipped,                false)      \
  X(YGC_IGNORED_13,                kAnySize, onSkipped,                false)      \
  X(YGC_GPUSCOPE_PERIOD_START,     8,        onGpuScopePeriodStart,    false)      \
  X(YGC_GPUSCOPE_PERIOD_STOP,      0,        onGpuScopePeriodStop,     false)

#define Y3D_CORE_COMMAND_ROW(id, size, handler, capability) CoreCommand{id, size, handler, capability},
// Built at compile time from the list above, so a new command needs just one new row there, plus
// its handler.
constexpr CoreCommand kCommands[] = {Y3D_CORE_COMMANDS(Y3D_CORE_COMMAND_ROW)};
#undef Y3D_CORE_COMMAND_ROW

constexpr size_t countCapabilities() {
  size_t n = 0;
  for (const CoreCommand& c : kCommands) n += c.capability ? 1 : 0;
  return n;
}
constexpr size_t kCapabilityCount = countCapabilities();
// Stops the build when a row's capability flag changes the length of the report, so such a change
// has to be deliberate.
static_assert(kCapabilityCount == 10, "the token capability report lists ten commands");

// Keeps the table's row order, which makes the order of the rows part of what the client receives.
constexpr std::array<uint32_t, kCapabilityCount> capabilityIds() {
  std::array<uint32_t, kCapabilityCount> ids{};
  size_t n = 0;
  for (const CoreCommand& c : kCommands)
    if (c.capability) ids[n++] = c.id;
  return ids;
}
constexpr std::array<uint32_t, kCapabilityCount> kCapabilityIds = capabilityIds();

const CoreCommand* findCommand(uint32_t id) {
  for (const CoreCommand& c : kCommands)
    if (c.id == id) return &c;
  return nullptr;
}

// Handles one token; false ends the decoding of the rest of the run.
bool decodeToken(const Y3DToolsToken& t) {
  // A false from any of these checks drops the remaining tokens of the run too, not just this one.
  // Commands that are to be tolerated without effect therefore need a row with onSkipped instead
  // of being left out of the table.
  if (t.family() != YSTREAM_FAMILY_GENERIC) return false;
  _Y3DToolsState* state = y3dToolsGetStateList();
  if (!state) return false;
  if (t.category() != YSTREAM_CATEGORY_COMMAND) return false;
  const CoreCommand* command = findCommand(t.id);
  if (!command) return false;
  if (command->size != kAnySize && command->size != t.size) return false;
  command->handle(state, t);
  return true;
}

}  // namespace

extern "C" {

uint32_t y3dToolsYXInit(_Y3DToolsState* state) { return yxpRegisterCB(state, Y3D_CATEGORY_CORE); }

// Closes a running capture before leaving: the frame stop goes out first, then the API stop, and
// the category is deregistered last so that both are logged while it is still registered. Without
// log flags there is nothing to close.
void y3dToolsYXRelease(_Y3DToolsState* state) {
  if (!state) return;
  uint32_t flags = y3dToolsGetLogFlagsCL(state);
  if (flags != 0) {
    _YSTREAMFrameRecord frame{sizeof(_YSTREAMFrameRecord), state->frameNumber,
                              static_cast<uint32_t>(y3dToolsDrvGetThreadID())};
    y3dToolsLogPieces(state, flags, YGC_FRAME_STOP, y3dInstanceWord(state), y3dPiece(frame));
    y3dToolsLogPieces(state, flags, YGC_API_STOP, y3dInstanceWord(state));
  }
  yxpDeregisterCB(state, Y3D_CATEGORY_CORE);
}

// Sends the core's introduction as one group under the critical section, then flushes it so that
// it does not wait for later traffic to fill the packet.
void y3dToolsYXRegisterWithProfilerApp(_Y3DToolsState* state, uint32_t flags) {
  if (!state) return;
  Y3DToolsCriticalSection cs;
  // Pairs of interface id and version, in the order in which they are sent.
  const uint32_t versions[4] = {YGC_INTERFACE_REGISTRATION, kRegistrationInterfaceVersion, YGC_INTERFACE_COMMANDS,
                                kCommandInterfaceVersion};
  y3dToolsLogPieces(state, flags, YGC_CLIENT_INTERFACE_VERSIONS, y3dInstanceWord(state), y3dPiece(versions));

  InitReport init;
  os_memset(&init, 0, sizeof(init));  // the name's bytes after its NUL go out as zeros
  // Without an application name the field stays all zeros, and the report is still sent at its
  // full size.
  if (const char* name = y3dToolsDrvGetAppName()) y3dToolsDrvStrCpy(init.appName, kAppNameBytes, name);
  init.appName[kAppNameBytes - 1] = '\0';
  init.processId = y3dToolsDrvGetProcessID();
  y3dToolsLogPieces(state, flags, YGC_CLIENT_INIT_REPORT, y3dInstanceWord(state), y3dPiece(init));

  y3dToolsLogPieces(state, flags, YGC_CLIENT_TOKEN_CAPABILITY, y3dInstanceWord(state),
                    y3dPiece(kCapabilityIds.data(), static_cast<uint32_t>(sizeof(uint32_t) * kCapabilityIds.size())));
  // The report has no payload: its presence alone tells the client about the GPU scope.
  if (gpuScopeEnabled()) y3dToolsLogPieces(state, flags, YGC_GPUSCOPE_CAPABILITY, y3dInstanceWord(state));
  y3dToolsLogPieces(state, flags, YGC_CLIENT_METRIC_CAPABILITY, y3dInstanceWord(state));
  y3dToolsLogFlushMultiple(state, flags);
}

void y3dToolsYXDeregisterFromProfilerApp(_Y3DToolsState* state, uint32_t flags) {
  if (!state) return;
  Y3DToolsCriticalSection cs;
  // Checked inside the critical section; without an active connection there is nobody to tell, so
  // neither the report nor the flush is attempted.
  if (!yxpIsConnectionActive(state)) return;
  y3dToolsLogPieces(state, flags, YGC_CLIENT_RELEASE_REPORT, y3dInstanceWord(state));
  y3dToolsLogFlushMultiple(state, flags);
}

// One critical section covers the whole run, so handlers change the state without locking it
// themselves, and a frame boundary that takes the same section cannot see half a run applied.
// Decoding ends at the first token that decodeToken turns down.
void y3dToolsYXDecodeStream(const void* tokens, uint64_t count) {
  if (!tokens || count == 0) return;
  Y3DToolsCriticalSection cs;
  y3dToolsForEachToken(tokens, count, decodeToken);
}

// Also reached from onApiStart while the decoder already holds the critical section, so that
// section must allow the same thread to enter it again. Does nothing when the graphics interface
// copies are not valid or lack this entry.
void y3DToolsLogBinConfiguration(_Y3DToolsState* state) {
  if (!state) return;
  Y3DToolsCriticalSection cs;
  const Y3DToolsCoreInterfaces& in = y3dToolsCoreInterfaces();
  if (!in.graphics || !in.gl2.ygl2ToolsYXLogBinConfiguration) return;
  y3dToolsForEachInstance<_YGL2ToolsState>(
      state->gl2List, [&](_YGL2ToolsState* i) { in.gl2.ygl2ToolsYXLogBinConfiguration(i, 1); });
}

}  // extern "C"

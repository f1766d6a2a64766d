// The process-wide core state: its lifetime, the instance lists, the profiler configuration and
// the frame boundary.
#include "y3dtools_state.h"

#include <pthread.h>

#include <new>

#include "android_properties.h"
#include "hwx.h"
#include "y3dtools_token_walker.h"

extern "C" {
// Keeps one reference-counted state shared by the API layers and moves it on at each frame
// boundary. y3dToolsInit builds and publishes it, the layers enter their instances in its lists,
// and y3dToolsNewFrame sends registrations, runs a reset or applies settings, steps the metrics
// and then starts or ends captures, in that order. New settings wait in the pending configuration
// until y3dToolsSync copies them to the active one. Lists and settings change under a recursive
// critical section, while log flags, thread marks and the published pointer are read without it.
Y3D_EXPORT _Y3DToolsState* g_pY3DToolsStateList = nullptr;
}

namespace {

// The core critical section lives as long as the process: other threads (the socket thread,
// driver callback threads) may still enter it while the last state reference goes.
pthread_mutex_t g_criticalSection = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// Filled by y3dToolsInit. The graphics and cl members tell which function tables may be used, so
// they are tested before a call through the tables.
Y3DToolsCoreInterfaces g_interfaces;

// The acquire here pairs with the release in publish: a thread that sees the pointer also sees
// everything written to the state before it was published.
_Y3DToolsState* published() { return __atomic_load_n(&g_pY3DToolsStateList, __ATOMIC_ACQUIRE); }
void publish(_Y3DToolsState* state) { __atomic_store_n(&g_pY3DToolsStateList, state, __ATOMIC_RELEASE); }


// Records carry only the low 32 bits of the thread id, which on 64-bit systems is not the whole
// pthread_self value.
uint32_t threadId32() { return static_cast<uint32_t>(y3dToolsDrvGetThreadID()); }

// One generic token on one channel.
void writeToken(_Y3DToolsState* state, uint32_t channel, uint32_t id, const void* payload, uint32_t size) {
  // The log takes a mask of channels, not a number: channel 0 becomes 1 and channel 1 becomes 2,
  // the same bits y3dToolsGetLogFlags returns.
  y3dToolsLogPieces(state, 1u << channel, id, y3dInstanceWord(state), y3dPiece(payload, size));
}

void writeFrameToken(_Y3DToolsState* state, uint32_t channel, uint32_t id, uint32_t frame) {
  _YSTREAMFrameRecord record{sizeof(_YSTREAMFrameRecord), frame, threadId32()};
  writeToken(state, channel, id, &record, sizeof(record));
}

// ---- instance lists ----

// The new node, or nullptr when the instance was there already or there is no memory.
Y3DToolsInstanceNode* listAdd(Y3DToolsInstanceNode*& head, void* instance) {
  for (Y3DToolsInstanceNode* n = head; n; n = n->next)
    if (n->instance == instance) return nullptr;
  // Zeroed memory, so previous and registerPending need no setting: a node is not due for
  // registration until added() says so.
  auto* node = static_cast<Y3DToolsInstanceNode*>(os_calloc(1, sizeof(Y3DToolsInstanceNode)));
  if (!node) return nullptr;
  node->instance = instance;
  // New nodes go in front, so a list runs from the newest instance to the oldest.
  node->next = head;
  if (head) head->previous = node;
  head = node;
  return node;
}

// Frees the node but not the instance. An instance that is not in the list changes nothing.
void listRemove(Y3DToolsInstanceNode*& head, void* instance) {
  for (Y3DToolsInstanceNode* n = head; n; n = n->next) {
    if (n->instance != instance) continue;
    if (n->previous)
      n->previous->next = n->next;
    else
      head = n->next;
    if (n->next) n->next->previous = n->previous;
    os_free(n);
    // The walk must end here, since n has been freed and its next can no longer be read.
    return;
  }
}

void listFree(Y3DToolsInstanceNode*& head) {
  while (head) {
    // Taken before the node is freed, because the link lives inside it.
    Y3DToolsInstanceNode* next = head->next;
    os_free(head);
    head = next;
  }
}

// ---- lifetime ----

void destroyParts(_Y3DToolsState* state) {
  y3dToolsDrvPerfmonRelease(state->perfmonHandle);
  y3dToolsMonitorQueueRelease(state->timeSliceQueue);
  y3dToolsMonitorQueueRelease(state->perDrawQueue);
  y3dToolsMonitorGpuScopeRelease(state->gpuScope);
  // Cleared because the state outlives these parts: y3dToolsRelease frees it only after the socket
  // thread has been joined.
  state->timeSliceQueue = state->perDrawQueue = nullptr;
  state->gpuScope = nullptr;
  listFree(state->gl1List);
  listFree(state->gl2List);
  listFree(state->playbackList);
  listFree(state->clList);
}

void freeState(_Y3DToolsState* state) {
  if (state->threadMarkKey) os_tls_free(state->threadMarkKey);
  // The state was built with placement new in os_calloc memory, so its destructor, which frees the
  // held command vectors, is called by hand before os_free.
  state->~_Y3DToolsState();
  os_free(state);
}

// ---- frame boundary steps ----

// Calls f(instance) for the instances of a list that `all` takes (every one, or those made since
// the attach), and marks them registered.
template <typename T, typename F>
void registerEach(Y3DToolsInstanceNode* head, bool all, F&& f) {
  for (Y3DToolsInstanceNode* n = head; n; n = n->next) {
    if (all || n->registerPending) f(static_cast<T*>(n->instance));
    // Cleared in the all case as well, or an instance made just before the boundary would register
    // a second time at the next one.
    n->registerPending = 0;
  }
}

// The registration records: of every instance after an attach (all), else of the instances made
// while attached since the last boundary (the core itself is known to the client already).
void sendRegistration(_Y3DToolsState* state, uint32_t flags, bool all) {
  if (all) y3dToolsYXRegisterWithProfilerApp(state, flags);
  const Y3DToolsCoreInterfaces& in = g_interfaces;
  if (in.graphics) {
    // The EGL layer is a single pointer rather than a list, so its pending mark sits in the state
    // instead of in a node.
    if (state->egl && (all || state->eglRegisterPending)) in.egl.yeglToolsYXRegisterWithProfilerApp(state->egl, flags);
    registerEach<_YGLToolsState>(state->gl1List, all, [&](_YGLToolsState* i) { in.gl1.yglToolsYXRegisterWithProfilerApp(i, flags); });
    registerEach<_YGL2ToolsState>(state->gl2List, all, [&](_YGL2ToolsState* i) { in.gl2.ygl2ToolsYXRegisterWithProfilerApp(i, flags); });
    registerEach<_YPlaybackToolsState>(state->playbackList, all,
                                       [&](_YPlaybackToolsState* i) { in.playback.yplaybackToolsYXRegisterWithProfilerApp(i, flags); });
  }
  state->eglRegisterPending = 0;
  if (in.cl)
    registerEach<YCLToolsState>(state->clList, all, [&](YCLToolsState* i) { in.clFunctions.yclToolsYXRegisterWithProfilerApp(i, flags); });
  // Out at once: the client answers a registration with its requests for the instance, and
  // nothing else may fill the packet for a while.
  y3dToolsLogFlushMultiple(state, flags);
}

// What an attach gives each instance, for one made while attached: the EGL layer connected, the
// GL ES 1 layer's table selected, the GL ES 2/3 instance's shims selected.
void selectLikeTheAttach(_YEGLToolsState* egl) {
  const Y3DToolsCoreInterfaces& in = g_interfaces;
  if (in.graphics && in.egl.yeglToolsYXSetConnected) in.egl.yeglToolsYXSetConnected(egl, 1);
}
void selectLikeTheAttach(_YGLToolsState*) {
  const Y3DToolsCoreInterfaces& in = g_interfaces;
  if (in.graphics && in.gl1.yglToolsLayerJumpTableSelectTarget) in.gl1.yglToolsLayerJumpTableSelectTarget(1);
}
void selectLikeTheAttach(_YGL2ToolsState* instance) {
  const Y3DToolsCoreInterfaces& in = g_interfaces;
  if (in.graphics && in.gl2.ygl2ToolsLayerJumpTableSelectTarget) in.gl2.ygl2ToolsLayerJumpTableSelectTarget(2, instance);
}
void selectLikeTheAttach(_YPlaybackToolsState*) {}

// A new list entry: while attached, it gets what the attach selected and registers at the next
// frame boundary.
template <typename T>
void added(_Y3DToolsState* state, Y3DToolsInstanceNode* node, T* instance) {
  // A null node means a duplicate or no memory; in both cases there is nothing new to select or
  // register.
  if (!node || !y3dToolsIsAttached(state)) return;
  node->registerPending = 1;
  selectLikeTheAttach(instance);
}

// Closes running captures, resets the core and then each layer, and tells the client last.
void runReset(_Y3DToolsState* state) {
  for (uint32_t ch = 0; ch < 2; ++ch) {
    // This has to come before y3dToolsReset, which sets logging back to 0 and so would hide that a
    // frame and a capture are still open in the stream.
    if (y3dLoad(state->active.channel[ch].logging) != 1) continue;
    writeFrameToken(state, ch, YGC_FRAME_STOP, state->frameNumber);
    writeToken(state, ch, YGC_API_STOP, nullptr, 0);
  }
  y3dToolsReset(state);
  const Y3DToolsCoreInterfaces& in = g_interfaces;
  if (in.graphics) {
    if (state->egl) in.egl.yeglToolsReset(state->egl);
    y3dToolsForEachInstance<_YGLToolsState>(state->gl1List, [&](_YGLToolsState* i) { in.gl1.yglToolsReset(i); });
    y3dToolsForEachInstance<_YGL2ToolsState>(state->gl2List, [&](_YGL2ToolsState* i) { in.gl2.ygl2ToolsReset(i); });
    y3dToolsForEachInstance<_YPlaybackToolsState>(state->playbackList, [&](_YPlaybackToolsState* i) { in.playback.yplaybackToolsReset(i); });
  }
  // Written after the core and the layers have been reset, so the client does not hear of the
  // reset before it is done.
  writeToken(state, 0, YGC_CLIENT_RESET, nullptr, 0);
  y3dToolsLogFlushLogBuffer(state, 0);
}

// The commands that came while the reset waited, decoded now in their order; those after a
// further reset wait for that one. Those of a connection that has gone since are dropped: they
// were meant for a capture nobody receives.
void replayHeldCommands(_Y3DToolsState* state) {
  std::vector<uint8_t> held;
  std::vector<uint32_t> connections;
  // The swap empties the lists before any command runs. With resetPending already cleared by
  // y3dToolsNewFrame, y3dToolsHoldCommand then lets commands through; if one of them sets
  // resetPending again, those after it go back into the fresh lists.
  held.swap(state->heldCommands);
  connections.swap(state->heldConnections);
  const uint32_t now = y3dToolsConnectionNumber(state);
  size_t index = 0;
  y3dToolsForEachToken(held.data(), held.size(), [&](const Y3DToolsToken& t) {
    const uint32_t from = index < connections.size() ? connections[index] : 0;
    // Counts skipped tokens too: y3dToolsHoldCommand stores one connection number per command, and
    // missing a step would pair the rest with the wrong connections.
    ++index;
    if (from != now) return true;
    if (!y3dToolsHoldCommand(state, t.header, t.length)) yxpDispatchCommand(state, t.header, t.length);
    return true;
  });
}

// The layers go first, while the pending and active settings still differ; y3dToolsSync makes them
// equal and clears syncPending.
void runSync(_Y3DToolsState* state) {
  const Y3DToolsCoreInterfaces& in = g_interfaces;
  if (in.graphics) {
    if (state->egl) in.egl.yeglToolsSync(state->egl);
    y3dToolsForEachInstance<_YGLToolsState>(state->gl1List, [&](_YGLToolsState* i) { in.gl1.yglToolsSync(i); });
    y3dToolsForEachInstance<_YGL2ToolsState>(state->gl2List, [&](_YGL2ToolsState* i) { in.gl2.ygl2ToolsSync(i); });
  }
  y3dToolsSync(state);
}

// The GL ES 1 counter ring steps once per frame boundary, whatever the time slices.
void runGL1Metrics(_Y3DToolsState* state) {
  const Y3DToolsCoreInterfaces& in = g_interfaces;
  if (!in.graphics || !in.gl1.yglToolsDrvUpdateMetrics) return;
  y3dToolsForEachInstance<_YGLToolsState>(state->gl1List, [&](_YGLToolsState* i) { in.gl1.yglToolsDrvUpdateMetrics(i); });
}

void runMetrics(_Y3DToolsState* state) {
  const Y3DToolsProfilerConfig& a = state->active;
  // perDrawFlushPending is set by y3dToolsSync when per-draw mode ends, so the last draws' results
  // still go out at that same boundary. Time slices do not advance while this branch is taken.
  if (state->perDrawFlushPending || a.perDrawMode) {
    y3dToolsMonitorQueueFlush(state, state->perDrawQueue, 1);
    state->perDrawFlushPending = 0;
    y3dToolsLogFlushLogBuffer(state, 0);
    return;
  }
  if (!a.metricTimeSlices && !a.gpuScopeTimeSlices) return;
  uint32_t now = y3dToolsDrvGetIntervalMS();
  // Unsigned, so it survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. After a reset
  // lastSliceTime is 0 and elapsed is the whole clock reading.
  uint32_t elapsed = now - state->lastSliceTime;
  // A slice can end only at a frame boundary and so runs over its period: with 100 ms and 16 ms
  // frames, 96 is too short and the slice ends at 112.
  if (elapsed < a.slicePeriodMs) return;
  // When both kinds of slices are on, the metric queue is served and the GPU scope is not.
  if (a.metricTimeSlices) {
    y3dToolsMonitorQueueEndTimeSlice(state, state->timeSliceQueue);
    y3dToolsMonitorQueueBeginTimeSlice(state->timeSliceQueue, state->timeSliceId);
  } else {
    y3dToolsMonitorGpuScopeEndTimeSlice(state, state->gpuScope);
    y3dToolsMonitorGpuScopeBeginTimeSlice(state->gpuScope, state->timeSliceId);
  }
  y3dToolsDrvPerfmonUpdate(state->perfmonHandle, state->timeSliceId);
  const Y3DToolsCoreInterfaces& in = g_interfaces;
  if (in.graphics && state->egl) in.egl.yeglToolsDrvUpdateMetrics(state->egl, elapsed);
  if (in.cl && state->firstCL) in.clFunctions.yclToolsDrvUpdateMetrics(state->firstCL, elapsed);
  state->lastSliceTime = now;
  // Raised only now, so that the slice just begun and the perfmon update above carry the same id.
  state->timeSliceId += 1;
  // Ids start at 1 and skip 0 when they wrap.
  if (state->timeSliceId == 0) state->timeSliceId = 1;
  y3dToolsLogFlushLogBuffer(state, 0);
}

void frameStart(_Y3DToolsState* state, uint32_t ch) {
  // Set before the layers update their API logging state, since the log flags are worked out from
  // this value.
  y3dStore(state->active.channel[ch].logging, uint8_t(1));
  // frameNumber is raised only at the end of y3dToolsNewFrame, so the frame that begins is one
  // further: at 7, frame 7 is stopped and frame 8 started.
  writeFrameToken(state, ch, YGC_FRAME_START, state->frameNumber + 1);
  const Y3DToolsCoreInterfaces& in = g_interfaces;
  uint32_t bit = 1u << ch;
  if (in.graphics) {
    if (state->egl) in.egl.yeglToolsUpdateAPILoggingState(bit, state->egl);
    y3dToolsForEachInstance<_YGL2ToolsState>(state->gl2List, [&](_YGL2ToolsState* i) { in.gl2.ygl2ToolsUpdateAPILoggingState(bit, i); });
    y3dToolsForEachInstance<_YGLToolsState>(state->gl1List, [&](_YGLToolsState* i) { in.gl1.yglToolsUpdateAPILoggingState(bit, i); });
  }
  y3dToolsLogFlushLogBuffer(state, static_cast<int>(ch));
}

void captureEnd(_Y3DToolsState* state, uint32_t ch) {
  writeToken(state, ch, YGC_API_STOP, nullptr, 0);
  y3dStore(state->active.channel[ch].logging, uint8_t(0));
  // Flushed at once, so the end of the capture does not wait in the buffer for later tokens.
  y3dToolsLogFlushLogBuffer(state, static_cast<int>(ch));
}

// Whether channel 0's running capture lost the client it goes to. A capture made with no client
// ever connected (a host's own sink) has none to lose.
bool captureClientGone(_Y3DToolsState* state) {
  if (state->captureConnection == 0) return false;
  // Either a newer connection has taken the place of the capture's own, or that one is no longer
  // active.
  return y3dToolsConnectionNumber(state) != state->captureConnection || yxpIsConnectionActive(state) == 0;
}

// Starts, continues or ends the capture of each channel. With framesToLog at 2, the first boundary
// writes the capture start and a frame start, the second a frame stop, counts down to 1 and starts
// another frame, and the third a frame stop, counts down to 0 and ends the capture: two whole
// frames.
void runChannels(_Y3DToolsState* state) {
  for (uint32_t ch = 0; ch < 2; ++ch) {
    Y3DToolsChannelConfig& c = state->active.channel[ch];
    if (ch == 0 && y3dLoad(c.logging) == 1 && captureClientGone(state)) {
      // Its frame end and capture end would go nowhere, or to the next client: the capture simply
      // stops, and the next client starts clean.
      y3dStore(c.framesToLog, 0u);
      y3dStore(c.logging, uint8_t(0));
      continue;
    }
    uint32_t frames = y3dLoad(c.framesToLog);
    uint8_t logging = y3dLoad(c.logging);
    if (logging == 1) {
      writeFrameToken(state, ch, YGC_FRAME_STOP, state->frameNumber);
      // The count was set to 0 while the capture ran, as a request for 0 frames does; the capture
      // ends with the frame just finished.
      if (frames == 0) {
        captureEnd(state, ch);
      } else if (frames == Y3D_FRAMES_ENDLESS) {
        frameStart(state, ch);
      } else {
        y3dStore(c.framesToLog, frames - 1);
        if (frames - 1 == 0)
          captureEnd(state, ch);
        else
          frameStart(state, ch);
      }
    } else if (frames != 0) {
      if (logging == 0) writeToken(state, ch, YGC_API_START, nullptr, 0);
      // Remembered so that captureClientGone can tell at later boundaries whether the same client
      // is still there. Channel 1 has no such check.
      if (ch == 0) state->captureConnection = y3dToolsConnectionNumber(state);
      frameStart(state, ch);
    }
  }
}

}  // namespace

Y3DToolsCoreInterfaces& y3dToolsCoreInterfaces() { return g_interfaces; }

// Off when the property is unset, reads as 0, or is longer than the 7 characters that fit the
// buffer with the NUL.
bool y3dToolsPropertyIsOn(const char* name) {
  char value[8] = {0};
  return y3dToolsDrvGetEnvironmentVariable(name, sizeof(value), value) > 0 && os_atoi(value) != 0;
}

void y3dToolsConfigSetDefaults(Y3DToolsProfilerConfig& config) {
  // Zeroed first, so captures, time slices and per-draw mode are off unless set below. Building it
  // apart lets the shared fields reach config through y3dToolsConfigCopy's atomic stores.
  Y3DToolsProfilerConfig defaults{};
  defaults.frameDelimiterMask = Y3D_DELIMIT_EGL_SWAP_BUFFERS | Y3D_DELIMIT_EGL_MAKE_CURRENT;
  defaults.timeSliceQueueDepth = 3;
  y3dToolsConfigCopy(config, defaults);
}

// Copies field by field because some fields are read by other threads without the critical section
// and must go through y3dStore. A field added to the struct has to be added here too, or it never
// reaches the active configuration.
void y3dToolsConfigCopy(Y3DToolsProfilerConfig& to, const Y3DToolsProfilerConfig& from) {
  for (int ch = 0; ch < 2; ++ch) {
    y3dStore(to.channel[ch].framesToLog, from.channel[ch].framesToLog);
    y3dStore(to.channel[ch].logging, from.channel[ch].logging);
    y3dStore(to.channel[ch].driverProfileReports, from.channel[ch].driverProfileReports);
  }
  y3dStore(to.frameDelimiterMask, from.frameDelimiterMask);
  to.metricTimeSlices = from.metricTimeSlices;
  to.gpuScopeTimeSlices = from.gpuScopeTimeSlices;
  to.slicePeriodMs = from.slicePeriodMs;
  to.timeSliceQueueDepth = from.timeSliceQueueDepth;
  to.globalCounterMode = from.globalCounterMode;
  to.timeSliceFlushRequest = from.timeSliceFlushRequest;
  y3dStore(to.perDrawMode, from.perDrawMode);
  to.perDrawGlobalCounterMode = from.perDrawGlobalCounterMode;
}

namespace {

// A thread is marked when its slot holds the current generation, stored as a pointer. Generations
// are never 0, so the null in an unwritten slot does not match.
void* markValue(_Y3DToolsState* state) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(y3dLoad(state->threadMarkGeneration)));
}

// Read by every shim through the log flags: kept inline here, the export calls it.
inline bool markedThread(_Y3DToolsState* state) {
  // Tested first, so that with marking off a call costs one load and no thread-local lookup.
  if (!y3dLoad(state->threadMarkActive)) return false;
  uint32_t key = y3dLoad(state->threadMarkKey);
  return key != 0 && os_tls_read(key) == markValue(state);
}

}  // namespace

// Marks the calling thread only, and fails while marking is off or has no key.
bool y3dToolsMarkCurrentThread(_Y3DToolsState* state) {
  if (!state || !y3dLoad(state->threadMarkActive)) return false;
  uint32_t key = y3dLoad(state->threadMarkKey);
  return key != 0 && os_tls_write(key, markValue(state));
}

void y3dToolsClearThreadMarking(_Y3DToolsState* state) {
  Y3DToolsCriticalSection cs;
  y3dStore(state->threadMarkActive, uint8_t(0));
  // Threads marked so far stay unmarked when marking is turned on again.
  uint32_t next = state->threadMarkGeneration + 1;
  // A thread marked under generation 5 no longer matches once it is 6. On overflow 0 is skipped,
  // as it would match the slot of a thread never marked.
  y3dStore(state->threadMarkGeneration, next ? next : 1u);
}

// The key is allocated once and kept until the state is freed. If none can be had, the result is 0
// and marking stays off. The state must not be null.
uint32_t y3dToolsEnableThreadMarking(_Y3DToolsState* state) {
  Y3DToolsCriticalSection cs;
  if (!state->threadMarkKey) y3dStore(state->threadMarkKey, os_tls_alloc());
  if (state->threadMarkKey) y3dStore(state->threadMarkActive, uint8_t(1));
  return state->threadMarkKey;
}

// An attach belongs to the connection it was made on: after a reconnect the number differs and the
// client has to attach again. Number 0, no connection so far, counts as attached without asking
// whether one is active.
bool y3dToolsIsAttached(_Y3DToolsState* state) {
  if (!state || !state->attached) return false;
  const uint32_t now = y3dToolsConnectionNumber(state);
  if (now != state->attachedConnection) return false;
  return now == 0 || yxpIsConnectionActive(state) != 0;
}

extern "C" {

bool y3dToolsIsMarkedThread(_Y3DToolsState* state) { return state && markedThread(state); }

// Hands out draw numbers without a lock, so threads drawing at once get different ones. After
// 0xFFFFFFFF comes 1, and a stored 0 is taken as 1. A failed exchange reloads current, and the
// loop works out both values again.
uint32_t y3dToolsTakeDrawNumber(_Y3DToolsState* state) {
  uint32_t current = __atomic_load_n(&state->drawNumber, __ATOMIC_RELAXED);
  uint32_t taken, next;
  do {
    taken = current == 0 ? 1u : current;
    next = taken == 0xFFFFFFFFu ? 1u : taken + 1u;
  } while (!__atomic_compare_exchange_n(&state->drawNumber, &current, next, true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED));
  return taken;
}

_Y3DToolsMonitorQueue* y3dToolsGetPerDrawQueue(_Y3DToolsState* state) {
  // A null result is how callers learn that per-draw mode is off.
  return state && y3dLoad(state->active.perDrawMode) ? state->perDrawQueue : nullptr;
}


void y3dToolsEnterCriticalSection(void) { pthread_mutex_lock(&g_criticalSection); }

void y3dToolsLeaveCriticalSection(void) { pthread_mutex_unlock(&g_criticalSection); }

_Y3DToolsState* y3dToolsInit(void) {
  Y3DToolsCriticalSection cs;
  if (!y3dToolsDrvInit()) return nullptr;
  g_interfaces.graphics = y3dToolsDrvGetDependenciesGraphics(&g_interfaces.egl, &g_interfaces.gl1, &g_interfaces.gl2,
                                                             &g_interfaces.playback);
  g_interfaces.cl = y3dToolsDrvGetDependenciesCL(&g_interfaces.clFunctions);
  if (!g_interfaces.graphics && !g_interfaces.cl) return nullptr;

  // A later caller shares the existing state and owes a y3dToolsRelease of its own.
  if (_Y3DToolsState* state = published()) {
    state->refCount += 1;
    return state;
  }

  void* memory = os_calloc(1, sizeof(_Y3DToolsState));
  if (!memory) return nullptr;
  // Zeroed memory is not enough, because the state has vector members that must be constructed.
  auto* state = new (memory) _Y3DToolsState();
  state->refCount = 1;
  state->frameNumber = 0;
  state->timeSliceId = 1;
  state->drawNumber = 1;
  state->threadMarkGeneration = 1;
  yxpCreateOSState(state);
  state->timeSliceQueue = y3dToolsMonitorQueueInit(3, YGC_METRIC_ATTACHMENT_TIME_SLICE);
  state->perDrawQueue = y3dToolsMonitorQueueInit(4, YGC_METRIC_ATTACHMENT_DRAW);
  state->gpuScope = y3dToolsMonitorGpuScopeInit(YGC_METRIC_ATTACHMENT_TIME_SLICE);
  state->perfmonHandle = y3dToolsDrvPerfmonInit();
  // The perfmon handle is not among the required parts, so init goes on whatever
  // y3dToolsDrvPerfmonInit returned. Nothing is published yet, so the getters never show the
  // half-built state.
  if (!state->transport || !state->timeSliceQueue || !state->perDrawQueue || !state->gpuScope) {
    destroyParts(state);
    yxpDestroyOSState(state);
    freeState(state);
    y3dToolsDrvReleaseGraphics();
    y3dToolsDrvReleaseCL();
    return nullptr;
  }
  // Needs the queues and the perfmon handle made above, and gives both configurations their
  // defaults.
  y3dToolsReset(state);
  y3dToolsLogInit();
  y3dToolsYXInit(state);
  y3dToolsDriverProfileInit();
  // With this property on, thread marking is available from the start instead of waiting for
  // y3dToolsEnableThreadMarking.
  if (y3dToolsPropertyIsOn("debug.egl.profiler.ignoregl1")) {
    state->threadMarkKey = os_tls_alloc();
    state->threadMarkActive = state->threadMarkKey != 0;
  }
  // Last, so that the getters return null until the state is complete.
  publish(state);
  return state;
}

void y3dToolsRelease(_Y3DToolsState* state) {
  if (!state) return;
  {
    Y3DToolsCriticalSection cs;
    if (state->refCount > 1) {
      state->refCount -= 1;
      return;
    }
    state->refCount = 0;
    // Withdrawn before anything is taken apart, so new lookups find no state.
    if (published() == state) publish(nullptr);
    y3dStore(state->threadMarkActive, uint8_t(0));
    y3dToolsDriverProfileRelease();
    y3dToolsYXRelease(state);
    y3dToolsLogRelease(state);
    // Uses the queues and the perfmon handle, so it has to run before destroyParts.
    y3dToolsReset(state);
    destroyParts(state);
  }
  // The socket thread is joined without the critical section held: its decoders may be waiting
  // for it. They find no published state any more and leave the rest alone.
  yxpDestroyOSState(state);
  // Only after the join, since the socket thread may touch the state until then.
  freeState(state);
  Y3DToolsCriticalSection cs;
  y3dToolsDrvReleaseGraphics();
  y3dToolsDrvReleaseCL();
}

_Y3DToolsState* y3dToolsGetStateList(void) { return published(); }
_Y3DToolsState* y3dToolsGetInstancePtr(void) { return published(); }
void* y3dToolsGetInstanceID(_Y3DToolsState* state) { return state; }

void y3dToolsSetYEGLToolsPtr(_Y3DToolsState* state, _YEGLToolsState* instance) {
  if (!state) return;
  Y3DToolsCriticalSection cs;
  // Setting null or the instance already there selects nothing and registers nothing.
  const bool fresh = instance && instance != state->egl;
  state->egl = instance;
  state->eglRegisterPending = 0;
  if (fresh && y3dToolsIsAttached(state)) {
    state->eglRegisterPending = 1;
    selectLikeTheAttach(instance);
  }
}

// Makes the add and remove pair for one kind of instance. Adding twice is harmless: listAdd
// returns null for a duplicate and added() then does nothing.
#define Y3D_LIST_FUNCTIONS(Kind, Type, list)                                     \
  void y3dToolsAdd##Kind##StateEntry(_Y3DToolsState* state, Type* instance) {    \
    if (!state) return;                                                          \
    Y3DToolsCriticalSection cs;                                                  \
    added(state, listAdd(state->list, instance), instance);                      \
  }                                                                              \
  void y3dToolsRemove##Kind##StateEntry(_Y3DToolsState* state, Type* instance) { \
    if (!state) return;                                                          \
    Y3DToolsCriticalSection cs;                                                          \
    listRemove(state->list, instance);                                           \
  }
Y3D_LIST_FUNCTIONS(YGLTools, _YGLToolsState, gl1List)
Y3D_LIST_FUNCTIONS(YGL2Tools, _YGL2ToolsState, gl2List)
Y3D_LIST_FUNCTIONS(YPlaybackTools, _YPlaybackToolsState, playbackList)
#undef Y3D_LIST_FUNCTIONS

void y3dToolsAddYCLToolsStateEntry(_Y3DToolsState* state, YCLToolsState* instance) {
  if (!state) return;
  Y3DToolsCriticalSection cs;
  Y3DToolsInstanceNode* node = listAdd(state->clList, instance);
  // Does not go through added(), because an attach selects nothing in a CL instance; it only has
  // to register.
  if (node && y3dToolsIsAttached(state)) node->registerPending = 1;
  if (!state->firstCL) y3dStore(state->firstCL, instance);
}

void y3dToolsRemoveYCLToolsStateEntry(_Y3DToolsState* state, YCLToolsState* instance) {
  if (!state) return;
  Y3DToolsCriticalSection cs;
  listRemove(state->clList, instance);
  // Cleared with its instance, so that y3dToolsGetLogFlagsCL and runMetrics do not go on using a
  // removed one.
  if (state->firstCL == instance) y3dStore(state->firstCL, static_cast<YCLToolsState*>(nullptr));
}

// The tables keep their contents after a release, so the published state decides whether they are
// handed out.
_Y3DToolsYEGLInterface* y3dToolsGetYEGLInterface(void) {
  return published() && g_interfaces.graphics ? &g_interfaces.egl : nullptr;
}
_Y3DToolsYGLInterface* y3dToolsGetYGLInterface(void) {
  return published() && g_interfaces.graphics ? &g_interfaces.gl1 : nullptr;
}
_Y3DToolsYGL2Interface* y3dToolsGetYGL2Interface(void) {
  return published() && g_interfaces.graphics ? &g_interfaces.gl2 : nullptr;
}
_Y3DToolsYPlaybackInterface* y3dToolsGetYPlaybackInterface(void) {
  return published() && g_interfaces.graphics ? &g_interfaces.playback : nullptr;
}
_yclLibFunctions* y3dToolsGetYCLInterface(void) {
  return published() && g_interfaces.cl ? &g_interfaces.clFunctions : nullptr;
}

// Takes effect at once rather than at a frame boundary. The critical section is recursive, so
// callers that already hold it, such as y3dToolsInit and y3dToolsRelease, can call this.
void y3dToolsReset(_Y3DToolsState* state) {
  if (!state) return;
  Y3DToolsCriticalSection cs;
  state->registerPending = 0;
  state->attached = 0;
  // The held commands are left alone, because replayHeldCommands runs them after the reset.
  state->resetPending = 0;
  y3dToolsConfigSetDefaults(state->pending);
  state->lastSliceTime = 0;
  state->perDrawFlushPending = 0;
  y3dToolsMonitorQueueResetAndClearCounters(state->timeSliceQueue);
  y3dToolsMonitorQueueConfigure(state->timeSliceQueue, 0, 3);
  y3dToolsMonitorQueueResetAndClearCounters(state->perDrawQueue);
  y3dToolsMonitorQueueConfigure(state->perDrawQueue, 0, 4);
  y3dToolsDrvPerfmonReset(state->perfmonHandle);
  y3dToolsDrvPerfmonConfigure(state->perfmonHandle, 0);
  y3dToolsDrvSetGlobalMode(0);
  state->syncPending = 0;
  state->captureRequestPending = 0;
  // This also sets the frame counts and logging of both channels to 0, which stops any capture
  // without writing its end.
  y3dToolsConfigCopy(state->active, state->pending);
}

// Works out what changes between the pending and active settings, flushes and reconfigures for it,
// and only then copies them. The comparisons have to come before the copy.
void y3dToolsSync(_Y3DToolsState* state) {
  if (!state) return;
  Y3DToolsCriticalSection cs;
  if (!state->syncPending) return;
  Y3DToolsProfilerConfig& p = state->pending;
  const Y3DToolsProfilerConfig& a = state->active;
  if (p.perDrawMode != a.perDrawMode) {
    state->perDrawFlushPending = p.perDrawMode == 0 ? 1 : 0;
    if (p.perDrawMode == 1) {
      // Flushed before the counter mode changes, so results gathered in the old mode are not mixed
      // with the new one.
      y3dToolsMonitorQueueFlush(state, state->timeSliceQueue, 0);
      y3dToolsDrvSetGlobalMode(p.perDrawGlobalCounterMode);
    } else {
      y3dToolsDrvSetGlobalMode(p.globalCounterMode);
      y3dToolsDrvPerfmonConfigure(state->perfmonHandle, p.globalCounterMode);
    }
  }
  // Only for per-draw mode that was on and stays on; when it has just been turned on, the branch
  // above has already set its counter mode.
  if (p.perDrawMode == 1 && a.perDrawMode == 1 && p.perDrawGlobalCounterMode != a.perDrawGlobalCounterMode) {
    y3dToolsMonitorQueueFlush(state, state->perDrawQueue, 0);
    y3dToolsDrvSetGlobalMode(p.perDrawGlobalCounterMode);
  }
  if (p.perDrawMode == 0 && p.metricTimeSlices && p.globalCounterMode != a.globalCounterMode) {
    y3dToolsMonitorQueueFlush(state, state->timeSliceQueue, 0);
    y3dToolsDrvSetGlobalMode(p.globalCounterMode);
    y3dToolsDrvPerfmonConfigure(state->perfmonHandle, p.globalCounterMode);
  }
  if (p.timeSliceQueueDepth != a.timeSliceQueueDepth)
    y3dToolsMonitorQueueConfigure(state->timeSliceQueue, 0, p.timeSliceQueueDepth);
  if (p.timeSliceFlushRequest == 1) {
    y3dToolsMonitorQueueFlush(state, state->timeSliceQueue, 0);
    // A one-time request: cleared in the pending settings before the copy, so the next sync does
    // not flush again.
    p.timeSliceFlushRequest = 0;
  }
  state->syncPending = 0;
  // The channels' running state stays: a command changes the settings it names and nothing else,
  // so a capture in progress keeps logging and its remaining frame count.
  Y3DToolsChannelConfig running[2];
  // The pending count still holds the last request. If 10 frames were asked for and 4 are left,
  // copying it for an unrelated setting would put the count back to 10.
  for (int ch = 0; ch < 2; ++ch) {
    running[ch].framesToLog = y3dLoad(state->active.channel[ch].framesToLog);
    running[ch].logging = y3dLoad(state->active.channel[ch].logging);
  }
  y3dToolsConfigCopy(state->active, p);
  for (int ch = 0; ch < 2; ++ch) {
    y3dStore(state->active.channel[ch].framesToLog, running[ch].framesToLog);
    y3dStore(state->active.channel[ch].logging, running[ch].logging);
  }
  // Only a latched request replaces the count, and only on channel 0. In y3dToolsNewFrame this
  // runs before runChannels, so the capture starts at the same boundary.
  if (state->captureRequestPending) {
    state->captureRequestPending = 0;
    // A request from a connection that has gone has nobody to go to.
    const uint32_t now = y3dToolsConnectionNumber(state);
    if (state->captureRequestConnection == now && (now == 0 || yxpIsConnectionActive(state) != 0))
      y3dStore(state->active.channel[0].framesToLog, p.channel[0].framesToLog);
  }
}

// Nothing starts here: the request waits for the next y3dToolsSync, and a second one before then
// replaces the first. A count of 0 ends a running capture.
void y3dToolsLatchCapture(_Y3DToolsState* state, uint32_t frames) {
  if (!state) return;
  Y3DToolsCriticalSection cs;
  state->pending.channel[0].framesToLog = frames;
  state->captureRequestPending = 1;
  state->captureRequestConnection = y3dToolsConnectionNumber(state);
  state->syncPending = 1;
}

// True means the caller must not decode the command now; false means it should go ahead. The token
// is copied, so its buffer need not outlive the call.
bool y3dToolsHoldCommand(_Y3DToolsState* state, const void* token, uint64_t count) {
  // A peer cannot make the held commands grow without end while the application draws no frame.
  constexpr uint64_t kMaxHeldBytes = 1u << 20;
  if (!state || !token) return false;
  Y3DToolsCriticalSection cs;
  // Commands are also held while earlier ones still wait, so that a later one cannot overtake
  // them.
  if (!state->resetPending && state->heldCommands.empty()) return false;
  if (state->heldCommands.size() + count <= kMaxHeldBytes) {
    const uint8_t* bytes = static_cast<const uint8_t*>(token);
    state->heldCommands.insert(state->heldCommands.end(), bytes, bytes + count);
    // One number for each command, in step with the bytes; replayHeldCommands pairs them by
    // position.
    state->heldConnections.push_back(y3dToolsConnectionNumber(state));
  } else {
    os_alog(OS_ALOG_ERROR, "Ombrel-Prof", "y3dToolsHoldCommand", "too many commands wait for a reset: one is dropped");
  }
  // A dropped command returns true as well, or it would be decoded ahead of the reset it was sent
  // after.
  return true;
}

// Bit 0 stands for channel 0 and bit 1 for channel 1, so 3 means both are logging. A marked thread
// gets 0 and its calls stay out of the log.
uint32_t y3dToolsGetLogFlags(_Y3DToolsState* state) {
  if (!state || markedThread(state)) return 0;
  uint32_t flags = 0;
  if (y3dLoad(state->active.channel[0].logging) == 1) flags |= 1;
  if (y3dLoad(state->active.channel[1].logging) == 1) flags |= 2;
  return flags;
}

// The first CL instance answers for all of them, and thread marking plays no part.
uint32_t y3dToolsGetLogFlagsCL(_Y3DToolsState* state) {
  if (!state) return 0;
  YCLToolsState* first = y3dLoad(state->firstCL);
  return first && y3dToolsCLIsCapturing(first) ? 1 : 0;
}

// Channel 0 whether or not a capture runs, so that registrations can be sent before any logging
// begins.
uint32_t y3dToolsGetResolveLogFlags(_Y3DToolsState* state) {
  if (!state || markedThread(state)) return 0;
  return 1;
}

void y3dToolsNewFrame(_Y3DToolsState* state) {
  // A frame ended on a marked thread is not counted and moves nothing on.
  if (!state || markedThread(state)) return;
  uint32_t flags = y3dToolsGetResolveLogFlags(state);
  Y3DToolsCriticalSection cs;
  const bool all = state->registerPending != 0;
  state->registerPending = 0;
  sendRegistration(state, flags, all);
  // A reset takes the place of the sync at this boundary. What the replayed commands put into the
  // pending settings is applied by the sync of the next one.
  if (state->resetPending) {
    state->resetPending = 0;
    runReset(state);
    replayHeldCommands(state);
  } else {
    runSync(state);
  }
  runGL1Metrics(state);
  // Before runChannels, so that results flushed here come ahead of the frame stop of the frame
  // they belong to.
  runMetrics(state);
  state->inFrameBoundary = 1;
  runChannels(state);
  state->inFrameBoundary = 0;
  state->frameNumber += 1;
}

uint32_t y3dToolsGetFrameDelimiters(_Y3DToolsState* state) {
  if (!state) return 0;
  // The exchange takes the request and clears it in one step, so only one caller acts on it. That
  // caller stops channel 0 without end tokens, flushes what is buffered and reports no delimiters
  // this once.
  if (__atomic_exchange_n(&state->abort, uint8_t(0), __ATOMIC_ACQ_REL)) {
    Y3DToolsCriticalSection cs;
    y3dStore(state->active.channel[0].framesToLog, 0u);
    y3dStore(state->active.channel[0].logging, uint8_t(0));
    y3dToolsLogFlushLogBuffer(state, 0);
    return 0;
  }
  return y3dLoad(state->active.frameDelimiterMask);
}

}  // extern "C"

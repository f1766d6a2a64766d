// The core state and the core's internal helpers, shared by the files of the core only.
#ifndef Y3DTOOLS_STATE_H
#define Y3DTOOLS_STATE_H

#include <stdint.h>

#include <vector>

#include "y3dtools.h"
#include "y3dtools_atomic.h"
#include "y3dtools_guards.h"
#include "y3dtools_token_writer.h"

struct Y3DToolsChannelConfig {
  uint32_t framesToLog;          // frames still to capture; Y3D_FRAMES_ENDLESS = without end
  uint8_t logging;               // 1 while the channel captures (set by the frame boundary only)
  uint8_t driverProfileReports;  // 1: the driver-time resolve report goes to this channel
};

// The profiler configuration; the core state holds a pending and an active copy.
struct Y3DToolsProfilerConfig {
  Y3DToolsChannelConfig channel[2];
  uint32_t frameDelimiterMask;
  uint8_t metricTimeSlices;
  uint8_t gpuScopeTimeSlices;
  uint32_t slicePeriodMs;
  uint32_t timeSliceQueueDepth;
  uint8_t globalCounterMode;
  uint8_t timeSliceFlushRequest;
  uint8_t perDrawMode;
  uint8_t perDrawGlobalCounterMode;
};

struct Y3DToolsInstanceNode {
  void* instance;
  uint8_t registerPending;  // made while attached: registers at the next frame boundary
  Y3DToolsInstanceNode* previous;
  Y3DToolsInstanceNode* next;
};

struct _Y3DToolsState {
  _YEGLToolsState* egl;
  Y3DToolsInstanceNode* gl1List;
  Y3DToolsInstanceNode* gl2List;
  Y3DToolsInstanceNode* playbackList;
  Y3DToolsInstanceNode* clList;
  YCLToolsState* firstCL;
  uint32_t refCount;
  uint32_t frameNumber;
  uint8_t registerPending;
  uint8_t eglRegisterPending;  // the EGL instance came while attached
  uint8_t attached;            // a client asked for the registration; see y3dToolsIsAttached
  uint32_t attachedConnection;  // the transport's connection number at that request
  uint8_t resetPending;
  uint8_t syncPending;
  Y3DToolsProfilerConfig pending;
  Y3DToolsProfilerConfig active;  // bytes the shims read are accessed with atomic loads/stores
  uint32_t lastSliceTime;
  uint8_t perDrawFlushPending;
  _Y3DToolsMonitorQueue* timeSliceQueue;
  uint32_t timeSliceId;
  _Y3DToolsMonitorQueue* perDrawQueue;
  uint32_t drawNumber;
  _Y3DToolsMonitorGpuScope* gpuScope;
  uint64_t perfmonHandle;
  uint32_t threadMarkKey;     // kept for the state's whole life once made
  uint8_t threadMarkActive;   // atomic: 1 while marked threads are ignored
  uint32_t threadMarkGeneration;  // atomic: the mark of the current marking; never 0
  Y3DToolsOSState* transport;
  uint8_t inFrameBoundary;
  uint8_t abort;
  // A capture command's frames to log on channel 0, latched for the next sync, and the
  // connection it came over; the connection that channel 0's running capture goes to.
  uint8_t captureRequestPending;
  uint32_t captureRequestConnection;
  uint32_t captureConnection;
  // Commands that arrived while a reset was waiting for its frame boundary, whole tokens in
  // arrival order: they are decoded after the reset has run.
  std::vector<uint8_t> heldCommands;
  std::vector<uint32_t> heldConnections;  // the connection of each held token
};

// Calls f(instance) for each instance of a list, from its head; T is the module's instance type.
template <typename T, typename F>
inline void y3dToolsForEachInstance(Y3DToolsInstanceNode* head, F&& f) {
  for (Y3DToolsInstanceNode* n = head; n; n = n->next) f(static_cast<T*>(n->instance));
}


// The core's copies of the module interface tables (refreshed by y3dToolsInit).
struct Y3DToolsCoreInterfaces {
  bool graphics;  // the EGL, GL ES 1, GL ES 2/3 and playback copies are valid
  bool cl;        // the OpenCL copy is valid
  _Y3DToolsYEGLInterface egl;
  _Y3DToolsYGLInterface gl1;
  _Y3DToolsYGL2Interface gl2;
  _Y3DToolsYPlaybackInterface playback;
  _yclLibFunctions clFunctions;
};
Y3DToolsCoreInterfaces& y3dToolsCoreInterfaces();

// Resets a configuration block to its reset values.
void y3dToolsConfigSetDefaults(Y3DToolsProfilerConfig& config);
// Copies a whole configuration block; fields read without a lock are stored atomically.
void y3dToolsConfigCopy(Y3DToolsProfilerConfig& to, const Y3DToolsProfilerConfig& from);

// Latches a capture command for the next sync: `frames` frames to log on channel 0 (0 stops the
// running capture at the next boundary, with its frame end and capture end).
extern "C" void y3dToolsLatchCapture(_Y3DToolsState* state, uint32_t frames);
// Keeps a whole command token for after the pending reset (true), or answers false when nothing
// waits for a reset. Inside the core critical section.
extern "C" bool y3dToolsHoldCommand(_Y3DToolsState* state, const void* token, uint64_t count);
// Decodes one whole command token as the socket thread does: by its family's decoder, when that
// family's category is registered.
void yxpDispatchCommand(_Y3DToolsState* state, const void* token, uint64_t count);

// Under the log lock, drops whatever the channel-0 packet holds and starts a new packet (a new
// client must begin at a token boundary).
void y3dToolsLogDiscardPacket();

// Hands size bytes to the connection's send queue (waiting for room while it is full); urgent bytes
// leave at once, others may wait a moment for more. 0 without a connection, or when it failed.
uint32_t yxpQueuePacket(_Y3DToolsState* state, const void* bytes, uint64_t size, uint8_t urgent);
// Waits until every queued byte is written to the socket, at most the send deadline; 1 when they are.
uint32_t yxpWaitUntilSent(_Y3DToolsState* state);

// The transport's count of the clients it has served (the current one's number while one is
// connected); 0 before the first, or without a transport.
uint32_t y3dToolsConnectionNumber(_Y3DToolsState* state);
// Whether a client's attach holds: asked for over the current connection (or with none ever
// made) and not reset since. Instances made meanwhile get what the attach gave the others.
bool y3dToolsIsAttached(_Y3DToolsState* state);

// True when the system property has a positive length and a non-zero integer value.
bool y3dToolsPropertyIsOn(const char* name);


#endif

// Event profiling (see YCLToolsProfilingInfo in ycltools_state.h).
#include <memory>
#include <new>

#include "y3dtools_token_writer.h"
#include "ycltools_state.h"

namespace {

// What a registered callback carries: whose count it is, and the call that enqueued the command.
struct YCLEventCallbackRecord {
  YCLToolsProfilingInfo* owner;
  uint32_t loggingId;
};

// The record of the four device timestamps.
struct YCLEventProfilingRecord {
  uint32_t size = 48;
  uint32_t zero = 0;
  cl_ulong times[4] = {};
  uint32_t loggingId = 0;
  uint32_t zero2 = 0;
};
static_assert(sizeof(YCLEventProfilingRecord) == 48, "the event profiling record is 48 bytes");

constexpr cl_profiling_info kTimes[4] = {CL_PROFILING_COMMAND_QUEUED, CL_PROFILING_COMMAND_SUBMIT,
                                         CL_PROFILING_COMMAND_START, CL_PROFILING_COMMAND_END};

// The waited events a token can hold: its payload size is 32-bit.
constexpr uint32_t kMaxWaitedEvents = (0xFFFFFFFFu - 16u) / 4u;

// The core and log channels of the published instance; 0 channels when it does not capture.
uint32_t publishedFlags(_Y3DToolsState** core) {
  YCLToolsState* s = yclToolsGetInstancePtr();
  *core = s ? s->core : nullptr;
  return *core ? y3dToolsGetLogFlagsCL(*core) : 0;
}

}  // namespace

bool YCLToolsProfilingInfo::registerEventCallback(cl_event event, uint32_t loggingId) {
  if (!event) return false;
  auto* record = new (std::nothrow) YCLEventCallbackRecord{this, loggingId};
  if (!record) return false;
  pending_.fetch_add(1, std::memory_order_acq_rel);
  const YCLDriver drv = YCLDriver::get();
  if (drv.clRetainEvent(event) == CL_SUCCESS) {
    if (drv.clSetEventCallback(event, CL_COMPLETE, eventComplete, record) == CL_SUCCESS) return true;
    drv.clReleaseEvent(event);
  }
  // Refused: the callback will never run, so nothing of it may stay.
  delete record;
  pending_.fetch_sub(1, std::memory_order_acq_rel);
  return false;
}

void CL_CALLBACK YCLToolsProfilingInfo::eventComplete(cl_event event, cl_int, void* data) {
  auto* record = static_cast<YCLEventCallbackRecord*>(data);
  const YCLDriver drv = YCLDriver::get();
  YCLEventProfilingRecord out;
  out.loggingId = record->loggingId;
  bool answered = true;
  for (int i = 0; i < 4; ++i)
    answered = drv.clGetEventProfilingInfo(event, kTimes[i], sizeof(cl_ulong), &out.times[i], nullptr) == CL_SUCCESS &&
               answered;
  drv.clReleaseEvent(event);  // the retain of the registration
  _Y3DToolsState* core = nullptr;
  const uint32_t flags = answered ? publishedFlags(&core) : 0;
  if (flags) {
    y3dToolsLogPieces(core, flags, YCL_EVENT_PROFILING, YCL_INSTANCE_WORD, y3dPiece(out));
    // The command's completion comes long after its call's records: sent at once.
    y3dToolsLogFlushMultiple(core, flags);
  }
  // The count goes last: once it is 0 the owner may be destroyed.
  YCLToolsProfilingInfo* owner = record->owner;
  delete record;
  owner->pending_.fetch_sub(1, std::memory_order_acq_rel);
}

void YCLToolsProfilingInfo::eventHandleRelease(cl_event* application, cl_event* own) {
  if (!application && own && *own) YCLDriver::get().clReleaseEvent(*own);
}

void YCLToolsProfilingInfo::retainEvent(cl_event event) {
  if (event) YCLDriver::get().clRetainEvent(event);
}

void YCLToolsProfilingInfo::sendAsynchTimingInfo(uint32_t loggingId, uint64_t startUs, uint64_t endUs) {
  _Y3DToolsState* core = nullptr;
  const uint32_t flags = publishedFlags(&core);
  sendAsynchTimingInfo(core, flags, loggingId, startUs, endUs);
}

void YCLToolsProfilingInfo::sendAsynchTimingInfo(_Y3DToolsState* core, uint32_t flags, uint32_t loggingId,
                                                 uint64_t startUs, uint64_t endUs) {
  if (!core || !flags) return;
  const uint32_t timing[8] = {32,
                              0,
                              static_cast<uint32_t>(startUs),
                              static_cast<uint32_t>(startUs >> 32),
                              static_cast<uint32_t>(endUs),
                              static_cast<uint32_t>(endUs >> 32),
                              loggingId,
                              0};
  y3dToolsLogPieces(core, flags, YCL_CALL_TIMING, YCL_INSTANCE_WORD, y3dPiece(timing));
}

void YCLToolsProfilingInfo::sendEventInfo(uint32_t loggingId, uint32_t n, const cl_event* waitList,
                                          uint32_t producedEvent) {
  _Y3DToolsState* core = nullptr;
  const uint32_t flags = publishedFlags(&core);
  sendEventInfo(core, flags, loggingId, n, waitList, producedEvent);
}

void YCLToolsProfilingInfo::sendEventInfo(_Y3DToolsState* core, uint32_t flags, uint32_t loggingId, uint32_t n,
                                          const cl_event* waitList, uint32_t producedEvent) {
  if (!core || !flags) return;
  if (!waitList || n > kMaxWaitedEvents) n = 0;
  // The handles' low words; a short list stays on the stack.
  uint32_t small[32];
  std::unique_ptr<uint32_t[]> large;
  uint32_t* words = small;
  if (n > 32) {
    large.reset(new (std::nothrow) uint32_t[n]);
    words = large.get();
    if (!words) n = 0;
  }
  for (uint32_t i = 0; i < n; ++i) words[i] = y3dWord(waitList[i]);
  const uint32_t head[4] = {16, loggingId, n, producedEvent};
  y3dToolsLogPieces(core, flags, YCL_EVENT_INFO, YCL_INSTANCE_WORD, y3dPiece(head), y3dPiece(words, 4 * n));
}

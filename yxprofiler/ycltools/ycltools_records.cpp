// The records of the application's contexts, devices and queues, and the device and queue
// records' writers.
#include <string.h>

#include <new>

#include "y3dtools_token_writer.h"
#include "ycltools_device_caps.h"
#include "ycltools_state.h"

// Keeps its own copy of the device list, so the caller's array need not outlive the constructor.
// The count is stored only after the copy has been made: when the allocation fails, the object
// still holds the context but does not claim devices it has no array for.
YCLToolsContext::YCLToolsContext(cl_context context, uint32_t deviceCount, const cl_device_id* list)
    : context_(context) {
  if (deviceCount && list) {
    devices_ = new (std::nothrow) cl_device_id[deviceCount];
    if (devices_) {
      memcpy(devices_, list, deviceCount * sizeof(cl_device_id));
      deviceCount_ = deviceCount;
    }
  }
}

YCLToolsContext& YCLToolsContext::operator=(const YCLToolsContext& other) {
  if (this == &other) return *this;
  cl_device_id* copy = nullptr;
  uint32_t count = 0;
  // The new array is filled before the old one is deleted. If the allocation fails, the assignment
  // still goes through, with a null list and a count of 0, so the count and the array agree in
  // either case.
  if (other.deviceCount_) {
    copy = new (std::nothrow) cl_device_id[other.deviceCount_];
    if (copy) {
      memcpy(copy, other.devices_, other.deviceCount_ * sizeof(cl_device_id));
      count = other.deviceCount_;
    }
  }
  delete[] devices_;
  devices_ = copy;
  deviceCount_ = count;
  context_ = other.context_;
  return *this;
}

YCLToolsDevice& YCLToolsDevice::operator=(const YCLToolsDevice& other) {
  if (this == &other) return *this;
  // Queues are merged, not replaced: those already listed here stay, and addCommandQueue drops
  // duplicates. With {A, B} here and {B, C} in other, the result is {A, B, C}.
  for (cl_command_queue q : other.queues_.Snapshot()) addCommandQueue(q);
  device_ = other.device_;
  return *this;
}

void YCLToolsDevice::addCommandQueue(cl_command_queue queue) {
  // The lock spans both the search and the insertion. Without it, two threads adding the same
  // queue could both find it missing and insert it twice.
  Y3DToolsCritSectGuard held(queues_.Lock());
  if (!queues_.Find(queue)) queues_.Insert(queue);
}

void YCLToolsDevice::removeCommandQueue(cl_command_queue queue) { queues_.Remove(queue); }

bool YCLToolsDevice::sendDeviceCaps(_Y3DToolsState* core, uint32_t flags, cl_device_id device) {
  if (!core || !flags) return false;
  static_assert(YCL_DEVICE_CAPS_SIZE % 8 == 0, "the record is whole words");
  // Declared as 64-bit words so that the buffer is 8-byte aligned although it is filled through a
  // byte pointer; the assertion above keeps the division from cutting off a tail.
  uint64_t record[YCL_DEVICE_CAPS_SIZE / 8];
  if (!yclToolsFillDeviceCaps(YCLDriver::get(), device, reinterpret_cast<uint8_t*>(record))) return false;
  return y3dToolsLogPieces(core, flags, YCL_DEVICE_CAPS, YCL_INSTANCE_WORD, y3dPiece(record)) == 1;
}

void YCLToolsQueue::sendQueueInfo(_Y3DToolsState* core, uint32_t flags) const {
  if (!core || !flags) return;
  const auto record = y3dSizedRecord(y3dWord(queue), y3dWord(device), y3dWord(context));
  y3dToolsLogPieces(core, flags, YCL_QUEUE_INFO, YCL_INSTANCE_WORD, y3dPiece(record));
}

bool YCLToolsSampler::SendSamplerInfo(cl_sampler sampler) {
  YCLToolsState* s = yclToolsGetInstancePtr();
  if (!s) return false;
  s->updateLastApiTime();
  // The logging id is drawn before the checks below, so a call that ends up sending nothing still
  // uses one.
  const uint32_t ids[2] = {s->getUniqueLoggingID(), static_cast<uint32_t>(y3dToolsDrvGetThreadID())};
  const uint32_t flags = s->core ? y3dToolsGetLogFlagsCL(s->core) : 0;
  const YCLDriver drv = YCLDriver::get();
  cl_uint references = 0, addressing = 0, filter = 0;
  cl_bool normalized = 0;
  cl_context context = nullptr;  // asked at full width
  const bool answered =
      drv.clGetSamplerInfo(sampler, CL_SAMPLER_REFERENCE_COUNT, sizeof references, &references, nullptr) == CL_SUCCESS &&
      drv.clGetSamplerInfo(sampler, CL_SAMPLER_CONTEXT, sizeof context, &context, nullptr) == CL_SUCCESS &&
      drv.clGetSamplerInfo(sampler, CL_SAMPLER_NORMALIZED_COORDS, sizeof normalized, &normalized, nullptr) == CL_SUCCESS &&
      drv.clGetSamplerInfo(sampler, CL_SAMPLER_ADDRESSING_MODE, sizeof addressing, &addressing, nullptr) == CL_SUCCESS &&
      drv.clGetSamplerInfo(sampler, CL_SAMPLER_FILTER_MODE, sizeof filter, &filter, nullptr) == CL_SUCCESS;
  // The queries are chained with &&, so the first failure stops the rest, and a partly answered
  // sampler gives false and no record.
  if (!answered || !flags) return false;
  const auto record = y3dSizedRecord(references, context, normalized, addressing, filter);
  return y3dToolsLogPieces(s->core, flags, YCL_SAMPLER_INFO, YCL_INSTANCE_WORD, y3dPiece(ids), y3dPiece(record)) == 1;
}

bool YCLToolsData::yclToolsDataSendWriteBuffer(cl_command_queue queue, cl_mem buffer, uint32_t blocking, size_t offset,
                                               size_t size, const void* data) {
  YCLToolsState* s = yclToolsGetInstancePtr();
  if (!s) return false;
  s->updateLastApiTime();
  const uint32_t ids[2] = {s->getUniqueLoggingID(), static_cast<uint32_t>(y3dToolsDrvGetThreadID())};
  const uint32_t flags = s->core ? y3dToolsGetLogFlagsCL(s->core) : 0;
  if (!flags || !s->active.report(YCL_REPORT_BUFFERS)) return false;
  // The record states its size; bytes it cannot carry, or that are not there, send no record.
  if (size > 0xFFFFFFFFu - 36u || (size && !data)) return false;
  const auto record = y3dSizedRecord(queue, buffer, blocking, offset, size, data);
  // After the size check the narrowing cast loses nothing, since the largest size let through is
  // 4294967295 - 36 = 4294967259. A size of 0 is accepted even with null data and adds an empty
  // last piece.
  return y3dToolsLogPieces(s->core, flags, YCL_WRITTEN_BUFFER, YCL_INSTANCE_WORD, y3dPiece(ids), y3dPiece(record),
                           y3dPiece(data, static_cast<uint32_t>(size))) == 1;
}

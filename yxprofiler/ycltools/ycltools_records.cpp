// The records of the application's contexts, devices and queues, and the device and queue
// records' writers.
#include <string.h>

#include <new>

#include "y3dtools_token_writer.h"
#include "ycltools_device_caps.h"
#include "ycltools_state.h"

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
  for (cl_command_queue q : other.queues_.Snapshot()) addCommandQueue(q);
  device_ = other.device_;
  return *this;
}

void YCLToolsDevice::addCommandQueue(cl_command_queue queue) {
  Y3DToolsCritSectGuard held(queues_.Lock());
  if (!queues_.Find(queue)) queues_.Insert(queue);
}

void YCLToolsDevice::removeCommandQueue(cl_command_queue queue) { queues_.Remove(queue); }

bool YCLToolsDevice::sendDeviceCaps(_Y3DToolsState* core, uint32_t flags, cl_device_id device) {
  if (!core || !flags) return false;
  static_assert(YCL_DEVICE_CAPS_SIZE % 8 == 0, "the record is whole words");
  uint64_t record[YCL_DEVICE_CAPS_SIZE / 8];
  if (!yclToolsFillDeviceCaps(YCLDriver::get(), device, reinterpret_cast<uint8_t*>(record))) return false;
  return y3dToolsLogPieces(core, flags, YCL_DEVICE_CAPS, YCL_INSTANCE_WORD, y3dPiece(record)) == 1;
}

void YCLToolsQueue::sendQueueInfo(_Y3DToolsState* core, uint32_t flags) const {
  if (!core || !flags) return;
  const auto record = y3dSizedRecord(y3dWord(queue), y3dWord(device), y3dWord(context));
  y3dToolsLogPieces(core, flags, YCL_QUEUE_INFO, YCL_INSTANCE_WORD, y3dPiece(record));
}

// The device capability record (see ycltools_device_caps.h).
#include "ycltools_device_caps.h"

#include <string.h>

namespace {

// The vendor's information ids and the OpenCL 1.2 ones (and the double-precision configuration,
// an extension before it) may be refused: a device without them still gets its record.
constexpr bool kMay = true;
// These two fill the mayFail column, hence false for a field that must be answered.
constexpr bool kMust = false;
constexpr YCLDeviceCapsKind U32 = YCL_CAPS_U32, U64 = YCL_CAPS_U64, SIZE = YCL_CAPS_SIZE, BYTES = YCL_CAPS_BYTES;

// The buffer size each kind is asked with.
size_t queryBytes(const YCLDeviceCapsField& f) {
  // The size asked with follows the type the driver answers in, not the field's width. OpenCL
  // refuses a buffer smaller than the value, so on a 64-bit system a size_t asked for with its
  // field's 4 bytes would fail.
  switch (f.kind) {
    case YCL_CAPS_U32:
      return 4;
    case YCL_CAPS_U64:
      return 8;
    case YCL_CAPS_SIZE:
      return sizeof(size_t);
    case YCL_CAPS_BYTES:
      // Arrays and texts have no fixed width, so the whole field is offered as the buffer.
      break;
  }
  return f.bytes;
}

}  // namespace

// clang-format off
const YCLDeviceCapsField kYCLDeviceCapsFields[YCL_DEVICE_CAPS_FIELDS] = {
  {12, 4, CL_DEVICE_ADDRESS_BITS, U32, kMust},
  {16, 8, CL_DEVICE_TYPE, U64, kMust},
  {24, 4, CL_DEVICE_VENDOR_ID, U32, kMust},
  {28, 4, CL_DEVICE_MAX_COMPUTE_UNITS, U32, kMust},
  {32, 4, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, U32, kMust},
  {36, 4, CL_DEVICE_MAX_WORK_GROUP_SIZE, SIZE, kMust},
  {40, 4, CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR, U32, kMust},
  {44, 4, CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT, U32, kMust},
  {48, 4, CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT, U32, kMust},
  {52, 4, CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG, U32, kMust},
  {56, 4, CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT, U32, kMust},
  {60, 4, CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE, U32, kMust},
  {64, 4, CL_DEVICE_MAX_CLOCK_FREQUENCY, U32, kMust},
  {68, 4, CL_DEVICE_ADDRESS_BITS, U32, kMust},
  {72, 4, CL_DEVICE_MAX_READ_IMAGE_ARGS, U32, kMust},
  {76, 4, CL_DEVICE_MAX_WRITE_IMAGE_ARGS, U32, kMust},
  {80, 8, CL_DEVICE_MAX_MEM_ALLOC_SIZE, U64, kMust},
  {88, 4, CL_DEVICE_IMAGE2D_MAX_WIDTH, SIZE, kMust},
  {92, 4, CL_DEVICE_IMAGE2D_MAX_HEIGHT, SIZE, kMust},
  {96, 4, CL_DEVICE_IMAGE3D_MAX_WIDTH, SIZE, kMust},
  {100, 4, CL_DEVICE_IMAGE3D_MAX_HEIGHT, SIZE, kMust},
  {104, 4, CL_DEVICE_IMAGE3D_MAX_DEPTH, SIZE, kMust},
  {108, 4, CL_DEVICE_IMAGE_SUPPORT, U32, kMust},
  {112, 4, CL_DEVICE_MAX_PARAMETER_SIZE, SIZE, kMust},
  {116, 4, CL_DEVICE_MAX_SAMPLERS, U32, kMust},
  {120, 4, CL_DEVICE_MEM_BASE_ADDR_ALIGN, U32, kMust},
  {124, 4, CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE, U32, kMust},
  {128, 8, CL_DEVICE_SINGLE_FP_CONFIG, U64, kMust},
  {136, 4, CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, U32, kMust},
  {140, 4, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE, U32, kMust},
  {144, 8, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE, U64, kMust},
  {152, 8, CL_DEVICE_GLOBAL_MEM_SIZE, U64, kMust},
  {160, 8, CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, U64, kMust},
  {168, 4, CL_DEVICE_MAX_CONSTANT_ARGS, U32, kMust},
  {172, 4, CL_DEVICE_LOCAL_MEM_TYPE, U32, kMust},
  {176, 8, CL_DEVICE_LOCAL_MEM_SIZE, U64, kMust},
  {184, 4, CL_DEVICE_ERROR_CORRECTION_SUPPORT, U32, kMust},
  {188, 4, CL_DEVICE_PROFILING_TIMER_RESOLUTION, SIZE, kMust},
  {192, 4, CL_DEVICE_ENDIAN_LITTLE, U32, kMust},
  {196, 4, CL_DEVICE_AVAILABLE, U32, kMust},
  {200, 4, CL_DEVICE_COMPILER_AVAILABLE, U32, kMust},
  {208, 8, CL_DEVICE_EXECUTION_CAPABILITIES, U64, kMust},
  {216, 8, CL_DEVICE_QUEUE_PROPERTIES, U64, kMust},
  {224, 8, CL_DEVICE_DOUBLE_FP_CONFIG, U64, kMay},
  {232, 4, 0xA800, U32, kMay},
  {236, 4, 0xA801, U32, kMay},
  {240, 4, 0xA803, U32, kMay},
  {244, 1024, 0xA802, BYTES, kMay},
  {1268, 96, CL_DEVICE_MAX_WORK_ITEM_SIZES, BYTES, kMust},
  {1364, 256, CL_DEVICE_NAME, BYTES, kMust},
  {1620, 256, CL_DEVICE_VENDOR, BYTES, kMust},
  {1876, 512, CL_DRIVER_VERSION, BYTES, kMust},
  {2388, 256, CL_DEVICE_PROFILE, BYTES, kMust},
  {2644, 256, CL_DEVICE_VERSION, BYTES, kMust},
  {2900, 2048, CL_DEVICE_EXTENSIONS, BYTES, kMust},
  {4948, 256, CL_DEVICE_PLATFORM, BYTES, kMust},
  {5204, 4, CL_DEVICE_HOST_UNIFIED_MEMORY, U32, kMust},
  {5208, 4, CL_DEVICE_LINKER_AVAILABLE, U32, kMay},
  {5212, 1024, CL_DEVICE_BUILT_IN_KERNELS, BYTES, kMay},
  {6236, 4, CL_DEVICE_PARENT_DEVICE, SIZE, kMay},
  {6240, 4, CL_DEVICE_PARTITION_MAX_SUB_DEVICES, U32, kMay},
  {6248, 8, CL_DEVICE_PARTITION_AFFINITY_DOMAIN, U64, kMay},
  {6256, 128, CL_DEVICE_PARTITION_PROPERTIES, BYTES, kMay},
  {6384, 128, CL_DEVICE_PARTITION_TYPE, BYTES, kMay},
};
// clang-format on

bool yclToolsFillDeviceCaps(const YCLDriver& driver, cl_device_id device, uint8_t* record) {
  // Bytes that no row covers, such as 4 to 7 and 204 to 207, stay 0, and so does the tail of a
  // text or array shorter than its field: three 8-byte work item sizes fill 24 of their 96 bytes.
  memset(record, 0, YCL_DEVICE_CAPS_SIZE);
  const uint32_t size = YCL_DEVICE_CAPS_SIZE;
  // The record has four bytes for the handle, so a 64-bit pointer such as 0x7B12345678 is kept as
  // 0x12345678.
  const uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(device));
  // The record opens with its own size, 6512, and the device's handle follows at offset 8; the
  // table's rows start at 12.
  memcpy(record, &size, 4);
  memcpy(record + 8, &handle, 4);
  for (const YCLDeviceCapsField& f : kYCLDeviceCapsFields) {
    // A value lands in a word of its own width, then its low bytes in the field (little-endian).
    uint64_t value = 0;
    // Arrays and texts are written straight into the record, while numbers go through value, which
    // is 8 bytes wide and so holds the largest answer of the three numeric kinds. It starts at 0
    // for each row, so nothing of the previous field is carried over.
    void* into = f.kind == YCL_CAPS_BYTES ? static_cast<void*>(record + f.offset) : &value;
    // The returned length is not asked for, as the zeroed record already pads a short answer.
    if (driver.clGetDeviceInfo(device, f.info, queryBytes(f), into, nullptr) == CL_SUCCESS) {
      // A size_t of 4096 asked for with 8 bytes is stored as its first 4, which hold 4096 on a
      // little-endian machine; a value of 4 GB or more loses its upper half. For arrays and texts
      // there is nothing left to copy.
      if (into == &value) memcpy(record + f.offset, &value, f.bytes);
    } else if (f.mayFail) {
      // An array or text query had the record itself as its buffer, so the field is cleared again
      // in case the refused call wrote part of it.
      memset(record + f.offset, 0, f.bytes);
    } else {
      // The rows before this one are already filled in, so the caller must go by the result and
      // not by the record's contents.
      return false;
    }
  }
  // Reached only when every kMust row was answered; refused kMay rows read as 0, the same as a
  // real answer of 0.
  return true;
}

// The device capability record (see ycltools_device_caps.h).
#include "ycltools_device_caps.h"

#include <string.h>

namespace {

// The vendor's information ids and the OpenCL 1.2 ones (and the double-precision configuration,
// an extension before it) may be refused: a device without them still gets its record.
constexpr bool kMay = true;
constexpr bool kMust = false;

}  // namespace

// clang-format off
const YCLDeviceCapsField kYCLDeviceCapsFields[YCL_DEVICE_CAPS_FIELDS] = {
  {12, 4, CL_DEVICE_ADDRESS_BITS, 4, kMust},
  {16, 8, CL_DEVICE_TYPE, 8, kMust},
  {24, 4, CL_DEVICE_VENDOR_ID, 4, kMust},
  {28, 4, CL_DEVICE_MAX_COMPUTE_UNITS, 4, kMust},
  {32, 4, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, 4, kMust},
  {36, 4, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(size_t), kMust},
  {40, 4, CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR, 4, kMust},
  {44, 4, CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT, 4, kMust},
  {48, 4, CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT, 4, kMust},
  {52, 4, CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG, 4, kMust},
  {56, 4, CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT, 4, kMust},
  {60, 4, CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE, 4, kMust},
  {64, 4, CL_DEVICE_MAX_CLOCK_FREQUENCY, 4, kMust},
  {68, 4, CL_DEVICE_ADDRESS_BITS, 4, kMust},
  {72, 4, CL_DEVICE_MAX_READ_IMAGE_ARGS, 4, kMust},
  {76, 4, CL_DEVICE_MAX_WRITE_IMAGE_ARGS, 4, kMust},
  {80, 8, CL_DEVICE_MAX_MEM_ALLOC_SIZE, 8, kMust},
  {88, 4, CL_DEVICE_IMAGE2D_MAX_WIDTH, sizeof(size_t), kMust},
  {92, 4, CL_DEVICE_IMAGE2D_MAX_HEIGHT, sizeof(size_t), kMust},
  {96, 4, CL_DEVICE_IMAGE3D_MAX_WIDTH, sizeof(size_t), kMust},
  {100, 4, CL_DEVICE_IMAGE3D_MAX_HEIGHT, sizeof(size_t), kMust},
  {104, 4, CL_DEVICE_IMAGE3D_MAX_DEPTH, sizeof(size_t), kMust},
  {108, 4, CL_DEVICE_IMAGE_SUPPORT, 4, kMust},
  {112, 4, CL_DEVICE_MAX_PARAMETER_SIZE, sizeof(size_t), kMust},
  {116, 4, CL_DEVICE_MAX_SAMPLERS, 4, kMust},
  {120, 4, CL_DEVICE_MEM_BASE_ADDR_ALIGN, 4, kMust},
  {124, 4, CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE, 4, kMust},
  {128, 8, CL_DEVICE_SINGLE_FP_CONFIG, 8, kMust},
  {136, 4, CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, 4, kMust},
  {140, 4, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE, 4, kMust},
  {144, 8, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE, 8, kMust},
  {152, 8, CL_DEVICE_GLOBAL_MEM_SIZE, 8, kMust},
  {160, 8, CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, 8, kMust},
  {168, 4, CL_DEVICE_MAX_CONSTANT_ARGS, 4, kMust},
  {172, 4, CL_DEVICE_LOCAL_MEM_TYPE, 4, kMust},
  {176, 8, CL_DEVICE_LOCAL_MEM_SIZE, 8, kMust},
  {184, 4, CL_DEVICE_ERROR_CORRECTION_SUPPORT, 4, kMust},
  {188, 4, CL_DEVICE_PROFILING_TIMER_RESOLUTION, sizeof(size_t), kMust},
  {192, 4, CL_DEVICE_ENDIAN_LITTLE, 4, kMust},
  {196, 4, CL_DEVICE_AVAILABLE, 4, kMust},
  {200, 4, CL_DEVICE_COMPILER_AVAILABLE, 4, kMust},
  {208, 8, CL_DEVICE_EXECUTION_CAPABILITIES, 8, kMust},
  {216, 8, CL_DEVICE_QUEUE_PROPERTIES, 8, kMust},
  {224, 8, CL_DEVICE_DOUBLE_FP_CONFIG, 8, kMay},
  {232, 4, 0xA800, 4, kMay},
  {236, 4, 0xA801, 4, kMay},
  {240, 4, 0xA803, 4, kMay},
  {244, 1024, 0xA802, 0, kMay},
  {1268, 96, CL_DEVICE_MAX_WORK_ITEM_SIZES, 0, kMust},
  {1364, 256, CL_DEVICE_NAME, 0, kMust},
  {1620, 256, CL_DEVICE_VENDOR, 0, kMust},
  {1876, 512, CL_DRIVER_VERSION, 0, kMust},
  {2388, 256, CL_DEVICE_PROFILE, 0, kMust},
  {2644, 256, CL_DEVICE_VERSION, 0, kMust},
  {2900, 2048, CL_DEVICE_EXTENSIONS, 0, kMust},
  {4948, 256, CL_DEVICE_PLATFORM, 0, kMust},
  {5204, 4, CL_DEVICE_HOST_UNIFIED_MEMORY, 4, kMust},
  {5208, 4, CL_DEVICE_LINKER_AVAILABLE, 4, kMay},
  {5212, 1024, CL_DEVICE_BUILT_IN_KERNELS, 0, kMay},
  {6236, 4, CL_DEVICE_PARENT_DEVICE, sizeof(cl_device_id), kMay},
  {6240, 4, CL_DEVICE_PARTITION_MAX_SUB_DEVICES, 4, kMay},
  {6248, 8, CL_DEVICE_PARTITION_AFFINITY_DOMAIN, 8, kMay},
  {6256, 128, CL_DEVICE_PARTITION_PROPERTIES, 0, kMay},
  {6384, 128, CL_DEVICE_PARTITION_TYPE, 0, kMay},
};
// clang-format on

bool yclToolsFillDeviceCaps(const YCLDriver& driver, cl_device_id device, uint8_t* record) {
  memset(record, 0, YCL_DEVICE_CAPS_SIZE);
  const uint32_t size = YCL_DEVICE_CAPS_SIZE;
  const uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(device));
  memcpy(record, &size, 4);
  memcpy(record + 8, &handle, 4);
  for (const YCLDeviceCapsField& f : kYCLDeviceCapsFields) {
    cl_int r;
    if (f.query == 0) {
      r = driver.clGetDeviceInfo(device, f.info, f.bytes, record + f.offset, nullptr);
    } else {
      uint64_t value = 0;  // little-endian: the field takes the value's low bytes
      r = driver.clGetDeviceInfo(device, f.info, f.query, &value, nullptr);
      if (r == CL_SUCCESS) memcpy(record + f.offset, &value, f.bytes);
    }
    if (r != CL_SUCCESS) {
      if (!f.mayFail) return false;
      memset(record + f.offset, 0, f.bytes);
    }
  }
  return true;
}

// The OpenCL headers as this library and the stand-in OpenCL driver use them, and the maker's
// OpenCL extension: the performance monitor, the buffer made from an image, the device image
// query and the vendor information ids. Shared by the tools library and the driver.
#ifndef Y3D_CL_TSVR_H
#define Y3D_CL_TSVR_H

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 300
#endif
// Every entry point of the driver table is declared, the deprecated ones too.
#ifndef CL_USE_DEPRECATED_OPENCL_1_0_APIS
#define CL_USE_DEPRECATED_OPENCL_1_0_APIS
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_1_1_APIS
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_2_0_APIS
#define CL_USE_DEPRECATED_OPENCL_2_0_APIS
#endif

#include <CL/cl.h>
#include <CL/cl_egl.h>
#include <CL/cl_ext.h>
#include <CL/cl_gl.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Performance monitors. Groups and counters are small integers carried in handle-sized values
// (the information ids that list them answer 8 bytes per handle); a monitor is an object of the
// driver's.
typedef struct _cl_perfmonitor_tsvr* cl_perfmonitor_tsvr;
typedef void* cl_perfmonitor_group_tsvr;
typedef void* cl_perfmonitor_counter_tsvr;
typedef cl_uint cl_perfmonitor_info_tsvr;

// Device information (clGetDeviceInfo).
#define CL_DEVICE_PERF_MONITOR_GROUP_COUNT_TSVR 0xA000 /* cl_uint */
#define CL_DEVICE_PERF_MONITOR_GROUPS_TSVR 0xA001      /* cl_perfmonitor_group_tsvr[] */
#define CL_DEVICE_GPU_ID_TSVR 0xA800                   /* cl_uint: the GPU's model number */
#define CL_DEVICE_GPU_REVISION_TSVR 0xA801             /* cl_uint: the GPU's revision */
#define CL_DEVICE_GPU_DESCRIPTION_TSVR 0xA802          /* char[]: the GPU's description */
#define CL_DEVICE_SHADER_CORES_TSVR 0xA803             /* cl_uint: the number of shader cores */

// Group information (clGetPerfMonitorGroupInfoTSVR).
#define CL_PERF_MONITOR_GROUP_COUNTER_COUNT_TSVR 0xA100 /* cl_int */
#define CL_PERF_MONITOR_GROUP_ID_TSVR 0xA101            /* cl_uint */
#define CL_PERF_MONITOR_GROUP_NAME_TSVR 0xA102          /* char[] */
#define CL_PERF_MONITOR_GROUP_COUNTERS_TSVR 0xA103      /* cl_perfmonitor_counter_tsvr[] */

// Counter information (clGetPerfMonitorCounterInfoTSVR).
#define CL_PERF_MONITOR_COUNTER_GROUP_ID_TSVR 0xA201 /* cl_uint: the group's id */
#define CL_PERF_MONITOR_COUNTER_ID_TSVR 0xA202       /* cl_uint: the counter's id in its group */
#define CL_PERF_MONITOR_COUNTER_NAME_TSVR 0xA203     /* char[] */

// Monitor information (clGetPerfMonitorInfoTSVR).
#define CL_PERF_MONITOR_RESULT_SIZE_TSVR 0xA400 /* cl_uint: bytes of one set of results */

// Program build information (clGetProgramBuildInfo).
#define CL_PROGRAM_BUILD_KERNEL_COUNT_TSVR 0xA900 /* cl_uint */
#define CL_PROGRAM_BUILD_BINARY_SIZE_TSVR 0xA901  /* cl_uint */
#define CL_PROGRAM_BUILD_STATISTICS_TSVR 0xA902   /* char[]: the compiler's statistics */

// One entry of a monitor's results, one per counter of the monitor in creation order: the
// counter's handle and its value, packed (the value is at byte 4).
#pragma pack(push, 1)
typedef struct cl_perfmonitor_result_tsvr {
  uint32_t counter;
  uint64_t value;
} cl_perfmonitor_result_tsvr;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(cl_perfmonitor_result_tsvr) == 12, "a monitor result entry is 12 bytes");
#endif

cl_mem clCreateBufferFromImageTSVR(cl_mem image, cl_mem_flags flags, cl_int* errcode_ret);
cl_int clGetPerfMonitorGroupInfoTSVR(cl_device_id device, cl_perfmonitor_group_tsvr group,
                                     cl_perfmonitor_info_tsvr param_name, size_t param_value_size,
                                     void* param_value, size_t* param_value_size_ret);
cl_int clGetPerfMonitorCounterInfoTSVR(cl_device_id device, cl_perfmonitor_counter_tsvr counter,
                                       cl_perfmonitor_info_tsvr param_name, size_t param_value_size,
                                       void* param_value, size_t* param_value_size_ret);
cl_perfmonitor_tsvr clCreatePerfMonitorTSVR(cl_context context, cl_device_id device, cl_uint num_counters,
                                            const cl_perfmonitor_counter_tsvr* counters, cl_int* errcode_ret);
cl_int clRetainPerfMonitorTSVR(cl_perfmonitor_tsvr monitor);
cl_int clReleasePerfMonitorTSVR(cl_perfmonitor_tsvr monitor);
cl_int clEnqueueBeginPerfMonitorTSVR(cl_command_queue command_queue, cl_perfmonitor_tsvr monitor,
                                     cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                     cl_event* event);
cl_int clEnqueueEndPerfMonitorTSVR(cl_command_queue command_queue, cl_perfmonitor_tsvr monitor,
                                   cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                   cl_event* event);
// results receives CL_PERF_MONITOR_RESULT_SIZE_TSVR bytes when the read completes.
cl_int clEnqueueReadPerfMonitorTSVR(cl_command_queue command_queue, cl_perfmonitor_tsvr monitor,
                                    cl_bool blocking_read, void* results, cl_uint num_events_in_wait_list,
                                    const cl_event* event_wait_list, cl_event* event);
cl_int clGetPerfMonitorInfoTSVR(cl_perfmonitor_tsvr monitor, cl_perfmonitor_info_tsvr param_name,
                                size_t param_value_size, void* param_value, size_t* param_value_size_ret);
// What an image of the format and size takes in the device's memory: CL_IMAGE_ELEMENT_SIZE,
// CL_IMAGE_ROW_PITCH, CL_IMAGE_SLICE_PITCH, CL_IMAGE_WIDTH, CL_IMAGE_HEIGHT (size_t each) and
// CL_MEM_SIZE (size_t, the bytes of the whole image).
cl_int clGetDeviceImageInfoTSVR(cl_device_id device, size_t image_width, size_t image_height,
                                const cl_image_format* image_format, cl_image_info param_name,
                                size_t param_value_size, void* param_value, size_t* param_value_size_ret);
// The EGL image import of the older extension, which the OpenCL headers do not declare.
cl_mem clCreateFromEGLImageIMG(cl_context context, cl_mem_flags flags, CLeglImageKHR image, cl_int* errcode_ret);

#ifdef __cplusplus
}
#endif

#endif

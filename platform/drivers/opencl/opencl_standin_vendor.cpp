// What only the vendor's OpenCL driver has, over what PoCL offers: the performance monitor, the
// buffer made from an image, the device image query and the compiler statistics of a build.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "opencl_standin_internal.h"

// Answers extra OpenCL calls on top of the driver's dispatch table. A performance monitor is a
// list of counter handles: the counts are global values loaded when a read is enqueued and the
// clocks are sampled later, so begin and end enqueue plain markers and a caller subtracts two
// reads. Handles are checked against g_monitors under g_monitorLock, and a reference count decides
// when a monitor is deleted. A read enqueues a marker whose callback writes the results, then a
// second marker that waits for that callback through a user event. The image calls and the build
// query keep no state between calls.
struct _cl_perfmonitor_tsvr {
  // Starts at 1 for the creator; a read in flight adds one of its own.
  std::atomic<int> references{1};
  // Retained at creation and released together with the last monitor reference.
  cl_context context = nullptr;
  // Handles in the caller's order, unknown ones included, so the length fixes the size of the
  // results.
  std::vector<uint32_t> counters;
};

namespace ystandin_cl {
namespace {

// ---- counters: group 1 "commands", group 2 "time"; counter handle = group << 4 | counter ----

struct Counter {
  // Counted from 1; it indexes kGroupNames directly and the value table of readComplete after
  // subtracting 1.
  uint32_t group;
  // Counted from 1 within its group. It must stay below 16, or it would run into the group bits of
  // the handle.
  uint32_t id;
  const char* name;
};
// The handles come out as 0x11, 0x12, 0x13, 0x21 and 0x22. A new entry also needs its place in the
// value table of readComplete, which is indexed by group and id.
const Counter kCounters[] = {
    {1, 1, "kernels enqueued"},
    {1, 2, "work-items enqueued"},
    {1, 3, "bytes transferred"},
    {2, 1, "wall-clock ns"},
    {2, 2, "process CPU ns"},
};
// Slot 0 is a filler, since group numbers start at 1.
const char* const kGroupNames[] = {"", "commands", "time"};

// Group 2, counter 1 gives 2 << 4 | 1 = 0x21.
uint32_t handleOf(const Counter& c) { return c.group << 4 | c.id; }

// Null means that the handle belongs to no counter: the info query turns that into an error, while
// a read reports the value 0.
const Counter* counterOf(uintptr_t handle) {
  for (const Counter& c : kCounters)
    if (handleOf(c) == handle) return &c;
  return nullptr;
}

// Widens the seconds to 64 bits before multiplying, so a 32-bit time_t cannot overflow: 2 s and 5
// ns give 2000000005.
uint64_t nowNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// ---- monitors ----

std::mutex g_monitorLock;
// Never destroyed: a read's completion may run on a driver thread while the process exits.
using MonitorSet = std::set<cl_perfmonitor_tsvr>;
// Raw aligned bytes have no destructor to run at exit, and the set is built inside them by
// placement new.
alignas(MonitorSet) unsigned char g_monitorStorage[sizeof(MonitorSet)];
MonitorSet* const g_monitors = new (g_monitorStorage) MonitorSet();

// Looks the pointer up by address without following it, so a handle that has left the set is
// answered with false.
bool live(cl_perfmonitor_tsvr monitor) {
  std::lock_guard<std::mutex> lock(g_monitorLock);
  return monitor && g_monitors->count(monitor) != 0;
}

void retainMonitor(cl_perfmonitor_tsvr monitor) { monitor->references.fetch_add(1, std::memory_order_relaxed); }

// Drops one reference and, when fetch_sub reports that the old count was 1, tears the monitor
// down. Acquire-release order makes the other holders' writes visible before the delete. Call it
// without g_monitorLock held: it takes that lock itself, and the mutex is not recursive.
void releaseMonitor(cl_perfmonitor_tsvr monitor) {
  if (monitor->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  {
    std::lock_guard<std::mutex> lock(g_monitorLock);
    // Leaves the set before the memory is freed, so that a lookup does not accept the address of a
    // deleted monitor.
    g_monitors->erase(monitor);
  }
  // Gives back the context reference taken by clCreatePerfMonitorTSVR; the context has to be read
  // before the delete.
  const cl_icd_dispatch* d = dispatchOf(monitor->context);
  if (d) d->clReleaseContext(monitor->context);
  delete monitor;
}

// A read on its way: the count counters as they were when it was enqueued; the time counters
// are taken when its marker completes, and the results written then.
struct PendingRead {
  // Carries a reference of its own, dropped at the end of readComplete.
  cl_perfmonitor_tsvr monitor;
  // The caller's memory; it has to stay valid until the read's event completes.
  void* results;
  uint64_t kernels, workItems, bytes;
  // Completes when the wait list is done, or the earlier commands if that list is empty, and so
  // triggers readComplete.
  cl_event marker;
  cl_event gate;  // completed once the results are written; the caller's event waits for it
};

// Second half of clEnqueueReadPerfMonitorTSVR, called by the driver when the marker ends. It owns
// the PendingRead: it writes the results, opens the gate, drops the references and frees the
// record.
void CL_CALLBACK readComplete(cl_event, cl_int status, void* data) {
  auto* p = static_cast<PendingRead*>(data);
  const cl_icd_dispatch* d = pocl().dispatch;
  // A marker that ended in an error leaves the caller's results untouched.
  if (status == CL_COMPLETE) {
    const uint64_t wall = nowNs(CLOCK_MONOTONIC);
    const uint64_t cpu = nowNs(CLOCK_PROCESS_CPUTIME_ID);
    auto* out = static_cast<unsigned char*>(p->results);
    for (size_t i = 0; i < p->monitor->counters.size(); ++i) {
      cl_perfmonitor_result_tsvr entry{};
      entry.counter = p->monitor->counters[i];
      if (const Counter* c = counterOf(entry.counter)) {
        const uint64_t values[2][3] = {{p->kernels, p->workItems, p->bytes}, {wall, cpu, 0}};
        // Counter 0x12 picks values[0][1], the work-items, and 0x22 picks values[1][1], the CPU
        // time. The last 0 only fills up the shorter time row.
        entry.value = values[c->group - 1][c->id - 1];
      }
      // Copied bytewise because the results pointer need not be aligned for the entry type.
      memcpy(out + i * sizeof entry, &entry, sizeof entry);
    }
  }
  // Comes after the writes, as it releases whoever waits for the results. A user event accepts
  // only CL_COMPLETE or a negative error, so any other status is replaced by an error.
  d->clSetUserEventStatus(p->gate, status == CL_COMPLETE ? CL_COMPLETE : (status < 0 ? status : CL_OUT_OF_RESOURCES));
  d->clReleaseEvent(p->gate);
  d->clReleaseEvent(p->marker);
  // May be the last reference, so the monitor must not be touched after this.
  releaseMonitor(p->monitor);
  delete p;
}

bool vendorIdsFail() { return switchOn(YSTANDIN_CL_FAIL_VENDOR_IDS); }

// Bytes of one texel of a format; 0 for a format the driver does not know.
size_t elementSize(const cl_image_format* format) {
  if (!format) return 0;
  size_t channels;
  // Counts the channels first; the data type then gives the bytes per channel or, for packed
  // types, the whole texel. CL_RGBA with CL_HALF_FLOAT gives 2 * 4 = 8.
  switch (format->image_channel_order) {
    case CL_R: case CL_A: case CL_INTENSITY: case CL_LUMINANCE: case CL_DEPTH: case CL_Rx: channels = 1; break;
    case CL_RG: case CL_RA: case CL_RGx: channels = 2; break;
    case CL_RGB: case CL_RGBx: channels = 3; break;
    case CL_RGBA: case CL_BGRA: case CL_ARGB: case CL_ABGR: case CL_sRGBA: case CL_sBGRA: channels = 4; break;
    default: return 0;
  }
  switch (format->image_channel_data_type) {
    case CL_SNORM_INT8: case CL_UNORM_INT8: case CL_SIGNED_INT8: case CL_UNSIGNED_INT8: return channels;
    case CL_SNORM_INT16: case CL_UNORM_INT16: case CL_SIGNED_INT16: case CL_UNSIGNED_INT16: case CL_HALF_FLOAT:
      return 2 * channels;
    case CL_SIGNED_INT32: case CL_UNSIGNED_INT32: case CL_FLOAT: return 4 * channels;
    // Packed types hold all channels in one word, so the channel count is not multiplied in.
    case CL_UNORM_SHORT_565: case CL_UNORM_SHORT_555: return 2;
    case CL_UNORM_INT_101010: return 4;
    default: return 0;
  }
}

}  // namespace

namespace own {

// A group handle is the plain group number cast to a pointer. The counter handles are collected
// first, since both the count and the list are answered from them.
cl_int clGetPerfMonitorGroupInfoTSVR(cl_device_id device, cl_perfmonitor_group_tsvr group,
                                     cl_perfmonitor_info_tsvr param_name, size_t param_value_size, void* param_value,
                                     size_t* param_value_size_ret) {
  if (!dispatchOf(device)) return CL_INVALID_DEVICE;
  const uintptr_t g = reinterpret_cast<uintptr_t>(group);
  // Keeps kGroupNames[g] in range; a third group would need this bound raised.
  if (g < 1 || g > 2) return CL_INVALID_VALUE;
  std::vector<cl_perfmonitor_counter_tsvr> handles;
  for (const Counter& c : kCounters)
    if (c.group == g) handles.push_back(reinterpret_cast<cl_perfmonitor_counter_tsvr>(uintptr_t(handleOf(c))));
  switch (param_name) {
    case CL_PERF_MONITOR_GROUP_COUNTER_COUNT_TSVR: {
      // The switch replaces the count with -1, whatever the group; this is why the value is
      // signed.
      cl_int n = switchOn(YSTANDIN_CL_NEGATIVE_COUNTERS) ? -1 : static_cast<cl_int>(handles.size());
      return answer(&n, sizeof n, param_value_size, param_value, param_value_size_ret);
    }
    case CL_PERF_MONITOR_GROUP_ID_TSVR: {
      cl_uint id = static_cast<cl_uint>(g);
      return answer(&id, sizeof id, param_value_size, param_value, param_value_size_ret);
    }
    case CL_PERF_MONITOR_GROUP_NAME_TSVR:
      // The size includes the terminating zero: "time" is answered as 5 bytes.
      return answer(kGroupNames[g], strlen(kGroupNames[g]) + 1, param_value_size, param_value, param_value_size_ret);
    case CL_PERF_MONITOR_GROUP_COUNTERS_TSVR:
      return answer(handles.data(), handles.size() * sizeof handles[0], param_value_size, param_value,
                    param_value_size_ret);
    default:
      return CL_INVALID_VALUE;
  }
}

// Takes a handle apart again through the table: 0x13 answers group 1 and id 3.
cl_int clGetPerfMonitorCounterInfoTSVR(cl_device_id device, cl_perfmonitor_counter_tsvr counter,
                                       cl_perfmonitor_info_tsvr param_name, size_t param_value_size, void* param_value,
                                       size_t* param_value_size_ret) {
  if (!dispatchOf(device)) return CL_INVALID_DEVICE;
  const Counter* c = counterOf(reinterpret_cast<uintptr_t>(counter));
  if (!c) return CL_INVALID_VALUE;
  switch (param_name) {
    case CL_PERF_MONITOR_COUNTER_GROUP_ID_TSVR:
      return answer(&c->group, sizeof c->group, param_value_size, param_value, param_value_size_ret);
    case CL_PERF_MONITOR_COUNTER_ID_TSVR:
      return answer(&c->id, sizeof c->id, param_value_size, param_value, param_value_size_ret);
    case CL_PERF_MONITOR_COUNTER_NAME_TSVR:
      return answer(c->name, strlen(c->name) + 1, param_value_size, param_value, param_value_size_ret);
    default:
      return CL_INVALID_VALUE;
  }
}

// Checks the arguments, fills the monitor, retains the context and registers the handle. The
// caller owns the first reference.
cl_perfmonitor_tsvr clCreatePerfMonitorTSVR(cl_context context, cl_device_id device, cl_uint num_counters,
                                            const cl_perfmonitor_counter_tsvr* counters, cl_int* errcode_ret) {
  const cl_icd_dispatch* d = dispatchOf(context);
  if (!d) return failWith<cl_perfmonitor_tsvr>(CL_INVALID_CONTEXT, errcode_ret);
  if (!dispatchOf(device)) return failWith<cl_perfmonitor_tsvr>(CL_INVALID_DEVICE, errcode_ret);
  if (num_counters == 0 || !counters || num_counters > 4096)
    return failWith<cl_perfmonitor_tsvr>(CL_INVALID_VALUE, errcode_ret);
  auto* monitor = new _cl_perfmonitor_tsvr();
  monitor->context = context;
  // A counter the driver does not know keeps its place in the results with the value 0.
  for (cl_uint i = 0; i < num_counters; ++i)
    monitor->counters.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(counters[i])));
  // Lets the monitor outlive the caller's own context reference; releaseMonitor undoes it.
  d->clRetainContext(context);
  {
    std::lock_guard<std::mutex> lock(g_monitorLock);
    // From here on the other monitor calls accept the handle.
    g_monitors->insert(monitor);
  }
  if (errcode_ret) *errcode_ret = CL_SUCCESS;
  return monitor;
}

cl_int clRetainPerfMonitorTSVR(cl_perfmonitor_tsvr monitor) {
  std::lock_guard<std::mutex> lock(g_monitorLock);
  if (!monitor || !g_monitors->count(monitor)) return CL_INVALID_VALUE;
  retainMonitor(monitor);
  return CL_SUCCESS;
}

// live() has let go of the lock when it returns, which releaseMonitor needs. With a read still in
// flight the monitor stays registered until readComplete drops its reference.
cl_int clReleasePerfMonitorTSVR(cl_perfmonitor_tsvr monitor) {
  if (!live(monitor)) return CL_INVALID_VALUE;
  releaseMonitor(monitor);
  return CL_SUCCESS;
}

// Starts no counting, as the counts run regardless. The monitor is only checked, and the marker
// gives the caller an event and a place in the queue.
cl_int clEnqueueBeginPerfMonitorTSVR(cl_command_queue command_queue, cl_perfmonitor_tsvr monitor,
                                     cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                     cl_event* event) {
  const cl_icd_dispatch* d = dispatchOf(command_queue);
  if (!d) return CL_INVALID_COMMAND_QUEUE;
  if (!live(monitor)) return CL_INVALID_VALUE;
  return d->clEnqueueMarkerWithWaitList(command_queue, num_events_in_wait_list, event_wait_list, event);
}

// Stops nothing either, so the begin call's marker serves here too.
cl_int clEnqueueEndPerfMonitorTSVR(cl_command_queue command_queue, cl_perfmonitor_tsvr monitor,
                                   cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event* event) {
  return own::clEnqueueBeginPerfMonitorTSVR(command_queue, monitor, num_events_in_wait_list, event_wait_list, event);
}

// Enqueues marker, gate and second marker: the first marker ends, readComplete writes the results
// and completes the gate, and only then can the second marker, whose event the caller gets,
// complete.
cl_int clEnqueueReadPerfMonitorTSVR(cl_command_queue command_queue, cl_perfmonitor_tsvr monitor, cl_bool blocking_read,
                                    void* results, cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                    cl_event* event) {
  const cl_icd_dispatch* d = dispatchOf(command_queue);
  if (!d) return CL_INVALID_COMMAND_QUEUE;
  if (!results) return CL_INVALID_VALUE;
  cl_context context = nullptr;
  cl_int r = d->clGetCommandQueueInfo(command_queue, CL_QUEUE_CONTEXT, sizeof context, &context, nullptr);
  if (r != CL_SUCCESS) return r;
  {
    std::lock_guard<std::mutex> lock(g_monitorLock);
    if (!monitor || !g_monitors->count(monitor)) return CL_INVALID_VALUE;
    // The read's own reference, so the caller may release the monitor while the read is in flight.
    retainMonitor(monitor);
  }
  // The counts are loaded now, before the marker is enqueued, so what is counted later does not
  // show up in this read. They are three separate loads, not one joint snapshot.
  auto* p = new PendingRead{monitor, results, g_kernelsEnqueued.load(), g_workItemsEnqueued.load(),
                            g_bytesTransferred.load(), nullptr, nullptr};
  r = d->clEnqueueMarkerWithWaitList(command_queue, num_events_in_wait_list, event_wait_list, &p->marker);
  if (r == CL_SUCCESS) p->gate = d->clCreateUserEvent(context, &r);
  if (r != CL_SUCCESS) {
    // The marker exists here if only the user event failed. No callback knows the record yet, so
    // it is freed on the spot.
    if (p->marker) d->clReleaseEvent(p->marker);
    releaseMonitor(monitor);
    delete p;
    return r;
  }
  // The caller's event completes after the results are written, and so does everything the
  // queue runs after the read.
  cl_event gate = p->gate;
  // readComplete gives up the reference in the record; this one keeps the gate valid for the lines
  // below.
  d->clRetainEvent(gate);
  cl_event done = nullptr;
  r = d->clEnqueueMarkerWithWaitList(command_queue, 1, &gate, &done);
  // Set even if the second marker failed, because the callback is what completes the gate and
  // frees the record. p may be gone as soon as this call is made.
  d->clSetEventCallback(p->marker, CL_COMPLETE, readComplete, p);
  d->clReleaseEvent(gate);
  if (r != CL_SUCCESS) return r;
  // Waits for the second marker, not the first, whose completion comes before the results are
  // written.
  if (blocking_read) d->clWaitForEvents(1, &done);
  if (event)
    *event = done;
  else
    d->clReleaseEvent(done);
  return CL_SUCCESS;
}

// Answers only the byte size a results buffer needs, one entry per handle. The lock is held to the
// end because releaseMonitor must take it before deleting, so the counter list stays valid here.
cl_int clGetPerfMonitorInfoTSVR(cl_perfmonitor_tsvr monitor, cl_perfmonitor_info_tsvr param_name,
                                size_t param_value_size, void* param_value, size_t* param_value_size_ret) {
  std::lock_guard<std::mutex> lock(g_monitorLock);
  if (!monitor || !g_monitors->count(monitor)) return CL_INVALID_VALUE;
  if (param_name != CL_PERF_MONITOR_RESULT_SIZE_TSVR) return CL_INVALID_VALUE;
  cl_uint size = static_cast<cl_uint>(monitor->counters.size() * sizeof(cl_perfmonitor_result_tsvr));
  return answer(&size, sizeof size, param_value_size, param_value, param_value_size_ret);
}

// Makes a buffer holding a copy of the image, so later writes to the image do not reach it. The
// copy runs on a temporary queue and is finished before the buffer is returned.
cl_mem clCreateBufferFromImageTSVR(cl_mem image, cl_mem_flags flags, cl_int* errcode_ret) {
  const cl_icd_dispatch* d = dispatchOf(image);
  if (!d) return failWith<cl_mem>(CL_INVALID_MEM_OBJECT, errcode_ret);
  // The contents come from the image and no host pointer is passed on, so the host pointer flags
  // are refused.
  if (flags & (CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR | CL_MEM_ALLOC_HOST_PTR))
    return failWith<cl_mem>(CL_INVALID_VALUE, errcode_ret);
  cl_mem_object_type type = 0;
  cl_context context = nullptr;
  size_t element = 0, width = 0, height = 0, depth = 0, layers = 0;
  cl_int r = d->clGetMemObjectInfo(image, CL_MEM_TYPE, sizeof type, &type, nullptr);
  if (r == CL_SUCCESS) r = d->clGetMemObjectInfo(image, CL_MEM_CONTEXT, sizeof context, &context, nullptr);
  if (r == CL_SUCCESS && type == CL_MEM_OBJECT_BUFFER) r = CL_INVALID_MEM_OBJECT;
  const cl_image_info infos[] = {CL_IMAGE_ELEMENT_SIZE, CL_IMAGE_WIDTH, CL_IMAGE_HEIGHT, CL_IMAGE_DEPTH,
                                 CL_IMAGE_ARRAY_SIZE};
  // Runs parallel to infos; the order of the two lists and the loop bound of 5 must change
  // together.
  size_t* values[] = {&element, &width, &height, &depth, &layers};
  for (int i = 0; i < 5 && r == CL_SUCCESS; ++i) r = d->clGetImageInfo(image, infos[i], sizeof(size_t), values[i], nullptr);
  if (r != CL_SUCCESS) return failWith<cl_mem>(r, errcode_ret);
  // Dimensions the image lacks are reported as 0 and count as 1, otherwise the size would be 0: a
  // 1D image 64 wide gives {64, 1, 1}.
  size_t region[3] = {width, height ? height : 1, depth ? depth : 1};
  // OpenCL puts the layers of a 1D array in the second coordinate, those of a 2D array in the
  // third: width 16 with 4 layers gives {16, 4, 1}.
  if (type == CL_MEM_OBJECT_IMAGE1D_ARRAY) region[1] = layers;
  if (type == CL_MEM_OBJECT_IMAGE2D_ARRAY) region[2] = layers;
  // Rows are packed without padding: 4-byte texels, 8 x 4 with 2 layers, take 4 * 8 * 4 * 2 = 256
  // bytes.
  const size_t size = element * region[0] * region[1] * region[2];
  cl_mem buffer = d->clCreateBuffer(context, flags, size, nullptr, &r);
  if (!buffer) return failWith<cl_mem>(r, errcode_ret);
  cl_device_id device = nullptr;
  r = d->clGetContextInfo(context, CL_CONTEXT_DEVICES, sizeof device, &device, nullptr);
  cl_command_queue queue = r == CL_SUCCESS ? d->clCreateCommandQueue(context, device, 0, &r) : nullptr;
  const size_t origin[3] = {0, 0, 0};
  if (queue) {
    r = d->clEnqueueCopyImageToBuffer(queue, image, buffer, origin, region, 0, 0, nullptr, nullptr);
    if (r == CL_SUCCESS) r = d->clFinish(queue);
    d->clReleaseCommandQueue(queue);
  }
  // Gathers the failures of the device query, the queue, the copy and the finish; the half-made
  // buffer must go, as the caller gets no handle to it.
  if (r != CL_SUCCESS) {
    d->clReleaseMemObject(buffer);
    return failWith<cl_mem>(r, errcode_ret);
  }
  if (errcode_ret) *errcode_ret = CL_SUCCESS;
  return buffer;
}

// Works out the figures from format and size alone, without creating an image.
cl_int clGetDeviceImageInfoTSVR(cl_device_id device, size_t image_width, size_t image_height,
                                const cl_image_format* image_format, cl_image_info param_name, size_t param_value_size,
                                void* param_value, size_t* param_value_size_ret) {
  if (!dispatchOf(device)) return CL_INVALID_DEVICE;
  const size_t element = elementSize(image_format);
  if (!element) return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
  if (image_width == 0) return CL_INVALID_IMAGE_SIZE;
  // A height of 0 describes a 1D image and counts as one row.
  const size_t height = image_height ? image_height : 1;
  // No row alignment is added: 16 texels of 4 bytes give a pitch of 64, and 8 such rows a slice of
  // 512.
  const size_t row = element * image_width;
  size_t value;
  switch (param_name) {
    case CL_IMAGE_ELEMENT_SIZE: value = element; break;
    case CL_IMAGE_ROW_PITCH: value = row; break;
    case CL_IMAGE_SLICE_PITCH: value = row * height; break;
    case CL_IMAGE_WIDTH: value = image_width; break;
    case CL_IMAGE_HEIGHT: value = height; break;
    case CL_MEM_SIZE: value = row * height; break;
    default: return CL_INVALID_VALUE;
  }
  return answer(&value, sizeof value, param_value_size, param_value, param_value_size_ret);
}

// The build's vendor information: kernel count, binary size and the compiler's statistics
// (PoCL's kernel figures under a "- Instruction stats" line).
cl_int clGetProgramBuildInfo(cl_program program, cl_device_id device, cl_program_build_info param_name,
                             size_t param_value_size, void* param_value, size_t* param_value_size_ret) {
  const cl_icd_dispatch* d = dispatchOf(program);
  if (!d) return CL_INVALID_PROGRAM;
  // Relies on the vendor ids being one unbroken range; other ids go to the driver unchanged.
  if (param_name < CL_PROGRAM_BUILD_KERNEL_COUNT_TSVR || param_name > CL_PROGRAM_BUILD_STATISTICS_TSVR)
    return d->clGetProgramBuildInfo(program, device, param_name, param_value_size, param_value, param_value_size_ret);
  if (vendorIdsFail()) return CL_INVALID_VALUE;
  cl_build_status status = CL_BUILD_NONE;
  cl_int r = d->clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_STATUS, sizeof status, &status, nullptr);
  if (r != CL_SUCCESS) return r;
  // The figures below are given only for a program built successfully for this device.
  if (status != CL_BUILD_SUCCESS) return CL_INVALID_PROGRAM_EXECUTABLE;
  size_t kernels = 0;
  r = d->clGetProgramInfo(program, CL_PROGRAM_NUM_KERNELS, sizeof kernels, &kernels, nullptr);
  if (r != CL_SUCCESS) return r;
  if (param_name == CL_PROGRAM_BUILD_KERNEL_COUNT_TSVR) {
    cl_uint n = static_cast<cl_uint>(kernels);
    return answer(&n, sizeof n, param_value_size, param_value, param_value_size_ret);
  }
  cl_uint deviceCount = 0;
  r = d->clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof deviceCount, &deviceCount, nullptr);
  std::vector<cl_device_id> devices(deviceCount);
  std::vector<size_t> sizes(deviceCount);
  if (r == CL_SUCCESS && deviceCount)
    r = d->clGetProgramInfo(program, CL_PROGRAM_DEVICES, deviceCount * sizeof(cl_device_id), devices.data(), nullptr);
  if (r == CL_SUCCESS && deviceCount)
    r = d->clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, deviceCount * sizeof(size_t), sizes.data(), nullptr);
  if (r != CL_SUCCESS) return r;
  // Stays 0 if the program does not list the device. Devices and sizes run parallel, so the second
  // device takes sizes[1].
  size_t binary = 0;
  for (cl_uint i = 0; i < deviceCount; ++i)
    if (devices[i] == device) binary = sizes[i];
  if (param_name == CL_PROGRAM_BUILD_BINARY_SIZE_TSVR) {
    cl_uint n = static_cast<cl_uint>(binary);
    return answer(&n, sizeof n, param_value_size, param_value, param_value_size_ret);
  }
  std::string text = "Compiler statistics\n- Instruction stats\n";
  char line[512];
  snprintf(line, sizeof line, "  kernels: %zu\n  binary size: %zu bytes\n", kernels, binary);
  text += line;
  std::vector<cl_kernel> all(kernels);
  cl_uint made = 0;
  // If this fails, made stays 0 and the text ends after the totals.
  if (kernels) d->clCreateKernelsInProgram(program, static_cast<cl_uint>(kernels), all.data(), &made);
  for (cl_uint i = 0; i < made && i < kernels; ++i) {
    char name[256] = "";
    cl_ulong privateMem = 0, localMem = 0;
    size_t group = 0;
    // One byte less than the array, which starts zeroed, so the name stays terminated. These
    // queries go unchecked: a failed one leaves the empty name or the 0 set above.
    d->clGetKernelInfo(all[i], CL_KERNEL_FUNCTION_NAME, sizeof name - 1, name, nullptr);
    d->clGetKernelWorkGroupInfo(all[i], device, CL_KERNEL_PRIVATE_MEM_SIZE, sizeof privateMem, &privateMem, nullptr);
    d->clGetKernelWorkGroupInfo(all[i], device, CL_KERNEL_LOCAL_MEM_SIZE, sizeof localMem, &localMem, nullptr);
    d->clGetKernelWorkGroupInfo(all[i], device, CL_KERNEL_WORK_GROUP_SIZE, sizeof group, &group, nullptr);
    snprintf(line, sizeof line, "  kernel %s: private memory %llu bytes, local memory %llu bytes, work-group size %zu\n",
             name, static_cast<unsigned long long>(privateMem), static_cast<unsigned long long>(localMem), group);
    text += line;
    // clCreateKernelsInProgram hands over one reference per kernel.
    d->clReleaseKernel(all[i]);
  }
  return answer(text.c_str(), text.size() + 1, param_value_size, param_value, param_value_size_ret);
}

}  // namespace own
}  // namespace ystandin_cl

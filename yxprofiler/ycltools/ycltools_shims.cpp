// The OpenCL shims ("yCLShimAPI_" + the OpenCL name), one per cl.def row with a shim, each
// expanded from one template: the driver call through the driver table, and while a capture
// records API calls the call's API record (0x0805NNNN) of its row in ycltools_shims.def and its
// call-timing record. The calls that put a command on a queue add the event steps of their row
// in ycltools_enqueue.def (the shim's own event, event profiling, read-backs and event info); the
// extras of a few calls (their registrations, reports, the two argument rewrites, the kernel
// launch's replacement kernel and counter sampling) are one table of hooks into the template's
// steps, by slot. Rows without a record here go to the driver unrecorded.
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "y3dtools_token_writer.h"
#include "ycltools_state.h"

namespace {

enum YCLShimFamily {
  PASS,
  ARGS,
  NORESULT,
  QUERY,
  ARRAY,
  WAIT,
  NAME,
  ERR_RES,
  RES_ERR,
  ERR,
  ERR_RES_DATA,
  ERR_DATA_RES,
  IMAGE,
  RES_TEXT,
  COUNT_RES,
  FILL_IMAGE,
  LAUNCH
};
// In a row's wide mask: the wide arguments follow the out-values.
constexpr uint32_t YCL_WIDE_LAST = 0x80000000u;
constexpr uint32_t LAST = YCL_WIDE_LAST;

struct YCLShimRow {
  YCLShimFamily family;
  uint32_t wide;
};

constexpr YCLShimRow rowOf(int slot) {
  switch (slot) {
#define Y_CLSHIM(name, family, wide) \
  case YCL_SLOT_##name:              \
    return YCLShimRow{family, wide};
#include "ycltools_shims.def"
    default:
      return YCLShimRow{PASS, 0};
  }
}

// ---- the event steps of the enqueue calls ----

enum YCLEventOutput { NO_EVENT, OWN, PASSED };
enum YCLInfoPlace { BEFORE, AFTER };
enum YCLReadBackRun { RECORDED, ALSO };
// A read-back: its kind in the high nibble, the memory object's argument in the low one.
enum : uint8_t { NONE = 0, READ_BUFFER = 0x10, READ_IMAGE = 0x20, READ_MEMORY = 0x30 };
constexpr uint8_t BUFFER_AT(int k) { return static_cast<uint8_t>(READ_BUFFER | k); }
constexpr uint8_t IMAGE_AT(int k) { return static_cast<uint8_t>(READ_IMAGE | k); }
constexpr uint8_t MEMORY_AT(int k) { return static_cast<uint8_t>(READ_MEMORY | k); }

struct YCLEnqueueRow {
  YCLEventOutput event;
  YCLInfoPlace info;
  uint8_t first, second;
  YCLReadBackRun unrecorded;
};

constexpr YCLEnqueueRow enqueueOf(int slot) {
  switch (slot) {
#define Y_CLENQUEUE(name, event, info, first, second, unrecorded) \
  case YCL_SLOT_##name:                                           \
    return YCLEnqueueRow{event, info, first, second, unrecorded};
#include "ycltools_enqueue.def"
    default:
      return YCLEnqueueRow{NO_EVENT, AFTER, NONE, NONE, RECORDED};
  }
}

// The index of the call's event output (its cl_event* parameter), -1 without one.
template <class... A>
constexpr int eventArgOf() {
  constexpr bool is[] = {std::is_same_v<A, cl_event*>..., false};
  for (size_t i = 0; i < sizeof...(A); ++i)
    if (is[i]) return static_cast<int>(i);
  return -1;
}

constexpr uint32_t kApiToken = 0x08050000u;
constexpr uint32_t kLaunchToken = kApiToken | 0x0045u;
const char kEarlyDevice[] = "OpenCL 1.1 Ombrel(TM) 3";
// Variable data a record can carry: its payload size is 32-bit.
constexpr uint64_t kMaxDataBytes = 0xFFFFFF00u;

template <typename T>
uint64_t wideWord(T value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uintptr_t>(value);
  else
    return static_cast<uint64_t>(value);
}

// The record of one call, built on the stack: the two ids, the parameter block (its words, with
// u64 fields as two words) and the variable data.
struct YCLRecord {
  uint32_t ids[2];
  uint32_t block[24];
  uint32_t blockWords = 1;  // the size word, set when it is sent
  bool wide = false;
  const void* data = nullptr;
  uint32_t dataBytes = 0;

  template <typename... W>
  void words(W... w) {
    const uint32_t list[] = {y3dWord(w)...};
    for (uint32_t v : list) block[blockWords++] = v;
  }
  void u64(uint64_t v) { words(static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)); }

  // The arguments of the mask at 64 bits, in order.
  template <uint32_t Wide, typename Tuple, size_t... K>
  void wideArguments(const Tuple& t, std::index_sequence<K...>) {
    (void)t;
    wide = true;
    const auto one = [&](auto k) {
      if constexpr ((Wide >> decltype(k)::value) & 1u) u64(wideWord(std::get<decltype(k)::value>(t)));
    };
    (one(std::integral_constant<size_t, K>{}), ...);
    (void)one;
  }
  // The other arguments as their record words, in order.
  template <uint32_t Wide, typename Call, size_t... K>
  void narrowArguments(const Call& c, std::index_sequence<K...>) {
    (void)c;
    const auto one = [&](auto k) {
      if constexpr (!((Wide >> decltype(k)::value) & 1u)) words(c.template recordWord<decltype(k)::value>());
    };
    (one(std::integral_constant<size_t, K>{}), ...);
    (void)one;
  }
  // clCreateImage's arguments, with the fields of its format and description.
  template <typename Tuple>
  void image(const Tuple& t) {
    const auto [context, flags, format, desc, host, errcodeRet] = t;
    const cl_image_format f = format ? *format : cl_image_format{};
    const cl_image_desc d = desc ? *desc : cl_image_desc{};
    words(context, flags, f.image_channel_order, f.image_channel_data_type, 0u, d.image_type, d.image_width,
          d.image_height, d.image_depth, d.image_array_size, d.image_row_pitch, d.image_slice_pitch, d.num_mip_levels,
          d.num_samples, d.buffer, host, errcodeRet);
  }
  // clEnqueueFillImage's arguments, with the three values of its origin and of its region.
  template <typename Call>
  void fillImage(const Call& c) {
    words(c.template recordWord<0>(), c.template recordWord<1>(), c.template recordWord<2>());
    for (const size_t* triple : {c.template arg<3>(), c.template arg<4>()})
      for (int i = 0; i < 3; ++i) words(triple ? triple[i] : 0);
    words(c.template recordWord<5>(), c.template recordWord<6>(), c.template recordWord<7>());
  }
  void sendRecord(YCLToolsState* s, uint32_t flags, uint32_t number, uint32_t id) {
    if (wide && blockWords % 2) words(0u);
    ids[0] = id;
    ids[1] = static_cast<uint32_t>(y3dToolsDrvGetThreadID());
    block[0] = blockWords * 4;
    // The ids and the block lie end to end: one piece.
    y3dToolsLogPieces(s->core, flags, kApiToken | number, YCL_INSTANCE_WORD, y3dPiece(ids, 8 + blockWords * 4),
                      y3dPiece(dataBytes ? data : nullptr, dataBytes));
  }
};

static_assert(offsetof(YCLRecord, block) == offsetof(YCLRecord, ids) + 8, "the block follows the ids");

// The kernel launch's block.
struct YCLLaunchBlock {
  uint32_t size = sizeof(YCLLaunchBlock);
  uint32_t queue, kernel, workDim, globalOffset, waitCount, waitList, event, result;
  uint32_t global[24];
  uint32_t local[24];
  char name[256];
};
static_assert(sizeof(YCLLaunchBlock) == 484, "the launch block is 484 bytes");

// ---- the call as its steps see it ----

// The last argument's pointee, for the shim's own variable in place of a null out-pointer (of a
// call that has one: Own).
template <bool Own, class... A>
struct OwnOf {
  using type = char;
};
template <class A0, class... A>
struct OwnOf<true, A0, A...> {
  using type = std::remove_pointer_t<std::tuple_element_t<sizeof...(A), std::tuple<A0, A...>>>;
};

constexpr bool errcodeFamily(YCLShimFamily f) {
  return f == ERR_RES || f == RES_ERR || f == ERR || f == ERR_RES_DATA || f == ERR_DATA_RES || f == IMAGE;
}

// What a shim's steps share: the application's arguments, those the driver receives (rewritten,
// and with the shim's own variable for a null out-pointer the record reads), the result, the
// out-values and the call's logging id and log flags.
template <class R, class... A>
struct YCLCall {
  using Args = std::tuple<A...>;
  YCLToolsState* s;
  YCLDriver drv;
  Args args;
  Args driverArgs;
  R result{};
  cl_int errcode = CL_SUCCESS;  // the errcode value of the creation calls
  cl_uint entries = 0;          // the handles an array call answered, at most its room
  uint32_t id = 0;
  uint32_t flags = 0;
  bool recorded = false;  // the API record was written
  bool note = false;      // from a step before the call to one after it
  // The enqueue calls: the shim's own event output, the event of the command the driver took, and
  // the launch's replacement kernel (retained) and counter reads.
  cl_event own = nullptr;
  cl_event produced = nullptr;
  cl_kernel replacement = nullptr;
  PeriodicProfiler::LaunchSample* sample = nullptr;

  static constexpr int kEventArg = eventArgOf<A...>();

  template <size_t K>
  auto arg() const {
    return std::get<K>(args);
  }
  // The application's event pointer (null without one, or for a call without an event output).
  cl_event* applicationEvent() const {
    if constexpr (kEventArg >= 0)
      return std::get<kEventArg>(args);
    else
      return nullptr;
  }
  // The event stored through the event output by a call that succeeded.
  template <YCLShimFamily F>
  void takeProduced() {
    if constexpr (kEventArg >= 0) {
      cl_event* out = std::get<kEventArg>(driverArgs);
      bool succeeded;
      if constexpr (errcodeFamily(F))
        succeeded = errcode == CL_SUCCESS;
      else
        succeeded = result == CL_SUCCESS;
      produced = out && succeeded ? *out : nullptr;
    }
  }
  // Argument K's word in the record: an event output as the event word, a kernel as the one the
  // driver received, anything else as its low 32 bits.
  template <size_t K>
  uint32_t recordWord() const {
    using T = std::tuple_element_t<K, Args>;
    if constexpr (std::is_same_v<T, cl_event*>)
      return std::get<K>(args) ? y3dWord(produced) : 0u;
    else if constexpr (std::is_same_v<T, cl_kernel>)
      return y3dWord(std::get<K>(driverArgs));
    else
      return y3dWord(std::get<K>(args));
  }
  bool report(YCLReportFlag flag) const { return s->active.report(flag); }
};

// ---- the extras: one entry per call that has any ----
//
// rewrite       the driver's arguments, also without an instance
// before        before the driver call
// after         after it, recorded or not
// beforeRecord  right before the API record, only when recorded
// beforeTiming  between the API record and its timing record, only when recorded
// afterRecord   after both records, recorded or not (c.recorded tells)

struct YCLNoExtras {
  template <class T>
  static void rewrite(T&) {}
  template <class C>
  static void before(C&) {}
  template <class C>
  static void after(C&) {}
  template <class C>
  static void beforeRecord(C&) {}
  template <class C>
  static void beforeTiming(C&) {}
  template <class C>
  static void afterRecord(C&) {}
};
template <int Slot>
struct YCLExtras : YCLNoExtras {};

// The devices an array call answered, each sent as its capability record while logging.
struct DeviceCapsAfterRecord {
  template <class C>
  static void sendCaps(C& c, const cl_device_id* devices) {
    for (cl_uint i = 0; c.flags && i < c.entries; ++i) YCLToolsDevice::sendDeviceCaps(c.s->core, c.flags, devices[i]);
  }
};

template <>
struct YCLExtras<YCL_SLOT_clGetPlatformIDs> : YCLNoExtras {
  template <class C>
  static void after(C& c) {
    c.s->pendingProfilerCapture();
    c.flags = y3dToolsGetLogFlagsCL(c.s->core);  // the call that ended a blocking wait is recorded
  }
};

template <>
struct YCLExtras<YCL_SLOT_clGetDeviceIDs> : YCLNoExtras, DeviceCapsAfterRecord {
  template <class C>
  static void after(C& c) {
    const cl_device_id* devices = c.template arg<3>();
    for (cl_uint i = 0; i < c.entries; ++i) {
      char version[128] = {};
      if (c.drv.clGetDeviceInfo(devices[i], CL_DEVICE_VERSION, sizeof(version) - 1, version, nullptr) == CL_SUCCESS &&
          strncmp(version, kEarlyDevice, sizeof(kEarlyDevice) - 1) == 0)
        c.s->earlyDevice.store(1);
      c.s->addCLDeviceID(devices[i]);
    }
  }
  template <class C>
  static void afterRecord(C& c) {
    sendCaps(c, c.template arg<3>());
  }
};

template <>
struct YCLExtras<YCL_SLOT_clCreateSubDevices> : YCLNoExtras, DeviceCapsAfterRecord {
  template <class C>
  static void after(C& c) {
    for (cl_uint i = 0; i < c.entries; ++i) c.s->addCLDeviceID(c.template arg<3>()[i]);
  }
  template <class C>
  static void afterRecord(C& c) {
    sendCaps(c, c.template arg<3>());
  }
};

template <>
struct YCLExtras<YCL_SLOT_clReleaseContext> : YCLNoExtras {
  template <class C>
  static void after(C& c) {
    c.s->removeCLContext(c.template arg<0>());
  }
  template <class C>
  static void afterRecord(C& c) {
    // Recorded or not, the sampler never uses a context the application released.
    c.s->sampler.releaseContext(c.template arg<0>());
    if (!c.recorded) return;
    if (c.report(YCL_REPORT_END_AT_CONTEXT_RELEASE))
      c.s->endCapture(false);
    else
      y3dToolsLogFlushLogBuffer(c.s->core, 0);
  }
};

template <>
struct YCLExtras<YCL_SLOT_clReleaseCommandQueue> : YCLNoExtras {
  // note: the driver's release will drop the queue's last reference.
  template <class C>
  static void before(C& c) {
    c.s->sampler.stopPerfMonitor(c.template arg<0>());
    cl_uint references = 0;
    c.note = c.drv.clGetCommandQueueInfo(c.template arg<0>(), CL_QUEUE_REFERENCE_COUNT, sizeof references, &references,
                                         nullptr) == CL_SUCCESS &&
             references == 1;
  }
  template <class C>
  static void after(C& c) {
    if (c.note && c.result == CL_SUCCESS) c.s->removeCommandQueueID(c.template arg<0>());
  }
};

// A kernel's last release also ends its override entry (the commands in flight keep their own
// references to a replacement).
template <>
struct YCLExtras<YCL_SLOT_clReleaseKernel> : YCLNoExtras {
  template <class C>
  static void before(C& c) {
    const cl_kernel kernel = c.template arg<0>();
    c.s->programs.releasingKernel(kernel);
    cl_uint references = 0;
    c.note = c.s->objects && kernel &&
             c.drv.clGetKernelInfo(kernel, CL_KERNEL_REFERENCE_COUNT, sizeof references, &references, nullptr) ==
                 CL_SUCCESS &&
             references == 1;
  }
  template <class C>
  static void after(C& c) {
    if (c.note && c.result == CL_SUCCESS) yclToolsObjectsResetKernel(c.s->objects, c.template arg<0>());
  }
};

// A sub-device released for good leaves the device records: the end of a capture would otherwise
// ask the driver about a device it has freed. Root devices are never released by the driver.
struct ReleasedSubDevice : YCLNoExtras {
  template <class C>
  static void before(C& c) {
    cl_device_id parent = nullptr;
    cl_uint references = 0;
    const cl_device_id device = c.template arg<0>();
    c.note = c.drv.clGetDeviceInfo(device, CL_DEVICE_PARENT_DEVICE, sizeof parent, &parent, nullptr) == CL_SUCCESS &&
             parent != nullptr &&
             c.drv.clGetDeviceInfo(device, CL_DEVICE_REFERENCE_COUNT, sizeof references, &references, nullptr) ==
                 CL_SUCCESS &&
             references == 1;
  }
  template <class C>
  static void after(C& c) {
    if (c.note && c.result == CL_SUCCESS) c.s->removeCLDevice(c.template arg<0>());
  }
};

template <>
struct YCLExtras<YCL_SLOT_clReleaseDevice> : ReleasedSubDevice {};

template <>
struct YCLExtras<YCL_SLOT_clReleaseDeviceEXT> : ReleasedSubDevice {
  template <class C>
  static void afterRecord(C& c) {
    if (c.flags) y3dToolsLogFlushLogBuffer(c.s->core, 0);
  }
};

// The waits: the event info of the events waited for (arguments Count and Count + 1), no event
// produced.
template <int Count>
struct WaitedEventsInfo : YCLNoExtras {
  template <class C>
  static void afterRecord(C& c) {
    if (!c.recorded) return;
    const cl_uint count = c.template arg<Count>();
    YCLToolsProfilingInfo::sendEventInfo(c.s->core, c.flags, c.id, 8ull * count <= kMaxDataBytes ? count : 0,
                                         c.template arg<Count + 1>(), 0);
  }
};
template <>
struct YCLExtras<YCL_SLOT_clWaitForEvents> : WaitedEventsInfo<0> {};
template <>
struct YCLExtras<YCL_SLOT_clEnqueueWaitForEvents> : WaitedEventsInfo<1> {};

// While kernel overrides are on, the arguments the application sets on its kernel are kept for
// its replacement and set on the replacement there is (the call itself goes to the application's
// kernel).
template <class C>
bool overridesOn(const C& c) {
  return c.s->objects && c.s->kernelOverridesEnabled.load(std::memory_order_relaxed);
}

template <>
struct YCLExtras<YCL_SLOT_clSetKernelArg> : YCLNoExtras {
  template <class C>
  static void after(C& c) {
    if (c.result == CL_SUCCESS && overridesOn(c))
      yclToolsObjectsSetKernelArg(c.s->objects, c.template arg<0>(), c.template arg<1>(), c.template arg<2>(),
                                  c.template arg<3>());
  }
};

// The launch: the replacement in use for the application's kernel goes to the driver in its
// place, and the counters are read right before and right after the command.
template <>
struct YCLExtras<YCL_SLOT_clEnqueueNDRangeKernel> : YCLNoExtras {
  template <class C>
  static void before(C& c) {
    const cl_kernel kernel = c.template arg<1>();
    if (kernel && overridesOn(c)) c.replacement = yclToolsObjectsAcquireKernel(c.s->objects, kernel);
    if (c.replacement) std::get<1>(c.driverArgs) = c.replacement;
    c.sample = c.s->sampler.beginPerf(c.template arg<0>());
  }
  template <class C>
  static void after(C& c) {
    // A replacement that lacks arguments set before the overrides were on: the application's
    // kernel runs instead.
    if (c.replacement && c.result == CL_INVALID_KERNEL_ARGS) {
      std::get<1>(c.driverArgs) = c.template arg<1>();
      c.result = std::apply([&](auto... a) { return c.drv.clEnqueueNDRangeKernel(a...); }, c.driverArgs);
      c.template takeProduced<ARGS>();
    }
    c.s->sampler.endPerf(c.sample, c.id);
  }
  // On an early device the command completes before it is recorded.
  template <class C>
  static void beforeRecord(C& c) {
    if (c.s->earlyDevice.load(std::memory_order_relaxed)) c.drv.clFinish(c.template arg<0>());
  }
  template <class C>
  static void afterRecord(C& c) {
    if (c.recorded && c.result == CL_SUCCESS && c.report(YCL_REPORT_PROGRAMS))
      c.s->programs.addPendingProgramWithKernel(c.template arg<1>());
    if (c.replacement) c.drv.clReleaseKernel(c.replacement);
  }
};

// A context made by either call is registered with its devices (as the driver lists them) and
// handed to the counter sampler; with report flag 7 its image formats go out, recorded or not.
struct ContextExtras : YCLNoExtras {
  template <class C>
  static void after(C& c) {
    if (!c.result) return;
    cl_uint n = 0;
    std::vector<cl_device_id> devices;
    if (c.drv.clGetContextInfo(c.result, CL_CONTEXT_NUM_DEVICES, sizeof n, &n, nullptr) == CL_SUCCESS && n) {
      devices.assign(n, nullptr);
      if (c.drv.clGetContextInfo(c.result, CL_CONTEXT_DEVICES, n * sizeof(cl_device_id), devices.data(), nullptr) !=
          CL_SUCCESS)
        devices.clear();
    }
    c.s->addCLContext(c.result, static_cast<uint32_t>(devices.size()), devices.empty() ? nullptr : devices.data());
  }
  template <class C>
  static void afterRecord(C& c) {
    if (c.result && c.report(YCL_REPORT_IMAGE_FORMATS)) YCLToolsImage::sendSupportedImageObjects(c.result);
  }
};
template <>
struct YCLExtras<YCL_SLOT_clCreateContext> : ContextExtras {};
template <>
struct YCLExtras<YCL_SLOT_clCreateContextFromType> : ContextExtras {};

// Every queue profiles its commands (event profiling and counter sampling need it); the record
// keeps the application's properties.
template <>
struct YCLExtras<YCL_SLOT_clCreateCommandQueue> : YCLNoExtras {
  template <class T>
  static void rewrite(T& a) {
    std::get<2>(a) |= CL_QUEUE_PROFILING_ENABLE;
  }
  template <class C>
  static void after(C& c) {
    if (c.result) c.s->addCommandQueueID(c.template arg<0>(), c.template arg<1>(), c.result);
  }
  template <class C>
  static void afterRecord(C& c) {
    if (c.flags && c.result) YCLToolsQueue{c.result, c.template arg<1>(), c.template arg<0>()}.sendQueueInfo(c.s->core, c.flags);
  }
};

// Buffers are made readable for their read-back; the record keeps the application's flags.
template <int FlagsArg>
struct ReadableFlags : YCLNoExtras {
  template <class T>
  static void rewrite(T& a) {
    std::get<FlagsArg>(a) = YCLToolsBuffer::getProfilerFriendlyMemFlag(std::get<FlagsArg>(a));
  }
};
template <>
struct YCLExtras<YCL_SLOT_clCreateBufferFromImageTSVR> : ReadableFlags<1> {};
template <>
struct YCLExtras<YCL_SLOT_clCreateBuffer> : ReadableFlags<1> {
  // A new buffer's initial contents with buffer reports on, sent at once.
  template <class C>
  static void afterRecord(C& c) {
    const void* host = c.template arg<3>();
    if (!c.flags || !host || !c.result || c.errcode != CL_SUCCESS || !c.report(YCL_REPORT_BUFFERS)) return;
    YCLToolsBuffer::sendBufferObjectWithoutCommandQueue(c.result, c.id, host, c.template arg<2>());
    y3dToolsLogFlushMultiple(c.s->core, c.flags);
  }
};

template <>
struct YCLExtras<YCL_SLOT_clCreateProgramWithSource> : YCLNoExtras {
  template <class C>
  static void beforeTiming(C& c) {
    if (c.result && c.report(YCL_REPORT_PROGRAMS))
      YCLToolsProgram::sendProgramWithSource(c.result, c.template arg<0>(), c.template arg<1>(), c.template arg<2>(),
                                             c.template arg<3>());
  }
};

// True when no device of program is still building (a build with a notify callback may return
// before it ends).
bool buildEnded(const YCLDriver& drv, cl_program program) {
  cl_uint n = 0;
  if (drv.clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof n, &n, nullptr) != CL_SUCCESS) return false;
  std::vector<cl_device_id> devices(n);
  if (n && drv.clGetProgramInfo(program, CL_PROGRAM_DEVICES, n * sizeof(cl_device_id), devices.data(), nullptr) !=
               CL_SUCCESS)
    return false;
  for (cl_device_id d : devices) {
    cl_build_status status = CL_BUILD_IN_PROGRESS;
    if (drv.clGetProgramBuildInfo(program, d, CL_PROGRAM_BUILD_STATUS, sizeof status, &status, nullptr) != CL_SUCCESS ||
        status == CL_BUILD_IN_PROGRESS)
      return false;
  }
  return true;
}

template <>
struct YCLExtras<YCL_SLOT_clBuildProgram> : YCLNoExtras {
  template <class C>
  static void afterRecord(C& c) {
    if (!c.recorded || c.result != CL_SUCCESS || !c.report(YCL_REPORT_PROGRAMS)) return;
    if (c.template arg<4>() && !buildEnded(c.drv, c.template arg<0>())) return;
    YCLToolsProgram::sendProgramStats(c.template arg<0>());
  }
};

// A new kernel on the handle of a released one takes none of its override.
template <>
struct YCLExtras<YCL_SLOT_clCreateKernel> : YCLNoExtras {
  template <class C>
  static void after(C& c) {
    if (c.result) yclToolsObjectsResetKernel(c.s->objects, c.result);
  }
  template <class C>
  static void afterRecord(C& c) {
    if (!c.recorded || !c.result) return;
    YCLToolsProgram::sendKernelInfo(c.result);
    c.s->programs.addSentKernel(c.result);
  }
};

template <>
struct YCLExtras<YCL_SLOT_clCreateKernelsInProgram> : YCLNoExtras {
  template <class C>
  static void after(C& c) {
    const auto [program, room, kernels, count] = c.args;
    if (c.result != CL_SUCCESS || !kernels) return;
    // Without the count asked for, the program's kernels: the entries past them are not the
    // driver's.
    size_t all = 0;
    if (!count && c.drv.clGetProgramInfo(program, CL_PROGRAM_NUM_KERNELS, sizeof all, &all, nullptr) != CL_SUCCESS)
      return;
    const cl_uint made = std::min<cl_uint>(room, count ? *count : static_cast<cl_uint>(std::min<size_t>(all, room)));
    for (cl_uint i = 0; i < made; ++i)
      if (kernels[i]) yclToolsObjectsResetKernel(c.s->objects, kernels[i]);
  }
};

// The launch record, of the kernel the driver received: work sizes past the 24th are not kept.
template <class C>
void sendLaunchRecord(const C& c) {
  const auto [queue, kernel, workDim, offset, global, local, waitCount, waitList, event] = c.args;
  (void)queue, (void)kernel, (void)offset, (void)waitList, (void)event;
  YCLLaunchBlock b{};
  b.queue = c.template recordWord<0>();
  b.kernel = c.template recordWord<1>();
  b.workDim = workDim;
  b.globalOffset = c.template recordWord<3>();
  b.waitCount = waitCount;
  b.waitList = c.template recordWord<7>();
  b.event = c.template recordWord<8>();
  b.result = y3dWord(c.result);
  const cl_uint kept = std::min<cl_uint>(workDim, 24);
  for (cl_uint i = 0; i < kept; ++i) {
    b.global[i] = global ? y3dWord(global[i]) : 0u;
    b.local[i] = local ? y3dWord(local[i]) : 0u;
  }
  // The name up to the block's room; a longer one is not answered (the field stays zero).
  c.drv.clGetKernelInfo(std::get<1>(c.driverArgs), CL_KERNEL_FUNCTION_NAME, sizeof b.name, b.name, nullptr);
  b.name[sizeof b.name - 1] = '\0';
  const uint32_t ids[2] = {c.id, static_cast<uint32_t>(y3dToolsDrvGetThreadID())};
  y3dToolsLogPieces(c.s->core, c.flags, kLaunchToken, YCL_INSTANCE_WORD, y3dPiece(ids), y3dPiece(b));
}

// ---- the event steps ----

// A read-back of the row's code: a buffer's or an image's (a memory object's as its type says),
// behind the latest read-back's event, else behind the command's. *last becomes its event.
template <uint8_t Code, class C>
void readBack(C& c, cl_event* last) {
  constexpr size_t k = Code & 0x0Fu;
  constexpr uint8_t kind = Code & 0xF0u;
  const cl_mem memory = c.template arg<k>();
  static_assert(std::is_same_v<std::decay_t<decltype(memory)>, cl_mem>, "a read-back reads a memory object");
  const cl_command_queue queue = c.template arg<0>();
  const cl_event wait = *last ? *last : c.produced;
  YCLToolsState* s = c.s;
  bool buffer = kind == READ_BUFFER && c.report(YCL_REPORT_BUFFERS);
  bool image = kind == READ_IMAGE && c.report(YCL_REPORT_IMAGES);
  if (kind == READ_MEMORY && (c.report(YCL_REPORT_BUFFERS) || c.report(YCL_REPORT_IMAGES))) {
    cl_mem_object_type type = 0;
    if (c.drv.clGetMemObjectInfo(memory, CL_MEM_TYPE, sizeof type, &type, nullptr) == CL_SUCCESS) {
      buffer = type == CL_MEM_OBJECT_BUFFER;
      image = !buffer;
    }
  }
  cl_event event = nullptr;
  if (buffer) event = s->bufferReadBack.enqueueBufferCallback(queue, memory, c.id, wait);
  if (image) event = s->imageReadBack.enqueueImageCallback(queue, memory, c.id, wait);
  if (!event) return;
  if (*last) c.drv.clReleaseEvent(*last);
  *last = event;
}

// The event info: the call's wait list (the two arguments before its event output, where it has
// them) and the event now stored through the application's pointer.
template <class C>
void sendEnqueueInfo(const C& c) {
  constexpr int e = C::kEventArg;
  cl_uint n = 0;
  const cl_event* list = nullptr;
  if constexpr (e >= 2) {
    using Args = typename C::Args;
    if constexpr (std::is_same_v<std::tuple_element_t<e - 2, Args>, cl_uint> &&
                  std::is_same_v<std::tuple_element_t<e - 1, Args>, const cl_event*>) {
      n = c.template arg<e - 2>();
      list = c.template arg<e - 1>();
    }
  }
  cl_event* application = c.applicationEvent();
  const uint32_t reported = application && c.produced ? y3dWord(*application) : 0u;
  YCLToolsProfilingInfo::sendEventInfo(c.s->core, c.flags, c.id, n, list, reported);
}

// After the call's records: its event info and read-backs in the row's order, and the last
// read-back's event handed to the application in place of the command's.
template <int Slot, class C>
void eventSteps(C& c) {
  constexpr YCLEnqueueRow row = enqueueOf(Slot);
  if (c.recorded && row.info == BEFORE) sendEnqueueInfo(c);
  if constexpr (row.first != NONE) {
    if (c.produced && c.flags && (c.recorded || row.unrecorded == ALSO)) {
      cl_event last = nullptr;
      readBack<row.first>(c, &last);
      if constexpr (row.second != NONE) readBack<row.second>(c, &last);
      if (last) {
        // The application's reference to the command's event becomes one to the read-back's.
        if (cl_event* application = c.applicationEvent()) {
          *application = last;
          c.drv.clReleaseEvent(c.produced);
        } else {
          c.drv.clReleaseEvent(last);
        }
      }
    }
  }
  if (c.recorded && row.info == AFTER) sendEnqueueInfo(c);
}

// ---- the data some creation records carry ----

struct YCLData {
  const void* bytes = nullptr;
  uint32_t size = 0;
};
inline YCLData bounded(const void* bytes, uint64_t size) {
  return bytes && size <= kMaxDataBytes ? YCLData{bytes, static_cast<uint32_t>(size)} : YCLData{};
}

template <int Slot, class C>
YCLData dataOf(const C& c) {
  if constexpr (Slot == YCL_SLOT_clCreateBuffer) {
    // The host data of a created buffer.
    return c.result ? bounded(c.template arg<3>(), c.template arg<2>()) : YCLData{};
  } else if constexpr (Slot == YCL_SLOT_clCreateProgramWithBinary) {
    // The first binary, once the driver made the program and accepted it.
    const auto [context, n, list, lengths, binaries, status, errcodeRet] = c.args;
    (void)context, (void)list, (void)errcodeRet;
    if (!c.result || !n || !lengths || !binaries || !status || status[0] != CL_SUCCESS) return {};
    return bounded(binaries[0], lengths[0]);
  } else if constexpr (Slot == YCL_SLOT_clBuildProgram) {
    const char* options = c.template arg<3>();
    return options ? YCLData{options, static_cast<uint32_t>(strnlen(options, kMaxDataBytes))} : YCLData{};
  } else {
    static_assert(Slot < 0, "a row whose family carries data names it here");
    return {};
  }
}

// A driver without the slot, or a table not loaded, answers the row's failure value without a
// call.
template <int Slot, typename R, typename Fail, typename... A>
R yclShim(uint32_t number, Fail fail, A... a) {
  using Fn = R (*)(A...);
  YCLDrvFunction* table = __atomic_load_n(&g_pYCLAPIDrvFunctionsInstance, __ATOMIC_ACQUIRE);
  Fn fn = table ? reinterpret_cast<Fn>(table[Slot]) : nullptr;
  if (__builtin_expect(!fn, 0)) return fail();
  constexpr YCLShimRow row = rowOf(Slot);
  constexpr YCLShimFamily family = row.family;
  if constexpr (family == PASS) {
    (void)number;
    return fn(a...);
  } else {
    using Extras = YCLExtras<Slot>;
    constexpr size_t n = sizeof...(A);
    YCLCall<R, A...> c{nullptr, YCLDriver{table}, std::tuple<A...>(a...), std::tuple<A...>(a...)};

    // The driver's arguments, with or without an instance: the rewrites, and the shim's own
    // variable for a null out-pointer whose value the record carries.
    Extras::rewrite(c.driverArgs);
    constexpr bool substitutes =
        family == QUERY || family == ARRAY || errcodeFamily(family) || Slot == YCL_SLOT_clCreateSubDevices;
    typename OwnOf<substitutes, A...>::type own{};
    (void)own;
    if constexpr (substitutes) {
      auto& last = std::get<n - 1>(c.driverArgs);
      // (the sub-devices' count only beside a list to fill; without both the driver answers)
      bool substitute = !last;
      if constexpr (Slot == YCL_SLOT_clCreateSubDevices) substitute = substitute && std::get<3>(c.args);
      if (substitute) last = &own;
    }
    // Every command has an event: the application's, else the shim's own.
    constexpr YCLEnqueueRow enqueue = enqueueOf(Slot);
    using Call = YCLCall<R, A...>;
    static_assert(enqueue.event == NO_EVENT || Call::kEventArg >= 0, "an enqueue row has an event output");
    if constexpr (enqueue.event == OWN)
      std::get<Call::kEventArg>(c.driverArgs) = YCLToolsProfilingInfo::getEventHandle(c.applicationEvent(), &c.own);

    YCLToolsShimHold hold;
    YCLToolsState* s = hold.instance;
    if (!s) {
      c.result = std::apply(fn, c.driverArgs);
      if constexpr (enqueue.event == OWN) YCLToolsProfilingInfo::eventHandleRelease(c.applicationEvent(), &c.own);
      return c.result;
    }
    c.s = s;
    s->updateLastApiTime();
    c.id = s->getUniqueLoggingID();
    c.flags = y3dToolsGetLogFlagsCL(s->core);
    const auto recording = [&] { return c.flags != 0 && s->active.report(YCL_REPORT_API_CALLS); };
    using Seq = std::make_index_sequence<n>;

    Extras::before(c);
    // The call, timed when it will be recorded (clGetPlatformIDs always: it may wait for the
    // capture that records it).
    const bool timed = Slot == YCL_SLOT_clGetPlatformIDs || recording();
    const uint64_t start = timed ? y3dToolsDrvGetTimeUS() : 0;
    c.result = std::apply(fn, c.driverArgs);
    const uint64_t end = timed ? y3dToolsDrvGetTimeUS() : 0;

    // The out-values.
    if constexpr (errcodeFamily(family)) {
      c.errcode = *std::get<n - 1>(c.driverArgs);
    } else if constexpr (family == ARRAY) {
      if (c.result == CL_SUCCESS && std::get<n - 2>(c.args))
        c.entries = std::min(*std::get<n - 1>(c.driverArgs), std::get<n - 3>(c.args));
    } else if constexpr (Slot == YCL_SLOT_clCreateSubDevices) {
      if (c.result == CL_SUCCESS && std::get<3>(c.args)) c.entries = std::min(*std::get<4>(c.driverArgs), std::get<2>(c.args));
    }
    c.template takeProduced<family>();
    Extras::after(c);

    // The record.
    c.recorded = timed && recording();
    if (c.recorded) {
      Extras::beforeRecord(c);
      YCLRecord rec;
      constexpr uint32_t narrow = row.wide & ~YCL_WIDE_LAST;
      if constexpr (family == LAUNCH) {
        sendLaunchRecord(c);
      } else if constexpr (family == NAME) {
        const char* name = std::get<0>(c.args);
        const uint32_t length = name ? static_cast<uint32_t>(strnlen(name, kMaxDataBytes)) : 0;
        rec.words(name, static_cast<uint8_t>(reinterpret_cast<uintptr_t>(c.result)), length);
        rec.data = name;
        rec.dataBytes = length;
      } else {
        if constexpr (family == IMAGE) {
          rec.image(c.args);
        } else if constexpr (family == FILL_IMAGE) {
          rec.fillImage(c);
        } else if constexpr (row.wide & YCL_WIDE_LAST) {
          rec.words(0u);
          rec.narrowArguments<narrow>(c, Seq{});
        } else {
          if constexpr (narrow != 0) {
            rec.words(0u);
            rec.wideArguments<narrow>(c.args, Seq{});
          }
          rec.narrowArguments<narrow>(c, Seq{});
        }
        if constexpr (family == ARGS || family == FILL_IMAGE) {
          rec.words(c.result);
        } else if constexpr (family == QUERY) {
          const size_t returned = *std::get<n - 1>(c.driverArgs);
          const void* value = std::get<n - 2>(c.args);
          const uint32_t bytes =
              c.result == CL_SUCCESS && value
                  ? static_cast<uint32_t>(std::min<uint64_t>({returned, std::get<n - 3>(c.args), kMaxDataBytes}))
                  : 0;
          rec.words(c.result, bytes);
          rec.data = value;
          rec.dataBytes = bytes;
        } else if constexpr (family == ARRAY) {
          constexpr uint32_t entrySize = sizeof(*std::get<n - 2>(c.args));
          static_assert(entrySize == 8, "array entries are 8 bytes");
          rec.words(c.result, entrySize * c.entries);
          rec.data = std::get<n - 2>(c.args);
          rec.dataBytes = entrySize * c.entries;
        } else if constexpr (family == WAIT) {
          const auto [count, list] = c.args;
          const uint64_t bytes = list ? 8ull * count : 0;
          rec.dataBytes = bytes <= kMaxDataBytes ? static_cast<uint32_t>(bytes) : 0;
          rec.words(c.result, rec.dataBytes);
          rec.data = list;
        } else if constexpr (family == ERR_RES) {
          rec.words(c.errcode, c.result);
        } else if constexpr (family == RES_ERR || family == IMAGE) {
          rec.words(c.result, c.errcode);
        } else if constexpr (family == ERR) {
          rec.words(c.errcode);
        } else if constexpr (family == ERR_RES_DATA || family == ERR_DATA_RES || family == RES_TEXT) {
          const YCLData data = dataOf<Slot>(c);
          rec.data = data.bytes;
          rec.dataBytes = data.size;
          if constexpr (family == ERR_RES_DATA) rec.words(c.errcode, c.result, data.size);
          if constexpr (family == ERR_DATA_RES) rec.words(c.errcode, data.size, c.result);
          if constexpr (family == RES_TEXT) rec.words(c.result, data.size);
        } else if constexpr (family == COUNT_RES) {
          const cl_uint* count = std::get<n - 1>(c.args);
          rec.words(count ? *count : 0xFFFFFFFFu, c.result);
        }
        if constexpr (row.wide & YCL_WIDE_LAST) {
          if (rec.blockWords % 2) rec.words(0u);
          rec.wideArguments<narrow>(c.args, Seq{});
        }
      }
      if constexpr (family != LAUNCH) rec.sendRecord(s, c.flags, number, c.id);
      Extras::beforeTiming(c);
      if constexpr (enqueue.event == OWN) s->profiling.registerEventCallback(c.produced, c.id);
      YCLToolsProfilingInfo::sendAsynchTimingInfo(s->core, c.flags, c.id, start, end);
    }
    if constexpr (enqueue.event != NO_EVENT) eventSteps<Slot>(c);
    Extras::afterRecord(c);
    if constexpr (enqueue.event == OWN) YCLToolsProfilingInfo::eventHandleRelease(c.applicationEvent(), &c.own);
    return c.result;
  }
}

// The call of the shim of a row, made with the row's arguments in parentheses.
template <int Slot, typename R, typename Fail>
struct YCLShimCall {
  uint32_t number;
  Fail fail;
  template <typename... A>
  R operator()(A... a) const {
    return yclShim<Slot, R>(number, fail, a...);
  }
};

}  // namespace

#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) Y_CL_SHIM_##shim(slot, ret, name, params, args, number, fail)
#define Y_CL_SHIM_0(slot, ret, name, params, args, number, fail)
#define Y_CL_SHIM_1(slot, ret, name, params, args, number, fail) \
  extern "C" Y3D_EXPORT ret yCLShimAPI_##name params;             \
  ret yCLShimAPI_##name params {                                  \
    auto failed = [] { return fail; };                           \
    return YCLShimCall<slot, ret, decltype(failed)>{number, failed} args; \
  }
#include "cl.def"

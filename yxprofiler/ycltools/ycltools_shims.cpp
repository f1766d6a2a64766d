// The OpenCL shims ("yCLShimAPI_" + the OpenCL name), one per cl.def row with a shim, each
// expanded from one template: the driver call through the driver table, and while a capture
// records API calls the call's API record (0x0805NNNN) of its row in ycltools_shims.def and its
// call-timing record; the extras of a few calls (their registrations, reports and the two
// argument rewrites) are one table of hooks into the template's steps, by slot. Rows without a
// record here go to the driver unrecorded.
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
  COUNT_RES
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

constexpr uint32_t kApiToken = 0x08050000u;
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
  // The other arguments as their low 32 bits, in order.
  template <uint32_t Wide, typename Tuple, size_t... K>
  void narrowArguments(const Tuple& t, std::index_sequence<K...>) {
    (void)t;
    const auto one = [&](auto k) {
      if constexpr (!((Wide >> decltype(k)::value) & 1u)) words(std::get<decltype(k)::value>(t));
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

  template <size_t K>
  auto arg() const {
    return std::get<K>(args);
  }
  bool report(YCLReportFlag flag) const { return s->active.report(flag); }
};

// ---- the extras: one entry per call that has any ----
//
// rewrite       the driver's arguments, also without an instance
// before        before the driver call
// after         after it, recorded or not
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

template <>
struct YCLExtras<YCL_SLOT_clReleaseKernel> : YCLNoExtras {
  template <class C>
  static void before(C& c) {
    c.s->programs.releasingKernel(c.template arg<0>());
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

template <>
struct YCLExtras<YCL_SLOT_clWaitForEvents> : YCLNoExtras {
  template <class C>
  static void afterRecord(C& c) {
    if (!c.recorded) return;
    const cl_uint count = c.template arg<0>();
    YCLToolsProfilingInfo::sendEventInfo(c.s->core, c.flags, c.id, 8ull * count <= kMaxDataBytes ? count : 0,
                                         c.template arg<1>(), 0);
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

template <>
struct YCLExtras<YCL_SLOT_clCreateKernel> : YCLNoExtras {
  template <class C>
  static void afterRecord(C& c) {
    if (!c.recorded || !c.result) return;
    YCLToolsProgram::sendKernelInfo(c.result);
    c.s->programs.addSentKernel(c.result);
  }
};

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

    YCLToolsShimHold hold;
    YCLToolsState* s = hold.instance;
    if (!s) return std::apply(fn, c.driverArgs);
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
    Extras::after(c);

    // The record.
    c.recorded = timed && recording();
    if (c.recorded) {
      YCLRecord rec;
      constexpr uint32_t narrow = row.wide & ~YCL_WIDE_LAST;
      if constexpr (family == NAME) {
        const char* name = std::get<0>(c.args);
        const uint32_t length = name ? static_cast<uint32_t>(strnlen(name, kMaxDataBytes)) : 0;
        rec.words(name, static_cast<uint8_t>(reinterpret_cast<uintptr_t>(c.result)), length);
        rec.data = name;
        rec.dataBytes = length;
      } else {
        if constexpr (family == IMAGE) {
          rec.image(c.args);
        } else if constexpr (row.wide & YCL_WIDE_LAST) {
          rec.words(0u);
          rec.narrowArguments<narrow>(c.args, Seq{});
        } else {
          if constexpr (narrow != 0) {
            rec.words(0u);
            rec.wideArguments<narrow>(c.args, Seq{});
          }
          rec.narrowArguments<narrow>(c.args, Seq{});
        }
        if constexpr (family == ARGS) {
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
      rec.sendRecord(s, c.flags, number, c.id);
      Extras::beforeTiming(c);
      YCLToolsProfilingInfo::sendAsynchTimingInfo(s->core, c.flags, c.id, start, end);
    }
    Extras::afterRecord(c);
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

// The OpenCL shims ("yCLShimAPI_" + the OpenCL name), one per cl.def row with a shim, each
// expanded from one template: the driver call through the driver table, and while a capture
// records API calls the call's API record (0x0805NNNN) of its row in ycltools_shims.def and its
// call-timing record; the extras of a few calls are the template's steps named by their slot.
// Rows without a record here go to the driver unrecorded.
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <utility>

#include "y3dtools_token_writer.h"
#include "ycltools_state.h"

namespace {

enum YCLShimFamily { PASS, ARGS, NORESULT, QUERY, ARRAY, WAIT, NAME };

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
  uint32_t block[16];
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

  // The arguments: those of the mask at 64 bits after a zero word, then the others.
  template <uint32_t Wide, typename Tuple, size_t... K>
  void arguments(const Tuple& t, std::index_sequence<K...>) {
    (void)t;
    if constexpr (Wide != 0) {
      wide = true;
      words(0u);
      const auto one = [&](auto k) {
        if constexpr ((Wide >> decltype(k)::value) & 1u) u64(wideWord(std::get<decltype(k)::value>(t)));
      };
      (one(std::integral_constant<size_t, K>{}), ...);
      (void)one;
    }
    const auto one = [&](auto k) {
      if constexpr (!((Wide >> decltype(k)::value) & 1u)) words(std::get<decltype(k)::value>(t));
    };
    (one(std::integral_constant<size_t, K>{}), ...);
    (void)one;
  }
  void send(YCLToolsState* s, uint32_t flags, uint32_t number, uint32_t id, uint64_t start, uint64_t end) {
    if (wide && blockWords % 2) words(0u);
    ids[0] = id;
    ids[1] = static_cast<uint32_t>(y3dToolsDrvGetThreadID());
    block[0] = blockWords * 4;
    // The ids and the block lie end to end: one piece.
    y3dToolsLogPieces(s->core, flags, kApiToken | number, YCL_INSTANCE_WORD, y3dPiece(ids, 8 + blockWords * 4),
                      y3dPiece(dataBytes ? data : nullptr, dataBytes));
    YCLToolsProfilingInfo::sendAsynchTimingInfo(s->core, flags, id, start, end);
  }
};

static_assert(offsetof(YCLRecord, block) == offsetof(YCLRecord, ids) + 8, "the block follows the ids");

// The devices a successful clGetDeviceIDs answered: the early-device test and the device list.
void noteDevices(YCLToolsState* s, const YCLDriver& drv, const cl_device_id* devices, cl_uint count) {
  for (cl_uint i = 0; i < count; ++i) {
    char version[128] = {};
    if (drv.clGetDeviceInfo(devices[i], CL_DEVICE_VERSION, sizeof(version) - 1, version, nullptr) == CL_SUCCESS &&
        strncmp(version, kEarlyDevice, sizeof(kEarlyDevice) - 1) == 0)
      s->earlyDevice.store(1);
    s->addCLDeviceID(devices[i]);
  }
}

// True when the driver's release of queue will drop its last reference.
bool lastReference(const YCLDriver& drv, cl_command_queue queue) {
  cl_uint references = 0;
  return drv.clGetCommandQueueInfo(queue, CL_QUEUE_REFERENCE_COUNT, sizeof references, &references, nullptr) ==
             CL_SUCCESS &&
         references == 1;
}

// Argument K of t, or v in place of argument I.
template <size_t K, size_t I, typename Tuple, typename V>
decltype(auto) argOr(const Tuple& t, V v) {
  if constexpr (K == I)
    return v;
  else
    return std::get<K>(t);
}
template <size_t I, typename Fn, typename Tuple, typename V, size_t... K>
auto callReplacing(Fn fn, const Tuple& t, V v, std::index_sequence<K...>) {
  return fn(argOr<K, I>(t, v)...);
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
    YCLToolsShimHold hold;
    YCLToolsState* s = hold.instance;
    if (!s) return fn(a...);
    s->updateLastApiTime();
    const uint32_t id = s->getUniqueLoggingID();
    uint32_t flags = y3dToolsGetLogFlagsCL(s->core);
    const auto recorded = [&] { return flags != 0 && s->active.report(YCL_REPORT_API_CALLS); };
    constexpr size_t n = sizeof...(A);
    using Seq = std::make_index_sequence<n>;
    const std::tuple<A...> args(a...);
    const YCLDriver drv{table};

    // Before the call.
    bool last = false;
    if constexpr (Slot == YCL_SLOT_clReleaseCommandQueue) {
      s->sampler.stopPerfMonitor(std::get<0>(args));
      last = lastReference(drv, std::get<0>(args));
    } else if constexpr (Slot == YCL_SLOT_clReleaseKernel) {
      s->programs.releasingKernel(std::get<0>(args));
    }

    // The call, timed when it will be recorded (clGetPlatformIDs always: it may wait for the
    // capture that records it), with the shim's own variable for an out-value the record carries.
    const bool timed = Slot == YCL_SLOT_clGetPlatformIDs || recorded();
    const uint64_t start = timed ? y3dToolsDrvGetTimeUS() : 0;
    size_t ownSize = 0;
    cl_uint ownCount = 0;
    R result;
    if constexpr (family == QUERY) {
      size_t* returned = std::get<n - 1>(args) ? std::get<n - 1>(args) : &ownSize;
      result = callReplacing<n - 1>(fn, args, returned, Seq{});
    } else if constexpr (family == ARRAY) {
      cl_uint* count = std::get<n - 1>(args) ? std::get<n - 1>(args) : &ownCount;
      result = callReplacing<n - 1>(fn, args, count, Seq{});
    } else {
      result = fn(a...);
    }
    const uint64_t end = timed ? y3dToolsDrvGetTimeUS() : 0;
    (void)ownSize;
    (void)ownCount;
    (void)last;

    // After the call, recorded or not.
    cl_uint entries = 0;  // an array's entries stored, at most num_entries
    (void)entries;
    if constexpr (family == ARRAY) {
      cl_uint* count = std::get<n - 1>(args) ? std::get<n - 1>(args) : &ownCount;
      if (result == CL_SUCCESS && std::get<n - 2>(args)) entries = std::min(*count, std::get<n - 3>(args));
    }
    if constexpr (Slot == YCL_SLOT_clGetPlatformIDs) {
      s->pendingProfilerCapture();
      flags = y3dToolsGetLogFlagsCL(s->core);  // the call that ended a blocking wait is recorded
    } else if constexpr (Slot == YCL_SLOT_clGetDeviceIDs) {
      noteDevices(s, drv, std::get<3>(args), entries);
    } else if constexpr (Slot == YCL_SLOT_clReleaseContext) {
      s->removeCLContext(std::get<0>(args));
    } else if constexpr (Slot == YCL_SLOT_clReleaseCommandQueue) {
      if (last && result == CL_SUCCESS) s->removeCommandQueueID(std::get<0>(args));
    }

    // The record.
    const bool record = timed && recorded();
    if (record) {
      YCLRecord rec;
      if constexpr (family == NAME) {
        const char* name = std::get<0>(args);
        const uint32_t length = name ? static_cast<uint32_t>(strnlen(name, kMaxDataBytes)) : 0;
        rec.words(name, static_cast<uint8_t>(reinterpret_cast<uintptr_t>(result)), length);
        rec.data = name;
        rec.dataBytes = length;
      } else {
        rec.arguments<row.wide>(args, Seq{});
        if constexpr (family == ARGS) {
          rec.words(result);
        } else if constexpr (family == QUERY) {
          size_t* returned = std::get<n - 1>(args) ? std::get<n - 1>(args) : &ownSize;
          const void* value = std::get<n - 2>(args);
          const uint32_t bytes = result == CL_SUCCESS && value
                                     ? static_cast<uint32_t>(std::min<uint64_t>({*returned, std::get<n - 3>(args), kMaxDataBytes}))
                                     : 0;
          rec.words(result, bytes);
          rec.data = value;
          rec.dataBytes = bytes;
        } else if constexpr (family == ARRAY) {
          constexpr uint32_t entrySize = sizeof(*std::get<n - 2>(args));
          static_assert(entrySize == 8, "array entries are 8 bytes");
          rec.words(result, entrySize * entries);
          rec.data = std::get<n - 2>(args);
          rec.dataBytes = entrySize * entries;
        } else if constexpr (family == WAIT) {
          const auto [count, list] = args;
          const uint64_t bytes = list ? 8ull * count : 0;
          rec.dataBytes = bytes <= kMaxDataBytes ? static_cast<uint32_t>(bytes) : 0;
          rec.words(result, rec.dataBytes);
          rec.data = list;
        }
      }
      rec.send(s, flags, number, id, start, end);
    }

    // After the record.
    if constexpr (Slot == YCL_SLOT_clGetDeviceIDs) {
      for (cl_uint i = 0; flags && i < entries; ++i) YCLToolsDevice::sendDeviceCaps(s->core, flags, std::get<3>(args)[i]);
    } else if constexpr (Slot == YCL_SLOT_clReleaseContext) {
      // Recorded or not, the sampler never uses a context the application released.
      s->sampler.releaseContext(std::get<0>(args));
      if (record) {
        if (s->active.report(YCL_REPORT_END_AT_CONTEXT_RELEASE)) {
          s->endCapture(false);
        } else {
          y3dToolsLogFlushLogBuffer(s->core, 0);
        }
      }
    } else if constexpr (Slot == YCL_SLOT_clReleaseDeviceEXT) {
      if (flags) y3dToolsLogFlushLogBuffer(s->core, 0);
    } else if constexpr (Slot == YCL_SLOT_clWaitForEvents) {
      if (record) {
        const auto [count, list] = args;
        YCLToolsProfilingInfo::sendEventInfo(s->core, flags, id, 8ull * count <= kMaxDataBytes ? count : 0, list, 0);
      }
    }
    return result;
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

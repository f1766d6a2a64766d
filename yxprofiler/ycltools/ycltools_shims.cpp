// The OpenCL shims ("yCLShimAPI_" + the OpenCL name), one per cl.def row with a shim, each
// expanded from one template: the driver call through the driver table, and while a capture
// records API calls the call's API record (0x0805NNNN) of its family (ycltools_shims.def) and
// its call-timing record. Rows without a family here go to the driver unrecorded.
#include <string.h>

#include <algorithm>
#include <tuple>

#include "y3dtools_token_writer.h"
#include "ycltools_state.h"

namespace {

enum YCLShimFamily { PASS, QUERY, QUERY2, HANDLE, NOARGS, PLATFORMS, DEVICES };

constexpr YCLShimFamily familyOf(int slot) {
  switch (slot) {
#define Y_CLSHIM(name, family) \
  case YCL_SLOT_##name:        \
    return family;
#include "ycltools_shims.def"
    default:
      return PASS;
  }
}

constexpr uint32_t kApiToken = 0x08050000u;
const char kEarlyDevice[] = "OpenCL 1.1 Ombrel(TM) 3";

// The record of one call, built on the stack: the two ids, the parameter block (its words, with
// u64 fields as two words) and the variable data.
struct YCLRecord {
  uint32_t ids[2];
  uint32_t block[16];
  uint32_t blockWords = 0;
  const void* data = nullptr;
  uint32_t dataBytes = 0;

  template <typename... W>
  void words(W... w) {
    const uint32_t list[] = {y3dWord(w)...};
    for (uint32_t v : list) block[blockWords++] = v;
  }
  void u64(uint64_t v) { words(static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)); }
};

void sendRecord(YCLToolsState* s, uint32_t flags, uint32_t number, YCLRecord& r, uint32_t id, uint64_t start,
                uint64_t end) {
  r.ids[0] = id;
  r.ids[1] = static_cast<uint32_t>(y3dToolsDrvGetThreadID());
  r.block[0] = r.blockWords * 4;
  y3dToolsLogPieces(s->core, flags, kApiToken | number, YCL_INSTANCE_WORD, y3dPiece(r.ids),
                    y3dPiece(r.block, r.blockWords * 4), y3dPiece(r.data, r.dataBytes));
  YCLToolsProfilingInfo::sendAsynchTimingInfo(s->core, flags, id, start, end);
}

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

// A driver without the slot, or a table not loaded, answers the row's failure value without a
// call.
template <int Slot, typename R, typename Fail, typename... A>
R yclShim(uint32_t number, Fail fail, A... a) {
  using Fn = R (*)(A...);
  YCLDrvFunction* table = __atomic_load_n(&g_pYCLAPIDrvFunctionsInstance, __ATOMIC_ACQUIRE);
  Fn fn = table ? reinterpret_cast<Fn>(table[Slot]) : nullptr;
  if (__builtin_expect(!fn, 0)) return fail();
  constexpr YCLShimFamily family = familyOf(Slot);
  if constexpr (family == PASS) {
    (void)number;
    return fn(a...);
  } else {
  YCLToolsState* s = yclToolsGetInstancePtr();
  if (!s) return fn(a...);
  s->updateLastApiTime();
  const uint32_t id = s->getUniqueLoggingID();
  uint32_t flags = y3dToolsGetLogFlagsCL(s->core);
  const auto recorded = [&] { return flags != 0 && s->active.report(YCL_REPORT_API_CALLS); };
  std::tuple<A...> args(a...);
  YCLRecord rec;
  rec.words(0u);  // the block's size, set when it is sent
  uint64_t start = 0, end = 0;
  R result;
  if constexpr (family == QUERY || family == QUERY2) {
    constexpr size_t v = family == QUERY ? 3 : 4;  // param_value; its size before it, returned size after
    size_t own = 0;
    size_t* returned = std::get<v + 1>(args) ? std::get<v + 1>(args) : &own;
    const bool timed = recorded();
    if (timed) start = y3dToolsDrvGetTimeUS();
    if constexpr (family == QUERY)
      result = fn(std::get<0>(args), std::get<1>(args), std::get<2>(args), std::get<3>(args), returned);
    else
      result = fn(std::get<0>(args), std::get<1>(args), std::get<2>(args), std::get<3>(args), std::get<4>(args),
                  returned);
    if (timed) end = y3dToolsDrvGetTimeUS();
    if (!timed || !recorded()) return result;
    uint32_t bytes = 0;
    if (result == CL_SUCCESS && std::get<v>(args))
      bytes = static_cast<uint32_t>(std::min<size_t>({*returned, std::get<v - 1>(args), 0xFFFFFFF0u}));
    std::apply([&](auto... x) { rec.words(x...); }, args);
    rec.words(result, bytes);
    rec.data = std::get<v>(args);
    rec.dataBytes = bytes;
  } else if constexpr (family == HANDLE || family == NOARGS) {
    if constexpr (Slot == YCL_SLOT_clReleaseCommandQueue) s->sampler.stopPerfMonitor();
    if constexpr (Slot == YCL_SLOT_clReleaseKernel) s->programs.releasingKernel(std::get<0>(args));
    const bool timed = recorded();
    if (timed) start = y3dToolsDrvGetTimeUS();
    result = fn(a...);
    if (timed) end = y3dToolsDrvGetTimeUS();
    if constexpr (Slot == YCL_SLOT_clReleaseContext) s->removeCLContext(std::get<0>(args));
    if (timed && recorded()) {
      std::apply([&](auto... x) { rec.words(x...); }, args);
      rec.words(result);
      sendRecord(s, flags, number, rec, id, start, end);
      if constexpr (Slot == YCL_SLOT_clReleaseContext) {
        if (s->active.report(YCL_REPORT_END_AT_CONTEXT_RELEASE)) {
          s->endCapture(false);
        } else {
          y3dToolsLogFlushLogBuffer(s->core, 0);
          s->sampler.releaseContext();
        }
      }
    }
    if constexpr (Slot == YCL_SLOT_clReleaseDeviceEXT)
      if (flags) y3dToolsLogFlushLogBuffer(s->core, 0);
    return result;
  } else if constexpr (family == PLATFORMS) {
    auto [entries, platforms, count] = args;
    cl_uint own = 0;
    start = y3dToolsDrvGetTimeUS();
    result = fn(entries, platforms, count ? count : &own);
    end = y3dToolsDrvGetTimeUS();
    s->pendingProfilerCapture();
    flags = y3dToolsGetLogFlagsCL(s->core);  // the call that ended a blocking wait is recorded
    if (!recorded()) return result;
    const cl_uint n = result == CL_SUCCESS && platforms ? std::min(count ? *count : own, entries) : 0;
    rec.words(entries, platforms, count, result, 8u * n);
    rec.data = platforms;
    rec.dataBytes = 8u * n;
  } else if constexpr (family == DEVICES) {
    auto [platform, type, entries, devices, count] = args;
    cl_uint own = 0;
    const bool timed = recorded();
    if (timed) start = y3dToolsDrvGetTimeUS();
    result = fn(platform, type, entries, devices, count ? count : &own);
    if (timed) end = y3dToolsDrvGetTimeUS();
    const cl_uint n = result == CL_SUCCESS && devices ? std::min(count ? *count : own, entries) : 0;
    noteDevices(s, YCLDriver{table}, devices, n);
    if (timed && recorded()) {
      rec.words(0u);
      rec.u64(type);
      rec.words(platform, entries, devices, count, result, 8u * n);
      rec.data = devices;
      rec.dataBytes = 8u * n;
      sendRecord(s, flags, number, rec, id, start, end);
    }
    for (cl_uint i = 0; flags && i < n; ++i) YCLToolsDevice::sendDeviceCaps(s->core, flags, devices[i]);
    return result;
  }
  sendRecord(s, flags, number, rec, id, start, end);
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

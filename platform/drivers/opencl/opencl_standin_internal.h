// Inside the stand-in OpenCL driver: PoCL's platform and dispatch table, the test hooks, the
// counters of the performance monitor and the calls only the vendor's driver has.
#ifndef Y3D_OPENCL_STANDIN_INTERNAL_H
#define Y3D_OPENCL_STANDIN_INTERNAL_H

// cl_tsvr.h first: it sets the OpenCL version and the deprecated calls the headers declare.
#include "cl_tsvr.h"

#include <CL/cl_icd.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <tuple>
#include <type_traits>

#include "opencl_standin_test_control.h"

#define YSTANDIN_CL_EXPORT __attribute__((visibility("default")))

// The driver's own implementation of every slot, exported as "yCLDrvAPI_" <name>.
extern "C" {
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) YSTANDIN_CL_EXPORT ret yCLDrvAPI_##name params;
#include "cl.def"
}

namespace ystandin_cl {

constexpr int kSlotCount = 133;
// What the fault switch makes a call answer.
constexpr cl_int kFault = CL_OUT_OF_RESOURCES;

// PoCL, opened on first use: its platform and the dispatch table every one of its objects
// starts with. Null when PoCL cannot be loaded.
struct Pocl {
  cl_platform_id platform = nullptr;
  const cl_icd_dispatch* dispatch = nullptr;
};
const Pocl& pocl();
// PoCL's dispatch table once loaded (every call reads it: no once-guard on the way).
extern std::atomic<const cl_icd_dispatch*> g_poclDispatch;
inline const cl_icd_dispatch* poclDispatch() {
  const cl_icd_dispatch* d = g_poclDispatch.load(std::memory_order_acquire);
  return __builtin_expect(d != nullptr, 1) ? d : pocl().dispatch;
}

// The dispatch table of a PoCL object; null for a null handle or one that is not PoCL's.
template <class Handle>
inline const cl_icd_dispatch* dispatchOf(Handle handle) {
  static_assert(std::is_pointer<Handle>::value, "a handle");
  if (!handle) return nullptr;
  const cl_icd_dispatch* d = *reinterpret_cast<const cl_icd_dispatch* const*>(handle);
  return d && d == poclDispatch() ? d : nullptr;
}

// The error a call answers for an invalid first handle.
inline cl_int invalidOf(cl_platform_id) { return CL_INVALID_PLATFORM; }
inline cl_int invalidOf(cl_device_id) { return CL_INVALID_DEVICE; }
inline cl_int invalidOf(cl_context) { return CL_INVALID_CONTEXT; }
inline cl_int invalidOf(cl_command_queue) { return CL_INVALID_COMMAND_QUEUE; }
inline cl_int invalidOf(cl_mem) { return CL_INVALID_MEM_OBJECT; }
inline cl_int invalidOf(cl_sampler) { return CL_INVALID_SAMPLER; }
inline cl_int invalidOf(cl_program) { return CL_INVALID_PROGRAM; }
inline cl_int invalidOf(cl_kernel) { return CL_INVALID_KERNEL; }
inline cl_int invalidOf(cl_event) { return CL_INVALID_EVENT; }

// A failed call of a row with result R: a status answers the error; a call that makes a handle
// or a pointer stores it through its errcode_ret (always its last parameter) and answers null.
template <class R, class... A>
inline R failWith(cl_int error, A... a) {
  if constexpr (std::is_same<R, cl_int>::value) {
    return error;
  } else {
    if constexpr (sizeof...(A) > 0) {
      auto last = std::get<sizeof...(A) - 1>(std::make_tuple(a...));
      if constexpr (std::is_same<decltype(last), cl_int*>::value) {
        if (last) *last = error;
      }
    }
    if constexpr (!std::is_void<R>::value) return R();
  }
}

// ---- test hooks ----

// Anything of the test controls on: the only test the driver makes on its fast path.
extern std::atomic<bool> g_hooks;
inline bool hooksOn() { return g_hooks.load(std::memory_order_relaxed); }
void journal(uint32_t kind, int slot, int target);
bool faulted(int slot);
bool switchOn(int which);
// Called by every export while hooks are on: the call, the objects it made (result and last
// argument as the call left them) and the retains and releases.
void ledgerCall(int slot);
void ledgerMade(int kind, uint64_t count);
void ledgerRef(int kind, int delta);
template <class H>
constexpr int kindOf() {
  return std::is_same<H, cl_event>::value     ? YSTANDIN_CL_EVENTS
         : std::is_same<H, cl_kernel>::value  ? YSTANDIN_CL_KERNELS
         : std::is_same<H, cl_program>::value ? YSTANDIN_CL_PROGRAMS
         : std::is_same<H, cl_mem>::value     ? YSTANDIN_CL_MEMS
                                              : -1;
}

// ---- the performance monitor's counters ----

// Totals since load: group 1 "commands".
extern std::atomic<uint64_t> g_kernelsEnqueued;
extern std::atomic<uint64_t> g_workItemsEnqueued;
extern std::atomic<uint64_t> g_bytesTransferred;
// Bytes of an image region (element size times the region's texels); 0 when unknown.
uint64_t imageRegionBytes(cl_mem image, const size_t* region);

// The driver's own implementations (the slots routed 1 in opencl_standin_routes.h); declared for
// every row, defined for those.
namespace own {
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) ret name params;
#include "cl.def"
}  // namespace own

// Answers a query from bytes of the driver's own: CL_INVALID_VALUE when value is too small.
cl_int answer(const void* data, size_t size, size_t value_size, void* value, size_t* size_ret);

// The public entry point of a name the driver serves, or null.
void* servedProc(const char* name);

}  // namespace ystandin_cl

#endif

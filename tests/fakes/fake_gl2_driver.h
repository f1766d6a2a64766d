// Test controls of the fake GL ES 2/3 driver (tests/fakes/fake_gl2_driver.cpp). The driver library
// is opened by the core's loader; tests reach these controls with dlsym on the same library
// (FakeGL2Controls below does that).
#ifndef Y3D_FAKE_GL2_DRIVER_H
#define Y3D_FAKE_GL2_DRIVER_H

#include <stdint.h>

extern "C" {

// One call of a driver entry point, with the arguments that matter:
//   core_glEnable / core_glDisable        a = capability
//   core_glGetPerfMonitorCounterInfoAMD   a = group, b = counter, c = pname
//   core_glGenPerfMonitorsAMD             a = the name made
//   core_glDeletePerfMonitorsAMD          a = name, b = 1 when the context had that monitor
//   core_glSelectPerfMonitorCountersAMD   a = name, b = enable, c = group, d = first counter
//                                         (0xFFFFFFFF for a clear: no counter list)
//   core_glBeginPerfMonitorAMD / End...   a = name
//   core_glGetPerfMonitorCounterDataAMD   a = name, b = pname, c = data size
//   core_glSetGpuScopeCounterTSVR         a = enable, b = counter, text = block name
//   core_glGetGpuScopePhaseInfoTSVR       a = phase
//   core_glGetGpuScopeCounterDataTSVR     a = size, b = flags
// An AMD call that names a monitor the context does not have is recorded with its name prefixed
// by "foreign:" and does nothing.
typedef struct fake_gl2_call {
  char name[48];
  void* context;
  uint32_t a, b, c, d;
  char text[16];
} fake_gl2_call;

enum {
  FAKE_GL_UNSIGNED_INT = 0x1405,
  FAKE_GL_FLOAT = 0x1406,
  FAKE_GL_UNSIGNED_INT64_AMD = 0x8BC2,
  FAKE_GL_PERCENTAGE_AMD = 0x8BC3,
};

typedef void (*PFN_fake_gl2_reset)(void);
// Defines (or redefines) a counter: its GL type and the value its results carry from the next
// monitor end on (u32, float and percentage values are the low 32 bits).
typedef void (*PFN_fake_gl2_define_counter)(uint32_t group, uint32_t counter, uint32_t type, uint64_t value);
// Selections of the counter are ignored.
typedef void (*PFN_fake_gl2_refuse_counter)(uint32_t group, uint32_t counter);
// The result size query answers the true size + sizeDelta (at least 0); the result query copies at
// most the true bytes and reports what it copied + writtenDelta as written.
typedef void (*PFN_fake_gl2_shape_result)(int32_t sizeDelta, int32_t writtenDelta);
// Every monitor's result is these bytes instead (null: results from the counters again).
typedef void (*PFN_fake_gl2_set_raw_result)(const void* bytes, uint32_t size);
typedef uint32_t (*PFN_fake_gl2_calls)(fake_gl2_call* out, uint32_t max);
typedef void (*PFN_fake_gl2_clear_calls)(void);
typedef uint32_t (*PFN_fake_gl2_live_monitors)(void* context);
// GPU scope: the data size a selection answers, the data a slice's query copies (at most the
// buffer's size), and the name of phase 1..5 (null: the query answers null).
typedef void (*PFN_fake_gl2_scope_set_data_size)(uint32_t size);
typedef void (*PFN_fake_gl2_scope_set_data)(const void* bytes, uint32_t size);
typedef void (*PFN_fake_gl2_scope_set_phase_name)(uint32_t phase, const char* name);
}

#ifdef __cplusplus
#include <dlfcn.h>

#include <type_traits>

// The controls of an opened fake driver library.
struct FakeGL2Controls {
  PFN_fake_gl2_reset reset = nullptr;
  PFN_fake_gl2_define_counter defineCounter = nullptr;
  PFN_fake_gl2_refuse_counter refuseCounter = nullptr;
  PFN_fake_gl2_shape_result shapeResult = nullptr;
  PFN_fake_gl2_set_raw_result setRawResult = nullptr;
  PFN_fake_gl2_calls calls = nullptr;
  PFN_fake_gl2_clear_calls clearCalls = nullptr;
  PFN_fake_gl2_live_monitors liveMonitors = nullptr;
  PFN_fake_gl2_scope_set_data_size scopeSetDataSize = nullptr;
  PFN_fake_gl2_scope_set_data scopeSetData = nullptr;
  PFN_fake_gl2_scope_set_phase_name scopeSetPhaseName = nullptr;

  // True when every control was found in the library.
  bool load(void* library) {
    bool ok = true;
    auto find = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
      ok = ok && slot != nullptr;
    };
    find(reset, "fake_gl2_reset");
    find(defineCounter, "fake_gl2_define_counter");
    find(refuseCounter, "fake_gl2_refuse_counter");
    find(shapeResult, "fake_gl2_shape_result");
    find(setRawResult, "fake_gl2_set_raw_result");
    find(calls, "fake_gl2_calls");
    find(clearCalls, "fake_gl2_clear_calls");
    find(liveMonitors, "fake_gl2_live_monitors");
    find(scopeSetDataSize, "fake_gl2_scope_set_data_size");
    find(scopeSetData, "fake_gl2_scope_set_data");
    find(scopeSetPhaseName, "fake_gl2_scope_set_phase_name");
    return ok;
  }
};
#endif

#endif

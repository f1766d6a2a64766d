// The driver-time profile: entry points for the vendor's graphics driver that nest and time its
// calls and its resolves, and the resolve report at the end of each outermost resolve.
#include <pthread.h>

#include "y3dtools_state.h"
#include "y3dtools_testing.h"

namespace {

#pragma pack(push, 1)
struct ResolveReport {
  uint32_t size;  // 32
  uint32_t value;
  uint32_t flag;
  uint32_t reserved0;
  uint64_t resolveTimeUs;
  uint32_t unresolvedCount;
  uint32_t reserved1;
};
#pragma pack(pop)
static_assert(sizeof(ResolveReport) == 32, "resolve report is 32 bytes");

struct Profile {
  uint8_t on;
  uint32_t enterDepth;
  uint64_t enterTime;
  uint64_t driverTime;
  uint32_t currentType;
  uint32_t calls[2];
  uint32_t resolveDepth;
  uint64_t resolveEnterTime;
  uint32_t unresolvedCount;
};

// The drivers call from any thread, also while the core state comes and goes: the lock lives as
// long as the process.
pthread_mutex_t g_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
Profile g_profile;
// A copy of g_profile.on that the drivers' every call reads without the lock: while the profile is
// off, an enter or exit changes nothing, so it need not take the lock either.
uint8_t g_on = 0;

bool profileOn() { return __atomic_load_n(&g_on, __ATOMIC_RELAXED) != 0; }


void zeroCounters() {
  const uint8_t on = g_profile.on;
  g_profile = Profile();
  g_profile.on = on;
}

uint64_t nowUs() { return y3dToolsDrvGetIntervalUS(); }

// True when the channel captures with driver-profile reports on and per-draw sampling is off.
bool reportsOn(const Y3DToolsProfilerConfig& active, uint32_t ch) {
  return y3dLoad(active.channel[ch].logging) == 1 && y3dLoad(active.channel[ch].driverProfileReports) != 0 &&
         y3dLoad(active.perDrawMode) == 0;
}

}  // namespace

extern "C" {

void y3dToolsDriverProfileInit(void) { y3dToolsDriverProfileReset(0); }

void y3dToolsDriverProfileRelease(void) { y3dToolsDriverProfileReset(0); }

void y3dToolsDriverProfileReset(uint8_t on) {
  Y3DToolsMutexGuard lock(g_lock);
  g_profile = Profile();
  g_profile.on = on;
  __atomic_store_n(&g_on, on, __ATOMIC_RELAXED);
}

void y3dToolsDriverProfileUpdate(void) {
  Y3DToolsMutexGuard lock(g_lock);
  if (g_profile.on) zeroCounters();
}

void y3dToolsDriverProfileEnter(_Y3DToolsDriverProfileAPIType type) {
  if (!profileOn()) return;
  Y3DToolsMutexGuard lock(g_lock);
  if (!g_profile.on) return;
  g_profile.enterDepth += 1;
  if (g_profile.enterDepth != 1) return;
  g_profile.enterTime = nowUs();
  g_profile.currentType = static_cast<uint32_t>(type);
  if (type == Y3D_DRIVER_PROFILE_API_TYPE_0 || type == Y3D_DRIVER_PROFILE_API_TYPE_1) g_profile.calls[type] += 1;
}

void y3dToolsDriverProfileExit(void) {
  if (!profileOn()) return;
  Y3DToolsMutexGuard lock(g_lock);
  // An exit at depth 0 belongs to an enter from before the last reset: nothing to end.
  if (!g_profile.on || g_profile.enterDepth == 0) return;
  g_profile.enterDepth -= 1;
  if (g_profile.enterDepth == 0) g_profile.driverTime += nowUs() - g_profile.enterTime;
}

void y3dToolsDriverProfileResolveEnter(void) {
  Y3DToolsMutexGuard lock(g_lock);
  g_profile.resolveDepth += 1;
  if (g_profile.resolveDepth == 1) g_profile.resolveEnterTime = nowUs();
}

void y3dToolsDriverProfileResolveExit(uint32_t value, uint8_t flag) {
  Y3DToolsMutexGuard lock(g_lock);
  if (g_profile.resolveDepth == 0) return;
  g_profile.resolveDepth -= 1;
  if (g_profile.resolveDepth != 0) return;
  const ResolveReport report{sizeof(ResolveReport), value, flag, 0, nowUs() - g_profile.resolveEnterTime,
                             g_profile.unresolvedCount, 0};
  g_profile.unresolvedCount = 0;
  _Y3DToolsState* state = y3dToolsGetStateList();
  if (!state) return;
  for (uint32_t ch = 0; ch < 2; ++ch)
    if (reportsOn(state->active, ch))
      y3dToolsLogPieces(state, 1u << ch, YGC_RESOLVE_REPORT, y3dInstanceWord(state), y3dPiece(report));
}

uint8_t y3dToolsDriverProfileTimed(void) {
  if (!profileOn()) return 0;
  _Y3DToolsState* state = y3dToolsGetStateList();
  return state && (reportsOn(state->active, 0) || reportsOn(state->active, 1)) ? 1 : 0;
}

void y3dToolsDriverProfileUnresolve(void) {
  Y3DToolsMutexGuard lock(g_lock);
  g_profile.unresolvedCount += 1;
}

#ifdef Y3D_TESTING
void y3dToolsTestGetDriverProfile(Y3DToolsTestDriverProfile* out) {
  if (!out) return;
  Y3DToolsMutexGuard lock(g_lock);
  out->on = g_profile.on;
  out->enterDepth = g_profile.enterDepth;
  out->driverTimeUs = g_profile.driverTime;
  out->currentType = g_profile.currentType;
  out->calls[0] = g_profile.calls[0];
  out->calls[1] = g_profile.calls[1];
  out->resolveDepth = g_profile.resolveDepth;
  out->unresolvedCount = g_profile.unresolvedCount;
}
#endif

}  // extern "C"

// A tools library for the counters tests of the stand-in GL ES 2/3 driver: it offers only the
// driver-time profile entry points, and records every call the driver makes to them.
#include <stdint.h>

#include <mutex>
#include <vector>

#include "counters_profile_tools.h"

namespace {
// Keeps a journal of profile calls in memory: the exported profile functions append a code with up
// to two arguments through add(), and a test reads the entries back by index, clears them, or sets
// what the timed query answers. One mutex guards both the journal and that answer, so calls from
// several threads can't mix up either.
std::mutex g_lock;
std::vector<counters_profile_call> g_calls;
uint8_t g_timed = 1;  // what y3dToolsDriverProfileTimed answers
void add(uint32_t what, uint32_t a = 0, uint32_t b = 0) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls.push_back({what, a, b});
}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) void y3dToolsDriverProfileEnter(unsigned int type) { add(COUNTERS_ENTER, type); }
__attribute__((visibility("default"))) void y3dToolsDriverProfileExit(void) { add(COUNTERS_EXIT); }
__attribute__((visibility("default"))) void y3dToolsDriverProfileResolveEnter(void) { add(COUNTERS_RESOLVE_ENTER); }
__attribute__((visibility("default"))) void y3dToolsDriverProfileResolveExit(uint32_t value, uint8_t flag) {
  add(COUNTERS_RESOLVE_EXIT, value, flag);
}
__attribute__((visibility("default"))) void y3dToolsDriverProfileUnresolve(void) { add(COUNTERS_UNRESOLVE); }
__attribute__((visibility("default"))) uint8_t y3dToolsDriverProfileTimed(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_timed;
}
__attribute__((visibility("default"))) void countersProfileSetTimed(uint8_t timed) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_timed = timed;
}

__attribute__((visibility("default"))) uint32_t countersProfileCount(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  return static_cast<uint32_t>(g_calls.size());
}
// Returns 0 and leaves out untouched for an index past the end or a null out. The entry is copied
// under the lock, so a later reset can't pull it away from the caller.
__attribute__((visibility("default"))) int countersProfileRead(uint32_t i, counters_profile_call* out) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (i >= g_calls.size() || !out) return 0;
  *out = g_calls[i];
  return 1;
}
__attribute__((visibility("default"))) void countersProfileReset(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls.clear();
}
}

// A GL ES 2/3 driver with only the entry points the core's loader looks up, scriptable by tests
// (fake_gl2_driver.h): AMD-style performance monitors per context over a table of counters with
// scripted types and values, counters whose selection is ignored, results that can be cut short
// or replaced, the GPU-scope calls with scripted data and phase names, and a journal of every
// call. A link-time version script removes names for the loader's failure cases.
#include "fake_gl2_driver.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "y3dtools_interfaces.h"

namespace {

// Each loader entry point takes g_mutex, journals its call in g_script.calls and then acts on the
// monitors of the context it was given. A monitor is generated, given counters by selection, begun
// and ended; the end turns the counters' scripted values into bytes that later data queries read.
// The test controls change the same g_script under the same lock. A new counter value therefore
// shows only after the next end, while raw bytes and size deltas take effect at the query itself.
constexpr unsigned int GL_COUNTER_TYPE_AMD = 0x8BC0;
constexpr unsigned int GL_PERFMON_RESULT_AVAILABLE_AMD = 0x8BC4;
constexpr unsigned int GL_PERFMON_RESULT_SIZE_AMD = 0x8BC5;
constexpr unsigned int GL_PERFMON_RESULT_AMD = 0x8BC6;

using CounterKey = std::pair<uint32_t, uint32_t>;  // group, counter

struct Counter {
  uint32_t type;
  uint64_t value;
};

// The selected list holds no duplicates and its order is the order of entries in the result. A
// begin leaves the previous result in place; it is replaced at the next end or emptied by a
// selection without counters.
struct Monitor {
  std::vector<CounterKey> selected;
  bool active = false;
  std::vector<uint8_t> result;  // made at the end
};

// Names count up from 1 separately in each context, so two contexts can both own a monitor 1.
// Deleting a monitor does not lower nextName, so a stale name is not handed out again at once.
struct ContextState {
  uint32_t nextName = 1;
  std::map<uint32_t, Monitor> monitors;
};

// fake_gl2_reset assigns a fresh Script, so a new field needs a default here that means "not
// scripted".
struct Script {
  std::map<CounterKey, Counter> counters;
  std::set<CounterKey> refused;
  int32_t sizeDelta = 0;
  int32_t writtenDelta = 0;
  // Kept apart from rawResult because an empty raw result is a valid script: non-null bytes with
  // size 0 make every result empty.
  bool raw = false;
  std::vector<uint8_t> rawResult;
  std::map<void*, ContextState> contexts;
  std::vector<fake_gl2_call> calls;
  uint32_t scopeDataSize = 0;
  std::vector<uint8_t> scopeData;
  std::string phaseNames[5];
  // A std::string cannot hold null, so this flag carries the null answer. Both arrays are indexed
  // by phase - 1.
  bool phaseNull[5] = {};
};

// Not recursive: record, findMonitor and resultOf touch g_script without locking, so their callers
// must already hold it.
std::mutex g_mutex;
Script g_script;

// Appends one entry to the journal. Names are cut to 47 characters and texts to 15; the longest
// name used here, a "foreign:" prefix on a 35-character entry point, takes 43 and fits.
void record(const char* name, void* context, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0,
            const char* text = nullptr) {
  fake_gl2_call call;
  memset(&call, 0, sizeof(call));
  snprintf(call.name, sizeof(call.name), "%s", name);
  call.context = context;
  call.a = a;
  call.b = b;
  call.c = c;
  call.d = d;
  if (text) snprintf(call.text, sizeof(call.text), "%s", text);
  g_script.calls.push_back(call);
}

// The context's monitor of that name, or null (the call is then journalled as foreign).
Monitor* findMonitor(void* context, unsigned int name, const char* call, uint32_t a = 0, uint32_t b = 0,
                     uint32_t c = 0, uint32_t d = 0) {
  auto ctx = g_script.contexts.find(context);
  if (ctx != g_script.contexts.end()) {
    auto m = ctx->second.monitors.find(name);
    if (m != ctx->second.monitors.end()) {
      // The lookup also writes the journal entry, so callers must not record again. The returned
      // pointer stays good while the lock is held, since map nodes do not move.
      record(call, context, a, b, c, d);
      return &m->second;
    }
  }
  record((std::string("foreign:") + call).c_str(), context, a, b, c, d);
  return nullptr;
}

// The value size decides the entry size: after two 4-byte words for group and counter, an entry
// takes 12 bytes for 32-bit types, 16 for 64-bit ones and 8 for unknown types.
uint32_t valueBytesOf(uint32_t type) {
  switch (type) {
    case FAKE_GL_UNSIGNED_INT:
    case FAKE_GL_FLOAT:
    case FAKE_GL_PERCENTAGE_AMD:
      return 4;
    case FAKE_GL_UNSIGNED_INT64_AMD:
      return 8;
    default:
      return 0;  // a type the driver has no value layout for: the entry is group and counter only
  }
}

void appendWord(std::vector<uint8_t>& out, uint32_t w) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&w);
  out.insert(out.end(), p, p + 4);
}

// Packs the entries without padding. A 32-bit counter followed by a 64-bit one gives 12 + 16 = 28
// bytes, and the 64-bit value starts at offset 20, so a reader cannot count on 8-byte alignment.
std::vector<uint8_t> resultOf(const Monitor& m) {
  std::vector<uint8_t> out;
  for (const CounterKey& key : m.selected) {
    // The lookup does not add an entry: selection admits only defined counters, and they vanish
    // only in a reset, which drops the monitors too.
    const Counter& c = g_script.counters[key];
    appendWord(out, key.first);
    appendWord(out, key.second);
    const uint32_t bytes = valueBytesOf(c.type);
    // Taking the first bytes of the 64-bit value yields its low half on a little-endian machine,
    // which is what the 4-byte types rely on.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&c.value);
    out.insert(out.end(), p, p + bytes);
  }
  return out;
}

}  // namespace

extern "C" {

// ---- the driver entry points of the loader ----

Y3D_EXPORT void core_glEnable(void* context, unsigned int capability) {
  std::lock_guard<std::mutex> lock(g_mutex);
  record("core_glEnable", context, capability);
}

Y3D_EXPORT void core_glDisable(void* context, unsigned int capability) {
  std::lock_guard<std::mutex> lock(g_mutex);
  record("core_glDisable", context, capability);
}

Y3D_EXPORT void core_glGetPerfMonitorCounterInfoAMD(void* context, unsigned int group, unsigned int counter,
                                                    unsigned int pname, void* data) {
  std::lock_guard<std::mutex> lock(g_mutex);
  record("core_glGetPerfMonitorCounterInfoAMD", context, group, counter, pname);
  // Uses find rather than operator[], which would define the counter as a side effect and make it
  // selectable. For an undefined counter or another pname the caller's data stays untouched.
  auto c = g_script.counters.find({group, counter});
  if (pname == GL_COUNTER_TYPE_AMD && data && c != g_script.counters.end()) memcpy(data, &c->second.type, 4);
}

Y3D_EXPORT void core_glGenPerfMonitorsAMD(void* context, int n, unsigned int* monitors) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (n <= 0 || !monitors) return;
  // The only place that creates a context's state; the other entry points look it up, so a context
  // without generated monitors stays unknown.
  ContextState& ctx = g_script.contexts[context];
  for (int i = 0; i < n; ++i) {
    unsigned int name = ctx.nextName++;
    ctx.monitors[name] = Monitor();
    monitors[i] = name;
    // One entry per name made: n = 3 journals three calls, and n <= 0 journals none.
    record("core_glGenPerfMonitorsAMD", context, name);
  }
}

Y3D_EXPORT void core_glDeletePerfMonitorsAMD(void* context, int n, unsigned int* monitors) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (n <= 0 || !monitors) return;
  for (int i = 0; i < n; ++i) {
    auto ctx = g_script.contexts.find(context);
    // Erasing tells whether the name was there, so deleting the same name twice journals a normal
    // call with b = 1 and then a foreign one with b = 0.
    bool known = ctx != g_script.contexts.end() && ctx->second.monitors.erase(monitors[i]) == 1;
    record(known ? "core_glDeletePerfMonitorsAMD" : "foreign:core_glDeletePerfMonitorsAMD", context, monitors[i],
           known ? 1 : 0);
  }
}

Y3D_EXPORT void core_glSelectPerfMonitorCountersAMD(void* context, unsigned int name, unsigned char enable,
                                                    unsigned int group, int numCounters, unsigned int* counters) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Worked out before the journal entry, because counters[0] may be read only when the list has an
  // element.
  const bool clear = numCounters <= 0 || !counters;
  Monitor* m = findMonitor(context, name, "core_glSelectPerfMonitorCountersAMD", name, enable, group,
                           clear ? 0xFFFFFFFFu : counters[0]);
  if (!m) return;
  // Only the result goes: the selected counters and the active flag stay, whatever enable says.
  if (clear) {
    m->result.clear();  // a selection without counters starts the monitor's results afresh
    return;
  }
  for (int i = 0; i < numCounters; ++i) {
    CounterKey key{group, counters[i]};
    // Skips this counter and goes on with the rest of the list. The skip also covers disabling, so
    // a counter refused after its selection stays selected.
    if (g_script.refused.count(key) || !g_script.counters.count(key)) continue;  // ignored
    // Enabling a counter twice keeps one entry. Disabling and enabling it again moves it to the
    // end, which changes the result's layout.
    auto at = std::find(m->selected.begin(), m->selected.end(), key);
    if (enable && at == m->selected.end()) m->selected.push_back(key);
    if (!enable && at != m->selected.end()) m->selected.erase(at);
  }
}

Y3D_EXPORT void core_glBeginPerfMonitorAMD(void* context, unsigned int name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (Monitor* m = findMonitor(context, name, "core_glBeginPerfMonitorAMD", name)) m->active = true;
}

Y3D_EXPORT void core_glEndPerfMonitorAMD(void* context, unsigned int name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Monitor* m = findMonitor(context, name, "core_glEndPerfMonitorAMD", name);
  // An end without a begin is journalled but leaves the earlier result as it was.
  if (!m || !m->active) return;
  m->active = false;
  m->result = resultOf(*m);
}

Y3D_EXPORT void core_glGetPerfMonitorCounterDataAMD(void* context, unsigned int name, unsigned int pname,
                                                    int dataSize, unsigned int* data, int* bytesWritten) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Monitor* m = findMonitor(context, name, "core_glGetPerfMonitorCounterDataAMD", name, pname,
                           static_cast<uint32_t>(dataSize));
  if (!m || !data || dataSize < 0) return;
  // Raw bytes replace the result only for a monitor the context has; a foreign name has already
  // returned above.
  const std::vector<uint8_t>& result = g_script.raw ? g_script.rawResult : m->result;
  // Signed 64-bit arithmetic keeps a negative delta from wrapping: a 28-byte result with sizeDelta
  // -40 gives -12, which is then raised to 0.
  const int64_t trueSize = static_cast<int64_t>(result.size());
  int64_t written = 0;
  if (pname == GL_PERFMON_RESULT_AVAILABLE_AMD || pname == GL_PERFMON_RESULT_SIZE_AMD) {
    // A buffer too small for one word gets nothing, and bytesWritten keeps its old value.
    if (dataSize < 4) return;
    // Availability answers 1 even before any end, so a caller polling for it never waits.
    int64_t answer = pname == GL_PERFMON_RESULT_AVAILABLE_AMD ? 1 : std::max<int64_t>(0, trueSize + g_script.sizeDelta);
    uint32_t word = static_cast<uint32_t>(std::min<int64_t>(answer, UINT32_MAX));
    memcpy(data, &word, 4);
    written = 4;
  } else if (pname == GL_PERFMON_RESULT_AMD) {
    // A short buffer cuts the bytes anywhere, even inside an entry: 28 bytes into a 20-byte buffer
    // copy 20. With writtenDelta 4 the reported count is then 24, though only 20 were stored.
    written = std::min<int64_t>(trueSize, dataSize);
    memcpy(data, result.data(), static_cast<size_t>(written));
    written += g_script.writtenDelta;
  }
  if (bytesWritten) *bytesWritten = static_cast<int>(written);
}

Y3D_EXPORT void glReadPixelsInternal(void* context, int, int, int, int, unsigned int, unsigned int, unsigned int,
                                     void*, unsigned int, unsigned int, unsigned int) {
  std::lock_guard<std::mutex> lock(g_mutex);
  record("glReadPixelsInternal", context);
}

Y3D_EXPORT int core_glGetGpuScopeCounterDataTSVR(void* context, void* data, unsigned int size, unsigned int flags) {
  std::lock_guard<std::mutex> lock(g_mutex);
  record("core_glGetGpuScopeCounterDataTSVR", context, size, flags);
  // When the scripted data is shorter than size, the rest of the buffer keeps its contents, and
  // the return value does not tell.
  if (data) memcpy(data, g_script.scopeData.data(), std::min<size_t>(size, g_script.scopeData.size()));
  return 0;
}

Y3D_EXPORT int core_glSetGpuScopeCounterTSVR(void* context, unsigned char enable, const char* block,
                                             unsigned int counter, unsigned int* dataSize) {
  std::lock_guard<std::mutex> lock(g_mutex);
  record("core_glSetGpuScopeCounterTSVR", context, enable, counter, 0, 0, block);
  // The same size is answered for every block and counter, and for disabling as well as enabling.
  if (dataSize) *dataSize = g_script.scopeDataSize;
  return 0;
}

Y3D_EXPORT const char* core_glGetGpuScopePhaseInfoTSVR(void* context, unsigned int phase) {
  std::lock_guard<std::mutex> lock(g_mutex);
  record("core_glGetGpuScopePhaseInfoTSVR", context, phase);
  if (phase < 1 || phase > 5 || g_script.phaseNull[phase - 1]) return nullptr;
  // Points into the script's own string, so it holds only until that phase is named again or the
  // script is reset.
  return g_script.phaseNames[phase - 1].c_str();
}

// ---- test controls ----

Y3D_EXPORT void fake_gl2_reset(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Drops monitors along with the script: names a caller still holds become foreign, and numbering
  // restarts at 1.
  g_script = Script();
}

Y3D_EXPORT void fake_gl2_define_counter(uint32_t group, uint32_t counter, uint32_t type, uint64_t value) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script.counters[{group, counter}] = Counter{type, value};
}

Y3D_EXPORT void fake_gl2_refuse_counter(uint32_t group, uint32_t counter) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script.refused.insert({group, counter});
}

Y3D_EXPORT void fake_gl2_shape_result(int32_t sizeDelta, int32_t writtenDelta) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script.sizeDelta = sizeDelta;
  g_script.writtenDelta = writtenDelta;
}

Y3D_EXPORT void fake_gl2_set_raw_result(const void* bytes, uint32_t size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script.raw = bytes != nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // For null bytes the range is p to p, which is empty, so size is ignored.
  g_script.rawResult.assign(p, p ? p + size : p);
}

Y3D_EXPORT uint32_t fake_gl2_calls(fake_gl2_call* out, uint32_t max) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The full count is returned even when max is smaller, so a caller can ask with a null buffer
  // first and size its array from the answer.
  const uint32_t n = static_cast<uint32_t>(g_script.calls.size());
  if (out)
    for (uint32_t i = 0; i < n && i < max; ++i) out[i] = g_script.calls[i];
  return n;
}

Y3D_EXPORT void fake_gl2_clear_calls(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script.calls.clear();
}

Y3D_EXPORT uint32_t fake_gl2_live_monitors(void* context) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A context that never generated a monitor counts as 0 and is not created by asking.
  auto ctx = g_script.contexts.find(context);
  return ctx == g_script.contexts.end() ? 0 : static_cast<uint32_t>(ctx->second.monitors.size());
}

Y3D_EXPORT void fake_gl2_scope_set_data_size(uint32_t size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script.scopeDataSize = size;
}

Y3D_EXPORT void fake_gl2_scope_set_data(const void* bytes, uint32_t size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  g_script.scopeData.assign(p, p ? p + size : p);
}

Y3D_EXPORT void fake_gl2_scope_set_phase_name(uint32_t phase, const char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Phases outside 1 to 5 are ignored without a sign to the caller.
  if (phase < 1 || phase > 5) return;
  g_script.phaseNull[phase - 1] = name == nullptr;
  g_script.phaseNames[phase - 1] = name ? name : "";
}

}  // extern "C"

// The loader's entry points have the types the core calls them with.
#define Y_GL2DRV(slot, required, ret, name, params) \
  static_assert(std::is_same<decltype(&name), ret(*) params>::value, #name " differs from the core's driver interface");
#include "y3dtools_gl2driver.def"
#undef Y_GL2DRV

// The controls have the types the tests call them with.
#define FAKE_GL2_CONTROL(name) \
  static_assert(std::is_same<decltype(&name), PFN_##name>::value, #name " differs from fake_gl2_driver.h");
// dlsym returns an untyped address, so a changed signature would otherwise surface only when a
// test calls it.
FAKE_GL2_CONTROL(fake_gl2_reset)
FAKE_GL2_CONTROL(fake_gl2_define_counter)
FAKE_GL2_CONTROL(fake_gl2_refuse_counter)
FAKE_GL2_CONTROL(fake_gl2_shape_result)
FAKE_GL2_CONTROL(fake_gl2_set_raw_result)
FAKE_GL2_CONTROL(fake_gl2_calls)
FAKE_GL2_CONTROL(fake_gl2_clear_calls)
FAKE_GL2_CONTROL(fake_gl2_live_monitors)
FAKE_GL2_CONTROL(fake_gl2_scope_set_data_size)
FAKE_GL2_CONTROL(fake_gl2_scope_set_data)
FAKE_GL2_CONTROL(fake_gl2_scope_set_phase_name)
#undef FAKE_GL2_CONTROL

// The counters the stand-in GL drivers measure themselves, and the AMD-style performance
// monitors over them, shared by both drivers. A driver counts what its calls submit into a
// context's Totals and answers the monitor calls through Monitors; GPU timestamps, where the
// driver has them, come through a TimerHooks of its own.
//
// Counter groups:
//   group 0 "CP", the command stream: 0 draw calls (GL_UNSIGNED_INT), 1 vertices submitted,
//     2 primitives submitted, 3 bytes uploaded (GL_UNSIGNED_INT64_AMD each);
//   group 1 "RBBM", time: 0 elapsed time in ns (GL_UNSIGNED_INT64_AMD), 1 CPU time in the driver
//     in ms (GL_FLOAT), 2 the driver's share of the elapsed time (GL_PERCENTAGE_AMD, 0 to 100).
//
// Enums are GL's values; errors are answered as GL's error enums (0: none).
#ifndef Y3D_STANDIN_PERFMON_H
#define Y3D_STANDIN_PERFMON_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <atomic>
#include <map>
#include <utility>
#include <vector>

namespace ystandin {
namespace perf {

enum Total { kDraws, kVertices, kPrimitives, kBytes, kCpuNs, kTotals };

constexpr uint32_t kGroupCommands = 0, kGroupTime = 1, kGroups = 2;
extern const uint32_t kCountersPerGroup[kGroups];
extern const char* const kGroupNames[kGroups];

uint32_t counterType(uint32_t group, uint32_t counter);
bool validCounter(uint32_t group, uint32_t counter);
uint64_t nowNs(clockid_t clock);
// Primitives of n vertices drawn in mode.
uint64_t primitivesOf(uint32_t mode, uint64_t n);
// GL's string answer: length without the NUL; at most bufSize - 1 characters and a NUL copied.
void answerString(const char* text, int32_t bufSize, int32_t* length, char* out);
// The name of a counter; elapsed is the name of the elapsed-time counter (it says the clock).
const char* counterName(uint32_t group, uint32_t counter, const char* elapsed);

struct Snapshot {
  uint64_t totals[kTotals] = {};
  uint64_t wallNs = 0;
};

// A counter's value between two snapshots, as the 4 or 8 bytes of its type (floats as their bits
// in the low 4 bytes). gpuNs: the GPU-timed elapsed time, or 0 to use the CPU clock.
uint64_t valueOf(uint32_t group, uint32_t counter, const Snapshot& from, const Snapshot& to, uint64_t gpuNs);

using Pair = std::pair<uint32_t, uint32_t>;

struct Monitor {
  std::vector<Pair> selected;  // in selection order, each once
  bool active = false;
  bool ended = false;
  Snapshot begin, end;
  uint32_t queries[2] = {0, 0};  // GPU timestamps at begin and end
  bool gpuTimed = false;         // both timestamps were taken
  uint64_t gpuNs = 0;
  bool gpuRead = false;
};

// What a context has submitted: written on its thread, readable from any.
struct Totals {
  std::atomic<uint64_t> totals[kTotals] = {};
  std::atomic<int> measuring{0};  // running monitors (and other measurements of the driver's)
  Snapshot snapshot() const;
  // Only the context's own thread adds (a context is current on one thread at a time), so a
  // relaxed load and store suffice: a plain add, no locked instruction on every draw.
  void add(Total t, uint64_t v) {
    totals[t].store(totals[t].load(std::memory_order_relaxed) + v, std::memory_order_relaxed);
  }
};

// A driver's GPU timestamps around a monitor; the default has none (the CPU clock is used).
struct TimerHooks {
  virtual ~TimerHooks() = default;
  virtual void stamp(Monitor&, int /*which: 0 begin, 1 end*/) {}
  virtual bool timed(const Monitor&) { return false; }  // after the end's stamp
  virtual uint64_t elapsed(Monitor&) { return 0; }
  virtual void release(Monitor&) {}
};

// The answers that need no monitor.
void groups(int32_t* numGroups, int32_t groupsSize, uint32_t* out);
uint32_t counters(uint32_t group, int32_t* numCounters, int32_t* maxActive, int32_t counterSize, uint32_t* out);
uint32_t groupString(uint32_t group, int32_t bufSize, int32_t* length, char* out);
uint32_t counterInfo(uint32_t group, uint32_t counter, uint32_t pname, void* data);

// A context's monitors; each call answers the GL error of the call, 0 for none.
struct Monitors {
  std::map<uint32_t, Monitor> all;
  uint32_t next = 1;
  Monitor* find(uint32_t name);
  uint32_t generate(int32_t n, uint32_t* names);
  uint32_t remove(int32_t n, const uint32_t* names, Totals& totals, TimerHooks& timer);
  uint32_t select(uint32_t name, bool enable, uint32_t group, int32_t numCounters, const uint32_t* list);
  uint32_t begin(uint32_t name, Totals& totals, TimerHooks& timer);
  uint32_t end(uint32_t name, Totals& totals, TimerHooks& timer);
  uint32_t data(uint32_t name, uint32_t pname, int32_t dataSize, uint32_t* data, int32_t* bytesWritten, TimerHooks& timer);
};

}  // namespace perf
}  // namespace ystandin

#endif

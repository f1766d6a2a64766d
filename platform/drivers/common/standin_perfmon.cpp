// The stand-in drivers' counters and AMD-style performance monitors (see standin_perfmon.h).
#include "standin_perfmon.h"

// Must stand before the GL headers: it stops them declaring GL functions, as just their types and
// enum values are used here.
#define GL_GLES_PROTOTYPES 0
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <string.h>

#include <algorithm>

namespace ystandin {
namespace perf {

// Indexed by group number. The counter numbers are also spelled out in counterType, counterName
// and valueOf, so a new counter has to be added in all of them.
const uint32_t kCountersPerGroup[kGroups] = {4, 3};
const char* const kGroupNames[kGroups] = {"CP", "RBBM"};

// Does no range check: a counter number past the end would get the type of the group's last one.
// Callers pass pairs that validCounter has accepted.
uint32_t counterType(uint32_t group, uint32_t counter) {
  if (group == kGroupCommands) return counter == 0 ? GL_UNSIGNED_INT : GL_UNSIGNED_INT64_AMD;
  return counter == 0 ? GL_UNSIGNED_INT64_AMD : counter == 1 ? GL_FLOAT : GL_PERCENTAGE_AMD;
}

// The group is tested first, so the table is not indexed past its end.
bool validCounter(uint32_t group, uint32_t counter) { return group < kGroups && counter < kCountersPerGroup[group]; }

namespace {

// Bytes of a counter's value in a monitor's result.
uint32_t valueBytes(uint32_t type) { return type == GL_UNSIGNED_INT64_AMD ? 8 : 4; }

// An entry is 8 bytes of group and counter numbers plus the value: with counters 0 and 1 of group
// 0 selected the size is 12 + 16 = 28.
uint32_t resultSize(const Monitor& m) {
  uint32_t size = 0;
  for (const Pair& pair : m.selected) size += 8 + valueBytes(counterType(pair.first, pair.second));
  return size;
}

}  // namespace

uint64_t nowNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Incomplete primitives are dropped: 7 vertices give 2 triangles as GL_TRIANGLES and 5 as a strip.
// A line loop has its closing segment, hence n. The minimum tests also keep the unsigned
// subtraction from wrapping at small n.
uint64_t primitivesOf(uint32_t mode, uint64_t n) {
  switch (mode) {
    case GL_POINTS: return n;
    case GL_LINES: return n / 2;
    case GL_LINE_LOOP: return n >= 2 ? n : 0;
    case GL_LINE_STRIP: return n >= 2 ? n - 1 : 0;
    case GL_TRIANGLES: return n / 3;
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN: return n >= 3 ? n - 2 : 0;
    default: return 0;
  }
}

// With a null out, length gets the full length, so a caller can size its buffer; otherwise it gets
// what was copied. "RBBM" with bufSize 3 gives "RB" and length 2.
void answerString(const char* text, int32_t bufSize, int32_t* length, char* out) {
  const int32_t n = static_cast<int32_t>(strlen(text));
  int32_t copied = n;
  if (out && bufSize > 0) {
    copied = std::min(n, bufSize - 1);
    memcpy(out, text, static_cast<size_t>(copied));
    out[copied] = 0;
  } else if (out) {
    copied = 0;
  }
  if (length) *length = out ? copied : n;
}

const char* counterName(uint32_t group, uint32_t counter, const char* elapsed) {
  static const char* const kCommands[] = {"draw calls", "vertices submitted", "primitives submitted",
                                          "bytes uploaded (buffer, texture and compressed data from the program)"};
  if (group == kGroupCommands) return kCommands[counter];
  if (counter == 0) return elapsed;
  return counter == 1 ? "CPU time in the driver (ms)" : "driver CPU time share of the elapsed time (%)";
}

// Each value is a difference of the running totals, so the totals are never reset and overlapping
// monitors don't disturb each other.
uint64_t valueOf(uint32_t group, uint32_t counter, const Snapshot& from, const Snapshot& to, uint64_t gpuNs) {
  auto delta = [&](Total t) { return to.totals[t] - from.totals[t]; };
  const uint64_t wall = to.wallNs - from.wallNs;
  if (group == kGroupCommands) {
    switch (counter) {
      // Cut to the 32 bits of the counter's GL_UNSIGNED_INT type.
      case 0: return static_cast<uint32_t>(delta(kDraws));
      case 1: return delta(kVertices);
      case 2: return delta(kPrimitives);
      default: return delta(kBytes);
    }
  }
  if (counter == 0) return gpuNs ? gpuNs : wall;
  float f = 0.0f;
  if (counter == 1) {
    f = static_cast<float>(static_cast<double>(delta(kCpuNs)) / 1e6);
  } else if (wall > 0) {
    // The share is taken of the CPU clock's interval even when gpuNs is given: 2,500,000 ns in the
    // driver over 10,000,000 ns is 25 %. An empty interval leaves 0 and avoids a division by zero.
    f = static_cast<float>(std::min(100.0, static_cast<double>(delta(kCpuNs)) * 100.0 / static_cast<double>(wall)));
  }
  uint32_t bits;
  memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The totals are loaded one by one, so a snapshot from another thread can fall between two
// additions of the same call.
Snapshot Totals::snapshot() const {
  Snapshot s;
  for (int t = 0; t < kTotals; ++t) s.totals[t] = totals[t].load(std::memory_order_relaxed);
  s.wallNs = nowNs(CLOCK_MONOTONIC);
  return s;
}

void groups(int32_t* numGroups, int32_t groupsSize, uint32_t* out) {
  if (numGroups) *numGroups = static_cast<int32_t>(kGroups);
  for (int32_t i = 0; out && i < groupsSize && i < static_cast<int32_t>(kGroups); ++i) out[i] = static_cast<uint32_t>(i);
}

// The maximum of active counters equals the group's count, since all of them can be selected
// together.
uint32_t counters(uint32_t group, int32_t* numCounters, int32_t* maxActive, int32_t counterSize, uint32_t* out) {
  if (group >= kGroups) return GL_INVALID_VALUE;
  const int32_t n = static_cast<int32_t>(kCountersPerGroup[group]);
  if (numCounters) *numCounters = n;
  if (maxActive) *maxActive = n;
  for (int32_t i = 0; out && i < counterSize && i < n; ++i) out[i] = static_cast<uint32_t>(i);
  return 0;
}

uint32_t groupString(uint32_t group, int32_t bufSize, int32_t* length, char* out) {
  if (group >= kGroups) return GL_INVALID_VALUE;
  answerString(kGroupNames[group], bufSize, length, out);
  return 0;
}

// A counter the driver does not have answers nothing, without a GL error (as for a selection:
// the tools library asks for the types of what its profiler selected).
uint32_t counterInfo(uint32_t group, uint32_t counter, uint32_t pname, void* data) {
  // Tested before pname, so an unknown counter gives no error even with a bad pname.
  if (!validCounter(group, counter)) return 0;
  const uint32_t type = counterType(group, counter);
  if (pname == GL_COUNTER_TYPE_AMD) {
    if (data) *static_cast<GLenum*>(data) = type;
  } else if (pname == GL_COUNTER_RANGE_AMD) {
    if (!data) return 0;
    if (type == GL_UNSIGNED_INT) {
      const GLuint range[2] = {0, 0xFFFFFFFFu};
      memcpy(data, range, sizeof range);
    } else if (type == GL_UNSIGNED_INT64_AMD) {
      const uint64_t range[2] = {0, ~0ull};
      memcpy(data, range, sizeof range);
    } else {
      const GLfloat range[2] = {0.0f, type == GL_PERCENTAGE_AMD ? 100.0f : 3.4e38f};
      memcpy(data, range, sizeof range);
    }
  } else {
    return GL_INVALID_ENUM;
  }
  return 0;
}

// The pointer stays good while other monitors are added or erased, as std::map does not move its
// elements; it dies when its own entry is erased.
Monitor* Monitors::find(uint32_t name) {
  auto found = all.find(name);
  return found == all.end() ? nullptr : &found->second;
}

uint32_t Monitors::generate(int32_t n, uint32_t* names) {
  if (n < 0 || (n > 0 && !names)) return GL_INVALID_VALUE;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t name = next++;
    // Name 0 is skipped when the 32-bit count wraps.
    if (name == 0) name = next++;
    all[name] = Monitor{};
    names[i] = name;
  }
  return 0;
}

uint32_t Monitors::remove(int32_t n, const uint32_t* names, Totals& totals, TimerHooks& timer) {
  if (n < 0 || (n > 0 && !names)) return GL_INVALID_VALUE;
  for (int32_t i = 0; i < n; ++i) {
    Monitor* m = find(names[i]);
    if (!m) continue;  // unknown names are ignored, as for every GL delete
    // A monitor deleted while running never reaches end, so its share of the measuring count is
    // given back here.
    if (m->active) totals.measuring.fetch_sub(1, std::memory_order_relaxed);
    // Must come before the erase, which destroys the monitor along with its query names.
    timer.release(*m);
    all.erase(names[i]);
  }
  return 0;
}

// An unknown monitor or a malformed list is GL_INVALID_VALUE. A group or counter the driver does
// not have refuses the whole selection without a GL error: the tools library selects what its
// profiler asks for on the program's context, and an error there would be the program's next
// glGetError. Any selection, also of no counters, drops the monitor's results.
uint32_t Monitors::select(uint32_t name, bool enable, uint32_t group, int32_t numCounters, const uint32_t* list) {
  Monitor* m = find(name);
  if (!m || numCounters < 0 || (numCounters > 0 && !list)) return GL_INVALID_VALUE;
  if (group >= kGroups) return 0;
  // The whole list is checked before anything changes, so one bad counter leaves the selection as
  // it was.
  for (int32_t i = 0; i < numCounters; ++i) {
    if (!validCounter(group, list[i])) return 0;
  }
  for (int32_t i = 0; i < numCounters; ++i) {
    const Pair pair{group, list[i]};
    auto found = std::find(m->selected.begin(), m->selected.end(), pair);
    // A counter already selected is not added again, so it keeps its place and takes one entry in
    // the results.
    if (enable && found == m->selected.end()) m->selected.push_back(pair);
    if (!enable && found != m->selected.end()) m->selected.erase(found);
  }
  m->ended = false;
  return 0;
}

// Starting again after an end is allowed and discards the earlier results; starting a running
// monitor is an error and leaves it running.
uint32_t Monitors::begin(uint32_t name, Totals& totals, TimerHooks& timer) {
  Monitor* m = find(name);
  if (!m) return GL_INVALID_VALUE;
  if (m->active) return GL_INVALID_OPERATION;
  m->active = true;
  m->ended = false;
  m->gpuTimed = false;
  m->gpuRead = false;
  m->gpuNs = 0;
  // Raised before the first snapshot and lowered after the last, so the count is above zero for
  // the whole measured span.
  totals.measuring.fetch_add(1, std::memory_order_relaxed);
  timer.stamp(*m, 0);
  // Taken after the GPU stamp, while end takes its snapshot before its stamp, so the cost of
  // stamping stays out of the CPU interval. It holds all the totals, so the selection matters just
  // when results are read.
  m->begin = totals.snapshot();
  return 0;
}

uint32_t Monitors::end(uint32_t name, Totals& totals, TimerHooks& timer) {
  Monitor* m = find(name);
  if (!m) return GL_INVALID_VALUE;
  if (!m->active) return GL_INVALID_OPERATION;
  m->end = totals.snapshot();
  timer.stamp(*m, 1);
  m->gpuTimed = timer.timed(*m);
  m->active = false;
  m->ended = true;
  totals.measuring.fetch_sub(1, std::memory_order_relaxed);
  return 0;
}

// Results go only into the caller's dataSize bytes: whole entries {group, counter, value} that
// fit, and *bytesWritten says how many bytes were written.
uint32_t Monitors::data(uint32_t name, uint32_t pname, int32_t dataSize, uint32_t* data, int32_t* bytesWritten,
                        TimerHooks& timer) {
  Monitor* m = find(name);
  if (!m) return GL_INVALID_VALUE;
  int32_t written = 0;
  switch (pname) {
    case GL_PERFMON_RESULT_AVAILABLE_AMD:
    case GL_PERFMON_RESULT_SIZE_AMD:
      // A buffer under 4 bytes gets nothing: no error, and 0 bytes reported.
      if (data && dataSize >= 4) {
        data[0] = pname == GL_PERFMON_RESULT_AVAILABLE_AMD ? (m->ended ? 1u : 0u) : (m->ended ? resultSize(*m) : 0u);
        written = 4;
      }
      break;
    case GL_PERFMON_RESULT_AMD: {
      if (!data || dataSize <= 0 || !m->ended) break;
      // Asked once for the whole read. If it is 0, valueOf falls back to the CPU clock.
      const uint64_t gpuNs = m->gpuTimed ? timer.elapsed(*m) : 0;
      uint8_t* out = reinterpret_cast<uint8_t*>(data);
      const size_t room = static_cast<size_t>(dataSize);
      size_t at = 0;
      for (const Pair& pair : m->selected) {
        const uint32_t bytes = valueBytes(counterType(pair.first, pair.second));
        // Stops at the first entry that doesn't fit, even if a later one would: 20 bytes for
        // entries of 12 and 16 give 12 written. As at never passes room, the subtraction can't
        // wrap.
        if (room - at < 8 + bytes) break;
        const uint64_t value = valueOf(pair.first, pair.second, m->begin, m->end, gpuNs);
        memcpy(out + at, &pair.first, 4);
        memcpy(out + at + 4, &pair.second, 4);
        memcpy(out + at + 8, &value, bytes);  // little-endian: a 4-byte value is the low half
        at += 8 + bytes;
      }
      written = static_cast<int32_t>(at);
      break;
    }
    default:
      // Leaves before bytesWritten is set, so the caller's value stays as it was.
      return GL_INVALID_ENUM;
  }
  if (bytesWritten) *bytesWritten = written;
  return 0;
}

}  // namespace perf
}  // namespace ystandin

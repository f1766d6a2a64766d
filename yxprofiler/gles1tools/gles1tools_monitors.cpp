// The GL ES 1 counters: the requested and active lists, the ring of four performance monitors
// stepped once per frame (a slot's results are read three frames after it ended, just before it
// is begun again), the counter records and the group and counter descriptions.
#include <string.h>

#include <algorithm>
#include <vector>

#include "gles1tools_state.h"
#include "hwx.h"
#include "y3dtools_token_writer.h"

namespace {

// Bounds the counts a driver may answer: zero, a negative number or anything above this gives an
// empty list in groupsOf and countersOf, before any memory is sized from it.
const GLint kMostEntries = 65536;

void sendValue(_YGLToolsState* instance, const _YSTREAMGL1CounterValue& value) {
  y3dToolsLogPieces(instance->core, 1u, YGL1_REPORT_COUNTER_VALUE, instance->instanceId, y3dPiece(value));
}

// Value words of a result entry by counter type (beyond group and counter), 0 for an unknown type.
uint32_t valueWords(GLuint type) {
  // The width moves the walk in yglToolsTargetReadMonitor: an entry of a 64-bit counter takes 2 +
  // 2 = 4 words, one of the other known types 2 + 1 = 3.
  switch (type) {
    case GL_UNSIGNED_INT64_AMD:
      return 2;
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_PERCENTAGE_AMD:
      return 1;
    default:
      return 0;
  }
}

// The driver's groups, and a group's counters; empty when the driver answers none or an absurd count.
std::vector<GLuint> groupsOf(const YGLDriver& drv) {
  // The driver is asked twice: with no array it gives the number of groups alone, then it fills an
  // array of exactly that size. If the first call writes nothing, n stays 0 and the second is
  // skipped.
  GLint n = 0;
  drv.glGetPerfMonitorGroupsAMD(&n, 0, nullptr);
  std::vector<GLuint> groups(n > 0 && n <= kMostEntries ? static_cast<size_t>(n) : 0);
  if (!groups.empty()) drv.glGetPerfMonitorGroupsAMD(nullptr, n, groups.data());
  return groups;
}

// Works as groupsOf does, for one group. maxActive may be null; otherwise it is written even when
// the list comes back empty.
std::vector<GLuint> countersOf(const YGLDriver& drv, GLuint group, GLint* maxActive) {
  GLint n = 0, most = 0;
  drv.glGetPerfMonitorCountersAMD(group, &n, &most, 0, nullptr);
  if (maxActive) *maxActive = most;
  std::vector<GLuint> counters(n > 0 && n <= kMostEntries ? static_cast<size_t>(n) : 0);
  if (!counters.empty()) drv.glGetPerfMonitorCountersAMD(group, nullptr, nullptr, n, counters.data());
  return counters;
}

}  // namespace

// Appends at the tail without looking for the pair first, so adding it twice leaves two nodes. If
// the allocation fails the list stays as it was and the caller is not told.
void yglToolsTargetAddCounter(_YGLToolsState*, _YGLToolsCounterTarget* target, uint32_t group, uint32_t counter) {
  auto* node = static_cast<_YGLToolsCounterNode*>(os_calloc(1, sizeof(_YGLToolsCounterNode)));
  if (!node) return;
  node->group = group;
  node->counter = counter;
  node->prev = target->tail;
  if (target->tail) target->tail->next = node;
  else target->head = node;
  target->tail = node;
}

void yglToolsTargetRemoveCounter(_YGLToolsState*, _YGLToolsCounterTarget* target, uint32_t group, uint32_t counter) {
  for (_YGLToolsCounterNode* n = target->head; n;) {
    // Taken before the node may be freed below. The walk does not stop at the first match, so one
    // removal drops every duplicate of the pair.
    _YGLToolsCounterNode* next = n->next;
    if (n->group == group && n->counter == counter) {
      if (n->prev) n->prev->next = n->next;
      else target->head = n->next;
      if (n->next) n->next->prev = n->prev;
      else target->tail = n->prev;
      os_free(n);
    }
    n = next;
  }
}

// Needs the instance's context current and the active list complete: counters are selected only
// here, so a node added later is not measured until the monitors are built again.
void yglToolsTargetAllocMonitors(_YGLToolsState* instance) {
  const YGLDriver drv = YGLDriver::current();
  _YGLToolsCounterTarget& t = instance->activeCounters;
  for (_YGLToolsMonitorSlot& slot : t.slots) {
    slot.monitor = 0;
    drv.glGenPerfMonitorsAMD(1, &slot.monitor);
    slot.state = YGL_MONITOR_SLOT_FREE;
    slot.time = 0;
    for (_YGLToolsCounterNode* n = t.head; n; n = n->next) {
      GLuint counter = n->counter;
      drv.glSelectPerfMonitorCountersAMD(slot.monitor, GL_TRUE, n->group, 1, &counter);
    }
  }
  t.monitorsAllocated = 1;
}

void yglToolsTargetBeginMonitor(_YGLToolsState* instance, uint32_t index) {
  _YGLToolsMonitorSlot& slot = instance->activeCounters.slots[index & 3];
  YGLDriver::current().glBeginPerfMonitorAMD(slot.monitor);
  // The slot's time has two meanings: the start time while the monitor runs, and the elapsed
  // milliseconds once yglToolsTargetEndMonitor has subtracted it from the clock.
  slot.time = y3dToolsDrvGetTimeMS();
  slot.state = YGL_MONITOR_SLOT_RUNNING;
}

void yglToolsTargetEndMonitor(_YGLToolsState* instance, uint32_t index) {
  _YGLToolsMonitorSlot& slot = instance->activeCounters.slots[index & 3];
  YGLDriver::current().glEndPerfMonitorAMD(slot.monitor);
  slot.state = YGL_MONITOR_SLOT_ENDED;
  slot.time = y3dToolsDrvGetTimeMS() - slot.time;
}

// Expects an ended slot, whose time is already a duration. The results are copied out first and
// then walked entry by entry: group, counter, then one or two value words.
void yglToolsTargetReadMonitor(_YGLToolsState* instance, uint32_t index) {
  const YGLDriver drv = YGLDriver::current();
  _YGLToolsMonitorSlot& slot = instance->activeCounters.slots[index & 3];
  GLuint size = 0;
  drv.glGetPerfMonitorCounterDataAMD(slot.monitor, GL_PERFMON_RESULT_SIZE_AMD, 4, &size, nullptr);
  // Rounded down to whole words: 18 bytes become 16. A size of 0, or one above the limit,
  // allocates nothing, and the slot is freed without sending a record.
  const uint32_t capacity = size & ~3u;
  GLuint* words = capacity && capacity <= YGL1_MAX_RESULT_BYTES ? static_cast<GLuint*>(os_calloc(1, capacity)) : nullptr;
  if (words) {
    GLint written = 0;
    drv.glGetPerfMonitorCounterDataAMD(slot.monitor, GL_PERFMON_RESULT_AMD, static_cast<GLsizei>(capacity), words, &written);
    // Only whole entries inside both what was written and what was allocated are read.
    const uint64_t limit = written > 0 && static_cast<uint64_t>(written) < capacity ? static_cast<uint64_t>(written) : capacity;
    // With 28 bytes total is 7: a 32-bit entry moves p from 0 to 3, a 64-bit one from 3 to 7, and
    // the loop ends because 9 is past 7.
    const uint64_t total = limit / 4;
    uint64_t p = 0;
    while (p + 2 <= total) {
      const GLuint group = words[p], counter = words[p + 1];
      GLuint type = 0;
      drv.glGetPerfMonitorCounterInfoAMD(group, counter, GL_COUNTER_TYPE_AMD, &type);
      const uint32_t width = valueWords(type);
      // An entry whose value would run past the end stops the walk, since its value words cannot
      // be read.
      if (p + 2 + width > total) break;
      GLuint one = counter;
      // Changing a monitor's selection discards its outstanding results, so the counter is taken
      // out and put back for the next run. The entries still to come are unaffected, as they are
      // read from the copy in words.
      drv.glSelectPerfMonitorCountersAMD(slot.monitor, GL_FALSE, group, 1, &one);
      drv.glSelectPerfMonitorCountersAMD(slot.monitor, GL_TRUE, group, 1, &one);
      _YSTREAMGL1CounterValue v;
      // The record is sent as raw bytes, so the value fields its kind does not use must be zero.
      memset(&v, 0, sizeof v);
      v.counter = counter;
      v.group = group;
      v.durationMs = slot.time;
      switch (type) {
        case GL_UNSIGNED_INT:
          v.kind = YGL1_COUNTER_KIND_UINT;
          v.u32 = words[p + 2];
          break;
        case GL_FLOAT:
        case GL_PERCENTAGE_AMD:
          v.kind = type == GL_FLOAT ? YGL1_COUNTER_KIND_FLOAT : YGL1_COUNTER_KIND_PERCENTAGE;
          // Copies the bits: assigning the word would convert its integer value to a float
          // instead.
          memcpy(&v.f32, &words[p + 2], 4);
          break;
        case GL_UNSIGNED_INT64_AMD:
          v.kind = YGL1_COUNTER_KIND_UINT64;
          // The value may start at an odd word, so it is copied rather than read through a 64-bit
          // pointer.
          memcpy(&v.u64, &words[p + 2], 8);
          break;
        default:
          break;
      }
      sendValue(instance, v);
      p += 2 + width;
    }
    os_free(words);
  }
  slot.state = YGL_MONITOR_SLOT_FREE;
}

// The first call begins slot 0, the second ends it and begins slot 1. The fifth ends slot 3, wraps
// with (3 + 1) & 3 = 0, reads what slot 0 has held since the second call and begins it again.
void yglToolsTargetUpdateMetrics(_YGLToolsState* instance) {
  _YGLToolsCounterTarget& t = instance->activeCounters;
  if (!t.head) return;
  if (!t.monitorsAllocated) yglToolsTargetAllocMonitors(instance);
  if (t.slots[t.currentSlot].state == YGL_MONITOR_SLOT_RUNNING) {
    yglToolsTargetEndMonitor(instance, t.currentSlot);
    t.currentSlot = (t.currentSlot + 1) & 3;
  }
  // Must come before the begin, which overwrites slot.time, the duration sent with these results.
  if (t.slots[t.currentSlot].state == YGL_MONITOR_SLOT_ENDED) yglToolsTargetReadMonitor(instance, t.currentSlot);
  yglToolsTargetBeginMonitor(instance, t.currentSlot);
}

void yglToolsTargetDisableAllMetrics(_YGLToolsState* instance) {
  _YGLToolsCounterTarget& t = instance->activeCounters;
  // Away from the context (a release on another thread) the monitors are only forgotten: they
  // go with the context.
  if (t.monitorsAllocated && yglToolsGLReady(instance)) {
    const YGLDriver drv = YGLDriver::current();
    for (uint32_t i = 0; i < 4; ++i) {
      // Ending sets the state the next line tests, so a running slot is ended and read in the same
      // pass and its last values are still sent.
      if (t.slots[i].state == YGL_MONITOR_SLOT_RUNNING) yglToolsTargetEndMonitor(instance, i);
      if (t.slots[i].state == YGL_MONITOR_SLOT_ENDED) yglToolsTargetReadMonitor(instance, i);
      drv.glDeletePerfMonitorsAMD(1, &t.slots[i].monitor);
    }
  }
  // Done with or without the context: the old monitor names must not be used again, and the
  // cleared flag makes yglToolsTargetUpdateMetrics allocate new ones.
  for (_YGLToolsMonitorSlot& slot : t.slots) slot = _YGLToolsMonitorSlot{0, YGL_MONITOR_SLOT_FREE, 0};
  yglToolsTargetEmpty(t);
  t.currentSlot = 0;
  t.monitorsAllocated = 0;
}

// Rebuilds the active list from the requested one. The old monitors go first because their
// selection is fixed when they are allocated; the next yglToolsTargetUpdateMetrics allocates for
// the new list. The caller makes sure the context is current.
void yglToolsTargetSync(_YGLToolsState* instance) {
  yglToolsTargetDisableAllMetrics(instance);
  // Pairs the driver does not offer are dropped here: selecting them would raise a GL error the
  // application would see.
  const YGLDriver drv = YGLDriver::current();
  const std::vector<GLuint> groups = groupsOf(drv);
  // The requested list is left whole, so a pair dropped now is tried again at the next sync.
  for (_YGLToolsCounterNode* n = instance->requestedCounters.head; n; n = n->next) {
    if (std::find(groups.begin(), groups.end(), n->group) == groups.end()) continue;
    const std::vector<GLuint> counters = countersOf(drv, n->group, nullptr);
    if (std::find(counters.begin(), counters.end(), n->counter) == counters.end()) continue;
    yglToolsTargetAddCounter(instance, &instance->activeCounters, n->group, n->counter);
  }
}

// Also runs on a new instance, whose zeroed lists leave nothing to free. The active side goes
// through yglToolsTargetDisableAllMetrics because it may own monitors; the requested side owns
// only nodes.
void yglToolsTargetReset(_YGLToolsState* instance) {
  yglToolsTargetDisableAllMetrics(instance);
  yglToolsTargetEmpty(instance->requestedCounters);
  instance->requestedCounters.currentSlot = 0;
  instance->requestedCounters.monitorsAllocated = 0;
}

void yglToolsTargetRelease(_YGLToolsState* instance) { yglToolsTargetReset(instance); }

extern "C" {

void yglToolsDrvUpdateMetrics(_YGLToolsState* instance) {
  if (!instance) return;
  // The monitors are the instance's context's: stepped only where that context is current.
  if (!instance->activeCounters.head || !yglToolsGLReady(instance)) return;
  yglToolsTargetUpdateMetrics(instance);
  y3dToolsLogFlushLogBuffer(instance->core, 0);
}

}  // extern "C"

void yglToolsDrvDisableAllMetrics(_YGLToolsState* instance) { yglToolsTargetDisableAllMetrics(instance); }

// Sends every group record before the first counter record. Needs the context current, as it asks
// the driver throughout.
void yglToolsDrvReportGLMetrics(_YGLToolsState* instance) {
  const YGLDriver drv = YGLDriver::current();
  const std::vector<GLuint> groups = groupsOf(drv);
  for (GLuint group : groups) {
    _YSTREAMGL1GroupDescription d;
    memset(&d, 0, sizeof d);
    d.group = group;
    // One byte less than the field is offered, so the zero from memset still ends a name that
    // fills it.
    drv.glGetPerfMonitorGroupStringAMD(group, sizeof(d.name) - 1, nullptr, d.name);
    GLint count = 0, maxActive = 0;
    drv.glGetPerfMonitorCountersAMD(group, &count, &maxActive, 0, nullptr);
    // The count goes out as the driver gave it, even where countersOf finds it out of bounds and
    // no counter records follow.
    d.counters = static_cast<uint32_t>(count);
    d.maxActive = static_cast<uint32_t>(maxActive);
    y3dToolsLogPieces(instance->core, 1u, YGL1_REPORT_GROUP, instance->instanceId, y3dPiece(d));
  }
  for (GLuint group : groups) {
    for (GLuint counter : countersOf(drv, group, nullptr)) {
      _YSTREAMGL1CounterDescription d;
      memset(&d, 0, sizeof d);
      d.counter = counter;
      d.group = group;
      drv.glGetPerfMonitorCounterStringAMD(group, counter, sizeof(d.name) - 1, nullptr, d.name);
      GLuint type = 0;
      drv.glGetPerfMonitorCounterInfoAMD(group, counter, GL_COUNTER_TYPE_AMD, &type);
      d.type = type;
      GLint range[4] = {0, 0, 0, 0};  // room for two 64-bit values
      drv.glGetPerfMonitorCounterInfoAMD(group, counter, GL_COUNTER_RANGE_AMD, range);
      d.rangeMin = static_cast<float>(range[0]);
      d.rangeMax = static_cast<float>(range[1]);
      y3dToolsLogPieces(instance->core, 1u, YGL1_REPORT_COUNTER, instance->instanceId, y3dPiece(d));
    }
  }
}

// Counter monitor queues: a ring of counter monitors that are begun and ended in turn, whose
// results are read when the ring comes round to them again, and the dispatch of monitor calls to
// the monitor of each API.
#include <string.h>

#include <new>
#include <vector>

#include "y3dtools_state.h"

namespace {

// A peer's depth becomes a ring of monitor slots, each holding a monitor per counter, and every
// rebuild selects each counter on each slot with a 1 ms pause: both are kept bounded.
constexpr uint32_t kMaxDepth = 64;
constexpr uint32_t kMaxCounters = 100;
// Each selection waits 1 ms in the driver, on the application's thread: a begin makes at most
// this many, and the selections still owed are made by the begins after it.
constexpr uint32_t kSelectionsPerBegin = 4;

constexpr uint32_t kRecordBytes = sizeof(_YSTREAMYGCYXProfilerMetricsReport);

struct Slot {
  uint32_t api;
  void* monitor;  // null until a counter is selected
  uint32_t state;
  uint32_t sliceId;
};

struct CounterEntry {
  uint32_t api;
  uint32_t group;
  uint32_t counter;
};

uint32_t clampDepth(uint32_t depth) {
  if (depth < 1) return 1;
  return depth > kMaxDepth ? kMaxDepth : depth;
}

}  // namespace

struct _Y3DToolsMonitorQueue {
  uint32_t attachment = 0;
  Y3DToolsBuffer slots;
  uint8_t grow = 0;
  uint32_t slotCount = 0;
  uint32_t currentSlot = 0;
  uint8_t sliceRunning = 0;
  void* lock = nullptr;
  uint32_t depth = 0;
  uint8_t rebuild = 1;
  Y3DToolsBuffer counters;
  uint32_t counterCount = 0;
  uint8_t countersChanged = 0;
  Y3DToolsBuffer results;
  // The counters selected on each slot's monitor, in selection order (one list per slot).
  std::vector<std::vector<CounterEntry>> selected;
};

namespace {

// The slot ring is never consumed from its front, so its storage holds the slots from byte 0.
Slot* slotAt(_Y3DToolsMonitorQueue* q, uint32_t index) {
  return reinterpret_cast<Slot*>(const_cast<uint8_t*>(q->slots.Data())) + index;
}

CounterEntry counterAt(const _Y3DToolsMonitorQueue* q, uint32_t index) {
  CounterEntry entry;
  memcpy(&entry, q->counters.Data() + static_cast<uint64_t>(index) * sizeof(CounterEntry), sizeof(entry));
  return entry;
}

void setCounterAt(_Y3DToolsMonitorQueue* q, uint32_t index, const CounterEntry& entry) {
  uint8_t* at = const_cast<uint8_t*>(q->counters.Data()) + static_cast<uint64_t>(index) * sizeof(CounterEntry);
  memcpy(at, &entry, sizeof(entry));
}

// Appends free slots without monitors up to `count` slots; answers the slots the ring now holds.
uint32_t appendSlots(_Y3DToolsMonitorQueue* q, uint32_t count) {
  const Slot empty{0, nullptr, Y3D_MONITOR_SLOT_FREE, 0};
  for (uint32_t i = q->slotCount; i < count; ++i) {
    void* room = q->slots.Lock(sizeof(Slot));
    if (!room) break;
    memcpy(room, &empty, sizeof(empty));
    q->slots.Unlock(sizeof(Slot));
    q->slotCount = i + 1;
  }
  q->selected.resize(q->slotCount);
  return q->slotCount;
}

bool sameCounter(const CounterEntry& a, const CounterEntry& b) {
  return a.api == b.api && a.group == b.group && a.counter == b.counter;
}

bool listed(const _Y3DToolsMonitorQueue* q, const CounterEntry& entry) {
  for (uint32_t i = 0; i < q->counterCount; ++i)
    if (sameCounter(counterAt(q, i), entry)) return true;
  return false;
}

// Brings the selection of slot `index` towards the counter list: what left it is deselected, what
// joined it selected, in list order, while `budget` lasts. A slot gets its monitor here.
void selectCounters(_Y3DToolsMonitorQueue* q, uint32_t index, uint32_t& budget) {
  Slot* slot = slotAt(q, index);
  if (!slot->monitor && q->counterCount) {
    const CounterEntry first = counterAt(q, 0);
    slot->monitor = y3dToolsDrvAllocMonitor(first.api);
    slot->api = first.api;
  }
  if (!slot->monitor) return;
  std::vector<CounterEntry>& have = q->selected[index];
  for (size_t k = 0; k < have.size() && budget;) {
    if (listed(q, have[k])) {
      ++k;
      continue;
    }
    y3dToolsDrvSelectCounter(slot->monitor, 0, slot->api, have[k].group, have[k].counter);
    have.erase(have.begin() + static_cast<std::ptrdiff_t>(k));
    budget -= 1;
  }
  for (uint32_t i = 0; i < q->counterCount && budget; ++i) {
    const CounterEntry entry = counterAt(q, i);
    bool there = false;
    for (const CounterEntry& h : have) there = there || sameCounter(h, entry);
    if (there) continue;
    y3dToolsDrvSelectCounter(slot->monitor, 1, slot->api, entry.group, entry.counter);
    have.push_back(entry);
    budget -= 1;
  }
}

// Every slot gets its monitor; the selections go to the slot about to begin first, then to the
// others in ring order. True when every slot's selection is the list.
bool selectOnRing(_Y3DToolsMonitorQueue* q) {
  uint32_t budget = kSelectionsPerBegin;
  for (uint32_t n = 0; n < q->slotCount; ++n) selectCounters(q, (q->currentSlot + n) % q->slotCount, budget);
  return budget > 0;
}

// Reads the results of an ended slot and, when asked to, sends one metric record per counter.
void resolveEnded(_Y3DToolsState* state, _Y3DToolsMonitorQueue* q, Slot* slot, uint32_t attachment, uint8_t log) {
  slot->state = Y3D_MONITOR_SLOT_FREE;
  uint32_t n = y3dToolsDrvGetCounterData(slot->api, slot->monitor, nullptr, slot->sliceId, attachment);
  if (n == 0) return;
  q->results.Reset();
  const uint64_t bytes = static_cast<uint64_t>(n) * kRecordBytes;
  auto* records = static_cast<_YSTREAMYGCYXProfilerMetricsReport*>(q->results.Lock(bytes));
  if (!records) return;
  memset(records, 0, bytes);
  uint32_t filled = y3dToolsDrvGetCounterData(slot->api, slot->monitor, records, slot->sliceId, attachment);
  if (filled > n) filled = n;
  q->results.Unlock(static_cast<uint64_t>(filled) * kRecordBytes);
  if (log != 1 || !state) return;
  for (uint32_t i = 0; i < filled; ++i)
    y3dToolsLogPieces(state, 1, YGC_METRICS_REPORT, 0, y3dPiece(&records[i], kRecordBytes));
}

}  // namespace

extern "C" {

_Y3DToolsMonitorQueue* y3dToolsMonitorQueueInit(uint32_t depth, uint32_t attachment) {
  auto* q = new (std::nothrow) _Y3DToolsMonitorQueue();
  if (!q) return nullptr;
  q->lock = y3dToolsDrvAllocCritSect();
  if (!q->lock) {
    delete q;
    return nullptr;
  }
  q->attachment = attachment;
  q->depth = clampDepth(depth);
  return q;
}

void y3dToolsMonitorQueueRelease(_Y3DToolsMonitorQueue* queue) {
  if (!queue) return;
  void* lock = queue->lock;
  y3dToolsDrvEnterCritSect(lock);
  y3dToolsMonitorQueueFreeMonitors(queue);
  delete queue;
  y3dToolsDrvExitCritSect(lock);
  y3dToolsDrvFreeCritSect(lock);
}

void y3dToolsMonitorQueueConfigure(_Y3DToolsMonitorQueue* queue, uint8_t grow, uint32_t depth) {
  if (!queue) return;
  Y3DToolsCritSectGuard lock(queue->lock);
  depth = clampDepth(depth);
  if (depth != queue->depth) {
    queue->depth = depth;
    queue->rebuild = 1;
  }
  queue->grow = grow;
}

void y3dToolsMonitorQueueSetCounter(_Y3DToolsMonitorQueue* queue, uint8_t enable, uint32_t api, uint32_t group,
                                    uint32_t counter) {
  if (!queue) return;
  Y3DToolsCritSectGuard lock(queue->lock);
  uint32_t found = queue->counterCount;
  for (uint32_t i = 0; i < queue->counterCount; ++i) {
    CounterEntry e = counterAt(queue, i);
    if (e.api == api && e.group == group && e.counter == counter) {
      found = i;
      break;
    }
  }
  if (found < queue->counterCount) {
    if (enable) return;
    // The first entry fills the hole and leaves from the front: the list stays packed.
    setCounterAt(queue, found, counterAt(queue, 0));
    queue->counters.Free(sizeof(CounterEntry));
    queue->counterCount -= 1;
    queue->countersChanged = 1;
    return;
  }
  if (!enable || queue->counterCount >= kMaxCounters) return;
  void* room = queue->counters.Lock(sizeof(CounterEntry));
  if (!room) return;
  const CounterEntry entry{api, group, counter};
  memcpy(room, &entry, sizeof(entry));
  queue->counters.Unlock(sizeof(CounterEntry));
  queue->counterCount += 1;
  queue->countersChanged = 1;
}

void y3dToolsMonitorQueueResetAndClearCounters(_Y3DToolsMonitorQueue* queue) {
  if (!queue) return;
  Y3DToolsCritSectGuard lock(queue->lock);
  if (queue->slotCount == 0) return;
  y3dToolsMonitorQueueFreeMonitors(queue);
  queue->rebuild = 1;
  queue->counters.Reset();
  queue->counterCount = 0;
  queue->countersChanged = 0;
}

void y3dToolsMonitorQueueBeginTimeSlice(_Y3DToolsMonitorQueue* queue, uint32_t sliceId) {
  if (!queue) return;
  Y3DToolsCritSectGuard lock(queue->lock);
  if (queue->sliceRunning || queue->counterCount == 0) return;
  if (queue->rebuild || queue->countersChanged) {
    // A shallower ring is made anew; a deeper one keeps its slots, and a changed counter list
    // changes only what changed. Selections still owed stay owed until a begin completes them.
    if (queue->rebuild && queue->depth < queue->slotCount) y3dToolsMonitorQueueFreeMonitors(queue);
    appendSlots(queue, queue->depth);
    if (queue->currentSlot >= queue->slotCount) queue->currentSlot = 0;
    if (selectOnRing(queue)) {
      queue->rebuild = 0;
      queue->countersChanged = 0;
    }
  }
  if (queue->slotCount == 0) return;
  Slot* slot = slotAt(queue, queue->currentSlot);
  slot->sliceId = sliceId;
  slot->state = Y3D_MONITOR_SLOT_RUNNING;
  y3dToolsDrvClearMonitor(slot->api, slot->monitor);
  y3dToolsDrvBeginMonitor(slot->api, slot->monitor);
  queue->sliceRunning = 1;
}

void y3dToolsMonitorQueueEndTimeSlice(_Y3DToolsState* state, _Y3DToolsMonitorQueue* queue) {
  if (!queue) return;
  Y3DToolsCritSectGuard lock(queue->lock);
  if (!queue->sliceRunning || queue->slotCount == 0 || queue->counterCount == 0) return;
  y3dToolsMonitorQueueResolveSlot(state, queue, queue->attachment, 0, 1);
  queue->sliceRunning = 0;
}

void y3dToolsMonitorQueueFlush(_Y3DToolsState* state, _Y3DToolsMonitorQueue* queue, uint8_t log) {
  if (!queue) return;
  Y3DToolsCritSectGuard lock(queue->lock);
  if (queue->slotCount == 0) return;
  for (uint32_t i = 0; i < queue->slotCount; ++i)
    y3dToolsMonitorQueueResolveSlot(state, queue, queue->attachment, 1, log);
  queue->currentSlot = 0;
  queue->sliceRunning = 0;
}

void y3dToolsMonitorQueueFreeMonitors(_Y3DToolsMonitorQueue* queue) {
  if (!queue) return;
  Y3DToolsCritSectGuard lock(queue->lock);
  for (uint32_t i = 0; i < queue->slotCount; ++i) {
    Slot* slot = slotAt(queue, i);
    if (slot->state == Y3D_MONITOR_SLOT_RUNNING) y3dToolsDrvEndMonitor(slot->api, slot->monitor);
    if (slot->monitor) y3dToolsDrvFreeMonitor(slot->api, slot->monitor);
    slot->monitor = nullptr;
  }
  queue->slots.Reset();
  queue->selected.clear();
  queue->slotCount = 0;
  queue->currentSlot = 0;
  queue->sliceRunning = 0;
}

void y3dToolsMonitorQueueResolveSlot(_Y3DToolsState* state, _Y3DToolsMonitorQueue* queue, uint32_t attachment,
                                     uint8_t flush, uint8_t log) {
  if (!queue) return;
  Y3DToolsCritSectGuard lock(queue->lock);
  if (queue->slotCount == 0) return;
  if (queue->currentSlot >= queue->slotCount) queue->currentSlot = 0;
  Slot* slot = slotAt(queue, queue->currentSlot);
  if (flush && slot->state == Y3D_MONITOR_SLOT_FREE) {
    queue->currentSlot = (queue->currentSlot + 1) % queue->slotCount;
    slot = slotAt(queue, queue->currentSlot);
  }
  if (slot->state == Y3D_MONITOR_SLOT_RUNNING) {
    slot->state = Y3D_MONITOR_SLOT_ENDED;
    y3dToolsDrvEndMonitor(slot->api, slot->monitor);
    queue->currentSlot = (queue->currentSlot + 1) % queue->slotCount;
    slot = slotAt(queue, queue->currentSlot);
  }
  if (slot->state == Y3D_MONITOR_SLOT_ENDED) resolveEnded(state, queue, slot, attachment, log);
}

// ---- dispatch ----

void* y3dToolsDrvAllocMonitor(uint32_t api) {
  if (api == Y3D_MONITOR_API_GL) return y3dToolsDrvAllocMonitorGPUGL();
  if (api == Y3D_MONITOR_API_CL) return y3dToolsDrvAllocMonitorGPUCL();
  return nullptr;
}

void y3dToolsDrvFreeMonitor(uint32_t api, void* monitor) {
  if (api == Y3D_MONITOR_API_GL) y3dToolsDrvFreeMonitorGPUGL(static_cast<_Y3DToolsGLMonitor*>(monitor));
  if (api == Y3D_MONITOR_API_CL) y3dToolsDrvFreeMonitorGPUCL(monitor);
}

void y3dToolsDrvSelectCounter(void* monitor, uint8_t enable, uint32_t api, uint32_t group, uint32_t counter) {
  if (api == Y3D_MONITOR_API_GL)
    y3dToolsDrvSelectCounterGPUGL(static_cast<_Y3DToolsGLMonitor*>(monitor), enable, group, counter);
  if (api == Y3D_MONITOR_API_CL) y3dToolsDrvSelectCounterGPUCL(monitor, enable, group, counter);
}

void y3dToolsDrvBeginMonitor(uint32_t api, void* monitor) {
  if (api == Y3D_MONITOR_API_GL) y3dToolsDrvBeginMonitorGPUGL(static_cast<_Y3DToolsGLMonitor*>(monitor));
  if (api == Y3D_MONITOR_API_CL) y3dToolsDrvBeginMonitorGPUCL(monitor);
}

void y3dToolsDrvEndMonitor(uint32_t api, void* monitor) {
  if (api == Y3D_MONITOR_API_GL) y3dToolsDrvEndMonitorGPUGL(static_cast<_Y3DToolsGLMonitor*>(monitor));
  if (api == Y3D_MONITOR_API_CL) y3dToolsDrvEndMonitorGPUCL(monitor);
}

uint32_t y3dToolsDrvGetCounterData(uint32_t api, void* monitor, _YSTREAMYGCYXProfilerMetricsReport* records,
                                   uint32_t sliceId, uint32_t attachment) {
  if (api == Y3D_MONITOR_API_GL)
    return y3dToolsDrvGetCounterDataGPUGL(static_cast<_Y3DToolsGLMonitor*>(monitor), records, sliceId, attachment);
  if (api == Y3D_MONITOR_API_CL) return y3dToolsDrvGetCounterDataGPUCL(monitor, records, sliceId, attachment);
  return 0;
}

void y3dToolsDrvClearMonitor(uint32_t api, void* monitor) {
  if (api == Y3D_MONITOR_API_GL) y3dToolsDrvClearMonitorGPUGL(static_cast<_Y3DToolsGLMonitor*>(monitor));
  if (api == Y3D_MONITOR_API_CL) y3dToolsDrvClearMonitorGPUCL(monitor);
}

}  // extern "C"

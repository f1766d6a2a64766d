// Counter sampling around kernel launches (see ycltools_sampler.h).
#include "ycltools_sampler.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "y3dtools_token_writer.h"
#include "ycltools_state.h"

namespace {

// What the driver may answer before it is believed: more groups or counters than this is a
// broken answer, not a selection to allocate for.
constexpr uint32_t kMaxGroups = 4096;
// Applies to each group separately. It is signed because the driver answers the count as a cl_int,
// and getGroupInfo also turns down negative answers.
constexpr int32_t kMaxCounters = 65536;
// One entry of a monitor's results: a u32 counter handle and a u64 value right after it.
constexpr uint32_t kResultEntry = 12;

// Results carry a counter handle as 32 bits, while the driver's calls take a pointer-sized one;
// going through uintptr_t widens it with zero bits.
cl_perfmonitor_counter_tsvr counterHandle(uint32_t handle) {
  return reinterpret_cast<cl_perfmonitor_counter_tsvr>(static_cast<uintptr_t>(handle));
}

// A counter's group and counter ids, as the driver answers them.
bool counterIds(const YCLDriver& drv, cl_device_id device, cl_perfmonitor_counter_tsvr counter, cl_uint* group,
                cl_uint* id) {
  return drv.clGetPerfMonitorCounterInfoTSVR(device, counter, CL_PERF_MONITOR_COUNTER_GROUP_ID_TSVR, sizeof(cl_uint),
                                             group, nullptr) == CL_SUCCESS &&
         drv.clGetPerfMonitorCounterInfoTSVR(device, counter, CL_PERF_MONITOR_COUNTER_ID_TSVR, sizeof(cl_uint), id,
                                             nullptr) == CL_SUCCESS;
}

}  // namespace

// State that the completion callback needs. Each launch sample holds a shared_ptr to it, so a read
// that completes after the profiler is destroyed still finds the selections and the counter alive.
struct PeriodicProfiler::Shared {
  Y3DToolsList<YCLToolsPerfCounter> selections[2];  // normal, capture
  std::atomic<uint32_t> inFlight{0};
  // Set when the application releases a context, cleared when it makes one.
  std::atomic<bool> contextReleased{false};
};

// One launch's pair of reads. beginPerf creates it and hands it to the caller, endPerf takes it
// back, and once the callback is registered perfReadComplete owns and deletes it. The driver
// writes into its buffers asynchronously, so it must not be freed while a read is outstanding.
struct PeriodicProfiler::LaunchSample {
  std::shared_ptr<Shared> shared;
  uint32_t resultSize = 0;
  std::unique_ptr<uint8_t[]> before, after;  // resultSize bytes each, zeroed
  uint32_t count = 0;                        // of the selection at the launch
  uint32_t selection = 0;
  uint32_t loggingId = 0;
  cl_device_id device = nullptr;  // asked for the counters' ids
  cl_command_queue queue = nullptr;
  uint64_t generation = 0;  // of the monitor the before read used
  // An owned event reference. endPerf either releases it once the after read is queued behind it,
  // or waits on it before the sample is freed.
  cl_event beforeRead = nullptr;
};

PeriodicProfiler::PeriodicProfiler() : shared_(std::make_shared<Shared>()) {}

PeriodicProfiler::~PeriodicProfiler() {
  std::lock_guard<std::mutex> held(lock_);
  releaseMonitor();
}

// ---- selection ----

void PeriodicProfiler::selectCounter(uint8_t enable, uint32_t attachment, int32_t group, int32_t counter) {
  // Every attachment other than the time slice one goes to the capture selection.
  const uint32_t which = attachment == YGC_METRIC_ATTACHMENT_TIME_SLICE ? YCL_SAMPLING_NORMAL : YCL_SAMPLING_CAPTURE;
  YCLToolsPerfCounter entry;
  entry.group = static_cast<uint32_t>(group);
  entry.counter = static_cast<uint32_t>(counter);
  entry.enable = enable;
  std::lock_guard<std::mutex> held(lock_);
  Y3DToolsList<YCLToolsPerfCounter>& list = shared_->selections[which];
  if (enable) {
    // Enabling a counter already listed, or disabling one that is not, returns here without a
    // rebuild, so repeated requests do not restart a running monitor.
    if (list.Find(entry) || !list.Insert(entry)) return;
  } else if (!list.Remove(entry)) {
    return;
  }
  // The other selection is built when sampling switches to it.
  if (which == type_) reloadCLPerfCounter();
}

void PeriodicProfiler::setSamplingType(uint32_t type) {
  type = type ? YCL_SAMPLING_CAPTURE : YCL_SAMPLING_NORMAL;
  std::lock_guard<std::mutex> held(lock_);
  // Setting the current type again must not rebuild, because a rebuild changes the generation and
  // launches between their two reads would lose their samples.
  if (type == type_) return;
  type_ = type;
  reloadCLPerfCounter();
}

uint32_t PeriodicProfiler::samplingType() const {
  std::lock_guard<std::mutex> held(lock_);
  return type_;
}

std::vector<YCLToolsPerfCounter> PeriodicProfiler::selection(uint32_t which) const {
  return shared_->selections[which ? 1 : 0].Snapshot();
}

// ---- the application's contexts and queues ----

void PeriodicProfiler::setContext(cl_context context) {
  std::lock_guard<std::mutex> held(lock_);
  shared_->contextReleased.store(false, std::memory_order_relaxed);
  context_ = context;
  reloadCLPerfCounter();
}

void PeriodicProfiler::setCommandQueue(cl_command_queue queue) {
  std::lock_guard<std::mutex> held(lock_);
  if (queue != queue_) {
    // The release comes before the switch because releaseMonitor ends and flushes the monitor on
    // queue_, which must still be the queue it was begun on.
    releaseMonitor();
    adoptQueue(queue);
  }
  reloadCLPerfCounter();
}

void PeriodicProfiler::releaseContext(cl_context context) {
  std::lock_guard<std::mutex> held(lock_);
  // Set for whichever context is released, even one this profiler does not use, since
  // perfReadComplete reads the flag to decide whether to flush the log after its batch. A null
  // context passes the test below and drops the monitor too.
  shared_->contextReleased.store(true, std::memory_order_relaxed);
  if (context && context != context_ && context != queueContext_) return;
  // The monitor lives on the context; the queue's context is asked again when a launch comes.
  releaseMonitor();
  context_ = nullptr;
  adoptQueue(nullptr);
}

void PeriodicProfiler::stopPerfMonitor(cl_command_queue queue) {
  std::lock_guard<std::mutex> held(lock_);
  if (queue && queue != queue_) return;
  releaseMonitor();
  // Forgetting the queue makes the next beginPerf see a different one, adopt it and build again.
  // Unlike releaseContext, context_ is kept.
  adoptQueue(nullptr);
}

void PeriodicProfiler::adoptQueue(cl_command_queue queue) {
  queue_ = queue;
  queueContext_ = nullptr;
  queueDevice_ = nullptr;
  // A new queue earns a new build attempt. If the queries below fail, the null values make
  // buildMonitor fall back to context_ and device_.
  attempted_ = false;
  if (!queue) return;
  const YCLDriver drv = YCLDriver::get();
  if (drv.clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof queueContext_, &queueContext_, nullptr) != CL_SUCCESS)
    queueContext_ = nullptr;
  if (drv.clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof queueDevice_, &queueDevice_, nullptr) != CL_SUCCESS)
    queueDevice_ = nullptr;
}

// ---- the monitor ----

bool PeriodicProfiler::getGroupInfo() {
  // Loaded once, from the first GPU of the first platform. Everything is collected in locals and
  // stored only after the last query succeeds, so a failure leaves the members untouched and the
  // next call tries again.
  if (groupsLoaded_) return true;
  const YCLDriver drv = YCLDriver::get();
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  if (drv.clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS || !platform) return false;
  if (drv.clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device, nullptr) != CL_SUCCESS || !device) return false;
  cl_uint count = 0;
  if (drv.clGetDeviceInfo(device, CL_DEVICE_PERF_MONITOR_GROUP_COUNT_TSVR, sizeof count, &count, nullptr) != CL_SUCCESS ||
      count > kMaxGroups)
    return false;
  // The count was checked against kMaxGroups first, so a broken answer cannot cause a huge
  // allocation. A count of 0 is valid and loads an empty table.
  std::vector<cl_perfmonitor_group_tsvr> handles(count);
  if (count && drv.clGetDeviceInfo(device, CL_DEVICE_PERF_MONITOR_GROUPS_TSVR, count * sizeof(handles[0]), handles.data(),
                                   nullptr) != CL_SUCCESS)
    return false;
  std::vector<Group> groups(count);
  for (cl_uint i = 0; i < count; ++i) {
    cl_int counters = 0;
    if (drv.clGetPerfMonitorGroupInfoTSVR(device, handles[i], CL_PERF_MONITOR_GROUP_COUNTER_COUNT_TSVR, sizeof counters,
                                          &counters, nullptr) != CL_SUCCESS ||
        counters < 0 || counters > kMaxCounters)
      return false;
    if (drv.clGetPerfMonitorGroupInfoTSVR(device, handles[i], CL_PERF_MONITOR_GROUP_ID_TSVR, sizeof groups[i].id,
                                          &groups[i].id, nullptr) != CL_SUCCESS)
      return false;
    groups[i].counters.resize(static_cast<size_t>(counters));
    if (counters && drv.clGetPerfMonitorGroupInfoTSVR(device, handles[i], CL_PERF_MONITOR_GROUP_COUNTERS_TSVR,
                                                      groups[i].counters.size() * sizeof(groups[i].counters[0]),
                                                      groups[i].counters.data(), nullptr) != CL_SUCCESS)
      return false;
  }
  device_ = device;
  groups_ = std::move(groups);
  groupsLoaded_ = true;
  return true;
}

cl_perfmonitor_counter_tsvr PeriodicProfiler::getPerfMonitorForCounterAndGroup(int32_t group, int32_t counter) {
  if (!getGroupInfo()) return nullptr;
  const YCLDriver drv = YCLDriver::get();
  for (const Group& g : groups_) {
    for (cl_perfmonitor_counter_tsvr c : g.counters) {
      cl_uint groupId = 0, counterId = 0;
      // A failed id query ends the whole search instead of moving on to the next counter, so the
      // requested counter is then treated as not found.
      if (!counterIds(drv, device_, c, &groupId, &counterId)) return nullptr;
      if (groupId == static_cast<cl_uint>(group) && counterId == static_cast<cl_uint>(counter)) return c;
    }
  }
  return nullptr;
}

// Called with lock_ held; does nothing harmful when there is no monitor. The order matters: end
// the monitor on its queue, flush so that the command is submitted, then release the handle. The
// event is dropped even without a monitor.
void PeriodicProfiler::releaseMonitor() {
  const YCLDriver drv = YCLDriver::get();
  if (monitor_) {
    if (begun_ && queue_) drv.clEnqueueEndPerfMonitorTSVR(queue_, monitor_, 0, nullptr, nullptr);
    if (queue_) drv.clFlush(queue_);
    drv.clReleasePerfMonitorTSVR(monitor_);
    // Marks samples taken with the old monitor as stale. A sample that recorded generation 4 finds
    // 5 in endPerf, so no after read is queued on a different monitor.
    ++generation_;
  }
  monitor_ = nullptr;
  begun_ = 0;
  resultSize_ = 0;
  if (event_) drv.clReleaseEvent(event_);
  event_ = nullptr;
}

// Expects lock_ held and no current monitor, because monitor_ is overwritten without a release.
// reloadCLPerfCounter releases first, and beginPerf calls this only when monitor_ is null.
void PeriodicProfiler::buildMonitor() {
  // Set before any early return, so a failed build is not repeated at every launch. A new queue or
  // a reload clears it.
  attempted_ = true;
  cl_context context = queueContext_ ? queueContext_ : context_;
  if (!context || !queue_) return;
  const std::vector<YCLToolsPerfCounter> entries = shared_->selections[type_].Snapshot();
  if (entries.empty()) return;
  // Only the counters the driver describes: a group it answers with a broken counter count (or a
  // counter it does not know) is not sampled, and without any the monitor is not made.
  std::vector<cl_perfmonitor_counter_tsvr> handles;
  handles.reserve(entries.size());
  for (const YCLToolsPerfCounter& e : entries)
    if (cl_perfmonitor_counter_tsvr h =
            getPerfMonitorForCounterAndGroup(static_cast<int32_t>(e.group), static_cast<int32_t>(e.counter)))
      handles.push_back(h);
  if (handles.empty()) return;
  const YCLDriver drv = YCLDriver::get();
  cl_device_id device = queueDevice_ ? queueDevice_ : device_;
  cl_int error = CL_SUCCESS;
  cl_perfmonitor_tsvr monitor = drv.clCreatePerfMonitorTSVR(context, device, static_cast<cl_uint>(handles.size()),
                                                            handles.data(), &error);
  if (!monitor) return;
  // If the size cannot be had, the monitor is kept with size 0, which beginPerf takes as nothing
  // to sample.
  cl_uint size = 0;
  if (drv.clGetPerfMonitorInfoTSVR(monitor, CL_PERF_MONITOR_RESULT_SIZE_TSVR, sizeof size, &size, nullptr) != CL_SUCCESS)
    size = 0;
  monitor_ = monitor;
  begun_ = 0;
  resultSize_ = size;
}

void PeriodicProfiler::reloadCLPerfCounter() {
  releaseMonitor();
  attempted_ = false;
  buildMonitor();
}

// ---- the reads around a launch ----

PeriodicProfiler::LaunchSample* PeriodicProfiler::beginPerf(cl_command_queue queue) {
  if (!queue) return nullptr;
  std::lock_guard<std::mutex> held(lock_);
  const uint32_t count = shared_->selections[type_].Count();
  if (count == 0) return nullptr;
  // The monitor follows the launch's queue.
  if (queue != queue_) {
    releaseMonitor();
    adoptQueue(queue);
  }
  if (!monitor_ && !attempted_) buildMonitor();
  if (!monitor_ || resultSize_ == 0) return nullptr;

  std::unique_ptr<LaunchSample> sample(new (std::nothrow) LaunchSample);
  if (!sample) return nullptr;
  sample->before.reset(new (std::nothrow) uint8_t[resultSize_]());
  sample->after.reset(new (std::nothrow) uint8_t[resultSize_]());
  if (!sample->before || !sample->after) return nullptr;
  sample->shared = shared_;
  sample->resultSize = resultSize_;
  // The size of the selection, not of the monitor, which may hold fewer counters if some were not
  // found. perfReadComplete compares it with the size at completion.
  sample->count = count;
  sample->selection = type_;
  sample->device = device_ ? device_ : queueDevice_;
  sample->queue = queue_;
  sample->generation = generation_;

  const YCLDriver drv = YCLDriver::get();
  // The monitor is begun once and keeps running across launches; each launch is measured by the
  // difference between two reads, not by restarting it.
  if (!begun_) {
    cl_event begin = nullptr;
    if (drv.clEnqueueBeginPerfMonitorTSVR(queue_, monitor_, 0, nullptr, &begin) == CL_SUCCESS) {
      begun_ = 1;
      if (event_) drv.clReleaseEvent(event_);
      event_ = begin;
    }
  }
  // Either the begin event or the previous launch's after read, so the reads on one monitor run in
  // order. It may be null, and then the read waits for nothing.
  cl_event wait = event_;
  if (drv.clEnqueueReadPerfMonitorTSVR(queue_, monitor_, CL_FALSE, sample->before.get(), wait ? 1 : 0,
                                       wait ? &wait : nullptr, &sample->beforeRead) != CL_SUCCESS ||
      !sample->beforeRead)
    return nullptr;
  // The wait event has served.
  if (event_) drv.clReleaseEvent(event_);
  event_ = nullptr;
  return sample.release();
}

// Takes ownership of the sample, and null is accepted for launches that were not sampled. If the
// after read or its callback cannot be set up, it blocks until the outstanding read is done and
// discards the sample.
void PeriodicProfiler::endPerf(LaunchSample* taken, uint32_t loggingId) {
  std::unique_ptr<LaunchSample> sample(taken);
  if (!sample) return;
  const YCLDriver drv = YCLDriver::get();
  std::unique_lock<std::mutex> held(lock_);
  cl_event after = nullptr;
  // The after read waits for the before read, so both buffers are filled when it completes.
  const bool sameMonitor = sample->generation == generation_ && monitor_ && queue_ == sample->queue;
  if (sameMonitor && drv.clEnqueueReadPerfMonitorTSVR(queue_, monitor_, CL_FALSE, sample->after.get(), 1,
                                                      &sample->beforeRead, &after) == CL_SUCCESS &&
      after) {
    drv.clReleaseEvent(sample->beforeRead);
    sample->beforeRead = nullptr;
    sample->loggingId = loggingId;
    Shared& shared = *shared_;
    // Counted before the callback is registered, because the callback may run at once and
    // subtract. Counting afterwards could take the value from 0 down to 4294967295 and let a
    // waiter see a wrong count.
    shared.inFlight.fetch_add(1, std::memory_order_acq_rel);
    if (drv.clSetEventCallback(after, CL_COMPLETE, perfReadComplete, sample.get()) == CL_SUCCESS) {
      sample.release();  // the callback's now, and may already have run
      if (event_) drv.clReleaseEvent(event_);
      event_ = after;  // the next before read waits for it
      return;
    }
    shared.inFlight.fetch_sub(1, std::memory_order_acq_rel);
    // The after read depends on the before read, so waiting for this one event below covers both
    // buffers.
    sample->beforeRead = after;  // what still writes into the record
  }
  // The wait below can last as long as the launch, so the lock is dropped first and other threads
  // can go on using the profiler.
  held.unlock();
  // Nothing will be sent: the record goes once no read writes into it any more.
  drv.clWaitForEvents(1, &sample->beforeRead);
  drv.clReleaseEvent(sample->beforeRead);
}

// Works only from the sample and the shared state, without lock_ or the profiler object, which may
// be gone by then. On an error status nothing is logged, but the sample is still freed and the
// count lowered.
void CL_CALLBACK PeriodicProfiler::perfReadComplete(cl_event, cl_int status, void* data) {
  std::unique_ptr<LaunchSample> sample(static_cast<LaunchSample*>(data));
  // Its own reference, since the sample's goes away in the reset below while the counter is still
  // to be decremented.
  const std::shared_ptr<Shared> shared = sample->shared;
  YCLToolsState* instance = yclToolsGetInstancePtr();
  _Y3DToolsState* core = instance ? instance->core : nullptr;
  // A launch whose selection changed size meanwhile is dropped.
  if (core && status == CL_COMPLETE && shared->selections[sample->selection].Count() == sample->count) {
    const YCLDriver drv = YCLDriver::get();
    // Bounded by both the selection and the buffer. With 5 counters selected and 40 result bytes,
    // 40 / 12 gives 3 whole entries, so 3 are read.
    const uint32_t entries = std::min(sample->count, sample->resultSize / kResultEntry);
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* before = sample->before.get() + i * kResultEntry;
      const uint8_t* after = sample->after.get() + i * kResultEntry;
      uint32_t handle = 0, afterHandle = 0;
      uint64_t first = 0, last = 0;
      // Copied bytewise because entries are 12 bytes apart and the values are not 8-byte aligned:
      // they start at bytes 4, 16, 28 and so on.
      memcpy(&handle, before, 4);
      memcpy(&afterHandle, after, 4);
      memcpy(&first, before + 4, 8);
      memcpy(&last, after + 4, 8);
      cl_uint group = 0, counter = 0;
      // Both reads must name the same counter at this position, or the difference would mix two
      // counters. Such an entry is skipped and the rest are still sent.
      if (handle != afterHandle || !counterIds(drv, sample->device, counterHandle(handle), &group, &counter)) continue;
      _YSTREAMYGCYXProfilerMetricsReport record = {};
      record.size = sizeof record;
      record.api = 3;
      record.sourceId = sample->loggingId;
      record.attachment = YGC_METRIC_ATTACHMENT_DRAW;
      record.counterGroup = group;
      record.counter = counter;
      record.valueType = YGC_METRIC_TYPE_U64;
      // A reading of 1000 before and 1250 after reports 250. Unsigned subtraction stays right if
      // the counter wraps once between the reads.
      const uint64_t value = last - first;
      memcpy(record.value, &value, sizeof value);
      y3dToolsLogPieces(core, 1, YGC_METRICS_REPORT, 0, y3dPiece(record));
    }
    // Sent even when every entry was skipped, so a batch that passed the checks above is closed in
    // each case.
    y3dToolsLogPieces(core, 1, YGC_CL_SAMPLE_BATCH_END, 0);
    if (shared->contextReleased.load(std::memory_order_relaxed)) y3dToolsLogFlushLogBuffer(core, 0);
  }
  sample.reset();
  // The count goes last: once it is 0 the end of a capture or a release goes on.
  shared->inFlight.fetch_sub(1, std::memory_order_acq_rel);
}

bool PeriodicProfiler::readsPending() const { return readsInFlight() != 0; }

// The acquire load pairs with the callback's decrement: a thread that reads 0 also sees everything
// the callbacks did before it, including freeing their samples.
uint32_t PeriodicProfiler::readsInFlight() const { return shared_->inFlight.load(std::memory_order_acquire); }

bool PeriodicProfiler::waitForReads(uint32_t ms) const {
  // Widened before the multiplication, since 5000000 ms is 5000000000 us and would not fit in 32
  // bits.
  const uint64_t until = y3dToolsDrvGetIntervalUS() + uint64_t(ms) * 1000u;
  // Pending reads are tested before the deadline, so with ms 0 this is a plain poll: true when
  // nothing is in flight, otherwise false without sleeping.
  while (readsPending()) {
    if (y3dToolsDrvGetIntervalUS() >= until) return false;
    y3dToolsDrvSleep(1);
  }
  return true;
}

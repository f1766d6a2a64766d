// The OpenCL instance: start and release, the settings, begin and end of capture, blocking start
// and the virtual-frame thread.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <new>
#include <system_error>
#include <vector>

#include "android_properties.h"
#include "y3dtools_guards.h"
#include "y3dtools_token_writer.h"
#include "ycltools_state.h"

namespace {

// A start and a release never run at once.
std::mutex g_startLock;
std::atomic<uint32_t> g_timeDivisor{1};

const uint32_t kFlushPasses = 10, kFlushPassMs = 500;
const uint32_t kAckWaits = 15, kAckWaitMs = 300;
const uint32_t kBlockingFrameMs = 1000, kVirtualFrameMs = 500;
const uint64_t kDefaultThresholdUs = 5000000, kMaxThresholdSeconds = 0xFFFFFFFFull;

void sleepMs(uint32_t ms) { y3dToolsDrvSleep(yclToolsScaledMs(ms)); }

// The clock of the idle test: monotonic, coarse and cheap to read (the threshold is seconds).
uint64_t idleClockUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

bool propertySet(const char* key) {
  char value[PROPERTY_VALUE_MAX] = {};
  return property_get(key, value, "") > 0;
}

// The idle threshold in microseconds: a positive whole number of seconds from the property, else
// 5 s. Computed in 64 bits and clamped, so a large value is a long threshold, never a short one.
uint64_t idleThreshold() {
  char value[128] = {};
  property_get("OMBREL_PROFILER_ENABLE_WAIT_THRESHOLD", value, "");
  char* end = nullptr;
  errno = 0;
  long long seconds = strtoll(value, &end, 10);
  if (end == value || seconds <= 0) return kDefaultThresholdUs;
  if (errno == ERANGE || static_cast<unsigned long long>(seconds) > kMaxThresholdSeconds) seconds = kMaxThresholdSeconds;
  return static_cast<uint64_t>(seconds) * 1000000ull;
}

// Waits, at most as long as the flush of an end of capture, until no shim holds the unpublished
// instance and none of its driver callbacks is outstanding.
bool drained(YCLToolsState* instance) {
  const uint64_t until = y3dToolsDrvGetTimeUS() + uint64_t(yclToolsScaledMs(kFlushPasses * kFlushPassMs)) * 1000u;
  for (;;) {
    if (g_yclToolsShimsHolding.load(std::memory_order_seq_cst) == 0 && !instance->somethingOutstanding()) return true;
    if (y3dToolsDrvGetTimeUS() >= until) return false;
    y3dToolsDrvSleep(1);
  }
}

// Instances released while something still used them: kept reachable, never freed.
void keep(YCLToolsState* instance) {
  static auto* kept = new std::vector<YCLToolsState*>;
  kept->push_back(instance);
}

}  // namespace

// The published instance changes inside the core critical section and under the start lock.
std::atomic<YCLToolsState*> g_yclToolsInstance{nullptr};
std::atomic<uint32_t> g_yclToolsShimsHolding{0};

uint32_t yclToolsScaledMs(uint32_t ms) {
  uint32_t d = g_timeDivisor.load(std::memory_order_relaxed);
  return d > 1 ? ms / d : ms;
}
uint64_t yclToolsScaledUs(uint64_t us) {
  uint32_t d = g_timeDivisor.load(std::memory_order_relaxed);
  return d > 1 ? us / d : us;
}

// ---- YCLToolsState ----

YCLToolsState::YCLToolsState() {
  lastApiTime_.store(idleClockUs(), std::memory_order_relaxed);
  idleThresholdUs = idleThreshold();
  if (sem_init(&wake_, 0, 0) == 0) {
    semaphoreMade_ = true;
  } else {
    fputs("CreateSemaphore Error: The connection thread wont be created!", stderr);
  }
}

YCLToolsState::~YCLToolsState() {
  stopVirtualFrameThread();
  if (semaphoreMade_) sem_destroy(&wake_);
}

void YCLToolsState::setupReports(const uint32_t flags[8]) {
  for (uint32_t i = 0; i < YCL_REPORT_FLAG_COUNT; ++i)
    pending.reports[i].store(static_cast<uint8_t>(flags[i]), std::memory_order_relaxed);
}

void YCLToolsState::beginCapture() {
  Y3DToolsCriticalSection cs;
  sampler.setSamplingType(1);
  pending.capturing.store(1, std::memory_order_relaxed);
  dirty.store(1, std::memory_order_release);
  yclToolsNewFrame();
}

bool YCLToolsState::somethingOutstanding() const {
  return profiling.bufferObjectsPending() || bufferReadBack.bufferObjectsPending() || imageReadBack.imageObjectsPending() ||
         sampler.readsPending();
}

void YCLToolsState::flushAllControllersEvents(bool mayWait) {
  for (uint32_t pass = 0; pass < kFlushPasses; ++pass) {
    bufferReadBack.flushPendingBuffers();
    imageReadBack.flushPendingImages();
    if (!somethingOutstanding()) return;
    if (pass == 0) {
      fputs("\n\nYXProfiler is flushing pending events and buffers...", stdout);
      fflush(stdout);
    }
    if (!mayWait) return;
    sleepMs(kFlushPassMs);
  }
}

void YCLToolsState::endCapture(bool fromCommand) {
  if (yclToolsGetInstancePtr() != this) {
    flushAllControllersEvents(!fromCommand);
    pending.clear();
    return;
  }
  updateLastApiTime();
  (void)getUniqueLoggingID();
  const uint32_t flags = core ? y3dToolsGetLogFlagsCL(core) : 0;
  flushAllControllersEvents(!fromCommand);
  // Every launch of the capture has its counter samples before the capture end.
  sampler.waitForReads(yclToolsScaledMs(kFlushPasses * kFlushPassMs));
  {
    Y3DToolsCriticalSection cs;
    pending.clear();
    if (core) {
      sendCLQueues(flags);
      sendCLDevices(flags);
      y3dToolsLogFlushLogBuffer(core, 0);
      if (active.report(YCL_REPORT_PROGRAMS)) programs.sendPendingProgramWithKernel();
    }
    if (flags) {
      y3dToolsLogPieces(core, flags, YCL_CAPTURE_END, YCL_INSTANCE_WORD);
      y3dToolsLogFlushLogBuffer(core, 0);
    }
    Y3DToolsLogLockGuard log;
    waitingForAck = 1;
  }
  // The acknowledgement is decoded by the socket thread: a command from it cannot wait for it.
  for (uint32_t i = 0; !fromCommand && flags && i < kAckWaits; ++i) {
    {
      Y3DToolsLogLockGuard log;
      if (!waitingForAck) break;
    }
    sleepMs(kAckWaitMs);
  }
  Y3DToolsCriticalSection cs;
  dirty.store(1, std::memory_order_release);
  yclToolsNewFrame();
  sampler.setSamplingType(0);
  if (core) y3dToolsLogFlushLogBuffer(core, 0);
}

void YCLToolsState::profilerSentAck() {
  Y3DToolsLogLockGuard log;
  waitingForAck = 0;
}

void YCLToolsState::addCLContext(cl_context context, uint32_t deviceCount, const cl_device_id* list) {
  YCLToolsContext record(context, deviceCount, list);
  {
    Y3DToolsCritSectGuard held(contexts.Lock());
    if (!contexts.Find(record)) contexts.Insert(record);
  }
  sampler.setContext(context);
}

void YCLToolsState::removeCLContext(cl_context context) { contexts.Remove(YCLToolsContext(context, 0, nullptr)); }

void YCLToolsState::addCLDeviceID(cl_device_id device) {
  YCLToolsDevice record(device);
  Y3DToolsCritSectGuard held(devices.Lock());
  if (!devices.Find(record)) devices.Insert(record);
}

void YCLToolsState::removeCLDevice(cl_device_id device) { devices.Remove(YCLToolsDevice(device)); }

void YCLToolsState::addCommandQueueID(cl_context context, cl_device_id device, cl_command_queue queue) {
  const YCLToolsQueue record{queue, device, context};
  {
    Y3DToolsCritSectGuard held(queues.Lock());
    if (!queues.Find(record)) queues.Insert(record);
  }
  sampler.setCommandQueue(queue);
}

void YCLToolsState::removeCommandQueueID(cl_command_queue queue) {
  queues.Remove(YCLToolsQueue{queue, nullptr, nullptr});
  devices.ForEach([&](YCLToolsDevice& d) { d.removeCommandQueue(queue); });
}

void YCLToolsState::sendCLQueues(uint32_t flags) {
  for (const YCLToolsQueue& q : queues.Snapshot()) q.sendQueueInfo(core, flags);
}

void YCLToolsState::sendCLDevices(uint32_t flags) {
  std::vector<cl_device_id> handles;
  devices.ForEach([&](YCLToolsDevice& d) { handles.push_back(d.device()); });
  for (cl_device_id d : handles) YCLToolsDevice::sendDeviceCaps(core, flags, d);
}

// ---- blocking start, parking and the virtual-frame thread ----

void YCLToolsState::updateLastApiTime() {
  // Every call comes here: a clock of a few milliseconds' grain, and a store only when it moved.
  const uint64_t now = idleClockUs();
  if (lastApiTime_.load(std::memory_order_relaxed) != now) lastApiTime_.store(now, std::memory_order_seq_cst);
  // The thread marks itself parked before it reads the time (both sequentially consistent): a
  // call either is seen by that reading or sees the mark here.
  if (!parked_.load(std::memory_order_seq_cst)) return;
  std::lock_guard<std::mutex> lock(idleLock_);
  if (parked_.load(std::memory_order_relaxed)) {
    parked_.store(false, std::memory_order_relaxed);
    sem_post(&wake_);
  }
}

void YCLToolsState::pendingProfilerCapture() {
  const auto ready = [&] { return core && y3dToolsGetLogFlagsCL(core) != 0 && captureSignal.load() != 0; };
  if (ready()) return;
  if (blockingStart) {
    fputs("\nPending yxprofiler connection and capture signal....", stdout);
    fflush(stdout);
    static const char kSpinner[] = {'\\', '|', '/', '-'};
    uint32_t frame = 0;
    do {
      y3dToolsNewFrame(core);
      sleepMs(kBlockingFrameMs);
      yclToolsNewFrame();
      fputc('\b', stdout);
      fputc(kSpinner[frame++ % 4], stdout);
      fflush(stdout);
    } while (!ready());
    puts("\nConnected and capture signal received");
    fflush(stdout);
  }
  std::lock_guard<std::mutex> lock(idleLock_);
  if (thread_.joinable() || !semaphoreMade_ || stopped_) return;
  stop_.store(0);
  try {
    thread_ = std::thread([this] { VirtualFrameThreadFunc(); });
  } catch (const std::system_error&) {
    DebugPrint(__FILE__, "YCLToolsState: failed to spawn thread");
  }
}

void YCLToolsState::VirtualFrameThreadFunc() {
  while (!stop_.load()) {
    // Frame boundaries until the capture signal, and whenever no capture runs (so a profiler that
    // attaches again is registered with).
    if (!captureSignal.load() || !core || y3dToolsGetLogFlagsCL(core) == 0) {
      if (core) y3dToolsNewFrame(core);
      yclToolsNewFrame();
    }
    {
      std::unique_lock<std::mutex> lock(idleLock_);
      stopSignal_.wait_for(lock, std::chrono::milliseconds(yclToolsScaledMs(kVirtualFrameMs)), [&] { return stop_.load() != 0; });
      if (stop_.load()) return;
      parked_.store(true, std::memory_order_seq_cst);
      const uint64_t last = lastApiTime_.load(std::memory_order_seq_cst);
      const uint64_t now = idleClockUs();
      // An API call stamped after now is not idle time.
      const uint64_t idle = now > last ? now - last : 0;
      if (idle <= yclToolsScaledUs(idleThresholdUs)) {
        parked_.store(false, std::memory_order_relaxed);
        continue;
      }
    }
    while (sem_wait(&wake_) != 0 && errno == EINTR) {
    }
    parked_.store(false, std::memory_order_relaxed);
  }
}

void YCLToolsState::stopVirtualFrameThread() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(idleLock_);
    stop_.store(1);
    stopped_ = true;
    thread = std::move(thread_);
  }
  stopSignal_.notify_all();
  if (thread.joinable()) {
    sem_post(&wake_);
    thread.join();
  }
}

bool YCLToolsState::virtualFrameThreadParked() { return parked_.load(); }

bool YCLToolsState::hasVirtualFrameThread() {
  std::lock_guard<std::mutex> lock(idleLock_);
  return thread_.joinable();
}

// ---- the process-wide entry points ----

extern "C" {

YCLToolsState* yclToolsInit(void*) {
  if (!yclToolsIndirectInit()) return nullptr;
  std::lock_guard<std::mutex> start(g_startLock);
  if (YCLToolsState* found = g_yclToolsInstance.load(std::memory_order_acquire)) {
    yclToolsIndirectRelease();  // one instance, one reference
    return found;
  }
  auto* instance = new (std::nothrow) YCLToolsState;
  _Y3DToolsState* core = instance ? y3dToolsInit() : nullptr;
  if (!core) {
    delete instance;
    yclToolsIndirectRelease();
    return nullptr;
  }
  instance->core = core;
  instance->objects = yclToolsObjectsInit(instance);
  instance->processId = y3dToolsDrvGetProcessID();
  instance->threadId = static_cast<uint32_t>(y3dToolsDrvGetThreadID());
  instance->blockingStart = propertySet("OMBREL_PROFILER_ENABLE_BLOCKING") || propertySet("debug.cl.enable.blocking");
  {
    Y3DToolsCriticalSection cs;
    yclToolsReset(instance);
    g_yclToolsInstance.store(instance, std::memory_order_release);
    yclToolsYXInit(instance);
  }
  y3dToolsAddYCLToolsStateEntry(core, instance);
  return instance;
}

void yclToolsRelease(void*) {
  std::lock_guard<std::mutex> start(g_startLock);
  YCLToolsState* instance = g_yclToolsInstance.load(std::memory_order_acquire);
  if (!instance) return;
  _Y3DToolsState* core = instance->core;
  // A capture still running ends first, so the program's last tokens and the capture end go out.
  if (instance->isCapturing()) instance->endCapture(false);
  y3dToolsRemoveYCLToolsStateEntry(core, instance);
  instance->stopVirtualFrameThread();
  // The driver's calls go back to its own functions before the instance goes.
  yclToolsLayerJumpTableSelectTarget(0);
  {
    Y3DToolsCriticalSection cs;
    g_yclToolsInstance.store(nullptr, std::memory_order_seq_cst);
    yclToolsYXRelease(instance);
  }
  if (!drained(instance)) {
    // What is still running keeps the instance, the core state and the driver it uses.
    keep(instance);
    DebugPrint(__FILE__, "YCLToolsState: driver callbacks or calls still outstanding; the instance is kept");
    return;
  }
  y3dToolsRelease(core);
  yclToolsObjectsRelease(instance, instance->objects);
  delete instance;
  yclToolsIndirectRelease();
}

void yclToolsReset(YCLToolsState* instance) {
  if (!instance) return;
  Y3DToolsCriticalSection cs;
  instance->pending.reports[YCL_REPORT_API_CALLS].store(0, std::memory_order_relaxed);
  instance->kernelOverridesEnabled.store(0, std::memory_order_relaxed);
  instance->dirty.store(0, std::memory_order_relaxed);
  instance->active.copyFrom(instance->pending);
}

uint32_t yclToolsGetInstanceID(void*) { return YCL_INSTANCE_WORD; }

YCLToolsState* yclToolsGetInstancePtr(void) { return g_yclToolsInstance.load(std::memory_order_acquire); }

void yclToolsNewFrame(void) {
  YCLToolsState* instance = yclToolsGetInstancePtr();
  if (!instance || !instance->dirty.load(std::memory_order_acquire)) return;
  Y3DToolsCriticalSection cs;
  if (instance->dirty.exchange(0, std::memory_order_acq_rel)) instance->active.copyFrom(instance->pending);
}

#ifdef Y3D_TESTING
void yclToolsTestSetTimeDivisor(uint32_t divisor) { g_timeDivisor.store(divisor ? divisor : 1); }
#endif

}  // extern "C"

bool y3dToolsCLIsCapturing(YCLToolsState* instance) { return instance && instance->isCapturing(); }

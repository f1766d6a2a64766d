// The OpenCL layer's one instance per process: its capture settings, the logging ids, the lists
// of the application's contexts, devices and queues, the member objects the layer works through,
// and the virtual-frame thread that runs frame boundaries for a program without frames.
#ifndef YCLTOOLS_STATE_H
#define YCLTOOLS_STATE_H

#include <semaphore.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "YCLToolsAPIDrvIndirectPrototypes.h"
#include "y3dtools.h"
#include "y3dtools_list.h"
#include "ycltools_memory.h"
#include "ycltools_objects.h"
#include "ycltools_programs.h"
#include "ycltools_sampler.h"

enum : uint32_t {
  YCL_INSTANCE_WORD = 0xCBCBCBCBu,
  YCL_CAPTURE_END = 0x08020005u,
  YCL_QUEUE_INFO = 0x08010009u,
  YCL_DEVICE_CAPS = 0x08010002u,
  YCL_EVENT_PROFILING = 0x08060001u,
  YCL_CALL_TIMING = 0x08060002u,
  YCL_EVENT_INFO = 0x08060003u,
  YCL_WRITTEN_BUFFER = 0x08040004u,
  YCL_SAMPLER_INFO = 0x08040006u,
};

// The report flags of a settings block.
enum YCLReportFlag : uint32_t {
  YCL_REPORT_API_CALLS = 0,
  YCL_REPORT_END_AT_CONTEXT_RELEASE = 1,
  YCL_REPORT_BUFFERS = 2,
  YCL_REPORT_IMAGES = 3,
  YCL_REPORT_PROGRAMS = 4,
  YCL_REPORT_FULL_STATISTICS = 5,
  YCL_REPORT_UNUSED = 6,
  YCL_REPORT_IMAGE_FORMATS = 7,
  YCL_REPORT_FLAG_COUNT = 8
};

// Capturing, a reserved byte and the eight report flags. Written on the socket thread, read by
// every thread: each byte is an atomic of its own.
struct YCLToolsSettings {
  std::atomic<uint8_t> capturing{0};
  std::atomic<uint8_t> reserved{0};
  std::atomic<uint8_t> reports[YCL_REPORT_FLAG_COUNT] = {};

  void copyFrom(const YCLToolsSettings& other) {
    capturing.store(other.capturing.load(std::memory_order_relaxed), std::memory_order_relaxed);
    reserved.store(other.reserved.load(std::memory_order_relaxed), std::memory_order_relaxed);
    for (uint32_t i = 0; i < YCL_REPORT_FLAG_COUNT; ++i)
      reports[i].store(other.reports[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  void clear() {
    capturing.store(0, std::memory_order_relaxed);
    reserved.store(0, std::memory_order_relaxed);
    for (auto& r : reports) r.store(0, std::memory_order_relaxed);
  }
  bool report(YCLReportFlag flag) const { return reports[flag].load(std::memory_order_relaxed) == 1; }
};

// ---- records of the application's objects ----

class YCLToolsContext {
 public:
  YCLToolsContext() = default;
  YCLToolsContext(cl_context context, uint32_t deviceCount, const cl_device_id* devices);
  YCLToolsContext(const YCLToolsContext& other) { *this = other; }
  YCLToolsContext& operator=(const YCLToolsContext& other);
  ~YCLToolsContext() { delete[] devices_; }
  bool operator==(const YCLToolsContext& other) const { return context_ == other.context_; }

  cl_context context() const { return context_; }
  uint32_t deviceCount() const { return deviceCount_; }
  const cl_device_id* devices() const { return devices_; }

 private:
  cl_context context_ = nullptr;
  uint32_t deviceCount_ = 0;
  cl_device_id* devices_ = nullptr;  // owned
};

class YCLToolsDevice {
 public:
  YCLToolsDevice() = default;
  explicit YCLToolsDevice(cl_device_id device) : device_(device) {}
  YCLToolsDevice(const YCLToolsDevice& other) { *this = other; }
  // Takes the other's handle and appends its queues to this record's own list.
  YCLToolsDevice& operator=(const YCLToolsDevice& other);
  bool operator==(const YCLToolsDevice& other) const { return device_ == other.device_; }

  cl_device_id device() const { return device_; }
  void addCommandQueue(cl_command_queue queue);
  void removeCommandQueue(cl_command_queue queue);
  Y3DToolsList<cl_command_queue>& queues() { return queues_; }

  // The capability record of device to the channels of flags; false when it cannot be filled.
  static bool sendDeviceCaps(_Y3DToolsState* core, uint32_t flags, cl_device_id device);

 private:
  cl_device_id device_ = nullptr;
  Y3DToolsList<cl_command_queue> queues_;
};

struct YCLToolsQueue {
  cl_command_queue queue = nullptr;
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  bool operator==(const YCLToolsQueue& other) const { return queue == other.queue; }
  // The queue record to the channels of flags.
  void sendQueueInfo(_Y3DToolsState* core, uint32_t flags) const;
};

// The sampler record (0x08040006): the sampler's reference count, context, coordinates,
// addressing and filter, as the driver answers them. Sent only while capturing, when every query
// answers; true when it was sent.
class Y3D_EXPORT YCLToolsSampler {
 public:
  static bool SendSamplerInfo(cl_sampler sampler);
};

// The written buffer record (0x08040004): a buffer write's arguments and the host bytes written.
// Sent only while capturing with buffer contents reported (report flag 2); true when it was sent.
class Y3D_EXPORT YCLToolsData {
 public:
  static bool yclToolsDataSendWriteBuffer(cl_command_queue queue, cl_mem buffer, uint32_t blocking, size_t offset,
                                          size_t size, const void* data);
};

// ---- member objects; what they do is added with their own features ----

// Event profiling: the completion callbacks of enqueued commands, which send each command's four
// device timestamps (0x08060001), the count of those still outstanding, and the writers of the
// call-timing (0x08060002) and event-info (0x08060003) records.
class Y3D_EXPORT YCLToolsProfilingInfo {
 public:
  YCLToolsProfilingInfo() = default;
  YCLToolsProfilingInfo(const YCLToolsProfilingInfo&) = delete;
  YCLToolsProfilingInfo& operator=(const YCLToolsProfilingInfo&) = delete;

  // Retains event and asks the driver to call eventComplete when its command completes; false
  // (and nothing left behind: no count, retain or record) for a null event or a refusal.
  bool registerEventCallback(cl_event event, uint32_t loggingId);
  static void CL_CALLBACK eventComplete(cl_event event, cl_int status, void* record);
  // True while a registered callback has not run.
  bool bufferObjectsPending() const { return pending_.load(std::memory_order_acquire) != 0; }
  uint32_t pendingCallbacks() const { return pending_.load(std::memory_order_acquire); }

  // The event output an enqueue passes the driver: the application's, else the shim's own.
  static cl_event* getEventHandle(cl_event* application, cl_event* own) { return application ? application : own; }
  // Releases the shim's own event when the application passed no event pointer.
  static void eventHandleRelease(cl_event* application, cl_event* own);
  static void retainEvent(cl_event event);

  // The writers, each to the log channels of the published instance (nothing while it does not
  // capture). The event info names the produced event and the n waited ones, low 32 bits each.
  static void sendAsynchTimingInfo(uint32_t loggingId, uint64_t startUs, uint64_t endUs);
  static void sendEventInfo(uint32_t loggingId, uint32_t n, const cl_event* waitList, uint32_t producedEvent);
  // The same writers to the given channels of core.
  static void sendAsynchTimingInfo(_Y3DToolsState* core, uint32_t flags, uint32_t loggingId, uint64_t startUs,
                                   uint64_t endUs);
  static void sendEventInfo(_Y3DToolsState* core, uint32_t flags, uint32_t loggingId, uint32_t n,
                            const cl_event* waitList, uint32_t producedEvent);

 private:
  // A count alone: an atomic does the work of a lock.
  std::atomic<uint32_t> pending_{0};
};

// ---- the instance ----

class Y3D_EXPORT YCLToolsState {
 public:
  YCLToolsState();
  ~YCLToolsState();
  YCLToolsState(const YCLToolsState&) = delete;
  YCLToolsState& operator=(const YCLToolsState&) = delete;

  uint32_t getUniqueLoggingID() { return loggingId_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The low byte of words 1 to 8 of the command's nine words become pending report flags 0 to 7.
  void setupReports(const uint32_t flags[8]);
  bool isCapturing() const { return active.capturing.load(std::memory_order_relaxed) == 1; }
  void beginCapture();
  // fromCommand: started by the profiler's command on the socket thread (inside the core critical
  // section); it then neither sleeps nor waits for the acknowledgement, which only that thread can
  // decode. Otherwise (the application's context release) the waits run outside the critical
  // section and are bounded.
  void endCapture(bool fromCommand);
  void profilerSentAck();
  // The completed read-backs are flushed; with mayWait, up to ten passes while any are outstanding.
  void flushAllControllersEvents(bool mayWait);

  void addCLContext(cl_context context, uint32_t deviceCount, const cl_device_id* devices);
  void removeCLContext(cl_context context);
  bool getContextInfo(cl_context context, YCLToolsContext* out) { return contexts.Find(YCLToolsContext(context, 0, nullptr), out); }
  void addCLDeviceID(cl_device_id device);
  void removeCLDevice(cl_device_id device);
  void addCommandQueueID(cl_context context, cl_device_id device, cl_command_queue queue);
  // Forgets a queue the application has released for good (its record and the device's entry).
  void removeCommandQueueID(cl_command_queue queue);
  void sendCLQueues(uint32_t flags);
  void sendCLDevices(uint32_t flags);

  // Blocking start and the start of the virtual-frame thread (after clGetPlatformIDs).
  void pendingProfilerCapture();
  void updateLastApiTime();
  void VirtualFrameThreadFunc();
  // Stops and joins the virtual-frame thread, once.
  void stopVirtualFrameThread();
  bool virtualFrameThreadParked();
  bool hasVirtualFrameThread();
  // Read-backs or completion callbacks still outstanding.
  bool somethingOutstanding() const;

  _Y3DToolsState* core = nullptr;
  _YCLToolsObjectsState* objects = nullptr;  // the kernel overrides' tables
  uint32_t processId = 0;
  uint32_t threadId = 0;
  std::atomic<uint8_t> captureSignal{0};
  std::atomic<uint8_t> dirty{0};
  YCLToolsSettings pending;
  YCLToolsSettings active;
  uint8_t blockingStart = 0;
  uint8_t waitingForAck = 0;  // under the log lock
  std::atomic<uint32_t> kernelOverridesEnabled{0};
  std::atomic<uint8_t> earlyDevice{0};
  uint64_t idleThresholdUs = 5000000;

  Y3DToolsList<YCLToolsContext> contexts;
  Y3DToolsList<YCLToolsDevice> devices;
  Y3DToolsList<YCLToolsQueue> queues;
  YCLToolsBuffer bufferReadBack;
  YCLToolsImage imageReadBack;
  YCLToolsProgram programs;
  PeriodicProfiler sampler;
  YCLToolsProfilingInfo profiling;
  YCLToolsKernel analyzer;

 private:
  std::atomic<uint32_t> loggingId_{0};
  std::atomic<uint8_t> stop_{0};
  // The idle lock: the parked mark's test and set, the stop and the thread's creation.
  std::mutex idleLock_;
  std::condition_variable stopSignal_;
  std::atomic<uint64_t> lastApiTime_{0};
  std::atomic<bool> parked_{false};
  bool stopped_ = false;  // released: no thread is started again
  bool semaphoreMade_ = false;
  sem_t wake_;
  std::thread thread_;
};

// The published instance, and the shims that hold it: a release unpublishes the instance and then
// waits (bounded) until no shim holds it before destroying it.
extern std::atomic<YCLToolsState*> g_yclToolsInstance;
extern std::atomic<uint32_t> g_yclToolsShimsHolding;

// The published instance, held for the scope of a shim (null when there is none).
struct YCLToolsShimHold {
  YCLToolsState* instance;
  YCLToolsShimHold() {
    g_yclToolsShimsHolding.fetch_add(1, std::memory_order_seq_cst);
    instance = g_yclToolsInstance.load(std::memory_order_seq_cst);
    if (!instance) g_yclToolsShimsHolding.fetch_sub(1, std::memory_order_release);
  }
  ~YCLToolsShimHold() {
    if (instance) g_yclToolsShimsHolding.fetch_sub(1, std::memory_order_release);
  }
  YCLToolsShimHold(const YCLToolsShimHold&) = delete;
  YCLToolsShimHold& operator=(const YCLToolsShimHold&) = delete;
};

// Every wait of the layer (the 500 ms, 1 s and 300 ms sleeps) and the idle threshold, divided by
// the test seam's divisor (1 outside tests).
uint32_t yclToolsScaledMs(uint32_t ms);
uint64_t yclToolsScaledUs(uint64_t us);

extern "C" {
Y3D_EXPORT YCLToolsState* yclToolsInit(void* unused);
Y3D_EXPORT void yclToolsRelease(void* unused);
Y3D_EXPORT void yclToolsReset(YCLToolsState* instance);
Y3D_EXPORT uint32_t yclToolsGetInstanceID(void* unused);
Y3D_EXPORT YCLToolsState* yclToolsGetInstancePtr(void);
Y3D_EXPORT void yclToolsNewFrame(void);
Y3D_EXPORT void yclToolsYXDeregisterFromProfilerApp(YCLToolsState* instance, uint32_t flags);
Y3D_EXPORT void yclToolsYXSetConnected(YCLToolsState* instance, uint8_t connected);
Y3D_EXPORT void yclToolsLayerJumpTableSelectTarget(uint32_t target);
#ifdef Y3D_TESTING
// Divides every wait of the layer and its idle threshold (0 counts as 1).
Y3D_EXPORT void yclToolsTestSetTimeDivisor(uint32_t divisor);
#endif
}

uint32_t yclToolsYXInit(YCLToolsState* instance);
void yclToolsYXRelease(YCLToolsState* instance);

#endif

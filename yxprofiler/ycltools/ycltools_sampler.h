// Counter sampling around kernel launches: the profiler's counter selections (one used outside a
// capture, one during it), the driver's performance monitor built from the selection in use, the
// monitor's reads right before and right after each launch on the launch's own queue, and one
// metric record (0x0102000B) per counter and launch followed by the batch end (0x01020017), sent
// to log channel 0 from the after read's completion callback.
#ifndef YCLTOOLS_SAMPLER_H
#define YCLTOOLS_SAMPLER_H

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "YCLToolsAPIDrvIndirectPrototypes.h"
#include "y3dtools_export.h"
#include "y3dtools_list.h"

// One selected counter; two are equal when their group and counter ids are.
struct YCLToolsPerfCounter {
  uint32_t group = 0;
  uint32_t counter = 0;
  uint8_t enable = 0;
  bool operator==(const YCLToolsPerfCounter& other) const {
    return group == other.group && counter == other.counter;
  }
};

// Which selection is sampled.
enum _ProfilerActiveTarget : uint32_t { YCL_SAMPLING_NORMAL = 0, YCL_SAMPLING_CAPTURE = 1 };

class Y3D_EXPORT PeriodicProfiler {
 public:
  // One launch's reads: made by beginPerf, handed to endPerf, freed once its results are sent.
  struct LaunchSample;

  PeriodicProfiler();
  ~PeriodicProfiler();
  PeriodicProfiler(const PeriodicProfiler&) = delete;
  PeriodicProfiler& operator=(const PeriodicProfiler&) = delete;

  // The profiler's counter selection: attachment 0x71000001 changes the normal selection, any
  // other the capture selection. Selecting a listed counter or deselecting one that is not listed
  // changes nothing; otherwise the monitor is rebuilt when the changed selection is in use.
  void selectCounter(uint8_t enable, uint32_t attachment, int32_t group, int32_t counter);
  // 0 normal sampling, 1 capture sampling; a change rebuilds the monitor.
  void setSamplingType(uint32_t type);
  // The application's latest context and queue (the monitor is rebuilt on them).
  void setContext(cl_context context);
  void setCommandQueue(cl_command_queue queue);
  // The application releases a context (null: one the sampler is not told): the sampler's monitor
  // on it goes and the context is never used again; channel 0 is then flushed after each batch.
  void releaseContext(cl_context context = nullptr);
  // Right before the application releases a queue (null: one the sampler is not told): a begun
  // monitor on it is ended and the queue is never used again.
  void stopPerfMonitor(cl_command_queue queue = nullptr);

  // Right before a launch on queue: the before read, and the launch's record for endPerf; null
  // when nothing is sampled (no selected counter, no monitor, a read the driver refused).
  LaunchSample* beginPerf(cl_command_queue queue);
  // Right after the launch: the after read, whose completion sends the records with the launch's
  // logging id. Takes the record in every case (null does nothing).
  void endPerf(LaunchSample* sample, uint32_t loggingId);
  static void CL_CALLBACK perfReadComplete(cl_event event, cl_int status, void* sample);

  // After reads whose results have not been sent yet.
  bool readsPending() const;
  uint32_t readsInFlight() const;
  // Waits at most ms milliseconds until no after read is in flight; true when none is. The reads
  // complete on the driver's threads: any thread may wait for them.
  bool waitForReads(uint32_t ms) const;

  uint32_t samplingType() const;
  // The entries of a selection (0 normal, 1 capture), in order.
  std::vector<YCLToolsPerfCounter> selection(uint32_t which) const;

  // What the callbacks share with the sampler; it lives as long as either needs it.
  struct Shared;

 private:
  struct Group {
    std::vector<cl_perfmonitor_counter_tsvr> counters;
    uint32_t id = 0;
  };

  bool getGroupInfo();
  cl_perfmonitor_counter_tsvr getPerfMonitorForCounterAndGroup(int32_t group, int32_t counter);
  // Under lock_: ends, flushes and releases the monitor, then builds it again from the selection
  // in use on the sampler's queue and context.
  void reloadCLPerfCounter();
  void releaseMonitor();
  void buildMonitor();
  // Takes queue as the sampler's queue, with its context and device.
  void adoptQueue(cl_command_queue queue);

  std::shared_ptr<Shared> shared_;
  mutable std::mutex lock_;  // every field below
  cl_device_id device_ = nullptr;         // the counters' device: the first GPU device
  cl_device_id queueDevice_ = nullptr;    // the device of queue_
  cl_context context_ = nullptr;         // the application's latest context
  cl_command_queue queue_ = nullptr;      // the queue the monitor is on
  cl_context queueContext_ = nullptr;     // its context, on which the monitor is made
  uint32_t type_ = YCL_SAMPLING_NORMAL;
  uint32_t resultSize_ = 0;
  uint8_t begun_ = 0;
  bool attempted_ = false;  // a monitor was asked for on queue_ and context_ since the last change
  cl_perfmonitor_tsvr monitor_ = nullptr;
  uint64_t generation_ = 1;  // advanced whenever the monitor goes
  cl_event event_ = nullptr;  // the latest begin or after read: the next before read waits for it
  bool groupsLoaded_ = false;
  std::vector<Group> groups_;
};

#endif

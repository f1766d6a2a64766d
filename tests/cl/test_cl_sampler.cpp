// Counter sampling around kernel launches on the stand-in's performance monitor over PoCL: the two
// selections and when the monitor is rebuilt, the reads around a launch on its own queue, the
// metric records and the batch end, launches whose selection changed, refused reads, released
// queues and contexts, the end of a capture waiting for reads in flight, and launches from two
// threads at once. Every path leaves the stand-in's ledger balanced.
//
// The stand-in's counters: group 1 counts commands (1 kernels enqueued, 2 work-items enqueued).
#include <string.h>

#include <algorithm>
#include <thread>

#include "cl_layer_fixture.h"

namespace {

using y3dtest::Token;

constexpr uint32_t kNormal = 0x71000001u, kPerLaunch = 0x71000002u;
constexpr uint32_t kMetric = 0x0102000Bu, kBatchEnd = 0x01020017u;
constexpr int kCreateMonitor = 120, kReadMonitor = 125;
constexpr int kMonitorSlots[] = {118, 119, 120, 121, 122, 123, 124, 125, 126};

struct Sample {
  uint32_t source, group, counter;
  uint64_t value;
  bool operator==(const Sample& o) const {
    return source == o.source && group == o.group && counter == o.counter && value == o.value;
  }
};
std::ostream& operator<<(std::ostream& os, const Sample& s) {
  return os << "{" << s.source << " " << s.group << ":" << s.counter << " = " << s.value << "}";
}
using Samples = std::vector<Sample>;

class ClSampler : public ClLayerTest {
 protected:
  void SetUp() override {
    ClLayerTest::SetUp();
    sampler = &instance->sampler;
    sampler->setContext(session->context);
    sampler->setCommandQueue(session->queue);
  }
  void TearDown() override {
    for (uint32_t attachment : {kNormal, kPerLaunch})
      for (const YCLToolsPerfCounter& c : sampler->selection(attachment == kNormal ? 0 : 1))
        sampler->selectCounter(0, attachment, int32_t(c.group), int32_t(c.counter));
    sampler->setSamplingType(0);
    sampler->stopPerfMonitor();
    ClLayerTest::TearDown();
  }
  // One sampled launch; answers the driver's result of the launch.
  cl_int sampledLaunch(cl_command_queue queue, uint32_t loggingId, size_t items = kItems, cl_uint waits = 0,
                       const cl_event* waitList = nullptr) {
    PeriodicProfiler::LaunchSample* s = sampler->beginPerf(queue);
    const cl_int r = launch(queue, kernel, items, waits, waitList);
    sampler->endPerf(s, loggingId);
    return r;
  }
  // A sampled launch held back until the answered event is completed.
  cl_event heldLaunch(uint32_t loggingId) {
    cl_int e = CL_SUCCESS;
    cl_event gate = clCreateUserEvent(session->context, &e);
    EXPECT_EQ(e, CL_SUCCESS);
    EXPECT_EQ(sampledLaunch(session->queue, loggingId, kItems, 1, &gate), CL_SUCCESS);
    return gate;
  }
  void drain() {
    clFinish(session->queue);
    ASSERT_TRUE(cltest::waitFor([&] { return !sampler->readsPending(); }));
  }
  static uint64_t monitorCalls(const ystandin_cl_ledger& l) {
    uint64_t n = 0;
    for (int slot : kMonitorSlots) n += l.calls[slot];
    return n;
  }
  // The metric records, each checked for its fixed fields; batch ends as {0, 0, 0, 0}.
  static Samples samples(const std::vector<Token>& tokens) {
    Samples out;
    for (const Token& t : only(tokens, {kMetric, kBatchEnd})) {
      EXPECT_EQ(t.instance, 0u);
      if (t.id == kBatchEnd) {
        EXPECT_TRUE(t.payload.empty());
        out.push_back({0, 0, 0, 0});
        continue;
      }
      EXPECT_EQ(t.payload.size(), 56u);
      EXPECT_EQ(t.word(0), 56u);
      EXPECT_EQ(t.word(1), 3u);
      EXPECT_EQ(t.word(3), kPerLaunch);
      for (int w : {4, 5, 6, 7, 8}) EXPECT_EQ(t.word(w), 0u) << "word " << w;
      EXPECT_EQ(t.word(11), 0x72000002u);
      uint64_t value = 0;
      memcpy(&value, t.payload.data() + 48, 8);
      out.push_back({t.word(2), t.word(9), t.word(10), value});
    }
    return out;
  }
  PeriodicProfiler* sampler = nullptr;
};

TEST_F(ClSampler, SelectionsChangeOnceAndRebuildOnlyTheMonitorInUse) {
  struct Step {
    uint8_t enable;
    uint32_t attachment;
    int32_t group, counter;
    uint64_t monitorsMade;  // by this step
    size_t normal, capture;  // entries afterwards
  };
  const Step steps[] = {
      {1, kNormal, 1, 1, 1, 1, 0},     // selected: rebuilt
      {1, kNormal, 1, 1, 0, 1, 0},     // again: nothing
      {0, kNormal, 2, 1, 0, 1, 0},     // not selected: nothing
      {1, kPerLaunch, 1, 2, 0, 1, 1},  // capture selection, not in use: built at the begin of capture
      {1, 0x12345u, 2, 1, 0, 1, 2},    // any other attachment is the capture selection
      {1, kNormal, 1, 2, 1, 2, 2},
      {0, kNormal, 1, 1, 1, 1, 2},  // deselected: rebuilt with the rest
  };
  for (const Step& s : steps) {
    ystandinCLTestLedger(1);
    sampler->selectCounter(s.enable, s.attachment, s.group, s.counter);
    EXPECT_EQ(ledger().calls[kCreateMonitor], s.monitorsMade) << int(s.group) << ":" << int(s.counter);
    EXPECT_EQ(sampler->selection(0).size(), s.normal);
    EXPECT_EQ(sampler->selection(1).size(), s.capture);
  }
  const std::vector<YCLToolsPerfCounter> normal = sampler->selection(0);
  EXPECT_EQ(normal[0].group, 1u);
  EXPECT_EQ(normal[0].counter, 2u);
  ystandinCLTestLedger(1);
  sampler->setSamplingType(1);
  sampler->setSamplingType(1);
  EXPECT_EQ(ledger().calls[kCreateMonitor], 1u);
  EXPECT_EQ(sampler->samplingType(), 1u);
}

TEST_F(ClSampler, ALaunchWithoutSelectedCountersEnqueuesNothingExtra) {
  ystandinCLTestLedger(1);
  EXPECT_EQ(sampledLaunch(session->queue, 7), CL_SUCCESS);
  drain();
  EXPECT_EQ(monitorCalls(ledger()), 0u);
  EXPECT_EQ(contents(), std::vector<cl_int>(kItems, 1));
}

TEST_F(ClSampler, EachLaunchSendsOneRecordPerCounterInSelectionOrderThenTheBatchEnd) {
  sampler->selectCounter(1, kNormal, 1, 2);
  sampler->selectCounter(1, kNormal, 1, 1);
  ystandinCLTestLedger(1);
  const size_t from = mark();
  ASSERT_EQ(sampledLaunch(session->queue, 41, 64), CL_SUCCESS);
  ASSERT_EQ(sampledLaunch(session->queue, 42, 16), CL_SUCCESS);
  drain();
  EXPECT_EQ(samples(since(from)), (Samples{{41, 1, 2, 64}, {41, 1, 1, 1}, {0, 0, 0, 0},
                                          {42, 1, 2, 16}, {42, 1, 1, 1}, {0, 0, 0, 0}}));
  // The kernel ran as it does without sampling.
  EXPECT_EQ(contents()[0], 2);
  sampler->stopPerfMonitor(session->queue);
  expectBalanced(ledger());
}

TEST_F(ClSampler, TheReadsGoOnTheLaunchsOwnQueue) {
  cl_int e = CL_SUCCESS;
  cl_command_queue other = clCreateCommandQueue(session->context, session->device, 0, &e);
  ASSERT_EQ(e, CL_SUCCESS);
  sampler->selectCounter(1, kNormal, 1, 1);
  sampler->selectCounter(1, kNormal, 1, 2);
  // Work held back on the first queue: reads there would not bracket the launch on the other.
  cl_event gate = clCreateUserEvent(session->context, &e);
  ASSERT_EQ(e, CL_SUCCESS);
  ASSERT_EQ(launch(session->queue, kernel, kItems, 1, &gate), CL_SUCCESS);
  const size_t from = mark();
  ASSERT_EQ(sampledLaunch(other, 5, 32), CL_SUCCESS);
  clFinish(other);
  ASSERT_TRUE(cltest::waitFor([&] { return !sampler->readsPending(); }));
  clSetUserEventStatus(gate, CL_COMPLETE);
  clReleaseEvent(gate);
  drain();
  EXPECT_EQ(samples(since(from)), (Samples{{5, 1, 1, 1}, {5, 1, 2, 32}, {0, 0, 0, 0}}));
  sampler->stopPerfMonitor(other);
  clReleaseCommandQueue(other);
  expectBalanced(ledger());
}

TEST_F(ClSampler, ALaunchWhoseSelectionChangedSizeSendsNothing) {
  sampler->selectCounter(1, kNormal, 1, 1);
  const size_t from = mark();
  cl_event gate = heldLaunch(9);
  sampler->selectCounter(1, kNormal, 1, 2);  // before the launch's results are in
  clSetUserEventStatus(gate, CL_COMPLETE);
  clReleaseEvent(gate);
  drain();
  EXPECT_EQ(samples(since(from)), Samples{});
  // The next launch samples both.
  ASSERT_EQ(sampledLaunch(session->queue, 10), CL_SUCCESS);
  drain();
  EXPECT_EQ(samples(since(from)), (Samples{{10, 1, 1, 1}, {10, 1, 2, kItems}, {0, 0, 0, 0}}));
  sampler->stopPerfMonitor(session->queue);
  expectBalanced(ledger());
}

TEST_F(ClSampler, RefusedReadsSendNothingAndLeaveNothingBehind) {
  sampler->selectCounter(1, kNormal, 1, 1);
  const size_t from = mark();
  // The before read refused: no record for endPerf.
  ystandinCLTestFailSlot(kReadMonitor, 1);
  EXPECT_EQ(sampler->beginPerf(session->queue), nullptr);
  sampler->endPerf(nullptr, 1);
  // The after read refused: the record goes once the before read is done.
  ystandinCLTestFailSlot(kReadMonitor, 0);
  PeriodicProfiler::LaunchSample* s = sampler->beginPerf(session->queue);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(launch(session->queue, kernel), CL_SUCCESS);
  ystandinCLTestFailSlot(kReadMonitor, 1);
  sampler->endPerf(s, 2);
  ystandinCLTestFailSlot(kReadMonitor, 0);
  // A launch whose monitor was rebuilt between its two reads.
  s = sampler->beginPerf(session->queue);
  ASSERT_NE(s, nullptr);
  sampler->selectCounter(1, kPerLaunch, 2, 1);
  sampler->setSamplingType(1);
  sampler->endPerf(s, 3);
  drain();
  EXPECT_FALSE(sampler->readsPending());
  EXPECT_EQ(samples(since(from)), Samples{});
  sampler->stopPerfMonitor(session->queue);
  expectBalanced(ledger());
}

// A driver answering a negative counter count for a group is not believed: no monitor is made
// and no launch is sampled (a sampler of its own: the instance's has loaded the groups already).
TEST_F(ClSampler, ANegativeCounterCountIsRejected) {
  ystandinCLTestSwitch(YSTANDIN_CL_NEGATIVE_COUNTERS, 1);
  PeriodicProfiler fresh;
  fresh.setContext(session->context);
  fresh.setCommandQueue(session->queue);
  fresh.selectCounter(1, kNormal, 1, 1);
  const size_t from = mark();
  PeriodicProfiler::LaunchSample* s = fresh.beginPerf(session->queue);
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(launch(session->queue, kernel), CL_SUCCESS);
  fresh.endPerf(s, 5);
  drain();
  const ystandin_cl_ledger l = ledger();
  EXPECT_GT(l.calls[118], 0u) << "the groups were asked for";
  EXPECT_EQ(l.calls[kCreateMonitor], 0u);
  EXPECT_EQ(l.calls[kReadMonitor], 0u);
  EXPECT_EQ(samples(since(from)), Samples{});
  // Answered sensibly again, the same selection is sampled.
  ystandinCLTestSwitch(YSTANDIN_CL_NEGATIVE_COUNTERS, 0);
  PeriodicProfiler sane;
  sane.setContext(session->context);
  sane.setCommandQueue(session->queue);
  sane.selectCounter(1, kNormal, 1, 1);
  s = sane.beginPerf(session->queue);
  EXPECT_NE(s, nullptr);
  ASSERT_EQ(launch(session->queue, kernel), CL_SUCCESS);
  sane.endPerf(s, 6);
  drain();
  ASSERT_TRUE(sane.waitForReads(5000));
  EXPECT_EQ(samples(since(from)), (Samples{{6, 1, 1, 1}, {0, 0, 0, 0}}));
  sane.stopPerfMonitor(session->queue);
  expectBalanced(ledger());
}

TEST_F(ClSampler, ReleasedQueuesAndContextsAreNeverUsedAgain) {
  sampler->selectCounter(1, kNormal, 1, 1);
  ASSERT_EQ(sampledLaunch(session->queue, 1), CL_SUCCESS);
  drain();
  ystandinCLTestJournal(1);
  sampler->stopPerfMonitor(session->queue);
  sampler->releaseContext(session->context);
  // A selection change now finds no queue to build on.
  ystandinCLTestLedger(1);
  sampler->selectCounter(1, kNormal, 1, 2);
  EXPECT_EQ(monitorCalls(ledger()), 0u);
  // The next launch brings its queue again; with the context released channel 0 is flushed after
  // each batch.
  const size_t from = mark();
  ASSERT_EQ(sampledLaunch(session->queue, 2), CL_SUCCESS);
  drain();
  const std::vector<Token> records = only(capture->tokens(), {kMetric, kBatchEnd});
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records.back().id, kBatchEnd);
  EXPECT_EQ(samples(since(from)), (Samples{{2, 1, 1, 1}, {2, 1, 2, kItems}, {0, 0, 0, 0}}));
  sampler->setContext(session->context);
  sampler->stopPerfMonitor(session->queue);
  expectBalanced(ledger());
}

TEST_F(ClSampler, CaptureSamplingUsesTheCaptureSelection) {
  sampler->selectCounter(1, kNormal, 1, 1);
  sampler->selectCounter(1, kPerLaunch, 1, 2);
  const size_t from = mark();
  ASSERT_EQ(sampledLaunch(session->queue, 1), CL_SUCCESS);
  sampler->setSamplingType(1);
  ASSERT_EQ(sampledLaunch(session->queue, 2, 8), CL_SUCCESS);
  sampler->setSamplingType(0);
  ASSERT_EQ(sampledLaunch(session->queue, 3), CL_SUCCESS);
  drain();
  EXPECT_EQ(samples(since(from)), (Samples{{1, 1, 1, 1}, {0, 0, 0, 0}, {2, 1, 2, 8}, {0, 0, 0, 0}, {3, 1, 1, 1},
                                          {0, 0, 0, 0}}));
  sampler->stopPerfMonitor(session->queue);
  expectBalanced(ledger());
}

TEST_F(ClSampler, TheEndOfACaptureWaitsForReadsInFlight) {
  sampler->selectCounter(1, kNormal, 1, 1);
  const size_t from = mark();
  cl_event gate = heldLaunch(11);
  clFlush(session->queue);
  EXPECT_TRUE(sampler->readsPending());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    clSetUserEventStatus(gate, CL_COMPLETE);
  });
  instance->flushAllControllersEvents(true);
  EXPECT_FALSE(sampler->readsPending());
  release.join();
  clReleaseEvent(gate);
  EXPECT_EQ(samples(since(from)), (Samples{{11, 1, 1, 1}, {0, 0, 0, 0}}));
  sampler->stopPerfMonitor(session->queue);
  drain();
  expectBalanced(ledger());
}

TEST_F(ClSampler, TheProfilersEndOfCaptureSendsTheSamplesOfEveryLaunchBeforeTheCaptureEnd) {
  auto decode = [](uint32_t id, uint32_t instanceWord) {
    const uint32_t token[3] = {id, 0, instanceWord};
    (id >> 24 == 0x08 ? yclToolsYXDecodeStream : y3dToolsYXDecodeStream)(token, sizeof token);
  };
  decode(0x01020002u, 0);  // attach; the registration goes at the next frame boundary
  y3dToolsNewFrame(core);
  const uint32_t select[9] = {0x0102000Au, 24, 0xCBCBCBCBu, 0, 3, kPerLaunch, 1, 1, 1};
  yclToolsYXDecodeStream(select, sizeof select);
  decode(0x08020003u, 0xCBCBCBCBu);
  const size_t from = mark();
  cl_event gate = heldLaunch(12);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    clSetUserEventStatus(gate, CL_COMPLETE);
  });
  decode(0x08020004u, 0xCBCBCBCBu);
  release.join();
  clReleaseEvent(gate);
  const std::vector<uint32_t> got = y3dtest::tokenIds(since(from));
  const auto metric = std::find(got.begin(), got.end(), kMetric);
  const auto end = std::find(got.begin(), got.end(), 0x08020005u);
  ASSERT_NE(metric, got.end());
  ASSERT_NE(end, got.end());
  EXPECT_LT(metric, end);
  EXPECT_EQ(sampler->samplingType(), 0u);
  sampler->stopPerfMonitor(session->queue);
  drain();
  expectBalanced(ledger());
}

TEST_F(ClSampler, ClSamplerThreadsLaunchAtOnceEachWithItsOwnRecords) {
  sampler->selectCounter(1, kNormal, 1, 1);
  sampler->selectCounter(1, kNormal, 1, 2);
  const size_t from = mark();
  constexpr uint32_t kLaunches = 20;
  auto run = [&](uint32_t first) {
    for (uint32_t i = 0; i < kLaunches; ++i) EXPECT_EQ(sampledLaunch(session->queue, first + i, 4), CL_SUCCESS);
  };
  std::thread a(run, 100), b(run, 200);
  // Selection changes from the socket thread meanwhile.
  for (int i = 0; i < 5; ++i) {
    sampler->selectCounter(1, kPerLaunch, 2, 1);
    sampler->selectCounter(0, kPerLaunch, 2, 1);
  }
  a.join();
  b.join();
  drain();
  // Each launch sent both records with its own id and the batch end, or nothing.
  const std::vector<Sample> got = samples(since(from));
  ASSERT_EQ(got.size() % 3, 0u);
  std::vector<uint32_t> seen;
  for (size_t i = 0; i < got.size(); i += 3) {
    // The other thread's launch may fall between a launch's reads: the values are not checked.
    EXPECT_EQ(got[i].source, got[i + 1].source);
    EXPECT_EQ(got[i].counter, 1u);
    EXPECT_EQ(got[i + 1].counter, 2u);
    EXPECT_EQ(got[i + 2].source, 0u);
    seen.push_back(got[i].source);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen.size(), 2 * kLaunches);
  sampler->stopPerfMonitor(session->queue);
  expectBalanced(ledger());
}

}  // namespace

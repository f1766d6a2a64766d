// Counter monitors, the GPU scope and the driver-time profile, through the exported entry points,
// the core commands and the frame boundary, over the scriptable fake GL ES 2/3 driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "android_log.h"
#include "android_properties.h"
#include "fake_gl2_driver.h"
#include "hwx_test_control.h"
#include "recording_modules.h"
#include "token_reader.h"
#include "y3dtools.h"
#include "y3dtools_state.h"
#include "y3dtools_testing.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using y3dtest::Token;

namespace {

using Bytes = std::vector<uint8_t>;
using Record = _YSTREAMYGCYXProfilerMetricsReport;

// The wire values of the attachments and value types, written out here.
constexpr uint32_t kTimeSlice = 0x71000001;
// The attachment word of a request chooses the queue: a kTimeSlice counter is sampled between
// frame boundaries, a kPerDraw counter between the begin and end calls around a draw. The same
// word comes back in the attachment field of the records.
constexpr uint32_t kPerDraw = 0x71000002;
constexpr uint32_t kTypeU32 = 0x72000001, kTypeU64 = 0x72000002, kTypeFloat = 0x72000003, kTypePercent = 0x72000004;
// Changes of the global mode show up in the fake's log as core_glEnable or core_glDisable with
// this value as argument.
constexpr uint32_t kGlobalMode = 0x8FA0;

// The low byte goes first, so 0x71000002 becomes 02 00 00 71 whatever the byte order of the host.
void appendWord(Bytes& b, uint32_t w) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
}
// The low word goes first, which makes the eight bytes one little-endian 64-bit value.
void appendU64(Bytes& b, uint64_t v) {
  appendWord(b, static_cast<uint32_t>(v));
  appendWord(b, static_cast<uint32_t>(v >> 32));
}

// A command is three header words (the id, the payload length in bytes and a zero) followed by the
// payload. cmd(YGC_RESOLVE_REPORT, {1}) is thus 16 bytes: id, 4, 0, 1.
Bytes cmd(uint32_t id, std::vector<uint32_t> words = {}) {
  Bytes b;
  appendWord(b, id);
  appendWord(b, static_cast<uint32_t>(words.size() * 4));
  appendWord(b, 0);
  for (uint32_t w : words) appendWord(b, w);
  return b;
}

// The run from a heap block of exactly its size.
void decode(const Bytes& run) {
  // A vector may own spare capacity behind its last byte. This block has none, so a decoder that
  // reads past the run leaves the allocation, where a memory checker can catch it.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[run.size()]);
  memcpy(exact.get(), run.data(), run.size());
  y3dToolsYXDecodeStream(exact.get(), run.size());
}

// The tests pass a period of 0, which makes each frame boundary end the running slice, so they
// need no clock. Depth is the number of ring slots.
Bytes metricsPeriodStart(uint32_t periodMs, uint32_t depth, uint32_t globalMode = 0) {
  return cmd(YGC_METRICS_PERIOD_START, {0, periodMs, depth, globalMode});
}
// The parameter order is not the wire order: api is second on the wire but last here, so that it
// can default to 1, the value the core queues sample.
Bytes metricsRequest(uint32_t attachment, uint32_t enable, uint32_t group, uint32_t counter, uint32_t api = 1) {
  return cmd(YGC_METRICS_REQUEST, {0, api, attachment, enable, group, counter});
}

// Copies the bit pattern instead of converting the number: 1.5f gives 0x3FC00000, not 1.
uint32_t floatBits(float f) {
  uint32_t w;
  memcpy(&w, &f, 4);
  return w;
}

// Reads all eight value bytes even for 32-bit types, so comparing a u32 counter with 101 also
// checks that the upper four bytes of the field are zero.
uint64_t valueOf(const Record& r) {
  uint64_t v;
  memcpy(&v, r.value, 8);
  return v;
}

// Opaque GL ES 2/3 instances and driver context handles.
void* const kInstanceA = reinterpret_cast<void*>(0xA000);
// The handles are made-up numbers with no memory behind them. They can be passed on and compared
// but not dereferenced. SetUp ties instance A to context A and instance B to context B.
void* const kInstanceB = reinterpret_cast<void*>(0xB000);
void* const kContextA = reinterpret_cast<void*>(0xCA00);
void* const kContextB = reinterpret_cast<void*>(0xCB00);
void* const kEGLContext = reinterpret_cast<void*>(0xE600);

// On a negative result the buffer is not read, since nothing says it was filled; the caller gets
// an empty string.
std::string libraryPath(uint32_t index) {
  char path[Y3D_LIBRARY_PATH_MAX];
  return GetLibraryPathC(index, path, sizeof(path)) < 0 ? std::string() : std::string(path);
}

// Fixture that gives each test a fresh tools state over the fake driver. A test feeds commands
// with decode(), moves time on with frame(), and then looks at two outputs: the tokens captured
// from the log and the list of driver calls. Both outputs pile up until they are cleared, so a
// test clears them just before the step it wants to measure.
class Monitors : public ::testing::Test {
 protected:
  // The current EGL context, the current instance and the context behind each instance are
  // scripted before y3dToolsInit runs. A failed ASSERT leaves this function early with state_
  // still null, and GoogleTest then skips the test body but still runs TearDown.
  void SetUp() override {
    android_test_property_clear();
    android_test_property_set("debug.egl.profiler", "0");
    gl2_ = dlopen(libraryPath(Y3D_LIB_GLES2_DRIVER).c_str(), RTLD_NOW);
    egl_ = dlopen(libraryPath(Y3D_LIB_EGL_DRIVER).c_str(), RTLD_NOW);
    ASSERT_NE(gl2_, nullptr);
    ASSERT_NE(egl_, nullptr);
    ASSERT_TRUE(fake_.load(gl2_));
    setEGLContext_ = reinterpret_cast<void (*)(void*)>(dlsym(egl_, "fake_egl_set_current_context"));
    ASSERT_NE(setEGLContext_, nullptr);
    fake_.reset();
    setEGLContext_(kEGLContext);
    y3dfake::clearGL2Script();
    y3dfake::setGL2CurrentInstance(kInstanceA);
    y3dfake::setGL2DriverContext(kInstanceA, kContextA);
    y3dfake::setGL2DriverContext(kInstanceB, kContextB);
    capture_ = std::make_unique<y3dtest::ChannelZeroCapture>();
    // Taken after the capture object exists and just before the state is made, so a test that
    // compares the count after release() measures the state and what was allocated through it, not
    // the fixture.
    allocationsBefore_ = hwx_test_live_allocations();
    state_ = y3dToolsInit();
    ASSERT_NE(state_, nullptr);
    // Drops the driver calls and log output of the start-up, so that the counts in a test begin at
    // zero.
    fake_.clearCalls();
    capture_->clear();
  }
  void TearDown() override {
    // The state goes first, because releasing it deletes monitors through the fake driver, which
    // must still be loaded and scripted. The libraries are closed after the last use of function
    // pointers taken from them. The null checks cover a SetUp that stopped half-way.
    release();
    capture_.reset();
    y3dfake::clearGL2Script();
    if (setEGLContext_) setEGLContext_(nullptr);
    if (fake_.reset) fake_.reset();
    if (gl2_) dlclose(gl2_);
    if (egl_) dlclose(egl_);
    android_test_property_clear();
  }
  // Clears the pointer, so a test may release early to check for leaks and TearDown will not
  // release the same state twice.
  void release() {
    if (!state_) return;
    y3dToolsRelease(state_);
    state_ = nullptr;
  }

  void frame() { y3dToolsNewFrame(state_); }

  // Output is buffered in the state, so it is flushed before the capture is read. The result holds
  // the matching tokens since the last capture_->clear(), not just the new ones: a second call
  // returns the earlier tokens again.
  std::vector<Token> tokens(uint32_t id) {
    y3dToolsLogFlushLogBuffer(state_, 0);
    std::vector<Token> out;
    for (const Token& t : capture_->tokens())
      if (t.id == id) out.push_back(t);
    return out;
  }

  // The metric records sent so far, each checked for its header and fixed fields.
  std::vector<Record> records() {
    std::vector<Record> out;
    for (const Token& t : tokens(YGC_METRICS_REPORT)) {
      EXPECT_EQ(t.size, 56u);
      EXPECT_EQ(t.instance, 0u);
      // A failed EXPECT does not leave the loop, so a payload of the wrong length has to be
      // skipped here; the memcpy below would otherwise read beyond a short one.
      if (t.payload.size() != sizeof(Record)) continue;
      Record r;
      memcpy(&r, t.payload.data(), sizeof(r));
      EXPECT_EQ(r.size, 56u);
      EXPECT_EQ(r.api, 1u);
      EXPECT_EQ(r.sourceId, 0u);
      EXPECT_EQ(r.reserved, 0u);
      // Milliseconds are the microseconds cut off, not rounded: 1999 us must be reported as 1 ms.
      EXPECT_EQ(r.elapsedMs, static_cast<uint32_t>(r.elapsedUs / 1000));
      out.push_back(r);
    }
    return out;
  }
  // Keeps the order in which the records were sent and runs the header checks of records() on the
  // way.
  std::vector<uint32_t> sliceIds() {
    std::vector<uint32_t> ids;
    for (const Record& r : records()) ids.push_back(r.sliceId);
    return ids;
  }

  // The first call, with no buffer, returns the number of logged calls and sizes the vector; the
  // second fills it. The log runs from the last clearCalls().
  std::vector<fake_gl2_call> driverCalls() {
    std::vector<fake_gl2_call> calls(fake_.calls(nullptr, 0));
    fake_.calls(calls.data(), static_cast<uint32_t>(calls.size()));
    return calls;
  }
  std::vector<fake_gl2_call> driverCalls(const std::string& name) {
    std::vector<fake_gl2_call> out;
    for (const fake_gl2_call& c : driverCalls())
      if (name == c.name) out.push_back(c);
    return out;
  }
  size_t count(const std::string& name) { return driverCalls(name).size(); }
  // Counts log entries whose name starts with "foreign:". The context tests require zero of them.
  size_t foreignCalls() {
    size_t n = 0;
    for (const fake_gl2_call& c : driverCalls()) n += strncmp(c.name, "foreign:", 8) == 0 ? 1 : 0;
    return n;
  }

  // Time slices on every frame boundary over a ring of `depth` slots.
  void sampleTimeSlices(uint32_t depth, std::vector<std::pair<uint32_t, uint32_t>> counters) {
    // Depth is set before the counters are requested. The ring itself is built by a later begin,
    // so nothing here needs monitors yet.
    decode(metricsPeriodStart(0, depth));
    for (auto [group, counter] : counters) decode(metricsRequest(kTimeSlice, 1, group, counter));
  }

  _Y3DToolsState* state_ = nullptr;
  void* gl2_ = nullptr;
  void* egl_ = nullptr;
  FakeGL2Controls fake_;
  void (*setEGLContext_)(void*) = nullptr;
  std::unique_ptr<y3dtest::ChannelZeroCapture> capture_;
  long allocationsBefore_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Time-slice queue through the metrics commands and the frame boundary.

TEST_F(Monitors, TimeSliceRingSendsEachSliceDepthMinusOneSlicesLater) {
  fake_.defineCounter(5, 7, FAKE_GL_UNSIGNED_INT, 0);
  sampleTimeSlices(3, {{5, 7}});
  // Boundary k begins slice k; the value a slice carries is the one the driver has at its end.
  frame();
  // With three slots, slice 1 is sent when slice 3 ends and slice 2 when slice 4 ends. The new
  // value is set before the boundary because a slice takes the value at its end: slice 1 carries
  // 101, slice 4 carries 104.
  for (uint32_t slice = 1; slice <= 4; ++slice) {
    fake_.defineCounter(5, 7, FAKE_GL_UNSIGNED_INT, 100 + slice);
    frame();  // ends slice `slice`
    if (slice <= 2) {
      EXPECT_TRUE(records().empty()) << "slice " << slice;
    }
  }
  EXPECT_THAT(sliceIds(), ElementsAre(1u, 2u));
  // After four ended slices, 3 and 4 wait in the ring and 5 is running, which fills the three
  // slots. The last argument, 1, asks for the records to be sent; with 0 the flush drops them.
  y3dToolsMonitorQueueFlush(state_, state_->timeSliceQueue, 1);
  std::vector<Record> r = records();
  ASSERT_EQ(r.size(), 5u) << "the flush ends the running slice 5 and sends 3, 4 and 5";
  for (uint32_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i].sliceId, i + 1);
    EXPECT_EQ(r[i].attachment, kTimeSlice);
    EXPECT_EQ(r[i].counterGroup, 5u);
    EXPECT_EQ(r[i].counter, 7u);
    EXPECT_EQ(r[i].valueType, kTypeU32);
    EXPECT_EQ(valueOf(r[i]), i < 4 ? 101u + i : 104u) << "slice 5 ended at the flush, with the last value";
  }
  // Three slots were made once, one monitor each, and one counter selected on each.
  EXPECT_EQ(count("core_glGenPerfMonitorsAMD"), 3u);
  EXPECT_EQ(fake_.liveMonitors(kContextA), 3u);
  // The release has to come before the allocation check, and the live count shows that the
  // monitors were deleted in the driver as well as freed here.
  release();
  EXPECT_EQ(fake_.liveMonitors(kContextA), 0u);
  EXPECT_EQ(hwx_test_live_allocations(), allocationsBefore_);
}

// The unknown type stands third on purpose. Its entry is 8 bytes long, so the three counters after
// it come out right only if the reader steps over it by that width and not by the 12 bytes of a
// u32 entry or the 16 of a u64 entry.
TEST_F(Monitors, EveryValueTypeHasItsTypeWordAndWidth) {
  struct Row {
    uint32_t counter, driverType;
    uint64_t driverValue;
    uint32_t type;
    uint64_t sent;  // the 8 value bytes of the record
  } rows[] = {
      {1, FAKE_GL_UNSIGNED_INT, 0xDEADBEEFu, kTypeU32, 0xDEADBEEFu},
      {2, FAKE_GL_UNSIGNED_INT64_AMD, 0x1122334455667788ull, kTypeU64, 0x1122334455667788ull},
      {3, 0x9999, 0x55, 0x9999, 0},  // unknown: the driver's type, no value, entry of 8 bytes
      {4, FAKE_GL_FLOAT, floatBits(1.5f), kTypeFloat, floatBits(1.5f)},
      {5, FAKE_GL_PERCENTAGE_AMD, floatBits(42.5f), kTypePercent, floatBits(42.5f)},
      {6, FAKE_GL_UNSIGNED_INT, 77, kTypeU32, 77},
  };
  for (const Row& row : rows) fake_.defineCounter(9, row.counter, row.driverType, row.driverValue);
  decode(metricsPeriodStart(0, 1));
  for (const Row& row : rows) decode(metricsRequest(kTimeSlice, 1, 9, row.counter));
  // A begin selects four counters at most: slice 1 samples the first four, slice 2 all six.
  frame();
  frame();  // with one slot, ending a slice sends it
  EXPECT_EQ(records().size(), 4u);
  // records() returns what has piled up since the last clear. Without this the four records of
  // slice 1 would be mixed with the six of slice 2.
  capture_->clear();
  frame();
  std::vector<Record> r = records();
  ASSERT_EQ(r.size(), std::size(rows));
  for (size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(rows[i].counter);
    EXPECT_EQ(r[i].counterGroup, 9u);
    EXPECT_EQ(r[i].counter, rows[i].counter);
    EXPECT_EQ(r[i].valueType, rows[i].type);
    EXPECT_EQ(valueOf(r[i]), rows[i].sent);
    EXPECT_EQ(r[i].sliceId, 2u);
  }
}

// A new depth takes effect at the next begin, so each step sends the command and then crosses one
// boundary. The steps build on each other (3 slots, then 5, then 3, then 3 again) and cannot be
// reordered without new numbers.
TEST_F(Monitors, DepthChangesAppendSlotsOrRebuildThem) {
  fake_.defineCounter(5, 7, FAKE_GL_UNSIGNED_INT, 1);
  sampleTimeSlices(3, {{5, 7}});
  frame();
  EXPECT_EQ(count("core_glGenPerfMonitorsAMD"), 3u);
  EXPECT_EQ(count("core_glSelectPerfMonitorCountersAMD"), 3u + 1u) << "three selections and the slice's clear";

  struct Step {
    uint32_t depth;
    size_t gens, deletes, selections;
  } steps[] = {
      {5, 2, 0, 2},  // deeper: two new slots, counters selected on them only
      {3, 3, 5, 3},  // shallower: every slot rebuilt
      {3, 0, 0, 0},  // unchanged
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.depth);
    fake_.clearCalls();
    decode(metricsPeriodStart(0, s.depth));
    frame();
    EXPECT_EQ(count("core_glGenPerfMonitorsAMD"), s.gens);
    EXPECT_EQ(count("core_glDeletePerfMonitorsAMD"), s.deletes);
    size_t selections = 0;
    // The clear at the start of a slice goes through the same driver function with 0xFFFFFFFF as
    // counter. Leaving it out counts just the real selections.
    for (const fake_gl2_call& c : driverCalls("core_glSelectPerfMonitorCountersAMD")) selections += c.d != 0xFFFFFFFFu;
    EXPECT_EQ(selections, s.selections);
  }
  EXPECT_EQ(fake_.liveMonitors(kContextA), 3u);
}

TEST_F(Monitors, CounterListKeepsOneEntryPerCounterAndStaysPacked) {
  _Y3DToolsMonitorQueue* queue = state_->perDrawQueue;
  // The counters the next begin selects on a fresh ring, in selection order.
  auto selectedOnFirstSlot = [&]() {
    // Drops the ring and has it rebuilt so that the selections can be seen in the call log. The
    // flush ends a slice left running by the previous use, and passing through depth 1 makes the
    // return to 4 count as a change. The slice begun here stays running until the next flush.
    fake_.clearCalls();
    y3dToolsMonitorQueueFlush(state_, queue, 0);
    y3dToolsMonitorQueueFreeMonitors(queue);
    y3dToolsMonitorQueueConfigure(queue, 0, 1);  // a depth change makes the next begin build the ring
    y3dToolsMonitorQueueConfigure(queue, 0, 4);
    y3dToolsMonitorQueueBeginTimeSlice(queue, 1);
    std::vector<uint32_t> counters;
    uint32_t firstName = 0;
    for (const fake_gl2_call& c : driverCalls("core_glSelectPerfMonitorCountersAMD")) {
      if (c.d == 0xFFFFFFFFu) continue;
      // All four slots are given selections in the same begin. Keeping to the first monitor name
      // seen yields the list once instead of once per slot; zero stands for "none seen yet".
      if (!firstName) firstName = c.a;
      if (c.a == firstName) counters.push_back(c.d);
    }
    return counters;
  };
  for (uint32_t c = 1; c <= 3; ++c) fake_.defineCounter(5, c, FAKE_GL_UNSIGNED_INT, c);

  // Through the per-draw metrics request, which latches nothing.
  decode(metricsRequest(kPerDraw, 1, 5, 1));
  // The same request again must find the existing entry and not add a second one.
  decode(metricsRequest(kPerDraw, 1, 5, 1));
  EXPECT_THAT(selectedOnFirstSlot(), ElementsAre(1u));
  decode(metricsRequest(kPerDraw, 0, 5, 1));
  EXPECT_TRUE(selectedOnFirstSlot().empty()) << "an empty list begins nothing";
  EXPECT_EQ(count("core_glBeginPerfMonitorAMD"), 0u);

  for (uint32_t c = 1; c <= 3; ++c) decode(metricsRequest(kPerDraw, 1, 5, c));
  // The list is 1, 2, 3 before this. Removing 3 leaves a hole at the end, entry 1 moves from the
  // front into it, and the list becomes 2, 1. Removal therefore changes the selection order.
  decode(metricsRequest(kPerDraw, 0, 5, 3));
  EXPECT_THAT(selectedOnFirstSlot(), ElementsAre(2u, 1u)) << "the first entry fills the hole and leaves the front";

  // A queue reset before any slot exists keeps its counters; with slots it clears them.
  _Y3DToolsMonitorQueue* fresh = y3dToolsMonitorQueueInit(2, kPerDraw);
  ASSERT_NE(fresh, nullptr);
  // This queue hangs on no state, so no command can reach it: the counter is set by a direct call,
  // and the test has to release the queue itself.
  y3dToolsMonitorQueueSetCounter(fresh, 1, 1, 5, 2);
  y3dToolsMonitorQueueResetAndClearCounters(fresh);
  fake_.clearCalls();
  y3dToolsMonitorQueueBeginTimeSlice(fresh, 1);
  EXPECT_EQ(count("core_glBeginPerfMonitorAMD"), 1u);
  y3dToolsMonitorQueueEndTimeSlice(state_, fresh);
  y3dToolsMonitorQueueResetAndClearCounters(fresh);
  fake_.clearCalls();
  y3dToolsMonitorQueueBeginTimeSlice(fresh, 2);
  // Not even a begin is expected, because the reset emptied the list and an empty list begins
  // nothing.
  EXPECT_TRUE(driverCalls().empty());
  y3dToolsMonitorQueueRelease(fresh);
}

// ---------------------------------------------------------------------------------------------
// Per-draw sampling and the switches between the two ways.

TEST_F(Monitors, PerDrawSlicesAndTheirZeroSlicesGoOutInRingOrder) {
  fake_.defineCounter(3, 4, FAKE_GL_UNSIGNED_INT64_AMD, 0);
  // The counter goes straight into the per-draw queue, while the mode itself is taken up at the
  // next frame boundary. That is why a frame() comes before the first draw.
  decode(metricsRequest(kPerDraw, 1, 3, 4));
  decode(cmd(YGC_RENDER_CALL_METRICS_START, {0, 1}));
  frame();
  _Y3DToolsMonitorQueue* queue = state_->perDrawQueue;
  // What the draw shims do around a draw: the draw's slice, then an empty slice with id 0.
  auto draw = [&](uint32_t number) {
    // The draw gets 1001, 1002 and so on, and the counter drops to 0 for the empty slice after it,
    // so a value attributed to the wrong slice is noticed.
    fake_.defineCounter(3, 4, FAKE_GL_UNSIGNED_INT64_AMD, 1000 + number);
    y3dToolsMonitorQueueBeginTimeSlice(queue, number);
    y3dToolsMonitorQueueEndTimeSlice(state_, queue);
    fake_.defineCounter(3, 4, FAKE_GL_UNSIGNED_INT64_AMD, 0);
    y3dToolsMonitorQueueBeginTimeSlice(queue, 0);
    y3dToolsMonitorQueueEndTimeSlice(state_, queue);
  };
  // Each draw ends two slices, and a slice is sent when the third one after it ends. Draw 1 fills
  // two of four slots and sends nothing; the fourth end sends slice 1; the fifth and sixth, from
  // draw 3, send the first zero slice and slice 2.
  draw(1);
  EXPECT_TRUE(records().empty());
  draw(2);
  EXPECT_THAT(sliceIds(), ElementsAre(1u)) << "four slots: draw 1 comes back once draw 2's pair has run";
  draw(3);
  EXPECT_THAT(sliceIds(), ElementsAre(1u, 0u, 2u));
  // Three slices are still held at this point: the zero slice of draw 2, then draw 3 and its zero
  // slice. The flush sends them in that order.
  frame();  // per-draw mode: the boundary flushes the queue with logging
  EXPECT_THAT(sliceIds(), ElementsAre(1u, 0u, 2u, 0u, 3u, 0u));
  for (const Record& r : records()) {
    EXPECT_EQ(r.attachment, kPerDraw);
    EXPECT_EQ(r.valueType, kTypeU64);
    EXPECT_EQ(valueOf(r), r.sliceId ? 1000u + r.sliceId : 0u);
  }
}

TEST_F(Monitors, SwitchingPerDrawModeFlushesTheOtherQueueAndSetsTheGlobalMode) {
  fake_.defineCounter(5, 7, FAKE_GL_UNSIGNED_INT, 1);
  // Time slices with global mode 2: the boundary that applies it turns the driver's mode on.
  decode(metricsPeriodStart(0, 3, 2));
  decode(metricsRequest(kTimeSlice, 1, 5, 7));
  // Registers the counter with the per-draw queue as well. Without it the draws further down would
  // begin nothing, and there would be no records to send when the mode ends.
  decode(metricsRequest(kPerDraw, 1, 5, 7));
  frame();
  frame();
  frame();  // slices 1 and 2 ended, still in the ring
  ASSERT_TRUE(records().empty());
  // Lists the mode switches in order and checks on the way that no GL ES context is recorded with
  // them. One entry after three boundaries means that the mode is set when it changes, not at each
  // boundary.
  auto modeCalls = [&]() {
    std::vector<std::string> out;
    for (const fake_gl2_call& c : driverCalls())
      if (!strcmp(c.name, "core_glEnable") || !strcmp(c.name, "core_glDisable")) {
        EXPECT_EQ(c.context, nullptr);
        EXPECT_EQ(c.a, kGlobalMode);
        out.push_back(c.name);
      }
    return out;
  };
  EXPECT_THAT(modeCalls(), ElementsAre("core_glEnable"));

  // Entering per-draw mode (its global mode 0) drops the time slices without sending them.
  fake_.clearCalls();
  // The second payload word is the global mode of per-draw sampling. Going from 2 to 0 is a
  // change, so the driver's mode is turned off.
  decode(cmd(YGC_RENDER_CALL_METRICS_START, {0, 0}));
  frame();
  EXPECT_TRUE(records().empty());
  EXPECT_THAT(modeCalls(), ElementsAre("core_glDisable"));
  EXPECT_EQ(state_->active.perDrawMode, 1);

  // Draws after the last boundary of per-draw mode are sent by the boundary that leaves it.
  _Y3DToolsMonitorQueue* queue = state_->perDrawQueue;
  // Two slices do not fill the four slots, so nothing is sent while they run. They depend on the
  // flush at the boundary that leaves the mode.
  for (uint32_t d = 1; d <= 2; ++d) {
    y3dToolsMonitorQueueBeginTimeSlice(queue, d);
    y3dToolsMonitorQueueEndTimeSlice(state_, queue);
  }
  fake_.clearCalls();
  decode(cmd(YGC_RENDER_CALL_METRICS_STOP));
  frame();
  EXPECT_THAT(modeCalls(), ElementsAre("core_glEnable")) << "back to the time slices' global mode 2";
  std::vector<Record> r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].sliceId, 1u);
  EXPECT_EQ(r[1].sliceId, 2u);
  EXPECT_EQ(r[0].attachment, kPerDraw);
  // The pending flag has been used up by that boundary; were it still set, the next one would
  // flush the queue again.
  EXPECT_EQ(state_->perDrawFlushPending, 0);

  // The reset turns the mode off.
  fake_.clearCalls();
  decode(cmd(YGC_CLIENT_RESET));
  frame();
  EXPECT_THAT(modeCalls(), ElementsAre("core_glDisable"));
}

// ---------------------------------------------------------------------------------------------
// Contexts: monitors belong to the context they were made on.

TEST_F(Monitors, WithoutAnInstanceOrACurrentContextNothingIsMadeOrSent) {
  // A single slot makes the silence meaningful: under normal conditions the second boundary would
  // already send slice 1, and the loop below crosses three.
  fake_.defineCounter(5, 7, FAKE_GL_UNSIGNED_INT, 1);
  sampleTimeSlices(1, {{5, 7}});
  struct Case {
    const char* what;
    void* instance;
    void* eglContext;
  } cases[] = {{"no GL ES 2/3 instance", nullptr, kEGLContext}, {"no current EGL context", kInstanceA, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    y3dfake::setGL2CurrentInstance(c.instance);
    setEGLContext_(c.eglContext);
    decode(metricsRequest(kTimeSlice, 0, 5, 7));  // the ring is rebuilt under these conditions
    decode(metricsRequest(kTimeSlice, 1, 5, 7));
    fake_.clearCalls();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(driverCalls().empty());
    EXPECT_TRUE(records().empty());
    // The global mode needs only a current context.
    y3dToolsDrvSetGlobalMode(1);
    // The case without an instance still has an EGL context, so the switch reaches the driver
    // once. Without a current context the driver is not called at all.
    EXPECT_EQ(count("core_glEnable"), c.eglContext ? 1u : 0u);
  }
  release();
  EXPECT_EQ(hwx_test_live_allocations(), allocationsBefore_);
}

TEST_F(Monitors, MonitorsOfAnotherContextAreSkippedAndFreedLocally) {
  fake_.defineCounter(5, 7, FAKE_GL_UNSIGNED_INT, 1);
  sampleTimeSlices(2, {{5, 7}});
  frame();  // two monitors on context A, slice 1 runs
  ASSERT_EQ(fake_.liveMonitors(kContextA), 2u);

  // The thread's instance is now B: context A's monitors are neither ended nor read on B.
  y3dfake::setGL2CurrentInstance(kInstanceB);
  // Clears the calls made on context A, so that the zero counts below cover just what happened
  // after the switch to B.
  fake_.clearCalls();
  frame();
  frame();
  EXPECT_EQ(foreignCalls(), 0u);
  EXPECT_EQ(count("core_glEndPerfMonitorAMD"), 0u);
  EXPECT_EQ(count("core_glGetPerfMonitorCounterDataAMD"), 0u);
  EXPECT_TRUE(records().empty());

  // A monitor made on B is used on B.
  y3dToolsMonitorQueueSetCounter(state_->perDrawQueue, 1, 1, 5, 7);
  // The per-draw queue had no slots yet, so its whole ring of four is made by this begin, on the
  // context current now. The time-slice queue keeps its two monitors from A at the same time.
  y3dToolsMonitorQueueBeginTimeSlice(state_->perDrawQueue, 9);
  y3dToolsMonitorQueueEndTimeSlice(state_, state_->perDrawQueue);
  EXPECT_EQ(fake_.liveMonitors(kContextB), 4u);
  EXPECT_EQ(count("core_glEndPerfMonitorAMD"), 1u);
  EXPECT_EQ(foreignCalls(), 0u);

  // Releasing on B deletes B's monitors and frees A's without calling the driver for them.
  fake_.clearCalls();
  // The live counts tell the two paths apart: B's four monitors are deleted in the driver, while
  // A's two stay alive there and only their local memory is given back. The allocation check
  // proves the latter.
  release();
  EXPECT_EQ(fake_.liveMonitors(kContextB), 0u);
  EXPECT_EQ(fake_.liveMonitors(kContextA), 2u) << "their names stay with context A";
  EXPECT_EQ(foreignCalls(), 0u);
  EXPECT_EQ(hwx_test_live_allocations(), allocationsBefore_);
}

// ---------------------------------------------------------------------------------------------
// Bounds: requests and driver results that do not fit.

TEST_F(Monitors, QueueDepthAndCounterCountAreBounded) {
  _Y3DToolsMonitorQueue* queue = state_->perDrawQueue;
  fake_.defineCounter(5, 0, FAKE_GL_UNSIGNED_INT, 1);
  // The list needs one entry, since a begin on an empty list makes no slots to count. Counter
  // number 0 is a valid counter here, not a sign for "none".
  y3dToolsMonitorQueueSetCounter(queue, 1, 1, 5, 0);
  struct Depth {
    uint32_t asked, slots;
  } depths[] = {{0, 1}, {0xFFFFFFFFu, 64}, {7, 7}};
  // The depth asked for is held between 1 and 64: 0 becomes 1, 0xFFFFFFFF becomes 64, and 7 is
  // taken as it is.
  for (const Depth& d : depths) {
    SCOPED_TRACE(d.asked);
    y3dToolsMonitorQueueConfigure(queue, 0, d.asked);
    fake_.clearCalls();
    y3dToolsMonitorQueueBeginTimeSlice(queue, 1);
    y3dToolsMonitorQueueEndTimeSlice(state_, queue);
    EXPECT_EQ(fake_.liveMonitors(kContextA), d.slots);
  }

  // The 101st counter is refused.
  y3dToolsLogFlushLogBuffer(state_, 0);
  capture_->clear();
  y3dToolsMonitorQueueConfigure(queue, 0, 1);
  // Counter 0 of group 5 is already in the list, so this loop finds room for 99 more. Counters 1
  // to 99 of group 6 are taken and 100 and 101 are refused, which is why the last record checked
  // below is counter 99.
  for (uint32_t c = 1; c <= 101; ++c) {
    fake_.defineCounter(6, c, FAKE_GL_UNSIGNED_INT, c);
    decode(metricsRequest(kPerDraw, 1, 6, c));
  }
  y3dToolsMonitorQueueFlush(state_, queue, 0);
  // Four selections a begin: the hundred counters are all selected after 25 slices.
  for (int slice = 0; slice < 25; ++slice) {
    y3dToolsMonitorQueueBeginTimeSlice(queue, 1);
    y3dToolsMonitorQueueEndTimeSlice(state_, queue);
  }
  y3dToolsLogFlushLogBuffer(state_, 0);
  // Throws away the records of the 25 warm-up slices. The single slice after this must then
  // deliver all hundred counters at once.
  capture_->clear();
  fake_.clearCalls();
  y3dToolsMonitorQueueBeginTimeSlice(queue, 1);
  y3dToolsMonitorQueueEndTimeSlice(state_, queue);
  EXPECT_EQ(count("core_glSelectPerfMonitorCountersAMD"), 1u) << "only the slice's clear";
  std::vector<Record> r = records();
  ASSERT_EQ(r.size(), 100u);
  EXPECT_EQ(r.front().counterGroup, 5u);
  EXPECT_EQ(r.back().counter, 99u);
}

// A peer that changes one counter at a time must not make every boundary reselect every counter on
// every slot (each selection waits 1 ms on the application's thread).
TEST_F(Monitors, ACounterChangeReselectsOnlyItAFewSelectionsABoundary) {
  // Eight slots with ten counters owe 80 selections. At four a boundary that takes 20 boundaries;
  // settle() runs 40, so the second half also shows that nothing more is selected once all is
  // done.
  constexpr uint32_t kDepth = 8, kCounters = 10;
  for (uint32_t c = 1; c <= kCounters; ++c) fake_.defineCounter(6, c, FAKE_GL_UNSIGNED_INT, c);
  decode(metricsPeriodStart(0, kDepth));
  for (uint32_t c = 1; c <= kCounters; ++c) decode(metricsRequest(kTimeSlice, 1, 6, c));
  // Boundaries until nothing is owed; each makes four selections at most.
  auto settle = [&](size_t expectedSelections) {
    size_t total = 0;
    for (int boundary = 0; boundary < 40; ++boundary) {
      fake_.clearCalls();
      frame();
      size_t selections = 0;
      for (const fake_gl2_call& c : driverCalls("core_glSelectPerfMonitorCountersAMD")) selections += c.d != 0xFFFFFFFFu;
      EXPECT_LE(selections, 4u) << "boundary " << boundary;
      // A change of counters must be applied to the existing monitors; building the ring anew
      // would reselect the whole list.
      EXPECT_EQ(count("core_glDeletePerfMonitorsAMD"), 0u) << "no monitor is made anew";
      total += selections;
    }
    EXPECT_EQ(total, expectedSelections);
  };
  settle(kDepth * kCounters);
  EXPECT_EQ(fake_.liveMonitors(kContextA), kDepth);
  struct Change {
    uint32_t enable, counter;
  } changes[] = {{0, 4}, {1, 4}, {1, 4}};
  for (const Change& c : changes) {
    SCOPED_TRACE(c.enable);
    decode(metricsRequest(kTimeSlice, c.enable, 6, c.counter));
    // Removing and adding a counter each cost one selection on each of the 8 slots. The third
    // change enables a counter that is already held and must cost none. Comparing addresses picks
    // out that row, so the loop variable has to stay a reference.
    settle(&c == &changes[2] ? 0 : kDepth);  // one change per slot; a repeat changes nothing
  }
  // Every slice samples the whole list once the ring is settled.
  y3dToolsLogFlushLogBuffer(state_, 0);
  capture_->clear();
  // The ring is full by now, so one boundary sends exactly one slice, and that slice carries all
  // ten counters.
  frame();
  EXPECT_EQ(records().size(), kCounters);
}

// Each case starts with a new state and a reset fake. An entry is a group word, a counter word and
// the value, so the three entries start at bytes 0, 12 and 24 of a 40-byte result.
TEST_F(Monitors, DriverResultsAreReadOnlyWithinWhatTheDriverWrote) {
  // Two u32 counters and a u64 one: a result of 12 + 12 + 16 bytes.
  auto restart = [&]() {
    release();
    fake_.reset();
    fake_.defineCounter(5, 1, FAKE_GL_UNSIGNED_INT, 11);
    fake_.defineCounter(5, 2, FAKE_GL_UNSIGNED_INT, 22);
    fake_.defineCounter(5, 3, FAKE_GL_UNSIGNED_INT64_AMD, 33);
  };
  auto sample = [&]() {
    // With one slot the first boundary begins slice 1 and the second ends and sends it, so after
    // this the records of one slice are there and slice 2 is running.
    state_ = y3dToolsInit();
    ASSERT_NE(state_, nullptr);
    capture_->clear();
    sampleTimeSlices(1, {{5, 1}, {5, 2}, {5, 3}});
    frame();
    frame();
  };
  struct Case {
    const char* what;
    int32_t sizeDelta, writtenDelta;
    bool refuseSecond;
    std::vector<uint32_t> counters;  // the records sent
  } cases[] = {
      {"whole result", 0, 0, false, {1, 2, 3}},
      {"a refused counter has no entry", 0, 0, true, {1, 3}},
      {"size cut inside the last entry", -4, 0, false, {1, 2}},
      {"size cut inside the first entry's header", -33, 0, false, {}},
      {"size larger than the data", 4, 0, false, {}},
      {"written more than the size", 0, 8, false, {}},
      {"written less than the size", 0, -1, false, {}},
      {"a huge size", 0x7FFFFFFF, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    fake_.shapeResult(c.sizeDelta, c.writtenDelta);
    if (c.refuseSecond) fake_.refuseCounter(5, 2);
    sample();
    std::vector<uint32_t> sent;
    for (const Record& r : records()) sent.push_back(r.counter);
    EXPECT_EQ(sent, c.counters);
  }

  // A result of the driver's own making: entries that name counters of other types than the
  // ones selected, the last one cut short.
  restart();
  sample();
  // The reader has to learn the width of an entry from the counter it names, not from what was
  // selected: 8/8 was not requested, but its type is u64. Its entry would need 16 bytes and 12 are
  // left, so the first entry is sent and this one is not.
  fake_.defineCounter(8, 8, FAKE_GL_UNSIGNED_INT64_AMD, 0);
  Bytes raw;
  appendWord(raw, 5);
  appendWord(raw, 1);
  appendWord(raw, 0xAB);  // u32 entry
  appendWord(raw, 8);
  appendWord(raw, 8);
  appendWord(raw, 0xCD);  // a u64 entry with only 4 value bytes
  fake_.setRawResult(raw.data(), static_cast<uint32_t>(raw.size()));
  capture_->clear();
  frame();
  std::vector<Record> r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].counter, 1u);
  EXPECT_EQ(valueOf(r[0]), 0xABu);
}

TEST_F(Monitors, OtherAPIsGetNoMonitorInACoreQueue) {
  _Y3DToolsMonitorQueue* queue = state_->perDrawQueue;
  for (uint32_t api : {0u, 3u, 7u}) {
    SCOPED_TRACE(api);
    y3dToolsMonitorQueueSetCounter(queue, 1, api, 5, 7);
    y3dToolsMonitorQueueBeginTimeSlice(queue, 1);
    y3dToolsMonitorQueueEndTimeSlice(state_, queue);
    y3dToolsMonitorQueueFlush(state_, queue, 1);
    // Takes the counter out again, so that each api value is tried on an otherwise empty list.
    y3dToolsMonitorQueueSetCounter(queue, 0, api, 5, 7);
  }
  EXPECT_TRUE(driverCalls().empty());
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(y3dToolsDrvAllocMonitor(3), nullptr);
  EXPECT_EQ(y3dToolsDrvGetCounterData(3, nullptr, nullptr, 1, kTimeSlice), 0u);
  // The GL monitor takes a null record.
  y3dToolsDrvSelectCounterGPUGL(nullptr, 1, 5, 7);
  y3dToolsDrvBeginMonitorGPUGL(nullptr);
  y3dToolsDrvEndMonitorGPUGL(nullptr);
  y3dToolsDrvClearMonitorGPUGL(nullptr);
  y3dToolsDrvFreeMonitorGPUGL(nullptr);
  Record record;
  // A result of 0 tells the caller that nothing was written, so the record, which is uninitialised
  // here, must not be read.
  EXPECT_EQ(y3dToolsDrvGetCounterDataGPUGL(nullptr, &record, 1, kTimeSlice), 0u);
  // Null queues do nothing.
  y3dToolsMonitorQueueSetCounter(nullptr, 1, 1, 5, 7);
  y3dToolsMonitorQueueBeginTimeSlice(nullptr, 1);
  y3dToolsMonitorQueueEndTimeSlice(state_, nullptr);
  y3dToolsMonitorQueueFlush(state_, nullptr, 1);
  y3dToolsMonitorQueueRelease(nullptr);
}

// ---------------------------------------------------------------------------------------------
// GPU scope.

class GpuScope : public Monitors {
 protected:
  // An ASSERT that fails in the base SetUp returns from that function alone, hence the check
  // before state_ is used. The scope is switched on by a property that is set after the state was
  // made. It also needs an instance entry in the state, so a test that makes a new state must add
  // the entry again.
  void SetUp() override {
    Monitors::SetUp();
    if (HasFatalFailure()) return;
    android_test_property_set("debug.egl.profiler.gpuscope", "1");
    y3dToolsAddYGL2ToolsStateEntry(state_, static_cast<_YGL2ToolsState*>(kInstanceA));
    for (uint32_t p = 1; p <= 5; ++p) fake_.scopeSetPhaseName(p, ("phase-ab-" + std::to_string(p)).c_str());
  }

  // Data of N counters and S samples; the value of counter k in sample j is value(k, j).
  static Bytes scopeData(uint32_t n, uint32_t s, uint64_t (*value)(uint32_t, uint32_t)) {
    // The layout is a 16-byte header, 8 bytes per counter, then per sample one word and 8 bytes
    // per counter, or 16 + 8n + s(4 + 8n) bytes in all: 124 for three counters and three samples.
    // The first value then sits at offset 44, which is not a multiple of 8. The filler words
    // differ from each other, so a reader that is off by a word returns a recognisable value.
    Bytes d;
    appendWord(d, 0xEEEEEEEE);
    appendWord(d, 0xEEEEEEEE);
    appendWord(d, n);
    appendWord(d, s);
    for (uint32_t k = 0; k < n; ++k) {
      appendWord(d, 0xDD);
      appendWord(d, k);
    }
    for (uint32_t j = 0; j < s; ++j) {
      appendWord(d, 0xBB);
      for (uint32_t k = 0; k < n; ++k) appendU64(d, value(k, j));
    }
    return d;
  }
  // The buffer size the fake reports and the bytes it delivers are set apart, so that a test can
  // make them disagree.
  void scriptData(const Bytes& data, uint32_t bufferSize) {
    fake_.scopeSetDataSize(bufferSize);
    fake_.scopeSetData(data.data(), static_cast<uint32_t>(data.size()));
  }
  struct Sample {
    Record record;
    std::vector<uint64_t> values;
  };
  // A scope sample token is a metric record followed by 64-bit values. The record's 8 value bytes
  // hold two words instead of a value: the number of samples and their length in bytes. Three
  // samples give 3 and 24, and a token of 56 + 24 = 80 bytes.
  std::vector<Sample> samples() {
    std::vector<Sample> out;
    for (const Token& t : tokens(YGC_GPUSCOPE_SAMPLE)) {
      EXPECT_EQ(t.instance, 0u);
      EXPECT_GE(t.payload.size(), sizeof(Record));
      if (t.payload.size() < sizeof(Record)) continue;
      Sample s;
      memcpy(&s.record, t.payload.data(), sizeof(Record));
      uint32_t counts[2];
      memcpy(counts, s.record.value, 8);
      EXPECT_EQ(counts[1], counts[0] * 8);
      EXPECT_EQ(t.size, 56 + counts[0] * 8);
      s.values.resize((t.payload.size() - sizeof(Record)) / 8);
      // With no samples the vector may have a null data pointer, which must not be handed to
      // memcpy.
      if (!s.values.empty()) memcpy(s.values.data(), t.payload.data() + sizeof(Record), s.values.size() * 8);
      EXPECT_EQ(s.values.size(), counts[0]);
      out.push_back(s);
    }
    return out;
  }
};

// The names are sent one after another, each closed by a zero byte: five names of ten characters
// take 5 * 11 = 55 bytes. The expected strings are built with an explicit length because they
// contain zero bytes, at the first of which a plain literal would end.
TEST_F(GpuScope, CounterSetTokenCarriesThePhaseNames) {
  struct Case {
    const char* what;
    std::vector<const char*> names;  // phases 1..5
    std::string sent;                // the name bytes
  } cases[] = {
      {"five names of ten characters",
       {"phase-0001", "phase-0002", "phase-0003", "phase-0004", "phase-0005"},
       std::string("phase-0001\0phase-0002\0phase-0003\0phase-0004\0phase-0005\0", 55)},
      {"a long name is cut to 49 characters",
       {"012345678901234567890123456789012345678901234567890123456789", "a", "b", "c", "d"},
       std::string("0123456789012345678901234567890123456789012345678\0a\0b\0c\0d\0", 58)},
      {"a null name is empty", {"a", nullptr, "b", "", "c"}, std::string("a\0\0b\0\0c\0", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Phases are numbered from one, the array from zero.
    for (uint32_t p = 1; p <= 5; ++p) fake_.scopeSetPhaseName(p, c.names[p - 1]);
    capture_->clear();
    fake_.clearCalls();
    decode(metricsRequest(kTimeSlice, 1, 10, 3));
    std::vector<Token> sets = tokens(YGC_GPUSCOPE_COUNTER_SET);
    ASSERT_EQ(sets.size(), 1u);
    const Token& t = sets[0];
    EXPECT_EQ(t.instance, 0u);
    // 20 bytes are the five fixed words. The total is not rounded up to whole words, so the first
    // case is 75 bytes long.
    ASSERT_EQ(t.size, 20 + c.sent.size());
    EXPECT_THAT(std::vector<uint32_t>({t.word(0), t.word(1), t.word(2), t.word(3), t.word(4)}),
                ElementsAre(20u, 10u, 3u, 5u, static_cast<uint32_t>(c.sent.size())));
    EXPECT_EQ(std::string(t.payload.begin() + 20, t.payload.end()), c.sent);
    std::vector<fake_gl2_call> set = driverCalls("core_glSetGpuScopeCounterTSVR");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].context, kContextA);
    EXPECT_STREQ(set[0].text, "SP");
    EXPECT_EQ(set[0].a, 1u);
    EXPECT_EQ(set[0].b, 3u);
    EXPECT_EQ(count("core_glGetGpuScopePhaseInfoTSVR"), 5u);
  }
  EXPECT_TRUE(tokens(YGC_METRICS_REPORT).empty()) << "time-slice requests go to the scope";
}

// The driver lays values out sample by sample, while the tokens go out one per counter, so the
// code has to pick every third value. (k + 1) * 100 + j makes a mix-up visible: the second counter
// must carry 200, 201, 202.
TEST_F(GpuScope, SamplesOfEachCounterGoOutInSampleOrder) {
  fake_.defineCounter(10, 3, FAKE_GL_UNSIGNED_INT64_AMD, 0);
  fake_.defineCounter(2, 8, FAKE_GL_FLOAT, 0);
  fake_.defineCounter(27, 1, 0x7777, 0);  // a type the scope does not know
  Bytes data = scopeData(3, 3, [](uint32_t k, uint32_t j) -> uint64_t { return (k + 1) * 100 + j; });
  scriptData(data, static_cast<uint32_t>(data.size()));
  decode(metricsRequest(kTimeSlice, 1, 10, 3));
  decode(metricsRequest(kTimeSlice, 1, 2, 8));
  decode(metricsRequest(kTimeSlice, 1, 27, 1));
  decode(cmd(YGC_GPUSCOPE_PERIOD_START, {0, 0}));
  frame();  // begins slice 1
  // The log is captured around the end of the slice alone, so the error lines counted below come
  // from this one read of the data.
  android_test_log_capture(1);
  android_test_log_clear();
  capture_->clear();
  fake_.clearCalls();
  frame();  // ends it
  std::vector<Sample> s = samples();
  ASSERT_EQ(s.size(), 3u);
  struct Expected {
    uint32_t group, counter, type;
    std::vector<uint64_t> values;
  } expected[] = {{10, 3, kTypeU64, {100, 101, 102}}, {2, 8, kTypeFloat, {200, 201, 202}}, {27, 1, 0x7777, {0, 0, 0}}};
  for (size_t k = 0; k < s.size(); ++k) {
    SCOPED_TRACE(k);
    const Record& r = s[k].record;
    EXPECT_EQ(r.size, 56u);
    EXPECT_EQ(r.api, 1u);
    EXPECT_EQ(r.sourceId, 0u);
    EXPECT_EQ(r.attachment, kTimeSlice);
    EXPECT_EQ(r.sliceId, 1u);
    EXPECT_EQ(r.elapsedMs, static_cast<uint32_t>(r.elapsedUs / 1000));
    EXPECT_EQ(r.counterGroup, expected[k].group);
    EXPECT_EQ(r.counter, expected[k].counter);
    EXPECT_EQ(r.valueType, expected[k].type);
    EXPECT_EQ(s[k].values, expected[k].values);
  }
  char log[4096];
  android_test_log_read(log, sizeof(log));
  android_test_log_capture(0);
  std::string text(log);
  size_t lines = 0;
  const std::string line = "E/liby3dtools: Unknown Counter Type 0x7777";
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++lines;
  // One line is written per sample of the unknown counter, hence three.
  EXPECT_EQ(lines, 3u) << text;
  ASSERT_FALSE(driverCalls("core_glGetGpuScopeCounterDataTSVR").empty());
  EXPECT_EQ(driverCalls("core_glGetGpuScopeCounterDataTSVR")[0].a, data.size());
  EXPECT_EQ(driverCalls("core_glGetGpuScopeCounterDataTSVR")[0].context, kContextA);
}

TEST_F(GpuScope, PairsFollowTheRequests) {
  fake_.defineCounter(4, 1, FAKE_GL_UNSIGNED_INT, 0);
  fake_.defineCounter(4, 2, FAKE_GL_UNSIGNED_INT, 0);
  // The data describes one counter, which fits the single pair left after the requests below. Data
  // with more counters than pairs would be refused.
  Bytes data = scopeData(1, 1, [](uint32_t, uint32_t) -> uint64_t { return 5; });
  scriptData(data, static_cast<uint32_t>(data.size()));
  decode(metricsRequest(kTimeSlice, 1, 4, 1));
  decode(metricsRequest(kTimeSlice, 1, 4, 2));
  decode(metricsRequest(kTimeSlice, 0, 4, 1));
  capture_->clear();
  fake_.clearCalls();
  // Here the scope differs from the monitor queues, where a repeated request has no effect.
  decode(metricsRequest(kTimeSlice, 1, 4, 2));  // held already: the driver and the profiler hear it again
  EXPECT_EQ(count("core_glSetGpuScopeCounterTSVR"), 1u);
  EXPECT_EQ(tokens(YGC_GPUSCOPE_COUNTER_SET).size(), 1u);
  y3dToolsMonitorGpuScopeBeginTimeSlice(state_->gpuScope, 6);
  y3dToolsMonitorGpuScopeEndTimeSlice(state_, state_->gpuScope);
  std::vector<Sample> s = samples();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].record.counterGroup, 4u);
  EXPECT_EQ(s[0].record.counter, 2u);
  EXPECT_EQ(s[0].record.sliceId, 6u);

  // No pairs, or no data buffer: the slice ends silently.
  decode(metricsRequest(kTimeSlice, 0, 4, 2));
  fake_.clearCalls();
  capture_->clear();
  y3dToolsMonitorGpuScopeEndTimeSlice(state_, state_->gpuScope);
  EXPECT_TRUE(samples().empty());
  EXPECT_EQ(count("core_glGetGpuScopeCounterDataTSVR"), 0u);
  release();
  state_ = y3dToolsInit();
  y3dToolsAddYGL2ToolsStateEntry(state_, static_cast<_YGL2ToolsState*>(kInstanceA));
  // The size has to be zero before the first request reaches a new state. The previous state had
  // already read data with a buffer of the earlier size, so it could not show this case.
  fake_.scopeSetDataSize(0);
  decode(metricsRequest(kTimeSlice, 1, 4, 2));
  fake_.clearCalls();
  y3dToolsMonitorGpuScopeEndTimeSlice(state_, state_->gpuScope);
  EXPECT_TRUE(samples().empty());
  EXPECT_EQ(count("core_glGetGpuScopeCounterDataTSVR"), 0u);

  // Without a GL ES 2/3 instance the scope does nothing at all.
  y3dToolsRemoveYGL2ToolsStateEntry(state_, static_cast<_YGL2ToolsState*>(kInstanceA));
  capture_->clear();
  fake_.clearCalls();
  decode(metricsRequest(kTimeSlice, 1, 4, 1));
  y3dToolsMonitorGpuScopeEndTimeSlice(state_, state_->gpuScope);
  EXPECT_TRUE(driverCalls().empty());
  EXPECT_TRUE(tokens(YGC_GPUSCOPE_COUNTER_SET).empty());
}

TEST_F(GpuScope, GroupsOutsideTheBlockTableAndA101stPairAreRefused) {
  // 27 is the last group with a block name, so 28 is the first one outside. The two large values
  // would be out of range in a different way if the check were signed: 0xFFFFFFFF would read as
  // -1.
  for (uint32_t group : {28u, 0x7FFFFFFFu, 0xFFFFFFFFu}) decode(metricsRequest(kTimeSlice, 1, group, 1));
  EXPECT_TRUE(driverCalls().empty());
  EXPECT_TRUE(tokens(YGC_GPUSCOPE_COUNTER_SET).empty());
  decode(metricsRequest(kTimeSlice, 1, 27, 1));
  ASSERT_EQ(driverCalls("core_glSetGpuScopeCounterTSVR").size(), 1u);
  EXPECT_STREQ(driverCalls("core_glSetGpuScopeCounterTSVR")[0].text, "ALWAYSON");

  // Together with the request above this makes 100 pairs, which fills the table. The next new pair
  // must cause neither a driver call nor a token.
  for (uint32_t c = 2; c <= 100; ++c) decode(metricsRequest(kTimeSlice, 1, 27, c));
  EXPECT_EQ(count("core_glSetGpuScopeCounterTSVR"), 100u);
  capture_->clear();
  decode(metricsRequest(kTimeSlice, 1, 27, 101));
  EXPECT_EQ(count("core_glSetGpuScopeCounterTSVR"), 100u);
  EXPECT_TRUE(tokens(YGC_GPUSCOPE_COUNTER_SET).empty());
  // A held pair still changes, and a freed place takes a new pair.
  decode(metricsRequest(kTimeSlice, 0, 27, 50));
  decode(metricsRequest(kTimeSlice, 1, 27, 101));
  // Disabling pair 50 is call 101 to the driver, and pair 101, which now finds the free place, is
  // call 102.
  EXPECT_EQ(count("core_glSetGpuScopeCounterTSVR"), 102u);
}

// The samples column counts tokens, which go out one per counter: two counters without a single
// sample still make two. For the exact fit, 16 + 2 * 8 + 2 * (4 + 2 * 8) = 72 bytes. In the wrap
// case 0x40000000 samples of 20 bytes are 0x500000000, whose low 32 bits are zero, so a 32-bit sum
// would come to 32 and seem to fit in 4096.
TEST_F(GpuScope, MalformedDataLayoutsEndTheSliceSilently) {
  fake_.defineCounter(1, 1, FAKE_GL_UNSIGNED_INT, 0);
  fake_.defineCounter(1, 2, FAKE_GL_UNSIGNED_INT, 0);
  auto header = [](uint32_t n, uint32_t s, uint32_t total) {
    Bytes d;
    appendWord(d, 0);
    appendWord(d, 0);
    appendWord(d, n);
    appendWord(d, s);
    // Fills up with 0x11 to the wanted total. A total below 16, as in the 8-byte case, cuts the
    // header itself short.
    d.resize(total, 0x11);
    return d;
  };
  struct Case {
    const char* what;
    Bytes data;
    uint32_t bufferSize;
    size_t samples;
  } cases[] = {
      {"layout fits exactly", header(2, 2, 16 + 16 + 2 * 20), 16 + 16 + 2 * 20, 2},
      {"one byte short", header(2, 2, 16 + 16 + 2 * 20), 16 + 16 + 2 * 20 - 1, 0},
      {"buffer smaller than the header", header(1, 1, 8), 8, 0},
      {"no counters", header(0, 5, 64), 64, 0},
      {"more counters than pairs", header(3, 1, 256), 256, 0},
      {"samples beyond the buffer", header(1, 1000, 256), 256, 0},
      {"huge sample count", header(1, 0xFFFFFFFFu, 256), 256, 0},
      {"huge counter count", header(0xFFFFFFFFu, 1, 256), 256, 0},
      {"counts whose 32-bit products wrap", header(2, 0x40000000u, 4096), 4096, 0},
      {"no samples", header(2, 0, 32), 32, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new state for each case, so that the buffer is made for the size of this case and the
    // pairs of the previous one are gone.
    release();
    state_ = y3dToolsInit();
    y3dToolsAddYGL2ToolsStateEntry(state_, static_cast<_YGL2ToolsState*>(kInstanceA));
    scriptData(c.data, c.bufferSize);
    decode(metricsRequest(kTimeSlice, 1, 1, 1));
    decode(metricsRequest(kTimeSlice, 1, 1, 2));
    capture_->clear();
    y3dToolsMonitorGpuScopeBeginTimeSlice(state_->gpuScope, 1);
    y3dToolsMonitorGpuScopeEndTimeSlice(state_, state_->gpuScope);
    EXPECT_EQ(samples().size(), c.samples);
  }
  // These calls have no expectation of their own; they pass by returning without touching the null
  // scope or the empty size.
  y3dToolsMonitorGpuScopeAllocateBuffer(nullptr, 16);
  y3dToolsMonitorGpuScopeAllocateBuffer(state_->gpuScope, 0);
  y3dToolsMonitorGpuScopeSetCounter(state_, nullptr, 1, 1, 1);
  y3dToolsMonitorGpuScopeEndTimeSlice(state_, nullptr);
  y3dToolsMonitorGpuScopeRelease(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Driver-time profile.

Y3DToolsTestDriverProfile profile() {
  // Each call takes a new snapshot. A test that compares several fields of one moment keeps the
  // returned copy.
  Y3DToolsTestDriverProfile p;
  y3dToolsTestGetDriverProfile(&p);
  return p;
}

TEST_F(Monitors, DriverProfileCountsOutermostCallsWhileOn) {
  ASSERT_EQ(profile().on, 0) << "off until the profiler attaches";
  // While the profile is off the pair must not even move the depth, or an attach in between would
  // start from a wrong nesting.
  y3dToolsDriverProfileEnter(Y3D_DRIVER_PROFILE_API_TYPE_0);
  y3dToolsDriverProfileExit();
  EXPECT_EQ(profile().calls[0], 0u);
  EXPECT_EQ(profile().enterDepth, 0u);

  decode(cmd(YGC_CLIENT_REPORT_REQUEST));
  ASSERT_EQ(profile().on, 1);
  y3dToolsDriverProfileEnter(Y3D_DRIVER_PROFILE_API_TYPE_0);
  // The inner call raises the depth to 2 but adds nothing to its own type, and the time between
  // the outer enter and exit goes to the outermost call. The 2 ms sleep gives the lower bound of
  // 2000 us.
  y3dToolsDriverProfileEnter(Y3D_DRIVER_PROFILE_API_TYPE_1);
  EXPECT_EQ(profile().enterDepth, 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  y3dToolsDriverProfileExit();
  y3dToolsDriverProfileExit();
  Y3DToolsTestDriverProfile p = profile();
  EXPECT_EQ(p.calls[0], 1u);
  EXPECT_EQ(p.calls[1], 0u);
  EXPECT_EQ(p.currentType, 0u);
  EXPECT_EQ(p.enterDepth, 0u);
  EXPECT_GE(p.driverTimeUs, 2000u);
  y3dToolsDriverProfileEnter(static_cast<_Y3DToolsDriverProfileAPIType>(5));  // counted apart from neither
  y3dToolsDriverProfileExit();
  EXPECT_EQ(profile().calls[0] + profile().calls[1], 1u);

  // An exit whose enter came before the attach's reset does not wrap the depth.
  y3dToolsDriverProfileEnter(Y3D_DRIVER_PROFILE_API_TYPE_1);
  decode(cmd(YGC_CLIENT_REPORT_REQUEST));
  // The attach has set the depth back to 0, so this exit has nothing to close. Counting down
  // regardless would turn the unsigned depth into its largest value, and no later enter would look
  // outermost.
  y3dToolsDriverProfileExit();
  EXPECT_EQ(profile().enterDepth, 0u);
  y3dToolsDriverProfileEnter(Y3D_DRIVER_PROFILE_API_TYPE_1);
  EXPECT_EQ(profile().enterDepth, 1u);
  EXPECT_EQ(profile().calls[1], 1u);
  // The update drops an enter that is still open but leaves the profile running; releasing the
  // state is what turns it off.
  y3dToolsDriverProfileUpdate();
  EXPECT_EQ(profile().enterDepth, 0u);
  EXPECT_EQ(profile().on, 1);
  release();
  EXPECT_EQ(profile().on, 0);
}

// The commands take effect at the next boundary, hence the frame() before the first resolve. The
// inner exit passes value + 1 and flag 0, so a report sent from the wrong nesting level would show
// a wrong value.
TEST_F(Monitors, ResolveReportGoesToCapturingChannelsThatAskForIt) {
  decode(cmd(YGC_API_START, {0, Y3D_FRAMES_ENDLESS}));
  decode(cmd(YGC_RESOLVE_REPORT, {1}));
  frame();
  auto resolve = [](uint32_t unresolves, uint32_t value, uint8_t flag) {
    y3dToolsDriverProfileResolveEnter();
    y3dToolsDriverProfileResolveEnter();  // nested: only the outermost exit reports
    for (uint32_t i = 0; i < unresolves; ++i) y3dToolsDriverProfileUnresolve();
    y3dToolsDriverProfileResolveExit(value + 1, 0);
    y3dToolsDriverProfileResolveExit(value, flag);
  };
  capture_->clear();
  resolve(2, 7, 1);
  // Reads the capture directly, because the tokens() helper would flush the buffer and spoil the
  // check.
  EXPECT_TRUE(capture_->tokens().empty()) << "the report waits for the next flush";
  resolve(0, 8, 0);
  std::vector<Token> reports = tokens(YGC_RESOLVE_REPORT);
  ASSERT_EQ(reports.size(), 2u);
  // Unlike the metric records, which go out with instance 0, these reports carry the instance word
  // of the state.
  const uint32_t core = y3dInstanceWord(state_);
  for (const Token& t : reports) {
    EXPECT_EQ(t.size, 32u);
    EXPECT_EQ(t.instance, core);
  }
  // Word 1 is the value and word 2 the flag of the outermost exit; word 6 is the number of
  // unresolves since the last report. Words 4 and 5 are left out of the comparison.
  EXPECT_THAT(std::vector<uint32_t>({reports[0].word(0), reports[0].word(1), reports[0].word(2), reports[0].word(3),
                                     reports[0].word(6), reports[0].word(7)}),
              ElementsAre(32u, 7u, 1u, 0u, 2u, 0u));
  EXPECT_EQ(reports[1].word(1), 8u);
  EXPECT_EQ(reports[1].word(6), 0u) << "the count starts again after each report";

  struct Case {
    const char* what;
    Bytes command;
  } silent[] = {{"per-draw mode", cmd(YGC_RENDER_CALL_METRICS_START, {0, 0})},
                {"reports off", cmd(YGC_RESOLVE_REPORT, {0})},
                {"no capture", cmd(YGC_API_STOP)}};
  for (const Case& c : silent) {
    SCOPED_TRACE(c.what);
    decode(c.command);
    frame();
    frame();
    capture_->clear();
    resolve(3, 9, 1);
    EXPECT_TRUE(tokens(YGC_RESOLVE_REPORT).empty());
    EXPECT_EQ(profile().unresolvedCount, 0u) << "cleared all the same";
    // Puts all three conditions back, so that the next case differs from a reporting setup in one
    // point alone. The checks after the loop rely on this too.
    decode(cmd(YGC_RENDER_CALL_METRICS_STOP));
    decode(cmd(YGC_RESOLVE_REPORT, {1}));
    decode(cmd(YGC_API_START, {0, Y3D_FRAMES_ENDLESS}));
    frame();
  }

  // A resolve-exit whose enter came before a reset ends nothing; the next pair reports.
  y3dToolsDriverProfileResolveEnter();
  // The reset sets the depth to zero while a resolve is open. The exit that follows must leave it
  // there, otherwise the next pair would not be seen as outermost.
  y3dToolsDriverProfileReset(1);
  y3dToolsDriverProfileResolveExit(1, 1);
  EXPECT_EQ(profile().resolveDepth, 0u);
  capture_->clear();
  resolve(0, 10, 0);
  EXPECT_EQ(tokens(YGC_RESOLVE_REPORT).size(), 1u);

  // Without a published state the nesting still ends and nothing is written.
  release();
  // The nesting and the unresolve count live outside the state, so they have to be brought back to
  // zero even when there is no state to report to.
  y3dToolsDriverProfileResolveEnter();
  y3dToolsDriverProfileUnresolve();
  y3dToolsDriverProfileResolveExit(1, 1);
  EXPECT_EQ(profile().resolveDepth, 0u);
  EXPECT_EQ(profile().unresolvedCount, 0u);
}

}  // namespace

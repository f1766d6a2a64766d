// The OpenCL layer's records outside the API records, on the stand-in OpenCL driver over PoCL:
// event profiling with its completion callbacks, the event-info record, the sampler and written
// buffer records, and the queue records as queues come and go.
//
// Expected values (token ids, record layouts) are written out here, not taken from the layer.
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cl_instance_fixture.h"

namespace {

using namespace y3dcltest;

uint64_t u64At(const Token& t, size_t word) { return uint64_t(t.word(word)) | uint64_t(t.word(word + 1)) << 32; }

// Keeps the order of the stream. An id that was not sent gives an empty vector, which several
// tests use to show that nothing was reported.
std::vector<Token> withId(const std::vector<Token>& tokens, uint32_t id) {
  std::vector<Token> out;
  for (const Token& t : tokens)
    if (t.id == id) out.push_back(t);
  return out;
}

ystandin_cl_ledger ledger() {
  ystandin_cl_ledger l{};
  ystandinCLTestLedgerRead(&l);
  return l;
}

// A capture that records API calls, with a session whose queue profiles its commands.
class ClRecords : public ClShims {
 protected:
  void SetUp() override {
    ClShims::SetUp();
    session = std::make_unique<ClSession>();
    cl_int e = CL_SUCCESS;
    buffer = clCreateBuffer(session->context, CL_MEM_READ_WRITE, sizeof data, nullptr, &e);
    ASSERT_EQ(e, CL_SUCCESS);
  }
  // Runs even when an assertion in SetUp failed, hence the null check. The buffer goes before the
  // session whose context it was made in.
  void TearDown() override {
    if (buffer) clReleaseMemObject(buffer);
    session.reset();
    ClShims::TearDown();
  }
  // A write of the buffer with its event through event (null: none), through the driver's own entry:
  // past the write's shim, which has event steps of its own.
  cl_int write(cl_event* event, cl_uint waits = 0, const cl_event* waitList = nullptr) {
    // The write does not block, so the driver may read data after this returns. data is a member
    // for that reason, and a test must not change it before the queue is finished.
    return yCLDrvAPI_clEnqueueWriteBuffer(session->queue, buffer, CL_FALSE, 0, sizeof data, data, waits,
                                                 waitList, event);
  }
  // A finished queue is not enough: the driver may run completion callbacks later, on a thread of
  // its own. False means that callbacks were still pending when the wait gave up.
  bool drained() {
    return waitFor([&] { return instance->profiling.pendingCallbacks() == 0; });
  }

  std::unique_ptr<ClSession> session;
  cl_mem buffer = nullptr;
  uint32_t data[64] = {};
};

TEST_F(ClRecords, CompletedCommandsSendTheirFourTimesWithTheirCallsId) {
  ystandinCLTestLedger(1);
  const size_t from = mark();
  // No event pointer of the application: the shim's own event carries the callback, and is
  // released at once; the retain of the registration keeps it until the callback.
  cl_event own = nullptr;
  cl_event* out = YCLToolsProfilingInfo::getEventHandle(nullptr, &own);
  ASSERT_EQ(out, &own);
  ASSERT_EQ(write(out), CL_SUCCESS);
  EXPECT_TRUE(instance->profiling.registerEventCallback(own, 77));
  YCLToolsProfilingInfo::eventHandleRelease(nullptr, &own);
  // The application's own event.
  cl_event mine = nullptr;
  // With a pointer from the application the answer is that same pointer, so the write fills mine
  // and own takes no part.
  ASSERT_EQ(YCLToolsProfilingInfo::getEventHandle(&mine, &own), &mine);
  ASSERT_EQ(write(&mine), CL_SUCCESS);
  EXPECT_TRUE(instance->profiling.registerEventCallback(mine, 78));
  YCLToolsProfilingInfo::eventHandleRelease(&mine, &own);  // not the application's: kept
  ASSERT_EQ(clFinish(session->queue), CL_SUCCESS);
  // Both the tokens and the ledger depend on the callbacks having run, so neither is looked at
  // before the count is back to zero.
  ASSERT_TRUE(drained());
  clReleaseEvent(mine);

  auto records = withId(since(from), 0x08060001u);
  ASSERT_EQ(records.size(), 2u);
  std::vector<uint32_t> ids;
  for (const Token& t : records) {
    // Twelve words: the size, a zero, four times of two words each, the call's id and a zero, so 8
    // + 32 + 8 = 48 bytes.
    ASSERT_EQ(t.payload.size(), 48u);
    EXPECT_EQ(t.instance, kCL);
    EXPECT_EQ(t.word(0), 48u);
    EXPECT_EQ(t.word(1), 0u);
    // The low word comes first: 5 in word 2 and 1 in word 3 read as 0x100000005.
    const uint64_t queued = u64At(t, 2), submit = u64At(t, 4), start = u64At(t, 6), end = u64At(t, 8);
    EXPECT_GT(queued, 0u);
    // Neighbouring times may be equal when the clock is coarse, so only their order is required.
    EXPECT_LE(queued, submit);
    EXPECT_LE(submit, start);
    EXPECT_LE(start, end);
    EXPECT_EQ(t.word(11), 0u);
    ids.push_back(t.word(10));
  }
  // The callbacks of two events may run in either order, so the ids are sorted before they are
  // compared.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<uint32_t>{77, 78}));
  // Every event made, retained and released in balance.
  const ystandin_cl_ledger l = ledger();
  EXPECT_EQ(l.made[YSTANDIN_CL_EVENTS], 2u);
  // Making an event gives it one reference and each retain adds one. With one retain for each
  // registration that is 2 + 2 = 4 releases: one by the handle release, one by the test and two by
  // the callbacks.
  EXPECT_EQ(l.made[YSTANDIN_CL_EVENTS] + l.retained[YSTANDIN_CL_EVENTS], l.released[YSTANDIN_CL_EVENTS]);
}

// Whichever step fails, the registration must answer false and take back what it had done before.
// A count left behind would make a later release wait for a callback that never comes.
TEST_F(ClRecords, ARefusedRegistrationLeavesNoCountRetainOrCallback) {
  const struct {
    const char* name;
    int failingSlot;  // -1: none
    bool nullEvent;
  } cases[] = {
      {"no event", -1, true},
      {"the retain refused", YCL_SLOT_clRetainEvent, false},
      {"the callback refused", YCL_SLOT_clSetEventCallback, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cl_event event = nullptr;
    ASSERT_EQ(write(&event), CL_SUCCESS);
    // The command is complete before the registration, so a callback that got through in spite of
    // the refusal would have nothing left to wait for.
    ASSERT_EQ(clFinish(session->queue), CL_SUCCESS);
    // Counting starts after the write and stops before the test's own release, so the ledger holds
    // just what the registration did.
    ystandinCLTestLedger(1);
    if (c.failingSlot >= 0) ystandinCLTestFailSlot(c.failingSlot, 1);
    const size_t from = mark();
    EXPECT_FALSE(instance->profiling.registerEventCallback(c.nullEvent ? nullptr : event, 5));
    EXPECT_EQ(instance->profiling.pendingCallbacks(), 0u);
    EXPECT_FALSE(instance->profiling.bufferObjectsPending());
    ystandinCLTestClearFaults();
    const ystandin_cl_ledger l = ledger();
    // The counts are compared with each other because a case may fail before or after a retain
    // succeeded: 0 and 0 balance as well as 1 and 1.
    EXPECT_EQ(l.retained[YSTANDIN_CL_EVENTS], l.released[YSTANDIN_CL_EVENTS]);
    EXPECT_TRUE(withId(since(from), 0x08060001u).empty());
    ystandinCLTestLedger(0);
    clReleaseEvent(event);
  }
}

TEST_F(ClRecords, ACallbackAfterTheEndOfCaptureCountsDownAndSendsNothing) {
  cl_int e = CL_SUCCESS;
  // A user event starts out incomplete, and a command that waits for it cannot run until its
  // status is set. This keeps the callback pending for as long as the test needs.
  cl_event gate = clCreateUserEvent(session->context, &e);
  ASSERT_EQ(e, CL_SUCCESS);
  cl_event event = nullptr;
  ASSERT_EQ(write(&event, 1, &gate), CL_SUCCESS);
  ASSERT_TRUE(instance->profiling.registerEventCallback(event, 9));
  EXPECT_TRUE(instance->profiling.bufferObjectsPending());

  decodeCL(0x08020004u);  // the end: the command still waits for its gate
  decodeCL(0x08020006u);
  EXPECT_FALSE(instance->isCapturing());
  const size_t from = mark();
  // The gate has to open before the finish, which would otherwise wait for the held write without
  // end.
  ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
  ASSERT_EQ(clFinish(session->queue), CL_SUCCESS);
  EXPECT_TRUE(drained());
  EXPECT_TRUE(withId(since(from), 0x08060001u).empty());
  clReleaseEvent(event);
  clReleaseEvent(gate);
}

TEST_F(ClRecords, EventInfoNamesTheProducedAndTheWaitedEvents) {
  // Made-up handles, used only as numbers. The record takes the low 32 bits of each:
  // 0x1111222233334444 becomes 0x33334444. The leading 16 is the size of the four fixed words and
  // stays the same however many handles follow.
  const cl_event list[3] = {reinterpret_cast<cl_event>(0x1111222233334444ull),
                            reinterpret_cast<cl_event>(0x5555666677778888ull), reinterpret_cast<cl_event>(0x9ull)};
  const struct {
    uint32_t n;
    const cl_event* list;
    uint32_t produced;
    Words want;
  } cases[] = {
      {3, list, 0xABCDu, {16, 41, 3, 0xABCDu, 0x33334444u, 0x77778888u, 9}},
      {0, nullptr, 0, {16, 41, 0, 0}},
      {2, nullptr, 7, {16, 41, 0, 7}},  // no list: nothing is read
  };
  for (const auto& c : cases) {
    const size_t from = mark();
    YCLToolsProfilingInfo::sendEventInfo(41, c.n, c.list, c.produced);
    auto got = withId(since(from), 0x08060003u);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].instance, kCL);
    EXPECT_EQ(wordsOf(got[0]), c.want);
  }
  // Not capturing: nothing.
  decodeCL(0x08020004u);
  decodeCL(0x08020006u);
  const size_t from = mark();
  YCLToolsProfilingInfo::sendEventInfo(41, 3, list, 1);
  YCLToolsProfilingInfo::sendAsynchTimingInfo(41, 1, 2);
  // Checked without an id, so a token of either call would fail here.
  EXPECT_TRUE(since(from).empty());
}

TEST_F(ClRecords, TheSamplerRecordHoldsWhatTheDriverAnswers) {
  cl_int e = CL_SUCCESS;
  cl_sampler sampler = clCreateSampler(session->context, CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_LINEAR, &e);
  ASSERT_EQ(e, CL_SUCCESS);
  const struct {
    const char* name;
    bool capturing;
    int failingSlot;
    bool sent;
  } cases[] = {
      {"capturing", true, -1, true},
      {"a query refused", true, YCL_SLOT_clGetSamplerInfo, false},
      {"not capturing", false, -1, false},
  };
  // The case that ends the capture has to stay last, because nothing in the loop begins one again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.capturing) {
      decodeCL(0x08020004u);
      decodeCL(0x08020006u);
    }
    if (c.failingSlot >= 0) ystandinCLTestFailSlot(c.failingSlot, 1);
    const size_t from = mark();
    // Asking for an id uses it up, so the record must carry the next one: 40 here means 41 in the
    // record.
    const uint32_t before = instance->getUniqueLoggingID();
    EXPECT_EQ(YCLToolsSampler::SendSamplerInfo(sampler), c.sent);
    ystandinCLTestClearFaults();
    auto got = withId(since(from), 0x08040006u);
    ASSERT_EQ(got.size(), c.sent ? 1u : 0u);
    if (!c.sent) continue;
    EXPECT_EQ(got[0].instance, kCL);
    // The 24 counts the bytes from its own word to the end, six words; the id and the thread
    // before it are left out.
    EXPECT_EQ(wordsOf(got[0]), (Words{before + 1, static_cast<uint32_t>(y3dToolsDrvGetThreadID()), 24, 1,
                                      low(session->context), CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_LINEAR}));
  }
  clReleaseSampler(sampler);
}

TEST_F(ClRecords, TheWrittenBufferRecordCarriesTheHostBytesWhileBuffersAreReported) {
  // Gives every word a different value, so bytes copied from a wrong place would show.
  for (uint32_t i = 0; i < 64; ++i) data[i] = 0x01020304u * i;
  // The fixed 1 and 8 come back as words 5 and 6 of the record.
  const auto send = [&](size_t size, const void* bytes) {
    return YCLToolsData::yclToolsDataSendWriteBuffer(session->queue, buffer, 1, 8, size, bytes);
  };
  // Report flag 2 off: nothing.
  size_t from = mark();
  EXPECT_FALSE(send(16, data));
  EXPECT_TRUE(withId(since(from), 0x08040004u).empty());
  // Only the active flag counts: pending it changes nothing until the next begin of capture.
  decodeCL(0x08020007u, {0, 1, 0, 1, 0, 0, 0, 0, 0});
  EXPECT_FALSE(send(16, data));
  decodeCL(0x08020003u);

  const struct {
    const char* name;
    size_t size;
    const void* bytes;
    bool sent;
  } cases[] = {
      {"16 bytes", 16, data, true},
      {"no bytes", 0, nullptr, true},
      {"bytes missing", 16, nullptr, false},
      {"more than a record holds", size_t(0xFFFFFFFFu), data, false},
  };
  // A null pointer is accepted only with size 0. The largest size has to be refused before any
  // copy: with the 36 bytes of the head it no longer fits 32 bits, and data holds just 256 bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    from = mark();
    const uint32_t before = instance->getUniqueLoggingID();
    EXPECT_EQ(send(c.size, c.bytes), c.sent);
    auto got = withId(since(from), 0x08040004u);
    ASSERT_EQ(got.size(), c.sent ? 1u : 0u);
    if (!c.sent) continue;
    // Nine head words, then the host bytes: 36 + 16 = 52 for the first case. The 28 in word 2
    // again counts from its own word to the end of the head.
    ASSERT_EQ(got[0].payload.size(), 36 + c.size);
    Words head = wordsOf(got[0]);
    // Cuts off the host bytes, which are compared on their own below.
    head.resize(9);
    EXPECT_EQ(head, (Words{before + 1, static_cast<uint32_t>(y3dToolsDrvGetThreadID()), 28, low(session->queue),
                           low(buffer), 1, 8, uint32_t(c.size), low(c.bytes)}));
    if (c.size) {
      EXPECT_EQ(memcmp(got[0].payload.data() + 36, data, c.size), 0);
    }
  }
}

TEST_F(ClRecords, AQueueReleasedForGoodLeavesTheQueueRecords) {
  cl_int e = CL_SUCCESS;
  cl_command_queue queue = clCreateCommandQueue(session->context, session->device, 0, &e);
  ASSERT_EQ(e, CL_SUCCESS);
  instance->addCLDeviceID(session->device);
  instance->addCommandQueueID(session->context, session->device, queue);
  // Only the queue handle is filled in, so the entry is found by that alone, without its context
  // or device.
  const auto listed = [&] { return instance->queues.Find(YCLToolsQueue{queue, nullptr, nullptr}); };
  ASSERT_TRUE(listed());
  // The references go 1, 2, 1, stay at 1 through the refused release, and reach 0 with the last
  // one. Only that last step may take the entry out.
  ASSERT_EQ(clRetainCommandQueue(queue), CL_SUCCESS);
  ASSERT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
  EXPECT_TRUE(listed());  // another reference remains
  ystandinCLTestFailSlot(YCL_SLOT_clReleaseCommandQueue, 1);
  EXPECT_NE(clReleaseCommandQueue(queue), CL_SUCCESS);
  ystandinCLTestClearFaults();
  EXPECT_TRUE(listed());  // a refused release keeps it
  ASSERT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
  EXPECT_FALSE(listed());
  // The end of capture reports no dead queue.
  const size_t from = mark();
  decodeCL(0x08020004u);
  // The handle is dead by now and serves only as a number to compare. The loop also passes when no
  // such token is sent.
  for (const Token& t : withId(since(from), 0x08010009u)) EXPECT_NE(t.word(1), low(queue));
}

// ---- release against what still runs ----

class ClRecordsThreads : public ClRecords {
 protected:
  // A write held back until the gate opens, with the completion callback registered.
  void gatedCallback() {
    cl_int e = CL_SUCCESS;
    gate = clCreateUserEvent(session->context, &e);
    ASSERT_EQ(e, CL_SUCCESS);
    ASSERT_EQ(write(&event, 1, &gate), CL_SUCCESS);
    ASSERT_TRUE(instance->profiling.registerEventCallback(event, 3));
    decodeCL(0x08020004u);  // not capturing: the release ends no capture
    decodeCL(0x08020006u);
  }
  // When this returns the write is complete, but its callback may still be running or about to
  // run.
  void open() {
    clSetUserEventStatus(gate, CL_COMPLETE);
    clFinish(session->queue);
  }
  // The events go before the base class takes the session down. Either is null in a test that did
  // not make it.
  void TearDown() override {
    if (event) clReleaseEvent(event);
    if (gate) clReleaseEvent(gate);
    ClRecords::TearDown();
  }
  // How long yclToolsRelease takes while opener runs.
  template <class Fn>
  std::chrono::milliseconds releaseWhile(Fn opener) {
    // The opener needs a thread of its own because yclToolsRelease blocks this one. It starts
    // before the clock, so a sleep of 100 ms may measure a little less, and the tests ask for 90.
    // The join comes after the clock is read, so the rest of the opener's work is not counted.
    std::thread t(opener);
    const auto start = std::chrono::steady_clock::now();
    yclToolsRelease(nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    t.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(took);
  }
  cl_event gate = nullptr;
  cl_event event = nullptr;
};

TEST_F(ClRecordsThreads, ReleaseWaitsForACallbackStillToRun) {
  gatedCallback();
  const auto took = releaseWhile([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    open();
  });
  EXPECT_GE(took.count(), 90);
  // Ten passes of 500 ms are 5000 ms, a twentieth of that is 250, and 200 ms are left for a busy
  // machine.
  EXPECT_LT(took.count(), 250 + 200);  // the bound: ten 500 ms passes, a twentieth here
  EXPECT_EQ(yclToolsGetInstancePtr(), nullptr);
}

TEST_F(ClRecordsThreads, ReleaseWaitsForAShimStillInTheDriver) {
  cl_int e = CL_SUCCESS;
  gate = clCreateUserEvent(session->context, &e);
  ASSERT_EQ(e, CL_SUCCESS);
  decodeCL(0x08020004u);
  decodeCL(0x08020006u);
  std::atomic<bool> waiting{false};
  std::thread app([&] {
    waiting = true;
    EXPECT_EQ(clWaitForEvents(1, &gate), CL_SUCCESS);  // in the shim, in the driver
  });
  ASSERT_TRUE(waitFor([&] { return waiting.load(); }));
  // The flag is set just before the call, so this gives the thread time to get from there into the
  // driver.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto took = releaseWhile([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    clSetUserEventStatus(gate, CL_COMPLETE);
  });
  app.join();
  EXPECT_GE(took.count(), 90);
  EXPECT_EQ(yclToolsGetInstancePtr(), nullptr);
}

TEST_F(ClRecordsThreads, AnInstanceWhoseCallbackNeverComesIsKeptForIt) {
  gatedCallback();
  // Kept from before the release, which clears the public pointer. Reading through it afterwards
  // relies on the instance being kept while a callback is pending.
  YCLToolsState* released = instance;
  // Nothing opens the gate, so the release runs to its bound of about 250 ms.
  const auto took = releaseWhile([] {});
  EXPECT_GE(took.count(), 240);
  EXPECT_EQ(yclToolsGetInstancePtr(), nullptr);
  // The callback, late, finds its count in the kept instance and sends nothing.
  const size_t from = y3dtest::flushedCount(*capture, nullptr);
  open();
  EXPECT_TRUE(waitFor([&] { return released->profiling.pendingCallbacks() == 0; }));
  EXPECT_TRUE(withId(y3dtest::flushedSince(*capture, nullptr, from), 0x08060001u).empty());
}

TEST_F(ClRecordsThreads, ShimsAgainstCommandsAndARelease) {
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> calls{0};
  std::vector<std::thread> apps;
  for (int t = 0; t < 3; ++t)
    apps.emplace_back([&] {
      char name[256];
      cl_uint args = 0;
      while (!stop) {
        clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof name, name, nullptr);
        clGetMemObjectInfo(buffer, CL_MEM_SIZE, sizeof args, &args, nullptr);
        clFlush(session->queue);
        // Added after a whole round of three, so the count holds only calls that have returned.
        calls += 3;
      }
    });
  for (int i = 0; i < 20; ++i) {
    decodeCL(0x08020003u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    decodeCL(0x08020004u);
    decodeCL(0x08020006u);
  }
  // Leaves a capture running, so the release comes in the middle of one.
  decodeCL(0x08020003u);
  const uint64_t before = calls.load();
  // More than ten rounds beyond the earlier count show that the threads are really calling while
  // the capture is on.
  ASSERT_TRUE(waitFor([&] { return calls.load() > before + 30; }));
  yclToolsRelease(nullptr);  // while they call
  const uint64_t after = calls.load();
  ASSERT_TRUE(waitFor([&] { return calls.load() > after + 30; }));  // straight to the driver now
  stop = true;
  for (auto& t : apps) t.join();
  EXPECT_EQ(yclToolsGetInstancePtr(), nullptr);
}

}  // namespace

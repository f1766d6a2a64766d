// The OpenCL instance in the tools library on the stand-in OpenCL driver over PoCL: the start at
// the driver's first call and the release, the settings and their properties, the registration
// records, the commands, begin and end of capture with the acknowledgement, the logging ids, and
// the virtual-frame thread's parking and wake-up.
//
// Expected values (token ids, record bytes, command ids) are written out here, not taken from the
// layer's own tables.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "android_properties.h"
#include "cl_instance_fixture.h"
#include "hwx_test_control.h"

namespace {

using namespace y3dcltest;

// A second start must not create a second instance or take another driver reference, and a null
// argument to the id query gives the same id as the instance itself.
TEST_F(ClInstance, StartsOnceAnswersItsIdAndReleasesEverything) {
  EXPECT_EQ(yclToolsInit(nullptr), instance);  // a second start is the same instance
  EXPECT_EQ(yclToolsGetInstanceID(nullptr), kCL);
  EXPECT_EQ(yclToolsGetInstanceID(instance), kCL);
  EXPECT_EQ(instance->processId, y3dToolsDrvGetProcessID());
  // The driver table holds one reference for the instance, none for the second start.
  yclToolsIndirectInit();
  // The release returns the count held before it drops one: one reference for the instance plus
  // the one just taken makes 2. The same rule gives 0 further down, when nothing is held any more.
  EXPECT_EQ(yclToolsIndirectRelease(), 2u);

  // The journal starts here so that selects() lists just what the release does.
  ystandinCLTestJournal(1);
  yclToolsRelease(nullptr);
  EXPECT_EQ(yclToolsGetInstancePtr(), nullptr);
  EXPECT_EQ(y3dToolsGetLogFlagsCL(y3dToolsGetInstancePtr()), 0u);
  // The driver was pointed back at itself before the instance went (and again by the table's last
  // reference); a second release does nothing.
  EXPECT_EQ(selects(), (std::vector<int>{0, 0}));
  EXPECT_EQ(yclToolsIndirectRelease(), 0u);
  yclToolsRelease(nullptr);
  // Commands without an instance are skipped.
  decodeCL(0x08020003u);
  // A full release must leave nothing behind that stops a new start.
  ASSERT_NE(yclToolsInit(nullptr), nullptr);
}

// Each row restarts the instance under other properties. Either blocking property is enough to
// turn the blocking start on.
TEST_F(ClInstance, PropertiesSetTheIdleThresholdAndBlockingStart) {
  struct Case {
    const char* threshold;
    const char* blocking;
    const char* debugBlocking;
    uint64_t us;
    uint8_t blockingStart;
  };
  // Unset, zero, negative and non-numeric thresholds fall back to 5 seconds, which is 5000000 us.
  // Valid text is seconds times a million, so "2" gives 2000000, and a number too large for 32
  // bits is held at 0xFFFFFFFF seconds before the 64-bit multiplication. For the blocking
  // properties any non-empty text counts, even "0", while an empty string counts as unset.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 5000000, 0}, {"0", "0", nullptr, 5000000, 1},   {"-3", nullptr, "0", 5000000, 1},
      {"abc", "", "", 5000000, 0},            {"2", nullptr, "1", 2000000, 1},   {"3000", nullptr, nullptr, 3000000000ull, 0},
      {"99999999999999999999", nullptr, nullptr, 0xFFFFFFFFull * 1000000ull, 0},
  };
  for (const Case& c : cases) {
    // The properties take effect at the start, so the running instance has to go before they
    // change.
    yclToolsRelease(nullptr);
    // A null value has to clear what the previous row set: the "3000" row expects no blocking
    // start right after a row that set the debug property to "1".
    android_test_property_set("OMBREL_PROFILER_ENABLE_WAIT_THRESHOLD", c.threshold);
    android_test_property_set("OMBREL_PROFILER_ENABLE_BLOCKING", c.blocking);
    android_test_property_set("debug.cl.enable.blocking", c.debugBlocking);
    YCLToolsState* s = yclToolsInit(nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->idleThresholdUs, c.us) << (c.threshold ? c.threshold : "unset");
    EXPECT_EQ(s->blockingStart, c.blockingStart) << (c.threshold ? c.threshold : "unset");
  }
  // Properties outlive the instance, so they are cleared to keep later starts on the defaults.
  android_test_property_clear();
}

// Attaching makes the instance announce itself. Tokens of other layers can be mixed into the
// stream, so only ids with 0x08 in the top byte are kept before the order is compared.
TEST_F(ClInstance, RegistersWithFiveRecordsInOrderByteForByte) {
  const size_t from = mark();
  attach();
  auto tokens = since(from);
  std::vector<Token> cl;
  for (const Token& t : tokens)
    if ((t.id >> 24) == 0x08) cl.push_back(t);
  ASSERT_EQ(ids(cl), (std::vector<uint32_t>{0x08010003u, 0x08010004u, 0x08010007u, 0x0801000Au, 0x08010006u}));
  for (const Token& t : cl) EXPECT_EQ(t.instance, kCL);
  EXPECT_EQ(wordsOf(cl[0]), (Words{0x08010001u, 1, 0x0802000Au, 6}));
  // 136 bytes are two 4-byte ids followed by a fixed 128-byte text field.
  ASSERT_EQ(cl[1].payload.size(), 136u);
  EXPECT_EQ(cl[1].word(0), kCL);
  // The core's id is cut to its low 32 bits to fit one word of the record.
  EXPECT_EQ(cl[1].word(1), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(y3dToolsGetInstanceID(core))));
  // The string is built with an explicit length of 128 so that it keeps the bytes after the first
  // NUL, which the padding check below needs.
  std::string version(reinterpret_cast<const char*>(cl[1].payload.data()) + 8, 128);
  EXPECT_EQ(version.substr(0, version.find('\0')), deviceText(clDevice(), CL_DEVICE_VERSION));
  EXPECT_EQ(version.find_first_not_of('\0', version.find('\0')), std::string::npos);  // zeros after the text
  EXPECT_EQ(wordsOf(cl[2]), (Words{0x08020001u, 0x0802000Bu}));
  EXPECT_TRUE(cl[3].payload.empty());
  EXPECT_EQ(wordsOf(cl[4]), (Words{4}));
}

// Commands go in as encoded streams and the effect is read from the instance's state, the driver's
// journal or the power control's last value. The steps build on each other, since the pending
// flags set by one command are what the later ones change.
TEST_F(ClInstance, CommandsReachTheInstanceTheSelectorAndThePowerControl) {
  ystandinCLTestJournal(1);
  decodeCL(0x08020001u, {1});
  decodeCL(0x08020001u, {0});
  {
    // A 5-byte connect ends the run: the connect after it is not handled.
    auto bad = command(0x08020001u, {1});
    // Byte 4 is the low byte of the command's size field. The extra zero pushed next makes the
    // stream really hold 5 payload bytes, so the wrong size is what stops the decoder and not a
    // truncated buffer.
    bad[4] = 5;
    bad.push_back(0);
    auto good = command(0x08020001u, {1});
    bad.insert(bad.end(), good.begin(), good.end());
    yclToolsYXDecodeStream(bad.data(), bad.size());
  }
  // Had the malformed command been skipped instead of ending the run, the well-formed one behind
  // it would have added another 1 to this list.
  EXPECT_EQ(selects(), (std::vector<int>{1, 0}));

  // The control is reset first because the count is checked too: both commands must reach it, the
  // one that switches off included. Any non-zero word is passed on as 1, so 7 arrives as 1.
  hwx_test_reset_pwrctrl();
  decodeCL(0x0802000Du, {7});
  EXPECT_EQ(hwx_test_last_pwrctrl().value, 1u);
  decodeCL(0x0802000Du, {0});
  EXPECT_EQ(hwx_test_last_pwrctrl().value, 0u);
  EXPECT_EQ(hwx_test_last_pwrctrl().count, 2u);

  // The override switch is normalised as well, so 2 is stored as 1.
  decodeCL(0x0802000Eu, {2});
  EXPECT_EQ(instance->kernelOverridesEnabled.load(), 1u);
  decodeCL(0x0802000Eu, {0});
  EXPECT_EQ(instance->kernelOverridesEnabled.load(), 0u);

  // Report flags: the low byte of words 1 to 8, pending until a begin of capture.
  decodeCL(0x08020007u, {9, 1, 0x101, 0, 0, 1, 0, 0, 0x1FF});
  // Word 0, here 9, is not a flag, so flag i comes from word i + 1. The cut to a byte turns 0x101
  // into 1 and 0x1FF into 0xFF.
  const uint8_t want[8] = {1, 1, 0, 0, 1, 0, 0, 0xFF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(instance->pending.reports[i].load(), want[i]) << i;
  yclToolsNewFrame();
  EXPECT_EQ(instance->active.reports[0].load(), 0);  // not dirty: nothing becomes active
  // These two commands change the pending set without a flags payload: the first clears flag 0 and
  // the second sets it again.
  decodeCL(0x08020009u);
  EXPECT_EQ(instance->pending.reports[0].load(), 0);
  decodeCL(0x08020008u);
  EXPECT_EQ(instance->pending.reports[0].load(), 1);

  EXPECT_EQ(instance->captureSignal.load(), 0);
  decodeCL(0x08020002u, {1, 2, 3});  // any size
  EXPECT_EQ(instance->captureSignal.load(), 1);

  // The analyzer: a build before its init is ignored; the init takes the switches' low bytes.
  decodeCL(0x08040008u, {0, 0, 0, 0, 0});
  EXPECT_FALSE(instance->analyzer.initialised());
  // The switches are given as 0x101 and 2, with bits above the low byte and a value other than 1,
  // and the init must still be accepted.
  decodeCL(0x0804000Au, {0, 0x101, 2});
  EXPECT_TRUE(instance->analyzer.initialised());
}

// The thread that sends the end command here also sends the acknowledgement afterwards, so an end
// that waited inside the command could only run into its time limit. The command therefore writes
// the end token, returns, and leaves the acknowledgement outstanding.
TEST_F(ClInstance, BeginAndEndOfCaptureByCommandDoNotWaitForTheAcknowledgement) {
  attach();
  // Words 1 and 2 set flags 0 and 1. They stay pending until the begin command copies them to the
  // active set.
  decodeCL(0x08020007u, {0, 1, 1, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(instance->isCapturing());
  decodeCL(0x08020003u);
  EXPECT_TRUE(instance->isCapturing());
  EXPECT_EQ(instance->active.reports[1].load(), 1);  // set before the begin: active at once
  EXPECT_EQ(y3dToolsGetLogFlagsCL(core), 1u);

  cl_device_id device = clDevice();
  // Devices and queues are collected while capturing and written out at the end of the capture.
  // Adding the same handle twice must keep one entry, or the end would write its record twice.
  instance->addCLDeviceID(device);
  instance->addCLDeviceID(device);  // one record
  ClSession session;
  instance->addCommandQueueID(session.context, session.device, session.queue);
  instance->addCommandQueueID(session.context, session.device, session.queue);
  EXPECT_EQ(instance->devices.Count(), 1u);
  EXPECT_EQ(instance->queues.Count(), 1u);

  // The mark comes after the begin and the collecting, so the token list below holds just what the
  // end command writes.
  const size_t from = mark();
  yclToolsTestSetTimeDivisor(1);  // real waits: a wait for the acknowledgement would take 4.5 s
  const auto start = std::chrono::steady_clock::now();
  decodeCL(0x08020004u);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_FALSE(instance->isCapturing());
  // The end of a capture clears the whole active set, so flags of one capture do not carry over
  // into the next.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(instance->active.reports[i].load(), 0) << i;

  auto tokens = since(from);
  // The order matters: the queue and device records belong to the capture and must come before the
  // token that closes it.
  ASSERT_EQ(ids(tokens), (std::vector<uint32_t>{0x08010009u, 0x08010002u, 0x08020005u}));
  // The record opens with its own size, 16 bytes for four words. The handles follow as their low
  // 32 bits, in the order queue, device, context.
  EXPECT_EQ(wordsOf(tokens[0]), (Words{16, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(session.queue)),
                                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(session.device)),
                                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(session.context))}));
  ASSERT_EQ(tokens[1].payload.size(), 6512u);
  EXPECT_EQ(tokens[1].word(0), 6512u);
  EXPECT_EQ(tokens[1].word(2), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(device)));
  EXPECT_TRUE(tokens[2].payload.empty());
  EXPECT_EQ(tokens[2].instance, kCL);
  // Not waiting is not the same as being acknowledged: the request stays open after the command
  // returns, until the next command closes it.
  EXPECT_TRUE(waitingForAck());
  decodeCL(0x08020006u);
  EXPECT_FALSE(waitingForAck());
}

// With false as its argument endCapture blocks its caller until the acknowledgement arrives or the
// waits run out. The test covers no capture at all, an acknowledged end and an end nobody answers.
TEST_F(ClInstance, EndOfCaptureOnAnApplicationThreadWaitsForTheAcknowledgementBounded) {
  attach();
  // Logging off: no capture-end token and no wait.
  size_t from = mark();
  instance->endCapture(false);
  EXPECT_EQ(ids(since(from)), std::vector<uint32_t>{});

  decodeCL(0x08020003u);
  from = mark();
  std::atomic<bool> done{false};
  // The call blocks, so it needs a thread of its own while this one plays the tool that
  // acknowledges. The flag is set after the call returns and so shows whether it is still waiting.
  std::thread app([&] {
    instance->endCapture(false);
    done = true;
  });
  ASSERT_TRUE(waitFor([&] { return waitingForAck(); }));
  EXPECT_FALSE(done.load());  // it waits, without holding the core critical section
  decodeCL(0x08020006u);
  app.join();
  const auto got = ids(since(from));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), 0x08020005u);
  // The end token must be the last one and appear once; waiting must not send it again.
  EXPECT_EQ(std::count(got.begin(), got.end(), 0x08020005u), 1);

  // No acknowledgement: the wait ends by itself after 15 waits.
  decodeCL(0x08020003u);
  // At a time divisor of 1 the 15 waits add up to 4.5 s, or 300 ms each. The capture has to be
  // over even though nobody answered.
  instance->endCapture(false);
  EXPECT_FALSE(instance->isCapturing());
}

// A release in the middle of a capture must still close it for the tool, so the end token has to
// appear in the stream.
TEST_F(ClInstance, ReleaseWhileCapturingEndsTheCaptureFirst) {
  attach();
  decodeCL(0x08020003u);
  const size_t from = mark();
  // The helper has to be running before the release, which blocks this thread while it waits for
  // the acknowledgement.
  std::thread ack = acknowledgeWhenAsked();
  yclToolsRelease(nullptr);
  ack.join();
  std::vector<uint32_t> got = ids(y3dtest::flushedSince(*capture, nullptr, from));
  EXPECT_NE(std::find(got.begin(), got.end(), 0x08020005u), got.end());
}

// ---- threads ----

TEST_F(ClInstance, ClInstanceThreadsLoggingIdsAreUniqueFromManyThreads) {
  // Each thread appends to its own vector and the outer vector is sized beforehand, so the id
  // counter is the one thing the threads contend for.
  constexpr int kThreads = 8, kCalls = 2000;
  const uint32_t first = instance->getUniqueLoggingID();
  EXPECT_GE(first, 1u);
  std::vector<std::vector<uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) got[t].push_back(instance->getUniqueLoggingID());
    });
  for (auto& t : threads) t.join();
  std::set<uint32_t> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), size_t(kThreads * kCalls));
  // With 8 x 2000 = 16000 distinct ids, a smallest of first + 1 and a largest of first + 16000
  // prove that no number was skipped either.
  EXPECT_EQ(*all.begin(), first + 1);
  EXPECT_EQ(*all.rbegin(), first + kThreads * kCalls);
}

// The thread parks once no API call has come for the idle threshold, and a call wakes it. The test
// follows it from its creation through parking, waking and parking again to a release while
// parked.
TEST_F(ClInstance, ClInstanceThreadsTheVirtualFrameThreadParksAndWakes) {
  // A threshold of 1 s, a twentieth in this test: 50 ms.
  yclToolsRelease(nullptr);
  // The threshold is read at the start, so the fixture's instance is released first and a new one
  // is started with the property in place.
  android_test_property_set("OMBREL_PROFILER_ENABLE_WAIT_THRESHOLD", "1");
  instance = yclToolsInit(nullptr);
  android_test_property_clear();
  ASSERT_NE(instance, nullptr);
  // The fixture's core pointer belongs to the released instance and has to be taken again from the
  // new one.
  core = instance->core;
  instance->pendingProfilerCapture();
  ASSERT_TRUE(instance->hasVirtualFrameThread());
  instance->pendingProfilerCapture();  // still one thread
  ASSERT_TRUE(waitFor([&] { return instance->virtualFrameThreadParked(); }));
  // The next call wakes it; calls from many threads meanwhile are never lost.
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) instance->updateLastApiTime();
    });
  for (auto& t : callers) t.join();
  EXPECT_TRUE(waitFor([&] { return !instance->virtualFrameThreadParked(); }, 200));
  // Parks again, and a release while parked ends the thread promptly.
  ASSERT_TRUE(waitFor([&] { return instance->virtualFrameThreadParked(); }));
  // A parked thread has no deadline of its own to rely on, so the release must wake it before it
  // can wait for its end. The bound catches a release that hangs.
  const auto start = std::chrono::steady_clock::now();
  yclToolsRelease(nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(yclToolsGetInstancePtr(), nullptr);
}

// Three threads keep using the instance while this one changes flags and begins and ends captures,
// which brings out races between the decoder and the application paths.
TEST_F(ClInstance, ClInstanceThreadsCommandsAgainstApplicationThreads) {
  attach();
  std::atomic<bool> stop{false};
  std::vector<std::thread> apps;
  for (int t = 0; t < 3; ++t)
    apps.emplace_back([&] {
      while (!stop) {
        instance->updateLastApiTime();
        (void)instance->getUniqueLoggingID();
        (void)instance->isCapturing();
        (void)y3dToolsGetLogFlagsCL(core);
        yclToolsNewFrame();
      }
    });
  for (int i = 0; i < 50; ++i) {
    decodeCL(0x08020007u, {0, 1, 0, 0, 0, 0, 0, 0, 0});
    decodeCL(0x08020003u);
    decodeCL(0x08020004u);
    // Each end leaves an acknowledgement outstanding, so every round answers its own before the
    // next begin.
    decodeCL(0x08020006u);
  }
  // The threads use the instance until they see the flag, so they are joined before its final
  // state is read.
  stop = true;
  for (auto& t : apps) t.join();
  EXPECT_FALSE(instance->isCapturing());
}

}  // namespace

// ---- the shims ----

namespace {

using namespace y3dcltest;

// Each call through a shim writes an API record followed by its timing record. The calls run
// first, and their records are then compared with a table in the same order.
TEST_F(ClShims, RecordsFollowTheirFamiliesLayoutsWithTimingAfterEach) {
  cl_device_id device = clDevice();
  ClSession session;
  // Creating the session makes calls of its own, so the mark is set after it.
  const size_t from = mark();
  cl_platform_id platforms[2] = {};
  ASSERT_EQ(clGetPlatformIDs(2, platforms, nullptr), CL_SUCCESS);  // the count through a substitute
  size_t size = 0;
  ASSERT_EQ(clGetDeviceInfo(device, CL_DEVICE_VERSION, 0, nullptr, &size), CL_SUCCESS);  // a size query
  std::vector<char> text(size);
  ASSERT_EQ(clGetDeviceInfo(device, CL_DEVICE_VERSION, size, text.data(), nullptr), CL_SUCCESS);
  cl_uint refs = 0;
  EXPECT_NE(clGetContextInfo(session.context, 0x7FFF, sizeof refs, &refs, nullptr), CL_SUCCESS);  // fails: no data
  ASSERT_EQ(clRetainContext(session.context), CL_SUCCESS);
  ASSERT_EQ(clReleaseContext(session.context), CL_SUCCESS);
  cl_device_id got[4] = {};
  cl_uint n = 0;
  ASSERT_EQ(clGetDeviceIDs(platforms[0], CL_DEVICE_TYPE_GPU, 4, got, &n), CL_SUCCESS);
  // Nowhere to answer: the driver's refusal, recorded like any call.
  const cl_int refused = clGetDeviceIDs(platforms[0], CL_DEVICE_TYPE_GPU, 1, nullptr, nullptr);
  EXPECT_NE(refused, CL_SUCCESS);

  auto tokens = since(from);
  auto records = apiAndTiming(tokens);
  // Eight calls with two records each; even indexes hold the API record and odd ones the timing
  // record.
  ASSERT_EQ(records.size(), 16u);
  uint32_t lastId = 0;
  for (size_t i = 0; i < records.size(); i += 2) {
    const Token& api = records[i];
    const Token& timing = records[i + 1];
    ASSERT_EQ(timing.id, 0x08060002u);
    EXPECT_EQ(api.instance, kCL);
    EXPECT_EQ(timing.word(6), api.word(0)) << "the timing record has its call's logging id";
    // Logging ids rise strictly from call to call, which lets a reader restore the order of calls.
    EXPECT_GT(api.word(0), lastId);
    lastId = api.word(0);
    EXPECT_EQ(api.word(1), static_cast<uint32_t>(y3dToolsDrvGetThreadID()));
    EXPECT_EQ(timing.word(0), 32u);
    // Start and end times are 64-bit values split over two words with the low word first, so they
    // are joined before the comparison.
    EXPECT_LE(uint64_t(timing.word(2)) | uint64_t(timing.word(3)) << 32, uint64_t(timing.word(4)) | uint64_t(timing.word(5)) << 32);
  }
  const uint32_t ctx = low(session.context), dev = low(device);
  struct Want {
    uint32_t id;
    Words block;  // after the ids, the block's words
    size_t data;  // variable data bytes
  };
  // The first block word is the block's own size, without the two leading ids and the data: 24 for
  // the six words of the first row. Its last word counts the data, 8 for one platform handle, so
  // the payload is 8 + 24 + 8 = 40 bytes. Pointers the application left null stay 0, even where
  // the shim still learned the size. The zero before the device type pads that 64-bit field to an
  // 8-byte boundary.
  const Want want[] = {
      {0x08050002u, {24, 2, low(platforms), 0, CL_SUCCESS, 8}, 8},
      {0x08050005u, {32, dev, CL_DEVICE_VERSION, 0, 0, low(&size), CL_SUCCESS, 0}, 0},
      {0x08050005u, {32, dev, CL_DEVICE_VERSION, uint32_t(size), low(text.data()), 0, CL_SUCCESS, uint32_t(size)}, size},
      {0x0805000Au, {32, ctx, 0x7FFF, 4, low(&refs), 0, uint32_t(CL_INVALID_VALUE), 0}, 0},
      {0x08050008u, {12, ctx, CL_SUCCESS}, 0},
      {0x08050009u, {12, ctx, CL_SUCCESS}, 0},
      {0x08050004u, {40, 0, uint32_t(CL_DEVICE_TYPE_GPU), 0, low(platforms[0]), 4, low(got), low(&n), CL_SUCCESS, 8 * n}, 8 * n},
      {0x08050004u, {40, 0, uint32_t(CL_DEVICE_TYPE_GPU), 0, low(platforms[0]), 1, 0, 0, uint32_t(refused), 0}, 0},
  };
  for (size_t i = 0; i < 8; ++i) {
    const Token& api = records[2 * i];
    SCOPED_TRACE(i);
    EXPECT_EQ(api.id, want[i].id);
    Words block;
    // Words 0 and 1 are the logging id and the thread id, which were checked above, so the block
    // starts at word 2.
    for (size_t w = 2; w < 2 + want[i].block.size(); ++w) block.push_back(api.word(w));
    EXPECT_EQ(block, want[i].block);
    EXPECT_EQ(api.payload.size(), 8 + want[i].block.size() * 4 + want[i].data);
  }
  // The platform handle at full width in the data; the version text as the driver answered it.
  uint64_t handle = 0;
  // The data starts after the 8 bytes of ids and the 24-byte block. Handles in the block are cut
  // to 32 bits, so the data is the one place that has the full value.
  memcpy(&handle, records[0].payload.data() + 8 + 24, 8);
  EXPECT_EQ(handle, reinterpret_cast<uint64_t>(platforms[0]));
  // Index 4 is the API record of the third call, the one that fetched the text; its data follows a
  // 32-byte block.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[4].payload.data()) + 8 + 32, size), std::string(text.data(), size));
  // The device query sent the device's capability record.
  EXPECT_NE(std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.id == 0x08010002u; }), tokens.end());
}

// A shim takes its logging id before it matters whether anything is recorded, so ids keep
// advancing between captures.
TEST_F(ClShims, CallsWhileNotCapturingTakeIdsAndWriteNothing) {
  decodeCL(0x08020004u);
  decodeCL(0x08020006u);
  const size_t from = mark();
  const uint32_t before = instance->getUniqueLoggingID();
  clGetPlatformIDs(0, nullptr, nullptr);
  clFinish(nullptr);
  // The two calls take before + 1 and before + 2, so the next id is before + 3. The finish on a
  // null queue counts although it cannot succeed.
  EXPECT_EQ(instance->getUniqueLoggingID(), before + 3);
  EXPECT_TRUE(apiAndTiming(since(from)).empty());
}

// With flag 1 active, releasing a context ends the capture. The release's own API and timing
// records must be written first, or they would fall outside the capture.
TEST_F(ClShims, ReleasingAContextWithReportFlagOneEndsTheCaptureAfterItsRecords) {
  decodeCL(0x08020007u, {0, 1, 1, 0, 0, 0, 0, 0, 0});
  // The flags are only pending until a begin, so one is sent to make them active.
  decodeCL(0x08020003u);
  ClSession session;
  // The queue is released before the mark so that the context's record is the first one seen; the
  // handle is then cleared because the test has already given it up.
  clReleaseCommandQueue(session.queue);
  session.queue = nullptr;
  const size_t from = mark();
  // The context release runs into the end of capture on this thread and blocks there, so another
  // thread has to acknowledge.
  std::thread ack = acknowledgeWhenAsked();
  ASSERT_EQ(clReleaseContext(session.context), CL_SUCCESS);
  session.context = nullptr;
  ack.join();
  auto got = ids(since(from));
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], 0x08050009u);
  EXPECT_EQ(got[1], 0x08060002u);
  EXPECT_EQ(got.back(), 0x08020005u);
  EXPECT_FALSE(instance->isCapturing());
}

}  // namespace

namespace {

using namespace y3dcltest;

// Upper half of a pointer, for the few blocks that store one at full width as two words.
uint32_t high(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) >> 32); }
// The callbacks do nothing, since the records only need their addresses.
void CL_CALLBACK onDestroyed(cl_mem, void*) {}
void CL_CALLBACK onEvent(cl_event, cl_int, void*) {}

// One call of each of the rows below through the shims, and its record as the system's tables
// give it: the token, the block's words after the two ids, and the data bytes that follow.
TEST_F(ClShims, TheRemainingCallsRecordTheirBlocksAndData) {
  ClSession session;
  cl_int e = CL_SUCCESS;
  // One event is completed here and the other by the user-event-status row. That row must stay
  // ahead of the wait for both events, which would otherwise block for good.
  cl_event done[2] = {clCreateUserEvent(session.context, &e), clCreateUserEvent(session.context, &e)};
  ASSERT_EQ(e, CL_SUCCESS);
  ASSERT_EQ(clSetUserEventStatus(done[1], CL_COMPLETE), CL_SUCCESS);
  cl_uint formatCount = 0;
  ASSERT_EQ(clGetSupportedImageFormats(session.context, CL_MEM_READ_ONLY, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &formatCount),
            CL_SUCCESS);
  ASSERT_GT(formatCount, 0u);
  // Capped at 4, the size of the formats array, and never above what the driver has, so each
  // requested entry is filled.
  const cl_uint asked = std::min<cl_uint>(formatCount, 4);
  const cl_image_format rgba{CL_RGBA, CL_UNORM_INT8};
  const char kName[] = "clGetPerfMonitorInfoTSVR";
  const uint32_t nameBytes = sizeof kName - 1;

  cl_image_format formats[4] = {};
  size_t pitch = 0;
  char argName[64] = {};
  size_t argNameSize = 0;
  cl_command_queue_properties old = 0;
  cl_platform_id icd = nullptr;
  cl_gl_object_type glType = 0;
  cl_GLuint glName = 0;
  const cl_event bad[1] = {nullptr};
  void* found = nullptr;
  void* foundForPlatform = nullptr;
  const uint32_t ctx = low(session.context), dev = low(session.device), queue = low(session.queue);

  struct Case {
    const char* name;
    std::function<cl_int()> call;
    uint32_t id;
    // The expected words are built by a function because result codes, output values and the
    // addresses found are not known until the call has run.
    std::function<Words()> block;  // read after the call: results and out-values
    std::function<uint32_t()> data;
  };
  // Declared before the table because the rows capture it by reference; the loop stores each
  // call's result here before it asks for the expected words.
  cl_int r = CL_SUCCESS;
  const Case cases[] = {
      {"supported formats, the count through a substitute",
       [&] { return clGetSupportedImageFormats(session.context, CL_MEM_READ_ONLY, CL_MEM_OBJECT_IMAGE2D, asked, formats, nullptr); },
       0x08050016u,
       [&] {
         // Twelve words make 48 bytes. The flags and the formats pointer take two words each here,
         // and an image format is 8 bytes, so 4 formats give 32 bytes of data and a payload of 8 +
         // 48 + 32 = 88.
         return Words{48, 0, uint32_t(CL_MEM_READ_ONLY), 0, low(formats), high(formats), ctx, CL_MEM_OBJECT_IMAGE2D, asked, 0,
                      CL_SUCCESS, 8 * asked};
       },
       [&] { return 8 * asked; }},
      {"device image information",
       [&] { return clGetDeviceImageInfoTSVR(session.device, 64, 32, &rgba, CL_IMAGE_ROW_PITCH, sizeof pitch, &pitch, nullptr); },
       0x08050075u,
       [&] {
         // The row accepts either outcome from the driver: on success the pitch follows as data,
         // and on failure both the data size and the data are empty.
         return Words{44, dev, 64, 32, low(&rgba), CL_IMAGE_ROW_PITCH, uint32_t(sizeof pitch), low(&pitch), 0, uint32_t(r),
                      r == CL_SUCCESS ? uint32_t(sizeof pitch) : 0u};
       },
       [&] { return r == CL_SUCCESS ? uint32_t(sizeof pitch) : 0u; }},
      {"kernel argument information: no returned size, no data",
       [&] { return clGetKernelArgInfo(nullptr, 1, CL_KERNEL_ARG_NAME, sizeof argName, argName, &argNameSize); },
       0x08050054u,
       [&] { return Words{32, 0, 1, CL_KERNEL_ARG_NAME, uint32_t(sizeof argName), low(argName), low(&argNameSize), uint32_t(r)}; },
       [] { return 0u; }},
      {"queue property, two 64-bit fields and tail padding",
       [&] { return clSetCommandQueueProperty(session.queue, CL_QUEUE_PROFILING_ENABLE, CL_TRUE, &old); },
       0x0805000Fu,
       [&] { return Words{40, 0, uint32_t(CL_QUEUE_PROFILING_ENABLE), 0, low(&old), high(&old), queue, CL_TRUE, uint32_t(r), 0}; },
       [] { return 0u; }},
      {"destructor callback",
       [&] { return clSetMemObjectDestructorCallback(nullptr, onDestroyed, &glName); },
       0x0805001Au,
       [&] { return Words{20, 0, low(reinterpret_cast<void*>(onDestroyed)), low(&glName), uint32_t(r)}; },
       [] { return 0u; }},
      {"user event status",
       [&] { return clSetUserEventStatus(done[0], CL_COMPLETE); },
       0x08050032u,
       [&] { return Words{16, low(done[0]), uint32_t(CL_COMPLETE), uint32_t(r)}; },
       [] { return 0u; }},
      {"event callback",
       [&] { return clSetEventCallback(nullptr, CL_COMPLETE, onEvent, &glName); },
       0x08050033u,
       [&] { return Words{24, 0, uint32_t(CL_COMPLETE), low(reinterpret_cast<void*>(onEvent)), low(&glName), uint32_t(r)}; },
       [] { return 0u; }},
      {"waiting for two events: the list at full width",
       [&] { return clWaitForEvents(2, done); },
       0x0805002Du,
       [&] { return Words{20, 2, low(done), uint32_t(r), 16}; },
       [] { return 16u; }},
      {"a failed wait still carries its list",
       [&] { return clWaitForEvents(1, bad); },
       0x0805002Du,
       [&] { return Words{20, 1, low(bad), uint32_t(r), 8}; },
       [] { return 8u; }},
      {"a wait without a list",
       [&] { return clWaitForEvents(0, nullptr); },
       0x0805002Du,
       [&] { return Words{20, 0, 0, uint32_t(r), 0}; },
       [] { return 0u; }},
      {"the ICD's platforms, the application's pointers unchanged",
       [&] { return clIcdGetPlatformIDsKHR(1, &icd, nullptr); },
       0x0805005Fu,
       [&] { return Words{20, 1, low(&icd), 0, uint32_t(r)}; },
       [] { return 0u; }},
      {"GL object information",
       [&] { return clGetGLObjectInfo(nullptr, &glType, &glName); },
       0x08050064u,
       [&] { return Words{20, 0, low(&glType), low(&glName), uint32_t(r)}; },
       [] { return 0u; }},
      {"an extension's address: its low byte and the name without its NUL",
       [&] {
         // This function returns a pointer and not a status, so the pointer is kept for the
         // expected block, which holds only its lowest byte.
         found = clGetExtensionFunctionAddress(kName);
         return CL_SUCCESS;
       },
       0x0805004Bu,
       [&] { return Words{16, low(kName), low(found) & 0xFFu, nameBytes}; },
       [&] { return nameBytes; }},
      {"no extension name",
       [&] {
         return clGetExtensionFunctionAddress(nullptr) ? CL_INVALID_VALUE : CL_SUCCESS;
       },
       0x0805004Bu,
       [&] { return Words{16, 0, 0, 0}; },
       [] { return 0u; }},
      {"an extension's address for a platform: no result",
       [&] {
         // The record of this call carries no result, so the address is kept and checked after the
         // loop instead.
         foundForPlatform = clGetExtensionFunctionAddressForPlatform(platform, kName);
         return CL_SUCCESS;
       },
       0x0805005Bu,
       [&] { return Words{12, low(platform), low(kName)}; },
       [] { return 0u; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = mark();
    r = c.call();
    auto records = apiAndTiming(since(from));
    ASSERT_EQ(records.size(), 2u);
    const Token& api = records[0];
    EXPECT_EQ(api.id, c.id);
    EXPECT_EQ(api.instance, kCL);
    EXPECT_EQ(records[1].word(6), api.word(0));
    const Words want = c.block();
    Words block;
    // Reading stops at the end of the payload, so a record that is too short shows up as a block
    // mismatch and not as a read past its end.
    for (size_t w = 2; w < 2 + want.size() && w * 4 < api.payload.size(); ++w) block.push_back(api.word(w));
    EXPECT_EQ(block, want);
    EXPECT_EQ(api.payload.size(), 8 + want.size() * 4 + c.data());
  }
  EXPECT_NE(found, nullptr);
  EXPECT_NE(foundForPlatform, nullptr);

  // The data: the formats and the waited events as the driver and the application hold them, and
  // the wait's event-info record after its timing record.
  size_t from = mark();
  ASSERT_EQ(clWaitForEvents(2, done), CL_SUCCESS);
  auto tokens = since(from);
  // The list is not filtered here, because the event-info record is neither an API nor a timing
  // record and would be dropped.
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[1].id, 0x08060002u);
  EXPECT_EQ(tokens[2].id, 0x08060003u);
  // Four header words make the 16 bytes: the size, the logging id of the wait it belongs to, the
  // event count and a zero. The events follow as their low 32 bits.
  EXPECT_EQ(wordsOf(tokens[2]), (Words{16, tokens[0].word(0), 2, 0, low(done[0]), low(done[1])}));
  // The full 8-byte handles of both events sit behind the ids and the 20-byte block, 16 bytes in
  // all.
  EXPECT_EQ(memcmp(tokens[0].payload.data() + 8 + 20, done, 16), 0);
  from = mark();
  ASSERT_EQ(clGetSupportedImageFormats(session.context, CL_MEM_READ_ONLY, CL_MEM_OBJECT_IMAGE2D, asked, formats, nullptr),
            CL_SUCCESS);
  tokens = apiAndTiming(since(from));
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(memcmp(tokens[0].payload.data() + 8 + 48, formats, 8 * asked), 0);
  from = mark();
  clGetExtensionFunctionAddress(kName);
  tokens = apiAndTiming(since(from));
  ASSERT_EQ(tokens.size(), 2u);
  // The name is stored without its NUL, so the string is built from an explicit length.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tokens[0].payload.data()) + 8 + 16, nameBytes), kName);
  // The events are released last because the comparisons above still use their handles.
  for (cl_event ev : done) clReleaseEvent(ev);
}

}  // namespace

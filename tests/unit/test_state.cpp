// The core state through its exported entry points: lifetime, lists, the capture state machine of
// the frame boundary, reset, abort, the thread mark and the fan-out to the modules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "android_properties.h"
#include "hwx.h"
#include "recording_modules.h"
#include "token_reader.h"
#include "y3dtools.h"
#include "y3dtools_state.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using y3dtest::ChannelZeroCapture;
using y3dtest::Token;

namespace {

// Opaque module instances: the core only passes their pointers on.
template <typename T>
T* fakeInstance(uintptr_t n) {
  // Multiples of 0x10000 give every nonzero n its own non-null address, for example 0x30000 for n
  // = 3. No object lives there, so such a pointer may be compared and handed on but must not be
  // dereferenced.
  return reinterpret_cast<T*>(0x10000 * n);
}

// Each test starts with one reference taken in SetUp. Tests may take more references or give all
// of them back, because TearDown releases only what is still held.
class CoreState : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing before the init keeps calls recorded by an earlier test out of this one. Tests that
    // compare the journal clear it again right before the boundary they look at.
    y3dfake::clearJournal();
    state = y3dToolsInit();
    ASSERT_NE(state, nullptr);
  }
  void TearDown() override {
    // Drops the references a test left behind, one per pass. With three left, refs reads 3, 2 and
    // 1, and the loop ends after the third release. If the test already released the state, the
    // list no longer holds it and the loop does not run.
    while (state && y3dToolsGetStateList() == state) {
      // The count has to be read before the release, because after the last one the state must not
      // be touched again.
      uint32_t refs = state->refCount;
      y3dToolsRelease(state);
      if (refs == 1) break;
    }
    // Properties outlive a state, so one set by a test would otherwise influence the next init.
    android_test_property_clear();
  }

  // What a capture command latches: frames to log on channel 0, applied at the next boundary.
  void latchCapture(uint32_t frames) {
    // The fields belong together, so they are written under the critical section; a boundary on
    // another thread then sees the whole command or nothing of it.
    y3dToolsEnterCriticalSection();
    state->pending.channel[0].framesToLog = frames;
    // Marks the command as one about capturing. Without this flag a latched command changes other
    // settings and leaves a running capture alone, which
    // LatchedCommandDuringCaptureLeavesItRunning relies on.
    state->captureRequestPending = 1;
    state->captureRequestConnection = 0;
    state->syncPending = 1;
    y3dToolsLeaveCriticalSection();
  }

  // Holds the reference from SetUp. A test that releases the state completely has to store a new
  // one here before using it again.
  _Y3DToolsState* state = nullptr;
};

// Tokens carry a 32-bit instance, so the comparison uses the low half of the address where
// pointers are 64 bits wide.
uint32_t core(const _Y3DToolsState* s) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)); }

// A frame or capture token of the core as seen on channel 0.
struct Marker {
  uint32_t id;
  uint32_t frame;  // payload word 1 of frame tokens, 0 for capture tokens
  bool operator==(const Marker& o) const { return id == o.id && frame == o.frame; }
};
// Lets the matchers print readable differences. The stream is switched back to decimal for the
// frame number and stays decimal afterwards.
std::ostream& operator<<(std::ostream& os, const Marker& m) {
  return os << std::hex << "{0x" << m.id << ", " << std::dec << m.frame << "}";
}

// Reduces a token stream to the boundary markers of one instance and keeps their order, so tests
// can compare exact sequences without being disturbed by other token ids.
std::vector<Marker> markers(const std::vector<Token>& tokens, uint32_t instance) {
  std::vector<Marker> out;
  for (const Token& t : tokens) {
    // Writers other than the core use the same channel; their tokens are dropped here by instance.
    if (t.instance != instance) continue;
    if (t.id == YGC_FRAME_START || t.id == YGC_FRAME_STOP)
      out.push_back({t.id, t.word(1)});
    else if (t.id == YGC_API_START || t.id == YGC_API_STOP || t.id == YGC_CLIENT_RESET)
      out.push_back({t.id, 0});
  }
  return out;
}

}  // namespace

TEST_F(CoreState, InitAndReleaseCountReferences) {
  EXPECT_EQ(y3dToolsGetStateList(), state);
  EXPECT_EQ(g_pY3DToolsStateList, state);
  // A second init does not create another state: it returns the listed one and adds a reference.
  // With the one from SetUp, these two calls bring the count to 3.
  EXPECT_EQ(y3dToolsInit(), state);
  EXPECT_EQ(y3dToolsInit(), state);
  EXPECT_EQ(state->refCount, 3u);
  EXPECT_EQ(state->frameNumber, 0u);
  // The slice and draw numbers begin at 1, whereas the frame number begins at 0 and becomes 1 at
  // the first boundary.
  EXPECT_EQ(state->timeSliceId, 1u);
  EXPECT_EQ(state->drawNumber, 1u);
  EXPECT_EQ(y3dToolsGetFrameDelimiters(state), 3u);
  EXPECT_EQ(y3dToolsGetInstanceID(state), state);

  // Two of the three references go; the state has to stay listed and the EGL interface available
  // until the third is released.
  y3dToolsRelease(state);
  y3dToolsRelease(state);
  EXPECT_EQ(y3dToolsGetStateList(), state);
  EXPECT_NE(y3dToolsGetYEGLInterface(), nullptr);
  y3dToolsRelease(state);
  EXPECT_EQ(y3dToolsGetStateList(), nullptr);
  EXPECT_EQ(g_pY3DToolsStateList, nullptr);
  EXPECT_EQ(y3dToolsGetYEGLInterface(), nullptr);
  EXPECT_EQ(y3dToolsGetYCLInterface(), nullptr);

  // A new life starts from scratch.
  state = y3dToolsInit();
  // The new state replaces the released one in the fixture, so TearDown gives back this reference.
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->refCount, 1u);
  EXPECT_EQ(state->frameNumber, 0u);
}

TEST_F(CoreState, NullStateIsIgnored) {
  // The calls without a result pass simply by returning. The getters after them answer 0 for a
  // null state, even the delimiter query, which answers 3 for a fresh one.
  y3dToolsRelease(nullptr);
  y3dToolsNewFrame(nullptr);
  y3dToolsAddYGL2ToolsStateEntry(nullptr, fakeInstance<_YGL2ToolsState>(1));
  EXPECT_EQ(y3dToolsGetLogFlags(nullptr), 0u);
  EXPECT_EQ(y3dToolsGetLogFlagsCL(nullptr), 0u);
  EXPECT_EQ(y3dToolsGetFrameDelimiters(nullptr), 0u);
  EXPECT_EQ(y3dToolsGetResolveLogFlags(nullptr), 0u);
}

TEST_F(CoreState, InstanceLists) {
  auto* a = fakeInstance<_YGL2ToolsState>(1);
  auto* b = fakeInstance<_YGL2ToolsState>(2);
  y3dToolsAddYGL2ToolsStateEntry(state, a);
  y3dToolsAddYGL2ToolsStateEntry(state, a);  // already listed: linked once
  y3dToolsAddYGL2ToolsStateEntry(state, b);
  y3dToolsRemoveYGL2ToolsStateEntry(state, fakeInstance<_YGL2ToolsState>(9));  // unknown: nothing
  int count = 0;
  // Adding a twice and b once must give two nodes; the removal of the unlisted pointer must not
  // change that.
  for (auto* n = state->gl2List; n; n = n->next) ++count;
  EXPECT_EQ(count, 2);
  EXPECT_EQ(state->gl2List->instance, b);  // new nodes go to the head
  y3dToolsRemoveYGL2ToolsStateEntry(state, b);
  ASSERT_NE(state->gl2List, nullptr);
  EXPECT_EQ(state->gl2List->instance, a);
  // Once b is unlinked, a becomes the head, so its back link must be cleared or it would still
  // lead to the removed node.
  EXPECT_EQ(state->gl2List->previous, nullptr);
  y3dToolsRemoveYGL2ToolsStateEntry(state, a);
  EXPECT_EQ(state->gl2List, nullptr);

  // The first OpenCL instance is recorded once and cleared when it leaves.
  auto* cl1 = fakeInstance<YCLToolsState>(3);
  auto* cl2 = fakeInstance<YCLToolsState>(4);
  y3dToolsAddYCLToolsStateEntry(state, cl1);
  y3dToolsAddYCLToolsStateEntry(state, cl2);
  // The first instance added stays recorded, although a later one is linked in after it.
  EXPECT_EQ(state->firstCL, cl1);
  // Removing an instance other than the recorded one must leave firstCL untouched; only the
  // removal of cl1 clears it.
  y3dToolsRemoveYCLToolsStateEntry(state, cl2);
  EXPECT_EQ(state->firstCL, cl1);
  y3dToolsRemoveYCLToolsStateEntry(state, cl1);
  EXPECT_EQ(state->firstCL, nullptr);
}

// The capture state machine over frames: for each capture length, the frame and capture tokens
// each boundary writes on channel 0, and whether the channel logs after it.
struct CaptureCase {
  const char* name;
  uint32_t frames;
  int boundaries;
  // Both vectors need one entry for each of the boundaries, since the test indexes them with the
  // boundary number and does not check their length.
  std::vector<std::vector<Marker>> expected;  // per boundary; frame numbers relative to the start
  std::vector<bool> loggingAfter;
};

// CoreState supplies the state and latchCapture, and WithParamInterface adds GetParam without
// bringing in a second test base class.
class CaptureStateMachine : public CoreState, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(CaptureStateMachine, TokensPerBoundary) {
  const CaptureCase& c = GetParam();
  ChannelZeroCapture capture;
  // Start at a frame number other than 0 so that the numbers in the payloads are checked.
  y3dToolsNewFrame(state);
  y3dToolsNewFrame(state);
  // Two boundaries have passed, so n is 2 and the first frame of the capture must carry the number
  // 3.
  const uint32_t n = state->frameNumber;
  latchCapture(c.frames);
  for (int b = 0; b < c.boundaries; ++b) {
    // Emptied before each boundary, so a comparison covers just the tokens that this boundary
    // wrote.
    capture.clear();
    y3dToolsNewFrame(state);
    std::vector<Marker> expected;
    for (Marker m : c.expected[b]) {
      // Only frame tokens carry a number to shift: with n = 2, an expected frame 1 becomes 3.
      // Capture tokens keep the 0 that markers() gives them.
      if (m.id == YGC_FRAME_START || m.id == YGC_FRAME_STOP) m.frame += n;
      expected.push_back(m);
    }
    EXPECT_THAT(markers(capture.tokens(), core(state)), ElementsAreArray(expected)) << c.name << " boundary " << b + 1;
    // Bit 0 of the log flags stands for channel 0. It is already set after the boundary that
    // starts the capture and already clear after the one that ends it.
    EXPECT_EQ((y3dToolsGetLogFlags(state) & 1) != 0, c.loggingAfter[b]) << c.name << " boundary " << b + 1;
    EXPECT_EQ(capture.error(), "");
  }
  // The number advances at every boundary, including those before and after the capture that write
  // no tokens.
  EXPECT_EQ(state->frameNumber, n + c.boundaries);
}

// A capture of N frames needs N + 1 boundaries: the first opens it, each one between closes a
// frame and opens the next, and the last closes the final frame and the capture. The counted cases
// run one boundary more to show that nothing follows.
INSTANTIATE_TEST_SUITE_P(
    Frames, CaptureStateMachine,
    ::testing::Values(
        CaptureCase{"one frame",
                    1,
                    3,
                    {{{YGC_API_START, 0}, {YGC_FRAME_START, 1}}, {{YGC_FRAME_STOP, 1}, {YGC_API_STOP, 0}}, {}},
                    {true, false, false}},
        CaptureCase{"two frames",
                    2,
                    4,
                    {{{YGC_API_START, 0}, {YGC_FRAME_START, 1}},
                     {{YGC_FRAME_STOP, 1}, {YGC_FRAME_START, 2}},
                     {{YGC_FRAME_STOP, 2}, {YGC_API_STOP, 0}},
                     {}},
                    {true, true, false, false}},
        CaptureCase{"endless",
                    Y3D_FRAMES_ENDLESS,
                    3,
                    {{{YGC_API_START, 0}, {YGC_FRAME_START, 1}},
                     {{YGC_FRAME_STOP, 1}, {YGC_FRAME_START, 2}},
                     {{YGC_FRAME_STOP, 2}, {YGC_FRAME_START, 3}}},
                    {true, true, true}}),
    [](const ::testing::TestParamInfo<CaptureCase>& info) {
      // gtest accepts only letters, digits and underscores in parameter names, so "one frame"
      // becomes "one_frame".
      std::string s = info.param.name;
      for (char& ch : s)
        if (ch == ' ') ch = '_';
      return s;
    });

TEST_F(CoreState, FrameTokensCarryTheCoreInstanceAndThread) {
  ChannelZeroCapture capture;
  latchCapture(1);
  y3dToolsNewFrame(state);
  std::vector<Token> tokens = capture.tokens();
  // An assertion rather than an expectation, because the lines below index both tokens.
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].id, YGC_API_START);
  // The capture start is a bare header, while the frame start has three payload words of 4 bytes:
  // its own size of 12, the frame number and the id of the thread that ran the boundary.
  EXPECT_EQ(tokens[0].size, 0u);
  EXPECT_EQ(tokens[1].id, YGC_FRAME_START);
  EXPECT_EQ(tokens[1].size, 12u);
  EXPECT_EQ(tokens[1].word(0), 12u);
  EXPECT_EQ(tokens[1].word(1), 1u);
  EXPECT_EQ(tokens[1].word(2), static_cast<uint32_t>(y3dToolsDrvGetThreadID()));
  for (const Token& t : tokens) EXPECT_EQ(t.instance, core(state));
}

TEST_F(CoreState, EndlessCaptureStoppedByALatchedStop) {
  ChannelZeroCapture capture;
  latchCapture(Y3D_FRAMES_ENDLESS);
  y3dToolsNewFrame(state);
  y3dToolsNewFrame(state);
  EXPECT_EQ(y3dToolsGetLogFlags(state), 1u);
  // The first boundary started frame 1 and the second closed it and started the next, so n is the
  // frame still running when the stop is latched.
  const uint32_t n = state->frameNumber;
  // The stop ends the capture at the next boundary as a count running out does: the frame in
  // progress gets its frame end, then the capture end.
  latchCapture(0);
  capture.clear();
  y3dToolsNewFrame(state);
  EXPECT_THAT(markers(capture.tokens(), core(state)), ElementsAre(Marker{YGC_FRAME_STOP, n}, Marker{YGC_API_STOP, 0}));
  EXPECT_EQ(y3dToolsGetLogFlags(state), 0u);
}

TEST_F(CoreState, LatchedCommandDuringCaptureLeavesItRunning) {
  ChannelZeroCapture capture;
  latchCapture(3);
  y3dToolsNewFrame(state);
  y3dToolsNewFrame(state);  // frame 2 of 3 running
  const uint32_t n = state->frameNumber;
  // A command that names other settings changes those and nothing else: the capture goes on with
  // its frames counted once.
  y3dToolsEnterCriticalSection();
  // Unlike latchCapture, this sets only syncPending and leaves captureRequestPending alone, so the
  // boundary takes over the period without treating the command as a capture request.
  state->pending.slicePeriodMs = 16;
  state->syncPending = 1;
  y3dToolsLeaveCriticalSection();
  capture.clear();
  y3dToolsNewFrame(state);
  // With n = 2, this boundary closes frame 2 and opens frame 3, the last of the three.
  EXPECT_THAT(markers(capture.tokens(), core(state)), ElementsAre(Marker{YGC_FRAME_STOP, n}, Marker{YGC_FRAME_START, n + 1}));
  EXPECT_EQ(state->active.slicePeriodMs, 16u);
  capture.clear();
  y3dToolsNewFrame(state);
  // The capture ends here because the count went on from where it was. Had the command restarted
  // it at three frames, a frame start would stand in place of the capture end.
  EXPECT_THAT(markers(capture.tokens(), core(state)), ElementsAre(Marker{YGC_FRAME_STOP, n + 1}, Marker{YGC_API_STOP, 0}));
}

TEST_F(CoreState, ResetDuringCapture) {
  auto* egl = fakeInstance<_YEGLToolsState>(1);
  auto* gl1 = fakeInstance<_YGLToolsState>(2);
  auto* gl2 = fakeInstance<_YGL2ToolsState>(3);
  auto* pb = fakeInstance<_YPlaybackToolsState>(4);
  y3dToolsSetYEGLToolsPtr(state, egl);
  y3dToolsAddYGLToolsStateEntry(state, gl1);
  y3dToolsAddYGL2ToolsStateEntry(state, gl2);
  y3dToolsAddYPlaybackToolsStateEntry(state, pb);

  ChannelZeroCapture capture;
  latchCapture(Y3D_FRAMES_ENDLESS);
  y3dToolsNewFrame(state);
  const uint32_t n = state->frameNumber;
  y3dToolsEnterCriticalSection();
  // A value other than the default of 3 goes into both copies, so finding 3 after the boundary
  // shows that the reset restored it.
  state->pending.frameDelimiterMask = 0x81;
  state->active.frameDelimiterMask = 0x81;
  state->resetPending = 1;
  y3dToolsLeaveCriticalSection();
  capture.clear();
  // Tokens and journal are both emptied just before the boundary that carries out the reset, so
  // the start of the capture appears in neither.
  y3dfake::clearJournal();
  y3dToolsNewFrame(state);

  // The reset closes the running frame and the capture in the usual order before it announces
  // itself, and no new frame start follows.
  EXPECT_THAT(markers(capture.tokens(), core(state)),
              ElementsAre(Marker{YGC_FRAME_STOP, n}, Marker{YGC_API_STOP, 0}, Marker{YGC_CLIENT_RESET, 0}));
  EXPECT_EQ(y3dToolsGetLogFlags(state), 0u);
  EXPECT_EQ(y3dToolsGetFrameDelimiters(state), 3u);
  EXPECT_EQ(state->active.timeSliceQueueDepth, 3u);
  EXPECT_EQ(state->active.channel[0].framesToLog, 0u);
  // Every module but OpenCL is reset; nothing is synchronised on a reset. The GL ES 1 counter
  // ring steps as at every boundary.
  EXPECT_THAT(y3dfake::journalNames(), ElementsAre("yeglToolsReset", "yglToolsReset", "ygl2ToolsReset",
                                                   "yplaybackToolsReset", "yglToolsDrvUpdateMetrics"));
  // The fake instances leave the lists before TearDown, so the final release finds none of them.
  // EGL has a single pointer instead of a list and is set back to null.
  y3dToolsRemoveYGLToolsStateEntry(state, gl1);
  y3dToolsRemoveYGL2ToolsStateEntry(state, gl2);
  y3dToolsRemoveYPlaybackToolsStateEntry(state, pb);
  y3dToolsSetYEGLToolsPtr(state, nullptr);
}

TEST_F(CoreState, AbortEndsTheCaptureAtTheNextDelimiterQuery) {
  ChannelZeroCapture capture;
  latchCapture(Y3D_FRAMES_ENDLESS);
  y3dToolsNewFrame(state);
  // The abort flag is written with a release store, without the critical section that the latched
  // commands use.
  __atomic_store_n(&state->abort, uint8_t(1), __ATOMIC_RELEASE);
  capture.clear();
  // The order of these three queries matters. The first one finds the flag, ends the capture and
  // answers 0; the log flags are then already clear, and the next delimiter query answers the
  // default of 3 again.
  EXPECT_EQ(y3dToolsGetFrameDelimiters(state), 0u);
  EXPECT_EQ(y3dToolsGetLogFlags(state), 0u);
  EXPECT_EQ(y3dToolsGetFrameDelimiters(state), 3u);
  y3dToolsNewFrame(state);
  // No capture-end token: the capture simply stops.
  EXPECT_THAT(markers(capture.tokens(), core(state)), ElementsAre());
}

TEST_F(CoreState, FanOutOrderOfRegistrationAndSync) {
  auto* egl = fakeInstance<_YEGLToolsState>(1);
  // Two GL ES 1 instances show the order within a list: gl1b was added last, stands at the head
  // and is therefore called before gl1a.
  auto* gl1a = fakeInstance<_YGLToolsState>(2);
  auto* gl1b = fakeInstance<_YGLToolsState>(3);
  auto* gl2 = fakeInstance<_YGL2ToolsState>(4);
  auto* pb = fakeInstance<_YPlaybackToolsState>(5);
  auto* cl = fakeInstance<YCLToolsState>(6);
  y3dToolsSetYEGLToolsPtr(state, egl);
  y3dToolsAddYGLToolsStateEntry(state, gl1a);
  y3dToolsAddYGLToolsStateEntry(state, gl1b);
  y3dToolsAddYGL2ToolsStateEntry(state, gl2);
  y3dToolsAddYPlaybackToolsStateEntry(state, pb);
  y3dToolsAddYCLToolsStateEntry(state, cl);

  y3dToolsEnterCriticalSection();
  // Only the registration is requested here, yet the same boundary is expected to synchronise
  // modules after all registrations are done.
  state->registerPending = 1;
  y3dToolsLeaveCriticalSection();
  y3dfake::clearJournal();
  y3dToolsNewFrame(state);
  std::vector<y3dfake::Call> calls = y3dfake::journal();
  std::vector<std::pair<std::string, const void*>> seen;
  for (const auto& c : calls) seen.emplace_back(c.name, c.instance);
  using P = std::pair<std::string, const void*>;
  // ElementsAre also fails on extra calls, so this fixes the complete sequence: six registrations,
  // four synchronisations without playback and OpenCL, then the two metric updates.
  EXPECT_THAT(seen, ElementsAre(P{"yeglToolsYXRegisterWithProfilerApp", egl}, P{"yglToolsYXRegisterWithProfilerApp", gl1b},
                                P{"yglToolsYXRegisterWithProfilerApp", gl1a}, P{"ygl2ToolsYXRegisterWithProfilerApp", gl2},
                                P{"yplaybackToolsYXRegisterWithProfilerApp", pb}, P{"yclToolsYXRegisterWithProfilerApp", cl},
                                P{"yeglToolsSync", egl}, P{"yglToolsSync", gl1b}, P{"yglToolsSync", gl1a},
                                P{"ygl2ToolsSync", gl2},
                                // The GL ES 1 counter ring steps at every boundary, time slices or not.
                                P{"yglToolsDrvUpdateMetrics", gl1b}, P{"yglToolsDrvUpdateMetrics", gl1a}));
  for (const auto& c : calls) {
    if (c.name.find("Register") != std::string::npos) {
      EXPECT_EQ(c.arg, 1u) << c.name;  // channel 0 flags
    }
  }
  // The boundary uses the request up, so the next one does not register the modules again.
  EXPECT_EQ(state->registerPending, 0u);

  // At a frame start the EGL, GL ES 2/3 and GL ES 1 instances send their armed reports for that
  // channel.
  latchCapture(1);
  y3dfake::clearJournal();
  y3dToolsNewFrame(state);
  std::vector<y3dfake::Call> logging;
  // The boundary records other module calls too; only the logging updates matter here.
  for (const auto& c : y3dfake::journal())
    if (c.name.find("UpdateAPILoggingState") != std::string::npos) logging.push_back(c);
  // Six instances are registered but only four get the call: playback and OpenCL are left out. The
  // order also differs from the registration above, with GL ES 2/3 coming before the GL ES 1 list.
  ASSERT_EQ(logging.size(), 4u);
  EXPECT_EQ(logging[0].name, "yeglToolsUpdateAPILoggingState");
  EXPECT_EQ(logging[0].arg, 1u);
  EXPECT_EQ(logging[1].name, "ygl2ToolsUpdateAPILoggingState");
  EXPECT_EQ(logging[1].instance, gl2);
  EXPECT_EQ(logging[2].name, "yglToolsUpdateAPILoggingState");
  EXPECT_EQ(logging[2].instance, gl1b);
  EXPECT_EQ(logging[3].instance, gl1a);
  EXPECT_EQ(logging[3].arg, 1u);

  y3dToolsRemoveYGLToolsStateEntry(state, gl1a);
  y3dToolsRemoveYGLToolsStateEntry(state, gl1b);
  y3dToolsRemoveYGL2ToolsStateEntry(state, gl2);
  y3dToolsRemoveYPlaybackToolsStateEntry(state, pb);
  y3dToolsRemoveYCLToolsStateEntry(state, cl);
  y3dToolsSetYEGLToolsPtr(state, nullptr);
}

TEST_F(CoreState, TimeSlicesAdvanceTheSliceIdAndWrapToOne) {
  auto* egl = fakeInstance<_YEGLToolsState>(1);
  y3dToolsSetYEGLToolsPtr(state, egl);
  y3dToolsEnterCriticalSection();
  state->pending.metricTimeSlices = 1;
  // With a period of 0 every boundary counts as a slice, so the id goes from 1 to 2 without any
  // waiting.
  state->pending.slicePeriodMs = 0;
  state->syncPending = 1;
  y3dToolsLeaveCriticalSection();
  y3dfake::clearJournal();
  y3dToolsNewFrame(state);
  EXPECT_EQ(state->timeSliceId, 2u);
  EXPECT_THAT(y3dfake::journalNames("yeglToolsDrvUpdateMetrics"), ElementsAre("yeglToolsDrvUpdateMetrics"));
  // Set to the highest 32-bit value, where adding one would give 0. The id skips 0 and goes on at
  // 1.
  state->timeSliceId = 0xFFFFFFFFu;
  y3dToolsNewFrame(state);
  EXPECT_EQ(state->timeSliceId, 1u);

  // A long period: no slice until it has passed.
  y3dToolsEnterCriticalSection();
  // This is one hour in milliseconds, far longer than the test runs, so the boundary below must
  // leave the id at 1.
  state->pending.slicePeriodMs = 3600 * 1000;
  state->syncPending = 1;
  y3dToolsLeaveCriticalSection();
  y3dToolsNewFrame(state);
  EXPECT_EQ(state->timeSliceId, 1u);
  y3dToolsSetYEGLToolsPtr(state, nullptr);
}

TEST(CoreStateThreadMark, MarkedThreadLogsNothingAndSkipsBoundaries) {
  // The property has to be set before the init, which is why this test does not use the fixture:
  // SetUp would already have created the state.
  android_test_property_set("debug.egl.profiler.ignoregl1", "1");
  _Y3DToolsState* state = y3dToolsInit();
  ASSERT_NE(state, nullptr);
  ASSERT_NE(state->threadMarkKey, 0u);
  ChannelZeroCapture capture;
  y3dToolsEnterCriticalSection();
  state->pending.channel[0].framesToLog = Y3D_FRAMES_ENDLESS;
  state->captureRequestPending = 1;
  state->syncPending = 1;
  y3dToolsLeaveCriticalSection();
  y3dToolsNewFrame(state);
  ASSERT_EQ(y3dToolsGetLogFlags(state), 1u);
  const uint32_t frame = state->frameNumber;

  std::thread marked([&] {
    // The mark lives in thread-local storage, so it affects this thread alone; the main thread
    // must still see flag 1 after the join.
    os_tls_write(state->threadMarkKey, reinterpret_cast<void*>(1));
    capture.clear();
    EXPECT_EQ(y3dToolsGetLogFlags(state), 0u);
    EXPECT_EQ(y3dToolsGetResolveLogFlags(state), 0u);
    // A boundary from a marked thread is skipped entirely: the frame number stays and no token is
    // written, although an endless capture is running.
    y3dToolsNewFrame(state);
    EXPECT_EQ(state->frameNumber, frame);
    EXPECT_TRUE(capture.tokens().empty());
    // The profiler's attach turns marking off: the same thread counts again.
    _YSTREAMHeader attach{YGC_CLIENT_REPORT_REQUEST, 0, 0};
    // The attach is a header without payload. The thread keeps its stored value, so the flags
    // coming back show that the mark is no longer looked at.
    y3dToolsYXDecodeStream(&attach, sizeof(attach));
    EXPECT_EQ(y3dToolsGetLogFlags(state), 1u);
  });
  marked.join();
  EXPECT_EQ(y3dToolsGetLogFlags(state), 1u);
  y3dToolsRelease(state);
  android_test_property_clear();
}

// Application threads writing multi-piece tokens while another thread runs frame boundaries:
// every token arrives whole and in one piece.
TEST(CoreStateConcurrency, WritersAndFrameBoundaries) {
  _Y3DToolsState* state = y3dToolsInit();
  ASSERT_NE(state, nullptr);
  ChannelZeroCapture capture;
  y3dToolsEnterCriticalSection();
  state->pending.channel[0].framesToLog = Y3D_FRAMES_ENDLESS;
  state->captureRequestPending = 1;
  state->syncPending = 1;
  y3dToolsLeaveCriticalSection();
  // Starts the capture before any thread exists. A writer that ran first would read flags of 0 and
  // its early tokens would be missing from the count.
  y3dToolsNewFrame(state);

  constexpr int kWriters = 4;
  constexpr int kTokens = 2000;
  std::atomic<bool> stop{false};
  std::thread boundary([&] {
    while (!stop.load()) y3dToolsNewFrame(state);
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kTokens; ++i) {
        // Read once per token, so all three pieces go to the same channels even if a boundary runs
        // in between.
        uint32_t flags = y3dToolsGetLogFlags(state);
        uint32_t body[5] = {20, uint32_t(w), uint32_t(i), 0xA5A5A5A5u, uint32_t(w * kTokens + i)};
        // The header announces 28 payload bytes, 20 for the body and 8 for the tail, and carries
        // the writer's number as its instance.
        _YSTREAMHeader h{0x04050001u, 20 + 8, uint32_t(w)};
        uint32_t tail[2] = {uint32_t(i), 0x5A5A5A5Au};
        // The lock is held across all three writes. Without it, a frame token or another writer's
        // piece could land inside this token.
        y3dToolsLogLock();
        y3dToolsLogMultiple(state, flags, &h, sizeof(h));
        y3dToolsLogMultiple(state, flags, body, sizeof(body));
        y3dToolsLogMultiple(state, flags, tail, sizeof(tail));
        y3dToolsLogUnlock();
      }
    });
  }
  for (auto& t : writers) t.join();
  // The boundary thread is stopped only after the writers are done, so boundaries can overlap with
  // the writing to its end.
  stop = true;
  boundary.join();
  // Tokens still waiting in the buffer of channel 0 must reach the capture before it is read.
  y3dToolsLogFlushLogBuffer(state, 0);

  EXPECT_EQ(capture.error(), "");
  std::vector<int> next(kWriters, 0);
  int seen = 0;
  for (const Token& t : capture.tokens()) {
    if (t.id != 0x04050001u) continue;
    ASSERT_EQ(t.size, 28u);
    uint32_t w = t.instance;
    // Guards the index into next below; a damaged instance ends the test here.
    ASSERT_LT(w, uint32_t(kWriters));
    EXPECT_EQ(t.word(0), 20u);
    EXPECT_EQ(t.word(1), w);
    EXPECT_EQ(t.word(3), 0xA5A5A5A5u);
    // Ties the writer and its counter together in one word: writer 2 with counter 5 gives 2 * 2000
    // + 5 = 4005. Pieces mixed from two tokens would not add up.
    EXPECT_EQ(t.word(4), w * kTokens + t.word(2));
    EXPECT_EQ(t.word(5), t.word(2));
    EXPECT_EQ(t.word(6), 0x5A5A5A5Au);
    EXPECT_EQ(int(t.word(2)), next[w]);  // each writer's tokens in order, none lost
    // Taken from the token instead of counted up, so a single gap is reported once and not for
    // every token after it.
    next[w] = int(t.word(2)) + 1;
    ++seen;
  }
  EXPECT_EQ(seen, kWriters * kTokens);
  y3dToolsRelease(state);
}

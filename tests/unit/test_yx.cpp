// The core's registration records and the core command decoder, through the exported entry points.
#include <gtest/gtest.h>

#include <string.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "android_properties.h"
#include "hwx.h"
#include "recording_modules.h"
#include "token_reader.h"
#include "y3dtools.h"
#include "y3dtools_state.h"
#include "y3dtools_token_walker.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte goes first whatever the host's byte order: 0x01020006 becomes 06 00 02 01.
void appendWord(Bytes& b, uint32_t w) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// A token whose header claims `size` payload bytes and that carries `payload` (which may differ).
Bytes rawToken(uint32_t id, uint32_t size, const Bytes& payload, uint32_t instance = 0) {
  // The header is three words, 12 bytes in all: id, payload size in bytes, instance. `size` is
  // written as given and not checked against `payload`, which lets tests build claims that are too
  // long or too short.
  Bytes b;
  appendWord(b, id);
  appendWord(b, size);
  appendWord(b, instance);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// A well-formed token with the given payload words.
Bytes cmd(uint32_t id, std::vector<uint32_t> words = {}) {
  Bytes payload;
  for (uint32_t w : words) appendWord(payload, w);
  // The size field counts bytes, not words, so two payload words give 8.
  return rawToken(id, static_cast<uint32_t>(payload.size()), payload);
}

// Joins tokens with no padding between them. A token whose payload is not a multiple of four bytes
// therefore leaves the ones after it unaligned.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Hands the run to the decoder from a heap block of exactly its size, so that any read past the
// run is caught by the address sanitizer.
void decode(const Bytes& run) {
  // An empty run still gets a one-byte block, so the decoder receives a valid pointer together
  // with size 0. The copy is skipped then, because an empty vector's data() may be null.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[run.size() ? run.size() : 1]);
  if (!run.empty()) memcpy(exact.get(), run.data(), run.size());
  y3dToolsYXDecodeStream(exact.get(), run.size());
}

// Keeps stream order and duplicates, so callers can compare the result with an exact sequence.
// Tokens of other families are dropped even where their category number is the same.
std::vector<uint32_t> genericIds(const std::vector<y3dtest::Token>& tokens, uint32_t category) {
  std::vector<uint32_t> ids;
  for (const auto& t : tokens)
    if (YSTREAM_TOKEN_FAMILY(t.id) == 0x01 && YSTREAM_TOKEN_CATEGORY(t.id) == category) ids.push_back(t.id);
  return ids;
}

// Returns copies in journal order, so the result stays usable after the journal is cleared.
std::vector<y3dfake::Call> callsNamed(const std::string& name) {
  std::vector<y3dfake::Call> out;
  for (const auto& c : y3dfake::journal())
    if (c.name == name) out.push_back(c);
  return out;
}

// Fake module instances: the recording fakes only keep their addresses.
template <int N>
struct FakeInstance {
  // N makes each kind of instance a type of its own. Tests cast the object's address to a module
  // state pointer and compare addresses, so the object must outlive its entry in the core.
  char tag = N;
};

// Fixture that owns one core state and one capture of channel 0. The capture is made before the
// state and dropped after it, so tokens sent during release are still recorded. Tests that change
// a property read at init have to go through stop() and start() again.
class CoreYX : public ::testing::Test {
 protected:
  // Properties are cleared first so that a value left by an earlier test cannot reach the init in
  // start().
  void SetUp() override {
    android_test_property_clear();
    // No socket thread: these tests hand runs to the decoder themselves.
    android_test_property_set("debug.egl.profiler", "0");
    capture_ = std::make_unique<y3dtest::ChannelZeroCapture>();
    start();
  }
  // The state goes before the capture it may still write to. Properties and the OpenCL capturing
  // flag live outside the fixture, so they are put back here for the next test.
  void TearDown() override {
    stop();
    capture_.reset();
    android_test_property_clear();
    y3dfake::setCLCapturing(false);
  }
  // Journal and capture are cleared after init, so a test sees just what happens from then on. The
  // capture object must already exist when this runs.
  void start() {
    state_ = y3dToolsInit();
    ASSERT_NE(state_, nullptr);
    y3dfake::clearJournal();
    capture_->clear();
  }
  // Does nothing when there is no state, so a test may call it itself and leave TearDown to call
  // it again. The EGL pointer is taken out before the release because tests set it to a local
  // object; entries in the other module lists are left for the tests to remove.
  void stop() {
    if (!state_) return;
    y3dToolsSetYEGLToolsPtr(state_, nullptr);
    y3dToolsRelease(state_);
    state_ = nullptr;
  }
  // Gives a table row a fresh state, so that nothing latched by the row before it carries over.
  // Properties are not touched and keep their values from one row to the next.
  void restart() {
    stop();
    start();
  }
  // Token headers hold the instance in 32 bits, so the pointer is cut to its low word before it is
  // compared with them.
  uint32_t coreInstance() const {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(y3dToolsGetInstanceID(state_)));
  }

  // Null between stop() and start(), so a value needed after a release has to be read beforehand.
  _Y3DToolsState* state_ = nullptr;
  std::unique_ptr<y3dtest::ChannelZeroCapture> capture_;
};

// ---------------------------------------------------------------------------------------------
// The shared token-run walker.

struct Walked {
  // Includes the token at which the callback asked to stop, although `consumed` leaves that one
  // out.
  std::vector<uint32_t> ids;
  uint64_t consumed = 0;
};

// Runs the walker over an exactly sized copy and records what it delivers. The callback returns
// true to go on; with stopAfter 2 the first token gives 1 < 2 and continues, the second gives 2 <
// 2 and stops. The default of 1000 is far above the token count of the runs used here.
Walked walk(const Bytes& run, size_t stopAfter = 1000) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[run.size() ? run.size() : 1]);
  if (!run.empty()) memcpy(exact.get(), run.data(), run.size());
  Walked w;
  w.consumed = y3dToolsForEachToken(exact.get(), run.size(), [&](const Y3DToolsToken& t) {
    // Touch every payload byte, so a token that reaches past the run shows under the sanitizer.
    volatile uint8_t sink = 0;
    // The volatile sink keeps the compiler from dropping these reads, which have no other effect.
    for (uint32_t i = 0; i < t.size; ++i) sink = sink + t.payload[i];
    w.ids.push_back(t.id);
    return w.ids.size() < stopAfter;
  });
  return w;
}

// A token is delivered only when its header and its whole claimed payload fit in what is left, and
// the first one that doesn't fit ends the walk. Token `a` takes 12 bytes and `b` takes 12 + 8 =
// 20, hence 32 for both. The claim of 0xFFFFFFFF guards the size check against overflow: added to
// 12 in 32 bits it would wrap to 11 and seem to fit.
TEST(TokenWalker, StopsAtTheFirstTokenThatDoesNotFit) {
  const Bytes a = cmd(0x01020003);
  const Bytes b = cmd(0x01020006, {0, 7});
  struct Case {
    const char* what;
    Bytes run;
    std::vector<uint32_t> ids;
    // Bytes of the whole tokens taken, so it is also the offset of the first byte left over.
    uint64_t consumed;
  } cases[] = {
      {"empty run", {}, {}, 0},
      {"eleven bytes", Bytes(11, 0), {}, 0},
      {"two whole tokens", concat({a, b}), {0x01020003, 0x01020006}, 32},
      {"header fragment after a token", concat({a, Bytes(5, 0xEE)}), {0x01020003}, 12},
      {"payload claim past the end", concat({a, rawToken(0x01020006, 100, Bytes(8, 1))}), {0x01020003}, 12},
      {"claim of 0xFFFFFFFF bytes", concat({a, rawToken(0x01020006, 0xFFFFFFFFu, Bytes(4, 1))}), {0x01020003}, 12},
      {"payload one byte short", rawToken(0x01020006, 8, Bytes(7, 1)), {}, 0},
      {"trailing bytes after whole tokens", concat({a, b, Bytes(3, 0)}), {0x01020003, 0x01020006}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Walked w = walk(c.run);
    EXPECT_EQ(w.ids, c.ids);
    EXPECT_EQ(w.consumed, c.consumed);
  }
}

// Three header-only tokens make a run of 36 bytes. Stopping at the second leaves `consumed` at 12,
// the offset where that second token begins.
TEST(TokenWalker, CallbackEndsTheWalkAndWordsStayInsideThePayload) {
  const Bytes run = concat({cmd(0x01020003), cmd(0x01020007), cmd(0x01020009)});
  Walked w = walk(run, 2);
  EXPECT_EQ(w.ids, (std::vector<uint32_t>{0x01020003, 0x01020007}));
  EXPECT_EQ(w.consumed, 12u);  // the token that said stop is not counted as taken

  // The C-style form, and word() answering 0 past the payload.
  const Bytes one = cmd(0x01020008, {1, 2, 3});
  // w3 starts at 99 so that a final 0 shows word(3) really answered zero, and was not just left
  // unset.
  struct Seen {
    uint32_t w2 = 0, w3 = 99;
    int n = 0;
  } seen;
  // This form takes a plain function pointer, so the lambda captures nothing and reaches its
  // results through the context argument.
  uint64_t taken = y3dToolsWalkTokens(
      one.data(), one.size(),
      [](const Y3DToolsToken* t, void* ctx) {
        auto* s = static_cast<Seen*>(ctx);
        s->w2 = t->word(2);
        s->w3 = t->word(3);
        s->n += 1;
        return true;
      },
      &seen);
  EXPECT_EQ(taken, one.size());
  EXPECT_EQ(seen.n, 1);
  EXPECT_EQ(seen.w2, 3u);
  EXPECT_EQ(seen.w3, 0u);
  // A null run is answered with 0 before the callback is needed, even though the size given is 100
  // and the callback is null too.
  EXPECT_EQ(y3dToolsWalkTokens(nullptr, 100, nullptr, nullptr), 0u);
}

// ---------------------------------------------------------------------------------------------
// Attach and registration.

TEST_F(CoreYX, AttachWithAPayloadIsRejected) {
  // The attach command takes no payload. Four extra bytes are enough to have it refused, with
  // nothing latched and no module called.
  decode(rawToken(YGC_CLIENT_REPORT_REQUEST, 4, Bytes(4, 0)));
  EXPECT_EQ(state_->registerPending, 0);
  EXPECT_TRUE(y3dfake::journal().empty());
  // Registration is normally sent at a frame boundary, so one is crossed here to show that nothing
  // was merely postponed.
  y3dToolsNewFrame(state_);
  EXPECT_TRUE(genericIds(capture_->tokens(), YSTREAM_CATEGORY_REGISTRATION).empty());
  EXPECT_TRUE(y3dfake::journal().empty());
}

// The parameter says whether the GPU-scope property is on, which adds one record to the core's
// registration.
class CoreYXRegistration : public CoreYX, public ::testing::WithParamInterface<bool> {};

// Follows one attach through its two stages: the calls made while the command is decoded, then the
// records and module registrations sent at the next frame. Two GL ES 1 and two GL ES 2/3 instances
// are used so that list order and once-only calls can be told apart.
TEST_P(CoreYXRegistration, AttachSendsTheCoreRecordsThenEveryModulesAtTheNextFrame) {
  const bool gpuScope = GetParam();
  // Set after the fixture has already run init, so the extra record expected below depends on the
  // property being read later than that.
  if (gpuScope) android_test_property_set("debug.egl.profiler.gpuscope", "1");
  FakeInstance<1> egl;
  FakeInstance<2> gl1a, gl1b;
  FakeInstance<3> gl2a, gl2b;
  FakeInstance<4> playback;
  FakeInstance<5> cl;
  auto* eglp = reinterpret_cast<_YEGLToolsState*>(&egl);
  auto* gl1ap = reinterpret_cast<_YGLToolsState*>(&gl1a);
  auto* gl1bp = reinterpret_cast<_YGLToolsState*>(&gl1b);
  auto* gl2ap = reinterpret_cast<_YGL2ToolsState*>(&gl2a);
  auto* gl2bp = reinterpret_cast<_YGL2ToolsState*>(&gl2b);
  auto* pbp = reinterpret_cast<_YPlaybackToolsState*>(&playback);
  auto* clp = reinterpret_cast<YCLToolsState*>(&cl);
  y3dToolsSetYEGLToolsPtr(state_, eglp);
  y3dToolsAddYGLToolsStateEntry(state_, gl1ap);
  y3dToolsAddYGLToolsStateEntry(state_, gl1bp);
  y3dToolsAddYGL2ToolsStateEntry(state_, gl2ap);
  y3dToolsAddYGL2ToolsStateEntry(state_, gl2bp);
  y3dToolsAddYPlaybackToolsStateEntry(state_, pbp);
  y3dToolsAddYCLToolsStateEntry(state_, clp);

  decode(cmd(YGC_CLIENT_REPORT_REQUEST));

  // At once, on the decoding thread: EGL connected, GL ES 1 selected once, every GL ES 2/3 instance
  // selected; nothing is sent yet.
  std::vector<y3dfake::Call> atOnce = y3dfake::journal();
  // Four calls for seven instances: the two GL ES 1 instances share one call, and playback and
  // OpenCL get none at this stage.
  ASSERT_EQ(atOnce.size(), 4u);
  EXPECT_EQ(atOnce[0].name, "yeglToolsYXSetConnected");
  EXPECT_EQ(atOnce[0].instance, eglp);
  EXPECT_EQ(atOnce[0].arg, 1u);
  EXPECT_EQ(atOnce[1].name, "yglToolsLayerJumpTableSelectTarget");
  EXPECT_EQ(atOnce[1].arg, 1u);
  EXPECT_EQ(atOnce[2].name, "ygl2ToolsLayerJumpTableSelectTarget");
  EXPECT_EQ(atOnce[3].name, "ygl2ToolsLayerJumpTableSelectTarget");
  EXPECT_EQ(atOnce[2].arg, 2u);
  EXPECT_EQ(atOnce[3].arg, 2u);
  EXPECT_EQ((std::vector<const void*>{atOnce[2].instance, atOnce[3].instance}),
            (std::vector<const void*>{gl2bp, gl2ap}));  // list order: the newest first
  EXPECT_TRUE(genericIds(capture_->tokens(), YSTREAM_CATEGORY_REGISTRATION).empty());
  y3dfake::clearJournal();

  y3dToolsNewFrame(state_);

  std::vector<y3dtest::Token> tokens = capture_->tokens();
  // Whole tokens are kept here, not just ids, because their sizes, instances and payloads are
  // checked below.
  std::vector<y3dtest::Token> reg;
  for (const auto& t : tokens)
    if (YSTREAM_TOKEN_FAMILY(t.id) == 0x01 && YSTREAM_TOKEN_CATEGORY(t.id) == 0x01) reg.push_back(t);
  // The optional record 0x01010007 goes in ahead of 0x01010006, which stays last in both variants.
  std::vector<uint32_t> expectedIds = {0x01010002, 0x01010003, 0x01010005};
  if (gpuScope) expectedIds.push_back(0x01010007);
  expectedIds.push_back(0x01010006);
  ASSERT_EQ(y3dtest::tokenIds(reg), expectedIds);
  for (const auto& t : reg) EXPECT_EQ(t.instance, coreInstance());

  // Interface versions.
  EXPECT_EQ(reg[0].size, 16u);
  EXPECT_EQ((std::vector<uint32_t>{reg[0].word(0), reg[0].word(1), reg[0].word(2), reg[0].word(3)}),
            (std::vector<uint32_t>{0x01010001, 5, 0x01020001, 16}));

  // Init report: the application name, NUL-terminated and zero-filled to 128 bytes, and the pid.
  ASSERT_EQ(reg[1].size, 132u);
  // The header's size and the bytes actually captured are asserted separately, because the
  // comparison below reads 128 payload bytes directly.
  ASSERT_EQ(reg[1].payload.size(), 132u);
  char expectedName[128] = {0};
  const char* appName = y3dToolsDrvGetAppName();
  ASSERT_NE(appName, nullptr);
  // Copying at most 127 characters leaves the final byte zero, so a longer application name is
  // expected cut short but still terminated.
  strncpy(expectedName, appName, sizeof(expectedName) - 1);
  EXPECT_EQ(memcmp(reg[1].payload.data(), expectedName, 128), 0);
  EXPECT_GT(strlen(expectedName), 0u);
  // Word 32 begins at byte 32 * 4 = 128, directly after the name field.
  EXPECT_EQ(reg[1].word(32), static_cast<uint32_t>(getpid()));

  // The token capability report: exactly the ten ids, in this order.
  EXPECT_EQ(reg[2].size, 40u);
  std::vector<uint32_t> caps;
  // Ten ids of four bytes each account for the 40 bytes checked above.
  for (uint32_t i = 0; i < 10; ++i) caps.push_back(reg[2].word(i));
  EXPECT_EQ(caps, (std::vector<uint32_t>{0x01020002, 0x01020003, 0x01020006, 0x01020007, 0x01020008, 0x01020009,
                                         0x0102000E, 0x0102000F, 0x0102000C, 0x01020016}));
  // The records after the first three are bare headers: one of them with the GPU scope off, two
  // with it on.
  for (size_t i = 3; i < reg.size(); ++i) EXPECT_EQ(reg[i].size, 0u);

  // Then the modules, in order: EGL, GL ES 1, GL ES 2/3, playback, OpenCL; all on channel 0.
  std::vector<std::string> names;
  // Filled in step with `names`, so the same position in both lists describes one call.
  std::vector<const void*> instances;
  for (const auto& c : y3dfake::journal()) {
    if (c.name.find("RegisterWithProfilerApp") == std::string::npos) continue;
    names.push_back(c.name);
    instances.push_back(c.instance);
    EXPECT_EQ(c.arg, 1u) << c.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"yeglToolsYXRegisterWithProfilerApp", "yglToolsYXRegisterWithProfilerApp",
                                             "yglToolsYXRegisterWithProfilerApp", "ygl2ToolsYXRegisterWithProfilerApp",
                                             "ygl2ToolsYXRegisterWithProfilerApp",
                                             "yplaybackToolsYXRegisterWithProfilerApp",
                                             "yclToolsYXRegisterWithProfilerApp"}));
  // Within a module the newest instance registers first, so gl1b comes before gl1a although it was
  // added second.
  EXPECT_EQ(instances, (std::vector<const void*>{eglp, gl1bp, gl1ap, gl2bp, gl2ap, pbp, clp}));

  // Registration goes out once per attach.
  capture_->clear();
  y3dfake::clearJournal();
  y3dToolsNewFrame(state_);
  EXPECT_TRUE(genericIds(capture_->tokens(), YSTREAM_CATEGORY_REGISTRATION).empty());
  EXPECT_TRUE(callsNamed("yeglToolsYXRegisterWithProfilerApp").empty());

  // The instances are locals of this test, while the fixture releases the state after the body has
  // returned. Their entries are removed now so that the release finds no pointers to dead objects.
  // The EGL pointer is cleared by stop().
  y3dToolsRemoveYGLToolsStateEntry(state_, gl1ap);
  y3dToolsRemoveYGLToolsStateEntry(state_, gl1bp);
  y3dToolsRemoveYGL2ToolsStateEntry(state_, gl2ap);
  y3dToolsRemoveYGL2ToolsStateEntry(state_, gl2bp);
  y3dToolsRemoveYPlaybackToolsStateEntry(state_, pbp);
  y3dToolsRemoveYCLToolsStateEntry(state_, clp);
}

INSTANTIATE_TEST_SUITE_P(GpuScopeProperty, CoreYXRegistration, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "GpuScopeOn" : "GpuScopeOff"; });

// Instances made while a client is attached get what the attach gave the others (the EGL layer
// connected, the GL ES 1 table and the GL ES 2/3 instance's shims selected) at once, and register
// at the next frame boundary, alone: neither the core nor the instances the client knows register
// again. Before the attach, and after a reset, a new instance gets nothing.
TEST_F(CoreYX, InstancesMadeWhileAttachedGetTheAttachsSelectionAndRegisterAtTheNextFrame) {
  FakeInstance<3> known, before, during, afterReset;
  FakeInstance<1> egl;
  FakeInstance<2> gl1;
  FakeInstance<4> playback;
  FakeInstance<5> cl;
  auto gl2 = [](auto& i) { return reinterpret_cast<_YGL2ToolsState*>(&i); };
  // Lists the names of selection, connection and registration calls of all modules together, so an
  // empty result means no module received any of the three.
  auto selectedOrRegistered = [] {
    std::vector<std::string> out;
    for (const auto& c : y3dfake::journal())
      if (c.name.find("SelectTarget") != std::string::npos || c.name.find("SetConnected") != std::string::npos ||
          c.name.find("RegisterWithProfilerApp") != std::string::npos)
        out.push_back(c.name);
    return out;
  };

  // Not attached yet: a new instance gets nothing, now or at the boundary.
  y3dToolsAddYGL2ToolsStateEntry(state_, gl2(before));
  y3dToolsNewFrame(state_);
  EXPECT_TRUE(selectedOrRegistered().empty());

  y3dToolsAddYGL2ToolsStateEntry(state_, gl2(known));
  decode(cmd(YGC_CLIENT_REPORT_REQUEST));
  y3dToolsNewFrame(state_);
  ASSERT_EQ(callsNamed("ygl2ToolsYXRegisterWithProfilerApp").size(), 2u);  // both, at the attach
  y3dfake::clearJournal();
  capture_->clear();

  // Made while attached.
  y3dToolsAddYGL2ToolsStateEntry(state_, gl2(during));
  y3dToolsAddYGLToolsStateEntry(state_, reinterpret_cast<_YGLToolsState*>(&gl1));
  y3dToolsSetYEGLToolsPtr(state_, reinterpret_cast<_YEGLToolsState*>(&egl));
  y3dToolsAddYPlaybackToolsStateEntry(state_, reinterpret_cast<_YPlaybackToolsState*>(&playback));
  y3dToolsAddYCLToolsStateEntry(state_, reinterpret_cast<YCLToolsState*>(&cl));
  y3dToolsAddYGL2ToolsStateEntry(state_, gl2(during));  // added twice: still one instance
  std::vector<y3dfake::Call> atOnce = y3dfake::journal();
  // Playback and OpenCL have no selection step, and adding `during` a second time selects nothing
  // again, so six calls into the core lead to three journal entries.
  ASSERT_EQ(atOnce.size(), 3u);
  EXPECT_EQ(atOnce[0].name, "ygl2ToolsLayerJumpTableSelectTarget");
  EXPECT_EQ(atOnce[0].instance, gl2(during));
  EXPECT_EQ(atOnce[0].arg, 2u);
  EXPECT_EQ(atOnce[1].name, "yglToolsLayerJumpTableSelectTarget");
  EXPECT_EQ(atOnce[1].arg, 1u);
  EXPECT_EQ(atOnce[2].name, "yeglToolsYXSetConnected");
  EXPECT_EQ(atOnce[2].arg, 1u);
  y3dfake::clearJournal();

  y3dToolsNewFrame(state_);
  std::vector<const void*> registered;
  for (const auto& c : y3dfake::journal())
    if (c.name.find("RegisterWithProfilerApp") != std::string::npos) registered.push_back(c.instance);
  // Registration follows the fixed module order, not the order of adding: EGL was set third but
  // registers first, ahead of the GL ES 2/3 instance added before it.
  EXPECT_EQ(registered, (std::vector<const void*>{&egl, &gl1, gl2(during), &playback, &cl}));
  EXPECT_TRUE(genericIds(capture_->tokens(), YSTREAM_CATEGORY_REGISTRATION).empty()) << "the core registered once";
  y3dfake::clearJournal();
  y3dToolsNewFrame(state_);
  EXPECT_TRUE(selectedOrRegistered().empty()) << "each registers once";

  // A reset ends the attach.
  decode(cmd(YGC_CLIENT_RESET));
  // The reset command is only latched when decoded and is carried out at this boundary. The
  // journal is cleared after it, so that calls belonging to the reset are not taken for calls to
  // the new instance.
  y3dToolsNewFrame(state_);
  y3dfake::clearJournal();
  y3dToolsAddYGL2ToolsStateEntry(state_, gl2(afterReset));
  y3dToolsNewFrame(state_);
  EXPECT_TRUE(selectedOrRegistered().empty());

  // As the instances are locals, every list entry has to be gone before the body returns. The loop
  // covers the GL ES 2/3 instances from before, during and after the attach.
  for (auto* i : {gl2(known), gl2(before), gl2(during), gl2(afterReset)}) y3dToolsRemoveYGL2ToolsStateEntry(state_, i);
  y3dToolsRemoveYGLToolsStateEntry(state_, reinterpret_cast<_YGLToolsState*>(&gl1));
  y3dToolsRemoveYPlaybackToolsStateEntry(state_, reinterpret_cast<_YPlaybackToolsState*>(&playback));
  y3dToolsRemoveYCLToolsStateEntry(state_, reinterpret_cast<YCLToolsState*>(&cl));
}

// Stops short of a frame boundary on purpose: the pending flag is set by the decoder even with no
// instances to notify.
TEST_F(CoreYX, AttachWithoutModulesOnlyLatchesRegistration) {
  decode(cmd(YGC_CLIENT_REPORT_REQUEST));
  EXPECT_EQ(state_->registerPending, 1);
  EXPECT_TRUE(y3dfake::journal().empty());
}

TEST_F(CoreYX, AttachStopsIgnoringMarkedThreadsButKeepsTheSlot) {
  // The property has to be in place when the state is created, so the fixture's state is replaced
  // by one made after setting it.
  stop();
  android_test_property_set("debug.egl.profiler.ignoregl1", "1");
  start();
  const uint32_t key = state_->threadMarkKey;
  ASSERT_NE(key, 0u);
  // A non-null value in the slot marks the calling thread. The write answers non-zero on success.
  ASSERT_NE(os_tls_write(key, reinterpret_cast<void*>(1)), 0);
  const uint32_t frame = state_->frameNumber;
  y3dToolsNewFrame(state_);
  EXPECT_EQ(state_->frameNumber, frame);  // a marked thread's boundary does nothing

  decode(cmd(YGC_CLIENT_REPORT_REQUEST));
  EXPECT_EQ(state_->threadMarkKey, key);  // shims may still read the slot
  y3dToolsNewFrame(state_);
  // The mark is still set on this thread, so the frame now counts because the attach ended the
  // ignoring, not because the mark went away.
  EXPECT_EQ(state_->frameNumber, frame + 1);
  // Four records, as the GPU-scope property is unset here and its optional record is left out.
  EXPECT_EQ(genericIds(capture_->tokens(), YSTREAM_CATEGORY_REGISTRATION).size(), 4u);
  // Later tests may run on this same thread, so the mark must not stay behind in the slot.
  os_tls_write(key, nullptr);
}

TEST_F(CoreYX, ReleaseReportOnlyWhileAClientIsConnected) {
  // The test sink would take the packet, but no profiler is connected.
  y3dToolsYXDeregisterFromProfilerApp(state_, 1);
  // The explicit flush shows that no packet was left waiting in a buffer. Without it an empty
  // capture would prove less.
  y3dToolsLogFlushMultiple(state_, 1);
  EXPECT_TRUE(capture_->tokens().empty());

  // A real client on the loopback port.
  stop();
  // The fixture's "0" kept the socket thread from starting. The value is changed between stop()
  // and start() so that the new state is created with it.
  android_test_property_set("debug.egl.profiler", "1");
  start();
  int fd = -1;
  // Waits up to 100 * 50 ms = 5 seconds. The listener may not be ready at first, so connecting is
  // retried; once it succeeds `fd` stays set and the loop just waits for the core to report the
  // connection.
  for (int i = 0; i < 100 && !yxpIsConnectionActive(state_); ++i) {
    if (fd < 0) {
      fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(20817);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // A socket whose connect failed is not reused, since its state is unspecified by POSIX.
        // Resetting `fd` makes the next round open a new one.
        close(fd);
        fd = -1;
      }
    }
    usleep(50 * 1000);
  }
  ASSERT_TRUE(yxpIsConnectionActive(state_));
  // Drops whatever was captured while connecting, so the release report is the one token left to
  // find.
  capture_->clear();
  y3dToolsYXDeregisterFromProfilerApp(state_, 1);
  std::vector<y3dtest::Token> tokens = capture_->tokens();
  ASSERT_EQ(tokens.size(), 1u);  // flushed at once
  EXPECT_EQ(tokens[0].id, YGC_CLIENT_RELEASE_REPORT);
  EXPECT_EQ(tokens[0].size, 0u);
  EXPECT_EQ(tokens[0].instance, coreInstance());
  // Closed only after the checks, because the report depends on the client still being connected.
  close(fd);
}

// The entry is left in the list on purpose, as the release itself must find the instance and end
// its capture. The frame is closed before the API capture that contains it.
TEST_F(CoreYX, ReleaseClosesTheOpenCLCapture) {
  FakeInstance<5> cl;
  auto* clp = reinterpret_cast<YCLToolsState*>(&cl);
  y3dToolsAddYCLToolsStateEntry(state_, clp);
  y3dfake::setCLCapturing(true);
  // Read before stop(), which releases the state and sets the pointer to null.
  const uint32_t frame = state_->frameNumber;
  stop();
  std::vector<y3dtest::Token> tokens = capture_->tokens();
  ASSERT_EQ(y3dtest::tokenIds(tokens), (std::vector<uint32_t>{YGC_FRAME_STOP, YGC_API_STOP}));
  EXPECT_EQ(tokens[0].size, 12u);
  // The frame token's first payload word carries 12, the same number as its payload size; the
  // frame number and thread id follow.
  EXPECT_EQ(tokens[0].word(0), 12u);
  EXPECT_EQ(tokens[0].word(1), frame);
  EXPECT_EQ(tokens[0].word(2), static_cast<uint32_t>(y3dToolsDrvGetThreadID()));
}

// ---------------------------------------------------------------------------------------------
// Capture commands.

TEST_F(CoreYX, ApiStartCapturesThreeFramesAndAsksEveryGl2InstanceForItsBinConfiguration) {
  FakeInstance<3> a, b;
  auto* ap = reinterpret_cast<_YGL2ToolsState*>(&a);
  auto* bp = reinterpret_cast<_YGL2ToolsState*>(&b);
  y3dToolsAddYGL2ToolsStateEntry(state_, ap);
  y3dToolsAddYGL2ToolsStateEntry(state_, bp);

  decode(cmd(YGC_API_START, {0xDEADBEEF, 3}));
  std::vector<y3dfake::Call> bins = callsNamed("ygl2ToolsYXLogBinConfiguration");
  // The bin configuration is asked for during decoding, while logging itself waits for a boundary.
  // The order is again newest instance first.
  ASSERT_EQ(bins.size(), 2u);
  EXPECT_EQ(bins[0].instance, bp);
  EXPECT_EQ(bins[1].instance, ap);
  EXPECT_EQ(bins[0].arg, 1u);
  EXPECT_EQ(bins[1].arg, 1u);
  EXPECT_EQ(y3dToolsGetLogFlags(state_), 0u);  // nothing until the next boundary

  // The first boundary opens the capture and frame n + 1. Boundaries two and three each close a
  // frame and open the next, up to n + 3. The fourth closes n + 3 and the capture, which gives
  // flags 1, 1, 1, 0, and the fifth changes nothing.
  const uint32_t n = state_->frameNumber;
  std::vector<uint32_t> flags;
  for (int i = 0; i < 5; ++i) {
    y3dToolsNewFrame(state_);
    flags.push_back(y3dToolsGetLogFlags(state_));
  }
  EXPECT_EQ(flags, (std::vector<uint32_t>{1, 1, 1, 0, 0}));
  std::vector<y3dtest::Token> frames;
  for (const auto& t : capture_->tokens())
    if (YSTREAM_TOKEN_FAMILY(t.id) == 0x01 && YSTREAM_TOKEN_CATEGORY(t.id) == 0x02) frames.push_back(t);
  ASSERT_EQ(y3dtest::tokenIds(frames),
            (std::vector<uint32_t>{YGC_API_START, YGC_FRAME_START, YGC_FRAME_STOP, YGC_FRAME_START, YGC_FRAME_STOP,
                                   YGC_FRAME_START, YGC_FRAME_STOP, YGC_API_STOP}));
  EXPECT_EQ(frames[1].word(1), n + 1);
  EXPECT_EQ(frames[2].word(1), n + 1);
  EXPECT_EQ(frames[5].word(1), n + 3);
  EXPECT_EQ(frames[6].word(1), n + 3);

  y3dToolsRemoveYGL2ToolsStateEntry(state_, ap);
  y3dToolsRemoveYGL2ToolsStateEntry(state_, bp);
}

// The mask may change immediately only while no capture is running. During a capture the new mask
// is held until the boundary, so one frame isn't delimited by two different rules.
TEST_F(CoreYX, FrameDelimiterSetActsAtOnceWhileIdleAndAtTheNextBoundaryWhileLogging) {
  EXPECT_EQ(y3dToolsGetFrameDelimiters(state_), 3u);
  decode(cmd(YGC_FRAME_DELIMITER_SET, {0, 0x81}));
  EXPECT_EQ(y3dToolsGetFrameDelimiters(state_), 0x81u);
  EXPECT_EQ(state_->syncPending, 0);

  // An endless capture keeps logging across the later boundary, so the change of mask there is not
  // caused by the capture ending.
  decode(cmd(YGC_API_START, {0, Y3D_FRAMES_ENDLESS}));
  y3dToolsNewFrame(state_);
  ASSERT_EQ(y3dToolsGetLogFlags(state_), 1u);
  decode(cmd(YGC_FRAME_DELIMITER_SET, {0, 0x200}));
  EXPECT_EQ(y3dToolsGetFrameDelimiters(state_), 0x81u);
  y3dToolsNewFrame(state_);
  EXPECT_EQ(y3dToolsGetFrameDelimiters(state_), 0x200u);
}

// The order of the queries matters. The first one after the abort answers 0, logging is then off,
// and the next answers the usual mask of 3 again, so the zero is given once per abort.
TEST_F(CoreYX, AbortMakesTheNextDelimiterQueryAnswerZeroAndStopsChannelZero) {
  decode(cmd(YGC_API_START, {0, Y3D_FRAMES_ENDLESS}));
  y3dToolsNewFrame(state_);
  ASSERT_EQ(y3dToolsGetLogFlags(state_), 1u);
  decode(rawToken(YGC_ABORT_CAPTURE, 4, Bytes(4, 0)));  // any size
  EXPECT_EQ(y3dToolsGetFrameDelimiters(state_), 0u);
  EXPECT_EQ(y3dToolsGetLogFlags(state_), 0u);
  EXPECT_EQ(y3dToolsGetFrameDelimiters(state_), 3u);
}

// Each value flips the setting left by the one before: 1 turns it on, 0 off, and 7 on again. The 7
// also shows that a non-zero word is stored as 1 and not as itself.
TEST_F(CoreYX, ResolveSwitchTurnsDriverTimeReportsOffAndOnAtTheNextBoundary) {
  for (uint32_t on : {1u, 0u, 7u}) {
    SCOPED_TRACE(on);
    decode(cmd(YGC_RESOLVE_REPORT, {on}));
    EXPECT_EQ(state_->active.channel[0].driverProfileReports, on ? 0 : 1);  // not yet
    y3dToolsNewFrame(state_);
    EXPECT_EQ(state_->active.channel[0].driverProfileReports, on ? 1 : 0);
  }
}

// ---------------------------------------------------------------------------------------------
// The command table: each right-sized command changes its pending member and decoding goes on;
// each wrong-sized or unhandled token changes nothing and ends the run.

struct Latched {
  // Only the members that snapshot() copies are meaningful in here; the rest stay zero.
  Y3DToolsProfilerConfig pending;
  // The mask in force, kept beside the pending one because a delimiter command changes both while
  // idle.
  uint32_t activeMask;
  uint8_t registerPending, resetPending, syncPending, abort;
  // Included because the two period start commands set it back to zero.
  uint32_t lastSliceTime;
};

// Copies the decoder's visible effects out of the state, so that before and after can be compared.
// A new pending member has to be added both here and in the comparison below, or changes to it go
// unnoticed.
Latched snapshot(_Y3DToolsState* s) {
  Latched l;
  // Zeroing first gives the members not copied below a defined value.
  memset(&l, 0, sizeof(l));
  l.pending.channel[0] = s->pending.channel[0];
  l.pending.channel[1] = s->pending.channel[1];
  l.pending.frameDelimiterMask = s->pending.frameDelimiterMask;
  l.pending.metricTimeSlices = s->pending.metricTimeSlices;
  l.pending.gpuScopeTimeSlices = s->pending.gpuScopeTimeSlices;
  l.pending.slicePeriodMs = s->pending.slicePeriodMs;
  l.pending.timeSliceQueueDepth = s->pending.timeSliceQueueDepth;
  l.pending.globalCounterMode = s->pending.globalCounterMode;
  l.pending.timeSliceFlushRequest = s->pending.timeSliceFlushRequest;
  l.pending.perDrawMode = s->pending.perDrawMode;
  l.pending.perDrawGlobalCounterMode = s->pending.perDrawGlobalCounterMode;
  l.activeMask = s->active.frameDelimiterMask;
  l.registerPending = s->registerPending;
  l.resetPending = s->resetPending;
  l.syncPending = s->syncPending;
  l.abort = s->abort;
  l.lastSliceTime = s->lastSliceTime;
  return l;
}

// Compares member by member, so padding bytes have no say. Channel 1 is included to catch a
// command for channel 0 that alters the other channel.
bool operator==(const Latched& a, const Latched& b) {
  const Y3DToolsProfilerConfig &p = a.pending, &q = b.pending;
  for (int ch = 0; ch < 2; ++ch)
    if (p.channel[ch].framesToLog != q.channel[ch].framesToLog || p.channel[ch].logging != q.channel[ch].logging ||
        p.channel[ch].driverProfileReports != q.channel[ch].driverProfileReports)
      return false;
  return p.frameDelimiterMask == q.frameDelimiterMask && p.metricTimeSlices == q.metricTimeSlices &&
         p.gpuScopeTimeSlices == q.gpuScopeTimeSlices && p.slicePeriodMs == q.slicePeriodMs &&
         p.timeSliceQueueDepth == q.timeSliceQueueDepth && p.globalCounterMode == q.globalCounterMode &&
         p.timeSliceFlushRequest == q.timeSliceFlushRequest && p.perDrawMode == q.perDrawMode &&
         p.perDrawGlobalCounterMode == q.perDrawGlobalCounterMode && a.activeMask == b.activeMask &&
         a.registerPending == b.registerPending && a.resetPending == b.resetPending &&
         a.syncPending == b.syncPending && a.abort == b.abort && a.lastSliceTime == b.lastSliceTime;
}

// Each row states just the difference its command makes; every other latched member must stay as
// it was. The leading 9 in several payloads appears in none of the expected values, as that word
// is not stored.
TEST_F(CoreYX, EveryCommandLatchesItsMemberAndDecodingGoesOn) {
  struct Row {
    const char* what;
    Bytes token;
    // A plain function pointer, so the row lambdas capture nothing and work only on the snapshot
    // passed in.
    void (*expect)(Latched&);  // turns the "before" snapshot into the expected "after"
  } rows[] = {
      {"attach", cmd(0x01020002), [](Latched& l) { l.registerPending = 1; }},
      {"API start", cmd(0x01020006, {9, 42}),
       [](Latched& l) { l.pending.channel[0].framesToLog = 42; l.syncPending = 1; }},
      {"API stop", cmd(0x01020007), [](Latched& l) { l.pending.channel[0].framesToLog = 0; l.syncPending = 1; }},
      {"metrics period start", cmd(0x01020008, {9, 250, 5, 0x1FF}),
       [](Latched& l) {
         // Only the low byte of the counter mode is kept, so 0x1FF becomes 0xFF. The slice time
         // seeded as 1234 must return to 0.
         l.pending.slicePeriodMs = 250; l.pending.timeSliceQueueDepth = 5; l.pending.globalCounterMode = 0xFF;
         l.pending.metricTimeSlices = 1; l.lastSliceTime = 0; l.syncPending = 1;
       }},
      {"metrics period stop", cmd(0x01020009), [](Latched& l) { l.pending.metricTimeSlices = 0; l.syncPending = 1; }},
      {"resolve switch", cmd(0x0102000C, {1}),
       [](Latched& l) { l.pending.channel[0].driverProfileReports = 1; l.syncPending = 1; }},
      {"render call metrics start", cmd(0x0102000E, {9, 0x102}),
       [](Latched& l) { l.pending.perDrawGlobalCounterMode = 2; l.pending.perDrawMode = 1; l.syncPending = 1; }},
      {"render call metrics stop", cmd(0x0102000F), [](Latched& l) { l.pending.perDrawMode = 0; l.syncPending = 1; }},
      {"frame delimiter set (idle)", cmd(0x01020010, {9, 0x81}),
       [](Latched& l) { l.pending.frameDelimiterMask = 0x81; l.activeMask = 0x81; }},
      {"skipped 0x11", rawToken(0x01020011, 3, Bytes(3, 7)), [](Latched&) {}},
      {"skipped 0x13", cmd(0x01020013), [](Latched&) {}},
      {"abort", cmd(0x01020016), [](Latched& l) { l.abort = 1; }},
      {"GPU-scope period start", cmd(0x01020018, {9, 100}),
       [](Latched& l) {
         // Shares the slice period with the metrics command, but leaves the queue depth and the
         // metrics flag alone.
         l.pending.slicePeriodMs = 100; l.pending.gpuScopeTimeSlices = 1; l.lastSliceTime = 0; l.syncPending = 1;
       }},
      {"GPU-scope period stop", cmd(0x01020019), [](Latched& l) { l.pending.gpuScopeTimeSlices = 0; l.syncPending = 1; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    restart();
    // Something to undo for the stop commands, and a non-zero slice time for the period starts.
    state_->pending.metricTimeSlices = 1;
    state_->pending.gpuScopeTimeSlices = 1;
    state_->pending.perDrawMode = 1;
    state_->pending.channel[0].framesToLog = 5;
    state_->lastSliceTime = 1234;
    // Taken after the seeding above, so the seeded values are part of what must survive.
    Latched expected = snapshot(state_);
    row.expect(expected);
    // This is the proof that decoding went on. The row with a three-byte payload puts the reset at
    // offset 12 + 3 = 15, so it also covers an unaligned header.
    expected.resetPending = 1;  // the reset that follows in the same run
    decode(concat({row.token, cmd(0x01020003)}));
    EXPECT_TRUE(snapshot(state_) == expected);
  }
}

// Refused tokens come in two sorts: known commands with a wrong payload size, and ids the core
// does not accept as commands. Either sort ends the run, unlike the skipped ids of the previous
// test, after which decoding continues.
TEST_F(CoreYX, WrongSizesUnhandledIdsAndOtherFamiliesEndTheRun) {
  struct Row {
    const char* what;
    Bytes token;
  } rows[] = {
      {"attach with 4", rawToken(0x01020002, 4, Bytes(4, 0))},
      {"reset with 4", rawToken(0x01020003, 4, Bytes(4, 0))},
      {"API start with 4", cmd(0x01020006, {3})},
      {"API start with 12", cmd(0x01020006, {0, 3, 0})},
      {"API stop with 4", cmd(0x01020007, {0})},
      {"metrics period start with 12", cmd(0x01020008, {0, 1, 2})},
      {"metrics period stop with 4", cmd(0x01020009, {0})},
      {"metrics request with 20", cmd(0x0102000A, {0, 1, 0x71000001, 1, 5})},
      {"resolve switch with 0", cmd(0x0102000C)},
      {"render call metrics start with 4", cmd(0x0102000E, {1})},
      {"render call metrics stop with 4", cmd(0x0102000F, {1})},
      {"frame delimiter set with 4", cmd(0x01020010, {0x81})},
      {"GPU-scope period start with 0", cmd(0x01020018)},
      {"GPU-scope period stop with 8", cmd(0x01020019, {0, 0})},
      {"frame start", cmd(0x01020004)},
      {"frame stop", cmd(0x01020005, {12, 0, 0})},
      {"metrics report", cmd(0x0102000B)},
      {"resolve report number 0x0D", cmd(0x0102000D)},
      {"0x12", cmd(0x01020012)},
      {"0x14", cmd(0x01020014)},
      {"0x15", cmd(0x01020015)},
      {"0x17", cmd(0x01020017)},
      {"0x1A", cmd(0x0102001A)},
      {"registration category", cmd(0x01010002)},
      {"other category", cmd(0x01030001)},
      {"GL ES 2/3 family", cmd(0x04020001)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    restart();
    Latched before = snapshot(state_);
    // Two valid commands follow the refused token. Had the run gone on, resetPending and
    // registerPending would differ from the earlier snapshot.
    decode(concat({row.token, cmd(0x01020003), cmd(0x01020002)}));
    EXPECT_TRUE(snapshot(state_) == before);
    EXPECT_TRUE(y3dfake::journal().empty());
  }
}

// What was decoded before the bad token stays in force: the start with 2 frames is kept and works
// at the next boundary, while the reset behind the wrong-sized stop is not reached.
TEST_F(CoreYX, TwoCommandsTheSecondWrongSized) {
  decode(concat({cmd(YGC_API_START, {0, 2}), cmd(YGC_METRICS_PERIOD_STOP, {1}), cmd(YGC_CLIENT_RESET)}));
  EXPECT_EQ(state_->pending.channel[0].framesToLog, 2u);
  EXPECT_EQ(state_->syncPending, 1);
  EXPECT_EQ(state_->resetPending, 0);
  y3dToolsNewFrame(state_);
  EXPECT_EQ(y3dToolsGetLogFlags(state_), 1u);
  EXPECT_EQ(genericIds(capture_->tokens(), 0x02),
            (std::vector<uint32_t>{YGC_API_START, YGC_FRAME_START}));
}

TEST_F(CoreYX, TruncatedRunsAreNeverReadPastTheirEnd) {
  const Bytes reset = cmd(YGC_CLIENT_RESET);
  struct Row {
    const char* what;
    Bytes run;
    // True where a whole reset comes before the faulty token. In the last row the claim of 16
    // bytes does fit, taking the 8 payload bytes and the first 8 of the reset, but 16 is a wrong
    // size for an API start, so the run ends there.
    bool resetApplies;
  } rows[] = {
      {"last header claims more than is left", concat({reset, rawToken(YGC_API_START, 8, Bytes(4, 0))}), true},
      {"last header claims 0xFFFFFFFF bytes", concat({reset, rawToken(YGC_ABORT_CAPTURE, 0xFFFFFFFFu, {})}), true},
      {"a header fragment", concat({reset, Bytes(7, 0x01)}), true},
      {"a lone fragment", Bytes(11, 0x01), false},
      {"the first header claims too much", concat({rawToken(YGC_API_START, 16, Bytes(8, 0)), reset}), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    restart();
    decode(row.run);
    EXPECT_EQ(state_->resetPending, row.resetApplies ? 1 : 0);
    // An abort is accepted with any payload size, so this shows that its payload must still fit in
    // the run before it is obeyed.
    EXPECT_EQ(state_->abort, 0);
    EXPECT_EQ(state_->pending.channel[0].framesToLog, 0u);
  }
  // The last row left resetPending at 0, so the check below shows that neither a null run nor a
  // zero size latches anything. The second call points at a valid reset, which must not be read.
  y3dToolsYXDecodeStream(nullptr, 12);
  y3dToolsYXDecodeStream(reset.data(), 0);
  EXPECT_EQ(state_->resetPending, 0);
}

// The decoder takes no state argument and works on the published one, which is gone after stop().
// The journal was last cleared in start(), so its being empty covers the release as well.
TEST_F(CoreYX, CommandsWithoutAPublishedStateAreDropped) {
  stop();
  decode(concat({cmd(YGC_CLIENT_RESET), cmd(YGC_API_START, {0, 1})}));
  EXPECT_TRUE(y3dfake::journal().empty());
}

TEST_F(CoreYX, MetricsPeriodDepthIsKeptToASaneRange) {
  // The depth is held between 1 and 64: 64 passes unchanged, 65 and the largest word come down to
  // 64, and 0 is raised to 1. No restart is needed, as each command overwrites the depth.
  const std::vector<std::pair<uint32_t, uint32_t>> cases = {{5, 5}, {64, 64}, {65, 64}, {0xFFFFFFFFu, 64}, {0, 1}};
  for (auto [asked, kept] : cases) {
    SCOPED_TRACE(asked);
    decode(cmd(YGC_METRICS_PERIOD_START, {0, 100, asked, 0}));
    EXPECT_EQ(state_->pending.timeSliceQueueDepth, kept);
  }
}

// ---------------------------------------------------------------------------------------------
// Metrics requests.

TEST_F(CoreYX, MetricsRequestRouting) {
  // Api 3 sends the request to OpenCL whatever its group. For the others the group is checked for
  // the skipped values, and then the attachment decides. The row for 0x73000005 shows that the
  // skip does not extend to neighbouring group numbers.
  struct Row {
    const char* what;
    uint32_t api, attachment, group;
    bool gpuScopeProperty;
    bool toOpenCL;
    bool latchesFlush;  // time-slice queue: flush request and sync pending
  } rows[] = {
      {"OpenCL goes to the OpenCL decoder", 3, 0x71000001, 5, false, true, false},
      {"skipped group 0x73000001", 1, 0x71000001, 0x73000001, false, false, false},
      {"skipped group 0x73000002", 1, 0x71000001, 0x73000002, false, false, false},
      {"skipped group 0x73000004", 1, 0x71000001, 0x73000004, false, false, false},
      {"group 0x73000005 is a counter group", 1, 0x71000001, 0x73000005, false, false, true},
      {"time slice goes to the queue", 1, 0x71000001, 5, false, false, true},
      {"time slice with the GPU scope", 1, 0x71000001, 5, true, false, false},
      {"per draw latches nothing", 1, 0x71000002, 5, false, false, false},
      {"other attachment", 1, 0x71000003, 5, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    restart();
    // Written for every row, since restart() keeps properties and the "1" of one row would
    // otherwise reach the next. It comes after init, so the request must see the current value.
    android_test_property_set("debug.egl.profiler.gpuscope", row.gpuScopeProperty ? "1" : "0");
    Latched expected = snapshot(state_);
    if (row.latchesFlush) {
      expected.pending.timeSliceFlushRequest = 1;
      expected.syncPending = 1;
    }
    // Expected in every row: a request of the right size lets decoding go on, even when it is
    // skipped or has no effect.
    expected.resetPending = 1;
    // Six words give the 24 bytes a request with one group needs. The same command with five words
    // ends the run instead.
    decode(concat({cmd(YGC_METRICS_REQUEST, {0, row.api, row.attachment, 1, row.group, 7}), cmd(YGC_CLIENT_RESET)}));
    EXPECT_TRUE(snapshot(state_) == expected);
    std::vector<y3dfake::Call> cl = callsNamed("yclToolsYXDecodeStream");
    ASSERT_EQ(cl.size(), row.toOpenCL ? 1u : 0u);
    if (row.toOpenCL) {
      // The fake records the token's id as its argument, which shows that the header was passed
      // along with the payload.
      EXPECT_EQ(cl[0].arg, YGC_METRICS_REQUEST);
    }
  }

  // A request that starts at an odd offset of the run reaches the OpenCL decoder whole and aligned
  // (the undefined-behaviour sanitizer sees a decoder that loads its words directly).
  restart();
  // The ignored token takes 12 + 1 = 13 bytes, so the request after it begins at offset 13 of an
  // aligned block.
  decode(concat({rawToken(YGC_IGNORED_11, 1, Bytes(1, 0)),
                 cmd(YGC_METRICS_REQUEST, {0, 3, 0x71000001, 1, 5, 7}), cmd(YGC_CLIENT_RESET)}));
  std::vector<y3dfake::Call> cl = callsNamed("yclToolsYXDecodeStream");
  ASSERT_EQ(cl.size(), 1u);
  EXPECT_EQ(cl[0].arg, YGC_METRICS_REQUEST);
  // The reset is unaligned as well, and must still be found after the request has been handed on.
  EXPECT_EQ(state_->resetPending, 1);
}

}  // namespace

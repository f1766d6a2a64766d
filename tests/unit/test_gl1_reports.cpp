// The GL ES 1 layer's reports and forced state on a spy driver: the state records, the whole
// context, the sizes the shims send, the forced state and its undoing, the shadow's snapshot, the
// counter ring, the texture override push, the requests, the registration and the sync, reset and
// logging steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <atomic>
#include <functional>
#include <thread>

#include "gl1_spy_driver.h"
#include "gl1_words.h"
#include "token_reader.h"
#include "y3dtools_state.h"

// The tests' switch for whether GL may be called now: the fixture sets 1 before each test and -1
// after it, and a test sets 0 to make the layer put its GL work off.
extern "C" void yglToolsTestSetGLReady(int ready);

namespace {

using gl1test::Spy;
using gl1test::spy;

// The instance the fixture starts and the default instance word of the tokens, so a token made
// without a third argument reaches it.
const uint32_t kId = 77;

using gl1test::concat;

std::vector<uint8_t> token(uint32_t id, std::vector<uint32_t> words, uint32_t instance = kId) {
  return gl1test::token(id, std::move(words), instance);
}
uint32_t word(const std::vector<uint8_t>& record, size_t i) { return gl1test::wordOf(record, i); }
float fword(const std::vector<uint8_t>& record, size_t i) { return gl1test::floatOf(record, i); }

// Gives each test a started instance on the spy driver. GL is declared ready before the start, and
// the spy goes in only after it and comes out before the release, so the calls a test sees are not
// those of starting or releasing. The thread that runs the test is also the instance's own.
class Gl1Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    yglToolsTestSetGLReady(1);
    i = yglToolsInit(kId, 1);
    ASSERT_NE(i, nullptr);
    gl1test::install();
  }
  void TearDown() override {
    gl1test::uninstall();
    yglToolsRelease(kId);
    yglToolsTestSetGLReady(-1);
  }
  // Asks for one state record and cuts it to the size the layer gives for that id. A refused id
  // gives an empty vector and, if asked for, false in answered.
  std::vector<uint8_t> record(uint32_t id, uint32_t index, bool* answered = nullptr) {
    // Filled with 0xEE so that a word the report forgot to write reads as 0xEEEEEEEE and fails a
    // comparison with zero.
    std::vector<uint8_t> r(400, 0xEE);
    const bool ok = yglToolsDrvReportState(i, id, index, r.data());
    if (answered) *answered = ok;
    r.resize(ok ? yglToolsStateRecordSize(id) : 0);
    return r;
  }
  _YGLToolsState* i = nullptr;
};

// ---- state records ----

TEST_F(Gl1Layer, IndexedRecordsBeyondTheirRangeAreFilledWithoutDriverCalls) {
  // Indices 3, 8 and 32 all lie past the ranges of their records, which must still come out whole:
  // the index and zeros for the first two, and an identity matrix for the last.
  spy().set(GL_CLIENT_ACTIVE_TEXTURE, {GL_TEXTURE0});
  std::vector<uint8_t> r = record(0x03030007, 3);
  ASSERT_EQ(r.size(), 32u);
  EXPECT_EQ(word(r, 0), 3u);
  for (size_t k = 1; k < 8; ++k) EXPECT_EQ(word(r, k), 0u) << k;
  r = record(0x03030014, 8);
  ASSERT_EQ(r.size(), 104u);
  EXPECT_EQ(word(r, 0), 8u);
  for (size_t k = 1; k < 26; ++k) EXPECT_EQ(word(r, k), 0u) << k;
  r = record(0x0303000F, 32);
  ASSERT_EQ(r.size(), 76u);
  EXPECT_EQ(word(r, 0), 3u);
  EXPECT_EQ(word(r, 1), 32u);
  EXPECT_EQ(word(r, 2), 0u);
  // Elements 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so a matrix out of range reads as
  // identity.
  for (size_t k = 0; k < 16; ++k) EXPECT_EQ(fword(r, 3 + k), k % 5 == 0 ? 1.0f : 0.0f) << k;
  // Neither a query nor a call may reach the driver, since an index out of range would leave a GL
  // error behind for the program to find.
  EXPECT_EQ(spy().queries, 0u);
  EXPECT_TRUE(spy().take().empty());
  bool answered = true;
  record(0x03030025, 0, &answered);
  EXPECT_FALSE(answered) << "object records are not state records";
  record(0x03030031, 0, &answered);
  EXPECT_FALSE(answered);
}

TEST_F(Gl1Layer, RecordsHoldTheirFieldsAndPutTheUnitsBack) {
  Spy& s = spy();
  // The units and the palette matrix start away from those read below, so a report that forgot to
  // put them back would show.
  s.set(GL_ACTIVE_TEXTURE, {GL_TEXTURE1});
  s.set(GL_CLIENT_ACTIVE_TEXTURE, {GL_TEXTURE1});
  s.set(GL_CURRENT_PALETTE_MATRIX_OES, {5});
  s.enabled.insert(GL_LIGHT0);
  s.enabled.insert(GL_LIGHT5);
  s.set(GL_STENCIL_FUNC, {GL_EQUAL});
  s.set(GL_STENCIL_REF, {3});
  s.set(GL_STENCIL_VALUE_MASK, {0xF0});
  s.set(GL_STENCIL_FAIL, {GL_KEEP});
  s.set(GL_STENCIL_PASS_DEPTH_FAIL, {GL_INCR});
  s.set(GL_STENCIL_PASS_DEPTH_PASS, {GL_REPLACE});
  s.set(GL_SAMPLE_COVERAGE_VALUE, {0.5f});
  s.set(GL_SAMPLE_COVERAGE_INVERT, {1});
  s.set(GL_FOG_MODE, {GL_LINEAR});
  s.set(GL_FOG_COLOR, {0.25f, 0.5f, 0.75f, 1.0f});
  s.lights[{GL_LIGHT2, GL_POSITION}] = {1, 2, 3, 4};
  s.envs[{GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE}] = {GL_MODULATE};

  std::vector<uint8_t> r = record(0x03030012, 0);
  // A count and not a mask: lights 0 and 5 as bits would read 33.
  EXPECT_EQ(word(r, 5), 2u) << "lights 0 and 5 are on";
  r = record(0x03030020, 0);
  EXPECT_EQ(std::vector<uint32_t>({word(r, 0), word(r, 1), word(r, 2), word(r, 3), word(r, 4), word(r, 5)}),
            std::vector<uint32_t>({GL_EQUAL, 3, 0xF0, GL_KEEP, GL_INCR, GL_REPLACE}));
  r = record(0x0303001E, 0);
  EXPECT_EQ(fword(r, 0), 0.5f);
  EXPECT_EQ(word(r, 1), 1u);
  r = record(0x03030015, 0);
  ASSERT_EQ(r.size(), 40u);
  EXPECT_EQ(word(r, 0), uint32_t(GL_LINEAR));
  // The colour starts at word 4, so its third component, 0.75, is word 6 and words 8 and 9 lie
  // past its end.
  EXPECT_EQ(fword(r, 6), 0.75f);
  EXPECT_EQ(word(r, 8), 0u) << "the run's extra words are zero, not stack bytes";
  EXPECT_EQ(word(r, 9), 0u);
  r = record(0x03030014, 2);
  EXPECT_EQ(word(r, 0), 2u);
  // The position starts at word 13, which puts its w, 4, in word 16.
  EXPECT_EQ(fword(r, 13 + 3), 4.0f);
  EXPECT_EQ(fword(r, 20), 4.0f) << "the w of the position after the spot direction";
  // Drops the calls logged so far, so that the comparison below holds only those of the next three
  // records.
  s.take();
  r = record(0x03030024, 0);
  EXPECT_EQ(word(r, 3), uint32_t(GL_MODULATE));
  record(0x03030007, 0);
  record(0x0303000F, 2);
  // In each pair the report selects what it reads and then puts back what the program had: unit 0
  // then 1, client unit 0 then 1, matrix 2 then 5.
  EXPECT_EQ(s.take(), std::vector<std::string>({"glActiveTexture 0x84c0", "glActiveTexture 0x84c1",
                                                "glClientActiveTexture 0x84c0", "glClientActiveTexture 0x84c1",
                                                "glCurrentPaletteMatrixOES 2", "glCurrentPaletteMatrixOES 5"}));
  // Reading a clip plane only reads it.
  r = record(0x03030019, 1);
  EXPECT_EQ(word(r, 0), 1u);
  EXPECT_EQ(fword(r, 4), 4.0f);
  EXPECT_EQ(s.take(), std::vector<std::string>({"glGetClipPlanef 0x3001"}));
  // The error record never takes the program's pending error.
  r = record(0x03030030, 0);
  // glGetError clears the error it returns, so asking here would hide it from the program. The
  // record holds 0 and the driver is not asked.
  EXPECT_EQ(word(r, 0), 0u);
  EXPECT_EQ(s.errorCalls, 0u);
}

TEST_F(Gl1Layer, TheWholeContextIsEightyRecordsInTheirOrder) {
  // Made before the context is written so that it receives the tokens.
  y3dtest::ChannelZeroCapture capture;
  yglToolsWriteGLContext(1, i);
  const std::vector<y3dtest::Token> tokens = y3dtest::flushedSince(capture, i->core, 0);
  ASSERT_EQ(tokens.size(), 80u);
  size_t bytes = 0;
  std::map<uint32_t, int> per;
  for (const auto& t : tokens) {
    EXPECT_EQ(t.instance, kId);
    EXPECT_EQ(t.size, yglToolsStateRecordSize(t.id)) << std::hex << t.id;
    bytes += t.size;
    per[t.id] += 1;
  }
  // The sum pins the record sizes together: a size changed both in the layer's table and in its
  // writer would pass the check in the loop but not this one.
  EXPECT_EQ(bytes, 5084u);
  EXPECT_EQ(tokens.front().id, 0x03030002u);
  EXPECT_EQ(tokens.back().id, 0x03030030u);
  // The three ids counted here give 32 + 8 + 2 = 42 of the 80 records; the other 36 ids share the
  // remaining 38.
  EXPECT_EQ(per[0x0303000F], 32);
  EXPECT_EQ(per[0x03030014], 8);
  EXPECT_EQ(per[0x03030007], 2);
  EXPECT_EQ(per.size(), 39u);
  EXPECT_EQ(spy().errorCalls, 0u);
}

// ---- capture support ----

TEST(Gl1Sizes, TextureImagesCountTheRowsTheDriverReads) {
  // Rows are rounded up to the alignment except the last, of which the driver reads only the
  // texels. For 3x5 RGB a row is 9 bytes: at alignment 4 four rows take 12 and the last 9, so 57.
  // 0 means a format and type that do not go together, a compressed format, or a size past the
  // cap.
  struct Case {
    uint32_t w, h, format, type, alignment;
    uint64_t bytes;
  } cases[] = {
      {3, 5, GL_RGB, GL_UNSIGNED_BYTE, 1, 45},
      {3, 5, GL_RGB, GL_UNSIGNED_BYTE, 4, 4 * 12 + 9},
      {4, 4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 4, 32},
      {4, 4, GL_RGBA, GL_UNSIGNED_SHORT, 4, 0},
      {4, 4, GL_ETC1_RGB8_OES, GL_UNSIGNED_BYTE, 4, 0},
      {0x10000, 0x10000, GL_RGBA, GL_FLOAT, 4, 0},  // past the cap, not a wrapped product
      {7, 1, 0x8BC7, 0x8FB9, 8, 14},
  };
  for (const Case& c : cases)
    EXPECT_EQ(yglToolsTexImageDataSize(c.w, c.h, c.format, c.type, c.alignment), c.bytes) << c.w << "x" << c.h;
}

TEST_F(Gl1Layer, ClientArraysSizeAndStartFromTheirRecords) {
  Spy& s = spy();
  s.set(GL_VERTEX_ARRAY_SIZE, {3});
  s.set(GL_VERTEX_ARRAY_TYPE, {GL_FLOAT});
  // With a stride the last element counts only its own bytes: four vertices of three floats are 3
  // * 20 + 12 = 72.
  s.set(GL_VERTEX_ARRAY_STRIDE, {20});
  EXPECT_EQ(yglToolsArrayDataSize(i, 0x03030004, 0, 4), 72u);
  EXPECT_EQ(yglToolsArrayDataSize(i, 0x03030004, 0, 0), 0u);
  // A stride of 0 means tightly packed, 12 bytes a vertex, so four take 48 and vertex 2 starts 24
  // bytes past the array's pointer, null here.
  s.set(GL_VERTEX_ARRAY_STRIDE, {0});
  EXPECT_EQ(yglToolsArrayDataSize(i, 0x03030004, 0, 4), 48u);
  EXPECT_EQ(yglToolsArrayDataPointer(i, 0x03030004, 0, 2), reinterpret_cast<const void*>(24));
  s.set(GL_COLOR_ARRAY_SIZE, {4});
  s.set(GL_COLOR_ARRAY_TYPE, {0x8C97});
  // Two vertices take 16 bytes, so four components of this type count as 8 bytes.
  EXPECT_EQ(yglToolsArrayDataSize(i, 0x03030005, 0, 2), 16u);
  EXPECT_EQ(yglToolsArrayDataSize(i, 0x03030002, 0, 2), 0u) << "not an array record";
  EXPECT_FALSE(yglToolsDrawUsesBufferObjects(i, true));
  // An element buffer counts only when the second argument says that the draw is indexed.
  s.set(GL_ELEMENT_ARRAY_BUFFER_BINDING, {4});
  EXPECT_FALSE(yglToolsDrawUsesBufferObjects(i, false));
  EXPECT_TRUE(yglToolsDrawUsesBufferObjects(i, true));
  s.set(GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING, {2});
  EXPECT_FALSE(yglToolsDrawUsesBufferObjects(i, false)) << "bound but not enabled";
  s.enabled.insert(GL_TEXTURE_COORD_ARRAY);
  EXPECT_TRUE(yglToolsDrawUsesBufferObjects(i, false));
}

// ---- forced state ----

TEST_F(Gl1Layer, ForcedStateIssuesOnlyTheForcedGroupsInOrder) {
  // Each case fills the applied overrides directly, without a request or a sync, and lists the
  // exact calls that the apply step must make.
  struct Case {
    const char* what;
    std::function<void(_YGLToolsOverrides&)> force;
    // The order is part of the check. When both alpha forces are set, never wins, since a disabled
    // test would let every fragment through. The texture group writes both units even if one is
    // forced, and ends on the application's unit, 0.
    std::vector<std::string> calls;
  } cases[] = {
      {"alpha never with alpha test off: the test on with GL_NEVER",
       [](_YGLToolsOverrides& o) { o.alphaTestOff = o.alphaNever = 1; },
       {"glEnable 0xbc0", "glAlphaFuncx 0x200 0"}},
      {"cull back alone over culling off", [](_YGLToolsOverrides& o) { o.cullBack = 1; },
       {"glEnable 0xb44", "glCullFace 0x405"}},
      {"scissor 1x1 and colour writes off", [](_YGLToolsOverrides& o) { o.scissor1x1 = o.colorWritesOff = 1; },
       {"glEnable 0xc11", "glScissor 0 0 1 1", "glColorMask 0000"}},
      {"texture unit 1 off, lighting and stencil never",
       [](_YGLToolsOverrides& o) { o.textureUnitOff[1] = o.lightingOff = o.stencilNever = 1; },
       {"glActiveTexture 0x84c0", "glDisable 0xde1", "glActiveTexture 0x84c1", "glDisable 0xde1",
        "glActiveTexture 0x84c0", "glDisable 0xb50", "glEnable 0xb90", "glStencilFunc 0x200 0 0xffffffff"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case must start with no group forced, no override left and no snapshot waiting, or
    // calls belonging to the case before would mix with its own.
    yglToolsAPIInit(i);
    i->forcedGroups = 0;
    i->snapshotPending = 0;
    i->appliedOverrides = _YGLToolsOverrides{};
    c.force(i->appliedOverrides);
    // The apply step works from this mark, which a request sets when its override changes forced
    // state. Here it is set by hand.
    i->appliedOverrides.stateOverridesDirty = 1;
    spy().take();
    yglToolsApplyStateOverrides(i, false);
    EXPECT_EQ(spy().take(), c.calls);
    // The step has used up the mark, so repeating it at each boundary costs no driver calls.
    yglToolsApplyStateOverrides(i, false);
    EXPECT_TRUE(spy().take().empty()) << "a second apply does nothing";
  }
}

TEST_F(Gl1Layer, LiftingAForceWritesItsGroupBackAndRestoreUsesTheLastReferenceForm) {
  i->appState.alphaRefIsFixed = 1;
  // 0x8000 is 0.5 in 16.16 fixed point and appears as 32768 in the call below. Because the last
  // reference was given in fixed point, it must go back through glAlphaFuncx and not through the
  // float call.
  i->appState.alphaRefFixed = 0x8000;
  i->appliedOverrides.alphaNever = 1;
  i->appliedOverrides.stateOverridesDirty = 1;
  yglToolsApplyStateOverrides(i, false);
  spy().take();
  // The force lifted: the group goes back to the application's state once, then is left alone.
  i->appliedOverrides.alphaNever = 0;
  i->appliedOverrides.stateOverridesDirty = 1;
  yglToolsApplyStateOverrides(i, false);
  // Both parts of the group return: the test is off as the application had it, and the function is
  // its default, GL_ALWAYS, 0x207.
  EXPECT_EQ(spy().take(), std::vector<std::string>({"glDisable 0xbc0", "glAlphaFuncx 0x207 32768"}));
  // Marked as changed again with nothing forced: the group was released by the write above, so
  // there is nothing to put back.
  i->appliedOverrides.stateOverridesDirty = 1;
  yglToolsApplyStateOverrides(i, false);
  EXPECT_TRUE(spy().take().empty());
  // Restore writes back only what is forced.
  i->appliedOverrides.blendOff = 1;
  i->appliedOverrides.stateOverridesDirty = 1;
  yglToolsApplyStateOverrides(i, false);
  spy().take();
  // The application turned blending on while it was forced off. The shadow holds its wish, and the
  // restore must write that and not the state found when the force began.
  i->appState.blend = 1;
  yglToolsApplyStateOverrides(i, true);
  EXPECT_EQ(spy().take(), std::vector<std::string>({"glEnable 0xbe2"}));
  EXPECT_EQ(i->forcedGroups, 0u);
}

TEST_F(Gl1Layer, SnapshotReadsTheApplicationAndKeepsItsUnit) {
  Spy& s = spy();
  // The application is on unit 1, so reading the enables of both units means changing the unit and
  // putting it back.
  s.set(GL_ACTIVE_TEXTURE, {GL_TEXTURE1});
  s.on(GL_TEXTURE_2D);  // unit 1
  s.enabled.insert(GL_BLEND);
  s.set(GL_SCISSOR_BOX, {1, 2, 30, 40});
  // The driver gives the reference as a float, so the snapshot must also switch the shadow to the
  // float form, or a later restore would write the fixed value.
  s.set(GL_ALPHA_TEST_REF, {0.5f});
  s.set(GL_STENCIL_VALUE_MASK, {0xFF});
  s.set(GL_COLOR_WRITEMASK, {1, 0, 1, 0});
  // The sync notices the request to connect and takes the snapshot in that same call.
  i->connectRequested = 1;
  yglToolsSync(i);
  const _YGLToolsAppState& a = i->appState;
  EXPECT_EQ(a.activeTexture, 1u);
  EXPECT_EQ(a.texture2D[0], 0);
  EXPECT_EQ(a.texture2D[1], 1);
  EXPECT_EQ(a.blend, 1);
  EXPECT_EQ(a.scissorBox[2], 30);
  EXPECT_EQ(a.alphaRefIsFixed, 0);
  EXPECT_EQ(a.alphaRefFloat, 0.5f);
  EXPECT_EQ(a.stencilValueMask, 0xFFu);
  // The mask 1, 0, 1, 0 packs to 1 + 4 = 5, which checks all four channels at once.
  EXPECT_EQ(a.colorMask[0] + 2 * a.colorMask[1] + 4 * a.colorMask[2] + 8 * a.colorMask[3], 5);
  EXPECT_EQ(s.unit(), 1u) << "the application's active unit stays";
  // Disconnecting with nothing forced writes nothing back.
  s.take();
  i->connectRequested = 0;
  yglToolsSync(i);
  // Searching from position 0 tests only the start of the call's name.
  for (const std::string& call : s.take()) EXPECT_NE(call.rfind("glEnable", 0), 0u) << call;
}

TEST_F(Gl1Layer, AwayFromItsContextTheSnapshotWaitsForAReadyBoundary) {
  // Not ready stands for a boundary reached where GL must not be called. The connection is noted,
  // but the snapshot can only be marked as due, so fog keeps its default in the shadow.
  yglToolsTestSetGLReady(0);
  i->connectRequested = 1;
  spy().enabled.insert(GL_FOG);
  yglToolsSync(i);
  EXPECT_EQ(i->snapshotPending, 1);
  EXPECT_EQ(i->appState.fog, 0);
  yglToolsTestSetGLReady(1);
  yglToolsSync(i);
  EXPECT_EQ(i->snapshotPending, 0);
  EXPECT_EQ(i->appState.fog, 1);
  // Another thread never runs the instance's GL.
  i->connectRequested = 0;
  // GL is ready, but this is not the thread that started the instance, so the disconnect leaves
  // its restore pending. Joining before the check keeps the read of the flag ordered after the
  // sync.
  std::thread([&] { yglToolsSync(i); }).join();
  EXPECT_EQ(i->restorePending, 1);
}

// ---- counters ----

class Gl1Counters : public Gl1Layer {
 protected:
  void SetUp() override {
    // A fatal failure in the base returns only from the base's SetUp, so it is passed on here
    // before the spy is filled.
    ASSERT_NO_FATAL_FAILURE(Gl1Layer::SetUp());
    Spy& s = spy();
    // The type decides how many words a counter's value takes in a result: two for the 64-bit one,
    // one for the others.
    s.groups[0] = {0, 1, 2};
    s.groups[3] = {7};
    s.types[{0, 0}] = GL_UNSIGNED_INT;
    s.types[{0, 1}] = GL_UNSIGNED_INT64_AMD;
    s.types[{0, 2}] = GL_PERCENTAGE_AMD;
    s.types[{3, 7}] = GL_FLOAT;
  }
  // Sends one counter request through the decoder as it would come from the profiler. Enable 1
  // adds the pair to the requested list and 0 removes it; the list the monitors use changes only
  // at a sync.
  void request(uint32_t group, uint32_t counter, uint32_t enable) {
    const std::vector<uint8_t> t = token(0x0302002E, {group, counter, enable});
    EXPECT_EQ(yglToolsYXDecodeStream(t.data(), t.size()), 1u);
  }
};

TEST_F(Gl1Counters, DuplicatePairsAreKeptAndRemovedTogether) {
  request(0, 1, 1);
  request(0, 1, 1);
  request(3, 7, 1);
  int n = 0;
  for (_YGLToolsCounterNode* c = i->requestedCounters.head; c; c = c->next) ++n;
  EXPECT_EQ(n, 3);
  // One removal takes out both entries of the pair. The head and the tail must then meet on the
  // one node left, or a later insert at the tail would be lost.
  request(0, 1, 0);
  ASSERT_NE(i->requestedCounters.head, nullptr);
  EXPECT_EQ(i->requestedCounters.head->counter, 7u);
  EXPECT_EQ(i->requestedCounters.head, i->requestedCounters.tail);
  EXPECT_EQ(i->countersChanged, 1);
  // Two words where a counter request has three: the token is refused and the decoder counts
  // nothing.
  const std::vector<uint8_t> bad = token(0x0302002E, {0, 1});
  EXPECT_EQ(yglToolsYXDecodeStream(bad.data(), bad.size()), 0u);
}

TEST_F(Gl1Counters, TheRingBeginsFourSlotsAndReadsEachBeforeItsReuse) {
  request(0, 0, 1);
  request(9, 9, 1);  // not offered by the driver: dropped at sync
  yglToolsSync(i);
  ASSERT_NE(i->activeCounters.head, nullptr);
  EXPECT_EQ(i->activeCounters.head, i->activeCounters.tail);
  // A result entry is the group, the counter and then the value, so this is 42 for counter 0 of
  // group 0.
  spy().result = {0, 0, 42};
  y3dtest::ChannelZeroCapture capture;
  spy().take();
  // The first frame sets up all four monitors and begins the first; each later one ends the
  // running monitor and begins the next. Nothing is read yet, which leaves a result up to three
  // frames to become ready.
  for (int frame = 1; frame <= 4; ++frame) yglToolsDrvUpdateMetrics(i);
  EXPECT_EQ(spy().take(), std::vector<std::string>({"select 1 1 0 0", "select 2 1 0 0", "select 3 1 0 0", "select 4 1 0 0",
                                                   "begin 1", "end 1", "begin 2", "end 2", "begin 3", "end 3", "begin 4"}));
  // The fifth frame comes round to monitor 1. Its result must be read before its counters are
  // selected again, since that discards what it collected.
  yglToolsDrvUpdateMetrics(i);
  EXPECT_EQ(spy().take(), std::vector<std::string>({"end 4", "read 1", "select 1 0 0 0", "select 1 1 0 0", "begin 1"}));
  const auto tokens = y3dtest::flushedSince(capture, i->core, 0);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].id, 0x03010009u);
  EXPECT_EQ(tokens[0].size, 32u);
  EXPECT_EQ(tokens[0].word(3), 0u);
  EXPECT_EQ(tokens[0].word(5), 42u);
  // A sync mid-ring ends and reads what runs, deletes every monitor and starts over.
  request(0, 0, 0);
  // The fifth frame left monitor 1 running, so it has to be ended first. All four monitors go, and
  // not just the running one, and the slot returns to 0.
  yglToolsSync(i);
  const std::vector<std::string> calls = spy().take();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("delete", 0) == 0; }), 4);
  EXPECT_EQ(calls.front(), "end 1");
  EXPECT_EQ(i->activeCounters.head, nullptr);
  EXPECT_EQ(i->activeCounters.currentSlot, 0u);
  EXPECT_EQ(i->activeCounters.monitorsAllocated, 0);
}

TEST_F(Gl1Counters, TheResultWalkStepsByTypeAndStaysInsideWhatWasWritten) {
  struct Case {
    const char* what;
    // Entries follow one another with no count in front, and the length of each depends on its
    // type. In the first case they take 4 + 3 + 3 + 3 = 13 words; a wrong step for the 64-bit one
    // would misread all that follow.
    std::vector<GLuint> result;
    // Bytes the driver says it wrote. 24 is six words: after the first entry's four only two
    // remain, so the next is dropped. 4096 exceeds the three words there are, and the walk must
    // stop at the buffer's end.
    GLint written;
    std::vector<std::vector<uint32_t>> records;  // {counter, group, kind, u32, u64 low}
  } cases[] = {
      {"64-bit takes four words, the others three",
       {0, 1, 5, 1, 0, 2, 0x3F000000, 3, 7, 0x40000000, 0, 0, 9},
       -1,
       {{1, 0, 1, 0, 5}, {2, 0, 3, 0, 0}, {7, 3, 2, 0, 0}, {0, 0, 0, 9, 0}}},
      {"a truncated entry is not read", {0, 1, 5, 1, 0, 0, 9}, 24, {{1, 0, 1, 0, 5}}},
      {"bytes written past the buffer are not believed", {0, 0, 9}, 4096, {{0, 0, 0, 9, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spy().result = c.result;
    spy().written = c.written;
    y3dtest::ChannelZeroCapture capture;
    yglToolsTargetReadMonitor(i, 0);
    const auto tokens = y3dtest::flushedSince(capture, i->core, 0);
    ASSERT_EQ(tokens.size(), c.records.size());
    for (size_t k = 0; k < tokens.size(); ++k) {
      const auto& want = c.records[k];
      EXPECT_EQ(std::vector<uint32_t>({tokens[k].word(0), tokens[k].word(1), tokens[k].word(3), tokens[k].word(5),
                                       tokens[k].word(6)}),
                want);
      // Kinds 2 and 3, the float and the percentage, carry their value in word 4. For the others
      // it must be zero and not left over from the entry before.
      if (want[2] != 2 && want[2] != 3) {
        EXPECT_EQ(tokens[k].word(4), 0u) << "no value of an earlier entry";
      }
    }
  }
}

// ---- requests ----

TEST_F(Gl1Layer, EachRequestSetsExactlyItsFieldItsPendingAndItsForcedFlag) {
  using O = _YGLToolsOverrides;
  using L = _YGLToolsLogOptions;
  struct Case {
    uint32_t id;
    std::vector<uint32_t> words;
    // Called on blank blocks, this sets only what the request should change, giving a complete
    // expected state and not just a list of fields to look at.
    std::function<void(O&, L&)> expect;  // the blocks after the request
    // The first tells which of the two pending flags must rise, overrides or logging. The second
    // tells whether the request touches forced GL state and so must mark it dirty; the skipped
    // calls and clears do not.
    bool override, forced;
  };
  // One row for each id, with the payload words that follow its head. The 5 sent for texture data
  // must be stored as 1: a switch is on for any word but zero.
  const Case cases[] = {
      {0x03020003, {1}, [](O&, L& l) { l.apiLog = 1; }, false, false},
      {0x03020005, {1}, [](O&, L& l) { l.texturePixels = 1; }, false, false},
      {0x03020006, {1}, [](O&, L& l) { l.arrayAndBufferData = 1; }, false, false},
      {0x03020007, {1}, [](O&, L& l) { l.contextWithDraws = 1; }, false, false},
      {0x03020008, {1}, [](O&, L& l) { l.textureState = 1; }, false, false},
      {0x03020009, {5}, [](O&, L& l) { l.textureData = 1; }, false, false},
      {0x0302000A, {1}, [](O&, L& l) { l.bufferState = 1; }, false, false},
      {0x0302000B, {1}, [](O&, L& l) { l.bufferData = 1; }, false, false},
      {0x0302000C, {1}, [](O&, L& l) { l.renderbufferState = 1; }, false, false},
      {0x0302000E, {1}, [](O&, L& l) { l.framebufferState = 1; }, false, false},
      {0x03020010, {1}, [](O& o, L&) { o.skipAll = 1; }, true, false},
      {0x03020011, {1}, [](O& o, L&) { o.skipDrawArrays = 1; }, true, false},
      {0x03020012, {1}, [](O& o, L&) { o.skipDrawElements = 1; }, true, false},
      {0x03020013, {1}, [](O& o, L&) { o.drawSwitch13 = 1; }, true, false},
      {0x03020014, {1}, [](O& o, L&) { o.skipBufferObjectDraws = 1; }, true, false},
      {0x03020015, {1}, [](O& o, L&) { o.skipClientArrayDraws = 1; }, true, false},
      {0x03020017, {1}, [](O& o, L&) { o.clearColorOff = 1; }, true, false},
      {0x03020018, {1}, [](O& o, L&) { o.clearDepthOff = 1; }, true, false},
      {0x03020019, {1}, [](O& o, L&) { o.clearStencilOff = 1; }, true, false},
      {0x0302001A, {1}, [](O& o, L&) { o.skipDrawTex = 1; }, true, false},
      {0x0302001B, {1}, [](O& o, L&) { o.skipReadPixels = 1; }, true, false},
      {0x0302001C, {1}, [](O& o, L&) { o.skipFinish = 1; }, true, false},
      {0x0302001D, {1}, [](O& o, L&) { o.skipFlush = 1; }, true, false},
      {0x0302001E, {1, 1}, [](O& o, L&) { o.textureUnitOff[1] = 1; }, true, true},
      {0x0302001F, {1, 256, 64}, [](O& o, L&) { o.textureSizeOverride = 1, o.textureWidth = 256, o.textureHeight = 64; }, true, true},
      {0x03020020, {1, GL_NEAREST, GL_LINEAR},
       [](O& o, L&) { o.filterOverride = 1, o.minFilter = GL_NEAREST, o.magFilter = GL_LINEAR; }, true, true},
      {0x03020021, {1}, [](O& o, L&) { o.lightingOff = 1; }, true, true},
      {0x03020022, {1}, [](O& o, L&) { o.fogOff = 1; }, true, true},
      {0x03020023, {1}, [](O& o, L&) { o.cullOff = 1; }, true, true},
      {0x03020024, {1}, [](O& o, L&) { o.cullFrontAndBack = 1; }, true, true},
      {0x03020025, {1}, [](O& o, L&) { o.scissor1x1 = 1; }, true, true},
      {0x03020026, {1}, [](O& o, L&) { o.alphaTestOff = 1; }, true, true},
      {0x03020027, {1}, [](O& o, L&) { o.alphaNever = 1; }, true, true},
      {0x03020028, {1}, [](O& o, L&) { o.blendOff = 1; }, true, true},
      {0x03020029, {1}, [](O& o, L&) { o.stencilOff = 1; }, true, true},
      {0x0302002A, {1}, [](O& o, L&) { o.stencilNever = 1; }, true, true},
      {0x0302002B, {1}, [](O& o, L&) { o.depthOff = 1; }, true, true},
      {0x0302002C, {1}, [](O& o, L&) { o.depthNever = 1; }, true, true},
      {0x0302002D, {1}, [](O& o, L&) { o.colorWritesOff = 1; }, true, true},
      {0x0302002F, {1}, [](O& o, L&) { o.cullBack = 1; }, true, true},
      {0x03020030, {1}, [](O& o, L&) { o.cullFront = 1; }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id);
    // Clears the request blocks and both pending flags, so each request is judged against a blank
    // start.
    yglToolsReset(i);
    const std::vector<uint8_t> t = token(c.id, c.words);
    EXPECT_EQ(yglToolsYXDecodeStream(t.data(), t.size()), 1u);
    O o{};
    L l{};
    c.expect(o, l);
    o.stateOverridesDirty = c.forced ? 1 : 0;
    // Comparing the whole blocks also catches a write to a field the request does not own.
    EXPECT_EQ(memcmp(&o, &i->requestedOverrides, sizeof o), 0);
    EXPECT_EQ(memcmp(&l, &i->requestedLogOptions, sizeof l), 0);
    EXPECT_EQ(i->overridePending, c.override ? 1 : 0);
    EXPECT_EQ(i->loggingPending, c.override ? 0 : 1);
    EXPECT_EQ(i->connectRequested, 0);
  }
  // As with the switches above, 7 must be stored as 1.
  const std::vector<uint8_t> connect = token(0x03020002, {7});
  yglToolsYXDecodeStream(connect.data(), connect.size());
  EXPECT_EQ(i->connectRequested, 1);
  i->connectRequested = 0;
}

TEST_F(Gl1Layer, ABadRequestChangesNothingAndEndsTheRun) {
  const uint32_t nobody = kId + 1;
  struct Case {
    const char* what;
    // Every run ends with the request that turns lighting off, so lightingOff shows whether
    // decoding got that far. A malformed token ends the run; one for an unknown instance or an id
    // without a row is passed over.
    std::vector<uint8_t> run;
    bool skipAll, lighting;  // skipAll and lightingOff after the run
    uint32_t minFilter = 0;
  } cases[] = {
      {"a texture size not a power of two", concat({token(0x0302001F, {1, 256, 3}), token(0x03020021, {1})}), false, false},
      {"a min filter of 0", concat({token(0x03020020, {1, 0, GL_LINEAR}), token(0x03020021, {1})}), false, false},
      {"a unit above 1", concat({token(0x0302001E, {1, 2}), token(0x03020021, {1})}), false, false},
      {"a wrong size", concat({token(0x03020010, {1, 1}), token(0x03020021, {1})}), false, false},
      {"another category", concat({token(0x03050010, {1}), token(0x03020021, {1})}), false, false},
      {"an unknown instance is skipped", concat({token(0x03020010, {1}, nobody), token(0x03020021, {1})}), false, true},
      {"instance word 0 names none", concat({token(0x03020010, {1}, 0), token(0x03020021, {1})}), false, true},
      {"ids without a row and 0x03020004 of any size go on",
       concat({token(0x03020004, {1, 2, 3}), token(0x03020001, {}), token(0x03020044, {9}), token(0x03020010, {1}),
               token(0x03020021, {1})}),
       true, true},
      {"the filter off with valid filters", concat({token(0x03020020, {0, GL_NEAREST, GL_NEAREST}), token(0x03020021, {1})}),
       false, true, GL_NEAREST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    yglToolsReset(i);
    yglToolsYXDecodeStream(c.run.data(), c.run.size());
    EXPECT_EQ(i->requestedOverrides.skipAll, c.skipAll ? 1 : 0);
    EXPECT_EQ(i->requestedOverrides.lightingOff, c.lighting ? 1 : 0);
    // In the first case the width of 256 was valid and only the height of 3 was not, so nothing
    // may be stored until every word has been checked.
    EXPECT_EQ(i->requestedOverrides.textureWidth, 0u);
    EXPECT_EQ(i->requestedOverrides.minFilter, c.minFilter);
  }
  // Truncated runs end without reading past them.
  const std::vector<uint8_t> t = token(0x03020010, {1});
  // Each proper prefix of one good token, from no bytes to all but the last, so the cut falls in
  // the head as well as in the payload.
  for (size_t n = 0; n < t.size(); ++n) yglToolsYXDecodeStream(t.data(), n);
  EXPECT_EQ(yglToolsYXDecodeStream(nullptr, 12), 0u);
}

// ---- sync, reset, logging ----

TEST_F(Gl1Layer, SyncPushesTextureOverridesWhenEitherGroupChanged) {
  Spy& s = spy();
  s.textures = {5, 6};
  s.textureTargets = {{5, GL_TEXTURE_2D}, {6, GL_TEXTURE_CUBE_MAP_OES}};
  // The program has texture 9 bound, and every push must end by binding it again.
  s.set(GL_TEXTURE_BINDING_2D, {9});
  // Sends a size request, a filter request or both in one run, and returns only the calls of the
  // sync that follows. An empty list leaves that request out.
  auto run = [&](std::vector<uint32_t> size, std::vector<uint32_t> filter) {
    std::vector<uint8_t> r;
    if (!size.empty()) r = token(0x0302001F, size);
    if (!filter.empty()) r = concat({r, token(0x03020020, filter)});
    yglToolsYXDecodeStream(r.data(), r.size());
    s.take();
    yglToolsSync(i);
    return s.take();
  };
  // 64 arrives as 0x40. 0x8bdc is written for each parameter with no override in force: here the
  // two filters, and the height, which was given as 0.
  EXPECT_EQ(run({1, 64, 0}, {}),
            std::vector<std::string>({"glBindTexture 0xde1 5", "override 0xde1 0x2801 0x8bdc", "override 0xde1 0x2800 0x8bdc",
                                      "override 0xde1 0x8bd2 0x40", "override 0xde1 0x8bd3 0x8bdc", "glBindTexture 0xde1 9"}))
      << "a size alone reaches the textures; the cube map is left alone";
  // The filters alone changed, yet all four parameters are pushed, and the width still holds 0x40
  // from the run before.
  EXPECT_EQ(run({}, {1, GL_NEAREST, GL_NEAREST}),
            std::vector<std::string>({"glBindTexture 0xde1 5", "override 0xde1 0x2801 0x2600", "override 0xde1 0x2800 0x2600",
                                      "override 0xde1 0x8bd2 0x40", "override 0xde1 0x8bd3 0x8bdc", "glBindTexture 0xde1 9"}));
  EXPECT_TRUE(run({}, {1, GL_NEAREST, GL_NEAREST}).empty()) << "nothing changed";
  // A reset takes every override out of the textures, and the forced state back.
  i->appliedOverrides.depthNever = 1;
  i->appliedOverrides.stateOverridesDirty = 1;
  yglToolsApplyStateOverrides(i, false);
  s.take();
  yglToolsReset(i);
  // The forced state is lifted first, back to the depth test off and GL_LESS, 0x201. The textures
  // then get 0x8bdc for all four parameters, and the binding returns to 9.
  EXPECT_EQ(s.take(), std::vector<std::string>({"glDisable 0xb71", "glDepthFunc 0x201", "glBindTexture 0xde1 5",
                                                "override 0xde1 0x2801 0x8bdc", "override 0xde1 0x2800 0x8bdc",
                                                "override 0xde1 0x8bd2 0x8bdc", "override 0xde1 0x8bd3 0x8bdc",
                                                "glBindTexture 0xde1 9"}));
  yglToolsReset(i);
  EXPECT_TRUE(s.take().empty());
}

TEST_F(Gl1Layer, OneShotsArmOnARisingOptionAndAResetClearsThem) {
  // Each request is followed by a sync, because the one-shots arm when a sync compares the
  // requested options with those already applied.
  auto request = [&](uint32_t id, uint32_t on) {
    const std::vector<uint8_t> t = token(id, {on});
    yglToolsYXDecodeStream(t.data(), t.size());
    yglToolsSync(i);
  };
  request(0x03020008, 1);
  EXPECT_EQ(i->sendTextures, 1);
  // Cleared by hand, in place of the logging step that would have sent the report, so that the
  // next rise can be seen.
  i->sendTextures = 0;
  request(0x03020009, 1);
  EXPECT_EQ(i->sendTextures, 1) << "texture data rose while texture state was applied";
  i->sendTextures = 0;
  request(0x03020009, 1);
  // The option was already on, so asking again is no rise and must not send the textures a second
  // time.
  EXPECT_EQ(i->sendTextures, 0) << "already applied";
  request(0x03020007, 1);
  request(0x0302000A, 1);
  EXPECT_EQ(i->sendContext, 1);
  EXPECT_EQ(i->sendBuffers, 1);
  yglToolsReset(i);
  EXPECT_EQ(i->sendContext + i->sendBuffers, 0);
  // The logging step sends each armed report once.
  request(0x03020007, 1);
  y3dtest::ChannelZeroCapture capture;
  // The first step sends the 80 context records and disarms the one-shot; a second sending would
  // make 160.
  yglToolsUpdateAPILoggingState(1, i);
  yglToolsUpdateAPILoggingState(1, i);
  EXPECT_EQ(y3dtest::flushedSince(capture, i->core, 0).size(), 80u);
}

// ---- registration ----

TEST_F(Gl1Layer, RegistrationRecordsByteForByte) {
  y3dtest::ChannelZeroCapture capture;
  yglToolsYXRegisterWithProfilerApp(i, 1);
  const auto tokens = y3dtest::flushedSince(capture, i->core, 0);
  ASSERT_GE(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].id, 0x03010002u);
  EXPECT_EQ(tokens[0].size, 40u);
  // The record is ten words, and these are its first pair and its last.
  EXPECT_EQ(std::vector<uint32_t>({tokens[0].word(0), tokens[0].word(1), tokens[0].word(8), tokens[0].word(9)}),
            std::vector<uint32_t>({0x03010001, 2, 0x03050001, 2}));
  EXPECT_EQ(tokens[1].id, 0x03010003u);
  EXPECT_EQ(tokens[1].size, 396u) << "the counting driver gives no strings";
  EXPECT_EQ(tokens[1].word(0), kId);
  EXPECT_EQ(tokens[1].word(1), y3dInstanceWord(i->core));
  EXPECT_EQ(tokens[2].id, 0x03010006u);
  ASSERT_EQ(tokens[2].size, 172u);
  // 172 bytes are 43 words, so word 42 is the last one: the list ends with the counter request.
  EXPECT_EQ(tokens[2].word(42), 0x0302002Eu) << "the counter request is accepted and listed";
  // Counter descriptions follow: none on a driver without groups.
  EXPECT_EQ(tokens.size(), 3u);
  // Away from the context the registration waits for a ready boundary.
  yglToolsTestSetGLReady(0);
  // With GL not ready the whole registration is held back, not only the part that needs the
  // driver. The count of 3 passes over the tokens of the first registration.
  yglToolsYXRegisterWithProfilerApp(i, 1);
  EXPECT_EQ(y3dtest::flushedSince(capture, i->core, 3).size(), 0u);
  yglToolsTestSetGLReady(1);
  // One group with one counter adds one description of each, so the registration made by the sync
  // is 3 + 2 = 5 tokens.
  spy().groups[0] = {4};
  yglToolsSync(i);
  const auto later = y3dtest::flushedSince(capture, i->core, 3);
  ASSERT_EQ(later.size(), 5u);
  EXPECT_EQ(later[3].id, 0x03010007u);
  EXPECT_EQ(later[3].size, 268u);
  EXPECT_EQ(later[4].id, 0x03010008u);
  EXPECT_EQ(later[4].size, 276u);
  // The name starts after two words, eight bytes into the payload.
  EXPECT_STREQ(reinterpret_cast<const char*>(later[4].payload.data() + 8), "counter4");
}

}  // namespace

namespace {

// Requests latched on a socket thread while the program's thread runs the boundary's steps.
class Gl1LayerThreads : public Gl1Layer {};

// The socket thread only decodes, which latches requests, while this thread runs the sync and
// logging steps that use them. No result is compared: the test is there to crash or to be caught
// by a race detector if the two sides share something without a lock.
TEST_F(Gl1LayerThreads, RequestsOnTheSocketThreadRaceNothingOfTheSync) {
  std::atomic<bool> done{false};
  std::thread socket([&] {
    for (uint32_t n = 0; n < 2000; ++n) {
      // The low bit of n turns every request on and off by turns, so overrides, options, the
      // counter list and the connection keep changing under the sync. The counter number goes
      // round 0, 1, 2.
      const std::vector<uint8_t> run =
          concat({token(0x03020021, {n & 1}), token(0x03020008, {n & 1}), token(0x0302002E, {0, n % 3, n & 1}),
                  token(0x0302001F, {n & 1, 64, 64}), token(0x03020002, {n & 1})});
      yglToolsYXDecodeStream(run.data(), run.size());
    }
    done = true;
  });
  while (!done) {
    yglToolsSync(i);
    yglToolsUpdateAPILoggingState(0, i);
  }
  socket.join();
  // The last round is n = 1999, which is odd and leaves every request on. With the socket thread
  // gone, the reset and a last sync with the connection off undo this before the fixture takes out
  // the spy.
  yglToolsReset(i);
  i->connectRequested = 0;
  yglToolsSync(i);
}

}  // namespace

// The GL ES 2/3 layer's requests: how a run of request tokens is decoded into an instance's
// requested blocks, what acts at once, and what the next frame boundary applies on the
// application thread (sync, one-shot reports, isolation, the connect switch).
#include <cstring>
#include <memory>
#include <set>

#include "gl2_layer_fixture.h"
#include "hwx_test_control.h"

namespace {

using namespace gl2test;

constexpr uint32_t R(uint32_t number) { return 0x04020000u | number; }

class Gl2Requests : public Gl2ContextLayer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Gl2ContextLayer::SetUp());
    core = i->core;
  }
  std::vector<uint8_t> t(uint32_t number, std::vector<uint32_t> words) { return token(R(number), words, ctx->id()); }
  std::vector<ystandin_gl2_journal_entry> vendorCalls(const char* name) {
    std::vector<ystandin_gl2_journal_entry> out;
    for (const auto& e : d().journal())
      if (e.kind == YSTANDIN_GL2_VENDOR && e.name && strcmp(e.name, name) == 0) out.push_back(e);
    return out;
  }
  _Y3DToolsState* core = nullptr;
};

// Runs of requests, each with what it leaves in the requested blocks: a bad request (another
// category, a wrong size, an id without an entry) ends the decoding of the rest of the run, a
// request for an instance that does not exist is skipped.
TEST_F(Gl2Requests, BadRequestEndsTheRunAndAnUnknownInstanceIsSkipped) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> run;
    std::function<void(const _YGL2ToolsState&)> check;
  };
  const uint32_t nobody = ctx->id() + 1;
  const Case cases[] = {
      {"a first token of another category does nothing",
       [&] { return concat({token(0x01020007, {}, 0), t(0x1B, {1})}); },
       [](const _YGL2ToolsState& s) { EXPECT_EQ(s.requestedOverrides.skipAllGPUWork, 0); }},
      {"valid, wrong size, valid: only the first",
       [&] { return concat({t(0x1B, {1}), t(0x1C, {1, 0}), t(0x1D, {1})}); },
       [](const _YGL2ToolsState& s) {
         EXPECT_EQ(s.requestedOverrides.skipAllGPUWork, 1);
         EXPECT_EQ(s.requestedOverrides.skipArrayDraws, 0);
         EXPECT_EQ(s.requestedOverrides.skipIndexedDraws, 0);
       }},
      {"an id without an entry ends the run",
       [&] { return concat({t(0x03, {1}), t(0x37, {1}), t(0x1B, {1})}); },
       [](const _YGL2ToolsState& s) {
         EXPECT_EQ(s.requestedLogging.apiTokens, 1);
         EXPECT_EQ(s.requestedOverrides.skipAllGPUWork, 0);
       }},
      {"a request for an instance that does not exist is skipped, the run goes on",
       [&] { return concat({token(R(0x1C), {1}, nobody), token(R(0x02), {}, nobody), t(0x1D, {1})}); },
       [](const _YGL2ToolsState& s) {
         EXPECT_EQ(s.requestedOverrides.skipArrayDraws, 0);
         EXPECT_EQ(s.requestedOverrides.skipIndexedDraws, 1);
       }},
      {"a token of another category later in the run ends it",
       [&] { return concat({t(0x21, {1}), token(0x04050010, {1}, ctx->id()), t(0x22, {1})}); },
       [](const _YGL2ToolsState& s) {
         EXPECT_EQ(s.requestedOverrides.clearDropColor, 1);
         EXPECT_EQ(s.requestedOverrides.clearDropDepth, 0);
       }},
      {"12-byte requests read words 1 and 2; 16-byte requests words 1 to 3",
       [&] { return concat({t(0x0D, {7, 1, 42}), t(0x0C, {0, 9, 0}), t(0x29, {5, 1, 0x2601, 0x2700})}); },
       [](const _YGL2ToolsState& s) {
         EXPECT_EQ(s.requestedLogging.oneTexture, 1);
         EXPECT_EQ(s.requestedLogging.oneTextureName, 42u);
         EXPECT_EQ(s.requestedLogging.oneShotTextureContents, 1);
         EXPECT_EQ(s.requestedOverrides.textureFilterOverride, 1);
         EXPECT_EQ(s.requestedOverrides.textureMinFilter, 0x2601u);
         EXPECT_EQ(s.requestedOverrides.textureMagFilter, 0x2700u);
         EXPECT_EQ(s.requestedOverrides.overridesChanged, 1);
       }},
      {"0x27 takes index 31 and ends the run at 32",
       [&] { return concat({t(0x27, {0, 0, 31}), t(0x24, {1}), t(0x27, {0, 0, 32}), t(0x25, {1})}); },
       [](const _YGL2ToolsState& s) {
         EXPECT_EQ(s.requestedOverrides.overridesChanged, 1);
         EXPECT_EQ(s.requestedOverrides.skipReadPixels, 1);
         EXPECT_EQ(s.requestedOverrides.skipFinish, 0);
       }},
      {"0x49 at any size; a failed queue append neither applies nor ends the run",
       [&] { return concat({t(0x49, {1, 2, 3}), t(0x36, {0, 0, 0, 0, 0}), t(0x42, {0, 0, 0, 0}), t(0x26, {1})}); },
       [](const _YGL2ToolsState& s) {
         EXPECT_EQ(s.requestedLogging.versionStats, 1);
         EXPECT_EQ(s.requestedOverrides.skipFlush, 1);
       }},
      {"0x36 below 20 bytes and 0x42 below 16 end the run",
       [&] { return concat({t(0x36, {0, 0, 0, 0}), t(0x26, {1})}); },
       [](const _YGL2ToolsState& s) { EXPECT_EQ(s.requestedOverrides.skipFlush, 0); }},
      {"a switch is 1 for any non-zero word; the connect flag has no dirty flag",
       [&] { return concat({t(0x33, {0x80000000u}), t(0x01, {5})}); },
       [](const _YGL2ToolsState& s) {
         EXPECT_EQ(s.requestedOverrides.colorWritesOff, 1);
         EXPECT_EQ(s.connectRequested, 1);
       }},
      {"a truncated payload ends the run",
       [&] {
         std::vector<uint8_t> run = concat({t(0x1B, {1}), t(0x1C, {1})});
         run.resize(run.size() - 2);
         return run;
       },
       [](const _YGL2ToolsState& s) {
         EXPECT_EQ(s.requestedOverrides.skipAllGPUWork, 1);
         EXPECT_EQ(s.requestedOverrides.skipArrayDraws, 0);
       }},
      {"a payload size near 2^32 walks nowhere",
       [&] {
         std::vector<uint8_t> run = t(0x1C, {1});
         uint32_t huge = 0xFFFFFFF8u;
         memcpy(run.data() + 4, &huge, 4);
         return concat({t(0x1B, {1}), run, t(0x1D, {1})});
       },
       [](const _YGL2ToolsState& s) {
         EXPECT_EQ(s.requestedOverrides.skipAllGPUWork, 1);
         EXPECT_EQ(s.requestedOverrides.skipIndexedDraws, 0);
       }},
      {"a skipped token whose payload runs past the end ends the run",
       [&] {
         std::vector<uint8_t> run = token(R(0x1C), {1}, nobody);
         uint32_t more = 64;
         memcpy(run.data() + 4, &more, 4);
         return concat({t(0x1B, {1}), run});
       },
       [](const _YGL2ToolsState& s) { EXPECT_EQ(s.requestedOverrides.skipAllGPUWork, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ygl2ToolsReset(i);
    i->connectRequested = 0;
    std::vector<uint8_t> run = c.run();
    decode(run);
    c.check(*i);
    // Nothing acts before the next frame boundary.
    EXPECT_EQ(i->appliedOverrides.skipAllGPUWork, 0);
    EXPECT_EQ(i->appliedLogging.apiTokens, 0);
  }
  // A null run and an empty one do nothing.
  ygl2ToolsYXDecodeStream(nullptr, 12);
  std::vector<uint8_t> one = t(0x1B, {1});
  ygl2ToolsYXDecodeStream(one.data(), 0);
  ygl2ToolsYXDecodeStream(one.data(), 11);
}

// Which requests set the overrides-changed field and which dirty flag each one sets: every id of
// the table, one at a time.
TEST_F(Gl2Requests, EachRequestSetsItsBlocksFlags) {
  const std::set<uint32_t> changed = {0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32,
                                      0x33, 0x34, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x44, 0x46, 0x47};
  const std::set<uint32_t> logging = {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                      0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A,
                                      0x3F, 0x45, 0x48, 0x49, 0x4B};
  const std::set<uint32_t> none = {0x02, 0x37, 0x3E, 0x43, 0x4A};
  const std::set<uint32_t> twelve = {0x0C, 0x0D, 0x0F, 0x10, 0x13, 0x14, 0x16, 0x17, 0x19, 0x1A, 0x27};
  for (uint32_t n = 0x01; n <= 0x4B; ++n) {
    SCOPED_TRACE(::testing::Message() << "request 0x" << std::hex << R(n));
    ygl2ToolsReset(i);
    std::vector<uint32_t> words = {1};
    if (twelve.count(n)) words = {0, 1, 3};
    if (n == 0x28 || n == 0x29) words = {0, 1, 8, 8};
    if (n == 0x36) words = {0, 0, 0, 0, 0};
    if (n == 0x42) words = {0, 0, 0, 0};
    if (n == 0x40 || n == 0x41) continue;  // act at once; below
    decode(concat({t(n, words), t(0x26, {1})}));
    bool accepted = i->requestedOverrides.skipFlush == 1;
    EXPECT_EQ(accepted, none.count(n) == 0);
    EXPECT_EQ(i->requestedOverrides.overridesChanged, changed.count(n) ? 1 : 0);
    EXPECT_EQ(i->loggingDirty, logging.count(n) ? 1 : 0);
    // The last request always sets the override dirty flag when the run got to it.
    EXPECT_EQ(i->overrideDirty, accepted ? 1 : 0);
  }
}

// Random runs, most of them request-shaped: the decoder reads nothing outside a run (checked by
// the sanitizer builds) and keeps every field a switch.
TEST_F(Gl2Requests, RandomRunsNeverReadOutsideTheRun) {
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return static_cast<uint32_t>(seed);
  };
  for (int run = 0; run < 3000; ++run) {
    std::vector<uint8_t> bytes;
    int tokens = 1 + next() % 4;
    for (int k = 0; k < tokens; ++k) {
      uint32_t number = next() % 0x50;
      if (number == 0x40 || number == 0x41) number = 0x1B;  // isolation is tested above
      std::vector<uint32_t> words(next() % 6);
      for (auto& w : words) w = next() % 3 == 0 ? next() : next() % 2;
      std::vector<uint8_t> t = token(R(number), words, next() % 8 ? ctx->id() : next());
      if (next() % 5 == 0) {
        uint32_t size = next();
        memcpy(t.data() + 4, &size, 4);
      }
      bytes.insert(bytes.end(), t.begin(), t.end());
    }
    bytes.resize(bytes.size() - (next() % 3 == 0 ? next() % bytes.size() : 0));
    // Exactly as long as the run: nothing after it is readable by accident.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    memcpy(exact.get(), bytes.data(), bytes.size());
    ygl2ToolsYXDecodeStream(exact.get(), bytes.size());
  }
  EXPECT_LE(i->requestedOverrides.skipAllGPUWork, 1);
  EXPECT_LE(i->requestedLogging.apiTokens, 1);
  y3dToolsNewFrame(core);
}

TEST_F(Gl2Requests, IsolationRequestsActAtOnce) {
  ASSERT_EQ(core->threadMarkActive, 0);
  decode(token(R(0x40), {1, 2, 3, 4, 5}, ctx->id()));
  EXPECT_EQ(core->threadMarkActive, 1);
  EXPECT_NE(core->threadMarkKey, 0u);
  uint32_t key = core->threadMarkKey;
  decode(token(R(0x41), {}, ctx->id()));
  EXPECT_EQ(core->threadMarkActive, 0);
  EXPECT_EQ(core->threadMarkKey, key) << "the slot is never freed under the shims";
  decode(token(R(0x40), {}, ctx->id()));
  EXPECT_EQ(core->threadMarkKey, key);
  EXPECT_EQ(core->threadMarkActive, 1);
  decode(token(R(0x41), {9}, ctx->id()));
}

TEST_F(Gl2Requests, SyncAppliesBlocksAndDriverSideOverridesOnlyOnChange) {
  d().journalOn(1);
  hwx_test_reset_pwrctrl();
  // Two textures the texture override pass works on.
  GLuint textures[2] = {0, 0};
  d().glGenTextures(2, textures);
  d().glBindTexture(GL_TEXTURE_2D, textures[0]);
  d().glBindTexture(GL_TEXTURE_CUBE_MAP, textures[1]);
  d().glBindTexture(GL_TEXTURE_2D, 0);
  d().glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

  // Both dirty flags clear: nothing is asked of the driver.
  d().journalOn(1);
  y3dToolsNewFrame(core);
  EXPECT_EQ(d().journal().size(), 0u);

  decode(concat({t(0x28, {0, 1, 16, 8}), t(0x3A, {1}), t(0x39, {1}), t(0x3D, {1}), t(0x44, {1})}));
  y3dToolsNewFrame(core);
  EXPECT_EQ(i->appliedOverrides.textureWidth, 16u);
  EXPECT_EQ(i->appliedOverrides.driverControl1, 1);
  EXPECT_EQ(i->overrideDirty, 0);
  // The driver controls, in the order 2, 0, 1.
  std::vector<uint64_t> controls;
  for (const auto& e : vendorCalls("glEnableDriverControlTSVR")) controls.push_back(e.v[0]);
  EXPECT_EQ(controls, (std::vector<uint64_t>{2, 0, 1}));
  // The texture override: the size for both textures, the filters dropped (filter switch off).
  std::vector<std::vector<uint64_t>> overrides;
  for (const auto& e : vendorCalls("glExtTexObjectStateOverrideiTSVR")) overrides.push_back({e.v[0], e.v[1], e.v[2]});
  const std::vector<std::vector<uint64_t>> expected = {
      {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 0x8BDC}, {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, 0x8BDC},
      {GL_TEXTURE_2D, GL_TEXTURE_WIDTH_TSVR, 16},     {GL_TEXTURE_2D, GL_TEXTURE_HEIGHT_TSVR, 8},
      {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, 0x8BDC}, {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, 0x8BDC},
      {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WIDTH_TSVR, 16},     {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_HEIGHT_TSVR, 8}};
  EXPECT_EQ(overrides, expected);
  GLint bound = -1;
  d().glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0) << "the override pass puts the bindings back";
  hwx_pwrctrl_request power = hwx_test_last_pwrctrl();
  EXPECT_EQ(power.count, 1u);
  EXPECT_EQ(power.value, 1u);

  // Another override request that changes none of those: no texture pass, no driver control, no
  // power call.
  d().journalOn(1);
  decode(t(0x2A, {1}));
  y3dToolsNewFrame(core);
  EXPECT_EQ(i->appliedOverrides.cullingOff, 1);
  EXPECT_EQ(vendorCalls("glExtGetTexturesTSVR").size(), 0u);
  EXPECT_EQ(vendorCalls("glEnableDriverControlTSVR").size(), 0u);
  EXPECT_EQ(vendorCalls("glDisableDriverControlTSVR").size(), 0u);
  EXPECT_EQ(hwx_test_last_pwrctrl().count, 1u);

  decode(concat({t(0x39, {0}), t(0x44, {0})}));
  y3dToolsNewFrame(core);
  ASSERT_EQ(vendorCalls("glDisableDriverControlTSVR").size(), 1u);
  EXPECT_EQ(vendorCalls("glDisableDriverControlTSVR")[0].v[0], 0u);
  EXPECT_EQ(hwx_test_last_pwrctrl().count, 2u);
  EXPECT_EQ(hwx_test_last_pwrctrl().value, 0u);
  d().glDeleteTextures(2, textures);
}

TEST_F(Gl2Requests, VersionStatisticsAreAnsweredOncePerRequest) {
  decode(t(0x49, {}));
  EXPECT_EQ(i->requestedLogging.versionStats, 1);
  y3dToolsNewFrame(core);
  EXPECT_EQ(i->requestedLogging.versionStats, 0) << "cleared before the block is copied";
  EXPECT_EQ(i->appliedLogging.versionStats, 0);
  EXPECT_EQ(i->loggingDirty, 0);
}

// The one-shot reports: the applied switches are used up at the frame start of a capturing
// channel; the requested ones stay, so the next logging-block sync arms them again.
TEST_F(Gl2Requests, OneShotSwitchesAreUsedUpAndArmedAgainByTheNextSync) {
  decode(concat({t(0x0A, {1}), t(0x0B, {1}), t(0x0C, {0, 1, 0}), t(0x11, {1}), t(0x10, {0, 1, 77})}));
  y3dToolsNewFrame(core);  // no capture: armed, nothing sent
  EXPECT_EQ(i->appliedLogging.oneShotContext, 1);
  EXPECT_EQ(i->appliedLogging.oneShotTextureContents, 1);
  EXPECT_EQ(i->appliedLogging.oneBufferName, 77u);

  startCapture();
  y3dToolsNewFrame(core);  // capture start, frame start: the reports go
  const YGL2ToolsLoggingBlock& a = i->appliedLogging;
  EXPECT_EQ(a.oneShotContext, 0);
  EXPECT_EQ(a.oneShotTextureStates, 0);
  EXPECT_EQ(a.oneShotTextureContents, 0);
  EXPECT_EQ(a.oneShotFramebufferStates, 0);
  EXPECT_EQ(a.oneBuffer, 0);
  EXPECT_EQ(a.oneBufferName, 0u);
  EXPECT_EQ(i->requestedLogging.oneShotContext, 1);
  EXPECT_EQ(i->requestedLogging.oneBufferName, 77u);

  stopCapture();
  y3dToolsNewFrame(core);
  decode(t(0x03, {1}));  // any logging request
  y3dToolsNewFrame(core);
  EXPECT_EQ(a.oneShotContext, 1) << "armed again";
  EXPECT_EQ(a.oneBufferName, 77u);
  EXPECT_EQ(a.apiTokens, 1);
}

// Isolation: a frame boundary on a thread rendering another instance marks that thread; its log
// flags are 0 from then on, and the isolated instance's thread goes on logging.
TEST_F(Gl2Requests, IsolationMarksTheThreadsOfOtherInstances) {
  Worker other;
  Context* theirs = nullptr;
  other.run([&] {
    theirs = new Context;
    theirs->makeCurrent();
  });
  startCapture();
  y3dToolsNewFrame(core);
  ASSERT_NE(y3dToolsGetLogFlags(core), 0u);
  decode(token(R(0x40), {}, ctx->id()));  // isolate our instance
  uint32_t theirFlags = 99;
  other.run([&] {
    y3dToolsNewFrame(core);
    theirFlags = y3dToolsGetLogFlags(core);
  });
  EXPECT_EQ(theirFlags, 0u);
  y3dToolsNewFrame(core);
  EXPECT_NE(y3dToolsGetLogFlags(core), 0u) << "the isolated instance's thread is not marked";
  uint32_t frame = core->frameNumber;
  other.run([&] { y3dToolsNewFrame(core); });
  EXPECT_EQ(core->frameNumber, frame) << "a marked thread's frame boundaries do nothing";

  decode(token(R(0x41), {}, ctx->id()));
  other.run([&] { theirFlags = y3dToolsGetLogFlags(core); });
  EXPECT_NE(theirFlags, 0u);

  // A new isolation starts with no thread marked: the mark of the last one does not come back.
  decode(token(R(0x40), {}, ctx->id()));
  other.run([&] { theirFlags = y3dToolsGetLogFlags(core); });
  EXPECT_NE(theirFlags, 0u) << "a mark of an earlier isolation still counts";
  decode(token(R(0x41), {}, ctx->id()));
  other.run([&] {
    delete theirs;
    theirs = nullptr;
  });
}

// The connect request: applied by the next frame boundary on the context's thread. On: the shims
// are selected, then the application's pipeline state is read. Off: that state is issued back,
// then the driver (or the stereo driver, when stereo is on) is selected again.
TEST_F(Gl2Requests, ConnectSelectsTheShimsAndDisconnectPutsTheApplicationStateBack) {
  const Driver& g = d();
  // Application state that differs from every default.
  g.glEnable(GL_CULL_FACE);
  g.glCullFace(GL_FRONT);
  g.glEnable(GL_SCISSOR_TEST);
  g.glScissor(1, 2, 3, 4);
  g.glViewport(2, 3, 20, 21);
  g.glEnable(GL_STENCIL_TEST);
  g.glStencilFuncSeparate(GL_FRONT, GL_LEQUAL, 3, 0x0F);
  g.glStencilFuncSeparate(GL_BACK, GL_GREATER, 5, 0xF0);
  g.glEnable(GL_BLEND);
  g.glEnable(GL_DEPTH_TEST);
  g.glDepthFunc(GL_GEQUAL);
  g.glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  g.glDisable(0x809D);
  g.glHint(0x84EF, GL_NICEST);
  g.glEnable(0x8823);
  auto state = [&] {
    std::vector<GLint> s;
    for (GLenum cap : std::initializer_list<GLenum>{GL_CULL_FACE, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_BLEND, GL_DEPTH_TEST, GLenum(0x809D), GLenum(0x8823)})
      s.push_back(g.glIsEnabled(cap));
    for (GLenum pname : std::initializer_list<GLenum>{GL_CULL_FACE_MODE, GL_SCISSOR_BOX, GL_VIEWPORT, GL_STENCIL_FUNC, GL_STENCIL_REF,
                         GL_STENCIL_VALUE_MASK, GL_STENCIL_BACK_FUNC, GL_STENCIL_BACK_REF, GL_STENCIL_BACK_VALUE_MASK,
                         GL_DEPTH_FUNC, GLenum(0x84EF)}) {
      GLint v[4] = {-1, -1, -1, -1};
      g.glGetIntegerv(pname, v);
      s.insert(s.end(), v, v + (pname == GL_SCISSOR_BOX || pname == GL_VIEWPORT ? 4 : 1));
    }
    GLboolean mask[4] = {9, 9, 9, 9};
    g.glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    s.insert(s.end(), mask, mask + 4);
    return s;
  };
  const std::vector<GLint> application = state();
  ASSERT_EQ(g.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  d().journalOn(1);
  decode(t(0x01, {1}));
  EXPECT_EQ(d().target(ctx->handle), 0) << "latched until the frame boundary";
  y3dToolsNewFrame(core);
  EXPECT_EQ(d().target(ctx->handle), 2);
  EXPECT_EQ(i->connectApplied, 1);
  // The selector first, then the snapshot's reads, in the order of the saved state.
  std::vector<std::string> order;
  for (const auto& e : d().journal()) {
    if (e.kind == YSTANDIN_GL2_SELECT) order.push_back("select " + std::to_string(e.v[0]));
    if (e.kind == YSTANDIN_GL2_CORE && order.size() < 4 && !order.empty()) order.push_back(e.name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"select 2", "glIsEnabled", "glGetIntegerv", "glIsEnabled"}));
  EXPECT_EQ(i->saved.cullFaceMode, static_cast<uint32_t>(GL_FRONT));
  EXPECT_EQ(i->saved.viewport[2], 20);
  EXPECT_EQ(i->saved.stencilValueMask[1], 0xF0u);
  EXPECT_EQ(i->saved.colorWriteMask[1], 0);
  EXPECT_EQ(i->saved.textureCompressionHint, static_cast<uint32_t>(GL_NICEST));
  EXPECT_EQ(i->saved.writeOnlyRenderingEnabled, 1);
  EXPECT_EQ(state(), application) << "connecting changes nothing of the application's state";

  // Disconnect: the state goes back exactly, then the driver is selected.
  d().journalOn(1);
  decode(t(0x01, {0}));
  y3dToolsNewFrame(core);
  int issued = 0;
  bool selectedLast = false;
  for (const auto& e : d().journal()) {
    if (e.kind == YSTANDIN_GL2_CORE) ++issued;
    selectedLast = e.kind == YSTANDIN_GL2_SELECT ? true : e.kind == YSTANDIN_GL2_CORE ? false : selectedLast;
  }
  EXPECT_GT(issued, 10);
  EXPECT_TRUE(selectedLast) << "the state is issued before the driver is selected";
  EXPECT_EQ(d().target(ctx->handle), 0);
  EXPECT_EQ(state(), application);
  EXPECT_EQ(g.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // With stereo on, a disconnect selects the stereo driver.
  setenv("Y3D_STANDIN_STEREO", "1", 1);
  decode(t(0x01, {1}));
  y3dToolsNewFrame(core);
  decode(t(0x01, {0}));
  y3dToolsNewFrame(core);
  EXPECT_EQ(d().target(ctx->handle), 1);
  unsetenv("Y3D_STANDIN_STEREO");
}

// The pipeline overrides go to the driver at the next clear or draw (the apply step), over the
// application's own state, which a disconnect puts back.
TEST_F(Gl2Requests, PipelineOverridesApplyOverTheApplicationsState) {
  const Driver& g = d();
  g.glViewport(1, 2, 30, 31);
  g.glDepthFunc(GL_LEQUAL);
  g.glEnable(GL_BLEND);
  decode(t(0x01, {1}));
  y3dToolsNewFrame(core);
  ASSERT_EQ(i->connectApplied, 1);
  decode(concat({t(0x2D, {1}), t(0x32, {1}), t(0x33, {1}), t(0x2B, {1}), t(0x2E, {1}), t(0x38, {1})}));
  y3dToolsNewFrame(core);
  ASSERT_EQ(i->appliedOverrides.overridesChanged, 1);
  ygl2ToolsApplyStateOverrides(i, 0);
  EXPECT_EQ(i->appliedOverrides.overridesChanged, 0);
  GLint viewport[4] = {}, depthFunc = 0, cullMode = 0, hint = 0;
  g.glGetIntegerv(GL_VIEWPORT, viewport);
  g.glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
  g.glGetIntegerv(GL_CULL_FACE_MODE, &cullMode);
  g.glGetIntegerv(0x84EF, &hint);
  GLboolean mask[4] = {1, 1, 1, 1};
  g.glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 1, 1}));
  EXPECT_EQ(depthFunc, GL_NEVER);
  EXPECT_TRUE(g.glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(g.glIsEnabled(GL_CULL_FACE));
  EXPECT_EQ(cullMode, GL_FRONT_AND_BACK);
  EXPECT_FALSE(g.glIsEnabled(GL_BLEND));
  EXPECT_EQ(hint, GL_FASTEST);
  EXPECT_EQ(mask[0] | mask[1] | mask[2] | mask[3], 0);
  // Nothing changed since: the next apply does nothing. (The driver's own entry: the application's
  // glViewport goes through its shim, which keeps the value and, under viewport 1x1, re-arms.)
  YGL2Driver::of(ctx->handle).glViewport(4, 4, 8, 8);
  ygl2ToolsApplyStateOverrides(i, 0);
  g.glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 8);

  // What the enable shims ask: blending is masked by its override, the application's value kept.
  EXPECT_EQ(ygl2ToolsFilterEnableCap(i, GL_BLEND, 0), 0);
  EXPECT_EQ(i->saved.blendingEnabled, 0);
  EXPECT_EQ(ygl2ToolsFilterEnableCap(i, GL_SCISSOR_TEST, 1), 1);
  EXPECT_EQ(ygl2ToolsFilterEnableCap(i, GL_DITHER, 1), 1);

  // The disconnect issues the application's state as the layer knows it.
  decode(t(0x01, {0}));
  y3dToolsNewFrame(core);
  g.glGetIntegerv(GL_VIEWPORT, viewport);
  g.glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 30, 31}));
  EXPECT_EQ(depthFunc, GL_LEQUAL);
  EXPECT_FALSE(g.glIsEnabled(GL_BLEND)) << "the application's last glDisable, as the enable shim reported it";
  EXPECT_FALSE(g.glIsEnabled(GL_CULL_FACE));
}

// A request for a context current on another thread waits for a frame boundary there.
TEST_F(Gl2Requests, OverridesOfAnotherThreadsContextWaitForItsThread) {
  Worker other;
  Context* theirs = nullptr;
  other.run([&] {
    theirs = new Context;
    theirs->makeCurrent();
  });
  _YGL2ToolsState* their = nullptr;
  other.run([&] { their = ygl2ToolsGetInstancePtr(0); });
  ASSERT_NE(their, nullptr);
  decode(concat({token(R(0x3D), {1}, theirs->id()), token(R(0x01), {1}, theirs->id()),
                 token(R(0x03), {1}, theirs->id())}));
  d().journalOn(1);
  y3dToolsNewFrame(core);  // here: their context is not current on this thread
  EXPECT_EQ(their->appliedOverrides.driverControl2, 0);
  EXPECT_EQ(their->overrideDirty, 1);
  EXPECT_EQ(their->connectApplied, 0);
  EXPECT_EQ(their->appliedLogging.apiTokens, 1) << "the logging block acts on no context";
  EXPECT_EQ(d().journal().size(), 0u) << "nothing was asked of their context from here";
  other.run([&] { y3dToolsNewFrame(core); });
  EXPECT_EQ(their->appliedOverrides.driverControl2, 1);
  EXPECT_EQ(their->connectApplied, 1);
  EXPECT_EQ(d().target(theirs->handle), 2);
  other.run([&] {
    delete theirs;
    theirs = nullptr;
  });
}

}  // namespace

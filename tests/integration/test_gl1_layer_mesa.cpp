// The GL ES 1 layer on the stand-in GL ES 1 driver over Mesa: the state records hold what the
// program set and leave its GL errors alone, the shadow's snapshot and the forced state come and
// go without changing the program's state, the object reports carry what was uploaded, the texture
// filter override changes the pixels until it is lifted, and the counter ring counts the draws.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <cstring>

#include "gl1_mesa_context.h"
#include "gles1_standin_test.h"
#include "gl1_words.h"
#include "gles1tools_state.h"
#include "token_reader.h"

// Declared here by hand; SetUp passes 1 before it makes a context and TearDown passes -1 after the
// context is gone.
extern "C" void yglToolsTestSetGLReady(int ready);

namespace {

using y3dtest::MesaContext;
const int kSize = y3dtest::kGl1SurfaceSize;

using gl1test::floatOf;
using gl1test::wordOf;

// Each test runs on a fresh context, so it starts from GL's default state. Layer requests go in
// through request() and are picked up at the next yglToolsSync(); results are read from state
// records, captured tokens, GL queries or pixels.
class Gl1LayerOnMesa : public ::testing::Test {
 protected:
  // The ready flag is set before the context is made, because making the context is what starts
  // the layer instance that the lookup by id 0 then fetches.
  void SetUp() override {
    ASSERT_TRUE(y3dtest::es1Display().ok()) << "no GL ES pbuffer config on Mesa's surfaceless display";
    yglToolsTestSetGLReady(1);
    context.reset(new MesaContext(1));
    ASSERT_TRUE(context->ok());
    ASSERT_TRUE(context->makeCurrent());
    i = yglToolsGetInstancePtr(0);
    ASSERT_NE(i, nullptr) << "the driver started the layer for its context";
    // glGetError returns one pending error per call, so the loop runs until none is left. The
    // tests' checks for GL_NO_ERROR then cover only their own calls.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  // Runs even when an assertion in SetUp failed, so context may still be null here; resetting an
  // empty unique_ptr does nothing. The context is made non-current before it is destroyed.
  void TearDown() override {
    MesaContext::release();
    context.reset();
    yglToolsTestSetGLReady(-1);
  }
  // The layer gives the size of each record by id, and the buffer is made to fit. The index picks
  // a light or texture unit for records that have several. A failed report is noted by EXPECT and
  // the buffer still comes back, so the caller's word checks go on.
  std::vector<uint8_t> record(uint32_t id, uint32_t index = 0) {
    std::vector<uint8_t> r(yglToolsStateRecordSize(id));
    EXPECT_TRUE(yglToolsDrvReportState(i, id, index, r.data())) << std::hex << id;
    return r;
  }
  // Packs the words into a token addressed to this test's instance and feeds it through the
  // layer's own decoder, which must return 1. Decoding alone does not complete a request: the
  // tests follow it with yglToolsSync(). The ASSERT leaves only this helper, not the calling test.
  void request(std::vector<uint32_t> words, uint32_t id) {
    const std::vector<uint8_t> t = gl1test::token(id, words, i->instanceId);
    ASSERT_EQ(yglToolsYXDecodeStream(t.data(), t.size()), 1u);
  }
  // A row is kSize * 4 bytes, already a multiple of the default pack alignment of 4, so the rows
  // have no padding and whole images can be compared as vectors.
  std::vector<uint8_t> pixels() {
    std::vector<uint8_t> p(kSize * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
  }
  std::unique_ptr<MesaContext> context;
  // Borrowed from the layer, not owned by the fixture. A test that releases the instance must
  // clear it, since the pointer is dead from then on.
  _YGLToolsState* i = nullptr;
};

// Sets values that differ from GL's defaults, so a record filled with defaults cannot pass, then
// reads each back by its word position in the record.
TEST_F(Gl1LayerOnMesa, RecordsHoldTheProgramsStateAndLeaveItsErrors) {
  const GLfloat diffuse[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
  glEnable(GL_LIGHT1);
  glEnable(GL_LIGHT3);
  glFogf(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_END, 9.0f);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glStencilFunc(GL_LEQUAL, 5, 0x3F);
  glStencilOp(GL_KEEP, GL_INCR, GL_DECR);
  glScissor(1, 2, 3, 4);
  // Only unit 1 gets the decal mode. The later records for units 1 and 0 must differ, although
  // unit 0 is the active one when they are taken.
  glActiveTexture(GL_TEXTURE1);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glActiveTexture(GL_TEXTURE0);
  glMatrixMode(GL_PROJECTION);
  // The projection stack starts at depth 1, so this push makes the depth of 2 expected below. The
  // translation then multiplies an identity matrix.
  glPushMatrix();
  glTranslatef(1, 2, 3);
  glSampleCoverage(0.5f, GL_TRUE);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  std::vector<uint8_t> r = record(YGL1_STATE_LIGHT, 1);
  EXPECT_EQ(floatOf(r, 5), 0.25f);
  EXPECT_EQ(floatOf(r, 7), 0.75f);
  // Lights 1 and 3 are on, and the word holds 2, their number; a bit mask of them would be 10.
  EXPECT_EQ(wordOf(record(YGL1_STATE_LIGHT_MODEL), 5), 2u);
  r = record(YGL1_STATE_FOG);
  EXPECT_EQ(wordOf(r, 0), uint32_t(GL_LINEAR));
  EXPECT_EQ(floatOf(r, 3), 9.0f);
  r = record(0x0303001C);
  EXPECT_EQ(wordOf(r, 6), uint32_t(GL_SRC_ALPHA));
  EXPECT_EQ(wordOf(r, 8), uint32_t(GL_ONE));
  r = record(YGL1_STATE_STENCIL);
  GLint ref = -1;  // clamped to the stencil bits of the surface
  // The expected reference is read back from GL instead of being written as 5, because a surface
  // with fewer stencil bits returns a smaller value.
  glGetIntegerv(GL_STENCIL_REF, &ref);
  EXPECT_EQ(std::vector<uint32_t>({wordOf(r, 0), wordOf(r, 1), wordOf(r, 2), wordOf(r, 3), wordOf(r, 4), wordOf(r, 5)}),
            std::vector<uint32_t>({GL_LEQUAL, static_cast<uint32_t>(ref), 0x3F, GL_KEEP, GL_INCR, GL_DECR}));
  r = record(0x0303001A);
  EXPECT_EQ(std::vector<uint32_t>({wordOf(r, 0), wordOf(r, 1), wordOf(r, 2), wordOf(r, 3)}),
            std::vector<uint32_t>({1, 2, 3, 4}));
  EXPECT_EQ(wordOf(record(YGL1_STATE_TEXTURE_ENV, 1), 3), uint32_t(GL_DECAL));
  EXPECT_EQ(wordOf(record(YGL1_STATE_TEXTURE_ENV, 0), 3), uint32_t(GL_MODULATE));
  r = record(YGL1_STATE_PROJECTION);
  // The matrix starts at word 3 in column-major order, so elements 12 to 14 are the translation: x
  // = 1 at word 15 and z = 3 at word 17.
  EXPECT_EQ(floatOf(r, 3 + 12), 1.0f);
  EXPECT_EQ(floatOf(r, 3 + 14), 3.0f);
  EXPECT_EQ(wordOf(record(YGL1_STATE_MATRIX_MODE), 2), 2u) << "projection stack depth";
  r = record(0x0303001E);
  EXPECT_EQ(floatOf(r, 0), 0.5f);
  EXPECT_EQ(wordOf(r, 1), 1u);
  GLint unit = 0;
  // Reporting the environment of unit 1 needs that unit's state, yet the program's active unit
  // must still be 0 afterwards.
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(unit, GL_TEXTURE0);

  for (uint32_t id = YGL1_STATE_FIRST; id <= YGL1_STATE_LAST; ++id) {
    // One buffer serves the whole range of ids, so 400 bytes must hold the largest record. The
    // return value is ignored because only the GL error state matters in this loop.
    std::vector<uint8_t> any(400);
    for (uint32_t index = 0; index < 2; ++index) {
      yglToolsDrvReportState(i, id, index, any.data());
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << std::hex << id << " " << index;
    }
  }
  // The whole context raises no error of its own, and a pending error of the program stays its own.
  yglToolsWriteGLContext(0, i);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // 0x7FFF is no valid capability, so this leaves GL_INVALID_ENUM pending. Writing the context
  // must neither swallow it nor add another: the first glGetError returns it and the second finds
  // nothing.
  glEnable(0x7FFF);
  yglToolsWriteGLContext(0, i);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Follows a connection through its whole life: the sync after the connect takes the snapshot,
// overrides change the real GL state, and the sync after the disconnect restores what the program
// had set.
TEST_F(Gl1LayerOnMesa, ConnectForceAndDisconnectLeaveTheProgramsState) {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
  glScissor(2, 3, 4, 5);
  glActiveTexture(GL_TEXTURE1);
  request({1}, YGL1_REQUEST_CONNECT);
  yglToolsSync(i);
  EXPECT_EQ(i->connected, 1);
  EXPECT_EQ(i->appState.depthFunc, uint32_t(GL_LEQUAL));
  // The snapshot keeps the unit as an index, 1, and not as the enum GL_TEXTURE1.
  EXPECT_EQ(i->appState.activeTexture, 1u);
  // Forced: depth never and colour writes off, applied as a draw would apply them.
  request({1}, 0x0302002C);
  request({1}, 0x0302002D);
  yglToolsSync(i);
  // No draw happens in this test, so the overrides are applied by hand before GL is queried.
  yglToolsApplyStateOverrides(i, false);
  GLint func = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &func);
  EXPECT_EQ(func, GL_NEVER);
  // Starts as all ones so that a query which wrote nothing could not look like a mask with every
  // channel off.
  GLboolean mask[4] = {1, 1, 1, 1};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(mask[0] + mask[1] + mask[2] + mask[3], 0);
  // Disconnecting puts the program's state back.
  request({0}, YGL1_REQUEST_CONNECT);
  yglToolsSync(i);
  glGetIntegerv(GL_DEPTH_FUNC, &func);
  EXPECT_EQ(func, GL_LEQUAL);
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  // Green was off before the connect and must come back off; restoring GL's default mask would
  // give four ones.
  EXPECT_EQ(std::vector<int>({mask[0], mask[1], mask[2], mask[3]}), std::vector<int>({1, 0, 1, 1}));
  GLint box[4] = {};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(box[2], 4);
  GLint unit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(unit, GL_TEXTURE1);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  yglToolsReset(i);
}

// Uploads known bytes, then checks the state and data tokens the layer sends for them, and that
// the program's texture binding survives.
TEST_F(Gl1LayerOnMesa, TextureReportsCarryWhatWasUploaded) {
  GLuint tex[2] = {0, 0};
  glGenTextures(2, tex);
  const uint8_t rgb[27] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
  // The rows are 3 * 3 = 9 bytes. With the default alignment of 4 GL would step 12 bytes per row
  // and read 12 + 12 + 9 = 33 bytes from an array of 27.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 3, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  glBindTexture(GL_TEXTURE_CUBE_MAP_OES, tex[1]);
  for (GLenum face = 0; face < 6; ++face) {
    // The red byte holds the face number, so a report with faces swapped or repeated shows up in
    // the payload check.
    const uint8_t texel[4] = {uint8_t(face), 0, 0, 255};
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES + face, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  }
  glBindTexture(GL_TEXTURE_CUBE_MAP_OES, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Must exist before the sync and the logging update, so that the tokens they send are caught.
  y3dtest::ChannelZeroCapture capture;
  request({1}, YGL1_REQUEST_TEXTURE_STATE);
  request({1}, YGL1_REQUEST_TEXTURE_DATA);
  yglToolsSync(i);
  yglToolsUpdateAPILoggingState(1, i);
  const auto tokens = y3dtest::flushedSince(capture, i->core, 0);
  std::vector<y3dtest::Token> states, data;
  for (const auto& t : tokens) {
    if (t.id == YGL1_OBJECT_TEXTURE) states.push_back(t);
    if (t.id == YGL1_DATA_TEXTURE) data.push_back(t);
  }
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].word(1), tex[0]);
  EXPECT_EQ(states[0].word(3), 3u);
  EXPECT_EQ(states[0].word(19), 1u) << "one valid level";
  ASSERT_EQ(data.size(), 7u) << "the 2D texture's level and the cube map's six faces";
  // A 64-byte header comes before the image: 27 bytes of texels padded to 28 give 92 in all.
  EXPECT_EQ(data[0].size, 64u + 28u);
  EXPECT_EQ(data[0].word(13), 9u) << "row bytes";
  EXPECT_EQ(data[0].word(14), 28u) << "27 bytes rounded up";
  EXPECT_EQ(0, memcmp(data[0].payload.data() + 64, rgb, sizeof rgb));
  for (uint32_t face = 0; face < 6; ++face) {
    EXPECT_EQ(data[1 + face].word(2), GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES + face);
    EXPECT_EQ(data[1 + face].payload[64], face);
  }
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  yglToolsReset(i);
  glDeleteTextures(2, tex);
}

TEST_F(Gl1LayerOnMesa, AFilterOverrideChangesThePixelsUntilItIsLifted) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  const uint8_t checker[16] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, checker);
  // The default minification filter needs mipmaps, and with only level 0 the texture would be
  // incomplete and not applied. Linear filtering also gives the override something visible to
  // change.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glEnable(GL_TEXTURE_2D);
  auto draw = [&] {
    // GL keeps the array pointers after the lambda returns, so the arrays are static.
    static const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    static const GLfloat uv[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glClear(GL_COLOR_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return pixels();
  };
  const std::vector<uint8_t> linear = draw();
  // The first word switches the override on or off and the other two are the filters. Lifting it
  // below sends the same filters with a leading 0.
  request({1, GL_NEAREST, GL_NEAREST}, YGL1_REQUEST_TEXTURE_FILTER);
  yglToolsSync(i);
  const std::vector<uint8_t> nearest = draw();
  EXPECT_NE(nearest, linear);
  request({0, GL_NEAREST, GL_NEAREST}, YGL1_REQUEST_TEXTURE_FILTER);
  yglToolsSync(i);
  // Equality with the first image shows that the program's own linear filters are back in the
  // texture.
  EXPECT_EQ(draw(), linear);
  // A reset takes an override out as well.
  request({1, GL_NEAREST, GL_NEAREST}, YGL1_REQUEST_TEXTURE_FILTER);
  yglToolsSync(i);
  EXPECT_EQ(draw(), nearest);
  yglToolsReset(i);
  EXPECT_EQ(draw(), linear);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glDeleteTextures(1, &tex);
}

// Gives every frame a different number of draws, so each reported value tells which frame it was
// measured in.
TEST_F(Gl1LayerOnMesa, TheCounterRingCountsEachFramesDraws) {
  request({0, 0, 1}, YGL1_REQUEST_COUNTER);
  y3dtest::ChannelZeroCapture capture;
  yglToolsSync(i);
  static const GLfloat tri[] = {-1, -1, 1, -1, 0, 1};
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, tri);
  // Frame n makes n draws after its step. Step 5 reports frame 1, step 6 frame 2 and step 7 frame
  // 3, giving 1, 2, 3; frames 4 to 7 are still in the ring when the loop ends.
  for (int frame = 1; frame <= 7; ++frame) {
    yglToolsDrvUpdateMetrics(i);
    for (int d = 0; d < frame; ++d) glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  std::vector<uint32_t> draws;
  for (const auto& t : y3dtest::flushedSince(capture, i->core, 0))
    if (t.id == YGL1_REPORT_COUNTER_VALUE) draws.push_back(t.word(5));
  // From the fifth step on, each record is of the frame four steps before.
  EXPECT_EQ(draws, std::vector<uint32_t>({1, 2, 3}));
  yglToolsReset(i);
  EXPECT_EQ(i->activeCounters.monitorsAllocated, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The ring's monitors are the context's: a sync that changes the counters mid-ring, a reset and
// the instance's release each delete all four in the driver.
TEST_F(Gl1LayerOnMesa, ASyncMidRingAResetAndAReleaseLeaveNoMonitorBehind) {
  y3dtest::ChannelZeroCapture capture;
  static const GLfloat tri[] = {-1, -1, 1, -1, 0, 1};
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, tri);
  // Runs n steps with one draw each and returns how many monitors the driver holds at that moment.
  auto frames = [&](int n) {
    for (int f = 0; f < n; ++f) {
      yglToolsDrvUpdateMetrics(i);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    return ystandinGL1TestMonitors();
  };
  request({0, 0, 1}, YGL1_REQUEST_COUNTER);
  yglToolsSync(i);
  EXPECT_EQ(ystandinGL1TestMonitors(), 0u) << "the ring is made at its first step";
  // Three steps already show four monitors, so the ring is made whole and not one monitor per
  // step.
  EXPECT_EQ(frames(3), 4u);
  request({0, 1, 1}, YGL1_REQUEST_COUNTER);  // slot 2 runs
  yglToolsSync(i);
  EXPECT_EQ(ystandinGL1TestMonitors(), 0u) << "a sync mid-ring";
  EXPECT_EQ(frames(2), 4u);
  yglToolsReset(i);
  EXPECT_EQ(ystandinGL1TestMonitors(), 0u) << "a reset";
  EXPECT_EQ(frames(1), 0u) << "the reset dropped the counters";
  request({0, 0, 1}, YGL1_REQUEST_COUNTER);
  yglToolsSync(i);
  // Six steps go past the ring's four places; the count stays at 4 because monitors are reused.
  EXPECT_EQ(frames(6), 4u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  yglToolsRelease(i->instanceId);  // the driver's own release at the context's end finds nothing left
  // The instance is gone, so the pointer is cleared. TearDown needs only the context.
  i = nullptr;
  EXPECT_EQ(ystandinGL1TestMonitors(), 0u) << "a release";
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glDisableClientState(GL_VERTEX_ARRAY);
}

TEST_F(Gl1LayerOnMesa, RenderbufferDataIsReadThroughAFramebufferOfTheLayersOwn) {
  GLuint fb = 0, rb = 0;
  glGenFramebuffersOES(1, &fb);
  glGenRenderbuffersOES(1, &rb);
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, rb);
  glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, 4, 2);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, fb);
  glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, rb);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  y3dtest::ChannelZeroCapture capture;
  // The framebuffer's record asks only what its attachments have: no error for the program.
  yglToolsDrvReportFramebufferObjectState(1, i, 0, GL_FRAMEBUFFER_OES);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  auto tokens = y3dtest::flushedSince(capture, i->core, 0);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].id, YGL1_OBJECT_FRAMEBUFFER);
  EXPECT_EQ(std::vector<uint32_t>({tokens[0].word(1), tokens[0].word(2), tokens[0].word(3), tokens[0].word(7)}),
            std::vector<uint32_t>({fb, GL_RENDERBUFFER_OES, rb, GL_NONE_OES}));
  EXPECT_EQ(tokens[0].word(17), uint32_t(GL_FRAMEBUFFER_COMPLETE_OES));
  // With the program's framebuffer unbound, the pixels of rb can be read only if the layer
  // attaches it to a framebuffer itself.
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
  // Counts the tokens already seen, so the next flushedSince returns only those of the
  // renderbuffer report.
  const size_t mark = tokens.size();
  yglToolsDrvReportRenderbufferObjectData(1, i, rb, GL_RENDERBUFFER_OES);
  tokens = y3dtest::flushedSince(capture, i->core, mark);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].id, YGL1_DATA_RENDERBUFFER);
  // The 48-byte header is followed by 4 x 2 pixels of 4 bytes, 32 in all. The first pixel is the
  // red of the clear: 255, then 0.
  ASSERT_EQ(tokens[0].size, 48u + 32u);
  EXPECT_EQ(tokens[0].payload[48], 255);
  EXPECT_EQ(tokens[0].payload[49], 0);
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
  EXPECT_EQ(bound, 0) << "the program's framebuffer binding stays";
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, fb);
  // Reading the data must not detach rb from the program's own framebuffer either.
  GLint attached = 0;
  glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES,
                                           GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_OES, &attached);
  EXPECT_EQ(static_cast<GLuint>(attached), rb);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glDeleteFramebuffersOES(1, &fb);
  glDeleteRenderbuffersOES(1, &rb);
}

TEST_F(Gl1LayerOnMesa, CompressedImagesBuffersAndFramebuffersAsTheirReportsSay) {
  // An ETC1 image of 8 x 8 reads back as RGB 565.
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // ETC1 stores each 4 x 4 block in 8 bytes, so 8 x 8 texels take four blocks, 32 bytes.
  std::vector<uint8_t> blocks(32, 0);
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 8, 8, 0, static_cast<GLsizei>(blocks.size()), blocks.data());
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const uint8_t bytes[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
  glBufferData(GL_ARRAY_BUFFER, sizeof bytes, bytes, GL_STATIC_DRAW);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  y3dtest::ChannelZeroCapture capture;
  yglToolsDrvReportTexObjectData(1, i, tex, GL_TEXTURE_2D, 0);
  yglToolsDrvReportBufferObjectData(1, i, 0, GL_ARRAY_BUFFER);
  // Only reports the deletion; the buffer itself lives until glDeleteBuffers at the end of the
  // test.
  yglToolsDrvReportBufferObjectDelete(1, i, buffer);
  yglToolsDrvReportFramebufferObjectState(1, i, 0, GL_FRAMEBUFFER_OES);  // none bound: nothing
  const auto tokens = y3dtest::flushedSince(capture, i->core, 0);
  // Four reports were asked for and three tokens arrive, in call order, as the last one had no
  // framebuffer to describe.
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].id, YGL1_DATA_TEXTURE);
  // The values 5, 6, 5, 0 are the bits of red, green, blue and alpha. At 2 bytes a texel a row is
  // 16 bytes, and eight rows make 128.
  EXPECT_EQ(std::vector<uint32_t>({tokens[0].word(4), tokens[0].word(6), tokens[0].word(7), tokens[0].word(8),
                                   tokens[0].word(9), tokens[0].word(13), tokens[0].word(14)}),
            std::vector<uint32_t>({0, 5, 6, 5, 0, 16, 128}));
  EXPECT_EQ(tokens[0].size, 64u + 128u);
  EXPECT_EQ(tokens[1].id, YGL1_DATA_BUFFER);
  EXPECT_EQ(tokens[1].word(1), buffer) << "name 0 is the bound buffer";
  EXPECT_EQ(tokens[1].word(3), uint32_t(GL_DYNAMIC_DRAW));
  ASSERT_EQ(tokens[1].size, 20u + sizeof bytes);
  EXPECT_EQ(0, memcmp(tokens[1].payload.data() + 20, bytes, sizeof bytes));
  EXPECT_EQ(tokens[2].id, YGL1_OBJECT_BUFFER_DELETE);
  EXPECT_EQ(std::vector<uint32_t>({tokens[2].word(0), tokens[2].word(1)}), std::vector<uint32_t>({8, buffer}));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glDeleteBuffers(1, &buffer);
  glDeleteTextures(1, &tex);
}

}  // namespace

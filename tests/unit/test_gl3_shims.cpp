// The GL ES 3.0 shims through their exported shim_ entry points on a Mesa GL ES 3 context: the
// records of the calls with blocks, out-values and 64-bit fields, the occlusion queries dropped in
// per-draw mode with their pairs kept whole, the 3D texture uploads, the transform-feedback
// varyings, glDrawBuffers' framebuffer word, the uint uniforms and the reports after the calls.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gl2_recording_fixture.h"

extern "C" {
void shim_glGenQueries(void*, GLsizei, GLuint*);
void shim_glBeginQuery(void*, GLenum, GLuint);
void shim_glEndQuery(void*, GLenum);
void shim_glGetQueryObjectuiv(void*, GLuint, GLenum, GLuint*);
void shim_glEndTransformFeedback(void*);
void shim_glPauseTransformFeedback(void*);
void shim_glResumeTransformFeedback(void*);
void shim_glClearBufferfv(void*, GLenum, GLint, const GLfloat*);
void shim_glClearBufferfi(void*, GLenum, GLint, GLfloat, GLint);
GLsync shim_glFenceSync(void*, GLenum, GLbitfield);
GLenum shim_glClientWaitSync(void*, GLsync, GLbitfield, GLuint64);
void shim_glWaitSync(void*, GLsync, GLbitfield, GLuint64);
void shim_glGetBufferParameteri64v(void*, GLenum, GLenum, GLint64*);
void shim_glTexImage3D(void*, GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
void shim_glTexSubImage3D(void*, GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum,
                          const void*);
void shim_glTexStorage2D(void*, GLenum, GLsizei, GLenum, GLsizei, GLsizei);
void shim_glTransformFeedbackVaryings(void*, GLuint, GLsizei, const GLchar* const*, GLenum);
void shim_glDrawBuffers(void*, GLsizei, const GLenum*);
void shim_glUniform2ui(void*, GLint, GLuint, GLuint);
void shim_glUnmapBuffer(void*, GLenum);
void shim_glSamplerParameteriv(void*, GLuint, GLenum, const GLint*);
void shim_glGetActiveUniformsiv(void*, GLuint, GLsizei, const GLuint*, GLenum, GLint*);
}

namespace {

using namespace gl2test;

constexpr uint32_t kTextureState = 0x04030017u, kBufferState = 0x04030019u, kBinConfiguration = 0x0403002Au;

class Gl3Shims : public Gl2ObjectRecording {
 protected:
  std::vector<uint32_t> words(const ycapture::Token& t) {
    std::vector<uint32_t> w;
    for (size_t k = 0; k * 4 + 4 <= t.payload.size(); ++k) w.push_back(t.word(k));
    return w;
  }
  void perDraw(uint8_t on) {
    if (on) y3dToolsMonitorQueueSetCounter(core->perDrawQueue, 1, 1, 5, 1);
    __atomic_store_n(&core->active.perDrawMode, on, __ATOMIC_RELAXED);
  }
};

// Records of whole words: calls without arguments are the header alone; names and values blocks
// follow the pointers given; out-values are read after the driver call.
TEST_F(Gl3Shims, RecordsTheirArgumentsBlocksAndOutValues) {
  clearTokens();
  shim_glEndTransformFeedback(h);
  shim_glPauseTransformFeedback(h);
  shim_glResumeTransformFeedback(h);
  std::vector<ycapture::Token> t = apiTokens();
  ASSERT_EQ(t.size(), 3u);
  const uint32_t headerOnly[3] = {0x040500CFu, 0x0405010Bu, 0x0405010Cu};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(t[k].id, headerOnly[k]);
    EXPECT_EQ(t[k].size, 0u);
  }
  g_real.glGetError(h);

  GLuint queries[2] = {0, 0};
  clearTokens();
  shim_glGenQueries(h, 0, queries);
  shim_glGenQueries(h, 2, queries);
  t = apiTokens();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].size, 12u) << "no names for a count of 0";
  EXPECT_EQ(words(t[1]), (std::vector<uint32_t>{12, 2, t[1].word(2), queries[0], queries[1]}));
  EXPECT_NE(queries[0], 0u) << "the names the driver generated";
  g_real.glGetError(h);

  // The value of the answer pointer, after the call.
  GLuint available = 77;
  g_real.glBeginQuery(h, GL_ANY_SAMPLES_PASSED, queries[0]);
  g_real.glEndQuery(h, GL_ANY_SAMPLES_PASSED);
  g_real.glFinish(h);
  clearTokens();
  shim_glGetQueryObjectuiv(h, queries[0], GL_QUERY_RESULT_AVAILABLE, &available);
  const ycapture::Token q = onlyApiToken();
  EXPECT_EQ(q.id, 0x040500C4u);
  EXPECT_EQ(words(q), (std::vector<uint32_t>{16, queries[0], GL_QUERY_RESULT_AVAILABLE, available}));
  EXPECT_NE(available, 77u);

  // Clear values: four for a colour buffer, one for depth.
  const GLfloat colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  clearTokens();
  shim_glClearBufferfv(h, GL_COLOR, 0, colour);
  shim_glClearBufferfv(h, GL_DEPTH, 0, colour);
  shim_glClearBufferfi(h, GL_DEPTH_STENCIL, 0, 0.5f, 3);
  t = apiTokens();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].size, 32u);
  EXPECT_EQ(t[0].word(4), y3dWord(0.25f));
  EXPECT_EQ(t[0].word(7), y3dWord(1.0f));
  EXPECT_EQ(t[1].size, 20u);
  EXPECT_EQ(words(t[2]), (std::vector<uint32_t>{20, GL_DEPTH_STENCIL, 0, y3dWord(0.5f), 3}));

  // A parameter array's first value; the indices block of glGetActiveUniformsiv after pname.
  GLuint sampler = 0;
  g_real.glGenSamplers(h, 1, &sampler);
  const GLint nearest[1] = {GL_NEAREST};
  clearTokens();
  shim_glSamplerParameteriv(h, sampler, GL_TEXTURE_MIN_FILTER, nearest);
  EXPECT_EQ(words(onlyApiToken()), (std::vector<uint32_t>{28, sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST, 0, 0, 0}));
  g_real.glDeleteSamplers(h, 1, &sampler);
  const GLuint program = g_real.glCreateProgram(h);
  const GLuint indices[2] = {5, 6};
  GLint params[2] = {0, 0};
  clearTokens();
  shim_glGetActiveUniformsiv(h, program, 2, indices, GL_UNIFORM_TYPE, params);
  const ycapture::Token u = onlyApiToken();
  EXPECT_EQ(u.size, 24u + 8u);
  EXPECT_EQ((std::vector<uint32_t>{u.word(1), u.word(2), u.word(3), u.word(6), u.word(7)}),
            (std::vector<uint32_t>{program, 2, GL_UNIFORM_TYPE, 5, 6}));
  g_real.glDeleteProgram(h, program);
  g_real.glGetError(h);
}

// The 64-bit records: the size, a zero word, the 32-bit fields, the value at a multiple of 8.
TEST_F(Gl3Shims, SixtyFourBitRecordsAreLaidOutOnEightBytes) {
  const GLsync sync = g_real.glFenceSync(h, GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  ASSERT_NE(sync, nullptr);
  const uint32_t s = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sync));
  const GLuint64 timeout = 0x123456789ull;
  clearTokens();
  const GLenum waited = shim_glClientWaitSync(h, sync, GL_SYNC_FLUSH_COMMANDS_BIT, timeout);
  shim_glWaitSync(h, sync, 0, GL_TIMEOUT_IGNORED);
  std::vector<ycapture::Token> t = apiTokens();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].id, 0x040500F6u);
  EXPECT_EQ(words(t[0]), (std::vector<uint32_t>{32, 0, s, GL_SYNC_FLUSH_COMMANDS_BIT, 0x23456789u, 0x1u, waited, 0}));
  EXPECT_EQ(t[1].id, 0x040500F7u);
  EXPECT_EQ(words(t[1]), (std::vector<uint32_t>{24, 0, s, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}));
  g_real.glDeleteSync(h, sync);

  buffer(GL_ARRAY_BUFFER, 4096);
  GLint64 size = 0;
  clearTokens();
  shim_glGetBufferParameteri64v(h, GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  EXPECT_EQ(size, 4096);
  EXPECT_EQ(words(onlyApiToken()), (std::vector<uint32_t>{24, 0, GL_ARRAY_BUFFER, GL_BUFFER_SIZE, 4096, 0}));
}

// In per-draw mode the occlusion queries do not reach the driver, their tokens still go out; an
// end reaches the driver exactly when its begin did, across a change of the mode. Other query
// targets always reach the driver.
TEST_F(Gl3Shims, OcclusionQueriesAreDroppedInPerDrawModeAndStayPaired) {
  GLuint q[2] = {0, 0};
  g_real.glGenQueries(h, 2, q);
  auto driverCalls = [&] { return calls({"glBeginQuery", "glEndQuery"}); };

  perDraw(1);
  clearTokens();
  clearCalls();
  shim_glBeginQuery(h, GL_ANY_SAMPLES_PASSED, q[0]);
  EXPECT_EQ(words(onlyApiToken()), (std::vector<uint32_t>{12, GL_ANY_SAMPLES_PASSED, q[0]}));
  EXPECT_TRUE(driverCalls().empty()) << "dropped while every draw is timed";
  perDraw(0);
  shim_glEndQuery(h, GL_ANY_SAMPLES_PASSED);
  EXPECT_TRUE(driverCalls().empty()) << "the end of a dropped begin is dropped too";

  // Begun with the mode off, ended with it on: both reach the driver.
  shim_glBeginQuery(h, GL_ANY_SAMPLES_PASSED_CONSERVATIVE, q[1]);
  perDraw(1);
  shim_glEndQuery(h, GL_ANY_SAMPLES_PASSED_CONSERVATIVE);
  EXPECT_EQ(driverCalls(), (std::vector<DriverCall>{C("glBeginQuery", {GL_ANY_SAMPLES_PASSED_CONSERVATIVE, q[1]}),
                                                    C("glEndQuery", {GL_ANY_SAMPLES_PASSED_CONSERVATIVE})}));
  clearCalls();
  shim_glBeginQuery(h, GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, q[0]);
  shim_glEndQuery(h, GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
  EXPECT_EQ(driverCalls().size(), 2u) << "other targets reach the driver in per-draw mode";
  perDraw(0);
  EXPECT_EQ(g_real.glGetError(h), static_cast<GLenum>(GL_NO_ERROR)) << "no query left active or ended twice";
  g_real.glDeleteQueries(h, 2, q);
}

// 3D uploads: every image's rows in the block, none with an unpack buffer bound, the texture
// reported after the call either way, no bin configuration; glTexStorage2D reports it.
TEST_F(Gl3Shims, TextureUploadsOfThreeDimensions) {
  texture(GL_TEXTURE_3D);
  set(&YGL2ToolsLoggingBlock::textureContents, 1);
  std::vector<uint8_t> texels(2 * 2 * 3 * 4);
  for (size_t k = 0; k < texels.size(); ++k) texels[k] = static_cast<uint8_t>(k + 1);
  clearTokens();
  shim_glTexImage3D(h, GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  std::vector<uint32_t> sent = ids();
  ycapture::Token t = apiTokens().front();
  EXPECT_EQ(t.id, 0x040500B9u);
  EXPECT_EQ(t.word(0), 44u);
  ASSERT_EQ(t.size, 44u + texels.size());
  EXPECT_EQ(std::vector<uint8_t>(t.payload.begin() + 44, t.payload.end()), texels);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kTextureState), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kBinConfiguration), 0);

  buffer(GL_PIXEL_UNPACK_BUFFER, 64);
  clearTokens();
  shim_glTexSubImage3D(h, GL_TEXTURE_3D, 0, 0, 0, 0, 2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  sent = ids();
  t = apiTokens().front();
  EXPECT_EQ(t.id, 0x040500BAu);
  EXPECT_EQ(t.size, 48u) << "no block with an unpack buffer bound";
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kTextureState), 1) << "the texture is still reported";
  g_real.glBindBuffer(h, GL_PIXEL_UNPACK_BUFFER, 0);

  texture(GL_TEXTURE_2D);
  clearTokens();
  shim_glTexStorage2D(h, GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  sent = ids();
  EXPECT_EQ(sent.front(), 0x04050112u);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kBinConfiguration), 1);
}

// glTransformFeedbackVaryings: the names' lengths, then the names without terminators.
TEST_F(Gl3Shims, TransformFeedbackVaryingsCarryLengthsThenNames) {
  const GLuint program = g_real.glCreateProgram(h);
  const GLchar* const names[2] = {"ab", "cde"};
  clearTokens();
  shim_glTransformFeedbackVaryings(h, program, 2, names, GL_SEPARATE_ATTRIBS);
  shim_glTransformFeedbackVaryings(h, program, 0, names, GL_SEPARATE_ATTRIBS);
  const std::vector<ycapture::Token> t = apiTokens();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].size, 36u);
  EXPECT_EQ((std::vector<uint32_t>{t[0].word(0), t[0].word(1), t[0].word(2), t[0].word(4), t[0].word(5), t[0].word(6)}),
            (std::vector<uint32_t>{20, program, 2, GL_SEPARATE_ATTRIBS, 2, 3}));
  EXPECT_EQ(std::string(t[0].payload.begin() + 28, t[0].payload.end()), std::string("abcde\0\0\0", 8));
  EXPECT_EQ(t[1].size, 20u);
  g_real.glDeleteProgram(h, program);
}

// glDrawBuffers is counted like a draw and records the framebuffer its buffers apply to.
TEST_F(Gl3Shims, DrawBuffersRecordTheFramebuffer) {
  GLuint fb = 0;
  g_real.glGenFramebuffers(h, 1, &fb);
  g_real.glBindFramebuffer(h, GL_FRAMEBUFFER, fb);
  const GLenum bufs[1] = {GL_COLOR_ATTACHMENT0};
  const uint64_t before = drawCounter();
  clearTokens();
  shim_glDrawBuffers(h, 1, bufs);
  EXPECT_EQ(drawCounter(), before + 1);
  const ycapture::Token t = onlyApiToken();
  EXPECT_EQ(t.id, 0x040500C5u);
  EXPECT_EQ((std::vector<uint32_t>{t.word(0), t.word(1), t.word(3), t.word(4)}),
            (std::vector<uint32_t>{16, 1, fb, GL_COLOR_ATTACHMENT0}));
  g_real.glBindFramebuffer(h, GL_FRAMEBUFFER, 0);
  g_real.glDeleteFramebuffers(h, 1, &fb);
}

// The uint uniforms write the uniform record of the bound program; glUnmapBuffer reports the
// buffer's contents after the call while buffer capture is on.
TEST_F(Gl3Shims, UintUniformsAndUnmappedBuffers) {
  const char* vs = "#version 300 es\nuniform uvec2 u;\nvoid main() { gl_Position = vec4(float(u.x + u.y)); }\n";
  const char* fs = "#version 300 es\nprecision mediump float;\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";
  const GLuint program = g_real.glCreateProgram(h);
  for (auto [type, src] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
    const GLuint s = g_real.glCreateShader(h, type);
    g_real.glShaderSource(h, s, 1, &src, nullptr);
    g_real.glCompileShader(h, s);
    g_real.glAttachShader(h, program, s);
    g_real.glDeleteShader(h, s);
  }
  g_real.glLinkProgram(h, program);
  g_real.glUseProgram(h, program);
  const GLint location = g_real.glGetUniformLocation(h, program, "u");
  ASSERT_GE(location, 0);
  clearTokens();
  shim_glUniform2ui(h, location, 7, 0xFFFFFFF0u);
  const ycapture::Token t = onlyApiToken();
  EXPECT_EQ(t.id, 0x040500DEu);
  EXPECT_EQ(words(t), (std::vector<uint32_t>{24, program, static_cast<uint32_t>(location), 2, 1, 0, 7, 0xFFFFFFF0u}));
  GLuint got[2] = {0, 0};
  g_real.glGetUniformuiv(h, program, location, got);
  EXPECT_EQ(got[1], 0xFFFFFFF0u);
  g_real.glUseProgram(h, 0);
  g_real.glDeleteProgram(h, program);

  buffer(GL_ARRAY_BUFFER, 16);
  for (const bool capture : {false, true}) {
    set(&YGL2ToolsLoggingBlock::bufferContents, capture ? 1 : 0);
    g_real.glMapBufferRange(h, GL_ARRAY_BUFFER, 0, 16, GL_MAP_WRITE_BIT);
    clearTokens();
    shim_glUnmapBuffer(h, GL_ARRAY_BUFFER);
    const std::vector<uint32_t> sent = ids();
    EXPECT_EQ(sent.front(), 0x040500A7u);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kBufferState), capture ? 1 : 0);
  }
}

}  // namespace

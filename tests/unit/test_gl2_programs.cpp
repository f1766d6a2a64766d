// The shader, program and uniform shims through their exported shim_ entry points on a Mesa
// context: their records, the status the driver gives, the reports of the shader and program
// capture, and how they carry an override program the profiler asked for (request 0x04020036)
// into the application's own calls.
#include <string.h>

#include <string>
#include <vector>

#include "gl2_recording_fixture.h"

extern "C" {
void shim_glShaderSource(void*, GLuint, GLsizei, const GLchar* const*, const GLint*);
void shim_glShaderBinary(void*, GLsizei, const GLuint*, GLenum, const void*, GLsizei);
void shim_glCompileShader(void*, GLuint);
void shim_glLinkProgram(void*, GLuint);
void shim_glValidateProgram(void*, GLuint);
void shim_glUseProgram(void*, GLuint);
void shim_glUniform1f(void*, GLint, GLfloat);
void shim_glUniform3i(void*, GLint, GLint, GLint, GLint);
void shim_glUniform4f(void*, GLint, GLfloat, GLfloat, GLfloat, GLfloat);
void shim_glUniform2fv(void*, GLint, GLsizei, const GLfloat*);
void shim_glUniformMatrix3fv(void*, GLint, GLsizei, GLboolean, const GLfloat*);
void shim_glUniformMatrix2x3fv(void*, GLint, GLsizei, GLboolean, const GLfloat*);
void ygl2ToolsLayerJumpTableSelectTarget(uint32_t target, _YGL2ToolsState* instance);
}

namespace {

using namespace gl2test;

constexpr uint32_t kOverrideReverted = 0x0402003Eu;

const char* const kVertex = R"(#version 300 es
in vec4 position;
uniform vec4 offset;
uniform float scale;
uniform mat3 turn[2];
uniform mat2x3 shear;
out vec4 colour;
void main() {
  gl_Position = position * scale + offset + vec4(turn[0][0] + turn[1][2] + shear[1], 0.0);
  colour = offset;
})";
const char* const kFragment = R"(#version 300 es
precision mediump float;
in vec4 colour;
uniform vec4 tint;
out vec4 fragment;
void main() { fragment = colour * tint; })";
// The profiler's replacement: the same vertex stage, a fragment stage without the tint.
const char* const kOverrideFragment = R"(#version 300 es
precision mediump float;
in vec4 colour;
out vec4 fragment;
void main() { fragment = colour.bgra; })";
const char* const kBroken = "#version 300 es\nvoid main() { this is not GLSL; }";

class Gl2Programs : public Gl2Recording {
 protected:
  void TearDown() override {
    for (GLuint p : programs) g_real.glDeleteProgram(h, p);
    Gl2Recording::TearDown();
  }

  GLuint shader(GLenum type, const char* source) {
    const GLuint s = g_real.glCreateShader(h, type);
    g_real.glShaderSource(h, s, 1, &source, nullptr);
    g_real.glCompileShader(h, s);
    return s;
  }
  // A program of the application, linked, made with the driver directly (no tokens).
  GLuint program(const char* vertex = kVertex, const char* fragment = kFragment,
                 const std::vector<const char*>& varyings = {}) {
    const GLuint p = g_real.glCreateProgram(h);
    const GLuint vs = shader(GL_VERTEX_SHADER, vertex), fs = shader(GL_FRAGMENT_SHADER, fragment);
    g_real.glAttachShader(h, p, vs);
    g_real.glAttachShader(h, p, fs);
    if (!varyings.empty())
      g_real.glTransformFeedbackVaryings(h, p, static_cast<GLsizei>(varyings.size()), varyings.data(),
                                         GL_INTERLEAVED_ATTRIBS);
    g_real.glLinkProgram(h, p);
    g_real.glDeleteShader(h, vs);
    g_real.glDeleteShader(h, fs);
    programs.push_back(p);
    return p;
  }
  GLint location(GLuint p, const char* name) { return g_real.glGetUniformLocation(h, p, name); }
  std::vector<GLfloat> floats(GLuint p, GLint loc, size_t n) {
    std::vector<GLfloat> v(16, -99.0f);
    g_real.glGetUniformfv(h, p, loc, v.data());
    v.resize(n);
    return v;
  }

  // The profiler asks for an override of the program (sources, action 1) or clears it (action
  // 0); the request takes effect at the sync, where the context is current.
  void overrideProgram(GLuint p, const char* vertex, const char* fragment, uint32_t action = 1) {
    std::vector<uint8_t> payload(20);
    const uint32_t words[5] = {0, action, p, static_cast<uint32_t>(strlen(vertex)),
                               static_cast<uint32_t>(strlen(fragment))};
    memcpy(payload.data(), words, sizeof words);
    payload.insert(payload.end(), vertex, vertex + strlen(vertex));
    payload.insert(payload.end(), fragment, fragment + strlen(fragment));
    decode(ycapture::encodeToken(0x04020036u, payload.data(), static_cast<uint32_t>(payload.size()), ctx->id()));
    ygl2ToolsSync(i);
  }
  void useOverridePrograms(uint32_t on) {
    decode(token(0x04020035u, {on}, ctx->id()));
    ygl2ToolsSync(i);
  }
  YGL2ToolsPerProgramState* record(GLuint p) { return ygl2ToolsObjectsFindProgram(i->objects, p); }
  // The override program standing in for p (0 when none is active).
  GLuint overrideOf(GLuint p) {
    YGL2ToolsPerProgramState* r = record(p);
    return r && r->overrideActive ? r->overrideProgram : 0;
  }
  GLuint current() { return static_cast<GLuint>(integer(GL_CURRENT_PROGRAM)); }
  std::vector<ycapture::Token> ids(std::initializer_list<uint32_t> wanted) {
    std::vector<ycapture::Token> out;
    for (const auto& t : allTokens())
      for (uint32_t w : wanted)
        if (t.id == w) out.push_back(t);
    return out;
  }

  std::vector<GLuint> programs;
};

// ---- records ----

// glCompileShader, glLinkProgram and glValidateProgram record the status the driver gives after
// the call: 1 for GL_TRUE, 0 otherwise.
TEST_F(Gl2Programs, StatusRecordsCarryTheDriversAnswer) {
  const GLuint good = g_real.glCreateShader(h, GL_VERTEX_SHADER), bad = g_real.glCreateShader(h, GL_VERTEX_SHADER);
  g_real.glShaderSource(h, good, 1, &kVertex, nullptr);
  g_real.glShaderSource(h, bad, 1, &kBroken, nullptr);
  const GLuint linked = program(), unlinked = g_real.glCreateProgram(h);
  programs.push_back(unlinked);
  clearTokens();
  shim_glCompileShader(h, good);
  shim_glCompileShader(h, bad);
  shim_glLinkProgram(h, linked);
  shim_glLinkProgram(h, unlinked);  // no shaders: the link fails
  shim_glValidateProgram(h, linked);
  shim_glValidateProgram(h, unlinked);
  const std::vector<ycapture::Token> t = apiTokens();
  ASSERT_EQ(t.size(), 6u);
  const struct {
    uint32_t id, name, status;
  } want[] = {{0x04050016u, good, 1}, {0x04050016u, bad, 0},     {0x0405005Bu, linked, 1},
              {0x0405005Bu, unlinked, 0}, {0x04050085u, linked, 1}, {0x04050085u, unlinked, 0}};
  for (size_t k = 0; k < t.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(t[k].id, want[k].id);
    EXPECT_EQ(t[k].size, 12u);
    EXPECT_EQ((std::vector<uint32_t>{t[k].word(0), t[k].word(1), t[k].word(2)}),
              (std::vector<uint32_t>{12, want[k].name, want[k].status}));
  }
  g_real.glDeleteShader(h, good);
  g_real.glDeleteShader(h, bad);
}

// The matrix calls: {24, bound program, location, columns, count, transpose} and count matrices;
// a count of 0 or below gives no block. The scalar uniform forms record their values in order.
TEST_F(Gl2Programs, UniformRecordsHoldTheBoundProgramAndTheValues) {
  const GLuint p = program();
  g_real.glUseProgram(h, p);
  const GLint turn = location(p, "turn"), shear = location(p, "shear");
  const std::vector<GLfloat> values(18, 0.5f);
  const struct {
    const char* what;
    bool square;
    GLsizei count;
    uint32_t columns, block;
  } cases[] = {{"mat3 x 2", true, 2, 3, 72}, {"mat2x3 x 1", false, 1, 2, 24}, {"mat3 x 0", true, 0, 3, 0},
               {"mat2x3 x -1", false, -1, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearTokens();
    if (c.square)
      shim_glUniformMatrix3fv(h, turn, c.count, GL_TRUE, values.data());
    else
      shim_glUniformMatrix2x3fv(h, shear, c.count, GL_FALSE, values.data());
    const std::vector<ycapture::Token> t = apiTokens();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, c.square ? 0x04050082u : 0x040500AEu);
    EXPECT_EQ(t[0].size, 24u + c.block);
    EXPECT_EQ((std::vector<uint32_t>{t[0].word(0), t[0].word(1), t[0].word(2), t[0].word(3), t[0].word(4), t[0].word(5)}),
              (std::vector<uint32_t>{24, p, static_cast<uint32_t>(c.square ? turn : shear), c.columns,
                                     static_cast<uint32_t>(c.count), c.square ? 1u : 0u}));
    if (c.block) {
      EXPECT_EQ(memcmp(t[0].payload.data() + 24, values.data(), c.block), 0);
    }
  }

  clearTokens();
  shim_glUniform3i(h, 7, -1, 2, 3);
  shim_glUniform2fv(h, 9, 2, values.data());
  const std::vector<ycapture::Token> u = apiTokens();
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0].id, 0x0405007Bu);
  EXPECT_EQ((std::vector<uint32_t>{u[0].word(1), u[0].word(2), u[0].word(3), u[0].word(4), u[0].word(5), u[0].word(6),
                                   u[0].word(7), u[0].word(8)}),
            (std::vector<uint32_t>{p, 7, 3, 1, 0, 0xFFFFFFFFu, 2, 3}));
  EXPECT_EQ(u[1].id, 0x04050076u);
  EXPECT_EQ(u[1].size, 24u + 16u);
  EXPECT_EQ((std::vector<uint32_t>{u[1].word(2), u[1].word(3), u[1].word(4), u[1].word(5)}),
            (std::vector<uint32_t>{9, 2, 2, 1}));
}

// The uniform records name the program bound now, which the layer keeps between calls instead of
// asking the driver each time: every step below changes the program in a way the kept answer must
// follow (or, for a glUseProgram the driver refuses, keep).
TEST_F(Gl2Programs, UniformRecordsFollowEveryChangeOfTheBoundProgram) {
  const GLuint first = program(), second = program();
  const GLuint notAProgram = g_real.glCreateShader(h, GL_VERTEX_SHADER);
  const struct {
    const char* what;
    void (*change)(void* h, _YGL2ToolsState* i, GLuint first, GLuint second, GLuint notAProgram);
    GLuint (*bound)(GLuint first, GLuint second);
  } steps[] = {
      {"glUseProgram", [](void* c, _YGL2ToolsState*, GLuint f, GLuint, GLuint) { shim_glUseProgram(c, f); },
       [](GLuint f, GLuint) { return f; }},
      {"another glUseProgram", [](void* c, _YGL2ToolsState*, GLuint, GLuint s, GLuint) { shim_glUseProgram(c, s); },
       [](GLuint, GLuint s) { return s; }},
      {"a glUseProgram the driver refuses", [](void* c, _YGL2ToolsState*, GLuint, GLuint, GLuint n) { shim_glUseProgram(c, n); },
       [](GLuint, GLuint s) { return s; }},
      {"glUseProgram(0)", [](void* c, _YGL2ToolsState*, GLuint, GLuint, GLuint) { shim_glUseProgram(c, 0); },
       [](GLuint, GLuint) { return 0u; }},
      // Calls made while the shims were not selected went to the driver alone; selecting the shims
      // again is where the layer learns of them.
      {"a program bound past the shims, then the shims selected",
       [](void* c, _YGL2ToolsState* instance, GLuint f, GLuint, GLuint) {
         g_real.glUseProgram(c, f);
         ygl2ToolsLayerJumpTableSelectTarget(2, instance);
       },
       [](GLuint f, GLuint) { return f; }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    shim_glUniform1f(h, 1, 0.5f);  // the answer kept from before the change
    step.change(h, i, first, second, notAProgram);
    g_real.glGetError(h);
    clearTokens();
    shim_glUniform1f(h, 1, 0.5f);
    shim_glUniformMatrix2x3fv(h, 2, 0, GL_FALSE, nullptr);
    const std::vector<ycapture::Token> t = apiTokens();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].word(1), step.bound(first, second));
    EXPECT_EQ(t[1].word(1), step.bound(first, second));
    EXPECT_EQ(current(), step.bound(first, second));
  }
  g_real.glDeleteShader(h, notAProgram);
}

// ---- capture reports ----

// With shader capture on, glShaderSource reports the shader's state (whatever the API-token
// switch); glShaderBinary of no shader reports nothing. With program capture on, the program's
// state comes before the link record.
TEST_F(Gl2Programs, CaptureSwitchesReportShadersAndProgramsAroundTheirCalls) {
  set(&YGL2ToolsLoggingBlock::shaderSources, 1);
  set(&YGL2ToolsLoggingBlock::apiTokens, 0);
  const GLuint s = g_real.glCreateShader(h, GL_FRAGMENT_SHADER);
  clearTokens();
  shim_glShaderSource(h, s, 1, &kFragment, nullptr);
  std::vector<ycapture::Token> t = ids({YGL2_STATE_SHADER, 0x04050064u});
  ASSERT_EQ(t.size(), 1u) << "the state alone: API tokens are off";
  EXPECT_EQ(t[0].id, YGL2_STATE_SHADER);
  clearTokens();
  shim_glShaderBinary(h, 0, &s, 0, nullptr, 0);
  EXPECT_TRUE(ids({YGL2_STATE_SHADER}).empty());
  g_real.glDeleteShader(h, s);

  set(&YGL2ToolsLoggingBlock::apiTokens, 1);
  set(&YGL2ToolsLoggingBlock::programContents, 1);
  const GLuint p = program();
  clearTokens();
  shim_glLinkProgram(h, p);
  t = ids({YGL2_STATE_PROGRAM, 0x0405005Bu});
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].id, YGL2_STATE_PROGRAM);
  EXPECT_EQ(t[1].id, 0x0405005Bu);
}

// ---- overrides ----

// glUseProgram records the application's program; the driver gets the override program while the
// override is active and the use-override-programs switch is on. 0 stays 0.
TEST_F(Gl2Programs, UseProgramBindsTheOverrideWhileTheSwitchIsOn) {
  const GLuint p = program();
  overrideProgram(p, kVertex, kOverrideFragment);
  const GLuint o = overrideOf(p);
  ASSERT_NE(o, 0u) << "the override was built";
  const struct {
    uint32_t useOverrides;
    GLuint asked, bound;
  } cases[] = {{1, p, o}, {0, p, p}, {1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "switch " << c.useOverrides << ", program " << c.asked);
    useOverridePrograms(c.useOverrides);
    clearTokens();
    clearCalls();
    shim_glUseProgram(h, c.asked);
    const std::vector<ycapture::Token> t = apiTokens();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, 0x04050084u);
    EXPECT_EQ(t[0].word(1), c.asked) << "the record has the application's program";
    EXPECT_EQ(calls({"glUseProgram"}), (std::vector<DriverCall>{C("glUseProgram", {c.bound})}));
    EXPECT_EQ(current(), c.bound);
  }
}

// A uniform call sets the value on both programs: the application's at its location, the
// override's at the mapped one; a uniform the override does not use is set on the application's
// only. The application's program is bound again afterwards unless the switch is on.
TEST_F(Gl2Programs, UniformsReachTheApplicationsProgramAndItsOverride) {
  const GLuint p = program();
  overrideProgram(p, kVertex, kOverrideFragment);
  const GLuint o = overrideOf(p);
  ASSERT_NE(o, 0u);
  for (uint32_t useOverrides : {0u, 1u}) {
    SCOPED_TRACE(useOverrides);
    useOverridePrograms(useOverrides);
    shim_glUseProgram(h, p);
    clearCalls();
    shim_glUniform4f(h, location(p, "offset"), 1.0f, 2.0f, 3.0f, 4.0f + useOverrides);
    EXPECT_EQ(floats(p, location(p, "offset"), 4), (std::vector<GLfloat>{1, 2, 3, 4.0f + useOverrides}));
    EXPECT_EQ(floats(o, location(o, "offset"), 4), (std::vector<GLfloat>{1, 2, 3, 4.0f + useOverrides}));
    EXPECT_EQ(current(), useOverrides ? o : p);
    const std::vector<DriverCall> programsBound = calls({"glUseProgram"});
    ASSERT_GE(programsBound.size(), 2u);
    EXPECT_EQ(programsBound[0], C("glUseProgram", {p}));
    EXPECT_EQ(programsBound[1], C("glUseProgram", {o}));

    clearCalls();
    ASSERT_EQ(location(o, "tint"), -1) << "the override does not use the tint";
    shim_glUniform4f(h, location(p, "tint"), 0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_EQ(floats(p, location(p, "tint"), 4), (std::vector<GLfloat>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(calls({"glUniform4f"}).size(), 1u) << "the application's program only";
    EXPECT_EQ(current(), useOverrides ? o : p);
  }

  // Without an override, the call goes to the driver as it was made.
  const GLuint plain = program();
  g_real.glUseProgram(h, plain);
  clearCalls();
  shim_glUniform1f(h, location(plain, "scale"), 2.0f);
  EXPECT_EQ(calls({"glUniform1f", "glUseProgram"}),
            (std::vector<DriverCall>{C("glUniform1f", {static_cast<uint64_t>(location(plain, "scale")), rawWord(2.0f)})}));
}

// Transform feedback that runs is paused around the double setting (the program may not change
// while it runs) and resumed; one already paused is left alone.
TEST_F(Gl2Programs, UniformsPauseRunningTransformFeedbackAroundTheDoubleSetting) {
  const GLuint p = program(kVertex, kFragment, {"colour"});
  overrideProgram(p, kVertex, kOverrideFragment);
  ASSERT_NE(overrideOf(p), 0u);
  useOverridePrograms(0);
  shim_glUseProgram(h, p);
  GLuint buffer = 0, feedback = 0;
  g_real.glGenBuffers(h, 1, &buffer);
  g_real.glBindBuffer(h, GL_TRANSFORM_FEEDBACK_BUFFER, buffer);
  g_real.glBufferData(h, GL_TRANSFORM_FEEDBACK_BUFFER, 1024, nullptr, GL_STREAM_COPY);
  g_real.glGenTransformFeedbacks(h, 1, &feedback);
  g_real.glBindTransformFeedback(h, GL_TRANSFORM_FEEDBACK, feedback);
  g_real.glBindBufferBase(h, GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
  g_real.glBeginTransformFeedback(h, GL_POINTS);
  ASSERT_EQ(g_real.glGetError(h), static_cast<GLenum>(GL_NO_ERROR));
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "running");
    if (paused) g_real.glPauseTransformFeedback(h);
    clearCalls();
    shim_glUniform4f(h, location(p, "offset"), 5.0f, 6.0f, 7.0f, 8.0f);
    const std::vector<DriverCall> c = calls({"glPauseTransformFeedback", "glResumeTransformFeedback", "glUseProgram"});
    const std::vector<DriverCall> want =
        paused ? std::vector<DriverCall>{C("glUseProgram", {p}), C("glUseProgram", {overrideOf(p)}), C("glUseProgram", {p})}
               : std::vector<DriverCall>{C("glPauseTransformFeedback"), C("glUseProgram", {p}),
                                         C("glUseProgram", {overrideOf(p)}), C("glUseProgram", {p}),
                                         C("glResumeTransformFeedback")};
    EXPECT_EQ(c, want);
    EXPECT_EQ(integer(GL_TRANSFORM_FEEDBACK_PAUSED), paused ? 1 : 0);
    EXPECT_EQ(g_real.glGetError(h), static_cast<GLenum>(GL_NO_ERROR));
  }
  g_real.glResumeTransformFeedback(h);
  g_real.glEndTransformFeedback(h);
  g_real.glDeleteTransformFeedbacks(h, 1, &feedback);
  g_real.glDeleteBuffers(h, 1, &buffer);
}

// A relink of the application's program while its override is bound binds the application's
// program again, drops the override and tells the profiler.
TEST_F(Gl2Programs, RelinkDropsTheOverrideAndBindsTheApplicationsProgram) {
  const GLuint p = program();
  overrideProgram(p, kVertex, kOverrideFragment);
  const GLuint o = overrideOf(p);
  ASSERT_NE(o, 0u);
  useOverridePrograms(1);
  shim_glUseProgram(h, p);
  ASSERT_EQ(current(), o);
  clearTokens();
  shim_glLinkProgram(h, p);
  EXPECT_EQ(current(), p);
  EXPECT_EQ(overrideOf(p), 0u);
  const std::vector<ycapture::Token> t = ids({kOverrideReverted, 0x0405005Bu});
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].id, 0x0405005Bu);
  EXPECT_EQ(t[1].id, kOverrideReverted);
  EXPECT_EQ((std::vector<uint32_t>{t[1].word(0), t[1].word(1)}), (std::vector<uint32_t>{8, p}));
  // Drawing state afterwards is the application's own: its program's uniforms are set alone.
  clearCalls();
  shim_glUniform1f(h, location(p, "scale"), 3.0f);
  EXPECT_TRUE(calls({"glUseProgram"}).empty());
}

}  // namespace

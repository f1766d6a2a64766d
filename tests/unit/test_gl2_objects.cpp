// The GL ES 2/3 layer's objects state on Mesa contexts: override programs built from the
// profiler's sources (request 0x04020036) with the application program's state, their
// replacement, clear and revert with the notification 0x0402003E, the bound program the sync step
// leaves, the uniform and block maps, and the shader-statistics queue (request 0x04020042).
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "gl2_layer_fixture.h"
#include "ygl2tools_util.h"

namespace {

using namespace gl2test;

constexpr uint32_t kSetOverride = 0x04020036u;
constexpr uint32_t kUseOverrides = 0x04020035u;
constexpr uint32_t kShaderStats = 0x04020042u;
constexpr uint32_t kShaderStatsReply = 0x04020043u;
constexpr uint32_t kReverted = 0x0402003Eu;
constexpr uint32_t kActual = 0xFFFFFFFFu;  // "the length of the text given"

const char* const kAppVertex = R"(#version 300 es
in vec4 pos;
in vec4 col;
uniform mat2x3 m;
uniform vec2 arr[3];
uniform float scale;
uniform vec4 list[4];
out vec4 v;
void main() {
  v = col + vec4(m[1], arr[2].x);
  gl_Position = (pos + vec4(arr[0], arr[1])) * scale + list[0] + list[3];
})";
const char* const kAppFragment = R"(#version 300 es
precision mediump float;
uniform bool flag;
uniform highp uint count;
uniform sampler2D s;
uniform Block { vec4 inBlock; };
in vec4 v;
out vec4 o;
void main() { o = v + inBlock + texture(s, v.xy) * (flag ? float(count) : 1.0); })";
// The profiler's sources: the same interface, declared in another order and with a uniform of
// their own, so that locations differ between the two programs; one uniform of another type and
// a shorter array.
const char* const kOverrideVertex = R"(#version 300 es
in vec4 col;
in vec4 pos;
uniform vec4 extra;
uniform vec2 arr[3];
uniform mat2x3 m;
uniform vec2 scale;
uniform vec4 list[2];
out vec4 v;
void main() {
  v = col * extra + vec4(m[0], arr[1].y);
  gl_Position = pos * scale.x + vec4(arr[0], arr[2]) + list[0] + list[1];
})";
const char* const kOverrideFragment = R"(#version 300 es
precision mediump float;
uniform sampler2D s;
uniform highp uint count;
uniform bool flag;
uniform Block { vec4 inBlock; };
in vec4 v;
out vec4 o;
void main() { o = inBlock * v + texture(s, v.yx) * (flag ? float(count) : 2.0); })";
const char* const kBadVertex = "#version 300 es\nvoid main() { gl_Position = undefinedThing; }\n";
// Compiles, but reads a varying the vertex stage does not write: the link fails.
const char* const kUnlinkableFragment = R"(#version 300 es
precision mediump float;
in vec4 v;
in vec4 notWritten;
out vec4 o;
void main() { o = v + notWritten; })";

class Gl2Objects : public Gl2ProgramLayer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Gl2ProgramLayer::SetUp());
    ASSERT_NE(i->objects, nullptr);
  }
  // A linked application program (0 when it does not link), deleted at the end of the test.
  GLuint program(const char* vs = kAppVertex, const char* fs = kAppFragment) {
    GLuint p = D->glCreateProgram(c);
    GLuint a = shader(GL_VERTEX_SHADER, vs), b = shader(GL_FRAGMENT_SHADER, fs);
    D->glAttachShader(c, p, a);
    D->glAttachShader(c, p, b);
    D->glBindAttribLocation(c, p, 3, "pos");
    D->glBindAttribLocation(c, p, 5, "col");
    const GLchar* varyings[] = {"v"};
    D->glTransformFeedbackVaryings(c, p, 1, varyings, GL_SEPARATE_ATTRIBS);
    D->glLinkProgram(c, p);
    D->glDeleteShader(c, a);
    D->glDeleteShader(c, b);
    programs.push_back(p);
    return programInt(p, GL_LINK_STATUS) ? p : 0;
  }
  GLint programInt(GLuint p, GLenum pname) {
    GLint value = 0;
    D->glGetProgramiv(c, p, pname, &value);
    return value;
  }
  GLuint current() {
    GLint value = -1;
    D->glGetIntegerv(c, GL_CURRENT_PROGRAM, &value);
    return static_cast<GLuint>(value);
  }
  GLint location(GLuint p, const char* name) { return D->glGetUniformLocation(c, p, name); }

  // A program-override request: lengths default to those of the texts given.
  std::vector<uint8_t> overrideRequest(uint32_t action, uint32_t app, const std::string& vs = kOverrideVertex,
                                       const std::string& fs = kOverrideFragment, uint32_t vsLength = kActual,
                                       uint32_t fsLength = kActual) {
    const uint32_t words[5] = {0, action, app, vsLength == kActual ? uint32_t(vs.size()) : vsLength,
                               fsLength == kActual ? uint32_t(fs.size()) : fsLength};
    std::vector<uint8_t> payload(reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words + 5));
    payload.insert(payload.end(), vs.begin(), vs.end());
    payload.insert(payload.end(), fs.begin(), fs.end());
    return ycapture::encodeToken(kSetOverride, payload.data(), uint32_t(payload.size()), ctx->id());
  }
  std::vector<uint8_t> statsRequest(uint32_t tag, const std::string& vs, const std::string& fs,
                                    uint32_t fsLength = kActual) {
    const uint32_t words[4] = {0, tag, uint32_t(vs.size()), fsLength == kActual ? uint32_t(fs.size()) : fsLength};
    std::vector<uint8_t> payload(reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words + 4));
    payload.insert(payload.end(), vs.begin(), vs.end());
    payload.insert(payload.end(), fs.begin(), fs.end());
    return ycapture::encodeToken(kShaderStats, payload.data(), uint32_t(payload.size()), ctx->id());
  }
  std::vector<uint8_t> useOverrides(uint32_t on) { return token(kUseOverrides, {on}, ctx->id()); }
  // The requests, then the sync step of the next frame boundary.
  void request(const std::vector<uint8_t>& run) {
    decode(run);
    ygl2ToolsSync(i);
  }
  YGL2ToolsPerProgramState* record(GLuint app) { return ygl2ToolsObjectsFindProgram(i->objects, app); }

  // The programs of the revert notifications sent since the last call.
  std::vector<uint32_t> reverted() {
    y3dToolsLogFlushMultiple(i->core, 1);
    std::vector<uint32_t> out;
    for (const auto& t : capture.tokens()) {
      if (t.id != kReverted) continue;
      EXPECT_EQ(t.size, 8u);
      EXPECT_EQ(t.instance, ctx->id());
      EXPECT_EQ(t.word(0), 8u);
      out.push_back(t.word(1));
    }
    capture.clear();
    return out;
  }
  size_t calls(const char* name) {
    size_t n = 0;
    for (const auto& e : d().journal())
      if (e.kind == YSTANDIN_GL2_CORE && e.name && strcmp(e.name, name) == 0) ++n;
    return n;
  }

};

// A set action for a program the layer has never met: the override program takes the
// application program's attribute locations, transform-feedback varyings, uniform values (each
// with the one call its type takes) and block bindings, the maps lead from the application
// program's uniforms and blocks to the override's, and the sync leaves the override bound.
TEST_F(Gl2Objects, SetActionForANewProgramMakesAnActiveOverrideWithTheApplicationsState) {
  const GLuint app = program();
  ASSERT_NE(app, 0u);
  D->glUseProgram(c, app);
  const float arr[6] = {1, 2, 3, 4, 5, 6};
  const float m[6] = {9, 8, 7, 6, 5, 4};
  D->glUniform2fv(c, location(app, "arr"), 3, arr);
  D->glUniformMatrix2x3fv(c, location(app, "m"), 1, GL_FALSE, m);
  D->glUniform1ui(c, location(app, "count"), 0xFFFFFFF0u);
  D->glUniform1i(c, location(app, "flag"), 1);
  D->glUniform1i(c, location(app, "s"), 3);
  D->glUniform1f(c, location(app, "scale"), 2.0f);
  float list[16];
  for (int k = 0; k < 16; ++k) list[k] = 100.0f + k;
  D->glUniform4fv(c, location(app, "list"), 4, list);
  const GLuint appBlock = D->glGetUniformBlockIndex(c, app, "Block");
  D->glUniformBlockBinding(c, app, appBlock, 2);
  ASSERT_EQ(D->glGetError(c), static_cast<GLenum>(GL_NO_ERROR));
  ASSERT_EQ(y3dToolsTableFindEntry(ygl2ToolsObjectsGetPrograms(i->objects), app), nullptr);

  d().journalOn(1);
  request(overrideRequest(1, app));
  EXPECT_EQ(D->glGetError(c), static_cast<GLenum>(GL_NO_ERROR)) << "the layer leaves no error in the context";
  EXPECT_EQ(calls("glUniformMatrix2x3fv"), 1u);
  for (const char* other : {"glUniformMatrix2fv", "glUniformMatrix3fv", "glUniformMatrix3x2fv", "glUniformMatrix4fv"})
    EXPECT_EQ(calls(other), 0u) << other;
  EXPECT_EQ(calls("glUniform1uiv"), 1u) << "an unsigned uniform takes the unsigned setter";
  d().journalOn(0);

  YGL2ToolsPerProgramState* r = record(app);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(y3dToolsTableFindEntry(ygl2ToolsObjectsGetPrograms(i->objects), app), r);
  EXPECT_EQ(r->program, app);
  EXPECT_EQ(r->overrideActive, 1);
  const GLuint o = r->overrideProgram;
  ASSERT_NE(o, 0u);
  ASSERT_NE(o, app);
  EXPECT_EQ(programInt(o, GL_LINK_STATUS), 1);
  EXPECT_TRUE(reverted().empty());

  // Bound: the override; reported as bound: the application's program.
  EXPECT_EQ(current(), o);
  EXPECT_EQ(ygl2ToolsUtilGetBoundProgram(i), app);
  EXPECT_EQ(record(o), r) << "the override program leads to its record";

  EXPECT_EQ(D->glGetAttribLocation(c, o, "pos"), 3);
  EXPECT_EQ(D->glGetAttribLocation(c, o, "col"), 5);
  EXPECT_EQ(programInt(o, GL_TRANSFORM_FEEDBACK_VARYINGS), 1);
  EXPECT_EQ(programInt(o, GL_TRANSFORM_FEEDBACK_BUFFER_MODE), GL_SEPARATE_ATTRIBS);

  // The values, read back from Mesa.
  for (int k = 0; k < 3; ++k) {
    const std::string element = "arr[" + std::to_string(k) + "]";
    float got[2] = {-1, -1};
    D->glGetUniformfv(c, o, location(o, element.c_str()), got);
    EXPECT_EQ(got[0], arr[2 * k]) << element;
    EXPECT_EQ(got[1], arr[2 * k + 1]) << element;
  }
  float gotM[6] = {};
  D->glGetUniformfv(c, o, location(o, "m"), gotM);
  EXPECT_EQ(0, memcmp(gotM, m, sizeof m));
  GLuint gotCount = 0;
  D->glGetUniformuiv(c, o, location(o, "count"), &gotCount);
  EXPECT_EQ(gotCount, 0xFFFFFFF0u);
  GLint gotFlag = 0, gotSampler = 0;
  D->glGetUniformiv(c, o, location(o, "flag"), &gotFlag);
  D->glGetUniformiv(c, o, location(o, "s"), &gotSampler);
  EXPECT_EQ(gotFlag, 1);
  EXPECT_EQ(gotSampler, 3);
  // The shorter array takes the elements it has; a uniform of another type keeps its own value.
  float gotList[8] = {};
  D->glGetUniformfv(c, o, location(o, "list[0]"), gotList);
  D->glGetUniformfv(c, o, location(o, "list[1]"), gotList + 4);
  EXPECT_EQ(0, memcmp(gotList, list, sizeof gotList));
  float gotScale[2] = {-1, -1};
  D->glGetUniformfv(c, o, location(o, "scale"), gotScale);
  EXPECT_EQ(gotScale[0], 0.0f);
  const GLuint overrideBlock = D->glGetUniformBlockIndex(c, o, "Block");
  GLint binding = -1;
  D->glGetActiveUniformBlockiv(c, o, overrideBlock, GL_UNIFORM_BLOCK_BINDING, &binding);
  EXPECT_EQ(binding, 2);

  // The maps: every location of the application program (each array element) to the same
  // uniform's in the override program; the block to its block.
  for (const char* name : {"m", "arr[0]", "arr[1]", "arr[2]", "count", "flag", "s", "list[0]", "list[1]"})
    EXPECT_EQ(ygl2ToolsObjectsGetOverrideUniform(r, location(app, name)), location(o, name)) << name;
  // Elements the override's array does not have, and a uniform it has with another type: none.
  for (const char* name : {"list[2]", "list[3]", "scale"})
    EXPECT_EQ(ygl2ToolsObjectsGetOverrideUniform(r, location(app, name)), -1) << name;
  EXPECT_EQ(ygl2ToolsObjectsGetOverrideUniformBlock(r, appBlock), overrideBlock);
  EXPECT_EQ(D->glGetError(c), static_cast<GLenum>(GL_NO_ERROR));
}

// A clear ends the override without a word to the profiler; a revert of an active override tells
// it, once, and gives the bound override program's place back to the application program; a
// revert leaves another bound program alone; a request for program 0 reverts every override.
TEST_F(Gl2Objects, ClearIsSilentRevertIsAnnouncedAndProgramZeroRevertsEveryOverride) {
  const GLuint a = program(), b = program();
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  D->glUseProgram(c, a);
  request(overrideRequest(1, a));
  const GLuint overrideA = record(a)->overrideProgram;
  ASSERT_EQ(current(), overrideA);

  request(overrideRequest(0, a));
  EXPECT_EQ(record(a)->overrideActive, 0);
  EXPECT_EQ(record(a)->overrideProgram, overrideA) << "kept for the next set action";
  EXPECT_TRUE(reverted().empty());
  EXPECT_EQ(current(), a);

  // The next set action builds into the same program again.
  request(overrideRequest(1, a));
  EXPECT_EQ(record(a)->overrideProgram, overrideA);
  EXPECT_EQ(record(a)->overrideActive, 1);
  EXPECT_EQ(current(), overrideA);
  ygl2ToolsObjectsRevertProgramOverride(i->objects, a);
  EXPECT_EQ(record(a)->overrideActive, 0);
  EXPECT_EQ(reverted(), (std::vector<uint32_t>{a}));
  EXPECT_EQ(current(), a) << "the override program was bound: the application's takes its place";
  EXPECT_TRUE(D->glIsProgram(c, overrideA)) << "a revert deletes nothing";
  ygl2ToolsObjectsRevertProgramOverride(i->objects, a);
  EXPECT_TRUE(reverted().empty()) << "an inactive override is left alone";

  // Both overrides active, another program bound: program 0 reverts both, the binding stays.
  request(concat({overrideRequest(1, a), overrideRequest(1, b)}));
  ASSERT_EQ(record(a)->overrideActive, 1);
  ASSERT_EQ(record(b)->overrideActive, 1);
  const GLuint other = program();
  D->glUseProgram(c, other);
  request(overrideRequest(1, 0));
  EXPECT_EQ(record(a)->overrideActive, 0);
  EXPECT_EQ(record(b)->overrideActive, 0);
  const std::vector<uint32_t> both = reverted();
  EXPECT_EQ(std::multiset<uint32_t>(both.begin(), both.end()), (std::multiset<uint32_t>{a, b}));
  EXPECT_EQ(current(), other);
}

// Source lengths of 0 or past the request's payload (also lengths whose 32-bit sum wraps) revert
// without reading a source; only an active override is announced. Entries are walked by their
// own sizes, so a request of odd length does not upset the one behind it.
TEST_F(Gl2Objects, ZeroOrOverlongSourceLengthsRevertWithoutReadingTheSources) {
  const GLuint app = program();
  ASSERT_NE(app, 0u);
  D->glUseProgram(c, app);
  const std::string vs = kOverrideVertex, fs = kOverrideFragment;
  const struct {
    const char* what;
    uint32_t vsLength, fsLength;
  } cases[] = {
      {"vertex length 0", 0, kActual},
      {"fragment length 0", kActual, 0},
      {"the fragment source one byte past the payload", kActual, uint32_t(fs.size() + 1)},
      {"lengths whose 32-bit sum wraps", 0x7FFFFFFFu, 0x7FFFFFFFu},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    request(overrideRequest(1, app));
    ASSERT_EQ(record(app)->overrideActive, 1);
    ASSERT_EQ(current(), record(app)->overrideProgram);
    reverted();
    d().journalOn(1);
    request(overrideRequest(1, app, vs, fs, k.vsLength, k.fsLength));
    EXPECT_EQ(calls("glShaderSource"), 0u);
    EXPECT_EQ(calls("glCreateProgram"), 0u);
    EXPECT_EQ(record(app)->overrideActive, 0);
    EXPECT_EQ(reverted(), (std::vector<uint32_t>{app}));
    EXPECT_EQ(current(), app);
  }
  // Without an active override: reverted silently.
  request(overrideRequest(1, app, vs, "", kActual, 0));
  EXPECT_EQ(record(app)->overrideActive, 0);
  EXPECT_TRUE(reverted().empty());

  Y3DToolsBuffer* queue = ygl2ToolsObjectsGetProgramOverrideQueue(i->objects);
  EXPECT_EQ(queue->Size(), 0u);

  // A set action with bytes behind its sources, of a length that leaves the next entry
  // unaligned, then another one, in one run: both are taken.
  const GLuint second = program();
  ASSERT_NE(second, 0u);
  std::string behind = "x";
  while ((20 + vs.size() + fs.size() + behind.size()) % 4 != 1) behind += "x";
  const std::vector<uint8_t> odd = overrideRequest(1, second, vs, fs + behind, kActual, uint32_t(fs.size()));
  request(concat({odd, overrideRequest(1, app)}));
  EXPECT_EQ(record(second)->overrideActive, 1);
  EXPECT_EQ(record(app)->overrideActive, 1);
  EXPECT_EQ(queue->Size(), 0u);
}

// A set action naming what is not a program of the request's context (a shader, a name never
// made, a program of another context) makes no override: the context keeps its program and has
// no error, and the other context's program is untouched.
TEST_F(Gl2Objects, SetActionForANameThatIsNotAProgramOfTheContextChangesNothing) {
  const GLuint app = program();
  ASSERT_NE(app, 0u);
  D->glUseProgram(c, app);
  const GLuint aShader = shader(GL_VERTEX_SHADER, kOverrideVertex);

  Context other;
  ASSERT_TRUE(other.makeCurrent());
  void* o = other.handle;
  GLuint foreign = 0;
  for (int k = 0; k < 8 && !foreign; ++k) {
    const GLuint p = D->glCreateProgram(o);
    if (p > 100) foreign = p;
  }
  if (!foreign) foreign = 100 + D->glCreateProgram(o);  // names of one context, the other never made
  ASSERT_TRUE(ctx->makeCurrent());

  for (const GLuint name : {aShader, GLuint(4242), foreign}) {
    SCOPED_TRACE("name " + std::to_string(name));
    request(overrideRequest(1, name));
    EXPECT_EQ(D->glGetError(c), static_cast<GLenum>(GL_NO_ERROR)) << "the layer leaves no error in the context";
    EXPECT_EQ(current(), app);
    YGL2ToolsPerProgramState* r = record(name);
    EXPECT_TRUE(r == nullptr || r->overrideActive == 0);
  }
  EXPECT_EQ(D->glIsShader(c, aShader), GL_TRUE) << "the shader named is left as it was";
  D->glDeleteShader(c, aShader);
  ASSERT_TRUE(other.makeCurrent());
  EXPECT_EQ(D->glGetError(o), static_cast<GLenum>(GL_NO_ERROR));
  other.destroy();
  ASSERT_TRUE(ctx->makeCurrent());
}

// A set action for an active override builds a new program, deletes the old one with its shaders
// and leaves bound what the application had: the new override in place of the old, otherwise
// whatever was bound (0 too).
TEST_F(Gl2Objects, SecondSetActionReplacesTheOverrideProgram) {
  const GLuint app = program();
  ASSERT_NE(app, 0u);
  const GLuint unrelated = program();
  enum Bound { kOverride, kApplication, kUnrelated, kNothing };
  const struct {
    const char* what;
    Bound before;
  } cases[] = {{"the old override bound", kOverride},
               {"the application's program bound", kApplication},
               {"another program bound", kUnrelated},
               {"nothing bound", kNothing}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    request(overrideRequest(1, app));
    YGL2ToolsPerProgramState* r = record(app);
    ASSERT_EQ(r->overrideActive, 1);
    const GLuint old = r->overrideProgram;
    GLuint oldShaders[2] = {0, 0};
    GLsizei n = 0;
    D->glGetAttachedShaders(c, old, 2, &n, oldShaders);
    ASSERT_EQ(n, 2);
    const GLuint bound[] = {old, app, unrelated, 0};
    D->glUseProgram(c, bound[k.before]);

    // The queue step alone (the sync's own rebinding comes after it).
    decode(overrideRequest(1, app));
    EXPECT_TRUE(ygl2ToolsObjectsRunProgramOverrides(i));
    const GLuint replacement = r->overrideProgram;
    EXPECT_NE(replacement, old);
    EXPECT_EQ(r->overrideActive, 1);
    EXPECT_EQ(programInt(replacement, GL_LINK_STATUS), 1);
    EXPECT_FALSE(D->glIsProgram(c, old)) << "the old override program is gone";
    EXPECT_FALSE(D->glIsShader(c, oldShaders[0]));
    EXPECT_FALSE(D->glIsShader(c, oldShaders[1]));
    const GLuint after[] = {replacement, app, unrelated, 0};
    EXPECT_EQ(current(), after[k.before]);
    EXPECT_EQ(D->glGetAttribLocation(c, replacement, "pos"), 3);
    EXPECT_EQ(ygl2ToolsObjectsGetOverrideUniform(r, location(app, "m")), location(replacement, "m"));
    EXPECT_TRUE(reverted().empty());
    ygl2ToolsSync(i);
  }
  EXPECT_EQ(D->glGetError(c), static_cast<GLenum>(GL_NO_ERROR));
}

// Sources that do not compile or link: the application's program stays in use, the override is
// reverted (announced only when it was active), and a replacement that failed is not kept.
TEST_F(Gl2Objects, BuildFailuresRevertAndLeaveTheApplicationsProgram) {
  const GLuint app = program();
  ASSERT_NE(app, 0u);
  const struct {
    const char* what;
    const char* vs;
    const char* fs;
  } failures[] = {{"vertex stage does not compile", kBadVertex, kOverrideFragment},
                  {"stages do not link", kOverrideVertex, kUnlinkableFragment}};
  for (const auto& k : failures) {
    SCOPED_TRACE(k.what);
    D->glUseProgram(c, app);
    ygl2ToolsObjectsRevertProgramOverride(i->objects, app);
    reverted();
    request(overrideRequest(1, app, k.vs, k.fs));
    EXPECT_EQ(record(app)->overrideActive, 0);
    EXPECT_TRUE(reverted().empty()) << "nothing was active";
    EXPECT_EQ(current(), app);

    request(overrideRequest(1, app));
    const GLuint good = record(app)->overrideProgram;
    ASSERT_EQ(current(), good);
    d().journalOn(1);
    request(overrideRequest(1, app, k.vs, k.fs));
    EXPECT_EQ(record(app)->overrideActive, 0);
    EXPECT_EQ(reverted(), (std::vector<uint32_t>{app}));
    EXPECT_EQ(current(), app);
    // The program built for the replacement is deleted again; the last good one stays recorded.
    EXPECT_EQ(calls("glCreateProgram"), calls("glDeleteProgram"));
    EXPECT_EQ(record(app)->overrideProgram, good);
    d().journalOn(0);
  }
  EXPECT_EQ(D->glGetError(c), static_cast<GLenum>(GL_NO_ERROR));
}

// The program the sync leaves bound for an application that has bound its program: the override
// only while it is active and override programs are in use, the application's own otherwise.
TEST_F(Gl2Objects, SyncBindsTheOverrideOnlyWhileActiveAndInUse) {
  const GLuint app = program();
  ASSERT_NE(app, 0u);
  D->glUseProgram(c, app);
  auto overrideOf = [&] { return record(app)->overrideProgram; };
  const struct {
    const char* what;
    std::function<std::vector<uint8_t>()> run;
    bool active, overrideBound;
    size_t notifications;
  } steps[] = {
      {"set", [&] { return overrideRequest(1, app); }, true, true, 0},
      {"override programs off", [&] { return useOverrides(0); }, true, false, 0},
      {"override programs on", [&] { return useOverrides(1); }, true, true, 0},
      {"replace", [&] { return overrideRequest(1, app); }, true, true, 0},
      {"clear", [&] { return overrideRequest(0, app); }, false, false, 0},
      {"off while cleared", [&] { return useOverrides(0); }, false, false, 0},
      {"on while cleared: the old override stays unbound", [&] { return useOverrides(1); }, false, false, 0},
      {"set while override programs are off", [&] { return concat({useOverrides(0), overrideRequest(1, app)}); },
       true, false, 0},
      {"on", [&] { return useOverrides(1); }, true, true, 0},
      {"revert by a zero length", [&] { return overrideRequest(1, app, kOverrideVertex, "", kActual, 0); }, false,
       false, 1},
      {"an action that does not exist changes nothing", [&] { return overrideRequest(7, app); }, false, false, 0},
      {"set again", [&] { return overrideRequest(1, app); }, true, true, 0},
      {"nor does it for an active override", [&] { return overrideRequest(0x100, app); }, true, true, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    request(s.run());
    EXPECT_EQ(record(app)->overrideActive, s.active ? 1 : 0);
    EXPECT_EQ(current(), s.overrideBound ? overrideOf() : app);
    EXPECT_EQ(ygl2ToolsUtilGetBoundProgram(i), app);
    EXPECT_EQ(reverted().size(), s.notifications);
  }
}

// The location map: the nearest pair at or below the asked location, element k of an array onto
// element k of the override's while k is inside both arrays; the block map: exact indices.
TEST(Gl2ObjectsMaps, LocationsAndBlocksOfTheOverrideProgram) {
  YGL2ToolsPerProgramState record;
  record.program = 1;
  record.overrideActive = 1;
  record.overrideProgram = 2;
  EXPECT_EQ(ygl2ToolsObjectsGetOverrideUniform(&record, 0), -1) << "empty map";
  EXPECT_EQ(ygl2ToolsObjectsGetOverrideUniform(nullptr, 0), -1);
  const YGL2ToolsUniformPair pairs[] = {
      {0, 4, 5, 5},    {5, 10, 5, 5},   {20, -1, 2, 2},  // a uniform the override does not use
      {30, 40, 2, 4},  {50, 60, 4, 2},                    // arrays of different sizes
      {70, 80, 1, 1},  {70, 90, 1, 1},                    // the first of equal pairs counts
  };
  for (const auto& p : pairs) record.locationMap.AppendChunk(&p, sizeof p);
  const struct {
    int32_t asked, expected;
  } cases[] = {{7, 12}, {3, 7}, {5, 10}, {0, 4}, {9, 14}, {-1, -1}, {-100, -1}, {20, -1}, {21, -1},
               {31, 41}, {32, -1}, {51, 61}, {52, -1}, {70, 80}, {71, -1}, {1000, -1}};
  for (const auto& k : cases) EXPECT_EQ(ygl2ToolsObjectsGetOverrideUniform(&record, k.asked), k.expected) << k.asked;

  const YGL2ToolsBlockPair blocks[] = {{0, 2}, {1, 0xFFFFFFFFu}, {3, 1}};
  for (const auto& b : blocks) record.blockMap.AppendChunk(&b, sizeof b);
  const struct {
    uint32_t asked, expected;
  } blockCases[] = {{0, 2}, {3, 1}, {1, 0xFFFFFFFFu}, {2, 0xFFFFFFFFu}, {7, 0xFFFFFFFFu}};
  for (const auto& k : blockCases) EXPECT_EQ(ygl2ToolsObjectsGetOverrideUniformBlock(&record, k.asked), k.expected);
  EXPECT_EQ(ygl2ToolsObjectsGetOverrideUniformBlock(nullptr, 0), 0xFFFFFFFFu);
}

// Building: each source goes to the shader of its stage whatever order the shaders were attached
// in; a program made for the call is deleted again when its sources do not compile.
TEST_F(Gl2Objects, CreateProgramGivesEachStageItsSource) {
  const GLuint p = D->glCreateProgram(c);
  programs.push_back(p);
  const GLuint fsFirst = D->glCreateShader(c, GL_FRAGMENT_SHADER), vsSecond = D->glCreateShader(c, GL_VERTEX_SHADER);
  D->glAttachShader(c, p, fsFirst);
  D->glAttachShader(c, p, vsSecond);
  const uint32_t vl = uint32_t(strlen(kOverrideVertex)), fl = uint32_t(strlen(kOverrideFragment));
  EXPECT_EQ(ygl2ToolsUtilCreateProgram(i, p, kOverrideVertex, vl, kOverrideFragment, fl), p);
  GLint compiled = 0;
  D->glGetShaderiv(c, vsSecond, GL_COMPILE_STATUS, &compiled);
  EXPECT_EQ(compiled, 1);
  D->glGetShaderiv(c, fsFirst, GL_COMPILE_STATUS, &compiled);
  EXPECT_EQ(compiled, 1);
  D->glDeleteShader(c, fsFirst);
  D->glDeleteShader(c, vsSecond);

  EXPECT_EQ(ygl2ToolsUtilCreateProgram(i, 0, nullptr, 0, kOverrideFragment, fl), 0u);
  d().journalOn(1);
  EXPECT_EQ(ygl2ToolsUtilCreateProgram(i, 0, kBadVertex, uint32_t(strlen(kBadVertex)), kOverrideFragment, fl), 0u);
  EXPECT_EQ(calls("glCreateProgram"), 1u);
  EXPECT_EQ(calls("glDeleteProgram"), 1u);
  EXPECT_EQ(calls("glDeleteShader"), 2u);
}

// Each queued statistics request is answered once, in order, and leaves the queue; one whose
// sources run past its payload gets a status-0 reply with empty texts and builds nothing.
TEST_F(Gl2Objects, ShaderStatisticsQueueIsAnswered) {
  const std::string vs = kOverrideVertex, fs = kOverrideFragment;
  d().journalOn(1);
  request(concat({statsRequest(7, vs, fs), statsRequest(8, vs, fs, uint32_t(fs.size() + 1)),
                  statsRequest(9, vs, fs, 0x7FFFFFFFu)}));
  EXPECT_EQ(ygl2ToolsObjectsGetShaderStatsQueue(i->objects)->Size(), 0u);
  EXPECT_EQ(calls("glCompileShader"), 2u) << "only the first request is built";
  std::vector<ycapture::Token> replies;
  for (const auto& t : capture.tokens())
    if (t.id == kShaderStatsReply) replies.push_back(t);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].word(1), 7u);
  EXPECT_EQ(replies[0].word(5), 1u);
  EXPECT_GT(replies[0].word(2), 0u);
  for (size_t k = 1; k < 3; ++k) {
    EXPECT_EQ(replies[k].instance, ctx->id());
    EXPECT_EQ(replies[k].word(1), 7u + k);
    EXPECT_EQ(replies[k].word(2), 0u);
    EXPECT_EQ(replies[k].word(3), 0u);
    EXPECT_EQ(replies[k].word(4), replies[0].word(4)) << "the device text as always";
    EXPECT_EQ(replies[k].word(5), 0u);
  }
  // Nothing more at the next sync.
  capture.clear();
  request(useOverrides(1));
  for (const auto& t : capture.tokens()) EXPECT_NE(t.id, kShaderStatsReply);
}

}  // namespace

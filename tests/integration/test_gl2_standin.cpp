// The stand-in GL ES 2/3 driver over Mesa: its public entry points draw what Mesa draws, its
// selector routes them to the driver, the stereo entry points or a tools library's shims with
// the right context handle, it starts and releases the tools library's instance per context,
// and it refuses to run a context's calls on a thread where that context is not current.
//
// Contexts are made with Mesa's EGL directly (surfaceless platform, pbuffers) and handed to the
// driver the way the stand-in EGL driver does (ystandinGL2ContextCreated / SetCurrent).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gl2_test_shims.h"
#include "gl2_vendor_types.h"
#include "gles2_standin_test.h"

#ifndef Y3D_GL2_SHIM_DRIVER
#error "Y3D_GL2_SHIM_DRIVER: the test build of the driver beside the test shims"
#endif

namespace {

uint64_t tid() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

// ---- Mesa's EGL: one surfaceless display for the whole test ----

struct Egl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;

  static Egl& get() {
    static Egl e = [] {
      Egl r;
      r.display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (r.display == EGL_NO_DISPLAY || !eglInitialize(r.display, nullptr, nullptr)) return r;
      const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
      EGLint n = 0;
      if (!eglChooseConfig(r.display, attribs, &r.config, 1, &n) || n < 1) r.config = nullptr;
      eglBindAPI(EGL_OPENGL_ES_API);
      return r;
    }();
    return e;
  }
  bool ok() const { return display != EGL_NO_DISPLAY && config; }
  EGLContext context(EGLContext share = EGL_NO_CONTEXT) {
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    return eglCreateContext(display, config, share, attribs);
  }
  EGLSurface pbuffer(int w, int h) {
    const EGLint attribs[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    return eglCreatePbufferSurface(display, config, attribs);
  }
};

// ---- GL entry points: Mesa's own, or a driver's public ones ----

#define Y_SCENE_GL(X)                                                                                  \
  X(glActiveTexture) X(glAttachShader) X(glBindAttribLocation) X(glBindBuffer) X(glBindFramebuffer)     \
  X(glBindTexture) X(glBlendFunc) X(glBufferData) X(glCheckFramebufferStatus) X(glClear) X(glClearColor) \
  X(glCompileShader) X(glCreateProgram) X(glCreateShader) X(glDeleteBuffers) X(glDeleteFramebuffers)     \
  X(glDeleteProgram) X(glDeleteShader) X(glDeleteTextures) X(glDisable) X(glDrawArrays) X(glDrawElements) \
  X(glEnable) X(glEnableVertexAttribArray) X(glFinish) X(glFramebufferTexture2D) X(glGenBuffers)         \
  X(glGenFramebuffers) X(glGenTextures) X(glGetBooleanv) X(glGetError) X(glGetFloatv) X(glGetIntegerv)    \
  X(glGetProgramiv) X(glGetShaderiv) X(glGetUniformLocation) X(glHint) X(glIsEnabled) X(glLinkProgram)   \
  X(glPixelStorei) X(glReadPixels) X(glShaderSource) X(glTexImage2D) X(glTexParameteri) X(glUniform1i)    \
  X(glUniform4f) X(glUseProgram) X(glVertexAttribPointer) X(glViewport)

struct Gl {
#define X(n) decltype(&::n) n = nullptr;
  Y_SCENE_GL(X)
#undef X
  static Gl mesa() {
    Gl g;
#define X(n) g.n = &::n;
    Y_SCENE_GL(X)
#undef X
    return g;
  }
  static Gl from(void* library) {
    Gl g;
#define X(n) g.n = reinterpret_cast<decltype(&::n)>(dlsym(library, #n));
    Y_SCENE_GL(X)
#undef X
    return g;
  }
  bool complete() const {
    bool all = true;
#define X(n) all = all && n != nullptr;
    Y_SCENE_GL(X)
#undef X
    return all;
  }
};

constexpr int kSize = 64;

GLuint compile(const Gl& gl, GLenum type, const char* source) {
  GLuint s = gl.glCreateShader(type);
  gl.glShaderSource(s, 1, &source, nullptr);
  gl.glCompileShader(s);
  GLint ok = 0;
  gl.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  EXPECT_EQ(ok, GL_TRUE);
  return s;
}

// A small scene: clear, a textured strip through a vertex buffer, a blended indexed triangle
// through an index buffer. Answers the pixels.
std::vector<uint8_t> drawScene(const Gl& gl) {
  static const char* vs =
      "attribute vec2 pos; attribute vec2 uv; varying vec2 v;\n"
      "void main() { v = uv; gl_Position = vec4(pos, 0.0, 1.0); }\n";
  static const char* fs =
      "precision mediump float; varying vec2 v; uniform sampler2D tex; uniform vec4 tint;\n"
      "void main() { gl_FragColor = texture2D(tex, v) * tint; }\n";
  gl.glViewport(0, 0, kSize, kSize);
  gl.glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);

  GLuint v = compile(gl, GL_VERTEX_SHADER, vs), f = compile(gl, GL_FRAGMENT_SHADER, fs);
  GLuint program = gl.glCreateProgram();
  gl.glAttachShader(program, v);
  gl.glAttachShader(program, f);
  gl.glBindAttribLocation(program, 0, "pos");
  gl.glBindAttribLocation(program, 1, "uv");
  gl.glLinkProgram(program);
  GLint linked = 0;
  gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_EQ(linked, GL_TRUE);
  gl.glUseProgram(program);

  uint8_t texels[4 * 4 * 4];
  for (int i = 0; i < 16; ++i) {
    bool on = ((i % 4) + (i / 4)) % 2 == 0;
    texels[i * 4 + 0] = on ? 255 : 30;
    texels[i * 4 + 1] = on ? 200 : 90;
    texels[i * 4 + 2] = static_cast<uint8_t>(i * 16);
    texels[i * 4 + 3] = 255;
  }
  GLuint texture = 0;
  gl.glGenTextures(1, &texture);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.glUniform1i(gl.glGetUniformLocation(program, "tex"), 0);

  const GLfloat quad[] = {-0.8f, -0.8f, 0, 0, 0.8f, -0.8f, 1, 0, -0.8f, 0.8f, 0, 1, 0.8f, 0.8f, 1, 1};
  GLuint buffers[2] = {0, 0};
  gl.glGenBuffers(2, buffers);
  gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(0));
  gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
  gl.glEnableVertexAttribArray(0);
  gl.glEnableVertexAttribArray(1);
  gl.glUniform4f(gl.glGetUniformLocation(program, "tint"), 1.0f, 0.9f, 0.8f, 1.0f);
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

  const GLushort indices[] = {0, 1, 3};
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.glUniform4f(gl.glGetUniformLocation(program, "tint"), 0.2f, 1.0f, 0.4f, 0.5f);
  gl.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
  gl.glDisable(GL_BLEND);

  std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  gl.glDeleteBuffers(2, buffers);
  gl.glDeleteTextures(1, &texture);
  gl.glDeleteProgram(program);
  gl.glDeleteShader(v);
  gl.glDeleteShader(f);
  return pixels;
}

size_t distinctColours(const std::vector<uint8_t>& pixels) {
  std::vector<uint32_t> seen;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    uint32_t c;
    memcpy(&c, &pixels[i], 4);
    bool known = false;
    for (uint32_t s : seen) known = known || s == c;
    if (!known) seen.push_back(c);
  }
  return seen.size();
}

// ---- one build of the driver, opened with local binding ----

struct Driver {
  void* library = nullptr;
  Gl gl;
  void* (*created)(void*, void*, void*) = nullptr;
  void (*destroyed)(void*) = nullptr;
  void (*setCurrent)(void*) = nullptr;
  void* (*handleOf)(void*) = nullptr;
  void* (*getContext)() = nullptr;
  void (*select)(unsigned int, void*) = nullptr;
  void (*journalOn)(int) = nullptr;
  uint32_t (*journalCount)() = nullptr;
  int (*journalRead)(uint32_t, ystandin_gl2_journal_entry*) = nullptr;
  int (*fail)(const char*, uint32_t) = nullptr;
  uint64_t (*stereoCalls)(const char*) = nullptr;
  uint64_t (*refused)() = nullptr;
  int (*target)(void*) = nullptr;
  uint32_t (*contexts)() = nullptr;
  int (*missing)() = nullptr;
  void (*reset)() = nullptr;

  template <typename F>
  F sym(const char* name) const {
    return reinterpret_cast<F>(dlsym(library, name));
  }
  explicit Driver(const char* path) {
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    gl = Gl::from(library);
    created = sym<decltype(created)>("ystandinGL2ContextCreated");
    destroyed = sym<decltype(destroyed)>("ystandinGL2ContextDestroyed");
    setCurrent = sym<decltype(setCurrent)>("ystandinGL2SetCurrent");
    handleOf = sym<decltype(handleOf)>("ystandinGL2HandleOf");
    getContext = sym<decltype(getContext)>("gl2_GetContext");
    select = sym<decltype(select)>("ygl2ToolsJumpTableSelectTarget");
    journalOn = sym<decltype(journalOn)>("ystandinGL2TestJournal");
    journalCount = sym<decltype(journalCount)>("ystandinGL2TestJournalCount");
    journalRead = sym<decltype(journalRead)>("ystandinGL2TestJournalRead");
    fail = sym<decltype(fail)>("ystandinGL2TestFail");
    stereoCalls = sym<decltype(stereoCalls)>("ystandinGL2TestStereoCalls");
    refused = sym<decltype(refused)>("ystandinGL2TestRefusedCalls");
    target = sym<decltype(target)>("ystandinGL2TestTarget");
    contexts = sym<decltype(contexts)>("ystandinGL2TestContexts");
    missing = sym<decltype(missing)>("ystandinGL2TestMissingImplementations");
    reset = sym<decltype(reset)>("ystandinGL2TestReset");
  }
  bool ok() const {
    return library && gl.complete() && created && destroyed && setCurrent && handleOf && getContext && journalOn &&
           journalCount && journalRead && fail && stereoCalls && refused && target && contexts && missing && reset;
  }
  std::vector<ystandin_gl2_journal_entry> journal() const {
    std::vector<ystandin_gl2_journal_entry> all(journalCount());
    for (uint32_t i = 0; i < all.size(); ++i) journalRead(i, &all[i]);
    return all;
  }
};

Driver& shimDriver() {
  static Driver d(Y3D_GL2_SHIM_DRIVER);
  return d;
}

// The test shim library the shim driver loaded as its tools library.
struct Shims {
  PFN_gl2TestShimCount count = nullptr;
  PFN_gl2TestShimRead read = nullptr;
  PFN_gl2TestShimReset reset = nullptr;
  PFN_gl2TestShimInstance instance = nullptr;
  static Shims& get() {
    static Shims s = [] {
      Shims r;
      void* library = dlopen(Y3D_GL2_TEST_SHIMS, RTLD_NOW | RTLD_LOCAL);
      if (!library) return r;
      r.count = reinterpret_cast<PFN_gl2TestShimCount>(dlsym(library, "gl2TestShimCount"));
      r.read = reinterpret_cast<PFN_gl2TestShimRead>(dlsym(library, "gl2TestShimRead"));
      r.reset = reinterpret_cast<PFN_gl2TestShimReset>(dlsym(library, "gl2TestShimReset"));
      r.instance = reinterpret_cast<PFN_gl2TestShimInstance>(dlsym(library, "gl2TestShimInstance"));
      return r;
    }();
    return s;
  }
  bool ok() const { return count && read && reset && instance; }
  std::vector<gl2_test_shim_call> calls() const {
    std::vector<gl2_test_shim_call> all(count());
    for (uint32_t i = 0; i < all.size(); ++i) read(i, &all[i]);
    return all;
  }
  size_t callsOf(const char* name, void* handle) const {
    size_t n = 0;
    for (const auto& c : calls()) n += (strcmp(c.name, name) == 0 && c.handle == handle) ? 1 : 0;
    return n;
  }
};

// A Mesa context with a pbuffer, known to a driver build; made current on the calling thread.
struct TestContext {
  Driver& driver;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  void* handle = nullptr;

  explicit TestContext(Driver& d, EGLContext share = EGL_NO_CONTEXT, void* shareHandle = nullptr) : driver(d) {
    Egl& e = Egl::get();
    context = e.context(share);
    surface = e.pbuffer(kSize, kSize);
    handle = driver.created(e.display, context, shareHandle);
  }
  ~TestContext() {
    Egl& e = Egl::get();
    if (driver.getContext() == handle) release();
    if (handle) driver.destroyed(handle);
    eglDestroySurface(e.display, surface);
    eglDestroyContext(e.display, context);
  }
  bool makeCurrent() {
    bool ok = eglMakeCurrent(Egl::get().display, surface, surface, context) == EGL_TRUE;
    if (ok) driver.setCurrent(handle);
    return ok;
  }
  void release() {
    eglMakeCurrent(Egl::get().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    driver.setCurrent(nullptr);
  }
  TestContext(const TestContext&) = delete;
  TestContext& operator=(const TestContext&) = delete;
};

class Gl2Standin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Egl::get().ok()) << "Mesa's surfaceless EGL is not usable";
    ASSERT_TRUE(shimDriver().ok()) << dlerror();
    ASSERT_TRUE(Shims::get().ok());
    shimDriver().reset();
    Shims::get().reset();
  }
  void TearDown() override {
    shimDriver().reset();
    if (shimDriver().getContext()) {
      eglMakeCurrent(Egl::get().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      shimDriver().setCurrent(nullptr);
    }
  }
  Driver& d() { return shimDriver(); }
};

// ---- the table the driver is built from ----

// Spot checks of gl2.def against the documented slot list: the slot, the name and the stereo flag.
TEST(Gl2ApiTable, RowsFollowTheDocumentedSlots) {
  struct Row {
    int slot;
    const char* name;
    int stereo;
  };
  const Row golden[] = {
      {0, "glActiveTexture", 1},     {40, "glDrawArrays", 1},          {41, "glDrawElements", 1},
      {141, "glViewport", 1},        {142, "glReadBuffer", 1},         {159, "glUniformMatrix2x3fv", 1},
      {160, "glUniformMatrix3x2fv", 1}, {164, "glUniformMatrix4x3fv", 1}, {245, "glGetInternalformativ", 1},
      {246, "glGetFixedvAMD", 1},    {248, "glFogfvAMD", 1},           {252, "glGetShaderStatsTSVR", 1},
      {253, "glExtGetTSVR", 0},      {256, "glClipPlanefTSVR", 1},     {262, "glEGLImageTargetTexture2DOES", 1},
      {276, "glGetPerfMonitorGroupsAMD", 1}, {286, "glGetPerfMonitorCounterDataAMD", 1},
      {294, "glDiscardFramebufferEXT", 1}, {295, "glGenQueriesEXT", 0}, {305, "glGetQueryObjectui64vEXT", 0},
      {306, "glRenderbufferStorageMultisampleEXT", 1}, {319, "glAlphaFuncTSVR", 1},
      {330, "glExtGetTexSubImageTSVR", 1}, {337, "glEndTilingTSVR", 1}};
  std::vector<std::string> names(338);
  std::vector<int> stereo(338, -1);
  std::vector<int> empty;
  std::vector<std::string> unslotted;
  int rows = 0;
#define Y_GL2(slot, ret, name, params, args, st, origin, ...) \
  names.at(slot) = #name;                                     \
  stereo.at(slot) = st;                                       \
  ++rows;
#define Y_GL2_EMPTY(slot) empty.push_back(slot);
#define Y_GL2_NOSLOT(slot, ret, name, ...) unslotted.push_back(#name);
#include "gl2.def"
  EXPECT_EQ(rows, 333);
  EXPECT_EQ(empty, (std::vector<int>{257, 258, 259, 260, 261}));
  EXPECT_EQ(unslotted, (std::vector<std::string>{"glFramebufferTexture2DExternalTSVR", "glFramebufferRenderbufferExternalTSVR"}));
  for (const Row& r : golden) {
    EXPECT_EQ(names[r.slot], r.name) << "slot " << r.slot;
    EXPECT_EQ(stereo[r.slot], r.stereo) << "slot " << r.slot;
  }
  int stereoSlots = 0;
  for (int s : stereo) stereoSlots += s == 1 ? 1 : 0;
  EXPECT_EQ(stereoSlots, 321);
}

// ---- exports ----

TEST(Gl2StandinExports, EveryNameTheToolsLibraryLooksUp) {
  Driver& d = shimDriver();
  ASSERT_TRUE(d.ok()) << dlerror();
  EXPECT_EQ(d.missing(), 0);
  int core = 0, stereoExports = 0, publicExports = 0;
#define Y_GL2(slot, ret, name, params, args, st, origin, ...)         \
  core += dlsym(d.library, "core_" #name) ? 1 : 0;                    \
  stereoExports += (dlsym(d.library, "s3dAPI_" #name) ? 1 : 0) == st; \
  publicExports += dlsym(d.library, #name) ? 1 : 0;
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"
  EXPECT_EQ(core, 335);
  EXPECT_EQ(stereoExports, 335) << "s3dAPI_ exports exactly for the stereo-eligible rows";
  EXPECT_EQ(publicExports, 335);
  // The core's loader: the 13 driver entry points.
  for (const char* name : {"core_glEnable", "core_glDisable", "core_glGetPerfMonitorCounterInfoAMD",
                           "core_glGenPerfMonitorsAMD", "core_glDeletePerfMonitorsAMD",
                           "core_glSelectPerfMonitorCountersAMD", "core_glBeginPerfMonitorAMD",
                           "core_glEndPerfMonitorAMD", "core_glGetPerfMonitorCounterDataAMD", "glReadPixelsInternal",
                           "core_glGetGpuScopeCounterDataTSVR", "core_glSetGpuScopeCounterTSVR",
                           "core_glGetGpuScopePhaseInfoTSVR", "gl2_GetContext", "ygl2ToolsJumpTableSelectTarget"}) {
    EXPECT_NE(dlsym(d.library, name), nullptr) << name;
  }
}

TEST(Gl2StandinExports, BuildWithoutSelector) {
  void* library = dlopen(Y3D_GL2_NOSELECTOR_DRIVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(dlsym(library, "ygl2ToolsJumpTableSelectTarget"), nullptr);
  EXPECT_NE(dlsym(library, "gl2_GetContext"), nullptr);
  EXPECT_NE(dlsym(library, "core_glDrawElements"), nullptr);
  EXPECT_NE(dlsym(library, "glDrawElements"), nullptr);
}

TEST(Gl2StandinExports, StereoLibraryIsOffUnlessSwitchedOn) {
  void* library = dlopen(Y3D_GL2_STEREO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto enabled = reinterpret_cast<int (*)()>(dlsym(library, "s3dIsEnabled"));
  ASSERT_NE(enabled, nullptr);
  unsetenv("Y3D_STANDIN_STEREO");
  EXPECT_EQ(enabled(), 0);
  setenv("Y3D_STANDIN_STEREO", "1", 1);
  EXPECT_EQ(enabled(), 1);
  setenv("Y3D_STANDIN_STEREO", "0", 1);
  EXPECT_EQ(enabled(), 0);
  unsetenv("Y3D_STANDIN_STEREO");
  dlclose(library);
}

// ---- drawing ----

// The same scene drawn by Mesa directly and through each driver build's public entry points
// with target 0 gives the same pixels.
TEST_F(Gl2Standin, PublicCallsDrawWhatMesaDraws) {
  Egl& e = Egl::get();
  EGLContext reference = e.context();
  EGLSurface referenceSurface = e.pbuffer(kSize, kSize);
  ASSERT_TRUE(eglMakeCurrent(e.display, referenceSurface, referenceSurface, reference));
  std::vector<uint8_t> expected = drawScene(Gl::mesa());
  eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroySurface(e.display, referenceSurface);
  eglDestroyContext(e.display, reference);
  ASSERT_GE(distinctColours(expected), 4u) << "the scene draws something";

  static Driver product(Y3D_GL2_PRODUCT_DRIVER);
  for (Driver* driver : {&shimDriver(), &product}) {
    ASSERT_TRUE(driver->ok()) << dlerror();
    TestContext c(*driver);
    ASSERT_NE(c.handle, nullptr);
    ASSERT_TRUE(c.makeCurrent());
    EXPECT_EQ(driver->getContext(), c.handle);
    EXPECT_EQ(driver->target(c.handle), 0);
    std::vector<uint8_t> got = drawScene(driver->gl);
    EXPECT_TRUE(got == expected) << "pixels differ from Mesa's";
    c.release();
  }
}

// ---- the selector ----

TEST_F(Gl2Standin, SelectorRoutesPublicCallsToShimsAndBack) {
  TestContext c(d());
  ASSERT_TRUE(c.makeCurrent());
  const Shims& shims = Shims::get();
  const Gl& gl = d().gl;

  d().select(2, nullptr);
  EXPECT_EQ(d().target(c.handle), 2);
  d().journalOn(1);
  gl.glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glViewport(0, 0, kSize, kSize);  // the shim library has no shim_glViewport: the driver's own
  EXPECT_EQ(shims.callsOf("glClearColor", c.handle), 1u);
  EXPECT_EQ(shims.callsOf("glClear", c.handle), 1u);
  std::vector<std::string> cores;
  for (const auto& e : d().journal()) {
    if (e.kind == YSTANDIN_GL2_CORE) {
      EXPECT_EQ(e.handle, c.handle);
      cores.push_back(e.name);
    }
  }
  // The shims call the driver back with the handle they were given.
  EXPECT_EQ(cores, (std::vector<std::string>{"glClearColor", "glClear", "glViewport"}));
  uint8_t pixel[4] = {};
  gl.glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[1], 255);

  d().select(0, nullptr);
  EXPECT_EQ(d().target(c.handle), 0);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(shims.callsOf("glClear", c.handle), 1u) << "back on the driver";
  std::vector<uint8_t> withShims(kSize * kSize * 4), direct;
  d().select(2, nullptr);
  withShims = drawScene(gl);
  d().select(0, nullptr);
  direct = drawScene(gl);
  EXPECT_TRUE(withShims == direct);
  EXPECT_GE(shims.callsOf("glDrawArrays", c.handle), 1u);
  EXPECT_GE(shims.callsOf("glUniform4f", c.handle), 1u);
  c.release();
}

// The core's attach command selects the shims for every instance from the socket thread, where
// no context is current: the instance names the context.
TEST_F(Gl2Standin, SelectorFindsTheContextOfAnInstanceFromAnotherThread) {
  TestContext a(d()), b(d());
  void* instanceA = Shims::get().instance(a.handle);
  void* instanceB = Shims::get().instance(b.handle);
  ASSERT_NE(instanceA, nullptr);
  ASSERT_NE(instanceB, nullptr);
  std::thread socket([&] { d().select(2, instanceB); });
  socket.join();
  EXPECT_EQ(d().target(a.handle), 0);
  EXPECT_EQ(d().target(b.handle), 2);

  ASSERT_TRUE(b.makeCurrent());
  d().gl.glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(Shims::get().callsOf("glClear", b.handle), 1u);
  b.release();
  ASSERT_TRUE(a.makeCurrent());
  d().gl.glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(Shims::get().callsOf("glClear", a.handle), 0u);
  a.release();

  std::thread back([&] { d().select(0, instanceB); });
  back.join();
  EXPECT_EQ(d().target(b.handle), 0);
  // Nothing current and an unknown instance: nothing changes.
  d().select(2, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(d().target(a.handle), 0);
  EXPECT_EQ(d().target(b.handle), 0);
}

TEST_F(Gl2Standin, StereoTargetCallsTheStereoEntryPoints) {
  TestContext c(d());
  ASSERT_TRUE(c.makeCurrent());
  const Gl& gl = d().gl;
  std::vector<uint8_t> direct = drawScene(gl);
  EXPECT_EQ(d().stereoCalls(nullptr), 0u);

  d().select(1, nullptr);
  EXPECT_EQ(d().target(c.handle), 1);
  std::vector<uint8_t> stereo = drawScene(gl);
  EXPECT_TRUE(stereo == direct);
  EXPECT_EQ(d().stereoCalls("glDrawArrays"), 1u);
  EXPECT_EQ(d().stereoCalls("glDrawElements"), 1u);
  uint64_t before = d().stereoCalls(nullptr);
  // Slot 295 has no stereo entry point: the driver's own is called.
  auto genQueries = reinterpret_cast<void (*)(GLsizei, GLuint*)>(dlsym(d().library, "glGenQueriesEXT"));
  GLuint query = 0;
  genQueries(1, &query);
  EXPECT_NE(query, 0u);
  EXPECT_EQ(d().stereoCalls(nullptr), before);
  EXPECT_EQ(dlsym(d().library, "s3dAPI_glGenQueriesEXT"), nullptr);
  EXPECT_EQ(dlsym(d().library, "s3dAPI_glExtGetTSVR"), nullptr);

  d().select(0, nullptr);
  drawScene(gl);
  EXPECT_EQ(d().stereoCalls("glDrawArrays"), 1u) << "target 0 no longer calls s3dAPI_";
  d().select(7, nullptr);  // no such target
  EXPECT_EQ(d().target(c.handle), 0);
  c.release();
}

// ---- one thread, one context ----

TEST_F(Gl2Standin, CallForAContextCurrentElsewhereIsRefused) {
  TestContext a(d());
  ASSERT_TRUE(a.makeCurrent());
  const Gl& gl = d().gl;
  gl.glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  auto clearColor = d().sym<void (*)(void*, GLfloat, GLfloat, GLfloat, GLfloat)>("core_glClearColor");
  auto clear = d().sym<void (*)(void*, GLbitfield)>("core_glClear");
  auto getError = d().sym<GLenum (*)(void*)>("core_glGetError");
  auto readInternal = d().sym<void (*)(void*, int, int, int, int, unsigned, unsigned, unsigned, void*, unsigned,
                                       unsigned, unsigned)>("glReadPixelsInternal");
  ASSERT_TRUE(clearColor && clear && getError && readInternal);
  d().journalOn(1);

  std::thread other([&] {
    // No context on this thread: refused and counted.
    clearColor(a.handle, 1.0f, 0.0f, 0.0f, 1.0f);
    clear(a.handle, GL_COLOR_BUFFER_BIT);
    clear(reinterpret_cast<void*>(0x5a5a5a5a5a5a), GL_COLOR_BUFFER_BIT);  // not a context at all
    // With a context of its own current: refused, and the error is that context's.
    TestContext mine(d());
    ASSERT_TRUE(mine.makeCurrent());
    uint8_t scratch[4];
    readInternal(a.handle, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0, scratch, 0, 0, 1);
    EXPECT_EQ(d().gl.glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(d().gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(getError(mine.handle), static_cast<GLenum>(GL_NO_ERROR));
    mine.release();
  });
  other.join();
  EXPECT_EQ(d().refused(), 4u);
  int refusedForA = 0;
  for (const auto& e : d().journal()) {
    if (e.kind == YSTANDIN_GL2_REFUSED && e.handle == a.handle) ++refusedForA;
  }
  EXPECT_EQ(refusedForA, 3);
  // The owner's context saw nothing of it: no error, and its pixels are its own clear.
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  uint8_t pixel[4] = {};
  gl.glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[2], 255);
  a.release();
}

// ---- the tools library's start and release ----

TEST_F(Gl2Standin, ToolsInstanceStartsAndEndsWithTheContext) {
  Egl& e = Egl::get();
  TestContext outer(d());
  ASSERT_TRUE(outer.makeCurrent());
  Shims::get().reset();
  d().journalOn(1);
  void* handle = nullptr;
  EGLContext context = e.context();
  handle = d().created(e.display, context, outer.handle);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(d().created(e.display, context, nullptr), handle) << "one driver context per EGL context";
  EXPECT_EQ(d().handleOf(context), handle);
  // The thread's binding is what it was.
  EXPECT_EQ(eglGetCurrentContext(), outer.context);
  EXPECT_EQ(d().getContext(), outer.handle);

  auto calls = Shims::get().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_STREQ(calls[0].name, "ygl2ToolsInit");
  EXPECT_EQ(calls[0].handle, handle);
  EXPECT_EQ(calls[0].current, handle) << "the new context is current during the call";
  EXPECT_EQ(calls[0].extensions, 1) << "so the tools library can query it";

  uint32_t alive = d().contexts();
  d().destroyed(handle);
  calls = Shims::get().calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_STREQ(calls[1].name, "ygl2ToolsRelease");
  EXPECT_EQ(calls[1].handle, handle);
  EXPECT_EQ(calls[1].current, handle);
  EXPECT_EQ(calls[1].instance, calls[0].instance);
  EXPECT_EQ(d().handleOf(context), nullptr);
  EXPECT_EQ(d().contexts(), alive - 1);
  EXPECT_EQ(eglGetCurrentContext(), outer.context);
  eglDestroyContext(e.display, context);

  std::vector<uint32_t> kinds;
  for (const auto& j : d().journal()) {
    if (j.handle == handle) kinds.push_back(j.kind);
  }
  const std::vector<uint32_t> expected = {YSTANDIN_GL2_CREATED, YSTANDIN_GL2_CORE /* the shim's glGetString */,
                                          YSTANDIN_GL2_TOOLS_INIT, YSTANDIN_GL2_TOOLS_RELEASE,
                                          YSTANDIN_GL2_DESTROYED};
  EXPECT_EQ(kinds, expected);
  outer.release();
}

// A context given up while current stays until its thread lets it go, as in EGL; a thread that
// ends lets its context go.
TEST_F(Gl2Standin, ContextGivenUpWhileCurrentLivesUntilReleased) {
  uint32_t before = d().contexts();
  {
    Egl& e = Egl::get();
    EGLContext context = e.context();
    EGLSurface surface = e.pbuffer(kSize, kSize);
    void* handle = d().created(e.display, context, nullptr);
    ASSERT_TRUE(eglMakeCurrent(e.display, surface, surface, context));
    d().setCurrent(handle);
    d().destroyed(handle);
    EXPECT_EQ(Shims::get().callsOf("ygl2ToolsRelease", handle), 1u);
    EXPECT_EQ(d().contexts(), before + 1);
    EXPECT_EQ(d().getContext(), handle);
    d().gl.glClear(GL_COLOR_BUFFER_BIT);  // still usable
    EXPECT_EQ(d().gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    d().setCurrent(nullptr);
    EXPECT_EQ(d().contexts(), before);
    eglDestroySurface(e.display, surface);
    eglDestroyContext(e.display, context);
  }
  {
    Egl& e = Egl::get();
    EGLContext context = e.context();
    void* handle = d().created(e.display, context, nullptr);
    std::thread user([&] {
      ASSERT_TRUE(eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context));
      d().setCurrent(handle);
      eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      // ends without telling the driver
    });
    user.join();
    d().destroyed(handle);
    EXPECT_EQ(d().contexts(), before);
    eglDestroyContext(e.display, context);
  }
}

// ---- the driver's own calls ----

TEST_F(Gl2Standin, VendorStateIsKeptByTheDriver) {
  TestContext c(d());
  ASSERT_TRUE(c.makeCurrent());
  const Gl& gl = d().gl;
  auto alphaFunc = d().sym<void (*)(GLenum, GLclampf)>("glAlphaFuncTSVR");
  ASSERT_NE(alphaFunc, nullptr);

  struct Cap {
    GLenum cap;
    GLboolean initial;
  };
  for (Cap cap : {Cap{GL_ALPHA_TEST_TSVR, GL_FALSE}, Cap{GL_MULTISAMPLE, GL_TRUE}, Cap{GL_WRITEONLY_RENDERING_TSVR, GL_FALSE}}) {
    EXPECT_EQ(gl.glIsEnabled(cap.cap), cap.initial) << std::hex << cap.cap;
    gl.glEnable(cap.cap);
    GLboolean b = GL_FALSE;
    gl.glGetBooleanv(cap.cap, &b);
    EXPECT_EQ(b, GL_TRUE);
    gl.glDisable(cap.cap);
    GLint i = -1;
    gl.glGetIntegerv(cap.cap, &i);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << std::hex << cap.cap;
  }
  alphaFunc(GL_GREATER, 0.25f);
  GLint func = 0;
  GLfloat ref = 0.0f;
  gl.glGetIntegerv(GL_ALPHA_TEST_FUNC_TSVR, &func);
  gl.glGetFloatv(GL_ALPHA_TEST_REF_TSVR, &ref);
  EXPECT_EQ(func, GL_GREATER);
  EXPECT_FLOAT_EQ(ref, 0.25f);
  alphaFunc(GL_TEXTURE_2D, 0.5f);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
  gl.glGetIntegerv(GL_ALPHA_TEST_FUNC_TSVR, &func);
  EXPECT_EQ(func, GL_GREATER) << "a rejected call changes nothing";

  GLint hint = 0;
  gl.glGetIntegerv(GL_TEXTURE_COMPRESSION_HINT, &hint);
  EXPECT_EQ(hint, GL_DONT_CARE);
  gl.glHint(GL_TEXTURE_COMPRESSION_HINT, GL_FASTEST);
  gl.glGetIntegerv(GL_TEXTURE_COMPRESSION_HINT, &hint);
  EXPECT_EQ(hint, GL_FASTEST);
  GLint caps = 0;
  gl.glGetIntegerv(GL_VENDOR_CAPS_TSVR, &caps);
  EXPECT_EQ(caps & GL_VENDOR_CAP_ANISOTROPY_TSVR, GL_VENDOR_CAP_ANISOTROPY_TSVR);
  // Everything else is Mesa's.
  gl.glEnable(GL_BLEND);
  EXPECT_EQ(gl.glIsEnabled(GL_BLEND), GL_TRUE);
  gl.glDisable(GL_BLEND);
  gl.glEnable(0x1234);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
  c.release();
}

TEST_F(Gl2Standin, PerformanceMonitorsAndGpuScopeAnswerHonestly) {
  TestContext c(d());
  ASSERT_TRUE(c.makeCurrent());
  void* h = c.handle;
  auto getGroups = d().sym<void (*)(void*, GLint*, GLsizei, GLuint*)>("core_glGetPerfMonitorGroupsAMD");
  auto gen = d().sym<void (*)(void*, GLsizei, GLuint*)>("core_glGenPerfMonitorsAMD");
  auto del = d().sym<void (*)(void*, GLsizei, GLuint*)>("core_glDeletePerfMonitorsAMD");
  auto begin = d().sym<void (*)(void*, GLuint)>("core_glBeginPerfMonitorAMD");
  auto end = d().sym<void (*)(void*, GLuint)>("core_glEndPerfMonitorAMD");
  auto data = d().sym<void (*)(void*, GLuint, GLenum, GLsizei, GLuint*, GLint*)>("core_glGetPerfMonitorCounterDataAMD");
  auto info = d().sym<void (*)(void*, GLuint, GLuint, GLenum, void*)>("core_glGetPerfMonitorCounterInfoAMD");
  auto getError = d().sym<GLenum (*)(void*)>("core_glGetError");
  ASSERT_TRUE(getGroups && gen && del && begin && end && data && info && getError);

  GLint groups = -1;
  getGroups(h, &groups, 0, nullptr);
  EXPECT_EQ(groups, 0);
  GLuint monitors[2] = {0, 0};
  gen(h, 2, monitors);
  EXPECT_NE(monitors[0], 0u);
  EXPECT_NE(monitors[0], monitors[1]);
  GLuint value = 7;
  GLint written = -1;
  data(h, monitors[0], GL_PERFMON_RESULT_AVAILABLE_AMD, 4, &value, &written);
  EXPECT_EQ(value, 0u);
  begin(h, monitors[0]);
  begin(h, monitors[0]);
  EXPECT_EQ(getError(h), static_cast<GLenum>(GL_INVALID_OPERATION));
  end(h, monitors[0]);
  data(h, monitors[0], GL_PERFMON_RESULT_AVAILABLE_AMD, 4, &value, &written);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(written, 4);
  data(h, monitors[0], GL_PERFMON_RESULT_AMD, 4, &value, &written);
  EXPECT_EQ(written, 0) << "no counters: an empty result";
  EXPECT_EQ(getError(h), static_cast<GLenum>(GL_NO_ERROR));
  GLuint type = 0;
  info(h, 0, 0, GL_COUNTER_TYPE_AMD, &type);
  EXPECT_EQ(getError(h), static_cast<GLenum>(GL_INVALID_VALUE)) << "there is no group 0";
  del(h, 2, monitors);
  begin(h, monitors[1]);
  EXPECT_EQ(getError(h), static_cast<GLenum>(GL_INVALID_VALUE));

  // The GPU scope touches no GL state and answers on any thread: no counters, no buffer.
  auto setCounter = d().sym<int (*)(void*, unsigned char, const char*, unsigned, unsigned*)>("core_glSetGpuScopeCounterTSVR");
  auto phase = d().sym<const char* (*)(void*, unsigned)>("core_glGetGpuScopePhaseInfoTSVR");
  auto scopeData = d().sym<int (*)(void*, void*, unsigned, unsigned)>("core_glGetGpuScopeCounterDataTSVR");
  ASSERT_TRUE(setCounter && phase && scopeData);
  std::thread socket([&] {
    unsigned size = 99;
    setCounter(h, 1, "SP", 3, &size);
    EXPECT_EQ(size, 0u);
    const char* name = phase(h, 1);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "");
    uint32_t words[4] = {1, 2, 3, 4};
    scopeData(h, words, sizeof words, 0);
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[3], 0u);
  });
  socket.join();
  EXPECT_EQ(d().refused(), 0u);
  EXPECT_EQ(getError(h), static_cast<GLenum>(GL_NO_ERROR));

  // The core switches the driver-wide monitor mode with a null context handle.
  auto enable = d().sym<void (*)(void*, GLenum)>("core_glEnable");
  auto disable = d().sym<void (*)(void*, GLenum)>("core_glDisable");
  ASSERT_TRUE(enable && disable);
  enable(nullptr, GL_PERFMON_GLOBAL_MODE_TSVR);
  EXPECT_EQ(d().gl.glIsEnabled(GL_PERFMON_GLOBAL_MODE_TSVR), GL_TRUE);
  std::thread other([&] { disable(nullptr, GL_PERFMON_GLOBAL_MODE_TSVR); });
  other.join();
  EXPECT_EQ(d().gl.glIsEnabled(GL_PERFMON_GLOBAL_MODE_TSVR), GL_FALSE);
  EXPECT_EQ(d().refused(), 0u);
  enable(nullptr, GL_BLEND);  // any other capability needs the context
  EXPECT_EQ(d().refused(), 1u);
  EXPECT_EQ(d().gl.glIsEnabled(GL_BLEND), GL_FALSE);
  EXPECT_EQ(getError(h), static_cast<GLenum>(GL_INVALID_OPERATION)) << "refused on the caller's context";
  c.release();
}

// glReadPixelsInternal reads the context's surface whatever framebuffer and packing the program
// has set, and leaves them as they were.
TEST_F(Gl2Standin, ReadPixelsInternalReadsTheSurface) {
  TestContext c(d());
  ASSERT_TRUE(c.makeCurrent());
  const Gl& gl = d().gl;
  gl.glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  GLuint texture = 0, framebuffer = 0;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.glGenFramebuffers(1, &framebuffer);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  ASSERT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  gl.glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 8);

  auto readInternal = d().sym<void (*)(void*, int, int, int, int, unsigned, unsigned, unsigned, void*, unsigned,
                                       unsigned, unsigned)>("glReadPixelsInternal");
  ASSERT_NE(readInternal, nullptr);
  std::vector<uint8_t> pixels(3 * 2 * 4, 0xEE);
  readInternal(c.handle, 0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, 0, pixels.data(), 0, 0, 1);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    EXPECT_EQ(pixels[i + 0], 0);
    EXPECT_EQ(pixels[i + 1], 255);
  }
  GLint bound = 0, alignment = 0;
  gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
  gl.glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  EXPECT_EQ(bound, static_cast<GLint>(framebuffer));
  EXPECT_EQ(alignment, 8);
  uint8_t fbo[4] = {};
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, fbo);
  EXPECT_EQ(fbo[0], 255);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glDeleteFramebuffers(1, &framebuffer);
  gl.glDeleteTextures(1, &texture);
  c.release();
}

// ---- test controls ----

TEST_F(Gl2Standin, FaultSwitchFailsOneEntryPoint) {
  TestContext c(d());
  ASSERT_TRUE(c.makeCurrent());
  const Gl& gl = d().gl;
  gl.glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(d().fail("glNoSuchCall", GL_OUT_OF_MEMORY), 0);
  ASSERT_EQ(d().fail("glClear", GL_OUT_OF_MEMORY), 1);
  d().journalOn(1);
  gl.glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
  uint8_t pixel[4] = {};
  gl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[2], 255) << "the failed clear did not reach Mesa";
  bool failedSeen = false;
  for (const auto& e : d().journal()) {
    failedSeen = failedSeen || (e.kind == YSTANDIN_GL2_FAILED && strcmp(e.name, "glClear") == 0 &&
                                e.handle == c.handle && e.v[0] == GL_OUT_OF_MEMORY && e.thread == tid());
  }
  EXPECT_TRUE(failedSeen);
  d().fail("glClear", 0);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  c.release();
}

}  // namespace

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

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../support/surfaceless_egl.h"
#include "gl2_test_shims.h"
#include "gl2_vendor_types.h"
#include "gles2_standin_test.h"

#ifndef Y3D_GL2_SHIM_DRIVER
#error "Y3D_GL2_SHIM_DRIVER: the test build of the driver beside the test shims"
#endif

namespace {

// Asks the kernel for the thread id through the raw syscall and widens it to 64 bits.
// FaultSwitchFailsOneEntryPoint compares it with the thread field of a journal entry to show that
// the call was recorded on the thread that made it.
uint64_t tid() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

// ---- Mesa's EGL: one surfaceless display for the whole test ----

struct Egl : y3dtest::SurfacelessEgl {
  // The display is opened on the first call and kept for the whole process; a function-local
  // static is initialised once even when threads race, and one test builds a context on a second
  // thread. The result of open is not looked at here: Gl2Standin::SetUp checks ok() before a test
  // uses the display.
  static Egl& get() {
    static Egl e = [] {
      Egl r;
      // Eight bits per channel let the tests compare exact byte values, such as 255 after a clear
      // with 1.0. The pbuffer bit is needed because the tests draw into pbuffers and have no
      // window.
      const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
      r.open(attribs);
      return r;
    }();
    return e;
  }
  // Asks for an ES 3 context, which also runs the ES 2 style scene of drawScene. Passing another
  // context as share puts the new one in its share group; the driver has to be told of that
  // separately, through the share handle given to created.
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
  X(glUniform4f) X(glUseProgram) X(glVertexAttribPointer) X(glViewport) Y_QUERY_GL(X)

// What the object-query tests specify and look at.
#define Y_QUERY_GL(X)                                                                                  \
  X(glBindRenderbuffer) X(glBindSampler) X(glBindTransformFeedback) X(glBindVertexArray)               \
  X(glBufferSubData) X(glCompressedTexImage2D) X(glDeleteRenderbuffers) X(glDeleteSamplers)            \
  X(glDeleteTransformFeedbacks) X(glDeleteVertexArrays) X(glGenerateMipmap) X(glGenRenderbuffers)      \
  X(glGenSamplers) X(glGenTransformFeedbacks) X(glGenVertexArrays) X(glGetProgramBinary) X(glGetTexParameteriv) \
  X(glMapBufferRange) X(glProgramBinary) X(glTexImage3D) X(glTexStorage2D) X(glUnmapBuffer)

// One list of names, Y_SCENE_GL, expands into the fields, both ways of filling them and the
// completeness check, so a name added to the list reaches all of them. X(glClear) becomes
// "decltype(&::glClear) glClear = nullptr;". The leading :: is needed because the field has the
// same name as the global function whose type it takes.
struct Gl {
#define X(n) decltype(&::n) n = nullptr;
  Y_SCENE_GL(X)
#undef X
  static Gl mesa() {
    Gl g;
// The address comes from the GL library this test is linked with, so a missing name fails the link
// and needs no check at run time. This is the table that draws the reference picture.
#define X(n) g.n = &::n;
    Y_SCENE_GL(X)
#undef X
    return g;
  }
  // Looks each name up in the opened library only through its handle, so the driver's glClear and
  // the linked glClear stay two different functions. A name that is not found leaves a null field,
  // which complete() reports.
  static Gl from(void* library) {
    Gl g;
#define X(n) g.n = reinterpret_cast<decltype(&::n)>(dlsym(library, #n));
    Y_SCENE_GL(X)
#undef X
    return g;
  }
  // One null pointer makes the whole answer false. Driver::ok() includes this check, so a test
  // stops with a message and does not jump through a null pointer halfway through a scene.
  bool complete() const {
    bool all = true;
#define X(n) all = all && n != nullptr;
    Y_SCENE_GL(X)
#undef X
    return all;
  }
};

// Side length shared by the pbuffers, the viewport and the read-back. The three have to agree for
// pictures to be comparable; one picture is 64 * 64 * 4 = 16384 bytes.
constexpr int kSize = 64;

// Compiles a zero-terminated source (the null length array tells GL to look for the terminator)
// and answers the shader name even when compiling failed. EXPECT is used because ASSERT needs a
// function that returns void. The caller owns the shader and deletes it.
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
  // Neither source has a #version line, so both are GLSL ES 1.00, which an ES 3 context also
  // accepts. That is why attribute, varying and gl_FragColor can be used here.
  static const char* vs =
      "attribute vec2 pos; attribute vec2 uv; varying vec2 v;\n"
      "void main() { v = uv; gl_Position = vec4(pos, 0.0, 1.0); }\n";
  static const char* fs =
      "precision mediump float; varying vec2 v; uniform sampler2D tex; uniform vec4 tint;\n"
      "void main() { gl_FragColor = texture2D(tex, v) * tint; }\n";
  // Viewport and clear colour are set on each call, because several tests draw the scene twice in
  // one context, with other clears and routes between, and compare the two pictures byte for byte.
  gl.glViewport(0, 0, kSize, kSize);
  gl.glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);

  GLuint v = compile(gl, GL_VERTEX_SHADER, vs), f = compile(gl, GL_FRAGMENT_SHADER, fs);
  GLuint program = gl.glCreateProgram();
  gl.glAttachShader(program, v);
  gl.glAttachShader(program, f);
  // Attribute locations take effect at the next link, so they have to be bound before
  // glLinkProgram. The glVertexAttribPointer calls below count on 0 for pos and 1 for uv.
  gl.glBindAttribLocation(program, 0, "pos");
  gl.glBindAttribLocation(program, 1, "uv");
  gl.glLinkProgram(program);
  GLint linked = 0;
  gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_EQ(linked, GL_TRUE);
  gl.glUseProgram(program);

  uint8_t texels[4 * 4 * 4];
  // Builds a 4x4 checkerboard whose blue differs in every texel, so a shifted or flipped texture
  // changes the picture. Texel 5 is column 1, row 1: the sum 2 is even, giving 255, 200, 80. Texel
  // 1 is column 0 + 1, sum 1, giving 30, 90, 16. The largest blue is 15 * 16 = 240, so it fits a
  // byte.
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
  // The default minification filter uses mipmaps, and only level 0 is given here, so without this
  // line the texture would be incomplete and sample as black. Nearest filtering also keeps the
  // texel colours unmixed.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // A uniform is set on the program in use, so this has to follow glUseProgram. The value 0 is the
  // number of the texture unit, matching GL_TEXTURE0 above, and not the texture's name.
  gl.glUniform1i(gl.glGetUniformLocation(program, "tex"), 0);

  // Four floats per vertex: position, then texture coordinate. The quad ends at 0.8, so its left
  // edge lies at (-0.8 + 1) / 2 * 64 = 6.4 pixels and a border of the clear colour stays visible
  // around it.
  const GLfloat quad[] = {-0.8f, -0.8f, 0, 0, 0.8f, -0.8f, 1, 0, -0.8f, 0.8f, 0, 1, 0.8f, 0.8f, 1, 1};
  GLuint buffers[2] = {0, 0};
  gl.glGenBuffers(2, buffers);
  gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  // With a buffer bound, the last argument is a byte offset into it and not an address. A vertex
  // takes 16 bytes, with uv starting after the two position floats at byte 8. GL records the
  // buffer bound at this moment, so the glBindBuffer above has to come first.
  gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(0));
  gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
  gl.glEnableVertexAttribArray(0);
  gl.glEnableVertexAttribArray(1);
  gl.glUniform4f(gl.glGetUniformLocation(program, "tint"), 1.0f, 0.9f, 0.8f, 1.0f);
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

  // Vertices 0, 1 and 3 cover the lower right half of the quad, using the attribute pointers set
  // for the first draw. The tint's alpha of 0.5 mixes the two draws: where the texel's green is
  // 200, the first draw leaves 200 * 0.9 = 180 and the blend gives 0.5 * 200 + 0.5 * 180 = 190.
  const GLushort indices[] = {0, 1, 3};
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.glUniform4f(gl.glGetUniformLocation(program, "tint"), 0.2f, 1.0f, 0.4f, 0.5f);
  // The null pointer is offset 0 into the bound element array buffer. Without that binding GL
  // would read indices from client memory at address 0.
  gl.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
  gl.glDisable(GL_BLEND);

  std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // GL holds an error until it is asked for, so this one check speaks for the calls of the whole
  // scene. It also means an error left pending by the caller before drawScene would be reported
  // here.
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  gl.glDeleteBuffers(2, buffers);
  gl.glDeleteTextures(1, &texture);
  // The program is still in use, so GL only marks it for deletion and frees it once it is no
  // longer current. The shaders are still attached to it and go with it.
  gl.glDeleteProgram(program);
  gl.glDeleteShader(v);
  gl.glDeleteShader(f);
  return pixels;
}

// Counts different RGBA values by comparing each pixel with those already seen, which is quick
// enough for a small picture with few colours. memcpy reads four bytes as one number without
// alignment trouble. A tail shorter than four bytes is ignored, and an empty picture gives 0.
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
  // There is no destructor and so no dlclose: a library stays loaded for the rest of the process.
  // That suits the static Driver objects, whose function pointers are used by test after test.
  void* library = nullptr;
  Gl gl;
  // Takes the EGL display, the EGL context and the driver handle of the context to share with, or
  // null. It answers the driver's handle, which the calls below and the core_ entry points take as
  // the context.
  void* (*created)(void*, void*, void*) = nullptr;
  void (*destroyed)(void*) = nullptr;
  void (*setCurrent)(void*) = nullptr;
  void* (*handleOf)(void*) = nullptr;
  void* (*getContext)() = nullptr;
  // The first argument is the target: 0 for the driver itself, 1 for the stereo entry points, 2
  // for the shims. The second names a tools instance whose context is meant; with null, the tests
  // expect the context current on the calling thread to change.
  void (*select)(unsigned int, void*) = nullptr;
  void (*journalOn)(int) = nullptr;
  uint32_t (*journalCount)() = nullptr;
  int (*journalRead)(uint32_t, ystandin_gl2_journal_entry*) = nullptr;
  // Arms an entry point, given by its public name, to fail with a GL error, and disarms it when
  // the error is 0. The answer is 1 for a known name and 0 for an unknown one.
  int (*fail)(const char*, uint32_t) = nullptr;
  // Counts calls made through the stereo entry points: for one public name, or the total when
  // given null.
  uint64_t (*stereoCalls)(const char*) = nullptr;
  uint64_t (*refused)() = nullptr;
  int (*target)(void*) = nullptr;
  uint32_t (*contexts)() = nullptr;
  int (*missing)() = nullptr;
  void (*reset)() = nullptr;

  // The caller chooses the pointer type and nothing compares it with the exported function, so the
  // signature written at the call has to be right. A missing export comes back as null.
  template <typename F>
  F sym(const char* name) const {
    return reinterpret_cast<F>(dlsym(library, name));
  }
  // When the library cannot be opened, the constructor returns with the pointers still null. ok()
  // is then false, and the tests print dlerror() as the reason.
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
  // select is not among the checked pointers: a build can lack that export, as
  // BuildWithoutSelector shows. EveryNameTheToolsLibraryLooksUp checks that the shim driver has
  // it.
  bool ok() const {
    return library && gl.complete() && created && destroyed && setCurrent && handleOf && getContext && journalOn &&
           journalCount && journalRead && fail && stereoCalls && refused && target && contexts && missing && reset;
  }
  // Copies the journal out entry by entry. The count is read once, so entries that arrive while
  // copying are left out, and the result is a snapshot that later calls do not change.
  std::vector<ystandin_gl2_journal_entry> journal() const {
    std::vector<ystandin_gl2_journal_entry> all(journalCount());
    for (uint32_t i = 0; i < all.size(); ++i) journalRead(i, &all[i]);
    return all;
  }
};

// The tests share this one loaded driver, so switches, counters and the journal carry over from
// test to test unless they are reset. The Gl2Standin fixture does that before and after each test.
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
  PFN_gl2TestShimSelectAtInit selectAtInit = nullptr;
  static Shims& get() {
    static Shims s = [] {
      Shims r;
      // dlopen on a library that is already loaded gives a handle to that same copy and not a
      // second one. This is why the counts read here are those written by the shims the driver
      // calls.
      void* library = dlopen(Y3D_GL2_TEST_SHIMS, RTLD_NOW | RTLD_LOCAL);
      if (!library) return r;
      r.count = reinterpret_cast<PFN_gl2TestShimCount>(dlsym(library, "gl2TestShimCount"));
      r.read = reinterpret_cast<PFN_gl2TestShimRead>(dlsym(library, "gl2TestShimRead"));
      r.reset = reinterpret_cast<PFN_gl2TestShimReset>(dlsym(library, "gl2TestShimReset"));
      r.instance = reinterpret_cast<PFN_gl2TestShimInstance>(dlsym(library, "gl2TestShimInstance"));
      r.selectAtInit = reinterpret_cast<PFN_gl2TestShimSelectAtInit>(dlsym(library, "gl2TestShimSelectAtInit"));
      return r;
    }();
    return s;
  }
  bool ok() const { return count && read && reset && instance && selectAtInit; }
  // Copies the calls recorded so far, oldest index first. Later shim calls do not show up in the
  // returned list, so a test that goes on has to ask again.
  std::vector<gl2_test_shim_call> calls() const {
    std::vector<gl2_test_shim_call> all(count());
    for (uint32_t i = 0; i < all.size(); ++i) read(i, &all[i]);
    return all;
  }
  // Counts recorded calls that match both the name and the context handle, so calls for another
  // context do not disturb the number. Names are written without a prefix: "glClear",
  // "ygl2ToolsInit".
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

  // Creates the EGL context and its pbuffer and registers the context with the driver, but leaves
  // the thread's binding alone; makeCurrent() is a separate step. For a shared context both share
  // and shareHandle are needed, since Mesa and the driver each keep their own record of the group.
  explicit TestContext(Driver& d, EGLContext share = EGL_NO_CONTEXT, void* shareHandle = nullptr) : driver(d) {
    Egl& e = Egl::get();
    context = e.context(share);
    surface = e.pbuffer(kSize, kSize);
    handle = driver.created(e.display, context, shareHandle);
  }
  // The order matters. The context is let go first, because the driver keeps a destroyed context
  // alive while it is current. The driver is told next, while the EGL context still exists, since
  // it makes that context current for the tools library's release call. Mesa's surface and context
  // go last.
  ~TestContext() {
    Egl& e = Egl::get();
    if (driver.getContext() == handle) release();
    if (handle) driver.destroyed(handle);
    eglDestroySurface(e.display, surface);
    eglDestroyContext(e.display, context);
  }
  // The driver is told only after EGL has accepted the change, so its idea of the current context
  // does not run ahead of Mesa's. On failure both stay as they were and the caller sees false.
  bool makeCurrent() {
    bool ok = eglMakeCurrent(Egl::get().display, surface, surface, context) == EGL_TRUE;
    if (ok) driver.setCurrent(handle);
    return ok;
  }
  void release() {
    eglMakeCurrent(Egl::get().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    driver.setCurrent(nullptr);
  }
  // The destructor destroys the EGL objects and the driver handle, so a copy would destroy them a
  // second time.
  TestContext(const TestContext&) = delete;
  TestContext& operator=(const TestContext&) = delete;
};

class Gl2Standin : public ::testing::Test {
 protected:
  // The checks come before the resets because the resets go through looked-up function pointers.
  // Tests compare exact numbers, such as one glClear or four refused calls, and need counters that
  // start afresh.
  void SetUp() override {
    ASSERT_TRUE(Egl::get().ok()) << "Mesa's surfaceless EGL is not usable";
    ASSERT_TRUE(shimDriver().ok()) << dlerror();
    ASSERT_TRUE(Shims::get().ok());
    shimDriver().reset();
    Shims::get().reset();
  }
  void TearDown() override {
    shimDriver().reset();
    // A test that stops at a failed ASSERT can leave a context it made by hand current on this
    // thread. Both EGL and the driver are cleared so that the next test begins with nothing
    // current.
    if (shimDriver().getContext()) {
      eglMakeCurrent(Egl::get().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      shimDriver().setCurrent(nullptr);
    }
  }
  Driver& d() { return shimDriver(); }
};

// ---- the table the driver is built from ----

// Spot checks of gl2.def against the driver table's slots written out here: the slot, the name and
// the stereo flag.
TEST(Gl2ApiTable, RowsHoldTheDriverTableSlots) {
  // One expected row, written by hand and independent of gl2.def: an accidental shift in the table
  // moves a name to another slot and no longer matches.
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
  // The table has 338 slots, 0 to 337: 333 filled rows and the five empty ones, 257 to 261. at()
  // throws for a slot outside that range. A slot no row fills keeps -1, so it counts neither as
  // stereo nor as not stereo.
  std::vector<std::string> names(338);
  std::vector<int> stereo(338, -1);
  std::vector<int> empty;
  std::vector<std::string> unslotted;
  int rows = 0;
// gl2.def is a list of macro calls. Defining the macros first and then including it turns each row
// into the statements given here; the exports test includes it again with other definitions.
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
  // Only the value 1 is counted, so the -1 of the empty slots adds nothing. 321 of the 333 filled
  // rows have a stereo entry point and 12 do not.
  int stereoSlots = 0;
  for (int s : stereo) stereoSlots += s == 1 ? 1 : 0;
  EXPECT_EQ(stereoSlots, 321);
}

// ---- exports ----

TEST(Gl2StandinExports, EveryNameTheToolsLibraryLooksUp) {
  // No fixture is used, since only symbols are looked up and no GL context is needed. The check
  // that the fixture would have made is therefore made here.
  Driver& d = shimDriver();
  ASSERT_TRUE(d.ok()) << dlerror();
  EXPECT_EQ(d.missing(), 0);
  // stereoExports counts agreement and not presence: a row adds 1 when it has an s3dAPI_ export
  // and the flag is 1, or has none and the flag is 0. The full number therefore rules out both a
  // missing export and an unwanted one.
  int core = 0, stereoExports = 0, publicExports = 0;
#define Y_GL2(slot, ret, name, params, args, st, origin, ...)         \
  core += dlsym(d.library, "core_" #name) ? 1 : 0;                    \
  stereoExports += (dlsym(d.library, "s3dAPI_" #name) ? 1 : 0) == st; \
  publicExports += dlsym(d.library, #name) ? 1 : 0;
// The two rows without a slot are counted by the same statements, which makes 333 + 2 = 335 names
// expected in each of the three counts.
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

// Leaving the selector out removes that one export, while the context getter, the core_ calls and
// the public calls are still found.
TEST(Gl2StandinExports, BuildWithoutSelector) {
  void* library = dlopen(Y3D_GL2_NOSELECTOR_DRIVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(dlsym(library, "ygl2ToolsJumpTableSelectTarget"), nullptr);
  EXPECT_NE(dlsym(library, "gl2_GetContext"), nullptr);
  EXPECT_NE(dlsym(library, "core_glDrawElements"), nullptr);
  EXPECT_NE(dlsym(library, "glDrawElements"), nullptr);
}

// The library is loaded once and asked three times, so it has to read the variable at each call
// and not at load: unset gives 0, "1" gives 1 and "0" gives 0. The variable belongs to the whole
// process, so it is removed again at the end for the tests that follow.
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
  // The reference context is made, used and destroyed with no driver involved, and it is gone
  // before the first driver context is made. The expected pixels thus depend on Mesa alone.
  EGLContext reference = e.context();
  EGLSurface referenceSurface = e.pbuffer(kSize, kSize);
  ASSERT_TRUE(eglMakeCurrent(e.display, referenceSurface, referenceSurface, reference));
  std::vector<uint8_t> expected = drawScene(Gl::mesa());
  eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroySurface(e.display, referenceSurface);
  eglDestroyContext(e.display, reference);
  // Guards the comparison below: if the scene failed to draw, blank pictures would be equal to
  // each other and the test would pass without showing anything.
  ASSERT_GE(distinctColours(expected), 4u) << "the scene draws something";

  static Driver product(Y3D_GL2_PRODUCT_DRIVER);
  // Each pass makes and destroys its own TestContext, and the release at the end leaves the thread
  // without a context before the other build takes over. A new context is expected to start with
  // target 0, so nothing is selected here.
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

  // The null instance leaves the driver to use the context current on this thread, which is why
  // the context is made current first.
  d().select(2, nullptr);
  EXPECT_EQ(d().target(c.handle), 2);
  d().journalOn(1);
  gl.glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glViewport(0, 0, kSize, kSize);  // the shim library has no shim_glViewport: the driver's own
  EXPECT_EQ(shims.callsOf("glClearColor", c.handle), 1u);
  EXPECT_EQ(shims.callsOf("glClear", c.handle), 1u);
  // The list is compared in full, so an extra or doubled driver call fails too. Two entries come
  // from shims calling back, and the third comes straight from the driver.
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
  // A green pixel shows that the calls went all the way to Mesa through the shims and were not
  // merely recorded by them. The read comes after the journal was copied, so it is not in the list
  // above.
  gl.glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[1], 255);

  d().select(0, nullptr);
  EXPECT_EQ(d().target(c.handle), 0);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(shims.callsOf("glClear", c.handle), 1u) << "back on the driver";
  // The same scene is drawn twice in one context, through the shims and then directly. Equal
  // pictures mean that the shims pass arguments on unchanged, including the pointers to vertex,
  // index and texture data.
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
  // Neither context is current anywhere yet. The tools library has already started an instance for
  // each during construction, and those instances are what the selector is given below.
  TestContext a(d()), b(d());
  void* instanceA = Shims::get().instance(a.handle);
  void* instanceB = Shims::get().instance(b.handle);
  ASSERT_NE(instanceA, nullptr);
  ASSERT_NE(instanceB, nullptr);
  // The new thread has no current context, so the instance is the only thing that can point to b.
  // The target of a has to stay 0, which shows that the selection does not spread to other
  // contexts.
  std::thread socket([&] { d().select(2, instanceB); });
  socket.join();
  EXPECT_EQ(d().target(a.handle), 0);
  EXPECT_EQ(d().target(b.handle), 2);

  // The selection was made on another thread before b was current. It belongs to the context and
  // not to a thread, so it holds when b becomes current here.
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
  // Drawn first with target 0 as the picture to compare with. It also shows that plain calls leave
  // the stereo counter at 0.
  std::vector<uint8_t> direct = drawScene(gl);
  EXPECT_EQ(d().stereoCalls(nullptr), 0u);

  d().select(1, nullptr);
  EXPECT_EQ(d().target(c.handle), 1);
  std::vector<uint8_t> stereo = drawScene(gl);
  EXPECT_TRUE(stereo == direct);
  // drawScene makes one call of each draw function, so exactly 1 is expected: a stereo entry point
  // that came back through the public name would count more.
  EXPECT_EQ(d().stereoCalls("glDrawArrays"), 1u);
  EXPECT_EQ(d().stereoCalls("glDrawElements"), 1u);
  // The total is taken before a call that has no stereo version. It has to stay the same
  // afterwards, while the query name must still be generated by the driver's own function.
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
  // An unknown target number is ignored and the context keeps the one it had, here 0.
  d().select(7, nullptr);  // no such target
  EXPECT_EQ(d().target(c.handle), 0);
  c.release();
}

// ---- one thread, one context ----

TEST_F(Gl2Standin, CallForAContextCurrentElsewhereIsRefused) {
  // The context is cleared to blue here. The other thread tries to clear it to red, so one pixel
  // at the end tells whether any of its calls got through.
  TestContext a(d());
  ASSERT_TRUE(a.makeCurrent());
  const Gl& gl = d().gl;
  gl.glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  // The core_ entry points take the context handle as first argument, so unlike the public calls
  // they can be asked for a context that is not current on the thread.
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
    // The first query gives the refusal's error and the second shows that it was raised once.
    // getError then uses this thread's own handle and is accepted, so it does not add to the
    // refused count.
    EXPECT_EQ(d().gl.glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(d().gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(getError(mine.handle), static_cast<GLenum>(GL_NO_ERROR));
    mine.release();
  });
  other.join();
  // Four refusals: the colour, the clear, the clear for the made-up handle and the read. The
  // journal shows three of them under a's handle, since the made-up handle is not a's.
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
  // Creating outer has already started an instance of its own. Clearing the shims' record makes
  // the new context's start call the first entry below.
  Shims::get().reset();
  d().journalOn(1);
  void* handle = nullptr;
  EGLContext context = e.context();
  handle = d().created(e.display, context, outer.handle);
  ASSERT_NE(handle, nullptr);
  // Registering the same EGL context again answers the same handle. That the shims have recorded a
  // single start afterwards shows that no second instance was made.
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

  // Taken while both contexts are alive, so the count after the destruction has to be exactly one
  // lower.
  uint32_t alive = d().contexts();
  d().destroyed(handle);
  calls = Shims::get().calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_STREQ(calls[1].name, "ygl2ToolsRelease");
  EXPECT_EQ(calls[1].handle, handle);
  // outer is current on the thread at this moment, so the driver has to switch to the dying
  // context for the release call and then switch back. The checks below find outer current again.
  EXPECT_EQ(calls[1].current, handle);
  EXPECT_EQ(calls[1].instance, calls[0].instance);
  EXPECT_EQ(d().handleOf(context), nullptr);
  EXPECT_EQ(d().contexts(), alive - 1);
  EXPECT_EQ(eglGetCurrentContext(), outer.context);
  // Mesa's context is destroyed only now because the driver still needed it for the release call
  // made inside destroyed().
  eglDestroyContext(e.display, context);

  // Entries of other contexts are filtered out by handle. What is left has to match the expected
  // life of one context in full and in order; the driver call made by the shim appears before the
  // entry for the start itself.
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

// A selection made while the tools library starts a context's instance goes to that context,
// whatever is current on the thread: another context, one given up while still current, or none.
TEST_F(Gl2Standin, SelectionDuringTheInstancesStartGoesToTheNewContext) {
  Egl& e = Egl::get();
  // Makes the shim library call the selector with target 2 from inside its start function. It
  // stays on until set back to -1 at the end of the test.
  Shims::get().selectAtInit(2);
  struct Case {
    const char* what;
    bool outerCurrent, outerGivenUp;
  } cases[] = {{"another context current", true, false},
               {"a given-up context still current", true, true},
               {"nothing current", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EGLContext outerContext = e.context();
    EGLSurface surface = e.pbuffer(kSize, kSize);
    void* outer = d().created(e.display, outerContext, nullptr);
    if (c.outerCurrent) {
      ASSERT_TRUE(eglMakeCurrent(e.display, surface, surface, outerContext));
      d().setCurrent(outer);
    }
    // outer was itself created with the switch on and so was given target 2. It is put back to 0
    // through its instance, or the check below could not tell an untouched outer from one that was
    // selected again by mistake. This has to happen before outer is given up.
    d().select(0, Shims::get().instance(outer));
    if (c.outerGivenUp) d().destroyed(outer);

    EGLContext context = e.context();
    void* handle = d().created(e.display, context, nullptr);
    EXPECT_EQ(d().target(handle), 2) << "the new context calls the shims";
    if (c.outerCurrent) {
      EXPECT_EQ(d().target(outer), 0) << "the current one is left as it was";
    }

    d().destroyed(handle);
    eglDestroyContext(e.display, context);
    // The thread lets outer go before the driver is told to destroy it. Where outer was given up
    // earlier, this release is what ends it, so destroyed() must not be called for it a second
    // time.
    eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    d().setCurrent(nullptr);
    if (!c.outerGivenUp) d().destroyed(outer);
    eglDestroySurface(e.display, surface);
    eglDestroyContext(e.display, outerContext);
  }
  Shims::get().selectAtInit(-1);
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
    // The tools library's release runs right away, but the driver context itself stays: the count
    // is still one above the start, getContext() still answers it and drawing still works. It is
    // dropped when setCurrent(nullptr) is called.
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
      // Made current without a surface, which is enough since nothing is drawn on this thread.
      ASSERT_TRUE(eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context));
      d().setCurrent(handle);
      // EGL's binding is undone but setCurrent(nullptr) is left out on purpose for this case. Only
      // the end of the thread can clear the driver's binding; if it did not, destroyed() would
      // treat the context as still current and the count would stay one too high.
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
  // Each state is read back in a different way: glIsEnabled for the initial value, glGetBooleanv
  // after enabling and glGetIntegerv after disabling. i starts at -1, so a query that writes
  // nothing cannot pass for 0. The error check then shows that no call was turned down as an
  // unknown enum.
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
  // GL_TEXTURE_2D is not a comparison function, so the call is refused as a whole. The function
  // set before it has to survive.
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
  // The number is not a capability the driver knows, so the call goes on to Mesa, and Mesa's error
  // comes back to the program.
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

  // Asking with room for no groups and a null array gives just the count. Starting at -1 tells an
  // answer of 0 apart from no answer.
  GLint groups = -1;
  getGroups(h, &groups, 0, nullptr);
  EXPECT_EQ(groups, 2) << "the driver's own counters (tests/integration/test_gl2_counters.cpp)";
  GLuint monitors[2] = {0, 0};
  gen(h, 2, monitors);
  EXPECT_NE(monitors[0], 0u);
  EXPECT_NE(monitors[0], monitors[1]);
  GLuint value = 7;
  GLint written = -1;
  // A monitor that was never run has no result yet, so the preset 7 has to become 0.
  data(h, monitors[0], GL_PERFMON_RESULT_AVAILABLE_AMD, 4, &value, &written);
  EXPECT_EQ(value, 0u);
  // Starting a running monitor is an error, but the first start stays valid: the end that follows
  // completes it and the result becomes available.
  begin(h, monitors[0]);
  begin(h, monitors[0]);
  EXPECT_EQ(getError(h), static_cast<GLenum>(GL_INVALID_OPERATION));
  end(h, monitors[0]);
  // Sizes are in bytes: room for 4 holds one value, and 4 are reported as written. The result
  // itself is empty because no counter was selected for this monitor.
  data(h, monitors[0], GL_PERFMON_RESULT_AVAILABLE_AMD, 4, &value, &written);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(written, 4);
  data(h, monitors[0], GL_PERFMON_RESULT_AMD, 4, &value, &written);
  EXPECT_EQ(written, 0) << "no counters: an empty result";
  EXPECT_EQ(getError(h), static_cast<GLenum>(GL_NO_ERROR));
  GLuint type = 0;
  info(h, 9, 0, GL_COUNTER_TYPE_AMD, &type);
  EXPECT_EQ(type, 0u) << "there is no group 9";
  del(h, 2, monitors);
  begin(h, monitors[1]);
  EXPECT_EQ(getError(h), static_cast<GLenum>(GL_INVALID_VALUE));

  // The GPU scope touches no GL state and answers on any thread: no counters, no buffer.
  auto setCounter = d().sym<int (*)(void*, unsigned char, const char*, unsigned, unsigned*)>("core_glSetGpuScopeCounterTSVR");
  auto phase = d().sym<const char* (*)(void*, unsigned)>("core_glGetGpuScopePhaseInfoTSVR");
  auto scopeData = d().sym<int (*)(void*, void*, unsigned, unsigned)>("core_glGetGpuScopeCounterDataTSVR");
  ASSERT_TRUE(setCounter && phase && scopeData);
  // This thread has no current context, yet the three calls are answered and the refused count
  // stays 0. The outputs start from other values (99, and 1 to 4), so the zeros expected after the
  // calls must have been written by them.
  std::thread socket([&] {
    unsigned size = 99;
    setCounter(h, 1, "SP", 3, &size);
    EXPECT_EQ(size, 0u);
    const char* name = phase(h, 1);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(phase(h, 6), "") << "phases 1 to 5 only";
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
  // This mode belongs to the driver as a whole and not to a context, so it is accepted with a null
  // handle, can be switched off by a thread with no context, and is visible through glIsEnabled in
  // c.
  enable(nullptr, GL_PERFMON_GLOBAL_MODE_TSVR);
  EXPECT_EQ(d().gl.glIsEnabled(GL_PERFMON_GLOBAL_MODE_TSVR), GL_TRUE);
  std::thread other([&] { disable(nullptr, GL_PERFMON_GLOBAL_MODE_TSVR); });
  other.join();
  EXPECT_EQ(d().gl.glIsEnabled(GL_PERFMON_GLOBAL_MODE_TSVR), GL_FALSE);
  EXPECT_EQ(d().refused(), 0u);
  // The same null handle is refused for an ordinary capability. There is no context to name in the
  // error, so it goes to the one current on the calling thread, and blending there stays off.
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
  // The surface is cleared to green and the framebuffer object bound later to red, so the colour
  // read back tells which of the two was read.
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
  // Alignment 8 would disturb a read that used the program's setting: a row of three RGBA pixels
  // has 12 bytes, would be padded to 16, and two rows would reach byte 28 of a 24-byte array.
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 8);

  auto readInternal = d().sym<void (*)(void*, int, int, int, int, unsigned, unsigned, unsigned, void*, unsigned,
                                       unsigned, unsigned)>("glReadPixelsInternal");
  ASSERT_NE(readInternal, nullptr);
  // The fill value 0xEE is neither 0 nor 255, so any pixel the read leaves untouched fails both
  // checks below.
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
  // An ordinary read after the internal one still gets the red of the framebuffer object. This
  // confirms by effect what the two state queries report.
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

// ---- the vendor's object queries ----

// The driver's own exports for the vendor's object queries, context handle first.
struct VendorQueries {
  using Enumerate = void (*)(void*, GLuint*, GLint, GLint*);
  // The seven enumerations share one signature: context handle, array for the names, its capacity
  // in names, and where to write the count.
  Enumerate textures = nullptr, buffers = nullptr, renderbuffers = nullptr, framebuffers = nullptr, shaders = nullptr,
            programs = nullptr, samplers = nullptr;
  // Takes a pair of words that says what is asked, then the room in bytes, the buffer, and where
  // to write the number of bytes. The other enumerations above count in names, so the two must not
  // be mixed up.
  void (*get)(void*, const GLuint*, GLsizei, void*, GLsizei*) = nullptr;
  void (*level)(void*, GLuint, GLenum, GLint, GLenum, GLint*) = nullptr;
  void (*subImage)(void*, GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum,
                   void*) = nullptr;
  void (*bufferPointer)(void*, GLenum, void**) = nullptr;
  GLboolean (*isBinary)(void*, GLuint) = nullptr;
  void (*binarySource)(void*, GLuint, GLenum, GLchar*, GLint*) = nullptr;
  void (*stats)(void*, GLuint, GLsizei, GLsizei*, GLchar*) = nullptr;
  // A switch inside the driver and not tied to a context, so a test that turns it on has to turn
  // it off again.
  void (*fullStats)(int) = nullptr;

  explicit VendorQueries(const Driver& d) {
    textures = d.sym<Enumerate>("core_glExtGetTexturesTSVR");
    buffers = d.sym<Enumerate>("core_glExtGetBuffersTSVR");
    renderbuffers = d.sym<Enumerate>("core_glExtGetRenderbuffersTSVR");
    framebuffers = d.sym<Enumerate>("core_glExtGetFramebuffersTSVR");
    shaders = d.sym<Enumerate>("core_glExtGetShadersTSVR");
    programs = d.sym<Enumerate>("core_glExtGetProgramsTSVR");
    samplers = d.sym<Enumerate>("core_glExtGetSamplersTSVR");
    get = d.sym<decltype(get)>("core_glExtGetTSVR");
    level = d.sym<decltype(level)>("core_glExtGetTexLevelParameterivTSVR");
    subImage = d.sym<decltype(subImage)>("core_glExtGetTexSubImageTSVR");
    bufferPointer = d.sym<decltype(bufferPointer)>("core_glExtGetBufferPointervTSVR");
    isBinary = d.sym<decltype(isBinary)>("core_glExtIsProgramBinaryTSVR");
    binarySource = d.sym<decltype(binarySource)>("core_glExtGetProgramBinarySourceTSVR");
    stats = d.sym<decltype(stats)>("core_glGetShaderStatsTSVR");
    fullStats = d.sym<decltype(fullStats)>("ystandinGL2TestFullShaderStats");
  }
  bool ok() const {
    return textures && buffers && renderbuffers && framebuffers && shaders && programs && samplers && get && level &&
           subImage && bufferPointer && isBinary && binarySource && stats && fullStats;
  }
  // Starts from -7, a value no row of the tests expects. A query that writes nothing therefore
  // shows up as a wrong answer and not as a believable 0.
  GLint param(void* ctx, GLuint texture, GLenum face, GLint lvl, GLenum pname) const {
    GLint v = -7;
    level(ctx, texture, face, lvl, pname, &v);
    return v;
  }
};

// All names of an enumeration: the count first, then the names with that capacity.
std::vector<GLuint> listed(VendorQueries::Enumerate e, void* ctx) {
  // A null array asks for the number of names. The second call offers exactly that much room and
  // has to report the same number again, which holds as long as no objects are made or deleted in
  // between.
  GLint count = -1;
  e(ctx, nullptr, 0, &count);
  std::vector<GLuint> names(count > 0 ? static_cast<size_t>(count) : 0);
  GLint written = -1;
  e(ctx, names.data(), count, &written);
  EXPECT_EQ(written, count);
  return names;
}

// The names of a glExtGetTSVR object query (answered in bytes).
std::vector<GLuint> listedBytes(const VendorQueries& q, void* ctx, GLuint pname) {
  const GLuint query[2] = {pname, 0};
  GLsizei bytes = -1;
  q.get(ctx, query, 0, nullptr, &bytes);
  // The answer is in bytes and a name takes four: 8 bytes mean two names. The room offered in the
  // second call is turned back into bytes.
  std::vector<GLuint> names(bytes > 0 ? static_cast<size_t>(bytes) / 4 : 0);
  GLsizei written = -1;
  q.get(ctx, query, static_cast<GLsizei>(names.size() * 4), names.data(), &written);
  EXPECT_EQ(written, bytes);
  return names;
}

class Gl2StandinQueries : public Gl2Standin {
 protected:
  void SetUp() override {
    Gl2Standin::SetUp();
    ASSERT_TRUE(q.ok());
  }
  // The entry points are looked up when the fixture object is built, before SetUp runs, so SetUp
  // can check them right after the base class has checked the driver.
  VendorQueries q{shimDriver()};
};

// Every kind is listed in ascending order with only the names that are objects (a generated name
// of a bind-created kind is none until bound), never more than the capacity, and without deleted
// names; another thread's enumeration answers the same.
TEST_F(Gl2StandinQueries, EnumerationsListLiveObjectsInOrderWithinCapacity) {
  TestContext c(d());
  ASSERT_TRUE(c.makeCurrent());
  const Gl& gl = d().gl;
  // Wraps the calls of one object kind so that a single loop can test them all. The last two kinds
  // are listed through the byte-counting query and the others through their own enumeration, and
  // list hides that difference.
  struct Kind {
    const char* name;
    std::function<void(GLsizei, GLuint*)> gen;
    std::function<void(GLuint)> bind;  // makes the name an object
    std::function<void(GLsizei, const GLuint*)> del;
    std::function<std::vector<GLuint>(void*)> list;
  };
  const Kind kinds[] = {
      {"textures", gl.glGenTextures, [&](GLuint n) { gl.glBindTexture(GL_TEXTURE_2D, n); }, gl.glDeleteTextures,
       [&](void* h) { return listed(q.textures, h); }},
      {"buffers", gl.glGenBuffers, [&](GLuint n) { gl.glBindBuffer(GL_ARRAY_BUFFER, n); }, gl.glDeleteBuffers,
       [&](void* h) { return listed(q.buffers, h); }},
      {"renderbuffers", gl.glGenRenderbuffers, [&](GLuint n) { gl.glBindRenderbuffer(GL_RENDERBUFFER, n); },
       gl.glDeleteRenderbuffers, [&](void* h) { return listed(q.renderbuffers, h); }},
      {"framebuffers", gl.glGenFramebuffers, [&](GLuint n) { gl.glBindFramebuffer(GL_FRAMEBUFFER, n); },
       gl.glDeleteFramebuffers, [&](void* h) { return listed(q.framebuffers, h); }},
      {"vertex arrays", gl.glGenVertexArrays, [&](GLuint n) { gl.glBindVertexArray(n); }, gl.glDeleteVertexArrays,
       [&](void* h) { return listedBytes(q, h, GL_EXT_GET_VERTEX_ARRAYS_TSVR); }},
      {"transform feedbacks", gl.glGenTransformFeedbacks,
       [&](GLuint n) { gl.glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, n); }, gl.glDeleteTransformFeedbacks,
       [&](void* h) { return listedBytes(q, h, GL_EXT_GET_TRANSFORM_FEEDBACKS_TSVR); }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    GLuint names[3] = {};
    k.gen(3, names);
    // Bound in reverse order, so a driver that listed names in the order they became objects would
    // not give the ascending list. names[1] is left unbound on purpose.
    k.bind(names[2]);
    k.bind(names[0]);
    k.bind(0);
    // GL does not promise that generated names ascend, so the expected order is worked out and not
    // assumed.
    std::vector<GLuint> want = {std::min(names[0], names[2]), std::max(names[0], names[2])};
    EXPECT_EQ(k.list(c.handle), want) << "names[1] was generated, never bound";
    std::vector<GLuint> fromThread;
    // The thread has no current context and names c by its handle. The list must therefore come
    // from the driver's own records.
    std::thread([&] { fromThread = k.list(c.handle); }).join();
    EXPECT_EQ(fromThread, want);
    k.del(3, names);
    EXPECT_TRUE(k.list(c.handle).empty());
  }

  // A capacity below the count: that many names, and count says how many were written.
  GLuint t[3] = {};
  gl.glGenTextures(3, t);
  for (GLuint n : t) gl.glBindTexture(GL_TEXTURE_2D, n);
  // With room for two of the three textures, count reports the 2 written and not the total. The
  // untouched third element shows that nothing went past the capacity.
  GLuint out[3] = {0xAAAA, 0xAAAA, 0xAAAA};
  GLint count = -1;
  q.textures(c.handle, out, 2, &count);
  EXPECT_EQ(count, 2);
  EXPECT_LT(out[0], out[1]);
  EXPECT_EQ(out[2], 0xAAAAu);
  gl.glDeleteTextures(3, t);

  // Samplers exist once generated; shaders and programs once created, until Mesa lets them go.
  GLuint sampler = 0;
  gl.glGenSamplers(1, &sampler);
  EXPECT_EQ(listed(q.samplers, c.handle), std::vector<GLuint>{sampler});
  gl.glDeleteSamplers(1, &sampler);
  EXPECT_TRUE(listed(q.samplers, c.handle).empty());
  GLuint shader = gl.glCreateShader(GL_VERTEX_SHADER), program = gl.glCreateProgram();
  gl.glAttachShader(program, shader);
  // A deleted shader lives on while it is attached to a program, so it is still listed. Deleting
  // the program frees both, and the two lists become empty together.
  gl.glDeleteShader(shader);
  EXPECT_EQ(listed(q.shaders, c.handle), std::vector<GLuint>{shader}) << "still attached";
  EXPECT_EQ(listed(q.programs, c.handle), std::vector<GLuint>{program});
  gl.glDeleteProgram(program);
  EXPECT_TRUE(listed(q.shaders, c.handle).empty());
  EXPECT_TRUE(listed(q.programs, c.handle).empty());
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  c.release();
}

// The level parameters of the images a texture was given, by each way of specifying them.
TEST_F(Gl2StandinQueries, TextureLevelParametersFollowTheSpecifiedImages) {
  TestContext c(d());
  ASSERT_TRUE(c.makeCurrent());
  const Gl& gl = d().gl;
  // Each texture is specified in its own way: plain image, immutable cube storage, array image,
  // generated mipmaps, compressed image, and bound with no image. The driver has to follow each
  // path to know the images.
  GLuint tex[6] = {};
  gl.glGenTextures(6, tex);
  gl.glBindTexture(GL_TEXTURE_2D, tex[0]);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 4, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, nullptr);
  gl.glBindTexture(GL_TEXTURE_CUBE_MAP, tex[1]);
  gl.glTexStorage2D(GL_TEXTURE_CUBE_MAP, 3, GL_RGBA8, 16, 16);
  gl.glBindTexture(GL_TEXTURE_2D_ARRAY, tex[2]);
  gl.glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_R32F, 4, 2, 3, 0, GL_RED, GL_FLOAT, nullptr);
  gl.glBindTexture(GL_TEXTURE_2D, tex[3]);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.glGenerateMipmap(GL_TEXTURE_2D);
  gl.glBindTexture(GL_TEXTURE_2D, tex[4]);
  const uint8_t etc2[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A 4x4 image in this format is a single block of 8 bytes. What the bytes decode to does not
  // matter, since only the image's parameters are asked for.
  gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB8_ETC2, 4, 4, 0, sizeof etc2, etc2);
  gl.glBindTexture(GL_TEXTURE_2D, tex[5]);  // bound, never given an image
  ASSERT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  const GLenum kPosX = GL_TEXTURE_CUBE_MAP_POSITIVE_X, kNegY = GL_TEXTURE_CUBE_MAP_NEGATIVE_Y;
  // Face 0 stands for a query without a face. The rows expect a 2D texture to answer even when a
  // cube face is given, and a cube map to answer for face 0 and its real faces but not for
  // GL_TEXTURE_2D.
  struct Row {
    GLuint texture;
    GLenum face;
    GLint level;
    GLint target, valid, width, height, depth, internalFormat, format, type, levels;
  };
  // The last column is the length of the mipmap chain, not how many levels were given: 8x4 halves
  // to 4, 2 and 1, so tex[0] has 4 although only level 0 exists. Immutable storage reports the 3
  // levels it was made with. A level without an image still gives the texture's target and chain
  // length but zeros for the rest; an unknown name gives zeros throughout.
  const Row rows[] = {
      {tex[0], 0, 0, GL_TEXTURE_2D, 1, 8, 4, 1, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 4},
      {tex[0], kPosX, 0, GL_TEXTURE_2D, 1, 8, 4, 1, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 4},
      {tex[0], 0, 1, GL_TEXTURE_2D, 0, 0, 0, 0, 0, 0, 0, 4},
      {tex[1], 0, 0, GL_TEXTURE_CUBE_MAP, 1, 16, 16, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 3},
      {tex[1], kNegY, 2, GL_TEXTURE_CUBE_MAP, 1, 4, 4, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 3},
      {tex[1], kNegY, 3, GL_TEXTURE_CUBE_MAP, 0, 0, 0, 0, 0, 0, 0, 3},
      {tex[1], GL_TEXTURE_2D, 0, GL_TEXTURE_CUBE_MAP, 0, 0, 0, 0, 0, 0, 0, 3},
      {tex[2], 0, 0, GL_TEXTURE_2D_ARRAY, 1, 4, 2, 3, GL_R32F, GL_RED, GL_FLOAT, 3},
      {tex[3], 0, 3, GL_TEXTURE_2D, 1, 1, 1, 1, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4},
      {tex[4], 0, 0, GL_TEXTURE_2D, 1, 4, 4, 1, GL_COMPRESSED_RGB8_ETC2, GL_COMPRESSED_RGB8_ETC2, 0, 3},
      {tex[5], 0, 0, GL_TEXTURE_2D, 0, 0, 0, 0, 0, 0, 0, 0},
      {0xBEEF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  auto check = [&](const Row& r) {
    SCOPED_TRACE(testing::Message() << "texture " << r.texture << " face 0x" << std::hex << r.face << " level "
                                    << std::dec << r.level);
    EXPECT_EQ(q.param(c.handle, r.texture, r.face, r.level, GL_TEXTURE_TARGET_TSVR), r.target);
    EXPECT_EQ(q.param(c.handle, r.texture, r.face, r.level, GL_TEXTURE_IMAGE_VALID_TSVR), r.valid);
    EXPECT_EQ(q.param(c.handle, r.texture, r.face, r.level, GL_TEXTURE_WIDTH_TSVR), r.width);
    EXPECT_EQ(q.param(c.handle, r.texture, r.face, r.level, GL_TEXTURE_HEIGHT_TSVR), r.height);
    EXPECT_EQ(q.param(c.handle, r.texture, r.face, r.level, GL_TEXTURE_DEPTH_TSVR), r.depth);
    EXPECT_EQ(q.param(c.handle, r.texture, r.face, r.level, GL_TEXTURE_INTERNAL_FORMAT_TSVR), r.internalFormat);
    EXPECT_EQ(q.param(c.handle, r.texture, r.face, r.level, GL_TEXTURE_FORMAT_TSVR), r.format);
    EXPECT_EQ(q.param(c.handle, r.texture, r.face, r.level, GL_TEXTURE_TYPE_TSVR), r.type);
    EXPECT_EQ(q.param(c.handle, r.texture, r.face, r.level, GL_TEXTURE_NUM_LEVELS_TSVR), r.levels);
  };
  for (const Row& r : rows) check(r);
  // The driver answers from what it tracked, on any thread.
  std::thread([&] { check(rows[4]); }).join();
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the queries leave no error";

  // A call Mesa refuses specifies nothing, and its error stays the program's.
  gl.glBindTexture(GL_TEXTURE_2D, tex[0]);
  // A width of -1 makes Mesa refuse the image, so level 1 has to stay without one. The parameter
  // query runs while the error is pending and must not take it: the program still reads it
  // afterwards.
  gl.glTexImage2D(GL_TEXTURE_2D, 1, GL_RGB, -1, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(q.param(c.handle, tex[0], 0, 1, GL_TEXTURE_IMAGE_VALID_TSVR), 0);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  GLint untouched = -7;
  q.level(c.handle, tex[0], 0, 0, 0x1234, &untouched);
  EXPECT_EQ(untouched, -7);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
  // Deleted: nothing is left of it.
  gl.glDeleteTextures(6, tex);
  EXPECT_EQ(q.param(c.handle, tex[1], 0, 0, GL_TEXTURE_TARGET_TSVR), 0);
  c.release();
}

// The program's read state: every binding and pack setting a read-back may change.
struct PackState {
  GLint readFramebuffer, packBuffer, alignment, rowLength, skipRows, skipPixels, texture2D, activeUnit;
  static PackState of(const Gl& gl) {
    PackState s{};
    gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
    gl.glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &s.packBuffer);
    gl.glGetIntegerv(GL_PACK_ALIGNMENT, &s.alignment);
    gl.glGetIntegerv(GL_PACK_ROW_LENGTH, &s.rowLength);
    gl.glGetIntegerv(GL_PACK_SKIP_ROWS, &s.skipRows);
    gl.glGetIntegerv(GL_PACK_SKIP_PIXELS, &s.skipPixels);
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture2D);
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeUnit);
    return s;
  }
  // Comparing the raw bytes works because the struct holds only GLint members and so has no
  // padding. A member of another size could bring padding and break the comparison.
  bool operator==(const PackState& o) const { return memcmp(this, &o, sizeof o) == 0; }
};

// A level read back equals what was uploaded, tightly packed whatever the program's pack state,
// without a byte past the region, and the program's framebuffer, pack buffer and pack settings
// (and a pending GL error of its own) are as they were.
TEST_F(Gl2StandinQueries, TexSubImageReadsALevelAndPutsTheStateBack) {
  TestContext c(d());
  ASSERT_TRUE(c.makeCurrent());
  const Gl& gl = d().gl;
  // Neighbouring bytes differ by 7 and wrap at 256: seed 1 gives 1, 8, 15 and so on. Since 7 is
  // odd, a value returns only after 256 bytes, so data shifted by a pixel or a row does not look
  // the same.
  auto pattern = [](size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
  };
  GLuint tex[3] = {}, framebuffer = 0, pack = 0;
  gl.glGenTextures(3, tex);
  // Needed for the 3x3 RGB faces: a row has 9 bytes, and with the default alignment of 4 GL would
  // step 12 bytes per row and read up to byte 33 of a 27-byte array.
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  std::vector<uint8_t> rgba0 = pattern(4 * 4 * 4, 1), rgba1 = pattern(2 * 2 * 4, 50), rgb = pattern(3 * 3 * 3, 90);
  gl.glBindTexture(GL_TEXTURE_2D, tex[0]);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba0.data());
  gl.glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba1.data());
  std::vector<uint8_t> layers = pattern(2 * 2 * 4 * 3, 7);
  gl.glBindTexture(GL_TEXTURE_2D_ARRAY, tex[1]);
  gl.glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 2, 2, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, layers.data());
  gl.glBindTexture(GL_TEXTURE_CUBE_MAP, tex[2]);
  // Only the negative Y face gets the rgb data and the other five share another pattern, so
  // reading the wrong face gives the wrong bytes. A face takes 3 * 3 * 3 = 27 bytes.
  for (GLenum f = GL_TEXTURE_CUBE_MAP_POSITIVE_X; f <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++f)
    gl.glTexImage2D(f, 0, GL_RGB, 3, 3, 0, GL_RGB, GL_UNSIGNED_BYTE,
                    f == GL_TEXTURE_CUBE_MAP_NEGATIVE_Y ? rgb.data() : pattern(27, 0).data());
  // The program's own read state, far from the defaults.
  gl.glGenFramebuffers(1, &framebuffer);
  // This framebuffer has no attachment and is incomplete, so a read through it would fail. The
  // driver has to use one of its own and put this one back.
  gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl.glGenBuffers(1, &pack);
  // While a pack buffer is bound, GL takes the destination of a read as an offset into it, so the
  // driver has to unbind it to write to the caller's memory.
  gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, pack);
  // With these settings an RGBA read would not start at byte 0. A row of 7 pixels is 28 bytes,
  // padded to 32; skipping one row and two pixels puts the first pixel at 32 + 8 = 40. Tightly
  // packed output therefore shows that the driver set its own values.
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 8);
  gl.glPixelStorei(GL_PACK_ROW_LENGTH, 7);
  gl.glPixelStorei(GL_PACK_SKIP_ROWS, 1);
  gl.glPixelStorei(GL_PACK_SKIP_PIXELS, 2);
  gl.glBindTexture(GL_TEXTURE_2D, tex[0]);
  ASSERT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const PackState before = PackState::of(gl);
  gl.glEnable(0x1234);  // the program's own error, pending across the reads

  struct Read {
    const char* what;
    GLenum target;
    GLint level, x, y, z;
    GLsizei w, h, d;
    GLenum format;
    std::vector<uint8_t> want;
  };
  std::vector<uint8_t> sub;  // texels (1,1)-(2,2) of level 0
  // Cuts the expected region out of the 4 pixel wide image. For y = 1 it takes bytes 20 to 27, for
  // y = 2 bytes 36 to 43: two pixels of four bytes from each row.
  for (int y = 1; y < 3; ++y) sub.insert(sub.end(), rgba0.begin() + (y * 4 + 1) * 4, rgba0.begin() + (y * 4 + 3) * 4);
  std::vector<uint8_t> rgbOfLevel1;
  // Drops the alpha byte of every pixel, so 16 bytes become the 12 that a read as RGB should give.
  for (size_t i = 0; i < rgba1.size(); i += 4) rgbOfLevel1.insert(rgbOfLevel1.end(), &rgba1[i], &rgba1[i + 3]);
  // Each row gives the region, the format and the bytes expected. A layer of the array texture has
  // 2 * 2 * 4 = 16 bytes, so layers 1 and 2 are what follows the first 16.
  const Read reads[] = {
      {"level 0", GL_TEXTURE_2D, 0, 0, 0, 0, 4, 4, 1, GL_RGBA, rgba0},
      {"level 1", GL_TEXTURE_2D, 1, 0, 0, 0, 2, 2, 1, GL_RGBA, rgba1},
      {"a region", GL_TEXTURE_2D, 0, 1, 1, 0, 2, 2, 1, GL_RGBA, sub},
      {"as RGB", GL_TEXTURE_2D, 1, 0, 0, 0, 2, 2, 1, GL_RGB, rgbOfLevel1},
      {"layers 1 and 2", GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, 2, 2, 2, GL_RGBA,
       std::vector<uint8_t>(layers.begin() + 16, layers.end())},
      {"a cube face", GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, 0, 0, 0, 3, 3, 1, GL_RGB, rgb},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.what);
    // Sixteen spare bytes after the expected size catch a read that writes too far, for instance
    // through row padding.
    std::vector<uint8_t> out(r.want.size() + 16, 0xEE);
    q.subImage(c.handle, r.target, r.level, r.x, r.y, r.z, r.w, r.h, r.d, r.format, GL_UNSIGNED_BYTE, out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(r.want.size())), r.want);
    EXPECT_EQ(std::vector<uint8_t>(out.end() - 16, out.end()), std::vector<uint8_t>(16, 0xEE)) << "past the region";
  }
  // A compressed level comes back as given.
  GLuint etc = 0;
  gl.glGenTextures(1, &etc);
  gl.glBindTexture(GL_TEXTURE_2D, etc);
  const std::vector<uint8_t> block = pattern(8, 3);
  gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB8_ETC2, 4, 4, 0, 8, block.data());
  std::vector<uint8_t> out(8 + 4, 0xEE);
  q.subImage(c.handle, GL_TEXTURE_2D, 0, 0, 0, 0, 4, 4, 1, GL_COMPRESSED_RGB8_ETC2, 0, out.data());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), block);
  EXPECT_EQ(out[8], 0xEE);
  // The program's own texture is bound again because the saved state includes the 2D binding, and
  // because the base level asked for below is that of tex[0].
  gl.glBindTexture(GL_TEXTURE_2D, tex[0]);

  EXPECT_TRUE(PackState::of(gl) == before);
  GLint baseLevel = -1;
  gl.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, &baseLevel);
  EXPECT_EQ(baseLevel, 0) << "level 1 was read as the base level, and put back";
  // The error raised before the reads has to come out first. The driver's own error checks during
  // the reads must neither swallow it nor leave another behind.
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << "the program's error";
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "and none of the driver's";
  gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  gl.glDeleteBuffers(1, &pack);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glDeleteFramebuffers(1, &framebuffer);
  gl.glDeleteTextures(3, tex);
  gl.glDeleteTextures(1, &etc);
  c.release();
}

// A buffer's contents: a copy kept until the next call for the buffer, the program's own
// mapping when it maps the whole buffer, null while it maps a part or nothing is bound.
TEST_F(Gl2StandinQueries, BufferPointerGivesTheContents) {
  TestContext c(d());
  ASSERT_TRUE(c.makeCurrent());
  const Gl& gl = d().gl;
  // Starts from a pointer that is not null, so the null expected next has to be written by the
  // driver.
  void* p = reinterpret_cast<void*>(1);
  q.bufferPointer(c.handle, GL_ELEMENT_ARRAY_BUFFER, &p);
  EXPECT_EQ(p, nullptr) << "no buffer bound";

  GLuint buffers[2] = {};
  gl.glGenBuffers(2, buffers);
  const GLushort indices[] = {3, 9, 2, 7};
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[0]);
  gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  q.bufferPointer(c.handle, GL_ELEMENT_ARRAY_BUFFER, &p);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(memcmp(p, indices, sizeof indices), 0);
  const GLushort changed = 42;
  gl.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 2, 2, &changed);
  // The pointer leads to memory the driver keeps and not to the live buffer. It still shows the
  // old 9 after the update, and a caller who wants the new contents has to ask again.
  EXPECT_EQ(static_cast<GLushort*>(p)[1], 9) << "the copy stays as it was until the next call";
  q.bufferPointer(c.handle, GL_ELEMENT_ARRAY_BUFFER, &p);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<GLushort*>(p)[1], 42);

  // This buffer has a name but no data yet, so there is nothing to point to. p still holds the
  // address of the other copy, so null shows that it was overwritten.
  gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  q.bufferPointer(c.handle, GL_ARRAY_BUFFER, &p);
  EXPECT_EQ(p, nullptr) << "no storage";
  gl.glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_DYNAMIC_DRAW);
  // A buffer can be mapped only once at a time, so the driver cannot map it again to make a copy.
  // Here the program's own mapping spans all 64 bytes and its address is handed out.
  void* whole = gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 64, GL_MAP_READ_BIT);
  ASSERT_NE(whole, nullptr);
  q.bufferPointer(c.handle, GL_ARRAY_BUFFER, &p);
  EXPECT_EQ(p, whole);
  gl.glUnmapBuffer(GL_ARRAY_BUFFER);
  // Bytes 16 to 31 are not the whole contents, and a mapped buffer cannot be mapped again, so the
  // answer is null. The driver must also leave the mapping alone; the glUnmapBuffer below would
  // fail if it had been undone.
  ASSERT_NE(gl.glMapBufferRange(GL_ARRAY_BUFFER, 16, 16, GL_MAP_READ_BIT), nullptr);
  q.bufferPointer(c.handle, GL_ARRAY_BUFFER, &p);
  EXPECT_EQ(p, nullptr) << "a part mapped";
  EXPECT_EQ(gl.glUnmapBuffer(GL_ARRAY_BUFFER), GL_TRUE) << "the program's mapping is still there";
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl.glDeleteBuffers(2, buffers);
  c.release();
}

// The sources behind a program as linked (and behind one made from its binary), copied within
// the room given; glExtIsProgramBinaryTSVR tells the two apart.
TEST_F(Gl2StandinQueries, ProgramSourcesAsLinkedAndFromBinaries) {
  TestContext c(d());
  ASSERT_TRUE(c.makeCurrent());
  const Gl& gl = d().gl;
  const std::string vs = "#version 300 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
  const std::string fs = "#version 300 es\nprecision mediump float;\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";
  GLuint v = compile(gl, GL_VERTEX_SHADER, vs.c_str()), f = compile(gl, GL_FRAGMENT_SHADER, fs.c_str());
  GLuint program = gl.glCreateProgram();
  gl.glAttachShader(program, v);
  gl.glAttachShader(program, f);
  gl.glLinkProgram(program);
  // Later source changes do not change what was linked.
  const char* other = "void main() {}\n";
  // The new source is set after linking and never compiled. The program still consists of the old
  // text, so the driver has to remember the sources from the time of the link and not ask the
  // shader.
  gl.glShaderSource(v, 1, &other, nullptr);

  // The first call, without a buffer, gives the length. In the second, room goes in as the
  // capacity and comes back as the number of characters written. The length leaves out the
  // terminator, since the text has to equal the source exactly.
  auto source = [&](GLuint prog, GLenum stage) {
    GLint length = -1;
    q.binarySource(c.handle, prog, stage, nullptr, &length);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    GLint room = length;
    q.binarySource(c.handle, prog, stage, &text[0], &room);
    EXPECT_EQ(room, length);
    return text;
  };
  EXPECT_EQ(q.isBinary(c.handle, program), GL_FALSE);
  EXPECT_EQ(source(program, GL_VERTEX_SHADER), vs);
  EXPECT_EQ(source(program, GL_FRAGMENT_SHADER), fs);
  // Room for exactly the source: no terminator past it; more room: terminated.
  std::vector<GLchar> text(vs.size() + 2, 'x');
  // With 4 characters less than the source, the copy fills the room and adds no terminator, so the
  // character after it is still 'x'. With 2 more than the source, the terminator is written but
  // not counted in room. A caller has to go by the returned count.
  GLint room = static_cast<GLint>(vs.size()) - 4;
  q.binarySource(c.handle, program, GL_VERTEX_SHADER, text.data(), &room);
  EXPECT_EQ(room, static_cast<GLint>(vs.size()) - 4);
  EXPECT_EQ(text[vs.size() - 4], 'x');
  room = static_cast<GLint>(vs.size()) + 2;
  q.binarySource(c.handle, program, GL_VERTEX_SHADER, text.data(), &room);
  EXPECT_EQ(room, static_cast<GLint>(vs.size()));
  EXPECT_EQ(text[vs.size()], '\0');
  GLint none = -1;
  q.binarySource(c.handle, 0xBEEF, GL_VERTEX_SHADER, nullptr, &none);
  EXPECT_EQ(none, 0);

  GLint formats = 0;
  gl.glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  // An implementation may offer no binary format at all, and this part is then skipped.
  if (formats > 0) {
    GLint size = 0;
    gl.glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &size);
    std::vector<uint8_t> binary(static_cast<size_t>(size));
    GLsizei length = 0;
    GLenum format = 0;
    gl.glGetProgramBinary(program, size, &length, &format, binary.data());
    // No shader is attached to this program. The source asked for below can only come from what
    // the driver remembers about the binary, and it is asked for on a thread without a context.
    GLuint loaded = gl.glCreateProgram();
    gl.glProgramBinary(loaded, format, binary.data(), length);
    GLint linked = 0;
    gl.glGetProgramiv(loaded, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);
    EXPECT_EQ(q.isBinary(c.handle, loaded), GL_TRUE);
    std::string fromThread;
    std::thread([&] { fromThread = source(loaded, GL_FRAGMENT_SHADER); }).join();
    EXPECT_EQ(fromThread, fs);
    gl.glDeleteProgram(loaded);
  }
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl.glDeleteProgram(program);
  // Once the program is deleted, its name is treated as unknown and not as a binary.
  EXPECT_EQ(q.isBinary(c.handle, program), GL_FALSE);
  gl.glDeleteShader(v);
  gl.glDeleteShader(f);
  c.release();
}

// The statistics are a short terminated text that fits the room; the test switch makes them
// fill all 128 bytes with no terminator, and never more than the room.
TEST_F(Gl2StandinQueries, ShaderStatisticsStayWithinTheirRoom) {
  TestContext c(d());
  ASSERT_TRUE(c.makeCurrent());
  const Gl& gl = d().gl;
  GLuint v = compile(gl, GL_VERTEX_SHADER, "void main() { gl_Position = vec4(0.0); }\n");
  // Two characters more than the 128 that the statistics can fill, so that writing past them
  // becomes visible.
  std::vector<GLchar> text(130, 'x');
  GLsizei length = -1;
  q.stats(c.handle, v, 128, &length, text.data());
  ASSERT_GT(length, 0);
  ASSERT_LT(length, 128);
  EXPECT_EQ(text[static_cast<size_t>(length)], '\0');
  const std::string first(text.data());
  EXPECT_NE(first.find("vertex"), std::string::npos) << first;
  q.stats(c.handle, v, 128, &length, text.data());
  EXPECT_EQ(std::string(text.data()), first) << "deterministic";
  // Room for 5 holds 4 characters and the terminator. length leaves out the terminator, as in the
  // first call.
  q.stats(c.handle, v, 5, &length, text.data());
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(text.data()), first.substr(0, 4));

  q.fullStats(1);
  std::fill(text.begin(), text.end(), 'x');
  // More room is offered than the statistics can fill, and 128 characters come back: the limit is
  // the smaller of the two. There is no terminator in this mode, so the text must be read by
  // length and not as a C string. The switch is turned off before the checks.
  q.stats(c.handle, v, 200, &length, text.data());
  q.fullStats(0);
  EXPECT_EQ(length, 128);
  EXPECT_EQ(std::count(text.begin(), text.begin() + 128, '\0'), 0);
  EXPECT_EQ(text[128], 'x');

  // For a name that is no shader the text is cleared as well as the length, so a caller who prints
  // it does not show what an earlier call left there.
  q.stats(c.handle, 0xBEEF, 128, &length, text.data());
  EXPECT_EQ(length, 0);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  gl.glDeleteShader(v);
  c.release();
}

// Contexts that share objects list the same textures (and their images), each its own
// framebuffers and vertex arrays.
TEST_F(Gl2StandinQueries, SharedKindsPerShareGroupContainersPerContext) {
  TestContext a(d());
  // The EGL context makes Mesa share the objects and the handle makes the driver share its
  // records. b is declared after a and so is destroyed first.
  TestContext b(d(), a.context, a.handle);
  const Gl& gl = d().gl;
  ASSERT_TRUE(a.makeCurrent());
  GLuint texture = 0, framebuffer = 0, vao = 0;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.glGenFramebuffers(1, &framebuffer);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl.glGenVertexArrays(1, &vao);
  gl.glBindVertexArray(vao);
  // Makes b current in place of a without a release between. What a has bound stays bound in a.
  ASSERT_TRUE(b.makeCurrent());
  EXPECT_EQ(listed(q.textures, b.handle), std::vector<GLuint>{texture});
  EXPECT_EQ(q.param(b.handle, texture, 0, 0, GL_TEXTURE_WIDTH_TSVR), 2);
  EXPECT_TRUE(listed(q.framebuffers, b.handle).empty());
  EXPECT_TRUE(listedBytes(q, b.handle, GL_EXT_GET_VERTEX_ARRAYS_TSVR).empty());
  // Framebuffers are kept per context, so the answer follows the handle and not the context
  // current on the thread.
  EXPECT_EQ(listed(q.framebuffers, a.handle), std::vector<GLuint>{framebuffer}) << "asked for a, from b's thread";
  // Deleted through b, the texture disappears from a's list as well, because both read the same
  // records.
  gl.glDeleteTextures(1, &texture);
  EXPECT_TRUE(listed(q.textures, a.handle).empty());
  // Framebuffers and vertex arrays can only be deleted in the context that owns them, so a has to
  // be current again.
  ASSERT_TRUE(a.makeCurrent());
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glDeleteFramebuffers(1, &framebuffer);
  gl.glBindVertexArray(0);
  gl.glDeleteVertexArrays(1, &vao);
  a.release();
}

// The binning configuration: fixed data, never more than the room given (whole bins only), the
// byte count when asked without a buffer; an unknown query writes nothing.
TEST_F(Gl2StandinQueries, BinningQueriesStayWithinTheirRoom) {
  TestContext c(d());
  ASSERT_TRUE(c.makeCurrent());
  auto setBinning = d().sym<void (*)(uint32_t, uint32_t)>("ystandinGL2TestSetBinning");
  ASSERT_NE(setBinning, nullptr);
  // The two numbers are told apart below: 6 is the bin count in the summary, and 3 is how many
  // bins the list returns.
  setBinning(6, 3);
  const GLuint summary[2] = {GL_EXT_GET_BINNING_CONFIG_TSVR, 0}, bins[2] = {GL_EXT_GET_BINS_TSVR, 0},
               unknown[2] = {0x1234, 0};
  GLsizei bytes = -1;
  q.get(c.handle, summary, 0, nullptr, &bytes);
  ASSERT_GE(bytes, 36);
  // Two words more than the answer needs, filled with a mark. The word right after the answer has
  // to keep it.
  std::vector<uint32_t> words(static_cast<size_t>(bytes) / 4 + 2, 0xEEEEEEEE);
  GLsizei written = -1;
  q.get(c.handle, summary, bytes, words.data(), &written);
  EXPECT_EQ(written, bytes);
  EXPECT_EQ(words[8], 6u) << "the bin count";
  EXPECT_EQ(words[static_cast<size_t>(bytes) / 4], 0xEEEEEEEEu);
  // Ten bytes hold two whole words and a half, so 8 are written: a word is not split.
  q.get(c.handle, summary, 10, words.data(), &written);
  EXPECT_EQ(written, 8) << "whole words within the room";

  q.get(c.handle, bins, 0, nullptr, &bytes);
  EXPECT_EQ(bytes, 3 * 40);
  // Space for two bins of 10 words each. The 60 bytes offered would hold one and a half, so one
  // bin of 40 bytes is written and word 10, the first of the second bin, keeps its mark.
  std::vector<uint32_t> bin(20, 0xEEEEEEEE);
  q.get(c.handle, bins, 60, bin.data(), &written);  // room for one and a half bins
  EXPECT_EQ(written, 40);
  EXPECT_EQ(bin[1], 0u) << "bin 0";
  EXPECT_EQ(bin[10], 0xEEEEEEEEu);

  written = -1;
  q.get(c.handle, unknown, 64, bin.data(), &written);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(d().gl.glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
  c.release();
}

// ---- test controls ----

TEST_F(Gl2Standin, FaultSwitchFailsOneEntryPoint) {
  TestContext c(d());
  ASSERT_TRUE(c.makeCurrent());
  const Gl& gl = d().gl;
  gl.glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  // An unknown name answers 0 and arms nothing, so a misspelt name in a test can be noticed.
  EXPECT_EQ(d().fail("glNoSuchCall", GL_OUT_OF_MEMORY), 0);
  ASSERT_EQ(d().fail("glClear", GL_OUT_OF_MEMORY), 1);
  d().journalOn(1);
  // Only glClear is armed, so the new colour is set as usual. The surface keeps its blue because
  // the clear itself is stopped.
  gl.glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
  uint8_t pixel[4] = {};
  gl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[2], 255) << "the failed clear did not reach Mesa";
  bool failedSeen = false;
  for (const auto& e : d().journal()) {
    // The journal entry carries the error in v[0] together with the context and the calling
    // thread, so a failure can be traced to the call that met it.
    failedSeen = failedSeen || (e.kind == YSTANDIN_GL2_FAILED && strcmp(e.name, "glClear") == 0 &&
                                e.handle == c.handle && e.v[0] == GL_OUT_OF_MEMORY && e.thread == tid());
  }
  EXPECT_TRUE(failedSeen);
  // An error of 0 disarms the entry point. The clear that follows uses the red set while glClear
  // was failing, so a red pixel shows both that the colour had reached Mesa and that glClear works
  // again.
  d().fail("glClear", 0);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  c.release();
}

}  // namespace

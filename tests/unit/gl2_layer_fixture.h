// Test support for the GL ES 2/3 tools layer on the stand-in GL ES 2/3 driver over Mesa.
//
// Contexts are made with Mesa's EGL directly (surfaceless platform, pbuffers) and handed to the
// driver of the test vendor directory the way the stand-in EGL driver does: the driver then starts
// the layer's instance for the context (ygl2ToolsInit) and releases it when the context goes. The
// test program is linked to that vendor directory's tools library, so the driver's library and
// ours are the same object.
#ifndef Y3D_GL2_LAYER_FIXTURE_H
#define Y3D_GL2_LAYER_FIXTURE_H

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "gles2_standin_test.h"
#include "raw_word.h"
#include "surfaceless_egl.h"
#include "token_reader.h"
#include "capture_client.h"
#include "y3dtools_state.h"  // the tests look at the core state
#include "ygl2tools.h"

#ifndef Y3D_GL2_VENDOR
#error "Y3D_GL2_VENDOR: the test vendor directory of the GL ES 2/3 layer's tests"
#endif

namespace gl2test {

constexpr int kSize = 32;

// ---- Mesa's EGL: one surfaceless display ----
struct Egl : y3dtest::SurfacelessEgl {
  static Egl& get() {
    static Egl e = [] {
      Egl r;
      const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                EGL_DEPTH_SIZE, 16, EGL_STENCIL_SIZE, 8, EGL_NONE};
      r.open(attribs);
      return r;
    }();
    return e;
  }
};

// ---- the stand-in driver of the vendor directory ----
#define GL2TEST_GL(X)                                                                                   \
  X(glGetString, PFNGLGETSTRINGPROC) X(glGetIntegerv, PFNGLGETINTEGERVPROC) X(glGetFloatv, PFNGLGETFLOATVPROC) \
  X(glGetBooleanv, PFNGLGETBOOLEANVPROC) X(glIsEnabled, PFNGLISENABLEDPROC) X(glEnable, PFNGLENABLEPROC)    \
  X(glDisable, PFNGLDISABLEPROC) X(glCullFace, PFNGLCULLFACEPROC) X(glScissor, PFNGLSCISSORPROC)            \
  X(glViewport, PFNGLVIEWPORTPROC) X(glStencilFuncSeparate, PFNGLSTENCILFUNCSEPARATEPROC)                  \
  X(glDepthFunc, PFNGLDEPTHFUNCPROC) X(glColorMask, PFNGLCOLORMASKPROC) X(glHint, PFNGLHINTPROC)            \
  X(glGenTextures, PFNGLGENTEXTURESPROC) X(glBindTexture, PFNGLBINDTEXTUREPROC)                              \
  X(glDeleteTextures, PFNGLDELETETEXTURESPROC) X(glGenBuffers, PFNGLGENBUFFERSPROC)                          \
  X(glBindBuffer, PFNGLBINDBUFFERPROC) X(glGenVertexArrays, PFNGLGENVERTEXARRAYSPROC)                        \
  X(glCreateShader, PFNGLCREATESHADERPROC) X(glDeleteShader, PFNGLDELETESHADERPROC)                          \
  X(glGetError, PFNGLGETERRORPROC) X(glBindVertexArray, PFNGLBINDVERTEXARRAYPROC)

struct Driver {
  void* library = nullptr;
  void* (*created)(void*, void*, void*) = nullptr;
  void (*destroyed)(void*) = nullptr;
  void (*setCurrent)(void*) = nullptr;
  void* (*getContext)() = nullptr;
  void (*journalOn)(int) = nullptr;
  uint32_t (*journalCount)() = nullptr;
  int (*journalRead)(uint32_t, ystandin_gl2_journal_entry*) = nullptr;
  int (*target)(void*) = nullptr;
  void (*setBinning)(uint32_t, uint32_t) = nullptr;
  void (*reset)() = nullptr;
#define GL2TEST_MEMBER(name, type) type name = nullptr;
  GL2TEST_GL(GL2TEST_MEMBER)
#undef GL2TEST_MEMBER

  static std::string path() { return std::string(Y3D_GL2_VENDOR) + "/egl/libGLESv2_ombrel.so"; }
  static Driver& get() {
    static Driver d;
    return d;
  }
  template <typename F>
  F sym(const char* name) const {
    return reinterpret_cast<F>(dlsym(library, name));
  }
  Driver() {
    library = dlopen(path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    created = sym<decltype(created)>("ystandinGL2ContextCreated");
    destroyed = sym<decltype(destroyed)>("ystandinGL2ContextDestroyed");
    setCurrent = sym<decltype(setCurrent)>("ystandinGL2SetCurrent");
    getContext = sym<decltype(getContext)>("gl2_GetContext");
    journalOn = sym<decltype(journalOn)>("ystandinGL2TestJournal");
    journalCount = sym<decltype(journalCount)>("ystandinGL2TestJournalCount");
    journalRead = sym<decltype(journalRead)>("ystandinGL2TestJournalRead");
    target = sym<decltype(target)>("ystandinGL2TestTarget");
    setBinning = sym<decltype(setBinning)>("ystandinGL2TestSetBinning");
    reset = sym<decltype(reset)>("ystandinGL2TestReset");
#define GL2TEST_LOOKUP(name, type) name = sym<type>(#name);
    GL2TEST_GL(GL2TEST_LOOKUP)
#undef GL2TEST_LOOKUP
  }
  bool ok() const { return library && created && destroyed && setCurrent && getContext && journalRead && reset; }
  std::vector<ystandin_gl2_journal_entry> journal() const {
    std::vector<ystandin_gl2_journal_entry> all(journalCount());
    for (uint32_t i = 0; i < all.size(); ++i) journalRead(i, &all[i]);
    return all;
  }
};

// A Mesa context with a pbuffer, known to the driver (which starts the layer's instance for it).
struct Context {
  EGLContext egl = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  void* handle = nullptr;

  Context() {
    Egl& e = Egl::get();
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    egl = eglCreateContext(e.display, e.config, EGL_NO_CONTEXT, attribs);
    const EGLint surfaceAttribs[] = {EGL_WIDTH, kSize, EGL_HEIGHT, kSize, EGL_NONE};
    surface = eglCreatePbufferSurface(e.display, e.config, surfaceAttribs);
    handle = Driver::get().created(e.display, egl, nullptr);
  }
  ~Context() { destroy(); }
  void destroy() {
    Egl& e = Egl::get();
    if (handle) {
      if (Driver::get().getContext() == handle) release();
      Driver::get().destroyed(handle);
      handle = nullptr;
    }
    if (surface != EGL_NO_SURFACE) eglDestroySurface(e.display, surface);
    if (egl != EGL_NO_CONTEXT) eglDestroyContext(e.display, egl);
    surface = EGL_NO_SURFACE;
    egl = EGL_NO_CONTEXT;
  }
  bool makeCurrent() {
    bool ok = eglMakeCurrent(Egl::get().display, surface, surface, egl) == EGL_TRUE;
    if (ok) Driver::get().setCurrent(handle);
    return ok;
  }
  void release() {
    eglMakeCurrent(Egl::get().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    Driver::get().setCurrent(nullptr);
  }
  uint64_t handleWord() const { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)); }
  uint32_t id() const { return static_cast<uint32_t>(handleWord()); }
  _YGL2ToolsState* instance() const { return ygl2ToolsGetInstancePtr(handleWord()); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

// A thread that runs what it is given, one job at a time, and waits for each.
class Worker {
 public:
  Worker() : thread_([this] { loop(); }) {}
  ~Worker() {
    run([this] { stop_ = true; });
    thread_.join();
  }
  void run(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = std::move(job);
    done_ = false;
    cv_.notify_all();
    cv_.wait(lock, [this] { return done_; });
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      cv_.wait(lock, [this] { return job_ != nullptr; });
      std::function<void()> job = std::move(job_);
      job_ = nullptr;
      lock.unlock();
      job();
      lock.lock();
      done_ = true;
      cv_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::function<void()> job_;
  bool done_ = true;
  bool stop_ = false;
  std::thread thread_;
};

using y3dtest::rawWord;

// ---- tokens ----
inline std::vector<uint8_t> token(uint32_t id, std::vector<uint32_t> words, uint32_t instance) {
  return ycapture::encodeToken(id, words.data(), static_cast<uint32_t>(words.size() * 4), instance);
}
inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
inline void decode(const std::vector<uint8_t>& run) { ygl2ToolsYXDecodeStream(run.data(), run.size()); }
inline void coreCommand(uint32_t id, std::vector<uint32_t> words = {}) {
  std::vector<uint8_t> t = token(id, words, 0);
  y3dToolsYXDecodeStream(t.data(), t.size());
}
inline void attach() { coreCommand(0x01020002); }
inline void startCapture(uint32_t frames = Y3D_FRAMES_ENDLESS) { coreCommand(0x01020006, {0, frames}); }
inline void stopCapture() { coreCommand(0x01020007); }

inline std::vector<ycapture::Token> tokensOf(const std::vector<ycapture::Token>& all, uint32_t family) {
  std::vector<ycapture::Token> out;
  for (const auto& t : all)
    if (YSTREAM_TOKEN_FAMILY(t.id) == family) out.push_back(t);
  return out;
}

// The fixture: a clean driver journal and a channel-0 capture for each test.
class Gl2Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Egl::get().ok()) << "Mesa's surfaceless EGL is not usable";
    ASSERT_TRUE(Driver::get().ok()) << dlerror();
    Driver::get().reset();
    unsetenv("Y3D_STANDIN_STEREO");
  }
  void TearDown() override {
    Driver::get().reset();
    if (Driver::get().getContext()) {
      eglMakeCurrent(Egl::get().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      Driver::get().setCurrent(nullptr);
    }
  }
  Driver& d() { return Driver::get(); }
  y3dtest::ChannelZeroCapture capture;
};

// The fixture with a current context of its own (ctx) and the layer's instance for it (i).
class Gl2ContextLayer : public Gl2Layer {
 protected:
  void SetUp() override {
    Gl2Layer::SetUp();
    ctx.reset(new Context);
    ASSERT_TRUE(ctx->makeCurrent());
    i = ctx->instance();
    ASSERT_NE(i, nullptr);
  }
  void TearDown() override {
    ctx.reset();
    Gl2Layer::TearDown();
  }
  std::unique_ptr<Context> ctx;
  _YGL2ToolsState* i = nullptr;
};

// The context fixture with the driver table the layer calls (D, on context c), for tests that
// build programs: shader() compiles one, and the programs listed in `programs` are deleted at
// the end of the test.
class Gl2ProgramLayer : public Gl2ContextLayer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Gl2ContextLayer::SetUp());
    D = y3dLoad(g_pYGL2APIDrvFunctionsInstance);
    ASSERT_NE(D, nullptr);
    c = ctx->handle;
  }
  void TearDown() override {
    if (D) {
      D->glUseProgram(c, 0);
      for (GLuint p : programs) D->glDeleteProgram(c, p);
    }
    Gl2ContextLayer::TearDown();
  }
  GLuint shader(GLenum type, const char* source) {
    GLuint s = D->glCreateShader(c, type);
    D->glShaderSource(c, s, 1, &source, nullptr);
    D->glCompileShader(c, s);
    return s;
  }
  _YGL2ToolsDriverTable* D = nullptr;
  void* c = nullptr;
  std::vector<GLuint> programs;
};

}  // namespace gl2test

#endif

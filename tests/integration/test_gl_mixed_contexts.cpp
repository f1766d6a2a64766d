// GL ES 1 and GL ES 2 contexts in one process, on the product stand-in drivers (EGL, GL ES 2/3,
// GL ES 1, linked here as a program gets them): each context draws as on Mesa on its own thread
// and on one thread switching between them, whichever of the two GL drivers the program's glClear
// and glReadPixels come from; a GL ES 1 context starts the GL ES 1 layer only, a GL ES 2 context
// the GL ES 2/3 layer only.
#include <EGL/egl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gles1_standin_test.h"
#include "gles2_standin_test.h"

#ifndef Y3D_GL1_DRIVER_PATH
#error "Y3D_GL1_DRIVER_PATH and Y3D_GL2_DRIVER_PATH: the product GL drivers"
#endif

namespace {

typedef unsigned int GLenum;
typedef unsigned int GLbitfield;
typedef float GLfloat;
typedef int GLint;
typedef int GLsizei;
const GLbitfield kColorBit = 0x4000;
const GLenum kRGBA = 0x1908, kUnsignedByte = 0x1401;

// glClearColor, glClear and glReadPixels of one of the two drivers.
struct Gl {
  void (*clearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*clear)(GLbitfield);
  void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  static Gl of(const char* path) {
    void* lib = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    Gl g{};
    if (!lib) return g;
    g.clearColor = reinterpret_cast<decltype(g.clearColor)>(dlsym(lib, "glClearColor"));
    g.clear = reinterpret_cast<decltype(g.clear)>(dlsym(lib, "glClear"));
    g.readPixels = reinterpret_cast<decltype(g.readPixels)>(dlsym(lib, "glReadPixels"));
    dlclose(lib);
    return g;
  }
  bool ok() const { return clearColor && clear && readPixels; }
  // Clears to the colour and answers the pixel read back.
  std::vector<int> draw(float r, float g, float b) const {
    clearColor(r, g, b, 1.0f);
    clear(kColorBit);
    unsigned char px[4] = {};
    readPixels(0, 0, 1, 1, kRGBA, kUnsignedByte, px);
    return {px[0], px[1], px[2]};
  }
};

struct Egl {
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  Egl() {
    dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (!eglInitialize(dpy, nullptr, nullptr)) return;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT | EGL_OPENGL_ES2_BIT,
                              EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLint n = 0;
    if (!eglChooseConfig(dpy, attribs, &config, 1, &n) || n < 1) config = nullptr;
  }
};

Egl& egl() {
  static Egl e;
  return e;
}

struct Context {
  EGLContext ctx = EGL_NO_CONTEXT;
  EGLSurface surf = EGL_NO_SURFACE;
  explicit Context(int version) {
    const EGLint ca[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
    // Version 1 is EGL's default: asked for without attributes.
    ctx = eglCreateContext(egl().dpy, egl().config, EGL_NO_CONTEXT, version == 1 ? nullptr : ca);
    const EGLint sa[] = {EGL_WIDTH, 8, EGL_HEIGHT, 8, EGL_NONE};
    surf = eglCreatePbufferSurface(egl().dpy, egl().config, sa);
  }
  ~Context() {
    eglDestroySurface(egl().dpy, surf);
    eglDestroyContext(egl().dpy, ctx);
  }
  bool current() const { return eglMakeCurrent(egl().dpy, surf, surf, ctx); }
};

uint32_t gl2Starts() {
  uint32_t n = 0;
  ystandin_gl2_journal_entry e;
  for (uint32_t i = 0; ystandinGL2TestJournalRead(i, &e); ++i) n += e.kind == YSTANDIN_GL2_TOOLS_INIT;
  return n;
}
// glClear calls that ran in the GL ES 2/3 driver's own export.
uint32_t gl2Clears() {
  uint32_t n = 0;
  ystandin_gl2_journal_entry e;
  for (uint32_t i = 0; ystandinGL2TestJournalRead(i, &e); ++i)
    n += e.kind == YSTANDIN_GL2_CORE && e.name && std::string(e.name) == "glClear";
  return n;
}
const int kGl1ClearSlot = 45;

uint32_t gl1Starts() {
  YStandinGL1Event e[32];
  uint32_t n = ystandinGL1TestEvents(e, 32), starts = 0;
  for (uint32_t i = 0; i < n && i < 32; ++i) starts += e[i].kind == YSTANDIN_GL1_EVENT_START;
  return starts;
}

class GlMixedContexts : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_NE(egl().config, nullptr) << "no GL ES 1 and 2 pbuffer config";
    gl = Gl::of(GetParam());
    ASSERT_TRUE(gl.ok()) << GetParam();
    ystandinGL1TestClearEvents();
    ystandinGL1TestHooks(1);
    ystandinGL2TestJournal(1);
  }
  void TearDown() override {
    eglMakeCurrent(egl().dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    ystandinGL2TestJournal(0);
    ystandinGL1TestHooks(0);
  }
  Gl gl{};
};

TEST_P(GlMixedContexts, TwoThreadsEachDrawInTheirOwnContext) {
  std::vector<int> got1, got2;
  std::thread es1([&] {
    Context c(1);
    ASSERT_TRUE(c.current());
    got1 = gl.draw(1.0f, 0.0f, 0.0f);
    eglReleaseThread();
  });
  std::thread es2([&] {
    Context c(2);
    ASSERT_TRUE(c.current());
    got2 = gl.draw(0.0f, 1.0f, 0.0f);
    eglReleaseThread();
  });
  es1.join();
  es2.join();
  EXPECT_EQ(got1, (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(got2, (std::vector<int>{0, 255, 0}));
  // Each clear ran in the driver of its context, whichever driver's entry point was called.
  EXPECT_EQ(ystandinGL1TestCalls(kGl1ClearSlot), 1u);
  EXPECT_EQ(gl2Clears(), 1u);
  EXPECT_EQ(gl1Starts(), 1u);
  EXPECT_EQ(gl2Starts(), 1u);
}

TEST_P(GlMixedContexts, OneThreadSwitchesBetweenThem) {
  Context es1(1), es2(2);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(es1.current());
    EXPECT_EQ(gl.draw(0.0f, 0.0f, 1.0f), (std::vector<int>{0, 0, 255}));
    ASSERT_TRUE(es2.current());
    EXPECT_EQ(gl.draw(1.0f, 1.0f, 0.0f), (std::vector<int>{255, 255, 0}));
  }
  // Each kept its own colour: the last clear of the other did not reach it.
  ASSERT_TRUE(es1.current());
  unsigned char px[4] = {};
  gl.readPixels(0, 0, 1, 1, kRGBA, kUnsignedByte, px);
  EXPECT_EQ(px[2], 255);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(ystandinGL1TestCalls(kGl1ClearSlot), 3u);
  EXPECT_EQ(gl2Clears(), 3u);
  EXPECT_EQ(gl1Starts(), 1u);
  EXPECT_EQ(gl2Starts(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BoundTo, GlMixedContexts, ::testing::Values(Y3D_GL1_DRIVER_PATH, Y3D_GL2_DRIVER_PATH),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.index == 0 ? "Gles1Driver" : "Gles2Driver");
                         });

}  // namespace

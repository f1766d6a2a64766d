// The stand-in GL ES 1 driver on Mesa: contexts made with Mesa's EGL directly and handed to the
// driver as the EGL driver does; the public entry points draw as Mesa does, the driver exports
// serve only the thread's GL ES 1 context, the tools library starts and releases per context in
// creation order, the selector routes to the shims and back, the extensions Mesa lists.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gles1_standin_test.h"
#include "gl1_mesa_context.h"

#ifndef Y3D_GL1_TEST_SHIMS_PATH
#error "Y3D_GL1_TEST_SHIMS_PATH: the test tools library of the stand-in"
#endif
#ifndef Y3D_MESA_GLES1_PATH
#error "Y3D_MESA_GLES1_PATH: Mesa's GL ES 1 library"
#endif

extern "C" {
void yglToolsJumpTableSelectTarget(uint32_t target);
// The yglDrvAPI_ functions are the driver's exports, called here directly and not through the
// public gl names; glExtGetTexturesTSVR is declared in both forms because each is a separate way
// in.
GLenum yglDrvAPI_glGetError(void);
void yglDrvAPI_glClearColor(GLfloat, GLfloat, GLfloat, GLfloat);
void yglDrvAPI_glClear(GLbitfield);
void yglDrvAPI_glExtGetTexturesTSVR(GLuint*, GLint, GLint*);
void yglDrvAPI_glCurrentPaletteMatrixOES(GLuint);
void glExtGetTexturesTSVR(GLuint*, GLint, GLint*);
}

namespace {

// Edge of the square test surface in pixels. Buffer sizes and pixel offsets are computed from it,
// but some tests also name fixed pixels such as (14, 14), which assume the 16x16 size.
const int kSize = y3dtest::kGl1SurfaceSize;
using y3dtest::es1Display;
using y3dtest::MesaContext;

// Mesa's own GL ES 1 functions, for drawing the same scene without the driver.
struct MesaGL {
  // RTLD_LOCAL keeps Mesa's symbols out of the global scope, so the plain gl names used in the
  // tests are not rebound to this library. The handle is null if the load fails, which
  // DrawsWhatMesaDraws checks before it looks anything up.
  void* lib = dlopen(Y3D_MESA_GLES1_PATH, RTLD_NOW | RTLD_LOCAL);
  template <typename F>
  F get(const char* name) const {
    // The cast is unchecked: callers pass decltype(&glName) together with the same name as a
    // string, and the two must match. A name the library lacks gives a null pointer.
    return reinterpret_cast<F>(dlsym(lib, name));
  }
};

// A small scene of fixed-function calls, drawn through the entry points of api.
struct Api {
  // publicApi and mesaApi fill these fields by position, so a field added or moved here must be
  // added or moved in both. The compiler catches only some mistakes: clearColor, color and rotate
  // all take four floats, so swapping them would still build.
  decltype(&glClearColor) clearColor;
  decltype(&glClear) clear;
  decltype(&glColor4f) color;
  decltype(&glEnableClientState) enableClient;
  decltype(&glVertexPointer) vertexPointer;
  decltype(&glDrawArrays) drawArrays;
  decltype(&glReadPixels) readPixels;
  decltype(&glMatrixMode) matrixMode;
  decltype(&glLoadIdentity) loadIdentity;
  decltype(&glRotatef) rotate;
};
// Sets the clear colour, matrix, colour and vertex pointer on each run, so it can be repeated in
// one context and give the same picture. It never touches the projection matrix, which is the
// identity in a new context, so the rotated coordinates are clip coordinates directly. The result
// is RGBA with the bottom row first.
std::vector<uint8_t> drawScene(const Api& a) {
  // Static because the vertex pointer set below stays in the context after the function returns,
  // and the array stays enabled.
  static const GLfloat triangle[] = {-0.9f, -0.9f, 0.9f, -0.8f, 0.0f, 0.9f};
  a.clearColor(0.1f, 0.2f, 0.3f, 1.0f);
  a.clear(GL_COLOR_BUFFER_BIT);
  a.matrixMode(GL_MODELVIEW);
  // Without this reset the rotations would add up: a second run in the same context would draw at
  // 30 degrees instead of 15.
  a.loadIdentity();
  a.rotate(15.0f, 0.0f, 0.0f, 1.0f);
  a.color(1.0f, 0.5f, 0.25f, 1.0f);
  a.enableClient(GL_VERTEX_ARRAY);
  a.vertexPointer(2, GL_FLOAT, 0, triangle);
  a.drawArrays(GL_TRIANGLES, 0, 3);
  // Four bytes a pixel make every row a multiple of the default pack alignment of 4, so the rows
  // are read without padding.
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  a.readPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}
// These names are bound by the linker, so the scene goes through the public entry points and
// whatever target the selector has chosen at the time of each call.
Api publicApi() {
  return Api{glClearColor, glClear, glColor4f, glEnableClientState, glVertexPointer, glDrawArrays, glReadPixels,
             glMatrixMode, glLoadIdentity, glRotatef};
}
// The same ten functions in the same order, each looked up by name in Mesa's own handle, so calls
// through them bypass the driver and the selector.
Api mesaApi(const MesaGL& m) {
  return Api{m.get<decltype(&glClearColor)>("glClearColor"), m.get<decltype(&glClear)>("glClear"),
             m.get<decltype(&glColor4f)>("glColor4f"), m.get<decltype(&glEnableClientState)>("glEnableClientState"),
             m.get<decltype(&glVertexPointer)>("glVertexPointer"), m.get<decltype(&glDrawArrays)>("glDrawArrays"),
             m.get<decltype(&glReadPixels)>("glReadPixels"), m.get<decltype(&glMatrixMode)>("glMatrixMode"),
             m.get<decltype(&glLoadIdentity)>("glLoadIdentity"), m.get<decltype(&glRotatef)>("glRotatef")};
}

struct Shims {
  // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already in the process. A
  // non-null handle therefore shows that the tools library had been loaded by something else
  // first.
  void* lib = dlopen(Y3D_GL1_TEST_SHIMS_PATH, RTLD_NOW | RTLD_NOLOAD);
  // The number of calls the shim of this row has seen. A missing library or export also gives 0,
  // so a test that expects 0 must first assert that lib is not null.
  uint64_t calls(int row) const {
    auto f = reinterpret_cast<uint64_t (*)(int)>(lib ? dlsym(lib, "gl1TestShimCalls") : nullptr);
    return f ? f(row) : 0;
  }
  // The argument words the shim of this row recorded. The buffer holds 12 words, which the export
  // must not exceed, and stays all zero if the export is missing.
  std::vector<uint64_t> words(int row) const {
    std::vector<uint64_t> w(12);
    auto f = reinterpret_cast<void (*)(int, uint64_t*)>(lib ? dlsym(lib, "gl1TestShimWords") : nullptr);
    if (f) f(row, w.data());
    return w;
  }
};

// The bit pattern of a float, to compare with words a shim recorded. 1.0f gives 0x3F800000; a
// plain conversion to an integer would give 1.
uint32_t floatBits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

class Gl1Standin : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests need not check the display
  // again. The event log outlives a single test, so it is emptied before each one.
  void SetUp() override {
    ASSERT_TRUE(es1Display().ok()) << "no GL ES pbuffer config on Mesa's surfaceless display";
    ystandinGL1TestClearEvents();
  }
  // Runs after the test body has ended, also when an ASSERT cut it short, so the selector and
  // hooks a test switched on do not reach the next test. The contexts local to the body are
  // already destroyed by then.
  void TearDown() override {
    yglToolsJumpTableSelectTarget(0);
    ystandinGL1TestHooks(0);
    MesaContext::release();
  }
};

TEST_F(Gl1Standin, DrawsWhatMesaDraws) {
  MesaContext c(1);
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c.makeCurrent());
  // Both scenes are drawn in the same context and on the same surface, first through the driver
  // and then by Mesa alone. The pixels are copied out after each, so the second drawing cannot
  // change the first result.
  std::vector<uint8_t> ours = drawScene(publicApi());
  MesaGL mesa;
  ASSERT_NE(mesa.lib, nullptr);
  std::vector<uint8_t> theirs = drawScene(mesaApi(mesa));
  EXPECT_EQ(ours, theirs);
  // The scene has both colours: the clear colour and the triangle's.
  size_t centre = (kSize / 2 * kSize + kSize / 2) * 4;
  // On a 16x16 surface the offset is (8 * 16 + 8) * 4 = 544, the red byte of the middle pixel. The
  // triangle covers it with red 1.0, stored as 255.
  EXPECT_EQ(ours[centre], 255);
  // The corner pixel lies outside the triangle and keeps the clear colour: 0.1 * 255 = 25.5,
  // stored as 26.
  EXPECT_EQ(ours[0], 26);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_VERSION)),
               reinterpret_cast<const char*>(mesa.get<decltype(&glGetString)>("glGetString")(GL_VERSION)));
}

TEST_F(Gl1Standin, ExtensionCallsComeFromMesaOnlyWhereItListsThem) {
  MesaContext c(1);
  ASSERT_TRUE(c.ok() && c.makeCurrent());
  std::string extensions(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
  struct Case {
    // One entry stands for each extension: its slot number in the driver's table.
    int slot;
    const char* extension;
  };
  const Case cases[] = {{151, "GL_OES_draw_texture"}, {167, "GL_OES_framebuffer_object"},
                        {175, "GL_OES_texture_cube_map"}, {144, "GL_OES_matrix_palette"},
                        {184, "GL_AMD_performance_monitor"}, {195, "GL_OES_texture_3D"},
                        {201, "GL_OES_vertex_array_object"}};
  for (const Case& k : cases) {
    // The spaces added on both sides make this a match of whole names. Without them an extension
    // would also be found inside a longer name that begins with it.
    bool listed = (" " + extensions + " ").find(std::string(" ") + k.extension + " ") != std::string::npos;
    // Compared both ways, so the test holds for Mesa builds with different extension lists: a
    // listed extension must be served by Mesa, and an unlisted one must not be.
    EXPECT_EQ(ystandinGL1TestMesaServes(k.slot) != 0, listed) << k.extension;
  }
  // Served by Mesa: an OES framebuffer pass works through the public entry points.
  GLuint fbo = 0, tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // A null pointer gives the texture storage without contents, which is all the framebuffer needs
  // to be complete.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffersOES(1, &fbo);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, fbo);
  glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, tex, 0);
  EXPECT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum(GL_FRAMEBUFFER_COMPLETE_OES));
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
  glDeleteFramebuffersOES(1, &fbo);
  glDeleteTextures(1, &tex);
  // Not listed and not the driver's own yet: answered without a call into Mesa's stub; the
  // object lists answer the driver's own count.
  glCurrentPaletteMatrixOES(1);
  // Starts at 7 so that the 0 below must have been written by the call. The one texture made in
  // this test was deleted just above.
  GLint count = 7;
  glExtGetTexturesTSVR(nullptr, 0, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glExtGetTexturesTSVR(nullptr, 0, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE)) << "no count to write";
}

TEST_F(Gl1Standin, DriverExportsServeOnlyTheThreadsGl1Context) {
  // TearDown sets this back to 0.
  ystandinGL1TestHooks(1);
  // No context at all: refused, answered zero.
  EXPECT_EQ(yglDrvAPI_glGetError(), 0u);
  EXPECT_EQ(ystandinGL1TestRefused(), 1u);
  // A GL ES 2 context of Mesa current on the thread is not touched.
  MesaContext es2(2);
  ASSERT_TRUE(es2.ok());
  ASSERT_TRUE(eglMakeCurrent(es2.display, es2.surface, es2.surface, es2.context));
  MesaGL mesa;
  auto clearColor = mesa.get<decltype(&glClearColor)>("glClearColor");
  auto clear = mesa.get<decltype(&glClear)>("glClear");
  auto readPixels = mesa.get<decltype(&glReadPixels)>("glReadPixels");
  // Mesa's own functions paint the surface green behind the driver's back. The two driver calls
  // that follow ask for red, so a green pixel afterwards shows that neither took effect.
  clearColor(0.0f, 1.0f, 0.0f, 1.0f);
  clear(GL_COLOR_BUFFER_BIT);
  yglDrvAPI_glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  yglDrvAPI_glClear(GL_COLOR_BUFFER_BIT);
  uint8_t pixel[4] = {};
  readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[1], 255);
  // One refusal for the glGetError without a context, then one each for glClearColor and glClear.
  EXPECT_EQ(ystandinGL1TestRefused(), 3u);
  EXPECT_EQ(ystandinGL1TestCalls(38 + 7), 0u);  // glClear's slot never reached GL
  // With the GL ES 1 context current the calls go through, and a fault switch stops one.
  MesaContext es1(1);
  ASSERT_TRUE(es1.ok() && es1.makeCurrent());
  // Slot 45 is glClear, the 38 + 7 above. Only that entry is made to fail, so the red clear colour
  // still reaches Mesa while the clear itself does not.
  ystandinGL1TestFail(45, 1);
  yglDrvAPI_glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  yglDrvAPI_glClear(GL_COLOR_BUFFER_BIT);
  readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  // Nothing has drawn on the new context's surface yet, so the check is only that it is not red.
  EXPECT_NE(pixel[0], 255) << "the failing clear reached Mesa";
  ystandinGL1TestFail(45, 0);
  yglDrvAPI_glClear(GL_COLOR_BUFFER_BIT);
  readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255);
  // The failed clear and the successful one both count as calls, while the clear refused under the
  // GL ES 2 context did not.
  EXPECT_EQ(ystandinGL1TestCalls(45), 2u);
  // Still 3: a call stopped by the fault switch is not counted as a refusal.
  EXPECT_EQ(ystandinGL1TestRefused(), 3u);
}

// Nests two contexts' lifetimes over two threads, then reads the whole event log back in order.
// The first context is made first and destroyed last, so the expected sequence is start a, start
// b, release b, release a.
TEST_F(Gl1Standin, EachContextStartsAndReleasesItsNumberOnItsThread) {
  // Room for 16 events though 4 are expected, so surplus events would show up in the returned
  // count.
  std::vector<YStandinGL1Event> events(16);
  uint64_t self = static_cast<uint64_t>(pthread_self());
  uint64_t other = 0;
  {
    MesaContext a(1);
    MesaContext* b = nullptr;
    std::thread t([&] {
      other = static_cast<uint64_t>(pthread_self());
      // Allocated on the heap so that the context outlives the thread that made it and can be
      // destroyed after the join.
      b = new MesaContext(1);
    });
    // The join comes before other and b are read; it also fixes b's start event before its
    // release.
    t.join();
    delete b;
  }
  ASSERT_EQ(ystandinGL1TestEvents(events.data(), 16), 4u);
  EXPECT_EQ(events[0].kind, uint32_t(YSTANDIN_GL1_EVENT_START));
  EXPECT_EQ(events[0].thread, self);
  EXPECT_EQ(events[0].answered, 1u);
  EXPECT_EQ(events[1].kind, uint32_t(YSTANDIN_GL1_EVENT_START));
  // Only the difference between the numbers is checked, so the test does not depend on how many
  // contexts the process made before.
  EXPECT_EQ(events[1].id, events[0].id + 1) << "numbers follow creation order";
  EXPECT_EQ(events[1].thread, other);
  EXPECT_EQ(events[2].kind, uint32_t(YSTANDIN_GL1_EVENT_RELEASE));
  EXPECT_EQ(events[2].id, events[1].id);
  EXPECT_EQ(events[3].kind, uint32_t(YSTANDIN_GL1_EVENT_RELEASE));
  EXPECT_EQ(events[3].id, events[0].id);
  EXPECT_EQ(events[3].thread, self);
  // A GL ES 2 context starts nothing here.
  ystandinGL1TestClearEvents();
  { MesaContext es2(2); }
  // A null buffer with capacity 0 asks for the number of events alone.
  EXPECT_EQ(ystandinGL1TestEvents(nullptr, 0), 0u);
}

// Draws the same scene with the tools selected and without, and uses the shims' call counters to
// tell which way each call went. The pictures must be equal, so the counters are the only visible
// difference.
TEST_F(Gl1Standin, TheSelectorRoutesEveryShimmedEntryAndBack) {
  MesaContext c(1);
  ASSERT_TRUE(c.ok() && c.makeCurrent());
  Shims shims;
  ASSERT_NE(shims.lib, nullptr);
  MesaGL mesa;
  // The reference picture, drawn while target 0 is selected and the shims are out of the path.
  std::vector<uint8_t> plain = drawScene(publicApi());
  yglToolsJumpTableSelectTarget(1);
  EXPECT_EQ(ystandinGL1TestTarget(), 1u);
  // Taken as a starting value because the counter runs on between calls. drawScene sets the colour
  // once, so one shimmed scene adds exactly 1.
  uint64_t before = shims.calls(4);  // glColor4f
  std::vector<uint8_t> shimmed = drawScene(publicApi());
  EXPECT_EQ(shimmed, plain) << "the shims pass the calls on unchanged";
  EXPECT_EQ(shims.calls(4), before + 1);
  std::vector<uint64_t> w = shims.words(4);
  // Float arguments are recorded as their bit patterns, one word each and in argument order.
  EXPECT_EQ(w[0], floatBits(1.0f));
  EXPECT_EQ(w[1], floatBits(0.5f));
  EXPECT_EQ(w[2], floatBits(0.25f));
  glDrawTexiOES(0, 0, 0, 1, 1);
  // An absolute count, unlike row 4: it needs every earlier glDrawTexiOES in this process to have
  // been made with target 0.
  EXPECT_EQ(shims.calls(150), 1u);
  std::vector<uint64_t> d = shims.words(150);
  // Word 3 is the fourth argument, the width.
  EXPECT_EQ(d[3], 1u);
  GLint n = -1;
  // The shim counts the call and the driver answers it: this context has no textures, so n changes
  // from -1 to 0.
  glExtGetTexturesTSVR(nullptr, 0, &n);  // a forward-only shim
  EXPECT_EQ(shims.calls(215), 1u);
  EXPECT_EQ(n, 0);
  glBindVertexArrayOES(0);  // no shim: the driver
  EXPECT_EQ(shims.calls(201), 0u);
  yglToolsJumpTableSelectTarget(0);
  EXPECT_EQ(ystandinGL1TestTarget(), 0u);
  drawScene(publicApi());
  // The second unshimmed scene must leave the counter where the shimmed one left it.
  EXPECT_EQ(shims.calls(4), before + 1);
}

}  // namespace

namespace {

extern "C" void glExtGetBuffersTSVR(GLuint*, GLint, GLint*);
extern "C" void glExtGetRenderbuffersTSVR(GLuint*, GLint, GLint*);
extern "C" void glExtGetFramebuffersTSVR(GLuint*, GLint, GLint*);
extern "C" void glExtGetBufferPointervTSVR(GLenum, void**);

using ListCall = void (*)(GLuint*, GLint, GLint*);

// Asks twice, as a program would: first with no buffer for the count, then with a buffer of
// exactly that size. An untouched or zero count gives an empty list and skips the second call. The
// check inside is an EXPECT because gtest's ASSERT macros work only in functions that return void.
std::vector<GLuint> listed(ListCall call) {
  GLint count = -1;
  call(nullptr, 0, &count);
  std::vector<GLuint> names(static_cast<size_t>(count > 0 ? count : 0));
  GLint written = -1;
  if (count > 0) {
    call(names.data(), count, &written);
    EXPECT_EQ(written, count);
  }
  return names;
}

TEST_F(Gl1Standin, ObjectListsFollowWhatTheProgramMadeAndDeleted) {
  MesaContext c(1);
  ASSERT_TRUE(c.ok() && c.makeCurrent());
  GLuint tex[3], buf[2], rb[1], fb[2];
  // The names are only generated and never bound, so the lists must follow the glGen and glDelete
  // calls, not the objects that binding would create.
  glGenTextures(3, tex);
  glGenBuffers(2, buf);
  glGenRenderbuffersOES(1, rb);
  glGenFramebuffersOES(2, fb);
  // Removing the middle texture and the first framebuffer leaves gaps, so a list made only from a
  // count and a first name would be wrong.
  glDeleteTextures(1, &tex[1]);
  glDeleteFramebuffersOES(1, &fb[0]);
  const struct {
    ListCall call;
    std::vector<GLuint> want;
  } cases[] = {{glExtGetTexturesTSVR, {tex[0], tex[2]}},
               {glExtGetBuffersTSVR, {buf[0], buf[1]}},
               {glExtGetRenderbuffersTSVR, {rb[0]}},
               {glExtGetFramebuffersTSVR, {fb[1]}}};
  for (const auto& k : cases) {
    std::vector<GLuint> got = listed(k.call);
    std::vector<GLuint> want = k.want;
    // Only the expected names are sorted. The driver's answer is compared as it came, so it must
    // be in ascending order, in whatever order GL handed out the names.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
  // A capacity below the count writes that many names and says so.
  GLuint one = 0;
  GLint written = 0;
  glExtGetTexturesTSVR(&one, 1, &written);
  EXPECT_EQ(written, 1);
  // With room for one name out of two, the lowest is written, in keeping with the ascending order.
  EXPECT_EQ(one, std::min(tex[0], tex[2]));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "no vendor query leaves an error";
  // Bad arguments: GL's error, nothing written, no crash.
  GLint count = 77;
  // A negative capacity is refused before the count is written, so the 77 stays.
  glExtGetTexturesTSVR(nullptr, -1, &count);
  EXPECT_EQ(count, 77);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glExtGetTexturesTSVR(&one, 4, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  // The second read finds no error, so the bad call recorded just one.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // tex[1] and fb[0] were deleted before. GL ignores names that are not in use, so deleting the
  // whole arrays raises no error.
  glDeleteTextures(3, tex);
  glDeleteBuffers(2, buf);
  glDeleteRenderbuffersOES(1, rb);
  glDeleteFramebuffersOES(2, fb);
  EXPECT_TRUE(listed(glExtGetTexturesTSVR).empty());
  EXPECT_TRUE(listed(glExtGetBuffersTSVR).empty());
}

TEST_F(Gl1Standin, BufferPointerAnswersTheBoundBuffersContents) {
  MesaContext c(1);
  ASSERT_TRUE(c.ok() && c.makeCurrent());
  // A value that is not null, so that the null expected below must have been written by the call.
  void* p = reinterpret_cast<void*>(1);
  glExtGetBufferPointervTSVR(GL_ARRAY_BUFFER, &p);
  EXPECT_EQ(p, nullptr) << "no buffer bound";
  GLuint buf[2];
  glGenBuffers(2, buf);
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  glBindBuffer(GL_ARRAY_BUFFER, buf[0]);
  glBufferData(GL_ARRAY_BUFFER, 8, data, GL_STATIC_DRAW);
  const uint8_t patch[3] = {40, 50, 60};
  // Replaces bytes 4 to 6 and leaves byte 7, so the buffer becomes 1, 2, 3, 4, 40, 50, 60, 8.
  glBufferSubData(GL_ARRAY_BUFFER, 4, 3, patch);
  // Offset 6 plus 4 bytes would end at 10 in a buffer of 8.
  glBufferSubData(GL_ARRAY_BUFFER, 6, 4, patch);  // past the end: Mesa's error, the copy unchanged
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buf[1]);
  // GL leaves the contents undefined when no data is given. The driver's copy is expected to be
  // zeros, as the comparison below requires.
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, 4, nullptr, GL_STATIC_DRAW);
  glExtGetBufferPointervTSVR(GL_ARRAY_BUFFER, &p);
  ASSERT_NE(p, nullptr);
  const uint8_t want[8] = {1, 2, 3, 4, 40, 50, 60, 8};
  EXPECT_EQ(memcmp(p, want, 8), 0);
  glExtGetBufferPointervTSVR(GL_ELEMENT_ARRAY_BUFFER, &p);
  ASSERT_NE(p, nullptr);
  const uint8_t zeros[4] = {};
  EXPECT_EQ(memcmp(p, zeros, 4), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Negative sizes and unknown targets give GL's error and change nothing.
  glBufferData(GL_ARRAY_BUFFER, -1, data, GL_STATIC_DRAW);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glExtGetBufferPointervTSVR(GL_ARRAY_BUFFER, &p);
  // The refused glBufferData neither replaced nor freed the kept contents.
  EXPECT_EQ(memcmp(p, want, 8), 0);
  glExtGetBufferPointervTSVR(0x1234, &p);
  // An unknown target clears the pointer as well as raising the error, so the caller is not left
  // with the address from the query before.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  glExtGetBufferPointervTSVR(GL_ARRAY_BUFFER, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  // Deleting the bound buffer unbinds it.
  glDeleteBuffers(1, &buf[0]);
  // GL resets the binding when the bound buffer is deleted, so this is the same case as the first
  // query of the test: nothing bound, null, no error.
  glExtGetBufferPointervTSVR(GL_ARRAY_BUFFER, &p);
  EXPECT_EQ(p, nullptr);
  glDeleteBuffers(1, &buf[1]);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

extern "C" void glExtGetTexLevelParameterivTSVR(GLuint, GLenum, GLint, GLenum, GLint*);

// Only the first value is written out and the others count up from it, so the order is part of the
// definition: kHeight is 0x8BD3 and kTarget, the last, is 0x8BDA. The override test below uses the
// width and height values as plain numbers.
enum : GLenum {
  kWidth = 0x8BD2,
  kHeight,
  kDepth,
  kInternalFormat,
  kFormat,
  kType,
  kImageValid,
  kNumLevels,
  kTarget,
};

// Starts from -1 and returns that if the query writes nothing. The tests use this to tell a
// refused query, which gives -1, from an answered one, which may give 0.
GLint levelParameter(GLuint texture, GLenum face, GLint level, GLenum pname) {
  GLint v = -1;
  glExtGetTexLevelParameterivTSVR(texture, face, level, pname, &v);
  return v;
}

TEST_F(Gl1Standin, LevelParametersTellEachImageTheProgramSpecifiedOrGenerated) {
  MesaContext c(1);
  ASSERT_TRUE(c.ok() && c.makeCurrent());
  GLuint tex[5];
  glGenTextures(5, tex);
  // Enough for the largest upload below, 8x4 texels of 4 bytes; the smaller images read only the
  // start of it.
  std::vector<uint8_t> texels(8 * 4 * 4, 0x80);
  // RGBA 8x4 with generated mipmaps: 8x4, 4x2, 2x1, 1x1.
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  // Has to be set before the upload: GL builds the smaller levels when level 0 is specified.
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  // Luminance 3x3 with rows of 3 bytes at alignment 1, and a 5-6-5 RGB of glGenerateMipmapOES.
  glBindTexture(GL_TEXTURE_2D, tex[1]);
  // At the default alignment of 4 each 3-byte row would be taken as 4 bytes long. The setting is
  // put back afterwards because it applies to all later uploads in the context.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 3, 3, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, tex[2]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, texels.data());
  glGenerateMipmapOES(GL_TEXTURE_2D);
  // ETC1 4x4 (one block) and a cube map with one face given, copied from the framebuffer.
  glBindTexture(GL_TEXTURE_2D, tex[3]);
  // An ETC1 block covers 4x4 texels in 8 bytes, hence the size of 8.
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 4, 4, 0, 8, texels.data());
  glBindTexture(GL_TEXTURE_CUBE_MAP_OES, tex[4]);
  glCopyTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_Y_OES, 0, GL_RGB, 0, 0, 4, 4, 0);
  // Checked before the queries because GL keeps an error until it is read; an error left by the
  // setup would otherwise be blamed on the queries further down.
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  const GLenum px = GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES, py = GL_TEXTURE_CUBE_MAP_POSITIVE_Y_OES;
  // Each row is one query and its answer, with face 0 where no cube face is meant. Level counts
  // follow the full mipmap chain of the size: 8x4 has 4 levels, and 3x3 has 2 even though level 1
  // of that texture was never given. Compressed images answer their own format as kFormat and 0 as
  // kType.
  struct {
    GLuint texture;
    GLenum face;
    GLint level;
    GLenum pname;
    GLint want;
  } cases[] = {
      {tex[0], 0, 0, kTarget, GL_TEXTURE_2D},
      {tex[0], px, 0, kImageValid, 1},  // a 2D texture asked with the cube's first face
      {tex[0], 0, 0, kNumLevels, 4},
      {tex[0], 0, 1, kWidth, 4},
      {tex[0], 0, 1, kHeight, 2},
      {tex[0], 0, 3, kImageValid, 1},
      {tex[0], 0, 3, kWidth, 1},
      {tex[0], 0, 4, kImageValid, 0},
      {tex[0], 0, 2, kInternalFormat, GL_RGBA},
      {tex[0], 0, 0, kDepth, 1},
      {tex[1], 0, 0, kFormat, GL_LUMINANCE},
      {tex[1], 0, 0, kType, GL_UNSIGNED_BYTE},
      {tex[1], 0, 1, kImageValid, 0},  // no mipmaps asked for
      {tex[1], 0, 0, kNumLevels, 2},
      {tex[2], 0, 2, kImageValid, 1},
      {tex[2], 0, 2, kType, GL_UNSIGNED_SHORT_5_6_5},
      {tex[3], 0, 0, kInternalFormat, GL_ETC1_RGB8_OES},
      {tex[3], 0, 0, kFormat, GL_ETC1_RGB8_OES},
      {tex[3], 0, 0, kType, 0},
      {tex[4], 0, 0, kTarget, GL_TEXTURE_CUBE_MAP_OES},
      {tex[4], px, 0, kImageValid, 0},
      {tex[4], py, 0, kImageValid, 1},
      {tex[4], py, 0, kInternalFormat, GL_RGB},
      {tex[4], py, 0, kWidth, 4},
      {tex[4], GL_TEXTURE_2D, 0, kImageValid, 0},  // no such face
      {12345, 0, 0, kImageValid, 0},                // a name the program never made
  };
  for (const auto& k : cases)
    EXPECT_EQ(levelParameter(k.texture, k.face, k.level, k.pname), k.want)
        << "texture " << k.texture << " face " << std::hex << k.face << " level " << k.level << " pname " << k.pname;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "no query leaves an error";

  // A failed upload changes nothing; bad arguments give GL's error and write nothing wrong.
  glBindTexture(GL_TEXTURE_2D, tex[1]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, -1, 3, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  // The width is still that of the earlier 3x3 upload, so the driver records an image only when
  // the upload succeeded.
  EXPECT_EQ(levelParameter(tex[1], 0, 0, kWidth), 3);
  // The -1 is levelParameter's own starting value: an unknown parameter name writes nothing.
  EXPECT_EQ(levelParameter(tex[1], 0, 0, 0x1234), -1);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  glExtGetTexLevelParameterivTSVR(tex[1], 0, 0, kWidth, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(levelParameter(tex[1], 0, -1, kWidth), -1);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  // A deleted texture is forgotten.
  glDeleteTextures(1, &tex[0]);
  // A forgotten texture is answered with 0 and without an error, unlike the bad arguments above,
  // which left the -1.
  EXPECT_EQ(levelParameter(tex[0], 0, 0, kImageValid), 0);
  EXPECT_EQ(levelParameter(tex[0], 0, 0, kTarget), 0);
  glDeleteTextures(4, &tex[1]);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

extern "C" void glExtGetTexSubImageTSVR(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum, void*);

// Reads the w x h texels at the origin of a level of the texture bound to target. The caller gives
// in pixel the bytes per texel of the format and type asked for, and the buffer has exactly w * h
// * pixel bytes, since rows come back without padding: a 3x3 luminance image fills 9 bytes. The
// 0xEE filling makes bytes that were never written show up in a comparison.
std::vector<uint8_t> texelsOf(GLenum target, GLint level, GLsizei w, GLsizei h, GLenum format, GLenum type, size_t pixel) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * pixel, 0xEE);
  glExtGetTexSubImageTSVR(target, level, 0, 0, 0, w, h, 1, format, type, out.data());
  return out;
}

TEST_F(Gl1Standin, TexelsReadBackInTheAskedFormatFromMesaOrFromTheKeptCopy) {
  MesaContext c(1);
  ASSERT_TRUE(c.ok() && c.makeCurrent());
  GLuint tex[5];
  glGenTextures(5, tex);
  const uint8_t rgba[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  EXPECT_EQ(texelsOf(GL_TEXTURE_2D, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 4), std::vector<uint8_t>(rgba, rgba + 16));
  // Luminance is taken from the red component alone: the four texels have red 255, 0, 0 and 10.
  EXPECT_EQ(texelsOf(GL_TEXTURE_2D, 0, 2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1), (std::vector<uint8_t>{255, 0, 0, 10}));
  // Red is 0xF800 and green 0x07E0 in 5-6-5, each stored with the low byte first.
  EXPECT_EQ(texelsOf(GL_TEXTURE_2D, 0, 2, 1, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2),
            (std::vector<uint8_t>{0x00, 0xF8, 0xE0, 0x07}));
  // Red with full alpha packs to 0xF00F. The second texel is green with alpha 128, which becomes 8
  // in four bits (128 * 15 / 255 = 7.5), so it packs to 0x0F08. Both are stored with the low byte
  // first.
  EXPECT_EQ(texelsOf(GL_TEXTURE_2D, 0, 2, 1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2),
            (std::vector<uint8_t>{0x0F, 0xF0, 0x08, 0x0F}));

  // Drawn into through a framebuffer: the read is Mesa's image, not the uploaded bytes.
  GLuint fb = 0;
  glGenFramebuffersOES(1, &fb);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, fb);
  glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, tex[0], 0);
  // The first texel was uploaded as red, so the green read below can only come from this clear.
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
  EXPECT_EQ(texelsOf(GL_TEXTURE_2D, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4), (std::vector<uint8_t>{0, 255, 0, 255}));
  // Starts at -1 so that the 0 must come from the query.
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
  EXPECT_EQ(bound, 0) << "the program's framebuffer is put back";

  // Luminance (rows of 3 bytes at alignment 1) and alpha: from the kept copy, converted.
  const uint8_t lum[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  glBindTexture(GL_TEXTURE_2D, tex[1]);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 3, 3, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, lum);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  EXPECT_EQ(texelsOf(GL_TEXTURE_2D, 0, 3, 3, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1), std::vector<uint8_t>(lum, lum + 9));
  // Luminance spreads to all three colours and the missing alpha reads as full, so the texel of
  // value 1 becomes 1, 1, 1, 255.
  EXPECT_EQ(texelsOf(GL_TEXTURE_2D, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4), (std::vector<uint8_t>{1, 1, 1, 255}));
  const uint8_t patch[1] = {99};
  // Replaces the texel at (2, 2), which is byte 2 * 3 + 2 = 8 of the tightly packed read-back. The
  // kept copy must follow partial uploads too.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 2, 1, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, patch);
  EXPECT_EQ(texelsOf(GL_TEXTURE_2D, 0, 3, 3, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1)[8], 99);
  const uint8_t alpha[6] = {0, 64, 0xEE, 0xEE, 128, 255};  // rows of 2 bytes, aligned to 4
  glBindTexture(GL_TEXTURE_2D, tex[2]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, 2, 2, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha);
  // Only row 0 is read, with alphas 0 and 64. An alpha image has no colour, so the luminance byte
  // of each pair is 0.
  EXPECT_EQ(texelsOf(GL_TEXTURE_2D, 0, 2, 1, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2), (std::vector<uint8_t>{0, 0, 0, 64}));

  // ETC1, two blocks: individual colours (8 = 136) with table 0 and one pixel at -8; a
  // differential block (16 = 132, then 15 = 123), flipped, tables 1 (+5) and 0 (+2).
  const uint8_t etc1[16] = {0x88, 0x88, 0x88, 0x00, 0x00, 0x01, 0x00, 0x01,
                            0x87, 0x87, 0x87, 0x23, 0x00, 0x00, 0x00, 0x00};
  glBindTexture(GL_TEXTURE_2D, tex[3]);
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 8, 4, 0, 16, etc1);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> rgb = texelsOf(GL_TEXTURE_2D, 0, 8, 4, GL_RGB, GL_UNSIGNED_BYTE, 3);
  // The red byte of a texel in an image 8 texels wide with 3 bytes each. Columns 0 to 3 belong to
  // the first block and 4 to 7 to the second.
  auto at = [&](int x, int y) { return rgb[(static_cast<size_t>(y) * 8 + x) * 3]; };
  // 136 - 8 = 128 for the one special texel, and 136 + 2 = 138 for the rest of the first block.
  EXPECT_EQ(at(0, 0), 128);
  EXPECT_EQ(at(1, 0), 138);
  EXPECT_EQ(at(3, 3), 138);
  // The flipped block is split into an upper and a lower half: rows 0 and 1 give 132 + 5 = 137,
  // rows 2 and 3 give 123 + 2 = 125.
  EXPECT_EQ(at(4, 0), 137);
  EXPECT_EQ(at(7, 1), 137);
  EXPECT_EQ(at(4, 2), 125);
  EXPECT_EQ(at(7, 3), 125);
  EXPECT_EQ(rgb[1], 128);
  EXPECT_EQ(rgb[2], 128);
  // Mesa's own decoding, drawn texel for texel, agrees.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The crop rectangle is as large as the drawn rectangle, so each texel lands on exactly one
  // pixel and row 0 of the image on row 0 of the surface.
  const GLint crop[4] = {0, 0, 8, 4};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
  // Replacing leaves the current colour out of the result, so the pixels are the bare texels.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  glDrawTexiOES(0, 0, 0, 8, 4);
  glDisable(GL_TEXTURE_2D);
  std::vector<uint8_t> drawn(8 * 4 * 4);
  glReadPixels(0, 0, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE, drawn.data());
  // The 8 * 4 = 32 texels are compared by colour only: the drawn pixels take 4 bytes each, the
  // decoded ones 3.
  for (size_t i = 0; i < 32; ++i)
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(drawn[i * 4 + k], rgb[i * 3 + k]) << "texel " << i << " component " << k;
  // The compressed bytes themselves, asked as the image's own format with type 0.
  std::vector<uint8_t> raw(16, 0);
  glExtGetTexSubImageTSVR(GL_TEXTURE_2D, 0, 0, 0, 0, 8, 4, 1, GL_ETC1_RGB8_OES, 0, raw.data());
  EXPECT_EQ(raw, std::vector<uint8_t>(etc1, etc1 + 16));
  // A cube face copied from the framebuffer: read through Mesa.
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindTexture(GL_TEXTURE_CUBE_MAP_OES, tex[4]);
  glCopyTexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_OES, 0, GL_RGBA, 0, 0, 2, 2, 0);
  EXPECT_EQ(texelsOf(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_OES, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "no read-back leaves an error";

  // Bad arguments: GL's error, nothing read out of bounds.
  std::vector<uint8_t> out(64, 0);
  glExtGetTexSubImageTSVR(GL_TEXTURE_2D, 0, 0, 0, 0, 2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glExtGetTexSubImageTSVR(GL_TEXTURE_2D, 0, 0, 0, 0, -2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glExtGetTexSubImageTSVR(GL_TEXTURE_2D, 0, 0, 0, 0, 2, 2, 1, GL_RGBA, 0x1234, out.data());
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  // The texture bound to GL_TEXTURE_2D is still the ETC1 one, since the cube map has a binding of
  // its own, and it has only level 0.
  glExtGetTexSubImageTSVR(GL_TEXTURE_2D, 3, 0, 0, 0, 2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION)) << "no such level";
  // Compressed bytes are handed out only in the format the image was given in. This one is ETC1,
  // so another compressed format is refused rather than converted.
  glExtGetTexSubImageTSVR(GL_TEXTURE_2D, 0, 0, 0, 0, 8, 4, 1, GL_PALETTE4_RGB8_OES, 0, out.data());
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION)) << "not the image's own format";
  glDeleteFramebuffersOES(1, &fb);
  glDeleteTextures(5, tex);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

extern "C" {
void glGetPerfMonitorGroupsAMD(GLint*, GLsizei, GLuint*);
void glGetPerfMonitorCountersAMD(GLuint, GLint*, GLint*, GLsizei, GLuint*);
void glGetPerfMonitorGroupStringAMD(GLuint, GLsizei, GLsizei*, GLchar*);
void glGetPerfMonitorCounterStringAMD(GLuint, GLuint, GLsizei, GLsizei*, GLchar*);
void glGetPerfMonitorCounterInfoAMD(GLuint, GLuint, GLenum, void*);
void glGenPerfMonitorsAMD(GLsizei, GLuint*);
void glDeletePerfMonitorsAMD(GLsizei, GLuint*);
void glSelectPerfMonitorCountersAMD(GLuint, GLboolean, GLuint, GLint, GLuint*);
void glBeginPerfMonitorAMD(GLuint);
void glEndPerfMonitorAMD(GLuint);
void glGetPerfMonitorCounterDataAMD(GLuint, GLenum, GLsizei, GLuint*, GLint*);
}

// Two kinds of value: kUnsignedInt64 and kPercentage are answers to kCounterType, beside GL's own
// unsigned int and float, while the last three name what is asked of a monitor.
enum : GLenum {
  kCounterType = 0x8BC0,
  kUnsignedInt64 = 0x8BC2,
  kPercentage = 0x8BC3,
  kResultAvailable = 0x8BC4,
  kResultSize = 0x8BC5,
  kResult = 0x8BC6,
};

TEST_F(Gl1Standin, PerformanceMonitorsCountWhatTheProgramSubmitted) {
  MesaContext c(1);
  ASSERT_TRUE(c.ok() && c.makeCurrent());
  GLint groups = 0;
  // With no list and size 0 only the count is written; the counter queries below work the same
  // way.
  glGetPerfMonitorGroupsAMD(&groups, 0, nullptr);
  EXPECT_EQ(groups, 2);
  GLint counters = 0, active = 0;
  glGetPerfMonitorCountersAMD(0, &counters, &active, 0, nullptr);
  EXPECT_EQ(counters, 4);
  glGetPerfMonitorCountersAMD(1, &counters, &active, 0, nullptr);
  EXPECT_EQ(counters, 3);
  char name[64] = {};
  GLsizei length = 0;
  glGetPerfMonitorGroupStringAMD(1, sizeof name, &length, name);
  EXPECT_STREQ(name, "RBBM");
  glGetPerfMonitorCounterStringAMD(0, 0, sizeof name, &length, name);
  EXPECT_STREQ(name, "draw calls");
  GLenum type = 0;
  // The types fix how many bytes each counter takes in the result: 4 for an unsigned int, a float
  // or a percentage, 8 for a 64-bit integer. The size check and the reading of the entries below
  // depend on this.
  glGetPerfMonitorCounterInfoAMD(0, 0, kCounterType, &type);
  EXPECT_EQ(type, GLenum(GL_UNSIGNED_INT));
  glGetPerfMonitorCounterInfoAMD(0, 3, kCounterType, &type);
  EXPECT_EQ(type, GLenum(kUnsignedInt64));
  glGetPerfMonitorCounterInfoAMD(1, 1, kCounterType, &type);
  EXPECT_EQ(type, GLenum(GL_FLOAT));
  glGetPerfMonitorCounterInfoAMD(1, 2, kCounterType, &type);
  EXPECT_EQ(type, GLenum(kPercentage));
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  GLuint monitor = 0;
  glGenPerfMonitorsAMD(1, &monitor);
  // Indices of counters within a group: all four of group 0 and all three of group 1.
  GLuint commands[4] = {0, 1, 2, 3}, time[3] = {0, 1, 2};
  glSelectPerfMonitorCountersAMD(monitor, GL_TRUE, 0, 4, commands);
  glSelectPerfMonitorCountersAMD(monitor, GL_TRUE, 1, 3, time);
  const GLfloat vertices[12] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
  // A strip of four indices makes two triangles, drawn from corners of the array above.
  const GLubyte indices[4] = {0, 1, 5, 2};
  glDrawArrays(GL_TRIANGLES, 0, 6);  // before the monitor: not counted
  glBeginPerfMonitorAMD(monitor);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, vertices);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_BYTE, indices);
  glDisableClientState(GL_VERTEX_ARRAY);
  GLuint buffer = 0, texture = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, 48, vertices, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  std::vector<uint8_t> texels(4 * 4 * 4, 7);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glFinish();
  // Starts at 9 so that the 0 must have been written.
  GLuint available = 9;
  glGetPerfMonitorCounterDataAMD(monitor, kResultAvailable, 4, &available, nullptr);
  EXPECT_EQ(available, 0u) << "no result while it runs";
  glEndPerfMonitorAMD(monitor);
  glGetPerfMonitorCounterDataAMD(monitor, kResultAvailable, 4, &available, nullptr);
  EXPECT_EQ(available, 1u);
  GLuint size = 0;
  glGetPerfMonitorCounterDataAMD(monitor, kResultSize, 4, &size, nullptr);
  // Each entry is a group and a counter number, 8 bytes, followed by the value. Group 0 gives 12 +
  // 3 * 16 = 60 bytes and group 1 gives 16 + 12 + 12 = 40, so 100 in all.
  EXPECT_EQ(size, 12u + 3 * 16 + 16 + 12 + 12);
  std::vector<GLuint> data(size / 4 + 4, 0);
  GLint written = 0;
  glGetPerfMonitorCounterDataAMD(monitor, kResult, static_cast<GLsizei>(size), data.data(), &written);
  ASSERT_EQ(written, static_cast<GLint>(size));
  const uint8_t* at = reinterpret_cast<const uint8_t*>(data.data());
  // Takes the next entry from the result, checks its two numbers and moves on by 8 + bytes, so the
  // calls must follow the order of the entries and give each value's true size. A 4-byte value
  // fills only the first half of the zeroed v, which reads as the plain number on a little-endian
  // machine.
  auto next = [&](GLuint group, GLuint counter, size_t bytes) {
    GLuint g, k;
    memcpy(&g, at, 4);
    memcpy(&k, at + 4, 4);
    EXPECT_EQ(g, group);
    EXPECT_EQ(k, counter);
    uint64_t v = 0;
    memcpy(&v, at + 8, bytes);
    at += 8 + bytes;
    return v;
  };
  EXPECT_EQ(next(0, 0, 4), 3u) << "draw calls";
  // 6 + 6 for the two array draws and 4 indices for the strip.
  EXPECT_EQ(next(0, 1, 8), 16u) << "vertices";
  // Two triangles from each of the three draws.
  EXPECT_EQ(next(0, 2, 8), 6u) << "primitives";
  // The vertex buffer holds 12 floats, 48 bytes, and the 4x4 RGBA texture 64 bytes.
  EXPECT_EQ(next(0, 3, 8), 48u + 64u) << "bytes uploaded";
  EXPECT_GT(next(1, 0, 8), 0u) << "elapsed time";
  // The two calls run from left to right, as the entries require. The floats come back as raw bits
  // in v and are copied out below without conversion.
  const uint64_t cpuBits = next(1, 1, 4), shareBits = next(1, 2, 4);
  float cpu, share;
  memcpy(&cpu, &cpuBits, 4);
  memcpy(&share, &shareBits, 4);
  EXPECT_GT(cpu, 0.0f);
  EXPECT_GE(share, 0.0f);
  EXPECT_LE(share, 100.0f);
  // Only whole entries that fit.
  glGetPerfMonitorCounterDataAMD(monitor, kResult, 20, data.data(), &written);
  EXPECT_EQ(written, 12);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Draws between monitors count for neither; a second monitor counts its own.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  GLuint second = 0;
  glGenPerfMonitorsAMD(1, &second);
  glSelectPerfMonitorCountersAMD(second, GL_TRUE, 0, 1, commands);
  glBeginPerfMonitorAMD(second);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glEndPerfMonitorAMD(second);
  glGetPerfMonitorCounterDataAMD(second, kResult, 12, data.data(), &written);
  ASSERT_EQ(written, 12);
  // Words 0 and 1 are the group and counter numbers, so the value is word 2. The draw just before
  // glBeginPerfMonitorAMD is not in it.
  EXPECT_EQ(data[2], 1u);
  glDeletePerfMonitorsAMD(1, &second);

  // GL's errors: unknown monitors, a second end, a bad pname, bad lists.
  glBeginPerfMonitorAMD(monitor + 100);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  // The monitor was ended above and not begun again.
  glEndPerfMonitorAMD(monitor);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  glGetPerfMonitorCounterDataAMD(monitor, 0x1234, 4, data.data(), &written);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  glSelectPerfMonitorCountersAMD(monitor, GL_TRUE, 0, -1, commands);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  // The refused call must leave monitor as it is, since the lines below still use the name to
  // delete it.
  glGenPerfMonitorsAMD(-1, &monitor);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glGetPerfMonitorCountersAMD(7, &counters, &active, 0, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glDeletePerfMonitorsAMD(1, &monitor);
  glBeginPerfMonitorAMD(monitor);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE)) << "deleted";
  glDeleteBuffers(1, &buffer);
  glDeleteTextures(1, &texture);
}

extern "C" void glExtTexObjectStateOverrideiTSVR(GLenum, GLenum, GLint);

// The bound 2D texture drawn over the whole 16x16 surface; the pixel at (x, y).
struct TexturedQuad {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kSize * kSize * 4);
  // Draws with whatever matrices are current, which are the identity in a new context, so the
  // corners at -1 and 1 reach the edges of the surface. The caller binds the texture. The arrays
  // and texturing are switched off again at the end, so it can be called between other steps.
  void draw() {
    static const GLfloat vertices[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    static const GLfloat coords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    // Transparent black matches none of the colours the test expects, which all have alpha 255, so
    // a quad that was not drawn cannot pass for a drawn one.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  }
  // Row 0 is the bottom row, as glReadPixels delivers it. There is no range check: x and y must be
  // below kSize.
  std::vector<uint8_t> at(int x, int y) const {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

TEST_F(Gl1Standin, OverridesChangeTheSampledPixelsUntilRemoved) {
  MesaContext c(1);
  ASSERT_TRUE(c.ok() && c.makeCurrent());
  // 2x2 texels: red, green / blue, white (row 0 at the bottom).
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // Two texels are stretched over 16 pixels, so this filter decides the picture: with GL_NEAREST
  // each texel covers a block of 8x8 pixels.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const std::vector<uint8_t> red{255, 0, 0, 255}, white{255, 255, 255, 255};
  TexturedQuad quad;
  quad.draw();
  // Pixel 7 has its centre at 7.5 / 16 = 0.47 of the way across, still in the first texel; pixel
  // 8, at 0.53, is in the second. These two are where a linear filter shows most clearly.
  const std::vector<uint8_t> nearestMiddle = quad.at(7, 7);
  EXPECT_EQ(quad.at(1, 1), red);
  EXPECT_EQ(quad.at(14, 14), white);
  EXPECT_EQ(nearestMiddle, red);

  // A linear mag filter blends the texels; the program's own filter does not end it.
  glExtTexObjectStateOverrideiTSVR(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  quad.draw();
  EXPECT_NE(quad.at(7, 7), nearestMiddle);
  EXPECT_NE(quad.at(8, 8), white);
  // This value ends an override instead of setting one, here and for the sizes below. The
  // program's own GL_NEAREST then applies again.
  glExtTexObjectStateOverrideiTSVR(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, 0x8BDC);
  quad.draw();
  EXPECT_EQ(quad.at(7, 7), nearestMiddle);
  EXPECT_EQ(quad.at(8, 8), white);

  // A 1x1 size: every pixel is the first texel; its level parameters stay the program's.
  glExtTexObjectStateOverrideiTSVR(GL_TEXTURE_2D, 0x8BD2, 1);
  glExtTexObjectStateOverrideiTSVR(GL_TEXTURE_2D, 0x8BD3, 1);
  quad.draw();
  EXPECT_EQ(quad.at(14, 14), red);
  EXPECT_EQ(quad.at(14, 1), red);
  // The override changes what is sampled, not what the queries tell: the level still has the width
  // 2 the program gave.
  EXPECT_EQ(levelParameter(tex, 0, 0, 0x8BD2), 2);
  EXPECT_EQ(texelsOf(GL_TEXTURE_2D, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 4), std::vector<uint8_t>(texels, texels + 16))
      << "the read-back is the program's image";
  // A new upload keeps the override; removing both sizes restores the program's image.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  quad.draw();
  EXPECT_EQ(quad.at(14, 14), red);
  // With only the height still held at 1, the image is the bottom row, red then green, stretched
  // upwards: green at the top right and red at the top left.
  glExtTexObjectStateOverrideiTSVR(GL_TEXTURE_2D, 0x8BD2, 0x8BDC);
  quad.draw();
  EXPECT_EQ(quad.at(14, 14), (std::vector<uint8_t>{0, 255, 0, 255})) << "the height is still overridden";
  EXPECT_EQ(quad.at(1, 14), red);
  glExtTexObjectStateOverrideiTSVR(GL_TEXTURE_2D, 0x8BD3, 0x8BDC);
  quad.draw();
  EXPECT_EQ(quad.at(1, 1), red);
  EXPECT_EQ(quad.at(14, 14), white);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "no override leaves an error";

  // Bad arguments: GL's error, nothing changed.
  glExtTexObjectStateOverrideiTSVR(GL_TEXTURE_CUBE_MAP_OES, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  glExtTexObjectStateOverrideiTSVR(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  // Mipmap filters exist only for minifying, so GL's rule for the mag filter holds for overrides
  // as well.
  glExtTexObjectStateOverrideiTSVR(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  glExtTexObjectStateOverrideiTSVR(GL_TEXTURE_2D, 0x8BD2, -4);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  // Drawn once more to show that none of the refused calls left an override behind.
  quad.draw();
  EXPECT_EQ(quad.at(14, 14), white);
  glDeleteTextures(1, &tex);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

extern "C" {
void glCurrentPaletteMatrixOES(GLuint);
void glLoadPaletteFromModelViewMatrixOES(void);
void glMatrixIndexPointerOES(GLint, GLenum, GLsizei, const void*);
void glWeightPointerOES(GLint, GLenum, GLsizei, const void*);
}

TEST_F(Gl1Standin, VendorStateAndFormatsMesaLacksAreKeptWithoutErrors) {
  MesaContext c(1);
  ASSERT_TRUE(c.ok() && c.makeCurrent());
  // OES_matrix_palette: switches, the current matrix loaded from the model-view, the arrays.
  EXPECT_FALSE(glIsEnabled(GL_MATRIX_PALETTE_OES));
  glEnable(GL_MATRIX_PALETTE_OES);
  EXPECT_TRUE(glIsEnabled(GL_MATRIX_PALETTE_OES));
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(1, 2, 3);
  // Must come before the load, which writes into the current palette matrix.
  glCurrentPaletteMatrixOES(5);
  glLoadPaletteFromModelViewMatrixOES();
  // Resets the model-view matrix, so the translation read below has to come from the palette's own
  // copy.
  glLoadIdentity();
  GLint index = -1;
  glGetIntegerv(GL_CURRENT_PALETTE_MATRIX_OES, &index);
  EXPECT_EQ(index, 5);
  GLfloat m[16] = {};
  glGetFloatv(GL_MATRIX_PALETTE_OES, m);
  // Matrices are stored by columns, so the translation by 1, 2, 3 sits in elements 12 to 14.
  EXPECT_EQ(m[12], 1.0f);
  EXPECT_EQ(m[13], 2.0f);
  EXPECT_EQ(m[14], 3.0f);
  glCurrentPaletteMatrixOES(6);
  glGetFloatv(GL_MATRIX_PALETTE_OES, m);
  EXPECT_EQ(m[12], 0.0f) << "a palette matrix never loaded is the identity";
  EXPECT_EQ(m[15], 1.0f);
  GLint max = 0;
  glGetIntegerv(GL_MAX_PALETTE_MATRICES_OES, &max);
  // So the valid indices are 0 to 31, and the 32 tried further down is the first that is refused.
  EXPECT_EQ(max, 32);
  const GLubyte indices[8] = {};
  glMatrixIndexPointerOES(2, GL_UNSIGNED_BYTE, 4, indices);
  glWeightPointerOES(3, GL_FLOAT, 0, indices);
  // Only the weight array is enabled, so the two checks below show that each array has its own
  // switch.
  glEnableClientState(GL_WEIGHT_ARRAY_OES);
  GLint size = 0, type = 0, stride = -1;
  glGetIntegerv(GL_MATRIX_INDEX_ARRAY_SIZE_OES, &size);
  glGetIntegerv(GL_MATRIX_INDEX_ARRAY_STRIDE_OES, &stride);
  glGetIntegerv(GL_WEIGHT_ARRAY_TYPE_OES, &type);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(stride, 4);
  EXPECT_EQ(type, GL_FLOAT);
  EXPECT_TRUE(glIsEnabled(GL_WEIGHT_ARRAY_OES));
  EXPECT_FALSE(glIsEnabled(GL_MATRIX_INDEX_ARRAY_OES));
  // The vendor's capability and float.
  glEnable(0x8C9F);
  EXPECT_TRUE(glIsEnabled(0x8C9F));
  // Starts at -1 so that the 0 must have been written by the query.
  GLfloat f = -1;
  glGetFloatv(0x998D, &f);
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "none of it is an error";
  // GL's errors for bad arguments.
  glCurrentPaletteMatrixOES(32);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glMatrixIndexPointerOES(5, GL_UNSIGNED_BYTE, 0, indices);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  // The matrix indices above accept unsigned bytes, but the weights do not.
  glWeightPointerOES(2, GL_UNSIGNED_BYTE, 0, indices);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  glGetFloatv(GL_MATRIX_PALETTE_OES, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glDisable(GL_MATRIX_PALETTE_OES);
  EXPECT_FALSE(glIsEnabled(GL_MATRIX_PALETTE_OES));

  // The vendor's array types: accepted, answered as given, drawn with Mesa's type of their size.
  const GLshort shorts[12] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
  const GLubyte bytes[24] = {};
  struct {
    GLenum typeQuery;
    GLenum type;
    // Lambdas without captures, so that four pointer functions with different parameters fit one
    // signature.
    void (*set)(GLenum, const void*);
    const void* data;
  } arrays[] = {
      {GL_VERTEX_ARRAY_TYPE, 0x8C97, [](GLenum t, const void* d) { glVertexPointer(2, t, 0, d); }, shorts},
      {GL_NORMAL_ARRAY_TYPE, 0x8C98, [](GLenum t, const void* d) { glNormalPointer(t, 0, d); }, shorts},
      {GL_COLOR_ARRAY_TYPE, 0x8C98, [](GLenum t, const void* d) { glColorPointer(4, t, 0, d); }, bytes},
      {GL_TEXTURE_COORD_ARRAY_TYPE, 0x8C96, [](GLenum t, const void* d) { glTexCoordPointer(2, t, 0, d); }, bytes},
  };
  for (const auto& a : arrays) {
    a.set(a.type, a.data);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << std::hex << a.typeQuery;
    GLint answered = 0;
    glGetIntegerv(a.typeQuery, &answered);
    // The program gets back the type it set, whatever type is handed to Mesa in its place.
    EXPECT_EQ(answered, static_cast<GLint>(a.type)) << std::hex << a.typeQuery;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  // Of the four arrays just set only the vertex array is enabled, so this draw reads the shorts
  // alone: 6 vertices of 2 make use of all 12.
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glDisableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, m);
  GLint vertexType = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_TYPE, &vertexType);
  EXPECT_EQ(vertexType, GL_FLOAT) << "a GL type is Mesa's again";
  glVertexPointer(2, 0x1234, 0, m);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  glVertexPointer(-2, 0x8C97, 0, m);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glVertexPointer(7, 0x8C97, 0, m);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE)) << "a size Mesa refuses";

  // ATC and 3DC: kept by the driver, Mesa never asked.
  GLuint tex[2];
  glGenTextures(2, tex);
  // Sixteen bytes serve both uploads: two ATC blocks of 8 bytes for 8x4 texels and one 3DC block
  // of 16 bytes for 4x4.
  std::vector<uint8_t> atc(8 * 2, 0x5A);
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ATC_RGB_AMD, 8, 4, 0, 16, atc.data());
  glBindTexture(GL_TEXTURE_2D, tex[1]);
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_3DC_XY_AMD, 4, 4, 0, 16, atc.data());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(levelParameter(tex[0], 0, 0, kInternalFormat), GL_ATC_RGB_AMD);
  EXPECT_EQ(levelParameter(tex[0], 0, 0, kWidth), 8);
  EXPECT_EQ(levelParameter(tex[1], 0, 0, kImageValid), 1);
  std::vector<uint8_t> raw(16, 0);
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  // As with ETC1, the image's own format with type 0 returns the stored bytes unchanged.
  glExtGetTexSubImageTSVR(GL_TEXTURE_2D, 0, 0, 0, 0, 8, 4, 1, GL_ATC_RGB_AMD, 0, raw.data());
  EXPECT_EQ(raw, atc);
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ATC_RGB_AMD, -8, 4, 0, 16, atc.data());
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glDeleteTextures(2, tex);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace

// The stand-in EGL driver on Mesa, through its exported entry points: the public egl* calls, the
// "yeglDrvAPI_" exports, the selector, and what the EGL tools layer asks only of the vendor's
// driver. The process runs on Mesa's surfaceless platform (EGL_PLATFORM=surfaceless); the window
// test starts its own Xvfb when none is given in DISPLAY.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <GLES2/gl2.h>
#ifdef Y3D_TEST_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "egl_standin_test_control.h"
#include "egl_test_tools.h"
#include "egl_standin.h"
#include "egl_vendor_types.h"

// Checks an EGL driver by calling its exported functions and comparing the answers with
// expectations written out by hand, with a run of the same program on Mesa, or with two journals:
// the driver's own, which a test switches on, and the test tools library's list of calls. Tests on
// the EglStandin fixture share the display, the fault switches, the jump-table target and the
// journal of this process, and TearDown puts those back. The variant tests load further copies of
// the driver by path. The program test spawns a child process, and the window test needs an X
// server, which XServer finds or starts.
extern "C" char** environ;

namespace {

#ifdef Y3D_TEST_MESA_DRI_DRIVER
// Mesa unloads its DRI driver at eglTerminate, and the memory its globals still reference then
// looks leaked to the leak checker of sanitizer builds. Keeping the driver loaded keeps those
// references visible; Mesa behaves the same otherwise.
[[maybe_unused]] const bool kDriKeptLoaded = dlopen(Y3D_TEST_MESA_DRI_DRIVER, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr;
#endif

// The 65 slots of the EGL driver table in order, written out here.
const char* const kGoldenSlots[65] = {
    "eglGetError", "eglGetDisplay", "eglInitialize", "eglTerminate", "eglQueryString", "eglGetConfigs",
    "eglChooseConfig", "eglGetConfigAttrib", "eglCreateWindowSurface", "eglCreatePbufferSurface",
    "eglCreatePixmapSurface", "eglDestroySurface", "eglQuerySurface", "eglBindAPI", "eglQueryAPI",
    "eglWaitClient", "eglReleaseThread", "eglCreatePbufferFromClientBuffer", "eglSurfaceAttrib",
    "eglBindTexImage", "eglReleaseTexImage", "eglSwapInterval", "eglCreateContext", "eglDestroyContext",
    "eglMakeCurrent", "eglGetCurrentContext", "eglGetCurrentSurface", "eglGetCurrentDisplay", "eglQueryContext",
    "eglWaitGL", "eglWaitNative", "eglSwapBuffers", "eglCopyBuffers", "eglGetProcAddress", "eglLockSurfaceKHR",
    "eglUnlockSurfaceKHR", "eglQuerySurface64KHR", "eglCreateImageKHR", "eglDestroyImageKHR",
    "eglGetColorBufferTESSAVAR", "eglCreateSharedImageTESSAVAR", "eglGetRenderBufferANDROID",
    "eglSetBlobCacheFuncsANDROID", "eglSetSwapRectangleANDROID", "eglDupNativeFenceFDANDROID",
    "eglQueryDisplay", "eglClientWaitSyncKHR", "eglCreateSyncKHR", "eglCreateSync64KHR", "eglDestroySyncKHR",
    "eglGetSyncAttribKHR", "eglWaitSyncKHR", "eglGetSyncObjFromEglSyncTSVR", "eglQueryImageTSVR",
    "eglGpuPerfHintTSVR", "eglCreateCommandListSurface", "eglDrawCLSurface", "eglReleaseSurfaceRef",
    "eglGetDisplays", "eglGetSurfaces", "eglGetContexts", "eglGetImagesKHR", "eglPostSubBufferNV",
    "eglImageAcquireInternal", "eglImageReleaseInternal"};
// The slots no shim of the EGL layer stands for.
const std::set<int> kGoldenNoShim = {39, 43, 56};

// What the table test compares of a row in egl.def. shim is 1 where the EGL layer has a shim for
// the slot and 0 where it has none.
struct Row {
  int slot;
  const char* name;
  int shim;
};
// The macro turns a Y_EGL row into an initializer and drops the return type, parameters and the
// rest. #name makes the entry point's name a string, so the rows come from egl.def itself and
// kGoldenSlots stays an independent list to hold them against.
const Row kTable[] = {
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...) {slot, #name, shim},
#include "egl.def"
};

// Slot numbers are indices into kGoldenSlots: entry 4 is eglQueryString and entry 9 is
// eglCreatePbufferSurface.
constexpr int kSlotQueryString = 4;
constexpr int kSlotCreatePbuffer = 9;

// Reads in two steps: a call without a buffer gives the number of entries, then a second call
// fills the vector and its return value sets the final length.
std::vector<ystandin_egl_journal_entry> driverJournal() {
  uint32_t n = ystandinEGLTestJournalRead(nullptr, 0);
  std::vector<ystandin_egl_journal_entry> out(n);
  out.resize(ystandinEGLTestJournalRead(out.data(), n));
  return out;
}

// The same two-step read as driverJournal(), but of what the tools library saw. Comparing the two
// lists tells whether a call went through a shim or straight to the driver.
std::vector<egltest_call> toolsCalls() {
  uint32_t n = egltest_tools_calls(nullptr, 0);
  std::vector<egltest_call> out(n);
  out.resize(egltest_tools_calls(out.data(), n));
  return out;
}

// The journal as short strings, e.g. "public 4 t1", "driver 4", "init 1", for order checks.
std::vector<std::string> describe(const std::vector<ystandin_egl_journal_entry>& journal) {
  // The kinds use different fields: slot and target for a public call, slot for a driver call,
  // target for a selection, value for tools start and release. The fields left out are lost here,
  // so a test that needs them reads the raw entries. An unknown kind becomes "?" and so breaks a
  // comparison instead of vanishing from it.
  std::vector<std::string> out;
  for (const auto& e : journal) {
    switch (e.kind) {
      case YSTANDIN_EGL_PUBLIC: out.push_back("public " + std::to_string(e.slot) + " t" + std::to_string(e.target)); break;
      case YSTANDIN_EGL_DRIVER: out.push_back("driver " + std::to_string(e.slot)); break;
      case YSTANDIN_EGL_SELECT: out.push_back("select " + std::to_string(e.target)); break;
      case YSTANDIN_EGL_TOOLS_INIT: out.push_back("init " + std::to_string(e.value)); break;
      case YSTANDIN_EGL_TOOLS_RELEASE: out.push_back("release " + std::to_string(e.value)); break;
      case YSTANDIN_EGL_GL_CREATED: out.push_back("gl created"); break;
      case YSTANDIN_EGL_GL_DESTROYED: out.push_back("gl destroyed"); break;
      case YSTANDIN_EGL_GL_CURRENT: out.push_back("gl current"); break;
      default: out.push_back("?"); break;
    }
  }
  return out;
}

// Nothing checks F against the name, so the caller must give the function's real type. A null
// result passes through the cast as null, which a caller can test for.
template <class F>
F gl(const char* name) {
  return reinterpret_cast<F>(eglGetProcAddress(name));
}

// A display, a pbuffer and a GL ES 2 context current on the calling thread.
class EglStandin : public ::testing::Test {
 protected:
  // Fault switches and the tools library's call list outlive a test, so they are cleared first.
  // The display is fetched but not initialised: some tests check the state before eglInitialize or
  // count the initialisations, and would fail if it were done here.
  void SetUp() override {
    ystandinEGLTestClearFaults();
    egltest_tools_clear();
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    ASSERT_NE(display, EGL_NO_DISPLAY);
  }

  // The journal and the faults go off first, so that the clean-up is neither recorded nor made to
  // fail, and target 0 sends it straight to the driver. The context is released before
  // eglTerminate, because a current context would live on past it. EGL allows terminating a
  // display that is already terminated or was not initialised, so tests may end in either state.
  void TearDown() override {
    ystandinEGLTestJournal(0);
    ystandinEGLTestClearFaults();
    yeglToolsJumpTableSelectTarget(0);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(display);
  }

  // A failed ASSERT_TRUE ends this helper, not the test that called it; the failure is recorded
  // and the test goes on.
  void initialise() { ASSERT_TRUE(eglInitialize(display, nullptr, nullptr)); }

  // Needs an initialised display. It asks for a single config that can do both pbuffers and GL ES
  // 2. If there is none, the failure is recorded and the returned config is null.
  EGLConfig chooseConfig() {
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                              EGL_RED_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    EXPECT_TRUE(eglChooseConfig(display, attribs, &config, 1, &n));
    EXPECT_EQ(n, 1);
    return config;
  }

  // Hands EGL_NO_SURFACE back without asserting, so tests can pass a bad config or set a fault and
  // then look at the error.
  EGLSurface pbuffer(EGLConfig config, EGLint w = 16, EGLint h = 16) {
    const EGLint attribs[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    return eglCreatePbufferSurface(display, config, attribs);
  }

  // With a share context the new one joins its share group. Failure comes back as EGL_NO_CONTEXT
  // for the caller to check.
  EGLContext context(EGLConfig config, EGLContext share = EGL_NO_CONTEXT) {
    const EGLint attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    return eglCreateContext(display, config, share, attribs);
  }

  // Initialise, pbuffer, context, current.
  void makeCurrent() {
    initialise();
    config = chooseConfig();
    surface = pbuffer(config);
    ASSERT_NE(surface, EGL_NO_SURFACE);
    ctx = context(config);
    ASSERT_NE(ctx, EGL_NO_CONTEXT);
    ASSERT_TRUE(eglMakeCurrent(display, surface, surface, ctx));
  }

  // Tests need not destroy these one by one: the eglTerminate in TearDown marks whatever is left
  // on the display for deletion.
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext ctx = EGL_NO_CONTEXT;
};

// ---- the table ----

TEST(EglStandinTable, RowsAndExportsFollowTheDriverTableSlotOrder) {
  // An ASSERT, because the loop indexes kTable up to 64 and a shorter table would be read past its
  // end.
  ASSERT_EQ(sizeof(kTable) / sizeof(kTable[0]), 65u);
  // RTLD_NOLOAD succeeds only if the library is already in the process, so the exports looked up
  // belong to the driver the tests are running on. The handle still counts as a reference, which
  // the dlclose at the end drops.
  void* self = dlopen(Y3D_TEST_EGL_DRIVER_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(self, nullptr);
  for (int i = 0; i < 65; ++i) {
    SCOPED_TRACE(kGoldenSlots[i]);
    EXPECT_EQ(kTable[i].slot, i);
    EXPECT_STREQ(kTable[i].name, kGoldenSlots[i]);
    // Slots 39, 43 and 56 must carry 0, the other 62 must carry 1.
    EXPECT_EQ(kTable[i].shim, kGoldenNoShim.count(i) ? 0 : 1);
    EXPECT_NE(dlsym(self, (std::string("yeglDrvAPI_") + kGoldenSlots[i]).c_str()), nullptr);
    EXPECT_NE(dlsym(self, kGoldenSlots[i]), nullptr);
  }
  EXPECT_NE(dlsym(self, "yeglToolsJumpTableSelectTarget"), nullptr);
  dlclose(self);
}

// The variants the loader's failure cases need, built from the same source.
TEST(EglStandinTable, VariantsLackExactlyTheirHiddenExport) {
  struct Variant {
    const char* path;
    const char* hidden;
  } variants[] = {{Y3D_TEST_EGL_NOSELECTOR_PATH, "yeglToolsJumpTableSelectTarget"},
                  {Y3D_TEST_EGL_NODRAWCL_PATH, "yeglDrvAPI_eglDrawCLSurface"}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.path);
    void* h = dlopen(v.path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_EQ(dlsym(h, v.hidden), nullptr);
    int present = 0;
    for (const char* name : kGoldenSlots) present += dlsym(h, (std::string("yeglDrvAPI_") + name).c_str()) != nullptr;
    bool selector = dlsym(h, "yeglToolsJumpTableSelectTarget") != nullptr;
    // The 65 driver exports and the selector make 66 names, so with exactly one hidden the sum is
    // 65: 65 + 0 without the selector, 64 + 1 without the eglDrawCLSurface export.
    EXPECT_EQ(present + (selector ? 1 : 0), 65);
    dlclose(h);
  }
}

// ---- handles ----

TEST_F(EglStandin, DisplayHandleIsOneAndConfigHandlesAreTheirIds) {
  // The handle is the small number 1 and not a pointer. The tools test further down relies on it
  // too, where 1 is the instance id.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(display), 1u);
  EXPECT_EQ(eglGetDisplay(EGL_DEFAULT_DISPLAY), display);
  makeCurrent();
  EXPECT_EQ(eglGetCurrentDisplay(), display);

  EGLint total = 0;
  // Without an array eglGetConfigs gives the total, which sizes the vector for the second call.
  ASSERT_TRUE(eglGetConfigs(display, nullptr, 0, &total));
  // The short-array case below needs a third config to exist; otherwise an untouched third entry
  // would prove nothing.
  ASSERT_GT(total, 2);
  std::vector<EGLConfig> all(static_cast<size_t>(total));
  EGLint n = 0;
  ASSERT_TRUE(eglGetConfigs(display, all.data(), total, &n));
  ASSERT_EQ(n, total);
  for (EGLConfig c : all) {
    EGLint id = 0;
    ASSERT_TRUE(eglGetConfigAttrib(display, c, EGL_CONFIG_ID, &id));
    EXPECT_EQ(reinterpret_cast<intptr_t>(c), id);
  }
  // A short array gets only as many as it holds.
  EGLConfig two[3] = {nullptr, nullptr, reinterpret_cast<EGLConfig>(0x7777)};
  ASSERT_TRUE(eglGetConfigs(display, two, 2, &n));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(two[0], all[0]);
  // The third entry lies beyond the size of 2 that was passed, so its marker must survive.
  EXPECT_EQ(two[2], reinterpret_cast<EGLConfig>(0x7777));

  EGLint id = 0;
  // The surface and the context report the id of the config they were made with, and that id
  // equals the handle, so a config handle can be got back from either of them.
  ASSERT_TRUE(eglQuerySurface(display, surface, EGL_CONFIG_ID, &id));
  EXPECT_EQ(reinterpret_cast<intptr_t>(config), id);
  ASSERT_TRUE(eglQueryContext(display, ctx, EGL_CONFIG_ID, &id));
  EXPECT_EQ(reinterpret_cast<intptr_t>(config), id);
}

TEST_F(EglStandin, UnknownHandlesAreRefused) {
  initialise();
  EXPECT_EQ(eglInitialize(reinterpret_cast<EGLDisplay>(0x99), nullptr, nullptr), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
  // Mesa's own display pointer is not a handle of ours.
  EXPECT_EQ(eglTerminate(reinterpret_cast<EGLDisplay>(0x7f0000001000)), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
  // Config handles are ids, so 100000 here and -3 below stand for ids that match no config. Both
  // must end in EGL_BAD_CONFIG.
  EXPECT_EQ(pbuffer(reinterpret_cast<EGLConfig>(100000)), EGL_NO_SURFACE);
  EXPECT_EQ(eglGetError(), EGL_BAD_CONFIG);
  EGLint v = 0;
  EXPECT_EQ(eglGetConfigAttrib(display, reinterpret_cast<EGLConfig>(-3), EGL_RED_SIZE, &v), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_CONFIG);
  // Reading an error resets it, so a second read gets EGL_SUCCESS. This also shows that the
  // refused calls left nothing else behind.
  EXPECT_EQ(eglGetError(), EGL_SUCCESS);
  // The bad argument is the null count pointer; the array and its size are valid.
  EXPECT_EQ(eglGetConfigs(display, &config, 1, nullptr), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
}

// ---- what only the vendor's driver has ----

TEST_F(EglStandin, QueryDisplayAnswersInitialisedAndSwapInterval) {
  // The start value -1 is neither of the possible answers, so the 0 below proves that the query
  // wrote it. The query must also work before eglInitialize.
  EGLint v = -1;
  ASSERT_TRUE(eglQueryDisplay(display, EGL_DISPLAY_INITIALIZED_TSVR, &v));
  EXPECT_EQ(v, 0);
  makeCurrent();
  ASSERT_TRUE(eglQueryDisplay(display, EGL_DISPLAY_INITIALIZED_TSVR, &v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(eglQueryDisplay(display, EGL_DISPLAY_SWAP_INTERVAL_TSVR, &v));
  EXPECT_EQ(v, 1);
  // eglSwapInterval acts on the surface bound to the current context, so it depends on the
  // makeCurrent() above.
  ASSERT_TRUE(eglSwapInterval(display, 0));
  ASSERT_TRUE(eglQueryDisplay(display, EGL_DISPLAY_SWAP_INTERVAL_TSVR, &v));
  EXPECT_EQ(v, 0);

  // Three refusals with three different errors: an unknown attribute, a null result pointer and an
  // unknown display.
  EXPECT_EQ(eglQueryDisplay(display, 0x3333, &v), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
  EXPECT_EQ(eglQueryDisplay(display, EGL_DISPLAY_INITIALIZED_TSVR, nullptr), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
  EXPECT_EQ(eglQueryDisplay(reinterpret_cast<EGLDisplay>(7), EGL_DISPLAY_INITIALIZED_TSVR, &v), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);

  // After termination the display can still be queried. It counts as not initialised, and its swap
  // interval is back at 1 although 0 was set above.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  ASSERT_TRUE(eglTerminate(display));
  ASSERT_TRUE(eglQueryDisplay(display, EGL_DISPLAY_INITIALIZED_TSVR, &v));
  EXPECT_EQ(v, 0);
  ASSERT_TRUE(eglQueryDisplay(display, EGL_DISPLAY_SWAP_INTERVAL_TSVR, &v));
  EXPECT_EQ(v, 1);
}

TEST_F(EglStandin, EnumerationsListWhatLivesInCreationOrder) {
  makeCurrent();
  // These two are made after the surface and context of makeCurrent(), so they must come second in
  // the lists below.
  EGLSurface second = pbuffer(config, 8, 8);
  EGLContext ctx2 = context(config, ctx);
  ASSERT_NE(second, EGL_NO_SURFACE);
  ASSERT_NE(ctx2, EGL_NO_CONTEXT);

  EGLint n = -1;
  ASSERT_TRUE(eglGetDisplays(nullptr, 0, &n));
  EXPECT_EQ(n, 1);
  EGLDisplay displays[2] = {};
  ASSERT_TRUE(eglGetDisplays(displays, 2, &n));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(displays[0], display);

  EGLSurface surfaces[4] = {};
  ASSERT_TRUE(eglGetSurfaces(display, nullptr, 0, &n));
  EXPECT_EQ(n, 2);
  ASSERT_TRUE(eglGetSurfaces(display, surfaces, 1, &n));  // capacity below the count
  // With room for 1 the count is what was written, not the 2 that exist. The null in surfaces[1]
  // shows that nothing was written past the capacity.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(surfaces[0], surface);
  EXPECT_EQ(surfaces[1], nullptr);
  ASSERT_TRUE(eglGetSurfaces(display, surfaces, 4, &n));
  ASSERT_EQ(n, 2);
  EXPECT_EQ(surfaces[1], second);

  EGLContext contexts[4] = {};
  ASSERT_TRUE(eglGetContexts(display, contexts, 4, &n));
  ASSERT_EQ(n, 2);
  EXPECT_EQ(contexts[0], ctx);
  EXPECT_EQ(contexts[1], ctx2);

  // Neither object is current, so destroying it takes effect at once and both lists shrink from 2
  // to 1.
  ASSERT_TRUE(eglDestroySurface(display, second));
  ASSERT_TRUE(eglDestroyContext(display, ctx2));
  ASSERT_TRUE(eglGetSurfaces(display, surfaces, 4, &n));
  EXPECT_EQ(n, 1);
  ASSERT_TRUE(eglGetContexts(display, contexts, 4, &n));
  EXPECT_EQ(n, 1);

  // The count alone can't show a refusal, so the return value and the error are checked for a
  // negative capacity, a null count pointer and an unknown display.
  EXPECT_EQ(eglGetSurfaces(display, surfaces, -1, &n), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
  EXPECT_EQ(eglGetContexts(display, contexts, 4, nullptr), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
  EXPECT_EQ(eglGetImagesKHR(reinterpret_cast<EGLDisplay>(5), nullptr, 0, &n), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);

  // A terminated display has nothing left.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  ASSERT_TRUE(eglTerminate(display));
  // Asking a terminated display for its lists is not an error; the answer is an empty list.
  ASSERT_TRUE(eglGetSurfaces(display, nullptr, 0, &n));
  EXPECT_EQ(n, 0);
  ASSERT_TRUE(eglGetContexts(display, nullptr, 0, &n));
  EXPECT_EQ(n, 0);
}

TEST_F(EglStandin, SurfaceTypeAnswersTheVendorCode) {
  makeCurrent();
  EGLint type = 0;
  // In standard EGL this is an attribute of configs, not one that eglQuerySurface takes, so the
  // driver has to answer it itself. The 32-bit and the 64-bit query must agree.
  ASSERT_TRUE(eglQuerySurface(display, surface, EGL_SURFACE_TYPE, &type));
  EXPECT_EQ(type, EGL_PBUFFER_SURFACE_TSVR);
  EGLAttribKHR wide = 0;
  ASSERT_TRUE(eglQuerySurface64KHR(display, surface, EGL_SURFACE_TYPE, &wide));
  EXPECT_EQ(wide, EGL_PBUFFER_SURFACE_TSVR);
  // The other attributes are Mesa's.
  ASSERT_TRUE(eglQuerySurface64KHR(display, surface, EGL_WIDTH, &wide));
  EXPECT_EQ(wide, 16);
  EXPECT_EQ(eglQuerySurface(display, reinterpret_cast<EGLSurface>(0x1234), EGL_SURFACE_TYPE, &type), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
}

TEST_F(EglStandin, ImagesAreTrackedAndQueried) {
  makeCurrent();
  auto genTextures = gl<PFNGLGENTEXTURESPROC>("glGenTextures");
  auto bindTexture = gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
  auto texImage2D = gl<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
  // One check for the three pointers, since calling a null one would end the whole test process.
  ASSERT_TRUE(genTextures && bindTexture && texImage2D);
  GLuint tex[2] = {};
  genTextures(2, tex);
  // Both textures get the full chain of 4x4, 2x2 and 1x1 levels. EGL may refuse an image of an
  // incomplete texture, and the first image below is made from level 1.
  for (GLuint t : tex) {
    bindTexture(GL_TEXTURE_2D, t);
    texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    texImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    texImage2D(GL_TEXTURE_2D, 2, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  const EGLint level1[] = {EGL_GL_TEXTURE_LEVEL_KHR, 1, EGL_NONE};
  EGLImageKHR a = eglCreateImageKHR(display, ctx, EGL_GL_TEXTURE_2D_KHR,
                                    reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(tex[0])), level1);
  ASSERT_NE(a, EGL_NO_IMAGE_KHR) << std::hex << eglGetError();
  // The EGL 1.5 call with its EGLAttrib list goes the same way.
  const EGLAttrib none[] = {EGL_NONE};
  EGLImage b = eglCreateImage(display, ctx, EGL_GL_TEXTURE_2D, reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(tex[1])), none);
  ASSERT_NE(b, EGL_NO_IMAGE);

  EGLImageKHR images[4] = {};
  EGLint n = 0;
  ASSERT_TRUE(eglGetImagesKHR(display, images, 4, &n));
  ASSERT_EQ(n, 2);
  EXPECT_EQ(images[0], a);
  EXPECT_EQ(images[1], b);

  // The second image was made with an empty attribute list, so its level must be the default 0,
  // while the first reports the 1 it was given. The buffer attribute gives back the texture name.
  struct Case {
    EGLImageKHR image;
    EGLint attribute;
    EGLAttrib expected;
  } cases[] = {{a, EGL_IMAGE_TARGET_TSVR, EGL_GL_TEXTURE_2D_KHR},
               {a, EGL_IMAGE_BUFFER_TSVR, static_cast<EGLAttrib>(tex[0])},
               {a, EGL_GL_TEXTURE_LEVEL_KHR, 1},
               {a, EGL_GL_TEXTURE_ZOFFSET_KHR, 0},
               {b, EGL_IMAGE_BUFFER_TSVR, static_cast<EGLAttrib>(tex[1])},
               {b, EGL_GL_TEXTURE_LEVEL_KHR, 0}};
  for (const Case& c : cases) {
    // None of the expected values is -1, so an answer that was not written shows up.
    EGLAttrib v = -1;
    ASSERT_TRUE(eglQueryImageTSVR(display, c.image, c.attribute, &v)) << std::hex << c.attribute;
    EXPECT_EQ(v, c.expected) << std::hex << c.attribute;
  }
  // Layout and data address exist only for YUV images.
  EGLAttrib v = 0;
  EXPECT_EQ(eglQueryImageTSVR(display, a, EGL_IMAGE_YUV_LAYOUT_TSVR, &v), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
  static const uint8_t yuvBytes[16] = {};
  // The control call gives the image a layout code and a data address, which turns the refusal
  // just above into an answer. The array is static, so its address stays valid for as long as the
  // image may keep it.
  ASSERT_EQ(ystandinEGLTestSetImageYUV(display, a, 0x3124, yuvBytes), 1);
  ASSERT_TRUE(eglQueryImageTSVR(display, a, EGL_IMAGE_YUV_LAYOUT_TSVR, &v));
  EXPECT_EQ(v, 0x3124);
  ASSERT_TRUE(eglQueryImageTSVR(display, a, EGL_IMAGE_DATA_ADDRESS_TSVR, &v));
  EXPECT_EQ(v, reinterpret_cast<EGLAttrib>(yuvBytes));  // the whole address, not its low 32 bits

  // An unknown attribute and a null result pointer on a live image give different errors,
  // EGL_BAD_ATTRIBUTE and EGL_BAD_PARAMETER.
  EXPECT_EQ(eglQueryImageTSVR(display, a, 0x3333, &v), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
  EXPECT_EQ(eglQueryImageTSVR(display, a, EGL_IMAGE_TARGET_TSVR, nullptr), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);

  ASSERT_TRUE(eglDestroyImageKHR(display, a));
  // A destroyed image is no longer known, so a query that worked before now gives
  // EGL_BAD_PARAMETER.
  EXPECT_EQ(eglQueryImageTSVR(display, a, EGL_IMAGE_TARGET_TSVR, &v), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
  ASSERT_TRUE(eglDestroyImage(display, b));
  ASSERT_TRUE(eglGetImagesKHR(display, nullptr, 0, &n));
  EXPECT_EQ(n, 0);
}

// The vendor's and Android's calls Mesa has nothing for fail with EGL_BAD_ACCESS; the error is
// the driver's own and is reported once, also between calls that Mesa answers.
TEST_F(EglStandin, CallsMesaLacksFailWithBadAccess) {
  makeCurrent();
  // The calls fail with different values (a null pointer, EGL_FALSE, EGL_NO_SURFACE or
  // EGL_NO_IMAGE_KHR), so a row's lambda compares with the value that fits its call and the loop
  // needs just a bool.
  struct Case {
    const char* name;
    std::function<bool()> failed;  // the call answered its failure value
  } cases[] = {
      {"eglGetColorBufferTESSAVAR", [] { return eglGetColorBufferTESSAVAR() == nullptr; }},
      {"eglCreateSharedImageTESSAVAR", [&] { return eglCreateSharedImageTESSAVAR(display, ctx, nullptr, nullptr) == EGL_NO_IMAGE_KHR; }},
      {"eglGetRenderBufferANDROID", [&] { return eglGetRenderBufferANDROID(display, surface) == nullptr; }},
      {"eglSetSwapRectangleANDROID", [&] { return eglSetSwapRectangleANDROID(display, surface, 0, 0, 4, 4) == EGL_FALSE; }},
      {"eglGetSyncObjFromEglSyncTSVR", [&] { return eglGetSyncObjFromEglSyncTSVR(nullptr, display) == nullptr; }},
      {"eglCreateCommandListSurface", [&] { return eglCreateCommandListSurface(display, 1, nullptr) == EGL_NO_SURFACE; }},
      {"eglDrawCLSurface", [&] { return eglDrawCLSurface(display, surface) == EGL_FALSE; }},
      {"eglReleaseSurfaceRef", [&] { return eglReleaseSurfaceRef(display, surface) == EGL_FALSE; }},
      {"eglImageAcquireInternal", [&] { return eglImageAcquireInternal(display, nullptr) == EGL_FALSE; }},
      {"eglImageReleaseInternal", [&] { return eglImageReleaseInternal(display, nullptr) == EGL_FALSE; }},
      {"eglLockSurfaceKHR", [&] { return eglLockSurfaceKHR(display, surface, nullptr) == EGL_FALSE; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.failed());
    EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
  }
  // A hint is taken and ignored.
  EXPECT_EQ(eglGpuPerfHintTSVR(display, ctx, nullptr), EGL_TRUE);
  EXPECT_EQ(eglGetError(), EGL_SUCCESS);

  // Mesa's error, then a call the driver answers itself: the newer call's result counts.
  EXPECT_EQ(eglBindAPI(0x1234), EGL_FALSE);
  EGLint v;
  // This query succeeds, so it replaces the error of the eglBindAPI before it and EGL_SUCCESS is
  // read. The same bad eglBindAPI without a call in between reports EGL_BAD_PARAMETER.
  ASSERT_TRUE(eglQueryDisplay(display, EGL_DISPLAY_INITIALIZED_TSVR, &v));
  EXPECT_EQ(eglGetError(), EGL_SUCCESS);
  EXPECT_EQ(eglBindAPI(0x1234), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
}

TEST_F(EglStandin, SyncsRunOnMesa) {
  makeCurrent();
  // A fence sync is put into the command stream of the current context, which is why makeCurrent()
  // comes first.
  EGLSyncKHR fence = eglCreateSyncKHR(display, EGL_SYNC_FENCE_KHR, nullptr);
  ASSERT_NE(fence, EGL_NO_SYNC_KHR);
  // The flush flag sends the fence to be executed. Without it, a wait with no time limit could
  // wait for commands that were not yet submitted.
  EXPECT_EQ(eglClientWaitSyncKHR(display, fence, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR),
            EGL_CONDITION_SATISFIED_KHR);
  EGLint status = 0;
  ASSERT_TRUE(eglGetSyncAttribKHR(display, fence, EGL_SYNC_STATUS_KHR, &status));
  EXPECT_EQ(status, EGL_SIGNALED_KHR);
  EXPECT_TRUE(eglDestroySyncKHR(display, fence));
  // The 64-bit list form and EGL 1.5's form.
  const EGLAttribKHR none64[] = {EGL_NONE};
  EGLSyncKHR f64 = eglCreateSync64KHR(display, EGL_SYNC_FENCE_KHR, none64);
  ASSERT_NE(f64, EGL_NO_SYNC_KHR);
  EXPECT_TRUE(eglDestroySyncKHR(display, f64));
  EGLSync f15 = eglCreateSync(display, EGL_SYNC_FENCE, nullptr);
  ASSERT_NE(f15, EGL_NO_SYNC);
  EXPECT_EQ(eglClientWaitSync(display, f15, 0, EGL_FOREVER), EGL_CONDITION_SATISFIED);
  EXPECT_TRUE(eglDestroySync(display, f15));
}

// ---- eglGetProcAddress ----

TEST_F(EglStandin, GetProcAddressAnswersTheDriversOwnEntryPoints) {
  // The handle to the loaded driver gives the addresses to compare with. Equal pointers show that
  // a program using eglGetProcAddress reaches the same functions as one that links to the driver;
  // a pointer into Mesa would not know the driver's handles.
  void* self = dlopen(Y3D_TEST_EGL_DRIVER_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(self, nullptr);
  const char* served[] = {"eglGetError", "eglSwapBuffers", "eglQueryDisplay", "eglGetImagesKHR",
                          "eglGetPlatformDisplayEXT", "eglCreateImage", "eglSwapBuffersWithDamageKHR"};
  for (const char* name : served) {
    SCOPED_TRACE(name);
    EXPECT_EQ(reinterpret_cast<void*>(eglGetProcAddress(name)), dlsym(self, name));
  }
  dlclose(self);
  // An unknown name and a null name both answer null.
  EXPECT_EQ(eglGetProcAddress("eglNoSuchEntryPoint"), nullptr);
  EXPECT_EQ(eglGetProcAddress(nullptr), nullptr);
  // Display-free EGL entry points are Mesa's; GL names are answered too.
  EXPECT_NE(eglGetProcAddress("eglQueryDevicesEXT"), nullptr);
  EXPECT_NE(eglGetProcAddress("glClear"), nullptr);
}

// ---- the jump table ----

TEST_F(EglStandin, SelectorRoutesPublicCallsToShimsAndBack) {
  makeCurrent();
  // Recording starts after makeCurrent(), and the tools library's list is emptied at the same
  // point, so both hold just the calls below.
  ystandinEGLTestJournal(1);
  egltest_tools_clear();
  EXPECT_NE(eglQueryString(display, EGL_VENDOR), nullptr);
  yeglToolsJumpTableSelectTarget(1);
  EXPECT_NE(eglQueryString(display, EGL_VENDOR), nullptr);
  EXPECT_EQ(eglQueryAPI(), static_cast<EGLenum>(EGL_OPENGL_ES_API));  // the test tools lack this shim
  EXPECT_EQ(eglDrawCLSurface(display, surface), EGL_FALSE);            // a row without a shim
  yeglToolsJumpTableSelectTarget(7);                                   // not a target: nothing changes
  EXPECT_NE(eglQueryString(display, EGL_VENDOR), nullptr);
  yeglToolsJumpTableSelectTarget(0);
  EXPECT_NE(eglQueryString(display, EGL_VENDOR), nullptr);
  ystandinEGLTestJournal(0);

  // The number after t is the target that served the call, not the one selected. eglQueryAPI and
  // eglDrawCLSurface show t0 while target 1 is selected, because they fall back to the driver.
  // "select 7" is recorded but not applied: the next eglQueryString still shows t1.
  const std::vector<std::string> expected = {
      "public 4 t0", "driver 4",                                // target 0: straight to the driver
      "select 1",
      "public 4 t1", "driver 4",                                // through the shim, which calls the driver
      "public 14 t0", "driver 14",                              // no shim exported: the driver
      "public 56 t0", "driver 56",                              // no shim for the row: the driver
      "select 7",
      "public 4 t1", "driver 4",
      "select 0",
      "public 4 t0", "driver 4"};
  EXPECT_EQ(describe(driverJournal()), expected);
  auto calls = toolsCalls();
  // eglQueryString ran through its shim twice, once after "select 1" and once after "select 7".
  // The calls at target 0 and those without a shim add nothing here.
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.kind, EGLTEST_SHIM);
    EXPECT_EQ(c.slot, kSlotQueryString);
  }
}

// Switching the target while other threads call through the table: every call reaches the
// driver, directly or through the shim, and answers as the driver does.
TEST_F(EglStandin, SelectorSwitchesSafelyUnderConcurrentCalls) {
  initialise();
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&] {
      while (!stop.load()) {
        EGLint v = -1;
        // The display stays initialised for the whole test, so the right answer is 1 whichever way
        // the call takes. v starts at -1 on each pass, so an old answer can't hide a failed one.
        if (!eglQueryDisplay(display, EGL_DISPLAY_INITIALIZED_TSVR, &v) || v != 1) ++wrong;
      }
    });
  }
  // i & 1 gives 0, 1, 0, 1 and so on. The last pass is i = 199, which leaves target 1 for TearDown
  // to reset.
  for (int i = 0; i < 200; ++i) yeglToolsJumpTableSelectTarget(i & 1);
  stop = true;
  // The threads use locals and the fixture by reference, so they must be joined before the test
  // returns. It also makes the count below final.
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A driver whose tools library is not installed stays on its own entry points at target 1.
TEST(EglStandinNoTools, TargetOneWithoutToolsLibraryKeepsTheDriver) {
  // RTLD_LOCAL keeps this second copy's names out of the global scope. A plain eglInitialize would
  // still reach the driver the test is linked to, so the functions used here are taken from the
  // handle.
  void* h = dlopen(Y3D_TEST_EGL_NODRAWCL_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto select = reinterpret_cast<void (*)(int)>(dlsym(h, "yeglToolsJumpTableSelectTarget"));
  auto getDisplay = reinterpret_cast<decltype(&eglGetDisplay)>(dlsym(h, "eglGetDisplay"));
  auto init = reinterpret_cast<decltype(&eglInitialize)>(dlsym(h, "eglInitialize"));
  auto query = reinterpret_cast<decltype(&eglQueryString)>(dlsym(h, "eglQueryString"));
  auto terminate = reinterpret_cast<decltype(&eglTerminate)>(dlsym(h, "eglTerminate"));
  auto drawCL = reinterpret_cast<decltype(&eglDrawCLSurface)>(dlsym(h, "eglDrawCLSurface"));
  ASSERT_TRUE(select && getDisplay && init && query && terminate && drawCL);
  // Target 1 is selected before the first EGL call on this copy, so the start, the queries and the
  // termination all run with it set.
  select(1);
  EGLDisplay d = getDisplay(EGL_DEFAULT_DISPLAY);
  ASSERT_TRUE(init(d, nullptr, nullptr));
  EXPECT_NE(query(d, EGL_VERSION), nullptr);
  EXPECT_EQ(drawCL(d, EGL_NO_SURFACE), EGL_FALSE);  // its driver export is hidden, its entry point works
  EXPECT_TRUE(terminate(d));
  select(0);
  dlclose(h);
}

// ---- the EGL tools module's start and release ----

TEST_F(EglStandin, ToolsStartAtFirstInitialiseAndStopAtTerminate) {
  // Recorded from the first eglInitialize on, which SetUp has not called. An earlier start would
  // make "init 1" appear in no journal.
  ystandinEGLTestJournal(1);
  initialise();
  initialise();  // already initialised: no second start
  ASSERT_TRUE(eglTerminate(display));
  ASSERT_TRUE(eglTerminate(display));  // not initialised: no second release
  initialise();  // a new start after the release
  ASSERT_TRUE(eglTerminate(display));
  ystandinEGLTestJournal(0);

  std::vector<std::string> seen;
  for (const std::string& s : describe(driverJournal())) {
    // Public entries are dropped, which leaves the order between the driver's calls and the start
    // and release of the tools module.
    if (s.rfind("public", 0) != 0) seen.push_back(s);
  }
  // Slot 2 is eglInitialize and slot 3 is eglTerminate. Start and release are recorded after the
  // driver call they belong to. The repeated calls leave a lone "driver 2" and a lone "driver 3",
  // with no init or release after them.
  const std::vector<std::string> expected = {"driver 2", "init 1", "driver 2", "driver 3", "release 1", "driver 3",
                                             "driver 2", "init 1", "driver 3", "release 1"};
  EXPECT_EQ(seen, expected);
  auto calls = toolsCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].kind, EGLTEST_INIT);
  EXPECT_EQ(calls[1].kind, EGLTEST_RELEASE);
  EXPECT_EQ(calls[2].kind, EGLTEST_INIT);
  EXPECT_EQ(calls[3].kind, EGLTEST_RELEASE);
  for (const auto& c : calls) EXPECT_EQ(c.value, 1u);  // the instance id is the display handle
}

// The GL ES 2/3 driver hears of every context the EGL driver makes, makes current and destroys.
TEST_F(EglStandin, GlDriverHearsOfContexts) {
  initialise();
  config = chooseConfig();
  surface = pbuffer(config);
  // The config and the surface are made before recording starts, so the journal begins with the
  // first context.
  ystandinEGLTestJournal(1);
  ctx = context(config);
  ASSERT_NE(ctx, EGL_NO_CONTEXT);
  EGLContext other = context(config);
  ASSERT_TRUE(eglMakeCurrent(display, surface, surface, ctx));
  ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  ASSERT_TRUE(eglDestroyContext(display, ctx));
  ASSERT_TRUE(eglTerminate(display));  // still holds the other context
  ystandinEGLTestJournal(0);

  std::vector<ystandin_egl_journal_entry> gl;
  for (const auto& e : driverJournal()) {
    // This relies on the GL kinds being numbered from YSTANDIN_EGL_GL_CREATED upwards. A new kind
    // of another sort added after them would be picked up here as well.
    if (e.kind >= YSTANDIN_EGL_GL_CREATED) gl.push_back(e);
  }
  // Two creations, one context made current, then nothing current, then the destruction of ctx.
  // The last entry is the other context, which eglTerminate destroys because the test left it
  // alive.
  const std::vector<std::string> expected = {"gl created", "gl created", "gl current", "gl current", "gl destroyed",
                                             "gl destroyed"};
  ASSERT_EQ(describe(gl), expected);
  // Creation entries carry the EGL handle. The entries for current and destroyed contexts carry
  // the GL driver's own handle instead, so below they are compared with each other and not with
  // these.
  EXPECT_EQ(gl[0].value, reinterpret_cast<uintptr_t>(ctx));
  EXPECT_EQ(gl[1].value, reinterpret_cast<uintptr_t>(other));
  EXPECT_EQ(gl[3].value, 0u);  // nothing current
#ifdef Y3D_TEST_EGL_HAS_GL2
  EXPECT_EQ(gl[0].slot, 1);  // the build has the GL ES 2/3 stand-in: it was called
#endif
  if (gl[0].slot == 1) {
    // The GL ES 2/3 driver is there: the handles it gave are the ones made current and destroyed.
    EXPECT_NE(gl[2].value, 0u);
    EXPECT_EQ(gl[4].value, gl[2].value);
    EXPECT_NE(gl[5].value, gl[4].value);
  }
}

// ---- fault switches ----

TEST_F(EglStandin, FailedSlotAnswersItsFailureValue) {
  initialise();
  config = chooseConfig();
  // While the switch is on, slot 9 answers failure even with a valid config, so the error must
  // come from the switch.
  ystandinEGLTestFailSlot(kSlotCreatePbuffer, 1);
  EXPECT_EQ(pbuffer(config), EGL_NO_SURFACE);
  EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS);
  // The driver's own export fails too, so the fault lies below the jump table and a shim that
  // calls the driver would meet it as well.
  EXPECT_EQ(yeglDrvAPI_eglCreatePbufferSurface(display, config, nullptr), EGL_NO_SURFACE);
  ystandinEGLTestFailSlot(kSlotCreatePbuffer, 0);
  surface = pbuffer(config);
  EXPECT_NE(surface, EGL_NO_SURFACE);
  // The error of the direct call above was not read. The successful creation has replaced it.
  EXPECT_EQ(eglGetError(), EGL_SUCCESS);
}

// ---- pixels and handles of a program on Mesa directly and on the stand-in ----

struct ProbeRun {
  // Stays -1 if the program could not be started, and is -1 as well if a signal ended it.
  // Otherwise it holds the exit status.
  int status = -1;
  std::string out;
};

// Runs the probe program in a child process and collects its stdout through a pipe. The
// environment is this process's own without LD_PRELOAD and ASAN_OPTIONS, so a run without extraEnv
// preloads nothing. stderr is inherited, so the probe's error messages show up in the test's
// output.
ProbeRun runProbe(const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    if (s.rfind("LD_PRELOAD=", 0) != 0 && s.rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(s);
  }
  env.push_back("EGL_PLATFORM=surfaceless");
  // The program stands for one we did not write: Mesa's own leaks at exit are not its test.
  const char* asan = getenv("ASAN_OPTIONS");
  // Options already set are kept and the new one is added after a colon: "a=1" becomes
  // "a=1:detect_leaks=0".
  env.push_back("ASAN_OPTIONS=" + std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  // envp points into the strings of env, so env must not change from here until the child has been
  // started. posix_spawn needs the null at the end of the list.
  for (auto& s : env) envp.push_back(&s[0]);
  envp.push_back(nullptr);

  int pipefd[2];
  ProbeRun run;
  if (pipe(pipefd) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the write end of the pipe. The child also closes the read end,
  // which it has no use for.
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  char* argv[] = {const_cast<char*>(Y3D_TEST_EGL_PROBE), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, Y3D_TEST_EGL_PROBE, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end before reading. While one stays open, read() doesn't
  // report the end of the data and the loop below would hang.
  close(pipefd[1]);
  if (rc == 0) {
    char buf[256];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
    int status = 0;
    // Waits after the output has been read to its end. The other way round, a child blocked on a
    // full pipe would not finish.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(pipefd[0]);
  return run;
}

// Returns the text between "name=" and the next space or newline, or an empty string if the name
// is missing. Because "=" is part of the search, "config" does not match "config_id": in
// "config=0x5 config_id=5" it gives "0x5".
std::string field(const std::string& out, const std::string& name) {
  size_t at = out.find(name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 1;
  return out.substr(at, out.find_first_of(" \n", at) - at);
}

// A sanitizer runtime must come first among preloaded libraries: the one of this process.
std::string sanitizerRuntime() {
  std::string found;
  // The lambda is called for the loaded objects one after another, and its return value 1 stops
  // the walk at the first match. The result stays empty when no such runtime is loaded as a shared
  // library.
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* out) {
        std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("/libasan.so") != std::string::npos || name.find("/libtsan.so") != std::string::npos) {
          *static_cast<std::string*>(out) = name;
          return 1;
        }
        return 0;
      },
      &found);
  return found;
}

TEST(EglStandinProgram, PbufferProgramDrawsTheSamePixelsAsOnMesa) {
  ProbeRun direct = runProbe({});
  ASSERT_EQ(direct.status, 0) << direct.out;
  std::string runtime = sanitizerRuntime();
  std::string preload = "LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + Y3D_TEST_EGL_PRELOAD;
  ProbeRun standin = runProbe({preload});
  ASSERT_EQ(standin.status, 0) << standin.out;
  ProbeRun again = runProbe({preload});
  ASSERT_EQ(again.status, 0) << again.out;

  // Two missing checksums would compare equal in the next check, so this one makes sure there is
  // something to compare.
  EXPECT_FALSE(field(direct.out, "checksum").empty());
  EXPECT_EQ(field(standin.out, "checksum"), field(direct.out, "checksum"));
  // On the stand-in the handles are its own: display 1, the config handle is its id, and they
  // are the same on every run.
  EXPECT_EQ(field(standin.out, "display"), "0x1");
  // The probe prints the handle with %p, in hexadecimal, and the id in decimal: "0xa" and "10"
  // must give the same number.
  EXPECT_EQ(strtol(field(standin.out, "config").c_str(), nullptr, 16), strtol(field(standin.out, "config_id").c_str(), nullptr, 10));
  EXPECT_EQ(standin.out, again.out);
  EXPECT_NE(field(direct.out, "display"), "0x1");
}

// ---- windows under X ----
#ifdef Y3D_TEST_HAVE_X11

// An X server for the test: the one in DISPLAY, else an Xvfb of its own, ended by its pid.
class XServer {
 public:
  // Leaves the name empty when no server can be had, and the test then skips itself. A server
  // named in DISPLAY is used as it is, without checking that it answers.
  XServer() {
    const char* given = getenv("DISPLAY");
    if (given && *given) {
      name_ = given;
      return;
    }
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    // The process id spreads the first number over 90 to 139, so tests running side by side tend
    // to start at different ones: pid 1234 gives 90 + 34 = 124.
    for (int n = 90 + static_cast<int>(getpid() % 50); n < 200; ++n) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      // A lock file or a socket means that the number is taken, so the next one is tried.
      if (access(lock.c_str(), F_OK) == 0 || access(sock.c_str(), F_OK) == 0) continue;
      std::string display = ":" + std::to_string(n);
      char* argv[] = {const_cast<char*>("Xvfb"), &display[0], const_cast<char*>("-screen"), const_cast<char*>("0"),
                      const_cast<char*>("320x240x24"), const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),
                      nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      int rc = posix_spawn(&pid_, "/usr/bin/Xvfb", &actions, nullptr, argv, environ);
      posix_spawn_file_actions_destroy(&actions);
      if (rc != 0) return;
      // Another test may have taken the same number at the same moment: then this server exits.
      bool exited = false;
      // Waits up to 100 * 50 ms = 5 seconds for the socket. With WNOHANG, waitpid returns 0 while
      // the server runs and its pid once it has ended, which stops the wait early.
      for (int i = 0; i < 100 && !exited && access(sock.c_str(), F_OK) != 0; ++i) {
        usleep(50000);
        exited = waitpid(pid_, nullptr, WNOHANG) == pid_;
      }
      // The socket may belong to another server that won the race for this number, so this one
      // gets 100 ms more to give up before it counts as running. exited is tested first, since a
      // child already reaped can't be waited for again.
      usleep(100000);
      if (exited || waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // The process has been reaped and its pid may be reused, so it is forgotten here and the
        // destructor can't send a signal to a stranger.
        pid_ = -1;
        continue;
      }
      name_ = display;
      return;
    }
  }
  ~XServer() {
    // pid_ stays -1 for a server taken from DISPLAY, which is left running. One started here is
    // waited for after the signal, so that no zombie remains.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
};

TEST(EglStandinWindow, WindowAndPixmapSurfacesOnX11) {
  XServer server;
  if (server.name().empty()) GTEST_SKIP() << "no X server (Xvfb not installed)";
  ::Display* x = nullptr;
  // Up to 40 tries 50 ms apart, 2 seconds in all, since a server just started may not accept
  // connections yet.
  for (int i = 0; i < 40 && !x; ++i) {
    x = XOpenDisplay(server.name().c_str());
    if (!x) usleep(50000);
  }
  ASSERT_NE(x, nullptr) << server.name();

  EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x, nullptr);
  ASSERT_NE(d, EGL_NO_DISPLAY);
  // A small number shows that this is one of the driver's own handles and not a pointer from Mesa
  // or Xlib.
  EXPECT_LT(reinterpret_cast<uintptr_t>(d), 16u);
  ASSERT_TRUE(eglInitialize(d, nullptr, nullptr));
  // Window and pixmap support are asked for together, because one config serves both surfaces
  // below.
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT | EGL_PIXMAP_BIT, EGL_RENDERABLE_TYPE,
                            EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8, EGL_DEPTH_SIZE, 0, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint n = 0;
  ASSERT_TRUE(eglChooseConfig(d, attribs, &config, 1, &n));
  ASSERT_EQ(n, 1);
  EGLint visual = 0, depth = 0;
  // The window must have the visual that belongs to the config; EGL may refuse a window whose
  // visual doesn't match it.
  eglGetConfigAttrib(d, config, EGL_NATIVE_VISUAL_ID, &visual);
  eglGetConfigAttrib(d, config, EGL_BUFFER_SIZE, &depth);

  Window root = DefaultRootWindow(x);
  XVisualInfo templ{};
  templ.visualid = static_cast<VisualID>(visual);
  int count = 0;
  XVisualInfo* info = XGetVisualInfo(x, VisualIDMask, &templ, &count);
  ASSERT_NE(info, nullptr);
  XSetWindowAttributes wa{};
  // When the visual differs from the root window's, X refuses a window that takes over its
  // parent's colormap, so one is made for this visual.
  wa.colormap = XCreateColormap(x, root, info->visual, AllocNone);
  Window win = XCreateWindow(x, root, 0, 0, 64, 32, 0, info->depth, InputOutput, info->visual, CWColormap, &wa);
  Pixmap pix = XCreatePixmap(x, root, 8, 8, static_cast<unsigned>(info->depth));
  XMapWindow(x, win);
  // Xlib buffers requests. XSync sends them and waits until the server has handled them, so the
  // window and the pixmap exist before EGL uses their ids.
  XSync(x, False);

  ystandinEGLTestJournal(1);
  // The platform call takes a pointer to the window id, unlike eglCreatePixmapSurface below, which
  // takes the pixmap id itself. Just this call is recorded, so the "public 8" looked for
  // afterwards (slot 8 is eglCreateWindowSurface) can't come from anywhere else.
  EGLSurface ws = eglCreatePlatformWindowSurface(d, config, &win, nullptr);
  ystandinEGLTestJournal(0);
  ASSERT_NE(ws, EGL_NO_SURFACE) << std::hex << eglGetError();
  // The platform call took the table's path (so the tools library sees it).
  auto journal = describe(driverJournal());
  EXPECT_NE(std::find(journal.begin(), journal.end(), "public 8 t0"), journal.end());
  EGLSurface ps = eglCreatePixmapSurface(d, config, pix, nullptr);
  ASSERT_NE(ps, EGL_NO_SURFACE) << std::hex << eglGetError();  // the config has EGL_PIXMAP_BIT

  EGLint type = 0;
  ASSERT_TRUE(eglQuerySurface(d, ws, EGL_SURFACE_TYPE, &type));
  EXPECT_EQ(type, EGL_WINDOW_SURFACE_TSVR);
  ASSERT_TRUE(eglQuerySurface(d, ps, EGL_SURFACE_TYPE, &type));
  EXPECT_EQ(type, EGL_PIXMAP_SURFACE_TSVR);

  const EGLint ctxAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext c = eglCreateContext(d, config, EGL_NO_CONTEXT, ctxAttribs);
  ASSERT_NE(c, EGL_NO_CONTEXT);
  ASSERT_TRUE(eglMakeCurrent(d, ws, ws, c));
  // The X11 display, not the default one the other tests use, must now be reported as current.
  EXPECT_EQ(eglGetCurrentDisplay(), d);
  auto clearColor = gl<PFNGLCLEARCOLORPROC>("glClearColor");
  auto clear = gl<PFNGLCLEARPROC>("glClear");
  auto readPixels = gl<PFNGLREADPIXELSPROC>("glReadPixels");
  clearColor(1.0f, 0.0f, 0.0f, 1.0f);
  clear(GL_COLOR_BUFFER_BIT);
  uint8_t px[4] = {};
  // Read before the swap, since the contents of the back buffer are undefined after it. The point
  // (10, 10) lies inside the 64x32 window, and a red of 1.0 comes back as 255.
  readPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  EXPECT_TRUE(eglSwapBuffers(d, ws));
  const EGLint damage[] = {0, 0, 4, 4};
  // The count is in rectangles, not integers: the four values x, y, width and height make 1.
  EXPECT_TRUE(eglSwapBuffersWithDamageKHR(d, ws, damage, 1));

  EGLSurface listed[4] = {};
  ASSERT_TRUE(eglGetSurfaces(d, listed, 4, &n));
  ASSERT_GE(n, 1);
  // The window surface was made before the pixmap surface, so it must come first.
  EXPECT_EQ(listed[0], ws);

  // The EGL objects go before the window and pixmap they draw to. The X connection is closed last,
  // because EGL uses it for as long as the display is initialised.
  eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(d, c);
  eglDestroySurface(d, ws);
  eglDestroySurface(d, ps);
  eglTerminate(d);
  XFreePixmap(x, pix);
  XDestroyWindow(x, win);
  XFree(info);
  XCloseDisplay(x);
}
#endif  // Y3D_TEST_HAVE_X11

}  // namespace

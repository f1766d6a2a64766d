// The EGL layer's object reports, surface read-back and frame-rate records on the stand-in EGL
// driver over Mesa (surfaceless), with the stand-in GL ES 2/3 driver's own functions as the GL ES
// 2/3 driver table, so that the read-back reads what Mesa drew.
//
// Record layouts are written out here word by word, not taken from the layer's own structures;
// the values the driver answers are asked of the driver through the public EGL calls.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "YGL2ToolsAPIDrvIndirectPrototypes.h"
#include "egl_standin.h"
#include "egl_test_support.h"
#include "gl2_double.h"
#include "token_reader.h"
#include "y3dtools.h"
#include "y3dtools_testing.h"
#include "yegltools_state.h"

extern "C" void yeglToolsTestSetReadPixelsInternal(int set, PFN_glReadPixelsInternal fn);

namespace {

using namespace egltest;

constexpr uint32_t kStateVector = 0x02030002u, kConfig = 0x02030003u, kDisplay = 0x02030004u,
                   kSurface = 0x02030006u, kContext = 0x02030008u, kImage = 0x0203000Au, kSurfaceData = 0x02040002u,
                   kFrameRate = 0x02020012u;

// ---- the stand-in GL ES 2/3 driver as the driver table ----

void* gl2Library() {
  static void* library =
      dlopen(Y3D_TEST_VENDOR_ROOT "/eglmodule/lib/egl/libGLESv2_ombrel.so", RTLD_NOW | RTLD_NOLOAD);
  return library;
}

_YGL2ToolsDriverTable* standinTable() {
  static _YGL2ToolsDriverTable table = [] {
    _YGL2ToolsDriverTable t;
    memset(&t, 0, sizeof(t));
    void** slots = reinterpret_cast<void**>(&t);
#define Y_GL2(slot, ret, name, ...) slots[slot] = dlsym(gl2Library(), "core_" #name);
#define Y_GL2_EMPTY(slot)
#include "gl2.def"
    return t;
  }();
  return &table;
}

void* standinCurrentContext() {
  auto fn = reinterpret_cast<void* (*)()>(dlsym(gl2Library(), "gl2_GetContext"));
  return fn ? fn() : nullptr;
}

// ---- driver-table slots a test answers itself ----

std::map<int, YEGLDrvFunction> g_saved;
void replaceSlot(int slot, YEGLDrvFunction fn) {
  YEGLDrvFunction* table = publishedTable();
  ASSERT_NE(table, nullptr);
  if (!g_saved.count(slot)) g_saved[slot] = table[slot];
  table[slot] = fn;
}
template <typename F>
F originalSlot(int slot) {
  return reinterpret_cast<F>(g_saved.at(slot));
}
void restoreSlots() {
  if (YEGLDrvFunction* table = publishedTable())
    for (const auto& s : g_saved) table[s.first] = s.second;
  g_saved.clear();
}

// eglQuerySurface scripted: the surface type it answers (0: the driver's) and the attributes that fail.
EGLint g_surfaceType = 0;
std::set<EGLint> g_failing;
EGLBoolean scriptedQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint* value) {
  if (g_failing.count(attribute)) return EGL_FALSE;
  if (attribute == EGL_SURFACE_TYPE && g_surfaceType) {
    *value = g_surfaceType;
    return EGL_TRUE;
  }
  return originalSlot<PFN_yeglDrv_eglQuerySurface>(YEGL_SLOT_eglQuerySurface)(dpy, surface, attribute, value);
}

// Enumerations scripted: the count call's result and count, then the fill call's answered count
// (it writes at most the array's size: the handles given, or the driver's own).
struct Enumeration {
  EGLBoolean countResult;
  EGLint count;
  EGLint answered;
  std::vector<uintptr_t> handles;
};
Enumeration g_enumeration;
template <typename H>
EGLBoolean fillScripted(H* out, EGLint max, EGLint* num, const std::function<void(H*, EGLint)>& driver) {
  if (!out) {
    *num = g_enumeration.count;
    return g_enumeration.countResult;
  }
  if (g_enumeration.handles.empty()) {
    driver(out, max);
  } else {
    for (EGLint i = 0; i < max && size_t(i) < g_enumeration.handles.size(); ++i)
      out[i] = reinterpret_cast<H>(g_enumeration.handles[size_t(i)]);
  }
  *num = g_enumeration.answered;
  return EGL_TRUE;
}
EGLBoolean scriptedGetSurfaces(EGLDisplay dpy, EGLSurface* out, EGLint max, EGLint* num) {
  return fillScripted<EGLSurface>(out, max, num, [&](EGLSurface* o, EGLint m) {
    EGLint real = 0;
    originalSlot<PFN_yeglDrv_eglGetSurfaces>(YEGL_SLOT_eglGetSurfaces)(dpy, o, m, &real);
  });
}
EGLBoolean scriptedGetDisplays(EGLDisplay* out, EGLint max, EGLint* num) {
  return fillScripted<EGLDisplay>(out, max, num, [&](EGLDisplay* o, EGLint m) {
    EGLint real = 0;
    originalSlot<PFN_yeglDrv_eglGetDisplays>(YEGL_SLOT_eglGetDisplays)(o, m, &real);
  });
}
EGLBoolean scriptedGetContexts(EGLDisplay dpy, EGLContext* out, EGLint max, EGLint* num) {
  return fillScripted<EGLContext>(out, max, num, [&](EGLContext* o, EGLint m) {
    EGLint real = 0;
    originalSlot<PFN_yeglDrv_eglGetContexts>(YEGL_SLOT_eglGetContexts)(dpy, o, m, &real);
  });
}
EGLBoolean scriptedGetImages(EGLDisplay dpy, EGLImageKHR* out, EGLint max, EGLint* num) {
  return fillScripted<EGLImageKHR>(out, max, num, [&](EGLImageKHR* o, EGLint m) {
    EGLint real = 0;
    originalSlot<PFN_yeglDrv_eglGetImagesKHR>(YEGL_SLOT_eglGetImagesKHR)(dpy, o, m, &real);
  });
}

// ---- the fixture: an initialised display, a GL ES 3 context on a D24S8 pbuffer, current ----

class EglReports : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gl2Library()) GTEST_SKIP() << "the stand-in GL ES 2/3 driver is not part of this build";
    capture = std::make_unique<y3dtest::ChannelZeroCapture>();
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    ASSERT_NE(display, EGL_NO_DISPLAY);
    ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
    instance = yeglToolsGetInstancePtr(0);
    ASSERT_NE(instance, nullptr);
    core = instance->core;
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT_KHR,
                              EGL_RED_SIZE,     8,  EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                              EGL_DEPTH_SIZE,   24, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLint n = 0;
    ASSERT_TRUE(eglChooseConfig(display, attribs, &config, 1, &n));
    ASSERT_EQ(n, 1);
    surface = makePbuffer(640, 480);
    ASSERT_NE(surface, EGL_NO_SURFACE);
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    ASSERT_NE(context, EGL_NO_CONTEXT);
    ASSERT_TRUE(eglMakeCurrent(display, surface, surface, context));
    gl = standinTable();
    ctx = standinCurrentContext();
    ASSERT_NE(ctx, nullptr);
    g_pYGL2APIDrvFunctionsInstance = gl;
    // The depth read-back uses the driver services the core found: the stand-in GL ES 2/3
    // driver's glReadPixelsInternal.
    gl2DoubleSetCurrent(ctx, nullptr, true);
  }

  void TearDown() override {
    if (!capture) return;
    restoreSlots();
    g_failing.clear();
    g_surfaceType = 0;
    yeglToolsTestSetReadPixelsInternal(0, nullptr);
    gl2DoubleSetCurrent(nullptr, nullptr, false);
    g_pYGL2APIDrvFunctionsInstance = nullptr;
    yeglToolsIndirectJumpTableSelectTarget(0);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    for (EGLSurface s : extraSurfaces) eglDestroySurface(display, s);
    eglDestroySurface(display, surface);
    eglTerminate(display);
    capture.reset();
  }

  EGLSurface makePbuffer(EGLint width, EGLint height) {
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface s = eglCreatePbufferSurface(display, config, size);
    if (s != EGL_NO_SURFACE && surface != EGL_NO_SURFACE) extraSurfaces.push_back(s);
    return s;
  }

  // Attach and capture without end; the first frame boundary starts the capture.
  void startCapture() {
    decodeCore(0x01020002u);
    decodeCore(0x01020006u, {0, Y3D_FRAMES_ENDLESS});
    y3dToolsNewFrame(core);
  }
  // Report switches (command id, word 0 = 1) made active at the next frame boundary.
  void switchOn(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) decodeEGL(id, id == kFrameRate ? Words{0, 1} : Words{1});
    y3dToolsNewFrame(core);
  }
  void switchOff(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) decodeEGL(id, id == kFrameRate ? Words{0, 0} : Words{0});
    y3dToolsNewFrame(core);
  }
  // The whole-object reports of the switches, as the profiler asks for them: off, then on.
  std::vector<Token> reportsOf(std::initializer_list<uint32_t> ids) {
    switchOff(ids);
    const size_t m = mark();
    switchOn(ids);
    y3dToolsNewFrame(core);
    return since(m);
  }
  std::vector<Token> since(size_t mark) {
    y3dToolsLogFlushLogBuffer(core, 0);
    auto all = capture->tokens();
    return std::vector<Token>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
  }
  size_t mark() {
    y3dToolsLogFlushLogBuffer(core, 0);
    return capture->tokens().size();
  }
  static std::vector<Token> only(const std::vector<Token>& tokens, uint32_t id) {
    std::vector<Token> out;
    for (const auto& t : tokens)
      if (t.id == id) out.push_back(t);
    return out;
  }

  void clear(float r, float g, float b, float a) {
    gl->glClearColor(ctx, r, g, b, a);
    gl->glClear(ctx, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl->glFinish(ctx);
  }
  GLint integer(GLenum pname) {
    GLint v = -1;
    gl->glGetIntegerv(ctx, pname, &v);
    return v;
  }

  std::unique_ptr<y3dtest::ChannelZeroCapture> capture;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  std::vector<EGLSurface> extraSurfaces;
  EGLContext context = EGL_NO_CONTEXT;
  _YEGLToolsState* instance = nullptr;
  _Y3DToolsState* core = nullptr;
  _YGL2ToolsDriverTable* gl = nullptr;
  void* ctx = nullptr;
};

// ---------------------------------------------------------------------------------------------
// State records.

// The recording switch asks for every object once: the records list the program's display, its
// configs, its pbuffer, its context and an image with the driver's own answers.
TEST_F(EglReports, RecordingListsEveryObjectWithItsAttributes) {
  GLuint texture = 0;
  gl->glGenTextures(ctx, 1, &texture);
  gl->glBindTexture(ctx, GL_TEXTURE_2D, texture);
  gl->glTexImage2D(ctx, GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  const EGLint imageAttribs[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE};
  EGLImageKHR image = eglCreateImageKHR(display, context, EGL_GL_TEXTURE_2D_KHR,
                                        reinterpret_cast<EGLClientBuffer>(uintptr_t(texture)), imageAttribs);
  ASSERT_NE(image, EGL_NO_IMAGE_KHR);
  eglGetError();

  startCapture();
  const size_t m = mark();
  ASSERT_TRUE(yeglToolsSetRecordingState(instance, 1));
  y3dToolsNewFrame(core);
  y3dToolsNewFrame(core);
  auto tokens = since(m);

  // The thread's binding: display, draw and read surface, context, API and no error.
  auto state = only(tokens, kStateVector);
  ASSERT_EQ(state.size(), 1u);
  EXPECT_EQ(wordsOf(state[0]), (Words{32, static_cast<uint32_t>(y3dToolsDrvGetThreadID()), low(display), low(surface),
                                      low(surface), low(context), EGL_OPENGL_ES_API, EGL_SUCCESS}));

  // The display with every config of the driver.
  EGLint n = 0;
  ASSERT_TRUE(eglGetConfigs(display, nullptr, 0, &n));
  std::vector<EGLConfig> configs(static_cast<size_t>(n));
  ASSERT_TRUE(eglGetConfigs(display, configs.data(), n, &n));
  auto displays = only(tokens, kDisplay);
  ASSERT_EQ(displays.size(), 1u);
  Words expected{20, low(display), 1, 1, static_cast<uint32_t>(n)};
  for (EGLConfig c : configs) expected.push_back(low(c));
  EXPECT_EQ(wordsOf(displays[0]), expected);
  EXPECT_EQ(displays[0].size, 20u + 4u * static_cast<uint32_t>(n));
  EXPECT_EQ(displays[0].instance, 1u);

  // One config record per config; ours carries the 31 attributes in their order.
  auto configRecords = only(tokens, kConfig);
  EXPECT_EQ(configRecords.size(), configs.size());
  const EGLint attributes[] = {
      EGL_SURFACE_TYPE, EGL_RENDERABLE_TYPE, EGL_COLOR_BUFFER_TYPE, EGL_CONFIG_CAVEAT, EGL_CONFORMANT,
      EGL_BUFFER_SIZE, EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE, EGL_ALPHA_MASK_SIZE,
      EGL_LUMINANCE_SIZE, EGL_DEPTH_SIZE, EGL_STENCIL_SIZE, EGL_LEVEL, EGL_BIND_TO_TEXTURE_RGB,
      EGL_BIND_TO_TEXTURE_RGBA, EGL_MAX_PBUFFER_WIDTH, EGL_MAX_PBUFFER_HEIGHT, EGL_MAX_PBUFFER_PIXELS,
      EGL_NATIVE_RENDERABLE, EGL_NATIVE_VISUAL_ID, EGL_NATIVE_VISUAL_TYPE, EGL_SAMPLE_BUFFERS, EGL_SAMPLES,
      EGL_TRANSPARENT_TYPE, EGL_TRANSPARENT_RED_VALUE, EGL_TRANSPARENT_GREEN_VALUE, EGL_TRANSPARENT_BLUE_VALUE,
      EGL_MIN_SWAP_INTERVAL, EGL_MAX_SWAP_INTERVAL};
  Words ours{132, low(config)};
  EGLint v = 0;
  for (EGLint a : attributes) {
    eglGetConfigAttrib(display, config, a, &v);
    ours.push_back(static_cast<uint32_t>(v));
  }
  bool found = false;
  for (const auto& t : configRecords) {
    EXPECT_EQ(t.size, 132u);
    if (t.word(1) != low(config)) continue;
    found = true;
    EXPECT_EQ(wordsOf(t), ours);
    EXPECT_EQ(t.word(2 + 12), 24u) << "depth size";
    EXPECT_EQ(t.word(2 + 13), 8u) << "stencil size";
  }
  EXPECT_TRUE(found);

  // The pbuffer: 640 x 480, the driver's pbuffer kind and its texture attributes, nine zeros.
  auto surfaces = only(tokens, kSurface);
  ASSERT_EQ(surfaces.size(), 1u);
  const Token& s = surfaces[0];
  ASSERT_EQ(s.size, 112u);
  EGLint configId = 0;
  eglGetConfigAttrib(display, config, EGL_CONFIG_ID, &configId);
  EXPECT_EQ(wordsOf(s, 0, 7), (Words{112, low(surface), low(display), static_cast<uint32_t>(configId), 0xFFFAu,
                                     640, 480}));
  const EGLint pbufferAttributes[] = {EGL_TEXTURE_TARGET, EGL_TEXTURE_FORMAT, EGL_MIPMAP_TEXTURE, EGL_MIPMAP_LEVEL,
                                      EGL_LARGEST_PBUFFER};
  for (size_t i = 0; i < 5; ++i) {
    v = 0;
    eglQuerySurface(display, surface, pbufferAttributes[i], &v);
    EXPECT_EQ(s.word(12 + i), static_cast<uint32_t>(v)) << i;
  }
  EXPECT_EQ(s.word(12), static_cast<uint32_t>(EGL_NO_TEXTURE));
  EXPECT_EQ(wordsOf(s, 19), Words(9, 0));

  // The context: its config, the GL ES API and version 3.
  auto contexts = only(tokens, kContext);
  ASSERT_EQ(contexts.size(), 1u);
  EXPECT_EQ(wordsOf(contexts[0]), (Words{24, low(context), low(display), static_cast<uint32_t>(configId),
                                         EGL_OPENGL_ES_API, 3}));

  // The image: made from the 2D texture, level 0, z offset 0.
  auto images = only(tokens, kImage);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(wordsOf(images[0]), (Words{28, low(image), low(display), EGL_GL_TEXTURE_2D_KHR, texture, 0, 0}));

  eglDestroyImageKHR(display, image);
  gl->glDeleteTextures(ctx, 1, &texture);
}

// A query that fails leaves the answer before it in its word; a surface of another kind than a
// pbuffer carries NONE, NONE, 0, 0, 0 in place of the texture attributes.
TEST_F(EglReports, SurfaceRecordBranchesAndFailedQueriesRepeatTheWordBefore) {
  replaceSlot(YEGL_SLOT_eglQuerySurface, reinterpret_cast<YEGLDrvFunction>(&scriptedQuerySurface));
  startCapture();
  constexpr uint32_t kSame = 0xFFFF0000u;
  struct Case {
    const char* name;
    EGLint type;
    std::set<EGLint> failing;
    std::vector<std::pair<size_t, uint32_t>> words;  // word index, expected value (kSame + k: word k's)
  } cases[] = {
      {"a window: no texture attributes, the alpha format repeats the swap behaviour",
       EGL_WINDOW_SURFACE_TSVR,
       {EGL_HORIZONTAL_RESOLUTION, EGL_ALPHA_FORMAT},
       {{4, 0xFFFBu}, {5, 640}, {6, 480}, {7, kSame + 6}, {12, EGL_NONE}, {13, EGL_NONE}, {14, 0}, {15, 0}, {16, 0},
        {17, kSame + 11}}},
      {"a pbuffer whose first query fails: zero, then the texture attributes",
       EGL_PBUFFER_SURFACE_TSVR,
       {EGL_CONFIG_ID, EGL_TEXTURE_FORMAT},
       {{3, 0}, {4, 0xFFFAu}, {12, EGL_NO_TEXTURE}, {13, EGL_NO_TEXTURE}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_surfaceType = c.type;
    g_failing = c.failing;
    auto records = only(reportsOf({0x02020006u}), kSurface);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size, 112u);
    for (const auto& w : c.words) {
      const uint32_t want = w.second >= kSame ? records[0].word(w.second - kSame) : w.second;
      EXPECT_EQ(records[0].word(w.first), want) << "word " << w.first;
    }
  }
}

// Enumerations that fail, answer nothing or answer more than they were asked for; handles of
// objects that do not exist give records of what the driver answers for them (zeros) and no
// surface data, and the thread's binding stays as it was.
TEST_F(EglReports, EnumerationsAreNotTrustedAndUnknownObjectsNeverCrash) {
  replaceSlot(YEGL_SLOT_eglGetSurfaces, reinterpret_cast<YEGLDrvFunction>(&scriptedGetSurfaces));
  EGLSurface second = makePbuffer(8, 8);
  ASSERT_NE(second, EGL_NO_SURFACE);
  startCapture();
  switchOn({0x02020007u, 0x02020008u});
  const struct {
    const char* name;
    Enumeration script;
    size_t records;
  } cases[] = {
      {"the count call fails", {EGL_FALSE, 2, 2, {}}, 0},
      {"no surfaces", {EGL_TRUE, 0, 0, {}}, 0},
      {"a negative count", {EGL_TRUE, -5, 0, {}}, 0},
      {"the fill answers more than the array holds", {EGL_TRUE, 1, 1000, {}}, 1},
      {"the fill answers a negative count", {EGL_TRUE, 2, -1, {}}, 0},
      {"both surfaces", {EGL_TRUE, 2, 2, {}}, 2},
      {"a surface that does not exist", {EGL_TRUE, 1, 1, {0x999}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_enumeration = c.script;
    auto tokens = reportsOf({0x02020006u});
    auto records = only(tokens, kSurface);
    EXPECT_EQ(records.size(), c.records);
    if (!c.script.handles.empty() && records.size() == 1) {
      EXPECT_EQ(records[0].word(1), 0x999u);
      EXPECT_EQ(wordsOf(records[0], 3, 9), Words(9, 0));
      EXPECT_TRUE(only(tokens, kSurfaceData).empty()) << "the surface cannot be made current";
    }
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), surface);
    EXPECT_EQ(eglGetCurrentContext(), context);
  }

  // Displays, contexts and images that do not exist.
  replaceSlot(YEGL_SLOT_eglGetDisplays, reinterpret_cast<YEGLDrvFunction>(&scriptedGetDisplays));
  replaceSlot(YEGL_SLOT_eglGetContexts, reinterpret_cast<YEGLDrvFunction>(&scriptedGetContexts));
  replaceSlot(YEGL_SLOT_eglGetImagesKHR, reinterpret_cast<YEGLDrvFunction>(&scriptedGetImages));
  g_enumeration = {EGL_TRUE, 1, 1, {77}};
  auto displays = only(reportsOf({0x02020005u}), kDisplay);
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(wordsOf(displays[0]), (Words{20, 77, 0, 0, 0}));
  g_enumeration = {EGL_TRUE, 1, 1, {0x555}};
  auto contexts = only(reportsOf({0x0202000Au}), kContext);
  ASSERT_EQ(contexts.size(), 1u);
  EXPECT_EQ(wordsOf(contexts[0]), (Words{24, 0x555, low(display), 0, 0, 0}));
  g_enumeration = {EGL_TRUE, 1, 1, {0x444}};
  auto images = only(reportsOf({0x0202000Bu}), kImage);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(wordsOf(images[0]), (Words{28, 0x444, low(display), 0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------------------------
// Surface read-back.

// A 640 x 480 pbuffer: the colour record after the swap holds the cleared pixels, the depth record
// the driver's depth and stencil bits from the surface's config; the renderbuffer binding is as
// before.
TEST_F(EglReports, SwapReadsBackTheSurfaceItDrew) {
  startCapture();
  switchOn({0x02020007u, 0x02020008u});
  clear(1.0f, 0.0f, 1.0f, 1.0f);
  GLuint renderbuffer = 0;
  gl->glGenRenderbuffers(ctx, 1, &renderbuffer);
  gl->glBindRenderbuffer(ctx, GL_RENDERBUFFER, renderbuffer);
  const size_t m = mark();
  ASSERT_TRUE(eglSwapBuffers(display, surface));
  auto data = only(since(m), kSurfaceData);
  ASSERT_EQ(data.size(), 2u);
  const Token& colour = data[0];
  EXPECT_EQ(colour.size, 44u + 640u * 480u * 4u);
  EXPECT_EQ(wordsOf(colour, 0, 11), (Words{44, 1, 4, 8, 8, 8, 8, 640, 480, 2560, 640 * 480 * 4}));
  size_t wrong = 0;
  for (size_t i = 44; i + 4 <= colour.payload.size(); i += 4) {
    const uint8_t* p = colour.payload.data() + i;
    if (p[0] != 255 || p[1] != 0 || p[2] != 255 || p[3] != 255) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(wordsOf(data[1], 0, 11), (Words{44, 4, 2, 24, 8, 0, 0, 640, 480, 2560, 640 * 480 * 4}));
  EXPECT_EQ(data[1].size, colour.size);
  EXPECT_EQ(integer(GL_RENDERBUFFER_BINDING), static_cast<GLint>(renderbuffer));
  gl->glDeleteRenderbuffers(ctx, 1, &renderbuffer);

  // Without the driver's glReadPixelsInternal there is colour but no depth.
  yeglToolsTestSetReadPixelsInternal(1, nullptr);
  const size_t m2 = mark();
  ASSERT_TRUE(eglSwapBuffers(display, surface));
  auto again = only(since(m2), kSurfaceData);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].word(1), 1u);

  // Without a GL ES 2/3 context on the thread there is no read-back at all.
  gl2DoubleSetCurrent(nullptr, nullptr, true);
  const size_t m3 = mark();
  ASSERT_TRUE(eglSwapBuffers(display, surface));
  EXPECT_TRUE(only(since(m3), kSurfaceData).empty());
}

// A swap that leaves the back buffer undefined, as a window's is after the swap: the read-back
// takes the pixels of the frame before the driver's swap, and its records still follow the swap's
// token. A swap that fails sends no read-back.
_YGL2ToolsDriverTable* g_trashGl = nullptr;
void* g_trashCtx = nullptr;
EGLBoolean g_swapResult = EGL_TRUE;
EGLBoolean trashingSwap(EGLDisplay dpy, EGLSurface surface) {
  g_trashGl->glClearColor(g_trashCtx, 0.0f, 1.0f, 0.0f, 0.0f);
  g_trashGl->glClear(g_trashCtx, GL_COLOR_BUFFER_BIT);
  g_trashGl->glFinish(g_trashCtx);
  const EGLBoolean real = originalSlot<PFN_yeglDrv_eglSwapBuffers>(YEGL_SLOT_eglSwapBuffers)(dpy, surface);
  return g_swapResult ? real : EGL_FALSE;
}

TEST_F(EglReports, SwapReadsTheFrameBeforeTheDriverSwapsIt) {
  startCapture();
  switchOn({0x02020003u, 0x02020007u});  // API tokens, surface colour
  g_trashGl = gl;
  g_trashCtx = ctx;
  g_swapResult = EGL_TRUE;
  replaceSlot(YEGL_SLOT_eglSwapBuffers, reinterpret_cast<YEGLDrvFunction>(&trashingSwap));
  clear(0.0f, 0.0f, 1.0f, 1.0f);
  const size_t m = mark();
  ASSERT_TRUE(eglSwapBuffers(display, surface));
  auto tokens = since(m);
  size_t swapAt = tokens.size(), dataAt = tokens.size();
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].id == 0x02050019u && swapAt == tokens.size()) swapAt = i;
    if (tokens[i].id == kSurfaceData && dataAt == tokens.size()) dataAt = i;
  }
  ASSERT_LT(dataAt, tokens.size());
  EXPECT_LT(swapAt, dataAt) << "the swap's token comes first";
  const Token& colour = tokens[dataAt];
  size_t wrong = 0;
  for (size_t i = 44; i + 4 <= colour.payload.size(); i += 4) {
    const uint8_t* p = colour.payload.data() + i;
    if (p[0] != 0 || p[1] != 0 || p[2] != 255 || p[3] != 255) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "the pixels of the frame, not what the swap left";

  g_swapResult = EGL_FALSE;
  const size_t m2 = mark();
  EXPECT_FALSE(eglSwapBuffers(display, surface));
  EXPECT_TRUE(only(since(m2), kSurfaceData).empty());
}

// The surfaces report reads each surface back, not the one current: each record holds the pixels
// drawn on its own surface, and the thread's surfaces are its own again afterwards.
TEST_F(EglReports, SurfacesReportReadsEachSurfaceItself) {
  clear(1.0f, 0.0f, 0.0f, 1.0f);
  EGLSurface other = makePbuffer(4, 2);
  ASSERT_NE(other, EGL_NO_SURFACE);
  ASSERT_TRUE(eglMakeCurrent(display, other, other, context));
  clear(0.0f, 1.0f, 0.0f, 1.0f);
  startCapture();
  switchOn({0x02020007u});
  auto tokens = reportsOf({0x02020006u});
  auto data = only(tokens, kSurfaceData);
  ASSERT_EQ(data.size(), 2u);
  std::map<uint32_t, std::vector<uint8_t>> pixels;
  for (const auto& d : data) pixels[d.word(7)] = std::vector<uint8_t>(d.payload.begin() + 44, d.payload.end());
  ASSERT_EQ(pixels.count(640), 1u);
  ASSERT_EQ(pixels.count(4), 1u);
  ASSERT_EQ(pixels[4].size(), 4u * 2u * 4u);
  for (size_t i = 0; i < pixels[4].size(); i += 4) EXPECT_EQ(pixels[4][i + 1], 255) << "green on the small one";
  for (size_t i = 0; i < pixels[640].size(); i += 4 * 997) EXPECT_EQ(pixels[640][i], 255) << "red on the big one";
  EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), other);
  EXPECT_EQ(eglGetCurrentSurface(EGL_READ), other);
  EXPECT_EQ(eglGetCurrentContext(), context);
}

// The program's pixel-pack state (alignment, row length, skips, a bound pack buffer) neither
// moves nor overflows the read, and is the program's again afterwards.
TEST_F(EglReports, ReadBackIgnoresAndRestoresThePackState) {
  EGLSurface odd = makePbuffer(33, 17);
  ASSERT_NE(odd, EGL_NO_SURFACE);
  ASSERT_TRUE(eglMakeCurrent(display, odd, odd, context));
  clear(0.0f, 0.0f, 1.0f, 1.0f);
  startCapture();
  switchOn({0x02020007u});
  GLuint pack = 0;
  gl->glGenBuffers(ctx, 1, &pack);
  gl->glBindBuffer(ctx, GL_PIXEL_PACK_BUFFER, pack);
  gl->glBufferData(ctx, GL_PIXEL_PACK_BUFFER, 64, nullptr, GL_STREAM_READ);
  const std::pair<GLenum, GLint> state[] = {
      {GL_PACK_ALIGNMENT, 8}, {GL_PACK_ROW_LENGTH, 1000}, {GL_PACK_SKIP_ROWS, 3}, {GL_PACK_SKIP_PIXELS, 2}};
  for (const auto& s : state) gl->glPixelStorei(ctx, s.first, s.second);
  const size_t m = mark();
  ASSERT_TRUE(eglSwapBuffers(display, odd));
  auto data = only(since(m), kSurfaceData);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(wordsOf(data[0], 0, 11), (Words{44, 1, 4, 8, 8, 8, 8, 33, 17, 132, 33 * 17 * 4}));
  size_t wrong = 0;
  for (size_t i = 44; i + 4 <= data[0].payload.size(); i += 4) {
    const uint8_t* p = data[0].payload.data() + i;
    if (p[0] != 0 || p[1] != 0 || p[2] != 255 || p[3] != 255) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  for (const auto& s : state) EXPECT_EQ(integer(s.first), s.second) << std::hex << s.first;
  EXPECT_EQ(integer(GL_PIXEL_PACK_BUFFER_BINDING), static_cast<GLint>(pack));
  EXPECT_EQ(gl->glGetError(ctx), static_cast<GLenum>(GL_NO_ERROR));
  gl->glBindBuffer(ctx, GL_PIXEL_PACK_BUFFER, 0);
  gl->glDeleteBuffers(ctx, 1, &pack);
}

// With the program's framebuffer object bound the read-back reads it: its size from the colour
// attachment (renderbuffer or texture), its depth and stencil bits from the other attachments.
TEST_F(EglReports, FramebufferObjectGivesSizeAndBitsOfItsAttachments) {
  startCapture();
  switchOn({0x02020007u, 0x02020008u, 0x02020009u});
  enum Colour { kRenderbuffer, kTexture };
  enum Depth { kD24S8Renderbuffers, kDepth16Texture, kNoDepth };
  const struct {
    const char* name;
    Colour colour;
    Depth depth;
    Words colourWords;
    Words depthWords;  // empty: no depth record
  } cases[] = {
      {"a D24S8 renderbuffer", kRenderbuffer, kD24S8Renderbuffers, {44, 1, 4, 8, 8, 8, 8, 20, 10, 80, 800},
       {44, 4, 2, 24, 8, 0, 0, 20, 10, 80, 800}},
      {"a 16-bit depth texture", kTexture, kDepth16Texture, {44, 1, 4, 8, 8, 8, 8, 20, 10, 80, 800},
       {44, 2, 1, 16, 0, 0, 0, 20, 10, 80, 800}},
      {"no depth attachment", kTexture, kNoDepth, {44, 1, 4, 8, 8, 8, 8, 20, 10, 80, 800}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GLuint fbo = 0, colourRb = 0, colourTex = 0, depthRb = 0, depthTex = 0, previousRb = 0;
    gl->glGenFramebuffers(ctx, 1, &fbo);
    gl->glBindFramebuffer(ctx, GL_FRAMEBUFFER, fbo);
    if (c.colour == kRenderbuffer) {
      gl->glGenRenderbuffers(ctx, 1, &colourRb);
      gl->glBindRenderbuffer(ctx, GL_RENDERBUFFER, colourRb);
      gl->glRenderbufferStorage(ctx, GL_RENDERBUFFER, GL_RGBA8, 20, 10);
      gl->glFramebufferRenderbuffer(ctx, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourRb);
    } else {
      gl->glGenTextures(ctx, 1, &colourTex);
      gl->glBindTexture(ctx, GL_TEXTURE_2D, colourTex);
      gl->glTexImage2D(ctx, GL_TEXTURE_2D, 0, GL_RGBA, 20, 10, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      gl->glFramebufferTexture2D(ctx, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colourTex, 0);
    }
    if (c.depth == kD24S8Renderbuffers) {
      gl->glGenRenderbuffers(ctx, 1, &depthRb);
      gl->glBindRenderbuffer(ctx, GL_RENDERBUFFER, depthRb);
      gl->glRenderbufferStorage(ctx, GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 20, 10);
      gl->glFramebufferRenderbuffer(ctx, GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRb);
    } else if (c.depth == kDepth16Texture) {
      gl->glGenTextures(ctx, 1, &depthTex);
      gl->glBindTexture(ctx, GL_TEXTURE_2D, depthTex);
      gl->glTexImage2D(ctx, GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 20, 10, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
                       nullptr);
      gl->glFramebufferTexture2D(ctx, GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthTex, 0);
    }
    gl->glGenRenderbuffers(ctx, 1, &previousRb);
    gl->glBindRenderbuffer(ctx, GL_RENDERBUFFER, previousRb);
    const size_t m = mark();
    ASSERT_TRUE(eglSwapBuffers(display, surface));
    ASSERT_EQ(gl->glCheckFramebufferStatus(ctx, GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    auto data = only(since(m), kSurfaceData);
    ASSERT_EQ(data.size(), c.depthWords.empty() ? 1u : 2u);
    EXPECT_EQ(wordsOf(data[0], 0, 11), c.colourWords);
    if (!c.depthWords.empty()) {
      EXPECT_EQ(wordsOf(data[1], 0, 11), c.depthWords);
    }
    EXPECT_EQ(integer(GL_RENDERBUFFER_BINDING), static_cast<GLint>(previousRb));
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(fbo));
    gl->glBindFramebuffer(ctx, GL_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(ctx, 1, &fbo);
    GLuint rbs[] = {colourRb, depthRb, previousRb};
    gl->glDeleteRenderbuffers(ctx, 3, rbs);
    GLuint texs[] = {colourTex, depthTex};
    gl->glDeleteTextures(ctx, 2, texs);
    EXPECT_EQ(gl->glGetError(ctx), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// ---------------------------------------------------------------------------------------------
// Frame-rate metric.

TEST_F(EglReports, FrameRateFollowsTheFramesOfEachTimeSlice) {
  startCapture();
  auto rates = [&](uint32_t elapsed) {
    const size_t m = mark();
    yeglToolsDrvUpdateMetrics(instance, elapsed);
    std::vector<std::pair<uint32_t, float>> out;
    for (const auto& t : only(since(m), kFrameRate)) {
      EXPECT_EQ(t.size, 12u);
      EXPECT_EQ(t.word(0), 12u);
      EXPECT_EQ(t.instance, 1u);
      float fps;
      memcpy(&fps, t.payload.data() + 8, 4);
      out.emplace_back(t.word(1), fps);
    }
    return out;
  };
  using Rates = std::vector<std::pair<uint32_t, float>>;
  for (int i = 0; i < 30; ++i) eglSwapBuffers(display, surface);
  EXPECT_EQ(rates(1000), Rates{}) << "the metric is off";

  switchOn({kFrameRate});
  EXPECT_EQ(rates(1000), (Rates{{low(surface), 30.0f}})) << "the frames since the surface was made";
  EXPECT_EQ(rates(1000), Rates{}) << "no new frames";
  for (int i = 0; i < 3; ++i) eglSwapBuffers(display, surface);
  EXPECT_EQ(rates(0), (Rates{{low(surface), 3000.0f}})) << "an elapsed time of 0 divides by 1";
  for (int i = 0; i < 15; ++i) eglSwapBuffers(display, surface);
  EXPECT_EQ(rates(500), (Rates{{low(surface), 30.0f}}));

  // A marked thread's frames are the tools' own and are not counted.
  ASSERT_NE(y3dToolsEnableThreadMarking(core), 0u);
  std::thread marked([&] {
    ASSERT_TRUE(y3dToolsMarkCurrentThread(core));
    for (int i = 0; i < 5; ++i) eglSwapBuffers(display, surface);
  });
  marked.join();
  y3dToolsClearThreadMarking(core);
  EXPECT_EQ(rates(1000), Rates{});

  // A surface destroyed is no longer counted.
  EGLSurface other = makePbuffer(4, 4);
  ASSERT_NE(other, EGL_NO_SURFACE);
  for (int i = 0; i < 2; ++i) eglSwapBuffers(display, other);
  ASSERT_TRUE(eglDestroySurface(display, other));
  extraSurfaces.clear();
  EXPECT_EQ(rates(1000), Rates{});
}

// Releasing an instance frees the surface nodes of its own display only.
TEST_F(EglReports, ReleaseFreesTheNodesOfItsDisplay) {
  startCapture();
  switchOn({kFrameRate});
  _YEGLToolsState* second = yeglToolsInit(2);
  ASSERT_NE(second, nullptr);
  EGLDisplay two = reinterpret_cast<EGLDisplay>(uintptr_t(2));
  EGLSurface s2 = reinterpret_cast<EGLSurface>(uintptr_t(0x2222));
  for (int i = 0; i < 4; ++i) eglSwapBuffers(two, s2);  // fails in the driver, counted all the same
  for (int i = 0; i < 5; ++i) eglSwapBuffers(display, surface);
  yeglToolsRelease(2);
  const size_t m = mark();
  yeglToolsDrvUpdateMetrics(instance, 1000);
  auto records = only(since(m), kFrameRate);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].word(1), low(surface));
}

// The swap-interval override saves each display's own interval; when the instance goes while the
// override is applied, the display is given its own interval back.
std::vector<std::pair<uint32_t, EGLint>> g_intervals;
EGLBoolean recordedSwapInterval(EGLDisplay dpy, EGLint interval) {
  g_intervals.emplace_back(low(dpy), interval);
  return originalSlot<PFN_yeglDrv_eglSwapInterval>(YEGL_SLOT_eglSwapInterval)(dpy, interval);
}

TEST_F(EglReports, ReleaseGivesTheDisplaysTheirOwnSwapInterval) {
  ASSERT_TRUE(eglSwapInterval(display, 2));
  replaceSlot(YEGL_SLOT_eglSwapInterval, reinterpret_cast<YEGLDrvFunction>(&recordedSwapInterval));
  g_intervals.clear();
  startCapture();
  decodeEGL(0x02020011u, {0, 1, 0});
  y3dToolsNewFrame(core);
  using Calls = std::vector<std::pair<uint32_t, EGLint>>;
  EXPECT_EQ(g_intervals, (Calls{{low(display), 0}})) << "the override";
  ASSERT_TRUE(eglTerminate(display));
  EXPECT_EQ(yeglToolsGetInstancePtr(0), nullptr);
  EXPECT_EQ(g_intervals, (Calls{{low(display), 0}, {low(display), 2}})) << "the display's own again";
  ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));  // for the fixture's tear-down
}

}  // namespace

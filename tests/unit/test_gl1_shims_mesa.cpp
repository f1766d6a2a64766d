// The GL ES 1 shims on Mesa: a program's calls through the stand-in GL ES 1 driver's entry points
// with its jump table on the shims draw what Mesa draws and are recorded in order, with the
// triangle's client vertices; the clear-mask edit and a skip switch change the pixels.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "capture_client.h"
#include "gles1tools_shim.h"
#include "surfaceless_egl.h"
#include "y3dtools_state.h"

#ifndef Y3D_GL1_MESA_DRIVER
#error "Y3D_GL1_MESA_DRIVER: the stand-in GL ES 1 driver of the gl1mesa vendor directory"
#endif

namespace {

// The driver's public entry points the program calls.
#define GL1MESA_CALLS(X)                                                                              \
  X(glClearColor) X(glClear) X(glColor4f) X(glEnableClientState) X(glDisableClientState) X(glVertexPointer) \
  X(glDrawArrays) X(glReadPixels) X(glViewport) X(glFinish) X(glGenTextures) X(glBindTexture)                \
  X(glDeleteTextures) X(glPixelStorei) X(glTexImage2D) X(glGetError) X(glEnable) X(glDisable) X(glIsEnabled)     \
  X(glCullFace) X(glScissor) X(glFogf) X(glFogfv) X(glActiveTexture) X(glTexParameteri) X(glAlphaFunc)           \
  X(glAlphaFuncx) X(glBlendFunc) X(glStencilFunc) X(glDepthFunc) X(glColorMask)

// Each with the signature of its slot in the driver table.
struct Program {
#define GL1MESA_MEMBER(name) decltype(_YGLToolsDriverTable::name) name = nullptr;
  GL1MESA_CALLS(GL1MESA_MEMBER)
#undef GL1MESA_MEMBER
};

class Gl1ShimsOnMesa : public ::testing::Test {
 protected:
  static constexpr int kSize = 16;

  void SetUp() override {
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                                    EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 16,
                                    EGL_STENCIL_SIZE, 8, EGL_NONE};
    egl.open(configAttribs);
    ASSERT_TRUE(egl.ok()) << "no GL ES 1 pbuffer config on Mesa's surfaceless EGL";
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    const EGLint surfaceAttribs[] = {EGL_WIDTH, kSize, EGL_HEIGHT, kSize, EGL_NONE};
    context = eglCreateContext(egl.display, egl.config, EGL_NO_CONTEXT, contextAttribs);
    surface = eglCreatePbufferSurface(egl.display, egl.config, surfaceAttribs);
    ASSERT_TRUE(eglMakeCurrent(egl.display, surface, surface, context));

    driver = dlopen(Y3D_GL1_MESA_DRIVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(driver, nullptr) << dlerror();
    auto created = reinterpret_cast<void* (*)(void*, void*, void*)>(dlsym(driver, "ystandinGL1ContextCreated"));
    auto setCurrent = reinterpret_cast<void (*)(void*)>(dlsym(driver, "ystandinGL1SetCurrent"));
    destroyed = reinterpret_cast<void (*)(void*)>(dlsym(driver, "ystandinGL1ContextDestroyed"));
    select = reinterpret_cast<void (*)(uint32_t)>(dlsym(driver, "yglToolsJumpTableSelectTarget"));
    ASSERT_TRUE(created && setCurrent && select);
#define GL1MESA_FIND(name)                                                            \
  gl.name = reinterpret_cast<decltype(_YGLToolsDriverTable::name)>(dlsym(driver, #name)); \
  ASSERT_NE(gl.name, nullptr) << #name;
    GL1MESA_CALLS(GL1MESA_FIND)
#undef GL1MESA_FIND
    handle = created(egl.display, context, nullptr);
    ASSERT_NE(handle, nullptr);
    setCurrent(handle);
    instance = yglToolsGetInstancePtr(0);
    ASSERT_NE(instance, nullptr) << "the driver started no instance for the context";
    select(1);
    y3dToolsLogSetUserMemory(&memory);
    __atomic_store_n(&instance->core->active.channel[1].logging, uint8_t(1), __ATOMIC_RELAXED);
    __atomic_store_n(&instance->appliedLogOptions.apiLog, uint8_t(1), __ATOMIC_RELAXED);
    __atomic_store_n(&instance->appliedLogOptions.arrayAndBufferData, uint8_t(1), __ATOMIC_RELAXED);
    gl.glViewport(0, 0, kSize, kSize);
  }
  void TearDown() override {
    if (instance) {
      __atomic_store_n(&instance->core->active.channel[1].logging, uint8_t(0), __ATOMIC_RELAXED);
      instance->appliedOverrides = _YGLToolsOverrides{};
    }
    y3dToolsLogSetUserMemory(nullptr);
    if (select) select(0);
    if (destroyed && handle) destroyed(handle);
    eglMakeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(egl.display, surface);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(egl.display, context);
  }

  uint32_t pixel(int x, int y) {
    uint8_t rgba[4] = {};
    gl.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
  }
  std::vector<uint32_t> ids() {
    std::vector<uint32_t> out;
    for (const ycapture::Token& t : ycapture::splitTokens(memory.Data(), static_cast<size_t>(memory.Size())))
      out.push_back(t.id);
    return out;
  }
  // A red triangle over the middle of the viewport, on blue.
  void drawScene() {
    gl.glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glVertexPointer(2, GL_FLOAT, 0, triangle);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glDisableClientState(GL_VERTEX_ARRAY);
  }

  y3dtest::SurfacelessEgl egl;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  void* driver = nullptr;
  void* handle = nullptr;
  void (*destroyed)(void*) = nullptr;
  void (*select)(uint32_t) = nullptr;
  Program gl;
  _YGLToolsState* instance = nullptr;
  Y3DToolsBuffer memory;
  const GLfloat triangle[6] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
};

constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0x0000FFFFu, kGreen = 0x00FF00FFu;

TEST_F(Gl1ShimsOnMesa, ATriangleDrawnThroughTheShimsIsWhatMesaDrawsAndIsRecordedInOrder) {
  drawScene();
  EXPECT_EQ(pixel(kSize / 2, kSize / 2 - 2), kRed);
  EXPECT_EQ(pixel(0, kSize - 1), kBlue);
  const std::vector<uint32_t> expected = {YGL_API_glViewport,           YGL_API_glClearColor,      YGL_API_glClear,
                                          YGL_API_glColor4f,            YGL_API_glEnableClientState,
                                          YGL_API_glVertexPointer,      YGL_DATA_VERTEX_ARRAY,     YGL_API_glDrawArrays,
                                          YGL_API_glDisableClientState, YGL_API_glReadPixels,      YGL_API_glReadPixels};
  EXPECT_EQ(ids(), expected);
  const std::vector<ycapture::Token> t = ycapture::splitTokens(memory.Data(), static_cast<size_t>(memory.Size()));
  ASSERT_GE(t.size(), 7u);
  ASSERT_EQ(t[6].size, 8u + sizeof triangle);
  EXPECT_EQ(memcmp(t[6].payload.data() + 8, triangle, sizeof triangle), 0) << "the triangle's own vertices";
}

TEST_F(Gl1ShimsOnMesa, TheClearMaskEditAndASkippedDrawLeaveThePixelsAsTheyWere) {
  drawScene();
  instance->appliedOverrides.clearColorOff = 1;
  gl.glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(pixel(kSize / 2, kSize / 2 - 2), kRed) << "the colour buffer was not cleared";
  instance->appliedOverrides.clearColorOff = 0;
  gl.glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(pixel(kSize / 2, kSize / 2 - 2), kGreen);

  instance->appliedOverrides.skipDrawArrays = 1;
  __atomic_store_n(&instance->core->active.channel[1].logging, uint8_t(0), __ATOMIC_RELAXED);  // log flags 0
  gl.glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glVertexPointer(2, GL_FLOAT, 0, triangle);
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(pixel(kSize / 2, kSize / 2 - 2), kGreen) << "the draw was skipped";
  instance->appliedOverrides.skipDrawArrays = 0;
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(pixel(kSize / 2, kSize / 2 - 2), kRed);
}

extern "C" void yglToolsTestSetGLReady(int ready);

// Forced pipeline state draws what the same state draws on Mesa: each case's render with its
// switch on and the program's own calls for that state made meanwhile (held back) equals the
// render of the program setting the forced state itself; after a disconnect the program's own
// state is back and draws what it draws without the profiler. With the log flags 0 as well.
// The program's own state is chosen so that the experiment shows in the pixels and so that a
// restore which lost a part of it (a function, a reference, a mask, a unit) would show too.
TEST_F(Gl1ShimsOnMesa, ForcedStateDrawsWhatTheSameStateDrawsAndADisconnectRestoresTheProgramsOwn) {
  using P = Program;
  using O = _YGLToolsOverrides;
  struct Case {
    const char* name;
    void (*force)(O&);
    void (*own)(const P&);        // the program's own state, held back while forced
    void (*reference)(const P&);  // the forced state, set by the program
    void (*undo)(const P&);
    GLenum cap;                   // the capability whose own value the disconnect brings back (0: none)
    GLboolean ownEnabled;
  };
  // The triangle is drawn at depth 0.5, over a depth of 1 and a stencil of 0, with alpha 1; the
  // texture is one green texel on units 0 and 1, modulating the red triangle to black.
  const Case cases[] = {
      {"lighting off", [](O& o) { o.lightingOff = 1; }, [](const P& g) { g.glEnable(GL_LIGHTING); },
       [](const P& g) { g.glDisable(GL_LIGHTING); }, [](const P& g) { g.glDisable(GL_LIGHTING); }, GL_LIGHTING, GL_TRUE},
      {"fog off", [](O& o) { o.fogOff = 1; },
       [](const P& g) {
         const GLfloat green[4] = {0, 1, 0, 1};
         g.glFogfv(GL_FOG_COLOR, green);
         g.glFogf(GL_FOG_MODE, GL_LINEAR);
         g.glFogf(GL_FOG_START, 1.0f);
         g.glFogf(GL_FOG_END, 0.0f);  // everything in full fog
         g.glEnable(GL_FOG);
       },
       [](const P& g) { g.glDisable(GL_FOG); }, [](const P& g) { g.glDisable(GL_FOG); }, GL_FOG, GL_TRUE},
      {"cull front and back", [](O& o) { o.cullFrontAndBack = 1; },
       [](const P& g) {
         g.glCullFace(GL_BACK);
         g.glDisable(GL_CULL_FACE);
       },
       [](const P& g) {
         g.glEnable(GL_CULL_FACE);
         g.glCullFace(GL_FRONT_AND_BACK);
       },
       [](const P& g) {
         g.glDisable(GL_CULL_FACE);
         g.glCullFace(GL_BACK);
       },
       GL_CULL_FACE, GL_FALSE},
      {"scissor 1x1", [](O& o) { o.scissor1x1 = 1; },
       [](const P& g) {
         g.glScissor(0, 0, kSize, kSize);
         g.glDisable(GL_SCISSOR_TEST);
       },
       [](const P& g) {
         g.glEnable(GL_SCISSOR_TEST);
         g.glScissor(0, 0, 1, 1);
       },
       [](const P& g) {
         g.glDisable(GL_SCISSOR_TEST);
         g.glScissor(0, 0, kSize, kSize);
       },
       GL_SCISSOR_TEST, GL_FALSE},
      {"alpha test off", [](O& o) { o.alphaTestOff = 1; },
       [](const P& g) {
         g.glAlphaFunc(GL_LESS, 0.5f);  // rejects the triangle
         g.glEnable(GL_ALPHA_TEST);
       },
       [](const P& g) { g.glDisable(GL_ALPHA_TEST); },
       [](const P& g) {
         g.glDisable(GL_ALPHA_TEST);
         g.glAlphaFunc(GL_ALWAYS, 0.0f);
       },
       GL_ALPHA_TEST, GL_TRUE},
      {"alpha never", [](O& o) { o.alphaNever = 1; },
       [](const P& g) {
         g.glAlphaFunc(GL_GEQUAL, 0.5f);
         g.glEnable(GL_ALPHA_TEST);
       },
       [](const P& g) {
         g.glEnable(GL_ALPHA_TEST);
         g.glAlphaFunc(GL_NEVER, 0.0f);
       },
       [](const P& g) {
         g.glDisable(GL_ALPHA_TEST);
         g.glAlphaFunc(GL_ALWAYS, 0.0f);
       },
       GL_ALPHA_TEST, GL_TRUE},
      {"alpha never over a fixed-point reference and a held-back disable", [](O& o) { o.alphaNever = 1; },
       [](const P& g) {
         g.glEnable(GL_ALPHA_TEST);
         g.glAlphaFuncx(GL_GREATER, 0x8000);  // 0.5
         g.glDisable(GL_ALPHA_TEST);
       },
       [](const P& g) {
         g.glEnable(GL_ALPHA_TEST);
         g.glAlphaFunc(GL_NEVER, 0.0f);
       },
       [](const P& g) {
         g.glDisable(GL_ALPHA_TEST);
         g.glAlphaFunc(GL_ALWAYS, 0.0f);
       },
       GL_ALPHA_TEST, GL_FALSE},
      {"blend off", [](O& o) { o.blendOff = 1; },
       [](const P& g) {
         g.glBlendFunc(GL_ZERO, GL_ONE);  // the triangle leaves what is there
         g.glEnable(GL_BLEND);
       },
       [](const P& g) { g.glDisable(GL_BLEND); },
       [](const P& g) {
         g.glDisable(GL_BLEND);
         g.glBlendFunc(GL_ONE, GL_ZERO);
       },
       GL_BLEND, GL_TRUE},
      {"stencil off", [](O& o) { o.stencilOff = 1; },
       [](const P& g) {
         g.glStencilFunc(GL_EQUAL, 1, 0xFF);  // rejects the triangle over stencil 0
         g.glEnable(GL_STENCIL_TEST);
       },
       [](const P& g) { g.glDisable(GL_STENCIL_TEST); },
       [](const P& g) {
         g.glDisable(GL_STENCIL_TEST);
         g.glStencilFunc(GL_ALWAYS, 0, 0xFF);
       },
       GL_STENCIL_TEST, GL_TRUE},
      {"stencil never", [](O& o) { o.stencilNever = 1; },
       [](const P& g) {
         g.glEnable(GL_STENCIL_TEST);
         g.glStencilFunc(GL_EQUAL, 0x10, 0x0F);  // passes only through its mask
       },
       [](const P& g) {
         g.glEnable(GL_STENCIL_TEST);
         g.glStencilFunc(GL_NEVER, 0, 0xFF);
       },
       [](const P& g) {
         g.glDisable(GL_STENCIL_TEST);
         g.glStencilFunc(GL_ALWAYS, 0, 0xFF);
       },
       GL_STENCIL_TEST, GL_TRUE},
      {"depth off", [](O& o) { o.depthOff = 1; },
       [](const P& g) {
         g.glDepthFunc(GL_GREATER);  // rejects the triangle over depth 1
         g.glEnable(GL_DEPTH_TEST);
       },
       [](const P& g) { g.glDisable(GL_DEPTH_TEST); },
       [](const P& g) {
         g.glDisable(GL_DEPTH_TEST);
         g.glDepthFunc(GL_LESS);
       },
       GL_DEPTH_TEST, GL_TRUE},
      {"depth never", [](O& o) { o.depthNever = 1; },
       [](const P& g) {
         g.glEnable(GL_DEPTH_TEST);
         g.glDepthFunc(GL_LEQUAL);
       },
       [](const P& g) {
         g.glEnable(GL_DEPTH_TEST);
         g.glDepthFunc(GL_NEVER);
       },
       [](const P& g) {
         g.glDisable(GL_DEPTH_TEST);
         g.glDepthFunc(GL_LESS);
       },
       GL_DEPTH_TEST, GL_TRUE},
      {"colour writes off", [](O& o) { o.colorWritesOff = 1; },
       [](const P& g) { g.glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE); },
       [](const P& g) { g.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE); },
       [](const P& g) { g.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }, 0, GL_FALSE},
      {"texture unit 0 off", [](O& o) { o.textureUnitOff[0] = 1; }, [](const P& g) { g.glEnable(GL_TEXTURE_2D); },
       [](const P& g) { g.glDisable(GL_TEXTURE_2D); }, [](const P& g) { g.glDisable(GL_TEXTURE_2D); }, GL_TEXTURE_2D,
       GL_TRUE},
      {"texture unit 1 off", [](O& o) { o.textureUnitOff[1] = 1; },
       [](const P& g) {
         g.glActiveTexture(GL_TEXTURE1);
         g.glEnable(GL_TEXTURE_2D);
         g.glActiveTexture(GL_TEXTURE0);
       },
       [](const P&) {},
       [](const P& g) {
         g.glActiveTexture(GL_TEXTURE1);
         g.glDisable(GL_TEXTURE_2D);
         g.glActiveTexture(GL_TEXTURE0);
       },
       0, GL_FALSE},
  };
  auto image = [&] {
    std::vector<uint8_t> rgba(4 * kSize * kSize);
    gl.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  };
  // The same start for every render: black everywhere, depth 1 and stencil 0.
  auto blank = [&] {
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  };
  GLuint texture = 0;
  const uint8_t green[4] = {0, 255, 0, 255};
  gl.glGenTextures(1, &texture);
  for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
    gl.glActiveTexture(unit);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
  }
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  yglToolsTestSetGLReady(1);
  for (bool capturing : {true, false}) {
    __atomic_store_n(&instance->core->active.channel[1].logging, uint8_t(capturing ? 1 : 0), __ATOMIC_RELAXED);
    for (const Case& c : cases) {
      yglToolsAPIEnable(instance, 1);  // the profiler connects: the shadow is the program's state
      blank();
      c.reference(gl);
      drawScene();
      const std::vector<uint8_t> reference = image();
      c.undo(gl);

      blank();
      c.force(instance->appliedOverrides);
      instance->appliedOverrides.stateOverridesDirty = 1;
      c.own(gl);  // held back
      drawScene();
      EXPECT_EQ(image(), reference) << c.name;
      drawScene();  // the forced state stays, also once the step has run
      EXPECT_EQ(image(), reference) << c.name << ", second frame";

      // The profiler lets go: the overrides are lifted and the program's own state written back.
      instance->appliedOverrides = _YGLToolsOverrides{};
      yglToolsAPIEnable(instance, 0);
      if (c.cap) {
        EXPECT_EQ(gl.glIsEnabled(c.cap), c.ownEnabled) << c.name;
      }
      blank();
      drawScene();
      const std::vector<uint8_t> restored = image();
      c.undo(gl);
      blank();
      c.own(gl);
      drawScene();
      EXPECT_EQ(restored, image()) << c.name << ": the program's own state after the disconnect";
      EXPECT_NE(restored, reference) << c.name << ": the experiment changes what is drawn";
      c.undo(gl);
      EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR)) << c.name;
    }
  }
  yglToolsTestSetGLReady(-1);
  gl.glDeleteTextures(1, &texture);
}

// The texel block of an upload holds the rows tightly, each read at the unpack alignment the
// program gave the driver; the driver gets the program's rows as they are.
TEST_F(Gl1ShimsOnMesa, TexelRowsAreReadAtTheProgramsUnpackAlignment) {
  __atomic_store_n(&instance->appliedLogOptions.texturePixels, uint8_t(1), __ATOMIC_RELAXED);
  GLuint texture = 0;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  uint8_t image[16 + 9];  // 3 x 2 RGB bytes at an alignment of 8: rows of 9 bytes, 16 apart
  for (size_t i = 0; i < sizeof image; ++i) image[i] = static_cast<uint8_t>(0x20 + i);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  memory.Reset();
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, image);
  EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
  const std::vector<ycapture::Token> t = ycapture::splitTokens(memory.Data(), static_cast<size_t>(memory.Size()));
  ASSERT_GE(t.size(), 1u);
  EXPECT_EQ(t[0].id, uint32_t(YGL_API_glTexImage2D));
  ASSERT_EQ(t[0].size, 36u + 18u);
  std::vector<uint8_t> tight(image, image + 9);
  tight.insert(tight.end(), image + 16, image + 25);
  EXPECT_EQ(std::vector<uint8_t>(t[0].payload.begin() + 36, t[0].payload.end()), tight);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.glDeleteTextures(1, &texture);
}

}  // namespace

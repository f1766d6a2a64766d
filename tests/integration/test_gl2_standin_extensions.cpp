// The stand-in GL ES 2/3 driver's extensions on Mesa: the extension string and list agree with
// each other and with what the driver serves (its own extensions listed, those built on GL ES 3.0
// calls only on GL ES 3), every extension row of a listed extension is answered to
// eglGetProcAddress, NV fences over fence syncs, multisampled render to texture as a plain
// attachment, and the vendor's fixed-point query zero-filled.
#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/gl2_standin_library.h"

#ifndef Y3D_GL2_SHIM_DRIVER
#error "Y3D_GL2_SHIM_DRIVER: the test build of the driver"
#endif

namespace {

using GetFixedv = void (*)(GLenum, GLfixed*);
using Served = int (*)(const char*);

// Driver expands this list twice, once to declare a null pointer for each call and once to look
// that pointer up by the call's own name, so a new entry here needs no other edit to be usable as
// d.name.
#define Y_EXT_GL(X)                                                                                       \
  X(glGetString) X(glGetStringi) X(glGetIntegerv) X(glGetError) X(glFinish) X(glGenTextures)               \
  X(glBindTexture) X(glTexImage2D) X(glDeleteTextures) X(glGenFramebuffers) X(glBindFramebuffer)            \
  X(glDeleteFramebuffers) X(glGetFramebufferAttachmentParameteriv)

struct Driver : y3dtest::Gl2StandinLibrary {
// The leading :: is needed because the member takes the same name as the GL function; the header's
// prototype gives the pointer its exact signature.
#define X(n) decltype(&::n) n = nullptr;
  Y_EXT_GL(X)
#undef X
  PFNGLGENFENCESNVPROC genFences = nullptr;
  PFNGLDELETEFENCESNVPROC deleteFences = nullptr;
  PFNGLISFENCENVPROC isFence = nullptr;
  PFNGLSETFENCENVPROC setFence = nullptr;
  PFNGLTESTFENCENVPROC testFence = nullptr;
  PFNGLFINISHFENCENVPROC finishFence = nullptr;
  PFNGLGETFENCEIVNVPROC getFenceiv = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DMULTISAMPLEEXTPROC texture2DMultisample = nullptr;
  GetFixedv getFixedv = nullptr;
  // Answers for a call name: the tests below expect 1 for a call that is served and -1 for a name
  // outside the driver's table.
  Served served = nullptr;
  // Built on first use and shared by every test in the process, so the lookups run once and the
  // pointers stay the same from test to test.
  static Driver& get() {
    static Driver d;
    return d;
  }
  // The lookups belong in the body: the base is built first, then the members' nullptr
  // initialisers run, and only after that may a pointer be filled in. SetUp checks complete before
  // a test calls through them.
  Driver() : Gl2StandinLibrary(Y3D_GL2_SHIM_DRIVER) {
#define X(n) find(&n, #n);
    Y_EXT_GL(X)
#undef X
    find(&genFences, "glGenFencesNV");
    find(&deleteFences, "glDeleteFencesNV");
    find(&isFence, "glIsFenceNV");
    find(&setFence, "glSetFenceNV");
    find(&testFence, "glTestFenceNV");
    find(&finishFence, "glFinishFenceNV");
    find(&getFenceiv, "glGetFenceivNV");
    find(&texture2DMultisample, "glFramebufferTexture2DMultisampleEXT");
    find(&getFixedv, "glGetFixedvAMD");
    find(&served, "ystandinGL2ProcServed");
  }
};

using Egl = y3dtest::SurfacelessEgl;

// The extensions the driver implements itself, and whether they need GL ES 3.
const struct {
  const char* name;
  // Decides only whether the name is expected in the extension string; the row's calls are
  // expected to be served at either version.
  bool es3;
  std::vector<const char*> calls;
} kOwnExtensions[] = {
    {"GL_AMD_performance_monitor", false, {"glGenPerfMonitorsAMD", "glGetPerfMonitorCounterDataAMD"}},
    {"GL_EXT_debug_marker", false, {"glInsertEventMarkerEXT", "glPushGroupMarkerEXT", "glPopGroupMarkerEXT"}},
    {"GL_NV_fence", true, {"glGenFencesNV", "glSetFenceNV", "glTestFenceNV", "glGetFenceivNV"}},
    {"GL_ANGLE_framebuffer_blit", true, {"glBlitFramebufferANGLE"}},
    {"GL_ANGLE_framebuffer_multisample", true, {"glRenderbufferStorageMultisampleANGLE"}},
    {"GL_EXT_multisampled_render_to_texture", true,
     {"glRenderbufferStorageMultisampleEXT", "glFramebufferTexture2DMultisampleEXT"}},
};

// Extensions the driver forwards to Mesa, with calls of theirs: served where Mesa lists them.
const struct {
  const char* name;
  std::vector<const char*> calls;
} kMesaExtensions[] = {
    {"GL_OES_vertex_array_object", {"glBindVertexArrayOES", "glGenVertexArraysOES", "glIsVertexArrayOES"}},
    {"GL_OES_texture_3D", {"glTexImage3DOES", "glFramebufferTexture3DOES"}},
    {"GL_OES_get_program_binary", {"glGetProgramBinaryOES", "glProgramBinaryOES"}},
    {"GL_OES_EGL_image", {"glEGLImageTargetTexture2DOES", "glEGLImageTargetRenderbufferStorageOES"}},
    {"GL_EXT_debug_label", {"glLabelObjectEXT", "glGetObjectLabelEXT"}},
    {"GL_EXT_discard_framebuffer", {"glDiscardFramebufferEXT"}},
    {"GL_EXT_occlusion_query_boolean", {"glGenQueriesEXT", "glBeginQueryEXT", "glGetQueryObjectuivEXT"}},
    {"GL_EXT_disjoint_timer_query", {"glQueryCounterEXT", "glGetQueryObjecti64vEXT"}},
    {"GL_EXT_robustness", {"glGetGraphicsResetStatusEXT", "glReadnPixelsEXT", "glGetnUniformfvEXT"}},
};

// Splits on runs of whitespace, so a trailing or doubled space gives no empty name. A null text
// gives an empty list, as a string stream cannot be built from a null pointer.
std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text ? text : "");
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

class Gl2StandinExtensions : public ::testing::TestWithParam<int> {
 protected:
  Driver& d = Driver::get();
  y3dtest::Gl2StandinContext current;
  int version() const { return GetParam(); }

  // A failed ASSERT here skips the test body, but GoogleTest still runs TearDown, so unbind is
  // also reached when bind was not.
  void SetUp() override {
    ASSERT_TRUE(Egl::es3Pbuffers().ok()) << "Mesa's surfaceless EGL is not usable";
    ASSERT_TRUE(d.complete) << dlerror();
    ASSERT_TRUE(current.bind(d, version()));
  }
  void TearDown() override { current.unbind(d); }
  std::vector<std::string> extensionString() {
    return words(reinterpret_cast<const char*>(d.glGetString(GL_EXTENSIONS)));
  }
};

TEST_P(Gl2StandinExtensions, TheStringListsTheDriversOwnExtensionsAndEveryListedCallIsServed) {
  const std::vector<std::string> listed = extensionString();
  // The set drops duplicates, so its size falls below the list's as soon as one name occurs twice.
  const std::set<std::string> names(listed.begin(), listed.end());
  EXPECT_EQ(names.size(), listed.size()) << "a name is listed twice";
  // Asks through the globally linked glGetString instead of the driver's pointer, to have a list
  // to compare with that the driver did not compose. It needs the context that SetUp made current.
  const std::set<std::string> mesa = [] {
    const std::vector<std::string> w = words(reinterpret_cast<const char*>(::glGetString(GL_EXTENSIONS)));
    return std::set<std::string>(w.begin(), w.end());
  }();
  for (const auto& x : kOwnExtensions) {
    SCOPED_TRACE(x.name);
    const bool offered = !x.es3 || version() >= 3;
    // A set counts a name as 0 or 1, so with version 3 each row must be present, while version 2
    // would require the es3 rows to be absent.
    EXPECT_EQ(names.count(x.name), offered ? 1u : 0u);
    for (const char* call : x.calls) EXPECT_EQ(d.served(call), 1) << call;
  }
  for (const auto& x : kMesaExtensions) {
    SCOPED_TRACE(x.name);
    EXPECT_EQ(names.count(x.name), mesa.count(x.name)) << "listed as Mesa lists it";
    // Where the name is missing from Mesa's list, nothing is claimed about its calls, served or
    // not.
    if (!mesa.count(x.name)) continue;
    for (const char* call : x.calls) EXPECT_EQ(d.served(call), 1) << call;
  }
  EXPECT_EQ(d.served("glGenTextures"), 1);
  EXPECT_EQ(d.served("glNoSuchCallTSVR"), -1) << "not a call of the table";
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(Gl2StandinExtensions, TheListAgreesWithTheString) {
  // No list has -1 entries, so a query that writes nothing cannot pass the size comparison below.
  GLint count = -1;
  d.glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  if (version() < 3) {
    EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << "GL ES 2 has no extension list";
    return;
  }
  const std::vector<std::string> listed = extensionString();
  // This has to be fatal: the loop uses count to index the words, and a larger count would read
  // past the vector.
  ASSERT_EQ(count, static_cast<GLint>(listed.size()));
  // Compares position by position, so the order must match the string's as well as the names.
  for (GLint i = 0; i < count; ++i)
    EXPECT_EQ(reinterpret_cast<const char*>(d.glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))), listed[i]) << i;
  // Valid indices run from 0 to count - 1, which makes count the first one refused.
  EXPECT_EQ(d.glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(count)), nullptr);
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  // The read before this one cleared the error, so a second error left behind by the same call
  // would show here.
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Mesa makes a GL ES 3.2 context also when GL ES 2 is asked for: only GL ES 3 can be tested here.
INSTANTIATE_TEST_SUITE_P(Versions, Gl2StandinExtensions, ::testing::Values(3),
                         [](const ::testing::TestParamInfo<int>& i) { return "GLES" + std::to_string(i.param); });

// A fixture of its own lets these tests be instantiated apart from the ones above, with GL ES 3 as
// their sole version even if the other suite gains more.
class Gl2StandinOwnCalls : public Gl2StandinExtensions {};

TEST_P(Gl2StandinOwnCalls, NvFencesFollowTheirGLWork) {
  // Both start at zero, so a call that generates nothing fails the inequality check below.
  GLuint fences[2] = {0, 0};
  d.genFences(2, fences);
  EXPECT_NE(fences[0], fences[1]);
  EXPECT_FALSE(d.isFence(fences[0])) << "a name is no fence before its first set";
  // The result is ignored because only the error raised matters here.
  d.testFence(fences[0]);
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "testing a name never set";
  d.setFence(fences[0], GL_ALL_COMPLETED_NV);
  EXPECT_TRUE(d.isFence(fences[0]));
  // Waits for the fence to complete. Without it the test and the status query below could still
  // find the fence pending, depending on timing.
  d.finishFence(fences[0]);
  EXPECT_TRUE(d.testFence(fences[0]));
  // The -1 matches neither expected value, so a query that leaves its output untouched is noticed.
  GLint status = -1, condition = -1;
  d.getFenceiv(fences[0], GL_FENCE_STATUS_NV, &status);
  d.getFenceiv(fences[0], GL_FENCE_CONDITION_NV, &condition);
  EXPECT_EQ(status, GL_TRUE);
  EXPECT_EQ(condition, GL_ALL_COMPLETED_NV);
  // Also ensures that no earlier error is pending when the table starts, since each row reads just
  // one.
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The errors, one at a time.
  const struct {
    const char* what;
    // The rows depend on their order: the bad condition must leave fences[1] unset, or the later
    // finish of that same name would raise no error. The refused delete must likewise leave both
    // names for the real delete after the loop.
    std::function<void()> call;
    GLenum error;
  } cases[] = {
      {"negative count", [&] { d.genFences(-1, nullptr); }, GL_INVALID_VALUE},
      {"bad condition", [&] { d.setFence(fences[1], 0x1234); }, GL_INVALID_ENUM},
      {"name never generated", [&] { d.setFence(0xDEAD, GL_ALL_COMPLETED_NV); }, GL_INVALID_OPERATION},
      {"bad query", [&] { d.getFenceiv(fences[0], 0x1234, &status); }, GL_INVALID_ENUM},
      {"finish never set", [&] { d.finishFence(fences[1]); }, GL_INVALID_OPERATION},
      {"negative delete", [&] { d.deleteFences(-1, fences); }, GL_INVALID_VALUE},
  };
  for (const auto& c : cases) {
    c.call();
    EXPECT_EQ(d.glGetError(), c.error) << c.what;
  }
  // fences[1] was generated but never successfully set, and deleting such a name is expected to
  // raise no error either.
  d.deleteFences(2, fences);
  EXPECT_FALSE(d.isFence(fences[0]));
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(Gl2StandinOwnCalls, MultisampledRenderToTextureAttachesTheTexture) {
  GLuint texture = 0, framebuffer = 0;
  d.glGenTextures(1, &texture);
  d.glBindTexture(GL_TEXTURE_2D, texture);
  d.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  d.glGenFramebuffers(1, &framebuffer);
  d.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // Level 0 with 2 samples. The attachment query that follows must name the texture itself, not
  // some intermediate renderbuffer.
  d.texture2DMultisample(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0, 2);
  GLint attached = 0;
  d.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &attached);
  EXPECT_EQ(static_cast<GLuint>(attached), texture);
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // One count below zero and one of 1048576, far above what a driver offers. The other arguments
  // repeat the accepted call, so the error can come only from the sample count.
  for (GLsizei samples : {-1, 1 << 20}) {
    d.texture2DMultisample(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0, samples);
    EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_INVALID_VALUE)) << samples;
  }
  d.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  d.glDeleteFramebuffers(1, &framebuffer);
  d.glDeleteTextures(1, &texture);
}

TEST_P(Gl2StandinOwnCalls, TheFixedPointQueryZeroFillsTheNamesValues) {
  // The sevens mark untouched elements. GL_VIEWPORT has four values, so the first four must become
  // 0 and the last two stay 7, which shows that the fill is sized by the name and does not run on.
  GLfixed values[6] = {7, 7, 7, 7, 7, 7};
  d.getFixedv(GL_VIEWPORT, values);
  EXPECT_EQ(std::vector<GLfixed>(values, values + 6), (std::vector<GLfixed>{0, 0, 0, 0, 7, 7}));
  // A null destination must be tolerated without raising an error.
  d.getFixedv(GL_VIEWPORT, nullptr);
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// With no name generator given, GoogleTest numbers the instances, so these tests end in /0 instead
// of GLES3.
INSTANTIATE_TEST_SUITE_P(ES3, Gl2StandinOwnCalls, ::testing::Values(3));

}  // namespace

// The GL ES 1 object shims' reports: which call reports what, in which order beside its API token
// and driver call, and which texture a texture call reports.
#include "gl1_shim_fixture.h"

namespace gl1test {
namespace {

using Option = uint8_t _YGLToolsLogOptions::*;
using L = _YGLToolsLogOptions;

class Gl1ObjectShims : public Gl1Shims {
 protected:
  std::vector<uint32_t> ids() {
    std::vector<uint32_t> out;
    for (const ycapture::Token& t : tokens()) out.push_back(t.id);
    return out;
  }
  int firstCall(int slot) {
    const std::vector<DriverCall> d = calls();
    for (size_t i = 0; i < d.size(); ++i)
      if (d[i].slot == slot) return static_cast<int>(i);
    return -1;
  }
};

// Call -> the tokens it gives with its options on, in order; with the options off, or while nothing
// captures, the API token alone (or nothing) and no query for a report.
TEST_F(Gl1ObjectShims, EachCallReportsItsObjectsInOrder) {
  static GLubyte texel[4] = {};
  static const GLuint deleted[2] = {3, 4};
  static GLuint generated[2] = {};
  static const GLint param = GL_NEAREST;
  struct Case {
    const char* name;
    std::vector<Option> options;
    void (*make)();
    std::vector<uint32_t> tokens;
  };
  const Case cases[] = {
      {"glTexImage2D", {&L::textureState, &L::textureData},
       [] { yglShimAPI_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel); },
       {0x0305006Cu, 0x03030025u}},
      {"glCopyTexSubImage2D", {&L::textureState}, [] { yglShimAPI_glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1, 1); },
       {0x03050015u, 0x03030025u}},
      {"glCompressedTexImage2D", {&L::textureState}, [] { yglShimAPI_glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 4, 4, 0, 4, texel); },
       {0x03050012u, 0x03030025u}},
      {"glTexParameteri", {&L::textureState}, [] { yglShimAPI_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST); },
       {0x0305007Du, 0x03030025u}},
      {"glTexParameteriv", {&L::textureState}, [] { yglShimAPI_glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &param); },
       {0x0305007Eu, 0x03030025u}},
      {"glTexParameterf reports nothing", {&L::textureState, &L::textureData},
       [] { yglShimAPI_glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 9728.0f); }, {0x0305006Du}},
      {"glGenTextures reports nothing", {&L::textureState}, [] { yglShimAPI_glGenTextures(2, generated); }, {0x03050033u}},
      {"glDeleteTextures", {&L::textureState}, [] { yglShimAPI_glDeleteTextures(2, deleted); },
       {0x03050017u, 0x03030026u, 0x03030026u}},
      {"glDeleteBuffers", {&L::bufferState}, [] { yglShimAPI_glDeleteBuffers(2, deleted); },
       {0x03050078u, 0x03030029u, 0x03030029u}},
      {"glDeleteRenderbuffersOES", {&L::renderbufferState}, [] { yglShimAPI_glDeleteRenderbuffersOES(1, deleted); },
       {0x030500B9u, 0x0303002Cu}},
      {"glDeleteFramebuffersOES", {&L::framebufferState}, [] { yglShimAPI_glDeleteFramebuffersOES(2, deleted); },
       {0x030500C0u, 0x0303002Fu, 0x0303002Fu}},
      {"glGenBuffers", {&L::bufferState}, [] { yglShimAPI_glGenBuffers(2, generated); }, {0x03050079u, 0x03030028u, 0x03030028u}},
      {"glGenRenderbuffersOES", {&L::renderbufferState}, [] { yglShimAPI_glGenRenderbuffersOES(1, generated); },
       {0x030500BAu, 0x0303002Bu}},
      {"glGenFramebuffersOES", {&L::framebufferState}, [] { yglShimAPI_glGenFramebuffersOES(2, generated); },
       {0x030500C1u, 0x0303002Eu, 0x0303002Eu}},
      {"glBufferSubData", {&L::bufferState, &L::bufferData}, [] { yglShimAPI_glBufferSubData(GL_ARRAY_BUFFER, 0, 4, texel); },
       {0x03050077u, 0x03030028u}},
      {"glRenderbufferStorageOES", {&L::renderbufferState},
       [] { yglShimAPI_glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGB565_OES, 2, 2); }, {0x030500BBu, 0x0303002Bu}},
      {"glFramebufferRenderbufferOES", {&L::framebufferState},
       [] { yglShimAPI_glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, 5); },
       {0x030500C5u, 0x0303002Eu}},
  };
  g_integers[GL_TEXTURE_BINDING_2D] = 7;
  g_integers[GL_RENDERBUFFER_BINDING_OES] = 5;
  g_integers[GL_FRAMEBUFFER_BINDING_OES] = 6;
  for (const Case& c : cases) {
    clear();
    for (Option o : c.options) option(o, 1);
    c.make();
    EXPECT_EQ(ids(), c.tokens) << c.name;
    // Without the options, or while nothing captures: no report, and nothing asked for one.
    for (bool capturing : {true, false}) {
      for (Option o : c.options) option(o, 0);
      clear();
      capture(capturing);
      c.make();
      EXPECT_LE(ids().size(), 1u) << c.name;
      EXPECT_EQ(firstCall(YGL_SLOT_glGetIntegerv), -1) << c.name << ": a query for a report not made";
      capture(true);
    }
  }
}

// Texture calls report the texture bound to their target after the driver has the new image:
// the 2D binding, the cube map's for the cube map and its faces (with the face as target), and 0
// for any other target.
TEST_F(Gl1ObjectShims, TextureCallsReportTheTextureOfTheirTarget) {
  option(&L::textureState, 1);
  option(&L::textureData, 1);
  g_integers[GL_TEXTURE_BINDING_2D] = 7;
  g_integers[GL_TEXTURE_BINDING_CUBE_MAP_OES] = 9;
  GLubyte texel[4] = {};
  struct Case {
    GLenum target;
    uint32_t texture;
  };
  const Case cases[] = {{GL_TEXTURE_2D, 7}, {GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES, 9}, {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_OES, 9},
                        {GL_TEXTURE_CUBE_MAP_OES, 9}, {0x806F /* 3D */, 0}};
  for (const Case& c : cases) {
    clear();
    yglShimAPI_glTexImage2D(c.target, 2, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    const std::vector<ycapture::Token> t = tokens();
    ASSERT_EQ(t.size(), 2u) << std::hex << c.target;
    EXPECT_EQ(t[1].word(1), c.texture) << std::hex << c.target;
    EXPECT_EQ(t[1].word(2), c.target);
    // The reports ask after the driver's upload; the data report asks of the call's level.
    const int upload = firstCall(YGL_SLOT_glTexImage2D);
    const int asked = firstCall(YGL_SLOT_glExtGetTexLevelParameterivTSVR);
    EXPECT_LT(upload, asked);
    bool levelAsked = false;
    for (const DriverCall& d : calls())
      if (d.slot == YGL_SLOT_glExtGetTexLevelParameterivTSVR && d.args[0] == c.texture && d.args[2] == 2) levelAsked = true;
    EXPECT_TRUE(levelAsked) << std::hex << c.target;
  }
}

// Deletes go after the token and before the driver call; new names go after the driver call and
// the token, and a name not bound is reported without asking the driver about it (GL would answer
// with an error the program sees).
TEST_F(Gl1ObjectShims, DeletesGoBeforeTheDriverAndNewNamesAfterIt) {
  option(&L::textureState, 1);
  const GLuint names[2] = {3, 4};
  yglShimAPI_glDeleteTextures(2, names);
  const std::vector<ycapture::Token> t = tokens();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1].word(1), 3u);
  EXPECT_EQ(t[2].word(1), 4u);
  const std::vector<DriverCall> d = calls();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.back().slot, YGL_SLOT_glDeleteTextures);
  EXPECT_EQ(d.back().capturedBytes, capturedBytes()) << "every token before the driver call";
  clear();
  yglShimAPI_glDeleteTextures(0, names);
  yglShimAPI_glDeleteTextures(-1, names);
  yglShimAPI_glDeleteTextures(2, nullptr);
  EXPECT_EQ(tokens().size(), 3u) << "the API tokens alone";

  clear();
  option(&L::framebufferState, 1);
  option(&L::bufferState, 1);
  g_integers[GL_FRAMEBUFFER_BINDING_OES] = 0;
  GLuint fbs[2] = {};
  yglShimAPI_glGenFramebuffersOES(2, fbs);
  GLuint buffers[1] = {};
  yglShimAPI_glGenBuffers(1, buffers);
  const std::vector<ycapture::Token> g = tokens();
  ASSERT_EQ(g.size(), 5u);
  EXPECT_EQ(g[0].id, 0x030500C1u);
  EXPECT_EQ(g[1].word(1), fbs[0]);
  EXPECT_EQ(g[2].word(1), fbs[1]);
  EXPECT_EQ(g[4].id, 0x03030028u);
  EXPECT_EQ(g[4].word(1), buffers[0]);
  EXPECT_EQ(firstCall(YGL_SLOT_glGetFramebufferAttachmentParameterivOES), -1);
  EXPECT_EQ(firstCall(YGL_SLOT_glCheckFramebufferStatusOES), -1);
  EXPECT_EQ(firstCall(YGL_SLOT_glGetBufferParameteriv), -1);
}

}  // namespace
}  // namespace gl1test

// The extension shims through their exported shim_ entry points on a Mesa GL ES 3 context: the
// group-marker stack and its records, the aliases of the GL ES 3.0 shims, the text records, the
// OES program binary's order, the bin configuration after the render-target changes and the two
// calls outside the driver table.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gl2_recording_fixture.h"

extern "C" {
void shim_glPushGroupMarkerEXT(void*, GLsizei, const GLchar*);
void shim_glInsertEventMarkerEXT(void*, GLsizei, const GLchar*);
void shim_glPopGroupMarkerEXT(void*);
void shim_glGenVertexArraysOES(void*, GLsizei, GLuint*);
void shim_glDeleteVertexArraysOES(void*, GLsizei, const GLuint*);
void shim_glGetDriverControlsTSVR(void*, GLint*, GLsizei, GLuint*);
void shim_glGetQueryObjecti64vEXT(void*, GLuint, GLenum, GLint64*);
void shim_glLabelObjectEXT(void*, GLenum, GLuint, GLsizei, const GLchar*);
void shim_glClipPlanefTSVR(void*, GLenum, const GLfloat*);
void shim_glProgramBinaryOES(void*, GLuint, GLenum, const void*, GLint);
void shim_glDiscardFramebufferEXT(void*, GLenum, GLsizei, const GLenum*);
void shim_glFramebufferTexture2DMultisampleEXT(void*, GLenum, GLenum, GLenum, GLuint, GLint, GLsizei);
void shim_glFramebufferTexture2DExternalTSVR(void*, GLenum, GLenum, GLenum, GLuint, GLint);
void shim_glGenPerfMonitorsAMD(void*, GLsizei, GLuint*);
}

namespace {

using namespace gl2test;

constexpr uint32_t kText = 0x0102000Du, kBinConfiguration = 0x0403002Au, kProgramState = 0x04030021u;

class Gl2ExtShims : public Gl2ObjectRecording {
 protected:
  void TearDown() override {
    // The stack is the process's: what a test pushed it pops.
    for (int k = 0; k < pushed; ++k) shim_glPopGroupMarkerEXT(h);
    Gl2ObjectRecording::TearDown();
  }
  void push(GLsizei length, const char* marker) {
    shim_glPushGroupMarkerEXT(h, length, marker);
    ++pushed;
  }
  void popOne() {
    shim_glPopGroupMarkerEXT(h);
    --pushed;
  }
  static std::string bytes(const ycapture::Token& t, size_t from) {
    return t.payload.size() > from ? std::string(t.payload.begin() + static_cast<long>(from), t.payload.end())
                                   : std::string();
  }
  // The texts of the text tokens sent since the last clear.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& t : allTokens())
      if (t.id == kText && t.payload.size() > 12) out.push_back(std::string(reinterpret_cast<const char*>(t.payload.data() + 12)));
    return out;
  }
  int pushed = 0;
};

// Marker records: the marker, a zero byte, the stack bottom first, then one to four zero bytes.
TEST_F(Gl2ExtShims, MarkerRecordsCarryTheMarkerAndTheWholeStack) {
  clearTokens();
  push(0, "abcde");
  ycapture::Token t = onlyApiToken();
  EXPECT_EQ(t.id, 0x040500B5u);
  EXPECT_EQ(t.size, 20u);
  EXPECT_EQ(t.word(1), 0u) << "the length as passed";
  EXPECT_EQ(bytes(t, 8), std::string("abcde\0abcde\0", 12));

  const struct {
    const char* what;
    GLsizei length;
    const char* marker;
    uint32_t size;
    std::string block;
  } inserts[] = {
      {"three of six characters", 3, "uvwxyz", 20, std::string("uvw\0abcde\0\0\0", 12)},
      {"a block of a multiple of 4 closes with four zeros", 0, "ab", 20, std::string("ab\0abcde\0\0\0\0", 12)},
      {"a null marker is an empty text", 0, nullptr, 16, std::string("\0abcde\0\0", 8)},
      {"a negative length reads up to the NUL", -7, "xy", 20, std::string("xy\0abcde\0\0\0\0", 12)},
  };
  for (const auto& c : inserts) {
    SCOPED_TRACE(c.what);
    clearTokens();
    shim_glInsertEventMarkerEXT(h, c.length, c.marker);
    t = onlyApiToken();
    EXPECT_EQ(t.id, 0x040500B4u);
    EXPECT_EQ(t.size, c.size);
    EXPECT_EQ(t.word(1), static_cast<uint32_t>(c.length));
    EXPECT_EQ(bytes(t, 8), c.block);
  }

  // Pushed while nothing is recorded, the marker is on the stack all the same.
  set(&YGL2ToolsLoggingBlock::apiTokens, 0);
  push(2, "zzTOP");
  set(&YGL2ToolsLoggingBlock::apiTokens, 1);
  clearTokens();
  shim_glInsertEventMarkerEXT(h, 1, "q");
  EXPECT_EQ(bytes(onlyApiToken(), 8), std::string("q\0abcdezz\0\0\0", 12));

  clearTokens();
  popOne();
  popOne();
  for (const ycapture::Token& pop : apiTokens()) {
    EXPECT_EQ(pop.id, 0x040500B6u);
    EXPECT_EQ(pop.size, 0u);
  }
  shim_glPopGroupMarkerEXT(h);  // on an empty stack: harmless
  clearTokens();
  shim_glInsertEventMarkerEXT(h, 0, "e");
  EXPECT_EQ(bytes(onlyApiToken(), 8), std::string("e\0\0\0", 4)) << "the stack is empty again";
}

// The aliases write the GL ES 3.0 record and call the GL ES 3.0 driver entry.
TEST_F(Gl2ExtShims, AliasesAreTheGlEs3Calls) {
  GLuint arrays[2] = {0, 0};
  clearTokens();
  clearCalls();
  shim_glGenVertexArraysOES(h, 2, arrays);
  const ycapture::Token t = onlyApiToken();
  EXPECT_EQ(t.id, 0x040500CBu);
  EXPECT_EQ(t.size, 20u);
  EXPECT_EQ((std::vector<uint32_t>{t.word(3), t.word(4)}), (std::vector<uint32_t>{arrays[0], arrays[1]}));
  EXPECT_EQ(calls({"glGenVertexArrays", "glGenVertexArraysOES"}).size(), 1u);
  EXPECT_EQ(calls({"glGenVertexArrays"}).size(), 1u) << "the GL ES 3.0 entry";
  g_real.glDeleteVertexArrays(h, 2, arrays);
}

// Text records: the format filled in with the values, the values read at the call.
TEST_F(Gl2ExtShims, TextRecordsPrintTheirArguments) {
  GLint num = 0;
  GLuint controls[4] = {};
  GLint64 value = 5;
  const GLfloat equation[4] = {1.0f, -2.5f, 0.0f, 4.0f};
  clearTokens();
  shim_glGetDriverControlsTSVR(h, &num, 16, controls);
  shim_glGetQueryObjecti64vEXT(h, 123456, GL_QUERY_RESULT, &value);
  shim_glLabelObjectEXT(h, GL_TEXTURE, 7, 3, "abcdef");
  shim_glLabelObjectEXT(h, GL_TEXTURE, 7, 0, nullptr);
  shim_glClipPlanefTSVR(h, 0x3000, equation);
  shim_glClipPlanefTSVR(h, 0x3000, nullptr);
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "glGetDriverControlsTSVR(size=16)",
                         "glGetQueryObjecti64vEXT(id=123456, pname=0x8866, params = 5)",
                         "glLabelObjectEXT(type=0x1702, object=0x7, length=3, label=abc)",
                         "glLabelObjectEXT(type=0x1702, object=0x7, length=0, label=)",
                         "glClipPLanefTSVR(p=0x3000, equation=[1.000000, -2.500000, 0.000000, 4.000000])",
                         "glClipPLanefTSVR(p=0x3000, equation=[0.000000, 0.000000, 0.000000, 0.000000])",
                     }));
  g_real.glGetError(h);
}

// Own records of the getters record their pointers; the AMD generators have no names block.
// glProgramBinaryOES: the driver, the program's reports, then its record without the binary.
TEST_F(Gl2ExtShims, OwnRecordsAndTheProgramBinaryOrder) {
  GLuint monitors[2] = {0, 0};
  clearTokens();
  shim_glGenPerfMonitorsAMD(h, 2, monitors);
  ycapture::Token t = onlyApiToken();
  EXPECT_EQ(t.id, 0x04050098u);
  EXPECT_EQ(t.size, 12u) << "no names block";

  const GLuint program = g_real.glCreateProgram(h);
  const uint8_t binary[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  set(&YGL2ToolsLoggingBlock::programContents, 1);
  clearTokens();
  shim_glProgramBinaryOES(h, program, 0x1234, binary, 8);
  const std::vector<uint32_t> sent = ids();
  const auto api = std::find(sent.begin(), sent.end(), 0x0405009Fu);
  ASSERT_NE(api, sent.end());
  const auto state = std::find(sent.begin(), sent.end(), kProgramState);
  ASSERT_NE(state, sent.end());
  EXPECT_LT(state - sent.begin(), api - sent.begin()) << "the program's state before the record";
  t = apiTokens().back();
  EXPECT_EQ(t.size, 20u) << "no binary block";
  EXPECT_EQ((std::vector<uint32_t>{t.word(1), t.word(2), t.word(4)}), (std::vector<uint32_t>{program, 0x1234, 8}));
  set(&YGL2ToolsLoggingBlock::programContents, 0);
  g_real.glDeleteProgram(h, program);
  g_real.glGetError(h);
}

// The bin configuration after the render-target changes, not after the others; the calls outside
// the driver table reach the driver, and one the driver lacks is not called.
TEST_F(Gl2ExtShims, RenderTargetChangesReportTheBinConfiguration) {
  GLuint fb = 0;
  g_real.glGenFramebuffers(h, 1, &fb);
  g_real.glBindFramebuffer(h, GL_FRAMEBUFFER, fb);
  const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
  clearTokens();
  shim_glDiscardFramebufferEXT(h, GL_FRAMEBUFFER, 2, attachments);
  std::vector<uint32_t> sent = ids();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), 0x04050110u) << "recorded as glInvalidateFramebuffer";
  EXPECT_EQ(apiTokens().front().size, 24u);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kBinConfiguration), 1);

  const GLuint tex = texture();
  g_real.glTexImage2D(h, GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  clearTokens();
  shim_glFramebufferTexture2DMultisampleEXT(h, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0, 4);
  sent = ids();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kBinConfiguration), 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kText), 1);

  clearTokens();
  shim_glFramebufferTexture2DExternalTSVR(h, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  sent = ids();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kText), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kBinConfiguration), 1);
  GLint attached = 0;
  g_real.glGetFramebufferAttachmentParameteriv(h, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
  EXPECT_EQ(static_cast<GLuint>(attached), tex) << "the attachment reached the driver";

  auto saved = g_recording.glFramebufferTexture2DExternalTSVR;
  g_recording.glFramebufferTexture2DExternalTSVR = nullptr;
  shim_glFramebufferTexture2DExternalTSVR(h, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  g_recording.glFramebufferTexture2DExternalTSVR = saved;
  g_real.glBindFramebuffer(h, GL_FRAMEBUFFER, 0);
  g_real.glDeleteFramebuffers(h, 1, &fb);
  g_real.glGetError(h);
}

}  // namespace

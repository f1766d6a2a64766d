// End to end, the GL ES 2/3 layer: our sample program runs through the launcher on the stand-in
// drivers with the tools library; the capture client attaches over TCP and gets the GL ES 2/3
// registration records (checked against what Mesa answers here), sends every GL ES 2/3 request
// and a set of malformed ones, switches the jump table to the shims and back, and captures frames
// that carry the context's bin configuration. The program keeps drawing throughout.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../support/surfaceless_egl.h"
#include "e2e_support.h"
#include "capture_client.h"
#include "ystream_gl2.h"

namespace {

using namespace y3de2e;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kSample = Y3D_SAMPLE_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;

// What Mesa answers here for a GL ES 2 context, as the sample asks for one.
struct MesaAnswers {
  std::string vendor, renderer, version, extensions;
  GLint maxTextureSize = 0, maxVertexAttribs = 0;
  bool ok = false;
  MesaAnswers() {
    y3dtest::SurfacelessEgl egl;
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    egl.open(attribs);
    if (!egl.ok()) return;
    const EGLDisplay d = egl.display;
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext c = eglCreateContext(d, egl.config, EGL_NO_CONTEXT, version);
    if (c == EGL_NO_CONTEXT || !eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) return;
    auto s = [](GLenum name) {
      const GLubyte* t = glGetString(name);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    vendor = s(GL_VENDOR);
    renderer = s(GL_RENDERER);
    this->version = s(GL_VERSION);
    extensions = s(GL_EXTENSIONS);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxVertexAttribs);
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(d, c);
    ok = !renderer.empty();
  }
};

std::string block(const std::vector<uint8_t>& payload, size_t offset, size_t size) {
  const char* p = reinterpret_cast<const char*>(payload.data() + offset);
  return std::string(p, strnlen(p, size));
}

TEST(Gl2Capture, RegistrationRequestsAndFramesOfTheSampleProgram) {
  if (kSample.empty()) GTEST_SKIP() << "y3d_gles2_sample is not built";
  if (!fileExists(kVendorDir + "/egl/libGLESv2_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  MesaAnswers mesa;
  ASSERT_TRUE(mesa.ok) << "Mesa's surfaceless EGL is not usable";
  ASSERT_TRUE(waitForFreePort()) << "another program listens on the profiler's port";

  TempDir dir("y3d_gl2_capture");
  ASSERT_TRUE(dir.ok());
  const std::string out = dir.file("program.txt");
  Process app(start({kLauncher, "--", kSample, "--pbuffer", "--frames", "100000"}, sampleEnv(), out));
  ASSERT_GT(app.pid, 0);

  ycapture::Client client;
  ASSERT_TRUE(client.connect(ycapture::kDefaultPort, 30000)) << client.error() << "\n" << readFile(out);
  ASSERT_TRUE(client.sendToken(0x01020002, nullptr, 0));

  // The registration of the GL ES 2/3 instance of the sample's one context.
  std::vector<ycapture::Token> tokens;
  ASSERT_TRUE(readUntil(client, YGL2_REPORT_DRAW_COUNT, &tokens, 30000)) << readFile(out);
  std::vector<ycapture::Token> records;
  for (const auto& t : tokens)
    if ((t.id >> 16) == 0x0401u) records.push_back(t);
  ASSERT_EQ(records.size(), 5u);
  const uint32_t ids[] = {0x04010002, 0x04010003, 0x04010006, 0x04010005, 0x04010008};
  const uint32_t sizes[] = {40, 2584, 248, 264, 16};
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(records[k].id, ids[k]);
    EXPECT_EQ(records[k].size, sizes[k]);
    EXPECT_EQ(records[k].instance, records[0].instance);
  }
  const uint32_t gl2 = records[1].word(0);
  EXPECT_EQ(records[1].instance, gl2) << "the instance word is the instance id";
  EXPECT_NE(gl2, 0u);
  const std::vector<uint8_t>& init = records[1].payload;
  EXPECT_EQ(block(init, 8, 128), mesa.vendor.substr(0, 127));
  EXPECT_EQ(block(init, 136, 128), mesa.version.substr(0, 127));
  EXPECT_EQ(block(init, 264, 128), mesa.renderer.substr(0, 127));
  EXPECT_EQ(block(init, 392, 2048), mesa.extensions.substr(0, 2047));
  EXPECT_NE(records[1].word(2568 / 4), 0u) << "the thread id";
  EXPECT_EQ(records[3].word(216 / 4), static_cast<uint32_t>(mesa.maxTextureSize));
  EXPECT_EQ(records[3].word(188 / 4), static_cast<uint32_t>(mesa.maxVertexAttribs));
  EXPECT_EQ(records[4].word(0), 16u);

  // Every request of the layer with a valid payload, the connect switch on and off among them,
  // then malformed ones: none may stop the program or the connection.
  auto send = [&](uint32_t id, std::vector<uint32_t> words, uint32_t instance) {
    EXPECT_TRUE(client.sendToken(id, words.data(), static_cast<uint32_t>(words.size() * 4), instance)) << std::hex << id;
  };
  send(0x04020001, {1}, gl2);
  usleep(300000);  // the program's next frames apply it
  for (uint32_t n = 0x03; n <= 0x4B; ++n) {
    if (n == 0x02 || n == 0x37 || n == 0x3E || n == 0x43 || n == 0x4A || n == 0x40 || n == 0x41) continue;
    std::vector<uint32_t> words = {0};
    if (n == 0x0C || n == 0x0D || n == 0x0F || n == 0x10 || n == 0x13 || n == 0x14 || n == 0x16 || n == 0x17 ||
        n == 0x19 || n == 0x1A || n == 0x27)
      words = {0, 0, 0};
    if (n == 0x28 || n == 0x29) words = {0, 0, 0, 0};
    if (n == 0x36) words = {0, 0, 0, 0, 0};
    if (n == 0x42) words = {0, 0, 0, 0};
    send(0x04020000 | n, words, gl2);
  }
  send(0x04020002, {1}, gl2);        // no such request
  send(0x0402001B, {1, 1}, gl2);     // wrong size
  send(0x0402001B, {1}, gl2 + 1);    // no such instance
  send(0x04020027, {0, 0, 40}, gl2); // index above 31
  send(0x04020036, {1}, gl2);        // shorter than a program override
  send(0x04020001, {0}, gl2);
  usleep(300000);

  // Three frames with EGL API logging on: the program went on drawing, and each frame's swap
  // brought the context's bin configuration.
  send(0x02020003, {1}, 0);
  send(0x01020006, {0, 3}, 0);
  tokens.clear();
  ASSERT_TRUE(readUntil(client, 0x01020007, &tokens, 30000)) << readFile(out);
  EXPECT_TRUE(app.running()) << readFile(out);
  int frames = 0, summaries = 0, bins = 0;
  bool inFrame = false;
  for (const auto& t : tokens) {
    if (t.id == 0x01020004) inFrame = true, ++frames;
    if (t.id == 0x01020005) inFrame = false;
    if (t.id == YGL2_STATE_BIN_CONFIGURATION && t.instance == gl2) {
      EXPECT_TRUE(inFrame);
      EXPECT_EQ(t.size, 116u);
      EXPECT_EQ(t.word(0), 116u);
      ++summaries;
    }
    if (t.id == YGL2_STATE_BIN && t.instance == gl2) {
      EXPECT_EQ(t.size, 40u);
      EXPECT_EQ(t.word(0), 40u);
      ++bins;
    }
  }
  EXPECT_EQ(frames, 3);
  EXPECT_GE(summaries, 3);
  EXPECT_EQ(bins, summaries * 4);
  client.close();
}

}  // namespace

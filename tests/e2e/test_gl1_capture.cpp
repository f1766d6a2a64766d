// End to end, the GL ES 1 layer: our GL ES 1 sample program runs through the launcher on the
// stand-in drivers with the tools library, and a client attaches. The GL ES 1 instance registers
// at the first boundary after the attach (versions, the init report with the context's strings and
// extension text, the accepted requests, the counter descriptions); a whole-context request gives
// the 80 state records once, the object requests every texture's state and contents and every
// buffer and framebuffer, a counter
// request one record per frame from the ring's fifth step on. The program meanwhile sees no GL
// error and draws its last frame as on Mesa alone.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "capture_client.h"
#include "e2e_support.h"
#include "ystream_gl1.h"

namespace {

using namespace y3de2e;

const std::string kSample = Y3D_GLES1_SAMPLE_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;

std::string text(const ycapture::Token& t, size_t offset, size_t most) {
  if (offset >= t.payload.size()) return {};
  const char* s = reinterpret_cast<const char*>(t.payload.data() + offset);
  return std::string(s, strnlen(s, std::min(most, t.payload.size() - offset)));
}

TEST(Gl1Capture, RegistrationReportsAndCountersOfTheSample) {
  if (!fileExists(kVendorDir + "/egl/libGLESv1_CM_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  TempDir dir("y3d_gl1_capture");
  ASSERT_TRUE(dir.ok());
  // The sample on Mesa alone first: its last frame's checksum.
  const std::vector<std::string> sample = {kSample, "--pbuffer", "--frames", "1500"};
  const std::string alone = dir.file("alone.txt");
  ASSERT_EQ(run(sample, sampleEnv(), alone, 120), 0) << readFile(alone);
  const std::string reference = readFile(alone);
  ASSERT_EQ(reference.rfind("checksum 0x", 0), 0u) << reference;

  ASSERT_TRUE(waitForFreePort()) << "another program listens on the profiler's port";
  const std::string out = dir.file("program.txt");
  Process app(start(throughLauncher(sample), sampleEnv(), out));
  ASSERT_GT(app.pid, 0);

  ycapture::Client client;
  ASSERT_TRUE(client.connect(ycapture::kDefaultPort, 30000)) << client.error();
  ASSERT_TRUE(client.sendToken(0x01020002u, nullptr, 0));
  std::vector<ycapture::Token> tokens;
  ASSERT_TRUE(readUntil(client, YGL1_REPORT_INIT, &tokens, 30000)) << readFile(out);
  const ycapture::Token init = tokens.back();
  const uint32_t gl1 = init.instance;
  ASSERT_NE(gl1, 0u);
  // The registration, field by field.
  ASSERT_GE(tokens.size(), 2u);
  const ycapture::Token& versions = tokens[tokens.size() - 2];
  EXPECT_EQ(versions.id, YGL1_REPORT_VERSIONS);
  ASSERT_EQ(versions.size, 40u);
  EXPECT_EQ(std::vector<uint32_t>({versions.word(0), versions.word(1), versions.word(2), versions.word(3)}),
            std::vector<uint32_t>({0x03010001, 2, 0x03020001, 3}));
  EXPECT_EQ(init.word(0), gl1);
  EXPECT_NE(init.word(1), 0u) << "the core's instance";
  EXPECT_EQ(init.word(2), 0u);
  EXPECT_FALSE(text(init, 12, 128).empty()) << "GL_VENDOR";
  EXPECT_EQ(text(init, 140, 128).rfind("OpenGL ES-CM 1.", 0), 0u) << text(init, 140, 128);
  EXPECT_FALSE(text(init, 268, 128).empty()) << "GL_RENDERER";
  ASSERT_GT(init.size, 396u);
  EXPECT_EQ(init.size % 4, 0u);
  const std::string extensions = text(init, 396, init.size - 396);
  EXPECT_NE(extensions.find("GL_OES_"), std::string::npos) << extensions;
  tokens.clear();
  ASSERT_TRUE(readUntil(client, YGL1_REPORT_TOKEN_CAPABILITIES, &tokens, 10000));
  ASSERT_EQ(tokens.back().size, 172u);
  EXPECT_EQ(tokens.back().word(0), 0x03020002u);
  EXPECT_EQ(tokens.back().word(42), 0x0302002Eu);

  // Connect, the whole context once, every texture, buffer and framebuffer, and counter 0 (draw
  // calls) of group 0.
  for (const auto& r : std::vector<std::pair<uint32_t, std::vector<uint32_t>>>{{0x03020002, {1}},
                                                                              {0x03020007, {1}},
                                                                              {0x03020008, {1}},
                                                                              {0x03020009, {1}},
                                                                              {0x0302000A, {1}},
                                                                              {0x0302000B, {1}},
                                                                              {0x0302000E, {1}},
                                                                              {0x0302002E, {0, 0, 1}}}) {
    ASSERT_TRUE(client.sendToken(r.first, r.second.data(), static_cast<uint32_t>(4 * r.second.size()), gl1));
  }
  const uint32_t frames[2] = {0, 10};
  ASSERT_TRUE(client.sendToken(0x01020006, frames, sizeof frames, 0));
  ASSERT_TRUE(readUntil(client, 0x01020007, &tokens, 60000)) << readFile(out);

  std::map<uint32_t, int> states;
  int textureStates = 0, textureImages = 0, groups = 0, counters = 0, buffers = 0, bufferData = 0, framebuffers = 0;
  std::vector<uint32_t> draws;
  for (const auto& t : tokens) {
    if (t.instance != gl1) continue;
    const bool object = t.id == YGL1_OBJECT_TEXTURE || t.id == YGL1_OBJECT_BUFFER || t.id == YGL1_OBJECT_FRAMEBUFFER;
    if (t.id >= YGL1_STATE_FIRST && t.id <= YGL1_STATE_LAST && !object) ++states[t.id];
    if (t.id == YGL1_OBJECT_TEXTURE) ++textureStates;
    if (t.id == YGL1_DATA_TEXTURE) ++textureImages;
    if (t.id == YGL1_OBJECT_BUFFER) ++buffers;
    if (t.id == YGL1_OBJECT_FRAMEBUFFER) ++framebuffers;
    if (t.id == YGL1_DATA_BUFFER) {
      ++bufferData;
      EXPECT_EQ(t.size, 20u + t.word(4)) << "the buffer's bytes follow its description";
    }
    if (t.id == YGL1_REPORT_GROUP) ++groups;
    if (t.id == YGL1_REPORT_COUNTER) ++counters;
    if (t.id == YGL1_REPORT_COUNTER_VALUE) {
      EXPECT_EQ(t.size, 32u);
      EXPECT_EQ(t.word(3), uint32_t(YGL1_COUNTER_KIND_UINT));
      draws.push_back(t.word(5));
    }
  }
  int records = 0;
  for (const auto& s : states) records += s.second;
  EXPECT_EQ(records, 80) << "the whole context, once";
  EXPECT_EQ(states.size(), 39u);
  EXPECT_EQ(states[YGL1_STATE_PALETTE_MATRIX], 32);
  EXPECT_GE(textureStates, 5) << "the sample's textures of five kinds";
  EXPECT_GE(textureImages, textureStates);
  EXPECT_GE(buffers, 1) << "the sample's buffer objects";
  EXPECT_EQ(bufferData, buffers);
  EXPECT_GE(framebuffers, 1) << "the sample's framebuffer pass";
  EXPECT_EQ(groups, 2);
  EXPECT_EQ(counters, 7);
  ASSERT_GE(draws.size(), 4u) << "one record per frame from the fifth step on";
  for (uint32_t d : draws) EXPECT_EQ(d, draws.front()) << "each frame draws alike";
  EXPECT_GT(draws.front(), 0u);

  // The program ran on as it would have: no GL error, the same last frame.
  client.close();
  ASSERT_EQ(finish(app.pid, 120), 0) << readFile(out);
  app.pid = -1;
  EXPECT_EQ(readFile(out).substr(readFile(out).find("checksum")), reference);
}

}  // namespace

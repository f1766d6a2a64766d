// The profiler replaces the shaders of a running program's GL ES program and later reverts the
// replacement, end to end over TCP: our sample program through the launcher on the stand-in
// drivers, and an unmodified glmark2-es2 scene. The frames read back while the replacement
// stands in show what the replacement draws, with the application's uniform updates still
// reaching it; the revert is told (0x0402003E) and brings the application's own pixels back,
// exactly: the sample's checksum of its last frame equals that of a run without the library.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "capture_client.h"
#include "e2e_support.h"
#include "sample_shaders.h"

namespace {

using namespace y3de2e;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kSample = Y3D_SAMPLE_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;
const std::string kGlmark2 = "/usr/bin/glmark2-es2";

constexpr uint32_t kAttach = 0x01020002u, kApiStart = 0x01020006u, kSurfaceColour = 0x02020007u,
                   kSurfaceData = 0x02040002u, kConnect = 0x04020001u, kApiTokens = 0x04020003u,
                   kUseOverrides = 0x04020035u, kOverride = 0x04020036u, kShaderStats = 0x04020042u,
                   kShaderStatsReply = 0x04020043u, kReverted = 0x0402003Eu;
constexpr int kWidth = 64, kHeight = 48;

// The glUniform and glUniformMatrix records (0x04050071 to 0x04050083): {24, bound program, ...}.
bool isUniformRecord(uint32_t id) { return id >= 0x04050071u && id <= 0x04050083u; }

using Rgb = std::vector<uint8_t>;  // 3 bytes a pixel, bottom row first

Rgb rgbOf(const ycapture::Token& data) {
  Rgb rgb;
  for (size_t i = 44; i + 4 <= data.payload.size(); i += 4) rgb.insert(rgb.end(), &data.payload[i], &data.payload[i + 3]);
  return rgb;
}
std::set<uint32_t> coloursOf(const Rgb& rgb) {
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 3 <= rgb.size(); i += 3) colours.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
  return colours;
}
uint32_t colour(float r, float g, float b) {
  auto byte = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
  return byte(r) << 16 | byte(g) << 8 | byte(b);
}

std::vector<uint8_t> overridePayload(uint32_t action, uint32_t program, const std::string& vertex,
                                     const std::string& fragment) {
  const uint32_t words[5] = {0, action, program, static_cast<uint32_t>(vertex.size()),
                             static_cast<uint32_t>(fragment.size())};
  std::vector<uint8_t> p(sizeof words);
  memcpy(p.data(), words, sizeof words);
  p.insert(p.end(), vertex.begin(), vertex.end());
  p.insert(p.end(), fragment.begin(), fragment.end());
  return p;
}

// The profiler's side of one run: attach, surface colour read-back and, for the program's
// context, the layer connected with API tokens on; then the override of the first program the
// application sets uniforms of, kept for `frames` read-back frames (taken at least `gapMs` apart, so
// a scene that moves with time has moved between them), then reverted.
struct Session {
  std::string error;
  uint32_t program = 0;
  std::vector<Rgb> before, during, after;  // read-back frames around the override
  bool revertTold = false, statsAnswered = false;
};

template <typename ShowsOverride>
Session runSession(const std::string& vertex, const std::string& fragment, size_t frames, ShowsOverride showsOverride,
                   int64_t gapMs = 0) {
  Session s;
  ycapture::Client client;
  if (!client.connect(ycapture::kDefaultPort, 30000)) {
    s.error = "no connection: " + client.error();
    return s;
  }
  const uint32_t on = 1, endless[2] = {0, 0xEFFFFFFFu};
  client.sendToken(kAttach, nullptr, 0);
  client.sendToken(kSurfaceColour, &on, 4);
  client.sendToken(kApiStart, endless, sizeof endless);
  uint32_t instance = 0;  // the context whose program is replaced
  std::set<uint32_t> served;
  enum { Looking, Overriding, Reverting, Done } phase = Looking;
  int64_t lastTaken = 0;
  for (;;) {
    ycapture::Token t;
    const ycapture::Status status = client.readToken(&t, 60000);
    if (status != ycapture::Status::Ok) break;
    if (t.id == YGL2_REPORT_INIT && served.insert(t.instance).second) {
      client.sendToken(kConnect, &on, 4, t.instance);
      client.sendToken(kApiTokens, &on, 4, t.instance);
    } else if (isUniformRecord(t.id) && !s.program && t.word(1)) {
      // The program the application sets uniforms of (the bound program of the record), in the
      // context it draws with.
      s.program = t.word(1);
      instance = t.instance;
      client.sendToken(kUseOverrides, &on, 4, instance);
      const std::vector<uint8_t> set = overridePayload(1, s.program, vertex, fragment);
      client.sendToken(kOverride, set.data(), static_cast<uint32_t>(set.size()), instance);
      phase = Overriding;
    } else if (t.id == kSurfaceData) {
      const Rgb rgb = rgbOf(t);
      if (phase == Looking) {
        s.before.push_back(rgb);
      } else if (phase == Overriding) {
        if (!showsOverride(rgb)) continue;  // the frames before the override took effect
        const int64_t now = ycapture::nowMs();
        if (!s.during.empty() && now - lastTaken < gapMs) continue;
        lastTaken = now;
        s.during.push_back(rgb);
        if (s.during.size() == frames) {
          // Shader statistics of the replacement's sources, then the revert (a set action with
          // no sources): the override goes and the profiler is told.
          std::vector<uint8_t> stats = overridePayload(0, 77, vertex, fragment);
          stats.erase(stats.begin() + 4, stats.begin() + 8);  // {0, tag, lengths, sources}
          client.sendToken(kShaderStats, stats.data(), static_cast<uint32_t>(stats.size()), instance);
          const std::vector<uint8_t> revert = overridePayload(1, s.program, "", "");
          client.sendToken(kOverride, revert.data(), static_cast<uint32_t>(revert.size()), instance);
          phase = Reverting;
        }
      } else if (phase == Done) {
        s.after.push_back(rgb);
        if (s.after.size() == frames) break;
      }
    } else if (t.id == kReverted && t.word(1) == s.program) {
      s.revertTold = true;
      phase = Done;
    } else if (t.id == kShaderStatsReply && t.word(1) == 77) {
      s.statsAnswered = true;
    }
  }
  client.close();
  if (!s.program) s.error = "the program set no uniform while captured";
  return s;
}

// The sample's own vertex stage (y3dsample::kMeshVs100), the fragment stage replaced by one that
// shows the tint uniform alone.
const char* const kSampleVertex = y3dsample::kMeshVs100;
const char* const kTintOnly =
    "precision mediump float;\n"
    "uniform vec4 u_tint;\n"
    "varying vec2 v_uv;\n"
    "varying float v_shade;\n"
    "void main() { gl_FragColor = vec4(u_tint.rgb, 1.0); }\n";

TEST(ProgramOverride, SampleDrawsTheReplacementWhileItStandsInAndItsOwnPixelsAfterTheRevert) {
  if (kSample.empty()) GTEST_SKIP() << "y3d_gles2_sample is not built (no EGL / GL ES development files)";
  if (!fileExists(kVendorDir + "/egl/libEGL_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  TempDir dir("y3d_program_override");
  const std::vector<std::string> sample = {kSample, "--pbuffer", "--size", "64x48", "--frames", "1500"};
  // The reference: the same frames on Mesa alone.
  const std::string referenceOut = dir.file("reference.txt");
  ASSERT_EQ(run(sample, sampleEnv(), referenceOut, 120), 0) << readFile(referenceOut);
  const std::string reference = readFile(referenceOut);
  ASSERT_EQ(reference.rfind("checksum 0x", 0), 0u) << reference;

  ASSERT_TRUE(waitForFreePort());
  std::vector<std::string> launched = {kLauncher, "--"};
  launched.insert(launched.end(), sample.begin(), sample.end());
  const std::string programOut = dir.file("program.txt");
  Process app(start(launched, sampleEnv(), programOut));
  // While the replacement stands in, a frame holds exactly the screen's clear colour and the two
  // tints the program sets for the screen quad and the small mesh: its uniform updates reach the
  // replacement draw by draw.
  const uint32_t clearColour = colour(0.05f, 0.05f, 0.08f), quad = colour(0.9f, 1.0f, 0.9f),
                 small = colour(1.0f, 0.8f, 0.8f);
  auto showsOverride = [&](const Rgb& rgb) {
    std::set<uint32_t> c = coloursOf(rgb);
    return c == std::set<uint32_t>{clearColour, quad, small};
  };
  const Session s = runSession(kSampleVertex, kTintOnly, 5, showsOverride);
  const int status = finish(app.pid, 120);
  app.pid = -1;
  ASSERT_TRUE(s.error.empty()) << s.error << "\n" << readFile(programOut);
  EXPECT_EQ(status, 0) << readFile(programOut);
  ASSERT_FALSE(s.before.empty()) << "frames before the override";
  EXPECT_FALSE(showsOverride(s.before.back()));
  EXPECT_GT(coloursOf(s.before.back()).size(), 16u) << "the program's own frame shows its texture";
  EXPECT_EQ(s.during.size(), 5u) << "the replacement drew";
  EXPECT_TRUE(s.revertTold) << "the revert is told";
  EXPECT_TRUE(s.statsAnswered) << "the shader statistics are answered";
  ASSERT_EQ(s.after.size(), 5u);
  for (const Rgb& rgb : s.after) EXPECT_FALSE(showsOverride(rgb));
  EXPECT_GT(coloursOf(s.after.back()).size(), 16u);
  // The last frame, drawn long after the revert, is the program's own to the bit.
  EXPECT_EQ(readFile(programOut), reference);
}

// An unmodified glmark2 scene: its program is replaced by one that draws the model in one colour
// with the model-view-projection matrix the scene sets every frame.
TEST(ProgramOverride, Glmark2SceneDrawsTheReplacementAndComesBack) {
  if (!fileExists(kGlmark2)) GTEST_SKIP() << kGlmark2 << " is not installed (Debian package glmark2-es2-x11)";
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is not set: an X server (Xvfb) is needed";
  if (!fileExists(kVendorDir + "/egl/libEGL_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  ASSERT_TRUE(waitForFreePort());
  TempDir dir("y3d_program_override_glmark2");
  const std::string programOut = dir.file("program.txt");
  Process app(start({kLauncher, "--", kGlmark2, "-s", "64x48", "-b", "build:duration=6"}, profiledEnv({}), programOut));
  const std::string vertex =
      "attribute vec3 position;\n"
      "uniform mat4 ModelViewProjectionMatrix;\n"
      "void main() { gl_Position = ModelViewProjectionMatrix * vec4(position, 1.0); }\n";
  const std::string fragment = "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n";
  const uint32_t magenta = colour(1.0f, 0.0f, 1.0f);
  auto showsOverride = [&](const Rgb& rgb) {
    std::set<uint32_t> c = coloursOf(rgb);
    return c.size() == 2 && c.count(magenta);
  };
  // Frames 100 ms apart: the model turns with time, not per frame, and a fast run draws many
  // frames in the time it takes to turn by a pixel at this size.
  const Session s = runSession(vertex, fragment, 8, showsOverride, 100);
  finish(app.pid, 60);
  app.pid = -1;
  ASSERT_TRUE(s.error.empty()) << s.error << "\n" << readFile(programOut);
  EXPECT_EQ(s.during.size(), 8u) << "the replacement drew the model alone in magenta";
  // The model turns: the matrix updates reach the replacement.
  std::set<Rgb> shapes(s.during.begin(), s.during.end());
  EXPECT_GT(shapes.size(), 1u) << "the replacement's frames follow the scene's matrix";
  EXPECT_TRUE(s.revertTold);
  ASSERT_FALSE(s.after.empty());
  for (const Rgb& rgb : s.after) EXPECT_EQ(coloursOf(rgb).count(magenta), 0u) << "the scene's own shading again";
}

}  // namespace

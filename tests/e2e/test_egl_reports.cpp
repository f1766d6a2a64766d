// End-to-end EGL reports: our sample program runs through the launcher on the stand-in drivers
// with the tools library; a profiler attaches over TCP and asks for the EGL object reports, the
// surface colour read-back and the frame-rate metric. The display, surface and context records
// carry the program's objects; the read-back of the program's last frame equals the pixels the
// program itself read and dumped before that swap; the frame-rate records agree with the swaps
// between them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "capture_client.h"

namespace {

using namespace y3de2e;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kSample = Y3D_SAMPLE_PROGRAM;
const std::string kCapture = Y3D_CAPTURE_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;

constexpr uint32_t kFrameStart = 0x01020004u, kCaptureStart = 0x01020006u, kCaptureEnd = 0x01020007u,
                   kSwap = 0x02050019u, kStateVector = 0x02030002u, kDisplay = 0x02030004u, kSurface = 0x02030006u,
                   kContext = 0x02030008u, kSurfaceData = 0x02040002u, kFrameRate = 0x02020012u;
constexpr int kWidth = 96, kHeight = 64;
constexpr uint32_t kSlicePeriodMs = 10;

const std::vector<std::string> kProgramArgs = {"--pbuffer", "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight)};

std::vector<uint8_t> rgbOf(const ycapture::Token& data) {
  std::vector<uint8_t> rgb;
  for (size_t i = 44; i + 4 <= data.payload.size(); i += 4) rgb.insert(rgb.end(), &data.payload[i], &data.payload[i + 3]);
  return rgb;
}

TEST(EglReportsEndToEnd, SampleProgramObjectsAndFrameRate) {
  if (kSample.empty()) GTEST_SKIP() << "y3d_gles2_sample is not built (no EGL / GL ES development files)";
  if (!fileExists(kVendorDir + "/egl/libEGL_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  TempDir dir("y3d_egl_reports");
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(waitForFreePort()) << "another program listens on the profiler's port";

  std::vector<std::string> program{kLauncher, "--", kSample};
  program.insert(program.end(), kProgramArgs.begin(), kProgramArgs.end());
  program.insert(program.end(), {"--frames", "100000"});
  const std::string programOut = dir.file("program.txt"), captureOut = dir.file("capture.txt");
  const std::string tokensFile = dir.file("capture.ystream");
  pid_t app = start(program, sampleEnv(), programOut);
  ASSERT_GT(app, 0);
  char period[64];
  snprintf(period, sizeof period, "0x01020008:00000000%02x00000001000000%08x", kSlicePeriodMs, 0u);
  const int status = run({kCapture, "--frames", "300", "--out", tokensFile, "--timeout", "60",
                          "--command", "0x02020003:01000000",  // API tokens
                          "--command", "0x02020004:01000000",  // the thread's binding
                          "--command", "0x02020005:01000000",  // displays
                          "--command", "0x02020006:01000000",  // surfaces
                          "--command", "0x0202000A:01000000",  // contexts
                          "--command", "0x02020007:01000000",  // surface colour
                          "--command", "0x02020012:0000000001000000",  // frame rate
                          "--command", period},
                         childEnv({{"DISPLAY", ""}}), captureOut, 90);
  stop(app);
  const std::string log = "capture client:\n" + readFile(captureOut) + "\nprogram:\n" + readFile(programOut);
  ASSERT_EQ(status, 0) << log;
  std::vector<ycapture::Token> tokens;
  std::string error;
  ASSERT_TRUE(ycapture::readTokenFile(tokensFile, &tokens, &error)) << error;

  std::map<uint32_t, std::vector<const ycapture::Token*>> byId;
  for (const auto& t : tokens) byId[t.id].push_back(&t);

  // The swaps name the program's display and surface.
  ASSERT_FALSE(byId[kSwap].empty()) << log;
  const uint32_t display = byId[kSwap][0]->word(2), surface = byId[kSwap][0]->word(3);
  EXPECT_EQ(display, 1u);

  // The display with its configs; the surface, a 96 x 64 pbuffer of one of them; the context of
  // the same config, GL ES 2; the thread's binding names all three.
  ASSERT_EQ(byId[kDisplay].size(), 1u) << log;
  const ycapture::Token& d = *byId[kDisplay][0];
  ASSERT_GE(d.size, 20u);
  const uint32_t configs = d.word(4);
  EXPECT_EQ(d.word(1), display);
  EXPECT_EQ(d.word(2), 1u) << "initialised";
  EXPECT_GT(configs, 0u);
  EXPECT_EQ(d.size, 20u + 4u * configs);
  ASSERT_EQ(byId[kSurface].size(), 1u) << log;
  const ycapture::Token& s = *byId[kSurface][0];
  ASSERT_EQ(s.size, 112u);
  EXPECT_EQ(s.word(1), surface);
  EXPECT_EQ(s.word(2), display);
  const uint32_t configId = s.word(3);
  EXPECT_EQ(s.word(4), 0xFFFAu) << "a pbuffer";
  EXPECT_EQ(s.word(5), uint32_t(kWidth));
  EXPECT_EQ(s.word(6), uint32_t(kHeight));
  bool listed = false;
  for (uint32_t i = 0; i < configs && 5 + i < d.size / 4; ++i) listed |= d.word(5 + i) == configId;
  EXPECT_TRUE(listed) << "the surface's config is one of the display's";
  ASSERT_EQ(byId[kContext].size(), 1u) << log;
  const ycapture::Token& c = *byId[kContext][0];
  ASSERT_EQ(c.size, 24u);
  EXPECT_EQ(c.word(2), display);
  EXPECT_EQ(c.word(3), configId);
  EXPECT_EQ(c.word(4), 0x30A0u) << "GL ES";
  EXPECT_EQ(c.word(5), 2u);
  ASSERT_FALSE(byId[kStateVector].empty()) << log;
  const ycapture::Token& v = *byId[kStateVector][0];
  EXPECT_EQ(v.word(2), display);
  EXPECT_EQ(v.word(3), surface);
  EXPECT_EQ(v.word(4), surface);
  EXPECT_EQ(v.word(5), c.word(1));

  // Frame rates: each record after the first covers the swaps since the record before; the time
  // slice they imply is at least the period and well below a second.
  std::vector<std::pair<size_t, float>> rates;  // swaps since the last record, frames per second
  size_t swaps = 0;
  bool capturing = false;
  for (const auto& t : tokens) {
    if (t.id == kCaptureStart) capturing = true;
    if (t.id == kCaptureEnd) capturing = false;
    if (t.id == kSwap) ++swaps;
    if (t.id != kFrameRate) continue;
    ASSERT_EQ(t.size, 12u);
    EXPECT_EQ(t.word(1), surface);
    float fps;
    memcpy(&fps, &t.payload[8], 4);
    if (capturing) rates.emplace_back(swaps, fps);
    swaps = 0;
  }
  ASSERT_GE(rates.size(), 3u) << log;
  for (size_t i = 1; i < rates.size(); ++i) {
    ASSERT_GT(rates[i].second, 0.0f);
    const double sliceMs = rates[i].first * 1000.0 / rates[i].second;
    EXPECT_GE(sliceMs, kSlicePeriodMs - 1.0) << i;
    EXPECT_LT(sliceMs, 1000.0) << i;
  }
}

// The program draws a known number of frames, reads its last one back itself and dumps it, then
// swaps and exits. A profiler attached during the run gets the surface read-back of every swap:
// the last one before the connection closes is that frame.
TEST(EglReportsEndToEnd, ReadBackEqualsThePixelsTheProgramDrew) {
  if (kSample.empty()) GTEST_SKIP() << "y3d_gles2_sample is not built (no EGL / GL ES development files)";
  if (!fileExists(kVendorDir + "/egl/libEGL_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  TempDir dir("y3d_egl_reports");
  ASSERT_TRUE(dir.ok());
  std::string log;
  // Enough frames for the profiler to attach before the program ends; more when it was too quick.
  for (long frames = 400; frames <= 40000; frames *= 10) {
    ASSERT_TRUE(waitForFreePort()) << "another program listens on the profiler's port";
    const std::string tag = std::to_string(frames);
    const std::string ppm = dir.file("last" + tag + ".ppm"), programOut = dir.file("program" + tag + ".txt");
    std::vector<std::string> program{kLauncher, "--", kSample};
    program.insert(program.end(), kProgramArgs.begin(), kProgramArgs.end());
    program.insert(program.end(), {"--frames", tag, "--dump", ppm});
    pid_t app = start(program, sampleEnv(), programOut);
    ASSERT_GT(app, 0);

    ycapture::Client client;
    std::vector<uint8_t> last;
    size_t records = 0;
    if (client.connect(ycapture::kDefaultPort, 30000)) {
      const uint32_t on = 1, capture[2] = {0, 0xEFFFFFFFu};
      bool sent = client.sendToken(0x01020002u, nullptr, 0) && client.sendToken(0x02020007u, &on, 4) &&
                  client.sendToken(kCaptureStart, capture, sizeof capture);
      EXPECT_TRUE(sent) << client.error();
      for (;;) {
        ycapture::Token t;
        if (client.readToken(&t, 60000) != ycapture::Status::Ok) break;
        if (t.id != kSurfaceData) continue;
        ++records;
        EXPECT_EQ(t.size, 44u + uint32_t(kWidth) * kHeight * 4);
        EXPECT_EQ(t.word(1), 1u);
        EXPECT_EQ(t.word(7), uint32_t(kWidth));
        EXPECT_EQ(t.word(8), uint32_t(kHeight));
        last = rgbOf(t);
      }
      client.close();
    }
    const int status = finish(app, 60);
    log = readFile(programOut);
    ASSERT_EQ(status, 0) << log;
    if (!records) continue;  // the program was done before the profiler attached

    const std::string bytes = readFile(ppm);
    const std::string header = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    ASSERT_EQ(bytes.compare(0, header.size(), header), 0);
    ASSERT_EQ(bytes.size(), header.size() + size_t(kWidth) * kHeight * 3);
    // The dump runs top row first, the read-back bottom row first.
    std::vector<uint8_t> drawn;
    for (int y = kHeight - 1; y >= 0; --y) {
      const char* row = bytes.data() + header.size() + size_t(y) * kWidth * 3;
      drawn.insert(drawn.end(), row, row + size_t(kWidth) * 3);
    }
    ASSERT_EQ(last.size(), drawn.size());
    EXPECT_TRUE(last == drawn) << "the last read-back differs from the program's own read of its last frame";
    size_t distinct = 0;
    for (size_t i = 3; i < drawn.size(); i += 3) distinct += memcmp(&drawn[i], &drawn[0], 3) != 0;
    EXPECT_GT(distinct, drawn.size() / 30) << "the frame shows a scene, not one colour";
    return;
  }
  FAIL() << "the profiler never attached while the program ran\n" << log;
}

}  // namespace

// The playback application indexes real captures: our sample program on a pbuffer and an
// unmodified Debian program (es2gears_x11) in a window, each captured with y3dcapture with EGL and
// GL ES 2/3 API tokens on. "y3d_playback index --per-frame" gives the frames y3dcapture captured,
// one recorded thread with its GL ES 2/3 context and renderer, and per frame the draws that the
// file holds, counted here from y3d_list's listing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace y3de2e;

// The programs this test runs, and the vendor directory with the stand-in drivers.
const std::string kPlayback = Y3D_PLAYBACK_PROGRAM, kList = Y3D_LIST_PROGRAM, kCapture = Y3D_CAPTURE_PROGRAM;
const std::string kLauncher = Y3D_LAUNCH_PROGRAM, kSample = Y3D_SAMPLE_PROGRAM;
const std::string kEs2gears = "/usr/bin/es2gears_x11";
const std::string kStandinEgl = std::string(Y3D_BUILD_VENDOR_DIR) + "/egl/libEGL_ombrel.so";

struct Captured {
  std::string file;
  unsigned frames = 0;  // as y3dcapture printed them
  std::string log;
};

Captured capture(const std::vector<std::string>& program, const std::vector<std::string>& env, TempDir& dir) {
  Captured c;
  if (!waitForFreePort()) {
    ADD_FAILURE() << "another program listens on the profiler's port";
    return c;
  }
  std::vector<std::string> launched{kLauncher, "--"};
  launched.insert(launched.end(), program.begin(), program.end());
  const std::string programOut = dir.file("program.txt"), captureOut = dir.file("capture.txt");
  c.file = dir.file("capture.ystream");
  const pid_t app = start(launched, env, programOut);
  EXPECT_GT(app, 0);
  if (app <= 0) return c;
  const int status = run({kCapture, "--frames", "3", "--out", c.file, "--timeout", "60", "--command",
                          "0x02020003:01000000", "--gl2", "0x04020001:01000000", "--gl2", "0x04020003:01000000"},
                         profiledEnv({}), captureOut, 90);
  stop(app);
  const std::string printed = readFile(captureOut);
  c.log = "capture client:\n" + printed + "\nprogram:\n" + readFile(programOut);
  EXPECT_EQ(status, 0) << c.log;
  std::smatch m;
  if (std::regex_search(printed, m, std::regex("captured ([0-9]+) frames"))) c.frames = std::stoul(m[1]);
  return c;
}

// The draws of each frame in y3d_list's listing: the lines between a frame start and its stop
// that name a clear, a draw, a blit or an EGL buffer copy.
std::vector<unsigned> listedDraws(const std::string& listing) {
  static const std::regex kDraw(" (glClear|glDrawArrays|glDrawElements|glDrawRangeElements|glBlitFramebuffer|"
                                "glDrawArraysInstanced|glDrawElementsInstanced|eglCopyBuffers|eglUnlockSurfaceKHR) ");
  std::vector<unsigned> frames;
  unsigned draws = 0;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" frame start ") != std::string::npos) draws = 0;
    if (std::regex_search(line, kDraw)) ++draws;
    if (line.find(" frame stop ") != std::string::npos) frames.push_back(draws);
  }
  return frames;
}

void checkIndex(const Captured& c, TempDir& dir) {
  ASSERT_EQ(c.frames, 3u) << c.log;
  const std::string listingOut = dir.file("listing.txt"), indexOut = dir.file("index.txt");
  ASSERT_EQ(run({kList, c.file}, childEnv({}), listingOut, 30), 0) << readFile(listingOut);
  const std::vector<unsigned> draws = listedDraws(readFile(listingOut));
  ASSERT_EQ(draws.size(), 3u) << readFile(listingOut);
  // The playback application runs with the profiler's transport off whatever its environment says.
  ASSERT_EQ(run({kPlayback, "index", "--per-frame", c.file}, profiledEnv({}), indexOut, 60), 0) << readFile(indexOut);
  const std::string text = readFile(indexOut);
  EXPECT_NE(text.find("threads: 1\n"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("thread 0: id 0x[0-9a-f]+, GL ES 2/3 context 0x[0-9a-f]*[1-9a-f][0-9a-f]*, 3 frames")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("init report: .*vendor <[^>]+>, version <OpenGL ES [^>]+>, renderer <[^>]+>")))
      << text;
  EXPECT_NE(text.find("frames: 3\n"), std::string::npos) << text;
  unsigned total = 0;
  for (unsigned f = 0; f < 3; ++f) {
    total += draws[f];
    EXPECT_TRUE(std::regex_search(text, std::regex("frame " + std::to_string(f) + ": thread 0, [0-9]+ tokens, " +
                                                   std::to_string(draws[f]) + " draws")))
        << "frame " << f << " has " << draws[f] << " draws in the listing\n" << text;
  }
  EXPECT_GT(total, 0u);
  EXPECT_NE(text.find("draws: " + std::to_string(total) + "\n"), std::string::npos) << text;
}

TEST(PlaybackIndexCapture, SampleProgramOnThePbuffer) {
  if (kSample.empty()) GTEST_SKIP() << "y3d_gles2_sample is not built";
  if (!fileExists(kStandinEgl)) GTEST_SKIP() << "the stand-in drivers are not built";
  TempDir dir("y3d_playback_sample");
  const Captured c = capture({kSample, "--pbuffer", "--frames", "100000"}, sampleEnv(), dir);
  checkIndex(c, dir);
}

TEST(PlaybackIndexCapture, Es2gearsInAWindow) {
  if (!fileExists(kEs2gears)) GTEST_SKIP() << kEs2gears << " is not installed (Debian package mesa-utils-bin)";
  if (!fileExists(kStandinEgl)) GTEST_SKIP() << "the stand-in drivers are not built";
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display (DISPLAY)";
  TempDir dir("y3d_playback_es2gears");
  const Captured c = capture({kEs2gears}, profiledEnv({{"EGL_PLATFORM", ""}}), dir);
  checkIndex(c, dir);
}

// Bad usage and bad files answer 2 and 3 with a message naming the file and the byte offset.
TEST(PlaybackIndexCapture, ExitStatuses) {
  TempDir dir("y3d_playback_status");
  const std::string out = dir.file("out.txt");
  EXPECT_EQ(run({kPlayback}, childEnv({}), out, 10), 2);
  EXPECT_EQ(run({kPlayback, "index"}, childEnv({}), out, 10), 2);
  EXPECT_EQ(run({kPlayback, "index", "--bogus", "x"}, childEnv({}), out, 10), 2);
  EXPECT_EQ(run({kPlayback, "index", dir.file("missing.ystream")}, childEnv({}), out, 10), 3);
  EXPECT_NE(readFile(out).find("missing.ystream: cannot open"), std::string::npos) << readFile(out);
  // A file cut inside its last token: indexed as far as it goes, reported as cut.
  const std::string cut = dir.file("cut.ystream");
  {
    FILE* f = fopen(cut.c_str(), "wb");
    const uint32_t words[] = {0x01020004, 12, 0, 12, 0, 7, 0x01020005, 12, 0, 12, 0, 7, 0x04050011, 100, 1};
    fwrite(words, sizeof(words), 1, f);
    fclose(f);
  }
  EXPECT_EQ(run({kPlayback, "index", cut}, childEnv({}), out, 10), 3);
  EXPECT_NE(readFile(out).find("cut.ystream: cut at byte 48: 12 bytes"), std::string::npos) << readFile(out);
  EXPECT_NE(readFile(out).find("frames: 1\n"), std::string::npos) << readFile(out);
}

}  // namespace

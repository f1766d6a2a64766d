// End-to-end capture of EGL calls: a program runs through the launcher on the stand-in drivers with
// the tools library, the capture client attaches over TCP, captures 3 frames with API logging on
// and writes a token file; the file holds the EGL registration, one API token per EGL call with
// its record, and the frame tokens of the 3 frames. Our sample program on a pbuffer, and an
// unmodified Debian program (es2gears_x11) in a window of an X server of our own (Xvfb).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "capture_client.h"

namespace {

using namespace y3de2e;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kSample = Y3D_SAMPLE_PROGRAM;
const std::string kCapture = Y3D_CAPTURE_PROGRAM;
const std::string kList = Y3D_LIST_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;
const std::string kEs2gears = "/usr/bin/es2gears_x11";
const std::string kXvfb = "/usr/bin/Xvfb";

constexpr uint32_t kFrameStart = 0x01020004u, kFrameStop = 0x01020005u, kCaptureStart = 0x01020006u,
                   kCaptureEnd = 0x01020007u;

// Captures 3 frames of the program with API logging on; the tokens of the file, or none.
std::vector<ycapture::Token> capture(const std::vector<std::string>& program, const std::vector<std::string>& env,
                                     TempDir& dir, std::string* log) {
  if (!waitForFreePort()) {
    ADD_FAILURE() << "another program listens on the profiler's port " << ycapture::kDefaultPort;
    return {};
  }
  std::vector<std::string> launched{kLauncher, "--"};
  launched.insert(launched.end(), program.begin(), program.end());
  const std::string programOut = dir.file("program.txt"), captureOut = dir.file("capture.txt");
  const std::string tokens = dir.file("capture.ystream");
  pid_t app = start(launched, env, programOut);
  EXPECT_GT(app, 0);
  if (app <= 0) return {};
  const int status =
      run({kCapture, "--frames", "3", "--out", tokens, "--timeout", "60", "--command", "0x02020003:01000000"},
          profiledEnv({}), captureOut, 90);
  stop(app);
  *log = "capture client:\n" + readFile(captureOut) + "\nprogram:\n" + readFile(programOut);
  EXPECT_EQ(status, 0) << *log;
  std::vector<ycapture::Token> out;
  std::string error;
  EXPECT_TRUE(ycapture::readTokenFile(tokens, &out, &error)) << error;
  // The listing tool reads the file too.
  const std::string listing = dir.file("listing.txt");
  EXPECT_EQ(run({kList, tokens}, profiledEnv({}), listing, 30), 0) << readFile(listing);
  return out;
}

// What every capture holds: the EGL registration, then capture start and 3 frames whose numbers
// follow each other, each with its EGL API tokens, and the capture end. Answers the EGL API tokens
// of each frame.
std::vector<std::vector<ycapture::Token>> checkCapture(const std::vector<ycapture::Token>& tokens,
                                                       const std::string& log) {
  std::vector<std::vector<ycapture::Token>> frames;
  std::vector<uint32_t> eglRegistration;
  size_t i = 0;
  for (; i < tokens.size() && tokens[i].id != kCaptureStart; ++i)
    if ((tokens[i].id >> 16) == 0x0201u) eglRegistration.push_back(tokens[i].id);
  EXPECT_EQ(eglRegistration, (std::vector<uint32_t>{0x02010002u, 0x02010003u, 0x02010005u, 0x02010006u})) << log;
  for (const auto& t : tokens) {
    if (t.id == 0x02010002u) {
      EXPECT_EQ(t.size, 24u);
      EXPECT_EQ(t.word(0), 0x02010001u);
      EXPECT_EQ(t.word(4), 0x02050001u);
      EXPECT_EQ(t.word(5), 4u);
    }
    if (t.id == 0x02010003u) {
      EXPECT_GE(t.size, 392u);
    } else if (t.id == 0x02010005u) {
      EXPECT_EQ(t.size, 64u);
    } else if (t.id == 0x02010006u) {
      EXPECT_EQ(t.size, 4u);
    }
  }
  EXPECT_LT(i, tokens.size()) << "no capture start\n" << log;
  uint32_t previous = 0, thread = 0;
  for (++i; i < tokens.size() && tokens[i].id != kCaptureEnd; ++i) {
    const ycapture::Token& t = tokens[i];
    if (t.id == kFrameStart) {
      EXPECT_EQ(t.size, 12u);
      if (!frames.empty()) {
        EXPECT_EQ(t.word(1), previous + 1) << "frame numbers follow each other";
      }
      previous = t.word(1);
      thread = t.word(2);
      frames.emplace_back();
    } else if (t.id == kFrameStop) {
      EXPECT_EQ(t.word(1), previous) << "a frame ends with its own number";
    } else if ((t.id >> 16) == 0x0205u) {
      if (frames.empty()) {
        ADD_FAILURE() << "an API token outside a frame";
        continue;
      }
      // The record: its own size first, then the calling thread.
      EXPECT_LE(t.word(0), t.size);
      EXPECT_GE(t.word(0), 8u);
      EXPECT_EQ(t.word(0) % 4, 0u);
      EXPECT_EQ(t.word(1), thread) << std::hex << t.id;
      EXPECT_EQ(t.instance, 1u) << "the EGL instance id of the display";
      frames.back().push_back(t);
    }
  }
  EXPECT_LT(i, tokens.size()) << "no capture end\n" << log;
  EXPECT_EQ(frames.size(), 3u) << log;
  return frames;
}

TEST(EglCapture, SampleProgramOnThePbuffer) {
  if (kSample.empty()) GTEST_SKIP() << "y3d_gles2_sample is not built (no EGL / GL ES development files)";
  if (!fileExists(kVendorDir + "/egl/libEGL_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  TempDir dir("y3d_egl_capture");
  ASSERT_TRUE(dir.ok());
  std::string log;
  auto tokens = capture({kSample, "--pbuffer", "--frames", "100000"}, profiledEnv({{"DISPLAY", ""}}), dir, &log);
  auto frames = checkCapture(tokens, log);
  // The sample's one EGL call per frame is its swap: {16, thread, display 1, surface}, the
  // frame's last token before the frame ends.
  for (const auto& frame : frames) {
    ASSERT_EQ(frame.size(), 1u) << log;
    EXPECT_EQ(frame[0].id, 0x02050019u);
    EXPECT_EQ(frame[0].size, 16u);
    EXPECT_EQ(frame[0].word(0), 16u);
    EXPECT_EQ(frame[0].word(2), 1u);
    EXPECT_NE(frame[0].word(3), 0u);
    EXPECT_EQ(frame[0].word(3), frames[0][0].word(3)) << "the same surface every frame";
  }
}

// An X server of our own for the window of an unmodified program.
class Xvfb {
 public:
  Xvfb() {
    for (int n = 150; n < 170 && pid_ < 0; ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (fileExists(socket) || fileExists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      const std::string display = ":" + std::to_string(n);
      pid_ = start({kXvfb, display, "-nolisten", "tcp", "-screen", "0", "320x240x24"}, profiledEnv({}), "/dev/null");
      for (int i = 0; i < 100 && pid_ > 0 && !fileExists(socket); ++i) usleep(50000);
      if (pid_ > 0 && fileExists(socket)) {
        display_ = display;
      } else {
        stop(pid_);
        pid_ = -1;
      }
    }
  }
  ~Xvfb() { stop(pid_); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(EglCapture, UnmodifiedProgramInAWindow) {
  if (!fileExists(kEs2gears)) GTEST_SKIP() << kEs2gears << " is not installed (Debian package mesa-utils-bin)";
  if (!fileExists(kXvfb)) GTEST_SKIP() << kXvfb << " is not installed (Debian package xvfb)";
  if (!fileExists(kVendorDir + "/egl/libEGL_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  // The X server of the caller, or one of our own.
  std::unique_ptr<Xvfb> server;
  const char* existing = getenv("DISPLAY");
  std::string display = existing && *existing ? existing : "";
  if (display.empty()) {
    server = std::make_unique<Xvfb>();
    display = server->display();
  }
  if (display.empty()) GTEST_SKIP() << "Xvfb did not start";
  TempDir dir("y3d_egl_capture");
  ASSERT_TRUE(dir.ok());
  std::string log;
  auto tokens = capture({kEs2gears}, profiledEnv({{"DISPLAY", display}, {"EGL_PLATFORM", ""}}), dir, &log);
  auto frames = checkCapture(tokens, log);
  // Each frame ends with the program's swap of its window surface on display 1.
  for (const auto& frame : frames) {
    ASSERT_FALSE(frame.empty()) << log;
    const ycapture::Token& swap = frame.back();
    EXPECT_EQ(swap.id, 0x02050019u);
    EXPECT_EQ(swap.size, 16u);
    EXPECT_EQ(swap.word(2), 1u);
    EXPECT_NE(swap.word(3), 0u);
  }
}

}  // namespace

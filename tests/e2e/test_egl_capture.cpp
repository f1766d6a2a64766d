// End-to-end capture of EGL calls: a program runs through the launcher on the stand-in drivers with
// the tools library, the capture client attaches over TCP, captures 3 frames with API logging on
// and writes a token file; the file holds the EGL registration, one API token per EGL call with
// its record, and the frame tokens of the 3 frames. Our sample program on a pbuffer, and an
// unmodified Debian program (es2gears_x11) in a window of an X server of our own (Xvfb).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "ycapture.h"

extern char** environ;

namespace {

using y3de2e::fileExists;
using y3de2e::portBusy;
using y3de2e::readFile;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kSample = Y3D_SAMPLE_PROGRAM;
const std::string kCapture = Y3D_CAPTURE_PROGRAM;
const std::string kList = Y3D_LIST_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;
const std::string kEs2gears = "/usr/bin/es2gears_x11";
const std::string kXvfb = "/usr/bin/Xvfb";


// This process's environment with changes (an empty value removes the variable). The program
// under the library must serve the profiler; third-party code keeps memory to the end, which a
// sanitizer build's leak report would turn into a failed exit.
std::vector<std::string> childEnv(std::map<std::string, std::string> changes) {
  changes["debug.egl.profiler"] = "1";
  const char* asan = getenv("ASAN_OPTIONS");
  changes["ASAN_OPTIONS"] = std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (!changes.count(kv.substr(0, kv.find('=')))) env.push_back(kv);
  }
  for (const auto& c : changes)
    if (!c.second.empty()) env.push_back(c.first + "=" + c.second);
  return env;
}

// Starts a program (no PATH search) with its output to files; -1 on failure.
pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Waits for the process; kills it after timeoutSec. Answers the exit status, or -1.
int finish(pid_t pid, int timeoutSec) {
  for (int waited = 0; waited < timeoutSec * 10; ++waited) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 && errno != EINTR) return -1;
    usleep(100000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}


bool waitForFreePort() {
  for (int i = 0; i < 100; ++i) {
    if (!portBusy()) return true;
    usleep(100000);
  }
  return false;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/y3d_egl_capture_XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
  }
  ~TempDir() {
    for (const auto& f : files_) unlink((path_ + "/" + f).c_str());
    rmdir(path_.c_str());
  }
  std::string file(const std::string& name) {
    files_.push_back(name);
    return path_ + "/" + name;
  }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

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
  pid_t client =
      start({kCapture, "--frames", "3", "--out", tokens, "--timeout", "60", "--command", "0x02020003:01000000"},
            childEnv({}), captureOut);
  const int status = client > 0 ? finish(client, 90) : -1;
  stop(app);
  *log = "capture client:\n" + readFile(captureOut) + "\nprogram:\n" + readFile(programOut);
  EXPECT_EQ(status, 0) << *log;
  std::vector<ycapture::Token> out;
  std::string error;
  EXPECT_TRUE(ycapture::readTokenFile(tokens, &out, &error)) << error;
  // The listing tool reads the file too.
  const std::string listing = dir.file("listing.txt");
  pid_t list = start({kList, tokens}, childEnv({}), listing);
  EXPECT_EQ(list > 0 ? finish(list, 30) : -1, 0) << readFile(listing);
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
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string log;
  auto tokens = capture({kSample, "--pbuffer", "--frames", "100000"}, childEnv({{"DISPLAY", ""}}), dir, &log);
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
      pid_ = start({kXvfb, display, "-nolisten", "tcp", "-screen", "0", "320x240x24"}, childEnv({}), "/dev/null");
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
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string log;
  auto tokens = capture({kEs2gears}, childEnv({{"DISPLAY", display}, {"EGL_PLATFORM", ""}}), dir, &log);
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

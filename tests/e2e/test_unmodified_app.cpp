// An unmodified Debian program (es2gears_x11, linked to the system's libEGL and libGLESv2) in a
// window of an X server of our own, run twice:
//   - on Mesa directly, as it always runs;
//   - through the launcher on the stand-in drivers with the tools library, the capture client
//     attached over TCP, the GL ES 2/3 layer connected (its shims in the jump table) with API
//     tokens on and EGL API logging on, capturing frames without end (the program is stopped
//     after the look at its window);
// and once more through the launcher with the capture client program (y3dcapture), asked for the
// same requests. The captured frames hold its GL ES calls (those the layer records) and its EGL calls in the
// order it made them, and its window shows the same pixels both times. The program animates by
// the time it reads; a preload library stops its clock (only for the program's own calls) so that
// every frame it draws is the same. A third run, traced by apitrace on Mesa (when it is
// installed), gives the calls a frame makes as another tool sees them: our frame holds each of them
// that the layer records, in the same order and with the same arguments.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "apitrace_compare.h"
#include "e2e_support.h"
#include "capture_client.h"
#include "ystream_gl2.h"

// window_grab.cpp: the first mapped top-level window of the display.
bool y3dGrabFirstWindow(const char* display, int* width, int* height, std::vector<uint32_t>* pixels);

namespace {

using namespace y3de2e;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kCapture = Y3D_CAPTURE_PROGRAM;
const std::string kList = Y3D_LIST_PROGRAM;
const std::string kStillClock = Y3D_STILL_CLOCK_LIBRARY;
// A sanitizer build's launcher and drivers need its runtime first in LD_PRELOAD (empty otherwise).
const std::string kSanitizerRuntime = Y3D_LAUNCH_SANITIZER_RUNTIME;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;
const std::string kEs2gears = "/usr/bin/es2gears_x11";
const std::string kXvfb = "/usr/bin/Xvfb";
const std::string kApitrace = "/usr/bin/apitrace";
const std::string kEglTracer = "/usr/lib/x86_64-linux-gnu/apitrace/wrappers/egltrace.so";

// Token ids: API tokens of EGL (0x0205) and GL ES 2/3 (0x0405 + 2 + the call's slot).
constexpr uint32_t kEglSwapBuffers = 0x02050019u;
constexpr uint32_t kGlBindBuffer = 0x04050005u, kGlClear = 0x04050011u, kGlClearColor = 0x04050012u,
                   kGlDisableVertexAttribArray = 0x04050029u, kGlDrawArrays = 0x0405002Au,
                   kGlEnableVertexAttribArray = 0x0405002Du;
constexpr uint32_t kGlArrayBuffer = 0x8892u, kGlTriangles = 4u, kGlTriangleStrip = 5u;
constexpr uint32_t kColorAndDepth = 0x4100u;
constexpr uint32_t kEndlessFrames = 0xEFFFFFFFu;  // a capture without end

// ---- the X server and the program's window ----

// An X server of our own (the caller's may show other programs' windows), on a display number it
// picks itself.
class Xvfb {
 public:
  explicit Xvfb(const std::string& log) {
    int fds[2];
    if (pipe(fds) != 0) return;
    process_.pid = start({kXvfb, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "400x400x24"}, childEnv({}),
                         log, fds[1]);
    close(fds[1]);
    std::string number;
    struct pollfd p{fds[0], POLLIN, 0};
    while (process_.pid > 0 && poll(&p, 1, 10000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  const std::string& display() const { return display_; }

 private:
  Process process_;
  std::string display_;
};

struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool operator==(const Image& o) const { return width == o.width && height == o.height && pixels == o.pixels; }
  size_t colours() const { return std::set<uint32_t>(pixels.begin(), pixels.end()).size(); }
};

Image grabWindow(const std::string& display) {
  Image image;
  if (!y3dGrabFirstWindow(display.c_str(), &image.width, &image.height, &image.pixels)) return Image{};
  return image;
}

// Waits until the window shows a drawn scene that two looks 300 ms apart agree on.
Image settledWindow(const std::string& display, const Process& program) {
  Image last;
  for (int i = 0; i < 100 && program.running(); ++i) {
    usleep(300000);
    Image now = grabWindow(display);
    if (!now.pixels.empty() && now.colours() > 16 && now == last) break;
    last = std::move(now);
  }
  return last;
}

// ---- the capture ----

using Frame = CapturedFrame;

// What the runs give the tests.
struct Runs {
  std::string skip, failure, log;
  Image plain, captured;
  uint32_t gl2Instance = 0;
  std::vector<Frame> frames;  // the complete frames of the capture
  std::vector<Frame> clientFrames;  // the frames y3dcapture wrote, asked for the same requests
  std::vector<ycapture::Token> clientTokens;
  std::string listing;  // y3d_list's listing of the file y3dcapture wrote
};

Runs& runs() {
  static Runs r = [] {
    Runs out;
    auto skip = [&](const std::string& why) {
      out.skip = why;
      return out;
    };
    if (!fileExists(kEs2gears)) return skip(kEs2gears + " is not installed (Debian package mesa-utils)");
    if (!fileExists(kXvfb)) return skip(kXvfb + " is not installed (Debian package xvfb)");
    if (!fileExists(kVendorDir + "/egl/libEGL_ombrel.so")) return skip("the stand-in drivers are not built");
    TempDir dir("y3d_unmodified_app");
    Xvfb x(dir.file("xvfb.txt"));
    if (x.display().empty()) return skip("Xvfb did not start: " + readFile(dir.file("xvfb.txt")));
    std::map<std::string, std::string> settings{
        {"DISPLAY", x.display()}, {"EGL_PLATFORM", ""}, {"LD_PRELOAD", kStillClock}, {"debug.egl.profiler", "1"}};
    const std::vector<std::string> plainEnv = childEnv(settings);
    if (!kSanitizerRuntime.empty()) settings["LD_PRELOAD"] = kSanitizerRuntime + ":" + kStillClock;
    const std::vector<std::string> env = childEnv(settings);

    // On Mesa directly.
    {
      Process program;
      program.pid = start({kEs2gears}, plainEnv, dir.file("plain.txt"));
      out.plain = settledWindow(x.display(), program);
      out.log += "es2gears on Mesa:\n" + readFile(dir.file("plain.txt"));
    }

    // Through the launcher, captured.
    Process program;
    auto fail = [&](const std::string& why) {
      out.failure = why;
      out.log += "\nes2gears through the launcher:\n" + readFile(dir.file("launched.txt"));
      return out;
    };
    if (!waitForFreePort()) return fail("another program listens on the profiler's port");
    program.pid = start({kLauncher, "--", kEs2gears}, env, dir.file("launched.txt"));
    ycapture::Client client;
    if (!client.connect(ycapture::kDefaultPort, 30000)) return fail("no connection: " + client.error());
    std::vector<ycapture::Token> tokens;
    client.sendToken(YGC_CLIENT_REPORT_REQUEST, nullptr, 0);
    if (!readUntil(client, &tokens, 30000, [](const ycapture::Token& t) { return t.id == YGL2_REPORT_INIT; }))
      return fail("no GL ES 2/3 context registered");
    out.gl2Instance = tokens.back().instance;
    const uint32_t one = 1, endless[2] = {0, kEndlessFrames};
    client.sendToken(0x04020001u, &one, 4, out.gl2Instance);  // connect: the shims in
    client.sendToken(0x04020003u, &one, 4, out.gl2Instance);  // GL ES API tokens
    client.sendToken(0x02020003u, &one, 4);                   // EGL API tokens
    client.sendToken(YGC_API_START, endless, sizeof endless);
    int stops = 0;
    auto thirdStop = [&](const ycapture::Token& t) { return t.id == YGC_FRAME_STOP && ++stops == 3; };
    if (!readUntil(client, &tokens, 30000, thirdStop)) return fail("fewer than 3 frames captured");
    // The window while the capture goes on (the program keeps drawing until it is stopped).
    out.captured = settledWindow(x.display(), program);
    if (!program.running()) return fail("the program stopped");

    out.frames = wholeFrames(tokens);
    client.close();
    program.stop();

    // The capture client program, asked to connect the layer and turn its API tokens on.
    {
      Process again;
      waitForFreePort();
      again.pid = start({kLauncher, "--", kEs2gears}, env, dir.file("again.txt"));
      const std::string file = dir.file("capture.ystream");
      const int status = run({kCapture, "--frames", "3", "--out", file, "--timeout", "60",
                              "--command", "0x02020003:01000000", "--gl2", "0x04020001:01000000",
                              "--gl2", "0x04020003:01000000"},
                             childEnv({}), dir.file("client.txt"), 90);
      std::vector<ycapture::Token> written;
      std::string error;
      if (status != 0 || !ycapture::readTokenFile(file, &written, &error))
        return fail("y3dcapture: status " + std::to_string(status) + " " + error + "\n" +
                    readFile(dir.file("client.txt")));
      out.clientFrames = wholeFrames(written);
      out.clientTokens = written;
      const std::string listing = dir.file("listing.txt");
      if (run({kList, file}, childEnv({}), listing, 30) != 0) return fail("y3d_list:\n" + readFile(listing));
      out.listing = readFile(listing);
    }
    out.log += "\nes2gears through the launcher:\n" + readFile(dir.file("launched.txt"));
    return out;
  }();
  return r;
}

std::string describe(const std::vector<ycapture::Token>& api) {
  std::string s;
  char buf[32];
  for (const auto& t : api) {
    snprintf(buf, sizeof buf, " %08x", t.id);
    s += buf;
  }
  return s;
}

std::vector<uint32_t> idsOf(const Frame& frame) {
  std::vector<uint32_t> ids;
  for (const auto& t : frame.api) ids.push_back(t.id);
  return ids;
}

// ---- the same program traced by apitrace ----

using namespace y3dapitrace;

struct Traced {
  std::string skip, failure;
  std::vector<TracedCall> frame;
  TracedState start;
};

const Traced& traced() {
  static const Traced t = [] {
    Traced out;
    if (!fileExists(kApitrace) || !fileExists(kEglTracer)) {
      out.skip = "apitrace is not installed (Debian packages apitrace, apitrace-tracers)";
      return out;
    }
    TempDir dir("y3d_unmodified_traced");
    Xvfb x(dir.file("xvfb.txt"));
    if (x.display().empty()) {
      out.failure = "Xvfb did not start: " + readFile(dir.file("xvfb.txt"));
      return out;
    }
    const std::string trace = dir.file("es2gears.trace");
    {
      Process program;
      program.pid = start({kEs2gears},
                          childEnv({{"DISPLAY", x.display()}, {"EGL_PLATFORM", ""}, {"TRACE_FILE", trace},
                                    {"LD_PRELOAD", kEglTracer + ":" + kStillClock}}),
                          dir.file("traced.txt"));
      sleep(2);
      // The tracer writes out what it holds when the program is asked to end.
      if (program.pid > 0) kill(program.pid, SIGTERM);
      finish(program.pid, 10);
      program.pid = -1;
    }
    const std::string dumped = dir.file("dump.txt");
    if (run({kApitrace, "dump", "--call-nos=no", "--arg-names=no", "--calls=0-400", trace}, childEnv({}), dumped, 60) != 0) {
      out.failure = "apitrace dump failed:\n" + readFile(dumped) + readFile(dir.file("traced.txt"));
      return out;
    }
    std::string error;
    out.frame = secondFrame(readFile(dumped), &error, &out.start);
    if (!error.empty()) out.failure = error + "\n" + readFile(dir.file("traced.txt"));
    return out;
  }();
  return t;
}

class UnmodifiedApp : public ::testing::Test {
 protected:
  void SetUp() override {
    const Runs& r = runs();
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    ASSERT_TRUE(r.failure.empty()) << r.failure << "\n" << r.log;
  }
};

TEST_F(UnmodifiedApp, FramesHoldItsGlAndEglCallsInOrder) {
  const Runs& r = runs();
  ASSERT_GE(r.frames.size(), 3u) << r.log;
  std::vector<uint32_t> firstSequence;
  for (size_t f = 0; f < r.frames.size(); ++f) {
    const Frame& frame = r.frames[f];
    SCOPED_TRACE("frame " + std::to_string(frame.number) + ":" + describe(frame.api));
    if (f > 0) {
      EXPECT_EQ(frame.number, r.frames[f - 1].number + 1) << "frame numbers follow each other";
    }
    ASSERT_FALSE(frame.api.empty());
    // Its one EGL call closes the frame: the swap.
    EXPECT_EQ(frame.api.back().id, kEglSwapBuffers);
    std::vector<uint32_t> sequence;
    std::set<uint32_t> buffers;
    uint32_t bound = 0, lastDraw = 0;
    size_t draws = 0, enabled = 0;
    bool cleared = false;
    for (size_t i = 0; i + 1 < frame.api.size(); ++i) {
      const ycapture::Token& t = frame.api[i];
      ASSERT_EQ(t.id >> 16, 0x0405u) << "only GL ES calls before the swap";
      EXPECT_EQ(t.instance, r.gl2Instance);
      // The fixed part's own size; a uniform record's values follow it.
      EXPECT_LE(t.word(0), t.size) << std::hex << t.id << ": the record's own size";
      sequence.push_back(t.id);
      switch (t.id) {
        case kGlClearColor:
          EXPECT_EQ(i, 0u) << "the frame starts with its clear colour";
          break;
        case kGlClear:
          EXPECT_EQ(i, 1u);
          EXPECT_EQ(t.word(1), kColorAndDepth);
          cleared = true;
          break;
        case kGlBindBuffer:
          if (t.word(1) == kGlArrayBuffer) {
            bound = t.word(2);
            buffers.insert(bound);
          }
          break;
        case kGlEnableVertexAttribArray:
          ++enabled;
          break;
        case kGlDisableVertexAttribArray:
          EXPECT_GT(enabled, 0u);
          --enabled;
          break;
        case kGlDrawArrays:
          EXPECT_TRUE(cleared) << "draws after the clear";
          EXPECT_NE(bound, 0u) << "each gear's draws come from its vertex buffer";
          EXPECT_GT(enabled, 0u) << "with its attributes enabled";
          EXPECT_EQ(t.size, 24u);
          EXPECT_TRUE(t.word(1) == kGlTriangleStrip || t.word(1) == kGlTriangles) << t.word(1);
          EXPECT_GT(t.word(3), 0u) << "a count of vertices";
          if (draws > 0) {
            EXPECT_EQ(t.word(4), lastDraw + 1) << "draw numbers follow each other";
          }
          lastDraw = t.word(4);
          ++draws;
          break;
      }
    }
    EXPECT_TRUE(cleared);
    EXPECT_EQ(buffers.size(), 3u) << "three gears, one vertex buffer each";
    EXPECT_GE(draws, 3u);
    EXPECT_EQ(enabled, 0u) << "every attribute enabled for a gear is disabled after it";
    // The program draws the same scene every frame: the same calls in the same order.
    if (f == 0) firstSequence = sequence;
    EXPECT_EQ(sequence, firstSequence);
  }
}

TEST_F(UnmodifiedApp, RendersTheSamePixelsWithTheShimsIn) {
  const Runs& r = runs();
  ASSERT_FALSE(r.plain.pixels.empty()) << "no window on Mesa directly\n" << r.log;
  ASSERT_FALSE(r.captured.pixels.empty()) << "no window through the launcher\n" << r.log;
  EXPECT_GT(r.plain.colours(), 16u) << "the gears are drawn";
  EXPECT_EQ(r.captured.width, r.plain.width);
  EXPECT_EQ(r.captured.height, r.plain.height);
  size_t differ = 0;
  for (size_t i = 0; i < r.plain.pixels.size() && i < r.captured.pixels.size(); ++i)
    differ += r.plain.pixels[i] != r.captured.pixels[i];
  EXPECT_TRUE(r.captured == r.plain) << differ << " of " << r.plain.pixels.size() << " pixels differ";
}

// y3dcapture's --gl2 requests go to the program's context as it registers, before the capture
// starts: every frame it writes holds the same calls as the frames captured above.
TEST_F(UnmodifiedApp, CaptureClientConnectsTheLayerOfTheProgramsContext) {
  const Runs& r = runs();
  ASSERT_EQ(r.clientFrames.size(), 3u) << r.log;
  ASSERT_FALSE(r.frames.empty());
  for (const Frame& frame : r.clientFrames) EXPECT_EQ(idsOf(frame), idsOf(r.frames[0])) << describe(frame.api);
}

// The listing of the capture file names each API call of the program, a line a token in the
// file's order, with the words of its record: the swap with its thread id and display and surface,
// the draws with their arguments.
TEST_F(UnmodifiedApp, ListingNamesEveryCallWithItsWords) {
  const Runs& r = runs();
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < r.listing.size(); at = end + 1) {
    end = r.listing.find('\n', at);
    if (end == std::string::npos) end = r.listing.size();
    lines.push_back(r.listing.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), r.clientTokens.size() + 1) << "a line a token, then the count";
  std::set<std::string> named;
  for (size_t k = 0; k < r.clientTokens.size(); ++k) {
    const ycapture::Token& t = r.clientTokens[k];
    const std::string& line = lines[k];
    char id[16];
    snprintf(id, sizeof id, "0x%08x", t.id);
    ASSERT_NE(line.find(id), std::string::npos) << line;
    const uint32_t group = t.id >> 16;
    if (group != 0x0205u && group != 0x0405u) continue;
    const std::string prefix = group == 0x0205u ? " egl" : " gl";
    const size_t name = line.find(prefix);
    ASSERT_NE(name, std::string::npos) << "no call name: " << line;
    named.insert(line.substr(name + 1, line.find(' ', name + 1) - name - 1));
    if (group == 0x0205u) {
      EXPECT_NE(line.find("  thread 0x"), std::string::npos) << line;
    }
    if (t.word(0) > (group == 0x0205u ? 8u : 4u)) {
      EXPECT_NE(line.find("  words "), std::string::npos) << line;
    }
  }
  EXPECT_EQ(named.count("eglSwapBuffers"), 1u);
  EXPECT_EQ(named.count("glClear"), 1u);
  EXPECT_TRUE(named.count("glDrawArrays") || named.count("glDrawElements")) << "the program draws";
  // The swap's words: its display and surface after the thread id.
  for (size_t k = 0; k < r.clientTokens.size(); ++k) {
    const ycapture::Token& t = r.clientTokens[k];
    if (t.id != 0x02050019u) continue;
    char words[64];
    snprintf(words, sizeof words, "words %#x, %#x", t.word(2), t.word(3));
    EXPECT_NE(lines[k].find(words), std::string::npos) << lines[k];
  }
  EXPECT_EQ(lines.back().find(std::to_string(r.clientTokens.size()) + " tokens"), 0u) << lines.back();
}

// apitrace's dump of the same program on Mesa: every call of a frame that the layer records is in
// our frame, in the same order, with the arguments the program passed (the uniform and matrix
// calls' values included).
TEST_F(UnmodifiedApp, FrameHoldsTheCallsAnotherTracerSeesWithTheirArguments) {
  const Traced& t = traced();
  if (!t.skip.empty()) GTEST_SKIP() << t.skip;
  ASSERT_TRUE(t.failure.empty()) << t.failure;
  const Runs& r = runs();
  ASSERT_FALSE(r.frames.empty());
  const Frame& ours = r.frames[0];
  expectSameFrame(t.frame, ours.api, t.start);
  std::vector<std::string> ourNames;
  for (const ycapture::Token& token : ours.api) ourNames.push_back(recordedName(token.id));
  EXPECT_GE(std::count(ourNames.begin(), ourNames.end(), "glUniformMatrix4fv"), 6);
  EXPECT_GE(std::count(ourNames.begin(), ourNames.end(), "glUniform4fv"), 3);
}

}  // namespace

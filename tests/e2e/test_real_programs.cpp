// Unmodified Debian programs captured whole, as a user captures them:
//
//   y3d_launch -- PROGRAM &
//   y3dcapture --frames N --out FILE --command 0x02020003:01000000
//              --gl2 0x04020001:01000000 --gl2 0x04020003:01000000
//
// glmark2-es2 loads EGL and GL ES itself (dlopen) and makes a throw-away context, then a context
// per scene; SDL2's testgles2 loads them itself too; glmark2's --off-screen and --validate runs
// never swap. Every capture must hold the program's GL ES calls, frame by frame and scene by scene,
// and a capture cut short must keep what arrived.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "capture_client.h"
#include "e2e_support.h"
#include "ystream_gl2.h"

namespace {

using namespace y3de2e;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kCapture = Y3D_CAPTURE_PROGRAM;
const std::string kList = Y3D_LIST_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;
const std::string kSanitizerRuntime = Y3D_LAUNCH_SANITIZER_RUNTIME;
const std::string kGlmark2 = "/usr/bin/glmark2-es2";
const std::string kTestGles2 = "/usr/libexec/installed-tests/SDL2/testgles2";
const std::string kEs2Info = "/usr/bin/es2_info";

// The README's requests: EGL API tokens on; each GL ES 2/3 context connected with its API tokens on.
const std::vector<std::string> kRequests = {"--command", "0x02020003:01000000", "--gl2", "0x04020001:01000000",
                                            "--gl2", "0x04020003:01000000"};

constexpr uint32_t kEglSwapBuffers = 0x02050019u;
constexpr uint32_t kGlDrawArrays = 0x0405002Au, kGlDrawElements = 0x0405002Bu, kGlFinish = 0x0405002Eu;

bool isGl(uint32_t id) { return (id >> 16) == 0x0405u; }

size_t glCalls(const CapturedFrame& f) {
  return static_cast<size_t>(std::count_if(f.api.begin(), f.api.end(), [](const ycapture::Token& t) { return isGl(t.id); }));
}
bool swaps(const CapturedFrame& f) {
  return std::any_of(f.api.begin(), f.api.end(), [](const ycapture::Token& t) { return t.id == kEglSwapBuffers; });
}

// A capture client run and what it left.
struct Capture {
  int status = -1;
  std::string output;  // its standard output and error
  std::string error;   // why the file could not be read
  std::vector<ycapture::Token> tokens;
  std::vector<CapturedFrame> frames;
  std::string listing;
  int listStatus = -1;
  std::string program;  // the program's output

  // The GL ES 2/3 contexts that registered (their init reports' instance words).
  std::set<uint32_t> registeredContexts() const {
    std::set<uint32_t> out;
    for (const auto& t : tokens)
      if (t.id == YGL2_REPORT_INIT) out.insert(t.instance);
    return out;
  }
  // Which frames come before the client's requests reach a new context: a context registers at
  // the frame boundary after it is made, the client answers with its requests, and they take
  // effect at a later boundary. Until then (from the frame it registers in, or the start of the
  // capture, to the first frame that holds GL ES calls again) its calls are not recorded.
  std::vector<bool> beforeTheRequests() const {
    std::vector<bool> out(frames.size(), false);
    bool waiting = true;
    for (size_t k = 0; k < frames.size(); ++k) {
      if (frames[k].registered) waiting = true;
      if (glCalls(frames[k]) > 0 && !frames[k].registered) waiting = false;
      out[k] = waiting || frames[k].registered;
    }
    return out;
  }
  // The GL ES 2/3 contexts (instance words) that drew in the frames.
  std::set<uint32_t> drawingContexts() const {
    std::set<uint32_t> out;
    for (const CapturedFrame& f : frames)
      for (const auto& t : f.api)
        if (t.id == kGlDrawArrays || t.id == kGlDrawElements) out.insert(t.instance);
    return out;
  }
  // The whole frames the client said it kept ("kept N whole frames"), or -1.
  long kept() const {
    const size_t at = output.find("kept ");
    return at == std::string::npos ? -1 : strtol(output.c_str() + at + 5, nullptr, 10);
  }
  std::string describe() const {
    return "y3dcapture exited " + std::to_string(status) + ":\n" + output.substr(output.size() > 3000 ? output.size() - 3000 : 0) +
           "\nthe program:\n" + program.substr(program.size() > 3000 ? program.size() - 3000 : 0) + error;
  }
};

enum class When { BeforeTheStart, AfterTheStart };

struct Plan {
  std::vector<std::string> program;
  std::map<std::string, std::string> env;
  std::vector<std::string> captureArgs;  // beyond --out, --timeout and the README's requests
  When when = When::BeforeTheStart;
  int attachAfterMs = 0;  // AfterTheStart: this long after the program listens
  // How the capture is cut once the client has printed cutAfterFrames frame lines.
  enum class Cut { None, KillTheProgram, InterruptTheClient } cut = Cut::None;
  size_t cutAfterFrames = 0;
  bool endless = false;  // the program draws until it is stopped
  int timeoutS = 90;
};

size_t frameLines(const std::string& output) {
  size_t n = 0;
  for (size_t at = 0; (at = output.find("\nframe ", at)) != std::string::npos; ++at) ++n;
  return n + (output.rfind("frame ", 0) == 0 ? 1 : 0);
}

Capture capture(const Plan& plan) {
  Capture c;
  TempDir dir("y3d_real_programs");
  const std::string file = dir.file("capture.ystream"), out = dir.file("client.txt"), log = dir.file("program.txt");
  if (!waitForFreePort()) {
    c.error = "another program listens on the profiler's port";
    return c;
  }
  std::vector<std::string> client = {kCapture, "--out", file, "--timeout", std::to_string(plan.timeoutS)};
  client.insert(client.end(), plan.captureArgs.begin(), plan.captureArgs.end());
  client.insert(client.end(), kRequests.begin(), kRequests.end());
  std::vector<std::string> launched = {kLauncher, "--"};
  launched.insert(launched.end(), plan.program.begin(), plan.program.end());
  std::map<std::string, std::string> env = plan.env;
  env["debug.egl.profiler"] = "1";

  Process program, capturing;
  if (plan.when == When::BeforeTheStart) capturing.pid = start(client, childEnv({}), out);
  program.pid = start(launched, childEnv(env), log);
  if (plan.when == When::AfterTheStart) {
    for (int i = 0; i < 300 && !portBusy() && program.running(); ++i) usleep(50000);
    usleep(plan.attachAfterMs * 1000);
    capturing.pid = start(client, childEnv({}), out);
  }
  if (plan.cut != Plan::Cut::None) {
    for (int i = 0; i < plan.timeoutS * 20 && capturing.running(); ++i) {
      if (frameLines(readFile(out)) >= plan.cutAfterFrames) break;
      usleep(50000);
    }
    if (plan.cut == Plan::Cut::KillTheProgram) {
      program.stop();
    } else {
      kill(capturing.pid, SIGINT);
    }
  }
  c.status = finish(capturing.pid, plan.timeoutS + 30);
  capturing.pid = -1;
  // The program ends by itself (its exit ends the capture), or is stopped once the capture is done.
  if (!plan.endless && plan.cut == Plan::Cut::None && program.running()) {
    finish(program.pid, 20);
    program.pid = -1;
  }
  program.stop();
  c.output = readFile(out);
  c.program = readFile(log);
  if (!ycapture::readTokenFile(file, &c.tokens, &c.error)) return c;
  c.frames = wholeFrames(c.tokens);
  const std::string listing = dir.file("listing.txt");
  c.listStatus = run({kList, file}, childEnv({}), listing, 60);
  c.listing = readFile(listing);
  return c;
}

#define REQUIRE_PROGRAM(path, package)                                                            \
  if (!fileExists(path)) GTEST_SKIP() << path << " is not installed (Debian package " package ")"; \
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is not set: an X server (Xvfb) is needed"; \
  if (!fileExists(kVendorDir + "/egl/libEGL_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built"

// The listing names a line a token and ends with the count.
void expectListed(const Capture& c) {
  EXPECT_EQ(c.listStatus, 0) << c.listing.substr(0, 2000);
  const size_t lines = static_cast<size_t>(std::count(c.listing.begin(), c.listing.end(), '\n'));
  EXPECT_EQ(lines, c.tokens.size() + 1);
  EXPECT_NE(c.listing.find(std::to_string(c.tokens.size()) + " tokens"), std::string::npos);
}

// Every frame that ends in a swap holds GL ES calls, but for a new context's first frames;
// each of `contexts` contexts drew.
void expectEveryFrameAndContext(const Capture& c, size_t minFrames, size_t contexts) {
  ASSERT_GE(c.frames.size(), minFrames) << c.describe();
  const std::vector<bool> waiting = c.beforeTheRequests();
  size_t swapped = 0, waited = 0;
  for (size_t k = 0; k < c.frames.size(); ++k) {
    const CapturedFrame& f = c.frames[k];
    waited += waiting[k];
    if (!swaps(f) || waiting[k]) continue;
    ++swapped;
    EXPECT_GT(glCalls(f), 0u) << "frame " << f.number << " swaps without a GL ES call";
  }
  EXPECT_GE(swapped, minFrames / 2);
  // How many frames a new context draws before its requests arrive depends on how busy the
  // machine is (the client answers its registration over TCP); most frames must have them.
  EXPECT_LE(waited, c.frames.size() / 4) << "the frames before the requests reach a new context are few";
  EXPECT_GE(c.drawingContexts().size(), contexts) << "a context per scene draws";
}

// glmark2's scenes, a second each: a throw-away context first, then a context per scene.
std::vector<std::string> glmark2Scenes(double seconds, std::vector<std::string> extra = {}) {
  char d[32];
  snprintf(d, sizeof d, ":duration=%.1f", seconds);
  std::vector<std::string> args = {kGlmark2, "-s", "64x64", "-b", std::string("build") + d, "-b",
                                   std::string("texture") + d, "-b", std::string("shading") + d};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

constexpr const char* kEndless = "1000000";

// Attached before the program starts: every scene's context is captured, the capture ends when
// the program exits (the client keeps every frame and says so), and the listing reads the file.
TEST(Glmark2, EverySceneIsCapturedWhenAttachedBeforeTheStart) {
  REQUIRE_PROGRAM(kGlmark2, "glmark2-es2-x11");
  Plan plan;
  plan.program = glmark2Scenes(1.0);
  plan.captureArgs = {"--frames", kEndless};
  const Capture c = capture(plan);
  ASSERT_TRUE(c.error.empty()) << c.describe();
  EXPECT_EQ(c.status, 3) << "the program's exit ends the capture: " << c.describe();
  EXPECT_NE(c.output.find("the connection closed"), std::string::npos) << c.output;
  EXPECT_EQ(c.kept(), static_cast<long>(c.frames.size()));
  expectEveryFrameAndContext(c, 30, 3);
  expectListed(c);
}

// Attached in the middle of the first scene: the contexts made afterwards are captured too.
TEST(Glmark2, EverySceneIsCapturedWhenAttachedInTheMiddle) {
  REQUIRE_PROGRAM(kGlmark2, "glmark2-es2-x11");
  Plan plan;
  plan.program = glmark2Scenes(2.0);
  plan.captureArgs = {"--frames", kEndless};
  plan.when = When::AfterTheStart;
  plan.attachAfterMs = 700;
  const Capture c = capture(plan);
  ASSERT_TRUE(c.error.empty()) << c.describe();
  EXPECT_EQ(c.status, 3) << c.describe();
  expectEveryFrameAndContext(c, 30, 3);
}

// A program that never swaps, captured with glFinish as the frame delimiter: each frame ends with
// the program's glFinish and holds its draws.
TEST(Glmark2, OffScreenIsCapturedWithTheFinishDelimiter) {
  REQUIRE_PROGRAM(kGlmark2, "glmark2-es2-x11");
  Plan plan;
  plan.program = glmark2Scenes(1.0, {"--off-screen"});
  plan.captureArgs = {"--frames", kEndless, "--delimiters", "finish"};
  const Capture c = capture(plan);
  ASSERT_TRUE(c.error.empty()) << c.describe();
  ASSERT_GE(c.frames.size(), 30u) << c.describe();
  const std::vector<bool> waiting = c.beforeTheRequests();
  EXPECT_LE(static_cast<size_t>(std::count(waiting.begin(), waiting.end(), true)), c.frames.size() / 10);
  for (size_t k = 0; k < c.frames.size(); ++k) {
    const CapturedFrame& f = c.frames[k];
    if (waiting[k]) continue;
    ASSERT_GT(glCalls(f), 1u) << "frame " << f.number;
    EXPECT_EQ(f.api.back().id, kGlFinish) << "frame " << f.number << " ends with its glFinish";
  }
  EXPECT_GE(c.drawingContexts().size(), 3u);
}

// glmark2's own validation passes under the library, and the library is really in the process:
// the client attached before the start hears the program's GL ES contexts register. (A validating
// run draws one frame per context and is over in a moment: its draws come before the client's
// requests for a new context can reach it, and a busy machine may even attach after a scene.)
TEST(Glmark2, ValidatesOnTheStandinsWithItsContextsRegistered) {
  REQUIRE_PROGRAM(kGlmark2, "glmark2-es2-x11");
  Plan plan;
  plan.program = {kGlmark2, "--validate", "-s", "64x64", "-b", "build", "-b", "texture", "-b", "shading", "-b", "bump"};
  plan.captureArgs = {"--frames", kEndless, "--delimiters", "finish,swap,make-current"};
  const Capture c = capture(plan);
  ASSERT_TRUE(c.error.empty()) << c.describe();
  size_t validated = 0;
  for (size_t at = 0; (at = c.program.find("Validation: Success", at)) != std::string::npos; ++at) ++validated;
  EXPECT_EQ(validated, 4u) << c.program;
  EXPECT_EQ(c.program.find("Validation: Failure"), std::string::npos) << c.program;
  EXPECT_GE(c.registeredContexts().size(), 1u) << c.describe();
}

// SDL2's GL ES test program, which loads EGL and GL ES itself. On X11 SDL makes GL ES contexts
// with GLX unless told to use EGL.
TEST(Testgles2, IsCapturedFrameByFrame) {
  REQUIRE_PROGRAM(kTestGles2, "libsdl2-tests");
  Plan plan;
  plan.program = {kTestGles2, "--geometry", "64x64"};
  plan.env = {{"SDL_VIDEO_X11_FORCE_EGL", "1"}};
  plan.captureArgs = {"--frames", "40"};
  plan.endless = true;
  plan.timeoutS = 60;
  const Capture c = capture(plan);
  ASSERT_TRUE(c.error.empty()) << c.describe();
  EXPECT_EQ(c.status, 0) << c.describe();
  EXPECT_EQ(c.frames.size(), 40u) << c.describe();
  expectEveryFrameAndContext(c, 40, 1);
  expectListed(c);
}

// A capture cut short, by killing the program or by interrupting the client, leaves a file with
// every whole frame received, which the listing reads.
TEST(CutCapture, KeepsEveryWholeFrameReceived) {
  REQUIRE_PROGRAM(kGlmark2, "glmark2-es2-x11");
  const struct {
    const char* what;
    Plan::Cut cut;
    int status;
  } cases[] = {{"the program is killed", Plan::Cut::KillTheProgram, 3},
               {"the client is interrupted", Plan::Cut::InterruptTheClient, 7}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Plan plan;
    plan.program = {kGlmark2, "-s", "64x64", "-b", "build:duration=60"};
    plan.captureArgs = {"--frames", kEndless};
    plan.cut = k.cut;
    plan.cutAfterFrames = 150;
    plan.timeoutS = 60;
    const Capture c = capture(plan);
    ASSERT_TRUE(c.error.empty()) << c.describe();
    EXPECT_EQ(c.status, k.status) << c.describe();
    EXPECT_GE(c.frames.size(), 150u) << c.describe();
    EXPECT_EQ(c.kept(), static_cast<long>(c.frames.size())) << c.output.substr(c.output.size() - 300);
    expectEveryFrameAndContext(c, 150, 1);
    expectListed(c);
  }
}

// A program under the library, with the profiler on, exits within 50 ms of the same program
// alone: the socket thread does not hold the exit back.
TEST(ExitDelay, ProgramExitsWithinFiftyMillisecondsOfTheProgramAlone) {
  REQUIRE_PROGRAM(kEs2Info, "mesa-utils");
  TempDir dir("y3d_exit_delay");
  const std::string out = dir.file("out.txt");
  auto fastest = [&](const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    int64_t best = INT64_MAX;
    for (int i = 0; i < 5; ++i) {
      const int64_t t0 = ycapture::nowMs();
      const int status = run(args, childEnv(env), out, 30);
      const int64_t took = ycapture::nowMs() - t0;
      EXPECT_EQ(status, 0) << readFile(out);
      best = std::min(best, took);
    }
    return best;
  };
  ASSERT_TRUE(waitForFreePort());
  const int64_t alone = fastest({kEs2Info}, {});
  const int64_t off = fastest({kLauncher, "--", kEs2Info}, {{"debug.egl.profiler", "0"}});
  const int64_t on = fastest({kLauncher, "--", kEs2Info}, {{"debug.egl.profiler", "1"}});
  EXPECT_LT(on - off, 50) << "on " << on << " ms, off " << off << " ms";
  // A sanitizer build loads instrumented libraries, which is slower by itself.
  if (kSanitizerRuntime.empty()) {
    EXPECT_LT(on - alone, 50) << "on " << on << " ms, alone " << alone << " ms";
  }
}

}  // namespace

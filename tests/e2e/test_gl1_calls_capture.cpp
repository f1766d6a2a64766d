// End to end, the GL ES 1 calls of our GL ES 1 sample program through the launcher: with the layer
// connected, API tokens and client data on, every captured frame holds the sample's GL ES 1 calls,
// the same calls in the same order each frame (the sample draws alike), the client arrays of its
// draws before them and its EGL swap; the program meanwhile runs to its end without a GL error.
// Each frame's calls are, name for name, those of apitrace's frame of the sample on Mesa (apitrace
// moves the client-array pointer calls it fakes to the draws: those are left out on both sides).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "apitrace_compare.h"
#include "capture_client.h"
#include "e2e_support.h"
#include "ystream_gl1.h"

namespace {

using namespace y3de2e;

const std::string kSample = Y3D_GLES1_SAMPLE_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;

const std::string kApitrace = "/usr/bin/apitrace";
const std::string kEglTracer = "/usr/lib/x86_64-linux-gnu/apitrace/wrappers/egltrace.so";
const std::string kSanitizerRuntime = Y3D_LAUNCH_SANITIZER_RUNTIME;

// The GL ES 1 calls that have an API token, by token id.
const std::map<uint32_t, std::string>& gl1Names() {
  static const std::map<uint32_t, std::string> names = [] {
    std::map<uint32_t, std::string> m;
#define YGL1_NAME_RECORD(name, number) m[0x03050000u | (number)] = #name;
#define YGL1_NAME_FORWARD(name, number)
#define YGL1_NAME_NONE(name, number)
#define Y_GL1(slot, ret, name, params, args, fail, origin, ext, kind, number, ...) YGL1_NAME_##kind(name, number)
#define Y_GL1_NOSLOT Y_GL1
#include "gl1.def"
    return m;
  }();
  return names;
}

// The pointer calls of the client arrays, which apitrace writes at the draws that read them.
bool pointerCall(const std::string& name) {
  static const std::set<std::string> pointers = {"glVertexPointer", "glColorPointer", "glNormalPointer",
                                                 "glTexCoordPointer", "glPointSizePointerOES",
                                                 "glMatrixIndexPointerOES", "glWeightPointerOES"};
  return pointers.count(name) != 0;
}

struct Frame {
  std::vector<uint32_t> calls;  // GL ES 1 API token ids, in order
  std::vector<std::string> names;  // their calls' names, the pointer calls left out
  int arrays = 0;               // client-array data tokens
  int egl = 0;                  // EGL API tokens
};

TEST(Gl1CallsCapture, EveryFrameHoldsTheSamplesGlEs1CallsWithTheirClientArrays) {
  if (!fileExists(kVendorDir + "/egl/libGLESv1_CM_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  TempDir dir("y3d_gl1_calls");
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(waitForFreePort()) << "another program listens on the profiler's port";
  const std::string out = dir.file("program.txt");
  Process app(start(throughLauncher({kSample, "--pbuffer", "--frames", "600"}), sampleEnv(), out));
  ASSERT_GT(app.pid, 0);

  ycapture::Client client;
  ASSERT_TRUE(client.connect(ycapture::kDefaultPort, 30000)) << client.error();
  ASSERT_TRUE(client.sendToken(0x01020002u, nullptr, 0));
  std::vector<ycapture::Token> tokens;
  ASSERT_TRUE(readUntil(client, YGL1_REPORT_INIT, &tokens, 30000)) << readFile(out);
  const uint32_t gl1 = tokens.back().instance;
  const uint32_t on = 1;
  ASSERT_TRUE(client.sendToken(0x02020003u, &on, sizeof on, 0));  // EGL API calls
  for (uint32_t request : {0x03020002u, 0x03020003u, 0x03020006u})  // connect, API tokens, client data
    ASSERT_TRUE(client.sendToken(request, &on, sizeof on, gl1));
  const uint32_t frames[2] = {0, 5};
  ASSERT_TRUE(client.sendToken(0x01020006, frames, sizeof frames, 0));
  tokens.clear();
  ASSERT_TRUE(readUntil(client, 0x01020007, &tokens, 60000)) << readFile(out);

  std::vector<Frame> captured;
  bool inFrame = false;
  for (const ycapture::Token& t : tokens) {
    if (t.id == 0x01020004u) {
      inFrame = true;
      captured.emplace_back();
      continue;
    }
    if (t.id == 0x01020005u) inFrame = false;
    if (!inFrame) continue;
    if ((t.id >> 16) == 0x0205u) ++captured.back().egl;
    if (t.instance != gl1) continue;
    if ((t.id >> 16) == 0x0305u) {
      captured.back().calls.push_back(t.id);
      const auto name = gl1Names().find(t.id);
      const std::string n = name == gl1Names().end() ? "?" : name->second;
      if (!pointerCall(n)) captured.back().names.push_back(n);
    }
    if (t.id >= 0x03040002u && t.id <= 0x03040008u) ++captured.back().arrays;
  }
  ASSERT_EQ(captured.size(), 5u);
  for (size_t f = 0; f < captured.size(); ++f) {
    EXPECT_GT(captured[f].calls.size(), 10u) << "frame " << f;
    EXPECT_GE(captured[f].egl, 1) << "frame " << f << ": its swap";
    EXPECT_GT(captured[f].arrays, 0) << "frame " << f << ": the client arrays of its draws";
    EXPECT_EQ(captured[f].calls, captured[0].calls) << "frame " << f << " calls as the first";
  }
  client.close();
  ASSERT_EQ(finish(app.pid, 120), 0) << readFile(out);
  app.pid = -1;

  // apitrace's second frame of the sample on Mesa alone, its GL ES 1 calls with a token.
  if (!fileExists(kApitrace) || !fileExists(kEglTracer)) GTEST_SKIP() << "apitrace is not installed";
  const std::string trace = dir.file("sample.trace"), dumped = dir.file("dump.txt");
  ASSERT_EQ(run({kSample, "--pbuffer", "--frames", "3"},
                childEnv({{"DISPLAY", ""}, {"TRACE_FILE", trace}, {"LD_PRELOAD", kSanitizerRuntime.empty() ? kEglTracer : kSanitizerRuntime + ":" + kEglTracer}}), dir.file("traced.txt"), 60),
            0)
      << readFile(dir.file("traced.txt"));
  ASSERT_EQ(run({kApitrace, "dump", "-v", "--call-nos=no", "--arg-names=no", trace}, childEnv({}), dumped, 60), 0);
  std::string error;
  const std::vector<y3dapitrace::TracedCall> traced = y3dapitrace::frameAt(readFile(dumped), 1, &error);
  ASSERT_TRUE(error.empty()) << error;
  std::set<std::string> recorded;
  for (const auto& n : gl1Names()) recorded.insert(n.second);
  std::vector<std::string> expected;
  for (const y3dapitrace::TracedCall& c : traced)
    if (!c.fake && recorded.count(c.name) && !pointerCall(c.name)) expected.push_back(c.name);
  ASSERT_FALSE(expected.empty());
  for (size_t f = 0; f < captured.size(); ++f) EXPECT_EQ(captured[f].names, expected) << "frame " << f;
}

}  // namespace

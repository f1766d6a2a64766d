// End to end, the GL ES 1 calls of our GL ES 1 sample program through the launcher: with the layer
// connected, API tokens and client data on, every captured frame holds the sample's GL ES 1 calls,
// the same calls in the same order each frame (the sample draws alike), the client arrays of its
// draws before them and its EGL swap; the program meanwhile runs to its end without a GL error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_client.h"
#include "e2e_support.h"
#include "ystream_gl1.h"

namespace {

using namespace y3de2e;

const std::string kSample = Y3D_GLES1_SAMPLE_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;

struct Frame {
  std::vector<uint32_t> calls;  // GL ES 1 API token ids, in order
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
    if ((t.id >> 16) == 0x0305u) captured.back().calls.push_back(t.id);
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
}

}  // namespace

// Our OpenCL sample under the launcher with blocking start, captured with the capture client's
// OpenCL capture: the token file holds the module's registration, the sample's recorded calls
// with their timing records, the device records and the capture end, and the sample computes what
// it computes on PoCL alone.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_client.h"
#include "e2e_support.h"

namespace {

using namespace y3de2e;

TEST(ClCapture, TheSampleUnderBlockingStartIsCapturedWithItsCalls) {
  ASSERT_TRUE(waitForFreePort());
  TempDir dir("y3d_cl_capture");
  ASSERT_TRUE(dir.ok());
  const std::vector<std::string> args = {Y3D_CL_SAMPLE_PROGRAM, "--iterations", "2", "--pause-ms", "10"};
  const std::string direct = dir.file("direct.txt"), launched = dir.file("launched.txt");
  const std::string captured = dir.file("captured.txt"), file = dir.file("cl.ystream");
  ASSERT_EQ(run(args, childEnv({}), direct, 300), 0) << readFile(direct);

  std::vector<std::string> launch = {Y3D_LAUNCH_PROGRAM, "--"};
  launch.insert(launch.end(), args.begin(), args.end());
  const pid_t app = start(launch, profiledEnv({{"OMBREL_PROFILER_ENABLE_BLOCKING", "1"}}), launched);
  ASSERT_GT(app, 0);
  const pid_t client = start({Y3D_CAPTURE_PROGRAM, "--cl", "--out", file, "--timeout", "120"}, childEnv({}), captured);
  ASSERT_GT(client, 0);
  EXPECT_EQ(finish(app, 300), 0) << readFile(launched);
  ASSERT_EQ(finish(client, 300), 0) << readFile(captured);

  // The sample waited for the capture, then computed what it computes on PoCL alone.
  const std::string out = readFile(launched);
  EXPECT_NE(out.find("Pending yxprofiler connection and capture signal...."), std::string::npos) << out;
  EXPECT_NE(out.find("Connected and capture signal received"), std::string::npos) << out;
  EXPECT_EQ(linesWith(out, "checksum "), linesWith(readFile(direct), "checksum ")) << out;

  std::vector<ycapture::Token> tokens;
  std::string error;
  ASSERT_TRUE(ycapture::readTokenFile(file, &tokens, &error)) << error;
  std::vector<uint32_t> registration;
  for (const auto& t : tokens)
    if ((t.id >> 16) == 0x0801u && t.id != 0x08010002u && t.id != 0x08010009u) registration.push_back(t.id);
  ASSERT_GE(registration.size(), 5u);
  EXPECT_EQ(std::vector<uint32_t>(registration.begin(), registration.begin() + 5),
            (std::vector<uint32_t>{0x08010003u, 0x08010004u, 0x08010007u, 0x0801000Au, 0x08010006u}));
  // Recorded calls, each followed (not necessarily at once) by its timing record, ids increasing.
  std::vector<uint32_t> ids, timed;
  size_t platformCalls = 0, deviceRecords = 0;
  for (const auto& t : tokens) {
    if ((t.id >> 16) == 0x0805u) {
      ids.push_back(t.word(0));
      if (t.id == 0x08050002u) ++platformCalls;
    }
    if (t.id == 0x08060002u) timed.push_back(t.word(6));
    if (t.id == 0x08010002u) ++deviceRecords;
  }
  EXPECT_GE(platformCalls, 1u);
  EXPECT_GE(ids.size(), 5u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(ids, timed);
  EXPECT_GE(deviceRecords, 1u);
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens.back().id, 0x08020005u);  // the capture end closes the file

  // The listing names the calls.
  const std::string listing = dir.file("listing.txt");
  ASSERT_EQ(run({Y3D_LIST_PROGRAM, file}, childEnv({}), listing, 60), 0) << readFile(listing);
  EXPECT_NE(readFile(listing).find("clGetPlatformIDs"), std::string::npos) << readFile(listing);
}

// The capture client's --cl-seconds ends the capture while the program still runs; --cl-command
// sends its commands after the report flags and before the begin of capture, so turning the API
// calls off (with or without a payload) leaves a capture of the device records and the capture
// end only, closed at the program's exit.
TEST(ClCapture, SecondsAndCommandsShapeTheCapture) {
  const std::string zeroReports(72, '0');  // the nine words of 0x08020007, all 0
  const struct {
    const char* name;
    std::vector<std::string> client;  // options after --cl
    const char* iterations;
    const char* pauseMs;
    bool endsBeforeTheProgram;
    bool apiCalls;
  } cases[] = {
      {"seconds", {"--cl-seconds", "2"}, "400", "20", true, true},
      {"API calls off", {"--cl-command", "0x08020009"}, "2", "10", false, false},
      {"report flags with a payload", {"--cl-command", "0x08020007:" + zeroReports}, "2", "10", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(waitForFreePort());
    TempDir dir("y3d_cl_capture_options");
    ASSERT_TRUE(dir.ok());
    const std::string launched = dir.file("launched.txt"), captured = dir.file("captured.txt"), file = dir.file("cl.ystream");
    const pid_t app = start({Y3D_LAUNCH_PROGRAM, "--", Y3D_CL_SAMPLE_PROGRAM, "--iterations", c.iterations, "--pause-ms", c.pauseMs},
                            profiledEnv({{"OMBREL_PROFILER_ENABLE_BLOCKING", "1"}}), launched);
    ASSERT_GT(app, 0);
    std::vector<std::string> client = {Y3D_CAPTURE_PROGRAM, "--cl", "--out", file, "--timeout", "120"};
    client.insert(client.end(), c.client.begin(), c.client.end());
    const pid_t capture = start(client, childEnv({}), captured);
    ASSERT_GT(capture, 0);
    ASSERT_EQ(finish(capture, 300), 0) << readFile(captured);
    if (c.endsBeforeTheProgram) {
      EXPECT_TRUE(running(app)) << readFile(launched);  // (a capture ended at exit may still be leaving)
    }
    EXPECT_EQ(finish(app, 300), 0) << readFile(launched);

    std::vector<ycapture::Token> tokens;
    std::string error;
    ASSERT_TRUE(ycapture::readTokenFile(file, &tokens, &error)) << error;
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.back().id, 0x08020005u);
    const auto count = [&](auto pred) { return std::count_if(tokens.begin(), tokens.end(), pred); };
    EXPECT_EQ(count([](const ycapture::Token& t) { return t.id == 0x08020005u; }), 1);
    EXPECT_GE(count([](const ycapture::Token& t) { return t.id == 0x08010002u; }), 1);
    const auto api = count([](const ycapture::Token& t) { return (t.id >> 16) == 0x0805u || t.id == 0x08060002u; });
    if (c.apiCalls)
      EXPECT_GT(api, 0);
    else
      EXPECT_EQ(api, 0);
  }
}

}  // namespace

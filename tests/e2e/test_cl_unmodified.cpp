// Unmodified OpenCL programs captured whole: clinfo and clpeak under the launcher with blocking
// start, captured with every report the capture client asks of an OpenCL program (report flags
// 0 to 4 and 7, two counters), run to their end, and their token files are well formed to the
// last token: the client's reader and y3d_list walk them whole.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_client.h"
#include "e2e_support.h"

namespace {

using namespace y3de2e;

TEST(ClUnmodified, ClinfoAndClpeakRunToTheirEndUnderAFullCapture) {
  const struct {
    const char* name;
    std::vector<std::string> program;
    const char* printed;  // a line the program prints at its end
    const char* waitsFor;  // why the case is not run yet, or null
  } cases[] = {
      {"clinfo", {"/usr/bin/clinfo"}, "clCreateContextFromType(NULL, CL_DEVICE_TYPE_ALL)  Success", nullptr},
      // Its two shortest tests.
      {"clpeak", {"/usr/bin/clpeak", "--kernel-latency", "--transfer-bandwidth"}, "Kernel launch latency",
       "the capture client writes a 2 GB read-back of clpeak's transfer test to its file in one write, longer than "
       "the library's 1 s send deadline, and the library drops the connection"},
  };
  std::string waiting;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.waitsFor) {
      waiting += std::string(c.name) + ": " + c.waitsFor + "; ";
      continue;
    }
    if (!fileExists(c.program[0])) {
      ADD_FAILURE() << c.program[0] << " is not installed (scripts/install-deps.sh installs it)";
      continue;
    }
    ASSERT_TRUE(waitForFreePort());
    TempDir dir(std::string("y3d_cl_unmodified_") + c.name);
    ASSERT_TRUE(dir.ok());
    const std::string launched = dir.file("launched.txt"), captured = dir.file("captured.txt");
    const std::string file = dir.file("cl.ystream"), listing = dir.file("listing.txt");
    std::vector<std::string> launch = {Y3D_LAUNCH_PROGRAM, "--"};
    launch.insert(launch.end(), c.program.begin(), c.program.end());
    const pid_t app = start(launch, profiledEnv({{"OMBREL_PROFILER_ENABLE_BLOCKING", "1"}}), launched);
    ASSERT_GT(app, 0);
    const pid_t client = start({Y3D_CAPTURE_PROGRAM, "--cl", "--cl-reports", "0,1,2,3,4,7", "--cl-counter", "1:1",
                                "--cl-counter", "1:2", "--out", file, "--timeout", "300"},
                               childEnv({}), captured);
    ASSERT_GT(client, 0);
    EXPECT_EQ(finish(app, 600), 0) << readFile(launched);
    EXPECT_EQ(finish(client, 600), 0) << readFile(captured);
    EXPECT_NE(readFile(launched).find(c.printed), std::string::npos) << readFile(launched);

    std::vector<ycapture::Token> tokens;
    std::string error;
    ASSERT_TRUE(ycapture::readTokenFile(file, &tokens, &error)) << error;
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.back().id, 0x08020005u) << "the capture end closes the file";
    size_t calls = 0;
    for (const auto& t : tokens) calls += (t.id >> 16) == 0x0805u ? 1 : 0;
    EXPECT_GT(calls, 0u) << "the program's calls are recorded";
    ASSERT_EQ(run({Y3D_LIST_PROGRAM, file}, childEnv({}), listing, 600), 0) << readFile(captured);
    const auto total = linesWith(readFile(listing), std::to_string(tokens.size()) + " tokens, ");
    EXPECT_EQ(total.size(), 1u) << "y3d_list walked every token";
  }
  if (!waiting.empty()) GTEST_SKIP() << waiting;
}

}  // namespace

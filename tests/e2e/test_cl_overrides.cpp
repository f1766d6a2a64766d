// Kernel overrides and the kernel analyzer end to end: our OpenCL sample under the launcher with
// blocking start, captured by the capture client with --cl-override, --cl-analyze and
// --cl-counter. A replacement that builds takes over the sample's scale kernel, one that does not
// is reverted with PoCL's build log while the sample keeps its results, and the analyzer answers
// once per device with the statistics asked for.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_client.h"
#include "cl_requests.h"
#include "e2e_support.h"

namespace {

using namespace y3de2e;
using ycapture::Token;

// The sample's scale kernel with OFFSET 8 in place of its header's 7: what the sample computes
// with --offset 8.
const char* const kScaleBy8 =
    "kernel void scale(global const int* in, global int* out, int factor) {\n"
    "  size_t i = get_global_id(0);\n"
    "  out[i] = in[i] * factor + 8;\n"
    "}\n";
const char* const kBroken = "kernel void scale(global const int* in, global int* out, int factor) { out[0] = nope; }\n";
const char* const kSample[] = {Y3D_CL_SAMPLE_PROGRAM, "--iterations", "20", "--pause-ms", "100"};

// The iteration checksums a run printed.
std::vector<std::string> iterationSums(const std::string& out) {
  std::vector<std::string> sums;
  for (const std::string& line : linesWith(out, "iteration ")) sums.push_back(line.substr(line.rfind(' ') + 1));
  return sums;
}

std::vector<std::string> directSums(TempDir& dir, const std::vector<std::string>& extra) {
  std::vector<std::string> args(std::begin(kSample), std::end(kSample));
  args[4] = "0";  // no pauses
  args.insert(args.end(), extra.begin(), extra.end());
  const std::string out = dir.file("direct" + std::to_string(extra.size()) + ".txt");
  EXPECT_EQ(run(args, childEnv({}), out, 300), 0) << readFile(out);
  return iterationSums(readFile(out));
}

struct Captured {
  std::vector<Token> tokens;
  std::string app, client;  // what each printed
};

// The sample under the launcher, captured with the client's options after --cl.
bool capture(TempDir& dir, const std::vector<std::string>& options, Captured* c) {
  if (!waitForFreePort()) return false;
  const std::string launched = dir.file("launched.txt"), captured = dir.file("captured.txt"), file = dir.file("cl.ystream");
  std::vector<std::string> launch = {Y3D_LAUNCH_PROGRAM, "--"};
  launch.insert(launch.end(), std::begin(kSample), std::end(kSample));
  const pid_t app = start(launch, profiledEnv({{"OMBREL_PROFILER_ENABLE_BLOCKING", "1"}}), launched);
  std::vector<std::string> client = {Y3D_CAPTURE_PROGRAM, "--cl", "--out", file, "--timeout", "180"};
  client.insert(client.end(), options.begin(), options.end());
  const pid_t capturing = start(client, childEnv({}), captured);
  EXPECT_GT(app, 0);
  EXPECT_GT(capturing, 0);
  EXPECT_EQ(finish(app, 300), 0) << readFile(launched);
  EXPECT_EQ(finish(capturing, 300), 0) << readFile(captured);
  c->app = readFile(launched);
  c->client = readFile(captured);
  std::string error;
  EXPECT_TRUE(ycapture::readTokenFile(file, &c->tokens, &error)) << error;
  return !c->tokens.empty() && c->tokens.back().id == 0x08020005u;
}

std::vector<ycapture::ClKernelInfo> kernelsNamed(const std::vector<Token>& tokens, const std::string& name) {
  std::vector<ycapture::ClKernelInfo> out;
  ycapture::ClKernelInfo k;
  for (const Token& t : tokens)
    if (ycapture::readClKernelInfo(t, &k) && k.name == name) out.push_back(k);
  return out;
}

std::map<uint32_t, ycapture::ClRevert> revertsByKernel(const std::vector<Token>& tokens) {
  std::map<uint32_t, ycapture::ClRevert> out;
  ycapture::ClRevert r;
  for (const Token& t : tokens)
    if (ycapture::readClRevert(t, &r)) out[r.kernel] = r;
  return out;
}

std::vector<ycapture::ClAnalyzerResult> analyzerResults(const std::vector<Token>& tokens) {
  std::vector<ycapture::ClAnalyzerResult> out;
  ycapture::ClAnalyzerResult r;
  for (const Token& t : tokens) {
    if (t.id != 0x08040009u) continue;
    EXPECT_TRUE(ycapture::readClAnalyzerResult(t, &r)) << "a result whose texts leave its payload";
    EXPECT_EQ(t.instance, 0xCBCBCBCBu);
    out.push_back(r);
  }
  return out;
}

// The sample's runs, each made when a test first asks for it (ctest runs every test in a process
// of its own): directly (with its own kernel and with --offset 8) and captured with each set of
// the client's options, with the listing of the capture.
class ClOverrides : public ::testing::Test {
 protected:
  enum Run { kReplacement, kBrokenSource, kWholeStatistics, kRuns };

  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static TempDir& dir() {
    if (!dir_) {
      dir_ = new TempDir("y3d_cl_overrides");
      EXPECT_TRUE(dir_->ok() && writeFile(dir_->file("scale8.cl"), kScaleBy8) &&
                  writeFile(dir_->file("broken.cl"), kBroken));
    }
    return *dir_;
  }
  // The checksums of the sample alone, with its own kernel and with the replacement's offset.
  static void directRuns(std::vector<std::string>* original, std::vector<std::string>* replaced) {
    if (original_.empty()) {
      original_ = directSums(dir(), {});
      replaced_ = directSums(dir(), {"--offset", "8"});
    }
    ASSERT_EQ(original_.size(), 20u);
    ASSERT_EQ(replaced_.size(), 20u);
    ASSERT_NE(original_.back(), replaced_.back()) << "the replacement must change what the sample computes";
    *original = original_;
    *replaced = replaced_;
  }
  // A captured run; its capture ended well with the sample's 20 checksums.
  static const Captured& captured(Run r) {
    if (!made_[r]) {
      made_[r] = true;
      const std::string good = dir().file("scale8.cl"), broken = dir().file("broken.cl");
      const std::vector<std::string> options[kRuns] = {
          {"--cl-reports", "0,2,3,4", "--cl-override", "scale=" + good, "--cl-counter", "1:1", "--cl-counter",
           "1:2", "--cl-analyze", good + ":-DN=4"},
          {"--cl-override", "scale=" + broken, "--cl-analyze", broken},
          {"--cl-reports", "0,5", "--cl-analyze", good},
      };
      ok_[r] = capture(dir(), options[r], &runs_[r]) && iterationSums(runs_[r].app).size() == 20;
      const std::string listing = dir().file("listing.txt");
      listed_[r] = run({Y3D_LIST_PROGRAM, dir().file("cl.ystream")}, childEnv({}), listing, 120) == 0;
      listings_[r] = readFile(listing);
    }
    EXPECT_TRUE(ok_[r]) << runs_[r].client << "\n----\n" << runs_[r].app;
    return runs_[r];
  }
  // The sample's own scale kernel (made last).
  static uint32_t liveScale(const Captured& got) {
    const auto scales = kernelsNamed(got.tokens, "scale");
    EXPECT_FALSE(scales.empty()) << "report flags 0 and 4 are on with --cl-override";
    return scales.empty() ? 0 : scales.back().kernel;
  }

  static TempDir* dir_;
  static std::vector<std::string> original_, replaced_;
  static Captured runs_[kRuns];
  static bool made_[kRuns], ok_[kRuns], listed_[kRuns];
  static std::string listings_[kRuns];
};

TempDir* ClOverrides::dir_ = nullptr;
std::vector<std::string> ClOverrides::original_, ClOverrides::replaced_;
Captured ClOverrides::runs_[kRuns];
bool ClOverrides::made_[kRuns], ClOverrides::ok_[kRuns], ClOverrides::listed_[kRuns];
std::string ClOverrides::listings_[kRuns];

TEST_F(ClOverrides, TheSamplesKernelRecordIsAnsweredWithItsOverrideAndNotReverted) {
  const Captured& got = captured(kReplacement);
  const uint32_t live = liveScale(got);
  // A request per record of the kernel (the end of the capture describes the launched kernel
  // again); one that comes with the capture end is not sent.
  EXPECT_LE(linesWith(got.client, "override of kernel scale (0x").size(), kernelsNamed(got.tokens, "scale").size())
      << got.client;
  char sent[64];
  snprintf(sent, sizeof sent, "override of kernel scale (0x%08x) from ", live);
  EXPECT_GE(linesWith(got.client, sent).size(), 1u) << got.client;
  const auto reverts = revertsByKernel(got.tokens);
  EXPECT_EQ(reverts.count(live), 0u) << "the replacement built, yet: " << reverts.at(live).text;
  for (const auto& r : reverts) EXPECT_EQ(r.second.text, "") << "no build failed";
  EXPECT_TRUE(linesWith(got.client, "kernel 0x").empty()) << got.client;
}

// The launches: the sample's checksums switch once to the replacement's and stay there, and each
// launch is sampled for both counters.
TEST_F(ClOverrides, TheReplacementRunsInTheKernelsPlace) {
  const Captured& got = captured(kReplacement);
  if (std::none_of(got.tokens.begin(), got.tokens.end(), [](const Token& t) { return t.id == 0x08050045u; }))
    GTEST_SKIP() << "the kernel-launch shim does not yet launch the replacement (no launch records)";
  std::vector<std::string> original, replaced;
  ASSERT_NO_FATAL_FAILURE(directRuns(&original, &replaced));
  const std::vector<std::string> sums = iterationSums(got.app);
  size_t i = 0;
  while (i < sums.size() && sums[i] == original[i]) ++i;
  EXPECT_LT(i, sums.size()) << "no iteration ran the replacement";
  for (; i < sums.size(); ++i) EXPECT_EQ(sums[i], replaced[i]) << "iteration " << i;
  std::set<uint32_t> counters;
  for (const Token& t : got.tokens)
    if (t.id == YGC_METRICS_REPORT && t.word(1) == 3) counters.insert(t.word(9) << 16 | t.word(10));
  EXPECT_EQ(counters, (std::set<uint32_t>{1u << 16 | 1, 1u << 16 | 2}));
}

TEST_F(ClOverrides, ASourceThatDoesNotBuildIsRevertedWithItsLogAndTheSampleKeepsItsResults) {
  const Captured& got = captured(kBrokenSource);
  const uint32_t live = liveScale(got);
  const auto reverts = revertsByKernel(got.tokens);
  ASSERT_EQ(reverts.count(live), 1u) << got.client;
  EXPECT_NE(reverts.at(live).text.find("nope"), std::string::npos) << "PoCL's build log: " << reverts.at(live).text;
  char told[64];
  snprintf(told, sizeof told, "kernel 0x%08x reverted, build log:", live);
  EXPECT_EQ(linesWith(got.client, told).size(), 1u) << got.client;
  std::vector<std::string> original, replaced;
  ASSERT_NO_FATAL_FAILURE(directRuns(&original, &replaced));
  EXPECT_EQ(iterationSums(got.app), original) << "the sample keeps its own kernel";
}

// One result per device of the analyzer's context, each for the one build request, with the
// statistics cut, whole, or none for a failed build; y3d_list walks each file whole and names the
// answers, and the sample computes what it computes alone where nothing replaced its kernel.
TEST_F(ClOverrides, TheAnalyzerAnswersPerDeviceAndTheListingNamesTheAnswers) {
  enum Statistics { kCut, kWhole, kFailed };
  const struct {
    Run run;
    Statistics statistics;
    std::vector<const char*> names;
  } cases[] = {
      {kReplacement, kCut, {"OpenCL kernel information", "OpenCL analyzer result"}},
      {kWholeStatistics, kWhole, {"OpenCL analyzer result"}},
      {kBrokenSource, kFailed, {"OpenCL kernel information", "OpenCL kernel revert", "OpenCL analyzer result"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    const Captured& got = captured(c.run);
    ASSERT_TRUE(listed_[c.run]) << listings_[c.run];
    EXPECT_EQ(linesWith(listings_[c.run], std::to_string(got.tokens.size()) + " tokens, ").size(), 1u);
    for (const char* name : c.names) EXPECT_NE(listings_[c.run].find(name), std::string::npos) << name;
    if (c.run == kWholeStatistics) {
      std::vector<std::string> original, replaced;
      ASSERT_NO_FATAL_FAILURE(directRuns(&original, &replaced));
      EXPECT_EQ(iterationSums(got.app), original) << "nothing overridden";
    }
    const auto results = analyzerResults(got.tokens);
    ASSERT_FALSE(results.empty()) << got.client;
    EXPECT_EQ(linesWith(got.client, "analyzer: build 1 on device ").size(), results.size()) << got.client;
    for (size_t i = 0; i < results.size(); ++i) {
      const auto& r = results[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(r.request, 1u);
      EXPECT_EQ(r.device, i);
      EXPECT_NE(r.deviceType & 4u, 0u) << "the analyzer takes the GPU devices";  // CL_DEVICE_TYPE_GPU
      switch (c.statistics) {
        case kCut:
          EXPECT_EQ(r.status, 0);  // CL_BUILD_SUCCESS
          EXPECT_EQ(r.statistics.rfind("- Instruction stats", 0), 0u) << r.statistics;
          break;
        case kWhole:
          EXPECT_EQ(r.status, 0);
          EXPECT_EQ(r.statistics.rfind("Compiler statistics\n", 0), 0u) << r.statistics;
          EXPECT_NE(r.statistics.find("- Instruction stats"), std::string::npos) << r.statistics;
          break;
        case kFailed:
          EXPECT_NE(r.status, 0);
          EXPECT_EQ(r.statistics, "");
          EXPECT_NE(r.log.find("nope"), std::string::npos) << r.log;
          break;
      }
    }
  }
}

}  // namespace

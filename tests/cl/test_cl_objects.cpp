// Kernel overrides and the kernel analyzer on the stand-in OpenCL driver over PoCL: a replacement
// that builds and runs, one that does not build (reverted with PoCL's build log), the modes that
// switch a replacement off and on again without a rebuild, reverts of unknown kernels and of all,
// requests that do not hold what they claim, the settings left pending by a capture change, and
// the analyzer's answer per device.
#include <string.h>
#include <unistd.h>

#include <string>

#include "cl_layer_fixture.h"

namespace {

using y3dtest::Token;

constexpr uint32_t kRevert = 0x08020010u, kAnalyzerResult = 0x08040009u;
constexpr int kBuildProgram = 32;

const char* const kAddTen = "__kernel void add_one(__global int* data) { data[get_global_id(0)] += 10; }\n";
const char* const kAddHundred = "__kernel void add_one(__global int* data) { data[get_global_id(0)] += 100; }\n";
// A source that does not build, of this process's own: PoCL's kernel cache, shared with other test
// processes, never answers for it.
std::string broken() {
  return "// " + std::to_string(getpid()) + " " + std::to_string(y3dToolsDrvGetTimeUS()) +
         "\n__kernel void add_one(__global int* data) { data[get_global_id(0)] += ; }\n";
}

uint32_t low32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// A kernel-override request token: {0, mode, context, kernel id, source length, name[256]}, then
// the source; claimedLength replaces the source length word when not ~0.
std::vector<uint8_t> request(uint32_t mode, uint32_t kernelId, const std::string& source,
                             const std::string& name = "add_one", uint32_t claimedLength = ~0u) {
  std::vector<uint8_t> token(12 + 276 + source.size(), 0);
  const uint32_t header[3] = {0x0802000Fu, static_cast<uint32_t>(276 + source.size()), 0xCBCBCBCBu};
  const uint32_t words[5] = {0, mode, 0x1234u, kernelId,
                             claimedLength == ~0u ? static_cast<uint32_t>(source.size()) : claimedLength};
  memcpy(token.data(), header, 12);
  memcpy(token.data() + 12, words, 20);
  memcpy(token.data() + 32, name.data(), std::min<size_t>(name.size(), 256));
  memcpy(token.data() + 288, source.data(), source.size());
  return token;
}

struct Revert {
  uint32_t kernelId;
  std::string text;
};

class ClObjects : public ClLayerTest {
 protected:
  void SetUp() override {
    ClLayerTest::SetUp();
    objects = instance->objects;
    ASSERT_NE(objects, nullptr);
    instance->programs.addSentKernel(kernel);
    id = low32(kernel);
    // As the argument shim keeps it: replacements get it when built or switched on.
    yclToolsObjectsSetKernelArg(objects, kernel, 0, sizeof buffer, &buffer);
  }
  // Each test starts with an instance of its own, whose replacements the release takes away.
  void TearDown() override {
    yclToolsRelease(nullptr);
    ClLayerTest::TearDown();
  }
  void send(const std::vector<uint8_t>& token) {
    ASSERT_TRUE(yclToolsObjectsQueueKernelOverride(objects, token.data(), token.size()));
    yclToolsObjectsKernelOverride(instance);
  }
  // The revert records since from, each checked for its layout.
  std::vector<Revert> reverts(size_t from) {
    std::vector<Revert> out;
    for (const Token& t : only(since(from), {kRevert})) {
      EXPECT_EQ(t.instance, 0xCBCBCBCBu);
      EXPECT_EQ(t.word(0), 0u);
      EXPECT_EQ(t.payload.size(), 12u + t.word(2));
      out.push_back({t.word(1), std::string(reinterpret_cast<const char*>(t.payload.data()) + 12,
                                            t.payload.size() > 12 ? t.payload.size() - 12 : 0)});
    }
    return out;
  }
  // The kernel the shims would launch, and the change one launch of it makes to the buffer.
  cl_int launchedChange() {
    cl_kernel used = yclToolsObjectsAcquireKernel(objects, kernel);
    const cl_int before = contents()[0];
    EXPECT_EQ(launch(session->queue, used ? used : kernel), CL_SUCCESS);
    const cl_int change = contents()[0] - before;
    if (used) clReleaseKernel(used);
    return change;
  }
  // Releases the instance, and with it the replacements: the ledger must then balance.
  void releaseAndExpectBalanced() {
    clFinish(session->queue);
    yclToolsRelease(nullptr);
    expectBalanced(ledger());
  }

  _YCLToolsObjectsState* objects = nullptr;
  uint32_t id = 0;
};

TEST_F(ClObjects, AReplacementRunsUntilSwitchedOffAndComesBackWithoutARebuild) {
  const size_t from = mark();
  EXPECT_EQ(launchedChange(), 1);
  send(request(1, id, kAddTen));
  EXPECT_EQ(launchedChange(), 10);
  cl_program replacementProgram = yclToolsObjectsAcquireProgram(objects, program);
  ASSERT_NE(replacementProgram, nullptr);
  EXPECT_NE(replacementProgram, program);
  EXPECT_EQ(clText([&](size_t n, void* v, size_t* r) { return clGetProgramInfo(replacementProgram, CL_PROGRAM_SOURCE, n, v, r); }),
            kAddTen);
  clReleaseProgram(replacementProgram);

  send(request(0, id, ""));  // off
  EXPECT_EQ(launchedChange(), 1);
  EXPECT_EQ(yclToolsObjectsAcquireProgram(objects, program), nullptr);
  send(request(2, id, ""));  // on again
  EXPECT_EQ(launchedChange(), 10);
  EXPECT_EQ(ledger().calls[kBuildProgram], 1u);

  // A new source replaces the replacement (the previous one is released).
  send(request(1, id, kAddHundred));
  EXPECT_EQ(launchedChange(), 100);
  EXPECT_EQ(ledger().calls[kBuildProgram], 2u);
  EXPECT_TRUE(reverts(from).empty());

  // A revert switches the kernel and its program off.
  yclToolsObjectsRevertKernelOverride(objects, id, nullptr);
  EXPECT_EQ(launchedChange(), 1);
  EXPECT_EQ(yclToolsObjectsAcquireProgram(objects, program), nullptr);
  const std::vector<Revert> r = reverts(from);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kernelId, id);
  EXPECT_EQ(r[0].text, "");
  releaseAndExpectBalanced();
}

TEST_F(ClObjects, ASourceThatDoesNotBuildIsRevertedWithPoclsBuildLog) {
  send(request(1, id, kAddTen));
  const size_t from = mark();
  send(request(1, id, broken()));
  const std::vector<Revert> r = reverts(from);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kernelId, id);
  EXPECT_NE(r[0].text.find("error"), std::string::npos) << r[0].text;
  EXPECT_EQ(r[0].text.find('\0'), std::string::npos);  // without its terminator
  // The application's kernel runs again, and the program that did not build is gone.
  EXPECT_EQ(launchedChange(), 1);
  releaseAndExpectBalanced();
}

TEST_F(ClObjects, RequestsThatCannotBeCarriedOutAreReverted) {
  struct Case {
    const char* what;
    std::vector<uint8_t> token;
    uint32_t revertedId;
    bool withText;
    uint64_t programsMade;
  };
  const Case cases[] = {
      {"a kernel the profiler was not told about", request(1, id + 8, kAddTen), id + 8, false, 0},
      {"mode 1 without source", request(1, id, ""), id, false, 0},
      {"a source longer than the payload", request(1, id, kAddTen, "add_one", 4096), id, false, 0},
      {"a function the source lacks", request(1, id, kAddTen, "add_two"), id, true, 1},
      {"a name of 256 bytes without its end", request(1, id, kAddTen, std::string(300, 'k')), id, true, 1},
      {"switching on a replacement never built", request(2, id, ""), id, false, 0},
  };
  for (const Case& c : cases) {
    ystandinCLTestLedger(1);
    const size_t from = mark();
    send(c.token);
    const std::vector<Revert> r = reverts(from);
    ASSERT_EQ(r.size(), 1u) << c.what;
    EXPECT_EQ(r[0].kernelId, c.revertedId) << c.what;
    EXPECT_EQ(!r[0].text.empty(), c.withText) << c.what << ": " << r[0].text;
    EXPECT_EQ(ledger().made[YSTANDIN_CL_PROGRAMS], c.programsMade) << c.what;
    expectBalanced(ledger());
    EXPECT_EQ(launchedChange(), 1) << c.what;
  }
}

TEST_F(ClObjects, ArgumentsReachTheReplacementWhenSetAndWhenSwitchedOn) {
  cl_int e = CL_SUCCESS;
  cl_mem other = clCreateBuffer(session->context, CL_MEM_READ_WRITE, sizeof(cl_int) * kItems, nullptr, &e);
  ASSERT_EQ(e, CL_SUCCESS);
  const cl_int zero = 0;
  ASSERT_EQ(clEnqueueFillBuffer(session->queue, other, &zero, sizeof zero, 0, sizeof(cl_int) * kItems, 0, nullptr,
                                nullptr),
            CL_SUCCESS);
  send(request(1, id, kAddTen));
  auto setArg = [&](cl_mem m) {
    ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof m, &m), CL_SUCCESS);
    yclToolsObjectsSetKernelArg(objects, kernel, 0, sizeof m, &m);
  };
  // Set while the replacement is in use, and while it is off: both kernels take it.
  setArg(other);
  send(request(0, id, ""));
  setArg(buffer);
  send(request(2, id, ""));
  EXPECT_EQ(launchedChange(), 10);
  setArg(other);
  EXPECT_EQ(launchedChange(), 0);  // the change went to the other buffer
  send(request(0, id, ""));
  EXPECT_EQ(launchedChange(), 0);
  setArg(buffer);
  EXPECT_EQ(launchedChange(), 1);
  std::vector<cl_int> out(kItems);
  ASSERT_EQ(clEnqueueReadBuffer(session->queue, other, CL_TRUE, 0, sizeof(cl_int) * kItems, out.data(), 0, nullptr,
                                nullptr),
            CL_SUCCESS);
  EXPECT_EQ(out[0], 11);
  clReleaseMemObject(other);
  releaseAndExpectBalanced();
}

TEST_F(ClObjects, RevertingKernelZeroRevertsEveryKernel) {
  send(request(1, id, kAddTen));
  const size_t from = mark();
  yclToolsObjectsRevertKernelOverride(objects, 0, nullptr);
  const std::vector<Revert> r = reverts(from);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kernelId, id);
  EXPECT_EQ(launchedChange(), 1);
  // An unknown id is answered without making an entry.
  yclToolsObjectsRevertKernelOverride(objects, 0x5EED, "x");
  EXPECT_EQ(reverts(from).back().text, "x");
  EXPECT_EQ(y3dToolsTableFindEntry(objects->kernels, 0x5EED), nullptr);
}

TEST_F(ClObjects, AKernelMadeOnAnOverriddenHandleStartsWithoutItsOverride) {
  send(request(1, id, kAddTen));
  EXPECT_EQ(launchedChange(), 10);
  yclToolsObjectsResetKernel(objects, kernel);
  EXPECT_EQ(launchedChange(), 1);
  send(request(2, id, ""));  // nothing left to switch on
  EXPECT_EQ(launchedChange(), 1);
  releaseAndExpectBalanced();
}

TEST_F(ClObjects, ProcessingAppliesSettingsLeftPendingByACapture) {
  const uint32_t flags[8] = {1, 0, 1, 0, 0, 0, 0, 0};
  instance->setupReports(flags);
  instance->dirty.store(1);
  send(request(1, id + 8, kAddTen));
  EXPECT_EQ(instance->dirty.load(), 0u);
  EXPECT_TRUE(instance->active.report(YCL_REPORT_BUFFERS));
  const uint32_t none[8] = {};
  instance->setupReports(none);
  instance->dirty.store(1);
  yclToolsNewFrame();
}

TEST_F(ClObjects, TheProfilersCommandsReachTheOverridesAndTheAnalyzer) {
  const size_t from = mark();
  const std::vector<uint8_t> override = request(1, id, kAddTen);
  yclToolsYXDecodeStream(override.data(), override.size());
  EXPECT_EQ(launchedChange(), 10);
  // A request one byte short of its head ends the run: the revert after it is not reached.
  std::vector<uint8_t> run = request(0, id, "");
  run.resize(run.size() - 1);
  const uint32_t shortSize = 275;
  memcpy(run.data() + 4, &shortSize, 4);
  const std::vector<uint8_t> off = request(0, id, "");
  run.insert(run.end(), off.begin(), off.end());
  yclToolsYXDecodeStream(run.data(), run.size());
  EXPECT_EQ(launchedChange(), 10);

  // The analyzer: a build before its start is ignored; the start, then a build with options.
  const std::string source = kAddTen, options = "-w";
  std::vector<uint8_t> build(12 + 20 + source.size() + options.size());
  const uint32_t head[8] = {0x08040008u, static_cast<uint32_t>(build.size() - 12), 0xCBCBCBCBu, 0, 5, 6,
                            static_cast<uint32_t>(source.size()), static_cast<uint32_t>(options.size())};
  memcpy(build.data(), head, sizeof head);
  memcpy(build.data() + 32, source.data(), source.size());
  memcpy(build.data() + 32 + source.size(), options.data(), options.size());
  yclToolsYXDecodeStream(build.data(), build.size());
  EXPECT_TRUE(only(since(from), {kAnalyzerResult}).empty());
  const uint32_t init[6] = {0x0804000Au, 12, 0xCBCBCBCBu, 0, 0, 0};
  yclToolsYXDecodeStream(init, sizeof init);
  EXPECT_TRUE(instance->analyzer.initialised());
  yclToolsYXDecodeStream(build.data(), build.size());
  const std::vector<Token> results = only(since(from), {kAnalyzerResult});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].word(3), 5u);
  EXPECT_EQ(results[0].word(4), 6u);
  EXPECT_TRUE(reverts(from).empty());
}

// A capture with API calls and programs reported (report flags 0 and 4).
class ClOverriddenProgram : public cltest::ClCapture {
 protected:
  ClOverriddenProgram() : ClCapture({1, 0, 0, 0, 1, 0, 0, 0}) {}
};

TEST_F(ClOverriddenProgram, TheEndOfTheCaptureSendsTheReplacementsSourceForALaunchedKernel) {
  ClSession session;
  cl_program program = session.build(kAddOneSource);
  cl_int e = CL_SUCCESS;
  cl_kernel kernel = clCreateKernel(program, "add_one", &e);
  ASSERT_EQ(e, CL_SUCCESS);
  instance->programs.addSentKernel(kernel);
  cltest::decode(false, 0x0802000Eu, {1});  // kernel overrides on
  const std::vector<uint8_t> override = request(1, low32(kernel), kAddTen);
  yclToolsYXDecodeStream(override.data(), override.size());
  cltest::Ledger ledger;
  instance->programs.addPendingProgramWithKernel(kernel);  // as the launch does
  const size_t from = mark();
  end();
  const std::vector<Token> sources = records(0x08040001u, from);
  ASSERT_EQ(sources.size(), 1u);
  // The application's program, with the replacement's source.
  EXPECT_EQ(sources[0].word(3), low32(program));
  ASSERT_EQ(sources[0].word(5), 1u);
  const uint32_t length = sources[0].word(6);
  ASSERT_EQ(sources[0].payload.size(), 28u + length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sources[0].payload.data()) + 28, length), kAddTen);
  ledger.expectBalanced(YSTANDIN_CL_PROGRAMS);
  cltest::decode(false, 0x0802000Eu, {0});
  yclToolsRelease(nullptr);  // and with it the replacement
  clReleaseKernel(kernel);
  clReleaseProgram(program);
}

// ---- the analyzer ----

struct Result {
  std::vector<uint32_t> words;  // the 12 words of the head
  std::string stats, log;
};

class ClAnalyzer : public ClLayerTest {
 protected:
  std::vector<Result> build(YCLToolsKernel& analyzer, const std::string& source, const std::string& options = "") {
    const size_t from = mark();
    const uint32_t head[5] = {0, 7, 8, static_cast<uint32_t>(source.size()), static_cast<uint32_t>(options.size())};
    analyzer.buildKernel(head, source.data(), head[3], options.empty() ? nullptr : options.data(), head[4]);
    std::vector<Result> out;
    for (const Token& t : only(since(from), {kAnalyzerResult})) {
      EXPECT_EQ(t.instance, 0xCBCBCBCBu);
      Result r;
      for (uint32_t i = 0; i < 12; ++i) r.words.push_back(t.word(i));
      const char* p = reinterpret_cast<const char*>(t.payload.data()) + 48;
      EXPECT_EQ(t.payload.size(), 48u + r.words[10] + r.words[11]);
      r.stats.assign(p, r.words[11]);
      r.log.assign(p + r.words[11], r.words[10]);
      out.push_back(r);
    }
    return out;
  }
};

TEST_F(ClAnalyzer, AnswersPerDeviceWithStatisticsFromTheInstructionStats) {
  YCLToolsKernel analyzer;
  analyzer.initBuilder();
  ASSERT_TRUE(analyzer.hasContext());
  ASSERT_EQ(analyzer.deviceCount(), 1u);
  std::vector<Result> r = build(analyzer, kAddTen);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r[0].words[0], 0u);  // a logging id
  EXPECT_EQ(r[0].words[2], 40u);
  EXPECT_EQ(r[0].words[3], 7u);
  EXPECT_EQ(r[0].words[4], 8u);
  EXPECT_EQ(r[0].words[5], 0u);                       // device index
  EXPECT_EQ(r[0].words[6], uint32_t(CL_DEVICE_TYPE_GPU));
  EXPECT_EQ(r[0].words[7], uint32_t(CL_BUILD_SUCCESS));
  EXPECT_EQ(r[0].words[8], 1u);  // kernels
  EXPECT_GT(r[0].words[9], 0u);  // binary bytes
  EXPECT_EQ(r[0].stats.rfind("- Instruction stats", 0), 0u) << r[0].stats;
  EXPECT_EQ(r[0].stats.find('\0'), std::string::npos);

  // Full statistics: the whole text with the size the driver gave (its terminator included).
  analyzer.setSwitches(1, 0);
  r = build(analyzer, kAddTen, "-cl-fast-relaxed-math");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].stats.rfind("Compiler statistics", 0), 0u) << r[0].stats;
  EXPECT_EQ(r[0].stats.back(), '\0');
}

TEST_F(ClAnalyzer, AFailedBuildAnswersItsLogAndNoStatistics) {
  YCLToolsKernel analyzer;
  analyzer.initBuilder();
  const std::vector<Result> r = build(analyzer, broken());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(static_cast<int32_t>(r[0].words[7]), CL_BUILD_ERROR);
  EXPECT_EQ(r[0].words[8], 0u);
  EXPECT_EQ(r[0].words[9], 0u);
  EXPECT_EQ(r[0].words[11], 0u);
  EXPECT_NE(r[0].log.find("error"), std::string::npos) << r[0].log;
}

TEST_F(ClAnalyzer, AnotherVendorsPlatformGivesNoResults) {
  ystandinCLTestSwitch(YSTANDIN_CL_OTHER_VENDOR, 1);
  YCLToolsKernel analyzer;
  analyzer.initBuilder();
  EXPECT_TRUE(analyzer.initialised());
  EXPECT_FALSE(analyzer.hasContext());
  EXPECT_TRUE(build(analyzer, kAddTen).empty());
  ystandinCLTestSwitch(YSTANDIN_CL_OTHER_VENDOR, 0);
}

}  // namespace

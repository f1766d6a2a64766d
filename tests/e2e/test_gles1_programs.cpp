// GL ES 1 programs on the stand-in drivers, through the launcher: our sample program draws the
// same frames as on Mesa, on a pbuffer and in an Xvfb window, in either preload order of the two
// GL drivers, with each of its calls reaching the stand-in GL ES 1 driver (a journal preloaded in
// front of the drivers reports them) and one start and release of the tools library per context;
// an unmodified waffle program that loads EGL and GL ES 1 itself prints what it prints on Mesa, and
// eglretrace replays a trace of the sample with the snapshots it makes on Mesa.
#include <gtest/gtest.h>

#include <regex>

#include "e2e_support.h"

#ifndef Y3D_GLES1_SAMPLE_PROGRAM
#error "Y3D_GLES1_SAMPLE_PROGRAM: the GL ES 1 sample program"
#endif
#ifndef Y3D_GL1_JOURNAL_PRELOAD
#error "Y3D_GL1_JOURNAL_PRELOAD: the journal library"
#endif
#ifndef Y3D_LAUNCH_SANITIZER_RUNTIME
#define Y3D_LAUNCH_SANITIZER_RUNTIME ""
#endif

namespace {

using namespace y3de2e;

struct Result {
  int status = -1;
  std::string output;
};

Result runLogged(const std::vector<std::string>& args, std::map<std::string, std::string> env) {
  static int n = 0;
  std::string out = ::testing::TempDir() + "gles1_program_" + std::to_string(getpid()) + "_" + std::to_string(n++) + ".txt";
  Result r;
  r.status = run(args, childEnv(std::move(env)), out, 120);
  r.output = readFile(out);
  unlink(out.c_str());
  return r;
}

std::string checksum(const std::string& output) {
  std::smatch m;
  return std::regex_search(output, m, std::regex("checksum 0x[0-9a-f]{8}")) ? m.str() : std::string();
}

// The journal's line, its fields by name.
std::map<std::string, std::string> journal(const std::string& output) {
  std::map<std::string, std::string> fields;
  std::smatch m;
  if (!std::regex_search(output, m, std::regex("gl1-journal ([^\n]*)"))) return fields;
  std::string line = m[1];
  std::regex field("(\\S+)=(\\S*)");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), field); it != std::sregex_iterator(); ++it)
    fields[(*it)[1]] = (*it)[2];
  return fields;
}

std::string driver(const char* name) { return std::string(Y3D_BUILD_VENDOR_DIR) + "/egl/" + name; }

// The journal in front of the drivers (behind a sanitizer build's runtime, which comes first).
std::string journalPreload() {
  std::string runtime = Y3D_LAUNCH_SANITIZER_RUNTIME;
  return runtime.empty() ? std::string(Y3D_GL1_JOURNAL_PRELOAD) : runtime + ":" + Y3D_GL1_JOURNAL_PRELOAD;
}

struct Mode {
  const char* flag;
  bool window;
};

class Gles1Sample : public ::testing::TestWithParam<Mode> {};

TEST_P(Gles1Sample, DrawsAsOnMesaWithEveryCallThroughTheDriver) {
  const Mode mode = GetParam();
  const char* display = getenv("DISPLAY");
  if (mode.window && !(display && display[0])) GTEST_SKIP() << "no X display (DISPLAY is unset)";
  std::vector<std::string> sample = {Y3D_GLES1_SAMPLE_PROGRAM, mode.flag, "--frames", "3"};
  std::map<std::string, std::string> env = {{"DISPLAY", mode.window ? display : ""},
                                            {"EGL_PLATFORM", mode.window ? "" : "surfaceless"}};
  Result mesa = runLogged(sample, env);
  ASSERT_EQ(mesa.status, 0) << mesa.output;
  ASSERT_FALSE(checksum(mesa.output).empty()) << mesa.output;

  std::vector<std::string> launched = {Y3D_LAUNCH_PROGRAM, "--"};
  launched.insert(launched.end(), sample.begin(), sample.end());
  // The launcher's order puts the GL ES 2/3 driver first, so the names both drivers export are
  // handed over; with the GL ES 1 driver preloaded first they reach it directly.
  const std::string orders[] = {journalPreload(), journalPreload() + ":" + driver("libGLESv1_CM_ombrel.so")};
  for (const std::string& preload : orders) {
    SCOPED_TRACE(preload);
    std::map<std::string, std::string> e = env;
    e["LD_PRELOAD"] = preload;
    Result ours = runLogged(launched, e);
    ASSERT_EQ(ours.status, 0) << ours.output;
    EXPECT_EQ(checksum(ours.output), checksum(mesa.output));
    auto j = journal(ours.output);
    ASSERT_FALSE(j.empty()) << "the journal saw no GL ES 1 driver:\n" << ours.output;
    EXPECT_EQ(j["starts"], "1");
    EXPECT_EQ(j["releases"], "1");
    EXPECT_EQ(j["ids"], "1") << "the first context is instance 1, and the tools library answered it";
    EXPECT_EQ(j["main-thread"], "1");
    EXPECT_EQ(j["clear"], "6") << "two clears a frame";
    EXPECT_EQ(j["drawArrays"], "9");
    EXPECT_EQ(j["drawElements"], "30");
    EXPECT_EQ(j["refused"], "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Surfaces, Gles1Sample, ::testing::Values(Mode{"--pbuffer", false}, Mode{"--window", true}),
                         [](const ::testing::TestParamInfo<Mode>& i) { return std::string(i.param.flag + 2); });

// The MD5 lines of eglretrace's snapshots.
std::vector<std::string> snapshots(const std::string& output) {
  std::vector<std::string> md5s;
  std::regex md5("^[0-9A-F]{32}$");
  size_t pos = 0;
  for (size_t nl; (nl = output.find('\n', pos)) != std::string::npos; pos = nl + 1) {
    std::string line = output.substr(pos, nl - pos);
    if (std::regex_match(line, md5)) md5s.push_back(line);
  }
  return md5s;
}

TEST(Gles1UnmodifiedProgram, EglretraceReplaysTheSamplesTraceAsOnMesa) {
  const std::string tracer = "/usr/lib/x86_64-linux-gnu/apitrace/wrappers/egltrace.so";
  const char* eglretrace = "/usr/bin/eglretrace";
  if (!fileExists(tracer) || !fileExists(eglretrace)) GTEST_SKIP() << "apitrace is not installed";
  const std::string trace = ::testing::TempDir() + "gles1_sample_" + std::to_string(getpid()) + ".trace";
  std::map<std::string, std::string> env = {{"DISPLAY", ""}, {"EGL_PLATFORM", "surfaceless"},
                                            {"WAFFLE_PLATFORM", "surfaceless_egl"}};
  // Traced as "apitrace trace --api egl" does, behind a sanitizer build's runtime.
  std::map<std::string, std::string> tracing = env;
  const std::string runtime = Y3D_LAUNCH_SANITIZER_RUNTIME;
  tracing["TRACE_FILE"] = trace;
  tracing["LD_PRELOAD"] = runtime.empty() ? tracer : runtime + ":" + tracer;
  Result traced = runLogged({Y3D_GLES1_SAMPLE_PROGRAM, "--pbuffer"}, tracing);
  ASSERT_EQ(traced.status, 0) << traced.output;
  std::vector<std::string> replay = {eglretrace, "-s", "-", "--snapshot-format=MD5", trace};
  Result mesa = runLogged(replay, env);
  ASSERT_EQ(mesa.status, 0) << mesa.output;
  std::vector<std::string> launched = {Y3D_LAUNCH_PROGRAM, "--"};
  launched.insert(launched.end(), replay.begin(), replay.end());
  env["LD_PRELOAD"] = journalPreload();
  Result ours = runLogged(launched, env);
  unlink(trace.c_str());
  ASSERT_EQ(ours.status, 0) << ours.output;
  EXPECT_EQ(snapshots(mesa.output).size(), 3u) << mesa.output;
  EXPECT_EQ(snapshots(ours.output), snapshots(mesa.output));
  auto j = journal(ours.output);
  EXPECT_EQ(j["starts"], "1") << ours.output;
  EXPECT_EQ(j["drawElements"], "30");
}

TEST(Gles1UnmodifiedProgram, WflinfoPrintsWhatItPrintsOnMesa) {
  const char* wflinfo = "/usr/bin/wflinfo";
  if (!fileExists(wflinfo)) GTEST_SKIP() << "waffle-utils is not installed";
  std::vector<std::string> args = {wflinfo, "-p", "surfaceless_egl", "-a", "gles1", "-v"};
  std::map<std::string, std::string> env = {{"DISPLAY", ""}};
  Result mesa = runLogged(args, env);
  ASSERT_EQ(mesa.status, 0) << mesa.output;
  std::vector<std::string> launched = {Y3D_LAUNCH_PROGRAM, "--"};
  launched.insert(launched.end(), args.begin(), args.end());
  env["LD_PRELOAD"] = journalPreload();
  Result ours = runLogged(launched, env);
  ASSERT_EQ(ours.status, 0) << ours.output;
  // waffle loads libEGL.so.1 and libGLESv1_CM.so.1 itself: the stand-ins answer under those names.
  auto j = journal(ours.output);
  EXPECT_EQ(j["starts"], "1") << ours.output;
  std::string printed = std::regex_replace(ours.output, std::regex("gl1-journal [^\n]*\n"), "");
  EXPECT_EQ(printed, mesa.output);
}

}  // namespace

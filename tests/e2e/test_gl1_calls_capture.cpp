// End to end, the GL ES 1 calls of our GL ES 1 sample program through the launcher: with the layer
// connected, API tokens and client data on, every captured frame holds the sample's GL ES 1 calls,
// the same calls in the same order each frame (the sample draws alike), the client arrays of its
// draws before them and its EGL swap; the program meanwhile runs to its end without a GL error.
// Each frame's calls are, name for name, those of apitrace's same frame of the sample on Mesa
// (apitrace moves the client-array pointer calls it fakes to the draws: those are left out of the
// order on both sides), each with the arguments apitrace shows as y3d_list prints the record; the
// pointer calls are compared draw by draw. And eglretrace replaying apitrace's trace of the sample
// through the launcher is captured as the trace's frames, call for call.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "apitrace_gl1_compare.h"
#include "capture_client.h"
#include "e2e_support.h"
#include "ystream_gl1.h"

namespace {

using namespace y3de2e;

const std::string kSample = Y3D_GLES1_SAMPLE_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;
const std::string kList = Y3D_LIST_PROGRAM;

const std::string kApitrace = "/usr/bin/apitrace";
const std::string kEglTracer = "/usr/lib/x86_64-linux-gnu/apitrace/wrappers/egltrace.so";
const std::string kEglRetrace = "/usr/bin/eglretrace";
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
  uint32_t number = 0;          // of its start token
  std::vector<uint32_t> calls;  // GL ES 1 API token ids, in order
  std::vector<std::string> names;  // their calls' names, the pointer calls left out
  std::vector<y3dapitrace::Gl1Record> records;  // their records, as y3d_list printed them
  std::vector<bool> pointer;    // whether each record is a pointer call's
  int arrays = 0;               // client-array data tokens
  int egl = 0;                  // EGL API tokens
};

bool drawCall(const std::string& name) { return name.compare(0, 6, "glDraw") == 0; }

// A query, which eglretrace does not replay: the trace holds its answer (glGetError among them:
// eglretrace asks for errors itself after each call, unless told to benchmark).
bool query(const std::string& name) { return name.compare(0, 5, "glGet") == 0 || name.compare(0, 4, "glIs") == 0; }


// A pointer call's scalar arguments and its pointer, when that is a buffer offset (an address of
// the program's memory differs from run to run: it stands as ~0).
using PointerKey = std::pair<std::string, std::vector<uint64_t>>;
constexpr uint64_t kAddress = ~uint64_t(0);

// The layout of a pointer call's record: its field count.
size_t pointerFields(const std::string& name) { return y3dapitrace::gl1Parts(y3dapitrace::gl1Rows().at(name).words).size(); }

PointerKey pointerKey(const y3dapitrace::Gl1Record& r) {
  const std::string& name = gl1Names().at(r.token->id);
  const size_t fields = pointerFields(name), at = (fields + 1) / 2 * 2;
  PointerKey key{name, {}};
  for (size_t k = 0; k < fields; ++k) key.second.push_back(r.word(k));
  const uint64_t pointer = uint64_t(r.word(at)) | uint64_t(r.word(at + 1)) << 32;
  key.second.push_back(pointer < 0x10000 ? pointer : kAddress);
  return key;
}

PointerKey pointerKey(const y3dapitrace::TracedCall& c) {
  PointerKey key{c.name, {}};
  const size_t fields = pointerFields(c.name);
  for (size_t k = 0; k < fields && k < c.args.size(); ++k) {
    double v = 0;
    EXPECT_TRUE(y3dapitrace::gl1TracedValue(c.args[k], &v)) << c.name << ": " << c.args[k];
    key.second.push_back(static_cast<uint32_t>(static_cast<int64_t>(v)));
  }
  uint64_t offset = 0;
  key.second.push_back(!c.args.empty() && y3dapitrace::gl1Offset(c.args.back(), &offset) ? offset : kAddress);
  return key;
}

const std::string& callName(const y3dapitrace::Gl1Record& r) { return gl1Names().at(r.token->id); }
const std::string& callName(const y3dapitrace::TracedCall& c) { return c.name; }

// The pointer calls before each draw (and after the last), of a frame's pointer calls and draws.
template <typename Call>
std::vector<std::multiset<PointerKey>> pointerGroups(const std::vector<const Call*>& calls) {
  std::vector<std::multiset<PointerKey>> groups(1);
  for (const Call* c : calls) {
    if (drawCall(callName(*c))) {
      groups.emplace_back();
      continue;
    }
    groups.back().insert(pointerKey(*c));
  }
  return groups;
}

// Five frames of a program through the launcher, captured with EGL and GL ES 1 API tokens and
// client data, with y3d_list's listing of them. The records point into `tokens`.
struct Capture {
  std::vector<ycapture::Token> tokens;
  std::vector<Frame> frames;
};

void captureFiveFrames(const std::vector<std::string>& program, const std::vector<std::string>& env, TempDir& dir,
                       Capture* capture) {
  ASSERT_TRUE(waitForFreePort()) << "another program listens on the profiler's port";
  const std::string out = dir.file("program.txt");
  Process app(start(throughLauncher(program), env, out));
  ASSERT_GT(app.pid, 0);

  ycapture::Client client;
  ASSERT_TRUE(client.connect(ycapture::kDefaultPort, 30000)) << client.error();
  ASSERT_TRUE(client.sendToken(0x01020002u, nullptr, 0));
  std::vector<ycapture::Token>& tokens = capture->tokens;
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
  client.close();
  ASSERT_EQ(finish(app.pid, 120), 0) << readFile(out);
  app.pid = -1;

  // y3d_list's words of every token, in the capture's order.
  std::string error;
  ASSERT_TRUE(ycapture::writeTokenFile(dir.file("capture.y3d"), tokens, &error)) << error;
  ASSERT_EQ(run({kList, dir.file("capture.y3d")}, childEnv({}), dir.file("listing.txt"), 60), 0)
      << readFile(dir.file("listing.txt"));
  const std::vector<std::vector<uint32_t>> listed = y3dapitrace::listedWords(readFile(dir.file("listing.txt")));
  ASSERT_EQ(listed.size(), tokens.size() + 1) << "a line a token and the total";

  std::vector<Frame>& captured = capture->frames;
  bool inFrame = false;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const ycapture::Token& t = tokens[k];
    if (t.id == 0x01020004u) {
      inFrame = true;
      captured.emplace_back();
      captured.back().number = t.word(1);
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
      EXPECT_EQ(listed[k].size(), std::min<size_t>(8, t.size / 4)) << n << ": the words y3d_list prints";
      for (size_t w = 0; w < listed[k].size(); ++w) EXPECT_EQ(listed[k][w], t.word(w)) << n << " word " << w;
      captured.back().records.push_back(y3dapitrace::Gl1Record{&t, listed[k]});
      captured.back().pointer.push_back(pointerCall(n));
    }
    if (t.id >= 0x03040002u && t.id <= 0x03040008u) ++captured.back().arrays;
  }
  ASSERT_EQ(captured.size(), 5u);
}

// apitrace's dump of a trace.
std::string dumpOf(const std::string& trace, TempDir& dir) {
  const std::string dumped = dir.file("dump.txt");
  EXPECT_EQ(run({kApitrace, "dump", "-v", "--call-nos=no", "--arg-names=no", trace}, childEnv({}), dumped, 120), 0);
  return readFile(dumped);
}

// The sample traced by apitrace on Mesa alone, for `frames` frames.
void traceSample(long frames, const std::string& trace, TempDir& dir) {
  ASSERT_EQ(run({kSample, "--pbuffer", "--frames", std::to_string(frames)},
                childEnv({{"DISPLAY", ""}, {"TRACE_FILE", trace},
                          {"LD_PRELOAD", kSanitizerRuntime.empty() ? kEglTracer : kSanitizerRuntime + ":" + kEglTracer}}),
                dir.file("traced.txt"), 120),
            0)
      << readFile(dir.file("traced.txt"));
}

bool haveApitrace() { return fileExists(kApitrace) && fileExists(kEglTracer); }

// The calls of apitrace's frame that have a token (the fake ones included when asked), and the
// frame's records in the same order, checked argument by argument.
void expectSameArguments(const std::vector<const y3dapitrace::TracedCall*>& traced,
                         const std::vector<const y3dapitrace::Gl1Record*>& ours) {
  ASSERT_EQ(traced.size(), ours.size());
  for (size_t k = 0; k < traced.size(); ++k) {
    SCOPED_TRACE("call " + std::to_string(k) + " " + traced[k]->name);
    ASSERT_EQ(callName(*ours[k]), traced[k]->name);
    y3dapitrace::expectGl1Arguments(*traced[k], *ours[k], y3dapitrace::gl1Rows().at(traced[k]->name));
  }
}

// Our frame's calls against apitrace's, name for name.
void expectSameNames(const std::vector<std::string>& ours, const std::vector<std::string>& traced) {
  if (ours != traced) FAIL() << y3dapitrace::whereFramesPart(ours, traced);
}

// The sample's frame a captured frame is (-1 for none), from its cube's angle: 30 degrees and 15
// more each frame, its first glRotatef. The frame tokens number the frames as the layer counts
// them, which depends on when it started to (eglretrace's window system also swaps).
long sampleFrame(const Frame& frame) {
  for (const y3dapitrace::Gl1Record& r : frame.records)
    if (callName(r) == "glRotatef") return std::lround((y3dapitrace::floatOf(r.word(0)) - 30.0f) / 15.0f);
  return -1;
}

const std::set<std::string>& recordedNames() {
  static const std::set<std::string> names = [] {
    std::set<std::string> n;
    for (const auto& c : gl1Names()) n.insert(c.second);
    return n;
  }();
  return names;
}

TEST(Gl1CallsCapture, EveryFrameHoldsTheSamplesGlEs1CallsWithTheirArgumentsAndClientArrays) {
  if (!fileExists(kVendorDir + "/egl/libGLESv1_CM_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  TempDir dir("y3d_gl1_calls");
  ASSERT_TRUE(dir.ok());
  Capture capture;
  captureFiveFrames({kSample, "--pbuffer", "--frames", "600"}, sampleEnv(), dir, &capture);
  if (HasFatalFailure()) return;
  const std::vector<Frame>& captured = capture.frames;
  for (size_t f = 0; f < captured.size(); ++f) {
    EXPECT_GT(captured[f].calls.size(), 10u) << "frame " << f;
    EXPECT_GE(captured[f].egl, 1) << "frame " << f << ": its swap";
    EXPECT_GT(captured[f].arrays, 0) << "frame " << f << ": the client arrays of its draws";
    EXPECT_EQ(captured[f].calls, captured[0].calls) << "frame " << f << " calls as the first";
  }

  // apitrace's frames of the sample on Mesa alone, up to the last one captured: the scene turns
  // with the frame number, which the arguments show.
  if (!haveApitrace()) GTEST_SKIP() << "apitrace is not installed";
  const std::string trace = dir.file("sample.trace");
  const long last = sampleFrame(captured.back());
  ASSERT_GT(last, 0);
  traceSample(last + 2, trace, dir);
  if (HasFatalFailure()) return;
  const std::string dump = dumpOf(trace, dir);
  for (size_t f = 0; f < captured.size(); ++f) {
    const Frame& frame = captured[f];
    SCOPED_TRACE("captured frame " + std::to_string(frame.number));
    const long index = sampleFrame(frame);
    ASSERT_EQ(index, last - static_cast<long>(captured.size() - 1 - f)) << "the sample's frames, one after another";
    ASSERT_GT(index, 0) << "a frame after the sample's setting-up";
    std::string error;
    const std::vector<y3dapitrace::TracedCall> traced = y3dapitrace::frameAt(dump, index, &error);
    ASSERT_TRUE(error.empty()) << error;
    std::vector<std::string> expected;
    std::vector<const y3dapitrace::TracedCall*> calls, pointers;
    for (const y3dapitrace::TracedCall& c : traced) {
      if (!recordedNames().count(c.name)) continue;
      if (pointerCall(c.name) || drawCall(c.name)) pointers.push_back(&c);
      if (c.fake || pointerCall(c.name)) continue;
      expected.push_back(c.name);
      calls.push_back(&c);
    }
    ASSERT_FALSE(expected.empty());
    expectSameNames(frame.names, expected);
    if (HasFatalFailure()) return;
    std::vector<const y3dapitrace::Gl1Record*> ours, ourPointers;
    for (size_t k = 0; k < frame.records.size(); ++k) {
      if (frame.pointer[k] || drawCall(callName(frame.records[k]))) ourPointers.push_back(&frame.records[k]);
      if (!frame.pointer[k]) ours.push_back(&frame.records[k]);
    }
    expectSameArguments(calls, ours);
    EXPECT_EQ(pointerGroups(ourPointers), pointerGroups(pointers)) << "the pointer calls before each draw";
  }
}

// eglretrace replaying a trace of the sample through the launcher: every captured frame is the
// trace's frame, call for call with the same arguments, the pointer calls included, for eglretrace
// makes the client-array pointer calls where the dump lists them.
TEST(Gl1CallsCapture, EglretraceReplayingATraceOfTheSampleIsCapturedAsTheTracesFrames) {
  if (!fileExists(kVendorDir + "/egl/libGLESv1_CM_ombrel.so")) GTEST_SKIP() << "the stand-in drivers are not built";
  if (!haveApitrace() || !fileExists(kEglRetrace)) GTEST_SKIP() << "apitrace is not installed";
  TempDir dir("y3d_gl1_retrace");
  ASSERT_TRUE(dir.ok());
  const std::string trace = dir.file("sample.trace");
  const long kFrames = 400;
  traceSample(kFrames, trace, dir);
  if (HasFatalFailure()) return;
  // Waffle's surfaceless platform, as the sample's; frames spaced out so that the capture starts
  // well before the replay ends, without the error checks that add calls of eglretrace's own.
  Capture capture;
  captureFiveFrames({kEglRetrace, "-b", "--per-frame-delay=20000", trace},
                    sampleEnv({{"WAFFLE_PLATFORM", "surfaceless_egl"}}), dir, &capture);
  if (HasFatalFailure()) return;
  const std::string dump = dumpOf(trace, dir);
  // The calls eglretrace says it cannot replay (glPointSizePointerOES, whose sizes apitrace keeps
  // as an address only), from its warnings replaying on Mesa alone: it leaves them out.
  const std::string replayed = dir.file("replayed.txt");
  ASSERT_EQ(run({kEglRetrace, trace}, childEnv({{"DISPLAY", ""}, {"WAFFLE_PLATFORM", "surfaceless_egl"}}), replayed, 120), 0)
      << readFile(replayed);
  std::set<std::string> unsupported;
  for (const std::string& line : linesWith(readFile(replayed), "")) {
    const size_t at = line.find("warning: unsupported ");
    if (at != std::string::npos) unsupported.insert(line.substr(at + 21, line.find(' ', at + 21) - at - 21));
  }
  int compared = 0;
  for (const Frame& frame : capture.frames) {
    SCOPED_TRACE("captured frame " + std::to_string(frame.number));
    const long index = sampleFrame(frame);
    ASSERT_GE(index, 0) << "a frame of the sample's";
    ASSERT_LT(index + 1, kFrames);
    // The calls before the sample's first swap also set it up, after eglretrace's own.
    if (index == 0) continue;
    ++compared;
    std::string error;
    const std::vector<y3dapitrace::TracedCall> traced = y3dapitrace::frameAt(dump, index, &error);
    ASSERT_TRUE(error.empty()) << error;
    std::vector<const y3dapitrace::TracedCall*> calls;
    for (const y3dapitrace::TracedCall& c : traced)
      if (recordedNames().count(c.name) && !unsupported.count(c.name) && !query(c.name)) calls.push_back(&c);
    std::vector<const y3dapitrace::Gl1Record*> ours;
    for (const y3dapitrace::Gl1Record& r : frame.records) ours.push_back(&r);
    std::vector<std::string> tracedNames, ourNames;
    for (const auto* c : calls) tracedNames.push_back(c->name);
    for (const auto* r : ours) ourNames.push_back(callName(*r));
    expectSameNames(ourNames, tracedNames);
    if (HasFatalFailure()) return;
    expectSameArguments(calls, ours);
    EXPECT_GT(frame.arrays, 0) << "the client arrays of the replayed draws";
  }
  EXPECT_GE(compared, 4);
}

}  // namespace

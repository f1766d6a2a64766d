// Our OpenCL sample under the launcher with blocking start, captured with the capture client's
// OpenCL capture: the token file holds the module's registration, the sample's recorded calls
// with their timing records, the device records and the capture end, and the sample computes what
// it computes on PoCL alone.
#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_client.h"
#include "e2e_support.h"
#include "y3d_cl_sample_sources.h"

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

// ---- the objects the sample creates, with the reports they bring ----

using Token = ycapture::Token;

uint64_t u64At(const Token& t, size_t word) { return uint64_t(t.word(word)) | uint64_t(t.word(word + 1)) << 32; }
std::string textAt(const Token& t, size_t offset, size_t n) {
  if (offset + n > t.payload.size()) return "<short>";
  return std::string(reinterpret_cast<const char*>(t.payload.data()) + offset, n);
}
std::vector<Token> withId(const std::vector<Token>& tokens, uint32_t id) {
  std::vector<Token> out;
  for (const Token& t : tokens)
    if (t.id == id) out.push_back(t);
  return out;
}
// The API records of a query with param_name, whose first argument is handle.
std::vector<Token> queries(const std::vector<Token>& tokens, uint32_t id, uint32_t handle, uint32_t name) {
  std::vector<Token> out;
  for (const Token& t : withId(tokens, id))
    if (t.word(3) == handle && t.word(4) == name) out.push_back(t);
  return out;
}

// What a capture of the sample leaves besides its tokens: the sample's output and the stand-in
// driver's ledger file.
struct SampleRun {
  std::string output;
  std::string ledger;
};

// The sample under the launcher captured with report flags (and more of the client's options,
// and the sample's): the tokens and whether its checksums are those of a run on PoCL alone.
bool captureSample(const std::string& reports, std::vector<Token>* tokens, const std::vector<std::string>& clientMore = {},
                   const std::vector<std::string>& sampleMore = {}, SampleRun* sampleRun = nullptr) {
  EXPECT_TRUE(waitForFreePort());
  TempDir dir("y3d_cl_creation");
  std::vector<std::string> args = {Y3D_CL_SAMPLE_PROGRAM, "--iterations", "2", "--pause-ms", "10"};
  args.insert(args.end(), sampleMore.begin(), sampleMore.end());
  const std::string direct = dir.file("direct.txt"), launched = dir.file("launched.txt");
  const std::string captured = dir.file("captured.txt"), file = dir.file("cl.ystream"), ledger = dir.file("ledger.txt");
  EXPECT_EQ(run(args, childEnv({}), direct, 300), 0) << readFile(direct);
  std::vector<std::string> launch = {Y3D_LAUNCH_PROGRAM, "--"};
  launch.insert(launch.end(), args.begin(), args.end());
  const pid_t app = start(
      launch, profiledEnv({{"OMBREL_PROFILER_ENABLE_BLOCKING", "1"}, {"YSTANDIN_CL_LEDGER_FILE", ledger}}), launched);
  std::vector<std::string> client = {Y3D_CAPTURE_PROGRAM, "--cl", "--cl-reports", reports, "--out", file, "--timeout", "120"};
  client.insert(client.end(), clientMore.begin(), clientMore.end());
  const pid_t capture = start(client, childEnv({}), captured);
  EXPECT_EQ(finish(app, 300), 0) << readFile(launched);
  EXPECT_EQ(finish(capture, 300), 0) << readFile(captured);
  EXPECT_EQ(linesWith(readFile(launched), "checksum "), linesWith(readFile(direct), "checksum ")) << readFile(launched);
  if (sampleRun) *sampleRun = SampleRun{readFile(launched), readFile(ledger)};
  std::string error;
  EXPECT_TRUE(ycapture::readTokenFile(file, tokens, &error)) << error;
  return !tokens->empty();
}

TEST(ClCapture, CreationsAreRecordedWithTheReportsTheyBring) {
  std::vector<Token> tokens;
  ASSERT_TRUE(captureSample("0,2,4,7", &tokens));

  // The context: its record, then PoCL's read-write formats for 2D and 3D images, equal to what
  // the sample's own whole-list queries answered.
  auto contexts = withId(tokens, 0x08050006u);
  ASSERT_EQ(contexts.size(), 1u);
  const Token& created = contexts[0];
  ASSERT_EQ(created.word(2), 36u);
  EXPECT_NE(created.word(3), 0u);  // the properties
  EXPECT_EQ(created.word(4), 1u);  // one device
  EXPECT_EQ(created.word(6), 0u);  // no callback
  EXPECT_EQ(created.word(9), uint32_t(CL_SUCCESS));
  const uint32_t context = created.word(10);
  ASSERT_NE(context, 0u);
  auto formats = withId(tokens, 0x08030001u);
  ASSERT_GE(formats.size(), 2u);
  for (uint32_t type : {uint32_t(CL_MEM_OBJECT_IMAGE2D), uint32_t(CL_MEM_OBJECT_IMAGE3D)}) {
    SCOPED_TRACE(type);
    auto it = std::find_if(formats.begin(), formats.end(), [&](const Token& t) { return t.word(3) == context && t.word(4) == type; });
    ASSERT_NE(it, formats.end());
    EXPECT_EQ(it->word(6), 1u) << "both queries answered";
    const uint32_t n = it->word(5);
    EXPECT_GT(n, 0u);
    ASSERT_EQ(it->payload.size(), 28u + 8u * n);
    // The sample's query of the whole list: 0x08050016 with n entries as data.
    bool found = false;
    for (const Token& q : withId(tokens, 0x08050016u))
      if (q.word(8) == context && q.word(9) == type && q.word(13) == 8 * n && q.payload.size() == 8 + 48 + 8u * n) {
        EXPECT_EQ(memcmp(q.payload.data() + 56, it->payload.data() + 28, 8 * n), 0);
        found = true;
      }
    EXPECT_TRUE(found) << "the sample's list of the driver";
  }

  // The queue of clCreateCommandQueue: properties 0 recorded, a profiling queue made, its record.
  auto queues = withId(tokens, 0x0805000Bu);
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(u64At(queues[0], 4), 0u);
  EXPECT_EQ(queues[0].word(6), context);
  EXPECT_EQ(queues[0].word(9), uint32_t(CL_SUCCESS));
  const uint32_t queue = queues[0].word(10);
  auto properties = queries(tokens, 0x0805000Eu, queue, CL_QUEUE_PROPERTIES);
  ASSERT_EQ(properties.size(), 1u);
  ASSERT_EQ(properties[0].payload.size(), 8u + 32u + 8u);
  EXPECT_TRUE(u64At(properties[0], 10) & CL_QUEUE_PROFILING_ENABLE) << "PoCL's answer";
  auto infos = withId(tokens, 0x08010009u);
  EXPECT_EQ(std::count_if(infos.begin(), infos.end(), [&](const Token& t) { return t.word(1) == queue && t.word(3) == context; }),
            1);

  // Buffers: the application's flags recorded, readable ones made; the host data and the initial
  // contents equal the sample's input.
  std::vector<int> input(256);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int>(i * 31 % 97);
  const cl_mem_flags inFlags = CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR;
  size_t withHostData = 0, writeOnly = 0;
  const auto contents = withId(tokens, 0x08040003u);
  for (const Token& b : withId(tokens, 0x08050010u)) {
    ASSERT_EQ(b.word(2), 48u);
    const uint64_t flags = u64At(b, 4);
    const uint32_t size = b.word(7), buffer = b.word(11), data = b.word(12);
    if (flags == inFlags && size == 1024) {
      ++withHostData;
      ASSERT_EQ(data, 1024u);
      ASSERT_EQ(b.payload.size(), 8u + 48u + 1024u);
      EXPECT_EQ(memcmp(b.payload.data() + 56, input.data(), 1024), 0);
      auto initial = std::find_if(contents.begin(), contents.end(), [&](const Token& c) { return c.word(3) == buffer && c.word(4) == b.word(0); });
      ASSERT_NE(initial, contents.end()) << "the initial contents with the call's logging id";
      ASSERT_EQ(initial->payload.size(), 48u + 1024u);
      EXPECT_EQ(memcmp(initial->payload.data() + 48, input.data(), 1024), 0);
    }
    if (flags == CL_MEM_WRITE_ONLY && buffer) {
      ++writeOnly;
      auto asked = queries(tokens, 0x08050017u, buffer, CL_MEM_FLAGS);
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(u64At(asked[0], 10), uint64_t(CL_MEM_READ_WRITE)) << "PoCL made it readable";
    }
    if (b.word(10) != uint32_t(CL_SUCCESS)) {
      EXPECT_EQ(buffer, 0u);
      EXPECT_EQ(data, 0u) << "a failed creation carries no data";
    }
  }
  EXPECT_EQ(withHostData, 2u);  // one per iteration
  EXPECT_EQ(writeOnly, 2u);

  // Program sources: the sample's two strings, the header pasted in front of the first.
  const std::string first = std::string(kHeader) + (strstr(kSourceA, "\n") + 1);
  bool twoStrings = false;
  for (const Token& p : withId(tokens, 0x08040001u)) {
    if (p.word(5) != 2) continue;
    twoStrings = true;
    EXPECT_EQ(p.word(4), context);
    EXPECT_EQ(p.word(6), first.size());
    EXPECT_EQ(p.word(7), strlen(kSourceB));
    EXPECT_EQ(textAt(p, 32, first.size()), first);
    EXPECT_EQ(textAt(p, 32 + first.size(), strlen(kSourceB)), kSourceB);
    EXPECT_EQ(p.payload.size(), 32 + first.size() + strlen(kSourceB));
  }
  EXPECT_TRUE(twoStrings);

  // Build statistics of the sample's successful builds, with the stand-in's kernel count, binary
  // size and the statistics from their "- Instruction stats" line on.
  auto statistics = withId(tokens, 0x08040002u);
  ASSERT_FALSE(statistics.empty());
  bool fourKernels = false;
  for (const Token& st : statistics) {
    EXPECT_EQ(st.word(5), uint32_t(CL_BUILD_SUCCESS));
    EXPECT_GT(st.word(7), 0u) << "the binary size";
    const uint32_t length = st.word(8);
    ASSERT_EQ(st.payload.size(), 44u + length + st.word(9) + st.word(10));
    EXPECT_EQ(textAt(st, 44, 19), "- Instruction stats");
    if (st.word(6) == 4) fourKernels = textAt(st, 44, length).find("kernels: 4") != std::string::npos;
  }
  EXPECT_TRUE(fourKernels) << "the program of the sample's four kernels";

  // Kernel records: names and arguments as PoCL describes them.
  auto kernels = withId(tokens, 0x08030002u);
  for (const Y3DSampleKernel& k : kSampleKernels) {
    SCOPED_TRACE(k.name);
    auto it = std::find_if(kernels.begin(), kernels.end(), [&](const Token& t) { return textAt(t, 40, strlen(k.name) + 1) == std::string(k.name) + '\0'; });
    ASSERT_NE(it, kernels.end());
    ASSERT_EQ(it->word(3), k.count);
    size_t at = 296;
    for (unsigned a = 0; a < k.count; ++a) {
      ASSERT_LE(at + 28, it->payload.size());
      uint32_t entry[7];
      memcpy(entry, it->payload.data() + at, sizeof entry);
      EXPECT_EQ(entry[0], 28u);
      EXPECT_EQ(entry[1], a);
      EXPECT_EQ(textAt(*it, at + 28, entry[5]), std::string(k.args[a].type) + '\0');
      EXPECT_EQ(textAt(*it, at + 28 + entry[5], entry[6]), std::string(k.args[a].name) + '\0');
      at += 28 + entry[5] + entry[6];
    }
    EXPECT_EQ(at, it->payload.size());
  }
  // The kernels counted as made and failed: the unknown name answers null with its error.
  auto creates = withId(tokens, 0x08050026u);
  EXPECT_EQ(std::count_if(creates.begin(), creates.end(), [](const Token& t) { return t.word(6) == uint32_t(CL_INVALID_KERNEL_NAME) && t.word(7) == 0; }),
            1);
  // A count the sample asked for: as many kernels as the program holds; one it did not ask for
  // is recorded as 0xFFFFFFFF.
  auto all = withId(tokens, 0x08050027u);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].word(7), 4u);
  EXPECT_EQ(all[1].word(6), 0u);
  EXPECT_EQ(all[1].word(7), 0xFFFFFFFFu);
  EXPECT_EQ(all[1].word(8), uint32_t(CL_SUCCESS));
}

TEST(ClCapture, FullStatisticsCarryTheWholeText) {
  std::vector<Token> tokens;
  ASSERT_TRUE(captureSample("0,4,5", &tokens));
  auto statistics = withId(tokens, 0x08040002u);
  ASSERT_FALSE(statistics.empty());
  for (const Token& st : statistics) EXPECT_EQ(textAt(st, 44, 20), "Compiler statistics\n");
  EXPECT_TRUE(withId(tokens, 0x08030001u).empty()) << "no formats without report flag 7";
  EXPECT_TRUE(withId(tokens, 0x08040003u).empty()) << "no contents without report flag 2";
}

// The hash the sample prints with --print-reads (its checksums').
uint32_t fnv(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// The enqueued commands of the sample captured with API calls, buffer and image contents and
// programs reported, and the stand-in's two command counters selected for the capture's sampling
// (sent as the counter selection command): each launch has its record with its work sizes and
// kernel name and its counter samples; every command whose driver always gets an event has its
// four times in order; every enqueue has its event info; the read-backs of the sample's reads hold
// what the sample read; the stand-in driver's ledger balances at exit.
TEST(ClCapture, EnqueuesCarryTheirLaunchesEventsReadBacksAndCounters) {
  std::vector<Token> tokens;
  SampleRun sample;
  const std::vector<std::string> counters = {"--cl-command", "0x0102000A:000000000300000002000071010000000100000001000000",
                                             "--cl-command", "0x0102000A:000000000300000002000071010000000100000002000000"};
  ASSERT_TRUE(captureSample("0,2,3,4", &tokens, counters, {"--print-reads"}, &sample));

  // The launches: per iteration the 1D scale, the 2D grid with its local sizes and, with images,
  // the 2D invert without; each with its counters (kernels 1, work-items its global size) under
  // its logging id, then the batch end.
  struct Expected {
    const char* name;
    std::vector<uint32_t> global, local;
  };
  const Expected kinds[] = {{"scale", {256}, {}}, {"grid", {16, 8}, {4, 1}}, {"invert", {16, 8}, {}}};
  std::map<std::string, int> launched;
  std::map<uint32_t, std::vector<std::vector<uint64_t>>> samples;  // logging id -> {group, counter, value}
  for (const Token& m : withId(tokens, 0x0102000Bu)) {
    uint64_t value = 0;
    memcpy(&value, m.payload.data() + 48, 8);
    samples[m.word(2)].push_back({m.word(9), m.word(10), value});
  }
  // (another thread's token may fall between a launch's records and its batch end)
  EXPECT_EQ(withId(tokens, 0x01020017u).size(), withId(tokens, 0x08050045u).size()) << "one batch end per launch";
  for (const Token& l : withId(tokens, 0x08050045u)) {
    ASSERT_EQ(l.payload.size(), 492u);
    const std::string name = textAt(l, 8 + 228, 256).c_str();
    auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&](const Expected& k) { return name == k.name; });
    ASSERT_NE(kind, std::end(kinds)) << name;
    SCOPED_TRACE(name);
    ++launched[name];
    EXPECT_EQ(l.word(2), 484u);
    EXPECT_EQ(l.word(10), uint32_t(CL_SUCCESS));
    ASSERT_EQ(l.word(5), kind->global.size());
    uint64_t items = 1;
    for (size_t d = 0; d < 24; ++d) {
      EXPECT_EQ(l.word(11 + d), d < kind->global.size() ? kind->global[d] : 0u) << d;
      EXPECT_EQ(l.word(35 + d), d < kind->local.size() ? kind->local[d] : 0u) << d;
      if (d < kind->global.size()) items *= kind->global[d];
    }
    EXPECT_EQ(samples[l.word(0)], (std::vector<std::vector<uint64_t>>{{1, 1, 1}, {1, 2, items}}));
  }
  EXPECT_EQ(launched["scale"], 2);
  EXPECT_EQ(launched["grid"], 2);
  EXPECT_NE(launched["invert"], 1) << "none or one per iteration";

  // Event profiling: every command of a call whose driver always gets an event, times in order.
  std::map<uint32_t, int> timed;
  for (const Token& p : withId(tokens, 0x08060001u)) {
    uint64_t t[4];
    ASSERT_EQ(p.payload.size(), 48u);
    memcpy(t, p.payload.data() + 8, sizeof t);
    EXPECT_TRUE(t[0] <= t[1] && t[1] <= t[2] && t[2] <= t[3]) << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
    ++timed[p.word(10)];
  }
  const std::vector<uint32_t> own = {0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
                                     0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x48, 0x55, 0x56};
  const std::vector<uint32_t> passed = {0x47, 0x57, 0x58, 0x59, 0x6F, 0x70, 0x71};
  std::map<uint32_t, const Token*> info;
  const std::vector<Token> infos = withId(tokens, 0x08060003u);
  for (const Token& t : infos) info[t.word(1)] = &t;
  size_t enqueues = 0;
  for (const Token& t : tokens) {
    const uint32_t number = t.id & 0xFFFFu;
    if ((t.id >> 16) != 0x0805u) continue;
    const bool isOwn = std::count(own.begin(), own.end(), number) != 0;
    if (!isOwn && !std::count(passed.begin(), passed.end(), number)) continue;
    ++enqueues;
    SCOPED_TRACE(number);
    EXPECT_EQ(timed[t.word(0)], isOwn ? 1 : 0);
    EXPECT_TRUE(info.count(t.word(0))) << "its event info";
  }
  EXPECT_GT(enqueues, 40u);

  // The 1D launch waits for the user event and hands the application its event.
  auto user = withId(tokens, 0x0805002Fu);
  ASSERT_EQ(user.size(), 2u);
  for (const Token& l : withId(tokens, 0x08050045u)) {
    if (textAt(l, 8 + 228, 6) != std::string("scale") + '\0') continue;
    ASSERT_TRUE(info.count(l.word(0)));
    const Token& i = *info[l.word(0)];
    EXPECT_EQ(i.word(2), 1u);
    ASSERT_EQ(i.payload.size(), 20u);
    EXPECT_TRUE(i.word(4) == user[0].word(5) || i.word(4) == user[1].word(5)) << "the user event";
    EXPECT_EQ(i.word(3), l.word(9)) << "the launch's event";
    EXPECT_NE(i.word(3), 0u);
  }

  // The read-backs of the sample's reads hold what it read, in the order it read them.
  std::vector<std::string> printed;
  std::istringstream lines(sample.output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("read ", 0) == 0) printed.push_back(line.substr(line.find(' ', 5) + 1));
  std::vector<std::string> readBack;
  for (const Token& t : tokens) {
    const bool buffer = t.id == 0x08050037u, image = t.id == 0x0805003Du;
    if (!buffer && !image) continue;
    const uint32_t id = t.word(0), object = t.word(4);
    const uint32_t data = buffer ? 0x08040003u : 0x08040005u;
    const size_t at = buffer ? 48 : 96;
    auto it = std::find_if(tokens.begin(), tokens.end(), [&](const Token& r) { return r.id == data && r.word(4) == id && r.word(3) == object; });
    ASSERT_NE(it, tokens.end()) << "the read-back of call " << id;
    ASSERT_GE(it->payload.size(), at);
    char line[64];
    snprintf(line, sizeof line, "%zu %08x", it->payload.size() - at, fnv(it->payload.data() + at, it->payload.size() - at));
    readBack.push_back(line);
  }
  EXPECT_EQ(readBack, printed);
  EXPECT_GE(printed.size(), 8u);

  // Nothing the stand-in made is left over.
  std::istringstream ledger(sample.ledger);
  int kinds_seen = 0;
  for (std::string kind, made, retained, released; ledger >> kind;) {
    unsigned long long m = 0, r = 0, rel = 0;
    ledger >> made >> m >> retained >> r >> released >> rel;
    if (kind == "mems") continue;
    ++kinds_seen;
    EXPECT_EQ(m + r, rel) << kind << ": " << sample.ledger;
  }
  EXPECT_EQ(kinds_seen, 3) << sample.ledger;
}

}  // namespace

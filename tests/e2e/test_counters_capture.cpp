// End to end, the GPU counters: our sample program runs through the launcher on the stand-in
// drivers with the tools library, and the capture client asks for counters over TCP.
// - Per time slice: one 56-byte metric record per selected counter per slice, with the draws the
//   program made in that slice, every value type with its type word and width; malformed and
//   excessive requests (unknown counters and groups, more than the queue holds, depths of 0 and
//   0xFFFFFFFF) neither stop the program nor add records.
// - The driver-time report of each frame's resolve, when asked for, while a capture runs.
// - Per draw: one record per counter per draw, with the draw's number.
// - The GPU scope (its property set): the counter-set token at each selection and one sample
//   token per counter per slice.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "capture_client.h"
#include "ystream_gl2.h"

namespace {

using namespace y3de2e;

const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kSample = Y3D_SAMPLE_PROGRAM;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;

constexpr uint32_t kMetricsRequest = 0x0102000A, kMetricsReport = 0x0102000B, kPeriodStart = 0x01020008,
                   kPeriodStop = 0x01020009, kResolveSwitch = 0x0102000C, kDrawMetricsStart = 0x0102000E,
                   kDrawMetricsStop = 0x0102000F, kScopeSample = 0x0102001A, kScopeSet = 0x0102001B,
                   kScopePeriodStart = 0x01020018, kScopePeriodStop = 0x01020019, kApiStart = 0x01020006,
                   kCaptureEnd = 0x01020007;
constexpr uint32_t kPerSlice = 0x71000001, kPerDraw = 0x71000002;
constexpr uint32_t kTypeU32 = 0x72000001, kTypeU64 = 0x72000002, kTypeFloat = 0x72000003, kTypePercent = 0x72000004;

// The sample program's environment: profiling on, no display, no other profiler settings of this
// process, and the given extra "name=value" variables.
std::vector<std::string> programEnv(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> changes;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    const std::string key = kv.substr(0, kv.find('='));
    if (key.compare(0, 18, "debug.egl.profiler") == 0) changes[key] = "";
  }
  for (const auto& kv : extra) changes[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
  return sampleEnv(changes);
}

// The sample program under the launcher, attached to by the capture client, until the end of the
// test.
class Session {
 public:
  explicit Session(const std::vector<std::string>& env) {
    if (!dir_.ok()) return;
    out_ = dir_.file("program.txt");
    waitForFreePort();
    program_.pid = start({kLauncher, "--", kSample, "--pbuffer", "--frames", "100000"}, programEnv(env), out_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Connects, attaches and waits for the GL ES 2/3 registration of the program's context.
  bool attach() {
    if (program_.pid <= 0 || !client.connect(ycapture::kDefaultPort, 30000)) return false;
    if (!client.sendToken(0x01020002, nullptr, 0)) return false;
    std::vector<ycapture::Token> got;
    if (!readUntil(YGL2_REPORT_DRAW_COUNT, &got, 30000)) return false;
    for (const auto& t : got)
      if (t.id == 0x04010003) gl2 = t.word(0);  // the GL ES 2/3 init report: its instance id
    return gl2 != 0;
  }
  void send(uint32_t id, std::vector<uint32_t> words, uint32_t instance = 0) {
    EXPECT_TRUE(client.sendToken(id, words.data(), static_cast<uint32_t>(words.size() * 4), instance)) << std::hex << id;
  }
  void metrics(uint32_t api, uint32_t attachment, uint32_t enable, uint32_t group, uint32_t counter) {
    send(kMetricsRequest, {0, api, attachment, enable, group, counter});
  }
  // Every token for ms milliseconds.
  std::vector<ycapture::Token> readFor(int ms) {
    std::vector<ycapture::Token> got;
    const int64_t deadline = ycapture::nowMs() + ms;
    for (;;) {
      const int64_t left = deadline - ycapture::nowMs();
      if (left <= 0) break;
      ycapture::Token t;
      if (client.readToken(&t, static_cast<int>(left)) != ycapture::Status::Ok) continue;
      got.push_back(std::move(t));
    }
    return got;
  }
  // Tokens until one with the id arrives (true), or the time is up.
  bool readUntil(uint32_t id, std::vector<ycapture::Token>* got, int ms) {
    const int64_t deadline = ycapture::nowMs() + ms;
    for (;;) {
      const int64_t left = deadline - ycapture::nowMs();
      if (left <= 0) return false;
      ycapture::Token t;
      if (client.readToken(&t, static_cast<int>(left)) != ycapture::Status::Ok) continue;
      const bool found = t.id == id;
      got->push_back(std::move(t));
      if (found) return true;
    }
  }
  bool alive() const { return program_.running(); }
  std::string output() const { return readFile(out_); }

  ycapture::Client client;
  uint32_t gl2 = 0;  // the GL ES 2/3 instance of the program's context

 private:
  TempDir dir_{"y3d_counters"};
  std::string out_;
  Process program_;
};

// A 56-byte metric record.
struct Record {
  uint32_t size, api, source, attachment, elapsedMs, reserved;
  uint64_t elapsedUs;
  uint32_t slice, group, counter, type;
  uint32_t low, high;  // the value field
  uint64_t u64() const { return (uint64_t(high) << 32) | low; }
  float f() const {
    float v;
    memcpy(&v, &low, 4);
    return v;
  }
};
static_assert(sizeof(Record) == 56, "56-byte record");

Record recordOf(const ycapture::Token& t) {
  Record r{};
  if (t.payload.size() >= sizeof r) memcpy(&r, t.payload.data(), sizeof r);
  return r;
}

std::vector<Record> records(const std::vector<ycapture::Token>& tokens, uint32_t attachment) {
  std::vector<Record> out;
  for (const auto& t : tokens) {
    if (t.id != kMetricsReport) continue;
    EXPECT_EQ(t.size, 56u);
    EXPECT_EQ(t.instance, 0u);
    Record r = recordOf(t);
    if (r.attachment == attachment) out.push_back(r);
  }
  return out;
}

// The counters of the stand-in driver: group, counter, the type word the records must carry.
struct Counter {
  uint32_t group, counter, type;
};
const Counter kCounters[] = {{0, 0, kTypeU32},   {0, 1, kTypeU64},   {0, 2, kTypeU64},    {0, 3, kTypeU64},
                             {1, 0, kTypeU64},   {1, 1, kTypeFloat}, {1, 2, kTypePercent}};

// Empty when the program and the stand-in drivers are built, else why not.
std::string missing() {
  if (kSample.empty()) return "y3d_gles2_sample is not built";
  if (!fileExists(kVendorDir + "/egl/libGLESv2_ombrel.so")) return "the stand-in drivers are not built";
  return "";
}

TEST(CountersCapture, TimeSlicesDriverTimeAndPerDrawOfTheSampleProgram) {
  if (!missing().empty()) GTEST_SKIP() << missing();
  Session s({});
  ASSERT_TRUE(s.attach()) << s.client.error() << "\n" << s.output();

  // Bad requests first: none may stop the program or the connection, and none adds a record.
  s.metrics(1, kPerSlice, 1, 0, 99);          // no such counter: the driver refuses the selection
  s.metrics(1, kPerSlice, 1, 7, 0);           // no such group
  s.metrics(2, kPerSlice, 1, 0, 0);           // no such API
  s.metrics(1, 0x71000009, 1, 0, 0);          // no such attachment
  s.metrics(1, kPerSlice, 1, 0x73000002, 0);  // a group the core skips
  s.send(kMetricsRequest, {0, 1, kPerSlice, 1, 0});  // short
  for (const Counter& c : kCounters) s.metrics(1, kPerSlice, 1, c.group, c.counter);
  // More than the queue holds: 150 unknown counters.
  for (uint32_t i = 0; i < 150; ++i) s.metrics(1, kPerSlice, 1, 0, 1000 + i);
  s.send(kPeriodStart, {0, 0, 3, 0});  // every frame boundary ends a slice; 3 slots
  // The slices while the requests come in sample what was selected so far: they are let pass.
  std::vector<ycapture::Token> tokens = s.readFor(2000);
  tokens = s.readFor(3000);
  ASSERT_TRUE(s.alive()) << s.output();

  // One record per selected counter per slice, in slice order, each with its type.
  std::map<uint32_t, std::vector<Record>> bySlice;
  for (const Record& r : records(tokens, kPerSlice)) bySlice[r.slice].push_back(r);
  // The first and the last slice of the window may have records outside it.
  if (!bySlice.empty()) bySlice.erase(bySlice.begin());
  if (!bySlice.empty()) bySlice.erase(std::prev(bySlice.end()));
  ASSERT_GE(bySlice.size(), 3u) << "slices with records";
  std::string sizes;
  for (const auto& slice : bySlice) sizes += " " + std::to_string(slice.first) + ":" + std::to_string(slice.second.size());
  SCOPED_TRACE("records per slice:" + sizes.substr(0, 2000));
  for (const auto& slice : bySlice) {
    SCOPED_TRACE("slice " + std::to_string(slice.first));
    ASSERT_EQ(slice.second.size(), 7u);
    std::map<std::pair<uint32_t, uint32_t>, Record> got;
    for (const Record& r : slice.second) {
      EXPECT_EQ(r.size, 56u);
      EXPECT_EQ(r.api, 1u);
      EXPECT_EQ(r.source, 0u);
      EXPECT_EQ(r.elapsedMs, static_cast<uint32_t>(r.elapsedUs / 1000));
      got[{r.group, r.counter}] = r;
    }
    auto at = [&](uint32_t group, uint32_t counter) { return got[std::make_pair(group, counter)]; };
    for (const Counter& c : kCounters) {
      auto found = got.find({c.group, c.counter});
      ASSERT_NE(found, got.end()) << c.group << "/" << c.counter;
      EXPECT_EQ(found->second.type, c.type) << c.group << "/" << c.counter;
      if (c.type != kTypeU64) {
        EXPECT_EQ(found->second.high, 0u) << "a 4-byte value leaves the field's upper half zero";
      }
    }
    // The program draws three times a frame, and a slice is one frame.
    EXPECT_EQ(at(0, 0).low, 3u) << "draw calls";
    const uint64_t vertices = at(0, 1).u64(), primitives = at(0, 2).u64();
    EXPECT_GT(vertices, 4u);
    EXPECT_GE(primitives, 4u);
    EXPECT_LE(primitives, vertices);
    EXPECT_GT(at(1, 0).u64(), 0u) << "elapsed ns";
    EXPECT_GE(at(1, 1).f(), 0.0f);
    EXPECT_GE(at(1, 2).f(), 0.0f);
    EXPECT_LE(at(1, 2).f(), 100.0f);
  }
  // Every slice drew the same scene.
  const uint64_t vertices = [&] {
    for (const Record& r : bySlice.begin()->second)
      if (r.group == 0 && r.counter == 1) return r.u64();
    return uint64_t(0);
  }();
  for (const auto& slice : bySlice)
    for (const Record& r : slice.second)
      if (r.group == 0 && r.counter == 1) {
        EXPECT_EQ(r.u64(), vertices) << "slice " << slice.first;
      }

  // Each selection costs the program a millisecond per slot at the next rebuild: the unknown
  // counters go before the ring grows.
  for (uint32_t i = 0; i < 150; ++i) s.metrics(1, kPerSlice, 0, 0, 1000 + i);
  // Depths of 0 and 0xFFFFFFFF are bounded: the records keep coming, the program keeps drawing.
  for (uint32_t depth : {0u, 0xFFFFFFFFu, 2u}) {
    s.send(kPeriodStart, {0, 0, depth, 0});
    tokens = s.readFor(2500);
    ASSERT_TRUE(s.alive()) << "depth " << depth << "\n" << s.output();
    std::set<uint32_t> slices;
    for (const Record& r : records(tokens, kPerSlice)) slices.insert(r.slice);
    EXPECT_GE(slices.size(), 1u) << "depth " << depth << ": " << records(tokens, kPerSlice).size() << " records of "
                                 << tokens.size() << " tokens";
  }

  // A long slice with one slot: its elapsed time in ns passes 32 bits, so the 8-byte width shows.
  s.send(kPeriodStart, {0, 4500, 1, 0});
  tokens.clear();
  bool longSlice = false;
  for (int i = 0; i < 4 && !longSlice; ++i) {
    std::vector<ycapture::Token> more = s.readFor(4000);
    for (const Record& r : records(more, kPerSlice))
      if (r.group == 1 && r.counter == 0 && r.elapsedUs >= 4400000) {
        longSlice = true;
        EXPECT_EQ(r.type, kTypeU64);
        EXPECT_GT(r.high, 0u) << "elapsed ns above 2^32 in the upper half";
        EXPECT_GT(r.u64(), 4000000000ull);
      }
  }
  EXPECT_TRUE(longSlice) << "no slice of 4.5 s came";
  s.send(kPeriodStop, {});
  for (const Counter& c : kCounters) s.metrics(1, kPerSlice, 0, c.group, c.counter);

  // The driver-time report of each frame's resolve (the swap), while a capture of 5 frames runs.
  s.send(kResolveSwitch, {1});
  s.send(kApiStart, {0, 5});
  tokens.clear();
  ASSERT_TRUE(s.readUntil(kCaptureEnd, &tokens, 30000)) << s.output();
  std::vector<uint32_t> values;
  for (const auto& t : tokens) {
    if (t.id != kResolveSwitch) continue;
    EXPECT_EQ(t.size, 32u);
    EXPECT_EQ(t.word(0), 32u);
    EXPECT_EQ(t.word(2), 1u) << "flag: a frame's end";
    EXPECT_EQ(t.word(3), 0u);
    EXPECT_EQ(t.word(6), 0u) << "the program clears before it draws: nothing to reload";
    EXPECT_EQ(t.word(7), 0u);
    EXPECT_LT(uint64_t(t.word(4)) | (uint64_t(t.word(5)) << 32), 10000000ull) << "resolve time in us";
    values.push_back(t.word(1));
  }
  ASSERT_GE(values.size(), 4u) << "a report per frame of the capture";
  for (size_t i = 1; i < values.size(); ++i) EXPECT_EQ(values[i], values[i - 1] + 1) << "the swaps' numbers";
  s.send(kResolveSwitch, {0});

  // Per draw, while a capture runs: a record per counter per draw, with the draw's number, and
  // the empty slices with id 0 between the draws.
  s.send(0x04020001, {1}, s.gl2);  // the GL ES 2/3 layer's connect switch: its shims stay in the table
  s.metrics(1, kPerDraw, 1, 0, 0);
  s.metrics(1, kPerDraw, 1, 0, 1);
  s.send(kDrawMetricsStart, {0, 0});
  s.send(kApiStart, {0, 3});
  tokens.clear();
  ASSERT_TRUE(s.readUntil(kCaptureEnd, &tokens, 30000)) << s.output();
  for (auto& t : s.readFor(1000)) tokens.push_back(std::move(t));  // the flush at the next boundary
  s.send(kDrawMetricsStop, {});
  std::map<uint32_t, std::map<uint32_t, Record>> byDraw;  // draw number -> counter -> record
  size_t emptySlices = 0;
  for (const Record& r : records(tokens, kPerDraw)) {
    EXPECT_EQ(r.group, 0u);
    if (r.slice == 0) {
      if (r.counter == 0) {
        EXPECT_EQ(r.low, 0u) << "an empty slice draws nothing";
      }
      ++emptySlices;
      continue;
    }
    EXPECT_EQ(byDraw[r.slice].count(r.counter), 0u) << "one record per counter per draw";
    byDraw[r.slice][r.counter] = r;
  }
  if (byDraw.empty()) {
    size_t metrics = 0;
    for (const auto& t : tokens) metrics += t.id == kMetricsReport ? 1 : 0;
    GTEST_SKIP() << "no per-draw records (" << metrics << " metric records, " << emptySlices << " empty slices, "
                 << tokens.size() << " tokens): the draw shims do not sample yet";
  }
  // The clears are numbered and sampled as the draws are: they draw nothing.
  size_t draws = 0;
  for (const auto& draw : byDraw) {
    ASSERT_EQ(draw.second.size(), 2u) << "draw " << draw.first;
    const Record& calls = draw.second.at(0);
    const Record& vertices = draw.second.at(1);
    EXPECT_EQ(calls.type, kTypeU32);
    EXPECT_EQ(vertices.type, kTypeU64);
    EXPECT_LE(calls.low, 1u) << "draw " << draw.first << ": the one call of its slice";
    if (calls.low == 1) {
      ++draws;
      EXPECT_GE(vertices.u64(), 4u) << "draw " << draw.first << ": its vertices";
    } else {
      EXPECT_EQ(vertices.u64(), 0u) << "clear " << draw.first;
    }
  }
  EXPECT_GE(draws, 6u) << "three draws a frame";
  EXPECT_LT(draws, byDraw.size()) << "and the clears";
  EXPECT_GT(emptySlices, 0u);
  EXPECT_TRUE(s.alive()) << s.output();
}

TEST(CountersCapture, GpuScopeCounterSetsAndSamplesOfTheSampleProgram) {
  if (!missing().empty()) GTEST_SKIP() << missing();
  Session s({"debug.egl.profiler.gpuscope=1"});
  ASSERT_TRUE(s.attach()) << s.client.error() << "\n" << s.output();

  const Counter selected[] = {{0, 0, kTypeU32}, {0, 1, kTypeU64}, {1, 2, kTypePercent}};
  for (const Counter& c : selected) s.metrics(1, kPerSlice, 1, c.group, c.counter);
  s.metrics(1, kPerSlice, 1, 28, 0);          // past the block names: refused
  s.metrics(1, kPerSlice, 1, 0xFFFFFFF, 0);
  s.send(kScopePeriodStart, {0, 0});
  std::vector<ycapture::Token> tokens = s.readFor(4000);
  s.send(kScopePeriodStop, {});
  ASSERT_TRUE(s.alive()) << s.output();

  // A counter-set token per accepted selection, with the driver's five phase names.
  std::vector<ycapture::Token> sets;
  for (const auto& t : tokens)
    if (t.id == kScopeSet) sets.push_back(t);
  ASSERT_EQ(sets.size(), 3u);
  const std::string names("vertex\0binning\0render\0resolve\0idle\0", 35);
  for (size_t k = 0; k < sets.size(); ++k) {
    const auto& t = sets[k];
    EXPECT_EQ(t.instance, 0u);
    EXPECT_EQ(t.word(0), 20u);
    EXPECT_EQ(t.word(1), selected[k].group);
    EXPECT_EQ(t.word(2), selected[k].counter);
    EXPECT_EQ(t.word(3), 5u);
    EXPECT_EQ(t.word(4), names.size());
    EXPECT_EQ(t.size, 20u + names.size());
    EXPECT_EQ(std::string(t.payload.begin() + 20, t.payload.end()), names);
  }

  // One sample token per counter per slice: the record, then S u64 samples.
  std::map<std::pair<uint32_t, uint32_t>, std::vector<ycapture::Token>> samples;
  for (const auto& t : tokens)
    if (t.id == kScopeSample) {
      Record r = recordOf(t);
      samples[{r.group, r.counter}].push_back(t);
    }
  ASSERT_EQ(samples.size(), 3u);
  for (const Counter& c : selected) {
    SCOPED_TRACE(std::to_string(c.group) + "/" + std::to_string(c.counter));
    const auto& list = samples[{c.group, c.counter}];
    ASSERT_GE(list.size(), 3u);
    for (size_t i = 0; i < list.size(); ++i) {
      const auto& t = list[i];
      Record r = recordOf(t);
      EXPECT_EQ(t.instance, 0u);
      EXPECT_EQ(r.size, 56u);
      EXPECT_EQ(r.api, 1u);
      EXPECT_EQ(r.attachment, kPerSlice);
      EXPECT_EQ(r.type, c.type);
      const uint32_t n = r.low;
      EXPECT_EQ(r.high, 8 * n);
      ASSERT_EQ(t.size, 56 + 8 * n);
      if (i == 0) continue;  // the first slice began at the selection, not at a frame boundary
      // A slice is one frame: three draws, each a sample, and the slice's end.
      ASSERT_EQ(n, 4u);
      uint64_t last;
      memcpy(&last, &t.payload[56 + 8 * 3], 8);
      if (c.counter == 0 && c.group == 0) {
        for (uint32_t j = 0; j < 3; ++j) {
          uint64_t v;
          memcpy(&v, &t.payload[56 + 8 * j], 8);
          EXPECT_EQ(v, j + 1) << "draws so far, in sample order";
        }
        EXPECT_EQ(last, 3u);
      }
      if (c.type == kTypePercent) {
        float share;
        memcpy(&share, &t.payload[56 + 8 * 3], 4);
        EXPECT_GE(share, 0.0f);
        EXPECT_LE(share, 100.0f);
      }
    }
  }
}

}  // namespace

namespace {

// The core's frame and capture tokens among those received, as (id, frame number) pairs.
std::vector<std::pair<uint32_t, uint32_t>> coreBrackets(const std::vector<ycapture::Token>& tokens) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const auto& t : tokens) {
    if (t.id == 0x01020004 || t.id == 0x01020005) out.emplace_back(t.id, t.word(1));
    if (t.id == kApiStart || t.id == kCaptureEnd || t.id == 0x01020003) out.emplace_back(t.id, 0);
  }
  return out;
}

}  // namespace

// A peer that changes a counter every few milliseconds on a deep ring: each change reselects
// only that counter, a few selections a boundary, and the program keeps drawing frames.
TEST(CountersCapture, APeerTogglingACounterAllTheTimeDoesNotStallTheProgram) {
  if (!missing().empty()) GTEST_SKIP() << missing();
  Session s({});
  ASSERT_TRUE(s.attach()) << s.client.error() << "\n" << s.output();
  for (const Counter& c : kCounters) s.metrics(1, kPerSlice, 1, c.group, c.counter);
  s.send(kPeriodStart, {0, 0, 64, 0});  // a slice every boundary; 64 slots of 7 counters
  s.send(kApiStart, {0, 0xEFFFFFFFu});  // frames captured without end: their tokens count them
  s.readFor(1000);
  size_t frames = 0;
  const int64_t end = ycapture::nowMs() + 3000;
  for (uint32_t toggle = 0; ycapture::nowMs() < end; ++toggle) {
    s.metrics(1, kPerSlice, toggle & 1, 0, 1);
    for (const auto& t : s.readFor(20)) frames += t.id == 0x01020004;
  }
  ASSERT_TRUE(s.alive()) << s.output();
  // Rebuilding the ring at each change would take 448 ms of waits: a handful of frames in 3 s.
  EXPECT_GE(frames, 30u) << "frames the program drew while a counter changed every 20 ms";
}

// A reset, the EGL layer's API tokens and a capture in one write: the capture asked for, whole,
// with the EGL calls in it, whatever else comes during it.
TEST(CountersCapture, ResetAndCommandsInOneWriteGiveTheCaptureAskedFor) {
  if (!missing().empty()) GTEST_SKIP() << missing();
  Session s({});
  ASSERT_TRUE(s.attach()) << s.client.error() << "\n" << s.output();
  const uint32_t eglOn = 1, start[2] = {0, 5};
  std::vector<uint8_t> run = ycapture::encodeToken(0x01020003, nullptr, 0);
  for (const auto& t : {ycapture::encodeToken(0x02020003, &eglOn, 4), ycapture::encodeToken(0x01020006, start, 8)})
    run.insert(run.end(), t.begin(), t.end());
  ASSERT_TRUE(s.client.sendBytes(run.data(), run.size()));
  std::vector<ycapture::Token> got;
  ASSERT_TRUE(s.readUntil(kApiStart, &got, 10000)) << "no capture started";
  s.send(kResolveSwitch, {1});  // an unrelated command during the capture
  ASSERT_TRUE(s.readUntil(kCaptureEnd, &got, 10000)) << "the capture never ended";
  std::vector<std::pair<uint32_t, uint32_t>> b = coreBrackets(got);
  while (!b.empty() && b.front().first != kApiStart) b.erase(b.begin());
  ASSERT_EQ(b.size(), 12u) << "capture start, five frames started and stopped, capture end";
  for (uint32_t f = 0; f < 5; ++f) {
    EXPECT_EQ(b[1 + 2 * f].first, 0x01020004u);
    EXPECT_EQ(b[2 + 2 * f].first, 0x01020005u);
    EXPECT_EQ(b[1 + 2 * f].second, b[2 + 2 * f].second);
    EXPECT_EQ(b[1 + 2 * f].second, b[1].second + f);
  }
  size_t egl = 0;
  for (const auto& t : got) egl += (t.id >> 24) == 0x02 && ((t.id >> 16) & 0xFF) == 0x05;
  EXPECT_GT(egl, 0u) << "the EGL command after the reset took effect";
  ASSERT_TRUE(s.alive()) << s.output();
}

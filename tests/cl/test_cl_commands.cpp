// The OpenCL layer's command decoder: each command with its payload read, the size rules that
// end the decoding, ids outside the layer's families, truncated runs and a missing instance.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ycltools_commands.h"

namespace {

// What the sink was asked, one line per call.
class Recorder : public YCLToolsCommandSink {
 public:
  // Holds the lines in the order of the calls. The tests compare these texts whole, so a changed
  // word or separator in a method below has to be changed in the expected lists too.
  std::vector<std::string> calls;
  void setConnected(bool on) override { add("connect " + std::to_string(on)); }
  void captureSignal() override { add("signal"); }
  void beginCapture() override { add("begin"); }
  void endCapture() override { add("end"); }
  void profilerSentAck() override { add("ack"); }
  void setupReports(const uint32_t f[8]) override {
    std::string s = "reports";
    for (int i = 0; i < 8; ++i) s += " " + std::to_string(f[i]);
    add(s);
  }
  void setApiCalls(bool on) override { add("api " + std::to_string(on)); }
  void setGpuPower(bool on) override { add("power " + std::to_string(on)); }
  void setKernelOverrides(bool on) override { add("overrides " + std::to_string(on)); }
  // The token is handed over with its 12-byte header, so the id is read from its first bytes and a
  // payload of 276 bytes gives a length of 288. The line ends in 1 when that id is 0x0802000F.
  void queueKernelOverride(const uint8_t* token, uint64_t length) override {
    uint32_t id = 0;
    memcpy(&id, token, 4);
    add("override " + std::to_string(length) + " " + std::to_string(id == 0x0802000Fu));
  }
  // Source and options come as pointer and length, so each string is built from exactly that many
  // bytes. A null pointer is written as null, which keeps it apart from an empty text, written as
  // [].
  void buildKernel(const uint32_t head[5], const char* source, uint32_t sourceLength, const char* options,
                   uint32_t optionsLength) override {
    add("build " + std::to_string(head[0]) + " [" + (source ? std::string(source, sourceLength) : "null") + "] [" +
        (options ? std::string(options, optionsLength) : "null") + "]");
  }
  void setupAnalyzer(uint8_t full, uint8_t second) override {
    add("analyzer " + std::to_string(full) + " " + std::to_string(second));
  }
  void selectCounter(uint8_t enable, uint32_t attachment, int32_t group, int32_t counter) override {
    add("counter " + std::to_string(enable) + " " + std::to_string(attachment) + " " + std::to_string(group) + " " +
        std::to_string(counter));
  }

 private:
  void add(const std::string& s) { calls.push_back(s); }
};

// A run of tokens: header {id, payload size, 0xCBCBCBCB}, then the payload.
struct TokenRun {
  std::vector<uint8_t> bytes;
  // The header's size counts the payload alone: words, then zero bytes, then the tail. Five words
  // with the tail "kernelopt" give 20 + 9 = 29. The returned reference lets calls be chained into
  // one run.
  TokenRun& token(uint32_t id, const std::vector<uint32_t>& words, size_t extraBytes = 0, const std::string& tail = "") {
    const uint32_t size = static_cast<uint32_t>(words.size() * 4 + extraBytes + tail.size());
    const uint32_t header[3] = {id, size, 0xCBCBCBCBu};
    append(header, 12);
    append(words.data(), words.size() * 4);
    bytes.insert(bytes.end(), extraBytes, 0);
    append(tail.data(), tail.size());
    return *this;
  }
  void append(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
};

std::vector<std::string> decode(const TokenRun& run, uint32_t* handled = nullptr) {
  Recorder r;
  // A heap copy of exactly the run: nothing past it is readable without the sanitizers noticing.
  std::vector<uint8_t> copy(run.bytes);
  const uint32_t n = yclToolsDecodeCommands(copy.empty() ? nullptr : copy.data(), copy.size(), &r);
  if (handled) *handled = n;
  return r.calls;
}

TEST(ClCommands, EachCommandReachesTheSinkWithItsPayload) {
  TokenRun run;
  run.token(0x08020001u, {1})
      .token(0x08020001u, {0})
      .token(0x08020002u, {1, 2, 3})  // any size
      .token(0x08020003u, {})
      .token(0x08020006u, {})
      .token(0x08020007u, {99, 1, 0, 1, 0, 0, 1, 0, 7})
      .token(0x08020008u, {})
      .token(0x08020009u, {5})
      .token(0x0802000Cu, {})
      .token(0x0802000Du, {2})
      .token(0x0802000Eu, {0})
      .token(0x0802000Fu, {}, 276)
      .token(0x08040008u, {4, 0, 0, 6, 3}, 0, "kernelopt")
      .token(0x08040008u, {5, 0, 0, 0, 0})
      .token(0x0804000Au, {0, 0x101, 0x200})
      .token(0x0102000Au, {0, 3, 0x71000001u, 0x1FF, 2, 9})
      .token(0x08020004u, {});
  uint32_t handled = 0;
  // Only part of some payloads reaches the sink. The reports token's first word, 99, is left out;
  // power turns 2 into 1; the analyzer's 0x101 and 0x200 arrive as their low bytes, 1 and 0; the
  // counter's 0x1FF becomes 255, and 0x71000001 prints as 1895825409. Seventeen tokens give
  // sixteen lines.
  EXPECT_EQ(decode(run, &handled),
            (std::vector<std::string>{"connect 1", "connect 0", "signal", "begin", "ack", "reports 1 0 1 0 0 1 0 7",
                                      "api 1", "api 0", "power 1", "overrides 0", "override 288 1",
                                      "build 4 [kernel] [opt]", "build 5 [null] [null]", "analyzer 1 0",
                                      "counter 255 1895825409 2 9", "end"}));
  EXPECT_EQ(handled, 17u);  // 0x0802000C is handled too, doing nothing
}

// Each case: a good connect, the case's token, then a connect that is decoded only when the
// case's token did not end the decoding.
TEST(ClCommands, SizeRulesAndUnknownIdsEndTheDecoding) {
  const struct {
    const char* name;
    uint32_t id;
    std::vector<uint32_t> words;
    size_t extra;
    std::string tail;
    // True for a case whose token is accepted. The kernel override shows the limit: ended at 275
    // bytes, accepted at 276. In the wrapping case 0xFFFFFFFF + 2 is 1 in 32 bits, though no byte
    // follows the 20-byte head.
    bool goesOn;
  } kCases[] = {
      {"connect with 5 bytes", 0x08020001u, {1}, 1, "", false},
      {"connect without payload", 0x08020001u, {}, 0, "", false},
      {"power with 8 bytes", 0x0802000Du, {1, 1}, 0, "", false},
      {"overrides with 0 bytes", 0x0802000Eu, {}, 0, "", false},
      {"reports with 32 bytes", 0x08020007u, {0, 1, 1, 1, 1, 1, 1, 1}, 0, "", false},
      {"kernel override of 275 bytes", 0x0802000Fu, {}, 275, "", false},
      {"kernel override of 276 bytes", 0x0802000Fu, {}, 276, "", true},
      {"build head of 16 bytes", 0x08040008u, {0, 0, 0, 0}, 0, "", false},
      {"build source past the payload", 0x08040008u, {0, 0, 0, 7, 0}, 0, "abc", false},
      {"build lengths that wrap", 0x08040008u, {0, 0, 0, 0xFFFFFFFFu, 2}, 0, "", false},
      {"analyzer with 8 bytes", 0x0804000Au, {0, 1}, 0, "", false},
      {"counter selection with 20 bytes", 0x0102000Au, {0, 3, 0, 1, 2}, 0, "", false},
      {"the capture-end token", 0x08020005u, {}, 0, "", false},
      {"0x0802000A", 0x0802000Au, {}, 0, "", false},
      {"0x0802000B", 0x0802000Bu, {}, 0, "", false},
      {"an unknown core id", 0x01020099u, {}, 0, "", false},
      {"an EGL id", 0x02020001u, {1}, 0, "", false},
      {"an OpenCL report id", 0x08010003u, {}, 0, "", false},
  };
  for (const auto& c : kCases) {
    TokenRun run;
    run.token(0x08020001u, {1}).token(c.id, c.words, c.extra, c.tail).token(0x08020001u, {0});
    const auto calls = decode(run);
    // front and back below need at least one line, so an empty list stops the test here.
    ASSERT_FALSE(calls.empty()) << c.name;
    EXPECT_EQ(calls.front(), "connect 1") << c.name;
    // A "connect 0" line can only come from the third token, since the cases' own connects are
    // refused. Finding it last therefore tells that the decoding got past the case's token.
    EXPECT_EQ(calls.back() == "connect 0", c.goesOn) << c.name;
  }
}

TEST(ClCommands, TruncatedRunsAndNoInstance) {
  TokenRun run;
  run.token(0x08020001u, {1}).token(0x08020003u, {}).token(0x08020007u, {0, 1, 1, 1, 1, 1, 1, 1, 1});
  // Every cut of the run decodes the whole tokens before the cut and nothing after.
  for (size_t cut = 0; cut <= run.bytes.size(); ++cut) {
    TokenRun part;
    part.bytes.assign(run.bytes.begin(), run.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    // The tokens take 12 + 4, 12 and 12 + 36 bytes, so they end at 16, 28 and 76. A cut at 27
    // leaves only the first whole. Each of the three makes one call, so the number of lines is the
    // number of tokens decoded.
    const size_t whole = cut >= 76 ? 3 : cut >= 28 ? 2 : cut >= 16 ? 1 : 0;
    EXPECT_EQ(decode(part).size(), whole) << cut;
  }
  EXPECT_EQ(yclToolsDecodeCommands(nullptr, 16, nullptr), 0u);
  // Without an instance every command is skipped.
  std::vector<uint8_t> copy(run.bytes);
  EXPECT_EQ(yclToolsDecodeCommands(copy.data(), copy.size(), nullptr), 0u);
}

}  // namespace

// The capture client's OpenCL requests: the values of --cl-counter, --cl-override and
// --cl-analyze, the bytes of the tokens they send, the records that answer them read within their
// payloads, and the command lines y3dcapture refuses before it connects.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cl_requests.h"

namespace {

using namespace ycapture;

// Little-endian words, then bytes: the layout of a token as the tables give it.
struct Bytes {
  std::vector<uint8_t> b;
  // Shifts each word out low byte first, so the expected bytes do not depend on the host's byte
  // order: 0x0102000A becomes 0A 00 02 01. Returning the object lets a table entry chain words and
  // text on one temporary.
  Bytes& words(std::initializer_list<uint32_t> ws) {
    for (uint32_t w : ws)
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return *this;
  }
  // The field is a minimum and not a limit. "scale" in a field of 256 gives 5 bytes and 251 zeros,
  // a 256-byte text fills the field with no terminator, and with the default of 0 the text goes in
  // bare.
  Bytes& text(const std::string& t, size_t field = 0) {
    b.insert(b.end(), t.begin(), t.end());
    for (size_t i = t.size(); i < field; ++i) b.push_back(0);
    return *this;
  }
};

// Owns a file on disk for as long as the object lives: the constructor creates and fills it, the
// destructor unlinks it. Paths taken from it are good only while it is in scope, so the tests hold
// it as a local declared ahead of the tables that use it.
class TempFile {
 public:
  explicit TempFile(const std::string& contents) {
    // mkstemp replaces the six X's in place, so the template has to be a writable array, and the
    // path can be copied from it only after the call.
    char name[] = "/tmp/y3d_capture_cl_XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      // A constructor cannot use the ASSERT macros, which return from the function, so a short
      // write is recorded as a failure that does not stop the test.
      EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
      close(fd);
    }
  }
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Serves both as the contents of the temporary files and as the source expected back, so the
// closing newline must survive the reading too.
const char* const kSource = "kernel void scale(global int* o) { o[0] = 1; }\n";

// Both halves are decimal or 0x hexadecimal and span the full 32 bits: 0xFFFFFFFF is taken and
// 0x100000000, one more, is refused. A sign, a space, a missing half or a third part is refused as
// well.
TEST(CaptureClOptions, CounterValues) {
  const struct {
    const char* text;
    bool ok;
    uint32_t group, counter;
  } cases[] = {
      {"1:2", true, 1, 2},
      {"0x10:0xFFFFFFFF", true, 16, 0xFFFFFFFFu},
      {"0:0", true, 0, 0},
      {"1", false, 0, 0},
      {"1:", false, 0, 0},
      {":2", false, 0, 0},
      {"1:2:3", false, 0, 0},
      {"-1:2", false, 0, 0},
      {"1:0x100000000", false, 0, 0},
      {"a:b", false, 0, 0},
      {"1: 2", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ClCounter counter;
    std::string error;
    // A wrong verdict ends the test here, because the branch below reads either the parsed fields
    // or the error according to the expected verdict.
    ASSERT_EQ(parseClCounter(c.text, &counter, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(counter.group, c.group);
      EXPECT_EQ(counter.counter, c.counter);
    } else {
      // Whatever was wrong with the value, the message must show the form that was wanted.
      EXPECT_NE(error.find("GROUP:COUNTER"), std::string::npos) << error;
    }
  }
}

TEST(CaptureClOptions, OverrideAndAnalyzeValuesReadTheirFiles) {
  // Both files must outlive the tables below, whose entries are built from their paths and parsed
  // later.
  TempFile source(kSource), empty("");
  const std::string missing = "/tmp/y3d_capture_cl_no_such_file";
  // One character more than the longest name taken, 255, which the table tries as well.
  const std::string longName(256, 'k');
  const struct {
    std::string text;
    bool ok;
    // Points into a literal or into the string missing, which is declared above the table and so
    // outlives it.
    const char* error;  // a part of the reason
  } overrides[] = {
      {"scale=" + source.path(), true, ""},
      {std::string(255, 'k') + "=" + source.path(), true, ""},
      {longName + "=" + source.path(), false, "longer than 255"},
      {"scale=" + missing, false, missing.c_str()},
      {"scale=" + empty.path(), false, "is empty"},
      {"scale", false, "NAME=FILE"},
      {"=" + source.path(), false, "NAME=FILE"},
      {"scale=", false, "NAME=FILE"},
      {"/tmp", false, "NAME=FILE"},
  };
  for (const auto& c : overrides) {
    SCOPED_TRACE(c.text);
    ClOverride o;
    std::string error;
    ASSERT_EQ(parseClOverride(c.text, &o, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(o.file, source.path());
      EXPECT_EQ(o.source, kSource);
      // The name is what stands before the first '=', so "scale=/tmp/x" must give "scale".
      EXPECT_EQ(o.name, c.text.substr(0, c.text.find('=')));
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  // A directory cannot be read as a source.
  ClOverride o;
  // Unlike the missing file above, this path exists. The refusal must carry some reason, but its
  // wording is left open.
  std::string error;
  EXPECT_FALSE(parseClOverride("scale=/tmp", &o, &error));
  EXPECT_FALSE(error.empty());

  // The expected values are those of a split at the first colon: PATH:-DA=1:2 gives the options
  // -DA=1:2 with their own colon kept. A colon with nothing after it means no options, and nothing
  // before it is refused.
  const struct {
    std::string text;
    bool ok;
    const char* options;
  } analyses[] = {
      {source.path(), true, ""},
      {source.path() + ":", true, ""},
      {source.path() + ":-cl-fast-relaxed-math -DN=4", true, "-cl-fast-relaxed-math -DN=4"},
      {source.path() + ":-DA=1:2", true, "-DA=1:2"},  // the options may hold colons
      {missing + ":-w", false, ""},
      {empty.path(), false, ""},
      {":-w", false, ""},
      {"", false, ""},
  };
  for (const auto& c : analyses) {
    SCOPED_TRACE(c.text);
    ClAnalyze a;
    std::string why;
    ASSERT_EQ(parseClAnalyze(c.text, &a, &why), c.ok) << why;
    if (c.ok) {
      EXPECT_EQ(a.source, kSource);
      EXPECT_EQ(a.options, c.options);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
}

// Apart from the counter selection, whose third word is 0, a token here is its id, its payload
// size, the word 0xCBCBCBCB and the payload. The size leaves out those three words: a kernel
// override has five words and a 256-byte name, 20 + 256 = 276, plus its source, so a source of one
// byte gives 277.
TEST(CaptureClRequests, TokensAreByteExact) {
  const std::string source = kSource, options = "-DN=4";
  const std::string name255(255, 'n');
  const struct {
    const char* what;
    // Whole vectors are compared, so a missing or extra byte fails just as a wrong one does.
    std::vector<uint8_t> sent, expected;
  } cases[] = {
      // The core's counter selection for API 3 and a capture attachment, enabled.
      {"counter selection", clCounterSelectionToken(ClCounter{7, 0x12345678u}),
       Bytes().words({0x0102000Au, 24, 0, 0, 3, 0x71000002u, 1, 7, 0x12345678u}).b},
      {"overrides on", clKernelOverridesToken(true), Bytes().words({0x0802000Eu, 4, 0xCBCBCBCBu, 1}).b},
      {"overrides off", clKernelOverridesToken(false), Bytes().words({0x0802000Eu, 4, 0xCBCBCBCBu, 0}).b},
      // {0, mode 1, context 0, kernel, source length, char[256] name}, then the source.
      {"kernel override", clKernelOverrideToken(0xDEADBEEFu, "scale", source),
       Bytes()
           .words({0x0802000Fu, static_cast<uint32_t>(276 + source.size()), 0xCBCBCBCBu, 0, 1, 0, 0xDEADBEEFu,
                   static_cast<uint32_t>(source.size())})
           .text("scale", 256)
           .text(source)
           .b},
      // The longest name keeps its terminator in the field.
      {"kernel override, longest name", clKernelOverrideToken(1, name255, "x"),
       Bytes().words({0x0802000Fu, 277, 0xCBCBCBCBu, 0, 1, 0, 1, 1}).text(name255, 256).text("x").b},
      {"analyzer init", clAnalyzerInitToken(false), Bytes().words({0x0804000Au, 12, 0xCBCBCBCBu, 0, 0, 0}).b},
      {"analyzer init, full statistics", clAnalyzerInitToken(true),
       Bytes().words({0x0804000Au, 12, 0xCBCBCBCBu, 0, 1, 0}).b},
      // {0, request, 0, source length, options length}, the source, the options.
      {"analyzer build", clAnalyzerBuildToken(3, source, options),
       Bytes()
           .words({0x08040008u, static_cast<uint32_t>(20 + source.size() + options.size()), 0xCBCBCBCBu, 0, 3, 0,
                   static_cast<uint32_t>(source.size()), static_cast<uint32_t>(options.size())})
           .text(source)
           .text(options)
           .b},
      {"analyzer build without options", clAnalyzerBuildToken(1, source, ""),
       Bytes()
           .words({0x08040008u, static_cast<uint32_t>(20 + source.size()), 0xCBCBCBCBu, 0, 1, 0,
                   static_cast<uint32_t>(source.size()), 0})
           .text(source)
           .b},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.sent, c.expected);
  }
}

// A token as it arrives, from its payload's bytes.
Token arrived(uint32_t id, const std::vector<uint8_t>& payload) {
  // The size is taken from the payload, so the two agree in every test; what the readers must
  // check is the lengths written inside the payload.
  Token t;
  t.id = id;
  t.size = static_cast<uint32_t>(payload.size());
  t.instance = 0xCBCBCBCBu;
  t.payload = payload;
  return t;
}

// A kernel information record's 296-byte fixed part, with no arguments.
std::vector<uint8_t> kernelInfo(uint32_t kernel, const std::string& name) {
  // Ten words and the name field make 40 + 256 = 296 bytes, with the kernel's handle in the third
  // word. A name of 256 characters leaves no room for a terminator.
  return Bytes().words({1, 2, kernel, 0, 1, 0, 0x42, 64, 0, 0}).text(name, 256).b;
}

TEST(CaptureClRecords, KernelInformationIsReadWithinItsFixedPart) {
  ClKernelInfo info;
  ASSERT_TRUE(readClKernelInfo(arrived(kClKernelInfo, kernelInfo(0x1234u, "scale")), &info));
  EXPECT_EQ(info.kernel, 0x1234u);
  EXPECT_EQ(info.name, "scale");
  // Arguments after the fixed part do not matter.
  std::vector<uint8_t> withArgs = kernelInfo(5, "grid");
  // 40 bytes of 0xAB make the record 336 bytes long, and the name must still read as "grid".
  withArgs.resize(withArgs.size() + 40, 0xAB);
  ASSERT_TRUE(readClKernelInfo(arrived(kClKernelInfo, withArgs), &info));
  EXPECT_EQ(info.name, "grid");
  // A name filling its whole field without a terminator stops at the field's end.
  std::vector<uint8_t> unterminated = kernelInfo(6, std::string(256, 'z'));
  // The byte right after the field is not zero, so a reader that ran on to look for a terminator
  // would return more than 256 characters.
  unterminated.push_back('!');
  ASSERT_TRUE(readClKernelInfo(arrived(kClKernelInfo, unterminated), &info));
  EXPECT_EQ(info.name, std::string(256, 'z'));
  // One byte short of the fixed part, or another id: not kernel information.
  std::vector<uint8_t> shortInfo = kernelInfo(7, "scale");
  // Leaves 295 bytes. The name's own terminator is still there, so only the check of the length
  // can refuse the record.
  shortInfo.pop_back();
  EXPECT_FALSE(readClKernelInfo(arrived(kClKernelInfo, shortInfo), &info));
  EXPECT_FALSE(readClKernelInfo(arrived(0x08030001u, kernelInfo(7, "scale")), &info));
  EXPECT_FALSE(readClKernelInfo(arrived(kClKernelInfo, {}), &info));
}

// The requests of a run of kernel records: a handle whose last record is another kernel's asks
// for nothing, and each kernel record of a named kernel asks once.
TEST(CaptureClRecords, OverrideRequestsFollowTheLatestKernelOfEachHandle) {
  // Each entry is name, file, source. The file tells below which override a request picked.
  const std::vector<ClOverride> overrides = {{"scale", "scale.cl", "s"}, {"grid", "grid.cl", "g"}};
  const struct {
    const char* what;
    std::vector<std::pair<uint32_t, const char*>> records;  // kernel, name
    std::vector<std::pair<uint32_t, const char*>> due;      // kernel, override's file
  } cases[] = {
      {"one kernel", {{0xA, "scale"}}, {{0xA, "scale.cl"}}},
      {"a kernel not overridden", {{0xA, "single"}}, {}},
      {"two overridden kernels in order", {{0xB, "grid"}, {0xA, "scale"}}, {{0xB, "grid.cl"}, {0xA, "scale.cl"}}},
      {"a handle taken by another kernel", {{0xA, "scale"}, {0xB, "grid"}, {0xC, "scale"}, {0xA, "single"}},
       {{0xB, "grid.cl"}, {0xC, "scale.cl"}}},
      {"a handle taken again by the same name", {{0xA, "scale"}, {0xA, "scale"}}, {{0xA, "scale.cl"}}},
      {"a handle taken by another overridden kernel", {{0xA, "scale"}, {0xA, "grid"}}, {{0xA, "grid.cl"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, so that no handle is remembered from the case before.
    ClOverrideRequests requests(overrides);
    // A kernel record is taken even when its name has no override, as "single" has none. In the
    // fourth case that record still matters: it drops the request for 0xA and leaves 0xB and 0xC
    // in their order.
    for (const auto& r : c.records) EXPECT_TRUE(requests.take(arrived(kClKernelInfo, kernelInfo(r.first, r.second))));
    // A revert is not a kernel record. It must be declined and, although it names handle 0xA,
    // leave the requests as they are.
    EXPECT_FALSE(requests.take(arrived(kClKernelRevert, Bytes().words({0, 0xA, 0}).b)));
    // The files are held as strings so that the comparison is of text and not of pointers.
    std::vector<std::pair<uint32_t, std::string>> got, want;
    for (const auto& r : requests.due()) got.emplace_back(r.kernel, r.override->file);
    for (const auto& d : c.due) want.emplace_back(d.first, d.second);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(requests.due().empty()) << "each request is handed out once";
  }
}

TEST(CaptureClRecords, RevertsAndAnalyzerResultsKeepToTheirPayloads) {
  // A revert is three words, with the kernel second and the text length third, then the text. In
  // the wrapping case 12 + 0xFFFFFFFF comes to 11 in 32 bits, less than the 13 bytes present, so a
  // 32-bit sum would let the length through.
  const struct {
    const char* what;
    std::vector<uint8_t> payload;
    bool ok;
    uint32_t kernel;
    const char* text;
  } reverts[] = {
      {"without text", Bytes().words({0, 0x77, 0}).b, true, 0x77, ""},
      {"with a build log", Bytes().words({0, 0x78, 5}).text("error").b, true, 0x78, "error"},
      {"text past the payload", Bytes().words({0, 0x79, 6}).text("error").b, false, 0, ""},
      {"a length that wraps", Bytes().words({0, 0x79, 0xFFFFFFFFu}).text("e").b, false, 0, ""},
      {"no head", Bytes().words({0, 0x79}).b, false, 0, ""},
  };
  for (const auto& c : reverts) {
    SCOPED_TRACE(c.what);
    ClRevert r;
    ASSERT_EQ(readClRevert(arrived(kClKernelRevert, c.payload), &r), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r.kernel, c.kernel);
    EXPECT_EQ(r.text, c.text);
  }

  // {logging id, thread, 40, request, 0, device, type, status, 0xA900, 0xA901, log length, stats
  // length}, the statistics, the log.
  const auto result = [](uint32_t logLength, uint32_t statsLength, const std::string& texts) {
    // Twelve words, 48 bytes, then the texts. The log length stands before the statistics length,
    // yet the statistics come first: lengths 3 and 5 over "statslog" give "stats" and "log". With
    // both lengths 0xFFFFFFFF the 32-bit total wraps to 46, below the 49 bytes present.
    return Bytes().words({9, 10, 40, 2, 0, 1, 4, 0, 11, 12, logLength, statsLength}).text(texts).b;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> payload;
    bool ok;
    const char* statistics;
    const char* log;
  } results[] = {
      {"statistics and log", result(3, 5, "statslog"), true, "stats", "log"},
      {"log only", result(3, 0, "log"), true, "", "log"},
      {"nothing", result(0, 0, ""), true, "", ""},
      {"log past the payload", result(4, 5, "statslog"), false, "", ""},
      {"statistics past the payload", result(0, 9, "statslog"), false, "", ""},
      {"lengths that wrap together", result(0xFFFFFFFFu, 0xFFFFFFFFu, "x"), false, "", ""},
      {"short head", Bytes().words({9, 10, 40, 2, 0, 1, 4, 0, 11, 12, 0}).b, false, "", ""},
  };
  for (const auto& c : results) {
    SCOPED_TRACE(c.what);
    ClAnalyzerResult r;
    ASSERT_EQ(readClAnalyzerResult(arrived(kClAnalyzerResult, c.payload), &r), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r.request, 2u);
    EXPECT_EQ(r.device, 1u);
    EXPECT_EQ(r.deviceType, 4u);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.statistics, c.statistics);
    EXPECT_EQ(r.log, c.log);
  }
  ClRevert r;
  EXPECT_FALSE(readClRevert(arrived(kClAnalyzerResult, result(0, 0, "")), &r));
}

// Runs y3dcapture with args; its exit status and what it wrote on stderr.
int runCapture(const std::vector<std::string>& args, std::string* err) {
  std::string command = std::string("'") + Y3D_CAPTURE_PROGRAM + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  // The order matters: stderr is first pointed at the pipe, and only then is stdout thrown away.
  // The other way round both would be lost.
  command += " 2>&1 >/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char chunk[512];
  size_t n;
  err->clear();
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) err->append(chunk, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every one of these fails before the client connects (so the profiler's port is never opened),
// with exit status 1 and the reason.
TEST(CaptureClCommandLine, BadValuesAreRefusedWithTheirReason) {
  TempFile source(kSource);
  const struct {
    std::vector<std::string> args;
    // The last three cases give well-formed values, two of them naming a file that exists, so what
    // is left to refuse is the absence of --cl.
    const char* reason;
  } cases[] = {
      {{"--cl", "--cl-counter", "1"}, "--cl-counter: '1' is not GROUP:COUNTER"},
      {{"--cl", "--cl-counter"}, "bad or missing value for --cl-counter"},
      {{"--cl", "--cl-override", "scale"}, "--cl-override: 'scale' is not NAME=FILE"},
      {{"--cl", "--cl-override", "scale=/tmp/y3d_capture_cl_no_such_file"}, "cannot open /tmp/y3d_capture_cl_no_such_file"},
      {{"--cl", "--cl-analyze", "/tmp/y3d_capture_cl_no_such_file:-w"}, "--cl-analyze: cannot open"},
      {{"--cl-counter", "1:2"}, "need --cl"},
      {{"--cl-override", "scale=" + source.path()}, "need --cl"},
      {{"--cl-analyze", source.path()}, "need --cl"},
  };
  for (const auto& c : cases) {
    std::string err;
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(runCapture(c.args, &err), 1) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
}

}  // namespace

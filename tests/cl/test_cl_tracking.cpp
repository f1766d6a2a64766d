// Program and kernel tracking on the stand-in OpenCL driver over PoCL: the program source, build
// statistics and kernel information records, and the kernels and programs launched during a
// capture, described at its end.
//
// Expected values (token ids, record layouts) are written out here, not taken from the layer's
// own tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cl_capture_support.h"

namespace {

using namespace cltest;

// The first three ids pick out the records a test looks at; the fourth serves to check that those
// records come before the end of the capture. In their payloads t.word(i) lies at byte 4 * i, so
// the offsets below follow from the word numbers.
constexpr uint32_t kSource = 0x08040001u, kStatistics = 0x08040002u, kKernelInfo = 0x08030002u;
constexpr uint32_t kCaptureEnd = 0x08020005u;

// One kernel with a buffer and a scalar argument and one with none, so kernel records are seen
// with and without argument blocks. The tests count on exactly two kernels and compare this text
// byte for byte.
const char kProgram[] =
    "__kernel void fill(__global float* out, const int n) {\n"
    "  size_t i = get_global_id(0);\n"
    "  if (i < n) out[i] = n;\n"
    "}\n"
    "__kernel void nothing(void) {}\n";

// A range past the payload gives a marker text, so a record that is too short fails the comparison
// instead of being read beyond its end.
std::string textFrom(const Token& t, size_t offset, size_t length) {
  if (offset + length > t.payload.size()) return "<short>";
  return std::string(reinterpret_cast<const char*>(t.payload.data()) + offset, length);
}

// n words from byte offset on, wherever they fall.
Words wordsAt(const Token& t, size_t offset, size_t n) {
  // Copied bytewise because argument blocks follow strings of any length and need not start on a
  // multiple of 4: after strings of 7 and 4 bytes the block that follows one at 296 starts at 296
  // + 28 + 11 = 335. A range past the payload leaves the zeros.
  Words w(n, 0);
  if (offset + 4 * n <= t.payload.size()) memcpy(w.data(), t.payload.data() + offset, 4 * n);
  return w;
}

// A driver text with the NUL the driver counts.
template <class Query>
std::string clBytes(Query query) {
  // The records carry their strings with this NUL, so the size of the result can be compared
  // directly with the length words.
  return clText(query) + '\0';
}

// Runs each test with a capture under way and an OpenCL session of its own. The session is made
// after the capture is set up and dropped before it is torn down, so its objects are released
// while the capture support still exists.
class ClPrograms : public ClCapture {
 protected:
  ClPrograms() : ClCapture({1, 0, 0, 0, 1, 0, 0, 0}) {}
  void SetUp() override {
    ClCapture::SetUp();
    session = std::make_unique<ClSession>();
  }
  void TearDown() override {
    session.reset();
    ClCapture::TearDown();
  }
  // Without -cl-kernel-arg-info a program built from source need not keep the argument names and
  // types the kernel records are checked for. The statistics test compares the default options
  // literally, so a change here must be made there too. The caller releases the program.
  cl_program build(const char* options = "-cl-kernel-arg-info -DUNUSED=1") {
    cl_int e = CL_SUCCESS;
    const char* source = kProgram;
    cl_program p = clCreateProgramWithSource(session->context, 1, &source, nullptr, &e);
    EXPECT_EQ(e, CL_SUCCESS);
    EXPECT_EQ(clBuildProgram(p, 1, &session->device, options, nullptr, nullptr), CL_SUCCESS);
    return p;
  }
  cl_kernel kernel(cl_program p, const char* name) {
    cl_int e = CL_SUCCESS;
    cl_kernel k = clCreateKernel(p, name, &e);
    EXPECT_EQ(e, CL_SUCCESS);
    return k;
  }
  YCLToolsProgram& programs() { return instance->programs; }

  std::unique_ptr<ClSession> session;
};

// Calls the sender directly with string arrays of different shapes and checks the header words,
// the lengths and the joined text.
TEST_F(ClPrograms, SourcesAreSentAsTheirStringsWithTheirLengths) {
  struct Case {
    const char* name;
    std::vector<const char*> strings;
    std::vector<size_t> lengths;  // empty: a null array
    bool sent;
    Words sizes;
    std::string bytes;
  };
  const Case cases[] = {
      {"two strings, no lengths", {"ab", "cde"}, {}, true, {2, 3}, "abcde"},
      {"a length 0 takes strlen", {"xyz", "cdef"}, {0, 2}, true, {3, 2}, "xyzcd"},
      {"a null string", {"ab", nullptr}, {}, false, {}, ""},
  };
  // Not a real program: the record is expected to carry just the handle's value, so any
  // recognisable number will do.
  const cl_program program = reinterpret_cast<cl_program>(uintptr_t(0x1234));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the call, so that records of earlier cases are not counted.
    const size_t from = mark();
    YCLToolsProgram::sendProgramWithSource(program, session->context, cl_uint(c.strings.size()),
                                           const_cast<const char**>(c.strings.data()),
                                           c.lengths.empty() ? nullptr : c.lengths.data());
    auto got = records(kSource, from);
    // One null string drops the whole record, even though the other string could be sent.
    ASSERT_EQ(got.size(), c.sent ? 1u : 0u);
    if (!c.sent) continue;
    const Token& t = got[0];
    // 24 bytes are words 0 to 5, followed by one length word for each string and the text: the
    // first case gives 24 + 8 + 5 = 37.
    EXPECT_EQ(t.payload.size(), 24 + 4 * c.sizes.size() + c.bytes.size());
    // Word 2 holds 16, the size in bytes of words 2 to 5, itself included; the lengths and the
    // text are not part of it.
    EXPECT_EQ((Words{t.word(2), t.word(3), t.word(4), t.word(5)}),
              (Words{16, 0x1234, low(session->context), uint32_t(c.sizes.size())}));
    // Reading exactly two lengths, and the text from byte 32, holds because the cases that are
    // sent have two strings each.
    EXPECT_EQ((Words{t.word(6), t.word(7)}), c.sizes);
    EXPECT_EQ(textFrom(t, 32, c.bytes.size()), c.bytes);
  }
  const size_t from = mark();
  YCLToolsProgram::sendProgramWithSource(program, session->context, 1, nullptr, nullptr);
  EXPECT_TRUE(records(kSource, from).empty());
}

// The function answers with a pointer into the given text and a length. The full text counts its
// NUL, the cut part does not, and without the marker line or without a text the answer is null
// with length 0.
TEST(ClStatisticsPart, FullTextOrFromTheInstructionStatsOnOrNothing) {
  const std::string with = "Compiler statistics\n- Instruction stats\n  kernels: 2\n";
  const std::string without = "Compiler statistics\n  kernels: 2\n";
  // Starts at a value no case expects, so a length that is never written shows.
  size_t length = 99;
  // Compares pointers, not characters: the text must be handed back in place, not copied.
  EXPECT_EQ(yclToolsStatisticsPart(with.c_str(), with.size() + 1, true, &length), with.c_str());
  EXPECT_EQ(length, with.size() + 1);
  const char* part = yclToolsStatisticsPart(with.c_str(), with.size() + 1, false, &length);
  EXPECT_EQ(std::string(part, length), "- Instruction stats\n  kernels: 2\n");
  EXPECT_EQ(yclToolsStatisticsPart(without.c_str(), without.size() + 1, false, &length), nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(yclToolsStatisticsPart(nullptr, 0, true, &length), nullptr);
  EXPECT_EQ(length, 0u);
}

// Asks the driver for each text and number first, then checks that the record repeats them, once
// with the statistics cut and once in full.
TEST_F(ClPrograms, BuildStatisticsCarryTheDriversAnswersCutWithoutFullStatistics) {
  cl_program p = build();
  cl_device_id d = session->device;
  auto info = [&](cl_program_build_info what) {
    return clBytes([&](size_t n, void* v, size_t* r) { return clGetProgramBuildInfo(p, d, what, n, v, r); });
  };
  const std::string options = info(CL_PROGRAM_BUILD_OPTIONS), log = info(CL_PROGRAM_BUILD_LOG);
  const std::string statistics = info(CL_PROGRAM_BUILD_STATISTICS_TSVR);
  cl_uint kernels = 0, binary = 0;
  ASSERT_EQ(clGetProgramBuildInfo(p, d, CL_PROGRAM_BUILD_KERNEL_COUNT_TSVR, 4, &kernels, nullptr), CL_SUCCESS);
  ASSERT_EQ(clGetProgramBuildInfo(p, d, CL_PROGRAM_BUILD_BINARY_SIZE_TSVR, 4, &binary, nullptr), CL_SUCCESS);
  EXPECT_EQ(kernels, 2u);
  ASSERT_EQ(options, std::string("-cl-kernel-arg-info -DUNUSED=1") + '\0');
  const size_t cut = statistics.find("- Instruction stats");
  ASSERT_NE(cut, std::string::npos);
  ASSERT_GT(cut, 0u) << "the stand-in's text has a part before the line";
  // The string ends in its NUL, which the cut part leaves out: with 51 bytes and the line found at
  // 20, 51 - 1 - 20 = 30 characters remain.
  const std::string part = statistics.substr(cut, statistics.size() - 1 - cut);

  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full statistics" : "cut at the instruction stats");
    // The sixth option asks for the full statistics. The cut round comes first because it uses the
    // options the fixture started with.
    if (full) begin({1, 0, 0, 0, 1, 1, 0, 0});
    const std::string stats = full ? statistics : part;
    const size_t from = mark();
    YCLToolsProgram::sendProgramStats(p);
    auto got = records(kStatistics, from);
    ASSERT_EQ(got.size(), 1u);
    const Token& t = got[0];
    // 44 bytes are words 0 to 10; the three texts follow without gaps, in the order statistics,
    // options, log.
    EXPECT_EQ(t.payload.size(), 44 + stats.size() + options.size() + log.size());
    Words words;
    for (size_t i = 2; i < 11; ++i) words.push_back(t.word(i));
    // Word 2 holds 36, the nine words from itself to the last of the three text lengths.
    EXPECT_EQ(words, (Words{36, low(d), low(p), CL_BUILD_SUCCESS, kernels, binary, uint32_t(stats.size()),
                            uint32_t(options.size()), uint32_t(log.size())}));
    EXPECT_EQ(textFrom(t, 44, stats.size()), stats);
    EXPECT_EQ(textFrom(t, 44 + stats.size(), options.size()), options);
    EXPECT_EQ(textFrom(t, 44 + stats.size() + options.size(), log.size()), log);
  }
  // A device whose vendor answers cannot be had gets no record; so does a failed build.
  ystandinCLTestSwitch(YSTANDIN_CL_FAIL_VENDOR_IDS, 1);
  size_t from = mark();
  YCLToolsProgram::sendProgramStats(p);
  EXPECT_TRUE(records(kStatistics, from).empty());
  // Switched back before the broken program is tried, so that the missing record there is due to
  // the failed build.
  ystandinCLTestSwitch(YSTANDIN_CL_FAIL_VENDOR_IDS, 0);
  cl_int e = CL_SUCCESS;
  const char* broken = "__kernel void broken( {";
  cl_program bad = clCreateProgramWithSource(session->context, 1, &broken, nullptr, &e);
  EXPECT_NE(clBuildProgram(bad, 1, &d, nullptr, nullptr, nullptr), CL_SUCCESS);
  from = mark();
  YCLToolsProgram::sendProgramStats(bad);
  EXPECT_TRUE(records(kStatistics, from).empty());
  clReleaseProgram(bad);
  clReleaseProgram(p);
}

// Reads the record of a kernel with arguments block by block against the driver's answers, then
// again with the argument queries refused.
TEST_F(ClPrograms, KernelRecordsCarryTheKernelAndItsArgumentsAsPoCLDescribesThem) {
  cl_program p = build();
  cl_kernel fill = kernel(p, "fill"), nothing = kernel(p, "nothing");
  cl_device_id d = session->device;
  size_t from = mark();
  YCLToolsProgram::sendKernelInfo(nothing);
  YCLToolsProgram::sendKernelInfo(fill);
  auto got = records(kKernelInfo, from);
  ASSERT_EQ(got.size(), 2u);
  // 40 bytes of header and a name field of 256 make 296, which is the whole record for a kernel
  // without arguments.
  EXPECT_EQ(got[0].payload.size(), 296u);
  EXPECT_EQ(textFrom(got[0], 40, 8), std::string("nothing") + '\0');
  EXPECT_EQ(got[0].word(3), 0u);

  const Token& t = got[1];
  size_t group = 0;
  cl_ulong privateMemory = 0;
  ASSERT_EQ(clGetKernelWorkGroupInfo(fill, d, CL_KERNEL_WORK_GROUP_SIZE, sizeof group, &group, nullptr), CL_SUCCESS);
  ASSERT_EQ(clGetKernelWorkGroupInfo(fill, d, CL_KERNEL_PRIVATE_MEM_SIZE, sizeof privateMemory, &privateMemory, nullptr),
            CL_SUCCESS);
  // Word 3 is the number of arguments, word 6 the program and word 7 the work-group size.
  EXPECT_EQ((Words{t.word(2), t.word(3), t.word(5), t.word(6), t.word(7)}),
            (Words{low(fill), 2, 0, low(p), uint32_t(group)}));
  EXPECT_GE(t.word(4), 1u) << "the reference count";
  // The 64-bit size is split over two words, the low one first.
  EXPECT_EQ(uint64_t(t.word(8)) | uint64_t(t.word(9)) << 32, privateMemory);
  EXPECT_EQ(textFrom(t, 40, 5), std::string("fill") + '\0');
  // The name with its NUL takes 5 bytes, and the other 251 of the 256-byte field must be zero.
  EXPECT_EQ(textFrom(t, 45, 251), std::string(251, '\0'));
  // Runs along the argument blocks, which vary in length, so each start depends on the strings of
  // the block before it.
  size_t at = 296;
  for (cl_uint i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto arg = [&](cl_kernel_arg_info what) {
      return clBytes([&](size_t n, void* v, size_t* r) { return clGetKernelArgInfo(fill, i, what, n, v, r); });
    };
    cl_uint address = 0, access = 0;
    cl_kernel_arg_type_qualifier type = 0;
    clGetKernelArgInfo(fill, i, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof address, &address, nullptr);
    clGetKernelArgInfo(fill, i, CL_KERNEL_ARG_ACCESS_QUALIFIER, sizeof access, &access, nullptr);
    clGetKernelArgInfo(fill, i, CL_KERNEL_ARG_TYPE_QUALIFIER, sizeof type, &type, nullptr);
    const std::string typeName = arg(CL_KERNEL_ARG_TYPE_NAME), name = arg(CL_KERNEL_ARG_NAME);
    EXPECT_EQ(name, std::string(i == 0 ? "out" : "n") + '\0');
    // Each block opens with 28, the size of its seven words, followed by the argument's index, its
    // three qualifiers and the two string lengths.
    EXPECT_EQ(wordsAt(t, at, 7),
              (Words{28, i, address, access, uint32_t(type), uint32_t(typeName.size()), uint32_t(name.size())}));
    EXPECT_EQ(textFrom(t, at + 28, typeName.size()), typeName);
    EXPECT_EQ(textFrom(t, at + 28 + typeName.size(), name.size()), name);
    at += 28 + typeName.size() + name.size();
  }
  // Nothing may follow the last argument's strings.
  EXPECT_EQ(t.payload.size(), at);
  // A driver refusing the argument queries: zeros and lengths 0, the record still sent.
  ystandinCLTestFailSlot(82, 1);  // clGetKernelArgInfo
  from = mark();
  YCLToolsProgram::sendKernelInfo(fill);
  // Lifted as soon as the record is made, so later queries are answered again.
  ystandinCLTestFailSlot(82, 0);
  got = records(kKernelInfo, from);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].payload.size(), 296u + 2 * 28);
  // Without strings the two blocks are 28 bytes each and lie back to back; the index is still
  // filled in, 0 and then 1.
  EXPECT_EQ(wordsAt(got[0], 296, 14), (Words{28, 0, 0, 0, 0, 0, 0, 28, 1, 0, 0, 0, 0, 0}));
  clReleaseKernel(fill);
  clReleaseKernel(nothing);
  clReleaseProgram(p);
}

// Plays an application that releases its objects before the capture ends. The pending lists must
// hold references of their own, or the driver could no longer be asked about the kernels and the
// program.
TEST_F(ClPrograms, KernelsLaunchedDuringTheCaptureAreDescribedOnceAtItsEndAfterTheirRelease) {
  for (bool logging : {true, false}) {
    SCOPED_TRACE(logging ? "logging" : "not logging");
    // Made before any object of the round, so that the balance checked at its end covers them all.
    Ledger ledger;
    cl_program p = build();
    cl_kernel fill = kernel(p, "fill"), nothing = kernel(p, "nothing");
    // Three launches of one kernel leave one entry. The second kernel adds another, but both share
    // a program, so two kernels and one program are pending.
    for (int i = 0; i < 3; ++i) programs().addPendingProgramWithKernel(fill);
    programs().addPendingProgramWithKernel(nothing);
    EXPECT_EQ(programs().pendingKernels(), 2u);
    EXPECT_EQ(programs().pendingPrograms(), 1u);
    EXPECT_TRUE(programs().IsSentKernel(fill));
    // The application is done with them before the capture ends.
    clReleaseKernel(fill);
    clReleaseKernel(nothing);
    clReleaseProgram(p);
    // Ending the capture sends what is pending by itself, so the mark is taken afterwards: the
    // call below must then add no records and leave both lists empty.
    if (!logging) end();
    const size_t from = mark();
    programs().sendPendingProgramWithKernel();
    EXPECT_EQ(programs().pendingKernels(), 0u);
    EXPECT_EQ(programs().pendingPrograms(), 0u);
    auto sources = records(kSource, from), stats = records(kStatistics, from), kernels = records(kKernelInfo, from);
    if (logging) {
      ASSERT_EQ(sources.size(), 1u);
      // The released handles serve as plain numbers from here on; no call is made on them.
      EXPECT_EQ(sources[0].word(3), low(p));
      EXPECT_EQ(sources[0].word(4), low(session->context));
      // The sources go out as one string with its length, so the text starts at byte 28: seven
      // words, one fewer than with two strings.
      EXPECT_EQ((Words{sources[0].word(5), sources[0].word(6)}), (Words{1, uint32_t(strlen(kProgram))}));
      EXPECT_EQ(textFrom(sources[0], 28, strlen(kProgram)), kProgram) << "without the driver's NUL";
      EXPECT_EQ(sources[0].payload.size(), 28 + strlen(kProgram));
      EXPECT_EQ(stats.size(), 1u);
      ASSERT_EQ(kernels.size(), 2u);
      EXPECT_EQ(kernels[0].word(2), low(fill));
      EXPECT_EQ(kernels[1].word(2), low(nothing));
    } else {
      EXPECT_TRUE(sources.empty() && stats.empty() && kernels.empty());
      begin({1, 0, 0, 0, 1, 0, 0, 0});
    }
    // Their last references went with the lists: a new kernel on the same handle is new.
    EXPECT_FALSE(programs().IsSentKernel(fill));
    EXPECT_FALSE(programs().IsSentKernel(nothing));
    ledger.expectBalanced(YSTANDIN_CL_KERNELS);
    ledger.expectBalanced(YSTANDIN_CL_PROGRAMS);
  }
}

// The kernel's count goes from 1 to 2 with the retain and back to 1 and 0 with the releases. The
// mark must survive the first release and go with the second, or a new kernel given the same
// handle would pass for one already sent.
TEST_F(ClPrograms, TheApplicationsLastReleaseOfAKernelTakesItOffTheSentKernels) {
  decode(false, 0x08020001u, {1});  // the driver routed to the shims
  cl_program p = build();
  cl_kernel k = kernel(p, "fill");
  programs().addSentKernel(k);
  ASSERT_EQ(clRetainKernel(k), CL_SUCCESS);
  ASSERT_EQ(clReleaseKernel(k), CL_SUCCESS);
  EXPECT_TRUE(programs().IsSentKernel(k)) << "a reference remains";
  ASSERT_EQ(clReleaseKernel(k), CL_SUCCESS);
  EXPECT_FALSE(programs().IsSentKernel(k));
  clReleaseProgram(p);
}

// Here the end of the capture does the sending, not a direct call, and the objects have already
// been released by the application.
TEST_F(ClPrograms, TheEndOfACaptureSendsThePendingProgramsBeforeItsEnd) {
  cl_program p = build();
  cl_kernel k = kernel(p, "fill");
  programs().addPendingProgramWithKernel(k);
  clReleaseKernel(k);
  clReleaseProgram(p);
  // Taken before the capture is ended, because the pending records are written during that call.
  const size_t from = mark();
  end();
  // Ids are gathered in stream order and other tokens are skipped, so the comparison checks both
  // the sequence and that each of the four comes once.
  std::vector<uint32_t> order;
  for (const Token& t : y3dtest::flushedSince(*capture, core, from))
    if (t.id == kSource || t.id == kStatistics || t.id == kKernelInfo || t.id == kCaptureEnd) order.push_back(t.id);
  EXPECT_EQ(order, (std::vector<uint32_t>{kSource, kStatistics, kKernelInfo, kCaptureEnd}));
  EXPECT_EQ(programs().pendingKernels(), 0u);
}

}  // namespace

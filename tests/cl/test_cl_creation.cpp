// The object-creating OpenCL shims on the stand-in OpenCL driver over PoCL: what the driver
// receives (every queue profiles, every buffer is readable), the records of the application's
// arguments, the objects registered, and the reports a creation brings.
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

// Ids of the tokens that a creation brings besides the record of the call itself. The call records
// have ids of the form 0x0805xxxx, written out at each check.
constexpr uint32_t kQueueInfo = 0x08010009u, kBufferData = 0x08040003u, kFormats = 0x08030001u;
constexpr uint32_t kSource = 0x08040001u, kStatistics = 0x08040002u, kKernelInfo = 0x08030002u;
constexpr uint32_t kTiming = 0x08060002u;

// The upper half of a pointer, for the records that keep one in two words, such as the image
// format of clCreateImage2D and the property list of clCreateSubDevices.
uint32_t high(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) >> 32); }

// The block's words after the two ids.
Words blockOf(const Token& t) {
  // The block starts with its own size in bytes, at word 2 of the payload, so a block of 40 gives
  // 10 words and the size is the first of them. Data appended after the block is left out. A
  // payload under 12 bytes has no size word and gives an empty list, and the smaller of the two
  // counts keeps the reading inside the payload.
  Words w;
  if (t.payload.size() < 12) return w;
  const size_t words = std::min<size_t>(t.word(2) / 4, (t.payload.size() - 8) / 4);
  for (size_t i = 0; i < words; ++i) w.push_back(t.word(2 + i));
  return w;
}

// A capture with the driver routed to the shims, with the report flags given.
class ClCreation : public ClShimCapture {
 protected:
  // The eight report flags go to the base fixture. The last one is set by default too, which is
  // why the context test finds image formats next to its call records.
  explicit ClCreation(Words reports = {1, 0, 1, 0, 1, 0, 0, 1}) : ClShimCapture(reports) {}
  // Releases the memory objects before the base fixture is taken down. The tests add a handle to
  // mems only after checking that its creation succeeded, so no null is released here.
  void TearDown() override {
    for (cl_mem m : mems) clReleaseMemObject(m);
    ClShimCapture::TearDown();
  }
  // The API records (and their timing records) of the tokens from mark on.
  std::vector<Token> api(size_t from, uint32_t id) { return records(id, from); }
  // Tokens of every id from the mark on, in their order, for checks on what comes first or on what
  // must be absent.
  std::vector<Token> all(size_t from) { return y3dtest::flushedSince(*capture, core, from); }

  std::vector<cl_mem> mems;
};

TEST_F(ClCreation, QueuesProfileWhateverTheApplicationAskedAndAreRegisteredWithTheirRecord) {
  const size_t from = mark();
  cl_int e = CL_SUCCESS;
  // The application asks for no properties. The driver's own answer below must show profiling all
  // the same, while the record keeps the 0 that was passed.
  cl_command_queue queue = clCreateCommandQueue(context, device, 0, &e);
  ASSERT_EQ(e, CL_SUCCESS);
  cl_command_queue_properties got = 0;
  ASSERT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_PROPERTIES, sizeof got, &got, nullptr), CL_SUCCESS);
  EXPECT_TRUE(got & CL_QUEUE_PROFILING_ENABLE) << "the driver made a profiling queue";

  auto records = api(from, 0x0805000Bu);
  ASSERT_EQ(records.size(), 1u);
  // The block is 40 bytes, 10 words. The result is word 7 and the new queue word 8, the two places
  // the refused creation is checked at further down.
  EXPECT_EQ(blockOf(records[0]), (Words{40, 0, 0, 0, low(context), low(device), low(&e), CL_SUCCESS, low(queue), 0}))
      << "the application's properties, 0";
  auto info = api(from, kQueueInfo);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].payload.size(), 16u);
  EXPECT_EQ(info[0].word(1), low(queue));
  EXPECT_EQ(info[0].word(2), low(device));
  EXPECT_EQ(info[0].word(3), low(context));
  // The entry looked up carries only the queue's handle; its two other members are null.
  EXPECT_TRUE(instance->queues.Find(YCLToolsQueue{queue, nullptr, nullptr}));

  // A queue the driver refuses is neither registered nor described.
  const size_t before = instance->queues.Count();
  const size_t again = mark();
  EXPECT_EQ(clCreateCommandQueue(context, nullptr, 0, &e), nullptr);
  EXPECT_NE(e, CL_SUCCESS);
  EXPECT_EQ(instance->queues.Count(), before);
  EXPECT_TRUE(api(again, kQueueInfo).empty());
  auto failed = api(again, 0x0805000Bu);
  ASSERT_EQ(failed.size(), 1u);
  // The payload's two leading ids shift the block by 2, so these are block words 7 and 8: the
  // driver's error, and 0 in place of a queue.
  EXPECT_EQ(failed[0].word(2 + 7), uint32_t(e));
  EXPECT_EQ(failed[0].word(2 + 8), 0u);
  clReleaseCommandQueue(queue);
}

TEST_F(ClCreation, BuffersAreReadableForTheDriverAndCarryTheApplicationsFlagsAndHostData) {
  uint32_t host[16];
  for (uint32_t i = 0; i < 16; ++i) host[i] = 0xC0DE0000u + i;
  const cl_mem_flags flags = CL_MEM_WRITE_ONLY | CL_MEM_COPY_HOST_PTR;
  const size_t from = mark();
  cl_mem buffer = clCreateBuffer(context, flags, sizeof host, host, nullptr);  // no errcode_ret
  ASSERT_NE(buffer, nullptr);
  mems.push_back(buffer);
  cl_mem_flags driver = 0;
  ASSERT_EQ(clGetMemObjectInfo(buffer, CL_MEM_FLAGS, sizeof driver, &driver, nullptr), CL_SUCCESS);
  // Write-only is replaced by read-write and the host pointer flag is kept: the application passed
  // 2 | 32 = 34 and the driver reports 1 | 32 = 33. The record below must still show 34.
  EXPECT_EQ(driver, cl_mem_flags(CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR));

  auto records = api(from, 0x08050010u);
  ASSERT_EQ(records.size(), 1u);
  // Word 7 is 0 for the null errcode_ret, and word 8 holds the result even so. Word 10 counts the
  // bytes of host data that follow the block.
  EXPECT_EQ(blockOf(records[0]), (Words{48, 0, uint32_t(flags), 0, low(context), uint32_t(sizeof host), low(host), 0,
                                        CL_SUCCESS, low(buffer), uint32_t(sizeof host), 0}));
  // Two ids of 8 bytes, the block of 48 and the 64 bytes of host data make 120, so the data starts
  // at byte 56.
  ASSERT_EQ(records[0].payload.size(), 8 + 48 + sizeof host);
  EXPECT_EQ(memcmp(records[0].payload.data() + 56, host, sizeof host), 0);
  // The initial contents, after the call's record and timing, with the call's logging id.
  auto contents = api(from, kBufferData);
  ASSERT_EQ(contents.size(), 1u);
  // Word 4 of the contents token repeats the logging id that opens the call's record, which ties
  // the two together. Its own data starts after 48 bytes.
  EXPECT_EQ(contents[0].word(4), records[0].word(0));
  EXPECT_EQ(contents[0].word(7), uint32_t(sizeof host));
  ASSERT_EQ(contents[0].payload.size(), 48 + sizeof host);
  EXPECT_EQ(memcmp(contents[0].payload.data() + 48, host, sizeof host), 0);

  // Failed creations carry no data and send no contents: bad flags, and a size of 0.
  const struct {
    const char* name;
    cl_mem_flags flags;
    size_t size;
  } bad[] = {{"bad flags", CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY | CL_MEM_COPY_HOST_PTR | (cl_mem_flags(1) << 40), sizeof host},
             {"no size", CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, 0}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    const size_t at = mark();
    cl_int e = CL_SUCCESS;
    EXPECT_EQ(clCreateBuffer(context, c.flags, c.size, host, &e), nullptr);
    EXPECT_NE(e, CL_SUCCESS);
    auto failed = api(at, 0x08050010u);
    ASSERT_EQ(failed.size(), 1u);
    // Host data was passed in both cases, yet the record ends with its block.
    EXPECT_EQ(failed[0].payload.size(), 8u + 48u);
    const Words block = blockOf(failed[0]);
    ASSERT_EQ(block.size(), 12u);
    EXPECT_EQ(block[2], uint32_t(c.flags));
    // Bit 40 of the bad flags lands in the upper word as 0x100, so this case shows that the flags
    // are recorded in full and not cut to 32 bits.
    EXPECT_EQ(block[3], uint32_t(c.flags >> 32));
    EXPECT_EQ(block[8], uint32_t(e));
    EXPECT_EQ(block[9], 0u);
    EXPECT_EQ(block[10], 0u) << "no data";
    EXPECT_TRUE(api(at, kBufferData).empty());
  }
}

TEST_F(ClCreation, ContextsAreRegisteredOnlyWhenMadeAndBringTheirImageFormats) {
  const size_t from = mark();
  const uint32_t listed = instance->contexts.Count();
  cl_context byType = clCreateContextFromType(nullptr, CL_DEVICE_TYPE_ALL, nullptr, nullptr, nullptr);
  ASSERT_NE(byType, nullptr);
  EXPECT_EQ(instance->contexts.Count(), listed + 1) << "registered like a context of clCreateContext";
  auto records = api(from, 0x08050007u);
  ASSERT_EQ(records.size(), 1u);
  // The device type fills words 2 and 3, low half first.
  EXPECT_EQ(blockOf(records[0]), (Words{40, 0, uint32_t(CL_DEVICE_TYPE_ALL), uint32_t(uint64_t(CL_DEVICE_TYPE_ALL) >> 32), 0,
                                        0, 0, 0, CL_SUCCESS, low(byType)}))
      << "a null errcode_ret records 0 and the value beside it";
  auto formats = api(from, kFormats);
  // One token for each image type, 2D before 3D, both naming the new context in word 3.
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].word(3), low(byType));
  EXPECT_EQ(formats[0].word(4), uint32_t(CL_MEM_OBJECT_IMAGE2D));
  EXPECT_EQ(formats[1].word(4), uint32_t(CL_MEM_OBJECT_IMAGE3D));
  clReleaseContext(byType);
  // Releasing the context takes it off the list again, so the count is back where it was before
  // the creation.
  EXPECT_EQ(instance->contexts.Count(), listed);

  // A device list that is not there, with a count: the driver's refusal is recorded, nothing is
  // registered and no formats are asked for.
  const size_t before = instance->contexts.Count();
  const size_t at = mark();
  cl_int e = CL_SUCCESS;
  EXPECT_EQ(clCreateContext(nullptr, 2, nullptr, nullptr, nullptr, &e), nullptr);
  EXPECT_EQ(e, CL_INVALID_VALUE);
  EXPECT_EQ(instance->contexts.Count(), before);
  EXPECT_TRUE(api(at, kFormats).empty());
  auto failed = api(at, 0x08050006u);
  ASSERT_EQ(failed.size(), 1u);
  // The count of 2 is recorded as it was passed, beside a 0 for the missing list. CL_INVALID_VALUE
  // is -30, which reads 0xFFFFFFE2 as an unsigned word, and the last word is 0 because no context
  // was made.
  EXPECT_EQ(blockOf(failed[0]), (Words{36, 0, 2, 0, 0, 0, low(&e), uint32_t(CL_INVALID_VALUE), 0}));
}

// Report flag 7 asks for the formats even while no call is recorded.
class ClCreationFormatsOnly : public ClCreation {
 protected:
  ClCreationFormatsOnly() : ClCreation({0, 0, 0, 0, 0, 0, 0, 1}) {}
};

TEST_F(ClCreationFormatsOnly, AContextBringsItsFormatsWithoutItsRecord) {
  const size_t from = mark();
  cl_context other = clCreateContext(nullptr, 1, &device, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  auto tokens = all(from);
  // The upper half of an id is its family, so this one comparison covers the records of all calls:
  // 0x08050006 >> 16 is 0x0805.
  EXPECT_EQ(std::count_if(tokens.begin(), tokens.end(), [](const Token& t) { return (t.id >> 16) == 0x0805u; }), 0);
  EXPECT_EQ(std::count_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.id == kFormats; }), 2);
  clReleaseContext(other);
}

const char kSourceA[] = "kernel void twice(global int* a) { a[get_global_id(0)] *= 2; }\n";
const char kSourceB[] = "kernel void none(void) {}\n";

TEST_F(ClCreation, ProgramsSendTheirSourceBetweenRecordAndTimingAndStatisticsOnlyWhenBuilt) {
  const char* sources[] = {kSourceA, kSourceB};
  const size_t from = mark();
  cl_int e = CL_SUCCESS;
  cl_program program = clCreateProgramWithSource(context, 2, sources, nullptr, &e);
  ASSERT_EQ(e, CL_SUCCESS);
  auto tokens = all(from);
  ASSERT_GE(tokens.size(), 3u);
  // Positions matter here: the record comes first, then the source, then the timing. The check on
  // the count above keeps the three indexes inside the list.
  EXPECT_EQ(tokens[0].id, 0x0805001Eu);
  EXPECT_EQ(blockOf(tokens[0]), (Words{32, low(context), 2, low(sources), 0, low(&e), CL_SUCCESS, low(program)}));
  EXPECT_EQ(tokens[1].id, kSource);
  // Besides 24 + 8 bytes, the payload holds the two texts without their terminating NULs, hence
  // the - 1 for each. The lengths argument was null, so the sizes come from the strings
  // themselves.
  EXPECT_EQ(tokens[1].payload.size(), 24 + 8 + sizeof kSourceA - 1 + sizeof kSourceB - 1);
  EXPECT_EQ(tokens[2].id, kTiming);

  // A failing build records its options, and sends no statistics.
  const char kBad[] = "-DNOPE -cl-no-such-option";
  size_t at = mark();
  // This build has to come before the good one: the kernels created below need the program in its
  // successfully built state.
  EXPECT_NE(clBuildProgram(program, 1, &device, kBad, nullptr, nullptr), CL_SUCCESS);
  auto builds = api(at, 0x08050022u);
  ASSERT_EQ(builds.size(), 1u);
  const Words block = blockOf(builds[0]);
  ASSERT_EQ(block.size(), 9u);
  EXPECT_EQ(block[8], uint32_t(sizeof kBad - 1));
  // The options are 25 characters, so the payload is 8 + 36 + 25 = 69 bytes and the text starts at
  // byte 44, without a terminating NUL.
  ASSERT_EQ(builds[0].payload.size(), 8 + 36 + sizeof kBad - 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(builds[0].payload.data()) + 44, sizeof kBad - 1), kBad);
  EXPECT_TRUE(api(at, kStatistics).empty());

  // A successful one sends them (the stand-in answers the vendor's build information).
  at = mark();
  ASSERT_EQ(clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr), CL_SUCCESS);
  builds = api(at, 0x08050022u);
  ASSERT_EQ(builds.size(), 1u);
  // Null options leave both their pointer and the length in the last word at 0.
  EXPECT_EQ(blockOf(builds[0]), (Words{36, low(program), 1, low(&device), 0, 0, 0, CL_SUCCESS, 0}));
  EXPECT_EQ(api(at, kStatistics).size(), 1u);

  // A kernel made while recording is described at once and counts as sent.
  at = mark();
  // A named array, because the record is compared with the address of the name and not with its
  // text.
  const char kName[] = "twice";
  cl_kernel kernel = clCreateKernel(program, kName, nullptr);
  ASSERT_NE(kernel, nullptr);
  auto kernels = api(at, 0x08050026u);
  ASSERT_EQ(kernels.size(), 1u);
  EXPECT_EQ(blockOf(kernels[0]), (Words{24, low(program), low(kName), 0, CL_SUCCESS, low(kernel)}));
  auto info = api(at, kKernelInfo);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].word(2), low(kernel));
  EXPECT_TRUE(instance->programs.IsSentKernel(kernel));

  // A count nobody asked for is recorded as 0xFFFFFFFF.
  at = mark();
  // There is room for four kernels but the two sources define only two. The entries start out
  // null, and the release loop below skips those left that way.
  cl_kernel all2[4] = {};
  ASSERT_EQ(clCreateKernelsInProgram(program, 4, all2, nullptr), CL_SUCCESS);
  auto many = api(at, 0x08050027u);
  ASSERT_EQ(many.size(), 1u);
  EXPECT_EQ(blockOf(many[0]), (Words{28, low(program), 4, low(all2), 0, 0xFFFFFFFFu, CL_SUCCESS}));
  for (cl_kernel k : all2)
    if (k) clReleaseKernel(k);
  clReleaseKernel(kernel);
  clReleaseProgram(program);
}

TEST_F(ClCreation, TheRemainingCreationRecordsFollowTheirTables) {
  cl_int e = CL_SUCCESS;
  const cl_image_format rgba{CL_RGBA, CL_UNORM_INT8};
  cl_image_desc desc{};
  desc.image_type = CL_MEM_OBJECT_IMAGE2D;
  desc.image_width = 8;
  desc.image_height = 4;
  size_t from = mark();
  cl_mem image = clCreateImage(context, CL_MEM_READ_WRITE, &rgba, &desc, nullptr, &e);
  ASSERT_EQ(e, CL_SUCCESS);
  mems.push_back(image);
  auto records = api(from, 0x0805004Fu);
  ASSERT_EQ(records.size(), 1u);
  // This record carries the image format by value, in words 3 and 4, and ends with the image
  // before the result. The record of clCreateImage2D below holds the address of the format
  // instead, and puts the result before the image.
  EXPECT_EQ(blockOf(records[0]), (Words{80, low(context), uint32_t(CL_MEM_READ_WRITE), CL_RGBA, CL_UNORM_INT8, 0,
                                        CL_MEM_OBJECT_IMAGE2D, 8, 4, 0, 0, 0, 0, 0, 0, 0, 0, low(&e), low(image), CL_SUCCESS}));

  from = mark();
  cl_event user = clCreateUserEvent(context, nullptr);
  ASSERT_NE(user, nullptr);
  records = api(from, 0x0805002Fu);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(blockOf(records[0]), (Words{20, low(context), 0, low(user), CL_SUCCESS})) << "the result before the errcode value";
  clSetUserEventStatus(user, CL_COMPLETE);
  clReleaseEvent(user);

  from = mark();
  const cl_image_format* format = &rgba;
  cl_mem old2d = clCreateImage2D(context, CL_MEM_READ_ONLY, format, 8, 4, 0, nullptr, &e);
  ASSERT_EQ(e, CL_SUCCESS);
  mems.push_back(old2d);
  records = api(from, 0x08050012u);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(blockOf(records[0]), (Words{56, 0, uint32_t(CL_MEM_READ_ONLY), 0, low(format), high(format), low(context), 8, 4,
                                        0, 0, low(&e), CL_SUCCESS, low(old2d)}));

  // Sub-devices: with neither output the driver answers (recorded); the devices made are listed.
  cl_uint units = 0;
  clGetDeviceInfo(device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr);
  // Asks for sub-devices of one compute unit each; the 0 ends the list.
  const cl_device_partition_property props[] = {CL_DEVICE_PARTITION_EQUALLY, 1, 0};
  from = mark();
  // The result is taken as it comes, because the check is that the record repeats the driver's
  // answer, whatever it is.
  const cl_int none = clCreateSubDevices(device, props, 0, nullptr, nullptr);
  records = api(from, 0x0805004Cu);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(blockOf(records[0]), (Words{40, 0, low(props), high(props), low(device), 0, 0, 0, uint32_t(none), 0}));
  cl_device_id sub[2] = {};
  from = mark();
  const uint32_t devices = instance->devices.Count();
  // Two sub-devices of one unit each need at least two units. On a smaller device, or when the
  // driver refuses the split, the checks inside are skipped and the test still passes.
  if (units >= 2 && clCreateSubDevices(device, props, 2, sub, nullptr) == CL_SUCCESS) {
    EXPECT_EQ(instance->devices.Count(), devices + 2) << "the two sub-devices are listed";
    EXPECT_EQ(api(from, 0x08010002u).size(), 2u) << "their capability records";
    for (cl_device_id d : sub) clReleaseDevice(d);
  }
}

}  // namespace

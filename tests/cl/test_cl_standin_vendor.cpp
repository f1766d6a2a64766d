// The maker's extension of the stand-in OpenCL driver: the performance monitor's counters
// checked against the launch and the transfers they bracket, the build's compiler statistics
// against what PoCL reports, the buffer made from an image and the device image query.
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cl_standin_support.h"

namespace {

// Readings of the monotonic clock in nanoseconds: 2 s and 5 ns give 2000000005. The monitor test
// takes one before and one after its commands and requires the values of counter 0x21 to lie
// between them, so both sides must use the same clock.
uint64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// A monitor's results: the counter handles and the values (the entries are packed, the values
// unaligned).
struct Results {
  // The two vectors run in parallel: index i in both belongs to entry i of the buffer.
  std::vector<uint32_t> counter;
  std::vector<uint64_t> value;
};
// Walks the bytes in steps of 12, a 4-byte counter and an 8-byte value, so a reading of 72 bytes
// gives six entries. A tail shorter than 12 bytes is dropped and an empty buffer gives empty
// vectors.
Results entries(const std::vector<unsigned char>& bytes) {
  Results out;
  for (size_t i = 0; i + 12 <= bytes.size(); i += 12) {
    cl_perfmonitor_result_tsvr e;
    memcpy(&e, bytes.data() + i, 12);
    // The fields are copied to locals first because push_back takes a reference, which cannot bind
    // to a packed field.
    const uint32_t counter = e.counter;
    const uint64_t value = e.value;
    out.counter.push_back(counter);
    out.value.push_back(value);
  }
  return out;
}

// Goes down from the device to its groups and from each group to its counters, checking that the
// ids count from one at both levels.
TEST(ClStandinMonitor, GroupsAndCountersAreListed) {
  cl_device_id d = clDevice();
  cl_uint groups = 0;
  ASSERT_EQ(clGetDeviceInfo(d, 0xA000, 4, &groups, nullptr), CL_SUCCESS);
  ASSERT_EQ(groups, 2u);
  // The 16 bytes asked for below are two handles of 8 bytes, which is why the group count is
  // asserted before this.
  cl_perfmonitor_group_tsvr handles[2] = {};
  ASSERT_EQ(clGetDeviceInfo(d, 0xA001, 16, handles, nullptr), CL_SUCCESS);
  const char* const names[] = {"commands", "time"};
  const cl_int counts[] = {3, 2};
  for (int g = 0; g < 2; ++g) {
    cl_int n = 0;
    cl_uint id = 0;
    char name[32] = "";
    // 0xA100 answers the number of counters, 0xA101 the id and 0xA102 the name. The number comes
    // first since it sizes the handle array that 0xA103 fills.
    ASSERT_EQ(clGetPerfMonitorGroupInfoTSVR(d, handles[g], 0xA100, 4, &n, nullptr), CL_SUCCESS);
    ASSERT_EQ(clGetPerfMonitorGroupInfoTSVR(d, handles[g], 0xA101, 4, &id, nullptr), CL_SUCCESS);
    ASSERT_EQ(clGetPerfMonitorGroupInfoTSVR(d, handles[g], 0xA102, sizeof name, name, nullptr), CL_SUCCESS);
    EXPECT_EQ(n, counts[g]);
    EXPECT_EQ(id, cl_uint(g + 1));
    EXPECT_STREQ(name, names[g]);
    std::vector<cl_perfmonitor_counter_tsvr> counters(n);
    ASSERT_EQ(clGetPerfMonitorGroupInfoTSVR(d, handles[g], 0xA103, n * 8, counters.data(), nullptr), CL_SUCCESS);
    for (int c = 0; c < n; ++c) {
      cl_uint group = 0, counter = 0;
      EXPECT_EQ(clGetPerfMonitorCounterInfoTSVR(d, counters[c], 0xA201, 4, &group, nullptr), CL_SUCCESS);
      EXPECT_EQ(clGetPerfMonitorCounterInfoTSVR(d, counters[c], 0xA202, 4, &counter, nullptr), CL_SUCCESS);
      // With g = 1 and c = 1 the second counter of the second group must answer group 2, counter
      // 2: the counter id starts again at one in each group.
      EXPECT_EQ(group, cl_uint(g + 1));
      EXPECT_EQ(counter, cl_uint(c + 1));
    }
  }
  cl_int n = 0;
  EXPECT_EQ(clGetPerfMonitorGroupInfoTSVR(d, reinterpret_cast<cl_perfmonitor_group_tsvr>(3), 0xA100, 4, &n, nullptr),
            CL_INVALID_VALUE);
  EXPECT_EQ(clGetDeviceInfo(d, 0xA000, 2, &groups, nullptr), CL_INVALID_VALUE);  // too small
}

// Takes one reading before and one after a known set of commands and compares the differences, so
// whatever the counters held at the start does not matter.
TEST(ClStandinMonitor, ReadsBracketALaunchAndItsTransfers) {
  ClSession s;
  cl_int e = CL_SUCCESS;
  // The order here fixes the indexes used on the results below: 0 to 2 are the three counters of
  // the first group, 3 and 4 the two of the second. The last handle does not make the creation
  // fail; it keeps its entry, with the value 0.
  const uintptr_t kAll[] = {0x11, 0x12, 0x13, 0x21, 0x22, 0x77 /* not a counter */};
  std::vector<cl_perfmonitor_counter_tsvr> counters;
  for (uintptr_t h : kAll) counters.push_back(reinterpret_cast<cl_perfmonitor_counter_tsvr>(h));
  cl_perfmonitor_tsvr monitor =
      clCreatePerfMonitorTSVR(s.context, s.device, cl_uint(counters.size()), counters.data(), &e);
  ASSERT_EQ(e, CL_SUCCESS);
  cl_uint size = 0;
  // The size of one reading in bytes, 12 for each requested counter: 72 for the six here. Both
  // result buffers are allocated from it.
  ASSERT_EQ(clGetPerfMonitorInfoTSVR(monitor, 0xA400, 4, &size, nullptr), CL_SUCCESS);
  ASSERT_EQ(size, 12u * counters.size());

  // Row times 64 plus column gives each work-item of the 64 x 4 launch its own int: 256 ints, or
  // 1024 bytes, the same range the write below fills.
  cl_program program = s.build("kernel void add(global int* a) { a[get_global_id(1) * 64 + get_global_id(0)] += 1; }");
  cl_kernel kernel = clCreateKernel(program, "add", &e);
  cl_mem buffer = clCreateBuffer(s.context, CL_MEM_READ_WRITE, 4096, nullptr, &e);
  cl_mem other = clCreateBuffer(s.context, CL_MEM_READ_WRITE, 4096, nullptr, &e);
  ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof buffer, &buffer), CL_SUCCESS);
  // These vectors are the targets and sources of non-blocking commands, so they must neither be
  // resized nor go away before the queue has finished.
  std::vector<unsigned char> host(4096, 0), before(size), after(size);
  const int zero = 0;

  const uint64_t t0 = monotonicNs();
  cl_event begun = nullptr, launch = nullptr, read = nullptr;
  ASSERT_EQ(clEnqueueBeginPerfMonitorTSVR(s.queue, monitor, 0, nullptr, &begun), CL_SUCCESS);
  // The baseline waits for the begin event, so it cannot be taken before the monitor has started.
  ASSERT_EQ(clEnqueueReadPerfMonitorTSVR(s.queue, monitor, CL_FALSE, before.data(), 1, &begun, nullptr), CL_SUCCESS);
  // The four transfers have different sizes, so one left out or counted twice changes the sum:
  // 1024 + 256 + 128 + 512 = 1920 bytes.
  ASSERT_EQ(clEnqueueWriteBuffer(s.queue, buffer, CL_FALSE, 0, 1024, host.data(), 0, nullptr, nullptr), CL_SUCCESS);
  const size_t global[2] = {64, 4};
  ASSERT_EQ(clEnqueueNDRangeKernel(s.queue, kernel, 2, nullptr, global, nullptr, 0, nullptr, &launch), CL_SUCCESS);
  ASSERT_EQ(clEnqueueCopyBuffer(s.queue, buffer, other, 0, 0, 256, 0, nullptr, nullptr), CL_SUCCESS);
  ASSERT_EQ(clEnqueueFillBuffer(s.queue, other, &zero, sizeof zero, 256, 128, 0, nullptr, nullptr), CL_SUCCESS);
  ASSERT_EQ(clEnqueueReadBuffer(s.queue, buffer, CL_FALSE, 0, 512, host.data(), 0, nullptr, nullptr), CL_SUCCESS);
  // No wait list is given here: that this reading comes after the launch and the transfers rests
  // on the queue's own order.
  ASSERT_EQ(clEnqueueReadPerfMonitorTSVR(s.queue, monitor, CL_FALSE, after.data(), 0, nullptr, &read), CL_SUCCESS);
  ASSERT_EQ(clWaitForEvents(1, &read), CL_SUCCESS);  // the results are there once the read's event completes
  const uint64_t t1 = monotonicNs();
  ASSERT_EQ(clEnqueueEndPerfMonitorTSVR(s.queue, monitor, 0, nullptr, nullptr), CL_SUCCESS);
  clFinish(s.queue);

  const Results rb = entries(before), ra = entries(after);
  ASSERT_EQ(ra.counter.size(), counters.size());
  for (size_t i = 0; i < ra.counter.size(); ++i) {
    EXPECT_EQ(ra.counter[i], kAll[i]);
    EXPECT_EQ(rb.counter[i], kAll[i]);
  }
  const std::vector<uint64_t>& a = ra.value;
  const std::vector<uint64_t>& b = rb.value;
  // Index 0 counts launches, not work-items: one launch adds 1 here and 256 to the next counter.
  EXPECT_EQ(a[0] - b[0], 1u);    // kernels
  EXPECT_EQ(a[1] - b[1], 256u);  // work-items: 64 x 4
  EXPECT_EQ(a[2] - b[2], 1024u + 256u + 128u + 512u);
  cl_ulong start = 0, end = 0;
  // The launch event is kept until here because its start and end times give the least span the
  // two readings must cover.
  ASSERT_EQ(clGetEventProfilingInfo(launch, CL_PROFILING_COMMAND_START, 8, &start, nullptr), CL_SUCCESS);
  ASSERT_EQ(clGetEventProfilingInfo(launch, CL_PROFILING_COMMAND_END, 8, &end, nullptr), CL_SUCCESS);
  EXPECT_LE(t0, b[3]);
  EXPECT_LE(a[3], t1);
  EXPECT_GE(a[3] - b[3], end - start);  // the pair brackets the kernel's run
  // The second time counter is checked just for not running backwards.
  EXPECT_LE(b[4], a[4]);
  EXPECT_EQ(a[5], 0u);  // unknown counter
  for (cl_event ev : {begun, launch, read}) clReleaseEvent(ev);

  // A blocking read has its results when it answers; a released monitor is gone.
  ASSERT_EQ(clEnqueueReadPerfMonitorTSVR(s.queue, monitor, CL_TRUE, after.data(), 0, nullptr, nullptr), CL_SUCCESS);
  EXPECT_EQ(entries(after).counter[0], 0x11u);
  EXPECT_EQ(clReleasePerfMonitorTSVR(monitor), CL_SUCCESS);
  EXPECT_EQ(clGetPerfMonitorInfoTSVR(monitor, 0xA400, 4, &size, nullptr), CL_INVALID_VALUE);
  clReleaseMemObject(buffer);
  clReleaseMemObject(other);
  clReleaseKernel(kernel);
  clReleaseProgram(program);
}

// Each vendor answer is held against a standard query on the same program or kernel, so no number
// that depends on the PoCL build is written into the test.
TEST(ClStandinVendor, BuildStatisticsAreWhatPoclReports) {
  ClSession s;
  cl_program program = s.build(
      "kernel void one(global int* a) { a[0] = 1; }\n"
      "kernel void two(global int* a, local int* l) { l[get_local_id(0)] = a[0]; a[1] = l[0]; }\n");
  cl_uint kernels = 0, binary = 0;
  ASSERT_EQ(clGetProgramBuildInfo(program, s.device, 0xA900, 4, &kernels, nullptr), CL_SUCCESS);
  ASSERT_EQ(clGetProgramBuildInfo(program, s.device, 0xA901, 4, &binary, nullptr), CL_SUCCESS);
  EXPECT_EQ(kernels, 2u);
  size_t sizes[1] = {};
  ASSERT_EQ(clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof sizes, sizes, nullptr), CL_SUCCESS);
  // The vendor query answers in 32 bits and the standard one in size_t. One array element is
  // enough since the program is expected to have a single device.
  EXPECT_EQ(binary, sizes[0]);
  const std::string stats = clText(
      [&](size_t n, void* v, size_t* r) { return clGetProgramBuildInfo(program, s.device, 0xA902, n, v, r); });
  EXPECT_NE(stats.find("- Instruction stats\n"), std::string::npos) << stats;
  cl_int e = CL_SUCCESS;
  cl_kernel two = clCreateKernel(program, "two", &e);
  size_t group = 0;
  cl_ulong priv = 0;
  clGetKernelWorkGroupInfo(two, s.device, CL_KERNEL_WORK_GROUP_SIZE, sizeof group, &group, nullptr);
  clGetKernelWorkGroupInfo(two, s.device, CL_KERNEL_PRIVATE_MEM_SIZE, sizeof priv, &priv, nullptr);
  // The line is built from the kernel's own answers up to the local memory, whose amount is left
  // open. The work-group size is therefore searched for separately below.
  const std::string line = "  kernel two: private memory " + std::to_string(priv) + " bytes, local memory ";
  EXPECT_NE(stats.find(line), std::string::npos) << stats;
  EXPECT_NE(stats.find("work-group size " + std::to_string(group) + "\n"), std::string::npos) << stats;
  clReleaseKernel(two);
  clReleaseProgram(program);

  cl_int status = CL_SUCCESS;
  cl_program broken = s.build("kernel void broken(global int* a) { a[0] = undefined_name; }", &status);
  EXPECT_EQ(status, CL_BUILD_PROGRAM_FAILURE);
  // After a failed build the query must refuse, not answer with a count of 0.
  EXPECT_EQ(clGetProgramBuildInfo(broken, s.device, 0xA900, 4, &kernels, nullptr), CL_INVALID_PROGRAM_EXECUTABLE);
  clReleaseProgram(broken);
}

// Sends a known pattern through an image into a buffer and reads it back, then checks the two
// kinds of argument the call refuses.
TEST(ClStandinVendor, ABufferFromAnImageHoldsItsTexels) {
  ClSession s;
  const cl_image_format format{CL_RGBA, CL_UNSIGNED_INT8};
  std::vector<unsigned char> texels(8 * 4 * 4);
  // The pattern wraps at 256, so i = 37 gives 259 - 256 = 3. As 7 is odd, none of the 128 bytes
  // repeats another and a shifted or swapped row shows.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<unsigned char>(i * 7);
  cl_int e = CL_SUCCESS;
  cl_mem image = clCreateImage2D(s.context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, &format, 8, 4, 0, texels.data(), &e);
  ASSERT_EQ(e, CL_SUCCESS);
  cl_mem buffer = clCreateBufferFromImageTSVR(image, CL_MEM_READ_WRITE, &e);
  ASSERT_EQ(e, CL_SUCCESS);
  size_t size = 0;
  clGetMemObjectInfo(buffer, CL_MEM_SIZE, sizeof size, &size, nullptr);
  EXPECT_EQ(size, texels.size());
  std::vector<unsigned char> back(texels.size());
  ASSERT_EQ(clEnqueueReadBuffer(s.queue, buffer, CL_TRUE, 0, back.size(), back.data(), 0, nullptr, nullptr), CL_SUCCESS);
  EXPECT_EQ(back, texels);
  // Reset so that the code checked next comes from the refused call.
  e = CL_SUCCESS;
  EXPECT_EQ(clCreateBufferFromImageTSVR(buffer, 0, &e), nullptr);  // a buffer is not an image
  EXPECT_EQ(e, CL_INVALID_MEM_OBJECT);
  // The call takes no host pointer, so a flag that asks to copy from one is refused.
  EXPECT_EQ(clCreateBufferFromImageTSVR(image, CL_MEM_COPY_HOST_PTR, &e), nullptr);
  EXPECT_EQ(e, CL_INVALID_VALUE);
  clReleaseMemObject(buffer);
  clReleaseMemObject(image);
}

// Expects tightly packed pitches: 10 x 3 texels of 4 bytes give a row of 40 bytes and a slice of
// 120.
TEST(ClStandinVendor, DeviceImageInfoGivesPitchesAndSizes) {
  cl_device_id d = clDevice();
  const struct {
    cl_image_format format;
    size_t width, height, element;
  } kCases[] = {
      {{CL_RGBA, CL_UNORM_INT8}, 10, 3, 4},
      {{CL_R, CL_FLOAT}, 7, 0, 4},
      {{CL_RG, CL_HALF_FLOAT}, 5, 2, 4},
      {{CL_RGBA, CL_FLOAT}, 3, 3, 16},
      {{CL_RGB, CL_UNORM_SHORT_565}, 9, 1, 2},
  };
  for (const auto& c : kCases) {
    // Each question starts from 0, and a failed call is recorded without ending the test, so the
    // comparison that follows fails too instead of using an old value.
    auto ask = [&](cl_image_info what) {
      size_t v = 0;
      EXPECT_EQ(clGetDeviceImageInfoTSVR(d, c.width, c.height, &c.format, what, sizeof v, &v, nullptr), CL_SUCCESS);
      return v;
    };
    // A height of 0 counts as one row: the 7 x 0 case with 4-byte texels expects a height of 1 and
    // 28 bytes for the row, the slice and the whole.
    const size_t height = c.height ? c.height : 1;
    EXPECT_EQ(ask(CL_IMAGE_ELEMENT_SIZE), c.element);
    EXPECT_EQ(ask(CL_IMAGE_ROW_PITCH), c.element * c.width);
    EXPECT_EQ(ask(CL_IMAGE_SLICE_PITCH), c.element * c.width * height);
    EXPECT_EQ(ask(CL_IMAGE_HEIGHT), height);
    EXPECT_EQ(ask(CL_MEM_SIZE), c.element * c.width * height);
  }
  const cl_image_format bad{0x1234, CL_FLOAT};
  size_t v = 0;
  EXPECT_EQ(clGetDeviceImageInfoTSVR(d, 4, 4, &bad, CL_IMAGE_ROW_PITCH, sizeof v, &v, nullptr),
            CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
  EXPECT_EQ(clGetDeviceImageInfoTSVR(d, 4, 4, nullptr, CL_IMAGE_ROW_PITCH, sizeof v, &v, nullptr),
            CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
  const cl_image_format ok{CL_RGBA, CL_UNORM_INT8};
  // Unlike a height of 0, a width of 0 is refused.
  EXPECT_EQ(clGetDeviceImageInfoTSVR(d, 0, 4, &ok, CL_IMAGE_ROW_PITCH, sizeof v, &v, nullptr), CL_INVALID_IMAGE_SIZE);
  EXPECT_EQ(clGetDeviceImageInfoTSVR(nullptr, 4, 4, &ok, CL_IMAGE_ROW_PITCH, sizeof v, &v, nullptr), CL_INVALID_DEVICE);
}

}  // namespace

// The OpenCL shims of the calls that put a command on a queue, and clSetKernelArg, on the
// stand-in OpenCL driver over PoCL inside a capture with buffer and image contents reported:
// every call's record and event word, its command's event-profiling record, its event info, the
// buffers and images it read back (in order, chained, the application handed the last one's
// event), with and without an event pointer from the application, and the stand-in's ledger
// balanced on every path. Then the launch: its 484-byte record, the replacement kernel of an
// override, the early device's finish, a kernel released while its command is in flight, and the
// counter records of each launch.
//
// Expected values (token ids, record layouts) are written out here, not taken from the layer's
// own tables.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cl_capture_support.h"

namespace {

using namespace cltest;

constexpr uint32_t kTiming = 0x08060002u, kProfiling = 0x08060001u, kInfo = 0x08060003u;
constexpr uint32_t kBufferData = 0x08040003u, kImageData = 0x08040005u;
constexpr uint32_t kLaunch = 0x08050045u, kMetric = 0x0102000Bu, kBatchEnd = 0x01020017u;
constexpr int kFinish = 52;
constexpr size_t kBytes = 512;  // a buffer's size: one 16 x 8 RGBA image
const size_t kOrigin[3] = {0, 0, 0}, kRegion[3] = {16, 8, 1}, kBufferRegion[3] = {kBytes, 1, 1};

const char* const kSource =
    "__kernel void add_one(__global int* data) { data[get_global_id(0)] += 1; }\n"
    "__kernel void add_ten(__global int* data) { data[get_global_id(0)] += 10; }\n";

// A capture with API calls, buffer and image contents reported, the driver routed to the shims.
class ClEnqueue : public ClShimCapture {
 protected:
  ClEnqueue() : ClShimCapture({1, 0, 1, 1, 0, 0, 0, 0}) {}
  void SetUp() override {
    ClShimCapture::SetUp();
    cl_int e = CL_SUCCESS;
    queue = clCreateCommandQueue(context, device, 0, &e);
    ASSERT_EQ(e, CL_SUCCESS);
    std::vector<uint8_t> bytes(kBytes);
    for (size_t i = 0; i < kBytes; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    for (cl_mem* b : {&bufferA, &bufferB}) {
      *b = clCreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, kBytes, bytes.data(), &e);
      ASSERT_EQ(e, CL_SUCCESS);
    }
    const cl_image_format rgba{CL_RGBA, CL_UNSIGNED_INT8};
    cl_image_desc desc{};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = 16;
    desc.image_height = 8;
    for (cl_mem* i : {&imageA, &imageB}) {
      *i = clCreateImage(context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, &rgba, &desc, bytes.data(), &e);
      ASSERT_EQ(e, CL_SUCCESS);
    }
    const char* source = kSource;
    program = clCreateProgramWithSource(context, 1, &source, nullptr, &e);
    ASSERT_EQ(clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr), CL_SUCCESS);
    kernel = clCreateKernel(program, "add_one", &e);
    ASSERT_EQ(e, CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof bufferB, &bufferB), CL_SUCCESS);
    ASSERT_EQ(clEnqueueMarkerWithWaitList(queue, 0, nullptr, &gate), CL_SUCCESS);
    ASSERT_EQ(clFinish(queue), CL_SUCCESS);
    settle();
  }
  void TearDown() override {
    if (queue) clFinish(queue);
    if (gate) clReleaseEvent(gate);
    if (kernel) clReleaseKernel(kernel);
    if (program) clReleaseProgram(program);
    for (cl_mem m : {bufferA, bufferB, imageA, imageB})
      if (m) clReleaseMemObject(m);
    if (queue) clReleaseCommandQueue(queue);
    ClShimCapture::TearDown();
  }
  // Every command done, its callbacks run and its read-backs sent.
  void settle() {
    ASSERT_EQ(clFinish(queue), CL_SUCCESS);
    ASSERT_TRUE(waitFor([&] { return !instance->somethingOutstanding(); }));
    instance->bufferReadBack.flushPendingBuffers();
    instance->imageReadBack.flushPendingImages();
  }
  std::vector<Token> all(size_t from) { return y3dtest::flushedSince(*capture, core, from); }
  // The tokens with id whose word is value.
  static std::vector<Token> with(const std::vector<Token>& tokens, uint32_t id, size_t word, uint32_t value) {
    std::vector<Token> out;
    for (const Token& t : tokens)
      if (t.id == id && t.payload.size() >= 4 * word + 4 && t.word(word) == value) out.push_back(t);
    return out;
  }
  static void expectLedgerBalanced(const Ledger& ledger) {
    for (int kind : {YSTANDIN_CL_EVENTS, YSTANDIN_CL_KERNELS, YSTANDIN_CL_PROGRAMS}) ledger.expectBalanced(kind);
  }
  // Releases the instance, and with it the replacements of overrides: the ledger must then
  // balance. A new instance (not capturing) follows.
  void releaseInstanceAndExpectBalanced(const Ledger& ledger) {
    settle();
    yclToolsRelease(nullptr);
    expectLedgerBalanced(ledger);
    instance = yclToolsInit(nullptr);
    ASSERT_NE(instance, nullptr);
    core = instance->core;
  }
  // The profiler's kernel-override request for kernel: its mode, and the function name and source
  // of a replacement.
  static void requestOverride(cl_kernel kernel, uint32_t mode, const std::string& name = "",
                              const std::string& source = "") {
    std::vector<uint8_t> token(12 + 276 + source.size(), 0);
    const uint32_t head[8] = {0x0802000Fu, uint32_t(276 + source.size()), kCL, 0, mode, 0, low(kernel),
                              uint32_t(source.size())};
    memcpy(token.data(), head, sizeof head);
    memcpy(token.data() + 32, name.data(), std::min<size_t>(name.size(), 255));
    memcpy(token.data() + 288, source.data(), source.size());
    yclToolsYXDecodeStream(token.data(), token.size());
  }
  static cl_command_type commandOf(cl_event event) {
    cl_command_type type = 0;
    EXPECT_EQ(clGetEventInfo(event, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    return type;
  }

 public:
  cl_command_queue queue = nullptr;
  cl_mem bufferA = nullptr, bufferB = nullptr, imageA = nullptr, imageB = nullptr;
  cl_program program = nullptr;
  cl_kernel kernel = nullptr;
  cl_event gate = nullptr;  // a completed event to wait for
  uint8_t host[kBytes] = {};
};

enum Memory { A, B, IMAGE_A, IMAGE_B };

class ClEnqueueRows : public ClEnqueue {
 public:
  cl_mem memory(Memory m) const { return m == A ? bufferA : m == B ? bufferB : m == IMAGE_A ? imageA : imageB; }
  // Maps buffer A and unmaps it (the unmap is the call of the row).
  cl_int unmap(cl_uint n, const cl_event* w, cl_event* e) {
    cl_int err = CL_SUCCESS;
    void* p = clEnqueueMapBuffer(queue, bufferA, CL_TRUE, CL_MAP_WRITE, 0, kBytes, 0, nullptr, nullptr, &err);
    if (err != CL_SUCCESS) return err;
    return clEnqueueUnmapMemObject(queue, bufferA, p, n, w, e);
  }
  void* monitor() {
    if (!monitor_) {
      cl_perfmonitor_counter_tsvr counters[] = {reinterpret_cast<cl_perfmonitor_counter_tsvr>(uintptr_t(0x11))};
      cl_int e = CL_SUCCESS;
      monitor_ = clCreatePerfMonitorTSVR(context, device, 1, counters, &e);
      EXPECT_EQ(e, CL_SUCCESS);
    }
    return monitor_;
  }
  void TearDown() override {
    if (monitor_) {
      clFinish(queue);
      clReleasePerfMonitorTSVR(static_cast<cl_perfmonitor_tsvr>(monitor_));
    }
    ClEnqueue::TearDown();
  }
  uint8_t results[64] = {};

 private:
  void* monitor_ = nullptr;
};

// One row: its call (with the wait list and event pointer given), its record and what it reads
// back.
struct Row {
  const char* name;
  uint32_t number;           // of the API record 0x0805NNNN
  int eventWord;             // its word in the block (0: the size), -1 without an event output
  cl_command_type command;   // of the command's event
  bool own;                  // the driver gets an event output when the application passes none
  bool infoFirst;            // the event info reports the command's event, before the read-backs
  std::vector<Memory> read;  // the memory objects read back, in order
  std::function<cl_int(ClEnqueueRows&, cl_uint, const cl_event*, cl_event*)> call;
  bool waitList = true;      // the call has a wait list
};

using F = ClEnqueueRows;
const size_t kItems = kBytes / 4;
// clang-format off
const std::vector<Row>& rows() {
  static const std::vector<Row> all = {
    {"clEnqueueReadBuffer", 0x37, 9, CL_COMMAND_READ_BUFFER, true, false, {A},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueReadBuffer(f.queue, f.bufferA, CL_TRUE, 0, kBytes, f.host, n, w, e); }},
    {"clEnqueueReadBufferRect", 0x38, 14, CL_COMMAND_READ_BUFFER_RECT, true, false, {},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueReadBufferRect(f.queue, f.bufferA, CL_TRUE, kOrigin, kOrigin, kBufferRegion, 0, 0, 0, 0, f.host, n, w, e); }},
    {"clEnqueueWriteBuffer", 0x39, 9, CL_COMMAND_WRITE_BUFFER, true, false, {A},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueWriteBuffer(f.queue, f.bufferA, CL_TRUE, 0, kBytes, f.host, n, w, e); }},
    {"clEnqueueWriteBufferRect", 0x3A, 14, CL_COMMAND_WRITE_BUFFER_RECT, true, false, {},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueWriteBufferRect(f.queue, f.bufferA, CL_TRUE, kOrigin, kOrigin, kBufferRegion, 0, 0, 0, 0, f.host, n, w, e); }},
    {"clEnqueueCopyBuffer", 0x3B, 9, CL_COMMAND_COPY_BUFFER, true, false, {B, A},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueCopyBuffer(f.queue, f.bufferA, f.bufferB, 0, 0, kBytes, n, w, e); }},
    {"clEnqueueCopyBufferRect", 0x3C, 13, CL_COMMAND_COPY_BUFFER_RECT, true, false, {},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueCopyBufferRect(f.queue, f.bufferA, f.bufferB, kOrigin, kOrigin, kBufferRegion, 0, 0, 0, 0, n, w, e); }},
    {"clEnqueueReadImage", 0x3D, 11, CL_COMMAND_READ_IMAGE, true, true, {IMAGE_A},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueReadImage(f.queue, f.imageA, CL_TRUE, kOrigin, kRegion, 0, 0, f.host, n, w, e); }},
    {"clEnqueueWriteImage", 0x3E, 11, CL_COMMAND_WRITE_IMAGE, true, false, {IMAGE_A},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueWriteImage(f.queue, f.imageA, CL_TRUE, kOrigin, kRegion, 0, 0, f.host, n, w, e); }},
    {"clEnqueueCopyImage", 0x3F, 9, CL_COMMAND_COPY_IMAGE, true, false, {IMAGE_B, IMAGE_A},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueCopyImage(f.queue, f.imageA, f.imageB, kOrigin, kOrigin, kRegion, n, w, e); }},
    {"clEnqueueCopyImageToBuffer", 0x40, 9, CL_COMMAND_COPY_IMAGE_TO_BUFFER, true, false, {B, IMAGE_A},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueCopyImageToBuffer(f.queue, f.imageA, f.bufferB, kOrigin, kRegion, 0, n, w, e); }},
    {"clEnqueueCopyBufferToImage", 0x41, 9, CL_COMMAND_COPY_BUFFER_TO_IMAGE, true, false, {A, IMAGE_B},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueCopyBufferToImage(f.queue, f.bufferA, f.imageB, 0, kOrigin, kRegion, n, w, e); }},
    {"clEnqueueMapBuffer", 0x42, 11, CL_COMMAND_MAP_BUFFER, true, false, {},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) {
       cl_int err = CL_SUCCESS;
       void* p = clEnqueueMapBuffer(f.queue, f.bufferA, CL_TRUE, CL_MAP_READ, 0, kBytes, n, w, e, &err);
       if (p) clEnqueueUnmapMemObject(f.queue, f.bufferA, p, 0, nullptr, nullptr);
       return err; }},
    {"clEnqueueMapImage", 0x43, 13, CL_COMMAND_MAP_IMAGE, true, false, {},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) {
       cl_int err = CL_SUCCESS;
       size_t pitch = 0;
       void* p = clEnqueueMapImage(f.queue, f.imageA, CL_TRUE, CL_MAP_READ, kOrigin, kRegion, &pitch, nullptr, n, w, e, &err);
       if (p) clEnqueueUnmapMemObject(f.queue, f.imageA, p, 0, nullptr, nullptr);
       return err; }},
    {"clEnqueueUnmapMemObject", 0x44, 6, CL_COMMAND_UNMAP_MEM_OBJECT, true, false, {A},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return f.unmap(n, w, e); }},
    {"clEnqueueNDRangeKernel", 0x45, 7, CL_COMMAND_NDRANGE_KERNEL, true, false, {},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueNDRangeKernel(f.queue, f.kernel, 1, nullptr, &kItems, nullptr, n, w, e); }},
    // (PoCL answers a task's command type as an NDRange's)
    {"clEnqueueTask", 0x46, 5, 0, true, false, {},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueTask(f.queue, f.kernel, n, w, e); }},
    {"clEnqueueMarker", 0x48, 2, CL_COMMAND_MARKER, true, false, {},
     [](F& f, cl_uint, const cl_event*, cl_event* e) { return clEnqueueMarker(f.queue, e); }, false},
    {"clEnqueueFillBuffer", 0x55, 9, CL_COMMAND_FILL_BUFFER, true, true, {A},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { const cl_int v = 5; return clEnqueueFillBuffer(f.queue, f.bufferA, &v, sizeof v, 0, kBytes, n, w, e); }},
    {"clEnqueueFillImage", 0x56, 12, CL_COMMAND_FILL_IMAGE, true, true, {IMAGE_A},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { const cl_uint4 c = {{1, 2, 3, 4}}; return clEnqueueFillImage(f.queue, f.imageA, &c, kOrigin, kRegion, n, w, e); }},
    {"clEnqueueMigrateMemObjects", 0x57, 7, CL_COMMAND_MIGRATE_MEM_OBJECTS, false, false, {},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueMigrateMemObjects(f.queue, 1, &f.bufferA, 0, n, w, e); }},
    {"clEnqueueMarkerWithWaitList", 0x58, 4, CL_COMMAND_MARKER, false, false, {},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueMarkerWithWaitList(f.queue, n, w, e); }},
    {"clEnqueueBarrierWithWaitList", 0x59, 4, CL_COMMAND_BARRIER, false, false, {},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueBarrierWithWaitList(f.queue, n, w, e); }},
    {"clEnqueueBeginPerfMonitorTSVR", 0x6F, 5, 0, false, false, {},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueBeginPerfMonitorTSVR(f.queue, static_cast<cl_perfmonitor_tsvr>(f.monitor()), n, w, e); }},
    {"clEnqueueReadPerfMonitorTSVR", 0x71, 7, 0, false, false, {},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueReadPerfMonitorTSVR(f.queue, static_cast<cl_perfmonitor_tsvr>(f.monitor()), CL_TRUE, f.results, n, w, e); }},
    {"clEnqueueEndPerfMonitorTSVR", 0x70, 5, 0, false, false, {},
     [](F& f, cl_uint n, const cl_event* w, cl_event* e) { return clEnqueueEndPerfMonitorTSVR(f.queue, static_cast<cl_perfmonitor_tsvr>(f.monitor()), n, w, e); }},
    {"clEnqueueWaitForEvents", 0x49, -1, 0, false, false, {},
     [](F& f, cl_uint n, const cl_event* w, cl_event*) { return clEnqueueWaitForEvents(f.queue, n, w); }},
  };
  return all;
}
// clang-format on

// Each row with the application's event pointer and without: the record's event word is the
// command's event, the command's four times come back with the call's logging id (for the calls
// whose driver always gets an event), the event info names the wait list and the event the
// application holds, the read-backs come in order with the call's logging id, the application
// holds the last read-back's event in place of the command's, and no event, kernel or program is
// left over.
TEST_F(ClEnqueueRows, EveryRowRecordsItsEventStepsWithAndWithoutAnEventPointer) {
  for (const Row& row : rows()) {
    for (bool pointer : {false, true}) {
      if (pointer && row.eventWord < 0) continue;
      SCOPED_TRACE(std::string(row.name) + (pointer ? " with an event pointer" : " without one"));
      const size_t from = mark();
      cl_event event = nullptr;
      {
        Ledger ledger;
        ASSERT_EQ(row.call(*this, 1, &gate, pointer ? &event : nullptr), CL_SUCCESS);
        settle();
        const std::vector<Token> tokens = all(from);
        const std::vector<Token> api = records(0x08050000u | row.number, from);
        ASSERT_EQ(api.size(), 1u);
        const uint32_t id = api[0].word(0);
        const uint32_t word = row.eventWord >= 0 ? api[0].word(2 + size_t(row.eventWord)) : 0u;
        EXPECT_EQ(with(tokens, kTiming, 6, id).size(), 1u);

        const std::vector<Token> read = [&] {
          std::vector<Token> out;
          for (const Token& t : tokens)
            if ((t.id == kBufferData || t.id == kImageData) && t.word(4) == id) out.push_back(t);
          return out;
        }();
        ASSERT_EQ(read.size(), row.read.size());
        for (size_t i = 0; i < read.size(); ++i) {
          EXPECT_EQ(read[i].id, row.read[i] < IMAGE_A ? kBufferData : kImageData) << i;
          EXPECT_EQ(read[i].word(3), low(memory(row.read[i]))) << i;
        }

        const bool replaced = pointer && !row.read.empty();
        if (pointer) {
          ASSERT_NE(event, nullptr);
          if (replaced) {
            EXPECT_NE(word, low(event)) << "the record holds the command's event";
            EXPECT_EQ(commandOf(event), cl_command_type(row.read.back() < IMAGE_A ? CL_COMMAND_READ_BUFFER : CL_COMMAND_READ_IMAGE));
          } else if (row.eventWord >= 0) {
            EXPECT_EQ(word, low(event));
            if (row.command) {
              EXPECT_EQ(commandOf(event), row.command);
            }
          }
        } else {
          EXPECT_EQ(word, 0u);
        }
        if (row.eventWord >= 0 && pointer) {
          EXPECT_NE(word, 0u);
        }

        const std::vector<Token> info = with(tokens, kInfo, 1, id);
        ASSERT_EQ(info.size(), 1u);
        const uint32_t waited = row.waitList ? 1u : 0u;
        EXPECT_EQ(info[0].word(0), 16u);
        EXPECT_EQ(info[0].word(2), waited);
        ASSERT_EQ(info[0].payload.size(), 16u + 4u * waited);
        if (waited) {
          EXPECT_EQ(info[0].word(4), low(gate));
        }
        const uint32_t reported = !pointer ? 0u : row.infoFirst ? word : low(event);
        EXPECT_EQ(info[0].word(3), reported);

        const std::vector<Token> times = with(tokens, kProfiling, 10, id);
        ASSERT_EQ(times.size(), row.own ? 1u : 0u);
        if (row.own) {
          uint64_t t[4];
          memcpy(t, times[0].payload.data() + 8, sizeof t);
          EXPECT_LE(t[0], t[1]);
          EXPECT_LE(t[1], t[2]);
          EXPECT_LE(t[2], t[3]);
        }
        if (event) clReleaseEvent(event);
        expectLedgerBalanced(ledger);
      }
    }
  }
}

// A call the driver refuses produced no event: no callback, read-back or replacement, event word 0,
// nothing left over.
TEST_F(ClEnqueueRows, ARefusedCommandHasNoEventSteps) {
  const struct {
    const char* name;
    uint32_t number;
    size_t eventWord;
    std::function<cl_int(F&, cl_event*)> call;
  } refused[] = {
      {"clEnqueueReadBuffer", 0x37, 9,
       [](F& f, cl_event* e) { return clEnqueueReadBuffer(f.queue, f.bufferA, CL_TRUE, 0, 2 * kBytes, f.host, 0, nullptr, e); }},
      {"clEnqueueCopyBuffer", 0x3B, 9,
       [](F& f, cl_event* e) { return clEnqueueCopyBuffer(f.queue, f.bufferA, nullptr, 0, 0, kBytes, 0, nullptr, e); }},
      {"clEnqueueNDRangeKernel", 0x45, 7,
       [](F& f, cl_event* e) { return clEnqueueNDRangeKernel(f.queue, f.kernel, 0, nullptr, &kItems, nullptr, 0, nullptr, e); }},
      {"clEnqueueMapBuffer", 0x42, 11,
       [](F& f, cl_event* e) {
         cl_int err = CL_SUCCESS;
         clEnqueueMapBuffer(f.queue, f.bufferA, CL_TRUE, CL_MAP_READ, kBytes, kBytes, 0, nullptr, e, &err);
         return err; }},
  };
  for (const auto& r : refused) {
    for (bool pointer : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (pointer ? " with an event pointer" : " without one"));
      Ledger ledger;
      const size_t from = mark();
      cl_event event = nullptr;
      EXPECT_NE(r.call(*this, pointer ? &event : nullptr), CL_SUCCESS);
      EXPECT_EQ(event, nullptr);
      settle();
      const std::vector<Token> api = records(0x08050000u | r.number, from);
      ASSERT_EQ(api.size(), 1u);
      EXPECT_EQ(api[0].word(2 + r.eventWord), 0u);
      EXPECT_EQ(instance->profiling.pendingCallbacks(), 0u);
      for (uint32_t id : {kProfiling, kBufferData})
        EXPECT_TRUE(with(all(from), id, id == kProfiling ? 10 : 4, api[0].word(0)).empty()) << std::hex << id;
      const std::vector<Token> info = with(all(from), kInfo, 1, api[0].word(0));
      ASSERT_EQ(info.size(), 1u);
      EXPECT_EQ(info[0].word(3), 0u);
      EXPECT_EQ(ledger.read().calls[YCL_SLOT_clSetEventCallback], 0u);
      expectLedgerBalanced(ledger);
    }
  }
}

// A write while API calls are not recorded (report flag 0 off) is still read back, and the
// application holds the read-back's event; nothing else of the call is sent.
class ClUnrecordedWrites : public ClEnqueue {
 protected:
  void SetUp() override {
    ClEnqueue::SetUp();
    end();
    begin({0, 0, 1, 1, 0, 0, 0, 0});
  }
};

TEST_F(ClUnrecordedWrites, AreReadBackAndHandTheReadBacksEvent) {
  const struct {
    const char* name;
    uint32_t number, data;
    cl_command_type read;
    std::function<cl_int(ClEnqueue&, cl_event*)> call;
  } writes[] = {
      {"clEnqueueWriteBuffer", 0x39, kBufferData, CL_COMMAND_READ_BUFFER,
       [](ClEnqueue& f, cl_event* e) { return clEnqueueWriteBuffer(f.queue, f.bufferA, CL_FALSE, 0, kBytes, f.host, 0, nullptr, e); }},
      {"clEnqueueWriteImage", 0x3E, kImageData, CL_COMMAND_READ_IMAGE,
       [](ClEnqueue& f, cl_event* e) { return clEnqueueWriteImage(f.queue, f.imageA, CL_FALSE, kOrigin, kRegion, 0, 0, f.host, 0, nullptr, e); }},
      {"clEnqueueReadBuffer (not a write)", 0x37, 0, CL_COMMAND_READ_BUFFER,
       [](ClEnqueue& f, cl_event* e) { return clEnqueueReadBuffer(f.queue, f.bufferA, CL_FALSE, 0, kBytes, f.host, 0, nullptr, e); }},
  };
  for (uint8_t& b : host) b = 0xA5;
  for (const auto& w : writes) {
    SCOPED_TRACE(w.name);
    Ledger ledger;
    const size_t from = mark();
    cl_event event = nullptr;
    ASSERT_EQ(w.call(*this, &event), CL_SUCCESS);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(commandOf(event), w.read);
    settle();
    const std::vector<Token> tokens = all(from);
    for (const Token& t : tokens) {
      EXPECT_NE(t.id >> 16, 0x0805u) << "no API record";
      EXPECT_NE(t.id, kTiming);
      EXPECT_NE(t.id, kInfo);
      EXPECT_NE(t.id, kProfiling);
    }
    size_t read = 0;
    for (const Token& t : tokens)
      if (t.id == kBufferData || t.id == kImageData) {
        ++read;
        EXPECT_EQ(t.id, w.data);
        const size_t at = t.id == kBufferData ? 48 : 96;
        ASSERT_EQ(t.payload.size(), at + kBytes);
        EXPECT_EQ(std::count(t.payload.begin() + std::ptrdiff_t(at), t.payload.end(), 0xA5), std::ptrdiff_t(kBytes))
            << "the contents written";
      }
    EXPECT_EQ(read, w.data ? 1u : 0u);
    clReleaseEvent(event);
    expectLedgerBalanced(ledger);
  }
}

// ---- the launch ----

std::string textAt(const Token& t, size_t offset, size_t n) {
  if (offset + n > t.payload.size()) return "<short>";
  return std::string(reinterpret_cast<const char*>(t.payload.data()) + offset, n);
}

std::vector<uint8_t> bytesOf(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out(words.size() * 4);
  memcpy(out.data(), words.data(), out.size());
  return out;
}

// The 484 bytes of a launch block as written down: the fields, 24 + 24 sizes, the name.
std::vector<uint8_t> launchBlock(std::vector<uint32_t> fields, const std::vector<size_t>& global,
                                 const std::vector<size_t>& local, const std::string& name) {
  std::vector<uint32_t> words = {484};
  words.insert(words.end(), fields.begin(), fields.end());
  for (const std::vector<size_t>* sizes : {&global, &local})
    for (size_t i = 0; i < 24; ++i) words.push_back(i < sizes->size() ? uint32_t((*sizes)[i]) : 0u);
  std::vector<uint8_t> out = bytesOf(words);
  std::vector<uint8_t> field(256, 0);
  memcpy(field.data(), name.data(), name.size());
  out.insert(out.end(), field.begin(), field.end());
  return out;
}

TEST_F(ClEnqueue, TheLaunchRecordHoldsTheWorkSizesAndTheKernelsNameByteForByte) {
  cl_int e = CL_SUCCESS;
  cl_kernel ten = clCreateKernel(program, "add_ten", &e);
  ASSERT_EQ(e, CL_SUCCESS);
  ASSERT_EQ(clSetKernelArg(ten, 0, sizeof bufferA, &bufferA), CL_SUCCESS);
  const size_t offset[2] = {0, 0}, global2[2] = {16, 8}, local2[2] = {4, 2}, global1 = kItems;
  const struct {
    const char* name;
    cl_kernel kernel;
    cl_uint dims;
    const size_t* offset;
    const size_t *global, *local;
    std::vector<size_t> recordedGlobal, recordedLocal;
    const char* kernelName;
    bool pointer, waits;
  } launches[] = {
      {"two dimensions, local sizes, a wait list and an event", ten, 2, offset, global2, local2, {16, 8}, {4, 2}, "add_ten", true, true},
      {"one dimension without local sizes", kernel, 1, nullptr, &global1, nullptr, {kItems}, {}, "add_one", false, false},
  };
  for (const auto& l : launches) {
    SCOPED_TRACE(l.name);
    Ledger ledger;
    const size_t from = mark();
    cl_event event = nullptr;
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, l.kernel, l.dims, l.offset, l.global, l.local, l.waits ? 1 : 0,
                                     l.waits ? &gate : nullptr, l.pointer ? &event : nullptr),
              CL_SUCCESS);
    settle();
    const std::vector<Token> api = records(kLaunch, from);
    ASSERT_EQ(api.size(), 1u);
    EXPECT_EQ(api[0].instance, kCL);
    ASSERT_EQ(api[0].payload.size(), 492u);
    EXPECT_EQ(api[0].word(1), static_cast<uint32_t>(y3dToolsDrvGetThreadID()));
    const std::vector<uint8_t> want =
        launchBlock({low(queue), low(l.kernel), l.dims, low(l.offset), l.waits ? 1u : 0u, l.waits ? low(&gate) : 0u,
                     low(event), uint32_t(CL_SUCCESS)},
                    l.recordedGlobal, l.recordedLocal, l.kernelName);
    EXPECT_EQ(bytesFrom(api[0], 8), want);
    const uint32_t id = api[0].word(0);
    EXPECT_EQ(with(all(from), kTiming, 6, id).size(), 1u);
    EXPECT_EQ(with(all(from), kProfiling, 10, id).size(), 1u);
    if (event) clReleaseEvent(event);
    expectLedgerBalanced(ledger);
  }
  clReleaseKernel(ten);
}

// An overridden kernel: the launch gives the driver the replacement, whose handle and name the
// record holds; arguments set on the application's kernel reach the replacement; when the
// replacement is switched off the application's kernel has them too.
TEST_F(ClEnqueue, AnOverriddenKernelIsLaunchedAsItsReplacementWithTheApplicationsArguments) {
  decode(false, 0x0802000Eu, {1});  // kernel overrides on
  const std::string replacement = "__kernel void add_hundred(__global int* data) { data[get_global_id(0)] += 100; }\n";
  const auto request = [&](uint32_t mode, const std::string& source) { requestOverride(kernel, mode, "add_hundred", source); };
  const auto first = [&](cl_mem buffer) {
    cl_int v = 0;
    EXPECT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, sizeof v, &v, 0, nullptr, nullptr), CL_SUCCESS);
    return v;
  };
  const auto launched = [&](cl_mem buffer) {
    const cl_int before = first(buffer);
    EXPECT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &kItems, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    return first(buffer) - before;
  };
  {
    Ledger ledger;
    // The kernel's argument was set before the overrides were on: the replacement lacks it, and
    // the application's kernel runs in its place.
    request(1, replacement);
    size_t from = mark();
    EXPECT_EQ(launched(bufferB), 1);
    std::vector<Token> api = records(kLaunch, from);
    ASSERT_EQ(api.size(), 1u);
    EXPECT_EQ(api[0].word(4), low(kernel));
    EXPECT_EQ(api[0].word(10), uint32_t(CL_SUCCESS));

    // An argument set now goes to the application's kernel (its record says so) and to the
    // replacement, which runs from then on.
    from = mark();
    ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof bufferB, &bufferB), CL_SUCCESS);
    const std::vector<Token> arg = records(0x0805002Au, from);
    ASSERT_EQ(arg.size(), 1u);
    EXPECT_EQ(arg[0].word(3), low(kernel));
    from = mark();
    EXPECT_EQ(launched(bufferB), 100);
    api = records(kLaunch, from);
    ASSERT_EQ(api.size(), 1u);
    EXPECT_NE(api[0].word(4), low(kernel)) << "the replacement's handle";
    EXPECT_EQ(textAt(api[0], 8 + 228, 12), std::string("add_hundred") + '\0');

    ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof bufferA, &bufferA), CL_SUCCESS);
    EXPECT_EQ(launched(bufferA), 100);
    request(0, "");  // off: the application's kernel has the argument too
    EXPECT_EQ(launched(bufferA), 1);
    EXPECT_EQ(ledger.read().made[YSTANDIN_CL_PROGRAMS], 1u);
    releaseInstanceAndExpectBalanced(ledger);
  }
}

// With programs reported, the program tracker keeps the application's launched kernel, not its
// replacement: the end of the capture describes the application's.
TEST_F(ClEnqueue, TheTrackerKeepsTheApplicationsKernelOfAnOverriddenLaunch) {
  end();
  begin({1, 0, 0, 0, 1, 0, 0, 0});
  Ledger ledger;
  decode(false, 0x0802000Eu, {1});
  ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof bufferB, &bufferB), CL_SUCCESS);
  requestOverride(kernel, 1, "add_ten", kSource);
  const size_t from = mark();
  ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &kItems, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
  settle();
  const std::vector<Token> launch = records(kLaunch, from);
  ASSERT_EQ(launch.size(), 1u);
  const uint32_t replacement = launch[0].word(4);
  EXPECT_NE(replacement, low(kernel));
  end();
  const std::vector<Token> described = records(0x08030002u, from);
  EXPECT_EQ(with(described, 0x08030002u, 2, low(kernel)).size(), 1u);
  EXPECT_TRUE(with(described, 0x08030002u, 2, replacement).empty());
  begin({1, 0, 1, 1, 0, 0, 0, 0});
  releaseInstanceAndExpectBalanced(ledger);
}

// A launch on an early device finishes its queue before it is recorded; one not recorded does not.
TEST_F(ClEnqueue, AnEarlyDeviceFinishesARecordedLaunchOnly) {
  instance->earlyDevice.store(1);
  for (bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "recorded" : "not recorded");
    if (!recorded) {
      end();
      begin({0, 0, 0, 0, 0, 0, 0, 0});
    }
    Ledger ledger;
    EXPECT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &kItems, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(ledger.read().calls[kFinish], recorded ? 1u : 0u);
    settle();
  }
  instance->earlyDevice.store(0);
}

// The application releases a kernel whose launch still waits: the command runs, its callback
// comes, and nothing of the kernel, its event or its replacement is left over. A kernel released
// for good once its launch is done takes its replacement with it.
TEST_F(ClEnqueue, AKernelReleasedWhileItsLaunchIsInFlightLeavesNothingOver) {
  decode(false, 0x0802000Eu, {1});
  Ledger ledger;
  const struct {
    const char* name;
    bool overridden, inFlight;
  } cases[] = {{"the application's kernel in flight", false, true},
               {"an overridden kernel released when done", true, false},
               {"an overridden kernel in flight", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cl_int e = CL_SUCCESS;
    cl_kernel k = clCreateKernel(program, "add_one", &e);
    ASSERT_EQ(e, CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(k, 0, sizeof bufferA, &bufferA), CL_SUCCESS);
    if (c.overridden)
      requestOverride(k, 1, "add_one", "__kernel void add_one(__global int* data) { data[get_global_id(0)] += 100; }\n");
    cl_int before = 0, after = 0;
    ASSERT_EQ(clEnqueueReadBuffer(queue, bufferA, CL_TRUE, 0, sizeof before, &before, 0, nullptr, nullptr), CL_SUCCESS);
    cl_event held = clCreateUserEvent(context, &e);
    ASSERT_EQ(e, CL_SUCCESS);
    if (!c.inFlight) {
      ASSERT_EQ(clSetUserEventStatus(held, CL_COMPLETE), CL_SUCCESS);
    }
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, k, 1, nullptr, &kItems, nullptr, 1, &held, nullptr), CL_SUCCESS);
    if (!c.inFlight) settle();
    ASSERT_EQ(clReleaseKernel(k), CL_SUCCESS);
    if (c.inFlight) {
      ASSERT_EQ(clSetUserEventStatus(held, CL_COMPLETE), CL_SUCCESS);
    }
    ASSERT_EQ(clEnqueueReadBuffer(queue, bufferA, CL_TRUE, 0, sizeof after, &after, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(after - before, c.overridden ? 100 : 1);
    clReleaseEvent(held);
    settle();
    // A kernel made on the same handle starts without the override.
    cl_kernel again = clCreateKernel(program, "add_one", &e);
    ASSERT_EQ(e, CL_SUCCESS);
    EXPECT_EQ(yclToolsObjectsAcquireKernel(instance->objects, again), nullptr);
    clReleaseKernel(again);
    // In flight, the kernel's last release came while its command held it: its entry goes with
    // the kernel made on its handle (here, or as the profiler's revert would).
    if (c.inFlight) yclToolsObjectsResetKernel(instance->objects, k);
    settle();
    ledger.expectBalanced(YSTANDIN_CL_EVENTS);
    ledger.expectBalanced(YSTANDIN_CL_KERNELS);
  }
  // The replacement programs stay with their program's entry until the instance goes.
  releaseInstanceAndExpectBalanced(ledger);
}

// Counters selected for sampling around launches: each launch through the shim gives one record
// per counter with the launch's logging id (kernels 1, work-items its global size), then the batch
// end.
TEST_F(ClEnqueue, EachLaunchIsSampledWithItsLoggingId) {
  // The capture's selection (API 3), in use while capturing.
  for (uint32_t counter : {1u, 2u}) decode(false, 0x0102000Au, {0, 3, 0x71000002u, 1, 1, counter});
  Ledger ledger;
  const size_t from = mark();
  for (size_t items : {kItems, size_t(32)})
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &items, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
  settle();
  ASSERT_TRUE(instance->sampler.waitForReads(5000));
  const std::vector<Token> tokens = all(from);
  const std::vector<Token> launches = records(kLaunch, from);
  ASSERT_EQ(launches.size(), 2u);
  std::vector<std::vector<uint32_t>> got;
  for (const Token& t : tokens) {
    if (t.id == kMetric) {
      uint64_t value = 0;
      memcpy(&value, t.payload.data() + 48, 8);
      got.push_back({t.word(2), t.word(9), t.word(10), uint32_t(value)});
    } else if (t.id == kBatchEnd) {
      got.push_back({});
    }
  }
  const uint32_t a = launches[0].word(0), b = launches[1].word(0);
  EXPECT_EQ(got, (std::vector<std::vector<uint32_t>>{{a, 1, 1, 1}, {a, 1, 2, uint32_t(kItems)}, {}, {b, 1, 1, 1}, {b, 1, 2, 32}, {}}));
  for (uint32_t counter : {1u, 2u}) decode(false, 0x0102000Au, {0, 3, 0x71000002u, 0, 1, counter});
  settle();
  expectLedgerBalanced(ledger);
}

}  // namespace

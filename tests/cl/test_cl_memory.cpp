// Buffer and image read-back on the stand-in OpenCL driver over PoCL: the controllers driven on
// real queues, their data records, the flush threshold, failures undone, the initial contents of a
// buffer, the supported image formats and the flag rewrite.
//
// Expected values (token ids, record layouts, flag bits) are written out here, not taken from the
// layer's own tables.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "cl_capture_support.h"

namespace {

using namespace cltest;

constexpr uint32_t kBufferData = 0x08040003u, kImageData = 0x08040005u, kFormats = 0x08030001u;

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// The completion a driver would report for a read whose command failed. PoCL neither runs a
// command behind a failed event nor reports the failure to its callbacks, so the test stands in
// for the driver: it keeps the callback the controller registers and calls it with the status.
struct CallbackCatcher {
  using SetCallback = cl_int (*)(cl_event, cl_int, void (*)(cl_event, cl_int, void*), void*);
  static inline SetCallback real = nullptr;
  static inline void (*callback)(cl_event, cl_int, void*) = nullptr;
  static inline void* data = nullptr;
  static cl_int catchIt(cl_event e, cl_int type, void (*fn)(cl_event, cl_int, void*), void* user) {
    callback = fn;
    data = user;
    return real(e, type, fn, user);
  }
  YCLDrvFunction* table;
  CallbackCatcher()
      : table(*reinterpret_cast<YCLDrvFunction**>(dlsym(RTLD_DEFAULT, "g_pYCLAPIDrvFunctionsInstance"))) {
    real = reinterpret_cast<SetCallback>(table[49]);  // clSetEventCallback
    table[49] = reinterpret_cast<YCLDrvFunction>(&catchIt);
  }
  ~CallbackCatcher() { table[49] = reinterpret_cast<YCLDrvFunction>(real); }
};

class ClReadBack : public ClCapture {
 protected:
  void SetUp() override {
    ClCapture::SetUp();
    session = std::make_unique<ClSession>();
    context = session->context;
    queue = session->queue;
  }
  void TearDown() override {
    for (cl_mem m : mems) clReleaseMemObject(m);
    session.reset();
    ClCapture::TearDown();
  }
  cl_mem buffer(size_t size, cl_mem_flags flags = CL_MEM_READ_WRITE) {
    cl_int e = CL_SUCCESS;
    cl_mem m = clCreateBuffer(context, flags, size, nullptr, &e);
    EXPECT_EQ(e, CL_SUCCESS);
    mems.push_back(m);
    return m;
  }
  // Writes bytes into the buffer without waiting: the command's event. The transfers of these
  // tests go through the driver's own entry points, past the shims' own event steps and read-backs.
  cl_event write(cl_mem m, const std::vector<uint8_t>& bytes) {
    cl_event done = nullptr;
    EXPECT_EQ(yCLDrvAPI_clEnqueueWriteBuffer(queue, m, CL_FALSE, 0, bytes.size(), bytes.data(), 0, nullptr, &done),
              CL_SUCCESS);
    return done;
  }
  // A buffer read-back behind a write of its contents, waited for until its completion is in.
  void readBack(cl_mem m, const std::vector<uint8_t>& bytes, uint32_t loggingId = 1) {
    cl_event command = write(m, bytes);
    cl_event read = buffers().enqueueBufferCallback(queue, m, loggingId, command);
    clReleaseEvent(command);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(clWaitForEvents(1, &read), CL_SUCCESS);
    clReleaseEvent(read);
    EXPECT_TRUE(waitFor([&] { return !buffers().bufferObjectsPending(); }));
  }
  // A read-back by controller of a buffer holding bytes, behind a user event standing for the
  // application's command, which open() completes.
  struct GatedRead {
    cl_event gate = nullptr, read = nullptr;
    std::thread opener;
    GatedRead() = default;
    GatedRead(const GatedRead&) = delete;
    GatedRead& operator=(const GatedRead&) = delete;
    ~GatedRead() {
      if (opener.joinable()) opener.join();
      for (cl_event ev : {read, gate})
        if (ev) clReleaseEvent(ev);
    }
    void open(int afterMs = 0) {
      opener = std::thread([this, afterMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        clSetUserEventStatus(gate, CL_COMPLETE);
      });
    }
  };
  void gatedRead(GatedRead& g, YCLToolsBuffer& controller, const std::vector<uint8_t>& bytes) {
    cl_int e = CL_SUCCESS;
    g.gate = clCreateUserEvent(context, &e);
    ASSERT_EQ(e, CL_SUCCESS);
    cl_mem m = buffer(bytes.size());
    ASSERT_EQ(yCLDrvAPI_clEnqueueWriteBuffer(queue, m, CL_TRUE, 0, bytes.size(), bytes.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    g.read = controller.enqueueBufferCallback(queue, m, 1, g.gate);
    ASSERT_NE(g.read, nullptr);
    clFlush(queue);
  }
  std::vector<uint32_t> bufferSizes(size_t from) {
    std::vector<uint32_t> out;
    for (const Token& t : records(kBufferData, from)) out.push_back(t.word(7));
    return out;
  }
  YCLToolsBuffer& buffers() { return instance->bufferReadBack; }
  YCLToolsImage& images() { return instance->imageReadBack; }

  std::unique_ptr<ClSession> session;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  std::vector<cl_mem> mems;
};

TEST(ClMemoryFlags, BuffersAreMadeReadableWithEveryOtherBitKept) {
  struct Case {
    cl_mem_flags given, driver;
  };
  const Case cases[] = {
      {CL_MEM_WRITE_ONLY | CL_MEM_USE_HOST_PTR, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR},
      {CL_MEM_WRITE_ONLY | CL_MEM_COPY_HOST_PTR, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR},
      {0, CL_MEM_READ_WRITE},
      {CL_MEM_ALLOC_HOST_PTR | CL_MEM_HOST_READ_ONLY, CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR | CL_MEM_HOST_READ_ONLY},
      {CL_MEM_READ_ONLY, CL_MEM_READ_ONLY},
      {CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR},
  };
  for (const Case& c : cases) EXPECT_EQ(YCLToolsBuffer::getProfilerFriendlyMemFlag(c.given), c.driver) << c.given;
}

TEST_F(ClReadBack, ABufferComesBackAsItsRecordWithTheContentsWritten) {
  const std::vector<uint8_t> bytes = pattern(200, 3);
  cl_mem m = buffer(bytes.size());
  const size_t from = mark();
  Ledger ledger;
  readBack(m, bytes, 77);
  buffers().flushPendingBuffers();
  auto got = records(kBufferData, from);
  ASSERT_EQ(got.size(), 1u);
  const Token& t = got[0];
  EXPECT_EQ(t.instance, kCL);
  ASSERT_EQ(t.payload.size(), bytes.size() + 48);
  EXPECT_EQ(t.word(1), static_cast<uint32_t>(y3dToolsDrvGetThreadID()));
  // The reference count is PoCL's while the write still holds the buffer.
  EXPECT_GE(t.word(10), 1u);
  const Words description = {40, low(m), 77, CL_MEM_OBJECT_BUFFER, CL_MEM_READ_WRITE, uint32_t(bytes.size()), 0, 0,
                             t.word(10), low(context)};
  Words words;
  for (size_t i = 2; i < 12; ++i) words.push_back(t.word(i));
  EXPECT_EQ(words, description);
  EXPECT_EQ(bytesFrom(t, 48), bytes);
  // The read's event is retained by the controller and released by the completion; the caller
  // released its own (and the write's).
  EXPECT_EQ(ledger.read().retained[YSTANDIN_CL_EVENTS], 1u);
  ledger.expectBalanced(YSTANDIN_CL_EVENTS);
}

TEST_F(ClReadBack, ImagesComeBackByTheRegionOfTheirType) {
  struct Case {
    const char* name;
    cl_mem_object_type type;
    size_t width, height, depth, layers;
  };
  const Case cases[] = {
      {"2D 64 x 32", CL_MEM_OBJECT_IMAGE2D, 64, 32, 0, 0},
      {"3D 8 x 4 x 3", CL_MEM_OBJECT_IMAGE3D, 8, 4, 3, 0},
      {"1D array 16 x 4 layers", CL_MEM_OBJECT_IMAGE1D_ARRAY, 16, 0, 0, 4},
      {"2D array 8 x 2 x 3 layers", CL_MEM_OBJECT_IMAGE2D_ARRAY, 8, 2, 0, 3},
      {"1D 32", CL_MEM_OBJECT_IMAGE1D, 32, 0, 0, 0},
  };
  const cl_image_format format{CL_RGBA, CL_UNSIGNED_INT8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cl_image_desc desc{};
    desc.image_type = c.type;
    desc.image_width = c.width;
    desc.image_height = c.height;
    desc.image_depth = c.depth;
    desc.image_array_size = c.layers;
    const size_t region[3] = {c.width, c.type == CL_MEM_OBJECT_IMAGE1D_ARRAY ? c.layers : std::max<size_t>(c.height, 1),
                              c.type == CL_MEM_OBJECT_IMAGE2D_ARRAY ? c.layers : std::max<size_t>(c.depth, 1)};
    const std::vector<uint8_t> texels = pattern(4 * region[0] * region[1] * region[2], 11);
    cl_int e = CL_SUCCESS;
    cl_mem image = clCreateImage(context, CL_MEM_READ_WRITE, &format, &desc, nullptr, &e);
    ASSERT_EQ(e, CL_SUCCESS);
    mems.push_back(image);
    const size_t origin[3] = {0, 0, 0};
    cl_event command = nullptr;
    ASSERT_EQ(yCLDrvAPI_clEnqueueWriteImage(queue, image, CL_FALSE, origin, region, 0, 0, texels.data(), 0,
                                                   nullptr, &command),
              CL_SUCCESS);
    size_t memSize = 0;
    ASSERT_EQ(clGetMemObjectInfo(image, CL_MEM_SIZE, sizeof memSize, &memSize, nullptr), CL_SUCCESS);
    const size_t from = mark();
    cl_event read = images().enqueueImageCallback(queue, image, 9, command);
    clReleaseEvent(command);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(clWaitForEvents(1, &read), CL_SUCCESS);
    clReleaseEvent(read);
    ASSERT_TRUE(waitFor([&] { return !images().imageObjectsPending(); }));
    images().flushPendingImages();
    auto got = records(kImageData, from);
    ASSERT_EQ(got.size(), 1u);
    const Token& t = got[0];
    ASSERT_EQ(t.payload.size(), memSize + 96);
    const Words want = {88, low(image), 9, c.type, CL_MEM_READ_WRITE, uint32_t(memSize), 0, 0, t.word(10), low(context),
                        CL_RGBA, CL_UNSIGNED_INT8, 4};
    Words words;
    for (size_t i = 2; i < 2 + want.size(); ++i) words.push_back(t.word(i));
    EXPECT_EQ(words, want);
    EXPECT_EQ(t.word(17), c.width);
    EXPECT_EQ(t.word(18), c.height);
    EXPECT_EQ(t.word(19), c.depth);
    EXPECT_EQ(t.word(20), c.layers);
    EXPECT_EQ(t.word(21), 0u);  // no buffer
    std::vector<uint8_t> contents = bytesFrom(t, 96);
    ASSERT_GE(contents.size(), texels.size());
    contents.resize(texels.size());
    EXPECT_EQ(contents, texels);
  }
}

TEST_F(ClReadBack, CompletedBytesAreFlushedBeforeAReadBackWouldPassTheThreshold) {
  // 500 + 523 is 1023, still below the threshold; one byte more flushes what was completed.
  const size_t from = mark();
  readBack(buffer(500), pattern(500, 1));
  readBack(buffer(523), pattern(523, 2));
  EXPECT_TRUE(bufferSizes(from).empty());
  readBack(buffer(1), pattern(1, 3));
  EXPECT_EQ(bufferSizes(from), (std::vector<uint32_t>{500, 523}));
  // A 600-byte read-back after an unsent 500-byte one flushes it first.
  buffers().flushPendingBuffers();
  const size_t next = mark();
  readBack(buffer(500), pattern(500, 4));
  readBack(buffer(600), pattern(600, 5));
  EXPECT_EQ(bufferSizes(next), (std::vector<uint32_t>{500}));
  // Two of 400 stay pending together, sent in completion order by the next flush.
  buffers().flushPendingBuffers();
  const size_t last = mark();
  readBack(buffer(400), pattern(400, 6), 1);
  readBack(buffer(401), pattern(401, 7), 2);
  EXPECT_TRUE(bufferSizes(last).empty());
  buffers().flushPendingBuffers();
  EXPECT_EQ(bufferSizes(last), (std::vector<uint32_t>{400, 401}));
}

TEST_F(ClReadBack, ReadBacksHoldBoundedMemoryWaitingForEarlierOnesOrLeftOutWhenNoneEnds) {
  // Two of 160 MiB do not fit the bytes a controller holds at once: the second waits for the
  // first to complete and go out, or is left out when the first cannot end in time.
  const std::vector<uint8_t> big(160u << 20, 7);
  Ledger ledger;
  {
    const size_t from = mark();
    GatedRead first;
    gatedRead(first, buffers(), big);
    cl_mem second = buffer(big.size());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(buffers().enqueueBufferCallback(queue, second, 2, nullptr), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the wait is bounded";
    first.open();
    first.opener.join();
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    EXPECT_TRUE(waitFor([&] { return !buffers().bufferObjectsPending(); }));
    buffers().flushPendingBuffers();
    EXPECT_EQ(bufferSizes(from), (std::vector<uint32_t>{160u << 20}));
  }
  {
    // The first's command ends while the second waits: the second is read back after it.
    const size_t from = mark();
    GatedRead first;
    gatedRead(first, buffers(), big);
    first.open(10);
    cl_event read = buffers().enqueueBufferCallback(queue, buffer(big.size()), 2, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(bufferSizes(from), (std::vector<uint32_t>{160u << 20})) << "the first went out before the second's read";
    EXPECT_EQ(clWaitForEvents(1, &read), CL_SUCCESS);
    clReleaseEvent(read);
    EXPECT_TRUE(waitFor([&] { return !buffers().bufferObjectsPending(); }));
    buffers().flushPendingBuffers();
    EXPECT_EQ(bufferSizes(from), (std::vector<uint32_t>{160u << 20, 160u << 20}));
  }
  ledger.expectBalanced(YSTANDIN_CL_EVENTS);
}

TEST_F(ClReadBack, ObjectsTheHostMayNotReadAndBuffersAsImagesAreNotReadBack) {
  cl_mem plain = buffer(64);
  Ledger ledger;
  EXPECT_EQ(buffers().enqueueBufferCallback(queue, buffer(64, CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS), 1, nullptr),
            nullptr);
  EXPECT_EQ(buffers().enqueueBufferCallback(queue, buffer(64, CL_MEM_READ_WRITE | CL_MEM_HOST_WRITE_ONLY), 1, nullptr),
            nullptr);
  EXPECT_EQ(ledger.read().calls[53], 0u) << "no clEnqueueReadBuffer";
  // A buffer has no image description.
  EXPECT_EQ(images().enqueueImageCallback(queue, plain, 1, nullptr), nullptr);
  EXPECT_EQ(ledger.read().calls[59], 0u) << "no clEnqueueReadImage";
  EXPECT_FALSE(buffers().bufferObjectsPending());
  EXPECT_FALSE(images().imageObjectsPending());
  ledger.expectBalanced(YSTANDIN_CL_EVENTS);
}

TEST_F(ClReadBack, AFailedReadOrCallbackRegistrationIsUndoneAndNothingWaitsForIt) {
  struct Case {
    const char* name;
    int slot;
  };
  const Case cases[] = {{"clEnqueueReadBuffer", 53}, {"clRetainEvent", 46}, {"clSetEventCallback", 49}};
  const std::vector<uint8_t> bytes = pattern(64, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cl_mem m = buffer(bytes.size());
    cl_event command = write(m, bytes);
    const size_t from = mark();
    Ledger ledger;
    ystandinCLTestFailSlot(c.slot, 1);
    EXPECT_EQ(buffers().enqueueBufferCallback(queue, m, 1, command), nullptr);
    ystandinCLTestFailSlot(c.slot, 0);
    EXPECT_FALSE(buffers().bufferObjectsPending());
    ledger.expectBalanced(YSTANDIN_CL_EVENTS);
    clReleaseEvent(command);
    // The end of capture finds nothing outstanding and sends nothing of it.
    const auto start = std::chrono::steady_clock::now();
    instance->flushAllControllersEvents(true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_TRUE(records(kBufferData, from).empty());
  }
}

TEST_F(ClReadBack, AFailedCallbackRegistrationNeverWaitsForACommandTheApplicationHasNotRun) {
  Ledger ledger;
  {
    GatedRead g;
    ystandinCLTestFailSlot(49, 1);  // clSetEventCallback
    const auto start = std::chrono::steady_clock::now();
    cl_int e = CL_SUCCESS;
    g.gate = clCreateUserEvent(context, &e);
    cl_mem m = buffer(64);
    EXPECT_EQ(buffers().enqueueBufferCallback(queue, m, 1, g.gate), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ystandinCLTestFailSlot(49, 0);
    EXPECT_FALSE(buffers().bufferObjectsPending());
    g.open();
    g.opener.join();
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
  }
  ledger.expectBalanced(YSTANDIN_CL_EVENTS);
}

TEST_F(ClReadBack, AReadWhoseCommandFailedIsDiscardedAtItsCompletion) {
  cl_int e = CL_SUCCESS;
  // A queue of its own: nothing else waits behind its failed command.
  cl_command_queue failing = clCreateCommandQueue(context, session->device, 0, &e);
  cl_event gate = clCreateUserEvent(context, &e);
  ASSERT_EQ(e, CL_SUCCESS);
  cl_mem m = buffer(64);
  const size_t from = mark();
  cl_event read = nullptr;
  {
    CallbackCatcher catcher;
    read = buffers().enqueueBufferCallback(failing, m, 1, gate);
  }
  ASSERT_NE(read, nullptr);
  ASSERT_NE(CallbackCatcher::callback, nullptr);
  Ledger ledger;
  clSetUserEventStatus(gate, -5);
  EXPECT_TRUE(buffers().bufferObjectsPending());
  CallbackCatcher::callback(read, -5, CallbackCatcher::data);
  EXPECT_FALSE(buffers().bufferObjectsPending());
  buffers().flushPendingBuffers();
  EXPECT_TRUE(records(kBufferData, from).empty());
  EXPECT_EQ(ledger.read().released[YSTANDIN_CL_EVENTS], 1u) << "the controller's reference";
  clReleaseEvent(read);
  clReleaseEvent(gate);
  clReleaseCommandQueue(failing);
}

TEST_F(ClReadBack, ClReadBackThreadsTheEndOfCaptureWaitsForAnOutstandingRead) {
  const std::vector<uint8_t> bytes = pattern(32, 5);
  const size_t from = mark();
  Ledger ledger;
  {
    GatedRead g;
    gatedRead(g, buffers(), bytes);
    EXPECT_TRUE(buffers().bufferObjectsPending());
    buffers().flushPendingBuffers();
    EXPECT_TRUE(buffers().bufferObjectsPending()) << "a flush leaves the reads in flight";
    // The application's command completes while the end of capture waits.
    g.open(30);
    instance->flushAllControllersEvents(true);
    EXPECT_FALSE(buffers().bufferObjectsPending());
  }
  auto got = records(kBufferData, from);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(bytesFrom(got[0], 48), bytes);
  ledger.expectBalanced(YSTANDIN_CL_EVENTS);
}

TEST_F(ClReadBack, ClReadBackThreadsAnEndOfCaptureOnAnApplicationThreadSendsTheReadBeforeItsEnd) {
  const size_t from = mark();
  GatedRead g;
  gatedRead(g, buffers(), pattern(48, 8));
  g.open(30);
  instance->endCapture(false);  // as the release of a context with report flag 1 ends it
  std::vector<uint32_t> order;
  for (const Token& t : y3dtest::flushedSince(*capture, core, from))
    if (t.id == kBufferData || t.id == 0x08020005u) order.push_back(t.id);
  EXPECT_EQ(order, (std::vector<uint32_t>{kBufferData, 0x08020005u}));
}

TEST_F(ClReadBack, AFlushWhileNotLoggingDropsTheCompletedAndTheirBytes) {
  readBack(buffer(700), pattern(700, 1));
  end();
  EXPECT_EQ(y3dToolsGetLogFlagsCL(core), 0u);
  buffers().flushPendingBuffers();
  begin({1, 0, 0, 0, 0, 0, 0, 0});
  // Nothing of the 700 bytes counts any more: two of 400 stay pending together.
  const size_t from = mark();
  readBack(buffer(400), pattern(400, 2));
  readBack(buffer(400), pattern(400, 3));
  EXPECT_TRUE(bufferSizes(from).empty());
  buffers().flushPendingBuffers();
  EXPECT_EQ(bufferSizes(from), (std::vector<uint32_t>{400, 400}));
}

TEST_F(ClReadBack, ACompletionAfterItsControllerIsGoneFreesItsReadBack) {
  Ledger ledger;
  {
    GatedRead g;
    auto controller = std::make_unique<YCLToolsBuffer>();
    gatedRead(g, *controller, pattern(256, 1));
    controller.reset();
    g.open();
    ASSERT_EQ(clWaitForEvents(1, &g.read), CL_SUCCESS);
  }
  EXPECT_TRUE(waitFor([&] {
    const ystandin_cl_ledger l = ledger.read();
    return l.made[YSTANDIN_CL_EVENTS] + l.retained[YSTANDIN_CL_EVENTS] == l.released[YSTANDIN_CL_EVENTS];
  })) << "the completion released the controller's reference";
}

TEST_F(ClReadBack, ANewBuffersInitialContentsComeFromTheHostMemory) {
  std::vector<uint8_t> host = pattern(96, 21);
  cl_int e = CL_SUCCESS;
  cl_mem m = clCreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, host.size(), host.data(), &e);
  ASSERT_EQ(e, CL_SUCCESS);
  mems.push_back(m);
  const size_t from = mark();
  YCLToolsBuffer::sendBufferObjectWithoutCommandQueue(m, 12, host.data(), host.size());
  YCLToolsBuffer::sendBufferObjectWithoutCommandQueue(m, 13, nullptr, host.size());
  // Never more than the host memory given.
  YCLToolsBuffer::sendBufferObjectWithoutCommandQueue(m, 14, host.data(), 40);
  auto got = records(kBufferData, from);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].word(4), 12u);
  EXPECT_EQ(got[0].word(6), uint32_t(CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR));
  EXPECT_EQ(got[0].payload.size(), host.size() + 48);
  EXPECT_EQ(bytesFrom(got[0], 48), host);
  EXPECT_EQ(got[1].word(4), 14u);
  EXPECT_EQ(got[1].word(7), 40u);
  EXPECT_EQ(bytesFrom(got[1], 48), std::vector<uint8_t>(host.begin(), host.begin() + 40));
}

TEST_F(ClReadBack, TheSupportedFormatsRecordsCarryPoCLsListsFor2DAnd3D) {
  auto pocl = [&](cl_mem_object_type type) {
    cl_uint n = 0;
    EXPECT_EQ(clGetSupportedImageFormats(context, CL_MEM_READ_WRITE, type, 0, nullptr, &n), CL_SUCCESS);
    std::vector<cl_image_format> v(n);
    if (n) {
      EXPECT_EQ(clGetSupportedImageFormats(context, CL_MEM_READ_WRITE, type, n, v.data(), nullptr), CL_SUCCESS);
    }
    std::vector<uint8_t> bytes(n * 8);
    if (n) memcpy(bytes.data(), v.data(), bytes.size());
    return bytes;
  };
  size_t from = mark();
  YCLToolsImage::sendSupportedImageObjects(context);
  auto got = records(kFormats, from);
  ASSERT_EQ(got.size(), 2u);
  const cl_mem_object_type types[2] = {CL_MEM_OBJECT_IMAGE2D, CL_MEM_OBJECT_IMAGE3D};
  for (int i = 0; i < 2; ++i) {
    const std::vector<uint8_t> want = pocl(types[i]);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got[i].word(0), got[0].word(0)) << "one logging id for both";
    EXPECT_EQ(got[i].word(2), 20u);
    EXPECT_EQ(got[i].word(3), low(context));
    EXPECT_EQ(got[i].word(4), types[i]);
    EXPECT_EQ(got[i].word(5), want.size() / 8);
    EXPECT_EQ(got[i].word(6), 1u);
    EXPECT_EQ(bytesFrom(got[i], 28), want);
  }
  // A context with no 3D formats.
  ystandinCLTestSwitch(YSTANDIN_CL_NO_3D_FORMATS, 1);
  from = mark();
  YCLToolsImage::sendSupportedImageObjects(context);
  got = records(kFormats, from);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_GT(got[0].word(5), 0u);
  EXPECT_EQ(got[1].word(5), 0u);
  EXPECT_EQ(got[1].word(6), 1u);
  EXPECT_EQ(got[1].payload.size(), 28u);
  // Nothing while neither the OpenCL capture nor a core channel logs.
  end();
  from = mark();
  YCLToolsImage::sendSupportedImageObjects(context);
  EXPECT_TRUE(records(kFormats, from).empty());
}

}  // namespace

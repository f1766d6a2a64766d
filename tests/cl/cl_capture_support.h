// Helpers of the tests that drive the OpenCL layer's parts on the stand-in OpenCL driver over
// PoCL inside a capture: the profiler's commands, a fixture whose instance captures with the
// report flags it is given, and the records it received.
#ifndef Y3D_TESTS_CL_CAPTURE_SUPPORT_H
#define Y3D_TESTS_CL_CAPTURE_SUPPORT_H

#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "cl_standin_support.h"
#include "opencl_standin_test_control.h"
#include "token_reader.h"
#include "y3dtools.h"
#include "ycltools_state.h"

namespace cltest {

using y3dtest::Token;
using Words = std::vector<uint32_t>;

constexpr uint32_t kCL = 0xCBCBCBCBu;

inline uint32_t low(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// A command token of the profiler, decoded by the OpenCL layer (instance 0xCBCBCBCB) or the core.
inline void decode(bool core, uint32_t id, const Words& words = {}) {
  _YSTREAMHeader h{id, static_cast<uint32_t>(words.size() * 4), core ? 0u : kCL};
  std::vector<uint8_t> bytes(sizeof(h) + words.size() * 4);
  memcpy(bytes.data(), &h, sizeof(h));
  if (!words.empty()) memcpy(bytes.data() + sizeof(h), words.data(), words.size() * 4);
  if (core)
    y3dToolsYXDecodeStream(bytes.data(), bytes.size());
  else
    yclToolsYXDecodeStream(bytes.data(), bytes.size());
}

template <class Pred>
bool waitFor(Pred pred, int ms = 5000) {
  for (int i = 0; i < ms; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// Payload bytes from offset on.
inline std::vector<uint8_t> bytesFrom(const Token& t, size_t offset) {
  if (offset >= t.payload.size()) return {};
  return std::vector<uint8_t>(t.payload.begin() + static_cast<std::ptrdiff_t>(offset), t.payload.end());
}

// The module started by the driver's first call (waits scaled down), with channel 0 captured in
// process: fills the three and answers whether an instance came.
inline bool startCapturingInstance(std::unique_ptr<y3dtest::ChannelZeroCapture>* capture, YCLToolsState** instance,
                                   _Y3DToolsState** core) {
  yclToolsTestSetTimeDivisor(20);
  *capture = std::make_unique<y3dtest::ChannelZeroCapture>();
  clPlatform();
  *instance = yclToolsGetInstancePtr();
  if (!*instance) *instance = yclToolsInit(nullptr);
  if (!*instance) return false;
  *core = (*instance)->core;
  return true;
}

// The instance, attached and capturing with report flags 0 to 7 (the setup-reports words 1 to 8)
// from SetUp on; the driver stays routed to itself.
class ClCapture : public ::testing::Test {
 protected:
  explicit ClCapture(Words reports = {1, 0, 0, 0, 0, 0, 0, 0}) : reports_(reports) {}
  void SetUp() override {
    ASSERT_TRUE(startCapturingInstance(&capture, &instance, &core));
    decode(true, 0x01020002u);  // attach
    y3dToolsNewFrame(core);
    begin(reports_);
  }
  void TearDown() override {
    yclToolsLayerJumpTableSelectTarget(0);
    end();
    ystandinCLTestReset();
    capture.reset();
    yclToolsTestSetTimeDivisor(1);
  }
  void begin(const Words& reports) {
    Words words{0};
    words.insert(words.end(), reports.begin(), reports.end());
    decode(false, 0x08020007u, words);  // setup reports
    decode(false, 0x08020003u);         // begin capture
  }
  void end() {
    decode(false, 0x08020004u);  // end capture
    decode(false, 0x08020006u);  // acknowledgement
  }
  size_t mark() { return y3dtest::flushedCount(*capture, core); }
  // The tokens with id received from mark on.
  std::vector<Token> records(uint32_t id, size_t from) {
    std::vector<Token> out;
    for (const Token& t : y3dtest::flushedSince(*capture, core, from))
      if (t.id == id) out.push_back(t);
    return out;
  }

  std::unique_ptr<y3dtest::ChannelZeroCapture> capture;
  YCLToolsState* instance = nullptr;
  _Y3DToolsState* core = nullptr;

 private:
  Words reports_;
};

// A capture with the report flags given and the driver routed to the shims, with the GPU device
// and a context on it (made through the shims).
class ClShimCapture : public ClCapture {
 protected:
  explicit ClShimCapture(Words reports) : ClCapture(reports) {}
  void SetUp() override {
    ClCapture::SetUp();
    decode(false, 0x08020001u, {1});  // connect: the driver calls the shims
    device = clDevice();
    cl_int e = CL_SUCCESS;
    context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &e);
    ASSERT_EQ(e, CL_SUCCESS);
  }
  void TearDown() override {
    if (context) clReleaseContext(context);
    ClCapture::TearDown();
  }

 public:
  cl_device_id device = nullptr;
  cl_context context = nullptr;
};

// Counts the stand-in's objects from construction; balanced() when every event, kernel, program
// and memory object made or retained since was released again.
struct Ledger {
  Ledger() { ystandinCLTestLedger(1); }
  ~Ledger() { ystandinCLTestLedger(0); }
  ystandin_cl_ledger read() const {
    ystandin_cl_ledger l{};
    ystandinCLTestLedgerRead(&l);
    return l;
  }
  void expectBalanced(int kind) const {
    const ystandin_cl_ledger l = read();
    EXPECT_EQ(l.made[kind] + l.retained[kind], l.released[kind]) << "kind " << kind;
  }
};

}  // namespace cltest

#endif

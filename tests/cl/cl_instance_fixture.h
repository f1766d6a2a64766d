// The OpenCL instance of a tools library on the stand-in OpenCL driver over PoCL, for the tests of
// the instance, its shims and its records: commands decoded as the profiler sends them, channel 0
// kept by the test packet sink, and the layer's waits a twentieth of their length.
#ifndef Y3D_TESTS_CL_INSTANCE_FIXTURE_H
#define Y3D_TESTS_CL_INSTANCE_FIXTURE_H

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "cl_standin_support.h"
#include "opencl_standin_test_control.h"
#include "token_reader.h"
#include "y3dtools.h"
#include "y3dtools_guards.h"
#include "y3dtools_testing.h"
#include "ycltools_state.h"

namespace y3dcltest {

using y3dtest::Token;
using Words = std::vector<uint32_t>;

constexpr uint32_t kCL = 0xCBCBCBCBu;

inline std::vector<uint8_t> command(uint32_t id, const Words& words, uint32_t instance = kCL) {
  _YSTREAMHeader h{id, static_cast<uint32_t>(words.size() * 4), instance};
  std::vector<uint8_t> bytes(sizeof(h) + words.size() * 4);
  memcpy(bytes.data(), &h, sizeof(h));
  if (!words.empty()) memcpy(bytes.data() + sizeof(h), words.data(), words.size() * 4);
  return bytes;
}
inline void decodeCL(uint32_t id, const Words& words = {}) {
  auto bytes = command(id, words);
  yclToolsYXDecodeStream(bytes.data(), bytes.size());
}
inline void decodeCore(uint32_t id, const Words& words = {}) {
  auto bytes = command(id, words, 0);
  y3dToolsYXDecodeStream(bytes.data(), bytes.size());
}

inline Words wordsOf(const Token& t) {
  Words w;
  for (size_t i = 0; i * 4 + 4 <= t.payload.size(); ++i) w.push_back(t.word(i));
  return w;
}

inline std::vector<int> selects() {
  uint32_t n = ystandinCLTestJournalRead(nullptr, 0);
  std::vector<ystandin_cl_journal_entry> all(n);
  all.resize(ystandinCLTestJournalRead(all.data(), n));
  std::vector<int> out;
  for (const auto& e : all)
    if (e.kind == YSTANDIN_CL_SELECT) out.push_back(e.target);
  return out;
}

template <class Pred>
inline bool waitFor(Pred pred, int ms = 5000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

class ClInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    yclToolsTestSetTimeDivisor(20);
    capture = std::make_unique<y3dtest::ChannelZeroCapture>();
    platform = clPlatform();  // the driver's first call starts the module
    instance = yclToolsGetInstancePtr();
    if (!instance) instance = yclToolsInit(nullptr);  // an earlier test of this process released it
    ASSERT_NE(instance, nullptr);
    core = instance->core;
    ASSERT_NE(core, nullptr);
  }
  void TearDown() override {
    yclToolsLayerJumpTableSelectTarget(0);
    ystandinCLTestReset();
    capture.reset();
    yclToolsTestSetTimeDivisor(1);
  }
  // Attach, one frame boundary (the registration), then a capture with the API calls flag.
  void attach() {
    decodeCore(0x01020002u);
    y3dToolsNewFrame(core);
  }
  std::vector<Token> since(size_t from) { return y3dtest::flushedSince(*capture, core, from); }
  size_t mark() { return y3dtest::flushedCount(*capture, core); }
  bool waitingForAck() {
    Y3DToolsLogLockGuard log;
    return instance->waitingForAck != 0;
  }
  // A profiler that acknowledges the end of capture once the instance waits for it.
  std::thread acknowledgeWhenAsked() {
    return std::thread([this] {
      waitFor([&] { return waitingForAck(); });
      decodeCL(0x08020006u);
    });
  }
  static std::vector<uint32_t> ids(const std::vector<Token>& tokens) {
    std::vector<uint32_t> out;
    for (const Token& t : tokens) out.push_back(t.id);
    return out;
  }

  std::unique_ptr<y3dtest::ChannelZeroCapture> capture;
  cl_platform_id platform = nullptr;
  YCLToolsState* instance = nullptr;
  _Y3DToolsState* core = nullptr;
};

inline uint32_t low(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

class ClShims : public ClInstance {
 protected:
  // A capture that records API calls, with the driver routed to the shims.
  void SetUp() override {
    ClInstance::SetUp();
    attach();
    decodeCL(0x08020001u, {1});
    decodeCL(0x08020007u, {0, 1, 0, 0, 0, 0, 0, 0, 0});
    decodeCL(0x08020003u);
  }
  // The API records (family 0x08, category 0x05) and timing records among tokens.
  static std::vector<Token> apiAndTiming(const std::vector<Token>& tokens) {
    std::vector<Token> out;
    for (const Token& t : tokens)
      if ((t.id >> 16) == 0x0805u || t.id == 0x08060002u) out.push_back(t);
    return out;
  }
};

}  // namespace y3dcltest

#endif

// Fuzz target: the OpenCL layer's command decoder. Each input is one run of tokens as the socket
// thread hands it over. It goes to a sink that reads every byte a command hands it (so a read past
// the run is caught), to the decoder without an instance, and to the real layer: an instance
// started on the fuzz vendor directory's OpenCL driver, which reports one kernel (handle 0x1000)
// to the profiler, so that kernel-override requests and the analyzer's requests run their course
// (builds, replacements, reverts, results).
#include <stddef.h>
#include <stdint.h>

#include "y3dtools.h"
#include "y3dtools_testing.h"
#include "ycltools_commands.h"
#include "ycltools_state.h"

namespace {

class Reader : public YCLToolsCommandSink {
 public:
  uint64_t sum = 0;
  void setConnected(bool on) override { sum += on; }
  void captureSignal() override { ++sum; }
  void beginCapture() override { ++sum; }
  void endCapture() override { ++sum; }
  void profilerSentAck() override { ++sum; }
  void setupReports(const uint32_t flags[8]) override {
    for (int i = 0; i < 8; ++i) sum += flags[i];
  }
  void setApiCalls(bool on) override { sum += on; }
  void setGpuPower(bool on) override { sum += on; }
  void setKernelOverrides(bool on) override { sum += on; }
  void queueKernelOverride(const uint8_t* token, uint64_t length) override { add(token, length); }
  void buildKernel(const uint32_t head[5], const char* source, uint32_t sourceLength, const char* options,
                   uint32_t optionsLength) override {
    sum += head[0];
    add(source, source ? sourceLength : 0);
    add(options, options ? optionsLength : 0);
  }
  void setupAnalyzer(uint8_t full, uint8_t second) override { sum += full + second; }
  void selectCounter(uint8_t enable, uint32_t attachment, int32_t group, int32_t counter) override {
    sum += enable + attachment + static_cast<uint32_t>(group) + static_cast<uint32_t>(counter);
  }

 private:
  void add(const void* p, uint64_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (uint64_t i = 0; i < n; ++i) sum += b[i];
  }
};

uint32_t discardPacket(const void*, uint64_t, void*) { return 1; }

YCLToolsState* g_instance = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  y3dToolsTestSetPacketSink(discardPacket, nullptr);
  g_instance = yclToolsInit(nullptr);
  if (!g_instance) __builtin_trap();
  g_instance->programs.addSentKernel(reinterpret_cast<cl_kernel>(uintptr_t{0x1000}));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // libFuzzer hands over a heap copy of exactly `size` bytes: any read past the run is caught.
  Reader reader;
  yclToolsDecodeCommands(data, size, &reader);
  yclToolsDecodeCommands(data, size, nullptr);
  yclToolsYXDecodeStream(data, size);
  // A capture the run began ends, and the routing goes back to the driver.
  if (g_instance->isCapturing()) g_instance->endCapture(true);
  yclToolsLayerJumpTableSelectTarget(0);
  return reader.sum == 0x123456789ull ? 1 : 0;
}

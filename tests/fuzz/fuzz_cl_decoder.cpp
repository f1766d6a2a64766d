// Fuzz target: the OpenCL layer's command decoder. Each input is one run of tokens as the socket
// thread hands it over; the sink reads every byte a command hands it, so a read past the run is
// caught.
#include <stddef.h>
#include <stdint.h>

#include "ycltools_commands.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader reader;
  yclToolsDecodeCommands(data, size, &reader);
  yclToolsDecodeCommands(data, size, nullptr);
  return reader.sum == 0x123456789ull ? 1 : 0;
}

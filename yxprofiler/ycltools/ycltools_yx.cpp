// OpenCL registration with the profiler, the driver's routing switch and the commands.
#include <string.h>

#include "hwx.h"
#include "y3dtools_guards.h"
#include "y3dtools_token_writer.h"
#include "ycltools_commands.h"
#include "ycltools_state.h"

namespace {

// Ids of the records that yclToolsYXRegisterWithProfilerApp sends. They go out as versions, init
// report, command list, empty record, last record, which is not their numeric order.
enum : uint32_t {
  YCL_VERSIONS = 0x08010003u,
  YCL_INIT_REPORT = 0x08010004u,
  YCL_COMMAND_LIST = 0x08010007u,
  YCL_EMPTY_RECORD = 0x0801000Au,
  YCL_LAST_RECORD = 0x08010006u,
};

// Passed whole to y3dPiece, so member order and sizes are the record's layout: 4 + 4 + 128 = 136
// bytes, with no padding.
struct YCLInitReport {
  uint32_t clInstance;
  uint32_t coreInstance;
  char version[128];
};
static_assert(sizeof(YCLInitReport) == 136, "the init report is 136 bytes");

// The CL_DEVICE_VERSION text of the first GPU device of the first platform; zeros when there is
// none or the driver refuses the query.
void deviceVersion(char (&text)[128]) {
  // Cleared first so that each early return below leaves zeros. The array is taken by reference,
  // so sizeof is 128 here and not a pointer's size.
  memset(text, 0, sizeof(text));
  const YCLDriver drv = YCLDriver::get();
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  if (drv.clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS || !platform) return;
  if (drv.clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device, nullptr) != CL_SUCCESS || !device) return;
  // The driver is offered 127 bytes, so byte 127 keeps its zero and the text stays terminated. A
  // failed query clears the buffer again, in case part of it was written.
  if (drv.clGetDeviceInfo(device, CL_DEVICE_VERSION, sizeof(text) - 1, text, nullptr) != CL_SUCCESS)
    memset(text, 0, sizeof(text));
}

// The commands, acting on the instance published when each runs (inside the core critical
// section, where release cannot take it away).
class YCLToolsCommands final : public YCLToolsCommandSink {
 public:
  void setConnected(bool on) override {
    if (YCLToolsState* s = yclToolsGetInstancePtr()) yclToolsYXSetConnected(s, on ? 1 : 0);
  }
  void captureSignal() override {
    if (YCLToolsState* s = yclToolsGetInstancePtr()) s->captureSignal.store(1);
  }
  void beginCapture() override {
    if (YCLToolsState* s = yclToolsGetInstancePtr()) s->beginCapture();
  }
  void endCapture() override {
    if (YCLToolsState* s = yclToolsGetInstancePtr()) s->endCapture(true);
  }
  void profilerSentAck() override {
    if (YCLToolsState* s = yclToolsGetInstancePtr()) s->profilerSentAck();
  }
  void setupReports(const uint32_t flags[8]) override {
    if (YCLToolsState* s = yclToolsGetInstancePtr()) s->setupReports(flags);
  }
  void setApiCalls(bool on) override {
    // Stored in the pending block only; isCapturing and the running capture's state are in active,
    // which this line leaves alone.
    if (YCLToolsState* s = yclToolsGetInstancePtr()) s->pending.reports[YCL_REPORT_API_CALLS].store(on ? 1 : 0);
  }
  // Acts on the global hwxlib and not on the instance, hence no instance lookup as in the other
  // commands.
  void setGpuPower(bool on) override { hwx_set_pwrctrl(&hwxlib, hwxlib.id, on ? 1 : 0); }
  void setKernelOverrides(bool on) override {
    if (YCLToolsState* s = yclToolsGetInstancePtr()) s->kernelOverridesEnabled.store(on ? 1 : 0);
  }
  // Queued whole, then the queue is processed at once.
  void queueKernelOverride(const uint8_t* token, uint64_t length) override {
    YCLToolsState* s = yclToolsGetInstancePtr();
    // A zero result from the queueing call skips the processing step.
    if (s && yclToolsObjectsQueueKernelOverride(s->objects, token, length)) yclToolsObjectsKernelOverride(s);
  }
  void buildKernel(const uint32_t head[5], const char* source, uint32_t sourceLength, const char* options,
                   uint32_t optionsLength) override {
    YCLToolsState* s = yclToolsGetInstancePtr();
    // Dropped unless the analyzer is already initialised; in this sink only setupAnalyzer does
    // that, so it has to come first.
    if (s && s->analyzer.initialised()) s->analyzer.buildKernel(head, source, sourceLength, options, optionsLength);
  }
  void setupAnalyzer(uint8_t fullStatistics, uint8_t second) override {
    YCLToolsState* s = yclToolsGetInstancePtr();
    if (!s) return;
    // The builder is initialised on the first request only; later requests just change the
    // switches.
    if (!s->analyzer.initialised()) s->analyzer.initBuilder();
    s->analyzer.setSwitches(fullStatistics, second);
  }
  void selectCounter(uint8_t enable, uint32_t attachment, int32_t group, int32_t counter) override {
    if (YCLToolsState* s = yclToolsGetInstancePtr()) s->sampler.selectCounter(enable, attachment, group, counter);
  }
};

// Holds no state: each method looks the instance up again, so one object serves successive
// instances.
YCLToolsCommands g_commands;

}  // namespace

uint32_t yclToolsYXInit(YCLToolsState* instance) {
  // A null instance registers nothing and yields 0.
  return instance ? yxpRegisterCB(instance->core, Y3D_CATEGORY_OPENCL) : 0;
}

void yclToolsYXRelease(YCLToolsState* instance) {
  if (instance) yxpDeregisterCB(instance->core, Y3D_CATEGORY_OPENCL);
}

extern "C" {

void yclToolsLayerJumpTableSelectTarget(uint32_t target) { yclToolsIndirectJumpTableSelectTarget(static_cast<int>(target)); }

// The instance is ignored because the jump table is not part of it. Only exactly 1 selects target
// 1; any other value, such as 2, selects target 0.
void yclToolsYXSetConnected(YCLToolsState*, uint8_t connected) { yclToolsLayerJumpTableSelectTarget(connected == 1 ? 1 : 0); }

// Sends the five registration records to the channels of flags, then flushes them together.
// Without an instance it falls back on the core's own, and with no core it sends nothing.
void yclToolsYXRegisterWithProfilerApp(YCLToolsState* instance, uint32_t flags) {
  _Y3DToolsState* core = instance ? instance->core : y3dToolsGetInstancePtr();
  if (!core) return;
  const uint32_t versions[] = {0x08010001u, 1, 0x0802000Au, 6};
  y3dToolsLogPieces(core, flags, YCL_VERSIONS, YCL_INSTANCE_WORD, y3dPiece(versions));
  YCLInitReport report;
  report.clInstance = YCL_INSTANCE_WORD;
  // Keeps the low 32 bits only: 0x7F1234567890 becomes 0x34567890.
  report.coreInstance = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(y3dToolsGetInstanceID(core)));
  deviceVersion(report.version);
  y3dToolsLogPieces(core, flags, YCL_INIT_REPORT, YCL_INSTANCE_WORD, y3dPiece(report));
  // As the profiler expects them (the decoder takes more commands than these).
  const uint32_t commands[] = {0x08020001u, 0x0802000Bu};
  y3dToolsLogPieces(core, flags, YCL_COMMAND_LIST, YCL_INSTANCE_WORD, y3dPiece(commands));
  // Has no payload piece: the id and instance word are all that is passed.
  y3dToolsLogPieces(core, flags, YCL_EMPTY_RECORD, YCL_INSTANCE_WORD);
  const uint32_t last[] = {4};
  y3dToolsLogPieces(core, flags, YCL_LAST_RECORD, YCL_INSTANCE_WORD, y3dPiece(last));
  y3dToolsLogFlushMultiple(core, flags);
}

void yclToolsYXDeregisterFromProfilerApp(YCLToolsState*, uint32_t) {}

void yclToolsDrvUpdateMetrics(YCLToolsState*, uint32_t) {}

void yclToolsYXDecodeStream(const void* tokens, uint64_t count) {
  if (!tokens || count == 0) return;
  // With no instance published the decoder still gets the tokens, but a null sink. The check here
  // does not replace those in the commands, which load the pointer again when they run.
  yclToolsDecodeCommands(tokens, count, yclToolsGetInstancePtr() ? &g_commands : nullptr);
}

}  // extern "C"

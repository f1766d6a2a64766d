// The OpenCL shims' cost: a storm of clGetKernelInfo(CL_KERNEL_NUM_ARGS) calls in four setups:
//   PoCL       PoCL's own entry point, through the dispatch table of its kernel (reference)
//   Driver     the stand-in driver alone: its jump table at its own entry points (target 0)
//   Idle       the OpenCL module started and the jump table at the shims, no capture running
//   Capturing  as Idle, with a capture recording API calls: each call writes its API record and
//              its timing record to channel 0, whose packets go to a sink that counts them
// The summary prints each setup's median time per call and what it adds to PoCL's, then what the
// shims add to the driver alone against their aims: at most 15 ns idle and 100 ns capturing.
//
// Then the storm of a kernel's work: clSetKernelArg and clEnqueueNDRangeKernel of an empty kernel
// (one work-item, the queue finished every 64 launches), PoCL's own entry points against the
// shims idle and capturing (API records, timing records and event profiling). Aims: the argument
// at most 15 ns added idle and 100 ns capturing; the launch within 2 % of PoCL's idle and 10 %
// capturing.
#include <benchmark/benchmark.h>
#include <CL/cl_icd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "bench_summary.h"
#include "y3dtools.h"
#include "y3dtools_testing.h"
#include "ycltools_state.h"

namespace {

using GetKernelInfo = cl_int (*)(cl_kernel, cl_kernel_info, size_t, void*, size_t*);
using SetKernelArg = cl_int (*)(cl_kernel, cl_uint, size_t, const void*);
using Launch = cl_int (*)(cl_command_queue, cl_kernel, cl_uint, const size_t*, const size_t*, const size_t*, cl_uint,
                          const cl_event*, cl_event*);
using Finish = cl_int (*)(cl_command_queue);

GetKernelInfo g_pocl = nullptr;
SetKernelArg g_poclSetArg = nullptr;
Launch g_poclLaunch = nullptr;
Finish g_poclFinish = nullptr;
cl_kernel g_kernel = nullptr;
cl_kernel g_empty = nullptr;
cl_command_queue g_queue = nullptr;
YCLToolsState* g_instance = nullptr;

std::atomic<uint64_t> g_sinkBytes{0};
uint32_t countingSink(const void*, uint64_t size, void*) {
  g_sinkBytes.fetch_add(size, std::memory_order_relaxed);
  return 1;
}

// A command as the profiler sends it: the core's (instance 0) or the OpenCL module's.
void command(uint32_t id, std::vector<uint32_t> words, bool core) {
  std::vector<uint8_t> bytes(12 + words.size() * 4);
  const uint32_t header[3] = {id, static_cast<uint32_t>(words.size() * 4), core ? 0u : 0xCBCBCBCBu};
  memcpy(bytes.data(), header, sizeof header);
  if (!words.empty()) memcpy(bytes.data() + 12, words.data(), words.size() * 4);
  if (core)
    y3dToolsYXDecodeStream(bytes.data(), bytes.size());
  else
    yclToolsYXDecodeStream(bytes.data(), bytes.size());
}

bool setUp() {
  // Only the packet sink: the library must not open the profiler's port.
  setenv("debug.egl.profiler", "0", 1);
  y3dToolsTestSetPacketSink(&countingSink, nullptr);
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  cl_int e = CL_SUCCESS;
  // The first call starts the module.
  if (clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS ||
      clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device, nullptr) != CL_SUCCESS)
    return false;
  g_instance = yclToolsGetInstancePtr();
  if (!g_instance) return false;
  cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &e);
  const char* source = "kernel void k(int a, global int* b) { b[0] = a; }";
  cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &e);
  if (e != CL_SUCCESS || clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr) != CL_SUCCESS) return false;
  g_kernel = clCreateKernel(program, "k", &e);
  if (!g_kernel) return false;
  const cl_icd_dispatch* pocl = *reinterpret_cast<cl_icd_dispatch**>(g_kernel);
  g_pocl = pocl->clGetKernelInfo;
  g_poclSetArg = pocl->clSetKernelArg;
  g_poclLaunch = pocl->clEnqueueNDRangeKernel;
  g_poclFinish = pocl->clFinish;
  const char* empty = "kernel void empty(int a) { }";
  cl_program emptyProgram = clCreateProgramWithSource(context, 1, &empty, nullptr, &e);
  if (e != CL_SUCCESS || clBuildProgram(emptyProgram, 1, &device, nullptr, nullptr, nullptr) != CL_SUCCESS) return false;
  g_empty = clCreateKernel(emptyProgram, "empty", &e);
  const cl_queue_properties profiling[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0};
  g_queue = clCreateCommandQueueWithProperties(context, device, profiling, &e);
  const int zero = 0;
  if (!g_empty || !g_queue || clSetKernelArg(g_empty, 0, sizeof zero, &zero) != CL_SUCCESS) return false;
  // The profiler attaches (the registration goes out at the frame boundary).
  command(0x01020002u, {}, true);
  y3dToolsNewFrame(g_instance->core);
  return g_pocl != nullptr;
}

enum class Mode { Pocl, Driver, Idle, Capturing };

// Puts the module in the mode; false when it did not get there.
bool enter(Mode mode) {
  if (g_instance->isCapturing()) {
    command(0x08020004u, {}, false);  // end of capture
    command(0x08020006u, {}, false);  // and its acknowledgement
  }
  command(0x08020001u, {mode == Mode::Idle || mode == Mode::Capturing ? 1u : 0u}, false);  // connect
  if (mode == Mode::Capturing) {
    command(0x08020007u, {0, 1, 0, 0, 0, 0, 0, 0, 0}, false);  // API calls recorded
    command(0x08020003u, {}, false);                           // begin of capture
  }
  return g_instance->isCapturing() == (mode == Mode::Capturing);
}

template <Mode M>
void storm(benchmark::State& state) {
  if (!enter(M)) {
    state.SkipWithError("the module is not in the setup");
    return;
  }
  const GetKernelInfo call = M == Mode::Pocl ? g_pocl : &clGetKernelInfo;
  const uint64_t bytes = g_sinkBytes.load();
  cl_uint args = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(call(g_kernel, CL_KERNEL_NUM_ARGS, sizeof args, &args, nullptr));
    benchmark::DoNotOptimize(args);
  }
  if (M == Mode::Capturing) {
    y3dToolsLogFlushMultiple(g_instance->core, 1);
    state.counters["token_bytes"] =
        benchmark::Counter(static_cast<double>(g_sinkBytes.load() - bytes), benchmark::Counter::kAvgIterations);
  }
}

// The kernel's work: each iteration sets the argument (Arg) or launches the kernel (Launch).
enum class Work { Arg, Launch };
template <Mode M, Work W>
void kernelStorm(benchmark::State& state) {
  if (!enter(M)) {
    state.SkipWithError("the module is not in the setup");
    return;
  }
  const bool pocl = M == Mode::Pocl;
  const SetKernelArg setArg = pocl ? g_poclSetArg : &clSetKernelArg;
  const Launch launch = pocl ? g_poclLaunch : &clEnqueueNDRangeKernel;
  const Finish finish = pocl ? g_poclFinish : &clFinish;
  const size_t one = 1;
  int value = 0;
  uint32_t n = 0;
  for (auto _ : state) {
    if (W == Work::Arg) {
      ++value;
      benchmark::DoNotOptimize(setArg(g_empty, 0, sizeof value, &value));
    } else {
      benchmark::DoNotOptimize(launch(g_queue, g_empty, 1, nullptr, &one, nullptr, 0, nullptr, nullptr));
      if (++n % 64 == 0) finish(g_queue);
    }
  }
  finish(g_queue);
  // The event-profiling callbacks of the capture's launches come back before the next setup.
  while (g_instance->somethingOutstanding()) y3dToolsDrvSleep(1);
}

void BM_PoclDirect(benchmark::State& state) { storm<Mode::Pocl>(state); }
void BM_ArgPocl(benchmark::State& state) { kernelStorm<Mode::Pocl, Work::Arg>(state); }
void BM_ArgIdle(benchmark::State& state) { kernelStorm<Mode::Idle, Work::Arg>(state); }
void BM_ArgCapturing(benchmark::State& state) { kernelStorm<Mode::Capturing, Work::Arg>(state); }
void BM_LaunchPocl(benchmark::State& state) { kernelStorm<Mode::Pocl, Work::Launch>(state); }
void BM_LaunchIdle(benchmark::State& state) { kernelStorm<Mode::Idle, Work::Launch>(state); }
void BM_LaunchCapturing(benchmark::State& state) { kernelStorm<Mode::Capturing, Work::Launch>(state); }
void BM_DriverAlone(benchmark::State& state) { storm<Mode::Driver>(state); }
void BM_ShimsIdle(benchmark::State& state) { storm<Mode::Idle>(state); }
void BM_ShimsCapturing(benchmark::State& state) { storm<Mode::Capturing>(state); }

// PoCL's own time per call varies from run to run on a busy machine: each benchmark is repeated
// and the summary uses the medians.
BENCHMARK(BM_PoclDirect)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DriverAlone)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ShimsIdle)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ShimsCapturing)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ArgPocl)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ArgIdle)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ArgCapturing)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_LaunchPocl)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LaunchIdle)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LaunchCapturing)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "bench_cl_shims: no kernel on the stand-in OpenCL driver with the OpenCL module\n");
    return 1;
  }
  BenchSummary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  enter(Mode::Driver);
  summary.print("BM_PoclDirect", "PoCL directly", {"BM_DriverAlone", "BM_ShimsIdle", "BM_ShimsCapturing"});
  // The aims count what the shims add to the driver alone, whose own dispatch comes first; the
  // storm's what they add to PoCL's own entry points.
  const auto has = [&](const char* name) { return summary.ns.count(name) != 0; };
  const auto added = [&](const char* what, const char* base, const char* idleName, const char* capturingName) {
    if (!has(base) || !has(idleName) || !has(capturingName)) return;
    const double idle = summary.ns.at(idleName) - summary.ns.at(base);
    const double capturing = summary.ns.at(capturingName) - summary.ns.at(base);
    printf("%s: idle %.1f ns added (aim at most 15: %s), capturing %.1f ns added (aim at most 100: %s)\n", what, idle,
           idle <= 15 ? "met" : "missed", capturing, capturing <= 100 ? "met" : "missed");
  };
  added("shims over the driver alone", "BM_DriverAlone", "BM_ShimsIdle", "BM_ShimsCapturing");
  summary.print("BM_ArgPocl", "PoCL's clSetKernelArg", {"BM_ArgIdle", "BM_ArgCapturing"});
  summary.print("BM_LaunchPocl", "PoCL's launch", {"BM_LaunchIdle", "BM_LaunchCapturing"});
  added("clSetKernelArg through the shims", "BM_ArgPocl", "BM_ArgIdle", "BM_ArgCapturing");
  if (has("BM_LaunchPocl") && has("BM_LaunchIdle") && has("BM_LaunchCapturing")) {
    const double base = summary.ns.at("BM_LaunchPocl");
    const double idle = 100 * (summary.ns.at("BM_LaunchIdle") / base - 1);
    const double capturing = 100 * (summary.ns.at("BM_LaunchCapturing") / base - 1);
    printf("clEnqueueNDRangeKernel through the shims: idle %+.1f %% (aim at most 2 %%: %s), capturing %+.1f %% (aim "
           "at most 10 %%: %s)\n",
           idle, idle <= 2 ? "met" : "missed", capturing, capturing <= 10 ? "met" : "missed");
  }
  y3dToolsTestSetPacketSink(nullptr, nullptr);
  return 0;
}

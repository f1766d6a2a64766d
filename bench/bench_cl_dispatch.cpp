// The dispatch cost of the stand-in OpenCL driver: a storm of clSetKernelArg calls straight to
// PoCL (through its dispatch table), through the driver's public entry point with target 0
// (public entry -> jump table -> yCLDrvAPI_clSetKernelArg -> PoCL) and through the driver export
// itself (what the tools library's shims pay). Prints ns per call, the time added per call and
// the ratio.
#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>
#include <CL/cl_icd.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "bench_summary.h"

namespace {

using SetKernelArg = cl_int (*)(cl_kernel, cl_uint, size_t, const void*);

SetKernelArg g_pocl = nullptr;
SetKernelArg g_standin = nullptr;
SetKernelArg g_export = nullptr;
cl_kernel g_kernel = nullptr;

template <typename F>
F sym(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

bool setUp() {
  // The driver starts the tools library's OpenCL module; keep it from opening the profiler's port.
  setenv("debug.egl.profiler", "0", 0);
  void* driver = dlopen(Y3D_CL_BENCH_DRIVER, RTLD_NOW | RTLD_LOCAL);
  if (!driver) {
    fprintf(stderr, "bench_cl_dispatch: %s\n", dlerror());
    return false;
  }
  auto getPlatforms = sym<cl_int (*)(cl_uint, cl_platform_id*, cl_uint*)>(driver, "clGetPlatformIDs");
  auto getDevices = sym<cl_int (*)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*)>(driver, "clGetDeviceIDs");
  auto createContext = sym<cl_context (*)(const cl_context_properties*, cl_uint, const cl_device_id*, void*, void*, cl_int*)>(
      driver, "clCreateContext");
  auto createProgram = sym<cl_program (*)(cl_context, cl_uint, const char**, const size_t*, cl_int*)>(
      driver, "clCreateProgramWithSource");
  auto build = sym<cl_int (*)(cl_program, cl_uint, const cl_device_id*, const char*, void*, void*)>(driver, "clBuildProgram");
  auto createKernel = sym<cl_kernel (*)(cl_program, const char*, cl_int*)>(driver, "clCreateKernel");
  auto select = sym<void (*)(int)>(driver, "yclToolsJumpTableSelectTarget");
  g_standin = sym<SetKernelArg>(driver, "clSetKernelArg");
  g_export = sym<SetKernelArg>(driver, "yCLDrvAPI_clSetKernelArg");
  if (!getPlatforms || !select || !g_standin || !g_export) return false;
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  cl_int e = CL_SUCCESS;
  if (getPlatforms(1, &platform, nullptr) != CL_SUCCESS || getDevices(platform, CL_DEVICE_TYPE_GPU, 1, &device, nullptr) != CL_SUCCESS)
    return false;
  // The first call started the module and selected its shims: the benchmark measures the driver.
  select(0);
  cl_context context = createContext(nullptr, 1, &device, nullptr, nullptr, &e);
  const char* source = "kernel void k(int a, global int* b) { b[0] = a; }";
  cl_program program = createProgram(context, 1, &source, nullptr, &e);
  if (e != CL_SUCCESS || build(program, 1, &device, nullptr, nullptr, nullptr) != CL_SUCCESS) return false;
  g_kernel = createKernel(program, "k", &e);
  if (!g_kernel) return false;
  // PoCL itself: the dispatch table every one of its objects starts with.
  g_pocl = (*reinterpret_cast<cl_icd_dispatch**>(g_kernel))->clSetKernelArg;
  return g_pocl != nullptr;
}

template <SetKernelArg* Fn>
void storm(benchmark::State& state) {
  cl_int value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize((*Fn)(g_kernel, 0, sizeof value, &value));
    ++value;
  }
}

void BM_PoclDirect(benchmark::State& state) { storm<&g_pocl>(state); }
void BM_StandinPublicTarget0(benchmark::State& state) { storm<&g_standin>(state); }
void BM_StandinDriverExport(benchmark::State& state) { storm<&g_export>(state); }

// PoCL's own time per call varies from run to run on a busy machine: each benchmark is repeated
// and the summary uses the medians.
BENCHMARK(BM_PoclDirect)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_StandinPublicTarget0)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_StandinDriverExport)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "bench_cl_dispatch: no kernel on the stand-in OpenCL driver over PoCL\n");
    return 1;
  }
  BenchSummary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  summary.print("BM_PoclDirect", "PoCL directly", {"BM_StandinPublicTarget0", "BM_StandinDriverExport"});
  return 0;
}

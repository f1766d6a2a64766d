// The dispatch cost of the stand-in GL ES 2/3 driver: a storm of glUniform4f calls straight to
// Mesa, through the driver's public entry point with target 0 (public entry -> the context's call
// table -> core_glUniform4f -> Mesa), and through core_glUniform4f itself (what the tools
// library's shims pay). Prints ns per call, the time added per call and the ratio.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "bench_summary.h"
#include "bench_support.h"

namespace {

using Uniform4f = void (*)(GLint, GLfloat, GLfloat, GLfloat, GLfloat);
using CoreUniform4f = void (*)(void*, GLint, GLfloat, GLfloat, GLfloat, GLfloat);

Uniform4f g_mesa = nullptr;
Uniform4f g_standin = nullptr;
CoreUniform4f g_core = nullptr;
void* g_handle = nullptr;
GLint g_location = -1;

bool setUp() {
  // The driver opens the tools library; keep it from opening the profiler's port.
  setenv("debug.egl.profiler", "0", 0);
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  EGLContext context = EGL_NO_CONTEXT;
  if (benchMakePbufferCurrent(display, configAttribs, contextAttribs, &context) != BenchContext::Current) return false;

  void* driver = dlopen(Y3D_GL2_PRODUCT_DRIVER, RTLD_NOW | RTLD_LOCAL);
  if (!driver) {
    fprintf(stderr, "bench_dispatch: %s\n", dlerror());
    return false;
  }
  auto created = reinterpret_cast<void* (*)(void*, void*, void*)>(dlsym(driver, "ystandinGL2ContextCreated"));
  auto setCurrent = reinterpret_cast<void (*)(void*)>(dlsym(driver, "ystandinGL2SetCurrent"));
  g_standin = reinterpret_cast<Uniform4f>(dlsym(driver, "glUniform4f"));
  g_core = reinterpret_cast<CoreUniform4f>(dlsym(driver, "core_glUniform4f"));
  if (!created || !setCurrent || !g_standin || !g_core) return false;
  g_handle = created(display, context, nullptr);
  setCurrent(g_handle);

  void* mesa = dlopen("libGLESv2.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  g_mesa = mesa ? reinterpret_cast<Uniform4f>(dlsym(mesa, "glUniform4f")) : &::glUniform4f;

  g_location = benchUseColourProgram("attribute vec4 p; void main() { gl_Position = p; }", kBenchColourFragmentShader,
                                     false);
  return g_location >= 0 && glGetError() == GL_NO_ERROR;
}

void BM_MesaDirect(benchmark::State& state) {
  float x = 0.0f;
  for (auto _ : state) {
    g_mesa(g_location, x, 0.5f, 0.25f, 1.0f);
    x += 1.0f;
  }
}

void BM_StandinPublicTarget0(benchmark::State& state) {
  float x = 0.0f;
  for (auto _ : state) {
    g_standin(g_location, x, 0.5f, 0.25f, 1.0f);
    x += 1.0f;
  }
}

void BM_StandinCoreExport(benchmark::State& state) {
  float x = 0.0f;
  for (auto _ : state) {
    g_core(g_handle, g_location, x, 0.5f, 0.25f, 1.0f);
    x += 1.0f;
  }
}

// Mesa's own time per call varies from run to run on a busy machine: each benchmark is repeated
// and the summary uses the medians.
BENCHMARK(BM_MesaDirect)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_StandinPublicTarget0)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_StandinCoreExport)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "bench_dispatch: no GL ES context on Mesa's surfaceless EGL, or no stand-in driver\n");
    return 1;
  }
  // Warm up Mesa, the caches and the clock before the first measurement.
  for (int i = 0; i < 3000000; ++i) {
    g_mesa(g_location, float(i), 0.5f, 0.25f, 1.0f);
    g_standin(g_location, float(i), 0.5f, 0.25f, 1.0f);
  }
  BenchSummary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  summary.print("BM_MesaDirect", "Mesa directly", {"BM_StandinPublicTarget0", "BM_StandinCoreExport"});
  return 0;
}

// The dispatch cost of the stand-in GL ES 1 driver on a GL ES 1 context: a glColor4f storm
// straight to Mesa and through the driver's public entry point with target 0 (public entry -> the
// jump table -> yglDrvAPI_glColor4f -> Mesa), and a name both GL drivers export (glDepthMask)
// straight to Mesa and entered through the GL ES 2/3 stand-in, which hands it to the GL ES 1
// driver. Prints ns per call, the time added per call and the ratio.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>

namespace {

using Color4f = void (*)(GLfloat, GLfloat, GLfloat, GLfloat);
using DepthMask = void (*)(GLboolean);

Color4f g_mesaColor = nullptr;
Color4f g_standinColor = nullptr;
DepthMask g_mesaDepthMask = nullptr;
DepthMask g_gl2DepthMask = nullptr;

bool setUp() {
  // The drivers open the tools library; keep it from opening the profiler's port.
  setenv("debug.egl.profiler", "0", 0);
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_NONE};
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  const EGLint surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  EGLConfig config;
  EGLint n = 0;
  if (!eglBindAPI(EGL_OPENGL_ES_API) || !eglChooseConfig(display, configAttribs, &config, 1, &n) || n < 1) return false;
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
  if (context == EGL_NO_CONTEXT || surface == EGL_NO_SURFACE || !eglMakeCurrent(display, surface, surface, context))
    return false;

  // Loaded for the whole process, as a preload would: the GL ES 2/3 driver finds it by name.
  void* gl1 = dlopen(Y3D_GL1_PRODUCT_DRIVER, RTLD_NOW | RTLD_GLOBAL);
  void* gl2 = dlopen(Y3D_GL2_PRODUCT_DRIVER, RTLD_NOW | RTLD_LOCAL);
  if (!gl1 || !gl2) {
    fprintf(stderr, "bench_gl1_dispatch: %s\n", dlerror());
    return false;
  }
  auto created = reinterpret_cast<void* (*)(void*, void*, void*)>(dlsym(gl1, "ystandinGL1ContextCreated"));
  auto setCurrent = reinterpret_cast<void (*)(void*)>(dlsym(gl1, "ystandinGL1SetCurrent"));
  g_standinColor = reinterpret_cast<Color4f>(dlsym(gl1, "glColor4f"));
  g_gl2DepthMask = reinterpret_cast<DepthMask>(dlsym(gl2, "glDepthMask"));
  if (!created || !setCurrent || !g_standinColor || !g_gl2DepthMask) return false;
  setCurrent(created(display, context, nullptr));

  void* mesa = dlopen(Y3D_MESA_GLES1_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!mesa) return false;
  g_mesaColor = reinterpret_cast<Color4f>(dlsym(mesa, "glColor4f"));
  g_mesaDepthMask = reinterpret_cast<DepthMask>(dlsym(mesa, "glDepthMask"));
  return g_mesaColor && g_mesaDepthMask;
}

void BM_MesaColor4f(benchmark::State& state) {
  float x = 0.0f;
  for (auto _ : state) {
    g_mesaColor(x, 0.5f, 0.25f, 1.0f);
    x += 1.0f;
  }
}

void BM_StandinColor4fTarget0(benchmark::State& state) {
  float x = 0.0f;
  for (auto _ : state) {
    g_standinColor(x, 0.5f, 0.25f, 1.0f);
    x += 1.0f;
  }
}

void BM_MesaDepthMask(benchmark::State& state) {
  GLboolean on = GL_TRUE;
  for (auto _ : state) {
    g_mesaDepthMask(on);
    on = on ? GL_FALSE : GL_TRUE;
  }
}

void BM_DepthMaskThroughTheGl2Standin(benchmark::State& state) {
  GLboolean on = GL_TRUE;
  for (auto _ : state) {
    g_gl2DepthMask(on);
    on = on ? GL_FALSE : GL_TRUE;
  }
}

// Mesa's own time per call varies from run to run on a busy machine: each benchmark is repeated
// and the summary uses the medians.
BENCHMARK(BM_MesaColor4f)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_StandinColor4fTarget0)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_MesaDepthMask)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DepthMaskThroughTheGl2Standin)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);

class Summary : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") ns[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "bench_gl1_dispatch: no GL ES 1 context on Mesa's surfaceless EGL, or no stand-in drivers\n");
    return 1;
  }
  for (int i = 0; i < 3000000; ++i) {
    g_mesaColor(float(i), 0.5f, 0.25f, 1.0f);
    g_standinColor(float(i), 0.5f, 0.25f, 1.0f);
  }
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  const struct {
    const char* ours;
    const char* mesa;
  } pairs[] = {{"BM_StandinColor4fTarget0", "BM_MesaColor4f"}, {"BM_DepthMaskThroughTheGl2Standin", "BM_MesaDepthMask"}};
  for (const auto& p : pairs) {
    auto ours = summary.ns.find(p.ours);
    auto mesa = summary.ns.find(p.mesa);
    if (ours == summary.ns.end() || mesa == summary.ns.end()) continue;
    printf("%-34s median %7.2f ns per call, %+6.2f ns added per call, ratio %.2f (Mesa directly: %.2f ns)\n", p.ours,
           ours->second, ours->second - mesa->second, ours->second / mesa->second, mesa->second);
  }
  return 0;
}

// The GL ES 1 shims' cost: a storm of cheap calls through the stand-in GL ES 1 driver's public
// entry points, in four setups:
//   Mesa       Mesa's own entry point (reference)
//   Driver     the driver alone: its jump table points at its own entry points (target 0)
//   Attached   the profiler attached and the jump table on the tools library's shims (target 1),
//              with the API log option on, but no capture running
//   Capturing  as Attached, with a capture running: the shims write their API tokens to channel
//              0, whose packets go to a sink that drops them
// Calls: glColor4f and glTranslatef with changing values, and glDrawArrays of one point from a
// buffer.
//
// Each iteration times a run of 20000 calls (the Time column), and for every setup but the
// driver alone, a run on the driver alone right after it. Counters per call: ns_per_call,
// driver_ns (the driver alone's runs beside it), added_ns and ratio (to those runs) and
// token_bytes (channel-0 bytes written).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <string>
#include <vector>

#include "bench_egl.h"
#include "bench_storm_runs.h"
#include "bench_summary.h"
#include "gles1tools_state.h"
#include "y3dtools.h"
#include "y3dtools_testing.h"

namespace {

using Color4fFn = void (*)(GLfloat, GLfloat, GLfloat, GLfloat);
using Translatef = void (*)(GLfloat, GLfloat, GLfloat);
using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);

struct Entry {
  Color4fFn color4f = nullptr;
  Translatef translatef = nullptr;
  DrawArraysFn drawArrays = nullptr;
};

Entry g_mesa, g_driver;
void (*g_select)(uint32_t) = nullptr;  // the driver's jump-table selector
uint32_t (*g_target)() = nullptr;
_YGLToolsState* g_instance = nullptr;
_Y3DToolsState* g_core = nullptr;
void (*g_finish)() = nullptr;  // Mesa's glFinish: every run starts with the work before it done

std::atomic<uint64_t> g_sinkBytes{0};
uint32_t countingSink(const void*, uint64_t size, void*) {
  g_sinkBytes.fetch_add(size, std::memory_order_relaxed);
  return 1;
}

enum class Call { Color4f, Translatef, DrawPoint };
using Mode = BenchMode;

const char* callName(Call c) {
  switch (c) {
    case Call::Color4f: return "glColor4f";
    case Call::Translatef: return "glTranslatef";
    case Call::DrawPoint: return "glDrawArrays";
  }
  return "";
}

// n calls of one kind; the values change from call to call (the translations cancel out in pairs).
void storm(const Entry& e, Call call, uint64_t n, float& x) {
  switch (call) {
    case Call::Color4f:
      for (uint64_t i = 0; i < n; ++i, x += 0.0009765625f) e.color4f(x, 0.5f, 0.25f, 1.0f);
      break;
    case Call::Translatef:
      for (uint64_t i = 0; i < n; ++i) e.translatef((i & 1) ? -0.25f : 0.25f, 0.0f, 0.0f);
      break;
    case Call::DrawPoint:
      for (uint64_t i = 0; i < n; ++i) e.drawArrays(GL_POINTS, 0, 1);
      break;
  }
}

void coreCommand(uint32_t id, std::vector<uint32_t> words = {}) {
  std::vector<uint8_t> bytes(12 + words.size() * 4);
  const uint32_t header[3] = {id, static_cast<uint32_t>(words.size() * 4), 0};
  memcpy(bytes.data(), header, sizeof header);
  if (!words.empty()) memcpy(bytes.data() + 12, words.data(), words.size() * 4);
  y3dToolsYXDecodeStream(bytes.data(), bytes.size());
}

// Puts the library in the mode; false (with the reason) when it did not get there. The capture
// starts at a frame boundary; the jump table and the API log option are set as the layer's
// connect step sets them.
bool enterMode(Mode mode, std::string* why) {
  const bool attached = mode == Mode::Attached || mode == Mode::Capturing;
  coreCommand(YGC_API_STOP);
  if (mode == Mode::Capturing) coreCommand(YGC_API_START, {0, Y3D_FRAMES_ENDLESS});
  y3dToolsNewFrame(g_core);
  __atomic_store_n(&g_instance->appliedLogOptions.apiLog, uint8_t(attached ? 1 : 0), __ATOMIC_RELAXED);
  g_select(attached ? 1 : 0);
  if (g_target() != (attached ? 1u : 0u)) {
    *why = "the jump table is at target " + std::to_string(g_target());
    return false;
  }
  const uint32_t flags = y3dToolsGetLogFlags(g_core);
  if ((mode == Mode::Capturing) != (flags != 0)) {
    *why = "log flags " + std::to_string(flags);
    return false;
  }
  return true;
}

// Runs of 20000 calls.
constexpr uint64_t kRun = 20000;

void runStorm(benchmark::State& state, Call call, Mode mode) {
  float x = 0.0f;
  BenchStormRuns r;
  r.calls = kRun;
  r.mode = mode;
  r.enter = &enterMode;
  r.run = [&x, call](bool mesa) { storm(mesa ? g_mesa : g_driver, call, kRun, x); };
  r.before = [] { g_finish(); };
  r.after = [] { y3dToolsLogFlushMultiple(g_core, y3dToolsGetLogFlags(g_core)); };
  r.bytes = [] { return g_sinkBytes.load(); };
  benchRunStorms(state, r);
}

template <typename F>
F symbol(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

bool setUp() {
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_NONE};
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  EGLContext context = EGL_NO_CONTEXT;
  if (benchMakePbufferCurrent(display, configAttribs, contextAttribs, &context) != BenchContext::Current) return false;

  // The driver of the vendor directory whose tools library this program is linked to: it starts
  // the layer's instance for the context and dispatches to the shims of the same library.
  void* driver = dlopen(Y3D_GL1_BENCH_DRIVER, RTLD_NOW | RTLD_LOCAL);
  void* mesa = dlopen(Y3D_MESA_GLES1_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!driver || !mesa) {
    fprintf(stderr, "bench_gl1_shims: %s\n", dlerror());
    return false;
  }
  auto created = symbol<void* (*)(void*, void*, void*)>(driver, "ystandinGL1ContextCreated");
  auto setCurrent = symbol<void (*)(void*)>(driver, "ystandinGL1SetCurrent");
  g_select = symbol<void (*)(uint32_t)>(driver, "yglToolsJumpTableSelectTarget");
  g_target = symbol<uint32_t (*)()>(driver, "ystandinGL1TestTarget");
  g_driver = {symbol<Color4fFn>(driver, "glColor4f"), symbol<Translatef>(driver, "glTranslatef"),
              symbol<DrawArraysFn>(driver, "glDrawArrays")};
  g_mesa = {symbol<Color4fFn>(mesa, "glColor4f"), symbol<Translatef>(mesa, "glTranslatef"),
            symbol<DrawArraysFn>(mesa, "glDrawArrays")};
  g_finish = symbol<void (*)()>(mesa, "glFinish");
  if (!created || !setCurrent || !g_select || !g_target || !g_driver.color4f || !g_driver.translatef ||
      !g_driver.drawArrays || !g_mesa.color4f || !g_mesa.translatef || !g_mesa.drawArrays || !g_finish)
    return false;
  void* handle = created(display, context, nullptr);
  if (!handle) return false;
  setCurrent(handle);
  g_instance = yglToolsGetInstancePtr(0);
  if (!g_instance) {
    fprintf(stderr, "bench_gl1_shims: the driver started no GL ES 1 instance for the context\n");
    return false;
  }
  yglToolsGetY3DToolsPtr(g_instance, &g_core);
  if (!g_core) return false;

  // One point from a buffer, through the driver (Mesa's context underneath is the same).
  auto genBuffers = symbol<void (*)(GLsizei, GLuint*)>(driver, "glGenBuffers");
  auto bindBuffer = symbol<void (*)(GLenum, GLuint)>(driver, "glBindBuffer");
  auto bufferData = symbol<void (*)(GLenum, GLsizeiptr, const void*, GLenum)>(driver, "glBufferData");
  auto vertexPointer = symbol<void (*)(GLint, GLenum, GLsizei, const void*)>(driver, "glVertexPointer");
  auto enableClientState = symbol<void (*)(GLenum)>(driver, "glEnableClientState");
  if (!genBuffers || !bindBuffer || !bufferData || !vertexPointer || !enableClientState) return false;
  const GLfloat point[3] = {0.0f, 0.0f, 0.0f};
  GLuint buffer = 0;
  genBuffers(1, &buffer);
  bindBuffer(GL_ARRAY_BUFFER, buffer);
  bufferData(GL_ARRAY_BUFFER, sizeof point, point, GL_STATIC_DRAW);
  vertexPointer(3, GL_FLOAT, 0, nullptr);
  enableClientState(GL_VERTEX_ARRAY);

  // The profiler attaches; channel 0 goes to the counting sink.
  y3dToolsTestSetPacketSink(&countingSink, nullptr);
  coreCommand(YGC_CLIENT_REPORT_REQUEST);
  y3dToolsNewFrame(g_core);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Only the packet sink: the library must not open the profiler's port.
  setenv("debug.egl.profiler", "0", 1);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!setUp()) {
    fprintf(stderr, "bench_gl1_shims: no GL ES 1 context on Mesa's surfaceless EGL, or no stand-in driver\n");
    return 1;
  }
  const Call calls[] = {Call::Color4f, Call::Translatef, Call::DrawPoint};
  const Mode modes[] = {Mode::Mesa, Mode::Driver, Mode::Attached, Mode::Capturing};
  for (Call c : calls) {
    for (Mode m : modes) {
      const std::string name = std::string(callName(c)) + "/" + benchModeName(m);
      benchmark::RegisterBenchmark(name.c_str(), [c, m](benchmark::State& s) { runStorm(s, c, m); })
          ->Unit(benchmark::kMicrosecond)
          ->UseManualTime()
          ->Repetitions(5)
          ->ReportAggregatesOnly(true);
    }
  }
  // Warm up Mesa, the caches and the clock before the first measurement.
  std::string why;
  enterMode(Mode::Driver, &why);
  float x = 0.0f;
  for (Call c : calls) storm(g_driver, c, 300000, x);
  g_finish();

  BenchCounterSummary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  enterMode(Mode::Driver, &why);
  y3dToolsTestSetPacketSink(nullptr, nullptr);

  printf("\nns per call (medians of %d repetitions); added and ratio against the driver alone, measured in turn\n", 5);
  printf("%-16s %8s %8s %22s %22s %12s\n", "call", "Mesa", "driver", "attached", "capturing", "token B/call");
  for (Call c : calls) {
    const std::string base = callName(c);
    auto get = [&](Mode m) {
      auto it = summary.results.find(base + "/" + benchModeName(m));
      return it == summary.results.end() ? BenchCounterSummary::Counters{} : it->second;
    };
    BenchCounterSummary::Counters mesa = get(Mode::Mesa), driver = get(Mode::Driver), attached = get(Mode::Attached),
                                  capturing = get(Mode::Capturing);
    auto added = [&](BenchCounterSummary::Counters& r) {
      char text[64] = "-";
      if (r["ns_per_call"] > 0)
        snprintf(text, sizeof text, "%.1f (%+.1f, %.2fx)", r["ns_per_call"], r["added_ns"], r["ratio"]);
      return std::string(text);
    };
    printf("%-16s %8.1f %8.1f %22s %22s %12.1f\n", base.c_str(), mesa["ns_per_call"], driver["ns_per_call"],
           added(attached).c_str(), added(capturing).c_str(), capturing["token_bytes"]);
  }
  for (const auto& e : summary.errors) printf("%s: not measured: %s\n", e.first.c_str(), e.second.c_str());
  printf("aims: attached under 15 ns added per call, capturing API tokens under 100 ns added per call\n");
  for (Call c : calls) {
    auto it = summary.results.find(std::string(callName(c)) + "/Attached");
    auto jt = summary.results.find(std::string(callName(c)) + "/Capturing");
    if (it == summary.results.end() || jt == summary.results.end()) continue;
    const double a = it->second["added_ns"], b = jt->second["added_ns"];
    printf("  %-16s attached %+6.1f ns (%s), capturing %+6.1f ns (%s)\n", callName(c), a, a < 15 ? "met" : "missed", b,
           b < 100 ? "met" : "missed");
  }
  benchmark::Shutdown();
  return 0;
}

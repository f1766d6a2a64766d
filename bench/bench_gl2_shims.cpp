// The GL ES 2/3 shims' cost: a storm of cheap calls through the stand-in driver's public entry
// points, in four setups:
//   Mesa       Mesa's own entry point (reference)
//   Driver     the driver alone: its jump table points at its own entry points (target 0)
//   Attached   the profiler attached and the layer connected (target 2: every call goes through
//              the tools library's shim) with API tokens on, but no capture running
//   Capturing  as Attached, with a capture running: the shims write their tokens to channel 0,
//              whose packets go to a sink that drops them
// Calls: glClearColor and glBlendColor with changing values, glUniform4f and glUniformMatrix4fv
// of the program's colour and matrix, and glDrawArrays of one point from a buffer; and a GL ES
// 3.0 storm: glUniform4ui of a uvec4 uniform (of a program of its own, bound around its runs),
// glBindVertexArray between two vertex arrays of the point, and glDrawArraysInstanced of the
// point twice. A call that has no shim in the tools library goes from the jump table straight to
// the driver; the summary says so.
//
// Each iteration times a run of 20000 calls (the Time column), and for every setup but the
// driver alone, a run on the driver alone right after it. Counters per call: ns_per_call,
// driver_ns (the driver alone's runs beside it), added_ns and ratio (to those runs) and
// token_bytes (channel-0 bytes written).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "bench_storm_runs.h"
#include "bench_summary.h"
#include "bench_support.h"
#include "y3dtools.h"
#include "y3dtools_interfaces.h"
#include "y3dtools_testing.h"
#include "ystream.h"

namespace {

// ---- the calls of the storm ----

using ClearColorFn = void (*)(GLfloat, GLfloat, GLfloat, GLfloat);
using Uniform4fFn = void (*)(GLint, GLfloat, GLfloat, GLfloat, GLfloat);
using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);
using UniformMatrix4fvFn = void (*)(GLint, GLsizei, GLboolean, const GLfloat*);
using Uniform4uiFn = void (*)(GLint, GLuint, GLuint, GLuint, GLuint);
using BindVertexArrayFn = void (*)(GLuint);
using DrawArraysInstancedFn = void (*)(GLenum, GLint, GLsizei, GLsizei);

struct Entry {
  ClearColorFn clearColor = nullptr;
  ClearColorFn blendColor = nullptr;
  Uniform4fFn uniform4f = nullptr;
  DrawArraysFn drawArrays = nullptr;
  UniformMatrix4fvFn uniformMatrix4fv = nullptr;
  Uniform4uiFn uniform4ui = nullptr;
  BindVertexArrayFn bindVertexArray = nullptr;
  DrawArraysInstancedFn drawArraysInstanced = nullptr;
};

// The scene's vertex shader with a matrix: the point stays where it is under the storm's
// matrices, whose translation alone changes.
constexpr const char* kMatrixVertexShader =
    "attribute vec4 p; uniform mat4 m; void main() { gl_Position = m * p; gl_PointSize = 1.0; }";

// The program of the uint uniform (GLSL ES 3.00): the point in the colour u, or its channels
// swapped for one value of k, so that k stays an active uniform.
constexpr const char* kUintVertexShader =
    "#version 300 es\nin vec4 p; void main() { gl_Position = p; gl_PointSize = 1.0; }";
constexpr const char* kUintFragmentShader =
    "#version 300 es\nprecision mediump float; uniform vec4 u; uniform uvec4 k; out vec4 o;\n"
    "void main() { o = k.x == 7u ? u.bgra : u; }";

Entry g_mesa, g_driver;
GLint g_location = -1, g_matrixLocation = -1, g_uintLocation = -1;
GLuint g_sceneProgram = 0, g_uintProgram = 0;
GLuint g_vertexArrays[2] = {0, 0};
void* g_handle = nullptr;  // the driver context handle
uint32_t g_instanceId = 0;
_Y3DToolsState* g_core = nullptr;
int (*g_target)(void*) = nullptr;
void* g_tools = nullptr;  // the tools library the driver loaded

std::atomic<uint64_t> g_sinkBytes{0};
uint32_t countingSink(const void*, uint64_t size, void*) {
  g_sinkBytes.fetch_add(size, std::memory_order_relaxed);
  return 1;
}

enum class Call { ClearColor, BlendColor, Uniform4f, UniformMatrix4fv, DrawPoint, Uniform4ui, BindVertexArray,
                  DrawPointInstanced };
using Mode = BenchMode;

const char* callName(Call c) {
  switch (c) {
    case Call::ClearColor: return "glClearColor";
    case Call::BlendColor: return "glBlendColor";
    case Call::Uniform4f: return "glUniform4f";
    case Call::UniformMatrix4fv: return "glUniformMatrix4fv";
    case Call::DrawPoint: return "glDrawArrays";
    case Call::Uniform4ui: return "glUniform4ui";
    case Call::BindVertexArray: return "glBindVertexArray";
    case Call::DrawPointInstanced: return "glDrawArraysInstanced";
  }
  return "";
}

// n calls of one kind; the values change from call to call.
void storm(const Entry& e, Call call, uint64_t n, float& x) {
  switch (call) {
    case Call::ClearColor:
      for (uint64_t i = 0; i < n; ++i, x += 0.0009765625f) e.clearColor(x, 0.5f, 0.25f, 1.0f);
      break;
    case Call::BlendColor:
      for (uint64_t i = 0; i < n; ++i, x += 0.0009765625f) e.blendColor(x, 0.25f, 0.5f, 1.0f);
      break;
    case Call::Uniform4f:
      for (uint64_t i = 0; i < n; ++i, x += 1.0f) e.uniform4f(g_location, x, 0.5f, 0.25f, 1.0f);
      break;
    case Call::UniformMatrix4fv: {
      GLfloat m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      for (uint64_t i = 0; i < n; ++i, x += 1.0f) {
        m[12] = x;
        e.uniformMatrix4fv(g_matrixLocation, 1, GL_FALSE, m);
      }
      break;
    }
    case Call::DrawPoint:
      for (uint64_t i = 0; i < n; ++i) e.drawArrays(GL_POINTS, 0, 1);
      break;
    case Call::Uniform4ui:
      for (uint64_t i = 0; i < n; ++i, x += 1.0f) e.uniform4ui(g_uintLocation, static_cast<GLuint>(x), 1, 2, 3);
      break;
    case Call::BindVertexArray:
      for (uint64_t i = 0; i < n; ++i) e.bindVertexArray(g_vertexArrays[i & 1]);
      break;
    case Call::DrawPointInstanced:
      for (uint64_t i = 0; i < n; ++i) e.drawArraysInstanced(GL_POINTS, 0, 1, 2);
      break;
  }
}

// What a run needs around it (not timed). Every run starts with the work of the runs before it
// done: Mesa rasterises draws later, and the run that happened to come after a flushing mode switch
// would not pay for its predecessor's draws while the other would. The uint uniform's program,
// and the default vertex array again after the vertex-array storm: made through Mesa, which the
// layer's shims query for the bound objects when they need them.
void enterStorm(Call call) {
  if (call == Call::Uniform4ui) glUseProgram(g_uintProgram);
  glFinish();
}
void leaveStorm(Call call) {
  if (call == Call::Uniform4ui) glUseProgram(g_sceneProgram);
  if (call == Call::BindVertexArray) glBindVertexArray(0);
}

// ---- the profiler's side: commands decoded as if they came over the connection ----

std::vector<uint8_t> token(uint32_t id, std::vector<uint32_t> words, uint32_t instance) {
  std::vector<uint8_t> bytes(12 + words.size() * 4);
  const uint32_t header[3] = {id, static_cast<uint32_t>(words.size() * 4), instance};
  memcpy(bytes.data(), header, sizeof header);
  if (!words.empty()) memcpy(bytes.data() + 12, words.data(), words.size() * 4);
  return bytes;
}
void coreCommand(uint32_t id, std::vector<uint32_t> words = {}) {
  std::vector<uint8_t> t = token(id, std::move(words), 0);
  y3dToolsYXDecodeStream(t.data(), t.size());
}
void gl2Request(uint32_t number, uint32_t value) {
  std::vector<uint8_t> t = token(0x04020000u | number, {value}, g_instanceId);
  ygl2ToolsYXDecodeStream(t.data(), t.size());
}

// Puts the library in the mode; false (with the reason) when it did not get there. Requests and
// the capture start apply at frame boundaries. The profiler's attach alone may already have put
// the shims in without a connect request, so going back to the driver takes a connect and then a
// disconnect.
bool enterMode(Mode mode, std::string* why) {
  const bool connected = mode == Mode::Attached || mode == Mode::Capturing;
  coreCommand(YGC_API_STOP);  // a running capture ends
  gl2Request(0x03, connected ? 1 : 0);  // API tokens
  gl2Request(0x01, 1);                  // connect: the jump table to the shims
  y3dToolsNewFrame(g_core);
  if (!connected) {
    gl2Request(0x01, 0);  // and back to the driver
    y3dToolsNewFrame(g_core);
  }
  if (mode == Mode::Capturing) {
    coreCommand(YGC_API_START, {0, Y3D_FRAMES_ENDLESS});
    y3dToolsNewFrame(g_core);
  }
  y3dToolsNewFrame(g_core);
  const int target = g_target(g_handle);
  if (target != (connected ? 2 : 0)) {
    *why = "the jump table is at target " + std::to_string(target);
    return false;
  }
  const uint32_t flags = y3dToolsGetLogFlags(g_core);
  if ((mode == Mode::Capturing) != (flags != 0)) {
    *why = "log flags " + std::to_string(flags);
    return false;
  }
  return true;
}

// ---- the benchmarks ----

// Runs of 20000 calls.
constexpr uint64_t kRun = 20000;

void runStorm(benchmark::State& state, Call call, Mode mode) {
  float x = 0.0f;
  BenchStormRuns r;
  r.calls = kRun;
  r.mode = mode;
  r.enter = &enterMode;
  r.run = [&x, call](bool mesa) { storm(mesa ? g_mesa : g_driver, call, kRun, x); };
  r.before = [call] { enterStorm(call); };
  r.after = [call] {
    leaveStorm(call);
    y3dToolsLogFlushMultiple(g_core, y3dToolsGetLogFlags(g_core));
  };
  r.bytes = [] { return g_sinkBytes.load(); };
  benchRunStorms(state, r);
}

bool hasShim(Call c) { return g_tools && dlsym(g_tools, (std::string("shim_") + callName(c)).c_str()); }

// ---- the context ----

template <typename F>
F symbol(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

bool setUp() {
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                  EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  EGLContext context = EGL_NO_CONTEXT;
  if (benchMakePbufferCurrent(display, configAttribs, contextAttribs, &context) != BenchContext::Current) return false;

  // The driver of the vendor directory whose tools library this program is linked to: the driver
  // starts the layer's instance for the context and dispatches to the shims of the same library.
  void* driver = dlopen(Y3D_GL2_BENCH_DRIVER, RTLD_NOW | RTLD_LOCAL);
  if (!driver) {
    fprintf(stderr, "bench_gl2_shims: %s\n", dlerror());
    return false;
  }
  auto created = symbol<void* (*)(void*, void*, void*)>(driver, "ystandinGL2ContextCreated");
  auto setCurrent = symbol<void (*)(void*)>(driver, "ystandinGL2SetCurrent");
  g_target = symbol<int (*)(void*)>(driver, "ystandinGL2TestTarget");
  g_driver.clearColor = symbol<ClearColorFn>(driver, "glClearColor");
  g_driver.blendColor = symbol<ClearColorFn>(driver, "glBlendColor");
  g_driver.uniform4f = symbol<Uniform4fFn>(driver, "glUniform4f");
  g_driver.drawArrays = symbol<DrawArraysFn>(driver, "glDrawArrays");
  g_driver.uniformMatrix4fv = symbol<UniformMatrix4fvFn>(driver, "glUniformMatrix4fv");
  g_driver.uniform4ui = symbol<Uniform4uiFn>(driver, "glUniform4ui");
  g_driver.bindVertexArray = symbol<BindVertexArrayFn>(driver, "glBindVertexArray");
  g_driver.drawArraysInstanced = symbol<DrawArraysInstancedFn>(driver, "glDrawArraysInstanced");
  if (!created || !setCurrent || !g_target || !g_driver.clearColor || !g_driver.blendColor || !g_driver.uniform4f ||
      !g_driver.drawArrays || !g_driver.uniformMatrix4fv || !g_driver.uniform4ui || !g_driver.bindVertexArray ||
      !g_driver.drawArraysInstanced)
    return false;
  g_handle = created(display, context, nullptr);
  if (!g_handle) return false;
  setCurrent(g_handle);
  g_mesa = {&::glClearColor,       &::glBlendColor, &::glUniform4f,        &::glDrawArrays,
            &::glUniformMatrix4fv, &::glUniform4ui, &::glBindVertexArray, &::glDrawArraysInstanced};

  _YGL2ToolsState* instance = ygl2ToolsGetInstancePtr(reinterpret_cast<uintptr_t>(g_handle));
  if (!instance) {
    fprintf(stderr, "bench_gl2_shims: the driver started no GL ES 2/3 instance for the context\n");
    return false;
  }
  g_instanceId = ygl2ToolsGetInstanceID(instance);
  ygl2ToolsGetY3DToolsPtr(instance, &g_core);
  if (!g_core) return false;
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&ygl2ToolsGetInstancePtr), &info) && info.dli_fname)
    g_tools = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);

  // One point from a buffer, a uniform colour and matrix; the uint uniform's program; two vertex
  // arrays of the point beside the default one.
  benchUseColourProgram(kUintVertexShader, kUintFragmentShader, true);
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  g_uintProgram = static_cast<GLuint>(program);
  g_uintLocation = glGetUniformLocation(g_uintProgram, "k");
  g_location = benchUseColourProgram(kMatrixVertexShader, kBenchColourFragmentShader, true);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  g_sceneProgram = static_cast<GLuint>(program);
  g_matrixLocation = glGetUniformLocation(g_sceneProgram, "m");
  glGenVertexArrays(2, g_vertexArrays);
  for (GLuint array : g_vertexArrays) {
    glBindVertexArray(array);
    benchPointBuffer();
  }
  glBindVertexArray(0);
  benchPointBuffer();
  if (g_location < 0 || g_matrixLocation < 0 || g_uintLocation < 0 || glGetError() != GL_NO_ERROR) return false;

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
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!setUp()) {
    fprintf(stderr, "bench_gl2_shims: no GL ES context on Mesa's surfaceless EGL, or no stand-in driver\n");
    return 1;
  }
  const Call calls[] = {Call::ClearColor, Call::BlendColor,      Call::Uniform4f,         Call::UniformMatrix4fv,
                        Call::DrawPoint,  Call::Uniform4ui,      Call::BindVertexArray,   Call::DrawPointInstanced};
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
  for (Call c : calls) {
    enterStorm(c);
    storm(g_driver, c, 300000, x);
    leaveStorm(c);
  }
  glFinish();

  BenchCounterSummary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  enterMode(Mode::Driver, &why);
  y3dToolsTestSetPacketSink(nullptr, nullptr);

  printf("\nns per call (medians of %d repetitions); added and ratio against the driver alone, measured in turn\n", 5);
  printf("%-22s %8s %8s %22s %22s %12s  %s\n", "call", "Mesa", "driver", "attached", "capturing", "token B/call",
         "shim");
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
    printf("%-22s %8.1f %8.1f %22s %22s %12.1f  %s\n", base.c_str(), mesa["ns_per_call"], driver["ns_per_call"],
           added(attached).c_str(), added(capturing).c_str(), capturing["token_bytes"],
           hasShim(c) ? "yes" : "none: the call goes straight to the driver");
  }
  for (const auto& e : summary.errors) printf("%s: not measured: %s\n", e.first.c_str(), e.second.c_str());
  printf("aims: the driver alone within 5 ns of Mesa, attached at most 10 ns added per call (draws included),\n"
         "      capturing under 100 ns added per call\n");
  for (Call c : calls) {
    auto m = summary.results.find(std::string(callName(c)) + "/Mesa");
    auto d = summary.results.find(std::string(callName(c)) + "/Driver");
    if (m == summary.results.end() || d == summary.results.end()) continue;
    const double over = d->second["ns_per_call"] - m->second["ns_per_call"];
    printf("  %-22s driver alone %+6.1f ns over Mesa (%s)\n", callName(c), over, over <= 5 ? "met" : "missed");
  }
  for (Call c : calls) {
    if (!hasShim(c)) continue;
    auto it = summary.results.find(std::string(callName(c)) + "/Attached");
    auto jt = summary.results.find(std::string(callName(c)) + "/Capturing");
    if (it == summary.results.end() || jt == summary.results.end()) continue;
    const double a = it->second["added_ns"], b = jt->second["added_ns"];
    printf("  %-22s attached %+6.1f ns (%s), capturing %+6.1f ns (%s)\n", callName(c), a, a <= 10 ? "met" : "missed", b,
           b < 100 ? "met" : "missed");
  }
  benchmark::Shutdown();
  return 0;
}

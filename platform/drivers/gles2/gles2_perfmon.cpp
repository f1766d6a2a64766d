// The driver's counters: what it measures of each context's work, offered through the
// AMD-style performance-monitor calls and the GPU-scope calls, and the driver-time profile of the
// tools library, called around the driver's work as a vendor driver calls it.
//
// Every driver call of a context runs through a thin wrapper here (installed over g_impl after
// the driver's own implementations) that counts what the call submits and, while a monitor or the
// GPU scope is measuring, the CPU time the calling thread spends in the driver.
//
// Counter groups (named after the GPU blocks the tools library's GPU scope addresses by index,
// so that a scope pair's group is the same group here):
//   group 0 "CP", the command stream:
//     0 draw calls (GL_UNSIGNED_INT), 1 vertices submitted, 2 primitives submitted, 3 bytes
//     uploaded (GL_UNSIGNED_INT64_AMD each);
//   group 1 "RBBM", time:
//     0 elapsed time in ns (GL_UNSIGNED_INT64_AMD): GPU timestamps of GL_EXT_disjoint_timer_query
//       when Mesa offers them, else the CPU clock (the counter's name says which);
//     1 CPU time in the driver in ms (GL_FLOAT);
//     2 the driver's share of the elapsed time (GL_PERCENTAGE_AMD, 0 to 100).
#include <dlfcn.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "gles2_vendor_state.h"
#include "standin_perfmon_calls.h"

#ifndef Y3D_STANDIN_TOOLS_PATH
#error "Y3D_STANDIN_TOOLS_PATH must name the tools library"
#endif

namespace ystandin {

namespace {

// ---- the counters (shared with the GL ES 1 stand-in) ----

using namespace ::ystandin::perf;

constexpr uint32_t kScopeSamples = 16;  // samples kept per slice; the last one is the slice's end

}  // namespace

// What the driver measures of one context. The totals are written on the context's thread and
// read by the GPU scope from any thread; the monitors are the context's thread's alone; the
// scope's selection and samples are guarded by scopeLock.
struct PerfState : perf::Totals {
  int timer = -1;  // GPU timestamps: -1 not asked yet, 0 no, 1 yes
  perf::Monitors monitors;
  bool contentsLoaded = false;  // the render target needs no reload from memory before a draw
  uint32_t drawsSinceResolve = 0;

  std::mutex scopeLock;
  std::vector<perf::Pair> scopeCounters;
  perf::Snapshot scopeStart;
  std::vector<std::vector<uint64_t>> scopeSamples;
  std::atomic<bool> scopeOn{false};
};

namespace {

// Contexts whose counters measure the CPU time now, of every thread: while there are none, a
// call that is not the driver's work has nothing to measure and skips the counters' look-up.
std::atomic<int> g_measuringContexts{0};

// The calling thread's context's counters, made at its first call (on that thread only).
PerfState* perfOf(Context* c) {
  VendorState* v = c ? c->vendor : nullptr;
  if (!v) return nullptr;
  if (!v->perf) {
    auto made = std::shared_ptr<PerfState>(new (std::nothrow) PerfState);
    if (!made) return nullptr;
    std::atomic_store(&v->perf, made);
  }
  return v->perf.get();
}

PerfState* currentPerf() { return perfOf(t_current); }

// Another thread's view of a context's counters (the GPU scope): null until the context's own
// thread made them.
std::shared_ptr<PerfState> perfOfHandle(void* ctx) {
  if (!ctx || !isLive(ctx)) return nullptr;
  VendorState* v = static_cast<Context*>(ctx)->vendor;
  return v ? std::atomic_load(&v->perf) : nullptr;
}

// ---- the tools library's driver-time profile ----

struct DriverTime {
  void (*enter)(unsigned int) = nullptr;  // _Y3DToolsDriverProfileAPIType: 0 for GL ES calls
  void (*exit)() = nullptr;
  void (*resolveEnter)() = nullptr;
  void (*resolveExit)(uint32_t, uint8_t) = nullptr;
  void (*unresolve)() = nullptr;
  uint8_t (*timed)() = nullptr;  // whether anyone reads the driver time now (an older library: always)
};

const DriverTime& driverTime() {
  static const DriverTime t = [] {
    DriverTime r;
    void* tools = dlopen(Y3D_STANDIN_TOOLS_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!tools) return r;
    r.enter = reinterpret_cast<void (*)(unsigned int)>(dlsym(tools, "y3dToolsDriverProfileEnter"));
    r.exit = reinterpret_cast<void (*)()>(dlsym(tools, "y3dToolsDriverProfileExit"));
    r.resolveEnter = reinterpret_cast<void (*)()>(dlsym(tools, "y3dToolsDriverProfileResolveEnter"));
    r.resolveExit = reinterpret_cast<void (*)(uint32_t, uint8_t)>(dlsym(tools, "y3dToolsDriverProfileResolveExit"));
    r.unresolve = reinterpret_cast<void (*)()>(dlsym(tools, "y3dToolsDriverProfileUnresolve"));
    r.timed = reinterpret_cast<uint8_t (*)()>(dlsym(tools, "y3dToolsDriverProfileTimed"));
    return r;
  }();
  return t;
}

// ---- what the calls submit ----

void countDraw(GLenum mode, GLsizei count, GLsizei instances) {
  PerfState* p = currentPerf();
  if (!p || count <= 0 || instances <= 0) return;
  const uint64_t vertices = static_cast<uint64_t>(count) * static_cast<uint64_t>(instances);
  p->add(kDraws, 1);
  p->add(kVertices, vertices);
  p->add(kPrimitives, primitivesOf(mode, static_cast<uint64_t>(count)) * static_cast<uint64_t>(instances));
  p->drawsSinceResolve += 1;
  if (!p->contentsLoaded) {
    // The render target's contents come back from memory before the draw.
    p->contentsLoaded = true;
    if (driverTime().unresolve) driverTime().unresolve();
  }
  if (p->scopeOn.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> lock(p->scopeLock);
    const Snapshot now = p->snapshot();
    std::vector<uint64_t> sample;
    for (const Pair& pair : p->scopeCounters) sample.push_back(valueOf(pair.first, pair.second, p->scopeStart, now, 0));
    if (p->scopeSamples.size() + 1 < kScopeSamples) p->scopeSamples.push_back(std::move(sample));
  }
}

void countBytes(uint64_t bytes, const void* data) {
  if (!data || bytes == 0) return;
  if (PerfState* p = currentPerf()) p->add(kBytes, bytes);
}

void countBytes(GLsizeiptr bytes, const void* data) {
  if (bytes > 0) countBytes(static_cast<uint64_t>(bytes), data);
}

// Bytes of client texel data: width × height × depth texels, rows unpadded; 0 for an unknown
// format or type.
uint64_t texelBytes(GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type) {
  if (width <= 0 || height <= 0 || depth <= 0) return 0;
  // Depth-stencil counts as two components here; the depth-stencil packed types size any
  // format's pixel. A stencil format has no size.
  const uint64_t components = format == GL_DEPTH_STENCIL ? 2 : clientComponents(format);
  if (!components) return 0;
  const uint64_t pixel = type == GL_UNSIGNED_INT_24_8                 ? 4
                         : type == GL_FLOAT_32_UNSIGNED_INT_24_8_REV ? 8
                                                                     : clientPixelBytes(components, type);
  if (!pixel) return 0;
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(depth) * pixel;
}

// ---- the wrapper of every call ----

YFn g_next[YIDX_COUNT];  // what ran before the wrapper was installed
__thread int t_depth __attribute__((tls_model("initial-exec"))) = 0;

// Per-row hooks: what a call submits (before) and what follows it (after). Nothing by default.
template <int I>
struct Hook {
  template <typename... A>
  static void before(A...) {}
  static void after() {}
};
// Rows that are the driver's work: timed by the tools library's driver-time profile.
template <int I>
struct Work {
  static constexpr bool value = false;
};

#define YSTANDIN_WORK(name) \
  template <>               \
  struct Work<YIDX_##name> { static constexpr bool value = true; };
#define YSTANDIN_BEFORE(name, params, body)  \
  template <>                                \
  struct Hook<YIDX_##name> {                 \
    static void before params body           \
    static void after() {}                   \
  };

YSTANDIN_BEFORE(glDrawArrays, (GLenum mode, GLint, GLsizei count), { countDraw(mode, count, 1); })
YSTANDIN_BEFORE(glDrawElements, (GLenum mode, GLsizei count, GLenum, const void*), { countDraw(mode, count, 1); })
YSTANDIN_BEFORE(glDrawRangeElements, (GLenum mode, GLuint, GLuint, GLsizei count, GLenum, const void*),
                { countDraw(mode, count, 1); })
YSTANDIN_BEFORE(glDrawArraysInstanced, (GLenum mode, GLint, GLsizei count, GLsizei n), { countDraw(mode, count, n); })
YSTANDIN_BEFORE(glDrawElementsInstanced, (GLenum mode, GLsizei count, GLenum, const void*, GLsizei n),
                { countDraw(mode, count, n); })
YSTANDIN_BEFORE(glDrawArraysInstancedXXX, (GLenum mode, GLint, GLsizei count, GLsizei n), { countDraw(mode, count, n); })
YSTANDIN_BEFORE(glDrawElementsInstancedXXX, (GLenum mode, GLsizei count, GLenum, const void*, GLsizei n),
                { countDraw(mode, count, n); })
YSTANDIN_BEFORE(glClear, (GLbitfield mask), {
  if (!(mask & GL_COLOR_BUFFER_BIT)) return;
  if (PerfState* p = currentPerf()) p->contentsLoaded = true;  // nothing to reload: it is overwritten
})
YSTANDIN_BEFORE(glBufferData, (GLenum, GLsizeiptr size, const void* data, GLenum), { countBytes(size, data); })
YSTANDIN_BEFORE(glBufferSubData, (GLenum, GLintptr, GLsizeiptr size, const void* data), { countBytes(size, data); })
YSTANDIN_BEFORE(glTexImage2D, (GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum format, GLenum type, const void* p),
                { countBytes(texelBytes(w, h, 1, format, type), p); })
YSTANDIN_BEFORE(glTexSubImage2D,
                (GLenum, GLint, GLint, GLint, GLsizei w, GLsizei h, GLenum format, GLenum type, const void* p),
                { countBytes(texelBytes(w, h, 1, format, type), p); })
YSTANDIN_BEFORE(glTexImage3D,
                (GLenum, GLint, GLint, GLsizei w, GLsizei h, GLsizei d, GLint, GLenum format, GLenum type, const void* p),
                { countBytes(texelBytes(w, h, d, format, type), p); })
YSTANDIN_BEFORE(glTexSubImage3D,
                (GLenum, GLint, GLint, GLint, GLint, GLsizei w, GLsizei h, GLsizei d, GLenum format, GLenum type,
                 const void* p),
                { countBytes(texelBytes(w, h, d, format, type), p); })
YSTANDIN_BEFORE(glTexImage3DOES,
                (GLenum, GLint, GLenum, GLsizei w, GLsizei h, GLsizei d, GLint, GLenum format, GLenum type, const void* p),
                { countBytes(texelBytes(w, h, d, format, type), p); })
YSTANDIN_BEFORE(glTexSubImage3DOES,
                (GLenum, GLint, GLint, GLint, GLint, GLsizei w, GLsizei h, GLsizei d, GLenum format, GLenum type,
                 const void* p),
                { countBytes(texelBytes(w, h, d, format, type), p); })
YSTANDIN_BEFORE(glCompressedTexImage2D, (GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei size, const void* data),
                { countBytes(static_cast<GLsizeiptr>(size), data); })
YSTANDIN_BEFORE(glCompressedTexSubImage2D,
                (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei size, const void* data),
                { countBytes(static_cast<GLsizeiptr>(size), data); })
YSTANDIN_BEFORE(glCompressedTexImage3D,
                (GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei size, const void* data),
                { countBytes(static_cast<GLsizeiptr>(size), data); })
YSTANDIN_BEFORE(glCompressedTexSubImage3D,
                (GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLsizei size, const void* data),
                { countBytes(static_cast<GLsizeiptr>(size), data); })
YSTANDIN_BEFORE(glCompressedTexImage3DOES,
                (GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei size, const void* data),
                { countBytes(static_cast<GLsizeiptr>(size), data); })
YSTANDIN_BEFORE(glCompressedTexSubImage3DOES,
                (GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLsizei size, const void* data),
                { countBytes(static_cast<GLsizeiptr>(size), data); })

// glFinish resolves the context's rendering to memory: one resolve of the driver-time profile,
// whose value is the number of draws it resolved (flag 0: not a frame's end).
template <>
struct Hook<YIDX_glFinish> {
  static void before() {
    if (driverTime().resolveEnter && driverTime().resolveExit) driverTime().resolveEnter();
  }
  static void after() {
    PerfState* p = currentPerf();
    const uint32_t draws = p ? p->drawsSinceResolve : 0;
    if (p) {
      p->drawsSinceResolve = 0;
      p->contentsLoaded = false;
    }
    if (driverTime().resolveEnter && driverTime().resolveExit) driverTime().resolveExit(draws, 0);
  }
};

#define YSTANDIN_WORK_ROWS(X)                                                                                    \
  X(glDrawArrays) X(glDrawElements) X(glDrawRangeElements) X(glDrawArraysInstanced) X(glDrawElementsInstanced)    \
  X(glDrawArraysInstancedXXX) X(glDrawElementsInstancedXXX) X(glClear) X(glFinish) X(glFlush) X(glReadPixels)     \
  X(glBufferData) X(glBufferSubData) X(glTexImage2D) X(glTexSubImage2D) X(glTexImage3D) X(glTexSubImage3D)        \
  X(glTexImage3DOES) X(glTexSubImage3DOES) X(glCompressedTexImage2D) X(glCompressedTexSubImage2D)                 \
  X(glCompressedTexImage3D) X(glCompressedTexSubImage3D) X(glCompressedTexImage3DOES) X(glCompressedTexSubImage3DOES)
YSTANDIN_WORK_ROWS(YSTANDIN_WORK)

// Around every call: the CPU time of the outermost driver call while something measures, and the
// driver-time profile around the driver's work. A call answered for another thread's context
// (t_answerFor) belongs to no context here.
template <int I>
struct CallScope {
  PerfState* perf = nullptr;
  uint64_t cpu0 = 0;
  bool profiled = false;
  CallScope() {
    if (t_depth++ != 0) return;
    if (!Work<I>::value && g_measuringContexts.load(std::memory_order_relaxed) == 0) {
      // The counters are still made at the context's first call, as other threads look for them.
      Context* c = t_current;
      if (c && c->vendor && !t_answerFor && !c->vendor->perf) perfOf(c);
      return;
    }
    if (!t_answerFor) perf = perfOf(t_current);
    if (perf && perf->measuring.load(std::memory_order_relaxed) > 0) {
      cpu0 = nowNs(CLOCK_THREAD_CPUTIME_ID);
    } else {
      perf = nullptr;
    }
    // The driver's work is timed only while a capture reports the time.
    const DriverTime& time = driverTime();
    if (Work<I>::value && t_current && !t_answerFor && time.enter && time.exit && (!time.timed || time.timed())) {
      profiled = true;
      time.enter(0);
    }
  }
  ~CallScope() {
    if (--t_depth != 0) return;
    if (profiled) driverTime().exit();
    if (perf) perf->add(kCpuNs, nowNs(CLOCK_THREAD_CPUTIME_ID) - cpu0);
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
};

template <int I>
struct AfterHook {
  ~AfterHook() { Hook<I>::after(); }
};

#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...)       \
  ret counted_##name params {                                          \
    CallScope<YIDX_##name> scope;                                      \
    Hook<YIDX_##name>::before args;                                    \
    AfterHook<YIDX_##name> after;                                      \
    (void)after;                                                       \
    return reinterpret_cast<YSIG_##name>(g_next[YIDX_##name]) args;    \
  }
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"

struct Wrapper {
  int index;
  YFn fn;
  bool vendorRow;
};
#define YSTANDIN_IS_VENDOR_ES2 false
#define YSTANDIN_IS_VENDOR_ES3 false
#define YSTANDIN_IS_VENDOR_EXT false
#define YSTANDIN_IS_VENDOR_VENDOR true
// Built on first use: the driver installs its calls from a constructor that may run before
// this file's static initialisers.
const std::vector<Wrapper>& wrappedCalls() {
  static const std::vector<Wrapper> calls = {
#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...) \
  {YIDX_##name, reinterpret_cast<YFn>(&counted_##name), YSTANDIN_IS_VENDOR_##origin},
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"
  };
  return calls;
}

// ---- GPU timestamps (GL_EXT_disjoint_timer_query) ----

// Our own calls to Mesa must not change what the program's glGetError answers: its pending error
// is taken first and put back (as the driver's own) afterwards, and ours are dropped.
struct KeepProgramError {
  GLenum program;
  KeepProgramError() : program(YMESA(glGetError)()) {}
  ~KeepProgramError() {
    for (int i = 0; i < 16 && YMESA(glGetError)() != GL_NO_ERROR; ++i) {
    }
    if (program != GL_NO_ERROR) recordError(program);
  }
};

bool hasGpuTimer(PerfState* p) {
  if (p->timer < 0) {
    KeepProgramError keep;
    const char* extensions = reinterpret_cast<const char*>(YMESA(glGetString)(GL_EXTENSIONS));
    GLint bits = 0;
    if (extensions && strstr(extensions, "GL_EXT_disjoint_timer_query")) {
      YMESA(glGetQueryivEXT)(GL_TIMESTAMP_EXT, GL_QUERY_COUNTER_BITS_EXT, &bits);
    }
    p->timer = bits > 0 ? 1 : 0;
  }
  return p->timer == 1;
}

void timestamp(PerfState* p, Monitor& m, int which) {
  if (!hasGpuTimer(p)) return;
  KeepProgramError keep;
  if (!m.queries[0]) YMESA(glGenQueriesEXT)(2, m.queries);
  if (m.queries[0] && m.queries[1]) YMESA(glQueryCounterEXT)(m.queries[which], GL_TIMESTAMP_EXT);
}

void deleteQueries(Monitor& m) {
  if (!m.queries[0] && !m.queries[1]) return;
  KeepProgramError keep;
  YMESA(glDeleteQueriesEXT)(2, m.queries);
  m.queries[0] = m.queries[1] = 0;
}

uint64_t gpuElapsed(Monitor& m) {
  if (!m.gpuTimed) return 0;
  if (!m.gpuRead) {
    KeepProgramError keep;
    GLuint64 t0 = 0, t1 = 0;
    YMESA(glGetQueryObjectui64vEXT)(m.queries[0], GL_QUERY_RESULT_EXT, &t0);
    YMESA(glGetQueryObjectui64vEXT)(m.queries[1], GL_QUERY_RESULT_EXT, &t1);
    m.gpuNs = t1 > t0 ? t1 - t0 : 0;
    m.gpuRead = true;
  }
  return m.gpuNs;
}

// The timestamps of a monitor, when Mesa has GPU timers.
struct GpuTimer : perf::TimerHooks {
  PerfState* p;
  explicit GpuTimer(PerfState* perf) : p(perf) {}
  void stamp(Monitor& m, int which) override { timestamp(p, m, which); }
  bool timed(const Monitor& m) override { return m.queries[0] && m.queries[1] && p->timer == 1; }
  uint64_t elapsed(Monitor& m) override { return gpuElapsed(m); }
  void release(Monitor& m) override { deleteQueries(m); }
};

// The monitor calls' view of the driver.
struct MonitorPolicy {
  static PerfState* state() { return currentPerf(); }
  static void error(uint32_t e) { recordError(e); }
  static const char* elapsedName(PerfState* p) {
    return p && hasGpuTimer(p) ? "GPU elapsed time (ns, GL_EXT_disjoint_timer_query timestamps)"
                               : "elapsed time (ns, CPU clock: Mesa offers no GPU timer)";
  }
  using Timer = GpuTimer;
};
using MonitorCalls = perf::MonitorCalls<MonitorPolicy>;

// The rows installed here, without the counting wrapper (they measure, they are not measured).
struct Own {
  int index;
  YFn fn;
};
#define YOWN(name, call) {YIDX_##name, reinterpret_cast<YFn>(static_cast<YSIG_##name>(&MonitorCalls::call))},
// Built on first use: the driver installs its calls from a constructor that may run before
// this file's static initialisers.
const std::vector<Own>& perfMonitorCalls() {
  static const std::vector<Own> calls = {YSTANDIN_PERFMON_CALLS(YOWN)};
  return calls;
}
#undef YOWN

// ---- the GPU scope ----

// The scope's data: u32 bytes written, u32 0, u32 N counters, u32 S samples, N pairs {group,
// counter}, then S blocks {u32 sample number, N × u64}. Values are counted from the previous read.
uint32_t scopeDataSize(size_t counters) {
  return static_cast<uint32_t>(16 + 8 * counters + kScopeSamples * (4 + 8 * counters));
}

int blockGroup(const char* block) {
  if (!block) return -1;
  for (GLuint g = 0; g < kGroups; ++g) {
    if (strcmp(block, kGroupNames[g]) == 0) return static_cast<int>(g);
  }
  return -1;
}

const char* const kPhaseNames[] = {"vertex", "binning", "render", "resolve", "idle"};

}  // namespace

void installPerfMonitors() {
  // A vendor row still on Mesa's stub has no implementation of the driver's own: it is left
  // unwrapped, so that missingOwnImplementations() still finds it.
  for (const Wrapper& w : wrappedCalls()) {
    if (w.vendorRow && g_impl[w.index] == g_mesa[w.index]) continue;
    g_next[w.index] = g_impl[w.index];
    g_impl[w.index] = w.fn;
  }
  for (const Own& own : perfMonitorCalls()) g_impl[own.index] = own.fn;
}

}  // namespace ystandin

using namespace ystandin;

// ---- the GPU-scope entry points the tools library's core looks up beside the table ----
// They touch no GL state and answer for any live context from any thread.

extern "C" {

// Fills data (size bytes) with the counters' samples since the previous read; answers the bytes
// written. Only as many samples as fit are written (the latest ones); without room for the pairs
// the data holds no counters; with less than 16 bytes nothing is written.
YSTANDIN_EXPORT int core_glGetGpuScopeCounterDataTSVR(void* ctx, void* data, unsigned int size, unsigned int flags) {
  journal(YSTANDIN_GL2_VENDOR, -1, "core_glGetGpuScopeCounterDataTSVR", ctx, size, flags);
  if (!data || size < 16) return 0;
  uint8_t* out = static_cast<uint8_t*>(data);
  uint32_t header[4] = {16, 0, 0, 0};
  std::shared_ptr<PerfState> p = perfOfHandle(ctx);
  if (!p) {
    memcpy(out, header, sizeof header);
    return 16;
  }
  std::lock_guard<std::mutex> lock(p->scopeLock);
  const Snapshot now = p->snapshot();
  const size_t n = p->scopeCounters.size();
  std::vector<uint64_t> last;
  for (const Pair& pair : p->scopeCounters) last.push_back(valueOf(pair.first, pair.second, p->scopeStart, now, 0));
  p->scopeSamples.push_back(std::move(last));
  const uint64_t room = size;
  uint64_t at = 16;
  if (n > 0 && room >= 16 + 8ull * n) {
    const uint64_t block = 4 + 8ull * n;
    const uint64_t fit = (room - 16 - 8ull * n) / block;
    const size_t samples = static_cast<size_t>(std::min<uint64_t>(fit, p->scopeSamples.size()));
    header[2] = static_cast<uint32_t>(n);
    header[3] = static_cast<uint32_t>(samples);
    for (const Pair& pair : p->scopeCounters) {
      memcpy(out + at, &pair.first, 4);
      memcpy(out + at + 4, &pair.second, 4);
      at += 8;
    }
    const size_t first = p->scopeSamples.size() - samples;
    for (size_t s = 0; s < samples; ++s) {
      const uint32_t number = static_cast<uint32_t>(s);
      memcpy(out + at, &number, 4);
      for (size_t k = 0; k < n; ++k) memcpy(out + at + 4 + 8 * k, &p->scopeSamples[first + s][k], 8);
      at += block;
    }
  }
  header[0] = static_cast<uint32_t>(at);
  memcpy(out, header, sizeof header);
  p->scopeSamples.clear();
  p->scopeStart = now;
  return static_cast<int>(at);
}

// Selects (enable) or drops a counter of a block for the scope, and answers the data size the
// scope needs for the counters now selected. The pairs are kept as the tools library keeps them
// (appended; a dropped pair's place taken by the last), so the data's order is theirs. Answers 0,
// or -1 for an unknown block or counter or a context whose thread has made no call yet.
YSTANDIN_EXPORT int core_glSetGpuScopeCounterTSVR(void* ctx, unsigned char enable, const char* block,
                                                  unsigned int counter, unsigned int* dataSize) {
  journal(YSTANDIN_GL2_VENDOR, -1, "core_glSetGpuScopeCounterTSVR", ctx, enable, counter);
  std::shared_ptr<PerfState> p = perfOfHandle(ctx);
  const int group = blockGroup(block);
  if (!p || group < 0 || !validCounter(static_cast<GLuint>(group), counter)) {
    if (dataSize) *dataSize = 0;
    return -1;
  }
  std::lock_guard<std::mutex> lock(p->scopeLock);
  auto& pairs = p->scopeCounters;
  const Pair pair{static_cast<GLuint>(group), counter};
  auto found = std::find(pairs.begin(), pairs.end(), pair);
  const bool wasOn = !pairs.empty();
  if (enable && found == pairs.end()) {
    pairs.push_back(pair);
  } else if (!enable && found != pairs.end()) {
    *found = pairs.back();
    pairs.pop_back();
  }
  // A new selection starts a new slice: samples of the old set do not fit the new one.
  p->scopeSamples.clear();
  p->scopeStart = p->snapshot();
  const bool isOn = !pairs.empty();
  if (isOn != wasOn) {
    p->measuring.fetch_add(isOn ? 1 : -1, std::memory_order_relaxed);
    g_measuringContexts.fetch_add(isOn ? 1 : -1, std::memory_order_relaxed);
  }
  p->scopeOn.store(isOn, std::memory_order_relaxed);
  if (dataSize) *dataSize = isOn ? scopeDataSize(pairs.size()) : 0;
  return 0;
}

// Phases 1 to 5 have names; any other phase an empty one.
YSTANDIN_EXPORT const char* core_glGetGpuScopePhaseInfoTSVR(void* ctx, unsigned int phase) {
  journal(YSTANDIN_GL2_VENDOR, -1, "core_glGetGpuScopePhaseInfoTSVR", ctx, phase);
  const unsigned int count = sizeof kPhaseNames / sizeof kPhaseNames[0];
  return phase >= 1 && phase <= count ? kPhaseNames[phase - 1] : "";
}

}  // extern "C"

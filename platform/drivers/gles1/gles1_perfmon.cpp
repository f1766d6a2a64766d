// The stand-in GL ES 1 driver's counters and its AMD-style performance monitors over them, as the
// GL ES 2/3 stand-in has them (platform/drivers/common/standin_perfmon.h): every driver call runs
// through a thin wrapper that counts what it submits (draws, vertices, primitives, bytes of
// buffers and textures uploaded) and, while a monitor runs, the CPU time the calling thread
// spends in the driver. Mesa's GL ES 1 has no GPU timer: elapsed time is the CPU clock's.
//
// Only what happens while a monitor runs is ever reported, so the wrappers are in the driver's
// table only while some monitor of the process runs; otherwise the exports call straight through.
#include <mutex>

#include "gles1_standin_internal.h"
#include "standin_perfmon_calls.h"
#include "standin_pixels.h"

namespace ystandin1 {

namespace {

using namespace ::ystandin::perf;

Counters* currentCounters() {
  Context* c = t_current;
  return c ? &c->objects->counters : nullptr;
}

void countDraw(GLenum mode, GLsizei count) {
  Counters* p = currentCounters();
  if (!p || count <= 0) return;
  p->add(kDraws, 1);
  p->add(kVertices, static_cast<uint64_t>(count));
  p->add(kPrimitives, primitivesOf(mode, static_cast<uint64_t>(count)));
}

void countBytes(int64_t bytes, const void* data) {
  if (!data || bytes <= 0) return;
  if (Counters* p = currentCounters()) p->add(kBytes, static_cast<uint64_t>(bytes));
}

int64_t texelBytes(GLsizei width, GLsizei height, GLenum format, GLenum type) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<int64_t>(width) * height * static_cast<int64_t>(ystandin::formatPixelBytes(format, type));
}

// What a call submits, counted before it runs; nothing by default.
template <int I>
struct Hook {
  template <typename... A>
  static void before(A...) {}
};
#define YSTANDIN_BEFORE(name, params, body) \
  template <>                               \
  struct Hook<YIDX_##name> {                \
    static void before params body          \
  };
YSTANDIN_BEFORE(glDrawArrays, (GLenum mode, GLint, GLsizei count), { countDraw(mode, count); })
YSTANDIN_BEFORE(glDrawElements, (GLenum mode, GLsizei count, GLenum, const void*), { countDraw(mode, count); })
YSTANDIN_BEFORE(glBufferData, (GLenum, GLsizeiptr size, const void* data, GLenum), { countBytes(size, data); })
YSTANDIN_BEFORE(glBufferSubData, (GLenum, GLintptr, GLsizeiptr size, const void* data), { countBytes(size, data); })
YSTANDIN_BEFORE(glTexImage2D, (GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum format, GLenum type, const void* p),
                { countBytes(texelBytes(w, h, format, type), p); })
YSTANDIN_BEFORE(glTexSubImage2D,
                (GLenum, GLint, GLint, GLint, GLsizei w, GLsizei h, GLenum format, GLenum type, const void* p),
                { countBytes(texelBytes(w, h, format, type), p); })
YSTANDIN_BEFORE(glCompressedTexImage2D, (GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei size, const void* data),
                { countBytes(size, data); })
YSTANDIN_BEFORE(glCompressedTexSubImage2D,
                (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei size, const void* data),
                { countBytes(size, data); })
#undef YSTANDIN_BEFORE

__thread int t_depth __attribute__((tls_model("initial-exec"))) = 0;

// The CPU time of the outermost driver call while a monitor of its context runs.
struct CallScope {
  Counters* counters = nullptr;
  uint64_t cpu0 = 0;
  CallScope() {
    if (t_depth++ != 0) return;
    Counters* c = currentCounters();
    if (c && c->measuring.load(std::memory_order_relaxed) > 0) {
      counters = c;
      cpu0 = nowNs(CLOCK_THREAD_CPUTIME_ID);
    }
  }
  ~CallScope() {
    if (--t_depth == 0 && counters) counters->add(kCpuNs, nowNs(CLOCK_THREAD_CPUTIME_ID) - cpu0);
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
};

#define Y_GL1(slot, ret, name, params, args, ...)                                                  \
  ret counted_##name params {                                                                      \
    CallScope scope;                                                                               \
    Hook<slot>::before args;                                                                       \
    return reinterpret_cast<YSIG_##name>(__atomic_load_n(&g_served[slot], __ATOMIC_ACQUIRE)) args; \
  }
#include "gl1.def"

struct MonitorPolicy {
  static Counters* state() { return currentCounters(); }
  static void error(uint32_t e) { recordError(e); }
  static const char* elapsedName(Counters*) { return "elapsed time (ns, CPU clock: Mesa offers no GPU timer)"; }
  struct Timer : TimerHooks {
    explicit Timer(Counters*) {}
  };
};
using Calls = MonitorCalls<MonitorPolicy>;

const YFn kCounted[YIDX_COUNT] = {
#define Y_GL1(slot, ret, name, ...) reinterpret_cast<YFn>(&counted_##name),
#include "gl1.def"
};

std::mutex g_routeLock;
int g_running = 0;  // monitors running in the process (under g_routeLock)

bool isMonitorRow(int index) { return index >= YIDX_glGetPerfMonitorGroupsAMD && index <= YIDX_glGetPerfMonitorCounterDataAMD; }

// What a driver export of the row runs now (g_routeLock held).
void route(int index) {
  YFn fn = isMonitorRow(index) ? __atomic_load_n(&g_served[index], __ATOMIC_ACQUIRE)
           : g_running > 0     ? kCounted[index]
                               : __atomic_load_n(&g_served[index], __ATOMIC_ACQUIRE);
  __atomic_store_n(&g_impl[index], fn, __ATOMIC_RELEASE);
}

void adjustRunning(int delta) {
  std::lock_guard<std::mutex> lock(g_routeLock);
  const bool was = g_running > 0;
  g_running += delta;
  if (g_running < 0) g_running = 0;
  if (was != (g_running > 0))
    for (int i = 0; i < YIDX_COUNT; ++i) route(i);
}

// A monitor call that may start or stop measuring in the calling thread's context.
template <typename F>
void measuring(F call) {
  Counters* c = currentCounters();
  const int before = c ? c->measuring.load(std::memory_order_relaxed) : 0;
  call();
  const int after = c ? c->measuring.load(std::memory_order_relaxed) : 0;
  if (after != before) adjustRunning(after - before);
}
void own_glBeginPerfMonitorAMD(GLuint monitor) { measuring([&] { Calls::begin(monitor); }); }
void own_glEndPerfMonitorAMD(GLuint monitor) { measuring([&] { Calls::end(monitor); }); }
void own_glDeletePerfMonitorsAMD(GLsizei n, GLuint* monitors) { measuring([&] { Calls::remove(n, monitors); }); }

}  // namespace

void installCounters() {
  // They measure; they are not measured.
#define YSTANDIN_MONITOR(name, call) g_served[YIDX_##name] = reinterpret_cast<YFn>(static_cast<YSIG_##name>(&Calls::call));
  YSTANDIN_PERFMON_CALLS(YSTANDIN_MONITOR)
#undef YSTANDIN_MONITOR
  g_served[YIDX_glBeginPerfMonitorAMD] = reinterpret_cast<YFn>(&own_glBeginPerfMonitorAMD);
  g_served[YIDX_glEndPerfMonitorAMD] = reinterpret_cast<YFn>(&own_glEndPerfMonitorAMD);
  g_served[YIDX_glDeletePerfMonitorsAMD] = reinterpret_cast<YFn>(&own_glDeletePerfMonitorsAMD);
  std::lock_guard<std::mutex> lock(g_routeLock);
  for (int i = 0; i < YIDX_COUNT; ++i) route(i);
}

void servedChanged(int index) {
  std::lock_guard<std::mutex> lock(g_routeLock);
  route(index);
}

void forgetCounters(Counters& counters) {
  const int running = counters.measuring.load(std::memory_order_relaxed);
  if (running > 0) adjustRunning(-running);
}

}  // namespace ystandin1

extern "C" YSTANDIN_EXPORT uint32_t ystandinGL1TestMonitors(void) {
  const ystandin1::Context* c = ystandin1::t_current;
  return c ? static_cast<uint32_t>(c->objects->counters.monitors.all.size()) : 0;
}

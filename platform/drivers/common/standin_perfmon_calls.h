// The 11 AMD-style performance-monitor calls of a stand-in GL driver over the shared counters
// (standin_perfmon.h). A driver supplies a policy D:
//   static S* state();                      the calling thread's context's counters, or null;
//                                           S is a perf::Totals with a perf::Monitors `monitors`
//   static void error(uint32_t glError);    records a GL error for the calling thread's context
//   static const char* elapsedName(S*);     the name of the elapsed-time counter
//   struct Timer : perf::TimerHooks { explicit Timer(S*); };   its GPU timestamps
// The calls have GL's signatures (GLint, GLsizei = int; GLuint, GLenum = unsigned; GLchar = char;
// GLboolean = unsigned char).
#ifndef Y3D_STANDIN_PERFMON_CALLS_H
#define Y3D_STANDIN_PERFMON_CALLS_H

#include "standin_perfmon.h"

namespace ystandin {
namespace perf {

constexpr uint32_t kInvalidValue = 0x0501, kOutOfMemory = 0x0505;

template <typename D>
struct MonitorCalls {
  static void answered(uint32_t error) {
    if (error) D::error(error);
  }
  static void getGroups(int* numGroups, int groupsSize, unsigned* out) { groups(numGroups, groupsSize, out); }
  static void getCounters(unsigned group, int* numCounters, int* maxActive, int counterSize, unsigned* out) {
    answered(counters(group, numCounters, maxActive, counterSize, out));
  }
  static void getGroupString(unsigned group, int bufSize, int* length, char* out) {
    answered(groupString(group, bufSize, length, out));
  }
  static void getCounterString(unsigned group, unsigned counter, int bufSize, int* length, char* out) {
    if (!validCounter(group, counter)) return D::error(kInvalidValue);
    answerString(counterName(group, counter, D::elapsedName(D::state())), bufSize, length, out);
  }
  static void getCounterInfo(unsigned group, unsigned counter, unsigned pname, void* data) {
    answered(counterInfo(group, counter, pname, data));
  }
  static void generate(int n, unsigned* monitors) {
    if (n < 0 || (n > 0 && !monitors)) return D::error(kInvalidValue);
    auto* s = D::state();
    if (!s) return D::error(kOutOfMemory);
    answered(s->monitors.generate(n, monitors));
  }
  static void remove(int n, unsigned* monitors) {
    if (n < 0 || (n > 0 && !monitors)) return D::error(kInvalidValue);
    auto* s = D::state();
    if (!s) return;
    typename D::Timer timer(s);
    answered(s->monitors.remove(n, monitors, *s, timer));
  }
  static void select(unsigned monitor, unsigned char enable, unsigned group, int numCounters, unsigned* list) {
    auto* s = D::state();
    if (!s) return D::error(kInvalidValue);
    answered(s->monitors.select(monitor, enable != 0, group, numCounters, list));
  }
  static void begin(unsigned monitor) {
    auto* s = D::state();
    if (!s) return D::error(kInvalidValue);
    typename D::Timer timer(s);
    answered(s->monitors.begin(monitor, *s, timer));
  }
  static void end(unsigned monitor) {
    auto* s = D::state();
    if (!s) return D::error(kInvalidValue);
    typename D::Timer timer(s);
    answered(s->monitors.end(monitor, *s, timer));
  }
  static void getData(unsigned monitor, unsigned pname, int dataSize, unsigned* data, int* bytesWritten) {
    auto* s = D::state();
    if (!s) return D::error(kInvalidValue);
    typename D::Timer timer(s);
    answered(s->monitors.data(monitor, pname, dataSize, data, bytesWritten, timer));
  }
};

// The driver's table entries of the 11 calls, in the order of the rows:
// X(row name, MonitorCalls member).
#define YSTANDIN_PERFMON_CALLS(X)                                                                         \
  X(glGetPerfMonitorGroupsAMD, getGroups) X(glGetPerfMonitorCountersAMD, getCounters)                      \
  X(glGetPerfMonitorGroupStringAMD, getGroupString) X(glGetPerfMonitorCounterStringAMD, getCounterString) \
  X(glGetPerfMonitorCounterInfoAMD, getCounterInfo) X(glGenPerfMonitorsAMD, generate)                      \
  X(glDeletePerfMonitorsAMD, remove) X(glSelectPerfMonitorCountersAMD, select)                             \
  X(glBeginPerfMonitorAMD, begin) X(glEndPerfMonitorAMD, end) X(glGetPerfMonitorCounterDataAMD, getData)

}  // namespace perf
}  // namespace ystandin

#endif

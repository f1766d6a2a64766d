// The one body of every EGL shim, made from the rows of egl.def, and the hooks through which a row
// states what is special about it; the instance and log flags of a call, the API token writer
// and the variable data of a record.
//
// The body, for a row of kind BEFORE:
//   1. the instance and the thread's log flags; without an instance only the driver's call;
//   2. before(): false withholds the call (no token, no report, no driver call; withheld() is the
//      answer), the frame boundary still follows;
//   3. with log flags: the token when recorded() (a channel logs and API logging is on), then the
//      row's report;
//   4. the frame boundary of a delimiter row; the driver's call (drive()); the post column.
// For a row of kind AFTER the driver is called first (drive(); with kLookUpFirst the instance is
// looked up and before() runs ahead of it), then, with an instance, the token with the result and
// the report of a call that succeeded, after(), the frame boundary and ended(); the post column
// last. Reports that queried the driver leave
// the thread's EGL error as the successful call left it.
#ifndef YEGLTOOLS_SHIMS_H
#define YEGLTOOLS_SHIMS_H

#include <stdint.h>
#include <string.h>

#include <tuple>
#include <type_traits>

#include "yegltools_state.h"

// The instance of a call and the log flags of its thread.
struct YEGLCall {
  _YEGLToolsState* instance = nullptr;
  _Y3DToolsState* core = nullptr;
  uint32_t flags = 0;

  // Finds the instance; false without one.
  bool begin() {
    instance = yeglToolsGetInstancePtr(0);
    if (!instance) return false;
    core = instance->core;
    flags = y3dToolsGetLogFlags(core);
    return true;
  }
  // The calls are recorded: a channel logs and API logging is on.
  bool logging() const { return flags && y3dLoad(instance->activeReports.apiLogging); }
  const _YEGLToolsOverrides& overrides() const { return instance->activeOverrides; }
  const _YEGLToolsReportSwitches& reports() const { return instance->activeReports; }
  bool delimits(uint32_t bit) const { return (y3dToolsGetFrameDelimiters(core) & bit) != 0; }
};

// The fixed record of an EGL call {record size, thread id, words...}, each word the low 32 bits of its
// value.
template <typename... T>
inline auto yeglRecord(T... words) {
  return y3dSizedRecord(yeglToolsThreadWord(), words...);
}

// The variable data after a record.
class YEGLVar {
 public:
  // The longest lists that are recorded: 51 words of 32 bits, or 51 entries of 64 bits.
  enum { kMaxWords = 51, kMaxBytes = 2 * kMaxWords * 4 };

  // An attribute list (also a sync attribute list): the words up to and including the first
  // EGL_NONE in a name position (0, 2, 4, ...) among the first 51 words; nothing for a null list
  // or one without such an EGL_NONE.
  void attrib(const EGLint* list) { appendList(list); }
  // The same walk over 64-bit entries.
  void sync64(const EGLAttribKHR* list) { appendList(list); }
  // A value of 8 bytes.
  void value64(uint64_t value) { append(&value, sizeof value); }
  // A procedure name: its characters, its NUL and zero bytes up to a multiple of 4; a null name
  // gives 4 zero bytes.
  void proc(const char* name) {
    proc_ = true;
    name_ = name ? name : "";
  }
  // The pieces of the data, in order.
  Y3DToolsPiece inlinePiece() const { return y3dPiece(bytes_, size_); }
  Y3DToolsPiece namePiece() const {
    return proc_ ? y3dStringPiece(name_) : Y3DToolsPiece{nullptr, 0, 0};
  }

 private:
  template <typename E>
  void appendList(const E* list) {
    if (!list) return;
    for (uint32_t i = 0; i < kMaxWords; i += 2) {
      if (list[i] != static_cast<E>(EGL_NONE)) continue;
      append(list, (i + 1) * static_cast<uint32_t>(sizeof(E)));
      return;
    }
  }
  void append(const void* bytes, uint32_t n) {
    if (size_ + n > sizeof(bytes_)) return;
    memcpy(bytes_ + size_, bytes, n);
    size_ += n;
  }
  uint8_t bytes_[2 * kMaxBytes];
  uint32_t size_ = 0;
  const char* name_ = nullptr;
  bool proc_ = false;
};

// Writes one API token 0x0205<number> under the log lock: header, record, variable data.
void yeglWriteAPIToken(const YEGLCall& call, uint32_t number, const void* record, uint32_t recordSize,
                       const YEGLVar* var = nullptr);

template <typename R>
inline void yeglWriteAPIToken(const YEGLCall& call, uint32_t number, const R& record, const YEGLVar* var = nullptr) {
  yeglWriteAPIToken(call, number, &record, static_cast<uint32_t>(sizeof(record)), var);
}

// After reports that queried the driver: the thread's EGL error is the successful call's again.
void yeglRestoreErrorAfterReports();

// The surface frame end of the delimiting calls: the wait and sleep overrides, then the frame
// count of the surface.
void yeglSurfaceFrameEnd(const YEGLCall& call, EGLDisplay display, EGLSurface surface);

// A report function with the call's flags and instance in front of the row's arguments.
template <typename F, typename... A>
inline void yeglReport(F report, const YEGLCall& call, const std::tuple<A...>& args) {
  std::apply([&](auto... a) { report(call.flags, call.instance, a...); }, args);
}

// ---- the hooks and the body ----

enum class YEGLOrder { BEFORE, AFTER };

// What a row does when it has nothing special. A row's hooks derive from this and hide what
// they change.
struct YEGLShimHooks {
  // AFTER rows: the instance is looked up before the driver call (its lookup must not come
  // between the call and what it answers, or before() must see the call first).
  static constexpr bool kLookUpFirst = false;
  template <typename... A>
  bool before(const YEGLCall&, A&...) {
    return true;
  }
  bool recorded(const YEGLCall& call) const { return call.logging(); }
  // The token: the row's words after {size, thread id} and the variable data.
  template <typename... W>
  void record(const YEGLCall& call, uint32_t number, const YEGLVar& var, W... words) {
    yeglWriteAPIToken(call, number, yeglRecord(words...), &var);
  }
  template <typename F>
  auto drive(const YEGLCall&, F& driver) {
    return driver();
  }
  // The answer of a withheld call.
  template <typename R>
  R withheld() const {
    return R{};
  }
  template <typename R, typename... A>
  void after(const YEGLCall&, const R&, A&...) {}
  template <typename R, typename... A>
  void ended(const YEGLCall&, const R&, A&...) {}
};

template <int Slot>
struct YEGLHooks : YEGLShimHooks {};

template <int Slot, YEGLOrder Order, typename Driver, typename Record, typename Report, typename Boundary,
          typename Post, typename... A>
inline auto yeglShim(Driver& driver, Record& record, Report& report, Boundary& boundary, Post& post, A&... args)
    -> decltype(driver()) {
  using R = decltype(driver());
  YEGLCall call;
  YEGLHooks<Slot> hooks;
  R result{};
  if constexpr (Order == YEGLOrder::BEFORE) {
    bool go = true;
    if (call.begin()) {
      go = hooks.before(call, args...);
      if (go && call.flags) {
        if (hooks.recorded(call)) record(call, hooks, result);
        report(call, result, true);
      }
      boundary(call);
    }
    result = go ? hooks.drive(call, driver) : hooks.template withheld<R>();
    post(result);
  } else {
    bool found = false;
    if constexpr (YEGLHooks<Slot>::kLookUpFirst) {
      found = call.begin();
      if (found) hooks.before(call, args...);
    }
    result = found ? hooks.drive(call, driver) : driver();
    if constexpr (!YEGLHooks<Slot>::kLookUpFirst) found = call.begin();
    if (found) {
      if (call.flags) {
        if (hooks.recorded(call)) record(call, hooks, result);
        report(call, result, false);
      }
      hooks.after(call, result, args...);
      boundary(call);
      hooks.ended(call, result, args...);
    }
    post(result);
  }
  return result;
}

#endif

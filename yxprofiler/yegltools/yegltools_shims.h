// What the EGL shims share: the instance and log flags of a call, the driver call, the API token
// writer and the variable data of a record.
#ifndef YEGLTOOLS_SHIMS_H
#define YEGLTOOLS_SHIMS_H

#include <stdint.h>
#include <string.h>

#include <tuple>
#include <type_traits>

#include "yegltools_state.h"

#define YEGL_UNLIKELY(x) __builtin_expect(!!(x), 0)

// Calls the driver's slot of name; a slot the driver lacks (or a table not loaded) answers the
// call's failure value.
#define YEGL_CALL_DRIVER(ret, name, args, fail) \
  ([&]() -> ret {                               \
    auto fn_ = YEGL_DRV(name);                  \
    if (YEGL_UNLIKELY(!fn_)) return fail;       \
    return fn_ args;                            \
  }())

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
  // A procedure name: its characters, its NUL and zero bytes up to a multiple of 4; a null name
  // gives 4 zero bytes.
  void proc(const char* name) {
    proc_ = true;
    name_ = name;
    nameLength_ = name ? static_cast<uint32_t>(strlen(name)) : 0;
  }
  uint32_t size() const { return size_ + (proc_ ? namedBytes() : 0); }
  const uint8_t* bytes() const { return bytes_; }
  uint32_t inlineSize() const { return size_; }
  const char* name() const { return name_; }
  uint32_t nameLength() const { return nameLength_; }
  // Bytes of the name with its terminator and padding.
  uint32_t namedBytes() const { return (nameLength_ + 4u) & ~3u; }
  bool hasName() const { return proc_; }

 private:
  template <typename E>
  void appendList(const E* list) {
    if (!list) return;
    for (uint32_t i = 0; i < kMaxWords; i += 2) {
      if (list[i] != static_cast<E>(EGL_NONE)) continue;
      const uint32_t n = (i + 1) * static_cast<uint32_t>(sizeof(E));
      if (size_ + n > sizeof(bytes_)) return;
      memcpy(bytes_ + size_, list, n);
      size_ += n;
      return;
    }
  }
  uint8_t bytes_[2 * kMaxBytes];
  uint32_t size_ = 0;
  const char* name_ = nullptr;
  uint32_t nameLength_ = 0;
  bool proc_ = false;
};

// Writes one API token 0x0205<number> under the log lock: header, record, variable data.
void yeglWriteAPIToken(const YEGLCall& call, uint32_t number, const void* record, uint32_t recordSize,
                       const YEGLVar* var = nullptr, const void* tail = nullptr, uint32_t tailSize = 0);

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

#endif

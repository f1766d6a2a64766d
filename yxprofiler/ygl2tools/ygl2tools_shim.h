// The one body of every GL ES 2/3 shim, made from the rows of gl2.def, and the hooks through which
// a row states what is special about it.
//
// Each area of the layer has a file ygl2tools_shims_<area>.cpp that makes the shims of its rows
// (the area column of gl2.def): it defines the hooks of its rows as specialisations of YGL2Hooks,
// then YGL2_AREA_<AREA>(...) as __VA_ARGS__, then includes "ygl2tools_shim_rows.h". A row without
// hooks of its own is the rule of the API record alone:
//   0. first(): what a call does for the whole process, with or without an instance;
//   1. no instance for the context handle: the driver's call, nothing else;
//   2. before(): false withholds the call (no token, no driver call, no after());
//   3. BEFORE rows: the token when recorded() (the API-token switch), then the driver; AFTER rows:
//      the driver, then the token with the result;
//   4. after(); then, for a frame delimiter, the frame boundary when its bit is in the active
//      frame-delimiter mask (whether or not the call was withheld).
// The token is the row's words (record() may add its own) and blocks. The driver is never called
// under the log lock.
#ifndef YGL2TOOLS_SHIM_H
#define YGL2TOOLS_SHIM_H

#include <stdint.h>

#include <array>
#include <type_traits>

#include "ygl2tools_record.h"

enum class YGL2Order { BEFORE, AFTER };

// What a row does when it has nothing special. A row's hooks derive from this and hide what
// they change.
struct YGL2ShimHooks {
  // Before anything else, with or without an instance (state of the whole process).
  template <typename... A>
  static void first(A&...) {}
  // With an instance, before anything else; may change the arguments the driver gets.
  template <typename... A>
  bool before(YGL2Call&, A&...) {
    return true;
  }
  bool recorded(const YGL2Call& call) const { return call.apiTokens(); }
  // The token: the fixed part {size, words...} and the blocks; no words and no blocks is the
  // header alone.
  template <typename... W>
  void record(const YGL2Call& call, uint32_t id, const YGL2Block* blocks, uint32_t blockCount, W... words) {
    ygl2ToolsWriteWords(call, id, blocks, blockCount, words...);
  }
  // The text token of a TEXT row: its words column is the format and its values. The format is
  // always the row's string literal, handed through here.
  template <typename... V>
  void text(const YGL2Call& call, const char* format, V... values) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    ygl2ToolsWriteText(call, format, values...);
#pragma GCC diagnostic pop
  }
  template <typename F>
  auto drive(const YGL2Call&, F& driver) {
    return driver();
  }
  template <typename... A>
  void after(const YGL2Call&, A&...) {}
};

template <int Slot>
struct YGL2Hooks : YGL2ShimHooks {};

// ---- hooks several areas share ----

// glEnable, glDisable, glHint and glBindRenderbuffer: the bin configuration again after the call
// while the API-token switch is on, whatever the log flags.
struct YGL2BinConfigurationAfter : YGL2ShimHooks {
  template <typename... A>
  void after(const YGL2Call& call, A&...) {
    if (YGL2Call::on(call.logging().apiTokens) == 1) ygl2ToolsYXLogBinConfiguration(call.instance, 0);
  }
};

// The next clear or draw applies the overrides again (an application call has just lifted one).
inline void ygl2ToolsRearmOverrides(_YGL2ToolsState* instance) {
  y3dStore(instance->appliedOverrides.overridesChanged, uint8_t(1));
}

// ---- the body ----

// The answer of a call: its result, or nothing for a void call.
template <typename R>
struct YGL2Answer {
  R value{};
  template <typename F>
  void take(F&& f) {
    value = f();
  }
  R get() const { return value; }
};
struct YGL2NoResult {};
template <>
struct YGL2Answer<void> {
  YGL2NoResult value;
  template <typename F>
  void take(F&& f) {
    f();
  }
  void get() const {}
};

template <int Slot, YGL2Order Order, uint32_t Delimiter, typename Driver, typename Record, typename... A>
inline auto ygl2Shim(void* ctx, Driver& driver, Record& record, A&... args) -> decltype(driver()) {
  YGL2Hooks<Slot>::first(args...);
  YGL2Call call;
  if (!call.begin(ctx)) return driver();
  YGL2Hooks<Slot> hooks;
  YGL2Answer<decltype(driver())> answer;
  if (hooks.before(call, args...)) {
    if constexpr (Order == YGL2Order::BEFORE) {
      if (hooks.recorded(call)) record(call, hooks, answer.value);
      answer.take([&] { return hooks.drive(call, driver); });
    } else {
      answer.take([&] { return hooks.drive(call, driver); });
      if (hooks.recorded(call)) record(call, hooks, answer.value);
    }
    hooks.after(call, args...);
  }
  if constexpr (Delimiter != 0) ygl2ToolsEndFrameIf(call, Delimiter);
  return answer.get();
}

// The blocks of a row (the blocks column).
template <typename... B>
inline std::array<YGL2Block, sizeof...(B)> ygl2Blocks(B... blocks) {
  return {{blocks...}};
}
using YGL2NoBlocks = std::array<YGL2Block, 0>;

#endif

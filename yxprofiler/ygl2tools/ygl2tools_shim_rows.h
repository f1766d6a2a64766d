// Makes the exported shim_ functions of the rows of one area of gl2.def (see ygl2tools_shim.h):
// the including file defines YGL2_AREA_<ITS AREA>(...) as __VA_ARGS__ and the hooks of its rows
// first. Every other area's rows expand to nothing here.
#include "ygl2tools_shim.h"

#ifndef YGL2_AREA_DRAWS
#define YGL2_AREA_DRAWS(...)
#endif
#ifndef YGL2_AREA_STATE
#define YGL2_AREA_STATE(...)
#endif
#ifndef YGL2_AREA_OBJECTS
#define YGL2_AREA_OBJECTS(...)
#endif
#ifndef YGL2_AREA_PROGRAMS
#define YGL2_AREA_PROGRAMS(...)
#endif
#ifndef YGL2_AREA_QUERIES
#define YGL2_AREA_QUERIES(...)
#endif
#ifndef YGL2_AREA_VENDOR
#define YGL2_AREA_VENDOR(...)
#endif

// The blocks and delimiter columns.
#define Y_NOVAR const YGL2NoBlocks blocks_{};
#define Y_VAR(...) const auto blocks_ = ygl2Blocks(__VA_ARGS__);
#define Y_NAMES(n, names) ygl2ToolsNameBlock(n, names)
#define Y_STRING(text) ygl2ToolsStringBlock(text)
#define Y_BYTES(data, bytes) YGL2Block{data, bytes}
#define Y_NODELIMIT 0u
#define Y_DELIMIT(bit) (bit)

// The shim of a BEFORE or AFTER row: the driver's call and the row's record as two lambdas over
// the named parameters (so that a hook that changes an argument changes what both see), then the
// body.
#define YGL2_RECORD_HEAD call_, id_, blocks_.data(), static_cast<uint32_t>(blocks_.size())
#define YGL2_SHIM_HEAD ctx, driver_, record_
#define YGL2_SHIM_ROW(order, slot, ret, name, params, args, number, words, blocks, delimiter)         \
  extern "C" Y3D_EXPORT ret shim_##name Y_GL2_PARAMS_AFTER(void* ctx, params) {                      \
    auto driver_ = [&]() -> ret { return YGL2Driver::of(ctx).name args; };                            \
    auto record_ = [&](const YGL2Call& call_, YGL2Hooks<slot>& hooks_, const auto& result) {          \
      (void)result;                                                                                   \
      constexpr uint32_t id_ = YGL2_API_TOKEN_BASE | (number);                                        \
      blocks hooks_.record Y_GL2_PARAMS_AFTER(YGL2_RECORD_HEAD, words);                              \
    };                                                                                                \
    return ygl2Shim<slot, YGL2Order::order, delimiter> Y_GL2_PARAMS_AFTER(YGL2_SHIM_HEAD, args);     \
  }
#define YGL2_SHIM_BEFORE(...) YGL2_SHIM_ROW(BEFORE, __VA_ARGS__)
#define YGL2_SHIM_AFTER(...) YGL2_SHIM_ROW(AFTER, __VA_ARGS__)
#define YGL2_SHIM_NONE(...)
// A TEXT row: its text token (the words column holds the format and its values), then the driver.
#define YGL2_SHIM_TEXT(slot, ret, name, params, args, number, words, blocks, delimiter)                      \
  extern "C" Y3D_EXPORT ret shim_##name Y_GL2_PARAMS_AFTER(void* ctx, params) {                            \
    auto driver_ = [&]() -> ret { return YGL2Driver::of(ctx).name args; };                                  \
    auto record_ = [&](const YGL2Call& call_, YGL2Hooks<slot>& hooks_, const auto& result) {                \
      (void)result;                                                                                         \
      hooks_.text Y_GL2_PARAMS_AFTER(call_, words);                                                         \
    };                                                                                                      \
    return ygl2Shim<slot, YGL2Order::BEFORE, delimiter> Y_GL2_PARAMS_AFTER(YGL2_SHIM_HEAD, args);          \
  }
// An ALIAS row: the shim of the call its words column names, with every argument unchanged (that
// shim's record, id and driver entry).
#define YGL2_ALIAS_TARGET_(target) shim_##target
#define YGL2_ALIAS_TARGET(words) YGL2_ALIAS_TARGET_ words
#define YGL2_SHIM_ALIAS(slot, ret, name, params, args, number, words, blocks, delimiter)                     \
  extern "C" ret YGL2_ALIAS_TARGET(words) Y_GL2_PARAMS_AFTER(void* ctx, params);                            \
  extern "C" Y3D_EXPORT ret shim_##name Y_GL2_PARAMS_AFTER(void* ctx, params) {                            \
    return YGL2_ALIAS_TARGET(words) Y_GL2_PARAMS_AFTER(ctx, args);                                          \
  }

#define Y_GL2(slot, ret, name, params, args, stereo, origin, fail, area, kind, number, words, blocks, delimiter, \
              ...)                                                                                             \
  YGL2_AREA_##area(YGL2_SHIM_##kind(slot, ret, name, params, args, number, words, blocks, delimiter))
// The calls outside the driver table: their driver entry is one of the table's side entries, and
// their hooks are those of slot -1 (every such row behaves the same).
#define Y_GL2_NOSLOT(slot, ret, name, params, args, stereo, origin, fail, area, kind, number, words, blocks,   \
                     delimiter, ...)                                                                          \
  YGL2_AREA_##area(YGL2_SHIM_##kind(slot, ret, name, params, args, number, words, blocks, delimiter))
#include "gl2.def"

#undef Y_NOVAR
#undef Y_VAR
#undef Y_NAMES
#undef Y_STRING
#undef Y_BYTES
#undef Y_NODELIMIT
#undef Y_DELIMIT
#undef YGL2_RECORD_HEAD
#undef YGL2_SHIM_HEAD
#undef YGL2_SHIM_ROW
#undef YGL2_SHIM_BEFORE
#undef YGL2_SHIM_AFTER
#undef YGL2_SHIM_NONE
#undef YGL2_SHIM_TEXT
#undef YGL2_SHIM_ALIAS
#undef YGL2_ALIAS_TARGET
#undef YGL2_ALIAS_TARGET_

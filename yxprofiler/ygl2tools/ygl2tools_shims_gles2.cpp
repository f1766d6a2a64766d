// The GL ES 2.0 shims whose records are the call's arguments (and result) alone, made from the
// rows of gl2.def whose record column is TOKEN_FIRST or DRIVER_FIRST:
//   TOKEN_FIRST   {size, arguments...} written before the driver call;
//   DRIVER_FIRST  {size, arguments..., result} written after the driver call.
// Each is exported as "shim_" + name with the driver's context handle first. Without an instance
// for the handle the call goes to the driver and nothing else happens.
#include "ygl2tools_record.h"

namespace {

// The driver's entry of a slot, with the context handle first; a table that is not loaded or a
// slot the driver lacks answers zero.
template <typename R, auto Slot, typename... A>
inline R callDriver(void* ctx, A... args) {
  _YGL2ToolsDriverTable* table = ygl2ToolsDriver();
  auto fn = table ? table->*Slot : nullptr;
  if (__builtin_expect(!fn, 0)) {
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return R();
    }
  }
  return fn(ctx, args...);
}

// One fixed part {size, fields...} on the stack, then the token.
template <typename... F>
inline void writeRecord(const YGL2Call& call, uint32_t number, F... fields) {
  const uint32_t record[1 + sizeof...(F)] = {static_cast<uint32_t>(4 * (1 + sizeof...(F))), y3dWord(fields)...};
  ygl2ToolsWriteAPIToken(call, YGL2_API_TOKEN_BASE | number, record, sizeof(record));
}

template <typename R, uint32_t Number, auto Slot, typename... A>
inline R tokenFirst(void* ctx, A... args) {
  YGL2Call call;
  if (call.begin(ctx) && call.apiTokens()) writeRecord(call, Number, args...);
  return callDriver<R, Slot>(ctx, args...);
}

template <typename R, uint32_t Number, auto Slot, typename... A>
inline R driverFirst(void* ctx, A... args) {
  static_assert(!std::is_void_v<R>, "a record with the result last needs a result");
  YGL2Call call;
  const bool haveInstance = call.begin(ctx);
  const R result = callDriver<R, Slot>(ctx, args...);
  if (haveInstance && call.apiTokens()) writeRecord(call, Number, args..., result);
  return result;
}

}  // namespace

#define YGL2_SHIM_TOKEN_FIRST(ret, name, params, args, number)                                      \
  extern "C" Y3D_EXPORT ret shim_##name Y_GL2_PARAMS_AFTER(void* ctx, params) {                     \
    return tokenFirst<ret, number, &_YGL2ToolsDriverTable::name> Y_GL2_PARAMS_AFTER(ctx, args);     \
  }
#define YGL2_SHIM_DRIVER_FIRST(ret, name, params, args, number)                                     \
  extern "C" Y3D_EXPORT ret shim_##name Y_GL2_PARAMS_AFTER(void* ctx, params) {                     \
    return driverFirst<ret, number, &_YGL2ToolsDriverTable::name> Y_GL2_PARAMS_AFTER(ctx, args);    \
  }
#define YGL2_SHIM_OTHER(ret, name, params, args, number)
#define YGL2_SHIM_ROW(ret, name, params, args, number, record, ...) \
  YGL2_SHIM_##record(ret, name, params, args, number)
// Rows without the record columns make nothing.
#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...) \
  __VA_OPT__(YGL2_SHIM_ROW(ret, name, params, args, __VA_ARGS__))
#include "gl2.def"

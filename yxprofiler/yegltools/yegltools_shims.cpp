// The EGL shims that the rows of egl.def describe whole (kind TOKEN, TEXT and FORWARD), the API
// token writer and the text logger. The hand-written shims (kind CUSTOM) are in
// yegltools_shims_frame.cpp (frame delimiters and overrides) and yegltools_shims_records.cpp
// (records of their own layout).
#include "yegltools_shims.h"

#include <stdarg.h>

#include "hwx.h"

namespace {

// Arguments of the text shims: every value as its low 32 bits, attribute lists as pointers.
template <typename T>
inline auto textArgument(T value) {
  if constexpr (std::is_same_v<T, const EGLint*>) {
    return static_cast<const void*>(value);
  } else {
    return y3dWord(value);
  }
}
template <typename... A>
inline void logText(const char* format, A... args) {
  yeglToolsLogAPIText(format, textArgument(args)...);
}

}  // namespace

void yeglWriteAPIToken(const YEGLCall& call, uint32_t number, const void* record, uint32_t recordSize,
                       const YEGLVar* var, const void* tail, uint32_t tailSize) {
  // A procedure name is its characters, its NUL and zero bytes to a multiple of 4 (4 zero bytes
  // for none).
  const bool named = var && var->hasName();
  y3dToolsLogPieces(call.core, call.flags, YEGL_API_TOKEN_BASE | number, y3dInstanceWord(call.instance),
                    y3dPiece(record, recordSize), y3dPiece(tail, tailSize),
                    y3dPiece(var ? var->bytes() : nullptr, var ? var->inlineSize() : 0),
                    y3dPadded(named ? (var->name() ? var->name() : "") : nullptr, named ? var->nameLength() + 1 : 0));
}

void yeglRestoreErrorAfterReports() {
  if (auto getError = YEGL_DRV(eglGetError)) getError();
}

void yeglSurfaceFrameEnd(const YEGLCall& call, EGLDisplay display, EGLSurface surface) {
  if (y3dLoad(call.overrides().waitGLAtFrameEnd)) YEGL_CALL_DRIVER(EGLBoolean, eglWaitGL, (), EGL_FALSE);
  if (y3dLoad(call.overrides().sleepAtFrameEnd)) yeglToolsDrvSleep(1);
  yeglToolsDrvNewFrame(call.instance, display, surface);
}

void yeglToolsLogAPIText(const char* format, ...) {
  YEGLCall call;
  if (!call.begin() || !call.logging()) return;
  va_list args;
  va_start(args, format);
  y3dToolsLogTextToken(call.core, call.flags, y3dInstanceWord(call.instance), YEGL_TEXT_SUB_ID, 256, format, args);
  va_end(args);
}

// ---- the rows ----

// The columns of a row's record.
#define Y_NOVAR (void)0
#define Y_ATTRIB(list) var_.attrib(list)
#define Y_ATTRIB2(first, second) \
  var_.attrib(first);            \
  var_.attrib(second)
#define Y_SYNC(list) var_.attrib(list)
#define Y_SYNC64(list) var_.sync64(list)
#define Y_PROCNAME(name) var_.proc(name)
#define Y_NOREPORT
#define Y_REPORT(switch_, report, args)                                  \
  if (succeeded_ && y3dLoad(call_.reports().switch_)) {                 \
    yeglReport(yeglToolsDrvReport##report, call_, std::make_tuple args); \
    reported_ = true;                                                    \
  }
#define Y_NOPOST
#define Y_TRACK_SURFACE(display, surface) \
  if ((surface) != EGL_NO_SURFACE) yeglToolsDrvGetSurface(display, surface)
#define Y_UNTRACK_SURFACE(display, surface) yeglToolsDrvReleaseSurface(display, surface)

// Token after the driver call: the result is recorded where the words name it; the report only
// follows a call that succeeded.
#define Y_SHIM_TOKEN_AFTER(ret, name, params, args, fail, nn, words, var, report, post) \
  extern "C" Y3D_EXPORT ret yeglShimAPI_##name params {                                 \
    ret result = YEGL_CALL_DRIVER(ret, name, args, fail);                               \
    YEGLCall call_;                                                                     \
    if (call_.begin() && call_.flags) {                                                 \
      if (call_.logging()) {                                                            \
        YEGLVar var_;                                                                   \
        var;                                                                            \
        yeglWriteAPIToken(call_, nn, yeglRecord words, &var_);                          \
      }                                                                                 \
      const bool succeeded_ = !(result == (fail));                                      \
      bool reported_ = false;                                                           \
      report if (reported_) yeglRestoreErrorAfterReports();                             \
      (void)succeeded_;                                                                 \
    }                                                                                   \
    post;                                                                               \
    return result;                                                                      \
  }

// Token before the driver call (its report too: the object is still there).
#define Y_SHIM_TOKEN_BEFORE(ret, name, params, args, fail, nn, words, var, report, post) \
  extern "C" Y3D_EXPORT ret yeglShimAPI_##name params {                                  \
    YEGLCall call_;                                                                      \
    if (call_.begin() && call_.flags) {                                                  \
      if (call_.logging()) {                                                             \
        YEGLVar var_;                                                                    \
        var;                                                                             \
        yeglWriteAPIToken(call_, nn, yeglRecord words, &var_);                           \
      }                                                                                  \
      const bool succeeded_ = true;                                                      \
      bool reported_ = false;                                                            \
      report(void) reported_;                                                            \
      (void)succeeded_;                                                                  \
    }                                                                                    \
    ret result = YEGL_CALL_DRIVER(ret, name, args, fail);                                \
    post;                                                                                \
    return result;                                                                       \
  }

#define Y_SHIM_TOKEN(ret, name, params, args, fail, nn, when, words, var, report, post) \
  Y_SHIM_TOKEN_##when(ret, name, params, args, fail, nn, words, var, report, post)
#define Y_SHIM_TEXT(ret, name, params, args, fail, nn, when, words, var, report, post) \
  extern "C" Y3D_EXPORT ret yeglShimAPI_##name params {                                \
    logText words;                                                                     \
    return YEGL_CALL_DRIVER(ret, name, args, fail);                                    \
  }
#define Y_SHIM_FORWARD(ret, name, params, args, fail, nn, when, words, var, report, post) \
  extern "C" Y3D_EXPORT ret yeglShimAPI_##name params { return YEGL_CALL_DRIVER(ret, name, args, fail); }
#define Y_SHIM_CUSTOM(...)
#define Y_SHIM_NONE(...)

#define Y_EGL(slot, ret, name, params, args, shim, fail, kind, nn, when, words, var, report, post, ...) \
  Y_SHIM_##kind(ret, name, params, args, fail, nn, when, words, var, report, post)
#include "egl.def"

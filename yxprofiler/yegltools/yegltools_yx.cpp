// EGL registration with the profiler and the EGL commands.
#include <string.h>

#include "y3dtools_token_walker.h"
#include "y3dtools_guards.h"
#include "yegltools_state.h"

namespace {


// The command list of the registration: every command but the ignored one.
const uint32_t kAcceptedCommands[] = {
#define Y_EGLCMD(id, size, kind, field) Y_EGLCMD_LIST_##kind(id)
#define Y_EGLCMD_LIST_CONNECT(id) id,
#define Y_EGLCMD_LIST_REPORT(id) id,
#define Y_EGLCMD_LIST_OVERRIDE(id) id,
#define Y_EGLCMD_LIST_SWAP_INTERVAL(id) id,
#define Y_EGLCMD_LIST_METRIC(id) id,
#define Y_EGLCMD_LIST_IGNORED(id)
#include "yegltools_commands.def"
};
static_assert(sizeof(kAcceptedCommands) == 64, "the command list holds 16 ids");

// Applies one command to the instance; false ends the decoding (an unhandled number or a wrong
// size). Inside the core critical section.
bool applyCommand(_YEGLToolsState* instance, const Y3DToolsToken& t) {
  const auto flag = [&](uint32_t word) { return static_cast<uint8_t>(t.word(word) != 0 ? 1 : 0); };
  switch (t.id) {
#define Y_EGLCMD(id, bytes, kind, field)                                      \
  case id:                                                                    \
    if ((bytes) >= 0 && t.size != static_cast<uint32_t>(bytes)) return false; \
    Y_EGLCMD_APPLY_##kind(field);                                             \
    return true;
#define Y_EGLCMD_APPLY_CONNECT(field) yeglToolsYXSetConnected(instance, flag(0))
#define Y_EGLCMD_APPLY_REPORT(field)        \
  instance->pendingReports.field = flag(0); \
  instance->reportPending = 1
#define Y_EGLCMD_APPLY_OVERRIDE(field)        \
  instance->pendingOverrides.field = flag(0); \
  instance->overridePending = 1
#define Y_EGLCMD_APPLY_SWAP_INTERVAL(field)                    \
  instance->pendingOverrides.field = flag(1);                  \
  instance->pendingOverrides.swapInterval = t.word(2) & 0xFFu; \
  instance->overridePending = 1
#define Y_EGLCMD_APPLY_METRIC(field)        \
  instance->pendingReports.field = flag(1); \
  instance->reportPending = 1;              \
  yeglToolsDrvSetEnableMetric(instance, t.id)
#define Y_EGLCMD_APPLY_IGNORED(field) (void)0
#include "yegltools_commands.def"
    default:
      return false;
  }
}

}  // namespace

uint32_t yeglToolsYXInit(_YEGLToolsState* instance) {
  return instance ? yxpRegisterCB(instance->core, Y3D_CATEGORY_EGL) : 0;
}

void yeglToolsYXRelease(_YEGLToolsState* instance) {
  if (instance) yxpDeregisterCB(instance->core, Y3D_CATEGORY_EGL);
}

extern "C" {

void yeglToolsYXSetConnected(_YEGLToolsState* instance, uint32_t on) {
  if (on == 1) {
    yeglToolsIndirectJumpTableSelectTarget(1);
    return;
  }
  yeglToolsIndirectJumpTableSelectTarget(0);
  // Off: the driver runs the application's calls again; what the overrides did to it is undone.
  if (instance) {
    Y3DToolsCriticalSection cs;
    yeglToolsUndoOverrides(instance);
  }
}

void yeglToolsYXRegisterWithProfilerApp(_YEGLToolsState* instance, uint32_t flags) {
  _Y3DToolsState* core = instance ? instance->core : y3dToolsGetInstancePtr();
  const uint32_t word = y3dInstanceWord(instance);
  const uint32_t versions[] = {YEGL_INTERFACE_CLIENT, 1, YEGL_INTERFACE_COMMANDS, 2, YEGL_INTERFACE_API, 4};
  y3dToolsLogPieces(core, flags, YEGL_VERSIONS, word, y3dPiece(versions));

  const YEGLDriver drv = YEGLDriver::get();
  EGLDisplay display = drv.eglGetCurrentDisplay();
  if (display == EGL_NO_DISPLAY) return;

  _YSTREAMEGLInitReport report;
  memset(&report, 0, sizeof(report));
  report.eglInstance = word;
  report.coreInstance =
      instance ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(y3dToolsGetInstanceID(core))) : 0xFFFFFFFFu;
  const char* vendor = drv.eglQueryString(display, EGL_VENDOR);
  const char* version = drv.eglQueryString(display, EGL_VERSION);
  const char* extensions = drv.eglQueryString(display, EGL_EXTENSIONS);
  if (vendor) y3dToolsDrvStrCpy(report.vendor, sizeof(report.vendor), vendor);
  if (version) y3dToolsDrvStrCpy(report.version, sizeof(report.version), version);
  // The extension string's own bytes, then zero bytes up to a multiple of 4; nothing past its end
  // is read.
  const uint32_t length = extensions ? static_cast<uint32_t>(strnlen(extensions, 0x100000)) : 0;
  y3dToolsLogPieces(core, flags, YEGL_INIT_REPORT, word, y3dPiece(report), y3dPadded(extensions, length));
  y3dToolsLogPieces(core, flags, YEGL_COMMAND_LIST, word, y3dPiece(kAcceptedCommands));
  const uint32_t metrics[] = {YEGL_FRAME_RATE_METRIC};
  y3dToolsLogPieces(core, flags, YEGL_METRIC_LIST, word, y3dPiece(metrics));
  y3dToolsLogFlushMultiple(core, flags);
}

void yeglToolsYXDeregisterFromProfilerApp(_YEGLToolsState* instance, uint32_t flags) {
  _Y3DToolsState* core = instance ? instance->core : y3dToolsGetInstancePtr();
  if (yxpIsConnectionActive(core) != 1) return;
  y3dToolsLogPieces(core, flags, YEGL_RELEASE_REPORT, y3dInstanceWord(instance));
  y3dToolsLogFlushMultiple(core, flags);
}

void yeglToolsYXDecodeStream(const void* tokens, uint64_t count) {
  if (!tokens || count == 0) return;
  // The walk stops at a header or payload that does not fit in what is left of the run.
  y3dToolsForEachToken(tokens, count, [](const Y3DToolsToken& t) {
    if ((t.id >> 16) != (YEGL_COMMAND_FIRST >> 16)) return false;
    // The lookup and the command run inside the critical section, where release cannot free the
    // instance under them.
    Y3DToolsCriticalSection cs;
    _YEGLToolsState* instance = yeglToolsGetInstancePtr(t.instance);
    if (!instance) return true;  // no such instance: skipped
    if (t.id < YEGL_COMMAND_FIRST || t.id > YEGL_COMMAND_LAST) return false;
    return applyCommand(instance, t);
  });
}

}  // extern "C"

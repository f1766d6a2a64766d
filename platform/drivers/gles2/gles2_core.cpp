// The driver's own exports: "core_" + name for every row of the API table (context handle
// first), "s3dAPI_" + name for the stereo-eligible rows, the call tables of the three targets,
// Mesa's functions, and gl2_GetContext.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "gles2_standin_internal.h"
#include "standin_names.h"

#ifndef Y3D_MESA_GLES2_PATH
#error "Y3D_MESA_GLES2_PATH must name Mesa's libGLESv2.so.2"
#endif
#ifndef Y3D_MESA_EGL_PATH
#error "Y3D_MESA_EGL_PATH must name Mesa's libEGL.so.1"
#endif

namespace ystandin {

__thread Context* t_current __attribute__((tls_model("initial-exec"))) = nullptr;
__thread Context* t_answerFor __attribute__((tls_model("initial-exec"))) = nullptr;

YFn g_mesa[YIDX_COUNT];
YFn g_impl[YIDX_COUNT];
std::atomic<bool> g_hooks{false};
std::atomic<uint64_t> g_stereoCalls[YIDX_COUNT];

void recordError(GLenum error) {
  Context* c = t_current;
  if (!c || error == GL_NO_ERROR) return;
  GLenum none = GL_NO_ERROR;
  c->pendingError.compare_exchange_strong(none, error, std::memory_order_relaxed);
}

}  // namespace ystandin

using namespace ystandin;

// ---- the driver exports ----

// The common prologue: the fast test is one compare with the calling thread's current context
// and one flag; everything else is in admit().
#define YSTANDIN_ADMIT(ret, name, kind)                                                    \
  if (YSTANDIN_UNLIKELY(ctx != static_cast<void*>(t_current) || ctx == nullptr ||          \
                        g_hooks.load(std::memory_order_relaxed))) {                        \
    if (!admit(ctx, YIDX_##name, kind)) return zero<ret>();                                \
  }

// Rows whose core_ export is written by hand (below) rather than generated: a row name defined
// here as "~, 1" is skipped by the generator.
#define YSTANDIN_HANDWRITTEN_glEnable ~, 1
#define YSTANDIN_HANDWRITTEN_glDisable ~, 1
#define YSTANDIN_SECOND_(a, b, ...) b
#define YSTANDIN_PROBE_(...) YSTANDIN_SECOND_(__VA_ARGS__, 0, 0)
#define YSTANDIN_CAT_(a, b) YSTANDIN_CAT2_(a, b)
#define YSTANDIN_CAT2_(a, b) a##b
#define YSTANDIN_CORE_EXPORT_1(ret, name, params, args)
#define YSTANDIN_CORE_EXPORT_0(ret, name, params, args)                                    \
  extern "C" YSTANDIN_EXPORT ret core_##name Y_GL2_PARAMS_AFTER(void* ctx, params) {       \
    YSTANDIN_ADMIT(ret, name, kCallCore)                                                   \
    return reinterpret_cast<YSIG_##name>(g_impl[YIDX_##name]) args;                        \
  }

#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...)                          \
  YSTANDIN_CAT_(YSTANDIN_CORE_EXPORT_, YSTANDIN_PROBE_(YSTANDIN_HANDWRITTEN_##name))      \
  (ret, name, params, args)                                                                \
  YSTANDIN_STEREO_##stereo(ret, name, params, args)
#define Y_GL2_NOSLOT Y_GL2
#define YSTANDIN_STEREO_0(ret, name, params, args)
#define YSTANDIN_STEREO_1(ret, name, params, args)                                         \
  extern "C" YSTANDIN_EXPORT ret s3dAPI_##name Y_GL2_PARAMS_AFTER(void* ctx, params) {     \
    YSTANDIN_ADMIT(ret, name, kCallStereo)                                                 \
    g_stereoCalls[YIDX_##name].fetch_add(1, std::memory_order_relaxed);                    \
    return reinterpret_cast<YSIG_##name>(g_impl[YIDX_##name]) args;                        \
  }
#include "gl2.def"

// The driver-wide performance-monitor mode is switched with glEnable / glDisable of
// GL_PERFMON_GLOBAL_MODE_TSVR and a null context handle, from any thread: it is no context's
// state, so it is taken before the context check. Every other capability goes the common way.
extern "C" YSTANDIN_EXPORT void core_glEnable(void* ctx, GLenum cap) {
  if (cap == GL_PERFMON_GLOBAL_MODE_TSVR) return setPerfMonitorGlobalMode(ctx, true);
  YSTANDIN_ADMIT(void, glEnable, kCallCore)
  reinterpret_cast<YSIG_glEnable>(g_impl[YIDX_glEnable])(cap);
}

extern "C" YSTANDIN_EXPORT void core_glDisable(void* ctx, GLenum cap) {
  if (cap == GL_PERFMON_GLOBAL_MODE_TSVR) return setPerfMonitorGlobalMode(ctx, false);
  YSTANDIN_ADMIT(void, glDisable, kCallCore)
  reinterpret_cast<YSIG_glDisable>(g_impl[YIDX_glDisable])(cap);
}

namespace ystandin {

// ---- the call tables ----

const YFn g_coreTable[YIDX_COUNT] = {
#define Y_GL2(slot, ret, name, ...) reinterpret_cast<YFn>(&core_##name),
#define Y_GL2_EMPTY(slot) nullptr,
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"
};

#define YSTANDIN_STEREO_ENTRY_0(name) reinterpret_cast<YFn>(&core_##name),
#define YSTANDIN_STEREO_ENTRY_1(name) reinterpret_cast<YFn>(&s3dAPI_##name),
const YFn g_stereoTable[YIDX_COUNT] = {
#define Y_GL2(slot, ret, name, params, args, stereo, ...) YSTANDIN_STEREO_ENTRY_##stereo(name)
#define Y_GL2_EMPTY(slot) nullptr,
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"
};

const char* const g_names[YIDX_COUNT] = {
#define Y_GL2(slot, ret, name, ...) #name,
#define Y_GL2_EMPTY(slot) nullptr,
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"
};

int indexOf(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < YIDX_COUNT; ++i) {
    if (g_names[i] && strcmp(g_names[i], name) == 0) return i;
  }
  return -1;
}

// ---- Mesa ----

namespace {

enum Origin { kES2, kES3, kEXT, kVENDOR };
#define YSTANDIN_ORIGIN_ES2 kES2
#define YSTANDIN_ORIGIN_ES3 kES3
#define YSTANDIN_ORIGIN_EXT kEXT
#define YSTANDIN_ORIGIN_VENDOR kVENDOR
const Origin kOrigins[YIDX_COUNT] = {
#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...) YSTANDIN_ORIGIN_##origin,
#define Y_GL2_EMPTY(slot) kVENDOR,
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"
};

// What a row answers when Mesa has no function for it: GL_INVALID_OPERATION and zero.
#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...) \
  ret unsupported_##name params {                                \
    recordError(GL_INVALID_OPERATION);                           \
    return zero<ret>();                                          \
  }
#define Y_GL2_NOSLOT Y_GL2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "gl2.def"
#pragma GCC diagnostic pop

const YFn kUnsupported[YIDX_COUNT] = {
#define Y_GL2(slot, ret, name, ...) reinterpret_cast<YFn>(&unsupported_##name),
#define Y_GL2_EMPTY(slot) nullptr,
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"
};

void* g_mesaGLES = nullptr;
void* g_mesaEGL = nullptr;

// At load, before anything can call the driver: Mesa's GL ES library and EGL are opened by
// absolute path with local binding (nothing of ours interposes on Mesa, nothing of Mesa's on the
// program). Core functions come from the GL ES library, extension functions from
// eglGetProcAddress; the vendor's own calls are never asked of Mesa.
__attribute__((constructor)) void loadMesa() {
  ystandin::claimEveryDriverName();  // first: see standin_names.h
  g_mesaGLES = dlopen(Y3D_MESA_GLES2_PATH, RTLD_NOW | RTLD_LOCAL);
  g_mesaEGL = dlopen(Y3D_MESA_EGL_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!g_mesaGLES || !g_mesaEGL) {
    fprintf(stderr, "libGLESv2_ombrel: cannot open Mesa (%s): every GL call fails\n", dlerror());
  }
  using GetProc = YFn (*)(const char*);
  GetProc getProc = g_mesaEGL ? reinterpret_cast<GetProc>(dlsym(g_mesaEGL, "eglGetProcAddress")) : nullptr;
  for (int i = 0; i < YIDX_COUNT; ++i) {
    YFn fn = nullptr;
    if (g_names[i] && kOrigins[i] != kVENDOR) {
      if (g_mesaGLES) fn = reinterpret_cast<YFn>(dlsym(g_mesaGLES, g_names[i]));
      if (!fn && kOrigins[i] == kEXT && getProc) fn = getProc(g_names[i]);
    }
    g_mesa[i] = fn ? fn : kUnsupported[i];
    g_impl[i] = g_mesa[i];
  }
  gateMesaExtensions();
  installOwnImplementations();
  int missing = missingOwnImplementations();
  if (missing) fprintf(stderr, "libGLESv2_ombrel: %d vendor calls have no implementation\n", missing);
}

}  // namespace

void* mesaEGL() { return g_mesaEGL; }

namespace {
bool g_unsupported[YIDX_COUNT];  // set once at load, before the counting wrappers hide it
}  // namespace

void noteUnsupportedRows() {
  for (int i = 0; i < YIDX_COUNT; ++i) g_unsupported[i] = kUnsupported[i] && g_impl[i] == kUnsupported[i];
}

bool rowUnsupported(int index) {
  if (index < 0 || index >= YIDX_COUNT) return true;
  return kUnsupported[index] && (g_unsupported[index] || g_impl[index] == kUnsupported[index]);
}

int missingOwnImplementations() {
  int missing = 0;
  for (int i = 0; i < YIDX_COUNT; ++i) {
    if (g_names[i] && kOrigins[i] == kVENDOR && g_impl[i] == kUnsupported[i]) ++missing;
  }
  return missing;
}

// ---- the slow path ----

bool admit(void* ctx, int index, CallKind kind) {
  Context* current = t_current;
  if (ctx != static_cast<void*>(current) || ctx == nullptr) {
    // A read-only query the driver can answer from what it keeps for the context.
    if (ctx && answersAnyThread(index) && isLive(ctx)) {
      journal(kind, index, g_names[index], ctx, 1);
      uint32_t error = failingError(index);
      if (error) {
        journal(YSTANDIN_GL2_FAILED, index, g_names[index], ctx, error);
        recordError(error);
        return false;
      }
      t_answerFor = static_cast<Context*>(ctx);
      return true;
    }
    // Mesa runs GL only on the context current on the calling thread: any other call for another
    // context is refused rather than run on the wrong one.
    countRefused();
    journal(YSTANDIN_GL2_REFUSED, index, g_names[index], ctx, reinterpret_cast<uintptr_t>(current));
    recordError(GL_INVALID_OPERATION);
    return false;
  }
  journal(kind, index, g_names[index], ctx);
  uint32_t error = failingError(index);
  if (error) {
    journal(YSTANDIN_GL2_FAILED, index, g_names[index], ctx, error);
    recordError(error);
    return false;
  }
  return true;
}

}  // namespace ystandin

extern "C" YSTANDIN_EXPORT void* gl2_GetContext(void) { return t_current; }

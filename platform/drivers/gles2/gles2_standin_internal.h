// Inside the stand-in GL ES 2/3 driver: the entry-point index, the driver contexts, the call
// tables and the slow path every driver export shares.
//
// Nothing in the driver calls a gl* function by its name: the public entry points are ours, so
// such a call would come straight back. Mesa is reached only through g_mesa.
#ifndef Y3D_GLES2_STANDIN_INTERNAL_H
#define Y3D_GLES2_STANDIN_INTERNAL_H

#ifndef GL_GLES_PROTOTYPES
#define GL_GLES_PROTOTYPES 0
#endif

#include <stdint.h>

#include <atomic>

#include "gl2_vendor_types.h"
#include "gles2_standin_test.h"
#include "standin_contexts.h"

#define YSTANDIN_LIKELY(x) __builtin_expect(!!(x), 1)
#define YSTANDIN_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace ystandin {

// A generic function pointer: every table entry is stored as one and cast back to its type.
using YFn = void (*)();

// One index per row of gl2.def: the table slot for slotted rows (checked below), then the
// calls outside the table.
enum Index : int {
#define Y_GL2(slot, ret, name, ...) YIDX_##name,
#define Y_GL2_EMPTY(slot) YIDX_EMPTY_##slot,
#define Y_GL2_NOSLOT(slot, ret, name, ...) YIDX_##name,
#include "gl2.def"
  YIDX_COUNT
};
constexpr int kTableSlots = 338;

#define Y_GL2(slot, ret, name, ...) static_assert(YIDX_##name == slot, #name " is not in slot order");
#define Y_GL2_EMPTY(slot) static_assert(YIDX_EMPTY_##slot == slot, "empty slot out of order");
#include "gl2.def"
static_assert(YIDX_glEndTilingTSVR == kTableSlots - 1, "the table has 338 slots");

// The GL signature of each row (YSIG_) and the driver export's, context handle first (YDRV_).
#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...) \
  using YSIG_##name = ret(*) params;                              \
  using YDRV_##name = ret(*) Y_GL2_PARAMS_AFTER(void*, params);
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"

// The driver exports, declared for the tables.
#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...) \
  extern "C" ret core_##name Y_GL2_PARAMS_AFTER(void* ctx, params);
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"

// Mesa's function for a row, with its type.
#define YMESA(name) (reinterpret_cast<::ystandin::YSIG_##name>(::ystandin::g_mesa[::ystandin::YIDX_##name]))

// ---- per-context state ----

// Vendor state the driver keeps itself, because Mesa has no such state.
struct VendorState;

struct Context {
  static constexpr uint32_t kMagic = 0x594C3243u;
  uint32_t magic = kMagic;
  void* display = nullptr;  // Mesa's EGLDisplay
  void* egl = nullptr;      // Mesa's EGLContext
  uint64_t shareGroup = 0;  // equal for contexts that share objects
  std::atomic<const YFn*> table{nullptr};  // what the public entry points call
  std::atomic<uint32_t> target{0};
  std::atomic<GLenum> pendingError{GL_NO_ERROR};  // an error of the driver's own, before Mesa's
  void* toolsInstance = nullptr;  // what ygl2ToolsInit answered for this context
  // Guarded by the context registry's lock.
  bool bound = false;  // current on some thread
  uint64_t boundThread = 0;
  bool releasing = false;
  bool destroyed = false;
  VendorState* vendor = nullptr;  // touched only on the thread the context is current on
};

// The calling thread's current driver context (null: none).
extern __thread Context* t_current __attribute__((tls_model("initial-exec")));

// A read-only query admitted for a context that is not current on the calling thread (see
// answersAnyThread): set by admit() just before the driver's own implementation runs, which takes
// it with takeAnswerFor() and answers from what the driver keeps for that context.
extern __thread Context* t_answerFor __attribute__((tls_model("initial-exec")));
inline Context* takeAnswerFor() {
  Context* c = t_answerFor;
  t_answerFor = nullptr;
  return c;
}
// True for the rows that answer for any live context from any thread: the strings and limits
// (glGetString, glGetIntegerv, glGetFloatv, glGetBooleanv, from the context's query cache) and
// the vendor's enumerations (names and binning, which the driver keeps itself).
bool answersAnyThread(int index);
// Reads the strings and limits of c into its query cache; c is current on the calling thread.
void fillQueryCache(Context* c);

// What a public entry point calls on a thread without a driver context: the GL ES 1 stand-in's
// entry of its name while the thread's context is a GL ES 1 one, else Mesa's function.
YFn withoutContext(int index);

// ---- call tables ----

extern YFn g_mesa[YIDX_COUNT];  // Mesa's function, or a stub that answers "not supported"
extern YFn g_impl[YIDX_COUNT];  // what a driver export runs: Mesa's function or the driver's own
extern const YFn g_coreTable[YIDX_COUNT];    // core_ + name (target 0)
extern const YFn g_stereoTable[YIDX_COUNT];  // s3dAPI_ + name where it exists, else core_ (target 1)
const YFn* shimTable();                      // the tools library's shim_ + name, else core_ (target 2)
extern const char* const g_names[YIDX_COUNT];  // row names, null for empty slots
int indexOf(const char* name);                 // -1 when no row has the name

// The driver's own implementations (gles2_vendor.cpp), installed over g_impl at load time.
void installOwnImplementations();
// The driver-wide performance-monitor mode (GL_PERFMON_GLOBAL_MODE_TSVR); ctx is journalled only.
void setPerfMonitorGlobalMode(void* ctx, bool on);
bool perfMonitorGlobalMode();
// The extension rows Mesa serves go through a gate that refuses them in a context whose Mesa does
// not list their extension (gles2_extensions.cpp); run over g_mesa right after Mesa is loaded.
void gateMesaExtensions();
// True while a row answers "not supported" (Mesa has no function and the driver none of its own).
bool rowUnsupported(int index);
// Takes note of the unsupported rows once the driver's own calls are in, before the wrappers.
void noteUnsupportedRows();
// Rows of origin VENDOR that have no implementation of the driver's own (must be none).
int missingOwnImplementations();
// A context's vendor state; shareWith is the vendor state of the context it shares objects with.
VendorState* newVendorState(VendorState* shareWith);
void deleteVendorState(VendorState* state);

// ---- the shared slow path of the driver exports ----

enum CallKind : uint32_t { kCallCore = YSTANDIN_GL2_CORE, kCallStereo = YSTANDIN_GL2_STEREO };

// Test hooks on (journal or faults): every driver export takes the slow path.
extern std::atomic<bool> g_hooks;
extern std::atomic<uint64_t> g_stereoCalls[YIDX_COUNT];

// Decides whether a driver export called with ctx may run: refuses it (and records
// GL_INVALID_OPERATION) when ctx is not the calling thread's current context, journals it and
// applies a fault switch. Answers true when the call goes on.
bool admit(void* ctx, int index, CallKind kind);

// Records error for the calling thread's current context (kept until its next glGetError;
// the first error recorded wins, as in GL). No current context: nothing is recorded.
void recordError(GLenum error);

// Journal (tests): nothing happens unless the journal is on.
bool journalOn();
void journal(uint32_t kind, int index, const char* name, void* handle, uint64_t v0 = 0, uint64_t v1 = 0,
             uint64_t v2 = 0, uint64_t v3 = 0);
uint64_t threadId();
void countRefused();
// The error a fault switch gives the row (0: none).
uint32_t failingError(int index);

// Mesa's EGL library (opened at load), for eglGetProcAddress and the context bindings.
void* mesaEGL();

// Contexts known to the registry (lock taken inside).
bool isLive(void* handle);

// The selector's work (ygl2ToolsJumpTableSelectTarget): the context whose tools instance is
// instance, else the calling thread's current context, calls target from now on.
void selectTarget(uint32_t target, void* instance);

template <typename T>
inline T zero() {
  return T();
}
template <>
inline void zero<void>() {}

}  // namespace ystandin

#endif

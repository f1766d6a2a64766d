// Inside the stand-in GL ES 1 driver: the row index, the call tables and the calling thread's
// current GL ES 1 context.
//
// Nothing in the driver calls a gl* function by its name: the public entry points are ours, so
// such a call would come straight back. Mesa is reached only through the driver's tables.
#ifndef Y3D_GLES1_STANDIN_INTERNAL_H
#define Y3D_GLES1_STANDIN_INTERNAL_H

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <stdint.h>

#include <atomic>

#include "gles1_standin_test.h"

#define YSTANDIN_LIKELY(x) __builtin_expect(!!(x), 1)
#define YSTANDIN_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace ystandin1 {

using YFn = void (*)();

// One index per slotted row of gl1.def (its slot).
enum Index : int {
#define Y_GL1(slot, ret, name, ...) YIDX_##name,
#include "gl1.def"
  YIDX_COUNT
};
#define Y_GL1(slot, ret, name, ...) static_assert(YIDX_##name == slot, #name " is not in slot order");
#include "gl1.def"
static_assert(YIDX_COUNT == 228, "the table has 228 slots");

#define Y_GL1(slot, ret, name, params, ...) using YSIG_##name = ret(*) params;
#include "gl1.def"

// The driver exports, declared for the tables.
#define Y_GL1(slot, ret, name, params, ...) extern "C" ret yglDrvAPI_##name params;
#include "gl1.def"

// What the driver keeps of a context's objects (gles1_objects.cpp); touched only on the thread the
// context is current on.
struct Objects;
Objects* newObjects();
void deleteObjects(Objects* objects);

struct Context {
  uint32_t id;               // its number, from 1 in creation order
  void* display;             // Mesa's
  void* egl;                 // Mesa's EGLContext
  void* toolsInstance;       // what yglToolsInit answered
  // Guarded by the registry's lock.
  uint32_t boundThreads;     // threads it is current on
  bool destroyed;
  Objects* objects;
  GLenum pendingError;       // an error of the driver's own, answered before Mesa's
};

// The calling thread's current GL ES 1 context of this driver (null: none).
extern __thread Context* t_current __attribute__((tls_model("initial-exec")));

// Mesa's function of a row, null when Mesa does not serve it.
extern YFn g_mesaFns[YIDX_COUNT];
#define YMESA1(name) (reinterpret_cast<::ystandin1::YSIG_##name>(::ystandin1::g_mesaFns[::ystandin1::YIDX_##name]))
// The driver's own wrapper of a row Mesa serves (it keeps what the vendor calls answer from), or
// null for a row that goes to Mesa as it is.
YFn objectWrapper(int index);
// The driver's own answers of the object lists and buffer contents (gles1_objects.cpp).
void installObjectQueries(YFn* impl);
// Records error for the calling thread's context (kept until its next glGetError, the first one
// wins, as in GL).
void recordError(GLenum error);

// What the public entry points call: the driver exports (target 0) or the shims (target 1).
extern std::atomic<const YFn*> g_active;

// A public entry point called on a thread without a GL ES 1 context of this driver: the GL ES 2/3
// stand-in's entry of that name when it is in the process (it serves the thread's GL ES 2/3
// context), else Mesa's GL ES 1 function (GL without a context), else nothing.
YFn handOver(int index);

}  // namespace ystandin1

#endif

// The public gl* entry points (what a program calls; an unmodified program gets them with
// LD_PRELOAD): each one calls the entry of the calling thread's current driver context's call
// table, the target that context's selector chose (0 core_, 1 s3dAPI_, 2 the tools library's
// shim_), with the context handle first. Without a driver context on the thread the call goes to
// the GL ES 1 stand-in's entry point of that name when the thread has a GL ES 1 context, else to
// Mesa's own entry point, which does what GL does without a context.
//
// The Khronos prototypes are on here, so a row of gl2.def whose signature differs from the
// header's does not compile.
#define GL_GLES_PROTOTYPES 1
#define GL_GLEXT_PROTOTYPES 1
#include "gles2_standin_internal.h"

using namespace ystandin;

#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...)                                  \
  extern "C" YSTANDIN_EXPORT ret name params {                                                     \
    Context* c = t_current;                                                                        \
    if (YSTANDIN_LIKELY(c != nullptr)) {                                                           \
      return reinterpret_cast<YDRV_##name>(c->table.load(std::memory_order_acquire)[YIDX_##name])  \
          Y_GL2_PARAMS_AFTER(c, args);                                                             \
    }                                                                                              \
    return reinterpret_cast<YSIG_##name>(withoutContext(YIDX_##name)) args;                        \
  }
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"

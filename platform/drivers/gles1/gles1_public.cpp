// The public gl* entry points (what a program calls; an unmodified program gets them by linking
// libGLESv1_CM or with LD_PRELOAD): each calls the selected target's entry, the driver export or
// the tools library's shim, while the calling thread has a GL ES 1 context of this driver, and
// hands the call over otherwise.
//
// The Khronos prototypes are on here, so a row of gl1.def whose signature differs from the
// header's does not compile.
#define GL_GLEXT_PROTOTYPES 1
#include "gles1_standin_internal.h"
#include "standin_contexts.h"

using namespace ystandin1;

namespace {
template <typename T>
inline T none() {
  return T();
}
template <>
inline void none<void>() {}
}  // namespace

#define Y_GL1(slot, ret, name, params, args, ...)                                                \
  extern "C" YSTANDIN_EXPORT ret name params {                                                   \
    if (YSTANDIN_LIKELY(t_current != nullptr)) {                                                 \
      return reinterpret_cast<YSIG_##name>(g_active.load(std::memory_order_acquire)[slot]) args; \
    }                                                                                            \
    YFn other = handOver(slot);                                                                  \
    if (!other) return none<ret>();                                                              \
    return reinterpret_cast<YSIG_##name>(other) args;                                            \
  }
#include "gl1.def"

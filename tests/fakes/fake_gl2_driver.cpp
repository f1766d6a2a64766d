// A GL ES 2/3 driver that has only the entry points the core's loader looks up, each answering
// zero. A link-time version script removes names for the loader's failure cases.
#include "y3dtools_interfaces.h"

namespace {
template <typename T>
T fakeResult() {
  return T();
}
template <>
void fakeResult<void>() {}
}  // namespace

#define Y_GL2DRV(slot, required, ret, name, params) \
  extern "C" Y3D_EXPORT ret name params { return fakeResult<ret>(); }
#include "y3dtools_gl2driver.def"
#undef Y_GL2DRV

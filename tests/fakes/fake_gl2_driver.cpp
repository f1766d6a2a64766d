// A GL ES 2/3 driver that only has the entry points the core's loader looks up. Each call is
// counted; a link-time version script removes names for the loader's failure cases.
#include <atomic>

#include "y3dtools_interfaces.h"

namespace {
std::atomic<int> g_calls{0};
template <typename T>
T fakeResult() {
  return T();
}
template <>
void fakeResult<void>() {}
}  // namespace

#pragma GCC diagnostic ignored "-Wunused-parameter"
#define Y_GL2DRV(slot, required, ret, name, params) \
  extern "C" Y3D_EXPORT ret name params {           \
    g_calls.fetch_add(1);                           \
    return fakeResult<ret>();                       \
  }
#include "y3dtools_gl2driver.def"
#undef Y_GL2DRV

extern "C" Y3D_EXPORT int fake_gl2_driver_calls(void) { return g_calls.load(); }

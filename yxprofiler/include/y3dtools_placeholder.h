// Do-nothing module interface functions for modules that are not built yet. A module's
// placeholder file defines Y_PH_<TABLE> for its own table and includes this header; the real
// module replaces that file.
#ifndef Y3DTOOLS_PLACEHOLDER_H
#define Y3DTOOLS_PLACEHOLDER_H

#include "y3dtools_interfaces.h"

template <typename T>
inline T y3dPlaceholderResult() {
  return T();
}
template <>
inline void y3dPlaceholderResult<void>() {}

#pragma GCC diagnostic ignored "-Wunused-parameter"
#define Y_PLACEHOLDER_FUNCTION(ret, name, params) \
  extern "C" ret name params { return y3dPlaceholderResult<ret>(); }

#ifndef Y_PH_EGL
#define Y_PH_EGL(ret, name, params)
#endif
#ifndef Y_PH_GL
#define Y_PH_GL(ret, name, params)
#endif
#ifndef Y_PH_GL2
#define Y_PH_GL2(ret, name, params)
#endif
#ifndef Y_PH_PLAYBACK
#define Y_PH_PLAYBACK(ret, name, params)
#endif
#ifndef Y_PH_CL
#define Y_PH_CL(ret, name, params)
#endif

#define Y_IFACE(table, slot, ret, name, params, args) Y_PH_##table(ret, name, params)
#include "y3dtools_interfaces.def"
#undef Y_IFACE

#endif

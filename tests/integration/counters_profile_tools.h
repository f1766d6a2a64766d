/* The recording tools library of the counters tests (counters_profile_tools.cpp). */
#ifndef Y3D_COUNTERS_PROFILE_TOOLS_H
#define Y3D_COUNTERS_PROFILE_TOOLS_H

#include <stdint.h>

enum counters_profile_what {
  COUNTERS_ENTER = 1,         /* a = API type */
  COUNTERS_EXIT = 2,
  COUNTERS_RESOLVE_ENTER = 3,
  COUNTERS_RESOLVE_EXIT = 4,  /* a = value, b = flag */
  COUNTERS_UNRESOLVE = 5
};

typedef struct counters_profile_call {
  uint32_t what;
  uint32_t a, b;
} counters_profile_call;

#endif

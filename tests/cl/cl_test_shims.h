// The test tools library of the stand-in OpenCL driver's tests (cl_test_shims.cpp).
#ifndef Y3D_TESTS_CL_TEST_SHIMS_H
#define Y3D_TESTS_CL_TEST_SHIMS_H

#include <stdint.h>

#include "cl_tsvr.h"

struct ClTestShimCall {
  const char* name;
  uintptr_t args[5];
};

extern "C" {
typedef int (*ClTestCount)(void);
typedef ClTestShimCall (*ClTestLast)(void);
}

#endif

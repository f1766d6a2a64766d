// Helpers of the stand-in OpenCL driver's tests: the platform and device, text queries, a
// context with a profiling queue and programs built from source.
#ifndef Y3D_TESTS_CL_STANDIN_SUPPORT_H
#define Y3D_TESTS_CL_STANDIN_SUPPORT_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cl_tsvr.h"
#include "opencl_standin_test_control.h"

// The stand-in driver's own implementation of each entry point (what the layer's driver table
// holds): a call made through them passes the shims by.
extern "C" {
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) ret yCLDrvAPI_##name params;
#include "cl.def"
}

inline cl_platform_id clPlatform() {
  cl_platform_id p = nullptr;
  cl_uint n = 0;
  EXPECT_EQ(clGetPlatformIDs(1, &p, &n), CL_SUCCESS);
  return p;
}

inline cl_device_id clDevice() {
  cl_device_id d = nullptr;
  EXPECT_EQ(clGetDeviceIDs(clPlatform(), CL_DEVICE_TYPE_GPU, 1, &d, nullptr), CL_SUCCESS);
  return d;
}

template <class Query>
std::string clText(Query query) {
  size_t size = 0;
  if (query(0, nullptr, &size) != CL_SUCCESS) return "<failed>";
  std::string s(size, '\0');
  if (query(size, &s[0], nullptr) != CL_SUCCESS) return "<failed>";
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

inline std::string platformText(cl_platform_info what) {
  return clText([&](size_t n, void* v, size_t* r) { return clGetPlatformInfo(clPlatform(), what, n, v, r); });
}
inline std::string deviceText(cl_device_id d, cl_device_info what) {
  return clText([&](size_t n, void* v, size_t* r) { return clGetDeviceInfo(d, what, n, v, r); });
}

struct ClSession {
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  ClSession() {
    device = clDevice();
    cl_int e = CL_SUCCESS;
    context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &e);
    EXPECT_EQ(e, CL_SUCCESS);
    queue = clCreateCommandQueue(context, device, CL_QUEUE_PROFILING_ENABLE, &e);
    EXPECT_EQ(e, CL_SUCCESS);
  }
  ~ClSession() {
    if (queue) clReleaseCommandQueue(queue);
    if (context) clReleaseContext(context);
  }
  cl_program build(const char* source, cl_int* status = nullptr) {
    cl_int e = CL_SUCCESS;
    cl_program p = clCreateProgramWithSource(context, 1, &source, nullptr, &e);
    EXPECT_EQ(e, CL_SUCCESS);
    cl_int r = clBuildProgram(p, 1, &device, "", nullptr, nullptr);
    if (status)
      *status = r;
    else
      EXPECT_EQ(r, CL_SUCCESS);
    return p;
  }
};

#endif

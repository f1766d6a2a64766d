// The OpenCL driver of the fuzz module vendor directory: just enough for the OpenCL layer to start
// and for its kernel overrides and analyzer to run their whole course. One platform of the
// maker's with one GPU device; kernels and programs are objects of this driver's with reference
// counts, so a leak, a double release or a use after release shows under the sanitizers. Every
// source and kernel name handed over is read to its end. Builds fail when the source's first byte
// is odd; a kernel is made only under the name "k".
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cl_tsvr.h"
#include "y3dtools_export.h"

// Answers the OpenCL calls with two fixed-handle lists and small heap objects. A program is
// created unbuilt, a build then sets its flag from the source text, and only a built program
// yields a kernel, so the calls must come in that order. Each kernel holds a reference on its
// program, and whichever release takes a count to zero frees the object. The info queries share
// one helper for the size-then-value protocol. Small kernel handles stand for kernels this driver
// never allocated and are told apart before any dereference.
struct _cl_program {
  int references;
  std::string source;
  bool built;
};
// The program pointer is an owned reference, taken when the kernel is created and given back when
// its last reference goes.
struct _cl_kernel {
  int references;
  cl_program program;
};

namespace {

// These three handles are bare numbers with no object behind them, so they may be passed around
// and compared but not dereferenced.
cl_platform_id const kPlatform = reinterpret_cast<cl_platform_id>(uintptr_t{0x7100});
cl_device_id const kDevice = reinterpret_cast<cl_device_id>(uintptr_t{0x7200});
cl_context const kContext = reinterpret_cast<cl_context>(uintptr_t{0x7300});
// The program of the kernels the fuzz target reports as sent (handles below 0x10000).
_cl_program g_applicationProgram{1, "", true};

// The size is reported before any check, so a caller can pass a null value to learn it, and a
// buffer that is too small still gets the needed size along with the error. Nothing is copied
// unless all of it fits.
cl_int answer(const void* data, size_t size, size_t valueSize, void* value, size_t* sizeRet) {
  if (sizeRet) *sizeRet = size;
  if (!value) return CL_SUCCESS;
  if (valueSize < size) return CL_INVALID_VALUE;
  memcpy(value, data, size);
  return CL_SUCCESS;
}

// A handle such as 0x1000 is below the limit and has no _cl_kernel behind it, so reading its
// fields would fault. Heap addresses are taken to lie at or above 0x10000.
bool ours(cl_kernel k) { return reinterpret_cast<uintptr_t>(k) >= 0x10000; }

}  // namespace

extern "C" {

Y3D_EXPORT void yclToolsJumpTableSelectTarget(int) {}

Y3D_EXPORT cl_int yCLDrvAPI_clGetPlatformIDs(cl_uint n, cl_platform_id* platforms, cl_uint* count) {
  if (count) *count = 1;
  if (platforms && n) platforms[0] = kPlatform;
  return CL_SUCCESS;
}

Y3D_EXPORT cl_int yCLDrvAPI_clGetPlatformInfo(cl_platform_id, cl_platform_info name, size_t size, void* value,
                                              size_t* ret) {
  static const char kVendor[] = "TESSAVAR";
  return name == CL_PLATFORM_VENDOR ? answer(kVendor, sizeof kVendor, size, value, ret) : CL_INVALID_VALUE;
}

Y3D_EXPORT cl_int yCLDrvAPI_clGetDeviceIDs(cl_platform_id, cl_device_type, cl_uint n, cl_device_id* devices,
                                           cl_uint* count) {
  if (count) *count = 1;
  if (devices && n) devices[0] = kDevice;
  return CL_SUCCESS;
}

Y3D_EXPORT cl_int yCLDrvAPI_clGetDeviceInfo(cl_device_id, cl_device_info name, size_t size, void* value, size_t* ret) {
  const cl_device_type type = CL_DEVICE_TYPE_GPU;
  return name == CL_DEVICE_TYPE ? answer(&type, sizeof type, size, value, ret) : CL_INVALID_VALUE;
}

Y3D_EXPORT cl_context yCLDrvAPI_clCreateContext(const cl_context_properties*, cl_uint, const cl_device_id*,
                                                void(CL_CALLBACK*)(const char*, const void*, size_t, void*), void*,
                                                cl_int* error) {
  if (error) *error = CL_SUCCESS;
  return kContext;
}

Y3D_EXPORT cl_int yCLDrvAPI_clReleaseContext(cl_context) { return CL_SUCCESS; }

// The program is handed out without adding a reference, so a caller that keeps it must retain it.
Y3D_EXPORT cl_int yCLDrvAPI_clGetKernelInfo(cl_kernel kernel, cl_kernel_info name, size_t size, void* value,
                                            size_t* ret) {
  cl_program program = ours(kernel) ? kernel->program : &g_applicationProgram;
  if (name == CL_KERNEL_PROGRAM) return answer(&program, sizeof program, size, value, ret);
  if (name == CL_KERNEL_CONTEXT) return answer(&kContext, sizeof kContext, size, value, ret);
  return CL_INVALID_VALUE;
}

Y3D_EXPORT cl_program yCLDrvAPI_clCreateProgramWithSource(cl_context, cl_uint count, const char** strings,
                                                          const size_t* lengths, cl_int* error) {
  if (count != 1 || !strings || !strings[0]) {
    if (error) *error = CL_INVALID_VALUE;
    return nullptr;
  }
  // A null length array or a zero length means the string ends at its NUL. Otherwise exactly n
  // bytes are copied, and no terminator is needed.
  const size_t n = lengths && lengths[0] ? lengths[0] : strlen(strings[0]);
  if (error) *error = CL_SUCCESS;
  return new _cl_program{1, std::string(strings[0], n), false};
}

Y3D_EXPORT cl_int yCLDrvAPI_clBuildProgram(cl_program program, cl_uint, const cl_device_id*, const char* options,
                                           void(CL_CALLBACK*)(cl_program, void*), void*) {
  if (options) (void)strlen(options);
  // An empty source builds. Otherwise the low bit decides: "x" (0x78) builds and "k" (0x6B) fails.
  // A later build overwrites the earlier outcome.
  program->built = program->source.empty() || (program->source[0] & 1) == 0;
  return program->built ? CL_SUCCESS : CL_BUILD_PROGRAM_FAILURE;
}

Y3D_EXPORT cl_int yCLDrvAPI_clGetProgramInfo(cl_program, cl_program_info name, size_t size, void* value, size_t* ret) {
  const cl_uint one = 1;
  if (name == CL_PROGRAM_NUM_DEVICES) return answer(&one, sizeof one, size, value, ret);
  if (name == CL_PROGRAM_DEVICES) return answer(&kDevice, sizeof kDevice, size, value, ret);
  return CL_INVALID_VALUE;
}

Y3D_EXPORT cl_int yCLDrvAPI_clGetProgramBuildInfo(cl_program program, cl_device_id, cl_program_build_info name,
                                                  size_t size, void* value, size_t* ret) {
  // There is no separate state for a program not built yet: it answers like a failed build, error
  // log included.
  const cl_build_status status = program->built ? CL_BUILD_SUCCESS : CL_BUILD_ERROR;
  const std::string log = program->built ? "" : "error: the first byte is odd\n";
  const std::string stats = "statistics\n- Instruction stats\n  bytes: " + std::to_string(program->source.size());
  // The kernel count and the binary size both answer the source length, so a 5-byte source gives 5
  // for each, and the input can vary them.
  const cl_uint word = static_cast<cl_uint>(program->source.size());
  switch (name) {
    case CL_PROGRAM_BUILD_STATUS:
      return answer(&status, sizeof status, size, value, ret);
    case CL_PROGRAM_BUILD_LOG:
      // The terminating NUL counts in the size, so the empty log of a good build answers 1 byte,
      // not 0.
      return answer(log.c_str(), log.size() + 1, size, value, ret);
    case CL_PROGRAM_BUILD_KERNEL_COUNT_TSVR:
    case CL_PROGRAM_BUILD_BINARY_SIZE_TSVR:
      return answer(&word, sizeof word, size, value, ret);
    case CL_PROGRAM_BUILD_STATISTICS_TSVR:
      return answer(stats.c_str(), stats.size() + 1, size, value, ret);
    default:
      return CL_INVALID_VALUE;
  }
}

Y3D_EXPORT cl_kernel yCLDrvAPI_clCreateKernel(cl_program program, const char* name, cl_int* error) {
  if (!program->built || strcmp(name, "k") != 0) {
    if (error) *error = CL_INVALID_KERNEL_NAME;
    return nullptr;
  }
  // This reference lets the caller release the program while the kernel lives on: the count goes
  // 1, 2 here, 1 at that release, and 0 when the kernel goes. A refused kernel leaves the count
  // alone.
  ++program->references;
  if (error) *error = CL_SUCCESS;
  return new _cl_kernel{1, program};
}

Y3D_EXPORT cl_int yCLDrvAPI_clRetainProgram(cl_program program) {
  ++program->references;
  return CL_SUCCESS;
}

Y3D_EXPORT cl_int yCLDrvAPI_clReleaseProgram(cl_program program) {
  if (program->references <= 0) abort();
  // The application's program is a static object and must not reach delete, even when its count
  // falls to zero; one more release after that aborts.
  if (--program->references == 0 && program != &g_applicationProgram) delete program;
  return CL_SUCCESS;
}

Y3D_EXPORT cl_int yCLDrvAPI_clRetainKernel(cl_kernel kernel) {
  if (ours(kernel)) ++kernel->references;
  return CL_SUCCESS;
}

Y3D_EXPORT cl_int yCLDrvAPI_clReleaseKernel(cl_kernel kernel) {
  if (!ours(kernel)) return CL_SUCCESS;
  if (kernel->references <= 0) abort();
  if (--kernel->references == 0) {
    // The program is released first because its pointer is read from the kernel, which the next
    // line frees.
    yCLDrvAPI_clReleaseProgram(kernel->program);
    delete kernel;
  }
  return CL_SUCCESS;
}

}  // extern "C"

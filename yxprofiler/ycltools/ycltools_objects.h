// Kernel overrides and the kernel analyzer.
//
// The objects state holds the profiler's kernel-override requests (0x0802000F) in arrival order
// and the override entries of the kernels and programs the requests touched: a replacement
// program and kernel built from the profiler's source, and whether it is in use. A request that
// cannot be carried out is answered with a revert record (0x08020010) carrying the build log.
//
// The analyzer opens a context of its own on the vendor's GPU devices, builds the kernels the
// profiler sends and answers with the build log and the compiler statistics per device
// (0x08040009).
#ifndef YCLTOOLS_OBJECTS_H
#define YCLTOOLS_OBJECTS_H

#include <stdint.h>

#include <vector>

#include "YCLToolsAPIDrvIndirectPrototypes.h"
#include "y3dtools.h"
#include "y3dtools_export.h"

class YCLToolsState;

enum : uint32_t {
  YCL_KERNEL_OVERRIDE_REQUEST = 0x0802000Fu,
  YCL_KERNEL_REVERT = 0x08020010u,
  YCL_ANALYZER_RESULT = 0x08040009u,
};

// An argument the application set on its kernel: replayed on a replacement.
struct YCLToolsKernelArg {
  uint32_t index;
  size_t size;
  bool local;  // set without a value (a local memory size)
  std::vector<uint8_t> value;
};

// The override entry of a kernel or a program: the low 32 bits of the application's handle,
// whether the replacement is in use, and the replacement (a kernel or a program). A kernel's entry
// also knows its program's and the arguments set on the kernel. Entries live as long as the
// objects state; their fields change under the objects' entry lock, so read them through the
// functions below.
struct YCLToolsObjectEntry {
  uint32_t key;
  uint8_t active;
  void* replacement;
  YCLToolsObjectEntry* program;
  std::vector<YCLToolsKernelArg> args;
};

struct _YCLToolsObjectsState {
  const YCLToolsState* owner = nullptr;
  Y3DToolsBuffer kernelOverrideQueue;  // whole request tokens, header and payload
  Y3DToolsBuffer shaderStatsQueue;     // not used by this layer
  _Y3DToolsTable* kernels = nullptr;   // 256 buckets each
  _Y3DToolsTable* programs = nullptr;
};

// A state with both tables and empty queues; null without memory.
Y3D_EXPORT _YCLToolsObjectsState* yclToolsObjectsInit(const YCLToolsState* owner);
// Releases every replacement, both tables, both queues and the state.
Y3D_EXPORT void yclToolsObjectsRelease(const YCLToolsState* owner, _YCLToolsObjectsState* objects);
Y3D_EXPORT Y3DToolsBuffer* yclToolsObjectsGetKernelOverrideQueue(_YCLToolsObjectsState* objects);
Y3D_EXPORT Y3DToolsBuffer* yclToolsObjectsGetShaderStatsQueue(_YCLToolsObjectsState* objects);

// The entry of handle (by the low 32 bits of the handle, or by its replacement), made inactive
// when there is none; null for a null table or handle, or when it cannot be made.
Y3D_EXPORT YCLToolsObjectEntry* yclToolsObjectsFindObject(_Y3DToolsTable* table, const void* handle);
// The replacement in use for the application's kernel or program, retained for the caller (who
// releases it once it has used it); null when none is in use. Makes no entry.
Y3D_EXPORT cl_kernel yclToolsObjectsAcquireKernel(_YCLToolsObjectsState* objects, cl_kernel kernel);
Y3D_EXPORT cl_program yclToolsObjectsAcquireProgram(_YCLToolsObjectsState* objects, cl_program program);
// A kernel made, or released by the application, on handle: its entry (when there is one) is no
// longer in use, forgets its arguments and its replacement is released.
Y3D_EXPORT void yclToolsObjectsResetKernel(_YCLToolsObjectsState* objects, cl_kernel kernel);
// The application set an argument of its kernel (after the driver took it): the argument is kept
// for a replacement built later, and set on the kernel's replacement when there is one. Every
// replacement gets the kept arguments when it is built and when it is switched on.
Y3D_EXPORT void yclToolsObjectsSetKernelArg(_YCLToolsObjectsState* objects, cl_kernel kernel, cl_uint index,
                                            size_t size, const void* value);

// Switches the override of a kernel off, its program's too, and tells the profiler with text (a
// NUL-terminated build log, or null). Kernel id 0 reverts every kernel, without text.
Y3D_EXPORT void yclToolsObjectsRevertKernelOverride(_YCLToolsObjectsState* objects, uint32_t kernelId,
                                                    const char* text);
// Appends a request token (header and payload) to the queue; false when it cannot be kept.
Y3D_EXPORT bool yclToolsObjectsQueueKernelOverride(_YCLToolsObjectsState* objects, const void* token,
                                                   uint64_t length);
// Carries out the queued requests, in order, inside the core critical section; then applies
// settings left pending by a begin or end of capture.
Y3D_EXPORT void yclToolsObjectsKernelOverride(YCLToolsState* owner);

// The kernel analyzer.
class Y3D_EXPORT YCLToolsKernel {
 public:
  YCLToolsKernel() = default;
  ~YCLToolsKernel();
  YCLToolsKernel(const YCLToolsKernel&) = delete;
  YCLToolsKernel& operator=(const YCLToolsKernel&) = delete;

  bool initialised() const { return initialised_ != 0; }
  // Opens the analyzer's context on the GPU devices of the first platform when its vendor is the
  // maker. The analyzer counts as initialised afterwards whether or not that worked: a failed
  // start is not tried again.
  void initBuilder();
  void setSwitches(uint8_t fullStatistics, uint8_t second) {
    fullStatistics_ = fullStatistics;
    second_ = second;
  }
  // Builds source with options (neither NUL-terminated; null when empty) and sends one result per
  // device. head: the request's five words (words 1 and 2 are echoed in each result).
  void buildKernel(const uint32_t head[5], const char* source, uint32_t sourceLength, const char* options,
                   uint32_t optionsLength);

  uint32_t deviceCount() const { return static_cast<uint32_t>(devices_.size()); }
  bool hasContext() const { return context_ != nullptr; }
  uint8_t fullStatistics() const { return fullStatistics_; }

 private:
  uint8_t initialised_ = 0;
  uint8_t second_ = 0;
  uint8_t fullStatistics_ = 0;
  cl_platform_id platform_ = nullptr;
  std::vector<cl_device_id> devices_;
  cl_context context_ = nullptr;
};

#endif

// Program and kernel tracking: the program source (0x08040001), build statistics per device
// (0x08040002) and kernel information (0x08030002) records, and the kernels and programs launched
// during a capture that the profiler has not been told about, sent when the capture ends.
#ifndef YCLTOOLS_PROGRAMS_H
#define YCLTOOLS_PROGRAMS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "YCLToolsAPIDrvIndirectPrototypes.h"
#include "y3dtools_export.h"
#include "y3dtools_list.h"

enum : uint32_t {
  YCL_PROGRAM_SOURCE = 0x08040001u,
  YCL_PROGRAM_STATISTICS = 0x08040002u,
  YCL_KERNEL_INFO = 0x08030002u,
};

class Y3D_EXPORT YCLToolsProgram {
 public:
  YCLToolsProgram();
  // Releases the kernels and programs still pending.
  ~YCLToolsProgram();
  YCLToolsProgram(const YCLToolsProgram&) = delete;
  YCLToolsProgram& operator=(const YCLToolsProgram&) = delete;

  // The n source strings of program; nothing when strings or any of them is null. A string's
  // length is its lengths entry, or its strlen when lengths is null or the entry is 0.
  static void sendProgramWithSource(cl_program program, cl_context context, cl_uint n, const char** strings,
                                    const size_t* lengths);
  // One record per device of program; a device whose build answers cannot all be had gets none.
  static void sendProgramStats(cl_program program);
  static void sendKernelInfo(cl_kernel kernel);

  void addSentKernel(cl_kernel kernel);
  bool IsSentKernel(cl_kernel kernel) const;
  // The first sent kernel whose handle's low 32 bits are id (a kernel-override request's); null
  // when there is none.
  cl_kernel findSentKernel(uint32_t id) const;
  // Out of the sent and the pending kernels (a pending kernel's reference is released).
  void removeKernel(cl_kernel kernel);
  // Before the application releases kernel: its last reference takes it off the sent kernels, so
  // a new kernel on the same handle is described again.
  void releasingKernel(cl_kernel kernel);

  // A kernel launched during the capture: it and its program are kept (retained) until the end.
  void addPendingProgramWithKernel(cl_kernel kernel);
  // The end of a capture: the pending programs' sources and statistics, then the pending kernels'
  // information, while the OpenCL capture logs; both lists are emptied either way.
  void sendPendingProgramWithKernel();

  uint32_t pendingKernels() const { return pendingKernels_.Count(); }
  uint32_t pendingPrograms() const { return pendingPrograms_.Count(); }

 private:
  void release(const std::vector<cl_kernel>& kernels, const std::vector<cl_program>& programs);

  Y3DToolsList<cl_kernel> sentKernels_;
  Y3DToolsList<cl_kernel> pendingKernels_;
  Y3DToolsList<cl_program> pendingPrograms_;
};

// The part of a compiler statistics text (size bytes, NUL-terminated) that is sent: all of it
// with its size when full, else from the first "- Instruction stats" to its end without the NUL
// (length 0 when the text has no such line).
Y3D_EXPORT const char* yclToolsStatisticsPart(const char* text, size_t size, bool full, size_t* length);

#endif

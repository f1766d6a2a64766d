// y3d_cl_sample: an OpenCL program that calls every group of OpenCL calls once (queries,
// sub-devices, buffers and sub-buffers, images of every kind, samplers, programs from source,
// binary, compile and link and built-in kernels, kernels and their arguments, NDRange launches, a
// task and a native kernel, transfers of every kind, maps, markers, barriers, wait lists,
// migration, user events, callbacks and profiling, the deprecated 1.1 calls and a few calls that
// fail), then repeats its kernel work, printing a checksum of the results per iteration.
//
//   y3d_cl_sample [--iterations N] [--pause-ms M] [--print-reads] [--offset K]
//
// --print-reads prints, for each whole buffer or image the kernel work reads back to the host, a
// line "read <name> <bytes> <hash>" (the hash as the checksums'), in the order of the reads.
//
// The checksums depend only on what the kernels and transfers computed, so they are the same on
// any conforming driver. --offset K defines the program's OFFSET as K in place of 7: the
// checksums of a run whose scale kernel was replaced by one adding K. The maker's extension,
// where the platform offers it, is exercised too and kept out of the checksums.
#define CL_TARGET_OPENCL_VERSION 300
#define CL_USE_DEPRECATED_OPENCL_1_0_APIS
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_2_0_APIS
#include <CL/cl.h>
#include <CL/cl_ext.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "y3d_cl_sample_sources.h"

namespace {

// Drives an OpenCL platform through its calls and hashes what comes back. main parses the options,
// setUp fills a Sample with the handles that the later steps share, images and vendorExtension run
// once, and work runs per iteration and returns a checksum. Failures mostly do not stop the run:
// ok and expectError count them here, and main turns the count into the exit code. Only a setUp
// without a usable platform, context, queue, program or kernels ends it early. The commands rely
// on the queue running them in order.
int g_failures = 0;
// Set by main before any work and read by printRead.
bool g_printReads = false;
// The program's header: kHeader, or OFFSET defined as --offset asks.
std::string g_header = kHeader;

// A call that should succeed; a failure is reported and counted.
bool ok(cl_int r, const char* what) {
  if (r == CL_SUCCESS) return true;
  fprintf(stderr, "y3d_cl_sample: %s failed (%d)\n", what, r);
  // A single counted failure makes main return 1 in the end.
  ++g_failures;
  return false;
}

// A call that should fail with the given error.
void expectError(cl_int r, cl_int want, const char* what) {
  // An unexpected success counts as a failure here too.
  if (r == want) return;
  fprintf(stderr, "y3d_cl_sample: %s answered %d, expected %d\n", what, r, want);
  ++g_failures;
}

// 32-bit FNV-1a over raw bytes. The state carries on between calls, so hashing data in two pieces
// equals hashing it whole, while swapping two different pieces changes the result.
struct Checksum {
  uint32_t h = 2166136261u;
  void add(const void* data, size_t n) {
    // Unsigned bytes, so values above 127 are not sign-extended into the upper bits of the hash.
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  }
  template <class T>
  void add(const std::vector<T>& v) {
    // Hashes the elements as they lie in memory, so T must have no padding.
    add(v.data(), v.size() * sizeof(T));
  }
};

// A whole object read back by the kernel work, with --print-reads.
template <class T>
void printRead(const char* name, const std::vector<T>& v) {
  if (!g_printReads) return;
  // A checksum of its own, so printing leaves the iteration's sum alone.
  Checksum c;
  c.add(v);
  printf("read %s %zu %08x\n", name, v.size() * sizeof(T), c.h);
}

// A text answered by a query of the (size, value, size_ret) form; empty when it fails.
template <class Query>
std::string text(Query query) {
  size_t n = 0;
  // The first call asks only for the length, the second fetches that many bytes.
  if (query(0, nullptr, &n) != CL_SUCCESS) return "";
  std::string s(n, '\0');
  query(n, &s[0], nullptr);
  // The length includes the terminating zero, which would otherwise break comparisons such as the
  // vendor check in setUp.
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

std::string platformText(cl_platform_id p, cl_platform_info what) {
  return text([&](size_t n, void* v, size_t* r) { return clGetPlatformInfo(p, what, n, v, r); });
}

std::string deviceText(cl_device_id d, cl_device_info what) {
  return text([&](size_t n, void* v, size_t* r) { return clGetDeviceInfo(d, what, n, v, r); });
}

// Handles made by setUp, used by the later steps and released by main.
struct Sample {
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  cl_program program = nullptr;  // from the two source strings, with the header defined in place
  // invert stays null on a device without images.
  cl_kernel scale = nullptr, grid = nullptr, single = nullptr, invert = nullptr;
  cl_sampler sampler = nullptr;
  // Whether the device supports images; it guards the image calls, the sampler and the invert
  // kernel.
  bool images = false;
  // Whether the platform's vendor string matches; it guards vendorExtension and one deprecated
  // call in work.
  bool vendor = false;
};

// ---- set-up: queries, sub-devices, programs, kernels, samplers ----

bool setUp(Sample& s) {
  cl_uint n = 0;
  if (!ok(clGetPlatformIDs(0, nullptr, &n), "clGetPlatformIDs") || n == 0) return false;
  std::vector<cl_platform_id> platforms(n);
  clGetPlatformIDs(n, platforms.data(), nullptr);
  s.platform = platforms[0];
  const cl_platform_info pinfos[] = {CL_PLATFORM_PROFILE, CL_PLATFORM_VERSION, CL_PLATFORM_NAME, CL_PLATFORM_VENDOR,
                                     CL_PLATFORM_EXTENSIONS};
  // The answers are dropped, as making the calls is the point.
  for (cl_platform_info i : pinfos) platformText(s.platform, i);
  const std::string vendor = platformText(s.platform, CL_PLATFORM_VENDOR);
  s.vendor = vendor == "TESSAVAR";
  printf("platform: %s (%s)\n", platformText(s.platform, CL_PLATFORM_NAME).c_str(), vendor.c_str());

  // The GPU first, any device otherwise.
  if (clGetDeviceIDs(s.platform, CL_DEVICE_TYPE_GPU, 1, &s.device, nullptr) != CL_SUCCESS &&
      !ok(clGetDeviceIDs(s.platform, CL_DEVICE_TYPE_ALL, 1, &s.device, nullptr), "clGetDeviceIDs"))
    return false;
  const cl_device_info dinfos[] = {CL_DEVICE_NAME, CL_DEVICE_VENDOR, CL_DRIVER_VERSION, CL_DEVICE_VERSION,
                                   CL_DEVICE_PROFILE, CL_DEVICE_EXTENSIONS, CL_DEVICE_BUILT_IN_KERNELS};
  for (cl_device_info i : dinfos) deviceText(s.device, i);
  cl_device_type type = 0;
  cl_uint units = 0;
  cl_bool imageSupport = CL_FALSE;
  size_t sizes[3] = {};
  ok(clGetDeviceInfo(s.device, CL_DEVICE_TYPE, sizeof type, &type, nullptr), "CL_DEVICE_TYPE");
  ok(clGetDeviceInfo(s.device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr), "compute units");
  ok(clGetDeviceInfo(s.device, CL_DEVICE_IMAGE_SUPPORT, sizeof imageSupport, &imageSupport, nullptr), "images");
  ok(clGetDeviceInfo(s.device, CL_DEVICE_MAX_WORK_ITEM_SIZES, sizeof sizes, sizes, nullptr), "work-item sizes");
  s.images = imageSupport == CL_TRUE;
  printf("device: %s (%s)\n", deviceText(s.device, CL_DEVICE_NAME).c_str(),
         (type & CL_DEVICE_TYPE_GPU) ? "GPU" : (type & CL_DEVICE_TYPE_CPU) ? "CPU" : "other");

  // Sub-devices, where the device can be partitioned.
  cl_uint maxSub = 0;
  // Unchecked: on failure maxSub stays 0 and the sub-devices are skipped.
  clGetDeviceInfo(s.device, CL_DEVICE_PARTITION_MAX_SUB_DEVICES, sizeof maxSub, &maxSub, nullptr);
  // At least 2 units keep units / 2 from being 0. With 8 units the partition asks for sub-devices
  // of 4, with 5 units for sub-devices of 2, one unit being left over.
  if (maxSub >= 2 && units >= 2) {
    // Two halves.
    const cl_device_partition_property props[] = {CL_DEVICE_PARTITION_EQUALLY,
                                                  static_cast<cl_device_partition_property>(units / 2), 0};
    cl_uint made = 0;
    if (ok(clCreateSubDevices(s.device, props, 0, nullptr, &made), "clCreateSubDevices (count)") && made > 0) {
      std::vector<cl_device_id> sub(made);
      if (ok(clCreateSubDevices(s.device, props, made, sub.data(), nullptr), "clCreateSubDevices")) {
        cl_device_id parent = nullptr;
        clGetDeviceInfo(sub[0], CL_DEVICE_PARENT_DEVICE, sizeof parent, &parent, nullptr);
        ok(clRetainDevice(sub[0]), "clRetainDevice");
        ok(clReleaseDevice(sub[0]), "clReleaseDevice");
        // Drops the creation references; the retain and release of the first one above cancel out.
        for (cl_device_id d : sub) clReleaseDevice(d);
      }
    }
  }

  // Shared by the create calls below, so it has to be checked before the next one overwrites it.
  cl_int e = CL_SUCCESS;
  const cl_context_properties cprops[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(s.platform), 0};
  s.context = clCreateContext(cprops, 1, &s.device, nullptr, nullptr, &e);
  if (!ok(e, "clCreateContext")) return false;
  cl_context byType = clCreateContextFromType(cprops, CL_DEVICE_TYPE_DEFAULT, nullptr, nullptr, &e);
  if (ok(e, "clCreateContextFromType")) {
    cl_uint devices = 0;
    ok(clGetContextInfo(byType, CL_CONTEXT_NUM_DEVICES, sizeof devices, &devices, nullptr), "clGetContextInfo");
    ok(clRetainContext(byType), "clRetainContext");
    clReleaseContext(byType);
    // Two releases, one for the creation and one for the retain.
    clReleaseContext(byType);
  }
  // Profiling must be on, or the clGetEventProfilingInfo calls in work would fail.
  const cl_queue_properties qprops[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0};
  s.queue = clCreateCommandQueueWithProperties(s.context, s.device, qprops, &e);
  if (!ok(e, "clCreateCommandQueueWithProperties")) return false;
  cl_command_queue_properties qp = 0;
  ok(clGetCommandQueueInfo(s.queue, CL_QUEUE_PROPERTIES, sizeof qp, &qp, nullptr), "clGetCommandQueueInfo");
  // A queue of the 1.x call without properties, only asked about.
  cl_command_queue plain = clCreateCommandQueue(s.context, s.device, 0, &e);
  if (ok(e, "clCreateCommandQueue")) {
    ok(clGetCommandQueueInfo(plain, CL_QUEUE_PROPERTIES, sizeof qp, &qp, nullptr), "its properties");
    clReleaseCommandQueue(plain);
  }

  // Program from two source strings (the header pasted in front as a third), then from its
  // binary; compile and link with a real header; built-in kernels; a build that fails.
  const std::string first = g_header + (strstr(kSourceA, "\n") + 1);
  const char* sources[] = {first.c_str(), kSourceB};
  s.program = clCreateProgramWithSource(s.context, 2, sources, nullptr, &e);
  if (!ok(e, "clCreateProgramWithSource") || !ok(clBuildProgram(s.program, 1, &s.device, "-cl-std=CL1.2 -cl-kernel-arg-info", nullptr, nullptr), "clBuildProgram"))
    return false;
  cl_build_status status;
  ok(clGetProgramBuildInfo(s.program, s.device, CL_PROGRAM_BUILD_STATUS, sizeof status, &status, nullptr), "build status");
  // One size is enough because the program belongs to a single device.
  size_t binarySize = 0;
  ok(clGetProgramInfo(s.program, CL_PROGRAM_BINARY_SIZES, sizeof binarySize, &binarySize, nullptr), "binary size");
  std::vector<unsigned char> binary(binarySize);
  // The binaries query fills an array of caller-owned pointers, so the size passed below is that
  // of the pointer array and not that of the binary.
  unsigned char* binaries[] = {binary.data()};
  if (binarySize && ok(clGetProgramInfo(s.program, CL_PROGRAM_BINARIES, sizeof binaries, binaries, nullptr), "binaries")) {
    const unsigned char* bin = binary.data();
    cl_int binStatus = CL_SUCCESS;
    cl_program fromBinary = clCreateProgramWithBinary(s.context, 1, &s.device, &binarySize, &bin, &binStatus, &e);
    if (ok(e, "clCreateProgramWithBinary")) {
      ok(clBuildProgram(fromBinary, 1, &s.device, nullptr, nullptr, nullptr), "build from binary");
      // The retain is matched by the first release; the second one ends the program.
      clRetainProgram(fromBinary);
      clReleaseProgram(fromBinary);
      clReleaseProgram(fromBinary);
    }
  }
  const char* headerSource = g_header.c_str();
  const char* partSource = kSourceA;
  cl_program header = clCreateProgramWithSource(s.context, 1, &headerSource, nullptr, &e);
  cl_program part = clCreateProgramWithSource(s.context, 1, &partSource, nullptr, &e);
  const char* headerName = "shared.h";
  // The header travels as a program object and is found by the name in headerName.
  if (ok(clCompileProgram(part, 1, &s.device, nullptr, 1, &header, &headerName, nullptr, nullptr), "clCompileProgram")) {
    cl_program linked = clLinkProgram(s.context, 1, &s.device, nullptr, 1, &part, nullptr, nullptr, &e);
    if (ok(e, "clLinkProgram")) clReleaseProgram(linked);
  }
  clReleaseProgram(part);
  clReleaseProgram(header);
  if (deviceText(s.device, CL_DEVICE_BUILT_IN_KERNELS).find("pocl.add.i8") != std::string::npos) {
    cl_program builtIn = clCreateProgramWithBuiltInKernels(s.context, 1, &s.device, "pocl.add.i8", &e);
    if (ok(e, "clCreateProgramWithBuiltInKernels")) {
      // A device may list built-in kernels its build cannot make (PoCL's CPU device among them).
      if (clBuildProgram(builtIn, 1, &s.device, nullptr, nullptr, nullptr) == CL_SUCCESS) {
        cl_kernel add = clCreateKernel(builtIn, "pocl.add.i8", &e);
        if (ok(e, "built-in kernel")) clReleaseKernel(add);
      }
      clReleaseProgram(builtIn);
    }
  }
  const char* broken = "kernel void broken(global int* a) { a[0] = no_such_name; }";
  cl_program bad = clCreateProgramWithSource(s.context, 1, &broken, nullptr, &e);
  // The source names an undeclared identifier, so any answer but CL_BUILD_PROGRAM_FAILURE counts
  // against the driver.
  expectError(clBuildProgram(bad, 1, &s.device, nullptr, nullptr, nullptr), CL_BUILD_PROGRAM_FAILURE, "a broken build");
  size_t logSize = 0;
  clGetProgramBuildInfo(bad, s.device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &logSize);
  clReleaseProgram(bad);
  // The program is already built, so the kernels below need no compiler.
  clUnloadPlatformCompiler(s.platform);

  // Kernels, their information and their arguments'.
  cl_kernel all[8] = {};
  cl_uint kernels = 0;
  ok(clCreateKernelsInProgram(s.program, 8, all, &kernels), "clCreateKernelsInProgram");
  for (cl_uint i = 0; i < kernels; ++i) clReleaseKernel(all[i]);
  // Again without asking for the count.
  if (ok(clCreateKernelsInProgram(s.program, kernels, all, nullptr), "clCreateKernelsInProgram (no count)"))
    for (cl_uint i = 0; i < kernels; ++i) clReleaseKernel(all[i]);
  s.scale = clCreateKernel(s.program, "scale", &e);
  s.grid = clCreateKernel(s.program, "grid", &e);
  s.single = clCreateKernel(s.program, "single", &e);
  if (s.images) s.invert = clCreateKernel(s.program, "invert", &e);
  if (!ok(e, "clCreateKernel")) return false;
  // The comma makes the creation run first and store its error in e, whose new value is then
  // compared.
  expectError((clCreateKernel(s.program, "no_such_kernel", &e), e), CL_INVALID_KERNEL_NAME, "an unknown kernel name");
  char name[64] = "";
  cl_uint args = 0;
  ok(clGetKernelInfo(s.scale, CL_KERNEL_FUNCTION_NAME, sizeof name, name, nullptr), "clGetKernelInfo");
  ok(clGetKernelInfo(s.scale, CL_KERNEL_NUM_ARGS, sizeof args, &args, nullptr), "kernel args");
  // The argument names exist because the program was built with -cl-kernel-arg-info; the answers
  // are not checked.
  for (cl_uint a = 0; a < args; ++a) {
    char argName[64] = "", typeName[64] = "";
    clGetKernelArgInfo(s.scale, a, CL_KERNEL_ARG_NAME, sizeof argName, argName, nullptr);
    clGetKernelArgInfo(s.scale, a, CL_KERNEL_ARG_TYPE_NAME, sizeof typeName, typeName, nullptr);
  }
  size_t group = 0;
  ok(clGetKernelWorkGroupInfo(s.grid, s.device, CL_KERNEL_WORK_GROUP_SIZE, sizeof group, &group, nullptr),
     "clGetKernelWorkGroupInfo");
  ok(clRetainKernel(s.scale), "clRetainKernel");
  clReleaseKernel(s.scale);

  // Samplers, both ways.
  if (s.images) {
    s.sampler = clCreateSampler(s.context, CL_FALSE, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_NEAREST, &e);
    ok(e, "clCreateSampler");
    // The addressing mode is left out on purpose of the list, so the query below answers OpenCL's
    // default for it.
    const cl_sampler_properties sp[] = {CL_SAMPLER_NORMALIZED_COORDS, CL_FALSE, CL_SAMPLER_FILTER_MODE, CL_FILTER_NEAREST, 0};
    cl_sampler other = clCreateSamplerWithProperties(s.context, sp, &e);
    if (ok(e, "clCreateSamplerWithProperties")) {
      cl_addressing_mode mode = 0;
      ok(clGetSamplerInfo(other, CL_SAMPLER_ADDRESSING_MODE, sizeof mode, &mode, nullptr), "clGetSamplerInfo");
      clRetainSampler(other);
      clReleaseSampler(other);
      clReleaseSampler(other);
    }
  }
  // A bad size.
  expectError((clCreateBuffer(s.context, CL_MEM_READ_WRITE, 0, nullptr, &e), e), CL_INVALID_BUFFER_SIZE, "a zero-sized buffer");
  return true;
}

// ---- the images of every kind, once ----

void images(Sample& s) {
  // Without image support the calls below would only produce errors.
  if (!s.images) return;
  cl_int e = CL_SUCCESS;
  const cl_image_format rgba{CL_RGBA, CL_UNSIGNED_INT8};
  cl_uint formats = 0;
  ok(clGetSupportedImageFormats(s.context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &formats),
     "clGetSupportedImageFormats");
  // The whole lists for 2D and 3D images.
  for (cl_mem_object_type type : {CL_MEM_OBJECT_IMAGE2D, CL_MEM_OBJECT_IMAGE3D}) {
    cl_uint count = 0;
    // Asks for the count first to size the list; a count of 0 skips the second call.
    clGetSupportedImageFormats(s.context, CL_MEM_READ_WRITE, type, 0, nullptr, &count);
    std::vector<cl_image_format> list(count);
    if (count) ok(clGetSupportedImageFormats(s.context, CL_MEM_READ_WRITE, type, count, list.data(), nullptr), "the formats");
  }
  // 512 bytes, the size of the largest kind below: 16 x 8 texels of 4 bytes. The images copy from
  // here, so a kind with more than 128 texels would need a larger array.
  std::vector<unsigned char> texels(16 * 8 * 4);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<unsigned char>(i);
  // Extents that a kind does not use are 0.
  struct Kind {
    cl_mem_object_type type;
    size_t w, h, d, layers;
  } kinds[] = {{CL_MEM_OBJECT_IMAGE1D, 64, 0, 0, 0},
               {CL_MEM_OBJECT_IMAGE2D, 16, 8, 0, 0},
               {CL_MEM_OBJECT_IMAGE3D, 8, 4, 2, 0},
               {CL_MEM_OBJECT_IMAGE1D_ARRAY, 16, 0, 0, 4},
               {CL_MEM_OBJECT_IMAGE2D_ARRAY, 8, 4, 0, 2}};
  for (const Kind& k : kinds) {
    // Zeroed so that the pitches are 0, which tells OpenCL that the rows in texels are packed.
    cl_image_desc desc{};
    desc.image_type = k.type;
    desc.image_width = k.w;
    desc.image_height = k.h;
    desc.image_depth = k.d;
    desc.image_array_size = k.layers;
    cl_mem image = clCreateImage(s.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, &rgba, &desc, texels.data(), &e);
    if (!ok(e, "clCreateImage")) continue;
    size_t width = 0;
    ok(clGetImageInfo(image, CL_IMAGE_WIDTH, sizeof width, &width, nullptr), "clGetImageInfo");
    clReleaseMemObject(image);
  }
  // The deprecated calls take the extents as arguments; the last number before the null host
  // pointer is a pitch of 0.
  cl_mem old2d = clCreateImage2D(s.context, CL_MEM_READ_ONLY, &rgba, 16, 8, 0, nullptr, &e);
  if (ok(e, "clCreateImage2D")) clReleaseMemObject(old2d);
  cl_mem old3d = clCreateImage3D(s.context, CL_MEM_READ_ONLY, &rgba, 8, 4, 2, 0, 0, nullptr, &e);
  if (ok(e, "clCreateImage3D")) clReleaseMemObject(old3d);
}

// ---- the kernel work, repeated: every result goes into the checksum ----

void CL_CALLBACK eventDone(cl_event, cl_int, void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); }
// Like eventDone it counts into an atomic, since the driver may call it on a thread of its own.
void CL_CALLBACK memGone(cl_mem, void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); }
// Works on the driver's copy of the argument block, which is a single pointer. The first 16 values
// change in place: work leaves 256 in the first, which becomes 513.
void CL_CALLBACK nativeWork(void* args) {
  int* p = *static_cast<int**>(args);  // the buffer's host address, put in place by the driver
  for (int i = 0; i < 16; ++i) p[i] = p[i] * 2 + 1;
}

// Makes fresh buffers from fixed inputs on each call and hashes what it reads back, so no
// iteration depends on the buffers of the one before. The order of the sum.add calls is part of
// the checksum. Errors are counted and the work goes on.
uint32_t work(Sample& s, bool native) {
  Checksum sum;
  cl_int e = CL_SUCCESS;
  const size_t n = 256;
  std::vector<int> input(n), output(n, 0);
  // A fixed sequence below 97: i = 4 gives 124 % 97 = 27.
  for (size_t i = 0; i < n; ++i) input[i] = static_cast<int>(i * 31 % 97);
  cl_mem in = clCreateBuffer(s.context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, n * 4, input.data(), &e);
  cl_mem out = clCreateBuffer(s.context, CL_MEM_READ_WRITE, n * 4, nullptr, &e);
  // Serves as the storage of host, so it must outlive that buffer, which is released at the end of
  // this function.
  std::vector<int> hostMem(n, 3);
  cl_mem host = clCreateBuffer(s.context, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, n * 4, hostMem.data(), &e);
  // Offset and size in bytes: sub covers the values 64 to 127 of out.
  const cl_buffer_region region{64 * 4, 64 * 4};
  cl_mem sub = clCreateSubBuffer(out, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &region, &e);
  ok(e, "clCreateSubBuffer");
  // The callbacks get pointers to these, so both must have run before the function returns.
  std::atomic<int> gone{0}, done{0};
  // Runs when sub is destroyed; the count is checked at the very end.
  ok(clSetMemObjectDestructorCallback(sub, memGone, &gone), "clSetMemObjectDestructorCallback");
  size_t size = 0;
  ok(clGetMemObjectInfo(sub, CL_MEM_SIZE, sizeof size, &size, nullptr), "clGetMemObjectInfo");

  // NDRange in one dimension, behind a user event; its event's callback and profiling.
  cl_event user = clCreateUserEvent(s.context, &e), launch = nullptr;
  const int factor = 3;
  ok(clSetKernelArg(s.scale, 0, sizeof in, &in), "clSetKernelArg");
  clSetKernelArg(s.scale, 1, sizeof out, &out);
  clSetKernelArg(s.scale, 2, sizeof factor, &factor);
  const size_t global1 = n;
  // Waits for user, so the kernel cannot have finished when its callback is set on the next line.
  ok(clEnqueueNDRangeKernel(s.queue, s.scale, 1, nullptr, &global1, nullptr, 1, &user, &launch), "NDRange 1D");
  ok(clSetEventCallback(launch, CL_COMPLETE, eventDone, &done), "clSetEventCallback");
  // Must come before the wait, which would otherwise never return.
  ok(clSetUserEventStatus(user, CL_COMPLETE), "clSetUserEventStatus");
  ok(clWaitForEvents(1, &launch), "clWaitForEvents");
  cl_ulong start = 0, end = 0;
  // The times differ from run to run and so stay out of the checksum.
  ok(clGetEventProfilingInfo(launch, CL_PROFILING_COMMAND_START, sizeof start, &start, nullptr), "profiling");
  clGetEventProfilingInfo(launch, CL_PROFILING_COMMAND_END, sizeof end, &end, nullptr);
  cl_int execStatus = 0;
  ok(clGetEventInfo(launch, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof execStatus, &execStatus, nullptr), "clGetEventInfo");
  // A blocking read, so output is complete when it is hashed.
  ok(clEnqueueReadBuffer(s.queue, out, CL_TRUE, 0, n * 4, output.data(), 0, nullptr, nullptr), "read");
  sum.add(output);
  printRead("out", output);

  // NDRange in two dimensions with local memory, and a task.
  std::vector<int> gridOut(16 * 8);
  cl_mem gridBuf = clCreateBuffer(s.context, CL_MEM_WRITE_ONLY, gridOut.size() * 4, nullptr, &e);
  cl_mem_flags gridFlags = 0;
  ok(clGetMemObjectInfo(gridBuf, CL_MEM_FLAGS, sizeof gridFlags, &gridFlags, nullptr), "its flags");
  clSetKernelArg(s.grid, 0, sizeof gridBuf, &gridBuf);
  // A size with a null pointer reserves local memory: 16 bytes, one int for each of the 4
  // work-items in a group.
  clSetKernelArg(s.grid, 1, 4 * 4, nullptr);
  // 16 / 4 times 8 / 1 makes 32 work-groups.
  const size_t global2[2] = {16, 8}, local2[2] = {4, 1};
  ok(clEnqueueNDRangeKernel(s.queue, s.grid, 2, nullptr, global2, local2, 0, nullptr, nullptr), "NDRange 2D");
  clSetKernelArg(s.single, 0, sizeof host, &host);
  // What the task leaves in host never reaches the checksum, because the write below replaces the
  // whole buffer.
  ok(clEnqueueTask(s.queue, s.single, 0, nullptr, nullptr), "clEnqueueTask");
  ok(clEnqueueReadBuffer(s.queue, gridBuf, CL_TRUE, 0, gridOut.size() * 4, gridOut.data(), 0, nullptr, nullptr), "read grid");
  sum.add(gridOut);
  printRead("grid", gridOut);

  // Writes, copies, rectangles, fills, maps.
  cl_event written = nullptr;
  // Read by a write that does not block, so it has to stay alive and unchanged until the queue has
  // passed that command.
  std::vector<int> pattern(n);
  for (size_t i = 0; i < n; ++i) pattern[i] = static_cast<int>(n - i);
  ok(clEnqueueWriteBuffer(s.queue, host, CL_FALSE, 0, n * 4, pattern.data(), 0, nullptr, &written), "write");
  // Copies the first 128 values and waits for the write explicitly.
  ok(clEnqueueCopyBuffer(s.queue, host, out, 0, 0, 128 * 4, 1, &written, nullptr), "copy");
  // The first coordinate is in bytes, the others in rows and slices. With rows of 64 bytes, other
  // starts at 2 * 64 + 16 = 144 bytes, the value 36 of the buffer; rect is 8 values wide and 4
  // rows high.
  const size_t origin[3] = {0, 0, 0}, other[3] = {4 * 4, 2, 0}, rect[3] = {8 * 4, 4, 1};
  ok(clEnqueueCopyBufferRect(s.queue, in, out, origin, other, rect, 16 * 4, 0, 16 * 4, 0, 0, nullptr, nullptr), "copy rect");
  std::vector<int> rectOut(8 * 4, 0), rectIn(8 * 4, 9);
  // Writes 9s over the rectangle just copied. The buffer's rows are 64 bytes apart, those of the
  // packed host array 32.
  ok(clEnqueueWriteBufferRect(s.queue, out, CL_TRUE, other, origin, rect, 16 * 4, 0, 8 * 4, 0, rectIn.data(), 0, nullptr, nullptr),
     "write rect");
  // Reads rows 0 to 3, columns 0 to 7. The 9s went to rows 2 to 5, columns 4 to 11, so the two
  // overlap in 2 rows of 4 and rectOut holds eight 9s.
  ok(clEnqueueReadBufferRect(s.queue, out, CL_TRUE, origin, origin, rect, 16 * 4, 0, 8 * 4, 0, rectOut.data(), 0, nullptr, nullptr),
     "read rect");
  sum.add(rectOut);
  const int fill = 0x5a5a;
  // Goes through the sub-buffer but lands in out, at its values 64 to 95, and is seen by the map
  // below.
  ok(clEnqueueFillBuffer(s.queue, sub, &fill, sizeof fill, 0, 32 * 4, 0, nullptr, nullptr), "fill");
  cl_event mapped = nullptr;
  auto* view = static_cast<int*>(clEnqueueMapBuffer(s.queue, out, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, 0, n * 4, 0,
                                                    nullptr, &mapped, &e));
  if (ok(e, "clEnqueueMapBuffer")) {
    sum.add(view, n * 4);
    // Comes after the hashing, so it shows only in the later read of out, where the first value is
    // 257 in place of 256.
    view[0] += 1;
    // The change made through view is sure to reach the buffer only once it is unmapped.
    ok(clEnqueueUnmapMemObject(s.queue, out, view, 0, nullptr, nullptr), "unmap");
  }
  const cl_mem migrate[] = {in, out};
  ok(clEnqueueMigrateMemObjects(s.queue, 2, migrate, 0, 0, nullptr, nullptr), "migrate");

  // Markers, barriers and wait lists, new and old.
  cl_event marker = nullptr, barrier = nullptr, oldMarker = nullptr;
  // The events form a chain: the marker waits for the map, the barrier for the marker.
  ok(clEnqueueMarkerWithWaitList(s.queue, 1, &mapped, &marker), "marker");
  ok(clEnqueueBarrierWithWaitList(s.queue, 1, &marker, &barrier), "barrier");
  ok(clEnqueueMarker(s.queue, &oldMarker), "clEnqueueMarker");
  // PoCL ends the process on this call (it does not implement it); the vendor's driver has it.
  if (s.vendor) ok(clEnqueueWaitForEvents(s.queue, 1, &oldMarker), "clEnqueueWaitForEvents");
  ok(clEnqueueBarrier(s.queue), "clEnqueueBarrier");

  // A native kernel over the USE_HOST_PTR buffer, where the device runs them.
  if (native) {
    int* placeholder = nullptr;
    // Points at the place inside the argument block where the driver has to put the buffer's host
    // address.
    const void* where = &placeholder;
    ok(clEnqueueNativeKernel(s.queue, nativeWork, &placeholder, sizeof placeholder, 1, &host, &where, 0, nullptr, nullptr),
       "clEnqueueNativeKernel");
  }
  ok(clFlush(s.queue), "clFlush");
  // Ends all commands so far, so the results below include the native kernel's.
  ok(clFinish(s.queue), "clFinish");
  std::vector<int> hostOut(n);
  ok(clEnqueueReadBuffer(s.queue, host, CL_TRUE, 0, n * 4, hostOut.data(), 0, nullptr, nullptr), "read host");
  sum.add(hostOut);
  printRead("host", hostOut);
  ok(clEnqueueReadBuffer(s.queue, out, CL_TRUE, 0, n * 4, output.data(), 0, nullptr, nullptr), "read out");
  sum.add(output);
  printRead("out", output);

  // An image inverted by a kernel, copied to a buffer and back.
  if (s.images && s.invert) {
    const cl_image_format rgba{CL_RGBA, CL_UNSIGNED_INT8};
    std::vector<unsigned char> texels(16 * 8 * 4), back(texels.size());
    // The bytes wrap at 256: i = 52 gives 260, stored as 4.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<unsigned char>(i * 5);
    cl_image_desc desc{};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = 16;
    desc.image_height = 8;
    cl_mem src = clCreateImage(s.context, CL_MEM_READ_ONLY, &rgba, &desc, nullptr, &e);
    cl_mem dst = clCreateImage(s.context, CL_MEM_READ_WRITE, &rgba, &desc, nullptr, &e);
    cl_mem staging = clCreateBuffer(s.context, CL_MEM_READ_WRITE, texels.size(), nullptr, &e);
    // r is the region of the transfers and, by its first two entries, the global size of the
    // launch.
    const size_t o[3] = {0, 0, 0}, r[3] = {16, 8, 1};
    ok(clEnqueueWriteImage(s.queue, src, CL_FALSE, o, r, 0, 0, texels.data(), 0, nullptr, nullptr), "write image");
    clSetKernelArg(s.invert, 0, sizeof src, &src);
    clSetKernelArg(s.invert, 1, sizeof dst, &dst);
    clSetKernelArg(s.invert, 2, sizeof s.sampler, &s.sampler);
    ok(clEnqueueNDRangeKernel(s.queue, s.invert, 2, nullptr, r, nullptr, 0, nullptr, nullptr), "invert");
    ok(clEnqueueCopyImageToBuffer(s.queue, dst, staging, o, r, 0, 0, nullptr, nullptr), "image to buffer");
    // From here src holds the inverted texels instead of the ones written at first.
    ok(clEnqueueCopyBufferToImage(s.queue, staging, src, 0, o, r, 0, nullptr, nullptr), "buffer to image");
    // Given as unsigned integers because the image format is an unsigned integer one.
    const cl_uint4 color = {{1, 2, 3, 4}};
    const size_t corner[3] = {0, 0, 0}, small[3] = {2, 2, 1};
    ok(clEnqueueFillImage(s.queue, dst, &color, corner, small, 0, nullptr, nullptr), "fill image");
    ok(clEnqueueCopyImage(s.queue, dst, src, corner, corner, small, 0, nullptr, nullptr), "copy image");
    // Reads the inverted picture with its 2 x 2 corner replaced by the fill colour, so one read
    // checks the kernel, both copies through staging, the fill and the image copy.
    ok(clEnqueueReadImage(s.queue, src, CL_TRUE, o, r, 0, 0, back.data(), 0, nullptr, nullptr), "read image");
    sum.add(back);
    printRead("image", back);
    size_t rowPitch = 0;
    auto* texView = static_cast<unsigned char*>(
        clEnqueueMapImage(s.queue, dst, CL_TRUE, CL_MAP_READ, o, r, &rowPitch, nullptr, 0, nullptr, nullptr, &e));
    if (ok(e, "clEnqueueMapImage")) {
      // Hashes 64 bytes per row and steps by the pitch, since a driver may pad its rows and the
      // padding must not enter the checksum.
      for (size_t y = 0; y < 8; ++y) sum.add(texView + y * rowPitch, 16 * 4);
      clEnqueueUnmapMemObject(s.queue, dst, texView, 0, nullptr, nullptr);
    }
    // Lets the unmap finish before the images are released.
    clFinish(s.queue);
    for (cl_mem m : {src, dst, staging}) clReleaseMemObject(m);
  }

  for (cl_event ev : {user, launch, written, mapped, marker, barrier, oldMarker}) clReleaseEvent(ev);
  // The pair cancels out; the loop below drops the last reference to sub, ahead of its parent out.
  clRetainMemObject(sub);
  clReleaseMemObject(sub);
  for (cl_mem m : {sub, in, out, host, gridBuf}) clReleaseMemObject(m);
  // ok serves here only to report and count a callback that did not run exactly once.
  if (done.load() != 1) ok(CL_INVALID_EVENT, "the event callback");
  if (gone.load() != 1) ok(CL_INVALID_MEM_OBJECT, "the destructor callback");
  return sum.h;
}

// ---- the maker's extension, where the platform offers it (outside the checksums) ----

void vendorExtension(Sample& s) {
  if (!s.vendor) return;
  // The calls are declared here with plain pointers for the extension's handles; the order and
  // number of the parameters must match the driver's functions.
  typedef void* (*Create)(cl_context, cl_device_id, cl_uint, void* const*, cl_int*);
  typedef cl_int (*Marker)(cl_command_queue, void*, cl_uint, const cl_event*, cl_event*);
  typedef cl_int (*Read)(cl_command_queue, void*, cl_bool, void*, cl_uint, const cl_event*, cl_event*);
  typedef cl_int (*Release)(void*);
  auto proc = [&](const char* name) { return clGetExtensionFunctionAddressForPlatform(s.platform, name); };
  auto create = reinterpret_cast<Create>(proc("clCreatePerfMonitorTSVR"));
  auto begin = reinterpret_cast<Marker>(proc("clEnqueueBeginPerfMonitorTSVR"));
  auto endMonitor = reinterpret_cast<Marker>(proc("clEnqueueEndPerfMonitorTSVR"));
  auto read = reinterpret_cast<Read>(proc("clEnqueueReadPerfMonitorTSVR"));
  auto release = reinterpret_cast<Release>(proc("clReleasePerfMonitorTSVR"));
  // If one function cannot be found the whole step is skipped without counting a failure.
  if (!create || !begin || !endMonitor || !read || !release) return;
  // Counter handles with the group in the upper four bits and the counter in the lower: kernels
  // enqueued and work-items enqueued.
  void* const counters[] = {reinterpret_cast<void*>(0x11), reinterpret_cast<void*>(0x12)};
  cl_int e = CL_SUCCESS;
  void* monitor = create(s.context, s.device, 2, counters, &e);
  if (!ok(e, "clCreatePerfMonitorTSVR")) return;
  // Two entries of 12 bytes: a 32-bit handle followed by a 64-bit value.
  unsigned char before[24] = {}, after[24] = {};
  cl_int zero = 0;
  cl_mem buffer = clCreateBuffer(s.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, 4, &zero, &e);
  // Rebinds the kernel's argument; work sets it again before it uses the kernel.
  clSetKernelArg(s.single, 0, sizeof buffer, &buffer);
  begin(s.queue, monitor, 0, nullptr, nullptr);
  // Does not block, so before may be written at any time up to the blocking read below.
  read(s.queue, monitor, CL_FALSE, before, 0, nullptr, nullptr);
  clEnqueueTask(s.queue, s.single, 0, nullptr, nullptr);
  ok(read(s.queue, monitor, CL_TRUE, after, 0, nullptr, nullptr), "clEnqueueReadPerfMonitorTSVR");
  endMonitor(s.queue, monitor, 0, nullptr, nullptr);
  clFinish(s.queue);
  uint64_t b = 0, a = 0;
  // The first entry's value begins at byte 4, which is not aligned for a 64-bit load, hence the
  // copy.
  memcpy(&b, before + 4, 8);
  memcpy(&a, after + 4, 8);
  // The counts run on across the process, so only their difference tells what happened between the
  // two reads, here one task.
  printf("vendor monitor: %llu kernel(s) between reads\n", static_cast<unsigned long long>(a - b));
  release(monitor);
  clReleaseMemObject(buffer);
}

}  // namespace

// Returns 2 for bad options, 1 if the set-up or any counted call failed and 0 otherwise. The
// options are read first because setUp builds the program from g_header.
int main(int argc, char** argv) {
  long iterations = 1, pauseMs = 0;
  for (int i = 1; i < argc; ++i) {
    char* endp = nullptr;
    // An option that lacks its value as the last argument fails this test and ends at the usage
    // line.
    if (!strcmp(argv[i], "--iterations") && i + 1 < argc) {
      iterations = strtol(argv[++i], &endp, 10);
      // A character left at endp rejects input such as "5x"; numbers too large for a long are
      // clamped by strtol and fail the range test.
      if (*endp || iterations < 1 || iterations > 1000000) {
        fprintf(stderr, "y3d_cl_sample: --iterations needs a number from 1 to 1000000\n");
        return 2;
      }
    } else if (!strcmp(argv[i], "--pause-ms") && i + 1 < argc) {
      pauseMs = strtol(argv[++i], &endp, 10);
      // The upper limit also keeps the microseconds small: 60000 * 1000 fits in 32 bits.
      if (*endp || pauseMs < 0 || pauseMs > 60000) {
        fprintf(stderr, "y3d_cl_sample: --pause-ms needs a number from 0 to 60000\n");
        return 2;
      }
    } else if (!strcmp(argv[i], "--print-reads")) {
      g_printReads = true;
    } else if (!strcmp(argv[i], "--offset") && i + 1 < argc) {
      const long offset = strtol(argv[++i], &endp, 10);
      if (*endp || offset < -1000 || offset > 1000) {
        fprintf(stderr, "y3d_cl_sample: --offset needs a number from -1000 to 1000\n");
        return 2;
      }
      // --offset 9 makes the header "#define OFFSET 9", used by both the pasted and the compiled
      // form of the program.
      g_header = "#define OFFSET " + std::to_string(offset) + "\n";
    } else {
      fprintf(stderr, "usage: y3d_cl_sample [--iterations N] [--pause-ms M] [--print-reads] [--offset K]\n");
      return 2;
    }
  }
  Sample s;
  if (!setUp(s)) {
    fprintf(stderr, "y3d_cl_sample: no usable OpenCL platform\n");
    return 1;
  }
  images(s);
  vendorExtension(s);
  // Stays 0 if the query fails, and the native kernel is then left out.
  cl_device_exec_capabilities caps = 0;
  clGetDeviceInfo(s.device, CL_DEVICE_EXECUTION_CAPABILITIES, sizeof caps, &caps, nullptr);
  uint32_t last = 0;
  for (long i = 0; i < iterations; ++i) {
    last = work(s, (caps & CL_EXEC_NATIVE_KERNEL) != 0);
    printf("iteration %ld checksum %08x\n", i, last);
    // Brings the line out before the pause even when the output is a pipe or a file.
    fflush(stdout);
    // No pause follows the last iteration.
    if (pauseMs && i + 1 < iterations) usleep(static_cast<useconds_t>(pauseMs) * 1000);
  }
  printf("checksum %08x\n", last);
  clUnloadCompiler();
  clGetExtensionFunctionAddress("clIcdGetPlatformIDsKHR");
  // invert is null on a device without images, as is the sampler below.
  for (cl_kernel k : {s.scale, s.grid, s.single, s.invert})
    if (k) clReleaseKernel(k);
  if (s.sampler) clReleaseSampler(s.sampler);
  clReleaseProgram(s.program);
  clReleaseCommandQueue(s.queue);
  clReleaseContext(s.context);
  if (g_failures) fprintf(stderr, "y3d_cl_sample: %d call(s) failed\n", g_failures);
  return g_failures ? 1 : 0;
}

// Every OpenCL API record the layer writes, against the layouts written down below from the
// system's own tables (never read from the layer's): each shim is called once with arguments
// that tell its fields apart, on a spy driver that answers a known status or handle and stores
// a known errcode value, and its record's block is compared word by word. The two rewrites are
// checked on what the spy received, with an instance and without one.
//
// Runs in a process of its own: the spy's handles are registered by the shims like real ones.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cl_instance_fixture.h"

extern "C" {
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) Y_CL_DECLARE_##shim(ret, name, params)
#define Y_CL_DECLARE_0(ret, name, params)
#define Y_CL_DECLARE_1(ret, name, params) ret yCLShimAPI_##name params;
#include "cl.def"
#undef Y_CL_DECLARE_0
#undef Y_CL_DECLARE_1
}

namespace {

using namespace y3dcltest;

// The layouts: token number, block size and the fields after the size word.
//   aK  argument K as its low 32 bits        wK  argument K at 64 bits (two words)
//   0   a zero word (padding, reserved)      r   the result's low 32 bits
//   rb  the low byte of the answered address e   the errcode value
//   s   the returned size                    d   the data bytes
//   k   the count stored through the count pointer
//   *K.i  word i of what argument K points at (its cl_image_format or cl_image_desc, or a size_t
//         array's low words at 2i)
//   zN  N zero words
// An enqueue's event output is recorded as its event word: 0 for the calls the spy fails.
struct Layout {
  const char* name;
  uint32_t number;
  uint32_t size;
  const char* fields;
};

// clang-format off
const Layout kLayouts[] = {
    // queries
    {"clGetPlatformInfo", 0x0003, 32, "a0 a1 a2 a3 a4 r s"},
    {"clGetDeviceInfo", 0x0005, 32, "a0 a1 a2 a3 a4 r s"},
    {"clGetContextInfo", 0x000A, 32, "a0 a1 a2 a3 a4 r s"},
    {"clGetCommandQueueInfo", 0x000E, 32, "a0 a1 a2 a3 a4 r s"},
    {"clGetMemObjectInfo", 0x0017, 32, "a0 a1 a2 a3 a4 r s"},
    {"clGetImageInfo", 0x0018, 32, "a0 a1 a2 a3 a4 r s"},
    {"clGetSamplerInfo", 0x001D, 32, "a0 a1 a2 a3 a4 r s"},
    {"clGetProgramInfo", 0x0024, 32, "a0 a1 a2 a3 a4 r s"},
    {"clGetKernelInfo", 0x002B, 32, "a0 a1 a2 a3 a4 r s"},
    {"clGetEventInfo", 0x002E, 32, "a0 a1 a2 a3 a4 r s"},
    {"clGetEventProfilingInfo", 0x0034, 32, "a0 a1 a2 a3 a4 r s"},
    {"clGetGLTextureInfo", 0x0065, 32, "a0 a1 a2 a3 a4 r s"},
    {"clGetGLContextInfoKHR", 0x0068, 32, "a0 a1 a2 a3 a4 r s"},
    {"clGetPerfMonitorInfoTSVR", 0x0072, 32, "a0 a1 a2 a3 a4 r s"},
    {"clGetProgramBuildInfo", 0x0025, 36, "a0 a1 a2 a3 a4 a5 r s"},
    {"clGetKernelWorkGroupInfo", 0x002C, 36, "a0 a1 a2 a3 a4 a5 r s"},
    {"clGetPerfMonitorGroupInfoTSVR", 0x006A, 36, "a0 a1 a2 a3 a4 a5 r s"},
    {"clGetPerfMonitorCounterInfoTSVR", 0x006B, 36, "a0 a1 a2 a3 a4 a5 r s"},
    {"clGetDeviceImageInfoTSVR", 0x0075, 44, "a0 a1 a2 a3 a4 a5 a6 a7 r s"},
    {"clGetKernelArgInfo", 0x0054, 32, "a0 a1 a2 a3 a4 a5 r"},
    // arrays
    {"clGetPlatformIDs", 0x0002, 24, "a0 a1 a2 r d"},
    {"clGetDeviceIDs", 0x0004, 40, "0 w1 a0 a2 a3 a4 r d"},
    {"clGetSupportedImageFormats", 0x0016, 48, "0 w1 w4 a0 a2 a3 a5 r d"},
    // one handle
    {"clRetainContext", 0x0008, 12, "a0 r"},
    {"clReleaseContext", 0x0009, 12, "a0 r"},
    {"clRetainCommandQueue", 0x000C, 12, "a0 r"},
    {"clReleaseCommandQueue", 0x000D, 12, "a0 r"},
    {"clRetainMemObject", 0x0014, 12, "a0 r"},
    {"clReleaseMemObject", 0x0015, 12, "a0 r"},
    {"clRetainSampler", 0x001B, 12, "a0 r"},
    {"clReleaseSampler", 0x001C, 12, "a0 r"},
    {"clRetainProgram", 0x0020, 12, "a0 r"},
    {"clReleaseProgram", 0x0021, 12, "a0 r"},
    {"clRetainKernel", 0x0028, 12, "a0 r"},
    {"clReleaseKernel", 0x0029, 12, "a0 r"},
    {"clRetainEvent", 0x0030, 12, "a0 r"},
    {"clReleaseEvent", 0x0031, 12, "a0 r"},
    {"clFlush", 0x0035, 12, "a0 r"},
    {"clFinish", 0x0036, 12, "a0 r"},
    {"clEnqueueBarrier", 0x004A, 12, "a0 r"},
    {"clRetainDevice", 0x004D, 12, "a0 r"},
    {"clReleaseDevice", 0x004E, 12, "a0 r"},
    {"clUnloadPlatformCompiler", 0x0053, 12, "a0 r"},
    {"clReleaseDeviceEXT", 0x005C, 12, "a0 r"},
    {"clRetainDeviceEXT", 0x005D, 12, "a0 r"},
    {"clRetainPerfMonitorTSVR", 0x006D, 12, "a0 r"},
    {"clReleasePerfMonitorTSVR", 0x006E, 12, "a0 r"},
    {"clUnloadCompiler", 0x0023, 8, "r"},
    // the others
    {"clSetCommandQueueProperty", 0x000F, 40, "0 w1 w3 a0 a2 r 0"},
    {"clSetMemObjectDestructorCallback", 0x001A, 20, "a0 a1 a2 r"},
    {"clWaitForEvents", 0x002D, 20, "a0 a1 r d"},
    {"clSetUserEventStatus", 0x0032, 16, "a0 a1 r"},
    {"clSetEventCallback", 0x0033, 24, "a0 a1 a2 a3 r"},
    {"clGetExtensionFunctionAddress", 0x004B, 16, "a0 rb d"},
    {"clGetExtensionFunctionAddressForPlatform", 0x005B, 12, "a0 a1"},
    {"clIcdGetPlatformIDsKHR", 0x005F, 20, "a0 a1 a2 r"},
    {"clGetGLObjectInfo", 0x0064, 20, "a0 a1 a2 r"},
    // the creation calls
    {"clCreateContext", 0x0006, 36, "a0 a1 a2 a3 a4 a5 e r"},
    {"clCreateContextFromType", 0x0007, 40, "0 w1 a0 a2 a3 a4 e r"},
    {"clCreateCommandQueue", 0x000B, 40, "0 w2 a0 a1 a3 e r 0"},
    {"clCreateBuffer", 0x0010, 48, "0 w1 a0 a2 a3 a4 e r d 0"},
    {"clCreateSubBuffer", 0x0011, 40, "0 w1 a0 a2 a3 a4 e r"},
    {"clCreateImage2D", 0x0012, 56, "0 w1 w2 a0 a3 a4 a5 a6 a7 e r"},
    {"clCreateImage3D", 0x0013, 64, "0 w1 w2 a0 a3 a4 a5 a6 a7 a8 a9 e r"},
    {"clCreateImage", 0x004F, 80, "a0 a1 *2.0 *2.1 0 *3.0 *3.2 *3.4 *3.6 *3.8 *3.10 *3.12 *3.14 *3.15 *3.16 a4 a5 r e"},
    {"clCreateSampler", 0x0019, 32, "a0 a1 a2 a3 a4 e r"},
    {"clCreateProgramWithSource", 0x001E, 32, "a0 a1 a2 a3 a4 e r"},
    {"clCreateProgramWithBinary", 0x001F, 44, "a0 a1 a2 a3 a4 a5 a6 e d r"},
    {"clCreateProgramWithBuiltInKernels", 0x0050, 28, "a0 a1 a2 a3 a4 e"},
    {"clBuildProgram", 0x0022, 36, "a0 a1 a2 a3 a4 a5 r d"},
    {"clCompileProgram", 0x0051, 44, "a0 a1 a2 a3 a4 a5 a6 a7 a8 r"},
    {"clLinkProgram", 0x0052, 48, "a0 a1 a2 a3 a4 a5 a6 a7 a8 e r"},
    {"clCreateKernel", 0x0026, 24, "a0 a1 a2 e r"},
    {"clCreateKernelsInProgram", 0x0027, 28, "a0 a1 a2 a3 k r"},
    {"clCreateUserEvent", 0x002F, 20, "a0 a1 r e"},
    {"clCreateSubDevices", 0x004C, 40, "0 w1 a0 a2 a3 a4 r 0"},
    {"clCreateSubDevicesEXT", 0x005E, 40, "0 w1 a0 a2 a3 a4 r 0"},
    {"clCreateFromGLBuffer", 0x0060, 40, "0 w1 a0 a2 a3 r e 0"},
    {"clCreateFromGLTexture", 0x0073, 48, "0 w1 a0 a2 a3 a4 a5 e r 0"},
    {"clCreateFromGLTexture2D", 0x0061, 48, "0 w1 a0 a2 a3 a4 a5 e r 0"},
    {"clCreateFromGLTexture3D", 0x0062, 48, "0 w1 a0 a2 a3 a4 a5 e r 0"},
    {"clCreateFromGLRenderbuffer", 0x0063, 40, "0 w1 a0 a2 a3 e r 0"},
    {"clCreateEventFromGLsyncKHR", 0x0069, 24, "a0 a1 a2 r e"},
    {"clCreatePerfMonitorTSVR", 0x006C, 32, "a0 a1 a2 a3 a4 e r"},
    {"clCreateBufferFromImageTSVR", 0x0074, 32, "0 a0 a2 e r w1"},
    // the enqueue calls and clSetKernelArg
    {"clEnqueueReadBuffer", 0x0037, 44, "a0 a1 a2 a3 a4 a5 a6 a7 0 r"},
    {"clEnqueueReadBufferRect", 0x0038, 64, "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 0 r"},
    {"clEnqueueWriteBuffer", 0x0039, 44, "a0 a1 a2 a3 a4 a5 a6 a7 0 r"},
    {"clEnqueueWriteBufferRect", 0x003A, 64, "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 0 r"},
    {"clEnqueueCopyBuffer", 0x003B, 44, "a0 a1 a2 a3 a4 a5 a6 a7 0 r"},
    {"clEnqueueCopyBufferRect", 0x003C, 60, "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 0 r"},
    {"clEnqueueReadImage", 0x003D, 52, "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 0 r"},
    {"clEnqueueWriteImage", 0x003E, 52, "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 0 r"},
    {"clEnqueueCopyImage", 0x003F, 44, "a0 a1 a2 a3 a4 a5 a6 a7 0 r"},
    {"clEnqueueCopyImageToBuffer", 0x0040, 44, "a0 a1 a2 a3 a4 a5 a6 a7 0 r"},
    {"clEnqueueCopyBufferToImage", 0x0041, 44, "a0 a1 a2 a3 a4 a5 a6 a7 0 r"},
    {"clEnqueueMapBuffer", 0x0042, 64, "0 w3 a0 a1 a2 a4 a5 a6 a7 0 a9 e r 0"},
    {"clEnqueueMapImage", 0x0043, 72, "0 w3 a0 a1 a2 a4 a5 a6 a7 a8 a9 0 a11 e r 0"},
    {"clEnqueueUnmapMemObject", 0x0044, 32, "a0 a1 a2 a3 a4 0 r"},
    // work_dim's low word is above 24: 24 sizes of each (the zeroed arrays), the name the spy
    // does not answer
    {"clEnqueueNDRangeKernel", 0x0045, 484, "a0 a1 a2 a3 a6 a7 0 r z112"},
    {"clEnqueueTask", 0x0046, 28, "a0 a1 a2 a3 0 r"},
    {"clEnqueueNativeKernel", 0x0047, 48, "a0 a1 a2 a3 a4 a5 a6 a7 a8 0 r"},
    {"clEnqueueMarker", 0x0048, 16, "a0 0 r"},
    {"clEnqueueWaitForEvents", 0x0049, 20, "a0 a1 a2 r"},
    {"clEnqueueFillBuffer", 0x0055, 44, "a0 a1 a2 a3 a4 a5 a6 a7 0 r"},
    {"clEnqueueFillImage", 0x0056, 56, "a0 a1 a2 *3.0 *3.2 *3.4 *4.0 *4.2 *4.4 a5 a6 0 r"},
    {"clEnqueueMigrateMemObjects", 0x0057, 36, "a0 a1 a2 a3 a4 a5 0 r"},
    {"clEnqueueMarkerWithWaitList", 0x0058, 24, "a0 a1 a2 0 r"},
    {"clEnqueueBarrierWithWaitList", 0x0059, 24, "a0 a1 a2 0 r"},
    {"clEnqueueAcquireGLObjects", 0x0066, 32, "a0 a1 a2 a3 a4 0 r"},
    {"clEnqueueReleaseGLObjects", 0x0067, 32, "a0 a1 a2 a3 a4 0 r"},
    {"clEnqueueBeginPerfMonitorTSVR", 0x006F, 28, "a0 a1 a2 a3 0 r"},
    {"clEnqueueEndPerfMonitorTSVR", 0x0070, 28, "a0 a1 a2 a3 0 r"},
    {"clEnqueueReadPerfMonitorTSVR", 0x0071, 36, "a0 a1 a2 a3 a4 a5 0 r"},
    {"clSetKernelArg", 0x002A, 24, "a0 a1 a2 a3 r"},
};
// clang-format on

// ---- the arguments: pointers into zeroed regions of their own, integers told apart ----

constexpr size_t kRegion = 4096;
constexpr cl_int kStatus = -77;     // what the spy answers for a status
constexpr cl_int kErrcode = -0x55;  // what it stores through a last cl_int* argument
alignas(64) uint8_t g_scratch[17 * kRegion];
uint8_t* region(size_t k) { return g_scratch + k * kRegion; }
void* resultHandle() { return region(16) + 0x40; }

template <class T>
T synth(size_t k) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(region(k));
  else
    return static_cast<T>(0x500000100ull + k);
}
template <class T>
uint64_t valueOf(T v) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uintptr_t>(v);
  else
    return static_cast<uint64_t>(v);
}

// ---- the spy driver: one entry per slot, recording what it received ----

// Every call the spy took: its slot and its arguments.
std::vector<std::pair<int, std::vector<uint64_t>>> g_spyCalls;
// The arguments of the latest call of slot; empty when it was not called.
std::vector<uint64_t> spied(int slot) {
  for (auto it = g_spyCalls.rbegin(); it != g_spyCalls.rend(); ++it)
    if (it->first == slot) return it->second;
  return {};
}

template <int Slot, class F>
struct Spy;
template <int Slot, class R, class... P>
struct Spy<Slot, R (*)(P...)> {
  static R call(P... p) {
    g_spyCalls.push_back({Slot, {valueOf(p)...}});
    if constexpr (sizeof...(P) > 0) {
      using Last = std::tuple_element_t<sizeof...(P) - 1, std::tuple<P...>>;
      if constexpr (std::is_same_v<Last, cl_int*>) {
        cl_int* errcode = std::get<sizeof...(P) - 1>(std::tuple<P...>(p...));
        if (errcode) *errcode = kErrcode;
      }
    }
    if constexpr (std::is_void_v<R>)
      return;
    else if constexpr (std::is_pointer_v<R>)
      return reinterpret_cast<R>(resultHandle());
    else
      return static_cast<R>(kStatus);
  }
};

// A shim called with synthetic arguments: their values and the spy's answer as a result word.
struct Called {
  std::vector<uint64_t> args;
  uint32_t result;
};
struct Row {
  int slot;
  Called (*call)();
};

template <class R, class... P, size_t... K>
Called callWith(R (*fn)(P...), std::index_sequence<K...>) {
  const std::tuple<P...> args(synth<P>(K)...);
  std::apply(fn, args);
  return {{valueOf(std::get<K>(args))...}, std::is_pointer_v<R> ? low(resultHandle()) : uint32_t(kStatus)};
}
template <class R, class... P>
Called callSynthetic(R (*fn)(P...)) {
  return callWith(fn, std::index_sequence_for<P...>{});
}

const std::map<std::string, Row>& rows() {
  static const std::map<std::string, Row> all = {
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) Y_CL_ROW_##shim(slot, name)
#define Y_CL_ROW_0(slot, name)
#define Y_CL_ROW_1(slot, name) {#name, Row{slot, [] { return callSynthetic(&yCLShimAPI_##name); }}},
#include "cl.def"
#undef Y_CL_ROW_0
#undef Y_CL_ROW_1
  };
  return all;
}

// The spy in every slot of the published driver table while it lives.
struct SpyDriver {
  YCLDrvFunction* table;
  std::vector<YCLDrvFunction> saved;
  SpyDriver() : table(*reinterpret_cast<YCLDrvFunction**>(dlsym(RTLD_DEFAULT, "g_pYCLAPIDrvFunctionsInstance"))) {
    saved.assign(table, table + YCL_SLOT_COUNT);
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) \
  table[slot] = reinterpret_cast<YCLDrvFunction>(&Spy<slot, PFN_yclDrv_##name>::call);
#include "cl.def"
  }
  ~SpyDriver() { std::copy(saved.begin(), saved.end(), table); }
};

std::vector<std::string> split(const char* fields) {
  std::istringstream in(fields);
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

// The expected words of a layout from the call's argument values.
Words expected(const Layout& l, const Called& c, uint32_t dataBytes) {
  const std::vector<uint64_t>& args = c.args;
  Words w{l.size};
  const auto arg = [&](const std::string& f) { return args.at(std::stoul(f.substr(1))); };
  for (const std::string& f : split(l.fields)) {
    if (f == "0" || f == "s" || f == "k") {
      w.push_back(0);  // the spy stores no size or count: the regions stay zero
    } else if (f[0] == 'z') {
      w.insert(w.end(), std::stoul(f.substr(1)), 0u);
    } else if (f == "r") {
      w.push_back(c.result);
    } else if (f == "rb") {
      w.push_back(low(resultHandle()) & 0xFFu);
    } else if (f == "e") {
      w.push_back(uint32_t(kErrcode));
    } else if (f == "d") {
      w.push_back(dataBytes);
    } else if (f[0] == 'a') {
      w.push_back(uint32_t(arg(f)));
    } else if (f[0] == 'w') {
      w.push_back(uint32_t(arg(f)));
      w.push_back(uint32_t(arg(f) >> 32));
    } else if (f[0] == '*') {
      const size_t dot = f.find('.');
      uint32_t v = 0;
      memcpy(&v, region(std::stoul(f.substr(1, dot - 1))) + 4 * std::stoul(f.substr(dot + 1)), 4);
      w.push_back(v);
    }
  }
  return w;
}

class ClLayouts : public ClShims {};

TEST_F(ClLayouts, EveryRecordFollowsItsLayoutWordByWord) {
  const auto& all = rows();
  SpyDriver spy;
  ASSERT_EQ(sizeof kLayouts / sizeof kLayouts[0], 115u);
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    auto row = all.find(l.name);
    ASSERT_NE(row, all.end());
    memset(g_scratch, 0, sizeof g_scratch);
    // What a creation's format and description point at: words told apart.
    for (const std::string& f : split(l.fields))
      if (f[0] == '*')
        for (size_t i = 0; i < 20; ++i) {
          const uint32_t v = 0x1000u * (f[1] - '0') + uint32_t(i);
          memcpy(region(size_t(f[1] - '0')) + 4 * i, &v, 4);
        }
    const size_t from = mark();
    g_spyCalls.clear();
    const Called called = row->second.call();
    EXPECT_EQ(spied(row->second.slot), called.args) << "the driver's own slot was called with the arguments";
    std::vector<Token> api;
    for (const Token& t : since(from))
      if (t.id == (0x08050000u | l.number)) api.push_back(t);
    ASSERT_EQ(api.size(), 1u);
    const Token& t = api[0];
    // Data only where the arguments carry it: the 256 events waited for.
    const uint32_t data = l.number == 0x002D ? uint32_t(8 * called.args[0]) : 0;
    const Words want = expected(l, called, data);
    EXPECT_EQ(t.payload.size(), 8u + l.size + data);
    Words got;
    for (size_t i = 0; i < l.size / 4 && 8 + 4 * i + 4 <= t.payload.size(); ++i) got.push_back(t.word(2 + i));
    EXPECT_EQ(got, want);
  }
  // What the spy's handles left registered.
  instance->removeCLContext(static_cast<cl_context>(resultHandle()));
  instance->removeCommandQueueID(static_cast<cl_command_queue>(resultHandle()));
  instance->programs.removeKernel(static_cast<cl_kernel>(resultHandle()));
}

// The driver receives a profiling queue and readable buffer flags whether or not an instance
// exists, and the record keeps the application's.
TEST_F(ClLayouts, TheRewritesReachTheDriverWithAndWithoutAnInstance) {
  const struct {
    cl_command_queue_properties asked, driver;
  } queues[] = {{0, CL_QUEUE_PROFILING_ENABLE}, {CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_PROFILING_ENABLE}};
  const struct {
    cl_mem_flags asked, driver;
  } buffers[] = {{0, CL_MEM_READ_WRITE},
                 {CL_MEM_WRITE_ONLY | CL_MEM_USE_HOST_PTR, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR},
                 {CL_MEM_READ_ONLY, CL_MEM_READ_ONLY}};
  for (bool withInstance : {true, false}) {
    SCOPED_TRACE(withInstance ? "with an instance" : "without one");
    if (!withInstance) {
      ASSERT_NE(yclToolsIndirectInit(), 0u);  // the driver table stays
      yclToolsRelease(nullptr);
      ASSERT_EQ(yclToolsGetInstancePtr(), nullptr);
    }
    SpyDriver spy;
    for (const auto& q : queues) {
      const size_t from = mark();
      yCLShimAPI_clCreateCommandQueue(nullptr, nullptr, q.asked, nullptr);
      const auto got = spied(YCL_SLOT_clCreateCommandQueue);
      ASSERT_EQ(got.size(), 4u);
      EXPECT_EQ(got[2], q.driver);
      if (withInstance) {
        auto tokens = since(from);
        auto it = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.id == 0x0805000Bu; });
        ASSERT_NE(it, tokens.end());
        EXPECT_EQ(it->word(4), uint32_t(q.asked));
      }
    }
    for (const auto& b : buffers) {
      yCLShimAPI_clCreateBuffer(nullptr, b.asked, 4, nullptr, nullptr);
      EXPECT_EQ(spied(YCL_SLOT_clCreateBuffer).at(1), b.driver);
      yCLShimAPI_clCreateBufferFromImageTSVR(nullptr, b.asked, nullptr);
      EXPECT_EQ(spied(YCL_SLOT_clCreateBufferFromImageTSVR).at(1), b.driver);
    }
    if (withInstance) {
      instance->removeCommandQueueID(static_cast<cl_command_queue>(resultHandle()));
    }
  }
  yclToolsIndirectRelease();
  instance = yclToolsInit(nullptr);
}

}  // namespace

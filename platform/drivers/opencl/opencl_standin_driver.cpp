// The driver's own implementation of the 133 OpenCL driver-table entry points, exported as
// "yCLDrvAPI_" <name>. Calls go on to PoCL through the dispatch table of their first handle;
// handles are PoCL's own. The vendor's platform (its vendor text, its GPU device), the calls
// whose first argument is not a handle and the device-fission extension are answered here.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "opencl_standin_internal.h"
#include "opencl_standin_routes.h"

namespace ystandin_cl {
namespace {

// Exports each OpenCL entry point listed in cl.def and sends it one of three ways: on to PoCL
// through the dispatch table of its first handle, to the driver's own code below, or to a refusal.
// Each export goes through run(), which journals the call, may fail it on purpose, makes it, and
// then updates the transfer and kernel counters and the ledger of live objects. The slot number
// travels as a type, so overloads of counted() pick the right counter at compile time. The own
// functions find a dispatch table from a later argument or from PoCL's platform, and adjust
// arguments or answers so that PoCL's devices appear as a vendor GPU.
template <int S>
struct Slot {};

// +1 for a retain, -1 for a release, 0 for any other call.
constexpr bool startsWith(const char* s, const char* prefix) {
  // The recursion stops when the prefix runs out, or at the first difference. A name shorter than
  // the prefix fails too, because its closing zero differs from the next prefix character.
  return *prefix == '\0' ? true : (*s == *prefix && startsWith(s + 1, prefix + 1));
}
// This has to stay constexpr: Y_CL passes the result to run() as a template argument. The test
// looks at the prefix alone, so clRetainDeviceEXT gives 1 and clReleaseDeviceEXT gives -1, like
// their core counterparts.
constexpr int refOp(const char* name) {
  return startsWith(name, "clRetain") ? 1 : startsWith(name, "clRelease") ? -1 : 0;
}

template <class R>
bool succeeded(R r) {
  // Status codes need their own branch: CL_SUCCESS is 0, so the test used for handles and mapped
  // pointers, "not null", would read them the wrong way round.
  if constexpr (std::is_same<R, cl_int>::value)
    return r == CL_SUCCESS;
  else
    return r != R();
}

// ---- the counters of group 1, taken when a command has been enqueued ----

uint64_t regionBytes(const size_t* region) { return region ? uint64_t(region[0]) * region[1] * region[2] : 0; }
// Relaxed order is enough for plain totals: no addition is lost between threads, but a reader may
// see one counter move before another.
void addBytes(uint64_t n) { g_bytesTransferred.fetch_add(n, std::memory_order_relaxed); }
// Two separate additions, so a reader on another thread can see the new kernel before its work
// items.
void addKernel(uint64_t items) {
  g_kernelsEnqueued.fetch_add(1, std::memory_order_relaxed);
  g_workItemsEnqueued.fetch_add(items, std::memory_order_relaxed);
}

// The fallback for slots without a counter. Overloads that name a slot are more specialised and
// win over it, so adding a counter only takes another overload.
template <int S, class R, class T>
void counted(Slot<S>, R, const T&) {}
// The expression given as "what" is evaluated only after success, so the arguments of a failed
// call are not used for counting. The using line lets get<N>(a) parse as a template call, and the
// void cast quiets slots that ignore their arguments.
#define YCL_COUNTED(slot, what)                      \
  template <class T>                                 \
  void counted(Slot<slot>, cl_int r, const T& a) {   \
    using std::get;                                  \
    (void)a;                                         \
    if (r == CL_SUCCESS) what;                       \
  }
// The index is the parameter's position counted from 0. For clEnqueueReadBuffer the order is
// queue, buffer, blocking, offset, size, so get<4> is the byte count; clEnqueueCopyBuffer has two
// buffers and two offsets before it, hence get<5>.
YCL_COUNTED(53, addBytes(get<4>(a)))                                 // clEnqueueReadBuffer
YCL_COUNTED(54, addBytes(regionBytes(get<5>(a))))                    // clEnqueueReadBufferRect
YCL_COUNTED(55, addBytes(get<4>(a)))                                 // clEnqueueWriteBuffer
YCL_COUNTED(56, addBytes(regionBytes(get<5>(a))))                    // clEnqueueWriteBufferRect
YCL_COUNTED(57, addBytes(get<5>(a)))                                 // clEnqueueCopyBuffer
YCL_COUNTED(58, addBytes(regionBytes(get<5>(a))))                    // clEnqueueCopyBufferRect
YCL_COUNTED(59, addBytes(imageRegionBytes(get<1>(a), get<4>(a))))    // clEnqueueReadImage
YCL_COUNTED(60, addBytes(imageRegionBytes(get<1>(a), get<4>(a))))    // clEnqueueWriteImage
YCL_COUNTED(61, addBytes(imageRegionBytes(get<1>(a), get<5>(a))))    // clEnqueueCopyImage
YCL_COUNTED(62, addBytes(imageRegionBytes(get<1>(a), get<4>(a))))    // clEnqueueCopyImageToBuffer
YCL_COUNTED(63, addBytes(imageRegionBytes(get<2>(a), get<5>(a))))    // clEnqueueCopyBufferToImage
YCL_COUNTED(83, addBytes(get<5>(a)))                                 // clEnqueueFillBuffer
YCL_COUNTED(84, addBytes(imageRegionBytes(get<1>(a), get<4>(a))))    // clEnqueueFillImage
YCL_COUNTED(68, addKernel(1))                                        // clEnqueueTask
YCL_COUNTED(69, addKernel(1))                                        // clEnqueueNativeKernel
#undef YCL_COUNTED
template <class T>
void counted(Slot<67>, cl_int r, const T& a) {  // clEnqueueNDRangeKernel
  const cl_uint dims = std::get<2>(a);
  const size_t* global = std::get<4>(a);
  // Without a global size there is nothing to multiply, so such a call adds neither a kernel nor
  // work items.
  if (r != CL_SUCCESS || !global) return;
  uint64_t items = 1;
  // Multiplies the sizes of the dimensions in use: 2 dimensions of 64 and 32 give 2048 items. The
  // limit of 3 keeps the loop inside the three sizes OpenCL defines by default.
  for (cl_uint i = 0; i < dims && i < 3; ++i) items *= global[i];
  addKernel(items);
}

// ---- the ledger ----

template <int S, int Op, class R, class... A>
void ledgerAfter(R r, const std::tuple<A...>& a) {
  // A returned handle of a tracked kind counts as one new object. Calls that return a status or an
  // untracked type have a negative kind and drop out at compile time.
  if constexpr (kindOf<R>() >= 0) {
    if (r) ledgerMade(kindOf<R>(), 1);
  }
  // Calls without parameters, such as clUnloadCompiler, must skip this block: an empty tuple has
  // no first element to take the type of.
  if constexpr (sizeof...(A) > 0) {
    // The event output: the last parameter, or the one before errcode_ret (the maps).
    std::apply(
        [&](const auto&... x) {
          const auto one = [&](const auto& v) {
            // Only the exact type cl_event* is an output. Wait lists are const cl_event* and do
            // not match, so the events a command waits for are not counted as new.
            if constexpr (std::is_same<typename std::decay<decltype(v)>::type, cl_event*>::value) {
              if (v && succeeded(r)) ledgerMade(YSTANDIN_CL_EVENTS, 1);
            }
          };
          (one(x), ...);
        },
        a);
    using First = typename std::decay<typename std::tuple_element<0, std::tuple<A...>>::type>::type;
    // A retain or release moves the count of the kind of its first argument, by +1 or -1, and only
    // if the call succeeded.
    if constexpr (Op != 0 && kindOf<First>() >= 0) {
      if (succeeded(r)) ledgerRef(kindOf<First>(), Op);
    }
  }
  if constexpr (S == 37) {  // clCreateKernelsInProgram: the kernels it wrote
    cl_kernel* kernels = std::get<2>(a);
    cl_uint* written = std::get<3>(a);
    if (r == CL_SUCCESS && kernels) {
      cl_uint n = std::get<1>(a);
      // The array may have more room than there are kernels: with room for 4 and 2 written, only
      // the first 2 entries are looked at.
      if (written) n = *written < n ? *written : n;
      uint64_t made = 0;
      for (cl_uint i = 0; i < n; ++i) made += kernels[i] != nullptr;
      ledgerMade(YSTANDIN_CL_KERNELS, made);
    }
  }
}

// One export: the hooks, the call, the counters.
template <int S, class R, int Op, class Call, class... A>
inline R run(Call call, const std::tuple<A...>& a) {
  // The hooks come before the call, so a call that is made to fail is still journalled and counted
  // as a call, but never reaches PoCL, the counters or the ledger. All arguments go to failWith so
  // that it can also serve calls that report through errcode_ret.
  if (__builtin_expect(hooksOn(), 0)) {
    journal(YSTANDIN_CL_DRIVER, S, 0);
    ledgerCall(S);
    if (faulted(S)) return std::apply([](auto... x) { return failWith<R>(kFault, x...); }, a);
  }
  // A void call has no result to judge success by, so it takes no part in the counters or the
  // ledger.
  if constexpr (std::is_void<R>::value) {
    call();
  } else {
    // The tuple holds copies of the arguments, but its pointers still lead to the caller's memory.
    // That is why the ledger can read outputs such as the kernel array here, and why it must run
    // after the call.
    R r = call();
    counted(Slot<S>{}, r, a);
    if (__builtin_expect(hooksOn(), 0)) ledgerAfter<S, Op>(r, a);
    return r;
  }
}

// A slot forwarded to PoCL through its first handle's dispatch table.
template <class R, class M, class First, class... Rest>
inline R forward(M cl_icd_dispatch::*member, First first, Rest... rest) {
  const cl_icd_dispatch* d = dispatchOf(first);
  // Two failures are kept apart: no dispatch table means the handle is bad and gives the error for
  // its type, while a table without this entry gives CL_INVALID_OPERATION.
  if (__builtin_expect(!d || !(d->*member), 0)) return failWith<R>(d ? CL_INVALID_OPERATION : invalidOf(first), first, rest...);
  return (d->*member)(first, rest...);
}

}  // namespace

// Serves the usual two-step query: a null value with size_ret asks for the size, a second call
// fetches the bytes. kVendor takes 9 bytes with its closing zero, so a buffer of 8 gets
// CL_INVALID_VALUE and size_ret stays unwritten.
cl_int answer(const void* data, size_t size, size_t value_size, void* value, size_t* size_ret) {
  if (value) {
    if (value_size < size) return CL_INVALID_VALUE;
    memcpy(value, data, size);
  }
  if (size_ret) *size_ret = size;
  return CL_SUCCESS;
}

}  // namespace ystandin_cl

// The digit is the route that YCL_ROUTE gives for a name: 0 forwards to PoCL, 1 calls the function
// of the same name in namespace own, 2 refuses with CL_INVALID_OPERATION.
#define YCL_IMPL_0(ret, name, args) ystandin_cl::forward<ret>(&cl_icd_dispatch::name, YCL_UNPACK args)
#define YCL_IMPL_1(ret, name, args) ystandin_cl::own::name args
#define YCL_IMPL_2(ret, name, args) \
  std::apply([](auto... x) { return ystandin_cl::failWith<ret>(CL_INVALID_OPERATION, x...); }, std::make_tuple args)

// Expanded once for each row of cl.def. The call is wrapped in a lambda so that run() can do its
// hooks first and leave the call out altogether when a fault is asked for.
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...)                                    \
  extern "C" ret yCLDrvAPI_##name params {                                                              \
    return ystandin_cl::run<slot, ret, ystandin_cl::refOp(#name)>(                                      \
        [&]() -> ret { return YCL_CAT(YCL_IMPL_, YCL_ROUTE(name))(ret, name, args); }, std::make_tuple args); \
  }
#include "cl.def"

// ---- the vendor's platform ----

namespace ystandin_cl {
namespace own {

namespace {

constexpr char kVendor[] = "TESSAVAR";
constexpr cl_device_type kKnownTypes =
    CL_DEVICE_TYPE_DEFAULT | CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_ACCELERATOR | CL_DEVICE_TYPE_CUSTOM;

// The PoCL devices found for a type asked of the vendor's driver, whose one device is a GPU:
// GPU or ALL find all of PoCL's, DEFAULT its default one, any other type none (0).
cl_device_type poclTypeFor(cl_device_type type) {
  if (switchOn(YSTANDIN_CL_NOT_GPU)) return type;
  // Testing the GPU bit also catches mixtures: CPU with GPU asks PoCL for ALL, and CPU with
  // DEFAULT falls through to DEFAULT. CPU alone ends at 0, which callers turn into
  // CL_DEVICE_NOT_FOUND.
  if (type == CL_DEVICE_TYPE_ALL || (type & CL_DEVICE_TYPE_GPU)) return CL_DEVICE_TYPE_ALL;
  if (type & CL_DEVICE_TYPE_DEFAULT) return CL_DEVICE_TYPE_DEFAULT;
  return 0;
}

// ALL has to be compared as a whole value, since it sets bits beyond the known types and the mask
// test would refuse it. Zero and unknown bits are invalid.
bool validType(cl_device_type type) { return type == CL_DEVICE_TYPE_ALL || (type != 0 && !(type & ~kKnownTypes)); }

cl_platform_id platformOf(const cl_context_properties* properties) {
  // The list is made of name and value pairs closed by a 0 name. Stepping by 2 keeps a value of 0
  // from being taken for the end, and the bound stops the walk after 256 pairs.
  for (int i = 0; properties && properties[i] != 0 && i < 512; i += 2) {
    if (properties[i] == CL_CONTEXT_PLATFORM) return reinterpret_cast<cl_platform_id>(properties[i + 1]);
  }
  return pocl().platform;
}

cl_int platformIds(cl_uint num_entries, cl_platform_id* platforms, cl_uint* num_platforms) {
  if ((!platforms && !num_platforms) || (platforms && num_entries == 0)) return CL_INVALID_VALUE;
  cl_platform_id p = pocl().platform;
  // The count is written before the check, so a caller without a platform gets 0 along with the
  // error.
  if (num_platforms) *num_platforms = p ? 1 : 0;
  if (!p) return CL_PLATFORM_NOT_FOUND_KHR;
  if (platforms) platforms[0] = p;
  return CL_SUCCESS;
}

// The two ranges hold six ids. clGetDeviceInfo names five in its switch and leaves the rest to
// default, so an id added to a range also needs its own case there.
bool vendorId(cl_uint param) { return (param >= 0xA000 && param <= 0xA001) || (param >= 0xA800 && param <= 0xA803); }

}  // namespace

cl_int clGetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms, cl_uint* num_platforms) {
  return platformIds(num_entries, platforms, num_platforms);
}

cl_int clIcdGetPlatformIDsKHR(cl_uint num_entries, cl_platform_id* platforms, cl_uint* num_platforms) {
  return platformIds(num_entries, platforms, num_platforms);
}

cl_int clGetPlatformInfo(cl_platform_id platform, cl_platform_info param_name, size_t param_value_size,
                         void* param_value, size_t* param_value_size_ret) {
  // A null platform stands for PoCL's one, and must be replaced before the dispatch table is
  // looked up.
  if (!platform) platform = pocl().platform;
  const cl_icd_dispatch* d = dispatchOf(platform);
  if (!d) return CL_INVALID_PLATFORM;
  if (param_name == CL_PLATFORM_VENDOR && !switchOn(YSTANDIN_CL_OTHER_VENDOR))
    return answer(kVendor, sizeof kVendor, param_value_size, param_value, param_value_size_ret);
  return d->clGetPlatformInfo(platform, param_name, param_value_size, param_value, param_value_size_ret);
}

cl_int clGetDeviceIDs(cl_platform_id platform, cl_device_type device_type, cl_uint num_entries, cl_device_id* devices,
                      cl_uint* num_devices) {
  if (!platform) platform = pocl().platform;
  const cl_icd_dispatch* d = dispatchOf(platform);
  if (!d) return CL_INVALID_PLATFORM;
  if (!validType(device_type)) return CL_INVALID_DEVICE_TYPE;
  if ((!devices && !num_devices) || (devices && num_entries == 0)) return CL_INVALID_VALUE;
  cl_device_type type = poclTypeFor(device_type);
  if (type == 0) {
    // The vendor's driver has no device of this type, so PoCL is not asked; the count is still set
    // to 0 for callers that read it despite the error.
    if (num_devices) *num_devices = 0;
    return CL_DEVICE_NOT_FOUND;
  }
  return d->clGetDeviceIDs(platform, type, num_entries, devices, num_devices);
}

cl_int clGetDeviceInfo(cl_device_id device, cl_device_info param_name, size_t param_value_size, void* param_value,
                       size_t* param_value_size_ret) {
  const cl_icd_dispatch* d = dispatchOf(device);
  if (!d) return CL_INVALID_DEVICE;
  // Inside this function the lambda hides the global pocl(). It asks PoCL about the same device,
  // past the vendor's answers.
  auto pocl = [&](cl_device_info p, size_t size, void* value, size_t* ret) {
    return d->clGetDeviceInfo(device, p, size, value, ret);
  };
  if (vendorId(param_name)) {
    if (switchOn(YSTANDIN_CL_FAIL_VENDOR_IDS)) return CL_INVALID_VALUE;
    switch (param_name) {
      case CL_DEVICE_PERF_MONITOR_GROUP_COUNT_TSVR: {
        cl_uint n = 2;
        return answer(&n, sizeof n, param_value_size, param_value, param_value_size_ret);
      }
      case CL_DEVICE_PERF_MONITOR_GROUPS_TSVR: {
        // The group handles are just the numbers 1 and 2 in pointer form and must not be
        // dereferenced. Their number has to agree with the group count answered above.
        const cl_perfmonitor_group_tsvr groups[2] = {reinterpret_cast<cl_perfmonitor_group_tsvr>(1),
                                                     reinterpret_cast<cl_perfmonitor_group_tsvr>(2)};
        return answer(groups, sizeof groups, param_value_size, param_value, param_value_size_ret);
      }
      case CL_DEVICE_GPU_ID_TSVR: {
        cl_uint id = 0x0C10;
        return answer(&id, sizeof id, param_value_size, param_value, param_value_size_ret);
      }
      case CL_DEVICE_GPU_REVISION_TSVR: {
        cl_uint revision = 1;
        return answer(&revision, sizeof revision, param_value_size, param_value, param_value_size_ret);
      }
      case CL_DEVICE_GPU_DESCRIPTION_TSVR: {
        char name[256] = "";
        // The buffer starts zeroed and its last byte is withheld from PoCL, so the name is always
        // terminated. If the query fails and leaves it untouched, the parentheses stay empty.
        pocl(CL_DEVICE_NAME, sizeof name - 1, name, nullptr);
        std::string text = std::string("Stand-in GPU over PoCL (") + name + ")";
        return answer(text.c_str(), text.size() + 1, param_value_size, param_value, param_value_size_ret);
      }
      default: {  // CL_DEVICE_SHADER_CORES_TSVR
        cl_uint cores = 0;
        cl_int r = pocl(CL_DEVICE_MAX_COMPUTE_UNITS, sizeof cores, &cores, nullptr);
        return r == CL_SUCCESS ? answer(&cores, sizeof cores, param_value_size, param_value, param_value_size_ret) : r;
      }
    }
  }
  if (param_name == CL_DEVICE_TYPE && !switchOn(YSTANDIN_CL_NOT_GPU)) {
    cl_device_type type = CL_DEVICE_TYPE_GPU;
    cl_device_type real = 0;
    pocl(CL_DEVICE_TYPE, sizeof real, &real, nullptr);
    // Only the DEFAULT bit of the real type is kept: a PoCL device of CPU and DEFAULT is reported
    // as GPU and DEFAULT. If the query leaves real at 0, the answer is plain GPU.
    type |= real & CL_DEVICE_TYPE_DEFAULT;
    return answer(&type, sizeof type, param_value_size, param_value, param_value_size_ret);
  }
  if ((param_name == CL_DEVICE_VERSION && switchOn(YSTANDIN_CL_EARLY_DEVICE)) ||
      (param_name == CL_DEVICE_EXTENSIONS && switchOn(YSTANDIN_CL_LONG_EXTENSIONS))) {
    size_t size = 0;
    cl_int r = pocl(param_name, 0, nullptr, &size);
    if (r != CL_SUCCESS) return r;
    // One byte more than PoCL's size, all zero, so the text ends even if PoCL's answer has no
    // closing zero.
    std::vector<char> real(size + 1, '\0');
    r = pocl(param_name, size, real.data(), nullptr);
    if (r != CL_SUCCESS) return r;
    std::string text;
    if (param_name == CL_DEVICE_VERSION) {
      text = std::string("OpenCL 1.1 Ombrel(TM) 3.0 (") + real.data() + ")";
    } else {
      text = real.data();
      // Made-up names are added until the text is longer than 2048 characters; a list that is
      // already longer stays as it is.
      for (int i = 0; text.size() <= 2048; ++i) {
        char name[32];
        snprintf(name, sizeof name, " cl_tsvr_reserved_%d", i);
        text += name;
      }
    }
    return answer(text.c_str(), text.size() + 1, param_value_size, param_value, param_value_size_ret);
  }
  return pocl(param_name, param_value_size, param_value, param_value_size_ret);
}

cl_context clCreateContext(const cl_context_properties* properties, cl_uint num_devices, const cl_device_id* devices,
                           void (*pfn_notify)(const char*, const void*, size_t, void*), void* user_data,
                           cl_int* errcode_ret) {
  // Must come first, since devices[0] is read next to find the dispatch table; the properties in
  // the first argument are no handle.
  if (num_devices == 0 || !devices) return failWith<cl_context>(CL_INVALID_VALUE, errcode_ret);
  const cl_icd_dispatch* d = dispatchOf(devices[0]);
  if (!d) return failWith<cl_context>(CL_INVALID_DEVICE, errcode_ret);
  return d->clCreateContext(properties, num_devices, devices, pfn_notify, user_data, errcode_ret);
}

cl_context clCreateContextFromType(const cl_context_properties* properties, cl_device_type device_type,
                                   void (*pfn_notify)(const char*, const void*, size_t, void*), void* user_data,
                                   cl_int* errcode_ret) {
  cl_platform_id platform = platformOf(properties);
  const cl_icd_dispatch* d = dispatchOf(platform);
  if (!d) return failWith<cl_context>(CL_INVALID_PLATFORM, errcode_ret);
  if (!validType(device_type)) return failWith<cl_context>(CL_INVALID_DEVICE_TYPE, errcode_ret);
  // The type is translated as in clGetDeviceIDs, so a type that finds no device there cannot
  // create a context here either.
  cl_device_type type = poclTypeFor(device_type);
  if (type == 0) return failWith<cl_context>(CL_DEVICE_NOT_FOUND, errcode_ret);
  return d->clCreateContextFromType(properties, type, pfn_notify, user_data, errcode_ret);
}

cl_int clGetSupportedImageFormats(cl_context context, cl_mem_flags flags, cl_mem_object_type image_type,
                                  cl_uint num_entries, cl_image_format* image_formats, cl_uint* num_image_formats) {
  const cl_icd_dispatch* d = dispatchOf(context);
  if (!d) return CL_INVALID_CONTEXT;
  // With this switch on, 3D images have no formats: the count is 0 and the call succeeds, though
  // an array with zero entries is still refused.
  if (image_type == CL_MEM_OBJECT_IMAGE3D && switchOn(YSTANDIN_CL_NO_3D_FORMATS)) {
    if (num_entries == 0 && image_formats) return CL_INVALID_VALUE;
    if (num_image_formats) *num_image_formats = 0;
    return CL_SUCCESS;
  }
  return d->clGetSupportedImageFormats(context, flags, image_type, num_entries, image_formats, num_image_formats);
}

cl_int clUnloadCompiler(void) {
  const cl_icd_dispatch* d = pocl().dispatch;
  // No handle comes with this call, so PoCL's own table is used; if there is no table or no entry,
  // there is nothing to unload and the call succeeds.
  return d && d->clUnloadCompiler ? d->clUnloadCompiler() : CL_SUCCESS;
}

cl_int clWaitForEvents(cl_uint num_events, const cl_event* event_list) {
  if (num_events == 0 || !event_list) return CL_INVALID_VALUE;
  const cl_icd_dispatch* d = dispatchOf(event_list[0]);
  if (!d) return CL_INVALID_EVENT;
  return d->clWaitForEvents(num_events, event_list);
}

// PoCL ends the process on this one; the OpenCL 1.2 barrier with a wait list does the same.
cl_int clEnqueueWaitForEvents(cl_command_queue command_queue, cl_uint num_events, const cl_event* event_list) {
  const cl_icd_dispatch* d = dispatchOf(command_queue);
  if (!d) return CL_INVALID_COMMAND_QUEUE;
  // An empty list has to be refused here: the barrier used below would take it as a wait for all
  // commands enqueued before it.
  if (num_events == 0 || !event_list) return CL_INVALID_VALUE;
  return d->clEnqueueBarrierWithWaitList(command_queue, num_events, event_list, nullptr);
}

void* clGetExtensionFunctionAddress(const char* func_name) {
  if (!func_name) return nullptr;
  // The driver's own functions come first, so a name that both know gives the driver's version.
  if (void* p = servedProc(func_name)) return p;
  const cl_icd_dispatch* d = pocl().dispatch;
  return d && d->clGetExtensionFunctionAddress ? d->clGetExtensionFunctionAddress(func_name) : nullptr;
}

void* clGetExtensionFunctionAddressForPlatform(cl_platform_id platform, const char* func_name) {
  // Unlike in clGetPlatformInfo, a null platform is not replaced by PoCL's here.
  const cl_icd_dispatch* d = dispatchOf(platform);
  if (!d || !func_name) return nullptr;
  if (void* p = servedProc(func_name)) return p;
  return d->clGetExtensionFunctionAddressForPlatform
             ? d->clGetExtensionFunctionAddressForPlatform(platform, func_name)
             : nullptr;
}

// Device fission, over the OpenCL 1.2 calls.
cl_int clReleaseDeviceEXT(cl_device_id device) {
  const cl_icd_dispatch* d = dispatchOf(device);
  return d ? d->clReleaseDevice(device) : CL_INVALID_DEVICE;
}

cl_int clRetainDeviceEXT(cl_device_id device) {
  const cl_icd_dispatch* d = dispatchOf(device);
  return d ? d->clRetainDevice(device) : CL_INVALID_DEVICE;
}

cl_int clCreateSubDevicesEXT(cl_device_id in_device, const cl_device_partition_property_ext* properties,
                             cl_uint num_entries, cl_device_id* out_devices, cl_uint* num_devices) {
  const cl_icd_dispatch* d = dispatchOf(in_device);
  if (!d) return CL_INVALID_DEVICE;
  if (!properties) return CL_INVALID_VALUE;
  // The list is rebuilt value by value because the extension's property type and constants differ
  // from those of OpenCL 1.2. {EQUALLY_EXT, 4, 0} becomes {EQUALLY, 4, 0}.
  std::vector<cl_device_partition_property> list;
  switch (properties[0]) {
    case CL_DEVICE_PARTITION_EQUALLY_EXT:
      list = {CL_DEVICE_PARTITION_EQUALLY, static_cast<cl_device_partition_property>(properties[1])};
      break;
    case CL_DEVICE_PARTITION_BY_COUNTS_EXT: {
      list.push_back(CL_DEVICE_PARTITION_BY_COUNTS);
      int i = 1;
      // Copies the counts up to the end marker: 3, 1, end gives BY_COUNTS, 3, 1, LIST_END. At most
      // 255 counts are read, and a list without a marker by then is refused.
      for (; i < 256 && properties[i] != CL_PARTITION_BY_COUNTS_LIST_END_EXT; ++i)
        list.push_back(static_cast<cl_device_partition_property>(properties[i]));
      if (i == 256) return CL_INVALID_VALUE;
      list.push_back(CL_DEVICE_PARTITION_BY_COUNTS_LIST_END);
      break;
    }
    case CL_DEVICE_PARTITION_BY_AFFINITY_DOMAIN_EXT: {
      cl_device_affinity_domain domain;
      // The domains are numbered differently in the extension and in OpenCL 1.2, so each is mapped
      // by name; a plain cast would pick another domain.
      switch (properties[1]) {
        case CL_AFFINITY_DOMAIN_L1_CACHE_EXT: domain = CL_DEVICE_AFFINITY_DOMAIN_L1_CACHE; break;
        case CL_AFFINITY_DOMAIN_L2_CACHE_EXT: domain = CL_DEVICE_AFFINITY_DOMAIN_L2_CACHE; break;
        case CL_AFFINITY_DOMAIN_L3_CACHE_EXT: domain = CL_DEVICE_AFFINITY_DOMAIN_L3_CACHE; break;
        case CL_AFFINITY_DOMAIN_L4_CACHE_EXT: domain = CL_DEVICE_AFFINITY_DOMAIN_L4_CACHE; break;
        case CL_AFFINITY_DOMAIN_NUMA_EXT: domain = CL_DEVICE_AFFINITY_DOMAIN_NUMA; break;
        case CL_AFFINITY_DOMAIN_NEXT_FISSIONABLE_EXT: domain = CL_DEVICE_AFFINITY_DOMAIN_NEXT_PARTITIONABLE; break;
        default: return CL_INVALID_VALUE;
      }
      list = {CL_DEVICE_PARTITION_BY_AFFINITY_DOMAIN, static_cast<cl_device_partition_property>(domain)};
      break;
    }
    default:
      return CL_INVALID_VALUE;
  }
  // Closes the property list for all three schemes. After BY_COUNTS it follows the counts' own end
  // marker.
  list.push_back(0);
  cl_int r = d->clCreateSubDevices(in_device, list.data(), num_entries, out_devices, num_devices);
  // The count error of OpenCL 1.2 is given back as the extension's partition failure; other
  // results pass unchanged.
  return r == CL_INVALID_DEVICE_PARTITION_COUNT ? CL_DEVICE_PARTITION_FAILED_EXT : r;
}

}  // namespace own
}  // namespace ystandin_cl

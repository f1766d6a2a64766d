// The stand-in OpenCL driver over PoCL, as a program linked to it sees it: the vendor's
// platform with its GPU device, every name served, GL and EGL sharing and invalid handles
// refused, the test switches, faults and ledger, the module start on first use and the routing
// to the tools library's shims.
#include <dlfcn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cl_golden.h"
#include "cl_standin_support.h"
#include "cl_test_shims.h"

extern "C" void yclToolsJumpTableSelectTarget(int target);

namespace {

// A destructor also runs when an assertion leaves the test early. Tests declare it before their
// session, so the session is taken down first and the hooks are reset last.
struct Reset {
  ~Reset() { ystandinCLTestReset(); }
};

TEST(ClStandin, ThePlatformIsTheVendorsWithOneGpu) {
  cl_platform_id p = clPlatform();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(platformText(CL_PLATFORM_VENDOR), "TESSAVAR");
  EXPECT_NE(platformText(CL_PLATFORM_NAME), "<failed>");  // PoCL's own
  cl_platform_id icd = nullptr;
  cl_uint n = 0;
  // The loader's entry and the plain one must hand out the same handle, since applications may
  // compare platforms by pointer.
  EXPECT_EQ(clIcdGetPlatformIDsKHR(1, &icd, &n), CL_SUCCESS);
  EXPECT_EQ(icd, p);
  EXPECT_EQ(clGetPlatformIDs(0, nullptr, nullptr), CL_INVALID_VALUE);

  const struct {
    cl_device_type type;
    cl_int found;
  } kTypes[] = {{CL_DEVICE_TYPE_GPU, CL_SUCCESS},         {CL_DEVICE_TYPE_DEFAULT, CL_SUCCESS},
                {CL_DEVICE_TYPE_ALL, CL_SUCCESS},         {CL_DEVICE_TYPE_CPU, CL_DEVICE_NOT_FOUND},
                {CL_DEVICE_TYPE_ACCELERATOR, CL_DEVICE_NOT_FOUND}, {0x8000, CL_INVALID_DEVICE_TYPE}};
  for (const auto& t : kTypes) {
    // Starts at a value the driver would not give, so the 0 expected for a type not found must
    // have been written by the call.
    cl_uint count = 99;
    EXPECT_EQ(clGetDeviceIDs(p, t.type, 0, nullptr, &count), t.found) << t.type;
    if (t.found == CL_SUCCESS) {
      EXPECT_GE(count, 1u);
    }
    if (t.found == CL_DEVICE_NOT_FOUND) {
      EXPECT_EQ(count, 0u);
    }
    // OpenCL codes are zero or negative, so a 1 still here would mean that the call never set its
    // result.
    cl_int e = 1;
    cl_context c = clCreateContextFromType(nullptr, t.type, nullptr, nullptr, &e);
    EXPECT_EQ(e, t.found) << t.type;
    if (c) clReleaseContext(c);
  }
  // With neither a list nor a count to fill the call has no purpose, and the standard makes that
  // an invalid value.
  EXPECT_EQ(clGetDeviceIDs(p, CL_DEVICE_TYPE_GPU, 0, nullptr, nullptr), CL_INVALID_VALUE);
  cl_device_type type = 0;
  EXPECT_EQ(clGetDeviceInfo(clDevice(), CL_DEVICE_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
  // The type is a set of bits, so each bit is tested on its own instead of comparing the whole
  // value.
  EXPECT_TRUE(type & CL_DEVICE_TYPE_GPU);
  EXPECT_FALSE(type & CL_DEVICE_TYPE_CPU);
}

TEST(ClStandin, EveryNameOfTheTableIsServed) {
  cl_platform_id p = clPlatform();
  for (const ClGoldenSlot& g : kClGolden) {
    void* pub = dlsym(RTLD_DEFAULT, g.name);
    EXPECT_NE(pub, nullptr) << g.name;
    EXPECT_NE(dlsym(RTLD_DEFAULT, (std::string("yCLDrvAPI_") + g.name).c_str()), nullptr) << g.name;
    // The address handed out is the public entry, not the driver's own one, so a call through it
    // is routed like a direct call.
    EXPECT_EQ(clGetExtensionFunctionAddress(g.name), pub) << g.name;
    EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(p, g.name), pub) << g.name;
  }
  EXPECT_EQ(clGetExtensionFunctionAddress("clNoSuchCall"), nullptr);
  // The name exists, so it is the null platform alone that makes this fail.
  EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(nullptr, "clGetPlatformIDs"), nullptr);
}

TEST(ClStandin, SwitchesMakeThePlatformLookLikeAnotherDriver) {
  Reset reset;
  cl_platform_id p = clPlatform();
  cl_device_id d = clDevice();
  ClSession s;
  auto formats = [&](cl_mem_object_type t) {
    cl_uint n = 0;
    EXPECT_EQ(clGetSupportedImageFormats(s.context, CL_MEM_READ_ONLY, t, 0, nullptr, &n), CL_SUCCESS);
    return n;
  };
  // Answers the code of the query and not the id, because the code is what its switch changes.
  auto vendorId = [&] {
    cl_uint v = 0;
    return clGetDeviceInfo(d, CL_DEVICE_GPU_ID_TSVR, sizeof v, &v, nullptr);
  };
  const struct {
    int which;
    std::function<bool()> looksSwitched;
  } kSwitches[] = {
      {YSTANDIN_CL_NOT_GPU,
       [&] {
         cl_uint n = 0;
         cl_device_type type = 0;
         clGetDeviceInfo(d, CL_DEVICE_TYPE, sizeof type, &type, nullptr);
         return clGetDeviceIDs(p, CL_DEVICE_TYPE_GPU, 0, nullptr, &n) == CL_DEVICE_NOT_FOUND &&
                clGetDeviceIDs(p, CL_DEVICE_TYPE_CPU, 0, nullptr, &n) == CL_SUCCESS && (type & CL_DEVICE_TYPE_CPU);
       }},
      {YSTANDIN_CL_OTHER_VENDOR, [&] { return platformText(CL_PLATFORM_VENDOR) != "TESSAVAR"; }},
      {YSTANDIN_CL_EARLY_DEVICE,
       [&] { return deviceText(d, CL_DEVICE_VERSION).rfind("OpenCL 1.1 Ombrel(TM) 3", 0) == 0; }},
      {YSTANDIN_CL_NO_3D_FORMATS, [&] { return formats(CL_MEM_OBJECT_IMAGE3D) == 0 && formats(CL_MEM_OBJECT_IMAGE2D) > 0; }},
      {YSTANDIN_CL_LONG_EXTENSIONS, [&] { return deviceText(d, CL_DEVICE_EXTENSIONS).size() >= 2048; }},
      {YSTANDIN_CL_FAIL_VENDOR_IDS, [&] { return vendorId() == CL_INVALID_VALUE; }},
  };
  // The check before the switch catches a condition that holds anyway. The one after it makes sure
  // that nothing is carried over into the next row.
  for (const auto& sw : kSwitches) {
    EXPECT_FALSE(sw.looksSwitched()) << "switch " << sw.which << " off";
    ystandinCLTestSwitch(sw.which, 1);
    EXPECT_TRUE(sw.looksSwitched()) << "switch " << sw.which << " on";
    ystandinCLTestSwitch(sw.which, 0);
    EXPECT_FALSE(sw.looksSwitched()) << "switch " << sw.which << " off again";
  }
  // The extensions the 2048-byte field cannot hold are the whole of PoCL's and more.
  ystandinCLTestSwitch(YSTANDIN_CL_LONG_EXTENSIONS, 1);
  // A text of 2048 characters no longer fits a field of 2048 bytes once its closing zero is added.
  const std::string longText = deviceText(d, CL_DEVICE_EXTENSIONS);
  ystandinCLTestSwitch(YSTANDIN_CL_LONG_EXTENSIONS, 0);
  // Searching backwards from position 0 can match only at the start, so this asks whether the long
  // text begins with the normal one.
  EXPECT_EQ(longText.rfind(deviceText(d, CL_DEVICE_EXTENSIONS), 0), 0u);
}

TEST(ClStandin, SharingCallsAndInvalidHandlesFailWithoutReachingPocl) {
  Reset reset;
  ClSession s;
  ystandinCLTestLedger(1);
  cl_int e = CL_SUCCESS;
  EXPECT_EQ(clCreateFromGLBuffer(s.context, CL_MEM_READ_WRITE, 1, &e), nullptr);
  EXPECT_EQ(e, CL_INVALID_OPERATION);
  // Set back before each call, so an error left by the call before cannot pass for this one's.
  e = CL_SUCCESS;
  // The context is null too, yet the answer is the one for sharing: these calls are refused before
  // their handles are looked at.
  EXPECT_EQ(clCreateFromGLTexture(nullptr, 0, 0, 0, 0, &e), nullptr);
  EXPECT_EQ(e, CL_INVALID_OPERATION);
  cl_mem none = nullptr;
  EXPECT_EQ(clEnqueueAcquireGLObjects(s.queue, 1, &none, 0, nullptr, nullptr), CL_INVALID_OPERATION);
  EXPECT_EQ(clGetGLContextInfoKHR(nullptr, CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR, 0, nullptr, nullptr),
            CL_INVALID_OPERATION);
  // The last argument of this call and the next is a null error pointer, so the refusal must not
  // write through it.
  EXPECT_EQ(clCreateFromEGLImageKHR(s.context, nullptr, nullptr, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(clCreateEventFromEGLSyncKHR(s.context, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(clEnqueueReleaseEGLObjectsKHR(s.queue, 0, nullptr, 0, nullptr, nullptr), CL_INVALID_OPERATION);

  // Null handles and objects that are not PoCL's.
  struct Fake {
    // OpenCL objects that work with the loader begin with a pointer to a dispatch table. This one
    // points to itself, so the first word can be read without harm and still does not match
    // PoCL's. The filler keeps reads a little further on inside the object.
    void* dispatch;
    int filler[8];
  } fake{&fake, {}};
  auto* fakeMem = reinterpret_cast<cl_mem>(&fake);
  EXPECT_EQ(clRetainContext(nullptr), CL_INVALID_CONTEXT);
  EXPECT_EQ(clReleaseMemObject(fakeMem), CL_INVALID_MEM_OBJECT);
  EXPECT_EQ(clGetDeviceInfo(reinterpret_cast<cl_device_id>(&fake), CL_DEVICE_NAME, 0, nullptr, nullptr),
            CL_INVALID_DEVICE);
  // The kernel and the sizes are null as well; the queue is the argument that must be reported.
  EXPECT_EQ(clEnqueueNDRangeKernel(reinterpret_cast<cl_command_queue>(&fake), nullptr, 1, nullptr, nullptr, nullptr,
                                   0, nullptr, nullptr),
            CL_INVALID_COMMAND_QUEUE);
  EXPECT_EQ(clWaitForEvents(0, nullptr), CL_INVALID_VALUE);
  cl_event fakeEvent = reinterpret_cast<cl_event>(&fake);
  EXPECT_EQ(clWaitForEvents(1, &fakeEvent), CL_INVALID_EVENT);
  e = CL_SUCCESS;
  EXPECT_EQ(clCreateBuffer(nullptr, CL_MEM_READ_WRITE, 16, nullptr, &e), nullptr);
  EXPECT_EQ(e, CL_INVALID_CONTEXT);
  EXPECT_EQ(clReleasePerfMonitorTSVR(reinterpret_cast<cl_perfmonitor_tsvr>(&fake)), CL_INVALID_VALUE);
  e = CL_SUCCESS;
  EXPECT_EQ(clCreateBufferFromImageTSVR(fakeMem, 0, &e), nullptr);
  EXPECT_EQ(e, CL_INVALID_MEM_OBJECT);

  ystandin_cl_ledger ledger;
  ystandinCLTestLedgerRead(&ledger);
  // Refused calls are counted too: the ledger counts a call by its slot, whatever its result.
  EXPECT_EQ(ledger.calls[106], 1u);  // clCreateFromGLBuffer
  EXPECT_EQ(ledger.calls[113], 1u);  // clEnqueueAcquireGLObjects
  EXPECT_EQ(ledger.calls[128], 1u);  // clCreateFromEGLImageKHR
  // None of the five calls that would create a memory object made one.
  EXPECT_EQ(ledger.made[YSTANDIN_CL_MEMS], 0u);
}

TEST(ClStandin, AFaultFailsItsSlotOnly) {
  Reset reset;
  ClSession s;
  ystandinCLTestFailSlot(14, 1);  // clCreateBuffer
  cl_int e = CL_SUCCESS;
  EXPECT_EQ(clCreateBuffer(s.context, CL_MEM_READ_WRITE, 16, nullptr, &e), nullptr);
  EXPECT_EQ(e, CL_OUT_OF_RESOURCES);
  // The fault on buffer creation is still set here, and this slot works all the same.
  EXPECT_EQ(clFinish(s.queue), CL_SUCCESS);
  ystandinCLTestFailSlot(52, 1);  // clFinish
  EXPECT_EQ(clFinish(s.queue), CL_OUT_OF_RESOURCES);
  // Takes back both faults at once, so the same creation succeeds with the same arguments.
  ystandinCLTestClearFaults();
  cl_mem m = clCreateBuffer(s.context, CL_MEM_READ_WRITE, 16, nullptr, &e);
  EXPECT_NE(m, nullptr);
  clReleaseMemObject(m);
}

TEST(ClStandin, TheLedgerCountsObjectsMadeRetainedAndReleased) {
  Reset reset;
  ClSession s;
  // Counting starts after the session is made, so its context and queue are not in the numbers
  // below.
  ystandinCLTestLedger(1);
  cl_int e = CL_SUCCESS;
  cl_mem buffer = clCreateBuffer(s.context, CL_MEM_READ_WRITE, 64, nullptr, &e);
  cl_program program = s.build("kernel void a(global int* x) { x[0] = 1; } kernel void b(global int* x) { x[1] = 2; }");
  cl_kernel kernels[4] = {};
  cl_uint n = 0;
  // There is room for four kernels but the source has two, so only the first two entries are
  // filled and released later.
  ASSERT_EQ(clCreateKernelsInProgram(program, 4, kernels, &n), CL_SUCCESS);
  ASSERT_EQ(n, 2u);
  cl_kernel one = clCreateKernel(program, "a", &e);
  cl_event marker = nullptr, user = clCreateUserEvent(s.context, &e);
  ASSERT_EQ(clEnqueueMarkerWithWaitList(s.queue, 0, nullptr, &marker), CL_SUCCESS);
  EXPECT_EQ(clEnqueueBarrierWithWaitList(s.queue, 0, nullptr, nullptr), CL_SUCCESS);  // no event made
  // A failed creation adds to the calls of its slot but makes no kernel.
  EXPECT_EQ(clCreateKernel(program, "nosuchkernel", &e), nullptr);
  EXPECT_EQ(e, CL_INVALID_KERNEL_NAME);
  // PoCL would end the process here; the driver waits with a barrier instead.
  EXPECT_EQ(clEnqueueWaitForEvents(s.queue, 1, &marker), CL_SUCCESS);
  EXPECT_EQ(clEnqueueWaitForEvents(s.queue, 0, nullptr), CL_INVALID_VALUE);
  clRetainEvent(marker);
  clRetainMemObject(buffer);
  EXPECT_EQ(clRetainEvent(nullptr), CL_INVALID_EVENT);  // not counted
  clSetUserEventStatus(user, CL_COMPLETE);
  clFinish(s.queue);
  // The marker is listed twice because of its extra retain. Two events made and one retained give
  // three releases.
  for (cl_event ev : {marker, marker, user}) clReleaseEvent(ev);
  for (cl_kernel k : {kernels[0], kernels[1], one}) clReleaseKernel(k);
  clReleaseMemObject(buffer);
  clReleaseMemObject(buffer);
  clReleaseProgram(program);
  ystandin_cl_ledger l;
  ystandinCLTestLedgerRead(&l);
  EXPECT_EQ(l.made[YSTANDIN_CL_EVENTS], 2u);
  EXPECT_EQ(l.retained[YSTANDIN_CL_EVENTS], 1u);
  EXPECT_EQ(l.released[YSTANDIN_CL_EVENTS], 3u);
  // Two kernels from the whole program and one by name.
  EXPECT_EQ(l.made[YSTANDIN_CL_KERNELS], 3u);
  EXPECT_EQ(l.released[YSTANDIN_CL_KERNELS], 3u);
  EXPECT_EQ(l.made[YSTANDIN_CL_PROGRAMS], 1u);
  EXPECT_EQ(l.released[YSTANDIN_CL_PROGRAMS], 1u);
  EXPECT_EQ(l.made[YSTANDIN_CL_MEMS], 1u);
  EXPECT_EQ(l.retained[YSTANDIN_CL_MEMS], 1u);
  EXPECT_EQ(l.released[YSTANDIN_CL_MEMS], 2u);
  // The call that succeeded and the one with the unknown name. The kernels made from the whole
  // program went through another slot.
  EXPECT_EQ(l.calls[36], 2u);  // clCreateKernel
}

// The first public calls, on several threads at once, start the module once; then the calls go
// to the shims the tools library has, with the application's arguments.
TEST(ClStandinModule, FirstCallsStartTheModuleOnceAndRouteToTheShims) {
  Reset reset;
  // Switched on before the first public call, or the start of the module would be missing from the
  // journal.
  ystandinCLTestJournal(1);
  // Loaded locally, so the library's names stay out of the global lookup and are reached through
  // this handle. Loading it must not start it, which the zero count below checks.
  void* tools = dlopen(Y3D_CLTEST_SHIMS, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(tools, nullptr) << dlerror();
  auto inits = reinterpret_cast<ClTestCount>(dlsym(tools, "clTestShimInits"));
  auto shimCalls = reinterpret_cast<ClTestCount>(dlsym(tools, "clTestShimCalls"));
  auto last = reinterpret_cast<ClTestLast>(dlsym(tools, "clTestShimLast"));
  ASSERT_EQ(inits(), 0);
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed. A -1 left over would show a
  // thread that never got that far.
  std::vector<int> seen(4, -1);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      cl_platform_id p = nullptr;
      clGetPlatformIDs(1, &p, nullptr);
      seen[i] = inits();  // the start had finished when the first call went on
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(inits(), 1);
  EXPECT_EQ(seen, std::vector<int>(4, 1));

  cl_platform_id p = clPlatform();
  char vendor[32] = "";
  size_t size = 0;
  // The calls made so far may have counted as well, so the checks below work with differences from
  // this value.
  const int before = shimCalls();
  EXPECT_EQ(clGetPlatformInfo(p, CL_PLATFORM_VENDOR, sizeof vendor, vendor, &size), CL_SUCCESS);
  EXPECT_STREQ(vendor, "TESSAVAR");
  EXPECT_EQ(shimCalls(), before + 1);
  ClTestShimCall call = last();
  EXPECT_STREQ(call.name, "clGetPlatformInfo");
  EXPECT_EQ(call.args[0], reinterpret_cast<uintptr_t>(p));
  EXPECT_EQ(call.args[1], static_cast<uintptr_t>(CL_PLATFORM_VENDOR));
  EXPECT_EQ(call.args[2], sizeof vendor);
  EXPECT_EQ(call.args[3], reinterpret_cast<uintptr_t>(vendor));
  EXPECT_EQ(call.args[4], reinterpret_cast<uintptr_t>(&size));
  // The shim passes the bad kernel on, and the driver's refusal comes back through it.
  EXPECT_EQ(clSetKernelArg(nullptr, 3, 4, nullptr), CL_INVALID_KERNEL);
  EXPECT_STREQ(last().name, "clSetKernelArg");
  EXPECT_EQ(last().args[1], 3u);
  // A row without a shim stays with the driver even when the library has the name.
  clSVMAlloc(nullptr, CL_MEM_READ_WRITE, 64, 0);
  // One for the platform query and one for the kernel argument; the allocation in between added
  // nothing.
  EXPECT_EQ(shimCalls(), before + 2);

  // Target 0 sends public calls straight to the driver and 1 sends them to the shims. The count
  // stands still at 0 and moves on again at 1.
  yclToolsJumpTableSelectTarget(0);
  EXPECT_EQ(clGetPlatformInfo(p, CL_PLATFORM_VENDOR, sizeof vendor, vendor, nullptr), CL_SUCCESS);
  EXPECT_EQ(shimCalls(), before + 2);
  yclToolsJumpTableSelectTarget(1);
  clGetPlatformInfo(p, CL_PLATFORM_VENDOR, sizeof vendor, vendor, nullptr);
  EXPECT_EQ(shimCalls(), before + 3);

  // The first read has no room and only answers how many entries there are. The second fills the
  // vector, which is then cut to what was really read.
  std::vector<ystandin_cl_journal_entry> j(ystandinCLTestJournalRead(nullptr, 0));
  j.resize(ystandinCLTestJournalRead(j.data(), static_cast<uint32_t>(j.size())));
  std::vector<int> starts, selects, platformInfoTargets;
  for (const auto& e : j) {
    if (e.kind == YSTANDIN_CL_TOOLS_INIT) starts.push_back(e.target);
    if (e.kind == YSTANDIN_CL_SELECT) selects.push_back(e.target);
    if (e.kind == YSTANDIN_CL_PUBLIC && e.slot == 1) platformInfoTargets.push_back(e.target);
  }
  EXPECT_EQ(starts, std::vector<int>{1});
  // The first selection comes from the start of the module, the other two from this test. The
  // three platform queries were made under those same targets, one under each.
  EXPECT_EQ(selects, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(platformInfoTargets, (std::vector<int>{1, 0, 1}));
  dlclose(tools);
}

// At exit the driver goes back to itself, then releases the module: in a child process of its own,
// whose first call starts the module.
TEST(ClStandinModule, ExitSelectsTheDriverThenReleasesTheModule) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Puts the pipe in place of standard output, so what is printed while the child exits reaches
    // the parent.
    dup2(out[1], 1);
    close(out[0]);
    cl_platform_id p = nullptr;
    clGetPlatformIDs(1, &p, nullptr);
    // Has to be exit and not _exit, which would skip the exit handlers this test is about.
    exit(0);
  }
  // While the parent still holds a writing end, the read below would never see the end of the
  // output.
  close(out[1]);
  std::string text;
  char buf[256];
  // Reads to the end before waiting for the child, so the child cannot block on a full pipe while
  // the parent waits for it.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The whole output is compared, so a second release or a line printed before it would fail as
  // well.
  EXPECT_EQ(text, "yclToolsRelease with the driver selected\n");
}

}  // namespace

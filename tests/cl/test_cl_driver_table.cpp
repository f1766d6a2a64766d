// The OpenCL driver table of the tools library, loaded from stand-in OpenCL drivers that lack a
// piece: one complete, one without the selector, one without yCLDrvAPI_clSVMAlloc, and no driver
// at all. Each case is a tools library of its own (its driver path is fixed when it is built).
#include <dlfcn.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "YCLToolsAPIDrvIndirectPrototypes.h"
#include "android_log.h"
#include "cl_golden.h"
#include "hwx.h"
#include "opencl_standin_test_control.h"
#include "test_library.h"

namespace {

struct Library : TestLibrary {
  using TestLibrary::TestLibrary;
  YCLDrvFunction* table() { return published<YCLDrvFunction>("g_pYCLAPIDrvFunctionsInstance"); }
};

std::string vendorDir(const char* name) { return std::string(Y3D_TEST_VENDOR_ROOT) + "/" + name + "/lib"; }
std::string toolsOf(const char* name) { return vendorDir(name) + "/egl/liby3dtools_ombrel.so"; }
std::string driverOf(const char* name) { return vendorDir(name) + "/libOpenCL.so"; }

TEST(ClDriverTable, LoadsEveryExportAndIsCounted) {
  android_test_log_capture(1);
  android_test_log_clear();
  Library tools(toolsOf("clmodule"));
  ASSERT_NE(tools.handle, nullptr) << dlerror();
  auto init = tools.fn<uint32_t (*)()>("yclToolsIndirectInit");
  auto release = tools.fn<uint32_t (*)()>("yclToolsIndirectRelease");
  auto select = tools.fn<void (*)(int)>("yclToolsIndirectJumpTableSelectTarget");
  Library driver(driverOf("clmodule"));
  ASSERT_NE(driver.handle, nullptr) << dlerror();
  auto journal = driver.fn<void (*)(int)>("ystandinCLTestJournal");
  auto read = driver.fn<uint32_t (*)(ystandin_cl_journal_entry*, uint32_t)>("ystandinCLTestJournalRead");
  auto selects = [&] { return journalTargets(read, YSTANDIN_CL_SELECT); };
  journal(1);
  EXPECT_EQ(release(), 0u);  // nothing held
  select(1);                 // not loaded: the driver is not called
  EXPECT_EQ(tools.table(), nullptr);
  ASSERT_EQ(init(), 1u);
  ASSERT_EQ(init(), 1u);
  YCLDrvFunction* table = tools.table();
  ASSERT_NE(table, nullptr);
  for (const ClGoldenSlot& g : kClGolden) {
    EXPECT_EQ(table[g.slot], driver.fn<YCLDrvFunction>((std::string("yCLDrvAPI_") + g.name).c_str())) << g.name;
    EXPECT_NE(table[g.slot], nullptr) << g.name;
  }
  select(1);
  EXPECT_EQ(release(), 2u);  // the count before: one left
  EXPECT_NE(tools.table(), nullptr);
  EXPECT_EQ(release(), 0u);  // the last one: dlclose's answer
  EXPECT_EQ(tools.table(), nullptr);
  select(1);  // unloaded: not called
  // The last release pointed the driver back at itself before the table went.
  EXPECT_EQ(selects(), (std::vector<int>{1, 0}));
  // A reload looks everything up again.
  ASSERT_EQ(init(), 1u);
  ASSERT_NE(tools.table(), nullptr);
  EXPECT_NE(tools.table()[YCL_SLOT_clSVMAlloc], nullptr);
  EXPECT_EQ(release(), 0u);
  journal(0);
  EXPECT_EQ(capturedLog(), "");  // the load line only with the debug bit
  android_test_log_capture(0);
}

TEST(ClDriverTable, ADriverWithoutSvmAllocLoadsWithItsSlotEmpty) {
  Library tools(toolsOf("clmodule_nosvmalloc"));
  ASSERT_NE(tools.handle, nullptr) << dlerror();
  ASSERT_EQ(tools.fn<uint32_t (*)()>("yclToolsIndirectInit")(), 1u);
  YCLDrvFunction* table = tools.table();
  ASSERT_NE(table, nullptr);
  for (int slot = 0; slot < YCL_SLOT_COUNT; ++slot) {
    if (slot == 92)
      EXPECT_EQ(table[slot], nullptr);
    else
      EXPECT_NE(table[slot], nullptr) << slot;
  }
  EXPECT_EQ(tools.fn<uint32_t (*)()>("yclToolsIndirectRelease")(), 0u);
}

TEST(ClDriverTable, ADriverWithoutSelectorOrNoDriverLoadsNothing) {
  android_test_log_capture(1);
  android_test_log_clear();
  {
    Library tools(toolsOf("clmodule_noselector"));
    ASSERT_NE(tools.handle, nullptr) << dlerror();
    EXPECT_EQ(tools.fn<uint32_t (*)()>("yclToolsIndirectInit")(), 0u);
    EXPECT_EQ(tools.table(), nullptr);
    EXPECT_EQ(tools.fn<uint32_t (*)()>("yclToolsIndirectRelease")(), 0u);
    // The driver was closed again.
    EXPECT_EQ(dlopen(driverOf("clmodule_noselector").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
  EXPECT_EQ(capturedLog(), "E/Ombrel-Prof: yclToolsIndirectInit: PROFILER: Error Loading yclTools\n");
  android_test_log_clear();
  {
    Library tools(toolsOf("clmodule_nodriver"));
    ASSERT_NE(tools.handle, nullptr) << dlerror();
    EXPECT_EQ(tools.fn<uint32_t (*)()>("yclToolsIndirectInit")(), 0u);
    EXPECT_EQ(tools.table(), nullptr);
  }
  const std::string log = capturedLog();
  EXPECT_EQ(log.rfind("E/Ombrel-Prof: yclToolsIndirectInit: PROFILER: Unable to load " + driverOf("clmodule_nodriver") + " (", 0),
            0u)
      << log;
  android_test_log_capture(0);
}

TEST(ClDriverTable, TheLoadLineNeedsTheDebugBit) {
  android_test_log_capture(1);
  android_test_log_clear();
  uint32_t* mask = &g_alogDebugMask;
  const uint32_t saved = *mask;
  *mask |= 0x100;
  Library tools(toolsOf("clmodule"));
  ASSERT_EQ(tools.fn<uint32_t (*)()>("yclToolsIndirectInit")(), 1u);
  *mask = saved;
  EXPECT_EQ(capturedLog(), "I/Ombrel-Prof: yclToolsIndirectInit: Loading yclTools\n");
  EXPECT_EQ(tools.fn<uint32_t (*)()>("yclToolsIndirectRelease")(), 0u);
  android_test_log_capture(0);
}

// Starts and releases of the module on several threads at once: the count never goes wrong, the
// table is published while any reference is held, and the last release unloads it.
TEST(ClDriverTableThreads, StartsAndReleasesFromManyThreads) {
  Library tools(toolsOf("clmodule"));
  ASSERT_NE(tools.handle, nullptr) << dlerror();
  auto init = tools.fn<uint32_t (*)()>("yclToolsIndirectInit");
  auto release = tools.fn<uint32_t (*)()>("yclToolsIndirectRelease");
  auto select = tools.fn<void (*)(int)>("yclToolsIndirectJumpTableSelectTarget");
  auto* published = reinterpret_cast<YCLDrvFunction**>(dlsym(tools.handle, "g_pYCLAPIDrvFunctionsInstance"));
  ASSERT_EQ(init(), 1u);  // held throughout, so the library stays loaded
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(init(), 1u);
        EXPECT_NE(__atomic_load_n(published, __ATOMIC_ACQUIRE), nullptr);
        select(i % 2);
        EXPECT_GE(release(), 2u);  // another reference remains
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(release(), 0u);
  EXPECT_EQ(tools.table(), nullptr);
  EXPECT_EQ(release(), 0u);
}

}  // namespace

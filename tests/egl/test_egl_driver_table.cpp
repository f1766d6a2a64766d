// The EGL driver table of the tools library, loaded from EGL drivers that lack a piece: a driver
// without the selector, one without eglDrawCLSurface, no driver at all. Each case is a tools
// library of its own (its driver path is fixed when it is built), opened by this test.
#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "YEGLToolsAPIDrvIndirectPrototypes.h"
#include "android_log.h"
#include "egl_standin_test_control.h"
#include "test_library.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The driver table, in tools libraries whose EGL driver lacks a piece.

struct ToolsLibrary : TestLibrary {
  using TestLibrary::TestLibrary;
  YEGLDrvFunction* table() { return published<YEGLDrvFunction>("g_pYEGLAPIDrvFunctionsInstance"); }
};

TEST(EglDriverTable, LoadsEveryExportAndIsCounted) {
  ToolsLibrary tools(Y3D_EGLTEST_NODRAWCL_TOOLS);
  ASSERT_NE(tools.handle, nullptr) << dlerror();
  auto init = tools.fn<uint32_t (*)()>("yeglToolsIndirectInit");
  auto release = tools.fn<uint32_t (*)()>("yeglToolsIndirectRelease");
  auto select = tools.fn<void (*)(int)>("yeglToolsIndirectJumpTableSelectTarget");
  // The driver's journal, through a handle of our own on the same driver.
  void* driver = dlopen(Y3D_EGLTEST_NODRAWCL_DRIVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(driver, nullptr);
  auto journal = reinterpret_cast<void (*)(int)>(dlsym(driver, "ystandinEGLTestJournal"));
  auto read = reinterpret_cast<uint32_t (*)(ystandin_egl_journal_entry*, uint32_t)>(
      dlsym(driver, "ystandinEGLTestJournalRead"));
  auto selects = [&] { return journalTargets(read, YSTANDIN_EGL_SELECT); };
  journal(1);
  EXPECT_EQ(release(), 0u);  // nothing held
  select(1);                 // not loaded: the driver is not called
  EXPECT_EQ(tools.table(), nullptr);
  ASSERT_EQ(init(), 1u);
  ASSERT_EQ(init(), 1u);
  YEGLDrvFunction* table = tools.table();
  ASSERT_NE(table, nullptr);
  for (int slot = 0; slot < YEGL_SLOT_COUNT; ++slot) {
    if (slot == 56)
      EXPECT_EQ(table[slot], nullptr);  // eglDrawCLSurface, which this driver lacks
    else
      EXPECT_NE(table[slot], nullptr) << slot;
  }
  EXPECT_EQ(table[31], reinterpret_cast<YEGLDrvFunction>(dlsym(driver, "yeglDrvAPI_eglSwapBuffers")));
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
  EXPECT_NE(tools.table()[2], nullptr);
  EXPECT_EQ(release(), 0u);
  journal(0);
  dlclose(driver);
}

TEST(EglDriverTable, ADriverWithoutSelectorOrNoDriverLoadsNothing) {
  android_test_log_capture(1);
  android_test_log_clear();
  {
    ToolsLibrary tools(Y3D_EGLTEST_NOSELECTOR_TOOLS);
    ASSERT_NE(tools.handle, nullptr) << dlerror();
    EXPECT_EQ(tools.fn<uint32_t (*)()>("yeglToolsIndirectInit")(), 0u);
    EXPECT_EQ(tools.table(), nullptr);
    EXPECT_EQ(tools.fn<uint32_t (*)()>("yeglToolsIndirectRelease")(), 0u);
  }
  EXPECT_EQ(capturedLog(), "");  // nothing logged
  {
    ToolsLibrary tools(Y3D_EGLTEST_NODRIVER_TOOLS);
    ASSERT_NE(tools.handle, nullptr) << dlerror();
    EXPECT_EQ(tools.fn<uint32_t (*)()>("yeglToolsIndirectInit")(), 0u);
    EXPECT_EQ(tools.table(), nullptr);
  }
  const std::string log = capturedLog();
  const std::string path = std::string(Y3D_TEST_VENDOR_ROOT) + "/eglmodule_nodriver/lib/egl/libEGL_ombrel.so";
  EXPECT_NE(log.find("E/Ombrel-Prof: yeglToolsIndirectInit: PROFILER: Unable to load " + path + " ("),
            std::string::npos)
      << log;
  android_test_log_capture(0);
}

}  // namespace

// The GL ES 2/3 driver table of the tools library: loaded by reference from the stand-in driver of
// a vendor directory, its slots, the stereo variant, the selector, and a driver without a
// selector. The tools libraries are opened here with local binding (this program links none), so
// each one loads its own vendor directory's driver.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "YGL2ToolsAPIDrvIndirectPrototypes.h"
#include "gles2_standin_test.h"

#ifndef Y3D_GL2_VENDOR
#error "Y3D_GL2_VENDOR: the vendor directory of the GL ES 2/3 layer's tests"
#endif
#ifndef Y3D_GL2_NOSELECTOR_VENDOR
#error "Y3D_GL2_NOSELECTOR_VENDOR: the vendor directory whose driver has no selector"
#endif

namespace {

struct Tools {
  void* library = nullptr;
  std::string vendor;
  uint32_t (*init)() = nullptr;
  uint32_t (*release)() = nullptr;
  void (*select)(uint32_t, _YGL2ToolsState*) = nullptr;
  _YGL2ToolsDriverTable** table = nullptr;
  PFN_gl2_GetContext* getContext = nullptr;

  explicit Tools(const char* dir) : vendor(dir) {
    library = dlopen((vendor + "/egl/liby3dtools_ombrel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    init = reinterpret_cast<uint32_t (*)()>(dlsym(library, "ygl2ToolsIndirectInit"));
    release = reinterpret_cast<uint32_t (*)()>(dlsym(library, "ygl2ToolsIndirectRelease"));
    select = reinterpret_cast<void (*)(uint32_t, _YGL2ToolsState*)>(dlsym(library, "ygl2ToolsIndirectJumpTableSelectTarget"));
    table = static_cast<_YGL2ToolsDriverTable**>(dlsym(library, "g_pYGL2APIDrvFunctionsInstance"));
    getContext = static_cast<PFN_gl2_GetContext*>(dlsym(library, "gl2_GetContext"));
  }
  bool ok() const { return library && init && release && select && table && getContext; }
  std::string driverPath() const { return vendor + "/egl/libGLESv2_ombrel.so"; }
  std::string stereoPath() const { return vendor + "/egl/libGLESv2S3D_ombrel.so"; }
  void** slots() const { return reinterpret_cast<void**>(*table); }
};

Tools& tools() {
  static Tools t(Y3D_GL2_VENDOR);
  return t;
}

bool loaded(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// The driver, held open by the test while it looks at what the table holds.
struct Held {
  void* handle;
  explicit Held(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
  ~Held() {
    if (handle) dlclose(handle);
  }
  void* sym(const char* name) const { return dlsym(handle, name); }
};

class Gl2Table : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tools().ok()) << dlerror();
    unsetenv("Y3D_STANDIN_STEREO");
  }
  void TearDown() override {
    while (tools().release() > 1) {
    }
    unsetenv("Y3D_STANDIN_STEREO");
  }
};

TEST_F(Gl2Table, LoadedByReferenceAndClosedAtTheLastRelease) {
  Tools& t = tools();
  EXPECT_EQ(t.release(), 0u) << "nothing held";
  EXPECT_EQ(*t.table, nullptr);
  ASSERT_EQ(t.init(), 1u);
  ASSERT_EQ(t.init(), 1u);
  ASSERT_NE(*t.table, nullptr);
  {
    Held driver(t.driverPath());
    ASSERT_NE(driver.handle, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(*t.getContext), driver.sym("gl2_GetContext"));
  }
  EXPECT_EQ(t.release(), 2u) << "the count before the call";
  EXPECT_NE(*t.table, nullptr);
  EXPECT_TRUE(loaded(t.driverPath()));
  EXPECT_EQ(t.release(), 0u) << "no stereo library was open";
  EXPECT_EQ(*t.table, nullptr);
  EXPECT_EQ(*t.getContext, nullptr) << "nothing of the closed driver stays reachable";
  EXPECT_FALSE(loaded(t.driverPath()));
  // A later load opens and looks everything up again.
  ASSERT_EQ(t.init(), 1u);
  EXPECT_NE(*t.getContext, nullptr);
  EXPECT_EQ(t.release(), 0u);
}

TEST_F(Gl2Table, EverySlotHoldsTheDriversCoreExport) {
  Tools& t = tools();
  ASSERT_EQ(t.init(), 1u);
  Held driver(t.driverPath());
  void** slots = t.slots();
  // Spot checks of slots whose places are fixed: the first, the last, two in between.
  EXPECT_EQ(slots[41], driver.sym("core_glDrawElements"));
  EXPECT_EQ(slots[330], driver.sym("core_glExtGetTexSubImageTSVR"));
  EXPECT_EQ(slots[0], driver.sym("core_glActiveTexture"));
  EXPECT_EQ(slots[337], driver.sym("core_glEndTilingTSVR"));
  for (int k = 257; k <= 261; ++k) EXPECT_EQ(slots[k], nullptr) << "unnamed slot " << k;
  // This vendor directory's driver has no "core_glFogfvAMD": its slot is empty, the load is fine.
  EXPECT_EQ(slots[248], nullptr);
  EXPECT_EQ(driver.sym("core_glFogfvAMD"), nullptr);
  int filled = 0;
  for (int k = 0; k < YGL2_DRIVER_TABLE_SLOTS; ++k) filled += slots[k] ? 1 : 0;
  EXPECT_EQ(filled, 332);
  EXPECT_EQ(reinterpret_cast<void*>((*t.table)->glDrawElements), slots[YGL2_SLOT_glDrawElements]);
  EXPECT_EQ(t.release(), 0u);
}

TEST_F(Gl2Table, StereoDriverFillsTheTableWhileStereoIsOn) {
  Tools& t = tools();
  setenv("Y3D_STANDIN_STEREO", "1", 1);
  ASSERT_EQ(t.init(), 1u);
  {
    Held driver(t.driverPath());
    void** slots = t.slots();
    EXPECT_EQ(slots[40], driver.sym("s3dAPI_glDrawArrays"));
    EXPECT_EQ(slots[41], driver.sym("s3dAPI_glDrawElements"));
    EXPECT_EQ(slots[253], driver.sym("core_glExtGetTSVR"));
    EXPECT_EQ(slots[295], driver.sym("core_glGenQueriesEXT"));
    EXPECT_EQ(slots[305], driver.sym("core_glGetQueryObjectui64vEXT"));
    EXPECT_EQ(slots[248], driver.sym("s3dAPI_glFogfvAMD"));
    EXPECT_TRUE(loaded(t.stereoPath())) << "open while the stereo driver fills the table";
    // The decision is taken once per load.
    unsetenv("Y3D_STANDIN_STEREO");
    ASSERT_EQ(t.init(), 1u);
    EXPECT_EQ(slots[40], driver.sym("s3dAPI_glDrawArrays"));
    EXPECT_EQ(t.release(), 2u);
  }
  EXPECT_EQ(t.release(), 0u) << "the stereo library closed";
  EXPECT_FALSE(loaded(t.stereoPath()));

  // Stereo library there but off: only core_ entries, the stereo library closed again.
  ASSERT_EQ(t.init(), 1u);
  {
    Held driver(t.driverPath());
    EXPECT_EQ(t.slots()[40], driver.sym("core_glDrawArrays"));
    EXPECT_FALSE(loaded(t.stereoPath()));
  }
  EXPECT_EQ(t.release(), 0u);
}

TEST_F(Gl2Table, SelectorIsCalledOnlyWhileTheTableIsLoaded) {
  Tools& t = tools();
  ASSERT_EQ(t.init(), 1u);
  // Keeps the driver and its journal after the last release, to the end of the program (the
  // driver's registry and journal live as long as it is mapped).
  static Held& driver = *new Held(t.driverPath());
  auto journalOn = reinterpret_cast<void (*)(int)>(driver.sym("ystandinGL2TestJournal"));
  auto count = reinterpret_cast<uint32_t (*)()>(driver.sym("ystandinGL2TestJournalCount"));
  auto read = reinterpret_cast<int (*)(uint32_t, ystandin_gl2_journal_entry*)>(driver.sym("ystandinGL2TestJournalRead"));
  ASSERT_TRUE(journalOn && count && read);
  journalOn(1);
  auto* fake = reinterpret_cast<_YGL2ToolsState*>(uintptr_t(0x5A5A0));
  t.select(2, fake);
  ASSERT_EQ(count(), 1u);
  ystandin_gl2_journal_entry e{};
  read(0, &e);
  EXPECT_EQ(e.kind, static_cast<uint32_t>(YSTANDIN_GL2_SELECT));
  EXPECT_EQ(e.v[0], 2u);
  EXPECT_EQ(e.v[1], uintptr_t(0x5A5A0));
  EXPECT_EQ(t.release(), 0u);
  t.select(1, fake);
  EXPECT_EQ(count(), 1u) << "no selector call after the last release";
  journalOn(0);
}

TEST(Gl2TableWithoutSelector, LoadsNothingAndLeavesNothingReachable) {
  Tools t(Y3D_GL2_NOSELECTOR_VENDOR);
  ASSERT_TRUE(t.ok()) << dlerror();
  EXPECT_EQ(t.init(), 0u);
  EXPECT_EQ(*t.table, nullptr);
  EXPECT_EQ(*t.getContext, nullptr);
  EXPECT_FALSE(loaded(t.driverPath()));
  EXPECT_EQ(t.release(), 0u) << "the failed load holds no reference";
  t.select(2, nullptr);
}

}  // namespace

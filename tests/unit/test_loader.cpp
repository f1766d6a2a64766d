// The module loader through the exported entry points of test tools libraries built with
// different contents (a missing interface name, a missing or partial driver). Each variant's
// tools library is opened here with dlopen, so each has its own loader state.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "android_log.h"
#include "hwx.h"
#include "y3dtools.h"

namespace {

// The exports of one variant's tools library.
struct ToolsLibrary {
  std::string vendorDir;  // its configured vendor directory
  // The handle comes from dlopen in openLibrary and nothing in these tests closes it, so the
  // function pointers below stay valid, and the loader state inside the library carries over from
  // one test to the next.
  void* handle = nullptr;
  // The pointer types are taken from the header's declarations, so a changed signature reaches
  // these fields by itself. decltype does not evaluate its operand, so the test binary need not
  // link against a tools library to name its functions.
  decltype(&GetLibraryPathC) getLibraryPath = nullptr;
  decltype(&y3dToolsInit) init = nullptr;
  decltype(&y3dToolsRelease) release = nullptr;
  decltype(&y3dToolsGetYEGLInterface) getEGLInterface = nullptr;
  decltype(&y3dToolsGetYCLInterface) getCLInterface = nullptr;
  decltype(&y3dToolsDrvInit) drvInit = nullptr;
  decltype(&y3dToolsDrvInitGraphics) drvInitGraphics = nullptr;
  decltype(&y3dToolsDrvInitCL) drvInitCL = nullptr;
  decltype(&y3dToolsDrvGetDependenciesGraphics) getGraphics = nullptr;
  decltype(&y3dToolsDrvGetDependenciesGraphicsDriver) getGraphicsDriver = nullptr;
  decltype(&y3dToolsDrvGetDependenciesCL) getCL = nullptr;
  decltype(&y3dToolsDrvReleaseGraphics) releaseGraphics = nullptr;
  decltype(&y3dToolsDrvReleaseCL) releaseCL = nullptr;

  // These paths are also handed to dlopen with RTLD_NOLOAD, so they must name the same files the
  // loader opens. A wrong path would make a "not loaded" check pass for the wrong reason.
  std::string gl2DriverPath() const { return vendorDir + "/egl/libGLESv2_ombrel.so"; }
  std::string eglDriverPath() const { return vendorDir + "/egl/libEGL_ombrel.so"; }
  // Looks the name up through the library's handle, not the global scope, because the variants
  // export the same names and a global lookup could answer with another variant's function.
  void* symbol(const char* name) const { return dlsym(handle, name); }
};

// F is deduced from the field, so the cast takes the field's exact type. ASSERT_NE needs a
// function returning void and leaves just this helper: after a missing name, openLibrary goes on
// to the next bind and reports further missing names too.
template <typename F>
void bind(void* handle, F& function, const char* name) {
  function = reinterpret_cast<F>(dlsym(handle, name));
  ASSERT_NE(function, nullptr) << name;
}

void openLibrary(ToolsLibrary& lib, const std::string& path) {
  // RTLD_NOW resolves the library's symbols here, so an unresolved one fails the open and not a
  // later call. RTLD_LOCAL keeps the exports out of the global scope, where variants with equal
  // names could be bound to one another.
  lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  bind(lib.handle, lib.getLibraryPath, "GetLibraryPathC");
  bind(lib.handle, lib.init, "y3dToolsInit");
  bind(lib.handle, lib.release, "y3dToolsRelease");
  bind(lib.handle, lib.getEGLInterface, "y3dToolsGetYEGLInterface");
  bind(lib.handle, lib.getCLInterface, "y3dToolsGetYCLInterface");
  bind(lib.handle, lib.drvInit, "y3dToolsDrvInit");
  bind(lib.handle, lib.drvInitGraphics, "y3dToolsDrvInitGraphics");
  bind(lib.handle, lib.drvInitCL, "y3dToolsDrvInitCL");
  bind(lib.handle, lib.getGraphics, "y3dToolsDrvGetDependenciesGraphics");
  bind(lib.handle, lib.getGraphicsDriver, "y3dToolsDrvGetDependenciesGraphicsDriver");
  bind(lib.handle, lib.getCL, "y3dToolsDrvGetDependenciesCL");
  bind(lib.handle, lib.releaseGraphics, "y3dToolsDrvReleaseGraphics");
  bind(lib.handle, lib.releaseCL, "y3dToolsDrvReleaseCL");
}

// The variant's tools library, opened once for the process (its loader state lives with it).
const ToolsLibrary& variant(const std::string& name) {
  // The map must keep its elements at fixed addresses: tests hold references to them and the
  // fixture stores pointers. std::map leaves existing elements in place when new ones are
  // inserted, which a vector would not.
  static std::map<std::string, ToolsLibrary> libraries;
  auto found = libraries.find(name);
  if (found != libraries.end()) return found->second;
  ToolsLibrary& lib = libraries[name];
  lib.vendorDir = std::string(Y3D_TEST_VENDOR_ROOT) + "/" + name + "/lib";
  openLibrary(lib, lib.vendorDir + "/egl/liby3dtools_ombrel.so");
  return lib;
}

// RTLD_NOLOAD answers a handle for a library that is already in the process and loads nothing. A
// successful answer still adds a reference, so it is given back at once; otherwise the check
// itself would keep the driver loaded and later "closed" checks would fail.
bool isLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

std::string libraryPath(const ToolsLibrary& lib, uint32_t index) {
  char buffer[4096];  // the library path buffers hold 4096 bytes
  // A negative answer means the buffer was left unfilled, so it must not be read as a string. The
  // failure is recorded without ending the test, and the caller compares against an empty path.
  int length = lib.getLibraryPath(index, buffer, sizeof(buffer));
  EXPECT_GE(length, 0) << index;
  return length < 0 ? std::string() : std::string(buffer);
}

// Paths below the vendor directory, by library index.
const char* const kLibraryFiles[] = {
    "/egl/liby3dtools_ombrel.so", "/egl/liby3dtools_ombrel.so", "/egl/liby3dtools_ombrel.so",
    "/egl/liby3dtools_ombrel.so", "/egl/liby3dtools_ombrel.so", "/egl/libGLES_android.so",
    "/egl/libGLESv1_CM_ombrel.so", "/egl/libGLESv2_ombrel.so",  "/egl/libEGL_ombrel.so",
    "/libOpenCL.so"};

// Each slot of a copied table against the name looked up in the library itself, generated from
// the same rows as the tables.
void expectModuleTables(const ToolsLibrary& lib, const _Y3DToolsYEGLInterface& egl, const _Y3DToolsYGLInterface& gl1,
                        const _Y3DToolsYGL2Interface& gl2, const _Y3DToolsYPlaybackInterface& playback) {
// The row's table word picks the struct by token pasting. A row for EGL becomes
// Y3D_CHECK_EGL(name), then Y3D_CHECK_SLOT(EGL, name), where Y3D_TABLE_ and EGL join to
// Y3D_TABLE_EGL, which expands to egl, giving egl.name. A new table word in the .def file needs a
// matching pair of macros here.
#define Y3D_TABLE_EGL egl
#define Y3D_TABLE_GL gl1
#define Y3D_TABLE_GL2 gl2
#define Y3D_TABLE_PLAYBACK playback
#define Y3D_CHECK_EGL(name) Y3D_CHECK_SLOT(EGL, name)
#define Y3D_CHECK_GL(name) Y3D_CHECK_SLOT(GL, name)
#define Y3D_CHECK_GL2(name) Y3D_CHECK_SLOT(GL2, name)
#define Y3D_CHECK_PLAYBACK(name) Y3D_CHECK_SLOT(PLAYBACK, name)
// OpenCL rows expand to nothing because no OpenCL table is passed in. The full-load test compares
// slots of that table by hand.
#define Y3D_CHECK_CL(name)
// Two checks are needed: if a name were missing from the library, dlsym would give null and an
// unfilled slot would compare equal to it. The second check rules that out.
#define Y3D_CHECK_SLOT(table, name)                                               \
  EXPECT_EQ(reinterpret_cast<void*>(Y3D_TABLE_##table.name), lib.symbol(#name)) << #name; \
  EXPECT_NE(reinterpret_cast<void*>(Y3D_TABLE_##table.name), nullptr) << #name;
#define Y_IFACE(table, slot, ret, name, params, args) Y3D_CHECK_##table(name)
#include "y3dtools_interfaces.def"
#undef Y_IFACE
}

// The driver table against the fake driver's own names (slot 9 may be missing).
void expectDriverTable(const ToolsLibrary& lib, const _Y3DToolsGL2DriverInterface& driver) {
  // RTLD_NOLOAD makes this fail when the loader has not opened the driver, instead of opening it
  // for the test.
  void* handle = dlopen(lib.gl2DriverPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
// A name the driver lacks gives null from dlsym, and a null slot then matches. That is how slot 9
// passes for a driver without it, and why callers that need a slot filled check it against null
// themselves.
#define Y_GL2DRV(slot, required, ret, name, params) \
  EXPECT_EQ(reinterpret_cast<void*>(driver.name), dlsym(handle, #name)) << #name;
#include "y3dtools_gl2driver.def"
#undef Y_GL2DRV
  // Gives back the reference taken above, so that the loader's own release can unload the driver.
  dlclose(handle);
}

// The libraries outlive each test, so every test here must start and end with nothing loaded and
// no state held. TearDown sees to this from the two lists that use() and init() fill, even when an
// ASSERT ends a test early.
class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the mask at zero the successful stages are silent, so a test that expects one failure
    // line can count the lines exactly.
    g_alogDebugMask = 0;
    android_test_log_clear();
    android_test_log_capture(1);
  }
  void TearDown() override {
    // States go first, then the direct loads, which have no state to release. The two release
    // calls also run after tests that have already made them and for variants whose load failed,
    // so they must accept having nothing to close.
    for (auto& [lib, state] : states_) lib->release(state);
    for (const ToolsLibrary* lib : used_) {
      lib->releaseGraphics();
      lib->releaseCL();
    }
    android_test_log_capture(0);
    android_test_log_clear();
    g_alogDebugMask = 0;
  }

  // A test that loads modules must get its library here and not from variant(), or TearDown will
  // not release what it loaded.
  const ToolsLibrary& use(const std::string& name) {
    const ToolsLibrary& lib = variant(name);
    used_.push_back(&lib);
    return lib;
  }
  // A repeated init may return the same pointer. It is recorded once per successful call, because
  // each init needs a release of its own.
  _Y3DToolsState* init(const ToolsLibrary& lib) {
    _Y3DToolsState* state = lib.init();
    if (state) states_.push_back({&lib, state});
    return state;
  }
  // Drops one matching entry before releasing, so TearDown does not release it a second time. When
  // two inits gave the same state, the list holds it twice; the break leaves the other entry for
  // the other release and also avoids using the iterator that erase has invalidated.
  void release(const ToolsLibrary& lib, _Y3DToolsState* state) {
    for (auto it = states_.begin(); it != states_.end(); ++it)
      if (it->first == &lib && it->second == state) {
        states_.erase(it);
        break;
      }
    lib.release(state);
  }
  // The captured log lines that carry the loader's texts.
  static std::vector<std::string> profilerLines() {
    // The first read has no buffer and its answer sizes the string, with one byte more for the
    // terminator. The second read fills it.
    std::string text(android_test_log_read(nullptr, 0) + 1, '\0');
    android_test_log_read(&text[0], text.size());
    std::vector<std::string> lines;
    size_t start = 0;
    // Lines are cut at newlines, so whatever follows the last newline, including the terminator,
    // is not taken as a line.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = text.substr(start, end - start);
      if (line.find("PROFILER: ") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  // Holds one entry for each init that has not been released through the fixture.
  std::vector<std::pair<const ToolsLibrary*, _Y3DToolsState*>> states_;
  std::vector<const ToolsLibrary*> used_;
};

// ---- GetLibraryPathC ----

TEST(LibraryPath, AnswersTheConfiguredPathsAndRefusesWhatDoesNotFit) {
  // This test asks for paths and loads no modules, so it takes the library directly and needs no
  // fixture to clean up.
  const ToolsLibrary& lib = variant("full");
  for (uint32_t index = 0; index < 10; ++index)
    EXPECT_EQ(libraryPath(lib, index), lib.vendorDir + kLibraryFiles[index]) << index;

  const std::string self = lib.vendorDir + "/egl/liby3dtools_ombrel.so";
  const int length = static_cast<int>(self.size());
  // The answer is the path's length without its NUL, so a path of that length needs one byte more:
  // size length is refused and length + 1 is accepted. An unknown index answers 0 with an empty
  // string, which still needs one byte, so size 1 succeeds and size 0 gives -1. The negative size
  // guards against a conversion to a huge unsigned one.
  struct Case {
    uint32_t index;
    int size;
    int answer;
    const char* contents;  // null: the buffer is left as it was
  };
  const Case cases[] = {
      {2, 4096, length, self.c_str()},
      {12, 4096, 0, ""},
      {0xFFFFFFFFu, 4096, 0, ""},
      {0, length, -1, nullptr},  // no room for the NUL
      {0, length + 1, length, self.c_str()},
      {0, 1, -1, nullptr},
      {12, 1, 0, ""},
      {12, 0, -1, nullptr},
      {0, -5, -1, nullptr},
  };
  for (const Case& c : cases) {
    char buffer[4096];
    // The fill contains no NUL, so an empty-string answer must really have been written, and an
    // untouched buffer can be told apart.
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(lib.getLibraryPath(c.index, buffer, c.size), c.answer) << c.index << " size " << c.size;
    if (c.contents) {
      EXPECT_STREQ(buffer, c.contents) << c.index << " size " << c.size;
    } else {
      // Compares all 4096 bytes, not just the first c.size, so a partial path or a write beyond
      // the given size is caught as well.
      EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(sizeof(buffer), 'x'))
          << "buffer touched: " << c.index << " size " << c.size;
    }
  }
  // A null buffer is refused although the size given would be large enough.
  EXPECT_EQ(lib.getLibraryPath(0, nullptr, 4096), -1);
}

TEST(LibraryPath, DefaultDirectoryGivesTheSystemPaths) {
  // The configured table with its directory replaced by the default one.
  const ToolsLibrary& lib = variant("full");
  const struct {
    const char* path;
    size_t length;
  } expected[] = {
      {"/vendor/lib/egl/liby3dtools_ombrel.so", 37}, {"/vendor/lib/egl/liby3dtools_ombrel.so", 37},
      {"/vendor/lib/egl/liby3dtools_ombrel.so", 37}, {"/vendor/lib/egl/liby3dtools_ombrel.so", 37},
      {"/vendor/lib/egl/liby3dtools_ombrel.so", 37}, {"/vendor/lib/egl/libGLES_android.so", 34},
      {"/vendor/lib/egl/libGLESv1_CM_ombrel.so", 38}, {"/vendor/lib/egl/libGLESv2_ombrel.so", 35},
      {"/vendor/lib/egl/libEGL_ombrel.so", 32},       {"/vendor/lib/libOpenCL.so", 24},
  };
  for (uint32_t index = 0; index < 10; ++index) {
    std::string path = libraryPath(lib, index);
    // Stops before substr when the path is too short or begins elsewhere; substr throws if its
    // start lies past the end, as it would for the empty string of a failed lookup.
    ASSERT_EQ(path.compare(0, lib.vendorDir.size(), lib.vendorDir), 0) << path;
    // For index 9, the 11 characters of "/vendor/lib" and the 13 of "/libOpenCL.so" give the
    // expected 24.
    std::string system = "/vendor/lib" + path.substr(lib.vendorDir.size());
    EXPECT_EQ(system, expected[index].path);
    EXPECT_EQ(system.size(), expected[index].length) << system;
  }
}

TEST(LibraryPath, ProductLibraryUsesTheBuildSetting) {
  ToolsLibrary product;
  // The library is opened from the build directory but must answer with the configured one: its
  // paths come from the build setting, not from where the file lies.
  product.vendorDir = Y3D_CONFIGURED_VENDOR_DIR;
  openLibrary(product, std::string(Y3D_BUILD_VENDOR_DIR) + "/egl/liby3dtools_ombrel.so");
  for (uint32_t index = 0; index < 10; ++index)
    EXPECT_EQ(libraryPath(product, index), std::string(Y3D_CONFIGURED_VENDOR_DIR) + kLibraryFiles[index]);
}

// ---- graphics and OpenCL loads ----

TEST_F(Loader, FullLoadFillsEveryTableFromTheNamedFunctions) {
  const ToolsLibrary& lib = use("full");
  _Y3DToolsYEGLInterface egl{};
  _Y3DToolsYGLInterface gl1{};
  _Y3DToolsYGL2Interface gl2{};
  _Y3DToolsYPlaybackInterface playback{};
  // The copy must be refused before a load. This also shows that no earlier test left the variant
  // loaded.
  EXPECT_FALSE(lib.getGraphics(&egl, &gl1, &gl2, &playback));

  ASSERT_TRUE(lib.drvInit());
  ASSERT_TRUE(lib.getGraphics(&egl, &gl1, &gl2, &playback));
  expectModuleTables(lib, egl, gl1, gl2, playback);
  // Null tables are skipped and the answer is still true, which lets other tests use this call as
  // a plain question whether graphics is loaded.
  EXPECT_TRUE(lib.getGraphics(nullptr, nullptr, nullptr, nullptr));

  _Y3DToolsGL2DriverInterface driver{};
  PFN_yeglDrvAPI_eglGetCurrentContext currentContext = nullptr;
  ASSERT_TRUE(lib.getGraphicsDriver(&currentContext, &driver));
  expectDriverTable(lib, driver);
  // expectDriverTable accepts a slot that is null on both sides, so the optional entry is checked
  // on its own for this complete driver.
  EXPECT_NE(reinterpret_cast<void*>(driver.glReadPixelsInternal), nullptr);
  void* eglDriver = dlopen(lib.eglDriverPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(eglDriver, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(currentContext), dlsym(eglDriver, "yeglDrvAPI_eglGetCurrentContext"));
  dlclose(eglDriver);

  _yclLibFunctions cl;
  // The fill makes every slot non-null beforehand, so a null reserved3 proves that the copy wrote
  // it.
  memset(&cl, 0xAB, sizeof(cl));
  ASSERT_TRUE(lib.getCL(&cl));
  EXPECT_EQ(reinterpret_cast<void*>(cl.yclToolsYXDecodeStream), lib.symbol("yclToolsYXDecodeStream"));
  EXPECT_EQ(reinterpret_cast<void*>(cl.yclToolsYXRegisterWithProfilerApp),
            lib.symbol("yclToolsYXRegisterWithProfilerApp"));
  EXPECT_EQ(reinterpret_cast<void*>(cl.yclToolsDrvUpdateMetrics), lib.symbol("yclToolsDrvUpdateMetrics"));
  EXPECT_EQ(cl.reserved3, nullptr);

  // Release closes the drivers; the flags then refuse the copies and leave them alone.
  lib.releaseGraphics();
  lib.releaseCL();
  EXPECT_FALSE(isLoaded(lib.gl2DriverPath()));
  EXPECT_FALSE(isLoaded(lib.eglDriverPath()));
  // The pattern is compared byte for byte after the refused copy, so even one slot written before
  // the refusal would show.
  _Y3DToolsYEGLInterface untouched;
  memset(&untouched, 0xCD, sizeof(untouched));
  _Y3DToolsYEGLInterface copy = untouched;
  EXPECT_FALSE(lib.getGraphics(&copy, nullptr, nullptr, nullptr));
  EXPECT_EQ(memcmp(&copy, &untouched, sizeof(copy)), 0);
  EXPECT_FALSE(lib.getGraphicsDriver(&currentContext, &driver));
  EXPECT_FALSE(lib.getCL(&cl));
}

TEST_F(Loader, DriverWithoutReadPixelsStillLoadsWithSlotNineNull) {
  const ToolsLibrary& lib = use("noreadpixels");
  ASSERT_TRUE(lib.drvInitGraphics());
  // Filled with a non-null pattern, so that the null in slot 9 must come from the copy and not
  // from the initial contents.
  _Y3DToolsGL2DriverInterface driver;
  memset(&driver, 0xAB, sizeof(driver));
  ASSERT_TRUE(lib.getGraphicsDriver(nullptr, &driver));
  EXPECT_EQ(driver.glReadPixelsInternal, nullptr);
  expectDriverTable(lib, driver);
  EXPECT_NE(reinterpret_cast<void*>(driver.core_glSetGpuScopeCounterTSVR), nullptr);
  EXPECT_NE(reinterpret_cast<void*>(driver.core_glGetGpuScopePhaseInfoTSVR), nullptr);
  EXPECT_TRUE(profilerLines().empty()) << "a missing optional entry is no failure";
}

// A failing stage closes every graphics library it or an earlier stage opened.
TEST_F(Loader, FailingGraphicsStageClosesEverythingAndFailsAgainFromTheStart) {
  struct Case {
    const char* variant;
    std::string line;  // the failure line after "E/Ombrel-Prof: y3dToolsDrvInitGraphics: PROFILER: "
  };
  // The cases fail at different depths. "noplayback" stops before either driver is opened,
  // "noscope" at the GL2 driver, and "noegl" after the GL2 driver has been opened, so there an
  // earlier stage's library has to be closed too.
  const Case cases[] = {
      {"noscope", "Error Loading gl2 driver library jumptable"},
      {"noegl", "Unable to load egl driver library jumptable " + variant("noegl").eglDriverPath() + " ("},
      {"noplayback", "Error Loading yplaybackTools"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    const ToolsLibrary& lib = use(c.variant);
    // The second attempt must fail with the same single line. A flag or handle left from the first
    // would let it skip stages or report something else.
    for (int attempt = 0; attempt < 2; ++attempt) {
      android_test_log_clear();
      EXPECT_FALSE(lib.drvInitGraphics());
      EXPECT_FALSE(lib.getGraphics(nullptr, nullptr, nullptr, nullptr));
      EXPECT_FALSE(lib.getGraphicsDriver(nullptr, nullptr));
      EXPECT_FALSE(isLoaded(lib.gl2DriverPath()));
      EXPECT_FALSE(isLoaded(lib.eglDriverPath()));
      std::vector<std::string> lines = profilerLines();
      ASSERT_EQ(lines.size(), 1u);
      // rfind with position 0 can match only at the start, so this is a prefix test. The "noegl"
      // text ends in an open bracket because the system loader's own wording follows it.
      EXPECT_EQ(lines[0].rfind("E/Ombrel-Prof: y3dToolsDrvInitGraphics: PROFILER: " + c.line, 0), 0u) << lines[0];
    }
  }
}

TEST_F(Loader, UnableLineNamesThePathAndTheLoaderError) {
  const ToolsLibrary& lib = use("noegl");
  EXPECT_FALSE(lib.drvInitGraphics());
  std::vector<std::string> lines = profilerLines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string path = lib.eglDriverPath();
  const std::string head =
      "E/Ombrel-Prof: y3dToolsDrvInitGraphics: PROFILER: Unable to load egl driver library jumptable " + path + " (";
  ASSERT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
  std::string error = lines[0].substr(head.size());
  // An empty string has no last character, so this must hold before back() is called. What remains
  // after the head is the error text and its closing bracket.
  ASSERT_FALSE(error.empty());
  EXPECT_EQ(error.back(), ')');
  EXPECT_NE(error.find("libEGL_ombrel.so"), std::string::npos) << "the loader's error text: " << error;
}

TEST_F(Loader, OpenCLLoadsWithoutGraphicsAndServesTheCoreAlone) {
  const ToolsLibrary& lib = use("noplayback");
  // One successful load is enough for a state, so init succeeds here through OpenCL while graphics
  // fails. The interface getters must then answer null for EGL and a table for OpenCL.
  _Y3DToolsState* state = init(lib);
  ASSERT_NE(state, nullptr);
  EXPECT_FALSE(lib.getGraphics(nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(lib.getCL(nullptr));
  EXPECT_EQ(lib.getEGLInterface(), nullptr);
  ASSERT_NE(lib.getCLInterface(), nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(lib.getCLInterface()->yclToolsYXDecodeStream),
            lib.symbol("yclToolsYXDecodeStream"));
  EXPECT_FALSE(isLoaded(lib.gl2DriverPath()));

  // A second module's start finds OpenCL open and graphics failing the same way.
  _Y3DToolsState* again = init(lib);
  EXPECT_EQ(again, state);
  EXPECT_NE(lib.getCLInterface(), nullptr);
  release(lib, again);
  release(lib, state);
  EXPECT_FALSE(lib.getCL(nullptr));
}

TEST_F(Loader, GraphicsWithoutOpenCLStillMakesTheCore) {
  const ToolsLibrary& lib = use("nocl");
  _Y3DToolsState* state = init(lib);
  ASSERT_NE(state, nullptr);
  // A failed OpenCL load must not undo the graphics load made before it.
  EXPECT_TRUE(lib.getGraphics(nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(lib.getCL(nullptr));
  EXPECT_NE(lib.getEGLInterface(), nullptr);
  EXPECT_EQ(lib.getCLInterface(), nullptr);
  std::vector<std::string> lines = profilerLines();
  // The graphics stages that succeeded are silent without the debug bit, so the OpenCL failure is
  // the one line left.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "E/Ombrel-Prof: y3dToolsDrvInitCL: PROFILER: Error Loading yclTools");
  release(lib, state);
}

TEST_F(Loader, NoCoreWhenBothLoadsFail) {
  const ToolsLibrary& lib = use("nomodules");
  // drvInit answers false when both loads fail; with one of them working, as in the "noscope"
  // test, it answers true.
  EXPECT_FALSE(lib.drvInit());
  EXPECT_EQ(init(lib), nullptr);
  EXPECT_FALSE(lib.getGraphics(nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(lib.getCL(nullptr));
  EXPECT_FALSE(isLoaded(lib.gl2DriverPath()));
}

// ---- reuse and reload ----

TEST_F(Loader, SecondInitOpensNothingNewAndReleaseThenInitLoadsAfresh) {
  const ToolsLibrary& lib = use("full");
  // With the debug bit set a stage logs a line when it opens, so the line count tells how many
  // stages were really opened.
  g_alogDebugMask = OS_ALOG_DEBUG_BIT;
  _Y3DToolsState* first = init(lib);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(isLoaded(lib.gl2DriverPath()));
  // Six graphics stages and one for OpenCL.
  EXPECT_EQ(profilerLines().size(), 7u);

  android_test_log_clear();
  _Y3DToolsState* second = init(lib);
  EXPECT_EQ(second, first);
  EXPECT_TRUE(profilerLines().empty()) << "every stage was already open";

  // Had the second init opened the drivers again, one handle would outlive the last release.
  release(lib, second);
  EXPECT_TRUE(isLoaded(lib.gl2DriverPath()));
  // The first state still holds the modules: releases are counted against inits, and the drivers
  // close with the last one.
  EXPECT_TRUE(lib.getGraphics(nullptr, nullptr, nullptr, nullptr));
  release(lib, first);
  EXPECT_FALSE(isLoaded(lib.gl2DriverPath()));
  EXPECT_FALSE(isLoaded(lib.eglDriverPath()));
  EXPECT_FALSE(lib.getGraphics(nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(lib.getCL(nullptr));

  android_test_log_clear();
  _Y3DToolsState* third = init(lib);
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(isLoaded(lib.gl2DriverPath()));
  EXPECT_TRUE(isLoaded(lib.eglDriverPath()));
  // Seven lines again show that the last release reset every stage, not just the two drivers whose
  // files are checked above.
  EXPECT_EQ(profilerLines().size(), 7u) << "a fresh load after the release";
  _Y3DToolsGL2DriverInterface driver{};
  ASSERT_TRUE(lib.getGraphicsDriver(nullptr, &driver));
  expectDriverTable(lib, driver);
  release(lib, third);
  EXPECT_FALSE(isLoaded(lib.gl2DriverPath()));
}

TEST_F(Loader, RepeatedGraphicsLoadsNeedOneRelease) {
  const ToolsLibrary& lib = use("full");
  ASSERT_TRUE(lib.drvInitGraphics());
  // Unlike init and release, these direct loads are not counted: a load that finds its modules
  // open adds no reference, so one release closes them.
  ASSERT_TRUE(lib.drvInitGraphics());
  ASSERT_TRUE(lib.drvInitCL());
  ASSERT_TRUE(lib.drvInitCL());
  lib.releaseGraphics();
  EXPECT_FALSE(isLoaded(lib.gl2DriverPath()));
  EXPECT_FALSE(isLoaded(lib.eglDriverPath()));
  EXPECT_TRUE(lib.getCL(nullptr)) << "the OpenCL load is separate";
  lib.releaseCL();
  EXPECT_FALSE(lib.getCL(nullptr));
}

// ---- log lines ----

TEST_F(Loader, SuccessLinesOnlyWithTheDebugBit) {
  const ToolsLibrary& lib = use("full");
  ASSERT_TRUE(lib.drvInit());
  EXPECT_TRUE(profilerLines().empty());
  // Both must be closed before the second load, because a stage that is already open logs nothing
  // and the expected lines would not appear.
  lib.releaseGraphics();
  lib.releaseCL();

  g_alogDebugMask = OS_ALOG_DEBUG_BIT;
  ASSERT_TRUE(lib.drvInit());
  // The vector is compared whole, so it fixes the order too: the tools tables, the GL2 driver, the
  // EGL driver, and OpenCL last.
  const std::vector<std::string> expected = {
      "I/Ombrel-Prof: y3dToolsDrvInitGraphics: PROFILER: Loading yeglTools",
      "I/Ombrel-Prof: y3dToolsDrvInitGraphics: PROFILER: Loading yglTools",
      "I/Ombrel-Prof: y3dToolsDrvInitGraphics: PROFILER: Loading ygl2Tools",
      "I/Ombrel-Prof: y3dToolsDrvInitGraphics: PROFILER: Loading yplaybackTools",
      "I/Ombrel-Prof: y3dToolsDrvInitGraphics: PROFILER: Loading gl2 driver library jumptable",
      "I/Ombrel-Prof: y3dToolsDrvInitGraphics: PROFILER: Loading egl driver library jumptable",
      "I/Ombrel-Prof: y3dToolsDrvInitCL: PROFILER: Loading yclTools",
  };
  EXPECT_EQ(profilerLines(), expected);
}

TEST_F(Loader, FailureLinesWithTheDebugBitKeepTheSuccessesBefore) {
  const ToolsLibrary& lib = use("noscope");
  g_alogDebugMask = OS_ALOG_DEBUG_BIT;
  EXPECT_TRUE(lib.drvInit()) << "OpenCL still loads";
  // The graphics load stops at the failing GL2 driver, so no EGL driver line follows, and the
  // lines of the stages since closed remain. The OpenCL load runs regardless and makes drvInit
  // answer true.
  const std::vector<std::string> expected = {
      "I/Ombrel-Prof: y3dToolsDrvInitGraphics: PROFILER: Loading yeglTools",
      "I/Ombrel-Prof: y3dToolsDrvInitGraphics: PROFILER: Loading yglTools",
      "I/Ombrel-Prof: y3dToolsDrvInitGraphics: PROFILER: Loading ygl2Tools",
      "I/Ombrel-Prof: y3dToolsDrvInitGraphics: PROFILER: Loading yplaybackTools",
      "E/Ombrel-Prof: y3dToolsDrvInitGraphics: PROFILER: Error Loading gl2 driver library jumptable",
      "I/Ombrel-Prof: y3dToolsDrvInitCL: PROFILER: Loading yclTools",
  };
  EXPECT_EQ(profilerLines(), expected);
}

}  // namespace

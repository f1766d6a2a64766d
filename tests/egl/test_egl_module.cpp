// The EGL tools layer on the stand-in EGL driver over Mesa (surfaceless): start and release, the
// settings and their sync, the registration and the commands, every shim's API token, the frame
// delimiters, the overrides, and the driver table.
//
// Expected values (token ids and records, command ids, registration records) are written out here,
// not taken from the layer's own tables.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "egl_standin.h"
#include "egl_test_support.h"
#include "egl_standin_test_control.h"
#include "gl2_double.h"
#include "hwx_test_control.h"
#include "token_reader.h"
#include "y3dtools.h"
#include "y3dtools_testing.h"
#include "yegltools_state.h"

// The shim itself, entered directly where a test needs it without the driver's routing.
extern "C" EGLBoolean yeglShimAPI_eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx);

namespace {

using namespace egltest;

constexpr uint32_t kFrameStart = 0x01020004u, kFrameStop = 0x01020005u, kCaptureStart = 0x01020006u,
                   kCaptureEnd = 0x01020007u, kText = 0x0102000Du;

uint32_t threadWord() { return static_cast<uint32_t>(y3dToolsDrvGetThreadID()); }

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<ystandin_egl_journal_entry> driverJournal() {
  uint32_t n = ystandinEGLTestJournalRead(nullptr, 0);
  std::vector<ystandin_egl_journal_entry> out(n);
  out.resize(ystandinEGLTestJournalRead(out.data(), n));
  return out;
}
// How often the driver's own export of a slot ran in the journal.
int driverCalls(int slot) {
  int n = 0;
  for (const auto& e : driverJournal())
    if (e.kind == YSTANDIN_EGL_DRIVER && e.slot == slot) ++n;
  return n;
}

// ---- driver-table hooks: every slot of the published table is wrapped, so that a test sees when
// the layer called the driver and how many tokens the profiler had received by then ----

y3dtest::ChannelZeroCapture* g_capture = nullptr;
struct Entry {
  int slot;
  size_t tokensBefore;  // tokens flushed to the profiler when the driver was entered
};
std::vector<Entry> g_entries;
YEGLDrvFunction g_original[YEGL_SLOT_COUNT];
std::map<int, YEGLDrvFunction> g_replaced;  // slots a test answers itself

size_t flushedTokens() {
  if (_Y3DToolsState* core = y3dToolsGetInstancePtr()) y3dToolsLogFlushLogBuffer(core, 0);
  return g_capture ? g_capture->tokens().size() : 0;
}
void entered(int slot) { g_entries.push_back(Entry{slot, flushedTokens()}); }

template <typename F>
F original(int slot) {
  auto r = g_replaced.find(slot);
  return reinterpret_cast<F>(r != g_replaced.end() ? r->second : g_original[slot]);
}

#define Y_EGL(slot, ret, name, params, args, shim, fail, ...) \
  ret hook_##name params {                                    \
    entered(slot);                                            \
    auto fn = original<PFN_yeglDrv_##name>(slot);             \
    if (!fn) return fail;                                     \
    return fn args;                                           \
  }
#include "egl.def"

const YEGLDrvFunction kHooks[YEGL_SLOT_COUNT] = {
#define Y_EGL(slot, ret, name, params, args, shim, fail, ...) reinterpret_cast<YEGLDrvFunction>(&hook_##name),
#include "egl.def"
};

void installHooks() {
  YEGLDrvFunction* table = publishedTable();
  ASSERT_NE(table, nullptr);
  for (int i = 0; i < YEGL_SLOT_COUNT; ++i) {
    g_original[i] = table[i];
    table[i] = kHooks[i];
  }
}

// The hook entry of the slot recorded after entry index from, or null.
const Entry* entryOf(int slot, size_t from) {
  for (size_t i = from; i < g_entries.size(); ++i)
    if (g_entries[i].slot == slot) return &g_entries[i];
  return nullptr;
}

// ---- the fixture: a display, a pbuffer and a GL ES 2 context current, the profiler attached ----

class EglModule : public ::testing::Test {
 protected:
  void SetUp() override {
    gl2DoubleSetCurrent(nullptr, nullptr, false);
    capture = std::make_unique<y3dtest::ChannelZeroCapture>();
    g_capture = capture.get();
    g_entries.clear();
    g_replaced.clear();
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    ASSERT_NE(display, EGL_NO_DISPLAY);
    ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
    instance = yeglToolsGetInstancePtr(0);
    ASSERT_NE(instance, nullptr);
    core = instance->core;
    const EGLint attribs[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8, EGL_NONE};
    EGLint n = 0;
    ASSERT_TRUE(eglChooseConfig(display, attribs, &config, 1, &n));
    const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, size);
    ASSERT_NE(surface, EGL_NO_SURFACE);
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    ASSERT_NE(context, EGL_NO_CONTEXT);
    ASSERT_TRUE(eglMakeCurrent(display, surface, surface, context));
    installHooks();
  }

  void TearDown() override {
    ystandinEGLTestJournal(0);
    yeglToolsIndirectJumpTableSelectTarget(0);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, surface);
    eglTerminate(display);
    EXPECT_EQ(yeglToolsGetInstancePtr(0), nullptr);
    EXPECT_EQ(publishedTable(), nullptr);
    g_capture = nullptr;
    capture.reset();
    g_replaced.clear();
  }

  // Attach, capture without end, API logging on; the first frame boundary starts the capture.
  void startCapture() {
    decodeCore(0x01020002u);
    decodeCore(0x01020006u, {0, Y3D_FRAMES_ENDLESS});
    decodeEGL(command(0x02020003u, {1}));
    y3dToolsNewFrame(core);
  }
  // Tokens received from mark on (after flushing).
  std::vector<Token> since(size_t mark) {
    flushedTokens();
    auto all = capture->tokens();
    return std::vector<Token>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
  }
  size_t mark() { return flushedTokens(); }

  std::unique_ptr<y3dtest::ChannelZeroCapture> capture;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  _YEGLToolsState* instance = nullptr;
  _Y3DToolsState* core = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Start and release, lookup.

TEST_F(EglModule, StartAndReleaseMatchTheIdAndGiveBackEveryReference) {
  // The driver started instance 1 at eglInitialize; the driver table holds its reference.
  auto references = [] {
    yeglToolsIndirectInit();
    return yeglToolsIndirectRelease() - 1;
  };
  ASSERT_EQ(references(), 1u);
  EXPECT_EQ(yeglToolsInit(1), instance);  // the same id: the same instance, one more reference
  EXPECT_EQ(references(), 2u);
  EXPECT_EQ(yeglToolsRelease(77), 0u);  // an id never started: nothing changes
  EXPECT_EQ(references(), 2u);
  EXPECT_EQ(yeglToolsRelease(1), 2u);  // the second start's reference; the instance stays
  EXPECT_EQ(yeglToolsGetInstancePtr(0), instance);
  EXPECT_EQ(references(), 1u);

  // Another id is another instance, at the head of the list.
  _YEGLToolsState* second = yeglToolsInit(0x100000002ull);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, instance);
  EXPECT_EQ(yeglToolsGetInstanceID(second), 2u);  // the low 32 bits
  EXPECT_EQ(yeglToolsGetInstancePtr(0), second);
  EXPECT_EQ(yeglToolsRelease(2), 0u);  // not the id it was started with
  EXPECT_EQ(yeglToolsRelease(0x100000002ull), 2u);
  EXPECT_EQ(yeglToolsGetInstancePtr(12345), instance);  // one instance: it, for any id
  EXPECT_EQ(references(), 1u);

  // A start that cannot allocate its record gives its driver-table reference back.
  hwx_test_fail_allocations_after(0);
  EXPECT_EQ(yeglToolsInit(3), nullptr);
  hwx_test_fail_allocations_after(-1);
  EXPECT_EQ(references(), 1u);

  EXPECT_EQ(yeglToolsGetInstanceID(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(yeglToolsGetInstanceID(instance), 1u);
  _Y3DToolsState* out = nullptr;
  EXPECT_EQ(yeglToolsGetY3DToolsPtr(instance, &out), core);
  EXPECT_EQ(out, core);
}

// ---------------------------------------------------------------------------------------------
// Commands and settings.

// Every command id: the field it sets and the pending flag it raises, from the command table.
TEST_F(EglModule, EachCommandSetsItsPendingFieldAndFlag) {
  using R = _YEGLToolsReportSwitches;
  using O = _YEGLToolsOverrides;
  const struct {
    uint32_t id;
    Words payload;
    uint8_t R::*report;
    uint8_t O::*override_;
  } cases[] = {
      {0x02020003u, {1}, &R::apiLogging, nullptr},       {0x02020004u, {2}, &R::stateVector, nullptr},
      {0x02020005u, {1}, &R::displays, nullptr},         {0x02020006u, {1}, &R::surfaces, nullptr},
      {0x02020007u, {1}, &R::surfaceColor, nullptr},     {0x02020008u, {1}, &R::surfaceDepth, nullptr},
      {0x02020009u, {1}, &R::surfaceStencil, nullptr},   {0x0202000Au, {1}, &R::contexts, nullptr},
      {0x0202000Bu, {1}, &R::images, nullptr},           {0x02020012u, {0, 1}, &R::frameRateMetric, nullptr},
      {0x0202000Du, {1}, nullptr, &O::noopMode},         {0x0202000Eu, {1}, nullptr, &O::noopSwaps},
      {0x0202000Fu, {1}, nullptr, &O::waitGLAtFrameEnd}, {0x02020011u, {0, 7, 2}, nullptr, &O::swapIntervalOverride},
      {0x02020014u, {1}, nullptr, &O::sleepAtFrameEnd},
  };
  for (const auto& c : cases) {
    yeglToolsReset(instance);
    decodeEGL(command(c.id, c.payload));
    SCOPED_TRACE(c.id);
    if (c.report) {
      EXPECT_EQ(instance->pendingReports.*c.report, 1);
      EXPECT_EQ(instance->activeReports.*c.report, 0);  // until the next frame boundary
      EXPECT_EQ(instance->reportPending, 1);
      EXPECT_EQ(instance->overridePending, 0);
    } else {
      EXPECT_EQ(instance->pendingOverrides.*c.override_, 1);
      EXPECT_EQ(instance->overridePending, 1);
      EXPECT_EQ(instance->reportPending, 0);
    }
  }
  // 0x02020011: word 1 switches, the low 8 bits of word 2 are the interval.
  yeglToolsReset(instance);
  decodeEGL(command(0x02020011u, {0, 1, 0x101}));
  EXPECT_EQ(instance->pendingOverrides.swapInterval, 1u);
  EXPECT_EQ(instance->pendingOverrides.swapIntervalOverride, 1);
  // A zero word switches off.
  decodeEGL(command(0x02020005u, {1}));
  decodeEGL(command(0x02020005u, {0}));
  EXPECT_EQ(instance->pendingReports.displays, 0);
}

// Bad runs: each case is a run of commands; the ones before the bad one apply, none after.
TEST_F(EglModule, MalformedCommandsEndTheRunAndNeverReadPastIt) {
  const auto displaysOn = command(0x02020005u, {1});
  const auto stateOn = command(0x02020004u, {1});
  auto withSize = [](uint32_t id, uint32_t size) { return command(id, Words(size / 4, 1)); };
  const struct {
    const char* name;
    std::vector<uint8_t> run;
    uint8_t stateVector, displays;
  } cases[] = {
      {"wrong size of a 4-byte command", join({stateOn, withSize(0x02020003u, 8), displaysOn}), 1, 0},
      {"empty payload", join({stateOn, withSize(0x02020006u, 0), displaysOn}), 1, 0},
      {"wrong size of the interval command", join({stateOn, withSize(0x02020011u, 4), displaysOn}), 1, 0},
      {"wrong size of the metric command", join({stateOn, withSize(0x02020012u, 4), displaysOn}), 1, 0},
      {"unhandled 0x02", join({stateOn, command(0x02020002u, {1}), displaysOn}), 1, 0},
      {"unhandled 0x0C", join({stateOn, command(0x0202000Cu, {1}), displaysOn}), 1, 0},
      {"unhandled 0x10", join({stateOn, command(0x02020010u, {1}), displaysOn}), 1, 0},
      {"above 0x14", join({stateOn, command(0x02020015u, {1}), displaysOn}), 1, 0},
      {"number 0", join({stateOn, command(0x02020000u, {1}), displaysOn}), 1, 0},
      {"another category", join({stateOn, command(0x02030005u, {1}), displaysOn}), 1, 0},
      {"another family first", join({command(0x01020003u, {}), displaysOn}), 0, 0},
      {"ignored command of any size goes on", join({withSize(0x02020013u, 20), displaysOn}), 0, 1},
      {"ignored command, odd size", join({payloadOf(0x02020013u, "abc", 3, 1), displaysOn}), 0, 1},
  };
  for (const auto& c : cases) {
    yeglToolsReset(instance);
    // An exact-size heap copy: any read past the run is caught by the sanitizer builds.
    std::unique_ptr<uint8_t[]> run(new uint8_t[c.run.size()]);
    memcpy(run.get(), c.run.data(), c.run.size());
    yeglToolsYXDecodeStream(run.get(), c.run.size());
    EXPECT_EQ(instance->pendingReports.stateVector, c.stateVector) << c.name;
    EXPECT_EQ(instance->pendingReports.displays, c.displays) << c.name;
  }
  // Truncated runs: a header without its payload, a short header, a size that wraps.
  yeglToolsReset(instance);
  auto full = join({stateOn, displaysOn});
  for (size_t cut : {size_t(0), size_t(5), size_t(11), size_t(12), size_t(15), full.size() - 1}) {
    std::unique_ptr<uint8_t[]> run(new uint8_t[cut ? cut : 1]);
    memcpy(run.get(), full.data(), cut);
    yeglToolsYXDecodeStream(run.get(), cut);
  }
  EXPECT_EQ(instance->pendingReports.stateVector, 1);  // the cut at full - 1 keeps the first command
  EXPECT_EQ(instance->pendingReports.displays, 0);
  auto wrapping = join({payloadOf(0x02020005u, "\1\0\0\0", 4, 1)});
  uint32_t huge = 0xFFFFFFF8u;
  memcpy(wrapping.data() + 4, &huge, 4);
  yeglToolsReset(instance);
  yeglToolsYXDecodeStream(wrapping.data(), wrapping.size());
  EXPECT_EQ(instance->pendingReports.displays, 0);
  yeglToolsYXDecodeStream(nullptr, 100);
  yeglToolsYXDecodeStream(full.data(), 0);
}

TEST_F(EglModule, ConnectCommandSwitchesTheSelectorAtOnce) {
  ystandinEGLTestJournal(1);
  decodeEGL(command(0x02020001u, {1}));
  decodeEGL(command(0x02020001u, {0}));
  decodeEGL(command(0x02020001u, {5}));  // non-zero is on
  std::vector<int32_t> targets;
  for (const auto& e : driverJournal())
    if (e.kind == YSTANDIN_EGL_SELECT) targets.push_back(e.target);
  EXPECT_EQ(targets, (std::vector<int32_t>{1, 0, 1}));
  // Target 1 routes the public entry points to the shims: a public call now enters the layer.
  ystandinEGLTestJournal(1);
  eglQueryAPI();
  auto j = driverJournal();
  ASSERT_FALSE(j.empty());
  EXPECT_EQ(j[0].kind, uint32_t(YSTANDIN_EGL_PUBLIC));
  EXPECT_EQ(j[0].target, 1);
}

TEST_F(EglModule, SyncArmsOneShotReportsOnceAndResetClearsEverything) {
  decodeEGL(join({command(0x02020005u, {1}), command(0x02020005u, {1}), command(0x02020006u, {1})}));
  yeglToolsSync(instance);
  EXPECT_EQ(instance->activeReports.displays, 1);
  EXPECT_EQ(instance->requestDisplays, 1);
  EXPECT_EQ(instance->requestSurfaces, 1);
  EXPECT_EQ(instance->requestConfigs, 0);  // never armed by a sync
  EXPECT_EQ(instance->reportPending, 0);
  yeglToolsUpdateAPILoggingState(1, instance);  // answers them, once
  EXPECT_EQ(instance->requestDisplays, 0);
  EXPECT_EQ(instance->requestSurfaces, 0);
  yeglToolsSync(instance);
  EXPECT_EQ(instance->requestDisplays, 0);  // nothing new
  decodeEGL(command(0x02020005u, {1}));
  yeglToolsSync(instance);
  EXPECT_EQ(instance->requestDisplays, 0);  // was on already
  decodeEGL(command(0x02020005u, {0}));
  yeglToolsSync(instance);
  decodeEGL(command(0x02020005u, {1}));
  yeglToolsSync(instance);
  EXPECT_EQ(instance->requestDisplays, 1);  // off, then on again: a second report

  // The recording switch is the one way to ask for the configs.
  EXPECT_EQ(yeglToolsSetRecordingState(nullptr, 1), 0u);
  decodeEGL(command(0x02020012u, {0, 1}));
  EXPECT_EQ(yeglToolsSetRecordingState(instance, 1), 1u);
  EXPECT_EQ(instance->pendingReports.apiLogging, 1);
  EXPECT_EQ(instance->pendingReports.surfaces, 1);
  EXPECT_EQ(instance->pendingReports.displays, 0);
  EXPECT_EQ(instance->pendingReports.frameRateMetric, 1);  // unchanged
  EXPECT_EQ(instance->requestConfigs, 1);
  EXPECT_EQ(instance->requestImages, 1);
  EXPECT_EQ(instance->reportPending, 1);

  decodeEGL(join({command(0x02020011u, {0, 0, 4}), command(0x0202000Eu, {1})}));
  yeglToolsSync(instance);
  yeglToolsReset(instance);
  EXPECT_EQ(instance->activeOverrides.swapInterval, 1u);
  EXPECT_EQ(instance->pendingOverrides.swapInterval, 1u);
  EXPECT_EQ(instance->activeOverrides.noopSwaps, 0);
  EXPECT_EQ(instance->activeReports.displays, 0);
  EXPECT_EQ(instance->activeReports.apiLogging, 0);
  EXPECT_EQ(instance->requestConfigs, 0);
  EXPECT_EQ(instance->requestDisplays, 0);
  EXPECT_EQ(instance->overridePending, 0);
  EXPECT_EQ(instance->reportPending, 0);
}

// ---------------------------------------------------------------------------------------------
// Registration.

TEST_F(EglModule, RegistrationFollowsTheAttachAtTheNextFrameBoundary) {
  startCapture();
  auto tokens = since(0);
  std::vector<Token> egl;
  for (const auto& t : tokens)
    if ((t.id >> 16) == 0x0201u) egl.push_back(t);
  ASSERT_EQ(egl.size(), 4u);
  EXPECT_EQ(egl[0].id, 0x02010002u);
  EXPECT_EQ(wordsOf(egl[0]), (Words{0x02010001u, 1, 0x02020002u, 2, 0x02050001u, 4}));
  EXPECT_EQ(egl[1].id, 0x02010003u);
  EXPECT_EQ(egl[2].id, 0x02010005u);
  EXPECT_EQ(wordsOf(egl[2]), (Words{0x02020001u, 0x02020003u, 0x02020004u, 0x02020005u, 0x02020006u, 0x02020007u,
                                    0x02020008u, 0x02020009u, 0x0202000Au, 0x0202000Bu, 0x0202000Du, 0x0202000Eu,
                                    0x0202000Fu, 0x02020011u, 0x02020014u, 0x02020012u}));
  EXPECT_EQ(egl[3].id, 0x02010006u);
  EXPECT_EQ(wordsOf(egl[3]), (Words{0x02020012u}));
  for (const auto& t : egl) EXPECT_EQ(t.instance, 1u);

  // The init report: ids, the driver's vendor and version strings, a zero block, the extensions.
  const Token& init = egl[1];
  const char* vendor = yeglDrvAPI_eglQueryString(display, EGL_VENDOR);
  const char* version = yeglDrvAPI_eglQueryString(display, EGL_VERSION);
  const std::string extensions = yeglDrvAPI_eglQueryString(display, EGL_EXTENSIONS);
  const size_t e = (extensions.size() + 3) / 4 * 4;
  ASSERT_EQ(init.size, 392 + e);
  EXPECT_EQ(init.word(0), 1u);
  EXPECT_EQ(init.word(1), low(core));
  EXPECT_STREQ(reinterpret_cast<const char*>(init.payload.data() + 8), vendor);
  EXPECT_STREQ(reinterpret_cast<const char*>(init.payload.data() + 136), version);
  EXPECT_EQ(std::vector<uint8_t>(init.payload.begin() + 264, init.payload.begin() + 392), std::vector<uint8_t>(128, 0));
  EXPECT_EQ(std::string(init.payload.begin() + 392,
                        init.payload.begin() + 392 + static_cast<std::ptrdiff_t>(extensions.size())),
            extensions);
  for (size_t i = 392 + extensions.size(); i < init.payload.size(); ++i) EXPECT_EQ(init.payload[i], 0);
}

const char* g_fakeVendor = nullptr;
const char* g_fakeExtensions = nullptr;
const char* fakeQueryString(EGLDisplay, EGLint name) {
  if (name == EGL_VENDOR) return g_fakeVendor;
  if (name == EGL_VERSION) return nullptr;  // a null answer leaves its block zero
  return g_fakeExtensions;
}

// The extension string is padded to a multiple of 4 from its own bytes: a terminator only when
// its length is not a multiple of 4, and nothing read past it.
TEST_F(EglModule, InitReportPadsTheExtensionsAndCutsLongStrings) {
  g_replaced[YEGL_SLOT_eglQueryString] = reinterpret_cast<YEGLDrvFunction>(&fakeQueryString);
  const std::string longVendor(200, 'v');
  for (size_t length : {0, 1, 12, 13, 15, 16}) {
    std::unique_ptr<char[]> ext(new char[length + 1]);  // exactly the string and its NUL
    memset(ext.get(), 'x', length);
    ext[length] = 0;
    g_fakeExtensions = length ? ext.get() : nullptr;
    std::unique_ptr<char[]> vendor(new char[longVendor.size() + 1]);
    memcpy(vendor.get(), longVendor.c_str(), longVendor.size() + 1);
    g_fakeVendor = vendor.get();
    size_t m = mark();
    yeglToolsYXRegisterWithProfilerApp(instance, 1);
    auto tokens = since(m);
    ASSERT_EQ(tokens.size(), 4u) << length;
    const Token& init = tokens[1];
    const size_t e = (length + 3) / 4 * 4;
    EXPECT_EQ(init.size, 392 + e) << length;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(init.payload.data() + 8)), std::string(127, 'v'));
    EXPECT_EQ(init.payload[8 + 127], 0);
    EXPECT_EQ(init.payload[136], 0);  // null version string
    for (size_t i = 0; i < e; ++i) EXPECT_EQ(init.payload[392 + i], i < length ? 'x' : 0) << length << " " << i;
  }
}

TEST_F(EglModule, RegistrationWithoutDisplayOrInstanceSendsWhatItCan) {
  // No instance: the ids and the instance word are 0xFFFFFFFF.
  size_t m = mark();
  yeglToolsYXRegisterWithProfilerApp(nullptr, 1);
  auto tokens = since(m);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].instance, 0xFFFFFFFFu);
  EXPECT_EQ(tokens[1].word(0), 0xFFFFFFFFu);
  EXPECT_EQ(tokens[1].word(1), 0xFFFFFFFFu);
  EXPECT_EQ(tokens[1].instance, 0xFFFFFFFFu);
  // No current display: only the versions.
  ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  m = mark();
  yeglToolsYXRegisterWithProfilerApp(instance, 1);
  tokens = since(m);

  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].id, 0x02010002u);
  // The release report goes out only while a profiler is connected (the test sink is none).
  m = mark();
  yeglToolsYXDeregisterFromProfilerApp(instance, 1);
  EXPECT_TRUE(since(m).empty());
}

// ---------------------------------------------------------------------------------------------
// The API tokens of the shims, one row per call of the token table.

struct Row {
  const char* name;
  uint32_t number;                     // NN of 0x0205NN
  int slot;                            // the driver-table slot the call reaches
  bool before;                         // the token precedes the driver call
  std::function<Words()> call;         // makes the call, answers the words after {size, thread}
  std::vector<uint8_t> variable = {};  // the bytes after the record
  uint32_t recordSize = 0;             // 0: 8 + 4 × words
};

template <typename T>
std::vector<uint8_t> bytesOf(std::initializer_list<T> values) {
  std::vector<uint8_t> out(values.size() * sizeof(T));
  memcpy(out.data(), values.begin(), out.size());
  return out;
}

TEST_F(EglModule, EveryTokenRowHasTheLayoutAndPositionOfTheTable) {
  startCapture();
  const EGLint redList[] = {EGL_RED_SIZE, 8, EGL_NONE};
  const EGLint caveat[] = {EGL_CONFIG_CAVEAT, EGL_NONE, EGL_RED_SIZE, 8, EGL_NONE};  // EGL_NONE as a value
  EGLint noNone[60];
  for (int i = 0; i < 60; ++i) noNone[i] = i % 2 ? EGL_NONE : EGL_RED_SIZE;  // EGL_NONE only as values
  const EGLint pbufferList[] = {EGL_WIDTH, 8, EGL_HEIGHT, 8, EGL_NONE};
  const EGLint versionList[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const EGLint noneList[] = {EGL_NONE};
  const EGLint levelList[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE};
  const EGLint nativeList[] = {0x3100, 1, EGL_NONE};
  const EGLAttribKHR none64[] = {EGL_NONE};
  EGLConfig configs[2];
  EGLint n = 0, value = 0, major = 0, minor = 0;
  EGLAttribKHR value64 = 0;
  EGLSurface made = EGL_NO_SURFACE;
  EGLContext madeContext = EGL_NO_CONTEXT;
  const EGLSyncKHR badSync = reinterpret_cast<EGLSyncKHR>(0x77);
  const EGLImageKHR badImage = reinterpret_cast<EGLImageKHR>(0x1234);
  const uint32_t d = low(display), s = low(surface), c = low(context), k = low(config);

  const std::vector<Row> rows = {
      {"eglGetError", 0x02, 0, false,
       [] {
         eglGetError();
         return Words{};
       }},
      {"eglInitialize", 0x04, 2, false,
       [&] {
         eglInitialize(display, &major, &minor);
         return Words{d};
       }},
      {"eglQueryString", 0x06, 4, false,
       [&] {
         eglQueryString(display, EGL_VENDOR);
         return Words{d, 0x3053};
       }},
      {"eglGetProcAddress 11 chars",
       0x07,
       33,
       true,
       [] {
         eglGetProcAddress("eglGetError");
         return Words{};
       },
       {'e', 'g', 'l', 'G', 'e', 't', 'E', 'r', 'r', 'o', 'r', 0}},
      {"eglGetProcAddress 3 chars",
       0x07,
       33,
       true,
       [] {
         eglGetProcAddress("abc");
         return Words{};
       },
       {'a', 'b', 'c', 0}},
      {"eglGetProcAddress 4 chars",
       0x07,
       33,
       true,
       [] {
         eglGetProcAddress("abcd");
         return Words{};
       },
       {'a', 'b', 'c', 'd', 0, 0, 0, 0}},
      {"eglGetProcAddress null",
       0x07,
       33,
       true,
       [] {
         eglGetProcAddress(nullptr);
         return Words{};
       },
       {0, 0, 0, 0}},
      {"eglGetConfigs", 0x08, 5, false,
       [&] {
         eglGetConfigs(display, nullptr, 0, &n);
         return Words{d, 0};
       }},
      {"eglChooseConfig null list", 0x09, 6, false,
       [&] {
         eglChooseConfig(display, nullptr, configs, 2, &n);
         return Words{d, 2};
       }},
      {"eglChooseConfig", 0x09, 6, false,
       [&] {
         eglChooseConfig(display, redList, configs, 1, &n);
         return Words{d, 1};
       },
       bytesOf<EGLint>({EGL_RED_SIZE, 8, EGL_NONE})},
      {"eglChooseConfig EGL_NONE as a value", 0x09, 6, false,
       [&] {
         eglChooseConfig(display, caveat, configs, 1, &n);
         return Words{d, 1};
       },
       bytesOf<EGLint>({EGL_CONFIG_CAVEAT, EGL_NONE, EGL_RED_SIZE, 8, EGL_NONE})},
      {"eglChooseConfig no EGL_NONE name in 51 words", 0x09, 6, false,
       [&] {
         eglChooseConfig(display, noNone, configs, 1, &n);
         return Words{d, 1};
       }},
      {"eglGetConfigAttrib", 0x0A, 7, false,
       [&] {
         eglGetConfigAttrib(display, config, EGL_RED_SIZE, &value);
         return Words{d, k, 0x3024};
       }},
      {"eglCreateWindowSurface (fails)", 0x0B, 8, false,
       [&] {
         EGLSurface w = eglCreateWindowSurface(display, config, 0, noneList);
         return Words{d, k, 0, low(w)};
       },
       bytesOf<EGLint>({EGL_NONE})},
      {"eglCreatePixmapSurface (fails)", 0x0C, 10, false,
       [&] {
         EGLSurface p = eglCreatePixmapSurface(display, config, 0, nullptr);
         return Words{d, k, 0, low(p)};
       }},
      {"eglCreatePbufferSurface", 0x0D, 9, false,
       [&] {
         made = eglCreatePbufferSurface(display, config, pbufferList);
         EXPECT_NE(made, EGL_NO_SURFACE);
         return Words{d, k, low(made)};
       },
       bytesOf<EGLint>({EGL_WIDTH, 8, EGL_HEIGHT, 8, EGL_NONE})},
      {"eglQuerySurface", 0x0F, 12, false,
       [&] {
         eglQuerySurface(display, surface, EGL_WIDTH, &value);
         return Words{d, s, 0x3057};
       }},
      {"eglDestroySurface", 0x0E, 11, true,
       [&] {
         eglDestroySurface(display, made);
         return Words{d, low(made)};
       }},
      {"eglCreateContext", 0x10, 22, false,
       [&] {
         madeContext = eglCreateContext(display, config, EGL_NO_CONTEXT, versionList);
         EXPECT_NE(madeContext, EGL_NO_CONTEXT);
         return Words{d, k, 0, low(madeContext)};
       },
       bytesOf<EGLint>({EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE})},
      {"eglDestroyContext", 0x11, 23, true,
       [&] {
         eglDestroyContext(display, madeContext);
         return Words{d, low(madeContext)};
       }},
      {"eglMakeCurrent", 0x12, 24, false,
       [&] {
         eglMakeCurrent(display, surface, surface, context);
         return Words{d, s, s, c};
       }},
      {"eglGetCurrentContext", 0x13, 25, false,
       [] {
         eglGetCurrentContext();
         return Words{};
       }},
      {"eglGetCurrentSurface", 0x14, 26, false,
       [] {
         eglGetCurrentSurface(EGL_DRAW);
         return Words{0x3059};
       }},
      {"eglGetCurrentDisplay", 0x15, 27, false,
       [] {
         eglGetCurrentDisplay();
         return Words{};
       }},
      {"eglQueryContext", 0x16, 28, false,
       [&] {
         eglQueryContext(display, context, EGL_CONFIG_ID, &value);
         return Words{d, c, 0x3028};
       }},
      {"eglWaitGL", 0x17, 29, true,
       [] {
         eglWaitGL();
         return Words{};
       }},
      {"eglWaitNative", 0x18, 30, true,
       [] {
         eglWaitNative(EGL_CORE_NATIVE_ENGINE);
         return Words{0x305B};
       }},
      {"eglSwapBuffers", 0x19, 31, false,
       [&] {
         eglSwapBuffers(display, surface);
         return Words{d, s};
       }},
      {"eglCopyBuffers", 0x1A, 32, true,
       [&] {
         eglCopyBuffers(display, surface, 0);
         return Words{d, s, 0};
       }},
      {"eglBindAPI", 0x1E, 13, true,
       [] {
         eglBindAPI(EGL_OPENGL_ES_API);
         return Words{0x30A0};
       }},
      {"eglQueryAPI", 0x1F, 14, false,
       [] {
         eglQueryAPI();
         return Words{};
       }},
      {"eglWaitClient", 0x20, 15, true,
       [] {
         eglWaitClient();
         return Words{};
       }},
      {"eglBindTexImage", 0x21, 19, false,
       [&] {
         eglBindTexImage(display, surface, EGL_BACK_BUFFER);
         return Words{d, s, 0x3084};
       }},
      {"eglReleaseTexImage", 0x22, 20, false,
       [&] {
         eglReleaseTexImage(display, surface, EGL_BACK_BUFFER);
         return Words{d, s, 0x3084};
       }},
      {"eglSwapInterval", 0x23, 21, false,
       [&] {
         eglSwapInterval(display, 1);
         return Words{d, 1};
       }},
      {"eglCreatePbufferFromClientBuffer (fails)", 0x25, 17, false,
       [&] {
         EGLSurface p = eglCreatePbufferFromClientBuffer(display, EGL_OPENVG_IMAGE, nullptr, config, nullptr);
         return Words{d, 0x3096, 0, k, low(p)};
       }},
      {"eglSurfaceAttrib", 0x26, 18, false,
       [&] {
         eglSurfaceAttrib(display, surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_DESTROYED);
         return Words{d, s, 0x3093, 0x3095};
       }},
      {"eglCreateImageKHR (fails)", 0x27, 37, false,
       [&] {
         EGLImageKHR i = eglCreateImageKHR(display, context, EGL_GL_TEXTURE_2D_KHR, nullptr, levelList);
         return Words{d, c, 0x30B1, 0, low(i)};
       },
       bytesOf<EGLint>({EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE})},
      {"eglDestroyImageKHR", 0x28, 38, true,
       [&] {
         eglDestroyImageKHR(display, badImage);
         return Words{d, 0x1234};
       }},
      {"eglCreateSharedImageTESSAVAR", 0x29, 40, false,
       [&] {
         EGLImageKHR i = eglCreateSharedImageTESSAVAR(display, context, nativeList, noneList);
         return Words{d, c, low(i)};
       },
       bytesOf<EGLint>({EGL_NONE, 0x3100, 1, EGL_NONE})},  // the fourth argument's list first
      {"eglLockSurfaceKHR", 0x2A, 34, true,
       [&] {
         eglLockSurfaceKHR(display, surface, noneList);
         return Words{d, s};
       },
       bytesOf<EGLint>({EGL_NONE})},
      {"eglUnlockSurfaceKHR", 0x2B, 35, true,
       [&] {
         eglUnlockSurfaceKHR(display, surface);
         return Words{d, s};
       }},
      {"eglCreateSyncKHR", 0x2C, 47, false,
       [&] {
         EGLSyncKHR sync = eglCreateSyncKHR(display, EGL_SYNC_FENCE_KHR, noneList);
         EXPECT_NE(sync, EGL_NO_SYNC_KHR);
         eglDestroySyncKHR(display, sync);
         return Words{d, 0x30F9, low(sync)};
       },
       bytesOf<EGLint>({EGL_NONE})},
      {"eglCreateSyncKHR null list", 0x2C, 47, false,
       [&] {
         EGLSyncKHR sync = eglCreateSyncKHR(display, EGL_SYNC_FENCE_KHR, nullptr);
         eglDestroySyncKHR(display, sync);
         return Words{d, 0x30F9, low(sync)};
       }},
      {"eglDestroySyncKHR", 0x2D, 49, true,
       [&] {
         eglDestroySyncKHR(display, badSync);
         return Words{d, 0x77};
       }},
      {"eglClientWaitSyncKHR",
       0x2E,
       46,
       true,
       [&] {
         eglClientWaitSyncKHR(display, badSync, 1, 0x1122334455667788ull);
         return Words{d, 0x77, 1, 0, 0x55667788u, 0x11223344u};
       },
       {},
       32},
      {"eglGetSyncAttribKHR", 0x2F, 50, true,
       [&] {
         eglGetSyncAttribKHR(display, badSync, EGL_SYNC_STATUS_KHR, &value);
         return Words{d, 0x77, 0x30F1};
       }},
      {"eglWaitSyncKHR", 0x30, 51, true,
       [&] {
         eglWaitSyncKHR(display, badSync, 0);
         return Words{d, 0x77, 0};
       }},
      {"eglCreateSync64KHR", 0x31, 48, false,
       [&] {
         EGLSyncKHR sync = eglCreateSync64KHR(display, EGL_SYNC_FENCE_KHR, none64);
         eglDestroySyncKHR(display, sync);
         return Words{d, 0x30F9, low(sync)};
       },
       bytesOf<uint64_t>({EGL_NONE})},
      {"eglQuerySurface64KHR", 0x32, 36, false,
       [&] {
         eglQuerySurface64KHR(display, surface, EGL_WIDTH, &value64);
         return Words{d, s, 0x3057};
       }},
      {"eglReleaseThread", 0x24, 16, false,
       [] {
         eglReleaseThread();
         return Words{};
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t entries = g_entries.size();
    const size_t m = mark();
    const Words words = row.call();
    auto tokens = since(m);
    const uint32_t id = 0x02050000u | row.number;
    int index = -1;
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].id == id) {
        EXPECT_EQ(index, -1) << "one token per call";
        index = static_cast<int>(i);
      }
    }
    ASSERT_NE(index, -1);
    const Token& t = tokens[static_cast<size_t>(index)];
    const uint32_t recordSize = row.recordSize ? row.recordSize : 8 + 4 * static_cast<uint32_t>(words.size());
    EXPECT_EQ(t.instance, 1u);
    EXPECT_EQ(t.size, recordSize + row.variable.size());
    EXPECT_EQ(t.word(0), recordSize);
    EXPECT_EQ(t.word(1), threadWord());
    Words got;
    for (uint32_t i = 2; i < recordSize / 4; ++i) got.push_back(t.word(i));
    EXPECT_EQ(got, words);
    EXPECT_EQ(std::vector<uint8_t>(t.payload.begin() + recordSize, t.payload.end()), row.variable);
    // Before or after the driver call.
    const Entry* entry = entryOf(row.slot, entries);
    ASSERT_NE(entry, nullptr) << "the driver was called";
    const size_t tokenPosition = m + static_cast<size_t>(index);
    if (row.before)
      EXPECT_LT(tokenPosition, entry->tokensBefore);
    else
      EXPECT_GE(tokenPosition, entry->tokensBefore);
  }
  // eglGetDisplay: a 12-byte record, then the display as 8 bytes.
  size_t m = mark();
  EGLDisplay again = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  auto tokens = since(m);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].id, 0x02050003u);
  EXPECT_EQ(tokens[0].size, 20u);
  EXPECT_EQ(wordsOf(tokens[0]), (Words{12, threadWord(), 0, low(again), 0}));
  ASSERT_TRUE(eglMakeCurrent(display, surface, surface, context));  // after eglReleaseThread
}

// The text shims: the call printed, 256 bytes with the rest zero; the driver is called either way.
TEST_F(EglModule, TextShimsWriteTheirLineOnlyWhileLogging) {
  startCapture();
  EGLint value = 0;
  const struct {
    std::function<void()> call;
    std::string text;
  } rows[] = {
      {[&] { eglQueryDisplay(display, 0xFFFE, &value); }, "eglQueryDisplay(dpy=1, attribute=0xfffe)"},
      {[&] { eglGetDisplays(nullptr, 7, &value); }, "eglGetDisplays(maxDisplays=7)"},
      {[&] { eglGetSurfaces(display, nullptr, 0, &value); }, "eglGetSurfaces(dpy=1, maxSurfaces=0)"},
      {[&] { eglPostSubBufferNV(display, reinterpret_cast<EGLSurface>(0x100000005ull), -1, 2, 3, 4); },
       "eglPostSubBufferNV(dpy=1, draw=5, x=-1, y=2, width=3, height=4)"},
      {[&] { eglGetSyncObjFromEglSyncTSVR(reinterpret_cast<EGLSyncKHR>(9), display); },
       "eglGetSyncObjFromEglSyncM(sync=9, dpy=1)"},
  };
  for (const auto& row : rows) {
    size_t m = mark();
    row.call();
    auto tokens = since(m);
    ASSERT_EQ(tokens.size(), 1u) << row.text;
    EXPECT_EQ(tokens[0].id, kText);
    EXPECT_EQ(tokens[0].instance, 1u);
    ASSERT_EQ(tokens[0].size, 268u);
    EXPECT_EQ(wordsOf(tokens[0]).size(), 67u);
    EXPECT_EQ((Words{tokens[0].word(0), tokens[0].word(1), tokens[0].word(2)}), (Words{12, 0x74000001u, 256}));
    std::string text(tokens[0].payload.begin() + 12, tokens[0].payload.end());
    EXPECT_EQ(text, row.text + std::string(256 - row.text.size(), '\0'));
  }
  // API logging off: nothing is written, the driver still answers.
  decodeEGL(command(0x02020003u, {0}));
  y3dToolsNewFrame(core);
  size_t m = mark();
  const size_t entries = g_entries.size();
  value = 0;
  EXPECT_TRUE(eglQueryDisplay(display, 0xFFFF, &value));
  EXPECT_EQ(value, 1);
  for (const auto& t : since(m)) EXPECT_NE(t.id, kText);
  EXPECT_NE(entryOf(YEGL_SLOT_eglQueryDisplay, entries), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Frame delimiters.

TEST_F(EglModule, EachDelimiterBitEndsTheFrameAtItsPlace) {
  startCapture();
  const struct {
    const char* name;
    uint32_t bit;
    int slot;
    bool after;  // the frame boundary follows the driver call
    std::function<void()> call;
  } rows[] = {
      {"eglSwapBuffers", 1u << 0, 31, true, [&] { eglSwapBuffers(display, surface); }},
      {"eglMakeCurrent", 1u << 1, 24, true, [&] { eglMakeCurrent(display, surface, surface, context); }},
      {"eglCopyBuffers", 1u << 2, 32, false, [&] { eglCopyBuffers(display, surface, 0); }},
      {"eglWaitGL", 1u << 3, 29, false, [] { eglWaitGL(); }},
      {"eglWaitNative", 1u << 4, 30, false, [] { eglWaitNative(EGL_CORE_NATIVE_ENGINE); }},
      {"eglWaitClient", 1u << 5, 15, false, [] { eglWaitClient(); }},
      {"eglBindAPI", 1u << 6, 13, false, [] { eglBindAPI(EGL_OPENGL_ES_API); }},
      {"eglLockSurfaceKHR", 1u << 10, 34, false, [&] { eglLockSurfaceKHR(display, surface, nullptr); }},
      {"eglUnlockSurfaceKHR", 1u << 11, 35, false, [&] { eglUnlockSurfaceKHR(display, surface); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The mask applies at the next frame boundary while a channel captures.
    decodeCore(0x01020010u, {0, row.bit});
    y3dToolsNewFrame(core);
    ASSERT_EQ(y3dToolsGetFrameDelimiters(core), row.bit);
    for (const auto& other : rows) {
      const size_t m = mark();
      const size_t entries = g_entries.size();
      other.call();
      auto tokens = since(m);
      int stop = -1, api = -1;
      for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].id == kFrameStop && stop < 0) stop = static_cast<int>(i);
        if ((tokens[i].id >> 16) == 0x0205u && api < 0) api = static_cast<int>(i);
      }
      if (&other != &row) {
        EXPECT_EQ(stop, -1) << other.name << " ends no frame";
        continue;
      }
      ASSERT_GE(stop, 0);
      ASSERT_GE(api, 0);
      EXPECT_LT(api, stop) << "the call's token precedes the frame boundary";
      const Entry* entry = entryOf(row.slot, entries);
      ASSERT_NE(entry, nullptr);
      if (row.after)
        EXPECT_GE(m + static_cast<size_t>(stop), entry->tokensBefore);
      else
        EXPECT_LT(m + static_cast<size_t>(stop), entry->tokensBefore);
    }
  }
}

// The frame numbers of the frame tokens follow each boundary, and the frame ends on a marked-free
// thread whether or not the calls are logged.
TEST_F(EglModule, SwapsEndFramesWithRisingFrameNumbers) {
  startCapture();
  const size_t m = mark();
  for (int i = 0; i < 3; ++i) eglSwapBuffers(display, surface);
  auto tokens = since(m);
  std::vector<uint32_t> ids, frames;
  for (const auto& t : tokens) {
    ids.push_back(t.id);
    if (t.id == kFrameStart || t.id == kFrameStop) frames.push_back(t.word(1));
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x02050019u, kFrameStop, kFrameStart, 0x02050019u, kFrameStop, kFrameStart,
                                        0x02050019u, kFrameStop, kFrameStart}));
  ASSERT_EQ(frames.size(), 6u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[2 * i + 1], frames[2 * i] + 1);  // the next frame starts
    if (i) {
      EXPECT_EQ(frames[2 * i], frames[2 * i - 1]);  // and is the one the next swap ends
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Overrides.

TEST_F(EglModule, NoopSwapsSkipTheDriverButKeepTokensAndFrames) {
  startCapture();
  decodeEGL(command(0x0202000Eu, {1}));
  y3dToolsNewFrame(core);
  ystandinEGLTestJournal(1);
  size_t m = mark();
  EXPECT_EQ(eglSwapBuffers(display, surface), EGL_TRUE);
  auto tokens = since(m);
  EXPECT_EQ(driverCalls(YEGL_SLOT_eglSwapBuffers), 0);
  ASSERT_GE(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].id, 0x02050019u);
  EXPECT_EQ(tokens[1].id, kFrameStop);

  // No-op mode: no driver call and no token for the swap, copies, waits and locks; frames still end.
  decodeEGL(join({command(0x0202000Eu, {0}), command(0x0202000Du, {1})}));
  decodeCore(0x01020010u, {0, 0xFFFu});
  y3dToolsNewFrame(core);
  ystandinEGLTestJournal(1);
  m = mark();
  EXPECT_EQ(eglSwapBuffers(display, surface), EGL_TRUE);
  EXPECT_EQ(eglCopyBuffers(display, surface, 0), EGL_TRUE);
  EXPECT_EQ(eglLockSurfaceKHR(display, surface, nullptr), EGL_TRUE);
  EXPECT_EQ(eglUnlockSurfaceKHR(display, surface), EGL_TRUE);
  EXPECT_EQ(eglWaitGL(), EGL_TRUE);
  EXPECT_EQ(eglWaitNative(EGL_CORE_NATIVE_ENGINE), EGL_TRUE);
  EXPECT_EQ(eglWaitClient(), EGL_TRUE);
  tokens = since(m);
  int stops = 0;
  for (const auto& t : tokens) {
    EXPECT_NE(t.id >> 16, 0x0205u) << std::hex << t.id;
    if (t.id == kFrameStop) ++stops;
  }
  EXPECT_EQ(stops, 7);
  for (int slot : {31, 32, 34, 35, 29, 30, 15}) EXPECT_EQ(driverCalls(slot), 0) << slot;

  // Disconnected, the driver runs the calls again; the overrides are gone when the profiler comes back.
  decodeEGL(command(0x02020001u, {0}));
  EXPECT_EQ(instance->activeOverrides.noopMode, 0);
  ystandinEGLTestJournal(1);
  eglSwapBuffers(display, surface);
  EXPECT_EQ(driverCalls(YEGL_SLOT_eglSwapBuffers), 1);
  decodeCore(0x01020002u);
  ystandinEGLTestJournal(1);
  eglSwapBuffers(display, surface);
  EXPECT_EQ(driverCalls(YEGL_SLOT_eglSwapBuffers), 1);
}

TEST_F(EglModule, WaitAndSleepOverridesRunAtTheFrameEnd) {
  startCapture();
  decodeEGL(join({command(0x0202000Fu, {1}), command(0x02020014u, {1})}));
  y3dToolsNewFrame(core);
  const size_t entries = g_entries.size();
  const uint64_t start = y3dToolsDrvGetIntervalUS();
  eglSwapBuffers(display, surface);
  EXPECT_GE(y3dToolsDrvGetIntervalUS() - start, 1000u);
  const Entry* swap = entryOf(YEGL_SLOT_eglSwapBuffers, entries);
  const Entry* wait = entryOf(YEGL_SLOT_eglWaitGL, entries);
  ASSERT_NE(swap, nullptr);
  ASSERT_NE(wait, nullptr);
  EXPECT_GT(wait, swap);  // after the swap, at its frame end
}

EGLint displayInterval(EGLDisplay display) {
  EGLint v = -1;
  EXPECT_TRUE(yeglDrvAPI_eglQueryDisplay(display, EGL_DISPLAY_SWAP_INTERVAL_TSVR, &v));
  return v;
}

// The forced interval reaches the driver at the next frame boundary; the application's own
// interval comes back at reset and at disconnect, also one it set while the override was on.
TEST_F(EglModule, SwapIntervalOverrideIsUndoneAtResetAndDisconnect) {
  startCapture();
  ASSERT_TRUE(eglSwapInterval(display, 2));
  ASSERT_EQ(displayInterval(display), 2);
  decodeEGL(command(0x02020011u, {0, 1, 0x103}));
  EXPECT_EQ(displayInterval(display), 2);  // not before the frame boundary
  y3dToolsNewFrame(core);
  EXPECT_EQ(displayInterval(display), 3);

  // The same (on, interval) again: the displays are left alone.
  ystandinEGLTestJournal(1);
  decodeEGL(command(0x02020011u, {0, 1, 3}));
  y3dToolsNewFrame(core);
  EXPECT_EQ(driverCalls(YEGL_SLOT_eglSwapInterval), 0);

  // The application asks for 4 while forced: it stays 3, and 4 is what comes back.
  ASSERT_TRUE(eglSwapInterval(display, 4));
  EXPECT_EQ(displayInterval(display), 3);
  decodeCore(0x01020003u);  // reset
  y3dToolsNewFrame(core);
  EXPECT_EQ(displayInterval(display), 4);
  EXPECT_EQ(instance->activeOverrides.swapIntervalOverride, 0);

  // A new interval while on keeps the application's own value to give back.
  startCapture();
  decodeEGL(command(0x02020011u, {0, 1, 3}));
  y3dToolsNewFrame(core);
  decodeEGL(command(0x02020011u, {0, 1, 5}));
  y3dToolsNewFrame(core);
  EXPECT_EQ(displayInterval(display), 5);
  decodeEGL(command(0x02020001u, {0}));  // disconnect
  EXPECT_EQ(displayInterval(display), 4);

  // Off by command.
  decodeCore(0x01020002u);
  decodeEGL(command(0x02020011u, {0, 1, 0}));
  y3dToolsNewFrame(core);
  EXPECT_EQ(displayInterval(display), 0);
  decodeEGL(command(0x02020011u, {0, 0, 0}));
  y3dToolsNewFrame(core);
  EXPECT_EQ(displayInterval(display), 4);
}

// ---------------------------------------------------------------------------------------------
// Failed calls, eglMakeCurrent and the GL ES 2/3 layer.

TEST_F(EglModule, FailedCallsAreRecordedAndKeepTheDriversError) {
  startCapture();
  decodeEGL(join({command(0x02020004u, {1}), command(0x02020005u, {1}), command(0x02020006u, {1})}));
  y3dToolsNewFrame(core);
  const EGLDisplay bad = reinterpret_cast<EGLDisplay>(0x55);
  const struct {
    const char* name;
    std::function<bool()> failedCall;
    EGLint error;
  } rows[] = {
      {"eglMakeCurrent", [&] { return eglMakeCurrent(bad, surface, surface, context) == EGL_FALSE; }, EGL_BAD_DISPLAY},
      {"eglCreatePbufferSurface", [&] { return eglCreatePbufferSurface(display, nullptr, nullptr) == EGL_NO_SURFACE; },
       EGL_BAD_CONFIG},
      {"eglInitialize", [&] { return eglInitialize(bad, nullptr, nullptr) == EGL_FALSE; }, EGL_BAD_DISPLAY},
      {"eglSwapInterval", [&] { return eglSwapInterval(bad, 1) == EGL_FALSE; }, EGL_BAD_DISPLAY},
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(row.failedCall()) << row.name;
    EXPECT_EQ(yeglDrvAPI_eglGetError(), row.error) << row.name;
  }
  // A failed driver call answers the driver's failure; a missing driver export the call's failure value.
  YEGLDrvFunction saved = publishedTable()[YEGL_SLOT_eglQueryAPI];
  publishedTable()[YEGL_SLOT_eglQueryAPI] = nullptr;
  EXPECT_EQ(eglQueryAPI(), static_cast<EGLenum>(EGL_NONE));
  publishedTable()[YEGL_SLOT_eglQueryAPI] = saved;
}

TEST_F(EglModule, MakeCurrentBindsTheGL2InstanceWithOrWithoutAnEGLInstance) {
  int gl2Instance = 0;
  auto* gl2 = reinterpret_cast<_YGL2ToolsState*>(&gl2Instance);
  void* driverContext = reinterpret_cast<void*>(0xC0);
  decodeCore(0x01020002u);
  // No current-context function (no GL ES 2/3 driver table): nothing is asked, nothing breaks.
  gl2DoubleSetCurrent(driverContext, gl2, false);
  ASSERT_TRUE(eglMakeCurrent(display, surface, surface, context));
  EXPECT_EQ(gl2DoubleBindings(nullptr, nullptr), 0u);

  gl2DoubleSetCurrent(driverContext, gl2, true);
  ASSERT_TRUE(eglMakeCurrent(display, surface, surface, context));
  Gl2DoubleBinding b{};
  uint64_t asked = 0;
  ASSERT_EQ(gl2DoubleBindings(&b, &asked), 1u);
  EXPECT_EQ(asked, 0xC0u);
  EXPECT_EQ(b.instance, gl2);
  EXPECT_EQ(b.threadId, y3dToolsDrvGetThreadID());
  EXPECT_EQ(b.context, low(context));
  EXPECT_EQ(b.read, low(surface));
  EXPECT_EQ(b.draw, low(surface));

  // A failed call binds nothing.
  gl2DoubleSetCurrent(driverContext, gl2, true);
  EXPECT_FALSE(eglMakeCurrent(reinterpret_cast<EGLDisplay>(0x55), surface, surface, context));
  EXPECT_EQ(gl2DoubleBindings(nullptr, nullptr), 0u);

  // Without an EGL instance (the shim entered directly, the driver table held by another user)
  // the binding is still made.
  ASSERT_EQ(yeglToolsIndirectInit(), 1u);
  ASSERT_EQ(yeglToolsRelease(1), 2u);  // the driver's start's reference; ours remains
  ASSERT_EQ(yeglToolsGetInstancePtr(0), nullptr);
  gl2DoubleSetCurrent(driverContext, gl2, true);
  EXPECT_TRUE(yeglShimAPI_eglMakeCurrent(display, surface, surface, context));
  EXPECT_EQ(gl2DoubleBindings(&b, nullptr), 1u);
  EXPECT_EQ(b.instance, gl2);
  // The instance back for the driver's own release at eglTerminate.
  ASSERT_NE(yeglToolsInit(1), nullptr);
  EXPECT_EQ(yeglToolsIndirectRelease(), 2u);
  gl2DoubleSetCurrent(nullptr, nullptr, false);
}

// The profiler's commands arrive on another thread while the application swaps and every swap
// syncs them: each command is taken whole, nothing breaks.
TEST_F(EglModule, CommandsOnAnotherThreadAgainstFrameBoundaries) {
  startCapture();
  std::atomic<bool> done{false};
  std::thread profiler([&] {
    const auto on = join({command(0x02020005u, {1}), command(0x0202000Eu, {1}), command(0x02020011u, {0, 1, 2})});
    const auto off = join({command(0x02020005u, {0}), command(0x0202000Eu, {0}), command(0x02020011u, {0, 0, 1})});
    while (!done.load()) {
      decodeEGL(on);
      decodeEGL(off);
    }
  });
  for (int i = 0; i < 300; ++i) EXPECT_EQ(eglSwapBuffers(display, surface), EGL_TRUE);
  done.store(true);
  profiler.join();
  decodeEGL(command(0x02020011u, {0, 0, 1}));
  y3dToolsNewFrame(core);
  EXPECT_EQ(instance->activeOverrides.swapIntervalOverride, 0);
}

// ---------------------------------------------------------------------------------------------
// Release with the profiler attached; commands without an instance.

TEST(EglModuleLifetime, TerminateWritesItsTokenAndCommandsWithoutAnInstanceAreSkipped) {
  y3dtest::ChannelZeroCapture capture;
  g_capture = &capture;
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
  _YEGLToolsState* instance = yeglToolsGetInstancePtr(0);
  ASSERT_NE(instance, nullptr);
  decodeCore(0x01020002u);
  decodeCore(0x01020006u, {0, Y3D_FRAMES_ENDLESS});
  decodeEGL(command(0x02020003u, {1}));
  y3dToolsNewFrame(instance->core);
  const long allocations = hwx_test_live_allocations();
  EXPECT_TRUE(eglTerminate(display));  // through the shim: the token, then the driver releases the layer
  EXPECT_EQ(yeglToolsGetInstancePtr(0), nullptr);
  EXPECT_LT(hwx_test_live_allocations(), allocations);
  auto tokens = capture.tokens();
  ASSERT_FALSE(tokens.empty());
  bool terminate = false;
  for (const auto& t : tokens)
    if (t.id == 0x02050005u) terminate = t.size == 12 && t.word(2) == low(display);
  EXPECT_TRUE(terminate);
  // The driver routes nothing to the shims any more.
  ystandinEGLTestJournal(1);
  eglQueryAPI();
  auto j = driverJournal();
  ASSERT_FALSE(j.empty());
  EXPECT_EQ(j[0].target, 0);
  ystandinEGLTestJournal(0);
  // No instance: every command is skipped, nothing breaks.
  decodeEGL(join({command(0x02020005u, {1}), command(0x02020001u, {1}), command(0x02020011u, {0, 1, 2})}));
  EXPECT_EQ(yeglToolsRelease(1), 0u);
  yeglToolsSync(nullptr);
  yeglToolsReset(nullptr);
  yeglToolsUpdateAPILoggingState(1, nullptr);
  g_capture = nullptr;
}

}  // namespace

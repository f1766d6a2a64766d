// The GL ES 1 instances: the lookup by id and by thread, start and release with their references
// on the driver table and the core state, the reset, the selector, and lookups racing starts and
// releases. The layer runs on the counting GL ES 1 driver of its vendor directory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gles1tools_state.h"
#include "y3dtools_state.h"

namespace {

// Runs f on a thread of its own and waits for it.
template <typename F>
void onThread(F f) {
  std::thread t(f);
  t.join();
}

bool inCoreList(_YGLToolsState* instance) {
  _Y3DToolsState* core = nullptr;
  yglToolsGetY3DToolsPtr(instance, &core);
  if (!core) return false;
  for (Y3DToolsInstanceNode* n = core->gl1List; n; n = n->next)
    if (n->instance == instance) return true;
  return false;
}

uint32_t driverTarget() {
  void* h = dlopen(Y3D_TEST_VENDOR_ROOT "/gl1layer/lib/egl/libGLESv1_CM_ombrel.so", RTLD_NOW | RTLD_NOLOAD);
  if (!h) return 0xDEADu;
  auto target = reinterpret_cast<uint32_t (*)()>(dlsym(h, "fake_gles1_target"));
  uint32_t t = target ? target() : 0xDEADu;
  dlclose(h);
  return t;
}

class Gl1Instances : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(g_pYGLAPIDrvFunctionsInstance, nullptr) << "a test left a reference"; }
};

TEST_F(Gl1Instances, AStartFillsTheInstanceAndEntersItEverywhere) {
  EXPECT_EQ(yglToolsGetInstancePtr(0), nullptr);
  EXPECT_EQ(yglToolsGetInstancePtr(4), nullptr);
  _YGLToolsState* a = yglToolsInit(4, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(g_pYGLAPIDrvFunctionsInstance, nullptr);
  EXPECT_EQ(yglToolsGetInstanceID(a), 4u);
  EXPECT_EQ(yglToolsGetInstanceID(nullptr), 0u);
  EXPECT_EQ(a->threadId, y3dToolsDrvGetThreadID());
  EXPECT_EQ(a->processId, y3dToolsDrvGetProcessID());
  _Y3DToolsState* core = nullptr;
  EXPECT_EQ(yglToolsGetY3DToolsPtr(a, &core), a->core);
  EXPECT_EQ(core, a->core);
  EXPECT_NE(core, nullptr);
  EXPECT_EQ(yglToolsGetY3DToolsPtr(nullptr, &core), nullptr);
  EXPECT_EQ(core, nullptr);
  EXPECT_TRUE(inCoreList(a));
  // The application state starts at the GL ES 1.1 defaults.
  const _YGLToolsAppState& s = a->appState;
  EXPECT_EQ(s.cullFaceMode, uint32_t(GL_BACK));
  EXPECT_EQ(s.alphaFunc, uint32_t(GL_ALWAYS));
  EXPECT_EQ(s.alphaRefIsFixed, 1);
  EXPECT_EQ(s.stencilFunc, uint32_t(GL_ALWAYS));
  EXPECT_EQ(s.stencilValueMask, 0xFFFFFFFFu);
  EXPECT_EQ(s.depthFunc, uint32_t(GL_LESS));
  for (uint8_t m : s.colorMask) EXPECT_EQ(m, 1);
  EXPECT_EQ(s.texture2D[0] | s.lighting | s.blend | s.depthTest | s.scissorTest, 0);
  EXPECT_EQ(a->requestedCounters.head, nullptr);

  yglToolsRelease(9);  // an id never started: nothing
  EXPECT_EQ(yglToolsGetInstancePtr(4), a);
  yglToolsRelease(4);
  EXPECT_EQ(yglToolsGetInstancePtr(4), nullptr);
  EXPECT_EQ(yglToolsGetInstancePtr(0), nullptr);
}

TEST_F(Gl1Instances, RepeatedStartsCountAndEachReleaseDropsOne) {
  _YGLToolsState* a = yglToolsInit(3, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(yglToolsInit(3, 1), a);
  EXPECT_EQ(yglToolsInit(3, 0), a);
  yglToolsRelease(3);
  yglToolsRelease(3);
  EXPECT_EQ(yglToolsGetInstancePtr(3), a) << "the third start still holds it";
  EXPECT_NE(g_pYGLAPIDrvFunctionsInstance, nullptr);
  yglToolsRelease(3);
  EXPECT_EQ(yglToolsGetInstancePtr(3), nullptr);
  yglToolsRelease(3);  // one release too many: nothing
}

TEST_F(Gl1Instances, LookupByIdFindsOnlyItsOwnInstance) {
  _YGLToolsState* one = yglToolsInit(1, 1);
  ASSERT_NE(one, nullptr);
  // A single instance answers the shims (id 0) on every thread, but no other id.
  EXPECT_EQ(yglToolsGetInstancePtr(0), one);
  EXPECT_EQ(yglToolsGetInstancePtr(1), one);
  EXPECT_EQ(yglToolsGetInstancePtr(2), nullptr);
  onThread([&] { EXPECT_EQ(yglToolsGetInstancePtr(0), one); });
  // Two instances on one thread: each id its own; id 0 the thread's newest.
  _YGLToolsState* two = yglToolsInit(2, 1);
  ASSERT_NE(two, nullptr);
  ASSERT_NE(two, one);
  EXPECT_EQ(yglToolsGetInstancePtr(1), one);
  EXPECT_EQ(yglToolsGetInstancePtr(2), two);
  EXPECT_EQ(yglToolsGetInstancePtr(0), two);
  onThread([&] { EXPECT_EQ(yglToolsGetInstancePtr(0), nullptr); });
  // A second start of the first id is that instance, not the newest.
  EXPECT_EQ(yglToolsInit(1, 1), one);
  yglToolsRelease(1);
  yglToolsRelease(2);
  EXPECT_EQ(yglToolsGetInstancePtr(2), nullptr);
  EXPECT_EQ(yglToolsGetInstancePtr(0), one);
  yglToolsRelease(1);
}

TEST_F(Gl1Instances, TheShimsFindTheirThreadsInstance) {
  _YGLToolsState* older = nullptr;
  _YGLToolsState* newer = nullptr;
  std::atomic<int> step{0};
  std::thread olderThread([&] {
    older = yglToolsInit(10, 1);
    step = 1;
    while (step < 2) std::this_thread::yield();
    EXPECT_EQ(yglToolsGetInstancePtr(0), older);
    step = 3;
    while (step < 4) std::this_thread::yield();
    yglToolsRelease(10);
  });
  while (step < 1) std::this_thread::yield();
  std::thread newerThread([&] { newer = yglToolsInit(11, 1); });
  newerThread.join();
  ASSERT_NE(older, nullptr);
  ASSERT_NE(newer, nullptr);
  EXPECT_EQ(yglToolsGetInstancePtr(0), nullptr) << "a third thread has none";
  EXPECT_EQ(yglToolsGetInstancePtr(10), older);
  EXPECT_EQ(yglToolsGetInstancePtr(11), newer);
  step = 2;
  while (step < 3) std::this_thread::yield();
  step = 4;
  olderThread.join();
  // The newer one is now the only one: every thread's shims find it.
  EXPECT_EQ(yglToolsGetInstancePtr(0), newer);
  EXPECT_EQ(yglToolsGetInstancePtr(10), nullptr);
  yglToolsRelease(11);
}

TEST_F(Gl1Instances, ResetClearsSettingsAndOneShotsButNotTheShadow) {
  _YGLToolsState* a = yglToolsInit(5, 1);
  ASSERT_NE(a, nullptr);
  a->requestedOverrides.blendOff = 1;
  a->appliedOverrides.depthNever = 1;
  a->overridePending = 1;
  a->requestedLogOptions.apiLog = 1;
  a->appliedLogOptions.textureData = 1;
  a->loggingPending = 1;
  a->sendContext = a->sendTextures = a->sendBuffers = a->sendRenderbuffers = a->sendFramebuffers = 1;
  a->connected = a->connectRequested = a->countersChanged = 1;
  a->appState.blend = 1;
  yglToolsReset(a);
  EXPECT_EQ(a->requestedOverrides.blendOff | a->appliedOverrides.depthNever | a->overridePending, 0);
  EXPECT_EQ(a->requestedLogOptions.apiLog | a->appliedLogOptions.textureData | a->loggingPending, 0);
  EXPECT_EQ(a->sendContext | a->sendTextures | a->sendBuffers | a->sendRenderbuffers | a->sendFramebuffers, 0);
  EXPECT_EQ(a->connected & a->connectRequested & a->countersChanged, 1);
  EXPECT_EQ(a->appState.blend, 1);
  yglToolsReset(nullptr);
  yglToolsRelease(5);
}

TEST_F(Gl1Instances, TheLayersSelectorReachesTheDriver) {
  _YGLToolsState* a = yglToolsInit(6, 1);
  ASSERT_NE(a, nullptr);
  yglToolsLayerJumpTableSelectTarget(1);
  EXPECT_EQ(driverTarget(), 1u);
  yglToolsLayerJumpTableSelectTarget(0);
  EXPECT_EQ(driverTarget(), 0u);
  yglToolsRelease(6);
  yglToolsLayerJumpTableSelectTarget(1);  // no table: nothing
}

TEST_F(Gl1Instances, ReleasingTheLastInstanceLeavesTheCoreList) {
  _YGLToolsState* a = yglToolsInit(7, 1);
  _YGLToolsState* b = yglToolsInit(8, 1);
  ASSERT_TRUE(a && b);
  _Y3DToolsState* core = a->core;
  EXPECT_TRUE(inCoreList(a));
  EXPECT_TRUE(inCoreList(b));
  yglToolsRelease(7);
  // b keeps the core state alive; a is no longer in its list.
  bool aListed = false;
  for (Y3DToolsInstanceNode* n = core->gl1List; n; n = n->next) aListed |= n->instance == a;
  EXPECT_FALSE(aListed);
  EXPECT_TRUE(inCoreList(b));
  yglToolsRelease(8);
}

// Lookups on shim threads while driver threads start and release their own ids: every answer is
// null or an instance of the id asked for, and nothing is read after it was freed.
TEST(Gl1InstanceThreads, LookupsRaceStartsAndReleases) {
  _YGLToolsState* keeper = yglToolsInit(100, 1);  // keeps the module alive across the churn
  ASSERT_NE(keeper, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      uint32_t id = 1;
      while (!stop) {
        id = id % 4 + 1;
        _YGLToolsState* i = yglToolsGetInstancePtr(r == 0 ? 0 : id);
        if (i && r != 0 && yglToolsGetInstanceID(i) != id) ++wrong;
        if (i && r == 0) (void)yglToolsGetInstanceID(i);
      }
    });
  }
  std::vector<std::thread> drivers;
  for (uint32_t d = 1; d <= 4; ++d) {
    drivers.emplace_back([d] {
      for (int n = 0; n < 200; ++n) {
        if (yglToolsInit(d, 1)) yglToolsRelease(d);
      }
    });
  }
  for (auto& t : drivers) t.join();
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(yglToolsGetInstancePtr(100), keeper);
  for (uint32_t d = 1; d <= 4; ++d) EXPECT_EQ(yglToolsGetInstancePtr(d), nullptr);
  yglToolsRelease(100);
  EXPECT_EQ(g_pYGLAPIDrvFunctionsInstance, nullptr);
}

}  // namespace

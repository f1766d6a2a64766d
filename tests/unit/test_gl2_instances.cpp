// GL ES 2/3 instances on the stand-in driver: one per context handle and counted, the lookups,
// contexts on two threads, the reset, and the extension hashes of a real context.
#include <stdlib.h>

#include <cstring>
#include <set>
#include <sstream>

#include "gl2_layer_fixture.h"
#include "hwx_test_control.h"

namespace {

using namespace gl2test;

_YGL2ToolsDriverTable* loadedTable() { return __atomic_load_n(&g_pYGL2APIDrvFunctionsInstance, __ATOMIC_RELAXED); }

TEST_F(Gl2Layer, OneInstancePerHandleCountedByStartsAndReleases) {
  {
    Context c;
    ASSERT_NE(c.handle, nullptr);
    _YGL2ToolsState* instance = c.instance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(ygl2ToolsGetInstanceID(instance), c.id());
    EXPECT_EQ(ygl2ToolsGetDriverContext(instance), c.handle);
    _Y3DToolsState* core = nullptr;
    EXPECT_EQ(ygl2ToolsGetY3DToolsPtr(instance, &core), y3dToolsGetStateList());
    EXPECT_EQ(core, y3dToolsGetStateList());

    // The driver starting the same context again gets the same instance; its first release keeps it.
    EXPECT_EQ(ygl2ToolsInit(c.handle), instance);
    EXPECT_EQ(ygl2ToolsInit(c.handle), instance);
    ygl2ToolsRelease(c.handle);
    ygl2ToolsRelease(c.handle);
    EXPECT_EQ(c.instance(), instance);
    EXPECT_NE(loadedTable(), nullptr);
    // A handle the layer never saw changes nothing.
    int other = 0;
    ygl2ToolsRelease(&other);
    EXPECT_EQ(c.instance(), instance);
    EXPECT_EQ(ygl2ToolsInit(nullptr), nullptr);
  }
  // The driver's own release was the last: the instance, the core state and the driver table are
  // gone (every start's table reference was given back).
  EXPECT_EQ(y3dToolsGetStateList(), nullptr);
  EXPECT_EQ(loadedTable(), nullptr);
}

TEST_F(Gl2Layer, InstanceStartsWithTheDefaultsAndTheContextsExtensions) {
  Context c;
  ASSERT_TRUE(c.makeCurrent());
  _YGL2ToolsState* i = c.instance();
  ASSERT_NE(i, nullptr);
  const YGL2ToolsOverrideBlock& o = i->appliedOverrides;
  EXPECT_EQ(o.textureWidth, 1u);
  EXPECT_EQ(o.textureHeight, 1u);
  EXPECT_EQ(o.textureMinFilter, 0x2600u);
  EXPECT_EQ(o.textureMagFilter, 0x2600u);
  EXPECT_EQ(o.useOverridePrograms, 1);
  EXPECT_EQ(o.skipAllGPUWork, 0);
  EXPECT_EQ(i->requestedOverrides.useOverridePrograms, 1);
  EXPECT_EQ(i->appliedLogging.apiTokens, 0);
  EXPECT_EQ(i->refCount, 1u);
  EXPECT_EQ(i->threadId, y3dToolsDrvGetThreadID());

  // Every name of Mesa's extension string is found, by name and by hash; others are not.
  const char* extensions = reinterpret_cast<const char*>(d().glGetString(GL_EXTENSIONS));
  ASSERT_NE(extensions, nullptr);
  std::istringstream words(extensions);
  std::string name;
  size_t count = 0;
  while (words >> name) {
    ++count;
    EXPECT_EQ(ygl2ToolsExtIsExtensionSupportedStr(i, name.c_str(), 0), 1u) << name;
    EXPECT_EQ(ygl2ToolsExtIsExtensionSupportedHash(i, ygl2ToolsExtHash(name.data(), name.size())), 1u);
  }
  EXPECT_GT(count, 50u);
  EXPECT_EQ(ygl2ToolsExtIsExtensionSupportedStr(i, "GL_EXT_no_such_extension", 0), 0u);
  EXPECT_EQ(ygl2ToolsExtIsExtensionSupportedStr(i, nullptr, 0), 0u);
}

TEST_F(Gl2Layer, ExtensionListsOfAwkwardStrings) {
  Context c;
  _YGL2ToolsState* i = c.instance();
  ASSERT_NE(i, nullptr);
  auto entries = [&] {
    std::vector<uint64_t> list;
    for (const uint64_t* h = i->extensionHashes; h && *h; ++h) list.push_back(*h);
    return list;
  };
  auto h = [](const char* s) { return ygl2ToolsExtHash(s, strlen(s)); };
  struct Case {
    const char* text;
    std::vector<uint64_t> hashes;
  };
  const Case cases[] = {
      {"GL_A GL_B", {h("GL_A"), h("GL_B")}},
      {"GL_A GL_B ", {h("GL_A"), h("GL_B"), 5381}},        // a trailing space: the empty word
      {"  GL_A GL_B", {h("GL_A"), h("GL_B")}},             // leading spaces are not part of the first name
      {"GL_A  GL_B", {h("GL_A"), 5381, h("GL_B")}},        // two spaces: an empty word, nothing more
      {"    ", {}},                                        // spaces only: the terminator alone
      {"", {}},
  };
  for (const Case& k : cases) {
    ygl2ToolsExtInit(i, k.text);
    ASSERT_NE(i->extensionHashes, nullptr) << '"' << k.text << '"';
    EXPECT_EQ(entries(), k.hashes) << '"' << k.text << '"';
  }
  ygl2ToolsExtInit(i, "  GL_OES_one GL_OES_two");
  EXPECT_EQ(ygl2ToolsExtIsExtensionSupportedStr(i, "GL_OES_one", 0), 1u);
  EXPECT_EQ(ygl2ToolsExtIsExtensionSupportedStr(i, "GL_OES_two", 0), 1u);
  EXPECT_EQ(ygl2ToolsExtIsExtensionSupportedStr(i, "GL_OES_three", 0), 0u);
  // A length shorter than the name asks for that prefix.
  EXPECT_EQ(ygl2ToolsExtIsExtensionSupportedStr(i, "GL_OES_one_more", 10), 1u);
  EXPECT_EQ(ygl2ToolsExtIsExtensionSupportedStr(i, "GL_OES_one", 6), 0u);
  // A null string gives no list: every lookup answers 0.
  ygl2ToolsExtInit(i, nullptr);
  EXPECT_EQ(i->extensionHashes, nullptr);
  EXPECT_EQ(ygl2ToolsExtIsExtensionSupportedStr(i, "GL_OES_one", 0), 0u);
  EXPECT_EQ(ygl2ToolsExtIsExtensionSupportedHash(i, 5381), 0u);
}

TEST_F(Gl2Layer, LookupsByHandleByCurrentContextAndByThread) {
  Context a, b;
  ASSERT_NE(a.instance(), nullptr);
  ASSERT_NE(b.instance(), nullptr);
  ASSERT_NE(a.instance(), b.instance());
  _YGL2ToolsState* ia = a.instance();
  _YGL2ToolsState* ib = b.instance();

  // Handle 0: the calling thread's current context.
  ASSERT_TRUE(b.makeCurrent());
  EXPECT_EQ(ygl2ToolsGetInstancePtr(0), ib);
  EXPECT_EQ(ygl2ToolsGetInstancePtr(a.id()), ia);
  b.release();

  // No current context: the instance that this thread last made current (what the EGL layer
  // records at eglMakeCurrent), else none.
  Worker other;
  _YGL2ToolsState* found = reinterpret_cast<_YGL2ToolsState*>(1);
  other.run([&] { found = ygl2ToolsGetInstancePtr(0); });
  EXPECT_EQ(found, nullptr);
  uint64_t otherThread = 0;
  other.run([&] { otherThread = y3dToolsDrvGetThreadID(); });
  ygl2ToolsSetEGLBinding(ib, otherThread, 0x11, 0x22, 0x33);
  ygl2ToolsSetEGLBinding(ia, y3dToolsDrvGetThreadID(), 0x44, 0x55, 0x66);
  other.run([&] { found = ygl2ToolsGetInstancePtr(0); });
  EXPECT_EQ(found, ib);
  EXPECT_EQ(ib->eglContext, 0x11u);
  EXPECT_EQ(ib->drawSurface, 0x33u);

  // After one of two instances is released its old handle answers null, also with one left.
  uint32_t oldId = a.id();
  a.destroy();
  EXPECT_EQ(ygl2ToolsGetInstancePtr(oldId), nullptr);
  EXPECT_EQ(ygl2ToolsGetInstancePtr(b.id()), ib);
  EXPECT_EQ(ygl2ToolsGetInstancePtr(0x12345678u), nullptr);
}

// Two contexts, each current on its own thread: two instances; releasing one leaves the other
// working, and the core state with it.
TEST_F(Gl2Layer, ContextsOnTwoThreadsHaveTheirOwnInstances) {
  Context mine;
  ASSERT_TRUE(mine.makeCurrent());
  Worker other;
  Context* theirs = nullptr;
  other.run([&] {
    theirs = new Context;
    theirs->makeCurrent();
  });
  ASSERT_NE(theirs, nullptr);
  _YGL2ToolsState* ours = mine.instance();
  _YGL2ToolsState* their = nullptr;
  other.run([&] { their = ygl2ToolsGetInstancePtr(0); });
  ASSERT_NE(ours, nullptr);
  ASSERT_NE(their, nullptr);
  EXPECT_NE(ours, their);
  EXPECT_EQ(ygl2ToolsGetInstancePtr(0), ours);
  EXPECT_EQ(their->core, ours->core);

  other.run([&] {
    delete theirs;
    theirs = nullptr;
  });
  EXPECT_EQ(ygl2ToolsGetInstancePtr(0), ours);
  ASSERT_NE(y3dToolsGetStateList(), nullptr);

  // The remaining instance still takes requests and syncs them.
  decode(token(0x0402001B, {1}, mine.id()));
  y3dToolsNewFrame(ours->core);
  EXPECT_EQ(ours->appliedOverrides.skipAllGPUWork, 1);
}

TEST_F(Gl2Layer, ProfilerResetRestoresTheDefaultsAndEndsAnIsolation) {
  Context a;
  ASSERT_TRUE(a.makeCurrent());
  _YGL2ToolsState* i = a.instance();
  _Y3DToolsState* core = i->core;
  decode(concat({token(0x0402001B, {1}, a.id()), token(0x04020028, {0, 1, 64, 32}, a.id()),
                 token(0x04020003, {1}, a.id()), token(0x04020040, {}, a.id())}));
  y3dToolsNewFrame(core);
  ASSERT_EQ(i->appliedOverrides.skipAllGPUWork, 1);
  ASSERT_EQ(i->appliedOverrides.textureWidth, 64u);
  ASSERT_EQ(core->threadMarkActive, 1);

  // A second context starting resets only itself: the isolation asked for stays.
  {
    Context b;
    ASSERT_NE(b.instance(), nullptr);
    EXPECT_EQ(core->threadMarkActive, 1);
  }
  EXPECT_EQ(core->threadMarkActive, 1);
  EXPECT_EQ(i->appliedOverrides.skipAllGPUWork, 1);

  coreCommand(0x01020003);  // the profiler's reset
  y3dToolsNewFrame(core);
  EXPECT_EQ(i->appliedOverrides.skipAllGPUWork, 0);
  EXPECT_EQ(i->requestedOverrides.textureWidth, 1u);
  EXPECT_EQ(i->appliedOverrides.textureMinFilter, 0x2600u);
  EXPECT_EQ(i->appliedOverrides.useOverridePrograms, 1);
  EXPECT_EQ(i->requestedLogging.apiTokens, 0);
  EXPECT_EQ(i->overrideDirty, 0);
  EXPECT_EQ(core->threadMarkActive, 0);
  EXPECT_NE(core->threadMarkKey, 0u) << "the slot stays with the core state";
}

TEST_F(Gl2Layer, RecordingSwitchRewritesTheRequestedLoggingBlock) {
  Context a;
  _YGL2ToolsState* i = a.instance();
  EXPECT_EQ(ygl2ToolsSetRecordingState(nullptr, 1), 0u);
  i->requestedLogging.contextWithDraws = 1;
  i->requestedLogging.oneTexture = 1;
  EXPECT_EQ(ygl2ToolsSetRecordingState(i, 1), 1u);
  const YGL2ToolsLoggingBlock& r = i->requestedLogging;
  EXPECT_EQ(i->loggingDirty, 1);
  EXPECT_EQ(r.apiTokens, 1);
  EXPECT_EQ(r.drawTokens, 1);
  EXPECT_EQ(r.contextWithDraws, 0);
  EXPECT_EQ(r.textureContents, 1);
  EXPECT_EQ(r.oneShotContext, 1);
  EXPECT_EQ(r.oneShotTransformFeedbackStates, 1);
  EXPECT_EQ(r.oneTexture, 1) << "the single-object requests are not the recording switch's";
  ygl2ToolsSetRecordingState(i, 0);
  EXPECT_EQ(r.apiTokens, 1);
  EXPECT_EQ(r.oneShotSamplerStates, 0);
  EXPECT_EQ(r.clientArrays, 0);
}

}  // namespace

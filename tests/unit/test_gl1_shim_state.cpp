// The GL ES 1 state shims: each stores the application's arguments into the shadow and holds its
// driver call back while an override owns that state; the restore at a disconnect writes what was
// held back.
#include "gl1_shim_fixture.h"

namespace gl1test {
namespace {

using Switch = uint8_t _YGLToolsOverrides::*;
using O = _YGLToolsOverrides;

// Adds two helpers to the shared fixture: one reaches the shadow the shims write, the other asks
// whether a call got through to the driver. Each test sets switches, calls shims, then compares
// both sides, because a call that is held back must still change the shadow.
class Gl1StateShims : public Gl1Shims {
 protected:
  // Returns a reference, so a test can seed a field before a call as well as read it afterwards.
  _YGLToolsAppState& shadow() { return instance->appState; }
  // Matches on the slot alone, not on the arguments, and sees every driver call since the last
  // clear(). An earlier call to the same slot would count as a hit.
  bool reached(int slot) {
    for (const DriverCall& c : calls())
      if (c.slot == slot) return true;
    return false;
  }
};

// (switches, call) -> (the shadow field it stores, held back).
TEST_F(Gl1StateShims, EachCallIsStoredAndHeldBackByTheSwitchesThatOwnItsState) {
  // One shim call with the switches that are set together for it. The lambdas capture nothing, so
  // they convert to the plain function pointer in make.
  struct Case {
    const char* what;
    std::vector<Switch> on;
    void (*make)();
    int slot;
    // Null where the call sets no flag, such as glCullFace, or where the capability is outside the
    // table, such as GL_NORMALIZE. Such rows check only the driver call and the token.
    uint8_t _YGLToolsAppState::*flag;  // a flag field the call sets, or null
    uint8_t value;
    // Applies only while the switches in on are set; with them at 0 the call is expected to pass.
    bool held;
  };
  using S = _YGLToolsAppState;
  // An "off" switch holds back the enable, while a "never" or 1x1 switch needs its test enabled
  // and so holds back the disable. With both set, "never" wins: under depthOff and depthNever,
  // glEnable(GL_DEPTH_TEST) passes and glDisable is held back.
  const Case cases[] = {
      {"enable lighting, lighting off", {&O::lightingOff}, [] { yglShimAPI_glEnable(GL_LIGHTING); }, YGL_SLOT_glEnable, &S::lighting, 1, true},
      {"disable lighting, lighting off", {&O::lightingOff}, [] { yglShimAPI_glDisable(GL_LIGHTING); }, YGL_SLOT_glDisable, &S::lighting, 0, false},
      {"enable fog, fog off", {&O::fogOff}, [] { yglShimAPI_glEnable(GL_FOG); }, YGL_SLOT_glEnable, &S::fog, 1, true},
      {"enable blend, blend off", {&O::blendOff}, [] { yglShimAPI_glEnable(GL_BLEND); }, YGL_SLOT_glEnable, &S::blend, 1, true},
      {"enable depth, depth off and never", {&O::depthOff, &O::depthNever}, [] { yglShimAPI_glEnable(GL_DEPTH_TEST); }, YGL_SLOT_glEnable, &S::depthTest, 1, false},
      {"disable depth, depth off and never", {&O::depthOff, &O::depthNever}, [] { yglShimAPI_glDisable(GL_DEPTH_TEST); }, YGL_SLOT_glDisable, &S::depthTest, 0, true},
      {"enable depth, depth off", {&O::depthOff}, [] { yglShimAPI_glEnable(GL_DEPTH_TEST); }, YGL_SLOT_glEnable, &S::depthTest, 1, true},
      {"enable stencil, stencil off", {&O::stencilOff}, [] { yglShimAPI_glEnable(GL_STENCIL_TEST); }, YGL_SLOT_glEnable, &S::stencilTest, 1, true},
      {"disable stencil, stencil never", {&O::stencilNever}, [] { yglShimAPI_glDisable(GL_STENCIL_TEST); }, YGL_SLOT_glDisable, &S::stencilTest, 0, true},
      {"enable alpha, alpha test off", {&O::alphaTestOff}, [] { yglShimAPI_glEnable(GL_ALPHA_TEST); }, YGL_SLOT_glEnable, &S::alphaTest, 1, true},
      {"enable alpha, alpha off and never", {&O::alphaTestOff, &O::alphaNever}, [] { yglShimAPI_glEnable(GL_ALPHA_TEST); }, YGL_SLOT_glEnable, &S::alphaTest, 1, false},
      {"disable scissor, scissor 1x1", {&O::scissor1x1}, [] { yglShimAPI_glDisable(GL_SCISSOR_TEST); }, YGL_SLOT_glDisable, &S::scissorTest, 0, true},
      {"enable scissor, scissor 1x1", {&O::scissor1x1}, [] { yglShimAPI_glEnable(GL_SCISSOR_TEST); }, YGL_SLOT_glEnable, &S::scissorTest, 1, false},
      {"enable cull, cull off", {&O::cullOff}, [] { yglShimAPI_glEnable(GL_CULL_FACE); }, YGL_SLOT_glEnable, &S::cullFace, 1, true},
      {"enable cull, cull off and front", {&O::cullOff, &O::cullFront}, [] { yglShimAPI_glEnable(GL_CULL_FACE); }, YGL_SLOT_glEnable, &S::cullFace, 1, false},
      {"disable cull, cull back", {&O::cullBack}, [] { yglShimAPI_glDisable(GL_CULL_FACE); }, YGL_SLOT_glDisable, &S::cullFace, 0, true},
      {"cull face, cull front", {&O::cullFront}, [] { yglShimAPI_glCullFace(GL_BACK); }, YGL_SLOT_glCullFace, nullptr, 0, true},
      {"cull face, cull off", {&O::cullOff}, [] { yglShimAPI_glCullFace(GL_BACK); }, YGL_SLOT_glCullFace, nullptr, 0, false},
      {"depth func, depth never", {&O::depthNever}, [] { yglShimAPI_glDepthFunc(GL_LEQUAL); }, YGL_SLOT_glDepthFunc, nullptr, 0, true},
      {"depth func, depth off", {&O::depthOff}, [] { yglShimAPI_glDepthFunc(GL_LEQUAL); }, YGL_SLOT_glDepthFunc, nullptr, 0, false},
      {"stencil func, stencil never", {&O::stencilNever}, [] { yglShimAPI_glStencilFunc(GL_EQUAL, 3, 7); }, YGL_SLOT_glStencilFunc, nullptr, 0, true},
      {"alpha func, alpha never", {&O::alphaNever}, [] { yglShimAPI_glAlphaFunc(GL_GREATER, 0.5f); }, YGL_SLOT_glAlphaFunc, nullptr, 0, true},
      {"alpha funcx, alpha never", {&O::alphaNever}, [] { yglShimAPI_glAlphaFuncx(GL_GREATER, 0x8000); }, YGL_SLOT_glAlphaFuncx, nullptr, 0, true},
      {"scissor, scissor 1x1", {&O::scissor1x1}, [] { yglShimAPI_glScissor(1, 2, 3, 4); }, YGL_SLOT_glScissor, nullptr, 0, true},
      {"colour mask, colour writes off", {&O::colorWritesOff}, [] { yglShimAPI_glColorMask(1, 0, 1, 0); }, YGL_SLOT_glColorMask, nullptr, 0, true},
      {"active texture, any switch", {&O::lightingOff, &O::scissor1x1, &O::depthNever}, [] { yglShimAPI_glActiveTexture(GL_TEXTURE0); }, YGL_SLOT_glActiveTexture, nullptr, 0, false},
      {"enable a cap outside the table, lighting off", {&O::lightingOff}, [] { yglShimAPI_glEnable(GL_NORMALIZE); }, YGL_SLOT_glEnable, nullptr, 0, false},
  };
  // Holding back must not depend on recording, so the whole table runs with capture on and again
  // with it off.
  for (bool capturing : {true, false}) {
    capture(capturing);
    for (const Case& c : cases) {
      // With no override every call passes; with its switches it is stored either way.
      for (bool switched : {false, true}) {
        clear();
        // Seeds the opposite of the expected value. A row expecting 1 starts from 0, so a flag
        // left over from the previous pass cannot pass for a stored one.
        if (c.flag) shadow().*c.flag = c.value ? 0 : 1;
        for (Switch s : c.on) override(s, switched ? 1 : 0);
        c.make();
        // False only when the switches are on and the row is a held one. A row with held false
        // must reach the driver in both passes.
        EXPECT_EQ(reached(c.slot), !(switched && c.held)) << c.what << (switched ? "" : ", no override");
        if (c.flag) {
          EXPECT_EQ(shadow().*c.flag, c.value) << c.what;
        }
        // A call that is held back still writes its one token; with capture off there is none.
        EXPECT_EQ(tokens().size(), capturing ? 1u : 0u) << c.what << ": recorded, held back or not";
        // Switches are lifted after each pass so that the next row sees only its own.
        for (Switch s : c.on) override(s, 0);
      }
    }
  }
  capture(true);
}

TEST_F(Gl1StateShims, TheValueCallsStoreTheirArguments) {
  yglShimAPI_glScissor(1, 2, 3, 4);
  EXPECT_EQ(std::vector<int32_t>(shadow().scissorBox, shadow().scissorBox + 4), (std::vector<int32_t>{1, 2, 3, 4}));
  // The fixed-point call comes first so that the float call below has to turn alphaRefIsFixed from
  // 1 back to 0. In 16.16 fixed point 0x8000 is 0.5.
  yglShimAPI_glAlphaFuncx(GL_GREATER, 0x8000);
  EXPECT_EQ(shadow().alphaFunc, uint32_t(GL_GREATER));
  EXPECT_EQ(shadow().alphaRefFixed, 0x8000);
  EXPECT_EQ(shadow().alphaRefIsFixed, 1);
  yglShimAPI_glAlphaFunc(GL_LESS, 0.5f);
  EXPECT_EQ(shadow().alphaFunc, uint32_t(GL_LESS));
  EXPECT_EQ(shadow().alphaRefFloat, 0.5f);
  EXPECT_EQ(shadow().alphaRefIsFixed, 0);
  yglShimAPI_glStencilFunc(GL_EQUAL, 3, 7);
  EXPECT_EQ(shadow().stencilFunc, uint32_t(GL_EQUAL));
  EXPECT_EQ(shadow().stencilRef, 3);
  EXPECT_EQ(shadow().stencilValueMask, 7u);
  yglShimAPI_glColorMask(1, 0, 1, 0);
  EXPECT_EQ(std::vector<uint8_t>(shadow().colorMask, shadow().colorMask + 4), (std::vector<uint8_t>{1, 0, 1, 0}));
  yglShimAPI_glCullFace(GL_FRONT);
  EXPECT_EQ(shadow().cullFaceMode, uint32_t(GL_FRONT));
  yglShimAPI_glDepthFunc(GL_GEQUAL);
  EXPECT_EQ(shadow().depthFunc, uint32_t(GL_GEQUAL));
  // Every one of them reached the driver with the application's arguments.
  const std::vector<DriverCall> d = calls();
  // An assertion rather than an expectation, because the lines below index into the list.
  ASSERT_EQ(d.size(), 7u);
  EXPECT_EQ(d[0].args, (Words{1, 2, 3, 4}));
  EXPECT_EQ(d[4].args, (Words{1, 0, 1, 0}));
}

// GL_TEXTURE_2D is the active unit's: on unit 1 only unit 1's switch holds it back, and on a unit
// past 1 nothing is stored or held back.
TEST_F(Gl1StateShims, TextureEnablesAreTheActiveUnits) {
  // Written directly because a Switch is a pointer to a uint8_t member and cannot name an element
  // of an array.
  instance->appliedOverrides.textureUnitOff[0] = 1;
  yglShimAPI_glActiveTexture(GL_TEXTURE1);
  // The shadow keeps the unit's index, not the GL_TEXTURE1 enum.
  EXPECT_EQ(shadow().activeTexture, 1u);
  clear();
  yglShimAPI_glEnable(GL_TEXTURE_2D);
  EXPECT_TRUE(reached(YGL_SLOT_glEnable));
  EXPECT_EQ(shadow().texture2D[1], 1);
  EXPECT_EQ(shadow().texture2D[0], 0);
  instance->appliedOverrides.textureUnitOff[0] = 0;
  instance->appliedOverrides.textureUnitOff[1] = 1;
  // Without this, the glEnable that passed above would still be found and the next check would
  // fail.
  clear();
  yglShimAPI_glEnable(GL_TEXTURE_2D);
  EXPECT_FALSE(reached(YGL_SLOT_glEnable));
  clear();
  // Unit 1's switch is still on here, so the enable getting through shows that unit 2 is not taken
  // for unit 1.
  yglShimAPI_glActiveTexture(GL_TEXTURE2);
  yglShimAPI_glEnable(GL_TEXTURE_2D);
  EXPECT_TRUE(reached(YGL_SLOT_glEnable)) << "a unit past 1 is not held back";
  EXPECT_EQ(shadow().texture2D[0], 0);
  instance->appliedOverrides.textureUnitOff[1] = 0;
}

// A call held back before the forced state went in puts it in first, so that a disconnect's
// restore writes the held-back state: lighting off, glEnable(GL_LIGHTING) held back, and the
// restore enables lighting.
TEST_F(Gl1StateShims, AHeldBackCallIsWrittenBackByTheRestore) {
  override(&O::lightingOff, 1);
  // Marks the forced state as not yet written to the driver; the next shim call is expected to
  // write it and clear the flag.
  override(&O::stateOverridesDirty, 1);
  yglShimAPI_glEnable(GL_LIGHTING);
  std::vector<DriverCall> d = calls();
  // Captures d by reference, so after d is reassigned below it searches the restore's calls. It
  // compares arguments too, since glEnable and glDisable serve many capabilities.
  auto has = [&](int slot, Words args) {
    for (const DriverCall& c : d)
      if (c.slot == slot && c.args == args) return true;
    return false;
  };
  EXPECT_TRUE(has(YGL_SLOT_glDisable, Words{GL_LIGHTING})) << "the forced state goes in";
  EXPECT_FALSE(has(YGL_SLOT_glEnable, Words{GL_LIGHTING})) << "the application's enable is held back";
  EXPECT_EQ(instance->appliedOverrides.stateOverridesDirty, 0);
  // Leaves only the restore's own calls in the next list.
  clear();
  // The switch is lifted before the restore, which then writes the value the shadow stored while
  // glEnable was held back.
  override(&O::lightingOff, 0);
  yglToolsApplyStateOverrides(instance, true);
  d = calls();
  EXPECT_TRUE(has(YGL_SLOT_glEnable, Words{GL_LIGHTING})) << "the restore enables it";
}

}  // namespace
}  // namespace gl1test

// The shadow of the application's pipeline state: taken from the driver when the shims start to
// see the application's calls, combined with the profiler's forced state before draws, and written
// back when the profiler lets go. Only the state groups that were forced are ever written: a group
// the profiler never touched is the application's alone.
#include <EGL/egl.h>

#include "YEGLToolsAPIDrvIndirectPrototypes.h"
#include "gles1tools_state.h"

namespace {

// One bit for each group of GL state that is forced and given back as a unit. The masks built from
// these bits select what issue() writes, and the instance's forcedGroups keeps the bits now forced
// in the driver, so a later restore knows which groups to rewrite.
enum Group : uint16_t {
  G_TEXTURE = 1u << 0,
  G_LIGHTING = 1u << 1,
  G_FOG = 1u << 2,
  G_CULL = 1u << 3,
  G_SCISSOR = 1u << 4,
  G_ALPHA = 1u << 5,
  G_BLEND = 1u << 6,
  G_STENCIL = 1u << 7,
  G_DEPTH = 1u << 8,
  G_COLOR = 1u << 9,
};

// A group's bit is set when at least one of its switches is on, whichever that is. With blendOff
// and depthNever set the result is 0x40 | 0x100 = 0x140.
uint16_t forcedGroups(const _YGLToolsOverrides& o) {
  uint16_t m = 0;
  if (o.textureUnitOff[0] || o.textureUnitOff[1]) m |= G_TEXTURE;
  if (o.lightingOff) m |= G_LIGHTING;
  if (o.fogOff) m |= G_FOG;
  if (o.cullOff || o.cullFrontAndBack || o.cullBack || o.cullFront) m |= G_CULL;
  if (o.scissor1x1) m |= G_SCISSOR;
  if (o.alphaTestOff || o.alphaNever) m |= G_ALPHA;
  if (o.blendOff) m |= G_BLEND;
  if (o.stencilOff || o.stencilNever) m |= G_STENCIL;
  if (o.depthOff || o.depthNever) m |= G_DEPTH;
  if (o.colorWritesOff) m |= G_COLOR;
  return m;
}

void enable(const YGLDriver& drv, GLenum cap, bool on) {
  if (on) drv.glEnable(cap);
  else drv.glDisable(cap);
}

// The groups of mask in their fixed order, from the shadow combined with o (all zero: the shadow alone).
void issue(const YGLDriver& drv, const _YGLToolsAppState& s, const _YGLToolsOverrides& o, uint16_t mask) {
  // GL_TEXTURE_2D is enabled per texture unit, so each unit has to be made active to change it.
  // The application's active unit is then selected again, or its next texture call would land on
  // unit 1.
  if (mask & G_TEXTURE) {
    for (uint32_t unit = 0; unit < 2; ++unit) {
      drv.glActiveTexture(GL_TEXTURE0 + unit);
      enable(drv, GL_TEXTURE_2D, !o.textureUnitOff[unit] && s.texture2D[unit]);
    }
    drv.glActiveTexture(GL_TEXTURE0 + s.activeTexture);
  }
  if (mask & G_LIGHTING) enable(drv, GL_LIGHTING, !o.lightingOff && s.lighting);
  if (mask & G_FOG) enable(drv, GL_FOG, !o.fogOff && s.fog);
  if (mask & G_CULL) {
    const bool forcedOn = o.cullFrontAndBack || o.cullBack || o.cullFront;
    // A forced cull face needs the test enabled, so it wins over both cullOff and an application
    // that has culling disabled. If several faces are forced, front-and-back goes first, then
    // back, then front.
    enable(drv, GL_CULL_FACE, (!o.cullOff && s.cullFace) || forcedOn);
    drv.glCullFace(o.cullFrontAndBack ? GL_FRONT_AND_BACK : o.cullBack ? GL_BACK : o.cullFront ? GL_FRONT : s.cullFaceMode);
  }
  if (mask & G_SCISSOR) {
    enable(drv, GL_SCISSOR_TEST, o.scissor1x1 || s.scissorTest);
    if (o.scissor1x1) drv.glScissor(0, 0, 1, 1);
    else drv.glScissor(s.scissorBox[0], s.scissorBox[1], s.scissorBox[2], s.scissorBox[3]);
  }
  if (mask & G_ALPHA) {
    // GL_NEVER rejects fragments only while the test is enabled, so alphaNever turns it on even
    // when alphaTestOff is set too. The stencil and depth groups follow the same rule.
    enable(drv, GL_ALPHA_TEST, o.alphaTestOff ? o.alphaNever != 0 : (s.alphaTest || o.alphaNever));
    const GLenum func = o.alphaNever ? GL_NEVER : s.alphaFunc;
    // The function and reference are set by one call, so forcing the function has to resend the
    // application's reference, in the fixed or float form that the shadow marks as current.
    if (s.alphaRefIsFixed) drv.glAlphaFuncx(func, s.alphaRefFixed);
    else drv.glAlphaFunc(func, s.alphaRefFloat);
  }
  if (mask & G_BLEND) enable(drv, GL_BLEND, !o.blendOff && s.blend);
  if (mask & G_STENCIL) {
    enable(drv, GL_STENCIL_TEST, (!o.stencilOff && s.stencilTest) || o.stencilNever);
    drv.glStencilFunc(o.stencilNever ? GL_NEVER : s.stencilFunc, s.stencilRef, s.stencilValueMask);
  }
  if (mask & G_DEPTH) {
    enable(drv, GL_DEPTH_TEST, (!o.depthOff && s.depthTest) || o.depthNever);
    drv.glDepthFunc(o.depthNever ? GL_NEVER : s.depthFunc);
  }
  if (mask & G_COLOR) {
    if (o.colorWritesOff) drv.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    else drv.glColorMask(s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]);
  }
}

uint8_t flag(const YGLDriver& drv, GLenum cap) { return drv.glIsEnabled(cap) ? 1 : 0; }

// Overwrites the shadow with what the driver reports now, so it must run while the driver holds
// the application's own values. It needs the context current on this thread.
void snapshot(_YGLToolsState* instance) {
  const YGLDriver drv = YGLDriver::current();
  _YGLToolsAppState& s = instance->appState;
  GLint active = GL_TEXTURE0;
  drv.glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  s.activeTexture = static_cast<uint32_t>(active - GL_TEXTURE0);
  for (uint32_t unit = 0; unit < 2; ++unit) {
    drv.glActiveTexture(GL_TEXTURE0 + unit);
    s.texture2D[unit] = flag(drv, GL_TEXTURE_2D);
  }
  // The probe above leaves unit 1 active, so the application's unit is put back.
  drv.glActiveTexture(static_cast<GLenum>(active));
  auto integer = [&](GLenum pname, uint32_t& field) {
    // The query starts from the field's present value, so a query that writes nothing leaves the
    // shadow unchanged.
    GLint v[4] = {static_cast<GLint>(field), 0, 0, 0};
    drv.glGetIntegerv(pname, v);
    field = static_cast<uint32_t>(v[0]);
  };
  s.lighting = flag(drv, GL_LIGHTING);
  s.fog = flag(drv, GL_FOG);
  s.cullFace = flag(drv, GL_CULL_FACE);
  integer(GL_CULL_FACE_MODE, s.cullFaceMode);
  s.scissorTest = flag(drv, GL_SCISSOR_TEST);
  drv.glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox);
  s.alphaTest = flag(drv, GL_ALPHA_TEST);
  integer(GL_ALPHA_TEST_FUNC, s.alphaFunc);
  drv.glGetFloatv(GL_ALPHA_TEST_REF, &s.alphaRefFloat);
  drv.glGetFixedv(GL_ALPHA_TEST_REF, &s.alphaRefFixed);
  // Both forms of the reference were just read from the driver; the float one is used for writing
  // back.
  s.alphaRefIsFixed = 0;
  s.blend = flag(drv, GL_BLEND);
  s.stencilTest = flag(drv, GL_STENCIL_TEST);
  integer(GL_STENCIL_FUNC, s.stencilFunc);
  GLint ref = s.stencilRef;
  drv.glGetIntegerv(GL_STENCIL_REF, &ref);
  s.stencilRef = ref;
  integer(GL_STENCIL_VALUE_MASK, s.stencilValueMask);
  s.depthTest = flag(drv, GL_DEPTH_TEST);
  integer(GL_DEPTH_FUNC, s.depthFunc);
  GLboolean mask[4] = {s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]};
  drv.glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  for (int k = 0; k < 4; ++k) s.colorMask[k] = mask[k] ? 1 : 0;
  instance->snapshotPending = 0;
}

// With no overrides set, issue() writes the plain shadow values, and only for groups still marked
// as forced. If none are, no GL call is made.
void restore(_YGLToolsState* instance) {
  const _YGLToolsOverrides none{};
  issue(YGLDriver::current(), instance->appState, none, instance->forcedGroups);
  instance->forcedGroups = 0;
  instance->restorePending = 0;
}

#ifdef Y3D_TESTING
int g_glReadyForTests = -1;
#endif

}  // namespace

#ifdef Y3D_TESTING
extern "C" Y3D_EXPORT void yglToolsTestSetGLReady(int ready) { g_glReadyForTests = ready; }
#endif

bool yglToolsGLReady(const _YGLToolsState* instance) {
  // Pending work belongs to the instance's own thread; a call from another thread answers false.
  if (!instance || instance->threadId != y3dToolsDrvGetThreadID()) return false;
  if (!YGLDriver::current().loaded()) return false;
#ifdef Y3D_TESTING
  // The test value replaces only the EGL context check; the thread and driver checks above still
  // apply.
  if (g_glReadyForTests >= 0) return g_glReadyForTests != 0;
#endif
  const YEGLDriver egl = YEGLDriver::get();
  if (!egl.has(YEGL_SLOT_eglGetCurrentContext) || !egl.has(YEGL_SLOT_eglGetCurrentDisplay) ||
      !egl.has(YEGL_SLOT_eglQueryContext))
    return false;
  EGLContext context = egl.eglGetCurrentContext();
  if (context == EGL_NO_CONTEXT) return false;
  EGLint version = 0;
  // A failed query counts as not ready, and so does a context of any client version but 1.
  return egl.eglQueryContext(egl.eglGetCurrentDisplay(), context, EGL_CONTEXT_CLIENT_VERSION, &version) &&
         version == 1;
}

void yglToolsApplyStateOverrides(_YGLToolsState* instance, bool restoreShadow) {
  if (!instance) return;
  if (restoreShadow) {
    restore(instance);
    return;
  }
  _YGLToolsOverrides& o = instance->appliedOverrides;
  if (!o.stateOverridesDirty) return;
  // The shadow must hold the application's state before anything is forced over it.
  if (instance->snapshotPending) snapshot(instance);
  const uint16_t now = forcedGroups(o);
  // Groups forced last time are written as well, so those no longer forced go back to the shadow's
  // values. If blend (0x40) was forced and now only depth (0x100) is, the mask is 0x140: blend is
  // given back and depth is forced.
  issue(YGLDriver::current(), instance->appState, o, now | instance->forcedGroups);
  instance->forcedGroups = now;
  o.stateOverridesDirty = 0;
}

void yglToolsAPIEnable(_YGLToolsState* instance, uint8_t enableShadow) {
  if (!instance) return;
  // Marked dirty so that the next apply writes the overrides even if no switch has changed.
  instance->appliedOverrides.stateOverridesDirty = 1;
  if (enableShadow == 1) {
    // While the shims keep the shadow, a new snapshot would take forced state for the application's.
    if (!instance->shadowLive) instance->snapshotPending = 1;
    instance->shadowLive = 1;
  } else {
    instance->restorePending = 1;
    instance->shadowLive = 0;
    // A snapshot still waiting is dropped, as it would run before the restore and could record
    // forced values as the application's.
    instance->snapshotPending = 0;
  }
  yglToolsRunPendingGL(instance);
}

// Only sets flags and makes no GL call. The snapshot is taken later, by yglToolsRunPendingGL or by
// the first apply that finds the overrides dirty.
void yglToolsArmSnapshot(_YGLToolsState* instance) {
  if (!instance || instance->shadowLive) return;
  instance->snapshotPending = 1;
  instance->shadowLive = 1;
}

// When the thread or context is not ready, the flags stay set and a later call does the work.
void yglToolsRunPendingGL(_YGLToolsState* instance) {
  if (!instance || !yglToolsGLReady(instance)) return;
  if (instance->snapshotPending) snapshot(instance);
  if (instance->restorePending) restore(instance);
  if (instance->texturePushPending) yglToolsDrvSetOverrideTexObjectState(instance);
}

void yglToolsAPIRelease(_YGLToolsState*) {}

// The ten state shims that keep the shadow of the application's pipeline state and hold calls back
// while an override owns that state. Each stores its arguments into the shadow, attached or not,
// whatever the log flags; a held-back call does not reach the driver. The rule behind the
// capabilities: an off switch holds back the application's enable of its state; a switch that
// forces a function or mode (NEVER, a cull mode, the 1x1 scissor) needs the test on, so it holds
// back the disable and lets the enable through.
//
// A call is held back only with the forced state in the driver: a pending forcing step runs first
// (taking the shadow's snapshot if one is due), so the shadow is the application's before the
// store and the restore at a disconnect writes the held-back state.
//
// Included by the shims' file before its rows: the hooks here are those of the state rows' slots.
#ifndef GLES1TOOLS_SHIM_STATE_H
#define GLES1TOOLS_SHIM_STATE_H

#include "gles1tools_draws.h"

using YGLAppState = _YGLToolsAppState;
using YGLOverrides = _YGLToolsOverrides;

inline bool yglCullModeForced(const YGLCall& c) {
  return c.overridden(&YGLOverrides::cullFrontAndBack) || c.overridden(&YGLOverrides::cullBack) ||
         c.overridden(&YGLOverrides::cullFront);
}

// The shadow store, then the driver call unless held back.
template <typename Store>
inline bool yglKeepState(const YGLCall& call, bool held, Store store) {
  if (held) yglApplyPendingOverrides(call);
  store(call.instance->appState);
  return !held;
}

// ---- the shims: (name, parameters, shadow store, held back when) ----
#define YGL_STATE_SHIMS(X)                                                                                  \
  X(glActiveTexture, (GLenum & texture), s.activeTexture = texture - GL_TEXTURE0, false)                     \
  X(glCullFace, (GLenum & mode), s.cullFaceMode = mode, yglCullModeForced(call))                             \
  X(glAlphaFunc, (GLenum & func, GLfloat & ref),                                                           \
    (s.alphaFunc = func, s.alphaRefFloat = ref, s.alphaRefIsFixed = 0), call.overridden(&YGLOverrides::alphaNever)) \
  X(glAlphaFuncx, (GLenum & func, GLfixed & ref),                                                          \
    (s.alphaFunc = func, s.alphaRefFixed = ref, s.alphaRefIsFixed = 1), call.overridden(&YGLOverrides::alphaNever)) \
  X(glDepthFunc, (GLenum & func), s.depthFunc = func, call.overridden(&YGLOverrides::depthNever))            \
  X(glStencilFunc, (GLenum & func, GLint & ref, GLuint & mask),                                             \
    (s.stencilFunc = func, s.stencilRef = ref, s.stencilValueMask = mask),                                  \
    call.overridden(&YGLOverrides::stencilNever))                                                           \
  X(glScissor, (GLint & x, GLint & y, GLsizei & width, GLsizei & height),                                   \
    (s.scissorBox[0] = x, s.scissorBox[1] = y, s.scissorBox[2] = width, s.scissorBox[3] = height),          \
    call.overridden(&YGLOverrides::scissor1x1))                                                             \
  X(glColorMask, (GLboolean & r, GLboolean & g, GLboolean & b, GLboolean & a),                              \
    (s.colorMask[0] = r, s.colorMask[1] = g, s.colorMask[2] = b, s.colorMask[3] = a),                       \
    call.overridden(&YGLOverrides::colorWritesOff))

#define YGL_STATE_SHIM_HOOKS(name, params, store, held)                                        \
  template <>                                                                                 \
  struct YGLHooks<YGL_SLOT_##name> : YGLShimHooks {                                           \
    bool before(const YGLCall& call, YGL_UNPAREN params) {                                     \
      return yglKeepState(call, held, [&](YGLAppState& s) { store; });                         \
    }                                                                                         \
  };
#define YGL_UNPAREN(...) __VA_ARGS__
YGL_STATE_SHIMS(YGL_STATE_SHIM_HOOKS)
#undef YGL_STATE_SHIM_HOOKS
#undef YGL_UNPAREN

// ---- the capabilities of glEnable and glDisable: (cap, shadow field, enable held, disable held) ----
// GL_TEXTURE_2D is the active unit's (units 0 and 1; any other unit stores nothing and holds back
// nothing); any other capability is passed on with no store.
struct YGLCapRow {
  GLenum cap;
  uint8_t YGLAppState::*field;
  bool (*enableHeld)(const YGLCall&);
  bool (*disableHeld)(const YGLCall&);
};
#define YGL_SWITCH(field) [](const YGLCall& c) { return c.overridden(&YGLOverrides::field); }
#define YGL_OFF_UNLESS(off, forcing) \
  [](const YGLCall& c) { return c.overridden(&YGLOverrides::off) && !c.overridden(&YGLOverrides::forcing); }
#define YGL_NEVER [](const YGLCall&) { return false; }
inline const YGLCapRow kYGLCaps[] = {
    {GL_CULL_FACE, &YGLAppState::cullFace,
     [](const YGLCall& c) { return c.overridden(&YGLOverrides::cullOff) && !yglCullModeForced(c); },
     yglCullModeForced},
    {GL_LIGHTING, &YGLAppState::lighting, YGL_SWITCH(lightingOff), YGL_NEVER},
    {GL_FOG, &YGLAppState::fog, YGL_SWITCH(fogOff), YGL_NEVER},
    {GL_DEPTH_TEST, &YGLAppState::depthTest, YGL_OFF_UNLESS(depthOff, depthNever), YGL_SWITCH(depthNever)},
    {GL_STENCIL_TEST, &YGLAppState::stencilTest, YGL_OFF_UNLESS(stencilOff, stencilNever), YGL_SWITCH(stencilNever)},
    {GL_ALPHA_TEST, &YGLAppState::alphaTest, YGL_OFF_UNLESS(alphaTestOff, alphaNever), YGL_SWITCH(alphaNever)},
    {GL_BLEND, &YGLAppState::blend, YGL_SWITCH(blendOff), YGL_NEVER},
    {GL_SCISSOR_TEST, &YGLAppState::scissorTest, YGL_NEVER, YGL_SWITCH(scissor1x1)},
    {GL_TEXTURE_2D, nullptr, nullptr, YGL_NEVER},
};
#undef YGL_SWITCH
#undef YGL_OFF_UNLESS
#undef YGL_NEVER

template <bool Enable>
struct YGLCapHooks : YGLShimHooks {
  bool before(const YGLCall& call, GLenum& cap) {
    for (const YGLCapRow& row : kYGLCaps) {
      if (row.cap != cap) continue;
      if (row.field) {
        const bool held = (Enable ? row.enableHeld : row.disableHeld)(call);
        return yglKeepState(call, held, [&](YGLAppState& s) { s.*row.field = Enable; });
      }
      const uint32_t unit = call.instance->appState.activeTexture;
      if (unit > 1) return true;
      const bool held = Enable && y3dLoad(call.instance->appliedOverrides.textureUnitOff[unit]) != 0;
      return yglKeepState(call, held, [&](YGLAppState& s) { s.texture2D[unit] = Enable; });
    }
    return true;
  }
};
template <>
struct YGLHooks<YGL_SLOT_glEnable> : YGLCapHooks<true> {};
template <>
struct YGLHooks<YGL_SLOT_glDisable> : YGLCapHooks<false> {};

#endif

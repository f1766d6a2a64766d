// The application's pipeline state behind the profiler's pipeline overrides: read from the driver
// when the profiler connects, followed by the state-setting shims while the shims are selected,
// issued back when it disconnects; and the overrides themselves, applied right before the next
// clear or draw when the applied override block says they changed.
//
// Runs on the application thread that uses the context. Nothing is locked.
#include "ygl2tools.h"

namespace {

enum : GLenum {
  kMultisample = 0x809D,        // GL_MULTISAMPLE
  kCompressionHint = 0x84EF,    // GL_TEXTURE_COMPRESSION_HINT
  kWriteOnlyRendering = 0x8823, // GL_WRITEONLY_RENDERING_TSVR
};

// Whether the driver has every slot the overrides use: without all of them no state is read from
// or issued to the driver.
bool complete(const YGL2Driver& g) {
  using T = _YGL2ToolsDriverTable;
  return g.has(&T::glEnable) && g.has(&T::glDisable) && g.has(&T::glIsEnabled) && g.has(&T::glGetIntegerv) &&
         g.has(&T::glGetBooleanv) && g.has(&T::glCullFace) && g.has(&T::glScissor) && g.has(&T::glViewport) &&
         g.has(&T::glStencilFuncSeparate) && g.has(&T::glDepthFunc) && g.has(&T::glColorMask) && g.has(&T::glHint);
}

void enable(const YGL2Driver& g, GLenum cap, bool on) {
  if (on)
    g.glEnable(cap);
  else
    g.glDisable(cap);
}

uint8_t isEnabled(const YGL2Driver& g, GLenum cap) { return g.glIsEnabled(cap) ? 1 : 0; }

void integers(const YGL2Driver& g, GLenum pname, int32_t* out, int n) {
  GLint v[4] = {0, 0, 0, 0};
  g.glGetIntegerv(pname, v);
  for (int i = 0; i < n; ++i) out[i] = v[i];
}

uint8_t get(const uint8_t& field) { return y3dLoad(field); }

// Everything the state holds, read from the driver in its order (the viewport-known flag aside).
void snapshot(_YGL2ToolsState* instance, const YGL2Driver& g) {
  YGL2ToolsSavedState& s = instance->saved;
  s.cullingEnabled = isEnabled(g, GL_CULL_FACE);
  s.cullFaceMode = static_cast<uint32_t>(g.integer(GL_CULL_FACE_MODE));
  s.scissorTestEnabled = isEnabled(g, GL_SCISSOR_TEST);
  integers(g, GL_SCISSOR_BOX, s.scissorBox, 4);
  integers(g, GL_VIEWPORT, s.viewport, 4);
  s.stencilTestEnabled = isEnabled(g, GL_STENCIL_TEST);
  s.stencilFunc[0] = static_cast<uint32_t>(g.integer(GL_STENCIL_FUNC));
  s.stencilRef[0] = g.integer(GL_STENCIL_REF);
  s.stencilValueMask[0] = static_cast<uint32_t>(g.integer(GL_STENCIL_VALUE_MASK));
  s.stencilFunc[1] = static_cast<uint32_t>(g.integer(GL_STENCIL_BACK_FUNC));
  s.stencilRef[1] = g.integer(GL_STENCIL_BACK_REF);
  s.stencilValueMask[1] = static_cast<uint32_t>(g.integer(GL_STENCIL_BACK_VALUE_MASK));
  s.blendingEnabled = isEnabled(g, GL_BLEND);
  s.depthTestEnabled = isEnabled(g, GL_DEPTH_TEST);
  s.depthFunc = static_cast<uint32_t>(g.integer(GL_DEPTH_FUNC));
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  g.glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  for (int i = 0; i < 4; ++i) s.colorWriteMask[i] = mask[i] ? 1 : 0;
  s.multisamplingEnabled = isEnabled(g, kMultisample);
  s.textureCompressionHint = static_cast<uint32_t>(g.integer(kCompressionHint));
  GLboolean writeOnly = GL_FALSE;
  g.glGetBooleanv(kWriteOnlyRendering, &writeOnly);
  s.writeOnlyRenderingEnabled = writeOnly ? 1 : 0;
}

void stencilFuncs(const YGL2ToolsSavedState& s, const YGL2Driver& g, bool never) {
  const GLenum faces[2] = {GL_FRONT, GL_BACK};
  for (int f = 0; f < 2; ++f)
    g.glStencilFuncSeparate(faces[f], never ? GL_NEVER : s.stencilFunc[f], s.stencilRef[f], s.stencilValueMask[f]);
}

void colorMask(const YGL2ToolsSavedState& s, const YGL2Driver& g) {
  g.glColorMask(s.colorWriteMask[0], s.colorWriteMask[1], s.colorWriteMask[2], s.colorWriteMask[3]);
}

// Mode 1: the saved state alone, in the order of the state.
void issueSaved(_YGL2ToolsState* instance, const YGL2Driver& g) {
  const YGL2ToolsSavedState& s = instance->saved;
  enable(g, GL_CULL_FACE, s.cullingEnabled);
  g.glCullFace(s.cullFaceMode);
  enable(g, GL_SCISSOR_TEST, s.scissorTestEnabled);
  g.glScissor(s.scissorBox[0], s.scissorBox[1], s.scissorBox[2], s.scissorBox[3]);
  g.glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  enable(g, GL_BLEND, s.blendingEnabled);
  enable(g, GL_STENCIL_TEST, s.stencilTestEnabled);
  stencilFuncs(s, g, false);
  enable(g, GL_DEPTH_TEST, s.depthTestEnabled);
  g.glDepthFunc(s.depthFunc);
  colorMask(s, g);
  enable(g, kMultisample, s.multisamplingEnabled);
  g.glHint(kCompressionHint, s.textureCompressionHint);
  enable(g, kWriteOnlyRendering, s.writeOnlyRenderingEnabled);
}

// Mode 0: the overrides over the saved state.
void applyOverrides(_YGL2ToolsState* instance, const YGL2Driver& g) {
  YGL2ToolsSavedState& s = instance->saved;
  const YGL2ToolsOverrideBlock& o = instance->appliedOverrides;
  bool frontAndBack = get(o.cullFrontAndBack), back = get(o.cullBack), front = get(o.cullFront);
  enable(g, GL_CULL_FACE, frontAndBack || back || front || (s.cullingEnabled && !get(o.cullingOff)));
  g.glCullFace(frontAndBack ? GL_FRONT_AND_BACK : back ? GL_BACK : front ? GL_FRONT : s.cullFaceMode);

  bool scissor = get(o.scissor1x1);
  enable(g, GL_SCISSOR_TEST, scissor || s.scissorTestEnabled);
  if (scissor)
    g.glScissor(0, 0, 1, 1);
  else
    g.glScissor(s.scissorBox[0], s.scissorBox[1], s.scissorBox[2], s.scissorBox[3]);

  if (!s.viewportKnown) {
    integers(g, GL_VIEWPORT, s.viewport, 4);
    s.viewportKnown = 1;
  }
  if (get(o.viewport1x1))
    g.glViewport(0, 0, 1, 1);
  else
    g.glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);

  enable(g, GL_BLEND, !get(o.blendingOff) && s.blendingEnabled);

  bool stencilNever = get(o.stencilFuncNever);
  enable(g, GL_STENCIL_TEST, stencilNever || (s.stencilTestEnabled && !get(o.stencilTestOff)));
  stencilFuncs(s, g, stencilNever);

  bool depthNever = get(o.depthFuncNever);
  enable(g, GL_DEPTH_TEST, depthNever || (s.depthTestEnabled && !get(o.depthTestOff)));
  g.glDepthFunc(depthNever ? GL_NEVER : s.depthFunc);

  if (get(o.colorWritesOff))
    g.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  else
    colorMask(s, g);

  enable(g, kMultisample, !get(o.multisamplingOff) && s.multisamplingEnabled);
  g.glHint(kCompressionHint, get(o.fastestTextureCompressionHint) ? GL_FASTEST : s.textureCompressionHint);
  enable(g, kWriteOnlyRendering, get(o.writeOnlyRendering) || s.writeOnlyRenderingEnabled);
}

// Any pipeline override of the applied block on.
bool anyPipelineOverride(const YGL2ToolsOverrideBlock& o) {
  return get(o.cullingOff) || get(o.cullFrontAndBack) || get(o.cullFront) || get(o.cullBack) || get(o.scissor1x1) ||
         get(o.viewport1x1) || get(o.blendingOff) || get(o.stencilTestOff) || get(o.stencilFuncNever) ||
         get(o.depthTestOff) || get(o.depthFuncNever) || get(o.colorWritesOff) || get(o.multisamplingOff) ||
         get(o.fastestTextureCompressionHint) || get(o.writeOnlyRendering);
}

// The application's state from the driver, once: what the layer issues later is then the
// application's and never the defaults (the shims may have been selected by an attach alone).
void snapshotOnce(_YGL2ToolsState* instance, const YGL2Driver& g) {
  if (instance->saved.snapshotTaken) return;
  snapshot(instance, g);
  instance->saved.snapshotTaken = 1;
}

// Marks the applied overrides as changed, so that the next clear or draw applies them again.
void rearm(_YGL2ToolsState* instance) { y3dStore(instance->appliedOverrides.overridesChanged, uint8_t(1)); }

}  // namespace

void ygl2ToolsAPIInit(_YGL2ToolsState* instance) {
  if (!instance) return;
  YGL2ToolsSavedState& s = instance->saved;
  s = YGL2ToolsSavedState{};
  s.cullFaceMode = GL_BACK;
  s.scissorBox[2] = s.scissorBox[3] = 99999;
  s.viewport[2] = s.viewport[3] = 99999;
  s.stencilFunc[0] = s.stencilFunc[1] = GL_ALWAYS;
  s.stencilValueMask[0] = s.stencilValueMask[1] = 0xFFFFFFFFu;
  s.depthFunc = GL_LESS;
  for (uint8_t& m : s.colorWriteMask) m = 1;
  s.textureCompressionHint = GL_DONT_CARE;
}

void ygl2ToolsAPIRelease(_YGL2ToolsState*) {}

void ygl2ToolsAPIEnable(_YGL2ToolsState* instance, uint8_t on) {
  if (!instance) return;
  rearm(instance);
  const YGL2Driver g = ygl2ToolsDriverOf(instance);
  if (!complete(g)) return;
  if (on == 1) {
    // A state the shims already follow (an attach before this connect, whose overrides may be in
    // the driver now) is kept: reading the driver then would take forced values for the
    // application's.
    snapshotOnce(instance, g);
    return;
  }
  ygl2ToolsApplyStateOverrides(instance, 1);
  // The shims stop following the application: the next selection reads its state again.
  instance->saved.snapshotTaken = 0;
}

void ygl2ToolsAPIBeforeWithhold(_YGL2ToolsState* instance) {
  if (!instance || instance->saved.snapshotTaken) return;
  const YGL2Driver g = ygl2ToolsDriverOf(instance);
  if (complete(g)) snapshotOnce(instance, g);
}

uint8_t ygl2ToolsFilterEnableCap(_YGL2ToolsState* instance, uint32_t capability, uint8_t enable) {
  if (!instance) return 1;
  YGL2ToolsSavedState& s = instance->saved;
  const YGL2ToolsOverrideBlock& o = instance->appliedOverrides;
  uint8_t* field = nullptr;
  uint8_t answer = 1;
  switch (capability) {
    case GL_CULL_FACE:
      field = &s.cullingEnabled;
      answer = !get(o.cullingOff) && !get(o.cullFrontAndBack);
      // Culling forced on for one face: the call goes on and lifts it; the next draw forces it again.
      if (answer && (get(o.cullFront) || get(o.cullBack))) rearm(instance);
      break;
    case GL_SCISSOR_TEST:
      field = &s.scissorTestEnabled;
      answer = !get(o.scissor1x1);
      break;
    case GL_BLEND:
      field = &s.blendingEnabled;
      answer = !get(o.blendingOff);
      break;
    case GL_STENCIL_TEST:
      field = &s.stencilTestEnabled;
      answer = !get(o.stencilTestOff) && !get(o.stencilFuncNever);
      break;
    case GL_DEPTH_TEST:
      field = &s.depthTestEnabled;
      answer = !get(o.depthTestOff) && !get(o.depthFuncNever);
      break;
    case kMultisample:
      field = &s.multisamplingEnabled;
      answer = !get(o.multisamplingOff);
      break;
    case kWriteOnlyRendering:
      field = &s.writeOnlyRenderingEnabled;
      answer = !get(o.writeOnlyRendering);
      break;
    default:
      return 1;
  }
  if (!answer) ygl2ToolsAPIBeforeWithhold(instance);
  *field = enable ? 1 : 0;
  return answer;
}

void ygl2ToolsApplyStateOverrides(_YGL2ToolsState* instance, uint8_t mode) {
  if (!instance) return;
  YGL2ToolsSavedState& s = instance->saved;
  if (!y3dLoad(instance->appliedOverrides.overridesChanged)) {
    // Nothing asked for: done, unless forced state is still in the driver while the applied block
    // no longer has any override (a reset put the block back to its defaults): then the
    // application's state goes back now.
    if (!s.overridesInEffect || anyPipelineOverride(instance->appliedOverrides)) return;
  }
  y3dStore(instance->appliedOverrides.overridesChanged, uint8_t(0));
  const YGL2Driver g = ygl2ToolsDriverOf(instance);
  if (!complete(g)) return;
  if (mode == 0) {
    snapshotOnce(instance, g);
    applyOverrides(instance, g);
    s.overridesInEffect = anyPipelineOverride(instance->appliedOverrides) ? 1 : 0;
  } else {
    // Nothing was read from the driver since the shims were selected: nothing was forced or
    // withheld either, and the defaults must not go over the application's state.
    if (s.snapshotTaken) issueSaved(instance, g);
    s.overridesInEffect = 0;
  }
}

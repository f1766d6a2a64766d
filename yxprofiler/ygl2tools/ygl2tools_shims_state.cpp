// The shims of the pipeline state (the STATE rows of gl2.def). The calls the profiler's pipeline
// overrides force keep the application's own values in the instance first (ygl2tools_pipeline_overrides.cpp
// forces and restores them), and are withheld from the driver while an override owns their
// state; glEnable, glDisable and glHint report the bin configuration again after the call.
#include "ygl2tools.h"
#include "ygl2tools_shim.h"

namespace {

uint8_t on(const uint8_t& field) { return y3dLoad(field); }

constexpr GLenum kCompressionHint = 0x84EF;  // GL_TEXTURE_COMPRESSION_HINT

// A call whose state an override may own: the application's value is kept (after the state was
// read from the driver, when it is withheld before that), and the call reaches the driver only
// while no override owns it.
template <typename Keep>
bool keepUnlessOwned(const YGL2Call& call, bool owned, Keep&& keep) {
  if (owned) ygl2ToolsAPIBeforeWithhold(call.instance);
  keep(call.instance->saved);
  return !owned;
}

// A call that goes on while an override that follows it is in force: the next clear or draw
// forces the state again.
void rearmIf(const YGL2Call& call, uint8_t forced) {
  if (forced) ygl2ToolsRearmOverrides(call.instance);
}

void keepStencilFunc(YGL2ToolsSavedState& s, int face, GLenum func, GLint ref, GLuint mask) {
  s.stencilFunc[face] = func;
  s.stencilRef[face] = ref;
  s.stencilValueMask[face] = mask;
}

}  // namespace

template <>
struct YGL2Hooks<YGL2_SLOT_glEnable> : YGL2BinConfigurationAfter {
  bool before(YGL2Call& call, GLenum& cap) { return ygl2ToolsFilterEnableCap(call.instance, cap, 1) != 0; }
};

template <>
struct YGL2Hooks<YGL2_SLOT_glDisable> : YGL2BinConfigurationAfter {
  bool before(YGL2Call& call, GLenum& cap) { return ygl2ToolsFilterEnableCap(call.instance, cap, 0) != 0; }
};

// The call reaches the driver even while the compression hint is forced.
template <>
struct YGL2Hooks<YGL2_SLOT_glHint> : YGL2BinConfigurationAfter {
  bool before(YGL2Call& call, GLenum& target, GLenum& mode) {
    if (target == kCompressionHint) {
      call.instance->saved.textureCompressionHint = mode;
      rearmIf(call, on(call.overrides().fastestTextureCompressionHint));
    }
    return true;
  }
};

template <>
struct YGL2Hooks<YGL2_SLOT_glColorMask> : YGL2ShimHooks {
  bool before(YGL2Call& call, GLboolean& red, GLboolean& green, GLboolean& blue, GLboolean& alpha) {
    return keepUnlessOwned(call, on(call.overrides().colorWritesOff), [&](YGL2ToolsSavedState& s) {
      s.colorWriteMask[0] = red ? 1 : 0;
      s.colorWriteMask[1] = green ? 1 : 0;
      s.colorWriteMask[2] = blue ? 1 : 0;
      s.colorWriteMask[3] = alpha ? 1 : 0;
    });
  }
};

template <>
struct YGL2Hooks<YGL2_SLOT_glCullFace> : YGL2ShimHooks {
  bool before(YGL2Call& call, GLenum& mode) {
    const YGL2ToolsOverrideBlock& o = call.overrides();
    const bool owned = on(o.cullFrontAndBack) || on(o.cullBack) || on(o.cullFront);
    return keepUnlessOwned(call, owned, [&](YGL2ToolsSavedState& s) { s.cullFaceMode = mode; });
  }
};

template <>
struct YGL2Hooks<YGL2_SLOT_glDepthFunc> : YGL2ShimHooks {
  bool before(YGL2Call& call, GLenum& func) {
    return keepUnlessOwned(call, on(call.overrides().depthFuncNever), [&](YGL2ToolsSavedState& s) { s.depthFunc = func; });
  }
};

// glScissor and glViewport: the box is kept, and the call goes on while a 1x1 override is in
// force (the next clear or draw forces it again).
template <int32_t (YGL2ToolsSavedState::*Box)[4], uint8_t YGL2ToolsOverrideBlock::*Forced>
struct YGL2KeepBox : YGL2ShimHooks {
  bool before(YGL2Call& call, GLint& x, GLint& y, GLsizei& width, GLsizei& height) {
    int32_t* box = call.instance->saved.*Box;
    box[0] = x;
    box[1] = y;
    box[2] = width;
    box[3] = height;
    rearmIf(call, on(call.overrides().*Forced));
    return true;
  }
};
template <>
struct YGL2Hooks<YGL2_SLOT_glScissor>
    : YGL2KeepBox<&YGL2ToolsSavedState::scissorBox, &YGL2ToolsOverrideBlock::scissor1x1> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glViewport>
    : YGL2KeepBox<&YGL2ToolsSavedState::viewport, &YGL2ToolsOverrideBlock::viewport1x1> {};

template <>
struct YGL2Hooks<YGL2_SLOT_glStencilFunc> : YGL2ShimHooks {
  bool before(YGL2Call& call, GLenum& func, GLint& ref, GLuint& mask) {
    keepStencilFunc(call.instance->saved, 0, func, ref, mask);
    keepStencilFunc(call.instance->saved, 1, func, ref, mask);
    rearmIf(call, on(call.overrides().stencilFuncNever));
    return true;
  }
};

template <>
struct YGL2Hooks<YGL2_SLOT_glStencilFuncSeparate> : YGL2ShimHooks {
  bool before(YGL2Call& call, GLenum& face, GLenum& func, GLint& ref, GLuint& mask) {
    if (face == GL_FRONT || face == GL_FRONT_AND_BACK) keepStencilFunc(call.instance->saved, 0, func, ref, mask);
    if (face == GL_BACK || face == GL_FRONT_AND_BACK) keepStencilFunc(call.instance->saved, 1, func, ref, mask);
    rearmIf(call, on(call.overrides().stencilFuncNever));
    return true;
  }
};

#define YGL2_AREA_STATE(...) __VA_ARGS__
#include "ygl2tools_shim_rows.h"

// What the draw, clear, finish, flush and read-back shims do beside their API token: the whole
// context before them (the default context step), the client arrays and indices a draw reads, sent
// as data tokens before the API token (API log and array and buffer data options), and the
// profiler's experiments, whatever the log flags: the skip switches that drop the driver call, the
// clear-mask edits and the forced pipeline state put into the driver before a draw or clear.
//
// Included by the shims' file before its rows: the hooks here are those of the draw rows' slots.
#ifndef GLES1TOOLS_DRAWS_H
#define GLES1TOOLS_DRAWS_H

#include "gles1tools_shim.h"

// One applied override switch of the calling thread's instance.
using YGLSwitch = uint8_t _YGLToolsOverrides::*;

// The client arrays of a draw of vertices first .. first + count - 1 as data tokens, in the order
// vertex, normal, colour, texture units 0 and 1, point size, matrix index, weight: every enabled
// array not in a buffer object. No array data is sent without an address to read.
void yglSendArrayData(const YGLCall& call, GLint first, GLsizei count);
// glDrawElements' data tokens: the arrays for the vertex count its largest index gives, then,
// without an element buffer, its index bytes.
void yglSendElementData(const YGLCall& call, GLsizei count, GLenum type, const void* indices);
// The vertex count of count indices of type at indices: the largest plus 1 for unsigned bytes and
// shorts (1 for count <= 0), 0 for any other type. Reads at most readable bytes. (Exported from
// test builds for the tests of the scan.)
#ifdef Y3D_TESTING
Y3D_EXPORT
#endif
uint32_t yglVertexCountOfIndices(GLenum type, GLsizei count, const void* indices, uint64_t readable);

// The draw-time step that forces the pending pipeline overrides onto the driver before it draws or
// clears: once per request, when the applied overrides are marked dirty (at a frame boundary, or
// when the connection was switched); otherwise one flag test.
inline void yglApplyPendingOverrides(const YGLCall& call) {
  if (y3dLoad(call.instance->appliedOverrides.stateOverridesDirty)) yglToolsApplyStateOverrides(call.instance, false);
}

// A call dropped by skip all or its own switch.
template <YGLSwitch Own>
struct YGLSkippedBy : YGLShimHooks {
  template <typename... A>
  bool before(const YGLCall& call, A&...) {
    return !call.overridden(&_YGLToolsOverrides::skipAll) && !call.overridden(Own);
  }
};

// The draws: skip all, their own switch, or the switch of the draw's kind of arrays (buffer
// objects or client memory) while either is set; the override step before the driver call.
template <YGLSwitch Own, bool Indexed>
struct YGLDrawHooks : YGLShimHooks {
  template <typename... A>
  bool before(const YGLCall& call, A&...) {
    if (call.overridden(&_YGLToolsOverrides::skipAll) || call.overridden(Own)) return false;
    const bool buffers = call.overridden(&_YGLToolsOverrides::skipBufferObjectDraws);
    const bool clients = call.overridden(&_YGLToolsOverrides::skipClientArrayDraws);
    if ((buffers || clients) && (yglToolsDrawUsesBufferObjects(call.instance, Indexed) ? buffers : clients)) return false;
    yglApplyPendingOverrides(call);
    return true;
  }
};

template <>
struct YGLHooks<YGL_SLOT_glDrawArrays> : YGLDrawHooks<&_YGLToolsOverrides::skipDrawArrays, false> {
  void data(const YGLCall& call, GLenum&, GLint& first, GLsizei& count) {
    if (call.option(&_YGLToolsLogOptions::arrayAndBufferData)) yglSendArrayData(call, first, count);
  }
};
template <>
struct YGLHooks<YGL_SLOT_glDrawElements> : YGLDrawHooks<&_YGLToolsOverrides::skipDrawElements, true> {
  void data(const YGLCall& call, GLenum&, GLsizei& count, GLenum& type, const void*& indices) {
    if (call.option(&_YGLToolsLogOptions::arrayAndBufferData)) yglSendElementData(call, count, type, indices);
  }
};

// The eight DrawTex calls: skip all or skip glDrawTex, then the override step.
struct YGLDrawTexHooks : YGLSkippedBy<&_YGLToolsOverrides::skipDrawTex> {
  template <typename... A>
  bool before(const YGLCall& call, A&... args) {
    if (!YGLSkippedBy<&_YGLToolsOverrides::skipDrawTex>::before(call, args...)) return false;
    yglApplyPendingOverrides(call);
    return true;
  }
};
#define YGL_DRAW_TEX_HOOKS(name) \
  template <>                    \
  struct YGLHooks<YGL_SLOT_##name> : YGLDrawTexHooks {};
YGL_DRAW_TEX_HOOKS(glDrawTexiOES)
YGL_DRAW_TEX_HOOKS(glDrawTexsOES)
YGL_DRAW_TEX_HOOKS(glDrawTexxOES)
YGL_DRAW_TEX_HOOKS(glDrawTexfOES)
YGL_DRAW_TEX_HOOKS(glDrawTexsvOES)
YGL_DRAW_TEX_HOOKS(glDrawTexivOES)
YGL_DRAW_TEX_HOOKS(glDrawTexfvOES)
YGL_DRAW_TEX_HOOKS(glDrawTexxvOES)
#undef YGL_DRAW_TEX_HOOKS

// glClear: skip all; the clear-mask edits take the switched-off buffers out of the driver's mask
// (the token keeps the application's), then the override step.
template <>
struct YGLHooks<YGL_SLOT_glClear> : YGLShimHooks {
  bool before(const YGLCall& call, GLbitfield& mask) {
    if (call.overridden(&_YGLToolsOverrides::skipAll)) return false;
    if (call.overridden(&_YGLToolsOverrides::clearColorOff)) mask &= ~GLbitfield(GL_COLOR_BUFFER_BIT);
    if (call.overridden(&_YGLToolsOverrides::clearDepthOff)) mask &= ~GLbitfield(GL_DEPTH_BUFFER_BIT);
    if (call.overridden(&_YGLToolsOverrides::clearStencilOff)) mask &= ~GLbitfield(GL_STENCIL_BUFFER_BIT);
    yglApplyPendingOverrides(call);
    return true;
  }
};

template <>
struct YGLHooks<YGL_SLOT_glFinish> : YGLSkippedBy<&_YGLToolsOverrides::skipFinish> {};
template <>
struct YGLHooks<YGL_SLOT_glFlush> : YGLSkippedBy<&_YGLToolsOverrides::skipFlush> {};
template <>
struct YGLHooks<YGL_SLOT_glReadPixels> : YGLSkippedBy<&_YGLToolsOverrides::skipReadPixels> {};

#endif

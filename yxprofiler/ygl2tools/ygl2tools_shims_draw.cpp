// The clear, draw and state-changing GL ES 2.0 shims: the GPU work the profiler counts, drops,
// numbers, times and experiments on, the frame delimiters glClear, glFinish and glFlush, and the
// state shims that keep the application's pipeline state in the instance (ygl2tools_api.cpp
// forces and restores it).
//
// Every shim takes the driver's context handle first and passes it on unchanged. Without a tools
// instance for the handle a call goes straight to the driver. Tokens are written before the
// driver call; the driver is never called under the log lock.
#include <limits.h>

#include "ygl2tools.h"
#include "ygl2tools_record.h"
#include "ygl2tools_util.h"

namespace {

constexpr uint32_t kApiTokenBase = 0x04050002u;  // + the GL ES 2.0 call's driver slot
#define YGL2_ID(name) (kApiTokenBase + static_cast<uint32_t>(YGL2_SLOT_##name))

constexpr GLenum kCompressionHint = 0x84EF;  // GL_TEXTURE_COMPRESSION_HINT

// The driver's entry point of the call, with the context handle first; nothing when the table or
// the slot is empty.
#define YGL2_DRIVER(name, ...)                                 \
  do {                                                         \
    _YGL2ToolsDriverTable* driver_ = ygl2ToolsDriver();        \
    if (driver_ && driver_->name) driver_->name(__VA_ARGS__); \
  } while (0)

inline uint8_t on(const uint8_t& field) { return y3dLoad(field); }

// A record of 32-bit fields after its size word, by the rule of the API record.
template <typename... Fields>
void writeRecord(const YGL2Call& call, uint32_t id, Fields... fields) {
  const uint32_t record[] = {static_cast<uint32_t>(4 * (1 + sizeof...(Fields))), y3dWord(fields)...};
  ygl2ToolsWriteAPIToken(call, id, record, sizeof(record));
}

void writeHeaderOnly(const YGL2Call& call, uint32_t id) { ygl2ToolsWriteAPIToken(call, id, nullptr, 0); }

// The next clear or draw applies the overrides again (an application call has just lifted one).
void rearm(_YGL2ToolsState* instance) { y3dStore(instance->appliedOverrides.overridesChanged, uint8_t(1)); }

// After glEnable, glDisable, glHint and glBindRenderbuffer: the bin configuration again while the
// API-token switch is on, whatever the log flags.
void binConfigurationAfter(const YGL2Call& call) {
  if (on(call.logging().apiTokens) == 1) ygl2ToolsYXLogBinConfiguration(call.instance, 0);
}

// Only the thread the context is current on draws with it, so the count needs no locked
// increment; the registration report reads it from the socket thread (atomically).
void countDraw(_YGL2ToolsState* instance) { y3dStore(instance->drawCounter, y3dLoad(instance->drawCounter) + 1); }

uint32_t binConfigurationNumber(const _YGL2ToolsState* instance) { return y3dLoad(instance->binConfigCounter); }

// The driver call of a clear or draw while logging: in per-draw mode between the slice of its
// draw number and an empty slice with id 0, then glFinish; otherwise the plain call.
template <typename Call>
void timedOrPlain(const YGL2Call& call, uint32_t number, Call&& driverCall) {
  _Y3DToolsState* core = call.core;
  _Y3DToolsMonitorQueue* queue = y3dToolsGetPerDrawQueue(core);
  if (!queue) {
    driverCall();
    return;
  }
  y3dToolsMonitorQueueBeginTimeSlice(queue, number);
  driverCall();
  y3dToolsMonitorQueueEndTimeSlice(core, queue);
  y3dToolsMonitorQueueBeginTimeSlice(queue, 0);
  y3dToolsMonitorQueueEndTimeSlice(core, queue);
  YGL2_DRIVER(glFinish, call.ctx);
}

void endFrameIf(const YGL2Call& call, uint32_t bit) {
  if (call.core && (y3dToolsGetFrameDelimiters(call.core) & bit)) y3dToolsNewFrame(call.core);
}

// The drops that the two buffer-feed skip switches ask for, by the enabled attribute arrays of
// the bound program (classified only while one of the switches is on).
bool droppedByFeed(const YGL2Call& call) {
  const uint8_t withBuffers = on(call.overrides().skipDrawsWithBufferAttribs);
  const uint8_t withoutBuffers = on(call.overrides().skipDrawsWithoutBufferAttribs);
  if (!withBuffers && !withoutBuffers) return false;
  uint8_t fromBuffer = 0, fromClient = 0;
  ygl2ToolsUtilClassifyVertexAttribs(call.instance, &fromBuffer, &fromClient);
  return (fromBuffer == 1 && withBuffers) || (fromBuffer == 0 && withoutBuffers);
}

// The client vertex arrays for vertices [first, first + count): only a range the call itself
// defines (no negative first or count, no end past INT_MAX) is read.
void sendVertexArrays(const YGL2Call& call, int64_t first, int64_t count) {
  if (first < 0 || count <= 0 || first + count > INT_MAX) return;
  ygl2ToolsUtilSendVertexArrays(call.instance, call.flags, static_cast<int32_t>(first), static_cast<int32_t>(count));
}

}  // namespace

extern "C" {

// ---- clear and draws ----

Y3D_EXPORT void shim_glClear(void* ctx, GLbitfield mask) {
  YGL2Call call;
  if (!call.begin(ctx)) {
    YGL2_DRIVER(glClear, ctx, mask);
    return;
  }
  const YGL2ToolsOverrideBlock& o = call.overrides();
  if (on(o.clearDropColor)) mask &= ~static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT);
  if (on(o.clearDropDepth)) mask &= ~static_cast<GLbitfield>(GL_DEPTH_BUFFER_BIT);
  if (on(o.clearDropStencil)) mask &= ~static_cast<GLbitfield>(GL_STENCIL_BUFFER_BIT);
  countDraw(call.instance);
  if (mask != 0 && !on(o.skipAllGPUWork)) {
    const uint32_t number = y3dToolsTakeDrawNumber(call.core);
    if (call.flags) {
      if (on(call.logging().contextWithDraws)) ygl2ToolsStateSendGLContext(call.flags, call.instance);
      if (call.drawTokens()) writeRecord(call, YGL2_ID(glClear), mask, number);
      ygl2ToolsApplyStateOverrides(call.instance, 0);
      timedOrPlain(call, number, [&] { YGL2_DRIVER(glClear, ctx, mask); });
    } else {
      ygl2ToolsApplyStateOverrides(call.instance, 0);
      YGL2_DRIVER(glClear, ctx, mask);
    }
  }
  endFrameIf(call, Y3D_DELIMIT_GL_CLEAR);
}

Y3D_EXPORT void shim_glDrawArrays(void* ctx, GLenum mode, GLint first, GLsizei count) {
  YGL2Call call;
  if (!call.begin(ctx)) {
    YGL2_DRIVER(glDrawArrays, ctx, mode, first, count);
    return;
  }
  countDraw(call.instance);
  const YGL2ToolsOverrideBlock& o = call.overrides();
  if (on(o.skipAllGPUWork) || on(o.skipArrayDraws) || droppedByFeed(call)) return;
  const uint32_t number = y3dToolsTakeDrawNumber(call.core);
  if (call.flags) {
    if (on(call.logging().contextWithDraws)) ygl2ToolsStateSendGLContext(call.flags, call.instance);
    if (on(call.logging().clientArrays)) sendVertexArrays(call, first, count);
    if (call.drawTokens())
      writeRecord(call, YGL2_ID(glDrawArrays), mode, first, count, number, binConfigurationNumber(call.instance));
    ygl2ToolsApplyStateOverrides(call.instance, 0);
    timedOrPlain(call, number, [&] { YGL2_DRIVER(glDrawArrays, ctx, mode, first, count); });
  } else {
    ygl2ToolsApplyStateOverrides(call.instance, 0);
    YGL2_DRIVER(glDrawArrays, ctx, mode, first, count);
  }
}

Y3D_EXPORT void shim_glDrawElements(void* ctx, GLenum mode, GLsizei count, GLenum type, const void* indices) {
  YGL2Call call;
  if (!call.begin(ctx)) {
    YGL2_DRIVER(glDrawElements, ctx, mode, count, type, indices);
    return;
  }
  countDraw(call.instance);
  const YGL2ToolsOverrideBlock& o = call.overrides();
  if (on(o.skipAllGPUWork) || on(o.skipIndexedDraws) || droppedByFeed(call)) return;
  const uint32_t number = y3dToolsTakeDrawNumber(call.core);
  if (call.flags) {
    if (on(call.logging().contextWithDraws)) ygl2ToolsStateSendGLContext(call.flags, call.instance);
    uint32_t span = 0;
    if (on(call.logging().clientArrays)) {
      span = ygl2ToolsUtilGetIndexSpan(call.instance, count, type, indices);
      sendVertexArrays(call, 0, span);
    }
    if (call.drawTokens()) {
      const uint32_t elementBuffer = ygl2ToolsUtilGetBoundVBO(call.instance, GL_ELEMENT_ARRAY_BUFFER);
      // The index bytes come from the application's array only without an element buffer (the
      // pointer is an offset into the buffer then) and only as far as count and type define them.
      uint32_t indexBytes = 0;
      if (elementBuffer == 0 && indices) {
        const uint64_t bytes = ygl2ToolsUtilGetIndexArraySize(count, type);
        if (bytes <= 0xFFFFFFFCull) indexBytes = static_cast<uint32_t>(bytes);
      }
      if (span == 0) span = ygl2ToolsUtilGetIndexSpan(call.instance, count, type, indices);
      const uint32_t record[11] = {44,
                                   mode,
                                   y3dWord(count),
                                   type,
                                   y3dWord(indices),
                                   elementBuffer,
                                   y3dPad4(indexBytes),
                                   0,  // vertex offset
                                   span,
                                   number,
                                   binConfigurationNumber(call.instance)};
      const YGL2Block block{indices, indexBytes};
      ygl2ToolsWriteAPIToken(call, YGL2_ID(glDrawElements), record, sizeof(record), &block, 1);
    }
    ygl2ToolsApplyStateOverrides(call.instance, 0);
    timedOrPlain(call, number, [&] { YGL2_DRIVER(glDrawElements, ctx, mode, count, type, indices); });
  } else {
    ygl2ToolsApplyStateOverrides(call.instance, 0);
    YGL2_DRIVER(glDrawElements, ctx, mode, count, type, indices);
  }
}

// ---- calls that can be dropped ----

Y3D_EXPORT void shim_glFinish(void* ctx) {
  YGL2Call call;
  if (!call.begin(ctx)) {
    YGL2_DRIVER(glFinish, ctx);
    return;
  }
  if (!on(call.overrides().skipAllGPUWork) && !on(call.overrides().skipFinish)) {
    if (call.apiTokens()) writeHeaderOnly(call, YGL2_ID(glFinish));
    YGL2_DRIVER(glFinish, ctx);
  }
  endFrameIf(call, Y3D_DELIMIT_GL_FINISH);
}

Y3D_EXPORT void shim_glFlush(void* ctx) {
  YGL2Call call;
  if (!call.begin(ctx)) {
    YGL2_DRIVER(glFlush, ctx);
    return;
  }
  if (!on(call.overrides().skipAllGPUWork) && !on(call.overrides().skipFlush)) {
    if (call.apiTokens()) writeHeaderOnly(call, YGL2_ID(glFlush));
    YGL2_DRIVER(glFlush, ctx);
  }
  endFrameIf(call, Y3D_DELIMIT_GL_FLUSH);
}

Y3D_EXPORT void shim_glReadPixels(void* ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                                  GLenum type, void* pixels) {
  YGL2Call call;
  if (call.begin(ctx)) {
    if (on(call.overrides().skipAllGPUWork) || on(call.overrides().skipReadPixels)) return;
    if (call.apiTokens()) writeRecord(call, YGL2_ID(glReadPixels), x, y, width, height, format, type, pixels);
  }
  YGL2_DRIVER(glReadPixels, ctx, x, y, width, height, format, type, pixels);
}

Y3D_EXPORT void shim_glReleaseShaderCompiler(void* ctx) {
  YGL2Call call;
  if (call.begin(ctx)) {
    if (on(call.overrides().skipAllGPUWork)) return;
    if (call.apiTokens()) writeHeaderOnly(call, YGL2_ID(glReleaseShaderCompiler));
  }
  YGL2_DRIVER(glReleaseShaderCompiler, ctx);
}

// ---- enables, hint, renderbuffer binding: then the bin configuration ----

Y3D_EXPORT void shim_glEnable(void* ctx, GLenum cap) {
  YGL2Call call;
  if (!call.begin(ctx)) {
    YGL2_DRIVER(glEnable, ctx, cap);
    return;
  }
  if (!ygl2ToolsFilterEnableCap(call.instance, cap, 1)) return;
  if (call.apiTokens()) writeRecord(call, YGL2_ID(glEnable), cap);
  YGL2_DRIVER(glEnable, ctx, cap);
  binConfigurationAfter(call);
}

Y3D_EXPORT void shim_glDisable(void* ctx, GLenum cap) {
  YGL2Call call;
  if (!call.begin(ctx)) {
    YGL2_DRIVER(glDisable, ctx, cap);
    return;
  }
  if (!ygl2ToolsFilterEnableCap(call.instance, cap, 0)) return;
  if (call.apiTokens()) writeRecord(call, YGL2_ID(glDisable), cap);
  YGL2_DRIVER(glDisable, ctx, cap);
  binConfigurationAfter(call);
}

Y3D_EXPORT void shim_glHint(void* ctx, GLenum target, GLenum mode) {
  YGL2Call call;
  if (!call.begin(ctx)) {
    YGL2_DRIVER(glHint, ctx, target, mode);
    return;
  }
  if (target == kCompressionHint) {
    call.instance->saved.textureCompressionHint = mode;
    // The call reaches the driver even while the hint is forced: the next draw forces it again.
    if (on(call.overrides().fastestTextureCompressionHint)) rearm(call.instance);
  }
  if (call.apiTokens()) writeRecord(call, YGL2_ID(glHint), target, mode);
  YGL2_DRIVER(glHint, ctx, target, mode);
  binConfigurationAfter(call);
}

Y3D_EXPORT void shim_glBindRenderbuffer(void* ctx, GLenum target, GLuint renderbuffer) {
  YGL2Call call;
  if (!call.begin(ctx)) {
    YGL2_DRIVER(glBindRenderbuffer, ctx, target, renderbuffer);
    return;
  }
  if (call.apiTokens()) writeRecord(call, YGL2_ID(glBindRenderbuffer), target, renderbuffer);
  YGL2_DRIVER(glBindRenderbuffer, ctx, target, renderbuffer);
  binConfigurationAfter(call);
}

// ---- state shims: the application's values are kept first ----

Y3D_EXPORT void shim_glColorMask(void* ctx, GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  YGL2Call call;
  if (call.begin(ctx)) {
    const bool withheld = on(call.overrides().colorWritesOff) != 0;
    if (withheld) ygl2ToolsAPIBeforeWithhold(call.instance);
    uint8_t* m = call.instance->saved.colorWriteMask;
    m[0] = red ? 1 : 0;
    m[1] = green ? 1 : 0;
    m[2] = blue ? 1 : 0;
    m[3] = alpha ? 1 : 0;
    if (withheld) return;
    if (call.apiTokens()) writeRecord(call, YGL2_ID(glColorMask), red, green, blue, alpha);
  }
  YGL2_DRIVER(glColorMask, ctx, red, green, blue, alpha);
}

Y3D_EXPORT void shim_glCullFace(void* ctx, GLenum mode) {
  YGL2Call call;
  if (call.begin(ctx)) {
    const YGL2ToolsOverrideBlock& o = call.overrides();
    const bool withheld = on(o.cullFrontAndBack) || on(o.cullBack) || on(o.cullFront);
    if (withheld) ygl2ToolsAPIBeforeWithhold(call.instance);
    call.instance->saved.cullFaceMode = mode;
    if (withheld) return;
    if (call.apiTokens()) writeRecord(call, YGL2_ID(glCullFace), mode);
  }
  YGL2_DRIVER(glCullFace, ctx, mode);
}

Y3D_EXPORT void shim_glDepthFunc(void* ctx, GLenum func) {
  YGL2Call call;
  if (call.begin(ctx)) {
    const bool withheld = on(call.overrides().depthFuncNever) != 0;
    if (withheld) ygl2ToolsAPIBeforeWithhold(call.instance);
    call.instance->saved.depthFunc = func;
    if (withheld) return;
    if (call.apiTokens()) writeRecord(call, YGL2_ID(glDepthFunc), func);
  }
  YGL2_DRIVER(glDepthFunc, ctx, func);
}

Y3D_EXPORT void shim_glScissor(void* ctx, GLint x, GLint y, GLsizei width, GLsizei height) {
  YGL2Call call;
  if (call.begin(ctx)) {
    int32_t* box = call.instance->saved.scissorBox;
    box[0] = x;
    box[1] = y;
    box[2] = width;
    box[3] = height;
    if (on(call.overrides().scissor1x1)) rearm(call.instance);
    if (call.apiTokens()) writeRecord(call, YGL2_ID(glScissor), x, y, width, height);
  }
  YGL2_DRIVER(glScissor, ctx, x, y, width, height);
}

Y3D_EXPORT void shim_glViewport(void* ctx, GLint x, GLint y, GLsizei width, GLsizei height) {
  YGL2Call call;
  if (call.begin(ctx)) {
    int32_t* viewport = call.instance->saved.viewport;
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = width;
    viewport[3] = height;
    if (on(call.overrides().viewport1x1)) rearm(call.instance);
    if (call.apiTokens()) writeRecord(call, YGL2_ID(glViewport), x, y, width, height);
  }
  YGL2_DRIVER(glViewport, ctx, x, y, width, height);
}

namespace {
void keepStencilFunc(_YGL2ToolsState* instance, int face, GLenum func, GLint ref, GLuint mask) {
  instance->saved.stencilFunc[face] = func;
  instance->saved.stencilRef[face] = ref;
  instance->saved.stencilValueMask[face] = mask;
}
}  // namespace

Y3D_EXPORT void shim_glStencilFunc(void* ctx, GLenum func, GLint ref, GLuint mask) {
  YGL2Call call;
  if (call.begin(ctx)) {
    keepStencilFunc(call.instance, 0, func, ref, mask);
    keepStencilFunc(call.instance, 1, func, ref, mask);
    if (on(call.overrides().stencilFuncNever)) rearm(call.instance);
    if (call.apiTokens()) writeRecord(call, YGL2_ID(glStencilFunc), func, ref, mask);
  }
  YGL2_DRIVER(glStencilFunc, ctx, func, ref, mask);
}

Y3D_EXPORT void shim_glStencilFuncSeparate(void* ctx, GLenum face, GLenum func, GLint ref, GLuint mask) {
  YGL2Call call;
  if (call.begin(ctx)) {
    if (face == GL_FRONT || face == GL_FRONT_AND_BACK) keepStencilFunc(call.instance, 0, func, ref, mask);
    if (face == GL_BACK || face == GL_FRONT_AND_BACK) keepStencilFunc(call.instance, 1, func, ref, mask);
    if (on(call.overrides().stencilFuncNever)) rearm(call.instance);
    if (call.apiTokens()) writeRecord(call, YGL2_ID(glStencilFuncSeparate), face, func, ref, mask);
  }
  YGL2_DRIVER(glStencilFuncSeparate, ctx, face, func, ref, mask);
}

}  // extern "C"

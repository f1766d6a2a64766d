// The shims of the GPU work (the DRAWS rows of gl2.def): glClear and the draws (glDrawArrays,
// glDrawElements and the GL ES 3.0 glDrawRangeElements, glDrawArraysInstanced and
// glDrawElementsInstanced), which the profiler counts, drops, numbers, times and experiments on;
// glFinish, glFlush, glReadPixels and
// glReleaseShaderCompiler, which the skip switches drop. glClear, glFinish and glFlush can end a
// frame (their delimiter column).
#include <limits.h>

#include <tuple>

#include "ygl2tools.h"
#include "ygl2tools_shim.h"
#include "ygl2tools_util.h"

namespace {

uint8_t on(const uint8_t& field) { return y3dLoad(field); }

// The drops that the two buffer-feed skip switches ask for, by the enabled attribute arrays of
// the bound program (classified only while one of the switches is on).
bool droppedByFeed(const YGL2Call& call, uint8_t withBuffers, uint8_t withoutBuffers) {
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

uint32_t binConfigurationNumber(const _YGL2ToolsState* instance) { return y3dLoad(instance->binConfigCounter); }

// What every clear and draw does: it is counted whether or not it is dropped; one that goes on
// takes its draw number while logging and, when asked, sends the whole context first; its token
// follows the API-token or the draw-token switch; the pending overrides go into the driver right
// before the call, which in per-draw mode is timed: between the slice of its draw number and an
// empty slice with id 0, then glFinish.
//
// Without log flags none of that but the count, the skip switches and pending overrides has any
// effect, and those three are a few loads of the instance: a draw then costs little more than the
// driver's call. The draw number only names recorded and timed draws, so it is not taken then.
struct YGL2DrawHooks : YGL2ShimHooks {
  uint32_t drawNumber = 0;

  // Only the thread the context is current on draws with it, so the count needs no locked
  // increment; the registration report reads it from the socket thread (atomically).
  static void countDraw(const YGL2Call& call) {
    y3dStore(call.instance->drawCounter, y3dLoad(call.instance->drawCounter) + 1);
  }
  // Dropped by the skip-all-GPU-work switch, the draw's own skip switch, or one of the two
  // buffer-feed switches. Whether any of them is on was decided when the overrides were applied.
  static bool dropped(const YGL2Call& call, uint8_t YGL2ToolsOverrideBlock::*own) {
    if (!on(call.instance->drawDrops)) return false;
    const YGL2ToolsOverrideBlock& o = call.overrides();
    if (on(o.skipAllGPUWork) | on(o.*own)) return true;
    const uint8_t withBuffers = on(o.skipDrawsWithBufferAttribs), withoutBuffers = on(o.skipDrawsWithoutBufferAttribs);
    return (withBuffers | withoutBuffers) && droppedByFeed(call, withBuffers, withoutBuffers);
  }
  void go(const YGL2Call& call) {
    if (!call.flags) return;
    drawNumber = y3dToolsTakeDrawNumber(call.core);
    if (on(call.logging().contextWithDraws)) ygl2ToolsStateSendGLContext(call.flags, call.instance);
  }
  bool clientArrays(const YGL2Call& call) const { return call.flags && on(call.logging().clientArrays); }
  bool recorded(const YGL2Call& call) const { return call.flags && call.drawTokens(); }
  template <typename F>
  void drive(const YGL2Call& call, F& driver) {
    // The apply step has work only when the overrides changed or forced state is in the driver.
    if (on(call.overrides().overridesChanged) || call.instance->saved.overridesInEffect)
      ygl2ToolsApplyStateOverrides(call.instance, 0);
    _Y3DToolsMonitorQueue* queue = call.flags ? y3dToolsGetPerDrawQueue(call.core) : nullptr;
    if (!queue) {
      driver();
      return;
    }
    y3dToolsMonitorQueueBeginTimeSlice(queue, drawNumber);
    driver();
    y3dToolsMonitorQueueEndTimeSlice(call.core, queue);
    y3dToolsMonitorQueueBeginTimeSlice(queue, 0);
    y3dToolsMonitorQueueEndTimeSlice(call.core, queue);
    YGL2Driver::of(call.ctx).glFinish();
  }
};

// glDrawArrays and glDrawArraysInstanced (mode, first, count, ...): dropped by the array-draw
// switch too; the client arrays of the vertices [first, first + count). Token {size, the call's
// words, draw number, bin-configuration number}.
struct YGL2ArrayDrawHooks : YGL2DrawHooks {
  template <typename... Rest>
  bool before(YGL2Call& call, GLenum&, GLint& first, GLsizei& count, Rest&...) {
    countDraw(call);
    if (dropped(call, &YGL2ToolsOverrideBlock::skipArrayDraws)) return false;
    go(call);
    if (clientArrays(call)) sendVertexArrays(call, first, count);
    return true;
  }
  template <typename... W>
  void record(const YGL2Call& call, uint32_t id, const YGL2Block* blocks, uint32_t blockCount, W... words) {
    ygl2ToolsWriteWords(call, id, blocks, blockCount, words..., drawNumber, binConfigurationNumber(call.instance));
  }
};

// The indexed draws, whose (count, type, indices) stand at CountAt in their arguments: dropped by
// the indexed-draw switch too; the client arrays of the vertices [0, index span). Token {size,
// the call's leading words, element buffer, index bytes rounded up to 4, 0, index span, draw
// number, bin-configuration number} and the index bytes. The index bytes come from the
// application's array only without an element buffer (the pointer is an offset into the buffer
// then) and only as far as count and type define them.
template <size_t CountAt>
struct YGL2IndexedDrawHooks : YGL2DrawHooks {
  uint32_t span = 0;

  template <typename... A>
  bool before(YGL2Call& call, A&... args) {
    countDraw(call);
    if (dropped(call, &YGL2ToolsOverrideBlock::skipIndexedDraws)) return false;
    go(call);
    if (clientArrays(call)) {
      const auto a = std::tie(args...);
      span = ygl2ToolsUtilGetIndexSpan(call.instance, std::get<CountAt>(a), std::get<CountAt + 1>(a),
                                       std::get<CountAt + 2>(a));
      sendVertexArrays(call, 0, span);
    }
    return true;
  }
  // The row's words: the call's arguments, which lead the record in their own order (a draw whose
  // record orders them otherwise has a record of its own).
  template <typename... W>
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, W... words) {
    const auto a = std::tie(words...);
    recordIndexed(call, id, std::get<CountAt>(a), std::get<CountAt + 1>(a), std::get<CountAt + 2>(a), words...);
  }
  template <typename... Lead>
  void recordIndexed(const YGL2Call& call, uint32_t id, GLsizei count, GLenum type, const void* indices,
                     Lead... lead) {
    // The fixed part: its size word, the leading words and six more.
    constexpr uint32_t kFixedBytes = 4 * (1 + sizeof...(Lead) + 6);
    const uint32_t elementBuffer = ygl2ToolsUtilGetBoundVBO(call.instance, GL_ELEMENT_ARRAY_BUFFER);
    uint32_t indexBytes = 0;
    if (elementBuffer == 0 && indices) {
      // A block the payload size cannot hold is left out; the record still goes.
      const uint64_t bytes = ygl2ToolsUtilGetIndexArraySize(count, type);
      if (bytes <= 0xFFFFFFFCull - kFixedBytes) indexBytes = static_cast<uint32_t>(bytes);
    }
    if (span == 0) span = ygl2ToolsUtilGetIndexSpan(call.instance, count, type, indices);
    const YGL2Block block{indices, indexBytes};
    ygl2ToolsWriteWords(call, id, &block, 1, lead..., elementBuffer, y3dPad4(indexBytes), 0u /* vertex offset */, span,
                        drawNumber, binConfigurationNumber(call.instance));
  }
};

// Dropped by the skip-all-GPU-work switch, or by one of its own.
template <uint8_t YGL2ToolsOverrideBlock::*Own>
struct YGL2SkippedBy : YGL2ShimHooks {
  template <typename... A>
  bool before(YGL2Call& call, A&...) {
    if (on(call.overrides().skipAllGPUWork)) return false;
    if constexpr (Own != nullptr) return !on(call.overrides().*Own);
    return true;
  }
};

}  // namespace

// The colour, depth and stencil drops take their bits out of the mask; a clear left with none
// reaches neither the stream nor the driver. Token {12, mask, draw number}.
template <>
struct YGL2Hooks<YGL2_SLOT_glClear> : YGL2DrawHooks {
  bool before(YGL2Call& call, GLbitfield& mask) {
    const YGL2ToolsOverrideBlock& o = call.overrides();
    if (on(o.clearDropColor)) mask &= ~static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT);
    if (on(o.clearDropDepth)) mask &= ~static_cast<GLbitfield>(GL_DEPTH_BUFFER_BIT);
    if (on(o.clearDropStencil)) mask &= ~static_cast<GLbitfield>(GL_STENCIL_BUFFER_BIT);
    countDraw(call);
    if (mask == 0 || on(o.skipAllGPUWork)) return false;
    go(call);
    return true;
  }
  template <typename... W>
  void record(const YGL2Call& call, uint32_t id, const YGL2Block* blocks, uint32_t blockCount, W... words) {
    ygl2ToolsWriteWords(call, id, blocks, blockCount, words..., drawNumber);
  }
};

template <>
struct YGL2Hooks<YGL2_SLOT_glDrawArrays> : YGL2ArrayDrawHooks {};
template <>
struct YGL2Hooks<YGL2_SLOT_glDrawArraysInstanced> : YGL2ArrayDrawHooks {};

// (mode, count, type, indices)
template <>
struct YGL2Hooks<YGL2_SLOT_glDrawElements> : YGL2IndexedDrawHooks<1> {};
// (mode, start, end, count, type, indices)
template <>
struct YGL2Hooks<YGL2_SLOT_glDrawRangeElements> : YGL2IndexedDrawHooks<3> {};
// (mode, count, type, indices, instance count); the record has the instance count before the
// indices.
template <>
struct YGL2Hooks<YGL2_SLOT_glDrawElementsInstanced> : YGL2IndexedDrawHooks<1> {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLenum mode, GLsizei count, GLenum type,
              const void* indices, GLsizei instances) {
    recordIndexed(call, id, count, type, indices, mode, count, type, instances, indices);
  }
};

template <>
struct YGL2Hooks<YGL2_SLOT_glFinish> : YGL2SkippedBy<&YGL2ToolsOverrideBlock::skipFinish> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glFlush> : YGL2SkippedBy<&YGL2ToolsOverrideBlock::skipFlush> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glReadPixels> : YGL2SkippedBy<&YGL2ToolsOverrideBlock::skipReadPixels> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glReleaseShaderCompiler> : YGL2SkippedBy<nullptr> {};

#define YGL2_AREA_DRAWS(...) __VA_ARGS__
#include "ygl2tools_shim_rows.h"

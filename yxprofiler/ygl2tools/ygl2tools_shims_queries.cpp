// The shims of the queries (the QUERIES rows of gl2.def): the glGet and glIs calls, query objects,
// syncs and fences.
//
// While every draw is timed the occlusion queries are dropped (their begin and end do not reach
// the driver), keeping each pair whole: an end is dropped exactly when its begin was. The
// calls with a 64-bit argument or answer have records laid out on 8 bytes: the size word, a zero
// word, the 32-bit fields, then the 64-bit value at the next multiple of 8.
#include <GLES3/gl3.h>

#include "ygl2tools_shim.h"

namespace {

// The bit of an occlusion query target in the instance's begun set; 0 for other targets.
uint8_t occlusionBit(GLenum target) {
  switch (target) {
    case GL_ANY_SAMPLES_PASSED:
      return 1;
    case GL_ANY_SAMPLES_PASSED_CONSERVATIVE:
      return 2;
    default:
      return 0;
  }
}

bool perDrawMode(const YGL2Call& call) { return y3dToolsGetPerDrawQueue(call.core) != nullptr; }

// A record of 32-bit words then one 64-bit value, 8-aligned: {size, 0, words..., [0,] value}.
template <typename... W>
void write64(const YGL2Call& call, uint32_t id, uint64_t value, const uint32_t* tail, uint32_t tailWords,
             W... words) {
  constexpr uint32_t lead = 2 + sizeof...(W);
  constexpr uint32_t at = (lead + 1) / 2 * 2;  // the 64-bit value's word, at a multiple of 8 bytes
  uint32_t record[16] = {0};
  const uint32_t given[] = {y3dWord(words)...};
  for (uint32_t k = 0; k < sizeof...(W); ++k) record[2 + k] = given[k];
  record[at] = static_cast<uint32_t>(value);
  record[at + 1] = static_cast<uint32_t>(value >> 32);
  uint32_t n = at + 2;
  for (uint32_t k = 0; k < tailWords; ++k) record[n++] = tail[k];
  n = (n + 1) / 2 * 2;
  record[0] = 4 * n;
  ygl2ToolsWriteAPIToken(call, id, record, 4 * n);
}

}  // namespace

// glBeginQuery and glEndQuery: the token as usual; in per-draw mode an occlusion query's begin
// does not reach the driver, and the end of a query whose begin was dropped is dropped too
// (whatever the mode by then). Every other begin and end reaches the driver.
template <>
struct YGL2Hooks<YGL2_SLOT_glBeginQuery> : YGL2ShimHooks {
  uint8_t bit = 0;
  bool before(YGL2Call&, GLenum& target, GLuint&) {
    bit = occlusionBit(target);
    return true;
  }
  template <typename F>
  void drive(const YGL2Call& call, F& driver) {
    if (bit && perDrawMode(call)) {
      call.instance->occlusionDropped |= bit;
      return;
    }
    if (bit) call.instance->occlusionDropped &= static_cast<uint8_t>(~bit);
    driver();
  }
};
template <>
struct YGL2Hooks<YGL2_SLOT_glEndQuery> : YGL2ShimHooks {
  uint8_t bit = 0;
  bool before(YGL2Call&, GLenum& target) {
    bit = occlusionBit(target);
    return true;
  }
  template <typename F>
  void drive(const YGL2Call& call, F& driver) {
    if (bit && (call.instance->occlusionDropped & bit)) {
      call.instance->occlusionDropped &= static_cast<uint8_t>(~bit);
      return;
    }
    driver();
  }
};

// glClientWaitSync {32, 0, sync, flags, timeout (64 bits at byte 16), result, 0}.
template <>
struct YGL2Hooks<YGL2_SLOT_glClientWaitSync> : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLsync sync, GLbitfield flags,
              GLuint64 timeout, GLenum result) {
    const uint32_t tail[1] = {result};
    write64(call, id, timeout, tail, 1, sync, flags);
  }
};
// glWaitSync {24, 0, sync, flags, timeout (64 bits at byte 16)}.
template <>
struct YGL2Hooks<YGL2_SLOT_glWaitSync> : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLsync sync, GLbitfield flags,
              GLuint64 timeout) {
    write64(call, id, timeout, nullptr, 0, sync, flags);
  }
};
// glGetBufferParameteri64v {24, 0, target, pname, the value answered (64 bits at byte 16)}.
template <>
struct YGL2Hooks<YGL2_SLOT_glGetBufferParameteri64v> : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLenum target, GLenum pname,
              GLint64* params) {
    write64(call, id, params ? static_cast<uint64_t>(*params) : 0u, nullptr, 0, target, pname);
  }
};

#define YGL2_AREA_QUERIES(...) __VA_ARGS__
#include "ygl2tools_shim_rows.h"

// Token classification: draws and the recorded thread of EGL calls.
#include "playback_contexts.h"
#include "ystream_egl.h"
#include "ystream_gl2.h"

namespace {

// Decides from a token's id whether it counts as a draw, and reads the recorded thread out of EGL
// call payloads. yplaybackIsDrawId picks the rule by token family; YPlaybackTokenIsDraw and the
// index's mark pass both go through it, so handles and index agree on the draws. Nothing here
// keeps state.
constexpr uint32_t kEGLCopyBuffers = YEGL_API_TOKEN_BASE | 0x1Au;
constexpr uint32_t kEGLUnlockSurfaceKHR = YEGL_API_TOKEN_BASE | 0x2Bu;
constexpr uint32_t kEGLFirstAPIToken = YEGL_API_TOKEN_BASE | 0x02u;
constexpr uint32_t kEGLLastAPIToken = YEGL_API_TOKEN_BASE | 0x32u;

bool isEGLDrawId(uint32_t id) { return id == kEGLCopyBuffers || id == kEGLUnlockSurfaceKHR; }

}  // namespace

bool YPlaybackTokenContextGL2::IsDrawId(uint32_t id) {
  switch (id) {
    case YGL2_TOKEN_glClear:
    case YGL2_TOKEN_glDrawArrays:
    case YGL2_TOKEN_glDrawElements:
    case YGL2_TOKEN_glDrawRangeElements:
    case YGL2_TOKEN_glBlitFramebuffer:
    case YGL2_TOKEN_glDrawArraysInstanced:
    case YGL2_TOKEN_glDrawElementsInstanced:
      return true;
    default:
      return false;
  }
}

bool YPlaybackTokenContextGL2::IsDraw(const TokenPtr& token) { return IsDrawId(token.id()); }

bool YPlaybackTokenContextEGL::IsDraw(const TokenPtr& token) { return isEGLDrawId(token.id()); }

uint32_t YPlaybackTokenContextEGL::GetThreadID(uint32_t id, const Y3DToolsRecordView& record) {
  // Ids outside 0x02 to 0x32 of the EGL base give 0, and so does a payload too short for word 1,
  // which ends at byte 8. The mark pass reads 0 as no thread and falls back to the previous
  // token's slot.
  if (id < kEGLFirstAPIToken || id > kEGLLastAPIToken) return 0;
  return record.has(8) ? record.word(1) : 0;
}

uint32_t YPlaybackTokenContextEGL::GetThreadID(const TokenPtr& token) {
  return GetThreadID(token.id(), token.view());
}

bool yplaybackIsDrawId(uint32_t id) {
  switch (YSTREAM_TOKEN_FAMILY(id)) {
    case YSTREAM_FAMILY_EGL:
      return isEGLDrawId(id);
    case YSTREAM_FAMILY_GLES2:
      return YPlaybackTokenContextGL2::IsDrawId(id);
    default:
      return false;
  }
}

bool YPlaybackTokenIsDraw(const TokenPtr& token) {
  // A handle without a header has no id to judge: it is empty or its hold failed.
  if (!token.header) return false;
  return yplaybackIsDrawId(token.id());
}

static_assert(YGL2_TOKEN_glClear == 0x04050011u && YGL2_TOKEN_glDrawArrays == 0x0405002Au &&
                  YGL2_TOKEN_glDrawElements == 0x0405002Bu && YGL2_TOKEN_glDrawRangeElements == 0x040500B8u &&
                  YGL2_TOKEN_glBlitFramebuffer == 0x040500C6u && YGL2_TOKEN_glDrawArraysInstanced == 0x040500F1u &&
                  YGL2_TOKEN_glDrawElementsInstanced == 0x040500F2u,
              "the draw calls' token ids");

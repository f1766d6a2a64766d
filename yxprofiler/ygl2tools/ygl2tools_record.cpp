// The GL ES 2/3 API token writer, the call's gate, the text token and the bytes-per-pixel rule of
// the texture pixel blocks.
#include "ygl2tools_record.h"

#include <stdarg.h>

#include "hwx.h"
#include "ygl2tools_pixels.h"

namespace {

const uint8_t kZeros[4] = {0, 0, 0, 0};

// Text tokens of the layer: sub-id and text bytes of the generic text record.
constexpr uint32_t kTextSubId = 0x74000001u;
constexpr uint32_t kTextBytes = 256;

}  // namespace

bool YGL2Call::begin(void* context) {
  ctx = context;
  const uint64_t handle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context));
  _YGL2ToolsState* found = ygl2ToolsGetInstancePtr(handle);
  // The lookup goes by the low 32 bits of the handle; an instance of another context whose handle
  // shares them is not this call's.
  if (!found || found->handle != handle) return false;
  instance = found;
  core = found->core;
  flags = y3dToolsGetLogFlags(core);
  return true;
}

bool YGL2Call::apiTokens() const { return instance && flags && on(logging().apiTokens); }

bool YGL2Call::drawTokens() const {
  return instance && flags && (on(logging().apiTokens) || on(logging().drawTokens));
}

void ygl2ToolsWriteAPIToken(const YGL2Call& call, uint32_t id, const void* fixed, uint32_t fixedBytes,
                            const YGL2Block* blocks, uint32_t blockCount) {
  uint64_t payload = fixedBytes;
  for (uint32_t i = 0; i < blockCount; ++i)
    if (blocks[i].data && blocks[i].bytes) payload += ygl2ToolsPad4(blocks[i].bytes);
  // A payload that does not fit the header's size word would break the stream: such a token is
  // not written.
  if (payload > 0xFFFFFFFFull || (blocks == nullptr && blockCount != 0)) return;
  const _YSTREAMHeader header{id, static_cast<uint32_t>(payload), ygl2ToolsIdOf(call.instance)};
  Y3DToolsLogLockGuard lock;
  y3dToolsLogMultiple(call.core, call.flags, &header, sizeof(header));
  if (fixedBytes) y3dToolsLogMultiple(call.core, call.flags, fixed, fixedBytes);
  for (uint32_t i = 0; i < blockCount; ++i) {
    const YGL2Block& b = blocks[i];
    if (!b.data || !b.bytes) continue;
    y3dToolsLogMultiple(call.core, call.flags, b.data, b.bytes);
    const uint32_t pad = ygl2ToolsPad4(b.bytes) - b.bytes;
    if (pad) y3dToolsLogMultiple(call.core, call.flags, kZeros, pad);
  }
}

extern "C" {

Y3D_EXPORT void ygl2ToolsLogAPIText(void* context, const char* format, ...) {
  YGL2Call call;
  if (!call.begin(context) || !call.apiTokens()) return;
  struct {
    _YSTREAMHeader header;
    _YSTREAMTextRecord record;
    char text[kTextBytes];
  } token;
  static_assert(sizeof(token) == 12 + 268, "text token: header and 268 payload bytes");
  memset(&token, 0, sizeof(token));
  token.header = _YSTREAMHeader{YGC_TEXT, 268, ygl2ToolsIdOf(call.instance)};
  token.record = _YSTREAMTextRecord{12, kTextSubId, kTextBytes};
  if (format) {
    va_list args;
    va_start(args, format);
    if (os_vsnprintf(token.text, sizeof(token.text), format, args) < 0) memset(token.text, 0, sizeof(token.text));
    va_end(args);
  }
  token.text[kTextBytes - 1] = 0;
  Y3DToolsLogLockGuard lock;
  y3dToolsLogMultiple(call.core, call.flags, &token, sizeof(token));
}

Y3D_EXPORT uint32_t ygl2ToolsTexBytesPerPixel(uint32_t format, uint32_t type) {
  // A packed type sizes the pixel whatever the format.
  if (const uint32_t packed = ygl2PackedTypeBytes(type)) return packed;
  // Depth and depth-stencil count as one component of the type. Unlike the texture-size rule,
  // GL_BGRA_EXT and GL_BYTE have no size here (0).
  const uint32_t components =
      format == GL_DEPTH_COMPONENT || format == GL_DEPTH_STENCIL ? 1 : ygl2ColorComponents(format);
  return components * ygl2ComponentBytes(type);
}

}  // extern "C"

#ifdef Y3D_TESTING
extern "C" Y3D_EXPORT void ygl2ToolsTestWriteAPIToken(void* ctx, uint32_t id, const void* fixed, uint32_t fixedBytes,
                                                      const YGL2Block* blocks, uint32_t blockCount) {
  YGL2Call call;
  if (call.begin(ctx) && call.apiTokens()) ygl2ToolsWriteAPIToken(call, id, fixed, fixedBytes, blocks, blockCount);
}
#endif

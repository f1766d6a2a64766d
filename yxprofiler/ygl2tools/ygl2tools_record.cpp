// The GL ES 2/3 API token writer, the call's gate, the text token and the bytes-per-pixel rule of
// the texture pixel blocks.
#include "ygl2tools_record.h"

#include <stdarg.h>

#include <vector>

#include "ygl2tools_pixels.h"

namespace {

// Text tokens of the layer: sub-id and text bytes of the generic text record.
constexpr uint32_t kTextSubId = 0x74000001u;
constexpr uint32_t kTextBytes = 256;

// Blocks of a token that fit on the stack; more come from the heap.
constexpr uint32_t kStackBlocks = 8;

}  // namespace

void ygl2ToolsWriteAPIToken(const YGL2Call& call, uint32_t id, const void* fixed, uint32_t fixedBytes,
                            const YGL2Block* blocks, uint32_t blockCount) {
  if (!blocks && blockCount) return;
  Y3DToolsPiece local[1 + kStackBlocks];
  std::vector<Y3DToolsPiece> heap;
  Y3DToolsPiece* pieces = local;
  if (blockCount > kStackBlocks) {
    heap.resize(1 + static_cast<size_t>(blockCount));
    pieces = heap.data();
  }
  pieces[0] = y3dPiece(fixed, fixedBytes);
  for (uint32_t i = 0; i < blockCount; ++i) pieces[1 + i] = y3dPadded(blocks[i].data, blocks[i].bytes);
  y3dToolsLogToken(call.core, call.flags, id, y3dInstanceWord(call.instance), pieces, 1 + blockCount);
}

void ygl2ToolsWriteAPITokenRows(const YGL2Call& call, uint32_t id, const void* fixed, uint32_t fixedBytes,
                                const YGL2Rows& rows) {
  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  const uint64_t bytes = rows.bytes();
  if (bytes == 0 || bytes > 0xFFFFFFF0ull - fixedBytes) {
    const Y3DToolsPiece piece = y3dPiece(fixed, fixedBytes);
    y3dToolsLogToken(call.core, call.flags, id, y3dInstanceWord(call.instance), &piece, 1);
    return;
  }
  const uint64_t imageBytes = static_cast<uint64_t>(rows.rowBytes) * rows.rows;
  const bool tight = rows.rowStride == rows.rowBytes && (rows.images == 1 || rows.imageStride == imageBytes);
  if (tight) {
    const Y3DToolsPiece pieces[2] = {y3dPiece(fixed, fixedBytes),
                                     y3dPadded(rows.first, static_cast<uint32_t>(bytes))};
    y3dToolsLogToken(call.core, call.flags, id, y3dInstanceWord(call.instance), pieces, 2);
    return;
  }
  // A piece a row, straight from the application's memory, and the zero bytes after the last.
  std::vector<Y3DToolsPiece> pieces;
  pieces.reserve(2 + static_cast<size_t>(rows.rows) * rows.images);
  pieces.push_back(y3dPiece(fixed, fixedBytes));
  for (uint32_t image = 0; image < rows.images; ++image)
    for (uint32_t row = 0; row < rows.rows; ++row)
      pieces.push_back(y3dPiece(rows.first + image * rows.imageStride + row * rows.rowStride, rows.rowBytes));
  pieces.push_back(y3dPiece(kZeros, static_cast<uint32_t>(y3dPad4(static_cast<uint32_t>(bytes)) - bytes)));
  y3dToolsLogToken(call.core, call.flags, id, y3dInstanceWord(call.instance), pieces.data(),
                   static_cast<uint32_t>(pieces.size()));
}

void ygl2ToolsWriteText(const YGL2Call& call, const char* format, ...) {
  va_list args;
  va_start(args, format);
  y3dToolsLogTextToken(call.core, call.flags, y3dInstanceWord(call.instance), kTextSubId, kTextBytes, format, args);
  va_end(args);
}

extern "C" {

Y3D_EXPORT void ygl2ToolsLogAPIText(void* context, const char* format, ...) {
  YGL2Call call;
  if (!call.begin(context) || !call.apiTokens()) return;
  va_list args;
  va_start(args, format);
  y3dToolsLogTextToken(call.core, call.flags, y3dInstanceWord(call.instance), kTextSubId, kTextBytes, format, args);
  va_end(args);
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

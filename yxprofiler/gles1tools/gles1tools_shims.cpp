// The exported yglShimAPI_ functions of gl1.def: the recording shims from their rows' record,
// values, block and hooks columns (see gles1tools_shim.h), the forwarders, and the two shims no
// row can say: glColor4ub's record of bytes is the row's BYTES record, and
// glGetRenderbufferStorageFormatsivOES, which has no driver entry, writes its token and calls
// nothing.
#include "gles1tools_draws.h"
#include "gles1tools_shim.h"
#include "gles1tools_shim_objects.h"
#include "gles1tools_shim_state.h"

namespace {

// GL_HALF_FLOAT_OES of OES_texture_half_float, which the GL ES 1 headers do not name.
constexpr uint32_t kHalfFloat = 0x8D61u;

}  // namespace

// Packed 16-bit types are settled first, whatever the format, because one texel is always 2 bytes
// there. Otherwise the component count is multiplied by the component size: GL_RGB with half
// floats gives 3 * 2 = 6, GL_LUMINANCE_ALPHA with GL_FLOAT gives 2 * 4 = 8. A format or type
// outside the switches yields 0, which callers must treat as unknown before dividing by it.
uint32_t yglTexelBytesPerPixel(uint32_t format, uint32_t type) {
  switch (type) {
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
      return 2;
    default:
      break;
  }
  uint32_t components = 0;
  switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
      components = 1;
      break;
    case GL_LUMINANCE_ALPHA:
      components = 2;
      break;
    case GL_RGB:
      components = 3;
      break;
    case GL_RGBA:
    case GL_BGRA_EXT:
      components = 4;
      break;
    default:
      return 0;
  }
  switch (type) {
    case GL_UNSIGNED_BYTE:
      return components;
    case kHalfFloat:
      return 2 * components;
    case GL_FLOAT:
      return 4 * components;
    default:
      return 0;
  }
}

// Logs the texels without the padding that the unpack alignment puts between rows in client
// memory. The row size must not be zero, and bytes must be a whole number of rows, since the
// header announces bytes while the loop sends rows * row.
void YGLTexelBlock::writeRows(const YGLCall& call, uint32_t id, const Y3DToolsPiece& record, uint32_t bytes) const {
  const uint32_t row = rowBytes();
  const uint32_t rows = bytes / row;
  GLint alignment = 4;
  YGLDriver::current().glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // The rounding mask below works only for powers of two, so any other answer falls back to 4,
  // GL's initial alignment.
  if (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8) alignment = 4;
  // Rounds the row up to the alignment: 5 RGB texels of unsigned bytes are 15 bytes, and with
  // alignment 4 the stride is (15 + 3) & ~3 = 16.
  const uint64_t stride = (static_cast<uint64_t>(row) + static_cast<uint64_t>(alignment) - 1) &
                          ~static_cast<uint64_t>(alignment - 1);
  const auto* first = static_cast<const uint8_t*>(pixels);
  // Without gaps between rows the texels are one contiguous piece. A single row counts too, as
  // padding after the last row is never read.
  if (stride == row || rows == 1) {
    y3dToolsLogPieces(call.core, call.flags, id, call.instanceWord, record, y3dPiece(first, bytes));
    return;
  }
  // One token of many pieces: the header, the record and each row in one hold of the log lock.
  const uint64_t payload = static_cast<uint64_t>(record.wireSize()) + bytes;
  // The header's size field has 32 bits, so a larger payload is logged as the record alone.
  if (payload > 0xFFFFFFFFull) {
    y3dToolsLogPieces(call.core, call.flags, id, call.instanceWord, record);
    return;
  }
  const _YSTREAMHeader header{id, static_cast<uint32_t>(payload), call.instanceWord};
  // The header has already promised the full payload size, so another thread's token written
  // between the pieces would be taken for texels.
  Y3DToolsLogLockGuard lock;
  y3dToolsLogMultiple(call.core, call.flags, &header, sizeof header);
  if (record.bytes) y3dToolsLogMultiple(call.core, call.flags, record.bytes, record.size);
  // With the 15-byte rows above and three rows, the reads start at offsets 0, 16 and 32 and send
  // 45 bytes in total.
  for (uint32_t r = 0; r < rows; ++r) y3dToolsLogMultiple(call.core, call.flags, first + r * stride, row);
}

// ---- the rows ----

template <typename... A>
inline void yglIgnore(const A&...) {}

// The columns of a RECORD row.
#define Y_NOVALUES (YGLNoTail{})
// The room is a template argument, so a row must give it as a compile-time constant.
#define Y_COPY(pointer, room, count) yglCopyTail<room>(pointer, count)
#define Y_CLIENT(pointer) (YGLClientTail{pointer})
#define Y_NOBLOCK (YGLNoBlock{})
#define Y_GEN(n, names) (YGLNamesBlock<true>{n, names})
#define Y_DELETE(n, names) (YGLNamesBlock<false>{n, names})
#define Y_TEXELS(width, height, format, type, pixels) (YGLTexelBlock{width, height, format, type, pixels})
#define Y_COMPRESSED(bytes, data) (YGLBytesBlock<&_YGLToolsLogOptions::texturePixels, false>{bytes, data})
#define Y_BUFFER_PADDED(bytes, data) (YGLBytesBlock<&_YGLToolsLogOptions::arrayAndBufferData, true>{bytes, data})
#define Y_BUFFER(bytes, data) (YGLBytesBlock<&_YGLToolsLogOptions::arrayAndBufferData, false>{bytes, data})
// Names the local of YGL_SHIM_BODY, so it can stand only in columns expanded inside that body,
// after block_ is declared.
#define Y_BLOCK_BYTES block_.countWord()

// The words column keeps its own parentheses and so becomes the argument list of the call.
#define YGL_RECORD_SCALAR(values, words) yglRecordOf(values) words
#define YGL_RECORD_QUERY YGL_RECORD_SCALAR
#define YGL_RECORD_AMD YGL_RECORD_SCALAR
#define YGL_RECORD_EMPTY YGL_RECORD_SCALAR
#define YGL_RECORD_VALUES YGL_RECORD_SCALAR
#define YGL_RECORD_POINTER YGL_RECORD_SCALAR
#define YGL_RECORD_BYTES(values, words) yglByteRecord words

// The hooks column picks the last template argument of yglShim; only the draw and upload classes
// turn it on.
#define YGL_CONTEXT_H_NONE false
#define YGL_CONTEXT_H_DRAW true
#define YGL_CONTEXT_H_UPLOAD true
#define YGL_CONTEXT_H_STATE false
#define YGL_CONTEXT_H_OBJECT false

// The comma appears only when there are arguments: () becomes (driver_, record_) and (a, b)
// becomes (driver_, record_, a, b).
#define YGL_TAIL_(...) __VA_OPT__(, ) __VA_ARGS__
#define YGL_SHIM_ARGS(args) (driver_, record_ YGL_TAIL_ args)

// The block is built first because its type tells yglShim, through kAfterDriver, which order to
// use. Both lambdas capture by reference, so they see the parameters as they stand when yglShim
// runs them.
#define YGL_SHIM_BODY(slot, ret, name, params, args, number, record, words, values, block, hooks, driver)     \
  extern "C" Y3D_EXPORT ret yglShimAPI_##name params {                                                       \
    const auto block_ = block;                                                                               \
    auto driver_ = [&]() -> ret { driver; };                                                                 \
    auto record_ = [&](const YGLCall& call_) {                                                               \
      block_.write(call_, YGL_API_TOKEN_BASE | (number), YGL_RECORD_##record(values, words));                \
    };                                                                                                       \
    return yglShim<slot, std::decay_t<decltype(block_)>::kAfterDriver, YGL_CONTEXT_##hooks> YGL_SHIM_ARGS(args); \
  }
#define YGL_SHIM_RECORD(slot, ret, name, params, args, ...) \
  YGL_SHIM_BODY(slot, ret, name, params, args, __VA_ARGS__, return YGLDriver::current().name args)
// The columns after args are dropped, so a forwarded call gets no token, no hooks and no shadow
// store.
#define YGL_SHIM_FORWARD(slot, ret, name, params, args, ...) \
  extern "C" Y3D_EXPORT ret yglShimAPI_##name params { return YGLDriver::current().name args; }
#define YGL_SHIM_NONE(...)
// The call outside the driver table has no driver entry: its shim records and calls nothing.
#define YGL_SHIM_OUTSIDE_RECORD(slot, ret, name, params, args, ...) \
  YGL_SHIM_BODY(slot, ret, name, params, args, __VA_ARGS__, yglIgnore args)

// The kind column selects the macro by pasting; fail, origin and ext are not used in this
// expansion.
#define Y_GL1(slot, ret, name, params, args, fail, origin, ext, kind, number, record, words, values, block, hooks, \
              ...)                                                                                                \
  YGL_SHIM_##kind(slot, ret, name, params, args, number, record, words, values, block, hooks)
#define Y_GL1_NOSLOT(slot, ret, name, params, args, fail, origin, ext, kind, number, record, words, values, block, \
                     hooks, ...)                                                                                   \
  YGL_SHIM_OUTSIDE_##kind(slot, ret, name, params, args, number, record, words, values, block, hooks)
#include "gl1.def"

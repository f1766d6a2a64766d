// The client arrays and indices of the GL ES 1 draws as data tokens, read where the layer's
// client-array records say the program's arrays are.
#include "gles1tools_draws.h"

namespace {

// The client arrays a draw reads, in the order their data tokens go: the state record that
// describes each (its unit for the texture coordinates) and its data token.
struct YGLArrayRow {
  uint32_t record;
  uint32_t unit;
  uint32_t token;
};
const YGLArrayRow kArrays[] = {
    {YGL1_STATE_VERTEX_ARRAY, 0, YGL_DATA_VERTEX_ARRAY},
    {YGL1_STATE_NORMAL_ARRAY, 0, YGL_DATA_NORMAL_ARRAY},
    {YGL1_STATE_COLOR_ARRAY, 0, YGL_DATA_COLOR_ARRAY},
    {YGL1_STATE_TEXCOORD_ARRAY, 0, YGL_DATA_TEXCOORD_ARRAY},
    {YGL1_STATE_TEXCOORD_ARRAY, 1, YGL_DATA_TEXCOORD_ARRAY},
    {YGL1_STATE_POINT_SIZE_ARRAY, 0, YGL_DATA_POINT_SIZE_ARRAY},
    {YGL1_STATE_MATRIX_INDEX_ARRAY, 0, YGL_DATA_MATRIX_INDEX_ARRAY},
    {YGL1_STATE_WEIGHT_ARRAY, 0, YGL_DATA_WEIGHT_ARRAY},
};

// The words of a client-array record the draws read: its buffer binding, enabled flag and pointer.
struct YGLArrayWords {
  uint32_t unit, binding, enabled, components, type, stride;
  uint64_t pointer;
};
static_assert(sizeof(YGLArrayWords) == 32, "a client-array record is 32 bytes");

// One data token {index, byte count} with the bytes padded to 4; no bytes is a byte count of 0.
void writeData(const YGLCall& call, uint32_t id, uint32_t index, const void* bytes, uint32_t count) {
  if (!bytes) count = 0;
  const uint32_t record[2] = {index, y3dPad4(count)};
  y3dToolsLogPieces(call.core, call.flags, id, call.instanceWord, y3dPiece(record), y3dPadded(bytes, count));
}

void sendArrays(const YGLCall& call, GLint first, int64_t vertices) {
  for (const YGLArrayRow& row : kArrays) {
    YGLArrayWords a;
    if (!yglToolsDrvReportState(call.instance, row.record, row.unit, &a) || !a.enabled || a.binding != 0) continue;
    // The bytes vertices first .. first + vertices - 1 take, read only where the program's array
    // has an address and the read stays within the block cap.
    uint32_t bytes = 0;
    const void* start = nullptr;
    if (first >= 0 && vertices > 0 && vertices <= 0xFFFFFFFFll && a.pointer != 0) {
      const uint64_t size = yglToolsArrayDataSize(call.instance, row.record, row.unit, static_cast<uint32_t>(vertices));
      start = yglToolsArrayDataPointer(call.instance, row.record, row.unit, static_cast<uint32_t>(first));
      const uint64_t skipped = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(start)) - a.pointer;
      if (size > 0 && size <= kYGLBlockCap && skipped <= kYGLBlockCap) bytes = static_cast<uint32_t>(size);
      else start = nullptr;
    }
    writeData(call, row.token, row.unit, start, bytes);
  }
}

uint32_t indexBytes(GLenum type) {
  return type == GL_UNSIGNED_BYTE ? 1u : type == GL_UNSIGNED_SHORT ? 2u : 0u;
}

template <typename T>
uint32_t largest(const T* indices, uint64_t n) {
  T top = 0;
  uint64_t i = 0;
  // Eight at a time, then the tail: the result depends only on the maximum.
  for (; i + 8 <= n; i += 8) {
    T m = indices[i];
    for (int k = 1; k < 8; ++k) m = indices[i + k] > m ? indices[i + k] : m;
    top = m > top ? m : top;
  }
  for (; i < n; ++i) top = indices[i] > top ? indices[i] : top;
  return top;
}

}  // namespace

uint32_t yglVertexCountOfIndices(GLenum type, GLsizei count, const void* indices, uint64_t readable) {
  const uint32_t each = indexBytes(type);
  if (!each) return 0;
  if (count <= 0) return 1;
  if (!indices) return 0;
  uint64_t n = static_cast<uint64_t>(count);
  if (n > readable / each) n = readable / each;
  if (n == 0) return 0;
  const uint32_t top = each == 1 ? largest(static_cast<const uint8_t*>(indices), n)
                                 : largest(static_cast<const uint16_t*>(indices), n);
  return top + 1;
}

void yglSendArrayData(const YGLCall& call, GLint first, GLsizei count) { sendArrays(call, first, count); }

void yglSendElementData(const YGLCall& call, GLsizei count, GLenum type, const void* indices) {
  uint32_t bindings[2] = {0, 0};  // the array and element array buffers
  yglToolsDrvReportState(call.instance, YGL1_STATE_BUFFER_BINDINGS, 0, bindings);
  const uint32_t elementBuffer = bindings[1];
  // The indices: the program's memory, or the element buffer's contents from indices taken as an
  // offset, within the buffer's size. A buffer without an address gives no scan and no arrays.
  const void* at = indices;
  uint64_t readable = ~0ull;
  if (elementBuffer != 0) {
    GLint size = 0;
    YGLDriver::current().glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    const uint64_t offset = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(indices));
    at = size > 0 && offset < static_cast<uint64_t>(size) ? yglToolsDrvGetIndexBufPtr(call.instance, offset) : nullptr;
    readable = at ? static_cast<uint64_t>(size) - offset : 0;
  }
  if (at || count <= 0) sendArrays(call, 0, yglVertexCountOfIndices(type, count, at, readable));
  if (elementBuffer != 0) return;
  const uint32_t bytes = count > 0 ? yglBlockBytes(count, indexBytes(type)) : 0u;
  writeData(call, YGL_DATA_INDICES, 0, bytes ? indices : nullptr, bytes);
}

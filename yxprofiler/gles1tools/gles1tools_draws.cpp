// The client arrays and indices of the GL ES 1 draws as data tokens, read where the driver says
// the program's arrays are, and the buffer-object test of the skip switches.
#include "gles1tools_draws.h"

namespace {

// A client array as the driver reports it: enabled, its buffer binding, components, type, stride
// and pointer (a pname of 0 is a fixed value: the normal array's 3 components, the point size's 1).
struct YGLArrayRow {
  GLenum cap;
  GLenum binding;
  GLenum size;
  GLint fixedSize;
  GLenum type;
  GLenum stride;
  GLenum pointer;
  uint32_t token;
  int unit;  // the client texture unit of a texture coordinate array, -1 for the others
};
const YGLArrayRow kArrays[] = {
    {GL_VERTEX_ARRAY, GL_VERTEX_ARRAY_BUFFER_BINDING, GL_VERTEX_ARRAY_SIZE, 0, GL_VERTEX_ARRAY_TYPE,
     GL_VERTEX_ARRAY_STRIDE, GL_VERTEX_ARRAY_POINTER, YGL_DATA_VERTEX_ARRAY, -1},
    {GL_NORMAL_ARRAY, GL_NORMAL_ARRAY_BUFFER_BINDING, 0, 3, GL_NORMAL_ARRAY_TYPE, GL_NORMAL_ARRAY_STRIDE,
     GL_NORMAL_ARRAY_POINTER, YGL_DATA_NORMAL_ARRAY, -1},
    {GL_COLOR_ARRAY, GL_COLOR_ARRAY_BUFFER_BINDING, GL_COLOR_ARRAY_SIZE, 0, GL_COLOR_ARRAY_TYPE,
     GL_COLOR_ARRAY_STRIDE, GL_COLOR_ARRAY_POINTER, YGL_DATA_COLOR_ARRAY, -1},
    {GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING, GL_TEXTURE_COORD_ARRAY_SIZE, 0,
     GL_TEXTURE_COORD_ARRAY_TYPE, GL_TEXTURE_COORD_ARRAY_STRIDE, GL_TEXTURE_COORD_ARRAY_POINTER,
     YGL_DATA_TEXCOORD_ARRAY, 0},
    {GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING, GL_TEXTURE_COORD_ARRAY_SIZE, 0,
     GL_TEXTURE_COORD_ARRAY_TYPE, GL_TEXTURE_COORD_ARRAY_STRIDE, GL_TEXTURE_COORD_ARRAY_POINTER,
     YGL_DATA_TEXCOORD_ARRAY, 1},
    {GL_POINT_SIZE_ARRAY_OES, GL_POINT_SIZE_ARRAY_BUFFER_BINDING_OES, 0, 1, GL_POINT_SIZE_ARRAY_TYPE_OES,
     GL_POINT_SIZE_ARRAY_STRIDE_OES, GL_POINT_SIZE_ARRAY_POINTER_OES, YGL_DATA_POINT_SIZE_ARRAY, -1},
    {GL_MATRIX_INDEX_ARRAY_OES, GL_MATRIX_INDEX_ARRAY_BUFFER_BINDING_OES, GL_MATRIX_INDEX_ARRAY_SIZE_OES, 0,
     GL_MATRIX_INDEX_ARRAY_TYPE_OES, GL_MATRIX_INDEX_ARRAY_STRIDE_OES, GL_MATRIX_INDEX_ARRAY_POINTER_OES,
     YGL_DATA_MATRIX_INDEX_ARRAY, -1},
    {GL_WEIGHT_ARRAY_OES, GL_WEIGHT_ARRAY_BUFFER_BINDING_OES, GL_WEIGHT_ARRAY_SIZE_OES, 0, GL_WEIGHT_ARRAY_TYPE_OES,
     GL_WEIGHT_ARRAY_STRIDE_OES, GL_WEIGHT_ARRAY_POINTER_OES, YGL_DATA_WEIGHT_ARRAY, -1},
};

struct YGLArrayState {
  bool enabled = false;
  GLint buffer = 0;
  GLint size = 0;
  GLint type = 0;
  GLint stride = 0;
  const uint8_t* pointer = nullptr;
};

GLint integer(const YGLDriver& d, GLenum pname) {
  GLint v[4] = {0, 0, 0, 0};
  d.glGetIntegerv(pname, v);
  return v[0];
}

// The array's state on the calling thread's context; a texture coordinate array is read with its
// unit made the client's active one, and the program's active unit put back.
YGLArrayState arrayState(const YGLDriver& d, const YGLArrayRow& row) {
  GLint active = 0;
  if (row.unit >= 0) {
    active = integer(d, GL_CLIENT_ACTIVE_TEXTURE);
    d.glClientActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(row.unit));
  }
  YGLArrayState s;
  s.enabled = d.glIsEnabled(row.cap) == GL_TRUE;
  if (s.enabled) {
    s.buffer = integer(d, row.binding);
    s.size = row.size ? integer(d, row.size) : row.fixedSize;
    s.type = integer(d, row.type);
    s.stride = integer(d, row.stride);
    void* p = nullptr;
    d.glGetPointerv(row.pointer, &p);
    s.pointer = static_cast<const uint8_t*>(p);
  }
  if (row.unit >= 0) d.glClientActiveTexture(static_cast<GLenum>(active));
  return s;
}

uint32_t typeBytes(GLint type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
      return 2;
    case GL_FLOAT:
    case GL_FIXED:
      return 4;
    default:
      return 0;
  }
}

// One data token {index, byte count} with the bytes padded to 4; no bytes is a byte count of 0.
void writeData(const YGLCall& call, uint32_t id, uint32_t index, const void* bytes, uint32_t count) {
  if (!bytes) count = 0;
  const uint32_t record[2] = {index, y3dPad4(count)};
  y3dToolsLogPieces(call.core, call.flags, id, call.instanceWord, y3dPiece(record), y3dPadded(bytes, count));
}

void sendArrays(const YGLCall& call, const YGLDriver& d, GLint first, int64_t vertices) {
  for (const YGLArrayRow& row : kArrays) {
    const YGLArrayState s = arrayState(d, row);
    if (!s.enabled || s.buffer != 0) continue;
    // The bytes vertices first .. first + vertices - 1 take: the last one's elements after the
    // stride of the others.
    const uint64_t element = static_cast<uint64_t>(s.size > 0 ? s.size : 0) * typeBytes(s.type);
    const uint64_t stride = s.stride > 0 ? static_cast<uint64_t>(s.stride) : element;
    uint32_t bytes = 0;
    const uint8_t* start = nullptr;
    if (first >= 0 && vertices > 0 && element > 0 && s.pointer) {
      const uint64_t total = stride * static_cast<uint64_t>(vertices - 1) + element;
      if (total <= kYGLBlockCap && static_cast<uint64_t>(first) <= kYGLBlockCap / (stride ? stride : 1)) {
        bytes = static_cast<uint32_t>(total);
        start = s.pointer + static_cast<uint64_t>(first) * stride;
      }
    }
    writeData(call, row.token, row.unit >= 0 ? static_cast<uint32_t>(row.unit) : 0u, start, bytes);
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

void yglSendArrayData(const YGLCall& call, GLint first, GLsizei count) {
  sendArrays(call, YGLDriver::current(), first, count);
}

void yglSendElementData(const YGLCall& call, GLsizei count, GLenum type, const void* indices) {
  const YGLDriver d = YGLDriver::current();
  const GLint elementBuffer = integer(d, GL_ELEMENT_ARRAY_BUFFER_BINDING);
  // The indices: the program's memory, or the element buffer's contents from indices taken as an
  // offset, within the buffer's size. A buffer without an address gives no scan and no arrays.
  const void* at = indices;
  uint64_t readable = ~0ull;
  if (elementBuffer != 0) {
    void* contents = nullptr;
    d.glExtGetBufferPointervTSVR(GL_ELEMENT_ARRAY_BUFFER, &contents);
    GLint size = 0;
    d.glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    const uint64_t offset = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(indices));
    at = contents && size > 0 && offset < static_cast<uint64_t>(size) ? static_cast<const uint8_t*>(contents) + offset
                                                                      : nullptr;
    readable = at ? static_cast<uint64_t>(size) - offset : 0;
  }
  if (at || count <= 0) sendArrays(call, d, 0, yglVertexCountOfIndices(type, count, at, readable));
  if (elementBuffer != 0) return;
  const uint32_t bytes = count > 0 ? yglBlockBytes(count, indexBytes(type)) : 0u;
  writeData(call, YGL_DATA_INDICES, 0, bytes ? indices : nullptr, bytes);
}

bool yglDrawUsesBufferObjects(bool indexed) {
  const YGLDriver d = YGLDriver::current();
  if (indexed && integer(d, GL_ELEMENT_ARRAY_BUFFER_BINDING) != 0) return true;
  for (const YGLArrayRow& row : kArrays) {
    const YGLArrayState s = arrayState(d, row);
    if (s.enabled && s.buffer != 0) return true;
  }
  return false;
}

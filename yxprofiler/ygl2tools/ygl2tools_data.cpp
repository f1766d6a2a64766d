// The data token writers of the GL ES 2/3 layer: client vertex arrays, texture images, buffer
// contents, renderbuffer pixels, shader sources and the sources behind a program. Each object is
// probed for its size, read once into a scratch buffer of the call (zeroed, so pad bytes and
// whatever the driver leaves unwritten go out as zeros) and sent as one token under one hold of
// the log lock: the fixed record and the data as pieces, straight from the scratch buffer or,
// for vertex data, from the application's memory. A read that answers another size than the
// probe (the object changed in between) sends nothing.
#include <string.h>

#include <vector>

#include "ygl2tools.h"
#include "ygl2tools_util.h"

namespace {

bool usable(const _YGL2ToolsState* instance) { return instance && instance->drv && instance->core; }

uint32_t send(uint32_t flags, _YGL2ToolsState* instance, uint32_t id, const Y3DToolsPiece* pieces, uint32_t count) {
  return y3dToolsLogToken(instance->core, flags, id, y3dInstanceWord(instance), pieces, count);
}

// A zeroed scratch area of `bytes` bytes, owned by the writer's call.
class Scratch {
 public:
  uint8_t* get(uint32_t bytes) {
    buffer_.Reset();
    void* p = buffer_.Lock(bytes);
    if (!p) return nullptr;
    memset(p, 0, bytes);
    buffer_.Unlock(0);
    return static_cast<uint8_t*>(p);
  }

 private:
  Y3DToolsBuffer buffer_;
};

// Probe (no outputs), then read into a zeroed scratch area of the probed size rounded up as the
// record's data is sent, then send the record and the data. `read(record, data, capacity)` is the
// query; `room(size)` the bytes sent for a probed size (0: nothing to send).
template <typename Record, typename Read, typename Room>
void probeReadSend(uint32_t flags, _YGL2ToolsState* instance, uint32_t id, Scratch& scratch, Read read, Room room) {
  const uint32_t size = read(static_cast<Record*>(nullptr), nullptr, 0);
  const uint32_t bytes = room(size);
  if (!bytes || bytes > 0xFFFFFFF0u - sizeof(Record)) return;
  uint8_t* data = scratch.get(bytes);
  if (!data) return;
  Record record;
  memset(&record, 0, sizeof record);
  if (read(&record, data, bytes) != size) return;
  const Y3DToolsPiece pieces[2] = {y3dPiece(record), y3dPiece(data, bytes)};
  send(flags, instance, id, pieces, 2);
}

uint32_t padded(uint32_t size) { return size > 0xFFFFFFF0u ? 0 : y3dPad4(size); }
uint32_t exact(uint32_t size) { return size; }

}  // namespace

extern "C" {

void ygl2ToolsStateSendVertexAttributeData(uint32_t mask, _YGL2ToolsState* instance, uint32_t attribute,
                                           int32_t first, int32_t count, uint8_t mixed) {
  if (!usable(instance) || first < 0 || count < 1) return;
  _YSTREAMGL2VertexAttrib a;
  if (ygl2ToolsDrvQueryContextState(instance->drv, YGL2_STATE_VERTEX_ATTRIB, attribute, &a) == 0) return;
  // Only client-memory arrays: an array with a buffer is the buffer's contents.
  if (a.bufferBinding != 0) return;
  void* address = nullptr;
  ygl2ToolsDriverOf(instance).glGetVertexAttribPointerv(attribute, GL_VERTEX_ATTRIB_ARRAY_POINTER, &address);
  if (!address) return;
  const uint32_t width = ygl2ToolsUtilGetVtxAttribWidth(a.arrayType);
  const uint64_t element = static_cast<uint64_t>(width) * a.arraySize;
  if (element == 0 || element > 0xFFFFFFFFull) return;
  const uint64_t stride = a.stride ? a.stride : element;
  // An array with a divisor advances per instance, not per vertex: a draw's vertex range says
  // nothing about how many of its elements exist, so only the first, which every instanced draw
  // reads, is sent.
  uint64_t firstVertex = static_cast<uint64_t>(first), vertices = static_cast<uint64_t>(count);
  if (a.divisor != 0) {
    firstVertex = 0;
    vertices = 1;
  }
  const uint64_t dataBytes = vertices * element;  // below 2^63: both factors are below 2^32
  if (dataBytes > 0xFFFFFFF0ull - sizeof(_YSTREAMGL2VertexData)) return;
  const _YSTREAMGL2VertexData record{sizeof(_YSTREAMGL2VertexData),
                                     attribute,
                                     a.arraySize,
                                     a.arrayType,
                                     a.normalized,
                                     static_cast<uint32_t>(element),
                                     static_cast<uint32_t>(dataBytes),
                                     static_cast<uint32_t>(firstVertex),
                                     width,
                                     mixed ? 1u : 0u,
                                     a.vertexArrayBinding};
  const uint8_t* base = static_cast<const uint8_t*>(address) + firstVertex * stride;
  if (stride == element) {
    const Y3DToolsPiece pieces[2] = {y3dPiece(record), y3dPiece(base, static_cast<uint32_t>(dataBytes))};
    send(mask, instance, YGL2_DATA_VERTEX_ATTRIB, pieces, 2);
    return;
  }
  // Interleaved: a piece per element, read where the draw reads it.
  std::vector<Y3DToolsPiece> pieces;
  pieces.reserve(static_cast<size_t>(vertices) + 1);
  pieces.push_back(y3dPiece(record));
  for (uint64_t k = 0; k < vertices; ++k) pieces.push_back(y3dPiece(base + k * stride, static_cast<uint32_t>(element)));
  send(mask, instance, YGL2_DATA_VERTEX_ATTRIB, pieces.data(), static_cast<uint32_t>(pieces.size()));
}

void ygl2ToolsStateSendTextureData(uint32_t mask, _YGL2ToolsState* instance, uint32_t texture, int32_t level,
                                   uint32_t target, uint8_t contents) {
  if (!usable(instance) || level < 0) return;
  if (!ygl2ToolsDrvIsObjectValid(instance->drv, YGL2_KIND_TEXTURES, texture)) return;
  const bool cube = target == GL_TEXTURE_CUBE_MAP;
  const uint32_t firstFace = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target;
  const uint32_t faces = cube ? 6 : 1;
  Scratch scratch;
  for (uint32_t f = 0; f < faces; ++f) {
    const uint32_t face = firstFace + f;
    probeReadSend<_YSTREAMGLDataPerTextureObject>(
        mask, instance, YGL2_DATA_TEXTURE, scratch,
        [&](_YSTREAMGLDataPerTextureObject* d, void* pixels, uint32_t capacity) {
          return ygl2ToolsDrvQueryTextureObjectData(instance->drv, texture, static_cast<uint32_t>(level), face,
                                                    contents != 0, d, pixels, capacity);
        },
        padded);
  }
}

void ygl2ToolsStateSendTextureDataFull(uint32_t mask, _YGL2ToolsState* instance, uint32_t texture) {
  if (!usable(instance)) return;
  uint32_t target = 0, levels = 0;
  if (!ygl2ToolsDrvQueryTextureObjectInfo(instance->drv, texture, &target, &levels)) return;
  for (uint32_t l = 0; l < levels; ++l)
    ygl2ToolsStateSendTextureData(mask, instance, texture, static_cast<int32_t>(l), target, 1);
}

void ygl2ToolsStateSendVBOData(uint32_t mask, _YGL2ToolsState* instance, uint32_t buffer, uint8_t contents) {
  if (!usable(instance) || !ygl2ToolsDrvIsObjectValid(instance->drv, YGL2_KIND_BUFFERS, buffer)) return;
  Scratch scratch;
  probeReadSend<_YSTREAMGL2BufferData>(
      mask, instance, YGL2_DATA_BUFFER, scratch,
      [&](_YSTREAMGL2BufferData* r, void* bytes, uint32_t capacity) {
        return ygl2ToolsDrvQueryBufferObjectData(instance->drv, buffer, contents != 0, r, bytes, capacity);
      },
      padded);
}

void ygl2ToolsStateSendRBOData(uint32_t mask, _YGL2ToolsState* instance, uint32_t renderbuffer) {
  if (!usable(instance)) return;
  Scratch scratch;
  probeReadSend<_YSTREAMGL2RenderbufferData>(
      mask, instance, YGL2_DATA_RENDERBUFFER, scratch,
      [&](_YSTREAMGL2RenderbufferData* r, void* pixels, uint32_t capacity) {
        return ygl2ToolsDrvQueryRenderbufferObjectData(instance->drv, renderbuffer, r, pixels, capacity);
      },
      exact);
}

void ygl2ToolsStateSendShaderData(uint32_t mask, _YGL2ToolsState* instance, uint32_t shader) {
  if (!usable(instance)) return;
  Scratch scratch;
  probeReadSend<_YSTREAMGL2SourceData>(
      mask, instance, YGL2_DATA_SHADER, scratch,
      [&](_YSTREAMGL2SourceData* r, void* text, uint32_t capacity) {
        return ygl2ToolsDrvQueryShaderObjectData(instance->drv, shader, r, static_cast<char*>(text), capacity);
      },
      padded);
}

void ygl2ToolsStateSendProgramData(uint32_t mask, _YGL2ToolsState* instance, uint32_t program) {
  if (!usable(instance) || !ygl2ToolsDriverOf(instance).glIsProgram(program)) return;
  // A program the tools made to stand in for an application program is never reported.
  uint32_t overrideProgram = 0, applicationProgram = 0;
  if (instance->objects &&
      ygl2ToolsObjectsProgramBinding(instance->objects, program, &overrideProgram, &applicationProgram) &&
      applicationProgram != 0 && applicationProgram != program)
    return;
  Scratch scratch;
  probeReadSend<_YSTREAMGL2ProgramData>(
      mask, instance, YGL2_DATA_PROGRAM, scratch,
      [&](_YSTREAMGL2ProgramData* h, void* subRecords, uint32_t capacity) {
        return ygl2ToolsDrvQueryProgramObjectData(instance->drv, program, h, subRecords, capacity);
      },
      exact);
}

}  // extern "C"

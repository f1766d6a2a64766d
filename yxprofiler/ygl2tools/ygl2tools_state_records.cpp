// The state token writers of the GL ES 2/3 layer: one sender per context record, the whole
// context, and one writer per object kind. Each record is probed for its size, filled by the
// driver queries (a stack record when it fits, the heap otherwise) and sent as one token under one
// hold of the log lock. Records that carry a name or values send them as further pieces of the
// same token; a name is followed by a NUL and zero bytes up to the next multiple of 4.
#include <string.h>

#include "hwx.h"
#include "ygl2tools.h"
#include "ygl2tools_util.h"

namespace {

// Single exit to the log for the writers here: adds the core and the instance word to the pieces.
// The pieces of one call become one token, so a record and the name or values that belong to it
// must go out in the same call.
void sendToken(uint32_t flags, _YGL2ToolsState* instance, uint32_t id, const Y3DToolsPiece* pieces, uint32_t count) {
  y3dToolsLogToken(instance->core, flags, id, y3dInstanceWord(instance), pieces, count);
}

bool usable(const _YGL2ToolsState* instance) { return instance && instance->drv; }

// Probe, fill, send. Object records go out only when the fill answers the probed size again (a
// texture without a valid level 0, or a name that is not an object, answers 0).
void sendRecord(uint32_t flags, _YGL2ToolsState* instance, bool object, uint32_t id, uint32_t arg) {
  // For an object record `arg` is the object's name; for a context record it is an index such as a
  // texture unit, or 0 where the record has none.
  if (!usable(instance)) return;
  auto query = [&](void* record) {
    return object ? ygl2ToolsDrvQueryObjectState(instance->drv, id, arg, record)
                  : ygl2ToolsDrvQueryContextState(instance->drv, id, arg, record);
  };
  // A null record asks only for the size. An answer below 4 bytes, which includes 0, ends the call
  // with nothing sent.
  const uint32_t size = query(nullptr);
  if (size < 4) return;
  // A record of 128 bytes stays on the stack, one of 132 goes to the heap. The alignment lets the
  // driver layer store 8-byte fields into the byte array.
  alignas(8) uint8_t local[128];
  uint8_t* record = size <= sizeof local ? local : static_cast<uint8_t*>(os_malloc(size));
  if (!record) return;
  const uint32_t filled = query(record);
  // An object must answer the probed size exactly, while a context record only has to answer
  // something other than 0. The token carries the probed size in both cases.
  if (object ? filled == size : filled != 0) {
    const Y3DToolsPiece piece = y3dPiece(record, size);
    sendToken(flags, instance, id, &piece, 1);
  }
  // The piece points into the record, so the heap copy is released only after the send. Comparing
  // with `local` tells which of the two storages was used.
  if (record != local) os_free(record);
}

// ---- the program writer's scratch: one set per thread, grow-only ----
struct Scratch {
  // Each `get` resets this one buffer and hands its storage out again, so a pointer from an
  // earlier `get` on the same slot must no longer be used. The bytes come back zeroed, and a
  // request for 0 bytes is treated as 4.
  Y3DToolsBuffer buffer;
  uint8_t* get(uint64_t bytes) {
    buffer.Reset();
    if (bytes == 0) bytes = 4;
    void* p = buffer.Lock(static_cast<unsigned long>(bytes));
    if (p) {
      memset(p, 0, static_cast<size_t>(bytes));
      buffer.Unlock(0);
    }
    return static_cast<uint8_t*>(p);
  }
};

// Slot 0 holds the program record and then the name buffer, slot 1 uniform values or a block's
// index list, slot 2 the names of block members. They are separate because the name buffer
// outlives each use of slot 1, and an index list is still being walked while slot 2 is refilled.
thread_local Scratch t_scratch[3];

// `index` counts 4-byte words: index 10 reads bytes 40 to 43. The caller must have checked that
// the record is long enough; the copy avoids any demand on alignment.
uint32_t word(const uint8_t* record, uint32_t index) {
  uint32_t v;
  memcpy(&v, record + 4 * index, 4);
  return v;
}

// The padded length of a name of `length` characters: the NUL and the zero bytes to a multiple
// of 4. The name buffer holds at least that many bytes, zeroed past the characters.
uint32_t padded(GLsizei length) { return (static_cast<uint32_t>(length > 0 ? length : 0) + 4u) & ~3u; }

// Writes the tokens that follow a program's own record. The methods share one name buffer, so each
// name must be sent before the next is queried, and `name` and `nameRoom` must be set before any
// of them runs. In the tokens the first fixed word is the byte size of the fixed part, and a later
// word gives the padded size of the name behind it.
struct ProgramWriter {
  uint32_t flags;
  _YGL2ToolsState* instance;
  YGL2Driver drv;
  GLuint program;
  uint8_t* name = nullptr;  // nameRoom bytes
  // A multiple of 4 and at least 8, so that 4 bytes remain beyond the size given to the driver.
  uint32_t nameRoom = 0;

  // Starting from 0 means a query the driver rejects reads as 0, and the loops counted by it do
  // not run.
  GLint programInt(GLenum pname) const {
    GLint v = 0;
    drv.glGetProgramiv(program, pname, &v);
    return v;
  }
  // Clears the name buffer and answers the size to give a driver name query (room for the pad).
  GLsizei freshName() {
    memset(name, 0, nameRoom);
    return static_cast<GLsizei>(nameRoom - 4);
  }
  // Limits a driver's length to what fits with its NUL. With a room of 16 the driver is offered 12
  // bytes, so at most 11 characters count, and their padded length of 12 still lies inside the
  // buffer.
  GLsizei clampLength(GLsizei length) const {
    const GLsizei most = static_cast<GLsizei>(nameRoom - 4) - 1;
    if (length < 0) return 0;
    return length > most ? most : length;
  }
  // Callers clamp the length before they compute the padded size for the fixed part; clamping
  // again here changes nothing for them, so the announced size and the size of the name piece
  // agree.
  void send(uint32_t id, const uint32_t* fixed, uint32_t fixedSize, GLsizei length, const void* values = nullptr,
            uint32_t valueSize = 0) {
    length = clampLength(length);
    // Clears everything behind the characters, so the padding sent is zero whatever the driver
    // wrote there.
    memset(name + length, 0, nameRoom - static_cast<uint32_t>(length));
    const Y3DToolsPiece pieces[3] = {y3dPiece(fixed, fixedSize), y3dPiece(name, padded(length)),
                                     y3dPiece(values, valueSize)};
    // Without values the third piece is left out and the token ends with the name.
    sendToken(flags, instance, id, pieces, values ? 3 : 2);
  }

  void attributes(uint32_t count) {
    for (uint32_t j = 0; j < count; ++j) {
      GLsizei length = 0;
      GLint size = 0;
      GLenum type = 0;
      drv.glGetActiveAttrib(program, j, freshName(), &length, &size, &type, reinterpret_cast<GLchar*>(name));
      length = clampLength(length);
      // The index `j` is not the location, so the location is looked up by the name just read.
      // Built-in attributes have none and give -1, sent as 0xFFFFFFFF.
      GLint location = drv.glGetAttribLocation(program, reinterpret_cast<GLchar*>(name));
      // Six words make the 24 bytes. A name of 8 characters gives a last word of 12: the
      // characters, the NUL and three zero bytes.
      const uint32_t fixed[6] = {24, program, static_cast<uint32_t>(location), static_cast<uint32_t>(size), type,
                                 padded(length)};
      send(YGL2_STATE_PROGRAM_ATTRIBUTE, fixed, sizeof fixed, length);
    }
  }

  // Answers false only when the scratch memory for values cannot be had; the caller then stops the
  // remaining program tokens. Those already sent stay in the log.
  bool uniforms(uint32_t count) {
    for (uint32_t j = 0; j < count; ++j) {
      int32_t location = -1;
      uint32_t rows = 0, columns = 0, baseType = 0;
      // The first call passes no buffer and learns the size of the values, the second fills them.
      // A uniform that answers 0 is skipped and gets no token.
      const uint32_t valueSize =
          ygl2ToolsUtilGetUniformData(instance, program, j, nullptr, &location, &rows, &columns, &baseType);
      if (valueSize == 0) continue;
      uint8_t* values = t_scratch[1].get(valueSize);
      if (!values) return false;
      ygl2ToolsUtilGetUniformData(instance, program, j, values, &location, &rows, &columns, &baseType);
      GLsizei length = 0;
      GLint size = 0;
      GLenum type = 0;
      drv.glGetActiveUniform(program, j, freshName(), &length, &size, &type, reinterpret_cast<GLchar*>(name));
      length = clampLength(length);
      // The last two words give the sizes of the two pieces that follow, the padded name and then
      // the values, so a reader can find where each one ends.
      const uint32_t fixed[10] = {40,   program, static_cast<uint32_t>(location), type, static_cast<uint32_t>(size),
                                  baseType, rows, columns, padded(length), valueSize};
      send(YGL2_STATE_PROGRAM_UNIFORM, fixed, sizeof fixed, length, values, valueSize);
    }
    return true;
  }

  // Sends each block's token first and then one token per member, so members follow the block they
  // belong to. Answers false when scratch memory runs out.
  bool blocks() {
    const GLint count = programInt(GL_ACTIVE_UNIFORM_BLOCKS);
    // One limit of the implementation, not of a block; it is read once and repeated in each block
    // token.
    const uint32_t alignment = static_cast<uint32_t>(drv.integer(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT));
    for (GLint b = 0; b < count; ++b) {
      const GLuint block = static_cast<GLuint>(b);
      auto blockInt = [&](GLenum pname, GLint* out) {
        drv.glGetActiveUniformBlockiv(program, block, pname, out);
      };
      GLsizei length = 0;
      drv.glGetActiveUniformBlockName(program, block, freshName(), &length, reinterpret_cast<GLchar*>(name));
      length = clampLength(length);
      GLint binding = 0;
      blockInt(GL_UNIFORM_BLOCK_BINDING, &binding);
      const uint32_t fixed[6] = {24, block, program, static_cast<uint32_t>(binding), alignment, padded(length)};
      send(YGL2_STATE_UNIFORM_BLOCK, fixed, sizeof fixed, length);

      GLint members = 0;
      blockInt(GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &members);
      if (members <= 0) continue;
      // Four bytes per index, multiplied in 64 bits so that a large member count cannot wrap. The
      // list stays in slot 1 for the whole member loop.
      auto* indices = reinterpret_cast<GLint*>(t_scratch[1].get(4ull * static_cast<uint32_t>(members)));
      if (!indices) return false;
      blockInt(GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, indices);
      for (GLint m = 0; m < members; ++m) {
        // The list holds uniform indices of the program, the same numbering `glGetActiveUniform`
        // takes, and not positions within the block.
        const GLuint x = static_cast<GLuint>(indices[m]);
        auto uniformInt = [&](GLenum pname) {
          GLint v = 0;
          drv.glGetActiveUniformsiv(program, 1, &x, pname, &v);
          return v;
        };
        // This length counts the NUL. A value below 1 is raised to 1, which keeps the limit on
        // `got` at 0 or more.
        GLint nameLength = uniformInt(GL_UNIFORM_NAME_LENGTH);
        if (nameLength < 1) nameLength = 1;
        // The 4 extra bytes leave room for the padding. For a length of 8 the buffer has 12 bytes,
        // `got` is at most 7 and the padded name takes 8.
        uint8_t* memberName = t_scratch[2].get(static_cast<uint64_t>(nameLength) + 4);
        if (!memberName) return false;
        GLsizei got = 0;
        GLint size = 0;
        GLenum type = 0;
        drv.glGetActiveUniform(program, x, nameLength, &got, &size, &type, reinterpret_cast<GLchar*>(memberName));
        if (got < 0) got = 0;
        if (got > nameLength - 1) got = nameLength - 1;
        const uint32_t fixed[11] = {44,
                                    x,
                                    program,
                                    static_cast<uint32_t>(size),
                                    type,
                                    static_cast<uint32_t>(uniformInt(GL_UNIFORM_BLOCK_INDEX)),
                                    static_cast<uint32_t>(uniformInt(GL_UNIFORM_OFFSET)),
                                    static_cast<uint32_t>(uniformInt(GL_UNIFORM_ARRAY_STRIDE)),
                                    static_cast<uint32_t>(uniformInt(GL_UNIFORM_MATRIX_STRIDE)),
                                    static_cast<uint32_t>(uniformInt(GL_UNIFORM_IS_ROW_MAJOR)),
                                    padded(got)};
        memset(memberName + got, 0, static_cast<size_t>(nameLength + 4 - got));
        const Y3DToolsPiece pieces[2] = {y3dPiece(fixed), y3dPiece(memberName, padded(got))};
        sendToken(flags, instance, YGL2_STATE_BLOCK_UNIFORM, pieces, 2);
      }
    }
    return true;
  }

  void varyings() {
    const GLint count = programInt(GL_TRANSFORM_FEEDBACK_VARYINGS);
    // The buffer mode belongs to the program as a whole and is repeated in each varying's token.
    const uint32_t mode = static_cast<uint32_t>(programInt(GL_TRANSFORM_FEEDBACK_BUFFER_MODE));
    for (GLint v = 0; v < count; ++v) {
      GLsizei length = 0;
      GLsizei size = 0;
      GLenum type = 0;
      drv.glGetTransformFeedbackVarying(program, static_cast<GLuint>(v), freshName(), &length, &size, &type,
                                        reinterpret_cast<GLchar*>(name));
      length = clampLength(length);
      const uint32_t fixed[7] = {28, static_cast<uint32_t>(v), program, mode, static_cast<uint32_t>(size), type,
                                 padded(length)};
      send(YGL2_STATE_TF_VARYING, fixed, sizeof fixed, length);
    }
  }
};

}  // namespace

void ygl2ToolsStateSendContextRecord(uint32_t flags, _YGL2ToolsState* instance, uint32_t id, uint32_t index) {
  sendRecord(flags, instance, false, id, index);
}

Y3D_EXPORT void ygl2ToolsStateSendGLContext(uint32_t flags, _YGL2ToolsState* instance) {
  if (!usable(instance)) return;
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  // Turns a negative limit into 0 before the cast; otherwise it would become a huge unsigned loop
  // count.
  auto count = [&](GLenum pname) {
    const GLint v = drv.integer(pname);
    return v > 0 ? static_cast<uint32_t>(v) : 0u;
  };
  auto each = [&](const uint32_t* ids, size_t count) {
    for (size_t i = 0; i < count; ++i) sendRecord(flags, instance, false, ids[i], 0);
  };
  const uint32_t first[] = {YGL2_STATE_ENABLES,        YGL2_STATE_LINE_WIDTH, YGL2_STATE_PIXEL_ALIGNMENT,
                            YGL2_STATE_POLYGON_OFFSET, YGL2_STATE_CULLING,    YGL2_STATE_BLENDING,
                            YGL2_STATE_MULTISAMPLING,  YGL2_STATE_DEPTH,      YGL2_STATE_STENCIL,
                            YGL2_STATE_ALPHA_TEST,     YGL2_STATE_COLOR,      YGL2_STATE_DRAW_BUFFERS};
  each(first, sizeof first / sizeof first[0]);
  const uint32_t units = count(GL_MAX_TEXTURE_IMAGE_UNITS);
  for (uint32_t u = 0; u < units; ++u) sendRecord(flags, instance, false, YGL2_STATE_TEXTURE_UNIT, u);
  const uint32_t bindings[] = {YGL2_STATE_ACTIVE_TEXTURE,       YGL2_STATE_BUFFER_BINDINGS, YGL2_STATE_RENDERBUFFER_BINDING,
                               YGL2_STATE_FRAMEBUFFER_BINDING,  YGL2_STATE_PROGRAM_BINDING, YGL2_STATE_VIEWPORT,
                               YGL2_STATE_SCISSOR};
  each(bindings, sizeof bindings / sizeof bindings[0]);
  const uint32_t attributes = count(GL_MAX_VERTEX_ATTRIBS);
  for (uint32_t a = 0; a < attributes; ++a) sendRecord(flags, instance, false, YGL2_STATE_VERTEX_ATTRIB, a);
  // Only binding points that hold a buffer are reported, so the log has gaps: with buffers at
  // points 0 and 3, just those two records go out.
  const uint32_t points = count(GL_MAX_UNIFORM_BUFFER_BINDINGS);
  for (uint32_t p = 0; p < points; ++p) {
    GLint buffer = 0;
    drv.glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, p, &buffer);
    if (buffer != 0) sendRecord(flags, instance, false, YGL2_STATE_UNIFORM_BUFFER, p);
  }
  sendRecord(flags, instance, false, YGL2_STATE_HINTS, 0);
}

// This and the senders for buffers, renderbuffers, shaders and samplers pass the object's name as
// the record argument and rely on the exact size match in `sendRecord`.
void ygl2ToolsStateSendTextureState(uint32_t flags, _YGL2ToolsState* instance, uint32_t texture) {
  sendRecord(flags, instance, true, YGL2_STATE_TEXTURE, texture);
}

void ygl2ToolsStateSendVBOState(uint32_t flags, _YGL2ToolsState* instance, uint32_t buffer) {
  sendRecord(flags, instance, true, YGL2_STATE_BUFFER, buffer);
}

void ygl2ToolsStateSendRBOState(uint32_t flags, _YGL2ToolsState* instance, uint32_t renderbuffer) {
  sendRecord(flags, instance, true, YGL2_STATE_RENDERBUFFER, renderbuffer);
}

// The second record is sent even when the first is not, for example because the name is no
// framebuffer.
void ygl2ToolsStateSendFBOState(uint32_t flags, _YGL2ToolsState* instance, uint32_t framebuffer) {
  sendRecord(flags, instance, true, YGL2_STATE_FRAMEBUFFER, framebuffer);
  // The draw buffers of the framebuffer bound now, whichever was asked for.
  sendRecord(flags, instance, false, YGL2_STATE_DRAW_BUFFERS, 0);
}

void ygl2ToolsStateSendShaderState(uint32_t flags, _YGL2ToolsState* instance, uint32_t shader) {
  sendRecord(flags, instance, true, YGL2_STATE_SHADER, shader);
}

void ygl2ToolsStateSendSamplerState(uint32_t flags, _YGL2ToolsState* instance, uint32_t sampler) {
  sendRecord(flags, instance, true, YGL2_STATE_SAMPLER, sampler);
}

void ygl2ToolsStateSendProgramState(uint32_t flags, _YGL2ToolsState* instance, uint32_t program) {
  if (!usable(instance)) return;
  // A program the tools made to stand in for an application program is never reported.
  uint32_t overrideProgram = 0, applicationProgram = 0;
  // The program is skipped when the table names a different application program for it. Asked for
  // 9 with application program 5, nothing is sent; with application program 9, or without an
  // object table, it is reported.
  if (instance->objects &&
      ygl2ToolsObjectsProgramBinding(instance->objects, program, &overrideProgram, &applicationProgram) &&
      applicationProgram != 0 && applicationProgram != program)
    return;
  const uint32_t size = ygl2ToolsDrvQueryObjectState(instance->drv, YGL2_STATE_PROGRAM, program, nullptr);
  // Words up to index 11 are read below, which takes 12 words or 48 bytes.
  if (size < 48) return;
  uint8_t* record = t_scratch[0].get(size);
  if (!record || ygl2ToolsDrvQueryObjectState(instance->drv, YGL2_STATE_PROGRAM, program, record) != size) return;
  const Y3DToolsPiece piece = y3dPiece(record, size);
  sendToken(flags, instance, YGL2_STATE_PROGRAM, &piece, 1);

  ProgramWriter w{flags, instance, ygl2ToolsDriverOf(instance), program};
  // What the record holds is read out before its buffer takes the names.
  const uint32_t uniformCount = word(record, 10), attributeCount = word(record, 11);
  // The name buffer is sized once for the longest name: the larger of two record words, raised by
  // the block and varying limits where those are greater.
  uint32_t longest = word(record, 6) > word(record, 7) ? word(record, 6) : word(record, 7);
  const GLint blockName = w.programInt(GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH);
  const GLint varyingName = w.programInt(GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH);
  if (blockName > 0 && static_cast<uint32_t>(blockName) > longest) longest = static_cast<uint32_t>(blockName);
  if (varyingName > 0 && static_cast<uint32_t>(varyingName) > longest) longest = static_cast<uint32_t>(varyingName);
  // The cap bounds the allocation and keeps the additions below from wrapping. Longer names are
  // cut by the size given to the driver.
  if (longest > 0x100000u) longest = 0x100000u;
  // Rounds up to hold the NUL and padding, then adds 4 spare bytes: a longest name of 10 gives 12
  // + 4 = 16.
  w.nameRoom = ((longest + 1u + 3u) & ~3u) + 4u;
  // Reuses the slot that held the record, so `record` is invalid from here on.
  w.name = t_scratch[0].get(w.nameRoom);
  if (!w.name) return;
  w.attributes(attributeCount);
  if (!w.uniforms(uniformCount)) return;
  if (!w.blocks()) return;
  w.varyings();
}

void ygl2ToolsStateSendVertexArrayObjectState(uint32_t flags, _YGL2ToolsState* instance, uint32_t vertexArray) {
  if (!usable(instance) || !instance->handle) return;
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  // Nothing is bound unless the binding can be read back and restored.
  if (!drv.has(&_YGL2ToolsDriverTable::glBindVertexArray) || !drv.has(&_YGL2ToolsDriverTable::glGetIntegerv)) return;
  // Binding a name that is not a vertex array fails, and the bound one would be reported under
  // the asked name.
  if (vertexArray != 0 && !drv.glIsVertexArray(vertexArray)) return;
  const GLint attributes = drv.integer(GL_MAX_VERTEX_ATTRIBS);
  // The attribute records describe whichever vertex array is bound, so the asked one is bound for
  // the loop and the previous one put back. A return added between the two binds would leave the
  // application's binding changed.
  const GLint previous = drv.integer(GL_VERTEX_ARRAY_BINDING);
  drv.glBindVertexArray(vertexArray);
  for (GLint a = 0; a < attributes; ++a)
    sendRecord(flags, instance, false, YGL2_STATE_VERTEX_ATTRIB, static_cast<uint32_t>(a));
  drv.glBindVertexArray(static_cast<GLuint>(previous));
}

void ygl2ToolsStateSendTransformFeedbackObjectState(uint32_t flags, _YGL2ToolsState* instance,
                                                    uint32_t transformFeedback) {
  if (!usable(instance) || !instance->handle) return;
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  using T = _YGL2ToolsDriverTable;
  // Nothing is bound unless the binding can be read back and restored and the bound object asked
  // whether it records.
  if (!drv.has(&T::glBindTransformFeedback) || !drv.has(&T::glGetIntegerv) || !drv.has(&T::glGetBooleanv)) return;
  // Name 0 is the default object and is exempt from the test, which answers false for it.
  if (transformFeedback != 0 && !drv.glIsTransformFeedback(transformFeedback)) return;
  const GLint previous = drv.integer(GL_TRANSFORM_FEEDBACK_BINDING);
  if (static_cast<uint32_t>(previous) != transformFeedback) {
    // While the bound object records (active, not paused) no other one can be bound.
    GLboolean active = 0, paused = 0;
    drv.glGetBooleanv(GL_TRANSFORM_FEEDBACK_ACTIVE, &active);
    drv.glGetBooleanv(GL_TRANSFORM_FEEDBACK_PAUSED, &paused);
    // Nothing is sent in this case, since the buffer bindings read below would be those of the
    // other object. A paused object does not prevent the change.
    if (active && !paused) return;
    drv.glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, transformFeedback);
  }
  sendRecord(flags, instance, true, YGL2_STATE_TRANSFORM_FEEDBACK, transformFeedback);
  const GLint points = drv.integer(GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS);
  // The indexed bindings belong to the object bound now, which is why it had to be bound first.
  // Points without a buffer are skipped.
  for (GLint p = 0; p < points; ++p) {
    GLint buffer = 0;
    drv.glGetIntegeri_v(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, static_cast<GLuint>(p), &buffer);
    if (buffer != 0) sendRecord(flags, instance, false, YGL2_STATE_TF_BUFFER, static_cast<uint32_t>(p));
  }
  // The same test as before the bind, so the previous object is restored exactly when it was
  // replaced.
  if (static_cast<uint32_t>(previous) != transformFeedback)
    drv.glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, static_cast<GLuint>(previous));
}

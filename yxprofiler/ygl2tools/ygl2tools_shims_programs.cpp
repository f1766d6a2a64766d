// The shims of the programs (the PROGRAMS rows of gl2.def): shaders, programs, uniforms, vertex
// attributes and transform feedback.
//
// Shader sources and binaries report the shader's state and data when shader capture is on; a
// link reports the program's before its token when program capture is on. Compile, link and
// validate record the status the driver gives. While the profiler has an override program
// standing in for the application's: glUseProgram binds it (with the use-override-programs
// switch on), every uniform call sets its value on both programs so that they stay in step, and a
// relink of the application's program drops the override.
#include <stdexcept>
#include <string>
#include <vector>
#include <string.h>
#include "ygl2tools.h"
#include "ygl2tools_shim.h"
#include "ygl2tools_util.h"

namespace {

uint8_t on(const uint8_t& field) { return y3dLoad(field); }

uint32_t statusOf(GLint value) { return value == GL_TRUE ? 1u : 0u; }

void sendShader(const YGL2Call& call, GLuint shader) {
  ygl2ToolsStateSendShaderState(call.flags, call.instance, shader);
  ygl2ToolsStateSendShaderData(call.flags, call.instance, shader);
}

// The record of the program bound now, when its override stands in for it.
YGL2ToolsPerProgramState* activeOverrideOfBound(const YGL2Call& call) {
  if (!ygl2ToolsObjectsAnyOverrideActive(call.instance->objects)) return nullptr;
  YGL2ToolsPerProgramState* record =
      ygl2ToolsObjectsFindProgram(call.instance->objects, ygl2ToolsShimBoundProgram(call.instance));
  return record && record->overrideActive && record->overrideProgram ? record : nullptr;
}

// What every uniform call does beyond its record: with an active override for the bound program
// the value goes to the application's program and, at the mapped location, to the override
// program (transform feedback paused around it when it runs); the override program stays bound
// only while the use-override-programs switch is on. Otherwise the call goes to the driver as the
// application made it.
struct YGL2UniformSetting : YGL2ShimHooks {
  GLint* location = nullptr;

  template <typename... A>
  bool before(YGL2Call&, GLint& asked, A&...) {
    location = &asked;
    return true;
  }
  template <typename F>
  void drive(const YGL2Call& call, F& driver) {
    YGL2ToolsPerProgramState* record = activeOverrideOfBound(call);
    if (!record) {
      driver();
      return;
    }
    const YGL2Driver drv = ygl2ToolsDriverOf(call.instance);
    const bool pause = drv.integer(GL_TRANSFORM_FEEDBACK_ACTIVE) && !drv.integer(GL_TRANSFORM_FEEDBACK_PAUSED);
    if (pause) drv.glPauseTransformFeedback();
    ygl2ToolsUseProgram(call.instance, record->program);
    driver();
    ygl2ToolsUseProgram(call.instance, record->overrideProgram);
    const GLint asked = *location;
    const int32_t mapped = ygl2ToolsObjectsGetOverrideUniform(record, asked);
    if (mapped != -1) {
      *location = mapped;
      driver();
      *location = asked;
    }
    if (!on(call.overrides().useOverridePrograms)) ygl2ToolsUseProgram(call.instance, record->program);
    if (pause) drv.glResumeTransformFeedback();
  }
};

// glUniform{1,2,3,4}{f,i}[v]: the uniform record of the utilities; the scalar forms' values go in
// order into a small array.
template <uint32_t Components, uint32_t BaseType, bool Vector>
struct YGL2UniformHooks : YGL2UniformSetting {
  template <typename T, typename... V>
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLint location, T first, V... rest) {
    static_assert(Vector || sizeof...(V) + 1 == Components, "a scalar form records its values");
    static_assert(sizeof(T) == 4, "a scalar form's values are 32-bit words");
    static_assert(BaseType == GL_FLOAT || BaseType == GL_INT || BaseType == GL_UNSIGNED_INT, "a uniform base type");
    // The uniform record of the utilities, filled here and handed to the writer as its two pieces
    // (the same bytes and count of writes), without the utilities' generic path at every call.
    if (!call.core) return;
    const T values[Components] = {first, rest...};
    const uint32_t fixed[6] = {24, ygl2ToolsShimBoundProgram(call.instance), static_cast<uint32_t>(location),
                               Components, 1, 0};
    const Y3DToolsPiece pieces[2] = {y3dPiece(fixed), y3dPadded(values, sizeof(values))};
    y3dToolsLogToken(call.core, call.flags, id, y3dInstanceWord(call.instance), pieces, 2);
  }
  template <typename T>
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLint location, GLsizei count,
              const T* values) {
    ygl2ToolsSendUniformRecord(call.instance, call.flags, id, values, BaseType, location, Components, count, 1,
                               ygl2ToolsShimBoundProgram(call.instance));
  }
};

// glUniformMatrix{2,3,4}fv and the non-square forms: {24, bound program, location, columns,
// count, transpose} and count matrices of columns x rows floats (none for a count of 0 or below).
template <uint32_t Columns, uint32_t Rows>
struct YGL2MatrixHooks : YGL2UniformSetting {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLint location, GLsizei count,
              GLboolean transpose, const GLfloat* value) {
    const YGL2Block block{value, value ? ygl2ToolsBlockBytes(count, Columns * Rows * 4u) : 0u};
    ygl2ToolsWriteWords(call, id, &block, 1, ygl2ToolsShimBoundProgram(call.instance), location, Columns, count,
                        transpose);
  }
};

// glCompileShader, glValidateProgram: the status the driver gives after the call, last.
template <GLenum Status, bool Shader>
struct YGL2StatusHooks : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block* blocks, uint32_t blockCount, GLuint name) {
    const YGL2Driver drv = ygl2ToolsDriverOf(call.instance);
    GLint value = GL_FALSE;
    if (Shader)
      drv.glGetShaderiv(name, Status, &value);
    else
      drv.glGetProgramiv(name, Status, &value);
    ygl2ToolsWriteWords(call, id, blocks, blockCount, name, statusOf(value));
  }
};

}  // namespace

// Token {20, shader, count, strings pointer, lengths pointer}; the source travels in the shader
// data of the capture.
template <>
struct YGL2Hooks<YGL2_SLOT_glShaderSource> : YGL2ShimHooks {
  template <typename... A>
  void after(const YGL2Call& call, GLuint& shader, A&...) {
    if (on(call.logging().shaderSources)) sendShader(call, shader);
  }
};

// Token {24, n, shaders pointer, binary format, binary pointer, length}; each shader's state and
// data follow with shader capture on.
template <>
struct YGL2Hooks<YGL2_SLOT_glShaderBinary> : YGL2ShimHooks {
  template <typename... A>
  void after(const YGL2Call& call, GLsizei& count, const GLuint*& shaders, A&...) {
    if (!on(call.logging().shaderSources) || count < 1 || !shaders) return;
    for (GLsizei i = 0; i < count; ++i) sendShader(call, shaders[i]);
  }
};

template <>
struct YGL2Hooks<YGL2_SLOT_glCompileShader> : YGL2StatusHooks<GL_COMPILE_STATUS, true> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glValidateProgram> : YGL2StatusHooks<GL_VALIDATE_STATUS, false> {};

// Token {12, program, link status}, after the program's state and data with program capture on
// (whatever the log flags). A relink drops the program's override: when the override program is
// the one bound, the application's program is bound again first.
template <>
struct YGL2Hooks<YGL2_SLOT_glLinkProgram> : YGL2StatusHooks<GL_LINK_STATUS, false> {
  GLuint program = 0;

  bool before(YGL2Call&, GLuint& asked) {
    program = asked;
    return true;
  }
  template <typename F>
  void drive(const YGL2Call& call, F& driver) {
    driver();
    if (!on(call.logging().programContents)) return;
    ygl2ToolsStateSendProgramState(call.flags, call.instance, program);
    ygl2ToolsStateSendProgramData(call.flags, call.instance, program);
  }
  void after(const YGL2Call& call, GLuint&) {
    _YGL2ToolsObjectsState* objects = call.instance->objects;
    if (!ygl2ToolsObjectsAnyOverrideActive(objects)) return;
    YGL2ToolsPerProgramState* record = ygl2ToolsObjectsFindProgram(objects, program);
    if (!record || !record->overrideActive || record->program != program) return;
    // The program bound as the driver has it (the bound-program utility answers the application's
    // program for its override).
    const YGL2Driver drv = ygl2ToolsDriverOf(call.instance);
    if (record->overrideProgram && static_cast<GLuint>(drv.integer(GL_CURRENT_PROGRAM)) == record->overrideProgram)
      ygl2ToolsUseProgram(call.instance, program);
    ygl2ToolsObjectsRevertProgramOverride(objects, program);
  }
};

// Token {8, program as the application gave it}; with the use-override-programs switch on, a
// program whose override is active is replaced by its override program for the driver.
template <>
struct YGL2Hooks<YGL2_SLOT_glUseProgram> : YGL2ShimHooks {
  GLuint* program = nullptr;

  bool before(YGL2Call&, GLuint& asked) {
    program = &asked;
    return true;
  }
  template <typename F>
  void drive(const YGL2Call& call, F& driver) {
    const GLuint asked = *program;
    if (asked && on(call.overrides().useOverridePrograms) && ygl2ToolsObjectsAnyOverrideActive(call.instance->objects)) {
      YGL2ToolsPerProgramState* record = ygl2ToolsObjectsFindProgram(call.instance->objects, asked);
      if (record && record->overrideActive && record->overrideProgram && record->program == asked)
        *program = record->overrideProgram;
    }
    // Whatever the driver made of it (an error keeps the program that was current), the kept
    // answer is asked again.
    ygl2ToolsForgetCurrentProgram(call.instance);
    driver();
    *program = asked;
  }
};

#define YGL2_UNIFORM_HOOKS(name, components, base, vector) \
  template <>                                              \
  struct YGL2Hooks<YGL2_SLOT_##name> : YGL2UniformHooks<components, base, vector> {};
YGL2_UNIFORM_HOOKS(glUniform1f, 1, GL_FLOAT, false)
YGL2_UNIFORM_HOOKS(glUniform2f, 2, GL_FLOAT, false)
YGL2_UNIFORM_HOOKS(glUniform3f, 3, GL_FLOAT, false)
YGL2_UNIFORM_HOOKS(glUniform4f, 4, GL_FLOAT, false)
YGL2_UNIFORM_HOOKS(glUniform1i, 1, GL_INT, false)
YGL2_UNIFORM_HOOKS(glUniform2i, 2, GL_INT, false)
YGL2_UNIFORM_HOOKS(glUniform3i, 3, GL_INT, false)
YGL2_UNIFORM_HOOKS(glUniform4i, 4, GL_INT, false)
YGL2_UNIFORM_HOOKS(glUniform1fv, 1, GL_FLOAT, true)
YGL2_UNIFORM_HOOKS(glUniform2fv, 2, GL_FLOAT, true)
YGL2_UNIFORM_HOOKS(glUniform3fv, 3, GL_FLOAT, true)
YGL2_UNIFORM_HOOKS(glUniform4fv, 4, GL_FLOAT, true)
YGL2_UNIFORM_HOOKS(glUniform1iv, 1, GL_INT, true)
YGL2_UNIFORM_HOOKS(glUniform2iv, 2, GL_INT, true)
YGL2_UNIFORM_HOOKS(glUniform3iv, 3, GL_INT, true)
YGL2_UNIFORM_HOOKS(glUniform4iv, 4, GL_INT, true)
YGL2_UNIFORM_HOOKS(glUniform1ui, 1, GL_UNSIGNED_INT, false)
YGL2_UNIFORM_HOOKS(glUniform2ui, 2, GL_UNSIGNED_INT, false)
YGL2_UNIFORM_HOOKS(glUniform3ui, 3, GL_UNSIGNED_INT, false)
YGL2_UNIFORM_HOOKS(glUniform4ui, 4, GL_UNSIGNED_INT, false)
YGL2_UNIFORM_HOOKS(glUniform1uiv, 1, GL_UNSIGNED_INT, true)
YGL2_UNIFORM_HOOKS(glUniform2uiv, 2, GL_UNSIGNED_INT, true)
YGL2_UNIFORM_HOOKS(glUniform3uiv, 3, GL_UNSIGNED_INT, true)
YGL2_UNIFORM_HOOKS(glUniform4uiv, 4, GL_UNSIGNED_INT, true)
#undef YGL2_UNIFORM_HOOKS

#define YGL2_MATRIX_HOOKS(name, columns, rows) \
  template <>                                  \
  struct YGL2Hooks<YGL2_SLOT_##name> : YGL2MatrixHooks<columns, rows> {};
YGL2_MATRIX_HOOKS(glUniformMatrix2fv, 2, 2)
YGL2_MATRIX_HOOKS(glUniformMatrix3fv, 3, 3)
YGL2_MATRIX_HOOKS(glUniformMatrix4fv, 4, 4)
YGL2_MATRIX_HOOKS(glUniformMatrix2x3fv, 2, 3)
YGL2_MATRIX_HOOKS(glUniformMatrix2x4fv, 2, 4)
YGL2_MATRIX_HOOKS(glUniformMatrix3x2fv, 3, 2)
YGL2_MATRIX_HOOKS(glUniformMatrix3x4fv, 3, 4)
YGL2_MATRIX_HOOKS(glUniformMatrix4x2fv, 4, 2)
YGL2_MATRIX_HOOKS(glUniformMatrix4x3fv, 4, 3)
#undef YGL2_MATRIX_HOOKS

// glVertexAttrib{1,2,3,4}f[v]: the generic attribute record {28, index, components, x, y, z, w},
// 0.0 for what the call does not set; the vector forms read as many values as their name says.
template <uint32_t Components>
struct YGL2VertexAttribHooks : YGL2ShimHooks {
  template <typename... F>
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLuint index, F... given) {
    static_assert(sizeof...(F) == Components, "a scalar form gives each value");
    const float values[4] = {static_cast<float>(given)...};
    send(call, id, index, values);
  }
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLuint index, const GLfloat* v) {
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (v)
      for (uint32_t k = 0; k < Components; ++k) values[k] = v[k];
    send(call, id, index, values);
  }
  static void send(const YGL2Call& call, uint32_t id, GLuint index, const float* values) {
    ygl2ToolsUtilSendVertexAttribAPICmdToken(call.instance, call.flags, id, index, Components, values[0],
                                             Components > 1 ? values[1] : 0.0f, Components > 2 ? values[2] : 0.0f,
                                             Components > 3 ? values[3] : 0.0f);
  }
};
template <>
struct YGL2Hooks<YGL2_SLOT_glVertexAttrib1f> : YGL2VertexAttribHooks<1> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glVertexAttrib1fv> : YGL2VertexAttribHooks<1> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glVertexAttrib2f> : YGL2VertexAttribHooks<2> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glVertexAttrib2fv> : YGL2VertexAttribHooks<2> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glVertexAttrib3f> : YGL2VertexAttribHooks<3> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glVertexAttrib3fv> : YGL2VertexAttribHooks<3> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glVertexAttrib4f> : YGL2VertexAttribHooks<4> {};
template <>
struct YGL2Hooks<YGL2_SLOT_glVertexAttrib4fv> : YGL2VertexAttribHooks<4> {};

// glVertexAttribPointer {32, buffer bound to GL_ARRAY_BUFFER, index, size, type, normalized,
// stride, pointer}: the buffer the pointer then indexes.
template <>
struct YGL2Hooks<YGL2_SLOT_glVertexAttribPointer> : YGL2ShimHooks {
  template <typename... W>
  void record(const YGL2Call& call, uint32_t id, const YGL2Block* blocks, uint32_t count, W... words) {
    const GLint buffer = ygl2ToolsDriverOf(call.instance).integer(GL_ARRAY_BUFFER_BINDING);
    ygl2ToolsWriteWords(call, id, blocks, count, buffer, words...);
  }
};

// glUniformBlockBinding: with an active override for the program named (not the bound one), the
// binding reaches the override's block too, transform feedback paused around it when it runs.
template <>
struct YGL2Hooks<YGL2_SLOT_glUniformBlockBinding> : YGL2ShimHooks {
  GLuint program = 0, block = 0, binding = 0;
  bool before(YGL2Call&, GLuint& p, GLuint& b, GLuint& to) {
    program = p;
    block = b;
    binding = to;
    return true;
  }
  template <typename F>
  void drive(const YGL2Call& call, F& driver) {
    YGL2ToolsPerProgramState* record = nullptr;
    if (ygl2ToolsObjectsAnyOverrideActive(call.instance->objects))
      record = ygl2ToolsObjectsFindProgram(call.instance->objects, program);
    if (!record || !record->overrideActive || !record->overrideProgram || record->program != program) {
      driver();
      return;
    }
    const YGL2Driver drv = ygl2ToolsDriverOf(call.instance);
    const bool pause = drv.integer(GL_TRANSFORM_FEEDBACK_ACTIVE) && !drv.integer(GL_TRANSFORM_FEEDBACK_PAUSED);
    if (pause) drv.glPauseTransformFeedback();
    driver();
    const uint32_t mapped = ygl2ToolsObjectsGetOverrideUniformBlock(record, block);
    if (mapped != 0xFFFFFFFFu) drv.glUniformBlockBinding(record->overrideProgram, mapped, binding);
    if (pause) drv.glResumeTransformFeedback();
  }
};

// glTransformFeedbackVaryings {20, program, count, varyings, bufferMode}, then the lengths of the
// names (count words) and the names one after the other without terminators, padded to 4.
template <>
struct YGL2Hooks<YGL2_SLOT_glTransformFeedbackVaryings> : YGL2ShimHooks {
  void record(const YGL2Call& call, uint32_t id, const YGL2Block*, uint32_t, GLuint program, GLsizei count,
              const GLchar* const* varyings, GLenum bufferMode) {
    const auto fixed = y3dSizedRecord(program, count, varyings, bufferMode);
    if (!varyings || count <= 0) {
      ygl2ToolsWriteAPIToken(call, id, fixed.data(), static_cast<uint32_t>(sizeof(fixed)));
      return;
    }
    // Sizes in 64 bits; names that do not fit a token, or memory that cannot be had, leave the
    // fixed part alone.
    std::vector<uint32_t> lengths;
    std::string names;
    uint64_t total = 0;
    try {
      lengths.assign(static_cast<size_t>(count), 0);
      for (GLsizei k = 0; k < count; ++k)
        if (varyings[k]) total += lengths[static_cast<size_t>(k)] = static_cast<uint32_t>(strnlen(varyings[k], 0x10000));
      if (total + 4ull * static_cast<uint64_t>(count) > 0x7FFFFFFFull) throw std::length_error("varyings");
      names.reserve(static_cast<size_t>(total));
      for (GLsizei k = 0; k < count; ++k)
        if (varyings[k]) names.append(varyings[k], lengths[static_cast<size_t>(k)]);
    } catch (const std::exception&) {
      ygl2ToolsWriteAPIToken(call, id, fixed.data(), static_cast<uint32_t>(sizeof(fixed)));
      return;
    }
    const YGL2Block blocks[2] = {{lengths.data(), static_cast<uint32_t>(lengths.size() * 4)},
                                 {names.data(), static_cast<uint32_t>(names.size())}};
    ygl2ToolsWriteAPIToken(call, id, fixed.data(), static_cast<uint32_t>(sizeof(fixed)), blocks, 2);
  }
};

// glProgramBinaryOES {20, program, binaryFormat, binary, length}: the driver first, then, with
// program capture on, the program's state and data, then the record (without the binary).
template <>
struct YGL2Hooks<YGL2_SLOT_glProgramBinaryOES> : YGL2ShimHooks {
  GLuint program = 0;
  bool before(YGL2Call&, GLuint& asked, GLenum&, const void*&, GLint&) {
    program = asked;
    return true;
  }
  template <typename F>
  void drive(const YGL2Call& call, F& driver) {
    driver();
    if (!call.flags || !on(call.logging().programContents)) return;
    ygl2ToolsStateSendProgramState(call.flags, call.instance, program);
    ygl2ToolsStateSendProgramData(call.flags, call.instance, program);
  }
};

#define YGL2_AREA_PROGRAMS(...) __VA_ARGS__
#include "ygl2tools_shim_rows.h"

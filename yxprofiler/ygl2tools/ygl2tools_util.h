// Utilities the GL ES 2/3 layer's shims, sync step and writers share, by file:
//   ygl2tools_util.cpp          sizes and shapes of GL enums, the span of an index array,
//                               bound-object and program queries, uniform values, the client vertex
//                               arrays, the invalid texture;
//   ygl2tools_util_replies.cpp  the two replies to profiler requests (shader statistics, version
//                               statistics);
//   ygl2tools_util_reports.cpp  the uniform and vertex-attribute API records and the object
//                               reports (bound texture or buffer, every object of a kind).
//
// Every driver call goes through the instance's driver view (ygl2ToolsDriverOf).
// Counts coming from the application are signed: a count below 0 (or a size that does not fit)
// gives an empty block or a zero size, never a read of client memory.
#ifndef YGL2TOOLS_UTIL_H
#define YGL2TOOLS_UTIL_H

#include <stdint.h>

#include "y3dtools_export.h"
#include "ygl2tools.h"

// One integer of a program (glGetProgramiv); 0 when the driver does not answer.
// Whether the instance's context is GL ES 3.0 or later (its version string, read once).
bool ygl2ToolsContextIsES3(_YGL2ToolsState* instance, const YGL2Driver& drv);

inline GLint ygl2ToolsUtilProgramInt(const YGL2Driver& drv, GLuint program, GLenum pname) {
  GLint value = 0;
  drv.glGetProgramiv(program, pname, &value);
  return value;
}

// ---- enum and size routines (no instance, no driver call) ----

// Bytes per component of a vertex attribute type; 0 for a type that is not an attribute type.
Y3D_EXPORT uint32_t ygl2ToolsUtilGetVtxAttribWidth(uint32_t type);

// Base type (GL_FLOAT, GL_INT, GL_UNSIGNED_INT or GL_BOOL), rows (components per column) and
// columns of a uniform type: 1 for a known type, 0 (outputs untouched) otherwise. Every output
// may be null.
Y3D_EXPORT uint32_t ygl2ToolsUtilGetUniformTypeInfo(uint32_t type, uint32_t* baseType, uint32_t* rows,
                                                    uint32_t* columns);

// Blocks of `block` texels that cover `size` texels: (size + block - 1) / block, 0 for a block of
// 0 (and for a size below 1).
Y3D_EXPORT int32_t ygl2ToolsUtilGetASTCBlockDimension(int32_t size, int32_t block);

// Byte size of one texture image; 0 for a combination without a known size and for an image
// whose size does not fit in 32 bits.
Y3D_EXPORT uint32_t ygl2ToolsUtilGetTextureSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                                                uint32_t internalFormat, uint32_t type);

// Bytes of `count` indices of an index type (GL_UNSIGNED_BYTE 1, GL_UNSIGNED_SHORT 2,
// GL_UNSIGNED_INT 4), computed in 64 bits; 0 for any other type and for a count below 1.
Y3D_EXPORT uint64_t ygl2ToolsUtilGetIndexArraySize(int64_t count, uint32_t type);

// ---- driver queries ----

// GL_VERTEX_ATTRIB_ARRAY_ENABLED of the attribute is non-zero (1), else 0.
Y3D_EXPORT uint32_t ygl2ToolsUtilGetVtxArrayEnabled(_YGL2ToolsState* instance, uint32_t index);

// The location of the program's active attribute `index`; 0xFFFFFFFF for program 0, an index
// outside [0, GL_ACTIVE_ATTRIBUTES) or an attribute without a location.
Y3D_EXPORT uint32_t ygl2ToolsUtilGetVtxAttribLocationFromIndex(_YGL2ToolsState* instance, uint32_t program,
                                                               int32_t index);

// GL_LINK_STATUS of the program is non-zero (1); 0 for program 0.
Y3D_EXPORT uint32_t ygl2ToolsUtilGetProgramLinkStatus(_YGL2ToolsState* instance, uint32_t program);

// GL_CURRENT_PROGRAM, with a bound override program mapped back to the application program it
// stands for; 0 when none is bound.
Y3D_EXPORT uint32_t ygl2ToolsUtilGetBoundProgram(_YGL2ToolsState* instance);

// The texture bound to the target on the active unit (GL_TEXTURE_2D, GL_TEXTURE_3D,
// GL_TEXTURE_2D_ARRAY, GL_TEXTURE_CUBE_MAP and its six faces, GL_TEXTURE_EXTERNAL_OES); 0 for
// any other target.
Y3D_EXPORT uint32_t ygl2ToolsUtilGetBoundTexture(_YGL2ToolsState* instance, uint32_t target);

// The buffer bound to the target (array, element array, pixel pack and unpack, uniform,
// transform feedback, copy read and write); 0 for any other target.
Y3D_EXPORT uint32_t ygl2ToolsUtilGetBoundVBO(_YGL2ToolsState* instance, uint32_t target);

// For the enabled attribute arrays of the bound program: *fromBuffer = 1 when one takes its data
// from a buffer object, *fromClient = 1 when one takes it from client memory. With no program
// bound both outputs keep what the caller put there; otherwise each non-null output is written.
Y3D_EXPORT void ygl2ToolsUtilClassifyVertexAttribs(_YGL2ToolsState* instance, uint8_t* fromBuffer, uint8_t* fromClient);

// The values of the program's active uniform `index`, every array element: answers their byte
// size (rows x columns x 4 x array size), 0 for a uniform without a location, of an unknown type
// or whose size does not fit in 32 bits. Location, rows, columns and base type go to the non-null
// outputs. With `values` null only the size is answered; otherwise `values` must hold that many
// bytes. An array element that has no location of its own reads as zero bytes.
Y3D_EXPORT uint32_t ygl2ToolsUtilGetUniformData(_YGL2ToolsState* instance, uint32_t program, uint32_t index,
                                                void* values, int32_t* location, uint32_t* rows, uint32_t* columns,
                                                uint32_t* baseType);

// The number of vertices from 0 that an indexed draw can touch: the largest of the first `count`
// indices plus 1 (in 32 bits). The indices are reached through the driver's index-buffer lock, so
// with an element array buffer bound `indices` is an offset into it and only the buffer's own
// bytes are read. GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT and GL_UNSIGNED_INT only (any other type
// answers 0 and reads nothing); a count below 1 answers 1; no index data answers 0. While
// GL_PRIMITIVE_RESTART_FIXED_INDEX is enabled the restart index (all bits set) is not a vertex.
Y3D_EXPORT uint32_t ygl2ToolsUtilGetIndexSpan(_YGL2ToolsState* instance, int32_t count, uint32_t type,
                                              const void* indices);

// ---- replies to profiler requests (log channel 0, whatever the log flags) ----

// Builds a program from the two sources and sends the shader-statistics reply 0x04020043. A null
// source builds nothing: the reply has status 0 and empty texts but the device's.
Y3D_EXPORT void ygl2ToolsUtilRetShaderStats(_YGL2ToolsState* instance, uint32_t tag, const char* vertexSource,
                                            uint32_t vertexLength, const char* fragmentSource, uint32_t fragmentLength);

// Sends the version-statistics reply 0x0402004A: {8, 345} and the 345 {token id, fixed size}.
Y3D_EXPORT void ygl2ToolsUtilRetVersionStats(_YGL2ToolsState* instance);

// ---- API records ----

// The glUniform{1,2,3,4}{f,i,ui}[v] record {24, bound program, location, components, count,
// v-form} + components x count values. A base type other than GL_FLOAT, GL_INT and
// GL_UNSIGNED_INT writes nothing; a count below 0 or a block that does not fit in 32 bits writes
// the fixed part with an empty block. `mask` is the call's log flags.
Y3D_EXPORT void ygl2ToolsUtilSendUniformAPICmdToken(_YGL2ToolsState* instance, uint32_t mask, uint32_t id,
                                                    const void* values, uint32_t baseType, int32_t location,
                                                    uint32_t components, int32_t count, uint32_t vForm);

// The glVertexAttrib{1,2,3,4}f[v] record {28, index, components, x, y, z, w}.
Y3D_EXPORT void ygl2ToolsUtilSendVertexAttribAPICmdToken(_YGL2ToolsState* instance, uint32_t mask, uint32_t id,
                                                         uint32_t index, uint32_t components, float x, float y, float z,
                                                         float w);

// ---- reports ----

// The data of each enabled client-memory attribute array of the bound program for vertices
// [first, first + count).
Y3D_EXPORT void ygl2ToolsUtilSendVertexArrays(_YGL2ToolsState* instance, uint32_t mask, int32_t first, int32_t count);

// State, then data (one level), of the texture bound to the target; dataGiven 0 sends zero bytes
// in place of the pixels.
Y3D_EXPORT void ygl2ToolsUtilSendCurrentTexture(_YGL2ToolsState* instance, uint32_t mask, int32_t level,
                                                uint32_t target, uint8_t dataGiven);

// State, then data, of the buffer bound to the target.
Y3D_EXPORT void ygl2ToolsUtilSendCurrentBufferObject(_YGL2ToolsState* instance, uint32_t mask, uint32_t target,
                                                     uint8_t dataGiven);

// State and/or contents of every object of the kind given by its state id (0x04030017 textures,
// 0x04030019 buffers, 0x0403001B renderbuffers, 0x0403001D framebuffers, 0x0403001F shaders,
// 0x04030021 programs, 0x04030027 samplers, 0x04030029 vertex arrays, 0x0403002E transform
// feedbacks), per name in the driver's order, the state first; any other id sends nothing.
Y3D_EXPORT void ygl2ToolsUtilSendObjectVector(_YGL2ToolsState* instance, uint32_t mask, uint32_t stateId,
                                              uint8_t states, uint8_t contents);

// One white texel (1x1 GL_RGBA/GL_UNSIGNED_BYTE, 0xFFFFFFFF) at level 0 of the texture bound to
// the target (each cube face; 1x1x1 for GL_TEXTURE_3D), nearest filtering.
Y3D_EXPORT void ygl2ToolsUtilLoadInvalidTexture(_YGL2ToolsState* instance, uint32_t target);

#endif

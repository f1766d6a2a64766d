// The GL ES 2/3 tools layer inside the library: the instance record, its request blocks and the
// functions its parts call one another by.
#ifndef YGL2TOOLS_H
#define YGL2TOOLS_H

#include <stddef.h>
#include <stdint.h>

#include "Y3DToolsBuffer.h"
#include "YGL2ToolsAPIDrvIndirectPrototypes.h"
#include "y3dtools.h"
#include "y3dtools_atomic.h"
#include "y3dtools_guards.h"
#include "y3dtools_token_writer.h"
#include "ystream_gl2.h"

// ---- the request blocks ----
// Y(type, field): the fields in order. Everything is a u8 switch (0 off, 1 on) unless it is a
// u32. The socket thread writes the requested copy inside the core critical section; the sync
// step copies it over the applied one, which the shims read without a lock (atomically, field by
// field).

#define YGL2_OVERRIDE_BLOCK_FIELDS(Y)       \
  Y(uint8_t, overridesChanged)              \
  Y(uint8_t, skipAllGPUWork)                \
  Y(uint8_t, skipArrayDraws)                \
  Y(uint8_t, skipIndexedDraws)              \
  Y(uint8_t, skipDrawsWithBufferAttribs)    \
  Y(uint8_t, skipDrawsWithoutBufferAttribs) \
  Y(uint8_t, clearDropColor)                \
  Y(uint8_t, clearDropDepth)                \
  Y(uint8_t, clearDropStencil)              \
  Y(uint8_t, skipReadPixels)                \
  Y(uint8_t, skipFinish)                    \
  Y(uint8_t, skipFlush)                     \
  Y(uint8_t, textureSizeOverride)           \
  Y(uint32_t, textureWidth)                 \
  Y(uint32_t, textureHeight)                \
  Y(uint8_t, textureFilterOverride)         \
  Y(uint32_t, textureMinFilter)             \
  Y(uint32_t, textureMagFilter)             \
  Y(uint8_t, cullingOff)                    \
  Y(uint8_t, cullFrontAndBack)              \
  Y(uint8_t, cullFront)                     \
  Y(uint8_t, cullBack)                      \
  Y(uint8_t, scissor1x1)                    \
  Y(uint8_t, viewport1x1)                   \
  Y(uint8_t, blendingOff)                   \
  Y(uint8_t, stencilTestOff)                \
  Y(uint8_t, stencilFuncNever)              \
  Y(uint8_t, depthTestOff)                  \
  Y(uint8_t, depthFuncNever)                \
  Y(uint8_t, colorWritesOff)                \
  Y(uint8_t, multisamplingOff)              \
  Y(uint8_t, useOverridePrograms)           \
  Y(uint8_t, fastestTextureCompressionHint) \
  Y(uint8_t, driverControl2)                \
  Y(uint8_t, driverControl0)                \
  Y(uint8_t, driverControl1)                \
  Y(uint8_t, writeOnlyRendering)            \
  Y(uint8_t, gpuPowerControl)

// The recording switch sets every field from textureContents to transformFeedbackStates.
#define YGL2_LOGGING_BLOCK_FIELDS(Y)   \
  Y(uint8_t, apiTokens)                \
  Y(uint8_t, drawTokens)               \
  Y(uint8_t, contextWithDraws)         \
  Y(uint8_t, textureContents)          \
  Y(uint8_t, clientArrays)             \
  Y(uint8_t, bufferContents)           \
  Y(uint8_t, shaderSources)            \
  Y(uint8_t, programContents)          \
  Y(uint8_t, oneShotContext)           \
  Y(uint8_t, oneShotTextureStates)     \
  Y(uint8_t, oneShotTextureContents)   \
  Y(uint8_t, oneShotBufferStates)      \
  Y(uint8_t, oneShotBufferContents)    \
  Y(uint8_t, oneShotFramebufferStates) \
  Y(uint8_t, oneShotRenderbufferStates)   \
  Y(uint8_t, oneShotRenderbufferContents) \
  Y(uint8_t, oneShotShaderStates)      \
  Y(uint8_t, oneShotShaderContents)    \
  Y(uint8_t, oneShotProgramStates)     \
  Y(uint8_t, oneShotProgramContents)   \
  Y(uint8_t, oneShotSamplerStates)     \
  Y(uint8_t, oneShotVertexArrayStates) \
  Y(uint8_t, oneShotTransformFeedbackStates) \
  Y(uint8_t, oneTexture)               \
  Y(uint32_t, oneTextureName)          \
  Y(uint8_t, oneBuffer)                \
  Y(uint32_t, oneBufferName)           \
  Y(uint8_t, oneRenderbuffer)          \
  Y(uint32_t, oneRenderbufferName)     \
  Y(uint8_t, oneShader)                \
  Y(uint32_t, oneShaderName)           \
  Y(uint8_t, oneProgram)               \
  Y(uint32_t, oneProgramName)          \
  Y(uint8_t, versionStats)

#define YGL2_BLOCK_MEMBER(type, field) type field;
struct YGL2ToolsOverrideBlock {
  YGL2_OVERRIDE_BLOCK_FIELDS(YGL2_BLOCK_MEMBER)
};
struct YGL2ToolsLoggingBlock {
  YGL2_LOGGING_BLOCK_FIELDS(YGL2_BLOCK_MEMBER)
};
#undef YGL2_BLOCK_MEMBER

// Field by field with relaxed atomic loads and stores (the shims read the applied copy while a
// sync on another thread may write it).
void ygl2ToolsCopyBlock(YGL2ToolsOverrideBlock& to, const YGL2ToolsOverrideBlock& from);
void ygl2ToolsCopyBlock(YGL2ToolsLoggingBlock& to, const YGL2ToolsLoggingBlock& from);
// Decides, once per change of the applied overrides, what the draws must look at in them on every
// call (whether any switch that drops draws is on). Whoever writes appliedOverrides calls it.
Y3D_EXPORT void ygl2ToolsNoteAppliedOverrides(_YGL2ToolsState* instance);

// The application's pipeline state that the overrides replace (kept to put it back).
struct YGL2ToolsSavedState {
  uint8_t cullingEnabled;
  uint32_t cullFaceMode;
  uint8_t scissorTestEnabled;
  int32_t scissorBox[4];
  int32_t viewport[4];
  uint8_t viewportKnown;
  uint8_t stencilTestEnabled;
  uint32_t stencilFunc[2];  // front, back
  int32_t stencilRef[2];
  uint32_t stencilValueMask[2];
  uint8_t blendingEnabled;
  uint8_t depthTestEnabled;
  uint32_t depthFunc;
  uint8_t colorWriteMask[4];
  uint8_t multisamplingEnabled;
  uint32_t textureCompressionHint;
  uint8_t writeOnlyRenderingEnabled;
  // 1 once the fields hold the application's values read from the driver (at connect, or at the
  // first apply or withheld call after the shims were selected); 0 again after a disconnect.
  uint8_t snapshotTaken;
  // 1 while the apply step has left forced pipeline state in the driver.
  uint8_t overridesInEffect;
};

struct YGL2ToolsDrvState;
struct _YGL2ToolsObjectsState;

// ---- the instance: one per driver GL context ----
struct _YGL2ToolsState {
  _YGL2ToolsState* next;
  _YGL2ToolsState* previous;
  _Y3DToolsState* core;
  uint64_t threadId;       // atomic: rewritten by the EGL layer's eglMakeCurrent
  uint64_t handle;         // the driver context handle; its low 32 bits are the instance id
  uint32_t eglContext;     // atomic, as threadId
  uint32_t readSurface;
  uint32_t drawSurface;
  uint8_t overrideDirty;   // atomic
  YGL2ToolsOverrideBlock requestedOverrides;
  YGL2ToolsOverrideBlock appliedOverrides;
  uint8_t drawDrops;       // atomic: a switch that drops draws is on in appliedOverrides (set with it)
  YGL2ToolsSavedState saved;
  uint8_t loggingDirty;    // atomic
  YGL2ToolsLoggingBlock requestedLogging;
  YGL2ToolsLoggingBlock appliedLogging;
  uint8_t connectApplied;
  uint8_t connectRequested;  // atomic
  YGL2ToolsDrvState* drv;
  uint64_t* extensionHashes;
  _YGL2ToolsObjectsState* objects;
  uint32_t refCount;
  uint64_t drawCounter;        // atomic
  uint32_t binConfigCounter;   // atomic
  // Bit 0 GL_ANY_SAMPLES_PASSED, bit 1 GL_ANY_SAMPLES_PASSED_CONSERVATIVE: the target's last begin
  // was dropped in per-draw mode, so its end is dropped too.
  uint8_t occlusionDropped;    // touched by the context's own thread only
  uint8_t esMajor;             // the context's GL ES major version, read once (0: not yet)
  // The context's GL_CURRENT_PROGRAM as the driver answered it last, good while
  // currentProgramSelection equals ygl2ToolsShimSelections() (0: not known). Touched by the
  // context's own thread only.
  uint32_t currentProgram;
  uint32_t currentProgramSelection;
};

// The instance word of the layer's tokens: the instance id, the low 32 bits of the context handle.
inline uint32_t y3dInstanceWord(const _YGL2ToolsState* instance) { return static_cast<uint32_t>(instance->handle); }
inline void* ygl2ToolsContextOf(const _YGL2ToolsState* instance) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(instance->handle));
}
// The driver as the instance's context sees it (the table read once, now); a null instance answers
// a view without a table, whose every call answers its failure value.
inline YGL2Driver ygl2ToolsDriverOf(const _YGL2ToolsState* instance) {
  return instance ? YGL2Driver::of(ygl2ToolsContextOf(instance)) : YGL2Driver();
}

// True when the instance's context is the calling thread's current driver context: the layer
// reads or changes a context's GL state only there (another thread may be rendering with it).
bool ygl2ToolsIsCurrentHere(const _YGL2ToolsState* instance);

// ---- the current program, known without a driver query ----
// The uniform records name the bound program; asking the driver for GL_CURRENT_PROGRAM on every
// uniform call costs more than the rest of the record. The layer keeps the answer per context
// until something may have changed it: a glUseProgram through the shims or by the layer itself
// (ygl2ToolsUseProgram), or a change of the shims' selection, as calls made while the shims were
// not selected went past them.
inline uint32_t ygl2ToolsShimSelections() { return y3dLoadAcquire(ygl2ToolsIndirectSelections); }
inline void ygl2ToolsForgetCurrentProgram(_YGL2ToolsState* instance) { instance->currentProgramSelection = 0; }
// GL_CURRENT_PROGRAM of the instance's context, which must be current on the calling thread.
uint32_t ygl2ToolsCurrentProgram(_YGL2ToolsState* instance);
// glUseProgram by the layer: the driver's call, and the kept answer forgotten.
void ygl2ToolsUseProgram(_YGL2ToolsState* instance, uint32_t program);
// The bound-program utility's answer from the kept current program, for the shims (whose
// instance's context is current on their thread).
uint32_t ygl2ToolsShimBoundProgram(_YGL2ToolsState* instance);
// The uniform record of the utilities with the bound program given.
void ygl2ToolsSendUniformRecord(_YGL2ToolsState* instance, uint32_t mask, uint32_t id, const void* values,
                                uint32_t baseType, int32_t location, uint32_t components, int32_t count,
                                uint32_t vForm, uint32_t program);

// Resets the instance's two request blocks (requested and applied) to their defaults; nothing
// outside the instance changes.
void ygl2ToolsResetInstance(_YGL2ToolsState* instance);

// ---- extension hashes and layer selection ----
extern "C" {
Y3D_EXPORT void ygl2ToolsExtInit(_YGL2ToolsState* instance, const char* extensions);
Y3D_EXPORT void ygl2ToolsExtRelease(_YGL2ToolsState* instance);
Y3D_EXPORT uint32_t ygl2ToolsExtIsExtensionSupportedHash(_YGL2ToolsState* instance, uint64_t hash);
Y3D_EXPORT uint32_t ygl2ToolsExtIsExtensionSupportedStr(_YGL2ToolsState* instance, const char* name, uint32_t length);
// The hash of length bytes (djb2 over 64 bits: h = h * 33 + byte from 5381).
Y3D_EXPORT uint64_t ygl2ToolsExtHash(const char* bytes, size_t length);
}

// ---- registration and requests ----
uint32_t ygl2ToolsYXInit(_YGL2ToolsState* instance);
void ygl2ToolsYXRelease(_YGL2ToolsState* instance);

// ---- driver queries (the instance's driver-query state is its drv member) ----
YGL2ToolsDrvState* ygl2ToolsDrvInit(_YGL2ToolsState* instance);
void ygl2ToolsDrvRelease(_YGL2ToolsState* instance, YGL2ToolsDrvState* state);
uint32_t ygl2ToolsLog2(uint32_t value);
extern "C" {
// Fills the 264-byte capabilities record (zero-filled first); a null record does nothing.
Y3D_EXPORT void ygl2ToolsDrvQueryGLES2Caps(YGL2ToolsDrvState* state, _YSTREAMGL2Capabilities* record);
// The names of every object of a kind (or the words of the bin configuration and bins): with no
// buffer the count there is, otherwise how many were written, never more than capacity.
Y3D_EXPORT uint32_t ygl2ToolsDrvQueryObjectNames(YGL2ToolsDrvState* state, uint32_t kind, uint32_t* names,
                                                 uint32_t capacity);
Y3D_EXPORT bool ygl2ToolsDrvIsObjectValid(YGL2ToolsDrvState* state, uint32_t kind, uint32_t name);
Y3D_EXPORT uint32_t ygl2ToolsDrvOverridePanel(_YGL2ToolsState* instance, uint32_t control, bool on);
Y3D_EXPORT void ygl2ToolsDrvSetDriverControl(void* context, uint32_t control, bool on);
Y3D_EXPORT void ygl2ToolsDrvOverrideTexture(YGL2ToolsDrvState* state, bool filterOn, uint32_t minFilter,
                                            uint32_t magFilter, bool sizeOn, uint32_t width, uint32_t height);
Y3D_EXPORT void ygl2ToolsDrvDisableAllMetrics(void);
Y3D_EXPORT void ygl2ToolsDrvReportGLMetrics(void);
// The state records: with a null record the size of the record (0 for an id without one), else
// the record is zero-filled, filled and its size answered. Context records take the unit,
// attribute or binding point as index. Object queries create nothing: a name that is not an
// object of the kind answers 0 when filling (the texture probe still answers 96). Every binding a
// query changes is put back before it returns.
Y3D_EXPORT uint32_t ygl2ToolsDrvQueryContextState(YGL2ToolsDrvState* state, uint32_t id, uint32_t index, void* record);
Y3D_EXPORT uint32_t ygl2ToolsDrvQueryObjectState(YGL2ToolsDrvState* state, uint32_t id, uint32_t name, void* record);
// A texture with a valid level 0: its target and its number of consecutive valid levels.
Y3D_EXPORT bool ygl2ToolsDrvQueryTextureObjectInfo(YGL2ToolsDrvState* state, uint32_t texture, uint32_t* target,
                                                   uint32_t* levels);
// Where index data given as offset can be read: the offset itself with no element array buffer
// bound (a client address), else the buffer's mapping + offset, null when the driver has no
// mapping for it.
Y3D_EXPORT const void* ygl2ToolsDrvLockIndexBufferPtr(YGL2ToolsDrvState* state, uintptr_t offset);
Y3D_EXPORT void ygl2ToolsDrvUnlockIndexBufferPtr(void);
}
_YGL2ToolsState* ygl2ToolsDrvInstanceOf(const YGL2ToolsDrvState* state);

// ---- state token writers: flags are the log flags of y3dToolsLogMultiple ----
extern "C" {
// One context record: the ids with a sender of their own (0x04030002, 05, 06, 07, 08, 09, 0A, 0B,
// 0C, 0F, 11, 12, 13, 14 with the attribute as index, 25, 26) and the ones the whole-context
// writer sends (03, 04, 0D, 0E with the unit, 10, 15, 2B with the binding point, 2F).
Y3D_EXPORT void ygl2ToolsStateSendContextRecord(uint32_t flags, _YGL2ToolsState* instance, uint32_t id,
                                                uint32_t index);
Y3D_EXPORT void ygl2ToolsStateSendTextureState(uint32_t flags, _YGL2ToolsState* instance, uint32_t texture);
Y3D_EXPORT void ygl2ToolsStateSendVBOState(uint32_t flags, _YGL2ToolsState* instance, uint32_t buffer);
Y3D_EXPORT void ygl2ToolsStateSendRBOState(uint32_t flags, _YGL2ToolsState* instance, uint32_t renderbuffer);
Y3D_EXPORT void ygl2ToolsStateSendFBOState(uint32_t flags, _YGL2ToolsState* instance, uint32_t framebuffer);
Y3D_EXPORT void ygl2ToolsStateSendShaderState(uint32_t flags, _YGL2ToolsState* instance, uint32_t shader);
Y3D_EXPORT void ygl2ToolsStateSendProgramState(uint32_t flags, _YGL2ToolsState* instance, uint32_t program);
Y3D_EXPORT void ygl2ToolsStateSendSamplerState(uint32_t flags, _YGL2ToolsState* instance, uint32_t sampler);
Y3D_EXPORT void ygl2ToolsStateSendVertexArrayObjectState(uint32_t flags, _YGL2ToolsState* instance,
                                                         uint32_t vertexArray);
Y3D_EXPORT void ygl2ToolsStateSendTransformFeedbackObjectState(uint32_t flags, _YGL2ToolsState* instance,
                                                               uint32_t transformFeedback);
}

// ---- pipeline-state overrides and the application's state ----
void ygl2ToolsAPIInit(_YGL2ToolsState* instance);
void ygl2ToolsAPIRelease(_YGL2ToolsState* instance);
void ygl2ToolsAPIEnable(_YGL2ToolsState* instance, uint8_t on);
extern "C" {
// Whether a glEnable (enable 1) or glDisable (0) of the capability may go on to the driver; the
// application's value is kept whatever the answer.
Y3D_EXPORT uint8_t ygl2ToolsFilterEnableCap(_YGL2ToolsState* instance, uint32_t capability, uint8_t enable);
// When the applied overrides changed: mode 0 applies them, mode 1 issues the application's state.
Y3D_EXPORT void ygl2ToolsApplyStateOverrides(_YGL2ToolsState* instance, uint8_t mode);
}
// Called by a state shim right before it keeps an application value that it withholds from the
// driver: the application's state is read from the driver first when it was not yet.
void ygl2ToolsAPIBeforeWithhold(_YGL2ToolsState* instance);

// ---- objects: the program table, the program overrides and the shader-statistics queue ----

// One application program the layer has met: its override program (built from the profiler's
// sources) and the maps from the application program's uniforms and uniform blocks to the
// override program's.
struct YGL2ToolsUniformPair {
  int32_t application;  // location in the application program
  int32_t override;     // location in the override program, -1 when the uniform is inactive there
  int32_t applicationSize;  // array sizes (1 for a plain uniform)
  int32_t overrideSize;
};
struct YGL2ToolsBlockPair {
  uint32_t application;
  uint32_t override;  // 0xFFFFFFFF when the override program has no such block
};
struct YGL2ToolsPerProgramState {
  uint32_t program;          // the application's program name: the table key
  uint8_t overrideActive;    // 1 while the override program stands in for it
  uint32_t overrideProgram;  // 0 until one is built; kept after a clear or a revert
  Y3DToolsBuffer locationMap;  // YGL2ToolsUniformPair, in the order of the active-uniform indices
  Y3DToolsBuffer blockMap;     // YGL2ToolsBlockPair, one per active uniform block
};

extern "C" {
// The objects state of an instance (null when it cannot be made); made by ygl2ToolsInit.
Y3D_EXPORT _YGL2ToolsObjectsState* ygl2ToolsObjectsInit(_YGL2ToolsState* instance);
// Frees the program table with every record; a null objects state does nothing.
Y3D_EXPORT void ygl2ToolsObjectsRelease(_YGL2ToolsState* instance, _YGL2ToolsObjectsState* objects);
Y3D_EXPORT _Y3DToolsTable* ygl2ToolsObjectsGetPrograms(_YGL2ToolsObjectsState* objects);
Y3D_EXPORT Y3DToolsBuffer* ygl2ToolsObjectsGetProgramOverrideQueue(_YGL2ToolsObjectsState* objects);
Y3D_EXPORT Y3DToolsBuffer* ygl2ToolsObjectsGetShaderStatsQueue(_YGL2ToolsObjectsState* objects);
// The record of an application program, or of the application program whose override program
// `program` is; made when there is none. Null for program 0, a null objects state or no memory.
Y3D_EXPORT YGL2ToolsPerProgramState* ygl2ToolsObjectsFindProgram(_YGL2ToolsObjectsState* objects, uint32_t program);
// Drops the active override of the program (every program's for 0) and tells the profiler
// (0x0402003E on channel 0, whatever the log flags); an inactive override is left alone. A
// dropped override program that is bound gives way to its application program.
Y3D_EXPORT void ygl2ToolsObjectsRevertProgramOverride(_YGL2ToolsObjectsState* objects, uint32_t program);
// Rebuilds the record's uniform and uniform-block maps (emptied when either program is not linked).
Y3D_EXPORT void ygl2ToolsObjectsUpdateUniformMap(_YGL2ToolsState* instance, YGL2ToolsPerProgramState* record);
// The override program's location for a location of the application program (element k of an
// array maps to element k of the override's), -1 when it has none.
Y3D_EXPORT int32_t ygl2ToolsObjectsGetOverrideUniform(const YGL2ToolsPerProgramState* record, int32_t location);
// The override program's block index for an application block index, 0xFFFFFFFF when none.
Y3D_EXPORT uint32_t ygl2ToolsObjectsGetOverrideUniformBlock(const YGL2ToolsPerProgramState* record, uint32_t index);
// Compiles the two sources into the program's two shaders (made and attached when it has none;
// program 0 makes a program): the program, not linked yet, or 0 on failure.
Y3D_EXPORT uint32_t ygl2ToolsUtilCreateProgram(_YGL2ToolsState* instance, uint32_t program, const char* vertexSource,
                                               uint32_t vertexLength, const char* fragmentSource,
                                               uint32_t fragmentLength);
// Gives the override program the application program's attribute locations, transform-feedback
// varyings, uniform values and block bindings, and links it: 1 when it linked.
Y3D_EXPORT uint32_t ygl2ToolsUtilCopyProgramData(_YGL2ToolsState* instance, uint32_t applicationProgram,
                                                 uint32_t overrideProgram);
}
// Append a whole request token (header and payload) to a queue; false when it was not taken.
bool ygl2ToolsObjectsQueueProgramOverride(_YGL2ToolsObjectsState* objects, const void* token, uint64_t bytes);
bool ygl2ToolsObjectsQueueShaderStats(_YGL2ToolsObjectsState* objects, const void* token, uint64_t bytes);
// Runs the queues (core critical section held, where the context is current); the first answers
// whether an override program became active, was replaced or was dropped.
Y3D_EXPORT bool ygl2ToolsObjectsRunProgramOverrides(_YGL2ToolsState* instance);
Y3D_EXPORT void ygl2ToolsObjectsRunShaderStats(_YGL2ToolsState* instance);
// The record's override program (0: none; active or not) and its application program, for a
// program that is either of them: how a bound override program is taken back to the program it
// stands for.
bool ygl2ToolsObjectsProgramBinding(_YGL2ToolsObjectsState* objects, uint32_t program, uint32_t* overrideProgram,
                                    uint32_t* applicationProgram);

// Whether any program of the instance has an active override: the uniform and program shims
// look no further when none has (a null objects state has none).
bool ygl2ToolsObjectsAnyOverrideActive(_YGL2ToolsObjectsState* objects);

// ---- routines of other parts that the reports and the sync step call ----
uint32_t ygl2ToolsUtilGetBoundProgram(_YGL2ToolsState* instance);
void ygl2ToolsUtilRetVersionStats(_YGL2ToolsState* instance);
void ygl2ToolsUtilSendObjectVector(_YGL2ToolsState* instance, uint32_t mask, uint32_t stateId, uint8_t states,
                                   uint8_t contents);
void ygl2ToolsStateSendGLContext(uint32_t mask, _YGL2ToolsState* instance);

// ---- object data queries (the instance's driver-query state) ----
// Each answers the byte size of what it reads: asked without outputs it reads nothing else;
// given outputs it fills them, but never writes more than `capacity` bytes of data (an object
// that grew since its size was asked writes no data and answers its new size). Every binding and
// pixel-pack value a query changes is put back before it returns.
extern "C" {
// The description of one texture image and its data bytes from its internal format, the format
// and type the driver reports for it (GL_YUV_FORMAT_TSVR with the layout's type word for a YUV
// image), and its size; no driver call. Also the format and type it is read back with. Every
// output may be null. Name, target and level of the description are left 0.
Y3D_EXPORT uint32_t ygl2ToolsDrvDescribeTextureImage(uint32_t internalFormat, uint32_t format, uint32_t type,
                                                     uint32_t width, uint32_t height, uint32_t depth,
                                                     _YSTREAMGLDataPerTextureObject* description,
                                                     uint32_t* readFormat, uint32_t* readType);
// The renderbuffer record (name left 0) and its data bytes, with the read format, type and the
// attachment point it is read through; no driver call. Every output may be null.
Y3D_EXPORT uint32_t ygl2ToolsDrvDescribeRenderbuffer(uint32_t internalFormat, uint32_t width, uint32_t height,
                                                     _YSTREAMGL2RenderbufferData* record, uint32_t* readFormat,
                                                     uint32_t* readType, uint32_t* attachment);
// One image: image target GL_TEXTURE_2D, _3D, _2D_ARRAY, _EXTERNAL_OES or a cube-map face; 0 for
// any other target, a texture of another kind or a level that is not valid. The pixels are read
// back with the contents flag and zero without it.
Y3D_EXPORT uint32_t ygl2ToolsDrvQueryTextureObjectData(YGL2ToolsDrvState* state, uint32_t texture, uint32_t level,
                                                       uint32_t imageTarget, bool contents,
                                                       _YSTREAMGLDataPerTextureObject* description, void* pixels,
                                                       uint32_t capacity);
// GL_BUFFER_SIZE; the bytes (from the driver's mapping with the contents flag, zeros without it
// or without a mapping) only when the record is given too.
Y3D_EXPORT uint32_t ygl2ToolsDrvQueryBufferObjectData(YGL2ToolsDrvState* state, uint32_t buffer, bool contents,
                                                      _YSTREAMGL2BufferData* record, void* bytes, uint32_t capacity);
// Bytes per row x height; the pixels only when the record is given too, read through the
// instance's own framebuffer.
Y3D_EXPORT uint32_t ygl2ToolsDrvQueryRenderbufferObjectData(YGL2ToolsDrvState* state, uint32_t renderbuffer,
                                                            _YSTREAMGL2RenderbufferData* record, void* pixels,
                                                            uint32_t capacity);
// GL_SHADER_SOURCE_LENGTH; the text only when the record is given too.
Y3D_EXPORT uint32_t ygl2ToolsDrvQueryShaderObjectData(YGL2ToolsDrvState* state, uint32_t shader,
                                                      _YSTREAMGL2SourceData* record, char* text, uint32_t capacity);
// 40 + the two padded source lengths: the header {12, program, 2} and the vertex and fragment
// sub-records, each followed by its padded source.
Y3D_EXPORT uint32_t ygl2ToolsDrvQueryProgramObjectData(YGL2ToolsDrvState* state, uint32_t program,
                                                       _YSTREAMGL2ProgramData* header, void* subRecords,
                                                       uint32_t capacity);
// The active count of the kind (0x04030023 attributes, 0x04030024 uniforms; 0 for any other) and,
// with locations given and count not 0, the locations of the first count of them by their active
// names (-1 for an index without one).
Y3D_EXPORT uint32_t ygl2ToolsDrvQueryProgramLocations(YGL2ToolsDrvState* state, uint32_t kind, uint32_t program,
                                                      uint32_t* locations, uint32_t count);
}

// ---- data token writers: flags are the log flags of y3dToolsLogMultiple ----
extern "C" {
// The elements [first, first + count) of a client-memory attribute array (an array with a
// divisor: its first element only); nothing for a buffer-backed or unset array or a count below 1.
Y3D_EXPORT void ygl2ToolsStateSendVertexAttributeData(uint32_t mask, _YGL2ToolsState* instance, uint32_t attribute,
                                                      int32_t first, int32_t count, uint8_t mixed);
// One level of the texture; each of the six faces for GL_TEXTURE_CUBE_MAP. Contents 0 sends zero
// bytes in place of the pixels.
Y3D_EXPORT void ygl2ToolsStateSendTextureData(uint32_t mask, _YGL2ToolsState* instance, uint32_t texture,
                                              int32_t level, uint32_t target, uint8_t contents);
// Every valid level from 0, with the contents.
Y3D_EXPORT void ygl2ToolsStateSendTextureDataFull(uint32_t mask, _YGL2ToolsState* instance, uint32_t texture);
Y3D_EXPORT void ygl2ToolsStateSendVBOData(uint32_t mask, _YGL2ToolsState* instance, uint32_t buffer, uint8_t contents);
Y3D_EXPORT void ygl2ToolsStateSendRBOData(uint32_t mask, _YGL2ToolsState* instance, uint32_t renderbuffer);
Y3D_EXPORT void ygl2ToolsStateSendShaderData(uint32_t mask, _YGL2ToolsState* instance, uint32_t shader);
// Nothing for a name that is not a program or for an override program of the tools.
Y3D_EXPORT void ygl2ToolsStateSendProgramData(uint32_t mask, _YGL2ToolsState* instance, uint32_t program);
}

#endif

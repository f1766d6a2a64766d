// The GL ES 1 instance: one per instance id the GL ES 1 driver starts the layer with, with the
// profiler's requested and applied settings, the counter lists and the shadow of the
// application's pipeline state.
#ifndef GLES1TOOLS_STATE_H
#define GLES1TOOLS_STATE_H

#include <stdint.h>

#include "YGLToolsAPIDrvIndirectPrototypes.h"
#include "y3dtools_interfaces.h"
#include "ystream.h"
#include "ystream_gl1.h"

// Enums the GL ES 1 headers lack: the performance monitors and depth formats.
#ifndef GL_COUNTER_TYPE_AMD
#define GL_COUNTER_TYPE_AMD 0x8BC0
#define GL_COUNTER_RANGE_AMD 0x8BC1
#define GL_UNSIGNED_INT64_AMD 0x8BC2
#define GL_PERCENTAGE_AMD 0x8BC3
#define GL_PERFMON_RESULT_AVAILABLE_AMD 0x8BC4
#define GL_PERFMON_RESULT_SIZE_AMD 0x8BC5
#define GL_PERFMON_RESULT_AMD 0x8BC6
#endif
#ifndef GL_DEPTH_COMPONENT
#define GL_DEPTH_COMPONENT 0x1902
#endif
#ifndef GL_UNSIGNED_INT
#define GL_UNSIGNED_INT 0x1405
#endif

// Caps on what one report or one upload token may carry, and on one counter result.
const uint64_t YGL1_MAX_DATA_BYTES = 256ull << 20;
const uint32_t YGL1_MAX_RESULT_BYTES = 1u << 20;
// In registrationFlags: a registration waits for a boundary where the context is current.
const uint32_t YGL1_REGISTRATION_WANTED = 0x80000000u;

// The profiler's overrides, held requested and applied, always copied whole.
struct _YGLToolsOverrides {
  uint8_t stateOverridesDirty;
  uint8_t skipAll;
  uint8_t skipDrawArrays;
  uint8_t skipDrawElements;
  uint8_t drawSwitch13;
  uint8_t skipBufferObjectDraws;
  uint8_t skipClientArrayDraws;
  uint8_t clearColorOff;
  uint8_t clearDepthOff;
  uint8_t clearStencilOff;
  uint8_t skipDrawTex;
  uint8_t skipReadPixels;
  uint8_t skipFinish;
  uint8_t skipFlush;
  uint8_t textureUnitOff[2];
  uint8_t textureSizeOverride;
  uint32_t textureWidth;
  uint32_t textureHeight;
  uint8_t filterOverride;
  uint32_t minFilter;
  uint32_t magFilter;
  uint8_t lightingOff;
  uint8_t fogOff;
  uint8_t cullOff;
  uint8_t cullFrontAndBack;
  uint8_t cullBack;
  uint8_t cullFront;
  uint8_t scissor1x1;
  uint8_t alphaTestOff;
  uint8_t alphaNever;
  uint8_t blendOff;
  uint8_t stencilOff;
  uint8_t stencilNever;
  uint8_t depthOff;
  uint8_t depthNever;
  uint8_t colorWritesOff;
};

// The logging options, held requested and applied, copied whole.
struct _YGLToolsLogOptions {
  uint8_t apiLog;
  uint8_t contextWithDraws;
  uint8_t texturePixels;
  uint8_t arrayAndBufferData;
  uint8_t textureState;
  uint8_t textureData;
  uint8_t bufferState;
  uint8_t bufferData;
  uint8_t renderbufferState;
  uint8_t renderbufferData;
  uint8_t framebufferState;
};

// The shadow of the application's pipeline state that the overrides touch.
struct _YGLToolsAppState {
  uint32_t activeTexture;
  uint8_t texture2D[2];
  uint8_t lighting;
  uint8_t fog;
  uint8_t cullFace;
  uint32_t cullFaceMode;
  uint8_t scissorTest;
  int32_t scissorBox[4];
  uint8_t alphaTest;
  uint32_t alphaFunc;
  int32_t alphaRefFixed;
  float alphaRefFloat;
  uint8_t alphaRefIsFixed;
  uint8_t blend;
  uint8_t stencilTest;
  uint32_t stencilFunc;
  int32_t stencilRef;
  uint32_t stencilValueMask;
  uint8_t depthTest;
  uint32_t depthFunc;
  uint8_t colorMask[4];
};

struct _YGLToolsCounterNode {
  uint32_t group;
  uint32_t counter;
  _YGLToolsCounterNode* next;
  _YGLToolsCounterNode* prev;
};

enum : uint32_t {
  YGL_MONITOR_SLOT_FREE = 0xF0000001u,
  YGL_MONITOR_SLOT_RUNNING = 0xF0000002u,
  YGL_MONITOR_SLOT_ENDED = 0xF0000003u,
};

struct _YGLToolsMonitorSlot {
  uint32_t monitor;
  uint32_t state;
  uint32_t time;
};

struct _YGLToolsCounterTarget {
  _YGLToolsCounterNode* head;
  _YGLToolsCounterNode* tail;
  uint32_t currentSlot;
  _YGLToolsMonitorSlot slots[4];
  uint8_t monitorsAllocated;
};

struct _YGLToolsState {
  _YGLToolsState* next;  // older
  _YGLToolsState* prev;  // newer
  _Y3DToolsState* core;
  uint32_t processId;
  uint64_t threadId;
  uint32_t instanceId;
  uint8_t overridePending;
  _YGLToolsOverrides requestedOverrides;
  _YGLToolsOverrides appliedOverrides;
  uint8_t loggingPending;
  _YGLToolsLogOptions requestedLogOptions;
  _YGLToolsLogOptions appliedLogOptions;
  uint8_t sendContext;
  uint8_t sendTextures;
  uint8_t sendBuffers;
  uint8_t sendRenderbuffers;
  uint8_t sendFramebuffers;
  uint8_t countersChanged;
  _YGLToolsCounterTarget requestedCounters;
  _YGLToolsCounterTarget activeCounters;
  uint8_t connected;
  uint8_t connectRequested;
  _YGLToolsAppState appState;

  // The layer's own bookkeeping.
  uint32_t starts;           // starts of this id not yet released
  uint8_t linked;            // in the module list (lookups may still hand out a retired one)
  _YGLToolsState* retired;   // next retired instance, freed at the module's last release
  uint8_t eglReference;      // holds a reference on the EGL driver table
  // GL work that waits for a frame boundary on the instance's thread with its context current.
  uint8_t snapshotPending;   // read the application's state into the shadow
  uint8_t restorePending;    // write the forced groups back from the shadow
  uint8_t texturePushPending;  // push the applied texture overrides into every texture
  uint8_t shadowLive;        // the shadow follows the application (snapshot taken or armed)
  uint8_t texturesOverridden;  // texture overrides are in the driver
  uint16_t forcedGroups;     // state groups whose forced state is in the driver
  uint32_t registrationFlags;  // YGL1_REGISTRATION_WANTED | log flags of a registration not yet sent
};

extern "C" {
// Starts the layer for one GL ES 1 client: the instance of the id (a repeated start of an id
// counts one more start of its instance), null on failure. Callers only test for null.
Y3D_EXPORT _YGLToolsState* yglToolsInit(uint32_t instanceId, uint32_t apiSelector);
// Drops one start of the id's instance; the last one unlinks it and gives back its references.
Y3D_EXPORT void yglToolsRelease(uint32_t instanceId);
}

// The layer's operations are visible outside the library, as the GL ES 2/3 layer's are: its tests
// call them directly.
#pragma GCC visibility push(default)

// ---- application state (shadow, forced state) ----
// Application state defaults, set at the start of an instance.
void yglToolsAPIInit(_YGLToolsState* instance);
void yglToolsAPIRelease(_YGLToolsState* instance);
// 1: the shims start to keep the shadow (a snapshot is taken unless they keep it already);
// otherwise the forced state is written back from the shadow. GL work waits for a ready boundary.
void yglToolsAPIEnable(_YGLToolsState* instance, uint8_t enable);
// A snapshot for an instance the shims start to see before it is connected.
void yglToolsArmSnapshot(_YGLToolsState* instance);
// Restore false: the applied forced state over the shadow, when the dirty flag is set (then
// cleared); restore true: the forced groups written back from the shadow.
void yglToolsApplyStateOverrides(_YGLToolsState* instance, bool restore);
// Whether the instance's GL calls can run here: its thread, with a GL ES 1 context current.
bool yglToolsGLReady(const _YGLToolsState* instance);
// The pending snapshot, restore and texture push, when GL calls can run here.
void yglToolsRunPendingGL(_YGLToolsState* instance);

// ---- state records and capture support ----
// Fills the payload of state record id (0x03030002 to 0x03030030, not the object ids): out has
// room for yglToolsStateRecordSize(id) bytes, all written (zeros where no query answers).
bool yglToolsDrvReportState(_YGLToolsState* instance, uint32_t id, uint32_t index, void* out);
uint32_t yglToolsStateRecordSize(uint32_t id);
// The 80 records of the whole context to the channels of flags.
void yglToolsWriteGLContext(uint32_t flags, _YGLToolsState* instance);
// Bytes the driver reads for an image of (format, type) with the unpack alignment; 0 for a pair
// it does not know or past YGL1_MAX_DATA_BYTES.
uint64_t yglToolsTexImageDataSize(uint32_t width, uint32_t height, uint32_t format, uint32_t type,
                                  uint32_t unpackAlignment);
// Bytes of count elements of a client array (record 0x03030004 to 0x0303000A), and where element
// first starts (an offset into the bound buffer when one is bound).
uint64_t yglToolsArrayDataSize(_YGLToolsState* instance, uint32_t arrayRecordId, uint32_t unit, uint32_t count);
const void* yglToolsArrayDataPointer(_YGLToolsState* instance, uint32_t arrayRecordId, uint32_t unit, uint32_t first);
bool yglToolsDrawUsesBufferObjects(_YGLToolsState* instance, bool indexed);

// ---- counters ----
void yglToolsTargetAddCounter(_YGLToolsState* instance, _YGLToolsCounterTarget* target, uint32_t group, uint32_t counter);
void yglToolsTargetRemoveCounter(_YGLToolsState* instance, _YGLToolsCounterTarget* target, uint32_t group, uint32_t counter);
void yglToolsTargetAllocMonitors(_YGLToolsState* instance);
void yglToolsTargetBeginMonitor(_YGLToolsState* instance, uint32_t slot);
void yglToolsTargetEndMonitor(_YGLToolsState* instance, uint32_t slot);
void yglToolsTargetReadMonitor(_YGLToolsState* instance, uint32_t slot);
void yglToolsTargetUpdateMetrics(_YGLToolsState* instance);
void yglToolsTargetDisableAllMetrics(_YGLToolsState* instance);
void yglToolsDrvDisableAllMetrics(_YGLToolsState* instance);
void yglToolsTargetSync(_YGLToolsState* instance);
void yglToolsTargetReset(_YGLToolsState* instance);
void yglToolsTargetRelease(_YGLToolsState* instance);
void yglToolsDrvReportGLMetrics(_YGLToolsState* instance);
// Empties a counter list, freeing its nodes.
void yglToolsTargetEmpty(_YGLToolsCounterTarget& target);

// ---- object reports and services ----
void yglToolsDrvReportTexObjectState(uint32_t flags, _YGLToolsState* instance, uint32_t texture, uint32_t target);
void yglToolsDrvReportTexObjectData(uint32_t flags, _YGLToolsState* instance, uint32_t texture, uint32_t target,
                                    uint32_t level);
void yglToolsDrvReportTexObjectDelete(uint32_t flags, _YGLToolsState* instance, uint32_t texture);
void yglToolsDrvReportTexObjectVector(uint32_t flags, _YGLToolsState* instance);
void yglToolsDrvReportBufferObjectState(uint32_t flags, _YGLToolsState* instance, uint32_t buffer, uint32_t target);
void yglToolsDrvReportBufferObjectData(uint32_t flags, _YGLToolsState* instance, uint32_t buffer, uint32_t target);
void yglToolsDrvReportBufferObjectDelete(uint32_t flags, _YGLToolsState* instance, uint32_t buffer);
void yglToolsDrvReportBufferObjectVector(uint32_t flags, _YGLToolsState* instance);
void yglToolsDrvReportRenderbufferObjectState(uint32_t flags, _YGLToolsState* instance, uint32_t renderbuffer,
                                              uint32_t target);
void yglToolsDrvReportRenderbufferObjectData(uint32_t flags, _YGLToolsState* instance, uint32_t renderbuffer,
                                             uint32_t target);
void yglToolsDrvReportRenderbufferObjectDelete(uint32_t flags, _YGLToolsState* instance, uint32_t renderbuffer);
void yglToolsDrvReportRenderbufferObjectVector(uint32_t flags, _YGLToolsState* instance);
void yglToolsDrvReportFramebufferObjectState(uint32_t flags, _YGLToolsState* instance, uint32_t framebuffer,
                                             uint32_t target);
void yglToolsDrvReportFramebufferObjectDelete(uint32_t flags, _YGLToolsState* instance, uint32_t framebuffer);
void yglToolsDrvReportFramebufferObjectVector(uint32_t flags, _YGLToolsState* instance);
void yglToolsDrvSetOverrideTexObjectState(_YGLToolsState* instance);
void yglToolsDrvSetDirtyBits(_YGLToolsState* instance);
// The address of the bound element array buffer's contents plus offset; null when the driver gives none.
const void* yglToolsDrvGetIndexBufPtr(_YGLToolsState* instance, uint64_t offset);
// The counter request (0x0302002E, 12 bytes); true for every other id. False ends the decoding.
bool yglToolsDrvDecodeStream(_YGLToolsState* instance, const _YSTREAMHeader& header, const uint8_t* payload);
uint64_t* yglToolsDrvInit(uint64_t value);
void yglToolsDrvRelease(void* context, uint64_t* holder);

// ---- registration ----
void yglToolsYXInit(_YGLToolsState* instance);
void yglToolsYXRelease(_YGLToolsState* instance);
void yglToolsDrvReportGLTokens(_YGLToolsState* instance);
void yglToolsDrvReportGLCaps(_YGLToolsState* instance);
// The versions, the init report, the accepted requests and the counter descriptions.
void yglToolsSendRegistration(_YGLToolsState* instance, uint32_t flags);

#pragma GCC visibility pop

#endif

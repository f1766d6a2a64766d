// The GL ES 1 instance: one per instance id the GL ES 1 driver starts the layer with, with the
// profiler's requested and applied settings, the counter lists and the shadow of the
// application's pipeline state.
#ifndef GLES1TOOLS_STATE_H
#define GLES1TOOLS_STATE_H

#include <stdint.h>

#include "YGLToolsAPIDrvIndirectPrototypes.h"
#include "y3dtools_interfaces.h"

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
};

extern "C" {
// Starts the layer for one GL ES 1 client: the instance of the id (a repeated start of an id
// counts one more start of its instance), null on failure. Callers only test for null.
Y3D_EXPORT _YGLToolsState* yglToolsInit(uint32_t instanceId, uint32_t apiSelector);
// Drops one start of the id's instance; the last one unlinks it and gives back its references.
Y3D_EXPORT void yglToolsRelease(uint32_t instanceId);
}

// Application state defaults, set at the start of an instance.
void yglToolsAPIInit(_YGLToolsState* instance);
// Empties a counter list, freeing its nodes.
void yglToolsTargetEmpty(_YGLToolsCounterTarget& target);

#endif

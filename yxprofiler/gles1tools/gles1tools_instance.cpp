// The GL ES 1 instances: start and release from the driver, the lookup every shim and request
// uses, the reset of the settings, and the interface functions the core finds by name.
//
// The module list changes only inside the core critical section. Lookups walk it without a lock,
// so an instance leaves the list but not memory when it is released: it is retired, and the
// retired instances are freed when the module's last instance goes.
#include <pthread.h>

#include "gles1tools_state.h"
#include "hwx.h"
#include "y3dtools_atomic.h"
#include "YEGLToolsAPIDrvIndirectPrototypes.h"
#include "y3dtools_guards.h"

namespace {

const uint32_t kNone = 0xFFFFFFFFu;

_YGLToolsState* g_head = nullptr;
uint32_t g_count = 0;
uint32_t g_firstId = kNone;
uint32_t g_firstPid = kNone;
uint64_t g_firstTid = kNone;
_YGLToolsState* g_retired = nullptr;

// The linked instance of exactly this id; inside the critical section.
_YGLToolsState* findLinked(uint32_t id) {
  for (_YGLToolsState* i = g_head; i; i = i->next)
    if (i->instanceId == id) return i;
  return nullptr;
}

// The process id the lookups compare, read once and again in a forked child: getpid is a system
// call, and every shim looks its instance up.
uint32_t g_processId = 0;
pthread_once_t g_processIdOnce = PTHREAD_ONCE_INIT;
void readProcessId() { y3dStore(g_processId, y3dToolsDrvGetProcessID()); }
uint32_t processId() {
  if (const uint32_t known = y3dLoad(g_processId)) return known;
  pthread_once(&g_processIdOnce, [] {
    readProcessId();
    pthread_atfork(nullptr, nullptr, &readProcessId);
  });
  return y3dLoad(g_processId);
}

// What a forced state or a texture override left in the driver is undone at the next boundary
// where the instance's GL calls can run.
void undoApplied(_YGLToolsState* instance) {
  if (instance->forcedGroups) instance->restorePending = 1;
  if (instance->texturesOverridden) instance->texturePushPending = 1;
}

void link(_YGLToolsState* instance) {
  instance->next = g_head;
  instance->prev = nullptr;
  instance->linked = 1;
  if (g_head) g_head->prev = instance;
  y3dStoreRelease(g_head, instance);
  if (++g_count == 1) {
    g_firstId = instance->instanceId;
    g_firstPid = instance->processId;
    g_firstTid = instance->threadId;
  }
}

// Unlinks and retires; answers the retired instances to free when this was the last one.
_YGLToolsState* unlink(_YGLToolsState* instance) {
  // The instance keeps its own next link, so a lookup standing on it still reaches the rest.
  if (instance->prev) y3dStoreRelease(instance->prev->next, instance->next);
  if (instance->next) instance->next->prev = instance->prev;
  if (g_head == instance) y3dStoreRelease(g_head, instance->next);
  instance->linked = 0;
  instance->retired = g_retired;
  g_retired = instance;
  if (--g_count > 0) return nullptr;
  g_firstId = kNone;
  g_firstPid = kNone;
  g_firstTid = kNone;
  _YGLToolsState* all = g_retired;
  g_retired = nullptr;
  return all;
}

}  // namespace

void yglToolsAPIInit(_YGLToolsState* instance) {
  _YGLToolsAppState& a = instance->appState;
  a = _YGLToolsAppState{};
  a.cullFaceMode = GL_BACK;
  a.alphaFunc = GL_ALWAYS;
  a.alphaRefIsFixed = 1;
  a.stencilFunc = GL_ALWAYS;
  a.stencilValueMask = 0xFFFFFFFFu;
  a.depthFunc = GL_LESS;
  for (uint8_t& m : a.colorMask) m = 1;
}

void yglToolsTargetEmpty(_YGLToolsCounterTarget& target) {
  for (_YGLToolsCounterNode* n = target.head; n;) {
    _YGLToolsCounterNode* next = n->next;
    os_free(n);
    n = next;
  }
  target.head = nullptr;
  target.tail = nullptr;
}

extern "C" {

_YGLToolsState* yglToolsGetInstancePtr(uint32_t id) {
  _YGLToolsState* head = y3dLoadAcquire(g_head);
  if (!head) return nullptr;
  if (id != 0) {
    for (_YGLToolsState* i = head; i; i = y3dLoadAcquire(i->next))
      if (i->instanceId == id) return i;
    return nullptr;
  }
  // The shims: the calling thread's instance, else the only one.
  // The only instance is every thread's.
  _YGLToolsState* next = y3dLoadAcquire(head->next);
  if (!next) return head;
  uint64_t tid = y3dToolsDrvGetThreadID();
  for (_YGLToolsState* i = head; i; i = y3dLoadAcquire(i->next))
    if (i->threadId == tid && i->processId == processId()) return i;
  return nullptr;
}

uint32_t yglToolsGetInstanceID(_YGLToolsState* instance) { return instance ? instance->instanceId : 0; }

_Y3DToolsState* yglToolsGetY3DToolsPtr(_YGLToolsState* instance, _Y3DToolsState** coreOut) {
  _Y3DToolsState* core = instance ? instance->core : nullptr;
  if (coreOut) *coreOut = core;
  return core;
}

_YGLToolsState* yglToolsInit(uint32_t instanceId, uint32_t apiSelector) {
  if (!yglToolsIndirectInit(apiSelector)) return nullptr;
  {
    Y3DToolsCriticalSection cs;
    if (_YGLToolsState* found = findLinked(instanceId)) {
      ++found->starts;  // this start keeps its driver-table reference until its release
      return found;
    }
  }
  auto* instance = static_cast<_YGLToolsState*>(os_calloc(1, sizeof(_YGLToolsState)));
  if (!instance) {
    yglToolsIndirectRelease();
    return nullptr;
  }
  _Y3DToolsState* core = y3dToolsInit();
  if (!core) {
    os_free(instance);
    yglToolsIndirectRelease();
    return nullptr;
  }
  instance->core = core;
  instance->instanceId = instanceId;
  instance->processId = y3dToolsDrvGetProcessID();
  instance->threadId = y3dToolsDrvGetThreadID();
  instance->starts = 1;
  // The EGL driver tells whether a GL ES 1 context is current where the layer's GL calls would run.
  instance->eglReference = yeglToolsIndirectInit() ? 1 : 0;
  Y3DToolsCriticalSection cs;
  if (_YGLToolsState* found = findLinked(instanceId)) {
    // Started on another thread meanwhile: that one is the instance.
    ++found->starts;
    if (instance->eglReference) yeglToolsIndirectRelease();
    os_free(instance);
    y3dToolsRelease(core);
    return found;
  }
  yglToolsReset(instance);
  yglToolsAPIInit(instance);
  link(instance);
  yglToolsYXInit(instance);
  y3dToolsAddYGLToolsStateEntry(core, instance);
  return instance;
}

void yglToolsRelease(uint32_t instanceId) {
  _YGLToolsState* instance = nullptr;
  _YGLToolsState* toFree = nullptr;
  {
    Y3DToolsCriticalSection cs;
    instance = findLinked(instanceId);
    if (!instance) return;
    if (--instance->starts == 0) {
      y3dToolsRemoveYGLToolsStateEntry(instance->core, instance);
      yglToolsYXDeregisterFromProfilerApp(instance, 1u);
      yglToolsAPIRelease(instance);
      yglToolsYXRelease(instance);
      yglToolsTargetRelease(instance);
      yglToolsReset(instance);
      toFree = unlink(instance);
    } else {
      instance = nullptr;
    }
  }
  if (instance) {
    y3dToolsRelease(instance->core);
    if (instance->eglReference) yeglToolsIndirectRelease();
  }
  while (toFree) {
    _YGLToolsState* next = toFree->retired;
    os_free(toFree);
    toFree = next;
  }
  yglToolsIndirectRelease();
}

void yglToolsReset(_YGLToolsState* instance) {
  if (!instance) return;
  Y3DToolsCriticalSection cs;
  yglToolsTargetReset(instance);
  instance->requestedOverrides = _YGLToolsOverrides{};
  instance->requestedLogOptions = _YGLToolsLogOptions{};
  instance->appliedOverrides = instance->requestedOverrides;
  instance->overridePending = 0;
  instance->appliedLogOptions = instance->requestedLogOptions;
  instance->loggingPending = 0;
  instance->sendContext = 0;
  instance->sendTextures = 0;
  instance->sendBuffers = 0;
  instance->sendRenderbuffers = 0;
  instance->sendFramebuffers = 0;
  // The forced state and the texture overrides the profiler set are undone with them.
  undoApplied(instance);
  yglToolsRunPendingGL(instance);
}

void yglToolsLayerJumpTableSelectTarget(uint32_t target) {
  {
    // The shims start to see the calls of instances the profiler has not connected: their shadow
    // must be read before anything is forced over it.
    Y3DToolsCriticalSection cs;
    for (_YGLToolsState* i = g_head; i; i = i->next) {
      if (i->connected) continue;
      if (target == 1) yglToolsArmSnapshot(i);
      else i->shadowLive = 0;
    }
  }
  yglToolsIndirectJumpTableSelectTarget(target);
}

void yglToolsSync(_YGLToolsState* instance) {
  if (!instance) return;
  // Whatever waits for the context: a snapshot first, before anything is applied.
  yglToolsRunPendingGL(instance);
  if (instance->registrationFlags && yglToolsGLReady(instance))
    yglToolsSendRegistration(instance, instance->registrationFlags & ~YGL1_REGISTRATION_WANTED);
  {
    Y3DToolsCriticalSection cs;
    if (instance->overridePending) {
      instance->overridePending = 0;
      const _YGLToolsOverrides& r = instance->requestedOverrides;
      const _YGLToolsOverrides& a = instance->appliedOverrides;
      const bool filter = r.filterOverride != a.filterOverride || r.minFilter != a.minFilter || r.magFilter != a.magFilter;
      const bool size = r.textureSizeOverride != a.textureSizeOverride || r.textureWidth != a.textureWidth ||
                        r.textureHeight != a.textureHeight;
      instance->appliedOverrides = instance->requestedOverrides;
      // Either group reaches the textures: the size override alone is pushed too.
      if (filter || size) instance->texturePushPending = 1;
      if (size) yglToolsDrvSetDirtyBits(instance);
    }
    if (instance->loggingPending) {
      instance->loggingPending = 0;
      const _YGLToolsLogOptions& r = instance->requestedLogOptions;
      const _YGLToolsLogOptions& a = instance->appliedLogOptions;
      auto rises = [](uint8_t requested, uint8_t applied) { return requested && !applied; };
      if (rises(r.contextWithDraws, a.contextWithDraws)) instance->sendContext = 1;
      if (rises(r.textureState, a.textureState) || rises(r.textureData, a.textureData)) instance->sendTextures = 1;
      if (rises(r.bufferState, a.bufferState) || rises(r.bufferData, a.bufferData)) instance->sendBuffers = 1;
      if (rises(r.renderbufferState, a.renderbufferState) || rises(r.renderbufferData, a.renderbufferData))
        instance->sendRenderbuffers = 1;
      if (rises(r.framebufferState, a.framebufferState)) instance->sendFramebuffers = 1;
      instance->appliedLogOptions = instance->requestedLogOptions;
    }
  }
  {
    // The requested halves and flags change on the socket thread inside the critical section.
    Y3DToolsCriticalSection cs;
    if (instance->countersChanged && yglToolsGLReady(instance)) {
      // The monitors are the context's: rebuilt where it is current.
      instance->countersChanged = 0;
      yglToolsTargetSync(instance);
    }
    if (instance->connectRequested != instance->connected) {
      instance->connected = instance->connectRequested;
      yglToolsYXSetConnected(instance, instance->connected);
    }
  }
  yglToolsRunPendingGL(instance);
}

void yglToolsUpdateAPILoggingState(uint32_t flags, _YGLToolsState* instance) {
  if (!instance || !yglToolsGLReady(instance)) return;  // armed reports wait for the context
  auto take = [](uint8_t& oneShot) {
    const bool armed = oneShot != 0;
    oneShot = 0;
    return armed;
  };
  if (take(instance->sendContext)) yglToolsWriteGLContext(flags, instance);
  if (take(instance->sendTextures)) yglToolsDrvReportTexObjectVector(flags, instance);
  if (take(instance->sendBuffers)) yglToolsDrvReportBufferObjectVector(flags, instance);
  if (take(instance->sendRenderbuffers)) yglToolsDrvReportRenderbufferObjectVector(flags, instance);
  if (take(instance->sendFramebuffers)) yglToolsDrvReportFramebufferObjectVector(flags, instance);
}

}  // extern "C"

// GL ES 2/3 instances: one per driver context handle, counted; the process-wide list and its
// lookups; the reset, the sync step of the frame boundary, the one-shot reports, the recording
// switch and instance isolation.
#include <pthread.h>

#include <new>

#include "y3dtools_guards.h"
#include "hwx.h"
#include "ygl2tools.h"
#include "ygl2tools_record.h"

namespace {

// The instance list, its length and the isolated instance id. The list and the count change only
// inside the core critical section and, within it, under the list lock. Lookups take the list lock
// alone: a leaf lock, never held while another is taken, so that callers holding their own locks
// (the counter monitors) can look instances up without an order against the core critical section.
// The single-instance lookup takes no lock.
_YGL2ToolsState* g_head = nullptr;
uint32_t g_count = 0;
uint32_t g_isolated = 0;
pthread_mutex_t g_listLock = PTHREAD_MUTEX_INITIALIZER;

enum : uint32_t { kNearest = 0x2600 };

uint64_t handleOf(const void* context) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context)); }

// Exact match of the whole handle (core critical section or list lock held).
_YGL2ToolsState* findExact(uint64_t handle) {
  for (_YGL2ToolsState* i = g_head; i; i = i->next)
    if (i->handle == handle) return i;
  return nullptr;
}

void link(_YGL2ToolsState* instance) {
  Y3DToolsMutexGuard lock(g_listLock);
  instance->previous = nullptr;
  instance->next = g_head;
  if (g_head) g_head->previous = instance;
  y3dStore(g_head, instance);
  y3dStore(g_count, g_count + 1);
}

void unlink(_YGL2ToolsState* instance) {
  Y3DToolsMutexGuard lock(g_listLock);
  if (instance->previous)
    instance->previous->next = instance->next;
  else
    y3dStore(g_head, instance->next);
  if (instance->next) instance->next->previous = instance->previous;
  instance->next = instance->previous = nullptr;
  y3dStore(g_count, g_count - 1);
}

void defaultOverrides(YGL2ToolsOverrideBlock& b) {
  b = YGL2ToolsOverrideBlock{};
  b.textureWidth = 1;
  b.textureHeight = 1;
  b.textureMinFilter = kNearest;
  b.textureMagFilter = kNearest;
  b.useOverridePrograms = 1;
}

// The nine object kinds of the one-shot reports, with their state and contents switches.
struct OneShotKind {
  uint32_t kind;
  uint8_t YGL2ToolsLoggingBlock::*states;
  uint8_t YGL2ToolsLoggingBlock::*contents;  // null: the kind has no contents report
};
const OneShotKind kOneShotKinds[] = {
    {YGL2_KIND_TEXTURES, &YGL2ToolsLoggingBlock::oneShotTextureStates, &YGL2ToolsLoggingBlock::oneShotTextureContents},
    {YGL2_KIND_BUFFERS, &YGL2ToolsLoggingBlock::oneShotBufferStates, &YGL2ToolsLoggingBlock::oneShotBufferContents},
    {YGL2_KIND_RENDERBUFFERS, &YGL2ToolsLoggingBlock::oneShotRenderbufferStates,
     &YGL2ToolsLoggingBlock::oneShotRenderbufferContents},
    {YGL2_KIND_FRAMEBUFFERS, &YGL2ToolsLoggingBlock::oneShotFramebufferStates, nullptr},
    {YGL2_KIND_SHADERS, &YGL2ToolsLoggingBlock::oneShotShaderStates, &YGL2ToolsLoggingBlock::oneShotShaderContents},
    {YGL2_KIND_PROGRAMS, &YGL2ToolsLoggingBlock::oneShotProgramStates, &YGL2ToolsLoggingBlock::oneShotProgramContents},
    {YGL2_KIND_SAMPLERS, &YGL2ToolsLoggingBlock::oneShotSamplerStates, nullptr},
    {YGL2_KIND_VERTEX_ARRAYS, &YGL2ToolsLoggingBlock::oneShotVertexArrayStates, nullptr},
    {YGL2_KIND_TRANSFORM_FEEDBACKS, &YGL2ToolsLoggingBlock::oneShotTransformFeedbackStates, nullptr},
};

// The single-object requests: on switch, name and the data writer.
struct OneObject {
  uint8_t YGL2ToolsLoggingBlock::*on;
  uint32_t YGL2ToolsLoggingBlock::*name;
  void (*send)(uint32_t mask, _YGL2ToolsState* instance, uint32_t name);
};
void sendBufferData(uint32_t mask, _YGL2ToolsState* instance, uint32_t name) {
  ygl2ToolsStateSendVBOData(mask, instance, name, 1);
}
const OneObject kOneObjects[] = {
    {&YGL2ToolsLoggingBlock::oneTexture, &YGL2ToolsLoggingBlock::oneTextureName, ygl2ToolsStateSendTextureDataFull},
    {&YGL2ToolsLoggingBlock::oneBuffer, &YGL2ToolsLoggingBlock::oneBufferName, sendBufferData},
    {&YGL2ToolsLoggingBlock::oneRenderbuffer, &YGL2ToolsLoggingBlock::oneRenderbufferName, ygl2ToolsStateSendRBOData},
    {&YGL2ToolsLoggingBlock::oneShader, &YGL2ToolsLoggingBlock::oneShaderName, ygl2ToolsStateSendShaderData},
    {&YGL2ToolsLoggingBlock::oneProgram, &YGL2ToolsLoggingBlock::oneProgramName, ygl2ToolsStateSendProgramData},
};

// What a changed override block asks of the driver at the sync, in this order: the texture size
// and filter overrides, the driver controls, the GPU power control, the queued program overrides
// and shader statistics, then the binding of the override program or the application's. Runs where
// the context is current.
void applyOverridesToDriver(_YGL2ToolsState* instance, const YGL2ToolsOverrideBlock& r,
                            const YGL2ToolsOverrideBlock& a) {
  if (r.textureSizeOverride != a.textureSizeOverride || r.textureWidth != a.textureWidth ||
      r.textureHeight != a.textureHeight || r.textureFilterOverride != a.textureFilterOverride ||
      r.textureMinFilter != a.textureMinFilter || r.textureMagFilter != a.textureMagFilter) {
    ygl2ToolsDrvOverrideTexture(instance->drv, r.textureFilterOverride != 0, r.textureMinFilter, r.textureMagFilter,
                                r.textureSizeOverride != 0, r.textureWidth, r.textureHeight);
  }
  const struct {
    uint32_t control;
    uint8_t YGL2ToolsOverrideBlock::*field;
  } controls[] = {{2, &YGL2ToolsOverrideBlock::driverControl2},
                  {0, &YGL2ToolsOverrideBlock::driverControl0},
                  {1, &YGL2ToolsOverrideBlock::driverControl1}};
  for (const auto& c : controls)
    if (r.*c.field != a.*c.field) ygl2ToolsDrvOverridePanel(instance, c.control, r.*c.field == 1);
  if (r.gpuPowerControl != a.gpuPowerControl) hwx_set_pwrctrl(&hwxlib, hwxlib.id, r.gpuPowerControl != 0 ? 1 : 0);

  bool programsChanged;
  {
    Y3DToolsCriticalSection cs;
    programsChanged = ygl2ToolsObjectsRunProgramOverrides(instance);
    ygl2ToolsObjectsRunShaderStats(instance);
  }
  if (programsChanged || r.useOverridePrograms != a.useOverridePrograms) {
    // The application's bound program (a bound override program stands for it) gets its override
    // while that is active and override programs are in use, else the application's own.
    const uint32_t bound = ygl2ToolsUtilGetBoundProgram(instance);
    const YGL2ToolsPerProgramState* record = bound ? ygl2ToolsObjectsFindProgram(instance->objects, bound) : nullptr;
    if (record) {
      const bool useOverride = record->overrideActive && record->overrideProgram && r.useOverridePrograms == 1;
      ygl2ToolsUseProgram(instance, useOverride ? record->overrideProgram : record->program);
    }
  }
}

}  // namespace

void ygl2ToolsCopyBlock(YGL2ToolsOverrideBlock& to, const YGL2ToolsOverrideBlock& from) {
#define YGL2_COPY_FIELD(type, field) y3dStore(to.field, y3dLoad(from.field));
  YGL2_OVERRIDE_BLOCK_FIELDS(YGL2_COPY_FIELD)
}

void ygl2ToolsCopyBlock(YGL2ToolsLoggingBlock& to, const YGL2ToolsLoggingBlock& from) {
  YGL2_LOGGING_BLOCK_FIELDS(YGL2_COPY_FIELD)
#undef YGL2_COPY_FIELD
}

bool ygl2ToolsIsCurrentHere(const _YGL2ToolsState* instance) {
  if (!instance) return false;
  PFN_gl2_GetContext getContext = y3dLoad(gl2_GetContext);
  if (getContext) return handleOf(getContext()) == instance->handle;
  // A driver without the current-context function: the thread that last made it current.
  return y3dLoad(instance->threadId) == y3dToolsDrvGetThreadID();
}

// The applied overrides; what the draws ask of them is decided with them.
static void applyOverrides(_YGL2ToolsState* instance, const YGL2ToolsOverrideBlock& from) {
  ygl2ToolsCopyBlock(instance->appliedOverrides, from);
  ygl2ToolsNoteAppliedOverrides(instance);
}

void ygl2ToolsNoteAppliedOverrides(_YGL2ToolsState* instance) {
  const YGL2ToolsOverrideBlock& o = instance->appliedOverrides;
  const bool drops = y3dLoad(o.skipAllGPUWork) || y3dLoad(o.skipArrayDraws) || y3dLoad(o.skipIndexedDraws) ||
                     y3dLoad(o.skipDrawsWithBufferAttribs) || y3dLoad(o.skipDrawsWithoutBufferAttribs);
  y3dStore(instance->drawDrops, uint8_t(drops ? 1 : 0));
}

void ygl2ToolsResetInstance(_YGL2ToolsState* instance) {
  Y3DToolsCriticalSection cs;
  YGL2ToolsOverrideBlock overrides;
  defaultOverrides(overrides);
  ygl2ToolsCopyBlock(instance->requestedOverrides, overrides);
  ygl2ToolsCopyBlock(instance->requestedLogging, YGL2ToolsLoggingBlock{});
  ygl2ToolsCopyBlock(instance->appliedLogging, instance->requestedLogging);
  y3dStore(instance->loggingDirty, uint8_t(0));
  applyOverrides(instance, instance->requestedOverrides);
  y3dStore(instance->overrideDirty, uint8_t(0));
}

namespace {

// The lookup of several instances, or of the current context: under the list lock.
__attribute__((noinline)) _YGL2ToolsState* instanceUnderLock(uint32_t id) {
  Y3DToolsMutexGuard lock(g_listLock);
  if (id == 0) {
    // The calling thread's current context: its whole handle is matched first.
    PFN_gl2_GetContext getContext = y3dLoad(gl2_GetContext);
    uint64_t current = getContext ? handleOf(getContext()) : 0;
    if (current) {
      if (_YGL2ToolsState* exact = findExact(current)) return exact;
      id = static_cast<uint32_t>(current);
    }
  }
  if (id == 0) {
    uint64_t thread = y3dToolsDrvGetThreadID();
    for (_YGL2ToolsState* i = g_head; i; i = i->next)
      if (y3dLoad(i->threadId) == thread) return i;
    return nullptr;
  }
  for (_YGL2ToolsState* i = g_head; i; i = i->next)
    if (y3dInstanceWord(i) == id) return i;
  return nullptr;
}

// The single-instance lookup takes no lock and no call: every shim begins with it.
inline _YGL2ToolsState* instanceOf(uint64_t handle) {
  if (y3dLoad(g_count) == 0) return nullptr;
  const uint32_t id = static_cast<uint32_t>(handle);
  if (y3dLoad(g_count) == 1 && id != 0) {
    _YGL2ToolsState* only = y3dLoad(g_head);
    if (only && y3dInstanceWord(only) == id) return only;
  }
  return instanceUnderLock(id);
}

}  // namespace

extern "C" _YGL2ToolsState* ygl2ToolsGetInstancePtr(uint64_t handle) { return instanceOf(handle); }

// Beside the lookup, so that a shim's gate makes no call for it.
bool YGL2Call::begin(void* context) {
  ctx = context;
  const uint64_t handle = handleOf(context);
  _YGL2ToolsState* found = instanceOf(handle);
  // The lookup goes by the low 32 bits of the handle; an instance of another context whose handle
  // only shares them is not this call's.
  if (!found || found->handle != handle) return false;
  instance = found;
  core = found->core;
  flags = y3dToolsGetLogFlags(core);
  return true;
}

extern "C" {

_YGL2ToolsState* ygl2ToolsInit(void* contextHandle) {
  uint64_t handle = handleOf(contextHandle);
  // A null handle would be taken for "the calling thread's context" by every lookup.
  if (!handle) return nullptr;
  if (!ygl2ToolsIndirectInit()) return nullptr;
  _YGL2ToolsState* instance = nullptr;
  {
    // The lookup and the creation are one step: two threads starting the same context make one
    // instance, and an instance found here cannot be freed before its count grows.
    Y3DToolsCriticalSection cs;
    if (_YGL2ToolsState* existing = findExact(handle)) {
      existing->refCount += 1;
      return existing;  // this call's table reference is given back by its release
    }
    void* memory = os_calloc(1, sizeof(_YGL2ToolsState));
    _Y3DToolsState* core = memory ? y3dToolsInit() : nullptr;
    if (!core) {
      os_free(memory);
      ygl2ToolsIndirectRelease();
      return nullptr;
    }
    instance = new (memory) _YGL2ToolsState();
    instance->refCount = 1;
    instance->core = core;
    instance->handle = handle;
    instance->threadId = y3dToolsDrvGetThreadID();
    ygl2ToolsResetInstance(instance);
    const GLubyte* extensions = ygl2ToolsDriverOf(instance).glGetString(GL_EXTENSIONS);
    if (extensions) ygl2ToolsExtInit(instance, reinterpret_cast<const char*>(extensions));
    ygl2ToolsAPIInit(instance);
    instance->objects = ygl2ToolsObjectsInit(instance);
    instance->drv = ygl2ToolsDrvInit(instance);
    link(instance);
    ygl2ToolsYXInit(instance);
    y3dToolsAddYGL2ToolsStateEntry(core, instance);
  }
  return instance;
}

void ygl2ToolsRelease(void* contextHandle) {
  uint64_t handle = handleOf(contextHandle);
  _YGL2ToolsState* gone = nullptr;
  {
    Y3DToolsCriticalSection cs;
    _YGL2ToolsState* instance = handle ? findExact(handle) : nullptr;
    if (!instance) return;  // no start of ours to undo
    if (instance->refCount > 1) {
      instance->refCount -= 1;
    } else {
      y3dToolsRemoveYGL2ToolsStateEntry(instance->core, instance);
      ygl2ToolsDrvRelease(instance, instance->drv);
      instance->drv = nullptr;
      ygl2ToolsAPIRelease(instance);
      ygl2ToolsYXRelease(instance);
      ygl2ToolsResetInstance(instance);
      ygl2ToolsObjectsRelease(instance, instance->objects);
      instance->objects = nullptr;
      ygl2ToolsExtRelease(instance);
      unlink(instance);
      gone = instance;
    }
  }
  if (gone) {
    y3dToolsRelease(gone->core);
    gone->~_YGL2ToolsState();
    os_free(gone);
  }
  // Every start took a table reference, so every release gives one back.
  ygl2ToolsIndirectRelease();
}

void ygl2ToolsReset(_YGL2ToolsState* instance) {
  if (!instance) return;
  ygl2ToolsResetInstance(instance);
  // The profiler's reset also ends an isolation; the thread-mark slot itself stays with the core
  // state (shims read it without a lock).
  Y3DToolsCriticalSection cs;
  ygl2ToolsIsolateInstance(0);
  if (instance->core) y3dToolsClearThreadMarking(instance->core);
}

void ygl2ToolsSync(_YGL2ToolsState* instance) {
  if (!instance) return;
  // The connect switch and the override block act on the context: they wait for a frame
  // boundary on the thread the context is current on.
  bool here = ygl2ToolsIsCurrentHere(instance);
  if (here) {
    uint8_t requested = y3dLoad(instance->connectRequested);
    if (instance->connectApplied != requested) {
      instance->connectApplied = requested;
      ygl2ToolsYXSetConnected(instance, requested);
    }
  }
  if (here && y3dLoad(instance->overrideDirty)) {
    YGL2ToolsOverrideBlock requested, applied;
    {
      // The flag is cleared before the copy, both under the lock the socket thread writes under:
      // a request arriving later sets it again and is applied at the next boundary.
      Y3DToolsCriticalSection cs;
      y3dStore(instance->overrideDirty, uint8_t(0));
      ygl2ToolsCopyBlock(requested, instance->requestedOverrides);
    }
    ygl2ToolsCopyBlock(applied, instance->appliedOverrides);
    applyOverridesToDriver(instance, requested, applied);
    applyOverrides(instance, requested);
  }
  if (y3dLoad(instance->loggingDirty)) {
    YGL2ToolsLoggingBlock requested;
    uint8_t versionStats;
    {
      Y3DToolsCriticalSection cs;
      y3dStore(instance->loggingDirty, uint8_t(0));
      versionStats = instance->requestedLogging.versionStats;
      instance->requestedLogging.versionStats = 0;  // answered once per request
      ygl2ToolsCopyBlock(requested, instance->requestedLogging);
    }
    if (versionStats) ygl2ToolsUtilRetVersionStats(instance);
    ygl2ToolsCopyBlock(instance->appliedLogging, requested);
  }
}

void ygl2ToolsUpdateAPILoggingState(uint32_t mask, _YGL2ToolsState* instance) {
  if (!instance || !instance->core) return;
  // The reports read the context: only where it is current.
  if (!ygl2ToolsIsCurrentHere(instance)) return;
  uint32_t isolated = y3dLoad(g_isolated);
  if (isolated && isolated != y3dInstanceWord(instance) && y3dToolsMarkCurrentThread(instance->core)) {
    // This thread renders a context the profiler is not looking at: from now on it logs nothing.
    return;
  }
  YGL2ToolsLoggingBlock& a = instance->appliedLogging;
  for (const OneShotKind& k : kOneShotKinds) {
    uint8_t states = y3dLoad(a.*k.states);
    uint8_t contents = k.contents ? y3dLoad(a.*k.contents) : uint8_t(0);
    if (!states && !contents) continue;
    y3dStore(a.*k.states, uint8_t(0));
    if (k.contents) y3dStore(a.*k.contents, uint8_t(0));
    ygl2ToolsUtilSendObjectVector(instance, mask, k.kind, states, contents);
  }
  for (const OneObject& o : kOneObjects) {
    if (!y3dLoad(a.*o.on)) continue;
    uint32_t name = y3dLoad(a.*o.name);
    y3dStore(a.*o.on, uint8_t(0));
    y3dStore(a.*o.name, 0u);
    o.send(mask, instance, name);
  }
  if (y3dLoad(a.oneShotContext)) {
    y3dStore(a.oneShotContext, uint8_t(0));
    ygl2ToolsStateSendGLContext(mask, instance);
  }
}

uint32_t ygl2ToolsSetRecordingState(_YGL2ToolsState* instance, uint8_t on) {
  if (!instance) return 0;
  Y3DToolsCriticalSection cs;
  YGL2ToolsLoggingBlock& r = instance->requestedLogging;
  uint8_t value = on ? 1 : 0;
  r.apiTokens = 1;
  r.drawTokens = 1;
  r.contextWithDraws = 0;
  static uint8_t YGL2ToolsLoggingBlock::* const kRecorded[] = {
      &YGL2ToolsLoggingBlock::textureContents,          &YGL2ToolsLoggingBlock::clientArrays,
      &YGL2ToolsLoggingBlock::bufferContents,           &YGL2ToolsLoggingBlock::shaderSources,
      &YGL2ToolsLoggingBlock::programContents,          &YGL2ToolsLoggingBlock::oneShotContext,
      &YGL2ToolsLoggingBlock::oneShotTextureStates,     &YGL2ToolsLoggingBlock::oneShotTextureContents,
      &YGL2ToolsLoggingBlock::oneShotBufferStates,      &YGL2ToolsLoggingBlock::oneShotBufferContents,
      &YGL2ToolsLoggingBlock::oneShotFramebufferStates, &YGL2ToolsLoggingBlock::oneShotRenderbufferStates,
      &YGL2ToolsLoggingBlock::oneShotRenderbufferContents, &YGL2ToolsLoggingBlock::oneShotShaderStates,
      &YGL2ToolsLoggingBlock::oneShotShaderContents,    &YGL2ToolsLoggingBlock::oneShotProgramStates,
      &YGL2ToolsLoggingBlock::oneShotProgramContents,   &YGL2ToolsLoggingBlock::oneShotSamplerStates,
      &YGL2ToolsLoggingBlock::oneShotVertexArrayStates, &YGL2ToolsLoggingBlock::oneShotTransformFeedbackStates};
  for (auto field : kRecorded) r.*field = value;
  y3dStore(instance->loggingDirty, uint8_t(1));
  return 1;
}

_Y3DToolsState* ygl2ToolsGetY3DToolsPtr(_YGL2ToolsState* instance, _Y3DToolsState** coreOut) {
  _Y3DToolsState* core = instance ? instance->core : nullptr;
  if (coreOut) *coreOut = core;
  return core;
}

uint32_t ygl2ToolsGetInstanceID(_YGL2ToolsState* instance) { return instance ? y3dInstanceWord(instance) : 0; }

void ygl2ToolsIsolateInstance(uint32_t id) { y3dStore(g_isolated, id); }

void* ygl2ToolsGetDriverContext(_YGL2ToolsState* instance) {
  return instance ? ygl2ToolsContextOf(instance) : nullptr;
}

void ygl2ToolsSetEGLBinding(_YGL2ToolsState* instance, uint64_t threadId, uint32_t eglContext, uint32_t readSurface,
                            uint32_t drawSurface) {
  if (!instance) return;
  y3dStore(instance->threadId, threadId);
  y3dStore(instance->eglContext, eglContext);
  y3dStore(instance->readSurface, readSurface);
  y3dStore(instance->drawSurface, drawSurface);
}

}  // extern "C"

// The GL ES 2/3 layer's side of the profiler protocol: its transport category, the connect switch,
// the registration records, the release report, the request decoder and the bin configuration.
#include <string.h>

#include "hwx.h"
#include "y3dtools_token_walker.h"
#include "ygl2tools.h"

namespace {


// One token of the instance to the channels of mask.
void send(_YGL2ToolsState* instance, uint32_t mask, uint32_t id, const void* payload, uint32_t size) {
  y3dToolsLogPieces(instance->core, mask, id, y3dInstanceWord(instance), y3dPiece(payload, size));
}

const _YSTREAMGL2VersionPair kVersions[] = {
    {YGL2_INTERFACE_CLIENT, 2}, {YGL2_INTERFACE_COMMANDS, 3}, {YGL2_INTERFACE_STATE, 3},
    {YGL2_INTERFACE_DATA, 1},   {YGL2_INTERFACE_API, 6},
};
static_assert(sizeof(kVersions) == 40, "versions record is 40 bytes");

// The request ids the token capability report lists, in its order.
constexpr uint32_t R(uint32_t number) { return 0x04020000u | number; }
const uint32_t kCapabilityIds[] = {
    R(0x01), R(0x03), R(0x3F), R(0x04), R(0x05), R(0x06), R(0x07), R(0x08), R(0x09), R(0x0A), R(0x0B),
    R(0x0C), R(0x0D), R(0x0E), R(0x0F), R(0x10), R(0x11), R(0x12), R(0x13), R(0x14), R(0x15), R(0x16),
    R(0x17), R(0x18), R(0x19), R(0x1A), R(0x45), R(0x48), R(0x4B), R(0x1B), R(0x1C), R(0x1D), R(0x1E),
    R(0x1F), R(0x20), R(0x21), R(0x22), R(0x23), R(0x24), R(0x25), R(0x26), R(0x27), R(0x28), R(0x29),
    R(0x2A), R(0x2B), R(0x46), R(0x47), R(0x2C), R(0x2D), R(0x2E), R(0x2F), R(0x30), R(0x31), R(0x32),
    R(0x33), R(0x34), R(0x38), R(0x39), R(0x3A), R(0x3B), R(0x3C),
};
static_assert(sizeof(kCapabilityIds) == 248, "token capability report holds 62 ids");

// ---- requests ----

enum class Kind : uint8_t {
  None,          // no such request: ends the run
  Connect,       // 4: requested connect flag := word 0 != 0
  LogSwitch,     // 4: logging field := word 0 != 0
  LogSwitch12,   // 12: logging field := word 1 != 0
  LogObject,     // 12: logging on := word 1 != 0, name := word 2
  VersionStats,  // any: version statistics wanted
  Override,      // 4: override field := word 0 != 0
  OverrideTouch, // 4: only the dirty flag (and changed where the row says so)
  OverrideIndex, // 12: word 2 is an index of at most 31, else the run ends
  OverridePair,  // 16: on := word 1 != 0, first := word 2, second := word 3
  ProgramQueue,  // 20 or more: the whole token goes to the program-override queue
  StatsQueue,    // 16 or more: the whole token goes to the shader-statistics queue
  IsolateOn,     // any: at once
  IsolateOff,    // any: at once
};

struct Request {
  uint32_t number;
  Kind kind;
  bool changed;    // the overrides-changed field is set too
  size_t field;    // offset of the field in its block (the on switch for LogObject / OverridePair)
  size_t second;   // LogObject: the name; OverridePair: the first value
  size_t third;    // OverridePair: the second value
};

#define OVR(f) offsetof(YGL2ToolsOverrideBlock, f)
#define LOG(f) offsetof(YGL2ToolsLoggingBlock, f)
const Request kRequests[] = {
    {0x01, Kind::Connect, false, 0, 0, 0},
    {0x03, Kind::LogSwitch, false, LOG(apiTokens), 0, 0},
    {0x04, Kind::LogSwitch, false, LOG(contextWithDraws), 0, 0},
    {0x05, Kind::LogSwitch, false, LOG(textureContents), 0, 0},
    {0x06, Kind::LogSwitch, false, LOG(clientArrays), 0, 0},
    {0x07, Kind::LogSwitch, false, LOG(bufferContents), 0, 0},
    {0x08, Kind::LogSwitch, false, LOG(shaderSources), 0, 0},
    {0x09, Kind::LogSwitch, false, LOG(programContents), 0, 0},
    {0x0A, Kind::LogSwitch, false, LOG(oneShotContext), 0, 0},
    {0x0B, Kind::LogSwitch, false, LOG(oneShotTextureStates), 0, 0},
    {0x0C, Kind::LogSwitch12, false, LOG(oneShotTextureContents), 0, 0},
    {0x0D, Kind::LogObject, false, LOG(oneTexture), LOG(oneTextureName), 0},
    {0x0E, Kind::LogSwitch, false, LOG(oneShotBufferStates), 0, 0},
    {0x0F, Kind::LogSwitch12, false, LOG(oneShotBufferContents), 0, 0},
    {0x10, Kind::LogObject, false, LOG(oneBuffer), LOG(oneBufferName), 0},
    {0x11, Kind::LogSwitch, false, LOG(oneShotFramebufferStates), 0, 0},
    {0x12, Kind::LogSwitch, false, LOG(oneShotRenderbufferStates), 0, 0},
    {0x13, Kind::LogSwitch12, false, LOG(oneShotRenderbufferContents), 0, 0},
    {0x14, Kind::LogObject, false, LOG(oneRenderbuffer), LOG(oneRenderbufferName), 0},
    {0x15, Kind::LogSwitch, false, LOG(oneShotShaderStates), 0, 0},
    {0x16, Kind::LogSwitch12, false, LOG(oneShotShaderContents), 0, 0},
    {0x17, Kind::LogObject, false, LOG(oneShader), LOG(oneShaderName), 0},
    {0x18, Kind::LogSwitch, false, LOG(oneShotProgramStates), 0, 0},
    {0x19, Kind::LogSwitch12, false, LOG(oneShotProgramContents), 0, 0},
    {0x1A, Kind::LogObject, false, LOG(oneProgram), LOG(oneProgramName), 0},
    {0x1B, Kind::Override, false, OVR(skipAllGPUWork), 0, 0},
    {0x1C, Kind::Override, false, OVR(skipArrayDraws), 0, 0},
    {0x1D, Kind::Override, false, OVR(skipIndexedDraws), 0, 0},
    {0x1E, Kind::OverrideTouch, false, 0, 0, 0},
    {0x1F, Kind::Override, false, OVR(skipDrawsWithBufferAttribs), 0, 0},
    {0x20, Kind::Override, false, OVR(skipDrawsWithoutBufferAttribs), 0, 0},
    {0x21, Kind::Override, false, OVR(clearDropColor), 0, 0},
    {0x22, Kind::Override, false, OVR(clearDropDepth), 0, 0},
    {0x23, Kind::Override, false, OVR(clearDropStencil), 0, 0},
    {0x24, Kind::Override, false, OVR(skipReadPixels), 0, 0},
    {0x25, Kind::Override, false, OVR(skipFinish), 0, 0},
    {0x26, Kind::Override, false, OVR(skipFlush), 0, 0},
    {0x27, Kind::OverrideIndex, true, 0, 0, 0},
    {0x28, Kind::OverridePair, true, OVR(textureSizeOverride), OVR(textureWidth), OVR(textureHeight)},
    {0x29, Kind::OverridePair, true, OVR(textureFilterOverride), OVR(textureMinFilter), OVR(textureMagFilter)},
    {0x2A, Kind::Override, true, OVR(cullingOff), 0, 0},
    {0x2B, Kind::Override, true, OVR(cullFrontAndBack), 0, 0},
    {0x2C, Kind::Override, true, OVR(scissor1x1), 0, 0},
    {0x2D, Kind::Override, true, OVR(viewport1x1), 0, 0},
    {0x2E, Kind::Override, true, OVR(blendingOff), 0, 0},
    {0x2F, Kind::Override, true, OVR(stencilTestOff), 0, 0},
    {0x30, Kind::Override, true, OVR(stencilFuncNever), 0, 0},
    {0x31, Kind::Override, true, OVR(depthTestOff), 0, 0},
    {0x32, Kind::Override, true, OVR(depthFuncNever), 0, 0},
    {0x33, Kind::Override, true, OVR(colorWritesOff), 0, 0},
    {0x34, Kind::Override, true, OVR(multisamplingOff), 0, 0},
    {0x35, Kind::Override, false, OVR(useOverridePrograms), 0, 0},
    {0x36, Kind::ProgramQueue, false, 0, 0, 0},
    {0x38, Kind::Override, true, OVR(fastestTextureCompressionHint), 0, 0},
    {0x39, Kind::Override, true, OVR(driverControl0), 0, 0},
    {0x3A, Kind::Override, true, OVR(driverControl1), 0, 0},
    {0x3B, Kind::Override, true, OVR(writeOnlyRendering), 0, 0},
    {0x3C, Kind::OverrideTouch, true, 0, 0, 0},
    {0x3D, Kind::Override, true, OVR(driverControl2), 0, 0},
    {0x3F, Kind::LogSwitch, false, LOG(drawTokens), 0, 0},
    {0x40, Kind::IsolateOn, false, 0, 0, 0},
    {0x41, Kind::IsolateOff, false, 0, 0, 0},
    {0x42, Kind::StatsQueue, false, 0, 0, 0},
    {0x44, Kind::Override, true, OVR(gpuPowerControl), 0, 0},
    {0x45, Kind::LogSwitch, false, LOG(oneShotSamplerStates), 0, 0},
    {0x46, Kind::Override, true, OVR(cullBack), 0, 0},
    {0x47, Kind::Override, true, OVR(cullFront), 0, 0},
    {0x48, Kind::LogSwitch, false, LOG(oneShotVertexArrayStates), 0, 0},
    {0x49, Kind::VersionStats, false, 0, 0, 0},
    {0x4B, Kind::LogSwitch, false, LOG(oneShotTransformFeedbackStates), 0, 0},
};
#undef OVR
#undef LOG

const Request* findRequest(uint32_t id) {
  if ((id >> 16) != 0x0402u) return nullptr;
  for (const Request& r : kRequests)
    if (r.number == (id & 0xFFFFu)) return &r;
  return nullptr;
}

// Whether the payload size is what the request takes.
bool sizeFits(Kind kind, uint32_t size) {
  switch (kind) {
    case Kind::Connect:
    case Kind::LogSwitch:
    case Kind::Override:
    case Kind::OverrideTouch:
      return size == 4;
    case Kind::LogSwitch12:
    case Kind::LogObject:
    case Kind::OverrideIndex:
      return size == 12;
    case Kind::OverridePair:
      return size == 16;
    case Kind::ProgramQueue:
      return size >= 20;
    case Kind::StatsQueue:
      return size >= 16;
    case Kind::VersionStats:
    case Kind::IsolateOn:
    case Kind::IsolateOff:
      return true;
    case Kind::None:
      break;
  }
  return false;
}

template <typename T, typename Block>
T& at(Block& block, size_t offset) {
  return *reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(&block) + offset);
}

uint8_t on(uint32_t word) { return word != 0 ? 1 : 0; }

// Acts on one request for the instance (core critical section held). False ends the run.
bool apply(_YGL2ToolsState* instance, const Y3DToolsToken& token) {
  const Request* r = findRequest(token.id);
  if (!r || !sizeFits(r->kind, token.size)) return false;
  YGL2ToolsOverrideBlock& o = instance->requestedOverrides;
  YGL2ToolsLoggingBlock& l = instance->requestedLogging;
  bool overrideDirty = false, loggingDirty = false;
  switch (r->kind) {
    case Kind::Connect:
      y3dStore(instance->connectRequested, on(token.word(0)));
      break;
    case Kind::LogSwitch:
      at<uint8_t>(l, r->field) = on(token.word(0));
      loggingDirty = true;
      break;
    case Kind::LogSwitch12:
      at<uint8_t>(l, r->field) = on(token.word(1));
      loggingDirty = true;
      break;
    case Kind::LogObject:
      at<uint8_t>(l, r->field) = on(token.word(1));
      at<uint32_t>(l, r->second) = token.word(2);
      loggingDirty = true;
      break;
    case Kind::VersionStats:
      l.versionStats = 1;
      loggingDirty = true;
      break;
    case Kind::Override:
      at<uint8_t>(o, r->field) = on(token.word(0));
      overrideDirty = true;
      break;
    case Kind::OverrideTouch:
      overrideDirty = true;
      break;
    case Kind::OverrideIndex:
      if (token.word(2) > 31) return false;
      overrideDirty = true;
      break;
    case Kind::OverridePair:
      at<uint8_t>(o, r->field) = on(token.word(1));
      at<uint32_t>(o, r->second) = token.word(2);
      at<uint32_t>(o, r->third) = token.word(3);
      overrideDirty = true;
      break;
    case Kind::ProgramQueue:
      overrideDirty = ygl2ToolsObjectsQueueProgramOverride(instance->objects, token.header, token.length);
      break;
    case Kind::StatsQueue:
      overrideDirty = ygl2ToolsObjectsQueueShaderStats(instance->objects, token.header, token.length);
      break;
    case Kind::IsolateOn:
      y3dToolsEnableThreadMarking(instance->core);
      ygl2ToolsIsolateInstance(token.instance);
      break;
    case Kind::IsolateOff:
      y3dToolsClearThreadMarking(instance->core);
      ygl2ToolsIsolateInstance(0);
      break;
    case Kind::None:
      return false;
  }
  if (r->changed) o.overridesChanged = 1;
  if (overrideDirty) y3dStore(instance->overrideDirty, uint8_t(1));
  if (loggingDirty) y3dStore(instance->loggingDirty, uint8_t(1));
  return true;
}

}  // namespace

uint32_t ygl2ToolsYXInit(_YGL2ToolsState* instance) { return yxpRegisterCB(instance->core, YGL2_TRANSPORT_CATEGORY); }

void ygl2ToolsYXRelease(_YGL2ToolsState* instance) { yxpDeregisterCB(instance->core, YGL2_TRANSPORT_CATEGORY); }

extern "C" {

void ygl2ToolsYXSetConnected(_YGL2ToolsState* instance, uint32_t value) {
  if (!instance) return;
  if (value == 1) {
    ygl2ToolsLayerJumpTableSelectTarget(2, instance);
    ygl2ToolsAPIEnable(instance, 1);
    return;
  }
  ygl2ToolsAPIEnable(instance, 0);
  // Asked at every disconnect (the setting may have changed since the table was loaded); the
  // stereo library is closed again after the question.
  ygl2ToolsLayerJumpTableSelectTarget(ygl2ToolsIndirectStereoEnabled() ? 1 : 0, instance);
}

void ygl2ToolsYXRegisterWithProfilerApp(_YGL2ToolsState* instance, uint32_t mask) {
  if (!instance || !instance->core) return;
  send(instance, mask, YGL2_REPORT_VERSIONS, kVersions, sizeof(kVersions));

  _YSTREAMGL2InitReport init;
  memset(&init, 0, sizeof(init));
  init.instanceId = y3dInstanceWord(instance);
  init.coreInstanceId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(y3dToolsGetInstanceID(instance->core)));
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  const struct {
    GLenum name;
    char* block;
    uint32_t size;
  } strings[] = {{GL_VENDOR, init.vendor, sizeof(init.vendor)},
                 {GL_VERSION, init.version, sizeof(init.version)},
                 {GL_RENDERER, init.renderer, sizeof(init.renderer)},
                 {GL_EXTENSIONS, init.extensions, sizeof(init.extensions)},
                 {GL_SHADING_LANGUAGE_VERSION, init.shadingLanguageVersion, sizeof(init.shadingLanguageVersion)}};
  for (const auto& s : strings) {
    const GLubyte* text = drv.glGetString(s.name);
    if (text) y3dToolsDrvStrCpy(s.block, s.size, reinterpret_cast<const char*>(text));
  }
  init.threadId = static_cast<uint32_t>(y3dLoad(instance->threadId));
  init.eglContext = y3dLoad(instance->eglContext);
  init.readSurface = y3dLoad(instance->readSurface);
  init.drawSurface = y3dLoad(instance->drawSurface);
  send(instance, mask, YGL2_REPORT_INIT, &init, sizeof(init));

  send(instance, mask, YGL2_REPORT_TOKEN_CAPABILITIES, kCapabilityIds, sizeof(kCapabilityIds));

  _YSTREAMGL2Capabilities caps;
  memset(&caps, 0, sizeof(caps));
  caps.size = sizeof(caps);
  ygl2ToolsDrvQueryGLES2Caps(instance->drv, &caps);
  send(instance, mask, YGL2_REPORT_CAPABILITIES, &caps, sizeof(caps));

  _YSTREAMGL2DrawCount draws{sizeof(_YSTREAMGL2DrawCount), 0, y3dLoad(instance->drawCounter)};
  send(instance, mask, YGL2_REPORT_DRAW_COUNT, &draws, sizeof(draws));

  y3dToolsLogFlushMultiple(instance->core, mask);
}

void ygl2ToolsYXDeregisterFromProfilerApp(_YGL2ToolsState* instance, uint32_t mask) {
  if (!instance || !instance->core || yxpIsConnectionActive(instance->core) != 1) return;
  send(instance, mask, YGL2_REPORT_RELEASE, nullptr, 0);
  y3dToolsLogFlushMultiple(instance->core, mask);
}

void ygl2ToolsYXDecodeStream(const void* tokens, uint64_t count) {
  if (!tokens || count == 0) return;
  // The walk never reads past the run: a short header or a payload longer than what is left ends
  // it, whether the token is acted on or skipped.
  y3dToolsForEachToken(tokens, count, [](const Y3DToolsToken& token) {
    if ((token.id >> 16) != 0x0402u) return false;
    // Looked up and acted on in one hold of the lock: the instance cannot go in between.
    Y3DToolsCriticalSection cs;
    _YGL2ToolsState* instance = ygl2ToolsGetInstancePtr(token.instance);
    if (!instance) return true;  // an instance that does not exist: skipped
    return apply(instance, token);
  });
}

uint32_t ygl2ToolsYXLogBinConfiguration(_YGL2ToolsState* instance, uint32_t reset) {
  if (!instance || !instance->core) return 1;
  uint32_t mask = y3dToolsGetLogFlags(instance->core);
  uint32_t counter = reset ? 0u : y3dLoad(instance->binConfigCounter) + 1;
  y3dStore(instance->binConfigCounter, counter);

  uint32_t summary[YGL2_BIN_CONFIGURATION_WORDS] = {};
  summary[0] = YGL2_BIN_CONFIGURATION_WORDS * 4;
  uint32_t written =
      ygl2ToolsDrvQueryObjectNames(instance->drv, YGL2_STATE_BIN_CONFIGURATION, summary, YGL2_BIN_CONFIGURATION_WORDS);
  // Nothing answered (a driver without binning, or one that refused): nothing to report.
  if (written == 0) return 1;
  summary[0] = YGL2_BIN_CONFIGURATION_WORDS * 4;
  summary[YGL2_BIN_CONFIGURATION_WORDS - 1] = counter;
  send(instance, mask, YGL2_STATE_BIN_CONFIGURATION, summary, sizeof(summary));

  // As many bins as the summary says and the driver really gives, whole ones only.
  uint32_t bins = summary[8];
  uint32_t available = ygl2ToolsDrvQueryObjectNames(instance->drv, YGL2_STATE_BIN, nullptr, 0) / YGL2_BIN_WORDS;
  if (bins > available) bins = available;
  if (bins == 0) return 1;
  auto* words = static_cast<uint32_t*>(os_calloc(static_cast<size_t>(bins) * YGL2_BIN_WORDS, sizeof(uint32_t)));
  if (!words) return 1;
  uint32_t got = ygl2ToolsDrvQueryObjectNames(instance->drv, YGL2_STATE_BIN, words, bins * YGL2_BIN_WORDS);
  if (got / YGL2_BIN_WORDS < bins) bins = got / YGL2_BIN_WORDS;
  for (uint32_t b = 0; b < bins; ++b) {
    uint32_t* bin = words + static_cast<size_t>(b) * YGL2_BIN_WORDS;
    bin[0] = YGL2_BIN_WORDS * 4;
    bin[YGL2_BIN_WORDS - 1] = counter;
    send(instance, mask, YGL2_STATE_BIN, bin, YGL2_BIN_WORDS * 4);
  }
  os_free(words);
  return 1;
}

}  // extern "C"

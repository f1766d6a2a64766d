// The GL ES 1 layer's side of the profiler protocol: its transport category, the registration
// records, the release report, the capabilities record, the request decoder and the connect step.
#include <string.h>

#include "gles1tools_state.h"
#include "y3dtools_guards.h"
#include "y3dtools_token_walker.h"
#include "y3dtools_token_writer.h"

namespace {

// Exchanges records with a profiler over the core's transport. Incoming tokens go through
// yglToolsYXDecodeStream to apply, which looks up a row of kRequests and writes to the instance's
// requested override or logging block, raising a pending flag instead of calling GL itself.
// Outgoing, yglToolsYXRegisterWithProfilerApp stores the registration flags and sends the records
// at once only if GL is ready. The driver's strings and limits are read through
// YGLDriver::current(), so those reports depend on the context current at the call. Connecting and
// disconnecting switch the jump table and the API layer in opposite orders.
const _YSTREAMGL1VersionPair kVersions[] = {
    {YGL1_INTERFACE_CLIENT, 2}, {YGL1_INTERFACE_COMMANDS, 3}, {YGL1_INTERFACE_STATE, 2},
    {YGL1_INTERFACE_DATA, 2},   {YGL1_INTERFACE_API, 2},
};
static_assert(sizeof(kVersions) == 40, "versions record is 40 bytes");

// Puts a request number under the GL ES 1 prefix: R(0x2F) is 0x0302002F. yglToolsYXDecodeStream
// tests the same upper 16 bits.
constexpr uint32_t R(uint32_t number) { return 0x03020000u | number; }

// The accepted requests, the counter request included.
const uint32_t kAccepted[] = {
    R(0x02), R(0x03), R(0x04), R(0x05), R(0x06), R(0x07), R(0x08), R(0x09), R(0x0A), R(0x0B), R(0x10),
    R(0x11), R(0x12), R(0x13), R(0x14), R(0x15), R(0x16), R(0x17), R(0x18), R(0x19), R(0x1A), R(0x1B),
    R(0x1C), R(0x1D), R(0x1E), R(0x1F), R(0x20), R(0x21), R(0x22), R(0x23), R(0x24), R(0x2F), R(0x30),
    R(0x25), R(0x26), R(0x27), R(0x28), R(0x29), R(0x2A), R(0x2B), R(0x2C), R(0x2D), R(0x2E),
};
// 172 bytes / 4 = 43 ids. kRequests has four rows more, 0x0C to 0x0F, which are decoded though not
// announced here.
static_assert(sizeof(kAccepted) == 172, "43 accepted requests");

// ---- requests ----

enum class Kind : uint8_t {
  Ignored,    // any size, no effect
  Connect,    // 4: connect requested := word 0 != 0
  Option,     // 4: logging option := word 0 != 0
  Switch,     // 4: override := word 0 != 0
  UnitOff,    // 8: {on, unit <= 1}
  Size,       // 12: {on, width, height}, each 0 or a power of 2 up to 4096
  Filter,     // 12: {on, min, mag}
  Counter,    // 12: the counter request
};

enum Validator : uint8_t { ANY, SIZES, FILTERS };

// One row of the decoder's table. The kind picks the branch in apply and also which block the
// field offset belongs to: the logging options for Option, the overrides for Switch.
struct Request {
  uint32_t number;
  uint32_t payload;  // 0: any
  Kind kind;
  bool forced;       // sets the state-overrides dirty flag too
  size_t field;      // offset in its block
};

// Offsets let one branch of apply serve many rows. A row must pair OVR with an override kind and
// LOG with Option, as the offset alone doesn't tell the blocks apart.
#define OVR(f) offsetof(_YGLToolsOverrides, f)
#define LOG(f) offsetof(_YGLToolsLogOptions, f)
const Request kRequests[] = {
    {0x02, 4, Kind::Connect, false, 0},
    {0x03, 4, Kind::Option, false, LOG(apiLog)},
    {0x04, 0, Kind::Ignored, false, 0},
    {0x05, 4, Kind::Option, false, LOG(texturePixels)},
    {0x06, 4, Kind::Option, false, LOG(arrayAndBufferData)},
    {0x07, 4, Kind::Option, false, LOG(contextWithDraws)},
    {0x08, 4, Kind::Option, false, LOG(textureState)},
    {0x09, 4, Kind::Option, false, LOG(textureData)},
    {0x0A, 4, Kind::Option, false, LOG(bufferState)},
    {0x0B, 4, Kind::Option, false, LOG(bufferData)},
    {0x0C, 4, Kind::Option, false, LOG(renderbufferState)},
    {0x0D, 0, Kind::Ignored, false, 0},
    {0x0E, 4, Kind::Option, false, LOG(framebufferState)},
    {0x0F, 0, Kind::Ignored, false, 0},
    {0x10, 4, Kind::Switch, false, OVR(skipAll)},
    {0x11, 4, Kind::Switch, false, OVR(skipDrawArrays)},
    {0x12, 4, Kind::Switch, false, OVR(skipDrawElements)},
    {0x13, 4, Kind::Switch, false, OVR(drawSwitch13)},
    {0x14, 4, Kind::Switch, false, OVR(skipBufferObjectDraws)},
    {0x15, 4, Kind::Switch, false, OVR(skipClientArrayDraws)},
    {0x16, 0, Kind::Ignored, false, 0},
    {0x17, 4, Kind::Switch, false, OVR(clearColorOff)},
    {0x18, 4, Kind::Switch, false, OVR(clearDepthOff)},
    {0x19, 4, Kind::Switch, false, OVR(clearStencilOff)},
    {0x1A, 4, Kind::Switch, false, OVR(skipDrawTex)},
    {0x1B, 4, Kind::Switch, false, OVR(skipReadPixels)},
    {0x1C, 4, Kind::Switch, false, OVR(skipFinish)},
    {0x1D, 4, Kind::Switch, false, OVR(skipFlush)},
    {0x1E, 8, Kind::UnitOff, true, OVR(textureUnitOff)},
    {0x1F, 12, Kind::Size, true, OVR(textureSizeOverride)},
    {0x20, 12, Kind::Filter, true, OVR(filterOverride)},
    {0x21, 4, Kind::Switch, true, OVR(lightingOff)},
    {0x22, 4, Kind::Switch, true, OVR(fogOff)},
    {0x23, 4, Kind::Switch, true, OVR(cullOff)},
    {0x24, 4, Kind::Switch, true, OVR(cullFrontAndBack)},
    {0x25, 4, Kind::Switch, true, OVR(scissor1x1)},
    {0x26, 4, Kind::Switch, true, OVR(alphaTestOff)},
    {0x27, 4, Kind::Switch, true, OVR(alphaNever)},
    {0x28, 4, Kind::Switch, true, OVR(blendOff)},
    {0x29, 4, Kind::Switch, true, OVR(stencilOff)},
    {0x2A, 4, Kind::Switch, true, OVR(stencilNever)},
    {0x2B, 4, Kind::Switch, true, OVR(depthOff)},
    {0x2C, 4, Kind::Switch, true, OVR(depthNever)},
    {0x2D, 4, Kind::Switch, true, OVR(colorWritesOff)},
    {0x2E, 12, Kind::Counter, false, 0},
    {0x2F, 4, Kind::Switch, true, OVR(cullBack)},
    {0x30, 4, Kind::Switch, true, OVR(cullFront)},
};
#undef OVR
#undef LOG
// Numbers 0x02 to 0x30 without a gap: 0x30 - 0x02 + 1 = 47.
static_assert(sizeof(kRequests) / sizeof(kRequests[0]) == 47, "47 requests");

// Linear search on the full id, prefix included. Null means no row, and apply then hands the token
// on to yglToolsDrvDecodeStream.
const Request* findRequest(uint32_t id) {
  for (const Request& r : kRequests)
    if (R(r.number) == id) return &r;
  return nullptr;
}

// Nothing checks T or the offset: the caller must pass the block the offset was taken from and the
// field's real type. apply uses it for one-byte switches only.
template <typename T, typename Block>
T& at(Block& block, size_t offset) {
  return *reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(&block) + offset);
}

// Compares instead of casting: a word of 0x100 gives 1, where a cut to uint8_t would give 0.
uint8_t on(uint32_t word) { return word != 0 ? 1 : 0; }

// A power of 2 shares no bit with its predecessor: 256 & 255 is 0 and passes, 96 & 95 is 64 and
// fails.
bool validSize(uint32_t v) { return v == 0 || (v <= 4096 && (v & (v - 1)) == 0); }

bool validMin(uint32_t v) {
  switch (v) {
    case GL_NEAREST:
    case GL_LINEAR:
    case GL_NEAREST_MIPMAP_NEAREST:
    case GL_LINEAR_MIPMAP_NEAREST:
    case GL_NEAREST_MIPMAP_LINEAR:
    case GL_LINEAR_MIPMAP_LINEAR:
      return true;
    default:
      return false;
  }
}

// Magnification has no mipmap forms, so only two of the six values validMin takes are valid here.
bool validMag(uint32_t v) { return v == GL_NEAREST || v == GL_LINEAR; }

// One request for the instance, inside the core critical section; false ends the run.
bool apply(_YGLToolsState* instance, const Y3DToolsToken& t) {
  const Request* r = findRequest(t.id);
  if (!r) {
    // Ids without a row (0x03020000, 0x03020001, above 0x03020030) take no effect.
    _YSTREAMHeader header{t.id, t.size, t.instance};
    // The answer still matters: a false from here ends the run like any refused request.
    return yglToolsDrvDecodeStream(instance, header, t.payload);
  }
  // The size must match exactly, which also keeps the t.word() reads below within the payload.
  // Rows with payload 0 skip the test and read no words.
  if (r->payload != 0 && t.size != r->payload) return false;
  _YGLToolsOverrides& o = instance->requestedOverrides;
  _YGLToolsLogOptions& l = instance->requestedLogOptions;
  switch (r->kind) {
    case Kind::Ignored:
      return true;
    case Kind::Connect:
      // Only notes the wish; the layer itself is switched in yglToolsYXSetConnected.
      instance->connectRequested = on(t.word(0));
      return true;
    case Kind::Option:
      at<uint8_t>(l, r->field) = on(t.word(0));
      // Logging has its own pending flag, and the early return keeps overridePending untouched.
      instance->loggingPending = 1;
      return true;
    case Kind::Counter: {
      _YSTREAMHeader header{t.id, t.size, t.instance};
      return yglToolsDrvDecodeStream(instance, header, t.payload);
    }
    case Kind::Switch:
      at<uint8_t>(o, r->field) = on(t.word(0));
      break;
    case Kind::UnitOff:
      // Word 1 indexes textureUnitOff, so it is checked before the write: {1, 1} sets entry 1, {1,
      // 2} is refused.
      if (t.word(1) > 1) return false;
      o.textureUnitOff[t.word(1)] = on(t.word(0));
      break;
    case Kind::Size:
      // Both sizes are checked before the first store, so a refused request leaves the old
      // override whole. The check holds for an "off" request too; {0, 0, 0} passes.
      if (!validSize(t.word(1)) || !validSize(t.word(2))) return false;
      o.textureSizeOverride = on(t.word(0));
      o.textureWidth = t.word(1);
      o.textureHeight = t.word(2);
      break;
    case Kind::Filter:
      // Checked even when word 0 turns the override off: {0, 0, 0} is refused, because 0 is no
      // filter value. A sender has to give valid filters in both cases.
      if (!validMin(t.word(1)) || !validMag(t.word(2))) return false;
      o.filterOverride = on(t.word(0));
      o.minFilter = t.word(1);
      o.magFilter = t.word(2);
      break;
  }
  // Reached only by the override kinds that broke out of the switch. Rows with forced false, such
  // as the skip switches, raise overridePending alone.
  if (r->forced) o.stateOverridesDirty = 1;
  instance->overridePending = 1;
  return true;
}

// A string of the driver into a field, cut to its size less one; a string not given leaves zeros.
void copyString(char* field, uint32_t size, const GLubyte* text) {
  // Relies on the caller having zeroed the field, since a null text writes nothing.
  if (text) y3dToolsDrvStrCpy(field, size, reinterpret_cast<const char*>(text));
}

}  // namespace

void yglToolsYXInit(_YGLToolsState* instance) { yxpRegisterCB(instance->core, YGL1_TRANSPORT_CATEGORY); }
void yglToolsYXRelease(_YGLToolsState* instance) { yxpDeregisterCB(instance->core, YGL1_TRANSPORT_CATEGORY); }

void yglToolsDrvReportGLTokens(_YGLToolsState* instance) {
  y3dToolsLogPieces(instance->core, 1u, YGL1_REPORT_TOKEN_CAPABILITIES, instance->instanceId, y3dPiece(kAccepted));
}

void yglToolsDrvReportGLCaps(_YGLToolsState* instance) {
  const YGLDriver drv = YGLDriver::current();
  uint32_t caps[22] = {};
  auto get = [&](GLenum pname, uint32_t* out, int count) {
    // Room for four values though at most two are kept; the zeros stand when the driver writes
    // nothing.
    GLint v[4] = {0, 0, 0, 0};
    drv.glGetIntegerv(pname, v);
    for (int k = 0; k < count; ++k) out[k] = static_cast<uint32_t>(v[k]);
  };
  get(GL_MAX_VIEWPORT_DIMS, &caps[0], 2);
  // Area of the largest viewport in 32-bit arithmetic: 4096 x 4096 gives 16777216.
  caps[2] = caps[0] * caps[1];
  const GLenum singles[] = {GL_MAX_TEXTURE_UNITS, GL_MAX_TEXTURE_SIZE, GL_MAX_CUBE_MAP_TEXTURE_SIZE_OES,
                            GL_MAX_MODELVIEW_STACK_DEPTH, GL_MAX_PROJECTION_STACK_DEPTH, GL_MAX_TEXTURE_STACK_DEPTH,
                            GL_MAX_LIGHTS, GL_MAX_CLIP_PLANES, GL_MAX_PALETTE_MATRICES_OES, GL_MAX_VERTEX_UNITS_OES};
  // Fills caps[3] to caps[12] in the order of singles; the count and the fixed indexes after it
  // must change along with that list.
  for (int k = 0; k < 10; ++k) get(singles[k], &caps[3 + k], 1);
  get(GL_ALIASED_POINT_SIZE_RANGE, &caps[13], 2);
  get(GL_ALIASED_LINE_WIDTH_RANGE, &caps[15], 2);
  get(GL_IMPLEMENTATION_COLOR_READ_TYPE_OES, &caps[17], 1);
  get(GL_IMPLEMENTATION_COLOR_READ_FORMAT_OES, &caps[18], 1);
  get(GL_SUBPIXEL_BITS, &caps[19], 1);
  get(GL_MAX_RENDERBUFFER_SIZE_OES, &caps[20], 1);
  // Repeats the upper end of the line width range, read into caps[15] and caps[16] above.
  caps[21] = caps[16];
  y3dToolsLogPieces(instance->core, 1u, YGL1_REPORT_CAPABILITIES, instance->instanceId, y3dPiece(caps));
}

// Needs the instance's context current, since the strings come from it. The versions go first,
// then the init report with the extensions, the accepted requests and the metrics, and one flush
// ends the set.
void yglToolsSendRegistration(_YGLToolsState* instance, uint32_t flags) {
  const YGLDriver drv = YGLDriver::current();
  y3dToolsLogPieces(instance->core, flags, YGL1_REPORT_VERSIONS, instance->instanceId, y3dPiece(kVersions));
  _YSTREAMGL1InitReport report;
  // Clears the whole record, so absent strings and the bytes after short ones go out as zeros.
  memset(&report, 0, sizeof report);
  report.instanceId = instance->instanceId;
  report.coreInstanceId = y3dInstanceWord(instance->core);
  copyString(report.vendor, sizeof report.vendor, drv.glGetString(GL_VENDOR));
  copyString(report.version, sizeof report.version, drv.glGetString(GL_VERSION));
  copyString(report.renderer, sizeof report.renderer, drv.glGetString(GL_RENDERER));
  const char* extensions = reinterpret_cast<const char*>(drv.glGetString(GL_EXTENSIONS));
  const size_t length = extensions ? strlen(extensions) : 0;
  // An extension string of 0x100000 bytes or more is left out entirely, not cut; 0xFFFFF bytes is
  // the longest sent.
  const uint32_t extensionBytes = length < 0x100000u ? static_cast<uint32_t>(length) : 0;
  y3dToolsLogPieces(instance->core, flags, YGL1_REPORT_INIT, instance->instanceId, y3dPiece(report),
                    y3dPadded(extensionBytes ? extensions : nullptr, extensionBytes));
  yglToolsDrvReportGLTokens(instance);
  yglToolsDrvReportGLMetrics(instance);
  // Bit 0 is added because yglToolsDrvReportGLTokens logs with 1u whatever the caller's flags are.
  y3dToolsLogFlushMultiple(instance->core, flags | 1u);
  // Clears the wanted mark, so the registration no longer counts as outstanding.
  instance->registrationFlags = 0;
}

extern "C" {

void yglToolsYXRegisterWithProfilerApp(_YGLToolsState* instance, uint32_t flags) {
  if (!instance) return;
  // The strings and the counters are those of the instance's context: read where it is current,
  // at this boundary or a later one.
  instance->registrationFlags = flags | YGL1_REGISTRATION_WANTED;
  // If GL isn't ready, the stored flags stay set for a later boundary. The flags passed on here
  // lack the wanted bit.
  if (yglToolsGLReady(instance)) yglToolsSendRegistration(instance, flags);
}

// Sends a release record with no payload and flushes it at once; without an active connection
// nothing is logged.
void yglToolsYXDeregisterFromProfilerApp(_YGLToolsState* instance, uint32_t flags) {
  if (!instance || !yxpIsConnectionActive(instance->core)) return;
  y3dToolsLogPieces(instance->core, flags, YGL1_REPORT_RELEASE, instance->instanceId);
  y3dToolsLogFlushMultiple(instance->core, flags);
}

// Answers 1 only if no token was refused and the walk used the full count. Requests applied before
// a refused one stay in effect.
uint32_t yglToolsYXDecodeStream(const void* tokens, uint64_t count) {
  if (!tokens || count == 0) return 0;
  bool stopped = false;
  const uint64_t used = y3dToolsForEachToken(tokens, count, [&](const Y3DToolsToken& t) {
    // An id of another layer ends the run before any instance is looked up.
    if ((t.id & 0xFFFF0000u) != 0x03020000u) {
      stopped = true;
      return false;
    }
    // Taken anew for each token and held over both lookup and apply, so no instance pointer is
    // carried from one token to the next.
    Y3DToolsCriticalSection cs;
    _YGLToolsState* instance = t.instance != 0 ? yglToolsGetInstancePtr(t.instance) : nullptr;
    // A token for instance 0 or an unknown one is skipped and the run goes on.
    if (!instance) return true;
    if (!apply(instance, t)) stopped = true;
    return !stopped;
  });
  return !stopped && used == count ? 1u : 0u;
}

void yglToolsYXSetConnected(_YGLToolsState* instance, uint8_t connect) {
  if (!instance) return;
  // Only exactly 1 connects; other values disconnect. The jump table is switched before the API
  // layer is enabled, and on the way out the layer is disabled before the table goes back to
  // target 0.
  if (connect == 1) {
    yglToolsLayerJumpTableSelectTarget(1);
    yglToolsAPIEnable(instance, 1);
  } else {
    yglToolsAPIEnable(instance, 0);
    yglToolsLayerJumpTableSelectTarget(0);
  }
}

}  // extern "C"

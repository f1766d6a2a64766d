// Driver queries of an instance: the capabilities record, object validity, the enumeration of all
// objects of a kind, and the driver-side overrides (driver controls, texture filter and size).
// Every call goes through the instance's driver view (ygl2ToolsDriverOf). Records and out-values
// are zero-filled before the driver is asked, so what the driver leaves unwritten goes out as
// zeros.
#include <limits.h>
#include <string.h>

#include <new>
#include <vector>

#include "hwx.h"
#include "ygl2tools_drv.h"

namespace {

using Table = _YGL2ToolsDriverTable;

// One of the driver's name enumerations; a driver without it answers 0.
typedef void (YGL2Driver::*Enumeration)(GLuint*, GLint, GLint*) const;

uint32_t enumerate(const YGL2Driver& drv, Enumeration fn, uint32_t* names, uint32_t capacity) {
  GLint count = 0;
  (drv.*fn)(names, names ? static_cast<GLint>(capacity) : 0, &count);
  if (count < 0) return 0;
  uint32_t n = static_cast<uint32_t>(count);
  // A sharing context may have made objects since the caller asked for the count.
  return names && n > capacity ? capacity : n;
}

uint32_t extGet(const YGL2Driver& drv, GLuint pname, uint32_t* names, uint32_t capacity) {
  const GLuint query[2] = {pname, 0};
  GLsizei bytes = 0;
  drv.glExtGetTSVR(query, names ? static_cast<GLsizei>(capacity * 4) : 0, names, &bytes);
  if (bytes < 0) return 0;
  uint32_t words = static_cast<uint32_t>(bytes) / 4;
  return names && words > capacity ? capacity : words;
}

// The framebuffers of the application: the enumeration without the layer's own read framebuffer.
uint32_t applicationFramebuffers(const YGL2ToolsDrvState* state, const YGL2Driver& drv, uint32_t* names,
                                 uint32_t capacity) {
  const Enumeration fn = &YGL2Driver::glExtGetFramebuffersTSVR;
  if (!state->readFramebuffer) return enumerate(drv, fn, names, capacity);
  const uint32_t all = enumerate(drv, fn, nullptr, 0);
  if (all == 0) return 0;
  std::vector<uint32_t> list(all, 0);
  const uint32_t got = enumerate(drv, fn, list.data(), all);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < got; ++i) {
    if (list[i] == state->readFramebuffer) continue;
    if (names && kept < capacity) names[kept] = list[i];
    ++kept;
  }
  return names && kept > capacity ? capacity : kept;
}

enum : GLenum { kOverrideReset = 0x8BDC };

}  // namespace

uint32_t ygl2ToolsLog2(uint32_t value) { return value < 1 ? 0 : 31u - static_cast<uint32_t>(__builtin_clz(value)); }

YGL2ToolsDrvState* ygl2ToolsDrvInit(_YGL2ToolsState* instance) {
  auto* scratch = new (std::nothrow) Y3DToolsBuffer();
  void* memory = os_calloc(1, sizeof(YGL2ToolsDrvState));
  if (!scratch || !memory) {
    delete scratch;
    os_free(memory);
    return nullptr;
  }
  return new (memory) YGL2ToolsDrvState{instance, scratch, 0};
}

_YGL2ToolsState* ygl2ToolsDrvInstanceOf(const YGL2ToolsDrvState* state) { return state ? state->instance : nullptr; }

void ygl2ToolsDrvRelease(_YGL2ToolsState* instance, YGL2ToolsDrvState* state) {
  if (!state) return;
  // The layer's own read framebuffer goes with the instance; a context that is not current here
  // is going away with its framebuffers.
  if (state->readFramebuffer && ygl2ToolsIsCurrentHere(instance)) {
    const GLuint name = state->readFramebuffer;
    ygl2ToolsDriverOf(instance).glDeleteFramebuffers(1, &name);
  }
  delete state->scratch;
  os_free(state);
}

void ygl2ToolsDrvQueryGLES2Caps(YGL2ToolsDrvState* state, _YSTREAMGL2Capabilities* record) {
  if (!record) return;
  memset(record, 0, sizeof(*record));
  record->size = sizeof(*record);
  if (!state || !state->instance) return;
  const YGL2Driver drv = ygl2ToolsDriverOf(state->instance);
  // Without a table the whole record stays zero (the level counts included).
  if (!drv.loaded()) return;
  auto list = [&](GLenum countName, GLenum listName, uint32_t* out, uint32_t room) {
    GLint n = drv.integer(countName);
    if (n <= 0 || static_cast<uint32_t>(n) >= room) return;  // too many: the list stays empty
    std::vector<GLint> values(static_cast<size_t>(n), 0);
    drv.glGetIntegerv(listName, values.data());
    for (GLint i = 0; i < n; ++i) out[i] = static_cast<uint32_t>(values[static_cast<size_t>(i)]);
  };
  list(GL_NUM_COMPRESSED_TEXTURE_FORMATS, GL_COMPRESSED_TEXTURE_FORMATS, record->compressedFormats, 32);
  list(GL_NUM_SHADER_BINARY_FORMATS, GL_SHADER_BINARY_FORMATS, record->shaderBinaryFormats, 8);
  drv.glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, record->aliasedPointSizeRange);
  drv.glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, record->aliasedLineWidthRange);
  const struct {
    GLenum pname;
    uint32_t* field;
  } values[] = {
      {GL_SAMPLE_BUFFERS, &record->sampleBuffers},
      {GL_SAMPLES, &record->samples},
      {GL_MAX_VERTEX_ATTRIBS, &record->maxVertexAttribs},
      {GL_MAX_VARYING_VECTORS, &record->maxVaryingVectors},
      {GL_MAX_VERTEX_UNIFORM_VECTORS, &record->maxVertexUniformVectors},
      {GL_MAX_FRAGMENT_UNIFORM_VECTORS, &record->maxFragmentUniformVectors},
      {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &record->maxCombinedTextureImageUnits},
      {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &record->maxVertexTextureImageUnits},
      {GL_MAX_TEXTURE_IMAGE_UNITS, &record->maxTextureImageUnits},
      {GL_MAX_TEXTURE_SIZE, &record->maxTextureSize},
      {GL_MAX_CUBE_MAP_TEXTURE_SIZE, &record->maxCubeMapTextureSize},
      {GL_MAX_3D_TEXTURE_SIZE, &record->max3DTextureSize},
      {GL_MAX_RENDERBUFFER_SIZE, &record->maxRenderbufferSize},
  };
  for (const auto& v : values) *v.field = static_cast<uint32_t>(drv.integer(v.pname));
  const uint32_t sizes[4] = {record->maxTextureSize, record->maxCubeMapTextureSize, record->max3DTextureSize,
                             record->reserved228};
  for (int i = 0; i < 4; ++i) record->mipLevels[i] = ygl2ToolsLog2(sizes[i]) + 1;
  GLboolean compiler = GL_FALSE;
  drv.glGetBooleanv(GL_SHADER_COMPILER, &compiler);
  record->shaderCompiler = compiler ? 1 : 0;
}

uint32_t ygl2ToolsDrvQueryObjectNames(YGL2ToolsDrvState* state, uint32_t kind, uint32_t* names, uint32_t capacity) {
  if (!state || !state->instance) return 0;
  const YGL2Driver drv = ygl2ToolsDriverOf(state->instance);
  if (capacity > INT_MAX / 4) capacity = INT_MAX / 4;
  switch (kind) {
    case YGL2_KIND_TEXTURES:
      return enumerate(drv, &YGL2Driver::glExtGetTexturesTSVR, names, capacity);
    case YGL2_KIND_BUFFERS:
      return enumerate(drv, &YGL2Driver::glExtGetBuffersTSVR, names, capacity);
    case YGL2_KIND_RENDERBUFFERS:
      return enumerate(drv, &YGL2Driver::glExtGetRenderbuffersTSVR, names, capacity);
    case YGL2_KIND_FRAMEBUFFERS:
      return applicationFramebuffers(state, drv, names, capacity);
    case YGL2_KIND_SHADERS:
      return enumerate(drv, &YGL2Driver::glExtGetShadersTSVR, names, capacity);
    case YGL2_KIND_PROGRAMS:
      return enumerate(drv, &YGL2Driver::glExtGetProgramsTSVR, names, capacity);
    case YGL2_KIND_SAMPLERS:
      return enumerate(drv, &YGL2Driver::glExtGetSamplersTSVR, names, capacity);
    case YGL2_KIND_VERTEX_ARRAYS:
      return extGet(drv, 0x8BEC, names, capacity);
    case YGL2_STATE_BIN_CONFIGURATION:
      return extGet(drv, 0x8BED, names, capacity);
    case YGL2_KIND_TRANSFORM_FEEDBACKS:
      return extGet(drv, 0x8BEE, names, capacity);
    case YGL2_STATE_BIN:
      return extGet(drv, 0x88EF, names, capacity);
    default:
      return 0;
  }
}

bool ygl2ToolsDrvIsObjectValid(YGL2ToolsDrvState* state, uint32_t kind, uint32_t name) {
  if (!state || !state->instance) return false;
  const YGL2Driver drv = ygl2ToolsDriverOf(state->instance);
  // Without a table no name is valid, whatever the kind.
  if (!drv.loaded()) return false;
  // Asked with the glIs* calls, which create nothing: binding a name that is not an object would
  // make one in the application's namespace.
  switch (kind) {
    case YGL2_KIND_TEXTURES:
      return drv.glIsTexture(name) != GL_FALSE;
    case YGL2_KIND_BUFFERS: {
      // A buffer counts when the driver has a mapping for it.
      // Nothing is bound unless both the binding and the mapping can be asked.
      if (drv.glIsBuffer(name) == GL_FALSE || !drv.has(&Table::glBindBuffer) ||
          !drv.has(&Table::glExtGetBufferPointervTSVR))
        return false;
      GLint previous = drv.integer(GL_ARRAY_BUFFER_BINDING);
      drv.glBindBuffer(GL_ARRAY_BUFFER, name);
      void* address = nullptr;
      drv.glExtGetBufferPointervTSVR(GL_ARRAY_BUFFER, &address);
      drv.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previous));
      return address != nullptr;
    }
    case YGL2_KIND_RENDERBUFFERS:
      return drv.glIsRenderbuffer(name) != GL_FALSE;
    case YGL2_KIND_FRAMEBUFFERS:
      return !ygl2ToolsDrvIsOwnFramebuffer(state, name) && drv.glIsFramebuffer(name) != GL_FALSE;
    case YGL2_KIND_SHADERS:
      return drv.glIsShader(name) != GL_FALSE;
    case YGL2_KIND_PROGRAMS:
      return drv.glIsProgram(name) != GL_FALSE;
    case YGL2_KIND_SAMPLERS:
      return drv.glIsSampler(name) != GL_FALSE;
    case YGL2_KIND_VERTEX_ARRAYS:
      return drv.glIsVertexArray(name) != GL_FALSE;
    case YGL2_KIND_TRANSFORM_FEEDBACKS:
      return drv.glIsTransformFeedback(name) != GL_FALSE;
    default:
      return true;
  }
}

void ygl2ToolsDrvSetDriverControl(void* context, uint32_t control, bool on) {
  const YGL2Driver drv = YGL2Driver::of(context);
  if (on)
    drv.glEnableDriverControlTSVR(control);
  else
    drv.glDisableDriverControlTSVR(control);
}

uint32_t ygl2ToolsDrvOverridePanel(_YGL2ToolsState* instance, uint32_t control, bool on) {
  if (!instance || control > 3) return 0;
  ygl2ToolsDrvSetDriverControl(ygl2ToolsContextOf(instance), control, on);
  return 1;
}

void ygl2ToolsDrvOverrideTexture(YGL2ToolsDrvState* state, bool filterOn, uint32_t minFilter, uint32_t magFilter,
                                 bool sizeOn, uint32_t width, uint32_t height) {
  if (!state || !state->instance) return;
  const YGL2Driver drv = ygl2ToolsDriverOf(state->instance);
  // Nothing is bound or overridden unless every texture can be bound, asked its target and
  // overridden (a driver without the enumeration has no textures to give).
  if (!drv.has(&Table::glBindTexture) || !drv.has(&Table::glExtGetTexLevelParameterivTSVR) ||
      !drv.has(&Table::glExtTexObjectStateOverrideiTSVR))
    return;
  GLint count = 0;
  drv.glExtGetTexturesTSVR(nullptr, 0, &count);
  if (count <= 0) return;
  Y3DToolsBuffer* scratch = state->scratch;
  scratch->Reset();
  auto* names = static_cast<GLuint*>(scratch->Lock(static_cast<unsigned long>(count) * sizeof(GLuint)));
  if (!names) return;
  const GLint saved2D = drv.integer(GL_TEXTURE_BINDING_2D);
  const GLint savedCube = drv.integer(GL_TEXTURE_BINDING_CUBE_MAP);
  const GLint saved3D = drv.integer(GL_TEXTURE_BINDING_3D);
  GLint got = 0;
  drv.glExtGetTexturesTSVR(names, count, &got);
  if (got > count) got = count;
  const GLint values[4] = {
      static_cast<GLint>(filterOn && minFilter ? minFilter : kOverrideReset),
      static_cast<GLint>(filterOn && magFilter ? magFilter : kOverrideReset),
      static_cast<GLint>(sizeOn && width ? width : kOverrideReset),
      static_cast<GLint>(sizeOn && height ? height : kOverrideReset),
  };
  const GLenum pnames[4] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WIDTH_TSVR, GL_TEXTURE_HEIGHT_TSVR};
  for (GLint i = 0; i < got; ++i) {
    GLuint name = names[i];
    if (!ygl2ToolsDrvIsObjectValid(state, YGL2_KIND_TEXTURES, name)) continue;
    GLint target = 0;
    drv.glExtGetTexLevelParameterivTSVR(name, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_TARGET_TSVR, &target);
    if (target != GL_TEXTURE_3D && target != GL_TEXTURE_CUBE_MAP && target != GL_TEXTURE_2D) continue;
    drv.glBindTexture(static_cast<GLenum>(target), name);
    for (int k = 0; k < 4; ++k)
      drv.glExtTexObjectStateOverrideiTSVR(static_cast<GLenum>(target), pnames[k], values[k]);
  }
  scratch->Unlock(0);
  scratch->Reset();
  drv.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved2D));
  drv.glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(savedCube));
  drv.glBindTexture(GL_TEXTURE_3D, static_cast<GLuint>(saved3D));
}

extern "C" {

void ygl2ToolsDrvUpdateMetrics(void) {}
void ygl2ToolsDrvDisableAllMetrics(void) {}
void ygl2ToolsDrvReportGLMetrics(void) {}

}  // extern "C"

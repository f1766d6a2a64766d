// Driver queries of an instance: the capabilities record, object validity, the enumeration of all
// objects of a kind, and the driver-side overrides (driver controls, texture filter and size).
// Every call goes through the driver table with the instance's context handle first. Records and
// out-values are zero-filled before the driver is asked, so what the driver leaves unwritten goes
// out as zeros.
#include <limits.h>
#include <string.h>

#include <new>
#include <vector>

#include "hwx.h"
#include "ygl2tools.h"

// Driver-query state of one instance, made by ygl2ToolsDrvInit and ended by ygl2ToolsDrvRelease.
// It owns scratch but merely points back at the instance.
struct YGL2ToolsDrvState {
  _YGL2ToolsState* instance;
  Y3DToolsBuffer* scratch;  // name lists
};

namespace {

// Gathers what a driver call needs. The table pointer may be null, so a caller tests ok() before
// it reaches through d; single slots may be null too and are tested where they are used.
struct Call {
  _YGL2ToolsDriverTable* d;
  void* ctx;
  explicit Call(const _YGL2ToolsState* instance) : d(ygl2ToolsDriver()), ctx(ygl2ToolsContextOf(instance)) {}
  bool ok() const { return d != nullptr; }
  // Reads into a single GLint, so pname must name a state with one value. A missing slot or a
  // query the driver rejects yields 0.
  GLint integer(GLenum pname) const {
    GLint value = 0;
    if (d && d->glGetIntegerv) d->glGetIntegerv(ctx, pname, &value);
    return value;
  }
};

// Serves both passes of a listing: with null names the driver is offered no room and the count
// comes back; with names the answer is the number of usable entries. Room 8 and a reported count
// of 10 give 8.
uint32_t enumerate(const Call& c, void (*fn)(void*, GLuint*, GLint, GLint*), uint32_t* names, uint32_t capacity) {
  if (!fn) return 0;
  GLint count = 0;
  fn(c.ctx, names, names ? static_cast<GLint>(capacity) : 0, &count);
  if (count < 0) return 0;
  uint32_t n = static_cast<uint32_t>(count);
  // A sharing context may have made objects since the caller asked for the count.
  return names && n > capacity ? capacity : n;
}

// Counterpart of enumerate for the generic getter, which works in bytes: room for 10 names is
// passed as 40, and an answer of 24 bytes is 6 names. The multiplication relies on the caller
// having limited capacity.
uint32_t extGet(const Call& c, GLuint pname, uint32_t* names, uint32_t capacity) {
  if (!c.d->glExtGetTSVR) return 0;
  const GLuint query[2] = {pname, 0};
  GLsizei bytes = 0;
  c.d->glExtGetTSVR(c.ctx, query, names ? static_cast<GLsizei>(capacity * 4) : 0, names, &bytes);
  if (bytes < 0) return 0;
  uint32_t words = static_cast<uint32_t>(bytes) / 4;
  return names && words > capacity ? capacity : words;
}

enum : GLenum { kOverrideReset = 0x8BDC };

}  // namespace

// Floor of the base-2 logarithm: 4096 has 19 leading zero bits, giving 31 - 19 = 12. Zero is
// answered separately because __builtin_clz(0) is undefined.
uint32_t ygl2ToolsLog2(uint32_t value) { return value < 1 ? 0 : 31u - static_cast<uint32_t>(__builtin_clz(value)); }

YGL2ToolsDrvState* ygl2ToolsDrvInit(_YGL2ToolsState* instance) {
  auto* scratch = new (std::nothrow) Y3DToolsBuffer();
  void* memory = os_calloc(1, sizeof(YGL2ToolsDrvState));
  if (!scratch || !memory) {
    delete scratch;
    os_free(memory);
    return nullptr;
  }
  return new (memory) YGL2ToolsDrvState{instance, scratch};
}

_YGL2ToolsState* ygl2ToolsDrvInstanceOf(const YGL2ToolsDrvState* state) { return state ? state->instance : nullptr; }

// Mirrors ygl2ToolsDrvInit: delete for the buffer made with new, os_free for the block from
// os_calloc. The struct itself has no destructor that would need to run.
void ygl2ToolsDrvRelease(_YGL2ToolsState*, YGL2ToolsDrvState* state) {
  if (!state) return;
  delete state->scratch;
  os_free(state);
}

void ygl2ToolsDrvQueryGLES2Caps(YGL2ToolsDrvState* state, _YSTREAMGL2Capabilities* record) {
  if (!record) return;
  memset(record, 0, sizeof(*record));
  // Set ahead of the state and driver checks, so a caller without either still gets a well-formed
  // record with zero capabilities.
  record->size = sizeof(*record);
  if (!state || !state->instance) return;
  Call c(state->instance);
  if (!c.ok()) return;
  // Copies a driver list whose length is itself a query. The test n >= room keeps one entry free,
  // so a copied list ends in a zero: 31 formats fit in compressedFormats, 32 leave it empty.
  auto list = [&](GLenum countName, GLenum listName, uint32_t* out, uint32_t room) {
    GLint n = c.integer(countName);
    if (n <= 0 || static_cast<uint32_t>(n) >= room || !c.d->glGetIntegerv) return;  // too many: the list stays empty
    std::vector<GLint> values(static_cast<size_t>(n), 0);
    c.d->glGetIntegerv(c.ctx, listName, values.data());
    for (GLint i = 0; i < n; ++i) out[i] = static_cast<uint32_t>(values[static_cast<size_t>(i)]);
  };
  list(GL_NUM_COMPRESSED_TEXTURE_FORMATS, GL_COMPRESSED_TEXTURE_FORMATS, record->compressedFormats, 32);
  list(GL_NUM_SHADER_BINARY_FORMATS, GL_SHADER_BINARY_FORMATS, record->shaderBinaryFormats, 8);
  if (c.d->glGetFloatv) {
    c.d->glGetFloatv(c.ctx, GL_ALIASED_POINT_SIZE_RANGE, record->aliasedPointSizeRange);
    c.d->glGetFloatv(c.ctx, GL_ALIASED_LINE_WIDTH_RANGE, record->aliasedLineWidthRange);
  }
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
  for (const auto& v : values) *v.field = static_cast<uint32_t>(c.integer(v.pname));
  const uint32_t sizes[4] = {record->maxTextureSize, record->maxCubeMapTextureSize, record->max3DTextureSize,
                             record->reserved228};
  // A full mip chain has log2(size) + 1 levels: 4096 gives 12 + 1 = 13. A size of 0 gives 1, which
  // is what the last entry gets, as reserved228 is still zero from the memset.
  for (int i = 0; i < 4; ++i) record->mipLevels[i] = ygl2ToolsLog2(sizes[i]) + 1;
  GLboolean compiler = GL_FALSE;
  if (c.d->glGetBooleanv) c.d->glGetBooleanv(c.ctx, GL_SHADER_COMPILER, &compiler);
  record->shaderCompiler = compiler ? 1 : 0;
}

uint32_t ygl2ToolsDrvQueryObjectNames(YGL2ToolsDrvState* state, uint32_t kind, uint32_t* names, uint32_t capacity) {
  if (!state || !state->instance) return 0;
  Call c(state->instance);
  if (!c.ok()) return 0;
  // Keeps capacity * 4 in extGet and the GLint cast in enumerate within a positive int: 536870911
  // * 4 = 2147483644.
  if (capacity > INT_MAX / 4) capacity = INT_MAX / 4;
  switch (kind) {
    case YGL2_KIND_TEXTURES:
      return enumerate(c, c.d->glExtGetTexturesTSVR, names, capacity);
    case YGL2_KIND_BUFFERS:
      return enumerate(c, c.d->glExtGetBuffersTSVR, names, capacity);
    case YGL2_KIND_RENDERBUFFERS:
      return enumerate(c, c.d->glExtGetRenderbuffersTSVR, names, capacity);
    case YGL2_KIND_FRAMEBUFFERS:
      return enumerate(c, c.d->glExtGetFramebuffersTSVR, names, capacity);
    case YGL2_KIND_SHADERS:
      return enumerate(c, c.d->glExtGetShadersTSVR, names, capacity);
    case YGL2_KIND_PROGRAMS:
      return enumerate(c, c.d->glExtGetProgramsTSVR, names, capacity);
    case YGL2_KIND_SAMPLERS:
      return enumerate(c, c.d->glExtGetSamplersTSVR, names, capacity);
    case YGL2_KIND_VERTEX_ARRAYS:
      return extGet(c, 0x8BEC, names, capacity);
    case YGL2_STATE_BIN_CONFIGURATION:
      return extGet(c, 0x8BED, names, capacity);
    case YGL2_KIND_TRANSFORM_FEEDBACKS:
      return extGet(c, 0x8BEE, names, capacity);
    case YGL2_STATE_BIN:
      return extGet(c, 0x88EF, names, capacity);
    default:
      return 0;
  }
}

bool ygl2ToolsDrvIsObjectValid(YGL2ToolsDrvState* state, uint32_t kind, uint32_t name) {
  if (!state || !state->instance) return false;
  Call c(state->instance);
  if (!c.ok()) return false;
  // Asked with the glIs* calls, which create nothing: binding a name that is not an object would
  // make one in the application's namespace.
  auto is = [&](GLboolean (*fn)(void*, GLuint)) { return fn && fn(c.ctx, name) != GL_FALSE; };
  switch (kind) {
    case YGL2_KIND_TEXTURES:
      return is(c.d->glIsTexture);
    case YGL2_KIND_BUFFERS: {
      // A buffer counts when the driver has a mapping for it.
      if (!is(c.d->glIsBuffer) || !c.d->glBindBuffer || !c.d->glExtGetBufferPointervTSVR) return false;
      // The pointer query works on the binding point, so the buffer is bound for a moment and the
      // previous one put back. glIsBuffer has already passed, so this bind makes no new object.
      GLint previous = c.integer(GL_ARRAY_BUFFER_BINDING);
      c.d->glBindBuffer(c.ctx, GL_ARRAY_BUFFER, name);
      void* address = nullptr;
      c.d->glExtGetBufferPointervTSVR(c.ctx, GL_ARRAY_BUFFER, &address);
      c.d->glBindBuffer(c.ctx, GL_ARRAY_BUFFER, static_cast<GLuint>(previous));
      return address != nullptr;
    }
    case YGL2_KIND_RENDERBUFFERS:
      return is(c.d->glIsRenderbuffer);
    case YGL2_KIND_FRAMEBUFFERS:
      return is(c.d->glIsFramebuffer);
    case YGL2_KIND_SHADERS:
      return is(c.d->glIsShader);
    case YGL2_KIND_PROGRAMS:
      return is(c.d->glIsProgram);
    case YGL2_KIND_SAMPLERS:
      return is(c.d->glIsSampler);
    case YGL2_KIND_VERTEX_ARRAYS:
      return is(c.d->glIsVertexArray);
    case YGL2_KIND_TRANSFORM_FEEDBACKS:
      return is(c.d->glIsTransformFeedback);
    default:
      // Kinds without a case here, such as the two bin kinds that ygl2ToolsDrvQueryObjectNames can
      // list, count as valid once the driver table exists.
      return true;
  }
}

// Works from a bare context handle and passes control on unchecked; the range test is in
// ygl2ToolsDrvOverridePanel.
void ygl2ToolsDrvSetDriverControl(void* context, uint32_t control, bool on) {
  _YGL2ToolsDriverTable* d = ygl2ToolsDriver();
  if (!d) return;
  auto fn = on ? d->glEnableDriverControlTSVR : d->glDisableDriverControlTSVR;
  if (fn) fn(context, control);
}

uint32_t ygl2ToolsDrvOverridePanel(_YGL2ToolsState* instance, uint32_t control, bool on) {
  // Controls 0 to 3 are accepted. The 1 returned below says the request was passed on, whether or
  // not the driver has the call for it.
  if (!instance || control > 3) return 0;
  ygl2ToolsDrvSetDriverControl(ygl2ToolsContextOf(instance), control, on);
  return 1;
}

void ygl2ToolsDrvOverrideTexture(YGL2ToolsDrvState* state, bool filterOn, uint32_t minFilter, uint32_t magFilter,
                                 bool sizeOn, uint32_t width, uint32_t height) {
  if (!state || !state->instance) return;
  Call c(state->instance);
  if (!c.ok() || !c.d->glExtGetTexturesTSVR || !c.d->glBindTexture || !c.d->glExtGetTexLevelParameterivTSVR ||
      !c.d->glExtTexObjectStateOverrideiTSVR)
    return;
  GLint count = 0;
  // Asks for the count first to size the scratch list. The early returns up to the lock come
  // before any binding is changed, so they have nothing to restore.
  c.d->glExtGetTexturesTSVR(c.ctx, nullptr, 0, &count);
  if (count <= 0) return;
  Y3DToolsBuffer* scratch = state->scratch;
  scratch->Reset();
  auto* names = static_cast<GLuint*>(scratch->Lock(static_cast<unsigned long>(count) * sizeof(GLuint)));
  if (!names) return;
  const GLint saved2D = c.integer(GL_TEXTURE_BINDING_2D);
  const GLint savedCube = c.integer(GL_TEXTURE_BINDING_CUBE_MAP);
  const GLint saved3D = c.integer(GL_TEXTURE_BINDING_3D);
  GLint got = 0;
  c.d->glExtGetTexturesTSVR(c.ctx, names, count, &got);
  if (got > count) got = count;
  // One value per entry of pnames, in the same order. With the filter on, minFilter GL_LINEAR and
  // magFilter 0, the first is GL_LINEAR and the second kOverrideReset; a switched-off size sends
  // kOverrideReset for width and height.
  const GLint values[4] = {
      static_cast<GLint>(filterOn && minFilter ? minFilter : kOverrideReset),
      static_cast<GLint>(filterOn && magFilter ? magFilter : kOverrideReset),
      static_cast<GLint>(sizeOn && width ? width : kOverrideReset),
      static_cast<GLint>(sizeOn && height ? height : kOverrideReset),
  };
  const GLenum pnames[4] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WIDTH_TSVR, GL_TEXTURE_HEIGHT_TSVR};
  for (GLint i = 0; i < got; ++i) {
    GLuint name = names[i];
    // A name deleted since the listing would be created anew by glBindTexture.
    if (!ygl2ToolsDrvIsObjectValid(state, YGL2_KIND_TEXTURES, name)) continue;
    GLint target = 0;
    c.d->glExtGetTexLevelParameterivTSVR(c.ctx, name, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_TARGET_TSVR, &target);
    // The targets let through are the ones whose bindings were saved above; any other would be
    // left bound to this texture. A query that writes nothing leaves 0 and is skipped as well.
    if (target != GL_TEXTURE_3D && target != GL_TEXTURE_CUBE_MAP && target != GL_TEXTURE_2D) continue;
    c.d->glBindTexture(c.ctx, static_cast<GLenum>(target), name);
    for (int k = 0; k < 4; ++k) c.d->glExtTexObjectStateOverrideiTSVR(c.ctx, static_cast<GLenum>(target), pnames[k], values[k]);
  }
  scratch->Unlock(0);
  scratch->Reset();
  // Texture bindings belong to the active unit. The unit is not switched in this routine, so these
  // land where the saved values were read.
  c.d->glBindTexture(c.ctx, GL_TEXTURE_2D, static_cast<GLuint>(saved2D));
  c.d->glBindTexture(c.ctx, GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(savedCube));
  c.d->glBindTexture(c.ctx, GL_TEXTURE_3D, static_cast<GLuint>(saved3D));
}

extern "C" {

void ygl2ToolsDrvUpdateMetrics(void) {}
void ygl2ToolsDrvDisableAllMetrics(void) {}
void ygl2ToolsDrvReportGLMetrics(void) {}

}  // extern "C"

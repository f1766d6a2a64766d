// The GL ES 2/3 layer's uniform and vertex-attribute API records, and its object reports: the
// texture or buffer bound to a target, and every object of a kind.
#include "hwx.h"
#include "ygl2tools_record.h"
#include "ygl2tools_util.h"

namespace {

// What the object vector sends per kind.
typedef void (*ObjectWriter)(uint32_t, _YGL2ToolsState*, uint32_t);
// Fits the buffer data writer to ObjectWriter by fixing its extra last argument at 1, so that the
// table below can hold it.
void sendVBODataFull(uint32_t mask, _YGL2ToolsState* instance, uint32_t name) {
  ygl2ToolsStateSendVBOData(mask, instance, name, 1);
}
// stateId both picks the row and is the id given to the driver's name query. A null contents means
// that the kind has state only; state is called without a check, so a row must always have one.
struct ObjectKind {
  uint32_t stateId;
  ObjectWriter state;
  ObjectWriter contents;
};
// The search goes through the whole table and keeps the last match, so ids must stay distinct,
// while row order does not matter. A kind without a row is silently not reported.
const ObjectKind kObjectKinds[] = {
    {YGL2_KIND_TEXTURES, ygl2ToolsStateSendTextureState, ygl2ToolsStateSendTextureDataFull},
    {YGL2_KIND_BUFFERS, ygl2ToolsStateSendVBOState, sendVBODataFull},
    {YGL2_KIND_RENDERBUFFERS, ygl2ToolsStateSendRBOState, ygl2ToolsStateSendRBOData},
    {YGL2_KIND_FRAMEBUFFERS, ygl2ToolsStateSendFBOState, nullptr},
    {YGL2_KIND_SHADERS, ygl2ToolsStateSendShaderState, ygl2ToolsStateSendShaderData},
    {YGL2_KIND_PROGRAMS, ygl2ToolsStateSendProgramState, ygl2ToolsStateSendProgramData},
    {YGL2_KIND_SAMPLERS, ygl2ToolsStateSendSamplerState, nullptr},
    {YGL2_KIND_VERTEX_ARRAYS, ygl2ToolsStateSendVertexArrayObjectState, nullptr},
    {YGL2_KIND_TRANSFORM_FEEDBACKS, ygl2ToolsStateSendTransformFeedbackObjectState, nullptr},
};

// Reads through instance at once, so callers check it for null first.
YGL2Call callOf(_YGL2ToolsState* instance, uint32_t mask) {
  YGL2Call call;
  call.instance = instance;
  call.core = instance->core;
  call.flags = mask;
  call.ctx = ygl2ToolsContextOf(instance);
  return call;
}

}  // namespace

// ---- API records ----

void ygl2ToolsUtilSendUniformAPICmdToken(_YGL2ToolsState* instance, uint32_t mask, uint32_t id, const void* values,
                                         uint32_t baseType, int32_t location, uint32_t components, int32_t count,
                                         uint32_t vForm) {
  // Checked here as well as in the callee, because the bound program is looked up as an argument,
  // before the callee's own check runs.
  if (!instance || !instance->core) return;
  ygl2ToolsSendUniformRecord(instance, mask, id, values, baseType, location, components, count, vForm,
                             ygl2ToolsUtilGetBoundProgram(instance));
}

// Takes the program from the caller, for calls whose uniform need not belong to the bound one.
void ygl2ToolsSendUniformRecord(_YGL2ToolsState* instance, uint32_t mask, uint32_t id, const void* values,
                                uint32_t baseType, int32_t location, uint32_t components, int32_t count,
                                uint32_t vForm, uint32_t program) {
  if (!instance || !instance->core) return;
  // All three accepted types are 4 bytes wide, which the block size below relies on. Any other
  // type sends no record.
  if (baseType != GL_FLOAT && baseType != GL_INT && baseType != GL_UNSIGNED_INT) return;
  // The first word is the size of this fixed part in bytes: 6 words, 24. A location of -1 goes out
  // as 0xFFFFFFFF.
  const uint32_t fixed[6] = {24, program, static_cast<uint32_t>(location), components, static_cast<uint32_t>(count),
                             vForm};
  // The element size is worked out in 64 bits so that it cannot wrap: 16 components give 64 bytes
  // for each of count elements. Null values give an empty block, but the record still goes out
  // with its count.
  const YGL2Block block{values, values ? ygl2ToolsBlockBytes(count, static_cast<uint64_t>(components) * 4) : 0};
  ygl2ToolsWriteAPIToken(callOf(instance, mask), id, fixed, sizeof(fixed), &block, 1);
}

void ygl2ToolsUtilSendVertexAttribAPICmdToken(_YGL2ToolsState* instance, uint32_t mask, uint32_t id, uint32_t index,
                                              uint32_t components, float x, float y, float z, float w) {
  if (!instance || !instance->core) return;
  const float given[4] = {x, y, z, w};
  uint32_t fixed[7] = {28, index, components, 0, 0, 0, 0};
  // Components not given are sent as 0.0, w included: with 2 components, (0.5, 1) becomes 0.5, 1,
  // 0, 0. The components word tells a reader which values were given.
  for (uint32_t i = 0; i < 4; ++i) fixed[3 + i] = i < components ? y3dWord(given[i]) : y3dWord(0.0f);
  ygl2ToolsWriteAPIToken(callOf(instance, mask), id, fixed, sizeof(fixed));
}

// ---- reports ----

void ygl2ToolsUtilSendCurrentTexture(_YGL2ToolsState* instance, uint32_t mask, int32_t level, uint32_t target,
                                     uint8_t dataGiven) {
  if (!instance) return;
  // Looked up once, so that the state and the data that follows name the same texture.
  const uint32_t name = ygl2ToolsUtilGetBoundTexture(instance, target);
  ygl2ToolsStateSendTextureState(mask, instance, name);
  ygl2ToolsStateSendTextureData(mask, instance, name, level, target, dataGiven);
}

void ygl2ToolsUtilSendCurrentBufferObject(_YGL2ToolsState* instance, uint32_t mask, uint32_t target,
                                          uint8_t dataGiven) {
  if (!instance) return;
  const uint32_t name = ygl2ToolsUtilGetBoundVBO(instance, target);
  ygl2ToolsStateSendVBOState(mask, instance, name);
  ygl2ToolsStateSendVBOData(mask, instance, name, dataGiven);
}

// states and contents are independent switches; for each object the state goes out before the
// contents.
void ygl2ToolsUtilSendObjectVector(_YGL2ToolsState* instance, uint32_t mask, uint32_t stateId, uint8_t states,
                                   uint8_t contents) {
  if (!instance || !instance->drv) return;
  const ObjectKind* kind = nullptr;
  for (const ObjectKind& k : kObjectKinds)
    if (k.stateId == stateId) kind = &k;
  if (!kind) return;
  // Asked twice: without a buffer for the count, then with one for the names.
  const uint32_t count = ygl2ToolsDrvQueryObjectNames(instance->drv, stateId, nullptr, 0);
  if (!count) return;
  uint32_t* names = static_cast<uint32_t*>(os_calloc(count, sizeof(uint32_t)));
  if (!names) return;
  const uint32_t got = ygl2ToolsDrvQueryObjectNames(instance->drv, stateId, names, count);
  // The second answer may differ from the first, so both bound the loop: with room for 5, an
  // answer of 3 reads 3 names and an answer of 7 reads 5.
  for (uint32_t i = 0; i < got && i < count; ++i) {
    if (states) kind->state(mask, instance, names[i]);
    if (contents && kind->contents) kind->contents(mask, instance, names[i]);
  }
  os_free(names);
}

// PLACEHOLDER until the objects and program overrides, the state and data writers and the
// utilities of the GL ES 2/3 layer are built: what the instance, the sync step, the one-shot
// reports and the request decoder call of them. They report nothing, keep no objects state and
// take no queued request (a queue append that fails changes nothing and does not end a run).
#include "ygl2tools.h"
#include "ygl2tools_util.h"

_YGL2ToolsObjectsState* ygl2ToolsObjectsInit(_YGL2ToolsState*) { return nullptr; }
void ygl2ToolsObjectsRelease(_YGL2ToolsState*, _YGL2ToolsObjectsState*) {}
bool ygl2ToolsObjectsQueueProgramOverride(_YGL2ToolsObjectsState*, const void*, uint64_t) { return false; }
bool ygl2ToolsObjectsQueueShaderStats(_YGL2ToolsObjectsState*, const void*, uint64_t) { return false; }
bool ygl2ToolsObjectsRunProgramOverrides(_YGL2ToolsState*) { return false; }
void ygl2ToolsObjectsRunShaderStats(_YGL2ToolsState*) {}
bool ygl2ToolsObjectsProgramBinding(_YGL2ToolsObjectsState*, uint32_t, uint32_t*, uint32_t*) { return false; }

void ygl2ToolsStateSendTextureDataFull(uint32_t, _YGL2ToolsState*, uint32_t) {}
void ygl2ToolsStateSendVBOData(uint32_t, _YGL2ToolsState*, uint32_t, uint8_t) {}
void ygl2ToolsStateSendRBOData(uint32_t, _YGL2ToolsState*, uint32_t) {}
void ygl2ToolsStateSendShaderData(uint32_t, _YGL2ToolsState*, uint32_t) {}
void ygl2ToolsStateSendProgramData(uint32_t, _YGL2ToolsState*, uint32_t) {}
// The client vertex-array and texture data records: nothing is sent yet.
void ygl2ToolsStateSendVertexAttributeData(uint32_t, _YGL2ToolsState*, uint32_t, int32_t, int32_t, uint8_t) {}
void ygl2ToolsStateSendTextureData(uint32_t, _YGL2ToolsState*, uint32_t, int32_t, uint32_t, uint8_t) {}

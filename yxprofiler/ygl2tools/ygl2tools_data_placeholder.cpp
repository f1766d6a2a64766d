// PLACEHOLDER until the data records of the GL ES 2/3 layer (object contents and client vertex
// arrays) are built: what the one-shot reports and the report routines call of them. They send
// nothing.
#include "ygl2tools.h"
#include "ygl2tools_util.h"

void ygl2ToolsStateSendTextureDataFull(uint32_t, _YGL2ToolsState*, uint32_t) {}
void ygl2ToolsStateSendVBOData(uint32_t, _YGL2ToolsState*, uint32_t, uint8_t) {}
void ygl2ToolsStateSendRBOData(uint32_t, _YGL2ToolsState*, uint32_t) {}
void ygl2ToolsStateSendShaderData(uint32_t, _YGL2ToolsState*, uint32_t) {}
void ygl2ToolsStateSendProgramData(uint32_t, _YGL2ToolsState*, uint32_t) {}
void ygl2ToolsStateSendVertexAttributeData(uint32_t, _YGL2ToolsState*, uint32_t, int32_t, int32_t, uint8_t) {}
void ygl2ToolsStateSendTextureData(uint32_t, _YGL2ToolsState*, uint32_t, int32_t, uint32_t, uint8_t) {}

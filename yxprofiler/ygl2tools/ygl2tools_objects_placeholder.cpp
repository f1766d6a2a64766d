// PLACEHOLDER until the objects state of the GL ES 2/3 layer (the program table, the program
// overrides and the shader-statistics queue) is built: what the instance, the sync step and the
// request decoder call of it. It keeps no objects state and takes no queued request (a queue
// append that fails changes nothing and does not end a run).
#include "ygl2tools.h"

_YGL2ToolsObjectsState* ygl2ToolsObjectsInit(_YGL2ToolsState*) { return nullptr; }
void ygl2ToolsObjectsRelease(_YGL2ToolsState*, _YGL2ToolsObjectsState*) {}
bool ygl2ToolsObjectsQueueProgramOverride(_YGL2ToolsObjectsState*, const void*, uint64_t) { return false; }
bool ygl2ToolsObjectsQueueShaderStats(_YGL2ToolsObjectsState*, const void*, uint64_t) { return false; }
bool ygl2ToolsObjectsRunProgramOverrides(_YGL2ToolsState*) { return false; }
void ygl2ToolsObjectsRunShaderStats(_YGL2ToolsState*) {}
bool ygl2ToolsObjectsProgramBinding(_YGL2ToolsObjectsState*, uint32_t, uint32_t*, uint32_t*) { return false; }

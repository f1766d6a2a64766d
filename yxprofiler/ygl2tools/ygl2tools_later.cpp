// PLACEHOLDER until the objects and program overrides, the state and data writers and the
// utilities of the GL ES 2/3 layer are built: what the instance, the sync step, the one-shot
// reports and the request decoder call of them. They report nothing, keep no objects state and
// take no queued request (a queue append that fails changes nothing and does not end a run).
#include "ygl2tools.h"

_YGL2ToolsObjectsState* ygl2ToolsObjectsInit(_YGL2ToolsState*) { return nullptr; }
void ygl2ToolsObjectsRelease(_YGL2ToolsState*, _YGL2ToolsObjectsState*) {}
bool ygl2ToolsObjectsQueueProgramOverride(_YGL2ToolsObjectsState*, const void*, uint64_t) { return false; }
bool ygl2ToolsObjectsQueueShaderStats(_YGL2ToolsObjectsState*, const void*, uint64_t) { return false; }
bool ygl2ToolsObjectsRunProgramOverrides(_YGL2ToolsState*) { return false; }
void ygl2ToolsObjectsRunShaderStats(_YGL2ToolsState*) {}
bool ygl2ToolsObjectsProgramBinding(_YGL2ToolsObjectsState*, uint32_t, uint32_t*, uint32_t*) { return false; }

uint32_t ygl2ToolsUtilGetBoundProgram(_YGL2ToolsState* instance) {
  _YGL2ToolsDriverTable* d = ygl2ToolsDriver();
  GLint program = 0;
  if (instance && d && d->glGetIntegerv) d->glGetIntegerv(ygl2ToolsContextOf(instance), GL_CURRENT_PROGRAM, &program);
  return static_cast<uint32_t>(program);
}

void ygl2ToolsUtilRetVersionStats(_YGL2ToolsState*) {}
void ygl2ToolsUtilSendObjectVector(_YGL2ToolsState*, uint32_t, uint32_t, uint8_t, uint8_t) {}
void ygl2ToolsStateSendTextureDataFull(uint32_t, _YGL2ToolsState*, uint32_t) {}
void ygl2ToolsStateSendVBOData(uint32_t, _YGL2ToolsState*, uint32_t, uint8_t) {}
void ygl2ToolsStateSendRBOData(uint32_t, _YGL2ToolsState*, uint32_t) {}
void ygl2ToolsStateSendShaderData(uint32_t, _YGL2ToolsState*, uint32_t) {}
void ygl2ToolsStateSendProgramData(uint32_t, _YGL2ToolsState*, uint32_t) {}
void ygl2ToolsStateSendGLContext(uint32_t, _YGL2ToolsState*) {}

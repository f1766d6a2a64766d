// Extension hashes of an instance's context (one 64-bit djb2 hash per word of GL_EXTENSIONS, ended
// by 0) and the layer's jump-table selection.
#include "hwx.h"
#include "ygl2tools.h"

uint64_t ygl2ToolsExtHash(const char* bytes, size_t length) {
  uint64_t h = 5381;
  for (size_t i = 0; i < length; ++i) h = h * 33 + static_cast<uint8_t>(bytes[i]);
  return h;
}

void ygl2ToolsExtInit(_YGL2ToolsState* instance, const char* extensions) {
  if (!instance) return;
  ygl2ToolsExtRelease(instance);
  if (!extensions) return;
  // Words start after the leading spaces. Every space after that separates two words, so two
  // spaces in a row or a trailing space give an empty word, whose hash is that of nothing (5381).
  const char* start = extensions;
  while (*start == ' ') ++start;
  size_t count = 0;
  if (*start) {
    count = 1;
    for (const char* p = start; *p; ++p) count += *p == ' ' ? 1 : 0;
  }
  auto* list = static_cast<uint64_t*>(os_calloc(count + 1, sizeof(uint64_t)));
  if (!list) return;
  size_t stored = 0;
  const char* word = start;
  for (const char* p = start; stored < count; ++p) {
    if (*p != ' ' && *p != '\0') continue;
    list[stored++] = ygl2ToolsExtHash(word, static_cast<size_t>(p - word));
    if (*p == '\0') break;
    word = p + 1;
  }
  instance->extensionHashes = list;
}

void ygl2ToolsExtRelease(_YGL2ToolsState* instance) {
  if (!instance) return;
  os_free(instance->extensionHashes);
  instance->extensionHashes = nullptr;
}

extern "C" {

uint32_t ygl2ToolsExtIsExtensionSupportedHash(_YGL2ToolsState* instance, uint64_t hash) {
  if (!instance || !instance->extensionHashes) return 0;
  for (const uint64_t* h = instance->extensionHashes; *h; ++h)
    if (*h == hash) return 1;
  return 0;
}

uint32_t ygl2ToolsExtIsExtensionSupportedStr(_YGL2ToolsState* instance, const char* name, uint32_t length) {
  if (!name) return 0;
  size_t n = 0;
  while (name[n] && (length == 0 || n < length)) ++n;
  return ygl2ToolsExtIsExtensionSupportedHash(instance, ygl2ToolsExtHash(name, n));
}

void ygl2ToolsLayerJumpTableSelectTarget(uint32_t target, _YGL2ToolsState* instance) {
  ygl2ToolsIndirectJumpTableSelectTarget(target, instance);
}

}  // extern "C"

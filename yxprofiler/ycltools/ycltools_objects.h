// The objects state of the kernel overrides: the tables of the kernels and programs that the
// profiler's override requests touched. The layer does not override kernels yet, so it holds no
// tables and no program is overridden.
#ifndef YCLTOOLS_OBJECTS_H
#define YCLTOOLS_OBJECTS_H

#include <stdint.h>

#include "y3dtools.h"

// The override entry of a kernel or a program: the low 32 bits of the application's handle,
// whether the replacement is in use, and the replacement.
struct YCLToolsObjectEntry {
  uint32_t key;
  uint8_t active;
  void* replacement;
};

struct _YCLToolsObjectsState {
  _Y3DToolsTable* kernels = nullptr;
  _Y3DToolsTable* programs = nullptr;
};

// The entry of handle in table; null for a null table or handle (so while the layer has no
// tables, nothing is overridden).
YCLToolsObjectEntry* yclToolsObjectsFindObject(_Y3DToolsTable* table, const void* handle);

#endif

// The objects state of the kernel overrides (see ycltools_objects.h).
#include "ycltools_objects.h"

// No table is made before the layer overrides kernels: there is no entry to find.
YCLToolsObjectEntry* yclToolsObjectsFindObject(_Y3DToolsTable*, const void*) { return nullptr; }

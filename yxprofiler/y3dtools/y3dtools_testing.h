// Seams that exist only in test builds of the tools library (Y3D_TESTING).
#ifndef Y3DTOOLS_TESTING_H
#define Y3DTOOLS_TESTING_H

#include <stdint.h>

#include "y3dtools_export.h"

#ifdef Y3D_TESTING
extern "C" {
// Channel-0 packets go to the sink instead of the transport while one is set, and the connection
// counts as active. The sink answers 1 when it took the packet.
typedef uint32_t (*Y3DToolsPacketSink)(const void* bytes, uint64_t size, void* context);
Y3D_EXPORT void y3dToolsTestSetPacketSink(Y3DToolsPacketSink sink, void* context);
}
#endif

#endif

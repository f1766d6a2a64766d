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

// One whole command token (header and payload) as the socket thread takes it from a client.
Y3D_EXPORT void y3dToolsTestReceiveCommand(const void* token, uint64_t count);

// The driver-time profile's counters, which no token carries.
typedef struct Y3DToolsTestDriverProfile {
  uint8_t on;
  uint32_t enterDepth;
  uint64_t driverTimeUs;
  uint32_t currentType;
  uint32_t calls[2];
  uint32_t resolveDepth;
  uint32_t unresolvedCount;
} Y3DToolsTestDriverProfile;
Y3D_EXPORT void y3dToolsTestGetDriverProfile(Y3DToolsTestDriverProfile* out);
}
#endif

#endif

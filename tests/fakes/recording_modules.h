// Journal of the recording module fakes: every interface function the core calls is recorded.
#ifndef Y3D_RECORDING_MODULES_H
#define Y3D_RECORDING_MODULES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "y3dtools_export.h"

namespace y3dfake {

struct Call {
  std::string name;      // the interface function
  const void* instance;  // its instance argument (null when it has none)
  uint64_t arg;          // its other argument (flags, channel bit, target, token id, elapsed ms)
};

Y3D_EXPORT std::vector<Call> journal();
Y3D_EXPORT void clearJournal();
// Names of the journal's calls, optionally only those that start with prefix.
Y3D_EXPORT std::vector<std::string> journalNames(const std::string& prefix = "");
// What the fake OpenCL layer answers when the core asks whether its instance captures.
Y3D_EXPORT void setCLCapturing(bool on);
// What ygl2ToolsGetInstancePtr(0) answers on the calling thread (null by default), and the driver
// context handle ygl2ToolsGetDriverContext answers for an instance (null by default; a null
// context removes the instance's entry). clearGL2Script forgets the calling thread's instance and
// every context.
Y3D_EXPORT void setGL2CurrentInstance(void* instance);
Y3D_EXPORT void setGL2DriverContext(void* instance, void* context);
Y3D_EXPORT void clearGL2Script();

}  // namespace y3dfake

#endif

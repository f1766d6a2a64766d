// The jump-table selector the tools library requires of the driver. A build of the driver without
// this file is the driver "without a selector" of the tools library's failure case.
#include "gles2_standin_internal.h"

// Target 0: the driver's own entry points; 1: the stereo entry points; 2: the tools library's
// shims. instance is the tools library's GL ES 2/3 instance (what ygl2ToolsInit answered for the
// context); the calling thread's current context is used when no context has that instance.
extern "C" YSTANDIN_EXPORT void ygl2ToolsJumpTableSelectTarget(unsigned int target, void* instance) {
  ystandin::selectTarget(target, instance);
}

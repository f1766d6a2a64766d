// The stand-in stereo library: the tools library opens it only to ask whether stereo is on.
// Stereo is off unless the process environment sets Y3D_STANDIN_STEREO to a value other than
// "0" (tests switch it on that way).
#include <stdlib.h>
#include <string.h>

extern "C" __attribute__((visibility("default"))) int s3dIsEnabled(void) {
  const char* value = getenv("Y3D_STANDIN_STEREO");
  return (value && *value && strcmp(value, "0") != 0) ? 1 : 0;
}

// Android system-property stand-in.
#ifndef ANDROID_PROPERTIES_STANDIN_H
#define ANDROID_PROPERTIES_STANDIN_H

#include "android_log.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

/* Looks the key up, in this order: values set by a test, the process environment (by the exact
   name, e.g. `env debug.egl.profiler=0 app`), then the "name=value" lines of the file named by the
   environment variable ANDROID_PROPERTY_FILE. A missing key gives the default (or ""). The value is
   cut to PROPERTY_VALUE_MAX - 1 bytes; answers its length. */
ANDROID_STANDIN_EXPORT int property_get(const char* key, char* value, const char* default_value);

/* Test controls. A null value removes the key. */
ANDROID_STANDIN_EXPORT void android_test_property_set(const char* key, const char* value);
ANDROID_STANDIN_EXPORT void android_test_property_clear(void);

#ifdef __cplusplus
}
#endif

#endif

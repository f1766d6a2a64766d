// Android log stand-in: logcat-style lines "P/tag: text".
#ifndef ANDROID_LOG_STANDIN_H
#define ANDROID_LOG_STANDIN_H

#include <stddef.h>

#if defined(__GNUC__)
#define ANDROID_STANDIN_EXPORT __attribute__((visibility("default")))
#else
#define ANDROID_STANDIN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ANDROID_LOG_VERBOSE = 2,
  ANDROID_LOG_DEBUG = 3,
  ANDROID_LOG_INFO = 4,
  ANDROID_LOG_WARN = 5,
  ANDROID_LOG_ERROR = 6,
  ANDROID_LOG_FATAL = 7,
};

/* Lines go to standard error, or are appended to the file named by the environment variable
   ANDROID_LOG_FILE when it is set. */
ANDROID_STANDIN_EXPORT int __android_log_print(int priority, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/* Test controls: while capturing, lines are also kept in memory. */
ANDROID_STANDIN_EXPORT void android_test_log_capture(int on);
/* Copies the captured text (lines joined by '\n') into buffer, NUL-terminated; answers the full length. */
ANDROID_STANDIN_EXPORT size_t android_test_log_read(char* buffer, size_t size);
ANDROID_STANDIN_EXPORT void android_test_log_clear(void);

#ifdef __cplusplus
}
#endif

#endif

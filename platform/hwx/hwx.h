// Support library of the graphics driver stack: allocation, strings, thread-local slots,
// named re-entrant mutexes, the Android log line, panel settings and GPU power control.
#ifndef HWX_H
#define HWX_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define HWX_EXPORT __attribute__((visibility("default")))
#else
#define HWX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct hwx_mutex hwx_mutex;   /* opaque named re-entrant mutex */
typedef uint32_t os_tls_key;         /* 0 is never a valid key */

HWX_EXPORT void* os_calloc(size_t count, size_t size);
HWX_EXPORT void* os_malloc(size_t size);
HWX_EXPORT void os_free(void* p);
HWX_EXPORT void* os_memcpy(void* dst, const void* src, size_t n);
HWX_EXPORT void* os_memset(void* dst, int value, size_t n);
HWX_EXPORT size_t os_strlen(const char* s);
/* strlcpy/strlcat semantics: always terminate (size > 0), answer the length they tried to make */
HWX_EXPORT size_t os_strlcpy(char* dst, const char* src, size_t size);
HWX_EXPORT size_t os_strlcat(char* dst, const char* src, size_t size);
HWX_EXPORT int os_vsnprintf(char* dst, size_t size, const char* format, va_list args);
HWX_EXPORT int os_atoi(const char* s);

/* Thread-local slots. os_tls_alloc answers 0 on failure. */
HWX_EXPORT os_tls_key os_tls_alloc(void);
HWX_EXPORT void* os_tls_read(os_tls_key key);
HWX_EXPORT int os_tls_write(os_tls_key key, void* value);
HWX_EXPORT void os_tls_free(os_tls_key key);

/* Named re-entrant mutexes; a null mutex makes lock and unlock do nothing. */
HWX_EXPORT hwx_mutex* os_mutex_create(const char* name);
HWX_EXPORT void os_mutex_lock(hwx_mutex* m);
HWX_EXPORT void os_mutex_unlock(hwx_mutex* m);
HWX_EXPORT void os_mutex_free(hwx_mutex* m);

/* Android log line with tag and priority. Priority 2 (errors) always goes out; other priorities only
   when g_alogDebugMask has bit 0x100. */
enum { OS_ALOG_ERROR = 2, OS_ALOG_INFO = 5, OS_ALOG_DEBUG_BIT = 0x100 };
HWX_EXPORT extern uint32_t g_alogDebugMask;
HWX_EXPORT void os_alog(int priority, const char* tag, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

/* Panel settings: a record of HWX_PANEL_SETTINGS_SIZE bytes; the profiler word is the u32 at 0x218. */
enum { HWX_PANEL_SETTINGS_SIZE = 0x220, HWX_PANEL_PROFILER_WORD_OFFSET = 0x218 };
HWX_EXPORT const void* get_panel_settings(void);

/* GPU power control through the device object. */
typedef struct hwx_device { uint32_t id; } hwx_device;
HWX_EXPORT extern hwx_device hwxlib;
HWX_EXPORT int hwx_set_pwrctrl(hwx_device* device, uint32_t control, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif

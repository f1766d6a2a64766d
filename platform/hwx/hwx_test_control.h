// Test controls of the support-library stand-in.
#ifndef HWX_TEST_CONTROL_H
#define HWX_TEST_CONTROL_H

#include <stdint.h>
#include "hwx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The profiler word of the panel settings (byte 0x218). */
HWX_EXPORT void hwx_test_set_panel_profiler_word(uint32_t word);

/* The last power-control request and how many were made since the last reset. */
typedef struct hwx_pwrctrl_request { uint32_t control; uint32_t value; uint32_t count; } hwx_pwrctrl_request;
HWX_EXPORT hwx_pwrctrl_request hwx_test_last_pwrctrl(void);
HWX_EXPORT void hwx_test_reset_pwrctrl(void);

/* Count of live allocations made with os_calloc / os_malloc (for leak checks in tests). */
HWX_EXPORT long hwx_test_live_allocations(void);
/* After n more successful allocations every allocation fails; a negative n turns failing off. */
HWX_EXPORT void hwx_test_fail_allocations_after(long n);

#ifdef __cplusplus
}
#endif

#endif

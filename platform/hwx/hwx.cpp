// Support-library stand-in over libc and pthreads.
#include "hwx.h"
#include "hwx_test_control.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "../android/android_log.h"

extern "C" {

// Implements allocation, string, thread-local, mutex, log and power-control calls over libc and
// pthreads, and keeps the state that the hwx_test_ calls read or set. Allocations pass a failure
// countdown and a live count, both atomics. Power requests are only recorded, under g_pwrMutex,
// and the panel settings are one static record. Most string and handle calls accept null.
uint32_t g_alogDebugMask = 0;
hwx_device hwxlib = {1};
}

namespace {

std::atomic<long> g_live{0};
// Allocations left before failing starts: -1 is off, 0 fails them all.
std::atomic<long> g_failAfter{-1};

// Takes one from the countdown per call: starting at 2 it answers true, true, then false. A lost
// exchange reloads n, so two threads cannot use up the same step.
bool allocationAllowed() {
  long n = g_failAfter.load(std::memory_order_relaxed);
  while (n >= 0) {
    if (n == 0) return false;
    if (g_failAfter.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
  }
  return true;
}

struct PanelSettings {
  unsigned char bytes[HWX_PANEL_SETTINGS_SIZE];
};
PanelSettings g_panel;

std::mutex g_pwrMutex;
hwx_pwrctrl_request g_pwr{0, 0, 0};

}  // namespace

struct hwx_mutex {
  pthread_mutex_t mutex;
  char name[32];
};

extern "C" {

void* os_calloc(size_t count, size_t size) {
  if (!allocationAllowed()) return nullptr;
  void* p = calloc(count, size);
  if (p) g_live.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void* os_malloc(size_t size) {
  if (!allocationAllowed()) return nullptr;
  void* p = malloc(size);
  if (p) g_live.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void os_free(void* p) {
  if (!p) return;
  g_live.fetch_sub(1, std::memory_order_relaxed);
  free(p);
}

void* os_memcpy(void* dst, const void* src, size_t n) { return n ? memcpy(dst, src, n) : dst; }
void* os_memset(void* dst, int value, size_t n) { return n ? memset(dst, value, n) : dst; }
size_t os_strlen(const char* s) { return s ? strlen(s) : 0; }

// Answers the full source length, so a result of size or more means the text was cut: "panel" into
// 4 bytes stores "pan" and answers 5.
size_t os_strlcpy(char* dst, const char* src, size_t size) {
  if (!src) src = "";
  size_t len = strlen(src);
  if (size) {
    size_t n = len < size - 1 ? len : size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
  }
  return len;
}

size_t os_strlcat(char* dst, const char* src, size_t size) {
  if (!src) src = "";
  if (!dst) return strlen(src);
  size_t dlen = strnlen(dst, size);
  // No terminator within size means there is no room to append, and dst stays as it is.
  if (dlen == size) return size + strlen(src);
  return dlen + os_strlcpy(dst + dlen, src, size - dlen);
}

int os_vsnprintf(char* dst, size_t size, const char* format, va_list args) {
  return vsnprintf(dst, size, format, args);
}

int os_atoi(const char* s) { return s ? atoi(s) : 0; }

// pthread keys can be 0; the slot handed out is key + 1 so that 0 means "none".
os_tls_key os_tls_alloc(void) {
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) return 0;
  return static_cast<os_tls_key>(key) + 1;
}

void* os_tls_read(os_tls_key key) {
  if (key == 0) return nullptr;
  return pthread_getspecific(static_cast<pthread_key_t>(key - 1));
}

int os_tls_write(os_tls_key key, void* value) {
  if (key == 0) return 0;
  // Turns pthread's 0 for success into 1.
  return pthread_setspecific(static_cast<pthread_key_t>(key - 1), value) == 0;
}

void os_tls_free(os_tls_key key) {
  if (key == 0) return;
  pthread_key_delete(static_cast<pthread_key_t>(key - 1));
}

// Uses calloc directly, so mutexes are neither counted as live allocations nor hit by the failure
// countdown.
hwx_mutex* os_mutex_create(const char* name) {
  hwx_mutex* m = static_cast<hwx_mutex*>(calloc(1, sizeof(hwx_mutex)));
  if (!m) return nullptr;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&m->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    free(m);
    return nullptr;
  }
  if (name) os_strlcpy(m->name, name, sizeof(m->name));
  return m;
}

void os_mutex_lock(hwx_mutex* m) {
  if (m) pthread_mutex_lock(&m->mutex);
}

void os_mutex_unlock(hwx_mutex* m) {
  if (m) pthread_mutex_unlock(&m->mutex);
}

void os_mutex_free(hwx_mutex* m) {
  if (!m) return;
  pthread_mutex_destroy(&m->mutex);
  free(m);
}

void os_alog(int priority, const char* tag, const char* function, const char* format, ...) {
  if (priority != OS_ALOG_ERROR && !(g_alogDebugMask & OS_ALOG_DEBUG_BIT)) return;
  // Starts zeroed, so a null format logs an empty message; longer texts are cut at 1023
  // characters.
  char text[1024] = {0};
  if (format) {
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
  }
  // Android's log priorities: 6 error, 4 info. The support library's 2 is an error line.
  int androidPriority = priority == OS_ALOG_ERROR ? ANDROID_LOG_ERROR : ANDROID_LOG_INFO;
  // The finished text goes in as an argument, so a percent sign in it is not taken as a format.
  if (function && *function)
    __android_log_print(androidPriority, tag ? tag : "", "%s: %s", function, text);
  else
    __android_log_print(androidPriority, tag ? tag : "", "%s", text);
}

const void* get_panel_settings(void) { return &g_panel; }

// Answers 1 when the request was recorded; a null device answers 0 and leaves the record alone.
int hwx_set_pwrctrl(hwx_device* device, uint32_t control, uint32_t value) {
  if (!device) return 0;
  std::lock_guard<std::mutex> lock(g_pwrMutex);
  g_pwr.control = control;
  g_pwr.value = value;
  g_pwr.count += 1;
  return 1;
}

void hwx_test_set_panel_profiler_word(uint32_t word) {
  // Copied because the byte array has no alignment for a 32-bit word.
  memcpy(g_panel.bytes + HWX_PANEL_PROFILER_WORD_OFFSET, &word, sizeof(word));
}

hwx_pwrctrl_request hwx_test_last_pwrctrl(void) {
  std::lock_guard<std::mutex> lock(g_pwrMutex);
  return g_pwr;
}

void hwx_test_reset_pwrctrl(void) {
  std::lock_guard<std::mutex> lock(g_pwrMutex);
  g_pwr = hwx_pwrctrl_request{0, 0, 0};
}

long hwx_test_live_allocations(void) { return g_live.load(); }

// Any negative count is stored as -1, the value for off.
void hwx_test_fail_allocations_after(long n) { g_failAfter.store(n < 0 ? -1 : n); }

}  // extern "C"

// Thin operating-system helpers: ids, clocks, recursive mutexes, sleep, strings, app name, properties.
#include "y3dtools.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "android_properties.h"
#include "hwx.h"

namespace {

// Wraps pthread, libc clock, file and Android property calls behind plain C functions. Timestamps
// come from the wall clock, which jumps when the system time is set; intervals come from the
// monotonic clock, which does not. Critical sections are handed out as opaque pointers that must
// go back to y3dToolsDrvFreeCritSect. The only state kept here is the application name, filled in
// under its own mutex.
enum { kPropertyBufferSize = 92, kAppNameSize = 256 };

char g_appName[kAppNameSize];
pthread_mutex_t g_appNameMutex = PTHREAD_MUTEX_INITIALIZER;
bool g_appNameRead = false;

uint64_t wallClockUS() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

uint64_t monotonicUS() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

extern "C" {

uint32_t y3dToolsDrvGetProcessID(void) { return static_cast<uint32_t>(getpid()); }

uint64_t y3dToolsDrvGetThreadID(void) { return static_cast<uint64_t>(pthread_self()); }

// The sum is made in 64 bits and then cut to 32, so the result wraps about every 49.7 days and
// only its low part is a real time.
uint32_t y3dToolsDrvGetTimeMS(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u);
}

uint64_t y3dToolsDrvGetTimeUS(void) { return wallClockUS(); }

uint64_t y3dToolsDrvGetCPUTickCount(void) { return wallClockUS(); }

// This wraps too, but the unsigned difference of two readings stays right across one wrap.
uint32_t y3dToolsDrvGetIntervalMS(void) { return static_cast<uint32_t>(monotonicUS() / 1000u); }

uint64_t y3dToolsDrvGetIntervalUS(void) { return monotonicUS(); }

// Recursive, so a thread may enter again while inside; it must then leave as many times as it
// entered.
void* y3dToolsDrvAllocCritSect(void) {
  pthread_mutex_t* mutex = new (std::nothrow) pthread_mutex_t;
  if (!mutex) return nullptr;
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc == 0) {
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) rc = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  if (rc != 0) {
    delete mutex;
    return nullptr;
  }
  return mutex;
}

void y3dToolsDrvFreeCritSect(void* mutex) {
  if (!mutex) return;
  pthread_mutex_t* m = static_cast<pthread_mutex_t*>(mutex);
  pthread_mutex_destroy(m);
  delete m;
}

void y3dToolsDrvEnterCritSect(void* mutex) {
  if (mutex) pthread_mutex_lock(static_cast<pthread_mutex_t*>(mutex));
}

void y3dToolsDrvExitCritSect(void* mutex) {
  if (mutex) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex));
}

void y3dToolsDrvSleep(uint32_t ms) {
  // nanosleep rather than usleep: ms * 1000 does not fit usleep's 32-bit argument beyond ~71 minutes.
  struct timespec left;
  left.tv_sec = static_cast<time_t>(ms / 1000u);
  // The remainder is below 1000, which keeps tv_nsec under the one billion nanosleep accepts: 1500
  // ms gives 1 s and 500000000 ns.
  left.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
  // An interrupted nanosleep writes the unslept time back into left, so a signal does not lengthen
  // or shorten the total sleep.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void y3dToolsDrvStrCpy(char* destination, uint32_t size, const char* source) {
  if (destination && source && size) os_strlcpy(destination, source, size);
}

const char* y3dToolsDrvGetAppName(void) {
  pthread_mutex_lock(&g_appNameMutex);
  // The command line does not change; once read, the buffer is never written again, so callers
  // on other threads can keep reading the pointer they were given.
  if (!g_appNameRead) {
    FILE* f = fopen("/proc/self/cmdline", "rt");
    if (f) {
      char text[kAppNameSize];
      size_t n = fread(text, 1, sizeof(text) - 1, f);
      fclose(f);
      text[n] = '\0';
      char* newline = static_cast<char*>(memchr(text, '\n', n));
      if (newline) *newline = '\0';
      // Arguments in cmdline are separated by NULs, so read as a C string the copy ends after the
      // first one.
      memcpy(g_appName, text, n + 1);
      // Set only after a successful open; until then callers get an empty string and the next call
      // tries again.
      g_appNameRead = true;
    }
  }
  pthread_mutex_unlock(&g_appNameMutex);
  return g_appName;
}

// Returns the length without the NUL, so "1" gives 1 and needs a size of at least 2. A null output
// only asks for the length; a null key or a buffer too small gives -1 and writes nothing.
int y3dToolsDrvGetEnvironmentVariable(const char* key, int size, char* output) {
  if (!key) return -1;
  char value[kPropertyBufferSize] = {};
  property_get(key, value, nullptr);
  value[sizeof(value) - 1] = '\0';
  const int length = static_cast<int>(strlen(value));
  if (!output) return length;
  if (size <= 0 || length + 1 > size) return -1;
  memcpy(output, value, static_cast<size_t>(length) + 1);
  return length;
}

}  // extern "C"

// The monotonic clock of the benchmarks and the storm programs, and the storm programs' helpers:
// whether a file exists, and a count argument.
#ifndef BENCH_CLOCK_H
#define BENCH_CLOCK_H

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

inline double benchNowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

inline bool benchFileExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// A count of 1 to max in text; false (out untouched) for anything else.
inline bool benchParseCount(const char* text, long max, long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (*end || v < 1 || v > max) return false;
  *out = v;
  return true;
}

#endif  // BENCH_CLOCK_H

// Small helpers shared by the end-to-end tests: files and the profiler's port.
#ifndef Y3D_E2E_SUPPORT_H
#define Y3D_E2E_SUPPORT_H

#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "ycapture.h"

namespace y3de2e {

inline bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline std::string readFile(const std::string& path) {
  std::string text;
  if (FILE* f = fopen(path.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
  }
  return text;
}

// True when something listens on the profiler's port (another program under the library): the
// capture client would attach to it instead. Read from the kernel's socket table, without
// connecting to it.
inline bool portBusy() {
  const std::string table = readFile("/proc/net/tcp") + readFile("/proc/net/tcp6");
  char local[16];
  snprintf(local, sizeof local, ":%04X ", static_cast<unsigned>(ycapture::kDefaultPort));
  for (size_t pos = 0; (pos = table.find(local, pos)) != std::string::npos; ++pos) {
    // "sl local_address rem_address st": the state of a listening socket is 0A.
    size_t state = table.find(' ', table.find(' ', pos + 1) + 1);
    if (state != std::string::npos && table.compare(state + 1, 2, "0A") == 0) return true;
  }
  return false;
}

}  // namespace y3de2e

#endif

// A host program that starts the core tools runtime and runs frame boundaries at a steady rate,
// so a profiler can attach and capture frames. Exits after --seconds (default 10) or --frames.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "y3dtools.h"

namespace {

void sleepMs(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

void usage() {
  fprintf(stderr, "usage: y3d_demo [--seconds N] [--frames N] [--interval-ms N]\n");
}

}  // namespace

int main(int argc, char** argv) {
  long seconds = 10, frames = -1, intervalMs = 16;
  for (int i = 1; i < argc; ++i) {
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!strcmp(argv[i], "--seconds") && v) {
      seconds = atol(v);
      ++i;
    } else if (!strcmp(argv[i], "--frames") && v) {
      frames = atol(v);
      ++i;
    } else if (!strcmp(argv[i], "--interval-ms") && v) {
      intervalMs = atol(v);
      ++i;
    } else {
      usage();
      return 2;
    }
  }
  if (intervalMs < 1) intervalMs = 1;

  _Y3DToolsState* state = y3dToolsInit();
  if (!state) {
    fprintf(stderr, "y3d_demo: the tools runtime did not start (see the log lines above)\n");
    return 1;
  }
  long total = frames >= 0 ? frames : seconds * 1000 / intervalMs;
  for (long f = 0; f < total; ++f) {
    // One frame of work: a text token while the frame is being captured, then the boundary.
    if (y3dToolsGetLogFlags(state) & 1) y3dToolsLogText(state, 0, 0x74000001, "demo frame %ld", f);
    sleepMs(intervalMs);
    y3dToolsNewFrame(state);
  }
  y3dToolsRelease(state);
  printf("y3d_demo: ran %ld frames\n", total);
  return 0;
}

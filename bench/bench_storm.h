// What the storm programs (gl1_storm, gl2_storm) share: their arguments and their context on a
// pbuffer of the default display. Include an EGL header first.
#ifndef BENCH_STORM_H
#define BENCH_STORM_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench_clock.h"
#include "bench_egl.h"

struct BenchStormOptions {
  long calls = 200000;
  long frames = 5;
  long uploads = 4;  // only where withUploads
  const char* waitFile = nullptr;
};

// --calls N, --frames F, --wait-file PATH and, withUploads, --uploads U; false on anything else.
inline bool benchParseStormOptions(int argc, char** argv, bool withUploads, BenchStormOptions* o) {
  for (int i = 1; i < argc; i += 2) {
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!strcmp(argv[i], "--calls")) {
      if (!benchParseCount(value, 100000000, &o->calls)) return false;
    } else if (!strcmp(argv[i], "--frames")) {
      if (!benchParseCount(value, 10000, &o->frames)) return false;
    } else if (withUploads && !strcmp(argv[i], "--uploads")) {
      if (!benchParseCount(value, 1000, &o->uploads)) return false;
    } else if (!strcmp(argv[i], "--wait-file") && value) {
      o->waitFile = value;
    } else {
      return false;
    }
  }
  return true;
}

// The default display of Mesa's surfaceless platform (unless EGL_PLATFORM says otherwise) and a
// context current on a pbuffer; false, after saying why on stderr as the program, when not.
inline bool benchStormContext(const char* program, const EGLint* configAttribs, const EGLint* contextAttribs,
                              EGLDisplay* display, EGLContext* context, EGLSurface* surface) {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  *display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (*display == EGL_NO_DISPLAY || !eglInitialize(*display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API)) {
    fprintf(stderr, "%s: no EGL display (0x%x)\n", program, eglGetError());
    return false;
  }
  switch (benchMakePbufferCurrent(*display, configAttribs, contextAttribs, context, surface)) {
    case BenchContext::Current:
      return true;
    case BenchContext::NoConfig:
      fprintf(stderr, "%s: no pbuffer config\n", program);
      return false;
    case BenchContext::NoContext:
      fprintf(stderr, "%s: no context (0x%x)\n", program, eglGetError());
      return false;
  }
  return false;
}

#endif  // BENCH_STORM_H

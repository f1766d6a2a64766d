// gl1_storm: a plain GL ES 1 program (linked to the system's libEGL and libGLESv1_CM, knowing
// nothing of any tools library) that times storms of cheap calls on a pbuffer of Mesa's
// surfaceless platform, so the same program can be timed on the driver alone, under the tools
// library and under other tracers.
//
//   gl1_storm [--calls N] [--frames F] [--wait-file PATH]
//
// Each of the F frames makes N calls of each kind (glColor4f with changing values, glTranslatef
// back and forth, glDrawArrays of one point from a buffer), timing each kind's run, then swaps.
// With --wait-file the program first draws idle frames (a clear and a swap every 5 ms) until PATH
// exists, runs the storm frames, prints, and then draws idle frames again until PATH is gone (at
// most 120 s), so that a capture of its frames can start before the storm and end after it.
// Prints one line per kind: "storm NAME NS" (the median over the frames of ns per call).
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "bench_storm.h"

namespace {

int usage() {
  fprintf(stderr, "usage: gl1_storm [--calls N] [--frames F] [--wait-file PATH]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  BenchStormOptions options;
  if (!benchParseStormOptions(argc, argv, false, &options)) return usage();
  const long calls = options.calls, frames = options.frames;
  const char* waitFile = options.waitFile;

  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                                  EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  if (!benchStormContext("gl1_storm", configAttribs, contextAttribs, &dpy, &context, &surface)) return 1;

  // One point at the origin in a buffer, and the 16x16 viewport.
  const GLfloat point[3] = {0.0f, 0.0f, 0.0f};
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof point, point, GL_STATIC_DRAW);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  glViewport(0, 0, 16, 16);
  if (glGetError() != GL_NO_ERROR) {
    fprintf(stderr, "gl1_storm: the point's buffer could not be made\n");
    return 1;
  }

  auto idleFrame = [&] {
    glClear(GL_COLOR_BUFFER_BIT);
    eglSwapBuffers(dpy, surface);
    usleep(5000);
  };
  if (waitFile) {
    for (int waited = 0; !benchFileExists(waitFile) && waited < 24000; ++waited) idleFrame();
  }

  const char* names[3] = {"glColor4f", "glTranslatef", "glDrawArrays"};
  std::vector<double> perCall[3];
  float x = 0.0f;
  for (long frame = 0; frame < frames; ++frame) {
    for (int kind = 0; kind < 3; ++kind) {
      const double start = benchNowNs();
      switch (kind) {
        case 0:
          for (long i = 0; i < calls; ++i, x += 0.0009765625f) glColor4f(x, 0.5f, 0.25f, 1.0f);
          break;
        case 1:
          for (long i = 0; i < calls; ++i) glTranslatef((i & 1) ? -0.25f : 0.25f, 0.0f, 0.0f);
          break;
        case 2:
          for (long i = 0; i < calls; ++i) glDrawArrays(GL_POINTS, 0, 1);
          break;
      }
      perCall[kind].push_back((benchNowNs() - start) / static_cast<double>(calls));
    }
    eglSwapBuffers(dpy, surface);
  }
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<double>& v = perCall[kind];
    std::sort(v.begin(), v.end());
    printf("storm %s %.1f\n", names[kind], v[v.size() / 2]);
  }
  fflush(stdout);

  if (waitFile) {
    for (int waited = 0; benchFileExists(waitFile) && waited < 24000; ++waited) idleFrame();
  }
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(dpy, context);
  eglDestroySurface(dpy, surface);
  eglTerminate(dpy);
  return 0;
}

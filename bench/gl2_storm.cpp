// gl2_storm: a plain GL ES 2 program (linked to the system's libEGL and libGLESv2, knowing nothing
// of any tools library) that times storms of cheap calls on a pbuffer of Mesa's surfaceless
// platform, so the same program can be timed on the driver alone, under the tools library and
// under other tracers.
//
//   gl2_storm [--calls N] [--frames F] [--uploads U] [--wait-file PATH]
//
// Each of the F frames makes N calls of each kind (glClearColor, glBlendColor, glUniform4f with
// changing values, glDrawArrays of one point from a buffer), timing each kind's run, then U
// uploads of each of: glBufferSubData of 4 MB, glTexSubImage2D of a 1024x1024 RGBA image (4 MB),
// and, for a baseline, a memcpy of the same 4 MB; then it swaps.
// With --wait-file the program first draws idle frames (a clear and a swap every 5 ms) until PATH
// exists, runs the storm frames, prints, and then draws idle frames again until PATH is gone (at
// most 120 s), so that a capture of its frames can start before the storm and end after it.
// Prints one line per kind: "storm NAME NS" (the median over the frames of ns per call), and per
// upload kind "upload NAME NS BYTES" (the median ns of one upload of BYTES bytes).
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_storm.h"
#include "bench_support.h"

namespace {

int usage() {
  fprintf(stderr, "usage: gl2_storm [--calls N] [--frames F] [--uploads U] [--wait-file PATH]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  BenchStormOptions options;
  if (!benchParseStormOptions(argc, argv, true, &options)) return usage();
  const long calls = options.calls, frames = options.frames;
  const long uploads = options.uploads;
  const char* waitFile = options.waitFile;

  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                  EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  if (!benchStormContext("gl2_storm", configAttribs, contextAttribs, &dpy, &context, &surface)) return 1;

  const GLint location = benchUseColourProgram(kBenchPointVertexShader, kBenchColourFragmentShader, true);
  benchPointBuffer();
  if (location < 0 || glGetError() != GL_NO_ERROR) {
    fprintf(stderr, "gl2_storm: the program did not link\n");
    return 1;
  }

  // The upload storms' objects: a 4 MB buffer and a 1024x1024 RGBA texture, and 4 MB of bytes
  // that change each upload.
  constexpr size_t kSide = 1024, kUploadBytes = kSide * kSide * 4;
  std::vector<unsigned char> source(kUploadBytes), target(kUploadBytes);
  for (size_t k = 0; k < source.size(); ++k) source[k] = static_cast<unsigned char>(k * 7);
  GLuint uploadBuffer = 0, uploadTexture = 0;
  glGenBuffers(1, &uploadBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, uploadBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kUploadBytes), nullptr, GL_DYNAMIC_DRAW);
  glGenTextures(1, &uploadTexture);
  glBindTexture(GL_TEXTURE_2D, uploadTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (glGetError() != GL_NO_ERROR) {
    fprintf(stderr, "gl2_storm: the upload objects could not be made\n");
    return 1;
  }
  const char* uploadNames[3] = {"glBufferSubData", "glTexSubImage2D", "memcpy"};
  std::vector<double> perUpload[3];

  auto idleFrame = [&] {
    glClear(GL_COLOR_BUFFER_BIT);
    eglSwapBuffers(dpy, surface);
    usleep(5000);
  };
  if (waitFile) {
    for (int waited = 0; !benchFileExists(waitFile) && waited < 24000; ++waited) idleFrame();
  }

  const char* names[4] = {"glClearColor", "glBlendColor", "glUniform4f", "glDrawArrays"};
  std::vector<double> perCall[4];
  float x = 0.0f;
  for (long frame = 0; frame < frames; ++frame) {
    for (int kind = 0; kind < 4; ++kind) {
      const double start = benchNowNs();
      switch (kind) {
        case 0:
          for (long i = 0; i < calls; ++i, x += 0.0009765625f) glClearColor(x, 0.5f, 0.25f, 1.0f);
          break;
        case 1:
          for (long i = 0; i < calls; ++i, x += 0.0009765625f) glBlendColor(x, 0.25f, 0.5f, 1.0f);
          break;
        case 2:
          for (long i = 0; i < calls; ++i, x += 1.0f) glUniform4f(location, x, 0.5f, 0.25f, 1.0f);
          break;
        case 3:
          for (long i = 0; i < calls; ++i) glDrawArrays(GL_POINTS, 0, 1);
          break;
      }
      perCall[kind].push_back((benchNowNs() - start) / static_cast<double>(calls));
    }
    for (int kind = 0; kind < 3; ++kind) {
      if (kind == 0) glBindBuffer(GL_ARRAY_BUFFER, uploadBuffer);
      for (long i = 0; i < uploads; ++i) {
        source[static_cast<size_t>(i) % source.size()] ^= 0x5A;
        const double start = benchNowNs();
        switch (kind) {
          case 0:
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(kUploadBytes), source.data());
            break;
          case 1:
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, source.data());
            break;
          case 2:
            memcpy(target.data(), source.data(), kUploadBytes);
            break;
        }
        perUpload[kind].push_back(benchNowNs() - start);
      }
      if (kind == 0) glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    eglSwapBuffers(dpy, surface);
  }
  for (int kind = 0; kind < 4; ++kind) {
    std::vector<double>& v = perCall[kind];
    std::sort(v.begin(), v.end());
    printf("storm %s %.1f\n", names[kind], v[v.size() / 2]);
  }
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<double>& v = perUpload[kind];
    std::sort(v.begin(), v.end());
    printf("upload %s %.0f %zu\n", uploadNames[kind], v[v.size() / 2], kUploadBytes);
  }
  if (target[1] == 0xFF && target[2] == 0xFF) printf("\n");  // the copies are used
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

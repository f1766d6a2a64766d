// The pbuffer context every GL ES benchmark draws on, for any GL ES version. Include an EGL
// header first.
#ifndef BENCH_EGL_H
#define BENCH_EGL_H

enum class BenchContext { Current, NoConfig, NoContext };

// Binds GL ES, then makes a context of contextAttribs current on a 16x16 pbuffer of the first
// config matching configAttribs on an initialized display; when Current, the context and the surface go to
// the non-null outs. On NoContext, eglGetError() tells what the last failing step was.
inline BenchContext benchMakePbufferCurrent(EGLDisplay display, const EGLint* configAttribs,
                                            const EGLint* contextAttribs, EGLContext* contextOut,
                                            EGLSurface* surfaceOut = nullptr) {
  EGLConfig config;
  EGLint n = 0;
  if (!eglChooseConfig(display, configAttribs, &config, 1, &n) || n < 1) return BenchContext::NoConfig;
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context))
    return BenchContext::NoContext;
  if (contextOut) *contextOut = context;
  if (surfaceOut) *surfaceOut = surface;
  return BenchContext::Current;
}

#endif  // BENCH_EGL_H

// y3d_gles2_sample: a small GL ES 2/3 program over EGL that draws a known scene and prints a
// checksum of its last frame, so that runs on different driver stacks can be compared.
//
// Each frame:
//   1. renders a textured, indexed mesh (vertex and index buffers, a checker texture) into a
//      framebuffer object with a colour texture and a depth renderbuffer;
//   2. draws that texture on screen with a quad taken from client-side vertex arrays;
//   3. draws the mesh again on screen, small, with the checker texture;
//   4. with --es3-features (GL ES 3 only), runs the GL ES 3.0 pass of sample_es3_features.h, which
//      blits its result into the screen's lower left corner;
//   5. on the last frame reads the pixels back (glReadPixels) before eglSwapBuffers.
// Everything depends on the frame number only (no clock), and the channels are 8 bits wide with
// dithering off and alpha written as 1, so the checksum is the same on every run of one driver
// stack, on a pbuffer or in a window.
//
//   y3d_gles2_sample [--pbuffer | --window] [--frames N] [--size WxH] [--gles 2|3] [--dump FILE]
//                    [--textures] [--es3-features]
//
// --pbuffer (the default when DISPLAY is unset) uses Mesa's surfaceless platform and needs no
// display; --window (the default when DISPLAY is set) opens an X11 window.
// Exit status: 0 success, 1 a failure of EGL, GL or X11, 2 a usage error.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <GLES3/gl3.h>

#ifdef Y3D_SAMPLE_HAVE_X11
#include "../common/sample_x11_window.h"
#endif

#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "sample_es3_features.h"
#include "sample_shaders.h"
#include "sample_textures.h"

namespace {

using namespace y3dsample;

// Parses the options into App, opens an EGL surface and context, builds the GL objects, draws the
// requested frames and prints a hash of the last one. App is the shared state: the setup functions
// store names in it, drawFrame reads them, and teardown releases whatever has been stored. Most
// steps return false after printing a message; run turns that into exit status 1 without cleaning
// up, and main then calls teardown in either case. The setup calls need a current context, so they
// follow eglMakeCurrent. The program put in use at setup stays in use while drawing.
const char* const kProg = "y3d_gles2_sample";

enum class Mode { Pbuffer, Window };

struct Options {
  // parseArgs replaces this value from DISPLAY before it looks at the arguments.
  Mode mode = Mode::Pbuffer;
  long frames = 5;
  int width = 128;
  int height = 128;
  int gles = 2;
  // Points into argv and is not owned; null means that no image is written.
  const char* dump = nullptr;  // a PPM file for the last frame
  bool textures = false;       // make the objects of sample_textures.h
  bool markers = false;        // debug markers around the passes of each frame
  bool es3Features = false;    // run the GL ES 3.0 pass each frame
};

constexpr int kFboSize = 64;
// 8 quads a side give 9 x 9 = 81 vertices and 8 * 8 * 6 = 384 indices; the vertex numbers must
// stay within GLushort if this grows.
constexpr int kGrid = 8;  // quads per side of the mesh
constexpr float kPi = 3.14159265358979f;

// ---- small matrix helpers (column-major, as GL expects) ----
struct Mat4 {
  // The element in column c and row r is m[c * 4 + r], so a translation sits in m[12], m[13] and
  // m[14].
  float m[16];
};

Mat4 identity() {
  Mat4 r{};
  r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
  return r;
}

// Returns a * b, which applies b to a vertex first and a second. Each result element is row `row`
// of a times column c of b.
Mat4 mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[k * 4 + row] * b.m[c * 4 + k];
      r.m[c * 4 + row] = s;
    }
  return r;
}

Mat4 translate(float x, float y, float z) {
  Mat4 r = identity();
  r.m[12] = x;
  r.m[13] = y;
  r.m[14] = z;
  return r;
}

Mat4 scale(float s) {
  Mat4 r = identity();
  r.m[0] = r.m[5] = r.m[10] = s;
  return r;
}

// Turns counterclockwise about x for a positive angle in radians: the y axis moves towards z. The
// sines sit at m[6] and m[9] because storage goes by columns.
Mat4 rotX(float a) {
  Mat4 r = identity();
  float c = cosf(a), s = sinf(a);
  r.m[5] = c;
  r.m[6] = s;
  r.m[9] = -s;
  r.m[10] = c;
  return r;
}

Mat4 rotZ(float a) {
  Mat4 r = identity();
  float c = cosf(a), s = sinf(a);
  r.m[0] = c;
  r.m[1] = s;
  r.m[4] = -s;
  r.m[5] = c;
  return r;
}

// Looks down negative z and maps z = -zn to -1 and z = -zf to 1 after the divide by w = -z. With
// zn = 1 and zf = 10, m[10] is -1.222 and m[14] is -2.222, so z = -10 gives (12.22 - 2.22) / 10 =
// 1. The two distances must differ and aspect must not be zero.
Mat4 perspective(float fovY, float aspect, float zn, float zf) {
  Mat4 r{};
  float f = 1.0f / tanf(fovY / 2.0f);
  r.m[0] = f / aspect;
  r.m[5] = f;
  r.m[10] = (zf + zn) / (zn - zf);
  r.m[11] = -1.0f;
  r.m[14] = 2.0f * zf * zn / (zn - zf);
  return r;
}

// ---- shaders (sample_shaders.h) ----

// ---- EGL / X11 state ----
struct App {
  Options opt;
  // The initial values here and below mean "not made yet". teardown tests them, so a setup step
  // that stops halfway leaves a state that can still be released.
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext ctx = EGL_NO_CONTEXT;
  EGLSurface surf = EGL_NO_SURFACE;
#ifdef Y3D_SAMPLE_HAVE_X11
  SampleX11Window x;
#endif

  // GL objects
  GLuint prog = 0;
  GLint uMvp = -1, uTex = -1, uTint = -1;
  GLuint checkerTex = 0, fboTex = 0, depthRb = 0, fbo = 0;
  GLuint vbo = 0, ibo = 0, vao = 0;
  GLsizei indexCount = 0;
  // The highest vertex number in the index buffer, passed to glDrawRangeElements as the upper
  // bound.
  GLushort maxIndex = 0;
  Es3Features es3;
};

// Fixed attribute slots, bound before linking, so that the mesh and the client-side quad can set
// their arrays without asking the program for locations.
const GLuint kPosAttr = 0;
const GLuint kUvAttr = 1;

const char* eglErrorName(EGLint e) {
  switch (e) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "unknown EGL error";
  }
}

// Reports the pending EGL error and returns false, so that a caller can write `return
// eglFail(...)`. Call it before any other EGL call: eglGetError describes only the latest call and
// resets the error as it is read.
bool eglFail(const char* what) {
  EGLint e = eglGetError();
  fprintf(stderr, "%s: %s failed: %s (0x%04x)\n", kProg, what, eglErrorName(e), static_cast<unsigned>(e));
  return false;
}

// Takes one pending GL error, if there is one. GL keeps an error until it is read, so `what` names
// the stretch of calls since the previous check and not necessarily the call that failed.
bool glCheck(const char* what) {
  GLenum e = glGetError();
  if (e == GL_NO_ERROR) return true;
  fprintf(stderr, "%s: GL error 0x%04x after %s\n", kProg, static_cast<unsigned>(e), what);
  return false;
}

void usage(FILE* out) {
  fprintf(out,
          "usage: %s [--pbuffer | --window] [--frames N] [--size WxH] [--gles 2|3] [--dump FILE] [--textures]\n"
          "       [--es3-features]\n"
          "  --pbuffer   draw on a pbuffer of Mesa's surfaceless platform (default when DISPLAY is unset)\n"
          "  --window    draw in an X11 window (default when DISPLAY is set)\n"
          "  --frames N  number of frames, 1 to 100000 (default 5)\n"
          "  --size WxH  surface size, 1 to 4096 each (default 128x128)\n"
          "  --gles V    GL ES context version, 2 or 3 (default 2)\n"
          "  --dump FILE write the last frame as a binary PPM image\n"
          "  --textures  also make textures of many formats, a buffer and a renderbuffer (not drawn)\n"
          "  --markers   push, insert and pop debug markers (GL_EXT_debug_marker) around the passes\n"
          "  --es3-features  each frame, also draw with the GL ES 3.0 calls (needs --gles 3)\n"
          "Prints \"checksum 0x%%08x\" of the last frame's pixels.\n",
          kProg);
}

// Accepts s only when the entire string is a decimal number within [lo, hi]; *out is left alone
// otherwise. "12a" stops at 'a' and is refused, and a null s, as when an option is the last
// argument, is refused too. A number too big for long comes back from strtol clamped to the limit,
// which the range test then rejects for the bounds used here.
bool parseLong(const char* s, long lo, long hi, long* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  long v = strtol(s, &end, 10);
  if (*end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Answers 0 to go on, or the exit status.
int parseArgs(int argc, char** argv, Options* o) {
  const char* display = getenv("DISPLAY");
  // An empty DISPLAY counts as unset. This is only the default: a later --pbuffer or --window
  // replaces it, and the last one given wins.
  o->mode = (display && *display) ? Mode::Window : Mode::Pbuffer;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // The next argument, or null at the end of the list. Options that take a value check it and
    // then skip it with ++i.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    long n = 0;
    if (!strcmp(a, "--pbuffer")) {
      o->mode = Mode::Pbuffer;
    } else if (!strcmp(a, "--window")) {
      o->mode = Mode::Window;
    } else if (!strcmp(a, "--frames")) {
      if (!parseLong(v, 1, 100000, &n)) {
        fprintf(stderr, "%s: --frames needs a number from 1 to 100000\n", kProg);
        return 2;
      }
      o->frames = n;
      ++i;
    } else if (!strcmp(a, "--size")) {
      const char* x = v ? strchr(v, 'x') : nullptr;
      long w = 0, h = 0;
      bool ok = x != nullptr;
      if (ok) {
        // The width is copied out because parseLong needs a string that ends after the number. For
        // "640x480", len is 3, wbuf becomes "640" and x + 1 points at "480". A width of 16
        // characters or more does not fit and is refused, and "640x480x2" fails because the height
        // part is "480x2".
        char wbuf[16];
        size_t len = static_cast<size_t>(x - v);
        ok = len > 0 && len < sizeof wbuf;
        if (ok) {
          memcpy(wbuf, v, len);
          wbuf[len] = '\0';
          ok = parseLong(wbuf, 1, 4096, &w) && parseLong(x + 1, 1, 4096, &h);
        }
      }
      if (!ok) {
        fprintf(stderr, "%s: --size needs WxH with each from 1 to 4096\n", kProg);
        return 2;
      }
      o->width = static_cast<int>(w);
      o->height = static_cast<int>(h);
      ++i;
    } else if (!strcmp(a, "--gles")) {
      if (!parseLong(v, 2, 3, &n)) {
        fprintf(stderr, "%s: --gles needs 2 or 3\n", kProg);
        return 2;
      }
      o->gles = static_cast<int>(n);
      ++i;
    } else if (!strcmp(a, "--dump")) {
      if (!v || !*v) {
        fprintf(stderr, "%s: --dump needs a file name\n", kProg);
        return 2;
      }
      o->dump = v;
      ++i;
    } else if (!strcmp(a, "--textures")) {
      o->textures = true;
    } else if (!strcmp(a, "--markers")) {
      o->markers = true;
    } else if (!strcmp(a, "--es3-features")) {
      o->es3Features = true;
    } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      usage(stdout);
      // -1 tells main that help was asked for; main turns it into exit status 0, which could not
      // be returned here because 0 means go on.
      return -1;
    } else {
      fprintf(stderr, "%s: unknown argument '%s'\n", kProg, a);
      usage(stderr);
      return 2;
    }
  }
  // Tested after the loop so that --es3-features and --gles 3 may come in either order.
  if (o->es3Features && o->gles != 3) {
    fprintf(stderr, "%s: --es3-features needs --gles 3\n", kProg);
    return 2;
  }
  return 0;
}

// ---- EGL setup ----

bool chooseConfig(App& app, EGLint surfaceType) {
  // EGL treats the colour sizes as minimums, so configs with deeper channels can match as well;
  // the loop further down picks among them.
  const EGLint attribs[] = {EGL_SURFACE_TYPE, surfaceType,
                            EGL_RENDERABLE_TYPE, app.opt.gles == 3 ? EGL_OPENGL_ES3_BIT_KHR : EGL_OPENGL_ES2_BIT,
                            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                            EGL_NONE};
  EGLint count = 0;
  // With a null array EGL only reports how many configs match, which gives the size for the
  // vector.
  if (!eglChooseConfig(app.dpy, attribs, nullptr, 0, &count)) return eglFail("eglChooseConfig");
  if (count <= 0) {
    fprintf(stderr, "%s: no EGL config with 8-bit colour for a %s surface and GL ES %d\n", kProg,
            surfaceType == EGL_WINDOW_BIT ? "window" : "pbuffer", app.opt.gles);
    return false;
  }
  std::vector<EGLConfig> configs(static_cast<size_t>(count));
  // This call writes the number of configs actually stored back into count, and the loop below
  // must stay within that number.
  if (!eglChooseConfig(app.dpy, attribs, configs.data(), count, &count) || count <= 0)
    return eglFail("eglChooseConfig");
  // The first config with exactly 8 bits per colour channel (the sort puts deeper ones first).
  app.config = configs[0];
  // If no config has exactly 8 bits in each of the three channels, the first match chosen above
  // stays in place.
  for (EGLint i = 0; i < count; ++i) {
    EGLint r = 0, g = 0, b = 0;
    eglGetConfigAttrib(app.dpy, configs[static_cast<size_t>(i)], EGL_RED_SIZE, &r);
    eglGetConfigAttrib(app.dpy, configs[static_cast<size_t>(i)], EGL_GREEN_SIZE, &g);
    eglGetConfigAttrib(app.dpy, configs[static_cast<size_t>(i)], EGL_BLUE_SIZE, &b);
    if (r == 8 && g == 8 && b == 8) {
      app.config = configs[static_cast<size_t>(i)];
      break;
    }
  }
  return true;
}

// Stores an initialized display in app.dpy or leaves EGL_NO_DISPLAY there when eglInitialize
// fails. The other EGL setup steps need it first.
bool initDisplay(App& app, EGLNativeDisplayType native) {
  app.dpy = eglGetDisplay(native);
  if (app.dpy == EGL_NO_DISPLAY) return eglFail("eglGetDisplay");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(app.dpy, &major, &minor)) {
    // Cleared so that teardown does not release or terminate a display that was never initialized.
    // The assignment is no EGL call, so eglFail still reads the right error.
    app.dpy = EGL_NO_DISPLAY;
    return eglFail("eglInitialize");
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return eglFail("eglBindAPI");
  return true;
}

bool createContext(App& app) {
  const EGLint attribs[] = {EGL_CONTEXT_CLIENT_VERSION, app.opt.gles, EGL_NONE};
  app.ctx = eglCreateContext(app.dpy, app.config, EGL_NO_CONTEXT, attribs);
  if (app.ctx == EGL_NO_CONTEXT) return eglFail("eglCreateContext");
  return true;
}

// The platform variable has to be set before the first eglGetDisplay. setenv gets 0 as its last
// argument, so an EGL_PLATFORM already in the environment is kept.
bool setupPbuffer(App& app) {
  // Mesa picks the platform of EGL_DEFAULT_DISPLAY from EGL_PLATFORM; with no display to talk
  // to, the surfaceless platform is the one that works.
  setenv("EGL_PLATFORM", "surfaceless", 0);
  if (!initDisplay(app, EGL_DEFAULT_DISPLAY)) return false;
  if (!chooseConfig(app, EGL_PBUFFER_BIT)) return false;
  const EGLint attribs[] = {EGL_WIDTH, app.opt.width, EGL_HEIGHT, app.opt.height, EGL_NONE};
  app.surf = eglCreatePbufferSurface(app.dpy, app.config, attribs);
  if (app.surf == EGL_NO_SURFACE) return eglFail("eglCreatePbufferSurface");
  return createContext(app);
}

#ifdef Y3D_SAMPLE_HAVE_X11
// The order is fixed by what each step needs: EGL opens on the X connection, the config is chosen
// from that display, the window is made for the config, and the surface wraps the window. A
// failure leaves the earlier results in app for teardown.
bool setupWindow(App& app) {
  if (!sampleOpenX11Display(kProg, &app.x)) return false;
  if (!initDisplay(app, reinterpret_cast<EGLNativeDisplayType>(app.x.xdpy))) return false;
  if (!chooseConfig(app, EGL_WINDOW_BIT)) return false;
  if (!sampleCreateX11Window(kProg, &app.x, app.dpy, app.config, app.opt.width, app.opt.height)) return false;
  app.surf = eglCreateWindowSurface(app.dpy, app.config, static_cast<EGLNativeWindowType>(app.x.xwin), nullptr);
  if (app.surf == EGL_NO_SURFACE) return eglFail("eglCreateWindowSurface");
  return createContext(app);
}
#endif

// ---- GL setup ----


bool setupProgram(App& app) {
  bool es3 = app.opt.gles == 3;
  GLuint vs = compileShader(GL_VERTEX_SHADER, es3 ? kMeshVs300 : kMeshVs100);
  GLuint fs = compileShader(GL_FRAGMENT_SHADER, es3 ? kMeshFs300 : kMeshFs100);
  // Both shaders are compiled before this test, so errors in both are printed in one run. The one
  // that did compile is deleted here because no program owns it yet.
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return false;
  }
  app.prog = glCreateProgram();
  glAttachShader(app.prog, vs);
  glAttachShader(app.prog, fs);
  // Attribute locations take effect at the next link, so both bindings must come before
  // glLinkProgram.
  glBindAttribLocation(app.prog, kPosAttr, "a_pos");
  glBindAttribLocation(app.prog, kUvAttr, "a_uv");
  glLinkProgram(app.prog);
  // The shaders are still attached, so this only marks them; GL frees them when the program is
  // deleted. Doing it before the status test covers the failure path as well, where teardown
  // deletes app.prog.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(app.prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glGetProgramInfoLog(app.prog, sizeof log, nullptr, log);
    fprintf(stderr, "%s: the program did not link: %s\n", kProg, log);
    return false;
  }
  app.uMvp = glGetUniformLocation(app.prog, "u_mvp");
  app.uTex = glGetUniformLocation(app.prog, "u_tex");
  app.uTint = glGetUniformLocation(app.prog, "u_tint");
  // glUniform1i acts on the program in use, so this comes first. drawFrame does not select a
  // program itself and relies on this one staying in use. The sampler is set to texture unit 0,
  // the unit drawFrame binds to.
  glUseProgram(app.prog);
  glUniform1i(app.uTex, 0);
  return glCheck("program setup");
}

bool setupTextures(App& app) {
  // A 16x16 checker of 4x4 cells with a gradient, sampled with NEAREST and REPEAT.
  const int n = 16;
  std::vector<unsigned char> px(static_cast<size_t>(n * n * 4));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      unsigned char* p = &px[static_cast<size_t>((y * n + x) * 4)];
      // Odd sums of the cell numbers are the plain cells. Pixel (5, 2) is in cell (1, 0), sum 1,
      // so it is 230, 200, 60. Pixel (5, 6) is in cell (1, 1), sum 2, so it is 40 + 40 = 80, 90,
      // 120 + 48 = 168. The gradients peak at 160 and 240 and stay within a byte.
      bool on = ((x / 4) + (y / 4)) & 1;
      p[0] = static_cast<unsigned char>(on ? 230 : 40 + x * 8);
      p[1] = static_cast<unsigned char>(on ? 200 : 90);
      p[2] = static_cast<unsigned char>(on ? 60 : 120 + y * 8);
      p[3] = 255;
    }
  glGenTextures(1, &app.checkerTex);
  glBindTexture(GL_TEXTURE_2D, app.checkerTex);
  // GL ES 3 allocates immutable storage with one level and fills it separately; glTexStorage2D is
  // not part of GL ES 2, which allocates and fills in one call.
  if (app.opt.gles == 3) {
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, n, n);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, n, n, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  }
  // GL's default minification filter reads mipmaps. Only level 0 exists here, so a filter without
  // mipmaps is what makes the glTexImage2D texture complete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

  // The render target of the framebuffer pass, sampled LINEAR without mipmaps.
  glGenTextures(1, &app.fboTex);
  glBindTexture(GL_TEXTURE_2D, app.fboTex);
  // The null pointer allocates storage without filling it; the clear at the start of each
  // framebuffer pass gives it contents. The depth renderbuffer below has the same size, as GL ES 2
  // requires of the attachments of one framebuffer.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kFboSize, kFboSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  glGenRenderbuffers(1, &app.depthRb);
  glBindRenderbuffer(GL_RENDERBUFFER, app.depthRb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kFboSize, kFboSize);

  glGenFramebuffers(1, &app.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, app.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, app.fboTex, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, app.depthRb);
  // The status is read while the object is bound, and the default framebuffer is bound again
  // before the test so that both outcomes leave the same binding.
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    fprintf(stderr, "%s: the framebuffer object is incomplete (0x%04x)\n", kProg, static_cast<unsigned>(status));
    return false;
  }
  return glCheck("texture and framebuffer setup");
}

// The objects of sample_textures.h: each image's tight bytes laid out in rows of the texture's
// unpack alignment, every level and face; the buffer; the renderbuffer cleared in a framebuffer
// of its own. Nothing draws with them.
bool setupSampleObjects(App& app) {
  // The index t is also the `texture` argument of sampleByte, so reordering the table changes the
  // bytes. The names are held only in local variables, and the objects last as long as the
  // context.
  for (size_t t = 0; t < kSampleTextureCount; ++t) {
    const SampleTexture& s = kSampleTextures[t];
    if (s.es3 && app.opt.gles != 3) continue;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(s.target, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, s.unpackAlignment);
    const int faces = s.target == kTextureCube ? 6 : 1;
    for (int level = 0; level < s.levels; ++level) {
      const int w = sampleLevelSize(s.width, level), h = sampleLevelSize(s.height, level);
      for (int face = 0; face < faces; ++face) {
        // The six cube face targets have consecutive values, so adding face to the first selects
        // the right one.
        const GLenum target = s.target == kTextureCube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : s.target;
        const size_t bytes = sampleImageBytes(s, level);
        // Compressed images go up as whole blocks without row padding: 8x8 is 2 * 2 blocks of 16
        // bytes, 64 in all.
        if (s.type == 0) {
          std::vector<unsigned char> data(bytes);
          for (size_t k = 0; k < bytes; ++k) data[k] = sampleByte(t, face, level, k);
          glCompressedTexImage2D(target, level, static_cast<GLenum>(s.internalFormat), w, h, 0,
                                 static_cast<GLsizei>(bytes), data.data());
          continue;
        }
        const size_t row = static_cast<size_t>(w) * sampleBytesPerPixel(s.format, s.type);
        const size_t a = static_cast<size_t>(s.unpackAlignment);
        // Rounds the row up to the alignment. The RGB 5x3 image has rows of 15 bytes, so stride is
        // (15 + 3) / 4 * 4 = 16 with one padding byte; RGB 3x3 with alignment 1 keeps its 9 bytes.
        const size_t stride = (row + a - 1) / a * a;
        // The padding keeps the filler 0xEE. The loop numbers image bytes as y * row + b, without
        // the padding, so sampleByte gives the same tight sequence whatever the alignment.
        std::vector<unsigned char> memory(stride * static_cast<size_t>(h), 0xEE);
        for (size_t y = 0; y < static_cast<size_t>(h); ++y)
          for (size_t b = 0; b < row; ++b) memory[y * stride + b] = sampleByte(t, face, level, y * row + b);
        glTexImage2D(target, level, s.internalFormat, w, h, 0, s.format, s.type, memory.data());
      }
    }
    glTexParameteri(s.target, GL_TEXTURE_MIN_FILTER, s.levels > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(s.target, GL_TEXTURE_MAX_LEVEL, s.levels - 1);
    if (!glCheck(s.what)) return false;
  }
  // Back to GL's default, because the setting would otherwise carry over to later uploads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

  std::vector<unsigned char> bytes(kSampleBufferBytes);
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = sampleBufferByte(k);
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  GLuint renderbuffer = 0, framebuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  // GL ES 2 core has no GL_RGBA8 renderbuffers, so that context gets 4 bits a channel. The clear
  // colour survives this: 0x11 is 17 / 255 * 15 = 1 exactly, and 0x22, 0x33 and 0x44 become 2, 3
  // and 4.
  glRenderbufferStorage(GL_RENDERBUFFER, app.opt.gles == 3 ? GL_RGBA8 : GL_RGBA4, kSampleRenderbufferWidth,
                        kSampleRenderbufferHeight);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  const unsigned char* c = kSampleRenderbufferColour;
  glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  return glCheck("sample objects");
}

// Describes the mesh's vertices: 20 bytes each, position at offset 0 and texture coordinates at
// offset 12. glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at that moment, so
// the vbo is bound first. The index buffer is left bound for the caller's draw or for the vertex
// array object being recorded.
void bindMeshAttribs(const App& app) {
  glBindBuffer(GL_ARRAY_BUFFER, app.vbo);
  glVertexAttribPointer(kPosAttr, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<const void*>(0));
  glVertexAttribPointer(kUvAttr, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                        reinterpret_cast<const void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(kPosAttr);
  glEnableVertexAttribArray(kUvAttr);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, app.ibo);
}

bool setupMesh(App& app) {
  // A (kGrid+1)^2 grid over [-1,1]^2, a gentle wave in z, the texture repeated twice.
  std::vector<float> verts;
  for (int j = 0; j <= kGrid; ++j)
    for (int i = 0; i <= kGrid; ++i) {
      float x = -1.0f + 2.0f * static_cast<float>(i) / kGrid;
      float y = -1.0f + 2.0f * static_cast<float>(j) / kGrid;
      float z = 0.15f * sinf(x * kPi) * cosf(y * kPi * 0.5f);
      verts.insert(verts.end(), {x, y, z, static_cast<float>(i) * 2.0f / kGrid, static_cast<float>(j) * 2.0f / kGrid});
    }
  std::vector<GLushort> idx;
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i) {
      // a and b are neighbours in one row, c and d are above them in the next. The first quad has
      // a = 0, b = 1, c = 9, d = 10 and gives triangles 0, 1, 10 and 0, 10, 9, both
      // counterclockwise.
      GLushort a = static_cast<GLushort>(j * (kGrid + 1) + i);
      GLushort b = static_cast<GLushort>(a + 1);
      GLushort c = static_cast<GLushort>(a + kGrid + 1);
      GLushort d = static_cast<GLushort>(c + 1);
      idx.insert(idx.end(), {a, b, d, a, d, c});
    }
  app.indexCount = static_cast<GLsizei>(idx.size());
  // (8 + 1) * (8 + 1) - 1 = 80, the number of the last vertex pushed above.
  app.maxIndex = static_cast<GLushort>((kGrid + 1) * (kGrid + 1) - 1);

  if (app.opt.gles == 3) {
    glGenVertexArrays(1, &app.vao);
    glBindVertexArray(app.vao);
  }
  glGenBuffers(1, &app.vbo);
  glBindBuffer(GL_ARRAY_BUFFER, app.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(float)), verts.data(), GL_STATIC_DRAW);
  glGenBuffers(1, &app.ibo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, app.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(GLushort)), idx.data(),
               GL_STATIC_DRAW);
  if (app.opt.gles == 3) {
    bindMeshAttribs(app);  // recorded in the vertex array object
    // Unbound before the index buffer is: the GL_ELEMENT_ARRAY_BUFFER binding belongs to the
    // vertex array object, so clearing it while app.vao was bound would take the index buffer out
    // of it.
    glBindVertexArray(0);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  return glCheck("mesh setup");
}

// Draws the grid with whatever program, texture, uniforms and framebuffer the caller has set. GL
// ES 3 takes the arrays from the vertex array object; GL ES 2 has none in core and describes them
// again on each call. Both ways end with no buffer bound to the two targets, which
// drawClientQuad's client arrays build on.
void drawMesh(const App& app) {
  if (app.opt.gles == 3) {
    glBindVertexArray(app.vao);
    // Every index must lie in 0..app.maxIndex, as the call promises this to the driver. The null
    // pointer is offset 0 in the bound index buffer.
    glDrawRangeElements(GL_TRIANGLES, 0, app.maxIndex, app.indexCount, GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
  } else {
    bindMeshAttribs(app);
    glDrawElements(GL_TRIANGLES, app.indexCount, GL_UNSIGNED_SHORT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
}

// The on-screen quad, from client memory (no buffer bound).
void drawClientQuad(float angle) {
  static const float kCorners[4][2] = {{-0.9f, -0.9f}, {0.9f, -0.9f}, {-0.9f, 0.9f}, {0.9f, 0.9f}};
  static const float kUv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  float pos[12];
  // Turns the quad at a quarter of the mesh's angle, with the sine terms halved, so it also
  // deforms. On frame 4 the angle is 1.4, the turn is 0.35 radians, and corner (0.9, 0.9) goes to
  // about (0.69, 1.00).
  float c = cosf(angle * 0.25f), s = sinf(angle * 0.25f);
  for (int i = 0; i < 4; ++i) {
    pos[i * 3 + 0] = kCorners[i][0] * c - kCorners[i][1] * s * 0.5f;
    pos[i * 3 + 1] = kCorners[i][0] * s * 0.5f + kCorners[i][1] * c;
    pos[i * 3 + 2] = 0.0f;
  }
  // With no buffer bound the pointers below are read as memory addresses and not as buffer
  // offsets. GL ES 3 allows this only with vertex array object 0, which drawMesh leaves bound.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glVertexAttribPointer(kPosAttr, 3, GL_FLOAT, GL_FALSE, 0, pos);
  glVertexAttribPointer(kUvAttr, 2, GL_FLOAT, GL_FALSE, 0, kUv);
  glEnableVertexAttribArray(kPosAttr);
  glEnableVertexAttribArray(kUvAttr);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // pos is a local array that GL reads during glDrawArrays; switching the arrays off keeps a later
  // draw from following the pointer once this function has returned.
  glDisableVertexAttribArray(kPosAttr);
  glDisableVertexAttribArray(kUvAttr);
}

// The 32-bit FNV-1a hash: xor with the byte, then multiply, wrapping modulo 2^32. The order of the
// bytes matters, and n = 0 returns the starting value.
uint32_t fnv1a(const unsigned char* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

// Writes RGBA rows (bottom row first, as GL reads them) as a binary PPM, top row first.
bool writePpm(const char* path, const std::vector<unsigned char>& px, int w, int h) {
  FILE* f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "%s: cannot write '%s': %s\n", kProg, path, strerror(errno));
    return false;
  }
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
  for (int y = h - 1; y >= 0; --y) {
    // px must hold w * h * 4 bytes. Starting at row h - 1 and going down flips the image, and the
    // inner loop drops every fourth byte, the alpha.
    const unsigned char* src = &px[static_cast<size_t>(y) * static_cast<size_t>(w) * 4];
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) row[static_cast<size_t>(x * 3 + c)] = src[x * 4 + c];
    fwrite(row.data(), 1, row.size(), f);
  }
  bool ok = !ferror(f);
  // The last buffered bytes may reach the disk only here, so a full disk can show up in fclose
  // after each fwrite seemed to succeed.
  if (fclose(f) != 0) ok = false;
  if (!ok) fprintf(stderr, "%s: writing '%s' failed\n", kProg, path);
  return ok;
}

// Draws one frame; on the last one reads the pixels back into *checksum.
// The debug markers of --markers, looked up once: each frame is in a group "frame", its first pass
// in a group "fbo pass" inside it, with an event marker of the frame's number in that pass.
struct Markers {
  PFNGLPUSHGROUPMARKEREXTPROC push = nullptr;
  PFNGLINSERTEVENTMARKEREXTPROC insert = nullptr;
  PFNGLPOPGROUPMARKEREXTPROC pop = nullptr;
  // All three or none: pushing groups without being able to pop them would leave the marker stack
  // unbalanced.
  bool on() const { return push && insert && pop; }
};
Markers& markers() {
  // The lookup runs on the first call only. drawFrame makes that call only when --markers was
  // given, by which time the context is current.
  static Markers m = [] {
    Markers k;
    k.push = reinterpret_cast<PFNGLPUSHGROUPMARKEREXTPROC>(eglGetProcAddress("glPushGroupMarkerEXT"));
    k.insert = reinterpret_cast<PFNGLINSERTEVENTMARKEREXTPROC>(eglGetProcAddress("glInsertEventMarkerEXT"));
    k.pop = reinterpret_cast<PFNGLPOPGROUPMARKEREXTPROC>(eglGetProcAddress("glPopGroupMarkerEXT"));
    return k;
  }();
  return m;
}

// The framebuffer pass comes first because the screen pass samples its texture. Returns false on a
// GL or EGL error or a failed dump. *checksum is written only when `last` is true.
bool drawFrame(App& app, long frame, bool last, uint32_t* checksum) {
  float angle = static_cast<float>(frame) * 0.35f;
  const bool marked = app.opt.markers && markers().on();
  if (marked) {
    markers().push(0, "frame");
    // The length 8 covers just "fbo pass", so the text after it must not appear in the marker. A
    // length of 0, as in the other calls, means that the string ends at its terminator.
    markers().push(8, "fbo pass (not part of the marker)");
    char event[32];
    snprintf(event, sizeof event, "frame %ld", frame);
    markers().insert(0, event);
  }

  // 1. The framebuffer pass: the textured mesh, perspective, depth-tested.
  glBindFramebuffer(GL_FRAMEBUFFER, app.fbo);
  glViewport(0, 0, kFboSize, kFboSize);
  glClearColor(0.10f, 0.20f, 0.30f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, app.checkerTex);
  // Read from the right: spin about z, tilt about x, move 3.2 away from the eye, then project. The
  // grid reaches about 1.41 from its centre, so it stays between the near plane at 1 and the far
  // plane at 10.
  Mat4 mvp = mul(perspective(0.9f, 1.0f, 1.0f, 10.0f), mul(translate(0.0f, 0.0f, -3.2f), mul(rotX(-0.7f), rotZ(angle))));
  glUniformMatrix4fv(app.uMvp, 1, GL_FALSE, mvp.m);
  glUniform4f(app.uTint, 1.0f, 1.0f, 1.0f, 1.0f);
  drawMesh(app);
  // The later passes overlay by drawing order alone. chooseConfig asks for no depth buffer, and
  // the screen clear below covers colour only.
  glDisable(GL_DEPTH_TEST);
  // Closes the "fbo pass" group; the "frame" group stays open until after the small mesh.
  if (marked) markers().pop();

  // 2. The screen: the framebuffer's texture on a client-array quad.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, app.opt.width, app.opt.height);
  glClearColor(0.05f, 0.05f, 0.08f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindTexture(GL_TEXTURE_2D, app.fboTex);
  Mat4 ident = identity();
  // The quad's corners are already in clip space, so the matrix leaves them as they are.
  glUniformMatrix4fv(app.uMvp, 1, GL_FALSE, ident.m);
  glUniform4f(app.uTint, 0.9f, 1.0f, 0.9f, 1.0f);
  drawClientQuad(angle);

  // 3. The mesh again, small, in a corner, with the checker texture.
  glBindTexture(GL_TEXTURE_2D, app.checkerTex);
  // Shrinks the mesh to 0.35, spins it the opposite way and moves it to the lower right. There is
  // no projection; z stays within 0.15 * 0.35 = 0.0525 of zero, well inside the clip volume.
  Mat4 small = mul(translate(0.55f, -0.55f, 0.0f), mul(scale(0.35f), rotZ(-angle)));
  glUniformMatrix4fv(app.uMvp, 1, GL_FALSE, small.m);
  glUniform4f(app.uTint, 1.0f, 0.8f, 0.8f, 1.0f);
  drawMesh(app);

  if (marked) markers().pop();

  // 4. The GL ES 3.0 pass.
  if (app.opt.es3Features && !es3FeaturesFrame(&app.es3, frame, app.opt.width, app.opt.height, app.prog))
    return false;

  if (!glCheck("drawing a frame")) return false;
  // Must come before the swap, which leaves the back buffer of a window undefined. At 128x128, n
  // is 65536 bytes.
  if (last) {
    size_t n = static_cast<size_t>(app.opt.width) * static_cast<size_t>(app.opt.height) * 4;
    std::vector<unsigned char> px(n);
    // Rows are packed with no padding, as fnv1a and writePpm both take px to be exactly width * 4
    // bytes a row.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, app.opt.width, app.opt.height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    if (!glCheck("glReadPixels")) return false;
    *checksum = fnv1a(px.data(), n);
    if (app.opt.dump && !writePpm(app.opt.dump, px, app.opt.width, app.opt.height)) return false;
  }
  if (!eglSwapBuffers(app.dpy, app.surf)) return eglFail("eglSwapBuffers");
  return true;
}

// Releases what setup managed to make, whichever step it stopped at. GL objects go first, because
// deleting them needs the context to be current, then the context and the surface, then the
// display.
void teardown(App& app) {
  if (app.dpy != EGL_NO_DISPLAY && app.ctx != EGL_NO_CONTEXT && eglGetCurrentContext() == app.ctx) {
    if (app.opt.es3Features) es3FeaturesTeardown(&app.es3);
    if (app.vao) glDeleteVertexArrays(1, &app.vao);
    if (app.vbo) glDeleteBuffers(1, &app.vbo);
    if (app.ibo) glDeleteBuffers(1, &app.ibo);
    if (app.fbo) glDeleteFramebuffers(1, &app.fbo);
    if (app.depthRb) glDeleteRenderbuffers(1, &app.depthRb);
    if (app.fboTex) glDeleteTextures(1, &app.fboTex);
    if (app.checkerTex) glDeleteTextures(1, &app.checkerTex);
    if (app.prog) glDeleteProgram(app.prog);
  }
  if (app.dpy != EGL_NO_DISPLAY) {
    // A context or surface that is still current is only marked by the destroy calls, so it is
    // released from the thread first.
    eglMakeCurrent(app.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (app.ctx != EGL_NO_CONTEXT) eglDestroyContext(app.dpy, app.ctx);
    if (app.surf != EGL_NO_SURFACE) eglDestroySurface(app.dpy, app.surf);
    eglTerminate(app.dpy);
    eglReleaseThread();
  }
#ifdef Y3D_SAMPLE_HAVE_X11
  // Outside the display test because the X connection can be open even when EGL failed to start,
  // and after eglTerminate because EGL was opened on that connection.
  sampleCloseX11(&app.x);
#endif
}

// Returns the exit status. Early returns leave their objects in app, as main calls teardown
// afterwards.
int run(App& app) {
  bool ok;
  if (app.opt.mode == Mode::Window) {
#ifdef Y3D_SAMPLE_HAVE_X11
    ok = setupWindow(app);
#else
    fprintf(stderr, "%s: built without X11; only --pbuffer is available\n", kProg);
    return 1;
#endif
  } else {
    ok = setupPbuffer(app);
  }
  if (!ok) return 1;
  if (!eglMakeCurrent(app.dpy, app.surf, app.surf, app.ctx)) {
    eglFail("eglMakeCurrent");
    return 1;
  }
  // Interval 0 lets the swaps go ahead without waiting for the display's refresh.
  if (app.opt.mode == Mode::Window) eglSwapInterval(app.dpy, 0);

  glDisable(GL_DITHER);
  if (!setupProgram(app) || !setupTextures(app) || !setupMesh(app)) return 1;
  if (app.opt.textures && !setupSampleObjects(app)) return 1;
  if (app.opt.es3Features && !es3FeaturesSetup(&app.es3)) return 1;

  uint32_t checksum = 0;
  // parseArgs guarantees at least one frame, so f + 1 == frames is true exactly once and checksum
  // has been written before it is printed.
  for (long f = 0; f < app.opt.frames; ++f)
    if (!drawFrame(app, f, f + 1 == app.opt.frames, &checksum)) return 1;
  printf("checksum 0x%08x\n", checksum);
  fflush(stdout);
  return 0;
}

}  // namespace

// Returns a shader that the caller must delete, or 0. It is defined outside the unnamed namespace
// because sample_es3_features.h declares it for use by other sources. src must end in a zero byte,
// since no length is passed, and a log longer than 1023 characters is cut.
GLuint y3dsample::compileShader(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    fprintf(stderr, "%s: the %s shader did not compile: %s\n", kProg,
            type == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Argument errors and --help return before any EGL call, so there is nothing to release. After
// run, teardown is called whether or not it succeeded, and run's status is kept.
int main(int argc, char** argv) {
  App app;
  int rc = parseArgs(argc, argv, &app.opt);
  if (rc == -1) return 0;
  if (rc != 0) return rc;
  rc = run(app);
  teardown(app);
  return rc;
}

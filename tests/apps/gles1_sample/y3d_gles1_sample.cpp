// y3d_gles1_sample: a GL ES 1.1 program that draws a known fixed-function scene and prints a
// checksum of its last frame, so that runs on different driver stacks can be compared.
//
// Each frame: an OES framebuffer pass renders a pattern into a texture; the main pass draws, with
// two lights (one a spot), materials and fog, a lit cube from client arrays with byte indices, a
// textured quad from buffer objects with short indices (RGBA with generated mipmaps, luminance,
// alpha, ETC1 and the framebuffer's texture, updated by sub-image and copy uploads), a cube-mapped
// quad with texture-coordinate generation, blended and alpha-tested quads, a stencilled and
// scissored strip, a clipped triangle, point sprites with a point-size array and a glDrawTexiOES
// rectangle, through all three matrix stacks and fixed-point calls too. The OES calls come from
// eglGetProcAddress, as programs take them. Dithering is off, so the checksum is the same on every
// run of one driver stack.
//
//   y3d_gles1_sample [--pbuffer | --window] [--frames N] [--size WxH] [--dump FILE] [--info]
//                    [--every-frame] [--set STATE]
//
// --pbuffer (the default when DISPLAY is unset) uses Mesa's surfaceless platform and needs no
// display; --window (the default when DISPLAY is set) opens an X11 window. --dump writes the last
// frame as a binary PPM. --info prints the context's strings before the first frame, one line each
// ("vendor ...", "version ...", "renderer ...", "extensions ..."); --every-frame prints
// "frame N checksum 0x%08x" for every frame, N from 0, as it is drawn. --set draws every frame with
// one pipeline state held as the program chooses it, whatever the scene asks (the
// renders a profiler's forced state must give): alpha-test-off, alpha-never, blend-off,
// stencil-off, stencil-never, depth-off, depth-never or texture-off. Exit status: 0 success, 1 a failure of EGL, GL or X11, 2 a usage error.
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <utility>
#include <vector>

#ifdef Y3D_SAMPLE_HAVE_X11
#include "../common/sample_x11_window.h"
#endif

namespace {

const char kProg[] = "y3d_gles1_sample";

struct Options {
  bool window = false;
  long frames = 3;
  int width = 128;
  int height = 128;
  const char* dump = nullptr;
  bool info = false;
  bool everyFrame = false;
  const char* set = nullptr;  // the state --set holds, null for none
};

// The extension functions, from eglGetProcAddress.
struct Oes {
  PFNGLGENFRAMEBUFFERSOESPROC genFramebuffers;
  PFNGLBINDFRAMEBUFFEROESPROC bindFramebuffer;
  PFNGLFRAMEBUFFERTEXTURE2DOESPROC framebufferTexture2D;
  PFNGLCHECKFRAMEBUFFERSTATUSOESPROC checkFramebufferStatus;
  PFNGLDELETEFRAMEBUFFERSOESPROC deleteFramebuffers;
  PFNGLGENERATEMIPMAPOESPROC generateMipmap;
  PFNGLDRAWTEXIOESPROC drawTexi;
  PFNGLTEXGENIOESPROC texGeni;
  void(GL_APIENTRY* pointSizePointer)(GLenum type, GLsizei stride, const void* pointer);
  PFNGLBLENDEQUATIONOESPROC blendEquation;
};

struct App {
  Options opt;
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLSurface surf = EGL_NO_SURFACE;
  EGLContext ctx = EGL_NO_CONTEXT;
  Oes oes{};
  GLuint textures[6] = {};  // rgba, luminance, alpha, etc1, cube, framebuffer target
  GLuint fbo = 0;
  GLuint buffers[2] = {};   // vertices, short indices
#ifdef Y3D_SAMPLE_HAVE_X11
  SampleX11Window x;
#endif
};

bool eglFail(const char* what) {
  fprintf(stderr, "%s: %s failed (EGL error 0x%04x)\n", kProg, what, static_cast<unsigned>(eglGetError()));
  return false;
}

bool glCheck(const char* what) {
  GLenum e = glGetError();
  if (e == GL_NO_ERROR) return true;
  fprintf(stderr, "%s: GL error 0x%04x after %s\n", kProg, e, what);
  return false;
}

// ---- held state (--set) ----

// A state held through the frame: the capability it holds on or off, and the function
// it holds at GL_NEVER (0: none).
struct HeldState {
  const char* name;
  GLenum cap;
  bool on;
  GLenum never;  // GL_ALPHA_TEST, GL_STENCIL_TEST or GL_DEPTH_TEST: its function is GL_NEVER
};
const HeldState kHeldStates[] = {
    {"alpha-test-off", GL_ALPHA_TEST, false, 0}, {"alpha-never", GL_ALPHA_TEST, true, GL_ALPHA_TEST},
    {"blend-off", GL_BLEND, false, 0},           {"stencil-off", GL_STENCIL_TEST, false, 0},
    {"stencil-never", GL_STENCIL_TEST, true, GL_STENCIL_TEST}, {"depth-off", GL_DEPTH_TEST, false, 0},
    {"depth-never", GL_DEPTH_TEST, true, GL_DEPTH_TEST},       {"texture-off", GL_TEXTURE_2D, false, 0},
};
const HeldState* g_held = nullptr;

const HeldState* heldState(const char* name) {
  for (const HeldState& h : kHeldStates)
    if (!strcmp(h.name, name)) return &h;
  return nullptr;
}

// The scene's glEnable and glDisable of the capabilities --set may hold.
void setCap(GLenum cap, bool on) {
  if (g_held && g_held->cap == cap) on = g_held->on;
  if (on) glEnable(cap);
  else glDisable(cap);
}
GLenum heldFunc(GLenum test, GLenum func) { return g_held && g_held->never == test ? GLenum(GL_NEVER) : func; }

// The held state at the start of a frame, before the scene's first call.
void holdState() {
  if (!g_held) return;
  setCap(g_held->cap, g_held->on);
  if (g_held->never == GL_ALPHA_TEST) glAlphaFunc(GL_NEVER, 0.0f);
  if (g_held->never == GL_STENCIL_TEST) glStencilFunc(GL_NEVER, 0, 0xFF);
  if (g_held->never == GL_DEPTH_TEST) glDepthFunc(GL_NEVER);
}

void usage(FILE* out) {
  fprintf(out,
          "usage: %s [--pbuffer | --window] [--frames N] [--size WxH] [--dump FILE] [--info] [--every-frame]\n"
          "Draws a fixed-function GL ES 1.1 scene and prints \"checksum 0x%%08x\" of the last frame.\n"
          "  --pbuffer   draw on a pbuffer of Mesa's surfaceless platform (default when DISPLAY is unset)\n"
          "  --window    draw in an X11 window (default when DISPLAY is set)\n"
          "  --frames N  frames to draw, 1 to 100000 (default 3)\n"
          "  --size WxH  surface size, 16 to 4096 each (default 128x128)\n"
          "  --dump F    write the last frame to F as a binary PPM\n"
          "  --info      print the context's vendor, version, renderer and extensions first\n"
          "  --every-frame  print \"frame N checksum 0x%%08x\" of every frame\n"
          "  --set STATE hold STATE in every frame: alpha-test-off, alpha-never, blend-off,\n"
          "              stencil-off, stencil-never, depth-off, depth-never or texture-off\n",
          kProg);
}

bool parseLong(const char* s, long lo, long hi, long* out) {
  char* end = nullptr;
  long v = strtol(s, &end, 10);
  if (!s[0] || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// 0 to run, 1 after --help, 2 for a usage error.
int parseArgs(int argc, char** argv, Options* o) {
  const char* display = getenv("DISPLAY");
  o->window = display && display[0];
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!strcmp(a, "--pbuffer")) {
      o->window = false;
    } else if (!strcmp(a, "--window")) {
      o->window = true;
    } else if (!strcmp(a, "--frames") && next) {
      if (!parseLong(next, 1, 100000, &o->frames)) return usage(stderr), 2;
      ++i;
    } else if (!strcmp(a, "--size") && next) {
      long w = 0, h = 0;
      const char* x = strchr(next, 'x');
      std::string ws = x ? std::string(next, static_cast<size_t>(x - next)) : std::string();
      if (!x || !parseLong(ws.c_str(), 16, 4096, &w) || !parseLong(x + 1, 16, 4096, &h)) return usage(stderr), 2;
      o->width = static_cast<int>(w);
      o->height = static_cast<int>(h);
      ++i;
    } else if (!strcmp(a, "--dump") && next) {
      o->dump = next;
      ++i;
    } else if (!strcmp(a, "--info")) {
      o->info = true;
    } else if (!strcmp(a, "--every-frame")) {
      o->everyFrame = true;
    } else if (!strcmp(a, "--set") && next) {
      if (!heldState(next)) return usage(stderr), 2;
      o->set = next;
      ++i;
    } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      usage(stdout);
      return 1;
    } else {
      usage(stderr);
      return 2;
    }
  }
  return 0;
}

// ---- EGL ----

bool setupEgl(App& app, EGLNativeDisplayType native, EGLint surfaceType) {
  app.dpy = eglGetDisplay(native);
  if (app.dpy == EGL_NO_DISPLAY) return eglFail("eglGetDisplay");
  if (!eglInitialize(app.dpy, nullptr, nullptr)) return eglFail("eglInitialize");
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return eglFail("eglBindAPI");
  const EGLint attribs[] = {EGL_SURFACE_TYPE, surfaceType, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                            EGL_DEPTH_SIZE, 16, EGL_STENCIL_SIZE, 8, EGL_NONE};
  EGLint count = 0;
  if (!eglChooseConfig(app.dpy, attribs, &app.config, 1, &count) || count < 1) return eglFail("eglChooseConfig");
  return true;
}

bool createContext(App& app) {
  // No client version: EGL's default, GL ES 1.
  app.ctx = eglCreateContext(app.dpy, app.config, EGL_NO_CONTEXT, nullptr);
  if (app.ctx == EGL_NO_CONTEXT) return eglFail("eglCreateContext");
  if (!eglMakeCurrent(app.dpy, app.surf, app.surf, app.ctx)) return eglFail("eglMakeCurrent");
  return true;
}

bool setupPbuffer(App& app) {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  if (!setupEgl(app, EGL_DEFAULT_DISPLAY, EGL_PBUFFER_BIT)) return false;
  const EGLint attribs[] = {EGL_WIDTH, app.opt.width, EGL_HEIGHT, app.opt.height, EGL_NONE};
  app.surf = eglCreatePbufferSurface(app.dpy, app.config, attribs);
  if (app.surf == EGL_NO_SURFACE) return eglFail("eglCreatePbufferSurface");
  return createContext(app);
}

#ifdef Y3D_SAMPLE_HAVE_X11
bool setupWindow(App& app) {
  if (!sampleOpenX11Display(kProg, &app.x)) return false;
  if (!setupEgl(app, reinterpret_cast<EGLNativeDisplayType>(app.x.xdpy), EGL_WINDOW_BIT)) return false;
  if (!sampleCreateX11Window(kProg, &app.x, app.dpy, app.config, app.opt.width, app.opt.height)) return false;
  app.surf = eglCreateWindowSurface(app.dpy, app.config, static_cast<EGLNativeWindowType>(app.x.xwin), nullptr);
  if (app.surf == EGL_NO_SURFACE) return eglFail("eglCreateWindowSurface");
  return createContext(app);
}
#endif

template <typename T>
bool proc(T* out, const char* name) {
  *out = reinterpret_cast<T>(eglGetProcAddress(name));
  if (!*out) fprintf(stderr, "%s: eglGetProcAddress(\"%s\") answered nothing\n", kProg, name);
  return *out != nullptr;
}

bool loadOes(App& app) {
  Oes& o = app.oes;
  return proc(&o.genFramebuffers, "glGenFramebuffersOES") && proc(&o.bindFramebuffer, "glBindFramebufferOES") &&
         proc(&o.framebufferTexture2D, "glFramebufferTexture2DOES") &&
         proc(&o.checkFramebufferStatus, "glCheckFramebufferStatusOES") &&
         proc(&o.deleteFramebuffers, "glDeleteFramebuffersOES") && proc(&o.generateMipmap, "glGenerateMipmapOES") &&
         proc(&o.drawTexi, "glDrawTexiOES") && proc(&o.texGeni, "glTexGeniOES") &&
         proc(&o.pointSizePointer, "glPointSizePointerOES") && proc(&o.blendEquation, "glBlendEquationOES");
}

// ---- textures and buffers ----

// One ETC1 block (4x4 texels): two base colours, codewords and pixel indices, as fixed bytes.
const uint8_t kEtc1Block[8] = {0xF8, 0x40, 0x20, 0x00, 0x1B, 0xE4, 0x5A, 0xA5};

bool setupObjects(App& app) {
  glGenTextures(6, app.textures);
  // RGBA, 32x32 checker, mipmaps generated.
  std::vector<uint8_t> rgba(32 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = &rgba[static_cast<size_t>((y * 32 + x) * 4)];
      bool on = ((x / 4) + (y / 4)) % 2 == 0;
      p[0] = on ? 240 : 30;
      p[1] = static_cast<uint8_t>(x * 8);
      p[2] = static_cast<uint8_t>(y * 8);
      p[3] = on ? 255 : 128;
    }
  glBindTexture(GL_TEXTURE_2D, app.textures[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  app.oes.generateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // A sub-image: an 8x8 white square in level 0.
  std::vector<uint8_t> white(8 * 8 * 4, 255);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 12, 12, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
  // Luminance and alpha, 16x16 ramps.
  std::vector<uint8_t> ramp(16 * 16);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, app.textures[1]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 16, 16, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, ramp.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, app.textures[2]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, 16, 16, 0, GL_ALPHA, GL_UNSIGNED_BYTE, ramp.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // ETC1, 8x8: four copies of the block.
  std::vector<uint8_t> etc1;
  for (int i = 0; i < 4; ++i) etc1.insert(etc1.end(), kEtc1Block, kEtc1Block + 8);
  glBindTexture(GL_TEXTURE_2D, app.textures[3]);
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 8, 8, 0, static_cast<GLsizei>(etc1.size()), etc1.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // A cube map, one colour per face.
  glBindTexture(GL_TEXTURE_CUBE_MAP_OES, app.textures[4]);
  for (int face = 0; face < 6; ++face) {
    uint8_t c[4 * 4 * 4];
    for (int i = 0; i < 16; ++i) {
      c[i * 4 + 0] = static_cast<uint8_t>(face & 1 ? 255 : 40);
      c[i * 4 + 1] = static_cast<uint8_t>(face & 2 ? 255 : 40);
      c[i * 4 + 2] = static_cast<uint8_t>(face & 4 ? 255 : 40);
      c[i * 4 + 3] = 255;
    }
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES + static_cast<GLenum>(face), 0, GL_RGBA, 4, 4, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, c);
  }
  glTexParameteri(GL_TEXTURE_CUBE_MAP_OES, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_CUBE_MAP_OES, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The framebuffer pass's target.
  glBindTexture(GL_TEXTURE_2D, app.textures[5]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  app.oes.genFramebuffers(1, &app.fbo);
  app.oes.bindFramebuffer(GL_FRAMEBUFFER_OES, app.fbo);
  app.oes.framebufferTexture2D(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, app.textures[5], 0);
  GLenum status = app.oes.checkFramebufferStatus(GL_FRAMEBUFFER_OES);
  app.oes.bindFramebuffer(GL_FRAMEBUFFER_OES, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE_OES) {
    fprintf(stderr, "%s: the framebuffer is not complete (0x%04x)\n", kProg, status);
    return false;
  }
  // A quad in a buffer object (position, texture coordinate), drawn with short indices.
  static const GLfloat quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
  static const GLushort quadIndices[] = {0, 1, 2, 0, 2, 3};
  glGenBuffers(2, app.buffers);
  glBindBuffer(GL_ARRAY_BUFFER, app.buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, sizeof(quad), nullptr, GL_STATIC_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(quad), quad);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, app.buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(quadIndices), quadIndices, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  return glCheck("the setup of textures and buffers");
}

// ---- drawing ----

void drawBufferQuad(const App& app) {
  glBindBuffer(GL_ARRAY_BUFFER, app.buffers[0]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, app.buffers[1]);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, 4 * sizeof(GLfloat), reinterpret_cast<const void*>(0));
  glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(GLfloat), reinterpret_cast<const void*>(2 * sizeof(GLfloat)));
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(0));
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// The buffer quad moved and scaled on the model-view stack.
void drawBufferQuadAt(const App& app, GLfloat x, GLfloat y, GLfloat z, GLfloat sx, GLfloat sy) {
  glPushMatrix();
  glTranslatef(x, y, z);
  glScalef(sx, sy, 1.0f);
  drawBufferQuad(app);
  glPopMatrix();
}

// A unit cube from client arrays (positions, normals, colours) with byte indices.
void drawClientCube() {
  static const GLfloat v[] = {-1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1, -1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1};
  static const GLfloat n[] = {-0.57f, -0.57f, 0.57f, 0.57f, -0.57f, 0.57f, 0.57f, 0.57f, 0.57f, -0.57f, 0.57f, 0.57f,
                              -0.57f, -0.57f, -0.57f, 0.57f, -0.57f, -0.57f, 0.57f, 0.57f, -0.57f, -0.57f, 0.57f, -0.57f};
  static const GLubyte c[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255,
                              0, 255, 255, 255, 255, 0, 255, 255, 128, 128, 128, 255, 255, 255, 255, 255};
  static const GLubyte idx[] = {0, 1, 2, 0, 2, 3, 1, 5, 6, 1, 6, 2, 5, 4, 7, 5, 7, 6,
                                4, 0, 3, 4, 3, 7, 3, 2, 6, 3, 6, 7, 4, 5, 1, 4, 1, 0};
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, v);
  glNormalPointer(GL_FLOAT, 0, n);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, c);
  glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_BYTE, idx);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void framebufferPass(const App& app, long frame) {
  static const GLfloat tri[] = {-0.8f, -0.8f, 0.8f, -0.8f, 0.0f, 0.8f};
  app.oes.bindFramebuffer(GL_FRAMEBUFFER_OES, app.fbo);
  glViewport(0, 0, 64, 64);
  glClearColorx(0x4000, 0x2000, 0x8000, 0x10000);  // fixed point: 0.25, 0.125, 0.5, 1
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Whole turns left out: the angle in 16.16 fixed point stays within a GLfixed for every frame.
  glRotatex(static_cast<GLfixed>((frame * 20) % 360) << 16, 0, 0, 0x10000);
  glColor4x(0x10000, 0xC000, 0, 0x10000);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, tri);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDisableClientState(GL_VERTEX_ARRAY);
  app.oes.bindFramebuffer(GL_FRAMEBUFFER_OES, 0);
}

void setupLights() {
  const GLfloat ambient[] = {0.2f, 0.2f, 0.2f, 1.0f};
  const GLfloat white[] = {0.8f, 0.8f, 0.8f, 1.0f};
  const GLfloat dir[] = {0.3f, 0.5f, 1.0f, 0.0f};
  const GLfloat spotPos[] = {0.0f, 0.0f, 3.0f, 1.0f};
  const GLfloat spotDir[] = {0.0f, 0.0f, -1.0f};
  const GLfloat spotColour[] = {1.0f, 0.9f, 0.3f, 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_POSITION, dir);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, spotColour);
  glLightfv(GL_LIGHT1, GL_POSITION, spotPos);
  glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, spotDir);
  glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 25.0f);
  glLightx(GL_LIGHT1, GL_SPOT_EXPONENT, 8 << 16);
  const GLfloat specular[] = {0.9f, 0.9f, 0.9f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialx(GL_FRONT_AND_BACK, GL_SHININESS, 32 << 16);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  glEnable(GL_COLOR_MATERIAL);
}

void drawFrame(const App& app, long frame) {
  holdState();
  framebufferPass(app, frame);
  const int w = app.opt.width, h = app.opt.height;
  glViewport(0, 0, w, h);
  glClearColor(0.05f, 0.05f, 0.1f, 1.0f);
  glClearDepthf(1.0f);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDisable(GL_DITHER);
  setCap(GL_DEPTH_TEST, true);
  glDepthFunc(heldFunc(GL_DEPTH_TEST, GL_LEQUAL));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustumf(-1.0f, 1.0f, -1.0f, 1.0f, 1.5f, 20.0f);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatex(0, 0, -5 * 65536);

  // Fog (fixed point) and light over a client-array cube.
  glEnable(GL_FOG);
  glFogx(GL_FOG_MODE, GL_LINEAR);
  glFogx(GL_FOG_START, 4 << 16);
  glFogx(GL_FOG_END, 9 << 16);
  const GLfloat fogColour[] = {0.05f, 0.05f, 0.1f, 1.0f};
  glFogfv(GL_FOG_COLOR, fogColour);
  glEnable(GL_LIGHTING);
  setupLights();
  glPushMatrix();
  glTranslatef(-1.3f, 1.2f, 0.0f);
  glRotatef(static_cast<float>(frame * 15 + 30), 1.0f, 1.0f, 0.0f);
  glScalef(0.5f, 0.5f, 0.5f);
  drawClientCube();
  glPopMatrix();
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);

  // Textured quads from buffer objects, one per texture, the texture matrix turning each.
  setCap(GL_TEXTURE_2D, true);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  const GLuint order[] = {app.textures[0], app.textures[1], app.textures[2], app.textures[3], app.textures[5]};
  for (int i = 0; i < 5; ++i) {
    glBindTexture(GL_TEXTURE_2D, order[i]);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glRotatef(static_cast<float>(frame * 5 * i), 0.0f, 0.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    drawBufferQuadAt(app, -1.6f + 0.8f * static_cast<float>(i), -1.4f, 0.0f, 0.35f, 0.35f);
  }
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  // A copy upload: the framebuffer's lower-left corner into the RGBA texture.
  glBindTexture(GL_TEXTURE_2D, app.textures[0]);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 8, 8);
  setCap(GL_TEXTURE_2D, false);

  // A cube-mapped quad with reflection-map coordinate generation.
  glEnable(GL_TEXTURE_CUBE_MAP_OES);
  glBindTexture(GL_TEXTURE_CUBE_MAP_OES, app.textures[4]);
  app.oes.texGeni(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, GL_REFLECTION_MAP_OES);
  glEnable(GL_TEXTURE_GEN_STR_OES);
  glNormal3f(0.3f, 0.2f, 1.0f);
  drawBufferQuadAt(app, 1.3f, 1.2f, 0.0f, 0.45f, 0.45f);
  glDisable(GL_TEXTURE_GEN_STR_OES);
  glDisable(GL_TEXTURE_CUBE_MAP_OES);

  // Blending (with the OES equation) and the alpha test over two overlapping quads.
  setCap(GL_BLEND, true);
  app.oes.blendEquation(GL_FUNC_ADD_OES);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  setCap(GL_ALPHA_TEST, true);
  glAlphaFunc(heldFunc(GL_ALPHA_TEST, GL_GREATER), 0.2f);
  setCap(GL_TEXTURE_2D, true);
  glBindTexture(GL_TEXTURE_2D, app.textures[2]);
  glColor4ub(60, 220, 120, 200);
  drawBufferQuadAt(app, 0.0f, 0.3f, 0.5f, 0.5f, 0.5f);
  setCap(GL_TEXTURE_2D, false);
  setCap(GL_ALPHA_TEST, false);
  setCap(GL_BLEND, false);

  // Stencil: a scissored strip writes 1, a quad draws only there.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, h / 2 - 6, w, 12);
  setCap(GL_STENCIL_TEST, true);
  glStencilFunc(heldFunc(GL_STENCIL_TEST, GL_ALWAYS), 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  drawBufferQuad(app);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_SCISSOR_TEST);
  glStencilFunc(heldFunc(GL_STENCIL_TEST, GL_EQUAL), 1, 0xFF);
  glStencilMask(0);
  glColor4f(0.9f, 0.2f, 0.7f, 1.0f);
  drawBufferQuadAt(app, 0.0f, 0.0f, 0.0f, 1.8f, 1.8f);
  glStencilMask(0xFF);
  setCap(GL_STENCIL_TEST, false);

  // A clip plane cuts a triangle.
  static const GLfloat tri[] = {-0.6f, -0.4f, 0.6f, -0.4f, 0.0f, 0.7f};
  const GLfloat plane[] = {1.0f, 0.0f, 0.0f, 0.1f};
  glClipPlanef(GL_CLIP_PLANE0, plane);
  glEnable(GL_CLIP_PLANE0);
  glColor4f(0.2f, 0.6f, 1.0f, 1.0f);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, tri);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDisable(GL_CLIP_PLANE0);

  // Point sprites with a point-size array.
  static const GLfloat points[] = {-1.5f, 0.0f, -0.75f, 0.2f, 0.75f, -0.2f, 1.5f, 0.0f};
  static const GLfloat sizes[] = {4.0f, 8.0f, 12.0f, 16.0f};
  glEnable(GL_POINT_SPRITE_OES);
  glTexEnvi(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, GL_TRUE);
  setCap(GL_TEXTURE_2D, true);
  glBindTexture(GL_TEXTURE_2D, app.textures[0]);
  glEnableClientState(GL_POINT_SIZE_ARRAY_OES);
  app.oes.pointSizePointer(GL_FLOAT, 0, sizes);
  glVertexPointer(2, GL_FLOAT, 0, points);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glDrawArrays(GL_POINTS, 0, 4);
  glDisableClientState(GL_POINT_SIZE_ARRAY_OES);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisable(GL_POINT_SPRITE_OES);

  // A rectangle straight from the framebuffer's texture.
  glBindTexture(GL_TEXTURE_2D, app.textures[5]);
  const GLint crop[] = {0, 0, 64, 64};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
  app.oes.drawTexi(w - 40, h - 40, 0, 32, 32);
  setCap(GL_TEXTURE_2D, false);
}

uint32_t fnv1a(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

bool dump(const char* path, const std::vector<uint8_t>& px, int w, int h) {
  FILE* f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "%s: cannot write %s\n", kProg, path);
    return false;
  }
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) fwrite(&px[static_cast<size_t>((y * w + x) * 4)], 1, 3, f);
  return fclose(f) == 0;
}

void teardown(App& app) {
  if (app.dpy == EGL_NO_DISPLAY) return;
  if (app.ctx != EGL_NO_CONTEXT) {
    if (app.fbo) app.oes.deleteFramebuffers(1, &app.fbo);
    glDeleteBuffers(2, app.buffers);
    glDeleteTextures(6, app.textures);
  }
  eglMakeCurrent(app.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (app.ctx != EGL_NO_CONTEXT) eglDestroyContext(app.dpy, app.ctx);
  if (app.surf != EGL_NO_SURFACE) eglDestroySurface(app.dpy, app.surf);
  eglTerminate(app.dpy);
#ifdef Y3D_SAMPLE_HAVE_X11
  sampleCloseX11(&app.x);
#endif
}

int run(App& app) {
#ifdef Y3D_SAMPLE_HAVE_X11
  bool ok = app.opt.window ? setupWindow(app) : setupPbuffer(app);
#else
  if (app.opt.window) {
    fprintf(stderr, "%s: built without X11; only --pbuffer is available\n", kProg);
    return 1;
  }
  bool ok = setupPbuffer(app);
#endif
  if (!ok || !loadOes(app) || !setupObjects(app)) return 1;
  if (app.opt.info) {
    for (const auto& s : {std::make_pair("vendor", GL_VENDOR), std::make_pair("version", GL_VERSION),
                          std::make_pair("renderer", GL_RENDERER), std::make_pair("extensions", GL_EXTENSIONS)}) {
      const GLubyte* text = glGetString(s.second);
      printf("%s %s\n", s.first, text ? reinterpret_cast<const char*>(text) : "");
    }
    fflush(stdout);
  }
  std::vector<uint8_t> px(static_cast<size_t>(app.opt.width * app.opt.height * 4));
  for (long f = 0; f < app.opt.frames; ++f) {
    drawFrame(app, f);
    if (!glCheck("a frame")) return 1;
    if (app.opt.everyFrame || f + 1 == app.opt.frames) {
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, app.opt.width, app.opt.height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
      if (!glCheck("glReadPixels")) return 1;
    }
    if (app.opt.everyFrame) {
      printf("frame %ld checksum 0x%08x\n", f, fnv1a(px.data(), px.size()));
      fflush(stdout);
    }
    if (!eglSwapBuffers(app.dpy, app.surf)) return eglFail("eglSwapBuffers"), 1;
  }
  glFinish();
  printf("checksum 0x%08x\n", fnv1a(px.data(), px.size()));
  if (app.opt.dump && !dump(app.opt.dump, px, app.opt.width, app.opt.height)) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  App app;
  int parsed = parseArgs(argc, argv, &app.opt);
  if (parsed == 1) return 0;
  if (parsed == 2) return 2;
  if (app.opt.set) g_held = heldState(app.opt.set);
  int status = run(app);
  teardown(app);
  return status;
}

// A small GL ES 2 program on a pbuffer (no display needed: EGL_PLATFORM=surfaceless). It is
// linked against the system's EGL and GL ES, so it runs on Mesa directly, or on the stand-in
// drivers when they are preloaded. It prints the handles it got and a checksum of its pixels:
//   display=<handle> config=<handle> config_id=<id> checksum=<hex>
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

namespace {

// Draws one triangle off screen and reduces the pixels to a hash, so that runs on different
// drivers can be compared by one line of text. main() goes through display, config, pbuffer,
// context, shaders and draw in that order. A checked step that fails ends the run through fail()
// with status 1 and nothing on stdout.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

const char* kVertexShader =
    "attribute vec2 position;\n"
    "attribute vec3 colour;\n"
    "varying vec3 v_colour;\n"
    "void main() { v_colour = colour; gl_Position = vec4(position, 0.0, 1.0); }\n";
const char* kFragmentShader =
    "precision mediump float;\n"
    "varying vec3 v_colour;\n"
    "void main() { gl_FragColor = vec4(v_colour, 1.0); }\n";

int fail(const char* what) {
  fprintf(stderr, "egl_standin_probe: %s failed (EGL 0x%x, GL 0x%x)\n", what, eglGetError(), glGetError());
  return 1;
}

// Returns 0 when compilation fails. GL gives no shader the name 0, so main() can test both results
// in one condition.
GLuint shader(GLenum type, const char* source) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  return ok ? s : 0;
}

}  // namespace

int main() {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return fail("eglInitialize");
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                  EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                  EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) return fail("eglChooseConfig");
  EGLint configId = 0;
  eglGetConfigAttrib(display, config, EGL_CONFIG_ID, &configId);
  const EGLint surfaceAttribs[] = {EGL_WIDTH, kWidth, EGL_HEIGHT, kHeight, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
  if (surface == EGL_NO_SURFACE) return fail("eglCreatePbufferSurface");
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) return fail("eglCreateContext");
  if (!eglMakeCurrent(display, surface, surface, context)) return fail("eglMakeCurrent");

  GLuint vs = shader(GL_VERTEX_SHADER, kVertexShader);
  GLuint fs = shader(GL_FRAGMENT_SHADER, kFragmentShader);
  if (!vs || !fs) return fail("glCompileShader");
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  // Attribute locations take effect at link time, so both binds must come before glLinkProgram.
  // They must match the indices 0 and 1 used for the vertex arrays below.
  glBindAttribLocation(program, 0, "position");
  glBindAttribLocation(program, 1, "colour");
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) return fail("glLinkProgram");

  const GLfloat positions[] = {-0.8f, -0.7f, 0.9f, -0.4f, -0.1f, 0.85f};
  const GLfloat colours[] = {1.0f, 0.2f, 0.0f, 0.0f, 0.9f, 0.3f, 0.2f, 0.1f, 1.0f};
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0.1f, 0.25f, 0.4f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(program);
  // No buffer object is bound, so these pointers address client memory and the arrays must live
  // until the draw. Stride 0 means tightly packed: 2 floats a position, 3 a colour.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, colours);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glDrawArrays(GL_TRIANGLES, 0, 3);

  // 64 * 48 * 4 = 12288 bytes. A row of 256 bytes fits the default pack alignment of 4, so
  // glReadPixels adds no padding.
  std::vector<uint8_t> pixels(kWidth * kHeight * 4);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // GL holds an error until it is asked for, so this check also covers the setup and draw calls
  // above.
  if (glGetError() != GL_NO_ERROR) return fail("glReadPixels");
  uint32_t hash = 2166136261u;  // FNV-1a
  for (uint8_t b : pixels) hash = (hash ^ b) * 16777619u;
  eglSwapBuffers(display, surface);

  printf("display=%p config=%p config_id=%d checksum=%08x\n", display, config, configId, hash);
  // Releasing the context first lets the destroy calls take effect at once instead of waiting
  // until it is no longer current.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
  eglDestroySurface(display, surface);
  eglTerminate(display);
  return 0;
}

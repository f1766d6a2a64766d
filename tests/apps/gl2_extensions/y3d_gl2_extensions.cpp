// y3d_gl2_extensions: asks eglGetProcAddress for every extension and vendor call of the GL ES 2/3
// table (the rows of gl2.def whose origin is EXT or VENDOR) and, frame after frame, calls each one
// once with valid arguments and once with bad ones (a name that is no object, a negative size, a
// null pointer), then swaps.
//
//   y3d_gl2_extensions [--frames N] [--offered-only]
//
// --offered-only leaves out the calls of the extensions GL_EXTENSIONS does not list and the
// vendor's own calls: the way to run it on a driver that is not the vendor's (Mesa's EGL hands out
// a stub for any name, and calling one that nothing implements may crash).
// It draws on a pbuffer of Mesa's surfaceless platform with a GL ES 3 context. Every GL call it
// makes inside a frame is printed, in order, as one line
//   frame F call NAME valid|bad|helper
// and every glGetError it asks after a call as
//   frame F call glGetError -> 0xERROR
// so that a capture of the frame can be compared call by call. Exit status 0 when every call asked
// for was found, each was called both ways and the program reached its end; 1 otherwise.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The table gl2.def is expanded twice: once into a typed pointer for each extension or vendor
// call, and once into kProcs, which ties each call's name to its pointer. main builds the scene,
// reads GL_EXTENSIONS, fills the pointers through kProcs and stops if one is missing, because
// frame calls through them without testing them. In frame, group switches g_on for the calls that
// follow, and the VALID, BAD and HELPER macros obey it, print each call and count it by name.
// After the last frame main holds those counts against kProcs, so a row added to the table without
// a matching pair in frame makes the run fail.
const char* const kProg = "y3d_gl2_extensions";

// ---- the calls asked for, from the table ----

#define Y_EXT_ROW_ES2(ret, name, params)
// The rows of core ES 2 and ES 3 calls expand to nothing, since the program links to those
// directly.
#define Y_EXT_ROW_ES3(ret, name, params)
// For glFinishFenceNV this gives the type P_glFinishFenceNV and the null pointer
// p_glFinishFenceNV. CALL builds the same p_ name by pasting, so both must keep the prefix.
#define Y_EXT_ROW_EXT(ret, name, params) \
  using P_##name = ret(GL_APIENTRY*) params; \
  P_##name p_##name = nullptr;
#define Y_EXT_ROW_VENDOR Y_EXT_ROW_EXT
// The origin column is pasted into the macro's name, so each row picks its own expansion. A row
// with an origin other than ES2, ES3, EXT or VENDOR would not compile until a macro for it is
// added here and in the Y_EXT_PROC_ set.
#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...) Y_EXT_ROW_##origin(ret, name, params)
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"

// Ties a call's name to the place its address goes. The address field points at the typed p_
// variable, seen as a void*, so one loop in main can fill pointers of many different types.
struct Proc {
  const char* name;
  void** address;
};
#define Y_EXT_PROC_ES2(name)
#define Y_EXT_PROC_ES3(name)
// The name is turned into a string here just as CALL does it, which is why the keys of the count
// maps can be looked up with Proc::name at the end.
#define Y_EXT_PROC_EXT(name) {#name, reinterpret_cast<void**>(&p_##name)},
#define Y_EXT_PROC_VENDOR Y_EXT_PROC_EXT
const Proc kProcs[] = {
#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...) Y_EXT_PROC_##origin(name)
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"
};

// ---- printing ----

int g_frame = 0;
// The counts add up over all frames, but main only asks whether a name is present. A name in
// g_skipped is excused from the check even if it was also called elsewhere.
std::map<std::string, int> g_valid, g_bad, g_skipped;  // calls made and left out, by name

// --offered-only: the calls of an extension that GL_EXTENSIONS does not list are left out, and the
// vendor's calls (which no extension names) too; what GL_EXTENSIONS lists is still called.
bool g_offeredOnly = false;
// Set by group and read by CALL and HELPER. It holds until the next group call, so calls added to
// frame belong to whichever group was started last above them.
bool g_on = true;  // the calls of the current group are made

// Stays empty when the driver returns no string; listed then finds nothing, and --offered-only
// leaves out every group.
std::string g_extensions;  // GL_EXTENSIONS, read before the first frame

// Looks for the extension as a whole word in the space-separated list. A plain substring search
// would be wrong: GL_EXT_robustness would be found inside a longer name such as
// GL_EXT_robustness_x.
bool listed(const char* extension) {
  const char* all = g_extensions.c_str();
  size_t n = strlen(extension);
  for (const char* p = all; p && (p = strstr(p, extension)) != nullptr; p += n) {
    // A match counts only if it begins the list or follows a space, and ends at a space or at the
    // closing zero. The test for p == all comes first, so p[-1] is never read before the start of
    // the string. A partial match is stepped over by its length and the search goes on.
    if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
  }
  return false;
}

// Starts a group of calls: those of an extension, or (null) the vendor's own.
void group(const char* extension) {
  // Without --offered-only every group is on. With it, a null extension is off and a named one
  // depends on the list.
  g_on = !g_offeredOnly || (extension && listed(extension));
  // Printed in frame 0 only, to keep the later frames short. A group that frame starts more than
  // once is reported each time it starts.
  if (!g_on && g_frame == 0) printf("skip the calls of %s\n", extension ? extension : "the vendor");
}

// Prints the call before it is made and counts it. The mode is compared as text, so "helper" is
// printed but enters neither map.
void line(const char* name, const char* mode) {
  printf("frame %d call %s %s\n", g_frame, name, mode);
  if (!strcmp(mode, "valid")) ++g_valid[name];
  if (!strcmp(mode, "bad")) ++g_bad[name];
}

// The errors the call left, each glGetError printed as the call it is.
void errors() {
  for (int i = 0; i < 8; ++i) {
    GLenum e = glGetError();
    printf("frame %d call glGetError -> 0x%04x\n", g_frame, e);
    if (e == GL_NO_ERROR) break;
  }
}

// The do/while makes the macro one statement and gives break something to leave. When the group is
// off the arguments are not evaluated at all, so outputs such as a generated name keep their
// initial value. The return value is dropped; what is reported is the error state.
#define CALL(mode, name, ...)       \
  do {                              \
    if (!g_on) {                    \
      ++g_skipped[#name];           \
      break;                        \
    }                               \
    line(#name, mode);              \
    (void)p_##name(__VA_ARGS__);    \
    errors();                       \
  } while (0)
#define VALID(name, ...) CALL("valid", name, __VA_ARGS__)
#define BAD(name, ...) CALL("bad", name, __VA_ARGS__)
// A GL ES 2/3 call the program needs between the extension calls.
#define HELPER(name, ...)         \
  do {                            \
    if (!g_on) break;             \
    line(#name, "helper");        \
    (void)name(__VA_ARGS__);      \
  } while (0)

// ---- the scene's objects, made before the first frame ----

struct Scene {
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLSurface surf = EGL_NO_SURFACE;
  EGLContext ctx = EGL_NO_CONTEXT;
  // Keeps EGL_NO_IMAGE_KHR if eglCreateImageKHR is not found or fails; setup goes on either way.
  EGLImageKHR image = EGL_NO_IMAGE_KHR;
  GLuint imageSource = 0, texture2D = 0, texture3D = 0, textureArray = 0, renderbuffer = 0, framebuffer = 0;
  // binaryTarget is a second program that only receives the binary read from program, so loading
  // it does not disturb the program in use for drawing.
  GLuint shader = 0, program = 0, binaryTarget = 0, buffer = 0;
  GLint uniform = -1;
};

// Also passed where a call takes an index, such as a monitor group, a counter or a driver control.
const GLuint kNoObject = 0xDEAD;  // a name no object has

// offset takes part in gl_Position so that the linker keeps it active and glGetUniformLocation can
// find it. It is never set, so it stays zero and leaves the triangle where it is.
const char* const kVertex =
    "#version 300 es\nuniform vec4 offset;\nin vec4 position;\nvoid main() { gl_Position = position + offset; }\n";
const char* const kFragment = "#version 300 es\nprecision mediump float;\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";

GLuint compile(GLenum type, const char* source) {
  GLuint s = glCreateShader(type);
  // The null length array tells GL that the source ends at its zero byte.
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  return s;
}

// Makes the context current and leaves behind the bindings that frame relies on: a texture on each
// of the 2D, 3D and 2D array targets, the renderbuffer, the program, and the triangle on attribute
// 0. Changing a binding here changes which object the calls in frame act on.
bool setup(Scene& s) {
  // Must come before eglGetDisplay, which picks the platform. The last argument 0 keeps a value
  // the user has already set.
  setenv("EGL_PLATFORM", "surfaceless", 0);
  s.dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  // The tests run left to right, so eglInitialize is only reached with a display. eglBindAPI has
  // to precede eglCreateContext, which makes a context for the API bound at that moment.
  if (s.dpy == EGL_NO_DISPLAY || !eglInitialize(s.dpy, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API)) {
    fprintf(stderr, "%s: no EGL display (0x%x)\n", kProg, eglGetError());
    return false;
  }
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT_KHR,
                                  EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig succeeds even when no config matches, so the count has to be tested as well.
  if (!eglChooseConfig(s.dpy, configAttribs, &config, 1, &count) || count < 1) {
    fprintf(stderr, "%s: no GL ES 3 pbuffer config\n", kProg);
    return false;
  }
  const EGLint surfaceAttribs[] = {EGL_WIDTH, 64, EGL_HEIGHT, 64, EGL_NONE};
  s.surf = eglCreatePbufferSurface(s.dpy, config, surfaceAttribs);
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
  s.ctx = eglCreateContext(s.dpy, config, EGL_NO_CONTEXT, contextAttribs);
  // Every GL call below needs this current context.
  if (s.surf == EGL_NO_SURFACE || s.ctx == EGL_NO_CONTEXT || !eglMakeCurrent(s.dpy, s.surf, s.surf, s.ctx)) {
    fprintf(stderr, "%s: no GL ES 3 context on a pbuffer (0x%x)\n", kProg, eglGetError());
    return false;
  }

  // 256 zero bytes; a 4x4 RGBA upload reads 4 * 4 * 4 = 64 of them.
  static const GLubyte texels[4 * 4 * 4 * 4] = {};
  glGenTextures(1, &s.imageSource);
  glBindTexture(GL_TEXTURE_2D, s.imageSource);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // The default minifying filter expects mipmaps. With GL_NEAREST this texture of a single level
  // is complete, which matters for making an EGLImage from it.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  auto createImage = reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(eglGetProcAddress("eglCreateImageKHR"));
  if (createImage) {
    // The image is made from a texture of its own, so that the texture2D it is later attached to
    // in frame is not also its source.
    s.image = createImage(s.dpy, s.ctx, EGL_GL_TEXTURE_2D_KHR,
                          reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(s.imageSource)), nullptr);
  }
  glGenTextures(1, &s.texture2D);
  // Stays bound to GL_TEXTURE_2D from here on, since the binds that follow use other targets. The
  // 3D and array textures get no storage here; frame gives it to them through the OES calls.
  glBindTexture(GL_TEXTURE_2D, s.texture2D);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glGenTextures(1, &s.texture3D);
  glBindTexture(GL_TEXTURE_3D, s.texture3D);
  glGenTextures(1, &s.textureArray);
  glBindTexture(GL_TEXTURE_2D_ARRAY, s.textureArray);
  glGenRenderbuffers(1, &s.renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, s.renderbuffer);
  glGenFramebuffers(1, &s.framebuffer);

  s.shader = compile(GL_VERTEX_SHADER, kVertex);
  GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragment);
  s.program = glCreateProgram();
  glAttachShader(s.program, s.shader);
  glAttachShader(s.program, fragment);
  // Linking has to come before glUseProgram and before the uniform's location is asked.
  glLinkProgram(s.program);
  glUseProgram(s.program);
  s.uniform = glGetUniformLocation(s.program, "offset");
  s.binaryTarget = glCreateProgram();

  glGenBuffers(1, &s.buffer);
  glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
  // Three vertices of x, y, z, w: (-1, -1, 0, 1), (1, -1, 0, 1) and (0, 1, 0, 1).
  static const GLfloat triangle[] = {-1, -1, 0, 1, 1, -1, 0, 1, 0, 1, 0, 1};
  glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
  // With a buffer bound, the null pointer means offset 0 in it. Stride 0 means tightly packed,
  // here 16 bytes per vertex.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
  // Empties the error state, so that the first glGetError of frame 0 does not report something
  // left by the setup.
  while (glGetError() != GL_NO_ERROR) {
  }
  return true;
}

// ---- one frame: every call both ways ----

void frame(Scene& s) {
  // These arrays are static and shared: many calls write to them and some read what an earlier
  // call or frame left. bytes, for one, carries the program binary and is then the texel source of
  // the 3D uploads.
  static GLubyte bytes[4096];
  static GLfloat floats[16];
  static GLint ints[64];
  static GLuint uints[64];
  static GLfixed fixeds[16];
  static const GLushort indices[] = {0, 1, 2};
  static const GLfloat plane[] = {1, 0, 0, 0};
  static const GLubyte etc2[8] = {};
  GLsizei length = 0;
  GLint n = 0;
  GLenum format = 0;

  group(nullptr);
  VALID(glGetFixedvAMD, GL_VIEWPORT, fixeds);
  BAD(glGetFixedvAMD, GL_VIEWPORT, nullptr);
  VALID(glLogicOpAMD, 0x1503 /* GL_COPY */);
  BAD(glLogicOpAMD, 0xFFFF);
  VALID(glFogfvAMD, 0x0B66 /* GL_FOG_COLOR */, floats);
  BAD(glFogfvAMD, 0x0B66, nullptr);
  VALID(glDrawArraysInstancedXXX, GL_TRIANGLES, 0, 3, 1);
  BAD(glDrawArraysInstancedXXX, GL_TRIANGLES, 0, -1, 1);
  // Unbinds the buffer so that the next pointer is taken as client memory. floats holds 16 values,
  // and indices 0 to 2 at 4 floats each need 12. A helper asks for no error itself, so one it
  // raised would appear under the next extension call.
  HELPER(glBindBuffer, GL_ARRAY_BUFFER, 0);
  HELPER(glVertexAttribPointer, 0, 4, GL_FLOAT, GL_FALSE, 0, floats);
  VALID(glDrawElementsInstancedXXX, GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices, 1);
  BAD(glDrawElementsInstancedXXX, GL_TRIANGLES, -1, GL_UNSIGNED_SHORT, indices, 1);
  // Puts the triangle's buffer and pointer back; the next frame's glDrawArraysInstancedXXX reads
  // them.
  HELPER(glBindBuffer, GL_ARRAY_BUFFER, s.buffer);
  HELPER(glVertexAttribPointer, 0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);

  VALID(glBlitOverlapTSVR, 0, 0, 8, 8, 16, 16);
  BAD(glBlitOverlapTSVR, 0, 0, 8, 8, -1, -1);
  VALID(glGetShaderStatsTSVR, s.shader, static_cast<GLsizei>(sizeof bytes), &length, reinterpret_cast<GLchar*>(bytes));
  BAD(glGetShaderStatsTSVR, kNoObject, static_cast<GLsizei>(sizeof bytes), &length, reinterpret_cast<GLchar*>(bytes));
  const GLuint vertexArrays[] = {0x8BEC};
  VALID(glExtGetTSVR, vertexArrays, static_cast<GLsizei>(sizeof uints), uints, &length);
  BAD(glExtGetTSVR, nullptr, -1, nullptr, nullptr);
  VALID(glExtGetBinningConfigParamivTSVR, 0, ints);
  BAD(glExtGetBinningConfigParamivTSVR, 0xFFFF, nullptr);
  VALID(glExtGetSamplersTSVR, uints, 64, &n);
  BAD(glExtGetSamplersTSVR, nullptr, -1, &n);
  VALID(glClipPlanefTSVR, 0x3000 /* GL_CLIP_PLANE0 */, plane);
  BAD(glClipPlanefTSVR, 0x3000, nullptr);
  VALID(glAlphaFuncTSVR, GL_GREATER, 0.5f);
  BAD(glAlphaFuncTSVR, 0xFFFF, 0.5f);
  VALID(glGetDriverControlsTSVR, &n, 64, uints);
  BAD(glGetDriverControlsTSVR, &n, -1, nullptr);
  VALID(glGetDriverControlStringTSVR, 0, static_cast<GLsizei>(sizeof bytes), &length, reinterpret_cast<GLchar*>(bytes));
  BAD(glGetDriverControlStringTSVR, kNoObject, -1, nullptr, nullptr);
  VALID(glEnableDriverControlTSVR, 1);
  BAD(glEnableDriverControlTSVR, kNoObject);
  VALID(glDisableDriverControlTSVR, 1);
  BAD(glDisableDriverControlTSVR, kNoObject);
  VALID(glExtGetTexturesTSVR, uints, 64, &n);
  BAD(glExtGetTexturesTSVR, nullptr, -1, &n);
  VALID(glExtGetBuffersTSVR, uints, 64, &n);
  BAD(glExtGetBuffersTSVR, nullptr, -1, &n);
  VALID(glExtGetRenderbuffersTSVR, uints, 64, &n);
  BAD(glExtGetRenderbuffersTSVR, nullptr, -1, &n);
  VALID(glExtGetFramebuffersTSVR, uints, 64, &n);
  BAD(glExtGetFramebuffersTSVR, nullptr, -1, &n);
  VALID(glExtGetTexLevelParameterivTSVR, s.texture2D, GL_TEXTURE_2D, 0, 0x8BD2 /* the vendor's texture width */, ints);
  BAD(glExtGetTexLevelParameterivTSVR, kNoObject, GL_TEXTURE_2D, -1, 0x8BD2 /* the vendor's texture width */, ints);
  VALID(glExtTexObjectStateOverrideiTSVR, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  BAD(glExtTexObjectStateOverrideiTSVR, 0xFFFF, 0xFFFF, -1);
  VALID(glExtGetTexSubImageTSVR, GL_TEXTURE_2D, 0, 0, 0, 0, 4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
  BAD(glExtGetTexSubImageTSVR, GL_TEXTURE_2D, 0, 0, 0, 0, -1, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  void* pointer = nullptr;
  VALID(glExtGetBufferPointervTSVR, GL_ARRAY_BUFFER, &pointer);
  BAD(glExtGetBufferPointervTSVR, 0xFFFF, nullptr);
  VALID(glExtGetShadersTSVR, uints, 64, &n);
  BAD(glExtGetShadersTSVR, nullptr, -1, &n);
  VALID(glExtGetProgramsTSVR, uints, 64, &n);
  BAD(glExtGetProgramsTSVR, nullptr, -1, &n);
  VALID(glExtIsProgramBinaryTSVR, s.program);
  BAD(glExtIsProgramBinaryTSVR, kNoObject);
  VALID(glExtGetProgramBinarySourceTSVR, s.program, GL_VERTEX_SHADER, reinterpret_cast<GLchar*>(bytes), &n);
  BAD(glExtGetProgramBinarySourceTSVR, kNoObject, GL_VERTEX_SHADER, nullptr, nullptr);
  // The rectangle spans the whole 64x64 pbuffer.
  VALID(glStartTilingTSVR, 0, 0, 64, 64, 0);
  BAD(glStartTilingTSVR, 0, 0, 0, 0, 0xFFFFFFFFu);
  VALID(glEndTilingTSVR, 0);
  BAD(glEndTilingTSVR, 0xFFFFFFFFu);

  group("GL_OES_EGL_image");
  // Replaces the storage of the texture2D bound in setup with that of the image.
  VALID(glEGLImageTargetTexture2DOES, GL_TEXTURE_2D, s.image);
  BAD(glEGLImageTargetTexture2DOES, GL_TEXTURE_2D, nullptr);
  VALID(glEGLImageTargetRenderbufferStorageOES, GL_RENDERBUFFER, s.image);
  BAD(glEGLImageTargetRenderbufferStorageOES, GL_RENDERBUFFER, nullptr);

  group("GL_OES_get_program_binary");
  // Kept apart from length, because the bad call writes its length elsewhere and
  // glProgramBinaryOES needs the one that belongs to the binary in bytes.
  GLsizei binaryLength = 0;
  VALID(glGetProgramBinaryOES, s.program, static_cast<GLsizei>(sizeof bytes), &binaryLength, &format, bytes);
  BAD(glGetProgramBinaryOES, kNoObject, -1, &length, &format, nullptr);
  // Takes the format, bytes and length that glGetProgramBinaryOES has just given, so the two must
  // stay in this order.
  VALID(glProgramBinaryOES, s.binaryTarget, format, bytes, binaryLength);
  BAD(glProgramBinaryOES, kNoObject, format, nullptr, -1);

  group("GL_OES_texture_3D");
  // Gives the 3D texture its 4x4x4 level 0. The 2x2x2 sub-image, the 2x2 copy and the framebuffer
  // attachment below all need that level to exist.
  VALID(glTexImage3DOES, GL_TEXTURE_3D, 0, GL_RGBA, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
  BAD(glTexImage3DOES, GL_TEXTURE_3D, 0, GL_RGBA, -1, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  VALID(glTexSubImage3DOES, GL_TEXTURE_3D, 0, 0, 0, 0, 2, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
  BAD(glTexSubImage3DOES, GL_TEXTURE_3D, 0, 0, 0, 0, -1, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  VALID(glCopyTexSubImage3DOES, GL_TEXTURE_3D, 0, 0, 0, 0, 0, 0, 2, 2);
  BAD(glCopyTexSubImage3DOES, GL_TEXTURE_3D, 0, 0, 0, 0, 0, 0, -1, -1);
  // One 4x4 block of this format takes 8 bytes, so a 4x4x1 image is exactly the 8 bytes of etc2.
  // The target is the array texture because ES 3 does not accept ETC2 data for GL_TEXTURE_3D.
  VALID(glCompressedTexImage3DOES, GL_TEXTURE_2D_ARRAY, 0, GL_COMPRESSED_RGB8_ETC2, 4, 4, 1, 0, 8, etc2);
  BAD(glCompressedTexImage3DOES, GL_TEXTURE_2D_ARRAY, 0, GL_COMPRESSED_RGB8_ETC2, 4, 4, 1, 0, -1, nullptr);
  VALID(glCompressedTexSubImage3DOES, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 1, GL_COMPRESSED_RGB8_ETC2, 8, etc2);
  BAD(glCompressedTexSubImage3DOES, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 1, GL_COMPRESSED_RGB8_ETC2, -1, nullptr);
  // Attachments can only be changed on a framebuffer object, not on the default one. Helpers are
  // skipped along with their group, so a bind and the bind that undoes it must stay inside the
  // same group.
  HELPER(glBindFramebuffer, GL_FRAMEBUFFER, s.framebuffer);
  VALID(glFramebufferTexture3DOES, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_3D, s.texture3D, 0, 0);
  BAD(glFramebufferTexture3DOES, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_3D, kNoObject, 0, -1);
  HELPER(glBindFramebuffer, GL_FRAMEBUFFER, 0);

  group("GL_OES_vertex_array_object");
  GLuint vertexArray = 0;
  VALID(glGenVertexArraysOES, 1, &vertexArray);
  BAD(glGenVertexArraysOES, -1, nullptr);
  VALID(glBindVertexArrayOES, vertexArray);
  BAD(glBindVertexArrayOES, kNoObject);
  // A generated name becomes a vertex array object only once it is bound, so this follows the
  // bind.
  VALID(glIsVertexArrayOES, vertexArray);
  BAD(glIsVertexArrayOES, kNoObject);
  // Returns to the default vertex array, which holds the triangle's attribute set up before the
  // first frame.
  VALID(glBindVertexArrayOES, 0);
  VALID(glDeleteVertexArraysOES, 1, &vertexArray);
  BAD(glDeleteVertexArraysOES, -1, nullptr);

  group("GL_AMD_performance_monitor");
  GLuint monitor = 0;
  VALID(glGetPerfMonitorGroupsAMD, &n, 64, uints);
  BAD(glGetPerfMonitorGroupsAMD, nullptr, -1, nullptr);
  VALID(glGetPerfMonitorCountersAMD, 0, &n, ints, 64, uints);
  BAD(glGetPerfMonitorCountersAMD, kNoObject, nullptr, nullptr, -1, nullptr);
  VALID(glGetPerfMonitorGroupStringAMD, 0, static_cast<GLsizei>(sizeof bytes), &length, reinterpret_cast<GLchar*>(bytes));
  BAD(glGetPerfMonitorGroupStringAMD, kNoObject, -1, nullptr, nullptr);
  VALID(glGetPerfMonitorCounterStringAMD, 0, 0, static_cast<GLsizei>(sizeof bytes), &length,
        reinterpret_cast<GLchar*>(bytes));
  BAD(glGetPerfMonitorCounterStringAMD, kNoObject, kNoObject, -1, nullptr, nullptr);
  VALID(glGetPerfMonitorCounterInfoAMD, 0, 0, GL_COUNTER_TYPE_AMD, uints);
  BAD(glGetPerfMonitorCounterInfoAMD, kNoObject, 0, GL_COUNTER_TYPE_AMD, uints);
  VALID(glGenPerfMonitorsAMD, 1, &monitor);
  BAD(glGenPerfMonitorsAMD, -1, nullptr);
  GLuint counter = 0;
  // Picks counter 0 of group 0, and has to come before the monitor begins for its result to
  // include that counter.
  VALID(glSelectPerfMonitorCountersAMD, monitor, GL_TRUE, 0, 1, &counter);
  BAD(glSelectPerfMonitorCountersAMD, kNoObject, GL_TRUE, 0, -1, nullptr);
  VALID(glBeginPerfMonitorAMD, monitor);
  BAD(glBeginPerfMonitorAMD, kNoObject);
  VALID(glEndPerfMonitorAMD, monitor);
  BAD(glEndPerfMonitorAMD, kNoObject);
  // The size is in bytes: 4 is room for the one GLuint that says whether the result is ready.
  VALID(glGetPerfMonitorCounterDataAMD, monitor, GL_PERFMON_RESULT_AVAILABLE_AMD, 4, uints, &n);
  BAD(glGetPerfMonitorCounterDataAMD, kNoObject, GL_PERFMON_RESULT_AMD, -1, nullptr, nullptr);
  VALID(glDeletePerfMonitorsAMD, 1, &monitor);
  BAD(glDeletePerfMonitorsAMD, -1, nullptr);

  group("GL_ANGLE_framebuffer_multisample");
  VALID(glRenderbufferStorageMultisampleANGLE, GL_RENDERBUFFER, 0, GL_RGBA8, 16, 16);
  BAD(glRenderbufferStorageMultisampleANGLE, GL_RENDERBUFFER, -1, GL_RGBA8, -1, -1);
  group("GL_EXT_multisampled_render_to_texture");
  VALID(glRenderbufferStorageMultisampleEXT, GL_RENDERBUFFER, 0, GL_RGBA8, 16, 16);
  BAD(glRenderbufferStorageMultisampleEXT, GL_RENDERBUFFER, -1, GL_RGBA8, -1, -1);
  HELPER(glBindFramebuffer, GL_FRAMEBUFFER, s.framebuffer);
  VALID(glFramebufferTexture2DMultisampleEXT, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture2D, 0, 1);
  BAD(glFramebufferTexture2DMultisampleEXT, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, kNoObject, 0, -1);
  HELPER(glBindFramebuffer, GL_FRAMEBUFFER, 0);
  // Back to the vendor's calls, which are split over two places so that these run after the
  // renderbuffer has its 16x16 storage.
  group(nullptr);
  HELPER(glBindFramebuffer, GL_FRAMEBUFFER, s.framebuffer);
  VALID(glFramebufferTexture2DExternalTSVR, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture2D, 0);
  BAD(glFramebufferTexture2DExternalTSVR, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, kNoObject, 0);
  VALID(glFramebufferRenderbufferExternalTSVR, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.renderbuffer);
  BAD(glFramebufferRenderbufferExternalTSVR, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, kNoObject);
  HELPER(glBindFramebuffer, GL_FRAMEBUFFER, 0);
  group("GL_ANGLE_framebuffer_blit");
  // Only the read side changes, so the blit goes from the framebuffer object to the pbuffer. The
  // bind of GL_FRAMEBUFFER after it resets both sides.
  HELPER(glBindFramebuffer, GL_READ_FRAMEBUFFER, s.framebuffer);
  VALID(glBlitFramebufferANGLE, 0, 0, 16, 16, 0, 0, 16, 16, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  BAD(glBlitFramebufferANGLE, 0, 0, 16, 16, 0, 0, 16, 16, 0xFFFFFFFFu, 0xFFFF);
  HELPER(glBindFramebuffer, GL_FRAMEBUFFER, 0);

  group("GL_EXT_debug_label");
  static const char label[] = "y3d program";
  // A length of 0 says that the label ends at its zero byte.
  VALID(glLabelObjectEXT, GL_PROGRAM_OBJECT_EXT, s.program, 0, label);
  BAD(glLabelObjectEXT, GL_PROGRAM_OBJECT_EXT, kNoObject, -1, label);
  VALID(glGetObjectLabelEXT, GL_PROGRAM_OBJECT_EXT, s.program, static_cast<GLsizei>(sizeof bytes), &length,
        reinterpret_cast<GLchar*>(bytes));
  BAD(glGetObjectLabelEXT, GL_PROGRAM_OBJECT_EXT, kNoObject, -1, nullptr, nullptr);
  group("GL_EXT_debug_marker");
  VALID(glPushGroupMarkerEXT, 0, "frame");
  BAD(glPushGroupMarkerEXT, -1, nullptr);
  // A length above 0 counts characters, so the marker is the first three of the text: "dra".
  VALID(glInsertEventMarkerEXT, 3, "draw call");
  BAD(glInsertEventMarkerEXT, -1, nullptr);
  VALID(glPopGroupMarkerEXT);
  BAD(glPopGroupMarkerEXT);  // popping an empty stack
  group("GL_EXT_discard_framebuffer");
  // These names stand for the buffers of the default framebuffer, which is the one bound here. A
  // framebuffer object would take attachment names instead.
  const GLenum attachments[] = {GL_COLOR_EXT, GL_DEPTH_EXT};
  VALID(glDiscardFramebufferEXT, GL_FRAMEBUFFER, 2, attachments);
  BAD(glDiscardFramebufferEXT, GL_FRAMEBUFFER, -1, nullptr);

  group("GL_EXT_occlusion_query_boolean");
  // Two names, because a query keeps the type of its first use: the first serves the occlusion
  // calls, the second the timestamp. Both are deleted together after the timer calls have finished
  // with them.
  GLuint queries[2] = {0, 0};
  VALID(glGenQueriesEXT, 2, queries);
  BAD(glGenQueriesEXT, -1, nullptr);
  VALID(glBeginQueryEXT, GL_ANY_SAMPLES_PASSED_EXT, queries[0]);
  BAD(glBeginQueryEXT, GL_ANY_SAMPLES_PASSED_EXT, kNoObject);
  VALID(glEndQueryEXT, GL_ANY_SAMPLES_PASSED_EXT);
  BAD(glEndQueryEXT, 0xFFFF);
  group("GL_EXT_disjoint_timer_query");
  VALID(glQueryCounterEXT, queries[1], GL_TIMESTAMP_EXT);
  BAD(glQueryCounterEXT, kNoObject, 0xFFFF);
  group("GL_EXT_occlusion_query_boolean");
  // Follows glBeginQueryEXT, since a generated name is not a query object until it is first used.
  VALID(glIsQueryEXT, queries[0]);
  BAD(glIsQueryEXT, kNoObject);
  VALID(glGetQueryivEXT, GL_ANY_SAMPLES_PASSED_EXT, GL_CURRENT_QUERY_EXT, ints);
  BAD(glGetQueryivEXT, 0xFFFF, GL_CURRENT_QUERY_EXT, ints);
  VALID(glGetQueryObjectuivEXT, queries[0], GL_QUERY_RESULT_EXT, uints);
  BAD(glGetQueryObjectuivEXT, kNoObject, GL_QUERY_RESULT_EXT, uints);
  group("GL_EXT_disjoint_timer_query");
  VALID(glGetQueryObjectivEXT, queries[1], GL_QUERY_RESULT_AVAILABLE_EXT, ints);
  BAD(glGetQueryObjectivEXT, kNoObject, GL_QUERY_RESULT_EXT, ints);
  GLint64 i64 = 5;
  GLuint64 u64 = 5;
  VALID(glGetQueryObjecti64vEXT, queries[1], GL_QUERY_RESULT_EXT, &i64);
  BAD(glGetQueryObjecti64vEXT, kNoObject, GL_QUERY_RESULT_EXT, &i64);
  VALID(glGetQueryObjectui64vEXT, queries[1], GL_QUERY_RESULT_EXT, &u64);
  BAD(glGetQueryObjectui64vEXT, kNoObject, GL_QUERY_RESULT_EXT, &u64);
  group("GL_EXT_occlusion_query_boolean");
  VALID(glDeleteQueriesEXT, 2, queries);
  BAD(glDeleteQueriesEXT, -1, nullptr);

  group("GL_EXT_robustness");
  VALID(glGetGraphicsResetStatusEXT);
  BAD(glGetGraphicsResetStatusEXT);  // no argument to get wrong: asked again
  VALID(glReadnPixelsEXT, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(sizeof bytes), bytes);
  // 4x4 RGBA pixels need 64 bytes and the call is told it has 4, so it must refuse although the
  // pointer itself is good.
  BAD(glReadnPixelsEXT, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 4, bytes);
  // The size is in bytes: 64 here, where the vec4 needs 16.
  VALID(glGetnUniformfvEXT, s.program, s.uniform, static_cast<GLsizei>(sizeof floats), floats);
  BAD(glGetnUniformfvEXT, kNoObject, s.uniform, -1, nullptr);
  VALID(glGetnUniformivEXT, s.program, s.uniform, static_cast<GLsizei>(sizeof ints), ints);
  BAD(glGetnUniformivEXT, kNoObject, s.uniform, -1, nullptr);

  group("GL_NV_fence");
  GLuint fence = 0;
  VALID(glGenFencesNV, 1, &fence);
  BAD(glGenFencesNV, -1, nullptr);
  // The fence has to be set before it is tested, queried or finished; until then its name is not
  // yet a fence.
  VALID(glSetFenceNV, fence, GL_ALL_COMPLETED_NV);
  BAD(glSetFenceNV, kNoObject, 0xFFFF);
  VALID(glIsFenceNV, fence);
  BAD(glIsFenceNV, kNoObject);
  VALID(glTestFenceNV, fence);
  BAD(glTestFenceNV, kNoObject);
  VALID(glGetFenceivNV, fence, GL_FENCE_STATUS_NV, ints);
  BAD(glGetFenceivNV, kNoObject, 0xFFFF, nullptr);
  VALID(glFinishFenceNV, fence);
  BAD(glFinishFenceNV, kNoObject);
  VALID(glDeleteFencesNV, 1, &fence);
  BAD(glDeleteFencesNV, -1, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  long frames = 1;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--offered-only")) {
      g_offeredOnly = true;
    } else if (!strcmp(argv[i], "--frames") && i + 1 < argc) {
      char* end = nullptr;
      frames = strtol(argv[++i], &end, 10);
      // "3x" fails on the character left over, an empty string gives 0 and fails the lower bound,
      // and a number too large for long is clamped by strtol and fails the upper one.
      if (!end || *end || frames < 1 || frames > 100000) {
        fprintf(stderr, "%s: --frames needs a number from 1 to 100000\n", kProg);
        return 2;
      }
    } else {
      fprintf(stderr, "usage: %s [--frames N] [--offered-only]\n", kProg);
      return 2;
    }
  }
  Scene scene;
  if (!setup(scene)) return 1;
  printf("renderer %s\n", glGetString(GL_RENDERER));
  const GLubyte* extensions = glGetString(GL_EXTENSIONS);
  // A std::string must not be built from a null pointer, hence the empty string.
  g_extensions = extensions ? reinterpret_cast<const char*>(extensions) : "";

  int missing = 0;
  for (const Proc& p : kProcs) {
    *p.address = reinterpret_cast<void*>(eglGetProcAddress(p.name));
    if (!*p.address) {
      printf("missing %s\n", p.name);
      ++missing;
    }
  }
  printf("asked %zu calls, %d missing\n", sizeof kProcs / sizeof kProcs[0], missing);
  // Any missing call ends the run, with --offered-only too, because CALL does not test the pointer
  // before using it.
  if (missing) return 1;

  // The loop counts in the global g_frame, since the printing functions and group read it.
  for (g_frame = 0; g_frame < frames; ++g_frame) {
    frame(scene);
    printf("frame %d swap\n", g_frame);
    // Flushed once per frame, so that a crash in a later frame does not lose the lines of this one
    // when the output goes to a file or pipe.
    fflush(stdout);
    eglSwapBuffers(scene.dpy, scene.surf);
  }

  int uncalled = 0;
  for (const Proc& p : kProcs) {
    if (g_skipped.count(p.name)) continue;
    // Both maps must hold the name; a call made only the valid way still counts as uncalled.
    if (!g_valid.count(p.name) || !g_bad.count(p.name)) {
      printf("not called both ways: %s\n", p.name);
      ++uncalled;
    }
  }
  // Released first, because EGL puts off destroying a context or surface that is still current.
  // The GL objects go with the context.
  eglMakeCurrent(scene.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(scene.dpy, scene.ctx);
  eglDestroySurface(scene.dpy, scene.surf);
  eglTerminate(scene.dpy);
  printf("end%s\n", uncalled ? " (calls missing)" : "");
  return uncalled ? 1 : 0;
}

// The surface read-back of the EGL layer: the colour, depth and stencil contents of a surface as
// surface data records, read on the calling thread with the surface made current for the time of
// the read. Everything goes through the EGL and GL ES 2/3 driver tables, so the read writes no
// API token and delimits no frame; what it changes (current surfaces, renderbuffer binding, the
// pixel-pack state) is put back at its end.
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "YGL2ToolsAPIDrvIndirectPrototypes.h"
#include "hwx.h"
#include "yegltools_reports.h"
#include "yegltools_state.h"

extern "C" {
// The GL ES 2/3 layer defines the table; a library built without that layer has none.
__attribute__((weak)) _YGL2ToolsDriverTable* g_pYGL2APIDrvFunctionsInstance = nullptr;
}

namespace {

// The driver services and the test seam, shared by every thread that reads back.
std::mutex g_lock;
_Y3DToolsGL2DriverInterface g_driver = {};
#ifdef Y3D_TESTING
bool g_testReadInternalSet = false;
PFN_glReadPixelsInternal g_testReadInternal = nullptr;
#endif

PFN_glReadPixelsInternal readPixelsInternal() {
#ifdef Y3D_TESTING
  if (g_testReadInternalSet) return g_testReadInternal;
#endif
  return g_driver.glReadPixelsInternal;
}

// Bytes of a w x h read at 4 bytes a pixel, or 0 when the size is not positive or the record
// could not carry it (its payload size is a u32).
uint32_t readSize(GLint width, GLint height) {
  if (width <= 0 || height <= 0) return 0;
  const uint64_t bytes = uint64_t(uint32_t(width)) * 4u * uint64_t(uint32_t(height));
  return bytes <= 0xFFFFFFFFull - 64u ? static_cast<uint32_t>(bytes) : 0;
}

// What a read took from the surface: up to two records (colour, then depth and stencil) with
// their pixels, kept per thread until they are written. A buffer swap reads before the driver's
// swap (a window's back buffer is undefined after it) and writes after the swap's token.
struct PendingRead {
  uint32_t count = 0;
  _YSTREAMEGLSurfaceData records[2];
  std::vector<uint8_t> pixels[2];
  _YEGLToolsState* instance = nullptr;
  uint32_t flags = 0;
};
thread_local PendingRead t_pending;

// The next record's pixel buffer, bytes long and zero-filled; null when it cannot be had.
uint8_t* nextPixels(uint32_t bytes) {
  PendingRead& p = t_pending;
  if (p.count >= 2) return nullptr;
  std::vector<uint8_t>& v = p.pixels[p.count];
  try {
    v.assign(bytes, 0);
  } catch (...) {
    return nullptr;
  }
  return v.data();
}

// The pixel-pack state of the context, set to a tightly packed read into client memory for the
// time of the read-back. GL ES 3 contexts have row length, skips and a pack buffer as well.
class PackState {
 public:
  explicit PackState(const YGL2Driver& gl) : gl_(gl) {
    const GLubyte* version = gl_.glGetString(GL_VERSION);
    es3_ = version && esMajor(reinterpret_cast<const char*>(version)) >= 3;
    get(GL_PACK_ALIGNMENT, &alignment_);
    if (es3_) {
      get(GL_PACK_ROW_LENGTH, &rowLength_);
      get(GL_PACK_SKIP_ROWS, &skipRows_);
      get(GL_PACK_SKIP_PIXELS, &skipPixels_);
      get(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer_);
    }
    apply(4, 0, 0, 0, 0);
  }
  ~PackState() { apply(alignment_, rowLength_, skipRows_, skipPixels_, packBuffer_); }
  PackState(const PackState&) = delete;
  PackState& operator=(const PackState&) = delete;

 private:
  static int esMajor(const char* version) {
    const char* p = strstr(version, "OpenGL ES ");
    if (!p) return 2;
    p += 10;
    if (!strncmp(p, "CM ", 3) || !strncmp(p, "CL ", 3)) p += 3;
    return atoi(p);
  }
  void get(GLenum pname, GLint* value) { gl_.glGetIntegerv(pname, value); }
  void store(GLenum pname, GLint value) { gl_.glPixelStorei(pname, value); }
  void apply(GLint alignment, GLint rowLength, GLint skipRows, GLint skipPixels, GLint packBuffer) {
    store(GL_PACK_ALIGNMENT, alignment);
    if (!es3_) return;
    store(GL_PACK_ROW_LENGTH, rowLength);
    store(GL_PACK_SKIP_ROWS, skipRows);
    store(GL_PACK_SKIP_PIXELS, skipPixels);
    gl_.glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
  }

  YGL2Driver gl_;
  bool es3_ = false;
  GLint alignment_ = 4, rowLength_ = 0, skipRows_ = 0, skipPixels_ = 0, packBuffer_ = 0;
};

// One attachment of the bound framebuffer.
GLint attachmentParameter(const YGL2Driver& gl, GLenum attachment, GLenum pname) {
  GLint value = 0;
  gl.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, pname, &value);
  return value;
}

GLint renderbufferParameter(const YGL2Driver& gl, GLuint name, GLenum pname) {
  GLint value = 0;
  gl.glBindRenderbuffer(GL_RENDERBUFFER, name);
  gl.glGetRenderbufferParameteriv(GL_RENDERBUFFER, pname, &value);
  return value;
}

// Bits of the depth or stencil attachment of the bound framebuffer: a texture counts textureBits,
// a renderbuffer what it answers for pname.
GLint attachmentBits(const YGL2Driver& gl, GLenum attachment, GLint textureBits, GLenum pname) {
  const GLint type = attachmentParameter(gl, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
  if (type == GL_TEXTURE) return textureBits;
  if (type != GL_RENDERBUFFER) return 0;
  const GLint name = attachmentParameter(gl, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
  return name ? renderbufferParameter(gl, static_cast<GLuint>(name), pname) : 0;
}

// The config of an EGL_CONFIG_ID value: the driver's own choice for that id, or the id itself on
// drivers whose handles are their ids.
EGLConfig configOfId(EGLDisplay display, EGLint id) {
  const EGLint attributes[] = {EGL_CONFIG_ID, id, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint n = 0;
  if (YEGLDriver::get().eglChooseConfig(display, attributes, &config, 1, &n) && n == 1 && config) return config;
  return reinterpret_cast<EGLConfig>(static_cast<intptr_t>(id));
}

void addRecord(uint32_t kind, uint32_t components, uint32_t bits0, uint32_t bits1, uint32_t bits2, uint32_t bits3,
               GLint width, GLint height, uint32_t bytes) {
  PendingRead& p = t_pending;
  p.records[p.count] = _YSTREAMEGLSurfaceData{sizeof(_YSTREAMEGLSurfaceData), kind, components,
                                              {bits0, bits1, bits2, bits3}, uint32_t(width), uint32_t(height),
                                              uint32_t(width) * 4u, bytes};
  p.count += 1;
}

void dropPending() {
  PendingRead& p = t_pending;
  for (auto& v : p.pixels) std::vector<uint8_t>().swap(v);
  p.count = 0;
  p.instance = nullptr;
  p.flags = 0;
}

}  // namespace

bool yeglToolsReadbackInit() {
  // Asked before the lock: the loader takes the core critical section.
  _Y3DToolsGL2DriverInterface driver = {};
  const bool loaded = y3dToolsDrvGetDependenciesGraphicsDriver(nullptr, &driver);
  if (!loaded) driver = _Y3DToolsGL2DriverInterface{};
  std::lock_guard<std::mutex> lock(g_lock);
  g_driver = driver;
  return loaded;
}

void yeglToolsReadbackRelease() { dropPending(); }

#ifdef Y3D_TESTING
// Replaces the driver's glReadPixelsInternal (null: none) until called with set 0.
extern "C" Y3D_EXPORT void yeglToolsTestSetReadPixelsInternal(int set, PFN_glReadPixelsInternal fn) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_testReadInternalSet = set != 0;
  g_testReadInternal = fn;
}
#endif

bool yeglToolsDrvReadSurfaceData(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLSurface surface) {
  dropPending();
  if (!flags || !instance || !instance->core) return false;
  PFN_gl2_GetContext getContext = __atomic_load_n(&gl2_GetContext, __ATOMIC_ACQUIRE);
  const YGL2Driver gl = YGL2Driver::of(getContext ? getContext() : nullptr);
  if (!gl.ctx || !gl.loaded()) return false;
  // The current surfaces are put back at the end: without the calls that say what they are, or
  // the one that makes them current, nothing is read.
  const YEGLDriver egl = YEGLDriver::get();
  for (YEGLDrvSlot slot : {YEGL_SLOT_eglGetCurrentDisplay, YEGL_SLOT_eglGetCurrentSurface, YEGL_SLOT_eglGetCurrentContext,
                           YEGL_SLOT_eglMakeCurrent})
    if (!egl.has(slot)) return false;

  const _YEGLToolsReportSwitches& on = instance->activeReports;
  const bool colour = y3dLoad(on.surfaceColor) != 0;
  const bool depth = y3dLoad(on.surfaceDepth) != 0 || y3dLoad(on.surfaceStencil) != 0;

  std::lock_guard<std::mutex> lock(g_lock);
  const EGLDisplay savedDisplay = egl.eglGetCurrentDisplay();
  const EGLSurface savedDraw = egl.eglGetCurrentSurface(EGL_DRAW);
  const EGLSurface savedRead = egl.eglGetCurrentSurface(EGL_READ);
  const EGLContext savedContext = egl.eglGetCurrentContext();
  // A surface that cannot be made current here (current on another thread, another config) is
  // not read: the pixels would be another surface's.
  if (!egl.eglMakeCurrent(display, surface, surface, savedContext)) return false;

  const GLint savedRenderbuffer = gl.integer(GL_RENDERBUFFER_BINDING);
  const GLint framebuffer = gl.integer(GL_FRAMEBUFFER_BINDING);
  {
    PackState pack(gl);
    GLint width = 0, height = 0, configId = 0;
    if (framebuffer) {
      const GLint type = attachmentParameter(gl, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
      if (type == GL_TEXTURE) {
        const GLint name = attachmentParameter(gl, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
        const GLint level =
            attachmentParameter(gl, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL);
        const GLint face =
            attachmentParameter(gl, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE);
        gl.glExtGetTexLevelParameterivTSVR(GLuint(name), GLenum(face), level, GL_TEXTURE_WIDTH_TSVR, &width);
        gl.glExtGetTexLevelParameterivTSVR(GLuint(name), GLenum(face), level, GL_TEXTURE_HEIGHT_TSVR, &height);
      } else if (type == GL_RENDERBUFFER) {
        const GLint name = attachmentParameter(gl, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
        width = renderbufferParameter(gl, GLuint(name), GL_RENDERBUFFER_WIDTH);
        height = renderbufferParameter(gl, GLuint(name), GL_RENDERBUFFER_HEIGHT);
      }
    } else {
      egl.eglQuerySurface(display, surface, EGL_WIDTH, &width);
      egl.eglQuerySurface(display, surface, EGL_HEIGHT, &height);
      egl.eglQuerySurface(display, surface, EGL_CONFIG_ID, &configId);
    }
    const uint32_t bytes = readSize(width, height);

    uint8_t* pixels = nullptr;
    // Without the driver's read there are no pixels, and no record.
    if (colour && bytes && gl.has(&_YGL2ToolsDriverTable::glReadPixels) && (pixels = nextPixels(bytes))) {
      gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      addRecord(1, 4, 8, 8, 8, 8, width, height, bytes);
    }

    if (depth && bytes) {
      GLint depthBits = 0, stencilBits = 0;
      if (framebuffer) {
        depthBits = attachmentBits(gl, GL_DEPTH_ATTACHMENT, 16, GL_RENDERBUFFER_DEPTH_SIZE);
        stencilBits = attachmentBits(gl, GL_STENCIL_ATTACHMENT, 8, GL_RENDERBUFFER_STENCIL_SIZE);
      } else if (egl.has(YEGL_SLOT_eglGetConfigAttrib)) {
        const EGLConfig config = configOfId(display, configId);
        egl.eglGetConfigAttrib(display, config, EGL_DEPTH_SIZE, &depthBits);
        egl.eglGetConfigAttrib(display, config, EGL_STENCIL_SIZE, &stencilBits);
      }
      uint32_t kind = 0, components = 0;
      if (depthBits == 24 && stencilBits == 8) {
        kind = 4, components = 2;
      } else if (depthBits == 24 || depthBits == 16) {
        kind = 2, components = 1;
      }
      PFN_glReadPixelsInternal readInternal = readPixelsInternal();
      if (kind && readInternal && (pixels = nextPixels(bytes))) {
        readInternal(gl.ctx, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, 0, pixels, 0, 0, 1);
        addRecord(kind, components, uint32_t(depthBits), uint32_t(stencilBits), 0, 0, width, height, bytes);
      }
    }
  }
  gl.glBindRenderbuffer(GL_RENDERBUFFER, GLuint(savedRenderbuffer));
  egl.eglMakeCurrent(savedDisplay, savedDraw, savedRead, savedContext);
  t_pending.instance = instance;
  t_pending.flags = flags;
  return t_pending.count != 0;
}

void yeglToolsDrvWriteSurfaceData() {
  PendingRead& p = t_pending;
  if (p.count && p.instance && p.instance->core) {
    for (uint32_t i = 0; i < p.count; ++i)
      yeglWriteReport(p.flags, p.instance, YEGL_SURFACE_DATA, &p.records[i], sizeof(p.records[i]), p.pixels[i].data(),
                      p.records[i].bytes);
    y3dToolsLogFlushLogBuffer(p.instance->core, 0);
  }
  dropPending();
}

void yeglToolsDrvDropSurfaceData() { dropPending(); }

void yeglToolsDrvReportSurfaceData(uint32_t flags, _YEGLToolsState* instance, EGLDisplay display, EGLSurface surface) {
  if (yeglToolsDrvReadSurfaceData(flags, instance, display, surface)) yeglToolsDrvWriteSurfaceData();
}

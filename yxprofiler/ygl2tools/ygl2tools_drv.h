// Inside the GL ES 2/3 layer's driver queries: the driver-query state of an instance and the
// save-and-restore frames the queries put around the driver state they change for a read.
#ifndef YGL2TOOLS_DRV_H
#define YGL2TOOLS_DRV_H

#include <stdint.h>

#include "ygl2tools.h"

struct YGL2ToolsDrvState {
  _YGL2ToolsState* instance;
  Y3DToolsBuffer* scratch;   // name lists and names
  uint32_t readFramebuffer;  // the layer's own framebuffer for reading renderbuffers, 0 until made
};

// An integer state the context may not have (a GL ES 3 name on a GL ES 2 context): -1 then.
inline GLint ygl2DrvOptional(const YGL2Driver& drv, GLenum pname) {
  GLint v[4] = {-1, -1, -1, -1};
  drv.glGetIntegerv(pname, v);
  return v[0];
}

// The framebuffer bindings, draw and read apart where the context has both.
struct YGL2FramebufferBindings {
  GLint draw = 0;
  GLint read = -1;  // -1: the context has one framebuffer binding
  explicit YGL2FramebufferBindings(const YGL2Driver& drv)
      : draw(drv.integer(GL_FRAMEBUFFER_BINDING)), read(ygl2DrvOptional(drv, GL_READ_FRAMEBUFFER_BINDING)) {}
  void restore(const YGL2Driver& drv) const {
    if (read < 0) {
      drv.glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(draw));
      return;
    }
    drv.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    drv.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  }
};

// Tightly packed pixels for a read into the layer's memory: pack alignment 1, no row length or
// skips, no pixel pack buffer; the application's values are put back when the frame ends. The GL
// ES 3 values are left alone on a context that does not have them.
class YGL2PackFrame {
 public:
  explicit YGL2PackFrame(const YGL2Driver& drv) : drv_(drv) {
    for (int k = 0; k < kCount; ++k) saved_[k] = k == 0 ? drv.integer(kNames[k]) : ygl2DrvOptional(drv, kNames[k]);
    if (saved_[4] > 0) drv.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    drv.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int k = 1; k < 4; ++k)
      if (saved_[k] > 0) drv.glPixelStorei(kNames[k], 0);
  }
  ~YGL2PackFrame() {
    drv_.glPixelStorei(GL_PACK_ALIGNMENT, saved_[0]);
    for (int k = 1; k < 4; ++k)
      if (saved_[k] > 0) drv_.glPixelStorei(kNames[k], saved_[k]);
    if (saved_[4] > 0) drv_.glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(saved_[4]));
  }
  YGL2PackFrame(const YGL2PackFrame&) = delete;
  YGL2PackFrame& operator=(const YGL2PackFrame&) = delete;

 private:
  static constexpr int kCount = 5;
  static constexpr GLenum kNames[kCount] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS,
                                            GL_PACK_SKIP_PIXELS, GL_PIXEL_PACK_BUFFER_BINDING};
  const YGL2Driver& drv_;
  GLint saved_[kCount];
};

// The driver YUV image behind an external texture's level: the EGL display and image, and the
// format words the layer gives such an image (internal format and format GL_YUV_FORMAT_TSVR, the
// type from the image's layout). Every word is 0 when the layout is unknown or the EGL driver
// cannot be asked (no table, or a slot missing).
struct YGL2YUVImage {
  void* display = nullptr;
  void* image = nullptr;
  uint32_t internalFormat = 0, format = 0, type = 0;
};
YGL2YUVImage ygl2ToolsDrvYUVImage(const YGL2Driver& drv, GLuint texture, GLint level);

// The binding query of a texture target (GL_TEXTURE_BINDING_2D for GL_TEXTURE_2D, ...); 0 for a
// target the queries do not know.
GLenum ygl2ToolsDrvTextureBinding(GLenum target);

// Whether `name` is the instance's own read framebuffer (never reported as the application's).
inline bool ygl2ToolsDrvIsOwnFramebuffer(const YGL2ToolsDrvState* state, uint32_t name) {
  return state && name != 0 && state->readFramebuffer == name;
}

#endif

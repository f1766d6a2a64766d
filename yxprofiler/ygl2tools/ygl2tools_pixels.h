// The pixel-size tables the layer's two pixel rules are built from: the API record's bytes per
// pixel (ygl2ToolsTexBytesPerPixel, sizing the pixel blocks of API tokens) and the utilities'
// texture-size rule (the bytes of a texture image read back). The rules share the tables and
// differ on purpose where each says so.
#ifndef YGL2TOOLS_PIXELS_H
#define YGL2TOOLS_PIXELS_H

#include <stdint.h>

#include "ygl2tools.h"

// Components of an unpacked colour format; 0 for any other format (depth, BGRA, unknown).
inline uint32_t ygl2ColorComponents(uint32_t format) {
  switch (format) {
    case GL_RED:
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_RED_INTEGER:
      return 1;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
    case GL_RG_INTEGER:
      return 2;
    case GL_RGB:
    case GL_RGB_INTEGER:
      return 3;
    case GL_RGBA:
    case GL_RGBA_INTEGER:
      return 4;
    default:
      return 0;
  }
}

// Bytes per component of an unpacked type; 0 for a packed or unknown type. GL_BYTE has no size
// here: only the texture-size rule sizes it, and says so.
inline uint32_t ygl2ComponentBytes(uint32_t type) {
  switch (type) {
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT:
    case GL_HALF_FLOAT_OES:
      return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// Bytes per pixel of a packed type, whatever the format; 0 for an unpacked or unknown type.
inline uint32_t ygl2PackedTypeBytes(uint32_t type) {
  switch (type) {
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_5_6_5:
      return 2;
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_24_8:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
      return 4;
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
      // A 32-bit float depth and a 32-bit word holding the 8 stencil bits.
      return 8;
    default:
      return 0;
  }
}

#endif  // YGL2TOOLS_PIXELS_H

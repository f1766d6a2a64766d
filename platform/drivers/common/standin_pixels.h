// Client pixel formats of GL ES shared by the stand-in GL drivers: the size of a pixel of a format
// and type, the conversion of pixels between formats and types, and the decoding of ETC1 blocks.
// Enums are GL's values; the code calls no GL function.
#ifndef Y3D_STANDIN_PIXELS_H
#define Y3D_STANDIN_PIXELS_H

#include <stddef.h>
#include <stdint.h>

namespace ystandin {

// Bytes per pixel of a client format and type (0: no such combination).
size_t formatPixelBytes(uint32_t format, uint32_t type);

// Converts count pixels of (srcFormat, srcType) into (dstFormat, dstType), both tightly packed.
// Missing components take 0 (alpha 1); luminance reads red and gives red, green and blue. False,
// with nothing written, when either combination is unknown.
bool convertFormatPixels(uint32_t srcFormat, uint32_t srcType, const uint8_t* src, uint32_t dstFormat, uint32_t dstType,
                         uint8_t* dst, size_t count);

// Decodes a width x height ETC1 image (4x4 blocks of 8 bytes, rows of blocks from the top) into
// tight GL_RGB / GL_UNSIGNED_BYTE texels, width x height x 3 bytes. False, with nothing written,
// when size holds fewer bytes than the image's blocks.
bool decodeEtc1(const uint8_t* data, size_t size, int width, int height, uint8_t* rgb);

// ATC and 3DC: compressed formats Mesa does not take; the drivers keep them themselves.
bool isAtcOr3dc(uint32_t internalFormat);

}  // namespace ystandin

#endif

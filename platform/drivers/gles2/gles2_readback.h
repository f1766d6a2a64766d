// Inside the stand-in GL ES 2/3 driver: pixel conversion between client formats and types, the
// read of a framebuffer region in a format and type Mesa may not read itself (the vendor's sized
// read formats among them), and the decoding of the vendor's compressed uploads Mesa rejects.
// Shared by glReadPixels, glReadPixelsInternal, glExtGetTexSubImageTSVR and the texture uploads.
#ifndef Y3D_GLES2_READBACK_H
#define Y3D_GLES2_READBACK_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "gles2_vendor_state.h"

namespace ystandin {

// ---- the program's GL errors around the driver's own Mesa calls ----

// Moves an error Mesa holds for the program into the context's own error, where glGetError finds
// it first; what Mesa records afterwards is then the driver's own doing.
inline void keepProgramError() {
  GLenum e = YMESA(glGetError)();
  if (e != GL_NO_ERROR) recordError(e);
}

// Forgets the errors of the driver's own calls.
inline void dropOwnErrors() {
  for (int i = 0; i < 8 && YMESA(glGetError)() != GL_NO_ERROR; ++i) {
  }
}

// Bytes per pixel of a client format and type (0: no such combination). The vendor's sized read
// formats (GL_DEPTH_COMPONENT16 and the like, used to read renderbuffers) count as the client
// format they read as; GL_DEPTH_COMPONENT24 with GL_UNSIGNED_BYTE is 3 bytes of depth.
size_t pixelBytes(GLenum format, GLenum type);

// Converts count pixels of (srcFormat, srcType) into (dstFormat, dstType), both tightly packed.
// Missing components take 0 (alpha 1); luminance reads red and gives red, green and blue. False,
// with nothing written, when either combination is unknown.
bool convertPixels(GLenum srcFormat, GLenum srcType, const uint8_t* src, GLenum dstFormat, GLenum dstType,
                   uint8_t* dst, size_t count);

// Reads a width x height region of the current read framebuffer as (format, type) into out,
// tightly packed (exactly width x height x pixelBytes bytes): directly when Mesa reads that
// combination, else through a wider read Mesa does accept and a conversion. Mesa's pack state
// must be tight (PackState::tight). False when nothing could be read; out is then zeroed. Leaves
// errors of its own in Mesa for the caller to drop.
bool readRegionTight(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, uint8_t* out);

// Writes height rows of rowBytes from tight into the pack destination of pixels (client memory,
// or an offset into the bound pack buffer) as the pack state lays them out. False when the pack
// buffer cannot take them (too small or mapped).
bool writePacked(const PackState& pack, const uint8_t* tight, size_t rowBytes, GLsizei height, size_t pixelSize,
                 void* pixels);

// The unpack state an upload reads its source with.
struct UnpackState {
  GLint buffer = 0, alignment = 4, rowLength = 0, imageHeight = 0, skipPixels = 0, skipRows = 0, skipImages = 0;
  static UnpackState current();
  // Client-memory uploads with tight rows from here on; restore() puts the state back.
  static void tight();
  void restore() const;
};

// Copies the bytes of an upload of width x height x depth pixels of pixelSize bytes, laid out as
// unpack says, from data (client memory, or an offset into the unpack buffer), into out tightly
// packed. False when the source cannot be read (a mapped or too small unpack buffer).
bool unpackPixels(const UnpackState& unpack, const void* data, GLsizei width, GLsizei height, GLsizei depth,
                  size_t pixelSize, std::vector<uint8_t>* out);
// The first n bytes at data (client memory, or an offset into the bound unpack buffer).
bool unpackBytes(const void* data, size_t n, std::vector<uint8_t>* out);

// ---- compressed formats ----

bool isPaletted(GLenum internalFormat);
// The format and type a paletted internal format decodes to (GL_RGB / GL_RGBA, the entry type).
void palettedDecodedFormat(GLenum internalFormat, GLenum* format, GLenum* type);
// Decodes level `level` (0 = the largest) of a paletted image whose largest level is width x
// height from data (palette, then the indices of each level in turn), into tight pixels of the
// decoded format and type. False when data is too short for it.
bool decodePaletted(GLenum internalFormat, GLsizei width, GLsizei height, GLint level, const uint8_t* data,
                    size_t size, std::vector<uint8_t>* out);
// Bytes a paletted upload with levels levels needs.
size_t palettedUploadSize(GLenum internalFormat, GLsizei width, GLsizei height, GLint levels);

// Block width, height and bytes of a block-compressed internal format the driver knows (ETC1,
// ETC2/EAC, ATC, 3DC, ASTC); false for any other format.
bool compressedBlock(GLenum internalFormat, int* blockWidth, int* blockHeight, int* blockBytes);
// The bytes of a compressed image of that size (layers of depth stacked): block formats by
// their blocks, paletted formats as palette and level-0 indices. 0 for another format.
size_t compressedImageSize(GLenum internalFormat, GLsizei width, GLsizei height, GLsizei depth);
// ATC and 3DC: formats Mesa does not take, kept by the driver with a placeholder image in Mesa.
bool isKeptCompressed(GLenum internalFormat);

// ---- formats Mesa can attach as a colour image ----

// Whether an image of internalFormat (given with format and type for the unsized formats) can be
// read through a framebuffer; images that cannot are answered from a copy of what the program
// uploaded.
bool readableThroughFramebuffer(GLenum internalFormat, GLenum type);
bool isDepthOrStencilFormat(GLenum format);

// The driver's glReadPixels (installed over Mesa's): the vendor's sized read formats and the
// colour combinations Mesa does not read are read through a wider read and converted, and
// written as the program's pack state lays them out.
void own_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels);

}  // namespace ystandin

#endif

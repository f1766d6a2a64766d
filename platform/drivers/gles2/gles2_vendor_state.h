// Inside the stand-in GL ES 2/3 driver: what a driver context keeps beside Mesa's context. The
// vendor's state and the performance monitors are touched only on the thread the context is
// current on; the object names, what is tracked of textures, programs and buffer copies, and the
// query cache are also read by calls made for the context from other threads (the tools
// library's registration, enumerations and texture and program queries), under vendorLock().
#ifndef Y3D_GLES2_VENDOR_STATE_H
#define Y3D_GLES2_VENDOR_STATE_H

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gles2_standin_internal.h"

namespace ystandin {

// Kinds of object names the driver tracks. The first six live in the share group of a context,
// the other three in the context itself (GL ES does not share container objects).
enum NameKind {
  kTextures,
  kBuffers,
  kRenderbuffers,
  kShaders,
  kPrograms,
  kSamplers,
  kSharedKinds,
  kFramebuffers = kSharedKinds,
  kVertexArrays,
  kTransformFeedbacks,
  kNameKinds
};

// The names of a share group: every name generated, created or bound into existence, until it
// is deleted. Ascending, so that enumerations are deterministic.
// One image of a texture (a level of a face), as the program specified it: GL ES cannot be asked
// for its client format and type, nor (before 3.1) for its size.
struct TextureImage {
  GLint width = 0, height = 0, depth = 0;
  GLenum internalFormat = 0, format = 0, type = 0;  // compressed: format = internal format, type 0
  bool compressedKnown = false;                     // compressed holds the image's bytes
  std::vector<uint8_t> compressed;
  // A copy of the texels of an image Mesa cannot read back (not colour-renderable, decoded
  // paletted, depth), tightly packed in format and type, width x height x depth pixels.
  bool texelsKnown = false;
  std::vector<uint8_t> texels;
};

// What the driver knows of a texture beside Mesa: its target (first successful bind), its
// images by face (0 to 5, cube maps only) and level, the levels of immutable storage and the
// EGL image behind it.
struct TextureInfo {
  GLenum target = 0;
  GLint immutableLevels = 0;
  void* eglImage = nullptr;
  std::map<uint32_t, TextureImage> images;  // key: face << 16 | level
};

// The sources behind a linked program, by shader stage, and whether it came from a binary.
struct ProgramInfo {
  bool fromBinary = false;
  std::map<GLenum, std::string> sources;
};

struct SharedNames {
  uint32_t contexts = 0;  // contexts of the share group holding it
  std::set<GLuint> names[kSharedKinds];
  std::map<GLuint, TextureInfo> textures;
  std::map<GLuint, ProgramInfo> programs;
  // Copies of buffers given out by glExtGetBufferPointervTSVR: each stays where it is until the
  // next such call for its buffer or the buffer's deletion.
  std::map<GLuint, std::vector<uint8_t>> bufferCopies;
};

// Values a context answers without being current on the calling thread: its strings and limits,
// read once from Mesa while the context is current on the driver's own thread.
struct QueryCache {
  bool filled = false;
  std::map<GLenum, std::string> strings;
  std::map<GLenum, std::vector<GLint>> ints;
  std::map<GLenum, std::vector<GLfloat>> floats;
};

// What the context offers of the extensions (gles2_extensions.cpp), read from Mesa once, on the
// context's thread.
struct ExtensionState {
  bool read = false;
  bool es3 = false;          // GL ES 3: the list can be asked (glGetStringi, GL_NUM_EXTENSIONS)
  uint32_t mesaOffered = 0;  // the Mesa-served extensions Mesa's context lists (bits)
  std::vector<std::string> names;  // glGetStringi(GL_EXTENSIONS, i)
  std::string text;                // glGetString(GL_EXTENSIONS)
};

// An NV fence: a fence sync made by glSetFenceNV (none: a name not yet set).
struct NvFence {
  void* sync = nullptr;
  GLenum condition = 0;
  bool signalled = false;
};

struct VendorState {
  // Capabilities and state GL ES does not have.
  bool alphaTest = false;
  GLenum alphaFunc = GL_ALWAYS;
  GLfloat alphaRef = 0.0f;
  bool multisample = true;
  bool writeOnly = false;
  GLenum compressionHint = GL_DONT_CARE;
  int vendorCaps = -1;  // GL_VENDOR_CAPS_TSVR, read from Mesa's extensions at first use
  // Driver controls 0 to 3, one bit each.
  uint32_t driverControls = 0;
  ExtensionState extensions;
  // NV fences: per context, as GL ES keeps syncs' names apart from them.
  std::map<GLuint, NvFence> fences;
  GLuint lastFence = 0;
  // Guarded by vendorLock().
  SharedNames* shared = nullptr;
  std::set<GLuint> own[kNameKinds - kSharedKinds];  // framebuffers, vertex arrays, transform feedbacks
  QueryCache cache;
  // The driver's counters of the context (gles2_perfmon.cpp): made on the context's thread at
  // its first call; read from other threads with std::atomic_load.
  std::shared_ptr<struct PerfState> perf;
};

std::mutex& vendorLock();

// The name set of a kind (vendorLock() held).
std::set<GLuint>& namesOf(VendorState& v, NameKind kind);

// The driver's own implementations of the name tracking, the enumerations, glExtGetTSVR and the
// any-thread queries (gles2_names.cpp), installed over g_impl by installOwnImplementations().
void installNameTracking();

// The answer to an any-thread integer, float or boolean query made for c on another thread:
// false when the value is not cached (the caller then refuses the call).
bool cachedIntegers(Context* c, GLenum pname, std::vector<GLint>* values);
bool cachedFloats(Context* c, GLenum pname, std::vector<GLfloat>* values);

// The driver's own implementations of the object queries (gles2_objects.cpp): texture images,
// texture read-back, buffer contents, program sources and shader statistics, and the tracking
// they need, installed over g_impl after installNameTracking().
void installObjectQueries();
// What a deleted name leaves behind in the share group (vendorLock() held).
void forgetObject(SharedNames& shared, NameKind kind, GLuint name);

// The driver's counters, the AMD-style performance monitors over them and the driver-time
// profile calls (gles2_perfmon.cpp): wraps every call of g_impl, so it is installed last.
void installPerfMonitors();
// The driver's own extension calls (NV fences, multisampled render to texture, the extension list).
void installExtensionCalls();
// The extensions the driver offers in c (current on the calling thread): the string, and the
// length of the list (-1 on GL ES 2, which has no list).
const std::string& extensionString(Context* c);
int extensionCount(Context* c);

// Components of a client colour, luminance or depth format; 0 for any other format (depth-stencil
// and stencil formats are sized by each caller its own way).
inline size_t clientComponents(GLenum format) {
  switch (format) {
    case GL_RED:
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_RED_INTEGER:
    case GL_DEPTH_COMPONENT:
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
    case GL_BGRA_EXT:
      return 4;
    default:
      return 0;
  }
}

// Bytes per pixel of `components` of an unpacked type, or of a packed colour type; 0 for any
// other type (the depth-stencil packed types included).
inline size_t clientPixelBytes(size_t components, GLenum type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      return components;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT:
    case GL_HALF_FLOAT_OES:
      return components * 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
      return components * 4;
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
      return 2;
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
      return 4;
    default:
      return 0;
  }
}

// The pixel-pack state a read-back of the driver changes: saved on construction; tight() makes
// reads go to client memory in tight rows; restore() puts the saved state back.
struct PackState {
  GLint packBuffer = 0, alignment = 4, rowLength = 0, skipRows = 0, skipPixels = 0;
  PackState() {
    YMESA(glGetIntegerv)(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    YMESA(glGetIntegerv)(GL_PACK_ALIGNMENT, &alignment);
    YMESA(glGetIntegerv)(GL_PACK_ROW_LENGTH, &rowLength);
    YMESA(glGetIntegerv)(GL_PACK_SKIP_ROWS, &skipRows);
    YMESA(glGetIntegerv)(GL_PACK_SKIP_PIXELS, &skipPixels);
  }
  static void tight() {
    YMESA(glBindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
    YMESA(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
    YMESA(glPixelStorei)(GL_PACK_ROW_LENGTH, 0);
    YMESA(glPixelStorei)(GL_PACK_SKIP_ROWS, 0);
    YMESA(glPixelStorei)(GL_PACK_SKIP_PIXELS, 0);
  }
  void restore() const {
    YMESA(glPixelStorei)(GL_PACK_SKIP_PIXELS, skipPixels);
    YMESA(glPixelStorei)(GL_PACK_SKIP_ROWS, skipRows);
    YMESA(glPixelStorei)(GL_PACK_ROW_LENGTH, rowLength);
    YMESA(glPixelStorei)(GL_PACK_ALIGNMENT, alignment);
    YMESA(glBindBuffer)(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
  }
};

}  // namespace ystandin

// The GPU-scope entry points (gles2_perfmon.cpp), checked against the core's driver interface.
extern "C" {
int core_glGetGpuScopeCounterDataTSVR(void* ctx, void* data, unsigned int size, unsigned int flags);
int core_glSetGpuScopeCounterTSVR(void* ctx, unsigned char enable, const char* block, unsigned int counter,
                                  unsigned int* dataSize);
const char* core_glGetGpuScopePhaseInfoTSVR(void* ctx, unsigned int phase);
}

namespace ystandin {

}  // namespace ystandin

#endif

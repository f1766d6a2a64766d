// Inside the stand-in GL ES 1 driver: the row index, the call tables and the calling thread's
// current GL ES 1 context.
//
// Nothing in the driver calls a gl* function by its name: the public entry points are ours, so
// such a call would come straight back. Mesa is reached only through the driver's tables.
#ifndef Y3D_GLES1_STANDIN_INTERNAL_H
#define Y3D_GLES1_STANDIN_INTERNAL_H

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <stdint.h>

#include <atomic>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "gles1_standin_test.h"
#include "standin_perfmon.h"

#define YSTANDIN_LIKELY(x) __builtin_expect(!!(x), 1)
#define YSTANDIN_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace ystandin1 {

using YFn = void (*)();

// One index per slotted row of gl1.def (its slot).
enum Index : int {
#define Y_GL1(slot, ret, name, ...) YIDX_##name,
#include "gl1.def"
  YIDX_COUNT
};
#define Y_GL1(slot, ret, name, ...) static_assert(YIDX_##name == slot, #name " is not in slot order");
#include "gl1.def"
static_assert(YIDX_COUNT == 228, "the table has 228 slots");

#define Y_GL1(slot, ret, name, params, ...) using YSIG_##name = ret(*) params;
#include "gl1.def"

// The driver exports, declared for the tables.
#define Y_GL1(slot, ret, name, params, ...) extern "C" ret yglDrvAPI_##name params;
#include "gl1.def"

// The driver's own query values of textures.
enum : GLenum {
  YGL_TEXTURE_WIDTH = 0x8BD2,
  YGL_TEXTURE_HEIGHT = 0x8BD3,
  YGL_TEXTURE_DEPTH = 0x8BD4,
  YGL_TEXTURE_INTERNAL_FORMAT = 0x8BD5,
  YGL_TEXTURE_FORMAT = 0x8BD6,
  YGL_TEXTURE_TYPE = 0x8BD7,
  YGL_TEXTURE_IMAGE_VALID = 0x8BD8,
  YGL_TEXTURE_NUM_LEVELS = 0x8BD9,
  YGL_TEXTURE_TARGET = 0x8BDA,
  YGL_TEXTURE_OVERRIDE_RESET = 0x8BDC,
};

// One image of a texture (a level of a face) as the program specified or generated it; GL ES 1
// cannot be asked for any of it. Compressed images have format = internal format and type 0.
struct TextureImage {
  GLint width = 0, height = 0, depth = 1;
  GLenum internalFormat = 0, format = 0, type = 0;
  // A copy of what was uploaded: tight texels in format and type, or the compressed bytes;
  // empty when the driver has none (an image copied from a framebuffer or generated).
  std::vector<uint8_t> bytes;
};

// The overrides of a 2D texture's sampling and size (gles1_overrides.cpp), over the program's
// own values, which the driver's tracking keeps answering.
struct TextureOverride {
  bool filterSet[2] = {false, false};  // min, mag
  GLint filter[2] = {0, 0};
  GLint programFilter[2] = {0, 0};     // what the program set, put back at removal
  GLint width = 0, height = 0;         // 0: not overridden
  bool resized = false;                // Mesa holds a resized level 0
  std::vector<uint8_t> original;       // the level 0 as it was, RGBA / GL_UNSIGNED_BYTE
};

struct TextureInfo {
  GLenum target = 0;                        // its first successful bind
  std::map<uint32_t, TextureImage> images;  // key: face << 16 | level
  TextureOverride override;
};

// What the driver measures of a context's work (gles1_perfmon.cpp).
struct Counters : ystandin::perf::Totals {
  ystandin::perf::Monitors monitors;
};

// State Mesa's GL ES 1 does not have, kept for the program's queries (gles1_vendor_state.cpp):
// OES_matrix_palette (kept, not drawn) and the vendor's capability 0x8C9F.
struct VendorArray {
  GLint size = 0;
  GLenum type = 0;
  GLsizei stride = 0;
  const void* pointer = nullptr;
  GLint buffer = 0;
  bool enabled = false;
};
struct VendorState {
  static constexpr GLuint kPaletteMatrices = 32;
  bool matrixPalette = false, vendorCapability = false;
  GLuint currentPalette = 0;
  GLfloat palette[kPaletteMatrices][16] = {};
  bool paletteSet[kPaletteMatrices] = {};  // else the identity
  VendorArray matrixIndex{0, GL_UNSIGNED_BYTE}, weight{0, GL_FLOAT};
  // The vendor's array types the program gave an array (by the array's type query, and the
  // client texture unit for texture coordinates); Mesa holds a type of the same size.
  std::map<uint32_t, GLenum> vendorTypes;
};

// What the driver keeps of a context's objects (gles1_objects.cpp, gles1_textures.cpp); touched
// only on the thread the context is current on.
struct Objects {
  Counters counters;
  VendorState vendor;
  std::set<GLuint> textures, buffers, renderbuffers, framebuffers;
  std::unordered_map<GLuint, std::vector<uint8_t>> contents;  // buffer name -> its bytes
  std::map<GLuint, TextureInfo> textureInfo;
  GLuint arrayBuffer = 0;
  GLuint elementBuffer = 0;
};
Objects* newObjects();
void deleteObjects(Objects* objects);

struct Context {
  uint32_t id;               // its number, from 1 in creation order
  void* display;             // Mesa's
  void* egl;                 // Mesa's EGLContext
  void* toolsInstance;       // what yglToolsInit answered
  // Guarded by the registry's lock.
  uint32_t boundThreads;     // threads it is current on
  bool destroyed;
  Objects* objects;
  GLenum pendingError;       // an error of the driver's own, answered before Mesa's
};

// The calling thread's current GL ES 1 context of this driver (null: none).
extern __thread Context* t_current __attribute__((tls_model("initial-exec")));

// What a row runs: Mesa's function, the driver's wrapper of it or the driver's own answer; and
// what a driver export of the row calls: that, or while a performance monitor runs, the
// driver's counting wrapper of it (gles1_perfmon.cpp).
extern YFn g_served[YIDX_COUNT];
extern YFn g_impl[YIDX_COUNT];
// Installs the performance-monitor calls into g_served and routes every row into g_impl.
void installCounters();
// Routes a row after its g_served entry changed.
void servedChanged(int index);
// A context's counters go: the monitors still running in it stop counting.
void forgetCounters(Counters& counters);

// Mesa's function of a row, null when Mesa does not serve it.
extern YFn g_mesaFns[YIDX_COUNT];
#define YMESA1(name) (reinterpret_cast<::ystandin1::YSIG_##name>(::ystandin1::g_mesaFns[::ystandin1::YIDX_##name]))
// The driver's own wrapper of a row Mesa serves (it keeps what the vendor calls answer from), or
// null for a row that goes to Mesa as it is.
YFn objectWrapper(int index);
// The driver's own answers of the object lists and buffer contents (gles1_objects.cpp).
void installObjectQueries(YFn* impl);
// Records error for the calling thread's context (kept until its next glGetError, the first one
// wins, as in GL).
void recordError(GLenum error);

// Mesa's error of the call just made: kept for the program, answered by its next glGetError.
inline bool mesaFailed() {
  GLenum e = YMESA1(glGetError)();
  if (e == GL_NO_ERROR) return false;
  recordError(e);
  return true;
}

// The driver's wrappers and answers of textures (gles1_textures.cpp): the images the program
// specified, their level parameters.
YFn textureWrapper(int index);
void installTextureQueries(YFn* impl);
// The texture bound for an image target (GL_TEXTURE_2D or a cube face) on the active unit, 0 for
// none; the image the driver knows of it at level, null for none.
GLuint boundTexture(GLenum target);
const TextureImage* findImage(const Objects& objects, GLenum target, GLint level);
// Texel read-back (gles1_readback.cpp).
void installReadback(YFn* impl);
// The level of texture for target read as RGBA / GL_UNSIGNED_BYTE, from Mesa or from the kept
// copy (width x height x 4 bytes); false when neither can tell it.
bool readImageRgba(GLuint texture, GLenum target, GLint level, const TextureImage& image, std::vector<uint8_t>* rgba);
// Forgets the errors of the driver's own calls.
void dropOwnErrors();
// Texture overrides (gles1_overrides.cpp): the override call, and the wrappers of the calls
// that set what an override covers.
void installOverrides(YFn* impl);
YFn overrideWrapper(int index);
// The vendor state's calls and the wrappers of the queries and switches that answer it.
void installVendorState(YFn* impl);
YFn vendorWrapper(int index);
// A new level 0 of an overridden 2D texture takes its size override again.
void reapplySizeOverride(GLuint name, TextureInfo& t);

// What the public entry points call: the driver exports (target 0) or the shims (target 1).
extern std::atomic<const YFn*> g_active;

// A public entry point called on a thread without a GL ES 1 context of this driver: the GL ES 2/3
// stand-in's entry of that name when it is in the process (it serves the thread's GL ES 2/3
// context), else Mesa's GL ES 1 function (GL without a context), else nothing.
YFn handOver(int index);

}  // namespace ystandin1

#endif

// The GL ES 2/3 layer's utilities: enum sizes, bound-object and program queries, uniform values,
// the index span, the client vertex arrays and the invalid texture. The statistics replies are in
// ygl2tools_util_replies.cpp, the API records and the object reports in ygl2tools_util_reports.cpp.
//
// Name scratch space is per call (a stack buffer, the heap for long names), so shims on several
// threads never share it. Everything the driver does not write is zero before it goes out.
#include "ygl2tools_util.h"

#include <stdio.h>
#include <string.h>

#include "hwx.h"
#include "ygl2tools_pixels.h"
#include "ygl2tools_record.h"

namespace {

constexpr uint32_t kNoLocation = 0xFFFFFFFFu;

using Table = _YGL2ToolsDriverTable;

// One integer of a vertex attribute; 0 when the driver does not answer.
GLint attribInt(const YGL2Driver& drv, GLuint index, GLenum pname) {
  GLint value = 0;
  drv.glGetVertexAttribiv(index, pname, &value);
  return value;
}

// A zeroed byte area: on the stack when small, from the heap otherwise (null on failure).
class Scratch {
 public:
  explicit Scratch(size_t bytes) : size_(bytes) {
    data_ = bytes <= sizeof(local_) ? local_ : static_cast<char*>(os_calloc(1, bytes));
    if (data_ == local_) memset(local_, 0, sizeof(local_));
    if (!data_) size_ = 0;
  }
  ~Scratch() {
    if (data_ != local_) os_free(data_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  char* data() { return data_; }
  size_t size() const { return size_; }

 private:
  char local_[256];
  char* data_;
  size_t size_;
};

// a x b x c in 64 bits; false when it does not fit.
bool mul3(uint64_t a, uint64_t b, uint64_t c, uint64_t* out) {
  uint64_t ab;
  return !__builtin_mul_overflow(a, b, &ab) && !__builtin_mul_overflow(ab, c, out);
}

uint32_t fit32(uint64_t bytes) { return bytes > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(bytes); }

// Blocks of `block` texels covering `size` texels (the block dimension rule, without its 31-bit
// limit on the size).
uint64_t ceilDiv(uint32_t size, uint32_t block) { return block ? (uint64_t(size) + block - 1) / block : 0; }

// Bytes per pixel of an uncompressed (format, type) pair; 0 for a pair without a size. Unlike the
// API record's rule (ygl2ToolsTexBytesPerPixel): GL_BYTE is one byte a component, GL_BGRA_EXT has
// four components, a packed type sizes only the formats it packs, and depth formats have sizes
// only with their own types.
uint32_t bytesPerPixel(uint32_t format, uint32_t type) {
  switch (format) {
    case GL_DEPTH_COMPONENT:
      if (type == GL_UNSIGNED_SHORT) return 2;
      if (type == GL_UNSIGNED_INT || type == GL_FLOAT) return 4;
      return 0;
    case GL_DEPTH_STENCIL:
      return type == GL_UNSIGNED_INT_24_8 ? 4 : 0;
    default:
      break;
  }
  const uint32_t components = format == GL_BGRA_EXT ? 4 : ygl2ColorComponents(format);
  if (const uint32_t packed = ygl2PackedTypeBytes(type)) {
    const bool packsRGB = type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_INT_2_10_10_10_REV ||
                          type == GL_UNSIGNED_INT_10F_11F_11F_REV || type == GL_UNSIGNED_INT_5_9_9_9_REV;
    const bool packsRGBA = type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1 ||
                           type == GL_UNSIGNED_INT_2_10_10_10_REV;
    return (components == 3 && packsRGB) || (components == 4 && packsRGBA) ? packed : 0;
  }
  return components * (type == GL_BYTE ? 1 : ygl2ComponentBytes(type));
}

uint32_t indexWidth(uint32_t type) {
  switch (type) {
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_UNSIGNED_SHORT:
      return 2;
    case GL_UNSIGNED_INT:
      return 4;
    default:
      return 0;
  }
}

// The active attributes of a program, with the name room their queries need.
struct Attributes {
  GLint count = 0;
  GLint nameRoom = 1;
  Attributes(const YGL2Driver& drv, uint32_t program) {
    if (!program) return;
    count = ygl2ToolsUtilProgramInt(drv, program, GL_ACTIVE_ATTRIBUTES);
    const GLint longest = ygl2ToolsUtilProgramInt(drv, program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH);
    nameRoom = longest > 0 ? longest : 1;
  }
};

uint32_t attributeLocation(const YGL2Driver& drv, uint32_t program, const Attributes& attributes, int32_t index) {
  // Without the name query no name is asked for its location; a driver without the location query
  // answers -1, which is kNoLocation.
  if (!program || index < 0 || index >= attributes.count || !drv.has(&Table::glGetActiveAttrib)) return kNoLocation;
  Scratch name(static_cast<size_t>(attributes.nameRoom) + 1);
  if (!name.data()) return kNoLocation;
  GLsizei length = 0;
  GLint size = 0;
  GLenum type = 0;
  drv.glGetActiveAttrib(program, static_cast<GLuint>(index), attributes.nameRoom, &length, &size, &type, name.data());
  name.data()[name.size() - 1] = 0;
  return static_cast<uint32_t>(drv.glGetAttribLocation(program, name.data()));
}

// Visits each enabled attribute array of the program's active attributes: fn(location, buffer).
template <typename Fn>
void forEachEnabledAttribute(const YGL2Driver& drv, uint32_t program, Fn fn) {
  const Attributes attributes(drv, program);
  const GLint maxAttribs = drv.integer(GL_MAX_VERTEX_ATTRIBS);
  for (GLint i = 0; i < attributes.count; ++i) {
    const uint32_t location = attributeLocation(drv, program, attributes, i);
    if (location == kNoLocation || static_cast<int64_t>(location) >= maxAttribs) continue;
    if (!attribInt(drv, location, GL_VERTEX_ATTRIB_ARRAY_ENABLED)) continue;
    fn(location, static_cast<uint32_t>(attribInt(drv, location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING)));
  }
}

// Reads the values at one location by the base type into `out` (room for the driver's answer).
void readUniform(const YGL2Driver& drv, uint32_t program, GLint location, uint32_t baseType, void* out) {
  switch (baseType) {
    case GL_FLOAT:
      drv.glGetUniformfv(program, location, static_cast<GLfloat*>(out));
      break;
    case GL_INT:
    case GL_BOOL:
      drv.glGetUniformiv(program, location, static_cast<GLint*>(out));
      break;
    case GL_UNSIGNED_INT:
      drv.glGetUniformuiv(program, location, static_cast<GLuint*>(out));
      break;
    default:
      break;
  }
}

// The largest of `count` indices; with skipRestart the all-bits-set index does not count. Also
// says whether that index was seen and whether any other was.
struct IndexScan {
  uint32_t largest = 0;
  bool sawRestart = false;
  bool sawVertex = false;
};

template <typename T>
IndexScan scanIndices(const void* data, uint64_t count, bool skipRestart) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const T restart = static_cast<T>(~T(0));
  T largest = 0;
  IndexScan scan;
  for (uint64_t i = 0; i < count; ++i) {
    T v;
    memcpy(&v, p + i * sizeof(T), sizeof(T));  // the application's indices need not be aligned
    if (v == restart) {
      scan.sawRestart = true;
      if (skipRestart) continue;
    }
    scan.sawVertex = true;
    if (v > largest) largest = v;
  }
  scan.largest = largest;
  return scan;
}

IndexScan scanIndicesOf(uint32_t width, const void* data, uint64_t count, bool skipRestart) {
  switch (width) {
    case 1:
      return scanIndices<uint8_t>(data, count, skipRestart);
    case 2:
      return scanIndices<uint16_t>(data, count, skipRestart);
    default:
      return scanIndices<uint32_t>(data, count, skipRestart);
  }
}

// Whether the context restarts primitives at the all-bits-set index. Only asked when such an
// index was seen; a GL ES 2 context has no such switch (and asking would leave it an error).
bool restartEnabled(_YGL2ToolsState* instance, const YGL2Driver& drv) {
  return ygl2ToolsContextIsES3(instance, drv) && drv.glIsEnabled(GL_PRIMITIVE_RESTART_FIXED_INDEX) != GL_FALSE;
}

}  // namespace

bool ygl2ToolsContextIsES3(_YGL2ToolsState* instance, const YGL2Driver& drv) {
  // The version string does not change for a context's life: it is read and parsed once.
  if (instance && instance->esMajor) return instance->esMajor >= 3;
  const char* version = reinterpret_cast<const char*>(drv.glGetString(GL_VERSION));
  const char* es = version ? strstr(version, "OpenGL ES ") : nullptr;
  const uint8_t major = es && es[10] >= '1' && es[10] <= '9' ? static_cast<uint8_t>(es[10] - '0') : 0;
  if (instance && major) instance->esMajor = major;
  return major >= 3;
}

// ---- enum and size routines ----

uint32_t ygl2ToolsUtilGetVtxAttribWidth(uint32_t type) {
  // The pixel component sizes, and the attribute-only types.
  switch (type) {
    case GL_BYTE:
      return 1;
    case GL_FIXED:
    case GL_UNSIGNED_INT_10_10_10_2_OES:
    case GL_INT_10_10_10_2_OES:
      return 4;
    default:
      return ygl2ComponentBytes(type);
  }
}

uint32_t ygl2ToolsUtilGetUniformTypeInfo(uint32_t type, uint32_t* baseType, uint32_t* rows, uint32_t* columns) {
  uint32_t b = 0, r = 0, c = 0;
  switch (type) {
#define Y_GL2_UNIFORM_TYPE(t, base, nrows, ncolumns, setter) \
  case t:                                                    \
    b = base;                                                \
    r = nrows;                                               \
    c = ncolumns;                                            \
    break;
#include "ygl2tools_util_tables.def"
    default:
      return 0;
  }
  if (baseType) *baseType = b;
  if (rows) *rows = r;
  if (columns) *columns = c;
  return 1;
}

int32_t ygl2ToolsUtilGetASTCBlockDimension(int32_t size, int32_t block) {
  if (block <= 0 || size <= 0) return 0;
  return static_cast<int32_t>((static_cast<int64_t>(size) + block - 1) / block);
}

uint32_t ygl2ToolsUtilGetTextureSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                                     uint32_t internalFormat, uint32_t type) {
  const uint32_t depthOr1 = depth ? depth : 1;
  uint64_t texels = 0;
  switch (internalFormat) {
#define Y_GL2_PALETTE_FORMAT(f, bits, paletteBytes, ...) \
  case f:                                               \
    if (!mul3(width, height, depth, &texels)) return 0; \
    return fit32(paletteBytes + (bits == 4 ? (texels + 1) / 2 : texels));
#define Y_GL2_BLOCK_FORMAT(f, bw, bh, bd, bytes, ...)                                                                   \
  case f:                                                                                                              \
    if (!mul3(ceilDiv(width, bw), ceilDiv(height, bh), bd == 1 ? depthOr1 : ceilDiv(depthOr1, bd), &texels)) return 0; \
    return texels > 0xFFFFFFFFull / bytes ? 0 : fit32(texels * bytes);
#include "ygl2tools_util_tables.def"
    default:
      break;
  }
  const uint32_t bpp = bytesPerPixel(format, type);
  uint64_t pixels = 0;
  if (!bpp || !mul3(width, height, depth, &pixels) || pixels > 0xFFFFFFFFull / bpp) return 0;
  return fit32(pixels * bpp);
}

uint64_t ygl2ToolsUtilGetIndexArraySize(int64_t count, uint32_t type) {
  const uint32_t width = indexWidth(type);
  if (count <= 0 || !width || static_cast<uint64_t>(count) > UINT64_MAX / width) return 0;
  return static_cast<uint64_t>(count) * width;
}

// ---- driver queries ----

uint32_t ygl2ToolsUtilGetVtxArrayEnabled(_YGL2ToolsState* instance, uint32_t index) {
  return attribInt(ygl2ToolsDriverOf(instance), index, GL_VERTEX_ATTRIB_ARRAY_ENABLED) != 0 ? 1 : 0;
}

uint32_t ygl2ToolsUtilGetVtxAttribLocationFromIndex(_YGL2ToolsState* instance, uint32_t program, int32_t index) {
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  if (!program) return kNoLocation;
  return attributeLocation(drv, program, Attributes(drv, program), index);
}

uint32_t ygl2ToolsUtilGetProgramLinkStatus(_YGL2ToolsState* instance, uint32_t program) {
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  if (!program) return 0;
  return ygl2ToolsUtilProgramInt(drv, program, GL_LINK_STATUS) != 0 ? 1 : 0;
}

uint32_t ygl2ToolsCurrentProgram(_YGL2ToolsState* instance) {
  if (!instance) return 0;
  const uint32_t selections = ygl2ToolsShimSelections();
  if (instance->currentProgramSelection == selections) return instance->currentProgram;
  // Without a table the current program answers 0.
  instance->currentProgram = static_cast<uint32_t>(ygl2ToolsDriverOf(instance).integer(GL_CURRENT_PROGRAM));
  instance->currentProgramSelection = selections;
  return instance->currentProgram;
}

void ygl2ToolsUseProgram(_YGL2ToolsState* instance, uint32_t program) {
  if (!instance) return;
  ygl2ToolsForgetCurrentProgram(instance);
  ygl2ToolsDriverOf(instance).glUseProgram(program);
}

namespace {

// The application's program for the current one: a bound override program stands for it.
uint32_t applicationProgramOf(_YGL2ToolsState* instance, uint32_t current) {
  // The binding lookup only matters while an override program can be bound.
  if (!current || !ygl2ToolsObjectsAnyOverrideActive(instance->objects)) return current;
  uint32_t overrideProgram = 0, applicationProgram = 0;
  if (ygl2ToolsObjectsProgramBinding(instance->objects, current, &overrideProgram, &applicationProgram) &&
      overrideProgram == current && applicationProgram)
    return applicationProgram;
  return current;
}

}  // namespace

uint32_t ygl2ToolsUtilGetBoundProgram(_YGL2ToolsState* instance) {
  // Without a table (or an instance) the current program answers 0.
  return applicationProgramOf(instance, static_cast<uint32_t>(ygl2ToolsDriverOf(instance).integer(GL_CURRENT_PROGRAM)));
}

uint32_t ygl2ToolsShimBoundProgram(_YGL2ToolsState* instance) {
  return applicationProgramOf(instance, ygl2ToolsCurrentProgram(instance));
}

uint32_t ygl2ToolsUtilGetBoundTexture(_YGL2ToolsState* instance, uint32_t target) {
  GLenum binding = 0;
  switch (target) {
    case GL_TEXTURE_2D:
      binding = GL_TEXTURE_BINDING_2D;
      break;
    case GL_TEXTURE_3D:
      binding = GL_TEXTURE_BINDING_3D;
      break;
    case GL_TEXTURE_2D_ARRAY:
      binding = GL_TEXTURE_BINDING_2D_ARRAY;
      break;
    case GL_TEXTURE_CUBE_MAP:
    case GL_TEXTURE_CUBE_MAP_POSITIVE_X:
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_X:
    case GL_TEXTURE_CUBE_MAP_POSITIVE_Y:
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_Y:
    case GL_TEXTURE_CUBE_MAP_POSITIVE_Z:
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_Z:
      binding = GL_TEXTURE_BINDING_CUBE_MAP;
      break;
    case GL_TEXTURE_EXTERNAL_OES:
      binding = GL_TEXTURE_BINDING_EXTERNAL_OES;
      break;
    default:
      return 0;
  }
  return static_cast<uint32_t>(ygl2ToolsDriverOf(instance).integer(binding));
}

uint32_t ygl2ToolsUtilGetBoundVBO(_YGL2ToolsState* instance, uint32_t target) {
  GLenum binding = 0;
  switch (target) {
    case GL_ARRAY_BUFFER:
      binding = GL_ARRAY_BUFFER_BINDING;
      break;
    case GL_ELEMENT_ARRAY_BUFFER:
      binding = GL_ELEMENT_ARRAY_BUFFER_BINDING;
      break;
    case GL_PIXEL_PACK_BUFFER:
      binding = GL_PIXEL_PACK_BUFFER_BINDING;
      break;
    case GL_PIXEL_UNPACK_BUFFER:
      binding = GL_PIXEL_UNPACK_BUFFER_BINDING;
      break;
    case GL_UNIFORM_BUFFER:
      binding = GL_UNIFORM_BUFFER_BINDING;
      break;
    case GL_TRANSFORM_FEEDBACK_BUFFER:
      binding = GL_TRANSFORM_FEEDBACK_BUFFER_BINDING;
      break;
    case GL_COPY_READ_BUFFER:
    case GL_COPY_WRITE_BUFFER:
      binding = target;
      break;
    default:
      return 0;
  }
  return static_cast<uint32_t>(ygl2ToolsDriverOf(instance).integer(binding));
}

void ygl2ToolsUtilClassifyVertexAttribs(_YGL2ToolsState* instance, uint8_t* fromBuffer, uint8_t* fromClient) {
  const uint32_t program = ygl2ToolsUtilGetBoundProgram(instance);
  if (!program) return;
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  uint8_t buffer = 0, client = 0;
  forEachEnabledAttribute(drv, program, [&](uint32_t, uint32_t bound) { (bound ? buffer : client) = 1; });
  if (fromBuffer) *fromBuffer = buffer;
  if (fromClient) *fromClient = client;
}

uint32_t ygl2ToolsUtilGetUniformData(_YGL2ToolsState* instance, uint32_t program, uint32_t index, void* values,
                                     int32_t* location, uint32_t* rows, uint32_t* columns, uint32_t* baseType) {
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  if (!program) return 0;
  const GLint active = ygl2ToolsUtilProgramInt(drv, program, GL_ACTIVE_UNIFORMS);
  if (active <= 0 || static_cast<int64_t>(index) >= active) return 0;
  const GLint longest = ygl2ToolsUtilProgramInt(drv, program, GL_ACTIVE_UNIFORM_MAX_LENGTH);
  // Room for the name, "[k]" with up to 13 characters and the terminator.
  const GLint room = (longest > 0 ? longest : 1) + 15;
  Scratch name(static_cast<size_t>(room) + 1);
  if (!name.data()) return 0;
  GLsizei length = 0;
  GLint arraySize = 0;
  GLenum type = 0;
  // A driver without the name query leaves the type 0, one without the location query answers -1:
  // either way the answer is 0.
  drv.glGetActiveUniform(program, index, room - 15, &length, &arraySize, &type, name.data());
  name.data()[room - 15] = 0;
  const GLint first = drv.glGetUniformLocation(program, name.data());
  if (first == -1) return 0;
  uint32_t base = 0, r = 0, c = 0;
  if (!ygl2ToolsUtilGetUniformTypeInfo(type, &base, &r, &c) || arraySize < 1) return 0;
  const uint64_t elementBytes = static_cast<uint64_t>(r) * c * 4;
  const uint32_t size = fit32(elementBytes * static_cast<uint64_t>(arraySize));
  if (!size) return 0;
  if (location) *location = first;
  if (rows) *rows = r;
  if (columns) *columns = c;
  if (baseType) *baseType = base;
  if (!values) return size;
  // An element the driver does not answer for goes out as zero bytes.
  memset(values, 0, size);
  uint8_t* out = static_cast<uint8_t*>(values);
  if (arraySize == 1) {
    readUniform(drv, program, first, base, out);
    return size;
  }
  char* n = name.data();
  size_t stem = strnlen(n, static_cast<size_t>(room - 15));
  if (stem >= 3 && memcmp(n + stem - 3, "[0]", 3) == 0) stem -= 3;
  for (GLint k = 0; k < arraySize; ++k) {
    snprintf(n + stem, 15, "[%i]", static_cast<int>(k));
    const GLint at = drv.glGetUniformLocation(program, n);
    if (at != -1) readUniform(drv, program, at, base, out + static_cast<uint64_t>(k) * elementBytes);
  }
  return size;
}

uint32_t ygl2ToolsUtilGetIndexSpan(_YGL2ToolsState* instance, int32_t count, uint32_t type, const void* indices) {
  const uint32_t width = indexWidth(type);
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  // Without a table nothing is read, not even a span of 1 for no indices.
  if (!width || !drv.loaded()) return 0;
  const void* data = ygl2ToolsDrvLockIndexBufferPtr(instance->drv, reinterpret_cast<uintptr_t>(indices));
  uint32_t span = 0;
  if (count < 1) {
    span = 1;
  } else if (data) {
    uint64_t readable = static_cast<uint64_t>(count);
    // With an element array buffer bound the indices are an offset into it: read the buffer's
    // own bytes only.
    if (drv.integer(GL_ELEMENT_ARRAY_BUFFER_BINDING) != 0) {
      GLint bufferSize = 0;
      drv.glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &bufferSize);
      const uint64_t offset = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(indices));
      const uint64_t bytes = bufferSize > 0 ? static_cast<uint64_t>(bufferSize) : 0;
      const uint64_t room = offset < bytes ? (bytes - offset) / width : 0;
      if (room < readable) readable = room;
    }
    if (readable) {
      IndexScan scan = scanIndicesOf(width, data, readable, false);
      // While primitives restart at the all-bits-set index, that index names no vertex.
      if (scan.sawRestart && restartEnabled(instance, drv)) scan = scanIndicesOf(width, data, readable, true);
      span = scan.sawVertex ? scan.largest + 1 : 0;
    }
  }
  ygl2ToolsDrvUnlockIndexBufferPtr();
  return span;
}

// ---- the client vertex arrays and the invalid texture ----

void ygl2ToolsUtilSendVertexArrays(_YGL2ToolsState* instance, uint32_t mask, int32_t first, int32_t count) {
  uint8_t fromBuffer = 0, fromClient = 0;
  ygl2ToolsUtilClassifyVertexAttribs(instance, &fromBuffer, &fromClient);
  const uint8_t mixed = fromBuffer && fromClient ? 1 : 0;
  const uint32_t program = ygl2ToolsUtilGetBoundProgram(instance);
  if (!program) return;
  forEachEnabledAttribute(ygl2ToolsDriverOf(instance), program, [&](uint32_t location, uint32_t bound) {
    if (!bound) ygl2ToolsStateSendVertexAttributeData(mask, instance, location, first, count, mixed);
  });
}

void ygl2ToolsUtilLoadInvalidTexture(_YGL2ToolsState* instance, uint32_t target) {
  const YGL2Driver drv = ygl2ToolsDriverOf(instance);
  const uint32_t white = 0xFFFFFFFFu;
  switch (target) {
    case GL_TEXTURE_2D:
      drv.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white);
      break;
    case GL_TEXTURE_CUBE_MAP:
      for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face)
        drv.glTexImage2D(face, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white);
      break;
    case GL_TEXTURE_3D:
      drv.glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white);
      break;
    default:
      return;
  }
  drv.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  drv.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

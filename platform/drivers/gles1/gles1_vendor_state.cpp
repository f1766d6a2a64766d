// State the vendor's GL ES 1 has and Mesa's does not, kept by the stand-in GL ES 1 driver so that
// the program's calls and queries of it succeed: OES_matrix_palette (the palette matrices, the
// current one, the matrix-index and weight arrays, kept and answered but not drawn), the vendor
// capability 0x8C9F and the vendor float 0x998D (answered 0), the blend colour 0x8005 that GL ES 1
// has no call to set (answered 0, 0, 0, 0), the vendor's array types
// 0x8C96-0x8C98 (given to Mesa as types of the same size). Everything else goes to Mesa.
#include <string.h>

#include <vector>

#include "gles1_standin_internal.h"

namespace ystandin1 {

namespace {

constexpr GLenum kVendorCapability = 0x8C9F, kVendorFloat = 0x998D, kBlendColor = 0x8005;

VendorState* vendor() { return t_current ? &t_current->objects->vendor : nullptr; }

bool* capabilityOf(VendorState* v, GLenum cap) {
  if (!v) return nullptr;
  if (cap == GL_MATRIX_PALETTE_OES) return &v->matrixPalette;
  if (cap == kVendorCapability) return &v->vendorCapability;
  return nullptr;
}

VendorArray* arrayOf(VendorState* v, GLenum array) {
  if (!v) return nullptr;
  if (array == GL_MATRIX_INDEX_ARRAY_OES) return &v->matrixIndex;
  if (array == GL_WEIGHT_ARRAY_OES) return &v->weight;
  return nullptr;
}

void currentMatrix(const VendorState& v, GLfloat out[16]) {
  if (v.paletteSet[v.currentPalette]) {
    memcpy(out, v.palette[v.currentPalette], sizeof v.palette[0]);
    return;
  }
  for (int i = 0; i < 16; ++i) out[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

// ---- the vendor's array types: 0x8C96 of one byte, 0x8C97 and 0x8C98 of two ----

constexpr GLenum kVendorByteType = 0x8C96, kVendorShortType1 = 0x8C97, kVendorShortType2 = 0x8C98;

bool isVendorType(GLenum type) { return type >= kVendorByteType && type <= kVendorShortType2; }

// The key of an array's type query: texture coordinates per client texture unit.
uint32_t typeKey(GLenum typeQuery) {
  if (typeQuery != GL_TEXTURE_COORD_ARRAY_TYPE) return typeQuery;
  GLint unit = GL_TEXTURE0;
  YMESA1(glGetIntegerv)(GL_CLIENT_ACTIVE_TEXTURE, &unit);
  return typeQuery | static_cast<uint32_t>(unit - GL_TEXTURE0 + 1) << 24;
}

// Mesa's call of an array with a vendor type: the first type of the same size Mesa takes for
// that array, with the program's stride made explicit; a byte type where Mesa has no two-byte
// type reads the first byte of each component only, never past the program's data. When Mesa
// takes none, the array is refused with Mesa's error.
template <typename F>
void pointer(GLenum typeQuery, GLint size, GLenum type, GLsizei stride, F call) {
  VendorState* v = vendor();
  if (!v || !isVendorType(type)) {
    call(type, stride);
    if (v && !mesaFailed()) v->vendorTypes.erase(typeKey(typeQuery));
    return;
  }
  if (size <= 0 || stride < 0) return recordError(GL_INVALID_VALUE);
  mesaFailed();  // the program's error stays the program's
  const GLsizei bytes = type == kVendorByteType ? 1 : 2;
  const GLsizei step = stride ? stride : size * bytes;
  const GLenum candidates[] = {GLenum(bytes == 1 ? GL_BYTE : GL_SHORT), GLenum(bytes == 1 ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT),
                               GL_BYTE, GL_UNSIGNED_BYTE};
  GLenum first = GL_NO_ERROR;
  for (GLenum substitute : candidates) {
    call(substitute, step);
    const GLenum e = YMESA1(glGetError)();
    if (e == GL_NO_ERROR) {
      v->vendorTypes[typeKey(typeQuery)] = type;
      return;
    }
    if (first == GL_NO_ERROR) first = e;
  }
  dropOwnErrors();
  recordError(first);  // Mesa refused the array itself (its size), whatever the type
}

void own_glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
  pointer(GL_VERTEX_ARRAY_TYPE, size, type, stride, [&](GLenum t, GLsizei s) { YMESA1(glVertexPointer)(size, t, s, p); });
}
void own_glNormalPointer(GLenum type, GLsizei stride, const void* p) {
  pointer(GL_NORMAL_ARRAY_TYPE, 3, type, stride, [&](GLenum t, GLsizei s) { YMESA1(glNormalPointer)(t, s, p); });
}
void own_glColorPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
  pointer(GL_COLOR_ARRAY_TYPE, size, type, stride, [&](GLenum t, GLsizei s) { YMESA1(glColorPointer)(size, t, s, p); });
}
void own_glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
  pointer(GL_TEXTURE_COORD_ARRAY_TYPE, size, type, stride,
          [&](GLenum t, GLsizei s) { YMESA1(glTexCoordPointer)(size, t, s, p); });
}

// The values of a query the driver answers itself; false for one Mesa answers.
bool ownValues(GLenum pname, std::vector<double>* out) {
  VendorState* v = vendor();
  if (!v) return false;
  auto one = [&](double x) { out->assign(1, x); };
  if (pname == GL_VERTEX_ARRAY_TYPE || pname == GL_NORMAL_ARRAY_TYPE || pname == GL_COLOR_ARRAY_TYPE ||
      pname == GL_TEXTURE_COORD_ARRAY_TYPE) {
    auto found = v->vendorTypes.find(typeKey(pname));
    if (found == v->vendorTypes.end()) return false;
    return one(found->second), true;
  }
  auto arrayQuery = [&](const VendorArray& a, GLenum size, GLenum type, GLenum stride, GLenum buffer) {
    if (pname == size) return one(a.size), true;
    if (pname == type) return one(a.type), true;
    if (pname == stride) return one(a.stride), true;
    if (pname == buffer) return one(a.buffer), true;
    return false;
  };
  switch (pname) {
    case GL_MATRIX_PALETTE_OES: {
      // The current palette matrix (its enable flag is glIsEnabled's).
      GLfloat m[16];
      currentMatrix(*v, m);
      out->assign(m, m + 16);
      return true;
    }
    case kVendorCapability:
      return one(v->vendorCapability), true;
    case kVendorFloat:
      return one(0), true;
    case kBlendColor:
      return out->assign(4, 0.0), true;
    case GL_CURRENT_PALETTE_MATRIX_OES:
      return one(v->currentPalette), true;
    case GL_MAX_PALETTE_MATRICES_OES:
      return one(VendorState::kPaletteMatrices), true;
    case GL_MAX_VERTEX_UNITS_OES:
      return one(4), true;
    case GL_MATRIX_INDEX_ARRAY_OES:
      return one(v->matrixIndex.enabled), true;
    case GL_WEIGHT_ARRAY_OES:
      return one(v->weight.enabled), true;
    default:
      break;
  }
  return arrayQuery(v->matrixIndex, GL_MATRIX_INDEX_ARRAY_SIZE_OES, GL_MATRIX_INDEX_ARRAY_TYPE_OES,
                    GL_MATRIX_INDEX_ARRAY_STRIDE_OES, GL_MATRIX_INDEX_ARRAY_BUFFER_BINDING_OES) ||
         arrayQuery(v->weight, GL_WEIGHT_ARRAY_SIZE_OES, GL_WEIGHT_ARRAY_TYPE_OES, GL_WEIGHT_ARRAY_STRIDE_OES,
                    GL_WEIGHT_ARRAY_BUFFER_BINDING_OES);
}

// ---- the switches ----

void own_glEnable(GLenum cap) {
  if (bool* flag = capabilityOf(vendor(), cap)) return void(*flag = true);
  YMESA1(glEnable)(cap);
}
void own_glDisable(GLenum cap) {
  if (bool* flag = capabilityOf(vendor(), cap)) return void(*flag = false);
  YMESA1(glDisable)(cap);
}
GLboolean own_glIsEnabled(GLenum cap) {
  if (bool* flag = capabilityOf(vendor(), cap)) return *flag ? GL_TRUE : GL_FALSE;
  if (VendorArray* a = arrayOf(vendor(), cap)) return a->enabled ? GL_TRUE : GL_FALSE;
  return YMESA1(glIsEnabled)(cap);
}
void own_glEnableClientState(GLenum array) {
  if (VendorArray* a = arrayOf(vendor(), array)) return void(a->enabled = true);
  YMESA1(glEnableClientState)(array);
}
void own_glDisableClientState(GLenum array) {
  if (VendorArray* a = arrayOf(vendor(), array)) return void(a->enabled = false);
  YMESA1(glDisableClientState)(array);
}

// ---- the queries ----

#define YSTANDIN_GET(name, type, convert)                              \
  void own_##name(GLenum pname, type* data) {                          \
    std::vector<double> values;                                        \
    if (!ownValues(pname, &values)) return YMESA1(name)(pname, data);  \
    if (!data) return recordError(GL_INVALID_VALUE);                   \
    for (size_t i = 0; i < values.size(); ++i) data[i] = convert;      \
  }
YSTANDIN_GET(glGetIntegerv, GLint, static_cast<GLint>(values[i]))
YSTANDIN_GET(glGetFloatv, GLfloat, static_cast<GLfloat>(values[i]))
YSTANDIN_GET(glGetBooleanv, GLboolean, static_cast<GLboolean>(values[i] != 0 ? GL_TRUE : GL_FALSE))
YSTANDIN_GET(glGetFixedv, GLfixed, static_cast<GLfixed>(values[i] * 65536.0))
#undef YSTANDIN_GET

void own_glGetPointerv(GLenum pname, void** params) {
  VendorState* v = vendor();
  const VendorArray* a = !v ? nullptr
                         : pname == GL_MATRIX_INDEX_ARRAY_POINTER_OES ? &v->matrixIndex
                         : pname == GL_WEIGHT_ARRAY_POINTER_OES       ? &v->weight
                                                                      : nullptr;
  if (!a) return YMESA1(glGetPointerv)(pname, params);
  if (!params) return recordError(GL_INVALID_VALUE);
  *params = const_cast<void*>(a->pointer);
}

// ---- OES_matrix_palette ----

void own_glCurrentPaletteMatrixOES(GLuint index) {
  VendorState* v = vendor();
  if (!v) return;
  if (index >= VendorState::kPaletteMatrices) return recordError(GL_INVALID_VALUE);
  v->currentPalette = index;
}

void own_glLoadPaletteFromModelViewMatrixOES() {
  VendorState* v = vendor();
  if (!v) return;
  mesaFailed();  // the program's error stays the program's
  YMESA1(glGetFloatv)(GL_MODELVIEW_MATRIX, v->palette[v->currentPalette]);
  v->paletteSet[v->currentPalette] = true;
}

void setArray(VendorArray* a, GLint size, GLenum type, GLsizei stride, const void* pointer, GLint maxSize,
              std::initializer_list<GLenum> types) {
  if (!a) return;
  if (size <= 0 || size > maxSize || stride < 0) return recordError(GL_INVALID_VALUE);
  bool known = false;
  for (GLenum t : types) known = known || t == type;
  if (!known) return recordError(GL_INVALID_ENUM);
  a->size = size;
  a->type = type;
  a->stride = stride;
  a->pointer = pointer;
  YMESA1(glGetIntegerv)(GL_ARRAY_BUFFER_BINDING, &a->buffer);
}

void own_glMatrixIndexPointerOES(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  VendorState* v = vendor();
  setArray(v ? &v->matrixIndex : nullptr, size, type, stride, pointer, 4, {GL_UNSIGNED_BYTE});
}

void own_glWeightPointerOES(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  VendorState* v = vendor();
  setArray(v ? &v->weight : nullptr, size, type, stride, pointer, 4, {GL_FIXED, GL_FLOAT});
}

}  // namespace

YFn vendorWrapper(int index) {
  switch (index) {
#define YSTANDIN_WRAP(name) \
  case YIDX_##name:         \
    return reinterpret_cast<YFn>(&own_##name);
    YSTANDIN_WRAP(glEnable)
    YSTANDIN_WRAP(glDisable)
    YSTANDIN_WRAP(glIsEnabled)
    YSTANDIN_WRAP(glEnableClientState)
    YSTANDIN_WRAP(glDisableClientState)
    YSTANDIN_WRAP(glGetIntegerv)
    YSTANDIN_WRAP(glGetFloatv)
    YSTANDIN_WRAP(glGetBooleanv)
    YSTANDIN_WRAP(glGetFixedv)
    YSTANDIN_WRAP(glGetPointerv)
    YSTANDIN_WRAP(glVertexPointer)
    YSTANDIN_WRAP(glNormalPointer)
    YSTANDIN_WRAP(glColorPointer)
    YSTANDIN_WRAP(glTexCoordPointer)
#undef YSTANDIN_WRAP
    default:
      return nullptr;
  }
}

void installVendorState(YFn* impl) {
  impl[YIDX_glCurrentPaletteMatrixOES] = reinterpret_cast<YFn>(&own_glCurrentPaletteMatrixOES);
  impl[YIDX_glLoadPaletteFromModelViewMatrixOES] = reinterpret_cast<YFn>(&own_glLoadPaletteFromModelViewMatrixOES);
  impl[YIDX_glMatrixIndexPointerOES] = reinterpret_cast<YFn>(&own_glMatrixIndexPointerOES);
  impl[YIDX_glWeightPointerOES] = reinterpret_cast<YFn>(&own_glWeightPointerOES);
}

}  // namespace ystandin1

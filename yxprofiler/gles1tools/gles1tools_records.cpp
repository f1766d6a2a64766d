// The GL ES 1 state records, filled from the field table gles1tools_state_records.def, the whole
// context as one run of them, and the sizes and starts of what the shims send: texture images and
// client arrays.
#include <string.h>

#include "gles1tools_state.h"
#include "y3dtools_token_writer.h"

namespace {

// Reads live GL ES 1 state back from the driver into fixed-layout byte records, and works out how
// many bytes a texture upload or client array covers. A report looks up the record's size, clears
// the caller's buffer, selects the unit or matrix the record's index names, then walks the field
// table and queries each field with a matching id. The context writer repeats this for each row
// and index of the run and logs the results. The array helpers go through the same report, so they
// see the driver's state and keep no copy. Selectors switched for a query are put back before the
// report returns.
enum IndexKind : uint8_t { NONE, STORED, UNIT, CLIENT_UNIT, LIGHT, PLANE, PALETTE };
enum Query : uint8_t {
  FLAG, INT, FLOAT, POINTER, CONST, INDEX, MATRIX, LIGHT_, LIGHT_W, MATERIAL, ENV_INT, ENV_FLOAT, SPRITE, CLIP,
  LIGHTS_ON, ONE
};

struct Record {
  uint32_t id;
  uint16_t size;
  IndexKind index;
};
constexpr Record kRecords[] = {
#define Y_GL1_RECORD(id, size, index) {id, size, index},
#include "gles1tools_state_records.def"
};
static_assert(sizeof(kRecords) / sizeof(kRecords[0]) == 39, "39 state records");

// A negative unit means the field is read without switching the active texture unit. For a CONST
// field, pname is itself the value stored.
struct Field {
  uint32_t id;
  uint16_t offset;
  Query query;
  uint8_t count;
  int8_t unit;
  GLenum pname;
};
// Unscoped enumerators share one scope, so LIGHT already names the index kind. This macro turns
// LIGHT in the table's query column into LIGHT_ for this expansion only.
#define LIGHT LIGHT_
constexpr Field kFields[] = {
#define Y_GL1_FIELD(id, offset, query, pname, count, unit) {id, offset, query, count, unit, pname},
#include "gles1tools_state_records.def"
};
#undef LIGHT

constexpr const Record* findRecord(uint32_t id) {
  for (const Record& r : kRecords)
    if (r.id == id) return &r;
  return nullptr;
}

// Counts the span a field covers, gaps included: a ONE field with count 4 ends at 16 * 3 + 4 = 52
// bytes. A pointer takes 8 bytes whatever its count.
constexpr uint32_t fieldBytes(const Field& f) {
  switch (f.query) {
    case POINTER:
      return 8;
    case ONE:
      return 16u * (f.count - 1u) + 4u;
    default:
      return 4u * f.count;
  }
}

// Every field lies inside its record and reads at most 16 values.
constexpr bool fieldsFit() {
  for (const Field& f : kFields) {
    const Record* r = findRecord(f.id);
    // The count is tested before fieldBytes, where a count of 0 would wrap the ONE formula. The
    // limit of 16 matches the fv and iv buffers in fill.
    if (!r || f.count < 1 || f.count > 16 || f.offset + fieldBytes(f) > r->size) return false;
  }
  return true;
}
static_assert(fieldsFit(), "a state field lies outside its record");

// The bound is inclusive. Kinds without a limit get the largest 32-bit value, so no index is out
// of range for them.
uint32_t highestIndex(IndexKind kind) {
  switch (kind) {
    case UNIT:
    case CLIENT_UNIT:
      return 1;
    case LIGHT:
      return 7;
    case PLANE:
      return 5;
    case PALETTE:
      return 31;
    default:
      return 0xFFFFFFFFu;
  }
}

void put(uint8_t* record, uint32_t offset, uint32_t value) { memcpy(record + offset, &value, 4); }
void putF(uint8_t* record, uint32_t offset, float value) { memcpy(record + offset, &value, 4); }

GLint integer(const YGLDriver& drv, GLenum pname) {
  GLint v[4] = {0, 0, 0, 0};
  drv.glGetIntegerv(pname, v);
  return v[0];
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One field, the record's index made current where the record needs it.
void fill(const YGLDriver& drv, const Field& f, uint32_t index, bool inRange, uint8_t* record) {
  GLfloat fv[16] = {};
  GLint iv[16] = {};
  auto putFloats = [&] {
    for (uint32_t k = 0; k < f.count; ++k) putF(record, f.offset + 4 * k, fv[k]);
  };
  auto putInts = [&] {
    for (uint32_t k = 0; k < f.count; ++k) put(record, f.offset + 4 * k, static_cast<uint32_t>(iv[k]));
  };
  // These three queries come before the range test because they give a value even for an index out
  // of range.
  switch (f.query) {
    case CONST:
      put(record, f.offset, f.pname);
      return;
    case INDEX:
      put(record, f.offset, index);
      return;
    case MATRIX:
      // A matrix that cannot be queried is reported as identity, not as the zeros other fields
      // keep.
      if (inRange) drv.glGetFloatv(f.pname, fv);
      else memcpy(fv, kIdentity, sizeof fv);
      putFloats();
      return;
    default:
      break;
  }
  // Returning here leaves the field at the zeros yglToolsDrvReportState wrote first.
  if (!inRange) return;
  switch (f.query) {
    case FLAG:
      put(record, f.offset, drv.glIsEnabled(f.pname) ? 1u : 0u);
      break;
    case INT:
      drv.glGetIntegerv(f.pname, iv);
      putInts();
      break;
    case FLOAT:
      drv.glGetFloatv(f.pname, fv);
      putFloats();
      break;
    case POINTER: {
      void* p = nullptr;
      drv.glGetPointerv(f.pname, &p);
      // Widened to 64 bits so the field takes 8 bytes on 32-bit builds too, as fieldBytes assumes.
      const uint64_t v = reinterpret_cast<uintptr_t>(p);
      memcpy(record + f.offset, &v, 8);
      break;
    }
    case LIGHT_:
      drv.glGetLightfv(GL_LIGHT0 + index, f.pname, fv);
      putFloats();
      break;
    case LIGHT_W:
      drv.glGetLightfv(GL_LIGHT0 + index, f.pname, fv);
      // The driver returns the whole vector, but only its fourth component goes into the record.
      putF(record, f.offset, fv[3]);
      break;
    case MATERIAL:
      drv.glGetMaterialfv(GL_FRONT, f.pname, fv);
      putFloats();
      break;
    case ENV_INT:
      drv.glGetTexEnviv(GL_TEXTURE_ENV, f.pname, iv);
      putInts();
      break;
    case ENV_FLOAT:
      drv.glGetTexEnvfv(GL_TEXTURE_ENV, f.pname, fv);
      putFloats();
      break;
    case SPRITE:
      drv.glGetTexEnviv(GL_POINT_SPRITE_OES, f.pname, iv);
      putInts();
      break;
    case CLIP:
      drv.glGetClipPlanef(GL_CLIP_PLANE0 + index, fv);
      putFloats();
      break;
    case LIGHTS_ON: {
      uint32_t on = 0;
      // The result is a count, not a mask: lights 0 and 5 enabled give 2.
      for (GLenum l = GL_LIGHT0; l <= GL_LIGHT7; ++l) on += drv.glIsEnabled(l) ? 1u : 0u;
      put(record, f.offset, on);
      break;
    }
    case ONE:
      // Writes 1.0 at every 16th byte; the 12 bytes between two of them stay zero.
      for (uint32_t k = 0; k < f.count; ++k) putF(record, f.offset + 16 * k, 1.0f);
      break;
    default:
      break;
  }
}

// The unit, client unit or palette matrix an indexed record makes current, and its restoring.
struct IndexScope {
  const YGLDriver& drv;
  IndexKind kind;
  GLint saved = 0;
  bool changed = false;
  // Saves the application's selector before changing it. Lights and planes need no selector, since
  // their index goes into the query's enum, and an index out of range changes nothing.
  IndexScope(const YGLDriver& d, IndexKind k, uint32_t index, bool inRange) : drv(d), kind(k) {
    if (!inRange) return;
    switch (kind) {
      case UNIT:
        saved = integer(drv, GL_ACTIVE_TEXTURE);
        drv.glActiveTexture(GL_TEXTURE0 + index);
        changed = true;
        break;
      case CLIENT_UNIT:
        saved = integer(drv, GL_CLIENT_ACTIVE_TEXTURE);
        drv.glClientActiveTexture(GL_TEXTURE0 + index);
        changed = true;
        break;
      case PALETTE:
        saved = integer(drv, GL_CURRENT_PALETTE_MATRIX_OES);
        drv.glCurrentPaletteMatrixOES(index);
        changed = true;
        break;
      default:
        break;
    }
  }
  ~IndexScope() {
    if (!changed) return;
    if (kind == UNIT) drv.glActiveTexture(static_cast<GLenum>(saved));
    if (kind == CLIENT_UNIT) drv.glClientActiveTexture(static_cast<GLenum>(saved));
    if (kind == PALETTE) drv.glCurrentPaletteMatrixOES(static_cast<GLuint>(saved));
  }
};

// The context run: (id, first index, last index).
struct RunRow {
  uint32_t id;
  uint8_t first, last;
};
// Records are logged in this order. The list is separate from kRecords, so a new record joins the
// context only with a row here.
const RunRow kRun[] = {
    {0x03030002, 0, 0}, {0x03030003, 0, 0}, {0x03030004, 0, 0}, {0x03030005, 0, 0}, {0x03030006, 0, 0},
    {0x03030007, 0, 1}, {0x03030008, 0, 0}, {0x03030009, 0, 0}, {0x0303000A, 0, 0}, {0x0303000C, 0, 0},
    {0x0303000D, 0, 0}, {0x0303000E, 0, 1}, {0x0303000F, 0, 31}, {0x0303000B, 0, 0}, {0x03030010, 0, 0},
    {0x03030011, 0, 0}, {0x03030012, 0, 0}, {0x03030013, 0, 0}, {0x03030014, 0, 7}, {0x03030015, 0, 0},
    {0x03030016, 0, 0}, {0x03030017, 0, 0}, {0x03030018, 0, 0}, {0x03030019, 0, 0}, {0x0303001A, 0, 0},
    {0x0303001B, 0, 0}, {0x0303001C, 0, 0}, {0x0303001D, 0, 0}, {0x0303001E, 0, 0}, {0x0303001F, 0, 0},
    {0x03030020, 0, 0}, {0x03030021, 0, 0}, {0x03030022, 0, 0}, {0x03030024, 0, 1}, {0x03030023, 0, 0},
    {0x03030027, 0, 0}, {0x0303002A, 0, 0}, {0x0303002D, 0, 0}, {0x03030030, 0, 0},
};

// Must be at least the size of the largest record in kRun: the report clears and fills a whole
// record without knowing the buffer's length.
constexpr uint32_t kMaxRecord = 332;

// Bytes per element of a client array's type.
uint32_t typeBytes(uint32_t type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    case 0x8C96:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case 0x8C97:
    case 0x8C98:
      return 2;
    case GL_FLOAT:
    case GL_FIXED:
      return 4;
    default:
      return 0;
  }
}

// Filled as raw bytes by yglToolsDrvReportState, so the member order must match the array records'
// field offsets: six words, then the pointer at byte 24.
struct ArrayRecord {
  uint32_t unit, binding, enabled, components, type, stride;
  uint64_t pointer;
};
static_assert(sizeof(ArrayRecord) == 32, "client-array record is 32 bytes");

bool arrayRecord(_YGLToolsState* instance, uint32_t id, uint32_t unit, ArrayRecord* out) {
  if (id < YGL1_STATE_VERTEX_ARRAY || id > YGL1_STATE_WEIGHT_ARRAY) return false;
  return yglToolsDrvReportState(instance, id, unit, out);
}

// A stride of 0 means tightly packed. Three floats give an element of 12 bytes and a step of 12;
// with stride 16 the step is 16 and the element still 12.
uint64_t arrayStep(const ArrayRecord& r, uint64_t* element) {
  *element = static_cast<uint64_t>(r.components) * typeBytes(r.type);
  return r.stride != 0 ? r.stride : *element;
}

// Bytes per pixel of an uncompressed (format, type) pair; 0 for any other.
uint32_t pixelBytes(uint32_t format, uint32_t type) {
  struct Row {
    uint32_t format, type, bytes;
  };
  static const Row kRows[] = {
      {GL_RGBA, GL_UNSIGNED_BYTE, 4},        {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
      {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2}, {GL_RGBA, 0x8368, 4},
      {GL_RGBA, 0x8D61, 8},                  {GL_RGBA, GL_FLOAT, 16},
      {GL_RGB, GL_UNSIGNED_BYTE, 3},         {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
      {GL_RGB, 0x8368, 4},                   {GL_RGB, 0x8D61, 6},
      {GL_RGB, GL_FLOAT, 12},                {GL_ALPHA, GL_UNSIGNED_BYTE, 1},
      {GL_LUMINANCE, GL_UNSIGNED_BYTE, 1},   {GL_ALPHA, 0x8D61, 2},
      {GL_LUMINANCE, 0x8D61, 2},             {GL_ALPHA, GL_FLOAT, 4},
      {GL_LUMINANCE, GL_FLOAT, 4},           {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2},
      {GL_LUMINANCE_ALPHA, 0x8D61, 4},       {GL_LUMINANCE_ALPHA, GL_FLOAT, 8},
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2}, {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4},
      {0x84F9, 0x84FA, 4},                   {0x8BC7, 0x8BC8, 2},
      {0x8BC7, 0x8BC9, 2},                   {0x8BC7, 0x8BCA, 2},
      {0x8BC7, 0x8BCB, 2},                   {0x8BC7, 0x8FB9, 2},
  };
  for (const Row& r : kRows)
    if (r.format == format && r.type == type) return r.bytes;
  return 0;
}

}  // namespace

uint32_t yglToolsStateRecordSize(uint32_t id) {
  const Record* r = findRecord(id);
  return r ? r->size : 0;
}

// The caller's buffer must hold yglToolsStateRecordSize(id) bytes. An index out of range still
// returns true, with a mostly default record; false means an unknown id or a null buffer.
bool yglToolsDrvReportState(_YGLToolsState* instance, uint32_t id, uint32_t index, void* out) {
  const Record* r = findRecord(id);
  if (!r || !out) return false;
  uint8_t* record = static_cast<uint8_t*>(out);
  memset(record, 0, r->size);
  const YGLDriver drv = YGLDriver::current();
  const bool inRange = index <= highestIndex(r->index);
  // Declared after drv, which it refers to, so its destructor runs while drv still exists.
  IndexScope scope(drv, r->index, index, inRange);
  bool unitSaved = false;
  GLint active = GL_TEXTURE0;
  for (const Field& f : kFields) {
    if (f.id != id) continue;
    if (f.unit >= 0 && inRange) {
      // Saved only before the first switch; a later save would pick up a unit chosen by an earlier
      // field. The chosen unit stays active for the fields that follow, so the table's row order
      // matters.
      if (!unitSaved) active = integer(drv, GL_ACTIVE_TEXTURE);
      unitSaved = true;
      drv.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(f.unit));
    }
    fill(drv, f, index, inRange, record);
  }
  // Runs before the scope's destructor. For a UNIT record this returns to the record's own unit,
  // and the destructor then returns to the application's.
  if (unitSaved) drv.glActiveTexture(static_cast<GLenum>(active));
  (void)instance;
  return true;
}

void yglToolsWriteGLContext(uint32_t flags, _YGLToolsState* instance) {
  if (!instance || flags == 0) return;
  alignas(8) uint8_t record[kMaxRecord];
  for (const RunRow& row : kRun) {
    const uint32_t size = yglToolsStateRecordSize(row.id);
    // Both ends are inclusive, so the 39 rows give 80 records, 32 of them from the palette row.
    for (uint32_t index = row.first; index <= row.last; ++index) {
      yglToolsDrvReportState(instance, row.id, index, record);
      y3dToolsLogPieces(instance->core, flags, row.id, instance->instanceId, y3dPiece(record, size));
    }
  }
}

uint64_t yglToolsTexImageDataSize(uint32_t width, uint32_t height, uint32_t format, uint32_t type,
                                  uint32_t unpackAlignment) {
  const uint64_t bpp = pixelBytes(format, type);
  if (bpp == 0 || width == 0 || height == 0) return 0;
  const uint64_t align = unpackAlignment == 2 || unpackAlignment == 4 || unpackAlignment == 8 ? unpackAlignment : 1;
  const uint64_t row = static_cast<uint64_t>(width) * bpp;
  // Rounds the row up to the alignment: 5 RGB byte pixels are 15 bytes, so alignment 4 gives a
  // stride of 16.
  const uint64_t stride = (row + align - 1) / align * align;
  // The last row carries no padding. Two such rows take 16 + 15 = 31 bytes.
  const uint64_t bytes = stride * (height - 1u) + row;
  return bytes <= YGL1_MAX_DATA_BYTES ? bytes : 0;
}

uint64_t yglToolsArrayDataSize(_YGLToolsState* instance, uint32_t arrayRecordId, uint32_t unit, uint32_t count) {
  ArrayRecord r;
  if (count == 0 || !arrayRecord(instance, arrayRecordId, unit, &r)) return 0;
  uint64_t element = 0;
  const uint64_t step = arrayStep(r, &element);
  // The last element counts only its own bytes, not a full step: 10 elements of 12 bytes at stride
  // 16 take 16 * 9 + 12 = 156.
  const uint64_t bytes = step * (count - 1u) + element;
  return bytes <= YGL1_MAX_DATA_BYTES ? bytes : 0;
}

const void* yglToolsArrayDataPointer(_YGLToolsState* instance, uint32_t arrayRecordId, uint32_t unit, uint32_t first) {
  ArrayRecord r;
  if (!arrayRecord(instance, arrayRecordId, unit, &r)) return nullptr;
  uint64_t element = 0;
  const uint64_t step = arrayStep(r, &element);
  // With a buffer object bound, GL keeps an offset in the array pointer, so the result is an
  // address only for arrays in client memory.
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(r.pointer + step * first));
}

bool yglToolsDrawUsesBufferObjects(_YGLToolsState* instance, bool indexed) {
  const struct {
    uint32_t id, unit;
  } arrays[] = {{YGL1_STATE_VERTEX_ARRAY, 0},   {YGL1_STATE_COLOR_ARRAY, 0},      {YGL1_STATE_NORMAL_ARRAY, 0},
                {YGL1_STATE_TEXCOORD_ARRAY, 0}, {YGL1_STATE_TEXCOORD_ARRAY, 1},   {YGL1_STATE_POINT_SIZE_ARRAY, 0},
                {YGL1_STATE_MATRIX_INDEX_ARRAY, 0}, {YGL1_STATE_WEIGHT_ARRAY, 0}};
  for (const auto& a : arrays) {
    ArrayRecord r;
    // A buffer bound to a disabled array does not count, since the draw does not read that array.
    if (arrayRecord(instance, a.id, a.unit, &r) && r.enabled && r.binding != 0) return true;
  }
  if (!indexed) return false;
  uint32_t bindings[2] = {0, 0};
  // Indices matter only to indexed draws; the second word of this record decides for them.
  return yglToolsDrvReportState(instance, YGL1_STATE_BUFFER_BINDINGS, 0, bindings) && bindings[1] != 0;
}

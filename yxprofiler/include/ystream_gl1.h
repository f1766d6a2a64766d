// GL ES 1 tokens (family 0x03): the registration records, the counter records, the profiler's
// request ids, the state records and the object records. Every structure here is a little-endian
// wire layout.
#ifndef YSTREAM_GL1_H
#define YSTREAM_GL1_H

#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
  // Same value as Y3D_CATEGORY_GLES1 in ystream.h; the two must stay equal, since this header does
  // not include that one.
  YGL1_TRANSPORT_CATEGORY = 0x03000000u,

  // Registration (category 0x01).
  YGL1_REPORT_VERSIONS = 0x03010002u,
  YGL1_REPORT_INIT = 0x03010003u,
  YGL1_REPORT_RELEASE = 0x03010004u,
  YGL1_REPORT_CAPABILITIES = 0x03010005u,
  YGL1_REPORT_TOKEN_CAPABILITIES = 0x03010006u,
  YGL1_REPORT_GROUP = 0x03010007u,
  YGL1_REPORT_COUNTER = 0x03010008u,
  YGL1_REPORT_COUNTER_VALUE = 0x03010009u,

  // Interfaces named in the versions record.
  YGL1_INTERFACE_CLIENT = 0x03010001u,
  YGL1_INTERFACE_COMMANDS = 0x03020001u,
  YGL1_INTERFACE_STATE = 0x03030001u,
  YGL1_INTERFACE_DATA = 0x03040001u,
  YGL1_INTERFACE_API = 0x03050001u,

  // Profiler requests: 0x0302xxxx.
  YGL1_REQUEST_CONNECT = 0x03020002u,
  YGL1_REQUEST_CONTEXT = 0x03020007u,
  YGL1_REQUEST_TEXTURE_STATE = 0x03020008u,
  YGL1_REQUEST_TEXTURE_DATA = 0x03020009u,
  YGL1_REQUEST_TEXTURE_UNIT_OFF = 0x0302001Eu,
  YGL1_REQUEST_TEXTURE_SIZE = 0x0302001Fu,
  YGL1_REQUEST_TEXTURE_FILTER = 0x03020020u,
  // Number 0x2E also belongs to YGL1_OBJECT_FRAMEBUFFER in category 0x03, so ids must be compared
  // whole, not by their low 16 bits.
  YGL1_REQUEST_COUNTER = 0x0302002Eu,

  // State records (category 0x03), 0x03030002 to 0x03030030.
  YGL1_STATE_FIRST = 0x03030002u,
  // Shares its value with YGL1_STATE_FIRST, so a switch cannot have a case for both; the same
  // holds for YGL1_STATE_ERROR and YGL1_STATE_LAST.
  YGL1_STATE_ENABLES = 0x03030002u,
  YGL1_STATE_CURRENT = 0x03030003u,
  YGL1_STATE_VERTEX_ARRAY = 0x03030004u,
  YGL1_STATE_COLOR_ARRAY = 0x03030005u,
  YGL1_STATE_NORMAL_ARRAY = 0x03030006u,
  YGL1_STATE_TEXCOORD_ARRAY = 0x03030007u,
  YGL1_STATE_POINT_SIZE_ARRAY = 0x03030008u,
  YGL1_STATE_MATRIX_INDEX_ARRAY = 0x03030009u,
  YGL1_STATE_WEIGHT_ARRAY = 0x0303000Au,
  YGL1_STATE_MATRIX_MODE = 0x0303000Bu,
  YGL1_STATE_MODELVIEW = 0x0303000Cu,
  YGL1_STATE_PROJECTION = 0x0303000Du,
  YGL1_STATE_TEXTURE_MATRIX = 0x0303000Eu,
  YGL1_STATE_PALETTE_MATRIX = 0x0303000Fu,
  YGL1_STATE_LIGHT_MODEL = 0x03030012u,
  YGL1_STATE_LIGHT = 0x03030014u,
  YGL1_STATE_FOG = 0x03030015u,
  YGL1_STATE_CLIP_PLANE = 0x03030019u,
  YGL1_STATE_STENCIL = 0x03030020u,
  YGL1_STATE_PIXEL_STORE = 0x03030022u,
  YGL1_STATE_TEXTURE_ENV = 0x03030024u,
  YGL1_STATE_BUFFER_BINDINGS = 0x03030027u,
  YGL1_STATE_ERROR = 0x03030030u,
  // The range from first to last has gaps and also spans the object records: 0x03030025 lies
  // inside it but is a texture record. A range test alone does not tell the two kinds apart.
  YGL1_STATE_LAST = 0x03030030u,

  // Object records (category 0x03) and object data (category 0x04).
  YGL1_OBJECT_TEXTURE = 0x03030025u,
  // Each delete id is its object's id plus one, as 0x25 and 0x26 here, and its payload is
  // _YSTREAMGL1Delete.
  YGL1_OBJECT_TEXTURE_DELETE = 0x03030026u,
  YGL1_OBJECT_BUFFER = 0x03030028u,
  YGL1_OBJECT_BUFFER_DELETE = 0x03030029u,
  YGL1_OBJECT_RENDERBUFFER = 0x0303002Bu,
  YGL1_OBJECT_RENDERBUFFER_DELETE = 0x0303002Cu,
  YGL1_OBJECT_FRAMEBUFFER = 0x0303002Eu,
  YGL1_OBJECT_FRAMEBUFFER_DELETE = 0x0303002Fu,
  YGL1_DATA_TEXTURE = 0x0304000Au,
  YGL1_DATA_BUFFER = 0x0304000Bu,
  YGL1_DATA_RENDERBUFFER = 0x0304000Cu,
};

typedef struct _YSTREAMGL1VersionPair {
  uint32_t interfaceId;
  uint32_t version;
} _YSTREAMGL1VersionPair;

// 0x03010003, followed by the extension text padded to a multiple of 4.
typedef struct _YSTREAMGL1InitReport {
  uint32_t instanceId;
  uint32_t coreInstanceId;
  uint32_t reserved;
  char vendor[128];
  char version[128];
  // The fixed part ends at 12 + 3 x 128 = 396, where the extension text starts. As 396 is a
  // multiple of 4, padding the text keeps the whole payload one too.
  char renderer[128];
} _YSTREAMGL1InitReport;
static_assert(sizeof(_YSTREAMGL1InitReport) == 396, "GL ES 1 init report is 396 bytes");

// 0x03010009: one counter value of one frame.
typedef struct _YSTREAMGL1CounterValue {
  uint32_t counter;
  uint32_t group;
  uint32_t durationMs;
  // Selects which of the three value fields below holds the sample; they are separate fields, not
  // a union.
  uint32_t kind;  // YGL1_COUNTER_KIND_*
  float f32;      // kinds float and percentage
  uint32_t u32;   // kind unsigned
  // Lands at byte 24, a multiple of 8, so no padding is inserted. Adding or removing a single
  // 32-bit field before it would shift it or open a gap.
  uint64_t u64;   // kind unsigned 64-bit
} _YSTREAMGL1CounterValue;
static_assert(sizeof(_YSTREAMGL1CounterValue) == 32, "counter record is 32 bytes");

enum : uint32_t {
  // These kinds count from 0 and are not the YGC_METRIC_TYPE_* values of ystream.h, where the
  // 32-bit unsigned type is 0x72000001.
  YGL1_COUNTER_KIND_UINT = 0,
  YGL1_COUNTER_KIND_UINT64 = 1,
  YGL1_COUNTER_KIND_FLOAT = 2,
  YGL1_COUNTER_KIND_PERCENTAGE = 3,
};

// 0x03010007
typedef struct _YSTREAMGL1GroupDescription {
  uint32_t group;
  char name[256];
  uint32_t counters;
  uint32_t maxActive;
} _YSTREAMGL1GroupDescription;
static_assert(sizeof(_YSTREAMGL1GroupDescription) == 268, "group description is 268 bytes");

// 0x03010008
typedef struct _YSTREAMGL1CounterDescription {
  uint32_t counter;
  uint32_t group;
  char name[256];
  uint32_t type;
  float rangeMin;
  float rangeMax;
} _YSTREAMGL1CounterDescription;
static_assert(sizeof(_YSTREAMGL1CounterDescription) == 276, "counter description is 276 bytes");

// 0x03030025
typedef struct _YSTREAMGL1TextureState {
  uint32_t reserved0;
  uint32_t texture;
  uint32_t target;
  uint32_t width, height, depth;
  uint32_t internalFormat, format, type;
  uint32_t wrapS, wrapT;
  uint32_t reserved44;
  uint32_t minFilter, magFilter;
  uint32_t generateMipmap;
  uint32_t cropRect[4];
  uint32_t validLevels;
  // The number in a name such as zero80 or reserved84 is the field's byte offset, so inserting a
  // field earlier makes these names wrong as well as the layout.
  float zero80;
  uint32_t reserved84;
  uint32_t zero88, zero92;
} _YSTREAMGL1TextureState;
static_assert(sizeof(_YSTREAMGL1TextureState) == 96, "texture state is 96 bytes");

// 0x0304000A, followed by the level's pixels.
typedef struct _YSTREAMGL1DataPerTextureObject {
  uint32_t reserved0;
  uint32_t texture;
  uint32_t target;  // the face for a cube map's image
  uint32_t level;
  uint32_t formatClass;  // 0 RGB, 1 RGBA, 2 luminance, 3 alpha, 4 luminance-alpha
  uint32_t components;
  // One entry per component, up to four; the array takes bytes 24 to 39 whatever the component
  // count.
  uint32_t bits[4];
  uint32_t width, height, depth;
  uint32_t rowBytes;
  uint32_t dataBytes;
  uint32_t reserved60;
} _YSTREAMGL1DataPerTextureObject;
static_assert(sizeof(_YSTREAMGL1DataPerTextureObject) == 64, "texture data description is 64 bytes");

// 0x03030028
typedef struct _YSTREAMGL1BufferState {
  uint32_t reserved0;
  uint32_t buffer;
  uint32_t target;
  // Size comes before usage here, at bytes 12 and 16; _YSTREAMGL1BufferData has them the other way
  // round, so the two records cannot share a copy of these words.
  uint32_t size;
  uint32_t usage;
  uint32_t zero20, zero24;
  uint32_t one28;
} _YSTREAMGL1BufferState;
static_assert(sizeof(_YSTREAMGL1BufferState) == 32, "buffer state is 32 bytes");

// 0x0304000B, followed by the buffer's bytes.
typedef struct _YSTREAMGL1BufferData {
  uint32_t reserved0;
  uint32_t buffer;
  uint32_t target;
  uint32_t usage;  // always GL_DYNAMIC_DRAW
  uint32_t size;
} _YSTREAMGL1BufferData;
static_assert(sizeof(_YSTREAMGL1BufferData) == 20, "buffer data description is 20 bytes");

// 0x0303002B
typedef struct _YSTREAMGL1RenderbufferState {
  uint32_t reserved0;
  uint32_t renderbuffer;
  uint32_t width, height, internalFormat;
  uint32_t reserved20;
} _YSTREAMGL1RenderbufferState;
static_assert(sizeof(_YSTREAMGL1RenderbufferState) == 24, "renderbuffer state is 24 bytes");

// 0x0304000C, followed by the pixels.
typedef struct _YSTREAMGL1RenderbufferData {
  uint32_t reserved0;
  uint32_t renderbuffer;
  // Sits at byte 8, not 16 as in the texture data record, because this record has no target or
  // level.
  uint32_t formatClass;  // 0 RGB, 1 RGBA, 11 depth, 12 depth-stencil
  uint32_t components;
  uint32_t bits[4];
  uint32_t width, height;
  uint32_t rowBytes;
  uint32_t dataBytes;
} _YSTREAMGL1RenderbufferData;
static_assert(sizeof(_YSTREAMGL1RenderbufferData) == 48, "renderbuffer data description is 48 bytes");

typedef struct _YSTREAMGL1Attachment {
  // Five words, 20 bytes, embedded three times in the framebuffer record: color at byte 8, depth
  // at 28, stencil at 48, which puts status at 68.
  uint32_t objectType, objectName, textureLevel, cubeMapFace, reserved;
} _YSTREAMGL1Attachment;

// 0x0303002E
typedef struct _YSTREAMGL1FramebufferState {
  uint32_t reserved0;
  uint32_t framebuffer;
  _YSTREAMGL1Attachment color, depth, stencil;
  uint32_t status;
} _YSTREAMGL1FramebufferState;
static_assert(sizeof(_YSTREAMGL1FramebufferState) == 72, "framebuffer state is 72 bytes");

// Object delete records: {8, name}.
typedef struct _YSTREAMGL1Delete {
  // Counts the whole record, this word included: 2 x 4 = 8.
  uint32_t size;
  uint32_t name;
} _YSTREAMGL1Delete;

#endif

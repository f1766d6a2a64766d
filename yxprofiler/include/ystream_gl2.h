// GL ES 2/3 tokens (family 0x04): the registration records, the bin-configuration records, the
// state and data records, the profiler's request ids and the API token ids. Every structure here
// is a little-endian wire layout.
#ifndef YSTREAM_GL2_H
#define YSTREAM_GL2_H

#include <stddef.h>
#include <stdint.h>

enum {
  YGL2_TRANSPORT_CATEGORY = 0x04000000u,

  // Registration (category 0x01).
  YGL2_REPORT_VERSIONS = 0x04010002u,
  YGL2_REPORT_INIT = 0x04010003u,
  YGL2_REPORT_RELEASE = 0x04010004u,
  YGL2_REPORT_CAPABILITIES = 0x04010005u,
  YGL2_REPORT_TOKEN_CAPABILITIES = 0x04010006u,
  YGL2_REPORT_DRAW_COUNT = 0x04010008u,

  // Interfaces named in the versions record.
  YGL2_INTERFACE_CLIENT = 0x04010001u,
  YGL2_INTERFACE_COMMANDS = 0x04020002u,
  YGL2_INTERFACE_STATE = 0x04030001u,
  YGL2_INTERFACE_DATA = 0x04040001u,
  YGL2_INTERFACE_API = 0x04050001u,

  // Bin configuration (state category).
  YGL2_STATE_BIN_CONFIGURATION = 0x0403002Au,
  YGL2_STATE_BIN = 0x04030031u,

  // Profiler requests: 0x04020001 to 0x0402004B.
  YGL2_REQUEST_FIRST = 0x04020001u,
  YGL2_REQUEST_LAST = 0x0402004Bu,
};

// The API tokens (category 0x05): 0x0405NNNN, NNNN the call's number of gl2.def. By name, for the
// calls that have one: YGL2_TOKEN_glDrawElements == 0x0405002B.
enum : uint32_t { YGL2_API_TOKEN_BASE = 0x04050000u };
enum YGL2ToolsAPIToken : uint32_t {
#define Y_GL2(slot, ret, name, params, args, stereo, origin, fail, area, kind, number, ...) \
  YGL2_TOKEN_##name = (number) ? YGL2_API_TOKEN_BASE | (number) : 0u,
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"
};

// Object kinds, named by their state record ids.
enum {
  YGL2_KIND_TEXTURES = 0x04030017u,
  YGL2_KIND_BUFFERS = 0x04030019u,
  YGL2_KIND_RENDERBUFFERS = 0x0403001Bu,
  YGL2_KIND_FRAMEBUFFERS = 0x0403001Du,
  YGL2_KIND_SHADERS = 0x0403001Fu,
  YGL2_KIND_PROGRAMS = 0x04030021u,
  YGL2_KIND_SAMPLERS = 0x04030027u,
  YGL2_KIND_VERTEX_ARRAYS = 0x04030029u,
  YGL2_KIND_TRANSFORM_FEEDBACKS = 0x0403002Eu,
};

typedef struct _YSTREAMGL2VersionPair {
  uint32_t interfaceId;
  uint32_t version;
} _YSTREAMGL2VersionPair;

// 0x04010003: who the instance is, the context's strings and its EGL binding.
typedef struct _YSTREAMGL2InitReport {
  uint32_t instanceId;      // low 32 bits of the driver context handle
  uint32_t coreInstanceId;  // low 32 bits of the core state
  char vendor[128];
  char version[128];
  char renderer[128];
  char extensions[2048];
  char shadingLanguageVersion[128];
  uint32_t threadId;
  uint32_t eglContext;
  uint32_t readSurface;
  uint32_t drawSurface;
} _YSTREAMGL2InitReport;
static_assert(sizeof(_YSTREAMGL2InitReport) == 2584, "init report is 2584 bytes");
static_assert(offsetof(_YSTREAMGL2InitReport, vendor) == 8, "GL_VENDOR at 8");
static_assert(offsetof(_YSTREAMGL2InitReport, version) == 136, "GL_VERSION at 136");
static_assert(offsetof(_YSTREAMGL2InitReport, renderer) == 264, "GL_RENDERER at 264");
static_assert(offsetof(_YSTREAMGL2InitReport, extensions) == 392, "GL_EXTENSIONS at 392");
static_assert(offsetof(_YSTREAMGL2InitReport, shadingLanguageVersion) == 2440, "GL_SHADING_LANGUAGE_VERSION at 2440");
static_assert(offsetof(_YSTREAMGL2InitReport, threadId) == 2568, "thread id at 2568");
static_assert(offsetof(_YSTREAMGL2InitReport, drawSurface) == 2580, "draw surface at 2580");

// 0x04010005: the context's capabilities.
typedef struct _YSTREAMGL2Capabilities {
  uint32_t size;                    // 264
  uint32_t compressedFormats[32];   // the formats then 0, or 0 alone when there are more than 31
  uint32_t shaderBinaryFormats[8];  // the formats then 0, or 0 alone when there are more than 7
  float aliasedPointSizeRange[2];
  float aliasedLineWidthRange[2];
  uint32_t sampleBuffers;
  uint32_t samples;
  uint32_t maxVertexAttribs;
  uint32_t maxVaryingVectors;
  uint32_t maxVertexUniformVectors;
  uint32_t maxFragmentUniformVectors;
  uint32_t maxCombinedTextureImageUnits;
  uint32_t maxVertexTextureImageUnits;
  uint32_t maxTextureImageUnits;
  uint32_t maxTextureSize;
  uint32_t maxCubeMapTextureSize;
  uint32_t max3DTextureSize;
  uint32_t reserved228;      // 0
  uint32_t mipLevels[4];     // log2 + 1 of the sizes at +216, +220, +224 and +228
  uint32_t reserved248;      // 0
  uint32_t reserved252;      // 0
  uint32_t shaderCompiler;   // 0 or 1
  uint32_t maxRenderbufferSize;
} _YSTREAMGL2Capabilities;
static_assert(sizeof(_YSTREAMGL2Capabilities) == 264, "capabilities record is 264 bytes");
static_assert(offsetof(_YSTREAMGL2Capabilities, shaderBinaryFormats) == 132, "binary formats at +132");
static_assert(offsetof(_YSTREAMGL2Capabilities, aliasedPointSizeRange) == 164, "point size range at +164");
static_assert(offsetof(_YSTREAMGL2Capabilities, sampleBuffers) == 180, "sample buffers at +180");
static_assert(offsetof(_YSTREAMGL2Capabilities, maxTextureSize) == 216, "max texture size at +216");
static_assert(offsetof(_YSTREAMGL2Capabilities, mipLevels) == 232, "mip levels at +232");
static_assert(offsetof(_YSTREAMGL2Capabilities, shaderCompiler) == 256, "shader compiler at +256");

// 0x04010008: the instance's draw count.
typedef struct _YSTREAMGL2DrawCount {
  uint32_t size;      // 16
  uint32_t reserved;  // carries nothing
  uint64_t draws;
} _YSTREAMGL2DrawCount;
static_assert(sizeof(_YSTREAMGL2DrawCount) == 16, "draw count record is 16 bytes");

enum {
  YGL2_BIN_CONFIGURATION_WORDS = 29,  // 0x0403002A: 116 bytes
  YGL2_BIN_WORDS = 10,                // 0x04030031: 40 bytes
};

// State records (category 0x03): word 0 of each is the size of its fixed part. Records with an
// index (texture unit, attribute, binding point) are sent once per index.
enum {
  // Context records.
  YGL2_STATE_ENABLES = 0x04030002u,              // 44
  YGL2_STATE_LINE_WIDTH = 0x04030003u,           // 8
  YGL2_STATE_PIXEL_ALIGNMENT = 0x04030004u,      // 12
  YGL2_STATE_POLYGON_OFFSET = 0x04030005u,       // 12
  YGL2_STATE_CULLING = 0x04030006u,              // 12
  YGL2_STATE_VIEWPORT = 0x04030007u,             // 20
  YGL2_STATE_SCISSOR = 0x04030008u,              // 20
  YGL2_STATE_BLENDING = 0x04030009u,             // 44
  YGL2_STATE_MULTISAMPLING = 0x0403000Au,        // 12
  YGL2_STATE_DEPTH = 0x0403000Bu,                // 24
  YGL2_STATE_STENCIL = 0x0403000Cu,              // 64
  YGL2_STATE_COLOR = 0x0403000Du,                // 36
  YGL2_STATE_TEXTURE_UNIT = 0x0403000Eu,         // 36, index: unit
  YGL2_STATE_ACTIVE_TEXTURE = 0x0403000Fu,       // 8
  YGL2_STATE_BUFFER_BINDINGS = 0x04030010u,      // 12
  YGL2_STATE_RENDERBUFFER_BINDING = 0x04030011u, // 8
  YGL2_STATE_FRAMEBUFFER_BINDING = 0x04030012u,  // 8
  YGL2_STATE_PROGRAM_BINDING = 0x04030013u,      // 8
  YGL2_STATE_VERTEX_ATTRIB = 0x04030014u,        // 108, index: attribute
  YGL2_STATE_HINTS = 0x04030015u,                // 16
  YGL2_STATE_ALPHA_TEST = 0x04030025u,           // 12
  YGL2_STATE_DRAW_BUFFERS = 0x04030026u,         // 16, then GL_MAX_DRAW_BUFFERS words
  YGL2_STATE_UNIFORM_BUFFER = 0x0403002Bu,       // 32, index: binding point
  YGL2_STATE_TF_BUFFER = 0x0403002Fu,            // 32, index: binding point

  // Object records (and the sub-records of a program).
  YGL2_STATE_TEXTURE = 0x04030017u,              // 96
  YGL2_STATE_BUFFER = 0x04030019u,               // 32
  YGL2_STATE_RENDERBUFFER = 0x0403001Bu,         // 24
  YGL2_STATE_FRAMEBUFFER = 0x0403001Du,          // 72, then 24 for each colour attachment after the first
  YGL2_STATE_SHADER = 0x0403001Fu,               // 28
  YGL2_STATE_PROGRAM = 0x04030021u,              // 48, then 4 x (shaders + uniforms + attributes)
  YGL2_STATE_PROGRAM_ATTRIBUTE = 0x04030023u,    // 24, then the name
  YGL2_STATE_PROGRAM_UNIFORM = 0x04030024u,      // 40, then the name and the values
  YGL2_STATE_SAMPLER = 0x04030027u,              // 44
  YGL2_STATE_UNIFORM_BLOCK = 0x0403002Cu,        // 24, then the name
  YGL2_STATE_BLOCK_UNIFORM = 0x0403002Du,        // 44, then the name
  YGL2_STATE_TRANSFORM_FEEDBACK = 0x0403002Eu,   // 16
  YGL2_STATE_TF_VARYING = 0x04030030u,           // 28, then the name
};

// 0x04030014: one vertex attribute.
typedef struct _YSTREAMGL2VertexAttrib {
  uint32_t size;  // 108
  uint32_t index;
  uint32_t componentCount;  // copies of arraySize and arrayType
  uint32_t componentType;
  float current[4];
  int32_t currentInt[4];    // only when the array type is GL_INT, else 0
  uint32_t currentUint[4];  // only when the array type is GL_INT or GL_UNSIGNED_INT, else 0
  uint32_t enabled;
  uint32_t bufferBinding;
  uint32_t arraySize;
  uint32_t arrayType;
  uint32_t stride;
  uint32_t normalized;
  uint32_t pointer;  // low 32 bits of the client address or buffer offset
  uint32_t divisor;
  uint32_t integer;
  uint32_t vertexArrayBinding;
  uint32_t elementArrayBinding;
} _YSTREAMGL2VertexAttrib;
static_assert(sizeof(_YSTREAMGL2VertexAttrib) == 108, "vertex attribute record is 108 bytes");
static_assert(offsetof(_YSTREAMGL2VertexAttrib, enabled) == 64, "array enabled at +64");
static_assert(offsetof(_YSTREAMGL2VertexAttrib, pointer) == 88, "pointer at +88");

// 0x04030017: a texture (level 0; face +X of a cube map).
typedef struct _YSTREAMGL2Texture {
  uint32_t size;  // 96
  uint32_t name;
  uint32_t target;
  uint32_t width, height, depth;
  uint32_t internalFormat, format, type;
  uint32_t wrapS, wrapT, wrapR;
  uint32_t minFilter, magFilter;
  uint32_t generateMipmap;            // 0
  uint32_t crop[4];                   // 0
  uint32_t levels;                    // consecutive valid levels from 0
  float maxAnisotropy;                // 0.0 without the driver's anisotropy
  uint32_t one;                       // 1
  uint32_t compareMode, compareFunc;
} _YSTREAMGL2Texture;
static_assert(sizeof(_YSTREAMGL2Texture) == 96, "texture record is 96 bytes");
static_assert(offsetof(_YSTREAMGL2Texture, levels) == 76, "levels at +76");

// One attachment of a framebuffer record: its colour attachment 0, depth and stencil fields, and
// each extra colour entry after a leading size word of 24.
typedef struct _YSTREAMGL2Attachment {
  uint32_t type, name, level, face, layer;
} _YSTREAMGL2Attachment;

// 0x0403001D: a framebuffer (fixed part).
typedef struct _YSTREAMGL2Framebuffer {
  uint32_t size;  // 72
  uint32_t name;
  _YSTREAMGL2Attachment color0, depth, stencil;
  uint32_t status;
} _YSTREAMGL2Framebuffer;
static_assert(sizeof(_YSTREAMGL2Framebuffer) == 72, "framebuffer record is 72 bytes");
static_assert(offsetof(_YSTREAMGL2Framebuffer, status) == 68, "status at +68");

// ---- data records (category 0x04): object contents ----
// Each token is {id, payload bytes, instance word}, then a fixed record whose word 0 is its own
// size, then the data. Padded data is followed by zero bytes up to a multiple of 4 and the
// payload size counts them.
enum {
  YGL2_DATA_VERTEX_ATTRIB = 0x04040002u,  // 44, then n elements (not padded)
  YGL2_DATA_TEXTURE = 0x04040003u,        // 64, then the pixels (padded)
  YGL2_DATA_BUFFER = 0x04040004u,         // 20, then the bytes (padded)
  YGL2_DATA_RENDERBUFFER = 0x04040005u,   // 48, then the pixels (not padded)
  YGL2_DATA_SHADER = 0x04040006u,         // 20, then the text (padded)
  YGL2_DATA_PROGRAM = 0x04040007u,        // 12, then two 20-byte source sub-records, each with its text
};

// Format classes of the texture and renderbuffer data records.
enum YGL2FormatClass : uint32_t {
  YGL2_CLASS_RGB = 0,  // also: a format without a class
  YGL2_CLASS_RGBA = 1,
  YGL2_CLASS_LUMINANCE = 2,
  YGL2_CLASS_ALPHA = 3,
  YGL2_CLASS_LUMINANCE_ALPHA = 4,
  YGL2_CLASS_ATC_RGB = 5,
  YGL2_CLASS_ATC_RGBA_EXPLICIT = 6,
  YGL2_CLASS_ATC_RGBA_INTERPOLATED = 7,
  YGL2_CLASS_3DC_X = 8,
  YGL2_CLASS_3DC_XY = 9,
  YGL2_CLASS_ETC1 = 10,
  YGL2_CLASS_DEPTH = 11,
  YGL2_CLASS_DEPTH_STENCIL = 12,
  YGL2_CLASS_YUV_8BC8 = 14,  // 2 bytes a pixel
  YGL2_CLASS_YUV_8BC9 = 15,  // 2 bytes a pixel
  YGL2_CLASS_YUV_8BCB = 16,  // 12 bits a pixel
  YGL2_CLASS_YUV_8BCA = 17,  // 12 bits a pixel
  YGL2_CLASS_YUV_8FB9 = 19,  // 12 bits a pixel
  YGL2_CLASS_EAC_ETC2_FIRST = 20,  // 0x9270 (R11 EAC) to 0x9279 (SRGB8 ALPHA8 ETC2 EAC): 20 to 29
  YGL2_CLASS_RED = 30,
  YGL2_CLASS_RED_INTEGER = 31,
  YGL2_CLASS_RG = 32,
  YGL2_CLASS_RG_INTEGER = 33,
  YGL2_CLASS_RGB_INTEGER = 34,
  YGL2_CLASS_RGBA_INTEGER = 35,
  YGL2_CLASS_ASTC_FIRST = 36,       // 0x93B0 (RGBA 4x4) to 0x93BD (12x12): 36 to 49
  YGL2_CLASS_SRGB_ASTC_FIRST = 50,  // 0x93D0 (SRGB8 ALPHA8 4x4) to 0x93DD: 50 to 63
};

// 0x04040002: the data of one client-memory vertex attribute array for a draw.
typedef struct _YSTREAMGL2VertexData {
  uint32_t size;  // 44
  uint32_t index;
  uint32_t componentCount;  // GL_VERTEX_ATTRIB_ARRAY_SIZE
  uint32_t componentType;
  uint32_t normalized;
  uint32_t elementBytes;    // componentBytes x componentCount
  uint32_t dataBytes;       // vertices x elementBytes
  uint32_t first;           // the first vertex sent
  uint32_t componentBytes;
  uint32_t mixed;           // 1: the draw takes attributes from buffers and from client memory
  uint32_t vertexArrayBinding;
} _YSTREAMGL2VertexData;
static_assert(sizeof(_YSTREAMGL2VertexData) == 44, "vertex data record is 44 bytes");
static_assert(offsetof(_YSTREAMGL2VertexData, first) == 28, "first vertex at +28");
static_assert(offsetof(_YSTREAMGL2VertexData, vertexArrayBinding) == 40, "vertex array binding at +40");

// 0x04040003: one image (level, face) of a texture.
typedef struct _YSTREAMGLDataPerTextureObject {
  uint32_t size;  // 64
  uint32_t name;
  uint32_t target;  // 2D, 3D, 2D array, external, or the cube-map face
  uint32_t level;
  uint32_t formatClass;
  uint32_t components;  // 0 for compressed and YUV images
  uint32_t bits[4];     // per component in the format's order, 0 past its components
  uint32_t width, height, depth;  // depth 1 when the driver reports 0
  uint32_t rowBytes;    // bytes per pixel x width; 0 for compressed images
  uint32_t dataBytes;   // before padding
  uint32_t type;        // GL type of the pixel data; 0 for compressed images
} _YSTREAMGLDataPerTextureObject;
static_assert(sizeof(_YSTREAMGLDataPerTextureObject) == 64, "texture description is 64 bytes");
static_assert(offsetof(_YSTREAMGLDataPerTextureObject, formatClass) == 16, "format class at +16");
static_assert(offsetof(_YSTREAMGLDataPerTextureObject, width) == 40, "width at +40");
static_assert(offsetof(_YSTREAMGLDataPerTextureObject, type) == 60, "type at +60");

// 0x04040004: a buffer's contents, read through GL_ARRAY_BUFFER.
typedef struct _YSTREAMGL2BufferData {
  uint32_t size;  // 20
  uint32_t name;
  uint32_t target;  // 0x8892
  uint32_t usage;
  uint32_t bufferSize;  // GL_BUFFER_SIZE, before padding
} _YSTREAMGL2BufferData;
static_assert(sizeof(_YSTREAMGL2BufferData) == 20, "buffer data record is 20 bytes");

// 0x04040005: a renderbuffer's pixels.
typedef struct _YSTREAMGL2RenderbufferData {
  uint32_t size;  // 48
  uint32_t name;
  uint32_t formatClass;
  uint32_t components;
  uint32_t bits[4];
  uint32_t width, height;
  uint32_t rowBytes;
  uint32_t dataBytes;  // rowBytes x height
} _YSTREAMGL2RenderbufferData;
static_assert(sizeof(_YSTREAMGL2RenderbufferData) == 48, "renderbuffer data record is 48 bytes");
static_assert(offsetof(_YSTREAMGL2RenderbufferData, width) == 32, "width at +32");

// 0x04040006: a shader's source; also each source sub-record of 0x04040007 (name 0, length the
// padded length there).
typedef struct _YSTREAMGL2SourceData {
  uint32_t size;  // 20
  uint32_t name;
  uint32_t sourceFormat;  // 0: text
  uint32_t shaderType;
  uint32_t length;  // shader: GL_SHADER_SOURCE_LENGTH (with the NUL); program: the padded length
} _YSTREAMGL2SourceData;
static_assert(sizeof(_YSTREAMGL2SourceData) == 20, "source record is 20 bytes");

// 0x04040007: the sources behind a program: this record, then the vertex and the fragment
// shader's sub-records, each followed by its padded text.
typedef struct _YSTREAMGL2ProgramData {
  uint32_t size;  // 12
  uint32_t program;
  uint32_t sources;  // 2
} _YSTREAMGL2ProgramData;
static_assert(sizeof(_YSTREAMGL2ProgramData) == 12, "program data record is 12 bytes");

#endif

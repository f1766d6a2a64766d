// GL ES 2/3 tokens (family 0x04): the registration records, the bin-configuration records and the
// profiler's request ids. Every structure here is a little-endian wire layout.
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

#endif

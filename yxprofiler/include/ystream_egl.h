// EGL tokens (family 0x02): the registration records, the commands' range, the state and data
// records and the API tokens. Every structure here is a little-endian wire layout; every record
// begins with its own size in bytes.
#ifndef YSTREAM_EGL_H
#define YSTREAM_EGL_H

#include <stdint.h>

enum : uint32_t {
  // Registration (category 0x01), at the first frame boundary after the attach.
  YEGL_VERSIONS = 0x02010002u,        // {interface, version} pairs: YEGL_INTERFACE_*
  YEGL_INIT_REPORT = 0x02010003u,     // _YSTREAMEGLInitReport, then the extension string padded to 4
  YEGL_RELEASE_REPORT = 0x02010004u,  // empty
  YEGL_COMMAND_LIST = 0x02010005u,    // the ids of the commands the layer acts on
  YEGL_METRIC_LIST = 0x02010006u,     // the metric ids it sends: YEGL_FRAME_RATE_METRIC

  // Interfaces named in the versions record.
  YEGL_INTERFACE_CLIENT = 0x02010001u,
  YEGL_INTERFACE_COMMANDS = 0x02020002u,
  YEGL_INTERFACE_API = 0x02050001u,

  // Commands (category 0x02): 0x02020001 to 0x02020014.
  YEGL_COMMAND_FIRST = 0x02020001u,
  YEGL_COMMAND_LAST = 0x02020014u,
  YEGL_FRAME_RATE_METRIC = 0x02020012u,  // also the frame-rate record: _YSTREAMEGLFrameRate

  // State records (category 0x03). Words after the size word:
  YEGL_STATE_VECTOR = 0x02030002u,    // thread, display, draw and read surfaces, context, API, error
  YEGL_CONFIG_STATE = 0x02030003u,    // config, then 31 attributes
  YEGL_DISPLAY_STATE = 0x02030004u,   // display, initialised, swap interval, config count; the configs
  YEGL_DISPLAY_DELETE = 0x02030005u,  // display
  YEGL_SURFACE_STATE = 0x02030006u,   // surface, display, 9 attributes, 5 pbuffer attributes, 2 more
  YEGL_SURFACE_DELETE = 0x02030007u,  // surface
  YEGL_CONTEXT_STATE = 0x02030008u,   // context, display, 3 attributes
  YEGL_CONTEXT_DELETE = 0x02030009u,  // context
  YEGL_IMAGE_STATE = 0x0203000Au,     // image, display, 4 attributes
  YEGL_IMAGE_DELETE = 0x0203000Bu,    // image

  // Data records (category 0x04).
  YEGL_SURFACE_DATA = 0x02040002u,  // _YSTREAMEGLSurfaceData, then its pixel bytes

  // API tokens (category 0x05): 0x0205NN, NN the call's number in egl.def. The record is
  // {record size, thread id, the row's words...} and its variable data.
  YEGL_API_TOKEN_BASE = 0x02050000u,

  // The sub-id of the layer's generic text tokens (0x0102000D) for calls without a record.
  YEGL_TEXT_SUB_ID = 0x74000001u,
};

// Words of the fixed state records, the size word included.
enum : uint32_t {
  YEGL_STATE_VECTOR_WORDS = 8,
  YEGL_CONFIG_STATE_WORDS = 33,
  YEGL_DISPLAY_STATE_WORDS = 5,
  YEGL_SURFACE_STATE_WORDS = 28,
  YEGL_CONTEXT_STATE_WORDS = 6,
  YEGL_IMAGE_STATE_WORDS = 7,
  YEGL_DELETE_WORDS = 2,
};

#pragma pack(push, 1)

// The init report's fixed part (its size is not in the record: the header's payload is this part
// and the extension string).
typedef struct _YSTREAMEGLInitReport {
  uint32_t eglInstance;
  uint32_t coreInstance;
  char vendor[128];
  char version[128];
  char reserved[128];
} _YSTREAMEGLInitReport;

// A surface read back: kind 1 colour (4 x 8 bits), 2 depth (1 component), 4 depth and stencil
// (2 components); the bits of each component, the size in pixels, the row stride and the bytes
// that follow.
typedef struct _YSTREAMEGLSurfaceData {
  uint32_t size;  // 44
  uint32_t kind;
  uint32_t components;
  uint32_t bits[4];
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  uint32_t bytes;
} _YSTREAMEGLSurfaceData;

// The frame rate of a surface over the last time slice.
typedef struct _YSTREAMEGLFrameRate {
  uint32_t size;  // 12
  uint32_t surface;
  float framesPerSecond;
} _YSTREAMEGLFrameRate;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(_YSTREAMEGLInitReport) == 392, "the init report's fixed part is 392 bytes");
static_assert(sizeof(_YSTREAMEGLSurfaceData) == 44, "the surface data record is 44 bytes");
static_assert(sizeof(_YSTREAMEGLFrameRate) == 12, "the frame-rate record is 12 bytes");
#endif

#endif

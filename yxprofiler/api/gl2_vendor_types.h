// Types and enums of the GL ES 2/3 API table (gl2.def): the Khronos GL ES 3.2 and extension
// headers, plus the names of the vendor driver's own state and query values that those headers
// do not have.
//
// Whether the Khronos headers declare the GL functions is the includer's choice: define
// GL_GLES_PROTOTYPES to 0 (and leave GL_GLEXT_PROTOTYPES undefined) before including this file
// in code that must never call a gl* function by its name.
#ifndef Y3D_GL2_VENDOR_TYPES_H
#define Y3D_GL2_VENDOR_TYPES_H

#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>

// ---- Capabilities (glEnable, glDisable, glIsEnabled, glGet*) ----
// Alpha test: enabled flag, function and reference (glAlphaFuncTSVR).
#define GL_ALPHA_TEST_TSVR 0x0BC0
#define GL_ALPHA_TEST_FUNC_TSVR 0x0BC1
#define GL_ALPHA_TEST_REF_TSVR 0x0BC2
// Multisampling on or off, with the value desktop GL uses for it.
#ifndef GL_MULTISAMPLE
#define GL_MULTISAMPLE 0x809D
#endif
// Write-only rendering.
#define GL_WRITEONLY_RENDERING_TSVR 0x8823
// The driver-wide performance-monitor mode: glEnable / glDisable through the driver with no
// context (a null context handle).
#define GL_PERFMON_GLOBAL_MODE_TSVR 0x8FA0

// ---- Hints (glHint, glGetIntegerv) ----
#ifndef GL_TEXTURE_COMPRESSION_HINT
#define GL_TEXTURE_COMPRESSION_HINT 0x84EF
#endif

// ---- Integer state (glGetIntegerv) ----
// The driver's capability word; bit GL_VENDOR_CAP_ANISOTROPY_TSVR says that
// GL_TEXTURE_MAX_ANISOTROPY_EXT can be read from textures.
#define GL_VENDOR_CAPS_TSVR 0x8FB5
#define GL_VENDOR_CAP_ANISOTROPY_TSVR 0x1000

// ---- glExtGetTexLevelParameterivTSVR(texture, face, level, pname, params) ----
#define GL_TEXTURE_WIDTH_TSVR 0x8BD2
#define GL_TEXTURE_HEIGHT_TSVR 0x8BD3
#define GL_TEXTURE_DEPTH_TSVR 0x8BD4
#define GL_TEXTURE_INTERNAL_FORMAT_TSVR 0x8BD5
#define GL_TEXTURE_FORMAT_TSVR 0x8BD6
#define GL_TEXTURE_TYPE_TSVR 0x8BD7
#define GL_TEXTURE_IMAGE_VALID_TSVR 0x8BD8
#define GL_TEXTURE_NUM_LEVELS_TSVR 0x8BD9
#define GL_TEXTURE_TARGET_TSVR 0x8BDA
// The EGL image behind an external texture (a pointer-sized value).
#define GL_TEXTURE_EGL_IMAGE_TSVR 0x8BE8

// ---- glExtTexObjectStateOverrideiTSVR(target, pname, param) ----
// The param value that drops an override.
#define GL_TEXTURE_OVERRIDE_RESET_TSVR 0x8BDC

// ---- glExtGetTSVR(query, size, data, written): query = {pname, 0}, size and written in bytes ----
#define GL_EXT_GET_VERTEX_ARRAYS_TSVR 0x8BEC
#define GL_EXT_GET_BINNING_CONFIG_TSVR 0x8BED
#define GL_EXT_GET_TRANSFORM_FEEDBACKS_TSVR 0x8BEE
#define GL_EXT_GET_BINS_TSVR 0x88EF

// ---- Driver YUV images (external textures) ----
#define GL_YUV_FORMAT_TSVR 0x8BC7

#endif

// Types of the vendor's and Android's private EGL entry points that the Mesa EGL headers lack.
// Include after <EGL/egl.h> and <EGL/eglext.h> (egl.def does this for you).
#ifndef Y3D_EGL_VENDOR_TYPES_H
#define Y3D_EGL_VENDOR_TYPES_H

#include <EGL/egl.h>
#include <EGL/eglext.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The colour buffer object answered by eglGetColorBufferTESSAVAR. */
typedef void* EGLColorBufferTESSAVAR;
/* The driver's own sync object behind an EGL sync (eglGetSyncObjFromEglSyncTSVR). */
typedef void* EGLSyncObjTSVR;

/* Attributes of the vendor's private queries. */
#define EGL_DISPLAY_INITIALIZED_TSVR 0xFFFF /* eglQueryDisplay: 1 while the display is initialised */
#define EGL_DISPLAY_SWAP_INTERVAL_TSVR 0xFFFE /* eglQueryDisplay: the display's swap interval */
#define EGL_IMAGE_TARGET_TSVR 0xFFFD /* eglQueryImageTSVR: the target the image was made from */
#define EGL_IMAGE_BUFFER_TSVR 0xFFFC /* eglQueryImageTSVR: the client buffer it was made from */
#define EGL_IMAGE_YUV_LAYOUT_TSVR 0x3121 /* eglQueryImageTSVR: layout code of a YUV image */
#define EGL_IMAGE_DATA_ADDRESS_TSVR 0x30C6 /* eglQueryImageTSVR: address of a YUV image's bytes */

/* Answers of eglQuerySurface(EGL_SURFACE_TYPE): the kind of a surface. */
#define EGL_PIXMAP_SURFACE_TSVR 0xFFF9
#define EGL_PBUFFER_SURFACE_TSVR 0xFFFA
#define EGL_WINDOW_SURFACE_TSVR 0xFFFB

#ifdef __cplusplus
}
#endif

#endif

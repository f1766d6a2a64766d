// Test controls of the stand-in EGL driver (libEGL_ombrel.so): a journal of what ran, fault
// switches, and a hook that makes an image look like a YUV image of the vendor's. Nothing in
// the driver changes behaviour unless a test calls these.
#ifndef Y3D_EGL_STANDIN_TEST_CONTROL_H
#define Y3D_EGL_STANDIN_TEST_CONTROL_H

#include <stdint.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#if defined(__GNUC__)
#define YSTANDIN_EGL_TEST_EXPORT __attribute__((visibility("default")))
#else
#define YSTANDIN_EGL_TEST_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a journal entry records. */
enum {
  YSTANDIN_EGL_PUBLIC = 1,        /* a public egl* entry point of a table slot ran; target: 0 driver, 1 shim */
  YSTANDIN_EGL_DRIVER = 2,        /* a "yeglDrvAPI_" export ran */
  YSTANDIN_EGL_SELECT = 3,        /* yeglToolsJumpTableSelectTarget; target: the requested target */
  YSTANDIN_EGL_TOOLS_INIT = 4,    /* yeglToolsInit(value); target: 1 when it was found and called */
  YSTANDIN_EGL_TOOLS_RELEASE = 5, /* yeglToolsRelease(value); target: 1 when it was found and called */
  YSTANDIN_EGL_GL_CREATED = 6,    /* ystandinGL2ContextCreated for EGL context value; slot: 1 when called */
  YSTANDIN_EGL_GL_DESTROYED = 7,  /* ystandinGL2ContextDestroyed(value); slot: 1 when called */
  YSTANDIN_EGL_GL_CURRENT = 8     /* ystandinGL2SetCurrent(value); slot: 1 when called */
};

typedef struct ystandin_egl_journal_entry {
  uint32_t kind;   /* YSTANDIN_EGL_* */
  int32_t slot;    /* driver-table slot, -1 when the entry is not a slot's */
  int32_t target;  /* see the kinds */
  uint32_t pad;
  uint64_t thread; /* kernel thread id of the caller */
  uint64_t value;  /* see the kinds */
} ystandin_egl_journal_entry;

/* on != 0 empties the journal and starts recording; 0 stops recording (the entries stay). */
YSTANDIN_EGL_TEST_EXPORT void ystandinEGLTestJournal(int on);
/* Copies up to max entries (oldest first) and answers how many were recorded in all. The
   journal keeps the first 65536 entries; later ones are counted but not kept. */
YSTANDIN_EGL_TEST_EXPORT uint32_t ystandinEGLTestJournalRead(ystandin_egl_journal_entry* out, uint32_t max);
/* While on, the "yeglDrvAPI_" export of the slot answers its failure value with EGL_BAD_ACCESS. */
YSTANDIN_EGL_TEST_EXPORT void ystandinEGLTestFailSlot(int slot, int on);
YSTANDIN_EGL_TEST_EXPORT void ystandinEGLTestClearFaults(void);
/* Makes a tracked image answer eglQueryImageTSVR 0x3121 with layout and 0x30C6 with data.
   Answers 1 when the image is known. */
YSTANDIN_EGL_TEST_EXPORT int ystandinEGLTestSetImageYUV(EGLDisplay dpy, EGLImageKHR image, EGLint layout,
                                                        const void* data);

#ifdef __cplusplus
}
#endif

#endif

/* Test controls of the stand-in GL ES 2/3 driver (libGLESv2_ombrel.so): a journal of what ran,
   counters and fault switches. Tests find these functions with dlsym in the driver; nothing
   else uses them. The journal is off and no fault is set until a test asks. */
#ifndef Y3D_GLES2_STANDIN_TEST_H
#define Y3D_GLES2_STANDIN_TEST_H

#include <stdint.h>

#if defined(__GNUC__)
#define YSTANDIN_GL2_TEST_EXPORT __attribute__((visibility("default")))
#else
#define YSTANDIN_GL2_TEST_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum ystandin_gl2_journal_kind {
  YSTANDIN_GL2_CORE = 1,          /* a core_ export ran (index, name, handle) */
  YSTANDIN_GL2_STEREO = 2,        /* an s3dAPI_ export ran */
  YSTANDIN_GL2_REFUSED = 3,       /* a driver export was refused: handle not current on the calling
                                     thread; v0 = the calling thread's current handle */
  YSTANDIN_GL2_FAILED = 4,        /* a driver export failed by a fault switch; v0 = the error */
  YSTANDIN_GL2_SELECT = 5,        /* the selector: handle = the context changed (null: none),
                                     v0 = target, v1 = instance argument */
  YSTANDIN_GL2_CREATED = 6,       /* a driver context was made; v0 = Mesa context, v1 = share handle */
  YSTANDIN_GL2_DESTROYED = 7,     /* a driver context was given up by the EGL driver */
  YSTANDIN_GL2_CURRENT = 8,       /* the calling thread's current context became handle (null: none) */
  YSTANDIN_GL2_TOOLS_INIT = 9,    /* ygl2ToolsInit(handle); v0 = 1 when handle was current on the
                                     calling thread during the call, v1 = the instance answered */
  YSTANDIN_GL2_TOOLS_RELEASE = 10,/* ygl2ToolsRelease(handle); v0 as for TOOLS_INIT */
  YSTANDIN_GL2_VENDOR = 11        /* a vendor call the driver records (driver controls, tiling,
                                     texture overrides, ...): name, handle, v0..v3 its arguments */
};

typedef struct ystandin_gl2_journal_entry {
  uint64_t seq;        /* 1, 2, ... in the order the entries were made */
  uint32_t kind;       /* ystandin_gl2_journal_kind */
  int32_t index;       /* row of the API table (slot for slotted rows), -1 for none */
  const char* name;    /* entry point name (static string), or null */
  void* handle;        /* driver context handle */
  uint64_t thread;     /* kernel thread id of the caller */
  uint64_t v[4];
} ystandin_gl2_journal_entry;

/* Journal on (1) or off (0). Turning it on clears it. */
YSTANDIN_GL2_TEST_EXPORT void ystandinGL2TestJournal(int on);
YSTANDIN_GL2_TEST_EXPORT void ystandinGL2TestJournalClear(void);
/* Number of entries kept (at most 65536; later entries are counted in ..Dropped). */
YSTANDIN_GL2_TEST_EXPORT uint32_t ystandinGL2TestJournalCount(void);
YSTANDIN_GL2_TEST_EXPORT uint32_t ystandinGL2TestJournalDropped(void);
/* Copies entry i; answers 0 when there is no such entry. */
YSTANDIN_GL2_TEST_EXPORT int ystandinGL2TestJournalRead(uint32_t i, ystandin_gl2_journal_entry* out);

/* Fault switch: the named entry point (a row name of the API table, "glClear") stops reaching
   Mesa or the driver's own code; each call records error for the calling thread's context and
   answers zero. error 0 clears the switch; name null clears every switch. Answers 0 for an
   unknown name. */
YSTANDIN_GL2_TEST_EXPORT int ystandinGL2TestFail(const char* name, uint32_t error);

/* Calls of the s3dAPI_ exports that ran: of one row (by name), or of all (name null). */
YSTANDIN_GL2_TEST_EXPORT uint64_t ystandinGL2TestStereoCalls(const char* name);
/* Driver export calls refused because their handle was not the caller's current context. */
YSTANDIN_GL2_TEST_EXPORT uint64_t ystandinGL2TestRefusedCalls(void);
/* The selected target of a context (0, 1, 2), or -1 for an unknown handle. */
YSTANDIN_GL2_TEST_EXPORT int ystandinGL2TestTarget(void* handle);
/* Driver contexts alive (made and not yet freed). */
YSTANDIN_GL2_TEST_EXPORT uint32_t ystandinGL2TestContexts(void);
/* Rows of the driver's own calls that have no implementation (0 in a sound build). */
YSTANDIN_GL2_TEST_EXPORT int ystandinGL2TestMissingImplementations(void);
/* The binning configuration glExtGetTSVR reports: the bin count its summary (0x8BED) gives in
   word 8, and the number of bins its bin query (0x88EF) gives. Both are 4 until a test changes
   them; the reset puts them back. */
YSTANDIN_GL2_TEST_EXPORT void ystandinGL2TestSetBinning(uint32_t summaryBins, uint32_t actualBins);
/* Shader statistics (glGetShaderStatsTSVR) that fill all their room, at most 128 bytes, with
   text and no terminator (1), or the usual short terminated text (0, the default). Not changed
   by the reset: a test that switches it on switches it off again. */
YSTANDIN_GL2_TEST_EXPORT void ystandinGL2TestFullShaderStats(int on);
/* Clears the journal, the counters, every fault switch and the binning; the journal is left off. */
YSTANDIN_GL2_TEST_EXPORT void ystandinGL2TestReset(void);

#ifdef __cplusplus
}
#endif

#endif

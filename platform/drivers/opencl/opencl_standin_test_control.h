// Test controls of the stand-in OpenCL driver (libOpenCL.so over PoCL): a journal of what ran,
// fault switches, a ledger of the objects made, retained and released, and switches that make
// the platform look like other drivers. Nothing in the driver changes behaviour unless a test
// calls these.
#ifndef Y3D_OPENCL_STANDIN_TEST_CONTROL_H
#define Y3D_OPENCL_STANDIN_TEST_CONTROL_H

#include <stdint.h>

#if defined(__GNUC__)
#define YSTANDIN_CL_TEST_EXPORT __attribute__((visibility("default")))
#else
#define YSTANDIN_CL_TEST_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a journal entry records. */
enum {
  YSTANDIN_CL_PUBLIC = 1,       /* a public cl* entry point of a table slot ran; target: 0 driver, 1 shim */
  YSTANDIN_CL_DRIVER = 2,       /* a "yCLDrvAPI_" export ran */
  YSTANDIN_CL_SELECT = 3,       /* yclToolsJumpTableSelectTarget; target: the requested target */
  YSTANDIN_CL_TOOLS_INIT = 4,   /* yclToolsInit; target: 1 when it was found and called */
  YSTANDIN_CL_TOOLS_RELEASE = 5 /* yclToolsRelease; target: 1 when it was found and called */
};

typedef struct ystandin_cl_journal_entry {
  uint32_t kind;   /* YSTANDIN_CL_* */
  int32_t slot;    /* driver-table slot, -1 when the entry is not a slot's */
  int32_t target;  /* see the kinds */
  uint32_t pad;
  uint64_t thread; /* kernel thread id of the caller */
} ystandin_cl_journal_entry;

/* on != 0 empties the journal and starts recording; 0 stops recording (the entries stay). */
YSTANDIN_CL_TEST_EXPORT void ystandinCLTestJournal(int on);
/* Copies up to max entries (oldest first) and answers how many were recorded in all. The journal
   keeps the first 65536 entries; later ones are counted but not kept. */
YSTANDIN_CL_TEST_EXPORT uint32_t ystandinCLTestJournalRead(ystandin_cl_journal_entry* out, uint32_t max);

/* While on, the "yCLDrvAPI_" export of the slot fails with CL_OUT_OF_RESOURCES (a null handle,
   the errcode set) without calling PoCL. */
YSTANDIN_CL_TEST_EXPORT void ystandinCLTestFailSlot(int slot, int on);
YSTANDIN_CL_TEST_EXPORT void ystandinCLTestClearFaults(void);

/* The ledger: objects made by the "yCLDrvAPI_" exports (through a returned handle, an event
   out-pointer or a kernel array), retained and released through them, and the calls per slot. */
enum { YSTANDIN_CL_EVENTS = 0, YSTANDIN_CL_KERNELS = 1, YSTANDIN_CL_PROGRAMS = 2, YSTANDIN_CL_MEMS = 3 };
typedef struct ystandin_cl_ledger {
  uint64_t made[4];
  uint64_t retained[4];
  uint64_t released[4];
  uint64_t calls[133];
} ystandin_cl_ledger;
/* on != 0 zeroes the ledger and starts counting; 0 stops counting. */
YSTANDIN_CL_TEST_EXPORT void ystandinCLTestLedger(int on);
YSTANDIN_CL_TEST_EXPORT void ystandinCLTestLedgerRead(ystandin_cl_ledger* out);

/* Switches; all off at load. */
enum {
  YSTANDIN_CL_NOT_GPU = 0,         /* the device is PoCL's CPU device, found as such */
  YSTANDIN_CL_OTHER_VENDOR = 1,    /* the platform's vendor text is PoCL's */
  YSTANDIN_CL_EARLY_DEVICE = 2,    /* CL_DEVICE_VERSION begins "OpenCL 1.1 Ombrel(TM) 3" */
  YSTANDIN_CL_NO_3D_FORMATS = 3,   /* no image format is offered for 3D images */
  YSTANDIN_CL_LONG_EXTENSIONS = 4, /* CL_DEVICE_EXTENSIONS is longer than 2048 bytes */
  YSTANDIN_CL_FAIL_VENDOR_IDS = 5, /* the vendor information ids answer CL_INVALID_VALUE */
  YSTANDIN_CL_NEGATIVE_COUNTERS = 6, /* a counter group answers a counter count of -1 */
  YSTANDIN_CL_SWITCH_COUNT = 7
};
YSTANDIN_CL_TEST_EXPORT void ystandinCLTestSwitch(int which, int on);
/* Every fault, switch, the journal and the ledger off. */
YSTANDIN_CL_TEST_EXPORT void ystandinCLTestReset(void);

/* A program that is not a test sees the ledger through the environment: with
   YSTANDIN_CL_LEDGER_FILE set to a path when the driver loads, the ledger counts from then on and
   is written to that file at exit, after the tools library's module was released, one line per
   kind: "<events|kernels|programs|mems> made N retained N released N". */

#ifdef __cplusplus
}
#endif

#endif

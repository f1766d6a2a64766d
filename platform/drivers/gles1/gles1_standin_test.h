/* Test controls of the stand-in GL ES 1 driver: a journal of its exports and of the tools
   library's start and release calls, and fault switches. Nothing is recorded while the hooks are
   off; with them off every driver export takes its fast path. */
#ifndef Y3D_GLES1_STANDIN_TEST_H
#define Y3D_GLES1_STANDIN_TEST_H

#include <stdint.h>

#include "standin_contexts.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  YSTANDIN_GL1_EVENT_START = 1,   /* yglToolsInit(id, 1) */
  YSTANDIN_GL1_EVENT_RELEASE = 2  /* yglToolsRelease(id) */
};

typedef struct {
  uint32_t kind;    /* YSTANDIN_GL1_EVENT_* */
  uint32_t id;      /* the instance id */
  uint64_t thread;  /* the calling thread (pthread_self) */
  uint32_t answered; /* the start's answer was non-null */
} YStandinGL1Event;

/* Hooks on or off; turning them on empties the journal. */
YSTANDIN_EXPORT void ystandinGL1TestHooks(int on);
/* Calls of the driver export of a row (index = slot of gl1.def) that reached GL. */
YSTANDIN_EXPORT uint64_t ystandinGL1TestCalls(int index);
/* Driver-export calls refused for want of a current GL ES 1 context of the driver. */
YSTANDIN_EXPORT uint64_t ystandinGL1TestRefused(void);
/* A row whose fault switch is on answers its failure value without reaching GL. */
YSTANDIN_EXPORT void ystandinGL1TestFail(int index, int on);
/* Start and release events, oldest first: copies up to capacity, answers the count. Recorded
   whether the hooks are on or not. */
YSTANDIN_EXPORT uint32_t ystandinGL1TestEvents(YStandinGL1Event* events, uint32_t capacity);
YSTANDIN_EXPORT void ystandinGL1TestClearEvents(void);
/* The selected target (0 the driver, 1 the shims). */
YSTANDIN_EXPORT uint32_t ystandinGL1TestTarget(void);
/* Performance monitors the calling thread's current context holds (generated, not yet deleted);
   0 with none current. */
YSTANDIN_EXPORT uint32_t ystandinGL1TestMonitors(void);
/* Whether Mesa serves a row (its function was found and, for an extension row, Mesa's GL ES 1
   extension string lists the extension). */
YSTANDIN_EXPORT int ystandinGL1TestMesaServes(int index);

#ifdef __cplusplus
}
#endif

#endif

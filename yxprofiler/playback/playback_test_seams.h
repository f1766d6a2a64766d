// Test seams of the token file index: the size query and the mapping call. Null puts the system's
// call back. Not for production use: the seams are process-wide.
#ifndef PLAYBACK_TEST_SEAMS_H
#define PLAYBACK_TEST_SEAMS_H

#include <stddef.h>
#include <sys/types.h>


void yplaybackIndexSetTestSeams(off64_t (*seek)(int, off64_t, int),
                                void* (*map)(void*, size_t, int, int, int, off64_t));

#endif

// Inside the playback module: classification by id alone.
#ifndef YPLAYBACK_CONTEXTS_H
#define YPLAYBACK_CONTEXTS_H

#include <stdint.h>

#include "yplayback.h"

// Whether a token id is a draw, by id alone (what YPlaybackTokenIsDraw answers).
bool yplaybackIsDrawId(uint32_t id);

#endif

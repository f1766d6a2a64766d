// The EGL and GL ES 2/3 token contexts of playback: what they answer about a single token without
// a context object (classification, names, registration records).
#ifndef YPLAYBACK_CONTEXTS_H
#define YPLAYBACK_CONTEXTS_H

#include <stdint.h>

#include "yplayback.h"

class YPlaybackTokenContextEGL {
 public:
  static bool IsDraw(const TokenPtr& token);
  // The recorded thread id of an EGL API token (payload word 1), 0 for every other token and for
  // a payload too short to hold it.
  static uint32_t GetThreadID(const TokenPtr& token);
  static uint32_t GetThreadID(uint32_t id, const Y3DToolsRecordView& record);
};

class YPlaybackTokenContextGL2 {
 public:
  static bool IsDraw(const TokenPtr& token);
  static bool IsDrawId(uint32_t id);
  // The name of a GL enum value, or "<enum 0x%08x>" in per-thread storage that stays valid for the
  // next 15 lookups on the same thread.
  static const char* LookupEnumName(uint32_t value);
  // The GL ES 2/3 registration records 0x04010002 to 0x04010007.
  static int DescribeClientStateToken(const TokenPtr& token, EYPlaybackTokenDescribeVerbosity verbosity, char* out,
                                      uint32_t outSize);
};

// Whether a token id is a draw, by id alone (what YPlaybackTokenIsDraw answers).
bool yplaybackIsDrawId(uint32_t id);

#endif

// Bounded walk over a run of whole YSTREAM tokens (12-byte header + payload), shared by every
// reader of tokens: the decoders of incoming tokens, the capture client and the listing. The walk
// never reads a byte outside [run, run + count): it stops as soon as fewer than 12 bytes remain or
// a header claims more payload than the run still holds.
#ifndef Y3DTOOLS_TOKEN_WALKER_H
#define Y3DTOOLS_TOKEN_WALKER_H

#include <stdint.h>
#include <string.h>

#include "ystream.h"

// One token of a run, as handed to the walk's callback. Header fields are copied out (the run
// need not be aligned); payload points at the payload bytes inside the run.
struct Y3DToolsToken {
  uint32_t id;
  uint32_t size;      // payload bytes
  uint32_t instance;
  const uint8_t* header;   // first byte of the token (its header)
  const uint8_t* payload;  // first payload byte (header + 12)
  uint64_t length;         // whole token: 12 + size

  uint32_t family() const { return YSTREAM_TOKEN_FAMILY(id); }
  uint32_t category() const { return YSTREAM_TOKEN_CATEGORY(id); }
  // Payload word i (little-endian u32); 0 when the word lies past the payload.
  uint32_t word(uint32_t i) const {
    uint32_t value = 0;
    if ((static_cast<uint64_t>(i) + 1) * 4 <= size) memcpy(&value, payload + static_cast<uint64_t>(i) * 4, 4);
    return value;
  }
};

// C-style callback: answers true to go on with the next token, false to stop the walk.
typedef bool (*Y3DToolsTokenCallback)(const Y3DToolsToken* token, void* context);

// Walks the run and hands each whole token to onToken (any callable taking const Y3DToolsToken&
// and answering bool). Answers the bytes of the tokens the callback accepted, i.e. the offset at
// which the walk stopped: a null run, a short or truncated token, or a callback answering false.
template <typename F>
inline uint64_t y3dToolsForEachToken(const void* run, uint64_t count, F&& onToken) {
  if (!run) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(run);
  uint64_t offset = 0;
  while (count - offset >= YSTREAM_HEADER_SIZE) {
    uint64_t remaining = count - offset;
    _YSTREAMHeader header;
    memcpy(&header, bytes + offset, sizeof(header));
    uint64_t length = YSTREAM_HEADER_SIZE + static_cast<uint64_t>(header.size);
    if (length > remaining) break;
    Y3DToolsToken token{header.id, header.size, header.instance, bytes + offset,
                        bytes + offset + YSTREAM_HEADER_SIZE, length};
    if (!onToken(static_cast<const Y3DToolsToken&>(token))) break;
    offset += length;
  }
  return offset;
}

inline uint64_t y3dToolsWalkTokens(const void* run, uint64_t count, Y3DToolsTokenCallback callback, void* context) {
  if (!callback) return 0;
  return y3dToolsForEachToken(run, count,
                              [&](const Y3DToolsToken& token) { return callback(&token, context); });
}

#endif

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

// Bounded view of one token's record: the payload, and an optional variable part held apart from
// it (a data record's contents kept outside the payload). Every read is checked against the bytes
// the view holds; a read past the end answers 0 (or null, or a clamped count) and marks the view
// short, so that a reader can finish its line or its call and then tell a malformed record apart.
class Y3DToolsRecordView {
 public:
  // payload/size: the payload bytes, size from the token's header. fixedSize: the record's fixed
  // part; variable data lies after it in the payload, or in extra when extra is set, where it is
  // bounded by size - fixedSize (a fixed part larger than the payload leaves no variable data).
  Y3DToolsRecordView(const void* payload, uint64_t size, const void* extra = nullptr, uint64_t fixedSize = 0)
      : payload_(static_cast<const uint8_t*>(payload)), size_(payload ? size : 0) {
    const uint64_t variable = size_ > fixedSize ? size_ - fixedSize : 0;
    if (extra) {
      variable_ = static_cast<const uint8_t*>(extra);
    } else {
      variable_ = payload_ ? payload_ + (size_ - variable) : nullptr;
    }
    variableSize_ = variable_ ? variable : 0;
  }

  uint64_t size() const { return size_; }
  uint64_t variableSize() const { return variableSize_; }
  // True once any read asked for bytes the record does not hold.
  bool isShort() const { return short_; }
  // True when the payload holds at least count bytes (does not mark the view).
  bool has(uint64_t count) const { return count <= size_; }

  // Little-endian u32 payload word i.
  uint32_t word(uint64_t i) const { return readU32(payload_, size_, i * 4); }
  // u32 at payload byte offset.
  uint32_t u32At(uint64_t offset) const { return readU32(payload_, size_, offset); }
  float f32At(uint64_t offset) const {
    const uint32_t bits = u32At(offset);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
  }
  float floatWord(uint64_t i) const { return f32At(i * 4); }
  // Payload bytes [offset, offset + count), or null when they are not all there.
  const uint8_t* bytes(uint64_t offset, uint64_t count) const { return span(payload_, size_, offset, count); }
  // Element count n of elements of elemSize bytes starting at payload offset, clamped to the
  // elements the payload holds.
  uint64_t count(uint64_t n, uint64_t elemSize, uint64_t offset) const { return clampCount(size_, n, elemSize, offset); }
  // Text at payload offset, at most max bytes: its length up to the first NUL, or up to the end of
  // the record or max, whichever comes first (marks the view short when no NUL is found before
  // the record ends). Null when offset is past the end.
  const char* text(uint64_t offset, uint64_t max, uint64_t* length) const {
    return textIn(payload_, size_, offset, max, length);
  }

  // The same reads on the variable part.
  uint32_t varU32At(uint64_t offset) const { return readU32(variable_, variableSize_, offset); }
  const uint8_t* varBytes(uint64_t offset, uint64_t count) const { return span(variable_, variableSize_, offset, count); }
  uint64_t varCount(uint64_t n, uint64_t elemSize, uint64_t offset) const {
    return clampCount(variableSize_, n, elemSize, offset);
  }
  const char* varText(uint64_t offset, uint64_t max, uint64_t* length) const {
    return textIn(variable_, variableSize_, offset, max, length);
  }

 private:
  uint32_t readU32(const uint8_t* base, uint64_t limit, uint64_t offset) const {
    uint32_t value = 0;
    if (base && offset <= limit && limit - offset >= 4) {
      memcpy(&value, base + offset, 4);
    } else {
      short_ = true;
    }
    return value;
  }
  const uint8_t* span(const uint8_t* base, uint64_t limit, uint64_t offset, uint64_t count) const {
    if (base && offset <= limit && limit - offset >= count) return base + offset;
    short_ = true;
    return nullptr;
  }
  uint64_t clampCount(uint64_t limit, uint64_t n, uint64_t elemSize, uint64_t offset) const {
    if (n == 0) return 0;
    const uint64_t room = offset <= limit ? limit - offset : 0;
    const uint64_t fits = elemSize ? room / elemSize : n;
    if (n <= fits) return n;
    short_ = true;
    return fits;
  }
  const char* textIn(const uint8_t* base, uint64_t limit, uint64_t offset, uint64_t max, uint64_t* length) const {
    if (length) *length = 0;
    if (!base || offset >= limit) {
      short_ = true;
      return nullptr;
    }
    const uint64_t room = limit - offset;
    const uint64_t scan = room < max ? room : max;
    const void* nul = memchr(base + offset, 0, scan);
    const uint64_t len = nul ? static_cast<uint64_t>(static_cast<const uint8_t*>(nul) - (base + offset)) : scan;
    if (!nul && scan == room) short_ = true;
    if (length) *length = len;
    return reinterpret_cast<const char*>(base + offset);
  }

  const uint8_t* payload_;
  uint64_t size_;
  const uint8_t* variable_ = nullptr;
  uint64_t variableSize_ = 0;
  mutable bool short_ = false;
};

#endif

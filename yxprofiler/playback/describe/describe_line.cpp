// Describe conventions: the line builder and the data-hash hook.
#include "describe_line.h"

#include <stdarg.h>
#include <stdio.h>

#include "hwx.h"
#include "yplayback.h"

// Builds one line of text piece by piece while counting its uncut length, and prints data blocks
// through a replaceable hook. first() formats straight into the buffer and restarts the count;
// append() then adds to both. A formatting error counts as 0.
YPlaybackLine& YPlaybackLine::first(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(out_, size_, format, args);
  va_end(args);
  length_ = n > 0 ? static_cast<uint64_t>(n) : 0;
  return *this;
}

YPlaybackLine& YPlaybackLine::append(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the real formatting needs its own copy.
  va_list again;
  va_copy(again, args);
  const int full = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (full > 0) {
    length_ += static_cast<uint64_t>(full);
    if (out_) {
      char scratch[1024];
      if (static_cast<uint64_t>(full) < sizeof(scratch)) {
        vsnprintf(scratch, sizeof(scratch), format, again);
        os_strlcat(out_, scratch, size_);
      } else {
        // Longer than the scratch: format straight behind the text, which is what appending the
        // whole piece would leave.
        const size_t used = os_strlen(out_);
        // Writes only if a character fits before the NUL; length_ already holds the full count.
        if (used + 1 < size_) vsnprintf(out_ + used, size_ - used, format, again);
      }
    }
  }
  va_end(again);
  return *this;
}

int YPlaybackTokenDefaultDataHash(const void*, int32_t bytes, char* out, uint32_t size) {
  // Either a null buffer or a zero size turns this into a pure length query.
  return snprintf(size ? out : nullptr, out ? size : 0, "hash function unset: %d bytes", bytes);
}

std::atomic<DataHashFn> g_pfnDataHash{&YPlaybackTokenDefaultDataHash};

void YPlaybackTokenSetDataHashFn(DataHashFn fn) {
  g_pfnDataHash.store(fn ? fn : &YPlaybackTokenDefaultDataHash, std::memory_order_relaxed);
}

int yplaybackHashData(const void* data, uint64_t bytesClaimed, uint64_t bytesPresent, char* out, uint32_t size) {
  uint64_t bytes = bytesClaimed < bytesPresent ? bytesClaimed : bytesPresent;
  // Clamped before the cast, which could otherwise turn negative.
  if (bytes > 0x7FFFFFFFu) bytes = 0x7FFFFFFFu;
  if (out && size) out[0] = '\0';
  return g_pfnDataHash.load(std::memory_order_relaxed)(data, static_cast<int32_t>(bytes), out, size);
}

// One describe line: the first piece written with snprintf into the caller's buffer, each further
// piece appended with os_strlcat; the answer is the sum of every piece's full length, also when
// the text was cut. A null buffer (size 0) yields the length alone.
#ifndef YPLAYBACK_DESCRIBE_LINE_H
#define YPLAYBACK_DESCRIBE_LINE_H

#include <stdint.h>

class YPlaybackLine {
 public:
  YPlaybackLine(char* out, uint32_t size) : out_(size ? out : nullptr), size_(out ? size : 0) {
    if (out_) out_[0] = '\0';
  }
  // The first piece (replaces what the buffer held).
  YPlaybackLine& first(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A further piece.
  YPlaybackLine& append(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int length() const { return length_ > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length_); }

 private:
  char* out_;
  uint32_t size_;
  uint64_t length_ = 0;
};

// Prints a data block through the data-hash hook into out: the byte count is clamped to the bytes
// present and to INT32_MAX, so a hook never sees more than the record holds.
int yplaybackHashData(const void* data, uint64_t bytesClaimed, uint64_t bytesPresent, char* out, uint32_t size);

#endif

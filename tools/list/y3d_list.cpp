// Prints a token file (tokens back to back, no file header) as a text listing, one line a token:
// its offset, id, family and name, payload size and instance word; frame tokens with their frame
// and thread, text tokens with their text, and API tokens with the call's name and the words of
// its fixed part (the EGL record's thread id first; a GL ES 1 record's first arguments).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "capture_client.h"
#include "egl_vendor_types.h"
#include "y3dtools_token_walker.h"
#include "ystream.h"
#include "ystream_egl.h"
#include "ystream_gl2.h"
#include "cl_tsvr.h"

namespace {

const char* genericName(uint32_t id) {
  switch (id) {
#define Y_GENERIC(name, value, text) \
  case value:                        \
    return text;
#include "ystream_generic.def"
#undef Y_GENERIC
    default:
      return nullptr;
  }
}

struct CallName {
  uint32_t id;
  const char* name;
};
// The API calls that have a token, by their ids.
const CallName kCalls[] = {
#define Y_EGL(slot, ret, name, params, args, shim, fail, kind, number, ...) {YEGL_API_TOKEN_BASE | (number), #name},
#include "egl.def"
#define Y_GL2(slot, ret, name, ...) {YGL2_TOKEN_##name, #name},
#include "gl2.def"
#define Y_CL(slot, ret, name, params, args, shim, number, fail, ...) {0x08050000u | (number), #name},
#include "cl.def"
#define YGL1_LIST_RECORD(name, number) {0x03050000u | (number), #name},
#define YGL1_LIST_FORWARD(name, number)
#define YGL1_LIST_NONE(name, number)
#define Y_GL1(slot, ret, name, params, args, fail, origin, ext, kind, number, ...) YGL1_LIST_##kind(name, number)
#define Y_GL1_NOSLOT Y_GL1
#include "gl1.def"
#undef YGL1_LIST_RECORD
#undef YGL1_LIST_FORWARD
#undef YGL1_LIST_NONE
};

const char* callName(uint32_t id) {
  if (YSTREAM_TOKEN_CATEGORY(id) != YSTREAM_CATEGORY_API || YSTREAM_TOKEN_NUMBER(id) == 0) return nullptr;
  for (const CallName& c : kCalls)
    if (c.id == id && YSTREAM_TOKEN_NUMBER(c.id) != 0) return c.name;
  return nullptr;
}

const char* familyName(uint32_t family) {
  switch (family) {
    case YSTREAM_FAMILY_GENERIC: return "core";
    case YSTREAM_FAMILY_EGL: return "EGL";
    case YSTREAM_FAMILY_GLES1: return "GL ES 1";
    case YSTREAM_FAMILY_GLES2: return "GL ES 2/3";
    case YSTREAM_FAMILY_PLAYBACK: return "playback";
    case YSTREAM_FAMILY_OPENCL: return "OpenCL";
    default: return "unknown";
  }
}

// The words of an API token's fixed part after its size word (and, for EGL, the thread id), as far
// as the size word says and the payload holds.
void printFixedWords(const Y3DToolsToken& t) {
  const uint32_t fixed = t.word(0);
  const uint32_t words = (fixed <= t.size ? fixed : t.size) / 4;
  uint32_t first = 1;
  if (t.family() == YSTREAM_FAMILY_EGL && words >= 2) {
    printf("  thread 0x%08x", t.word(1));
    first = 2;
  }
  if (words <= first) return;
  printf("  words");
  for (uint32_t i = first; i < words; ++i) printf(i == first ? " %#x" : ", %#x", t.word(i));
}

void printToken(uint64_t at, const Y3DToolsToken& t) {
  const char* name = genericName(t.id);
  if (!name) name = callName(t.id);
  printf("%8llu  0x%08x  %-9s %-32s size %6u  instance 0x%08x", static_cast<unsigned long long>(at), t.id,
         familyName(t.family()), name ? name : "", t.size, t.instance);
  if ((t.id == YGC_FRAME_START || t.id == YGC_FRAME_STOP) && t.size >= 12)
    printf("  frame %u thread 0x%08x", t.word(1), t.word(2));
  if (t.id == YGC_TEXT && t.size >= 12) {
    uint32_t textBytes = t.word(2);
    if (textBytes > t.size - 12) textBytes = t.size - 12;
    printf("  \"%.*s\"", static_cast<int>(textBytes ? textBytes - 1 : 0), reinterpret_cast<const char*>(t.payload + 12));
  }
  if (t.category() == YSTREAM_CATEGORY_API && t.family() == YSTREAM_FAMILY_OPENCL && t.size >= 12) {
    // The logging and thread ids, then the parameter block after its size word.
    printf("  logging id %u thread 0x%08x", t.word(0), t.word(1));
    const uint32_t block = t.word(2);
    const uint32_t words = (block <= t.size - 8 ? block : t.size - 8) / 4;
    if (words > 1) printf("  words");
    for (uint32_t i = 1; i < words; ++i) printf(i == 1 ? " %#x" : ", %#x", t.word(2 + i));
  }
  if (t.category() == YSTREAM_CATEGORY_API && (t.family() == YSTREAM_FAMILY_EGL || t.family() == YSTREAM_FAMILY_GLES2))
    printFixedWords(t);
  if (t.category() == YSTREAM_CATEGORY_API && t.family() == YSTREAM_FAMILY_GLES1 && t.size >= 4) {
    // A GL ES 1 record is the call's arguments alone: its first words, at most eight.
    const uint32_t words = t.size / 4 < 8 ? t.size / 4 : 8;
    printf("  words");
    for (uint32_t i = 0; i < words; ++i) printf(i == 0 ? " %#x" : ", %#x", t.word(i));
  }
  printf("\n");
}

// Reads the file in chunks and lists each whole token as soon as it is in memory: a capture of any
// size needs about one chunk of memory (or one token, when a token is larger than a chunk).
class TokenFileReader {
 public:
  explicit TokenFileReader(FILE* f) : file_(f) {}

  // Lists every token; false when the file could not be read or does not end at a token's end.
  bool run(uint64_t* count) {
    for (;;) {
      const bool more = fill();
      if (!more && ferror(file_)) {
        fprintf(stderr, "y3d_list: cannot read the file\n");
        return false;
      }
      const uint64_t have = buffer_.size() - start_;
      const uint8_t* data = buffer_.data() + start_;
      const uint64_t whole = y3dToolsForEachToken(data, have, [&](const Y3DToolsToken& t) {
        printToken(offset_ + static_cast<uint64_t>(t.header - data), t);
        ++*count;
        return true;
      });
      start_ += whole;
      offset_ += whole;
      if (!more) return finish();
      // Keep the unfinished token at the front; a token larger than the buffer makes it grow.
      if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
      }
    }
  }
  uint64_t bytes() const { return offset_ + (buffer_.size() - start_); }

 private:
  enum : size_t { kChunk = 1 << 20 };

  // Appends the next chunk; false at the end of the file or on a read error.
  bool fill() {
    const size_t old = buffer_.size();
    buffer_.resize(old + kChunk);
    const size_t n = fread(buffer_.data() + old, 1, kChunk, file_);
    buffer_.resize(old + n);
    return n > 0;
  }

  bool finish() const {
    const uint64_t left = buffer_.size() - start_;
    if (left >= YSTREAM_HEADER_SIZE) {
      _YSTREAMHeader h;
      memcpy(&h, buffer_.data() + start_, sizeof(h));
      fprintf(stderr, "y3d_list: token at offset %llu claims %u payload bytes, only %llu remain\n",
              static_cast<unsigned long long>(offset_), h.size,
              static_cast<unsigned long long>(left - YSTREAM_HEADER_SIZE));
      return false;
    }
    if (left) {
      fprintf(stderr, "y3d_list: %llu trailing bytes after the last whole token\n", static_cast<unsigned long long>(left));
      return false;
    }
    return true;
  }

  FILE* file_;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;     // first byte of buffer_ not yet listed
  uint64_t offset_ = 0;  // file offset of buffer_[start_]
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: y3d_list TOKENFILE\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "y3d_list: cannot open %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  uint64_t count = 0;
  TokenFileReader reader(f);
  const bool ok = reader.run(&count);
  const uint64_t size = reader.bytes();
  fclose(f);
  if (!ok) return 1;
  printf("%llu tokens, %llu bytes\n", static_cast<unsigned long long>(count), static_cast<unsigned long long>(size));
  return 0;
}

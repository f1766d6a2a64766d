// Prints a token file (tokens back to back, no file header) as a text listing, one line a token:
// its offset, id, family and name, payload size and instance word; frame tokens with their frame
// and thread, text tokens with their text, and API tokens with the call's name and the words of
// its fixed part (the EGL record's thread id first; a GL ES 1 record's first arguments); the
// OpenCL layer's records by their names, with the fields a reader looks for first (a kernel's
// name, a revert's kernel and log, an analyzer result's device and status, a counter sample).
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

// The OpenCL layer's records that are not API calls.
const CallName kClRecords[] = {
    {0x08010002u, "OpenCL device record"},     {0x08010003u, "OpenCL interface versions"},
    {0x08010004u, "OpenCL init report"},       {0x08010006u, "OpenCL registration record"},
    {0x08010007u, "OpenCL accepted commands"}, {0x08010009u, "OpenCL queue record"},
    {0x0801000Au, "OpenCL registration record"}, {0x08020005u, "OpenCL capture end"},
    {0x08020010u, "OpenCL kernel revert"},     {0x08030001u, "OpenCL image formats"},
    {0x08030002u, "OpenCL kernel information"}, {0x08040001u, "OpenCL program source"},
    {0x08040002u, "OpenCL build statistics"},  {0x08040003u, "OpenCL buffer contents"},
    {0x08040004u, "OpenCL written buffer"},    {0x08040005u, "OpenCL image contents"},
    {0x08040006u, "OpenCL sampler record"},    {0x08040009u, "OpenCL analyzer result"},
    {0x08060001u, "OpenCL event profiling"},   {0x08060002u, "OpenCL call timing"},
    {0x08060003u, "OpenCL event info"},
};

const char* clRecordName(uint32_t id) {
  for (const CallName& c : kClRecords)
    if (c.id == id) return c.name;
  return nullptr;
}

// The first fields of the OpenCL layer's answers to the profiler and of counter samples, each
// read only where the payload holds it.
void printClAnswer(const Y3DToolsToken& t) {
  const Y3DToolsRecordView view(t.payload, t.size);
  uint64_t length = 0;
  if (t.id == 0x08030002u && view.has(296)) {
    const char* name = view.text(40, 256, &length);
    printf("  kernel 0x%08x \"%.*s\"", view.word(2), static_cast<int>(length), name ? name : "");
  } else if (t.id == 0x08020010u && view.has(12)) {
    const uint32_t n = view.word(2);
    const uint8_t* text = view.bytes(12, n);
    printf("  kernel 0x%08x log %u bytes", view.word(1), n);
    if (text && n) {
      // Its first line.
      const void* nl = memchr(text, '\n', n);
      const int first = static_cast<int>(nl ? static_cast<const uint8_t*>(nl) - text : n);
      printf(" \"%.*s\"", first < 120 ? first : 120, reinterpret_cast<const char*>(text));
    }
    if (!text && n) printf(" (past the payload)");
  } else if (t.id == 0x08040009u && view.has(48)) {
    printf("  request %u device %u type %#x status %d statistics %u bytes log %u bytes", view.word(3), view.word(5),
           view.word(6), static_cast<int32_t>(view.word(7)), view.word(11), view.word(10));
  } else if (t.id == YGC_METRICS_REPORT && view.has(56)) {
    uint64_t value = 0;
    memcpy(&value, view.bytes(48, 8), 8);
    printf("  api %u source %u group %u counter %u value %llu", view.word(1), view.word(2), view.word(9),
           view.word(10), static_cast<unsigned long long>(value));
  }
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
  if (!name) name = clRecordName(t.id);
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
  printClAnswer(t);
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

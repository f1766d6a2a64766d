// Prints a token file (tokens back to back, no file header) as a text listing, one line a token.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "ystream.h"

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

uint32_t word(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: y3d_list TOKENFILE\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "y3d_list: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);

  size_t at = 0, count = 0;
  while (bytes.size() - at >= sizeof(_YSTREAMHeader)) {
    _YSTREAMHeader h;
    memcpy(&h, bytes.data() + at, sizeof(h));
    if (h.size > bytes.size() - at - sizeof(h)) {
      fprintf(stderr, "y3d_list: token at offset %zu claims %u payload bytes, only %zu remain\n", at, h.size,
              bytes.size() - at - sizeof(h));
      return 1;
    }
    const uint8_t* payload = bytes.data() + at + sizeof(h);
    const char* name = genericName(h.id);
    printf("%8zu  0x%08x  %-9s %-32s size %6u  instance 0x%08x", at, h.id, familyName(YSTREAM_TOKEN_FAMILY(h.id)),
           name ? name : "", h.size, h.instance);
    if ((h.id == YGC_FRAME_START || h.id == YGC_FRAME_STOP) && h.size >= 12)
      printf("  frame %u thread 0x%08x", word(payload + 4), word(payload + 8));
    if (h.id == YGC_TEXT && h.size >= 12) {
      uint32_t textBytes = word(payload + 8);
      if (textBytes > h.size - 12) textBytes = h.size - 12;
      printf("  \"%.*s\"", static_cast<int>(textBytes ? textBytes - 1 : 0), reinterpret_cast<const char*>(payload + 12));
    }
    printf("\n");
    at += sizeof(h) + h.size;
    ++count;
  }
  if (at != bytes.size()) {
    fprintf(stderr, "y3d_list: %zu trailing bytes after the last whole token\n", bytes.size() - at);
    return 1;
  }
  printf("%zu tokens, %zu bytes\n", count, bytes.size());
  return 0;
}

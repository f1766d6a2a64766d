// Fuzz target: the token file index over file bytes. The input is the file (in memory, opened by
// path); the index is built, then every token of every frame is held, classified and, for the
// GL ES 2/3 registration records, described. The index must end at status 0 or -1 and never
// read outside the file.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include "yplayback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("fuzz_playback_index", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  char path[64];
  snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  YPlaybackIndex index(path);
  while (index.status.load() > 0) usleep(50);
  if (index.status.load() != 0) return 0;
  if (index.GetIndexedSize() + index.GetBytesLeftOut() != index.fileSize) __builtin_trap();
  char text[512];
  for (uint32_t t = 0; t <= index.GetThreadCount(); ++t) {
    const uint32_t thread = t < index.GetThreadCount() ? t : 0xFFFFFFFFu;
    for (uint32_t f = 0; f < index.GetFrameCount(thread); ++f) {
      const uint32_t tokens = index.GetTokenCount(thread, f);
      for (uint32_t k = 0; k < tokens; ++k) {
        TokenPtr token(&index, thread, f, k);
        if (!token.header) __builtin_trap();
        YPlaybackTokenIsDraw(token);
        YPlaybackTokenContextEGL::GetThreadID(token);
        YPlaybackTokenContextGL2::DescribeClientStateToken(token, eDescribeDetailed, text, sizeof(text));
        (void)index.NextDrawCall(thread, f, k);
      }
      for (uint32_t d = 0; d < index.GetDrawCallCount(thread, f); ++d)
        if (index.GetDrawCallIndex(thread, f, d) >= tokens) __builtin_trap();
    }
  }
  return 0;
}

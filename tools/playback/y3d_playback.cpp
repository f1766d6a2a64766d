// The playback application: y3d_playback index [--per-frame] FILE indexes a token file and prints
// its size, its recorded threads (thread id, GL ES 2/3 context and that context's init report),
// and its frame, token and draw counts; --per-frame adds a line per frame.
//
// Exit status: 0 done, 2 bad usage, 3 a file that cannot be indexed, is cut, or holds no frame.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "yplayback.h"
#include "ystream_gl2.h"

namespace {

constexpr uint32_t kAllThreads = 0xFFFFFFFFu;

int usage() {
  fprintf(stderr, "usage: y3d_playback index [--per-frame] FILE\n");
  return 2;
}

// Waits for the reader thread, showing its progress on standard error once it takes a while.
int32_t waitShowingProgress(YPlaybackIndex& index, const char* path) {
  static const char* const kPasses[] = {"", "counting tokens", "marking threads", "splitting frames",
                                        "splitting threads"};
  const bool tty = isatty(STDERR_FILENO);
  bool shown = false;
  for (unsigned tick = 0;; ++tick) {
    const int32_t status = index.status.load();
    if (status == 0 || status == -1) {
      if (shown && tty) fprintf(stderr, "\n");
      return status;
    }
    // Progress from the first half second on: every tick on a terminal, every two seconds otherwise.
    if (tick >= 5 && (tty || tick % 20 == 0)) {
      const unsigned percent = static_cast<unsigned>(index.progress.load() * 100ull / 65536);
      fprintf(stderr, tty ? "\r%s: %s (pass %d of 4), %3u%%" : "%s: %s (pass %d of 4), %u%%\n", path,
              kPasses[status >= 1 && status <= 4 ? status : 0], status, percent);
      shown = true;
    }
    struct timespec pause = {0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

// The GL ES 2/3 context of a recorded thread: the one the index learnt from its init report, else
// the instance word of the thread's first GL ES 2/3 call (an init report sent before the thread's
// first frame token is shared by every thread, and names none). 0 when the thread made no call.
uint32_t contextOf(YPlaybackIndex& index, uint32_t thread, uint32_t learnt) {
  if (learnt) return learnt;
  for (uint32_t f = 0; f < index.GetFrameCount(thread); ++f)
    for (uint32_t k = 0; k < index.GetTokenCount(thread, f); ++k) {
      TokenPtr t(&index, thread, f, k);
      if ((t.id() & 0xFFFF0000u) == YGL2_API_TOKEN_BASE) return t.instance();
    }
  return 0;
}

// The init report of a GL ES 2/3 context among a recorded thread's tokens, as text; empty when
// there is none.
std::string initReportOf(YPlaybackIndex& index, uint32_t thread, uint32_t context) {
  for (uint32_t f = 0; f < index.GetFrameCount(thread); ++f) {
    for (uint32_t k = 0; k < index.GetTokenCount(thread, f); ++k) {
      TokenPtr t(&index, thread, f, k);
      if (t.id() != YGL2_REPORT_INIT || t.instance() != context) continue;
      char text[1024];
      const int n = YPlaybackTokenContextGL2::DescribeClientStateToken(t, eDescribeDetailed, text, sizeof(text));
      return n > 0 ? text : "";
    }
  }
  return "";
}

int indexFile(const char* path, bool perFrame) {
  // A file that does not open gets the system's reason.
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "y3d_playback: %s: cannot open: %s\n", path, strerror(errno));
    return 3;
  }
  close(fd);

  YPlaybackIndex index(path);
  if (waitShowingProgress(index, path) != 0) {
    fprintf(stderr, "y3d_playback: %s: cannot be indexed: no whole token at byte 0\n", path);
    return 3;
  }

  const uint32_t threads = index.GetThreadCount();
  const uint32_t frames = index.GetFrameCount(kAllThreads);
  uint64_t draws = 0;
  for (uint32_t f = 0; f < frames; ++f) draws += index.GetDrawCallCount(kAllThreads, f);

  printf("file: %s\n", path);
  printf("size: %llu bytes\n", static_cast<unsigned long long>(index.fileSize));
  printf("threads: %u\n", threads);
  for (uint32_t t = 0; t < threads; ++t) {
    uint32_t threadId = 0, gl2 = 0, egl = 0;
    index.GetThreadInfo(t, &threadId, &gl2, &egl);
    gl2 = contextOf(index, t, gl2);
    printf("  thread %u: id 0x%x, GL ES 2/3 context 0x%x, %u frames\n", t, threadId, gl2, index.GetFrameCount(t));
    if (gl2) {
      const std::string report = initReportOf(index, t, gl2);
      if (!report.empty()) printf("    %s\n", report.c_str());
    }
  }
  printf("frames: %u\n", frames);
  printf("tokens: %llu\n", static_cast<unsigned long long>(index.GetIndexedTokenCount()));
  printf("draws: %llu\n", static_cast<unsigned long long>(draws));
  const uint64_t unframed = index.GetUnframedTokenCount();
  if (unframed) printf("tokens outside every frame: %llu\n", static_cast<unsigned long long>(unframed));
  if (perFrame) {
    for (uint32_t f = 0; f < frames; ++f) {
      const uint32_t slot = index.GetFrameThread(f);
      if (slot == kAllThreads) {
        printf("frame %u: no thread, %u tokens, %u draws\n", f, index.GetTokenCount(kAllThreads, f),
               index.GetDrawCallCount(kAllThreads, f));
      } else {
        printf("frame %u: thread %u, %u tokens, %u draws\n", f, slot, index.GetTokenCount(kAllThreads, f),
               index.GetDrawCallCount(kAllThreads, f));
      }
    }
  }
  fflush(stdout);

  int status = 0;
  if (index.GetBytesLeftOut()) {
    fprintf(stderr, "y3d_playback: %s: cut at byte %llu: %llu bytes after the last whole token left out\n", path,
            static_cast<unsigned long long>(index.GetIndexedSize()),
            static_cast<unsigned long long>(index.GetBytesLeftOut()));
    status = 3;
  }
  if (frames == 0) {
    fprintf(stderr, "y3d_playback: %s: no frame: %llu tokens lie outside every frame\n", path,
            static_cast<unsigned long long>(unframed));
    status = 3;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The playback application never takes the profiler's port from a program being captured.
  setenv("debug.egl.profiler", "0", 1);
  if (argc < 2 || strcmp(argv[1], "index") != 0) return usage();
  bool perFrame = false;
  const char* path = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--per-frame") == 0) {
      perFrame = true;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return usage();
    } else if (path) {
      return usage();
    } else {
      path = argv[i];
    }
  }
  if (!path) return usage();
  return indexFile(path, perFrame);
}

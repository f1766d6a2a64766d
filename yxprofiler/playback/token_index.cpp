// The index of a token file: the file is mapped read-only in windows, a reader thread walks it in
// four passes (count, mark, split frames, split threads), then the index answers queries and
// hands out counted holds on tokens.
//
// The file is outside input. The count pass finds the whole tokens: it stops when fewer than 12
// bytes are left, and a token whose payload runs past the end of the file (or whose size no file
// can hold) ends the index at the last whole token. Every later read stays inside those tokens, and
// each rule reads only what the token's payload holds. The file must not change while it is indexed.
#include "yplayback.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <assert.h>

#include <algorithm>
#include <memory>
#include <new>
#include <set>

#include "android_log.h"
#include "hwx.h"
#include "playback_contexts.h"
#include "playback_test_seams.h"
#include "ystream_egl.h"
#include "ystream_gl2.h"

namespace {

// Builds the index on its own thread and then serves it to callers. The constructor opens the file
// and starts the reader, which holds the mutex for the whole build and publishes the outcome
// through status. The mark pass gives each token a thread slot, the frame split copies entries
// into tokenPool and drawPool, and the thread split points each thread at its frames. Queries give
// empty answers until ready() holds. GetToken and ReleaseToken then share mapped windows through
// the counts in tokenLocks and windows.
const char kLogTag[] = "Token index";

constexpr uint64_t kWindowAlign = 0x10000;     // 64 KiB
constexpr uint64_t kWindowMinimum = 0x200000;  // 2 MiB
// The passes walk the file from start to end: their windows are larger and mapped at once.
constexpr uint64_t kPassWindowMinimum = 0x2000000;  // 32 MiB
constexpr uint32_t kLargestPayload = 0xFFFFFFF3u;  // 12 + size must fit in 32 bits
constexpr uint32_t kEGLMakeCurrent = YEGL_API_TOKEN_BASE | 0x12u;
constexpr uint32_t kEGLConfigState = 0x02030003u;
constexpr uint32_t kEGLDisplayState = 0x02030004u;
// Word 642 starts at payload byte 2568; with the context word after it the rule needs 2568 + 8 =
// 2576 bytes, the next constant.
constexpr uint64_t kInitReportThreadWord = 642;
constexpr uint64_t kInitReportRuleBytes = 2576;    // through the EGL context word
constexpr uint64_t kMakeCurrentRuleBytes = 24;     // through the context argument
constexpr uint64_t kFrameRuleBytes = 12;
constexpr uint64_t kRuleHeadBytes = 24;            // payload bytes the rules read at most (but the init report)

enum : uint8_t { kFlagDraw = 1, kFlagFrameStop = 2 };
// The passes publish their progress every 1024 tokens.
constexpr uint64_t kProgressEvery = 0x3FF;

using SeekFn = off64_t (*)(int, off64_t, int);
using MapFn = void* (*)(void*, size_t, int, int, int, off64_t);
std::atomic<SeekFn> g_seek{&::lseek64};
std::atomic<MapFn> g_map{&::mmap64};

// Large arrays of the build: anonymous memory in huge pages where the system offers them (fewer
// faults while the arrays fill). Null for 0 elements or when no memory is left.
template <typename T>
T* allocateLarge(uint64_t count) {
  if (count == 0 || count > SIZE_MAX / sizeof(T)) return nullptr;
  const size_t bytes = static_cast<size_t>(count) * sizeof(T);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  madvise(p, bytes, MADV_HUGEPAGE);
  return static_cast<T*>(p);
}

template <typename T>
void freeLarge(T* p, uint64_t count) {
  if (p) munmap(p, static_cast<size_t>(count) * sizeof(T));
}

uint32_t progressOf(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  // Half done gives 32768. When done equals total the quotient is 65536, so the result is clamped
  // to 65535.
  const uint64_t p = done * 65536 / total;
  return p > 65535 ? 65535u : static_cast<uint32_t>(p);
}

}  // namespace

void yplaybackIndexSetTestSeams(off64_t (*seek)(int, off64_t, int),
                                void* (*map)(void*, size_t, int, int, int, off64_t)) {
  g_seek.store(seek ? seek : &::lseek64);
  g_map.store(map ? map : &::mmap64);
}

YPlaybackIndex::YPlaybackIndex(const char* path)
    : status(1), progress(0), fileSize(0), frameCount(0), threadCount(0), stopRequested(0), mutex(nullptr),
      fd(-1), readThread(), threadStarted(false), readableSize(0), indexedSize(0), tokenTotal(0),
      unframedTokens(0), passWindow(nullptr), tokenPool(nullptr), tokenPoolCount(0), drawPool(nullptr),
      drawPoolCount(0) {
  if (!path || !OpenFile(path)) {
    status.store(-1, std::memory_order_release);
    return;
  }
  // The reader locks this mutex first thing, so it has to exist before the thread starts.
  mutex = os_mutex_create("Y3D_playback_index");
  if (!StartThread()) status.store(-1, std::memory_order_release);
}

YPlaybackIndex::~YPlaybackIndex() {
  // The join comes before the lock because the reader needs the mutex to run: joining it with the
  // mutex held could wait forever.
  EndThread();
  os_mutex_lock(mutex);
  // Handles must be gone before their index: a hold left here would point into unmapped memory.
  assert(tokenLocks.empty() && "a token handle outlived its index");
  frames.clear();
  threads.clear();
  FreePools();
  for (MappingWindow& w : windows) CloseMapping(&w);
  windows.clear();
  CloseFile();
  os_mutex_unlock(mutex);
  os_mutex_free(mutex);
  tokenLocks.clear();
}

bool YPlaybackIndex::OpenFile(const char* path) {
  fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat64 st;
  if (fstat64(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseFile();
    return false;
  }
  const off64_t end = g_seek.load()(fd, 0, SEEK_END);
  if (end == -1) {
    if (errno != EOVERFLOW) {
      CloseFile();
      return false;
    }
    // EOVERFLOW says that the size does not fit the offset type. Taking 2 GiB instead lets the
    // walk cover at most the first 2 GiB of the file.
    fileSize = 0x80000000u;
  } else {
    fileSize = static_cast<uint64_t>(end);
  }
  g_seek.load()(fd, 0, SEEK_SET);
  // The walk never goes past the bytes that really are there, whatever the size query said.
  readableSize = std::min<uint64_t>(fileSize, static_cast<uint64_t>(st.st_size));
  return true;
}

void YPlaybackIndex::CloseFile() {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool YPlaybackIndex::StartThread() {
  threadStarted = pthread_create(&readThread, nullptr, &YPlaybackIndex::ReadThreadFuncStatic, this) == 0;
  return threadStarted;
}

void YPlaybackIndex::EndThread() {
  // The count, mark and frame split loops poll this at each token; a build stopped there ends with
  // status -1.
  stopRequested.store(1, std::memory_order_relaxed);
  if (threadStarted) pthread_join(readThread, nullptr);
  threadStarted = false;
}

void* YPlaybackIndex::ReadThreadFuncStatic(void* self) {
  static_cast<YPlaybackIndex*>(self)->ReadThreadFunc();
  return nullptr;
}

void YPlaybackIndex::ReadThreadFunc() {
  os_mutex_lock(mutex);
  bool ok = false;
  try {
    const uint64_t count = CountFramesAndThreads();
    // Token numbers are stored in 32 bits, and firstToken can become as large as count itself.
    if (count != 0 && count <= 0xFFFFFFFFu) {
      // Every entry is written by the mark pass.
      YPlaybackIndexToken* tokens = allocateLarge<YPlaybackIndexToken>(count);
      if (tokens) {
        drawFlags.assign(count, 0);
        ok = MarkTokens(tokens, count) && SplitFrames(count, tokens) && SplitThreads();
        freeLarge(tokens, count);
      }
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // A pass that failed or was stopped may have left its window held; after a finished pass this
  // does nothing.
  EndPassReads();
  std::vector<uint8_t>().swap(drawFlags);
  // Holds made by the passes are gone: the windows may go at the next miss.
  if (!ok) {
    frames.clear();
    threads.clear();
    FreePools();
  }
  // Stored last and with release order, so a thread that loads 0 with acquire order also sees the
  // finished frames and threads.
  status.store(ok ? 0 : -1, std::memory_order_release);
  os_mutex_unlock(mutex);
}

bool YPlaybackIndex::ReadBytes(uint64_t offset, void* out, uint64_t count) {
  // The passes read forward through the file: the window of the last read stays held while the
  // reads fall inside it, and goes back when they leave it (and at the end of each pass).
  MappingWindow* w = passWindow;
  if (!w || offset < w->offset || offset - w->offset > w->length || w->length - (offset - w->offset) < count) {
    // The old window has to be given back first: a miss below then finds it unheld and unmaps it.
    EndPassReads();
    if (!GetMappingWindow(offset, count, passWindow, true)) return false;
    w = passWindow;
  }
  const uint8_t* bytes = w->base + (offset - w->offset);
  if (count == YSTREAM_HEADER_SIZE + kRuleHeadBytes) {
    memcpy(out, bytes, YSTREAM_HEADER_SIZE + kRuleHeadBytes);
  } else {
    memcpy(out, bytes, count);
  }
  return true;
}

void YPlaybackIndex::EndPassReads() {
  ReleaseMappingWindow(passWindow);
  passWindow = nullptr;
}

// Finds the end of the last whole token and sizes the arrays of the later passes: one frame per
// frame stop, one slot per distinct thread. Returns the number of tokens; 0 means none, a failed
// read or a stop, and the build fails on it.
uint64_t YPlaybackIndex::CountFramesAndThreads() {
  status.store(1, std::memory_order_release);
  progress.store(0, std::memory_order_relaxed);
  frameCount = 0;
  std::set<uint32_t> threadIds;
  uint64_t offset = 0;
  uint64_t count = 0;
  // step scales offsets to 16 bits: for 1 GiB it is 16385, and the full file gives 65532. The + 1
  // also keeps it above 0 for files under 64 KiB.
  const uint64_t step = (fileSize >> 16) + 1;
  // offset stays at or below readableSize, because a token is passed over only after its length
  // was checked, so the subtraction cannot wrap.
  while (readableSize - offset >= YSTREAM_HEADER_SIZE) {
    uint8_t head[YSTREAM_HEADER_SIZE + kRuleHeadBytes];
    const uint64_t want = std::min<uint64_t>(sizeof(head), readableSize - offset);
    if (!ReadBytes(offset, head, want)) {
      __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Error reading tokens, token not available");
      return 0;
    }
    _YSTREAMHeader header;
    memcpy(&header, head, sizeof(header));
    // Added in 64 bits: in 32 bits a size of 0xFFFFFFFF would wrap to a length of 11.
    const uint64_t length = YSTREAM_HEADER_SIZE + static_cast<uint64_t>(header.size);
    // Example with 100 bytes: a first token of 12 + 20 ends at 32; a second with size 60 would
    // need 72 of the remaining 68, so the index ends at 32.
    if (header.size > kLargestPayload || length > readableSize - offset) break;
    if (header.id == YGC_FRAME_START || header.id == YGC_FRAME_STOP) {
      const Y3DToolsRecordView record(head + YSTREAM_HEADER_SIZE, std::min<uint64_t>(header.size, want - YSTREAM_HEADER_SIZE));
      if (header.id == YGC_FRAME_STOP) ++frameCount;
      // The distinct values fix the number of slots, and the mark pass adds none. Records whose
      // word 0 is 11 or less do not count towards it.
      if (record.has(kFrameRuleBytes) && record.word(0) > 11) threadIds.insert(record.word(2));
    }
    ++count;
    offset += length;
    if ((count & kProgressEvery) == 0) {
      progress.store(static_cast<uint32_t>(std::min<uint64_t>(offset / step, 65535)), std::memory_order_relaxed);
    }
    if (Stopping()) return 0;
  }
  EndPassReads();
  tokenTotal = count;
  indexedSize = offset;
  // Bytes left over are logged and do not fail the build; the whole tokens before them are still
  // indexed.
  if (offset != fileSize) {
    __android_log_print(ANDROID_LOG_ERROR, kLogTag,
                        "Token file ends inside a token at byte %llu: %llu bytes after the last whole token left out",
                        static_cast<unsigned long long>(offset), static_cast<unsigned long long>(fileSize - offset));
  }
  threadCount = threadIds.empty() ? 1u : static_cast<uint32_t>(threadIds.size());
  frames.assign(frameCount, FrameInfo());
  for (uint32_t f = 0; f < frameCount; ++f) frames[f].number = f;
  threads.assign(threadCount, ThreadInfo());
  return count;
}

// Gives each token its slot by a rule for its id, and teaches the slots their thread, instance and
// context on the way, so that later tokens carrying just one of these find the same slot. Tokens
// without a rule or a match follow the token before them.
bool YPlaybackIndex::MarkTokens(YPlaybackIndexToken* tokens, uint64_t count) {
  status.store(2, std::memory_order_release);
  progress.store(0, std::memory_order_relaxed);
  const uint64_t step = (fileSize >> 16) + 1;
  uint32_t fallback = kShared;
  uint64_t offset = 0;

  // The first slot for which pred holds, or kNoSlot.
  auto findSlot = [&](auto pred) -> uint32_t {
    for (uint32_t s = 0; s < threadCount; ++s)
      if (pred(threads[s])) return s;
    return kNoSlot;
  };
  // In this pass pendingTokens tells whether a slot is in use. Slots are claimed from the lowest
  // up, so a known thread is met before a free slot. With slot 0 on thread 7 and slot 1 free, a
  // frame record of thread 9 claims slot 1, and its next one finds slot 1 by id.
  auto isFree = [](const ThreadInfo& t) { return t.pendingTokens == 0; };

  for (uint64_t k = 0; k < count; ++k) {
    // Whole tokens only (the count pass saw to that): read the header and what the rules read.
    uint8_t head[YSTREAM_HEADER_SIZE + kRuleHeadBytes];
    if (!ReadBytes(offset, head, std::min<uint64_t>(sizeof(head), indexedSize - offset))) return false;
    _YSTREAMHeader header;
    memcpy(&header, head, sizeof(header));
    const uint64_t headBytes = std::min<uint64_t>(header.size, kRuleHeadBytes);
    const Y3DToolsRecordView record(head + YSTREAM_HEADER_SIZE, headBytes);
    const uint32_t id = header.id;
    tokens[k].offset = offset;
    tokens[k].size = header.size + YSTREAM_HEADER_SIZE;
    drawFlags[k] = static_cast<uint8_t>((yplaybackIsDrawId(id) ? kFlagDraw : 0) | (id == YGC_FRAME_STOP ? kFlagFrameStop : 0));

    uint32_t slot = kNoSlot;
    bool ruled = true, shared = false;
    if (id == YGC_FRAME_START || id == YGC_FRAME_STOP) {
      if (record.has(kFrameRuleBytes)) {
        const uint32_t t = record.word(2);
        // A shared token raises the count of every slot, so no slot is free afterwards; a slot
        // whose threadId is 0 can then still be claimed.
        slot = findSlot([&](const ThreadInfo& th) { return isFree(th) || th.threadId == t || th.threadId == 0; });
        if (slot != kNoSlot) threads[slot].threadId = t;
      }
    } else if (id == YGL2_REPORT_INIT && header.size >= kInitReportRuleBytes) {
      uint32_t words[2];
      // These words lie far past the 24 payload bytes in head, so they take a read of their own;
      // the size test above keeps it inside the token.
      if (!ReadBytes(offset + YSTREAM_HEADER_SIZE + kInitReportThreadWord * 4, words, sizeof(words))) return false;
      const uint32_t t = words[0], e = words[1], i = header.instance;
      slot = findSlot([&](const ThreadInfo& th) {
        return isFree(th) || th.threadId == t || th.gl2Instance == i || th.eglContext == e;
      });
      if (slot != kNoSlot) {
        threads[slot].eglContext = e;
        threads[slot].gl2Instance = i;
        threads[slot].threadId = t;
      }
    } else if (id == kEGLMakeCurrent) {
      if (record.has(kMakeCurrentRuleBytes)) {
        const uint32_t t = record.word(1), c = record.word(5);
        slot = findSlot([&](const ThreadInfo& th) { return isFree(th) || th.threadId == t || th.eglContext == c; });
        if (slot != kNoSlot) {
          threads[slot].eglContext = c;
          threads[slot].threadId = t;
        }
      }
    } else if (id == kEGLConfigState || id == kEGLDisplayState) {
      shared = true;
    } else if (YSTREAM_TOKEN_FAMILY(id) == YSTREAM_FAMILY_GLES2 && id != YGL2_REPORT_INIT) {
      const uint32_t i = header.instance;
      // GLES2 tokens are matched by their instance alone, so they can join a slot in use but not
      // claim a free one.
      slot = findSlot([&](const ThreadInfo& th) { return !isFree(th) && th.gl2Instance == i; });
    } else if (YSTREAM_TOKEN_FAMILY(id) == YSTREAM_FAMILY_EGL) {
      const uint32_t t = YPlaybackTokenContextEGL::GetThreadID(id, record);
      if (t != 0) {
        slot = findSlot([&](const ThreadInfo& th) { return isFree(th) || th.threadId == t || th.threadId == 0; });
        if (slot != kNoSlot) threads[slot].threadId = t;
      }
    } else {
      ruled = false;
    }
    if (shared) {
      slot = kShared;
    } else if (!ruled || slot == kNoSlot) {
      slot = fallback;
    }

    tokens[k].slot = slot;
    if (slot == kShared) {
      for (ThreadInfo& th : threads) ++th.pendingTokens;
    } else {
      ++threads[slot].pendingTokens;
    }
    // The shared mark is carried on too: a token without a rule right after a config state token
    // is shared as well.
    fallback = slot;
    offset += tokens[k].size;
    if ((k & kProgressEvery) == 0) {
      progress.store(static_cast<uint32_t>(std::min<uint64_t>(offset / step, 65535)), std::memory_order_relaxed);
    }
    if (Stopping()) return false;
  }
  EndPassReads();
  return true;
}

// A frame is what its thread gathered since its previous stop, shared tokens included, so one
// token can be copied into several frames. With a shared token S and threads A and B, the order S,
// A, A stop, B, B stop gives the frames S, A, A stop and S, B, B stop: 6 entries from 5 tokens.
bool YPlaybackIndex::SplitFrames(uint64_t count, YPlaybackIndexToken* tokens) {
  status.store(3, std::memory_order_release);
  progress.store(0, std::memory_order_relaxed);
  // Two walks: the first counts what the frames gather, so that their copies go into one block
  // each; the second gathers. The mark pass's counters counted whole-file tokens: start afresh.
  uint64_t gathered = 0, gatheredDraws = 0;
  for (int walk = 0; walk < 2; ++walk) {
    for (ThreadInfo& th : threads) th.pendingTokens = th.pendingDraws = th.firstToken = th.frameCount = 0;
    if (walk == 1) {
      tokenPoolCount = gathered;
      drawPoolCount = gatheredDraws;
      tokenPool = allocateLarge<YPlaybackIndexToken>(gathered);
      drawPool = allocateLarge<uint32_t>(gatheredDraws);
      // allocateLarge also gives null for 0 elements, so null is a failure just when something was
      // to be stored.
      if ((gathered && !tokenPool) || (gatheredDraws && !drawPool)) return false;
    }
    uint64_t tokenAt = 0, drawAt = 0;
    uint32_t stops = 0;
    for (uint64_t k = 0; k < count; ++k) {
      const uint32_t slot = tokens[k].slot;
      const bool draw = (drawFlags[k] & kFlagDraw) != 0;
      const bool stop = (drawFlags[k] & kFlagFrameStop) != 0;
      if (stop && stops >= frameCount) return false;  // the file changed since the count pass
      if (slot == kShared || slot >= threadCount) {
        // A shared token lands in every thread's next frame; a shared stop closes no thread's frame.
        for (ThreadInfo& th : threads) {
          ++th.pendingTokens;
          if (draw) ++th.pendingDraws;
        }
      } else {
        ThreadInfo& th = threads[slot];
        ++th.pendingTokens;
        if (draw) ++th.pendingDraws;
        if (stop) {
          if (walk == 0) {
            gathered += th.pendingTokens;
            gatheredDraws += th.pendingDraws;
          } else {
            if (tokenPoolCount - tokenAt < th.pendingTokens || drawPoolCount - drawAt < th.pendingDraws) return false;
            FrameInfo& frame = frames[stops];
            YPlaybackIndexToken* out = tokenPool + tokenAt;
            uint32_t* outDraws = drawPool + drawAt;
            uint32_t n = 0, d = 0;
            // The range also holds other threads' tokens, which are skipped; the copies come to
            // th.pendingTokens, the number the first walk reserved.
            for (uint64_t j = th.firstToken; j <= k; ++j) {
              if (tokens[j].slot != slot && tokens[j].slot != kShared) continue;
              // Draws are stored as positions within the frame, taken before n moves on. They
              // ascend, which the binary search in NextDrawCall needs.
              if (drawFlags[j] & kFlagDraw) outDraws[d++] = n;
              out[n++] = tokens[j];
            }
            frame.threadSlot = slot;
            frame.tokens = out;
            frame.draws = outDraws;
            frame.tokenCount = n;
            frame.drawCount = d;
            tokenAt += n;
            drawAt += d;
          }
          ++th.frameCount;
          th.firstToken = static_cast<uint32_t>(k + 1);
          th.pendingTokens = th.pendingDraws = 0;
        }
      }
      // A shared stop moves the frame number on as well, because the count pass counted it; its
      // frame gathers no tokens.
      if (stop) ++stops;
      if (walk == 1 && (k & kProgressEvery) == 0) progress.store(progressOf(k, count), std::memory_order_relaxed);
      if (Stopping()) return false;
    }
  }
  // Tokens after their thread's last frame stop lie in no frame: count them.
  uint32_t lastFirst = 0;
  // A shared token is in a frame once any thread stops after it, so it is unframed when it comes
  // after the last stop of every thread.
  for (const ThreadInfo& th : threads) lastFirst = std::max(lastFirst, th.firstToken);
  unframedTokens = 0;
  for (uint64_t k = 0; k < count; ++k) {
    const uint32_t slot = tokens[k].slot;
    const uint64_t first = (slot == kShared || slot >= threadCount) ? lastFirst : threads[slot].firstToken;
    if (k >= first) ++unframedTokens;
  }
  return true;
}

bool YPlaybackIndex::SplitThreads() {
  status.store(4, std::memory_order_release);
  progress.store(0, std::memory_order_relaxed);
  for (ThreadInfo& th : threads) {
    // frameCount gives the list its size, then restarts at 0 as the fill position and climbs back
    // to the same total.
    th.frames.assign(th.frameCount, nullptr);
    th.frameCount = 0;
  }
  for (uint32_t f = 0; f < frameCount; ++f) {
    const uint32_t slot = frames[f].threadSlot;
    // A frame without a valid slot joins no thread's list and is reached by its file-wide number.
    if (slot < threadCount) {
      ThreadInfo& th = threads[slot];
      if (th.frameCount >= th.frames.size()) return false;
      th.frames[th.frameCount++] = &frames[f];
    }
    progress.store(progressOf(f, frameCount), std::memory_order_relaxed);
  }
  return true;
}

void YPlaybackIndex::FreePools() {
  freeLarge(tokenPool, tokenPoolCount);
  freeLarge(drawPool, drawPoolCount);
  tokenPool = nullptr;
  drawPool = nullptr;
  tokenPoolCount = drawPoolCount = 0;
}

// ---- mapping windows (callers hold the mutex) ----

const uint8_t* YPlaybackIndex::GetMappingWindow(uint64_t offset, uint64_t size, MappingWindow*& window,
                                                bool sequential) {
  window = nullptr;
  // windows is sorted by offset, so the search can stop at the first window that starts past the
  // request. Callers keep pointers to its elements, so the container must not move them.
  auto at = windows.begin();
  for (; at != windows.end(); ++at) {
    if (at->offset > offset) break;
    // The whole request must fit one window. A window at 0x10000 of length 0x200000 serves 0x1000
    // bytes at 0x20F000, which end on its last byte; one byte more needs a new window.
    if (at->base && at->length >= size && at->offset + at->length - size >= offset) {
      ++at->refs;
      window = &*at;
      return at->base + (offset - at->offset);
    }
  }
  MappingWindow fresh;
  fresh.offset = offset;
  fresh.length = size;
  if (!OpenMapping(&fresh, sequential)) return nullptr;
  fresh.refs = 1;
  // Rounding down keeps the order: the windows before this place start at multiples of 64 KiB not
  // above offset, so not above the new start either.
  auto placed = windows.insert(at, fresh);
  for (auto it = windows.begin(); it != windows.end();) {
    // Unheld windows are closed on a miss and not on release, so a token taken again soon can find
    // its window still mapped.
    if (it != placed && it->refs == 0) {
      CloseMapping(&*it);
      it = windows.erase(it);
    } else {
      ++it;
    }
  }
  window = &*placed;
  return placed->base + (offset - placed->offset);
}

void YPlaybackIndex::ReleaseMappingWindow(MappingWindow* window) {
  if (window && window->refs) --window->refs;
}

bool YPlaybackIndex::OpenMapping(MappingWindow* window, bool sequential) {
  // mmap takes offsets at page multiples. A request of 0x100 bytes at 0x12345 maps from 0x10000
  // and needs 0x2445 bytes, which the minimum for token windows raises to 0x200000.
  const uint64_t aligned = window->offset & ~(kWindowAlign - 1);
  uint64_t length = window->length + (window->offset - aligned);
  const uint64_t minimum = sequential ? kPassWindowMinimum : kWindowMinimum;
  if (length < minimum) {
    length = minimum;
  } else {
    length = (length + kWindowAlign - 1) & ~(kWindowAlign - 1);
  }
  if (length > SIZE_MAX || aligned > static_cast<uint64_t>(INT64_MAX)) return false;
  // A window past the end of the file is not populated beyond it: only the file's pages are read.
  const uint64_t populate = sequential && aligned < readableSize ? MAP_POPULATE : 0;
  void* base = g_map.load()(nullptr, static_cast<size_t>(length), PROT_READ,
                            MAP_PRIVATE | MAP_NORESERVE | static_cast<int>(populate), fd, static_cast<off64_t>(aligned));
  if (base == MAP_FAILED || base == nullptr) {
    window->base = nullptr;
    return false;
  }
  window->base = static_cast<const uint8_t*>(base);
  window->offset = aligned;
  window->length = length;
  return true;
}

void YPlaybackIndex::CloseMapping(MappingWindow* window) {
  if (window->base) munmap(const_cast<uint8_t*>(window->base), static_cast<size_t>(window->length));
  window->base = nullptr;
}

// ---- queries ----

const YPlaybackIndex::FrameInfo* YPlaybackIndex::FindFrame(uint32_t thread, uint32_t frame) const {
  // With a valid thread, frame counts within that thread; a thread number past the last slot
  // selects the numbering of the whole file instead.
  if (thread < threadCount) {
    const ThreadInfo& th = threads[thread];
    return frame < th.frameCount ? th.frames[frame] : nullptr;
  }
  return frame < frameCount ? &frames[frame] : nullptr;
}

uint32_t YPlaybackIndex::GetThreadCount() const { return ready() ? threadCount : 0; }

uint32_t YPlaybackIndex::GetFrameCount(uint32_t thread) const {
  if (!ready()) return 0;
  return thread < threadCount ? threads[thread].frameCount : frameCount;
}

uint32_t YPlaybackIndex::GetTokenCount(uint32_t thread, uint32_t frame) const {
  if (!ready()) return 0;
  const FrameInfo* f = FindFrame(thread, frame);
  return f ? f->tokenCount : 0;
}

uint32_t YPlaybackIndex::GetDrawCallCount(uint32_t thread, uint32_t frame) const {
  if (!ready()) return 0;
  const FrameInfo* f = FindFrame(thread, frame);
  return f ? f->drawCount : 0;
}

uint32_t YPlaybackIndex::GetDrawCallIndex(uint32_t thread, uint32_t frame, uint32_t draw) const {
  if (!ready()) return 0;
  const FrameInfo* f = FindFrame(thread, frame);
  if (!f || draw >= f->drawCount) return 0xFFFFFFFFu;
  return f->draws[draw];
}

uint32_t YPlaybackIndex::NextDrawCall(uint32_t thread, uint32_t frame, uint32_t token) const {
  if (!ready()) return 0;
  const FrameInfo* f = FindFrame(thread, frame);
  if (!f || token >= f->tokenCount || f->drawCount == 0) return 0;
  // The first draw at or after token: with draws at 3 and 7, token 4 gives 1, and token 8 gives 2,
  // the draw count, for none left.
  return static_cast<uint32_t>(std::lower_bound(f->draws, f->draws + f->drawCount, token) - f->draws);
}

const _YSTREAMHeader* YPlaybackIndex::GetToken(uint32_t thread, uint32_t frame, uint32_t token,
                                               uint32_t* globalFrame) {
  if (!ready()) return nullptr;
  const FrameInfo* f = FindFrame(thread, frame);
  if (!f || token >= f->tokenCount) return nullptr;
  if (globalFrame) *globalFrame = f->number;
  os_mutex_lock(mutex);
  // The file-wide number makes one key for a token, whether it was asked for by thread or by file
  // numbering.
  const TokenAddress address{f->number, token};
  TokenLock& lock = tokenLocks[address];
  const _YSTREAMHeader* header = nullptr;
  if (lock.header) {
    // Further holds count on the lock alone; the window is held once per lock and goes back with
    // the last hold.
    ++lock.refs;
    header = lock.header;
  } else {
    const YPlaybackIndexToken& entry = f->tokens[token];
    const uint8_t* bytes = GetMappingWindow(entry.offset, entry.size, lock.window);
    if (bytes) {
      lock.header = reinterpret_cast<const _YSTREAMHeader*>(bytes);
      lock.refs = 1;
      header = lock.header;
    } else {
      tokenLocks.erase(address);
    }
  }
  os_mutex_unlock(mutex);
  return header;
}

// frame is the file-wide number that GetToken hands out in globalFrame, not the frame within a
// thread. Releasing a token that has no hold does nothing.
void YPlaybackIndex::ReleaseToken(uint32_t frame, uint32_t token) {
  if (!ready() || frame >= frameCount || token >= frames[frame].tokenCount) return;
  os_mutex_lock(mutex);
  auto it = tokenLocks.find(TokenAddress{frame, token});
  if (it != tokenLocks.end() && --it->second.refs == 0) {
    ReleaseMappingWindow(it->second.window);
    tokenLocks.erase(it);
  }
  os_mutex_unlock(mutex);
}

bool YPlaybackIndex::GetThreadInfo(uint32_t thread, uint32_t* threadId, uint32_t* gl2Instance,
                                   uint32_t* eglContext) const {
  if (!ready() || thread >= threadCount) return false;
  if (threadId) *threadId = threads[thread].threadId;
  if (gl2Instance) *gl2Instance = threads[thread].gl2Instance;
  if (eglContext) *eglContext = threads[thread].eglContext;
  return true;
}

uint32_t YPlaybackIndex::GetFrameThread(uint32_t frame) const {
  if (!ready() || frame >= frameCount) return kNoSlot;
  return frames[frame].threadSlot;
}

uint64_t YPlaybackIndex::GetUnframedTokenCount() const { return ready() ? unframedTokens : 0; }
uint64_t YPlaybackIndex::GetIndexedTokenCount() const { return ready() ? tokenTotal : 0; }
uint64_t YPlaybackIndex::GetIndexedSize() const { return ready() ? indexedSize : 0; }
uint64_t YPlaybackIndex::GetBytesLeftOut() const { return ready() ? fileSize - indexedSize : 0; }

uint32_t YPlaybackIndex::GetMappedWindowCount() const {
  // The reader holds the mutex for the whole build, so a call made meanwhile waits for the build
  // to end.
  os_mutex_lock(mutex);
  uint32_t n = 0;
  for (const MappingWindow& w : windows) n += w.base != nullptr;
  os_mutex_unlock(mutex);
  return n;
}

uint32_t YPlaybackIndex::GetTokenLockCount() const {
  os_mutex_lock(mutex);
  const uint32_t n = static_cast<uint32_t>(tokenLocks.size());
  os_mutex_unlock(mutex);
  return n;
}

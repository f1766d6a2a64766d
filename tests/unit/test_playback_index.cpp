// The token file index, token handles and token classification, on files made by the builder.
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "android_log.h"
#include "playback_contexts.h"
#include "playback_test_seams.h"
#include "token_file_builder.h"
#include "yplayback.h"
#include "ystream_egl.h"

using y3dtest::TokenFileBuilder;

namespace {

// Thread ids as recorded in tokens. They are not the slot numbers that queries take: slots count
// from 0, and in these tests the thread that appears first gets slot 0.
constexpr uint32_t kT1 = 0x1111, kT2 = 0x2222;
constexpr uint32_t kCtx1 = 0xC1, kCtx2 = 0xC2;

// Waits for the reader thread and answers the final status.
int32_t waitFor(YPlaybackIndex& index) {
  // A status of 0 means indexed and -1 means failed; other values mean that the build is still
  // running. The loop gives up after 20000 waits of 500 microseconds, about 10 seconds, and then
  // answers the unfinished status, so that the caller's check fails instead of hanging.
  for (int i = 0; i < 20000; ++i) {
    const int32_t s = index.status.load();
    if (s == 0 || s == -1) return s;
    usleep(500);
  }
  return index.status.load();
}

// Writes a builder's bytes to a file and holds the finished index over it. The member order
// matters: path is initialised first, because writing the file produces the name that the index
// opens.
struct Indexed {
  std::string path;
  std::unique_ptr<YPlaybackIndex> index;
  explicit Indexed(const TokenFileBuilder& b, const char* name = "index.tok") : path(b.write(name)) {
    index.reset(new YPlaybackIndex(path.c_str()));
    // Blocks until the build has ended, well or badly, so tests can read status and the counts
    // right after construction.
    waitFor(*index);
  }
  // The index is destroyed before its file is removed, so the file stays in place for as long as
  // the index exists.
  ~Indexed() {
    index.reset();
    unlink(path.c_str());
  }
  YPlaybackIndex& operator*() { return *index; }
  YPlaybackIndex* operator->() { return index.get(); }
};

// Collects the token ids of one frame. A thread of 0xFFFFFFFF selects the global frame numbering.
// Each handle lives for one pass of the loop, so no hold is left when the function returns.
std::vector<uint32_t> idsOfFrame(YPlaybackIndex& index, uint32_t thread, uint32_t frame) {
  std::vector<uint32_t> ids;
  for (uint32_t k = 0; k < index.GetTokenCount(thread, frame); ++k) {
    TokenPtr t(&index, thread, frame, k);
    ids.push_back(t.id());
  }
  return ids;
}

// Collects the positions of the draws, counted from the frame's first token.
std::vector<uint32_t> drawsOfFrame(YPlaybackIndex& index, uint32_t thread, uint32_t frame) {
  std::vector<uint32_t> draws;
  for (uint32_t d = 0; d < index.GetDrawCallCount(thread, frame); ++d)
    draws.push_back(index.GetDrawCallIndex(thread, frame, d));
  return draws;
}

std::string capturedLog() {
  char text[8192];
  android_test_log_read(text, sizeof(text));
  return text;
}

// ---- classification ----

TEST(PlaybackClassify, DrawsAndRecordedThreads) {
  // One token and its expected class. In the EGL API rows the second payload word is the recorded
  // thread. Several GL rows carry only their first word, although it states a larger size, because
  // the id is enough to tell a draw.
  struct Case {
    uint32_t id;
    std::vector<uint32_t> payload;
    bool draw;
    uint32_t thread;
  } cases[] = {
      {0x02050019, {16, kT1, 1, 2}, false, kT1},   // eglSwapBuffers
      {0x0205001A, {20, kT1, 1, 2, 3}, true, kT1},  // eglCopyBuffers
      {0x0205002B, {16, kT2, 1, 2}, true, kT2},     // eglUnlockSurfaceKHR
      {0x02050002, {8, 0}, false, 0},               // a recorded thread word of 0
      {0x02050032, {8, kT2}, false, kT2},           // the last EGL API token
      {0x02050033, {8, kT2}, false, 0},             // past the API tokens
      {0x02030003, {8, kT1}, false, 0},             // EGL state record
      {0x02050019, {4}, false, 0},                  // too short for a thread word
      {0x040500E7, {16, 0, 0, 0}, false, 0},        // glClearBufferfv
      {0x040500C5, {16, 0, 0, 0}, false, 0},        // glDrawBuffers
      {0x04050011, {8, 0}, true, 0},                // glClear
      {0x0405002A, {16, 4, 0, 3}, true, 0},         // glDrawArrays
      {0x0405002B, {44}, true, 0},                  // glDrawElements
      {0x040500B8, {52}, true, 0},                  // glDrawRangeElements
      {0x040500C6, {44}, true, 0},                  // glBlitFramebuffer
      {0x040500F1, {20}, true, 0},                  // glDrawArraysInstanced
      {0x040500F2, {48}, true, 0},                  // glDrawElementsInstanced
      {0x0305002B, {16}, false, 0},                 // a GL ES 1 draw
      {0x01020005, {12, 0, kT1}, false, 0},         // frame stop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id);
    // The header states the size in bytes, so four payload words give 16. It matches the
    // allocation below even where the first payload word says something else.
    _YSTREAMHeader h{c.id, static_cast<uint32_t>(4 * c.payload.size()), 0};
    // The payload lives in its own allocation: a read past it is caught by AddressSanitizer.
    std::unique_ptr<uint32_t[]> payload(new uint32_t[c.payload.size()]);
    std::copy(c.payload.begin(), c.payload.end(), payload.get());
    TokenPtr t(&h, payload.get(), nullptr);
    EXPECT_EQ(YPlaybackTokenIsDraw(t), c.draw);
    EXPECT_EQ(YPlaybackTokenContextEGL::GetThreadID(t), c.thread);
  }
  // An empty handle is a valid argument: it is no draw and has no thread.
  EXPECT_FALSE(YPlaybackTokenIsDraw(TokenPtr()));
  EXPECT_EQ(YPlaybackTokenContextEGL::GetThreadID(TokenPtr()), 0u);
}

// ---- structure ----

struct FrameLayout {
  uint32_t thread;                 // slot of the thread the frame belongs to
  std::vector<uint32_t> ids;       // the frame's tokens
  std::vector<uint32_t> draws;     // positions of its draws
};
// A file and the index expected from it. The position in frames is the global frame number; the
// number within a thread is not stored but counted while the test runs.
struct StructureCase {
  const char* name;
  TokenFileBuilder file;
  uint32_t threads;
  std::vector<FrameLayout> frames;  // in global order
  // Tokens that end up in no frame, such as those after the last stop.
  uint64_t unframed;
};

constexpr uint32_t kStart = YGC_FRAME_START, kStop = YGC_FRAME_STOP;
// The ids of eglMakeCurrent, eglSwapBuffers and the EGL config record, in that order.
constexpr uint32_t kCurrent = 0x02050012, kSwap = 0x02050019, kConfig = 0x02030003;
const uint32_t kClear = YGL2_TOKEN_glClear, kDraw = YGL2_TOKEN_glDrawArrays, kViewport = YGL2_TOKEN_glViewport;

// Each case copies its builder, so the blocks can reuse the name b. Expected frames are listed in
// the order of their stop tokens, which is the global order, not the order of their starts.
std::vector<StructureCase> structureCases() {
  std::vector<StructureCase> cases;
  {
    TokenFileBuilder b;
    // Positions in the first frame are start 0, init report 1, clear 2, draw 3, swap 4 and stop 5,
    // hence draws {2, 3}. The swap is not a draw.
    b.frameStart(0, kT1).gl2InitReport(kCtx1, kT1, 0xE1, "v", "ver", "r").gl2Api("glClear", kCtx1, {0x4000});
    b.gl2Api("glDrawArrays", kCtx1, {4, 0, 3}).eglSwapBuffers(kT1, 1, 2).frameStop(0, kT1);
    b.frameStart(1, kT1).gl2Api("glViewport", kCtx1, {0, 0, 8, 8}).eglSwapBuffers(kT1, 1, 2).frameStop(1, kT1);
    cases.push_back({"one thread, two frames", b, 1,
                     {{0, {kStart, YGL2_REPORT_INIT, kClear, kDraw, kSwap, kStop}, {2, 3}},
                      {0, {kStart, kViewport, kSwap, kStop}, {}}},
                     0});
  }
  {
    TokenFileBuilder b;
    b.frameStart(0, kT1).frameStart(0, kT2);
    b.eglMakeCurrent(kT1, 1, 2, 2, 0xE1).eglMakeCurrent(kT2, 1, 3, 3, 0xE2);
    // The init reports tie each GL context to a recorded thread. That is how the GL calls below,
    // which carry only a context, reach the right slot although the two threads alternate.
    b.gl2InitReport(kCtx1, kT1, 0xE1, "v", "1", "r").gl2InitReport(kCtx2, kT2, 0xE2, "v", "2", "r");
    b.gl2Api("glClear", kCtx2, {0x4000}).gl2Api("glDrawArrays", kCtx1, {4, 0, 3});
    // The second thread stops first, so its frame is global frame 0 although its slot is 1.
    b.frameStop(0, kT2).gl2Api("glViewport", kCtx1, {0, 0, 1, 1}).frameStop(0, kT1);
    cases.push_back({"two interleaved threads", b, 2,
                     {{1, {kStart, kCurrent, YGL2_REPORT_INIT, kClear, kStop}, {3}},
                      {0, {kStart, kCurrent, YGL2_REPORT_INIT, kDraw, kViewport, kStop}, {3}}},
                     0});
  }
  {
    // The config record is shared, and so is what follows it until a rule names a slot.
    TokenFileBuilder b;
    b.frameStart(0, kT1).frameStart(0, kT2).eglState(kConfig, {1, 2, 3});
    b.words(0x01020006, 0, {});                        // capture start: no rule, stays shared
    // The two shared tokens are listed in both frames, at positions 1 and 2. The swap names the
    // second thread, so it appears in that frame alone.
    b.eglSwapBuffers(kT2, 1, 2).frameStop(0, kT2);     // names T2
    b.frameStop(0, kT1);
    cases.push_back({"a shared EGL config record", b, 2,
                     {{1, {kStart, kConfig, 0x01020006, kSwap, kStop}, {}}, {0, {kStart, kConfig, 0x01020006, kStop}, {}}},
                     0});
  }
  {
    // A shared draw (after a shared record) lands in every frame that gathers it.
    TokenFileBuilder b;
    // The thread word is 0 and names nobody, so the eglCopyBuffers call stays shared like the
    // record before it. It is a draw, and it sits at position 2 of both frames.
    b.frameStart(0, kT1).frameStart(0, kT2).eglState(kConfig, {1}).eglApi(0x1A, 0, {1, 2, 3});
    b.frameStop(0, kT1).frameStop(0, kT2);
    cases.push_back({"a shared draw in every frame", b, 2,
                     {{0, {kStart, kConfig, 0x0205001A, kStop}, {2}}, {1, {kStart, kConfig, 0x0205001A, kStop}, {2}}},
                     0});
  }
  {
    TokenFileBuilder b;
    // The two calls still get a slot, but no stop closes a frame, so both count as unframed.
    b.gl2Api("glClear", kCtx1, {0x4000}).gl2Api("glDrawArrays", kCtx1, {4, 0, 3});
    cases.push_back({"no frame tokens: one slot, no frames", b, 1, {}, 2});
  }
  {
    TokenFileBuilder b;
    // Starts do not close frames: all three tokens stay unframed.
    b.frameStart(0, kT1).gl2Api("glClear", kCtx1, {0x4000}).frameStart(1, kT1);
    cases.push_back({"no frame stops: no frames", b, 1, {}, 3});
  }
  {
    // Tokens after the last stop are outside every frame, and counted.
    TokenFileBuilder b;
    // The second start and the clear after it are the two tokens left over.
    b.frameStart(0, kT1).gl2Api("glClear", kCtx1, {0x4000}).frameStop(0, kT1).frameStart(1, kT1);
    b.gl2Api("glClear", kCtx1, {0x4000});
    cases.push_back({"a trailing partial frame", b, 1, {{0, {kStart, kClear, kStop}, {1}}}, 2});
  }
  {
    // Frame records too short for their rule name no thread: they fall back like any other token.
    TokenFileBuilder b;
    // A frame stop keeps its thread in the third word, and this one has only two. It falls back to
    // the slot of the token before it and closes that frame, so the proper stop that follows makes
    // a second frame holding just itself.
    b.frameStart(0, kT1).words(kStop, 0, {12, 0}).frameStop(0, kT1);
    cases.push_back({"a frame stop too short for its rule", b, 1,
                     {{0, {kStart, kStop}, {}}, {0, {kStop}, {}}}, 0});
  }
  {
    // A stop that falls back to a shared slot closes no thread's frame: its frame goes to no thread.
    TokenFileBuilder b;
    // The token before the short stop is shared, so the stop is shared too. Global frame 0 then
    // exists but is empty, and the thread's tokens, the short stop included, wait for the next
    // proper stop: start, config, stop, stop.
    b.frameStart(0, kT1).eglState(kConfig, {1}).words(kStop, 0, {12, 0}).frameStop(0, kT1);
    cases.push_back({"a shared frame stop", b, 1, {{0, {}, {}}, {0, {kStart, kConfig, kStop, kStop}, {}}}, 0});
  }
  return cases;
}

TEST(PlaybackIndex, StructureOfBuiltFiles) {
  for (StructureCase& c : structureCases()) {
    SCOPED_TRACE(c.name);
    Indexed index(c.file);
    ASSERT_EQ(index->status.load(), 0);
    EXPECT_EQ(index->GetThreadCount(), c.threads);
    EXPECT_EQ(index->GetFrameCount(0xFFFFFFFF), c.frames.size());
    EXPECT_EQ(index->GetUnframedTokenCount(), c.unframed);
    // A shared token counts once here however many frames list it. In the shared config case the
    // file has 7 tokens, while its two frames list 5 and 4.
    EXPECT_EQ(index->GetIndexedTokenCount(), c.file.tokens());
    // The next frame number of each thread. It works because walking the frames in global order
    // meets the frames of one thread in that thread's own order.
    std::vector<uint32_t> perThread(c.threads, 0);
    for (uint32_t f = 0; f < c.frames.size(); ++f) {
      SCOPED_TRACE(f);
      const FrameLayout& want = c.frames[f];
      EXPECT_EQ(idsOfFrame(*index, 0xFFFFFFFF, f), want.ids);
      EXPECT_EQ(drawsOfFrame(*index, 0xFFFFFFFF, f), want.draws);
      if (want.ids.empty()) continue;  // a frame no stop filled belongs to no thread
      ASSERT_LT(want.thread, c.threads);
      // The same frame through its thread's numbering.
      EXPECT_EQ(idsOfFrame(*index, want.thread, perThread[want.thread]), want.ids);
      ++perThread[want.thread];
    }
    // The counters have now passed all frames that have a thread, so they must equal the
    // per-thread counts. An empty frame is in the global count only.
    for (uint32_t t = 0; t < c.threads; ++t) EXPECT_EQ(index->GetFrameCount(t), perThread[t]);
    // The handles made while reading the ids must all have let go.
    EXPECT_EQ(index->GetTokenLockCount(), 0u);
  }
}

TEST(PlaybackIndex, RecordedThreadsCarryTheirContexts) {
  TokenFileBuilder b;
  // Only the second thread has an eglMakeCurrent. The first thread's EGL context can therefore
  // come only from its init report.
  b.frameStart(0, kT1).frameStart(0, kT2).eglMakeCurrent(kT2, 1, 3, 3, 0xE2);
  b.gl2InitReport(kCtx1, kT1, 0xE1, "v", "1", "r").gl2InitReport(kCtx2, kT2, 0xE2, "v", "2", "r");
  b.frameStop(0, kT1).frameStop(0, kT2);
  Indexed index(b);
  ASSERT_EQ(index->status.load(), 0);
  uint32_t tid = 0, gl2 = 0, egl = 0;
  ASSERT_TRUE(index->GetThreadInfo(0, &tid, &gl2, &egl));
  EXPECT_EQ(tid, kT1);
  EXPECT_EQ(gl2, kCtx1);
  EXPECT_EQ(egl, 0xE1u);
  ASSERT_TRUE(index->GetThreadInfo(1, &tid, &gl2, &egl));
  EXPECT_EQ(tid, kT2);
  EXPECT_EQ(gl2, kCtx2);
  EXPECT_EQ(egl, 0xE2u);
  // Two threads fill slots 0 and 1, so 2 is the first slot without an answer.
  EXPECT_FALSE(index->GetThreadInfo(2, &tid, &gl2, &egl));
}

// ---- queries ----

TEST(PlaybackIndex, QueriesOutOfRange) {
  TokenFileBuilder b;
  // Frame 0 has five tokens, with its one draw at position 2; frame 1 has only its start and stop.
  b.frameStart(0, kT1).gl2Api("glViewport", kCtx1, {0, 0, 1, 1}).gl2Api("glClear", kCtx1, {1});
  b.gl2Api("glViewport", kCtx1, {0, 0, 1, 1}).frameStop(0, kT1);
  b.frameStart(1, kT1).frameStop(1, kT1);
  Indexed index(b);
  ASSERT_EQ(index->status.load(), 0);
  const uint32_t all = 0xFFFFFFFF;
  EXPECT_EQ(index->GetDrawCallCount(all, 0), 1u);
  EXPECT_EQ(index->GetDrawCallCount(all, 2), 0u);  // frameCount
  EXPECT_EQ(index->GetTokenCount(all, 2), 0u);
  EXPECT_EQ(index->GetTokenCount(0, 2), 0u);
  EXPECT_EQ(index->GetDrawCallIndex(all, 0, 0), 2u);
  // A missing draw answers 0xFFFFFFFF, since 0 would be a possible position.
  EXPECT_EQ(index->GetDrawCallIndex(all, 0, 1), 0xFFFFFFFFu);
  EXPECT_EQ(index->GetDrawCallIndex(all, 9, 0), 0xFFFFFFFFu);
  // NextDrawCall answers which draw of the frame comes next, not its token position. With the draw
  // at token 2, tokens 0 to 2 give draw 0 and token 3 gives 1, the draw count, meaning that none
  // is left.
  EXPECT_EQ(index->NextDrawCall(all, 0, 0), 0u);  // before the first draw
  EXPECT_EQ(index->NextDrawCall(all, 0, 2), 0u);  // on it
  EXPECT_EQ(index->NextDrawCall(all, 0, 3), 1u);  // after the last: drawCount
  // Out of range also answers 0, the same as the first draw, so a caller has to compare the token
  // with GetTokenCount to tell the two apart.
  EXPECT_EQ(index->NextDrawCall(all, 0, 5), 0u);  // past the frame's tokens
  EXPECT_EQ(index->NextDrawCall(all, 1, 0), 0u);  // a frame without draws
  EXPECT_EQ(index->GetToken(all, 0, 5), nullptr);
  EXPECT_EQ(index->GetToken(all, 2, 0), nullptr);
  // Releasing a token that nobody holds must not push the lock count below 0.
  index->ReleaseToken(7, 7);  // nothing to release
  EXPECT_EQ(index->GetTokenLockCount(), 0u);
}

// NextDrawCall answers what std::lower_bound answers over the frame's draws.
TEST(PlaybackIndex, NextDrawCallIsLowerBound) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(1234);
  for (int round = 0; round < 40; ++round) {
    TokenFileBuilder b;
    b.frameStart(0, kT1);
    const uint32_t tokens = 1 + rng() % 60;
    std::vector<uint32_t> draws;
    // Starts at 1 because position 0 is the frame start, so k is the token's position in the frame
    // and can be stored as the expected draw.
    for (uint32_t k = 1; k <= tokens; ++k) {
      if (rng() % 3 == 0) {
        b.gl2Api("glDrawArrays", kCtx1, {4, 0, 3});
        draws.push_back(k);
      } else {
        b.gl2Api("glViewport", kCtx1, {0, 0, 1, 1});
      }
    }
    b.frameStop(0, kT1);
    Indexed index(b);
    ASSERT_EQ(index->status.load(), 0);
    ASSERT_EQ(drawsOfFrame(*index, 0, 0), draws);
    // Covers positions 0 to tokens + 1, the last being the frame stop. It stays inside the frame
    // because a position past the end answers 0, where lower_bound would give the draw count.
    for (uint32_t k = 0; k < tokens + 2; ++k) {
      // With draws at 2 and 5, token 3 gives 1, token 5 gives 1 and token 6 gives 2, the count. A
      // frame without draws gives 0.
      const uint32_t expected =
          draws.empty() ? 0 : static_cast<uint32_t>(std::lower_bound(draws.begin(), draws.end(), k) - draws.begin());
      EXPECT_EQ(index->NextDrawCall(0, 0, k), expected) << "token " << k;
    }
  }
}

// ---- failures ----

off64_t seekOverflow(int fd, off64_t offset, int whence) {
  // Fails only the seek that measures the file, with the error lseek gives when a size does not
  // fit its offset type. Other seeks go through to the real call.
  if (whence == SEEK_END) {
    errno = EOVERFLOW;
    return -1;
  }
  return lseek64(fd, offset, whence);
}

// MAP_FAILED, not null, is how mmap reports an error.
void* mapFails(void*, size_t, int, int, int, off64_t) { return MAP_FAILED; }

TEST(PlaybackIndex, FailureStatuses) {
  {
    YPlaybackIndex index("/nonexistent/dir/file.tok");
    // Read without waiting: a file that cannot be opened must already have failed when the
    // constructor returns.
    EXPECT_EQ(index.status.load(), -1);
  }
  {
    // A builder without tokens writes a file of 0 bytes.
    Indexed index(TokenFileBuilder(), "empty.tok");
    EXPECT_EQ(index->status.load(), -1);
  }
  {
    // A directory can be opened for reading, so the failure may come later than in the
    // missing-file case, and the test waits for it.
    YPlaybackIndex index("/tmp");  // not a file
    EXPECT_EQ(waitFor(index), -1);
  }
  TokenFileBuilder b;
  b.frameStart(0, kT1).gl2Api("glClear", kCtx1, {1}).frameStop(0, kT1);
  {
    // The seams are global, so they are set just before the index is built and cleared right
    // after. Clearing is possible at that point because Indexed returns only once the build has
    // ended; otherwise the reader thread could see the seam change halfway.
    yplaybackIndexSetTestSeams(&seekOverflow, nullptr);
    Indexed index(b);
    yplaybackIndexSetTestSeams(nullptr, nullptr);
    // When the size cannot be measured, it is taken as 2 GiB. The file is far smaller, and
    // indexing must still end well.
    EXPECT_EQ(index->fileSize, 0x80000000u);
    ASSERT_EQ(index->status.load(), 0);  // indexed as far as the bytes go
    EXPECT_EQ(index->GetFrameCount(0xFFFFFFFF), 1u);
  }
  {
    // Capture is switched on and emptied before the build so that only this index's messages are
    // found. It is switched off as soon as the final status is seen, so the error has to be logged
    // before status turns to -1.
    android_test_log_capture(1);
    android_test_log_clear();
    yplaybackIndexSetTestSeams(nullptr, &mapFails);
    Indexed index(b);
    yplaybackIndexSetTestSeams(nullptr, nullptr);
    android_test_log_capture(0);
    EXPECT_EQ(index->status.load(), -1);
    EXPECT_NE(capturedLog().find("E/Token index: Error reading tokens, token not available"), std::string::npos)
        << capturedLog();
  }
}

// A file cut or malformed is indexed up to its last whole token, or fails; never read past.
TEST(PlaybackIndex, MalformedFiles) {
  TokenFileBuilder good;
  good.frameStart(0, kT1).gl2InitReport(kCtx1, kT1, 0xE1, "v", "1", "r").gl2Api("glClear", kCtx1, {1});
  good.frameStop(0, kT1);
  const uint64_t goodSize = good.bytes().size();
  // bytesLeftOut counts the bytes after the last whole token. The two counts are compared only for
  // cases whose status is 0.
  struct Case {
    const char* name;
    TokenFileBuilder file;
    int32_t status;
    uint64_t indexedTokens;
    uint64_t bytesLeftOut;
  };
  std::vector<Case> cases;
  // The added clear takes 12 header bytes and two payload words, 20 in all. Cutting 3 leaves 17
  // that form no whole token, and the four tokens before it remain.
  cases.push_back({"a torn last token", TokenFileBuilder(good).gl2Api("glClear", kCtx1, {1}).cut(3), 0, 4, 17});
  cases.push_back({"a header cut short", TokenFileBuilder(good).raw({1, 2, 3, 4, 5, 6, 7}), 0, 4, 7});
  // In 32 bits, 0xFFFFFFF4 + 12 wraps to 0, which would look like a token of no length. The size
  // must be compared without that wrap. The 12 header bytes and the 64 after them, 76 in all, are
  // left out.
  cases.push_back({"a payload of 0xFFFFFFF4 bytes", TokenFileBuilder(good).header(0x04050011, 0xFFFFFFF4, kCtx1).raw(std::vector<uint8_t>(64)), 0, 4, 76});
  // This one would wrap to 11, less than a header.
  cases.push_back({"a payload of 0xFFFFFFFF bytes", TokenFileBuilder(good).header(0x04050011, 0xFFFFFFFF, kCtx1), 0, 4, 12});
  // With no whole token at all the index fails instead of being empty.
  cases.push_back({"the first token torn", TokenFileBuilder().header(0x04050011, 100, 0), -1, 0, 0});
  cases.push_back({"fewer than 12 bytes", TokenFileBuilder().raw({1, 2, 3}), -1, 0, 0});
  // From here on the tokens are whole but shorter than their layouts. They still count as tokens,
  // and no byte is left out.
  cases.push_back({"a short init report", TokenFileBuilder().frameStart(0, kT1).token(YGL2_REPORT_INIT, kCtx1, std::vector<uint8_t>(2572)).frameStop(0, kT1), 0, 3, 0});
  cases.push_back({"a short eglMakeCurrent", TokenFileBuilder().frameStart(0, kT1).words(0x02050012, 0, {20, kT2, 1, 2, 3}).frameStop(0, kT1), 0, 3, 0});
  cases.push_back({"a frame token of 4 bytes", TokenFileBuilder().words(kStart, 0, {12}).words(kStop, 0, {12}), 0, 2, 0});
  cases.push_back({"a frame record claiming 12 in 8 bytes", TokenFileBuilder().words(kStop, 0, {12, 0}), 0, 1, 0});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Indexed index(c.file);
    EXPECT_EQ(index->status.load(), c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(index->GetIndexedTokenCount(), c.indexedTokens);
    EXPECT_EQ(index->GetBytesLeftOut(), c.bytesLeftOut);
    // The indexed part and the part left out must add up to the file, with no gap or overlap.
    EXPECT_EQ(index->GetIndexedSize() + c.bytesLeftOut, c.file.bytes().size());
    // Every token of every frame can be held and lies inside the file.
    for (uint32_t f = 0; f < index->GetFrameCount(0xFFFFFFFF); ++f)
      for (uint32_t k = 0; k < index->GetTokenCount(0xFFFFFFFF, f); ++k) EXPECT_NE(TokenPtr(&*index, 0xFFFFFFFF, f, k).header, nullptr);
  }
  (void)goodSize;
}

TEST(PlaybackIndex, CutAtEveryOffsetAndFlippedBytes) {
  TokenFileBuilder good;
  good.frameStart(0, kT1).eglMakeCurrent(kT1, 1, 2, 2, 0xE1).gl2InitReport(kCtx1, kT1, 0xE1, "v", "1", "r");
  good.gl2Api("glClear", kCtx1, {1}).gl2Api("glDrawArrays", kCtx1, {4, 0, 3}).eglSwapBuffers(kT1, 1, 2).frameStop(0, kT1);
  const std::vector<uint8_t>& bytes = good.bytes();
  std::mt19937 rng(99);
  // Steps of 1 to 37 random bytes sample cut points in headers and payloads without building an
  // index for each offset.
  for (size_t cut = 0; cut < bytes.size(); cut += 1 + rng() % 37) {
    // cut() removes bytes from the end, so this keeps the first cut bytes; the first round is an
    // empty file.
    TokenFileBuilder b = TokenFileBuilder(good).cut(bytes.size() - cut);
    Indexed index(b);
    const int32_t s = index->status.load();
    // Both outcomes are accepted, as a cut may or may not leave a whole token. What fails is a
    // build that never reaches a final status.
    ASSERT_TRUE(s == 0 || s == -1);
    if (s == 0) {
      EXPECT_LE(index->GetIndexedSize(), cut);
    }
  }
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> flipped = bytes;
    // Flips one bit in each of three randomly chosen bytes, so sizes, ids and payload words can
    // all become wrong.
    for (int i = 0; i < 3; ++i) flipped[rng() % flipped.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    Indexed index(TokenFileBuilder().raw(flipped));
    const int32_t s = index->status.load();
    ASSERT_TRUE(s == 0 || s == -1);
    // The status test is part of the loop condition, so a failed index is not walked. Otherwise
    // each token is held and classified, which touches its header and payload.
    for (uint32_t f = 0; s == 0 && f < index->GetFrameCount(0xFFFFFFFF); ++f)
      for (uint32_t k = 0; k < index->GetTokenCount(0xFFFFFFFF, f); ++k) {
        TokenPtr t(&*index, 0xFFFFFFFF, f, k);
        ASSERT_NE(t.header, nullptr);
        YPlaybackTokenIsDraw(t);
      }
  }
}

// ---- holds and windows ----

TEST(PlaybackTokenPtr, HoldsAndCopies) {
  TokenFileBuilder b;
  b.frameStart(0, kT1).frameStop(0, kT1);  // global frame 0 of thread slot 0
  b.frameStart(0, kT2).gl2Api("glClear", kCtx1, {7}).frameStop(0, kT2);  // global frame 1, thread slot 1's frame 0
  Indexed index(b);
  ASSERT_EQ(index->status.load(), 0);
  ASSERT_EQ(index->GetThreadCount(), 2u);
  {
    // The first handle lives on the heap so that it can be destroyed while its copy is still in
    // use.
    auto copy = std::make_unique<TokenPtr>(&*index, 0xFFFFFFFF, 1, 1);
    TokenPtr second(*copy);
    // The lock count is the number of tokens held, not of handles: two handles on one token count
    // as 1.
    EXPECT_EQ(index->GetTokenLockCount(), 1u);
    const uint8_t* payload = second.payload;
    copy.reset();
    EXPECT_EQ(index->GetTokenLockCount(), 1u);  // the copy still holds it
    // The pointer must not move while a hold remains, since callers keep using it after other
    // handles are gone.
    EXPECT_EQ(second.payload, payload);
    EXPECT_EQ(second.id(), YGL2_TOKEN_glClear);
    EXPECT_EQ(second.view().word(1), 7u);
    // By now this is the only handle, so an assignment that let go of the old token before taking
    // the new one would drop the last hold on its own source.
    second = second;  // self-assignment keeps the hold
    EXPECT_EQ(second.id(), YGL2_TOKEN_glClear);
    EXPECT_EQ(index->GetTokenLockCount(), 1u);
  }
  EXPECT_EQ(index->GetTokenLockCount(), 0u);
  {
    // Thread numbering (slot 1, frame 0) and global numbering (frame 1) share one lock.
    TokenPtr byThread(&*index, 1, 0, 1);
    // The handle stores the global frame number whichever numbering it was made with, and that
    // lets both handles meet on the same lock.
    EXPECT_EQ(byThread.globalFrame, 1u);
    TokenPtr byGlobal(&*index, 0xFFFFFFFF, 1, 1);
    EXPECT_EQ(byThread.header, byGlobal.header);
    EXPECT_EQ(index->GetTokenLockCount(), 1u);
  }
  EXPECT_EQ(index->GetTokenLockCount(), 0u);
  {
    // Assigning over an in-memory handle releases nothing; assigning an in-memory handle over an
    // indexed one releases the hold.
    _YSTREAMHeader h{0x04050011, 0, 0};
    TokenPtr memory(&h, nullptr, nullptr);
    TokenPtr held(&*index, 0xFFFFFFFF, 1, 1);
    // The count stays 1 because both handles now hold the same token.
    memory = held;
    EXPECT_EQ(index->GetTokenLockCount(), 1u);
    held = TokenPtr(&h, nullptr, nullptr);
    EXPECT_EQ(index->GetTokenLockCount(), 1u);  // memory still holds
    memory = TokenPtr();
    EXPECT_EQ(index->GetTokenLockCount(), 0u);
  }
}

TEST(PlaybackTokenPtr, BeforeTheIndexIsReady) {
  // A file whose mapping fails: the index never becomes ready, handles hold nothing.
  TokenFileBuilder b;
  b.frameStart(0, kT1).frameStop(0, kT1);
  yplaybackIndexSetTestSeams(nullptr, &mapFails);
  Indexed index(b);
  yplaybackIndexSetTestSeams(nullptr, nullptr);
  // A handle on a failed index comes out with null pointers, and copying it must work as well, so
  // callers check header before use.
  TokenPtr t(&*index, 0, 0, 0);
  EXPECT_EQ(t.header, nullptr);
  EXPECT_EQ(t.payload, nullptr);
  TokenPtr copy(t);
  EXPECT_EQ(copy.header, nullptr);
}

TEST(PlaybackIndex, WindowsStayUntilTheLastHoldAndTheNextMiss) {
  // Three big tokens (larger than the windows the passes read through): each maps a window of its own.
  TokenFileBuilder b;
  b.frameStart(0, kT1);
  // 40 MiB for each token, so no two of them can share a window.
  const std::vector<uint8_t> big(40u << 20, 0xAB);
  b.token(YGL2_TOKEN_glBufferData, kCtx1, big).token(YGL2_TOKEN_glBufferData, kCtx1, big);
  b.token(YGL2_TOKEN_glBufferData, kCtx1, big).frameStop(0, kT1);
  Indexed index(b);
  ASSERT_EQ(index->status.load(), 0);
  {
    TokenPtr first(&*index, 0, 0, 1);
    ASSERT_NE(first.header, nullptr);
    EXPECT_EQ(first.payloadSize(), big.size());
    EXPECT_EQ(first.payload[big.size() - 1], 0xAB);  // a token above 2 MiB, whole
    const uint32_t mapped = index->GetMappedWindowCount();
    {
      TokenPtr second(&*index, 0, 0, 2);
      EXPECT_EQ(second.payload[big.size() - 1], 0xAB);
      // The first window is held and has to stay, so the second token adds one.
      EXPECT_EQ(index->GetMappedWindowCount(), mapped + 1);
    }
    // Released, but mapped until the next miss.
    EXPECT_EQ(index->GetMappedWindowCount(), mapped + 1);
    TokenPtr third(&*index, 0, 0, 3);  // a miss: the unheld window goes
    // The second token's window had no hold left and went when the third was mapped, which leaves
    // the windows of the first and the third.
    EXPECT_EQ(index->GetMappedWindowCount(), 2u);
    EXPECT_EQ(first.payload[0], 0xAB);  // still mapped: held
  }
  EXPECT_EQ(index->GetTokenLockCount(), 0u);
}

TEST(PlaybackIndex, TokensAcrossWindowBoundaries) {
  // Tokens of odd sizes so that some straddle every 64 KiB and 2 MiB boundary of a 5 MiB file.
  TokenFileBuilder b;
  b.frameStart(0, kT1);
  uint32_t n = 0;
  while (b.bytes().size() < (5u << 20)) {
    // Sizes start at 4000 bytes and grow by 4 with each token, so token starts drift against the
    // window boundaries.
    std::vector<uint8_t> payload(4 * (1000 + n % 7919), 0);
    // Marks the first byte of each word with the token's number modulo 256, so that a handle
    // pointing at the wrong token shows.
    for (size_t i = 0; i < payload.size(); i += 4) payload[i] = static_cast<uint8_t>(n);
    b.token(YGL2_TOKEN_glBufferData, kCtx1, payload);
    ++n;
  }
  b.frameStop(0, kT1);
  Indexed index(b);
  ASSERT_EQ(index->status.load(), 0);
  // The two extra tokens are the frame start and stop.
  ASSERT_EQ(index->GetTokenCount(0, 0), n + 2);
  for (uint32_t k = 1; k <= n; ++k) {
    TokenPtr t(&*index, 0, 0, k);
    ASSERT_NE(t.header, nullptr);
    const uint32_t size = t.payloadSize();
    // Token k was built with n = k - 1, because position 0 is the frame start. For k = 300 the
    // size is 4 * 1299 = 5196 bytes and the mark is 299 modulo 256 = 43.
    ASSERT_EQ(size, 4 * (1000 + (k - 1) % 7919));
    ASSERT_EQ(t.payload[0], static_cast<uint8_t>(k - 1));
    // Only the first byte of each word is marked, so the last mark is 4 bytes before the end, at
    // 5192 in that example. Checking both ends shows that the token is mapped whole.
    ASSERT_EQ(t.payload[size - 4], static_cast<uint8_t>(k - 1));
  }
}

// ---- threads ----

TEST(PlaybackIndexThreads, QueriesHoldsAndDestructionDuringTheBuild) {
  TokenFileBuilder frame;
  frame.frameStart(0, kT1).gl2Api("glClear", kCtx1, {1}).gl2Api("glDrawArrays", kCtx1, {4, 0, 3}).frameStop(0, kT1);
  TokenFileBuilder b;
  // 80000 tokens, to keep the build running long enough for queries to overlap it.
  b.repeat(frame, 20000);
  const std::string path = b.write("threads.tok");
  for (int round = 0; round < 6; ++round) {
    auto index = std::make_unique<YPlaybackIndex>(path.c_str());
    std::atomic<bool> done{false};
    // Queries the index from a second thread while it is being built. The lambda uses the index by
    // reference, so it must have ended before the index is destroyed.
    std::thread reader([&] {
      while (!done.load()) {
        const uint32_t frames = index->GetFrameCount(0xFFFFFFFF);
        if (frames) {
          // The file has one thread, so the newest frame has the same number in both numberings.
          // Token 1 of each frame is the clear, since the start is token 0.
          TokenPtr t(index.get(), 0, frames - 1, 1);
          // During the build a handle may come back without a token, so only a filled one is
          // checked.
          if (t.header) {
            EXPECT_EQ(t.id(), YGL2_TOKEN_glClear);
          }
          EXPECT_EQ(index->NextDrawCall(0, frames - 1, 0), 0u);
        }
        (void)index->progress.load();
        (void)index->GetThreadCount();
      }
    });
    // Odd rounds sleep 200, 600 and 1000 microseconds and then go on to destroy the index, whether
    // or not the build has ended. Even rounds let it finish.
    if (round % 2) {
      usleep(200 * round);  // destroy in the middle of the build
    } else {
      // EXPECT rather than ASSERT: leaving the test here would destroy a thread that was not
      // joined, and that ends the process.
      EXPECT_EQ(waitFor(*index), 0);
    }
    // The order is fixed: tell the polling thread to stop, join it, and only then destroy the
    // index it uses.
    done.store(true);
    reader.join();
    index.reset();
  }
  // The rounds share one file, so it is removed after the last index is gone.
  unlink(path.c_str());
}

}  // namespace

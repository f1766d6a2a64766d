// Playback of token files: the index of a file (frames, recorded threads, tokens, draw calls),
// token handles, token classification and the conventions every describer follows. Exported to
// the playback application.
//
// A token file is outside input: every byte read here is checked against the file's size and the
// token's header. The index must outlive every handle made from it.
#ifndef YPLAYBACK_H
#define YPLAYBACK_H

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <list>
#include <map>
#include <vector>

#include "y3dtools_export.h"
#include "y3dtools_token_walker.h"
#include "ystream.h"

struct hwx_mutex;
class YPlaybackIndex;

// Describe verbosity: 0 the token's name, 1 with its arguments, 2 with client pointers and thread ids.
enum EYPlaybackTokenDescribeVerbosity : uint32_t {
  eDescribeName = 0,
  eDescribeArguments = 1,
  eDescribeDetailed = 2,
};

// A handle on one token: inside an index (holds the token's bytes mapped while it lives), in memory
// that the caller keeps alive, or empty.
class Y3D_EXPORT TokenPtr {
 public:
  TokenPtr();
  TokenPtr(const _YSTREAMHeader* header, const void* payload, const void* extra);
  TokenPtr(YPlaybackIndex* index, uint32_t thread, uint32_t frame, uint32_t token);
  TokenPtr(const TokenPtr& other);
  TokenPtr& operator=(const TokenPtr& other);
  ~TokenPtr();

  // The record's bytes, bounded by the header's payload size; fixedSize bounds the variable part
  // (the bytes after it in the payload, or extra when set). Empty for a handle without header.
  Y3DToolsRecordView view(uint32_t fixedSize = 0) const;
  uint32_t id() const;            // 0 without header
  uint32_t payloadSize() const;   // 0 without header
  uint32_t instance() const;      // 0 without header

  YPlaybackIndex* index;
  uint32_t thread;
  uint32_t frame;
  uint32_t token;
  const _YSTREAMHeader* header;
  const uint8_t* payload;
  const uint8_t* extra;
  uint32_t globalFrame;  // the frame's number in global numbering, which the hold is keyed by

 private:
  void take();
  void release();
};

class Y3D_EXPORT YPlaybackIndex {
 public:
  struct YPlaybackIndexToken {
    uint64_t offset;  // of the token's header in the file
    uint32_t size;    // payload + 12
    uint32_t slot;    // thread slot, or 0xFFFFFFFF for a token shared by every thread
  };
  struct FrameInfo {
    uint32_t number = 0;
    uint32_t tokenCount = 0;
    uint32_t drawCount = 0;
    uint32_t threadSlot = kNoSlot;
    const YPlaybackIndexToken* tokens = nullptr;  // tokenCount entries, in the index's pool
    const uint32_t* draws = nullptr;              // drawCount positions in tokens, ascending
  };
  struct ThreadInfo {
    uint32_t frameCount = 0;
    std::vector<FrameInfo*> frames;
    uint32_t threadId = 0;
    uint32_t gl2Instance = 0;
    uint32_t eglContext = 0xFFFFFFFFu;
    uint32_t pendingTokens = 0;
    uint32_t pendingDraws = 0;
    uint32_t firstToken = 0;
  };
  struct MappingWindow {
    const uint8_t* base = nullptr;
    uint64_t offset = 0;
    uint64_t length = 0;
    uint32_t refs = 0;
  };
  struct TokenAddress {
    uint32_t frame;
    uint32_t token;
    bool operator<(const TokenAddress& o) const { return frame != o.frame ? frame < o.frame : token < o.token; }
  };
  struct TokenLock {
    const _YSTREAMHeader* header = nullptr;
    uint32_t refs = 0;
    MappingWindow* window = nullptr;
  };

  static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
  static constexpr uint32_t kShared = 0xFFFFFFFFu;

  explicit YPlaybackIndex(const char* path);
  ~YPlaybackIndex();
  YPlaybackIndex(const YPlaybackIndex&) = delete;
  YPlaybackIndex& operator=(const YPlaybackIndex&) = delete;

  uint32_t GetThreadCount() const;
  uint32_t GetFrameCount(uint32_t thread) const;
  uint32_t GetTokenCount(uint32_t thread, uint32_t frame) const;
  uint32_t GetDrawCallCount(uint32_t thread, uint32_t frame) const;
  uint32_t GetDrawCallIndex(uint32_t thread, uint32_t frame, uint32_t draw) const;
  uint32_t NextDrawCall(uint32_t thread, uint32_t frame, uint32_t token) const;
  // Takes a hold on the token and answers its mapped header, or null. globalFrame, when given,
  // receives the global number of the frame (what ReleaseToken takes).
  const _YSTREAMHeader* GetToken(uint32_t thread, uint32_t frame, uint32_t token, uint32_t* globalFrame = nullptr);
  void ReleaseToken(uint32_t frame, uint32_t token);

  // The recorded thread behind a slot: its thread id, GL ES 2/3 context (instance word) and EGL
  // context; false for a slot out of range or before the index is ready.
  bool GetThreadInfo(uint32_t thread, uint32_t* threadId, uint32_t* gl2Instance, uint32_t* eglContext) const;
  // The thread slot of a frame in global numbering; 0xFFFFFFFF for a frame of no thread or out of range.
  uint32_t GetFrameThread(uint32_t frame) const;
  // Tokens that lie in no frame (after their thread's last frame stop, or in a file without stops).
  uint64_t GetUnframedTokenCount() const;
  // Tokens of the file that were indexed, and the bytes the index ends at; a file whose last token
  // runs past its end (or claims a size no file can hold) is indexed up to its last whole token, and
  // GetBytesLeftOut answers what follows it.
  uint64_t GetIndexedTokenCount() const;
  uint64_t GetIndexedSize() const;
  uint64_t GetBytesLeftOut() const;

  // Introspection: windows mapped now, and tokens held.
  uint32_t GetMappedWindowCount() const;
  uint32_t GetTokenLockCount() const;

  // 1 counting, 2 marking, 3 splitting frames, 4 splitting threads, 0 ready, -1 failed.
  std::atomic<int32_t> status;
  // Progress of the current pass, 0 to 65535.
  std::atomic<uint32_t> progress;
  uint64_t fileSize;
  uint32_t frameCount;
  uint32_t threadCount;
  std::vector<FrameInfo> frames;
  std::vector<ThreadInfo> threads;
  std::atomic<uint8_t> stopRequested;

 private:
  bool ready() const { return status.load(std::memory_order_acquire) == 0; }
  const FrameInfo* FindFrame(uint32_t thread, uint32_t frame) const;
  bool OpenFile(const char* path);
  void CloseFile();
  bool StartThread();
  void EndThread();
  static void* ReadThreadFuncStatic(void* self);
  void ReadThreadFunc();
  uint64_t CountFramesAndThreads();
  bool MarkTokens(YPlaybackIndexToken* tokens, uint64_t count);
  bool SplitFrames(uint64_t count, YPlaybackIndexToken* tokens);
  bool SplitThreads();
  // sequential: a read of the passes, which walk the file from start to end.
  const uint8_t* GetMappingWindow(uint64_t offset, uint64_t size, MappingWindow*& window, bool sequential = false);
  void ReleaseMappingWindow(MappingWindow* window);
  bool OpenMapping(MappingWindow* window, bool sequential);
  void CloseMapping(MappingWindow* window);
  // Maps and copies out count bytes at offset (count no more than the file holds there); false when
  // the bytes cannot be mapped. The passes' window is held until a read leaves it or EndPassReads.
  bool ReadBytes(uint64_t offset, void* out, uint64_t count);
  void EndPassReads();
  bool Stopping() const { return stopRequested.load(std::memory_order_relaxed) != 0; }

  std::list<MappingWindow> windows;
  std::map<TokenAddress, TokenLock> tokenLocks;
  hwx_mutex* mutex;
  int fd;
  pthread_t readThread;
  bool threadStarted;
  uint64_t readableSize;   // bytes that really are in the file (bounded the walk)
  uint64_t indexedSize;    // end of the last whole token
  uint64_t tokenTotal;     // whole tokens of the file
  uint64_t unframedTokens;
  std::vector<uint8_t> drawFlags;  // per file token, while building
  MappingWindow* passWindow;       // the window the passes read through
  // The frames' token copies and draw positions, each in one block.
  YPlaybackIndexToken* tokenPool;
  uint64_t tokenPoolCount;
  uint32_t* drawPool;
  uint64_t drawPoolCount;
  void FreePools();
};

// Token classification.
Y3D_EXPORT bool YPlaybackTokenIsDraw(const TokenPtr& token);

// The EGL and GL ES 2/3 token contexts: what they answer about a single token without a context
// object (classification, enum names, registration records).
class Y3D_EXPORT YPlaybackTokenContextEGL {
 public:
  static bool IsDraw(const TokenPtr& token);
  // The recorded thread id of an EGL API token (payload word 1), 0 for every other token and for
  // a payload too short to hold it.
  static uint32_t GetThreadID(const TokenPtr& token);
  static uint32_t GetThreadID(uint32_t id, const Y3DToolsRecordView& record);
};

class Y3D_EXPORT YPlaybackTokenContextGL2 {
 public:
  static bool IsDraw(const TokenPtr& token);
  static bool IsDrawId(uint32_t id);
  // The name of a GL enum value, or "<enum 0x%08x>" in per-thread storage that stays valid for the
  // next 15 lookups on the same thread.
  static const char* LookupEnumName(uint32_t value);
  // The GL ES 2/3 registration records 0x04010002 to 0x04010007.
  static int DescribeClientStateToken(const TokenPtr& token, EYPlaybackTokenDescribeVerbosity verbosity, char* out,
                                      uint32_t outSize);
};

// Data blocks are printed through a hook that turns a block into a short text.
typedef int (*DataHashFn)(const void* data, int32_t bytes, char* out, uint32_t size);
extern Y3D_EXPORT std::atomic<DataHashFn> g_pfnDataHash;
Y3D_EXPORT void YPlaybackTokenSetDataHashFn(DataHashFn fn);
Y3D_EXPORT int YPlaybackTokenDefaultDataHash(const void* data, int32_t bytes, char* out, uint32_t size);

#endif

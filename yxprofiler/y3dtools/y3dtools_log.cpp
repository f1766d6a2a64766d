// The token log writer: channel 0 packs the token stream into 1024-byte packets for the profiler
// connection, channel 1 appends to a host's memory buffer.
//
// Every writer holds the log lock across all pieces of a token, so the pieces lie together in the
// stream; y3dToolsLog itself does not lock. A write that fills the packet flushes it under the same
// (re-entrant) lock. A flush hands the packet to the transport's send queue, a copy: the socket is
// written by the transport's send thread, never by the writer.
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <type_traits>

#include "hwx.h"
#include "y3dtools_state.h"
#include "y3dtools_testing.h"
#include "y3dtools_token_writer.h"

#ifdef Y3D_TESTING
// Test builds export the discard so that tests can play the part of the transport's accept.
Y3D_EXPORT void y3dToolsLogDiscardPacket();
#endif

namespace {

// The log lock: re-entrant, and it lives as long as the process (socket, driver and OpenCL callback
// threads may still write while the last core state goes away).
//
// Tokens are short copies, so the uncontended lock and unlock are what a token pays: one
// compare-and-swap to take the lock and a plain release store to give it back. A waiter spins
// first, backing off, so that the holder can usually take the lock again at once instead of
// handing the packet's cache lines to another core after every token; only then does it sleep on
// the futex. An unlock wakes a sleeper only while nobody spins (a spinner takes the lock anyway).
// The unlock does not fence its store against its look at the sleepers, so it may miss a thread
// that registers as a sleeper at that very moment: a sleeper therefore sleeps in short slices and
// looks at the lock again after each, and such a miss costs it one slice at most.
class RecursiveLock {
 public:
  constexpr RecursiveLock() = default;

  // Inline in every writer: a call of its own per token cost more than the uncontended lock.
  __attribute__((always_inline)) void lock() {
    const uintptr_t self = threadId();
    // Only this thread ever stores its own id, so a match means it holds the lock already.
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    if (!tryLock()) lockContended();
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }

  __attribute__((always_inline)) void unlock() {
    // An unlock by a thread that does not hold the lock is ignored.
    if (owner_.load(std::memory_order_relaxed) != threadId()) return;
    if (--depth_ != 0) return;
    owner_.store(0, std::memory_order_relaxed);
    word_.store(kFree, std::memory_order_release);
    if (waiters_.sleepers.load(std::memory_order_relaxed) != 0 &&
        waiters_.spinners.load(std::memory_order_relaxed) == 0)
      wake();
  }

 private:
  enum : uint32_t { kFree = 0, kLocked = 1 };
  enum { kSpinRounds = 12, kMaxPauses = 1024 };
  static constexpr long kSleepSliceNs = 1000000;  // 1 ms

  // The calling thread's own word (its thread pointer): no library call per lock.
  static uintptr_t threadId() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
  }

  // Looks before it writes, so that waiters do not take the line from the holder for nothing.
  bool tryLock() {
    uint32_t expected = kFree;
    return word_.load(std::memory_order_relaxed) == kFree &&
           word_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire, std::memory_order_relaxed);
  }

  bool spin() {
    waiters_.spinners.fetch_add(1, std::memory_order_relaxed);
    bool taken = false;
    for (int round = 0, pauses = 1; round < kSpinRounds && !taken; ++round) {
      for (int i = 0; i < pauses; ++i) pause();
      if (pauses < kMaxPauses) pauses *= 2;
      taken = tryLock();
    }
    // A spinner that gives up registers as a sleeper and looks at the lock again before it sleeps.
    waiters_.spinners.fetch_sub(1, std::memory_order_relaxed);
    return taken;
  }

  __attribute__((noinline)) void lockContended() {
    while (!spin()) {
      waiters_.sleepers.fetch_add(1, std::memory_order_seq_cst);
      // The kernel sleeps only while the word still says locked.
      if (word_.load(std::memory_order_seq_cst) != kFree) wait();
      waiters_.sleepers.fetch_sub(1, std::memory_order_relaxed);
      if (tryLock()) return;
    }
  }

  uint32_t* futexWord() { return reinterpret_cast<uint32_t*>(&word_); }
  void wait() {
    const timespec slice{0, kSleepSliceNs};
    syscall(SYS_futex, futexWord(), FUTEX_WAIT_PRIVATE, kLocked, &slice, nullptr, 0);
  }
  __attribute__((noinline)) void wake() { syscall(SYS_futex, futexWord(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

  // All on one line: the unlock reads the waiters' counters right after its store, and a line of
  // their own would be taken from the holder at every registration anyway (measured slower).
  std::atomic<uint32_t> word_{kFree};
  uint32_t depth_ = 0;  // touched only by the holder
  std::atomic<uintptr_t> owner_{0};
  struct Waiters {
    std::atomic<uint32_t> sleepers{0};
    std::atomic<uint32_t> spinners{0};
  };
  Waiters waiters_;
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is a plain u32");
static_assert(std::is_trivially_destructible<RecursiveLock>::value, "the log lock outlives every static destructor");

// Constant-initialised: usable before and after every other constructor and destructor of the process.
alignas(64) RecursiveLock g_logLock;

// The channel-0 packet. A static buffer: no allocation can fail between the pieces of a token.
alignas(64) uint8_t g_packet[YSTREAM_PACKET_SIZE];
alignas(64) bool g_packetStarted = false;  // from the first channel-0 write to the release
uint32_t g_position = 0;       // write offset in g_packet
uint32_t g_remaining = 0;      // bytes free after g_position
uint32_t g_sequence = 0;       // counts channel-0 write calls and packet restarts (read without the lock)
Y3DToolsBuffer* g_userMemory = nullptr;  // channel 1 (read without the lock)

#ifdef Y3D_TESTING
Y3DToolsPacketSink g_sink = nullptr;
void* g_sinkContext = nullptr;
#endif

enum { kTextBufferSize = 128, kFlushThreshold = YSTREAM_HEADER_SIZE };

uint32_t sequence() { return __atomic_load_n(&g_sequence, __ATOMIC_RELAXED); }
void setSequence(uint32_t value) { __atomic_store_n(&g_sequence, value, __ATOMIC_RELAXED); }

// Starts an empty packet carrying the current counter. Under the log lock.
void startPacket() {
  const _YSTREAMPacketHeader header{YSTREAM_PACKET_MAGIC, sequence(), 0};
  memcpy(g_packet, &header, sizeof(header));
  g_position = sizeof(header);
  g_remaining = YSTREAM_PACKET_PAYLOAD;
  g_packetStarted = true;
}

// A restart counts as one step of the sequence counter.
void restartPacket() {
  startPacket();
  setSequence(sequence() + 1);
}

bool connectionActive(_Y3DToolsState* state) {
#ifdef Y3D_TESTING
  if (g_sink) return true;
#endif
  // The transport lives in the core state: without one there is no client.
  return state && yxpIsConnectionActive(state) != 0;
}

// A full packet may wait a moment in the queue for more; a flush asked for leaves at once.
enum class Flush { Full, Asked };

void send(_Y3DToolsState* state, const void* bytes, uint64_t size, Flush why) {
#ifdef Y3D_TESTING
  if (g_sink) {
    g_sink(bytes, size, g_sinkContext);
    return;
  }
#endif
  // A failed send is the transport's to handle (it drops the client); it is not repeated here.
  yxpQueuePacket(state, bytes, size, why == Flush::Asked ? 1 : 0);
}

// Sends the filled part of the packet when a client is connected, then restarts the packet either
// way. Under the log lock.
void flushChannelZero(_Y3DToolsState* state, Flush why = Flush::Asked) {
  if (!g_packetStarted || g_remaining == YSTREAM_PACKET_PAYLOAD) return;
  _YSTREAMPacketHeader header;
  memcpy(&header, g_packet, sizeof(header));
  if (connectionActive(state) && header.magic == YSTREAM_PACKET_MAGIC) {
    header.payloadBytes = YSTREAM_PACKET_PAYLOAD - g_remaining;
    memcpy(g_packet, &header, sizeof(header));
    send(state, g_packet, YSTREAM_PACKET_SIZE - g_remaining, why);
  }
  restartPacket();
}

// Kept out of line: inlined into each piece of a token it makes the long copies slower.
__attribute__((noinline)) void writeChannelZero(_Y3DToolsState* state, const uint8_t* bytes, uint64_t size) {
  if (!g_packetStarted) startPacket();
  setSequence(sequence() + 1);
  while (size) {
    const uint32_t n = size < g_remaining ? static_cast<uint32_t>(size) : g_remaining;
    memcpy(g_packet + g_position, bytes, n);
    g_position += n;
    g_remaining -= n;
    bytes += n;
    size -= n;
    if (g_remaining < kFlushThreshold) flushChannelZero(state, Flush::Full);
  }
}

// A whole token copied into the packet at once when it leaves the packet with room for more (no
// flush would have come between its pieces): the same bytes and the same count of writes as one
// write a piece, without a call a piece. False, having written nothing, when it does not fit.
// Under the log lock.
bool writeTokenInPlace(const _YSTREAMHeader& header, const Y3DToolsPiece* pieces, uint32_t count,
                       uint32_t writes) {
  if (!g_packetStarted) startPacket();
  const uint64_t total = sizeof(header) + uint64_t(header.size);
  if (total + kFlushThreshold > g_remaining) return false;
  uint8_t* at = g_packet + g_position;
  memcpy(at, &header, sizeof(header));
  at += sizeof(header);
  for (uint32_t i = 0; i < count; ++i) {
    const Y3DToolsPiece& p = pieces[i];
    if (!p.bytes) continue;
    memcpy(at, p.bytes, p.size);
    at += p.size;
    if (p.padded)
      for (uint32_t pad = (4u - (p.size & 3u)) & 3u; pad; --pad) *at++ = 0;
  }
  g_position += static_cast<uint32_t>(total);
  g_remaining -= static_cast<uint32_t>(total);
  setSequence(sequence() + writes);
  return true;
}

void writeChannelOne(const void* bytes, uint64_t size) {
  Y3DToolsBuffer* buffer = g_userMemory;
  if (buffer) buffer->AppendChunk(bytes, static_cast<unsigned long>(size));
}

// The bytes to the channels of flags. Under the log lock.
inline void writeChannels(_Y3DToolsState* state, uint32_t flags, const void* bytes, uint64_t size) {
  if (!bytes || size == 0) return;
  if (flags & 1u) writeChannelZero(state, static_cast<const uint8_t*>(bytes), size);
  if (flags & 2u) writeChannelOne(bytes, size);
}

}  // namespace

extern "C" {

void y3dToolsLogInit(void) {
  std::lock_guard<RecursiveLock> lock(g_logLock);
  g_packetStarted = false;
  g_position = 0;
  g_remaining = 0;
  setSequence(0);
  __atomic_store_n(&g_userMemory, static_cast<Y3DToolsBuffer*>(nullptr), __ATOMIC_RELEASE);
}

void y3dToolsLogRelease(_Y3DToolsState* state) {
  {
    // The mutex itself stays: it lives as long as the process.
    std::lock_guard<RecursiveLock> lock(g_logLock);
    if (!g_packetStarted) return;
    flushChannelZero(state);
    g_packetStarted = false;
    g_position = 0;
    g_remaining = 0;
  }
  // The core goes: its last packets are out before the transport can be torn down.
  yxpWaitUntilSent(state);
}

void y3dToolsLogLock(void) { g_logLock.lock(); }

void y3dToolsLogUnlock(void) { g_logLock.unlock(); }

void y3dToolsLog(_Y3DToolsState* state, uint32_t channel, const void* bytes, uint64_t size) {
  if (!bytes || size == 0) return;
  if (channel == 0)
    writeChannelZero(state, static_cast<const uint8_t*>(bytes), size);
  else if (channel == 1)
    writeChannelOne(bytes, size);
}

void y3dToolsLogMultiple(_Y3DToolsState* state, uint32_t flags, const void* bytes, uint64_t size) {
  writeChannels(state, flags, bytes, size);
}

void y3dToolsLogFlushLogBuffer(_Y3DToolsState* state, int channel) {
  // Channel 1 writes straight into its buffer and needs no flush.
  if (channel != 0) return;
  std::lock_guard<RecursiveLock> lock(g_logLock);
  flushChannelZero(state);
}

void y3dToolsLogFlushMultiple(_Y3DToolsState* state, uint32_t flags) {
  if (flags & 1u) y3dToolsLogFlushLogBuffer(state, 0);
  if (flags & 2u) y3dToolsLogFlushLogBuffer(state, 1);
}

void y3dToolsLogSetUserMemory(Y3DToolsBuffer* buffer) {
  // Under the lock, so no writer is halfway through a token on the old buffer.
  std::lock_guard<RecursiveLock> lock(g_logLock);
  __atomic_store_n(&g_userMemory, buffer, __ATOMIC_RELEASE);
}

Y3DToolsBuffer* y3dToolsLogGetUserMemory(void) { return __atomic_load_n(&g_userMemory, __ATOMIC_ACQUIRE); }

uint32_t y3dToolsGetLogBufID(uint32_t flags) { return (flags & 1u) ? sequence() : 0; }

uint32_t y3dToolsLogToken(_Y3DToolsState* state, uint32_t flags, uint32_t id, uint32_t instance,
                          const Y3DToolsPiece* pieces, uint32_t count) {
  if (count && !pieces) return 0;
  // The payload and the number of writes the token makes (the header, each piece with bytes and
  // each piece's zero padding), in 64 bits: a piece just short of 4 GiB must not round to 0.
  uint64_t payload = 0;
  uint32_t writes = 1;
  for (uint32_t i = 0; i < count; ++i) {
    const Y3DToolsPiece& p = pieces[i];
    if (!p.bytes) continue;
    const uint64_t wire = p.padded ? (uint64_t(p.size) + 3u) & ~uint64_t(3) : p.size;
    payload += wire;
    writes += (p.size != 0) + (wire != p.size);
  }
  // A payload the header's size word cannot hold would break the stream for every reader.
  if (payload > 0xFFFFFFFFull) return 0;
  const _YSTREAMHeader header{id, static_cast<uint32_t>(payload), instance};
  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  std::lock_guard<RecursiveLock> lock(g_logLock);
  uint32_t slow = flags & 2u;
  if (flags & 1u) {
    if (!writeTokenInPlace(header, pieces, count, writes)) slow |= 1u;
  }
  if (!slow) return 1;
  writeChannels(state, slow, &header, sizeof(header));
  for (uint32_t i = 0; i < count; ++i) {
    const Y3DToolsPiece& p = pieces[i];
    if (!p.bytes) continue;
    writeChannels(state, slow, p.bytes, p.size);
    writeChannels(state, slow, kZeros, p.padded ? (4u - (p.size & 3u)) & 3u : 0u);
  }
  return 1;
}

void y3dToolsLogTextToken(_Y3DToolsState* state, uint32_t flags, uint32_t instance, uint32_t subId,
                          uint32_t textBytes, const char* format, va_list args) {
  // A buffer of the caller's own (the stack unless the block is large): concurrent texts cannot
  // overwrite each other before they are sent.
  char local[256];
  const uint32_t area = textBytes ? textBytes : static_cast<uint32_t>(kTextBufferSize);
  char* text = area <= sizeof(local) ? local : static_cast<char*>(os_malloc(area));
  if (!text) return;
  memset(text, 0, area);
  const uint32_t room = textBytes ? textBytes : static_cast<uint32_t>(kTextBufferSize - 1);
  if (format && os_vsnprintf(text, room, format, args) < 0) memset(text, 0, area);
  text[area - 1] = '\0';
  const uint32_t bytes = textBytes ? textBytes : static_cast<uint32_t>(strlen(text)) + 1;
  const _YSTREAMTextRecord record{sizeof(_YSTREAMTextRecord), subId, bytes};
  y3dToolsLogPieces(state, flags, YGC_TEXT, instance, y3dPiece(record), y3dPiece(text, bytes));
  if (text != local) os_free(text);
}

void y3dToolsLogText(_Y3DToolsState* state, uint8_t flush, uint32_t subId, const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  y3dToolsLogTextToken(state, 1, 0, subId, 0, format, args);
  va_end(args);
  if (flush == 1) y3dToolsLogFlushLogBuffer(state, 0);
}

#ifdef Y3D_TESTING
void y3dToolsTestSetPacketSink(Y3DToolsPacketSink sink, void* context) {
  // Under the lock: once this returns, no flush still calls the previous sink.
  std::lock_guard<RecursiveLock> lock(g_logLock);
  g_sink = sink;
  g_sinkContext = context;
}
#endif

}  // extern "C"

void y3dToolsLogDiscardPacket() {
  std::lock_guard<RecursiveLock> lock(g_logLock);
  if (g_packetStarted && g_remaining != YSTREAM_PACKET_PAYLOAD) restartPacket();
}

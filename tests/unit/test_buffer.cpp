// Y3DToolsBuffer: operation sequences checked step by step against expected sizes and a model of the
// live bytes, so contents are verified through every compaction and growth.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "Y3DToolsBuffer.h"
#include "hwx_test_control.h"

namespace {

// FailAllocs and AllowAllocs act on the allocator's test hook, not on the buffer, so a sequence
// can switch memory off and on between two buffer calls.
enum class Op { Lock, Unlock, Free, Append, Reset, Clear, FailAllocs, AllowAllocs };
// What a Lock step expects of the returned pointer. Steps of the other kinds carry Any, as they
// return nothing to check.
enum class Ptr { Any, Null, NotNull };

// One call and the state expected right after it. used is an end offset that still counts the
// consumed bytes, so the live bytes are used - consumed: after Free(60) on 100 bytes, consumed is
// 60, used stays 100 and 40 bytes are live.
struct Step {
  Op op;
  unsigned long arg;
  uint64_t capacity, consumed, used;
  Ptr ptr;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// As a Lock or Append size, it wraps when added to the live count. As an Unlock or Free count, it
// must be cut down to what is there.
const unsigned long kHuge = ULONG_MAX;

Step lock(unsigned long n, uint64_t cap, uint64_t con, uint64_t used, Ptr p) { return {Op::Lock, n, cap, con, used, p}; }
Step unlock(unsigned long n, uint64_t cap, uint64_t con, uint64_t used) { return {Op::Unlock, n, cap, con, used, Ptr::Any}; }
Step freeB(unsigned long n, uint64_t cap, uint64_t con, uint64_t used) { return {Op::Free, n, cap, con, used, Ptr::Any}; }
Step append(unsigned long n, uint64_t cap, uint64_t con, uint64_t used) { return {Op::Append, n, cap, con, used, Ptr::Any}; }
Step reset(uint64_t cap) { return {Op::Reset, 0, cap, 0, 0, Ptr::Any}; }
Step clear(uint64_t cap) { return {Op::Clear, 0, cap, 0, 0, Ptr::Any}; }
// Switching allocations must leave the buffer alone, so these two steps repeat the numbers of the
// step before; the check after every step needs them.
Step failAllocs(uint64_t cap, uint64_t con, uint64_t used) { return {Op::FailAllocs, 0, cap, con, used, Ptr::Any}; }
Step allowAllocs(uint64_t cap, uint64_t con, uint64_t used) { return {Op::AllowAllocs, 0, cap, con, used, Ptr::Any}; }

const Ptr N = Ptr::Null;
const Ptr P = Ptr::NotNull;

// The expected capacities follow one rule. A request that fits behind used changes no capacity and
// moves nothing. Otherwise, if the live bytes plus the request fit the storage, the live bytes
// move to the front and consumed becomes 0. Otherwise the storage grows to the next power of two
// that holds both: with 20 bytes appended and 5 freed, Append(30) needs 15 + 30 = 45, so capacity
// goes from 32 to 64 and used becomes 45.
const std::vector<Sequence>& sequences() {
  static const std::vector<Sequence> all = {
      {"new buffer, Lock(0) changes nothing", {lock(0, 32, 0, 0, N), unlock(0, 32, 0, 0)}},
      {"Lock(100) grows to 128, drained Lock(100) compacts",
       {lock(100, 128, 0, 0, P), unlock(100, 128, 0, 100), freeB(100, 128, 100, 100), lock(100, 128, 0, 0, P),
        unlock(100, 128, 0, 100)}},
      {"compaction keeps the live bytes",
       {lock(100, 128, 0, 0, P), unlock(100, 128, 0, 100), freeB(60, 128, 60, 100), lock(80, 128, 0, 40, P),
        unlock(80, 128, 0, 120)}},
      {"Lock(33) gives 64", {lock(33, 64, 0, 0, P)}},
      {"Lock(32) keeps 32", {lock(32, 32, 0, 0, P), unlock(32, 32, 0, 32)}},
      {"exactly full, one more byte grows", {append(32, 32, 0, 32), append(1, 64, 0, 33)}},
      {"append 20, free 20, append 30 compacts", {append(20, 32, 0, 20), freeB(20, 32, 20, 20), append(30, 32, 0, 30)}},
      {"growth keeps the live bytes and drops the consumed ones",
       {append(20, 32, 0, 20), freeB(5, 32, 5, 20), append(30, 64, 0, 45), append(100, 256, 0, 145)}},
      {"Unlock keeps only what it is given",
       {lock(10, 32, 0, 0, P), unlock(4, 32, 0, 4), lock(10, 32, 0, 4, P), unlock(0, 32, 0, 4)}},
      {"Unlock never keeps more than was locked",
       {lock(8, 32, 0, 0, P), unlock(100, 32, 0, 8), unlock(5, 32, 0, 8), lock(24, 32, 0, 8, P),
        unlock(kHuge, 32, 0, 32)}},
      {"Free never passes the live bytes",
       {append(10, 32, 0, 10), freeB(50, 32, 10, 10), freeB(kHuge, 32, 10, 10), append(4, 32, 10, 14)}},
      {"Reset keeps the storage, Clear returns to 32",
       {lock(100, 128, 0, 0, P), unlock(50, 128, 0, 50), freeB(10, 128, 10, 50), reset(128), append(3, 128, 0, 3),
        clear(32), append(5, 32, 0, 5)}},
      {"Reset while locked ends the lock", {lock(10, 32, 0, 0, P), reset(32), unlock(10, 32, 0, 0)}},
      {"sizes that overflow are refused and change nothing",
       {append(10, 32, 0, 10), lock(kHuge, 32, 0, 10, N), lock(kHuge - 5, 32, 0, 10, N),
        lock((1ul << 62) + 1, 32, 0, 10, N), unlock(kHuge, 32, 0, 10), append(kHuge - 5, 32, 0, 10),
        append(2, 32, 0, 12)}},
      {"failed growth keeps storage and contents",
       {append(20, 32, 0, 20), failAllocs(32, 0, 20), append(30, 32, 0, 20), lock(40, 32, 0, 20, N),
        unlock(40, 32, 0, 20), lock(12, 32, 0, 20, P), unlock(12, 32, 0, 32), allowAllocs(32, 0, 32),
        append(30, 64, 0, 62)}},
      {"compaction needs no allocation",
       {append(30, 32, 0, 30), freeB(25, 32, 25, 30), failAllocs(32, 25, 30), append(20, 32, 0, 25)}},
      {"Clear without memory leaves an empty buffer that recovers",
       {append(7, 32, 0, 7), failAllocs(32, 0, 7), clear(0), lock(1, 0, 0, 0, N), append(3, 0, 0, 0),
        allowAllocs(0, 0, 0), lock(1, 1, 0, 0, P), unlock(1, 1, 0, 1), append(3, 4, 0, 4), lock(5, 16, 0, 4, P)}},
  };
  return all;
}

// Restores allocations even when an ASSERT leaves the test early; otherwise the failure mode would
// leak into the tests that run later.
struct AllocGuard {
  ~AllocGuard() { hwx_test_fail_allocations_after(-1); }
};

// Runs on across calls and tests, so successive chunks continue one 251-byte cycle and bytes that
// are lost, repeated or shifted show up in the comparison.
uint8_t g_nextByte = 1;
std::string pattern(unsigned long n) {
  std::string s;
  for (unsigned long i = 0; i < n; ++i) {
    s.push_back(static_cast<char>(g_nextByte));
    g_nextByte = static_cast<uint8_t>(g_nextByte % 251 + 1);  // never 0, so zero fill stays visible
  }
  return s;
}

std::string live(const Y3DToolsBuffer& b) { return std::string(reinterpret_cast<const char*>(b.Data()), b.Size()); }

TEST(Buffer, NewBufferHas32BytesAndNothingLive) {
  Y3DToolsBuffer b;
  EXPECT_EQ(b.Capacity(), 32u);
  EXPECT_EQ(b.Consumed(), 0u);
  EXPECT_EQ(b.Used(), 0u);
  EXPECT_FALSE(b.IsLocked());
}

TEST(Buffer, OperationSequences) {
  AllocGuard guard;
  for (const Sequence& seq : sequences()) {
    SCOPED_TRACE(seq.name);
    Y3DToolsBuffer b;
    std::string model;    // the live bytes the buffer must hold
    std::string pending;  // bytes written into the locked area
    // Each step is applied to the buffer and to the model, then the numbers and contents are
    // compared.
    for (size_t i = 0; i < seq.steps.size(); ++i) {
      const Step& s = seq.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      const uint64_t capacityBefore = b.Capacity();
      switch (s.op) {
        case Op::Lock: {
          uint8_t* p = static_cast<uint8_t*>(b.Lock(s.arg));
          if (s.ptr == Ptr::Null) {
            EXPECT_EQ(p, nullptr);
          } else if (s.ptr == Ptr::NotNull) {
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(b.IsLocked());
            // The writable area starts right behind the live bytes, so any compaction or growth
            // must be finished before Lock returns.
            EXPECT_EQ(p, b.Data() + b.Size());
            if (b.Capacity() != capacityBefore) {
              // New storage is zero-filled past the live bytes.
              for (unsigned long k = 0; k < s.arg; ++k) ASSERT_EQ(p[k], 0) << "byte " << k;
            }
            // Fill the whole locked area, though Unlock may keep only a part of it.
            pending = pattern(s.arg);
            memcpy(p, pending.data(), pending.size());
          }
          break;
        }
        case Op::Unlock: {
          // The model's own clamp: nothing is pending after a refused Lock, a Reset or an earlier
          // Unlock, so such an Unlock adds 0 bytes.
          const unsigned long keep = s.arg < pending.size() ? s.arg : pending.size();
          model += pending.substr(0, keep);
          pending.clear();
          b.Unlock(s.arg);
          EXPECT_FALSE(b.IsLocked());
          break;
        }
        case Op::Free:
          b.Free(s.arg);
          model.erase(0, s.arg < model.size() ? s.arg : model.size());
          break;
        case Op::Append:
          if (s.arg < 4096) {
            std::string bytes = pattern(s.arg);
            const uint64_t before = b.Size();
            b.AppendChunk(bytes.data(), bytes.size());
            // Compaction and growth leave Size unchanged, so a larger Size means the chunk was
            // taken. Whether it should have been taken is decided by the expected used value
            // below.
            if (b.Size() != before) model += bytes;
          } else {
            // A size no memory can hold: must be refused before anything is read from p.
            char one = 'x';
            b.AppendChunk(&one, s.arg);
          }
          break;
        case Op::Reset:
          b.Reset();
          model.clear();
          // Reset and Clear end a lock, so a later Unlock must not bring the written bytes back.
          pending.clear();
          break;
        case Op::Clear:
          b.Clear();
          model.clear();
          pending.clear();
          break;
        case Op::FailAllocs:
          hwx_test_fail_allocations_after(0);
          break;
        case Op::AllowAllocs:
          hwx_test_fail_allocations_after(-1);
          break;
      }
      EXPECT_EQ(b.Capacity(), s.capacity);
      EXPECT_EQ(b.Consumed(), s.consumed);
      EXPECT_EQ(b.Used(), s.used);
      EXPECT_EQ(live(b), model);
    }
    // A sequence may end with allocations still failing; the next buffer would then be constructed
    // without its 32 bytes.
    hwx_test_fail_allocations_after(-1);
  }
}

TEST(Buffer, NullOrEmptyAppendDoesNothing) {
  Y3DToolsBuffer b;
  b.AppendChunk(nullptr, 10);
  b.AppendChunk("abc", 0);
  EXPECT_EQ(b.Used(), 0u);
  EXPECT_EQ(b.Capacity(), 32u);
}

TEST(Buffer, FailedConstructionLeavesAnEmptyUsableBuffer) {
  AllocGuard guard;
  hwx_test_fail_allocations_after(0);
  Y3DToolsBuffer b;
  EXPECT_EQ(b.Capacity(), 0u);
  EXPECT_EQ(b.Size(), 0u);
  EXPECT_EQ(b.Lock(8), nullptr);
  hwx_test_fail_allocations_after(-1);
  b.AppendChunk("hello", 5);
  // Growth from no storage takes the next power of two, 8 for 5 bytes; it does not return to the
  // initial 32.
  EXPECT_EQ(b.Capacity(), 8u);
  EXPECT_EQ(live(b), "hello");
}

TEST(Buffer, StorageIsReleased) {
  const long before = hwx_test_live_allocations();
  {
    Y3DToolsBuffer embedded;
    embedded.AppendChunk(std::string(300, 'a').data(), 300);
    embedded.Clear();
    // Clear swaps the grown storage for a fresh initial block, so exactly one allocation remains.
    EXPECT_EQ(hwx_test_live_allocations(), before + 1);
  }
  EXPECT_EQ(hwx_test_live_allocations(), before);
  Y3DToolsBuffer* heap = new Y3DToolsBuffer;
  heap->Lock(1000);
  heap->Unlock(1000);
  delete heap;  // through the virtual (deleting) destructor
  EXPECT_EQ(hwx_test_live_allocations(), before);
}

TEST(Buffer, FillAndDrainReusesStorage) {
  Y3DToolsBuffer b;
  std::string model;
  for (int round = 0; round < 200; ++round) {
    std::string bytes = pattern(37);
    b.AppendChunk(bytes.data(), bytes.size());
    model += bytes;
    // 37 bytes come in each round and 20 or 47 go out, so at most 30 stay live and the next append
    // reaches at most 67. The first rounds leave 17, 7, 24 and 14. The take never exceeds the live
    // bytes.
    const unsigned long take = model.size() > 50 ? 47 : 20;
    b.Free(take);
    model.erase(0, take);
    ASSERT_EQ(live(b), model) << "round " << round;
  }
  // The live part never passes 67 bytes, so the buffer compacts instead of growing beyond 128.
  EXPECT_LE(b.Capacity(), 128u);
}

}  // namespace

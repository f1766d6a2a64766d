// Test controls: the journal of what ran, counters and fault switches.
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "gles2_standin_internal.h"

namespace ystandin {

namespace {

// Once the journal holds this many entries the earliest ones stay, and later calls only raise the
// dropped count.
constexpr size_t kJournalKeep = 65536;

std::atomic<bool> g_journalOn{false};
std::atomic<uint32_t> g_faults{0};  // rows with a fault switch set
// The error set for each row; 0 means the row has no fault switch.
std::atomic<uint32_t> g_failing[YIDX_COUNT];
std::atomic<uint64_t> g_refused{0};

std::mutex g_journalLock;
std::vector<ystandin_gl2_journal_entry>* g_journal = nullptr;  // guarded by g_journalLock
// Clearing the journal does not restart this, so sequence numbers keep rising across clears and
// resets.
uint64_t g_seq = 0;
uint32_t g_dropped = 0;

// Folds both switches into the one flag g_hooks, so it has to run after every change to
// g_journalOn or g_faults.
void updateHooks() {
  g_hooks.store(g_journalOn.load() || g_faults.load() != 0, std::memory_order_relaxed);
}

}  // namespace

uint64_t threadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

bool journalOn() { return g_journalOn.load(std::memory_order_relaxed); }

void journal(uint32_t kind, int index, const char* name, void* handle, uint64_t v0, uint64_t v1, uint64_t v2,
             uint64_t v3) {
  if (!journalOn()) return;
  ystandin_gl2_journal_entry e{};
  e.kind = kind;
  e.index = index;
  e.name = name;
  e.handle = handle;
  e.thread = threadId();
  e.v[0] = v0;
  e.v[1] = v1;
  e.v[2] = v2;
  e.v[3] = v3;
  std::lock_guard<std::mutex> lock(g_journalLock);
  if (!g_journal) g_journal = new std::vector<ystandin_gl2_journal_entry>;
  // Numbered under the lock, so entries sit in sequence order. Dropped calls use up numbers too.
  e.seq = ++g_seq;
  if (g_journal->size() < kJournalKeep) {
    g_journal->push_back(e);
  } else {
    ++g_dropped;
  }
}

void countRefused() { g_refused.fetch_add(1, std::memory_order_relaxed); }

// Answers 0 for no fault, also for an index outside the table, such as the negative one indexOf
// gives for an unknown name.
uint32_t failingError(int index) {
  if (g_faults.load(std::memory_order_relaxed) == 0 || index < 0 || index >= YIDX_COUNT) return 0;
  return g_failing[index].load(std::memory_order_relaxed);
}

}  // namespace ystandin

using namespace ystandin;

extern "C" {

YSTANDIN_GL2_TEST_EXPORT void ystandinGL2TestJournalClear(void) {
  std::lock_guard<std::mutex> lock(g_journalLock);
  if (g_journal) g_journal->clear();
  g_dropped = 0;
}

// Switching on starts from an empty journal; switching off keeps the entries so they can still be
// read. The clear takes g_journalLock itself, so the lock must not be held here.
YSTANDIN_GL2_TEST_EXPORT void ystandinGL2TestJournal(int on) {
  if (on) ystandinGL2TestJournalClear();
  g_journalOn.store(on != 0);
  updateHooks();
}

YSTANDIN_GL2_TEST_EXPORT uint32_t ystandinGL2TestJournalCount(void) {
  std::lock_guard<std::mutex> lock(g_journalLock);
  return g_journal ? static_cast<uint32_t>(g_journal->size()) : 0;
}

YSTANDIN_GL2_TEST_EXPORT uint32_t ystandinGL2TestJournalDropped(void) {
  std::lock_guard<std::mutex> lock(g_journalLock);
  return g_dropped;
}

YSTANDIN_GL2_TEST_EXPORT int ystandinGL2TestJournalRead(uint32_t i, ystandin_gl2_journal_entry* out) {
  std::lock_guard<std::mutex> lock(g_journalLock);
  if (!out || !g_journal || i >= g_journal->size()) return 0;
  *out = (*g_journal)[i];
  return 1;
}

YSTANDIN_GL2_TEST_EXPORT int ystandinGL2TestFail(const char* name, uint32_t error) {
  if (!name) {
    for (auto& f : g_failing) f.store(0);
    g_faults.store(0);
    updateHooks();
    return 1;
  }
  int index = indexOf(name);
  if (index < 0) return 0;
  // The old value decides the count, so g_faults counts rows, not calls: setting 0x502 and then
  // 0x505 on one row adds 1 in total, and a later 0 takes that 1 away.
  uint32_t before = g_failing[index].exchange(error);
  if (before == 0 && error != 0) g_faults.fetch_add(1);
  if (before != 0 && error == 0) g_faults.fetch_sub(1);
  updateHooks();
  return 1;
}

YSTANDIN_GL2_TEST_EXPORT uint64_t ystandinGL2TestStereoCalls(const char* name) {
  if (!name) {
    uint64_t total = 0;
    for (auto& n : g_stereoCalls) total += n.load(std::memory_order_relaxed);
    return total;
  }
  int index = indexOf(name);
  return index < 0 ? 0 : g_stereoCalls[index].load(std::memory_order_relaxed);
}

YSTANDIN_GL2_TEST_EXPORT uint64_t ystandinGL2TestRefusedCalls(void) { return g_refused.load(); }

YSTANDIN_GL2_TEST_EXPORT int ystandinGL2TestMissingImplementations(void) { return missingOwnImplementations(); }

// Switching the journal off leaves its entries, hence the separate clear. The bin counts return to
// their initial 4.
YSTANDIN_GL2_TEST_EXPORT void ystandinGL2TestReset(void) {
  ystandinGL2TestJournal(0);
  ystandinGL2TestJournalClear();
  ystandinGL2TestFail(nullptr, 0);
  for (auto& n : g_stereoCalls) n.store(0);
  g_refused.store(0);
  ystandinGL2TestSetBinning(4, 4);
}

}  // extern "C"

// _Y3DToolsTable through the exported y3dToolsTable* functions.
#include <gtest/gtest.h>

#include <stdint.h>

#include <atomic>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "hwx_test_control.h"
#include "y3dtools.h"

namespace {

// The tests store plain numbers as pointers that are not dereferenced. They avoid 0, because a
// null result means that no entry was found.
void* val(uintptr_t v) { return reinterpret_cast<void*>(v); }

struct Destroyed {
  std::vector<std::pair<uint64_t, void*>> seen;
  // Matches the plain function pointer that the destroy call takes; the object itself comes in
  // through the context pointer.
  static void record(uint64_t key, void* value, void* context) {
    static_cast<Destroyed*>(context)->seen.emplace_back(key, value);
  }
};

// Checks every test for leaks as well: after the table is destroyed, the number of live
// allocations must be back at the value from before its creation.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline_ = hwx_test_live_allocations();
    table_ = y3dToolsTableCreateTable(256);
    ASSERT_NE(table_, nullptr);
  }
  void TearDown() override {
    y3dToolsTableDestroyTable(table_, nullptr, nullptr);
    // Switches allocation failures off again, so that a test which enabled them cannot affect the
    // ones after it.
    hwx_test_fail_allocations_after(-1);
    EXPECT_EQ(hwx_test_live_allocations(), baseline_);
  }
  // A failed assertion here returns from this helper only; the calling test is marked as failed
  // but runs on.
  void insert(uint32_t key, uintptr_t v) { ASSERT_EQ(y3dToolsTableInsertEntry(table_, key, val(v)), 1u); }
  void* find(uint64_t key) { return y3dToolsTableFindEntry(table_, key); }

  long baseline_ = 0;
  _Y3DToolsTable* table_ = nullptr;
};

TEST_F(TableTest, DuplicateKeysAreFoundLastInFirst) {
  insert(5, 100);
  insert(5, 200);
  EXPECT_EQ(find(5), val(200));
  // A delete takes away one entry, the newest, and returns its value. The older entry with the
  // same key then becomes visible again.
  EXPECT_EQ(y3dToolsTableDeleteEntry(table_, 5), val(200));
  EXPECT_EQ(find(5), val(100));
  EXPECT_EQ(y3dToolsTableDeleteEntry(table_, 5), val(100));
  EXPECT_EQ(find(5), nullptr);
  EXPECT_EQ(y3dToolsTableDeleteEntry(table_, 5), nullptr);
}

// Keys 1, 257, 513 and 769 share bucket 1; deleting in any order must leave the others reachable.
TEST_F(TableTest, DeletingFromASharedChainKeepsTheRest) {
  // The chain reads 769, 513, 257, 1 from its head. The orders remove entries from the tail, from
  // the head, and twice starting in the middle, so each kind of relinking is covered.
  const std::vector<std::vector<uint32_t>> orders = {
      {1, 257, 513, 769}, {769, 513, 257, 1}, {257, 769, 1, 513}, {513, 1, 769, 257}};
  for (const auto& order : orders) {
    // Every order deletes all four keys, so the next one starts again with an empty chain.
    for (uint32_t k : {1u, 257u, 513u, 769u}) insert(k, k * 10);
    std::map<uint32_t, bool> present = {{1, true}, {257, true}, {513, true}, {769, true}};
    for (uint32_t k : order) {
      EXPECT_EQ(y3dToolsTableDeleteEntry(table_, k), val(k * 10)) << "deleting " << k;
      present[k] = false;
      // All four keys are looked up after every delete: a wrongly linked neighbour would show up
      // at once as a missing entry or as one that came back.
      for (const auto& p : present) EXPECT_EQ(find(p.first), p.second ? val(p.first * 10) : nullptr);
    }
  }
}

TEST_F(TableTest, KeysAreThirtyTwoBits) {
  insert(7, 70);
  insert(0xFFFFFFFFu, 80);
  insert(0, 90);
  EXPECT_EQ(find(7), val(70));
  // The lookup takes 64 bits and must compare all of them. Cut to 32 bits, this key would be 7 and
  // find the entry above.
  EXPECT_EQ(find(7 | (uint64_t(1) << 32)), nullptr);
  EXPECT_EQ(find(0xFFFFFFFFull), val(80));
  // The low half is 0, and key 0 is in the table, so this too must not match.
  EXPECT_EQ(find(0xFFFFFFFF00000000ull), nullptr);
  EXPECT_EQ(find(0), val(90));
  EXPECT_EQ(find(8), nullptr);
}

struct Visit {
  std::vector<uint64_t> keys;
  // What the visitor returns for each entry: true goes on in the chain, false leaves it.
  bool answer = true;
  // When set, the visitor calls back into this table during the walk.
  _Y3DToolsTable* table = nullptr;
  bool deleteCurrent = false;
  static bool visit(uint64_t key, void* value, void* context) {
    Visit* v = static_cast<Visit*>(context);
    v->keys.push_back(key);
    if (v->table) {
      // Re-entering the table on the same thread works: its lock is recursive.
      EXPECT_EQ(y3dToolsTableFindEntry(v->table, key), value);
      if (v->deleteCurrent) {
        // The entry disappears while the walk stands on it, so the walk must not depend on it once
        // the visitor has returned.
        EXPECT_EQ(y3dToolsTableDeleteEntry(v->table, static_cast<uint32_t>(key)), value);
      }
    }
    return v->answer;
  }
};

TEST_F(TableTest, IterateWalksBucketsInOrderAndFalseStopsOnlyItsChain) {
  for (uint32_t k : {1u, 257u, 2u, 258u, 514u, 3u}) insert(k, k);
  Visit all;
  y3dToolsTableIterate(table_, Visit::visit, &all);
  // With 256 buckets, 1 and 257 share bucket 1, and 2, 258 and 514 share bucket 2. Buckets come in
  // rising order and each chain starts at its newest entry.
  EXPECT_EQ(all.keys, (std::vector<uint64_t>{257, 1, 514, 258, 2, 3}));

  Visit heads;
  heads.answer = false;
  y3dToolsTableIterate(table_, Visit::visit, &heads);
  // Each chain is left after its head, but the walk continues with the next bucket.
  EXPECT_EQ(heads.keys, (std::vector<uint64_t>{257, 514, 3}));

  y3dToolsTableIterate(table_, nullptr, nullptr);  // no visitor: nothing happens
}

TEST_F(TableTest, VisitorMayCallTheTableAndDeleteItsEntry) {
  for (uint32_t k : {1u, 257u, 513u, 2u}) insert(k, k);
  Visit v;
  v.table = table_;
  v.deleteCurrent = true;
  y3dToolsTableIterate(table_, Visit::visit, &v);
  // The keys come in the same order as in a walk without deletes, so removing the current entry
  // neither skips nor repeats another one.
  EXPECT_EQ(v.keys, (std::vector<uint64_t>{513, 257, 1, 2}));
  for (uint32_t k : {1u, 257u, 513u, 2u}) EXPECT_EQ(find(k), nullptr);
}

TEST(Table, DestroyCallsTheCallbackOncePerEntryAndFreesEverything) {
  const long baseline = hwx_test_live_allocations();
  _Y3DToolsTable* table = y3dToolsTableCreateTable(4);
  ASSERT_NE(table, nullptr);
  // With 4 buckets, 3 and both 7s fall into bucket 3, and 0 and 12 into bucket 0. The value is k +
  // 1 so that key 0 also gets a non-null pointer.
  for (uint32_t k : {3u, 7u, 7u, 0u, 12u}) ASSERT_EQ(y3dToolsTableInsertEntry(table, k, val(k + 1)), 1u);
  Destroyed d;
  y3dToolsTableDestroyTable(table, Destroyed::record, &d);
  // Buckets in index order, each chain from its head (the last insertion first).
  std::vector<std::pair<uint64_t, void*>> expected = {{12, val(13)}, {0, val(1)}, {7, val(8)}, {7, val(8)}, {3, val(4)}};
  EXPECT_EQ(d.seen, expected);
  EXPECT_EQ(hwx_test_live_allocations(), baseline);

  _Y3DToolsTable* quiet = y3dToolsTableCreateTable(256);
  ASSERT_NE(quiet, nullptr);
  ASSERT_EQ(y3dToolsTableInsertEntry(quiet, 1, val(1)), 1u);
  // The callback is optional; without one the entries are still freed.
  y3dToolsTableDestroyTable(quiet, nullptr, nullptr);
  EXPECT_EQ(hwx_test_live_allocations(), baseline);
}

TEST(Table, NullOrEmptyTableDoesNothing) {
  // No table can have zero buckets, as the creation already refuses it.
  EXPECT_EQ(y3dToolsTableCreateTable(0), nullptr);
  Visit v;
  Destroyed d;
  EXPECT_EQ(y3dToolsTableInsertEntry(nullptr, 1, val(1)), 0u);
  EXPECT_EQ(y3dToolsTableDeleteEntry(nullptr, 1), nullptr);
  EXPECT_EQ(y3dToolsTableFindEntry(nullptr, 1), nullptr);
  EXPECT_EQ(y3dToolsTableGetAvailableKey(nullptr, 10), 0u);
  y3dToolsTableIterate(nullptr, Visit::visit, &v);
  y3dToolsTableDestroyTable(nullptr, Destroyed::record, &d);
  // Neither the visitor nor the destroy callback may be called for a null table.
  EXPECT_TRUE(v.keys.empty());
  EXPECT_TRUE(d.seen.empty());
}

TEST(Table, AllocationFailures) {
  const long baseline = hwx_test_live_allocations();
  // The number says how many allocations still succeed. With 1 the header is obtained and the
  // bucket array fails, so the header has to be freed again.
  for (long after : {0L, 1L}) {  // the header, then the bucket array
    hwx_test_fail_allocations_after(after);
    EXPECT_EQ(y3dToolsTableCreateTable(256), nullptr) << "failing after " << after;
    hwx_test_fail_allocations_after(-1);
    EXPECT_EQ(hwx_test_live_allocations(), baseline);
  }
  _Y3DToolsTable* table = y3dToolsTableCreateTable(16);
  ASSERT_NE(table, nullptr);
  hwx_test_fail_allocations_after(0);
  // The failed insert reports 0 and leaves no trace: the key is not found afterwards.
  EXPECT_EQ(y3dToolsTableInsertEntry(table, 4, val(4)), 0u);
  hwx_test_fail_allocations_after(-1);
  EXPECT_EQ(y3dToolsTableFindEntry(table, 4), nullptr);
  y3dToolsTableDestroyTable(table, nullptr, nullptr);
  EXPECT_EQ(hwx_test_live_allocations(), baseline);
}

TEST(Table, ConcurrentInsertsAndDeletes) {
  _Y3DToolsTable* table = y3dToolsTableCreateTable(256);
  ASSERT_NE(table, nullptr);
  const uint32_t kPerThread = 2000;
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([table, t] {
      for (uint32_t i = 0; i < kPerThread; ++i) {
        // Each thread has its own range of 2000 keys, thread 1 for example 2000 to 3999, so the
        // threads compete for the table but not for the same keys.
        const uint32_t key = t * kPerThread + i;
        y3dToolsTableInsertEntry(table, key, val(key + 1));
        // Every odd step removes the even key that the same thread inserted just before, which
        // leaves the odd keys.
        if (i % 2) y3dToolsTableDeleteEntry(table, key - 1);
      }
    });
  }
  for (auto& th : threads) th.join();
  size_t count = 0;
  y3dToolsTableIterate(
      table,
      [](uint64_t key, void* value, void* context) {
        // The lambda captures nothing, so that it converts to a function pointer; the counter
        // arrives through the context.
        ++*static_cast<size_t*>(context);
        EXPECT_EQ(value, val(key + 1));
        EXPECT_EQ(key % 2, 1u);
        return true;
      },
      &count);
  // Half of the 4 * 2000 inserted keys remain, which is 4000.
  EXPECT_EQ(count, 4 * kPerThread / 2);
  y3dToolsTableDestroyTable(table, nullptr, nullptr);
}

// GetAvailableKey scripts: each step gets a key (limit, expected answer), inserts or deletes a key.
enum class KeyOp { Get, Insert, Delete };
struct KeyStep {
  KeyOp op;
  uint32_t arg;       // limit for Get, key otherwise
  uint32_t expected;  // answer of Get
};
struct KeyScript {
  const char* name;
  std::vector<KeyStep> steps;
};
// These three helpers keep the scripts short. Inserts and deletes carry 0 as their expected
// answer, which the test does not read.
KeyStep get(uint32_t limit, uint32_t expected) { return {KeyOp::Get, limit, expected}; }
KeyStep ins(uint32_t key) { return {KeyOp::Insert, key, 0}; }
KeyStep del(uint32_t key) { return {KeyOp::Delete, key, 0}; }

TEST(Table, GetAvailableKey) {
  // The limit is exclusive: a limit of 10 allows the keys 1 to 9, and 0 means that none is free. A
  // search starts after the last key handed out and wraps to 1. In the script that wraps
  // mid-search the last key is 2 and 3 is taken, so the answer is 1. Handing out a key does not
  // insert it.
  const std::vector<KeyScript> scripts = {
      {"fresh table", {get(10, 1), ins(1), get(10, 2)}},
      {"limits 0 and 1 leave no key", {get(0, 0), get(1, 0), get(2, 1)}},
      {"keys 1 to 9 taken", {ins(1), ins(2), ins(3), ins(4), ins(5), ins(6), ins(7), ins(8), ins(9), get(10, 0)}},
      {"continues after the last key handed out", {get(10, 1), get(10, 2), get(10, 3), ins(5), get(10, 4), get(10, 6)}},
      {"skips taken keys", {ins(1), ins(2), ins(4), get(10, 3), get(10, 5)}},
      {"wraps to 1 in the middle of a search", {get(4, 1), get(4, 2), ins(3), get(4, 1)}},
      {"wraps to 1 at the limit", {get(4, 1), ins(1), get(4, 2), ins(2), get(4, 3), ins(3), del(1), get(4, 1)}},
      {"full table answers 0 and keeps the last key",
       {get(4, 1), ins(1), get(4, 2), ins(2), get(4, 3), ins(3), get(4, 0), get(4, 0), del(2), get(4, 2)}},
      {"a last key that was never inserted is found again",
       {get(4, 1), ins(1), get(4, 2), ins(2), get(4, 3), get(4, 3)}},
      {"a last key beyond a smaller limit restarts at 1", {get(100, 1), get(100, 2), get(100, 3), get(3, 1), get(3, 2)}},
      {"keys in other buckets do not count", {ins(257), ins(513), get(10, 1), get(300, 2)}},
  };
  for (const KeyScript& script : scripts) {
    SCOPED_TRACE(script.name);
    // Each script needs a new table, because the table remembers the last key it handed out.
    _Y3DToolsTable* table = y3dToolsTableCreateTable(256);
    ASSERT_NE(table, nullptr);
    for (size_t i = 0; i < script.steps.size(); ++i) {
      const KeyStep& s = script.steps[i];
      switch (s.op) {
        case KeyOp::Get:
          EXPECT_EQ(y3dToolsTableGetAvailableKey(table, s.arg), s.expected) << "step " << i;
          break;
        case KeyOp::Insert:
          ASSERT_EQ(y3dToolsTableInsertEntry(table, s.arg, val(s.arg)), 1u);
          break;
        case KeyOp::Delete:
          // The value equals the key in these scripts, so this also confirms that the right entry
          // was removed.
          ASSERT_EQ(y3dToolsTableDeleteEntry(table, s.arg), val(s.arg));
          break;
      }
    }
    y3dToolsTableDestroyTable(table, nullptr, nullptr);
  }
}

TEST(Table, GetAvailableKeyWithLargeLimit) {
  _Y3DToolsTable* table = y3dToolsTableCreateTable(256);
  ASSERT_NE(table, nullptr);
  // Every key up to 1000 is taken; the answer is the first free one after them.
  for (uint32_t k = 1; k <= 1000; ++k) ASSERT_EQ(y3dToolsTableInsertEntry(table, k, val(k)), 1u);
  EXPECT_EQ(y3dToolsTableGetAvailableKey(table, 0xFFFFFFFFu), 1001u);
  // Key 1001 was not inserted, yet the search goes on behind it, because the last key handed out
  // is remembered.
  EXPECT_EQ(y3dToolsTableGetAvailableKey(table, 0xFFFFFFFFu), 1002u);
  y3dToolsTableDestroyTable(table, nullptr, nullptr);
}

}  // namespace

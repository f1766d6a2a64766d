// The OpenCL layer's value list: order, equality, the count and the modification counter, and
// inserts, removals and walks from several threads at once.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "y3dtools_list.h"

namespace {

// A record found by its handle alone, as the layer's records are.
struct Record {
  int handle;
  std::string what;
  bool operator==(const Record& o) const { return handle == o.handle; }
};

std::vector<int> handles(const Y3DToolsList<Record>& list) {
  std::vector<int> out;
  for (const Record& r : list.Snapshot()) out.push_back(r.handle);
  return out;
}

TEST(ClList, KeepsOrderAndCountsEveryChange) {
  Y3DToolsList<Record> list;
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Modifications(), 1u);
  EXPECT_FALSE(list.Remove(Record{1, ""}));  // empty: nothing removed, the counter still moves
  EXPECT_EQ(list.Modifications(), 2u);
  for (int h : {1, 2, 3, 2}) EXPECT_TRUE(list.Insert(Record{h, "v" + std::to_string(h)}));
  EXPECT_EQ(handles(list), (std::vector<int>{1, 2, 3, 2}));
  EXPECT_EQ(list.Modifications(), 6u);
  Record found;
  ASSERT_TRUE(list.Find(Record{3, "ignored"}, &found));
  EXPECT_EQ(found.what, "v3");  // equality is the handle's
  EXPECT_FALSE(list.Find(Record{9, ""}));
  EXPECT_EQ(list.Modifications(), 6u);  // lookups change nothing
  // The first equal value goes; removing the head, the middle, the tail and a missing value.
  const struct {
    int handle;
    bool removed;
    std::vector<int> left;
  } kSteps[] = {{2, true, {1, 3, 2}}, {1, true, {3, 2}}, {9, false, {3, 2}}, {2, true, {3}}, {3, true, {}}};
  uint32_t modifications = list.Modifications();
  for (const auto& s : kSteps) {
    EXPECT_EQ(list.Remove(Record{s.handle, ""}), s.removed) << s.handle;
    EXPECT_EQ(handles(list), s.left) << s.handle;
    EXPECT_EQ(list.Count(), s.left.size());
    EXPECT_EQ(list.Modifications(), ++modifications);
  }
  // Removing the last one left an empty list that takes values again at both ends.
  list.Insert(Record{7, ""});
  list.Insert(Record{8, ""});
  EXPECT_EQ(handles(list), (std::vector<int>{7, 8}));
  list.Reset();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_TRUE(handles(list).empty());
  EXPECT_EQ(list.Modifications(), modifications + 3);
  list.Insert(Record{5, ""});
  int seen = 0;
  list.ForEach([&](Record& r) {
    seen += r.handle;
    EXPECT_TRUE(list.Find(r));  // a lookup inside a walk: the lock is recursive
  });
  EXPECT_EQ(seen, 5);
}

TEST(ClListThreads, InsertsRemovalsAndWalksFromManyThreads) {
  Y3DToolsList<Record> list;
  constexpr int kThreads = 6, kPerThread = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const int h = t * kPerThread + i;
        list.Insert(Record{h, "x"});
        if (i % 2) {
          EXPECT_TRUE(list.Remove(Record{h - 1, ""}));
        }
        if (i % 50 == 0) {
          size_t n = 0;
          list.ForEach([&](Record& r) { n += r.what.size(); });
          EXPECT_LE(n, size_t(kThreads * kPerThread));
          list.Snapshot();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(list.Count(), static_cast<uint32_t>(kThreads * kPerThread / 2));
  EXPECT_EQ(list.Modifications(), 1u + kThreads * kPerThread + kThreads * kPerThread / 2);
  for (int h : handles(list)) EXPECT_EQ(h % 2, 1) << h;
}

}  // namespace

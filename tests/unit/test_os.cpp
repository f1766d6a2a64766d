// The core's operating-system helpers.
#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "android_properties.h"
#include "y3dtools.h"

namespace {

// Checks process and thread ids, clocks, sleep, locks, string copy, the app name and variable
// lookup against what the system itself reports or a fixed expected value. The clock tests take
// one reading before and one after the helper and require its answer to lie between them, so the
// two functions here must count microseconds from the same origin as the helper under test. The
// variable tests change process-wide properties and environment, which have to be cleared again
// afterwards.
uint64_t monotonicNowUS() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

uint64_t wallNowUS() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Widening the seconds to 64 bits before multiplying keeps the product from overflowing where
  // time_t is narrower.
  return uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec);
}

TEST(OsHelpers, ProcessAndThreadIds) {
  EXPECT_EQ(y3dToolsDrvGetProcessID(), static_cast<uint32_t>(getpid()));
  const uint64_t mine = y3dToolsDrvGetThreadID();
  EXPECT_EQ(mine, static_cast<uint64_t>(pthread_self()));
  EXPECT_EQ(y3dToolsDrvGetThreadID(), mine);
  uint64_t other = 0;
  std::thread([&other] { other = y3dToolsDrvGetThreadID(); }).join();
  // The calling thread is still alive while the other runs, so the two ids cannot be a reused
  // value. The join above also makes the write to other visible here.
  EXPECT_NE(other, mine);
}

TEST(OsHelpers, WallClockTimes) {
  // The order of these five calls is the test: each reading must be no earlier than the one before
  // it. Equal values pass, since several calls can land in the same microsecond.
  const uint64_t before = wallNowUS();
  const uint64_t us = y3dToolsDrvGetTimeUS();
  const uint64_t ticks = y3dToolsDrvGetCPUTickCount();
  const uint32_t ms = y3dToolsDrvGetTimeMS();
  const uint64_t after = wallNowUS();
  EXPECT_LE(before, us);
  EXPECT_LE(us, ticks);
  EXPECT_LE(ticks, after);
  // Milliseconds are the wall clock truncated to 32 bits (it wraps).
  const uint32_t msLow = static_cast<uint32_t>(before / 1000);
  const uint32_t msHigh = static_cast<uint32_t>(after / 1000);
  // Unsigned differences survive the wrap. With msLow 4294967290, ms 4 and msHigh 6, the check is
  // 10 <= 12, while comparing ms with msLow directly would fail.
  EXPECT_LE(static_cast<uint32_t>(ms - msLow), static_cast<uint32_t>(msHigh - msLow));
}

TEST(OsHelpers, IntervalsUseTheMonotonicClockAndSleepWaits) {
  const uint64_t before = monotonicNowUS();
  const uint64_t us = y3dToolsDrvGetIntervalUS();
  const uint32_t ms = y3dToolsDrvGetIntervalMS();
  const uint64_t after = monotonicNowUS();
  EXPECT_LE(before, us);
  EXPECT_LE(us, after);
  EXPECT_LE(static_cast<uint32_t>(ms - static_cast<uint32_t>(before / 1000)),
            static_cast<uint32_t>(static_cast<uint32_t>(after / 1000) - static_cast<uint32_t>(before / 1000)));

  const uint64_t start = y3dToolsDrvGetIntervalUS();
  y3dToolsDrvSleep(30);
  const uint64_t slept = y3dToolsDrvGetIntervalUS() - start;
  // Sleep takes milliseconds and the interval is in microseconds, so 30 becomes 30000. The upper
  // bound is loose because a busy machine may wake the thread late.
  EXPECT_GE(slept, 30000u);
  EXPECT_LT(slept, 2000000u);

  const uint64_t zeroStart = y3dToolsDrvGetIntervalUS();
  y3dToolsDrvSleep(0);
  EXPECT_LT(y3dToolsDrvGetIntervalUS() - zeroStart, 1000000u);
}

TEST(OsHelpers, CriticalSectionsAreRecursiveAndExclude) {
  void* cs = y3dToolsDrvAllocCritSect();
  ASSERT_NE(cs, nullptr);
  y3dToolsDrvEnterCritSect(cs);
  y3dToolsDrvEnterCritSect(cs);  // same thread again: no deadlock

  std::atomic<bool> entered{false};
  std::thread other([&] {
    y3dToolsDrvEnterCritSect(cs);
    entered = true;
    y3dToolsDrvExitCritSect(cs);
  });
  // Gives the other thread time to reach the lock. If it starts late, entered is simply still
  // false, so slowness cannot fail this check.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered.load());
  y3dToolsDrvExitCritSect(cs);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered.load()) << "one exit of two must keep the section held";
  y3dToolsDrvExitCritSect(cs);
  other.join();
  EXPECT_TRUE(entered.load());
  // Freed only after the join, because the other thread uses the section until it exits.
  y3dToolsDrvFreeCritSect(cs);

  // A null section is ignored everywhere.
  y3dToolsDrvEnterCritSect(nullptr);
  y3dToolsDrvExitCritSect(nullptr);
  y3dToolsDrvFreeCritSect(nullptr);
}

TEST(OsHelpers, StrCpy) {
  struct Case {
    const char* name;
    bool nullDestination;
    uint32_t size;
    const char* source;
    const char* expected;  // destination afterwards (it starts as "########")
  };
  const Case cases[] = {
      {"fits", false, 9, "abc", "abc"},
      {"exactly fits", false, 4, "abc", "abc"},
      {"truncated and terminated", false, 3, "abcdef", "ab"},
      {"size 1 gives empty", false, 1, "abc", ""},
      {"size 0 writes nothing", false, 0, "abc", "########"},
      {"null source writes nothing", false, 9, nullptr, "########"},
      {"null destination is ignored", true, 9, "abc", "########"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[16];
    memset(buffer, 0, sizeof(buffer));
    // Eight marks followed by zeros make an untouched buffer read as "########", so a call that
    // writes nothing can be told from one that writes an empty string.
    memset(buffer, '#', 8);
    y3dToolsDrvStrCpy(c.nullDestination ? nullptr : buffer, c.size, c.source);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST(OsHelpers, AppNameIsTheFirstWordOfTheCommandLine) {
  const char* name = y3dToolsDrvGetAppName();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, program_invocation_name);
  EXPECT_EQ(y3dToolsDrvGetAppName(), name);  // one process-wide buffer
  const std::string s(name);
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
  // compared. The test therefore has to run from a binary called test_containers.
  EXPECT_EQ(s.substr(s.find_last_of('/') + 1), "test_containers");
}

class EnvironmentVariable : public ::testing::Test {
 protected:
  void TearDown() override { android_test_property_clear(); }
};

TEST_F(EnvironmentVariable, Cases) {
  struct Case {
    const char* name;
    const char* key;
    const char* value;  // property value set for the key, null for none
    int size;
    bool nullOutput;
    // Length without the terminator, or -1 when value plus terminator exceed size: 7 characters
    // fit 8 bytes, 8 do not.
    int expected;
    const char* output;  // output afterwards (it starts as "untouched")
  };
  // The table keeps only c_str() pointers, so both strings must outlive it and stay unchanged.
  const std::string ninetyNine(99, 'v');
  const std::string ninetyOne(91, 'v');
  const Case cases[] = {
      {"7 characters in 8 bytes", "test.y3d.a", "1234567", 8, false, 7, "1234567"},
      {"8 characters do not fit 8 bytes", "test.y3d.a", "12345678", 8, false, -1, "untouched"},
      {"null output answers the length", "test.y3d.a", "12345678", 0, true, 8, nullptr},
      {"missing property is empty", "test.y3d.missing", nullptr, 8, false, 0, ""},
      {"missing property needs one byte", "test.y3d.missing", nullptr, 0, false, -1, "untouched"},
      {"negative size", "test.y3d.a", "1", -5, false, -1, "untouched"},
      {"null key", nullptr, nullptr, 8, false, -1, "untouched"},
      {"value cut to the property limit", "test.y3d.long", ninetyNine.c_str(), 128, false, 91, ninetyOne.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the value set by the previous row, so rows do not depend on their order.
    android_test_property_clear();
    if (c.key && c.value) android_test_property_set(c.key, c.value);
    char output[128];
    strcpy(output, "untouched");
    EXPECT_EQ(y3dToolsDrvGetEnvironmentVariable(c.key, c.size, c.nullOutput ? nullptr : output), c.expected);
    if (c.output) {
      EXPECT_STREQ(output, c.output);
    }
  }
}

TEST_F(EnvironmentVariable, ReadsTheProcessEnvironmentToo) {
  ASSERT_EQ(setenv("test.y3d.env", "from-env", 1), 0);
  char output[32];
  EXPECT_EQ(y3dToolsDrvGetEnvironmentVariable("test.y3d.env", sizeof(output), output), 8);
  EXPECT_STREQ(output, "from-env");
  // The fixture clears only test properties, so the environment entry has to be removed here.
  unsetenv("test.y3d.env");
}

}  // namespace

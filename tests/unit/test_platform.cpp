// The platform stand-ins: the support library (hwx) and the Android log and properties.
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "android_log.h"
#include "android_properties.h"
#include "hwx.h"
#include "hwx_test_control.h"

namespace {

// Pins down the support library's strings, memory, locks, thread slots, logging, properties, panel
// block and power requests, mostly by comparing return values and buffers with literal
// expectations. Several tests drive process-wide state through control hooks, such as a countdown
// to allocation failure, captured log text or a settable panel word. That state outlives a test,
// so it is put back at the end of the test body or in a fixture's TearDown. Tables list the
// boundary sizes, and a trace message names the failing row.
TEST(HwxStrings, Strlcpy) {
  struct Case {
    const char* name;
    const char* source;
    size_t size;
    // The full source length whatever the size, so a result of size or more signals a cut:
    // "abcdefgh" into 8 bytes returns 8 but stores 7 characters.
    size_t expected;
    const char* result;  // destination afterwards; it starts as 15 '#'s
  };
  const Case cases[] = {
      {"fits", "abc", 8, 3, "abc"},
      {"exactly fits", "abcdefg", 8, 7, "abcdefg"},
      {"one too long is cut and terminated", "abcdefgh", 8, 8, "abcdefg"},
      {"size 1 gives empty", "abc", 1, 3, ""},
      {"size 0 writes nothing", "abc", 0, 3, "###############"},
      {"empty source", "", 8, 0, ""},
      {"null source is empty", nullptr, 8, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char dst[16];
    memset(dst, '#', 15);
    dst[15] = '\0';
    EXPECT_EQ(os_strlcpy(dst, c.source, c.size), c.expected);
    EXPECT_STREQ(dst, c.result);
    // Bytes from size up to index 14 must still hold the fill, which catches a write past the
    // limit that the string comparison would miss behind the terminator.
    for (size_t i = c.size; i < 15; ++i) EXPECT_EQ(dst[i], '#') << "written past size at " << i;
  }
}

TEST(HwxStrings, Strlcat) {
  struct Case {
    const char* name;
    const char* start;  // destination contents (exactly 8 bytes, no terminator, for "unterminated")
    bool unterminated;
    const char* source;
    size_t size;
    // The destination length, counted no further than size, plus the source length. "abc" and
    // "defgh" give 3 + 5 = 8 though size 6 keeps only "abcde"; eight letters with size 4 give 4 +
    // 2 = 6.
    size_t expected;
    const char* result;
  };
  const Case cases[] = {
      {"appends", "ab", false, "cd", 8, 4, "abcd"},
      {"cut to size and terminated", "abc", false, "defgh", 6, 8, "abcde"},
      {"full destination takes nothing", "abcde", false, "xy", 6, 7, "abcde"},
      {"size 0 writes nothing", "ab", false, "cd", 0, 2, "ab"},
      {"no terminator within size", "abcdefgh", true, "xy", 4, 6, nullptr},
      {"null source appends nothing", "ab", false, nullptr, 8, 2, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The zero fill terminates the text, because memcpy copies it without its terminator.
    char dst[16] = {};
    memcpy(dst, c.start, strlen(c.start));
    char before[16];
    // A snapshot of all 16 bytes, for the row where nothing may change and no result string is
    // given.
    memcpy(before, dst, sizeof(dst));
    EXPECT_EQ(os_strlcat(dst, c.source, c.size), c.expected);
    if (c.result) {
      EXPECT_STREQ(dst, c.result);
    } else {
      EXPECT_EQ(memcmp(dst, before, sizeof(dst)), 0);  // untouched
    }
  }
}

TEST(HwxMemory, AllocationsAreZeroedCountedAndCanFail) {
  // Other code may already hold allocations, so the counts are checked relative to this starting
  // value.
  const long base = hwx_test_live_allocations();
  unsigned char* p = static_cast<unsigned char*>(os_calloc(4, 16));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  void* q = os_malloc(10);
  EXPECT_EQ(hwx_test_live_allocations(), base + 2);

  // Lets one more allocation succeed and fails those after it, for os_malloc and os_calloc alike,
  // until -1 switches the failures off. Leaving it on would break later tests in the same process.
  hwx_test_fail_allocations_after(1);
  void* ok = os_malloc(8);
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(os_calloc(1, 8), nullptr);
  EXPECT_EQ(os_malloc(8), nullptr);
  hwx_test_fail_allocations_after(-1);
  void* again = os_calloc(1, 8);
  EXPECT_NE(again, nullptr);

  os_free(p);
  os_free(q);
  os_free(ok);
  os_free(again);
  os_free(nullptr);
  // Four blocks were obtained and four freed. The two failed requests and the null free must not
  // move the count.
  EXPECT_EQ(hwx_test_live_allocations(), base);
}

TEST(HwxMutex, IsReentrantAndExcludesOtherThreads) {
  hwx_mutex* m = os_mutex_create("test");
  ASSERT_NE(m, nullptr);
  os_mutex_lock(m);
  os_mutex_lock(m);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    os_mutex_lock(m);
    entered = true;
    os_mutex_unlock(m);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered.load());
  // The mutex was locked twice, so this leaves one hold and the other thread must keep waiting
  // until the second unlock.
  os_mutex_unlock(m);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered.load()) << "still held once";
  os_mutex_unlock(m);
  other.join();
  EXPECT_TRUE(entered.load());
  os_mutex_free(m);

  os_mutex_lock(nullptr);
  os_mutex_unlock(nullptr);
  os_mutex_free(nullptr);
  // The name is optional: a null one still yields a mutex.
  hwx_mutex* unnamed = os_mutex_create(nullptr);
  ASSERT_NE(unnamed, nullptr);
  os_mutex_free(unnamed);
}

TEST(HwxTls, SlotsArePerThreadAndPerKey) {
  os_tls_key a = os_tls_alloc();
  os_tls_key b = os_tls_alloc();
  // Zero is kept as the invalid key: below, reading it gives null and writing it reports 0.
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(os_tls_read(a), nullptr);
  int x = 0, y = 0;
  EXPECT_EQ(os_tls_write(a, &x), 1);
  EXPECT_EQ(os_tls_write(b, &y), 1);
  EXPECT_EQ(os_tls_read(a), &x);
  EXPECT_EQ(os_tls_read(b), &y);
  // Starts non-null so that the null seen later proves the other thread really read its own empty
  // slot.
  void* seenByOther = &x;
  std::thread([&] {
    seenByOther = os_tls_read(a);
    os_tls_write(a, &y);
  }).join();
  EXPECT_EQ(seenByOther, nullptr);
  EXPECT_EQ(os_tls_read(a), &x);  // the other thread's write stays its own

  EXPECT_EQ(os_tls_read(0), nullptr);
  EXPECT_EQ(os_tls_write(0, &x), 0);
  os_tls_free(0);
  os_tls_free(a);
  os_tls_free(b);
}

TEST(HwxMisc, VsnprintfAndAtoi) {
  char buffer[8];
  auto format = [&buffer](const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Returns the length the whole text would need, not what was stored: "42-" plus 8 letters is
    // 11, while the 8-byte buffer keeps 7 characters and a terminator.
    int n = os_vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    return n;
  };
  EXPECT_EQ(format("%d-%s", 42, "abcdefgh"), 11);
  EXPECT_STREQ(buffer, "42-abcd");
  EXPECT_EQ(os_atoi("123"), 123);
  EXPECT_EQ(os_atoi(nullptr), 0);
  EXPECT_EQ(os_strlen(nullptr), 0u);
  EXPECT_EQ(os_strlen("abc"), 3u);
}

class AlogTest : public ::testing::Test {
 protected:
  // The mask is saved before a test can change it, and old text is cleared before capture starts,
  // so a test sees only its own lines.
  void SetUp() override {
    savedMask_ = g_alogDebugMask;
    android_test_log_clear();
    android_test_log_capture(1);
  }
  void TearDown() override {
    android_test_log_capture(0);
    android_test_log_clear();
    g_alogDebugMask = savedMask_;
  }
  // Asks for the length with a null buffer, then reads into n + 1 bytes, because the reader also
  // writes a terminator, and trims that byte off. Reading does not consume the text, so it can be
  // called repeatedly.
  std::string captured() {
    size_t n = android_test_log_read(nullptr, 0);
    std::string text(n + 1, '\0');
    android_test_log_read(&text[0], text.size());
    text.resize(n);
    return text;
  }
  uint32_t savedMask_ = 0;
};

TEST_F(AlogTest, PriorityTwoAlwaysLogsOthersNeedTheDebugBit) {
  struct Case {
    uint32_t mask;
    int priority;
    const char* expected;  // captured line, "" for none
  };
  // The mask 0xFFFFFEFF sets every bit except 0x100 and still expects silence, so no other bit may
  // enable logging. Priority 3 is printed with the letter I, like the info priority.
  const Case cases[] = {
      {0, OS_ALOG_ERROR, "E/Tag: fn: value 7\n"},
      {0, OS_ALOG_INFO, ""},
      {0, 3, ""},
      {0xFF, OS_ALOG_INFO, ""},
      {0xFFFFFEFF, OS_ALOG_INFO, ""},
      {OS_ALOG_DEBUG_BIT, OS_ALOG_INFO, "I/Tag: fn: value 7\n"},
      {OS_ALOG_DEBUG_BIT | 1, 3, "I/Tag: fn: value 7\n"},
      {OS_ALOG_DEBUG_BIT, OS_ALOG_ERROR, "E/Tag: fn: value 7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mask " + std::to_string(c.mask) + " priority " + std::to_string(c.priority));
    // The capture accumulates, so without this a row would also see the lines of earlier rows.
    android_test_log_clear();
    g_alogDebugMask = c.mask;
    os_alog(c.priority, "Tag", "fn", "value %d", 7);
    EXPECT_EQ(captured(), c.expected);
  }
}

TEST_F(AlogTest, LineShapes) {
  os_alog(OS_ALOG_ERROR, "Tag", nullptr, "no function");
  os_alog(OS_ALOG_ERROR, "Tag", "", "empty function\n");
  const std::string longTag(1500, 't');
  os_alog(OS_ALOG_ERROR, longTag.c_str(), "fn", "after a long tag");
  // A null or empty function drops the "fn: " part, a message's own newline is not doubled, and a
  // 1500-character tag comes through uncut.
  EXPECT_EQ(captured(), "E/Tag: no function\nE/Tag: empty function\nE/" + longTag + ": fn: after a long tag\n");

  char small[8];
  // The return value is the full captured length even when the buffer is short; 8 bytes receive 7
  // characters and a terminator.
  EXPECT_EQ(android_test_log_read(small, sizeof(small)), captured().size());
  EXPECT_STREQ(small, "E/Tag: ");
}

class PropertyTest : public ::testing::Test {
 protected:
  // Points property lookup at a fresh temporary file, so results do not depend on the machine. The
  // name must be a writable array because mkstemp replaces the X characters in place.
  void SetUp() override {
    char name[] = "/tmp/y3d_props_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
    const char* old = getenv("ANDROID_PROPERTY_FILE");
    // Kept apart from the text so TearDown can tell a variable that was unset from one that was
    // set but empty. The old value is copied before setenv, which may invalidate the pointer.
    hadFile_ = old != nullptr;
    if (old) oldFile_ = old;
    setenv("ANDROID_PROPERTY_FILE", path_.c_str(), 1);
  }
  // Runs even when an assertion ends the test early, which is why the variables set inside test
  // bodies are removed here too.
  void TearDown() override {
    android_test_property_clear();
    unsetenv("test.y3d.both");
    unsetenv("test.y3d.env");
    if (hadFile_)
      setenv("ANDROID_PROPERTY_FILE", oldFile_.c_str(), 1);
    else
      unsetenv("ANDROID_PROPERTY_FILE");
    unlink(path_.c_str());
  }
  // Replaces the whole file. Closing it flushes the text, so a lookup made afterwards can see it.
  void writeFile(const std::string& text) {
    FILE* f = fopen(path_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
  }
  std::string get(const char* key, const char* def = nullptr) {
    char value[PROPERTY_VALUE_MAX];
    // The fill makes bytes the lookup failed to write show up as x characters instead of passing
    // for an empty value.
    memset(value, 'x', sizeof(value));
    int n = property_get(key, value, def);
    // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_EQ(n, static_cast<int>(strlen(value)));
    return value;
  }
  std::string path_, oldFile_;
  bool hadFile_ = false;
};

TEST_F(PropertyTest, TestValueThenEnvironmentThenFile) {
  // The keys overlap on purpose: "both" exists in all three sources and "all" in the file and test
  // values, so each lookup shows which source wins.
  writeFile("test.y3d.both=file\ntest.y3d.file=file\ntest.y3d.all=file\n");
  setenv("test.y3d.both", "env", 1);
  setenv("test.y3d.env", "env", 1);
  android_test_property_set("test.y3d.all", "test");
  android_test_property_set("test.y3d.both", "test");

  EXPECT_EQ(get("test.y3d.all"), "test");
  EXPECT_EQ(get("test.y3d.both"), "test");
  android_test_property_set("test.y3d.both", nullptr);  // removed: the environment shows again
  EXPECT_EQ(get("test.y3d.both"), "env");
  EXPECT_EQ(get("test.y3d.env"), "env");
  EXPECT_EQ(get("test.y3d.file"), "file");
  EXPECT_EQ(get("test.y3d.none", "dflt"), "dflt");
  EXPECT_EQ(get("test.y3d.none"), "");
  EXPECT_EQ(get(nullptr, "dflt"), "dflt");
  // A null output buffer yields 0 even though the property has a value.
  EXPECT_EQ(property_get("test.y3d.all", nullptr, nullptr), 0);
}

TEST_F(PropertyTest, FileLines) {
  const std::string longValue(600, 'L');
  // The "pad" line is long enough that a reader taking 511-byte pieces would see "test.y3d.inner=" start one.
  writeFile("# comment\n"
            "test.y3d.prefixed=no\n"
            "test.y3d.k=first\n"
            "test.y3d.k=last\r\n"
            "test.y3d.empty=\n"
            "test.y3d.noeq\n"
            "test.y3d.pad=" + std::string(498, 'p') + "test.y3d.inner=spoof\n"
            "test.y3d.long=" + longValue + "\n"
            "test.y3d.end=no newline");
  EXPECT_EQ(get("test.y3d.k"), "last");  // the last line wins; CR LF endings are trimmed
  // A key present with an empty value counts as found, so the default is not used. The next line's
  // key has no equals sign and does not count.
  EXPECT_EQ(get("test.y3d.empty", "dflt"), "");
  EXPECT_EQ(get("test.y3d.noeq", "dflt"), "dflt");
  // Keys must match whole: this one is only the beginning of the keys in the file.
  EXPECT_EQ(get("test.y3d", "dflt"), "dflt");
  // "test.y3d.pad=" is 13 characters and 498 more make 511, which puts the inner key exactly where
  // a second 511-byte piece would begin.
  EXPECT_EQ(get("test.y3d.inner", "dflt"), "dflt");  // text inside a long line is not a line
  EXPECT_EQ(get("test.y3d.long"), std::string(PROPERTY_VALUE_MAX - 1, 'L'));
  EXPECT_EQ(get("test.y3d.end"), "no newline");
}

// The limit includes the terminator, so PROPERTY_VALUE_MAX - 1 characters survive. It applies to a
// default as well as to a stored value.
TEST_F(PropertyTest, ValuesAreCutToTheLimit) {
  android_test_property_set("test.y3d.big", std::string(200, 'b').c_str());
  EXPECT_EQ(get("test.y3d.big"), std::string(PROPERTY_VALUE_MAX - 1, 'b'));
  EXPECT_EQ(get("test.y3d.none", std::string(200, 'd').c_str()), std::string(PROPERTY_VALUE_MAX - 1, 'd'));
}

TEST(HwxPanel, ProfilerWordAt0x218) {
  const unsigned char* panel = static_cast<const unsigned char*>(get_panel_settings());
  ASSERT_NE(panel, nullptr);
  // The address must stay the same, since the loop below reads new words through the pointer
  // obtained first.
  EXPECT_EQ(get_panel_settings(), panel);
  for (uint32_t word : {0x12345678u, 0u, 0xFFFFFFFFu}) {
    hwx_test_set_panel_profiler_word(word);
    uint32_t read;
    // Copying the bytes avoids reading a uint32_t through a byte pointer, which could break
    // alignment and aliasing rules.
    memcpy(&read, panel + HWX_PANEL_PROFILER_WORD_OFFSET, sizeof(read));
    EXPECT_EQ(read, word);
  }
  hwx_test_set_panel_profiler_word(0xA5A5A5A5u);
  // With a nonzero word in place, the bytes before it and after its four bytes must still be zero,
  // so the setter touches nothing else.
  for (int i = 0; i < HWX_PANEL_PROFILER_WORD_OFFSET; ++i) ASSERT_EQ(panel[i], 0) << "byte " << i;
  for (int i = HWX_PANEL_PROFILER_WORD_OFFSET + 4; i < HWX_PANEL_SETTINGS_SIZE; ++i) ASSERT_EQ(panel[i], 0);
  hwx_test_set_panel_profiler_word(0);
}

TEST(HwxPower, RequestsAreRemembered) {
  hwx_test_reset_pwrctrl();
  hwx_pwrctrl_request r = hwx_test_last_pwrctrl();
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(hwx_set_pwrctrl(&hwxlib, 3, 1), 1);
  EXPECT_EQ(hwx_set_pwrctrl(&hwxlib, 4, 0), 1);
  // The request is returned by value, so it has to be fetched again after each change. It holds
  // the latest control and value, while count covers both calls.
  r = hwx_test_last_pwrctrl();
  EXPECT_EQ(r.control, 4u);
  EXPECT_EQ(r.value, 0u);
  EXPECT_EQ(r.count, 2u);
  EXPECT_EQ(hwx_set_pwrctrl(nullptr, 9, 9), 0);  // no device: nothing recorded
  r = hwx_test_last_pwrctrl();
  EXPECT_EQ(r.control, 4u);
  EXPECT_EQ(r.count, 2u);
  hwx_test_reset_pwrctrl();
  EXPECT_EQ(hwx_test_last_pwrctrl().count, 0u);
}

}  // namespace

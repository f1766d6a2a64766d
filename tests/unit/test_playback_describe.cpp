// Describe conventions (line builder, data hash), the GL enum names and the GL ES 2/3 registration
// records as text.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "describe_line.h"
#include "playback_contexts.h"
#include "token_file_builder.h"
#include "yplayback.h"

namespace {

using y3dtest::TokenFileBuilder;

// A token made by the builder, in memory of its own (a read past the payload is caught by ASan).
struct BuiltToken {
  // Owns the copied bytes that ptr points into, so a handle taken from ptr must not be used after
  // this struct is gone.
  std::unique_ptr<uint8_t[]> bytes;
  TokenPtr ptr;
  // Copies the builder's whole output into a heap block of exactly that size. The handle then
  // describes the first token only: header at offset 0, payload 12 bytes later, right after the
  // header's three 32-bit words. The null third argument makes it an in-memory handle, one that
  // belongs to no index.
  explicit BuiltToken(const TokenFileBuilder& b) : bytes(new uint8_t[b.bytes().size()]) {
    memcpy(bytes.get(), b.bytes().data(), b.bytes().size());
    ptr = TokenPtr(reinterpret_cast<const _YSTREAMHeader*>(bytes.get()), bytes.get() + 12, nullptr);
  }
};

// Describes a token at a numeric verbosity and turns a negative answer into the string "<-1>", so
// that tests can compare a refusal and a text in the same way. Taking a plain number lets them
// loop over levels 0 to 3.
std::string describe(const TokenPtr& t, uint32_t verbosity, int* answer = nullptr) {
  char text[4096];
  const int n = YPlaybackTokenContextGL2::DescribeClientStateToken(
      t, static_cast<EYPlaybackTokenDescribeVerbosity>(verbosity), text, sizeof(text));
  if (answer) *answer = n;
  if (n < 0) return "<-1>";
  // Holds only while the text fits: a longer one would answer its full length while strlen stops
  // at 4095.
  EXPECT_EQ(static_cast<size_t>(n), strlen(text));
  return text;
}

// The length follows snprintf's convention: it counts what the whole text needs, not what was
// stored. Filling the buffer with '#' first means that a missing terminator cannot pass unnoticed.
TEST(PlaybackDescribeLine, CutTextAnswersTheFullLength) {
  const std::string forty(40, 'x');
  char small[10];
  memset(small, '#', sizeof(small));
  // Ten bytes take nine characters and the NUL, while the answer stays 40.
  EXPECT_EQ(YPlaybackLine(small, sizeof(small)).first("%s", forty.c_str()).length(), 40);
  EXPECT_EQ(std::string(small), std::string(9, 'x'));
  // A null buffer of size 0 only measures: 40 + 3 = 43.
  EXPECT_EQ(YPlaybackLine(nullptr, 0).first("%s", forty.c_str()).append("%s", "abc").length(), 43);
  // Two pieces: the sum of both, also when the first already filled the buffer.
  memset(small, '#', sizeof(small));
  // 8 characters plus the 6 of ", 1234" make 14. The buffer has room for one more character after
  // the digits, so only the comma of the second piece is stored.
  EXPECT_EQ(YPlaybackLine(small, sizeof(small)).first("%s", "12345678").append(", %d", 1234).length(), 14);
  EXPECT_STREQ(small, "12345678,");
  char wide[64];
  EXPECT_EQ(YPlaybackLine(wide, sizeof(wide)).first("a").append("%s", "b").append("%d", 3).length(), 3);
  EXPECT_STREQ(wide, "ab3");
  // A piece longer than any scratch buffer is still appended whole.
  std::string longPiece(3000, 'p');
  std::vector<char> big(4000);
  // 1 + 3000 = 3001 characters, and the 4000-byte buffer holds them all, so strlen must agree with
  // the answer.
  EXPECT_EQ(YPlaybackLine(big.data(), big.size()).first("x").append("%s", longPiece.c_str()).length(), 3001);
  EXPECT_EQ(strlen(big.data()), 3001u);
}

// Stands in for a real hash: it ignores the data and prints the count it was handed, which makes
// the clamping visible as text. As it never reads the pointer, tests may claim more bytes than
// exist.
int testHash(const void*, int32_t bytes, char* out, uint32_t size) { return snprintf(out, size, "H%d", bytes); }

TEST(PlaybackDescribeLine, DataHashHook) {
  const std::vector<uint8_t> data(64, 1);
  char text[64];
  // 29 is the length of the default text with a two-digit count: 21 characters up to the number, 2
  // digits and 6 for " bytes".
  EXPECT_EQ(yplaybackHashData(data.data(), 64, data.size(), text, sizeof(text)), 29);
  EXPECT_STREQ(text, "hash function unset: 64 bytes");
  YPlaybackTokenSetDataHashFn(&testHash);
  // The count handed to the hook is clamped to the bytes present and to INT32_MAX.
  yplaybackHashData(data.data(), 0xFFFFFFFFu, data.size(), text, sizeof(text));
  EXPECT_STREQ(text, "H64");
  // Both counts claim 2^40 bytes, so the bytes present no longer limit the result and INT32_MAX
  // does. The vector still has 64 bytes, which is fine only because testHash does not touch them.
  yplaybackHashData(data.data(), 1ull << 40, 1ull << 40, text, sizeof(text));
  EXPECT_STREQ(text, "H2147483647");
  // The hook outlives the call that sets it, so it is cleared here to keep later tests from
  // hashing through testHash. The next call shows that null brings the default text back.
  YPlaybackTokenSetDataHashFn(nullptr);
  yplaybackHashData(data.data(), 10, data.size(), text, sizeof(text));
  EXPECT_STREQ(text, "hash function unset: 10 bytes");
}

TEST(PlaybackEnumNames, TableAndPlaceholders) {
  // Small values have their own cases: 0 gives the placeholder and 1 gives the bare digit, while 2
  // already has a GL name.
  EXPECT_STREQ(YPlaybackTokenContextGL2::LookupEnumName(0), "<enum 0x00000000>");
  EXPECT_STREQ(YPlaybackTokenContextGL2::LookupEnumName(1), "1");
  EXPECT_STREQ(YPlaybackTokenContextGL2::LookupEnumName(0xFFFFFFFFu), "GL_INVALID_INDEX");
  EXPECT_STREQ(YPlaybackTokenContextGL2::LookupEnumName(0x0002), "GL_LINE_LOOP");
  EXPECT_STREQ(YPlaybackTokenContextGL2::LookupEnumName(0x0BC0), "GL_ALPHA_TEST_TSVR");
  EXPECT_STREQ(YPlaybackTokenContextGL2::LookupEnumName(0x8BDC), "GL_STATE_RESTORE");
  EXPECT_STREQ(YPlaybackTokenContextGL2::LookupEnumName(0x8D64), "GL_ETC1_RGB8_OES");
  EXPECT_STREQ(YPlaybackTokenContextGL2::LookupEnumName(0x9380), "GL_NUM_SAMPLE_COUNTS");
  // Two values outside the table in one line keep their own text.
  char line[128];
  // Both arguments are evaluated before snprintf reads either, so the two placeholder texts must
  // exist at the same time. One shared buffer would print the same value twice.
  snprintf(line, sizeof(line), "glBlendFunc(%s, %s)", YPlaybackTokenContextGL2::LookupEnumName(0x1234),
           YPlaybackTokenContextGL2::LookupEnumName(0x5678));
  EXPECT_STREQ(line, "glBlendFunc(<enum 0x00001234>, <enum 0x00005678>)");
  // Every value between the table's rows that has a name answers it; values counted once.
  std::set<std::string> names;
  // Walks 0x8000 to 0x93FF. Placeholders start with '<', so testing for 'G' keeps the real names,
  // and a failed insert means that two values answer the same name.
  for (uint32_t v = 0x8000; v < 0x9400; ++v) {
    const char* n = YPlaybackTokenContextGL2::LookupEnumName(v);
    if (n[0] == 'G') {
      EXPECT_TRUE(names.insert(n).second) << n;
    }
  }
  // The sum is 538 distinct names. Adding or removing a named value within the loop's range
  // changes this count.
  EXPECT_EQ(names.size(), 665u - 125u - 2u);
}

TEST(PlaybackDescribeThreads, PlaceholdersPerThread) {
  // Each thread asks for 256 values over and over from a range of its own, 0x10000 to 0x100FF and
  // 0x20000 to 0x200FF. As the ranges do not overlap, a text overwritten by the other thread shows
  // up as a mismatch.
  auto run = [](uint32_t base, bool* ok) {
    *ok = true;
    for (uint32_t i = 0; i < 20000; ++i) {
      char want[32];
      snprintf(want, sizeof(want), "<enum 0x%08x>", base + (i & 0xFF));
      const char* got = YPlaybackTokenContextGL2::LookupEnumName(base + (i & 0xFF));
      if (strcmp(got, want) != 0) *ok = false;
    }
  };
  bool ok1 = false, ok2 = false;
  std::thread a(run, 0x00010000u, &ok1), b(run, 0x00020000u, &ok2);
  // Both threads are joined before ok1 and ok2 are read, so the plain bools need no lock.
  a.join();
  b.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

TEST(PlaybackClientDescribe, InterfaceVersions) {
  // One word is an interface without its revision. No pair is complete, so each level prints the
  // title alone.
  BuiltToken four(TokenFileBuilder().words(YGL2_REPORT_VERSIONS, 1, {YGL2_INTERFACE_CLIENT}));
  for (uint32_t v = 0; v < 4; ++v) EXPECT_EQ(describe(four.ptr, v), "GL2 client interface revisions");
  // The revision is printed as a signed number, so 0xFFFFFFFF reads -1, and an interface id
  // without a name is shown in hex. Level 0 leaves the pairs out.
  BuiltToken two(TokenFileBuilder().gl2Versions(1, {{YGL2_INTERFACE_API, 3}, {0x04990001, 0xFFFFFFFF}}));
  EXPECT_EQ(describe(two.ptr, 0), "GL2 client interface revisions");
  for (uint32_t v = 1; v < 4; ++v)
    EXPECT_EQ(describe(two.ptr, v), "GL2 client interface revisions, API v. 3, ((UNKNOWN REV 0x04990001)) v. -1");
  BuiltToken all(TokenFileBuilder().gl2Versions(
      1, {{YGL2_INTERFACE_CLIENT, 1}, {YGL2_INTERFACE_COMMANDS, 2}, {YGL2_INTERFACE_STATE, 3}, {YGL2_INTERFACE_DATA, 4}}));
  EXPECT_EQ(describe(all.ptr, 1),
            "GL2 client interface revisions, Client v. 1, YXProfiler v. 2, State v. 3, Data v. 4");
  // Cut to 10 bytes: 9 characters and a NUL, the whole length answered.
  char small[10];
  // The expected length comes from the level 1 text, so this relies on eDescribeArguments giving
  // that same text.
  EXPECT_EQ(YPlaybackTokenContextGL2::DescribeClientStateToken(all.ptr, eDescribeArguments, small, sizeof(small)),
            static_cast<int>(describe(all.ptr, 1).size()));
  EXPECT_STREQ(small, "GL2 clien");
  EXPECT_EQ(YPlaybackTokenContextGL2::DescribeClientStateToken(all.ptr, eDescribeArguments, nullptr, 0),
            static_cast<int>(describe(all.ptr, 1).size()));
}

TEST(PlaybackClientDescribe, InitReportReleaseAndCounts) {
  BuiltToken init(TokenFileBuilder().gl2InitReport(0xC1, 0x77, 5, "Vendor", "OpenGL ES 3.2", "Renderer"));
  EXPECT_EQ(describe(init.ptr, 0), "GL2 client init report");
  // Level 1 leaves out the client, thread, version and renderer, which level 2 adds. Level 3 is
  // refused.
  EXPECT_EQ(describe(init.ptr, 1), "GL2 client init report: EGL context 5, read surface 81, draw surface 82, vendor <Vendor>");
  EXPECT_EQ(describe(init.ptr, 2),
            "GL2 client 0xc1 init report: thread 0x77, EGL context 5, read surface 81, draw surface 82, vendor <Vendor>, "
            "version <OpenGL ES 3.2>, renderer <Renderer>");
  EXPECT_EQ(describe(init.ptr, 3), "<-1>");
  // 128-byte texts without their NUL print 128 characters, nothing beyond.
  TokenFileBuilder unterminated;
  // Filling the whole payload with one letter leaves no NUL in any of its texts, so only the
  // field's own size can end them.
  std::vector<uint8_t> payload(2584, 'A');
  unterminated.token(YGL2_REPORT_INIT, 1, payload);
  BuiltToken noNul(unterminated);
  const std::string line = describe(noNul.ptr, 2);
  // The text before and after the run pins it to exactly 128 characters: one more or one fewer
  // would break the match.
  EXPECT_NE(line.find("vendor <" + std::string(128, 'A') + ">, version <"), std::string::npos) << line;
  // A report cut short: what it lacks prints empty or 0, nothing is read past it.
  BuiltToken shortInit(TokenFileBuilder().token(YGL2_REPORT_INIT, 1, std::vector<uint8_t>(12, 'B')));
  // Only 4 of the 12 bytes fall within the vendor text, hence "BBBB".
  EXPECT_EQ(describe(shortInit.ptr, 2),
            "GL2 client 0x1 init report: thread 0x0, EGL context 0, read surface 0, draw surface 0, vendor <BBBB>, "
            "version <>, renderer <>");

  BuiltToken release(TokenFileBuilder().gl2Release(1));
  for (uint32_t v = 0; v < 4; ++v) EXPECT_EQ(describe(release.ptr, v), "GL2 client release");
  // The count is the number of payload words, here 3.
  BuiltToken tokens(TokenFileBuilder().words(YGL2_REPORT_TOKEN_CAPABILITIES, 1, {1, 2, 3}));
  EXPECT_EQ(describe(tokens.ptr, 0), "GL2 client token cap report");
  EXPECT_EQ(describe(tokens.ptr, 2), "GL2 client token cap report (3 tokens)");
  EXPECT_EQ(describe(tokens.ptr, 3), "<-1>");
  BuiltToken metrics(TokenFileBuilder().words(0x04010007, 1, {1, 2}));
  EXPECT_EQ(describe(metrics.ptr, 0), "GL2 client metric cap report");
  EXPECT_EQ(describe(metrics.ptr, 1), "GL2 client metric cap report (2 metrics)");
  // These two tokens have no description, so they are refused at each level, as an empty handle
  // is.
  BuiltToken drawCount(TokenFileBuilder().words(YGL2_REPORT_DRAW_COUNT, 1, {16, 0, 1, 2}));
  BuiltToken before(TokenFileBuilder().words(0x04010001, 1, {}));
  for (uint32_t v = 0; v < 4; ++v) {
    EXPECT_EQ(describe(drawCount.ptr, v), "<-1>");
    EXPECT_EQ(describe(before.ptr, v), "<-1>");
  }
  EXPECT_EQ(describe(TokenPtr(), 0), "<-1>");
}

TEST(PlaybackClientDescribe, Capabilities) {
  _YSTREAMGL2Capabilities caps;
  // Zeroing the record makes unset format slots read as unused, which is what prints "none" and a
  // count of 0 below.
  memset(&caps, 0, sizeof(caps));
  caps.size = 264;
  caps.aliasedPointSizeRange[0] = 1.0f;
  caps.aliasedPointSizeRange[1] = 64.5f;
  caps.aliasedLineWidthRange[1] = 8.0f;
  caps.samples = 4;
  caps.maxTextureSize = 4096;
  caps.mipLevels[0] = 13;
  caps.shaderCompiler = 1;
  caps.maxRenderbufferSize = 8192;
  BuiltToken none(TokenFileBuilder().gl2Capabilities(1, caps));
  EXPECT_EQ(describe(none.ptr, 0), "GL2 capabilities report");
  EXPECT_EQ(describe(none.ptr, 3), "<-1>");
  const std::string text = describe(none.ptr, 1);
  // rfind from position 0 tests for a prefix, so the opening fields are checked in order; the
  // later ones are only searched for.
  EXPECT_EQ(text.rfind("GL2 capabilities report: 0 texture formats [none], 0 shader formats [none], point size range "
                       "[1.000-64.500], line width range [0.000-8.000], 0 sample buffers, 4 max samples , ", 0), 0u) << text;
  EXPECT_NE(text.find("2d textures up to 4096 per side"), std::string::npos);
  EXPECT_NE(text.find("2d textures up to 13 mip levels"), std::string::npos);
  EXPECT_NE(text.find("shader compiler IS supported, max renderbuffer size 8192"), std::string::npos);
  // Ten values, 0x9270 to 0x9279, repeat until all 32 slots are taken. Repeats are listed one by
  // one, which is why the count below is 32 and not 10.
  for (uint32_t i = 0; i < 32; ++i) caps.compressedFormats[i] = 0x9270 + i % 10;  // the ETC2/EAC formats
  caps.shaderBinaryFormats[0] = 0x8C0A;
  caps.shaderCompiler = 0;
  BuiltToken full(TokenFileBuilder().gl2Capabilities(1, caps));
  const std::string fullText = describe(full.ptr, 2);
  EXPECT_NE(fullText.find("32 texture formats [GL_COMPRESSED_R11_EAC, GL_COMPRESSED_SIGNED_R11_EAC, "),
            std::string::npos) << fullText;
  size_t count = 0;
  // Counts the listed formats by their common prefix, resuming one character after each match so
  // that the same one is not found again.
  for (size_t at = fullText.find("GL_COMPRESSED_"); at != std::string::npos; at = fullText.find("GL_COMPRESSED_", at + 1))
    ++count;
  EXPECT_EQ(count, 32u);
  EXPECT_NE(fullText.find("1 shader formats [GL_SGX_BINARY_IMG]"), std::string::npos) << fullText;
  EXPECT_NE(fullText.find("shader compiler NOT supported"), std::string::npos);
  // A record shorter than its layout: zeros for the rest, no over-read.
  BuiltToken shortCaps(TokenFileBuilder().words(YGL2_REPORT_CAPABILITIES, 1, {264, 0x9274}));
  EXPECT_NE(describe(shortCaps.ptr, 1).find("1 texture formats [GL_COMPRESSED_RGB8_ETC2]"), std::string::npos);
}

}  // namespace

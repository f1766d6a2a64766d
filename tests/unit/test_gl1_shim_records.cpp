// The GL ES 1 API tokens byte for byte, one case per kind of record (scalars,
// copied values by pname, client pointers, bytes, queries, names, texels, compressed and buffer
// bytes), and bad arguments: recorded as given, without a block, and passed to the driver.
#include <thread>

#include "gl1_shim_fixture.h"

namespace gl1test {
namespace {

// Views the payload as 32-bit words in host byte order. The division drops a trailing partial
// word, so an 18-byte payload gives four words and its last two bytes go uncompared. Tests of
// unpadded records therefore check the size or the bytes as well.
std::vector<uint32_t> words(const ycapture::Token& t) {
  std::vector<uint32_t> out(t.payload.size() / 4);
  memcpy(out.data(), t.payload.data(), out.size() * 4);
  return out;
}

TEST_F(Gl1Shims, ScalarRecordsHoldTheApplicationsArguments) {
  yglShimAPI_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ycapture::Token t = onlyToken();
  EXPECT_EQ(t.id, 0x03050007u);
  EXPECT_EQ(t.size, 4u);
  EXPECT_EQ(t.instance, kId);
  // GL_COLOR_BUFFER_BIT is 0x4000 and GL_DEPTH_BUFFER_BIT is 0x100, so the mask is recorded as the
  // single word 0x4100.
  EXPECT_EQ(t.word(0), 0x4100u);

  clear();
  yglShimAPI_glFinish();
  t = onlyToken();
  EXPECT_EQ(t.id, 0x0305002Au);
  EXPECT_EQ(t.size, 0u);

  // Shorts sign-extended, booleans zero-extended, floats by their bits.
  clear();
  // -32768 is the short 0x8000. Sign extension fills the upper half with ones and gives
  // 0xFFFF8000, where zero extension would give 0x8000.
  yglShimAPI_glDrawTexsOES(-1, 2, -3, 4, -32768);
  EXPECT_EQ(words(onlyToken()), (std::vector<uint32_t>{0xFFFFFFFFu, 2, 0xFFFFFFFDu, 4, 0xFFFF8000u}));
  clear();
  // 0xFF and 0x80 are neither GL_TRUE nor GL_FALSE and must come through as given, not reduced to
  // 1. 0x80 also has its top bit set, so a sign-extending copy would show as 0xFFFFFF80.
  yglShimAPI_glColorMask(GL_TRUE, 0xFF, GL_FALSE, 0x80);
  EXPECT_EQ(words(onlyToken()), (std::vector<uint32_t>{1, 0xFF, 0, 0x80}));
  clear();
  yglShimAPI_glAlphaFunc(GL_GREATER, 0.5f);
  EXPECT_EQ(words(onlyToken()), (std::vector<uint32_t>{GL_GREATER, 0x3F000000u}));

  // glColor4ub: the one record of bytes.
  clear();
  yglShimAPI_glColor4ub(0x11, 0x22, 0x33, 0xFF);
  t = onlyToken();
  EXPECT_EQ(t.id, 0x03050082u);
  EXPECT_EQ(t.payload, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0xFF}));
}

TEST_F(Gl1Shims, QueriesRecordTheirScalarsAlone) {
  GLint v[4] = {};
  yglShimAPI_glGetIntegerv(GL_VIEWPORT, v);
  ycapture::Token t = onlyToken();
  EXPECT_EQ(t.id, 0x03050035u);
  // The whole payload is compared, so the record has no room for the result pointer or the values
  // written through it: the pname (GL_VIEWPORT, 0x0BA2) is its one word.
  EXPECT_EQ(words(t), std::vector<uint32_t>{0x0BA2u});

  clear();
  GLint formats[4] = {}, written = 0;
  yglShimAPI_glGetRenderbufferStorageFormatsivOES(GL_RENDERBUFFER_OES, 4, formats, &written);
  t = onlyToken();
  EXPECT_EQ(t.id, 0x030500BDu);
  EXPECT_EQ(words(t), (std::vector<uint32_t>{GL_RENDERBUFFER_OES, 4}));
  // Unlike the bad-argument calls further down, which must reach the driver once, this query is
  // expected to leave no driver call at all.
  EXPECT_TRUE(calls().empty());
}

// How many values a pname-dependent call copies: the values past them stay zero.
TEST_F(Gl1Shims, CopiedValuesFollowThePname) {
  // The four values differ in both arrays, so a value copied from the wrong place shows. The fixed
  // ones are 16.16 numbers: 0x10000 is 1.0, which as float bits would be 0x3F800000.
  const GLfloat f[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  const GLfixed x[4] = {0x10000, 0x20000, 0x30000, 0x40000};
  struct Case {
    const char* what;
    void (*call)(const GLfloat*, const GLfixed*);
    // Words before the values: 2 where the call has a target, light or face besides the pname, 1
    // where the pname or plane stands alone.
    uint32_t leading;
    uint32_t copied;
    bool fixed;
  };
  // The lambdas capture nothing, so they convert to plain function pointers and get both arrays as
  // parameters. The crop rect case hands the GLfixed array to an integer call: its fixed flag
  // means that raw 32-bit words are expected, not float bits.
  const Case cases[] = {
      {"spot cutoff", [](const GLfloat* p, const GLfixed*) { yglShimAPI_glLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, p); }, 2, 1, false},
      {"position", [](const GLfloat*, const GLfixed* p) { yglShimAPI_glLightxv(GL_LIGHT0, GL_POSITION, p); }, 2, 4, true},
      {"spot direction", [](const GLfloat* p, const GLfixed*) { yglShimAPI_glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, p); }, 2, 3, false},
      {"fog colour", [](const GLfloat* p, const GLfixed*) { yglShimAPI_glFogfv(GL_FOG_COLOR, p); }, 1, 4, false},
      {"fog density", [](const GLfloat*, const GLfixed* p) { yglShimAPI_glFogxv(GL_FOG_DENSITY, p); }, 1, 1, true},
      {"model ambient", [](const GLfloat* p, const GLfixed*) { yglShimAPI_glLightModelfv(GL_LIGHT_MODEL_AMBIENT, p); }, 1, 4, false},
      {"two side", [](const GLfloat* p, const GLfixed*) { yglShimAPI_glLightModelfv(GL_LIGHT_MODEL_TWO_SIDE, p); }, 1, 1, false},
      {"shininess", [](const GLfloat* p, const GLfixed*) { yglShimAPI_glMaterialfv(GL_FRONT, GL_SHININESS, p); }, 2, 1, false},
      {"diffuse", [](const GLfloat*, const GLfixed* p) { yglShimAPI_glMaterialxv(GL_FRONT, GL_DIFFUSE, p); }, 2, 4, true},
      {"env colour", [](const GLfloat* p, const GLfixed*) { yglShimAPI_glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, p); }, 2, 4, false},
      {"env mode", [](const GLfloat*, const GLfixed* p) { yglShimAPI_glTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, p); }, 2, 1, true},
      {"crop rect", [](const GLfloat*, const GLfixed* p) { yglShimAPI_glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, p); }, 2, 4, true},
      {"attenuation", [](const GLfloat* p, const GLfixed*) { yglShimAPI_glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, p); }, 1, 3, false},
      {"size min", [](const GLfloat* p, const GLfixed*) { yglShimAPI_glPointParameterfv(GL_POINT_SIZE_MIN, p); }, 1, 1, false},
      {"clip plane", [](const GLfloat* p, const GLfixed*) { yglShimAPI_glClipPlanef(GL_CLIP_PLANE0, p); }, 1, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    c.call(f, x);
    const ycapture::Token t = onlyToken();
    // The room for values comes from the token itself. For the spot cutoff, 24 bytes are 6 words,
    // less 2 leading ones leaves 4: the first must be 1.0f and the other three zero.
    const uint32_t room = t.size / 4 - c.leading;
    for (uint32_t i = 0; i < room; ++i) {
      // The test against copied comes first, so f and x are not read past their four elements even
      // if a record had more room.
      const uint32_t expected = i >= c.copied ? 0u : c.fixed ? static_cast<uint32_t>(x[i]) : floatBits(f[i]);
      EXPECT_EQ(t.word(c.leading + i), expected) << i;
    }
  }
  clear();
  // The loop takes its room from the token and so accepts any record length. This pins the length:
  // a one-value pname still gets the full record, 2 leading words plus 4 values, 24 bytes.
  yglShimAPI_glLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, f);
  EXPECT_EQ(onlyToken().size, 24u);
}

TEST_F(Gl1Shims, ClientPointersAreEightAlignedU64s) {
  const float vertices[3] = {};
  // Three 32-bit arguments end at byte 12. The 64-bit pointer needs a multiple of 8, so it starts
  // at 16 and the record is 24 bytes long.
  yglShimAPI_glVertexPointer(3, GL_FLOAT, 0, vertices);
  ycapture::Token t = onlyToken();
  EXPECT_EQ(t.id, 0x03050073u);
  ASSERT_EQ(t.size, 24u);
  EXPECT_EQ(t.word(0), 3u);
  EXPECT_EQ(t.word(1), uint32_t(GL_FLOAT));
  EXPECT_EQ(t.word(2), 0u);
  EXPECT_EQ(word64(t, 16), reinterpret_cast<uintptr_t>(vertices));

  clear();
  // Two arguments end at byte 8, already aligned, so the pointer follows with no gap. The address
  // is wider than 32 bits, so a pointer cut to one word would fail the comparison.
  yglShimAPI_glNormalPointer(GL_SHORT, 6, reinterpret_cast<const void*>(uintptr_t(0x123456789ABCull)));
  t = onlyToken();
  ASSERT_EQ(t.size, 16u);
  EXPECT_EQ(t.word(0), uint32_t(GL_SHORT));
  EXPECT_EQ(t.word(1), 6u);
  EXPECT_EQ(word64(t, 8), 0x123456789ABCull);
}

TEST_F(Gl1Shims, GeneratedNamesFollowTheDriverCallAndDeletedNamesPrecedeIt) {
  GLuint names[3] = {};
  // Sets the first name the driver hands out. The counter runs on across kinds of object and
  // across clear(): three textures take 0x700 to 0x702, and the buffer below gets 0x703.
  g_nextName = 0x700;
  yglShimAPI_glGenTextures(3, names);
  ycapture::Token t = onlyToken();
  EXPECT_EQ(t.id, 0x03050033u);
  EXPECT_EQ(words(t), (std::vector<uint32_t>{3, 0x700, 0x701, 0x702}));
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].capturedBytes, 0u) << "the token goes after the driver's call";

  clear();
  yglShimAPI_glGenBuffers(1, names);
  t = onlyToken();
  // This record is laid out differently from the one for glGenTextures: the count is word 0 but
  // the first name is word 2, not word 1, which makes 12 bytes for one name.
  EXPECT_EQ(t.size, 12u);
  EXPECT_EQ(t.word(0), 1u);
  EXPECT_EQ(t.word(2), 0x703u);

  clear();
  const GLuint doomed[2] = {3, 4};
  yglShimAPI_glDeleteTextures(2, doomed);
  t = onlyToken();
  EXPECT_EQ(t.id, 0x03050017u);
  EXPECT_EQ(words(t), (std::vector<uint32_t>{2, 3, 4}));
  ASSERT_EQ(calls().size(), 1u);
  // The payload is 12 bytes, a count and two names. The other 12 are what a token takes in the
  // stream besides its payload.
  EXPECT_EQ(calls()[0].capturedBytes, 12u + 12u) << "the token goes before the driver's call";
}

TEST_F(Gl1Shims, TexelsFollowTheOptionAndTheUnpackAlignment) {
  std::vector<uint8_t> image(16 * 16 * 4);
  // The step of 7 is odd, so no byte value repeats within 256 bytes, and texels copied from a
  // slightly wrong offset would not match.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  option(&_YGLToolsLogOptions::texturePixels, 1);
  yglShimAPI_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  ycapture::Token t = onlyToken();
  EXPECT_EQ(t.id, 0x0305006Cu);
  ASSERT_EQ(t.size, 36u + 1024u);
  // Eight argument words fill bytes 0 to 31, the byte count is word 8, and the texels start at
  // byte 36. 16 x 16 texels of 4 bytes make 1024.
  EXPECT_EQ(t.word(8), 1024u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), t.payload.begin() + 36));

  clear();
  option(&_YGLToolsLogOptions::texturePixels, 0);
  yglShimAPI_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  t = onlyToken();
  EXPECT_EQ(t.size, 36u);
  // With the option off the count still says 1024 though no texels follow. Whether a block is
  // present shows in the token's size, not in this word.
  EXPECT_EQ(t.word(8), 1024u);

  clear();
  option(&_YGLToolsLogOptions::texturePixels, 1);
  yglShimAPI_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  t = onlyToken();
  EXPECT_EQ(t.size, 36u);
  // Null pixels are legal and just allocate the image. The count is then 0 even with the option
  // on, which sets this record apart from the one above.
  EXPECT_EQ(t.word(8), 0u);

  // 3 x 2 RGB bytes at the default alignment of 4: rows of 9 bytes, 12 apart, sent tightly.
  clear();
  // The last row has no padding after it, so the image ends at byte 21, not 24. A copy that took
  // two full strides would read past the vector.
  std::vector<uint8_t> rgb(12 + 9);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(0x40 + i);
  g_unpackAlignment = 4;
  yglShimAPI_glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 2, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  t = onlyToken();
  ASSERT_EQ(t.size, 36u + 18u);
  EXPECT_EQ(t.word(8), 18u);
  std::vector<uint8_t> rows(rgb.begin(), rgb.begin() + 9);
  // The second row starts at byte 12. Bytes 9 to 11 are padding and must not appear in the token.
  rows.insert(rows.end(), rgb.begin() + 12, rgb.begin() + 21);
  EXPECT_EQ(std::vector<uint8_t>(t.payload.begin() + 36, t.payload.end()), rows);
  // With an alignment of 1 the rows follow each other.
  clear();
  g_unpackAlignment = 1;
  yglShimAPI_glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 2, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  t = onlyToken();
  EXPECT_EQ(std::vector<uint8_t>(t.payload.begin() + 36, t.payload.end()),
            std::vector<uint8_t>(rgb.begin(), rgb.begin() + 18));
  g_unpackAlignment = 4;

  // Compressed bytes, unpadded.
  clear();
  // Ten is not a multiple of 4, so padding would show as 40 bytes instead of 38. It is also more
  // than the 8 bytes of a 4 x 4 ETC1 block: the size given by the caller decides, not one worked
  // out from the format.
  const uint8_t etc[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  yglShimAPI_glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 4, 4, 0, 10, etc);
  t = onlyToken();
  ASSERT_EQ(t.size, 28u + 10u);
  EXPECT_EQ(t.word(6), 10u);
  EXPECT_EQ(std::vector<uint8_t>(t.payload.begin() + 28, t.payload.end()), std::vector<uint8_t>(etc, etc + 10));
}

TEST_F(Gl1Shims, BufferDataIsPaddedAndSubDataIsNot) {
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  yglShimAPI_glBufferData(GL_ARRAY_BUFFER, 6, data, GL_STATIC_DRAW);
  EXPECT_EQ(onlyToken().size, 12u) << "without the option, the record alone";
  clear();
  option(&_YGLToolsLogOptions::arrayAndBufferData, 1);
  yglShimAPI_glBufferData(GL_ARRAY_BUFFER, 6, data, GL_STATIC_DRAW);
  ycapture::Token t = onlyToken();
  EXPECT_EQ(t.id, 0x03050076u);
  // Three argument words are 12 bytes, and the 6 data bytes are rounded up to 8.
  ASSERT_EQ(t.size, 20u);
  EXPECT_EQ(t.word(0), 0x8892u);
  EXPECT_EQ(t.word(1), 6u);
  EXPECT_EQ(t.word(2), 0x88E4u);
  EXPECT_EQ(std::vector<uint8_t>(t.payload.begin() + 12, t.payload.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));

  clear();
  yglShimAPI_glBufferSubData(GL_ARRAY_BUFFER, 2, 6, data);
  t = onlyToken();
  EXPECT_EQ(t.id, 0x03050077u);
  ASSERT_EQ(t.size, 18u);
  EXPECT_EQ(words(t)[1], 2u);
  // The next token starts right after the sixth byte.
  yglShimAPI_glFlush();
  // There is no clear() before the flush, so both tokens are parsed from one stream. Padding after
  // the sub data that its size did not count would shift the second token and spoil its id.
  const std::vector<ycapture::Token> both = tokens();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].id, 0x0305002Bu);
}

// Bad arguments: the record as the application gave it, no block, and the driver's own call with
// the arguments unchanged (it answers GL's error).
TEST_F(Gl1Shims, BadArgumentsAreRecordedWithoutABlockAndReachTheDriver) {
  // Both options are on, so a missing block is due to the arguments and not to a disabled option.
  option(&_YGLToolsLogOptions::texturePixels, 1);
  option(&_YGLToolsLogOptions::arrayAndBufferData, 1);
  // Far smaller than the sizes some cases claim. A shim that believed those sizes would read
  // beyond this array.
  const uint8_t bytes[16] = {};
  struct Case {
    const char* what;
    void (*call)(const uint8_t*);
    uint32_t payload;
    // May be shorter than the payload: the null matrix case checks 2 of its 16 words.
    std::vector<uint32_t> record;  // the leading words, as given
  };
  // Null values keep the full record with zeros in it, while a bad list of names shrinks to its
  // count. Sizes keep their low 32 bits: -8 becomes 0xFFFFFFF8 and 0x100000004 becomes 4. The huge
  // texture would need about 2^66 bytes, more than 64 bits hold, and must be recorded with a count
  // of 0. In the null pointer array, word 3 is the alignment gap and words 4 and 5 are the
  // pointer.
  const Case cases[] = {
      {"null values", [](const uint8_t*) { yglShimAPI_glLightfv(GL_LIGHT0, GL_POSITION, nullptr); }, 24,
       {GL_LIGHT0, GL_POSITION, 0, 0, 0, 0}},
      {"null matrix", [](const uint8_t*) { yglShimAPI_glLoadMatrixx(nullptr); }, 64, {0, 0}},
      {"negative generation", [](const uint8_t*) { yglShimAPI_glGenTextures(-2, nullptr); }, 4, {0xFFFFFFFEu}},
      {"null names", [](const uint8_t*) { yglShimAPI_glDeleteBuffers(3, nullptr); }, 4, {3}},
      {"negative deletion", [](const uint8_t* b) { yglShimAPI_glDeleteFramebuffersOES(-1, reinterpret_cast<const GLuint*>(b)); }, 4,
       {0xFFFFFFFFu}},
      {"negative image size", [](const uint8_t* b) { yglShimAPI_glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 4, 4, 0, -8, b); }, 28,
       {GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 4, 4, 0, 0xFFFFFFF8u}},
      {"negative buffer size", [](const uint8_t* b) { yglShimAPI_glBufferData(GL_ARRAY_BUFFER, -4, b, GL_STATIC_DRAW); }, 12,
       {GL_ARRAY_BUFFER, 0xFFFFFFFCu, GL_STATIC_DRAW}},
      // A size near 4 GiB (the driver refuses it): no block of the bytes the program does not have.
      {"buffer near 4 GiB", [](const uint8_t* b) { yglShimAPI_glBufferData(GL_ARRAY_BUFFER, 0xFFFFFFF0ll, b, GL_STATIC_DRAW); }, 12,
       {GL_ARRAY_BUFFER, 0xFFFFFFF0u, GL_STATIC_DRAW}},
      {"sub data past 4 GiB", [](const uint8_t* b) { yglShimAPI_glBufferSubData(GL_ARRAY_BUFFER, 0, 0x100000004ll, b); }, 12,
       {GL_ARRAY_BUFFER, 0, 4}},
      {"negative texture size", [](const uint8_t* b) { yglShimAPI_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, -4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, b); }, 36,
       {GL_TEXTURE_2D, 0, GL_RGBA, 0xFFFFFFFCu, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0}},
      {"huge texture", [](const uint8_t* b) { yglShimAPI_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, GL_RGBA, GL_FLOAT, b); }, 36,
       {GL_TEXTURE_2D, 0, 0, 0, 0x7FFFFFFFu, 0x7FFFFFFFu, GL_RGBA, GL_FLOAT, 0}},
      {"unknown format", [](const uint8_t* b) { yglShimAPI_glTexImage2D(GL_TEXTURE_2D, 0, 0x1234, 2, 2, 0, 0x1234, 0x5678, b); }, 36,
       {GL_TEXTURE_2D, 0, 0x1234, 2, 2, 0, 0x1234, 0x5678, 0}},
      {"null pointer array", [](const uint8_t*) { yglShimAPI_glColorPointer(5, 0x9999, -1, nullptr); }, 24,
       {5, 0x9999, 0xFFFFFFFFu, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    c.call(bytes);
    const ycapture::Token t = onlyToken();
    EXPECT_EQ(t.size, c.payload);
    EXPECT_EQ(t.payload.size(), c.payload);
    for (size_t i = 0; i < c.record.size(); ++i) EXPECT_EQ(t.word(i), c.record[i]) << i;
    // Exactly one call also means that the shim put no query of its own, such as one for the
    // unpack alignment, to the driver.
    EXPECT_EQ(calls().size(), 1u);
  }
}

// Two threads with an instance each, capturing together: every token whole, under its instance.
TEST_F(Gl1Shims, TwoThreadsWriteWholeTokensUnderTheirOwnInstances) {
  option(&_YGLToolsLogOptions::texturePixels, 1);
  constexpr int kCalls = 400;
  std::vector<uint8_t> texels(8 * 8 * 4, 0x5A);
  // The GL calls carry no instance id, so each thread must create its own instance before its
  // first call and release it after the last. The options are set on the state just returned. A
  // failed ASSERT here leaves the lambda, not the whole test.
  auto work = [&](uint32_t id) {
    _YGLToolsState* mine = yglToolsInit(id, 1);
    ASSERT_NE(mine, nullptr);
    __atomic_store_n(&mine->appliedLogOptions.apiLog, uint8_t(1), __ATOMIC_RELAXED);
    __atomic_store_n(&mine->appliedLogOptions.texturePixels, uint8_t(1), __ATOMIC_RELAXED);
    for (int i = 0; i < kCalls; ++i) {
      // The alpha value carries the thread's id inside the payload, so the check below can tell
      // when a token was filed under the other thread's instance.
      yglShimAPI_glColor4f(1.0f, 0.5f, 0.25f, static_cast<float>(id));
      yglShimAPI_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    yglToolsRelease(id);
  };
  std::thread a(work, 0x61), b(work, 0x62);
  // Both writers must have finished before the stream is parsed.
  a.join();
  b.join();
  std::map<uint32_t, int> perInstance;
  // The order of tokens between the threads is not fixed, so the loop tells them apart by id and
  // counts them per instance.
  for (const ycapture::Token& t : tokens()) {
    ++perInstance[t.instance];
    if (t.id == 0x0305000Eu) {
      EXPECT_EQ(t.size, 16u);
      EXPECT_EQ(t.word(3), floatBits(static_cast<float>(t.instance)));
    } else {
      ASSERT_EQ(t.id, 0x03050070u);
      ASSERT_EQ(t.size, 36u + 256u);
      // The texels are 8 x 8 x 4 = 256 bytes. The last one is checked because a block cut short or
      // overwritten by the other thread would be likely to show there.
      EXPECT_EQ(t.payload[36 + 255], 0x5A);
    }
  }
  // Two tokens for each of the 400 rounds, 800 per instance: none lost and none filed under the
  // other.
  EXPECT_EQ(perInstance[0x61], 2 * kCalls);
  EXPECT_EQ(perInstance[0x62], 2 * kCalls);
}

}  // namespace
}  // namespace gl1test

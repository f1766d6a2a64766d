// The GL ES 2/3 layer's registration records at the first frame boundary after the profiler's
// attach, checked against what the stand-in's Mesa context answers, and the bin configuration.
#include <cstring>
#include <memory>

#include "gl2_layer_fixture.h"

namespace {

using namespace gl2test;

// The scan stops at the block size, so a block filled to its last byte without a NUL gives all its
// characters and never reads into the next field.
std::string text(const char* block, size_t size) { return std::string(block, strnlen(block, size)); }

// Keeps the stream order, since the tests pick out records by position. Matching on the instance
// separates contexts that register at the same frame boundary.
std::vector<ycapture::Token> registration(const std::vector<ycapture::Token>& all, uint32_t instance) {
  std::vector<ycapture::Token> out;
  for (const auto& t : all)
    if (YSTREAM_TOKEN_FAMILY(t.id) == 0x04 && YSTREAM_TOKEN_CATEGORY(t.id) == 0x01 && t.instance == instance)
      out.push_back(t);
  return out;
}

TEST_F(Gl2Layer, RegistrationRecordsInOrderWithWhatTheContextAnswers) {
  Context c;
  ASSERT_TRUE(c.makeCurrent());
  _YGL2ToolsState* i = c.instance();
  ASSERT_NE(i, nullptr);
  // The first value is wider than 32 bits on purpose: the init record keeps only its low half, so
  // 0x1234567890 is expected back as 0x34567890.
  ygl2ToolsSetEGLBinding(i, 0x1234567890ull, 0xC0, 0xD1, 0xD2);
  // The two halves differ so that a swap would show: the last record must carry 5 in word 2 and
  // 0xA in word 3.
  i->drawCounter = 0x0000000A00000005ull;

  attach();
  y3dToolsNewFrame(i->core);
  std::vector<ycapture::Token> all = capture.tokens();
  ASSERT_TRUE(capture.error().empty()) << capture.error();
  std::vector<ycapture::Token> records = registration(all, c.id());
  ASSERT_EQ(records.size(), 5u);
  // The order is that of emission, not of the ids: 0x04010006 goes out before 0x04010005.
  const uint32_t ids[] = {0x04010002, 0x04010003, 0x04010006, 0x04010005, 0x04010008};
  // The 2584 bytes are two ids (8), four blocks of 128 (512), the extensions block (2048) and four
  // trailing words (16).
  const uint32_t sizes[] = {40, 2584, 248, 264, 16};
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(records[k].id, ids[k]);
    EXPECT_EQ(records[k].size, sizes[k]);
  }
  // The core's records come first.
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().id, 0x01010002u);

  // Five pairs of an id and a number, ten words in all, which fill the 40 bytes of the first
  // record.
  const uint32_t versions[] = {0x04010001, 2, 0x04020002, 3, 0x04030001, 3, 0x04040001, 1, 0x04050001, 6};
  for (size_t k = 0; k < 10; ++k) EXPECT_EQ(records[0].word(k), versions[k]);

  _YSTREAMGL2InitReport init;
  ASSERT_EQ(records[1].payload.size(), sizeof(init));
  memcpy(&init, records[1].payload.data(), sizeof(init));
  EXPECT_EQ(init.instanceId, c.id());
  // The core's id is its address cut to 32 bits, so on a 64-bit build only the low half can be
  // compared.
  EXPECT_EQ(init.coreInstanceId, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(i->core)));
  auto gl = [&](GLenum name) { return std::string(reinterpret_cast<const char*>(d().glGetString(name))); };
  // A block of 128 holds at most 127 characters, because its last byte is kept for the NUL. Longer
  // driver strings are expected cut, not dropped.
  EXPECT_EQ(text(init.vendor, 128), gl(GL_VENDOR).substr(0, 127));
  EXPECT_EQ(text(init.version, 128), gl(GL_VERSION).substr(0, 127));
  EXPECT_EQ(text(init.renderer, 128), gl(GL_RENDERER).substr(0, 127));
  EXPECT_EQ(text(init.shadingLanguageVersion, 128), gl(GL_SHADING_LANGUAGE_VERSION).substr(0, 127));
  std::string extensions = gl(GL_EXTENSIONS);
  // Without a string this long the two checks below would pass even if the layer never truncated
  // anything.
  EXPECT_GT(extensions.size(), 2047u) << "Mesa's string is longer than the block";
  EXPECT_EQ(text(init.extensions, 2048), extensions.substr(0, 2047));
  EXPECT_EQ(init.extensions[2047], '\0');
  EXPECT_EQ(init.threadId, 0x34567890u);
  EXPECT_EQ(init.eglContext, 0xC0u);
  EXPECT_EQ(init.readSurface, 0xD1u);
  EXPECT_EQ(init.drawSurface, 0xD2u);
  // Every byte after a string's NUL is zero.
  for (size_t k = strlen(init.vendor); k < 128; ++k) ASSERT_EQ(init.vendor[k], 0) << k;

  // The request ids the layer announces, in the order it announces them.
  std::vector<uint32_t> announced;
  // 248 bytes are 62 words. The expected list has to reach the same length: 3 + 23 + 3 + 17 + 2 +
  // 9 + 5 = 62.
  for (size_t k = 0; k < 62; ++k) announced.push_back(records[2].word(k));
  std::vector<uint32_t> expected = {0x04020001, 0x04020003, 0x0402003F};
  for (uint32_t n = 0x04; n <= 0x1A; ++n) expected.push_back(0x04020000 | n);
  for (uint32_t n : {0x45, 0x48, 0x4B}) expected.push_back(0x04020000 | n);
  for (uint32_t n = 0x1B; n <= 0x2B; ++n) expected.push_back(0x04020000 | n);
  for (uint32_t n : {0x46, 0x47}) expected.push_back(0x04020000 | n);
  for (uint32_t n = 0x2C; n <= 0x34; ++n) expected.push_back(0x04020000 | n);
  for (uint32_t n : {0x38, 0x39, 0x3A, 0x3B, 0x3C}) expected.push_back(0x04020000 | n);
  EXPECT_EQ(announced, expected);

  _YSTREAMGL2Capabilities caps;
  memcpy(&caps, records[3].payload.data(), sizeof(caps));
  // The value starts at 0, so a limit the context rejects compares as 0, because a failed
  // glGetIntegerv leaves its output alone.
  auto integer = [&](GLenum pname) {
    GLint v = 0;
    d().glGetIntegerv(pname, &v);
    return static_cast<uint32_t>(v);
  };
  EXPECT_EQ(caps.size, 264u);
  uint32_t formats = integer(GL_NUM_COMPRESSED_TEXTURE_FORMATS);
  // The list ends at its first 0 and has room for 31 formats plus that 0. A longer list is left
  // out as a whole rather than cut, so a reader never takes a partial list for a complete one.
  if (formats > 31) {
    EXPECT_EQ(caps.compressedFormats[0], 0u) << "more than 31 formats: the list is empty";
  } else {
    std::vector<GLint> list(formats);
    d().glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, list.data());
    for (uint32_t k = 0; k < formats; ++k) EXPECT_EQ(caps.compressedFormats[k], static_cast<uint32_t>(list[k]));
    EXPECT_EQ(caps.compressedFormats[formats], 0u);
  }
  uint32_t binaries = integer(GL_NUM_SHADER_BINARY_FORMATS);
  // The same ending with room for seven formats. With more than seven this test checks nothing
  // about the list.
  if (binaries <= 7) {
    EXPECT_EQ(caps.shaderBinaryFormats[binaries], 0u);
  }
  GLfloat range[2] = {0, 0};
  d().glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
  EXPECT_EQ(caps.aliasedPointSizeRange[1], range[1]);
  EXPECT_EQ(caps.maxVertexAttribs, integer(GL_MAX_VERTEX_ATTRIBS));
  EXPECT_EQ(caps.maxTextureSize, integer(GL_MAX_TEXTURE_SIZE));
  EXPECT_EQ(caps.max3DTextureSize, integer(GL_MAX_3D_TEXTURE_SIZE));
  EXPECT_EQ(caps.maxRenderbufferSize, integer(GL_MAX_RENDERBUFFER_SIZE));
  uint32_t log2 = 0;
  // Counts the halvings down to 1, the floor of the base-2 logarithm. A limit of 16384 takes 14
  // halvings, and the full mip chain has one level more, 15.
  for (uint32_t v = caps.maxTextureSize; v > 1; v >>= 1) ++log2;
  EXPECT_EQ(caps.mipLevels[0], log2 + 1);
  EXPECT_EQ(caps.reserved228, 0u);
  EXPECT_EQ(caps.mipLevels[3], 1u);
  EXPECT_EQ(caps.reserved248, 0u);
  EXPECT_EQ(caps.reserved252, 0u);
  EXPECT_EQ(caps.shaderCompiler, 1u);

  EXPECT_EQ(records[4].word(0), 16u);
  EXPECT_EQ(records[4].word(1), 0u);
  EXPECT_EQ(records[4].word(2), 5u);
  EXPECT_EQ(records[4].word(3), 0xAu);

  // Once per attach.
  capture.clear();
  y3dToolsNewFrame(i->core);
  EXPECT_TRUE(registration(capture.tokens(), c.id()).empty());
}

// Registration runs on whichever thread reaches the frame boundary: a context current on another
// thread is registered from the strings and limits the driver keeps for it.
TEST_F(Gl2Layer, RegistrationOfAContextCurrentOnAnotherThread) {
  Context mine;
  ASSERT_TRUE(mine.makeCurrent());
  Worker other;
  Context* theirs = nullptr;
  std::string theirExtensions;
  // The context is made on the worker and stays current there. Its extensions are read there too,
  // since glGetString answers for the context current on the calling thread.
  other.run([&] {
    theirs = new Context;
    theirs->makeCurrent();
    theirExtensions = reinterpret_cast<const char*>(Driver::get().glGetString(GL_EXTENSIONS));
  });
  attach();
  // One boundary on this thread has to register both contexts, although only one of them is
  // current here.
  y3dToolsNewFrame(mine.instance()->core);
  std::vector<ycapture::Token> all = capture.tokens();
  std::vector<ycapture::Token> ours = registration(all, mine.id());
  std::vector<ycapture::Token> their = registration(all, theirs->id());
  ASSERT_EQ(ours.size(), 5u);
  ASSERT_EQ(their.size(), 5u);
  _YSTREAMGL2InitReport init;
  memcpy(&init, their[1].payload.data(), sizeof(init));
  EXPECT_EQ(text(init.extensions, 2048), theirExtensions.substr(0, 2047));
  EXPECT_FALSE(text(init.renderer, 128).empty());
  EXPECT_EQ(their[3].payload, ours[3].payload) << "the same capabilities as the same Mesa here";
  // The context is deleted on the thread where it is current, and only after the last use of its
  // id.
  other.run([&] {
    delete theirs;
    theirs = nullptr;
  });
}

TEST_F(Gl2Layer, AStringTheDriverDoesNotGiveLeavesItsBlockEmpty) {
  Context c;
  ASSERT_TRUE(c.makeCurrent());
  auto fail = d().sym<int (*)(const char*, uint32_t)>("ystandinGL2TestFail");
  ASSERT_NE(fail, nullptr);
  fail("glGetString", GL_INVALID_OPERATION);
  attach();
  y3dToolsNewFrame(c.instance()->core);
  // The failure is lifted before the first assertion, because a failed ASSERT leaves the test at
  // once and would skip it.
  fail(nullptr, 0);
  std::vector<ycapture::Token> records = registration(capture.tokens(), c.id());
  ASSERT_EQ(records.size(), 5u);
  ASSERT_EQ(records[1].size, 2584u);
  // Bytes 8 to 2567 are the five string blocks, 4 * 128 + 2048 = 2560 bytes. The ids before them
  // and the words after them are not strings and may be non-zero.
  for (size_t k = 8; k < 2568; ++k) ASSERT_EQ(records[1].payload[k], 0) << k;
}

TEST_F(Gl2Layer, BinConfigurationSummaryAndOneRecordPerBin) {
  Context c;
  ASSERT_TRUE(c.makeCurrent());
  _YGL2ToolsState* i = c.instance();
  startCapture();
  y3dToolsNewFrame(i->core);
  // Each call empties the capture, so the next one sees only what was logged in between. Tokens
  // with other ids are dropped with it.
  auto binRecords = [&] {
    std::vector<ycapture::Token> out;
    for (const auto& t : capture.tokens())
      if (t.id == 0x0403002A || t.id == 0x04030031) out.push_back(t);
    capture.clear();
    return out;
  };
  // Throws away any bin records from the start of the capture, so the counts below belong to the
  // explicit calls alone.
  binRecords();

  EXPECT_EQ(ygl2ToolsYXLogBinConfiguration(i, 1), 1u);
  y3dToolsLogFlushMultiple(i->core, 1);
  std::vector<ycapture::Token> records = binRecords();
  // One summary and then one record for each of the four bins.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].id, 0x0403002Au);
  EXPECT_EQ(records[0].size, 116u);
  EXPECT_EQ(records[0].instance, c.id());
  EXPECT_EQ(records[0].word(0), 116u) << "the record's own size, whatever the driver put there";
  EXPECT_EQ(records[0].word(1), 0x101u);
  EXPECT_EQ(records[0].word(8), 4u);
  // The driver fills word k with 0x100 + k, apart from the words that have a meaning here. Word 27
  // is the last one it supplies; word 28, the end of the 116 bytes, is the layer's counter.
  EXPECT_EQ(records[0].word(27), 0x100u + 27);
  EXPECT_EQ(records[0].word(28), 0u);
  for (uint32_t b = 0; b < 4; ++b) {
    const ycapture::Token& bin = records[1 + b];
    EXPECT_EQ(bin.id, 0x04030031u);
    EXPECT_EQ(bin.size, 40u);
    EXPECT_EQ(bin.word(0), 40u);
    EXPECT_EQ(bin.word(1), b);
    EXPECT_EQ(bin.word(4), 64u);
    EXPECT_EQ(bin.word(9), 0u);
  }

  // Reset 0 advances the counter, which every record carries.
  ygl2ToolsYXLogBinConfiguration(i, 0);
  // The counter stood at 0 after the reset, so these two calls log 1 and 2. Records 0 to 4 belong
  // to the first call and 5 to 9 to the second, whose summary and last bin are checked for 2.
  ygl2ToolsYXLogBinConfiguration(i, 0);
  y3dToolsLogFlushMultiple(i->core, 1);
  records = binRecords();
  ASSERT_EQ(records.size(), 10u);
  EXPECT_EQ(records[5].word(28), 2u);
  EXPECT_EQ(records[9].word(9), 2u);

  // A summary that claims more bins than the driver gives: only the bins there are.
  d().setBinning(1000000, 3);
  ygl2ToolsYXLogBinConfiguration(i, 1);
  y3dToolsLogFlushMultiple(i->core, 1);
  records = binRecords();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].word(8), 1000000u);
  EXPECT_EQ(records[3].word(1), 2u);
  // The opposite case: the summary claims no bins while the driver has four. The smaller number
  // wins each time, 3 of 1000000 above and 0 of 4 here, which leaves the summary alone.
  d().setBinning(0, 4);
  ygl2ToolsYXLogBinConfiguration(i, 1);
  y3dToolsLogFlushMultiple(i->core, 1);
  EXPECT_EQ(binRecords().size(), 1u);
  d().setBinning(4, 4);

  // From a thread where the context is not current (the API start command's): the driver answers
  // its binning there too.
  Worker other;
  other.run([&] { ygl2ToolsYXLogBinConfiguration(i, 1); });
  y3dToolsLogFlushMultiple(i->core, 1);
  EXPECT_EQ(binRecords().size(), 5u);

  // Not capturing: nothing goes out.
  stopCapture();
  y3dToolsNewFrame(i->core);
  // Drains what the boundary may have sent, so that the empty result below speaks only for the
  // call made after the capture ended.
  binRecords();
  ygl2ToolsYXLogBinConfiguration(i, 1);
  y3dToolsLogFlushMultiple(i->core, 1);
  EXPECT_TRUE(binRecords().empty());
}

TEST_F(Gl2Layer, ObjectNamesTheDriverTracksPerContext) {
  Context c;
  ASSERT_TRUE(c.makeCurrent());
  _YGL2ToolsState* i = c.instance();
  GLuint textures[3] = {0, 0, 0};
  d().glGenTextures(3, textures);
  GLuint buffer = 0;
  d().glGenBuffers(1, &buffer);
  GLuint vao[2] = {0, 0};
  d().glGenVertexArrays(2, vao);
  // A generated name is an object (and listed) once it has been bound.
  for (GLuint t : textures) d().glBindTexture(GL_TEXTURE_2D, t);
  d().glBindBuffer(GL_ARRAY_BUFFER, buffer);
  for (GLuint v : vao) d().glBindVertexArray(v);
  d().glBindVertexArray(0);
  GLuint shader = d().glCreateShader(GL_VERTEX_SHADER);
  // Deleting the middle name leaves a gap, so the list must hold the names that still exist and
  // not a plain range.
  d().glDeleteTextures(1, &textures[1]);

  // The first query passes no buffer and only gets the count; the second fills a list of that
  // size, or of the given capacity. The 0xEEEEEEEE filler makes an entry that was counted but
  // never written show up in the comparison.
  auto names = [&](uint32_t kind, uint32_t capacity) {
    uint32_t n = ygl2ToolsDrvQueryObjectNames(i->drv, kind, nullptr, 0);
    std::vector<uint32_t> list(capacity ? capacity : n, 0xEEEEEEEEu);
    uint32_t got = ygl2ToolsDrvQueryObjectNames(i->drv, kind, list.data(), static_cast<uint32_t>(list.size()));
    list.resize(got);
    return std::make_pair(n, list);
  };
  EXPECT_EQ(names(YGL2_KIND_TEXTURES, 0), std::make_pair(2u, std::vector<uint32_t>{textures[0], textures[2]}));
  EXPECT_EQ(names(YGL2_KIND_BUFFERS, 0).second, std::vector<uint32_t>{buffer});
  EXPECT_EQ(names(YGL2_KIND_VERTEX_ARRAYS, 0).second, (std::vector<uint32_t>{vao[0], vao[1]}));
  EXPECT_EQ(names(YGL2_KIND_SHADERS, 0).second, std::vector<uint32_t>{shader});
  EXPECT_EQ(names(YGL2_KIND_RENDERBUFFERS, 0).first, 0u);
  // Never more than the capacity, whatever the driver has.
  EXPECT_EQ(names(YGL2_KIND_VERTEX_ARRAYS, 1).second, std::vector<uint32_t>{vao[0]});
  // An unknown kind counts as having no objects.
  EXPECT_EQ(names(0x04030099, 0).first, 0u);
  // The same from a thread where the context is not current.
  Worker other;
  std::vector<uint32_t> seen;
  other.run([&] { seen = names(YGL2_KIND_TEXTURES, 0).second; });
  EXPECT_EQ(seen, (std::vector<uint32_t>{textures[0], textures[2]}));
  // The shader is attached to no program, so GL deletes it at once and its name leaves the list.
  d().glDeleteShader(shader);
  EXPECT_EQ(names(YGL2_KIND_SHADERS, 0).first, 0u);
}

TEST_F(Gl2Layer, ReleaseReportOnlyWhileAClientIsConnected) {
  Context c;
  _YGL2ToolsState* i = c.instance();
  ygl2ToolsYXDeregisterFromProfilerApp(i, 1);
  // A null instance has to be accepted quietly; there is no result to check beyond the call
  // returning.
  ygl2ToolsYXDeregisterFromProfilerApp(nullptr, 1);
  for (const auto& t : capture.tokens()) EXPECT_NE(t.id, 0x04010004u);
}

}  // namespace

// The GL ES 3.0 rows of gl2.def against a table typed by hand from the record layouts of the GL ES
// 3.0 calls: each call's token id, whether its token is written before the driver call (BEFORE) or
// after it (AFTER), and its fixed part's size, which for a plain record is the size word and one
// word per field of the row's words column. A row typed with a wrong number, kind or field list
// fails here.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>

#include "gl2_def_words.h"

namespace {

// A row of gl2.def as text: its number, kind and the count of its words.
struct DefRow {
  uint32_t number = 0;
  std::string kind, origin;
  int words = 0;
};


const std::map<std::string, DefRow>& defRows() {
  static const std::map<std::string, DefRow> rows = [] {
    std::map<std::string, DefRow> m;
#define Y_GL2(slot, ret, name, params, args, stereo, origin, fail, area, kind, number, words, ...) \
  m[#name] = DefRow{static_cast<uint32_t>(number), #kind, #origin, y3dCountDefWords(#words)};
#include "gl2.def"
    return m;
  }();
  return rows;
}

enum Order { kTokenFirst, kDriverFirst };
// How the fixed part is laid out: the call's fields after the size word (kPlain), with words the
// shim adds after them (kAdded: the draw records' extra words, the framebuffer of glDrawBuffers),
// 8-aligned around a 64-bit field (kAligned, laid by the row's hooks), or the uniform record.
enum Layout { kPlain, kAdded, kAligned, kUniform };

struct Expected {
  const char* name;
  uint32_t id;
  Order order;
  uint32_t fixedSize;  // bytes, the size word included; 0 for a token of the header alone
  Layout layout;
  int added;  // kAdded: the words the shim adds to the call's fields
};

constexpr Order T = kTokenFirst, D = kDriverFirst;

// Typed from the table of the GL ES 3.0 records, in its order.
const Expected kTable[] = {
    {"glReadBuffer", 0x040500B7, T, 8, kPlain, 0},
    {"glDrawRangeElements", 0x040500B8, T, 52, kAdded, 6},
    {"glTexImage3D", 0x040500B9, T, 44, kPlain, 0},
    {"glTexSubImage3D", 0x040500BA, T, 48, kPlain, 0},
    {"glCopyTexSubImage3D", 0x040500BB, T, 40, kPlain, 0},
    {"glCompressedTexImage3D", 0x040500BC, T, 40, kPlain, 0},
    {"glCompressedTexSubImage3D", 0x040500BD, T, 48, kPlain, 0},
    {"glGenQueries", 0x040500BE, D, 12, kPlain, 0},
    {"glDeleteQueries", 0x040500BF, T, 12, kPlain, 0},
    {"glIsQuery", 0x040500C0, D, 12, kPlain, 0},
    {"glBeginQuery", 0x040500C1, T, 12, kPlain, 0},
    {"glEndQuery", 0x040500C2, T, 8, kPlain, 0},
    {"glGetQueryiv", 0x040500C3, D, 16, kPlain, 0},
    {"glGetQueryObjectuiv", 0x040500C4, D, 16, kPlain, 0},
    {"glDrawBuffers", 0x040500C5, T, 16, kAdded, 1},
    {"glBlitFramebuffer", 0x040500C6, T, 44, kPlain, 0},
    {"glRenderbufferStorageMultisample", 0x040500C7, T, 24, kPlain, 0},
    {"glFramebufferTextureLayer", 0x040500C8, T, 24, kPlain, 0},
    {"glBindVertexArray", 0x040500C9, T, 8, kPlain, 0},
    {"glDeleteVertexArrays", 0x040500CA, D, 12, kPlain, 0},
    {"glGenVertexArrays", 0x040500CB, D, 12, kPlain, 0},
    {"glIsVertexArray", 0x040500CC, D, 12, kPlain, 0},
    {"glGetIntegeri_v", 0x040500CD, D, 16, kPlain, 0},
    {"glBeginTransformFeedback", 0x040500CE, T, 8, kPlain, 0},
    {"glEndTransformFeedback", 0x040500CF, T, 0, kPlain, 0},
    {"glBindBufferRange", 0x040500D0, T, 24, kPlain, 0},
    {"glBindBufferBase", 0x040500D1, T, 16, kPlain, 0},
    {"glTransformFeedbackVaryings", 0x040500D2, T, 20, kPlain, 0},
    {"glGetTransformFeedbackVarying", 0x040500D3, D, 32, kPlain, 0},
    {"glVertexAttribIPointer", 0x040500D4, T, 24, kPlain, 0},
    {"glGetVertexAttribIiv", 0x040500D5, D, 16, kPlain, 0},
    {"glGetVertexAttribIuiv", 0x040500D6, D, 16, kPlain, 0},
    {"glVertexAttribI4i", 0x040500D7, T, 24, kPlain, 0},
    {"glVertexAttribI4ui", 0x040500D8, T, 24, kPlain, 0},
    {"glVertexAttribI4iv", 0x040500D9, T, 24, kPlain, 0},
    {"glVertexAttribI4uiv", 0x040500DA, T, 24, kPlain, 0},
    {"glGetUniformuiv", 0x040500DB, D, 16, kPlain, 0},
    {"glGetFragDataLocation", 0x040500DC, D, 16, kPlain, 0},
    {"glUniform1ui", 0x040500DD, T, 0, kUniform, 0},
    {"glUniform2ui", 0x040500DE, T, 0, kUniform, 0},
    {"glUniform3ui", 0x040500DF, T, 0, kUniform, 0},
    {"glUniform4ui", 0x040500E0, T, 0, kUniform, 0},
    {"glUniform1uiv", 0x040500E1, T, 0, kUniform, 0},
    {"glUniform2uiv", 0x040500E2, T, 0, kUniform, 0},
    {"glUniform3uiv", 0x040500E3, T, 0, kUniform, 0},
    {"glUniform4uiv", 0x040500E4, T, 0, kUniform, 0},
    {"glClearBufferiv", 0x040500E5, T, 16, kPlain, 0},
    {"glClearBufferuiv", 0x040500E6, T, 16, kPlain, 0},
    {"glClearBufferfv", 0x040500E7, T, 16, kPlain, 0},
    {"glClearBufferfi", 0x040500E8, T, 20, kPlain, 0},
    {"glGetStringi", 0x040500E9, D, 16, kPlain, 0},
    {"glCopyBufferSubData", 0x040500EA, T, 24, kPlain, 0},
    {"glGetUniformIndices", 0x040500EB, D, 20, kPlain, 0},
    {"glGetActiveUniformsiv", 0x040500EC, D, 24, kPlain, 0},
    {"glGetUniformBlockIndex", 0x040500ED, D, 16, kPlain, 0},
    {"glGetActiveUniformBlockiv", 0x040500EE, T, 20, kPlain, 0},
    {"glGetActiveUniformBlockName", 0x040500EF, D, 24, kPlain, 0},
    {"glUniformBlockBinding", 0x040500F0, T, 16, kPlain, 0},
    {"glDrawArraysInstanced", 0x040500F1, T, 28, kAdded, 2},
    {"glDrawElementsInstanced", 0x040500F2, T, 48, kAdded, 6},
    {"glFenceSync", 0x040500F3, D, 16, kPlain, 0},
    {"glIsSync", 0x040500F4, D, 12, kPlain, 0},
    {"glDeleteSync", 0x040500F5, T, 8, kPlain, 0},
    {"glClientWaitSync", 0x040500F6, D, 32, kAligned, 0},
    {"glWaitSync", 0x040500F7, T, 24, kAligned, 0},
    {"glGetInteger64v", 0x040500F8, D, 12, kPlain, 0},
    {"glGetSynciv", 0x040500F9, D, 24, kPlain, 0},
    {"glGetInteger64i_v", 0x040500FA, D, 16, kPlain, 0},
    {"glGetBufferParameteri64v", 0x040500FB, D, 24, kAligned, 0},
    {"glGenSamplers", 0x040500FC, D, 12, kPlain, 0},
    {"glDeleteSamplers", 0x040500FD, T, 12, kPlain, 0},
    {"glIsSampler", 0x040500FE, D, 12, kPlain, 0},
    {"glBindSampler", 0x040500FF, T, 12, kPlain, 0},
    {"glSamplerParameteri", 0x04050100, T, 16, kPlain, 0},
    {"glSamplerParameteriv", 0x04050101, T, 28, kPlain, 0},
    {"glSamplerParameterf", 0x04050102, T, 16, kPlain, 0},
    {"glSamplerParameterfv", 0x04050103, T, 28, kPlain, 0},
    {"glGetSamplerParameteriv", 0x04050104, D, 16, kPlain, 0},
    {"glGetSamplerParameterfv", 0x04050105, D, 16, kPlain, 0},
    {"glVertexAttribDivisor", 0x04050106, T, 12, kPlain, 0},
    {"glBindTransformFeedback", 0x04050107, T, 12, kPlain, 0},
    {"glDeleteTransformFeedbacks", 0x04050108, T, 12, kPlain, 0},
    {"glGenTransformFeedbacks", 0x04050109, D, 12, kPlain, 0},
    {"glIsTransformFeedback", 0x0405010A, D, 12, kPlain, 0},
    {"glPauseTransformFeedback", 0x0405010B, T, 0, kPlain, 0},
    {"glResumeTransformFeedback", 0x0405010C, T, 0, kPlain, 0},
    {"glGetProgramBinary", 0x0405010D, D, 24, kPlain, 0},
    {"glProgramBinary", 0x0405010E, T, 20, kPlain, 0},
    {"glProgramParameteri", 0x0405010F, T, 16, kPlain, 0},
    {"glInvalidateFramebuffer", 0x04050110, T, 16, kPlain, 0},
    {"glInvalidateSubFramebuffer", 0x04050111, T, 32, kPlain, 0},
    {"glTexStorage2D", 0x04050112, T, 24, kPlain, 0},
    {"glTexStorage3D", 0x04050113, T, 28, kPlain, 0},
    {"glGetInternalformativ", 0x04050114, T, 24, kPlain, 0},
    {"glMapBufferRange", 0x040500A6, D, 24, kPlain, 0},
    {"glUnmapBuffer", 0x040500A7, D, 12, kPlain, 0},
    {"glFlushMappedBufferRange", 0x040500A8, D, 16, kPlain, 0},
    {"glGetBufferPointerv", 0x040500A9, T, 16, kPlain, 0},
};

TEST(Gl3Ids, EveryGlEs3RowHasTheIdOrderAndFieldsOfItsRecord) {
  for (const Expected& e : kTable) {
    SCOPED_TRACE(e.name);
    const auto it = defRows().find(e.name);
    ASSERT_NE(it, defRows().end()) << "no row";
    const DefRow& row = it->second;
    EXPECT_EQ(0x04050000u | row.number, e.id) << std::hex << "number 0x" << row.number;
    EXPECT_EQ(row.kind, e.order == kTokenFirst ? "BEFORE" : "AFTER");
    switch (e.layout) {
      case kPlain:
        EXPECT_EQ(row.words, e.fixedSize == 0 ? 0 : static_cast<int>(e.fixedSize / 4) - 1) << "fields of the record";
        break;
      case kAdded:
        EXPECT_EQ(row.words, static_cast<int>(e.fixedSize / 4) - 1 - e.added) << "the call's own fields";
        break;
      case kAligned:
        EXPECT_EQ(e.fixedSize % 8, 0u);
        break;
      case kUniform:
        break;
    }
  }
}

// The table covers the GL ES 3.0 rows whole: 94 ids of their own in one run (0x040500B7 to
// 0x04050114) and four of the extension block, each id once; every other ES3 row is one of the six
// non-square matrix uniforms, whose ids lie before that run.
TEST(Gl3Ids, TheTableCoversEveryGlEs3Row) {
  std::map<uint32_t, std::string> ids;
  for (const Expected& e : kTable) EXPECT_TRUE(ids.emplace(e.id, e.name).second) << e.name << " and " << ids[e.id];
  EXPECT_EQ(ids.size(), 98u);
  for (uint32_t id = 0x040500B7u; id <= 0x04050114u; ++id) EXPECT_TRUE(ids.count(id)) << std::hex << id;
  size_t es3 = 0;
  for (const auto& [name, row] : defRows()) {
    if (row.origin != "ES3") continue;
    ++es3;
    const bool listed = std::any_of(std::begin(kTable), std::end(kTable),
                                    [&](const Expected& e) { return name == e.name; });
    if (!listed) {
      EXPECT_EQ(name.compare(0, 15, "glUniformMatrix"), 0) << name << " is an ES3 row the table lacks";
      EXPECT_TRUE(row.number >= 0xAE && row.number <= 0xB3) << name;
    }
  }
  EXPECT_EQ(es3, 104u) << "the GL ES 3.0 entry points";
}

}  // namespace

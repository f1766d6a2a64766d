// The extension rows of gl2.def against tables typed by hand from the extension records: the
// calls with a record of their own (id, whether the token comes before or after the driver call,
// the fixed part's size), the aliases of GL ES 3.0 calls and the text records with their formats.
// A row typed with a wrong kind, number, field list or format fails here.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <map>
#include <set>
#include <string>

#include "gl2_def_words.h"

namespace {

// Checks the extension rows of gl2.def by turning each row into a DefRow and comparing it with
// hand-typed expectations. defRows() expands the rows once into a map keyed by call name, and
// every test reads that map. Three tests each walk one table (kOwn, kAliases, kTexts) and look its
// names up in the map, so a table entry with no row fails. The last test goes the other way, from
// the rows to the tables, so a new extension row fails until a table lists it.
struct DefRow {
  uint32_t number = 0;
  std::string kind, origin, words;
  int slot = 0;
};


// The map is built on the first call and lives until the process ends. Every call returns the same
// object, which is why the tests may compare an iterator from one defRows() call with end() from
// another.
const std::map<std::string, DefRow>& defRows() {
  static const std::map<std::string, DefRow> rows = [] {
    std::map<std::string, DefRow> m;
// The # operator keeps kind, origin and words as the text typed in the row, without expanding
// macros in them, while number and slot are evaluated. The words argument arrives in parentheses,
// so its commas don't split it and the parentheses are part of the stored text. The braces fill
// DefRow by position: kind, origin and words are all strings, so swapping those fields would still
// compile and mix them up. If two rows had the same name, the later one would replace the earlier.
#define Y_GL2(slot, ret, name, params, args, stereo, origin, fail, area, kind, number, words, ...) \
  m[#name] = DefRow{static_cast<uint32_t>(number), #kind, #origin, #words, slot};
// Rows of this second form go through the same expansion, so they take the same argument list,
// slot included, and land in the same map.
#define Y_GL2_NOSLOT Y_GL2
#include "gl2.def"
    return m;
  }();
  return rows;
}

// kTokenFirst stands for a row of kind BEFORE and kDriverFirst for AFTER; the first test does the
// translation.
enum Order { kTokenFirst, kDriverFirst };
struct Own {
  const char* name;
  uint32_t id;
  Order order;
  uint32_t fixedSize;  // bytes with the size word; 0 for the header alone
};
const Own kOwn[] = {
    {"glGetPerfMonitorGroupsAMD", 0x04050093, kTokenFirst, 16},
    {"glGetPerfMonitorCountersAMD", 0x04050094, kTokenFirst, 24},
    {"glGetPerfMonitorGroupStringAMD", 0x04050095, kTokenFirst, 20},
    {"glGetPerfMonitorCounterStringAMD", 0x04050096, kTokenFirst, 24},
    {"glGetPerfMonitorCounterInfoAMD", 0x04050097, kTokenFirst, 20},
    {"glGenPerfMonitorsAMD", 0x04050098, kTokenFirst, 12},
    {"glDeletePerfMonitorsAMD", 0x04050099, kTokenFirst, 12},
    {"glSelectPerfMonitorCountersAMD", 0x0405009A, kTokenFirst, 24},
    {"glBeginPerfMonitorAMD", 0x0405009B, kTokenFirst, 8},
    {"glEndPerfMonitorAMD", 0x0405009C, kTokenFirst, 8},
    {"glGetPerfMonitorCounterDataAMD", 0x0405009D, kTokenFirst, 24},
    {"glGetProgramBinaryOES", 0x0405009E, kTokenFirst, 24},
    {"glProgramBinaryOES", 0x0405009F, kDriverFirst, 20},
    {"glTexImage3DOES", 0x040500A0, kTokenFirst, 44},
    {"glTexSubImage3DOES", 0x040500A1, kTokenFirst, 48},
    {"glCopyTexSubImage3DOES", 0x040500A2, kTokenFirst, 40},
    {"glCompressedTexImage3DOES", 0x040500A3, kTokenFirst, 40},
    {"glCompressedTexSubImage3DOES", 0x040500A4, kTokenFirst, 48},
    {"glFramebufferTexture3DOES", 0x040500A5, kTokenFirst, 28},
    {"glStartTilingTSVR", 0x040500AA, kTokenFirst, 24},
    {"glEndTilingTSVR", 0x040500AB, kTokenFirst, 8},
    {"glAlphaFuncTSVR", 0x040500AC, kTokenFirst, 12},
    {"glGetShaderStatsTSVR", 0x040500AD, kTokenFirst, 20},
    {"glInsertEventMarkerEXT", 0x040500B4, kTokenFirst, 8},
    {"glPushGroupMarkerEXT", 0x040500B5, kTokenFirst, 8},
    {"glPopGroupMarkerEXT", 0x040500B6, kTokenFirst, 0},
    {"glDiscardFramebufferEXT", 0x04050110, kTokenFirst, 16},
};
struct Alias {
  const char* name;
  const char* target;
};
// The target is the bare name of another row, which must itself be in gl2.def with origin ES3.
const Alias kAliases[] = {
    {"glBindVertexArrayOES", "glBindVertexArray"},
    {"glDeleteVertexArraysOES", "glDeleteVertexArrays"},
    {"glGenVertexArraysOES", "glGenVertexArrays"},
    {"glIsVertexArrayOES", "glIsVertexArray"},
    {"glGenQueriesEXT", "glGenQueries"},
    {"glDeleteQueriesEXT", "glDeleteQueries"},
    {"glIsQueryEXT", "glIsQuery"},
    {"glBeginQueryEXT", "glBeginQuery"},
    {"glEndQueryEXT", "glEndQuery"},
    {"glGetQueryivEXT", "glGetQueryiv"},
    {"glGetQueryObjectuivEXT", "glGetQueryObjectuiv"},
};
struct Text {
  const char* name;
  const char* format;
};
// Formats are compared character by character, case included, so they must be spelled exactly as
// in the row even where that differs from the call's name: the glClipPlanefTSVR row prints
// glClipPLanefTSVR.
const Text kTexts[] = {
    {"glGenFencesNV", "glGenFencesNV(n=%d)"},
    {"glDeleteFencesNV", "glDeleteFencesNV(n=%d)"},
    {"glSetFenceNV", "glSetFenceNV(fence=0x%x, condition=0x%x)"},
    {"glTestFenceNV", "glTestFenceNV(fence=0x%x)"},
    {"glFinishFenceNV", "glFinishFenceNV(fence=0x%x)"},
    {"glIsFenceNV", "glIsFenceNV(fence=0x%x)"},
    {"glGetFenceivNV", "glGetFenceivNV(fence=0x%x, pname=0x%x)"},
    {"glEGLImageTargetTexture2DOES", "glEGLImageTargetTexture2DOES(target=0x%x, image=%p)"},
    {"glEGLImageTargetRenderbufferStorageOES", "glEGLImageTargetRenderbufferStorageOES(target=0x%x, image=%p)"},
    {"glLogicOpAMD", "glLogicOpAMD(op=0x%x)"},
    {"glFogfvAMD", "glFogfvAMD(pname=0x%x)"},
    {"glGetFixedvAMD", "glGetFixedvAMD(pname=0x%x)"},
    {"glFramebufferTexture2DExternalTSVR", "glFramebufferTexture2DExternalTSVR(targe=0x%x, attachment=0x%x, textarget=0x%x, texture=0x%x, level=%d)"},
    {"glFramebufferRenderbufferExternalTSVR", "glFramebufferRenderbufferExternalTSVR(target=0x%x, attachment=0x%x, renderbuffertarget=0x%x, renderbuffer=0x%x)"},
    {"glGetDriverControlsTSVR", "glGetDriverControlsTSVR(size=%d)"},
    {"glGetDriverControlStringTSVR", "glGetDriverControlStringTSVR(driverControl=0x%x, bufSize=%d)"},
    {"glEnableDriverControlTSVR", "glEnableDriverControlTSVR(driverControl=0x%x)"},
    {"glDisableDriverControlTSVR", "glDisableDriverControlTSVR(driverControl=0x%x)"},
    {"glClipPlanefTSVR", "glClipPLanefTSVR(p=0x%x, equation=[%f, %f, %f, %f])"},
    {"glBlitOverlapTSVR", "glBlitOverlapTSVR(dest_x=%d, dest_y=%d, src_x=%d, src_y=%d, src_width=%d, src_height=%d)"},
    {"glExtGetTexSubImageTSVR", "glExtGetTexSubImageTSVR(target=0x%x, level=%d, xoffset=%d, yoffset=%d, zoffset=%d, width=%d, height=%d, depth=%d, format=0x%x, type=0x%x)"},
    {"glExtGetTexLevelParameterivTSVR", "glExtGetTexLevelParameterivTSVR(texture=0x%x, face=0x%x, level=%d, pname=0x%x)"},
    {"glExtTexObjectStateOverrideiTSVR", "glExtTexObjectStateOverrideiTSVR(target=0x%x, pname=0x%x, param=0x%x)"},
    {"glExtGetTexturesTSVR", "glExtGetTexturesTSVR(maxTextures=%d)"},
    {"glExtGetBuffersTSVR", "glExtGetBuffersTSVR(maxBuffers=%d)"},
    {"glExtGetRenderbuffersTSVR", "glExtGetRenderbuffersTSVR(maxRenderbuffers=%d)"},
    {"glExtGetFramebuffersTSVR", "glExtGetFramebuffersTSVR(maxFramebuffers=%d)"},
    {"glExtGetShadersTSVR", "glExtGetShadersTSVR(maxShaders=%d)"},
    {"glExtGetProgramsTSVR", "glExtGetProgramsTSVR(maxPrograms=%d)"},
    {"glExtGetSamplersTSVR", "glExtGetSamplersTSVR(maxSamplers=%d)"},
    {"glExtGetProgramBinarySourceTSVR", "glExtGetProgramBinarySourceTSVR(program=0x%x, shadertype=0x%x)"},
    {"glExtIsProgramBinaryTSVR", "glExtIsProgramBinaryTSVR(program=0x%x)"},
    {"glExtGetBufferPointervTSVR", "glExtGetBufferPointervTSVR(target=0x%x)"},
    {"glExtGetBinningConfigParamivTSVR", "glExtGetBinningConfigParamivTSVR(pname=0x%x)"},
    {"glExtGetTSVR", "glExtGetTSVR()"},
    {"glRenderbufferStorageMultisampleEXT", "glRenderbufferStorageMultisampleEXT()"},
    {"glFramebufferTexture2DMultisampleEXT", "glFramebufferTexture2DMultisampleEXT()"},
    {"glGetGraphicsResetStatusEXT", "glGetGraphicsResetStatusEXT()"},
    {"glReadnPixelsEXT", "glReadnPixelsEXT(x=%d, y=%d, width=%d, height=%d, format=0x%x, type=0x%x, bufSize=%d)"},
    {"glGetnUniformfvEXT", "glGetnUniformfvEXT(program=0x%x, location=0x%x, bufSize=%d)"},
    {"glGetnUniformivEXT", "glGetnUniformivEXT(program=0x%x, location=0x%x, bufSize=%d)"},
    {"glRenderbufferStorageMultisampleANGLE", "glRenderbufferStorageMultisampleANGLE(target=0x%x, samples=%d, internalformat=0x%x, width=%d, height=%d)"},
    {"glBlitFramebufferANGLE", "glBlitFramebufferANGLE(srcX0=%d, srcY0=%d, srcX1=%d, srcY1=%d, dstX0=%d, dstY0=%d, dstX1=%d, dstY1=%d, mask=0x%x, filter=0x%x)"},
    {"glLabelObjectEXT", "glLabelObjectEXT(type=0x%x, object=0x%x, length=%d, label=%s)"},
    {"glGetObjectLabelEXT", "glGetObjectLabelEXT(type=0x%x, object=0x%x, bufSize=%d)"},
    {"glQueryCounterEXT", "glQueryCounterEXT(id=%d, target=0x%x)"},
    {"glGetQueryObjectivEXT", "glGetQueryObjectivEXT(id=%d, pname=0x%x, params = %d)"},
    {"glGetQueryObjecti64vEXT", "glGetQueryObjecti64vEXT(id=%d, pname=0x%x, params = %lld)"},
    {"glGetQueryObjectui64vEXT", "glGetQueryObjectui64vEXT(id=%d, pname=0x%x, params = %llu)"},
};

TEST(Gl2ExtIds, OwnRecordsHaveTheirIdOrderAndFields) {
  for (const Own& e : kOwn) {
    SCOPED_TRACE(e.name);
    const auto it = defRows().find(e.name);
    // ASSERT rather than EXPECT, because the lines below dereference the iterator. A missing row
    // ends the whole test, so later entries of the table go unchecked in that run.
    ASSERT_NE(it, defRows().end());
    // The row gives the low part of the id and the OR adds the common high half: 0x93 becomes
    // 0x04050093.
    EXPECT_EQ(0x04050000u | it->second.number, e.id) << std::hex << it->second.number;
    EXPECT_EQ(it->second.kind, e.order == kTokenFirst ? "BEFORE" : "AFTER");
    // The row's field list leaves out the size word, hence the minus one: 44 bytes are 11 words,
    // so glTexImage3DOES must list 10. A fixedSize of 0 has no size word to subtract and is
    // handled apart, or it would expect -1.
    EXPECT_EQ(y3dCountDefWords(it->second.words), e.fixedSize == 0 ? 0 : static_cast<int>(e.fixedSize / 4) - 1);
  }
}

TEST(Gl2ExtIds, AliasesNameTheirGlEs3Call) {
  for (const Alias& e : kAliases) {
    SCOPED_TRACE(e.name);
    const auto it = defRows().find(e.name);
    ASSERT_NE(it, defRows().end());
    EXPECT_EQ(it->second.kind, "ALIAS");
    // The whole text must match, parentheses included, for example (glBindVertexArray).
    EXPECT_EQ(it->second.words, std::string("(") + e.target + ")");
    const auto target = defRows().find(e.target);
    ASSERT_NE(target, defRows().end());
    EXPECT_EQ(target->second.origin, "ES3");
  }
}

TEST(Gl2ExtIds, TextRecordsPrintTheirFormat) {
  for (const Text& e : kTexts) {
    SCOPED_TRACE(e.name);
    const auto it = defRows().find(e.name);
    ASSERT_NE(it, defRows().end());
    EXPECT_EQ(it->second.kind, "TEXT");
    const std::string& w = it->second.words;
    // Only the start of the words is compared: the opening parenthesis and quote (2), the format,
    // and the closing quote (1). For glExtGetTSVR() that is 2 + 14 + 1 = 17 characters. Including
    // the closing quote rejects a row whose format runs on longer, while whatever follows it, such
    // as the arguments, is left unchecked.
    EXPECT_EQ(w.compare(0, 2 + strlen(e.format) + 1, std::string("(\"") + e.format + "\""), 0) << w;
  }
}

// Every extension row is in one of the tables but the two instanced draws that have no shim; the
// tables name each call once.
TEST(Gl2ExtIds, TheTablesCoverEveryExtensionRow) {
  std::set<std::string> listed;
  // insert() reports false for a name already present. One set serves all three tables, so a name
  // repeated across two tables fails just like one repeated within a table.
  for (const Own& e : kOwn) EXPECT_TRUE(listed.insert(e.name).second) << e.name;
  for (const Alias& e : kAliases) EXPECT_TRUE(listed.insert(e.name).second) << e.name;
  for (const Text& e : kTexts) EXPECT_TRUE(listed.insert(e.name).second) << e.name;
  // 27 own records, 11 aliases and 49 texts. Adding or removing a table entry means changing this
  // number too.
  EXPECT_EQ(listed.size(), 87u);
  for (const auto& [name, row] : defRows()) {
    // Slots 0 to 245 are not treated as extension rows here. A negative slot or one from 246 up
    // goes on to the checks below.
    if (row.slot >= 0 && row.slot < 246) continue;
    // These two must stay out of the tables, and their kind must be NONE. The loop visits only
    // rows that exist, so it would not notice if either were gone from gl2.def.
    if (name == "glDrawArraysInstancedXXX" || name == "glDrawElementsInstancedXXX") {
      EXPECT_EQ(row.kind, "NONE") << name;
      continue;
    }
    EXPECT_TRUE(listed.count(name)) << name << " is an extension row the tables lack";
  }
}

}  // namespace

// The GL ES 1 shims' API tokens against the layer's documents: a golden table of every recording
// entry point (its record size and layout by kind) checked on calls with sample arguments, the
// forwarders, the call that has no driver entry, and calls from a thread without an instance.
// The byte-exact cases of each kind are in test_gl1_shim_records.cpp.
#include <dlfcn.h>

#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

#include "gl1_shim_fixture.h"

namespace gl1test {
namespace {

// ---- sample arguments ----

// The values behind the input pointers of the samples.
const GLfloat kFloats[16] = {10.5f, 11.5f, 12.5f, 13.5f, 14.5f, 15.5f, 16.5f, 17.5f,
                             18.5f, 19.5f, 20.5f, 21.5f, 22.5f, 23.5f, 24.5f, 25.5f};
const GLint kInts[16] = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007,
                         0x1008, 0x1009, 0x100A, 0x100B, 0x100C, 0x100D, 0x100E, 0x100F};
const GLuint kUints[16] = {0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                           0x2008, 0x2009, 0x200A, 0x200B, 0x200C, 0x200D, 0x200E, 0x200F};
const GLshort kShorts[16] = {-100, -101, -102, -103, -104, -105, -106, -107,
                             -108, -109, -110, -111, -112, -113, -114, -115};

// Arguments made for one call, with what each becomes in its record.
struct Samples {
  std::vector<uint64_t> raw;                   // the argument (a pointer's address)
  std::vector<uint32_t> words;                 // its record word
  std::vector<std::vector<uint32_t>> values;   // an input pointer's values as record words
  alignas(16) uint8_t scratch[64][64] = {};    // what output pointers point at, one row each
};

template <typename E>
const E* pattern() {
  if constexpr (std::is_same_v<E, GLfloat>) return kFloats;
  else if constexpr (std::is_same_v<E, GLshort>) return kShorts;
  else if constexpr (std::is_same_v<E, GLuint>) return kUints;
  else return reinterpret_cast<const E*>(kInts);
}

// The record word of a value: floats by their bits, GLshort sign-extended, GLboolean and GLubyte
// zero-extended, GLintptr and GLsizeiptr by their low 32 bits, integers as passed.
template <typename T>
uint32_t recordWord(T v) {
  if constexpr (std::is_pointer_v<T>) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v));
  else if constexpr (std::is_floating_point_v<T>) return floatBits(v);
  else if constexpr (std::is_signed_v<T> && sizeof(T) < 4) return static_cast<uint32_t>(static_cast<int32_t>(v));
  else return static_cast<uint32_t>(static_cast<uint64_t>(v));
}

template <typename T>
T makeSample(size_t k, Samples& s) {
  T v{};
  std::vector<uint32_t> values;
  if constexpr (std::is_pointer_v<T>) {
    using E = std::remove_pointer_t<T>;
    if constexpr (std::is_const_v<E> && !std::is_void_v<E>) {
      using V = std::remove_cv_t<E>;
      v = pattern<V>();
      for (int i = 0; i < 16; ++i) values.push_back(recordWord(v[i]));
    } else if constexpr (std::is_const_v<E>) {
      v = kInts;
    } else {
      v = reinterpret_cast<T>(s.scratch[k]);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    v = 0.5f + static_cast<float>(k);
  } else if constexpr (std::is_signed_v<T> && sizeof(T) == 2) {
    v = static_cast<T>(-static_cast<int>(k) - 2);
  } else if constexpr (sizeof(T) == 1) {
    v = static_cast<T>(0xF0 + k);
  } else if constexpr (sizeof(T) == 8) {
    v = static_cast<T>(0x100000000ll + static_cast<long long>(k) + 2);  // recorded by its low 32 bits
  } else {
    v = static_cast<T>(k + 2);
  }
  s.raw.push_back(rawWord(v));
  s.words.push_back(recordWord(v));
  s.values.push_back(values);
  return v;
}

template <typename R, typename... A, size_t... I>
void callWith(R (*fn)(A...), Samples& s, std::index_sequence<I...>) {
  std::tuple<A...> args{makeSample<A>(I, s)...};  // braces: the samples are made in order
  std::apply(fn, args);
}
template <typename R, typename... A>
void callWithSamples(R (*fn)(A...), Samples& s) {
  callWith(fn, s, std::index_sequence_for<A...>{});
}

// ---- the rows of the API table ----
enum Kind { RECORD, FORWARD, NONE };
struct Row {
  int slot;
  const char* name;
  Kind kind;
  unsigned number;
  const char* args;
  void (*call)(Samples&);
};
#define GL1TEST_CALL_RECORD(name) [](Samples& s) { callWithSamples(&yglShimAPI_##name, s); }
#define GL1TEST_CALL_FORWARD GL1TEST_CALL_RECORD
#define GL1TEST_CALL_NONE(name) nullptr
const Row kRows[] = {
#define Y_GL1(slot, ret, name, params, args, fail, origin, ext, kind, number, ...) \
  {slot, #name, kind, number, #args, GL1TEST_CALL_##kind(name)},
#define Y_GL1_NOSLOT Y_GL1
#include "gl1.def"
};

std::vector<std::string> splitNames(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : list) {
    if (c == '(' || c == ')' || c == ' ') continue;
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// ---- the golden table: every entry point's token, record size and layout ----
enum Layout {
  WORDS,    // one word per field
  VALUES,   // the fields, then the values read from the last argument
  POINTER,  // the fields, then the last argument as a u64 at an 8-aligned offset
  BYTES,    // one byte per argument
  GEN,      // the fields, then the n names the driver returned (n the first argument)
  DELETE,   // the fields, then the n names of the last argument
};
struct Golden {
  Layout layout;
  uint32_t payload;     // the record's bytes
  const char* fields;   // nullptr: every argument in order; "#n": the first n; else names
  uint32_t values;      // VALUES: how many are copied for the sample's pname
  const char* calls;
};
const Golden kGolden[] = {
    {WORDS, 0, nullptr, 0,
     "glFinish glFlush glGetError glLoadIdentity glPopMatrix glPushMatrix glLoadPaletteFromModelViewMatrixOES"},
    {WORDS, 4, nullptr, 0,
     "glActiveTexture glBeginPerfMonitorAMD glBlendEquationOES glCheckFramebufferStatusOES glClear glClearDepthf "
     "glClearDepthx glClearStencil glClientActiveTexture glCullFace glCurrentPaletteMatrixOES glDepthFunc "
     "glDepthMask glDisable glDisableClientState glEnable glEnableClientState glEndPerfMonitorAMD glFrontFace "
     "glGenerateMipmapOES glGetString glIsBuffer glIsEnabled glIsFramebufferOES glIsRenderbufferOES glIsTexture "
     "glLineWidth glLineWidthx glLogicOp glMatrixMode glPointSize glPointSizex glShadeModel glStencilMask"},
    {WORDS, 8, nullptr, 0,
     "glAlphaFunc glAlphaFuncx glBindBuffer glBindFramebufferOES glBindRenderbufferOES glBindTexture "
     "glBlendEquationSeparateOES glBlendFunc glDepthRangef glDepthRangex glFogf glFogx glHint glLightModelf "
     "glLightModelx glPixelStorei glPointParameterf glPointParameterx glPolygonOffset glPolygonOffsetx "
     "glSampleCoverage glSampleCoveragex"},
    {WORDS, 12, nullptr, 0,
     "glDrawArrays glLightf glLightx glMaterialf glMaterialx glNormal3f glNormal3x glScalef glScalex glStencilFunc "
     "glStencilOp glTexEnvf glTexEnvi glTexEnvx glTexGenfOES glTexGeniOES glTexGenxOES glTexParameterf "
     "glTexParameteri glTexParameterx glTranslatef glTranslatex"},
    {WORDS, 16, nullptr, 0,
     "glBlendFuncSeparateOES glClearColor glClearColorx glColor4f glColor4x glColorMask "
     "glFramebufferRenderbufferOES glRenderbufferStorageOES glRotatef glRotatex glScissor glViewport"},
    {WORDS, 20, nullptr, 0,
     "glDrawTexfOES glDrawTexiOES glDrawTexsOES glDrawTexxOES glFramebufferTexture2DOES glMultiTexCoord4f "
     "glMultiTexCoord4x"},
    {WORDS, 24, nullptr, 0, "glFrustumf glFrustumx glOrthof glOrthox"},
    {WORDS, 32, nullptr, 0, "glCopyTexImage2D glCopyTexSubImage2D"},
    {BYTES, 4, nullptr, 0, "glColor4ub"},
    {WORDS, 28, "#6", 0, "glReadPixels"},
    // queries
    {WORDS, 4, "#1", 0,
     "glGetBooleanv glGetFixedv glGetFloatv glGetIntegerv glGetPointerv glGetClipPlanef glGetClipPlanex"},
    {WORDS, 8, "#2", 0,
     "glGetBufferParameteriv glGetRenderbufferParameterivOES glGetTexParameterfv glGetTexParameteriv "
     "glGetTexParameterxv glGetLightfv glGetLightxv glGetMaterialfv glGetMaterialxv glGetTexEnvfv glGetTexEnviv "
     "glGetTexEnvxv glGetTexGenfvOES glGetTexGenivOES glGetTexGenxvOES glGetRenderbufferStorageFormatsivOES"},
    {WORDS, 12, "#3", 0, "glGetFramebufferAttachmentParameterivOES"},
    // copied values (the sample's pname is none GL knows: one value, for a pname rule)
    {VALUES, 20, "#1", 1, "glFogfv glFogxv glLightModelfv glLightModelxv"},
    {VALUES, 24, "#2", 1,
     "glLightfv glLightxv glMaterialfv glMaterialxv glTexEnvfv glTexEnviv glTexEnvxv glTexParameterfv "
     "glTexParameteriv glTexParameterxv"},
    {VALUES, 16, "#1", 1, "glPointParameterfv glPointParameterxv"},
    {VALUES, 12, "#2", 1, "glTexGenfvOES glTexGenivOES glTexGenxvOES"},
    {VALUES, 20, "#1", 4, "glClipPlanef glClipPlanex"},
    {VALUES, 64, "#0", 16, "glLoadMatrixf glLoadMatrixx glMultMatrixf glMultMatrixx"},
    {VALUES, 20, "#0", 5, "glDrawTexfvOES glDrawTexivOES glDrawTexxvOES glDrawTexsvOES"},
    // client pointers
    {POINTER, 24, "#3", 0,
     "glVertexPointer glColorPointer glTexCoordPointer glMatrixIndexPointerOES glWeightPointerOES glDrawElements"},
    {POINTER, 16, "#2", 0, "glNormalPointer glPointSizePointerOES"},
    // the performance monitor: scalars first, then the pointers' low 32 bits
    {WORDS, 12, "groupsSize numGroups groups", 0, "glGetPerfMonitorGroupsAMD"},
    {WORDS, 20, "group counterSize numCounters maxActiveCounters counters", 0, "glGetPerfMonitorCountersAMD"},
    {WORDS, 16, "group bufSize length groupString", 0, "glGetPerfMonitorGroupStringAMD"},
    {WORDS, 20, "group counter bufSize length counterString", 0, "glGetPerfMonitorCounterStringAMD"},
    {WORDS, 16, "group counter pname data", 0, "glGetPerfMonitorCounterInfoAMD"},
    {WORDS, 8, "n monitors", 0, "glGenPerfMonitorsAMD glDeletePerfMonitorsAMD"},
    {WORDS, 20, "monitor enable group numCounters counterList", 0, "glSelectPerfMonitorCountersAMD"},
    {WORDS, 20, "monitor pname dataSize data bytesWritten", 0, "glGetPerfMonitorCounterDataAMD"},
    // variable blocks (the options of the blocks of texels and bytes are off here)
    {GEN, 4, "#1", 0, "glGenTextures glGenRenderbuffersOES glGenFramebuffersOES"},
    {GEN, 8, "#1", 0, "glGenBuffers"},
    {DELETE, 4, "#1", 0, "glDeleteTextures glDeleteBuffers glDeleteRenderbuffersOES glDeleteFramebuffersOES"},
    {WORDS, 36, "#8", 0, "glTexImage2D glTexSubImage2D"},
    {WORDS, 28, "#7", 0, "glCompressedTexImage2D"},
    {WORDS, 32, "#8", 0, "glCompressedTexSubImage2D"},
    {WORDS, 12, "target size usage", 0, "glBufferData"},
    {WORDS, 12, "#3", 0, "glBufferSubData"},
};

std::map<std::string, const Golden*> goldenByName() {
  std::map<std::string, const Golden*> out;
  for (const Golden& g : kGolden) {
    std::istringstream in(g.calls);
    std::string name;
    while (in >> name) {
      EXPECT_EQ(out.count(name), 0u) << name << " is in the golden table twice";
      out[name] = &g;
    }
  }
  return out;
}

// The argument indices of a golden entry's fields.
std::vector<size_t> fieldIndices(const Golden& g, const Row& row, size_t argc) {
  std::vector<size_t> out;
  if (!g.fields) {
    for (size_t i = 0; i < argc; ++i) out.push_back(i);
  } else if (g.fields[0] == '#') {
    for (size_t i = 0; i < static_cast<size_t>(atoi(g.fields + 1)); ++i) out.push_back(i);
  } else {
    const std::vector<std::string> params = splitNames(row.args);
    std::istringstream in(g.fields);
    std::string field;
    while (in >> field) {
      size_t at = params.size();
      for (size_t i = 0; i < params.size(); ++i)
        if (params[i] == field) at = i;
      EXPECT_LT(at, params.size()) << row.name << " has no argument " << field;
      out.push_back(at);
    }
  }
  return out;
}

// The driver calls of a slot.
std::vector<DriverCall> callsOf(const std::vector<DriverCall>& all, int slot) {
  std::vector<DriverCall> out;
  for (const DriverCall& c : all)
    if (c.slot == slot) out.push_back(c);
  return out;
}

TEST_F(Gl1Shims, EveryRecordingEntryPointWritesItsDocumentedRecord) {
  const std::map<std::string, const Golden*> golden = goldenByName();
  std::set<uint32_t> ids;
  unsigned recording = 0;
  for (const Row& row : kRows) {
    if (row.kind != RECORD) continue;
    ++recording;
    SCOPED_TRACE(row.name);
    auto it = golden.find(row.name);
    ASSERT_NE(it, golden.end()) << "not in the golden table";
    const Golden& g = *it->second;
    clear();
    Samples s;
    row.call(s);
    const ycapture::Token t = onlyToken();
    EXPECT_EQ(t.id, 0x03050000u | row.number);
    EXPECT_TRUE(ids.insert(t.id).second) << "token id written twice";
    EXPECT_EQ(t.instance, kId);

    const std::vector<size_t> fields = fieldIndices(g, row, s.words.size());
    uint32_t payload = g.payload;
    const uint32_t n = static_cast<uint32_t>(s.raw.empty() ? 0 : s.raw[0]);
    if (g.layout == GEN || g.layout == DELETE) payload += 4 * n;
    ASSERT_EQ(t.size, payload);
    ASSERT_EQ(t.payload.size(), payload);
    if (g.layout == BYTES) {
      for (size_t i = 0; i < s.raw.size(); ++i) EXPECT_EQ(t.payload[i], static_cast<uint8_t>(s.raw[i])) << i;
      continue;
    }
    for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(t.word(i), s.words[fields[i]]) << "field " << i;
    const size_t last = s.raw.size() - 1;
    if (g.layout == VALUES) {
      for (uint32_t v = 0; v < g.values; ++v) EXPECT_EQ(t.word(fields.size() + v), s.values[last][v]) << "value " << v;
    } else if (g.layout == POINTER) {
      const size_t offset = (4 * fields.size() + 7) & ~size_t(7);
      EXPECT_EQ(offset + 8, payload);
      EXPECT_EQ(word64(t, offset), s.raw[last]);
    } else if (g.layout == GEN) {
      const auto* names = reinterpret_cast<const GLuint*>(s.raw[last]);
      for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(t.word(g.payload / 4 + i), names[i]) << "name " << i;
    } else if (g.layout == DELETE) {
      for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(t.word(g.payload / 4 + i), s.values[last][i]) << "name " << i;
    }

    // The driver gets the application's arguments, once.
    const std::vector<DriverCall> driver = callsOf(calls(), row.slot);
    if (row.slot < 0) {
      EXPECT_TRUE(calls().empty()) << "the call outside the table reaches no driver entry";
    } else {
      ASSERT_EQ(driver.size(), 1u);
      EXPECT_EQ(driver[0].args, s.raw);
    }
  }
  EXPECT_EQ(recording, 196u);
  EXPECT_EQ(golden.size(), 196u);
}

TEST_F(Gl1Shims, ForwardersCallTheDriverWithEveryArgumentAndWriteNothing) {
  unsigned forwarders = 0;
  for (const Row& row : kRows) {
    if (row.kind != FORWARD) continue;
    ++forwarders;
    SCOPED_TRACE(row.name);
    clear();
    Samples s;
    row.call(s);
    EXPECT_TRUE(tokens().empty());
    const std::vector<DriverCall> c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].slot, row.slot);
    EXPECT_EQ(c[0].args, s.raw);
  }
  // The 23 calls that only forward, and glFramebufferTexture3DOES, which reaches slot 200.
  EXPECT_EQ(forwarders, 24u);
  clear();
  yglShimAPI_glFramebufferTexture3DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, 3, 0, 1);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].slot, 200);
  EXPECT_TRUE(tokens().empty());
}

TEST_F(Gl1Shims, AThreadWithoutAnInstanceCallsStraightThrough) {
  // With two instances, a third thread is neither's. The second instance's thread stays alive
  // meanwhile, so that no new thread takes over its thread id.
  std::promise<void> started, done;
  std::thread owner([&] {
    EXPECT_NE(yglToolsInit(kId + 1, 1), nullptr);
    started.set_value();
    done.get_future().wait();
    yglToolsRelease(kId + 1);
  });
  started.get_future().wait();
  std::thread([&] {
    EXPECT_EQ(yglToolsGetInstancePtr(0), nullptr);
    for (const Row& row : kRows) {
      if (!row.call) continue;
      clear();
      Samples s;
      row.call(s);
      EXPECT_TRUE(tokens().empty()) << row.name;
      if (row.slot < 0) continue;
      const std::vector<DriverCall> c = calls();
      ASSERT_EQ(c.size(), 1u) << row.name;
      EXPECT_EQ(c[0].args, s.raw) << row.name;
    }
  }).join();
  done.set_value();
  owner.join();
}

TEST_F(Gl1Shims, NothingIsWrittenWithoutFlagsOrTheApiLogOption) {
  for (int pass = 0; pass < 2; ++pass) {
    clear();
    if (pass == 0) capture(false);
    else option(&_YGLToolsLogOptions::apiLog, 0);
    const GLuint names[2] = {3, 4};
    GLuint made[2] = {};
    yglShimAPI_glClear(GL_COLOR_BUFFER_BIT);
    yglShimAPI_glDeleteTextures(2, names);
    yglShimAPI_glGenTextures(2, made);
    EXPECT_TRUE(tokens().empty()) << pass;
    EXPECT_EQ(calls().size(), 3u) << pass;
    EXPECT_NE(made[0], 0u);
    capture(true);
    option(&_YGLToolsLogOptions::apiLog, 1);
  }
}

TEST(Gl1ShimExports, TheCallWithoutADriverEntryIsFoundByItsPlainName) {
  void* self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(dlsym(self, "yglShimAPI_glGetRenderbufferStorageFormatsivOES"),
            reinterpret_cast<void*>(&yglShimAPI_glGetRenderbufferStorageFormatsivOES));
  dlclose(self);
}

}  // namespace
}  // namespace gl1test

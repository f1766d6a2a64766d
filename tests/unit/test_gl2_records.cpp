// The GL ES 2/3 API token and the GL ES 2.0 shims whose records are their arguments (and result):
// every such shim against a table of what its token must be, the pass-through cases, the block
// writer, the text token, the bytes-per-pixel rule and two threads writing at once.
//
// The shims are called through their exported shim_ names with the handle of a real context of
// the stand-in driver. While a shim runs, the GL ES 2.0 slots of the driver table point at
// recorders that keep the arguments they got and how many API tokens had reached the stream by
// then (they flush the log first), and answer a scripted result.
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "gl2_layer_fixture.h"
#include "ygl2tools_record.h"

namespace {

using namespace gl2test;

// ---- what the tokens must be ----
enum Order { T, D };  // token before the driver call; driver first, result last
struct Golden {
  const char* name;
  uint32_t number;     // NNNN of 0x0405NNNN
  Order order;
  uint32_t fixedSize;  // bytes of the fixed part (and of the payload: no blocks)
};
const Golden kGolden[] = {
    {"glActiveTexture", 0x02, T, 8},
    {"glAttachShader", 0x03, T, 12},
    {"glBindBuffer", 0x05, T, 12},
    {"glBindFramebuffer", 0x06, T, 12},
    {"glBindTexture", 0x08, T, 12},
    {"glBlendColor", 0x09, T, 20},
    {"glBlendEquation", 0x0A, T, 8},
    {"glBlendEquationSeparate", 0x0B, T, 12},
    {"glBlendFunc", 0x0C, T, 12},
    {"glBlendFuncSeparate", 0x0D, T, 20},
    {"glCheckFramebufferStatus", 0x10, D, 12},
    {"glClearColor", 0x12, T, 20},
    {"glClearDepthf", 0x13, T, 8},
    {"glClearStencil", 0x14, T, 8},
    {"glCreateProgram", 0x1B, D, 8},
    {"glCreateShader", 0x1C, D, 12},
    {"glDeleteProgram", 0x20, T, 8},
    {"glDeleteShader", 0x22, T, 8},
    {"glDepthMask", 0x25, T, 8},
    {"glDepthRangef", 0x26, T, 12},
    {"glDetachShader", 0x27, T, 12},
    {"glDisableVertexAttribArray", 0x29, T, 8},
    {"glEnableVertexAttribArray", 0x2D, T, 8},
    {"glFramebufferRenderbuffer", 0x30, T, 20},
    {"glFramebufferTexture2D", 0x31, T, 24},
    {"glFrontFace", 0x32, T, 8},
    {"glGenerateMipmap", 0x34, T, 8},
    {"glGetActiveAttrib", 0x38, T, 32},
    {"glGetActiveUniform", 0x39, T, 32},
    {"glGetAttachedShaders", 0x3A, T, 20},
    {"glGetBooleanv", 0x3C, T, 12},
    {"glGetBufferParameteriv", 0x3D, T, 16},
    {"glGetError", 0x3E, D, 8},
    {"glGetFloatv", 0x3F, T, 12},
    {"glGetFramebufferAttachmentParameteriv", 0x40, T, 20},
    {"glGetIntegerv", 0x41, T, 12},
    {"glGetProgramiv", 0x42, T, 16},
    {"glGetProgramInfoLog", 0x43, T, 20},
    {"glGetRenderbufferParameteriv", 0x44, T, 16},
    {"glGetShaderiv", 0x45, T, 16},
    {"glGetShaderInfoLog", 0x46, T, 20},
    {"glGetShaderPrecisionFormat", 0x47, T, 20},
    {"glGetShaderSource", 0x48, T, 20},
    {"glGetString", 0x49, D, 12},
    {"glGetTexParameterfv", 0x4A, T, 16},
    {"glGetTexParameteriv", 0x4B, T, 16},
    {"glGetUniformfv", 0x4C, T, 16},
    {"glGetUniformiv", 0x4D, T, 16},
    {"glGetVertexAttribfv", 0x4F, T, 16},
    {"glGetVertexAttribiv", 0x50, T, 16},
    {"glGetVertexAttribPointerv", 0x51, T, 16},
    {"glIsBuffer", 0x53, D, 12},
    {"glIsEnabled", 0x54, D, 12},
    {"glIsFramebuffer", 0x55, D, 12},
    {"glIsProgram", 0x56, D, 12},
    {"glIsRenderbuffer", 0x57, D, 12},
    {"glIsShader", 0x58, D, 12},
    {"glIsTexture", 0x59, D, 12},
    {"glLineWidth", 0x5A, T, 8},
    {"glPixelStorei", 0x5C, T, 12},
    {"glPolygonOffset", 0x5D, T, 12},
    {"glRenderbufferStorage", 0x60, T, 20},
    {"glSampleCoverage", 0x61, T, 12},
    {"glStencilMask", 0x67, T, 8},
    {"glStencilMaskSeparate", 0x68, T, 12},
    {"glStencilOp", 0x69, T, 16},
    {"glStencilOpSeparate", 0x6A, T, 20},
    {"glTexParameterf", 0x6C, T, 16},
    {"glTexParameteri", 0x6E, T, 16},
};

// The record field of an argument or result: the low word of its raw value, as the wire format
// has it (GLboolean is unsigned: no sign to extend).
template <typename V>
uint32_t field(V v) {
  return static_cast<uint32_t>(rawWord(v));
}

// The k-th argument of a call: distinct per position, pointers above 4 GB, negative integers.
template <typename V>
V argument(uint32_t k) {
  if constexpr (std::is_pointer_v<V>) {
    return reinterpret_cast<V>(static_cast<uintptr_t>(0x00007F5A00001000ull + 0x100000010ull * k));
  } else if constexpr (std::is_floating_point_v<V>) {
    return static_cast<V>(0.25f + k);
  } else if constexpr (std::is_same_v<V, GLboolean>) {
    return GL_TRUE;
  } else if constexpr (std::is_signed_v<V>) {
    return static_cast<V>(-3 - static_cast<int32_t>(k));
  } else {
    return static_cast<V>(0x80000100u + 0x11u * k);
  }
}

// The scripted result, before it is converted to the call's result type.
constexpr uint64_t kResult = 0x00007F0080C0FFE1ull;
template <typename R>
R scripted() {
  if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(static_cast<uintptr_t>(kResult));
  } else {
    return static_cast<R>(kResult);
  }
}

// ---- the recording driver ----
struct DriverCall {
  int slot;
  void* ctx;
  std::vector<uint64_t> args;
  size_t apiTokensBefore;
};

struct Recorder {
  std::vector<DriverCall> calls;
  y3dtest::ChannelZeroCapture* capture = nullptr;
  _Y3DToolsState* core = nullptr;
  bool quiet = false;  // count nothing (several threads)
};
Recorder g_recorder;

size_t apiTokens(const std::vector<ycapture::Token>& tokens) {
  size_t n = 0;
  for (const auto& t : tokens) n += (t.id & 0xFFFF0000u) == YGL2_API_TOKEN_BASE;
  return n;
}

template <typename R, int Slot, typename... A>
R recorded(void* ctx, A... args) {
  if (!g_recorder.quiet) {
    // The log lock is free here: a flush from the driver call would otherwise wait for it.
    y3dToolsLogFlushMultiple(g_recorder.core, 1);
    g_recorder.calls.push_back({Slot, ctx, {rawWord(args)...}, apiTokens(g_recorder.capture->tokens())});
  }
  if constexpr (std::is_void_v<R>) {
    return;
  } else {
    return scripted<R>();
  }
}

#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...) \
  ret rec_##name Y_GL2_PARAMS_AFTER(void* ctx, params) { return recorded<ret, slot> Y_GL2_PARAMS_AFTER(ctx, args); }
#include "gl2.def"

// Points the recorded slots of the driver table at the recorders for its lifetime.
class RecordingDriver {
 public:
  RecordingDriver() {
    saved_ = g_pYGL2APIDrvFunctionsInstance;
    if (saved_) table_ = *saved_;
#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...) table_.name = &rec_##name;
#include "gl2.def"
    g_recorder.calls.clear();
    g_pYGL2APIDrvFunctionsInstance = &table_;
  }
  ~RecordingDriver() { g_pYGL2APIDrvFunctionsInstance = saved_; }
  RecordingDriver(const RecordingDriver&) = delete;
  RecordingDriver& operator=(const RecordingDriver&) = delete;

 private:
  _YGL2ToolsDriverTable table_{};
  _YGL2ToolsDriverTable* saved_ = nullptr;
};

// ---- calling a shim by its exported name ----
struct Outcome {
  bool found = false;
  std::vector<uint64_t> args;   // raw arguments as passed
  std::vector<uint32_t> words;  // the fields the record must have after its size word
  bool hasResult = false;
  bool resultAsScripted = false;
};

template <typename R, typename... A, size_t... K>
Outcome invoke(void* symbol, void* ctx, std::index_sequence<K...>) {
  Outcome o;
  o.found = symbol != nullptr;
  if (!symbol) return o;
  auto fn = reinterpret_cast<R (*)(void*, A...)>(symbol);
  std::tuple<A...> args{argument<A>(static_cast<uint32_t>(K))...};
  std::apply([&](A... a) {
    o.args = {rawWord(a)...};
    o.words = {field(a)...};
  }, args);
  if constexpr (std::is_void_v<R>) {
    std::apply([&](A... a) { fn(ctx, a...); }, args);
  } else {
    const R result = std::apply([&](A... a) { return fn(ctx, a...); }, args);
    o.hasResult = true;
    o.resultAsScripted = result == scripted<R>();
    o.words.push_back(field(scripted<R>()));
  }
  return o;
}

#define Y_GL2(slot, ret, name, params, args, stereo, origin, ...)      \
  {#name, [](void* ctx) {                                             \
     using Fn = ret(*) Y_GL2_PARAMS_AFTER(void*, params);             \
     return invokeAs<Fn>(dlsym(RTLD_DEFAULT, "shim_" #name), ctx);    \
   }},
template <typename Fn>
struct InvokeAs;
template <typename R, typename... A>
struct InvokeAs<R (*)(void*, A...)> {
  static Outcome run(void* symbol, void* ctx) { return invoke<R, A...>(symbol, ctx, std::index_sequence_for<A...>{}); }
};
template <typename Fn>
Outcome invokeAs(void* symbol, void* ctx) {
  return InvokeAs<Fn>::run(symbol, ctx);
}
const std::map<std::string, Outcome (*)(void*)>& invokers() {
  static const std::map<std::string, Outcome (*)(void*)> all = {
#include "gl2.def"
  };
  return all;
}

std::vector<ycapture::Token> apiTokensOf(const std::vector<ycapture::Token>& all) {
  std::vector<ycapture::Token> out;
  for (const auto& t : all)
    if ((t.id & 0xFFFF0000u) == YGL2_API_TOKEN_BASE) out.push_back(t);
  return out;
}

class Gl2Records : public Gl2ContextLayer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Gl2ContextLayer::SetUp());
    g_recorder.capture = &capture;
    g_recorder.core = i->core;
    g_recorder.quiet = false;
  }
  // Capture on channel 0 with the API-token switch on.
  void logging() {
    startCapture();
    y3dToolsNewFrame(i->core);
    ASSERT_NE(y3dToolsGetLogFlags(i->core), 0u);
    y3dStore(i->appliedLogging.apiTokens, uint8_t(1));
  }
  std::vector<ycapture::Token> flushed() {
    y3dToolsLogFlushMultiple(i->core, 1);
    EXPECT_TRUE(capture.error().empty()) << capture.error();
    std::vector<ycapture::Token> t = apiTokensOf(capture.tokens());
    capture.clear();
    return t;
  }
  Outcome call(const char* name, void* handle) {
    auto it = invokers().find(name);
    if (it == invokers().end()) return Outcome{};
    return it->second(handle);
  }
};

TEST_F(Gl2Records, EveryRuleFollowingShimWritesItsRecordInItsOrder) {
  ASSERT_NE(ctx->handleWord() >> 32, 0u) << "the handle must have high bits for the instance word to be checked";
  logging();
  flushed();
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.name);
    ASSERT_NE(dlsym(RTLD_DEFAULT, (std::string("shim_") + g.name).c_str()), nullptr) << "no exported shim";
    Outcome o;
    std::vector<DriverCall> driverCalls;
    {
      RecordingDriver driver;
      o = call(g.name, ctx->handle);
      driverCalls = g_recorder.calls;
    }
    ASSERT_TRUE(o.found);
    EXPECT_EQ(o.hasResult, g.order == D);
    if (o.hasResult) {
      EXPECT_TRUE(o.resultAsScripted) << "the driver's result is returned";
    }

    ASSERT_EQ(driverCalls.size(), 1u);
    EXPECT_EQ(driverCalls[0].slot, static_cast<int>(g.number) - 2);
    EXPECT_EQ(driverCalls[0].ctx, ctx->handle);
    EXPECT_EQ(driverCalls[0].args, o.args);
    EXPECT_EQ(driverCalls[0].apiTokensBefore, g.order == T ? 1u : 0u) << "token before or after the driver call";

    std::vector<ycapture::Token> tokens = flushed();
    ASSERT_EQ(tokens.size(), 1u);
    const ycapture::Token& t = tokens[0];
    EXPECT_EQ(t.id, 0x04050000u | g.number);
    EXPECT_EQ(t.instance, static_cast<uint32_t>(ctx->handleWord()));
    EXPECT_EQ(t.size, g.fixedSize);
    ASSERT_EQ(t.payload.size(), g.fixedSize);
    EXPECT_EQ(t.word(0), g.fixedSize);
    ASSERT_EQ(4 * (1 + o.words.size()), g.fixedSize) << "argument count of the call";
    for (size_t k = 0; k < o.words.size(); ++k) EXPECT_EQ(t.word(1 + k), o.words[k]) << "field " << k;
  }
}

// The encodings, spelled out: float bits, GLboolean, negative integers, pointers above 4 GB and a
// returned pointer by their low 32 bits.
TEST_F(Gl2Records, FieldEncodings) {
  logging();
  flushed();
  auto shim = [](const char* name) { return dlsym(RTLD_DEFAULT, (std::string("shim_") + name).c_str()); };
  void* h = ctx->handle;
  const GLubyte* text = nullptr;
  {
    RecordingDriver driver;
    reinterpret_cast<void (*)(void*, GLfloat, GLfloat, GLfloat, GLfloat)>(shim("glBlendColor"))(h, 0.5f, -2.0f, 0.0f, 1.0f);
    reinterpret_cast<void (*)(void*, GLfloat, GLboolean)>(shim("glSampleCoverage"))(h, 0.25f, GL_TRUE);
    reinterpret_cast<void (*)(void*, GLint)>(shim("glClearStencil"))(h, -1);
    reinterpret_cast<void (*)(void*, GLenum, GLint*)>(shim("glGetIntegerv"))(
        h, GL_VIEWPORT, reinterpret_cast<GLint*>(static_cast<uintptr_t>(0x00000005DEADBEE0ull)));
    text = reinterpret_cast<const GLubyte* (*)(void*, GLenum)>(shim("glGetString"))(h, GL_VENDOR);
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(text), static_cast<uintptr_t>(kResult));
  std::vector<ycapture::Token> t = flushed();
  ASSERT_EQ(t.size(), 5u);
  const std::vector<std::vector<uint32_t>> expected = {
      {20, 0x3F000000u, 0xC0000000u, 0, 0x3F800000u},
      {12, 0x3E800000u, 1},
      {8, 0xFFFFFFFFu},
      {12, GL_VIEWPORT, 0xDEADBEE0u},
      {12, GL_VENDOR, 0x80C0FFE1u},
  };
  for (size_t k = 0; k < expected.size(); ++k) {
    ASSERT_EQ(t[k].size, expected[k].size() * 4) << k;
    for (size_t w = 0; w < expected[k].size(); ++w) EXPECT_EQ(t[k].word(w), expected[k][w]) << k << "," << w;
  }
}

// Without an instance (also for a handle whose low 32 bits are another context's), with log
// flags 0 or with the API-token switch off: the same driver call and result, no token.
TEST_F(Gl2Records, PassThroughWritesNothing) {
  void* const stranger = reinterpret_cast<void*>(static_cast<uintptr_t>(0x00007E0012340010ull));
  ASSERT_EQ(ygl2ToolsGetInstancePtr(reinterpret_cast<uintptr_t>(stranger)), nullptr);
  void* const lookalike = reinterpret_cast<void*>(static_cast<uintptr_t>(ctx->handleWord() ^ (1ull << 44)));
  struct Case {
    const char* what;
    void* handle;
    bool capture;
    uint8_t apiSwitch;
  };
  const Case cases[] = {
      {"no instance", stranger, true, 1},
      {"another context's low 32 bits", lookalike, true, 1},
      {"log flags 0", ctx->handle, false, 1},
      {"API-token switch off", ctx->handle, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.capture) {
      startCapture();
      y3dToolsNewFrame(i->core);
    } else {
      stopCapture();
      y3dToolsNewFrame(i->core);
      ASSERT_EQ(y3dToolsGetLogFlags(i->core), 0u);
    }
    y3dStore(i->appliedLogging.apiTokens, c.apiSwitch);
    flushed();
    for (const Golden& g : kGolden) {
      SCOPED_TRACE(g.name);
      Outcome o;
      std::vector<DriverCall> driverCalls;
      {
        RecordingDriver driver;
        o = call(g.name, c.handle);
        driverCalls = g_recorder.calls;
      }
      ASSERT_TRUE(o.found);
      if (o.hasResult) {
        EXPECT_TRUE(o.resultAsScripted);
      }
      ASSERT_EQ(driverCalls.size(), 1u);
      EXPECT_EQ(driverCalls[0].slot, static_cast<int>(g.number) - 2);
      EXPECT_EQ(driverCalls[0].ctx, c.handle);
      EXPECT_EQ(driverCalls[0].args, o.args);
    }
    EXPECT_TRUE(flushed().empty());
  }
  y3dStore(i->appliedLogging.apiTokens, uint8_t(1));
}

// Blocks after the fixed part: sizes rounded up to 4 with zero bytes; empty for a null pointer,
// a null string or a count of zero or below.
TEST_F(Gl2Records, BlocksArePaddedWithZerosAndEmptyForNoCount) {
  logging();
  flushed();
  const uint32_t names[3] = {7, 8, 9};
  const char dirty[8] = {'a', 'b', 'c', 'd', 'e', 'X', 'X', 'X'};  // 5 bytes taken, the rest must not go out
  struct Case {
    const char* what;
    YGL2Block block;
    uint32_t wireBytes;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"3 names", ygl2ToolsNameBlock(3, names), 12, {7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0}},
      {"0 names", ygl2ToolsNameBlock(0, names), 0, {}},
      {"-1 names", ygl2ToolsNameBlock(-1, names), 0, {}},
      {"names without an array", ygl2ToolsNameBlock(3, nullptr), 0, {}},
      {"3 characters", ygl2ToolsStringBlock("abc"), 4, {'a', 'b', 'c', 0}},
      {"4 characters", ygl2ToolsStringBlock("abcd"), 8, {'a', 'b', 'c', 'd', 0, 0, 0, 0}},
      {"empty string", ygl2ToolsStringBlock(""), 4, {0, 0, 0, 0}},
      {"null string", ygl2ToolsStringBlock(nullptr), 0, {}},
      {"5 bytes of data", YGL2Block{dirty, 5}, 8, {'a', 'b', 'c', 'd', 'e', 0, 0, 0}},
      {"data of a negative count", YGL2Block{dirty, ygl2ToolsBlockBytes(-4, 2)}, 0, {}},
      {"data too large to count", YGL2Block{dirty, ygl2ToolsBlockBytes(0x40000000, 8)}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ygl2ToolsBlockWireBytes(c.block), c.wireBytes);
    // {12, count field, pointer}, the block, then a second block to show where the first ends.
    const uint32_t fixed[3] = {12, c.wireBytes, 0x1234};
    const uint32_t tail = 0xA5A5A5A5u;
    const YGL2Block blocks[2] = {c.block, {&tail, 4}};
    ygl2ToolsTestWriteAPIToken(ctx->handle, 0x04050023u, fixed, sizeof(fixed), blocks, 2);
    std::vector<ycapture::Token> t = flushed();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].instance, ctx->id());
    ASSERT_EQ(t[0].size, 12 + c.wireBytes + 4);
    std::vector<uint8_t> block(t[0].payload.begin() + 12, t[0].payload.end() - 4);
    EXPECT_EQ(block, c.bytes);
    EXPECT_EQ(t[0].word(3 + c.wireBytes / 4), tail);
  }
  // A token of a header alone.
  ygl2ToolsTestWriteAPIToken(ctx->handle, 0x0405002Eu, nullptr, 0, nullptr, 0);
  std::vector<ycapture::Token> t = flushed();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].size, 0u);
}

// The Gen calls write {12, n, names} and the names the driver generated, after the driver call;
// the Delete calls the names they delete, before it. No names for n of zero or below, or without
// an array.
TEST_F(Gl2Records, GenAndDeleteShimsCarryTheirNames) {
  logging();
  flushed();
  using GenOrDelete = void (*)(void*, GLsizei, GLuint*);
  struct Kind {
    const char* gen;
    const char* remove;
    uint32_t genNumber, deleteNumber;
  };
  const Kind kinds[] = {
      {"glGenBuffers", "glDeleteBuffers", 0x33, 0x1E},
      {"glGenFramebuffers", "glDeleteFramebuffers", 0x35, 0x1F},
      {"glGenRenderbuffers", "glDeleteRenderbuffers", 0x36, 0x21},
      {"glGenTextures", "glDeleteTextures", 0x37, 0x23},
  };
  auto shim = [](const char* name) {
    return reinterpret_cast<GenOrDelete>(dlsym(RTLD_DEFAULT, (std::string("shim_") + name).c_str()));
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.gen);
    ASSERT_NE(shim(k.gen), nullptr);
    ASSERT_NE(shim(k.remove), nullptr);
    GLuint names[3] = {0, 0, 0};
    shim(k.gen)(ctx->handle, 3, names);
    EXPECT_NE(names[0], 0u) << "the driver generated the names";
    shim(k.remove)(ctx->handle, 3, names);
    shim(k.remove)(ctx->handle, 0, names);
    shim(k.remove)(ctx->handle, -1, names);
    shim(k.gen)(ctx->handle, 2, nullptr);
    const std::vector<ycapture::Token> t = flushed();
    ASSERT_EQ(t.size(), 5u);
    const uint32_t pointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(names));
    const struct {
      uint32_t id, size, n, pointer;
    } expected[] = {{0x04050000u | k.genNumber, 24, 3, pointer},
                    {0x04050000u | k.deleteNumber, 24, 3, pointer},
                    {0x04050000u | k.deleteNumber, 12, 0, pointer},
                    {0x04050000u | k.deleteNumber, 12, 0xFFFFFFFFu, pointer},
                    {0x04050000u | k.genNumber, 12, 2, 0}};
    for (size_t e = 0; e < std::size(expected); ++e) {
      SCOPED_TRACE(e);
      EXPECT_EQ(t[e].id, expected[e].id);
      ASSERT_EQ(t[e].size, expected[e].size);
      EXPECT_EQ(t[e].word(0), 12u);
      EXPECT_EQ(t[e].word(1), expected[e].n);
      EXPECT_EQ(t[e].word(2), expected[e].pointer);
    }
    for (uint32_t n = 0; n < 3; ++n) {
      EXPECT_EQ(t[0].word(3 + n), names[n]) << "generated name " << n;
      EXPECT_EQ(t[1].word(3 + n), names[n]) << "deleted name " << n;
    }
  }
}

TEST_F(Gl2Records, TextTokenIsAlways280BytesAndGatedLikeTokens) {
  logging();
  y3dToolsLogFlushMultiple(i->core, 1);
  capture.clear();
  auto texts = [&] {
    y3dToolsLogFlushMultiple(i->core, 1);
    std::vector<ycapture::Token> out;
    for (const auto& t : capture.tokens())
      if (t.id == 0x0102000Du) out.push_back(t);
    capture.clear();
    return out;
  };
  const std::string longText(300, 'x');
  ygl2ToolsLogAPIText(ctx->handle, "glGenFencesNV(n=%d)", -2);
  ygl2ToolsLogAPIText(ctx->handle, "%s", longText.c_str());
  std::vector<ycapture::Token> t = texts();
  ASSERT_EQ(t.size(), 2u);
  for (const auto& token : t) {
    EXPECT_EQ(token.wireBytes(), 280u);
    EXPECT_EQ(token.size, 268u);
    EXPECT_EQ(token.instance, ctx->id());
    EXPECT_EQ(token.word(0), 12u);
    EXPECT_EQ(token.word(1), 0x74000001u);
    EXPECT_EQ(token.word(2), 256u);
  }
  const char* shortText = "glGenFencesNV(n=-2)";
  std::vector<uint8_t> expectShort(256, 0);
  memcpy(expectShort.data(), shortText, strlen(shortText));
  EXPECT_EQ(std::vector<uint8_t>(t[0].payload.begin() + 12, t[0].payload.end()), expectShort);
  std::vector<uint8_t> expectLong(256, 'x');
  expectLong[255] = 0;
  EXPECT_EQ(std::vector<uint8_t>(t[1].payload.begin() + 12, t[1].payload.end()), expectLong);

  // The gate of the API tokens.
  ygl2ToolsLogAPIText(reinterpret_cast<void*>(static_cast<uintptr_t>(ctx->handleWord() ^ (1ull << 44))), "no");
  y3dStore(i->appliedLogging.apiTokens, uint8_t(0));
  ygl2ToolsLogAPIText(ctx->handle, "switch off");
  y3dStore(i->appliedLogging.apiTokens, uint8_t(1));
  stopCapture();
  y3dToolsNewFrame(i->core);
  ygl2ToolsLogAPIText(ctx->handle, "flags 0");
  EXPECT_TRUE(texts().empty());
}

TEST(Gl2TexBytesPerPixel, FormatAndTypeRule) {
  struct Case {
    uint32_t format, type, bytes;
  };
  const Case cases[] = {
      {GL_RGBA, GL_UNSIGNED_BYTE, 4},
      {GL_RGB, GL_FLOAT, 12},
      {GL_LUMINANCE_ALPHA, GL_HALF_FLOAT_OES, 4},
      {GL_RG, GL_HALF_FLOAT, 4},
      {GL_ALPHA, GL_UNSIGNED_BYTE, 1},
      {GL_RED_INTEGER, GL_INT, 4},
      {GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 8},
      {GL_RGB_INTEGER, GL_SHORT, 6},
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4},
      {GL_DEPTH_COMPONENT, GL_FLOAT, 4},
      {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4},
      {GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8},  // float depth + a word of stencil
      {GL_RGBA, GL_BYTE, 0},
      {GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0},
      {GL_RGBA, 0x1234, 0},
      // Packed types whatever the format.
      {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
      {GL_BGRA_EXT, GL_UNSIGNED_SHORT_5_6_5, 2},
      {0, GL_UNSIGNED_SHORT_5_6_5, 2},
      {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
      {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2},
      {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4},
      {GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 4},
      {GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ygl2ToolsTexBytesPerPixel(c.format, c.type), c.bytes) << std::hex << c.format << " " << c.type;
}

// Two threads, each with its own context, calling shims at once: every token comes whole, and
// each context's tokens keep their order.
TEST_F(Gl2Records, TwoThreadsOnTwoContextsKeepTokensWhole) {
  Context second;
  _YGL2ToolsState* j = second.instance();
  ASSERT_NE(j, nullptr);
  ASSERT_EQ(j->core, i->core);
  logging();
  y3dStore(j->appliedLogging.apiTokens, uint8_t(1));
  flushed();
  constexpr uint32_t kCalls = 3000;
  g_recorder.quiet = true;
  {
    RecordingDriver driver;
    auto blendColor = reinterpret_cast<void (*)(void*, GLfloat, GLfloat, GLfloat, GLfloat)>(
        dlsym(RTLD_DEFAULT, "shim_glBlendColor"));
    auto activeTexture = reinterpret_cast<void (*)(void*, GLenum)>(dlsym(RTLD_DEFAULT, "shim_glActiveTexture"));
    ASSERT_TRUE(blendColor && activeTexture);
    std::atomic<int> ready{0};
    auto run = [&](void* handle, bool wide) {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      for (uint32_t n = 0; n < kCalls; ++n) {
        if (wide) {
          blendColor(handle, static_cast<float>(n), 1.0f, 2.0f, 3.0f);
        } else {
          activeTexture(handle, n);
        }
      }
    };
    std::thread a(run, ctx->handle, true);
    std::thread b(run, second.handle, false);
    a.join();
    b.join();
  }
  g_recorder.quiet = false;
  std::vector<ycapture::Token> t = flushed();
  ASSERT_EQ(t.size(), 2 * kCalls);
  uint32_t nextWide = 0, nextNarrow = 0;
  for (const auto& token : t) {
    if (token.instance == ctx->id()) {
      ASSERT_EQ(token.id, 0x04050009u);
      ASSERT_EQ(token.size, 20u);
      ASSERT_EQ(token.word(1), field(static_cast<float>(nextWide)));
      ASSERT_EQ(token.word(4), field(3.0f));
      ++nextWide;
    } else {
      ASSERT_EQ(token.instance, second.id());
      ASSERT_EQ(token.id, 0x04050002u);
      ASSERT_EQ(token.size, 8u);
      ASSERT_EQ(token.word(1), nextNarrow);
      ++nextNarrow;
    }
  }
  EXPECT_EQ(nextWide, kCalls);
  EXPECT_EQ(nextNarrow, kCalls);
}

}  // namespace

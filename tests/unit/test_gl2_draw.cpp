// The clear, draw and state-changing shims and the pipeline overrides behind them, through the
// exported shim_ entry points on a Mesa context. The layer's driver table is swapped for a copy
// whose every slot records its call (name and arguments) and then calls the stand-in driver, so
// the order of the driver calls is what the tests look at; pixels come from Mesa itself.
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "gl2_recording_fixture.h"

extern "C" {
// Declared by hand with C linkage, so the linker matches these by name alone: a parameter list
// that differs from the shim's definition would still link and then pass wrong arguments at run
// time. The context handle comes first, ahead of the usual GL arguments.
void shim_glClear(void*, GLbitfield);
void shim_glDrawArrays(void*, GLenum, GLint, GLsizei);
void shim_glDrawElements(void*, GLenum, GLsizei, GLenum, const void*);
void shim_glDrawRangeElements(void*, GLenum, GLuint, GLuint, GLsizei, GLenum, const void*);
void shim_glDrawArraysInstanced(void*, GLenum, GLint, GLsizei, GLsizei);
void shim_glDrawElementsInstanced(void*, GLenum, GLsizei, GLenum, const void*, GLsizei);
void shim_glFinish(void*);
void shim_glFlush(void*);
void shim_glReadPixels(void*, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
void shim_glReleaseShaderCompiler(void*);
void shim_glEnable(void*, GLenum);
void shim_glDisable(void*, GLenum);
void shim_glHint(void*, GLenum, GLenum);
void shim_glBindRenderbuffer(void*, GLenum, GLuint);
void shim_glColorMask(void*, GLboolean, GLboolean, GLboolean, GLboolean);
void shim_glCullFace(void*, GLenum);
void shim_glDepthFunc(void*, GLenum);
void shim_glScissor(void*, GLint, GLint, GLsizei, GLsizei);
void shim_glStencilFunc(void*, GLenum, GLint, GLuint);
void shim_glStencilFuncSeparate(void*, GLenum, GLenum, GLint, GLuint);
void shim_glViewport(void*, GLint, GLint, GLsizei, GLsizei);
}

namespace {

using namespace gl2test;

// Adds nothing to the recording fixture. It names the suite and is the base that the pixel tests
// further down extend.
class Gl2Draw : public Gl2Recording {};

// Keeps the low 32 bits of an address, which is the form a record stores: 0x7F0012345678 becomes
// 0x12345678. Expected driver arguments use rawWord instead, so the two expectations of one draw
// can differ for the same pointer.
uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
// Negative numbers wrap to their two's complement word, so -3 is expected as 0xFFFFFFFD. GLint is
// the same type as GLsizei, so the first vertex takes this overload too.
uint32_t word(GLsizei n) { return static_cast<uint32_t>(n); }

// ---- the draws, each through its shim ----

// Array draws (mode GL_POINTS, first, count): the record's words before the draw number and the
// bin-configuration number, and the driver's arguments.
struct ArrayDraw {
  // Doubles as the key by which the recorded driver calls are filtered, so it must be the exact GL
  // function name.
  const char* name;
  uint32_t id;
  // A plain function pointer is enough because the table's lambdas capture nothing; extra
  // arguments such as the instance count are written into the lambda as constants.
  void (*call)(void* h, GLint first, GLsizei count);
  // Serves for the record and, after one change, for the driver's arguments. The count must stay
  // at index 2, because the record test replaces that element with its rawWord form.
  Words (*words)(GLint first, GLsizei count);
};
// Each entry must use the same constants in its call and in its word list: the 5 instances passed
// to the shim are the trailing 5 of the expected words. A draw added here is also picked up by
// allDraws and the tests that loop over it.
const ArrayDraw kArrayDraws[] = {
    {"glDrawArrays", 0x0405002A, [](void* h, GLint f, GLsizei n) { shim_glDrawArrays(h, GL_POINTS, f, n); },
     [](GLint f, GLsizei n) { return Words{GL_POINTS, word(f), word(n)}; }},
    {"glDrawArraysInstanced", 0x040500F1,
     [](void* h, GLint f, GLsizei n) { shim_glDrawArraysInstanced(h, GL_POINTS, f, n, 5); },
     [](GLint f, GLsizei n) { return Words{GL_POINTS, word(f), word(n), 5}; }},
};

// Indexed draws (mode GL_TRIANGLES, count, type, indices): the record's words before the element
// buffer, and the driver's arguments.
struct IndexedDraw {
  const char* name;
  uint32_t id;
  // The fixed arguments (mode, range 1 to 9, 4 instances) live in the lambdas, so the tests vary
  // just the count, the index type and the pointer.
  void (*call)(void* h, GLsizei count, GLenum type, const void* indices);
  // The length of this list differs by draw (4, 6 and 5 words in table order), so the tests work
  // out the later field positions from its size and do not hard-code them.
  Words (*lead)(GLsizei count, GLenum type, const void* indices);
  // Kept apart from the lead because the driver sees rawWord values, and because the argument
  // order of a call can differ from the order in its record.
  Words (*args)(GLsizei count, GLenum type, const void* indices);
};
// The constants in a call lambda must agree with those in both word lists beside it. With leads of
// 4, 6 and 5 words, the parts of the records before the index block come to 44, 52 and 48 bytes.
const IndexedDraw kIndexedDraws[] = {
    {"glDrawElements", 0x0405002B,
     [](void* h, GLsizei n, GLenum t, const void* i) { shim_glDrawElements(h, GL_TRIANGLES, n, t, i); },
     [](GLsizei n, GLenum t, const void* i) { return Words{GL_TRIANGLES, word(n), t, word(i)}; },
     [](GLsizei n, GLenum t, const void* i) { return Words{GL_TRIANGLES, rawWord(n), t, rawWord(i)}; }},
    {"glDrawRangeElements", 0x040500B8,
     [](void* h, GLsizei n, GLenum t, const void* i) { shim_glDrawRangeElements(h, GL_TRIANGLES, 1, 9, n, t, i); },
     [](GLsizei n, GLenum t, const void* i) { return Words{GL_TRIANGLES, 1, 9, word(n), t, word(i)}; },
     [](GLsizei n, GLenum t, const void* i) { return Words{GL_TRIANGLES, 1, 9, rawWord(n), t, rawWord(i)}; }},
    // The instance count comes before the indices in the record, after them in the call.
    {"glDrawElementsInstanced", 0x040500F2,
     [](void* h, GLsizei n, GLenum t, const void* i) { shim_glDrawElementsInstanced(h, GL_TRIANGLES, n, t, i, 4); },
     [](GLsizei n, GLenum t, const void* i) { return Words{GL_TRIANGLES, word(n), t, 4, word(i)}; },
     [](GLsizei n, GLenum t, const void* i) { return Words{GL_TRIANGLES, rawWord(n), t, rawWord(i), 4}; }},
};

// Every clear-free draw of one vertex, array or indexed.
struct AnyDraw {
  const char* name;
  uint32_t id;
  // Chooses which expectation applies in the skip test, where array and indexed draws have
  // separate switches.
  bool indexed;
  // Needs std::function, unlike the tables above, because the lambda has to remember which table
  // entry it stands for.
  std::function<void(void*)> once;
};
// Flattens both tables into one list, array draws first, then indexed ones, five in all. The
// concurrency test starts one thread for each entry, so a new table row also adds a thread.
std::vector<AnyDraw> allDraws() {
  // Static because the returned lambdas pass its address to the driver long after this function
  // has returned.
  static const uint8_t kIndex = 0;
  std::vector<AnyDraw> out;
  // Capturing the loop's reference binds to the table element itself, which has static storage, so
  // the lambda stays valid after the loop and after the return.
  for (const ArrayDraw& d : kArrayDraws) out.push_back({d.name, d.id, false, [&d](void* h) { d.call(h, 0, 1); }});
  for (const IndexedDraw& d : kIndexedDraws)
    out.push_back({d.name, d.id, true, [&d](void* h) { d.call(h, 1, GL_UNSIGNED_BYTE, &kIndex); }});
  return out;
}

// The fields of a token after its size word.
Words fieldsOf(const ycapture::Token& t, size_t words) {
  Words w;
  // Starts at 1 to leave out the size word, yet the count passed in includes it: asking for 6
  // words gives words 1 to 5.
  for (size_t k = 1; k < words; ++k) w.push_back(t.word(k));
  return w;
}
Words joined(Words a, const Words& b) {
  // The first list arrives by value, so appending here leaves the caller's lead or word list
  // unchanged for later checks.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- the records ----

TEST_F(Gl2Draw, ArrayDrawRecordsCarryTheirArgumentsAndNumbers) {
  // Pins the bin-configuration number to a known value, so the last word of each record can be
  // compared exactly.
  __atomic_store_n(&i->binConfigCounter, 7u, __ATOMIC_RELAXED);
  for (const ArrayDraw& d : kArrayDraws) {
    SCOPED_TRACE(d.name);
    clearTokens();
    clearCalls();
    // Read before the draw, since the record carries the number as it stood then and the draw
    // moves it on by one afterwards.
    const uint32_t number = drawNumber();
    // A negative count is an error for GL, but the shim has to record it and hand it on unchanged.
    // Using 2 and -3 also shows up a swap of first and count.
    d.call(h, 2, -3);
    std::vector<ycapture::Token> t = apiTokens();
    ASSERT_EQ(t.size(), 1u);
    const Words expected = joined(d.words(2, -3), {number, 7});
    EXPECT_EQ(t[0].id, d.id);
    EXPECT_EQ(t[0].instance, ctx->id());
    // One size word, the draw's own words and two numbers: glDrawArrays gives 4 * (1 + 3 + 2) = 24
    // bytes, and the instanced draw with its extra word gives 28.
    EXPECT_EQ(t[0].size, 4 * (1 + expected.size()));
    EXPECT_EQ(t[0].word(0), t[0].size);
    EXPECT_EQ(fieldsOf(t[0], 1 + expected.size()), expected);
    Words args = d.words(2, -3);
    // The record holds the count as a 32-bit word, while the recorded driver call holds it as
    // rawWord makes it, so just this element needs converting before the comparison.
    args[2] = rawWord(GLsizei(-3));
    EXPECT_EQ(calls({d.name}), (std::vector<DriverCall>{C(d.name, args)}));
    EXPECT_EQ(drawNumber(), number + 1);
  }
}

TEST_F(Gl2Draw, IndexedDrawRecordsCarryClientIndicesSpanAndNumbers) {
  const uint8_t bytes[3] = {0, 7, 2};
  const uint16_t shorts[3] = {3, 9, 2};
  const uint32_t ints[2] = {5, 1};
  struct Case {
    const char* what;
    GLsizei count;
    GLenum type;
    const void* indices;
    // Size of the copied indices after rounding up to a multiple of four: three bytes become 4,
    // three shorts are 6 bytes and become 8, and two ints are 8 already.
    uint32_t bufferSize;
    // The indices in memory order on a little-endian host, then zero padding: the shorts 3, 9, 2
    // appear as 3 0 9 0 2 0 followed by 0 0.
    std::vector<uint8_t> block;
    // The largest index plus one, counted from vertex 0 and not from the smallest index: 3, 9, 2
    // gives 10, not 8. The negative count is expected to give 1. A 0 here marks a case whose
    // recorded span is left unchecked.
    uint32_t span;
  } cases[] = {
      {"three bytes and one zero", 3, GL_UNSIGNED_BYTE, bytes, 4, {0, 7, 2, 0}, 8},
      {"three shorts and two zeros", 3, GL_UNSIGNED_SHORT, shorts, 8, {3, 0, 9, 0, 2, 0, 0, 0}, 10},
      {"two ints", 2, GL_UNSIGNED_INT, ints, 8, {5, 0, 0, 0, 1, 0, 0, 0}, 6},
      {"a negative count reads nothing", -1, GL_UNSIGNED_SHORT, shorts, 0, {}, 1},
      {"no index type reads nothing", 3, GL_FLOAT, shorts, 0, {}, 0},
  };
  __atomic_store_n(&i->binConfigCounter, 7u, __ATOMIC_RELAXED);
  for (const IndexedDraw& d : kIndexedDraws) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << d.name << ": " << c.what);
      clearTokens();
      clearCalls();
      const uint32_t number = drawNumber();
      d.call(h, c.count, c.type, c.indices);
      std::vector<ycapture::Token> t = apiTokens();
      ASSERT_EQ(t.size(), 1u);
      const Words lead = d.lead(c.count, c.type, c.indices);
      // Six words follow the lead: element buffer name, block size, a zero, the span, the draw
      // number and the bin-configuration number. For glDrawElements that makes 4 * (1 + 4 + 6) =
      // 44 bytes.
      const uint32_t fixed = static_cast<uint32_t>(4 * (1 + lead.size() + 6));
      EXPECT_EQ(t[0].id, d.id);
      EXPECT_EQ(t[0].instance, ctx->id());
      EXPECT_EQ(t[0].size, fixed + c.bufferSize);
      // The leading size word covers the fixed part alone. With the three-byte case glDrawElements
      // sends 48 bytes in total, but word 0 still says 44, which is how the start of the index
      // block is found.
      EXPECT_EQ(t[0].word(0), fixed);
      Words fields = fieldsOf(t[0], fixed / 4);
      // The span is asked of the index scan alone for the cases that name it.
      const size_t spanAt = lead.size() + 3;
      // Overwriting the recorded word makes the whole-list comparison below pass over it, while
      // the words around it are still compared.
      if (!c.span) fields[spanAt] = 0;
      EXPECT_EQ(fields, joined(lead, {0, c.bufferSize, 0, c.span, number, 7}));
      // Everything past the fixed part must be the block, so this also fails if a draw that should
      // read no indices sends some.
      EXPECT_EQ(std::vector<uint8_t>(t[0].payload.begin() + fixed, t[0].payload.end()), c.block);
      EXPECT_EQ(calls({d.name}), (std::vector<DriverCall>{C(d.name, d.args(c.count, c.type, c.indices))}));
      EXPECT_EQ(drawNumber(), number + 1);
    }
  }
}

TEST_F(Gl2Draw, IndexedDrawsWithAnElementBufferRecordTheOffsetAndNoBlock) {
  GLuint buffer = 0;
  // Setup goes through g_real, which leaves no entry among the recorded driver calls and sends
  // nothing through the shims under test.
  g_real.glGenBuffers(h, 1, &buffer);
  g_real.glBindBuffer(h, GL_ELEMENT_ARRAY_BUFFER, buffer);
  const uint16_t indices[4] = {1, 2, 11, 3};
  g_real.glBufferData(h, GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  // Byte offset 2 skips the first short, so the draw uses 2, 11 and 3 and the span is 12. Read as
  // an address, the value 2 would crash the test.
  const void* offset = reinterpret_cast<const void*>(uintptr_t(2));
  for (const IndexedDraw& d : kIndexedDraws) {
    SCOPED_TRACE(d.name);
    clearTokens();
    d.call(h, 3, GL_UNSIGNED_SHORT, offset);
    std::vector<ycapture::Token> t = apiTokens();
    ASSERT_EQ(t.size(), 1u);
    const Words lead = d.lead(3, GL_UNSIGNED_SHORT, offset);
    EXPECT_EQ(t[0].size, 4 * (1 + lead.size() + 6)) << "no block";
    // Stops after the span: four words past the lead are the buffer name, the block size, the zero
    // and the span. The two numbers that follow are covered by the client-index test.
    const Words fields = fieldsOf(t[0], 1 + lead.size() + 4);
    // The offset is a word of the lead, never read as an address; the span of indices 2, 11, 3
    // is read from the buffer.
    EXPECT_EQ(fields, joined(lead, {buffer, 0, 0, 12}));
  }
  g_real.glBindBuffer(h, GL_ELEMENT_ARRAY_BUFFER, 0);
  g_real.glDeleteBuffers(h, 1, &buffer);
}

TEST_F(Gl2Draw, DrawNumberWrapsToOneAndIsSharedByClearsAndDraws) {
  // Starts at the largest value so that the next increment overflows. The draw takes 0xFFFFFFFF,
  // the clear takes 1 and the indexed draw takes 2, which leaves the counter at 3; 0 is skipped.
  __atomic_store_n(&core->drawNumber, 0xFFFFFFFFu, __ATOMIC_RELAXED);
  shim_glDrawArrays(h, GL_POINTS, 0, 1);
  EXPECT_EQ(drawNumber(), 1u);
  shim_glClear(h, GL_COLOR_BUFFER_BIT);
  const uint8_t index = 0;
  shim_glDrawElements(h, GL_POINTS, 1, GL_UNSIGNED_BYTE, &index);
  std::vector<ycapture::Token> t = apiTokens();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].id, 0x0405002Au);
  EXPECT_EQ((Words{t[0].word(0), t[0].word(1), t[0].word(2), t[0].word(3), t[0].word(4)}),
            (Words{24, GL_POINTS, 0, 1, 0xFFFFFFFFu}));
  EXPECT_EQ(t[1].id, 0x04050011u);
  // A clear's record is three words: its size, the mask and the number. Unlike the draws it
  // carries no bin-configuration number.
  EXPECT_EQ((Words{t[1].size, t[1].word(0), t[1].word(1), t[1].word(2)}), (Words{12, 12, GL_COLOR_BUFFER_BIT, 1}));
  // Word 9 is the draw number of glDrawElements: the size word, four lead words, then buffer,
  // block size, zero and span fill words 0 to 8.
  EXPECT_EQ(t[2].word(9), 2u);
  EXPECT_EQ(drawNumber(), 3u);
}

// glEnable, glDisable, glHint and glBindRenderbuffer report the bin configuration again while
// API tokens are on; the draws carry the number of the last report.
TEST_F(Gl2Draw, DrawsCarryTheNumberOfTheLastBinConfiguration) {
  // Taken as a starting point because the counter's value at the start of the test is not fixed;
  // only the growth from here matters.
  const uint32_t first = i->binConfigCounter;
  shim_glEnable(h, GL_DITHER);
  shim_glDisable(h, GL_DITHER);
  shim_glHint(h, GL_GENERATE_MIPMAP_HINT, GL_FASTEST);
  shim_glBindRenderbuffer(h, GL_RENDERBUFFER, 0);
  set(&YGL2ToolsLoggingBlock::apiTokens, 0);
  // With API tokens off this call must not raise the counter. If it did, the draw below would
  // carry first + 5 in place of first + 4.
  shim_glEnable(h, GL_DITHER);
  set(&YGL2ToolsLoggingBlock::drawTokens, 1);
  clearTokens();
  shim_glDrawArrays(h, GL_POINTS, 0, 1);
  std::vector<ycapture::Token> t = apiTokens();
  ASSERT_EQ(t.size(), 1u);
  // Word 5 is the last word of a glDrawArrays record, after size, mode, first, count and draw
  // number.
  EXPECT_EQ(t[0].word(5), first + 4);
}

// Draws on several threads, each on its own context and with a draw of its own kind, never share
// a number, and each context counts its own.
TEST_F(Gl2Draw, ConcurrentDrawsTakeDistinctNumbers) {
  set(&YGL2ToolsLoggingBlock::apiTokens, 0);
  // The starting number is subtracted out at the end: five threads of 2000 draws must move it by
  // exactly 10000. Two threads taking the same number would lose an increment and leave the total
  // short.
  const uint32_t first = drawNumber();
  const std::vector<AnyDraw> draws = allDraws();
  const int kThreads = static_cast<int>(draws.size());
  constexpr int kDraws = 2000;
  std::vector<std::unique_ptr<Context>> contexts;
  for (int k = 0; k < kThreads; ++k) contexts.emplace_back(new Context);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    // The thread index is captured by value because the loop changes it while the threads run. The
    // shared vectors are captured by reference, which holds because the threads are joined before
    // those vectors go away.
    threads.emplace_back([&, k] {
      contexts[k]->makeCurrent();
      for (int n = 0; n < kDraws; ++n) draws[k].once(contexts[k]->handle);
      // A GL context can be current on one thread at a time, so each thread lets go of its context
      // before it ends.
      contexts[k]->release();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(drawNumber(), first + kThreads * kDraws);
  for (int k = 0; k < kThreads; ++k)
    EXPECT_EQ(__atomic_load_n(&contexts[k]->instance()->drawCounter, __ATOMIC_RELAXED), uint64_t(kDraws))
        << draws[k].name;
  // Goes back to the fixture's own context on the main thread once the workers are done.
  ctx->makeCurrent();
}

// The whole context, then the client arrays, then the record: and the arrays only for a range
// the call itself defines.
TEST_F(Gl2Draw, ContextAndClientArraysComeBeforeTheRecord) {
  set(&YGL2ToolsLoggingBlock::contextWithDraws, 1);
  for (const AnyDraw& d : allDraws()) {
    SCOPED_TRACE(d.name);
    clearTokens();
    d.once(h);
    std::vector<uint32_t> ids = y3dtest::tokenIds(allTokens());
    ASSERT_GT(ids.size(), 1u);
    EXPECT_EQ(ids.back(), d.id);
    // State records have 0x0403 in the upper half of their id and API records 0x0405. Checking
    // each token but the last shows that no API record slips in among the state.
    for (size_t k = 0; k + 1 < ids.size(); ++k) EXPECT_EQ(ids[k] >> 16, 0x0403u) << k;
  }
  set(&YGL2ToolsLoggingBlock::contextWithDraws, 0);

  // The client-array capture asks the driver about the bound program's arrays before the draw.
  set(&YGL2ToolsLoggingBlock::clientArrays, 1);
  // Runs one draw and returns how many driver calls came before the draw's own call. A draw that
  // is missing from the list is reported as a failure, because the total returned then would look
  // like a valid count.
  auto queriesBeforeDraw = [&](const char* name, std::function<void()> draw) {
    clearCalls();
    draw();
    size_t n = 0;
    for (const DriverCall& c : calls()) {
      if (c.name == name) return n;
      ++n;
    }
    ADD_FAILURE() << name << " did not reach the driver";
    return n;
  };
  for (const AnyDraw& d : allDraws()) {
    SCOPED_TRACE(d.name);
    EXPECT_GT(queriesBeforeDraw(d.name, [&] { d.once(h); }), 0u);
  }
  // Ranges that name no usable vertices: a negative count, a negative first vertex, an empty draw,
  // and 0x7FFFFFFF with 2 vertices, whose last vertex would be past the largest GLint.
  struct Range {
    GLint first;
    GLsizei count;
  } invalid[] = {{0, -5}, {-1, 3}, {0, 0}, {0x7FFFFFFF, 2}};
  for (const ArrayDraw& d : kArrayDraws) {
    for (const Range& r : invalid) {
      SCOPED_TRACE(testing::Message() << d.name << ": first " << r.first << " count " << r.count);
      // Zero queries means the capture gave up before it asked the driver for anything, yet the
      // draw itself must still arrive, since the helper fails without it.
      EXPECT_EQ(queriesBeforeDraw(d.name, [&] { d.call(h, r.first, r.count); }), 0u);
    }
  }
}

// ---- glClear: drops, skips and the frame ----

TEST_F(Gl2Draw, ClearDropsBitsAndAnEmptyMaskReachesNothing) {
  struct Case {
    const char* what;
    GLbitfield mask;
    // Set just for its own case and cleared at the end of the loop body, so the drops do not add
    // up from one case to the next.
    OverrideSwitch drop;
    // Wider than a mask so that -1 cannot be confused with a real set of bits.
    int64_t passed;  // -1: neither driver nor token
  } cases[] = {
      {"colour dropped from colour and depth", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT,
       &YGL2ToolsOverrideBlock::clearDropColor, GL_DEPTH_BUFFER_BIT},
      {"depth alone dropped", GL_DEPTH_BUFFER_BIT, &YGL2ToolsOverrideBlock::clearDropDepth, -1},
      {"stencil dropped", GL_STENCIL_BUFFER_BIT | GL_COLOR_BUFFER_BIT, &YGL2ToolsOverrideBlock::clearDropStencil,
       GL_COLOR_BUFFER_BIT},
      {"a drop of a bit not asked for", GL_COLOR_BUFFER_BIT, &YGL2ToolsOverrideBlock::clearDropDepth,
       GL_COLOR_BUFFER_BIT},
      {"skip all GPU work", GL_COLOR_BUFFER_BIT, &YGL2ToolsOverrideBlock::skipAllGPUWork, -1},
  };
  // Makes each glClear a frame boundary, which the frame check at the end of every case relies on.
  delimiters(Y3D_DELIMIT_GL_CLEAR);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set(c.drop, 1);
    clearTokens();
    clearCalls();
    const uint32_t number = drawNumber();
    const uint64_t counter = drawCounter();
    const uint32_t frame = core->frameNumber;
    shim_glClear(h, c.mask);
    std::vector<ycapture::Token> t = apiTokens();
    if (c.passed < 0) {
      EXPECT_TRUE(t.empty());
      EXPECT_TRUE(calls({"glClear"}).empty());
      // A clear that is dropped whole takes no draw number, so the numbers in the capture have no
      // gap where it was.
      EXPECT_EQ(drawNumber(), number);
    } else {
      ASSERT_EQ(t.size(), 1u);
      // The record shows the mask after the drop, not the one the application passed: colour and
      // depth with colour dropped is recorded, and passed on, as depth alone.
      EXPECT_EQ(t[0].word(1), static_cast<uint32_t>(c.passed));
      EXPECT_EQ(calls({"glClear"}), (std::vector<DriverCall>{C("glClear", {static_cast<uint64_t>(c.passed)})}));
      EXPECT_EQ(drawNumber(), number + 1);
    }
    // The context's own counter counts clears asked for, dropped or not, in contrast to the draw
    // number, which moves just when the clear goes through.
    EXPECT_EQ(drawCounter(), counter + 1);
    EXPECT_EQ(core->frameNumber, frame + 1) << "the clear ends the frame whether or not it ran";
    set(c.drop, 0);
  }
}

// ---- skip switches of the draws ----

TEST_F(Gl2Draw, SkipSwitchesDropDrawsBeforeAnythingIsSent) {
  set(&YGL2ToolsLoggingBlock::clientArrays, 1);
  set(&YGL2ToolsLoggingBlock::contextWithDraws, 1);
  struct Case {
    const char* what;
    OverrideSwitch skip;
    // What the switch should do to each family of draws. The array and indexed switches must leave
    // the other family alone, so both flags are needed.
    bool arraysDropped, indexedDropped;
  } cases[] = {
      {"all GPU work", &YGL2ToolsOverrideBlock::skipAllGPUWork, true, true},
      {"array draws", &YGL2ToolsOverrideBlock::skipArrayDraws, true, false},
      {"indexed draws", &YGL2ToolsOverrideBlock::skipIndexedDraws, false, true},
      // No program is bound: no attribute array reads a buffer.
      {"draws not fed from buffers", &YGL2ToolsOverrideBlock::skipDrawsWithoutBufferAttribs, true, true},
      {"draws fed from buffers", &YGL2ToolsOverrideBlock::skipDrawsWithBufferAttribs, false, false},
  };
  for (const Case& c : cases) {
    set(c.skip, 1);
    for (const AnyDraw& d : allDraws()) {
      SCOPED_TRACE(testing::Message() << c.what << ": " << d.name);
      clearTokens();
      clearCalls();
      const uint32_t number = drawNumber();
      const uint64_t counter = drawCounter();
      d.once(h);
      // With this flag every check below turns on the same choice: one driver call, one record and
      // one number for a draw that runs, none of them for a dropped one.
      const bool dropped = d.indexed ? c.indexedDropped : c.arraysDropped;
      EXPECT_EQ(drawCounter(), counter + 1);
      EXPECT_EQ(calls({d.name}).size(), dropped ? 0u : 1u);
      EXPECT_EQ(apiTokens().size(), dropped ? 0u : 1u);
      EXPECT_EQ(drawNumber(), dropped ? number : number + 1);
      if (dropped) {
        // Context and client-array capture are both switched on for this test, so a skip decided
        // too late would leave their tokens here even though the draw itself was dropped.
        EXPECT_TRUE(allTokens().empty()) << "no context or vertex data for a dropped draw";
      }
    }
    set(c.skip, 0);
  }
}

// ---- which switches record what ----

TEST_F(Gl2Draw, DrawTokenSwitchAloneRecordsClearsAndDrawsOnly) {
  set(&YGL2ToolsLoggingBlock::apiTokens, 0);
  set(&YGL2ToolsLoggingBlock::drawTokens, 1);
  // The enable, the viewport and the finish are here to be left out of the capture. They must
  // still reach the driver, which the last check counts together with the clear.
  shim_glEnable(h, GL_DITHER);
  shim_glClear(h, GL_COLOR_BUFFER_BIT);
  shim_glViewport(h, 0, 0, 4, 4);
  std::vector<uint32_t> ids = {0x04050011};
  for (const AnyDraw& d : allDraws()) {
    d.once(h);
    ids.push_back(d.id);
  }
  shim_glFinish(h);
  EXPECT_EQ(y3dtest::tokenIds(apiTokens()), ids);
  EXPECT_EQ(calls({"glEnable", "glClear", "glViewport", "glFinish"}).size(), 4u);
}

// Attached but not logging (log flags zero), the draws only do what has an effect there: they
// are counted, the skip switches drop them and armed overrides go into the driver before them;
// nothing is recorded, timed or numbered (the draw number names recorded and timed draws only).
TEST_F(Gl2Draw, WithoutLogFlagsDrawsAreCountedDroppedAndOverriddenButNotNumbered) {
  // Ends the capture so that the log flags can drop to zero. The flags are asserted after a new
  // frame because everything this test expects depends on them being zero.
  stopCapture();
  y3dToolsNewFrame(core);
  ASSERT_EQ(y3dToolsGetLogFlags(core), 0u);
  set(&YGL2ToolsLoggingBlock::drawTokens, 1);
  set(&YGL2ToolsLoggingBlock::contextWithDraws, 1);
  set(&YGL2ToolsLoggingBlock::clientArrays, 1);
  // Asks for per-draw timing on purpose. Without it, the absence of timing calls would prove
  // nothing about the log flags.
  __atomic_store_n(&core->active.perDrawMode, uint8_t(1), __ATOMIC_RELAXED);
  // Marking the state and the viewport as known keeps the apply step from reading them from the
  // driver, so the calls seen before a draw are the forced state itself.
  i->saved.snapshotTaken = 1;
  i->saved.viewportKnown = 1;
  // Gives the lifting step something to restore: with blending on for the application, lifting the
  // override must issue glEnable(GL_BLEND).
  i->saved.blendingEnabled = 1;
  // Steps in order, each on top of the one before.
  struct Step {
    const char* what;
    std::function<void()> setUp;
    bool dropped;
    bool exact;  // the driver calls before the draw are `before` exactly, not only among them
    std::vector<DriverCall> before;
  } steps[] = {
      {"nothing asked for", [] {}, false, true, {}},
      {"blending off armed", [&] { set(&YGL2ToolsOverrideBlock::blendingOff, 1), arm(); }, false, false,
       {C("glDisable", {GL_BLEND})}},
      {"blending off in the driver already", [] {}, false, true, {}},
      {"blending off lifted", [&] { set(&YGL2ToolsOverrideBlock::blendingOff, 0), arm(); }, false, false,
       {C("glEnable", {GL_BLEND})}},
      {"skip all GPU work", [&] { set(&YGL2ToolsOverrideBlock::skipAllGPUWork, 1); }, true, true, {}},
      {"draws not fed from buffers",
       [&] {
         set(&YGL2ToolsOverrideBlock::skipAllGPUWork, 0);
         set(&YGL2ToolsOverrideBlock::skipDrawsWithoutBufferAttribs, 1);
       },
       true, false, {}},
  };
  // The steps run again for each kind of draw, so the last step has to be undone at the end of the
  // pass. Otherwise the next draw would begin with a skip switch still on and fail its first step.
  for (const AnyDraw& d : allDraws()) {
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::Message() << d.name << ": " << step.what);
      step.setUp();
      clearTokens();
      clearCalls();
      const uint32_t number = drawNumber();
      const uint64_t counter = drawCounter();
      d.once(h);
      EXPECT_EQ(drawCounter(), counter + 1);
      EXPECT_EQ(drawNumber(), number);
      EXPECT_TRUE(allTokens().empty());
      const std::vector<DriverCall> all = calls();
      const auto draw = std::find_if(all.begin(), all.end(), [&](const DriverCall& k) { return k.name == d.name; });
      EXPECT_EQ(draw == all.end(), step.dropped);
      if (!step.dropped) {
        // The draw has to be the last entry in the list of calls, so its distance from the end is
        // one.
        EXPECT_EQ(all.end() - draw, 1) << "nothing after the draw: no timing, no glFinish";
      }
      // For a dropped draw the search ends at the end of the list, so this holds each driver call
      // that was made. In an exact step with nothing expected, that means the driver was not
      // called at all.
      const std::vector<DriverCall> before(all.begin(), draw);
      if (step.exact) {
        EXPECT_EQ(before, step.before);
      }
      for (const DriverCall& e : step.before) EXPECT_NE(std::find(before.begin(), before.end(), e), before.end()) << e;
    }
    set(&YGL2ToolsOverrideBlock::skipDrawsWithoutBufferAttribs, 0);
  }
}

TEST_F(Gl2Draw, RecordsOfTheSmallShimsFollowTheRule) {
  GLubyte pixel[4];
  shim_glFinish(h);
  shim_glFlush(h);
  shim_glReleaseShaderCompiler(h);
  shim_glReadPixels(h, 1, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  shim_glEnable(h, GL_DITHER);
  shim_glDisable(h, GL_DITHER);
  shim_glHint(h, GL_GENERATE_MIPMAP_HINT, GL_NICEST);
  shim_glBindRenderbuffer(h, GL_RENDERBUFFER, 0);
  // The third argument is neither GL_TRUE nor GL_FALSE. The record is expected to hold 2 as given,
  // not a normalised 1.
  shim_glColorMask(h, GL_TRUE, GL_FALSE, 2, GL_TRUE);
  shim_glCullFace(h, GL_FRONT);
  shim_glDepthFunc(h, GL_LEQUAL);
  shim_glScissor(h, -1, 2, 3, 4);
  shim_glViewport(h, 1, 2, 30, 31);
  shim_glStencilFunc(h, GL_LESS, 1, 0xFF);
  shim_glStencilFuncSeparate(h, GL_BACK, GL_GREATER, 2, 0x0F);
  // Records keep the low 32 bits of the destination pointer, so the expected word is cut down in
  // the same way.
  const uint32_t pixels = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pixel));
  const std::vector<std::pair<uint32_t, Words>> expected = {
      {apiId(YGL2_SLOT_glFinish), {}},
      {apiId(YGL2_SLOT_glFlush), {}},
      {apiId(YGL2_SLOT_glReleaseShaderCompiler), {}},
      {apiId(YGL2_SLOT_glReadPixels), {32, 1, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels}},
      {apiId(YGL2_SLOT_glEnable), {8, GL_DITHER}},
      {apiId(YGL2_SLOT_glDisable), {8, GL_DITHER}},
      {apiId(YGL2_SLOT_glHint), {12, GL_GENERATE_MIPMAP_HINT, GL_NICEST}},
      {apiId(YGL2_SLOT_glBindRenderbuffer), {12, GL_RENDERBUFFER, 0}},
      {apiId(YGL2_SLOT_glColorMask), {20, 1, 0, 2, 1}},
      {apiId(YGL2_SLOT_glCullFace), {8, GL_FRONT}},
      {apiId(YGL2_SLOT_glDepthFunc), {8, GL_LEQUAL}},
      {apiId(YGL2_SLOT_glScissor), {20, 0xFFFFFFFFu, 2, 3, 4}},
      {apiId(YGL2_SLOT_glViewport), {20, 1, 2, 30, 31}},
      {apiId(YGL2_SLOT_glStencilFunc), {16, GL_LESS, 1, 0xFF}},
      {apiId(YGL2_SLOT_glStencilFuncSeparate), {20, GL_BACK, GL_GREATER, 2, 0x0F}},
  };
  std::vector<std::pair<uint32_t, Words>> got;
  for (const auto& t : apiTokens()) {
    Words w;
    // Starts at word 0, so the expected lists begin with the record's size in bytes, such as 8 for
    // one argument. Calls without arguments have no size word either, and give an empty list.
    for (size_t k = 0; k < t.size / 4; ++k) w.push_back(t.word(k));
    got.emplace_back(t.id, w);
  }
  EXPECT_EQ(got, expected);
}

// ---- glFinish, glFlush, glReadPixels, glReleaseShaderCompiler: drops and frames ----

TEST_F(Gl2Draw, FinishAndFlushEndFramesEvenWhenSkipped) {
  // Both calls count as frame ends here, so each case must advance the frame number by two, one
  // step for each call.
  delimiters(Y3D_DELIMIT_GL_FINISH | Y3D_DELIMIT_GL_FLUSH);
  struct Case {
    const char* what;
    // Null stands for the case with no switch set, and is checked before the pointer is used.
    OverrideSwitch skip;
    bool finishRuns, flushRuns;
  } cases[] = {
      {"nothing skipped", nullptr, true, true},
      {"skip glFinish", &YGL2ToolsOverrideBlock::skipFinish, false, true},
      {"skip glFlush", &YGL2ToolsOverrideBlock::skipFlush, true, false},
      {"skip all GPU work", &YGL2ToolsOverrideBlock::skipAllGPUWork, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.skip) set(c.skip, 1);
    clearTokens();
    clearCalls();
    const uint32_t frame = core->frameNumber;
    shim_glFinish(h);
    // Checked between the two calls, so that a glFinish that ends no frame cannot be hidden by a
    // glFlush that ends two.
    EXPECT_EQ(core->frameNumber, frame + 1);
    shim_glFlush(h);
    EXPECT_EQ(core->frameNumber, frame + 2);
    EXPECT_EQ(calls({"glFinish"}).size(), c.finishRuns ? 1u : 0u);
    EXPECT_EQ(calls({"glFlush"}).size(), c.flushRuns ? 1u : 0u);
    std::vector<uint32_t> ids;
    if (c.finishRuns) ids.push_back(0x0405002E);
    if (c.flushRuns) ids.push_back(0x0405002F);
    EXPECT_EQ(y3dtest::tokenIds(apiTokens()), ids);
    if (c.skip) set(c.skip, 0);
  }
  // Bits off: no frame ends.
  delimiters(0);
  // With the delimiter bits cleared, a finish, a flush and a clear all run and the frame number
  // has to stay where it is.
  const uint32_t frame = core->frameNumber;
  shim_glFinish(h);
  shim_glFlush(h);
  shim_glClear(h, GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(core->frameNumber, frame);
}

TEST_F(Gl2Draw, ReadPixelsAndReleaseShaderCompilerAreDropped) {
  // Filled with a value that tells an untouched buffer from one the read wrote to.
  GLubyte pixel[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  set(&YGL2ToolsOverrideBlock::skipReadPixels, 1);
  shim_glReadPixels(h, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  shim_glReleaseShaderCompiler(h);
  // The switch for reading pixels must leave the shader compiler call alone, so that call's record
  // is the single token expected. Skipping all GPU work, further down, drops both.
  EXPECT_EQ(y3dtest::tokenIds(apiTokens()), (std::vector<uint32_t>{0x0405005F}));
  EXPECT_TRUE(calls({"glReadPixels"}).empty());
  EXPECT_EQ(pixel[0], 0xAA) << "nothing read";
  set(&YGL2ToolsOverrideBlock::skipReadPixels, 0);
  set(&YGL2ToolsOverrideBlock::skipAllGPUWork, 1);
  clearTokens();
  clearCalls();
  shim_glReadPixels(h, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  shim_glReleaseShaderCompiler(h);
  EXPECT_TRUE(apiTokens().empty());
  EXPECT_TRUE(calls({"glReadPixels", "glReleaseShaderCompiler"}).empty());
}

// ---- per-draw timing ----

TEST_F(Gl2Draw, PerDrawModeTimesEachDrawAndFinishesIt) {
  // The core's GL monitors are made only while the EGL driver reports a current context.
  void* egl = dlopen((std::string(Y3D_GL2_VENDOR) + "/egl/libEGL_ombrel.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD gives a handle only if the library is already in the process. The hook must belong
  // to the copy in use, and a freshly loaded one would have its own state, so a null result stops
  // the test.
  ASSERT_NE(egl, nullptr);
  auto setEglCurrent = reinterpret_cast<void (*)(void*)>(dlsym(egl, "fake_egl_set_current_context"));
  ASSERT_NE(setEglCurrent, nullptr);
  setEglCurrent(ctx->egl);
  // Selects a counter for the per-draw queue; the same call with 0 in place of the first 1 undoes
  // it at the end of the test.
  y3dToolsMonitorQueueSetCounter(core->perDrawQueue, 1, 1, 5, 1);
  __atomic_store_n(&core->active.perDrawMode, uint8_t(1), __ATOMIC_RELAXED);
  // The monitor calls go to the driver by the core's own entry points: the driver's journal has
  // them in order with the draw.
  auto timedOrder = [&](const char* drawName) {
    // Keeps only the monitor calls, glClear, glFinish and the draw under test, in journal order.
    // Other driver calls, such as queries, therefore do not disturb the exact comparison.
    std::vector<std::string> order;
    for (const auto& e : d().journal())
      if (e.kind == YSTANDIN_GL2_CORE && e.name)
        for (const char* n : {"glBeginPerfMonitorAMD", "glEndPerfMonitorAMD", "glClear", "glFinish", drawName})
          if (strcmp(e.name, n) == 0) order.push_back(e.name);
    return order;
  };
  for (const AnyDraw& draw : allDraws()) {
    SCOPED_TRACE(draw.name);
    // Called before each draw because the expected sequence covers one draw alone; calls left over
    // from the draw before would make it fail.
    d().journalOn(1);
    draw.once(h);
    // The draw sits inside the first begin and end pair, a second pair follows with nothing
    // between its two calls, and glFinish comes last.
    EXPECT_EQ(timedOrder(draw.name), (std::vector<std::string>{"glBeginPerfMonitorAMD", draw.name,
                                                               "glEndPerfMonitorAMD", "glBeginPerfMonitorAMD",
                                                               "glEndPerfMonitorAMD", "glFinish"}));
  }

  // Log flags zero: the draw is not timed and nothing is added.
  stopCapture();
  y3dToolsNewFrame(core);
  // Set again after the new frame, so that the zero log flags are the one reason for the draw not
  // to be timed.
  __atomic_store_n(&core->active.perDrawMode, uint8_t(1), __ATOMIC_RELAXED);
  ASSERT_EQ(y3dToolsGetLogFlags(core), 0u);
  d().journalOn(1);
  clearCalls();
  shim_glClear(h, GL_COLOR_BUFFER_BIT);
  shim_glDrawArrays(h, GL_POINTS, 0, 1);
  EXPECT_EQ(timedOrder("glDrawArrays"), (std::vector<std::string>{"glClear", "glDrawArrays"}));
  y3dToolsMonitorQueueSetCounter(core->perDrawQueue, 0, 1, 5, 1);
  // The hook was given an object of this test's context, so it is cleared before the library
  // handle is released and before that context goes away.
  setEglCurrent(nullptr);
  dlclose(egl);
}

// ---- state shims ----

TEST_F(Gl2Draw, StateShimsKeepTheApplicationsValuesAndWithholdWhatAnOverrideOwns) {
  // A reference, not a copy: the check functions below look at the saved state after the shim has
  // changed it.
  const YGL2ToolsSavedState& s = i->saved;
  struct Case {
    const char* what;
    OverrideSwitch override_;
    std::function<void()> call;
    const char* driverName;
    // True when the call stops in the layer, with neither a driver call nor a record. The
    // application's value must be kept in both cases.
    bool withheld;
    std::function<bool()> kept;
  } cases[] = {
      {"glColorMask under colour writes off", &YGL2ToolsOverrideBlock::colorWritesOff,
       [&] { shim_glColorMask(h, 1, 0, 1, 0); }, "glColorMask", true,
       [&] { return s.colorWriteMask[0] == 1 && s.colorWriteMask[1] == 0 && s.colorWriteMask[3] == 0; }},
      {"glCullFace under cull front", &YGL2ToolsOverrideBlock::cullFront, [&] { shim_glCullFace(h, GL_FRONT_AND_BACK); },
       "glCullFace", true, [&] { return s.cullFaceMode == GL_FRONT_AND_BACK; }},
      {"glCullFace under cull front and back", &YGL2ToolsOverrideBlock::cullFrontAndBack,
       [&] { shim_glCullFace(h, GL_BACK); }, "glCullFace", true, [&] { return s.cullFaceMode == GL_BACK; }},
      {"glCullFace under culling off", &YGL2ToolsOverrideBlock::cullingOff, [&] { shim_glCullFace(h, GL_FRONT); },
       "glCullFace", false, [&] { return s.cullFaceMode == GL_FRONT; }},
      {"glDepthFunc under depth GL_NEVER", &YGL2ToolsOverrideBlock::depthFuncNever,
       [&] { shim_glDepthFunc(h, GL_GREATER); }, "glDepthFunc", true, [&] { return s.depthFunc == GL_GREATER; }},
      {"glDepthFunc under depth test off", &YGL2ToolsOverrideBlock::depthTestOff,
       [&] { shim_glDepthFunc(h, GL_EQUAL); }, "glDepthFunc", false, [&] { return s.depthFunc == GL_EQUAL; }},
      {"glEnable(GL_BLEND) under blending off", &YGL2ToolsOverrideBlock::blendingOff,
       [&] { shim_glEnable(h, GL_BLEND); }, "glEnable", true, [&] { return s.blendingEnabled == 1; }},
      {"glDisable(GL_DEPTH_TEST) under depth GL_NEVER", &YGL2ToolsOverrideBlock::depthFuncNever,
       [&] { shim_glDisable(h, GL_DEPTH_TEST); }, "glDisable", true, [&] { return s.depthTestEnabled == 0; }},
      {"glEnable(0x8823) under write-only rendering", &YGL2ToolsOverrideBlock::writeOnlyRendering,
       [&] { shim_glEnable(h, 0x8823); }, "glEnable", true, [&] { return s.writeOnlyRenderingEnabled == 1; }},
      {"glEnable(GL_CULL_FACE) under cull back only", &YGL2ToolsOverrideBlock::cullBack,
       [&] { shim_glEnable(h, GL_CULL_FACE); }, "glEnable", false, [&] { return s.cullingEnabled == 1; }},
      {"glScissor under scissor 1x1", &YGL2ToolsOverrideBlock::scissor1x1, [&] { shim_glScissor(h, 1, 2, 3, 4); },
       "glScissor", false, [&] { return s.scissorBox[0] == 1 && s.scissorBox[3] == 4; }},
      {"glViewport under viewport 1x1", &YGL2ToolsOverrideBlock::viewport1x1, [&] { shim_glViewport(h, 5, 6, 7, 8); },
       "glViewport", false, [&] { return s.viewport[0] == 5 && s.viewport[3] == 8; }},
      {"glStencilFuncSeparate(GL_FRONT_AND_BACK)", nullptr,
       [&] { shim_glStencilFuncSeparate(h, GL_FRONT_AND_BACK, GL_EQUAL, 3, 0x7); }, "glStencilFuncSeparate", false,
       [&] {
         // Index 0 is the front face and 1 the back. The next case, which changes the back face
         // alone, expects to find the GL_EQUAL set here still at index 0, so these two cases
         // depend on their order.
         return s.stencilFunc[0] == GL_EQUAL && s.stencilFunc[1] == GL_EQUAL && s.stencilRef[0] == 3 &&
                s.stencilRef[1] == 3 && s.stencilValueMask[0] == 7 && s.stencilValueMask[1] == 7;
       }},
      {"glStencilFuncSeparate(GL_BACK) under stencil GL_NEVER", &YGL2ToolsOverrideBlock::stencilFuncNever,
       [&] { shim_glStencilFuncSeparate(h, GL_BACK, GL_LESS, 9, 0x3); }, "glStencilFuncSeparate", false,
       [&] { return s.stencilFunc[0] == GL_EQUAL && s.stencilFunc[1] == GL_LESS && s.stencilRef[1] == 9; }},
      {"glStencilFunc sets both faces", nullptr, [&] { shim_glStencilFunc(h, GL_GEQUAL, 4, 0x1); }, "glStencilFunc",
       false, [&] { return s.stencilFunc[0] == GL_GEQUAL && s.stencilFunc[1] == GL_GEQUAL && s.stencilRef[1] == 4; }},
      {"glHint of the compression hint under its override", &YGL2ToolsOverrideBlock::fastestTextureCompressionHint,
       [&] { shim_glHint(h, 0x84EF, GL_NICEST); }, "glHint", false,
       [&] { return s.textureCompressionHint == GL_NICEST; }},
  };
  // The cases run on one context and the saved state carries over from one to the next; the
  // override and the recorded calls are put back for each.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.override_) set(c.override_, 1);
    set(&YGL2ToolsOverrideBlock::overridesChanged, 0);
    clearTokens();
    clearCalls();
    c.call();
    EXPECT_TRUE(c.kept()) << "the application's value is kept";
    EXPECT_EQ(calls({c.driverName}).size(), c.withheld ? 0u : 1u);
    EXPECT_EQ(apiTokens().size(), c.withheld ? 0u : 1u);
    // A call that reaches the driver while an override owns its state lifts it: the next clear or
    // draw forces it again.
    const bool lifts = !c.withheld && c.override_ && c.override_ != &YGL2ToolsOverrideBlock::cullingOff &&
                       c.override_ != &YGL2ToolsOverrideBlock::depthTestOff;
    // Under culling off or depth test off, the mode and function passed on are still the
    // application's own, so nothing forced is disturbed. A glViewport under the 1x1 override does
    // replace the forced box, so the flag must be raised.
    EXPECT_EQ(i->appliedOverrides.overridesChanged, lifts ? 1 : 0);
    if (c.override_) set(c.override_, 0);
  }
}

// ---- the apply step ----

TEST_F(Gl2Draw, ApplyStepIssuesForcedStateOverTheApplicationsInOrder) {
  // The application's state as the layer knows it.
  YGL2ToolsSavedState& s = i->saved;
  // With both flags set the apply step takes these values as they are and reads nothing from the
  // driver, so the list of calls can be compared exactly.
  s.snapshotTaken = 1;
  s.viewportKnown = 1;
  s.cullingEnabled = 1;
  s.cullFaceMode = GL_BACK;
  s.scissorTestEnabled = 0;
  const int32_t box[4] = {1, 2, 3, 4}, view[4] = {5, 6, 7, 8};
  memcpy(s.scissorBox, box, sizeof box);
  memcpy(s.viewport, view, sizeof view);
  s.blendingEnabled = 1;
  s.stencilTestEnabled = 0;
  // The two faces get different functions, references and masks, so that mixing up front and back
  // in the apply step would show.
  s.stencilFunc[0] = GL_LESS;
  s.stencilFunc[1] = GL_GREATER;
  s.stencilRef[0] = 3;
  s.stencilRef[1] = 4;
  s.stencilValueMask[0] = 0x0F;
  s.stencilValueMask[1] = 0xF0;
  s.depthTestEnabled = 1;
  s.depthFunc = GL_LEQUAL;
  // Turns off green alone; the other three channels keep their default of 1, which gives the
  // expected glColorMask of 1, 0, 1, 1.
  s.colorWriteMask[1] = 0;
  s.multisamplingEnabled = 1;
  s.textureCompressionHint = GL_NICEST;
  s.writeOnlyRenderingEnabled = 0;

  // Nothing forced: the application's state alone.
  arm();
  ygl2ToolsApplyStateOverrides(i, 0);
  const std::vector<DriverCall> plain = {
      C("glEnable", {GL_CULL_FACE}),
      C("glCullFace", {GL_BACK}),
      C("glDisable", {GL_SCISSOR_TEST}),
      C("glScissor", {1, 2, 3, 4}),
      C("glViewport", {5, 6, 7, 8}),
      C("glEnable", {GL_BLEND}),
      C("glDisable", {GL_STENCIL_TEST}),
      C("glStencilFuncSeparate", {GL_FRONT, GL_LESS, 3, 0x0F}),
      C("glStencilFuncSeparate", {GL_BACK, GL_GREATER, 4, 0xF0}),
      C("glEnable", {GL_DEPTH_TEST}),
      C("glDepthFunc", {GL_LEQUAL}),
      C("glColorMask", {1, 0, 1, 1}),
      C("glEnable", {0x809D}),
      C("glHint", {0x84EF, GL_NICEST}),
      C("glDisable", {0x8823}),
  };
  // Compares the whole list, so an extra call, a missing one or a changed order all fail. An added
  // piece of forced state has to be added to both full lists.
  EXPECT_EQ(calls(), plain);

  // Everything forced that can be (culling off with cull front: culling on with GL_FRONT).
  for (OverrideSwitch o : {&YGL2ToolsOverrideBlock::cullingOff, &YGL2ToolsOverrideBlock::cullFront,
                           &YGL2ToolsOverrideBlock::scissor1x1, &YGL2ToolsOverrideBlock::viewport1x1,
                           &YGL2ToolsOverrideBlock::blendingOff, &YGL2ToolsOverrideBlock::stencilFuncNever,
                           &YGL2ToolsOverrideBlock::depthFuncNever, &YGL2ToolsOverrideBlock::colorWritesOff,
                           &YGL2ToolsOverrideBlock::multisamplingOff,
                           &YGL2ToolsOverrideBlock::fastestTextureCompressionHint,
                           &YGL2ToolsOverrideBlock::writeOnlyRendering})
    set(o, 1);
  // The apply step runs once for each request, so changed switches have no effect until it is
  // armed again.
  arm();
  clearCalls();
  ygl2ToolsApplyStateOverrides(i, 0);
  // The scissor and stencil tests were off for the application and are turned on here, because a
  // 1x1 box or GL_NEVER does nothing while its test is disabled. The stencil references and masks
  // stay the application's; just the function is replaced.
  EXPECT_EQ(calls(), (std::vector<DriverCall>{
                         C("glEnable", {GL_CULL_FACE}),
                         C("glCullFace", {GL_FRONT}),
                         C("glEnable", {GL_SCISSOR_TEST}),
                         C("glScissor", {0, 0, 1, 1}),
                         C("glViewport", {0, 0, 1, 1}),
                         C("glDisable", {GL_BLEND}),
                         C("glEnable", {GL_STENCIL_TEST}),
                         C("glStencilFuncSeparate", {GL_FRONT, GL_NEVER, 3, 0x0F}),
                         C("glStencilFuncSeparate", {GL_BACK, GL_NEVER, 4, 0xF0}),
                         C("glEnable", {GL_DEPTH_TEST}),
                         C("glDepthFunc", {GL_NEVER}),
                         C("glColorMask", {0, 0, 0, 0}),
                         C("glDisable", {0x809D}),
                         C("glHint", {0x84EF, GL_FASTEST}),
                         C("glEnable", {0x8823}),
                     }));

  // The other cull, stencil and depth rows.
  struct Row {
    const char* what;
    std::vector<OverrideSwitch> on;
    std::vector<DriverCall> expected;  // these calls among the apply step's
  } rows[] = {
      {"culling off alone", {&YGL2ToolsOverrideBlock::cullingOff},
       {C("glDisable", {GL_CULL_FACE}), C("glCullFace", {GL_BACK})}},
      {"front and back wins over back faces",
       {&YGL2ToolsOverrideBlock::cullBack, &YGL2ToolsOverrideBlock::cullFrontAndBack},
       {C("glEnable", {GL_CULL_FACE}), C("glCullFace", {GL_FRONT_AND_BACK})}},
      {"stencil test off", {&YGL2ToolsOverrideBlock::stencilTestOff},
       {C("glDisable", {GL_STENCIL_TEST}), C("glStencilFuncSeparate", {GL_FRONT, GL_LESS, 3, 0x0F})}},
      {"depth test off", {&YGL2ToolsOverrideBlock::depthTestOff},
       {C("glDisable", {GL_DEPTH_TEST}), C("glDepthFunc", {GL_LEQUAL})}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Clears what the row before, or the block with everything forced, left switched on, so that
    // each row is judged by its own switches.
    i->appliedOverrides = YGL2ToolsOverrideBlock{};
    for (OverrideSwitch o : r.on) set(o, 1);
    arm();
    clearCalls();
    ygl2ToolsApplyStateOverrides(i, 0);
    std::vector<DriverCall> all = calls();
    // Searches for each call without regard to position, since the order is already fixed by the
    // two full lists above.
    for (const DriverCall& e : r.expected) EXPECT_NE(std::find(all.begin(), all.end(), e), all.end()) << e;
  }
}

TEST_F(Gl2Draw, ApplyStepRunsOncePerRequestAndReadsTheViewportOnce) {
  // Marks the state as read but leaves the viewport unknown, so that one glGetIntegerv is the sole
  // query the apply step has to make.
  i->saved.snapshotTaken = 1;
  i->saved.viewportKnown = 0;
  // Set behind the layer's back, so the layer can learn these numbers only by asking the driver.
  g_real.glViewport(h, 3, 4, 10, 11);
  set(&YGL2ToolsOverrideBlock::blendingOff, 1);
  arm();
  shim_glDrawArrays(h, GL_POINTS, 0, 1);
  shim_glDrawArrays(h, GL_POINTS, 0, 1);
  shim_glClear(h, GL_COLOR_BUFFER_BIT);
  std::vector<std::string> names;
  for (const DriverCall& c : calls()) names.push_back(c.name);
  // One set of apply calls before the first draw, the unknown viewport read once on the way.
  EXPECT_EQ(names, (std::vector<std::string>{"glDisable", "glCullFace", "glDisable", "glScissor", "glGetIntegerv",
                                             "glViewport", "glDisable", "glDisable", "glStencilFuncSeparate",
                                             "glStencilFuncSeparate", "glDisable", "glDepthFunc", "glColorMask",
                                             "glDisable", "glHint", "glDisable", "glDrawArrays", "glDrawArrays",
                                             "glClear"}));
  EXPECT_EQ(calls({"glGetIntegerv"})[0].args[0], static_cast<uint64_t>(GL_VIEWPORT));
  // The viewport that was read is written back unchanged. An apply step that skipped the read
  // would have pushed other numbers over the application's 3, 4, 10, 11.
  EXPECT_EQ(calls({"glViewport"}), (std::vector<DriverCall>{C("glViewport", {3, 4, 10, 11})}));
}

// Shims selected by an attach alone: the state never was read at a connect. The first apply
// reads it, so the overrides go over the application's own state and not over the defaults.
TEST_F(Gl2Draw, AttachWithoutConnectNeverPushesDefaultsOverTheApplication) {
  // On a fresh context each: with or without an application call withheld before the first apply.
  for (bool withheldFirst : {false, true}) {
    SCOPED_TRACE(withheldFirst ? "a withheld call first" : "the apply first");
    // The order matters: the driver table goes back to the original while the old context still
    // exists, then the context is replaced, both cached pointers are renewed because they referred
    // to the old one, and the recording table is installed again.
    removeRecordingTable(original);
    ctx.reset(new Context);
    ASSERT_TRUE(ctx->makeCurrent());
    i = ctx->instance();
    h = ctx->handle;
    installRecordingTable();
    set(&YGL2ToolsLoggingBlock::apiTokens, 1);
    ASSERT_EQ(i->saved.snapshotTaken, 0);
    // These calls go around the shims, as if the application had made them before the layer was
    // listening. The layer's saved defaults are now wrong, and only a read of the driver can
    // correct them.
    g_real.glEnable(h, GL_DEPTH_TEST);
    g_real.glDepthFunc(h, GL_LEQUAL);
    g_real.glEnable(h, GL_SCISSOR_TEST);
    g_real.glScissor(h, 2, 3, 4, 5);
    g_real.glColorMask(h, GL_TRUE, GL_TRUE, GL_FALSE, GL_TRUE);
    std::vector<int> application = {1, 1, 0, 1};
    if (withheldFirst) {
      // Its value survives the read of the state.
      set(&YGL2ToolsOverrideBlock::colorWritesOff, 1);
      // Withheld because colour writes are forced off: the driver still holds 1, 1, 0, 1 while the
      // layer keeps 0, 1, 1, 1. The read at the first apply must not replace the kept value with
      // the driver's older one.
      shim_glColorMask(h, GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
      application = {0, 1, 1, 1};
    }
    set(&YGL2ToolsOverrideBlock::blendingOff, 1);
    arm();
    shim_glDrawArrays(h, GL_POINTS, 0, 1);
    // Had the first apply used defaults, it would have turned the depth and scissor tests off at
    // this point.
    EXPECT_TRUE(enabled(GL_DEPTH_TEST));
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_TRUE(enabled(GL_SCISSOR_TEST));
    EXPECT_EQ(integers(GL_SCISSOR_BOX), (std::vector<GLint>{2, 3, 4, 5}));
    // The overrides lifted: the application's state.
    set(&YGL2ToolsOverrideBlock::colorWritesOff, 0);
    set(&YGL2ToolsOverrideBlock::blendingOff, 0);
    arm();
    shim_glDrawArrays(h, GL_POINTS, 0, 1);
    // Starts with a value that is neither GL_TRUE nor GL_FALSE, so a query that writes nothing
    // cannot pass for a match.
    GLboolean mask[4] = {9, 9, 9, 9};
    g_real.glGetBooleanv(h, GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(std::vector<int>(mask, mask + 4), application);
    EXPECT_TRUE(enabled(GL_DEPTH_TEST));
    EXPECT_EQ(integers(GL_SCISSOR_BOX), (std::vector<GLint>{2, 3, 4, 5}));
  }
}

// A reset puts the request blocks back to their defaults: the forced state leaves the driver at
// the next clear or draw.
TEST_F(Gl2Draw, ResetLiftsForcedState) {
  i->saved.snapshotTaken = 1;
  i->saved.viewportKnown = 1;
  g_real.glViewport(h, 0, 0, 20, 20);
  // Repeated through the shim so that the layer saves 20x20 as the application's viewport; this is
  // the value the clear after the reset has to bring back.
  shim_glViewport(h, 0, 0, 20, 20);
  set(&YGL2ToolsOverrideBlock::viewport1x1, 1);
  arm();
  shim_glClear(h, GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(integers(GL_VIEWPORT), (std::vector<GLint>{0, 0, 1, 1}));
  // No arm call follows, so the reset itself has to cause the next clear to apply the state once
  // more.
  ygl2ToolsReset(i);
  shim_glClear(h, GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(integers(GL_VIEWPORT), (std::vector<GLint>{0, 0, 20, 20}));
  clearCalls();
  // A further clear must reach the driver alone, which shows that the reset asked for one apply
  // and not for one at every clear.
  shim_glClear(h, GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(calls(), (std::vector<DriverCall>{C("glClear", {GL_COLOR_BUFFER_BIT})})) << "and nothing more after";
}

// ---- forced state on real pixels ----

// A program that fills the viewport with red, drawn through the shims over a blue clear.
class Gl2DrawPixels : public Gl2Draw {
 protected:
  void SetUp() override {
    Gl2Draw::SetUp();
    // A fatal failure in the base SetUp returns from that function only. Without this check the
    // code below would go on with a context that may not exist.
    if (HasFatalFailure()) return;
    auto shader = [&](GLenum kind, const char* text) {
      GLuint s = g_real.glCreateShader(h, kind);
      g_real.glShaderSource(h, s, 1, &text, nullptr);
      g_real.glCompileShader(h, s);
      GLint ok = 0;
      g_real.glGetShaderiv(h, s, GL_COMPILE_STATUS, &ok);
      // EXPECT and not ASSERT, because the ASSERT macros return without a value and this lambda
      // returns the shader name.
      EXPECT_EQ(ok, GL_TRUE);
      return s;
    };
    GLuint vs = shader(GL_VERTEX_SHADER, "attribute vec4 p; void main() { gl_Position = p; }");
    GLuint fs = shader(GL_FRAGMENT_SHADER, "precision mediump float; void main() { gl_FragColor = vec4(1, 0, 0, 1); }");
    program = g_real.glCreateProgram(h);
    g_real.glAttachShader(h, program, vs);
    g_real.glAttachShader(h, program, fs);
    // A bound attribute location takes effect at the next link, so this has to come before
    // glLinkProgram. The vertex pointer set further down relies on location 0.
    g_real.glBindAttribLocation(h, program, 0, "p");
    g_real.glLinkProgram(h, program);
    GLint linked = 0;
    g_real.glGetProgramiv(h, program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);
    // Deleting an attached shader only marks it; it lives on until the program lets go of it, so
    // deleting the program in TearDown frees all three.
    g_real.glDeleteShader(h, vs);
    g_real.glDeleteShader(h, fs);
    g_real.glUseProgram(h, program);
    // No buffer is bound, so the driver keeps this address and reads it at each draw. The array is
    // a static member and therefore outlives them.
    g_real.glVertexAttribPointer(h, 0, 2, GL_FLOAT, GL_FALSE, 0, kTriangle);
    g_real.glEnableVertexAttribArray(h, 0);
    g_real.glClearColor(h, 0, 0, 1, 1);
  }
  void TearDown() override {
    // Needs a live context, so it runs before the base class takes the context down. The name is
    // still 0 if SetUp stopped early.
    if (program) g_real.glDeleteProgram(h, program);
    Gl2Draw::TearDown();
  }
  // Clear, draw, read the centre pixel.
  uint32_t frame() {
    // The clear and the draw go through the shims, which is where pending overrides are applied;
    // the pixel is read through g_real so that the read is not subject to the layer.
    shim_glClear(h, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    shim_glDrawArrays(h, GL_TRIANGLES, 0, 3);
    uint8_t rgba[4] = {0, 0, 0, 0};
    g_real.glReadPixels(h, kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Packs red into the top byte and alpha into the lowest: 255, 0, 0, 255 becomes 0xFF0000FF,
    // the value of kRed.
    return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
  }
  // One oversized triangle: the edge from (3, -1) to (-1, 3) passes through (1, 1), so the whole
  // viewport is covered.
  static constexpr float kTriangle[6] = {-1, -1, 3, -1, -1, 3};
  static constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0x00FF00FF, kBlue = 0x0000FFFF;
  GLuint program = 0;
};
// Before C++17 a static constexpr array whose address is used needs this definition outside the
// class; from C++17 on the declaration in the class is enough and this line is merely allowed.
constexpr float Gl2DrawPixels::kTriangle[6];

TEST_F(Gl2DrawPixels, ForcedStateChangesThePixelsAndGoesAwayWhenLifted) {
  auto request = [&](uint32_t number, uint32_t value) {
    // The number fills the low half of the request id, so 0x32 is sent as 0x04020032. The new
    // frame after it is part of each request, and the steps below rely on it.
    decode(token(0x04020000u | number, {value}, ctx->id()));
    y3dToolsNewFrame(core);
  };
  request(0x01, 1);  // connect: the application's state is read
  ASSERT_EQ(i->connectApplied, 1);
  EXPECT_EQ(frame(), kRed);
  struct Experiment {
    const char* what;
    uint32_t request;
    // A frame that clears but does not draw leaves blue. One whose clear misses the centre as well
    // leaves the green painted beforehand: a scissor limits glClear, whereas a viewport does not,
    // so the two 1x1 experiments differ.
    uint32_t forced;  // the centre pixel while it is on
  } experiments[] = {
      {"depth function GL_NEVER", 0x32, kBlue},
      {"colour writes off", 0x33, kGreen},  // the clear does not write either
      {"cull front and back", 0x2B, kBlue},
      {"viewport 1x1", 0x2D, kBlue},
      {"scissor 1x1", 0x2C, kGreen},
  };
  for (const Experiment& e : experiments) {
    SCOPED_TRACE(e.what);
    // Confirms that the experiment before left nothing behind, so a wrong colour further down
    // belongs to this one.
    EXPECT_EQ(frame(), kRed);
    request(e.request, 1);
    // Green under the forced frame: what a frame that writes nothing leaves.
    g_real.glClearColor(h, 0, 1, 0, 1);
    // Goes around the shim, so the override just requested has not yet reached the driver and the
    // green covers the whole surface. Through the shim, colour writes off would already block it.
    g_real.glClear(h, GL_COLOR_BUFFER_BIT);
    g_real.glClearColor(h, 0, 0, 1, 1);
    const uint32_t forced = frame();
    EXPECT_EQ(forced, e.forced);
    // The application's own calls while forced change nothing of the experiment.
    d().glDepthFunc(GL_ALWAYS);
    d().glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    d().glViewport(0, 0, kSize, kSize);
    d().glScissor(0, 0, kSize, kSize);
    d().glDisable(GL_CULL_FACE);
    // Some of these calls are withheld, while the viewport and scissor ones do reach the driver.
    // In that case the next clear has to force the 1x1 box again for the pixel to stay the same.
    EXPECT_EQ(frame(), forced);
    request(e.request, 0);
    EXPECT_EQ(frame(), kRed);
  }
  // Disconnect: the application's state, as it set it, is the driver's.
  request(0x01, 0);
  // GL_ALWAYS was last set while experiments were running, partly withheld from the driver.
  // Finding it there now shows that the saved values were handed back, not those from the time of
  // the connect.
  EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_ALWAYS);
  EXPECT_EQ(integers(GL_VIEWPORT), (std::vector<GLint>{0, 0, kSize, kSize}));
  EXPECT_FALSE(enabled(GL_CULL_FACE));
  EXPECT_EQ(frame(), kRed);
}

}  // namespace

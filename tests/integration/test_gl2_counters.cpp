// The stand-in GL ES 2/3 driver's counters, through its exports: the AMD-style performance
// monitors count what the context submits between begin and end and answer within the caller's
// buffer; the GPU-scope calls sample the same counters per slice and keep their data inside the
// buffer they are given; the driver calls the tools library's driver-time profile around its work.
//
// Contexts are made with Mesa's EGL (surfaceless, pbuffers) and handed to the driver as the
// stand-in EGL driver does. The driver's tools library is a recording one (counters_profile_tools).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../support/gl2_standin_library.h"
#include "counters_profile_tools.h"

#ifndef Y3D_COUNTERS_DRIVER
#error "Y3D_COUNTERS_DRIVER: the driver build beside the recording tools library"
#endif

namespace {

using Egl = y3dtest::SurfacelessEgl;

// The driver: its public GL entry points, the exports the tools library's core calls (context
// handle first) and the context calls of the EGL driver.
struct Driver : y3dtest::Gl2StandinLibrary {
  // The pointers start null and the constructor fills them in by symbol name, so no test may call
  // through one before ok() has been checked.
  void (*glDrawArrays)(GLenum, GLint, GLsizei) = nullptr;
  void (*glDrawArraysInstanced)(GLenum, GLint, GLsizei, GLsizei) = nullptr;
  void (*glDrawElements)(GLenum, GLsizei, GLenum, const void*) = nullptr;
  void (*glBufferData)(GLenum, GLsizeiptr, const void*, GLenum) = nullptr;
  void (*glBindBuffer)(GLenum, GLuint) = nullptr;
  void (*glGenBuffers)(GLsizei, GLuint*) = nullptr;
  void (*glTexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
  void (*glBindTexture)(GLenum, GLuint) = nullptr;
  void (*glGenTextures)(GLsizei, GLuint*) = nullptr;
  void (*glClear)(GLbitfield) = nullptr;
  void (*glFinish)() = nullptr;
  void (*glEnable)(GLenum) = nullptr;
  GLenum (*glGetError)() = nullptr;
  const GLubyte* (*glGetString)(GLenum) = nullptr;
  void (*getInfo)(void*, unsigned, unsigned, unsigned, void*) = nullptr;
  void (*gen)(void*, int, unsigned*) = nullptr;
  void (*del)(void*, int, unsigned*) = nullptr;
  // The unsigned char is 1 to add counters. The arguments after it are the group, the length of
  // the list and the list itself.
  void (*select)(void*, unsigned, unsigned char, unsigned, int, unsigned*) = nullptr;
  void (*begin)(void*, unsigned) = nullptr;
  void (*end)(void*, unsigned) = nullptr;
  // The int is the room in the caller's buffer in bytes, not in words, and the last pointer
  // receives the number of bytes written.
  void (*data)(void*, unsigned, unsigned, int, unsigned*, int*) = nullptr;
  void (*groups)(void*, GLint*, GLsizei, GLuint*) = nullptr;
  void (*groupString)(void*, GLuint, GLsizei, GLsizei*, GLchar*) = nullptr;
  void (*counterString)(void*, GLuint, GLuint, GLsizei, GLsizei*, GLchar*) = nullptr;
  // The two scope calls report success differently: scopeData returns the bytes it wrote, with 0
  // for nothing written, while scopeSet returns 0 on success and -1 when it refuses.
  int (*scopeData)(void*, void*, unsigned, unsigned) = nullptr;
  int (*scopeSet)(void*, unsigned char, const char*, unsigned, unsigned*) = nullptr;
  const char* (*scopePhase)(void*, unsigned) = nullptr;
  void* tools = nullptr;
  uint32_t (*profileCount)() = nullptr;
  int (*profileRead)(uint32_t, counters_profile_call*) = nullptr;
  void (*profileReset)() = nullptr;
  void (*profileSetTimed)(uint8_t) = nullptr;

  // When the driver cannot be opened this returns early and leaves tools null, so ok() is false
  // and the fixture stops there instead of calling through null pointers.
  Driver() : Gl2StandinLibrary(Y3D_COUNTERS_DRIVER) {
    if (!library) return;
    find(&glDrawArrays, "glDrawArrays");
    find(&glDrawArraysInstanced, "glDrawArraysInstanced");
    find(&glDrawElements, "glDrawElements");
    find(&glBufferData, "glBufferData");
    find(&glBindBuffer, "glBindBuffer");
    find(&glGenBuffers, "glGenBuffers");
    find(&glTexImage2D, "glTexImage2D");
    find(&glBindTexture, "glBindTexture");
    find(&glGenTextures, "glGenTextures");
    find(&glClear, "glClear");
    find(&glFinish, "glFinish");
    find(&glEnable, "glEnable");
    find(&glGetError, "glGetError");
    find(&glGetString, "glGetString");
    find(&getInfo, "core_glGetPerfMonitorCounterInfoAMD");
    find(&gen, "core_glGenPerfMonitorsAMD");
    find(&del, "core_glDeletePerfMonitorsAMD");
    find(&select, "core_glSelectPerfMonitorCountersAMD");
    find(&begin, "core_glBeginPerfMonitorAMD");
    find(&end, "core_glEndPerfMonitorAMD");
    find(&data, "core_glGetPerfMonitorCounterDataAMD");
    find(&groups, "core_glGetPerfMonitorGroupsAMD");
    find(&groupString, "core_glGetPerfMonitorGroupStringAMD");
    find(&counterString, "core_glGetPerfMonitorCounterStringAMD");
    find(&scopeData, "core_glGetGpuScopeCounterDataTSVR");
    find(&scopeSet, "core_glSetGpuScopeCounterTSVR");
    find(&scopePhase, "core_glGetGpuScopePhaseInfoTSVR");
    // dlopen returns the copy already loaded when the path names the same file, so these functions
    // can read what the driver's own calls recorded. A second copy would have its own, empty
    // recording.
    tools = dlopen(Y3D_COUNTERS_TOOLS, RTLD_NOW | RTLD_LOCAL);
    if (tools) {
      find(&profileCount, "countersProfileCount", tools);
      find(&profileRead, "countersProfileRead", tools);
      find(&profileReset, "countersProfileReset", tools);
      find(&profileSetTimed, "countersProfileSetTimed", tools);
    }
  }
  bool ok() const {
    return complete && tools;
  }
  // Takes a snapshot: the count is read once and sizes the vector, then each call is copied out by
  // index. Calls recorded afterwards do not appear in it, so tests read it after their last GL
  // call.
  std::vector<counters_profile_call> profile() const {
    std::vector<counters_profile_call> all(profileCount());
    for (uint32_t i = 0; i < all.size(); ++i) profileRead(i, &all[i]);
    return all;
  }
};

// The static is built on first use and shared by all tests in the process. State inside the driver
// or the tools library therefore outlives a test, while each test binds a context of its own.
Driver& driver() {
  static Driver d;
  return d;
}

struct Entry {
  uint32_t group, counter;
  GLenum type;
  uint64_t value;  // u32, u64 or the bits of a float
  // Reads the low 32 bits of value as a float, which means something only for the GL_FLOAT and
  // GL_PERCENTAGE_AMD entries. The memcpy reinterprets the bits where a cast would convert the
  // number.
  float f() const {
    float v;
    uint32_t bits = static_cast<uint32_t>(value);
    memcpy(&v, &bits, 4);
    return v;
  }
};

class Gl2Counters : public ::testing::Test {
 protected:
  Driver& d = driver();
  y3dtest::Gl2StandinContext current;
  void* ctx = nullptr;

  // A failed ASSERT here skips the test body, but GoogleTest still runs TearDown, so unbind is
  // also reached when bind did not succeed.
  void SetUp() override {
    Egl& e = Egl::es3Pbuffers();
    ASSERT_TRUE(e.display != EGL_NO_DISPLAY && e.config) << "Mesa's surfaceless EGL is not usable";
    ASSERT_TRUE(d.ok()) << dlerror();
    ASSERT_TRUE(current.bind(d, 3, 16));
    ctx = current.handle;
    // This comes after bind so that calls recorded while the context was being set up, or by an
    // earlier test, are dropped. The profile tests compare the whole recording from its first
    // call.
    d.profileReset();
  }
  void TearDown() override { current.unbind(d); }

  // Selects counters 0 to 3 of group 0 and 0 to 2 of group 1, which gives the seven entries the
  // tests expect. The caller owns the name and deletes it with del.
  unsigned monitorWithAll() {
    unsigned name = 0;
    d.gen(ctx, 1, &name);
    unsigned commands[] = {0, 1, 2, 3}, time[] = {0, 1, 2};
    d.select(ctx, name, 1, 0, 4, commands);
    d.select(ctx, name, 1, 1, 3, time);
    return name;
  }
  // The monitor's result, read with a buffer of room bytes (all of it when room is negative).
  std::vector<Entry> result(unsigned name, int room = -1, int* written = nullptr) {
    unsigned size = 0;
    int w = 0;
    d.data(ctx, name, GL_PERFMON_RESULT_SIZE_AMD, 4, &size, &w);
    EXPECT_EQ(w, 4);
    const int ask = room < 0 ? static_cast<int>(size) : room;
    // The buffer is 64 bytes longer than the full result and filled with 0xEE, so that writes past
    // the allowed room land in memory the test owns and show up as changed bytes.
    std::vector<uint8_t> raw(static_cast<size_t>(size) + 64, 0xEE);
    d.data(ctx, name, GL_PERFMON_RESULT_AMD, ask, reinterpret_cast<unsigned*>(raw.data()), &w);
    if (written) *written = w;
    EXPECT_LE(w, ask);
    // Every byte after the reported count must still be 0xEE. This covers the guard bytes as well
    // as room that was offered but too small for another whole entry.
    for (size_t i = static_cast<size_t>(w); i < raw.size(); ++i) EXPECT_EQ(raw[i], 0xEE) << "byte " << i;
    std::vector<Entry> entries;
    // Entries are packed with no padding: 4 bytes of group, 4 of counter, then the value. A result
    // of 12 bytes gives one entry with a 4-byte value and then stops, since 12 + 8 is more than
    // 12.
    for (int at = 0; at + 8 <= w;) {
      Entry e{};
      memcpy(&e.group, &raw[at], 4);
      memcpy(&e.counter, &raw[at + 4], 4);
      // The result does not carry the value's type, so it is asked for here. The type sets the
      // step to the next entry, and a wrong one would shift everything parsed after it.
      d.getInfo(ctx, e.group, e.counter, GL_COUNTER_TYPE_AMD, &e.type);
      const int bytes = e.type == GL_UNSIGNED_INT64_AMD ? 8 : 4;
      // A 4-byte value fills only the low half of the field on a little-endian machine. The entry
      // was zeroed first, so the high half stays 0 and value can be compared directly.
      memcpy(&e.value, &raw[at + 8], static_cast<size_t>(bytes));
      at += 8 + bytes;
      entries.push_back(e);
    }
    return entries;
  }
};

TEST_F(Gl2Counters, MonitorCountsWhatTheContextSubmitsBetweenBeginAndEnd) {
  unsigned name = monitorWithAll();
  GLuint buffer = 0, texture = 0;
  d.glGenBuffers(1, &buffer);
  d.glGenTextures(1, &texture);
  std::vector<uint8_t> bytes(256, 1);
  d.glDrawArrays(GL_TRIANGLES, 0, 3);  // before the begin: not counted
  d.begin(ctx, name);
  d.glBindBuffer(GL_ARRAY_BUFFER, buffer);
  // Uploads add up to 164 bytes: 100 here, none for the null pointer on the next call, and 4 x 4
  // texels of 4 bytes, which is 64, for the texture.
  d.glBufferData(GL_ARRAY_BUFFER, 100, bytes.data(), GL_STATIC_DRAW);
  d.glBufferData(GL_ARRAY_BUFFER, 50, nullptr, GL_STATIC_DRAW);  // no data handed over
  d.glBindTexture(GL_TEXTURE_2D, texture);
  d.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());  // 64 bytes
  d.glDrawArrays(GL_TRIANGLES, 0, 6);                // 6 vertices, 2 triangles
  d.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);           // 4, 2
  d.glDrawArraysInstanced(GL_TRIANGLES, 0, 3, 5);    // 15, 5
  d.glBindBuffer(GL_ARRAY_BUFFER, 0);
  static const GLushort indices[] = {0, 1, 1, 2};
  // The indices are read from the program's memory, yet their 8 bytes are not part of the expected
  // upload total. Over the four counted draws the vertices are 6 + 4 + 15 + 4 = 29 and the
  // primitives 2 + 2 + 5 + 2 = 11.
  d.glDrawElements(GL_LINES, 4, GL_UNSIGNED_SHORT, indices);  // 4, 2
  d.glDrawArrays(GL_TRIANGLES, 0, 0);                // an empty draw submits nothing
  d.glFinish();
  d.end(ctx, name);
  d.glDrawArrays(GL_TRIANGLES, 0, 3);  // after the end: not counted

  unsigned available = 0;
  int w = 0;
  d.data(ctx, name, GL_PERFMON_RESULT_AVAILABLE_AMD, 4, &available, &w);
  EXPECT_EQ(available, 1u);
  std::vector<Entry> entries = result(name);
  // This has to be an ASSERT because the checks below index all seven entries.
  ASSERT_EQ(entries.size(), 7u);
  struct Expect {
    uint32_t group, counter;
    GLenum type;
  } const expected[] = {{0, 0, GL_UNSIGNED_INT},        {0, 1, GL_UNSIGNED_INT64_AMD}, {0, 2, GL_UNSIGNED_INT64_AMD},
                        {0, 3, GL_UNSIGNED_INT64_AMD},  {1, 0, GL_UNSIGNED_INT64_AMD}, {1, 1, GL_FLOAT},
                        {1, 2, GL_PERCENTAGE_AMD}};
  // The order is part of what is checked: by group, then by counter, as they were selected.
  for (size_t k = 0; k < 7; ++k) {
    EXPECT_EQ(entries[k].group, expected[k].group) << k;
    EXPECT_EQ(entries[k].counter, expected[k].counter) << k;
    EXPECT_EQ(entries[k].type, expected[k].type) << k;
  }
  EXPECT_EQ(entries[0].value, 4u) << "draw calls";
  EXPECT_EQ(entries[1].value, 29u) << "vertices";
  EXPECT_EQ(entries[2].value, 11u) << "primitives";
  EXPECT_EQ(entries[3].value, 164u) << "bytes uploaded";
  EXPECT_GT(entries[4].value, 0u) << "elapsed ns";
  // The one-minute limit catches an absolute clock reading returned in place of the difference
  // between begin and end.
  EXPECT_LT(entries[4].value, 60ull * 1000000000ull);
  EXPECT_GT(entries[5].f(), 0.0f) << "CPU ms in the driver (a glFinish and uploads ran)";
  EXPECT_GE(entries[6].f(), 0.0f);
  EXPECT_LE(entries[6].f(), 100.0f);

  // A second round on the same monitor starts from zero.
  d.begin(ctx, name);
  // Seven points are one draw, 7 vertices and 7 primitives. Totals left over from the first round
  // would show as 5 draws and 36 vertices.
  d.glDrawArrays(GL_POINTS, 0, 7);
  d.end(ctx, name);
  entries = result(name);
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[0].value, 1u);
  EXPECT_EQ(entries[1].value, 7u);
  EXPECT_EQ(entries[2].value, 7u);
  EXPECT_EQ(entries[3].value, 0u);
  d.del(ctx, 1, &name);
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// What one call submits, read as the difference of a monitor's begin and end.
TEST_F(Gl2Counters, WhatADrawOrAnUploadSubmits) {
  unsigned name = monitorWithAll();
  // Runs one call between begin and end on the shared monitor and returns the group 0 values by
  // counter number. It relies on begin restarting the counts, so no measurement carries over into
  // the next.
  auto measure = [&](const std::function<void()>& call) {
    d.begin(ctx, name);
    call();
    d.end(ctx, name);
    // Some of the measured calls are ones GL rejects, such as the upload with type 0x1234. Their
    // errors are drained here so that they do not stay pending for later calls.
    while (d.glGetError() != GL_NO_ERROR) {
    }
    std::map<uint32_t, uint64_t> got;
    for (const Entry& e : result(name))
      if (e.group == 0) got[e.counter] = e.value;
    return got;
  };
  // Primitives are whole ones only: 7 vertices as GL_TRIANGLES make 2 and leave one over, and a
  // fan of 2 makes none. The draw and all its vertices still count in those cases.
  struct Mode {
    GLenum mode;
    GLsizei count;
    uint64_t primitives;
  } const modes[] = {{GL_POINTS, 5, 5},         {GL_LINES, 5, 2},          {GL_LINE_STRIP, 5, 4},
                     {GL_LINE_STRIP, 1, 0},     {GL_LINE_LOOP, 5, 5},      {GL_LINE_LOOP, 1, 0},
                     {GL_TRIANGLES, 7, 2},      {GL_TRIANGLE_STRIP, 5, 3}, {GL_TRIANGLE_FAN, 5, 3},
                     {GL_TRIANGLE_FAN, 2, 0}};
  for (const Mode& m : modes) {
    auto got = measure([&] { d.glDrawArrays(m.mode, 0, m.count); });
    EXPECT_EQ(got[0], 1u) << std::hex << m.mode << " " << m.count;
    EXPECT_EQ(got[1], static_cast<uint64_t>(m.count)) << std::hex << m.mode;
    EXPECT_EQ(got[2], m.primitives) << std::hex << m.mode << std::dec << " of " << m.count;
  }
  GLuint texture = 0;
  d.glGenTextures(1, &texture);
  d.glBindTexture(GL_TEXTURE_2D, texture);
  // Room for the largest upload below: 2 x 3 texels of four floats, 96 bytes.
  std::vector<uint8_t> texels(2 * 3 * 16, 0);
  // The byte count follows the format and type passed in, even where GL may refuse them beside the
  // GL_RGBA internal format. Rows are counted without alignment padding: GL_RGB bytes give 3 x 6 =
  // 18, although a 6-byte row would be padded to 8 under the default unpack alignment. An unknown
  // type counts as 0.
  struct Upload {
    GLenum format, type;
    uint64_t bytes;  // of 2 x 3 texels
  } const uploads[] = {{GL_RGBA, GL_UNSIGNED_BYTE, 24},         {GL_RGB, GL_UNSIGNED_BYTE, 18},
                       {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 12},   {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 12},
                       {GL_RGBA, GL_FLOAT, 96},                 {GL_RGBA, GL_HALF_FLOAT, 48},
                       {GL_RGBA, 0x1234, 0}};
  for (const Upload& u : uploads) {
    auto got = measure([&] { d.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 3, 0, u.format, u.type, texels.data()); });
    EXPECT_EQ(got[3], u.bytes) << std::hex << u.format << " " << u.type;
    EXPECT_EQ(got[0], 0u);
  }
  auto got = measure([&] { d.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  EXPECT_EQ(got[3], 0u) << "no data from the program";
  d.del(ctx, 1, &name);
}

TEST_F(Gl2Counters, ResultsAreWrittenOnlyWithinTheCallersBuffer) {
  unsigned name = monitorWithAll();
  d.begin(ctx, name);
  d.glDrawArrays(GL_TRIANGLES, 0, 3);
  d.end(ctx, name);
  unsigned size = 0;
  int w = 0;
  d.data(ctx, name, GL_PERFMON_RESULT_SIZE_AMD, 4, &size, &w);
  EXPECT_EQ(size, 100u) << "entries of 8 bytes and a value: 4 + 3 x 8 for the commands, 8 + 4 + 4 for time";
  // Whole entries only: the room decides how many.
  struct Case {
    // The cases sit on either side of entry boundaries. The first entry takes 12 bytes and the
    // second 16, so 27 bytes hold one and 28 hold two. With 99 bytes the last 12-byte entry is
    // left out and 88 are written.
    int room;
    int written;
    size_t entries;
  } const cases[] = {{0, 0, 0}, {11, 0, 0}, {12, 12, 1}, {27, 12, 1}, {28, 28, 2},
                     {99, 88, 6}, {100, 100, 7}};
  for (const Case& c : cases) {
    int written = -1;
    std::vector<Entry> entries = result(name, c.room, &written);
    EXPECT_EQ(written, c.written) << "room " << c.room;
    EXPECT_EQ(entries.size(), c.entries) << "room " << c.room;
  }
  // A running or never-ended monitor has no result.
  d.begin(ctx, name);
  // Starting at -1 shows that the driver really stores 0. The size query inside result() still
  // answers 4 bytes while the monitor runs; only the result itself is empty.
  int written = -1;
  EXPECT_TRUE(result(name, static_cast<int>(size), &written).empty());
  EXPECT_EQ(written, 0);
  d.end(ctx, name);
  d.del(ctx, 1, &name);
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Gl2Counters, BadMonitorCallsAreRefusedWithTheirErrors) {
  unsigned name = 0;
  d.gen(ctx, 1, &name);
  // badCounter mixes a valid counter with an invalid one, so a driver that took the list item by
  // item would leave counter 0 selected and fail the size check at the end.
  unsigned ok[] = {0}, badCounter[] = {0, 4}, timeBad[] = {3};
  unsigned unknown = name + 100;
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
  } const cases[] = {
      // What the driver does not have is refused without an error of the program's.
      {"select in an unknown group", [&] { d.select(ctx, name, 1, 2, 1, ok); }, GL_NO_ERROR},
      {"select an unknown counter (the whole list is refused)", [&] { d.select(ctx, name, 1, 0, 2, badCounter); },
       GL_NO_ERROR},
      {"select counter 3 of the time group", [&] { d.select(ctx, name, 1, 1, 1, timeBad); }, GL_NO_ERROR},
      {"select a negative count", [&] { d.select(ctx, name, 1, 0, -1, ok); }, GL_INVALID_VALUE},
      {"select on an unknown monitor", [&] { d.select(ctx, unknown, 1, 0, 1, ok); }, GL_INVALID_VALUE},
      {"begin an unknown monitor", [&] { d.begin(ctx, unknown); }, GL_INVALID_VALUE},
      {"end a monitor that is not running", [&] { d.end(ctx, name); }, GL_INVALID_OPERATION},
      {"an unknown result name", [&] { unsigned v; int w; d.data(ctx, name, 0x1234, 4, &v, &w); }, GL_INVALID_ENUM},
      {"the type of an unknown counter", [&] {
         // 77 is a marker that must survive: the driver may not write a type for a counter it does
         // not have.
         GLenum t = 77;
         d.getInfo(ctx, 0, 9, GL_COUNTER_TYPE_AMD, &t);
         EXPECT_EQ(t, 77u);
       },
       GL_NO_ERROR},
      {"gen a negative count", [&] { d.gen(ctx, -1, &unknown); }, GL_INVALID_VALUE},
  };
  // Reading the error also clears it, so each case starts with none pending. The order matters
  // too, because the monitor must not be running when its end is tried.
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(d.glGetError(), c.error) << c.what;
  }
  // None of the refused selections took: the monitor counts nothing.
  d.begin(ctx, name);
  // The refused second begin leaves the first one running, which is why the end below succeeds and
  // no error is left at the close of the test.
  d.begin(ctx, name);
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "begin twice";
  d.glDrawArrays(GL_TRIANGLES, 0, 3);
  d.end(ctx, name);
  // Starts at 1 so that the expected 0 must have been written by the driver.
  unsigned size = 1;
  int w = 0;
  d.data(ctx, name, GL_PERFMON_RESULT_SIZE_AMD, 4, &size, &w);
  EXPECT_EQ(size, 0u);
  d.del(ctx, 1, &name);
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Gl2Counters, GroupsAndNamesSayHowTimeIsMeasured) {
  GLint n = 0;
  // There is room for four ids but only two groups, so the slots after them must keep their 9.
  GLuint ids[4] = {9, 9, 9, 9};
  d.groups(ctx, &n, 4, ids);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(ids[0], 0u);
  EXPECT_EQ(ids[1], 1u);
  EXPECT_EQ(ids[2], 9u);
  char text[128];
  GLsizei length = 0;
  d.groupString(ctx, 0, sizeof text, &length, text);
  EXPECT_STREQ(text, "CP");
  EXPECT_EQ(length, 2);
  d.counterString(ctx, 1, 0, sizeof text, &length, text);
  const std::string extensions = reinterpret_cast<const char*>(d.glGetString(GL_EXTENSIONS));
  // The counter's name depends on the host's GL. With the timer extension the time may come from
  // either clock, but without it only the CPU clock is acceptable.
  const bool timer = extensions.find("GL_EXT_disjoint_timer_query") != std::string::npos;
  const std::string elapsed = text;
  if (timer) {
    EXPECT_TRUE(elapsed.find("GPU") != std::string::npos || elapsed.find("CPU clock") != std::string::npos) << elapsed;
  } else {
    EXPECT_NE(elapsed.find("CPU clock"), std::string::npos) << elapsed;
  }
  // A short buffer gets what fits and a NUL; no buffer gets the length.
  char shortText[4] = {'x', 'x', 'x', 'x'};
  // Four bytes hold three characters and the NUL. The length returned is what was written, without
  // the NUL, and not the length of the full name.
  d.counterString(ctx, 0, 0, 4, &length, shortText);
  EXPECT_STREQ(shortText, "dra");
  EXPECT_EQ(length, 3);
  // Asking with no buffer gives the full length, 10 here, so that a caller can size its buffer
  // first.
  d.counterString(ctx, 0, 0, 0, &length, nullptr);
  EXPECT_EQ(length, static_cast<GLsizei>(strlen("draw calls")));
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Gl2Counters, TheProgramsPendingErrorSurvivesTheMonitors) {
  unsigned name = monitorWithAll();
  // GL keeps an error until it is read. Monitors that checked for errors internally without
  // restoring this one would lose it, and the first glGetError below would return something else.
  d.glEnable(0x7FFF);  // the program's own error
  d.begin(ctx, name);
  d.glDrawArrays(GL_TRIANGLES, 0, 3);
  d.end(ctx, name);
  EXPECT_EQ(result(name).size(), 7u);
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
  EXPECT_EQ(d.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  d.del(ctx, 1, &name);
}

// ---- the GPU scope ----

struct ScopeData {
  uint32_t n = 0, s = 0, written = 0;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  std::vector<std::vector<uint64_t>> samples;  // [sample][counter]
};

// The layout is a 16-byte header, then n pairs of 8 bytes, then s samples of 4 + 8 x n bytes.
// Header word 1 is not looked at. raw must hold at least the 16 header bytes.
ScopeData parseScope(const std::vector<uint8_t>& raw, uint32_t size) {
  ScopeData out;
  uint32_t words[4];
  memcpy(words, raw.data(), 16);
  out.written = words[0];
  out.n = words[2];
  out.s = words[3];
  // The sum is done in 64 bits so that a nonsensical n or s cannot wrap round to a small number
  // and pass.
  EXPECT_LE(16ull + 8ull * out.n + uint64_t(out.s) * (4 + 8ull * out.n), size);
  EXPECT_EQ(out.written, 16 + 8 * out.n + out.s * (4 + 8 * out.n));
  size_t at = 16;
  for (uint32_t k = 0; k < out.n; ++k, at += 8) {
    uint32_t p[2];
    memcpy(p, &raw[at], 8);
    out.pairs.push_back({p[0], p[1]});
  }
  for (uint32_t j = 0; j < out.s; ++j) {
    std::vector<uint64_t> values(out.n);
    // The 4 bytes that lead each sample are stepped over without being checked. Each value then
    // takes 8 bytes whatever its counter's type.
    for (uint32_t k = 0; k < out.n; ++k) memcpy(&values[k], &raw[at + 4 + 8 * k], 8);
    out.samples.push_back(values);
    at += 4 + 8 * out.n;
  }
  return out;
}

TEST_F(Gl2Counters, GpuScopeSamplesTheSelectedCountersPerSlice) {
  unsigned size = 0, size2 = 0, none = 7;
  d.glDrawArrays(GL_TRIANGLES, 0, 3);  // the context's first call makes its counters
  EXPECT_EQ(d.scopeSet(ctx, 1, "CP", 0, &size), 0);
  EXPECT_EQ(d.scopeSet(ctx, 1, "CP", 1, &size2), 0);
  EXPECT_GT(size2, size);
  EXPECT_EQ(d.scopeSet(ctx, 1, "VFD", 0, &none), -1) << "a block the driver does not count";
  EXPECT_EQ(d.scopeSet(ctx, 1, "CP", 9, &none), -1);
  EXPECT_EQ(d.scopeSet(ctx, 1, nullptr, 0, &none), -1);
  EXPECT_EQ(d.scopeSet(nullptr, 1, "CP", 0, &none), -1);

  for (int i = 0; i < 3; ++i) d.glDrawArrays(GL_TRIANGLES, 0, 3);
  std::vector<uint8_t> raw(size2, 0);
  // 16 for the header, 2 pairs of 8, and 4 samples of 4 + 2 x 8 = 20 bytes make 112.
  EXPECT_EQ(d.scopeData(ctx, raw.data(), size2, 0), static_cast<int>(16 + 16 + 4 * 20));
  ScopeData got = parseScope(raw, size2);
  ASSERT_EQ(got.n, 2u);
  EXPECT_EQ(got.pairs[0], std::make_pair(0u, 0u));
  EXPECT_EQ(got.pairs[1], std::make_pair(0u, 1u));
  ASSERT_EQ(got.s, 4u) << "one sample per draw and the slice's end";
  // Samples hold running totals, not the amount per draw: after the second draw they read 2 draws
  // and 6 vertices. The draw made before the counters were selected is not included.
  for (uint32_t j = 0; j < 3; ++j) {
    EXPECT_EQ(got.samples[j][0], j + 1) << "draws so far in the slice";
    EXPECT_EQ(got.samples[j][1], 3 * (j + 1)) << "vertices so far";
  }
  // The sample at the slice's end repeats the final totals, as nothing was drawn after the third
  // draw.
  EXPECT_EQ(got.samples[3][0], 3u);

  // The next slice starts from zero; dropping the first pair moves the last into its place.
  EXPECT_EQ(d.scopeSet(ctx, 1, "RBBM", 2, &size), 0);
  // The list goes from (0,0), (0,1), (1,2) to (1,2), (0,1), so the values in a sample change place
  // with it. Readers must go by the pairs in the data and not by the order of selection.
  EXPECT_EQ(d.scopeSet(ctx, 0, "CP", 0, &size), 0);
  d.glDrawArrays(GL_LINES, 0, 2);
  raw.assign(size, 0);
  d.scopeData(ctx, raw.data(), size, 0);
  got = parseScope(raw, size);
  ASSERT_EQ(got.n, 2u);
  EXPECT_EQ(got.pairs[0], std::make_pair(1u, 2u));
  EXPECT_EQ(got.pairs[1], std::make_pair(0u, 1u));
  ASSERT_EQ(got.s, 2u);
  EXPECT_EQ(got.samples[1][1], 2u);
  float share;
  // RBBM counter 2 is a percentage, so the 8-byte slot carries a float's bits in its low half.
  uint32_t bits = static_cast<uint32_t>(got.samples[1][0]);
  memcpy(&share, &bits, 4);
  EXPECT_GE(share, 0.0f);
  EXPECT_LE(share, 100.0f);

  // The test takes the two ends of the named range, 1 and 5, and the numbers just outside it,
  // which must give an empty string and not null.
  const char* phases[] = {d.scopePhase(ctx, 1), d.scopePhase(ctx, 5), d.scopePhase(ctx, 0), d.scopePhase(ctx, 6)};
  EXPECT_GT(strlen(phases[0]), 0u);
  EXPECT_GT(strlen(phases[1]), 0u);
  EXPECT_STREQ(phases[2], "");
  EXPECT_STREQ(phases[3], "");
  d.scopeSet(ctx, 0, "RBBM", 2, &size);
  d.scopeSet(ctx, 0, "CP", 1, &size);
  EXPECT_EQ(size, 0u) << "no counters, no data";
}

TEST_F(Gl2Counters, GpuScopeDataStaysInsideTheBufferItIsGiven) {
  unsigned size = 0;
  d.glDrawArrays(GL_TRIANGLES, 0, 3);
  d.scopeSet(ctx, 1, "CP", 0, &size);
  d.scopeSet(ctx, 1, "CP", 2, &size);
  // With two counters the header and pairs need 32 bytes and each sample 20 more. At 31 bytes even
  // the pairs are dropped and n is 0, and 51 is one byte short of the first sample. The full size
  // holds six: five draws and the slice's end.
  struct Case {
    uint32_t room;
    uint32_t n, s;  // what the data holds
  } const cases[] = {{16, 0, 0}, {31, 0, 0}, {32, 2, 0}, {51, 2, 0}, {52, 2, 1}, {72, 2, 2}, {size, 2, 6}};
  for (const Case& c : cases) {
    // Reading the data ends the slice, so each case needs five fresh draws to have samples to fit.
    for (int i = 0; i < 5; ++i) d.glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<uint8_t> raw(c.room + 32, 0xEE);
    d.scopeData(ctx, raw.data(), c.room, 0);
    for (size_t i = c.room; i < raw.size(); ++i) ASSERT_EQ(raw[i], 0xEE) << "room " << c.room << " byte " << i;
    ScopeData got = parseScope(raw, c.room);
    EXPECT_EQ(got.n, c.n) << "room " << c.room;
    EXPECT_EQ(got.s, c.s) << "room " << c.room;
    if (got.s > 0) {
      // When samples have to be dropped the oldest go first. At 52 bytes the single one kept is
      // the slice's end, which already shows all 5 draws.
      EXPECT_EQ(got.samples.back()[0], 5u) << "the latest samples are kept";
    }
  }
  // One byte less than the header: the driver must return 0 and touch nothing, not even with part
  // of a header.
  std::vector<uint8_t> tiny(15, 0xEE);
  EXPECT_EQ(d.scopeData(ctx, tiny.data(), 15, 0), 0);
  for (uint8_t b : tiny) EXPECT_EQ(b, 0xEE);
  EXPECT_EQ(d.scopeData(ctx, nullptr, size, 0), 0);
  d.scopeSet(ctx, 0, "CP", 0, &size);
  d.scopeSet(ctx, 0, "CP", 2, &size);
}

// ---- the driver-time profile ----

TEST_F(Gl2Counters, DriverTimeProfileAroundTheDriversWork) {
  d.glClear(GL_COLOR_BUFFER_BIT);
  d.glDrawArrays(GL_TRIANGLES, 0, 3);
  d.glDrawArrays(GL_TRIANGLES, 0, 3);
  d.glFinish();                        // resolves the 2 draws
  d.glDrawArrays(GL_TRIANGLES, 0, 3);  // no clear after the resolve: the contents come back
  d.glDrawArrays(GL_TRIANGLES, 0, 3);
  d.glFinish();
  d.glGetError();  // not the driver's work: no profile calls
  std::vector<counters_profile_call> calls = d.profile();
  std::vector<uint32_t> what;
  for (const auto& c : calls) {
    what.push_back(c.what);
    if (c.what == COUNTERS_ENTER) {
      EXPECT_EQ(c.a, 0u) << "GL ES calls are API type 0";
    }
  }
  const uint32_t E = COUNTERS_ENTER, X = COUNTERS_EXIT, RE = COUNTERS_RESOLVE_ENTER, RX = COUNTERS_RESOLVE_EXIT,
                 U = COUNTERS_UNRESOLVE;
  // By call: the clear and two draws are E, X each; the finish holds RE, RX inside its own E, X;
  // the next draw has a U inside; the last draw is plain; the second finish resolves again. The
  // first draw needs no U because the clear came before it.
  const std::vector<uint32_t> expected = {E, X, E, X, E, X, E, RE, RX, X, E, U, X, E, X, E, RE, RX, X};
  EXPECT_EQ(what, expected);
  std::vector<std::pair<uint32_t, uint32_t>> resolves;
  for (const auto& c : calls)
    if (c.what == COUNTERS_RESOLVE_EXIT) resolves.push_back({c.a, c.b});
  ASSERT_EQ(resolves.size(), 2u);
  EXPECT_EQ(resolves[0], std::make_pair(2u, 0u)) << "value: the draws resolved; flag 0: not a frame's end";
  EXPECT_EQ(resolves[1], std::make_pair(2u, 0u));
}

// While no capture reports the driver time, the driver's work is not timed: no enter or exit, only
// the resolves and the reloads, which the profile reports on their own.
TEST_F(Gl2Counters, DriverTimeIsTakenOnlyWhileReported) {
  // SetUp has already emptied the recording, so what follows holds only the calls made while
  // timing is off.
  d.profileSetTimed(0);
  d.glDrawArrays(GL_TRIANGLES, 0, 3);  // a new context's contents come back from memory
  d.glFinish();
  d.glDrawArrays(GL_TRIANGLES, 0, 3);
  // The tools library is shared through driver(), so timing is switched back on for the tests that
  // expect enter and exit calls.
  d.profileSetTimed(1);
  std::vector<uint32_t> what;
  for (const auto& c : d.profile()) what.push_back(c.what);
  const uint32_t U = COUNTERS_UNRESOLVE;
  // The first draw reloads, the finish resolves it, and the draw after that reloads again. There
  // is no second resolve because nothing finishes that last draw before the profile is read.
  const std::vector<uint32_t> expected = {U, COUNTERS_RESOLVE_ENTER, COUNTERS_RESOLVE_EXIT, U};
  EXPECT_EQ(what, expected);
}

}  // namespace

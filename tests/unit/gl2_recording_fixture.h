// A current Mesa context whose layer instance is capturing (API tokens on), with the layer's
// driver table swapped for a copy whose every slot records its call (name and arguments) and then
// calls the stand-in driver: the tests of the shims look at the order of the driver calls and at
// the tokens; pixels come from Mesa itself.
#ifndef Y3D_GL2_RECORDING_FIXTURE_H
#define Y3D_GL2_RECORDING_FIXTURE_H

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "gl2_layer_fixture.h"

namespace gl2test {

using Words = std::vector<uint64_t>;

// ---- the recording driver table ----
struct DriverCall {
  std::string name;
  Words args;
  bool operator==(const DriverCall& o) const { return name == o.name && args == o.args; }
};
inline std::ostream& operator<<(std::ostream& os, const DriverCall& c) {
  os << c.name << "(";
  for (size_t k = 0; k < c.args.size(); ++k) os << (k ? ", " : "") << "0x" << std::hex << c.args[k] << std::dec;
  return os << ")";
}

inline std::mutex g_lock;
inline std::vector<DriverCall> g_calls;
inline _YGL2ToolsDriverTable g_real;
inline _YGL2ToolsDriverTable g_recording;
inline const char* g_names[YGL2_DRIVER_TABLE_SLOTS];

template <auto Member, int Slot, typename R, typename... A>
R recorded(void* ctx, A... a) {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.push_back(DriverCall{g_names[Slot], Words{rawWord(a)...}});
  }
  return (g_real.*Member)(ctx, a...);
}
template <auto Member, int Slot, typename R, typename... A>
constexpr auto recorderFor(R (*)(void*, A...)) {
  return &recorded<Member, Slot, R, A...>;
}

inline void installRecordingTable() {
  g_real = *y3dLoad(g_pYGL2APIDrvFunctionsInstance);
  g_recording = g_real;
#define Y_GL2(slot, ret, name, ...)                                                                  \
  g_names[slot] = #name;                                                                             \
  if (g_real.name) g_recording.name = recorderFor<&_YGL2ToolsDriverTable::name, slot>(g_real.name);
#include "gl2.def"
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls.clear();
  __atomic_store_n(&g_pYGL2APIDrvFunctionsInstance, &g_recording, __ATOMIC_RELAXED);
}

inline void removeRecordingTable(_YGL2ToolsDriverTable* original) {
  _YGL2ToolsDriverTable* expected = &g_recording;
  __atomic_compare_exchange_n(&g_pYGL2APIDrvFunctionsInstance, &expected, original, false, __ATOMIC_RELAXED,
                              __ATOMIC_RELAXED);
}

inline DriverCall C(const char* name, Words args = {}) { return DriverCall{name, std::move(args)}; }

// The GL ES 2.0 token id of a driver slot.
constexpr uint32_t apiId(int slot) { return 0x04050002u + static_cast<uint32_t>(slot); }

using OverrideSwitch = uint8_t YGL2ToolsOverrideBlock::*;
using LoggingSwitch = uint8_t YGL2ToolsLoggingBlock::*;

class Gl2Recording : public Gl2ContextLayer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Gl2ContextLayer::SetUp());
    core = i->core;
    h = ctx->handle;
    original = y3dLoad(g_pYGL2APIDrvFunctionsInstance);
    ASSERT_NE(original, nullptr);
    installRecordingTable();
    startCapture();
    y3dToolsNewFrame(core);
    ASSERT_NE(y3dToolsGetLogFlags(core), 0u);
    set(&YGL2ToolsLoggingBlock::apiTokens, 1);
    clearCalls();
    capture.clear();
  }
  void TearDown() override {
    removeRecordingTable(original);
    __atomic_store_n(&core->active.perDrawMode, uint8_t(0), __ATOMIC_RELAXED);
    if (delimitersChanged) __atomic_store_n(&core->active.frameDelimiterMask, savedDelimiters, __ATOMIC_RELAXED);
    stopCapture();
    y3dToolsNewFrame(core);
    Gl2ContextLayer::TearDown();
  }

  void set(OverrideSwitch s, uint8_t v) {
    __atomic_store_n(&(i->appliedOverrides.*s), v, __ATOMIC_RELAXED);
    ygl2ToolsNoteAppliedOverrides(i);
  }
  void set(LoggingSwitch s, uint8_t v) { __atomic_store_n(&(i->appliedLogging.*s), v, __ATOMIC_RELAXED); }
  void arm() { set(&YGL2ToolsOverrideBlock::overridesChanged, 1); }
  void delimiters(uint32_t mask) {
    if (!delimitersChanged) savedDelimiters = core->active.frameDelimiterMask;
    delimitersChanged = true;
    __atomic_store_n(&core->active.frameDelimiterMask, mask, __ATOMIC_RELAXED);
  }

  void clearCalls() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.clear();
  }
  // The driver calls made since the last clear; with names given, only those.
  std::vector<DriverCall> calls(std::initializer_list<const char*> names = {}) {
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<DriverCall> out;
    for (const DriverCall& c : g_calls) {
      bool keep = names.size() == 0;
      for (const char* n : names) keep = keep || c.name == n;
      if (keep) out.push_back(c);
    }
    return out;
  }
  // The GL ES 2/3 API tokens sent since the last clear.
  std::vector<ycapture::Token> apiTokens() {
    y3dToolsLogFlushMultiple(core, 1);
    std::vector<ycapture::Token> out;
    for (const auto& t : capture.tokens())
      if ((t.id >> 16) == 0x0405u) out.push_back(t);
    return out;
  }
  std::vector<ycapture::Token> allTokens() {
    y3dToolsLogFlushMultiple(core, 1);
    return capture.tokens();
  }
  void clearTokens() {
    y3dToolsLogFlushMultiple(core, 1);
    capture.clear();
  }
  uint32_t drawNumber() const { return __atomic_load_n(&core->drawNumber, __ATOMIC_RELAXED); }
  uint64_t drawCounter() const { return __atomic_load_n(&i->drawCounter, __ATOMIC_RELAXED); }
  GLint integer(GLenum pname) {
    GLint v[4] = {0, 0, 0, 0};
    g_real.glGetIntegerv(h, pname, v);
    return v[0];
  }
  std::vector<GLint> integers(GLenum pname, int n = 4) {
    GLint v[4] = {0, 0, 0, 0};
    g_real.glGetIntegerv(h, pname, v);
    return std::vector<GLint>(v, v + n);
  }
  bool enabled(GLenum cap) { return g_real.glIsEnabled(h, cap) == GL_TRUE; }

  _Y3DToolsState* core = nullptr;
  void* h = nullptr;
  _YGL2ToolsDriverTable* original = nullptr;
  uint32_t savedDelimiters = Y3D_DELIMIT_EGL_SWAP_BUFFERS | Y3D_DELIMIT_EGL_MAKE_CURRENT;
  bool delimitersChanged = false;
};

// The recording fixture with objects of its own: buffers and textures made for a test (bound as
// they are made) are deleted at its end, and the bindings and unpack state the tests change are
// put back.
class Gl2ObjectRecording : public Gl2Recording {
 protected:
  void TearDown() override {
    g_real.glBindBuffer(h, GL_PIXEL_UNPACK_BUFFER, 0);
    g_real.glBindBuffer(h, GL_ARRAY_BUFFER, 0);
    g_real.glBindFramebuffer(h, GL_FRAMEBUFFER, 0);
    g_real.glPixelStorei(h, GL_UNPACK_ALIGNMENT, 4);
    g_real.glPixelStorei(h, GL_UNPACK_ROW_LENGTH, 0);
    g_real.glPixelStorei(h, GL_UNPACK_SKIP_ROWS, 0);
    g_real.glPixelStorei(h, GL_UNPACK_SKIP_PIXELS, 0);
    for (GLuint b : buffers) g_real.glDeleteBuffers(h, 1, &b);
    for (GLuint t : textures) g_real.glDeleteTextures(h, 1, &t);
    Gl2Recording::TearDown();
  }
  // A buffer bound to target, with bytes of undefined contents when bytes > 0.
  GLuint buffer(GLenum target, GLsizeiptr bytes = 0) {
    GLuint b = 0;
    g_real.glGenBuffers(h, 1, &b);
    g_real.glBindBuffer(h, target, b);
    if (bytes > 0) g_real.glBufferData(h, target, bytes, nullptr, GL_DYNAMIC_DRAW);
    buffers.push_back(b);
    return b;
  }
  GLuint texture(GLenum target = GL_TEXTURE_2D) {
    GLuint t = 0;
    g_real.glGenTextures(h, 1, &t);
    g_real.glBindTexture(h, target, t);
    textures.push_back(t);
    return t;
  }
  // The one API token sent since the last clear, and the ids of every token.
  ycapture::Token onlyApiToken() {
    const std::vector<ycapture::Token> t = apiTokens();
    EXPECT_EQ(t.size(), 1u);
    return t.empty() ? ycapture::Token{} : t[0];
  }
  std::vector<uint32_t> ids() {
    std::vector<uint32_t> out;
    for (const auto& t : allTokens()) out.push_back(t.id);
    return out;
  }
  std::vector<GLuint> buffers, textures;
};

}  // namespace gl2test

#endif

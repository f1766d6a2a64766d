// The GL ES 1 shims on a spy driver: an instance of the layer started on the test's thread (on the
// counting GL ES 1 driver of the gl1layer vendor directory), its driver table swapped for one
// whose every slot keeps its call (slot and arguments) and answers as a small script says, and
// channel 1 capturing into user memory, so that the tokens are read without a connection.
#ifndef Y3D_GL1_SHIM_FIXTURE_H
#define Y3D_GL1_SHIM_FIXTURE_H

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "capture_client.h"
#include "gles1tools_state.h"
#include "raw_word.h"
#include "y3dtools_guards.h"
#include "y3dtools_state.h"

extern "C" {
#define Y_GL1(slot, ret, name, params, ...) ret yglShimAPI_##name params;
#define Y_GL1_NOSLOT Y_GL1
#include "gl1.def"
}

namespace gl1test {

using Words = std::vector<uint64_t>;

using y3dtest::rawWord;

struct DriverCall {
  int slot;
  Words args;
  size_t capturedBytes;  // channel 1's bytes when the driver was called
};

// ---- the spy driver table ----
inline std::mutex g_spyLock;
inline std::vector<DriverCall> g_spyCalls;
inline _YGLToolsDriverTable g_spy;
inline Y3DToolsBuffer* g_memory = nullptr;
inline GLint g_unpackAlignment = 4;
inline GLuint g_nextName = 0x500;
// What the spy answers of the client arrays: enabled caps, integers and pointers by pname (those
// of the texture coordinate array per client unit), the element buffer's contents and size.
inline std::set<uint64_t> g_enabled;
inline std::map<uint64_t, GLint> g_integers;
inline std::map<uint64_t, void*> g_pointers;
inline GLint g_clientUnit = 0;
inline void* g_elementContents = nullptr;
inline GLint g_elementSize = 0;

inline uint64_t arrayKey(GLenum pname) {
  const bool perUnit = pname == GL_TEXTURE_COORD_ARRAY || (pname >= GL_TEXTURE_COORD_ARRAY_SIZE &&
                                                           pname <= GL_TEXTURE_COORD_ARRAY_STRIDE) ||
                       pname == GL_TEXTURE_COORD_ARRAY_POINTER || pname == GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING;
  return perUnit ? (uint64_t(g_clientUnit + 1) << 32) | pname : pname;
}
inline void resetArrays() {
  g_enabled.clear();
  g_integers.clear();
  g_pointers.clear();
  g_clientUnit = 0;
  g_elementContents = nullptr;
  g_elementSize = 0;
}

// Channel 1's bytes, read under the log lock that its writers hold.
inline size_t capturedBytes() {
  Y3DToolsLogLockGuard lock;
  return g_memory ? static_cast<size_t>(g_memory->Size()) : 0;
}

template <int Slot, typename R, typename... A>
R spied(A... a) {
  {
    std::lock_guard<std::mutex> lock(g_spyLock);
    g_spyCalls.push_back(DriverCall{Slot, Words{rawWord(a)...}, capturedBytes()});
  }
  // The script: generation calls hand out names, and the unpack alignment is answered.
  if constexpr (Slot == YGL_SLOT_glGenTextures || Slot == YGL_SLOT_glGenBuffers ||
                Slot == YGL_SLOT_glGenRenderbuffersOES || Slot == YGL_SLOT_glGenFramebuffersOES) {
    auto args = std::make_tuple(a...);
    const GLsizei n = std::get<0>(args);
    GLuint* names = std::get<1>(args);
    for (GLsizei i = 0; names && i < n; ++i) names[i] = g_nextName++;
  }
  if constexpr (Slot == YGL_SLOT_glGetIntegerv) {
    auto args = std::make_tuple(a...);
    const GLenum pname = std::get<0>(args);
    GLint* out = std::get<1>(args);
    if (out && pname == GL_UNPACK_ALIGNMENT) *out = g_unpackAlignment;
    else if (out && pname == GL_CLIENT_ACTIVE_TEXTURE) *out = GL_TEXTURE0 + g_clientUnit;
    else if (out && g_integers.count(arrayKey(pname))) *out = g_integers[arrayKey(pname)];
  }
  if constexpr (Slot == YGL_SLOT_glClientActiveTexture) g_clientUnit = static_cast<GLint>(std::get<0>(std::make_tuple(a...))) - GL_TEXTURE0;
  if constexpr (Slot == YGL_SLOT_glIsEnabled) {
    if (g_enabled.count(arrayKey(std::get<0>(std::make_tuple(a...))))) return GL_TRUE;
  }
  if constexpr (Slot == YGL_SLOT_glGetPointerv) {
    auto args = std::make_tuple(a...);
    if (std::get<1>(args)) *std::get<1>(args) = g_pointers.count(arrayKey(std::get<0>(args))) ? g_pointers[arrayKey(std::get<0>(args))] : nullptr;
  }
  if constexpr (Slot == YGL_SLOT_glExtGetBufferPointervTSVR) {
    auto args = std::make_tuple(a...);
    if (std::get<1>(args)) *std::get<1>(args) = g_elementContents;
  }
  if constexpr (Slot == YGL_SLOT_glGetBufferParameteriv) {
    auto args = std::make_tuple(a...);
    if (std::get<2>(args)) *std::get<2>(args) = g_elementSize;
  }
  if constexpr (!std::is_void_v<R>) return R();
}
template <int Slot, typename R, typename... A>
constexpr auto spyFor(R (*)(A...)) {
  return &spied<Slot, R, A...>;
}

inline void installSpy() {
#define Y_GL1(slot, ret, name, ...) g_spy.name = spyFor<slot>(g_spy.name);
#include "gl1.def"
  std::lock_guard<std::mutex> lock(g_spyLock);
  g_spyCalls.clear();
}

// ---- tokens ----
inline std::vector<ycapture::Token> tokensIn(const Y3DToolsBuffer& memory) {
  size_t leftover = 0;
  std::vector<ycapture::Token> t = ycapture::splitTokens(memory.Data(), static_cast<size_t>(memory.Size()), &leftover);
  EXPECT_EQ(leftover, 0u) << "a token is cut short";
  return t;
}
inline uint64_t word64(const ycapture::Token& t, size_t byteOffset) {
  uint64_t v = 0;
  if (byteOffset + 8 <= t.payload.size()) memcpy(&v, t.payload.data() + byteOffset, 8);
  return v;
}
inline uint32_t floatBits(float f) {
  uint32_t b;
  memcpy(&b, &f, sizeof b);
  return b;
}

class Gl1Shims : public ::testing::Test {
 protected:
  static constexpr uint32_t kId = 0x51;

  void SetUp() override {
    instance = yglToolsInit(kId, 1);
    ASSERT_NE(instance, nullptr);
    core = instance->core;
    original = __atomic_load_n(&g_pYGLAPIDrvFunctionsInstance, __ATOMIC_ACQUIRE);
    ASSERT_NE(original, nullptr);
    installSpy();
    resetArrays();
    __atomic_store_n(&g_pYGLAPIDrvFunctionsInstance, &g_spy, __ATOMIC_RELEASE);
    g_memory = &memory;
    y3dToolsLogSetUserMemory(&memory);
    capture(true);
    option(&_YGLToolsLogOptions::apiLog, 1);
  }
  void TearDown() override {
    capture(false);
    y3dToolsLogSetUserMemory(nullptr);
    g_memory = nullptr;
    __atomic_store_n(&g_pYGLAPIDrvFunctionsInstance, original, __ATOMIC_RELEASE);
    yglToolsRelease(kId);
  }

  // Channel 1 capturing or not (the frame boundary sets this; the tests make no frames).
  void capture(bool on) { __atomic_store_n(&core->active.channel[1].logging, uint8_t(on ? 1 : 0), __ATOMIC_RELAXED); }
  void override(uint8_t _YGLToolsOverrides::*field, uint8_t value) {
    __atomic_store_n(&(instance->appliedOverrides.*field), value, __ATOMIC_RELAXED);
  }
  void option(uint8_t _YGLToolsLogOptions::*field, uint8_t value) {
    __atomic_store_n(&(instance->appliedLogOptions.*field), value, __ATOMIC_RELAXED);
  }

  std::vector<ycapture::Token> tokens() { return tokensIn(memory); }
  // The one token captured since the last clear.
  ycapture::Token onlyToken() {
    std::vector<ycapture::Token> t = tokens();
    EXPECT_EQ(t.size(), 1u);
    return t.empty() ? ycapture::Token{} : t[0];
  }
  std::vector<DriverCall> calls() {
    std::lock_guard<std::mutex> lock(g_spyLock);
    return g_spyCalls;
  }
  void clear() {
    memory.Clear();
    std::lock_guard<std::mutex> lock(g_spyLock);
    g_spyCalls.clear();
  }

  _YGLToolsState* instance = nullptr;
  _Y3DToolsState* core = nullptr;
  _YGLToolsDriverTable* original = nullptr;
  Y3DToolsBuffer memory;
};

}  // namespace gl1test

#endif

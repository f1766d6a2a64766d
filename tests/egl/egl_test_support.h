// Small helpers shared by the EGL layer's tests on the stand-in EGL driver over Mesa: the
// process's setup before Mesa loads, token runs for the decoders, record words and the tools
// library's published driver table.
#ifndef Y3D_EGL_TEST_SUPPORT_H
#define Y3D_EGL_TEST_SUPPORT_H

#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <vector>

#include "egl_standin.h"
#include "token_reader.h"
#include "y3dtools.h"
#include "yegltools_state.h"

namespace egltest {

// Before anything loads Mesa: the display-less platform.
[[maybe_unused]] static const bool kEnvironment = [] {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  return true;
}();

#ifdef Y3D_EGLTEST_MESA_DRI_DRIVER
// Mesa unloads its DRI driver at eglTerminate; kept loaded, its globals stay visible to the leak
// checker of sanitizer builds.
[[maybe_unused]] static const bool kDriKeptLoaded =
    dlopen(Y3D_EGLTEST_MESA_DRI_DRIVER, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr;
#endif

using y3dtest::Token;
using Words = std::vector<uint32_t>;

inline uint32_t low(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The words of a record, from word `from` on, at most count of them.
inline Words wordsOf(const Token& t, size_t from = 0, size_t count = SIZE_MAX) {
  Words w;
  for (size_t i = from; i * 4 + 4 <= t.payload.size() && w.size() < count; ++i) w.push_back(t.word(i));
  return w;
}

// ---- token runs for the decoders ----
inline std::vector<uint8_t> payloadOf(uint32_t id, const void* payload, size_t size, uint32_t instance) {
  _YSTREAMHeader h{id, static_cast<uint32_t>(size), instance};
  std::vector<uint8_t> bytes(sizeof(h) + size);
  memcpy(bytes.data(), &h, sizeof(h));
  if (size) memcpy(bytes.data() + sizeof(h), payload, size);
  return bytes;
}
inline std::vector<uint8_t> command(uint32_t id, const Words& words, uint32_t instance = 1) {
  return payloadOf(id, words.data(), words.size() * 4, instance);
}
inline void decodeEGL(const std::vector<uint8_t>& run) { yeglToolsYXDecodeStream(run.data(), run.size()); }
inline void decodeEGL(uint32_t id, const Words& words) { decodeEGL(command(id, words)); }
inline void decodeCore(uint32_t id, const Words& words = {}) {
  auto bytes = command(id, words, 0);
  y3dToolsYXDecodeStream(bytes.data(), bytes.size());
}

// The tools library's published driver table (read by name: the variable is the library's own).
inline YEGLDrvFunction* publishedTable() {
  static auto* variable = reinterpret_cast<YEGLDrvFunction**>(
      dlsym(dlopen(Y3D_EGLTEST_TOOLS, RTLD_NOW | RTLD_NOLOAD), "g_pYEGLAPIDrvFunctionsInstance"));
  return variable ? *variable : nullptr;
}

}  // namespace egltest

#endif

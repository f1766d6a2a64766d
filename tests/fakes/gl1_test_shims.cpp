// A tools library for the stand-in GL ES 1 driver's tests: yglToolsInit and yglToolsRelease that
// answer at once, and a yglShimAPI_ function for every row with a shim, which keeps its arguments
// and calls the driver export of its name. Built from gl1.def.
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <string>

#include "y3dtools_export.h"

namespace {

// Each shim stores its arguments as 64-bit words in its row, raises the row's call count and then
// calls the driver export found by name. Tests read the count with gl1TestShimCalls first and the
// words with gl1TestShimWords after it. A row holds only its latest call's words.
enum { kRows = 229, kWords = 12 };
std::atomic<uint64_t> g_calls[kRows];
uint64_t g_words[kRows][kWords];

template <typename T>
uint64_t bits(T v) {
  // Copying bytes keeps a float's bit pattern instead of converting it: 1.0f is kept as
  // 0x3F800000.
  uint64_t w = 0;
  memcpy(&w, &v, sizeof(v) < sizeof(w) ? sizeof(v) : sizeof(w));
  return w;
}

template <typename... A>
void keep(int row, A... args) {
  uint64_t words[kWords] = {};
  int i = 0;
  ((words[i < kWords ? i++ : kWords - 1] = bits(args)), ...);
  memcpy(g_words[row], words, sizeof(words));
  // The release order pairs with the acquire in gl1TestShimCalls: a reader that sees the count
  // also sees the words written before it.
  g_calls[row].fetch_add(1, std::memory_order_release);
}
// Calls without arguments leave the row's words untouched.
inline void keep(int row) { g_calls[row].fetch_add(1, std::memory_order_release); }

void* driverExport(const char* name) { return dlsym(RTLD_DEFAULT, (std::string("yglDrvAPI_") + name).c_str()); }

template <typename T>
inline T none() {
  return T();
}
template <>
inline void none<void>() {}

}  // namespace

extern "C" {

Y3D_EXPORT void* yglToolsInit(uint32_t id, uint32_t) { return reinterpret_cast<void*>(uintptr_t(0x1000 + id)); }
Y3D_EXPORT void yglToolsRelease(uint32_t) {}

#define Y_GL1_SHIM_RECORD 1
#define Y_GL1_SHIM_FORWARD 1
#define Y_GL1_SHIM_NONE 0
#define Y_GL1_IF_1(...) __VA_ARGS__
#define Y_GL1_IF_0(...)
#define Y_GL1_IF_(c, ...) Y_GL1_IF_##c(__VA_ARGS__)
// The extra step lets Y_GL1_SHIM_ names expand to 1 or 0 before Y_GL1_IF_ pastes them.
#define Y_GL1_IF(c, ...) Y_GL1_IF_(c, __VA_ARGS__)
#define Y_GL1_TAIL_(...) __VA_OPT__(, ) __VA_ARGS__
#define Y_GL1(slot, ret, name, params, args, fail, origin, ext, kind, ...)        \
  Y_GL1_IF(Y_GL1_SHIM_##kind, Y3D_EXPORT ret yglShimAPI_##name params {         \
    keep(slot Y_GL1_TAIL_ args);                                               \
    static auto driver = reinterpret_cast<ret(*) params>(driverExport(#name)); \
    if (!driver) return none<ret>();                                           \
    return driver args;                                                        \
  })
#include "gl1.def"

Y3D_EXPORT uint64_t gl1TestShimCalls(int row) {
  return row >= 0 && row < kRows ? g_calls[row].load(std::memory_order_acquire) : 0;
}
Y3D_EXPORT void gl1TestShimWords(int row, uint64_t* out) {
  if (row >= 0 && row < kRows && out) memcpy(out, g_words[row], sizeof(g_words[row]));
}
}

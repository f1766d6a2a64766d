// See gl2_test_shims.h.
#include "gl2_test_shims.h"

#include <dlfcn.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

// Init and release keep a counted instance per handle, and the GL shims journal their call before
// passing it to the driver's core_ function. The driver is found beside this library and must
// already be loaded. Journal, instances and the init target share g_lock, which is released before
// any call into the driver. Tests read the journal by index and can have a jump-table target
// selected from within init.
#define GL_GLES_PROTOTYPES 0
#include <GLES3/gl32.h>

#define YSHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
std::vector<gl2_test_shim_call> g_calls;
std::map<void*, int*> g_instances;  // handle -> instance (an int holding the init count)
// Negative means init selects no target.
int g_selectAtInit = -1;

// The driver beside this library: the test build of libGLESv2_ombrel.so that loaded it.
void* driver() {
  static void* library = [] () -> void* {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&driver), &info) || !info.dli_fname) return nullptr;
    std::string path = info.dli_fname;
    // Keeps the directory with its slash: "/a/b/x.so" gives "/a/b/". Without a slash, npos + 1
    // wraps to 0 and the directory is empty.
    path = path.substr(0, path.rfind('/') + 1) + "libGLESv2_ombrel.so";
    return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  }();
  return library;
}

template <typename F>
F core(const char* name) {
  return reinterpret_cast<F>(dlsym(driver(), name));
}

void* currentContext() {
  auto get = core<void* (*)()>("gl2_GetContext");
  return get ? get() : nullptr;
}

void record(const char* name, void* handle, int extensions = 0, void* instance = nullptr) {
  // The context is fetched before locking, so the driver is not entered with g_lock held.
  gl2_test_shim_call c{name, handle, currentContext(), extensions, instance};
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls.push_back(c);
}

}  // namespace

YSHIM_EXPORT void* ygl2ToolsInit(void* handle) {
  auto getString = core<const GLubyte* (*)(void*, GLenum)>("core_glGetString");
  int extensions = (getString && getString(handle, GL_EXTENSIONS)) ? 1 : 0;
  int* instance;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // A reference into the map, so the new counter is stored there. A second init of the same
    // handle returns the same pointer with the count at 2.
    int*& slot = g_instances[handle];
    if (!slot) slot = new int(0);
    ++*slot;
    instance = slot;
  }
  // record takes g_lock itself, so the block above must have ended.
  record("ygl2ToolsInit", handle, extensions, instance);
  int target;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    target = g_selectAtInit;
  }
  if (target >= 0) {
    auto select = core<void (*)(unsigned, void*)>("ygl2ToolsJumpTableSelectTarget");
    if (select) select(static_cast<unsigned>(target), instance);
  }
  return instance;
}

YSHIM_EXPORT void gl2TestShimSelectAtInit(int target) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_selectAtInit = target;
}

YSHIM_EXPORT void ygl2ToolsRelease(void* handle) {
  int* instance = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto found = g_instances.find(handle);
    if (found != g_instances.end()) {
      instance = found->second;
      // The last release removes the handle from the map but keeps the memory until the journal
      // entry is made. A handle without an instance is journalled with null.
      if (--*instance == 0) g_instances.erase(found);
    }
  }
  record("ygl2ToolsRelease", handle, 0, instance);
  if (instance && *instance == 0) delete instance;
}

YSHIM_EXPORT void shim_glClear(void* ctx, GLbitfield mask) {
  // Journals the ctx argument as the handle next to the current context, so a test can compare the
  // two.
  record("glClear", ctx);
  core<void (*)(void*, GLbitfield)>("core_glClear")(ctx, mask);
}

YSHIM_EXPORT void shim_glClearColor(void* ctx, GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  record("glClearColor", ctx);
  core<void (*)(void*, GLfloat, GLfloat, GLfloat, GLfloat)>("core_glClearColor")(ctx, r, g, b, a);
}

YSHIM_EXPORT void shim_glDrawArrays(void* ctx, GLenum mode, GLint first, GLsizei count) {
  record("glDrawArrays", ctx);
  core<void (*)(void*, GLenum, GLint, GLsizei)>("core_glDrawArrays")(ctx, mode, first, count);
}

YSHIM_EXPORT void shim_glUniform4f(void* ctx, GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  record("glUniform4f", ctx);
  core<void (*)(void*, GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("core_glUniform4f")(ctx, location, x, y, z, w);
}

YSHIM_EXPORT uint32_t gl2TestShimCount(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  return static_cast<uint32_t>(g_calls.size());
}

YSHIM_EXPORT int gl2TestShimRead(uint32_t i, gl2_test_shim_call* out) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!out || i >= g_calls.size()) return 0;
  *out = g_calls[i];
  return 1;
}

YSHIM_EXPORT void gl2TestShimReset(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  // Instances and the target set for init survive a reset.
  g_calls.clear();
}

YSHIM_EXPORT void* gl2TestShimInstance(void* handle) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto found = g_instances.find(handle);
  return found == g_instances.end() ? nullptr : found->second;
}

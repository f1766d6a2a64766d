// Recording fakes of every module interface function, for tests of the core. Each call is
// appended to a journal with its instance and its other argument.
#include "recording_modules.h"

#include <atomic>
#include <map>
#include <mutex>
#include <tuple>
#include <type_traits>

#include "y3dtools_interfaces.h"

namespace y3dfake {
namespace {

std::mutex g_mutex;
std::vector<Call>& calls() {
  static std::vector<Call> c;
  return c;
}

void record(const char* name, const void* instance, uint64_t arg) {
  std::lock_guard<std::mutex> lock(g_mutex);
  calls().push_back(Call{name, instance, arg});
}

// The first argument that is a pointer is the instance; the first integer is the argument kept.
struct Recorder {
  const void* instance = nullptr;
  uint64_t arg = 0;
  bool haveArg = false;
  template <typename T>
  void add(T v) {
    if constexpr (std::is_same_v<T, _Y3DToolsState**>) {
      // an out-parameter, not recorded
    } else if constexpr (std::is_pointer_v<T>) {
      if (!instance) instance = v;
    } else if (!haveArg) {
      arg = static_cast<uint64_t>(v);
      haveArg = true;
    }
  }
};

template <typename... A>
void recordCall(const char* name, A... args) {
  Recorder r;
  (r.add(args), ...);
  record(name, r.instance, r.arg);
}

// Decoders record the first token id of their run.
void recordDecode(const char* name, const void* tokens, uint64_t count) {
  uint32_t id = 0;
  if (tokens && count >= 4) id = *static_cast<const uint32_t*>(tokens);
  record(name, nullptr, id);
}

template <typename T>
T result() {
  return T();
}
template <>
void result<void>() {}

}  // namespace

std::vector<Call> journal() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return calls();
}

void clearJournal() {
  std::lock_guard<std::mutex> lock(g_mutex);
  calls().clear();
}

std::vector<std::string> journalNames(const std::string& prefix) {
  std::vector<std::string> names;
  for (const Call& c : journal())
    if (c.name.compare(0, prefix.size(), prefix) == 0) names.push_back(c.name);
  return names;
}

}  // namespace y3dfake

// Every interface function of the def file, recording its call. A build without the playback or
// the OpenCL names leaves those out, for tests of the loader.
#ifdef Y3D_FAKE_NO_PLAYBACK
#define Y3D_FAKE_PLAYBACK(ret, name, params, args)
#else
#define Y3D_FAKE_PLAYBACK(ret, name, params, args) Y3D_FAKE_FUNCTION(ret, name, params, args)
#endif
#ifdef Y3D_FAKE_NO_CL
#define Y3D_FAKE_CL(ret, name, params, args)
#else
#define Y3D_FAKE_CL(ret, name, params, args) Y3D_FAKE_FUNCTION(ret, name, params, args)
#endif
#define Y3D_FAKE_EGL(ret, name, params, args) Y3D_FAKE_FUNCTION(ret, name, params, args)
#define Y3D_FAKE_GL(ret, name, params, args) Y3D_FAKE_FUNCTION(ret, name, params, args)
#define Y3D_FAKE_GL2(ret, name, params, args) Y3D_FAKE_FUNCTION(ret, name, params, args)

#define Y3D_FAKE_FUNCTION(ret, name, params, args)   \
  extern "C" ret name params {                      \
    y3dfake::dispatch(#name, y3dfake::argsOf args); \
    return y3dfake::answer<ret>(#name);             \
  }

namespace y3dfake {
// What ygl2ToolsGetInstancePtr(0) answers on the calling thread (null unless a test sets it).
thread_local _YGL2ToolsState* t_gl2Instance = nullptr;

// Every fake answers zero, except the GL ES 2/3 instance lookup, which answers the scripted one.
template <typename T>
T answer(const char* name) {
  if constexpr (std::is_same_v<T, _YGL2ToolsState*>) {
    if (std::string(name) == "ygl2ToolsGetInstancePtr") return t_gl2Instance;
  }
  (void)name;
  return result<T>();
}

template <typename... A>
std::tuple<A...> argsOf(A... a) {
  return std::tuple<A...>(a...);
}
inline std::tuple<> argsOf() { return {}; }
template <typename... A>
void dispatch(const char* name, const std::tuple<A...>& args) {
  std::apply([name](auto... a) { recordCall(name, a...); }, args);
}
inline void dispatch(const char* name, const std::tuple<const void*, uint64_t>& args) {
  recordDecode(name, std::get<0>(args), std::get<1>(args));
}
}  // namespace y3dfake

#define Y_IFACE(table, slot, ret, name, params, args) Y3D_FAKE_##table(ret, name, params, args)
#include "y3dtools_interfaces.def"
#undef Y_IFACE

// The OpenCL capture flag the core asks of the first OpenCL instance.
#include "y3dtools_state.h"
namespace {
std::atomic<bool> g_clCapturing{false};
}
bool y3dToolsCLIsCapturing(YCLToolsState*) { return g_clCapturing.load(); }
namespace y3dfake {
void setCLCapturing(bool on) { g_clCapturing.store(on); }
}  // namespace y3dfake

// The driver context handles of GL ES 2/3 instances, as the tests script them.
namespace {
std::mutex g_contextMutex;
std::map<const void*, void*>& driverContexts() {
  static std::map<const void*, void*> contexts;
  return contexts;
}
}  // namespace
extern "C" void* ygl2ToolsGetDriverContext(_YGL2ToolsState* instance) {
  std::lock_guard<std::mutex> lock(g_contextMutex);
  auto found = driverContexts().find(instance);
  return found == driverContexts().end() ? nullptr : found->second;
}
namespace y3dfake {
void setGL2CurrentInstance(void* instance) { t_gl2Instance = static_cast<_YGL2ToolsState*>(instance); }
void setGL2DriverContext(void* instance, void* context) {
  std::lock_guard<std::mutex> lock(g_contextMutex);
  if (context)
    driverContexts()[instance] = context;
  else
    driverContexts().erase(instance);
}
void clearGL2Script() {
  t_gl2Instance = nullptr;
  std::lock_guard<std::mutex> lock(g_contextMutex);
  driverContexts().clear();
}
}  // namespace y3dfake

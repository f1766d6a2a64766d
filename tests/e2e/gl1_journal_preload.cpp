// Preloaded in front of the stand-in drivers by the GL ES 1 end-to-end tests: turns the stand-in
// GL ES 1 driver's journal on at load and prints, at exit, what reached it, one line:
//   gl1-journal starts=N releases=N ids=ID,... main-thread=1|0 clear=N drawArrays=N
//   drawElements=N refused=N
// so that a test sees the program's calls went through the driver. Prints nothing when the
// driver is not in the process.
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>

#include <string>

#include "gles1_standin_test.h"

namespace {

pthread_t g_main;

template <typename T>
T find(const char* name) {
  return reinterpret_cast<T>(dlsym(RTLD_DEFAULT, name));
}

__attribute__((constructor)) void on() {
  g_main = pthread_self();
  if (auto hooks = find<void (*)(int)>("ystandinGL1TestHooks")) hooks(1);
}

__attribute__((destructor)) void report() {
  auto events = find<uint32_t (*)(YStandinGL1Event*, uint32_t)>("ystandinGL1TestEvents");
  auto calls = find<uint64_t (*)(int)>("ystandinGL1TestCalls");
  auto refused = find<uint64_t (*)()>("ystandinGL1TestRefused");
  if (!events || !calls || !refused) return;
  YStandinGL1Event e[64];
  uint32_t n = events(e, 64);
  unsigned starts = 0, releases = 0;
  bool main = true;
  std::string ids;
  for (uint32_t i = 0; i < n && i < 64; ++i) {
    if (e[i].kind == YSTANDIN_GL1_EVENT_START) {
      ++starts;
      ids += (ids.empty() ? "" : ",") + std::to_string(e[i].id) + (e[i].answered ? "" : "!");
    } else {
      ++releases;
    }
    main = main && e[i].thread == static_cast<uint64_t>(g_main);
  }
  // Slots of gl1.def: glClear 45, glDrawArrays 67, glDrawElements 68.
  fprintf(stderr, "gl1-journal starts=%u releases=%u ids=%s main-thread=%d clear=%llu drawArrays=%llu drawElements=%llu refused=%llu\n",
          starts, releases, ids.c_str(), main ? 1 : 0, static_cast<unsigned long long>(calls(45)),
          static_cast<unsigned long long>(calls(67)), static_cast<unsigned long long>(calls(68)),
          static_cast<unsigned long long>(refused()));
}

}  // namespace

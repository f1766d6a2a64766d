// A preload library for the end-to-end tests: the program's own calls of gettimeofday (calls
// made from the main executable) see a clock that stands still, so an animation that is driven by
// the time it reads draws the same frame again and again, and two runs of the program can be
// compared pixel for pixel. Calls from every shared library (the tools library, the drivers, Mesa,
// libc itself) get the real time.
#include <dlfcn.h>
#include <link.h>
#include <stdint.h>
#include <sys/time.h>

namespace {

using GetTimeOfDay = int (*)(struct timeval*, void*);

struct Range {
  uintptr_t begin = 0, end = 0;
};

// The main executable's loaded segments: the first object dl_iterate_phdr reports.
struct MainProgram {
  Range segments[16];
  int count = 0;
  bool contains(uintptr_t address) const {
    for (int i = 0; i < count; ++i)
      if (address >= segments[i].begin && address < segments[i].end) return true;
    return false;
  }
};

int collect(struct dl_phdr_info* info, size_t, void* data) {
  MainProgram* main = static_cast<MainProgram*>(data);
  for (int i = 0; i < info->dlpi_phnum && main->count < 16; ++i) {
    const ElfW(Phdr)& p = info->dlpi_phdr[i];
    if (p.p_type != PT_LOAD) continue;
    main->segments[main->count].begin = info->dlpi_addr + p.p_vaddr;
    main->segments[main->count].end = info->dlpi_addr + p.p_vaddr + p.p_memsz;
    ++main->count;
  }
  return 1;  // the first object only
}

const MainProgram& mainProgram() {
  static const MainProgram main = [] {
    MainProgram m;
    dl_iterate_phdr(&collect, &m);
    return m;
  }();
  return main;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int gettimeofday(struct timeval* tv, void* tz) {
  if (mainProgram().contains(reinterpret_cast<uintptr_t>(__builtin_return_address(0)))) {
    tv->tv_sec = 1000000;  // tv may not be null (the C library's declaration says so)
    tv->tv_usec = 0;
    return 0;
  }
  static const GetTimeOfDay real = reinterpret_cast<GetTimeOfDay>(dlsym(RTLD_NEXT, "gettimeofday"));
  return real ? real(tv, tz) : -1;
}

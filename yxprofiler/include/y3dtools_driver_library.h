// One vendor driver library as a module's driver table holds it: the library handle, the driver's
// jump-table selector and the reference count, changed only under one lock. The module's start
// loads the library and the table itself (its names and log lines are its own) and publishes
// them here; release and the selector are the same for every module.
#ifndef Y3DTOOLS_DRIVER_LIBRARY_H
#define Y3DTOOLS_DRIVER_LIBRARY_H

#include <dlfcn.h>
#include <stdint.h>

#include <mutex>

struct Y3DDriverLibrary {
  std::mutex lock;
  void* library = nullptr;
  void (*selector)(int) = nullptr;
  uint32_t references = 0;

  // With lock held and nothing loaded: the opened library and its selector become the first
  // reference, and the table is published.
  template <class T>
  void publish(void* opened, void (*driverSelector)(int), T** published, T* table) {
    library = opened;
    selector = driverSelector;
    references = 1;
    __atomic_store_n(published, table, __ATOMIC_RELEASE);
  }

  // Drops one reference: 0 when none was held, the count before the call while references
  // remain, and dlclose's answer (0 on success) when the last one goes. The driver stops routing
  // calls to the shims before the table they call through goes.
  template <class T>
  uint32_t release(T** published) {
    std::lock_guard<std::mutex> held(lock);
    if (references == 0) return 0;
    uint32_t before = references--;
    if (references > 0) return before;
    if (selector) selector(0);
    T* table = __atomic_exchange_n(published, nullptr, __ATOMIC_ACQ_REL);
    delete[] table;
    uint32_t answer = 0;
    if (library) {
      answer = static_cast<uint32_t>(dlclose(library));
      library = nullptr;
    }
    selector = nullptr;
    return answer;
  }

  // The driver's selector (0: the driver's own entry points, 1: the shims), only while loaded.
  void select(int target) {
    std::lock_guard<std::mutex> held(lock);
    if (references > 0 && selector) selector(target);
  }
};

#endif

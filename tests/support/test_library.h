// A shared library opened by a test on its own (dlopen, RTLD_LOCAL), closed at the end of its
// scope, and the Android log lines the test captured: what the driver-table tests of the modules
// look at.
#ifndef Y3D_TESTS_TEST_LIBRARY_H
#define Y3D_TESTS_TEST_LIBRARY_H

#include <dlfcn.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "android_log.h"

struct TestLibrary {
  explicit TestLibrary(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~TestLibrary() {
    if (handle) dlclose(handle);
  }
  TestLibrary(const TestLibrary&) = delete;
  TestLibrary& operator=(const TestLibrary&) = delete;
  template <typename F>
  F fn(const char* name) {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
  // The value of an exported pointer variable.
  template <typename T>
  T* published(const char* name) {
    return *reinterpret_cast<T**>(dlsym(handle, name));
  }
  void* handle;
};

// What the Android log stand-in captured since it was last cleared.
inline std::string capturedLog() {
  std::string text(android_test_log_read(nullptr, 0) + 1, '\0');
  text.resize(android_test_log_read(&text[0], text.size()));
  return text;
}

// The targets of a stand-in driver's journal entries of one kind, oldest first; read is the
// driver's journal reader (copies up to max entries, answers how many there are).
template <class Entry>
std::vector<int> journalTargets(uint32_t (*read)(Entry*, uint32_t), uint32_t kind) {
  std::vector<Entry> entries(read(nullptr, 0));
  entries.resize(read(entries.data(), static_cast<uint32_t>(entries.size())));
  std::vector<int> targets;
  for (const Entry& e : entries)
    if (e.kind == kind) targets.push_back(e.target);
  return targets;
}

#endif

// Loads each library named on the command line itself, as programs with their own loaders do
// (dlopen by bare name), and prints where one of its functions lives:
//   NAME SYMBOL FILE
// For the EGL names it also asks eglGetProcAddress for glClear and prints "eglGetProcAddress(glClear)
// FILE". A name that does not load prints "NAME - not loaded".
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

namespace {

const char* fileOf(void* address) {
  Dl_info info;
  return address && dladdr(address, &info) && info.dli_fname ? info.dli_fname : "-";
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* name = argv[i];
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      printf("%s - not loaded\n", name);
      continue;
    }
    const bool egl = strstr(name, "EGL") != nullptr;
    const char* symbol = egl ? "eglGetProcAddress" : strstr(name, "GLES") ? "glClear" : "cos";
    void* address = dlsym(library, symbol);
    printf("%s %s %s\n", name, symbol, fileOf(address));
    if (egl && address) {
      using GetProc = void* (*)(const char*);
      printf("eglGetProcAddress(glClear) %s\n", fileOf(reinterpret_cast<GetProc>(address)("glClear")));
    }
  }
  return 0;
}

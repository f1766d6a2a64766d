// The names programs load the system's EGL and GL ES libraries by, for the stand-in drivers.
#ifndef Y3D_STANDIN_NAMES_H
#define Y3D_STANDIN_NAMES_H

#include <dlfcn.h>

#include <initializer_list>

namespace ystandin {

// Gives a driver that was loaded by its path (LD_PRELOAD) the bare names of the system's library
// as well, before the driver opens that library for itself. The loader matches a later
// dlopen("libEGL.so.1") against every name an object was found under, in load order, and Mesa's
// library carries "libEGL.so.1" as its own soname: without this, a program that loads EGL itself
// gets Mesa's library and never reaches the driver. Each name is asked with RTLD_NOLOAD: when the
// library path finds this very file under it (the launcher puts the drivers' sonames folder
// first), the loader adds the name to the driver; otherwise nothing is loaded and nothing changes.
inline void claimSystemNames(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) dlclose(handle);
  }
}

// Every name of the system's EGL and GL ES libraries: the drivers claim them all, whichever of
// them starts first, before any opens Mesa.
inline void claimEveryDriverName() {
  claimSystemNames({"libEGL.so.1", "libEGL.so", "libGLESv2.so.2", "libGLESv2.so", "libGLESv1_CM.so.1",
                    "libGLESv1_CM.so"});
}

}  // namespace ystandin

#endif

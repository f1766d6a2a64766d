// Installed paths of this library and of the vendor's libraries. The directory is fixed when the
// library is built (Y3D_VENDOR_LIB_DIR); nothing at run time changes which library is loaded.
#include <stdio.h>
#include <string.h>

#include "y3dtools.h"

#ifndef Y3D_VENDOR_LIB_DIR
#define Y3D_VENDOR_LIB_DIR "/vendor/lib"
#endif

// Y3D_LIBRARY(index, path below the vendor directory), in index order.
// Indices 0 to 4 are this library: EGL, GL ES 1, GL ES 2/3, OpenCL tools and playback.
#define Y3D_LIBRARY_TABLE(Y3D_LIBRARY)           \
  Y3D_LIBRARY(0, "/egl/liby3dtools_ombrel.so")   \
  Y3D_LIBRARY(1, "/egl/liby3dtools_ombrel.so")   \
  Y3D_LIBRARY(2, "/egl/liby3dtools_ombrel.so")   \
  Y3D_LIBRARY(3, "/egl/liby3dtools_ombrel.so")   \
  Y3D_LIBRARY(4, "/egl/liby3dtools_ombrel.so")   \
  Y3D_LIBRARY(5, "/egl/libGLES_android.so")      \
  Y3D_LIBRARY(6, "/egl/libGLESv1_CM_ombrel.so")  \
  Y3D_LIBRARY(7, "/egl/libGLESv2_ombrel.so")     \
  Y3D_LIBRARY(8, "/egl/libEGL_ombrel.so")        \
  Y3D_LIBRARY(9, "/libOpenCL.so")

namespace {

#define Y3D_LIBRARY_PATH(index, file) Y3D_VENDOR_LIB_DIR file,
const char* const kLibraryPaths[] = {Y3D_LIBRARY_TABLE(Y3D_LIBRARY_PATH)};
#undef Y3D_LIBRARY_PATH

// Every path, with its NUL, fits the path buffers of the loaders: a directory too long for them
// fails the build instead of giving truncated paths.
#define Y3D_LIBRARY_FITS(index, file)                                    \
  static_assert(sizeof(Y3D_VENDOR_LIB_DIR file) <= Y3D_LIBRARY_PATH_MAX, \
                "library path " #index " does not fit Y3D_LIBRARY_PATH_MAX");
Y3D_LIBRARY_TABLE(Y3D_LIBRARY_FITS)
#undef Y3D_LIBRARY_FITS

constexpr uint32_t kLibraryCount = sizeof(kLibraryPaths) / sizeof(kLibraryPaths[0]);
static_assert(kLibraryCount == Y3D_LIB_OPENCL_DRIVER + 1, "one path per library index");

}  // namespace

extern "C" int GetLibraryPathC(uint32_t index, char* buffer, int size) {
  const char* path = index < kLibraryCount ? kLibraryPaths[index] : "";
  size_t length = strlen(path);
  if (!buffer || size <= 0 || length >= static_cast<size_t>(size)) return -1;
  snprintf(buffer, static_cast<size_t>(size), "%s", path);
  return static_cast<int>(length);
}

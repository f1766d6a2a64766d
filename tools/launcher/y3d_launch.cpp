// y3d_launch: runs an unmodified program on the stand-in vendor drivers, which load the tools
// library as the vendor's drivers do.
//
//   y3d_launch [--driver-dir DIR] [--print-env] [--] PROGRAM [ARGS...]
//
// Two things are set for the program:
// - LD_PRELOAD: the stand-in EGL, GL ES 2/3 and GL ES 1 drivers (DIR/egl/libEGL_ombrel.so,
//   DIR/egl/libGLESv2_ombrel.so and DIR/egl/libGLESv1_CM_ombrel.so), and the stand-in OpenCL driver
//   DIR/libOpenCL.so when the build has it, are appended to whatever the caller already preloads,
//   so that a program linked to EGL, GL ES or OpenCL calls the drivers (the OpenCL driver's entry
//   points take precedence over the system loader's, which stays loaded for the calls the driver
//   does not have). In a sanitizer build the sanitizer's runtime, which the drivers need and which
//   must be loaded first, is put in front.
// - LD_LIBRARY_PATH: DIR/egl/sonames, the drivers under the names programs load the system's
//   libraries by (libEGL.so.1, libEGL.so, libGLESv2.so.2, libGLESv2.so, libGLESv1_CM.so.1,
//   libGLESv1_CM.so), is put in front of what the caller has, so that a program that loads them
//   itself with dlopen gets the drivers too. The folder holds those names alone: nothing else a
//   program loads is found there. A driver directory without the folder leaves LD_LIBRARY_PATH as
//   it is. The launcher then replaces itself with the program
// (execve, no shell, no fork), so the program keeps the launcher's process id and its exit status
// or terminating signal is what the caller sees.
//
// Exit status of the launcher itself (only when the program never started): 125 a usage error or
// missing drivers, 126 the program was found but cannot be executed, 127 the program was not found.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#ifndef Y3D_LAUNCH_DEFAULT_DRIVER_DIR
#error "Y3D_LAUNCH_DEFAULT_DRIVER_DIR must name the build's vendor directory"
#endif
#ifndef Y3D_LAUNCH_SANITIZER_RUNTIME
#define Y3D_LAUNCH_SANITIZER_RUNTIME ""
#endif

extern char** environ;

namespace {

const char* const kProg = "y3d_launch";
const char* const kDriverNames[] = {"libEGL_ombrel.so", "libGLESv2_ombrel.so", "libGLESv1_CM_ombrel.so"};
const char* const kOpenCLDriverName = "libOpenCL.so";

constexpr int kExitUsage = 125;
constexpr int kExitCannotExec = 126;
constexpr int kExitNotFound = 127;

void usage(FILE* out) {
  fprintf(out,
          "usage: %s [options] [--] PROGRAM [ARGS...]\n"
          "Runs PROGRAM on the stand-in EGL, GL ES 2/3, GL ES 1 and OpenCL drivers, with the tools library.\n"
          "  --driver-dir DIR  directory of the drivers: DIR/egl/libEGL_ombrel.so,\n"
          "                    DIR/egl/libGLESv2_ombrel.so, DIR/egl/libGLESv1_CM_ombrel.so and\n"
          "                    DIR/libOpenCL.so (default: %s)\n"
          "  --print-env       print the environment it would set for PROGRAM, and run nothing\n"
          "  -h, --help        this text\n"
          "LD_PRELOAD gets the drivers; LD_LIBRARY_PATH gets DIR/egl/sonames first, the drivers by\n"
          "the names of the system's libEGL, libGLESv2 and libGLESv1_CM, for programs that load them\n"
          "with dlopen.\n"
          "The program's exit status (or signal) is passed through. The launcher's own failures\n"
          "exit 125 (usage, missing drivers), 126 (cannot execute) or 127 (program not found).\n",
          kProg, Y3D_LAUNCH_DEFAULT_DRIVER_DIR);
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string absolutePath(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf)) return buf;
  if (!path.empty() && path[0] == '/') return path;
  if (getcwd(buf, sizeof buf)) return std::string(buf) + "/" + path;
  return path;
}

// LD_PRELOAD separates entries with colons or white space, so a path holding either cannot be
// preloaded.
bool preloadable(const std::string& path) { return path.find_first_of(": \t\n") == std::string::npos; }

std::vector<std::string> splitPreload(const char* value) {
  std::vector<std::string> out;
  if (!value) return out;
  std::string cur;
  for (const char* p = value;; ++p) {
    if (*p == '\0' || *p == ':' || *p == ' ' || *p == '\t' || *p == '\n') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  return out;
}

std::vector<std::string> splitPath(const char* value) {
  std::vector<std::string> out;
  if (!value || !*value) return out;
  std::string v = value;
  for (size_t start = 0;;) {
    const size_t colon = v.find(':', start);
    out.push_back(v.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

bool samePath(const std::string& a, const std::string& b) { return a == b || absolutePath(a) == absolutePath(b); }

bool contains(const std::vector<std::string>& list, const std::string& path) {
  for (const std::string& e : list)
    if (samePath(e, path)) return true;
  return false;
}

struct Plan {
  std::vector<std::string> drivers;  // absolute paths, in preload order
  std::string preload;               // the LD_PRELOAD value for the program
  std::string libraryPath;           // the LD_LIBRARY_PATH value, empty to leave it alone
  bool missing = false;
};

// Works out the drivers' paths and the LD_PRELOAD value. Answers false (after saying why) when
// the directory cannot be used at all.
bool makePlan(const std::string& dirArg, Plan* plan) {
  if (dirArg.empty()) {
    fprintf(stderr, "%s: --driver-dir needs a directory\n", kProg);
    return false;
  }
  std::string dir = absolutePath(dirArg);
  // DIR is the vendor directory (holding egl/); the egl directory itself is accepted too.
  std::string eglDir = dir + "/egl";
  if (!isDirectory(eglDir) && isRegularFile(dir + "/" + kDriverNames[0])) eglDir = dir;
  for (const char* name : kDriverNames) {
    std::string path = eglDir + "/" + name;
    if (!preloadable(path)) {
      fprintf(stderr, "%s: the driver path '%s' holds a colon or white space, which LD_PRELOAD cannot carry\n",
              kProg, path.c_str());
      return false;
    }
    if (!isRegularFile(path)) {
      fprintf(stderr, "%s: the stand-in driver '%s' is missing: build the drivers, or name their directory with --driver-dir\n",
              kProg, path.c_str());
      plan->missing = true;
    }
    plan->drivers.push_back(path);
  }
  // The OpenCL driver sits beside egl/; a build without PoCL has none.
  const std::string opencl = (eglDir == dir + "/egl" ? dir : eglDir + "/..") + "/" + kOpenCLDriverName;
  if (isRegularFile(opencl) && preloadable(opencl)) plan->drivers.push_back(absolutePath(opencl));

  std::vector<std::string> existing = splitPreload(getenv("LD_PRELOAD"));
  std::vector<std::string> entries;
  // A sanitizer build's drivers need the sanitizer runtime, which must be the first library.
  std::string runtime = Y3D_LAUNCH_SANITIZER_RUNTIME;
  if (!runtime.empty() && !contains(existing, runtime)) entries.push_back(runtime);
  entries.insert(entries.end(), existing.begin(), existing.end());
  for (const std::string& d : plan->drivers)
    if (!contains(existing, d)) entries.push_back(d);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) plan->preload += ':';
    plan->preload += entries[i];
  }

  // The drivers by the system's names, ahead of the caller's library path (once).
  const std::string sonames = eglDir + "/sonames";
  if (isDirectory(sonames)) {
    if (sonames.find(':') != std::string::npos) {
      fprintf(stderr, "%s: the folder '%s' holds a colon, which LD_LIBRARY_PATH cannot carry\n", kProg,
              sonames.c_str());
      return false;
    }
    const char* before = getenv("LD_LIBRARY_PATH");
    plan->libraryPath = sonames;
    for (const std::string& e : splitPath(before))
      if (!samePath(e, sonames)) plan->libraryPath += ":" + e;
  }
  return true;
}

std::vector<std::string> programEnvironment(const Plan& plan) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (strncmp(*e, "LD_PRELOAD=", 11) == 0) continue;
    if (!plan.libraryPath.empty() && strncmp(*e, "LD_LIBRARY_PATH=", 16) == 0) continue;
    env.emplace_back(*e);
  }
  env.push_back("LD_PRELOAD=" + plan.preload);
  if (!plan.libraryPath.empty()) env.push_back("LD_LIBRARY_PATH=" + plan.libraryPath);
  return env;
}

// execve with a PATH search for names without a slash, as a shell would do it but never
// handing the file to a shell. Answers only on failure, with errno set.
void execSearch(const char* file, char* const argv[], char* const envp[]) {
  if (strchr(file, '/')) {
    execve(file, argv, envp);
    return;
  }
  const char* path = getenv("PATH");
  std::string search = path ? path : "/bin:/usr/bin";
  bool denied = false;
  size_t start = 0;
  for (;;) {
    size_t end = search.find(':', start);
    std::string dir = search.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + file;
    execve(candidate.c_str(), argv, envp);
    if (errno == EACCES) {
      denied = true;
    } else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP && errno != ENAMETOOLONG) {
      return;  // found, but it cannot run: report this error
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  errno = denied ? EACCES : ENOENT;
}

}  // namespace

int main(int argc, char** argv) {
  std::string driverDir = Y3D_LAUNCH_DEFAULT_DRIVER_DIR;
  bool printEnv = false;
  int i = 1;
  for (; i < argc; ++i) {
    const char* a = argv[i];
    if (!strcmp(a, "--")) {
      ++i;
      break;
    }
    if (!strcmp(a, "--driver-dir")) {
      if (i + 1 >= argc) {
        fprintf(stderr, "%s: --driver-dir needs a directory\n", kProg);
        return kExitUsage;
      }
      driverDir = argv[++i];
    } else if (!strncmp(a, "--driver-dir=", 13)) {
      driverDir = a + 13;
    } else if (!strcmp(a, "--print-env")) {
      printEnv = true;
    } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      usage(stdout);
      return 0;
    } else if (a[0] == '-') {
      fprintf(stderr, "%s: unknown option '%s'\n", kProg, a);
      usage(stderr);
      return kExitUsage;
    } else {
      break;  // the program
    }
  }

  Plan plan;
  if (!makePlan(driverDir, &plan)) return kExitUsage;
  if (printEnv) {
    printf("LD_PRELOAD=%s\n", plan.preload.c_str());
    if (!plan.libraryPath.empty()) printf("LD_LIBRARY_PATH=%s\n", plan.libraryPath.c_str());
    return 0;
  }
  if (i >= argc) {
    fprintf(stderr, "%s: no program to run\n", kProg);
    usage(stderr);
    return kExitUsage;
  }
  if (plan.missing) return kExitUsage;

  std::vector<std::string> env = programEnvironment(plan);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  fflush(stdout);
  execSearch(argv[i], &argv[i], envp.data());
  int err = errno;
  fprintf(stderr, "%s: cannot run '%s': %s\n", kProg, argv[i], strerror(err));
  if (err == ENOEXEC) fprintf(stderr, "%s: '%s' is not a program this system can execute\n", kProg, argv[i]);
  return err == ENOENT ? kExitNotFound : kExitCannotExec;
}

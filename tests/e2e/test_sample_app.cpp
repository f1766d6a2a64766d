// End-to-end: the sample GL ES program on Mesa directly and through the launcher on the stand-in
// drivers, an unmodified Debian program, and the launcher's own behaviour (environment, exit
// status, errors).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Runs whole programs as child processes and judges them by exit status, signal and output. Small
// helpers build the command line and the environment, run() spawns the child and fills a Result,
// and checkers such as checksumOf() and validated() turn that into a verdict. The drawing tests
// take a run without the launcher as the reference for the same run under it. The launcher tests
// use do-nothing drivers and compare statuses, messages and environment text exactly. Tests share
// only the constant paths below, so they can run in any order, and one whose program, drivers or
// display is absent skips itself.
extern char** environ;

namespace {

// These paths are macros set at compile time. An empty kSample makes the sample tests skip, and an
// empty kSanitizerRuntime adds nothing to the expected preload list.
const std::string kLauncher = Y3D_LAUNCH_PROGRAM;
const std::string kSample = Y3D_SAMPLE_PROGRAM;
const std::string kNullDrivers = Y3D_NULL_DRIVER_DIR;
const std::string kVendorDir = Y3D_BUILD_VENDOR_DIR;
const std::string kSanitizerRuntime = Y3D_LAUNCH_SANITIZER_RUNTIME;

// After a completed wait, either exited and code are set or signal is. If the child could not be
// started, pid is -1, exited stays false and signal stays 0, so checks for a status or for a given
// signal both fail.
struct Result {
  pid_t pid = -1;
  bool exited = false;
  int code = -1;    // exit status when exited
  int signal = 0;   // terminating signal otherwise
  // Says only that the deadline passed and SIGKILL was sent. How the child really ended is still
  // read from its wait status into the fields above.
  bool timedOut = false;
  std::string out, err;
};

// The environment of this process with some variables replaced; an empty value removes one.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    // A changed variable is dropped here whatever its new value, so the entry appended below is
    // the only one of that name. With {"DISPLAY", ""} it is dropped and then not appended, which
    // is how tests take the display away; it also means that no variable can be set to an empty
    // string through this function.
    if (!changes.count(key)) env.push_back(kv);
  }
  for (const auto& c : changes)
    if (!c.second.empty()) env.push_back(c.first + "=" + c.second);
  return env;
}

// Runs argv[0] (no PATH search) with the given environment, collecting stdout and stderr;
// kills it after timeoutSec.
Result run(const std::vector<std::string>& args, const std::vector<std::string>& env, int timeoutSec = 120) {
  Result r;
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the original pipe ends out of the child. The copies made by dup2 onto 1
  // and 2 do not carry the flag, so they alone survive the exec.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return r;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  // A child that reads its standard input gets end of file at once instead of waiting on the
  // terminal of the test run.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv, envp;
  // posix_spawn wants writable char pointers, so the strings are copied first. The vectors below
  // point into these copies, which must not be changed or resized until the spawn has returned.
  std::vector<std::string> a = args, e = env;
  for (auto& s : a) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  int rc = posix_spawn(&r.pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent must give up its own write ends. While it held them, read() would never report end
  // of file and the loop below would run until the timeout.
  close(outPipe[1]);
  close(errPipe[1]);
  // posix_spawn returns the error number itself, so rc is what goes to strerror, not errno.
  if (rc != 0) {
    r.pid = -1;
    r.err = std::string("posix_spawn: ") + strerror(rc);
    close(outPipe[0]);
    close(errPipe[0]);
    return r;
  }
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  // Both pipes are drained together. Reading one to its end first could block for good, with the
  // child stuck writing to the other once that pipe is full.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond difference may be negative, and the seconds term makes up for it: from 1.9 s
    // to 2.1 s is 1000 - 800 = 200 ms.
    long elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsedMs >= timeoutSec * 1000L) {
      r.timedOut = true;
      kill(r.pid, SIGKILL);
      break;
    }
    // The wait is capped so that the deadline is looked at even when the child prints nothing. The
    // kill can therefore come about 200 ms late: a limit of 2 s may end near 2.2 s.
    int n = poll(fds, 2, 200);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP has to count as well: a closed pipe with nothing left in it may report only that,
      // and the read() that follows returns the 0 that ends this stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll() ignores a negative descriptor, so a finished stream no longer wakes the loop. The
        // real descriptor is still held in outPipe or errPipe and is closed after the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  // Reaps the child, so that no zombie stays behind, and starts again when a signal interrupts the
  // wait. After a timeout this is short, as SIGKILL cannot be caught or ignored.
  while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    r.exited = true;
    r.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

// The timeout is tested first, so a child killed at the deadline reads "timed out" and not "signal
// 9".
std::string describe(const Result& r) {
  std::string s = r.timedOut ? "timed out" : r.exited ? "exit " + std::to_string(r.code) : "signal " + std::to_string(r.signal);
  return s + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// stat() follows symbolic links, so a link to a regular file counts, while a directory or a
// dangling link does not.
bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An empty DISPLAY counts as none.
bool haveDisplay() {
  const char* d = getenv("DISPLAY");
  return d && *d;
}

bool haveStandins() {
  return fileExists(kVendorDir + "/egl/libEGL_ombrel.so") && fileExists(kVendorDir + "/egl/libGLESv2_ombrel.so");
}

// Third-party code (Mesa, the shell, Debian's programs) keeps memory to the end; in a sanitizer
// build the leak report at exit would replace their exit status.
std::vector<std::string> childEnv(std::map<std::string, std::string> changes = {}) {
  // The option goes after the inherited ones because the sanitizer runtime lets a later setting
  // override an earlier one: "verbosity=1" becomes "verbosity=1:detect_leaks=0". A caller that
  // passes ASAN_OPTIONS itself keeps its own text unchanged.
  const char* asan = getenv("ASAN_OPTIONS");
  if (!changes.count("ASAN_OPTIONS"))
    changes["ASAN_OPTIONS"] = std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
  return environmentWith(changes);
}

// The checksum line of a sample run, or "" (with the reason in the failure message).
std::string checksumOf(const Result& r) {
  // regex_match has to cover the whole output, so any extra line on stdout fails the run, not just
  // a missing checksum.
  static const std::regex kLine("^checksum 0x[0-9a-f]{8}\n$");
  EXPECT_TRUE(r.exited && r.code == 0) << describe(r);
  EXPECT_TRUE(std::regex_match(r.out, kLine)) << describe(r);
  // "checksum " is 9 characters and the number is 10 with its 0x, so "checksum 0x0012abcd" gives
  // "0x0012abcd". Two failed runs would both give "" and compare equal, which is why several tests
  // also check that the value is not empty.
  return r.exited && r.code == 0 && std::regex_match(r.out, kLine) ? r.out.substr(9, 10) : std::string();
}

std::vector<std::string> sampleArgs(std::vector<std::string> extra) {
  std::vector<std::string> a{kSample};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// Builds "launcher [--driver-dir DIR] -- program args". Without driverDir the launcher picks its
// default directory. The "--" keeps the program's own options, such as --pbuffer, from being read
// as the launcher's.
std::vector<std::string> launched(const std::vector<std::string>& program, const std::string& driverDir = "") {
  std::vector<std::string> a{kLauncher};
  if (!driverDir.empty()) a.insert(a.end(), {"--driver-dir", driverDir});
  a.push_back("--");
  a.insert(a.end(), program.begin(), program.end());
  return a;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and the test would go on.
#define REQUIRE_SAMPLE() \
  if (kSample.empty()) GTEST_SKIP() << "y3d_gles2_sample is not built (no EGL / GL ES development files)"

// ---------------------------------------------------------------------------------------------
// The sample program on Mesa directly.

TEST(SampleOnMesa, GivesTheSameChecksumOnEveryRunAndContextVersion) {
  REQUIRE_SAMPLE();
  std::string first = checksumOf(run(sampleArgs({"--pbuffer"}), childEnv()));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(checksumOf(run(sampleArgs({"--pbuffer"}), childEnv())), first);
  // The GL ES 3 path (vertex array object, immutable texture, ranged draw) draws the same scene.
  EXPECT_EQ(checksumOf(run(sampleArgs({"--pbuffer", "--gles", "3"}), childEnv())), first);
  // Five frames is the default, and the checksum follows what is drawn: the scene moves.
  EXPECT_EQ(checksumOf(run(sampleArgs({"--pbuffer", "--frames", "5"}), childEnv())), first);
  std::string one = checksumOf(run(sampleArgs({"--pbuffer", "--frames", "1"}), childEnv()));
  EXPECT_NE(one, first);
  // An empty string also differs from the first checksum, so the comparison above would hold even
  // for a run that failed.
  EXPECT_FALSE(one.empty());
}

TEST(SampleOnMesa, DrawsOnAPbufferWithoutADisplay) {
  REQUIRE_SAMPLE();
  std::string pbuffer = checksumOf(run(sampleArgs({"--pbuffer"}), childEnv()));
  // No DISPLAY: the pbuffer is the default and needs no X server.
  EXPECT_EQ(checksumOf(run(sampleArgs({}), childEnv({{"DISPLAY", ""}}))), pbuffer);
  // With the flag given, the same must hold as for the default, so the two ways to reach the
  // pbuffer are checked apart.
  EXPECT_EQ(checksumOf(run(sampleArgs({"--pbuffer"}), childEnv({{"DISPLAY", ""}}))), pbuffer);
}

TEST(SampleOnMesa, WindowUnderXGivesThePbufferChecksum) {
  REQUIRE_SAMPLE();
  if (!haveDisplay()) GTEST_SKIP() << "DISPLAY is not set: start Xvfb and export DISPLAY to run the window tests";
  std::string pbuffer = checksumOf(run(sampleArgs({"--pbuffer"}), childEnv()));
  std::string window = checksumOf(run(sampleArgs({"--window"}), childEnv()));
  // Stops here if the window run failed, since the comparisons below would say nothing useful
  // against an empty value.
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(checksumOf(run(sampleArgs({"--window"}), childEnv())), window);
  EXPECT_EQ(window, pbuffer);
  EXPECT_EQ(checksumOf(run(sampleArgs({"--window", "--gles", "3", "--size", "96x64"}), childEnv())),
            checksumOf(run(sampleArgs({"--pbuffer", "--gles", "3", "--size", "96x64"}), childEnv())));
}

TEST(SampleOnMesa, RejectsBadArgumentsWithUsageStatus) {
  REQUIRE_SAMPLE();
  // The cases cover zero, trailing text, a missing value and an unknown option. Sizes are
  // WIDTHxHEIGHT, so "0x16" is a width of zero and not a hexadecimal number, while "16" and "x16"
  // each lack a part.
  const std::vector<std::vector<std::string>> cases = {
      {"--frames", "0"}, {"--frames", "5x"}, {"--frames"},      {"--size", "0x16"}, {"--size", "16"},
      {"--size", "x16"}, {"--gles", "1"},    {"--dump"},        {"--bogus"},
  };
  for (const auto& c : cases) {
    Result r = run(sampleArgs(c), childEnv());
    EXPECT_TRUE(r.exited && r.code == 2) << c[0] << ": " << describe(r);
    EXPECT_EQ(r.out, "") << c[0];
    EXPECT_NE(r.err, "") << c[0];
  }
  // The arguments are valid here and the failure comes later, so the status must be 1, distinct
  // from the 2 of a usage error.
  Result noX = run(sampleArgs({"--window"}), childEnv({{"DISPLAY", ""}}));
  EXPECT_TRUE(noX.exited && noX.code == 1) << describe(noX);
  EXPECT_NE(noX.err.find("cannot open the X display"), std::string::npos) << describe(noX);
}

// ---------------------------------------------------------------------------------------------
// Through the launcher on the stand-in drivers.

#define REQUIRE_STANDINS()                                                                      \
  if (!haveStandins())                                                                          \
  GTEST_SKIP() << "the stand-in drivers are not built yet (" << kVendorDir << "/egl/libEGL_ombrel.so, " \
               << "libGLESv2_ombrel.so)"

TEST(SampleOnStandins, GivesTheChecksumOfMesaOnAPbuffer) {
  REQUIRE_SAMPLE();
  REQUIRE_STANDINS();
  // Each version has its own reference run, so a mismatch is named by the version that caused it.
  for (const char* version : {"2", "3"}) {
    std::string direct = checksumOf(run(sampleArgs({"--pbuffer", "--gles", version}), childEnv()));
    std::string standin = checksumOf(run(launched(sampleArgs({"--pbuffer", "--gles", version})), childEnv()));
    EXPECT_FALSE(standin.empty()) << "GL ES " << version;
    EXPECT_EQ(standin, direct) << "GL ES " << version;
  }
}

TEST(SampleOnStandins, GivesTheChecksumOfMesaInAWindow) {
  REQUIRE_SAMPLE();
  REQUIRE_STANDINS();
  if (!haveDisplay()) GTEST_SKIP() << "DISPLAY is not set: start Xvfb and export DISPLAY to run the window tests";
  std::string direct = checksumOf(run(sampleArgs({"--window"}), childEnv()));
  EXPECT_FALSE(direct.empty());
  EXPECT_EQ(checksumOf(run(launched(sampleArgs({"--window"})), childEnv())), direct);
}

// The program's own calls reach the stand-ins (the dynamic loader's record of its bindings), so an
// equal checksum is not Mesa answering directly.
TEST(SampleOnStandins, TheProgramsCallsBindToTheStandins) {
  REQUIRE_SAMPLE();
  REQUIRE_STANDINS();
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/y3d_bindings_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // LD_DEBUG_OUTPUT is only a prefix: glibc's loader adds the process id to it. The file names are
  // thus not known beforehand, and the loop below reads whatever the directory holds.
  Result r = run(launched(sampleArgs({"--pbuffer", "--frames", "1"})),
                 childEnv({{"LD_DEBUG", "bindings"}, {"LD_DEBUG_OUTPUT", dir + "/ld"}}));
  std::string log;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string path = dir + "/" + e->d_name;
      if (FILE* f = fopen(path.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) log.append(buf, n);
        fclose(f);
      }
      // Each log is deleted once read, because rmdir() below only removes an empty directory.
      unlink(path.c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
  EXPECT_FALSE(checksumOf(r).empty());
  const struct {
    const char* symbol;
    const char* library;
  } bindings[] = {{"eglInitialize", "libEGL_ombrel.so"},  {"eglSwapBuffers", "libEGL_ombrel.so"},
                  {"glDrawElements", "libGLESv2_ombrel.so"}, {"glDrawArrays", "libGLESv2_ombrel.so"},
                  {"glReadPixels", "libGLESv2_ombrel.so"}};
  char real[PATH_MAX];
  const std::string vendor = realpath(kVendorDir.c_str(), real) ? real : kVendorDir;  // as the launcher names it
  for (const auto& b : bindings) {
    // The text follows the loader's own wording, including its opening backquote and closing
    // apostrophe; [0] is the link namespace. It begins at the program's file name, so it matches
    // whatever directory the loader prints before that.
    std::string line = "y3d_gles2_sample [0] to " + vendor + "/egl/" + b.library + " [0]: normal symbol `" +
                       b.symbol + "'";
    EXPECT_NE(log.find(line), std::string::npos) << b.symbol << " is not bound to " << b.library;
  }
}

// Unmodified programs from Debian: glmark2-es2 (package glmark2-es2-x11) draws two scenes and
// checks its own pixels; es2gears_x11 (package mesa-utils-bin) draws until it is stopped.
const std::string kGlmark2 = "/usr/bin/glmark2-es2";
const std::string kEs2gears = "/usr/bin/es2gears_x11";

// The package argument must be a string literal, since it is joined to its neighbours at compile
// time.
#define REQUIRE_PROGRAM(path, package)                                                      \
  if (!fileExists(path)) GTEST_SKIP() << path << " is not installed (Debian package " package ")"; \
  if (!haveDisplay()) GTEST_SKIP() << "DISPLAY is not set: " << path << " needs an X server (Xvfb)"

// Names two scenes, and validated() relies on that by asking for two successes. Change them
// together.
std::vector<std::string> glmark2Args() {
  return {kGlmark2, "--validate", "-s", "64x64", "-b", "build", "-b", "texture"};
}

::testing::AssertionResult validated(const Result& r) {
  // The second search starts one character past the first hit, so it can only find another
  // success. One passing scene is not enough, nor are two beside a failure.
  size_t first = r.out.find("Validation: Success");
  if (r.exited && r.code == 0 && first != std::string::npos &&
      r.out.find("Validation: Success", first + 1) != std::string::npos &&
      r.out.find("Validation: Failure") == std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(r);
}

// es2gears has no frame count: it must still be drawing when it is stopped.
::testing::AssertionResult drewUntilStopped(const Result& r) {
  // All three conditions matter. A program that quits or crashes early never reaches the deadline,
  // and one that happens to exit by itself just as the deadline passes has no SIGKILL in its
  // status.
  if (r.timedOut && !r.exited && r.signal == SIGKILL) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(r);
}

TEST(UnmodifiedProgram, Glmark2ValidatesOnMesa) {
  REQUIRE_PROGRAM(kGlmark2, "glmark2-es2-x11");
  EXPECT_TRUE(validated(run(glmark2Args(), childEnv())));
}

// Its run on the stand-ins, captured to show that the library is in the process: see
// Glmark2.ValidatesOnTheStandinsWithItsContextsRegistered.

TEST(UnmodifiedProgram, Es2gearsDrawsOnMesaAndOnTheStandins) {
  REQUIRE_PROGRAM(kEs2gears, "mesa-utils-bin");
  EXPECT_TRUE(drewUntilStopped(run({kEs2gears}, childEnv(), 2)));
  REQUIRE_STANDINS();
  EXPECT_TRUE(drewUntilStopped(run(launched({kEs2gears}), childEnv(), 2)));
}

// A program that loads EGL and GL ES itself, by any of the system's names, gets the stand-ins,
// and eglGetProcAddress answers the stand-in's functions; a library that is neither is the
// system's, as without the launcher.
TEST(UnmodifiedProgram, LoadingTheDriversWithDlopenGivesTheStandins) {
  REQUIRE_STANDINS();
  const std::vector<std::string> names = {"libEGL.so.1",       "libEGL.so",       "libGLESv2.so.2", "libGLESv2.so",
                                          "libGLESv1_CM.so.1", "libGLESv1_CM.so", "libm.so.6"};
  std::vector<std::string> probe = {Y3D_DLOPEN_PROBE};
  probe.insert(probe.end(), names.begin(), names.end());
  Result alone = run(probe, childEnv());
  Result under = run(launched(probe), childEnv());
  ASSERT_TRUE(alone.exited && alone.code == 0) << describe(alone);
  ASSERT_TRUE(under.exited && under.code == 0) << describe(under);
  char real[PATH_MAX];
  const std::string egl = std::string(realpath(kVendorDir.c_str(), real) ? real : kVendorDir.c_str()) + "/egl/";
  // Returns the text from the name to the end of its line, or "" if it is not there. The added
  // space stops "libEGL.so" from matching the line of "libEGL.so.1".
  auto lineOf = [](const std::string& out, const std::string& start) {
    const size_t at = out.find(start + " ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
  };
  for (const std::string& name : {std::string("libEGL.so.1"), std::string("libEGL.so")}) {
    EXPECT_NE(lineOf(under.out, name).find(egl + "libEGL_ombrel.so"), std::string::npos) << under.out;
  }
  for (const std::string& name : {std::string("libGLESv2.so.2"), std::string("libGLESv2.so")}) {
    EXPECT_NE(lineOf(under.out, name).find(egl + "libGLESv2_ombrel.so"), std::string::npos) << under.out;
  }
  for (const std::string& name : {std::string("libGLESv1_CM.so.1"), std::string("libGLESv1_CM.so")}) {
    EXPECT_NE(lineOf(under.out, name).find(egl + "libGLESv1_CM_ombrel.so"), std::string::npos) << under.out;
  }
  EXPECT_NE(lineOf(under.out, "eglGetProcAddress(glClear)").find(egl + "libGLESv2_ombrel.so"), std::string::npos)
      << under.out;
  EXPECT_EQ(lineOf(under.out, "libm.so.6"), lineOf(alone.out, "libm.so.6"));
  // Without this, finding the directory in the output above would not prove that the launcher put
  // it there.
  EXPECT_EQ(alone.out.find(egl), std::string::npos) << "without the launcher, the system's libraries: " << alone.out;
}

// ---------------------------------------------------------------------------------------------
// The launcher itself, with do-nothing libraries in the drivers' places.

std::string nullEgl() { return kNullDrivers + "/egl/libEGL_ombrel.so"; }
std::string nullGles() { return kNullDrivers + "/egl/libGLESv2_ombrel.so"; }
std::string nullGles1() { return kNullDrivers + "/egl/libGLESv1_CM_ombrel.so"; }
std::string nullSonames() { return kNullDrivers + "/egl/sonames"; }

// Joins with colons and puts the sanitizer runtime first when there is one. For {"a", "b"} the
// result is "a:b" without a runtime and "r:a:b" with a runtime "r".
std::string expectedPreload(const std::vector<std::string>& middle) {
  std::string s = kSanitizerRuntime;
  for (const auto& m : middle) s += (s.empty() ? "" : ":") + m;
  return s;
}

TEST(Launcher, PassesTheExitStatusOrSignalThrough) {
  // Signal cases are told apart by a nonzero signal, and their code is then not looked at. They
  // must arrive as real signals: kill -TERM has to show as signal 15, not as the exit status 143 a
  // shell would report for it.
  const struct {
    const char* script;
    int code;
    int signal;
  } cases[] = {{"exit 0", 0, 0}, {"exit 7", 7, 0}, {"exit 255", 255, 0}, {"kill -TERM $$", -1, SIGTERM}, {"kill -USR1 $$", -1, SIGUSR1}};
  for (const auto& c : cases) {
    Result r = run(launched({"/bin/sh", "-c", c.script}, kNullDrivers), childEnv());
    if (c.signal) {
      EXPECT_TRUE(!r.exited && r.signal == c.signal) << c.script << ": " << describe(r);
    } else {
      EXPECT_TRUE(r.exited && r.code == c.code) << c.script << ": " << describe(r);
    }
  }
  // No "--" is needed before a program whose name is not an option.
  Result plain = run({kLauncher, "--driver-dir", kNullDrivers, "/bin/sh", "-c", "exit 7"}, childEnv());
  EXPECT_TRUE(plain.exited && plain.code == 7) << describe(plain);
}

TEST(Launcher, ReplacesItselfWithTheProgram) {
  Result r = run(launched({"/bin/sh", "-c", "echo $$"}, kNullDrivers), childEnv());
  ASSERT_TRUE(r.exited && r.code == 0) << describe(r);
  // The shell's own process id equals the one that was spawned only if the launcher execs without
  // forking. run() depends on this too, as its SIGKILL goes to that id and must hit the program
  // itself.
  EXPECT_EQ(r.out, std::to_string(r.pid) + "\n");
}

// The program's environment is this one with LD_PRELOAD set (the drivers appended to what was
// preloaded before, each once) and the drivers' sonames folder first in LD_LIBRARY_PATH (once),
// and nothing else changed.
TEST(Launcher, SetsThePreloadAndTheLibraryPathOfTheDrivers) {
  const std::string other = kNullDrivers + "/egl/../egl/libEGL_ombrel.so";  // the same file, spelt another way
  // In the last case the driver already listed keeps its place and spelling and only the other two
  // are added, while the old sonames entry leaves the tail and comes back at the front. The empty
  // element in "/a::/b" has to survive, because the loader takes it as the current directory.
  const struct {
    const char* name;
    std::string before;
    std::string after;
    std::string pathBefore;
    std::string pathAfter;
  } cases[] = {
      {"unset", "", expectedPreload({nullEgl(), nullGles(), nullGles1()}), "", nullSonames()},
      {"another library", "/nonexistent/libother.so", expectedPreload({"/nonexistent/libother.so", nullEgl(), nullGles(), nullGles1()}),
       "/nonexistent/lib", nullSonames() + ":/nonexistent/lib"},
      {"space-separated", "/nonexistent/a.so /nonexistent/b.so",
       expectedPreload({"/nonexistent/a.so", "/nonexistent/b.so", nullEgl(), nullGles(), nullGles1()}), "/a::/b",
       nullSonames() + ":/a::/b"},
      // A driver preloaded already (after the sanitizer runtime, in a sanitizer build, so that
      // the launcher itself can start) is not preloaded twice, nor the folder put in twice.
      {"a driver already", expectedPreload({other}), expectedPreload({other, nullGles(), nullGles1()}),
       "/x:" + kNullDrivers + "/egl/../egl/sonames", nullSonames() + ":/x"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> env =
        childEnv({{"LD_PRELOAD", c.before}, {"LD_LIBRARY_PATH", c.pathBefore}, {"Y3D_E2E_MARK", "kept"}});
    Result r = run(launched({"/usr/bin/env"}, kNullDrivers), env);
    ASSERT_TRUE(r.exited && r.code == 0) << c.name << ": " << describe(r);
    std::vector<std::string> got;
    size_t pos = 0;
    for (size_t nl; (nl = r.out.find('\n', pos)) != std::string::npos; pos = nl + 1) got.push_back(r.out.substr(pos, nl - pos));
    std::vector<std::string> want;
    // The expected list is the environment that was passed in, less the two variables the launcher
    // sets. Any other variable that is lost, added or altered makes the lists differ, and
    // Y3D_E2E_MARK makes sure at least one unrelated entry is there to keep.
    for (const auto& e : env)
      if (e.rfind("LD_PRELOAD=", 0) != 0 && e.rfind("LD_LIBRARY_PATH=", 0) != 0) want.push_back(e);
    want.push_back("LD_PRELOAD=" + c.after);
    want.push_back("LD_LIBRARY_PATH=" + c.pathAfter);
    // The order of an environment carries no meaning, so both sides are sorted before comparing.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.name;

    // Here the order does matter: the printed form is compared as one string, with the preload
    // line first. It must agree with what the program really received above.
    Result printed = run({kLauncher, "--driver-dir", kNullDrivers, "--print-env"}, env);
    EXPECT_TRUE(printed.exited && printed.code == 0) << describe(printed);
    EXPECT_EQ(printed.out, "LD_PRELOAD=" + c.after + "\nLD_LIBRARY_PATH=" + c.pathAfter + "\n") << c.name;
  }
}

TEST(Launcher, DefaultsToTheBuildsVendorDirectory) {
  // Both variables are removed first, so that what is printed comes from the launcher alone and
  // not from the shell that started the tests.
  const auto env = childEnv({{"LD_PRELOAD", ""}, {"LD_LIBRARY_PATH", ""}});
  Result r = run({kLauncher, "--print-env"}, env);
  ASSERT_TRUE(r.exited && r.code == 0) << describe(r);
  std::vector<std::string> drivers = {kVendorDir + "/egl/libEGL_ombrel.so", kVendorDir + "/egl/libGLESv2_ombrel.so",
                                      kVendorDir + "/egl/libGLESv1_CM_ombrel.so"};
  // The OpenCL driver beside them, in a build that has it.
  if (access((kVendorDir + "/libOpenCL.so").c_str(), F_OK) == 0) drivers.push_back(kVendorDir + "/libOpenCL.so");
  EXPECT_EQ(r.out, "LD_PRELOAD=" + expectedPreload(drivers) + "\nLD_LIBRARY_PATH=" + kVendorDir + "/egl/sonames\n");
  // The egl directory itself is accepted in place of the vendor directory.
  Result egl = run({kLauncher, "--driver-dir", kNullDrivers + "/egl", "--print-env"}, env);
  EXPECT_EQ(egl.out, "LD_PRELOAD=" + expectedPreload({nullEgl(), nullGles(), nullGles1()}) + "\nLD_LIBRARY_PATH=" + nullSonames() + "\n")
      << describe(egl);
}

// Gives each test a fresh directory under /tmp and empties it afterwards. The final rmdir() works
// only if every file made there is listed in files_, so a file created by other means than write()
// has to be added by hand.
class LauncherErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/y3d_launch_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const auto& f : files_) unlink(f.c_str());
    rmdir((dir_ + "/adir").c_str());
    rmdir(dir_.c_str());
  }
  std::string write(const std::string& name, const std::string& text, mode_t mode) {
    std::string path = dir_ + "/" + name;
    FILE* f = fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f) {
      fputs(text.c_str(), f);
      fclose(f);
    }
    // The mode is set after creation because fopen() applies the umask and never sets an execute
    // bit.
    chmod(path.c_str(), mode);
    files_.push_back(path);
    return path;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(LauncherErrors, SaysWhyAProgramCannotRun) {
  std::string marker = dir_ + "/ran";
  // Listed although it should never come to exist, so that it is cleaned up if the script does run
  // after all. Unlinking a missing file does no harm.
  files_.push_back(marker);
  std::string notExecutable = write("plain.txt", "hello\n", 0644);
  // No interpreter line: a shell would run it, an exec does not.
  std::string noShebang = write("noshebang", "touch " + marker + "\nexit 3\n", 0755);
  // Serves twice: as a directory that cannot be executed, and as a PATH entry without the wanted
  // program.
  ASSERT_EQ(mkdir((dir_ + "/adir").c_str(), 0755), 0);
  // The codes keep three failures apart: 127 when the program is not found, 126 when it is there
  // but cannot be executed, and 125 when the launcher itself fails, by bad options or missing
  // drivers. The message is looked for as a part of stderr, not as the whole of it.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {"not on PATH", launched({"y3d-no-such-program"}, kNullDrivers), 127, "cannot run 'y3d-no-such-program'"},
      {"no such path", launched({dir_ + "/missing"}, kNullDrivers), 127, "No such file or directory"},
      {"not executable", launched({notExecutable}, kNullDrivers), 126, "Permission denied"},
      {"a directory", launched({dir_ + "/adir"}, kNullDrivers), 126, "cannot run"},
      {"no interpreter line", launched({noShebang}, kNullDrivers), 126, "not a program this system can execute"},
      {"drivers missing", launched({"/bin/true"}, dir_ + "/nodrivers"), 125, "stand-in driver"},
      {"no program", {kLauncher, "--driver-dir", kNullDrivers}, 125, "no program to run"},
      {"no program after --", {kLauncher, "--driver-dir", kNullDrivers, "--"}, 125, "no program to run"},
      {"unknown option", {kLauncher, "--frobnicate", "--", "/bin/true"}, 125, "unknown option '--frobnicate'"},
      {"--driver-dir without a value", {kLauncher, "--driver-dir"}, 125, "--driver-dir needs a directory"},
  };
  for (const auto& c : cases) {
    Result r = run(c.args, childEnv());
    EXPECT_TRUE(r.exited && r.code == c.code) << c.name << ": " << describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << describe(r);
    // Errors belong on stderr only, so that a caller reading the program's stdout never takes
    // launcher text for output.
    EXPECT_EQ(r.out, "") << c.name;
  }
  EXPECT_FALSE(fileExists(marker)) << "the script without an interpreter line was run by a shell";
  // A program found on PATH runs (the search skips directories where it is missing).
  Result onPath = run(launched({"sh", "-c", "exit 4"}, kNullDrivers),
                      childEnv({{"PATH", dir_ + "/adir:" + dir_ + ":/usr/bin:/bin"}}));
  // Neither of the first two PATH entries holds an sh, so status 4 shows that the search went on
  // to the system directories.
  EXPECT_TRUE(onPath.exited && onPath.code == 4) << describe(onPath);
}

}  // namespace

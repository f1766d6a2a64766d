// Small helpers shared by the end-to-end tests: files, the profiler's port, the programs they run
// and the tokens they read.
#ifndef Y3D_E2E_SUPPORT_H
#define Y3D_E2E_SUPPORT_H

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "capture_client.h"
#include "ystream_gl2.h"

extern char** environ;

namespace y3de2e {

inline bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline std::string readFile(const std::string& path) {
  std::string text;
  if (FILE* f = fopen(path.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
  }
  return text;
}

// Writes text to path; false when it cannot be written whole.
inline bool writeFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

// The lines of text that begin with prefix.
inline std::vector<std::string> linesWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
    std::string line = text.substr(pos, nl - pos);
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

// True when something listens on the profiler's port (another program under the library): the
// capture client would attach to it instead. Read from the kernel's socket table, without
// connecting to it.
inline bool portBusy() {
  const std::string table = readFile("/proc/net/tcp") + readFile("/proc/net/tcp6");
  char local[16];
  snprintf(local, sizeof local, ":%04X ", static_cast<unsigned>(ycapture::kDefaultPort));
  for (size_t pos = 0; (pos = table.find(local, pos)) != std::string::npos; ++pos) {
    // "sl local_address rem_address st": the state of a listening socket is 0A.
    size_t state = table.find(' ', table.find(' ', pos + 1) + 1);
    if (state != std::string::npos && table.compare(state + 1, 2, "0A") == 0) return true;
  }
  return false;
}

// Waits up to 10 s for the profiler's port to be free; false when it stays taken.
inline bool waitForFreePort() {
  for (int i = 0; i < 100 && portBusy(); ++i) usleep(100000);
  return !portBusy();
}

// ---- processes ----

// This process's environment with changes (an empty value removes the variable). Third-party code
// in the programs keeps memory to the end, which a sanitizer build's leak report would turn into
// a failed exit: leak reports are off.
inline std::vector<std::string> childEnv(std::map<std::string, std::string> changes) {
  const char* asan = getenv("ASAN_OPTIONS");
  changes["ASAN_OPTIONS"] = std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (!changes.count(kv.substr(0, kv.find('=')))) env.push_back(kv);
  }
  for (const auto& c : changes)
    if (!c.second.empty()) env.push_back(c.first + "=" + c.second);
  return env;
}

// The same, for a program under the library that must serve the profiler.
inline std::vector<std::string> profiledEnv(std::map<std::string, std::string> changes) {
  changes["debug.egl.profiler"] = "1";
  return childEnv(std::move(changes));
}

// The same, without a display: our sample program on a pbuffer.
inline std::vector<std::string> sampleEnv(std::map<std::string, std::string> changes = {}) {
  changes["DISPLAY"] = "";
  return profiledEnv(std::move(changes));
}

// Starts a program (no PATH search) with its output to a file and, when given, fd 3 to outFd;
// -1 on failure.
inline pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out,
                   int outFd = -1) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 3);
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Waits for the process; kills it after timeoutSec. Answers the exit status, or -1.
inline int finish(pid_t pid, int timeoutSec) {
  for (int waited = 0; waited < timeoutSec * 10; ++waited) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 && errno != EINTR) return -1;
    usleep(100000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Runs a program to its end (start, then finish); its exit status, or -1.
inline int run(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out,
               int timeoutSec) {
  const pid_t pid = start(args, env, out);
  return pid > 0 ? finish(pid, timeoutSec) : -1;
}

// Kills the process and reaps it.
inline void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

inline bool running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

#ifdef Y3D_LAUNCH_PROGRAM
// A program's command line run through the launcher.
inline std::vector<std::string> throughLauncher(const std::vector<std::string>& program) {
  std::vector<std::string> launched = {Y3D_LAUNCH_PROGRAM, "--"};
  launched.insert(launched.end(), program.begin(), program.end());
  return launched;
}
#endif

// A started program, killed at the end of its scope.
struct Process {
  pid_t pid = -1;
  Process() = default;
  explicit Process(pid_t p) : pid(p) {}
  ~Process() { stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  void stop() {
    y3de2e::stop(pid);
    pid = -1;
  }
  bool running() const { return pid > 0 && y3de2e::running(pid); }
};

// A directory /tmp/<prefix>_XXXXXX of its own, removed with the files handed out by file().
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
    if (mkdtemp(&tmpl[0])) path_ = tmpl;
  }
  ~TempDir() {
    for (const auto& f : files_) unlink((path_ + "/" + f).c_str());
    if (!path_.empty()) rmdir(path_.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) {
    files_.push_back(name);
    return path_ + "/" + name;
  }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// ---- tokens ----

// Reads tokens into got until one satisfies done (true), or a read fails or the time is up.
template <typename Done>
bool readUntil(ycapture::Client& client, std::vector<ycapture::Token>* got, int timeoutMs, Done done) {
  const int64_t deadline = ycapture::nowMs() + timeoutMs;
  for (;;) {
    const int64_t left = deadline - ycapture::nowMs();
    if (left <= 0) return false;
    ycapture::Token t;
    if (client.readToken(&t, static_cast<int>(left)) != ycapture::Status::Ok) return false;
    got->push_back(std::move(t));
    if (done(got->back())) return true;
  }
}

// Reads tokens into got until one with the id arrives (true), or a read fails or the time is up.
inline bool readUntil(ycapture::Client& client, uint32_t id, std::vector<ycapture::Token>* got, int timeoutMs) {
  return readUntil(client, got, timeoutMs, [id](const ycapture::Token& t) { return t.id == id; });
}

// Connects to the profiler's port of a program started with the library, asks for the reports
// of what is registered and reads until its first GL ES 2/3 context registers: that context's
// instance, or 0 (error says what failed).
inline uint32_t attachToFirstGl2Context(ycapture::Client& client, std::vector<ycapture::Token>* got,
                                        std::string* error) {
  if (!client.connect(ycapture::kDefaultPort, 30000)) {
    *error = "no connection: " + client.error();
    return 0;
  }
  if (!client.sendToken(0x01020002u, nullptr, 0) || !readUntil(client, YGL2_REPORT_INIT, got, 30000)) {
    *error = "no GL ES 2/3 context registered";
    return 0;
  }
  return got->back().instance;
}

// A whole frame of a capture: its number, its EGL (0x0205....) and GL ES 2/3 (0x0405....) API
// tokens in order, and how many GL ES 2/3 contexts registered in it.
struct CapturedFrame {
  uint32_t number = 0;
  std::vector<ycapture::Token> api;
  size_t registered = 0;
};

// The whole frames of a run of tokens (a frame the run cuts short is left out).
inline std::vector<CapturedFrame> wholeFrames(const std::vector<ycapture::Token>& tokens) {
  std::vector<CapturedFrame> frames;
  bool open = false;
  for (const auto& t : tokens) {
    if (t.id == YGC_FRAME_START) {
      frames.push_back(CapturedFrame{t.word(1), {}, 0});
      open = true;
    } else if (t.id == YGC_FRAME_STOP) {
      open = false;
    } else if (open && ((t.id >> 16) == 0x0205u || (t.id >> 16) == 0x0405u)) {
      frames.back().api.push_back(t);
    } else if (open && t.id == YGL2_REPORT_INIT) {
      frames.back().registered += 1;
    }
  }
  if (open) frames.pop_back();
  return frames;
}

}  // namespace y3de2e

#endif

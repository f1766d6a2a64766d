// y3dcapture: attaches to the tools library of a running application, captures N frames and
// writes them to a token file as they arrive, printing one line per frame.
//
//   y3dcapture [--port P] [--frames N] [--out FILE] [--timeout S] [--delimiters LIST]
//              [--command ID[:HEXPAYLOAD]]... [--gl2 ID[:HEXPAYLOAD]]... [--gl1 ID[:HEXPAYLOAD]]...
//              [--override PROGRAM:VERTEX_FILE:FRAGMENT_FILE]... [--revert-after N]
//   y3dcapture --cl [--cl-reports LIST] [--cl-seconds S] [--cl-command ID[:HEXPAYLOAD]]...
//              [--cl-counter GROUP:COUNTER]... [--cl-override NAME=FILE]... [--cl-analyze FILE[:OPTIONS]]...
//
// It connects to 127.0.0.1:P (retrying until the timeout), sends the attach, the frame delimiters
// when --delimiters is given, then each --command token in the order given, then the API start
// for N frames, and receives until the capture-end token arrives. With --gl2 requests it first
// waits for the registration of a GL ES 2/3 context and sends them with that context's instance
// id before the API start; every context that registers later gets them when its registration
// arrives. --gl1 requests go the same way to each GL ES 1 instance as its init report arrives;
// with both, the API start waits for one registration of each. --override asks each context, with its --gl2 requests, to bind override programs and
// to stand the program built from the two source files in for the application's program of that
// name; --revert-after N asks each of them, once N frames are in the file, to revert those
// overrides (the library answers each revert with its notification). Every token received goes
// to the file at once, back to back, up to and including the
// capture end; a capture cut short (the program exits, the client gets SIGINT, SIGTERM or SIGHUP,
// or the timeout passes) keeps what arrived, and the client says how many whole frames it holds.
// Exit status: 0 done, 1 bad arguments, 2 nothing listens, 3 the connection closed, the stream
// broke or a packet header was wrong, 4 timed out, 5 the file could not be written, 6 --gl2 was
// asked and no frame holds a GL ES call, 7 interrupted by a signal.
#include <algorithm>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <set>
#include <string>
#include <vector>

#include "capture_client.h"
#include "cl_requests.h"
#include "y3dtools.h"
#include "ystream_gl1.h"
#include "ystream_gl2.h"

namespace {

// A frame count the library takes as "capture without end".
constexpr unsigned long long kEndlessFrames = 0xEFFFFFFFull;
// The longest wait between two looks at the signal flag.
constexpr int kSliceMs = 100;

// The receive loop's clock, read once a token: the coarse monotonic clock costs a few nanoseconds
// where the precise one costs tens, and the capture's deadline is in seconds. The same time base
// as ycapture::nowMs, a few milliseconds behind at most.
int64_t coarseNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
// A connection closed before the library said anything is made again this often, this long each.
constexpr int kReconnects = 5;
constexpr int64_t kReconnectWaitMs = 2000;

enum Exit {
  kDone = 0,
  kUsage = 1,
  kNothingListens = 2,
  kStreamEnded = 3,
  kTimedOut = 4,
  kFileFailed = 5,
  kNoGlCalls = 6,
  kInterrupted = 7,
};

volatile sig_atomic_t g_signal = 0;
void onSignal(int sig) { g_signal = sig; }

struct Command {
  uint32_t id = 0;
  std::vector<uint8_t> payload;
};

// A program override: the application's program name and the two sources of its replacement.
struct Override {
  uint32_t program = 0;
  std::string vertex, fragment;
};

struct Options {
  uint16_t port = ycapture::kDefaultPort;
  uint32_t frames = 1;
  std::string out = "capture.ystream";
  int timeoutS = 30;
  bool delimitersGiven = false;
  uint32_t delimiters = 0;
  std::vector<Command> commands;
  std::vector<Command> gl2;  // sent to each GL ES 2/3 context's instance
  std::vector<Command> gl1;  // sent to each GL ES 1 instance
  std::vector<Override> overrides;
  uint32_t revertAfter = 0;  // 0: the overrides stay
  // An OpenCL capture in place of a frame capture.
  bool cl = false;
  uint32_t clReports[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  uint32_t clSeconds = 0;  // 0: no end-capture command; the program ends the capture
  std::vector<Command> clCommands;
  std::vector<ycapture::ClCounter> clCounters;
  std::vector<ycapture::ClOverride> clOverrides;
  std::vector<ycapture::ClAnalyze> clAnalyze;
};



// The calls --delimiters names, and their bits in the frame-delimiter mask.
const struct {
  const char* name;
  uint32_t bit;
} kDelimiters[] = {
    {"swap", Y3D_DELIMIT_EGL_SWAP_BUFFERS}, {"finish", Y3D_DELIMIT_GL_FINISH}, {"flush", Y3D_DELIMIT_GL_FLUSH},
    {"clear", Y3D_DELIMIT_GL_CLEAR},        {"make-current", Y3D_DELIMIT_EGL_MAKE_CURRENT},
};

void usage(FILE* to) {
  fprintf(to,
          "usage: y3dcapture [--port P] [--frames N] [--out FILE] [--timeout S] [--delimiters LIST]\n"
          "                  [--command ID[:HEXPAYLOAD]]... [--gl2 ID[:HEXPAYLOAD]]... [--gl1 ID[:HEXPAYLOAD]]...\n"
          "  --port P      TCP port on 127.0.0.1 (default 20817)\n"
          "  --frames N    frames to capture (default 1)\n"
          "  --out FILE    token file to write (default capture.ystream)\n"
          "  --timeout S   seconds to wait for the connection and for the capture (default 30)\n"
          "  --delimiters LIST  the calls that end a frame, comma-separated, of swap, finish, flush,\n"
          "                clear, make-current (the library's default: swap,make-current); e.g.\n"
          "                finish for a program that never swaps\n"
          "  --command ID[:HEXPAYLOAD]  an extra command token sent after the attach, e.g.\n"
          "                0x0102000C:01000000 (payload bytes in order, two hex digits each)\n"
          "  --gl2 ID[:HEXPAYLOAD]      a GL ES 2/3 request sent to each GL ES 2/3 context as it\n"
          "                registers, e.g. 0x04020001:01000000 (connect) 0x04020003:01000000 (API tokens)\n"
          "  --gl1 ID[:HEXPAYLOAD]      a GL ES 1 request sent to each GL ES 1 instance as its init report\n"
          "                arrives, e.g. 0x03020002:01000000 (connect) 0x03020007:01000000 (whole context)\n"
          "  --override PROGRAM:VERTEX_FILE:FRAGMENT_FILE  replace the shaders of the application's\n"
          "                program PROGRAM (its name, as glUseProgram gives it) with the two source files,\n"
          "                in each GL ES 2/3 context as it registers; the replacement is bound in its place\n"
          "  --revert-after N  once N frames are captured, revert the overrides\n"
          "  --cl          an OpenCL capture in place of a frame capture: it begins once the program's\n"
          "                OpenCL module has registered and ends at the capture-end token\n"
          "  --cl-reports LIST  the OpenCL report flags, numbers 0-7 comma-separated (default 0: API calls;\n"
          "                1 ends the capture at the program's context release)\n"
          "  --cl-seconds S     end the OpenCL capture after S seconds\n"
          "  --cl-command ID[:HEXPAYLOAD]  an OpenCL command sent before the capture begins\n"
          "  --cl-counter GROUP:COUNTER  sample this counter around each kernel launch of the capture\n"
          "                (repeatable; e.g. 1:2)\n"
          "  --cl-override NAME=FILE  once the kernel NAME is reported, have it built from FILE and run\n"
          "                in its place (repeatable; turns report flags 0 and 4 on: the kernel's record)\n"
          "  --cl-analyze FILE[:OPTIONS]  have the kernel analyzer build FILE with the build OPTIONS and\n"
          "                answer per device (repeatable; the whole statistics with report flag 5)\n"
          "Tokens are written as they arrive; a capture cut short keeps what arrived. Exit status: 0 done,\n"
          "1 bad arguments, 2 nothing listens, 3 the connection closed or the stream broke, 4 timed out,\n"
          "5 the file could not be written, 6 --gl2 given and no frame holds a GL ES call, 7 a signal.\n");
}

bool parseUnsigned(const char* text, unsigned long long max, unsigned long long* out) {
  if (!text || !*text || *text == '-') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(text, &end, 0);
  if (errno || *end || v > max) return false;
  *out = v;
  return true;
}

bool parseUnsignedText(const std::string& text, unsigned long long* out) {
  return parseUnsigned(text.c_str(), 0xFFFFFFFFull, out);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parseCommand(const std::string& text, Command* command) {
  const size_t colon = text.find(':');
  unsigned long long id = 0;
  if (!parseUnsigned(text.substr(0, colon).c_str(), 0xFFFFFFFFull, &id)) return false;
  command->id = static_cast<uint32_t>(id);
  command->payload.clear();
  if (colon == std::string::npos) return true;
  const std::string hex = text.substr(colon + 1);
  if (hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    command->payload.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

// The report flags of an OpenCL capture: flag numbers 0 to 7, comma-separated.
bool parseReportFlags(const std::string& text, uint32_t flags[8]) {
  for (int i = 0; i < 8; ++i) flags[i] = 0;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t comma = std::min(text.find(',', from), text.size());
    unsigned long long n = 0;
    if (!parseUnsigned(text.substr(from, comma - from).c_str(), 7, &n)) return false;
    flags[n] = 1;
    from = comma + 1;
  }
  return true;
}

// GL ES 2/3 requests: use override programs (0x04020035), and the program override 0x04020036
// {0, action, program, vertex bytes, fragment bytes, sources} whose set action (1) with empty
// sources reverts the override.
constexpr uint32_t kUseOverridePrograms = 0x04020035u;
constexpr uint32_t kProgramOverride = 0x04020036u;

Command overrideRequest(uint32_t program, const std::string& vertex, const std::string& fragment) {
  Command c;
  c.id = kProgramOverride;
  const uint32_t words[5] = {0, 1, program, static_cast<uint32_t>(vertex.size()), static_cast<uint32_t>(fragment.size())};
  c.payload.resize(sizeof words);
  memcpy(c.payload.data(), words, sizeof words);
  c.payload.insert(c.payload.end(), vertex.begin(), vertex.end());
  c.payload.insert(c.payload.end(), fragment.begin(), fragment.end());
  return c;
}

// What each GL ES 2/3 context is sent as it registers: the --gl2 requests, then the overrides.
std::vector<Command> perContextRequests(const Options& o) {
  std::vector<Command> all = o.gl2;
  if (o.overrides.empty()) return all;
  Command use;
  use.id = kUseOverridePrograms;
  use.payload = {1, 0, 0, 0};
  all.push_back(use);
  for (const Override& v : o.overrides) all.push_back(overrideRequest(v.program, v.vertex, v.fragment));
  return all;
}

bool readText(const std::string& path, std::string* text) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ycapture::readFileBytes(path, &bytes, &error)) {
    fprintf(stderr, "y3dcapture: %s\n", error.c_str());
    return false;
  }
  if (bytes.size() > 0xFFFFFF) {
    fprintf(stderr, "y3dcapture: %s is too large for a shader source\n", path.c_str());
    return false;
  }
  text->assign(bytes.begin(), bytes.end());
  return true;
}

// PROGRAM:VERTEX_FILE:FRAGMENT_FILE, both files read now.
bool parseOverride(const std::string& text, Override* v) {
  const size_t first = text.find(':'), second = first == std::string::npos ? first : text.find(':', first + 1);
  unsigned long long program = 0;
  if (second == std::string::npos || !parseUnsignedText(text.substr(0, first), &program) || program == 0 ||
      program > 0xFFFFFFFFull)
    return false;
  v->program = static_cast<uint32_t>(program);
  return readText(text.substr(first + 1, second - first - 1), &v->vertex) &&
         readText(text.substr(second + 1), &v->fragment) && !v->vertex.empty() && !v->fragment.empty();
}

// A comma-separated list of delimiter names; false on an unknown or empty name.
bool parseDelimiters(const std::string& text, uint32_t* mask) {
  *mask = 0;
  for (size_t at = 0;;) {
    const size_t comma = text.find(',', at);
    const std::string name = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    bool known = false;
    for (const auto& d : kDelimiters) {
      if (name == d.name) {
        *mask |= d.bit;
        known = true;
      }
    }
    if (!known) {
      fprintf(stderr, "y3dcapture: '%s' is not a frame delimiter (swap, finish, flush, clear, make-current)\n",
              name.c_str());
      return false;
    }
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

// 0 when parsed; otherwise the exit status.
int parseOptions(int argc, char** argv, Options* o) {
  // Every option but --cl takes one value.
  for (int i = 1; i < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      exit(kDone);
    }
    if (arg == "--cl") {
      o->cl = true;
      i -= 1;
      continue;
    }
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long long n = 0;
    bool ok = value != nullptr;
    if (arg == "--port") {
      ok = ok && parseUnsigned(value, 65535, &n) && n > 0;
      o->port = static_cast<uint16_t>(n);
    } else if (arg == "--frames") {
      ok = ok && parseUnsigned(value, kEndlessFrames - 1, &n) && n > 0;
      o->frames = static_cast<uint32_t>(n);
    } else if (arg == "--out") {
      ok = ok && *value;
      if (ok) o->out = value;
    } else if (arg == "--timeout") {
      ok = ok && parseUnsigned(value, 86400, &n) && n > 0;
      o->timeoutS = static_cast<int>(n);
    } else if (arg == "--delimiters") {
      ok = ok && parseDelimiters(value, &o->delimiters);
      o->delimitersGiven = true;
    } else if (arg == "--override") {
      Override v;
      ok = ok && parseOverride(value, &v);
      if (ok) o->overrides.push_back(v);
    } else if (arg == "--revert-after") {
      ok = ok && parseUnsigned(value, kEndlessFrames - 1, &n) && n > 0;
      o->revertAfter = static_cast<uint32_t>(n);
    } else if (arg == "--cl-reports") {
      ok = ok && parseReportFlags(value, o->clReports);
    } else if (arg == "--cl-seconds") {
      ok = ok && parseUnsigned(value, 86400, &n) && n > 0;
      o->clSeconds = static_cast<uint32_t>(n);
    } else if (arg == "--cl-command") {
      Command c;
      ok = ok && parseCommand(value, &c);
      if (ok) o->clCommands.push_back(c);
    } else if (arg == "--cl-counter" || arg == "--cl-override" || arg == "--cl-analyze") {
      std::string why;
      if (value) {
        if (arg == "--cl-counter") {
          ycapture::ClCounter c;
          ok = ycapture::parseClCounter(value, &c, &why);
          if (ok) o->clCounters.push_back(c);
        } else if (arg == "--cl-override") {
          ycapture::ClOverride v;
          ok = ycapture::parseClOverride(value, &v, &why);
          if (ok) o->clOverrides.push_back(std::move(v));
        } else {
          ycapture::ClAnalyze a;
          ok = ycapture::parseClAnalyze(value, &a, &why);
          if (ok) o->clAnalyze.push_back(std::move(a));
        }
      }
      if (!ok && !why.empty()) {
        fprintf(stderr, "y3dcapture: %s: %s\n", arg.c_str(), why.c_str());
        return kUsage;
      }
    } else if (arg == "--command" || arg == "--gl2" || arg == "--gl1") {
      Command c;
      ok = ok && parseCommand(value, &c);
      if (ok) (arg == "--gl2" ? o->gl2 : arg == "--gl1" ? o->gl1 : o->commands).push_back(c);
    } else {
      fprintf(stderr, "y3dcapture: unknown option %s\n", arg.c_str());
      usage(stderr);
      return kUsage;
    }
    if (!ok) {
      fprintf(stderr, "y3dcapture: bad or missing value for %s\n", arg.c_str());
      usage(stderr);
      return kUsage;
    }
  }
  if (o->revertAfter && o->overrides.empty()) {
    fprintf(stderr, "y3dcapture: --revert-after needs --override\n");
    usage(stderr);
    return kUsage;
  }
  if (!o->cl && (!o->clCounters.empty() || !o->clOverrides.empty() || !o->clAnalyze.empty())) {
    fprintf(stderr, "y3dcapture: --cl-counter, --cl-override and --cl-analyze need --cl\n");
    usage(stderr);
    return kUsage;
  }
  // An override waits for its kernel's information, which a recorded clCreateKernel brings (report
  // flag 0) while kernels are reported (flag 4).
  if (!o->clOverrides.empty()) o->clReports[0] = o->clReports[4] = 1;
  return 0;
}

// The capture as it arrives: every token goes to the file at once (the file is flushed at each
// frame end), and the frames are counted with their calls.
class Capture {
 public:
  explicit Capture(const Options& o) : options_(o) {}
  ~Capture() {
    if (file_) fclose(file_);
  }

  bool open() {
    file_ = fopen(options_.out.c_str(), "wb");
    if (!file_) error_ = "cannot write " + options_.out + ": " + strerror(errno);
    return file_ != nullptr;
  }

  // Writes one token and keeps count; false when the file cannot take it.
  bool take(const Y3DToolsToken& t) {
    // The token as it came, header and payload in one piece. This program has one thread, so the
    // file's own lock is not taken per token.
    if (fwrite_unlocked(t.header, static_cast<size_t>(t.length), 1, file_) != 1) return fail();
    const size_t wire = static_cast<size_t>(t.length);
    tokens_ += 1;
    bytes_ += wire;
    if (t.id == YGC_FRAME_START) {
      inFrame_ = true;
      frame_ = Frame{t.word(1)};
    }
    if (!inFrame_) return true;
    frame_.tokens += 1;
    frame_.bytes += wire;
    if (t.category() == 0x05) {
      const uint32_t family = t.family();
      if (family == YSTREAM_FAMILY_GLES2 || family == YSTREAM_FAMILY_GLES1) frame_.gl += 1;
      if (family == YSTREAM_FAMILY_EGL) frame_.egl += 1;
      if (family == YSTREAM_FAMILY_OPENCL) frame_.other += 1;
    }
    if (t.id == YGC_FRAME_STOP) {
      inFrame_ = false;
      frames_ += 1;
      if (frame_.gl) framesWithGl_ += 1;
      printf("frame %u: %zu calls (%zu GL ES, %zu EGL), %zu tokens, %llu bytes\n", frame_.number,
             frame_.gl + frame_.egl + frame_.other, frame_.gl, frame_.egl, frame_.tokens,
             static_cast<unsigned long long>(frame_.bytes));
      fflush(stdout);
      if (fflush(file_) != 0) return fail();
    }
    return true;
  }

  // Flushes and closes the file; false when the last bytes could not be written.
  bool close() {
    if (!file_) return true;
    const bool ok = fflush(file_) == 0 && !ferror(file_);
    const bool closed = fclose(file_) == 0;
    file_ = nullptr;
    if (!(ok && closed)) return fail();
    return true;
  }

  size_t frames() const { return frames_; }
  size_t framesWithGl() const { return framesWithGl_; }
  size_t tokens() const { return tokens_; }
  uint64_t bytes() const { return bytes_; }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    uint32_t number = 0;
    size_t tokens = 0, gl = 0, egl = 0, other = 0;
    uint64_t bytes = 0;
  };
  bool fail() {
    if (error_.empty()) error_ = "writing " + options_.out + " failed: " + strerror(errno);
    return false;
  }

  const Options& options_;
  FILE* file_ = nullptr;
  bool inFrame_ = false;
  Frame frame_;
  size_t frames_ = 0, framesWithGl_ = 0, tokens_ = 0;
  uint64_t bytes_ = 0;
  std::string error_;
};

// OpenCL capture commands and records.
constexpr uint32_t kClInitReport = 0x08010004u, kClConnect = 0x08020001u, kClCaptureSignal = 0x08020002u,
                   kClBeginCapture = 0x08020003u, kClEndCapture = 0x08020004u, kClCaptureEnd = 0x08020005u,
                   kClAck = 0x08020006u, kClSetupReports = 0x08020007u, kClInstance = 0xCBCBCBCBu;

// The OpenCL capture: after the attach, waits for the module's init report, then sends connect,
// the report flags, the counter selections, the analyzer's requests, the --cl-command tokens,
// begin of capture and the capture signal, and keeps every token up to and including the capture
// end, which it acknowledges. Each kernel information record of a kernel named by --cl-override
// is answered with its override request; reverts and analyzer results are told on the output.
int captureCL(const Options& o, ycapture::Client& client, Capture& capture, int64_t deadline, std::string* why) {
  if (!client.sendToken(YGC_CLIENT_REPORT_REQUEST, nullptr, 0)) {
    *why = "sending the attach failed: " + client.error();
    return kStreamEnded;
  }
  auto send = [&](uint32_t id, const void* payload, uint32_t size) {
    return client.sendToken(id, payload, size, kClInstance);
  };
  auto sendToken = [&](const std::vector<uint8_t>& token) { return client.sendBytes(token.data(), token.size()); };
  // The override requests of the kernel records taken so far; false when a send failed.
  ycapture::ClOverrideRequests overrides(o.clOverrides);
  auto sendOverrides = [&] {
    bool ok = true;
    for (const auto& r : overrides.due()) {
      ok = ok && sendToken(ycapture::clKernelOverrideToken(r.kernel, r.override->name, r.override->source));
      printf("override of kernel %s (0x%08x) from %s sent\n", r.override->name.c_str(), r.kernel,
             r.override->file.c_str());
      fflush(stdout);
    }
    return ok;
  };
  // What a token of the library tells the client.
  auto tell = [&](const Y3DToolsToken& t) {
    ycapture::ClRevert revert;
    ycapture::ClAnalyzerResult result;
    if (overrides.take(t)) return;
    if (ycapture::readClRevert(t, &revert)) {
      printf("kernel 0x%08x reverted%s%s\n", revert.kernel, revert.text.empty() ? "" : ", build log:\n",
             revert.text.c_str());
    } else if (ycapture::readClAnalyzerResult(t, &result)) {
      printf("analyzer: build %u on device %u: status %d, %zu bytes of statistics, %zu bytes of log\n", result.request,
             result.device, result.status, result.statistics.size(), result.log.size());
    }
    fflush(stdout);
  };
  bool begun = false, endSent = false;
  int64_t endAt = 0;
  size_t calls = 0;
  for (;;) {
    if (g_signal) {
      *why = std::string("interrupted by ") + strsignal(g_signal);
      return kInterrupted;
    }
    const int64_t now = ycapture::nowMs();
    if (begun && o.clSeconds && !endSent && now >= endAt) {
      endSent = true;
      if (!send(kClEndCapture, nullptr, 0)) break;
    }
    if (now >= deadline) {
      *why = "timed out after " + std::to_string(o.timeoutS) + " s " +
             (begun ? "waiting for the OpenCL capture to end" : "waiting for the OpenCL module to register");
      return kTimedOut;
    }
    Y3DToolsToken t{};
    const ycapture::Status s = client.readToken(&t, static_cast<int>(std::min<int64_t>(deadline - now, kSliceMs)));
    if (s == ycapture::Status::Timeout) {
      if (!sendOverrides()) break;
      continue;
    }
    if (s != ycapture::Status::Ok) {
      *why = s == ycapture::Status::Closed ? "the connection closed before the OpenCL capture ended"
                                           : "broken stream: " + client.error();
      return kStreamEnded;
    }
    if (!capture.take(t)) {
      *why = capture.error();
      return kFileFailed;
    }
    if (t.family() == YSTREAM_FAMILY_OPENCL && t.category() == 0x05) ++calls;
    tell(t);
    // The requests go once the tokens that came with their records are taken.
    if (!client.stream().hasToken() && !sendOverrides()) break;
    if (t.id == kClInitReport && !begun) {
      const uint32_t on = 1;
      uint32_t reports[9] = {0};
      memcpy(reports + 1, o.clReports, sizeof o.clReports);
      bool ok = send(kClConnect, &on, sizeof on) && send(kClSetupReports, reports, sizeof reports);
      for (const ycapture::ClCounter& c : o.clCounters) ok = ok && sendToken(ycapture::clCounterSelectionToken(c));
      if (!o.clOverrides.empty()) ok = ok && sendToken(ycapture::clKernelOverridesToken(true));
      if (!o.clAnalyze.empty()) ok = ok && sendToken(ycapture::clAnalyzerInitToken(o.clReports[5] != 0));
      uint32_t request = 0;
      for (const ycapture::ClAnalyze& a : o.clAnalyze)
        ok = ok && sendToken(ycapture::clAnalyzerBuildToken(++request, a.source, a.options));
      for (const Command& c : o.clCommands)
        ok = ok && send(c.id, c.payload.data(), static_cast<uint32_t>(c.payload.size()));
      ok = ok && send(kClBeginCapture, nullptr, 0) && send(kClCaptureSignal, nullptr, 0);
      if (!ok) break;
      begun = true;
      endAt = ycapture::nowMs() + int64_t(o.clSeconds) * 1000;
    }
    if (t.id == kClCaptureEnd) {
      send(kClAck, nullptr, 0);
      printf("captured OpenCL: %zu calls, %zu tokens, %llu bytes in %s\n", calls, capture.tokens(),
             static_cast<unsigned long long>(capture.bytes()), o.out.c_str());
      return kDone;
    }
  }
  *why = "sending the OpenCL commands failed: " + client.error();
  return kStreamEnded;
}

void installSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (int status = parseOptions(argc, argv, &o)) return status;
  const int64_t deadline = ycapture::nowMs() + int64_t(o.timeoutS) * 1000;

  ycapture::Client client;
  if (!client.connect(o.port, o.timeoutS * 1000)) {
    fprintf(stderr, "y3dcapture: %s; gave up after %d s\n", client.error().c_str(), o.timeoutS);
    return kNothingListens;
  }
  // From here on a signal ends the capture and keeps what arrived (before, it simply ends the
  // program: there is nothing to keep).
  installSignalHandlers();
  Capture capture(o);
  if (!capture.open()) {
    fprintf(stderr, "y3dcapture: %s\n", capture.error().c_str());
    return kFileFailed;
  }

  if (o.cl) {
    std::string why;
    int status = captureCL(o, client, capture, deadline, &why);
    client.close();
    if (!capture.close() && status != kFileFailed) {
      status = kFileFailed;
      why = capture.error();
    }
    if (status != kDone) fprintf(stderr, "y3dcapture: %s\n", why.c_str());
    return status;
  }

  const uint32_t start[2] = {0, o.frames};
  const uint32_t delimiters[2] = {0, o.delimiters};
  auto sendSetup = [&] {
    bool ok = client.sendToken(YGC_CLIENT_REPORT_REQUEST, nullptr, 0);
    if (o.delimitersGiven) ok = ok && client.sendToken(YGC_FRAME_DELIMITER_SET, delimiters, sizeof delimiters);
    for (const Command& c : o.commands)
      ok = ok && client.sendToken(c.id, c.payload.data(), static_cast<uint32_t>(c.payload.size()));
    return ok;
  };
  bool sent = sendSetup();
  // The GL ES 2/3 requests go to each context's instance once its registration has arrived.
  const std::vector<Command> perContext = perContextRequests(o);
  std::set<uint32_t> gl2Served;
  auto serveGl2 = [&](const Y3DToolsToken& t) {
    if (perContext.empty() || t.id != YGL2_REPORT_INIT || !gl2Served.insert(t.instance).second) return true;
    bool ok = true;
    for (const Command& c : perContext)
      ok = ok && client.sendToken(c.id, c.payload.data(), static_cast<uint32_t>(c.payload.size()), t.instance);
    return ok;
  };
  // The GL ES 1 requests go to each GL ES 1 instance once its init report has arrived.
  std::set<uint32_t> gl1Served;
  auto serveGl1 = [&](const Y3DToolsToken& t) {
    if (o.gl1.empty() || t.id != YGL1_REPORT_INIT || !gl1Served.insert(t.instance).second) return true;
    bool ok = true;
    for (const Command& c : o.gl1)
      ok = ok && client.sendToken(c.id, c.payload.data(), static_cast<uint32_t>(c.payload.size()), t.instance);
    return ok;
  };
  // The reverts, once: to every context served so far.
  bool reverted = false;
  auto revertOverrides = [&] {
    reverted = true;
    bool ok = true;
    const Command revert = overrideRequest(0, "", "");
    for (uint32_t instance : gl2Served) {
      for (const Override& v : o.overrides) {
        Command c = revert;
        memcpy(c.payload.data() + 8, &v.program, 4);
        ok = ok && client.sendToken(c.id, c.payload.data(), static_cast<uint32_t>(c.payload.size()), instance);
      }
    }
    printf("reverted the overrides after %zu frames\n", capture.frames());
    fflush(stdout);
    return ok;
  };

  // Receives until the capture ends; each token goes to the file as it comes.
  bool started = false;
  int reconnects = 0;
  int status = kDone;
  std::string why;
  // The token just read, in place in the client's stream: nothing is copied or allocated per token,
  // and the view holds until the next read.
  Y3DToolsToken t{};
  for (;;) {
    if (!sent) {
      status = kStreamEnded;
      why = "sending the commands failed: " + client.error();
      break;
    }
    if (!started && (perContext.empty() || !gl2Served.empty()) && (o.gl1.empty() || !gl1Served.empty())) {
      sent = client.sendToken(YGC_API_START, start, sizeof(start));
      started = true;
      continue;
    }
    if (g_signal) {
      status = kInterrupted;
      why = std::string("interrupted by ") + strsignal(g_signal);
      break;
    }
    const int64_t left = deadline - coarseNowMs();
    if (left <= 0) {
      status = kTimedOut;
      why = "timed out after " + std::to_string(o.timeoutS) + " s " +
            (started ? "waiting for the capture to end" : "waiting for a GL ES context to register");
      break;
    }
    const ycapture::Status s = client.readToken(&t, static_cast<int>(left < kSliceMs ? left : kSliceMs));
    if (s == ycapture::Status::Timeout) continue;
    if ((s == ycapture::Status::Closed || s == ycapture::Status::Broken) && capture.tokens() == 0) {
      // Closed before the library said anything: the program served another client first, or
      // was not yet listening for this one. Connect again while there is time.
      client.close();
      const int64_t wait = std::min<int64_t>(deadline - ycapture::nowMs(), kReconnectWaitMs);
      if (reconnects++ < kReconnects && wait > 0 && client.connect(o.port, static_cast<int>(wait))) {
        sent = sendSetup();
        started = false;
        continue;
      }
    }
    if (s == ycapture::Status::Closed || s == ycapture::Status::Broken) {
      status = kStreamEnded;
      why = s == ycapture::Status::Closed ? "the connection closed before the capture ended (did the program exit?)"
                                          : "broken stream: " + client.error();
      break;
    }
    sent = serveGl2(t) && serveGl1(t);
    const bool end = t.id == YGC_API_STOP;
    if (!capture.take(t)) {
      status = kFileFailed;
      why = capture.error();
      break;
    }
    if (end) break;
    if (o.revertAfter && !reverted && capture.frames() >= o.revertAfter) sent = revertOverrides();
  }
  client.close();
  if (!capture.close() && status != kFileFailed) {
    status = kFileFailed;
    why = capture.error();
  }

  if (status != kDone) {
    fprintf(stderr, "y3dcapture: %s\n", why.c_str());
    if (status != kFileFailed)
      fprintf(stderr, "y3dcapture: kept %zu whole frames (%zu tokens, %llu bytes) in %s\n", capture.frames(),
              capture.tokens(), static_cast<unsigned long long>(capture.bytes()), o.out.c_str());
    return status;
  }
  printf("captured %zu frames: %zu tokens, %llu bytes in %s\n", capture.frames(), capture.tokens(),
         static_cast<unsigned long long>(capture.bytes()), o.out.c_str());
  if (!o.gl2.empty() && capture.frames() > 0 && capture.framesWithGl() == 0) {
    fprintf(stderr,
            "y3dcapture: warning: --gl2 was given but no frame holds a GL ES call: are the program's contexts "
            "on the stand-in drivers, and do the requests turn its API tokens on?\n");
    return kNoGlCalls;
  }
  if (capture.framesWithGl() < capture.frames())
    fprintf(stderr, "y3dcapture: note: %zu of %zu frames hold no GL ES call\n", capture.frames() - capture.framesWithGl(),
            capture.frames());
  return kDone;
}

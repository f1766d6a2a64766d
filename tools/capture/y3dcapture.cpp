// y3dcapture: attaches to the tools library of a running application, captures N frames and
// writes them to a token file, printing one summary line per frame.
//
//   y3dcapture [--port P] [--frames N] [--out FILE] [--timeout S] [--command ID[:HEXPAYLOAD]]...
//              [--gl2 ID[:HEXPAYLOAD]]...
//
// It connects to 127.0.0.1:P (retrying until the timeout), sends the attach, then each --command
// token in the order given, then the API start for N frames, and receives until the capture-end
// token arrives. With --gl2 requests it first waits for the registration of a GL ES 2/3 context
// and sends them with that context's instance id before the API start; a context that registers
// later gets them when its registration arrives. The file holds every token received, back to
// back, up to and including the capture end. Exit status: 0 done, 1 bad arguments, 2 nothing
// listens, 3 the stream broke or a packet header was wrong, 4 timed out, 5 the file could not be
// written.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "capture_client.h"
#include "ystream_gl2.h"

namespace {

// A frame count the library takes as "capture without end".
constexpr unsigned long long kEndlessFrames = 0xEFFFFFFFull;

struct Command {
  uint32_t id = 0;
  std::vector<uint8_t> payload;
};

struct Options {
  uint16_t port = ycapture::kDefaultPort;
  uint32_t frames = 1;
  std::string out = "capture.ystream";
  int timeoutS = 30;
  std::vector<Command> commands;
  std::vector<Command> gl2;  // sent to each GL ES 2/3 context's instance
};

void usage(FILE* to) {
  fprintf(to,
          "usage: y3dcapture [--port P] [--frames N] [--out FILE] [--timeout S] [--command ID[:HEXPAYLOAD]]...\n"
          "  --port P      TCP port on 127.0.0.1 (default 20817)\n"
          "  --frames N    frames to capture (default 1)\n"
          "  --out FILE    token file to write (default capture.ystream)\n"
          "  --timeout S   seconds to wait for the connection and for the capture (default 30)\n"
          "  --command ID[:HEXPAYLOAD]  an extra command token sent after the attach, e.g.\n"
          "                0x0102000C:01000000 (payload bytes in order, two hex digits each)\n"
          "  --gl2 ID[:HEXPAYLOAD]      a GL ES 2/3 request sent to each GL ES 2/3 context as it\n"
          "                registers, e.g. 0x04020001:01000000 (connect) 0x04020003:01000000 (API tokens)\n");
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

// 0 when parsed; otherwise the exit status.
int parseOptions(int argc, char** argv, Options* o) {
  // Every option takes one value.
  for (int i = 1; i < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      exit(0);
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
    } else if (arg == "--command" || arg == "--gl2") {
      Command c;
      ok = ok && parseCommand(value, &c);
      if (ok) (arg == "--gl2" ? o->gl2 : o->commands).push_back(c);
    } else {
      fprintf(stderr, "y3dcapture: unknown option %s\n", arg.c_str());
      usage(stderr);
      return 1;
    }
    if (!ok) {
      fprintf(stderr, "y3dcapture: bad or missing value for %s\n", arg.c_str());
      usage(stderr);
      return 1;
    }
  }
  return 0;
}

struct Frame {
  uint32_t number = 0;
  size_t tokens = 0;
  uint64_t bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (int status = parseOptions(argc, argv, &o)) return status;
  const int64_t deadline = ycapture::nowMs() + int64_t(o.timeoutS) * 1000;

  ycapture::Client client;
  if (!client.connect(o.port, o.timeoutS * 1000)) {
    fprintf(stderr, "y3dcapture: %s; gave up after %d s\n", client.error().c_str(), o.timeoutS);
    return 2;
  }

  const uint32_t start[2] = {0, o.frames};
  bool sent = client.sendToken(YGC_CLIENT_REPORT_REQUEST, nullptr, 0);
  for (const Command& c : o.commands)
    sent = sent && client.sendToken(c.id, c.payload.data(), static_cast<uint32_t>(c.payload.size()));
  // The GL ES 2/3 requests go to each context's instance once its registration has arrived.
  std::set<uint32_t> gl2Served;
  auto serveGl2 = [&](const ycapture::Token& t) {
    if (o.gl2.empty() || t.id != YGL2_REPORT_INIT || !gl2Served.insert(t.instance).second) return true;
    bool ok = true;
    for (const Command& c : o.gl2)
      ok = ok && client.sendToken(c.id, c.payload.data(), static_cast<uint32_t>(c.payload.size()), t.instance);
    return ok;
  };
  std::vector<ycapture::Token> tokens;
  uint64_t bytes = 0;
  while (sent && !o.gl2.empty() && gl2Served.empty()) {
    ycapture::Token t;
    const int64_t left = deadline - ycapture::nowMs();
    const ycapture::Status s = client.readToken(&t, static_cast<int>(left > 0 ? left : 0));
    if (s != ycapture::Status::Ok) {
      fprintf(stderr, "y3dcapture: no GL ES 2/3 context registered (%zu tokens received)%s%s\n", tokens.size(),
              client.error().empty() ? "" : ": ", client.error().c_str());
      return s == ycapture::Status::Timeout ? 4 : 3;
    }
    sent = serveGl2(t);
    bytes += t.wireBytes();
    tokens.push_back(std::move(t));
  }
  sent = sent && client.sendToken(YGC_API_START, start, sizeof(start));
  if (!sent) {
    fprintf(stderr, "y3dcapture: sending the commands failed: %s\n", client.error().c_str());
    return 3;
  }

  size_t frames = 0;
  bool inFrame = false;
  Frame frame;
  for (;;) {
    ycapture::Token t;
    const int64_t left = deadline - ycapture::nowMs();
    const ycapture::Status s = client.readToken(&t, static_cast<int>(left > 0 ? left : 0));
    if (s == ycapture::Status::Ok && !serveGl2(t)) {
      fprintf(stderr, "y3dcapture: sending the GL ES 2/3 requests failed: %s\n", client.error().c_str());
      return 3;
    }
    if (s == ycapture::Status::Timeout) {
      fprintf(stderr, "y3dcapture: timed out after %d s waiting for the capture to end (%zu tokens, %zu frames received)\n",
              o.timeoutS, tokens.size(), frames);
      return 4;
    }
    if (s == ycapture::Status::Closed) {
      fprintf(stderr, "y3dcapture: the connection closed before the capture ended (%zu tokens received)\n", tokens.size());
      return 3;
    }
    if (s == ycapture::Status::Broken) {
      fprintf(stderr, "y3dcapture: broken stream after %zu tokens: %s\n", tokens.size(), client.error().c_str());
      return 3;
    }
    bytes += t.wireBytes();
    if (t.id == YGC_FRAME_START) {
      inFrame = true;
      frame = Frame{t.word(1), 0, 0};
    }
    if (inFrame) {
      frame.tokens += 1;
      frame.bytes += t.wireBytes();
    }
    if (t.id == YGC_FRAME_STOP && inFrame) {
      printf("frame %u: %zu tokens, %llu bytes\n", frame.number, frame.tokens, static_cast<unsigned long long>(frame.bytes));
      fflush(stdout);
      frames += 1;
      inFrame = false;
    }
    const bool end = t.id == YGC_API_STOP;
    tokens.push_back(std::move(t));
    if (end) break;
  }
  client.close();

  std::string error;
  if (!ycapture::writeTokenFile(o.out, tokens, &error)) {
    fprintf(stderr, "y3dcapture: %s\n", error.c_str());
    return 5;
  }
  printf("captured %zu frames: %zu tokens, %llu bytes in %s\n", frames, tokens.size(),
         static_cast<unsigned long long>(bytes), o.out.c_str());
  return 0;
}

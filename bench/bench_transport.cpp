// The profiler connection's throughput: the application floods 64-byte tokens through the log
// writer and the transport while a client on 127.0.0.1 reads the packets, against a plain loop that
// sends the same bytes in packet-sized writes over a loopback TCP pair as fast as the socket allows
// (no wait between its writes; with TCP_NODELAY and without, the faster counts). Each iteration is
// a 64 MiB burst that ends when the reader has it all. Prints MB/s of token bytes and the ratio of the two.
//
// The capture client's side: a sender floods a loopback socket with packets of 40-byte tokens (a
// small call's token) as fast as it can, and the client reads them token by token, in place or
// copied into a token object, against a plain loop that only receives the same bytes. Prints ns
// per token of each: an application capturing waits whenever the client cannot read as fast as it
// writes.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "android_properties.h"
#include "y3dtools.h"
#include "capture_client.h"

namespace {

constexpr size_t kTokenBytes = 64;
constexpr size_t kTokensPerBatch = 1 << 20;  // 64 MiB of tokens per iteration

// Reads a socket until stopped and counts the bytes, either raw or as the token bytes carried in
// packets (packet headers parsed in place, not counted).
class Reader {
 public:
  Reader(int fd, bool packets) : fd_(fd), packets_(packets), thread_([this] { run(); }) {}
  ~Reader() {
    stop_ = true;
    thread_.join();
  }
  uint64_t bytes() const { return bytes_.load(std::memory_order_acquire); }
  bool failed() const { return failed_.load(); }
  // Waits until `target` bytes have arrived; false when the stream broke.
  bool waitFor(uint64_t target) const {
    while (bytes() < target) {
      if (failed()) return false;
      usleep(20);
    }
    return true;
  }

 private:
  void run() {
    std::vector<uint8_t> chunk(1 << 18);
    uint8_t header[sizeof(_YSTREAMPacketHeader)];
    size_t headerHave = 0;
    uint32_t payloadLeft = 0;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = recv(fd_, chunk.data(), chunk.size(), 0);
      if (n <= 0) {
        failed_ = true;
        return;
      }
      if (!packets_) {
        bytes_.fetch_add(uint64_t(n), std::memory_order_release);
        continue;
      }
      uint64_t payload = 0;
      for (size_t at = 0; at < size_t(n);) {
        if (payloadLeft == 0) {
          const size_t take = std::min(sizeof(header) - headerHave, size_t(n) - at);
          memcpy(header + headerHave, chunk.data() + at, take);
          headerHave += take;
          at += take;
          if (headerHave < sizeof(header)) break;
          _YSTREAMPacketHeader h;
          memcpy(&h, header, sizeof(h));
          headerHave = 0;
          if (h.magic != YSTREAM_PACKET_MAGIC || h.payloadBytes > YSTREAM_PACKET_PAYLOAD) {
            failed_ = true;
            return;
          }
          payloadLeft = h.payloadBytes;
          continue;
        }
        const size_t take = std::min<size_t>(payloadLeft, size_t(n) - at);
        payloadLeft -= uint32_t(take);
        payload += take;
        at += take;
      }
      bytes_.fetch_add(payload, std::memory_order_release);
    }
  }

  int fd_;
  bool packets_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<uint64_t> bytes_{0};
  std::thread thread_;
};

void BM_TransportFlood(benchmark::State& state) {
  android_test_property_set("debug.egl.profiler", "1");
  _Y3DToolsState* core = y3dToolsInit();
  if (!core) {
    state.SkipWithError("y3dToolsInit failed");
    return;
  }
  {
    ycapture::Client client;
    if (!client.connect(ycapture::kDefaultPort, 5000)) {
      state.SkipWithError(client.error().c_str());
      y3dToolsRelease(core);
      return;
    }
    while (!yxpIsConnectionActive(core)) usleep(1000);
    Reader reader(client.fd(), true);
    const std::vector<uint8_t> payload(kTokenBytes - sizeof(_YSTREAMHeader), 0x5A);
    const _YSTREAMHeader header{0x04050010, static_cast<uint32_t>(payload.size()), 1};
    uint64_t sent = 0;
    for (auto _ : state) {
      for (size_t i = 0; i < kTokensPerBatch; ++i) {
        y3dToolsLogLock();
        y3dToolsLog(core, 0, &header, sizeof(header));
        y3dToolsLog(core, 0, payload.data(), payload.size());
        y3dToolsLogUnlock();
      }
      y3dToolsLogFlushLogBuffer(core, 0);
      sent += kTokensPerBatch * kTokenBytes;
      if (!reader.waitFor(sent)) {
        state.SkipWithError("the stream broke");
        break;
      }
    }
    state.SetBytesProcessed(static_cast<int64_t>(sent));
  }
  y3dToolsRelease(core);
}

// A connected TCP pair on 127.0.0.1 (ephemeral port), the sender with or without TCP_NODELAY.
bool loopbackPair(int* sender, int* receiver, bool noDelay) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (listener >= 0) close(listener);
    return false;
  }
  *sender = socket(AF_INET, SOCK_STREAM, 0);
  int on = noDelay ? 1 : 0;
  const bool ok = *sender >= 0 && setsockopt(*sender, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0 &&
                  connect(*sender, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
                  (*receiver = accept(listener, nullptr, nullptr)) >= 0;
  close(listener);
  return ok;
}

// state.range(0): 1 with TCP_NODELAY (every 1 KiB write its own segment), 0 without (the kernel
// may join writes); the faster of the two is the socket's own speed.
void BM_PlainLoopback(benchmark::State& state) {
  int sender = -1, receiver = -1;
  if (!loopbackPair(&sender, &receiver, state.range(0) != 0)) {
    state.SkipWithError("no loopback pair");
    return;
  }
  {
    Reader reader(receiver, false);
    // The same 64-byte tokens, gathered into packet-sized writes.
    std::vector<uint8_t> token(kTokenBytes, 0x5A);
    uint8_t packet[YSTREAM_PACKET_SIZE];
    size_t fill = 0;
    uint64_t sent = 0;
    bool ok = true;
    for (auto _ : state) {
      for (size_t i = 0; i < kTokensPerBatch && ok; ++i) {
        memcpy(packet + fill, token.data(), kTokenBytes);
        fill += kTokenBytes;
        if (fill + kTokenBytes > sizeof(packet)) {
          ok = send(sender, packet, fill, MSG_NOSIGNAL) == ssize_t(fill);
          fill = 0;
        }
      }
      if (fill && ok) ok = send(sender, packet, fill, MSG_NOSIGNAL) == ssize_t(fill);
      fill = 0;
      sent += kTokensPerBatch * kTokenBytes;
      if (!ok || !reader.waitFor(sent)) {
        state.SkipWithError("send failed");
        break;
      }
    }
    state.SetBytesProcessed(static_cast<int64_t>(sent));
  }
  close(sender);
  close(receiver);
}

constexpr size_t kCallTokenBytes = 40;
constexpr size_t kClientTokens = 1 << 21;  // tokens per iteration of the client benchmarks

// A sender thread that writes packets of 40-byte tokens to a loopback socket until the reader
// goes away, each packet with the next sequence value.
class PacketFlood {
 public:
  bool start() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return false;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
    return true;
  }
  ~PacketFlood() {
    stop_ = true;
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  void run() {
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // 64 packets of 25 tokens each, written in one send.
    constexpr size_t kTokens = YSTREAM_PACKET_PAYLOAD / kCallTokenBytes, kPackets = 64;
    const size_t packetBytes = sizeof(_YSTREAMPacketHeader) + kTokens * kCallTokenBytes;
    std::vector<uint8_t> batch(kPackets * packetBytes);
    for (size_t p = 0; p < kPackets; ++p) {
      uint8_t* packet = batch.data() + p * packetBytes;
      for (size_t t = 0; t < kTokens; ++t) {
        uint8_t* token = packet + sizeof(_YSTREAMPacketHeader) + t * kCallTokenBytes;
        const _YSTREAMHeader h{0x04050010, static_cast<uint32_t>(kCallTokenBytes - sizeof(_YSTREAMHeader)), 1};
        memcpy(token, &h, sizeof(h));
        memset(token + sizeof(h), 0x5A, kCallTokenBytes - sizeof(h));
      }
    }
    uint32_t sequence = 0;
    while (!stop_) {
      for (size_t p = 0; p < kPackets; ++p) {
        const _YSTREAMPacketHeader h{YSTREAM_PACKET_MAGIC, ++sequence, static_cast<uint32_t>(kTokens * kCallTokenBytes)};
        memcpy(batch.data() + p * packetBytes, &h, sizeof(h));
      }
      for (size_t at = 0; at < batch.size();) {
        const ssize_t n = send(fd, batch.data() + at, batch.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
          close(fd);
          return;
        }
        at += size_t(n);
      }
    }
    close(fd);
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// state.range(0): 0 reads each token in place, 1 copies it into one token object, 2 only
// receives the bytes (the socket's own speed with this sender).
void BM_CaptureClientRead(benchmark::State& state) {
  PacketFlood flood;
  ycapture::Client client;
  if (!flood.start() || !client.connect(flood.port(), 5000)) {
    state.SkipWithError("no loopback flood");
    return;
  }
  const int64_t mode = state.range(0);
  Y3DToolsToken view{};
  ycapture::Token copy;
  std::vector<uint8_t> chunk(1 << 18);
  uint64_t tokens = 0, check = 0;
  for (auto _ : state) {
    if (mode == 2) {
      // As many bytes as the tokens of the other modes, packet headers included.
      const uint64_t target = uint64_t(kClientTokens) * kCallTokenBytes * 1036 / 1012;
      for (uint64_t got = 0; got < target;) {
        const ssize_t n = recv(client.fd(), chunk.data(), chunk.size(), 0);
        if (n <= 0) {
          state.SkipWithError("the flood broke");
          return;
        }
        got += uint64_t(n);
      }
    } else {
      for (size_t i = 0; i < kClientTokens; ++i) {
        const ycapture::Status s = mode == 0 ? client.readToken(&view, 5000) : client.readToken(&copy, 5000);
        if (s != ycapture::Status::Ok) {
          state.SkipWithError(client.error().c_str());
          return;
        }
        check += mode == 0 ? view.size : copy.size;
      }
    }
    tokens += kClientTokens;
  }
  benchmark::DoNotOptimize(check);
  state.SetItemsProcessed(static_cast<int64_t>(tokens));
}

BENCHMARK(BM_TransportFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainLoopback)->ArgName("nodelay")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CaptureClientRead)->ArgName("copy")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The console output, then MB/s of both and their ratio.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || (run.run_type != Run::RT_Iteration && run.aggregate_name != "median")) continue;
      auto items = run.counters.find("items_per_second");
      if (run.run_name.function_name == "BM_CaptureClientRead" && items != run.counters.end() && items->second.value > 0)
        clientNs_[run.run_name.args] = 1e9 / items->second.value;
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      double& rate = rates_[run.run_name.function_name];
      rate = std::max(rate, it->second.value / 1e6);  // the faster plain variant
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const char* const kModes[] = {"in place", "copied into a token", "bytes only (the socket)"};
    if (!clientNs_.empty()) printf("\ncapture client, 40-byte tokens from a loopback flood:\n");
    for (const auto& m : clientNs_) {
      const int mode = atoi(m.first.c_str() + m.first.find(':') + 1);
      printf("  %-26s %6.1f ns per token\n", mode >= 0 && mode < 3 ? kModes[mode] : m.first.c_str(), m.second);
    }
    const auto t = rates_.find("BM_TransportFlood"), p = rates_.find("BM_PlainLoopback");
    if (t == rates_.end() || p == rates_.end() || p->second <= 0) return;
    printf("\n64-byte tokens through the transport: %.1f MB/s\n", t->second);
    printf("plain loopback loop, same bytes:      %.1f MB/s (the faster of with and without TCP_NODELAY)\n", p->second);
    printf("ratio: %.2f (aim: at least 0.5)\n", t->second / p->second);
  }

 private:
  std::map<std::string, double> rates_;
  std::map<std::string, double> clientNs_;  // "copy:N" -> ns per token
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

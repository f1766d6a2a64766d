// The profiler connection's throughput: the application floods 64-byte tokens through the log
// writer and the transport while a client on 127.0.0.1 reads the packets, against a plain loop that
// sends the same bytes in packet-sized writes over a loopback TCP pair as fast as the socket allows
// (no wait between its writes; with TCP_NODELAY and without, the faster counts). Each iteration is
// a 64 MiB burst that ends when the reader has it all. Prints MB/s of token bytes and the ratio of the two.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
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

BENCHMARK(BM_TransportFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainLoopback)->ArgName("nodelay")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The console output, then MB/s of both and their ratio.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || (run.run_type != Run::RT_Iteration && run.aggregate_name != "median")) continue;
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      double& rate = rates_[run.run_name.function_name];
      rate = std::max(rate, it->second.value / 1e6);  // the faster plain variant
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto t = rates_.find("BM_TransportFlood"), p = rates_.find("BM_PlainLoopback");
    if (t == rates_.end() || p == rates_.end() || p->second <= 0) return;
    printf("\n64-byte tokens through the transport: %.1f MB/s\n", t->second);
    printf("plain loopback loop, same bytes:      %.1f MB/s (the faster of with and without TCP_NODELAY)\n", p->second);
    printf("ratio: %.2f (aim: at least 0.5)\n", t->second / p->second);
  }

 private:
  std::map<std::string, double> rates_;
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

// Channel-0 token writes into a packet sink that discards, against a plain memcpy of the same bytes,
// on one thread and on eight. Prints ns per token (all threads together) and the ratio to memcpy.
//
// Beside them, the floor of any writer that keeps one order for all threads without a lock: each
// token reserves its bytes with one atomic add on a shared offset and copies them into a shared
// ring (no commit, no packet hand-over: the least such a writer does). When eight threads of it are
// slower together than one thread of the real writer, no lock-free append of one stream can make
// eight threads as fast as one.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "y3dtools.h"
#include "y3dtools_testing.h"
#include "y3dtools_token_writer.h"

namespace {

uint32_t discard(const void*, uint64_t, void*) { return 1; }

// One token as every writer makes it: header and payload under the log lock, through the token
// writer.
void BM_LogToken(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> payload(size - sizeof(_YSTREAMHeader), 0x5A);
  const Y3DToolsPiece piece = y3dPiece(payload.data(), static_cast<uint32_t>(payload.size()));
  for (auto _ : state) y3dToolsLogToken(nullptr, 1, 0x04050010, 1, &piece, 1);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The same bytes copied into a buffer of the thread's own. Both buffers are 64-byte aligned: some
// processors copy kilobytes between misaligned buffers many times slower, which would flatter the
// token writes.
void BM_Memcpy(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const size_t stride = (size + 63) & ~size_t(63);
  uint8_t* buffers = static_cast<uint8_t*>(aligned_alloc(64, 2 * stride));
  if (!buffers) {
    state.SkipWithError("no memory");
    return;
  }
  uint8_t* source = buffers;
  uint8_t* target = buffers + stride;
  memset(source, 0x5A, size);
  for (auto _ : state) {
    memcpy(target, source, size);
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
  }
  free(buffers);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t size : {12, 56, 256, 1024, 4096}) b->Arg(size);
  b->Unit(benchmark::kNanosecond)->UseRealTime()->Threads(1)->Threads(8);
}

alignas(64) std::atomic<uint64_t> g_reserved{0};
constexpr size_t kRingBytes = size_t(1) << 20;
alignas(64) uint8_t g_ring[kRingBytes + 8192];

void BM_ReserveAndCopy(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> token(size, 0x5A);
  for (auto _ : state) {
    const uint64_t at = g_reserved.fetch_add(size, std::memory_order_acq_rel) % kRingBytes;
    memcpy(g_ring + at, token.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

BENCHMARK(BM_LogToken)->Apply(sizes);
BENCHMARK(BM_Memcpy)->Apply(sizes);
BENCHMARK(BM_ReserveAndCopy)->Apply(sizes);

// The console output, then a table of token writes against memcpy.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions, the median stands for the runs.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string name = run.run_name.function_name;
      const std::pair<int64_t, int64_t> key{std::stoll(run.run_name.args), run.threads};
      if (!median && medians_.count({name, key})) continue;
      if (median) medians_.insert({name, key});
      // With real time, the adjusted time is wall time over all threads' iterations.
      const double ns = run.GetAdjustedRealTime();  // in ns: every benchmark here reports in ns
      (name == "BM_LogToken" ? log_ : name == "BM_Memcpy" ? copy_ : reserve_)[key] = ns;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    printf("\n%8s %8s %14s %14s %8s\n", "bytes", "threads", "token ns", "memcpy ns", "ratio");
    for (const auto& [key, ns] : log_) {
      auto copy = copy_.find(key);
      if (copy == copy_.end()) continue;
      printf("%8lld %8lld %14.2f %14.2f %8.2f\n", static_cast<long long>(key.first),
             static_cast<long long>(key.second), ns, copy->second, ns / copy->second);
    }
    for (const auto& [key, ns] : log_) {
      if (key.second != 8) continue;
      auto one = log_.find({key.first, 1});
      if (one == log_.end()) continue;
      printf("%lld-byte tokens: eight threads together %.2f ns per token, one thread %.2f (%.2fx the throughput)\n",
             static_cast<long long>(key.first), ns, one->second, one->second / ns);
    }
    for (const auto& [key, ns] : reserve_) {
      auto one = log_.find({key.first, 1});
      if (key.second != 8 || one == log_.end()) continue;
      printf("%lld-byte tokens, one shared offset and ring, no lock: eight threads together %.2f ns per token "
             "(%.2fx one thread of the writer)\n",
             static_cast<long long>(key.first), ns, one->second / ns);
    }
  }

 private:
  std::map<std::pair<int64_t, int64_t>, double> log_, copy_, reserve_;  // (bytes, threads) -> ns per token
  std::set<std::pair<std::string, std::pair<int64_t, int64_t>>> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  y3dToolsLogInit();
  y3dToolsTestSetPacketSink(&discard, nullptr);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  y3dToolsTestSetPacketSink(nullptr, nullptr);
  y3dToolsLogRelease(nullptr);
  return 0;
}

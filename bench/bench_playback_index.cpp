// Indexing speed of the token file index: a capture (a storm of GL ES calls, see gl2_storm.cpp and
// scripts/bench-playback.sh) has its frames repeated until the file holds at least --min-bytes,
// the file is read once so that it is warm in the page cache, then the index is built over it
// (bytes and tokens per second) beside a plain sequential read of the same file.
//
//   bench_playback_index --capture FILE --out BIG [--min-bytes N] [benchmark options]
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "token_file_builder.h"
#include "y3dtools_token_walker.h"
#include "yplayback.h"

namespace {

std::string g_big;
uint64_t g_size = 0;

bool readFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) out->insert(out->end(), chunk, chunk + n);
  fclose(f);
  return true;
}

// The capture's head (up to its first frame start), its frames, and its tail, repeated frames
// making at least minBytes.
bool makeBigFile(const std::string& capture, const std::string& out, uint64_t minBytes) {
  std::vector<uint8_t> bytes;
  if (!readFile(capture, &bytes)) return false;
  uint64_t firstStart = UINT64_MAX, lastStopEnd = 0;
  y3dToolsForEachToken(bytes.data(), bytes.size(), [&](const Y3DToolsToken& t) {
    const uint64_t at = static_cast<uint64_t>(t.header - bytes.data());
    if (t.id == YGC_FRAME_START && firstStart == UINT64_MAX) firstStart = at;
    if (t.id == YGC_FRAME_STOP) lastStopEnd = at + t.length;
    return true;
  });
  if (firstStart == UINT64_MAX || lastStopEnd <= firstStart) return false;
  y3dtest::TokenFileBuilder head, frames, big;
  head.raw(std::vector<uint8_t>(bytes.begin(), bytes.begin() + firstStart));
  frames.raw(std::vector<uint8_t>(bytes.begin() + firstStart, bytes.begin() + lastStopEnd));
  const uint64_t per = lastStopEnd - firstStart;
  const unsigned times = static_cast<unsigned>((minBytes + per - 1) / per);
  big.repeat(head, 1).repeat(frames, times > 0 ? times : 1);
  big.write(out);
  g_size = big.bytes().size();
  return true;
}

void warm(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  std::vector<char> buf(1 << 20);
  while (read(fd, buf.data(), buf.size()) > 0) {
  }
  close(fd);
}

void BM_IndexTokenFile(benchmark::State& state) {
  uint64_t tokens = 0;
  for (auto _ : state) {
    YPlaybackIndex index(g_big.c_str());
    while (index.status.load() > 0) usleep(100);
    if (index.status.load() != 0) {
      state.SkipWithError("the file could not be indexed");
      return;
    }
    tokens = index.GetIndexedTokenCount();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_size));
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
  state.counters["tokens"] = static_cast<double>(tokens);
}

void BM_SequentialRead(benchmark::State& state) {
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    const int fd = open(g_big.c_str(), O_RDONLY);
    uint64_t total = 0;
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0) total += static_cast<uint64_t>(n);
    close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_size));
}

BENCHMARK(BM_IndexTokenFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  std::string capture;
  uint64_t minBytes = 1ull << 30;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--capture") && i + 1 < argc) {
      capture = argv[++i];
    } else if (!strcmp(argv[i], "--out") && i + 1 < argc) {
      g_big = argv[++i];
    } else if (!strcmp(argv[i], "--min-bytes") && i + 1 < argc) {
      minBytes = strtoull(argv[++i], nullptr, 10);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (capture.empty() || g_big.empty()) {
    fprintf(stderr, "usage: bench_playback_index --capture FILE --out BIG [--min-bytes N] [benchmark options]\n");
    return 2;
  }
  if (!makeBigFile(capture, g_big, minBytes)) {
    fprintf(stderr, "bench_playback_index: %s holds no whole frame\n", capture.c_str());
    return 1;
  }
  fprintf(stderr, "bench_playback_index: %s, %llu bytes\n", g_big.c_str(), static_cast<unsigned long long>(g_size));
  warm(g_big);
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

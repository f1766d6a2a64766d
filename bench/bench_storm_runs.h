// The timed runs of the shim benchmarks: each iteration a run of calls in the benchmark's setup,
// then (for every setup but the driver alone) a run on the driver alone right after it, so that
// each setup is compared with the driver under the same conditions of the moment. Only the first
// run is the iteration's time; the switches between the setups are not timed.
#ifndef BENCH_STORM_RUNS_H
#define BENCH_STORM_RUNS_H

#include <benchmark/benchmark.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "bench_clock.h"

// The setups: Mesa's own entry points, the driver alone, the layer attached, and capturing.
enum class BenchMode { Mesa, Driver, Attached, Capturing };
inline const char* benchModeName(BenchMode m) {
  switch (m) {
    case BenchMode::Mesa: return "Mesa";
    case BenchMode::Driver: return "Driver";
    case BenchMode::Attached: return "Attached";
    case BenchMode::Capturing: return "Capturing";
  }
  return "";
}

struct BenchStormRuns {
  uint64_t calls = 0;  // calls per run
  BenchMode mode = BenchMode::Driver;
  // Puts the library in a setup (Mesa's runs are made in the driver alone's); false, with why,
  // when it did not get there.
  std::function<bool(BenchMode mode, std::string* why)> enter;
  // One run of the calls, timed: through Mesa's entry points, or the driver's.
  std::function<void(bool mesa)> run;
  // Around each run, not timed: before (the work of the runs before done), after (the capture
  // flushed).
  std::function<void()> before;
  std::function<void()> after;
  // The channel-0 bytes written so far.
  std::function<uint64_t()> bytes;
};

// The iterations of one benchmark, and its counters per call: ns_per_call, token_bytes and, beside
// the driver alone's runs, driver_ns, added_ns and ratio.
inline void benchRunStorms(benchmark::State& state, const BenchStormRuns& r) {
  const bool driverAlone = r.mode == BenchMode::Driver;
  const bool mesa = r.mode == BenchMode::Mesa;
  std::string why;
  double setupNs = 0, driverNs = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    if (!r.enter(mesa ? BenchMode::Driver : r.mode, &why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    const uint64_t bytesBefore = r.bytes();
    r.before();
    const double start = benchNowNs();
    r.run(mesa);
    const double elapsed = benchNowNs() - start;
    r.after();
    bytes += r.bytes() - bytesBefore;
    setupNs += elapsed;
    state.SetIterationTime(elapsed / 1e9);
    if (driverAlone) continue;
    if (!r.enter(BenchMode::Driver, &why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    r.before();
    const double driverStart = benchNowNs();
    r.run(false);
    driverNs += benchNowNs() - driverStart;
    r.after();
  }
  const double calls = static_cast<double>(state.iterations()) * static_cast<double>(r.calls);
  if (calls <= 0) return;
  state.counters["ns_per_call"] = setupNs / calls;
  state.counters["token_bytes"] = static_cast<double>(bytes) / calls;
  if (!driverAlone && driverNs > 0) {
    state.counters["driver_ns"] = driverNs / calls;
    state.counters["added_ns"] = (setupNs - driverNs) / calls;
    state.counters["ratio"] = setupNs / driverNs;
  }
}

#endif  // BENCH_STORM_RUNS_H

// The summary the dispatch benchmarks print after Google Benchmark's own table: the median time
// per call of each benchmark, the time it adds to a baseline benchmark and the ratio.
#ifndef BENCH_SUMMARY_H
#define BENCH_SUMMARY_H

#include <benchmark/benchmark.h>
#include <stdio.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Keeps the median time per call of each benchmark for the summary.
class BenchSummary : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        ns[r.run_name.function_name] = r.GetAdjustedRealTime();
      } else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !ns.count(r.run_name.function_name)) {
        ns[r.run_name.function_name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // One line per benchmark of names against the baseline benchmark (called what in the lines).
  void print(const char* baseline, const char* what, std::initializer_list<const char*> names) const {
    auto base = ns.find(baseline);
    if (base == ns.end()) return;
    for (const char* name : names) {
      auto it = ns.find(name);
      if (it == ns.end()) continue;
      printf("%-24s median %7.2f ns per call, %+6.2f ns added per call, ratio %.2f (%s: %.2f ns)\n", name, it->second,
             it->second - base->second, it->second / base->second, what, base->second);
    }
  }
};

// Keeps the medians of each benchmark's counters (or its first run's, without repetitions), and
// the errors of the benchmarks that were not measured.
class BenchCounterSummary : public benchmark::ConsoleReporter {
 public:
  using Counters = std::map<std::string, double>;
  std::map<std::string, Counters> results;  // "call/mode" -> counter -> median
  std::map<std::string, std::string> errors;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.run_name.function_name;
      if (r.error_occurred) {
        errors[name] = r.error_message;
        continue;
      }
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (!median && !(r.run_type == Run::RT_Iteration && !results.count(name))) continue;
      Counters& out = results[name];
      for (const auto& c : r.counters) out[c.first] = static_cast<double>(c.second);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

#endif

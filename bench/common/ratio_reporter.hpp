// A console reporter that remembers each benchmark's time per iteration, so
// a benchmark program can print "ours / reference" at the end. CPU time is
// the fairer measure on a shared machine; real time is needed when the
// reference runs in a child process.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace quillon::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        real_[run.benchmark_name()] = run.GetAdjustedRealTime();
        cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints the ratio of the two benchmarks' times; returns false when either
  // did not run.
  bool print_ratio(const std::string& ours, const std::string& reference, const char* label, bool real_time) const {
    const auto& times = real_time ? real_ : cpu_;
    const auto a = times.find(ours);
    const auto b = times.find(reference);
    if (a == times.end() || b == times.end() || b->second <= 0) {
      std::fprintf(stderr, "ratio %s: missing a measurement\n", label);
      return false;
    }
    std::printf("ratio %s (%s time): %.3f\n", label, real_time ? "real" : "CPU", a->second / b->second);
    return true;
  }

 private:
  std::map<std::string, double> real_;
  std::map<std::string, double> cpu_;
};

}  // namespace quillon::bench

// Runs the registered benchmarks and prints one ratio.
#define QUILLON_BENCH_MAIN_WITH_RATIO(ours, reference, label, real_time)    \
  int main(int argc, char** argv) {                                         \
    benchmark::Initialize(&argc, argv);                                     \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;       \
    quillon::bench::RatioReporter reporter;                                 \
    benchmark::RunSpecifiedBenchmarks(&reporter);                           \
    benchmark::Shutdown();                                                  \
    return reporter.print_ratio(ours, reference, label, real_time) ? 0 : 1; \
  }

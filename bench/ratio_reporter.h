// Console reporter of the benchmark programs: shows the runs as usual and
// keeps each benchmark's median real time (and allocation counter, if it has
// one) so that the program can print ours / reference once all have run.
//
// A run that failed (SkipWithError) is printed with its reason at once, even
// where only aggregates are reported: the library leaves a failed repetition
// out of the aggregates, and drops them all when fewer than two repetitions
// succeeded, so a benchmark could otherwise vanish from the output without a
// word.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter();

  void ReportRuns(const std::vector<Run>& runs) override;

  // 0 when the benchmark did not run.
  double Median(const std::string& name) const;
  // "ratio <label>: <ours / reference>"; when either has no median,
  // "ratio <label>: not measured" and the reasons its runs failed.
  void PrintRatio(const char* label, const std::string& ours, const std::string& reference) const;
  // How the cost grows from a small to a large run, of ours, of the
  // reference and of our own share (ours - reference), one line each:
  // "growth <label> (<who>): <small> ms -> <large> ms, factor <large / small>".
  struct GrowthRuns {
    std::string oursSmall, oursLarge, referenceSmall, referenceLarge;
  };
  void PrintGrowth(const char* label, const GrowthRuns& runs, const char* referenceName, const char* ownName) const;
  // The "allocs" counters of both, when they have one.
  void PrintAllocations(const char* label, const std::string& ours, const std::string& reference) const;

 private:
  // The reasons of the failed runs, once each, by benchmark.
  std::string Failures(const std::string& name) const;

  std::map<std::string, double> median_;
  std::map<std::string, std::vector<std::string>> failures_;
  std::map<std::string, double> allocations_;
};

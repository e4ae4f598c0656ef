/*
 * Passes runs on to the usual console output while it notes medians, allocation counters and
 * failure reasons, each in a map keyed by the benchmark's function name. The Print methods only
 * read these maps, so they belong after the runs. A name without an entry has a median of 0, which
 * they take as "not measured".
 */
#include "ratio_reporter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

// Colours only on a terminal, so that redirected output has no escape codes.
RatioReporter::RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.error_occurred) {
      std::vector<std::string>& failures = failures_[run.run_name.function_name];
      std::printf("failed %s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
      // Repetitions often fail for the same reason, which is then kept once.
      if (std::find(failures.begin(), failures.end(), run.error_message) == failures.end()) {
        failures.push_back(run.error_message);
      }
      continue;
    }
    // Other aggregates, such as the mean or the deviation, would overwrite the median.
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
    // The time is in the benchmark's own unit, so two benchmarks can be compared only if they
    // share one. Later reports under the same function name replace earlier ones.
    median_[run.run_name.function_name] = run.GetAdjustedRealTime();
    const auto allocs = run.counters.find("allocs");
    if (allocs != run.counters.end()) allocations_[run.run_name.function_name] = allocs->second.value;
  }
  ConsoleReporter::ReportRuns(runs);
}

std::string RatioReporter::Failures(const std::string& name) const {
  const auto found = failures_.find(name);
  if (found == failures_.end()) return std::string();
  std::string text;
  for (const std::string& reason : found->second) text += "; " + name + " failed: " + reason;
  return text;
}

double RatioReporter::Median(const std::string& name) const {
  const auto found = median_.find(name);
  return found == median_.end() ? 0 : found->second;
}

void RatioReporter::PrintRatio(const char* label, const std::string& ours, const std::string& reference) const {
  const double a = Median(ours);
  const double b = Median(reference);
  // Also keeps the division below from a zero reference.
  if (a <= 0 || b <= 0) {
    std::printf("ratio %s: not measured%s%s\n", label, Failures(ours).c_str(), Failures(reference).c_str());
    return;
  }
  std::printf("ratio %s: %.2f\n", label, a / b);
}

void RatioReporter::PrintGrowth(const char* label, const GrowthRuns& runs, const char* referenceName,
                                const char* ownName) const {
  // Prints nothing unless both times are positive; a difference is not when ours was no slower
  // than the reference.
  const auto line = [label](const std::string& who, double small, double large) {
    if (small > 0 && large > 0) {
      std::printf("growth %s (%s): %.2f ms -> %.2f ms, factor %.1f (10 = linear)\n", label, who.c_str(), small, large,
                  large / small);
    }
  };
  line("ours", Median(runs.oursSmall), Median(runs.oursLarge));
  line(referenceName, Median(runs.referenceSmall), Median(runs.referenceLarge));
  // If ours goes from 4 to 50 ms and the reference from 3 to 30 ms, our own share goes from 1 to
  // 20 ms, factor 20.0.
  line(std::string(ownName) + ", ours - " + referenceName, Median(runs.oursSmall) - Median(runs.referenceSmall),
       Median(runs.oursLarge) - Median(runs.referenceLarge));
}

void RatioReporter::PrintAllocations(const char* label, const std::string& ours, const std::string& reference) const {
  const auto a = allocations_.find(ours);
  const auto b = allocations_.find(reference);
  if (a == allocations_.end() || b == allocations_.end()) return;
  std::printf("allocations per statement %s: ours %.2f, reference %.2f\n", label, a->second, b->second);
}

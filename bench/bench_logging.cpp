// The logging front end and library against spdlog doing the same work in the
// same run: a statement whose severity nothing takes, and a statement with a
// string and two integers written synchronously to a file, from one thread
// and from four at once. Prints the ratio ours / spdlog of each pair.
#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "allocation_tracker.h"
#include "platform/ulxlog/appenders.h"
#include "ratio_reporter.h"
#include "ulxlog/log.h"

// Each case sends one fixed message through one logger, and main runs the cases and pairs their
// results by registered name. The cases share the process-wide LogCore, one temporary directory
// and a global spdlog logger, so each case that adds to these cleans up before it returns. In the
// file cases thread 0 alone sets up before the timed loop and tears down after it. This relies on
// the library holding all threads at the start and end of that loop.
ULXLOG_DEFINE_CHANNEL(bench, "bench")

namespace {

// Same line shape as ours: time with milliseconds, level, channel, thread.
constexpr const char* kSpdlogPattern = "%Y-%m-%d %H:%M:%S.%e %-5l [%n] (%t) %v";

// mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string.
// The static is initialized once even when four threads call together, so they all get the same
// directory.
std::string TempDir() {
  static const std::string dir = [] {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/bench-logging-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return dir;
}

// The library divides the difference by the iterations: 3000 allocations over 1000 iterations show
// as 3.
void CountAllocations(benchmark::State& state, long before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(test_support::AllocationCount() - before),
                                                benchmark::Counter::kAvgIterations);
}

// ----------------------------------------------------------------- disabled

// Only info and above have a sink; the statements are debug.
void DisabledOurs(benchmark::State& state) {
  auto sink = std::make_shared<ulxlog::LogSink>();
  sink->AddAppender(std::make_shared<ulxlog::FileAppender>(TempDir() + "/disabled-ours.log", 0));
  // LogCore outlives this function, which the library calls anew for each repetition, so a sink
  // left behind would still be there in later runs.
  ulxlog::LogCore::Get().AddSink({ulxlog::FilterRule(60)}, sink);
  int a = 12345;
  int b = 678;
  // Read after the setup, so that creating the sink and appender is not counted.
  const long before = test_support::AllocationCount();
  for (auto _ : state) {
    // Keeps the compiler from treating the two values as known constants.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    ULX_DEBUG(bench) << "Camera> state changed id=`" << a << "' stream=`" << b << "'";
  }
  CountAllocations(state, before);
  ulxlog::LogCore::Get().RemoveAllSinks();
}

void DisabledSpdlog(benchmark::State& state) {
  auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
  // The logger's own level turns debug away, so the null sink is not reached and the text is not
  // formatted.
  logger->set_level(spdlog::level::info);
  int a = 12345;
  int b = 678;
  const long before = test_support::AllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    logger->debug("Camera> state changed id=`{}' stream=`{}'", a, b);
  }
  CountAllocations(state, before);
}

// --------------------------------------------------------------------- file

std::shared_ptr<spdlog::logger> g_spdlog_file;

void FileOurs(benchmark::State& state) {
  const std::string path = TempDir() + "/file-ours.log";
  // The other threads skip this and wait at the loop's start, so the sink is in place before the
  // first statement.
  if (state.thread_index() == 0) {
    auto sink = std::make_shared<ulxlog::LogSink>();
    sink->AddAppender(
        std::make_shared<ulxlog::FileAppender>(path, 0, ulxlog::kFileBuffered, ulxlog::FileAppender::kTruncate));
    ulxlog::LogCore::Get().AddSink({ulxlog::FilterRule(ulxlog::kAllSeverities)}, sink);
  }
  int a = 12345;
  // The thread's index, 0 to 3 with four threads, tells their lines apart.
  int b = static_cast<int>(state.thread_index());
  const long before = test_support::AllocationCount();
  for (auto _ : state) {
    ++a;
    ULX_INFO(bench) << "Camera> state changed id=`" << a << "' stream=`" << b << "'";
  }
  // All threads have left the loop by now, so none is still logging when the sinks go.
  if (state.thread_index() == 0) {
    CountAllocations(state, before);
    ulxlog::LogCore::Get().RemoveAllSinks();
    std::filesystem::remove(path);
  }
}

void FileSpdlog(benchmark::State& state) {
  const std::string path = TempDir() + "/file-spdlog.log";
  // Only thread 0 assigns the global; the others first read it inside the loop, after the start
  // barrier.
  if (state.thread_index() == 0) {
    g_spdlog_file =
        std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true));
    g_spdlog_file->set_pattern(kSpdlogPattern);
    g_spdlog_file->set_level(spdlog::level::trace);
  }
  int a = 12345;
  int b = static_cast<int>(state.thread_index());
  const long before = test_support::AllocationCount();
  for (auto _ : state) {
    ++a;
    g_spdlog_file->info("Camera> state changed id=`{}' stream=`{}'", a, b);
  }
  if (state.thread_index() == 0) {
    CountAllocations(state, before);
    // This global is the logger's only owner, so the reset destroys it and closes the file before
    // the file is removed.
    g_spdlog_file.reset();
    std::filesystem::remove(path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kRepetitions = 5;
  benchmark::RegisterBenchmark("disabled/ours", DisabledOurs)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("disabled/spdlog", DisabledSpdlog)
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true);
  // Wall-clock time also counts waiting on the file or on a lock, which CPU time would miss.
  benchmark::RegisterBenchmark("file/ours", FileOurs)
      ->UseRealTime()
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("file/spdlog", FileSpdlog)
      ->UseRealTime()
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("file 4 threads/ours", FileOurs)
      ->Threads(4)
      ->UseRealTime()
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("file 4 threads/spdlog", FileSpdlog)
      ->Threads(4)
      ->UseRealTime()
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // The last two arguments must match the registered names exactly.
  reporter.PrintRatio("disabled", "disabled/ours", "disabled/spdlog");
  reporter.PrintRatio("file", "file/ours", "file/spdlog");
  reporter.PrintRatio("file 4 threads", "file 4 threads/ours", "file 4 threads/spdlog");
  reporter.PrintAllocations("disabled", "disabled/ours", "disabled/spdlog");
  reporter.PrintAllocations("file", "file/ours", "file/spdlog");
  // Comes after all runs, because the cases keep their log files in this directory.
  std::filesystem::remove_all(TempDir());
  return 0;
}

// The environment variable that makes bench_startup's window probe report the
// first top-level window of any kind instead of the first main window
// (window_shown_clock.h); apart so that bench_startup needs no Qt for it.
#pragma once

constexpr const char* kReportFirstWindowVariable = "BENCH_REPORT_FIRST_WINDOW";

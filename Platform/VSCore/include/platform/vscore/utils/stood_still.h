// When the process stood still: frozen (stopped, paused in a debugger) or
// starved, nothing of it ran, and whatever waited for it meanwhile (packets
// to read, clients to hear) was not silent. Only a periodic wake can tell:
// it comes late. The one rule, for every part that keeps such a watch.
#pragma once

namespace utils {

// A periodic wake that comes more than a period later than it was due: the
// process stood still until it came, rather than merely being busy. A wake
// that has not come yet is at least as late as now. Durations of any one
// unit (std::chrono durations, or plain microseconds).
template <class Duration>
constexpr bool StoodStill(Duration late, Duration period) {
  return late > period;
}

}  // namespace utils

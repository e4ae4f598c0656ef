// When a packet reached this machine, by the wall clock and by the monotonic
// one: the one place where the two are put side by side. The source's input
// stamps a packet on the monotonic clock as it reads it and names that
// instant by the wall clock; the recorder goes back from the name to the
// monotonic instant, on which a step of the wall clock leaves no trace.
#pragma once

#include <chrono>
#include <climits>
#include <cstdint>

namespace vs_core {

// Both clocks, as one instant.
struct ClockReading {
  std::int64_t wallUs = 0;       // since the epoch
  std::int64_t monotonicUs = 0;  // since any start
  // The wall clock less the monotonic one: it changes where the wall clock is
  // set, never where a thread waits.
  std::int64_t EpochUs() const { return wallUs - monotonicUs; }
};

// Reads the monotonic clock around the wall clock, again where the thread
// was held up between the reads, and keeps the closest pair: a reading taken
// across a pause would look like a step of the wall clock. `tight` says
// whether the pair is within a millisecond.
template <class Wall, class Monotonic>
ClockReading ReadClocks(const Wall& wall, const Monotonic& monotonic, bool* tight = nullptr) {
  constexpr std::int64_t kTightUs = 1000;
  ClockReading best;
  std::int64_t bestSpanUs = -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::int64_t before = monotonic();
    const std::int64_t wallUs = wall();
    const std::int64_t after = monotonic();
    const std::int64_t spanUs = after - before;
    if (bestSpanUs < 0 || spanUs < bestSpanUs) {
      best = {wallUs, before + spanUs / 2};
      bestSpanUs = spanUs;
    }
    if (spanUs <= kTightUs) break;
  }
  if (tight) *tight = bestSpanUs <= kTightUs;
  return best;
}

inline ClockReading ReadSystemClocks() {
  using std::chrono::duration_cast;
  using std::chrono::microseconds;
  return ReadClocks(
      [] { return duration_cast<microseconds>(std::chrono::system_clock::now().time_since_epoch()).count(); },
      [] { return duration_cast<microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count(); });
}

// The wall clock of a packet that arrived at the monotonic instant, by the
// clocks read now.
inline std::int64_t PacketWallUs(std::int64_t arrivalMonotonicUs, const ClockReading& now) {
  return now.wallUs - (now.monotonicUs - arrivalMonotonicUs);
}

// And back: the monotonic instant of a packet whose arrival the wall clock
// names, by the clocks read now (a packet without an arrival arrived now).
inline std::int64_t PacketMonotonicUs(std::int64_t arrivalWallUs, const ClockReading& now) {
  return arrivalWallUs == INT64_MIN ? now.monotonicUs : now.monotonicUs - (now.wallUs - arrivalWallUs);
}

}  // namespace vs_core

// What was recorded of a camera's stream on a local day, for the page to
// draw: the index's rows merged into spans, a pause shorter than a gap
// closed, a longer one kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/local_arc/archive.h"

namespace streamer {

struct Span {
  std::int64_t startUs = 0;
  std::int64_t endUs = 0;
  bool operator==(const Span& other) const { return startUs == other.startUs && endUs == other.endUs; }
};

struct Timeline {
  std::string day;          // "YYYY-MM-DD"
  std::int64_t fromUs = 0;  // the day's local midnight
  std::int64_t toUs = 0;    // the next one (23 or 25 hours later on a clock change)
  std::vector<Span> spans;  // within [fromUs, toUs], oldest first
};

// Pauses up to this long between rows are closed.
constexpr std::int64_t kTimelineGapUs = 2'000'000;

// Rows merged into spans and cut to [fromUs, toUs].
std::vector<Span> MergeSpans(const std::vector<local_arc::FragmentInfo>& rows, std::int64_t fromUs, std::int64_t toUs,
                             std::int64_t gapUs = kTimelineGapUs);

// The timeline of the local day "YYYY-MM-DD" (the server's time zone).
// Throws std::runtime_error for a day that is not a date.
Timeline DayTimeline(const local_arc::Archive& archive, const std::string& camera, int quality, const std::string& day);

// {"camera": ..., "quality": ..., "day": ..., "from": ms, "to": ms,
//  "spans": [{"start": ms, "end": ms}, ...]}, times in milliseconds since
// the epoch, as the page's Date takes them.
std::string TimelineJson(const Timeline& timeline, const std::string& camera, int quality);

}  // namespace streamer

// The timeline merges the index's rows into spans: pauses up to two seconds
// close, longer ones stay, and spans are cut to the day, from its local
// midnight to the next (25 or 23 hours on the days the clock changes).
#include "platform/vscore/streamer/timeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "env_guard.h"
#include "media_check.h"
#include "test_paths.h"

namespace {

using streamer::Span;

local_arc::FragmentInfo Row(std::int64_t startS, std::int64_t endS) {
  local_arc::FragmentInfo row;
  row.startUs = startS * 1'000'000;
  row.endUs = endS * 1'000'000;
  return row;
}

std::vector<Span> Spans(std::initializer_list<std::pair<std::int64_t, std::int64_t>> seconds) {
  std::vector<Span> spans;
  for (const auto& s : seconds) spans.push_back({s.first * 1'000'000, s.second * 1'000'000});
  return spans;
}

TEST(Timeline, RowsMergeAcrossShortPausesAndKeepGaps) {
  const struct {
    const char* what;
    std::vector<local_arc::FragmentInfo> rows;
    std::vector<Span> spans;
  } cases[] = {
      {"none", {}, {}},
      {"rotation without a pause", {Row(100, 400), Row(400, 700)}, Spans({{100, 700}})},
      {"a pause of two seconds", {Row(100, 400), Row(402, 700)}, Spans({{100, 700}})},
      {"a gap of three seconds", {Row(100, 400), Row(403, 700)}, Spans({{100, 400}, {403, 700}})},
      {"overlapping and out of order", {Row(500, 900), Row(100, 600), Row(200, 300)}, Spans({{100, 900}})},
      {"cut to the day", {Row(-50, 20), Row(3000, 4000)}, Spans({{0, 20}, {3000, 3600}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(streamer::MergeSpans(c.rows, 0, 3600LL * 1'000'000), c.spans) << c.what;
  }
}

TEST(Timeline, TheJsonGivesMillisecondsAndTextsThatAreNoDayAreRefused) {
  streamer::Timeline timeline;
  timeline.day = "2026-03-10";
  timeline.fromUs = 1'000'000;
  timeline.toUs = 87'401'000'000;
  timeline.spans = Spans({{2, 3}, {10, 20}});
  EXPECT_EQ(streamer::TimelineJson(timeline, "cam-1", 1),
            "{\"camera\":\"cam-1\",\"day\":\"2026-03-10\",\"from\":1000,\"quality\":1,"
            "\"spans\":[{\"end\":3000,\"start\":2000},{\"end\":20000,\"start\":10000}],\"to\":87401000}");

  test_support::TempDir dir;
  local_arc::ArchiveLimits limits;
  limits.readOnly = true;
  const local_arc::Archive archive(dir.Path(), limits);
  for (const char* day : {"", "yesterday", "2026-02-30", "2026-13-01", "2026-3-10", "2026-03-10x", "1969-12-31"}) {
    try {
      streamer::DayTimeline(archive, "cam-1", 1, day);
      ADD_FAILURE() << day;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "\"" + std::string(day) + "\" is not a day (YYYY-MM-DD)");
    }
  }
}

// In a zone with summer time the day the clock goes back is 25 hours long
// and holds what was recorded in both of its hours from 02:00; the day it
// goes forward is 23 hours long; the days around them meet them.
TEST(Timeline, TheDaysTheClockChangesAreCutAtTheirOwnMidnights) {
  const test_support::ScopedTimeZone zone("Europe/Berlin");
  constexpr std::int64_t kHourUs = 3'600'000'000;
  // 2026-10-25 00:00 summer time is 2026-10-24 22:00 UTC; 2026-03-29 00:00
  // winter time is 2026-03-28 23:00 UTC.
  constexpr std::int64_t kFallBackUs = 1'792'879'200'000'000;
  constexpr std::int64_t kSpringUs = 1'774'738'800'000'000;
  test_support::TempDir dir;
  const auto archive = std::make_shared<local_arc::Archive>(dir.File("archive"), local_arc::ArchiveLimits());
  {
    local_arc::StreamWriter writer(archive, "cam-1", 1);
    // 02:20 summer time, 02:20 winter time, and 03:30 on the spring day.
    for (const std::int64_t startUs : {kFallBackUs + 2 * kHourUs + kHourUs / 3, kFallBackUs + 3 * kHourUs + kHourUs / 3,
                                       kSpringUs + 5 * kHourUs / 2}) {
      local_arc::FragmentHead head = streamer_test::Clip().head;
      head.startUs = startUs;
      writer.Begin(head);
      for (const auto& packet : streamer_test::Clip().packets)
        writer.Write(packet.View(), startUs + packet.decodeUs - head.originUs);
      writer.End();
    }
  }
  const struct {
    const char* day;
    std::int64_t fromUs;
    std::int64_t hours;
    std::size_t spans;
  } cases[] = {
      {"2026-10-24", kFallBackUs - 24 * kHourUs, 24, 0},
      {"2026-10-25", kFallBackUs, 25, 2},
      {"2026-10-26", kFallBackUs + 25 * kHourUs, 24, 0},
      {"2026-03-29", kSpringUs, 23, 1},
  };
  for (const auto& c : cases) {
    const streamer::Timeline timeline = streamer::DayTimeline(*archive, "cam-1", 1, c.day);
    EXPECT_EQ(timeline.fromUs, c.fromUs) << c.day;
    EXPECT_EQ(timeline.toUs - timeline.fromUs, c.hours * kHourUs) << c.day;
    EXPECT_EQ(timeline.spans.size(), c.spans) << c.day;
  }
}

}  // namespace

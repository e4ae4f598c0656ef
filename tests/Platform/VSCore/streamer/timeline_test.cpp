// The timeline merges the index's rows into spans: pauses up to two seconds
// close, longer ones stay, and spans are cut to the day.
#include "platform/vscore/streamer/timeline.h"

#include <gtest/gtest.h>

#include <stdexcept>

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

}  // namespace

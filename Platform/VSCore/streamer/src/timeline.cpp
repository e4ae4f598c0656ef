/*
 * Turns the archive's fragment rows for one camera and quality into the recorded stretches of a
 * local calendar day, and writes them as JSON. DayTimeline checks the day text, finds the two
 * local midnights that bound it and hands the archive's rows to MergeSpans, which clips, sorts and
 * joins them. Times stay in microseconds since the epoch until TimelineJson divides them down to
 * milliseconds.
 */
#include "platform/vscore/streamer/timeline.h"

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace streamer {

namespace {

// The local midnight of a day, or -1 when the text is no date.
std::int64_t LocalMidnightUs(int year, int month, int day) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  // -1 lets mktime work out whether daylight saving time applies on that date; a fixed 0 would
  // shift summer midnights in zones that have it.
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return -1;
  return static_cast<std::int64_t>(seconds) * 1'000'000;
}

}  // namespace

std::vector<Span> MergeSpans(const std::vector<local_arc::FragmentInfo>& rows, std::int64_t fromUs, std::int64_t toUs,
                             std::int64_t gapUs) {
  std::vector<Span> spans;
  for (const local_arc::FragmentInfo& row : rows) {
    const Span span{std::max(row.startUs, fromUs), std::min(row.endUs, toUs)};
    // A row wholly outside the window comes out of the clipping reversed: with a window of 100 to
    // 200, a row of 210 to 250 becomes 210 to 200 and is dropped.
    if (span.endUs < span.startUs) continue;
    spans.push_back(span);
  }
  // The loop below compares a span with the last merged one alone, which is enough only in start
  // order.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.startUs < b.startUs; });
  std::vector<Span> merged;
  for (const Span& span : spans) {
    if (!merged.empty() && span.startUs - merged.back().endUs <= gapUs) {
      // The maximum matters when a span lies inside the merged one: 0 to 50 followed by 10 to 20
      // stays 0 to 50.
      merged.back().endUs = std::max(merged.back().endUs, span.endUs);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

Timeline DayTimeline(const local_arc::Archive& archive, const std::string& camera, int quality,
                     const std::string& day) {
  int year = 0;
  int month = 0;
  int date = 0;
  int consumed = 0;
  // %n stores the characters read and is not counted in sscanf's result, hence 3. It refuses text
  // such as "2024-1-05x", ten characters long of which nine are read.
  if (day.size() != 10 || std::sscanf(day.c_str(), "%4d-%2d-%2d%n", &year, &month, &date, &consumed) != 3 ||
      consumed != 10 || month < 1 || month > 12 || date < 1 || date > 31 || year < 1970 || year > 9999) {
    throw std::runtime_error("\"" + day + "\" is not a day (YYYY-MM-DD)");
  }
  Timeline timeline;
  timeline.day = day;
  timeline.fromUs = LocalMidnightUs(year, month, date);
  // mktime moves a day that does not exist (February 30) into the next month.
  std::tm check{};
  const std::time_t seconds = static_cast<std::time_t>(timeline.fromUs / 1'000'000);
  if (timeline.fromUs < 0 || localtime_r(&seconds, &check) == nullptr || check.tm_mday != date ||
      check.tm_mon != month - 1) {
    throw std::runtime_error("\"" + day + "\" is not a day (YYYY-MM-DD)");
  }
  // mktime carries the extra day over a month's end (January 32 becomes February 1). Asking for
  // the next midnight, not adding 24 hours, keeps days of 23 or 25 hours right.
  timeline.toUs = LocalMidnightUs(year, month, date + 1);
  timeline.spans =
      MergeSpans(archive.Fragments(camera, quality, timeline.fromUs, timeline.toUs), timeline.fromUs, timeline.toUs);
  return timeline;
}

std::string TimelineJson(const Timeline& timeline, const std::string& camera, int quality) {
  Json::Value root(Json::objectValue);
  root["camera"] = camera;
  root["quality"] = quality;
  root["day"] = timeline.day;
  root["from"] = Json::Int64(timeline.fromUs / 1000);
  root["to"] = Json::Int64(timeline.toUs / 1000);
  Json::Value spans(Json::arrayValue);
  for (const Span& span : timeline.spans) {
    Json::Value item(Json::objectValue);
    item["start"] = Json::Int64(span.startUs / 1000);
    item["end"] = Json::Int64(span.endUs / 1000);
    spans.append(item);
  }
  root["spans"] = spans;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, root);
}

}  // namespace streamer

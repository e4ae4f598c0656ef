#include "CrashText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "env_guard.h"

namespace {

using test_support::ScopedTimeZone;

std::string Expected(std::time_t seconds, int millis) {
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%.2d.%.2d.%4d %.2d:%.2d:%.2d.%.3u", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, static_cast<unsigned>(millis));
  return text;
}

// The handler's time text must agree with the C library's local time for
// every moment in the years ahead, across daylight-saving changes too.
TEST(LocalTimeTableTest, AgreesWithTheLibraryAcrossTimeZoneChanges) {
  for (const char* tz : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "<+0530>-5:30"}) {
    SCOPED_TRACE(tz);
    ScopedTimeZone zone(tz);
    const std::time_t now = 1767225600;  // 2026-01-01 00:00:00 UTC
    korvane_debug::LocalTimeTable table;
    table.Build(now);
    // Every 7 hours 13 minutes and 17 seconds for four years, plus the
    // seconds around each change.
    for (std::time_t t = now; t < now + 4 * 365 * 86400; t += 7 * 3600 + 13 * 60 + 17) {
      char text[64];
      ASSERT_TRUE(table.Format(static_cast<std::int64_t>(t) * 1000 + 42, text, sizeof text));
      ASSERT_EQ(std::string(text), Expected(t, 42));
      std::tm a{}, b{};
      const std::time_t next = t + 7 * 3600 + 13 * 60 + 17;
      ::localtime_r(&t, &a);
      ::localtime_r(&next, &b);
      if (a.tm_gmtoff == b.tm_gmtoff) continue;
      // The zones above change on whole minutes: check each minute of the
      // step and the second before it.
      for (std::time_t s = t - t % 60; s <= next; s += 60) {
        for (const std::time_t at : {s - 1, s}) {
          ASSERT_TRUE(table.Format(static_cast<std::int64_t>(at) * 1000 + 999, text, sizeof text));
          ASSERT_EQ(std::string(text), Expected(at, 999)) << at;
        }
      }
    }
  }
}

TEST(LocalTimeTableTest, RefusesBeforeBuildAndNegativeTimes) {
  korvane_debug::LocalTimeTable table;
  char text[64];
  EXPECT_FALSE(table.Format(1000, text, sizeof text));
  table.Build(1767225600);
  EXPECT_FALSE(table.Format(-1, text, sizeof text));
  EXPECT_FALSE(table.Format(1000, text, 10));  // no room
}

TEST(CrashTextTest, DecimalAndTextFillTheRestWithZeros) {
  char text[20];
  std::memset(text, 'x', sizeof text);
  korvane_debug::WriteDecimal(text, sizeof text, 524288);
  EXPECT_EQ(std::string(text, sizeof text), "524288" + std::string(14, '\0'));
  korvane_debug::WriteDecimal(text, sizeof text, 0);
  EXPECT_EQ(std::string(text, sizeof text), "0" + std::string(19, '\0'));
  char small[4];
  korvane_debug::WriteDecimal(small, sizeof small, 123456);
  EXPECT_EQ(std::string(small, sizeof small), std::string("123\0", 4));
  char name[8];
  korvane_debug::WriteText(name, sizeof name, "invalid-and-long");
  EXPECT_EQ(std::string(name, sizeof name), std::string("invalid\0", 8));
}

TEST(CrashTextTest, FixedLineJoinsTextsAndNumbers) {
  korvane_debug::FixedLine line;
  line << "dump with fd: " << std::int64_t{-12} << ", created " << std::int64_t{0};
  EXPECT_EQ(std::string(line.Data(), line.Size()), "dump with fd: -12, created 0");
  korvane_debug::FixedLine long_line;
  const std::string chunk(1000, 'a');
  for (int i = 0; i < 10; ++i) long_line << chunk.c_str();
  EXPECT_LT(long_line.Size(), 10000u);  // cut, not overrun
}

}  // namespace

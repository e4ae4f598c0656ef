// The week grid's conversions, the records made from found devices and the
// connection helpers that need no widget.
#include <gtest/gtest.h>

#include <set>

#include "camerasettings/ConnectionHelpers.h"
#include "camerasettings/DeviceRecords.h"
#include "camerasettings/ScheduleModel.h"
#include "platform/vscore/devices/discovery.h"

using namespace trovix;

namespace {

using utils::DayInterval;

// Interval bounds are seconds since midnight. A DayInterval is written as action, day, begin, end,
// with day 0 for Sunday, although Sunday is the grid's bottom row 6.
constexpr int kHour = 3600;

struct FromIntervalsCase {
  const char* what;
  // Being a set, it paints in its own sort order, not in the order a case lists the intervals.
  // "Later" and "earlier" in the cases refer to that order.
  std::set<DayInterval> intervals;
  std::size_t cellsPerDay;
  // Painted cells as (column, row, type); every other cell is 0.
  std::vector<std::tuple<std::size_t, std::size_t, int>> painted;
};

TEST(ScheduleModelTest, IntervalsPaintTheirCells) {
  // With 24 cells a day a cell is 3600 seconds. An end is exclusive: 4 * 3600 stops at cell 3,
  // while 2 * 3600 + 1 reaches one second into cell 2 and paints all of it. An interval that ends
  // at 86401 is dropped whole, not cut off at midnight.
  const FromIntervalsCase cases[] = {
      {"Monday is the top row, Sunday the bottom",
       {DayInterval(1, 1, 0, kHour), DayInterval(2, 0, 23 * kHour, 24 * kHour)},
       24,
       {{0, 0, 1}, {23, 6, 2}}},
      {"an end on a cell boundary leaves the next cell",
       {DayInterval(3, 3, 2 * kHour, 4 * kHour)},
       24,
       {{2, 2, 3}, {3, 2, 3}}},
      {"an end inside a cell covers it", {DayInterval(1, 2, kHour, 2 * kHour + 1)}, 24, {{1, 1, 1}, {2, 1, 1}}},
      {"later intervals paint over earlier ones",
       {DayInterval(1, 4, 0, 2 * kHour), DayInterval(2, 4, kHour, 2 * kHour)},
       24,
       {{0, 3, 1}, {1, 3, 2}}},
      {"other days and actions are skipped",
       {DayInterval(1, 7, 0, kHour), DayInterval(5, 1, 0, kHour), DayInterval(0, 1, 0, kHour)},
       24,
       {}},
      {"an interval past the grid is skipped", {DayInterval(1, 1, 0, 86401)}, 24, {}},
      {"half-hour cells", {DayInterval(2, 6, 30 * 60, kHour)}, 48, {{1, 5, 2}}},
      {"no cells per day leaves the grid empty", {DayInterval(1, 1, 0, kHour)}, 0, {}},
  };
  for (const FromIntervalsCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at 1 x 1 so that the load has to resize the grid. The height must become 7 even when
    // the width is 0.
    ScheduleModel model(1, 1);
    model.FromDayIntervals(c.intervals, c.cellsPerDay);
    ASSERT_EQ(model.Width(), c.cellsPerDay);
    ASSERT_EQ(model.Height(), 7u);
    std::set<std::tuple<std::size_t, std::size_t, int>> expected(c.painted.begin(), c.painted.end());
    for (std::size_t y = 0; y < model.Height(); ++y) {
      for (std::size_t x = 0; x < model.Width(); ++x) {
        const int value = model.Value(x, y);
        const bool wanted = expected.count({x, y, value}) != 0;
        EXPECT_TRUE(wanted || value == 0) << "cell " << x << "," << y << " holds " << value;
        // Matched cells are struck off the expected set, so whatever remains after the loops was
        // never painted and is reported below.
        if (wanted) expected.erase({x, y, value});
      }
    }
    for (const auto& [x, y, type] : expected) ADD_FAILURE() << "cell " << x << "," << y << " lacks " << type;
  }
}

TEST(ScheduleModelTest, RunsOfEqualCellsBecomeOneIntervalEach) {
  ScheduleModel model(24, 7);
  // Both ends of a range are inclusive: columns 0 to 3 are four cells and come back as 0 to 4
  // hours. The run of another type that starts at column 4 must become an interval of its own.
  model.FillRange({0, 0, 3, 0, ScheduleModel::kRecordMotion});
  model.FillRange({4, 0, 5, 0, ScheduleModel::kRecordContinuous});
  model.FillRange({20, 6, 23, 6, ScheduleModel::kRecordCameraOff});
  // An unrelated interval is put in first to show that the call replaces the set's contents.
  std::set<DayInterval> out = {DayInterval(1, 3, 0, 10)};
  model.ToDayIntervals(out);
  const std::set<DayInterval> expected = {DayInterval(1, 1, 0, 4 * kHour), DayInterval(2, 1, 4 * kHour, 6 * kHour),
                                          DayInterval(3, 0, 20 * kHour, 24 * kHour)};
  EXPECT_EQ(out, expected);

  // Loading the result into a fresh model and converting it again must give the same set, so
  // whole-hour schedules survive repeated editing.
  ScheduleModel back(1, 1);
  back.FromDayIntervals(out, 24);
  std::set<DayInterval> again;
  back.ToDayIntervals(again);
  EXPECT_EQ(again, expected);
}

TEST(ScheduleModelTest, ADragPaintsItsBoundingBoxOnlyWhenCommitted) {
  ScheduleModel model(24, 7);
  model.BeginSelection({5, 3, 5, 3, ScheduleModel::kRecordContinuous});
  // The drag runs up and to the left, yet the selection comes back ordered as 2,1 to 5,3. The type
  // given here is ignored: the one from BeginSelection, continuous (2), stays.
  model.ExtendSelection({2, 1, 2, 1, ScheduleModel::kRecordNone});
  ScheduleModel::CellRange range;
  ASSERT_TRUE(model.GetSelection(range));
  EXPECT_EQ(std::make_tuple(range.x1, range.y1, range.x2, range.y2, static_cast<int>(range.type)),
            std::make_tuple(std::size_t{2}, std::size_t{1}, std::size_t{5}, std::size_t{3}, 2));
  EXPECT_EQ(model.Value(3, 2), ScheduleModel::kRecordNone);
  model.CommitSelection();
  EXPECT_FALSE(model.HasSelection());
  EXPECT_EQ(model.Value(2, 1), ScheduleModel::kRecordContinuous);
  EXPECT_EQ(model.Value(5, 3), ScheduleModel::kRecordContinuous);
  EXPECT_EQ(model.Value(6, 3), ScheduleModel::kRecordNone);

  model.BeginSelection({0, 0, 0, 0, ScheduleModel::kRecordCameraOff});
  model.CancelSelection();
  EXPECT_FALSE(model.HasSelection());
  EXPECT_EQ(model.Value(0, 0), ScheduleModel::kRecordNone);
}

TEST(DeviceRecordsTest, ADvrTakesAnEvenChannelCountAndOneForAnOddOne) {
  // Even counts are kept and an odd one such as 3 becomes 1. -2 is even as well but must end as 0,
  // so negative counts are handled apart from the parity rule.
  const std::pair<int, int> cases[] = {{16, 16}, {3, 1}, {0, 0}, {-2, 0}, {4, 4}};
  for (const auto& [offered, expected] : cases) {
    discovery::BasicDevice device;
    device.address = "192.0.2.7";
    device.friendlyName = "Hall recorder";
    device.manufacturer = "Acme";
    device.modelName = "R16";
    device.channels = offered;
    const trovix::ApplicationSettings::Dvr dvr = MakeDvr(device);
    EXPECT_EQ(dvr.channels, expected) << offered;
    EXPECT_EQ(dvr.ip, QStringLiteral("192.0.2.7"));
    EXPECT_EQ(dvr.name, QStringLiteral("Hall recorder"));
    EXPECT_EQ(dvr.manufacturer, QStringLiteral("Acme"));
    EXPECT_EQ(dvr.model, QStringLiteral("R16"));
  }
}

TEST(DeviceRecordsTest, ACameraStreamsFromItsAddressOverRtsp) {
  discovery::BasicDevice device;
  // The port is part of the address and goes into the URL unchanged. User and password stay in
  // their own fields, so the "@" in the password never has to be escaped in the URL.
  device.address = "192.0.2.8:554";
  device.friendlyName = "Gate \xD0\xBA";
  device.user = "admin";
  device.password = "p@ss";
  device.ptz = true;
  const trovix::ApplicationSettings::IpCamera camera = MakeIpCamera(device);
  EXPECT_EQ(camera.streamHigh.url, "rtsp://192.0.2.8:554");
  EXPECT_EQ(camera.name, "Gate \xD0\xBA");
  EXPECT_EQ(camera.user, "admin");
  EXPECT_EQ(camera.password, "p@ss");
  EXPECT_TRUE(camera.usePtz);
  // The new record has no id yet.
  EXPECT_FALSE(camera.id.IsValid());
}

TEST(ConnectionHelpersTest, ANewArchiveUrlKeepsTheOldTimezoneChoice) {
  // The old URL's choice wins even over a value the fresh URL already has: false becomes true in
  // the second case. Without a choice in the old URL, or with a fresh rtsp URL, the fresh one
  // stays as it is.
  struct Case {
    const char* fresh;
    const char* old;
    const char* expected;
  } const cases[] = {
      {"onvif://10.0.0.2/a?port=80", "onvif://10.0.0.2/b?fix_timezone=true",
       "onvif://10.0.0.2/a?port=80&fix_timezone=true"},
      {"isapi://10.0.0.2/a?fix_timezone=false", "isapi://10.0.0.2/b?fix_timezone=true",
       "isapi://10.0.0.2/a?fix_timezone=true"},
      {"onvif://10.0.0.2/a", "onvif://10.0.0.2/b", "onvif://10.0.0.2/a"},
      {"rtsp://10.0.0.2/a", "onvif://10.0.0.2/b?fix_timezone=true", "rtsp://10.0.0.2/a"},
      {"onvif://10.0.0.2/a", "not a url", "onvif://10.0.0.2/a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CarryFixTimezone(QLatin1String(c.fresh), QLatin1String(c.old)), QLatin1String(c.expected))
        << c.fresh << " after " << c.old;
  }
}

TEST(ConnectionHelpersTest, MergedChannelTablesPreferTheFirst) {
  trovix::ApplicationSettings::IpCamera first;
  first.name = "enabled";
  trovix::ApplicationSettings::IpCamera second;
  second.name = "set aside";
  // Channel "1" is in both tables and must keep the first table's record; channel "2" is only in
  // the second and is added.
  const ChannelTable merged = MergeChannelTables({{QStringLiteral("1"), first}},
                                                 {{QStringLiteral("1"), second}, {QStringLiteral("2"), second}});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged.at(QStringLiteral("1")).name, "enabled");
  EXPECT_EQ(merged.at(QStringLiteral("2")).name, "set aside");
}

}  // namespace

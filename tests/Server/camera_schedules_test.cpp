// Schedule JSON, camera schedule lists and the scheduler task lists.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "config_schema/camera_schedules.h"
#include "json_text.h"
#include "log_capture.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/file.h"
#include "test_paths.h"

namespace {

using test_support::ParseJson;
using utils::DayInterval;

// A null argument leaves its key out instead of storing a null, which lets the table below build
// intervals with a member missing. Json::Value parameters also allow a wrong type, such as a
// string for begin.
Json::Value Interval(const Json::Value& day, const Json::Value& begin, const Json::Value& end,
                     const Json::Value& action) {
  Json::Value object(Json::objectValue);
  if (!day.isNull()) object["dayOfWeek"] = day;
  if (!begin.isNull()) object["begin"] = begin;
  if (!end.isNull()) object["end"] = end;
  if (!action.isNull()) object["action"] = action;
  return object;
}

const utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

TEST(Schedules, ReadingOneInterval) {
  const Json::Value none;
  // The expected values are action, day, begin and end. rec_m is 1, rec_c is 2 and cam_off is 3;
  // days run from Sunday 0 to Saturday 6. Names are read without regard to case, in short or full
  // form, but one letter is too few. Begin may equal end, and 86400, a full day in seconds, is the
  // last valid end.
  const struct {
    Json::Value json;
    bool valid;
    DayInterval expected;
  } cases[] = {
      {Interval("Monday", 0, 86400, "rec_m"), true, {1, 1, 0, 86400}},
      {Interval("MON", 10, 20, "REC_C"), true, {2, 1, 10, 20}},
      {Interval("su", 5, 5, "cam_off"), true, {3, 0, 5, 5}},
      {Interval("Sat", 0, 1, "rec_m"), true, {1, 6, 0, 1}},
      {Interval("m", 0, 1, "rec_m"), false, {}},
      {Interval("xx", 0, 1, "rec_m"), false, {}},
      {Interval(none, 0, 1, "rec_m"), false, {}},
      {Interval("mo", 0, 86401, "rec_m"), false, {}},
      {Interval("mo", 100, 99, "rec_m"), false, {}},
      {Interval("mo", -1, 10, "rec_m"), false, {}},
      {Interval("mo", none, 10, "rec_m"), false, {}},
      {Interval("mo", 0, none, "rec_m"), false, {}},
      {Interval("mo", 0, 10, "record"), false, {}},
      {Interval("mo", 0, 10, none), false, {}},
      {Json::Value(5), false, {}},
  };
  for (const auto& c : cases) {
    DayInterval interval;
    EXPECT_EQ(utils::DayIntervalFromJson(c.json, interval), c.valid) << c.json.toStyledString();
    if (c.valid) {
      EXPECT_EQ(interval, c.expected) << c.json.toStyledString();
    }
  }
  DayInterval interval;
  // A member of the wrong type throws, unlike a missing or out-of-range one, which gives false.
  // Callers have to handle both.
  EXPECT_THROW(utils::DayIntervalFromJson(Interval("mo", "ten", 20, "rec_m"), interval), Json::Exception);
}

TEST(Schedules, WritingLeavesInvalidIntervalsOut) {
  // Two of the eight are valid. The others fail on day 7, action 0, day -1, a begin after its end,
  // a negative begin, and an end one second past the day.
  const std::set<DayInterval> schedule = {{1, 1, 0, 3600}, {2, 0, 100, 200}, {1, 7, 0, 10},  {0, 2, 0, 10},
                                          {1, -1, 0, 10},  {1, 3, 20, 10},   {1, 3, -5, 10}, {3, 6, 0, 86401}};
  // Starts as a number to show that the writer replaces whatever was there with an array.
  Json::Value json(42);
  // Leaving intervals out is still a success. The output follows the order of the set, which
  // compares the day before the action: Sunday with action 2 comes before Monday with action 1.
  EXPECT_TRUE(utils::DayIntervalsToJson(schedule, json));
  EXPECT_EQ(json, ParseJson(R"([{"dayOfWeek": "su", "begin": 100, "end": 200, "action": "rec_c"},
                            {"dayOfWeek": "mo", "begin": 0, "end": 3600, "action": "rec_m"}])"));
  utils::DayIntervalsToJson({}, json);
  EXPECT_EQ(json, Json::Value(Json::arrayValue));

  std::set<DayInterval> read = {{3, 2, 0, 1}};
  utils::DayIntervalsFromJson(ParseJson(R"([{"dayOfWeek": "mo", "begin": 0, "end": 3600, "action": "rec_m"},
                                        {"dayOfWeek": "zz"}, 7])"),
                              read);
  EXPECT_EQ(read, (std::set<DayInterval>{{3, 2, 0, 1}, {1, 1, 0, 3600}}));  // adds, does not clear
  // An object in place of the array adds nothing, even though it looks like an interval, and the
  // two intervals read before stay.
  utils::DayIntervalsFromJson(ParseJson(R"({"dayOfWeek": "mo"})"), read);
  EXPECT_EQ(read.size(), 2u);
}

TEST(Schedules, WeekScheduleAndLookup) {
  // This interval must be gone afterwards: the week replaces the set, and 7 entries instead of 8
  // prove it.
  std::set<DayInterval> week = {{1, 1, 5, 6}};
  utils::MakeWeekSchedule(2, week);
  ASSERT_EQ(week.size(), 7u);
  int day = 0;
  for (const auto& interval : week) {
    // Relies on the set being sorted by day, so the counter meets days 0 to 6 in turn, each
    // covering the full 86400 seconds.
    EXPECT_EQ(interval, DayInterval(2, day++, 0, 86400));
  }
  const utils::CameraSchedules schedules = {{Id(5), week}};
  std::set<DayInterval> found;
  EXPECT_TRUE(utils::GetScheduleForCamera(Id(5), schedules, found));
  EXPECT_EQ(found, week);
  EXPECT_FALSE(utils::GetScheduleForCamera(Id(6), schedules, found));
}

TEST(Schedules, CameraListsMergeByCameraId) {
  utils::CameraSchedules schedules = {{Id(1), {{1, 1, 0, 1}}}};
  // A value that is not a list is refused and the map keeps camera 1. A successful read, as below,
  // replaces the map instead.
  EXPECT_FALSE(utils::CameraSchedulesFromJson(ParseJson(R"({"id": 5})"), schedules));
  EXPECT_EQ(schedules.size(), 1u);

  EXPECT_TRUE(utils::CameraSchedulesFromJson(ParseJson(R"([
      {"id": 5, "schedule": [{"dayOfWeek": "mo", "begin": 0, "end": 10, "action": "rec_m"}]},
      {"id": 5, "schedule": [{"dayOfWeek": "tu", "begin": 0, "end": 10, "action": "rec_c"}]},
      {"schedule": [{"dayOfWeek": "we", "begin": 0, "end": 10, "action": "rec_c"}]},
      {"id": 6}, 3])"),
                                             schedules));
  // Camera 1 is gone, and both elements of camera 5 are joined into one set. Elements without an
  // id or of another type are skipped, while camera 6, which has no schedule member, still gets an
  // empty entry.
  EXPECT_EQ(schedules, (utils::CameraSchedules{{Id(5), {{1, 1, 0, 10}, {2, 2, 0, 10}}}, {Id(6), {}}}));

  Json::Value list = ParseJson(R"([
      {"id": 5, "name": "Gate", "schedule": []},
      {"id": 7, "name": "Yard", "schedule": [{"dayOfWeek": "mo", "begin": 0, "end": 10, "action": "rec_m"}]},
      {"id": 5, "name": "Duplicate"},
      "text"])");
  // Only the first element of camera 5 receives the schedule; the duplicate is left as it is.
  // Camera 7 is not in the map, so its schedule is removed but not the camera. Camera 9 has no
  // element yet and is appended, even with an empty schedule.
  utils::CameraSchedulesToJson({{Id(5), {{2, 3, 0, 60}}}, {Id(9), {}}}, list);
  EXPECT_EQ(list, ParseJson(R"([
      {"id": 5, "name": "Gate", "schedule": [{"dayOfWeek": "we", "begin": 0, "end": 60, "action": "rec_c"}]},
      {"id": 7, "name": "Yard"},
      {"id": 5, "name": "Duplicate"},
      "text",
      {"id": 9, "schedule": []}])"));

  // The writer does not turn an object into a list, so nothing is added to it.
  Json::Value notAList(Json::objectValue);
  utils::CameraSchedulesToJson({{Id(5), {}}}, notAList);
  EXPECT_EQ(notAList, Json::Value(Json::objectValue));
}

TEST(Schedules, ScheduleFiles) {
  test_support::TempDir dir;
  const std::string path = dir.File("videoserverd.config");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read. The leading comment line is there because the reader must accept
  // comments in a configuration.
  std::ofstream(path) << R"(// configuration
{"cameras": [{"id": 3, "name": "Gate", "schedule": [{"dayOfWeek": "fr", "begin": 0, "end": 9, "action": "cam_off"}]}],
 "other": true})";
  utils::CameraSchedules schedules;
  ASSERT_TRUE(utils::ReadScheduleFile(path, "cameras", schedules));
  EXPECT_EQ(schedules, (utils::CameraSchedules{{Id(3), {{3, 5, 0, 9}}}}));
  utils::CameraSchedules untouched = schedules;
  // A failed read must leave the caller's map as it was, both for a missing member and for a
  // missing file.
  EXPECT_FALSE(utils::ReadScheduleFile(path, "missing", untouched));
  EXPECT_EQ(untouched, schedules);
  EXPECT_FALSE(utils::ReadScheduleFile(dir.File("none"), "", untouched));

  schedules[Id(4)] = {{1, 0, 0, 1}};
  // Writing to an existing file merges into it: the other members and the camera's name stay, and
  // camera 4, which the file did not have, is added after camera 3.
  ASSERT_TRUE(utils::WriteScheduleFile(path, "cameras", schedules));
  Json::Value written;
  ASSERT_TRUE(utils::ReadJsonFile(path, written));
  EXPECT_EQ(written["other"], true);
  EXPECT_EQ(written["cameras"][0]["name"], "Gate");
  EXPECT_EQ(written["cameras"][1]["id"], 4);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The mask keeps the special bits as well as the permissions, so the mode must be exactly read
  // and write for the owner and nothing for anyone else.
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  const std::string fresh = dir.File("schedule.json");
  ASSERT_TRUE(utils::WriteScheduleFile(fresh, "", schedules));
  utils::CameraSchedules back;
  ASSERT_TRUE(utils::ReadScheduleFile(fresh, "", back));
  EXPECT_EQ(back, schedules);
}

TEST(Schedules, ScheduleFileThatCannotTakeTheSchedulesIsLeftAlone) {
  test_support::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
  // The link's target does not exist. Opening the link for writing would create it, which the
  // check at the end rules out.
  ASSERT_EQ(::symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
  // Each row breaks the write differently: text that does not parse, a document or member of the
  // wrong shape for its key, or a path that is no regular file. "broken.config" lacks just its
  // last brace, so replacing it would destroy content a person could still repair.
  const struct {
    const char* name;
    const char* text;  // null: not a file written here
    const char* key;
  } cases[] = {
      {"broken.config", R"({"cameras": [{"id": 3}], "account": {"password": "x"})", "cameras"},
      {"text.config", "not json at all", ""},
      {"array.config", R"([{"id": 3}])", "cameras"},
      {"number.config", "42", "cameras"},
      {"object.config", R"({"cameras": [{"id": 3}]})", ""},
      {"member.config", R"({"cameras": {"id": 3}, "other": 1})", "cameras"},
      {"folder", nullptr, ""},
      {"dangling", nullptr, "cameras"},
  };
  const utils::CameraSchedules schedules = {{Id(3), {{1, 1, 0, 10}}}};
  for (const auto& c : cases) {
    const std::string path = dir.File(c.name);
    if (c.text) std::ofstream(path) << c.text;
    EXPECT_FALSE(utils::WriteScheduleFile(path, c.key, schedules)) << c.name;
    std::string after;
    if (c.text) {
      ASSERT_TRUE(utils::ReadFile(path, &after));
      // The text is compared byte for byte, so a file that was parsed and written back with the
      // same meaning would fail too.
      EXPECT_EQ(after, c.text) << c.name;
    }
  }
  EXPECT_TRUE(utils::IsDirectory(dir.File("folder")));
  EXPECT_FALSE(utils::IsFileExists(dir.File("nowhere")));
}

TEST(Schedules, MergingKeepsEntriesItDoesNotUnderstand) {
  // Camera 5 keeps its Monday interval (with the member only its owner
  // knows), drops Wednesday, gains Friday; entries that do not read as an
  // interval stay. A second element of camera 5 keeps its own entries.
  Json::Value list = ParseJson(R"([
      {"id": 5, "schedule": [
        {"dayOfWeek": "mo", "begin": 0, "end": 10, "action": "rec_future", "level": 2},
        {"dayOfWeek": "Monday", "begin": 0, "end": 60, "action": "REC_M", "note": "gate"},
        {"dayOfWeek": "we", "begin": 0, "end": 60, "action": "rec_m"},
        {"dayOfWeek": "tu", "begin": "noon", "end": 60, "action": "rec_m"},
        "text"]},
      {"id": 5, "schedule": [{"dayOfWeek": "sa", "begin": 0, "end": 1, "action": "cam_off", "x": 1}]},
      {"id": 6, "schedule": [{"dayOfWeek": "su", "begin": 0, "end": 1, "action": "later"}]},
      {"id": "none", "schedule": [{"dayOfWeek": "su", "begin": 0, "end": 1, "action": "rec_m"}]}])");
  const Json::Value before = list;
  // Entries are matched by what they read as, not by their text: "Monday" with "REC_M" equals {1,
  // 1, 0, 60}, so it is kept with its note and rewritten in the short form. Saturday is already
  // held by the second element of camera 5 and is not added to the first. Camera 6 is absent from
  // the map and loses its whole schedule, unknown action included, while an element whose id
  // cannot be read is not touched.
  utils::CameraSchedulesToJson({{Id(5), {{1, 1, 0, 60}, {2, 5, 0, 30}, {3, 6, 0, 1}}}}, list);
  EXPECT_EQ(list, ParseJson(R"([
      {"id": 5, "schedule": [
        {"dayOfWeek": "mo", "begin": 0, "end": 10, "action": "rec_future", "level": 2},
        {"dayOfWeek": "mo", "begin": 0, "end": 60, "action": "rec_m", "note": "gate"},
        {"dayOfWeek": "tu", "begin": "noon", "end": 60, "action": "rec_m"},
        "text",
        {"dayOfWeek": "fr", "begin": 0, "end": 30, "action": "rec_c"}]},
      {"id": 5, "schedule": [{"dayOfWeek": "sa", "begin": 0, "end": 1, "action": "cam_off", "x": 1}]},
      {"id": 6},
      {"id": "none", "schedule": [{"dayOfWeek": "su", "begin": 0, "end": 1, "action": "rec_m"}]}])"));

  // The same for one camera's schedule array; a schedule that is not an
  // array stays until there is an interval to write.
  Json::Value schedule = before[0]["schedule"];
  // The same three intervals, but this array is alone and no second element holds Saturday, so
  // both Friday and Saturday are appended, in the order of the set.
  utils::MergeDayIntervalsIntoJson({{1, 1, 0, 60}, {2, 5, 0, 30}, {3, 6, 0, 1}}, schedule);
  EXPECT_EQ(schedule, ParseJson(R"([
      {"dayOfWeek": "mo", "begin": 0, "end": 10, "action": "rec_future", "level": 2},
      {"dayOfWeek": "mo", "begin": 0, "end": 60, "action": "rec_m", "note": "gate"},
      {"dayOfWeek": "tu", "begin": "noon", "end": 60, "action": "rec_m"},
      "text",
      {"dayOfWeek": "fr", "begin": 0, "end": 30, "action": "rec_c"},
      {"dayOfWeek": "sa", "begin": 0, "end": 1, "action": "cam_off"}])"));
  Json::Value opaque("weekdays");
  // With no intervals the unknown value survives. The next call has one to write and replaces the
  // string with an array.
  utils::MergeDayIntervalsIntoJson({}, opaque);
  EXPECT_EQ(opaque, "weekdays");
  utils::MergeDayIntervalsIntoJson({{1, 1, 0, 60}}, opaque);
  EXPECT_EQ(opaque, ParseJson(R"([{"dayOfWeek": "mo", "begin": 0, "end": 60, "action": "rec_m"}])"));
}

// The schedule functions take no core as a parameter; they reach it through VideoServer, which is
// shared by the whole process. The fixture keeps its own pointer to inspect what arrived there.
class ScheduleTasks : public testing::Test {
 protected:
  void SetUp() override {
    core_ = std::make_shared<CMainApp>(CMainApp::Params());
    VideoServer::SetMainApp(core_);
  }
  // Clears the shared pointer, so that a later test cannot reach the core of this one.
  void TearDown() override { VideoServer::SetMainApp(nullptr); }
  std::shared_ptr<CMainApp> core_;
};

TEST_F(ScheduleTasks, EveryIntervalGoesToTheScheduler) {
  // Created before the call, because it has to be in place when the message is logged.
  test_support::LogCapture log;
  const utils::StreamId stream(Id(5), 1);
  const std::set<DayInterval> schedule = {{1, 1, 0, 100}, {2, 2, 0, 200}, {3, 3, 0, 300}};
  EXPECT_TRUE(utils::AddScheduleTaskList(stream, schedule));
  const auto tasks = core_->SchedulerTasks();
  ASSERT_EQ(tasks.size(), 3u);
  int i = 0;
  // The tasks must arrive in the order of the set, so the index and the iterator advance together.
  for (const auto& interval : schedule) {
    EXPECT_EQ(tasks[i].stream, stream);
    EXPECT_EQ(tasks[i].interval, interval);
    EXPECT_TRUE(tasks[i].accepted);
    ++i;
  }
  std::ostringstream expected;
  expected << "<schedule> Add schedule task list: " << stream << ", nTasks=3";
  EXPECT_EQ(log.Messages(), std::vector<std::string>{expected.str()});
  ASSERT_EQ(log.Records().size(), 1u);
  EXPECT_EQ(log.Records()[0].channel, "utils");
  EXPECT_EQ(log.Records()[0].severity, unsigned(ulxlog::kInfo));
}

TEST_F(ScheduleTasks, RefusedTaskEndsTheHandOver) {
  // The scripted answers are used one per call: the first task is accepted, the second refused.
  // Stopping there means the third is not offered at all.
  core_->ScriptResults("SchedulerAddTask", {true, false});
  const std::set<DayInterval> schedule = {{1, 1, 0, 100}, {1, 2, 0, 100}, {1, 3, 0, 100}};
  EXPECT_FALSE(utils::AddScheduleTaskList(utils::StreamId(Id(2)), schedule));
  const auto calls = core_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].result);
  EXPECT_FALSE(calls[1].result);
  EXPECT_EQ(calls[1].name, "SchedulerAddTask");
  // A refused task is still listed by the core, marked as not accepted, so the length of the list
  // alone does not tell how many were taken.
  EXPECT_FALSE(core_->SchedulerTasks()[1].accepted);
}

TEST_F(ScheduleTasks, CameraTaskLists) {
  const utils::CameraSchedules schedules = {{Id(5), {{2, 4, 0, 10}}}, {Id(6), {}}};
  // A camera without an entry fails, whereas one with an empty schedule succeeds with nothing to
  // do. Neither may reach the core, which the empty call list confirms.
  EXPECT_FALSE(utils::AddCameraScheduleTaskList(utils::StreamId(Id(7)), Id(7), schedules));
  EXPECT_TRUE(utils::AddCameraScheduleTaskList(utils::StreamId(Id(6)), Id(6), schedules));
  EXPECT_TRUE(core_->Calls().empty());
  // The stream and the camera are separate arguments: the camera id picks the schedule, and the
  // stream, here with number 4, is passed on unchanged to the task.
  EXPECT_TRUE(utils::AddCameraScheduleTaskList(utils::StreamId(Id(5), 4), Id(5), schedules));
  ASSERT_EQ(core_->SchedulerTasks().size(), 1u);
  EXPECT_EQ(core_->SchedulerTasks()[0].interval, DayInterval(2, 4, 0, 10));
  EXPECT_EQ(core_->SchedulerTasks()[0].stream, utils::StreamId(Id(5), 4));

  // Without a core even a camera with a valid schedule gets false instead of a crash. TearDown
  // sets null again, which does no harm.
  VideoServer::SetMainApp(nullptr);
  EXPECT_FALSE(utils::AddCameraScheduleTaskList(utils::StreamId(Id(5)), Id(5), schedules));
}

}  // namespace

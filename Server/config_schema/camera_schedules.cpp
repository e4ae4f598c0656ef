/*
 * Converts camera schedules between sets of DayInterval and JSON, as single arrays, as lists of
 * camera elements and as whole files, and hands intervals to the application core as scheduler
 * tasks. Reading skips entries with an unknown day, an unknown action or times outside the day and
 * keeps the rest. Merging goes through JsonListMerge in two steps: Keep is given each stored array
 * of a camera, and only then does AppendUnclaimed add what is left. Files are read whole, merged
 * in memory and written back.
 */
#include "config_schema/camera_schedules.h"

#include <cstring>
#include <map>
#include <vector>

#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/strings.h"
#include "ulxlog/log.h"
#include "utils/json_helpers.h"
#include "utils/json_list_merge.h"

namespace utils {

namespace {

// Indexed by dayOfWeek, with Sunday as 0; the names must stay ones that DayIntervalFromJson
// recognises.
const char* const kDayNames[] = {"su", "mo", "tu", "we", "th", "fr", "sa"};

// DayIntervalFromJson accepts just these three words, so a new action has to be added in both
// places or its intervals would be skipped on reading.
const char* ActionName(int action) {
  switch (action) {
    case kActionRecordOnMotion: return "rec_m";
    case kActionRecordContinuously: return "rec_c";
    case kActionCameraOff: return "cam_off";
    default: return nullptr;
  }
}

// Seconds of the day compared as unsigned values, so negative ones fail too.
bool WithinDay(int second) { return static_cast<unsigned>(second) <= kSecondsPerDay; }

// The member's text in lower case (null or missing: empty).
std::string LowerText(const Json::Value& object, const char* key) {
  const Json::Value* member = object.find(key, key + std::strlen(key));
  if (member == nullptr || member->isNull()) return std::string();
  // Other scalars are converted to text first; an array or object cannot be and raises an
  // exception.
  if (!member->isString()) return ToLower(member->asString());
  const char* begin = nullptr;
  const char* end = nullptr;
  member->getString(&begin, &end);
  std::string text(begin, end);
  for (char& c : text) {
    // Only the letters A to Z are changed, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

int IntegerOr(const Json::Value& object, const char* key, int fallback) {
  const Json::Value* member = object.find(key, key + std::strlen(key));
  // The fallback is for a missing member only: one that is present but null reads as 0.
  return member != nullptr ? member->asInt() : fallback;
}

// The interval's four members set in the object; false, and nothing set, for
// an invalid interval.
bool SetDayIntervalMembers(const DayInterval& interval, const JsonMergeObject& object) {
  if (!interval.IsValid()) return false;
  object.Set("dayOfWeek", kDayNames[interval.dayOfWeek]);
  object.Set("begin", interval.begin);
  object.Set("end", interval.end);
  object.Set("action", ActionName(interval.action));
  return true;
}

// A merge of the schedule's valid intervals into stored schedule arrays.
JsonListMerge<DayInterval> ScheduleMerge(const std::set<DayInterval>& schedule) {
  // Invalid intervals are dropped here because the writer passed below ignores the result of
  // SetDayIntervalMembers, and would leave an object without members for them.
  std::vector<DayInterval> intervals;
  for (const DayInterval& interval : schedule) {
    if (interval.IsValid()) intervals.push_back(interval);
  }
  return JsonListMerge<DayInterval>(
      std::move(intervals), DayIntervalFromJson,
      [](const DayInterval& interval, JsonMergeObject& object) { SetDayIntervalMembers(interval, object); });
}

}  // namespace

// Builds a fresh array rather than merging, so nothing of the old value survives. An empty
// schedule gives an empty array, not null.
bool DayIntervalsToJson(const std::set<DayInterval>& schedule, Json::Value& json) {
  Json::Value array(Json::arrayValue);
  for (const DayInterval& interval : schedule) {
    Json::Value item(Json::objectValue);
    bool changed = false;
    if (SetDayIntervalMembers(interval, JsonMergeObject(item, changed))) array.append(std::move(item));
  }
  json.swap(array);
  return true;
}

bool MergeDayIntervalsIntoJson(const std::set<DayInterval>& schedule, Json::Value& json) {
  return ScheduleMerge(schedule).MergeInto(json);
}

bool DayIntervalFromJson(const Json::Value& json, DayInterval& interval) {
  if (!json.isObject()) return false;
  std::string day = LowerText(json, "dayOfWeek");
  // Only the first two letters count: "Mon" and "monday" are both day 1, and "m" is refused.
  if (day.size() < 2) return false;
  day.resize(2);
  // The two tables run in parallel: "su" stands last and maps to 0.
  static const char* const kLookup[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
  static const int kDays[] = {1, 2, 3, 4, 5, 6, 0};
  int dayOfWeek = -1;
  for (int i = 0; i < 7; ++i) {
    if (day == kLookup[i]) {
      dayOfWeek = kDays[i];
      break;
    }
  }
  if (dayOfWeek < 0) return false;

  const int begin = IntegerOr(json, "begin", -1);
  if (!WithinDay(begin)) return false;
  const int end = IntegerOr(json, "end", -1);
  // A missing end arrives as -1 and fails here, because begin is already known to be at least 0.
  // An end equal to begin passes, as does one of exactly kSecondsPerDay, which a whole-day
  // interval needs.
  if (end < begin || !WithinDay(end)) return false;

  const std::string action = LowerText(json, "action");
  int code = 0;
  if (action == "rec_m") {
    code = kActionRecordOnMotion;
  } else if (action == "rec_c") {
    code = kActionRecordContinuously;
  } else if (action == "cam_off") {
    code = kActionCameraOff;
  } else {
    return false;
  }
  // The caller's interval is assigned only after every check has passed, so a refused entry leaves
  // it as it was.
  interval = DayInterval(code, dayOfWeek, begin, end);
  return true;
}

// Adds to the set without clearing it. CameraSchedulesFromJson relies on this to join several
// elements of one camera; a caller that wants a replacement clears first, as ReadDetectors does.
void DayIntervalsFromJson(const Json::Value& json, std::set<DayInterval>& schedule) {
  if (!json.isArray()) return;
  for (const auto& item : json) {
    DayInterval interval;
    if (DayIntervalFromJson(item, interval)) schedule.insert(interval);
  }
}

// Works in two passes. The first removes the schedule of cameras that have none in the map and
// notes where the others stand; the second merges each camera's intervals. The noted indexes stay
// good because elements are only appended, never removed.
void CameraSchedulesToJson(const CameraSchedules& schedules, Json::Value& json) {
  if (!json.isArray()) return;
  // The elements of every camera id, in list order.
  std::map<EntityId, std::vector<Json::ArrayIndex>> elements;
  for (Json::ArrayIndex i = 0; i < json.size(); ++i) {
    Json::Value& element = json[i];
    if (!element.isObject()) continue;
    const Json::Value& read = element;  // reading must not add an "id"
    const EntityId id(read["id"]);
    if (!id.IsValid()) continue;  // nobody's element: left as it is
    if (schedules.count(id) == 0) {
      element.removeMember("schedule");
    } else {
      elements[id].push_back(i);
    }
  }
  for (const auto& entry : schedules) {
    if (!entry.first.IsValid()) continue;
    JsonListMerge<DayInterval> merge = ScheduleMerge(entry.second);
    const auto found = elements.find(entry.first);
    if (found == elements.end()) {
      // A camera without an element starts from a null schedule, so there is no stored entry to
      // keep.
      Json::Value schedule = merge.Keep(Json::Value());
      merge.AppendUnclaimed(schedule);
      Json::Value element(Json::objectValue);
      element["id"] = entry.first.AsInt();
      element["schedule"] = std::move(schedule);
      json.append(std::move(element));
      continue;
    }
    // The first element always gets a schedule; the others keep theirs only
    // when they had one.
    const std::vector<Json::ArrayIndex>& indexes = found->second;
    Json::Value first = merge.Keep(json[indexes.front()]["schedule"]);
    for (std::size_t k = 1; k < indexes.size(); ++k) {
      Json::Value& element = json[indexes[k]];
      if (element.isMember("schedule")) element["schedule"] = merge.Keep(element["schedule"]);
    }
    // Runs once, after Keep has seen all stored arrays of the camera. Done earlier, it could add
    // to the first element an interval that a later one already holds.
    merge.AppendUnclaimed(first);
    json[indexes.front()]["schedule"] = std::move(first);
  }
}

bool CameraSchedulesFromJson(const Json::Value& json, CameraSchedules& schedules) {
  if (!json.isArray()) return false;
  CameraSchedules read;
  for (const auto& element : json) {
    if (!element.isObject()) continue;
    const EntityId id(element["id"]);
    if (!id.IsValid()) continue;
    // The lookup creates the camera's entry even when its schedule is missing or no array. Such a
    // camera is then known with an empty schedule, which GetScheduleForCamera reports as found.
    DayIntervalsFromJson(element["schedule"], read[id]);
  }
  schedules.swap(read);
  return true;
}

bool ReadScheduleFile(const std::string& path, const std::string& key, CameraSchedules& schedules) {
  Json::Value document;
  if (!ReadJsonFile(path, document)) return false;
  if (!key.empty()) {
    // The member is copied out first because it belongs to the document that the swap replaces. A
    // document that is no object leaves null, which CameraSchedulesFromJson refuses.
    Json::Value member = document.isObject() ? document[key] : Json::Value();
    document.swap(member);
  }
  return CameraSchedulesFromJson(document, schedules);
}

bool WriteScheduleFile(const std::string& path, const std::string& key, const CameraSchedules& schedules) {
  // The schedule file is often the configuration file itself: a file that is
  // there but cannot be read, or holds something else, is never replaced.
  Json::Value document;
  JsonFileError_t error = JsonFileError_t::kNone;
  if (!ReadJsonFile(path, document, &error) && error != JsonFileError_t::kMissing) return false;
  if (!key.empty()) {
    if (document.isNull()) document = Json::Value(Json::objectValue);
    if (!document.isObject()) return false;
  }
  // Looking up an absent key adds it as null, and the next line turns that into an empty array to
  // merge into.
  Json::Value& target = key.empty() ? document : document[key];
  if (target.isNull()) target = Json::Value(Json::arrayValue);
  if (!target.isArray()) return false;
  CameraSchedulesToJson(schedules, target);
  return WriteJsonFile(path, document);
}

void MakeWeekSchedule(int action, std::set<DayInterval>& schedule) {
  schedule.clear();
  for (int day : {1, 2, 3, 4, 5, 6, 0}) schedule.insert(DayInterval(action, day, 0, kSecondsPerDay));
}

bool GetScheduleForCamera(EntityId camera, const CameraSchedules& schedules, std::set<DayInterval>& schedule) {
  const auto found = schedules.find(camera);
  if (found == schedules.end()) return false;
  schedule = found->second;
  return true;
}

bool AddScheduleTaskList(const StreamId& stream, const std::set<DayInterval>& schedule) {
  ULX_INFO(utils) << "<"
                  << "schedule"
                  << "> "
                  << "Add schedule task list: " << stream << ", "
                  << "nTasks"
                  << "=" << schedule.size();
  // An empty schedule succeeds before the core is asked for, so it needs no running core.
  if (schedule.empty()) return true;
  const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
  if (!core) return false;
  for (const DayInterval& interval : schedule) {
    // Elements of a set are const, while the scheduler takes a pointer to a task it may modify,
    // hence the copy. The first refusal ends the loop, and tasks added before it are not taken
    // back here.
    DayInterval task = interval;
    if (!core->SchedulerAddTask(stream, &task)) return false;
  }
  return true;
}

// An unknown camera gives false, whereas a known one with an empty schedule gives true.
bool AddCameraScheduleTaskList(const StreamId& stream, EntityId camera, const CameraSchedules& schedules) {
  const auto found = schedules.find(camera);
  if (found == schedules.end()) return false;
  return AddScheduleTaskList(stream, found->second);
}

}  // namespace utils

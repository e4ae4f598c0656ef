/*
 * Converts weekly camera schedules between sets of day intervals, JSON and files, and hands them
 * to the core as scheduler tasks. Reading parses the file, picks an optional member and fills a
 * fresh map that replaces the caller's only at the end. Writing merges the schedules into the
 * document already in the file. An interval with a day, time or action outside the known ranges is
 * dropped by itself, in both directions. Times are seconds of the day, and days count from Sunday
 * as 0.
 */
#include "video_server_lite/camera_schedules.h"

#include <json/reader.h>
#include <json/writer.h>

#include <unordered_map>

#include "platform/vscore/file.h"
#include "platform/vscore/main_app.h"
#include "platform/vscore/strings.h"
#include "ulxlog/log.h"

namespace utils {

namespace {

// Indexed by dayOfWeek, so the order must stay Sunday first.
const char* const kDayNames[] = {"su", "mo", "tu", "we", "th", "fr", "sa"};

// Null marks an action without a JSON name; the writer leaves such an interval out.
const char* ActionName(int action) {
  switch (action) {
    case kActionRecordOnMotion:
      return "rec_m";
    case kActionRecordContinuously:
      return "rec_c";
    case kActionCameraOff:
      return "cam_off";
    default:
      return nullptr;
  }
}

// Seconds of the day compared as unsigned values, so negative ones fail too.
bool WithinDay(int second) { return static_cast<unsigned>(second) <= kSecondsPerDay; }

// A missing member reads as empty text, but an object or array here makes asString throw.
std::string LowerText(const Json::Value& object, const char* key) {
  const Json::Value& member = object[key];
  return member.isNull() ? std::string() : ToLower(member.asString());
}

// The fallback covers an absent key only; a member that is present but null reads as 0.
int IntegerOr(const Json::Value& object, const char* key, int fallback) {
  return object.isMember(key) ? object[key].asInt() : fallback;
}

}  // namespace

// Replaces whatever json held, with an empty array when no interval qualifies. Both limits are
// inclusive, so 0 to kSecondsPerDay is a full day and begin may equal end.
bool DayIntervalsToJson(const std::set<DayInterval>& schedule, Json::Value& json) {
  Json::Value array(Json::arrayValue);
  for (const DayInterval& interval : schedule) {
    const char* action = ActionName(interval.action);
    // The day is compared as unsigned too: a negative day names no day.
    if (static_cast<unsigned>(interval.dayOfWeek) > 6 || !WithinDay(interval.begin) ||
        interval.end < interval.begin || !WithinDay(interval.end) || action == nullptr) {
      continue;
    }
    Json::Value item(Json::objectValue);
    item["dayOfWeek"] = kDayNames[interval.dayOfWeek];
    item["begin"] = interval.begin;
    item["end"] = interval.end;
    item["action"] = action;
    array.append(std::move(item));
  }
  json.swap(array);
  return true;
}

bool DayIntervalFromJson(const Json::Value& json, DayInterval& interval) {
  if (!json.isObject()) return false;
  std::string day = LowerText(json, "dayOfWeek");
  if (day.size() < 2) return false;
  // Two letters decide the day, so "Monday", "mon" and "mo" all give 1.
  day.resize(2);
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

  // A missing time becomes -1, which WithinDay refuses as a huge unsigned value.
  const int begin = IntegerOr(json, "begin", -1);
  if (!WithinDay(begin)) return false;
  const int end = IntegerOr(json, "end", -1);
  // An interval cannot cross midnight: 82800 to 3600 is refused and has to be stored as two
  // intervals on two days.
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
  interval = DayInterval(code, dayOfWeek, begin, end);
  return true;
}

void DayIntervalsFromJson(const Json::Value& json, std::set<DayInterval>& schedule) {
  if (!json.isArray()) return;
  for (const auto& item : json) {
    DayInterval interval;
    // Adds to what the set already holds; the set drops an equal interval.
    if (DayIntervalFromJson(item, interval)) schedule.insert(interval);
  }
}

void CameraSchedulesToJson(const CameraSchedules& schedules, Json::Value& json) {
  const bool isList = json.isArray();
  // The first element of every camera id.
  std::unordered_map<EntityId, Json::ArrayIndex> firstElement;
  if (isList) {
    for (Json::ArrayIndex i = 0; i < json.size(); ++i) {
      Json::Value& element = json[i];
      if (!element.isObject()) continue;
      // Every object loses its old schedule first, so a camera without an entry in schedules ends
      // up with none.
      element.removeMember("schedule");
      const Json::Value& read = element;  // reading must not add an "id"
      // emplace keeps the first index, so when an id occurs twice only the first element gets the
      // schedule back.
      firstElement.emplace(EntityId(read["id"]), i);
    }
  }
  if (!isList) return;
  for (const auto& entry : schedules) {
    if (!entry.first.IsValid()) continue;
    Json::Value schedule;
    DayIntervalsToJson(entry.second, schedule);
    const auto found = firstElement.find(entry.first);
    if (found != firstElement.end()) {
      json[found->second]["schedule"] = std::move(schedule);
    } else {
      // A camera the list does not name yet gets a new element with just its id and schedule.
      Json::Value element(Json::objectValue);
      element["id"] = entry.first.AsInt();
      element["schedule"] = std::move(schedule);
      json.append(std::move(element));
    }
  }
}

bool CameraSchedulesFromJson(const Json::Value& json, CameraSchedules& schedules) {
  if (!json.isArray()) return false;
  CameraSchedules read;
  for (const auto& element : json) {
    if (!element.isObject()) continue;
    const EntityId id(element["id"]);
    if (!id.IsValid()) continue;
    // read[id] makes an entry even when the element has no schedule, so the camera is known with
    // an empty set. Elements repeating an id add to the same set.
    DayIntervalsFromJson(element["schedule"], read[id]);
  }
  schedules.swap(read);
  return true;
}

bool ReadJsonFile(const std::string& path, Json::Value& json) {
  std::string text;
  if (!ReadFile(path, &text)) return false;
  Json::Reader reader;
  Json::Value parsed;
  // The last argument keeps the comments of the text with the parsed values. A failed parse leaves
  // the caller's json as it was.
  if (!reader.parse(text, parsed, true)) return false;
  json.swap(parsed);
  return true;
}

bool ReadScheduleFile(const std::string& path, const std::string& key, CameraSchedules& schedules) {
  Json::Value document;
  if (!ReadJsonFile(path, document)) return false;
  if (!key.empty()) {
    // The member is copied out before the swap because it is part of the document it replaces. A
    // missing key or a document that is no object gives null, which CameraSchedulesFromJson
    // refuses.
    Json::Value member = document.isObject() ? document[key] : Json::Value();
    document.swap(member);
  }
  return CameraSchedulesFromJson(document, schedules);
}

bool WriteScheduleFile(const std::string& path, const std::string& key,
                       const CameraSchedules& schedules) {
  Json::Value document;
  if (!ReadJsonFile(path, document)) document = Json::Value();
  if (!key.empty() && !document.isObject()) document = Json::Value(Json::objectValue);
  // An empty key means the whole document is the camera list.
  Json::Value& target = key.empty() ? document : document[key];
  // CameraSchedulesToJson does nothing on a value that is no array, so the target has to become
  // one first.
  if (!target.isArray()) target = Json::Value(Json::arrayValue);
  CameraSchedulesToJson(schedules, target);
  Json::StyledWriter writer;
  try {
    // The schedule file is often the configuration file itself.
    WriteFileAtomic(path, writer.write(document), 0600);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void MakeWeekSchedule(int action, std::set<DayInterval>& schedule) {
  schedule.clear();
  // Each day runs to kSecondsPerDay itself, the highest end the JSON checks accept.
  for (int day : {1, 2, 3, 4, 5, 6, 0}) schedule.insert(DayInterval(action, day, 0, kSecondsPerDay));
}

bool GetScheduleForCamera(EntityId camera, const CameraSchedules& schedules,
                          std::set<DayInterval>& schedule) {
  const auto found = schedules.find(camera);
  if (found == schedules.end()) return false;
  schedule = found->second;
  return true;
}

bool AddScheduleTaskList(const StreamId& stream, const std::set<DayInterval>& schedule) {
  ULX_INFO(utils) << "<" << "schedule" << "> " << "Add schedule task list: " << stream << ", "
                  << "nTasks" << "=" << schedule.size();
  // Nothing to add counts as success, even without a core.
  if (schedule.empty()) return true;
  const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
  if (!core) return false;
  for (const DayInterval& interval : schedule) {
    DayInterval task = interval;
    // The scheduler takes a non-const pointer and set elements are const, hence the copy. The
    // first refusal ends the loop, and tasks added before it stay.
    if (!core->SchedulerAddTask(stream, &task)) return false;
  }
  return true;
}

bool AddCameraScheduleTaskList(const StreamId& stream, EntityId camera,
                               const CameraSchedules& schedules) {
  const auto found = schedules.find(camera);
  // False means the camera has no entry; an entry with an empty set gives true and adds no task.
  if (found == schedules.end()) return false;
  return AddScheduleTaskList(stream, found->second);
}

}  // namespace utils

// The JSON form of weekly recording schedules, the schedules of all cameras
// as one map, the full-week default, and the hand-over of a camera's
// intervals to the media core's scheduler.
//
// One interval is {"dayOfWeek": "mo", "begin": 0, "end": 86400, "action":
// "rec_m"}; a schedule is an array of them; a camera schedule list is an array
// of objects carrying the camera's "id" and its "schedule" (other members of
// those objects belong to their owners and are kept when the list is written).
//
// Invalid intervals and camera entries are skipped silently; a conversion that
// JsonCpp itself refuses (text where "begin" expects a number) raises
// Json::Exception to the caller. Writing merges into the arrays that were
// read, entry by entry (utils/json_list_merge.h): entries the reader skips,
// and members of an entry besides its four, survive a save.
#pragma once

#include <json/value.h>

#include <set>
#include <string>

#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/schedule.h"
#include "utils/json_file.h"

namespace utils {

// Replaces the value by the schedule's array; invalid intervals are left out.
bool DayIntervalsToJson(const std::set<DayInterval>& schedule, Json::Value& json);
// Merges the schedule into the array it was read from (null: none): entries
// that do not read as an interval stay, entries of intervals the schedule
// still holds stay with their other members, entries of removed intervals go,
// and new intervals are appended. Invalid intervals are left out. True when
// the value changed (as Json::Value's operator== sees it).
bool MergeDayIntervalsIntoJson(const std::set<DayInterval>& schedule, Json::Value& json);
// One interval; false when the object does not give a valid one (the
// interval must then not be used).
bool DayIntervalFromJson(const Json::Value& json, DayInterval& interval);
// Adds every valid interval of the array to the set (which is not cleared).
// A value that is not an array leaves the set untouched.
void DayIntervalsFromJson(const Json::Value& json, std::set<DayInterval>& schedule);

// Merges the schedules into a camera schedule list: an element of a camera
// that has no schedule any more loses its "schedule"; each camera's schedule
// is merged into the schedules of the elements with its id (new intervals go
// into the first of them), or into a new element {"id", "schedule"} at the
// end. Elements without a valid id are left as they are.
void CameraSchedulesToJson(const CameraSchedules& schedules, Json::Value& json);
// False, and the map untouched, when the value is not an array; otherwise the
// map is replaced (several elements of one camera merge their intervals).
bool CameraSchedulesFromJson(const Json::Value& json, CameraSchedules& schedules);

// The camera schedules of a file's member `key` (the whole file when empty).
bool ReadScheduleFile(const std::string& path, const std::string& key, CameraSchedules& schedules);
// Merges the schedules into the file's member `key` (the whole file when
// empty), keeping everything else in the file, and writes it back atomically
// with owner-only permissions. A missing file starts empty. False, and the
// file left as it is, when it cannot be read or parsed, or when the file or
// its member is something other than what a schedule list can go into.
bool WriteScheduleFile(const std::string& path, const std::string& key, const CameraSchedules& schedules);

// Replaces the schedule by seven whole-day intervals with the action.
void MakeWeekSchedule(int action, std::set<DayInterval>& schedule);
// False when the map has no entry for the camera.
bool GetScheduleForCamera(EntityId camera, const CameraSchedules& schedules, std::set<DayInterval>& schedule);

// Hands each interval, in set order, to the process-wide core's scheduler;
// false at the first refusal (the rest are not handed over) or when there is
// no core. True for an empty schedule.
bool AddScheduleTaskList(const StreamId& stream, const std::set<DayInterval>& schedule);
// False when the map has no entry for the camera.
bool AddCameraScheduleTaskList(const StreamId& stream, EntityId camera, const CameraSchedules& schedules);

}  // namespace utils

// Weekly recording schedules: intervals of a day of the week with an action.
#pragma once

#include <map>
#include <set>

#include "platform/vscore/utils/entity_id.h"

namespace utils {

enum DayIntervalAction_t : int {
  kActionRecordOnMotion = 1,
  kActionRecordContinuously = 2,
  kActionCameraOff = 3,
};

constexpr int kSecondsPerDay = 86400;

// One interval: on a day of the week (0 Sunday .. 6 Saturday), from begin to
// end (seconds of the day), doing action.
struct DayInterval {
  int action = 0;
  int dayOfWeek = 0;
  int begin = 0;
  int end = 0;

  DayInterval() = default;
  DayInterval(int actionValue, int day, int beginSecond, int endSecond)
      : action(actionValue), dayOfWeek(day), begin(beginSecond), end(endSecond) {}

  // Day 0..6, 0 <= begin <= end <= 86400, action 1, 2 or 3.
  bool IsValid() const {
    return dayOfWeek >= 0 && dayOfWeek <= 6 && begin >= 0 && begin <= end && end <= kSecondsPerDay &&
           action >= kActionRecordOnMotion && action <= kActionCameraOff;
  }

  // By day, then begin, end and action: a schedule reads in week order.
  friend bool operator<(const DayInterval& a, const DayInterval& b) {
    if (a.dayOfWeek != b.dayOfWeek) return a.dayOfWeek < b.dayOfWeek;
    if (a.begin != b.begin) return a.begin < b.begin;
    if (a.end != b.end) return a.end < b.end;
    return a.action < b.action;
  }
  friend bool operator==(const DayInterval& a, const DayInterval& b) {
    return a.dayOfWeek == b.dayOfWeek && a.begin == b.begin && a.end == b.end && a.action == b.action;
  }
  friend bool operator!=(const DayInterval& a, const DayInterval& b) { return !(a == b); }
};

// A camera's schedule.
using DayIntervals = std::set<DayInterval>;
// Every camera's schedule, ascending by camera id. A camera without entry has
// no schedule.
using CameraSchedules = std::map<EntityId, DayIntervals>;

}  // namespace utils

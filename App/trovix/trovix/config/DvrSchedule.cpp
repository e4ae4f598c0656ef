/*
 * Compares schedules stretch by stretch after completing them, so that each day is covered end to
 * end. MergeScheduleInto folds one channel at a time into a DVR-level target and marks
 * disagreement as mixed; ApplyDvrSchedule goes the other way and fills mixed stretches from the
 * channel. Both then call NormalizeSchedule to rejoin split pieces. The walks rely on the set
 * ordering intervals by day and then by begin.
 */
#include "config/DvrSchedule.h"

#include <algorithm>
#include <vector>

namespace trovix {

namespace {

using Schedule = std::set<utils::DayInterval>;

bool Meet(const utils::DayInterval& a, const utils::DayInterval& b) {
  return a.dayOfWeek == b.dayOfWeek && a.begin < b.end && b.begin < a.end;
}

// The intervals of the schedule that meet x, in order.
std::vector<utils::DayInterval> Meeting(const Schedule& schedule, const utils::DayInterval& x) {
  std::vector<utils::DayInterval> result;
  for (const utils::DayInterval& y : schedule) {
    if (Meet(x, y)) result.push_back(y);
  }
  return result;
}

}  // namespace

std::set<utils::DayInterval> CompleteSchedule(const Schedule& schedule) {
  Schedule result;
  int day = 0;
  int position = 0;
  const auto fillRestOfDay = [&] {
    if (position != utils::kSecondsPerDay) result.insert(utils::DayInterval(0, day, position, utils::kSecondsPerDay));
  };
  // The current day is covered up to position. On day 0, 3600-7200 with action 1 and 5400-9000
  // with action 2 become 0-3600 action 0, 3600-7200 action 1, 7200-9000 action 2 and 9000-86400
  // action 0.
  for (const utils::DayInterval& interval : schedule) {
    if (interval.dayOfWeek < 0 || interval.dayOfWeek > 6) continue;
    if (interval.dayOfWeek > day) {
      fillRestOfDay();
      for (int between = day + 1; between < interval.dayOfWeek; ++between) {
        result.insert(utils::DayInterval(0, between, 0, utils::kSecondsPerDay));
      }
      day = interval.dayOfWeek;
      position = 0;
    }
    // Stored intervals may overlap (the set orders them, it does not keep
    // them apart): each keeps only what its predecessors left uncovered, so
    // the result stays disjoint.
    const int begin = std::max(interval.begin, position);
    const int end = std::min(interval.end, utils::kSecondsPerDay);
    if (end <= begin) continue;
    if (position < begin) result.insert(utils::DayInterval(0, day, position, begin));
    result.insert(utils::DayInterval(interval.action, day, begin, end));
    position = end;
  }
  fillRestOfDay();
  for (int later = day + 1; later <= 6; ++later) result.insert(utils::DayInterval(0, later, 0, utils::kSecondsPerDay));
  return result;
}

void MergeScheduleInto(Schedule& target, const Schedule& channel) {
  for (const utils::DayInterval& x : CompleteSchedule(channel)) {
    const std::vector<utils::DayInterval> meeting = Meeting(target, x);
    // Walks a copy, since the loop changes target. Earlier steps cut a disjoint target at their
    // ends, so only the last y can reach past x. With y 0-86400 action 1 and x 0-3600 action 2,
    // 0-3600 becomes mixed and the tail 3600-86400 keeps action 1 for the next x.
    for (const utils::DayInterval& y : meeting) {
      if (y.end > x.end) {
        target.erase(y);
        target.insert(
            utils::DayInterval(y.action == x.action ? y.action : kScheduleActionMixed, y.dayOfWeek, y.begin, x.end));
      } else if (y.action != x.action && y.action != kScheduleActionMixed) {
        target.erase(y);
        target.insert(utils::DayInterval(kScheduleActionMixed, y.dayOfWeek, y.begin, y.end));
      }
    }
    if (!meeting.empty() && meeting.back().end > x.end) {
      const utils::DayInterval& last = meeting.back();
      target.insert(utils::DayInterval(last.action, last.dayOfWeek, x.end, last.end));
    }
  }
  if (!target.empty()) NormalizeSchedule(target);
}

void NormalizeSchedule(Schedule& schedule) {
  Schedule result;
  auto it = schedule.begin();
  while (it != schedule.end()) {
    utils::DayInterval run = *it;
    // Ends are not compared with begins, so a gap would be swallowed: 0-3600 and 7200-9000 of one
    // action become 0-9000. The schedule should therefore be complete here.
    for (++it; it != schedule.end() && it->dayOfWeek == run.dayOfWeek && it->action == run.action; ++it) {
      run.end = it->end;
    }
    result.insert(run);
  }
  schedule.swap(result);
}

std::set<utils::DayInterval> ApplyDvrSchedule(const Schedule& dvrSchedule, const Schedule& channel) {
  const Schedule own = CompleteSchedule(channel);
  Schedule result;
  for (const utils::DayInterval& x : CompleteSchedule(dvrSchedule)) {
    if (x.action != kScheduleActionMixed) {
      result.insert(x);
      continue;
    }
    // The channel's intervals are clipped to the mixed stretch: mixed 3600-7200 over an own 0-5400
    // yields 3600-5400.
    for (const utils::DayInterval& y : Meeting(own, x)) {
      result.insert(utils::DayInterval(y.action, y.dayOfWeek, std::max(x.begin, y.begin), std::min(x.end, y.end)));
    }
  }
  if (!result.empty()) NormalizeSchedule(result);
  // Action-0 pieces go only after the joining, because until then they keep equal actions on both
  // sides of a gap apart.
  for (auto it = result.begin(); it != result.end();) {
    it = it->action == 0 ? result.erase(it) : std::next(it);
  }
  return result;
}

}  // namespace trovix

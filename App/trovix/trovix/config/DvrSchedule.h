// Schedules of a DVR/NVR as one DVR-level schedule over its channels: where
// the channels agree a stretch keeps their action, where they differ it gets
// kScheduleActionMixed. Two intervals "meet" when they fall on the same day
// and overlap (touching ends do not overlap).
#pragma once

#include <set>

#include "platform/vscore/utils/schedule.h"

namespace trovix {

// The action of a DVR-level stretch on which the channels differ; never in a
// channel's own schedule.
constexpr int kScheduleActionMixed = 4;

// A copy in which every day 0..6 is covered from 0 to 86400 by disjoint
// intervals: the gaps are filled with action-0 intervals, and an interval
// that overlaps the ones before it keeps only its uncovered rest.
std::set<utils::DayInterval> CompleteSchedule(const std::set<utils::DayInterval>& schedule);

// Merges a channel's schedule into a complete DVR-level schedule: a stretch
// keeps its action where the channel agrees and becomes mixed where it does
// not. The target stays complete.
void MergeScheduleInto(std::set<utils::DayInterval>& target, const std::set<utils::DayInterval>& channel);

// Joins each run of neighbouring intervals of one day and one action into one
// interval from the first's begin to the last's end.
void NormalizeSchedule(std::set<utils::DayInterval>& schedule);

// The channel's schedule after saving the DVR-level schedule over it: the
// DVR-level stretches where they are definite, the channel's own intervals
// where they are mixed; no action-0 interval is kept.
std::set<utils::DayInterval> ApplyDvrSchedule(const std::set<utils::DayInterval>& dvrSchedule,
                                              const std::set<utils::DayInterval>& channel);

}  // namespace trovix

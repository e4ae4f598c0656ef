#include "camerasettings/ScheduleModel.h"

#include <algorithm>
#include <cassert>

namespace trovix {

namespace {

// Rows run Monday (day 1) to Sunday (day 0).
int RowOfDay(int day) { return day == 0 ? 6 : (day >= 1 && day <= 6 ? day - 1 : 7); }
int DayOfRow(std::size_t row) { return row == 6 ? 0 : (row < 6 ? static_cast<int>(row) + 1 : -1); }

}  // namespace

ScheduleModel::ScheduleModel(std::size_t width, std::size_t height) { Resize(width, height); }

void ScheduleModel::Resize(std::size_t width, std::size_t height) {
  width_ = width;
  height_ = height;
  cells_.assign(width * height, kRecordNone);
  ClearSelection();
  ClearHover();
}

void ScheduleModel::SetValue(std::size_t x, std::size_t y, RecordType_t type) {
  assert(x < width_ && y < height_);
  cells_[x + y * width_] = type;
}

ScheduleModel::RecordType_t ScheduleModel::Value(std::size_t x, std::size_t y) const {
  assert(x < width_ && y < height_);
  return cells_[x + y * width_];
}

void ScheduleModel::ValidateRange(const CellRange& range) const {
  (void)range;
  assert(range.x1 < width_ && range.x2 < width_);
  assert(range.y1 < height_ && range.y2 < height_);
}

void ScheduleModel::BeginSelection(const CellRange& range) {
  ValidateRange(range);
  anchor_ = range;
  current_ = range;
}

void ScheduleModel::ExtendSelection(const CellRange& range) {
  ValidateRange(range);
  current_ = range;
}

bool ScheduleModel::GetSelection(CellRange& range) const {
  if (!HasSelection()) return false;
  range.x1 = std::min({anchor_.x1, anchor_.x2, current_.x1, current_.x2});
  range.x2 = std::max({anchor_.x1, anchor_.x2, current_.x1, current_.x2});
  range.y1 = std::min({anchor_.y1, anchor_.y2, current_.y1, current_.y2});
  range.y2 = std::max({anchor_.y1, anchor_.y2, current_.y1, current_.y2});
  range.type = anchor_.type;
  return true;
}

void ScheduleModel::FillRange(const CellRange& range) {
  ValidateRange(range);
  for (std::size_t y = range.y1; y <= range.y2; ++y) {
    for (std::size_t x = range.x1; x <= range.x2; ++x) SetValue(x, y, range.type);
  }
}

void ScheduleModel::CommitSelection() {
  CellRange range;
  if (!GetSelection(range)) return;
  FillRange(range);
  ClearSelection();
}

void ScheduleModel::SetHover(const CellRange& hoverInfo) {
  assert(hoverInfo.x1 < width_ && hoverInfo.x2 < width_);
  assert(hoverInfo.y1 < height_ && hoverInfo.y2 < height_);
  hover_ = hoverInfo;
}

bool ScheduleModel::GetHover(CellRange& range) const {
  if (!HasHover()) return false;
  range = hover_;
  return true;
}

void ScheduleModel::ClearHover() {
  hover_.x1 = width_;
  hover_.y1 = height_;
}

void ScheduleModel::FromDayIntervals(const std::set<utils::DayInterval>& intervals, std::size_t cellsPerDay) {
  Resize(cellsPerDay, 7);
  if (cellsPerDay < 1 || cellsPerDay > static_cast<std::size_t>(utils::kSecondsPerDay) || intervals.empty()) return;
  const int cell = utils::kSecondsPerDay / static_cast<int>(cellsPerDay);
  for (const utils::DayInterval& interval : intervals) {
    const int row = RowOfDay(interval.dayOfWeek);
    if (row > 6 || interval.begin < 0 || interval.end < 0) continue;
    const std::size_t first = static_cast<std::size_t>(interval.begin / cell);
    const std::size_t last = static_cast<std::size_t>(
        interval.end > 0 && interval.end % cell == 0 ? interval.end / cell - 1 : interval.end / cell);
    if (first >= cellsPerDay || last >= cellsPerDay || last < first) continue;
    if (interval.action < kRecordMotion || interval.action > 4) continue;
    FillRange({first, static_cast<std::size_t>(row), last, static_cast<std::size_t>(row),
               static_cast<RecordType_t>(interval.action)});
  }
}

void ScheduleModel::ToDayIntervals(std::set<utils::DayInterval>& out) const {
  std::set<utils::DayInterval> result;
  // A grid of no cells per day (loaded with no cells) holds no interval.
  if (width_ == 0) {
    out.swap(result);
    return;
  }
  const int cell = utils::kSecondsPerDay / static_cast<int>(width_);
  for (std::size_t y = 0; y < height_; ++y) {
    std::size_t x = 0;
    while (x < width_) {
      const RecordType_t type = Value(x, y);
      std::size_t end = x + 1;
      while (end < width_ && Value(end, y) == type) ++end;
      if (type != kRecordNone) {
        const int action = type >= kRecordMotion && type <= 4 ? type : 0;
        result.insert(
            utils::DayInterval(action, DayOfRow(y), cell * static_cast<int>(x), cell * static_cast<int>(end)));
      }
      x = end;
    }
  }
  out.swap(result);
}

}  // namespace trovix

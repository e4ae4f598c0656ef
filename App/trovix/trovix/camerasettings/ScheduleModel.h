// A week of recording cells: 7 rows (Monday at the top, Sunday at the bottom)
// of equal cells per day, each holding a record type; the cells being
// painted by a drag and the cells under the pointer; and the conversions from
// and to a schedule.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "platform/vscore/utils/schedule.h"

namespace trovix {

class ScheduleModel {
 public:
  // The value of a cell; types 1..4 are the interval actions of the same number.
  enum RecordType_t : int {
    kRecordNone = 0,
    kRecordMotion = 1,
    kRecordContinuous = 2,
    kRecordCameraOff = 3,
  };

  // A rectangle of cells, first and last both included, with a record type.
  struct CellRange {
    std::size_t x1 = 0;
    std::size_t y1 = 0;
    std::size_t x2 = 0;
    std::size_t y2 = 0;
    RecordType_t type = kRecordNone;
  };

  ScheduleModel(std::size_t width, std::size_t height);

  std::size_t Width() const { return width_; }
  std::size_t Height() const { return height_; }
  // Every cell 0, no selection, no hover.
  void Resize(std::size_t width, std::size_t height);

  void SetValue(std::size_t x, std::size_t y, RecordType_t type);
  RecordType_t Value(std::size_t x, std::size_t y) const;
  void ValidateRange(const CellRange& range) const;

  // The drag: begun on a range (its type is the type painted), extended to
  // the range under the pointer, committed into the cells or cancelled.
  bool HasSelection() const { return anchor_.x1 < width_; }
  void BeginSelection(const CellRange& range);
  void ExtendSelection(const CellRange& range);
  // The bounding box of where the drag began and where it is, with the type.
  bool GetSelection(CellRange& range) const;
  void FillRange(const CellRange& range);
  void CommitSelection();
  void ClearSelection() { anchor_.x1 = width_; }
  void CancelSelection() { ClearSelection(); }

  bool HasHover() const { return hover_.x1 < width_; }
  void SetHover(const CellRange& hoverInfo);
  bool GetHover(CellRange& range) const;
  void ClearHover();

  // Resizes to cellsPerDay x 7 and paints every interval of actions 1..4
  // (later ones over earlier ones). An interval ending on a cell boundary does
  // not cover the cell starting there; intervals outside the grid, of other
  // actions or of other days are skipped. cellsPerDay outside 1..86400
  // leaves the grid empty.
  void FromDayIntervals(const std::set<utils::DayInterval>& intervals, std::size_t cellsPerDay);
  // Every run of equal non-zero cells of a row becomes one interval; the set
  // replaces out.
  void ToDayIntervals(std::set<utils::DayInterval>& out) const;

 private:
  std::size_t width_ = 0;
  std::size_t height_ = 0;
  CellRange anchor_;
  CellRange current_;
  CellRange hover_;
  std::vector<RecordType_t> cells_;
};

}  // namespace trovix

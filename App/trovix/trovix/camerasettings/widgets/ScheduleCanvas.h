// The weekly schedule grid: 96 cells of 15 minutes by 7 days, drawn with hour
// and day labels; a drag with the left button paints a rectangle of cells
// with the current record type. Grid display modes 0, 1 and 2 snap and draw
// in groups of 1, 2 and 4 cells; mode 3 is a read-only picture.
#pragma once

#include <QFrame>

#include "camerasettings/ScheduleModel.h"

namespace trovix {

class ScheduleCanvas final : public QFrame {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ScheduleCanvas)

 public:
  explicit ScheduleCanvas(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  // Margins around the grid, the cell size, and the gaps a group of cells
  // keeps to its neighbours; sets the minimum size and repaints.
  void SetCellGeometry(int leftMargin, int topMargin, int cellWidth, int cellHeight, int cellInsetX, int cellInsetY);
  // Setters do not repaint; the callers call update().
  void SetGridDisplayMode(int mode) { gridDisplayMode_ = mode; }
  int GridDisplayMode() const { return gridDisplayMode_; }
  void SetRecordType(ScheduleModel::RecordType_t type) { recordType_ = type; }
  ScheduleModel::RecordType_t RecordType() const { return recordType_; }
  ScheduleModel& Model() { return model_; }

  // The cells of the group under (x, y), relative to the grid's corner and
  // clamped to the grid; true when the point lies inside the grid.
  bool SnapToGrid(int x, int y, ScheduleModel::CellRange* range) const;
  static QColor RecordTypeColor(ScheduleModel::RecordType_t type);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Where the grid's top-left corner sits in the widget.
  QPoint GridOrigin() const;
  int GroupSize() const;
  void Paint(int x, int y, QPainter& painter) const;
  void DrawGrid(int x, int y, QPainter& painter) const;
  void DrawData(int x, int y, QPainter& painter) const;
  void DrawCell(int x, int y, std::size_t column, std::size_t row, bool groupStart, bool groupEnd,
                QPainter& painter) const;
  void DrawSelection(int x, int y, QPainter& painter) const;
  void FillCellRange(int x, int y, const ScheduleModel::CellRange& range, const QColor& color, QPainter& painter) const;
  void DrawAxes(int x, int y, QPainter& painter) const;
  void DrawAxisX(int x, int y, int flags, QPainter& painter) const;
  void DrawAxisY(int x, int y, int flags, QPainter& painter) const;
  // Hours and days to highlight: the selection's, else the hover's.
  void GetHighlightRange(int* firstHour, int* lastHour, int* firstDay, int* lastDay) const;

  ScheduleModel model_;
  int gridDisplayMode_ = 2;
  ScheduleModel::RecordType_t recordType_ = ScheduleModel::kRecordMotion;
  int leftMargin_ = 0;
  int topMargin_ = 0;
  int cellWidth_ = 0;
  int cellHeight_ = 0;
  int cellInsetX_ = 0;
  int cellInsetY_ = 0;
  int hourWidth_ = 0;
  int halfHourWidth_ = 0;
  int gridWidth_ = 0;
  int gridHeight_ = 0;
  int dayLabelWidth_ = 0;
};

}  // namespace trovix

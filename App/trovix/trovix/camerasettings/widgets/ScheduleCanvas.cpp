/*
 * Paints a week of recording types as a grid and turns mouse drags into edits of the ScheduleModel
 * it holds. Mouse points and drawing share one coordinate system, which starts at GridOrigin, so
 * the cell under the pointer is the cell that gets painted. The handlers snap a point to a group
 * of cells, pass the range to the model as selection or hover, and ask for a repaint; paintEvent
 * then reads everything back from the model. SetCellGeometry must have run before painting or hit
 * testing, because the derived pixel sizes come from it, and the constructor calls it for that
 * reason.
 */
#include "camerasettings/widgets/ScheduleCanvas.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <cassert>

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the desktop's forms are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(ScheduleCanvas)
};

}  // namespace

namespace {

// Must stay a multiple of the largest group, 4, or snapping the last column would give a range
// that ends past the grid.
constexpr int kCellsPerDay = 96;
constexpr int kDays = 7;
const QChar kMiddleDot(0x00B7);

}  // namespace

ScheduleCanvas::ScheduleCanvas(QWidget* parent, Qt::WindowFlags flags)
    : QFrame(parent, flags), model_(kCellsPerDay, kDays) {
  // Without tracking, Qt sends move events only while a button is held, and the hover cross would
  // not follow a free pointer.
  setAttribute(Qt::WA_MouseTracking);
  SetCellGeometry(50, 30, 10, 40, 2, 2);
}

// Sizes derived from the cell are stored here, so the cell size must not be changed anywhere else.
// With the constructor's values an hour is 40 pixels wide, the grid is 960 by 280 and the minimum
// size is 1060 by 340.
void ScheduleCanvas::SetCellGeometry(int leftMargin, int topMargin, int cellWidth, int cellHeight, int cellInsetX,
                                     int cellInsetY) {
  leftMargin_ = leftMargin;
  topMargin_ = topMargin;
  cellWidth_ = cellWidth;
  cellHeight_ = cellHeight;
  cellInsetX_ = cellInsetX;
  cellInsetY_ = cellInsetY;
  hourWidth_ = 4 * cellWidth;
  halfHourWidth_ = 2 * cellWidth;
  gridWidth_ = kCellsPerDay * cellWidth;
  gridHeight_ = kDays * cellHeight;
  dayLabelWidth_ = 8 * cellWidth;
  setMinimumWidth(gridWidth_ + 2 * leftMargin);
  setMinimumHeight(gridHeight_ + 2 * topMargin);
  update();
}

// Results must be powers of two, since SnapToGrid turns them into a bit mask. In builds without
// asserts an unknown mode acts like whole hours.
int ScheduleCanvas::GroupSize() const {
  switch (gridDisplayMode_) {
    case 0: return 1;
    case 1: return 2;
    case 2:
    case 3: return 4;
    default: assert(!"unexpected"); return 4;
  }
}

// Points off the grid still give a usable range, the nearest edge group, so a drag can run past
// the border. The type of the range is left for the caller to set. The divisions are reached only
// for points below the grid's pixel size, which keeps column within 0 to 95 and row within 0 to 6,
// and a cell size of 0 never divides because the grid size is then 0 too.
bool ScheduleCanvas::SnapToGrid(int x, int y, ScheduleModel::CellRange* range) const {
  const std::size_t width = model_.Width();
  const std::size_t height = model_.Height();
  bool inside = true;
  std::size_t column;
  if (x < 1) {
    column = 0;
    inside = false;
  } else if (x < gridWidth_) {
    column = static_cast<std::size_t>(x / cellWidth_);
  } else {
    column = width - 1;
    inside = false;
  }
  std::size_t row;
  if (y < 1) {
    row = 0;
    inside = false;
  } else if (y < gridHeight_) {
    row = static_cast<std::size_t>(y / cellHeight_);
  } else {
    row = height - 1;
    inside = false;
  }
  // Clearing the low bits gives the group's first column and setting them gives its last. In
  // groups of 4 the mask is 3, so column 37 becomes the range 36 to 39; in groups of 1 the mask is
  // 0 and the column stays alone.
  const std::size_t groupMask = static_cast<std::size_t>(GroupSize() - 1);
  range->x1 = column & ~groupMask;
  range->x2 = column | groupMask;
  range->y1 = row;
  range->y2 = row;
  return inside;
}

// Centres the grid on an axis where the widget is larger than its minimum, and otherwise uses the
// margin. Both rules agree at the minimum: (1060 - 960) / 2 is 50, the default left margin, so the
// grid doesn't jump while resizing.
QPoint ScheduleCanvas::GridOrigin() const {
  const int x = width() > minimumWidth() ? (width() - gridWidth_) / 2 : leftMargin_;
  const int y = height() > minimumHeight() ? (height() - gridHeight_) / 2 : topMargin_;
  return QPoint(x, y);
}

void ScheduleCanvas::mousePressEvent(QMouseEvent* event) {
  if (gridDisplayMode_ == 3 || event->button() != Qt::LeftButton) return;
  const QPoint position = event->localPos().toPoint() - GridOrigin();
  ScheduleModel::CellRange range;
  // The result is ignored on purpose of the clamping: a press in the margin starts a selection at
  // the nearest edge group.
  SnapToGrid(position.x(), position.y(), &range);
  range.type = recordType_;
  model_.BeginSelection(range);
  update();
}

void ScheduleCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (gridDisplayMode_ == 3) return;
  const QPoint position = event->localPos().toPoint() - GridOrigin();
  ScheduleModel::CellRange range;
  const bool inside = SnapToGrid(position.x(), position.y(), &range);
  bool repaint = false;
  // A running selection follows the pointer even outside the grid, using the clamped range. The
  // hover below is kept for points inside only.
  if (model_.HasSelection()) {
    model_.ExtendSelection(range);
    repaint = true;
  }
  ScheduleModel::CellRange hover;
  if (inside) {
    // Moves within the same group change nothing visible, so they cause no repaint unless a
    // selection is being extended.
    if (!model_.GetHover(hover) || hover.x1 != range.x1 || hover.y1 != range.y1 || hover.x2 != range.x2 ||
        hover.y2 != range.y2 || hover.type != range.type) {
      model_.SetHover(range);
      update();
    } else if (repaint) {
      update();
    }
    return;
  }
  if (model_.HasHover()) {
    model_.ClearHover();
    update();
    return;
  }
  if (repaint) update();
}

// Releasing the left button commits the selection, while releasing another one cancels it, so a
// right click in the middle of a drag abandons that drag.
void ScheduleCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (gridDisplayMode_ == 3) return;
  if (event->button() == Qt::LeftButton) {
    model_.CommitSelection();
  } else {
    model_.CancelSelection();
  }
  update();
}

void ScheduleCanvas::paintEvent(QPaintEvent* event) {
  // The base class paints the frame with its own painter, which has to be finished before the one
  // below opens on the same widget.
  QFrame::paintEvent(event);
  const QPoint origin = GridOrigin();
  QPainter painter(this);
  Paint(origin.x(), origin.y(), painter);
}

// The order is the stacking order. DrawGrid fills the background white and would wipe out anything
// drawn earlier, and the translucent selection has to come after the data it tints.
void ScheduleCanvas::Paint(int x, int y, QPainter& painter) const {
  DrawGrid(x, y, painter);
  DrawData(x, y, painter);
  DrawSelection(x, y, painter);
  DrawAxes(x, y, painter);
}

void ScheduleCanvas::DrawGrid(int x, int y, QPainter& painter) const {
  const int step = GroupSize();
  // A QRect built from two points includes both corners, hence the - 1 here and in the other
  // rectangles.
  painter.fillRect(QRect(QPoint(x, y), QPoint(x + gridWidth_ - 1, y + gridHeight_ - 1)), Qt::white);
  const QPen defaultPen = painter.pen();
  for (int row = 0; row < kDays; ++row) {
    painter.drawLine(x, y + row * cellHeight_, x + gridWidth_, y + row * cellHeight_);
  }
  // The step leaves out lines inside a group. Solid lines mark hours, dashed ones half hours and
  // dotted ones the odd quarters, so groups of 4 show solid lines only and dotted lines appear
  // only with groups of 1.
  for (int c = 0; c < kCellsPerDay; c += step) {
    if (c % 4 == 0) {
      painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    } else if (c % 2 == 1) {
      painter.setPen(QPen(Qt::gray, 1, Qt::DotLine));
    } else {
      painter.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
    }
    painter.drawLine(x + c * cellWidth_, y, x + c * cellWidth_, y + gridHeight_);
  }
  painter.setPen(defaultPen);
  painter.drawRect(QRect(QPoint(x, y), QPoint(x + gridWidth_ - 1, y + gridHeight_ - 1)));
}

void ScheduleCanvas::DrawData(int x, int y, QPainter& painter) const {
  const std::size_t group = static_cast<std::size_t>(GroupSize());
  for (std::size_t row = 0; row < model_.Height(); ++row) {
    for (std::size_t start = 0; start < model_.Width(); start += group) {
      for (std::size_t column = start; column < start + group && column < model_.Width(); ++column) {
        if (model_.Value(column, row) == ScheduleModel::kRecordNone) continue;
        DrawCell(x, y, column, row, column == start, column + 1 == start + group, painter);
      }
    }
  }
}

// Side insets apply only at the outer edges of a group, so neighbouring filled cells within it
// join into one block. With cells of 10 and an inset of 2, a group of 4 has widths 8, 10, 10 and
// 8, while a group of 1 loses both sides and gets 6.
void ScheduleCanvas::DrawCell(int x, int y, std::size_t column, std::size_t row, bool groupStart, bool groupEnd,
                              QPainter& painter) const {
  const QColor color = RecordTypeColor(model_.Value(column, row));
  int left = x + static_cast<int>(column) * cellWidth_;
  int width = cellWidth_;
  if (groupStart) {
    left += cellInsetX_;
    width -= cellInsetX_;
  }
  if (groupEnd) width -= cellInsetX_;
  const int top = y + static_cast<int>(row) * cellHeight_ + cellInsetY_;
  const int bottom = y + static_cast<int>(row + 1) * cellHeight_ - cellInsetY_ - 1;
  painter.setPen(color);
  painter.setBrush(QBrush(color, Qt::SolidPattern));
  painter.drawRect(QRect(QPoint(left, top), QPoint(left + width - 1, bottom)));
}

// Range ends are inclusive, so the right edge is the start of the next cell less one pixel:
// columns 36 to 39 at 10 pixels cover 360 to 399 from x.
void ScheduleCanvas::FillCellRange(int x, int y, const ScheduleModel::CellRange& range, const QColor& color,
                                   QPainter& painter) const {
  const QPoint topLeft(x + cellWidth_ * static_cast<int>(range.x1), y + cellHeight_ * static_cast<int>(range.y1));
  const QPoint bottomRight(x + cellWidth_ * static_cast<int>(range.x2 + 1) - 1,
                           y + cellHeight_ * static_cast<int>(range.y2 + 1) - 1);
  painter.fillRect(QRect(topLeft, bottomRight), color);
}

void ScheduleCanvas::DrawSelection(int x, int y, QPainter& painter) const {
  ScheduleModel::CellRange selection;
  const bool hasSelection = model_.GetSelection(selection);
  if (hasSelection) {
    QColor color = RecordTypeColor(selection.type);
    // Partly transparent, so the recorded cells underneath stay visible during the drag.
    color.setAlpha(100);
    FillCellRange(x, y, selection, color, painter);
  }
  ScheduleModel::CellRange hover;
  const bool hasHover = model_.GetHover(hover);
  if (hasHover) {
    const int gridLeft = x;
    const int gridTop = y;
    const int gridRight = x + cellWidth_ * static_cast<int>(model_.Width());
    const int gridBottom = y + cellHeight_ * static_cast<int>(model_.Height());
    const int hoverLeft = x + cellWidth_ * static_cast<int>(hover.x1);
    const int hoverRight = x + cellWidth_ * static_cast<int>(hover.x2 + 1);
    const int hoverTop = y + cellHeight_ * static_cast<int>(hover.y1);
    const int hoverBottom = y + cellHeight_ * static_cast<int>(hover.y2 + 1);
    // Outlines the hovered row and columns as one cross with twelve corners. Two overlapping
    // translucent rectangles would tint the hovered group twice and make it darker than the arms.
    const QPolygon cross({{gridLeft, hoverTop},
                          {hoverLeft, hoverTop},
                          {hoverLeft, gridTop},
                          {hoverRight, gridTop},
                          {hoverRight, hoverTop},
                          {gridRight, hoverTop},
                          {gridRight, hoverBottom},
                          {hoverRight, hoverBottom},
                          {hoverRight, gridBottom},
                          {hoverLeft, gridBottom},
                          {hoverLeft, hoverBottom},
                          {gridLeft, hoverBottom}});
    QColor gray(Qt::lightGray);
    gray.setAlpha(100);
    painter.setPen(gray);
    painter.setBrush(QBrush(gray, Qt::SolidPattern));
    painter.drawPolygon(cross, Qt::OddEvenFill);
  }
  // Yellow lines on the top and bottom edges mark the columns concerned; a selection takes
  // precedence over the hover.
  if (hasSelection || hasHover) {
    const ScheduleModel::CellRange& columns = hasSelection ? selection : hover;
    const int left = x + cellWidth_ * static_cast<int>(columns.x1);
    const int right = x + cellWidth_ * static_cast<int>(columns.x2 + 1);
    painter.setPen(Qt::yellow);
    painter.drawLine(left, y, right, y);
    painter.drawLine(left, y + gridHeight_, right, y + gridHeight_);
  }
}

// The last hour is the label at the end of the range, hence the + 1: columns 36 to 39 highlight 9
// and 10. With neither selection nor hover the results are 25 and 8, beyond the labels 0 to 24 and
// rows 0 to 6, so no label matches.
void ScheduleCanvas::GetHighlightRange(int* firstHour, int* lastHour, int* firstDay, int* lastDay) const {
  ScheduleModel::CellRange range;
  if (model_.GetSelection(range) || model_.GetHover(range)) {
    *firstHour = static_cast<int>(range.x1 / 4);
    *lastHour = static_cast<int>(range.x2 / 4 + 1);
    *firstDay = static_cast<int>(range.y1);
    *lastDay = static_cast<int>(range.y2);
  } else {
    *firstHour = *lastHour = 25;
    *firstDay = *lastDay = 8;
  }
}

void ScheduleCanvas::DrawAxes(int x, int y, QPainter& painter) const {
  DrawAxisX(x, y - cellHeight_ - 5, Qt::AlignHCenter | Qt::AlignBottom, painter);
  DrawAxisX(x, y + kDays * cellHeight_ + 5, Qt::AlignHCenter | Qt::AlignTop, painter);
  DrawAxisY(x - dayLabelWidth_ - 5, y, Qt::AlignRight | Qt::AlignVCenter, painter);
  DrawAxisY(x + 24 * hourWidth_ + 5, y, Qt::AlignLeft | Qt::AlignVCenter, painter);
}

// Draws 25 labels for 24 hours, since both ends of the day get one. Each rectangle is an hour wide
// and starts half an hour early, which centres the text on its grid line.
void ScheduleCanvas::DrawAxisX(int x, int y, int flags, QPainter& painter) const {
  int firstHour, lastHour, firstDay, lastDay;
  GetHighlightRange(&firstHour, &lastHour, &firstDay, &lastDay);
  QFont font = painter.font();
  for (int h = 0; h <= 24; ++h) {
    const bool highlighted = firstHour <= h && h <= lastHour;
    QString label;
    switch (gridDisplayMode_) {
      case 0:
      case 1:
      case 2: label = QString::number(h); break;
      case 3: label = h % 2 == 0 ? QString::number(h) : QString(kMiddleDot); break;
      default: assert(!"unexpected");
    }
    const QRect rect(x + hourWidth_ * h - halfHourWidth_, y, hourWidth_, cellHeight_);
    const QColor color = highlighted ? Qt::blue : Qt::black;
    font.setUnderline(highlighted);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, flags, label);
    // The dot marks the half hour after h, so it stops before 24, where it would fall beyond the
    // grid. It keeps the hour's colour but not its underline.
    if ((gridDisplayMode_ == 0 || gridDisplayMode_ == 1) && h < 24) {
      font.setUnderline(false);
      painter.setFont(font);
      painter.drawText(rect.translated(halfHourWidth_, 0), flags, QString(kMiddleDot));
    }
  }
}

void ScheduleCanvas::DrawAxisY(int x, int y, int flags, QPainter& painter) const {
  int firstHour, lastHour, firstDay, lastDay;
  GetHighlightRange(&firstHour, &lastHour, &firstDay, &lastDay);
  const QString days[kDays] = {Texts::tr("Mon"), Texts::tr("Tue"), Texts::tr("Wed"), Texts::tr("Thu"),
                               Texts::tr("Fri"), Texts::tr("Sat"), Texts::tr("Sun")};
  QFont font = painter.font();
  for (int row = 0; row < kDays; ++row) {
    const bool highlighted = firstDay <= row && row <= lastDay;
    font.setUnderline(highlighted);
    painter.setFont(font);
    // Highlighting wins over the weekend's red, which starts at row 5, Saturday.
    painter.setPen(highlighted ? QColor(Qt::blue) : (row >= 5 ? QColor(Qt::red) : QColor(Qt::black)));
    painter.drawText(QRect(x, y + row * cellHeight_, dayLabelWidth_, cellHeight_), flags, days[row]);
  }
}

QColor ScheduleCanvas::RecordTypeColor(ScheduleModel::RecordType_t type) {
  // The cast to int lets the switch also match the bare value 4. Unlisted types come out white,
  // like the grid's background.
  switch (static_cast<int>(type)) {
    case ScheduleModel::kRecordMotion: return Qt::darkGreen;
    case ScheduleModel::kRecordContinuous: return Qt::red;
    case ScheduleModel::kRecordCameraOff: return Qt::darkGray;
    case 4: return Qt::lightGray;
    default: return Qt::white;
  }
}

}  // namespace trovix

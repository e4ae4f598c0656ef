// The weekly schedule editor, offscreen: schedules through the 15-minute
// grid and back, snapping, the mouse on the grid in every mode, what the grid
// paints, the setup dialog's buttons and the schedule tab's read-only grid.
#include <QAbstractButton>
#include <QImage>
#include <QMouseEvent>
#include <QtTest>

#include <set>
#include <vector>

#include "camerasettings/ScheduleModel.h"
#include "camerasettings/widgets/ScheduleCanvas.h"
#include "camerasettings/widgets/SchedulePage.h"
#include "camerasettings/widgets/ScheduleSetupDialog.h"
#include "qtest_main.h"

using namespace trovix;

namespace {

using utils::DayInterval;
using Schedule = std::set<DayInterval>;
using Range = ScheduleModel::CellRange;
using Ranges = std::vector<Range>;

constexpr int kHour = 3600;
constexpr int kDay = 86400;

// Lets the tables write types as plain numbers. Both corners are inclusive, so Cells(0, 0, 3, 0,
// 1) is the first hour of Monday in 15-minute cells.
Range Cells(std::size_t x1, std::size_t y1, std::size_t x2, std::size_t y2, int type) {
  return {x1, y1, x2, y2, static_cast<ScheduleModel::RecordType_t>(type)};
}

// Compares every cell with the ranges painted in order onto an empty grid.
void CompareCells(ScheduleModel& model, const Ranges& painted) {
  // The expected grid is built with the model's own FillRange, so later ranges overwrite earlier
  // ones exactly as in the grid under test.
  ScheduleModel expected(model.Width(), model.Height());
  for (const Range& range : painted) expected.FillRange(range);
  for (std::size_t y = 0; y < model.Height(); ++y) {
    for (std::size_t x = 0; x < model.Width(); ++x) {
      if (model.Value(x, y) != expected.Value(x, y)) {
        // QFAIL returns from this helper at the first differing cell. The caller continues with
        // its next statement, but the test is already marked as failed.
        QFAIL(qPrintable(QStringLiteral("cell %1,%2 holds %3, not %4")
                             .arg(x)
                             .arg(y)
                             .arg(model.Value(x, y))
                             .arg(expected.Value(x, y))));
      }
    }
  }
}

// Where the grid's corner is: centred in a canvas larger than its minimum,
// else at the margins the canvas was given.
QPoint GridOrigin(const ScheduleCanvas& canvas, int leftMargin = 50, int topMargin = 30) {
  // The minimum size is the grid plus its margins, so taking the margins off gives the grid. For
  // the default canvas that is 1060 - 100 = 960 by 340 - 60 = 280.
  const int gridWidth = canvas.minimumWidth() - 2 * leftMargin;
  const int gridHeight = canvas.minimumHeight() - 2 * topMargin;
  // In a canvas of 1200 x 500 the corner is at (1200 - 960) / 2 = 120 and (500 - 280) / 2 = 110.
  // Each axis is decided separately, so a canvas can be centred in one direction only.
  return {canvas.width() > canvas.minimumWidth() ? (canvas.width() - gridWidth) / 2 : leftMargin,
          canvas.height() > canvas.minimumHeight() ? (canvas.height() - gridHeight) / 2 : topMargin};
}

// The middle of a cell of 40 pixels' height and the canvas's width (10 pixels
// on its own, 9 in the editor dialog).
QPoint CellCentre(const ScheduleCanvas& canvas, int column, int row) {
  // On the default canvas this is 960 / 96 = 10. Cell (5, 2) then has its centre at the grid's
  // corner plus (5 * 10 + 5, 2 * 40 + 20) = (55, 100).
  const int cellWidth = (canvas.minimumWidth() - 2 * 50) / 96;
  return GridOrigin(canvas) + QPoint(column * cellWidth + cellWidth / 2, row * 40 + 20);
}

// One scripted input for Run(): a mouse event or a change of the paint type. The tests list steps
// as data, so one table can describe a whole drag with a type change in the middle.
struct Step {
  enum Kind_t { kPress, kMove, kRelease, kSetType } kind;
  QPoint position;   // grid cell for kPress/kMove/kRelease unless raw
  bool raw = false;  // position is in widget pixels
  // Follows Qt's split between the button that caused an event and the buttons that are down after
  // it. A move has no causing button, a press counts its own button as held, and a release no
  // longer does.
  Qt::MouseButton button = Qt::NoButton;
  Qt::MouseButtons held = Qt::NoButton;
  int type = 0;  // kSetType
};

Step Press(int column, int row, Qt::MouseButton button = Qt::LeftButton) {
  return {Step::kPress, {column, row}, false, button, button, 0};
}
Step Move(int column, int row, Qt::MouseButtons held = Qt::LeftButton) {
  return {Step::kMove, {column, row}, false, Qt::NoButton, held, 0};
}
Step MoveTo(QPoint pixel, Qt::MouseButtons held = Qt::LeftButton) {
  return {Step::kMove, pixel, true, Qt::NoButton, held, 0};
}
// The held buttons can be given separately so that a test can release the right button while the
// left one is still down.
Step Release(int column, int row, Qt::MouseButton button = Qt::LeftButton, Qt::MouseButtons held = Qt::NoButton) {
  return {Step::kRelease, {column, row}, false, button, held, 0};
}
Step ReleaseAt(QPoint pixel) { return {Step::kRelease, pixel, true, Qt::LeftButton, Qt::NoButton, 0}; }
Step SetType(int type) { return {Step::kSetType, {}, false, Qt::NoButton, Qt::NoButton, type}; }

void Run(ScheduleCanvas& canvas, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    // A type change goes straight to the canvas and sends no event, so it can come between a press
    // and its release.
    if (step.kind == Step::kSetType) {
      canvas.SetRecordType(static_cast<ScheduleModel::RecordType_t>(step.type));
      continue;
    }
    // Cell positions are converted here, when the step runs, because the result depends on the
    // canvas's current size. Raw positions go through as widget pixels and may lie outside the
    // canvas.
    const QPoint position = step.raw ? step.position : CellCentre(canvas, step.position.x(), step.position.y());
    const QEvent::Type type = step.kind == Step::kPress  ? QEvent::MouseButtonPress
                              : step.kind == Step::kMove ? QEvent::MouseMove
                                                         : QEvent::MouseButtonRelease;
    QMouseEvent event(type, position, canvas.mapToGlobal(position), step.button, step.held, Qt::NoModifier);
    // sendEvent delivers synchronously, so the canvas's model can be checked as soon as Run()
    // returns.
    QApplication::sendEvent(&canvas, &event);
  }
}

// Far beyond the grid's right and bottom edges, and beyond its top-left corner.
const QPoint kFarBottomRight(3000, 2000);
const QPoint kFarTopLeft(-40, -40);

}  // namespace

// QTest's columns and QFETCH store their values as meta types, so these types have to be declared,
// at global scope and before the first table that uses them.
Q_DECLARE_METATYPE(Schedule)
Q_DECLARE_METATYPE(Range)
Q_DECLARE_METATYPE(Ranges)
Q_DECLARE_METATYPE(std::vector<Step>)

class ScheduleEditorTest : public QObject {
  Q_OBJECT

 private slots:
  void SchedulesThroughTheGrid_data();
  void SchedulesThroughTheGrid();
  void GridsWithoutCellsOrWithOtherValues();
  void Snapping_data();
  void Snapping();
  void Mouse_data();
  void Mouse();
  void TheHoverFollowsThePointerInsideTheGrid();
  void CellsArePaintedInTheirTypesColourAsGroups();
  void ADragAndTheHoverAreShownOverTheGrid();
  void TheDialogsButtonsSetModeAndType();
  void TheDialogEditsAndGivesBackTheSchedule();
  void TheDialogFitsTheSmallestScreen();
  void TheScheduleTabShowsAReadOnlyGrid();
};

void ScheduleEditorTest::SchedulesThroughTheGrid_data() {
  QTest::addColumn<Schedule>("schedule");
  QTest::addColumn<Ranges>("painted");
  // What the grid gives back after loading the schedule. It differs from the input where 15-minute
  // cells of 900 seconds round an interval, merge neighbours or let one type cover another.
  QTest::addColumn<Schedule>("back");

  QTest::newRow("a whole Monday") << Schedule{{1, 1, 0, kDay}} << Ranges{Cells(0, 0, 95, 0, 1)}
                                  << Schedule{{1, 1, 0, kDay}};
  QTest::newRow("ending on the hour") << Schedule{{1, 1, 0, kHour}} << Ranges{Cells(0, 0, 3, 0, 1)}
                                      << Schedule{{1, 1, 0, kHour}};
  // The last covered second is 3600, which lies in cell 3600 / 900 = 4. That cell is painted
  // whole, so the end comes back as 5 * 900 = 4500.
  QTest::newRow("ending a second later") << Schedule{{1, 1, 0, kHour + 1}} << Ranges{Cells(0, 0, 4, 0, 1)}
                                         << Schedule{{1, 1, 0, kHour + 900}};
  QTest::newRow("Sunday is the last row")
      << Schedule{{2, 0, 0, 900}} << Ranges{Cells(0, 6, 0, 6, 2)} << Schedule{{2, 0, 0, 900}};
  // 22 * 3600 / 900 = 88, so the interval covers the last eight cells, 88 to 95. Saturday is day 6
  // but row 5, since the rows start with Monday.
  QTest::newRow("Saturday turns the camera off")
      << Schedule{{3, 6, 22 * kHour, kDay}} << Ranges{Cells(88, 5, 95, 5, 3)} << Schedule{{3, 6, 22 * kHour, kDay}};
  QTest::newRow("two types meet at the same second")
      << Schedule{{1, 2, 0, kHour}, {2, 2, kHour, 2 * kHour}} << Ranges{Cells(0, 1, 3, 1, 1), Cells(4, 1, 7, 1, 2)}
      << Schedule{{1, 2, 0, kHour}, {2, 2, kHour, 2 * kHour}};
  // The grid keeps only a type per cell, so the boundary between two equal neighbours is lost and
  // one interval comes back.
  QTest::newRow("equal neighbours merge") << Schedule{{1, 3, 0, kHour}, {1, 3, kHour, 2 * kHour}}
                                          << Ranges{Cells(0, 2, 7, 2, 1)} << Schedule{{1, 3, 0, 2 * kHour}};
  // Only the cells count: begin 1000 and end 950 both fall into cell 1, which is painted and
  // returns as 900 to 1800.
  QTest::newRow("an end before the begin in the same cell fills it")
      << Schedule{{1, 4, 1000, 950}} << Ranges{Cells(1, 3, 1, 3, 1)} << Schedule{{1, 4, 900, 1800}};
  // Here the begin is in cell 4 and the end in cell 0, so there is no cell between them to paint.
  QTest::newRow("an end before the begin across cells is skipped")
      << Schedule{{1, 4, kHour, 100}} << Ranges{} << Schedule{};
  QTest::newRow("the fourth action is shown and kept")
      << Schedule{{4, 5, 0, 900}} << Ranges{Cells(0, 4, 0, 4, 4)} << Schedule{{4, 5, 0, 900}};
  QTest::newRow("other actions and days are skipped")
      << Schedule{{0, 1, 0, kHour}, {5, 1, 0, kHour}, {1, 7, 0, kHour}, {1, -1, 0, kHour}} << Ranges{} << Schedule{};
  // 86400 / 900 is 96, one past the last column, so nothing can be painted.
  QTest::newRow("a begin at midnight's end is skipped") << Schedule{{1, 1, kDay, kDay}} << Ranges{} << Schedule{};
  QTest::newRow("an end past midnight is skipped") << Schedule{{1, 1, 0, kDay + 1}} << Ranges{} << Schedule{};
  // A negative begin drops the whole interval, even the first one, whose second half lies within
  // the day.
  QTest::newRow("negative seconds are skipped")
      << Schedule{{1, 1, -900, 900}, {1, 2, -1800, -100}} << Ranges{} << Schedule{};
  // The two overlap from one to two hours. The second type takes those cells, so the first
  // interval comes back shortened to its first hour.
  QTest::newRow("a later interval paints over an earlier one")
      << Schedule{{1, 1, 0, 2 * kHour}, {2, 1, kHour, 3 * kHour}} << Ranges{Cells(0, 0, 7, 0, 1), Cells(4, 0, 11, 0, 2)}
      << Schedule{{1, 1, 0, kHour}, {2, 1, kHour, 3 * kHour}};
  QTest::newRow("an empty schedule") << Schedule{} << Ranges{} << Schedule{};
}

void ScheduleEditorTest::SchedulesThroughTheGrid() {
  QFETCH(Schedule, schedule);
  QFETCH(Ranges, painted);
  QFETCH(Schedule, back);
  ScheduleModel model(3, 3);
  // The model starts with another size, a selection and a hover. Loading must clear all three,
  // because old cell positions would mean nothing in the new grid.
  model.BeginSelection(Cells(0, 0, 0, 0, 1));
  model.SetHover(Cells(1, 1, 1, 1, 0));

  model.FromDayIntervals(schedule, 96);
  QCOMPARE(model.Width(), 96u);
  QCOMPARE(model.Height(), 7u);
  QVERIFY(!model.HasSelection());
  QVERIFY(!model.HasHover());
  CompareCells(model, painted);

  // The caller's set is replaced, not added to.
  Schedule out{{2, 3, 0, 10}};
  model.ToDayIntervals(out);
  QCOMPARE(out, back);
}

void ScheduleEditorTest::GridsWithoutCellsOrWithOtherValues() {
  ScheduleModel model(96, 7);
  // Zero cells a day must not end in a division by zero. The width becomes 0, and converting back
  // then empties the set, although it held an interval.
  model.FromDayIntervals({{1, 1, 0, kHour}}, 0);
  QCOMPARE(model.Width(), 0u);
  Schedule out{{1, 1, 0, kHour}};
  model.ToDayIntervals(out);
  QVERIFY(out.empty());

  // More cells than a day has seconds would make a cell shorter than one second. The call has to
  // cope with that, and the resize after it must leave a blank grid of the normal size.
  model.FromDayIntervals({{1, 1, 0, kHour}}, 86401);
  model.Resize(96, 7);
  // 7 lies beyond the types used in this test's tables. Its cell is not dropped on the way back
  // but becomes an interval with action 0, here on Sunday's first quarter hour.
  model.SetValue(0, 6, static_cast<ScheduleModel::RecordType_t>(7));
  model.ToDayIntervals(out);
  QCOMPARE(out, (Schedule{{0, 0, 0, 900}}));
}

// Points are relative to the grid's corner, not to the widget. The snapped cell is clamped to the
// grid in any case, and only the returned flag tells whether the point was inside. The type in the
// expected range is not compared.
void ScheduleEditorTest::Snapping_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<QPoint>("point");
  QTest::addColumn<Range>("range");
  QTest::addColumn<bool>("inside");
  // The editor's cells are 10 x 40 pixels: the grid is 960 x 280.
  QTest::newRow("mode 0, one cell") << 0 << QPoint(55, 41) << Cells(5, 1, 5, 1, 0) << true;
  // Column 55 / 10 = 5 belongs to the pair 4 and 5. Pairs start at even columns, so the next row,
  // in column 4, gives the same range.
  QTest::newRow("mode 1, half hour") << 1 << QPoint(55, 41) << Cells(4, 1, 5, 1, 0) << true;
  QTest::newRow("mode 1, even column") << 1 << QPoint(45, 41) << Cells(4, 1, 5, 1, 0) << true;
  QTest::newRow("mode 2, hour") << 2 << QPoint(55, 41) << Cells(4, 1, 7, 1, 0) << true;
  QTest::newRow("mode 3, hour") << 3 << QPoint(79, 279) << Cells(4, 6, 7, 6, 0) << true;
  QTest::newRow("the first pixel") << 0 << QPoint(1, 1) << Cells(0, 0, 0, 0, 0) << true;
  // The pixels at 0 carry the border line and count as outside, although the cell next to them is
  // still returned.
  QTest::newRow("the grid's edge line") << 0 << QPoint(0, 100) << Cells(0, 2, 0, 2, 0) << false;
  QTest::newRow("left and above") << 2 << QPoint(-30, -30) << Cells(0, 0, 3, 0, 0) << false;
  QTest::newRow("right of the grid") << 0 << QPoint(960, 100) << Cells(95, 2, 95, 2, 0) << false;
  QTest::newRow("below the grid") << 1 << QPoint(959, 280) << Cells(94, 6, 95, 6, 0) << false;
  // Clamped to column 95 first and widened to its hour afterwards, which gives 92 to 95.
  QTest::newRow("far below and right") << 2 << QPoint(5000, 5000) << Cells(92, 6, 95, 6, 0) << false;
}

void ScheduleEditorTest::Snapping() {
  QFETCH(int, mode);
  QFETCH(QPoint, point);
  QFETCH(Range, range);
  QFETCH(bool, inside);
  ScheduleCanvas canvas;
  canvas.SetGridDisplayMode(mode);
  // Filled with values no row expects, so the comparison fails if the call leaves the coordinates
  // untouched, even for points outside the grid.
  Range snapped = Cells(9, 9, 9, 9, 2);
  QCOMPARE(canvas.SnapToGrid(point.x(), point.y(), &snapped), inside);
  QCOMPARE(std::make_tuple(snapped.x1, snapped.y1, snapped.x2, snapped.y2),
           std::make_tuple(range.x1, range.y1, range.x2, range.y2));
  QCOMPARE(static_cast<int>(snapped.type), 2);  // left as the caller set it
}

// Each row paints the before ranges, runs the steps and expects the grid to equal the after ranges
// painted onto an empty one. Rows that set no type rely on the canvas starting with type 1.
void ScheduleEditorTest::Mouse_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<Ranges>("before");
  QTest::addColumn<std::vector<Step>>("steps");
  QTest::addColumn<Ranges>("after");

  const Ranges none;
  QTest::newRow("mode 2: a click paints the hour")
      << 2 << none << std::vector<Step>{Press(5, 0), Release(5, 0)} << Ranges{Cells(4, 0, 7, 0, 1)};
  QTest::newRow("mode 1: a click paints the half hour")
      << 1 << none << std::vector<Step>{Press(5, 0), Release(5, 0)} << Ranges{Cells(4, 0, 5, 0, 1)};
  QTest::newRow("mode 0: a click paints one cell")
      << 0 << none << std::vector<Step>{Press(5, 0), Release(5, 0)} << Ranges{Cells(5, 0, 5, 0, 1)};
  QTest::newRow("a drag paints its rectangle")
      << 0 << none << std::vector<Step>{SetType(2), Press(2, 1), Move(6, 2), Move(10, 3), Release(10, 3)}
      << Ranges{Cells(2, 1, 10, 3, 2)};
  // Each end snaps to its own hour before the box is formed: column 21 gives 20 to 23 and column 5
  // gives 4 to 7, so columns 4 to 23 are painted.
  QTest::newRow("a drag up and left in mode 2")
      << 2 << none << std::vector<Step>{Press(21, 4), Move(5, 2), Release(5, 2)} << Ranges{Cells(4, 2, 23, 4, 1)};
  QTest::newRow("a drag past the bottom-right edge reaches the edge cells")
      << 2 << none << std::vector<Step>{Press(90, 5), MoveTo(kFarBottomRight), ReleaseAt(kFarBottomRight)}
      << Ranges{Cells(88, 5, 95, 6, 1)};
  QTest::newRow("a drag past the top-left corner reaches the corner")
      << 0 << none << std::vector<Step>{Press(3, 2), MoveTo(kFarTopLeft), ReleaseAt(kFarTopLeft)}
      << Ranges{Cells(0, 0, 3, 2, 1)};
  QTest::newRow("a press outside the grid starts at the nearest cell")
      << 0 << none
      << std::vector<Step>{{Step::kPress, kFarTopLeft, true, Qt::LeftButton, Qt::LeftButton, 0},
                           Move(1, 1),
                           Release(1, 1)}
      << Ranges{Cells(0, 0, 1, 1, 1)};
  // The type is fixed by the press; changing it during the drag affects only the next one.
  QTest::newRow("the type at the press is painted")
      << 0 << none << std::vector<Step>{Press(0, 0), SetType(2), Move(1, 0), Release(1, 0)}
      << Ranges{Cells(0, 0, 1, 0, 1)};
  // The release of the right button ends the selection without painting. The release of the left
  // button that follows must find nothing left to commit.
  QTest::newRow("another button's release discards the drag")
      << 0 << none
      << std::vector<Step>{Press(5, 0), Move(8, 1), Release(8, 1, Qt::RightButton, Qt::LeftButton), Release(8, 1)}
      << none;
  QTest::newRow("the right button paints nothing")
      << 2 << none << std::vector<Step>{Press(5, 0, Qt::RightButton), Release(5, 0, Qt::RightButton)} << none;
  QTest::newRow("moves without a press paint nothing")
      << 0 << none << std::vector<Step>{Move(5, 0, Qt::NoButton), Move(9, 3, Qt::NoButton), Release(9, 3)} << none;
  // Type 0 is painted like any other and erases what was there. Columns 5 and 9 snap to hours 1
  // and 2, so 4 to 11 are cleared on both days.
  QTest::newRow("disable recording clears cells")
      << 2 << Ranges{Cells(0, 0, 95, 1, 2)} << std::vector<Step>{SetType(0), Press(5, 0), Move(9, 1), Release(9, 1)}
      << Ranges{Cells(0, 0, 95, 1, 2), Cells(4, 0, 11, 1, 0)};
  QTest::newRow("mode 3 ignores the mouse")
      << 3 << none << std::vector<Step>{Press(5, 0), Move(9, 3), Release(9, 3)} << none;
  QTest::newRow("a second drag adds to the first")
      << 0 << none << std::vector<Step>{Press(0, 0), Release(0, 0), SetType(3), Press(0, 6), Move(1, 6), Release(1, 6)}
      << Ranges{Cells(0, 0, 0, 0, 1), Cells(0, 6, 1, 6, 3)};
}

void ScheduleEditorTest::Mouse() {
  QFETCH(int, mode);
  QFETCH(Ranges, before);
  QFETCH(std::vector<Step>, steps);
  QFETCH(Ranges, after);
  ScheduleCanvas canvas;
  // At its minimum size the canvas has no spare room, so the grid sits at the fixed margins.
  canvas.resize(canvas.minimumSize());
  canvas.SetGridDisplayMode(mode);
  for (const Range& range : before) canvas.Model().FillRange(range);

  Run(canvas, steps);
  // Holds for discarded and ignored drags as well: no row may leave a selection that a later
  // release could still paint.
  QVERIFY(!canvas.Model().HasSelection());
  CompareCells(canvas.Model(), after);
}

void ScheduleEditorTest::TheHoverFollowsThePointerInsideTheGrid() {
  ScheduleCanvas canvas;
  canvas.resize(1200, 500);  // larger than its minimum: the grid is centred
  canvas.SetGridDisplayMode(1);
  Range hover;

  Run(canvas, {Move(5, 2, Qt::NoButton)});
  QVERIFY(canvas.Model().GetHover(hover));
  QCOMPARE(std::make_tuple(hover.x1, hover.y1, hover.x2, hover.y2, static_cast<int>(hover.type)),
           std::make_tuple(std::size_t{4}, std::size_t{2}, std::size_t{5}, std::size_t{2}, 0));
  QVERIFY(!canvas.Model().HasSelection());

  // The margin left of the grid is outside it.
  Run(canvas, {MoveTo(GridOrigin(canvas) + QPoint(-10, 100), Qt::NoButton)});
  QVERIFY(!canvas.Model().HasHover());

  // A drag leaving the grid keeps selecting while the hover goes.
  Run(canvas, {Move(7, 3, Qt::NoButton), Press(7, 3)});
  // Pressing does not end the hover; while the pointer is inside the grid, both are kept and
  // shown.
  QVERIFY(canvas.Model().HasHover());
  // The hover disappears outside the grid, but the selection is clamped to it: from the pair 6 and
  // 7 of row 3 to column 95 and row 6.
  Run(canvas, {MoveTo(kFarBottomRight)});
  QVERIFY(!canvas.Model().HasHover());
  Range selection;
  QVERIFY(canvas.Model().GetSelection(selection));
  QCOMPARE(std::make_tuple(selection.x1, selection.y1, selection.x2, selection.y2),
           std::make_tuple(std::size_t{6}, std::size_t{3}, std::size_t{95}, std::size_t{6}));

  // Loading a schedule clears both.
  canvas.Model().FromDayIntervals({}, 96);
  QVERIFY(!canvas.Model().HasSelection());
  QVERIFY(!canvas.Model().HasHover());
}

// Cells keep an inset to their group's neighbours; a group reads as one block.
void ScheduleEditorTest::CellsArePaintedInTheirTypesColourAsGroups() {
  ScheduleCanvas canvas;
  canvas.resize(canvas.minimumSize());
  // 96 cells of 10 pixels plus two margins of 50, and 7 rows of 40 pixels plus two margins of 30.
  QCOMPARE(canvas.minimumSize(), QSize(1060, 340));
  canvas.SetGridDisplayMode(0);
  // Indexed by type minus one, since type 0 is left blank.
  const Qt::GlobalColor colours[] = {Qt::darkGreen, Qt::red, Qt::darkGray, Qt::lightGray};
  for (int type = 1; type <= 4; ++type) {
    // Each type goes into the column with its own number, so the four cells are neighbours and the
    // white inset between them can be checked.
    canvas.Model().SetValue(static_cast<std::size_t>(type), 0, static_cast<ScheduleModel::RecordType_t>(type));
  }
  canvas.Model().FillRange(Cells(8, 1, 11, 1, 2));

  QImage image = canvas.grab().toImage();
  // Holds the image by reference, so after the second grab further down the same lambda reads the
  // new picture.
  const auto at = [&image, &canvas](int x, int y) { return QColor(image.pixel(GridOrigin(canvas) + QPoint(x, y))); };
  for (int type = 1; type <= 4; ++type) {
    QCOMPARE(at(type * 10 + 5, 20), QColor(colours[type - 1]));
    QCOMPARE(at(type * 10 + 1, 20), QColor(Qt::white));  // the inset on the left
    QCOMPARE(at(type * 10 + 5, 1), QColor(Qt::white));   // and above
  }
  QCOMPARE(at(5, 20), QColor(Qt::white));  // type 0 is not drawn
  // Mode 0 draws the hour of cells 8..11 as four blocks, mode 2 as one.
  QCOMPARE(at(89, 60), QColor(Qt::white));

  canvas.SetGridDisplayMode(2);
  image = canvas.grab().toImage();
  // Pixel 89 is the right edge of cell 8, white in mode 0 because of the inset. In mode 2 the hour
  // is one block, so it is filled there and white only near the block's ends, at 81 and 119.
  QCOMPARE(at(89, 60), QColor(Qt::red));
  QCOMPARE(at(110, 60), QColor(Qt::red));
  QCOMPARE(at(81, 60), QColor(Qt::white));
  QCOMPARE(at(119, 60), QColor(Qt::white));
}

namespace {

// Pixels of a rectangle that are mostly blue, as highlighted labels are.
int BluePixels(const QImage& image, const QRect& rect) {
  int count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor c(image.pixel(x, y));
      // Text is drawn with smoothed edges, so a pixel counts when blue clearly outweighs red and
      // green. Callers ask only for some or none, because the exact number depends on the font.
      if (c.blue() > c.red() + 60 && c.blue() > c.green() + 60) ++count;
    }
  }
  return count;
}

}  // namespace

void ScheduleEditorTest::ADragAndTheHoverAreShownOverTheGrid() {
  ScheduleCanvas canvas;
  canvas.resize(canvas.minimumSize());
  // Hover over cell 5 of Tuesday, then drag from there to cell 6 of Wednesday
  // without releasing: mode 2 shows hours 1 and 2 (hour labels 1..2) and the
  // rows of Tuesday and Wednesday.
  Run(canvas, {Move(5, 1, Qt::NoButton), Press(5, 1), Move(6, 2)});
  const QImage image = canvas.grab().toImage();
  const QPoint o = GridOrigin(canvas);
  const auto at = [&image, o](int x, int y) { return QColor(image.pixel(o + QPoint(x, y))); };

  // The selection in its type's colour, seen through.
  const QColor selected = at(45, 100);
  // The pure colour, dark green, has no red at all. A red part above 60 therefore proves that the
  // white grid shows through.
  QVERIFY2(selected.green() > selected.red() + 30 && selected.red() > 60, qPrintable(selected.name()));
  QCOMPARE(static_cast<int>(canvas.Model().Value(5, 1)), 0);  // not painted before the release
  // The hover's cross: its columns over the whole height, grey.
  const QColor cross = at(45, 260);
  QVERIFY2(cross.red() == cross.green() && cross.green() == cross.blue() && cross.red() < 255,
           qPrintable(cross.name()));
  QCOMPARE(at(205, 260), QColor(Qt::white));

  // Hour labels above the grid: 1 and 2 highlighted, 5 not; day labels left of
  // it: Tuesday and Wednesday, not Monday.
  const auto hourLabel = [o](int hour) { return QRect(o.x() + 40 * hour - 20, o.y() - 45, 40, 40); };
  QVERIFY(BluePixels(image, hourLabel(1)) > 0);
  QVERIFY(BluePixels(image, hourLabel(2)) > 0);
  QCOMPARE(BluePixels(image, hourLabel(5)), 0);
  const auto dayLabel = [o](int row) { return QRect(o.x() - 85, o.y() + 40 * row, 80, 40); };
  QVERIFY(BluePixels(image, dayLabel(1)) > 0);
  QVERIFY(BluePixels(image, dayLabel(2)) > 0);
  QCOMPARE(BluePixels(image, dayLabel(0)), 0);
}

void ScheduleEditorTest::TheDialogsButtonsSetModeAndType() {
  ScheduleSetupDialog dialog;
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Scheduled recording settings"));
  QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
  auto* canvas = dialog.findChild<ScheduleCanvas*>(QStringLiteral("canvasGB"));
  QVERIFY(canvas != nullptr);
  QCOMPARE(canvas->GridDisplayMode(), 2);
  QCOMPARE(static_cast<int>(canvas->RecordType()), 1);
  // isHidden() reports an explicit hide, so it can be checked although the dialog was never shown.
  QVERIFY(dialog.findChild<QAbstractButton*>(QStringLiteral("recTypeCameraOff"))->isHidden());

  // The order is deliberate: the dialog starts in mode 2 and each click selects a mode other than
  // the current one, so a dead button cannot pass. The types below follow the same idea, starting
  // from 1.
  const std::pair<const char*, int> modes[] = {{"gridMode15", 0}, {"gridMode30", 1}, {"gridMode60", 2}};
  for (const auto& [button, mode] : modes) {
    dialog.findChild<QAbstractButton*>(QLatin1String(button))->click();
    QCOMPARE(canvas->GridDisplayMode(), mode);
  }
  const std::pair<const char*, int> types[] = {{"recTypeCont", 2}, {"recTypeNone", 0}, {"recTypeMotion", 1}};
  for (const auto& [button, type] : types) {
    dialog.findChild<QAbstractButton*>(QLatin1String(button))->click();
    QCOMPARE(static_cast<int>(canvas->RecordType()), type);
  }
}

void ScheduleEditorTest::TheDialogEditsAndGivesBackTheSchedule() {
  ScheduleSetupDialog dialog;
  auto* canvas = dialog.findChild<ScheduleCanvas*>(QStringLiteral("canvasGB"));
  // Camera off cannot be painted here but is shown and kept.
  dialog.SetSchedule({{3, 1, 0, kDay}, {1, 0, 0, kHour}});
  QCOMPARE(static_cast<int>(canvas->Model().Value(50, 0)), 3);
  dialog.findChild<QAbstractButton*>(QStringLiteral("gridMode15"))->click();
  dialog.findChild<QAbstractButton*>(QStringLiteral("recTypeCont"))->click();
  // Cells 10 and 11 of Sunday cover 10 * 900 = 9000 to 12 * 900 = 10800, the interval expected
  // below with type 2.
  Run(*canvas, {Press(10, 6), Move(11, 6), Release(11, 6)});
  dialog.findChild<QAbstractButton*>(QStringLiteral("recTypeNone"))->click();
  // Clears only Sunday's first cell, so the interval loaded as 0 to 3600 comes back as 900 to
  // 3600.
  Run(*canvas, {Press(0, 6), Release(0, 6)});

  Schedule out{{2, 4, 0, 900}};
  dialog.GetSchedule(out);
  QCOMPARE(out, (Schedule{{3, 1, 0, kDay}, {1, 0, 900, kHour}, {2, 0, 9000, 10800}}));

  // Loading an empty schedule must wipe the earlier edits, not merge with them.
  dialog.SetSchedule({});
  dialog.GetSchedule(out);
  QVERIFY(out.empty());
}

void ScheduleEditorTest::TheDialogFitsTheSmallestScreen() {
  ScheduleSetupDialog dialog;
  dialog.show();
  // The frame's size is reliable only once the window is actually on the screen, so the
  // measurement has to wait for that.
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  const QSize size = dialog.frameGeometry().size();
  QVERIFY2(size.width() <= 1024 && size.height() <= 768,
           qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
}

void ScheduleEditorTest::TheScheduleTabShowsAReadOnlyGrid() {
  SchedulePage page;
  auto* canvas = page.findChild<ScheduleCanvas*>();
  QVERIFY(canvas != nullptr);
  QCOMPARE(canvas->GridDisplayMode(), 3);
  // 25-pixel margins around 96 cells of 5 x 25 pixels.
  QCOMPARE(canvas->minimumSize(), QSize(96 * 5 + 50, 7 * 25 + 50));
  Range snapped;
  // With cells of 5 x 25 pixels, 24 / 5 is column 4 and 26 / 25 is row 1. Mode 3 widens the column
  // to its hour, 4 to 7.
  QVERIFY(canvas->SnapToGrid(24, 26, &snapped));
  QCOMPARE(std::make_tuple(snapped.x1, snapped.x2, snapped.y1),
           std::make_tuple(std::size_t{4}, std::size_t{7}, std::size_t{1}));

  const Schedule schedule{{1, 1, 0, kHour}, {2, 0, 12 * kHour, kDay}};
  trovix::Settings record;
  record.detector.schedule = schedule;
  record.detector.recordType = kRecordBySchedule;
  page.Load(record);
  // Saves into a fresh record each time, so the schedule compared comes from the page and not from
  // the record it was loaded from.
  const auto saved = [&page] {
    trovix::Settings back;
    page.Save(back);
    return back.detector.schedule;
  };
  QCOMPARE(saved(), schedule);
  CompareCells(canvas->Model(), {Cells(0, 0, 3, 0, 1), Cells(48, 6, 95, 6, 2)});

  // Insets of 2 pixels around each hour's block.
  canvas->resize(canvas->minimumSize());
  const QImage image = canvas->grab().toImage();
  const auto at = [&image](int x, int y) { return QColor(image.pixel(QPoint(25, 25) + QPoint(x, y))); };
  // The first hour is 20 x 25 pixels. Its fill begins at pixel 2, so 2,2 is coloured while 1,12
  // and 10,1 are still inset. Pixel 21 already belongs to the next hour, which is not scheduled.
  QCOMPARE(at(10, 12), QColor(Qt::darkGreen));
  QCOMPARE(at(2, 2), QColor(Qt::darkGreen));
  QCOMPARE(at(1, 12), QColor(Qt::white));
  QCOMPARE(at(10, 1), QColor(Qt::white));
  QCOMPARE(at(21, 12), QColor(Qt::white));

  // Read-only: the mouse changes nothing.
  const QPoint cell = QPoint(25, 25) + QPoint(30, 12);
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, cell, canvas->mapToGlobal(cell), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
  }
  QVERIFY(!canvas->Model().HasHover());
  CompareCells(canvas->Model(), {Cells(0, 0, 3, 0, 1), Cells(48, 6, 95, 6, 2)});
  // The page must also save what it loaded, so opening the tab and clicking on its grid cannot
  // alter the record.
  QCOMPARE(saved(), schedule);
}

TROVIX_QTEST_MAIN(ScheduleEditorTest)
#include "schedule_editor_test.moc"

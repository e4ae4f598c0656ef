// The Schedule tab in the real dialog, offscreen: the warning that follows
// the recording mode (never for a DVR/NVR), the grid no click changes, and
// the schedule editor accepted or cancelled, with the stretches where a
// DVR's channels differ kept.
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "camerasettings/widgets/ScheduleCanvas.h"
#include "camerasettings/widgets/SchedulePage.h"
#include "camerasettings/widgets/ScheduleSetupDialog.h"
#include "config_schema/camera_schedules.h"
#include "modal_answerer.h"
#include "pages_test_util.h"
#include "qtest_main.h"

using namespace trovix;

using namespace pages_test;
using test_support::ModalAnswer;

namespace {

using Schedule = std::set<utils::DayInterval>;
constexpr int kHour = 3600;
constexpr int kDay = utils::kSecondsPerDay;
const QString kWarning =
    QStringLiteral("Settings on this page take effect only when the recording mode is <b>by schedule</b>.");

// Members are built in declaration order: the dialog takes `app`, so `app` must stand before it,
// and `page` and `canvas` are looked up in the finished dialog. Only then does the constructor
// body load the record. The pointers belong to the dialog's widget tree and must not be deleted
// here.
struct Loaded {
  explicit Loaded(const trovix::Settings& record) { dialog.SetSettings(record); }
  // The dialog is never shown, so `isVisible()` would be false for each widget.
  // `isVisibleTo(page)` tells instead whether the widget would appear if the page did.
  bool Shown(const char* name) const { return Child<QWidget>(*page, name)->isVisibleTo(page); }

  trovix::ApplicationSettings app = WithArchives();
  DeviceSettingsDialog dialog{app};
  SchedulePage* page = dialog.findChild<SchedulePage*>();
  ScheduleCanvas* canvas = Child<ScheduleCanvas>(*page, "schedulePreviewWidget");
};

// `sendEvent` delivers at once, so a check may follow directly. `held` is the button state after
// the event, as Qt has it: the left button for a press or a drag, none for the release. A move
// names no button as its cause.
void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
  QMouseEvent event(type, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

// Qt Test runs each private slot as a test of its own, and each builds its own dialog, so no state
// passes between them.
class SchedulePageTest : public QObject {
  Q_OBJECT

 private slots:
  void TheWarningFollowsTheRecordingMode();
  void ADvrShowsNeitherWarningNorHint();
  void NoClickChangesTheGrid();
  void TheEditorChangesTheScheduleOnlyWhenAccepted();
  void MixedStretchesReachTheEditorAndAreKept();
  void TheHintLinksToTheRecordingTab();
  void TheLegend();
};

void SchedulePageTest::TheWarningFollowsTheRecordingMode() {
  trovix::Settings camera = IpCamera();
  camera.detector.recordType = trovix::kRecordBySchedule;
  Loaded loaded(camera);
  QVERIFY(!loaded.Shown("warnLabel") && !loaded.Shown("warnLabelIcon"));
  QVERIFY(loaded.Shown("scheduleHintLabel") && loaded.Shown("scheduleHintLine"));

  // Another mode on the Recording tab: the warning at once.
  Child<QRadioButton>(loaded.dialog, "recContRB")->setChecked(true);
  // `setChecked` emits `toggled` but not `clicked`, so the warning has to follow the button's
  // state and not just a user's click.
  QVERIFY(loaded.Shown("warnLabel") && loaded.Shown("warnLabelIcon"));
  auto* warning = Child<QLabel>(*loaded.page, "warnLabel");
  QCOMPARE(warning->text(), kWarning);
  QCOMPARE(warning->margin(), 5);
  QCOMPARE(Child<QLabel>(*loaded.page, "warnLabelIcon")->pixmap(Qt::ReturnByValue).size(), QSize(16, 16));
  Child<QRadioButton>(loaded.dialog, "recScheduleRB")->setChecked(true);
  QVERIFY(!loaded.Shown("warnLabel"));

  // In a second dialog the warning has to come from loading the record alone, with no button
  // touched.
  camera.detector.recordType = trovix::kRecordOnDetector;
  Loaded detector(camera);
  QVERIFY(detector.Shown("warnLabel"));
}

void SchedulePageTest::ADvrShowsNeitherWarningNorHint() {
  for (const int mode : {0, 2, 4}) {
    trovix::Settings dvr = Dvr();
    dvr.detector.recordType = mode;
    Loaded loaded(dvr);
    // The mode is the failure message, since the same check runs for three of them.
    QVERIFY2(!loaded.Shown("warnLabel") && !loaded.Shown("warnLabelIcon"), qPrintable(QString::number(mode)));
    QVERIFY(!loaded.Shown("scheduleHintLabel") && !loaded.Shown("scheduleHintLine"));
    // Switching the mode by hand after loading must not bring the warning up either.
    Child<QRadioButton>(loaded.dialog, "recContRB")->setChecked(true);
    QVERIFY(!loaded.Shown("warnLabel"));
  }
}

void SchedulePageTest::NoClickChangesTheGrid() {
  trovix::Settings camera = IpCamera();
  // An interval is type, day (1 is Monday), start and end in seconds. The grid's `Value(cell,
  // day)` counts quarter hours and days from 0, so `Value(0, 0)` is Monday 0:00, in the first
  // interval, and gives 2.
  const Schedule schedule{{2, 1, 0, 8 * kHour}, {1, 1, 8 * kHour, kDay}};
  camera.detector.schedule = schedule;
  Loaded loaded(camera);
  // The mouse positions below are fixed pixels, so the canvas needs a known size. They all lie
  // inside the minimum size that `TheLegend` checks.
  loaded.canvas->resize(loaded.canvas->minimumSize());
  QCOMPARE(static_cast<int>(loaded.canvas->Model().Value(0, 0)), 2);
  // A drag across Monday and Tuesday morning, then a click on Sunday.
  Mouse(loaded.canvas, QEvent::MouseButtonPress, QPoint(30, 30), Qt::LeftButton);
  Mouse(loaded.canvas, QEvent::MouseMove, QPoint(200, 60), Qt::LeftButton);
  Mouse(loaded.canvas, QEvent::MouseButtonRelease, QPoint(200, 60), Qt::NoButton);
  Mouse(loaded.canvas, QEvent::MouseButtonPress, QPoint(40, 190), Qt::LeftButton);
  Mouse(loaded.canvas, QEvent::MouseButtonRelease, QPoint(40, 190), Qt::NoButton);
  QCOMPARE(static_cast<int>(loaded.canvas->Model().Value(0, 0)), 2);
  // Cell 40 is 10:00 and day 1 is Tuesday, for which the schedule has no interval, so it must
  // still be 0.
  QCOMPARE(static_cast<int>(loaded.canvas->Model().Value(40, 1)), 0);
  QCOMPARE(Saved(*loaded.page).detector.schedule, schedule);
}

void SchedulePageTest::TheEditorChangesTheScheduleOnlyWhenAccepted() {
  trovix::Settings camera = IpCamera();
  // Not on the editor's quarter hours: kept as it is until the editor is
  // accepted.
  const Schedule schedule{{2, 3, 100, 7300}};
  camera.detector.schedule = schedule;
  Loaded loaded(camera);
  auto* edit = Child<QPushButton>(*loaded.page, "scheduleEditButton");
  QCOMPARE(edit->text(), QStringLiteral("Edit..."));

  test_support::ModalAnswerer answerer;
  // The answer is queued before the click, because the results are checked as soon as `click()`
  // returns.
  answerer.Enqueue(ModalAnswer::Reject());
  edit->click();
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].className, QStringLiteral("trovix::ScheduleSetupDialog"));
  // After a cancel the odd bounds 100 and 7300 must come back unrounded, both from the page alone
  // and from the whole dialog.
  QCOMPARE(Saved(*loaded.page).detector.schedule, schedule);
  QCOMPARE(loaded.dialog.GetSettings().detector.schedule, schedule);

  // The user paints Wednesday 3:00-4:00 continuous too, and accepts: the
  // schedule becomes the editor's quarter hours.
  answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
    auto* grid = dialog->findChild<ScheduleCanvas*>();
    // Four quarter hours make an hour, so cells 12 to 15 are 3:00 to 4:00, and day 2 is Wednesday,
    // which an interval calls day 3.
    for (std::size_t cell = 12; cell < 16; ++cell) {
      grid->Model().SetValue(cell, 2, static_cast<ScheduleModel::RecordType_t>(2));
    }
    dialog->accept();
  }));
  edit->click();
  // Partly covered cells count as whole ones. The start 100 lies in cell 0 and becomes 0; the end
  // 7300 lies in cell 8, which runs from 7200 to 8100, and becomes 8100, or 2:15. The painted hour
  // stays a separate interval.
  const Schedule edited{{2, 3, 0, 2 * kHour + 900}, {2, 3, 3 * kHour, 4 * kHour}};
  QCOMPARE(Saved(*loaded.page).detector.schedule, edited);
  QCOMPARE(loaded.dialog.GetSettings().detector.schedule, edited);
  QCOMPARE(static_cast<int>(loaded.canvas->Model().Value(12, 2)), 2);
  // Cell 10 is 2:30, in the gap between the two intervals.
  QCOMPARE(static_cast<int>(loaded.canvas->Model().Value(10, 2)), 0);
}

void SchedulePageTest::MixedStretchesReachTheEditorAndAreKept() {
  trovix::Settings dvr = Dvr();
  // Monday 8:00-12:00 differs between the channels.
  Schedule schedule;
  utils::MakeWeekSchedule(1, schedule);
  // The whole Monday goes out first, so that the three pieces put in next don't overlap it.
  schedule.erase(utils::DayInterval(1, 1, 0, kDay));
  schedule.insert({{1, 1, 0, 8 * kHour}, {4, 1, 8 * kHour, 12 * kHour}, {1, 1, 12 * kHour, kDay}});
  dvr.detector.schedule = schedule;
  Loaded loaded(dvr);
  // Cell 32 is 8:00, the first of the mixed stretch; type 4 marks where the channels differ.
  QCOMPARE(static_cast<int>(loaded.canvas->Model().Value(32, 0)), 4);

  test_support::ModalAnswerer answerer;
  // No cell has this value, so the comparison below also fails if the editor never opened.
  int cellsSeen = -1;
  answerer.Enqueue(ModalAnswer::Call([&cellsSeen](QDialog* dialog) {
    // Cell 47 is 11:45, the last of the mixed stretch.
    cellsSeen = static_cast<int>(dialog->findChild<ScheduleCanvas*>()->Model().Value(47, 0));
    dialog->accept();
  }));
  Child<QPushButton>(*loaded.page, "scheduleEditButton")->click();
  QCOMPARE(cellsSeen, 4);
  // Accepting without an edit gives back the same set, because 8:00 and 12:00 are already cell
  // bounds (32 and 48) and nothing is rounded.
  QCOMPARE(Saved(*loaded.page).detector.schedule, schedule);
}

void SchedulePageTest::TheHintLinksToTheRecordingTab() {
  Loaded loaded(IpCamera());
  // Starting on the Schedule tab makes sure that the link, and not the tab shown at first, leads
  // to Recording.
  QVERIFY(ShowTab(loaded.dialog, QStringLiteral("Schedule")));
  emit Child<QLabel>(*loaded.page, "scheduleHintLabel")->linkActivated(QStringLiteral("tab.Recording"));
  auto* tabs = Child<QTabWidget>(loaded.dialog, "tabPages");
  QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Recording"));
}

// The three kinds of stretch the legend names, each with its picture.
void SchedulePageTest::TheLegend() {
  Loaded loaded(IpCamera());
  const std::pair<const char*, const char*> legend[] = {{"schedMdLegImgLabel", "schedMdLegLabel"},
                                                        {"schedContLegImgLabel", "schedContLegLabel"},
                                                        {"schedNoneLegImgLabel", "schedNoneLegLabel"}};
  QStringList texts;
  for (const auto& [picture, text] : legend) {
    QVERIFY2(!Child<QLabel>(*loaded.page, picture)->pixmap(Qt::ReturnByValue).isNull(), picture);
    texts << Child<QLabel>(*loaded.page, text)->text();
  }
  // The texts are compared as one list, so their order must match the rows of `legend`.
  QCOMPARE(texts, QStringList({QStringLiteral("Detector triggered"), QStringLiteral("Continuous"),
                               QStringLiteral("Disable recording")}));
  QCOMPARE(loaded.canvas->minimumSize(), QSize(530, 225));
}

TROVIX_QTEST_MAIN(SchedulePageTest)
#include "schedule_page_test.moc"

// The live event monitor: rows fed to it directly (cells, tints, offered
// events, column widths, the unknown-topic record) and sessions against the
// fake ONVIF device (what a start subscribes, rows newest first, stop,
// restart, a rejected event, destruction while monitoring).

#include <QAbstractItemView>
#include <QDateTime>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "events/EventMonitorModel.h"
#include "events/widgets/OnvifOutputWidget.h"
#include "events_test_util.h"
#include "fake_onvif_events.h"
#include "modal_answerer.h"
#include "qtest_main.h"

using onvif_utils::events::EventMessage;
using onvif_utils::events::OnvifCustomEvent;
using test_support::FakeOnvifDevice;
using test_support::FakeOnvifEvents;
using trovix::EventMonitorModel;
using trovix::OnvifOutputWidget;

namespace {

using events_test::ParseJson;

// Topics are written without the "tns1:" prefix that the fake device sends. The monitor shows and
// compares them in this short form, so one constant serves for enabled events, expected cells and
// relayed events.
constexpr char kCell[] = "RuleEngine/CellMotionDetector/Motion";
constexpr char kTamper[] = "RuleEngine/TamperDetector/Tamper";

// Builds a report with one fixed time, so a test states only what matters to it. A null operation
// leaves message.operation unset, which is different from an empty string and is what MessageCells
// uses to get "[NONE]".
EventMessage Message(const std::string& topic, onvif_utils::events::EventDataList data,
                     onvif_utils::events::EventDataList source = {}, const char* operation = "Changed") {
  EventMessage message;
  message.topic = topic;
  message.time = 1700000000;
  if (operation) message.operation = std::string(operation);
  message.data = std::move(data);
  message.source = std::move(source);
  return message;
}

QString Cell(const QAbstractItemModel& model, int row, int column) {
  return model.index(row, column).data().toString();
}

// An invalid variant means the model gives no background for the cell. Tint relies on that to tell
// an untinted row from a coloured one.
QVariant Background(const QAbstractItemModel& model, int row, int column) {
  return model.index(row, column).data(Qt::BackgroundRole);
}

// Reduces a row to one word that can be compared: "none" when the first cell has no background,
// "mixed" when a later cell differs from the first, otherwise the colour as upper-case "#RRGGBB".
// A test that expects a colour therefore also proves that the whole row carries it.
QString Tint(const QAbstractItemModel& model, int row) {
  const QVariant background = Background(model, row, 0);
  if (!background.isValid()) return QStringLiteral("none");
  for (int column = 1; column < EventMonitorModel::kColumnCount; ++column) {
    if (Background(model, row, column) != background) return QStringLiteral("mixed");
  }
  return background.value<QBrush>().color().name(QColor::HexRgb).toUpper();
}

// Monitors the fake device, watching what `configured` holds at each start.
void Start(OnvifOutputWidget& widget, const FakeOnvifDevice& device, const Json::Value& configured) {
  // The lambda keeps a reference to the caller's list, not a copy, so an edit made between two
  // starts is seen by the next one. The caller's list has to outlive the widget's use of it, so
  // the tests declare it before the widget.
  widget.SetConnectParams(events_test::CameraParams(device), [&configured] { return configured; });
  widget.SetLoopTiming(events_test::FastLoop());
  widget.Run();
}

// QIcon has no equality operator, so icons are compared through their pixels, rendered at one
// common size.
QImage IconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

// The button and the view are found by object name. Renaming them in the widget makes these
// lookups return null, and the tests dereference the result without checking.
QPushButton* PlayButton(OnvifOutputWidget& widget) { return widget.findChild<QPushButton*>(QStringLiteral("pbPlay")); }
QTreeView* View(OnvifOutputWidget& widget) { return widget.findChild<QTreeView*>(QStringLiteral("view")); }

}  // namespace

// The first tests feed rows straight into the model or the widget and need no device. The later
// ones run a whole session: the widget subscribes on the fake, the test pushes reports, and rows
// appear once the event loop has run. Each test builds its own objects, so rows and enabled events
// do not carry over.
class EventMonitorTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this after each test function, when the test's local widget is already gone. A
  // monitoring loop can outlive its widget, so it is finished here before the next test starts.
  void cleanup() { events_test::FinishLoops(); }

  // ---------------------------------------------------------------- fed directly

  void MessageCells() {
    EventMonitorModel monitor;
    const QAbstractItemModel& model = monitor.Model();
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Time"));
    QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Data"));

    monitor.AddMessage(
        Message(kCell, {{"IsMotion", "true"}}, {{"VideoSourceConfigurationToken", "vsc1"}, {"Rule", "MyRule"}}));
    QCOMPARE(model.rowCount(), 1);
    // The expected text goes through the same local-time conversion as the cell, so the test
    // passes in any time zone.
    QCOMPARE(Cell(model, 0, 0), QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("HH:mm:ss")));
    QCOMPARE(model.index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    QCOMPARE(Cell(model, 0, 1), QStringLiteral("[Changed]"));
    QCOMPARE(Cell(model, 0, 2), QString::fromLatin1(kCell));
    // Source items become "name = value" lines in the order they were given. The data column uses
    // the same form.
    QCOMPARE(Cell(model, 0, 3), QStringLiteral("VideoSourceConfigurationToken = vsc1\nRule = MyRule"));
    QCOMPARE(Cell(model, 0, 4), QStringLiteral("IsMotion = true"));

    // Without operation or items; the newer row goes on top.
    monitor.AddMessage(Message("Device/Heartbeat", {}, {}, nullptr));
    QCOMPARE(Cell(model, 0, 1), QStringLiteral("[NONE]"));
    QCOMPARE(Cell(model, 0, 3), QString());
    QCOMPARE(Cell(model, 0, 4), QString());
    QCOMPARE(Cell(model, 1, 2), QString::fromLatin1(kCell));

    // Clearing is checked with two rows present, so removing just the newest one would not pass.
    monitor.Clear();
    QCOMPARE(model.rowCount(), 0);
  }

  void TintsFollowTheEnabledEventsAndTheRowParity() {
    EventMonitorModel monitor;
    const QAbstractItemModel& model = monitor.Model();
    // The first of two events of one topic decides; an event without a data
    // item is never active.
    monitor.SetActiveEvents(
        {OnvifCustomEvent(kCell, OnvifCustomEvent::Data("IsMotion", "true"), OnvifCustomEvent::Off, {}),
         OnvifCustomEvent(kCell, OnvifCustomEvent::Data("IsMotion", "false"), OnvifCustomEvent::Off, {}),
         OnvifCustomEvent(kTamper)});
    // Rows are added in this order and each lands on top, so the row count before it decides
    // between the two shades of its colour. An even count gives #BDFBBD or #FFC0C0, an odd one
    // #CEFBCE or #FFD1D1. Reordering or inserting a row changes the expected tints after it.
    struct Row {
      EventMessage message;
      const char* tint;  // given while the row count before it is 0, 1, 2, ...
    };
    // Green means active, red means enabled but not active. "1" counts as "true", while "TRUE"
    // does not. In the fifth row the first IsMotion item decides, so the matching second one does
    // not turn the row green. The tamper event has no data item and stays red even with "true". A
    // topic that is not enabled gets no tint.
    const std::vector<Row> rows = {
        {Message(kCell, {{"IsMotion", "true"}}), "#BDFBBD"},
        {Message(kCell, {{"IsMotion", "1"}}), "#CEFBCE"},
        {Message(kCell, {{"IsMotion", "false"}}), "#FFC0C0"},
        {Message(kCell, {{"Other", "true"}}), "#FFD1D1"},
        {Message(kCell, {{"IsMotion", "TRUE"}, {"IsMotion", "true"}}), "#FFC0C0"},
        {Message(kTamper, {{"IsTamper", "true"}}), "#FFD1D1"},
        {Message("Device/Trigger/DigitalInput", {{"LogicalState", "true"}}), "none"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The new row is always row 0, so the tint is read there straight after adding, before the
      // next message pushes it down.
      monitor.AddMessage(rows[i].message);
      QCOMPARE(Tint(model, 0), QString::fromLatin1(rows[i].tint));
    }
    // Without enabled events nothing is tinted.
    monitor.SetActiveEvents({});
    // This is the message that was green as the first row, so the missing tint comes from the
    // emptied list and not from the message.
    monitor.AddMessage(Message(kCell, {{"IsMotion", "true"}}));
    QCOMPARE(Tint(model, 0), QStringLiteral("none"));
  }

  void UnknownTopicsAreListedAndRecorded() {
    // The capture starts before the model gets any message, so the record written for the unknown
    // topic is caught.
    test_support::LogCapture log;
    EventMonitorModel monitor;
    // This list is what makes a topic known. It is separate from the enabled events, which decide
    // the tints.
    monitor.SetDeviceEvents(ParseJson(R"([{"topic": "RuleEngine/CellMotionDetector/Motion"}])"));
    monitor.AddMessage(Message(kCell, {}));
    monitor.AddMessage(Message("Vendor/Doorbell/Ring", {}));
    // An unknown topic is still listed. The single record below shows that the known topic wrote
    // nothing to the log.
    QCOMPARE(monitor.Model().rowCount(), 2);
    const auto records = log.Records();
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].severity, 2u);
    QCOMPARE(records[0].channel, std::string("trovix"));
    QCOMPARE(records[0].message, std::string("OnvifOutputWidget: income unknown event = Vendor/Doorbell/Ring"));
  }

  void RowsOfferedAsNewEvents() {
    test_support::ModalAnswerer answerer;
    OnvifOutputWidget widget;
    QSignalSpy offered(&widget, &OnvifOutputWidget::AddEvent);
    // The spaces around "true" are deliberate: the offered activeValue further down is "true"
    // without them.
    widget.ProccessNewMessage(Message(kCell, {{"IsMotion", " true "}}));
    widget.ProccessNewMessage(Message(kCell, {}));
    widget.ProccessNewMessage(Message(kCell, {{"IsMotion", "true"}, {"Level", "3"}}));
    widget.ProccessNewMessage(Message(kCell, {{"Formula", "a=b"}}));
    QAbstractItemModel* model = View(widget)->model();

    // Rows are newest first, so row 0 is the "a=b" message, added last, and row 3 the first
    // message. The signals arrive in row order, which is why offered.at(0) belongs to the last
    // message. The click lands on column 1, so the offer does not depend on clicking the data
    // cell.
    for (int row = 0; row < 4; ++row) widget.OnEventDblClicked(model->index(row, 1));
    QCOMPARE(offered.count(), 4);
    // When the data cannot be reduced to one name and one value, the event is offered by its topic
    // alone, without a "data" member.
    const Json::Value topicOnly = ParseJson(R"({"topic": "RuleEngine/CellMotionDetector/Motion"})");
    QCOMPARE(offered.at(0).at(0).value<Json::Value>(), topicOnly);  // "a=b": two "="
    QCOMPARE(offered.at(1).at(0).value<Json::Value>(), topicOnly);  // two items
    QCOMPARE(offered.at(2).at(0).value<Json::Value>(), topicOnly);  // no data
    QCOMPARE(offered.at(3).at(0).value<Json::Value>(), ParseJson(R"({"topic": "RuleEngine/CellMotionDetector/Motion",
                       "data": {"name": "IsMotion", "activeValue": "true"}})"));

    // "&Add" in the row's menu offers it the same way; closing the menu does not.
    answerer.EnqueueMenu({QStringLiteral("Add")});
    widget.ShowContextMenu(QPoint(10, 10), model->index(3, 0));
    // An empty path stands for closing the menu without a choice. Both answers are queued before
    // their menu opens, because the call that shows the menu does not return until it is closed.
    answerer.EnqueueMenu({});
    widget.ShowContextMenu(QPoint(10, 10), model->index(3, 0));
    QCOMPARE(answerer.SeenMenus().size(), 2u);
    QCOMPARE(answerer.SeenMenus()[0].Texts(), QStringList({QStringLiteral("Add")}));
    // Four double clicks and one chosen "Add" make five; the closed menu added none, though two
    // menus were seen.
    QCOMPARE(offered.count(), 5);
    QCOMPARE(offered.at(4).at(0).value<Json::Value>(), offered.at(3).at(0).value<Json::Value>());
  }

  void ColumnWidths() {
    EventMonitorModel monitor;
    const QFontMetrics metrics(QFont(QStringLiteral("Sans"), 10));
    // The first two columns are sized for a widest expected text plus 10 pixels, not for the rows
    // present, so they do not move as messages arrive.
    const int time = metrics.horizontalAdvance(QStringLiteral("99:99:99")) + 10;
    const int operation = metrics.horizontalAdvance(QStringLiteral("[Initialized]")) + 10;
    auto widths = monitor.ColumnWidths(metrics, 800);
    QCOMPARE(widths[0], time);
    QCOMPARE(widths[1], operation);
    QCOMPARE(widths[2], 20);  // no device events
    // Source and data share what is left. Source gets (rest - 10) / 2 in whole numbers and data
    // takes the remainder: a rest of 601 gives 295 and 306. Because data is the remainder, the two
    // add up to the rest with no pixel lost to rounding.
    const int rest = 800 - time - operation - 20;
    QCOMPARE(widths[3], (rest - 10) / 2);
    QCOMPARE(widths[3] + widths[4], rest);

    // The topic column follows the widest topic of the device, here the second entry. The empty
    // object has no topic and must not upset the calculation.
    monitor.SetDeviceEvents(ParseJson(R"([{"topic": "A"}, {"topic": "RuleEngine/CellMotionDetector/Motion"}, {}])"));
    widths = monitor.ColumnWidths(metrics, 800);
    QCOMPARE(widths[2], metrics.horizontalAdvance(QString::fromLatin1(kCell)) + 10);
  }

  // ---------------------------------------------------------------- against the fake device

  void StartSubscribesWithTheEnabledEventsAndListsNewestFirst() {
    test_support::LogCapture log;
    FakeOnvifDevice device;
    FakeOnvifEvents service(device);
    service.SetMaxPullHold(events_test::kAtOnce);
    Json::Value configured = ParseJson(R"([
      {"topic": "RuleEngine/CellMotionDetector/Motion", "use": "true", "data": {"name": "IsMotion"}},
      {"topic": "RuleEngine/TamperDetector/Tamper", "use": "false", "data": {"name": "IsTamper"}}
    ])");
    // Declared after the list and the fake device, so it is destroyed first and the reference held
    // by the lambda below stays valid for its whole life.
    OnvifOutputWidget widget;
    widget.resize(700, 300);
    widget.show();
    // The widget has to be really on screen, because the column widths checked later are
    // calculated from the actual width of the view.
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    widget.SetConnectParams(events_test::CameraParams(device), [&] { return configured; });
    widget.SetLoopTiming(events_test::FastLoop());
    // The tamper topic is left out, yet its row is still expected below: this list sizes the topic
    // column and marks unknown topics, but does not filter.
    widget.SetDeviceEvents(ParseJson(R"([{"topic": "RuleEngine/CellMotionDetector/Motion"}])"));
    QSignalSpy active(&widget, &OnvifOutputWidget::NewMessage);

    QPushButton* play = PlayButton(widget);
    // The "play" property tells what a click will do: true while stopped, false while monitoring.
    // The tooltip stays empty until the first start.
    QVERIFY(play->property("play").toBool());
    QVERIFY(play->toolTip().isEmpty());
    QCOMPARE(IconImage(play->icon()), IconImage(widget.style()->standardIcon(QStyle::SP_MediaPlay)));
    // Gives the start something to clear; without this row the check for an empty list after Run
    // would prove nothing.
    widget.ProccessNewMessage(Message("Old/Row", {}));

    widget.Run();
    QVERIFY(!play->property("play").toBool());
    QCOMPARE(play->toolTip(), QStringLiteral("Stop event monitoring"));
    QCOMPARE(IconImage(play->icon()), IconImage(widget.style()->standardIcon(QStyle::SP_MediaStop)));
    QCOMPARE(View(widget)->model()->rowCount(), 0);  // a start clears the list
    // The widths of the columns are set; the first two stay fixed.
    const auto widths = widget.Monitor().ColumnWidths(QFontMetrics(View(widget)->font()), View(widget)->width());
    // Only the first four sections are compared. The last one stretches to fill the view, so its
    // size need not match the calculated width.
    for (int column = 0; column < 4; ++column) QCOMPARE(View(widget)->header()->sectionSize(column), widths[column]);
    QCOMPARE(View(widget)->header()->sectionResizeMode(0), QHeaderView::Fixed);
    QVERIFY(View(widget)->header()->stretchLastSection());

    QVERIFY(service.WaitForCount("CreatePullPointSubscription", 1));
    // The tamper event has "use" set to "false" and so does not appear among the chosen events.
    QCOMPARE(
        events_test::ChosenEvents(log),
        std::vector<std::string>{"[RuleEngine/CellMotionDetector/Motion][IsMotion][][OperationSupport] autorepeat=0"});

    service.Push({"tns1:RuleEngine/CellMotionDetector/Motion", "Changed", {{"Rule", "r"}}, {{"IsMotion", "true"}}, {}});
    service.Push(
        {"tns1:RuleEngine/CellMotionDetector/Motion", "Changed", {{"Rule", "r"}}, {{"IsMotion", "false"}}, {}});
    service.Push({"tns1:RuleEngine/TamperDetector/Tamper", "Initialized", {}, {{"IsTamper", "true"}}, {}});
    QAbstractItemModel* model = View(widget)->model();
    // Reports reach the model through the event loop, so the test keeps it running until all three
    // rows are there.
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 3, 10000);
    QCOMPARE(Cell(*model, 0, 2), QString::fromLatin1(kTamper));
    QCOMPARE(Cell(*model, 1, 4), QStringLiteral("IsMotion = false"));
    QCOMPARE(Cell(*model, 2, 4), QStringLiteral("IsMotion = true"));
    // The shades follow arrival order: the "true" report came at count 0 and is the even green,
    // the "false" one at count 1 and is the odd red.
    QCOMPARE(Tint(*model, 2), QStringLiteral("#BDFBBD"));
    QCOMPARE(Tint(*model, 1), QStringLiteral("#FFD1D1"));
    QCOMPARE(Tint(*model, 0), QStringLiteral("none"));  // not enabled
    // The active report, relayed with the topic without its prefix.
    QTRY_COMPARE(active.count(), 1);
    QCOMPARE(active.at(0).at(0).value<OnvifCustomEvent>().topic, std::string(kCell));

    // Stopping keeps the rows; nothing arrives afterwards.
    play->click();
    QVERIFY(play->property("play").toBool());
    QCOMPARE(play->toolTip(), QStringLiteral("Start event monitoring"));
    // Waits for the stopped loop to end before the next push, so the report cannot be fetched by a
    // loop that is still winding down. Events already queued are then delivered, and the count
    // must still be 3.
    events_test::FinishLoops();
    service.Push({"tns1:RuleEngine/CellMotionDetector/Motion", "Changed", {}, {{"IsMotion", "true"}}, {}});
    QCoreApplication::processEvents();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(service.Count("CreatePullPointSubscription"), 1u);
    // A restart after a stop does nothing; Stop on a stopped monitor neither.
    widget.Restart();
    widget.Stop();
    QVERIFY(play->property("play").toBool());
    QCOMPARE(model->rowCount(), 3);
  }

  void RestartSubscribesWithTheEditedList() {
    test_support::LogCapture log;
    FakeOnvifDevice device;
    FakeOnvifEvents service(device);
    service.SetMaxPullHold(events_test::kAtOnce);
    // Not const, because the test edits it between the two starts.
    Json::Value configured = ParseJson(R"([
      {"topic": "RuleEngine/CellMotionDetector/Motion", "use": "true", "data": {"name": "IsMotion"}}
    ])");
    OnvifOutputWidget widget;
    Start(widget, device, configured);
    QVERIFY(service.WaitForCount("CreatePullPointSubscription", 1));
    service.Push({"tns1:RuleEngine/CellMotionDetector/Motion", "Changed", {}, {{"IsMotion", "true"}}, {}});
    QTRY_COMPARE(View(widget)->model()->rowCount(), 1);
    // Run while monitoring only fits the columns.
    widget.Run();
    // A second subscription here would give duplicate rows and spoil the count of 2 expected after
    // the restart.
    QCOMPARE(service.Count("CreatePullPointSubscription"), 1u);

    // The edit is made in place on the object that Start captured by reference. Nothing is handed
    // to the widget again; Restart asks for the list anew.
    configured[0]["use"] = "false";
    configured.append(ParseJson(R"({"topic": "RuleEngine/TamperDetector/Tamper", "use": "true",
                                "repeat": "on", "data": {"name": "IsTamper"}})"));
    widget.Restart();
    QCOMPARE(View(widget)->model()->rowCount(), 0);
    QVERIFY(!PlayButton(widget)->property("play").toBool());
    // The fake's count is cumulative, so 2 means the first subscription plus the one made by the
    // restart.
    QVERIFY(service.WaitForCount("CreatePullPointSubscription", 2));
    // The log also covers both starts: the first entry is from the old list, the second from the
    // edited one. A missing "repeat" gives autorepeat=0, "on" gives 1.
    QCOMPARE(
        events_test::ChosenEvents(log),
        (std::vector<std::string>{"[RuleEngine/CellMotionDetector/Motion][IsMotion][][OperationSupport] autorepeat=0",
                                  "[RuleEngine/TamperDetector/Tamper][IsTamper][][OperationSupport] autorepeat=1"}));
    service.Push({"tns1:RuleEngine/TamperDetector/Tamper", "Changed", {}, {{"IsTamper", "true"}}, {}});
    QTRY_COMPARE(View(widget)->model()->rowCount(), 1);
    // The even green shows two things: the row count began again at 0, and tints follow the edited
    // list, in which tamper is now enabled.
    QCOMPARE(Tint(*View(widget)->model(), 0), QStringLiteral("#BDFBBD"));
  }

  void ARejectedEventIsSkippedAndTheOthersAreWatched() {
    test_support::LogCapture log;
    FakeOnvifDevice device;
    FakeOnvifEvents service(device);
    service.SetMaxPullHold(events_test::kAtOnce);
    // The faulty entry comes first on purpose, so the test shows that the valid one after it is
    // still reached. "always" is not an accepted repeat value.
    const Json::Value configured = ParseJson(R"([
      {"topic": "RuleEngine/TamperDetector/Tamper", "use": "true", "repeat": "always", "data": {"name": "IsTamper"}},
      {"topic": "RuleEngine/CellMotionDetector/Motion", "use": "true", "data": {"name": "IsMotion"}}
    ])");
    OnvifOutputWidget widget;
    Start(widget, device, configured);
    QVERIFY(service.WaitForCount("CreatePullPointSubscription", 1));
    QCOMPARE(
        events_test::ChosenEvents(log),
        std::vector<std::string>{"[RuleEngine/CellMotionDetector/Motion][IsMotion][][OperationSupport] autorepeat=0"});
    QVERIFY(
        log.Contains("OnvifOutputWidget: event \"RuleEngine/TamperDetector/Tamper\" is not monitored: invalid repeat "
                     "value: always"));
    service.Push({"tns1:RuleEngine/CellMotionDetector/Motion", "Changed", {}, {{"IsMotion", "true"}}, {}});
    QTRY_COMPARE(View(widget)->model()->rowCount(), 1);
  }

  void DestroyedWhileMonitoring() {
    FakeOnvifDevice device;
    FakeOnvifEvents service(device);
    // A pull with nothing to deliver is left open, so the loop is certain to be waiting on the
    // device when the widget goes away.
    service.SetHoldEmptyPulls(true);
    auto widget = std::make_unique<OnvifOutputWidget>();
    // Returns an empty list by value and captures nothing. With no enabled events the monitor
    // still subscribes and pulls.
    widget->SetConnectParams(events_test::CameraParams(device), [] { return Json::Value(Json::arrayValue); });
    widget->SetLoopTiming(events_test::FastLoop());
    widget->Run();
    QVERIFY(service.WaitForCount("PullMessages", 1));
    // Gone while its loop waits for the device: the loop ends on its own,
    // and ends its subscription on the device.
    widget.reset();
    // Releases the held pull first, so that the loop can go on to its end while FinishLoops waits
    // for it.
    service.SetHoldEmptyPulls(false);
    events_test::FinishLoops();
    QCOMPARE(service.Count("CreatePullPointSubscription"), 1u);
    // Both views of the fake must agree: the one subscription made was ended by an explicit
    // unsubscribe, and none is left alive.
    QVERIFY(service.NotUnsubscribed().empty());
    QCOMPARE(service.LiveSubscriptions(), 0u);
  }
};

TROVIX_QTEST_MAIN(EventMonitorTest)
#include "event_monitor_test.moc"

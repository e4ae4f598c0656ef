// "Events", the custom events editor, against the fake ONVIF device: the
// silent first fetch and what it gives (device list, per-source split,
// defaults, red rows), adding and editing through "ONVIF event settings",
// the row menu, remove and reset, a failed fetch, the update button, the
// keyboard, the badge of an active event, closing during a fetch and a login
// that needs escaping.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "events/OnvifEventsMessageSender.h"
#include "events/widgets/OnvifCustomEventsDialog.h"
#include "events/widgets/OnvifOutputWidget.h"
#include "events_test_util.h"
#include "fake_onvif_events.h"
#include "modal_answerer.h"
#include "qtest_main.h"
#include "test_paths.h"

using test_support::FakeOnvifDevice;
using test_support::FakeOnvifEvents;
using test_support::ModalAnswer;
using test_support::ModalAnswerer;
using trovix::OnvifCustomEventsDialog;
using trovix::OnvifOutputWidget;

namespace {

using events_test::ParseJson;

// The topic is written here without a namespace prefix, as the lists and the configured events
// hold it. Notifications pushed to the fake service carry "tns1:" in front, and the dialog has to
// match the two.
constexpr char kCell[] = "RuleEngine/CellMotionDetector/Motion";
// Compared word for word with the row's tooltip, so a change of wording in the dialog has to be
// made here too.
constexpr char kMissingText[] = "This event is not supported by the device, device settings may have been changed.";

// The search goes through the whole tree below the parent, so a widget nested inside another is
// found from the dialog as well. A wrong name or type gives null, which the callers dereference at
// once: a renamed widget crashes the test instead of failing a check.
template <class T>
T* Child(QWidget& parent, const char* name) {
  return parent.findChild<T*>(QString::fromLatin1(name));
}

QStandardItemModel* Rows(OnvifCustomEventsDialog& dialog) {
  // The cast gives null if the list view gets another kind of model, such as a proxy; the tests
  // reach items directly and rely on the standard model.
  return qobject_cast<QStandardItemModel*>(Child<QListView>(dialog, "lvUsedEvents")->model());
}

// Row order is list order: row n stands for element n of GetEvents(), and the tests compare the
// two by index.
QStringList RowTexts(OnvifCustomEventsDialog& dialog) {
  QStringList texts;
  for (int row = 0; row < Rows(dialog)->rowCount(); ++row) texts << Rows(dialog)->item(row)->text();
  return texts;
}

QStringList SearchItems(OnvifCustomEventsDialog& dialog) {
  // The items are read from the combo box itself, not from its completer, so text typed into the
  // field does not shorten this list.
  auto* combo = Child<QComboBox>(dialog, "cbSearchEvent");
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// An item without a foreground of its own has a default brush, which is black, so an unmarked row
// counts as not red.
bool IsRed(QStandardItem* item) { return item->foreground().color() == QColor(Qt::red); }

// The device's topics, in the order of its description.
const QStringList kDeviceTopics = {QStringLiteral("Device/Trigger/DigitalInput"), QStringLiteral("Doorbell/Ring"),
                                   QString::fromLatin1(kCell), QStringLiteral("RuleEngine/TamperDetector/Tamper"),
                                   QStringLiteral("VideoAnalytics/MotionDetection")};

// An answer that changes the settings dialog's fields, then presses OK.
ModalAnswer EditWith(std::function<void(QDialog*)> change) {
  // The answer keeps its own copy of the change, but what the change captures by reference belongs
  // to the test. It runs inside the call that opens the dialog, so those locals are still alive
  // then.
  return ModalAnswer::Call([change](QDialog* dialog) {
    change(dialog);
    dialog->accept();
  });
}

// The dialog stands over the window it was opened from, centred on it.
bool CentredOn(const QWidget& dialog, const QWidget& window) {
  // The null check comes first because window() is called on the parent. Centres are whole pixels,
  // so halving an odd width or height can shift them by one; a distance of 2 allows one pixel on
  // each axis.
  return dialog.parentWidget() != nullptr && dialog.parentWidget()->window() == &window &&
         (dialog.frameGeometry().center() - window.frameGeometry().center()).manhattanLength() <= 2;
}

QLineEdit* NameField(QDialog* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("leHumanName")); }

// A view takes a double-click on the item its press went to.
void DoubleClick(QListView* list, const QModelIndex& index) {
  // visualRect() answers in viewport coordinates, so the mouse events go to the viewport and not
  // to the list itself.
  const QPoint at = list->visualRect(index).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

// Qt Test calls init() before and cleanup() after each test slot, so a test starts with request
// counters at zero. Tests that look at the state before the first fetch build the dialog with
// Make(); those that need a filled and monitored dialog use Open().
class CustomEventsDialogTest : public QObject {
  Q_OBJECT

 private:
  // Declared before service_, which is built on it and so has to be destroyed first.
  std::unique_ptr<FakeOnvifDevice> device_;
  std::unique_ptr<FakeOnvifEvents> service_;

  // The dialog of the fake camera, not shown yet.
  std::unique_ptr<OnvifCustomEventsDialog> Make(const Json::Value& events, bool perSource = false,
                                                utils::StringPairList params = {}) {
    // An empty list stands for the login and address of the fake device; a default argument could
    // not name the member device_.
    if (params.Empty()) params = events_test::CameraParams(*device_);
    auto dialog = std::make_unique<OnvifCustomEventsDialog>(events, params, perSource, false, nullptr);
    // Set before the dialog is shown, because showing it starts the fetch and, after that, the
    // monitor whose loop uses this timing.
    Child<OnvifOutputWidget>(*dialog, "wEventsView")->SetLoopTiming(events_test::FastLoop());
    return dialog;
  }

  // Shown, with its first fetch done and its monitor subscribed.
  std::unique_ptr<OnvifCustomEventsDialog> Open(const Json::Value& events, bool perSource = false,
                                                utils::StringPairList params = {}) {
    auto dialog = Make(events, perSource, std::move(params));
    dialog->show();
    // Failure is reported as null because QVERIFY returns without a value and cannot be used in a
    // function that returns one. Callers check the pointer with their own QVERIFY.
    if (!QTest::qWaitForWindowExposed(dialog.get())) return nullptr;
    // The monitor subscribes after the first fetch has been taken in, so one subscription also
    // means that the search list and the row marks are ready.
    if (!Subscribed(1)) return nullptr;
    return dialog;
  }

  // Waits, running the event loop, until the monitor has subscribed that often.
  bool Subscribed(std::size_t count) {
    // The count runs from init() and does not go down when a subscription ends: after Open(),
    // Subscribed(2) means that the monitor has started once more. It gives false after ten
    // seconds.
    return QTest::qWaitFor([&] { return service_->Count("CreatePullPointSubscription") >= count; }, 10000);
  }

 private slots:
  void init() {
    device_ = std::make_unique<FakeOnvifDevice>();
    service_ = std::make_unique<FakeOnvifEvents>(*device_);
    // Set before a dialog exists, so that the monitor's first pull already runs under it.
    service_->SetMaxPullHold(events_test::kAtOnce);
  }

  void cleanup() {
    // Closing a dialog does not wait for its background work, so the loops are finished while the
    // fake service and device are still there to answer. The service goes next, as it refers to
    // the device.
    events_test::FinishLoops();
    service_.reset();
    device_.reset();
  }

  void EmptyListTakesTheDefaultsTheDeviceOffersAfterASilentFetch() {
    // No answer is queued, because the first fetch must not bring up a message; the check on
    // Seen() further down relies on that.
    ModalAnswerer answerer;
    // Make() and not Open(), since the state before show() is checked first.
    auto dialog = Make(Json::Value(Json::arrayValue));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Events"));
    // Nothing known before the fetch: an empty list, the controls off.
    QCOMPARE(Rows(*dialog)->rowCount(), 0);
    QVERIFY(!Child<QPushButton>(*dialog, "pbAddEvent")->isEnabled());
    QVERIFY(!Child<QCheckBox>(*dialog, "cbAllEvents")->isChecked());

    dialog->show();
    // This is the wait for the fetch too; what follows can be compared without further waiting.
    QVERIFY(Subscribed(1));
    QVERIFY(answerer.Seen().empty());
    QVERIFY(Child<QPushButton>(*dialog, "pbAddEvent")->isEnabled());
    QVERIFY(Child<QComboBox>(*dialog, "cbSearchEvent")->isEnabled());
    QCOMPARE(SearchItems(*dialog), kDeviceTopics);
    // A QComboBox that was empty makes the first inserted item current, so without clearing it the
    // field would show the first topic.
    QCOMPARE(Child<QComboBox>(*dialog, "cbSearchEvent")->currentText(), QString());

    const Json::Value events = dialog->GetEvents();
    // The order is that of the defaults: MotionDetection comes first although the device lists it
    // last. Use, repeat, type and data come from the default, availableData and sources from the
    // device. Member order within an object does not matter to the comparison, the order of the
    // array does.
    QCOMPARE(events, ParseJson(R"([
      {"topic": "VideoAnalytics/MotionDetection", "use": "true", "repeat": "on", "type": "motion",
       "data": {"name": "motion", "activeValue": "true"},
       "availableData": {"motion": "int"}, "sources": {"VideoSourceToken": "ReferenceToken"}},
      {"topic": "RuleEngine/CellMotionDetector/Motion", "use": "true", "repeat": "off", "type": "motion",
       "data": {"name": "IsMotion", "activeValue": "true"},
       "availableData": {"IsMotion": "boolean"},
       "sources": {"Rule": "string", "VideoAnalyticsConfigurationToken": "ReferenceToken",
                   "VideoSourceConfigurationToken": "ReferenceToken"}}
    ])"));
    // Neither event has a name, so a row shows the last part of its topic.
    QCOMPARE(RowTexts(*dialog), QStringList({QStringLiteral("MotionDetection"), QStringLiteral("Motion")}));
    QCOMPARE(Rows(*dialog)->item(0)->checkState(), Qt::Checked);
    // The same height as the 24 by 24 badge icon, so a row does not have to grow when the badge
    // appears.
    QCOMPARE(Rows(*dialog)->item(0)->sizeHint().height(), 24);
    // The monitor watches the enabled events.
    QCOMPARE(service_->Count("GetEventProperties"), 2u);
  }

  void PerSourceEventsAreSplitBeforeTheDefaultsMerge() {
    ModalAnswerer answerer;
    // An empty configured list makes the dialog take the defaults, here out of the list that has
    // already been split.
    auto dialog = Open(Json::Value(Json::arrayValue), true);
    QVERIFY(dialog);
    // The input, the doorbell (no video source item) are gone.
    QCOMPARE(SearchItems(*dialog),
             QStringList({QString::fromLatin1(kCell), QStringLiteral("RuleEngine/TamperDetector/Tamper"),
                          QStringLiteral("VideoAnalytics/MotionDetection")}));
    const Json::Value events = dialog->GetEvents();
    QCOMPARE(events.size(), 2u);
    // The type is the source item's name without "Token", so "VideoSourceToken" gives
    // "VideoSource". That the default events have a channel at all shows that the split came
    // before the merge.
    QCOMPARE(events[0]["channelId"], ParseJson(R"({"type": "VideoSource", "source": "VideoSourceToken"})"));
    QCOMPARE(events[1]["channelId"],
             ParseJson(R"({"type": "VideoSourceConfiguration", "source": "VideoSourceConfigurationToken"})"));
    QCOMPARE(events[1]["use"], Json::Value("true"));
  }

  void OnlyTopicsThatCanBecomeActiveAreListed() {
    ModalAnswerer answerer;
    // Replaced before the dialog opens, since the first fetch reads the topic set.
    service_->SetTopicSet(test_support::ReadFile(test_support::DataPath("onvif/events/camera_topic_set.xml")));
    auto dialog = Open(Json::Value(Json::arrayValue));
    QVERIFY(dialog);
    // The camera's ten Configuration topics carry their data as element items
    // (XML, no value), and its Media topics carry none: no notification of
    // theirs can make an event active.
    QCOMPARE(
        SearchItems(*dialog),
        QStringList({QStringLiteral("Device/HardwareFailure/StorageFailure"),
                     QStringLiteral("Device/Trigger/DigitalInput"), QStringLiteral("Device/Trigger/Relay"),
                     QStringLiteral("Monitoring/OperatingTime/LastClockSynchronization"),
                     QStringLiteral("Monitoring/OperatingTime/LastReboot"), QStringLiteral("Monitoring/ProcessorUsage"),
                     QString::fromLatin1(kCell), QStringLiteral("RuleEngine/TamperDetector/Tamper"),
                     QStringLiteral("VideoSource/GlobalSceneChange/AnalyticsService"),
                     QStringLiteral("VideoSource/ImageTooBlurry/AnalyticsService"),
                     QStringLiteral("VideoSource/ImageTooDark/AnalyticsService"),
                     QStringLiteral("VideoSource/MotionAlarm")}));
  }

  void EventsTheDeviceDoesNotOfferAreRedUntilAFetchFails() {
    ModalAnswerer answerer;
    // The first topic is one the device describes, the second is not. Make() is used so that the
    // rows can be looked at before anything is known of the device.
    auto dialog = Make(ParseJson(R"([
      {"topic": "RuleEngine/CellMotionDetector/Motion", "use": "true", "data": {"name": "IsMotion"}},
      {"topic": "Vendor/Gone", "name": "Old <b>sensor</b>", "use": "false"}
    ])"));
    // A name takes precedence over the topic, and its markup is shown as typed.
    QCOMPARE(RowTexts(*dialog), QStringList({QStringLiteral("Motion"), QStringLiteral("Old <b>sensor</b>")}));
    // Before the fetch the device's topics are unknown, so no event can be called missing yet.
    QVERIFY(!IsRed(Rows(*dialog)->item(1)));
    dialog->show();
    QVERIFY(Subscribed(1));
    QVERIFY(!IsRed(Rows(*dialog)->item(0)));
    QVERIFY(Rows(*dialog)->item(0)->toolTip().isEmpty());
    QVERIFY(IsRed(Rows(*dialog)->item(1)));
    QCOMPARE(Rows(*dialog)->item(1)->toolTip(), QString::fromLatin1(kMissingText));
    // The mark leaves the tick alone: the row is unchecked because its event says "false", not
    // because the device lacks it.
    QCOMPARE(Rows(*dialog)->item(1)->checkState(), Qt::Unchecked);

    // The service goes: the fetch fails, the marks and the search list go.
    service_->Stop();
    // Queued before the click, because the message box blocks in its own event loop and the test
    // could not press the button afterwards.
    answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Ok));
    Child<QPushButton>(*dialog, "pbUpdate")->click();
    // The fetch runs in the background, so the click returns before the warning appears. Unlike
    // the first fetch, one started by the user reports how it ended.
    QVERIFY(answerer.WaitForDialogs(1, 10000));
    QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Warning);
    QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Korvane Server"));
    QCOMPARE(answerer.Seen()[0].text, QStringLiteral("ONVIF service is unavailable or device settings are incorrect."));
    QVERIFY(!IsRed(Rows(*dialog)->item(1)));
    QVERIFY(SearchItems(*dialog).isEmpty());
    QVERIFY(!Child<QPushButton>(*dialog, "pbAddEvent")->isEnabled());
    QVERIFY(!Child<OnvifOutputWidget>(*dialog, "wEventsView")->isEnabled());
    // A failed fetch leaves the configured events alone, including the one the device did not
    // offer.
    QCOMPARE(dialog->GetEvents().size(), 2u);
  }

  void SearchCompletesAnywhereInTheTopic() {
    auto dialog = Open(ParseJson(R"([{"topic": "RuleEngine/CellMotionDetector/Motion", "use": "true"}])"));
    QVERIFY(dialog);
    dialog->activateWindow();
    // In an inactive window hasFocus() stays false, so the window has to be active before the
    // field gets the focus.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto* combo = Child<QComboBox>(*dialog, "cbSearchEvent");
    QCompleter* completer = combo->completer();
    QCOMPARE(completer->maxVisibleItems(), 10);
    QCOMPARE(completer->caseSensitivity(), Qt::CaseInsensitive);
    combo->setFocus();
    QVERIFY(combo->hasFocus());

    // Two of the five topics contain the word in some case: the cell motion topic, counted once
    // although it has it twice, and "VideoAnalytics/MotionDetection".
    combo->setCurrentText(QStringLiteral("motion"));
    // Setting the text can open the popup by itself, as the emptied field below shows. It is
    // hidden first so that its return can be put down to Ctrl+Space.
    completer->popup()->hide();
    QTest::keyClick(combo, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(completer->popup()->isVisible());
    QCOMPARE(completer->completionCount(), 2);
    // Opening the list must not complete the text in place.
    QCOMPARE(combo->currentText(), QStringLiteral("motion"));

    // An emptied field lists every topic.
    combo->setCurrentText(QString());
    QVERIFY(completer->popup()->isVisible());
    QCOMPARE(completer->completionCount(), kDeviceTopics.size());
  }

  void KeysDoNotCloseTheDialog() {
    auto dialog = Open(ParseJson(R"([{"topic": "RuleEngine/CellMotionDetector/Motion", "use": "true"}])"));
    QVERIFY(dialog);
    // A plain QDialog rejects itself on Escape and lets Return press its default button, so both
    // keys need handling of their own for the dialog to stay open.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    QVERIFY(dialog->isVisible());
  }

  void AddingATopicTheDeviceDoesNotOfferWarns() {
    ModalAnswerer answerer;
    auto dialog = Open(ParseJson(R"([{"topic": "RuleEngine/CellMotionDetector/Motion", "use": "true"}])"));
    QVERIFY(dialog);
    // The field is editable and takes text that is not among its items, so the dialog has to
    // compare it with the device's topics when the button is pressed.
    Child<QComboBox>(*dialog, "cbSearchEvent")->setCurrentText(QStringLiteral("Vendor/Unknown"));
    answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Ok));
    Child<QPushButton>(*dialog, "pbAddEvent")->click();
    // A single dialog was seen, the warning: the topic is refused before the settings dialog
    // opens. No wait is needed, as click() returns after the modal dialog has closed.
    QCOMPARE(answerer.Seen().size(), 1u);
    QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Warning);
    QCOMPARE(answerer.Seen()[0].text, QStringLiteral("Incorrect event topic name, please choose correct event."));
    QCOMPARE(dialog->GetEvents().size(), 1u);
  }

  void AddingAppendsAnEnabledEventWithAChannelOnlyWhenBothFieldsAreKnown() {
    ModalAnswerer answerer;
    // A list that is not empty is kept as it is and gets no defaults, so the added event lands at
    // index 1. Its one event is not in use, and the monitor still subscribes, or Open() would give
    // null.
    auto dialog = Open(ParseJson(R"([{"topic": "RuleEngine/CellMotionDetector/Motion", "use": "false"}])"), true);
    QVERIFY(dialog);
    // Split per source: the device's element names the channel.
    Child<QComboBox>(*dialog, "cbSearchEvent")->setCurrentText(QStringLiteral("RuleEngine/TamperDetector/Tamper"));
    QString shownName;
    bool centred = false;
    // The name and the position are read while the settings dialog is open, since it cannot be
    // asked for them once the click has returned.
    answerer.Enqueue(EditWith([&](QDialog* settings) {
      shownName = NameField(settings)->text();
      centred = CentredOn(*settings, *dialog);
    }));
    Child<QPushButton>(*dialog, "pbAddEvent")->click();
    QCOMPARE(answerer.Seen().size(), 1u);
    QVERIFY(centred);
    QCOMPARE(answerer.Seen()[0].title, QStringLiteral("ONVIF event settings"));
    // The suggested name is the last part of the topic.
    QCOMPARE(shownName, QStringLiteral("Tamper"));
    // The added event carries "use" as a JSON boolean, while the defaults and the row's tick write
    // the text "true"; whatever reads the list has to accept both. The device's "sources" are not
    // carried over, but the channel from the split is.
    QCOMPARE(dialog->GetEvents()[1], ParseJson(R"({
      "name": "Tamper", "topic": "RuleEngine/TamperDetector/Tamper", "repeat": "auto", "type": "alarm",
      "data": {"name": "IsTamper", "activeValue": "true"}, "availableData": {"IsTamper": "boolean"},
      "channelId": {"source": "VideoSourceConfigurationToken", "type": "VideoSourceConfiguration"},
      "use": true})"));
    QCOMPARE(RowTexts(*dialog), QStringList({QStringLiteral("Motion"), QStringLiteral("Tamper")}));
    QCOMPARE(Rows(*dialog)->item(1)->checkState(), Qt::Checked);
  }

  void ARowOfTheMonitorIsAddedWithItsDataItem() {
    ModalAnswerer answerer;
    auto dialog = Open(ParseJson(R"([{"topic": "RuleEngine/CellMotionDetector/Motion", "use": "true"}])"));
    QVERIFY(dialog);
    // The arguments are the topic with its prefix, the operation, the source items and the data
    // items; the value "false" comes back below as the active value.
    service_->Push(
        {"tns1:Device/Trigger/DigitalInput", "Changed", {{"InputToken", "in1"}}, {{"LogicalState", "false"}}, {}});
    auto* monitor = Child<QAbstractItemView>(*dialog, "view");
    // The row appears once the monitor has pulled the notification, hence the wait.
    QTRY_COMPARE(monitor->model()->rowCount(), 1);
    answerer.Enqueue(ModalAnswer::Accept());
    // The slot is called directly, so the test does not depend on where the row lies in the
    // monitor's view.
    Child<OnvifOutputWidget>(*dialog, "wEventsView")->OnEventDblClicked(monitor->model()->index(0, 0));
    QCOMPARE(answerer.Seen().size(), 1u);
    // The active value is what the notification reported, "false", where adding through the search
    // field gives "true" for a boolean item. There is no channel, as this dialog does not split
    // per source.
    QCOMPARE(dialog->GetEvents()[1], ParseJson(R"({
      "name": "DigitalInput", "topic": "Device/Trigger/DigitalInput", "repeat": "auto", "type": "alarm",
      "data": {"name": "LogicalState", "activeValue": "false"}, "availableData": {"LogicalState": "boolean"},
      "use": true})"));
  }

  void EditingReplacesTheWholeEventAndKeepsUse() {
    ModalAnswerer answerer;
    // The event has an empty name, a boolean "use", no "repeat", and members that the settings
    // dialog does not give back, so the result shows where each part comes from.
    auto dialog = Open(ParseJson(R"([
      {"topic": "RuleEngine/CellMotionDetector/Motion", "name": "", "use": true, "type": "sound",
       "data": {"name": "IsMotion", "activeValue": "false"}, "sources": {"Rule": "string"}, "note": "mine"}
    ])"));
    QVERIFY(dialog);
    QString shownName;
    answerer.Enqueue(EditWith([&](QDialog* settings) {
      shownName = NameField(settings)->text();
      NameField(settings)->setText(QStringLiteral("Hall motion"));
    }));
    QListView* list = Child<QListView>(*dialog, "lvUsedEvents");
    DoubleClick(list, Rows(*dialog)->index(0, 0));
    QCOMPARE(answerer.Seen().size(), 1u);
    // An empty name counts as no name, so the field is filled with the last part of the topic.
    QCOMPARE(shownName, QStringLiteral("Motion"));
    // "sources" and "note" are gone because the edited event replaces the old one as a whole. Type
    // and active value were the event's own, "repeat" is the "off" that this topic also has in the
    // defaults, and "use" is still a boolean.
    QCOMPARE(dialog->GetEvents(), ParseJson(R"([{
      "name": "Hall motion", "topic": "RuleEngine/CellMotionDetector/Motion", "repeat": "off", "type": "sound",
      "data": {"name": "IsMotion", "activeValue": "false"}, "availableData": {"IsMotion": "boolean"},
      "use": true}])"));
    QCOMPARE(RowTexts(*dialog), QStringList({QStringLiteral("Hall motion")}));
    // The monitor restarted with the edited list.
    QVERIFY(Subscribed(2));

    // Cancel changes nothing.
    answerer.Enqueue(ModalAnswer::Reject());
    DoubleClick(list, Rows(*dialog)->index(0, 0));
    QCOMPARE(dialog->GetEvents()[0]["name"], Json::Value("Hall motion"));
  }

  void MenuEnablesDisablesAndUncheckingWritesText() {
    ModalAnswerer answerer;
    auto dialog = Open(ParseJson(R"([{"topic": "RuleEngine/CellMotionDetector/Motion", "use": true}])"));
    QVERIFY(dialog);
    QListView* list = Child<QListView>(*dialog, "lvUsedEvents");
    // The point is in viewport coordinates, as OpenContextMenu() takes it. It stays valid through
    // the test because the one row does not move.
    const QPoint row = list->visualRect(Rows(*dialog)->index(0, 0)).center();

    // Queued first, since an open menu blocks until an entry is chosen.
    answerer.EnqueueMenu({QStringLiteral("Disable")});
    dialog->OpenContextMenu(row);
    // The first entry depends on the state of the event: "Disable" for one in use, "Enable"
    // otherwise.
    QCOMPARE(answerer.SeenMenus()[0].Texts(),
             QStringList({QStringLiteral("Disable"), QStringLiteral("Remove"), QStringLiteral("Settings...")}));
    // The event came with a boolean; switching it through the menu stores text.
    QCOMPARE(dialog->GetEvents()[0]["use"], Json::Value("false"));
    QCOMPARE(Rows(*dialog)->item(0)->checkState(), Qt::Unchecked);

    answerer.EnqueueMenu({QStringLiteral("Enable")});
    dialog->OpenContextMenu(row);
    QCOMPARE(dialog->GetEvents()[0]["use"], Json::Value("true"));
    QCOMPARE(Rows(*dialog)->item(0)->checkState(), Qt::Checked);

    // Changing the check state in the model stands for a click on the row's box and must end in
    // the same stored text as the menu.
    Rows(*dialog)->item(0)->setCheckState(Qt::Unchecked);
    QCOMPARE(dialog->GetEvents()[0]["use"], Json::Value("false"));

    // Outside the rows there is no menu.
    dialog->OpenContextMenu(QPoint(list->viewport()->width() - 2, list->viewport()->height() - 2));
    // Still the two menus from above: the empty area added none.
    QCOMPARE(answerer.SeenMenus().size(), 2u);

    // "Settings..." edits the configured event.
    answerer.EnqueueMenu({QStringLiteral("Settings...")});
    answerer.Enqueue(ModalAnswer::Accept());
    dialog->OpenContextMenu(row);
    QCOMPARE(answerer.Seen().size(), 1u);
    QCOMPARE(answerer.Seen()[0].title, QStringLiteral("ONVIF event settings"));
    // Accepting the settings unchanged still writes the whole event, so the suggested name is
    // stored although there was none before.
    QCOMPARE(dialog->GetEvents()[0]["name"], Json::Value("Motion"));
    QCOMPARE(dialog->GetEvents()[0]["use"], Json::Value("false"));
  }

  void RemoveAsksWithTheNameAsPlainText() {
    ModalAnswerer answerer;
    auto dialog = Open(ParseJson(R"([
      {"topic": "RuleEngine/CellMotionDetector/Motion", "name": "<b>Hall</b>", "use": "true"},
      {"topic": "RuleEngine/TamperDetector/Tamper", "use": "true"}
    ])"));
    QVERIFY(dialog);
    QListView* list = Child<QListView>(*dialog, "lvUsedEvents");
    // The first row's place is computed once. It serves for both attempts, since the declined one
    // leaves the rows as they are.
    const QPoint first = list->visualRect(Rows(*dialog)->index(0, 0)).center();

    answerer.EnqueueMenu({QStringLiteral("Remove")});
    // Two answers are needed for one call: the menu entry and then the question it leads to.
    answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
    dialog->OpenContextMenu(first);
    QCOMPARE(answerer.Seen().size(), 1u);
    QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Question);
    QCOMPARE(answerer.Seen()[0].text, QStringLiteral("Are you sure you want to remove the event\n\"<b>Hall</b>\""));
    // As plain text the tags in the name are shown as typed; as rich text they would format the
    // question and vanish from it.
    QCOMPARE(answerer.Seen()[0].textFormat, Qt::PlainText);
    QCOMPARE(answerer.Seen()[0].buttonTexts, QStringList({QStringLiteral("Yes"), QStringLiteral("No")}));
    // Neither button is marked as the default, so removing is not offered as the ready answer.
    QVERIFY(answerer.Seen()[0].defaultButtonText.isEmpty());
    QCOMPARE(dialog->GetEvents().size(), 2u);

    answerer.EnqueueMenu({QStringLiteral("Remove")});
    answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
    dialog->OpenContextMenu(first);
    QCOMPARE(dialog->GetEvents().size(), 1u);
    QCOMPARE(RowTexts(*dialog), QStringList({QStringLiteral("Tamper")}));
    // Removing an event restarts the monitor with the shorter list, which shows as a second
    // subscription.
    QVERIFY(Subscribed(2));
  }

  void ResetAsksFirst() {
    ModalAnswerer answerer;
    // This topic is offered by the device but is not one of the defaults, so the rows tell a reset
    // list from a kept one.
    auto dialog = Open(ParseJson(R"([{"topic": "Device/Trigger/DigitalInput", "use": "true"}])"));
    QVERIFY(dialog);
    answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
    Child<QPushButton>(*dialog, "pbReset")->click();
    QCOMPARE(answerer.Seen().size(), 1u);
    QCOMPARE(answerer.Seen()[0].text,
             QStringLiteral("Are you sure you want to clear the current configuration and reset it to the default "
                            "configuration?"));
    QCOMPARE(RowTexts(*dialog), QStringList({QStringLiteral("DigitalInput")}));

    answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
    Child<QPushButton>(*dialog, "pbReset")->click();
    // Compared straight after the click: the reset works from the events already fetched. The
    // configured event is replaced, not kept beside the defaults.
    QCOMPARE(RowTexts(*dialog), QStringList({QStringLiteral("MotionDetection"), QStringLiteral("Motion")}));
  }

  void UpdatePressedTwiceFetchesOnce() {
    ModalAnswerer answerer;
    auto dialog = Open(ParseJson(R"([{"topic": "RuleEngine/CellMotionDetector/Motion", "use": "true"}])"));
    QVERIFY(dialog);
    // Opening has already made requests of its own, so the check counts from here.
    const std::size_t before = service_->Count("GetEventProperties");
    // The held answer keeps the first fetch running during the second click; without it the fetch
    // might be over and the second click could rightly start another.
    auto gate = device_->Hold("Events", "GetEventProperties");
    answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Ok));
    Child<QPushButton>(*dialog, "pbUpdate")->click();
    Child<QPushButton>(*dialog, "pbUpdate")->click();
    QVERIFY(gate->WaitReached());
    // While it runs the monitor is stopped and the controls are off.
    QVERIFY(!Child<QPushButton>(*dialog, "pbAddEvent")->isEnabled());
    // The property is true while the button offers to start the monitor, that is, while the
    // monitor stands still.
    QVERIFY(Child<QPushButton>(*dialog, "pbPlay")->property("play").toBool());
    gate->Open();
    QVERIFY(answerer.WaitForDialogs(1, 10000));
    QCOMPARE(answerer.Seen()[0].text, QStringLiteral("ONVIF events updated successfully"));
    QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Korvane Server"));
    // One more request in total: the second click fetched nothing, and the monitor, which asks for
    // the properties as it starts, did not run again.
    QCOMPARE(service_->Count("GetEventProperties"), before + 1);
    QVERIFY(Child<QPushButton>(*dialog, "pbAddEvent")->isEnabled());
    // A fetch the user started does not start the monitor again.
    QVERIFY(Child<QPushButton>(*dialog, "pbPlay")->property("play").toBool());
  }

  void ANotificationBadgesItsRow() {
    auto dialog = Open(ParseJson(R"([
      {"topic": "RuleEngine/CellMotionDetector/Motion", "use": "true", "data": {"name": "IsMotion", "activeValue": "true"}},
      {"topic": "RuleEngine/TamperDetector/Tamper", "use": "true", "data": {"name": "IsTamper", "activeValue": ""}}
    ])"));
    QVERIFY(dialog);
    // Connected before the first push so that both notifications are counted.
    QSignalSpy active(Child<OnvifOutputWidget>(*dialog, "wEventsView"), &OnvifOutputWidget::NewMessage);
    QVERIFY(Rows(*dialog)->item(0)->icon().isNull());
    // The value equals the event's active value, "true", which makes the event active.
    service_->Push({"tns1:RuleEngine/CellMotionDetector/Motion", "Changed", {}, {{"IsMotion", "true"}}, {}});
    QTRY_VERIFY(!Rows(*dialog)->item(0)->icon().isNull());
    QCOMPARE(Rows(*dialog)->item(0)->icon().availableSizes().value(0), QSize(24, 24));

    // An empty active value never matches what the session reports ("true").
    service_->Push({"tns1:RuleEngine/TamperDetector/Tamper", "Changed", {}, {{"IsTamper", "true"}}, {}});
    // Waiting for the second message proves that it arrived; otherwise a missing badge could just
    // mean that nothing had been delivered yet.
    QTRY_COMPARE(active.count(), 2);
    // Lets work that the message has queued run before the row is found without a badge.
    QCoreApplication::processEvents();
    QVERIFY(Rows(*dialog)->item(1)->icon().isNull());
  }

  void OpensOverItsParentWithTheMonitorShowingEightRows() {
    ModalAnswerer answerer;
    // The camera dialog's page opens it, off the middle of the screen.
    QWidget window;
    // Placed away from the middle so that a dialog centred on the screen would fail the comparison
    // below.
    window.setGeometry(60, 40, 700, 540);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Owned by the window, as a child widget. The dialog is in turn a child of this page, so it
    // has to be destroyed before the window; being declared later, it is.
    auto* page = new QWidget(&window);
    // Built here and not through Make(), which passes no parent.
    auto dialog = std::make_unique<OnvifCustomEventsDialog>(Json::Value(Json::arrayValue),
                                                            events_test::CameraParams(*device_), false, false, page);
    Child<OnvifOutputWidget>(*dialog, "wEventsView")->SetLoopTiming(events_test::FastLoop());
    // Taken before show(), to check that showing the dialog does not resize it.
    const QSize defaultSize = dialog->size();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCOMPARE(dialog->size(), defaultSize);
    QCOMPARE(dialog->geometry().center(), window.geometry().center());

    QVERIFY(Subscribed(1));
    // Ten is more than the eight rows that must fit, and the same topic with alternating values
    // still gets a row for each notification.
    for (int i = 0; i < 10; ++i) {
      service_->Push({"tns1:Device/Trigger/DigitalInput",
                      "Changed",
                      {{"InputToken", "door"}},
                      {{"LogicalState", i % 2 ? "true" : "false"}},
                      {}});
    }
    auto* view = Child<QTreeView>(*dialog, "view");
    QTRY_COMPARE(view->model()->rowCount(), 10);
    // The first eight rows lie wholly in the view, each as high as its text.
    const int viewport = view->viewport()->height();
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < view->model()->columnCount(); ++column) {
        const QModelIndex cell = view->model()->index(row, column);
        const QRect rect = view->visualRect(cell);
        // QRect::bottom() is top + height - 1, hence the strict comparison: with a viewport 160
        // high and rows of 20, row 7 covers 140 to 159 and just fits.
        QVERIFY2(
            rect.top() >= 0 && rect.bottom() < viewport,
            qPrintable(
                QStringLiteral("row %1 at %2..%3 of %4").arg(row).arg(rect.top()).arg(rect.bottom()).arg(viewport)));
        QStyleOptionViewItem option;
        option.initFrom(view);
        // The delegate's hint is the height the cell's content needs; a lower row would cut the
        // text.
        QVERIFY(view->itemDelegate()->sizeHint(option, cell).height() <= rect.height());
      }
    }
  }

  void ClosingEndsEverySubscriptionOfTheMonitor() {
    auto dialog = Open(ParseJson(R"([{"topic": "RuleEngine/CellMotionDetector/Motion", "use": "true"}])"));
    QVERIFY(dialog);
    // An edited list restarts the monitor on a new subscription.
    Child<OnvifOutputWidget>(*dialog, "wEventsView")->Restart();
    QVERIFY(Subscribed(2));
    dialog.reset();
    // The unsubscribe requests go out in the background after the dialog is gone, so the check has
    // to wait for them.
    QTRY_VERIFY_WITH_TIMEOUT(service_->NotUnsubscribed().empty(), 10000);
    // Still two: closing has not opened another subscription.
    QCOMPARE(service_->Count("CreatePullPointSubscription"), 2u);
    QCOMPARE(service_->LiveSubscriptions(), 0u);
  }

  void ClosingWhileTheFetchWaitsForTheDevice() {
    // The gate is set before show(), which starts the fetch; later the answer could already have
    // gone out.
    auto gate = device_->Hold("Events", "GetEventProperties");
    auto dialog = Make(Json::Value(Json::arrayValue));
    dialog->show();
    QVERIFY(gate->WaitReached());
    // The fetch starts as a child of the dialog, which is why it is found here. The QPointer
    // becomes null when the object is deleted and so can be checked after the dialog is gone.
    QPointer<trovix::OnvifEventsMessageSender> fetch = dialog->findChild<trovix::OnvifEventsMessageSender*>();
    QVERIFY(fetch);
    dialog.reset();
    // Closing did not wait: the fetch still runs, owned by the application.
    QVERIFY(fetch);
    QVERIFY(fetch->isRunning());
    // The new parent keeps the fetch alive: had it remained the dialog's child, it would have been
    // deleted with the dialog in the middle of its request.
    QCOMPARE(fetch->parent(), QCoreApplication::instance());
    gate->Open();
    // Once the answer is out, the fetch ends and is deleted. The macro runs the event loop
    // meanwhile, which a deferred deletion needs.
    QTRY_VERIFY_WITH_TIMEOUT(fetch.isNull(), 10000);
  }

  void ALoginWithReservedCharactersReachesTheDevice() {
    // In a URL "@" and ":" separate the parts of a login and "%" starts an escape, so this
    // password arrives whole only if it is escaped and unescaped the same number of times.
    device_->SetLogin("admin", "p@ss:w%rd");
    ModalAnswerer answerer;
    auto dialog = Open(Json::Value(Json::arrayValue), false, events_test::CameraParams(*device_, "admin", "p@ss:w%rd"));
    QVERIFY(dialog);
    QVERIFY(answerer.Seen().empty());
    QCOMPARE(RowTexts(*dialog), QStringList({QStringLiteral("MotionDetection"), QStringLiteral("Motion")}));
    // The recorded requests include the monitor's as well as the fetch's, so both must have used
    // the login.
    for (const auto& request : service_->Requests()) QCOMPARE(request.user, std::string("admin"));
  }

  void AHandEditedListIsEditedWithoutFailing() {
    ModalAnswerer answerer;
    // One element that is no object, one whose members have the wrong types, and one with a usable
    // topic but an array for "use", a text for "data" and a number for "repeat".
    auto dialog = Open(ParseJson(R"([
      5,
      {"topic": ["RuleEngine/CellMotionDetector/Motion"], "name": {"x": 1}, "use": {"y": 2}},
      {"topic": "RuleEngine/TamperDetector/Tamper", "use": ["true"], "data": "IsTamper", "repeat": 3}
    ])"));
    QVERIFY(dialog);
    // Unreadable elements keep a row with an empty text. Leaving them out would shift the rows
    // against the list, and an edit would hit the wrong event.
    QCOMPARE(RowTexts(*dialog), QStringList({QString(), QString(), QStringLiteral("Tamper")}));
    // An object under "use" reads as not in use.
    QCOMPARE(Rows(*dialog)->item(1)->checkState(), Qt::Unchecked);
    // A number stays a number whatever its row does.
    Rows(*dialog)->item(0)->setCheckState(Qt::Checked);
    QCOMPARE(dialog->GetEvents()[0], Json::Value(5));

    QListView* list = Child<QListView>(*dialog, "lvUsedEvents");
    // The array ["true"] does not count as in use either, so the menu offers "Enable"; choosing it
    // replaces the array with text.
    answerer.EnqueueMenu({QStringLiteral("Enable")});
    dialog->OpenContextMenu(list->visualRect(Rows(*dialog)->index(2, 0)).center());
    QCOMPARE(dialog->GetEvents()[2]["use"], Json::Value("true"));

    // Edited, the event becomes whole again.
    answerer.Enqueue(ModalAnswer::Accept());
    DoubleClick(list, Rows(*dialog)->index(2, 0));
    QCOMPARE(answerer.Seen().size(), 1u);
    // The unusable data and repeat values give way to the values a newly added event gets, while
    // "use" keeps the text the menu has just written.
    QCOMPARE(dialog->GetEvents()[2], ParseJson(R"({
      "name": "Tamper", "topic": "RuleEngine/TamperDetector/Tamper", "repeat": "auto", "type": "alarm",
      "data": {"name": "IsTamper", "activeValue": "true"}, "availableData": {"IsTamper": "boolean"},
      "use": "true"})"));
  }

  void CaptureAllEventsIsGivenBack() {
    // A value that is no array becomes an empty list. The dialog is not shown, so no fetch fills
    // it with defaults and GetEvents() returns that empty list.
    OnvifCustomEventsDialog dialog(Json::Value("not a list"), events_test::CameraParams(*device_), false, true,
                                   nullptr);
    QVERIFY(dialog.GetCaptureAllEvents());
    QCOMPARE(dialog.GetEvents(), Json::Value(Json::arrayValue));
    Child<QCheckBox>(dialog, "cbAllEvents")->setChecked(false);
    QVERIFY(!dialog.GetCaptureAllEvents());
  }
};

// A class with Q_OBJECT defined in a source file needs its moc output included after the
// definition, as is done below.
TROVIX_QTEST_MAIN(CustomEventsDialogTest)
#include "custom_events_dialog_test.moc"

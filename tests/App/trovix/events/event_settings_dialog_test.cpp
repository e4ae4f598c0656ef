// "ONVIF event settings" offscreen: how it fills itself from an event (name,
// repeat, type, data item, value editor by schema type), what it gives back,
// and the checks of OK, with a value table of the test's own and without a
// schema file.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "events/widgets/OnvifEventSettings.h"
#include "modal_answerer.h"
#include "qtest_main.h"

using trovix::OnvifEventSettings;
using trovix::OnvifSchemaTypeTable;
using Params = OnvifEventSettings::EventParams;

namespace {

// What the program builds from its schema, and what it has without one.
const OnvifSchemaTypeTable kTypes{{"boolean", {"true", "false"}}, {"RelayLogicalState", {"active", "inactive"}}};
// Differs from the full table by the missing RelayLogicalState, so the same type gets a list with
// one table and a text field with the other.
const OnvifSchemaTypeTable kWithoutFile{{"boolean", {"true", "false"}}};

template <class T>
T* Child(QWidget& dialog, const char* name) {
  // The lookup needs both the object name and the class to match, otherwise it returns null. The
  // names used in the tests are therefore part of what the dialog must keep.
  return dialog.findChild<T*>(QString::fromLatin1(name));
}

QStringList Items(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// The base event of several tests. The name is left empty so the dialog has to supply one. The
// chosen item and its value are both second in their lists, so a dialog that merely kept index 0
// would be noticed.
Params RelayEvent() {
  Params params;
  params.topic = QStringLiteral("Device/Trigger/Relay");
  params.repeat = QStringLiteral("on");
  params.type = QStringLiteral("sound");
  params.dataName = QStringLiteral("LogicalState");
  params.dataValue = QStringLiteral("inactive");
  params.channelSource = QStringLiteral("RelayToken");
  params.channelType = QStringLiteral("VideoSource");
  params.availableData = {{QStringLiteral("Count"), QStringLiteral("int")},
                          {QStringLiteral("LogicalState"), QStringLiteral("RelayLogicalState")}};
  return params;
}

}  // namespace

// The dialog takes an event, a flag that the device no longer offers it, a parent and a table from
// schema type to choices. The tests read its widgets by name, change them as a user would, and
// compare GetEventParams with what went in.
class EventSettingsDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void FillsFromTheEventAndGivesItBack() {
    OnvifEventSettings dialog(RelayEvent(), false, nullptr, kTypes);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("ONVIF event settings"));
    // No name: the last part of the topic.
    QCOMPARE(Child<QLineEdit>(dialog, "leHumanName")->text(), QStringLiteral("Relay"));
    // The topic identifies the event and is for display; the user cannot type in it, though code
    // can still set it, as the OK test does.
    QVERIFY(Child<QLineEdit>(dialog, "leTopic")->isReadOnly());
    QCOMPARE(Child<QComboBox>(dialog, "cbRepeate")->currentText(), QStringLiteral("On"));
    // The order matters further down, where the type is chosen by index: 1 is Motion.
    QCOMPARE(Items(Child<QComboBox>(dialog, "cbType")),
             QStringList({QStringLiteral("Alarm"), QStringLiteral("Motion"), QStringLiteral("Sound")}));
    QCOMPARE(Child<QComboBox>(dialog, "cbType")->currentText(), QStringLiteral("Sound"));
    QCOMPARE(Items(Child<QComboBox>(dialog, "cbDataName")),
             QStringList({QStringLiteral("Count"), QStringLiteral("LogicalState")}));
    QCOMPARE(Child<QComboBox>(dialog, "cbDataName")->currentText(), QStringLiteral("LogicalState"));
    QCOMPARE(Child<QLineEdit>(dialog, "leDataType")->text(), QStringLiteral("RelayLogicalState"));
    QCOMPARE(Items(Child<QComboBox>(dialog, "cbDataValue")),
             QStringList({QStringLiteral("active"), QStringLiteral("inactive")}));
    QCOMPARE(Child<QComboBox>(dialog, "cbDataValue")->currentText(), QStringLiteral("inactive"));
    // isVisibleTo tells whether a widget would show if the dialog did. The dialog is never shown
    // in this test, so plain isVisible would be false for both editors.
    QVERIFY(Child<QComboBox>(dialog, "cbDataValue")->isVisibleTo(&dialog));
    QVERIFY(!Child<QLineEdit>(dialog, "leDataValue")->isVisibleTo(&dialog));
    // The device offers it: no warning.
    QVERIFY(!Child<QLabel>(dialog, "lWarning")->isVisibleTo(&dialog));
    QVERIFY(!Child<QWidget>(dialog, "line")->isVisibleTo(&dialog));
    QVERIFY(dialog.width() >= 450);
    // Equal limits mean the height is fixed while the width can still change.
    QCOMPARE(dialog.minimumHeight(), dialog.maximumHeight());

    // A type with no value list is typed in.
    Child<QComboBox>(dialog, "cbDataName")->setCurrentIndex(0);
    // Choosing another item updates the type and swaps the editor at once: "int" has no entry in
    // kTypes, so the list gives way to the text field.
    QCOMPARE(Child<QLineEdit>(dialog, "leDataType")->text(), QStringLiteral("int"));
    QVERIFY(!Child<QComboBox>(dialog, "cbDataValue")->isVisibleTo(&dialog));
    QVERIFY(Child<QLineEdit>(dialog, "leDataValue")->isVisibleTo(&dialog));
    Child<QLineEdit>(dialog, "leDataValue")->setText(QStringLiteral("3"));
    Child<QComboBox>(dialog, "cbType")->setCurrentIndex(1);
    Child<QComboBox>(dialog, "cbRepeate")->setCurrentIndex(2);

    // What comes back is the lower-case stored form, not the text shown: index 1 of the type gives
    // "motion", index 2 of the repeat gives "off". The value is taken from the editor in use, here
    // the text field with "3".
    const Params edited = dialog.GetEventParams();
    QCOMPARE(edited.humanName, QStringLiteral("Relay"));
    QCOMPARE(edited.topic, QStringLiteral("Device/Trigger/Relay"));
    QCOMPARE(edited.repeat, QStringLiteral("off"));
    QCOMPARE(edited.type, QStringLiteral("motion"));
    QCOMPARE(edited.dataName, QStringLiteral("Count"));
    QCOMPARE(edited.dataValue, QStringLiteral("3"));
    // The channel fields and the available data were not touched above and must come back as they
    // were given, or saving the dialog would lose them.
    QCOMPARE(edited.channelSource, QStringLiteral("RelayToken"));
    QCOMPARE(edited.channelType, QStringLiteral("VideoSource"));
    QCOMPARE(edited.availableData, RelayEvent().availableData);
  }

  void UnexpectedValuesFallBack() {
    Params params = RelayEvent();
    // A given name wins over the last part of the topic.
    params.humanName = QStringLiteral("Door relay");
    params.repeat = QStringLiteral("sometimes");
    params.type = QStringLiteral("MOTION");
    params.dataName = QStringLiteral("Missing");
    OnvifEventSettings dialog(params, false, nullptr, kTypes);
    QCOMPARE(Child<QLineEdit>(dialog, "leHumanName")->text(), QStringLiteral("Door relay"));
    // An unknown repeat mode becomes "auto". The type is matched with case, so "MOTION" is unknown
    // too and becomes "alarm" instead of "motion".
    QCOMPARE(dialog.GetEventParams().repeat, QStringLiteral("auto"));
    QCOMPARE(dialog.GetEventParams().type, QStringLiteral("alarm"));
    // An unknown item leaves the first one selected, with its own editor.
    QCOMPARE(dialog.GetEventParams().dataName, QStringLiteral("Count"));
    // The old value "inactive" belonged to the item that was not found, so it is not carried over
    // to Count.
    QCOMPARE(dialog.GetEventParams().dataValue, QString());

    // Capital letters in the repeat mode still select it; an empty type is an alarm.
    params.repeat = QStringLiteral("OFF");
    params.type.clear();
    OnvifEventSettings second(params, false, nullptr, kTypes);
    QCOMPARE(second.GetEventParams().repeat, QStringLiteral("off"));
    QCOMPARE(second.GetEventParams().type, QStringLiteral("alarm"));
  }

  // Qt Test runs this first and then calls the test of the same name once for each row, so a new
  // case needs just a new row.
  void ValueEditorFollowsTheSchemaType_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("withSchema");
    QTest::addColumn<QStringList>("choices");  // empty: typed in
    QTest::newRow("boolean without the schema file")
        << QStringLiteral("boolean") << false << QStringList({QStringLiteral("true"), QStringLiteral("false")});
    QTest::newRow("a schema type without the schema file")
        << QStringLiteral("RelayLogicalState") << false << QStringList();
    QTest::newRow("a schema type") << QStringLiteral("RelayLogicalState") << true
                                   << QStringList({QStringLiteral("active"), QStringLiteral("inactive")});
    // The table is searched with the name as it stands. With the "tt:" prefix it does not match
    // RelayLogicalState, so the value is typed in.
    QTest::newRow("a prefixed name") << QStringLiteral("tt:RelayLogicalState") << true << QStringList();
    QTest::newRow("an unknown type") << QStringLiteral("float") << true << QStringList();
  }

  void ValueEditorFollowsTheSchemaType() {
    QFETCH(QString, type);
    QFETCH(bool, withSchema);
    QFETCH(QStringList, choices);
    Params params;
    params.topic = QStringLiteral("A/B");
    params.dataName = QStringLiteral("State");
    // "open" is in neither choice list, so the result shows which editor supplied the value.
    params.dataValue = QStringLiteral("open");
    params.availableData = {{QStringLiteral("State"), type}};
    OnvifEventSettings dialog(params, false, nullptr, withSchema ? kTypes : kWithoutFile);
    auto* list = Child<QComboBox>(dialog, "cbDataValue");
    auto* text = Child<QLineEdit>(dialog, "leDataValue");
    // Exactly one of the two editors is visible. The list is also expected to be empty when the
    // value is typed in, so no choices remain in the hidden box.
    QCOMPARE(list->isVisibleTo(&dialog), !choices.isEmpty());
    QCOMPARE(text->isVisibleTo(&dialog), choices.isEmpty());
    QCOMPARE(Items(list), choices);
    // A value not in the list leaves the first choice; typed in, it stays.
    QCOMPARE(dialog.GetEventParams().dataValue, choices.isEmpty() ? QStringLiteral("open") : choices.first());
  }

  void MissingOnTheDeviceShowsTheWarning() {
    // Same event as in the first test; the flag alone brings up the warning and its separating
    // line.
    OnvifEventSettings dialog(RelayEvent(), true, nullptr, kTypes);
    QCOMPARE(Child<QLabel>(dialog, "lWarning")->text(),
             QStringLiteral("This event is not supported by the device, device settings may have been changed."));
    QVERIFY(Child<QLabel>(dialog, "lWarning")->isVisibleTo(&dialog));
    QVERIFY(Child<QWidget>(dialog, "line")->isVisibleTo(&dialog));
    QCOMPARE(Child<QLabel>(dialog, "lWarningIcon")->pixmap(Qt::ReturnByValue).size(), QSize(24, 24));
  }

  void OkChecksNameTopicDataAndValueInThisOrder() {
    test_support::ModalAnswerer answerer;
    Params params;
    params.topic = QStringLiteral("A/B");
    // The topic gives the name "B" automatically, and there is no available data. The name is
    // cleared below so that the first check has something to find.
    OnvifEventSettings dialog(params, false, nullptr, kTypes);
    dialog.show();
    Child<QLineEdit>(dialog, "leHumanName")->clear();

    // Each fix repairs what the previous attempt complained about and leaves the next fault in
    // place. The steps build on one dialog and cannot be reordered.
    struct Step {
      std::function<void()> fix;  // what makes the check before pass
      QMessageBox::Icon icon;
      QString text;
    };
    auto* name = Child<QLineEdit>(dialog, "leHumanName");
    auto* topic = Child<QLineEdit>(dialog, "leTopic");
    auto* data = Child<QComboBox>(dialog, "cbDataName");
    auto* value = Child<QLineEdit>(dialog, "leDataValue");
    const std::vector<Step> steps = {
        {[] {}, QMessageBox::Warning, QStringLiteral("Please enter the name.")},
        {[&] {
           name->setText(QStringLiteral("B"));
           topic->clear();
         },
         QMessageBox::Critical, QStringLiteral("The topic is empty.")},
        {[&] { topic->setText(QStringLiteral("A/B")); }, QMessageBox::Critical, QStringLiteral("Unknown data.")},
        {[&] { data->addItem(QStringLiteral("Level"), QStringLiteral("int")); }, QMessageBox::Warning,
         QStringLiteral("The data value is empty, please enter the valid data value.")},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
      steps[i].fix();
      // The answer must be queued before done, because the message box blocks inside that call.
      answerer.Enqueue(test_support::ModalAnswer::ByStandardButton(QMessageBox::Ok));
      dialog.done(QDialog::Accepted);
      // One more box per attempt shows that checking stops at the first fault: at the first step
      // the data and value are missing too, but only the name is reported.
      QCOMPARE(answerer.Seen().size(), i + 1);
      const auto& seen = answerer.Seen().back();
      QCOMPARE(seen.title, QStringLiteral("Korvane Server"));
      QCOMPARE(seen.icon, steps[i].icon);
      QCOMPARE(seen.text, steps[i].text);
      QCOMPARE(seen.buttonTexts, QStringList({QStringLiteral("OK")}));
      // A failed check keeps the dialog open, so the user can correct the entry.
      QVERIFY(dialog.isVisible());
    }
    value->setText(QStringLiteral("5"));
    dialog.done(QDialog::Accepted);
    // No further box appeared, so the last attempt passed all the checks.
    QCOMPARE(answerer.Seen().size(), steps.size());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.GetEventParams().dataValue, QStringLiteral("5"));
  }

  void CancelChecksNothing() {
    test_support::ModalAnswerer answerer;
    // Everything that OK would refuse is present here: no topic, no data, and the name cleared
    // below. Closing without a single message box shows that the checks belong to accepting.
    OnvifEventSettings dialog(Params(), false, nullptr, kTypes);
    dialog.show();
    Child<QLineEdit>(dialog, "leHumanName")->clear();
    dialog.done(QDialog::Rejected);
    QVERIFY(!dialog.isVisible());
    QVERIFY(answerer.Seen().empty());
  }
};

// The class is declared in a source file, so its moc output has to be included after it, below
// this line; otherwise the Q_OBJECT code is not linked in.
TROVIX_QTEST_MAIN(EventSettingsDialogTest)
#include "event_settings_dialog_test.moc"

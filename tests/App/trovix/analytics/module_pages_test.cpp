// The tampering module's advanced settings dialog and the pages of the
// tampering detector, frame saver and face best-shot modules, and flags
// written as numbers across the pages.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

#include "analytics/widgets/AnalyticsCore.h"
#include "analytics/widgets/AnalyticsFaceBestShot.h"
#include "analytics/widgets/AnalyticsFaceSdkTracker.h"
#include "analytics/widgets/AnalyticsFrameSaver.h"
#include "analytics/widgets/AnalyticsTampering.h"
#include "analytics/widgets/AnalyticsTamperingAdvanced.h"
#include "analytics/widgets/AnalyticsTamperingWithViewport.h"
#include "analytics/widgets/LocalEventsPage.h"
#include "analytics_test_util.h"
#include "env_guard.h"
#include "modal_answerer.h"
#include "qtest_main.h"

namespace {

using analytics_test::Child;
using analytics_test::kCoreDefaults;
using analytics_test::ParseJson;

using test_support::ModalAnswer;
using trovix::AnalyticsTamperingAdvanced;

// What a save of untouched defaults writes besides the core.
const char kEnabledDetectors[] = R"("background_image": {"enable": true}, "camera_shift": {"enable": true},
  "camera_obstruction": {"enable": true}, "focus_loss": {"enable": true},
  "camera_tampering_adaptation": {"enable": true})";

// Builds the expected save as text: the core, the five enabled detectors, then the members given.
// A detector named again in the members relies on the parser letting the later one replace the
// earlier one whole. A row that expects "block_size": 48 must therefore repeat "enable": true, or
// the expected object would lack it.
Json::Value WithDefaults(const std::string& members) {
  return ParseJson(std::string("{\"core\": ") + kCoreDefaults + ", " + kEnabledDetectors +
                   (members.empty() ? "" : ", " + members) + "}");
}

// Looks the entry up by its stored name, not by the text shown, so it works under a translation
// too. An unknown name gives index -1, which clears the selection.
void SelectName(QComboBox* combo, const char* name) {
  combo->setCurrentIndex(combo->findData(QString::fromLatin1(name)));
}

// Translates the colours and faces of the overlay, as a translation would.
class OverlayTranslator : public QTranslator {
 public:
  QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override {
    static_cast<void>(disambiguation);
    static_cast<void>(n);
    // A null string means "no translation here", and Qt then shows the source text. Other classes'
    // texts and the colours and faces not listed below therefore stay as they are.
    if (qstrcmp(context, "AnalyticsTamperingAdvanced") != 0) return QString();
    if (qstrcmp(sourceText, "white") == 0) return QStringLiteral("wei\u00df");
    if (qstrcmp(sourceText, "yellow") == 0) return QStringLiteral("gelb");
    if (qstrcmp(sourceText, "plain") == 0) return QStringLiteral("schlicht");
    return QString();
  }
  // A QTranslator with no catalogue loaded reports itself as empty. This one answers from code, so
  // it has to say otherwise.
  bool isEmpty() const override { return false; }
};

}  // namespace

// Lets the edit function travel as a test data column through QVariant. The macro specialises a Qt
// template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(std::function<void(trovix::AnalyticsTamperingAdvanced&)>)

class ModulePagesTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test function and each data row, so nothing goes on with a home that could
  // not be created.
  void init() { QVERIFY(home_.isValid()); }

  // A row loads a JSON object, applies an edit to the dialog and names the members expected in the
  // save on top of the defaults. An empty last column means that nothing but the defaults is
  // written.
  void AdvancedSettingsSave_data() {
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<std::function<void(AnalyticsTamperingAdvanced&)>>("edit");
    QTest::addColumn<QString>("saved");  // besides the defaults
    // Typed as std::function, not left as a bare lambda, because the type streamed into a row must
    // be exactly the type of its column.
    const std::function<void(AnalyticsTamperingAdvanced&)> nothing = [](AnalyticsTamperingAdvanced&) {};
    QTest::newRow("empty, no change") << "{}" << nothing << "";
    QTest::newRow("block size") << "{}"
                                << std::function<void(AnalyticsTamperingAdvanced&)>([](AnalyticsTamperingAdvanced& d) {
                                     Child<QSpinBox>(d, "sbBlockSize_co")->setValue(48);
                                   })
                                << R"("camera_obstruction": {"enable": true, "block_size": 48})";
    // The loaded period equals the default, so the save drops it and camera_shift is left with its
    // "enable" alone.
    QTest::newRow("a default is not written again") << R"({"camera_shift": {"update_period": 60000}})" << nothing << "";
    // Two rules in one row: a section without "enable" counts as on and gets the member written,
    // and a section switched off is written as false, not left out. The rate 0.01 differs from the
    // default and is kept.
    QTest::newRow("no enable reads as on, off is written")
        << R"({"focus_loss": {"learning_rate": 0.01}})"
        << std::function<void(AnalyticsTamperingAdvanced&)>(
               [](AnalyticsTamperingAdvanced& d) { Child<QGroupBox>(d, "gbCameraShift")->setChecked(false); })
        << R"("focus_loss": {"enable": true, "learning_rate": 0.01}, "camera_shift": {"enable": false})";
    // The dialog rebuilds the detector objects from the members it knows, so "unknown" is lost.
    // Members at the top level are carried over from the loaded object.
    QTest::newRow("unknown detector members go, module members stay")
        << R"({"focus_loss": {"enable": true, "unknown": 1}, "enabled": true, "x": [1]})" << nothing
        << R"("enabled": true, "x": [1])";
    // JSON comparison also compares kinds, so 0 is not equal to false and 1 is not equal to true.
    // The row fails if the save turns the numbers into flags.
    QTest::newRow("an enable written as a number stays")
        << R"({"camera_shift": {"enable": 0}, "focus_loss": {"enable": 1}})" << nothing
        << R"("camera_shift": {"enable": 0}, "focus_loss": {"enable": 1})";
    // Switching a section off does not drop its values, so the rate is still there when it is
    // switched on again.
    QTest::newRow("a section switched off")
        << R"({"background_image": {"enable": false, "learning_rate": 0.5}})" << nothing
        << R"("background_image": {"enable": false, "learning_rate": 0.5})";
    // None of these values is a default, so each one must come back, under its own key, with
    // "enable" added to the section.
    QTest::newRow("every detector value")
        << R"({"background_image": {"image_capture_period": 30, "image_width_maximum": 320, "image_height_maximum": 240},
              "camera_shift": {"block_shift_threshold": 8, "changed_blocks_threshold": 0.5, "detection_period": 7},
              "camera_obstruction": {"block_sensitivity_threshold": 0.7, "changed_blocks_threshold": 0.4,
                                     "detection_period": 3, "update_period": 30000},
              "focus_loss": {"strong_edge_threshold": 50, "sensitivity_threshold": 0.8, "detection_period": 6,
                             "update_period": 120000},
              "camera_tampering_adaptation": {"normal_learning_rate": 0.2, "event_learning_rate": 0.3}})"
        << nothing
        << R"("background_image": {"enable": true, "image_capture_period": 30, "image_width_maximum": 320, "image_height_maximum": 240},
              "camera_shift": {"enable": true, "block_shift_threshold": 8, "changed_blocks_threshold": 0.5, "detection_period": 7},
              "camera_obstruction": {"enable": true, "block_sensitivity_threshold": 0.7, "changed_blocks_threshold": 0.4,
                                     "detection_period": 3, "update_period": 30000},
              "focus_loss": {"enable": true, "strong_edge_threshold": 50, "sensitivity_threshold": 0.8,
                             "detection_period": 6, "update_period": 120000},
              "camera_tampering_adaptation": {"enable": true, "normal_learning_rate": 0.2, "event_learning_rate": 0.3})";
    // The block size 3 is raised to the lowest the box takes, 16, and 0.66 is rounded to one
    // decimal, 0.7. What is saved is the value shown, not the value loaded.
    QTest::newRow("clamped and rounded")
        << R"({"camera_obstruction": {"block_size": 3, "changed_blocks_threshold": 0.66}})" << nothing
        << R"("camera_obstruction": {"enable": true, "block_size": 16, "changed_blocks_threshold": 0.7})";
    // An edit inside the core makes the save write the full core, with the members missing from
    // the loaded one filled in. The untouched "debug_osd" flag keeps its number form.
    QTest::newRow("the core is edited")
        << R"({"core": {"fps_limit": 5, "outputs": {"debug_osd": 0}}})"
        << std::function<void(AnalyticsTamperingAdvanced&)>(
               [](AnalyticsTamperingAdvanced& d) { Child<QSpinBox>(d, "sbFps")->setValue(6); })
        << R"("core": {"fps_limit": 6, "use_stream": "high", "min_input_frame_width": 0, "min_input_frame_height": 0,
              "downscale_width_limit": 0, "count_fps": true, "fps_report_period_ms": 5000, "outputs": {"debug_osd": 0}})";
    // Just the group that differs from the defaults is written, so no "settings" object appears
    // beside "detectors".
    QTest::newRow("detectors in white") << "{}"
                                        << std::function<void(AnalyticsTamperingAdvanced&)>(
                                               [](AnalyticsTamperingAdvanced& d) {
                                                 SelectName(Child<QComboBox>(d, "cbFontColor_dod"), "white");
                                               })
                                        << R"("debug_osd": {"detectors": {"font_color": "white"}})";
    // Yellow is the default colour. With it back, nothing differs any more, so the whole
    // "debug_osd" object goes and no empty one stays behind.
    QTest::newRow("back to yellow removes the overlay")
        << R"({"debug_osd": {"detectors": {"font_color": "white"}}})"
        << std::function<void(AnalyticsTamperingAdvanced&)>(
               [](AnalyticsTamperingAdvanced& d) { SelectName(Child<QComboBox>(d, "cbFontColor_dod"), "yellow"); })
        << "";
    // The box has no entry for "red" and falls back to yellow, which as the default is not
    // written.
    QTest::newRow("an unknown colour is not written")
        << R"({"debug_osd": {"settings": {"font_color": "red"}}})" << nothing << "";
    // The "y" of 0 in "detectors" must survive, so a zero position is a real value and not a
    // missing one. The member "other" has no widget and is dropped.
    QTest::newRow("every overlay value")
        << R"({"debug_osd": {"settings": {"font_color": "aqua", "font_scale": 1.5, "font_face": "duplex", "x": 20, "y": 30},
                             "detectors": {"font_face": "script_complex", "y": 0}, "other": 1}})"
        << nothing
        << R"("debug_osd": {"settings": {"font_color": "aqua", "font_scale": 1.5, "font_face": "duplex", "x": 20, "y": 30},
                            "detectors": {"font_face": "script_complex", "y": 0}})";
    // Values of the wrong kind are read as if they were missing, so the save equals that of an
    // empty object, the core included.
    QTest::newRow("members of the wrong kind")
        << R"({"core": 5, "camera_shift": "on", "focus_loss": {"enable": "yes", "learning_rate": "fast"},
              "debug_osd": {"settings": {"font_color": 3, "x": "left"}}})"
        << nothing << "";
  }
  void AdvancedSettingsSave() {
    QFETCH(QString, loaded);
    QFETCH(std::function<void(AnalyticsTamperingAdvanced&)>, edit);
    QFETCH(QString, saved);
    AnalyticsTamperingAdvanced dialog(nullptr);
    dialog.LoadFrom(ParseJson(loaded.toStdString()));
    edit(dialog);
    // Built before the save and kept apart from it, so a mismatch points at the dialog or at the
    // row, not at a shared value.
    const Json::Value expected = WithDefaults(saved.toStdString());
    Json::Value actual = dialog.SavedValue();
    QCOMPARE(actual, expected);
  }

  void AdvancedSettingsLoad() {
    // Checks the widgets themselves after a load, which a comparison of saved objects alone would
    // not show.
    AnalyticsTamperingAdvanced dialog(nullptr);
    dialog.LoadFrom(ParseJson(R"({"background_image": {"enable": false, "learning_rate": 0.5},
      "focus_loss": {"learning_rate": 0.0051}, "debug_osd": {"settings": {"font_color": "red", "font_face": "triplex"}}})"));
    QVERIFY(!Child<QGroupBox>(dialog, "gbBackgroundImage")->isChecked());
    QCOMPARE(Child<QDoubleSpinBox>(dialog, "dsbLearningRate_bi")->value(), 0.5);
    // The box keeps three decimals, so the loaded 0.0051 is shown as 0.005.
    QCOMPARE(Child<QDoubleSpinBox>(dialog, "dsbLearningRate_fl")->value(), 0.005);
    QVERIFY(Child<QGroupBox>(dialog, "gbFocusLoss")->isChecked());
    // An unknown colour must select the default entry, not leave the box without a selection,
    // while the known face next to it is still taken over.
    QCOMPARE(Child<QComboBox>(dialog, "cbFontColor_dos")->currentData().toString(), QStringLiteral("yellow"));
    QCOMPARE(Child<QComboBox>(dialog, "cbFontFace_dos")->currentData().toString(), QStringLiteral("triplex"));
    QCOMPARE(Child<QComboBox>(dialog, "cbFontFace_dod")->currentData().toString(), QStringLiteral("plain"));
    // Fixes the number of choices, six colours and eight faces, so an entry lost or added by
    // mistake is noticed.
    QCOMPARE(Child<QComboBox>(dialog, "cbFontColor_dod")->count(), 6);
    QCOMPARE(Child<QComboBox>(dialog, "cbFontFace_dod")->count(), 8);
  }

  // A translation changes what is shown, never what is stored.
  void ATranslationLeavesTheStoredNames() {
    OverlayTranslator translator;
    // Installed just while the dialog is built, since that is when the boxes get their texts.
    // Taking the translator out afterwards leaves those texts in place and keeps it from reaching
    // other tests.
    QCoreApplication::installTranslator(&translator);
    AnalyticsTamperingAdvanced dialog(nullptr);
    QCoreApplication::removeTranslator(&translator);
    auto* color = Child<QComboBox>(dialog, "cbFontColor_dod");
    QCOMPARE(color->currentText(), QStringLiteral("gelb"));
    dialog.LoadFrom(ParseJson(R"({"debug_osd": {"detectors": {"font_color": "white", "font_face": "simplex"}}})"));
    // The load finds "white" by its stored name although the box shows a translated one, and the
    // save below writes "white" again. "simplex" has no translation here and must work the same
    // way.
    QCOMPARE(color->currentText(), QStringLiteral("wei\u00df"));
    QCOMPARE(dialog.SavedValue()["debug_osd"],
             ParseJson(R"({"detectors": {"font_color": "white", "font_face": "simplex"}})"));
  }

  void SectionsOpenFolded() {
    AnalyticsTamperingAdvanced dialog(nullptr);
    // A child of a hidden window reports itself as not visible, so without this the checks for
    // unfolded parts could not pass.
    dialog.show();
    for (const char* section : {"BackgroundImage", "CameraShift", "CameraObstruction", "FocusLoss",
                                "CameraTamperingAdaptation", "DebugOsd"}) {
      // The widgets of a section share its name and differ by prefix: "header", "f", "lineTop" and
      // "lineBottom". For "FocusLoss" this finds "headerFocusLoss", "fFocusLoss" and so on.
      const auto widget = [&dialog, section](const char* prefix) {
        return Child<QWidget>(dialog, (std::string(prefix) + section).c_str());
      };
      auto* header = qobject_cast<QCheckBox*>(widget("header"));
      QVERIFY(!header->isChecked());
      QVERIFY(!widget("f")->isVisible());
      QVERIFY(!widget("lineBottom")->isVisible());
      // The top line stays visible when folded; the content and the bottom line come and go with
      // the header.
      QVERIFY(widget("lineTop")->isVisible());
      header->setChecked(true);
      QVERIFY2(widget("f")->isVisible(), section);
      QVERIFY(widget("lineBottom")->isVisible());
    }
    // Folded sections are saved all the same.
    Child<QCheckBox>(dialog, "headerCameraObstruction")->setChecked(false);
    // The section is folded at this point. Folding hides the widgets but is not the detector's
    // "enable", so the value set here must still be saved.
    Child<QSpinBox>(dialog, "sbBlockSize_co")->setValue(64);
    QCOMPARE(dialog.SavedValue()["camera_obstruction"]["block_size"], Json::Value(64));
  }

  // --- the tampering detector page
  void TamperingDetector() {
    // A new page starts in server-wide mode, so the first checks need no call to SetGlobalMode.
    trovix::AnalyticsTampering page(nullptr);
    const Json::Value stored = ParseJson(R"({"event_report_period_ms": 1000, "x": 1})");
    // Server-wide it neither loads nor saves.
    page.LoadFrom(ParseJson(R"({"tampering_detector": {"event_report_period_ms": 1000, "x": 1}})"));
    // LoadFrom takes the parent object, while SavedValue returns just the module's own object
    // without the "tampering_detector" key around it.
    QCOMPARE(page.SavedValue(), stored);
    // The loaded period was 1000, so a 0 here proves that the save above came from the stored
    // object and not from the widgets.
    QCOMPARE(Child<QSpinBox>(page, "sbEventReportPeriod")->value(), 0);

    page.SetGlobalMode(false);
    // Per camera, even a null value produces the full set of members, with flags off and numbers
    // at zero.
    page.LoadFrom(Json::Value());
    QCOMPARE(page.SavedValue(),
             ParseJson(R"({"use_detector_full_blindness": false, "use_detector_partial_blindness": false,
      "use_detector_defocus": false, "sensitivity_detector_full_blindness": 0.0,
      "sensitivity_detector_partial_blindness": 0.0, "sensitivity_detector_defocus": 0.0, "event_report_period_ms": 0})"));

    // The values test the limits of the boxes: three decimals in 12.345, a sensitivity of 100 and
    // a period of 86400000 ms, one day. "other" has no widget and must still come back.
    const Json::Value configured =
        ParseJson(R"({"use_detector_full_blindness": true, "use_detector_partial_blindness": false,
      "use_detector_defocus": true, "sensitivity_detector_full_blindness": 0.5,
      "sensitivity_detector_partial_blindness": 12.345, "sensitivity_detector_defocus": 100.0,
      "event_report_period_ms": 86400000, "other": {"a": 1}})");
    page.LoadFrom(ParseJson(R"({"tampering_detector": )" + configured.toStyledString() + "}"));
    QCOMPARE(page.SavedValue(), configured);
    // The same page is loaded again, so the period must be the new 1000 and not the day left from
    // the load before.
    page.LoadFrom(ParseJson(R"({"tampering_detector": {"event_report_period_ms": 1000}})"));
    QCOMPARE(Child<QSpinBox>(page, "sbEventReportPeriod")->value(), 1000);
    QCOMPARE(page.SavedValue()["event_report_period_ms"], Json::Value(1000));

    // Text in place of a flag or a number reads as off and zero, and the negative period is raised
    // to 0. These corrected values are what gets saved.
    page.LoadFrom(
        ParseJson(R"({"tampering_detector": {"use_detector_defocus": "on", "sensitivity_detector_defocus": "x",
                                                       "event_report_period_ms": -5}})"));
    QCOMPARE(page.SavedValue()["use_detector_defocus"], Json::Value(false));
    QCOMPARE(page.SavedValue()["sensitivity_detector_defocus"], Json::Value(0.0));
    QCOMPARE(page.SavedValue()["event_report_period_ms"], Json::Value(0));
  }

  // Each widget shows its own member, and an edit of one lands under its own
  // key alone (a load and a save alone would not see two keys swapped).
  void TamperingDetectorWidgetsAndTheirKeys() {
    // The sensitivities differ from one another, so a swap of two shows up at once. Two of the
    // flags are both false, and there the edit below reveals a swap. The sensitivities also need a
    // fractional part, for the choice of type further down.
    const Json::Value loaded = ParseJson(R"({"use_detector_full_blindness": true,
      "use_detector_partial_blindness": false, "use_detector_defocus": false,
      "sensitivity_detector_full_blindness": 0.25, "sensitivity_detector_partial_blindness": 0.5,
      "sensitivity_detector_defocus": 0.75, "event_report_period_ms": 1500})");
    // Each edited value differs from the loaded one; otherwise an edit that had no effect would
    // pass. For example, the period goes from 1500 to 2500.
    const struct {
      const char* key;
      const char* widget;
      const char* property;
      QVariant edited;
    } fields[] = {
        {"use_detector_full_blindness", "cbUseDetectorFullBlindness", "checked", false},
        {"use_detector_partial_blindness", "cbUseDetectorPartialBlindness", "checked", true},
        {"use_detector_defocus", "cbUseDetectorDefocus", "checked", true},
        {"sensitivity_detector_full_blindness", "dsbSensitivityFullBlindness", "value", 1.5},
        {"sensitivity_detector_partial_blindness", "dsbSensitivityPartialBlindness", "value", 2.5},
        {"sensitivity_detector_defocus", "dsbSensitivityDefocus", "value", 3.5},
        {"event_report_period_ms", "sbEventReportPeriod", "value", 2500},
    };
    for (const auto& field : fields) {
      // A fresh page per field keeps an earlier edit from showing up in the next comparison.
      trovix::AnalyticsTampering page(nullptr);
      page.SetGlobalMode(false);
      Json::Value analytics;
      analytics["tampering_detector"] = loaded;
      page.LoadFrom(analytics);
      QWidget* widget = Child<QWidget>(page, field.widget);
      const Json::Value& member = loaded[field.key];
      // Reading through Qt properties lets check boxes and both kinds of number boxes share one
      // path. The kind of the loaded member then decides how the value is compared.
      const QVariant shown = widget->property(field.property);
      QVERIFY2(member.isBool() ? shown.toBool() == member.asBool() : shown.toDouble() == member.asDouble(),
               field.widget);
      widget->setProperty(field.property, field.edited);
      Json::Value expected = loaded;
      // The expected member must have the same kind as the loaded one, as 2500 and 2500.0 are
      // different JSON values. JsonCpp's isInt() also accepts a real without a fraction, so a
      // loaded 1.0 would take the integer branch, while 0.25 reaches the last one.
      if (member.isBool()) {
        expected[field.key] = field.edited.toBool();
      } else if (member.isInt()) {
        expected[field.key] = field.edited.toInt();
      } else {
        expected[field.key] = field.edited.toDouble();
      }
      // The whole object is compared, so a value that lands under a second key fails as well as
      // one that is missing.
      QVERIFY2(page.SavedValue() == expected, field.key);
    }
  }

  // A flag written as a number shows as the modules read it (zero is off)
  // and, left as it was, is saved as it was written.
  void FlagsWrittenAsNumbersStayAsWritten() {
    using MakePage = std::function<std::unique_ptr<QWidget>()>;
    // A generic lambda, so that SetGlobalMode is called on the page's own type before the pointer
    // becomes a plain QWidget. The returned unique_ptr takes over the page.
    const auto perCamera = [](auto* page) {
      page->SetGlobalMode(false);
      return std::unique_ptr<QWidget>(page);
    };
    // One row per kind of page: where its object sits in the parent, which flag is tested and
    // which box shows it. The box may be a check box or another widget with a "checked" property.
    const struct {
      const char* key;  // of the page's object in its parent; empty: the parent itself
      const char* flag;
      const char* box;
      MakePage make;
    } pages[] = {
        {"tampering", "enabled", "individualSettings",
         [&] { return perCamera(new trovix::AnalyticsTamperingWithViewport(nullptr)); }},
        {"tampering_detector", "use_detector_defocus", "cbUseDetectorDefocus",
         [&] { return perCamera(new trovix::AnalyticsTampering(nullptr)); }},
        {"frame_saver", "enabled", "cbEnabled", [&] { return perCamera(new trovix::AnalyticsFrameSaver(nullptr)); }},
        {"faces", "enabled", "fIndividualSettings",
         [&] { return perCamera(new trovix::AnalyticsFaceSdkTracker(nullptr, 0)); }},
        {"core", "count_fps", "cbCountFps",
         [] { return std::unique_ptr<QWidget>(new trovix::AnalyticsCore(nullptr)); }},
        {"", "useLocalStorage", "cbUseLocalStorage",
         [] { return std::unique_ptr<QWidget>(new trovix::LocalEventsPage(nullptr)); }},
    };
    for (const auto& entry : pages) {
      // 1 and 0 are the plain cases. 2 shows that a number other than zero counts as on and is
      // saved as 2, neither as 1 nor as true.
      for (const int number : {1, 0, 2}) {
        // Names the page and the number in a failure message, since the loops give the failing
        // line no other context.
        const QByteArray row =
            QByteArray(entry.flag) + " of " + entry.key + " written as " + QByteArray::number(number);
        const std::unique_ptr<QWidget> page = entry.make();
        // A second view of the same page for loading and saving; the unique_ptr remains the owner.
        auto* holder = dynamic_cast<trovix::AnalyticsPage*>(page.get());
        Json::Value object;
        object[entry.flag] = number;
        Json::Value parent = object;
        // The local events page loads its object directly, so its key is empty and the object is
        // not wrapped. The others look for theirs under the key in the parent.
        if (*entry.key != '\0') {
          parent = Json::Value();
          parent[entry.key] = object;
        }
        holder->LoadFrom(parent);
        QWidget* box = Child<QWidget>(*page, entry.box);
        QVERIFY2(box->property("checked").toBool() == (number != 0), row.constData());
        // Compares kind as well as value, so a save of true for a loaded 1 fails here.
        QVERIFY2(holder->SavedValue()[entry.flag] == Json::Value(number), row.constData());
        // Changed, it is written as a flag.
        box->setProperty("checked", number == 0);
        // The box was set to the opposite state, so 2 becomes false and 0 becomes true. Once
        // changed, the number form must not come back.
        QVERIFY2(holder->SavedValue()[entry.flag] == Json::Value(number == 0), row.constData());
      }
    }
  }

  // --- the frame saver page
  void FrameSaver() {
    const std::string data = QString(home_.path() + QStringLiteral("/.KorvaneServer")).toStdString();
    trovix::AnalyticsFrameSaver page(nullptr);
    // Server-wide, an empty configuration shows the default directory under HOME and also writes
    // it, so the save is not empty.
    page.LoadFrom(Json::Value());
    QCOMPARE(Child<QLineEdit>(page, "leOutputDir")->text().toStdString(), data);
    QCOMPARE(page.SavedValue(), ParseJson(R"({"output_directory": ")" + data + R"("})"));
    const Json::Value perCamera =
        ParseJson(R"({"frame_saver": {"enabled": true, "file_prefix": "cam", "core": {"fps_limit": 2}}})");
    // These members belong to the per-camera view. The server-wide page leaves them as they are
    // and adds its own directory.
    page.LoadFrom(perCamera);
    QCOMPARE(page.SavedValue(), ParseJson(R"({"enabled": true, "file_prefix": "cam", "core": {"fps_limit": 2},
                                         "output_directory": ")" +
                                          data + R"("})"));

    page.SetGlobalMode(false);
    page.LoadFrom(Json::Value());
    QCOMPARE(Child<QLineEdit>(page, "lePrefix")->text(), QStringLiteral("frame"));
    QVERIFY(!Child<QCheckBox>(page, "cbEnabled")->isChecked());
    // A camera without a "frame_saver" object that nobody edited saves as null, so opening and
    // saving the page does not create one.
    QVERIFY(page.SavedValue().isNull());
    // The first edit ends that: the prefix, the flag and the full core are written. No output
    // directory is added, as that is the server-wide part.
    Child<QCheckBox>(page, "cbEnabled")->setChecked(true);
    QCOMPARE(page.SavedValue(),
             ParseJson(std::string(R"({"file_prefix": "frame", "enabled": true, "core": )") + kCoreDefaults + "}"));
    // Here an object exists, so it is completed even without an edit: "enabled" is written as
    // false. The directory is kept although this mode does not edit it.
    page.LoadFrom(ParseJson(R"({"frame_saver": {"output_directory": "/srv"}})"));
    QCOMPARE(page.SavedValue(),
             ParseJson(std::string(R"({"output_directory": "/srv", "file_prefix": "frame", "enabled": false,
                                                     "core": )") +
                       kCoreDefaults + "}"));
  }

  void FrameSaverDirectory() {
    const QString chosen = home_.path() + QStringLiteral("/frames");
    // The directory has to exist, because the file dialog checks the choice before it accepts it.
    QDir().mkpath(chosen);
    test_support::ModalAnswerer answerer;
    trovix::AnalyticsFrameSaver page(nullptr);
    page.LoadFrom(ParseJson(R"({"frame_saver": {"output_directory": "/srv/frames"}})"));
    // A rejected dialog must leave the path as it was. The answer is queued first because the
    // click blocks until the dialog closes.
    answerer.Enqueue(ModalAnswer::Reject());
    Child<QToolButton>(page, "tbChoseDir")->click();
    QCOMPARE(Child<QLineEdit>(page, "leOutputDir")->text(), QStringLiteral("/srv/frames"));
    // Capturing by reference works here because the dialog opens, and the lambda runs, inside the
    // click below, while "chosen" still exists.
    answerer.Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
      qobject_cast<QFileDialog*>(dialog)->selectFile(chosen);
      dialog->accept();
    }));
    Child<QToolButton>(page, "tbChoseDir")->click();
    QCOMPARE(Child<QLineEdit>(page, "leOutputDir")->text(), chosen);
  }

  // --- the face best-shot page
  void FaceBestShot() {
    const std::string data = QString(home_.path() + QStringLiteral("/.KorvaneServer")).toStdString();
    trovix::AnalyticsFaceBestShot page(nullptr);
    // Server-wide, the page writes three members: the two paths and the file limit. The detection
    // thresholds appear in the per-camera mode.
    page.LoadFrom(Json::Value());
    QCOMPARE(page.SavedValue(),
             ParseJson(R"({"output_directory": ")" + data + R"(", "photomaker_data_path": "", "max_files": 0})"));
    page.SetGlobalMode(false);
    page.LoadFrom(Json::Value());
    QCOMPARE(Child<QDoubleSpinBox>(page, "dsbMinFaceScaleFactor")->value(), 0.0);
    // Unlike the frame saver page, this one writes its per-camera members even when nothing was
    // loaded or edited.
    QCOMPARE(page.SavedValue(), ParseJson(R"({"photomaker_max_frames_without_detection": 0,
      "photomaker_min_face_scale_factor": 0.0, "photomaker_max_face_scale_factor": 0.0,
      "photomaker_min_detector_confidence": 0.0, "photomaker_max_rotation_threshold": 0.0,
      "photomaker_min_best_shot_score_threshold": 0.0})"));
    const Json::Value both = ParseJson(R"({"face_best_shot": {"output_directory": "/srv", "photomaker_data_path": "/pm",
      "max_files": 5, "photomaker_max_frames_without_detection": 7, "photomaker_min_face_scale_factor": 0.5,
      "photomaker_max_face_scale_factor": 2.0, "photomaker_min_detector_confidence": 0.25,
      "photomaker_max_rotation_threshold": 30.0, "photomaker_min_best_shot_score_threshold": 0.75}})");
    // Each mode edits one part of the object. The part that belongs to the other mode must pass
    // through, so the save equals the loaded object in both.
    for (bool global : {false, true}) {
      page.SetGlobalMode(global);
      page.LoadFrom(both);
      QCOMPARE(page.SavedValue(), both["face_best_shot"]);
    }
    // Checks the text and not the value, so it covers the two decimals shown.
    QCOMPARE(Child<QDoubleSpinBox>(page, "dsbMaxFaceScaleFactor")->text(), QStringLiteral("2.00"));
  }

  // The tampering page asks for the camera through the request it was made
  // with; made without one it asks no one.
  void TamperingPageAsksThroughItsRequest() {
    // Declared before the page because the request captures it by reference and fills it.
    QList<QPair<QObject*, QByteArray>> asked;
    trovix::AnalyticsTamperingWithViewport page(nullptr, [&](QPointer<QObject> receiver, QByteArray method) {
      asked.append({receiver.data(), method});
    });
    page.RunPreview();
    QCOMPARE(asked.size(), 1);
    // The page passes itself as the receiver, along with the name of the method that is to be
    // called on it with the answer.
    QCOMPARE(asked.first().first, static_cast<QObject*>(&page));
    QCOMPARE(asked.first().second, QByteArray("IndividualSettingsReady"));
    trovix::AnalyticsTamperingWithViewport alone(nullptr);
    // Without a request there is nothing to call, so RunPreview must return quietly and the count
    // stays at 1.
    alone.RunPreview();
    QCOMPARE(asked.size(), 1);
  }

 private:
  QTemporaryDir home_;
  // Must follow home_, since it reads its path while the members are being built. The default
  // directories in these tests are expected below it.
  test_support::EnvGuard homeVariable_{"HOME", home_.path().toStdString()};
};

TROVIX_QTEST_MAIN(ModulePagesTest)
#include "module_pages_test.moc"

// The faces module's page with its embedded core and advanced editors, in
// both modes, over temporary homes and folders.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "analytics/widgets/AnalyticsCore.h"
#include "analytics/widgets/AnalyticsFaceSdkTracker.h"
#include "analytics/widgets/AnalyticsTevianFacesAdvanced.h"
#include "analytics_test_util.h"
#include "env_guard.h"
#include "modal_answerer.h"
#include "qtest_main.h"

namespace {

using analytics_test::Child;
using analytics_test::kCoreDefaults;
using analytics_test::ParseJson;

using test_support::ModalAnswer;
using trovix::AnalyticsFaceSdkTracker;

// A page of an available module in the mode, loaded with the object.
std::unique_ptr<AnalyticsFaceSdkTracker> Page(bool global, const Json::Value& faces, std::int32_t status = 0) {
  auto page = std::make_unique<AnalyticsFaceSdkTracker>(nullptr, status);
  page->SetGlobalMode(global);
  page->Load(faces);
  return page;
}

Json::Value Saved(AnalyticsFaceSdkTracker& page, Json::Value faces) {
  page.Save(faces);
  return faces;
}

int Value(const QObject& page, const char* box) { return Child<QSpinBox>(page, box)->value(); }
bool Checked(const QObject& page, const char* box) {
  if (auto* group = page.findChild<QGroupBox*>(QLatin1String(box))) return group->isChecked();
  return Child<QCheckBox>(page, box)->isChecked();
}

}  // namespace

class FacesPageTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(home_.isValid());
    QDir(home_.path()).mkpath(QStringLiteral(".KorvaneServer"));
  }

  void AGlobalSaveOfNothingWritesTheTwoMembersItAlwaysWrites() {
    auto page = Page(true, Json::Value());
    QCOMPARE(Child<QLineEdit>(*page, "leOutputDir")->text(), DataDir());
    QCOMPARE(page->FacesdkConfigPath(), QStringLiteral("/etc/facesdk.ini"));
    QCOMPARE(Saved(*page, Json::Value()),
             ParseJson(R"({"output_directory": ")" + DataDir().toStdString() +
                       R"(", "local_face_matching": {"auto_matching": {"enabled": false}}})"));
  }

  void FaceMatching_data() {
    QTest::addColumn<QString>("faces");
    QTest::addColumn<QString>("expected");  // the saved "local_face_matching"
    QTest::newRow("older place moves")
        << R"({"local_face_matching": {"face_databases": {"auto": {"enabled": true, "match_limit": 20}}}})"
        << R"({"face_databases": {}, "auto_matching": {"enabled": true, "match_limit": 20}})";
    QTest::newRow("newer place wins")
        << R"({"local_face_matching": {"auto_matching": {"enabled": false},
                                               "face_databases": {"auto": {"enabled": true}}}})"
        << R"({"auto_matching": {"enabled": false}, "face_databases": {"auto": {"enabled": true}}})";
    QTest::newRow("fraction to percent") << R"({"local_face_matching": {"auto_matching": {"hard_threshold": 0.755}}})"
                                         << R"({"auto_matching": {"enabled": false, "hard_threshold_percent": 76}})";
    QTest::newRow("in memory") << R"({"local_face_matching": {"auto_matching": {"location": ":memory:"}}})"
                               << R"({"auto_matching": {"enabled": false, "location": ":memory:"}})";
    QTest::newRow("another file") << R"({"local_face_matching": {"auto_matching": {"location": "/srv/f.db"}}})"
                                  << R"({"auto_matching": {"enabled": false, "location": "/srv/f.db"}})";
    QTest::newRow("time with blanks") << R"({"local_face_matching": {"auto_matching": {"time_limit": " 12h "}}})"
                                      << R"({"auto_matching": {"enabled": false, "time_limit": " 12h "}})";
    QTest::newRow("blank before the unit") << R"({"local_face_matching": {"auto_matching": {"time_limit": "12 h"}}})"
                                           << R"({"auto_matching": {"enabled": false, "time_limit": "12 h"}})";
    QTest::newRow("unknown unit, present") << R"({"local_face_matching": {"auto_matching": {"time_limit": "12x"}}})"
                                           << R"({"auto_matching": {"enabled": false, "time_limit": "1d"}})";
    QTest::newRow("above the box") << R"({"local_face_matching": {"auto_matching": {"time_limit": "120m"}}})"
                                   << R"({"auto_matching": {"enabled": false, "time_limit": "99m"}})";
    QTest::newRow("present defaults follow")
        << R"({"local_face_matching": {"auto_matching": {"match_limit": 10, "x": 1}}})"
        << R"({"auto_matching": {"enabled": false, "match_limit": 10, "x": 1}})";
    QTest::newRow("wrong kinds") << R"({"local_face_matching": {"auto_matching": {"enabled": "yes",
                                       "match_limit": "many", "hard_threshold": "high", "time_limit": 3}}})"
                                 << R"({"auto_matching": {"enabled": false, "match_limit": 10, "time_limit": "1d"}})";
    QTest::newRow("a flag written as a number") << R"({"local_face_matching": {"auto_matching": {"enabled": 1}}})"
                                                << R"({"auto_matching": {"enabled": 1}})";
    QTest::newRow("matching of the wrong kind") << R"({"local_face_matching": [1]})"
                                                << R"({"auto_matching": {"enabled": false}})";
  }
  void FaceMatching() {
    QFETCH(QString, faces);
    QFETCH(QString, expected);
    const Json::Value loaded = ParseJson(faces.toStdString());
    auto page = Page(true, loaded);
    QCOMPARE(Saved(*page, loaded)["local_face_matching"], ParseJson(expected.toStdString()));
  }

  void FaceMatchingWidgets() {
    auto page = Page(true, ParseJson(R"({"local_face_matching": {"face_databases": {"auto": {"enabled": true,
      "match_limit": 20, "hard_threshold": 0.755, "location": ":memory:", "time_limit": " 12h "}}}})"));
    QVERIFY(Checked(*page, "gbLocalFaceMatching"));
    QCOMPARE(Value(*page, "sbDbMatchLimit"), 20);
    QCOMPARE(Value(*page, "sbDbHardThreshold"), 76);
    QVERIFY(Checked(*page, "cbDbUseMemoryDb"));
    QCOMPARE(Child<QLineEdit>(*page, "leDbLocation")->text(),
             DataDir() + QStringLiteral("/automatic-face-database.db"));
    QVERIFY(!Child<QLineEdit>(*page, "leDbLocation")->isEnabled());
    QCOMPARE(Value(*page, "sbDbTimeLimit"), 12);
    QCOMPARE(Child<QComboBox>(*page, "cbDbTimeLimitSuffix")->currentData().toString(), QStringLiteral("h"));
    Child<QCheckBox>(*page, "cbDbUseMemoryDb")->setChecked(false);
    QVERIFY(Child<QLineEdit>(*page, "leDbLocation")->isEnabled());
    // A second load starts from the defaults.
    page->Load(Json::Value());
    QVERIFY(!Checked(*page, "gbLocalFaceMatching"));
    QCOMPARE(Value(*page, "sbDbTimeLimit"), 1);
    QCOMPARE(Value(*page, "sbDbHardThreshold"), 80);
  }

  // Places that do not exist here are replaced; an SDK file that does is kept.
  void GlobalPlaces() {
    const QString sdk = home_.path() + QStringLiteral("/sdk.ini");
    QFile(sdk).open(QIODevice::WriteOnly);
    const Json::Value faces = ParseJson(R"({"output_directory": "/nowhere", "tevian_facesdk_config": ")" +
                                        sdk.toStdString() + R"(", "track_detection_alg": "alg1"})");
    auto page = Page(true, faces);
    QCOMPARE(Child<QLineEdit>(*page, "leOutputDir")->text(), DataDir());
    const Json::Value saved = Saved(*page, faces);
    QCOMPARE(saved["output_directory"].asString(), DataDir().toStdString());
    QCOMPARE(saved["tevian_facesdk_config"].asString(), sdk.toStdString());
    QCOMPARE(saved["track_detection_alg"].asString(), std::string("alg1"));
  }

  void APerCameraSaveWritesOnlyWhatItMust() {
    auto page = Page(false, Json::Value());
    for (const char* text : {"null", "{}", "[3]"}) {
      QCOMPARE(Saved(*page, ParseJson(text)), ParseJson(text));
    }
    Child<QGroupBox>(*page, "fIndividualSettings")->setChecked(true);
    QCOMPARE(Saved(*page, Json::Value()),
             ParseJson(std::string(R"({"enabled": true, "core": )") + kCoreDefaults + "}"));
    // Once the camera has the object, unchecking writes "enabled" false.
    const Json::Value configured = ParseJson(R"({"enabled": true, "detect_emotions": true, "tevian": 1})");
    page->Load(configured);
    Child<QGroupBox>(*page, "fIndividualSettings")->setChecked(false);
    QCOMPARE(Saved(*page, configured), ParseJson(std::string(R"({"enabled": false, "detect_emotions": true, "tevian": 1,
                                                                 "core": )") +
                                                 kCoreDefaults + "}"));
  }

  void PerCameraMembersRoundTrip() {
    const Json::Value faces =
        ParseJson(std::string(R"({"enabled": true, "save_best_shots": false, "clear_best_shots": true,
      "detect_face_attributes": true, "detect_demographics": false, "detect_emotions": false,
      "min_face_size_percent": {"width": 10, "height": 20}, "max_face_size_percent": {"width": 90, "height": 80},
      "track_report_policy": "periodical_report", "max_track_start_report_delay_ms": 3000, "track_report_period_ms": 4000,
      "track_use_detection_filter": false, "track_detection_filter_threshold_percent": 70,
      "track_detection_period_ms": 300, "core": {"fps_limit": 7, "outputs": {"x": 1}}})"));
    auto page = Page(false, faces);
    Json::Value expected = faces;
    expected["core"] = ParseJson(kCoreDefaults);
    expected["core"]["fps_limit"] = 7;
    expected["core"]["outputs"] = ParseJson(R"({"x": 1})");
    QCOMPARE(Saved(*page, faces), expected);
  }

  void FaceSizes_data() {
    QTest::addColumn<QString>("sizes");
    QTest::addColumn<QList<int>>("boxes");  // min width, min height, max width, max height
    QTest::newRow("invalid widths") << R"("min_face_size_percent": {"width": 60, "height": 10},
                                          "max_face_size_percent": {"width": 50, "height": 90})"
                                    << QList<int>{0, 10, 100, 90};
    QTest::newRow("above an old maximum") << R"("min_face_size_percent": {"width": 60, "height": 60},
                                                "max_face_size_percent": {"width": 90, "height": 70})"
                                          << QList<int>{60, 60, 90, 70};
    QTest::newRow("out of range") << R"("min_face_size_percent": {"width": -1, "height": 5},
                                        "max_face_size_percent": {"width": 101, "height": 200})"
                                  << QList<int>{0, 0, 100, 100};
    QTest::newRow("plain numbers") << R"("min_face_size_percent": 30, "max_face_size_percent": 40)"
                                   << QList<int>{30, 0, 40, 100};
    QTest::newRow("wrong kinds") << R"("min_face_size_percent": "big", "max_face_size_percent": {"width": "x"})"
                                 << QList<int>{0, 0, 100, 100};
  }
  void FaceSizes() {
    QFETCH(QString, sizes);
    QFETCH(QList<int>, boxes);
    auto page = Page(false, ParseJson(R"({"min_face_size_percent": {"width": 0, "height": 0},
                                          "max_face_size_percent": {"width": 50, "height": 50}})"));
    page->Load(ParseJson("{" + sizes.toStdString() + "}"));
    QCOMPARE((QList<int>{Value(*page, "sbMinFaceWidthPercent"), Value(*page, "sbMinFaceHeightPercent"),
                         Value(*page, "sbMaxFaceWidthPercent"), Value(*page, "sbMaxFaceHeightPercent")}),
             boxes);
  }

  void MinimumAndMaximumKeepTheirOrder() {
    auto page = Page(false, ParseJson(R"({"max_face_size_percent": {"width": 50, "height": 70}})"));
    Child<QSpinBox>(*page, "sbMinFaceHeightPercent")->setValue(80);
    QCOMPARE(Value(*page, "sbMinFaceHeightPercent"), 70);
    QCOMPARE(Value(*page, "sbMinFaceWidthPercent"), 0);
    QCOMPARE(Value(*page, "sbMaxFaceWidthPercent"), 50);
    Child<QSpinBox>(*page, "sbMinFaceWidthPercent")->setValue(30);
    Child<QSpinBox>(*page, "sbMaxFaceWidthPercent")->setValue(20);
    QCOMPARE(Value(*page, "sbMaxFaceWidthPercent"), 30);
    QCOMPARE(Value(*page, "sbMaxFaceHeightPercent"), 70);
  }

  void PolicyEnablesItsBoxes_data() {
    QTest::addColumn<QString>("policy");
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("delay");
    QTest::addColumn<bool>("period");
    QTest::newRow("periodic") << "periodical_report" << 2 << true << true;
    QTest::newRow("quick start") << "quick_start_report" << 1 << true << false;
    QTest::newRow("track end") << "wait_for_track_end" << 0 << false << false;
    QTest::newRow("unknown") << "Periodical_Report" << 0 << false << false;
  }
  void PolicyEnablesItsBoxes() {
    QFETCH(QString, policy);
    QFETCH(int, item);
    QFETCH(bool, delay);
    QFETCH(bool, period);
    auto page = Page(false, ParseJson(R"({"track_report_policy": "periodical_report"})"));
    Json::Value faces;
    faces["enabled"] = true;
    faces["track_report_policy"] = policy.toStdString();
    page->Load(faces);
    QCOMPARE(Child<QComboBox>(*page, "cbTrackReportPolicy")->currentIndex(), item);
    QCOMPARE(Child<QSpinBox>(*page, "sbMaxTrackStartReportDelay")->isEnabled(), delay);
    QCOMPARE(Child<QSpinBox>(*page, "sbTrackReportPeriod")->isEnabled(), period);
    auto* combo = Child<QComboBox>(*page, "cbTrackReportPolicy");
    QCOMPARE(combo->itemData(1, Qt::ToolTipRole).toString(),
             QStringLiteral("<html><div style=\"width: 50;\">Generate two face events per face, one at the start of "
                            "tracking (no later than max. track start report delay), and one after the detected "
                            "face has left the frame.</div></html>"));
  }

  void AnUnusableModuleSaysWhyAndPassesItsSettingsThrough_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "<i>korvane-server-faces-tv-module</i> package is not installed";
    QTest::newRow("2") << 2 << "This module is available only for the 64-bit version";
    QTest::newRow("3") << 3 << "Module is unavailable";
    QTest::newRow("-1") << -1 << "Module is unavailable";
  }
  void AnUnusableModuleSaysWhyAndPassesItsSettingsThrough() {
    QFETCH(int, status);
    QFETCH(QString, text);
    const Json::Value faces =
        ParseJson(R"({"enabled": true, "output_directory": "/nowhere", "min_face_size_percent": 9})");
    for (bool global : {true, false}) {
      auto page = Page(global, faces, status);
      QCOMPARE(Child<QLabel>(*page, "lWarningMessage")->text(), text);
      for (QWidget* widget : page->findChildren<QWidget*>()) {
        const bool warning = widget->objectName().startsWith(QLatin1String("lWarning"));
        QVERIFY2(widget->isEnabled() == warning, qPrintable(widget->objectName()));
      }
      QVERIFY(Child<QLineEdit>(*page, "leOutputDir")->text().isEmpty());
      QCOMPARE(Saved(*page, faces), faces);
    }
    auto available = Page(true, faces);
    QVERIFY(!Child<QLabel>(*available, "lWarningMessage")->isVisibleTo(available.get()));
  }

  void MembersOfTheWrongKindLoadAsDefaults() {
    const Json::Value faces = ParseJson(R"({"enabled": "yes", "save_best_shots": "no", "core": 5,
      "track_report_policy": 2, "track_report_period_ms": "x", "max_track_start_report_delay_ms": 1e20,
      "track_detection_period_ms": "fast", "track_detection_alg": ["alg1"]})");
    auto page = Page(false, faces);
    QVERIFY(!Checked(*page, "fIndividualSettings"));
    QVERIFY(Checked(*page, "cbSaveBestShots"));
    QCOMPARE(Value(*page, "sbTrackReportPeriod"), 2000);
    QCOMPARE(Value(*page, "sbMaxTrackStartReportDelay"), 0);
    QCOMPARE(Value(*page, "sbTrackDetectionPeriodMs"), 250);
    Child<QGroupBox>(*page, "fIndividualSettings")->setChecked(true);
    const Json::Value saved = Saved(*page, faces);
    QCOMPARE(saved["core"], ParseJson(kCoreDefaults));
    QCOMPARE(saved["save_best_shots"], Json::Value(true));
    QCOMPARE(saved["track_report_policy"], Json::Value("wait_for_track_end"));
    QCOMPARE(saved["track_detection_alg"], ParseJson(R"(["alg1"])"));
  }

  void ResetToDefaults() {
    auto page =
        Page(false, ParseJson(R"({"enabled": true, "save_best_shots": false, "track_report_policy": "periodical_report",
      "min_face_size_percent": {"width": 10, "height": 20}, "track_use_detection_filter": false, "core": {"fps_limit": 3}})"));
    Child<QPushButton>(*page, "pbResetToDefaults")->click();
    QVERIFY(Checked(*page, "cbSaveBestShots"));
    QVERIFY(Checked(*page, "gbDetectionFiltering"));
    QCOMPARE(Child<QComboBox>(*page, "cbTrackReportPolicy")->currentIndex(), 0);
    QCOMPARE(Value(*page, "sbMinFaceWidthPercent"), 0);
    QCOMPARE(Value(*page, "sbMinFaceHeightPercent"), 0);
    // Not reset: the group's check and the core.
    QVERIFY(Checked(*page, "fIndividualSettings"));
    QCOMPARE(Value(*page, "sbFps"), 3);

    auto global = Page(true, ParseJson(R"({"track_detection_alg": "alg1", "emotions_alg_happiness_only": true})"));
    Child<QLineEdit>(*global, "leOutputDir")->setText(QStringLiteral("/elsewhere"));
    global->ResetToDefaults();
    QCOMPARE(Child<QLineEdit>(*global, "leOutputDir")->text(), DataDir());
    QCOMPARE(Child<QComboBox>(*global, "cbTrackDetectionAlg")->currentText(), QStringLiteral("alg2"));
    QVERIFY(!Checked(*global, "cbEmotionsAlgHappinesOnly"));
  }

  void ChoosingPlaces() {
    const QString chosen = home_.path() + QStringLiteral("/chosen");
    QDir().mkpath(chosen);
    test_support::ModalAnswerer answerer;
    auto page = Page(true, Json::Value());
    answerer.Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
      auto* files = qobject_cast<QFileDialog*>(dialog);
      QCOMPARE(files->directory().absolutePath(), DataDir());
      files->selectFile(chosen);
      dialog->accept();
    }));
    Child<QToolButton>(*page, "tbChoseDir")->click();
    QCOMPARE(Child<QLineEdit>(*page, "leOutputDir")->text(), chosen);

    for (const char* location : {"/srv/faces.db", ""}) {
      Json::Value faces;
      faces["local_face_matching"]["auto_matching"]["location"] = location;
      page->Load(faces);
      answerer.Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
        qobject_cast<QFileDialog*>(dialog)->selectFile(chosen);
        dialog->accept();
      }));
      page->ChooseFaceDatabase();
      QCOMPARE(Child<QLineEdit>(*page, "leDbLocation")->text(),
               chosen + (*location ? QStringLiteral("/faces.db") : QStringLiteral("/automatic-face-database.db")));
    }
    answerer.Enqueue(ModalAnswer::Reject());
    page->ChooseFaceDatabase();
    QCOMPARE(Child<QLineEdit>(*page, "leDbLocation")->text(), chosen + QStringLiteral("/automatic-face-database.db"));
  }

  // --- the core editor
  void CoreEditor_data() {
    QTest::addColumn<QString>("core");
    QTest::addColumn<QString>("saved");
    QTest::newRow("null") << "null" << kCoreDefaults;
    QTest::newRow("capitals") << R"({"use_stream": "HIGH"})" << kCoreDefaults;
    QTest::newRow("unknown stream") << R"({"use_stream": "best"})" << kCoreDefaults;
    QTest::newRow("clamped") << R"({"fps_limit": 5000, "fps_report_period_ms": -3})"
                             << R"({"fps_limit": 999, "use_stream": "high", "min_input_frame_width": 0,
                                  "min_input_frame_height": 0, "downscale_width_limit": 0, "count_fps": true,
                                  "fps_report_period_ms": 0})";
    QTest::newRow("every member and an unknown one")
        << R"({"fps_limit": 4, "use_stream": "low", "min_input_frame_width": 320, "min_input_frame_height": 240,
              "downscale_width_limit": 720, "count_fps": false, "fps_report_period_ms": 1000, "outputs": {"a": 1}})"
        << R"({"fps_limit": 4, "use_stream": "low", "min_input_frame_width": 320, "min_input_frame_height": 240,
              "downscale_width_limit": 720, "count_fps": false, "fps_report_period_ms": 1000, "outputs": {"a": 1}})";
    QTest::newRow("wrong kinds") << R"({"fps_limit": "5", "use_stream": 1, "count_fps": "no"})" << kCoreDefaults;
  }
  void CoreEditor() {
    QFETCH(QString, core);
    QFETCH(QString, saved);
    trovix::AnalyticsCore editor(nullptr);
    editor.LoadFrom(ParseJson(R"({"core": )" + core.toStdString() + "}"));
    QCOMPARE(editor.SavedValue(), ParseJson(saved.toStdString()));
  }

  void CoreEditorWidgets() {
    trovix::AnalyticsCore editor(nullptr);
    auto* stream = Child<QComboBox>(editor, "cbUseStream");
    QCOMPARE(stream->currentText(), QStringLiteral("High"));
    QVERIFY(!Child<QSpinBox>(editor, "sbMinInputFrameWidth")->isEnabled());
    editor.LoadFrom(ParseJson(R"({"core": {"use_stream": "auto"}})"));
    QVERIFY(Child<QSpinBox>(editor, "sbMinInputFrameWidth")->isEnabled());
    QVERIFY(Child<QSpinBox>(editor, "sbMinInputFrameHeight")->isEnabled());
    stream->setCurrentIndex(1);
    QVERIFY(!Child<QSpinBox>(editor, "sbMinInputFrameHeight")->isEnabled());
    auto* period = Child<QSpinBox>(editor, "sbFpsReportPeriod");
    QVERIFY(period->isEnabled());
    Child<QCheckBox>(editor, "cbCountFps")->setChecked(false);
    QVERIFY(!period->isEnabled());
    period->setValue(1500);
    QCOMPARE(editor.SavedValue()["fps_report_period_ms"], Json::Value(1500));
    QCOMPARE(editor.SavedValue()["use_stream"], Json::Value("medium"));
  }

  // Folding an editor at its parent's origin only shows or hides the
  // section; one placed elsewhere keeps its place and width.
  void CoreEditorFolds() {
    QWidget parent;
    auto* editor = new trovix::AnalyticsCore(&parent);
    auto* tile = Child<QCheckBox>(*editor, "cbTile");
    auto* frame = Child<QWidget>(*editor, "frame");
    parent.show();
    QVERIFY(!frame->isVisible());
    editor->setGeometry(0, 0, 333, 40);
    tile->setChecked(true);
    QVERIFY(frame->isVisible());
    QCOMPARE(editor->geometry(), QRect(0, 0, 333, 40));
    tile->setChecked(false);
    editor->setGeometry(20, 30, 333, 40);
    tile->setChecked(true);
    QCOMPARE(editor->pos(), QPoint(20, 30));
    QCOMPARE(editor->width(), 333);
    QVERIFY(editor->height() > 100);
    tile->setChecked(false);
    QVERIFY(editor->height() < 100);
    QCOMPARE(editor->width(), 333);
  }

  // --- the advanced editor
  void AdvancedEditor_data() {
    QTest::addColumn<bool>("global");
    QTest::addColumn<QString>("faces");
    QTest::addColumn<QString>("saved");
    QTest::newRow("global, empty") << true << "{}"
                                   << "{}";
    QTest::newRow("per camera, empty") << false << "{}"
                                       << "{}";
    QTest::newRow("unknown algorithm") << true << R"({"track_detection_alg": "alg3"})"
                                       << R"({"track_detection_alg": "alg1"})";
    QTest::newRow("present defaults stay")
        << true << R"({"points_detection_alg": "alg2", "emotions_alg_happiness_only": false})"
        << R"({"points_detection_alg": "alg2", "emotions_alg_happiness_only": false})";
    QTest::newRow("period clamped") << false << R"({"track_detection_period_ms": 5})"
                                    << R"({"track_detection_period_ms": 10})";
    QTest::newRow("per camera leaves the global members")
        << false << R"({"track_detection_alg": "alg9", "emotions_alg_happiness_only": "x"})"
        << R"({"track_detection_alg": "alg9", "emotions_alg_happiness_only": "x"})";
    QTest::newRow("global leaves the period") << true << R"({"track_detection_period_ms": 5})"
                                              << R"({"track_detection_period_ms": 5})";
  }
  void AdvancedEditor() {
    QFETCH(bool, global);
    QFETCH(QString, faces);
    QFETCH(QString, saved);
    trovix::AnalyticsTevianFacesAdvanced editor(nullptr);
    editor.SetGlobalMode(global);
    Json::Value object = ParseJson(faces.toStdString());
    editor.Load(object);
    editor.Save(object);
    QCOMPARE(object, ParseJson(saved.toStdString()));
  }

  void AdvancedEditorWidgets() {
    trovix::AnalyticsTevianFacesAdvanced editor(nullptr);
    editor.SetGlobalMode(true);
    Json::Value faces = ParseJson(R"({"emotions_alg_happiness_only": true})");
    editor.Load(faces);
    QCOMPARE(Child<QComboBox>(editor, "cbTrackDetectionAlg")->currentText(), QStringLiteral("alg2"));
    auto* emotions = Child<QCheckBox>(editor, "cbEmotionsAlgHappinesOnly");
    QVERIFY(emotions->isChecked());
    emotions->setChecked(false);
    editor.Save(faces);
    QCOMPARE(faces, ParseJson(R"({"emotions_alg_happiness_only": false})"));
    // Both frames folded after a mode change; the toggle opens the mode's own.
    auto* tile = Child<QCheckBox>(editor, "cbTile");
    editor.show();
    tile->setChecked(true);
    QVERIFY(Child<QFrame>(editor, "frameGlobal")->isVisible());
    QVERIFY(!Child<QFrame>(editor, "frameLocal")->isVisible());
    editor.SetGlobalMode(false);
    QVERIFY(!Child<QFrame>(editor, "frameGlobal")->isVisible());
    tile->setChecked(false);
    tile->setChecked(true);
    QVERIFY(Child<QFrame>(editor, "frameLocal")->isVisible());
  }

 private:
  QString DataDir() const { return home_.path() + QStringLiteral("/.KorvaneServer"); }

  QTemporaryDir home_;
  test_support::EnvGuard homeVariable_{"HOME", home_.path().toStdString()};
};

TROVIX_QTEST_MAIN(FacesPageTest)
#include "faces_page_test.moc"

// The Recording tab in the real dialog, offscreen: the quality list the
// device's streams allow, the archive list and its warning, the edge
// archive's time-zone box and mode, the hint the other pages show, and the
// values a DVR/NVR whose channels differ keeps until the user picks one.
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include "camerasettings/widgets/RecordingPage.h"
#include "pages_test_util.h"
#include "qtest_main.h"

using namespace trovix;

using namespace pages_test;

namespace {

// Builds the complete rich text, link included, that the page is expected to emit. The tests
// compare the whole string, so any change to the page's markup has to be repeated here. An empty
// mode leaves an empty bold element, which is the expected text when no single mode applies.
QString Hint(const QString& mode) {
  return QStringLiteral(
             "Your current recording mode is <b>%1</b>. You can change it on the <a href=tab.Recording>recording "
             "settings page</a>.")
      .arg(mode);
}

// The dialog and its Recording page with the record loaded.
struct Loaded {
  // The member initialisers below have already built the dialog and looked up its widgets when the
  // body runs, so the record is loaded into finished pages. Tests that need to connect to the page
  // before loading cannot use this struct.
  Loaded(const trovix::Settings& record, trovix::ApplicationSettings app = WithArchives()) : app_(std::move(app)) {
    dialog.SetSettings(record);
  }
  // The dialog is never shown here, so isVisible() would be false for every widget.
  // isVisibleTo(page) answers whether the widget would appear once the page does, which depends
  // only on what was hidden explicitly between the two.
  bool Shown(const char* name) const { return Child<QWidget>(*page, name)->isVisibleTo(page); }

  // Has to stay the first member: dialog is constructed from it, and members are initialised in
  // declaration order and destroyed in reverse, so the settings also outlive the dialog.
  trovix::ApplicationSettings app_;
  DeviceSettingsDialog dialog{app_};
  // The dialog owns the page and the widgets below. These are plain pointers, valid as long as
  // dialog lives, and each lookup needs the member declared before it.
  RecordingPage* page = dialog.findChild<RecordingPage*>();
  QComboBox* quality = Child<QComboBox>(*page, "qualityCB");
  QComboBox* archive = Child<QComboBox>(*page, "archiveCB");
  QCheckBox* timezone = Child<QCheckBox>(*page, "cbTimezoneFix");
};

}  // namespace

// QtTest runs the private slots in declaration order and pairs a test with its rows through the
// _data suffix, so both names must be renamed together. Each test builds its own dialog and
// record; nothing carries over from one to the next.
class RecordingPageTest : public QObject {
  Q_OBJECT

 private slots:
  void TheQualityListFollowsTheStreams_data();
  void TheQualityListFollowsTheStreams();
  void AQualityTheDeviceCannotDeliverIsUpgraded_data();
  void AQualityTheDeviceCannotDeliverIsUpgraded();
  void DifferingQualitiesStayUntilTheUserPicksOne();
  void TheArchiveListAndItsWarning();
  void DifferingArchivesStayUntilTheUserPicksOne();
  void TheTimezoneBox_data();
  void TheTimezoneBox();
  void TheTimezoneChoiceReachesTheArchiveUrl_data();
  void TheTimezoneChoiceReachesTheArchiveUrl();
  void EdgeStorageFallsBackWithoutADeviceArchive();
  void TheHintNamesTheMode_data();
  void TheHintNamesTheMode();
  void TheFormsTexts();
};

// Each row gives the streams a camera has and the quality stored in its record, then the entries
// the list must offer and the quality that must be saved. The chosen value differs from the stored
// one where the streams cannot deliver it.
void RecordingPageTest::TheQualityListFollowsTheStreams_data() {
  QTest::addColumn<bool>("medium");
  QTest::addColumn<bool>("low");
  QTest::addColumn<QString>("stored");
  QTest::addColumn<QStringList>("entries");
  QTest::addColumn<QString>("chosen");
  // The order matters, because the entries are compared as a list. It also lets the row without a
  // low stream take the first three entries, High, Medium and High+Medium, with mid(0, 3).
  const QStringList all{QStringLiteral("High"), QStringLiteral("Medium"), QStringLiteral("High+Medium"),
                        QStringLiteral("Low"), QStringLiteral("High+Low")};
  QTest::newRow("main stream only") << false << false << "high+low" << QStringList{QStringLiteral("High")} << "high";
  // Stored names match whatever their case, and saving writes the lower-case form: "HIGH+LOW"
  // comes back as "high+low".
  QTest::newRow("upper case") << true << true << "HIGH+LOW" << all << "high+low";
  QTest::newRow("no low: medium instead") << true << false << "high+low" << QStringList(all.mid(0, 3)) << "high+medium";
  QTest::newRow("low") << false << true << "low"
                       << QStringList{QStringLiteral("High"), QStringLiteral("Low"), QStringLiteral("High+Low")}
                       << "low";
  // A missing medium stream is replaced by high, not by the low stream that is available, so the
  // replacement never lowers the quality.
  QTest::newRow("no medium: high") << false << true << "medium"
                                   << QStringList{QStringLiteral("High"), QStringLiteral("Low"),
                                                  QStringLiteral("High+Low")}
                                   << "high";
  // A name that matches no entry selects High even though every stream exists, so the list does
  // not end up without a selection.
  QTest::newRow("unknown name") << true << true << "ultra" << all << "high";
}

void RecordingPageTest::TheQualityListFollowsTheStreams() {
  QFETCH(bool, medium);
  QFETCH(bool, low);
  QFETCH(QString, stored);
  QFETCH(QStringList, entries);
  QFETCH(QString, chosen);
  trovix::Settings camera = IpCamera(medium, low);
  camera.common.recordQuality = stored;
  Loaded loaded(camera);
  QCOMPARE(Entries(loaded.quality), entries);
  // The page alone and the whole dialog must agree, so collecting the other pages may not alter
  // the quality.
  QCOMPARE(Saved(*loaded.page).common.recordQuality, chosen);
  QCOMPARE(loaded.dialog.GetSettings().common.recordQuality, chosen);
  // With only the main stream there is nothing to choose, so the list and its label are hidden.
  // The hidden list still supplies the value: that row stores "high+low" and saves "high".
  QCOMPARE(loaded.Shown("qualityCB"), medium || low);
  QCOMPARE(loaded.Shown("qualityLabel"), medium || low);
}

// The numbers are the data values of the list's entries: 0 high, 1 medium, 2 high+medium, 3 low, 4
// high+low. A combined quality keeps its second stream if another one can stand in: 4 without low
// becomes 2 when there is a medium stream, and 0 when there is none.
void RecordingPageTest::AQualityTheDeviceCannotDeliverIsUpgraded_data() {
  QTest::addColumn<int>("requested");
  QTest::addColumn<bool>("hasMid");
  QTest::addColumn<bool>("hasLow");
  QTest::addColumn<int>("result");
  QTest::newRow("low without low, with medium") << 3 << true << false << 1;
  QTest::newRow("low without either") << 3 << false << false << 0;
  QTest::newRow("high+low without low, with medium") << 4 << true << false << 2;
  QTest::newRow("high+low without either") << 4 << false << false << 0;
  QTest::newRow("medium without medium") << 1 << false << true << 0;
  QTest::newRow("high+medium without medium, with low") << 2 << false << true << 4;
  QTest::newRow("high+medium without either") << 2 << false << false << 0;
  QTest::newRow("low with low") << 3 << false << true << 3;
  QTest::newRow("high+medium with medium") << 2 << true << false << 2;
}

void RecordingPageTest::AQualityTheDeviceCannotDeliverIsUpgraded() {
  QFETCH(int, requested);
  QFETCH(bool, hasMid);
  QFETCH(bool, hasLow);
  QFETCH(int, result);
  // Every entry listed: the one chosen is the result.
  Loaded loaded(IpCamera(true, true));
  // The flags passed here replace the camera's own streams as the input. The camera has both extra
  // streams only so that whichever entry the method wants to select is present in the list.
  loaded.page->UpgradeQualityIfAvailable(requested, hasMid, hasLow);
  QCOMPARE(loaded.quality->currentData().toInt(), result);
}

// Channels recording "high" and "high+low": the empty entry stays chosen
// (and saving leaves each channel its own) until the user picks a quality,
// which is the picked entry's whatever the streams offer.
void RecordingPageTest::DifferingQualitiesStayUntilTheUserPicksOne() {
  // No medium but a low stream, so the list is expected to hold the empty entry followed by High,
  // Low and High+Low.
  trovix::Settings dvr = IpCamera(false, true);
  // An empty quality is how the record says that the channels have no common value.
  dvr.common.recordQuality.clear();
  Loaded loaded(dvr);
  QCOMPARE(Entries(loaded.quality),
           QStringList({QString(), QStringLiteral("High"), QStringLiteral("Low"), QStringLiteral("High+Low")}));
  QCOMPARE(loaded.quality->currentIndex(), 0);
  QCOMPARE(Saved(*loaded.page).common.recordQuality, QString());
  // Refilling the list must put the empty entry back and select it again. If the refill settled on
  // a real quality, the next save would carry it to channels the user never touched.
  loaded.page->OnUpdateRecordingQualities();  // the general page's URLs changed
  QCOMPARE(loaded.quality->currentIndex(), 0);
  QCOMPARE(loaded.dialog.GetSettings().common.recordQuality, QString());

  // Row 2 is "Low" only while the empty entry still occupies row 0. The pick removes that entry
  // and moves "Low" to row 1, so the result is checked through the saved name and not through the
  // row.
  loaded.quality->setCurrentIndex(2);  // "Low"
  QCOMPARE(Entries(loaded.quality),
           QStringList({QStringLiteral("High"), QStringLiteral("Low"), QStringLiteral("High+Low")}));
  QCOMPARE(Saved(*loaded.page).common.recordQuality, QStringLiteral("low"));
}

void RecordingPageTest::TheArchiveListAndItsWarning() {
  trovix::ApplicationSettings app = WithArchives();
  // Archive 2 is local but not in use, so it must be listed and marked. Archive 3 has a device
  // URL, which makes it an edge archive that must not appear in the list at all.
  AddArchive(app, 2, QStringLiteral("Off"), false);
  AddArchive(app, 3, QStringLiteral("Edge"), true, QStringLiteral("onvif://127.0.0.1"));

  trovix::Settings camera = IpCamera();
  // The choice is loaded from archiveId, while the saved choice is read from localArchiveId
  // further down.
  camera.common.archiveId = Id(2);
  Loaded loaded(camera, app);
  // Local archives only, in id order; the one not in use carries the icon.
  QCOMPARE(Entries(loaded.archive), QStringList({QStringLiteral("Main"), QStringLiteral("Off")}));
  QVERIFY(loaded.archive->itemIcon(0).isNull());
  QVERIFY(!loaded.archive->itemIcon(1).isNull());
  QCOMPARE(loaded.archive->currentIndex(), 1);
  QVERIFY(loaded.Shown("archiveCB"));
  QVERIFY(loaded.Shown("archiveLabelIcon") && loaded.Shown("archiveLabel") && loaded.Shown("archiveLine"));
  auto* warning = Child<QLabel>(*loaded.page, "archiveLabel");
  QCOMPARE(warning->text(), QStringLiteral("<b>Warning</b>: The archive is disabled. Video will not be recorded."));
  QCOMPARE(warning->margin(), 5);
  QCOMPARE(Child<QLabel>(*loaded.page, "archiveLabelIcon")->pixmap(Qt::ReturnByValue).size(), QSize(16, 16));

  // Picking the archive that is in use has to remove the warning at once, without a save or a
  // reload.
  loaded.archive->setCurrentIndex(0);
  QVERIFY(!loaded.Shown("archiveLabel"));
  QCOMPARE(Saved(*loaded.page).common.localArchiveId, Id(1));
  QCOMPARE(loaded.dialog.GetSettings().common.localArchiveId, Id(1));

  // "Disabled" and "Edge storage" need no archive: both lists off.
  loaded.archive->setCurrentIndex(1);
  // The disabled archive was selected again just before, so the warning is showing. Choosing
  // "Disabled" greys out both lists but leaves the warning as it is.
  Child<QRadioButton>(*loaded.page, "recNoneRB")->setChecked(true);
  QVERIFY(!loaded.archive->isEnabled() && !loaded.quality->isEnabled());
  QVERIFY(loaded.Shown("archiveLabel"));

  // One local archive: no list.
  Loaded single(IpCamera());
  QVERIFY(!single.Shown("archiveCB") && !single.Shown("archiveCBLabel"));
  QVERIFY(!single.Shown("archiveLabel"));
}

void RecordingPageTest::DifferingArchivesStayUntilTheUserPicksOne() {
  trovix::ApplicationSettings app = WithArchives();
  AddArchive(app, 2, QStringLiteral("Second"));
  trovix::Settings dvr = Dvr();
  // A default-constructed id is invalid and stands for channels that use different archives, as
  // the empty string does for the quality.
  dvr.common.archiveId = utils::EntityId();
  Loaded loaded(dvr, app);
  QCOMPARE(Entries(loaded.archive), QStringList({QString(), QStringLiteral("Main"), QStringLiteral("Second")}));
  QCOMPARE(loaded.archive->currentIndex(), 0);
  QVERIFY(!Saved(*loaded.page).common.localArchiveId.IsValid());
  // The empty entry is no archive, so it must not raise the warning about a disabled one.
  QVERIFY(!loaded.Shown("archiveLabel"));
  QVERIFY(!loaded.dialog.GetSettings().common.localArchiveId.IsValid());

  // With the empty entry in row 0, row 2 is "Second". Afterwards the list has two rows, and the id
  // confirms that the selection followed the entry when the rows shifted.
  loaded.archive->setCurrentIndex(2);
  QCOMPARE(Entries(loaded.archive), QStringList({QStringLiteral("Main"), QStringLiteral("Second")}));
  QCOMPARE(Saved(*loaded.page).common.localArchiveId, Id(2));
}

// Visibility and check state are separate expectations. The box takes its state from fix_timezone
// in the URL even where it stays hidden, as in the rtsp and channel rows. In these rows it is
// shown for onvif and isapi URLs, on a camera in mode 5 (edge storage) and on a DVR in mode 3
// (detector).
void RecordingPageTest::TheTimezoneBox_data() {
  QTest::addColumn<int>("kind");  // 0 camera, 1 DVR channel, 2 DVR
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("archiveUrl");
  QTest::addColumn<bool>("shown");
  QTest::addColumn<bool>("checked");
  const QString onvifOn = QStringLiteral("onvif://127.0.0.1:80/archive?x=1&fix_timezone=true");
  const QString isapiOff = QStringLiteral("isapi://127.0.0.1:80?fix_timezone=false");
  const QString rtspOn = QStringLiteral("rtsp://127.0.0.1/archive?fix_timezone=true");
  QTest::newRow("camera, edge storage, onvif, on") << 0 << 5 << onvifOn << true << true;
  QTest::newRow("camera, edge storage, isapi, off") << 0 << 5 << isapiOff << true << false;
  QTest::newRow("camera, edge storage, rtsp") << 0 << 5 << rtspOn << false << true;
  QTest::newRow("camera, detector, onvif") << 0 << 3 << onvifOn << false << true;
  QTest::newRow("channel, edge storage, onvif") << 1 << 5 << onvifOn << false << true;
  QTest::newRow("DVR, detector, onvif") << 2 << 3 << onvifOn << true << true;
  QTest::newRow("DVR, detector, isapi, off") << 2 << 3 << isapiOff << true << false;
  QTest::newRow("DVR, rtsp") << 2 << 3 << rtspOn << false << true;
}

void RecordingPageTest::TheTimezoneBox() {
  QFETCH(int, kind);
  QFETCH(int, mode);
  QFETCH(QString, archiveUrl);
  QFETCH(bool, shown);
  QFETCH(bool, checked);
  trovix::Settings record = kind == 2 ? Dvr() : IpCamera();
  // A camera record with a dvrId is a channel of that recorder, which is enough to hide the box in
  // edge storage mode.
  if (kind == 1) record.common.dvrId = Id(8);
  record.detector.recordType = mode;
  record.externalArchiveUrl = archiveUrl;
  Loaded loaded(record);
  QCOMPARE(loaded.Shown("cbTimezoneFix"), shown);
  QCOMPARE(loaded.timezone->isChecked(), checked);
  // Mode 5 survives here because each row supplies an archive URL. Without one, the page falls
  // back to another mode.
  QCOMPARE(Saved(*loaded.page).detector.recordType, mode);
}

// The dialog writes the box into the device archive's URL for edge storage
// and for a DVR/NVR with channels, and leaves every other URL as it stands.
void RecordingPageTest::TheTimezoneChoiceReachesTheArchiveUrl_data() {
  QTest::addColumn<int>("kind");  // 0 camera, 2 DVR with channels, 3 DVR without
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("archiveUrl");
  QTest::addColumn<bool>("checked");
  QTest::addColumn<QString>("collected");
  const QString onvifOff = QStringLiteral("onvif://127.0.0.1:80/archive?x=1&fix_timezone=false");
  const QString isapiOn = QStringLiteral("isapi://127.0.0.1:80?fix_timezone=true&fix_timezone=true");
  const QString rtsp = QStringLiteral("rtsp://127.0.0.1/archive?fix_timezone=false");
  QTest::newRow("edge storage, checked") << 0 << 5 << onvifOff << true
                                         << "onvif://127.0.0.1:80/archive?x=1&fix_timezone=true";
  QTest::newRow("edge storage, unchecked, twice stored") << 0 << 5 << isapiOn << false << "isapi://127.0.0.1:80";
  QTest::newRow("edge storage, another scheme") << 0 << 5 << rtsp << true << rtsp;
  QTest::newRow("camera, detector") << 0 << 3 << onvifOff << true << onvifOff;
  QTest::newRow("DVR with channels, detector")
      << 2 << 3 << onvifOff << true << "onvif://127.0.0.1:80/archive?x=1&fix_timezone=true";
  QTest::newRow("DVR with channels, unchecked") << 2 << 3 << isapiOn << false << "isapi://127.0.0.1:80";
  QTest::newRow("DVR without channels") << 3 << 3 << onvifOff << true << onvifOff;
}

void RecordingPageTest::TheTimezoneChoiceReachesTheArchiveUrl() {
  QFETCH(int, kind);
  QFETCH(int, mode);
  QFETCH(QString, archiveUrl);
  QFETCH(bool, checked);
  QFETCH(QString, collected);
  trovix::Settings record = kind == 0 ? IpCamera() : Dvr();
  // Only kind 2 gets a channel, linked to the recorder through dvrId. Kind 3 is the same recorder
  // without one, and its URL must come back untouched.
  if (kind == 2) {
    record.common.channels = 1;
    trovix::ApplicationSettings::IpCamera channel;
    channel.id = Id(21);
    channel.dvrId = record.common.id;
    record.channelsSettings[QStringLiteral("1")] = channel;
  }
  record.detector.recordType = mode;
  record.externalArchiveUrl = archiveUrl;
  Loaded loaded(record);
  // The box is set from code even in rows where the user would not see it. Those rows check that a
  // state the page does not offer also never reaches the URL.
  loaded.timezone->setChecked(checked);
  QCOMPARE(loaded.dialog.GetSettings().externalArchiveUrl, collected);
}

void RecordingPageTest::EdgeStorageFallsBackWithoutADeviceArchive() {
  trovix::Settings camera = IpCamera();
  // Edge storage is requested while the record has no device archive URL, so the mode cannot be
  // kept and the page moves to recording on detector.
  camera.detector.recordType = trovix::kRecordRemoteArchive;
  Loaded none(camera);
  QCOMPARE(Saved(*none.page).detector.recordType, static_cast<int>(trovix::kRecordOnDetector));
  QVERIFY(!none.Shown("recRemoteRB") && !none.Shown("recRemoteLabel") && !none.Shown("line_2"));

  // The fallback changed only the first page, so this record still asks for edge storage. Adding
  // the URL is the single difference between the two dialogs.
  camera.externalArchiveUrl = QStringLiteral("onvif://127.0.0.1:80/archive");
  Loaded edge(camera);
  QCOMPARE(Saved(*edge.page).detector.recordType, static_cast<int>(trovix::kRecordRemoteArchive));
  QVERIFY(edge.Shown("recRemoteRB") && edge.Shown("line_2"));
  // The device's archive needs no local one: no warning, no lists.
  QVERIFY(!edge.Shown("archiveLabel"));
  QVERIFY(!edge.archive->isEnabled());
  // The device stops offering its archive.
  edge.page->UpdateExternalArchiveAvailability(QString());
  // Losing the archive triggers the same fallback on a page that is already loaded. The detector
  // mode records locally, so the archive list has to be enabled again.
  QCOMPARE(Saved(*edge.page).detector.recordType, static_cast<int>(trovix::kRecordOnDetector));
  QVERIFY(!edge.Shown("recRemoteRB"));
  QVERIFY(edge.archive->isEnabled());
}

void RecordingPageTest::TheHintNamesTheMode_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("bySchedule");
  // Mode 0 means no common mode. The hint then has an empty name, and the test expects 0 to be
  // saved again so that the channels keep their own modes.
  QTest::newRow("none: DVR channels differ") << 0 << QString() << false;
  QTest::newRow("1") << 1 << "disabled" << false;
  QTest::newRow("2") << 2 << "continuous" << false;
  QTest::newRow("3") << 3 << "detector triggered" << false;
  QTest::newRow("4") << 4 << "by schedule" << true;
}

void RecordingPageTest::TheHintNamesTheMode() {
  QFETCH(int, mode);
  QFETCH(QString, name);
  QFETCH(bool, bySchedule);
  trovix::ApplicationSettings app = WithArchives();
  DeviceSettingsDialog dialog(app);
  auto* page = dialog.findChild<RecordingPage*>();
  // The spies have to be connected before SetSettings, because the emissions made while loading
  // are the ones under test. That is why this test builds the dialog itself.
  QSignalSpy hints(page, &RecordingPage::RecordingChanged);
  QSignalSpy schedule(page, &RecordingPage::UseSchedulerRecord);
  trovix::Settings camera = IpCamera();
  camera.detector.recordType = mode;
  dialog.SetSettings(camera);
  // last() needs a non-empty list, so this check has to come first. Only the final emission
  // counts; loading may emit intermediate ones.
  QVERIFY(!hints.isEmpty() && !schedule.isEmpty());
  QCOMPARE(hints.last().at(0).toString(), Hint(name));
  QCOMPARE(schedule.last().at(0).toBool(), bySchedule);
  QCOMPARE(Saved(*page).detector.recordType, mode);
  QCOMPARE(dialog.GetSettings().detector.recordType, mode);
  // The other pages show it.
  QCOMPARE(Child<QLabel>(dialog, "mdHintLabel")->text(), Hint(name));
  QCOMPARE(Child<QLabel>(dialog, "scheduleHintLabel")->text(), Hint(name));

  // Checking "By schedule" tells so at once.
  Child<QRadioButton>(*page, "recScheduleRB")->setChecked(true);
  QCOMPARE(schedule.last().at(0).toBool(), true);
  QCOMPARE(hints.last().at(0).toString(), Hint(QStringLiteral("by schedule")));
}

void RecordingPageTest::TheFormsTexts() {
  trovix::ApplicationSettings app = WithArchives();
  DeviceSettingsDialog dialog(app);
  auto* page = dialog.findChild<RecordingPage*>();
  const std::pair<const char*, const char*> texts[] = {
      {"recNoneRB", "Disabled"},
      {"recContRB", "Continuous"},
      {"recDetectorRB", "When detector is triggered"},
      {"recScheduleRB", "By schedule"},
      {"recRemoteRB", "Edge storage"},
      {"recNoneLabel", "<i>&nbsp;&nbsp;&nbsp;&nbsp;Don't record video from this camera</i>"},
      {"recContLabel", "<i>&nbsp;&nbsp;&nbsp;&nbsp;Continuously record video from this camera</i>"},
      {"recDetectorLabel",
       "<i>&nbsp;&nbsp;&nbsp;&nbsp;Record video when the <a href=\"tab.MotionDetector\">motion</a> and/or <a "
       "href=\"tab.AudioDetector\">sound</a> detector is activated</i>"},
      {"recScheduleLabel",
       "<i>&nbsp;&nbsp;&nbsp;&nbsp;Set up recording settings by <a href=\"tab.Schedule\">schedule</a>&nbsp;</i>"},
      {"recRemoteLabel", "<i>&nbsp;&nbsp;&nbsp;&nbsp;Use the device\u2019s local archive (e.g. SD card)&nbsp;</i>"},
      {"modeCap", "<h4>Mode</h4>"},
      {"settingsCap", "<h4>Settings</h4>"},
      {"qualityLabel", "Recording quality:"},
      {"archiveCBLabel", "Archive:"},
      {"cbTimezoneFix", "Archive timezone workaround"},
  };
  for (const auto& [name, text] : texts) {
    auto* widget = Child<QWidget>(*page, name);
    // Reading the "text" property works for labels, radio buttons and the check box alike, so the
    // table needs no widget types.
    const QString shown = widget->property("text").toString();
    // The expected texts are decoded as UTF-8 because one holds a typographic apostrophe. QVERIFY2
    // reports the widget's name, which a plain comparison inside the loop would not.
    QVERIFY2(shown == QString::fromUtf8(text), name);
  }
  QCOMPARE(Child<QWidget>(*page, "recScheduleLabel")->toolTip(), QStringLiteral("Schedule settings"));
  QCOMPARE(Child<QWidget>(*page, "cbTimezoneFix")->toolTip(),
           QStringLiteral("Try this option if you have problems with archive time."));

  // The links of the mode descriptions switch tabs.
  auto* tabs = Child<QTabWidget>(dialog, "tabPages");
  dialog.SetSettings(IpCamera());
  // Emitting the label's signal stands in for a click on the link, which would need a shown and
  // laid-out label.
  emit Child<QLabel>(*page, "recScheduleLabel")->linkActivated(QStringLiteral("tab.Schedule"));
  QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Schedule"));
  // The link's key and the tab's title differ: tab.AudioDetector leads to "Sound detector".
  // Comparing titles keeps the test independent of the tab order.
  emit Child<QLabel>(*page, "recDetectorLabel")->linkActivated(QStringLiteral("tab.AudioDetector"));
  QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Sound detector"));
}

// The Q_OBJECT class is defined in a .cpp, so its generated moc code has to be included after it,
// as the next line does.
TROVIX_QTEST_MAIN(RecordingPageTest)
#include "recording_page_test.moc"

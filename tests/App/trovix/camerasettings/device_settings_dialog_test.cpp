// The camera settings dialog and its general page, offscreen, over the test
// camera dictionary.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "analytics/widgets/AnalyticsGeneral.h"
#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "camerasettings/widgets/GeneralPage.h"
#include "modal_answerer.h"
#include "platform/vscore/utils/file.h"
#include "preview_core_watch.h"
#include "qtest_main.h"
#include "test_paths.h"

using namespace trovix;

namespace {

// The page's style sheets and message are compared with these two texts in full, so a change of
// colour or wording in the dialog must be made here too. They are Latin-1 views, hence the
// QString(...) around them where QCOMPARE needs both sides of one type.
const QLatin1String kRed("background-color: #ff8888;");
const QLatin1String kMandatoryText(
    "Fields highlighted with <span style=\"background-color: #ff8888;\">red</span> cannot be empty.");

utils::EntityId Id(int value) { return utils::EntityId::FromInt(value); }

// An IP camera record with a name and id already set. With both arguments left out it has no
// maker, URL or host, so it fails the mandatory field check as it stands. Tests of automatic
// naming clear the name, and the id 5 comes back as device_id=5 in the connection parameters.
trovix::Settings Camera(const QString& manufacturer = QString(), const QString& url = QString()) {
  trovix::Settings s;
  s.common.deviceType = trovix::Settings::kDeviceIpCamera;
  s.common.id = Id(5);
  s.common.name = QStringLiteral("Gate");
  s.common.manufacturer = manufacturer;
  s.streamUrls.urlHigh = url;
  return s;
}

// A DVR of the dictionary, which offers 4, 8 or 16 channels.
trovix::Settings DictionaryDvr(int channels) {
  trovix::Settings s;
  s.common.deviceType = trovix::Settings::kDeviceDvr;
  s.common.id = Id(3);
  s.common.name = QStringLiteral("Store");
  s.common.manufacturer = QStringLiteral("Acme");
  s.common.model = QStringLiteral("Dvr4");
  s.common.channels = channels;
  s.common.ip = QStringLiteral("127.0.0.4");
  s.dvrFieldLock = 0;
  return s;
}

// The keys come in the table's own iteration order, so comparing the result with a list checks
// order as well as membership.
QStringList Keys(const ChannelTable& table) {
  QStringList keys;
  for (const auto& entry : table) keys << entry.first;
  return keys;
}

// A desktop style whose tab bars shorten titles that do not fit and scroll
// the rest.
class ElidingTabsStyle : public QProxyStyle {
 public:
  // The proxy takes ownership of the base style it is given. Fusion is built into Qt, so the tabs
  // measure alike whatever the desktop's own style is.
  ElidingTabsStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    // Together these two hints let a tab bar be narrower than its titles: it may cut them off with
    // an ellipsis and use scroll arrows. Without them the style could itself force the full width,
    // and the dialog's own sizing would go unchecked.
    if (hint == SH_TabBar_ElideMode) return Qt::ElideRight;
    if (hint == SH_TabBar_PreferNoArrows) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

// Titles in display order, found through the object name "tabPages", which the dialog must keep.
// Comparing the whole list checks which tabs exist and their order at once.
QStringList TabTitles(const DeviceSettingsDialog& dialog) {
  const auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("tabPages"));
  QStringList titles;
  for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
  return titles;
}

// The program directory holds the test dictionary, or the given text, as the
// camera catalogue while this lives.
class CatalogueDir {
 public:
  // The old directory is read in the initializer list, before the body replaces it, so that the
  // destructor can put it back. The Resources folder has to exist before the catalogue is written,
  // as neither the copy nor the write is relied on to create it. An empty text selects the test
  // dictionary.
  explicit CatalogueDir(const std::string& text = std::string()) : previous_(utils::GetProgramExeDir()) {
    QDir(dir_.path()).mkpath(QStringLiteral("Resources"));
    const QString catalogue = dir_.filePath(QStringLiteral("Resources/camera_list.json"));
    if (text.empty()) {
      QFile::copy(QString::fromStdString(test_support::DataPath("introspection/dictionary.json")), catalogue);
    } else {
      utils::WriteFile(catalogue.toStdString(), text);
    }
    utils::SetProgramExeDirForTesting(dir_.path().toStdString());
  }
  // Restoring happens in the body, before the members go, so the program directory stops pointing
  // at the temporary folder before that folder is deleted. Instances must nest: one made inside a
  // test puts back the directory of the fixture's instance, not the original one.
  ~CatalogueDir() { utils::SetProgramExeDirForTesting(previous_); }
  // A copy would restore the directory a second time, at a moment of its own.
  CatalogueDir(const CatalogueDir&) = delete;
  CatalogueDir& operator=(const CatalogueDir&) = delete;

 private:
  std::string previous_;
  QTemporaryDir dir_;
};

}  // namespace

// Qt Test calls initTestCase first, then the other private slots in order of declaration, and runs
// a slot once per row when a slot of the same name ending in _data exists. The one fixture object
// serves all tests, while each test builds its own dialogs.
class DeviceSettingsDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Tabs that run the live preview start cores that never open a stream.
  void initTestCase() { cores_.RefuseStreams(); }
  void TabsFollowTheKind_data();
  void TabsFollowTheKind();
  void EveryTabTitleShowsWholeAndAnEditedCameraIsAsWideAsANewOne();
  void AnUnidentifiedDeviceHasNoOkAndNoUseButton();
  void AcceptingChecksTheNameAndTheFields();
  void AWebcamIsAcceptedWithoutAName();
  void NamesAreLimitedTo63BytesOfUtf8();
  void TabLinksAreCaseSensitive();
  void AutomaticNamesFollowTheCatalogueUntilAProposalIsTaken();
  void UseButtonTogglesTheRecord();
  void ConnectParams_data();
  void ConnectParams();
  void MandatoryFields_data();
  void MandatoryFields();
  void SpecialCatalogueEntriesAreStoredEmpty();
  void ADvrChannelIsReadOnly();
  void ReleasedChannelIdsAreTheNewOnes();
  void FewerChannelsSetTheRestAsideAndBringThemBack();
  void ChannelCountsThatArePowersOfTwoAreBold();
  void ALoadKeepsTheArchiveTheNameAndTheChannels();
  void ClosingAsksBeforeDiscardingEdits_data();
  void ClosingAsksBeforeDiscardingEdits();

 private:
  test_support::PreviewCoreWatch cores_;
  // Built with the fixture, so the dictionary is in place before the first dialog is made and
  // stays there until the last test has ended.
  CatalogueDir catalogue_;
  // Shared by the tests that need nothing particular in the application settings. Tests that
  // depend on existing names, used ids or channel records make their own, so that nothing left
  // over from another test can change the outcome.
  trovix::ApplicationSettings app_;
};

void DeviceSettingsDialogTest::TabsFollowTheKind_data() {
  QTest::addColumn<trovix::Settings>("settings");
  QTest::addColumn<bool>("analyticsModules");
  QTest::addColumn<QStringList>("tabs");
  // The full set for a camera, in display order. The other expectations are derived from it by
  // removing PTZ or appending Analytics.
  const QStringList all = {QStringLiteral("General"),         QStringLiteral("Recording"),
                           QStringLiteral("Motion detector"), QStringLiteral("Sound detector"),
                           QStringLiteral("Schedule"),        QStringLiteral("PTZ")};
  QStringList noPtz = all;
  noPtz.removeAll(QStringLiteral("PTZ"));

  // The first three rows settle when PTZ is offered to a camera: without a catalogue maker it is
  // there, with the maker Acme alone it is not, and with the model Cam200, which has a PTZ URL, it
  // is back.
  QTest::newRow("camera of no catalogue maker") << Camera() << false << all;
  QTest::newRow("catalogue camera without PTZ URL") << Camera(QStringLiteral("Acme")) << false << noPtz;
  trovix::Settings withPtz = Camera(QStringLiteral("Acme"));
  withPtz.common.model = QStringLiteral("Cam200");
  QTest::newRow("catalogue model with a PTZ URL") << withPtz << false << all;
  trovix::Settings channel = Camera();
  // A valid DVR id is what turns the record into a channel; its device type is still that of an IP
  // camera.
  channel.common.dvrId = Id(9);
  QTest::newRow("DVR channel") << channel << false << noPtz;
  trovix::Settings webcam;
  webcam.common.deviceType = trovix::Settings::kDeviceWebcam;
  QTest::newRow("webcam") << webcam << false << noPtz;
  trovix::Settings dvr;
  dvr.common.deviceType = trovix::Settings::kDeviceDvr;
  QTest::newRow("DVR") << dvr << false << noPtz;
  trovix::Settings unidentified;
  unidentified.common.deviceType = trovix::Settings::kDeviceUnidentified;
  QTest::newRow("unidentified") << unidentified << false << QStringList({QStringLiteral("General")});
  // Analytics goes last, after PTZ. The list is copied first because the stream operator would
  // have to change the constant one.
  QTest::newRow("camera with analytics modules")
      << Camera() << true << (QStringList(all) << QStringLiteral("Analytics"));
  // Modules alone are not enough: a DVR gets no Analytics tab even when they are present.
  QTest::newRow("DVR with analytics modules") << dvr << true << noPtz;
}

void DeviceSettingsDialogTest::TabsFollowTheKind() {
  QFETCH(trovix::Settings, settings);
  QFETCH(bool, analyticsModules);
  QFETCH(QStringList, tabs);
  DeviceSettingsDialog dialog(app_);
  // Set before the load, so that the value is in force when the tabs are chosen and the result
  // does not depend on which analytics modules are installed.
  dialog.findChild<trovix::AnalyticsGeneral*>()->SetHasPagesForTesting(analyticsModules);
  dialog.SetSettings(settings);
  QCOMPARE(TabTitles(dialog), tabs);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Camera settings"));
}

// In a large font and a style of roomy tabs, with the PTZ and analytics
// tabs: a camera being added
// and one configured before open equally wide, every tab title whole, also
// when the dialog is made as narrow as it goes.
void DeviceSettingsDialogTest::EveryTabTitleShowsWholeAndAnEditedCameraIsAsWideAsANewOne() {
  // The new camera has neither name nor address, the edited one below has a maker, a stream URL
  // and a PTZ URL. The pages therefore hold different contents, and equal widths cannot come from
  // equal records.
  trovix::Settings added = Camera();
  added.common.name.clear();
  trovix::Settings edited = Camera(QStringLiteral("Generic"), QStringLiteral("rtsp://127.0.0.1:9/high"));
  edited.ptz.ptzUrl = QStringLiteral("onvif-ptz://127.0.0.1:9");
  QFont large = QApplication::font();
  // Half as large again, in whole points: a 9 point font becomes 27 / 2 = 13.
  large.setPointSize(large.pointSize() * 3 / 2);
  std::vector<int> widths;
  for (const trovix::Settings& settings : {added, edited}) {
    // Roomy tabs that a style shortens or scrolls, as some desktop styles
    // draw them: the titles want more width than the pages.
    ElidingTabsStyle style;
    // Made after the style and so destroyed before it. Widgets do not own the style set on them,
    // and the style must outlive them.
    DeviceSettingsDialog dialog(app_);
    dialog.setFont(large);
    auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("tabPages"));
    // A style set on a widget is not passed on to its children, so the tab bar needs it separately
    // from the tab widget.
    for (QWidget* styled : std::initializer_list<QWidget*>{tabs, tabs->tabBar()}) styled->setStyle(&style);
    // 64 pixels on either side add 128 to each tab. Seven tabs carry 896 pixels of padding before
    // any text.
    dialog.setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 64px; }"));
    dialog.findChild<trovix::AnalyticsGeneral*>()->SetHasPagesForTesting(true);
    dialog.SetSettings(settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Taken before the resize below, as this is the width the dialog opens with. The new camera's
    // is at index 0, the edited one's at index 1.
    widths.push_back(dialog.width());
    // Made as narrow as it goes, the titles still show whole.
    dialog.resize(1, dialog.height());
    // Lets the layout settle at the smallest width allowed before the bar is measured.
    QCoreApplication::processEvents();
    const QTabBar* bar = tabs->tabBar();
    // Makes sure the widest set of tabs is being measured; without the Analytics tab the width
    // check would be easier to pass.
    QVERIFY(TabTitles(dialog).contains(QStringLiteral("Analytics")));
    // Room for every tab at its full size: none shortened, none scrolled away.
    QVERIFY2(bar->width() >= bar->sizeHint().width(),
             qPrintable(QStringLiteral("%1 < %2").arg(bar->width()).arg(bar->sizeHint().width())));
  }
  QCOMPARE(widths[1], widths[0]);
}

void DeviceSettingsDialogTest::AnUnidentifiedDeviceHasNoOkAndNoUseButton() {
  DeviceSettingsDialog dialog(app_);
  // Keeps the tab count below at six, whatever analytics modules there are.
  dialog.findChild<trovix::AnalyticsGeneral*>()->SetHasPagesForTesting(false);
  // Shown before the load on purpose. A child of a hidden dialog is never visible, so the checks
  // that the use button is hidden would otherwise hold for the wrong reason.
  dialog.show();
  trovix::Settings found;
  found.common.deviceType = trovix::Settings::kDeviceUnidentified;
  dialog.SetSettings(found);
  auto* ok = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
  auto* use = dialog.findChild<QToolButton*>(QStringLiteral("useCameraBtn"));
  QVERIFY(!ok->isEnabled());
  QVERIFY(!use->isVisible());

  // Identified as a camera: the tabs come back, the use button stays hidden.
  dialog.SetSettings(Camera());
  QVERIFY(ok->isEnabled());
  QVERIFY(!use->isVisible());
  // The record has no maker, so PTZ is among the six: General, Recording, both detectors, Schedule
  // and PTZ.
  QCOMPARE(TabTitles(dialog).size(), 6);
  QCOMPARE(dialog.DeviceType(), 0);
}

void DeviceSettingsDialogTest::AcceptingChecksTheNameAndTheFields() {
  DeviceSettingsDialog dialog(app_);
  trovix::Settings s = Camera();
  s.common.name = QStringLiteral("Name");
  dialog.SetSettings(s);
  dialog.show();
  // Has to be in place before anything that opens a message, since a modal box would otherwise
  // hold up the call that opened it.
  test_support::ModalAnswerer answerer;
  auto* nameEdit = dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"));
  auto* nameLabel = dialog.findChild<QLabel*>(QStringLiteral("nameLabel"));
  auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("tabPages"));
  nameEdit->clear();
  // Stands for the end of typing in the name field. With no maker chosen the name made is the bare
  // "IP Camera".
  dialog.EditingCameraNameFinished();
  QCOMPARE(nameEdit->text(), QStringLiteral("IP Camera"));  // an emptied name is made again
  // Emptied again, this time without ending the edit, so that accepting meets an empty name.
  // Leaving the General tab first makes the return to index 0 below show that the dialog brings
  // the user to the marked fields.
  nameEdit->clear();
  tabs->setCurrentIndex(2);

  // No name, no URL and no host: both are marked, one message.
  answerer.Enqueue(test_support::ModalAnswer::ByRole(QMessageBox::AcceptRole));
  dialog.OnAccepted();
  QVERIFY(dialog.isVisible());
  QCOMPARE(nameLabel->styleSheet(), QString(kRed));
  QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("hostLabel"))->styleSheet(), QString(kRed));
  QCOMPARE(tabs->currentIndex(), 0);
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Korvane Server"));
  QCOMPARE(answerer.Seen()[0].text, QString(kMandatoryText));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Critical);

  // A name but still no address: the name is no longer marked.
  nameEdit->setText(QStringLiteral("Gate"));
  answerer.Enqueue(test_support::ModalAnswer::ByRole(QMessageBox::AcceptRole));
  // The host is still empty, so the dialog stays open and a second message follows. The name label
  // losing its colour shows that the marks are worked out anew on each attempt, not added up.
  dialog.OnAccepted();
  QVERIFY(dialog.isVisible());
  QCOMPARE(nameLabel->styleSheet(), QString());
  QCOMPARE(answerer.Seen().size(), 2u);
}

void DeviceSettingsDialogTest::AWebcamIsAcceptedWithoutAName() {
  DeviceSettingsDialog dialog(app_);
  trovix::Settings webcam;
  webcam.common.deviceType = trovix::Settings::kDeviceWebcam;
  dialog.SetSettings(webcam);
  // The spy is connected before accepting so that it catches the signal whether it comes during
  // the call or later. The wait runs the event loop for up to 20 seconds, as the dialog need not
  // be finished when OnAccepted returns.
  QSignalSpy finished(&dialog, &QDialog::finished);
  dialog.OnAccepted();
  QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 20000));
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void DeviceSettingsDialogTest::NamesAreLimitedTo63BytesOfUtf8() {
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(Camera());
  auto* nameEdit = dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"));
  nameEdit->clear();
  nameEdit->setFocus();
  // Sends each character as a key event of its own, so the limit is met as it is in typing. The
  // key code is of no matter; the field takes the text of the event.
  const auto type = [nameEdit](const QString& text) {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, nameEdit, Qt::Key_unknown, QString(c), Qt::NoModifier);
  };
  type(QString(31, QChar(0x0416)));  // two bytes each: 62
  QCOMPARE(nameEdit->text().toUtf8().size(), 62);
  type(QString(QChar(0x0416)));  // would be 64
  QCOMPARE(nameEdit->text().toUtf8().size(), 62);
  // One byte still fits, 62 + 1 = 63. This shows that the letter before was refused for its two
  // bytes and not because the field had stopped taking input at 62.
  type(QStringLiteral("a"));
  QCOMPARE(nameEdit->text().toUtf8().size(), 63);
}

void DeviceSettingsDialogTest::TabLinksAreCaseSensitive() {
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(Camera());
  auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("tabPages"));
  // The links are fixed names rather than tab titles: AudioDetector leads to "Sound detector", for
  // one. The camera has no maker, so the PTZ tab is there to be reached.
  const std::pair<QString, QString> links[] = {
      {QStringLiteral("tab.MotionDetector"), QStringLiteral("Motion detector")},
      {QStringLiteral("tab.AudioDetector"), QStringLiteral("Sound detector")},
      {QStringLiteral("tab.Schedule"), QStringLiteral("Schedule")},
      {QStringLiteral("tab.Recording"), QStringLiteral("Recording")},
      {QStringLiteral("tab.Ptz"), QStringLiteral("PTZ")}};
  for (const auto& [link, title] : links) {
    tabs->setCurrentIndex(0);
    dialog.OnTabLinkActivated(link);
    QCOMPARE(tabs->tabText(tabs->currentIndex()), title);
    // Back to the first tab, so that a link in lower case that did work would be seen to move away
    // from it.
    tabs->setCurrentIndex(0);
    dialog.OnTabLinkActivated(link.toLower());
    QCOMPARE(tabs->currentIndex(), 0);
  }
}

void DeviceSettingsDialogTest::AutomaticNamesFollowTheCatalogueUntilAProposalIsTaken() {
  trovix::ApplicationSettings app;
  trovix::ApplicationSettings::IpCamera other;
  // Another camera already bears the name that the catalogue choice below will produce, which
  // forces the number at the end.
  other.id = Id(1);
  other.name = "IP Camera (Acme - Cam100)";
  app.ipCameras.push_back(other);
  DeviceSettingsDialog dialog(app);
  trovix::Settings s = Camera();
  // An empty name in the record leaves the naming to the dialog.
  s.common.name.clear();
  dialog.SetSettings(s);
  auto* nameEdit = dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"));
  auto* manufacturer = dialog.findChild<QComboBox*>(QStringLiteral("manufCB"));
  auto* model = dialog.findChild<QComboBox*>(QStringLiteral("modelCB"));
  QCOMPARE(nameEdit->text(), QStringLiteral("IP Camera"));
  manufacturer->setCurrentText(QStringLiteral("Acme"));
  model->setCurrentText(QStringLiteral("Cam100"));
  // Maker and model make "IP Camera (Acme - Cam100)". That name is taken, so a 2 is appended.
  QCOMPARE(nameEdit->text(), QStringLiteral("IP Camera (Acme - Cam100) 2"));

  // An empty proposal is ignored and does not blank the name.
  dialog.OnUpdateDeviceName(QString());
  QCOMPARE(nameEdit->text(), QStringLiteral("IP Camera (Acme - Cam100) 2"));
  dialog.OnUpdateDeviceName(QStringLiteral("Lobby"));
  QCOMPARE(nameEdit->text(), QStringLiteral("Lobby"));
  // Once a proposal has been taken, the name no longer follows the catalogue. Otherwise this
  // change of model would replace Lobby with a name made from Cam300.
  model->setCurrentText(QStringLiteral("Cam300"));
  QCOMPARE(nameEdit->text(), QStringLiteral("Lobby"));
  QCOMPARE(dialog.GetSettings().common.name, QStringLiteral("Lobby"));
}

void DeviceSettingsDialogTest::UseButtonTogglesTheRecord() {
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(Camera());
  auto* use = dialog.findChild<QToolButton*>(QStringLiteral("useCameraBtn"));
  // The tool tip names what the next click will do, not the present state: while the camera is in
  // use it offers to stop using it.
  QCOMPARE(use->toolTip(), QStringLiteral("Don't use this camera"));
  use->click();
  QCOMPARE(use->toolTip(), QStringLiteral("Use this camera"));
  QVERIFY(!dialog.GetSettings().common.use);
}

void DeviceSettingsDialogTest::ConnectParams_data() {
  QTest::addColumn<trovix::Settings>("settings");
  QTest::addColumn<QStringList>("params");
  // Parameters without a value are still present as empty ones, apart from the port, which is left
  // out altogether. The HTTP port falls back to 80 and the channel to 0.
  trovix::Settings plain = Camera(QString(), QStringLiteral("rtsp://127.0.0.2/live"));
  QTest::newRow("no login, no port") << plain
                                     << QStringList({QStringLiteral("host=127.0.0.2"), QStringLiteral("authbasic="),
                                                     QStringLiteral("username="), QStringLiteral("password="),
                                                     QStringLiteral("device_id=5"), QStringLiteral("http_port=80"),
                                                     QStringLiteral("specific_use_https=0"),
                                                     QStringLiteral("channel=0")});
  // The login is decoded for authbasic only: adm%20in and p%40ss%3Aw%25rd become "adm
  // in:p@ss:w%rd", which is then Base64 encoded. The username and password parameters keep the
  // percent encoding, and the IPv6 host keeps its brackets.
  trovix::Settings login = Camera(QString(), QStringLiteral("rtsp://adm%20in:p%40ss%3Aw%25rd@[fe80::1]:8554/live"));
  login.connection.port = 8554;
  // The control port goes out as http_port, separately from the stream's port 8554.
  login.common.specificControlPort = 8443;
  login.connection.channel = 3;
  QTest::newRow("IPv6, percent-encoded login, port and channel")
      << login
      << QStringList({QStringLiteral("host=[fe80::1]"), QStringLiteral("authbasic=YWRtIGluOnBAc3M6dyVyZA=="),
                      QStringLiteral("username=adm%20in"), QStringLiteral("password=p%40ss%3Aw%25rd"),
                      QStringLiteral("device_id=5"), QStringLiteral("http_port=8443"),
                      QStringLiteral("specific_use_https=0"), QStringLiteral("port=8554"),
                      QStringLiteral("channel=3")});
  // A DVR's host and user come from its common fields, as it has no stream URL here. A user
  // without a password still makes a login: "u:" encodes to dTo=, whereas no login at all leaves
  // authbasic empty.
  trovix::Settings dvr;
  dvr.common.deviceType = trovix::Settings::kDeviceDvr;
  dvr.common.id = Id(7);
  dvr.common.ip = QStringLiteral("127.0.0.3");
  dvr.common.user = QStringLiteral("u");
  QTest::newRow("DVR: no channel") << dvr
                                   << QStringList({QStringLiteral("host=127.0.0.3"), QStringLiteral("authbasic=dTo="),
                                                   QStringLiteral("username=u"), QStringLiteral("password="),
                                                   QStringLiteral("device_id=7"), QStringLiteral("http_port=80"),
                                                   QStringLiteral("specific_use_https=0")});
  trovix::Settings webcam;
  webcam.common.deviceType = trovix::Settings::kDeviceWebcam;
  QTest::newRow("webcam: nothing") << webcam << QStringList();
}

void DeviceSettingsDialogTest::ConnectParams() {
  QFETCH(trovix::Settings, settings);
  QFETCH(QStringList, params);
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(settings);
  const utils::StringPairList made = dialog.findChild<GeneralPage*>()->MakeConnectParams();
  QStringList texts;
  // Joined to "name=value" texts, the pairs are compared as one list. That checks their order and
  // any repeated name too, and a failure prints readable entries.
  for (const auto& [name, value] : made) texts << QString::fromStdString(name + "=" + value);
  QCOMPARE(texts, params);
}

void DeviceSettingsDialogTest::MandatoryFields_data() {
  QTest::addColumn<QString>("url");
  QTest::addColumn<QString>("host");
  QTest::addColumn<QString>("user");
  QTest::addColumn<QString>("password");
  QTest::addColumn<bool>("complete");
  // The object name of the one label expected in red, or empty when none is.
  QTest::addColumn<QString>("marked");
  QTest::newRow("nothing") << ""
                           << ""
                           << ""
                           << "" << false << "hostLabel";
  QTest::newRow("host") << ""
                        << "127.0.0.2"
                        << ""
                        << "" << true << "";
  // A password needs a user to go with it, and it is the username label that gets marked, not the
  // password.
  QTest::newRow("password without user") << ""
                                         << "127.0.0.2"
                                         << ""
                                         << "pw" << false << "usernameLabel";
  QTest::newRow("user and password") << ""
                                     << "127.0.0.2"
                                     << "u"
                                     << "pw" << true << "";
}

void DeviceSettingsDialogTest::MandatoryFields() {
  QFETCH(QString, url);
  QFETCH(QString, host);
  QFETCH(QString, user);
  QFETCH(QString, password);
  QFETCH(bool, complete);
  QFETCH(QString, marked);
  DeviceSettingsDialog dialog(app_);
  trovix::Settings dvr;
  dvr.common.deviceType = trovix::Settings::kDeviceDvr;
  dialog.SetSettings(dvr);
  dialog.findChild<QLineEdit*>(QStringLiteral("hostEdit"))->setText(host);
  dialog.findChild<QLineEdit*>(QStringLiteral("usernameEdit"))->setText(user);
  dialog.findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(password);
  // The check returns its verdict and colours the labels in the same call, so it has to come
  // before the style sheets are read.
  QCOMPARE(dialog.findChild<GeneralPage*>()->CheckMandatoryFields(), complete);
  for (const QString& label : {QStringLiteral("hostLabel"), QStringLiteral("usernameLabel")}) {
    // Both labels are looked at in every row, so a mark on the wrong one fails as surely as a mark
    // not set.
    QCOMPARE(dialog.findChild<QWidget*>(label)->styleSheet(), marked == label ? QString(kRed) : QString());
  }
}

void DeviceSettingsDialogTest::SpecialCatalogueEntriesAreStoredEmpty() {
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(Camera(QStringLiteral("Acme")));
  auto* manufacturer = dialog.findChild<QComboBox*>(QStringLiteral("manufCB"));
  auto* model = dialog.findChild<QComboBox*>(QStringLiteral("modelCB"));
  QCOMPARE(manufacturer->currentText(), QStringLiteral("Acme"));
  // An empty model in the record is shown as "<Default>". The texts in angle brackets exist only
  // for display and must read back as empty strings, or they would be stored as if they were real
  // names.
  QCOMPARE(model->currentText(), QStringLiteral("<Default>"));
  QCOMPARE(dialog.GetSettings().common.manufacturer, QStringLiteral("Acme"));
  QCOMPARE(dialog.GetSettings().common.model, QString());
  // The entry for other makers comes first in the list.
  manufacturer->setCurrentIndex(0);
  QCOMPARE(manufacturer->currentText(), QStringLiteral("<Other manufacturer>"));
  QCOMPARE(dialog.GetSettings().common.manufacturer, QString());
}

void DeviceSettingsDialogTest::ADvrChannelIsReadOnly() {
  DeviceSettingsDialog dialog(app_);
  trovix::Settings channel = Camera(QString(), QStringLiteral("rtsp://u:pw@127.0.0.2/ch1"));
  channel.common.dvrId = Id(9);
  dialog.SetSettings(channel);
  // Everything that the DVR decides for its channels is locked: maker, model, host and login.
  for (const char* name : {"manufCB", "modelCB", "hostEdit", "usernameEdit", "passwordEdit"}) {
    QVERIFY2(!dialog.findChild<QWidget*>(QLatin1String(name))->isEnabled(), name);
  }
  // The field shows the URL with its password masked, while the record below gives back the real
  // one. Reading the record from the shown text would overwrite the password with asterisks.
  QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("urlEdit"))->text(),
           QStringLiteral("rtsp://u:**@127.0.0.2/ch1"));
  QCOMPARE(dialog.GetSettings().streamUrls.urlHigh, QStringLiteral("rtsp://u:pw@127.0.0.2/ch1"));
}

void DeviceSettingsDialogTest::ReleasedChannelIdsAreTheNewOnes() {
  trovix::ApplicationSettings app;
  // Marks id 7 as used, as it would be for a channel saved earlier. The generator is part of app,
  // which is declared outside the inner block so that it can still be asked after the dialog has
  // gone.
  app.cameraIdGenerator.AddId(Id(7));
  trovix::Settings dvr = DictionaryDvr(4);
  trovix::ApplicationSettings::IpCamera loaded;
  loaded.id = Id(7);
  loaded.name = "Kept";
  dvr.channelsSettings = {{QStringLiteral("1"), loaded}};
  std::vector<utils::EntityId> newIds;
  {
    DeviceSettingsDialog dialog(app);
    dialog.SetSettings(dvr);
    // Of the four channels only "1" came with the record. The dialog fills in "2" to "4", with
    // default names and ids taken from the generator.
    const trovix::Settings made = dialog.GetSettings();
    QCOMPARE(made.channelsSettings.size(), 4u);
    QCOMPARE(made.channelsSettings.at(QStringLiteral("1")).name, std::string("Kept"));
    QCOMPARE(made.channelsSettings.at(QStringLiteral("2")).name, std::string("Camera 2"));
    for (const auto& [key, channel] : made.channelsSettings) {
      if (key != QStringLiteral("1")) newIds.push_back(channel.id);
    }
    // The new ids are reserved while the dialog is open, so nothing else can be given them before
    // the user decides.
    for (const utils::EntityId id : newIds) QVERIFY(app.cameraIdGenerator.HasId(id));
    dialog.reject();
  }
  // Giving up the dialog releases only what it reserved itself. The loaded channel's id belongs to
  // the saved configuration and must stay in use.
  QVERIFY(app.cameraIdGenerator.HasId(Id(7)));
  // 4 channels less the 1 loaded. The count also keeps the loop below from passing on an empty
  // list.
  QCOMPARE(newIds.size(), 3u);
  for (const utils::EntityId id : newIds) QVERIFY(!app.cameraIdGenerator.HasId(id));
}

void DeviceSettingsDialogTest::FewerChannelsSetTheRestAsideAndBringThemBack() {
  trovix::ApplicationSettings app;
  DeviceSettingsDialog dialog(app);
  dialog.SetSettings(DictionaryDvr(8));
  // Keeps the first ids, against which the restored channels are compared further down.
  const trovix::Settings eight = dialog.GetSettings();
  auto* channels = dialog.findChild<QComboBox*>(QStringLiteral("channelsCB"));
  QCOMPARE(channels->currentText(), QStringLiteral("8"));

  channels->setCurrentText(QStringLiteral("4"));
  // Channels above the new count move to a table of their own instead of being deleted: 1 to 4
  // stay active, 5 to 8 are set aside.
  const trovix::Settings four = dialog.GetSettings();
  QCOMPARE(four.common.channels, 4);
  QCOMPARE(QStringList(Keys(four.channelsSettings)),
           QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
  QCOMPARE(QStringList(Keys(four.disabledChannels)),
           QStringList({QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")}));

  channels->setCurrentText(QStringLiteral("8"));
  const trovix::Settings back = dialog.GetSettings();
  QCOMPARE(back.channelsSettings.size(), 8u);
  QVERIFY(back.disabledChannels.empty());
  // Equal ids prove that the old records came back. Fresh records under the same keys would have
  // the right count but other ids, and whatever refers to a channel by id would lose it.
  for (const auto& [key, channel] : eight.channelsSettings) QCOMPARE(back.channelsSettings.at(key).id, channel.id);

  // Fewer channels than loaded must be confirmed.
  DeviceSettingsDialog saved(app);
  saved.SetSettings(back);
  saved.findChild<QComboBox*>(QStringLiteral("channelsCB"))->setCurrentText(QStringLiteral("4"));
  // With the host emptied as well, the single message seen below shows that the question about
  // channels comes first and that Cancel ends the acceptance there.
  saved.findChild<QLineEdit*>(QStringLiteral("hostEdit"))->clear();
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(test_support::ModalAnswer::ByStandardButton(QMessageBox::Cancel));
  QVERIFY(!saved.findChild<GeneralPage*>()->PrepareAccept());
  QCOMPARE(answerer.Seen().size(), 1u);
  QVERIFY(answerer.Seen()[0].text.startsWith(QStringLiteral("The new configuration has fewer available channels")));
}

void DeviceSettingsDialogTest::ChannelCountsThatArePowersOfTwoAreBold() {
  // Replaces the fixture's catalogue for this test and has to precede the dialog that uses it. The
  // counts include 0, which is no power of two although the usual bit test, n & (n - 1) == 0,
  // would let it through; 6 gives 6 & 5 = 4 and fails that test.
  const CatalogueDir catalogue(R"({"Mixed": {"@dvrs": {"Odd": {"video": "rtsp://{|host|}/{|channel|}",
                                    "first_channel": 1, "channels": [0, 1, 3, 4, 6, 12, 32]}}}})");
  trovix::Settings dvr = DictionaryDvr(6);
  dvr.common.manufacturer = QStringLiteral("Mixed");
  dvr.common.model = QStringLiteral("Odd");
  trovix::ApplicationSettings app;
  DeviceSettingsDialog dialog(app);
  dialog.SetSettings(dvr);
  auto* channels = dialog.findChild<QComboBox*>(QStringLiteral("channelsCB"));
  QStringList bold;
  QStringList all;
  for (int i = 0; i < channels->count(); ++i) {
    all << channels->itemText(i);
    // The bold type is carried by the item's font role. An item without a font of its own yields a
    // default one, which is not bold.
    if (channels->itemData(i, Qt::FontRole).value<QFont>().bold()) bold << channels->itemText(i);
  }
  QCOMPARE(all, QStringList({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4"),
                             QStringLiteral("6"), QStringLiteral("12"), QStringLiteral("32")}));
  QCOMPARE(bold, QStringList({QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("32")}));
  // The loaded count is selected although it is not one of the bold ones.
  QCOMPARE(channels->currentText(), QStringLiteral("6"));
  QVERIFY(channels->isEnabled());
}

void DeviceSettingsDialogTest::ALoadKeepsTheArchiveTheNameAndTheChannels() {
  trovix::ApplicationSettings app;
  DeviceSettingsDialog dialog(app);
  trovix::Settings camera = Camera(QString(), QStringLiteral("rtsp://127.0.0.2/live"));
  camera.common.name.clear();
  camera.externalArchiveUrl = QStringLiteral("http://127.0.0.2/edge");
  dialog.SetSettings(camera);
  // A URL that came with the record has to survive the trip through the dialog, or saving an
  // unrelated change would lose it.
  QCOMPARE(dialog.GetSettings().externalArchiveUrl, QStringLiteral("http://127.0.0.2/edge"));
  camera.externalArchiveUrl = QStringLiteral("http://127.0.0.2/edge2");
  camera.common.name = QStringLiteral("Porch");
  // A second load into the same dialog must replace everything from the first, including the
  // automatic name made for the empty one.
  dialog.SetSettings(camera);
  QCOMPARE(dialog.GetSettings().externalArchiveUrl, QStringLiteral("http://127.0.0.2/edge2"));
  QCOMPARE(dialog.GetSettings().common.name, QStringLiteral("Porch"));

  // A DVR loaded twice keeps its channel records and count.
  DeviceSettingsDialog dvrDialog(app);
  dvrDialog.SetSettings(DictionaryDvr(8));
  const trovix::Settings first = dvrDialog.GetSettings();
  // Feeds the dialog its own output. The ids must stay as they were; new ones would mean that the
  // channels had been created again.
  dvrDialog.SetSettings(first);
  const trovix::Settings second = dvrDialog.GetSettings();
  QCOMPARE(second.common.channels, 8);
  QCOMPARE(second.channelsSettings.size(), 8u);
  for (const auto& [key, channel] : first.channelsSettings) QCOMPARE(second.channelsSettings.at(key).id, channel.id);
}

void DeviceSettingsDialogTest::ClosingAsksBeforeDiscardingEdits_data() {
  QTest::addColumn<QString>("field");  // typed into; empty: nothing edited
  QTest::addColumn<bool>("useButton");
  // Edits come in by three ways: the dialog's own name field, a field of a page, and the use
  // button, which takes no text and so has a column of its own.
  QTest::newRow("nothing edited") << QString() << false;
  QTest::newRow("the name") << QStringLiteral("nameEdit") << false;
  QTest::newRow("a page's field") << QStringLiteral("hostEdit") << false;
  QTest::newRow("the use button") << QString() << true;
}

// Escape keeps the dialog open when the user says so, Cancel discards when
// the user says so; without an edit both close at once.
void DeviceSettingsDialogTest::ClosingAsksBeforeDiscardingEdits() {
  QFETCH(QString, field);
  QFETCH(bool, useButton);
  const bool edited = !field.isEmpty() || useButton;
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(Camera(QString(), QStringLiteral("rtsp://127.0.0.2/ch1")));
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  // Filling the fields during the load must not count as an edit, or closing would ask every time.
  QVERIFY(!dialog.IsEdited());
  if (!field.isEmpty()) {
    auto* edit = dialog.findChild<QLineEdit*>(field);
    QVERIFY(edit->isVisible());
    // Typed through key events, as a user would, so that the field reports an edit by hand.
    QTest::keyClicks(edit, QStringLiteral("x"));
  }
  if (useButton) dialog.findChild<QToolButton*>(QStringLiteral("useCameraBtn"))->click();
  QCOMPARE(dialog.IsEdited(), edited);

  QSignalSpy finished(&dialog, &QDialog::finished);
  test_support::ModalAnswerer answerer;
  if (edited) {
    // The answers are used in order: Cancel meets the question raised by Escape and keeps the
    // dialog open, Discard meets the one raised by the dialog's Cancel button and lets it close.
    answerer.Enqueue(test_support::ModalAnswer::ByStandardButton(QMessageBox::Cancel));
    answerer.Enqueue(test_support::ModalAnswer::ByStandardButton(QMessageBox::Discard));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(answerer.Seen().size(), 1u);
    QCOMPARE(answerer.Seen()[0].text, QStringLiteral("Discard the changes you made to this device?"));
    // The default button keeps the edits, so pressing Enter by reflex loses nothing.
    QCOMPARE(answerer.Seen()[0].defaultButtonText, QStringLiteral("Cancel"));
    // Gives a close that was only queued the chance to happen before the dialog is checked to be
    // still open.
    QCoreApplication::processEvents();
    QVERIFY(dialog.isVisible());
    QCOMPARE(finished.count(), 0);
    dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel)->click();
  } else {
    QTest::keyClick(&dialog, Qt::Key_Escape);
  }
  QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
  QCOMPARE(finished.first().at(0).toInt(), int(QDialog::Rejected));
  // Two questions for an edited device, one per attempt to close, and none for an untouched one.
  QCOMPARE(answerer.Seen().size(), edited ? 2u : 0u);
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the code moc
// generates for it is included below, where the class is already known.
TROVIX_QTEST_MAIN(DeviceSettingsDialogTest)
#include "device_settings_dialog_test.moc"

// The camera settings dialog and its general page, offscreen, over the test
// camera dictionary.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "analytics/AnalyticsGeneral.h"
#include "camerasettings/DeviceSettingsDialog.h"
#include "camerasettings/GeneralPage.h"
#include "modal_answerer.h"
#include "platform/vscore/file.h"
#include "preview_core_watch.h"
#include "test_paths.h"

namespace {

constexpr char kRed[] = "background-color: #ff8888;";
constexpr char kMandatoryText[] =
    "Fields highlighted with <span style=\"background-color: #ff8888;\">red</span> cannot be empty.";

utils::EntityId Id(int value) { return utils::EntityId::FromInt(value); }

Settings Camera(const QString& manufacturer = QString(), const QString& url = QString()) {
  Settings s;
  s.common.deviceType = Settings::kDeviceIpCamera;
  s.common.id = Id(5);
  s.common.name = "Gate";
  s.common.manufacturer = manufacturer;
  s.streamUrls.urlHigh = url;
  return s;
}

// A DVR of the dictionary, which offers 4, 8 or 16 channels.
Settings DictionaryDvr(int channels) {
  Settings s;
  s.common.deviceType = Settings::kDeviceDvr;
  s.common.id = Id(3);
  s.common.name = "Store";
  s.common.manufacturer = "Acme";
  s.common.model = "Dvr4";
  s.common.channels = channels;
  s.common.ip = "10.0.0.4";
  s.dvrFieldLock = 0;
  return s;
}

QStringList Keys(const ChannelTable& table) {
  QStringList keys;
  for (const auto& entry : table) keys << entry.first;
  return keys;
}

QStringList TabTitles(const DeviceSettingsDialog& dialog) {
  const auto* tabs = dialog.findChild<QTabWidget*>("tabPages");
  QStringList titles;
  for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
  return titles;
}

// The program directory holds the test dictionary, or the given text, as the
// camera catalogue while this lives.
class CatalogueDir {
 public:
  explicit CatalogueDir(const std::string& text = std::string()) : previous_(utils::GetProgramExeDir()) {
    QDir(dir_.path()).mkpath("Resources");
    const QString catalogue = dir_.filePath("Resources/camera_list.json");
    if (text.empty()) {
      QFile::copy(QString::fromStdString(test_support::DataPath("introspection/dictionary.json")), catalogue);
    } else {
      utils::WriteFile(catalogue.toStdString(), text);
    }
    utils::SetProgramExeDirForTesting(dir_.path().toStdString());
  }
  ~CatalogueDir() { utils::SetProgramExeDirForTesting(previous_); }
  CatalogueDir(const CatalogueDir&) = delete;
  CatalogueDir& operator=(const CatalogueDir&) = delete;

 private:
  std::string previous_;
  QTemporaryDir dir_;
};

}  // namespace

class DeviceSettingsDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Tabs that run the live preview start cores that never open a stream.
  void initTestCase() { cores_.RefuseStreams(); }
  void TabsFollowTheKind_data();
  void TabsFollowTheKind();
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

 private:
  test_support::PreviewCoreWatch cores_;
  CatalogueDir catalogue_;
  ApplicationSettings app_;
};

void DeviceSettingsDialogTest::TabsFollowTheKind_data() {
  QTest::addColumn<Settings>("settings");
  QTest::addColumn<bool>("analyticsModules");
  QTest::addColumn<QStringList>("tabs");
  const QStringList all = {"General", "Recording", "Motion detector", "Sound detector", "Schedule", "PTZ"};
  QStringList noPtz = all;
  noPtz.removeAll("PTZ");

  QTest::newRow("camera of no catalogue maker") << Camera() << false << all;
  QTest::newRow("catalogue camera without PTZ URL") << Camera("Acme") << false << noPtz;
  Settings withPtz = Camera("Acme");
  withPtz.common.model = "Cam200";
  QTest::newRow("catalogue model with a PTZ URL") << withPtz << false << all;
  Settings channel = Camera();
  channel.common.dvrId = Id(9);
  QTest::newRow("DVR channel") << channel << false << noPtz;
  Settings webcam;
  webcam.common.deviceType = Settings::kDeviceWebcam;
  QTest::newRow("webcam") << webcam << false << noPtz;
  Settings dvr;
  dvr.common.deviceType = Settings::kDeviceDvr;
  QTest::newRow("DVR") << dvr << false << noPtz;
  Settings unidentified;
  unidentified.common.deviceType = Settings::kDeviceUnidentified;
  QTest::newRow("unidentified") << unidentified << false << QStringList({"General"});
  QTest::newRow("camera with analytics modules") << Camera() << true << (QStringList(all) << "Analytics");
  QTest::newRow("DVR with analytics modules") << dvr << true << noPtz;
}

void DeviceSettingsDialogTest::TabsFollowTheKind() {
  QFETCH(Settings, settings);
  QFETCH(bool, analyticsModules);
  QFETCH(QStringList, tabs);
  DeviceSettingsDialog dialog(app_);
  dialog.findChild<trovix::AnalyticsGeneral*>()->SetHasPagesForTesting(analyticsModules);
  dialog.SetSettings(settings);
  QCOMPARE(TabTitles(dialog), tabs);
  QCOMPARE(dialog.windowTitle(), QString("Camera settings"));
}

void DeviceSettingsDialogTest::AnUnidentifiedDeviceHasNoOkAndNoUseButton() {
  DeviceSettingsDialog dialog(app_);
  dialog.findChild<trovix::AnalyticsGeneral*>()->SetHasPagesForTesting(false);
  dialog.show();
  Settings found;
  found.common.deviceType = Settings::kDeviceUnidentified;
  dialog.SetSettings(found);
  auto* ok = dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
  auto* use = dialog.findChild<QToolButton*>("useCameraBtn");
  QVERIFY(!ok->isEnabled());
  QVERIFY(!use->isVisible());

  // Identified as a camera: the tabs come back, the use button stays hidden.
  dialog.SetSettings(Camera());
  QVERIFY(ok->isEnabled());
  QVERIFY(!use->isVisible());
  QCOMPARE(TabTitles(dialog).size(), 6);
  QCOMPARE(dialog.DeviceType(), 0);
}

void DeviceSettingsDialogTest::AcceptingChecksTheNameAndTheFields() {
  DeviceSettingsDialog dialog(app_);
  Settings s = Camera();
  s.common.name = "Name";
  dialog.SetSettings(s);
  dialog.show();
  test_support::ModalAnswerer answerer;
  auto* nameEdit = dialog.findChild<QLineEdit*>("nameEdit");
  auto* nameLabel = dialog.findChild<QLabel*>("nameLabel");
  auto* tabs = dialog.findChild<QTabWidget*>("tabPages");
  nameEdit->clear();
  dialog.EditingCameraNameFinished();
  QCOMPARE(nameEdit->text(), QString("IP Camera"));  // an emptied name is made again
  nameEdit->clear();
  tabs->setCurrentIndex(2);

  // No name, no URL and no host: both are marked, one message.
  answerer.Enqueue(test_support::ModalAnswer::ByRole(QMessageBox::AcceptRole));
  dialog.OnAccepted();
  QVERIFY(dialog.isVisible());
  QCOMPARE(nameLabel->styleSheet(), QString(kRed));
  QCOMPARE(dialog.findChild<QLabel*>("hostLabel")->styleSheet(), QString(kRed));
  QCOMPARE(tabs->currentIndex(), 0);
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].title, QString("Korvane Server"));
  QCOMPARE(answerer.Seen()[0].text, QString(kMandatoryText));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Critical);

  // A name but still no address: the name is no longer marked.
  nameEdit->setText("Gate");
  answerer.Enqueue(test_support::ModalAnswer::ByRole(QMessageBox::AcceptRole));
  dialog.OnAccepted();
  QVERIFY(dialog.isVisible());
  QCOMPARE(nameLabel->styleSheet(), QString());
  QCOMPARE(answerer.Seen().size(), 2u);
}

void DeviceSettingsDialogTest::AWebcamIsAcceptedWithoutAName() {
  DeviceSettingsDialog dialog(app_);
  Settings webcam;
  webcam.common.deviceType = Settings::kDeviceWebcam;
  dialog.SetSettings(webcam);
  QSignalSpy finished(&dialog, &QDialog::finished);
  dialog.OnAccepted();
  QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 20000));
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void DeviceSettingsDialogTest::NamesAreLimitedTo63BytesOfUtf8() {
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(Camera());
  auto* nameEdit = dialog.findChild<QLineEdit*>("nameEdit");
  nameEdit->clear();
  nameEdit->setFocus();
  const auto type = [nameEdit](const QString& text) {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, nameEdit, Qt::Key_unknown, QString(c), Qt::NoModifier);
  };
  type(QString(31, QChar(0x0416)));  // two bytes each: 62
  QCOMPARE(nameEdit->text().toUtf8().size(), 62);
  type(QString(QChar(0x0416)));  // would be 64
  QCOMPARE(nameEdit->text().toUtf8().size(), 62);
  type("a");
  QCOMPARE(nameEdit->text().toUtf8().size(), 63);
}

void DeviceSettingsDialogTest::TabLinksAreCaseSensitive() {
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(Camera());
  auto* tabs = dialog.findChild<QTabWidget*>("tabPages");
  const std::pair<const char*, QString> links[] = {{"tab.MotionDetector", "Motion detector"},
                                                   {"tab.AudioDetector", "Sound detector"},
                                                   {"tab.Schedule", "Schedule"},
                                                   {"tab.Recording", "Recording"},
                                                   {"tab.Ptz", "PTZ"}};
  for (const auto& [link, title] : links) {
    tabs->setCurrentIndex(0);
    dialog.OnTabLinkActivated(link);
    QCOMPARE(tabs->tabText(tabs->currentIndex()), title);
    tabs->setCurrentIndex(0);
    dialog.OnTabLinkActivated(QString(link).toLower());
    QCOMPARE(tabs->currentIndex(), 0);
  }
}

void DeviceSettingsDialogTest::AutomaticNamesFollowTheCatalogueUntilAProposalIsTaken() {
  ApplicationSettings app;
  ApplicationSettings::IpCamera other;
  other.id = Id(1);
  other.name = "IP Camera (Acme - Cam100)";
  app.ipCameras.push_back(other);
  DeviceSettingsDialog dialog(app);
  Settings s = Camera();
  s.common.name.clear();
  dialog.SetSettings(s);
  auto* nameEdit = dialog.findChild<QLineEdit*>("nameEdit");
  auto* manufacturer = dialog.findChild<QComboBox*>("manufCB");
  auto* model = dialog.findChild<QComboBox*>("modelCB");
  QCOMPARE(nameEdit->text(), QString("IP Camera"));
  manufacturer->setCurrentText("Acme");
  model->setCurrentText("Cam100");
  QCOMPARE(nameEdit->text(), QString("IP Camera (Acme - Cam100) 2"));

  dialog.OnUpdateDeviceName(QString());
  QCOMPARE(nameEdit->text(), QString("IP Camera (Acme - Cam100) 2"));
  dialog.OnUpdateDeviceName("Lobby");
  QCOMPARE(nameEdit->text(), QString("Lobby"));
  model->setCurrentText("Cam300");
  QCOMPARE(nameEdit->text(), QString("Lobby"));
  QCOMPARE(dialog.GetSettings().common.name, QString("Lobby"));
}

void DeviceSettingsDialogTest::UseButtonTogglesTheRecord() {
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(Camera());
  auto* use = dialog.findChild<QToolButton*>("useCameraBtn");
  QCOMPARE(use->toolTip(), QString("Don't use this camera"));
  use->click();
  QCOMPARE(use->toolTip(), QString("Use this camera"));
  QVERIFY(!dialog.GetSettings().common.use);
}

void DeviceSettingsDialogTest::ConnectParams_data() {
  QTest::addColumn<Settings>("settings");
  QTest::addColumn<QStringList>("params");
  Settings plain = Camera(QString(), "rtsp://10.0.0.2/live");
  QTest::newRow("no login, no port")
      << plain
      << QStringList({"host=10.0.0.2", "authbasic=", "username=", "password=", "device_id=5", "http_port=80",
                      "specific_use_https=0", "channel=0"});
  Settings login = Camera(QString(), "rtsp://adm%20in:p%40ss%3Aw%25rd@[fe80::1]:8554/live");
  login.connection.port = 8554;
  login.common.specificControlPort = 8443;
  login.connection.channel = 3;
  QTest::newRow("IPv6, percent-encoded login, port and channel")
      << login
      << QStringList({"host=[fe80::1]", "authbasic=YWRtIGluOnBAc3M6dyVyZA==", "username=adm%20in",
                      "password=p%40ss%3Aw%25rd", "device_id=5", "http_port=8443", "specific_use_https=0",
                      "port=8554", "channel=3"});
  Settings dvr;
  dvr.common.deviceType = Settings::kDeviceDvr;
  dvr.common.id = Id(7);
  dvr.common.ip = "10.0.0.3";
  dvr.common.user = "u";
  QTest::newRow("DVR: no channel")
      << dvr
      << QStringList({"host=10.0.0.3", "authbasic=dTo=", "username=u", "password=", "device_id=7",
                      "http_port=80", "specific_use_https=0"});
  Settings webcam;
  webcam.common.deviceType = Settings::kDeviceWebcam;
  QTest::newRow("webcam: nothing") << webcam << QStringList();
}

void DeviceSettingsDialogTest::ConnectParams() {
  QFETCH(Settings, settings);
  QFETCH(QStringList, params);
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(settings);
  const utils::StringPairList made = dialog.findChild<GeneralPage*>()->MakeConnectParams();
  QStringList texts;
  for (const auto& [name, value] : made) texts << QString::fromStdString(name + "=" + value);
  QCOMPARE(texts, params);
}

void DeviceSettingsDialogTest::MandatoryFields_data() {
  QTest::addColumn<QString>("url");
  QTest::addColumn<QString>("host");
  QTest::addColumn<QString>("user");
  QTest::addColumn<QString>("password");
  QTest::addColumn<bool>("complete");
  QTest::addColumn<QString>("marked");
  QTest::newRow("nothing") << "" << "" << "" << "" << false << "hostLabel";
  QTest::newRow("host") << "" << "10.0.0.2" << "" << "" << true << "";
  QTest::newRow("password without user") << "" << "10.0.0.2" << "" << "pw" << false << "usernameLabel";
  QTest::newRow("user and password") << "" << "10.0.0.2" << "u" << "pw" << true << "";
}

void DeviceSettingsDialogTest::MandatoryFields() {
  QFETCH(QString, url);
  QFETCH(QString, host);
  QFETCH(QString, user);
  QFETCH(QString, password);
  QFETCH(bool, complete);
  QFETCH(QString, marked);
  DeviceSettingsDialog dialog(app_);
  Settings dvr;
  dvr.common.deviceType = Settings::kDeviceDvr;
  dialog.SetSettings(dvr);
  dialog.findChild<QLineEdit*>("hostEdit")->setText(host);
  dialog.findChild<QLineEdit*>("usernameEdit")->setText(user);
  dialog.findChild<QLineEdit*>("passwordEdit")->setText(password);
  QCOMPARE(dialog.findChild<GeneralPage*>()->CheckMandatoryFields(), complete);
  for (const char* label : {"hostLabel", "usernameLabel"}) {
    QCOMPARE(dialog.findChild<QWidget*>(label)->styleSheet(), QString(marked == label ? kRed : ""));
  }
}

void DeviceSettingsDialogTest::SpecialCatalogueEntriesAreStoredEmpty() {
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(Camera("Acme"));
  auto* manufacturer = dialog.findChild<QComboBox*>("manufCB");
  auto* model = dialog.findChild<QComboBox*>("modelCB");
  QCOMPARE(manufacturer->currentText(), QString("Acme"));
  QCOMPARE(model->currentText(), QString("<Default>"));
  QCOMPARE(dialog.GetSettings().common.manufacturer, QString("Acme"));
  QCOMPARE(dialog.GetSettings().common.model, QString());
  manufacturer->setCurrentIndex(0);
  QCOMPARE(manufacturer->currentText(), QString("<Other manufacturer>"));
  QCOMPARE(dialog.GetSettings().common.manufacturer, QString());
}

void DeviceSettingsDialogTest::ADvrChannelIsReadOnly() {
  DeviceSettingsDialog dialog(app_);
  Settings channel = Camera(QString(), "rtsp://u:pw@10.0.0.2/ch1");
  channel.common.dvrId = Id(9);
  dialog.SetSettings(channel);
  for (const char* name : {"manufCB", "modelCB", "hostEdit", "usernameEdit", "passwordEdit"}) {
    QVERIFY2(!dialog.findChild<QWidget*>(name)->isEnabled(), name);
  }
  QCOMPARE(dialog.findChild<QLineEdit*>("urlEdit")->text(), QString("rtsp://u:**@10.0.0.2/ch1"));
  QCOMPARE(dialog.GetSettings().streamUrls.urlHigh, QString("rtsp://u:pw@10.0.0.2/ch1"));
}

void DeviceSettingsDialogTest::ReleasedChannelIdsAreTheNewOnes() {
  ApplicationSettings app;
  app.cameraIdGenerator.AddId(Id(7));
  Settings dvr = DictionaryDvr(4);
  ApplicationSettings::IpCamera loaded;
  loaded.id = Id(7);
  loaded.name = "Kept";
  dvr.channelsSettings = {{"1", loaded}};
  std::vector<utils::EntityId> newIds;
  {
    DeviceSettingsDialog dialog(app);
    dialog.SetSettings(dvr);
    const Settings made = dialog.GetSettings();
    QCOMPARE(made.channelsSettings.size(), 4u);
    QCOMPARE(made.channelsSettings.at("1").name, QString("Kept"));
    QCOMPARE(made.channelsSettings.at("2").name, QString("Camera 2"));
    for (const auto& [key, channel] : made.channelsSettings) {
      if (key != "1") newIds.push_back(channel.id);
    }
    for (const utils::EntityId id : newIds) QVERIFY(app.cameraIdGenerator.HasId(id));
    dialog.reject();
  }
  QVERIFY(app.cameraIdGenerator.HasId(Id(7)));
  QCOMPARE(newIds.size(), 3u);
  for (const utils::EntityId id : newIds) QVERIFY(!app.cameraIdGenerator.HasId(id));
}

void DeviceSettingsDialogTest::FewerChannelsSetTheRestAsideAndBringThemBack() {
  ApplicationSettings app;
  DeviceSettingsDialog dialog(app);
  dialog.SetSettings(DictionaryDvr(8));
  const Settings eight = dialog.GetSettings();
  auto* channels = dialog.findChild<QComboBox*>("channelsCB");
  QCOMPARE(channels->currentText(), QString("8"));

  channels->setCurrentText("4");
  const Settings four = dialog.GetSettings();
  QCOMPARE(four.common.channels, 4);
  QCOMPARE(QStringList(Keys(four.channelsSettings)), QStringList({"1", "2", "3", "4"}));
  QCOMPARE(QStringList(Keys(four.disabledChannels)), QStringList({"5", "6", "7", "8"}));

  channels->setCurrentText("8");
  const Settings back = dialog.GetSettings();
  QCOMPARE(back.channelsSettings.size(), 8u);
  QVERIFY(back.disabledChannels.empty());
  for (const auto& [key, channel] : eight.channelsSettings) QCOMPARE(back.channelsSettings.at(key).id, channel.id);

  // Fewer channels than loaded must be confirmed.
  DeviceSettingsDialog saved(app);
  saved.SetSettings(back);
  saved.findChild<QComboBox*>("channelsCB")->setCurrentText("4");
  saved.findChild<QLineEdit*>("hostEdit")->clear();
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(test_support::ModalAnswer::ByStandardButton(QMessageBox::Cancel));
  QVERIFY(!saved.findChild<GeneralPage*>()->PrepareAccept());
  QCOMPARE(answerer.Seen().size(), 1u);
  QVERIFY(answerer.Seen()[0].text.startsWith("The new configuration has fewer available channels"));
}

void DeviceSettingsDialogTest::ChannelCountsThatArePowersOfTwoAreBold() {
  const CatalogueDir catalogue(R"({"Mixed": {"@dvrs": {"Odd": {"video": "rtsp://{|host|}/{|channel|}",
                                    "first_channel": 1, "channels": [0, 1, 3, 4, 6, 12, 32]}}}})");
  Settings dvr = DictionaryDvr(6);
  dvr.common.manufacturer = "Mixed";
  dvr.common.model = "Odd";
  ApplicationSettings app;
  DeviceSettingsDialog dialog(app);
  dialog.SetSettings(dvr);
  auto* channels = dialog.findChild<QComboBox*>("channelsCB");
  QStringList bold;
  QStringList all;
  for (int i = 0; i < channels->count(); ++i) {
    all << channels->itemText(i);
    if (channels->itemData(i, Qt::FontRole).value<QFont>().bold()) bold << channels->itemText(i);
  }
  QCOMPARE(all, QStringList({"0", "1", "3", "4", "6", "12", "32"}));
  QCOMPARE(bold, QStringList({"1", "4", "32"}));
  QCOMPARE(channels->currentText(), QString("6"));
  QVERIFY(channels->isEnabled());
}

void DeviceSettingsDialogTest::ALoadKeepsTheArchiveTheNameAndTheChannels() {
  ApplicationSettings app;
  DeviceSettingsDialog dialog(app);
  Settings camera = Camera(QString(), "rtsp://10.0.0.2/live");
  camera.common.name.clear();
  camera.externalArchiveUrl = "http://10.0.0.2/edge";
  dialog.SetSettings(camera);
  QCOMPARE(dialog.GetSettings().externalArchiveUrl, QString("http://10.0.0.2/edge"));
  camera.externalArchiveUrl = "http://10.0.0.2/edge2";
  camera.common.name = "Porch";
  dialog.SetSettings(camera);
  QCOMPARE(dialog.GetSettings().externalArchiveUrl, QString("http://10.0.0.2/edge2"));
  QCOMPARE(dialog.GetSettings().common.name, QString("Porch"));

  // A DVR loaded twice keeps its channel records and count.
  DeviceSettingsDialog dvrDialog(app);
  dvrDialog.SetSettings(DictionaryDvr(8));
  const Settings first = dvrDialog.GetSettings();
  dvrDialog.SetSettings(first);
  const Settings second = dvrDialog.GetSettings();
  QCOMPARE(second.common.channels, 8);
  QCOMPARE(second.channelsSettings.size(), 8u);
  for (const auto& [key, channel] : first.channelsSettings) QCOMPARE(second.channelsSettings.at(key).id, channel.id);
}

QTEST_MAIN(DeviceSettingsDialogTest)
#include "device_settings_dialog_test.moc"

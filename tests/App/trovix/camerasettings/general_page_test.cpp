// The general page of the camera settings dialog: audio sources from an
// injected capture-device list, the update button, the update error texts,
// the stream URL fields, "Copy URL" and "Open in browser...", and the archive
// URL's time-zone item the dialog gives back, and the fields a load gives back.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "camerasettings/widgets/GeneralPage.h"
#include "modal_answerer.h"
#include "pages_test_util.h"
#include "platform/viddb/audio_input.h"
#include "qtest_main.h"
#include "url_catcher.h"

using namespace trovix;

namespace {

using pages_test::Saved;
using vid_db::audio_input::DeviceInfo;

constexpr char kNotSupported[] =
    "ONVIF is not supported by the device or device settings are incorrect.\n"
    "Please check the device settings and try again.";

utils::EntityId Id(int value) { return utils::EntityId::FromInt(value); }

trovix::Settings OfKind(int kind, const QString& manufacturer = QString()) {
  trovix::Settings s;
  s.common.deviceType = kind;
  s.common.id = Id(5);
  s.common.name = QStringLiteral("Device");
  s.common.manufacturer = manufacturer;
  return s;
}

trovix::Settings Camera(const QString& url) {
  trovix::Settings s = OfKind(trovix::Settings::kDeviceIpCamera);
  s.streamUrls.urlHigh = url;
  return s;
}

QStringList Entries(const QComboBox* combo) {
  QStringList texts;
  for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  return texts;
}

QAction* Action(const GeneralPage* page, const QString& text) {
  for (QAction* action : page->findChildren<QAction*>()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// The capture devices the page lists, for as long as it lives.
class DeviceList {
 public:
  explicit DeviceList(std::vector<DeviceInfo> devices) {
    vid_db::audio_input::SetDeviceListForTesting([devices] { return devices; });
  }
  ~DeviceList() { vid_db::audio_input::SetDeviceListForTesting(nullptr); }
};

}  // namespace

class GeneralPageTest : public QObject {
  Q_OBJECT

 private slots:
  void AudioSources_data();
  void AudioSources();
  void UpdateButton_data();
  void UpdateButton();
  void UpdateErrors_data();
  void UpdateErrors();
  void UrlFields_data();
  void UrlFields();
  void CopyAndOpenTheUrl_data();
  void CopyAndOpenTheUrl();
  void FixTimezoneFollowsTheCheckBox();
  void Transport_data();
  void Transport();
  void HttpsMovesThePortBetween80And443_data();
  void HttpsMovesThePortBetween80And443();
  void AdvancedRowsFollowTheUpdatersParameters_data();
  void AdvancedRowsFollowTheUpdatersParameters();
  void APtzUrlGivesTheHostAndLogin();
  void DvrNamesCountTheirChannels();
  void TheFieldsComeBackAsLoaded_data();
  void TheFieldsComeBackAsLoaded();
  void ACatalogueRoundTripKeepsTheOwnUrls_data();
  void ACatalogueRoundTripKeepsTheOwnUrls();

 private:
  trovix::ApplicationSettings app_;
};

void GeneralPageTest::AudioSources_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<bool>("withDevices");
  QTest::addColumn<QString>("recorded");
  QTest::addColumn<int>("recordedIndex");
  QTest::addColumn<QStringList>("entries");
  QTest::addColumn<QString>("selected");
  QTest::addColumn<bool>("useAudioInput");
  QTest::addColumn<int>("audioIndex");
  const int camera = trovix::Settings::kDeviceIpCamera;
  const int webcam = trovix::Settings::kDeviceWebcam;
  const QStringList cameraEntries = {QStringLiteral("Built-in microphone (if any)"), QStringLiteral("Card A: Mic"),
                                     QStringLiteral("Card B: Line")};
  QTest::newRow("camera, its own microphone")
      << camera << true << "" << -1 << cameraEntries << "Built-in microphone (if any)" << false << -1;
  QTest::newRow("camera, a capture device")
      << camera << true << "Card B: Line" << 100 << cameraEntries << "Card B: Line" << true << 100;
  QTest::newRow("camera, a device now absent")
      << camera << true << QStringLiteral("Card C: Gone") << 300
      << (QStringList(cameraEntries) << QStringLiteral("Card C: Gone")) << QStringLiteral("Card C: Gone") << true << -1;
  QTest::newRow("webcam: no <None> while a device exists")
      << webcam << true << QStringLiteral("") << -1
      << QStringList({QStringLiteral("Card A: Mic"), QStringLiteral("Card B: Line")}) << QStringLiteral("Card A: Mic")
      << true << 1;
  QTest::newRow("webcam, a capture device")
      << webcam << true << QStringLiteral("Card B: Line") << 100
      << QStringList({QStringLiteral("Card A: Mic"), QStringLiteral("Card B: Line")}) << QStringLiteral("Card B: Line")
      << true << 100;
  // "<None>" is no device name: the webcam is saved without an audio input.
  QTest::newRow("webcam, no capture device")
      << webcam << false << "" << -1 << QStringList({QStringLiteral("<None>")}) << "<None>" << false << -1;
  QTest::newRow("webcam, its device now absent")
      << webcam << false << "Card C: Gone" << 300 << QStringList({QStringLiteral("Card C: Gone")})
      << QStringLiteral("Card C: Gone") << true << -1;
}

void GeneralPageTest::AudioSources() {
  QFETCH(int, kind);
  QFETCH(bool, withDevices);
  QFETCH(QString, recorded);
  QFETCH(int, recordedIndex);
  QFETCH(QStringList, entries);
  QFETCH(QString, selected);
  QFETCH(bool, useAudioInput);
  QFETCH(int, audioIndex);
  const DeviceList devices(withDevices ? std::vector<DeviceInfo>{{"Card A: Mic", 1}, {"Card B: Line", 100}}
                                       : std::vector<DeviceInfo>());
  GeneralPage page(app_);
  QSignalSpy changed(&page, &GeneralPage::AudioDeviceChanged);
  trovix::Settings s = OfKind(kind);
  s.audio.audioDeviceName = recorded;
  s.audio.audioIndex = recordedIndex;
  page.Load(s);
  const auto* combo = page.findChild<QComboBox*>(QStringLiteral("audioCB"));
  QCOMPARE(Entries(combo), entries);
  QCOMPARE(combo->currentText(), selected);
  const trovix::Settings::Audio audio = Saved(page).audio;
  QCOMPARE(audio.useAudioInput, useAudioInput);
  QCOMPARE(audio.audioIndex, audioIndex);
  QCOMPARE(audio.audioDeviceName, useAudioInput ? selected : QString());
  // A webcam tells the sound page its choice before "<None>" goes.
  QCOMPARE(changed.count(), kind == trovix::Settings::kDeviceWebcam ? 1 : 0);
}

void GeneralPageTest::UpdateButton_data() {
  QTest::addColumn<trovix::Settings>("settings");
  QTest::addColumn<bool>("visible");
  trovix::Settings channel = OfKind(trovix::Settings::kDeviceIpCamera, QStringLiteral("<ONVIF>"));
  channel.common.dvrId = Id(9);
  QTest::newRow("camera asked over the network")
      << OfKind(trovix::Settings::kDeviceIpCamera, QStringLiteral("<ONVIF>")) << true;
  QTest::newRow("camera of a dictionary maker")
      << OfKind(trovix::Settings::kDeviceIpCamera, QStringLiteral("Acme")) << false;
  QTest::newRow("DVR channel") << channel << false;
  QTest::newRow("DVR asked over the network")
      << OfKind(trovix::Settings::kDeviceDvr, QStringLiteral("<ONVIF>")) << true;
  QTest::newRow("DVR of a dictionary maker") << OfKind(trovix::Settings::kDeviceDvr, QStringLiteral("Acme")) << false;
  QTest::newRow("unidentified, asked over the network")
      << OfKind(trovix::Settings::kDeviceUnidentified, QStringLiteral("<ONVIF>")) << true;
  QTest::newRow("unidentified, dictionary maker")
      << OfKind(trovix::Settings::kDeviceUnidentified, QStringLiteral("Acme")) << false;
  QTest::newRow("webcam") << OfKind(trovix::Settings::kDeviceWebcam, QStringLiteral("<ONVIF>")) << false;
}

void GeneralPageTest::UpdateButton() {
  QFETCH(trovix::Settings, settings);
  QFETCH(bool, visible);
  GeneralPage page(app_);
  page.Load(settings);
  QCOMPARE(page.findChild<QPushButton*>(QStringLiteral("pbUpd"))->isVisibleTo(&page), visible);
}

void GeneralPageTest::UpdateErrors_data() {
  QTest::addColumn<int>("result");
  QTest::addColumn<int>("icon");
  QTest::addColumn<QString>("text");
  const int none = QMessageBox::NoIcon;
  const int critical = QMessageBox::Critical;
  QTest::newRow("0 ok") << 0 << none << "";
  QTest::newRow("1 login") << 1 << int(QMessageBox::Warning) << "Incorrect username or password";
  QTest::newRow("2 unavailable") << 2 << critical << kNotSupported;
  QTest::newRow("3 not supported") << 3 << critical << kNotSupported;
  QTest::newRow("4 not finished") << 4 << critical << kNotSupported;
  QTest::newRow("5 cancelled") << 5 << none << "";
  QTest::newRow("unknown") << 9 << none << "";
}

void GeneralPageTest::UpdateErrors() {
  QFETCH(int, result);
  QFETCH(int, icon);
  QFETCH(QString, text);
  GeneralPage page(app_);
  page.show();
  test_support::ModalAnswerer answerer;
  if (icon != QMessageBox::NoIcon) answerer.Enqueue(test_support::ModalAnswer::ByRole(QMessageBox::AcceptRole));
  page.ShowUpdateError(static_cast<introspection::UpdateResult>(result));
  QCOMPARE(answerer.Seen().size(), icon == QMessageBox::NoIcon ? 0u : 1u);
  if (answerer.Seen().empty()) return;
  QCOMPARE(int(answerer.Seen()[0].icon), icon);
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Korvane Server"));
  QCOMPARE(answerer.Seen()[0].text, text);
  QCOMPARE(answerer.Seen()[0].buttonTexts, QStringList({QStringLiteral("OK")}));
}

void GeneralPageTest::UrlFields_data() {
  QTest::addColumn<QString>("url");
  QTest::addColumn<bool>("encoded");
  QTest::addColumn<QString>("host");
  QTest::addColumn<QString>("user");
  QTest::addColumn<QString>("password");
  QTest::addColumn<QString>("port");
  QTest::addColumn<QString>("stored");
  QTest::newRow("percent-encoded login and a port")
      << "rtsp://adm%20in:p%40ss%3Aw%25rd@127.0.0.2:8554/live" << true << "127.0.0.2"
      << "adm in"
      << "p@ss:w%rd"
      << "8554"
      << "rtsp://adm%20in:p%40ss%3Aw%25rd@127.0.0.2:8554/live";
  QTest::newRow("no login, no port") << "rtsp://127.0.0.2/live" << true << "127.0.0.2"
                                     << ""
                                     << ""
                                     << ""
                                     << "rtsp://127.0.0.2/live";
  QTest::newRow("IPv6") << "rtsp://u:pw@[fe80::1]:554/x" << true << "fe80::1"
                        << "u"
                        << "pw"
                        << "554"
                        << "rtsp://u:pw@[fe80::1]:554/x";
  QTest::newRow("typed, a lone percent sign") << "rtsp://u:p%w@127.0.0.2/x" << false << "127.0.0.2"
                                              << "u"
                                              << "p%w"
                                              << ""
                                              << "rtsp://u:p%25w@127.0.0.2/x";
  QTest::newRow("not a URL") << "no url" << true << ""
                             << ""
                             << ""
                             << ""
                             << "no%20url";
}

void GeneralPageTest::UrlFields() {
  QFETCH(QString, url);
  QFETCH(bool, encoded);
  QFETCH(QString, host);
  QFETCH(QString, user);
  QFETCH(QString, password);
  QFETCH(QString, port);
  QFETCH(QString, stored);
  GeneralPage page(app_);
  page.Load(Camera(QString()));
  page.SetUrlFields(url, QStringLiteral("rtsp://127.0.0.2/medium stream"), QString(), QString(), encoded);
  QCOMPARE(page.findChild<QLineEdit*>(QStringLiteral("hostEdit"))->text(), host);
  QCOMPARE(page.findChild<QLineEdit*>(QStringLiteral("usernameEdit"))->text(), user);
  QCOMPARE(page.findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->text(), password);
  QCOMPARE(page.findChild<QCheckBox*>(QStringLiteral("portChB"))->isChecked(), !port.isEmpty());
  QCOMPARE(page.findChild<QLineEdit*>(QStringLiteral("portEdit"))->isEnabled(), !port.isEmpty());
  QCOMPARE(page.findChild<QLineEdit*>(QStringLiteral("portEdit"))->text(), port);
  QCOMPARE(Saved(page).common.password, password);
  QCOMPARE(Saved(page).streamUrls.urlHigh, stored);
  QCOMPARE(Saved(page).streamUrls.urlMedium, QStringLiteral("rtsp://127.0.0.2/medium%20stream"));
}

void GeneralPageTest::CopyAndOpenTheUrl_data() {
  QTest::addColumn<QString>("url");
  QTest::addColumn<QString>("copied");
  QTest::addColumn<bool>("canOpen");
  QTest::addColumn<QString>("opened");
  QTest::newRow("rtsp keeps its scheme") << "rtsp://u:p%40ss@127.0.0.2:554/live?a=1"
                                         << "rtsp://u:p%40ss@127.0.0.2:554/live?a=1" << false
                                         << "http://u:p%40ss@127.0.0.2:554/live?a=1";
  QTest::newRow("MJPEG is copied as http")
      << "mjpeg://127.0.0.2:8080/video.cgi?x=1"
      << "http://127.0.0.2:8080/video.cgi?x=1" << true << "http://127.0.0.2:8080/video.cgi?x=1";
}

void GeneralPageTest::CopyAndOpenTheUrl() {
  QFETCH(QString, url);
  QFETCH(QString, copied);
  QFETCH(bool, canOpen);
  QFETCH(QString, opened);
  GeneralPage page(app_);
  page.Load(Camera(url));
  QGuiApplication::clipboard()->clear();
  Action(&page, QStringLiteral("Copy URL"))->trigger();
  QCOMPARE(QGuiApplication::clipboard()->text(), copied);

  QAction* open = Action(&page, QStringLiteral("Open in browser..."));
  QCOMPARE(open->isVisible(), canOpen);
  test_support::UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
  open->trigger();
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  QCOMPARE(catcher.opened.size(), 1);
  QCOMPARE(QString::fromLatin1(catcher.opened[0].toEncoded()), opened);
}

// The dialog writes the check box's state into an ONVIF edge archive's URL.
void GeneralPageTest::FixTimezoneFollowsTheCheckBox() {
  DeviceSettingsDialog dialog(app_);
  trovix::Settings camera = Camera(QStringLiteral("rtsp://127.0.0.2/live"));
  camera.detector.recordType = trovix::kRecordRemoteArchive;
  camera.externalArchiveUrl = QStringLiteral("onvif://127.0.0.2:80/archive?x=1&fix_timezone=true");
  dialog.SetSettings(camera);
  auto* fix = dialog.findChild<QCheckBox*>(QStringLiteral("cbTimezoneFix"));
  QVERIFY(fix->isChecked());
  QCOMPARE(dialog.GetSettings().externalArchiveUrl, camera.externalArchiveUrl);
  fix->setChecked(false);
  QCOMPARE(dialog.GetSettings().externalArchiveUrl, QStringLiteral("onvif://127.0.0.2:80/archive?x=1"));

  // Another recording mode leaves the URL as it is.
  camera.detector.recordType = trovix::kRecordOnDetector;
  dialog.SetSettings(camera);
  dialog.findChild<QCheckBox*>(QStringLiteral("cbTimezoneFix"))->setChecked(false);
  QCOMPARE(dialog.GetSettings().externalArchiveUrl, camera.externalArchiveUrl);
}

void GeneralPageTest::Transport_data() {
  QTest::addColumn<QString>("loaded");
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("saved");
  QTest::newRow("udp") << "udp" << 1 << "udp";
  QTest::newRow("tcp") << "tcp" << 2 << "tcp";
  QTest::newRow("auto") << "auto" << 0 << "auto";
  QTest::newRow("empty") << "" << 0 << "auto";
  QTest::newRow("capitals") << "UDP" << 0 << "auto";
}

void GeneralPageTest::Transport() {
  QFETCH(QString, loaded);
  QFETCH(int, index);
  QFETCH(QString, saved);
  GeneralPage page(app_);
  trovix::Settings camera = Camera(QStringLiteral("rtsp://127.0.0.2/live"));
  camera.connection.rtspTransport = loaded;
  page.Load(camera);
  QCOMPARE(page.findChild<QComboBox*>(QStringLiteral("rtspTransportCB"))->currentIndex(), index);
  QCOMPARE(Saved(page).connection.rtspTransport, saved);
}

void GeneralPageTest::HttpsMovesThePortBetween80And443_data() {
  QTest::addColumn<int>("port");
  QTest::addColumn<QString>("withHttps");
  QTest::addColumn<QString>("withoutHttps");
  QTest::newRow("80") << 80 << "443"
                      << "80";
  QTest::newRow("443") << 443 << "443"
                       << "80";
  QTest::newRow("8080") << 8080 << "8080"
                        << "8080";
}

void GeneralPageTest::HttpsMovesThePortBetween80And443() {
  QFETCH(int, port);
  QFETCH(QString, withHttps);
  QFETCH(QString, withoutHttps);
  GeneralPage page(app_);
  trovix::Settings camera = OfKind(trovix::Settings::kDeviceIpCamera, QStringLiteral("<ONVIF>"));
  camera.common.ip = QStringLiteral("127.0.0.2");
  camera.common.specificControlPort = port;
  page.Load(camera);
  auto* https = page.findChild<QCheckBox*>(QStringLiteral("specUseHttpsCB"));
  auto* edit = page.findChild<QLineEdit*>(QStringLiteral("specPortEdit"));
  https->setChecked(true);
  QCOMPARE(edit->text(), withHttps);
  QCOMPARE(Saved(page).common.specificControlPort, withHttps.toInt());
  QVERIFY(Saved(page).common.specificControlHttps);
  https->setChecked(false);
  QCOMPARE(edit->text(), withoutHttps);
  QCOMPARE(Saved(page).common.specificControlPort, withoutHttps.toInt());
  QVERIFY(!Saved(page).common.specificControlHttps);
}

void GeneralPageTest::AdvancedRowsFollowTheUpdatersParameters_data() {
  QTest::addColumn<trovix::Settings>("settings");
  QTest::addColumn<QStringList>("shown");
  trovix::Settings cam100 = OfKind(trovix::Settings::kDeviceIpCamera, QStringLiteral("Acme"));
  cam100.common.model = QStringLiteral("Cam100");
  trovix::Settings cam200 = cam100;
  cam200.common.model = QStringLiteral("Cam200");
  trovix::Settings cam300 = cam100;
  cam300.common.model = QStringLiteral("Cam300");
  trovix::Settings onvif = OfKind(trovix::Settings::kDeviceIpCamera, QStringLiteral("<ONVIF>"));
  onvif.common.ip = QStringLiteral("127.0.0.2");
  trovix::Settings dvr = OfKind(trovix::Settings::kDeviceDvr, QStringLiteral("Acme"));
  dvr.common.model = QStringLiteral("Dvr4");
  dvr.common.channels = 4;
  trovix::Settings channel = Camera(QStringLiteral("rtsp://127.0.0.2/ch1"));
  channel.common.dvrId = Id(9);
  QTest::newRow("template with a port") << cam100 << QStringList({QStringLiteral("portChB")});
  QTest::newRow("template with an HTTP port and a transport")
      << cam200 << QStringList({QStringLiteral("portChB"), QStringLiteral("specPortEdit")});
  // "TCP" in capitals is no transport the dictionary knows: the user chooses.
  QTest::newRow("template without a transport") << cam300 << QStringList({QStringLiteral("rtspTransportCB")});
  QTest::newRow("ONVIF: HTTP port and HTTPS")
      << onvif << QStringList({QStringLiteral("specPortEdit"), QStringLiteral("specUseHttpsCB")});
  QTest::newRow("dictionary DVR") << dvr << QStringList({QStringLiteral("portChB"), QStringLiteral("specPortEdit")});
  QTest::newRow("DVR channel: none") << channel << QStringList();
}

void GeneralPageTest::AdvancedRowsFollowTheUpdatersParameters() {
  QFETCH(trovix::Settings, settings);
  QFETCH(QStringList, shown);
  GeneralPage page(app_);
  page.Load(settings);
  // The section itself is shown only when it has a row to show.
  QStringList rows;
  if (!page.findChild<QCheckBox*>(QStringLiteral("advSettingsChB"))->isHidden()) {
    for (const QString& name :
         {QStringLiteral("channelEdit"), QStringLiteral("portChB"), QStringLiteral("rtspTransportCB"),
          QStringLiteral("specPortEdit"), QStringLiteral("specUseHttpsCB")}) {
      if (!page.findChild<QWidget*>(name)->isHidden()) rows << name;
    }
  }
  QCOMPARE(rows, shown);
}

void GeneralPageTest::APtzUrlGivesTheHostAndLogin() {
  GeneralPage page(app_);
  trovix::Settings camera = Camera(QStringLiteral("rtsp://a:b@127.0.0.2/main"));
  camera.streamUrls.urlMedium = QStringLiteral("rtsp://127.0.0.2/medium");
  camera.audio.audioUrl = QStringLiteral("rtsp://127.0.0.2/audio");
  page.Load(camera);
  QSignalSpy ptz(&page, &GeneralPage::PtzUrlChanged);
  page.OnPtzChanged(QStringLiteral("http://ptz%20user:p%40ss@127.0.0.9:8080/ptz"));
  QCOMPARE(page.findChild<QComboBox*>(QStringLiteral("manufCB"))->currentIndex(), 0);
  QCOMPARE(page.findChild<QLineEdit*>(QStringLiteral("hostEdit"))->text(), QStringLiteral("127.0.0.9"));
  QCOMPARE(Saved(page).common.user, QStringLiteral("ptz user"));
  QCOMPARE(Saved(page).common.password, QStringLiteral("p@ss"));
  // The main URL stays and, like every URL, follows the connection fields.
  QCOMPARE(Saved(page).streamUrls.urlHigh, QStringLiteral("rtsp://ptz%20user:p%40ss@127.0.0.9/main"));
  QCOMPARE(Saved(page).streamUrls.urlMedium, QString());
  QCOMPARE(Saved(page).audio.audioUrl, QString());
  QVERIFY(!ptz.isEmpty());
  QCOMPARE(ptz.last()[0].toString(), QStringLiteral("http://ptz%20user:p%40ss@127.0.0.9:8080/ptz"));
}

void GeneralPageTest::DvrNamesCountTheirChannels() {
  GeneralPage page(app_);
  trovix::Settings dvr = OfKind(trovix::Settings::kDeviceDvr, QStringLiteral("Acme"));
  dvr.common.model = QStringLiteral("Dvr4");
  dvr.common.channels = 8;
  page.Load(dvr);
  trovix::ApplicationSettings::Dvr other;
  other.name = QStringLiteral("Acme DVR/NVR (8 channels)");
  QCOMPARE(page.DvrDisplayName(QString(), {}), QStringLiteral("Acme DVR/NVR (8 channels)"));
  QCOMPARE(page.DvrDisplayName(QString(), {other}), QStringLiteral("Acme DVR/NVR (8 channels) 2"));
  QCOMPARE(page.DvrDisplayName(QStringLiteral("Store"), {other}), QStringLiteral("Store"));
}

void GeneralPageTest::TheFieldsComeBackAsLoaded_data() {
  QTest::addColumn<trovix::Settings>("record");
  trovix::Settings camera = Camera(QStringLiteral("rtsp://ad%20min:p%40ss@127.0.0.1:8554/main"));
  camera.common.user = QStringLiteral("ad min");
  camera.common.password = QStringLiteral("p@ss");
  camera.common.specificControlPort = 8443;  // HTTPS only for an ONVIF device
  camera.common.recordQuality = QStringLiteral("high");
  camera.streamUrls.urlMedium = QStringLiteral("rtsp://127.0.0.1:8554/medium");
  camera.streamUrls.urlLow = QStringLiteral("rtsp://127.0.0.1:8554/low");
  camera.audio.useSound = false;
  camera.audio.audioUrl = QStringLiteral("rtsp://ad%20min:p%40ss@127.0.0.1:8554/audio");  // it follows the login
  camera.connection.showAdvancedSettings = true;
  camera.connection.showSubstreamsSettings = true;
  camera.connection.syncSubstreams = false;
  camera.connection.rtspTransport = QStringLiteral("tcp");
  camera.connection.usePreview = true;
  QTest::newRow("ip camera") << camera;

  trovix::Settings webcam = OfKind(trovix::Settings::kDeviceWebcam);
  webcam.common.recordQuality = QStringLiteral("high");  // a webcam has no substreams
  webcam.audio.useSound = false;
  webcam.connection.rtspTransport = QStringLiteral("auto");  // what an unset transport reads as
  QTest::newRow("webcam") << webcam;
}

void GeneralPageTest::TheFieldsComeBackAsLoaded() {
  QFETCH(trovix::Settings, record);
  trovix::ApplicationSettings app;
  DeviceSettingsDialog dialog(app);
  dialog.SetSettings(record);
  const trovix::Settings back = dialog.GetSettings();
  QCOMPARE(back.common.deviceType, record.common.deviceType);
  QCOMPARE(back.common.name, record.common.name);
  QCOMPARE(back.common.manufacturer, record.common.manufacturer);
  QCOMPARE(back.common.model, record.common.model);
  QCOMPARE(back.common.user, record.common.user);
  QCOMPARE(back.common.password, record.common.password);
  QCOMPARE(back.common.specificControlPort, record.common.specificControlPort);
  QCOMPARE(back.common.specificControlHttps, record.common.specificControlHttps);
  QCOMPARE(back.common.recordQuality, record.common.recordQuality);
  QCOMPARE(back.streamUrls.urlHigh, record.streamUrls.urlHigh);
  QCOMPARE(back.streamUrls.urlMedium, record.streamUrls.urlMedium);
  QCOMPARE(back.streamUrls.urlLow, record.streamUrls.urlLow);
  QCOMPARE(back.streamUrls.urlPreview, record.streamUrls.urlPreview);
  QCOMPARE(back.audio.useSound, record.audio.useSound);
  QCOMPARE(back.audio.audioUrl, record.audio.audioUrl);
  QCOMPARE(back.connection.showAdvancedSettings, record.connection.showAdvancedSettings);
  QCOMPARE(back.connection.showSubstreamsSettings, record.connection.showSubstreamsSettings);
  QCOMPARE(back.connection.syncSubstreams, record.connection.syncSubstreams);
  QCOMPARE(back.connection.rtspTransport, record.connection.rtspTransport);
  QCOMPARE(back.connection.usePreview, record.connection.usePreview);
}

// Trying a catalogue entry and going back to "<Other manufacturer>" gives the
// camera its own URLs again, path and query included: a camera loaded with
// them, and a camera being added whose URLs the user typed.
void GeneralPageTest::ACatalogueRoundTripKeepsTheOwnUrls_data() {
  QTest::addColumn<bool>("typed");
  QTest::newRow("loaded") << false;
  QTest::newRow("typed into the substreams editor") << true;
}

void GeneralPageTest::ACatalogueRoundTripKeepsTheOwnUrls() {
  QFETCH(bool, typed);
  GeneralPage page(app_);
  trovix::Settings camera = Camera(QStringLiteral("rtsp://a:b@127.0.0.1:8554/cam/main?ch=1"));
  camera.streamUrls.urlMedium = QStringLiteral("rtsp://a:b@127.0.0.1:8554/cam/sub");
  if (typed) {
    page.Load(Camera(QString()));
    test_support::ModalAnswerer answerer;
    answerer.Enqueue(test_support::ModalAnswer::Call([&camera](QDialog* editor) {
      QTest::keyClicks(editor->findChild<QLineEdit*>(QStringLiteral("leHigh")), camera.streamUrls.urlHigh);
      auto* medium = editor->findChild<QLineEdit*>(QStringLiteral("leMedium"));
      medium->clear();
      QTest::keyClicks(medium, camera.streamUrls.urlMedium);
      editor->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }));
    Action(&page, QStringLiteral("Edit URL..."))->trigger();
    QCOMPARE(Saved(page).streamUrls.urlHigh, camera.streamUrls.urlHigh);
  } else {
    page.Load(camera);
  }
  auto* manufacturers = page.findChild<QComboBox*>(QStringLiteral("manufCB"));
  QCOMPARE(manufacturers->currentIndex(), 0);
  for (const QString& maker : {QStringLiteral("<ONVIF>"), QStringLiteral("Acme")}) {
    const int entry = manufacturers->findText(maker);
    QVERIFY2(entry > 0, qPrintable(maker));
    manufacturers->setCurrentIndex(entry);
    manufacturers->setCurrentIndex(0);
    QCOMPARE(Saved(page).streamUrls.urlHigh, QStringLiteral("rtsp://a:b@127.0.0.1:8554/cam/main?ch=1"));
    QCOMPARE(Saved(page).streamUrls.urlMedium, QStringLiteral("rtsp://a:b@127.0.0.1:8554/cam/sub"));
  }
  // Through two catalogue entries, and with the host changed on the way.
  manufacturers->setCurrentIndex(manufacturers->findText(QStringLiteral("<ONVIF>")));
  manufacturers->setCurrentIndex(manufacturers->findText(QStringLiteral("Acme")));
  page.findChild<QLineEdit*>(QStringLiteral("hostEdit"))->setText(QStringLiteral("127.0.0.2"));
  manufacturers->setCurrentIndex(0);
  QCOMPARE(Saved(page).streamUrls.urlHigh, QStringLiteral("rtsp://a:b@127.0.0.2:8554/cam/main?ch=1"));
}

TROVIX_QTEST_MAIN(GeneralPageTest)
#include "general_page_test.moc"

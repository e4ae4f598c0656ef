// "Camera settings" of an IP camera on the loopback RTSP camera (every tab,
// the preview tabs with its pictures, zones drawn on the live picture and
// the PTZ control with a sector under the pointer), of a webcam and of a
// DVR/NVR of the program's catalogue (every tab; the Recording and Schedule
// tabs also of one whose channels differ), of a device whose kind is not
// known yet, and the waiting dialog (the schedule and substream editors have their
// scenes in camerasettings_editor_scenes.cpp). Every address is on 127.0.0.1; webcams and sound inputs are
// scripted, so the pictures do not depend on this machine's devices.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QMovie>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <json/value.h>

#include <cstdio>
#include <optional>

#include "analytics_capabilities.h"
#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "camerasettings/widgets/PtzMovePrivate.h"
#include "camerasettings/widgets/WaitingWidget.h"
#include "fake_onvif_device.h"
#include "loopback_rtsp_server.h"
#include "platform/viddb/audio_input.h"
#include "platform/vscore/media/simulated/webcam_grabber.h"
#include "platform/vscore/utils/file.h"
#include "preview/CameraPreviewManager.h"
#include "preview/widgets/AudioOutputWidget.h"
#include "preview/widgets/VideoOutputWidget.h"
#include "screens.h"

using namespace trovix;

namespace {

utils::EntityId Id(int id) { return utils::EntityId::FromInt(id); }

// What a dialog of the scenes stands on while it lives: the program's own
// camera catalogue, one scripted webcam with its microphone, the settings
// with an archive, and the RTSP camera.
struct SettingsWorld {
  SettingsWorld() {
    QDir(dir.path()).mkpath(QStringLiteral("Resources"));
    QFile::copy(QStringLiteral(TROVIX_SCREENS_CATALOGUE), dir.filePath(QStringLiteral("Resources/camera_list.json")));
    utils::SetProgramExeDirForTesting(dir.path().toStdString());
    webcam_grabber::testing::SetWebcams({{"USB 2.0 Camera",
                                          "/dev/v4l/by-id/usb-Acme_USB_2.0_Camera-video-index0",
                                          "usb-0000:00:14.0-1",
                                          {{640, 480}, {1280, 720}}}});
    vid_db::audio_input::SetDeviceListForTesting([] {
      return std::vector<vid_db::audio_input::DeviceInfo>{{"USB 2.0 Camera: USB Audio", 100}};
    });
    appSettings.enableTamperingPage = true;  // shown where the media core offers the module
    trovix::ApplicationSettings::Archive archive;
    archive.id = Id(1);
    archive.name = QStringLiteral("Main archive");
    archive.path = QStringLiteral("/var/lib/trovix/archive");
    archive.isDefault = true;
    archive.isLocal = true;
    appSettings.archives[archive.id] = archive;
    archive.id = Id(2);
    archive.name = QStringLiteral("Second disk");
    archive.path = QStringLiteral("/mnt/disk2/trovix");
    archive.isDefault = false;
    appSettings.archives[archive.id] = archive;
  }
  ~SettingsWorld() {
    vid_db::audio_input::SetDeviceListForTesting({});
    webcam_grabber::testing::Reset();
    utils::SetProgramExeDirForTesting(std::string());
  }
  SettingsWorld(const SettingsWorld&) = delete;
  SettingsWorld& operator=(const SettingsWorld&) = delete;

  trovix::ApplicationSettings appSettings;
  std::unique_ptr<test_support::LoopbackRtspServer> rtspCamera;
  std::unique_ptr<test_support::FakeOnvifDevice> onvifDevice;

 private:
  QTemporaryDir dir;
};

// The dialog over its world, which it outlives by nothing: the dialog and
// its preview go first.
class SettingsScene : private SettingsWorld, public DeviceSettingsDialog {
 public:
  SettingsScene() : DeviceSettingsDialog(appSettings) {}
  ~SettingsScene() override {
    // The identification held at the device ends before the device goes.
    if (onvifGate) {
      onvifGate->Open();
      QThreadPool::globalInstance()->waitForDone();
    }
  }
  SettingsScene(const SettingsScene&) = delete;
  SettingsScene& operator=(const SettingsScene&) = delete;

  // The ONVIF device of the found-device scene, which holds its first answer
  // so that the dialog shows itself at work.
  test_support::FakeOnvifDevice& HeldOnvifDevice() {
    onvifDevice = std::make_unique<test_support::FakeOnvifDevice>();
    onvifGate = onvifDevice->Hold("Device", "GetSystemDateAndTime");
    return *onvifDevice;
  }

  // The camera of the IP camera scenes.
  QString CameraUrl() {
    rtspCamera = std::make_unique<test_support::LoopbackRtspServer>(screens::TestClip(), "viewer", "s3cret");
    return QString::fromStdString(rtspCamera->Url("viewer", "s3cret"));
  }

 private:
  std::shared_ptr<test_support::HttpTestGate> onvifGate;
};

enum class Kind_t { kIpCamera, kWebcam, kDvr, kMixedDvr, kUnidentified, kZones, kPtzHovered, kAnalytics };

// The dialog's pictures and levels reach it on the preview tabs; the scene
// waits for them, or for the text that says there are none.
void WaitForPreview(DeviceSettingsDialog& dialog, const QString& tab) {
  if (auto* manager = dialog.findChild<trovix::CameraPreviewManager*>()) {
    manager->SetStreamInfoTimeout(std::chrono::milliseconds(5000));
  }
  trovix::VideoOutputWidget* video = nullptr;
  if (tab == QLatin1String("Motion detector")) {
    video = dialog.findChild<trovix::VideoOutputWidgetWithExcludeZones*>();
  } else if (tab == QLatin1String("PTZ")) {
    for (auto* candidate : dialog.findChildren<trovix::VideoOutputWidget*>()) {
      if (qobject_cast<trovix::VideoOutputWidgetWithExcludeZones*>(candidate) == nullptr) video = candidate;
    }
  }
  // A DVR/NVR shows no picture.
  if (video != nullptr && video->isVisible()) {
    if (!QTest::qWaitFor([&] { return video->FramesShown() > 0 || !video->Text().isEmpty(); }, 15000)) {
      std::fprintf(stderr, "screens: the preview showed neither a picture nor a text\n");
    }
  } else if (tab == QLatin1String("Sound detector")) {
    // A device without sound leaves the meter empty.
    auto* meter = dialog.findChild<trovix::AudioOutputWidget*>();
    (void)QTest::qWaitFor([&] { return meter->Levels().back() > 0; }, 5000);
  }
}

// A recorder of four channels that differ in mode, quality, archive, PTZ and
// detectors, and in their schedules: channel 2 records continuously on
// weekday mornings.
trovix::ApplicationSettings::Dvr MixedDvr() {
  trovix::ApplicationSettings::Dvr dvr;
  dvr.id = Id(8);
  dvr.name = QStringLiteral("Hall recorder");
  dvr.manufacturer = QStringLiteral("Hikvision");
  dvr.model = QStringLiteral("DS-72xx DVR");
  dvr.channels = 4;
  dvr.ip = QStringLiteral("127.0.0.1");
  dvr.user = QStringLiteral("admin");
  dvr.dvrFieldLock = 0;
  for (int channel = 1; channel <= 4; ++channel) {
    trovix::ApplicationSettings::IpCamera camera;
    camera.id = Id(20 + channel);
    camera.dvrId = dvr.id;
    camera.name = QStringLiteral("Camera %1").arg(channel).toStdString();
    camera.recordMode = channel == 2 ? trovix::kRecordBySchedule : trovix::kRecordOnDetector;
    camera.recordQuality = channel == 3 ? "high+low" : "high";
    camera.archiveId = camera.localArchiveId = Id(channel == 4 ? 2 : 1);
    camera.usePtz = channel == 1;
    camera.useSoftwareMotionDetector = channel != 3;
    if (channel == 2) {
      for (int day = 1; day <= 5; ++day) {
        camera.schedule.erase(utils::DayInterval(1, day, 0, utils::kSecondsPerDay));
        camera.schedule.insert({utils::DayInterval(1, day, 0, 8 * 3600),
                                utils::DayInterval(2, day, 8 * 3600, 12 * 3600),
                                utils::DayInterval(1, day, 12 * 3600, utils::kSecondsPerDay)});
      }
    }
    dvr.channelCameras[QString::number(channel)] = camera;
  }
  return dvr;
}

// Hovers the up-right sector of the PTZ control once the preview shows it.
void HoverPtzSector(DeviceSettingsDialog& dialog) {
  auto* move = dialog.findChild<trovix::gui::PtzMovePrivate*>(QStringLiteral("ptzMove"));
  if (move == nullptr || !QTest::qWaitFor([move] { return move->isVisible(); }, 10000)) {
    std::fprintf(stderr, "screens: the PTZ control did not show\n");
    return;
  }
  QMouseEvent hover(QEvent::MouseMove, QPointF(46 + 21, 46 - 21), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(move, &hover);
}

std::unique_ptr<QWidget> SettingsDialog(Kind_t kind, const QString& tab) {
  // The analytics modules of the media core, while the dialog is made and
  // loaded: faces (not installed) and the tampering detector.
  std::optional<test_support::ScopedAnalyticsCapabilities> modules;
  if (kind == Kind_t::kAnalytics) modules.emplace(std::vector<std::pair<std::int32_t, std::int32_t>>{{2, 0}, {7, 0}});
  auto dialog = std::make_unique<SettingsScene>();
  trovix::Settings s;
  switch (kind) {
    case Kind_t::kIpCamera:
    case Kind_t::kZones:
    case Kind_t::kPtzHovered:
    case Kind_t::kAnalytics:
      s.common.deviceType = trovix::Settings::kDeviceIpCamera;
      s.common.id = Id(4);
      s.common.name = QStringLiteral("Front gate");
      s.common.archiveId = Id(1);
      s.streamUrls.urlHigh = dialog->CameraUrl();
      s.detector.useSoftwareDetector = true;
      s.detector.mdExcludedZoneList = {{0, 0, 10000, 2000}};
      if (kind == Kind_t::kZones) {
        s.detector.mdExcludedZoneList.push_back({6000, 5500, 9500, 9500});
        s.detector.mdSensitivity = 70;
      }
      s.detector.useSoundDetector = true;
      s.ptz.usePtz = true;
      s.ptz.ptzUrl = QStringLiteral("onvif-ptz://viewer:s3cret@127.0.0.1:8080");
      if (kind == Kind_t::kAnalytics) s.analytics["tampering"]["enabled"] = true;
      break;
    case Kind_t::kWebcam: {
      trovix::ApplicationSettings::WebCamera webcam;
      webcam.id = Id(6);
      webcam.name = QStringLiteral("Reception desk");
      webcam.archiveId = Id(1);
      webcam.deviceLink = QStringLiteral("/dev/v4l/by-id/usb-Acme_USB_2.0_Camera-video-index0");
      webcam.audioInputDeviceIndex = 100;
      webcam.audioInputDeviceName = QStringLiteral("USB 2.0 Camera: USB Audio");
      webcam.useSoundDetector = true;
      dialog->SetWebCamera(webcam);
      break;
    }
    case Kind_t::kDvr:
      s.common.deviceType = trovix::Settings::kDeviceDvr;
      s.common.id = Id(8);
      s.common.name = QStringLiteral("Hall recorder");
      s.common.manufacturer = QStringLiteral("Generic");
      s.common.model = QStringLiteral("RTSP DVR, channels from 1");
      s.common.channels = 4;
      s.common.ip = QStringLiteral("127.0.0.1");
      s.common.user = QStringLiteral("admin");
      s.common.archiveId = Id(1);
      s.dvrFieldLock = 0;  // the catalogue fields stay open to the user
      s.detector.soundPartial = true;
      break;
    case Kind_t::kMixedDvr: dialog->SetDvr(MixedDvr()); break;
    case Kind_t::kUnidentified: {
      // As the network search finds it; the dialog asks it what it is.
      const test_support::FakeOnvifDevice& device = dialog->HeldOnvifDevice();
      s.common.deviceType = trovix::Settings::kDeviceUnidentified;
      s.common.manufacturer = QStringLiteral("<ONVIF>");
      s.common.ip = QString::fromStdString(device.Host());
      s.common.specificControlPort = device.Port();
      break;
    }
  }
  if (kind != Kind_t::kWebcam && kind != Kind_t::kMixedDvr) dialog->SetSettings(s);
  dialog->show();
  auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("tabPages"));
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i) == tab) tabs->setCurrentIndex(i);
  }
  if (kind == Kind_t::kAnalytics) {
    dialog->findChild<QListWidget*>(QStringLiteral("lwMenu"))->setCurrentRow(1);
  }
  WaitForPreview(*dialog, tab);
  if (kind == Kind_t::kPtzHovered) HoverPtzSector(*dialog);
  return dialog;
}

std::unique_ptr<QWidget> Waiting() {
  auto dialog = std::make_unique<WaitingWidget>();
  if (QMovie* movie = dialog->findChild<QMovie*>()) movie->start();
  return dialog;
}

// One scene per tab of each kind.
struct TabScene {
  const char* name;
  Kind_t kind;
  const char* tab;
};

const TabScene kTabScenes[] = {
    {"camerasettings_ipcam_general", Kind_t::kIpCamera, "General"},
    {"camerasettings_ipcam_recording", Kind_t::kIpCamera, "Recording"},
    {"camerasettings_ipcam_motion", Kind_t::kIpCamera, "Motion detector"},
    {"camerasettings_ipcam_sound", Kind_t::kIpCamera, "Sound detector"},
    {"camerasettings_ipcam_schedule", Kind_t::kIpCamera, "Schedule"},
    {"camerasettings_ipcam_ptz", Kind_t::kIpCamera, "PTZ"},
    {"camerasettings_webcam_general", Kind_t::kWebcam, "General"},
    {"camerasettings_webcam_recording", Kind_t::kWebcam, "Recording"},
    {"camerasettings_webcam_motion", Kind_t::kWebcam, "Motion detector"},
    {"camerasettings_webcam_sound", Kind_t::kWebcam, "Sound detector"},
    {"camerasettings_webcam_schedule", Kind_t::kWebcam, "Schedule"},
    {"camerasettings_dvr_general", Kind_t::kDvr, "General"},
    {"camerasettings_dvr_recording", Kind_t::kDvr, "Recording"},
    {"camerasettings_dvr_motion", Kind_t::kDvr, "Motion detector"},
    {"camerasettings_dvr_sound", Kind_t::kDvr, "Sound detector"},
    {"camerasettings_dvr_schedule", Kind_t::kDvr, "Schedule"},
    {"camerasettings_dvr_mixed_recording", Kind_t::kMixedDvr, "Recording"},
    {"camerasettings_dvr_mixed_schedule", Kind_t::kMixedDvr, "Schedule"},
    {"camerasettings_dvr_mixed_motion", Kind_t::kMixedDvr, "Motion detector"},
    {"camerasettings_ipcam_zones", Kind_t::kZones, "Motion detector"},
    {"camerasettings_ipcam_ptz_hovered", Kind_t::kPtzHovered, "PTZ"},
    {"camerasettings_ipcam_analytics", Kind_t::kAnalytics, "Analytics"},
    {"camerasettings_unidentified", Kind_t::kUnidentified, "General"},
};

std::vector<screens::Scene> RegisterTabScenes() {
  std::vector<screens::Scene> scenes;
  for (const TabScene& scene : kTabScenes) {
    scenes.emplace_back(scene.name, [scene] { return SettingsDialog(scene.kind, QString::fromLatin1(scene.tab)); });
  }
  return scenes;
}

const std::vector<screens::Scene> kTabSceneList = RegisterTabScenes();

// The catalogue's lists as the user opens them. The model lists are those of
// a new camera or DVR/NVR as the setup wizard presets it ("AXIS", "Hikvision",
// no model yet); the manufacturer lists open on their first maker, in a dialog
// tall enough to show them whole.
std::unique_ptr<QWidget> CatalogueList(Kind_t kind, const char* combo, const char* manufacturer) {
  auto dialog = std::make_unique<SettingsScene>();
  trovix::Settings s;
  s.common.deviceType = kind == Kind_t::kDvr ? trovix::Settings::kDeviceDvr : trovix::Settings::kDeviceIpCamera;
  s.common.id = Id(kind == Kind_t::kDvr ? 9 : 5);
  s.common.manufacturer = QString::fromLatin1(manufacturer);
  s.common.ip = QStringLiteral("127.0.0.1");
  s.common.user = QStringLiteral("admin");
  s.dvrFieldLock = 0;  // a DVR/NVR the user adds: its catalogue fields are open
  dialog->SetSettings(s);
  auto* box = dialog->findChild<QComboBox*>(QString::fromLatin1(combo));
  dialog->resize(dialog->sizeHint().width(), 180 + box->count() * box->sizeHint().height());
  QTimer::singleShot(0, box, [box] { box->showPopup(); });
  return dialog;
}

// An IP camera's dialog as the device tree opens it, with the analytics
// modules installed: for a camera being added (a new record) and for one
// configured before (edited); both as wide, every tab title whole.
std::unique_ptr<QWidget> IpCameraAsTheTreeOpensIt(bool added) {
  const test_support::ScopedAnalyticsCapabilities modules(
      std::vector<std::pair<std::int32_t, std::int32_t>>{{2, 0}, {7, 0}});
  auto dialog = std::make_unique<SettingsScene>();
  trovix::ApplicationSettings::IpCamera camera;
  camera.id = Id(added ? 12 : 4);
  camera.archiveId = camera.localArchiveId = Id(1);
  if (!added) {
    camera.name = "Front gate";
    camera.manufacturer = "Generic";
    camera.model = "RTSP camera";
    camera.streamHigh.url = dialog->CameraUrl().toStdString();
  }
  dialog->SetIpCamera(camera);
  dialog->show();
  WaitForPreview(*dialog, QStringLiteral("General"));
  return dialog;
}

const screens::Scene kScenes[] = {
    {"camerasettings_ipcam_added", [] { return IpCameraAsTheTreeOpensIt(true); }},
    {"camerasettings_ipcam_edited", [] { return IpCameraAsTheTreeOpensIt(false); }},
    {"camerasettings_waiting", Waiting},
    {"camerasettings_catalogue_camera_makers", [] { return CatalogueList(Kind_t::kIpCamera, "manufCB", "ACTi"); }},
    {"camerasettings_catalogue_camera_models", [] { return CatalogueList(Kind_t::kIpCamera, "modelCB", "AXIS"); }},
    {"camerasettings_catalogue_dvr_makers", [] { return CatalogueList(Kind_t::kDvr, "manufCB", "AXIS"); }},
    {"camerasettings_catalogue_dvr_models", [] { return CatalogueList(Kind_t::kDvr, "modelCB", "Hikvision"); }},
};

}  // namespace

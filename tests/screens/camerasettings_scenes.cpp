// "Camera settings" of an IP camera on the loopback RTSP camera (every tab,
// the preview tabs with its pictures), of a webcam and of a DVR/NVR of the
// program's catalogue (every tab), of a device whose kind is not known yet,
// and the waiting dialog (the schedule and substream editors have their
// scenes in camerasettings_editor_scenes.cpp). Every address is on 127.0.0.1; webcams and sound inputs are
// scripted, so the pictures do not depend on this machine's devices.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "camerasettings/DeviceSettingsDialog.h"
#include "camerasettings/WaitingWidget.h"
#include "loopback_rtsp_server.h"
#include "platform/viddb/audio_input.h"
#include "platform/vscore/file.h"
#include "platform/vscore/webcam_grabber.h"
#include "preview/AudioOutputWidget.h"
#include "preview/CameraPreviewManager.h"
#include "preview/VideoOutputWidget.h"
#include "screens.h"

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
    webcam_grabber::testing::SetWebcams(
        {{"USB 2.0 Camera", "/dev/v4l/by-id/usb-Acme_USB_2.0_Camera-video-index0", "usb-0000:00:14.0-1",
          {{640, 480}, {1280, 720}}}});
    vid_db::audio_input::SetDeviceListForTesting([] {
      return std::vector<vid_db::audio_input::DeviceInfo>{{"USB 2.0 Camera: USB Audio", 100}};
    });
    ApplicationSettings::Archive archive;
    archive.id = Id(1);
    archive.name = QStringLiteral("Main archive");
    archive.path = QStringLiteral("/var/lib/trovix/archive");
    archive.isDefault = true;
    archive.isLocal = true;
    appSettings.archives[archive.id] = archive;
  }
  ~SettingsWorld() {
    vid_db::audio_input::SetDeviceListForTesting({});
    webcam_grabber::testing::Reset();
    utils::SetProgramExeDirForTesting(std::string());
  }
  SettingsWorld(const SettingsWorld&) = delete;
  SettingsWorld& operator=(const SettingsWorld&) = delete;

  ApplicationSettings appSettings;
  std::unique_ptr<test_support::LoopbackRtspServer> rtspCamera;

 private:
  QTemporaryDir dir;
};

// The dialog over its world, which it outlives by nothing: the dialog and
// its preview go first.
class SettingsScene : private SettingsWorld, public DeviceSettingsDialog {
 public:
  SettingsScene() : DeviceSettingsDialog(appSettings) {}

  // The camera of the IP camera scenes.
  QString CameraUrl() {
    rtspCamera = std::make_unique<test_support::LoopbackRtspServer>(screens::TestClip(), "viewer", "s3cret");
    return QString::fromStdString(rtspCamera->Url("viewer", "s3cret"));
  }
};

enum class Kind_t { kIpCamera, kWebcam, kDvr, kUnidentified };

// The dialog's pictures and levels reach it on the preview tabs; the scene
// waits for them, or for the text that says there are none.
void WaitForPreview(DeviceSettingsDialog& dialog, const QString& tab) {
  if (auto* manager = dialog.findChild<CameraPreviewManager*>()) {
    manager->SetStreamInfoTimeout(std::chrono::milliseconds(5000));
  }
  VideoOutputWidget* video = nullptr;
  if (tab == QLatin1String("Motion detector")) {
    video = dialog.findChild<VideoOutputWidgetWithExcludeZones*>();
  } else if (tab == QLatin1String("PTZ")) {
    for (auto* candidate : dialog.findChildren<VideoOutputWidget*>()) {
      if (qobject_cast<VideoOutputWidgetWithExcludeZones*>(candidate) == nullptr) video = candidate;
    }
  }
  if (video != nullptr) {
    if (!QTest::qWaitFor([&] { return video->FramesShown() > 0 || !video->Text().isEmpty(); }, 15000)) {
      std::fprintf(stderr, "screens: the preview showed neither a picture nor a text\n");
    }
  } else if (tab == QLatin1String("Sound detector")) {
    // A device without sound leaves the meter empty.
    auto* meter = dialog.findChild<AudioOutputWidget*>();
    (void)QTest::qWaitFor([&] { return meter->Levels().back() > 0; }, 5000);
  }
}

std::unique_ptr<QWidget> SettingsDialog(Kind_t kind, const QString& tab) {
  auto dialog = std::make_unique<SettingsScene>();
  Settings s;
  switch (kind) {
    case Kind_t::kIpCamera:
      s.common.deviceType = Settings::kDeviceIpCamera;
      s.common.id = Id(4);
      s.common.name = QStringLiteral("Front gate");
      s.streamUrls.urlHigh = dialog->CameraUrl();
      s.detector.useSoftwareDetector = true;
      s.detector.mdExcludedZoneList = {{0, 0, 10000, 2000}};
      s.detector.useSoundDetector = true;
      break;
    case Kind_t::kWebcam: {
      ApplicationSettings::WebCamera webcam;
      webcam.id = Id(6);
      webcam.name = QStringLiteral("Reception desk");
      webcam.deviceLink = QStringLiteral("/dev/v4l/by-id/usb-Acme_USB_2.0_Camera-video-index0");
      webcam.audioInputDeviceIndex = 100;
      webcam.audioInputDeviceName = QStringLiteral("USB 2.0 Camera: USB Audio");
      webcam.useSoundDetector = true;
      dialog->SetWebCamera(webcam);
      break;
    }
    case Kind_t::kDvr:
      s.common.deviceType = Settings::kDeviceDvr;
      s.common.id = Id(8);
      s.common.name = QStringLiteral("Hall recorder");
      s.common.manufacturer = QStringLiteral("Generic");
      s.common.model = QStringLiteral("RTSP DVR, channels from 1");
      s.common.channels = 4;
      s.common.ip = QStringLiteral("127.0.0.1");
      s.common.user = QStringLiteral("admin");
      s.dvrFieldLock = 0;  // the catalogue fields stay open to the user
      s.detector.soundPartial = true;
      break;
    case Kind_t::kUnidentified:
      s.common.deviceType = Settings::kDeviceUnidentified;
      s.common.manufacturer = QStringLiteral("<ONVIF>");  // as the network search finds it
      s.common.ip = QStringLiteral("127.0.0.1");
      s.common.specificControlPort = 8080;
      break;
  }
  if (kind != Kind_t::kWebcam) dialog->SetSettings(s);
  dialog->show();
  auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("tabPages"));
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i) == tab) tabs->setCurrentIndex(i);
  }
  WaitForPreview(*dialog, tab);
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
  Settings s;
  s.common.deviceType = kind == Kind_t::kDvr ? Settings::kDeviceDvr : Settings::kDeviceIpCamera;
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

const screens::Scene kScenes[] = {
    {"camerasettings_waiting", Waiting},
    {"camerasettings_catalogue_camera_makers", [] { return CatalogueList(Kind_t::kIpCamera, "manufCB", "ACTi"); }},
    {"camerasettings_catalogue_camera_models", [] { return CatalogueList(Kind_t::kIpCamera, "modelCB", "AXIS"); }},
    {"camerasettings_catalogue_dvr_makers", [] { return CatalogueList(Kind_t::kDvr, "manufCB", "AXIS"); }},
    {"camerasettings_catalogue_dvr_models", [] { return CatalogueList(Kind_t::kDvr, "modelCB", "Hikvision"); }},
};

}  // namespace

// "Camera settings": the modal dialog in which the user edits one device (an
// IP camera, a webcam, a DVR/NVR with its channels, or a found device whose
// kind is not known yet) over seven tabs. It holds one Settings record, loads
// it into the pages and, on OK, builds a fresh record from them or converts it
// into the device's configuration record. Every page is a RecordPage over the
// Settings record: the dialog loads them and gathers them back alike, in the
// order of its page list.
//
// Use: construct with the program's settings, load one of the four kinds,
// exec(); when accepted, DeviceType() says which getter to call (a found
// device may have become a camera or a DVR).
//
// While the Motion detector, Sound detector or PTZ tab is shown, the device
// (not a DVR) runs in a live preview; closing waits until that preview has
// stopped, with the dialog disabled meanwhile.
//
// Escape, Cancel or closing the window after an edit of the user (a page's
// Changed, the name, the use button) asks before the edits are discarded.
//
// A found device whose kind is not known yet is identified once the dialog
// first shows, as "Update configuration" would, so that its streams are known
// at once.
//
// The dialog takes the height the tab shown asks for (the Motion detector tab
// room for its picture too), within the screen, when it is shown and each
// time another tab is chosen: it grows and shrinks with its tabs.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QSizePolicy>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

#include "config/ApplicationSettings.h"
#include "config/Settings.h"

namespace Ui {
class DeviceSettingsDialog;
}

namespace trovix {

class CameraPreviewManager;

class AnalyticsTab;
class AudioDetectorPage;
class GeneralPage;
class MotionDetectorPage;
class PtzPage;
class RecordingPage;
class SchedulePage;
template <typename Record>
class RecordPage;

class DeviceSettingsDialog : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(DeviceSettingsDialog)

 public:
  // Reads the settings (archives, the device lists for automatic names) and
  // takes channel ids from their generator for as long as it lives.
  DeviceSettingsDialog(ApplicationSettings& settings, QWidget* parent = nullptr);
  ~DeviceSettingsDialog() override;

  void SetSettings(const Settings& settings);
  // A fresh record from the pages.
  Settings GetSettings();
  void SetIpCamera(const ApplicationSettings::IpCamera& camera);
  void SetWebCamera(const ApplicationSettings::WebCamera& webcam);
  void SetDvr(const ApplicationSettings::Dvr& dvr);
  void GetIpCamera(ApplicationSettings::IpCamera& camera);
  void GetWebCamera(ApplicationSettings::WebCamera& webcam);
  // The channel cameras get the DVR-level values too.
  void GetDvr(ApplicationSettings::Dvr& dvr);
  // 0 IP camera, 1 webcam, 2 DVR/NVR, -1 not identified.
  int DeviceType() const;

  void done(int result) override;
  // Asks before discarding the user's edits.
  void reject() override;
  void setVisible(bool visible) override;
  // True once the user has edited something since the last load.
  bool IsEdited() const { return edited_; }

 signals:
  void PreviewStateChanged(Settings::PreviewState state);

 public slots:
  void OnAccepted();
  void OnUseCamera();
  void OnTabChanged(int index);
  void EditingCameraNameFinished();
  void OnChangedDeviceName(QString hint = QString());
  void OnUpdateDeviceName(QString newName);
  void OnTabLinkActivated(QString url);
  void UpdatePtzPage();
  void OnDeviceTypeChanged();
  void OnPreviewStarting();
  void OnPreviewStarted(int result);
  void OnPreviewStopping();
  void OnPreviewStopped();
  void RestartPreview();
  // The general page's preview button: the device in the preview dialog.
  void OnPreview();
  void UpdateExcludeMotionZones();

 private:
  void LoadSettings(const Settings& settings);
  // Loads the record without forgetting the user's edits.
  void Reload(const Settings& settings);
  void OnEdited() { edited_ = true; }
  // Identifies a found device of unknown kind; run once, after the first show.
  void IdentifyOnOpening();
  void StartPreviewManager();
  // Answers a page's request for the camera as it stands by a queued call of
  // method on receiver.
  void OnRequestIndividualSettings(QPointer<QObject> receiver, QByteArray method);
  QString MakeDefaultName(const QString& hint) const;
  void UpdateUseButton(bool use);
  void RemoveTab(QWidget* page);
  void ShowGeneralTab();
  // Only the tab shown sets the dialog's least height, and the dialog takes
  // the height that tab asks for, within the screen.
  void FitToCurrentTab();

  ApplicationSettings& appSettings_;
  QIcon inUseIcon_;
  QIcon notInUseIcon_;
  int pendingResult_ = -1;  // a close waiting for the preview to stop
  bool nameUserSet_ = true;
  bool previewRunning_ = false;
  bool edited_ = false;
  bool identifyOnShow_ = false;
  CameraPreviewManager* previewManager_ = nullptr;  // not for a DVR; made on first need
  Settings settings_;
  GeneralPage* generalPage_;
  RecordingPage* recordingPage_;
  MotionDetectorPage* motionDetectorPage_;
  AudioDetectorPage* audioDetectorPage_;
  SchedulePage* schedulePage_;
  PtzPage* ptzPage_;
  AnalyticsTab* analyticsPage_;
  // The settings pages in the order they are loaded and gathered: the general
  // page's loading tells the motion detector and recording pages about the
  // device, and the recording page reads the archive URL the general page
  // has gathered.
  std::vector<RecordPage<Settings>*> pages_;
  // Each page's own vertical size policy, given back while its tab is shown.
  std::vector<std::pair<QWidget*, QSizePolicy::Policy>> heightPolicies_;
  std::unique_ptr<Ui::DeviceSettingsDialog> ui_;
};

}  // namespace trovix

// The "Motion detector" tab: which detector is used (the program's own or
// the device's), the software detector's sensitivity, the areas excluded
// from detection drawn on the live picture, and the camera's ONVIF custom
// events. While the tab is shown the dialog runs the preview in the page's
// zone editor, and the page hands the preview the sensitivity and zones as
// they change. A DVR/NVR shows only the detector choice, partial (a third
// state) while its channels differ and the user has not clicked it.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "config/ApplicationSettings.h"
#include "config/Settings.h"
#include "config/widgets/SettingsPageBase.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace Ui {
class MotionDetectorPage;
}

namespace trovix {

class CameraPreviewManager;
class VideoOutputWidgetWithExcludeZones;

class MotionDetectorPage final : public RecordPage<Settings> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(MotionDetectorPage)

 public:
  explicit MotionDetectorPage(QWidget* parent = nullptr);
  ~MotionDetectorPage() override;

  // The detector group, but for what other pages and the dialog own there
  // (the record type, schedule, sound detector and event URL): those stay as
  // the record has them.
  void Load(const Settings& settings) override;
  void Save(Settings& settings) const override;

  // Keeps the manager (not owned) and hands it the zones whenever their
  // count changes.
  void SetPreviewManager(CameraPreviewManager* manager);
  // The zone editor, in which the dialog shows the preview while this tab is
  // current.
  VideoOutputWidgetWithExcludeZones* GetVideoOutputWidget() const;

 signals:
  void LinkActivated(QString link);
  void NeedRestartPrevew();
  // After the custom events were edited: asks the dialog for the camera as
  // it now stands, to be handed to method of receiver by a queued call.
  void RequestIndividualSettings(QPointer<QObject> receiver, QByteArray method);

 public slots:
  void OnRunPreview(ApplicationSettings::IpCamera device);
  void SetHintLabel(QString labelTxt);
  void OnPreviewStateChanged(Settings::PreviewState state);
  void UpdateSwMotionDetection(bool hasMd, bool hasExMd, std::string mdUrl);
  void OnUpdateSwMotionDetection();
  void OnConnectParamsChanged(utils::StringPairList onvifParams);
  void OpenCustomEventsDialog();
  void UpdateSensitivityLabeles();
  void ClearExcludeZones();
  void UpdateMdSensitivity(int value);

 private:
  // The box still shows the channels' differing choice.
  bool IsPartial() const;

  std::unique_ptr<Ui::MotionDetectorPage> ui_;
  CameraPreviewManager* previewManager_ = nullptr;
  Settings::Detector detector_;
  bool isDvr_ = false;
  bool isDvrChannel_ = false;
  bool dvrSpacerAdded_ = false;
  bool hasMd_ = false;
  bool hasExMd_ = false;
  utils::StringPairList onvifParams_;
};

}  // namespace trovix

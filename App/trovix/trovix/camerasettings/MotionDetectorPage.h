// The "Motion detector" tab: the detector kind, sensitivity and exclusion
// zones over the live picture. This build shows the dialog's live preview in
// its zone editor, hands the editor's zones to the preview and gives back the
// other detector values it is loaded with.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <string>

#include "config/Settings.h"
#include "platform/vscore/string_pair_list.h"

class CameraPreviewManager;
class QLabel;
class VideoOutputWidgetWithExcludeZones;

class MotionDetectorPage : public QWidget {
  Q_OBJECT

 public:
  explicit MotionDetectorPage(QWidget* parent = nullptr);
  ~MotionDetectorPage() override;

  void SetSettings(const Settings::Detector& detector, bool isDvr, bool isDvrChannel);
  Settings::Detector GetSettings() const;
  // Keeps the manager and hands it the zones whenever their count changes.
  void SetPreviewManager(CameraPreviewManager* manager);
  // The zone editor, in which the dialog shows the preview while this tab is
  // current.
  VideoOutputWidgetWithExcludeZones* GetVideoOutputWidget() const;

 signals:
  void LinkActivated(QString link);
  // Asks the dialog for the camera record (see AnalyticsGeneral).
  void RequestIndividualSettings(QPointer<QObject> receiver, QByteArray method);

 public slots:
  void UpdateSwMotionDetection(bool hasMd, bool hasExMd, std::string mdUrl);
  void OnConnectParamsChanged(utils::StringPairList params);
  void SetHintLabel(QString labelTxt);
  void OnPreviewStateChanged(Settings::PreviewState state);

 private:
  VideoOutputWidgetWithExcludeZones* videoOutputWidget_;
  QLabel* hintLabel_;
  CameraPreviewManager* previewManager_ = nullptr;
  Settings::Detector detector_;
  bool isDvr_ = false;
};

// The page of the faces analytics module ("faces"; older configurations say
// "plugin_faces" or "tevian_faces"). Server-wide it sets the output
// directory, the face SDK's configuration and the local automatic face
// matching; per camera whether the module runs on the camera and how it
// detects, tracks and reports faces. It is built with the status the media
// core reported: a module that cannot be used is shown with the reason and
// its settings pass through untouched.
//
// Members are written by the write-if-changed rule except "output_directory"
// and the face matching's "enabled" (global), and "enabled" and "core" (per
// camera), which a save always writes; a camera that never had faces
// settings and is not switched on gets none.
#pragma once

#include <QMetaType>

#include <cstdint>
#include <memory>

#include "analytics/widgets/AnalyticsPage.h"

namespace Ui {
class AnalyticsFaceSdkTracker;
}

namespace trovix {

class AnalyticsCore;
class AnalyticsTevianFacesAdvanced;

// When the module reports a tracked face; the item data of the policy list.
enum TrackReportPolicy : int {
  kTrackReportWaitForTrackEnd = 0,
  kTrackReportQuickStart = 1,
  kTrackReportPeriodic = 2,
};

// The package that brings the faces module.
extern const QString kFacesModulePackage;

class AnalyticsFaceSdkTracker final : public AnalyticsPage {
  Q_OBJECT

 public:
  AnalyticsFaceSdkTracker(QWidget* parent, std::int32_t status);
  ~AnalyticsFaceSdkTracker() override;
  Q_DISABLE_COPY_MOVE(AnalyticsFaceSdkTracker)

  // Why a module of the status cannot be used.
  static QString FaceModuleStatusText(std::int32_t status);

  QString GetTitle() const override;
  void SetGlobalMode(bool global) override;
  void Load(const Json::Value& value) override;
  void Save(Json::Value& value) const override;
  using AnalyticsPage::Save;

  // The face SDK's configuration file (no field shows it).
  QString FacesdkConfigPath() const { return sdkConfigPath_; }

 public slots:
  void ChooseOutputDirectory();
  void ChooseFacesdkConfig();
  void ChooseFaceDatabase();
  void UpdateChooseFaceDatabase(bool useMemory);
  void UpdateTrackReportPolicy(int index);
  // The current mode's values back to their defaults.
  void ResetToDefaults();
  void ValidateMinFaceWidth(int width);
  void ValidateMinFaceHeight(int height);
  void ValidateMaxFaceWidth(int width);
  void ValidateMaxFaceHeight(int height);

 private:
  void LoadFaceDatabase(const Json::Value& localFaceMatching, const QString& defaultLocation);
  void SetFaceWidthRange(int min, int max);
  void SetFaceHeightRange(int min, int max);
  void ResetFaceWidthRange();
  void ResetFaceHeightRange();
  AnalyticsCore* Core() const;
  AnalyticsTevianFacesAdvanced* Advanced() const;

  std::unique_ptr<Ui::AnalyticsFaceSdkTracker> ui_;
  const std::int32_t status_;
  bool global_ = true;
  QString sdkConfigPath_;
};

}  // namespace trovix

Q_DECLARE_METATYPE(trovix::TrackReportPolicy)

// The Analytics tab: the analytics modules and their pages, for the whole
// server or for one camera. This build lists no module: it keeps the settings
// it is loaded with and saves them back unchanged.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include "analytics/SettingsHolder.h"

class CameraPreviewManager;

class AnalyticsGeneral : public QWidget, public SettingsHolder {
  Q_OBJECT

 public:
  AnalyticsGeneral(QWidget* parent, bool global);
  ~AnalyticsGeneral() override;

  // Per camera when false.
  void SetGlobalMode(bool global);
  // With false the tampering page, which shows live video, goes.
  void EnableTamperingPage(const bool& enable);
  // Fits the widget to its pages.
  void AdjustSize();
  // The preview the module pages with live video show.
  void SetPreviewManager(CameraPreviewManager* manager);
  // True when the module list has a row.
  bool HasPages() const;
  // Test seam: makes HasPages answer true.
  void SetHasPagesForTesting(bool hasPages) { hasPagesForTesting_ = hasPages; }

  std::string GetKey() const override { return std::string(); }
  void Load(const Json::Value& value) override;
  void Save(Json::Value& value) override;
  using SettingsHolder::Save;

 signals:
  // A page asks for the camera record: the receiver's method is invoked with
  // it as an "ApplicationSettings::IpCamera" argument.
  void RequestIndividualSettings(QPointer<QObject> receiver, QByteArray method);

 private:
  bool global_;
  bool hasPagesForTesting_ = false;
  CameraPreviewManager* previewManager_ = nullptr;
};

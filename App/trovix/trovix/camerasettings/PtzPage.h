// The "PTZ" tab: the PTZ URL and control over the live picture. This build
// keeps the PTZ values it is loaded with and the URL the general page reports.
#pragma once

#include <QString>
#include <QWidget>

#include "config/Settings.h"
#include "platform/vscore/entity_id.h"

class PtzPage : public QWidget {
  Q_OBJECT

 public:
  explicit PtzPage(QWidget* parent = nullptr);
  ~PtzPage() override;

  void SetSettings(utils::EntityId deviceId, const Settings::Ptz& ptz, bool isDvr);
  Settings::Ptz GetSettings() const;

 signals:
  // The user accepted an edited PTZ URL.
  void PtzUrlChangedByUser(QString ptzUrl);

 public slots:
  void OnPtzUrlChanged(QString ptzUrl);
  void OnPreviewStateChanged(Settings::PreviewState state);

 private:
  Settings::Ptz ptz_;
};

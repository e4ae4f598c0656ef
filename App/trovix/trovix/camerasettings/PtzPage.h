// The "PTZ" tab: the PTZ URL and control over the live picture. This build
// keeps the PTZ values it is loaded with and the URL the general page
// reports, and shows the dialog's live preview.
#pragma once

#include <QString>
#include <QWidget>

#include "config/Settings.h"
#include "platform/vscore/entity_id.h"

class VideoOutputWidget;

class PtzPage : public QWidget {
  Q_OBJECT

 public:
  explicit PtzPage(QWidget* parent = nullptr);
  ~PtzPage() override;

  // A DVR shows no preview.
  void SetSettings(utils::EntityId deviceId, const Settings::Ptz& ptz, bool isDvr);
  Settings::Ptz GetSettings() const;
  // Where the dialog shows the preview while this tab is current.
  VideoOutputWidget* GetVideoOutputWidget() const;

 signals:
  // The user accepted an edited PTZ URL.
  void PtzUrlChangedByUser(QString ptzUrl);

 public slots:
  void OnPtzUrlChanged(QString ptzUrl);
  void OnPreviewStateChanged(Settings::PreviewState state);

 private:
  VideoOutputWidget* videoOutputWidget_;
  Settings::Ptz ptz_;
};

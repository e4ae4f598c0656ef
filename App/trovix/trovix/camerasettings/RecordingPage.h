// The "Recording" tab: recording mode, quality and archive, and the edge
// archive's time-zone workaround. This build keeps what it is loaded with and
// gives it back; it tells the other pages the mode's hint text.
#pragma once

#include <QString>
#include <QWidget>

#include <map>

#include "config/ApplicationSettings.h"
#include "platform/vscore/entity_id.h"

class GeneralPage;
class QCheckBox;

class RecordingPage : public QWidget {
  Q_OBJECT

 public:
  // Reads the general page's stream URLs and external archive.
  RecordingPage(GeneralPage* generalPage, QWidget* parent = nullptr);
  ~RecordingPage() override;

  void SetSettings(int recordMode, const QString& quality,
                   const std::map<utils::EntityId, ApplicationSettings::Archive>& archives,
                   utils::EntityId archiveId, bool isDvr, bool isDvrChannel);
  // 1 disabled .. 5 edge storage; 0 when none is chosen (DVR channels differ).
  int RecordMode() const;
  // The lower-case quality name; empty when the channels differ.
  QString QualityName() const;
  utils::EntityId ArchiveId() const;
  bool IsFixTimezoneChecked() const;

 signals:
  void RecordingChanged(QString hint);
  void UseSchedulerRecord(bool bySchedule);
  void LinkActivated(QString link);

 public slots:
  void OnUpdateRecordingQualities(int idx = -1);
  void UpdateExternalArchiveAvailability(QString archiveUrl, bool changeUseArchiveWorkaround = false);

 private:
  GeneralPage* generalPage_;
  QCheckBox* cbTimezoneFix_;
  int recordMode_ = 0;
  QString quality_;
  utils::EntityId archiveId_;
};

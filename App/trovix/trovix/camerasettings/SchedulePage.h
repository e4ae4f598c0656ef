// The "Schedule" tab: the weekly recording schedule as a read-only grid, with
// the recording mode's hint below it. This build gives back the schedule it
// is loaded with.
#pragma once

#include <QWidget>

#include <set>

#include "platform/vscore/schedule.h"

class QLabel;
class ScheduleCanvas;

class SchedulePage : public QWidget {
  Q_OBJECT

 public:
  explicit SchedulePage(QWidget* parent = nullptr);
  ~SchedulePage() override;

  void SetSchedule(const std::set<utils::DayInterval>& schedule, bool recordsBySchedule, bool isDvr);
  std::set<utils::DayInterval> GetSchedule() const;

 signals:
  void LinkActivated(QString link);

 public slots:
  void SetHintLabel(QString labelTxt);
  void UpdateWarnMessage(bool useSchedulerRecord);

 private:
  ScheduleCanvas* canvas_;
  QLabel* scheduleHintLabel_;
  std::set<utils::DayInterval> schedule_;
};

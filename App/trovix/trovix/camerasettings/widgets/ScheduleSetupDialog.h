// "Scheduled recording settings": the weekly schedule grid with its grid
// modes (1 hour, 30 and 15 minutes) and the record types to paint.
#pragma once

#include <QDialog>

#include <memory>

#include <set>

#include "platform/vscore/utils/schedule.h"

namespace Ui {
class ScheduleSetupDialog;
}

namespace trovix {

class ScheduleSetupDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ScheduleSetupDialog)

 public:
  explicit ScheduleSetupDialog(QWidget* parent = nullptr);
  ~ScheduleSetupDialog() override;

  // Loads the schedule into the grid at 15 minutes a cell.
  void SetSchedule(const std::set<utils::DayInterval>& schedule);
  // Replaces the schedule with the grid's.
  void GetSchedule(std::set<utils::DayInterval>& schedule) const;

 private slots:
  void OnGridDisplayModeChanged();
  void OnRecordTypeChanged();

 private:
  std::unique_ptr<Ui::ScheduleSetupDialog> ui_;
};

}  // namespace trovix

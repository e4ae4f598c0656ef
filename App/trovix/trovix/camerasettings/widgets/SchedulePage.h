// The "Schedule" tab: the weekly recording schedule as a read-only grid with
// its legend, the "Edit..." button that opens the schedule editor, and the
// recording mode's hint and warning (neither for a DVR/NVR, whose schedule
// shows the stretches where its channels differ).
#pragma once

#include <QWidget>

#include <memory>
#include <set>

#include "config/Settings.h"
#include "config/widgets/SettingsPageBase.h"
#include "platform/vscore/utils/schedule.h"

namespace Ui {
class SchedulePage;
}

namespace trovix {

class SchedulePage final : public RecordPage<Settings> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SchedulePage)

 public:
  explicit SchedulePage(QWidget* parent = nullptr);
  ~SchedulePage() override;

  // The detector's schedule.
  void Load(const Settings& settings) override;
  void Save(Settings& settings) const override;

 signals:
  void LinkActivated(QString link);

 public slots:
  void SetHintLabel(QString labelTxt);
  void OnEditSchedule();
  void UpdateWarnMessage(bool useSchedulerRecord);

 private:
  void ShowSchedule();

  std::unique_ptr<Ui::SchedulePage> ui_;
  std::set<utils::DayInterval> schedule_;
  bool isDvr_ = false;
};

}  // namespace trovix

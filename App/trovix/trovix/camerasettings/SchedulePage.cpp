/*
 * Keeps a weekly schedule and shows it on a canvas above a hint label. SetSchedule stores the set
 * and paints the canvas's model from it; GetSchedule returns the stored set, not one read back
 * from the cells.
 */
#include "camerasettings/SchedulePage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "camerasettings/ScheduleCanvas.h"

SchedulePage::SchedulePage(QWidget* parent)
    : QWidget(parent), canvas_(new ScheduleCanvas(this)), scheduleHintLabel_(new QLabel(this)) {
  setObjectName(QStringLiteral("SchedulePage"));
  canvas_->setObjectName(QStringLiteral("scheduleCanvas"));
  canvas_->SetGridDisplayMode(3);
  canvas_->SetCellGeometry(25, 25, 5, 25, 2, 2);
  scheduleHintLabel_->setObjectName(QStringLiteral("scheduleHintLabel"));
  scheduleHintLabel_->setAlignment(Qt::AlignCenter);
  scheduleHintLabel_->setWordWrap(true);
  connect(scheduleHintLabel_, &QLabel::linkActivated, this, &SchedulePage::LinkActivated);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(canvas_);
  layout->addWidget(scheduleHintLabel_);
  layout->addStretch(1);
}

SchedulePage::~SchedulePage() = default;

void SchedulePage::SetSchedule(const std::set<utils::DayInterval>& schedule, bool recordsBySchedule, bool isDvr) {
  (void)recordsBySchedule;
  schedule_ = schedule;
  scheduleHintLabel_->setVisible(!isDvr);
  // 96 cells a day make each cell 15 minutes (24 * 60 / 96). An interval the model skips is
  // missing from the picture only, as schedule_ still holds it.
  canvas_->Model().FromDayIntervals(schedule, 96);
  canvas_->update();
}

std::set<utils::DayInterval> SchedulePage::GetSchedule() const { return schedule_; }

void SchedulePage::SetHintLabel(QString labelTxt) { scheduleHintLabel_->setText(labelTxt); }

void SchedulePage::UpdateWarnMessage(bool useSchedulerRecord) { (void)useSchedulerRecord; }

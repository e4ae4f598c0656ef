/*
 * Shows a recording schedule as a preview and lets a modal dialog edit it. The working copy is
 * schedule_: Load fills it, OnEditSchedule replaces it after the dialog is accepted, and Save
 * writes it back. The preview is redrawn from that copy and is never read, so a change to
 * schedule_ has to be followed by ShowSchedule.
 */
#include "camerasettings/widgets/SchedulePage.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QStyle>

#include "camerasettings/DeviceKind.h"
#include "camerasettings/widgets/ScheduleCanvas.h"
#include "camerasettings/widgets/ScheduleSetupDialog.h"
#include "common/AppPaths.h"
#include "ui_SchedulePage.h"

namespace trovix {

namespace {

// Cells of a quarter of an hour.
constexpr int kCellsPerDay = 96;

}  // namespace

SchedulePage::SchedulePage(QWidget* parent) : RecordPage(parent), ui_(std::make_unique<Ui::SchedulePage>()) {
  ui_->setupUi(this);
  // Hours as blocks, and nothing the mouse does changes them.
  ui_->schedulePreviewWidget->SetGridDisplayMode(3);
  // Cells of 5 by 25 pixels make the preview grid 480 by 175, half the canvas's default width.
  ui_->schedulePreviewWidget->SetCellGeometry(25, 25, 5, 25, 2, 2);
  ui_->schedMdLegImgLabel->setPixmap(QPixmap(GetResourcePath(QStringLiteral("rectype_md.png"))));
  ui_->schedContLegImgLabel->setPixmap(QPixmap(GetResourcePath(QStringLiteral("rectype_cont.png"))));
  ui_->schedNoneLegImgLabel->setPixmap(QPixmap(GetResourcePath(QStringLiteral("rectype_none.png"))));
  connect(ui_->scheduleEditButton, &QPushButton::clicked, this, &SchedulePage::OnEditSchedule);
  connect(ui_->scheduleHintLabel, &QLabel::linkActivated, this, &SchedulePage::LinkActivated);
  ReportUserEdits();
}

SchedulePage::~SchedulePage() = default;

void SchedulePage::Load(const Settings& settings) {
  const bool isDvr = IsDvr(settings);
  schedule_ = settings.detector.schedule;
  // Has to be set before UpdateWarnMessage below, which reads it.
  isDvr_ = isDvr;
  ShowSchedule();
  ui_->scheduleHintLabel->setVisible(!isDvr);
  ui_->scheduleHintLine->setVisible(!isDvr);
  UpdateWarnMessage(isDvr || settings.detector.recordType == kRecordBySchedule);
}

// The schedule as loaded, or as the editor last gave it back.
void SchedulePage::Save(Settings& settings) const { settings.detector.schedule = schedule_; }

void SchedulePage::SetHintLabel(QString labelTxt) { ui_->scheduleHintLabel->setText(labelTxt); }

void SchedulePage::OnEditSchedule() {
  ScheduleSetupDialog dialog(this);
  dialog.SetSchedule(schedule_);
  // Cancelling leaves schedule_ as it was and emits no Changed.
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.GetSchedule(schedule_);
  ShowSchedule();
  emit Changed();
}

// The warning needs both conditions: another recording mode and a device that isn't a DVR. When
// the schedule is in use the labels are hidden, so their text and icon are left alone.
void SchedulePage::UpdateWarnMessage(bool useSchedulerRecord) {
  const bool show = !useSchedulerRecord && !isDvr_;
  ui_->warnLabelIcon->setVisible(show);
  ui_->warnLabel->setVisible(show);
  if (useSchedulerRecord) return;
  ui_->warnLabel->setMargin(5);
  ui_->warnLabel->setText(QCoreApplication::translate(
      "SchedulePage", "Settings on this page take effect only when the recording mode is <b>by schedule</b>."));
  ui_->warnLabelIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
}

// The canvas doesn't watch its model, so the new data would not appear without the explicit
// update.
void SchedulePage::ShowSchedule() {
  ui_->schedulePreviewWidget->Model().FromDayIntervals(schedule_, kCellsPerDay);
  ui_->schedulePreviewWidget->update();
}

}  // namespace trovix

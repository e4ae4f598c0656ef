#include "camerasettings/widgets/ScheduleSetupDialog.h"

#include "common/AppPaths.h"
#include "ui_ScheduleSetupDialog.h"

namespace trovix {

ScheduleSetupDialog::ScheduleSetupDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ScheduleSetupDialog>()) {
  ui_->setupUi(this);
  // Turning the camera off is shown where a schedule has it but is not
  // painted from here.
  ui_->recTypeCameraOff->hide();
  for (QAbstractButton* button : {ui_->gridMode15, ui_->gridMode30, ui_->gridMode60}) {
    connect(button, &QAbstractButton::clicked, this, &ScheduleSetupDialog::OnGridDisplayModeChanged);
  }
  for (QAbstractButton* button : {ui_->recTypeMotion, ui_->recTypeCont, ui_->recTypeCameraOff, ui_->recTypeNone}) {
    connect(button, &QAbstractButton::clicked, this, &ScheduleSetupDialog::OnRecordTypeChanged);
  }
  ui_->recTypeMotion->setIcon(QIcon(GetResourcePath(QStringLiteral("rectype_md.png"))));
  ui_->recTypeCont->setIcon(QIcon(GetResourcePath(QStringLiteral("rectype_cont.png"))));
  ui_->recTypeNone->setIcon(QIcon(GetResourcePath(QStringLiteral("rectype_none.png"))));
  // Cells a pixel narrower than the canvas's own keep the dialog within a
  // 1024x768 screen.
  ui_->canvasGB->SetCellGeometry(50, 30, 9, 40, 2, 2);
  // The smallest size the layout allows: the grid at its minimum size.
  setMaximumSize(0, 0);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

ScheduleSetupDialog::~ScheduleSetupDialog() = default;

void ScheduleSetupDialog::SetSchedule(const std::set<utils::DayInterval>& schedule) {
  ui_->canvasGB->Model().FromDayIntervals(schedule, 96);
  ui_->canvasGB->update();
}

void ScheduleSetupDialog::GetSchedule(std::set<utils::DayInterval>& schedule) const {
  ui_->canvasGB->Model().ToDayIntervals(schedule);
}

void ScheduleSetupDialog::OnGridDisplayModeChanged() {
  int mode = 0;
  if (ui_->gridMode15->isChecked()) {
    mode = 0;
  } else if (ui_->gridMode30->isChecked()) {
    mode = 1;
  } else if (ui_->gridMode60->isChecked()) {
    mode = 2;
  }
  ui_->canvasGB->SetGridDisplayMode(mode);
  ui_->canvasGB->update();
}

void ScheduleSetupDialog::OnRecordTypeChanged() {
  ScheduleModel::RecordType_t type = ScheduleModel::kRecordNone;
  if (ui_->recTypeMotion->isChecked()) {
    type = ScheduleModel::kRecordMotion;
  } else if (ui_->recTypeCont->isChecked()) {
    type = ScheduleModel::kRecordContinuous;
  } else if (ui_->recTypeCameraOff->isChecked()) {
    type = ScheduleModel::kRecordCameraOff;
  }
  ui_->canvasGB->SetRecordType(type);
  ui_->canvasGB->update();
}

}  // namespace trovix

/*
 * Turns clicks on the move control and the zoom buttons into PTZ commands. The slots get their
 * commands from shared helpers and pass them to SendPtzCommand, which posts them with the current
 * streamId_, so a newly set stream applies from the next click.
 */
#include "camerasettings/widgets/PtzWidget.h"

#include "ui_PtzWidget.h"

namespace trovix {

PtzWidget::PtzWidget(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::PtzWidget>()) {
  // Queued connections look argument types up by name, so PtzMoveDirections is registered under
  // both spellings. The static array makes the registrations run on the first construction only.
  static const int kMetaTypeIds[] = {qRegisterMetaType<gui::PtzMoveDirections>("GUI::PtzMoveDirections"),
                                     qRegisterMetaType<gui::PtzMoveDirections>("gui::PtzMoveDirections"),
                                     qRegisterMetaType<vid_db::ptz::PtzCommand>("vid_db::ptz::PtzCommand")};
  (void)kMetaTypeIds;
  ui_->setupUi(this);
  ui_->ptzPatrols->hide();
  connect(ui_->ptzMove, &gui::PtzMovePrivate::clicked, this, &PtzWidget::PtzMove);
  connect(ui_->ptzZoomInButton, &QPushButton::clicked, this, &PtzWidget::PtzZoomIn);
  connect(ui_->ptzZoomOutButton, &QPushButton::clicked, this, &PtzWidget::PtzZoomOut);
  connect(ui_->ptzPatrolsButton, &QPushButton::clicked, this, &PtzWidget::PtzPatrols);
}

PtzWidget::~PtzWidget() = default;

void PtzWidget::PtzMove(gui::PtzMoveDirections direction) {
  for (const vid_db::ptz::PtzCommand& command : PtzMoveCommands(direction)) SendPtzCommand(command);
}

void PtzWidget::PtzZoomIn() { SendPtzCommand(PtzZoomCommand(true)); }

void PtzWidget::PtzZoomOut() { SendPtzCommand(PtzZoomCommand(false)); }

void PtzWidget::PtzPatrols() {}

void PtzWidget::SendPtzCommand(vid_db::ptz::PtzCommand command) { PostPtzCommand(streamId_, command); }

}  // namespace trovix

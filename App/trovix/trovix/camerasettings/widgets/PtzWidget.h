// The PTZ control laid over the live picture of the PTZ tab: the round move
// control and the zoom buttons. Each action posts one or two PTZ commands for
// the camera's stream on the media core's bus; nothing comes back.
#pragma once

#include <QWidget>

#include <memory>

#include "camerasettings/PtzCommands.h"
#include "platform/vscore/utils/entity_id.h"

namespace Ui {
class PtzWidget;
}

namespace trovix {

class PtzWidget final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PtzWidget)

 public:
  explicit PtzWidget(QWidget* parent = nullptr);
  ~PtzWidget() override;

  // The stream whose PTZ service takes the commands; none is sent before a
  // valid one is set.
  void SetStreamId(const utils::StreamId& stream) { streamId_ = stream; }
  const utils::StreamId& StreamId() const { return streamId_; }

 public slots:
  void PtzMove(gui::PtzMoveDirections direction);
  void PtzZoomIn();
  void PtzZoomOut();
  // Patrols are not offered: the button stays hidden.
  void PtzPatrols();
  void SendPtzCommand(vid_db::ptz::PtzCommand command);

 private:
  std::unique_ptr<Ui::PtzWidget> ui_;
  utils::StreamId streamId_;
};

}  // namespace trovix

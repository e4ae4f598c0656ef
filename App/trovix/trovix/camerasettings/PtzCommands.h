// What the PTZ control sends: the sector of the round move control under the
// pointer, the commands of each direction, and their post on the media core's
// message bus, where the PTZ service of the previewed camera takes them.
#pragma once

#include <QMetaType>
#include <QPointF>
#include <QSize>

#include <string>
#include <vector>

#include "platform/viddb/service_settings.h"
#include "platform/vscore/utils/entity_id.h"

namespace trovix {
namespace gui {

// The directions of the move control, as flags: up 2, down 4, left 8, right
// 16 and their diagonals; 32 is a move the control never offers.
enum PtzMoveDirections : int {
  kPtzNoMove = 0,
  kPtzUp = 2,
  kPtzDown = 4,
  kPtzLeft = 8,
  kPtzRight = 16,
  kPtzUpLeft = kPtzUp | kPtzLeft,
  kPtzDownLeft = kPtzDown | kPtzLeft,
  kPtzUpRight = kPtzUp | kPtzRight,
  kPtzDownRight = kPtzDown | kPtzRight,
  kPtzOtherMove = 32,
};

}  // namespace gui

// The sector of the move control at the point (widget coordinates): 1 up,
// then clockwise to 8 up-left; 0 outside the ring 17 to 45 px from the
// centre ((w - 1) / 2, (h - 1) / 2).
int PtzSectorAt(const QPointF& point, const QSize& size);
// The direction of a sector; none for 0.
gui::PtzMoveDirections PtzSectorDirection(int sector);
// The commands of a direction, in the order sent: a diagonal is its vertical
// move, then its horizontal one.
std::vector<vid_db::ptz::PtzCommand> PtzMoveCommands(gui::PtzMoveDirections direction);
vid_db::ptz::PtzCommand PtzZoomCommand(bool in);

// "ulx.ctrl.ptz_service.command.s#<the stream's integer form>".
std::string PtzCommandTopic(const utils::StreamId& stream);
// Posts the command for the stream on the bus of the process-wide media core
// and logs a failure; an invalid stream sends and logs nothing.
void PostPtzCommand(const utils::StreamId& stream, const vid_db::ptz::PtzCommand& command);

}  // namespace trovix

Q_DECLARE_METATYPE(trovix::gui::PtzMoveDirections)
Q_DECLARE_METATYPE(vid_db::ptz::PtzCommand)

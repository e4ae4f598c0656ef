#include "camerasettings/PtzCommands.h"

#include <cmath>
#include <memory>
#include <sstream>

#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/mbus.h"
#include "ulxlog/log.h"

namespace trovix {
namespace {

constexpr double kPi = 3.141592653589793;
// Degrees per radian, as the control has always rounded it.
constexpr double kDegrees = 57.2958;
// The ring that takes the pointer, as squared distances from the centre.
constexpr int kInnerRadius2 = 17 * 17;
constexpr int kOuterRadius2 = 45 * 45;

// Halves upwards.
int RoundHalfUp(double value) { return static_cast<int>(std::floor(value + 0.5)); }

}  // namespace

int PtzSectorAt(const QPointF& point, const QSize& size) {
  const int cx = (size.width() - 1) / 2;
  const int cy = (size.height() - 1) / 2;
  const int dx = RoundHalfUp(point.x()) - cx;
  const int dy = cy - RoundHalfUp(point.y());
  const int d2 = dx * dx + dy * dy;
  if (d2 < kInnerRadius2 || d2 > kOuterRadius2) return 0;
  // Counter-clockwise from the positive x axis, in [0, 360).
  double angle = 0;
  if (dx > 0) {
    double radians = std::atan(static_cast<double>(dy) / dx);
    if (dy < 0) radians += 2 * kPi;
    angle = radians * kDegrees;
  } else if (dx < 0) {
    angle = (std::atan(static_cast<double>(dy) / dx) + kPi) * kDegrees;
  } else {
    angle = (dy > 0 ? 0.5 : 1.5) * kPi * kDegrees;
  }
  const int rounded = RoundHalfUp(angle + 22.5);
  return ((360 - rounded % 360) / 45 + 3) % 8 + 1;
}

gui::PtzMoveDirections PtzSectorDirection(int sector) {
  static const gui::PtzMoveDirections kDirections[] = {gui::kPtzNoMove,   gui::kPtzUp,        gui::kPtzUpRight,
                                                       gui::kPtzRight,    gui::kPtzDownRight, gui::kPtzDown,
                                                       gui::kPtzDownLeft, gui::kPtzLeft,      gui::kPtzUpLeft};
  return sector >= 1 && sector <= 8 ? kDirections[sector] : gui::kPtzNoMove;
}

std::vector<vid_db::ptz::PtzCommand> PtzMoveCommands(gui::PtzMoveDirections direction) {
  const auto move = [](int code) { return vid_db::ptz::PtzCommand{std::string(), code, 0}; };
  switch (direction) {
    case gui::kPtzUp: return {move(2)};
    case gui::kPtzDown: return {move(3)};
    case gui::kPtzLeft: return {move(0)};
    case gui::kPtzRight: return {move(1)};
    case gui::kPtzUpLeft: return {move(2), move(0)};
    case gui::kPtzDownLeft: return {move(3), move(0)};
    case gui::kPtzUpRight: return {move(2), move(1)};
    case gui::kPtzDownRight: return {move(3), move(1)};
    case gui::kPtzOtherMove: return {move(4)};
    default: return {move(-1)};
  }
}

vid_db::ptz::PtzCommand PtzZoomCommand(bool in) { return vid_db::ptz::PtzCommand{std::string(), -1, in ? 100 : -100}; }

std::string PtzCommandTopic(const utils::StreamId& stream) {
  return "ulx.ctrl.ptz_service.command.s#" + std::to_string(stream.AsInt());
}

void PostPtzCommand(const utils::StreamId& stream, const vid_db::ptz::PtzCommand& command) {
  if (!stream.IsValid()) return;
  const std::string topic = PtzCommandTopic(stream);
  ULX_DEBUG(trovix) << "PTZ request for " << stream << " send command: " << topic;
  const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
  const std::shared_ptr<utils::mbus::MsgBus> bus = core ? core->GetMsgBus() : nullptr;
  if (!bus) {
    ULX_INFO(trovix) << "SendPtzCommand failed! MsgBus error: no message bus on command: " << topic;
    return;
  }
  const utils::mbus::MsgParams params;
  const utils::mbus::Result result = bus->Post(utils::mbus::MakeDataMessage(topic, command), params);
  if (!result) ULX_INFO(trovix) << "SendPtzCommand failed! MsgBus error: " << result << " on command: " << topic;
}

}  // namespace trovix

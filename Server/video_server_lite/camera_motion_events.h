// The cameras' own motion events while the server records: one ONVIF
// pull-point loop per camera (or DVR) whose motion detection is the device's
// and that records on detection, each motion event it reports posted on the
// core's bus for the recorder. Only the configured device address is
// contacted. The Hikvision and Dahua event protocols have no client here.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "onvif_events/session.h"
#include "platform/vscore/utils/entity_id.h"
#include "video_server_lite/device_units.h"

namespace utils {
namespace mbus {
class MsgBus;
}  // namespace mbus
}  // namespace utils

namespace video_server_lite {

// The bus topic of a camera's own motion: the recorder's, with the stream id.
std::string CameraMotionTopic(const utils::StreamId& stream);

class CameraMotionEvents {
 public:
  CameraMotionEvents();
  // Stops every loop.
  ~CameraMotionEvents();
  CameraMotionEvents(const CameraMotionEvents&) = delete;
  CameraMotionEvents& operator=(const CameraMotionEvents&) = delete;

  // Starts a loop for each ONVIF event unit that serves one of the streams
  // (the cameras that record on detection); a unit already running is left
  // as it is.
  void Start(const EventSourceUnits& units, const std::set<utils::StreamId>& streams,
             std::shared_ptr<utils::mbus::MsgBus> bus,
             const onvif_utils::events::Timing& timing = onvif_utils::events::Timing());
  // Ends every loop and waits for it: a pull under way has its answer first.
  void Stop();
  // The units whose loops run.
  std::vector<std::string> Running() const;

 private:
  struct Loop;
  std::vector<std::unique_ptr<Loop>> loops_;
};

}  // namespace video_server_lite

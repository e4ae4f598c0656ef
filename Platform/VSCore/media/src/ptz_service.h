// The PTZ service of one camera in streams-only mode: the commands posted for
// it on the core's bus move the camera through its ONVIF PTZ service.
//
// A command starts a continuous move at half speed on its axis (a command
// that arrives during a move adds its axis to the move); once no command has
// come for the stop delay the move is stopped. The bus hands commands over on
// the posting thread (the GUI's), so Queue only queues: the requests run on
// the service's own thread, which Stop ends and joins (stopping a move still
// running first).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <vector>

#include "platform/viddb/service_settings.h"
#include "platform/vscore/devices/onvif_utils.h"
#include "platform/vscore/media/device_services.h"
#include "platform/vscore/utils/entity_id.h"

namespace utils {
namespace mbus {
class MsgBus;
}  // namespace mbus
}  // namespace utils

namespace vs_core {

class OnvifPtzService {
 public:
  // deviceUrl: "http(s)://user:password@host[:port]" of the device's ONVIF
  // services (the core's form of an "onvif-ptz" URL).
  OnvifPtzService(std::string deviceUrl, std::chrono::milliseconds stopDelay);
  ~OnvifPtzService();
  OnvifPtzService(const OnvifPtzService&) = delete;
  OnvifPtzService& operator=(const OnvifPtzService&) = delete;

  void Queue(const vid_db::ptz::PtzCommand& command);
  // Cancels a request in progress, drops the commands not yet sent and joins
  // the thread. Idempotent.
  void Stop();

 private:
  // Which way each axis moves: -1, 0 or 1.
  struct Axes {
    int pan = 0;
    int tilt = 0;
    int zoom = 0;
    bool Any() const { return pan != 0 || tilt != 0 || zoom != 0; }
    bool operator==(const Axes& other) const { return pan == other.pan && tilt == other.tilt && zoom == other.zoom; }
  };

  void Run();
  // The axes after the command; false for a command the service does not do.
  static bool Apply(const vid_db::ptz::PtzCommand& command, Axes& axes);
  // Finds the PTZ service and the first media profile; false when the device
  // offers none (logged).
  bool Connect();
  // Sends on the service's thread; throws std::runtime_error on failure or,
  // unless final, once Stop began. A final request is not cancelled.
  std::string Send(const std::string& url, const onvif_utils::OnvifRequest& request, const std::string& tag,
                   bool final = false);
  void Move(const Axes& axes);
  // Stops the move running; final: the service ends.
  void Halt(bool final);

  const std::string deviceUrl_;
  const std::chrono::milliseconds stopDelay_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<vid_db::ptz::PtzCommand> queue_;        // guarded by mutex_
  bool stopping_ = false;                            // guarded by mutex_
  std::shared_ptr<onvif_utils::Cancel> inProgress_;  // guarded by mutex_

  // The service's thread alone.
  onvif_utils::UserData login_;
  std::string ptzUrl_;
  std::string profileToken_;
  bool connected_ = false;  // the three above are found
  Axes moving_;

  std::thread thread_;
};

// The PTZ services of a core, each subscribed on the core's bus to the
// command topics of its streams.
class PtzServices {
 public:
  explicit PtzServices(std::shared_ptr<utils::mbus::MsgBus> bus);
  // Stops every service.
  ~PtzServices();
  PtzServices(const PtzServices&) = delete;
  PtzServices& operator=(const PtzServices&) = delete;

  // How long a move goes on without a further command (500 ms), for the
  // services added afterwards.
  void SetStopDelay(std::chrono::milliseconds delay);
  // A device of type "onvif-ptz" gets a service that takes the commands of
  // the streams of `out`; another type is only logged.
  void AddDevice(const vid_db::ptz::PtzServiceSettings& settings, const vs_service::OutParams& out);
  // A service for the device that takes the commands of the streams.
  void AddOnvif(const std::string& deviceUrl, const std::vector<utils::StreamId>& streams);
  // Unsubscribes and stops every service; the bus no longer reaches them.
  void StopAll();

 private:
  struct Entry {
    std::vector<std::uint64_t> subscriptions;
    std::shared_ptr<OnvifPtzService> service;
  };
  const std::shared_ptr<utils::mbus::MsgBus> bus_;
  std::mutex mutex_;
  std::chrono::milliseconds stopDelay_{500};  // guarded by mutex_
  std::vector<Entry> entries_;                // guarded by mutex_
};

// "ulx.ctrl.ptz_service.command.s#<the stream's integer form>".
std::string PtzCommandTopic(const utils::StreamId& stream);

}  // namespace vs_core

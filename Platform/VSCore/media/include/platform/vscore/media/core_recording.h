// What the full mode's core hands its recording calls to. The media core
// records nothing itself: the server gives each core it makes a recording
// (the recording library's vs_core::MakeArchiveRecording, through
// CMainApp::Params::recorder), and a core given none only journals; the
// desktop, which never records, carries no recorder at all.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/viddb/motion_detector.h"
#include "platform/vscore/media/media_stream.h"
#include "platform/vscore/media/stream_sniffer.h"
#include "platform/vscore/media/vca.h"
#include "platform/vscore/media/video_server_settings.h"
#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/schedule.h"

namespace utils {
namespace mbus {
class MsgBus;
}  // namespace mbus
}  // namespace utils

namespace vs_core {

enum RecordMode_t : int { kRecordOff = 0, kRecordContinuous, kRecordOnDetection };

// The calls arrive as the core receives them (see CMainApp), on any thread.
class CoreRecording {
 public:
  virtual ~CoreRecording() = default;

  virtual void Configure(const VideoServer::Settings& settings) = 0;
  virtual void AddSource(const vs_stream::MediaStreamSettings& stream,
                         const vs_stream::MediaSourceSettings& source) = 0;
  virtual void AddAnalytics(const vs_vca::ModuleSettings& module) = 0;
  virtual void SetSensitivity(utils::EntityId camera, int sensitivity) = 0;
  virtual void SetExcludeZones(utils::EntityId camera,
                               const std::vector<vid_db::motion_detector::Rectangle>& zones) = 0;
  virtual void SetSoundThreshold(utils::EntityId camera, int threshold) = 0;
  virtual void SetMode(utils::EntityId camera, RecordMode_t mode) = 0;
  virtual void AddTask(utils::EntityId camera, const utils::DayInterval& task) = 0;

  // From StartVideoServer to StopVideoServer; the bus is the core's.
  virtual void Start(std::shared_ptr<utils::mbus::MsgBus> bus) = 0;
  // Returns once every fragment is closed.
  virtual void Stop() = 0;
  // See CMainApp::RecordingStates.
  virtual std::map<utils::EntityId, std::string> StateTexts() const = 0;
  // See CMainApp::WatchLive.
  virtual std::shared_ptr<void> WatchLive(utils::EntityId camera, std::shared_ptr<vs_stream::PacketSink> sink) = 0;
};

// Makes the recording of one core.
using CoreRecordingFactory = std::function<std::unique_ptr<CoreRecording>()>;

}  // namespace vs_core

/*
 * Runs one thread for each ONVIF event unit that serves a selected stream and turns the motion it
 * reports into posts on the message bus. Start filters the units, reduces the configured address
 * to a service URL and hands the run loop its connection data, a control object and a processor.
 * The processor maps the device's channel to a stream and posts that stream's topic. The control
 * object is shared by the thread and the list kept here, which is how Stop reaches a running loop.
 * Start and Stop change that list without a lock, so calls to them must not overlap.
 */
#include "video_server_lite/camera_motion_events.h"

#include <algorithm>
#include <exception>
#include <map>

#include "onvif_events/custom_event.h"
#include "onvif_events/run_loop.h"
#include "onvif_events/session_control.h"
#include "platform/vscore/utils/mbus.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"

namespace video_server_lite {

namespace events = onvif_utils::events;

namespace {

// The recorder's topic (see the core's recording engine).
constexpr char kMotionTopic[] = "ulx.event.motion.s#";

// Posts each motion event of the unit's cameras; other events are only the
// log's business.
class MotionPoster : public events::EventProcessor {
 public:
  MotionPoster(std::map<std::string, utils::StreamId> channels, std::shared_ptr<utils::mbus::MsgBus> bus)
      : channels_(std::move(channels)), bus_(std::move(bus)) {}

  void FilteredMessage(const events::OnvifCustomEvent& event, const std::string& channelId, bool) override {
    if (event.kind != events::OnvifCustomEvent::Motion) return;
    // A camera of its own takes every motion of its device; a DVR's channel
    // takes its own.
    if (channels_.size() == 1) {
      // With a single entry the event's channel id is not looked at: given {"1": stream 7}, motion
      // reported for "3" is posted for stream 7 too.
      Post(channels_.begin()->second);
      return;
    }
    // A channel Start did not select has no entry, and its motion is dropped.
    const auto found = channels_.find(channelId);
    if (found != channels_.end()) Post(found->second);
  }

 private:
  void Post(const utils::StreamId& stream) { bus_->Post(CameraMotionTopic(stream)); }

  const std::map<std::string, utils::StreamId> channels_;
  const std::shared_ptr<utils::mbus::MsgBus> bus_;
};

// The configured events of the unit's channels; empty: the device's motion
// events of the built-in table.
std::vector<events::OnvifCustomEvent> ConfiguredEvents(const vid_db::event::SourceSettings& settings) {
  std::vector<events::OnvifCustomEvent> list;
  for (const auto& [channel, channelSettings] : settings.channels) {
    const Json::Value& configured = channelSettings.settings;
    // Null or any other non-array value adds no events for this channel.
    if (!configured.isArray()) continue;
    for (const Json::Value& element : configured) {
      try {
        list.push_back(events::OnvifCustomEvent::ParseFromJson(element));
      } catch (const std::exception& e) {
        // A malformed element costs only itself; the events before and after it are still used.
        ULX_WARN(vslite) << "ONVIF event of " << settings.unitId << " left out: " << e.what();
      }
    }
  }
  return list;
}

}  // namespace

// A stream whose AsInt is 7 gives "ulx.event.motion.s#7".
std::string CameraMotionTopic(const utils::StreamId& stream) { return kMotionTopic + std::to_string(stream.AsInt()); }

// The thread holds its own reference to the control object. It must be joined before the Loop
// goes, because destroying a joinable std::thread terminates the process.
struct CameraMotionEvents::Loop {
  std::string unitId;
  std::shared_ptr<events::SessionControl> control = std::make_shared<events::SessionControl>();
  std::thread thread;
};

CameraMotionEvents::CameraMotionEvents() = default;

CameraMotionEvents::~CameraMotionEvents() { Stop(); }

void CameraMotionEvents::Start(const EventSourceUnits& units, const std::set<utils::StreamId>& streams,
                               std::shared_ptr<utils::mbus::MsgBus> bus, const events::Timing& timing) {
  if (!bus) return;
  for (const auto& [unitId, unit] : units) {
    if (unit.settings.type != "onvif") continue;
    std::map<std::string, utils::StreamId> channels;
    for (const auto& [stream, out] : unit.out.channels) {
      // When two selected streams name the same channel, emplace keeps the one met first.
      if (streams.count(stream)) channels.emplace(out.channel, stream);
    }
    if (channels.empty()) continue;
    // A structured binding cannot be captured before C++20.
    const std::string& id = unitId;
    // A second Start does not touch the channel map of a running unit, so a changed set of streams
    // takes effect for it only after Stop.
    if (std::any_of(loops_.begin(), loops_.end(), [&](const auto& loop) { return loop->unitId == id; })) continue;
    utils::Url url;
    if (!url.Parse(unit.settings.url, true) || url.Host().empty()) {
      ULX_ERROR(vslite) << "ONVIF events of " << unitId << ": no device address";
      continue;
    }
    onvif_utils::OnvifConnectParams connect;
    utils::ParseUrlEscapedUserInfo(url.UserInfo(), &connect.user, &connect.password);
    // The credentials travel in connect.user and connect.password. The URL, which is logged next,
    // gets just the scheme, host and port of the configured address with a fixed path.
    connect.url = utils::BuildUrl(url.Scheme(), "", url.Host(), url.Port(), "onvif/device_service", "", "");
    ULX_INFO(vslite) << "ONVIF events of " << unitId << " from " << connect.url;
    auto loop = std::make_unique<Loop>();
    loop->unitId = unitId;
    std::vector<events::OnvifCustomEvent> configured = ConfiguredEvents(unit.settings);
    // Set before the thread exists, so the loop has its events from its first step.
    loop->control->SetNewEvents(configured);
    auto processor = std::make_shared<MotionPoster>(std::move(channels), bus);
    // Everything is captured by value: the thread outlives this iteration and the caller's timing
    // argument.
    loop->thread = std::thread([connect, control = loop->control, processor, timing] {
      events::RunLoop(events::SessionParameters(), connect, control, processor, timing);
    });
    loops_.push_back(std::move(loop));
  }
}

void CameraMotionEvents::Stop() {
  // Every loop is asked first, so that their last pulls end together.
  for (const auto& loop : loops_) loop->control->Stop();
  for (const auto& loop : loops_) {
    if (loop->thread.joinable()) loop->thread.join();
  }
  loops_.clear();
}

std::vector<std::string> CameraMotionEvents::Running() const {
  std::vector<std::string> units;
  for (const auto& loop : loops_) units.push_back(loop->unitId);
  return units;
}

}  // namespace video_server_lite

/*
 * Turns PTZ commands from the core's bus into ONVIF requests. A bus handler made in AddOnvif
 * passes a command to Queue; the thread in Run takes it out, works out the wanted axes with Apply
 * and sends requests through Move and Halt. The mutex covers the queue, the stop flag and the
 * cancel handle, and is released around requests, so that Queue does not wait for the network. The
 * login, the addresses and the current move belong to the service's thread and need no lock once
 * it runs.
 */
#include "ptz_service.h"

#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/vscore/devices/onvif_device.h"
#include "platform/vscore/devices/onvif_media.h"
#include "platform/vscore/devices/onvif_ptz.h"
#include "platform/vscore/http/http_engine.h"
#include "platform/vscore/utils/mbus.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"
#include "platform/vscore/utils/utils_log.h"

namespace vs_core {
namespace {

// The speed of every move, of the device's default speed space.
constexpr float kSpeed = 0.5F;
// Each request to the device may take this long (ms).
constexpr int kRequestTimeoutMs = 5000;
// The stop of a move still running when the service ends may take this long:
// the service's owner waits for it.
constexpr int kFinalStopTimeoutMs = 1000;

ulxlog::Logger& PtzLogger() {
  static ulxlog::Logger logger("media", true);
  return logger;
}

void Log(ulxlog::Severity severity, const std::string& message) { utils::LogOnChannel(PtzLogger(), severity, message); }

}  // namespace

// The thread starts in the last initializer, and thread_ is the last member, so Run finds the
// others already built.
OnvifPtzService::OnvifPtzService(std::string deviceUrl, std::chrono::milliseconds stopDelay)
    : deviceUrl_(std::move(deviceUrl)), stopDelay_(stopDelay), thread_([this] { Run(); }) {}

OnvifPtzService::~OnvifPtzService() { Stop(); }

void OnvifPtzService::Queue(const vid_db::ptz::PtzCommand& command) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once Stop has begun, Run does not read the queue again, so a late command is dropped here.
    if (stopping_) return;
    queue_.push_back(command);
  }
  wake_.notify_one();
}

void OnvifPtzService::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
    // Without the cancel, the join below could last as long as the request's own timeout of 5000
    // ms.
    if (inProgress_) inProgress_->Cancel();
  }
  wake_.notify_one();
  // A second call finds the thread already joined, as when the destructor follows an explicit
  // Stop.
  if (thread_.joinable()) thread_.join();
}

// Lays the command over the axes passed in: with pan at 1, move 2 gives pan 1 and tilt 1, while
// move 0 turns pan to -1 and leaves the rest. Only the sign of the zoom counts, so move 0 with
// zoom 3 gives pan -1 and zoom 1. When it returns false the axes are unchanged.
bool OnvifPtzService::Apply(const vid_db::ptz::PtzCommand& command, Axes& axes) {
  if (!command.text.empty()) return false;
  switch (command.move) {
    case 0: axes.pan = -1; break;
    case 1: axes.pan = 1; break;
    case 2: axes.tilt = 1; break;
    case 3: axes.tilt = -1; break;
    // Move -1 carries no direction, so it is accepted only with a zoom.
    case -1:
      if (command.zoom == 0) return false;
      break;
    default: return false;
  }
  if (command.zoom != 0) axes.zoom = command.zoom > 0 ? 1 : -1;
  return true;
}

void OnvifPtzService::Run() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastCommand;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (!queue_.empty()) {
      const vid_db::ptz::PtzCommand command = queue_.front();
      queue_.pop_front();
      lock.unlock();
      // Worked out on a copy: moving_ stands for what the device was last told, and changes only
      // once Move has sent the request.
      Axes axes = moving_;
      if (!Apply(command, axes)) {
        Log(ulxlog::kWarn, "PTZ command not supported (move " + std::to_string(command.move) + ", zoom " +
                               std::to_string(command.zoom) + "): " + utils::PrepareUrlForLogging(deviceUrl_));
      } else if (!(axes == moving_)) {
        Move(axes);
      }
      // Taken after the request, so that a slow device does not use up the stop delay. A command
      // that repeats the current axes sends nothing but still moves this time on, which keeps the
      // move going.
      lastCommand = Clock::now();
      lock.lock();
      continue;
    }
    if (!moving_.Any()) {
      // With nothing moving there is no deadline, so the thread sleeps until a command or Stop
      // wakes it.
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      continue;
    }
    // True means a command or Stop came before the deadline, and the loop looks again. False means
    // the delay ran out: with 500 ms and the last command at 2.0 s, the move is halted at 2.5 s.
    if (wake_.wait_until(lock, lastCommand + stopDelay_, [this] { return stopping_ || !queue_.empty(); })) {
      continue;
    }
    lock.unlock();
    Halt(false);
    lock.lock();
  }
  lock.unlock();
  // A continuous move left running would go on after the preview closed.
  if (moving_.Any()) Halt(true);
}

// Runs on the first move and again after a failed request. Send throws on failure, which leaves
// this method at once and is caught in Move.
bool OnvifPtzService::Connect() {
  if (connected_) return true;
  utils::Url url;
  if (!url.Parse(deviceUrl_, true)) {
    Log(ulxlog::kWarn, "PTZ device URL does not parse: " + utils::PrepareUrlForLogging(deviceUrl_));
    return false;
  }
  onvif_utils::OnvifConnectParams params;
  utils::ParseUrlEscapedUserInfo(url.UserInfo(), &params.user, &params.password);
  params.url = utils::BuildUrl(url.Scheme(), std::string(), url.Host(), url.Port(), "onvif/device_service",
                               std::string(), std::string());
  std::int64_t offset = 0;
  // A device that does not tell its time is asked with the local one.
  {
    const std::string answer = Send(params.url, onvif_utils::request::GetSystemDateAndTime(), "GetSystemDateAndTime");
    const std::int64_t deviceTime = onvif_utils::parser::GetSystemDateAndTimeResponse(answer);
    if (deviceTime >= 0) {
      // Seconds by which the local clock is ahead of the device: local 1000 and device 940 give
      // 60. A negative device time means that none was read, and the offset stays 0.
      offset = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count() -
               deviceTime;
    }
  }
  const onvif_utils::UserData login{params.user, params.password, offset};
  const std::map<std::string, std::string> services = onvif_utils::parser::GetCapabilitiesResponseServices(
      Send(params.url, onvif_utils::request::GetCapabilities(login), "GetCapabilities"));
  const auto ptz = services.find("PTZ");
  const auto media = services.find("Media");
  // Both services are needed: the moves go to the PTZ service, but the profile token they must
  // name comes from the media service.
  if (ptz == services.end() || media == services.end()) {
    Log(ulxlog::kWarn, "PTZ: the device offers no PTZ service: " + utils::PrepareUrlForLogging(deviceUrl_));
    return false;
  }
  utils::Url deviceServiceUrl;
  deviceServiceUrl.Parse(params.url, true);
  const std::string mediaUrl = onvif_utils::FixServiceUrl(media->second, deviceServiceUrl);
  const std::vector<onvif_utils::media::ProfileToken> profiles = onvif_utils::media::parser::GetProfilesResponseTokens(
      Send(mediaUrl, onvif_utils::media::request::GetProfiles(login), "GetProfiles"));
  if (profiles.empty()) {
    Log(ulxlog::kWarn, "PTZ: the device has no media profile: " + utils::PrepareUrlForLogging(deviceUrl_));
    return false;
  }
  // The members are filled only after every step has succeeded, and connected_ comes last, so a
  // lookup that fails midway is never taken for a finished one.
  login_ = login;
  profileToken_ = profiles.front().profile.token;
  ptzUrl_ = onvif_utils::FixServiceUrl(ptz->second, deviceServiceUrl);
  connected_ = true;
  return true;
}

std::string OnvifPtzService::Send(const std::string& url, const onvif_utils::OnvifRequest& request,
                                  const std::string& tag, bool final) {
  // The final stop is sent when stopping_ is already set, so it skips the check below that would
  // refuse it, and uses the shorter timeout.
  if (final) return onvif_utils::SendRequestAndGetAnswer(url, request, kFinalStopTimeoutMs, tag);
  auto cancel = std::make_shared<onvif_utils::Cancel>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The check and the storing of the handle share one lock: Stop either finds the handle and
    // cancels it, or has set the flag first and the request is not sent.
    if (stopping_) throw std::runtime_error(tag + ": the PTZ service stops");
    inProgress_ = cancel;
  }
  // Clears the handle when the request returns and also when it throws, so that Stop does not
  // cancel a request that is over.
  struct Done {
    OnvifPtzService* service;
    ~Done() {
      std::lock_guard<std::mutex> lock(service->mutex_);
      service->inProgress_.reset();
    }
  } done{this};
  return onvif_utils::SendRequestAndGetAnswer(url, request, kRequestTimeoutMs, tag, cancel.get());
}

void OnvifPtzService::Move(const Axes& axes) {
  try {
    if (!Connect()) return;
    onvif_utils::ptz::Velocity velocity;
    velocity.hasPanTilt = axes.pan != 0 || axes.tilt != 0;
    // An axis of 1 gives 0.5, -1 gives -0.5 and 0 gives 0.
    velocity.pan = kSpeed * static_cast<float>(axes.pan);
    velocity.tilt = kSpeed * static_cast<float>(axes.tilt);
    velocity.hasZoom = axes.zoom != 0;
    velocity.zoom = kSpeed * static_cast<float>(axes.zoom);
    Send(ptzUrl_, onvif_utils::ptz::request::ContinuousMove(login_, profileToken_, velocity), "ContinuousMove");
    moving_ = axes;
  } catch (const std::runtime_error& e) {
    {
      // A move cut short by the end may have reached the device: the final
      // stop covers it.
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) {
        // Without a connection no move was sent, so there is nothing for Run's final stop to end.
        if (connected_) moving_ = axes;
        return;
      }
    }
    Log(ulxlog::kWarn, std::string("PTZ move failed: ") + e.what());
    // Found again at the next command: the device may have changed.
    connected_ = false;
  }
}

void OnvifPtzService::Halt(bool final) {
  // The copy is needed because moving_ is cleared before the request, which has to name the axes
  // that were moving.
  const Axes stopped = moving_;
  moving_ = Axes();
  try {
    Send(ptzUrl_,
         onvif_utils::ptz::request::Stop(login_, profileToken_, stopped.pan != 0 || stopped.tilt != 0,
                                         stopped.zoom != 0),
         "Stop", final);
  } catch (const std::runtime_error& e) {
    Log(ulxlog::kWarn, std::string("PTZ stop failed: ") + e.what());
    connected_ = false;
  }
}

std::string PtzCommandTopic(const utils::StreamId& stream) {
  return "ulx.ctrl.ptz_service.command.s#" + std::to_string(stream.AsInt());
}

PtzServices::PtzServices(std::shared_ptr<utils::mbus::MsgBus> bus) : bus_(std::move(bus)) {}

PtzServices::~PtzServices() { StopAll(); }

void PtzServices::SetStopDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  stopDelay_ = delay;
}

void PtzServices::AddDevice(const vid_db::ptz::PtzServiceSettings& settings, const vs_service::OutParams& out) {
  if (utils::ToLower(settings.type) != "onvif-ptz") {
    utils::LogOnUtilsChannel(ulxlog::kInfo, "PTZ device of type `" + settings.type +
                                                "' is not driven in the preview: `" +
                                                utils::PrepareUrlForLogging(settings.url) + "'");
    return;
  }
  std::vector<utils::StreamId> streams;
  for (const auto& channel : out.channels) streams.push_back(channel.first);
  AddOnvif(settings.url, streams);
}

void PtzServices::AddOnvif(const std::string& deviceUrl, const std::vector<utils::StreamId>& streams) {
  Entry entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is for reading stopDelay_; the service's thread is already running when this line
    // is done.
    entry.service = std::make_shared<OnvifPtzService>(deviceUrl, stopDelay_);
  }
  // The handler holds the service weakly, so that a subscription on the bus does not keep it
  // alive; a message that comes after its end finds nothing to lock and is ignored.
  const std::weak_ptr<OnvifPtzService> weak = entry.service;
  for (const utils::StreamId& stream : streams) {
    entry.subscriptions.push_back(bus_->Subscribe(
        PtzCommandTopic(stream), [weak](const utils::mbus::MessagePtr& message, const utils::mbus::MsgParams&) {
          const auto* command = dynamic_cast<const utils::mbus::DataMessage<vid_db::ptz::PtzCommand>*>(message.get());
          const std::shared_ptr<OnvifPtzService> service = weak.lock();
          if (command != nullptr && service) service->Queue(command->Data());
        }));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(entry));
}

void PtzServices::StopAll() {
  std::vector<Entry> entries;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out under the lock but stopped outside it, since stopping a service waits for its
    // thread. A second call finds the list empty.
    entries.swap(entries_);
  }
  for (Entry& entry : entries) {
    // Unsubscribed first, so that the bus has no handler left for a service that is being stopped.
    for (const std::uint64_t id : entry.subscriptions) bus_->Unsubscribe(id);
    entry.service->Stop();
  }
}

}  // namespace vs_core

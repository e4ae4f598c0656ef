/*
 * Probes an ONVIF recorder and describes it as one device whose channels are its video sources.
 * Private inherits the probe state from UpdaterHelper and fills the description; the outer class
 * mostly forwards to it. A successful probe has to come first: ChannelsId then lists the source
 * tokens, UpdateChannel takes one of them and asks the device for its streams, and UpdateArchive
 * extends the archive URL kept in the description.
 */
#include "introspection/onvif/dvr_updater.h"

#include "introspection/dvr_channels.h"
#include "introspection/onvif/updater_helper.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"

namespace introspection {
namespace onvif {

class DvrUpdater::Private : public UpdaterHelper<DvrDescription> {
 public:
  using UpdaterHelper::UpdaterHelper;

  // The source argument is ignored because the description covers the whole recorder.
  DvrDescription MakeDescription(const utils::StringPairList& params, const std::string& /*chosenSource*/) override {
    DvrDescription description;
    description.name = MakeOnvifDeviceName(deviceData_);
    description.info = DeviceInfo(deviceData_.manufacturer, deviceData_.model, deviceData_.firmwareVersion,
                                  deviceData_.serialNumber, deviceData_.hardwareId);
    description.transport = streamTransport_;
    description.urls = streamUrls_;
    if (services_.count("Events")) description.md = "onvif";
    description.channels = {static_cast<std::uint32_t>(profiles_.size())};
    description.first_channel = 0;
    // An empty port falls back to the scheme's default, so MakeOnvifArchive gets an explicit one:
    // 443 for https, otherwise 80.
    const std::string port = httpPort_.empty() ? (scheme_ == "https" ? "443" : "80") : httpPort_;
    description.archive = MakeOnvifArchive(login_, services_, utils::StringPairList(), port, scheme_, params);
    return description;
  }

 protected:
  // Stops after the profiles: stream addresses are left to UpdateChannel, which asks for one
  // channel at a time.
  UpdateResult Probe(const utils::StringPairList& params) override {
    std::string mediaUrl;
    const UpdateResult result = ProbeProfiles(params, mediaUrl);
    if (result != kOk) return result;
    description_ = MakeDescription(params, std::string());
    description_.info.hardware_address = hardwareAddress_;
    ready_ = true;
    return kOk;
  }
};

DvrUpdater::DvrUpdater(bool fastUpdateHint, std::shared_ptr<introspection::DvrUpdater> previous)
    : d_(new Private(fastUpdateHint, std::move(previous))) {}

DvrUpdater::~DvrUpdater() = default;

UpdateResult DvrUpdater::Update(const utils::StringPairList& params) { return d_->Update(params); }

UpdateResult DvrUpdater::FastUpdate(const utils::StringPairList& params) { return d_->FastUpdate(params); }

utils::maybe::Maybe<DvrDescription> DvrUpdater::GetDeviceInfo() const { return d_->GetDeviceInfo(); }

std::set<std::string> DvrUpdater::AvailableParameters() const { return d_->ParameterNames(); }

void DvrUpdater::Cancel() { d_->Cancel(); }

utils::maybe::Maybe<onvif_utils::DeviceData> DvrUpdater::GetDeviceData() const { return d_->GetDeviceData(); }

void DvrUpdater::Clean() { d_->Clean(); }

void DvrUpdater::SpecifyServiceUrl(const std::string& url) { d_->SpecifyServiceUrl(url); }

std::vector<std::string> DvrUpdater::ChannelsId(std::uint32_t count) const {
  std::vector<std::string> ids;
  if (!d_->ready_) return ids;
  // A mismatch is only logged. The list follows the device, so asking for 8 channels when 4
  // sources are known still returns 4 tokens.
  if (count != d_->profiles_.size()) {
    ULX_WARN(introspection_onvif) << "Available channels \"" << d_->profiles_.size()
                                  << "\" doesn't match with asked channels \"" << count << "\"";
  }
  for (const auto& source : d_->profiles_) ids.push_back(source.first);
  return ids;
}

// Reads the probe state without changing it: URLs and transport go into locals, so channels can be
// asked in turn while the recorder's own description stays as it was.
utils::maybe::Maybe<CameraDescription> DvrUpdater::UpdateChannel(const std::string& channel) const {
  const auto none = utils::maybe::Maybe<CameraDescription>::Absent(CameraDescription());
  const Private& d = *d_;
  if (!d.ready_) {
    ULX_ERROR(introspection_onvif) << "Device is not ready, please check service url or login and pass: "
                                   << d.serviceUrl_ << " " << d.login_.user;
    return none;
  }
  const auto source = d.profiles_.find(channel);
  if (source == d.profiles_.end()) {
    ULX_ERROR(introspection_onvif) << "Wrong channel number: " << channel << ": Max channels: " << d.profiles_.size();
    return none;
  }
  std::string mediaUrl;
  if (!FindServiceUrl(d.services_, "Media", mediaUrl)) {
    ULX_ERROR(introspection_onvif) << "Device does not support service: "
                                   << "Media";
    return none;
  }
  VideoStreamUrls urls;
  RtspTransport transport = kAuto;
  if (!OnvifGetStreamUris(mediaUrl, d.login_, source->second, urls, transport, d.cancel_)) {
    if (!d.cancel_.IsSet()) ULX_ERROR(introspection_onvif) << "Can't get device video urls";
    return none;
  }
  OnvifGetSnapshotUri(mediaUrl, d.login_, source->second, urls, d.cancel_);
  // Tested separately because a failed snapshot request is tolerated, whereas a cancel has to
  // discard the result.
  if (d.cancel_.IsSet()) {
    ULX_WARN(introspection_onvif) << "stoppped";
    return none;
  }
  // d is const, so the description builder gets its own copy of the port and httpPort_ stays
  // unchanged.
  std::string port = d.httpPort_;
  CameraDescription description =
      MakeOnvifCameraDescription(d.login_, d.deviceData_, urls, transport, d.services_, d.profiles_, channel, port,
                                 d.scheme_, utils::StringPairList());
  description.ptz.clear();
  return description;
}

utils::maybe::Maybe<std::string> DvrUpdater::UpdateArchive(const ChannelMap& channels) const {
  if (!HasArchiveServices(d_->services_)) return std::string();
  utils::Url archive;
  utils::StringPairList items;
  // Splitting the stored URL into query items lets the stream map go in as one more item. A URL
  // that cannot be parsed gives an empty string, not an absent value.
  if (!archive.Parse(d_->description_.archive, true) || !archive.DissectQuery(&items)) return std::string();
  if (!channels.empty()) items.AddValue("stream_map", MakeStreamMap(channels));
  // Only scheme, user info, host, port and query are carried over from the stored URL.
  return utils::BuildUrl(archive.Scheme(), archive.UserInfo(), archive.Host(), archive.Port(), std::string(),
                         MakeOnvifQuery(items), std::string());
}

}  // namespace onvif
}  // namespace introspection

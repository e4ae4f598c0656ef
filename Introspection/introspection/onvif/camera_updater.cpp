/*
 * Probes one ONVIF camera and turns its answers into a description of a single video source. The
 * outer class only forwards to Private, which supplies the probe and the description while
 * UpdaterHelper holds the state they share, such as login, services and profiles. A probe runs
 * ProbeProfiles first, picks the source by the channel parameter, fetches stream and snapshot
 * addresses, and sets the description last.
 */
#include "introspection/onvif/camera_updater.h"

#include "introspection/onvif/updater_helper.h"
#include "platform/vscore/utils/strings.h"
#include "ulxlog/log.h"

namespace introspection {
namespace onvif {

class CameraUpdater::Private : public UpdaterHelper<CameraDescription> {
 public:
  using UpdaterHelper::UpdaterHelper;

  CameraDescription MakeDescription(const utils::StringPairList& params, const std::string& chosenSource) override {
    return MakeOnvifCameraDescription(login_, deviceData_, streamUrls_, streamTransport_, services_, profiles_,
                                      chosenSource, httpPort_, scheme_, params);
  }

 protected:
  UpdateResult Probe(const utils::StringPairList& params) override {
    std::string mediaUrl;
    const UpdateResult result = ProbeProfiles(params, mediaUrl);
    if (result != kOk) return result;

    std::string channelText;
    params.Value("channel", &channelText);
    std::int32_t channel = 0;
    // Text that is not a number becomes -1, which the unsigned comparison below sees as 4294967295
    // and rejects, like any negative or too large position. With two sources only 0 and 1 pass.
    if (!channelText.empty() && !utils::StringToInt(channelText, &channel)) channel = -1;
    if (static_cast<std::uint32_t>(channel) >= profiles_.size()) {
      ULX_ERROR(introspection_onvif) << "Wrong channel number = " << channelText
                                     << "; sources size = " << profiles_.size();
      return kNotSupported;
    }
    const std::string source = SourceTokenAt(profiles_, static_cast<std::size_t>(channel));
    const ProfileList profiles = profiles_[source];
    if (!OnvifGetStreamUris(mediaUrl, login_, profiles, streamUrls_, streamTransport_, cancel_)) {
      if (cancel_.IsSet()) return kCancelled;
      ULX_ERROR(introspection_onvif) << "Can't get device video urls";
      return kNotSupported;
    }
    // The result is ignored because the snapshot address is optional: on failure preview stays
    // empty, as OnvifGetStreamUris left it. Only a cancel ends the probe here.
    OnvifGetSnapshotUri(mediaUrl, login_, profiles, streamUrls_, cancel_);
    if (cancel_.IsSet()) return kCancelled;

    // Without a channel parameter the streams are those of the first source, but MakeDescription
    // gets an empty token instead of that source's name.
    description_ = MakeDescription(params, channelText.empty() ? std::string() : source);
    description_.info.hardware_address = hardwareAddress_;
    ready_ = true;
    return kOk;
  }
};

CameraUpdater::CameraUpdater(bool fastUpdateHint, std::shared_ptr<introspection::CameraUpdater> previous)
    : d_(new Private(fastUpdateHint, std::move(previous))) {}

CameraUpdater::~CameraUpdater() = default;

UpdateResult CameraUpdater::Update(const utils::StringPairList& params) { return d_->Update(params); }

UpdateResult CameraUpdater::FastUpdate(const utils::StringPairList& params) { return d_->FastUpdate(params); }

utils::maybe::Maybe<CameraDescription> CameraUpdater::GetDeviceInfo() const { return d_->GetDeviceInfo(); }

std::set<std::string> CameraUpdater::AvailableParameters() const { return d_->ParameterNames(); }

void CameraUpdater::Cancel() { d_->Cancel(); }

utils::maybe::Maybe<onvif_utils::DeviceData> CameraUpdater::GetDeviceData() const { return d_->GetDeviceData(); }

void CameraUpdater::Clean() { d_->Clean(); }

void CameraUpdater::SpecifyServiceUrl(const std::string& url) { d_->SpecifyServiceUrl(url); }

}  // namespace onvif
}  // namespace introspection

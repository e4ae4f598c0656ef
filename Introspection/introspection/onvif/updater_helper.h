// The state and the shared steps of the ONVIF camera and DVR updaters: the
// connection parameters, the probe up to the media profiles, the fast update
// through an inner template updater, and the description builders.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "introspection/onvif/probe_requests.h"
#include "introspection/updater.h"
#include "platform/vscore/net/cancel_condition.h"
#include "platform/vscore/utils/maybe.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace introspection {
namespace onvif {

// "true" and "false", else an integer other than 0; missing or empty: false.
bool GetBoolParameter(const utils::StringPairList& params, const std::string& name);
// manufacturer " - " model " / " serial number.
std::string MakeOnvifDeviceName(const onvif_utils::DeviceData& data);
// The items as key "=" value joined by "&", nothing escaped.
std::string MakeOnvifQuery(const utils::StringPairList& items);
// Media, Events, Recording, Replay and Search: what the device's own archive needs.
bool HasArchiveServices(const ServiceTable& services);

// The camera description of one video source (chosenSource; empty when the
// caller did not name one). Sets an empty httpPort to the scheme's port.
CameraDescription MakeOnvifCameraDescription(const onvif_utils::UserData& login, const onvif_utils::DeviceData& data,
                                             const VideoStreamUrls& urls, RtspTransport transport,
                                             const ServiceTable& services, const ProfileTable& profiles,
                                             const std::string& chosenSource, std::string& httpPort,
                                             const std::string& scheme, const utils::StringPairList& params);
// The device's archive address "onvif://user:password@host:port?..." with
// the given first query items, "https=1" with HTTPS and "fix_timezone=false";
// empty without the archive services or a "host" parameter.
std::string MakeOnvifArchive(const onvif_utils::UserData& login, const ServiceTable& services,
                             utils::StringPairList items, const std::string& httpPort, const std::string& scheme,
                             const utils::StringPairList& params);

template <class Description>
struct InnerUpdaterOf;
template <>
struct InnerUpdaterOf<CameraDescription> {
  using type = introspection::CameraUpdater;
};
template <>
struct InnerUpdaterOf<DvrDescription> {
  using type = introspection::DvrUpdater;
};

template <class Description>
class UpdaterHelper {
 public:
  using Inner = typename InnerUpdaterOf<Description>::type;

  // With the hint on, the previous updater serves FastUpdate until a probe
  // succeeds; with it off it is let go.
  UpdaterHelper(bool fastUpdateHint, std::shared_ptr<Inner> previous);
  virtual ~UpdaterHelper() = default;

  // The probe's result from the tables the probe filled.
  virtual Description MakeDescription(const utils::StringPairList& params, const std::string& chosenSource) = 0;
  // host, http_port, username, password, and channel for several sources.
  std::set<std::string> ParameterNames() const;

  // The probe, and with the hint on a new inner updater after a success.
  UpdateResult Update(const utils::StringPairList& params);
  // No network: the inner updater's result, when there is one.
  UpdateResult FastUpdate(const utils::StringPairList& params);
  utils::maybe::Maybe<Description> GetDeviceInfo() const;
  utils::maybe::Maybe<onvif_utils::DeviceData> GetDeviceData() const;
  // Final: every later probe of this updater ends with kCancelled.
  void Cancel() { cancel_.Set(); }
  void Clean();
  // Lasts until the next Update, which builds the URL from the parameters.
  void SpecifyServiceUrl(const std::string& url);

  std::string host_;
  std::string httpPort_;
  std::string scheme_ = "http";
  std::string serviceUrl_;
  onvif_utils::UserData login_;
  ServiceTable services_;
  onvif_utils::DeviceData deviceData_;
  std::string hardwareAddress_;
  ProfileTable profiles_;
  VideoStreamUrls streamUrls_;
  RtspTransport streamTransport_ = kAuto;
  Description description_;
  bool ready_ = false;
  utils::CancelCondition cancel_;
  const bool fastUpdateHint_;
  std::shared_ptr<Inner> inner_;

 protected:
  // The camera's or the DVR's probe.
  virtual UpdateResult Probe(const utils::StringPairList& params) = 0;
  // The steps every probe starts with, up to the media profiles and the
  // cancel check after them; kOk to go on, with the media service's URL.
  UpdateResult ProbeProfiles(const utils::StringPairList& params, std::string& mediaUrl);
};

extern template class UpdaterHelper<CameraDescription>;
extern template class UpdaterHelper<DvrDescription>;

}  // namespace onvif
}  // namespace introspection

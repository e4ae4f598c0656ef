#include "introspection/onvif/updater_helper.h"

#include "introspection/custom_updater.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"

namespace introspection {
namespace onvif {
namespace {

// The stream and snapshot URLs are the device's own: they follow a new host
// and login, and keep the ports the device gave unless a port is given.
std::shared_ptr<introspection::CameraUpdater> MakeInnerUpdater(const CameraDescription& description,
                                                               const std::set<std::string>& names) {
  return MakeCustomIntrospector(description, names, StreamPorts_t::kDevicePorts);
}

std::shared_ptr<introspection::DvrUpdater> MakeInnerUpdater(const DvrDescription& description,
                                                            const std::set<std::string>& names) {
  return MakeCustomDvrIntrospector(description, names);
}

std::string Parameter(const utils::StringPairList& params, const std::string& name) {
  std::string value;
  params.Value(name, &value);
  return value;
}

std::string DefaultPort(const std::string& scheme) { return scheme == "https" ? "443" : "80"; }

}  // namespace

bool GetBoolParameter(const utils::StringPairList& params, const std::string& name) {
  const std::string value = Parameter(params, name);
  if (value == "true") return true;
  if (value == "false" || value.empty()) return false;
  long long number = 0;
  return utils::StringToInt(value, &number) && number != 0;
}

std::string MakeOnvifDeviceName(const onvif_utils::DeviceData& data) {
  return data.manufacturer + " - " + data.model + " / " + data.serialNumber;
}

std::string MakeOnvifQuery(const utils::StringPairList& items) {
  std::string query;
  for (const auto& item : items) {
    if (!query.empty()) query += '&';
    query += item.first + "=" + item.second;
  }
  return query;
}

bool HasArchiveServices(const ServiceTable& services) {
  for (const char* name : {"Media", "Events", "Recording", "Replay", "Search"}) {
    if (services.count(name) == 0) return false;
  }
  return true;
}

std::string MakeOnvifArchive(const onvif_utils::UserData& login, const ServiceTable& services,
                             utils::StringPairList items, const std::string& httpPort, const std::string& scheme,
                             const utils::StringPairList& params) {
  std::string host;
  if (!HasArchiveServices(services) || !params.Value("host", &host)) return std::string();
  if (scheme == "https") items.AddValue("https", "1");
  items.AddValue("fix_timezone", "false");
  // The login was unescaped once when the parameters were read.
  return utils::BuildUrl("onvif", utils::BuildUserInfo(login.user, login.password), host, httpPort, std::string(),
                         MakeOnvifQuery(items), std::string());
}

CameraDescription MakeOnvifCameraDescription(const onvif_utils::UserData& login, const onvif_utils::DeviceData& data,
                                             const VideoStreamUrls& urls, RtspTransport transport,
                                             const ServiceTable& services, const ProfileTable& profiles,
                                             const std::string& chosenSource, std::string& httpPort,
                                             const std::string& scheme, const utils::StringPairList& params) {
  CameraDescription description;
  description.name = MakeOnvifDeviceName(data);
  description.info =
      DeviceInfo(data.manufacturer, data.model, data.firmwareVersion, data.serialNumber, data.hardwareId);
  description.transport = transport;
  description.urls.main = utils::ModifyUrlUserInfo(urls.main, login.user, login.password);
  description.urls.medium = utils::ModifyUrlUserInfo(urls.medium, login.user, login.password);
  description.urls.low = utils::ModifyUrlUserInfo(urls.low, login.user, login.password);
  description.urls.preview = utils::ModifyUrlUserInfo(urls.preview, login.user, login.password);
  if (httpPort.empty()) httpPort = DefaultPort(scheme);
  const bool https = scheme == "https";

  utils::Url main;
  if (services.count("PTZ") && profiles.size() < 2 && main.Parse(urls.main, true)) {
    description.ptz = utils::ModifyUrlUserInfo(
        utils::BuildUrl("onvif-ptz", main.UserInfo(), main.Host(), httpPort, "", "", ""), login.user, login.password);
    if (https) description.ptz += "?https=1";
  }
  // Source tokens come from the device: escaped, they cannot add query items.
  const std::string source = utils::UrlEscape(chosenSource);
  if (services.count("Events")) {
    description.md = "onvif" + (source.empty() ? "?port=" + httpPort : "?source=" + source + "&port=" + httpPort) +
                     (https ? "&https=1" : "");
  }
  description.custom_device_info = "onvif?port=" + httpPort + (https ? "&https=1" : "");
  description.video_source = chosenSource.empty() && !profiles.empty() ? profiles.begin()->first : chosenSource;

  utils::StringPairList items;
  const std::string deviceId = Parameter(params, "device_id");
  if (!deviceId.empty() && !source.empty()) items.AddValue("stream_map", deviceId + "=" + source + ";");
  description.archive = MakeOnvifArchive(login, services, items, httpPort, scheme, params);
  return description;
}

// ------------------------------------------------------------ UpdaterHelper

template <class Description>
UpdaterHelper<Description>::UpdaterHelper(bool fastUpdateHint, std::shared_ptr<Inner> previous)
    : fastUpdateHint_(fastUpdateHint), inner_(fastUpdateHint ? std::move(previous) : nullptr) {}

template <class Description>
std::set<std::string> UpdaterHelper<Description>::ParameterNames() const {
  std::set<std::string> names = {"host", "http_port", "username", "password"};
  if (profiles_.size() > 1) names.insert("channel");
  return names;
}

template <class Description>
UpdateResult UpdaterHelper<Description>::Update(const utils::StringPairList& params) {
  const UpdateResult result = Probe(params);
  if (result == kOk && fastUpdateHint_) inner_ = MakeInnerUpdater(description_, ParameterNames());
  return result;
}

template <class Description>
UpdateResult UpdaterHelper<Description>::FastUpdate(const utils::StringPairList& params) {
  if (!inner_) return kOk;
  const UpdateResult result = inner_->FastUpdate(params);
  if (result != kOk) return result;
  const auto description = inner_->GetDeviceInfo();
  if (description.IsSet()) {
    description_ = description.Value();
    ready_ = true;
  }
  return kOk;
}

template <class Description>
utils::maybe::Maybe<Description> UpdaterHelper<Description>::GetDeviceInfo() const {
  if (!ready_) return utils::maybe::Maybe<Description>::Absent(Description());
  return description_;
}

template <class Description>
utils::maybe::Maybe<onvif_utils::DeviceData> UpdaterHelper<Description>::GetDeviceData() const {
  if (!ready_) return utils::maybe::Maybe<onvif_utils::DeviceData>::Absent(onvif_utils::DeviceData());
  return deviceData_;
}

template <class Description>
void UpdaterHelper<Description>::Clean() {
  deviceData_ = onvif_utils::DeviceData();
  services_.clear();
  profiles_.clear();
  streamUrls_ = VideoStreamUrls();
  streamTransport_ = kAuto;
  description_ = Description();
  ready_ = false;
}

template <class Description>
void UpdaterHelper<Description>::SpecifyServiceUrl(const std::string& url) {
  utils::Url parsed;
  if (parsed.Parse(url, true)) {
    serviceUrl_ = url;
    host_ = parsed.Host();
  } else {
    ULX_ERROR(introspection_onvif) << "service url is invalid: " << utils::PrepareUrlForLogging(url);
    host_.clear();
  }
}

template <class Description>
UpdateResult UpdaterHelper<Description>::ProbeProfiles(const utils::StringPairList& params, std::string& mediaUrl) {
  host_ = Parameter(params, "host");
  httpPort_ = Parameter(params, "http_port");
  // The general page URL-escapes the login for its templates; the device
  // wants it as the user typed it.
  login_.user = utils::UrlUnescape(Parameter(params, "username"));
  login_.password = utils::UrlUnescape(Parameter(params, "password"));
  scheme_ = GetBoolParameter(params, "specific_use_https") ? "https" : "http";
  if (host_.empty()) return kServiceUnavailable;
  if (httpPort_ == DefaultPort(scheme_)) httpPort_.clear();
  serviceUrl_ =
      utils::BuildUrl(scheme_, std::string(), host_, httpPort_, "onvif/device_service", std::string(), std::string());
  Clean();

  if (cancel_.IsSet()) return kCancelled;
  if (!OnvifGetSystemTime(serviceUrl_, login_)) {
    ULX_ERROR(introspection_onvif) << "ONVIF service not available: " << serviceUrl_;
    return kServiceUnavailable;
  }
  if (cancel_.IsSet()) return kCancelled;
  if (!OnvifGetDeviceInformation(serviceUrl_, login_, deviceData_, services_)) {
    ULX_ERROR(introspection_onvif) << "Incorrect login or password to onvif service, or onvif service is not available";
    return kAuthorizationFailed;
  }
  if (cancel_.IsSet()) return kCancelled;
  OnvifGetNetworkInterfaces(serviceUrl_, login_, host_, hardwareAddress_);
  if (cancel_.IsSet()) return kCancelled;
  if (!FindServiceUrl(services_, "Media", mediaUrl)) {
    ULX_ERROR(introspection_onvif) << "Device does not support service: "
                                   << "Media";
    return kNotSupported;
  }
  if (!OnvifGetProfiles(mediaUrl, login_, profiles_)) {
    ULX_ERROR(introspection_onvif) << "Can't get onvif media profiles";
    return kNotSupported;
  }
  if (cancel_.IsSet()) return kCancelled;
  return kOk;
}

template class UpdaterHelper<CameraDescription>;
template class UpdaterHelper<DvrDescription>;

}  // namespace onvif
}  // namespace introspection

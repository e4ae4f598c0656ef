/*
 * Translates the stored proxy settings into the HTTP client's form, with texts converted to UTF-8,
 * and builds the device text; neither function keeps state between calls.
 */
#include "config/CloudRequestInfo.h"

#include "config_schema/device_identity.h"

namespace trovix {

std::shared_ptr<utils::HttpProxyInfo> MakeHttpProxyInfo(const ApplicationSettings::HttpProxy& proxy) {
  if (!proxy.useHttpProxy) return nullptr;
  auto info = std::make_shared<utils::HttpProxyInfo>();
  info->host = proxy.host.toStdString();
  info->port = static_cast<std::int32_t>(proxy.port);
  info->user = proxy.login.toStdString();
  info->password = proxy.password.toStdString();
  return info;
}

std::string MakeDeviceInfoString() { return video_server_lite::MakeDeviceInfoJson("", "", ""); }

}  // namespace trovix

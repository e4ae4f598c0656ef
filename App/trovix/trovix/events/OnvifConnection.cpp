#include "events/OnvifConnection.h"

#include <string>

#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"

namespace trovix {

onvif_utils::OnvifConnectParams MakeOnvifConnectParams(const utils::StringPairList& params) {
  std::string host;
  std::string port;
  std::string https;
  std::string user;
  std::string password;
  params.Value("host", &host);
  params.Value("http_port", &port);
  params.Value("username", &user);
  params.Value("password", &password);
  int useHttps = 0;
  const bool secure =
      params.Value("specific_use_https", &https) && utils::StringToInt(https, &useHttps) && useHttps != 0;

  onvif_utils::OnvifConnectParams connect;
  connect.user = utils::UrlUnescape(user);
  connect.password = utils::UrlUnescape(password);
  connect.url = utils::BuildUrl(secure ? "https" : "http", std::string(), host, port, "onvif/device_service",
                                std::string(), std::string());
  return connect;
}

}  // namespace trovix

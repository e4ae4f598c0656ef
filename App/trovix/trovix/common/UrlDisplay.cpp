#include "common/UrlDisplay.h"

#include "platform/vscore/url.h"

std::string HidePasswordInUrl(const std::string& url) {
  utils::Url parsed;
  if (!parsed.Parse(url, true)) return url;
  std::string user;
  std::string password;
  utils::ParseUrlEscapedUserInfo(parsed.UserInfo(), &user, &password);
  return utils::UrlUnescape(utils::ModifyUrlUserInfo(url, user, std::string(password.size(), '*')));
}

bool IsIsapiOrOnvifUrl(const utils::Url& url) { return url.Scheme() == "isapi" || url.Scheme() == "onvif"; }

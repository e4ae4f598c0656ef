#include "common/UrlDisplay.h"

#include "platform/vscore/url.h"

namespace {

// The password of "user:password@" in the authority of a text the URL parser
// refuses, found by its separators alone; such a text is still shown to the
// user and must not show the password.
std::string MaskUnparsedPassword(const std::string& text) {
  const std::size_t schemeEnd = text.find("://");
  const std::size_t begin = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
  const std::size_t end = text.find_first_of("/?#", begin);
  const std::string authority = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  const std::size_t at = authority.rfind('@');
  if (at == std::string::npos) return text;
  const std::size_t colon = authority.find(':');
  if (colon == std::string::npos || colon > at) return text;
  const std::string password = authority.substr(colon + 1, at - colon - 1);
  std::string masked = text;
  masked.replace(begin + colon + 1, password.size(), std::string(utils::UrlUnescape(password).size(), '*'));
  return masked;
}

}  // namespace

std::string HidePasswordInUrl(const std::string& url) {
  utils::Url parsed;
  if (!parsed.Parse(url, true)) return MaskUnparsedPassword(url);
  std::string user;
  std::string password;
  utils::ParseUrlEscapedUserInfo(parsed.UserInfo(), &user, &password);
  return utils::UrlUnescape(utils::ModifyUrlUserInfo(url, user, std::string(password.size(), '*')));
}

bool IsIsapiOrOnvifUrl(const utils::Url& url) { return url.Scheme() == "isapi" || url.Scheme() == "onvif"; }

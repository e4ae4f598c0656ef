/*
 * Masks passwords in camera URLs and puts them back after editing. FindPassword locates the
 * password for both directions, and masking and restoring must count stars the same way, or a mask
 * left untouched would no longer be recognised.
 */
#include "common/UrlDisplay.h"

#include "platform/vscore/utils/url.h"

namespace trovix {

namespace {

// Where the password of "user:password@" stands in the authority of a text,
// found by its separators alone, so that texts the URL parser refuses and
// texts being edited are handled too. False when there is none.
bool FindPassword(const std::string& text, std::size_t* begin, std::size_t* size) {
  const std::size_t schemeEnd = text.find("://");
  const std::size_t start = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
  const std::size_t end = text.find_first_of("/?#", start);
  const std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string::npos) return false;
  const std::size_t colon = authority.find(':');
  // In "user@host:554" the colon comes after the "@" and belongs to the port.
  if (colon == std::string::npos || colon > at) return false;
  *begin = start + colon + 1;
  *size = at - colon - 1;
  return true;
}

}  // namespace

std::string HidePasswordInUrl(const std::string& url) {
  utils::Url parsed;
  if (!parsed.Parse(url, true)) return MaskPasswordForEditing(url);
  std::string user;
  std::string password;
  utils::ParseUrlEscapedUserInfo(parsed.UserInfo(), &user, &password);
  // Unescaping the whole text can turn an escaped separator into a real one, so the result is fit
  // for reading but not as a URL.
  return utils::UrlUnescape(utils::ModifyUrlUserInfo(url, user, std::string(password.size(), '*')));
}

std::string MaskPasswordForEditing(const std::string& url) {
  std::size_t begin = 0;
  std::size_t size = 0;
  if (!FindPassword(url, &begin, &size)) return url;
  std::string masked = url;
  // Stars count the unescaped bytes: "a%40b" takes five characters in the URL but gives three
  // stars.
  masked.replace(begin, size, std::string(utils::UrlUnescape(url.substr(begin, size)).size(), '*'));
  return masked;
}

std::string RestoreMaskedPassword(const std::string& edited, const std::vector<std::string>& originals) {
  std::size_t begin = 0;
  std::size_t size = 0;
  // An emptied password is taken as the user's choice and stays empty.
  if (!FindPassword(edited, &begin, &size) || size == 0) return edited;
  const std::string shown = edited.substr(begin, size);
  for (const std::string& original : originals) {
    std::size_t originalBegin = 0;
    std::size_t originalSize = 0;
    if (!FindPassword(original, &originalBegin, &originalSize) || originalSize == 0) continue;
    const std::string password = original.substr(originalBegin, originalSize);
    if (shown != std::string(utils::UrlUnescape(password).size(), '*')) continue;
    std::string restored = edited;
    // The password returns in its original escaped spelling. The rest of the text was not
    // compared, so an edited host or path is kept.
    restored.replace(begin, size, password);
    return restored;
  }
  return edited;
}

}  // namespace trovix

// Feeds arbitrary texts to the URL and query parsers and builders.
//
// Input: NUL-separated fields: a URL text, then user, password, host, path,
// query and fragment for the URLs built here. Missing fields are empty.
//
// Checks beyond "no crash":
// - A password never survives PrepareUrlForLogging: not the password of a
//   parsed URL, not a percent-encoded one of a built URL, not a typed one
//   (raw, any character but "@" and "/"), unless the rest of the URL holds
//   the same text. The error of the throwing constructor quotes the text
//   only through PrepareUrlForLogging.
// - Round trips: a parsed URL rebuilt with ToString parses to the same parts;
//   query pairs survive BuildQueryString and ParseQuery; user information
//   survives MakeUrlEscapedUserInfo and ParseUrlEscapedUserInfo; UrlEscape
//   and UrlUnescape undo each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/vscore/utils/error.h"
#include "platform/vscore/utils/url.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool SameParts(const utils::Url& a, const utils::Url& b) {
  return a.Scheme() == b.Scheme() && a.HasAuthority() == b.HasAuthority() && a.UserInfo() == b.UserInfo() &&
         a.Host() == b.Host() && a.Port() == b.Port() && a.Path() == b.Path() && a.HasQuery() == b.HasQuery() &&
         a.Query() == b.Query() && a.Fragment() == b.Fragment() && a.ToString() == b.ToString();
}

void CheckQueryRoundTrip(const utils::StringPairList& pairs) {
  utils::StringPairList back;
  Check(utils::ParseQuery(utils::BuildQueryString(pairs), &back));
  Check(back == pairs);
}

// The password may be seen only where the rest of the URL holds it anyway.
void CheckHidden(const std::string& url, const std::string& password, const std::string& rest) {
  if (password.empty() || Contains(rest, password)) return;
  Check(!Contains(utils::PrepareUrlForLogging(url), password));
}

void CheckParsedText(const std::string& text, bool strict) {
  utils::Url url;
  const bool valid = url.Parse(text, strict);
  try {
    utils::Url thrown(text, strict);
    Check(valid);
  } catch (const utils::Error& e) {
    Check(!valid);
    Check(e.what() == "invalid URL: " + utils::PrepareUrlForLogging(text));
  }
  if (!valid) return;

  utils::Url again;
  Check(again.Parse(url.ToString(), strict));
  Check(SameParts(url, again));

  utils::StringPairList pairs;
  if (url.DissectQuery(&pairs)) CheckQueryRoundTrip(pairs);

  const std::size_t colon = url.UserInfo().find(':');
  if (colon == std::string::npos) return;
  const std::string password = url.UserInfo().substr(colon + 1);
  std::string rest = text;
  rest.erase(rest.find(url.UserInfo(), rest.find("//") + 2) + colon + 1, password.size());
  CheckHidden(text, password, rest);
}

bool HasAny(const std::string& text, const char* characters) {
  return text.find_first_of(characters) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> fields(7);
  std::size_t field = 0;
  for (std::size_t i = 0; i < size && field < fields.size(); ++i) {
    if (data[i] == 0)
      ++field;
    else
      fields[field] += static_cast<char>(data[i]);
  }
  const std::string& text = fields[0];
  const std::string& user = fields[1];
  const std::string& password = fields[2];
  const std::string& host = fields[3];
  const std::string& path = fields[4];
  const std::string& query = fields[5];
  const std::string& fragment = fields[6];

  CheckParsedText(text, true);
  CheckParsedText(text, false);

  // Percent-encoded user information, as the programs build it.
  const std::string userInfo = utils::MakeUrlEscapedUserInfo(user, password);
  std::string parsedUser, parsedPassword;
  Check(utils::ParseUrlEscapedUserInfo(userInfo, &parsedUser, &parsedPassword));
  Check(parsedUser == user && parsedPassword == password);
  Check(utils::UrlUnescape(utils::UrlEscape(text)) == text);
  for (const char* scheme : {"rtsp", ""}) {
    const std::string built = utils::BuildUrl(scheme, userInfo, host, "", path, query, fragment);
    const std::string rest = utils::BuildUrl(scheme, utils::UrlEscape(user), host, "", path, query, fragment);
    CheckHidden(built, utils::UrlEscape(password), rest);
  }

  // Typed user information: the password as it was typed.
  if (!HasAny(user, ":@/?#") && !HasAny(password, "@/") && !HasAny(host, "/?#@")) {
    const std::string tail = (path.empty() || path[0] == '/' ? path : "/" + path) + (query.empty() ? "" : "?" + query) +
                             (fragment.empty() ? "" : "#" + fragment);
    for (const char* prefix : {"rtsp://", "//", ""}) {
      const std::string typed = prefix + user + ":" + password + "@" + host + tail;
      CheckHidden(typed, password, prefix + user + ":@" + host + tail);
    }
  }

  // Query items of the fields, in pairs, those with a name.
  utils::StringPairList pairs;
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2)
    if (!fields[i].empty()) pairs.AddValue(fields[i], fields[i + 1]);
  CheckQueryRoundTrip(pairs);
  utils::StringPairList parsed;
  if (utils::ParseQuery(query, &parsed)) CheckQueryRoundTrip(parsed);
  return 0;
}

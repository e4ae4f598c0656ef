#include "platform/vscore/utils/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/vscore/utils/error.h"
#include "platform/vscore/utils/strings.h"

namespace utils {

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUnreserved(unsigned char c) {
  return IsAlpha(static_cast<char>(c)) || IsDigit(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
void AppendEscaped(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

// The end of the scheme (the position of its ":"), or npos when the text does
// not begin with one.
std::size_t SchemeEnd(const std::string& text) {
  if (text.empty() || !IsAlpha(text[0])) return std::string::npos;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i;
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return std::string::npos;
  }
  return std::string::npos;
}

bool IsSensitiveQueryName(const std::string& rawName) {
  const std::string name = ToLower(UrlUnescape(rawName));
  return name == "password" || name == "passwd" || name == "pass" || name == "pwd" || name == "psw" ||
         name == "token" || name == "session" || name == "sessionid";
}

// A "%" that is not followed by two hexadecimal digits.
bool HasInvalidEscape(const std::string& text) {
  for (std::size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 1)) {
    if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0) return true;
  }
  return false;
}

}  // namespace

int GetSchemeDefaultPort(const std::string& scheme) {
  const std::string s = ToLower(scheme);
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "rtsp") return 554;
  if (s == "rtsps") return 322;
  if (s == "ftp") return 21;
  if (s == "rtmp") return 1935;
  return 0;
}

Url::Url(const std::string& text, bool strict) {
  if (!Parse(text, strict)) throw Error("invalid URL: " + PrepareUrlForLogging(text), EINVAL);
}

void Url::Clear() { *this = Url(); }

bool Url::Parse(const std::string& text, bool strict) {
  Clear();
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  Url url;
  std::size_t pos = 0;
  const std::size_t schemeEnd = SchemeEnd(text);
  if (schemeEnd != std::string::npos) {
    url.scheme_ = text.substr(0, schemeEnd);
    pos = schemeEnd + 1;
  } else if (strict) {
    return false;
  }
  // Authority.
  if (text.compare(pos, 2, "//") == 0) {
    url.hasAuthority_ = true;
    pos += 2;
    std::size_t end = text.find_first_of("/?#", pos);
    if (end == std::string::npos) end = text.size();
    std::string authority = text.substr(pos, end - pos);
    pos = end;
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
      url.userInfo_ = authority.substr(0, at);
      authority.erase(0, at + 1);
    }
    std::string portText;
    if (!authority.empty() && authority[0] == '[') {
      const std::size_t close = authority.find(']');
      if (close == std::string::npos) return false;
      url.host_ = authority.substr(1, close - 1);
      const std::string rest = authority.substr(close + 1);
      if (!rest.empty()) {
        if (rest[0] != ':') return false;
        portText = rest.substr(1);
      }
    } else {
      const std::size_t colon = authority.find(':');
      url.host_ = authority.substr(0, colon);
      if (colon != std::string::npos) portText = authority.substr(colon + 1);
    }
    if (url.host_.find_first_of("[]") != std::string::npos) return false;
    if (!portText.empty()) {
      unsigned port = 0;
      if (!StringToInt(portText, &port, true) || portText[0] == '+' || port > 65535) return false;
      url.port_ = portText;
    }
  }
  // Path, query, fragment.
  std::size_t end = text.find_first_of("?#", pos);
  if (end == std::string::npos) end = text.size();
  std::string path = text.substr(pos, end - pos);
  if (!path.empty() && path[0] == '/') {
    url.rootedPath_ = true;
    path.erase(0, 1);
  }
  url.path_ = path;
  pos = end;
  if (pos < text.size() && text[pos] == '?') {
    url.hasQuery_ = true;
    end = text.find('#', pos);
    if (end == std::string::npos) end = text.size();
    url.query_ = text.substr(pos + 1, end - pos - 1);
    pos = end;
  }
  if (pos < text.size() && text[pos] == '#') {
    url.hasFragment_ = true;
    url.fragment_ = text.substr(pos + 1);
  }
  url.valid_ = true;
  *this = url;
  return true;
}

std::string Url::LowerScheme() const { return ToLower(scheme_); }

int Url::Port(int defaultPort) const {
  int port = 0;
  if (port_.empty() || !StringToInt(port_, &port, true)) return defaultPort;
  return port;
}

int Url::PortOrSchemeDefault() const { return Port(GetSchemeDefaultPort(scheme_)); }

bool Url::DissectQuery(StringPairList* pairs) const { return ParseQuery(query_, pairs); }

std::string Url::ToString() const {
  if (!valid_) return std::string();
  std::string out;
  if (!scheme_.empty()) out += scheme_ + ":";
  if (hasAuthority_) {
    out += "//";
    if (!userInfo_.empty()) out += userInfo_ + "@";
    out += host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    if (!port_.empty()) out += ":" + port_;
  }
  if (rootedPath_) out += "/";
  out += path_;
  if (hasQuery_) out += "?" + query_;
  if (hasFragment_) out += "#" + fragment_;
  return out;
}

std::string UrlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (IsUnreserved(u))
      out += c;
    else
      AppendEscaped(out, u);
  }
  return out;
}

std::string UrlUnescape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

namespace {
std::string EscapeQueryPart(const std::string& text, bool isName) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || c == '%' || c == '&' || c == '#' || c == '+' || (isName && c == '='))
      AppendEscaped(out, u);
    else
      out += c;
  }
  return out;
}
}  // namespace

std::string BuildQueryString(const StringPairList& pairs) {
  std::string out;
  for (const auto& pair : pairs) {
    if (!out.empty()) out += '&';
    out += EscapeQueryPart(pair.first, true);
    out += '=';
    out += EscapeQueryPart(pair.second, false);
  }
  return out;
}

bool ParseQuery(const std::string& query, StringPairList* pairs) {
  if (HasInvalidEscape(query)) return false;
  StringPairList result;
  for (const auto& item : SplitString(query, '&', false)) {
    const std::size_t eq = item.find('=');
    const std::string name = UrlUnescape(item.substr(0, eq));
    if (name.empty()) return false;
    result.AddValue(name, eq == std::string::npos ? std::string() : UrlUnescape(item.substr(eq + 1)));
  }
  if (pairs) *pairs = result;
  return true;
}

std::string BuildUrl(const std::string& scheme, const std::string& userInfo, const std::string& host,
                     const std::string& port, const std::string& path, const std::string& query,
                     const std::string& fragment) {
  std::string out;
  if (!scheme.empty())
    out += scheme + "://";
  else if (!userInfo.empty() || !host.empty() || !port.empty())
    out += "//";
  if (!userInfo.empty()) out += userInfo + "@";
  if (host.find(':') != std::string::npos && (host.empty() || host[0] != '['))
    out += "[" + host + "]";
  else
    out += host;
  if (!port.empty()) out += ":" + port;
  if (!path.empty()) {
    if (path[0] != '/') out += '/';
    out += path;
  }
  if (!query.empty()) out += "?" + query;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

std::string MakeUrlEscapedUserInfo(const std::string& user, const std::string& password) {
  std::string out = UrlEscape(user);
  if (!password.empty()) out += ":" + UrlEscape(password);
  return out;
}

std::string BuildUserInfo(const std::string& user, const std::string& password) {
  return MakeUrlEscapedUserInfo(user, password);
}

bool ParseUrlEscapedUserInfo(const std::string& userInfo, std::string* user, std::string* password) {
  const std::size_t colon = userInfo.find(':');
  if (user) *user = UrlUnescape(userInfo.substr(0, colon));
  if (password) *password = colon == std::string::npos ? std::string() : UrlUnescape(userInfo.substr(colon + 1));
  return true;
}

namespace {
std::string ReplaceUserInfo(const std::string& url, const std::string& user, const std::string& password,
                            bool onlyWhenMissing) {
  Url parsed;
  if (!parsed.Parse(url, true) || !parsed.HasAuthority()) return url;
  if (onlyWhenMissing && (!parsed.UserInfo().empty() || user.empty())) return url;
  const std::string userInfo = MakeUrlEscapedUserInfo(user, password);
  // Rebuild from the original text so that everything but the user info stays
  // exactly as written.
  const std::size_t start = parsed.Scheme().size() + 3;  // "scheme://"
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  const std::size_t at = url.substr(start, end - start).rfind('@');
  const std::size_t hostStart = at == std::string::npos ? start : start + at + 1;
  return url.substr(0, start) + (userInfo.empty() ? std::string() : userInfo + "@") + url.substr(hostStart);
}
}  // namespace

std::string ModifyUrlUserInfo(const std::string& url, const std::string& user, const std::string& password) {
  return ReplaceUserInfo(url, user, password, false);
}

std::string SetUrlUserInfoIfNotExist(const std::string& url, const std::string& user, const std::string& password) {
  return ReplaceUserInfo(url, user, password, true);
}

namespace {
// Where the user information of a URL-like text starts: after "scheme://" or
// "//", and otherwise at the start of the text ("admin:pw@cam/live").
std::size_t UserInfoStart(const std::string& text) {
  const std::size_t schemeEnd = SchemeEnd(text);
  const std::size_t slashes = schemeEnd == std::string::npos ? 0 : schemeEnd + 1;
  return text.compare(slashes, 2, "//") == 0 ? slashes + 2 : 0;
}

// Where a URL without a path may have its query or fragment: at the first
// "?" or "#" when "[userinfo@]host[:port]" stands before it and an "@"
// follows it; npos otherwise.
std::size_t PathlessQueryWithAt(const std::string& text) {
  const std::size_t start = UserInfoStart(text);
  const std::size_t end = text.find_first_of("/?#", start);
  if (end == std::string::npos || text[end] == '/' || text.find('@', end) == std::string::npos)
    return std::string::npos;
  const std::size_t at = end == start ? std::string::npos : text.rfind('@', end - 1);
  const std::size_t hostStart = at == std::string::npos || at < start ? start : at + 1;
  std::string host = text.substr(hostStart, end - hostStart);
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string::npos) return std::string::npos;
    host.replace(0, close + 1, "h");
  }
  const std::size_t colon = host.find(':');
  const bool portOnlyDigits = colon == std::string::npos ||
                              std::all_of(host.begin() + static_cast<std::ptrdiff_t>(colon) + 1, host.end(), IsDigit);
  if (host.empty() || colon == 0 || host.find_first_of("[]") != std::string::npos || !portOnlyDigits)
    return std::string::npos;
  return end;
}

// Finds the password of a URL-like text's user information, adds its range
// to `secrets` and returns where the host begins. Works on the text so that
// texts which do not parse are cleaned too, and rather hides more of a
// malformed URL than too little. A typed password may hold "?", "#" or "/"
// unencoded, so the user information ends at the last "@" before the query
// or fragment that follows the path's first "/" (or before `authorityEnd`
// when the caller gives one); the password runs from the first ":" to there.
// (Only a typed "/" followed by a typed "?" or "#" reads as a path and query.)
std::size_t FindUserInfoPassword(const std::string& text, std::size_t offset, std::size_t authorityEnd,
                                 UrlSecretRanges* secrets) {
  const std::size_t start = UserInfoStart(text);
  std::size_t end = authorityEnd;
  if (end == std::string::npos) {
    const std::size_t slash = text.find('/', start);
    end = slash == std::string::npos ? std::string::npos : text.find_first_of("?#", slash);
  }
  if (end == std::string::npos) end = text.size();
  const std::size_t at = end <= start ? std::string::npos : text.rfind('@', end - 1);
  if (at == std::string::npos || at < start) return start;
  const std::size_t colon = text.find(':', start);
  if (colon >= at) return at + 1;
  secrets->emplace_back(offset + colon + 1, offset + at);
  return at + 1;
}

// The secrets of a URL whose authority ends at `authorityEnd` (npos: where
// FindUserInfoPassword finds it).
UrlSecretRanges FindSecrets(const std::string& url, std::size_t authorityEnd) {
  UrlSecretRanges secrets;
  const std::size_t host = FindUserInfoPassword(url, 0, authorityEnd, &secrets);
  const std::size_t q = url.find('?', host);
  if (q == std::string::npos) return secrets;
  std::size_t fragment = url.find('#', q);
  if (fragment == std::string::npos) fragment = url.size();
  for (std::size_t itemStart = q + 1; itemStart <= fragment;) {
    std::size_t itemEnd = url.find('&', itemStart);
    if (itemEnd == std::string::npos || itemEnd > fragment) itemEnd = fragment;
    const std::size_t eq = url.find('=', itemStart);
    if (eq < itemEnd) {
      if (IsSensitiveQueryName(url.substr(itemStart, eq - itemStart))) {
        secrets.emplace_back(eq + 1, itemEnd);
      } else {
        // A URL given as a value ("?source=rtsp://admin:pw@cam/") keeps no
        // password either.
        FindUserInfoPassword(url.substr(eq + 1, itemEnd - eq - 1), eq + 1, std::string::npos, &secrets);
      }
    }
    itemStart = itemEnd + 1;
  }
  return secrets;
}

// The text without its secrets; a password goes with the ":" before it.
std::string WithoutSecrets(const std::string& url, const UrlSecretRanges& secrets) {
  std::string out;
  std::size_t kept = 0;
  for (const auto& [begin, end] : secrets) {
    const std::size_t cut = begin > 0 && url[begin - 1] == ':' ? begin - 1 : begin;
    out.append(url, kept, cut - kept);
    kept = end;
  }
  return out.append(url, kept, std::string::npos);
}
}  // namespace

UrlSecretRanges FindUrlSecrets(const std::string& url) {
  UrlSecretRanges secrets = FindSecrets(url, std::string::npos);
  // "http://cam:80?pwd=Pa@ss" reads both as a host, port and query and as a
  // user "cam" whose typed password is "80?pwd=Pa". The query reading keeps
  // the URL as the camera sees it; it holds unless it leaves whole what may
  // be a typed password: from a ":" before the query to the first "@" after
  // it (a longer one would hold that one).
  const std::size_t queryStart = PathlessQueryWithAt(url);
  if (queryStart == std::string::npos) return secrets;
  UrlSecretRanges asQuery = FindSecrets(url, queryStart);
  const std::size_t colon = url.find(':', UserInfoStart(url));
  const std::size_t at = colon < queryStart ? url.find('@', colon) : std::string::npos;
  if (at != std::string::npos && at > colon + 1 &&
      WithoutSecrets(url, asQuery).find(url.substr(colon + 1, at - colon - 1)) != std::string::npos)
    return secrets;
  return asQuery;
}

std::string PrepareUrlForLogging(const std::string& url) { return WithoutSecrets(url, FindUrlSecrets(url)); }

bool IsValidIpv4Address(const std::string& text) {
  const auto parts = SplitString(text, '.', true);
  if (parts.size() != 4) return false;
  for (const auto& part : parts) {
    if (part.empty() || part.size() > 3) return false;
    unsigned value = 0;
    for (const char c : part) {
      if (!IsDigit(c)) return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
  }
  return true;
}

bool IsValidIpv6Address(const std::string& text) {
  unsigned char buffer[16];
  return ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace utils

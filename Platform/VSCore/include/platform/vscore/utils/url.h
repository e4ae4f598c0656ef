// URLs, query strings, percent encoding and user information.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/vscore/utils/string_pair_list.h"

namespace utils {

// A parsed URL of the form
//   scheme ":" ["//" [userinfo "@"] host [":" port]] ["/" path] ["?" query] ["#" fragment]
// Parts are kept as written (still percent-encoded). Host is given without
// the brackets of an IPv6 literal.
class Url {
 public:
  Url() = default;
  // Parses the text; throws std::invalid_argument when it is not a URL (the
  // message never holds the password).
  Url(const std::string& text, bool strict);

  // strict: the text must start with a scheme. Not strict: a text without a
  // scheme is taken as [//authority] path [?query] [#fragment]. Refused in both
  // modes: white space or control characters, a scheme with characters other
  // than letters, digits, "+", "-", "." (or not starting with a letter), a port
  // that is not a number from 0 to 65535, an unclosed IPv6 bracket. On failure
  // the object is left empty.
  bool Parse(const std::string& text, bool strict = true);

  bool IsValid() const { return valid_; }
  const std::string& Scheme() const { return scheme_; }
  // The scheme in lower case.
  std::string LowerScheme() const;
  bool HasAuthority() const { return hasAuthority_; }
  const std::string& UserInfo() const { return userInfo_; }
  const std::string& Host() const { return host_; }
  // The port text; empty when the URL names none.
  const std::string& Port() const { return port_; }
  // The port number, or defaultPort when the URL names none.
  int Port(int defaultPort) const;
  // The port number, or the scheme's well-known port (http 80, https 443,
  // rtsp 554, ...; 0 for other schemes) when the URL names none.
  int PortOrSchemeDefault() const;
  // The path without its leading "/".
  const std::string& Path() const { return path_; }
  // The query without "?" and the fragment without "#".
  const std::string& Query() const { return query_; }
  const std::string& Fragment() const { return fragment_; }
  bool HasQuery() const { return hasQuery_; }

  // Splits the query into pairs (see ParseQuery). A URL without a query gives
  // an empty list and true.
  bool DissectQuery(StringPairList* pairs) const;

  // The URL text rebuilt from the parts.
  std::string ToString() const;

 private:
  void Clear();
  bool valid_ = false;
  bool hasAuthority_ = false;
  bool hasQuery_ = false;
  bool hasFragment_ = false;
  bool rootedPath_ = false;
  std::string scheme_, userInfo_, host_, port_, path_, query_, fragment_;
};

// The well-known port of a scheme (case-insensitive); 0 when unknown.
int GetSchemeDefaultPort(const std::string& scheme);

// Percent encoding of RFC 3986: every byte but ALPHA, DIGIT, "-", ".", "_", "~"
// becomes %XX (upper-case hex).
std::string UrlEscape(const std::string& text);
// Decodes every valid %XX; anything else (also "+") stays as it is.
std::string UrlUnescape(const std::string& text);

// The pairs as name "=" value joined by "&". Only the bytes that would change
// how the query splits or reads back are percent-encoded: "%", "&", "#", "+",
// white space and control bytes, and "=" in names.
std::string BuildQueryString(const StringPairList& pairs);
// Splits a query at "&" into pairs, each at its first "=" (a pair without "="
// has an empty value), and percent-decodes names and values. Empty items are
// skipped. False on an item with an empty name or an invalid "%" escape; the
// output is left untouched then.
bool ParseQuery(const std::string& query, StringPairList* pairs);

// Joins the parts in the syntax of RFC 3986; empty parts are left out with
// their separators. The path is given without its leading "/". An IPv6 host
// is put in brackets.
std::string BuildUrl(const std::string& scheme, const std::string& userInfo, const std::string& host,
                     const std::string& port, const std::string& path, const std::string& query,
                     const std::string& fragment);

// User information from a user name and a password, each percent-encoded so
// that ":", "@", "%" and the like survive; ":" and the password are left out
// when the password is empty. Empty user and password give the empty text.
std::string MakeUrlEscapedUserInfo(const std::string& user, const std::string& password);
// The same text as MakeUrlEscapedUserInfo.
std::string BuildUserInfo(const std::string& user, const std::string& password);
// Splits user information at its first ":" and percent-decodes both parts.
// Always true; kept as a flag for the callers that test it.
bool ParseUrlEscapedUserInfo(const std::string& userInfo, std::string* user, std::string* password);

// The URL with its user information made from user and password (removed when
// both are empty). A text that does not parse is returned unchanged.
std::string ModifyUrlUserInfo(const std::string& url, const std::string& user, const std::string& password);
// As ModifyUrlUserInfo, but only for a URL without user information and only
// when the user is not empty.
std::string SetUrlUserInfoIfNotExist(const std::string& url, const std::string& user, const std::string& password);

// The URL fit for a log line: the password of the user information is removed,
// and so is the value of every query item whose name (in any case) is one of
// "password", "passwd", "pass", "pwd", "psw", "token", "session", "sessionid".
// Texts that do not parse are cleaned the same way as far as they can be split.
std::string PrepareUrlForLogging(const std::string& url);

// Where the secrets that PrepareUrlForLogging removes stand in the text: the
// password (without its ":") and the secret query values, as [begin, end)
// ranges in order, for callers that must hide them in place.
using UrlSecretRanges = std::vector<std::pair<std::size_t, std::size_t>>;
UrlSecretRanges FindUrlSecrets(const std::string& url);

// Dotted IPv4 address of four decimal numbers 0..255.
bool IsValidIpv4Address(const std::string& text);
// An IPv6 address literal (without brackets).
bool IsValidIpv6Address(const std::string& text);

}  // namespace utils

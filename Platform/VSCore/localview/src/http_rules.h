// What the service makes of a request's text before it routes it: the path
// it names, the form fields and cookies it carries.
#pragma once

#include <cstdint>
#include <string>

namespace local_view {

// The request target's path, percent-decoded, when it is a plain path from
// the root: false for a target that is not origin-form or names "." or ".."
// (also encoded), an empty segment, a backslash or a zero byte.
bool CleanRequestPath(const std::string& target, std::string& path);

// The value of one field of an application/x-www-form-urlencoded body; empty
// when missing or badly encoded.
std::string FormField(const std::string& body, const std::string& name);

// The value of one cookie of a Cookie header; empty when missing.
std::string CookieValue(const std::string& header, const std::string& name);

// The value of one parameter of the request target's query, decoded as a
// form field; empty when missing or badly encoded.
std::string QueryField(const std::string& target, const std::string& name);

// A time as the page sends it: a decimal integer of milliseconds since the
// epoch, as microseconds. False for anything else, and for a time that
// microseconds cannot hold.
bool ParseMilliseconds(const std::string& text, std::int64_t& us);

// Whether an Origin header names the host a request was sent to (its Host
// header) with the service's scheme: a page of another site may not open the
// service's streams with the user's cookie.
bool OriginNamesHost(const std::string& origin, const std::string& host, bool tls);

}  // namespace local_view

// What the service makes of a request's text before it routes it: the path
// it names, the form fields and cookies it carries.
#pragma once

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

}  // namespace local_view

#include "introspection/url_schemes.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/vscore/strings.h"

namespace introspection {

namespace {

struct UrlSchemeRules {
  const char* scheme;
  bool needsHost;
  bool ownMotionDetector;
  bool soundFromStream;
};

// clang-format off
const UrlSchemeRules kUrlSchemes[] = {
    // scheme          needsHost  ownMotionDetector  soundFromStream
    {"http",           true,      false,             false},
    {"rtsp",           true,      false,             false},
    {"jpeg",           true,      false,             false},
    {"mjpeg",          true,      false,             false},
    {"dahua-bin",      true,      false,             false},
    {"microdigital",   true,      true,              false},
    {"daxo-tcp",       true,      false,             false},
    {"ums",            true,      false,             false},
    {"dlink-acs",      true,      false,             false},
    {"smt",            true,      true,              true},
    {"asf",            true,      false,             false},
    {"ambarella",      true,      false,             false},
    {"s2l-iav",        true,      false,             false},
    {"vsinput",        true,      false,             false},
};
// clang-format on

}  // namespace

bool SchemeNeedsHost(const std::string& scheme) {
  return std::any_of(std::begin(kUrlSchemes), std::end(kUrlSchemes), [&scheme](const UrlSchemeRules& rules) {
    return rules.needsHost && utils::StartsWith(scheme, rules.scheme);
  });
}

bool SchemeHasOwnMotionDetector(const std::string& scheme) {
  return std::any_of(std::begin(kUrlSchemes), std::end(kUrlSchemes), [&scheme](const UrlSchemeRules& rules) {
    return rules.ownMotionDetector && scheme == rules.scheme;
  });
}

bool UrlCarriesSound(const std::string& url) {
  return std::any_of(std::begin(kUrlSchemes), std::end(kUrlSchemes), [&url](const UrlSchemeRules& rules) {
    return rules.soundFromStream && utils::StartsWith(url, std::string(rules.scheme) + "://");
  });
}

}  // namespace introspection

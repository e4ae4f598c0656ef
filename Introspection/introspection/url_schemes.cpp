#include "introspection/url_schemes.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/vscore/utils/strings.h"

namespace introspection {

namespace {

struct UrlSchemeRules {
  const char* scheme;
  bool needsHost;
  bool ownMotionDetector;
  bool soundFromStream;
  bool mjpeg;
  bool timezoneFix;
  bool eventSource;
};

// clang-format off
const UrlSchemeRules kUrlSchemes[] = {
    // scheme           needsHost  ownMotionDetector  soundFromStream  mjpeg  timezoneFix  eventSource
    {"http",            true,      false,             false,           true,  false,       false},
    {"rtsp",            true,      false,             false,           false, false,       false},
    {"jpeg",            true,      false,             false,           true,  false,       false},
    {"mjpeg",           true,      false,             false,           true,  false,       false},
    {"http-mjpeg",      true,      false,             false,           true,  false,       false},
    {"http-mjpg",       true,      false,             false,           true,  false,       false},
    {"mjpeg-multipart", true,      false,             false,           true,  false,       false},
    {"dahua-bin",       true,      false,             false,           false, false,       true},
    {"microdigital",    true,      true,              false,           false, false,       false},
    {"daxo-tcp",        true,      false,             false,           false, false,       false},
    {"ums",             true,      false,             false,           false, false,       false},
    {"dlink-acs",       true,      false,             false,           false, false,       false},
    {"smt",             true,      true,              true,            false, false,       false},
    {"asf",             true,      false,             false,           false, false,       false},
    {"ambarella",       true,      false,             false,           false, false,       false},
    {"s2l-iav",         true,      false,             false,           false, false,       false},
    {"vsinput",         true,      false,             false,           false, false,       false},
    // Schemes of archive URLs, not of streams.
    {"isapi",           false,     false,             false,           false, true,        false},
    {"onvif",           false,     false,             false,           false, true,        false},
};
// clang-format on

template <typename Rule>
bool AnyExact(const std::string& scheme, Rule rule) {
  return std::any_of(std::begin(kUrlSchemes), std::end(kUrlSchemes),
                     [&](const UrlSchemeRules& rules) { return rule(rules) && scheme == rules.scheme; });
}

}  // namespace

bool SchemeNeedsHost(const std::string& scheme) {
  return std::any_of(std::begin(kUrlSchemes), std::end(kUrlSchemes), [&scheme](const UrlSchemeRules& rules) {
    return rules.needsHost && utils::StartsWith(scheme, rules.scheme);
  });
}

bool SchemeHasOwnMotionDetector(const std::string& scheme) {
  return AnyExact(scheme, [](const UrlSchemeRules& rules) { return rules.ownMotionDetector; });
}

bool SchemeIsMjpeg(const std::string& scheme) {
  return AnyExact(scheme, [](const UrlSchemeRules& rules) { return rules.mjpeg; });
}

bool SchemeIsRtsp(const std::string& scheme) { return scheme.find("rtsp") != std::string::npos; }

bool SchemeTakesTimezoneFix(const std::string& scheme) {
  return AnyExact(scheme, [](const UrlSchemeRules& rules) { return rules.timezoneFix; });
}

bool SchemeIsEventSource(const std::string& scheme) {
  return AnyExact(scheme, [](const UrlSchemeRules& rules) { return rules.eventSource; });
}

bool UrlCarriesSound(const std::string& url) {
  return std::any_of(std::begin(kUrlSchemes), std::end(kUrlSchemes), [&url](const UrlSchemeRules& rules) {
    return rules.soundFromStream && utils::StartsWith(url, std::string(rules.scheme) + "://");
  });
}

std::vector<std::string> KnownUrlSchemes() {
  std::vector<std::string> schemes;
  for (const UrlSchemeRules& rules : kUrlSchemes) schemes.emplace_back(rules.scheme);
  return schemes;
}

}  // namespace introspection

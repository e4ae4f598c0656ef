// What the ONVIF probe tests share: connection parameters as the camera
// settings dialog builds them, and the probe's log lines.
#pragma once

#include <string>
#include <vector>

#include "fake_onvif_device.h"
#include "log_capture.h"
#include "platform/vscore/utils/string_pair_list.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"

namespace introspection {
namespace testing {

// The parameters of a device record: the login URL-escaped, HTTPS as "1"/"0".
inline utils::StringPairList ConnectParams(const test_support::FakeOnvifDevice& device, const std::string& user,
                                           const std::string& password, const std::string& channel = "none",
                                           const std::string& deviceId = "7") {
  utils::StringPairList params;
  params.AddValue("host", device.Host());
  params.AddValue("authbasic", user.empty() ? std::string() : utils::Base64Encode(user + ":" + password));
  params.AddValue("username", utils::UrlEscape(user));
  params.AddValue("password", utils::UrlEscape(password));
  params.AddValue("device_id", deviceId);
  params.AddValue("http_port", std::to_string(device.Port()));
  params.AddValue("specific_use_https", device.IsTls() ? "1" : "0");
  if (channel != "none") params.AddValue("channel", channel);
  return params;
}

// The warnings ("W ...") and errors ("E ...") of the ONVIF channel, in order.
inline std::vector<std::string> ProbeProblems(const test_support::LogCapture& capture) {
  std::vector<std::string> lines;
  for (const auto& record : capture.Records()) {
    if (record.channel != "introspection_onvif") continue;
    if (record.severity == ulxlog::kWarn) lines.push_back("W " + record.message);
    if (record.severity == ulxlog::kError) lines.push_back("E " + record.message);
  }
  return lines;
}

}  // namespace testing
}  // namespace introspection

// introspect: probes a camera or recorder over ONVIF the way the camera
// settings dialog does and prints what it learned, passwords masked (and the
// one given on the command line overwritten there once read). The exit
// code is the probe's result (0 ok, 1 login refused, 2 no ONVIF service,
// 3 something needed is missing, 5 cancelled); 64 for a bad command line.
#include <cstring>
#include <iostream>
#include <string>

#include "introspection/onvif/camera_updater.h"
#include "introspection/onvif/dvr_updater.h"
#include "platform/ulxlog/core.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/appender_factory.h"
#include "utils/getoptxx/getoptxx.h"
#include "utils/getoptxx/usage.h"

namespace {

namespace getopt = utils::getoptxx;

constexpr int kUsageError = 64;

// The password of a URL's user information as one "*" per character.
std::string MaskPassword(const std::string& text) {
  utils::Url url;
  if (!url.Parse(text, true)) return text;
  const std::string& userInfo = url.UserInfo();
  const auto colon = userInfo.find(':');
  if (colon == std::string::npos) return text;
  const std::string masked = userInfo.substr(0, colon + 1) + std::string(userInfo.size() - colon - 1, '*');
  std::string out = text;
  const auto at = out.find(userInfo + "@");
  if (at != std::string::npos) out.replace(at, userInfo.size(), masked);
  return out;
}

const char* TransportName(introspection::RtspTransport transport) {
  switch (transport) {
    case introspection::kAuto: return "auto";
    case introspection::kUdp: return "udp";
    case introspection::kTcp: return "tcp";
    default: return "unset";
  }
}

void Field(const std::string& indent, const char* name, const std::string& value) {
  std::cout << indent << name << ": " << MaskPassword(value) << "\n";
}

template <class Description>
void PrintCommon(const Description& d, const std::string& indent) {
  Field(indent, "name", d.name);
  Field(indent, "manufacturer", d.info.manufacturer);
  Field(indent, "model", d.info.model);
  Field(indent, "firmware_version", d.info.firmware_version);
  Field(indent, "serial_number", d.info.serial_number);
  Field(indent, "hardware_id", d.info.hardware_id);
  Field(indent, "hardware_address", d.info.hardware_address);
  Field(indent, "main", d.urls.main);
  Field(indent, "medium", d.urls.medium);
  Field(indent, "low", d.urls.low);
  Field(indent, "preview", d.urls.preview);
  Field(indent, "transport", TransportName(d.transport));
  Field(indent, "md", d.md);
  Field(indent, "archive", d.archive);
  Field(indent, "custom_device_info", d.custom_device_info);
}

void Print(const introspection::CameraDescription& d, const std::string& indent = std::string()) {
  PrintCommon(d, indent);
  Field(indent, "ptz", d.ptz);
  Field(indent, "audio", d.audio);
  Field(indent, "video_source", d.video_source);
}

int ProbeDvr(const utils::StringPairList& params) {
  introspection::onvif::DvrUpdater updater(false, nullptr);
  const introspection::UpdateResult result = updater.Update(params);
  const auto description = updater.GetDeviceInfo();
  if (result != introspection::kOk || !description.IsSet()) return result;
  PrintCommon(description.Value(), std::string());
  std::string counts;
  for (const auto count : description->channels) counts += (counts.empty() ? "" : " ") + std::to_string(count);
  Field("", "channels", counts);
  for (const auto& channel : updater.ChannelsId(description->channels.empty() ? 0 : description->channels[0])) {
    std::cout << "channel " << channel << ":\n";
    const auto camera = updater.UpdateChannel(channel);
    if (camera.IsSet()) Print(camera.Value(), "  ");
  }
  return result;
}

int ProbeCamera(const utils::StringPairList& params) {
  introspection::onvif::CameraUpdater updater(false, nullptr);
  const introspection::UpdateResult result = updater.Update(params);
  const auto description = updater.GetDeviceInfo();
  if (result == introspection::kOk && description.IsSet()) Print(description.Value());
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  getopt::OptionList options;
  const auto kHost = getopt::Option("host")
                         .SetHasArgument(true)
                         .SetArgumentName("H")
                         .SetDescription("address or name of the device")
                         .AddToList(&options);
  const auto kHttpPort = getopt::Option("http-port")
                             .SetHasArgument(true)
                             .SetArgumentName("N")
                             .SetDescription("port of the device's ONVIF service (80)")
                             .AddToList(&options);
  const auto kHttps = getopt::Option("https").SetDescription("reach the service over HTTPS").AddToList(&options);
  const auto kUser =
      getopt::Option("user").SetHasArgument(true).SetArgumentName("U").SetDescription("user name").AddToList(&options);
  const auto kPassword = getopt::Option("password")
                             .SetHasArgument(true)
                             .SetArgumentName("P")
                             .SetDescription("password")
                             .AddToList(&options);
  const auto kChannel = getopt::Option("channel")
                            .SetHasArgument(true)
                            .SetArgumentName("C")
                            .SetDescription("video source of a camera, counted from 0")
                            .AddToList(&options);
  const auto kDvr = getopt::Option("dvr").SetDescription("describe a recorder and its channels").AddToList(&options);
  const auto kHelp = getopt::Option('h', "help").SetDescription("display this help and exit").AddToList(&options);

  getopt::ParsedArguments args;
  int httpPort = 80;
  try {
    getopt::ParseArguments(argc, argv, options, &args, 0);
    // The parse keeps its own copy: the password leaves the process's command line.
    getopt::ForEachOptionValue(argc, argv, options, {kPassword},
                               [](const getopt::Option&, char* value) { std::memset(value, 'x', std::strlen(value)); });
    httpPort = getopt::GetOptionValueOr<int>(args, kHttpPort, 80);
  } catch (const getopt::OptionParserError& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return kUsageError;
  }
  if (getopt::IsOptionSet(args, kHelp) || !getopt::IsOptionSet(args, kHost)) {
    getopt::PrintUsage(argv[0],
                       "Usage: ${PROGRAM} --host H [--http-port N] [--https] [--user U --password P] "
                       "[--channel C] [--dvr]\n\nProbes an ONVIF camera or recorder and prints its description."
                       "\n\nOptions:\n${OPTIONS}\n",
                       options, getopt::IsOptionSet(args, kHelp) ? std::cout : std::cerr);
    return getopt::IsOptionSet(args, kHelp) ? 0 : kUsageError;
  }

  // Warnings and errors of the probe go to standard error.
  ulxlog::SetupSingleSink(ulxlog::kSingleSinkTarget, std::string(), -1, true, true,
                          ulxlog::kWarn | ulxlog::kError | ulxlog::kFatal);

  // The connection parameters as the camera settings dialog builds them.
  std::string host = getopt::GetOptionValue(args, kHost);
  if (utils::IsValidIpv6Address(host)) host = "[" + host + "]";
  const std::string user = getopt::GetOptionValue(args, kUser);
  const std::string password = getopt::GetOptionValue(args, kPassword);
  const bool dvr = getopt::IsOptionSet(args, kDvr);
  utils::StringPairList params;
  params.AddValue("host", host);
  params.AddValue("authbasic", user.empty() ? std::string() : utils::Base64Encode(user + ":" + password));
  params.AddValue("username", utils::UrlEscape(user));
  params.AddValue("password", utils::UrlEscape(password));
  params.AddValue("http_port", std::to_string(httpPort));
  params.AddValue("specific_use_https", getopt::IsOptionSet(args, kHttps) ? "1" : "0");
  if (!dvr && getopt::IsOptionSet(args, kChannel)) params.AddValue("channel", getopt::GetOptionValue(args, kChannel));

  const int result = dvr ? ProbeDvr(params) : ProbeCamera(params);
  std::cout << "result: " << result << "\n";
  ulxlog::LogCore::Get().RemoveAllSinks();
  return result;
}

/*
 * Checks how WS-Discovery answers are turned into device records. A fake responder on the loopback
 * address replies to the probes with matches set by the test, and the tests compare the resulting
 * address, port, name, type and PTZ flag. The answer parser is also called directly, to control
 * which message ids count and which sender address serves as fallback. The manager is tested as a
 * layer over the probe function that keeps the settings and turns a failed probe into an empty
 * list.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fake_onvif_device.h"
#include "platform/vscore/devices/discovery.h"

namespace {

using test_support::FakeWsDiscoveryResponder;

TEST(Discovery, DefaultsAreTheStandardGroupAndPort) {
  const discovery::ProbeSettings settings;
  EXPECT_EQ(settings.targetAddress, "239.255.255.250");
  EXPECT_EQ(settings.targetPort, 3702);
  const discovery::BasicDevice device;
  EXPECT_EQ(device.httpPort, 80);
  EXPECT_EQ(device.mediaPort, 0);
  EXPECT_EQ(device.rtspTransport, "auto");
  EXPECT_EQ(device.deviceType, discovery::BasicDevice::kUnidentified);
  EXPECT_FALSE(device.https || device.ptz || device.alreadyAdded);
}

TEST(Discovery, ProbeMatchesBecomeDevices) {
  FakeWsDiscoveryResponder responder;
  responder.SetMatches({
      {"tds:Device dn:NetworkVideoTransmitter",
       "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/type/ptz "
       "onvif://www.onvif.org/name/Front%20Door onvif://www.onvif.org/hardware/NW-IPC4",
       "http://127.0.0.1:8080/onvif/device_service\n\thttp://[fe80::1]/onvif/device_service"},
      {"dn:NetworkVideoRecorder", "onvif://www.onvif.org/Name/Recorder onvif://www.onvif.org/type/PTZ",
       "https://127.0.0.2/onvif/device_service"},
      {"tds:Device", "onvif://www.onvif.org/type/ptz_encoder onvif://www.onvif.org/hardware/ptz",
       "http://127.0.0.3:81/onvif/device_service"},
      // The same device answering the second probe again.
      {"dn:NetworkVideoTransmitter", "", "http://127.0.0.1:8080/onvif/device_service"},
  });
  const auto devices = discovery::ProbeOnvifDevices(responder.LoopbackProbe());

  // Four matches give three devices: the last repeats the address of the first and is folded into
  // it. Its empty scopes must not wipe the name, model or PTZ flag.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].methods, std::vector<std::string>{"OnvifDiscovery"});
  // The address list is split at any whitespace, here a line break and a tab, and the IPv4 entry
  // that comes first is taken.
  EXPECT_EQ(devices[0].address, "127.0.0.1");
  EXPECT_EQ(devices[0].httpPort, 8080);
  EXPECT_FALSE(devices[0].https);
  EXPECT_EQ(devices[0].presentationUrl, "http://127.0.0.1:8080");
  EXPECT_EQ(devices[0].deviceType, discovery::BasicDevice::kCamera);
  EXPECT_EQ(devices[0].friendlyName, "Front Door");
  // The name is the owner's; what the device is, its hardware scope says.
  EXPECT_EQ(devices[0].modelName, "NW-IPC4");
  EXPECT_EQ(devices[0].manufacturer, "NW-IPC4");
  EXPECT_TRUE(devices[0].ptz);

  EXPECT_EQ(devices[1].address, "127.0.0.2");
  // The address names no port, so the default for https applies, and the presentation URL then
  // carries no port either.
  EXPECT_EQ(devices[1].httpPort, 443);
  EXPECT_TRUE(devices[1].https);
  EXPECT_EQ(devices[1].presentationUrl, "https://127.0.0.2");
  EXPECT_EQ(devices[1].deviceType, discovery::BasicDevice::kDvr);
  // This device writes its scope as "Name" and its type as "PTZ", so both must be recognised
  // regardless of case.
  EXPECT_EQ(devices[1].friendlyName, "Recorder");
  EXPECT_EQ(devices[1].manufacturer, "");
  EXPECT_TRUE(devices[1].ptz);

  EXPECT_EQ(devices[2].address, "127.0.0.3");
  EXPECT_EQ(devices[2].httpPort, 81);
  // The bare type "tds:Device" says only that this is an ONVIF device, not whether it is a camera
  // or a recorder.
  EXPECT_EQ(devices[2].deviceType, discovery::BasicDevice::kUnidentified);
  EXPECT_EQ(devices[2].friendlyName, "");
  EXPECT_EQ(devices[2].manufacturer, "ptz");
  EXPECT_FALSE(devices[2].ptz);  // only the type scope "ptz" announces it

  // One probe for cameras, one for every ONVIF device.
  const auto probes = responder.Probes();
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_NE(probes[0].find("<d:Types>dn:NetworkVideoTransmitter</d:Types>"), std::string::npos);
  EXPECT_NE(probes[1].find("<d:Types>tds:Device</d:Types>"), std::string::npos);
}

TEST(Discovery, NoAnswerGivesNoDevices) {
  FakeWsDiscoveryResponder responder;
  EXPECT_TRUE(discovery::ProbeOnvifDevices(responder.LoopbackProbe()).empty());
  // Silence after the first probe must not keep the second from being sent.
  EXPECT_EQ(responder.Probes().size(), 2u);
}

TEST(Discovery, OnlyAnswersToOurProbesCount) {
  const std::string match =
      "<s:Envelope xmlns:s='http://www.w3.org/2003/05/soap-envelope' "
      "xmlns:a='http://schemas.xmlsoap.org/ws/2004/08/addressing' "
      "xmlns:d='http://schemas.xmlsoap.org/ws/2005/04/discovery'><s:Header><a:RelatesTo>urn:uuid:1</a:RelatesTo>"
      "</s:Header><s:Body><d:ProbeMatches><d:ProbeMatch><d:Types>dn:NetworkVideoTransmitter</d:Types>"
      "<d:XAddrs>ftp:bad http://10.0.0.9/onvif/device_service</d:XAddrs></d:ProbeMatch>"
      "<d:ProbeMatch><d:XAddrs></d:XAddrs></d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>";
  // The answer relates to "urn:uuid:1", the second of the ids passed in, so any id from the list
  // is enough. The last argument is the sender's address.
  const auto devices = discovery::impl::ParseProbeMatches(match, {"urn:uuid:0", "urn:uuid:1"}, "10.0.0.7");
  ASSERT_EQ(devices.size(), 2u);
  // The first usable address counts; a match without one is the sender.
  EXPECT_EQ(devices[0].address, "10.0.0.9");
  EXPECT_EQ(devices[1].address, "10.0.0.7");
  EXPECT_EQ(devices[1].httpPort, 80);
  EXPECT_EQ(devices[1].presentationUrl, "");

  // The same well-formed answer is dropped when it relates to an id that was not asked for; text
  // that is not XML gives an empty list and no exception.
  EXPECT_TRUE(discovery::impl::ParseProbeMatches(match, {"urn:uuid:2"}, "10.0.0.7").empty());
  EXPECT_TRUE(discovery::impl::ParseProbeMatches("<not xml", {"urn:uuid:1"}, "10.0.0.7").empty());
}

TEST(Discovery, TargetMustBeAnIpv4Address) {
  discovery::ProbeSettings settings;
  settings.targetAddress = "camera.invalid";
  // Host names are not resolved. The probe function reports this by throwing, while the manager
  // below, given the same settings, returns no devices.
  EXPECT_THROW(discovery::ProbeOnvifDevices(settings), std::runtime_error);
  discovery::DiscoveryManager manager;
  manager.SetProbeSettings(settings);
  EXPECT_TRUE(manager.Discover().empty());
}

TEST(Discovery, ManagerProbesWithItsSettings) {
  FakeWsDiscoveryResponder responder;
  responder.SetMatches({{"dn:NetworkVideoTransmitter", "", "http://127.0.0.1/onvif/device_service"}});
  discovery::DiscoveryManager manager;
  manager.SetProbeSettings(responder.LoopbackProbe());
  // The responder's port differs from the standard one, so a manager that ignored its settings
  // would not reach it.
  EXPECT_EQ(manager.GetProbeSettings().targetPort, responder.Port());
  const auto devices = manager.Discover();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].address, "127.0.0.1");
}

}  // namespace

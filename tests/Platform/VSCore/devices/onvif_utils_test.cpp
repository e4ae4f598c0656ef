#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "env_guard.h"
#include "fake_onvif_device.h"
#include "http_test_server.h"
#include "platform/vscore/devices/onvif_device.h"
#include "platform/vscore/devices/onvif_media.h"
#include "platform/vscore/devices/onvif_utils.h"
#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/strings.h"
#include "refused_port.h"
#include "test_paths.h"

namespace {

using test_support::FakeOnvifDevice;
using test_support::HttpTestReply;
using test_support::HttpTestServer;

std::string Fixture(const std::string& name) {
  std::string text;
  if (!utils::ReadFile(test_support::DataPath("onvif/" + name), &text)) ADD_FAILURE() << name;
  return text;
}

// The message of the runtime error the call throws; empty when it throws none.
template <class F>
std::string ErrorOf(F&& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return std::string();
}

const onvif_utils::UserData kLogin{"admin", "secret", 0};

// --------------------------------------------------------------- security

TEST(OnvifSecurity, PasswordDigestOfThePublishedExample) {
  std::string nonce;
  ASSERT_TRUE(utils::Base64Decode("LKqI6G/AikKCQrN0zqZFlg==", &nonce));
  EXPECT_EQ(onvif_utils::impl::PasswordDigest(nonce, "2010-09-16T07:50:45Z", "userpassword"),
            "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
}

TEST(OnvifSecurity, EnvelopeCarriesTheTokenAndTheTextFormDoesNot) {
  std::string nonce;
  ASSERT_TRUE(utils::Base64Decode("LKqI6G/AikKCQrN0zqZFlg==", &nonce));
  const onvif_utils::UserData login{"user<1>", "userpassword", 3600};
  const auto request = onvif_utils::request::GetDeviceInformation(login);
  ASSERT_TRUE(request.HasLogin());
  // 2010-09-16T07:50:45Z is 1284623445.
  const std::string envelope = request.Envelope(nonce, 1284623445);
  EXPECT_NE(envelope.find("<wsse:Username>user&lt;1&gt;</wsse:Username>"), std::string::npos) << envelope;
  EXPECT_NE(envelope.find("#PasswordDigest\">tuOSpGlFlIXsozq4HFNeeGeFLEI=</wsse:Password>"), std::string::npos);
  EXPECT_NE(envelope.find(">LKqI6G/AikKCQrN0zqZFlg==</wsse:Nonce>"), std::string::npos);
  EXPECT_NE(envelope.find("<wsu:Created>2010-09-16T07:50:45Z</wsu:Created>"), std::string::npos);
  EXPECT_EQ(envelope.find("userpassword"), std::string::npos);

  const std::string text = request.ToString();
  EXPECT_EQ(text.find("Security"), std::string::npos) << text;
  EXPECT_EQ(text.find("user&lt;1&gt;"), std::string::npos);
  std::ostringstream streamed;
  streamed << request;
  EXPECT_EQ(streamed.str(), text);

  // A fresh envelope is created in the device's time: now minus the offset.
  const std::string fresh = request.Envelope();
  const auto created = fresh.find("<wsu:Created>") + 13;
  const std::int64_t createdAt = onvif_utils::impl::ParseUtcTime(fresh.substr(created, 20));
  const std::int64_t deviceNow = utils::GetLocalTimeInMs() / 1000 - 3600;
  EXPECT_LE(std::llabs(createdAt - deviceNow), 2);
}

TEST(OnvifSecurity, NoHeaderWithoutAUser) {
  const auto anonymous = onvif_utils::request::GetSystemDateAndTime();
  const auto emptyUser = onvif_utils::request::GetDeviceInformation(onvif_utils::UserData{"", "secret", 0});
  for (const auto* request : {&anonymous, &emptyUser}) {
    EXPECT_FALSE(request->HasLogin());
    EXPECT_EQ(request->Envelope(), request->ToString());
    EXPECT_EQ(request->Envelope().find("Header"), std::string::npos);
  }
}

TEST(OnvifSecurity, UtcTimeTexts) {
  struct Case {
    const char* text;
    std::int64_t seconds;
  };
  const Case cases[] = {
      {"2010-09-16T07:50:45Z", 1284623445},
      {"2010-09-16T07:50:45", 1284623445},
      {"2010-09-16T07:50:45.123Z", 1284623445},
      {"2010-09-16T09:50:45+02:00", 1284623445},
      {"2010-09-16T02:50:45-05:00", 1284623445},
      {"1970-01-01T00:00:00Z", 0},
      {"2010-13-16T07:50:45Z", -1},
      {"2010-09-16 07:50:45Z", -1},
      {"2010-09-16T07:50:45+2", -1},
      {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(onvif_utils::impl::ParseUtcTime(c.text), c.seconds) << c.text;
  EXPECT_EQ(onvif_utils::impl::FormatUtcTime(1284623445), "2010-09-16T07:50:45Z");
}

// ---------------------------------------------------------------- builders

TEST(OnvifBuilders, RequestsAgainstExpectedBodies) {
  const std::string tds = "http://www.onvif.org/ver10/device/wsdl";
  const std::string trt = "http://www.onvif.org/ver10/media/wsdl";
  const std::string media = " xmlns:trt=\"" + trt + "\" xmlns:tt=\"http://www.onvif.org/ver10/schema\"";
  struct Case {
    onvif_utils::OnvifRequest request;
    std::string action;
    std::string body;
  };
  const Case cases[] = {
      {onvif_utils::request::GetSystemDateAndTime(), tds + "/GetSystemDateAndTime",
       "<tds:GetSystemDateAndTime xmlns:tds=\"" + tds + "\"/>"},
      {onvif_utils::request::GetDeviceInformation(kLogin), tds + "/GetDeviceInformation",
       "<tds:GetDeviceInformation xmlns:tds=\"" + tds + "\"/>"},
      {onvif_utils::request::GetCapabilities(kLogin), tds + "/GetCapabilities",
       "<tds:GetCapabilities xmlns:tds=\"" + tds + "\"><tds:Category>All</tds:Category></tds:GetCapabilities>"},
      {onvif_utils::request::GetNetworkInterfaces(kLogin), tds + "/GetNetworkInterfaces",
       "<tds:GetNetworkInterfaces xmlns:tds=\"" + tds + "\"/>"},
      {onvif_utils::media::request::GetProfiles(kLogin), trt + "/GetProfiles",
       "<trt:GetProfiles xmlns:trt=\"" + trt + "\"/>"},
      {onvif_utils::media::request::GetServiceCapabilities(kLogin), trt + "/GetServiceCapabilities",
       "<trt:GetServiceCapabilities xmlns:trt=\"" + trt + "\"/>"},
      {onvif_utils::media::request::GetVideoSourceConfigurations(kLogin), trt + "/GetVideoSourceConfigurations",
       "<trt:GetVideoSourceConfigurations xmlns:trt=\"" + trt + "\"/>"},
      {onvif_utils::media::request::GetStreamUri(kLogin, "Profile_1", onvif_utils::media::StreamSetup()),
       trt + "/GetStreamUri",
       "<trt:GetStreamUri" + media +
           "><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport><tt:Protocol>RTSP</tt:Protocol>"
           "</tt:Transport></trt:StreamSetup><trt:ProfileToken>Profile_1</trt:ProfileToken></trt:GetStreamUri>"},
      {onvif_utils::media::request::GetStreamUri(kLogin, "a<b>&c", onvif_utils::media::StreamSetup{1, 1}),
       trt + "/GetStreamUri",
       "<trt:GetStreamUri" + media +
           "><trt:StreamSetup><tt:Stream>RTP-Multicast</tt:Stream><tt:Transport><tt:Protocol>TCP</tt:Protocol>"
           "</tt:Transport></trt:StreamSetup><trt:ProfileToken>a&lt;b&gt;&amp;c</trt:ProfileToken>"
           "</trt:GetStreamUri>"},
      {onvif_utils::media::request::GetSnapshotUri(kLogin, "Profile_2"), trt + "/GetSnapshotUri",
       "<trt:GetSnapshotUri" + media + "><trt:ProfileToken>Profile_2</trt:ProfileToken></trt:GetSnapshotUri>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.request.Action(), c.action);
    EXPECT_EQ(c.request.ToString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/"
              "soap-envelope\"><s:Body>" +
                  c.body + "</s:Body></s:Envelope>");
  }
}

// ----------------------------------------------------------------- parsers

TEST(OnvifParsers, SystemDateAndTime) {
  EXPECT_EQ(onvif_utils::parser::GetSystemDateAndTimeResponse(Fixture("get_system_date_and_time.xml")), 1284623445);
  const char* unreadable[] = {
      "not xml",
      "<Envelope><Body><GetSystemDateAndTimeResponse><SystemDateAndTime><LocalDateTime><Time><Hour>1</Hour>"
      "<Minute>2</Minute><Second>3</Second></Time><Date><Year>2020</Year><Month>1</Month><Day>1</Day></Date>"
      "</LocalDateTime></SystemDateAndTime></GetSystemDateAndTimeResponse></Body></Envelope>",
      "<a:SystemDateAndTime xmlns:a='x'><a:UTCDateTime><a:Time><a:Hour>25</a:Hour><a:Minute>0</a:Minute>"
      "<a:Second>0</a:Second></a:Time><a:Date><a:Year>2020</a:Year><a:Month>1</a:Month><a:Day>1</a:Day></a:Date>"
      "</a:UTCDateTime></a:SystemDateAndTime>",
      ("<SystemDateAndTime><UTCDateTime><Time><Hour>1</Hour><Minute>0</Minute><Second>0</Second></Time>"
       "<Date><Year>2020</Year><Month>1</Month></Date></UTCDateTime></SystemDateAndTime>"),
  };
  for (const char* answer : unreadable) EXPECT_EQ(onvif_utils::parser::GetSystemDateAndTimeResponse(answer), -1);
}

TEST(OnvifParsers, DeviceInformation) {
  onvif_utils::DeviceData data;
  ASSERT_TRUE(onvif_utils::parser::GetDeviceInformationResponse(Fixture("get_device_information.xml"), data));
  EXPECT_EQ(data.manufacturer, "Northwind");
  EXPECT_EQ(data.model, "NW-IPC 4 & more");
  EXPECT_EQ(data.firmwareVersion, "V5.5.0 build 180704");
  EXPECT_EQ(data.serialNumber, "NW0123456789");
  EXPECT_EQ(data.hardwareId, "88");

  // Default namespaces, no prefixes, missing elements: what is there is read.
  onvif_utils::DeviceData partial{"old", "old", "old", "old", "old"};
  ASSERT_TRUE(
      onvif_utils::parser::GetDeviceInformationResponse(Fixture("get_device_information_partial.xml"), partial));
  EXPECT_EQ(partial.manufacturer, "Northwind");
  EXPECT_EQ(partial.model, "NW-1");
  EXPECT_EQ(partial.firmwareVersion, "");
  EXPECT_EQ(partial.serialNumber, "");

  onvif_utils::DeviceData none;
  EXPECT_FALSE(onvif_utils::parser::GetDeviceInformationResponse(Fixture("fault_not_authorized.xml"), none));
  EXPECT_FALSE(onvif_utils::parser::GetDeviceInformationResponse("<unclosed", none));
}

TEST(OnvifParsers, CapabilitiesServices) {
  const auto services = onvif_utils::parser::GetCapabilitiesResponseServices(Fixture("get_capabilities.xml"));
  const std::map<std::string, std::string> expected = {
      {"Analytics", "http://192.168.1.64/onvif/Analytics"}, {"Device", "http://192.168.1.64/onvif/device_service"},
      {"DeviceIO", "http://192.168.1.64/onvif/DeviceIO"},   {"Events", "http://192.168.1.64/onvif/Events"},
      {"Media", "http://192.168.1.64/onvif/Media"},         {"PTZ", "http://192.168.1.64/onvif/PTZ"},
      {"Receiver", "http://192.168.1.64/onvif/Receiver"},   {"Recording", "http://192.168.1.64/onvif/Recording"},
      {"Replay", "http://192.168.1.64/onvif/Replay"},       {"Search", "http://192.168.1.64/onvif/SearchRecording"},
  };
  EXPECT_EQ(services, expected);
  EXPECT_TRUE(onvif_utils::parser::GetCapabilitiesResponseServices(Fixture("fault_not_authorized.xml")).empty());
  EXPECT_TRUE(onvif_utils::parser::GetCapabilitiesResponseServices("").empty());
}

// Services nested in extensions are read down to 32 levels; a device nesting
// far deeper gets no deeper reading, and no stack overflow.
TEST(OnvifParsers, CapabilitiesExtensionsNestedTooDeepAreNotRead) {
  const auto answer = [](int depth, int nests) {
    std::string xml =
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Body><GetCapabilitiesResponse>"
        "<Capabilities><tt:Media><tt:XAddr>http://h/media</tt:XAddr></tt:Media>";
    for (int i = 0; i < nests; ++i) {
      xml += "<tt:Extension>";
      if (i + 1 == depth) xml += "<tt:Search><tt:XAddr>http://h/search</tt:XAddr></tt:Search>";
    }
    for (int i = 0; i < nests; ++i) xml += "</tt:Extension>";
    return xml + "</Capabilities></GetCapabilitiesResponse></s:Body></s:Envelope>";
  };
  using Services = std::map<std::string, std::string>;
  const Services media = {{"Media", "http://h/media"}};
  Services both = media;
  both.emplace("Search", "http://h/search");
  EXPECT_EQ(onvif_utils::parser::GetCapabilitiesResponseServices(answer(32, 32)), both);
  EXPECT_EQ(onvif_utils::parser::GetCapabilitiesResponseServices(answer(33, 40)), media);
  EXPECT_EQ(onvif_utils::parser::GetCapabilitiesResponseServices(answer(200000, 200000)), media);
}

TEST(OnvifParsers, NetworkInterfaces) {
  std::vector<onvif_utils::NetworkInterfaceConfig> interfaces;
  ASSERT_TRUE(onvif_utils::parser::GetNetworkInterfacesResponse(Fixture("get_network_interfaces.xml"), interfaces));
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[0].hwAddress, "a4:14:37:00:00:01");
  EXPECT_EQ(interfaces[0].address, "169.254.7.9");
  EXPECT_EQ(interfaces[0].ipv4Manual, std::vector<std::string>{"192.168.1.64"});
  EXPECT_EQ(interfaces[0].ipv6Manual, std::vector<std::string>{"2001:db8::64"});
  EXPECT_EQ(interfaces[0].ipv6Automatic, std::vector<std::string>{"fe80::a614:37ff:fe00:1"});
  EXPECT_EQ(interfaces[1].hwAddress, "a4:14:37:00:00:02");
  EXPECT_EQ(interfaces[1].address, "");
  EXPECT_EQ(interfaces[1].ipv4FromDhcp, std::vector<std::string>{"10.0.0.23"});
  EXPECT_FALSE(onvif_utils::parser::GetNetworkInterfacesResponse(Fixture("fault_not_authorized.xml"), interfaces));
}

TEST(OnvifParsers, ProfilesWithTheirSources) {
  const auto profiles = onvif_utils::media::parser::GetProfilesResponseTokens(Fixture("get_profiles.xml"));
  ASSERT_EQ(profiles.size(), 3u);
  EXPECT_EQ(profiles[0].profile.token, "Profile_1");
  EXPECT_EQ(profiles[0].profile.name, "mainStream");
  EXPECT_EQ(profiles[0].videoSource.config.token, "VideoSourceToken");
  EXPECT_EQ(profiles[0].videoSource.config.name, "VideoSourceConfig");
  EXPECT_EQ(profiles[0].videoSource.useCount, 2);
  EXPECT_EQ(profiles[0].videoSource.sourceToken, "VideoSource_1");
  ASSERT_EQ(profiles[0].otherConfigurations.size(), 2u);
  EXPECT_EQ(profiles[0].otherConfigurations[1].token, "VideoEncoderToken_1");
  EXPECT_EQ(profiles[1].videoSource.sourceToken, "VideoSource_1");
  // A profile without a video source carries an empty source token.
  EXPECT_EQ(profiles[2].profile.token, "Profile_Audio");
  EXPECT_EQ(profiles[2].videoSource.sourceToken, "");
  EXPECT_TRUE(onvif_utils::media::parser::GetProfilesResponseTokens("<x/>").empty());
}

TEST(OnvifParsers, StreamingCapabilitiesDenyOnlyWhatTheDeviceDenies) {
  const auto denied = onvif_utils::media::parser::GetServiceCapabilitiesResponseStreamingCapabilities(
      Fixture("get_service_capabilities.xml"));
  EXPECT_TRUE(denied.rtpMulticast);
  EXPECT_FALSE(denied.rtpTcp);
  EXPECT_FALSE(denied.rtpRtspTcp);
  for (const char* silent : {"<Capabilities><StreamingCapabilities/></Capabilities>", "<Capabilities/>", "?"}) {
    const auto caps = onvif_utils::media::parser::GetServiceCapabilitiesResponseStreamingCapabilities(silent);
    EXPECT_TRUE(caps.rtpMulticast && caps.rtpTcp && caps.rtpRtspTcp) << silent;
  }
}

TEST(OnvifParsers, StreamUri) {
  const auto uri = onvif_utils::media::parser::GetStreamUriResponse(Fixture("get_stream_uri.xml"));
  EXPECT_EQ(uri.uri, "rtsp://192.168.1.64:554/Streaming/Channels/101?transportmode=unicast&profile=Profile_1");
  EXPECT_FALSE(uri.invalidAfterConnect);
  EXPECT_TRUE(uri.invalidAfterReboot);
  EXPECT_EQ(uri.timeout, 90);

  struct Case {
    const char* timeout;
    std::int64_t seconds;
  };
  constexpr std::int64_t kLongest = std::numeric_limits<std::int64_t>::max();
  const Case durations[] = {{"PT0S", 0},
                            {"PT60S", 60},
                            {"P1DT2H", 93600},
                            {"PT1.5S", 1},
                            {"", 0},
                            {"60", -1},
                            {"PT", 0},
                            {"P1H", -1},
                            // Longer than the type holds: held at its largest value.
                            {"P300000000000Y", kLongest},
                            {"-P300000000000Y", -kLongest},
                            {"PT99999999999999999999999S", kLongest},
                            {"P292471208677Y9999999999999999DT1S", kLongest},
                            {"P1Y1MT1M", 395 * 86400 + 60}};
  for (const Case& c : durations) {
    const std::string answer =
        std::string("<MediaUri><Uri>rtsp://h/</Uri><Timeout>") + c.timeout + "</Timeout></MediaUri>";
    EXPECT_EQ(onvif_utils::media::parser::GetStreamUriResponse(answer).timeout, c.seconds) << c.timeout;
  }
  EXPECT_EQ(onvif_utils::media::parser::GetStreamUriResponse("<Fault/>").uri, "");
}

TEST(OnvifParsers, CutPrefix) {
  EXPECT_EQ(onvif_utils::impl::parser::cutPrefix("tns1:VideoSource"), "VideoSource");
  EXPECT_EQ(onvif_utils::impl::parser::cutPrefix("VideoSource"), "VideoSource");
  EXPECT_EQ(onvif_utils::impl::parser::cutPrefix(""), "");
}

// ----------------------------------------------------------------- sending

TEST(OnvifSending, AnswersAndFailuresOfTheExchange) {
  HttpTestServer server;
  server.On("/ok", HttpTestReply::Text(200, "<answer/>"));
  server.On("/fault", HttpTestReply::Text(400, Fixture("fault_not_authorized.xml")));
  server.On("/fault200", HttpTestReply::Text(200, Fixture("fault_not_authorized.xml")));
  server.On("/plain401", HttpTestReply::Text(401, "denied"));
  server.On("/moved", HttpTestReply::Redirect(302, "/ok"));
  const auto request = onvif_utils::request::GetDeviceInformation(kLogin);

  EXPECT_EQ(onvif_utils::SendRequestAndGetAnswer(server.Url("/ok"), request, 5000, "Tag"), "<answer/>");
  const auto sent = server.Requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.Header("Content-Type"),
            "application/soap+xml; charset=utf-8; action=\"http://www.onvif.org/ver10/device/wsdl/"
            "GetDeviceInformation\"");
  EXPECT_NE(sent.body.find("<wsse:Username>admin</wsse:Username>"), std::string::npos);
  EXPECT_EQ(sent.body.find("secret"), std::string::npos);

  const auto raw = onvif_utils::SendRequest(server.Url("/plain401"), request, 5000);
  EXPECT_EQ(raw.status, 401);
  EXPECT_EQ(raw.body, "denied");

  struct Case {
    std::string path;
    std::string message;
  };
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  const Case failures[] = {
      {"/fault", "Tag: HTTP 400 from " + base + "/fault: Sender not Authorized (ter:NotAuthorized)"},
      {"/fault200", "Tag: HTTP 200 from " + base + "/fault200: Sender not Authorized (ter:NotAuthorized)"},
      {"/plain401", "Tag: HTTP 401 from " + base + "/plain401"},
      // A redirect is not followed: the login stays with the address it was sent to.
      {"/moved", "Tag: HTTP 302 from " + base + "/moved"},
  };
  for (const Case& c : failures) {
    EXPECT_EQ(ErrorOf([&] { onvif_utils::SendRequestAndGetAnswer(server.Url(c.path), request, 5000, "Tag"); }),
              c.message);
  }
  EXPECT_EQ(server.Requests().size(), 6u);
}

TEST(OnvifSending, NoAnswerIsARuntimeErrorWithoutThePassword) {
  const test_support::RefusedPort refused;
  const std::string url = "http://admin:Secret1@127.0.0.1:" + std::to_string(refused.Port()) + "/onvif/device_service";
  const std::string message = ErrorOf(
      [&] { onvif_utils::SendRequestAndGetAnswer(url, onvif_utils::request::GetSystemDateAndTime(), 5000, "Tag"); });
  EXPECT_EQ(message.rfind("Tag: no answer from http://admin@127.0.0.1:", 0), 0u) << message;
  EXPECT_EQ(message.find("Secret1"), std::string::npos);
}

TEST(OnvifSending, HttpsToACameraChecksNoCertificateUnlessStrict) {
  test_support::EnvGuard caFile("KORVANE_OPENSSL_CA_FILE", std::nullopt);
  test_support::EnvGuard suppress("KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION", std::nullopt);
  HttpTestServer server(true);
  server.On("/ok", HttpTestReply::Text(200, "<answer/>"));
  const auto request = onvif_utils::request::GetSystemDateAndTime();
  {
    test_support::EnvGuard strict("KORVANE_OPENSSL_STRICT_CA_VERIFICATION", std::nullopt);
    EXPECT_EQ(onvif_utils::SendRequestAndGetAnswer(server.Url("/ok"), request, 5000, "Tag"), "<answer/>");
  }
  test_support::EnvGuard strict("KORVANE_OPENSSL_STRICT_CA_VERIFICATION", std::string("1"));
  EXPECT_NE(ErrorOf([&] { onvif_utils::SendRequestAndGetAnswer(server.Url("/ok"), request, 5000, "Tag"); }), "");
}

TEST(OnvifSending, FixServiceUrlMovesOnlyAddressesOnAnotherHost) {
  const utils::Url device("https://127.0.0.1:8443/onvif/device_service", true);
  struct Case {
    const char* announced;
    const char* fixed;
  };
  const Case cases[] = {
      {"http://192.168.1.64/onvif/Media", "https://127.0.0.1:8443/onvif/Media"},
      {"http://user:pw@10.1.1.1:8080/onvif/Events?x=1#f", "https://127.0.0.1:8443/onvif/Events?x=1#f"},
      {"https://127.0.0.1:8443/onvif/PTZ", "https://127.0.0.1:8443/onvif/PTZ"},
      // the host reached, with a port or scheme of its own: as announced
      {"http://127.0.0.1:8080/onvif/Events", "http://127.0.0.1:8080/onvif/Events"},
      {"https://127.0.0.1:9443/onvif/Media?x=1", "https://127.0.0.1:9443/onvif/Media?x=1"},
      {"http://127.0.0.1/onvif/subscription?id=7", "http://127.0.0.1/onvif/subscription?id=7"},
      {"not a url", "not a url"},
  };
  for (const Case& c : cases) EXPECT_EQ(onvif_utils::FixServiceUrl(c.announced, device), c.fixed) << c.announced;
  EXPECT_EQ(onvif_utils::FixServiceUrl("http://10.0.0.2/media", utils::Url("http://127.0.0.1/x", true)),
            "http://127.0.0.1/media");
  const utils::Url named("http://Cam.Example:8000/onvif/device_service", true);
  EXPECT_EQ(onvif_utils::FixServiceUrl("https://cam.example:8443/events", named), "https://cam.example:8443/events");
  EXPECT_EQ(onvif_utils::FixServiceUrl("https://cam2.example:8443/events", named), "http://Cam.Example:8000/events");
}

TEST(OnvifSending, TimeDeltaAndServiceUrlFromTheFakeDevice) {
  FakeOnvifDevice device;
  device.SetLogin("admin", "secret");
  device.SetClockOffset(10);
  device.SetAnnouncedHost("127.0.0.2");
  const onvif_utils::OnvifConnectParams params{"admin", "secret", device.DeviceServiceUrl()};

  const std::int64_t before = utils::GetLocalTimeInMs() / 1000;
  std::int64_t offset = 0;
  ASSERT_TRUE(onvif_utils::GetOnvifTimeDelta(params, offset, 5000));
  const std::int64_t after = utils::GetLocalTimeInMs() / 1000;
  EXPECT_GE(offset, 10);
  EXPECT_LE(offset, 10 + (after - before));

  const std::string base = "http://127.0.0.1:" + std::to_string(device.Port());
  EXPECT_EQ(onvif_utils::GetOnvifServiceUrl(params, offset, "Events", 5000), base + "/onvif/event_service");
  EXPECT_EQ(onvif_utils::GetOnvifServiceUrl(params, offset, "Imaging", 5000), "");
  const onvif_utils::OnvifConnectParams wrong{"admin", "wrong", device.DeviceServiceUrl()};
  EXPECT_EQ(onvif_utils::GetOnvifServiceUrl(wrong, offset, "Events", 5000), "");

  // A device that wants the login for its clock is asked again with it.
  device.RequireLogin("GetSystemDateAndTime", true);
  device.SetClockOffset(0);
  device.ClearCalls();
  ASSERT_TRUE(onvif_utils::GetOnvifTimeDelta(params, offset, 5000));
  const auto calls = device.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].authenticated);
  EXPECT_TRUE(calls[1].authenticated);
  EXPECT_FALSE(onvif_utils::GetOnvifTimeDelta(wrong, offset, 5000));
}

}  // namespace

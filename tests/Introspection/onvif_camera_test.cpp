// The ONVIF camera probe against the fake device.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "introspection/custom_updater.h"
#include "introspection/factory.h"
#include "introspection/onvif/camera_updater.h"
#include "introspection/onvif/probe_requests.h"
#include "onvif_test_support.h"
#include "platform/vscore/utils/clock.h"
#include "refused_port.h"

namespace introspection {
namespace onvif {
namespace {

using test_support::FakeOnvifDevice;
using test_support::LogCapture;
using testing::ConnectParams;
using testing::ProbeProblems;
using Lines = std::vector<std::string>;

// A template updater such as the general page hands over from its catalogue.
std::shared_ptr<introspection::CameraUpdater> PreviousUpdater() {
  CameraDescription description;
  description.urls.main = "rtsp://cam/previous";
  return MakeCustomIntrospector(description, {});
}

class OnvifCameraProbe : public ::testing::Test {
 protected:
  OnvifCameraProbe() { device_.SetLogin("admin", "secret"); }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(device_.Port()); }
  std::string Port() const { return std::to_string(device_.Port()); }
  utils::StringPairList Params(const std::string& channel = "none") const {
    return ConnectParams(device_, "admin", "secret", channel);
  }
  int Count(const std::string& operation) const {
    int n = 0;
    for (const auto& name : device_.Operations()) n += name == operation;
    return n;
  }

  FakeOnvifDevice device_;
};

TEST_F(OnvifCameraProbe, ResultsAndTheirLogLines) {
  const std::string device = "http://127.0.0.1:PORT/onvif/device_service";
  const std::string media = "http://127.0.0.1:PORT/onvif/media_service";
  struct Case {
    const char* name;
    std::function<void(FakeOnvifDevice&)> setup;
    std::string channel;
    std::string password;
    UpdateResult result;
    Lines problems;
    std::function<void(const FakeOnvifDevice&, const CameraUpdater&)> check = nullptr;
  };
  const Case cases[] = {
      {"ok", [](FakeOnvifDevice&) {}, "none", "secret", kOk, {}},
      {"wrong password",
       [](FakeOnvifDevice&) {},
       "none",
       "wrong",
       kAuthorizationFailed,
       {"E GetDeviceInformation: HTTP 400 from " + device + ": Sender not authorized (ter:NotAuthorized)",
        "E Incorrect login or password to onvif service, or onvif service is not available"}},
      {"no media service",
       [](FakeOnvifDevice& d) {
         d.SetServices({"PTZ", "Events"});
       },
       "none",
       "secret",
       kNotSupported,
       {"E Device does not support service: Media"}},
      {"profiles fail",
       [](FakeOnvifDevice& d) { d.SetOperation("Media", "GetProfiles", FakeOnvifDevice::Fails()); },
       "none",
       "secret",
       kNotSupported,
       {"E GetProfiles: HTTP 500 from " + media + ": failed on purpose (ter:Action)",
        "E Can't get onvif media profiles"}},
      {"no profiles",
       [](FakeOnvifDevice& d) { d.SetProfiles({}); },
       "none",
       "secret",
       kNotSupported,
       {"E No available video sources", "E Can't get onvif media profiles"}},
      {"channel past the sources",
       [](FakeOnvifDevice&) {},
       "1",
       "secret",
       kNotSupported,
       {"E Wrong channel number = 1; sources size = 1"}},
      {"negative channel",
       [](FakeOnvifDevice&) {},
       "-1",
       "secret",
       kNotSupported,
       {"E Wrong channel number = -1; sources size = 1"}},
      {"RTP over RTSP over TCP denied",
       [](FakeOnvifDevice& d) { d.SetStreamingCapabilities("RTP_TCP=\"true\" RTP_RTSP_TCP=\"false\""); },
       "none",
       "secret",
       kNotSupported,
       {"E No available video urls", "E Can't get device video urls"},
       [](const FakeOnvifDevice& d, const CameraUpdater&) {
         const auto asked = d.Operations();
         EXPECT_EQ(std::count(asked.begin(), asked.end(), "GetStreamUri"), 0);
       }},
      {"every stream URI fails",
       [](FakeOnvifDevice& d) { d.SetOperation("Media", "GetStreamUri", FakeOnvifDevice::Fails()); },
       "0",
       "secret",
       kNotSupported,
       {"E GetStreamUri: HTTP 500 from " + media + ": failed on purpose (ter:Action)",
        "E GetStreamUri: HTTP 500 from " + media + ": failed on purpose (ter:Action)", "E No available video urls",
        "E Can't get device video urls"}},
      {"capabilities fail",
       [](FakeOnvifDevice& d) { d.SetOperation("Media", "GetServiceCapabilities", FakeOnvifDevice::Fails()); },
       "none",
       "secret",
       kOk,
       {"W GetServiceCapabilities: HTTP 500 from " + media + ": failed on purpose (ter:Action)"}},
      {"snapshot fails",
       [](FakeOnvifDevice& d) { d.SetOperation("Media", "GetSnapshotUri", FakeOnvifDevice::Fails()); },
       "none",
       "secret",
       kOk,
       {"W GetSnapshotUri: HTTP 500 from " + media + ": failed on purpose (ter:Action)"},
       [](const FakeOnvifDevice&, const CameraUpdater& u) { EXPECT_EQ(u.GetDeviceInfo()->urls.preview, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOnvifDevice fake;
    fake.SetLogin("admin", "secret");
    c.setup(fake);
    LogCapture capture;
    CameraUpdater updater(false, nullptr);
    EXPECT_EQ(updater.Update(ConnectParams(fake, "admin", c.password, c.channel)), c.result);
    Lines expected;
    for (std::string line : c.problems) {
      for (auto at = line.find("PORT"); at != std::string::npos; at = line.find("PORT")) {
        line.replace(at, 4, std::to_string(fake.Port()));
      }
      expected.push_back(line);
    }
    EXPECT_EQ(ProbeProblems(capture), expected);
    if (c.check) c.check(fake, updater);
    EXPECT_EQ(updater.GetDeviceInfo().IsSet(), c.result == kOk);
    EXPECT_EQ(updater.GetDeviceData().IsSet(), c.result == kOk);
  }
}

TEST_F(OnvifCameraProbe, DeviceThatDoesNotAnswerIsUnavailable) {
  const test_support::RefusedPort refused;
  utils::StringPairList params = Params();
  params.SetValue("http_port", std::to_string(refused.Port()));
  const std::string url = "http://127.0.0.1:" + std::to_string(refused.Port()) + "/onvif/device_service";
  LogCapture capture;
  CameraUpdater updater(false, nullptr);
  EXPECT_EQ(updater.Update(params), kServiceUnavailable);
  const std::string failed = "E GetSystemDateAndTime: no answer from " + url + " (HTTP engine error 3)";
  EXPECT_EQ(ProbeProblems(capture), (Lines{failed, failed, "E ONVIF service not available: " + url}));
}

TEST_F(OnvifCameraProbe, EmptyHostEndsAtOnceWithoutALine) {
  utils::StringPairList params = Params();
  params.SetValue("host", "");
  LogCapture capture;
  CameraUpdater updater(false, nullptr);
  EXPECT_EQ(updater.Update(params), kServiceUnavailable);
  EXPECT_TRUE(capture.Records().empty());
  EXPECT_TRUE(device_.Calls().empty());
}

TEST_F(OnvifCameraProbe, SpecifiedServiceUrlIsLoggedWithoutItsPassword) {
  LogCapture capture;
  CameraUpdater updater(false, nullptr);
  updater.SpecifyServiceUrl(device_.DeviceServiceUrl());
  EXPECT_TRUE(ProbeProblems(capture).empty());
  updater.SpecifyServiceUrl("http://admin:Secret1@cam era/onvif/device_service");
  const Lines problems = ProbeProblems(capture);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind("E service url is invalid: http://admin", 0), 0u) << problems[0];
  EXPECT_EQ(problems[0].find("Secret1"), std::string::npos) << problems[0];
}

TEST_F(OnvifCameraProbe, DescriptionOfAOneSourceCamera) {
  CameraUpdater updater(false, nullptr);
  ASSERT_EQ(updater.Update(Params()), kOk);
  const auto d = updater.GetDeviceInfo();
  ASSERT_TRUE(d.IsSet());
  EXPECT_EQ(d->name, "Acme - Cam100 / SN0001");
  EXPECT_EQ(d->info.manufacturer, "Acme");
  EXPECT_EQ(d->info.model, "Cam100");
  EXPECT_EQ(d->info.firmware_version, "1.2.3");
  EXPECT_EQ(d->info.serial_number, "SN0001");
  EXPECT_EQ(d->info.hardware_id, "HW-7");
  EXPECT_EQ(d->info.hardware_address, "00:11:22:33:44:55");
  EXPECT_EQ(d->urls.main, "rtsp://admin:secret@127.0.0.1:554/profile1");
  EXPECT_EQ(d->urls.medium, "rtsp://admin:secret@127.0.0.1:554/profile2");
  EXPECT_EQ(d->urls.low, "");
  EXPECT_EQ(d->urls.preview, "http://admin:secret@127.0.0.1:" + Port() + "/snapshot/profile1.jpg");
  EXPECT_EQ(d->transport, kUnset);
  EXPECT_EQ(d->ptz, "onvif-ptz://admin:secret@127.0.0.1:" + Port());
  EXPECT_EQ(d->audio, "");
  EXPECT_EQ(d->md, "onvif?port=" + Port());
  EXPECT_EQ(d->custom_device_info, "onvif?port=" + Port());
  EXPECT_EQ(d->video_source, "source1");
  // Without "channel" no source is chosen, so the archive has no stream map.
  EXPECT_EQ(d->archive, "onvif://admin:secret@127.0.0.1:" + Port() + "?fix_timezone=false");
  EXPECT_EQ(updater.AvailableParameters(), (std::set<std::string>{"host", "http_port", "username", "password"}));
  const auto data = updater.GetDeviceData();
  ASSERT_TRUE(data.IsSet());
  EXPECT_EQ(data->serialNumber, "SN0001");
  EXPECT_EQ(device_.Operations(),
            (Lines{"GetSystemDateAndTime", "GetDeviceInformation", "GetCapabilities", "GetNetworkInterfaces",
                   "GetProfiles", "GetServiceCapabilities", "GetStreamUri", "GetStreamUri", "GetSnapshotUri"}));
}

TEST_F(OnvifCameraProbe, ServicesDecideTheInternalAddresses) {
  // Without Events no motion source; without Search no archive.
  device_.SetServices({"Media", "PTZ", "Recording", "Replay"});
  CameraUpdater updater(false, nullptr);
  ASSERT_EQ(updater.Update(Params("0")), kOk);
  EXPECT_EQ(updater.GetDeviceInfo()->md, "");
  EXPECT_EQ(updater.GetDeviceInfo()->archive, "");

  // With a chosen source the archive maps the device id to it, first.
  device_.SetServices({"Media", "Events", "Recording", "Replay", "Search"});
  ASSERT_EQ(updater.Update(Params("0")), kOk);
  EXPECT_EQ(updater.GetDeviceInfo()->md, "onvif?source=source1&port=" + Port());
  EXPECT_EQ(updater.GetDeviceInfo()->ptz, "");
  EXPECT_EQ(updater.GetDeviceInfo()->archive,
            "onvif://admin:secret@127.0.0.1:" + Port() + "?stream_map=7=source1;&fix_timezone=false");
}

TEST_F(OnvifCameraProbe, HttpsCarriesTheFlagInEveryInternalAddress) {
  FakeOnvifDevice tls(true);
  CameraUpdater updater(false, nullptr);
  ASSERT_EQ(updater.Update(ConnectParams(tls, "", "", "0")), kOk);
  const std::string port = std::to_string(tls.Port());
  const auto d = updater.GetDeviceInfo();
  EXPECT_EQ(d->urls.main, "rtsp://127.0.0.1:554/profile1");
  EXPECT_EQ(d->ptz, "onvif-ptz://127.0.0.1:" + port + "?https=1");
  EXPECT_EQ(d->md, "onvif?source=source1&port=" + port + "&https=1");
  EXPECT_EQ(d->custom_device_info, "onvif?port=" + port + "&https=1");
  EXPECT_EQ(d->archive, "onvif://127.0.0.1:" + port + "?stream_map=7=source1;&https=1&fix_timezone=false");
  EXPECT_FALSE(tls.Calls().front().authenticated);
}

TEST_F(OnvifCameraProbe, DeviceTokensAreEscapedInTheAddresses) {
  device_.SetProfiles(FakeOnvifDevice::ProfilesOf({"a&b=c"}));
  CameraUpdater updater(false, nullptr);
  ASSERT_EQ(updater.Update(Params("0")), kOk);
  const auto d = updater.GetDeviceInfo();
  EXPECT_EQ(d->md, "onvif?source=a%26b%3Dc&port=" + Port());
  EXPECT_EQ(d->video_source, "a&b=c");
  EXPECT_EQ(d->archive, "onvif://admin:secret@127.0.0.1:" + Port() + "?stream_map=7=a%26b%3Dc;&fix_timezone=false");
}

TEST_F(OnvifCameraProbe, LoginWithReservedCharactersIsUnescapedOnce) {
  device_.SetLogin("ad:min", "p@ss:w%rd");
  CameraUpdater updater(false, nullptr);
  ASSERT_EQ(updater.Update(ConnectParams(device_, "ad:min", "p@ss:w%rd", "0")), kOk);
  const auto d = updater.GetDeviceInfo();
  EXPECT_EQ(d->urls.main, "rtsp://ad%3Amin:p%40ss%3Aw%25rd@127.0.0.1:554/profile1");
  EXPECT_EQ(d->archive,
            "onvif://ad%3Amin:p%40ss%3Aw%25rd@127.0.0.1:" + Port() + "?stream_map=7=source1;&fix_timezone=false");
  for (const auto& call : device_.Calls()) {
    if (call.operation != "GetSystemDateAndTime") {
      EXPECT_TRUE(call.authenticated) << call.operation;
    }
  }
}

TEST_F(OnvifCameraProbe, ClockOffsetOfADeviceBehind) {
  device_.SetClockOffset(10);
  onvif_utils::UserData login{"admin", "secret", 0};
  const std::int64_t before = utils::GetLocalTimeInMs() / 1000;
  ASSERT_TRUE(OnvifGetSystemTime(device_.DeviceServiceUrl(), login));
  const std::int64_t after = utils::GetLocalTimeInMs() / 1000;
  // 10, unless the second turned while the request ran.
  EXPECT_GE(login.timeOffset, 10);
  EXPECT_LE(login.timeOffset, 10 + (after - before));

  // The probe's later requests are created in the device's time.
  CameraUpdater updater(false, nullptr);
  EXPECT_EQ(updater.Update(Params()), kOk);
}

TEST_F(OnvifCameraProbe, ClockIsAskedAgainWithTheLogin) {
  device_.RequireLogin("GetSystemDateAndTime", true);
  LogCapture capture;
  CameraUpdater updater(false, nullptr);
  EXPECT_EQ(updater.Update(Params()), kOk);
  EXPECT_EQ(ProbeProblems(capture), (Lines{"E GetSystemDateAndTime: HTTP 400 from " + device_.DeviceServiceUrl() +
                                           ": Sender not authorized (ter:NotAuthorized)"}));
  const auto calls = device_.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_FALSE(calls[0].authenticated);
  EXPECT_EQ(calls[1].operation, "GetSystemDateAndTime");
  EXPECT_TRUE(calls[1].authenticated);
}

TEST_F(OnvifCameraProbe, ServiceUrlsMoveToTheReachedHost) {
  device_.SetAnnouncedHost("127.0.0.2");
  LogCapture capture;
  CameraUpdater updater(false, nullptr);
  EXPECT_EQ(updater.Update(Params()), kOk);
  const std::string announced = "http://127.0.0.2:" + Port();
  Lines changed;
  for (const auto& line : ProbeProblems(capture)) {
    if (line.rfind("W Service url changed: [", 0) == 0) changed.push_back(line);
  }
  ASSERT_EQ(changed.size(), 7u);
  EXPECT_EQ(changed[0], "W Service url changed: [Device]: " + announced + "/onvif/device_service -> " + Base() +
                            "/onvif/device_service");
  EXPECT_NE(std::find(changed.begin(), changed.end(),
                      "W Service url changed: [Media]: " + announced + "/onvif/media_service -> " + Base() +
                          "/onvif/media_service"),
            changed.end());
  for (const auto& call : device_.Calls()) {
    if (call.service == "Media") {
      EXPECT_EQ(call.path, "/onvif/media_service");
    }
  }
}

TEST_F(OnvifCameraProbe, HardwareAddressOfTheInterfaceThatCarriesTheHost) {
  using Interface = FakeOnvifDevice::Interface;
  struct Case {
    std::vector<Interface> interfaces;
    const char* address;
  };
  const Case cases[] = {
      {{{"aa:00:00:00:00:01", {"192.168.1.64"}, ""}, {"aa:00:00:00:00:02", {"10.0.0.2", "127.0.0.1"}, ""}},
       "aa:00:00:00:00:02"},
      {{{"aa:00:00:00:00:01", {"192.168.1.64"}, ""}, {"aa:00:00:00:00:02", {}, "127.0.0.1"}}, "aa:00:00:00:00:02"},
      {{{"aa:00:00:00:00:01", {"192.168.1.64"}, ""}, {"aa:00:00:00:00:02", {"10.0.0.2"}, ""}}, "aa:00:00:00:00:01"},
      // An interface without an address of its own does not count.
      {{{"aa:00:00:00:00:01", {}, ""}, {"", {"127.0.0.1"}, ""}}, "aa:00:00:00:00:01"},
      {{{"aa:00:00:00:00:03", {"10.9.9.9"}, ""}}, "aa:00:00:00:00:03"},
  };
  for (const Case& c : cases) {
    device_.SetInterfaces(c.interfaces);
    CameraUpdater updater(false, nullptr);
    ASSERT_EQ(updater.Update(Params()), kOk);
    EXPECT_EQ(updater.GetDeviceInfo()->info.hardware_address, c.address);
  }

  // No interface at all leaves the probe successful without an address.
  device_.SetInterfaces({});
  CameraUpdater updater(false, nullptr);
  ASSERT_EQ(updater.Update(Params()), kOk);
  EXPECT_EQ(updater.GetDeviceInfo()->info.hardware_address, "");
}

// The log file takes debug and up (mask 62): a probe puts none of the
// device's SOAP replies there.
TEST_F(OnvifCameraProbe, TheLogFileGetsNoSoapReplies) {
  LogCapture debugAndUp(62);
  CameraUpdater updater(false, nullptr);
  ASSERT_EQ(updater.Update(Params()), kOk);
  for (const std::string& message : debugAndUp.Messages()) {
    EXPECT_EQ(message.find("Envelope"), std::string::npos) << message;
    EXPECT_EQ(message.find("<?xml"), std::string::npos) << message;
  }
}

TEST_F(OnvifCameraProbe, ProfilesAreGroupedBySource) {
  device_.SetProfiles(FakeOnvifDevice::ProfilesOf({"A", "B", "A"}));
  ProfileTable table;
  onvif_utils::UserData login{"admin", "secret", 0};
  ASSERT_TRUE(OnvifGetProfiles(device_.Server().Url("/onvif/media_service"), login, table));
  ASSERT_EQ(table.size(), 2u);
  ASSERT_EQ(table["A"].size(), 2u);
  EXPECT_EQ(table["A"][0].profile.token, "profile1");
  EXPECT_EQ(table["A"][1].profile.token, "profile3");
  EXPECT_EQ(table["B"][0].profile.token, "profile2");
  EXPECT_EQ(SourceTokenAt(table, 0), "A");
  EXPECT_EQ(SourceTokenAt(table, 1), "B");
  EXPECT_EQ(SourceTokenAt(table, 2), "");

  // Without "channel" the first source is described and no PTZ is offered.
  CameraUpdater updater(false, nullptr);
  ASSERT_EQ(updater.Update(Params()), kOk);
  const auto d = updater.GetDeviceInfo();
  EXPECT_EQ(d->urls.main, "rtsp://admin:secret@127.0.0.1:554/profile1");
  EXPECT_EQ(d->urls.medium, "rtsp://admin:secret@127.0.0.1:554/profile3");
  EXPECT_EQ(d->video_source, "A");
  EXPECT_EQ(d->md, "onvif?port=" + Port());
  EXPECT_EQ(d->ptz, "");
  EXPECT_EQ(updater.AvailableParameters().count("channel"), 1u);

  ASSERT_EQ(updater.Update(Params("1")), kOk);
  EXPECT_EQ(updater.GetDeviceInfo()->urls.main, "rtsp://admin:secret@127.0.0.1:554/profile2");
  EXPECT_EQ(updater.GetDeviceInfo()->urls.medium, "");
  EXPECT_EQ(updater.GetDeviceInfo()->md, "onvif?source=B&port=" + Port());
}

TEST_F(OnvifCameraProbe, AtMostThreeStreamsAndEmptyUrisKeepTheirPlace) {
  auto profiles = FakeOnvifDevice::ProfilesOf({"A", "A", "A", "A"});
  profiles[1].uri = "";
  profiles[0].timeout = "PT60S";
  profiles[0].invalidAfterConnect = true;
  profiles[2].invalidAfterReboot = true;
  device_.SetProfiles(profiles);
  LogCapture capture;
  CameraUpdater updater(false, nullptr);
  ASSERT_EQ(updater.Update(Params()), kOk);
  EXPECT_EQ(Count("GetStreamUri"), 4);
  const auto d = updater.GetDeviceInfo();
  EXPECT_EQ(d->urls.main, "rtsp://admin:secret@127.0.0.1:554/profile1");
  EXPECT_EQ(d->urls.medium, "");
  EXPECT_EQ(d->urls.low, "rtsp://admin:secret@127.0.0.1:554/profile3");
  EXPECT_EQ(ProbeProblems(capture),
            (Lines{"W uri rtsp://127.0.0.1:554/profile1 timeout is not empty = 60",
                   "W uri rtsp://127.0.0.1:554/profile1 is invalidAfterConnect",
                   "W uri rtsp://127.0.0.1:554/profile3 is invalidAfterReboot",
                   "W snapshot uri http://127.0.0.1:" + Port() + "/snapshot/profile1.jpg timeout is not empty = 60",
                   "W snapshot uri http://127.0.0.1:" + Port() + "/snapshot/profile1.jpg is invalidAfterConnect"}));
}

TEST_F(OnvifCameraProbe, CancelAtAHeldStreamUriIsFinal) {
  const auto gate = device_.Hold("Media", "GetStreamUri");
  CameraUpdater updater(false, nullptr);
  UpdateResult result = kOk;
  std::thread probe([&] { result = updater.Update(Params()); });
  ASSERT_TRUE(gate->WaitReached());
  updater.Cancel();
  gate->Open();
  probe.join();
  EXPECT_EQ(result, kCancelled);
  EXPECT_EQ(Count("GetStreamUri"), 1);
  EXPECT_FALSE(updater.GetDeviceInfo().IsSet());

  device_.ClearCalls();
  EXPECT_EQ(updater.Update(Params()), kCancelled);
  EXPECT_TRUE(device_.Calls().empty());
}

TEST_F(OnvifCameraProbe, FastUpdateFollowsTheParametersOnlyWithTheHint) {
  // Hint off: nothing to serve it, even after a probe.
  CameraUpdater plain(false, PreviousUpdater());
  EXPECT_EQ(plain.FastUpdate(Params()), kOk);
  EXPECT_FALSE(plain.GetDeviceInfo().IsSet());
  ASSERT_EQ(plain.Update(Params()), kOk);
  utils::StringPairList moved = Params();
  moved.SetValue("host", "10.1.2.3");
  EXPECT_EQ(plain.FastUpdate(moved), kOk);
  EXPECT_EQ(plain.GetDeviceInfo()->urls.main, "rtsp://admin:secret@127.0.0.1:554/profile1");

  // Hint on: the previous updater serves until a probe succeeds.
  CameraUpdater hinted(true, PreviousUpdater());
  EXPECT_EQ(hinted.FastUpdate(moved), kOk);
  ASSERT_TRUE(hinted.GetDeviceInfo().IsSet());
  EXPECT_EQ(hinted.GetDeviceInfo()->urls.main, "rtsp://admin:secret@10.1.2.3/previous");

  ASSERT_EQ(hinted.Update(Params()), kOk);
  device_.ClearCalls();
  moved.AddValue("port", "8554");
  EXPECT_EQ(hinted.FastUpdate(moved), kOk);
  const auto d = hinted.GetDeviceInfo();
  EXPECT_EQ(d->urls.main, "rtsp://admin:secret@10.1.2.3:8554/profile1");
  EXPECT_EQ(d->urls.medium, "rtsp://admin:secret@10.1.2.3:8554/profile2");
  EXPECT_EQ(d->ptz, "onvif-ptz://admin:secret@10.1.2.3:" + Port());
  EXPECT_TRUE(device_.Calls().empty());

  // A failing probe keeps the inner updater; a cancelled updater still serves.
  device_.SetServices({});
  EXPECT_EQ(hinted.Update(Params()), kNotSupported);
  EXPECT_FALSE(hinted.GetDeviceInfo().IsSet());
  hinted.Cancel();
  EXPECT_EQ(hinted.FastUpdate(moved), kOk);
  EXPECT_EQ(hinted.GetDeviceInfo()->urls.main, "rtsp://admin:secret@10.1.2.3:8554/profile1");
}

// The stream and snapshot addresses the device gives keep their scheme, port,
// path and query through every later edit: the host follows, and the login
// is put in. A port given by hand moves only the main stream and what shares
// its port.
TEST_F(OnvifCameraProbe, TheDevicesAddressesKeepTheirPortsThroughEdits) {
  std::vector<FakeOnvifDevice::Profile> profiles = FakeOnvifDevice::ProfilesOf({"source1", "source1"});
  profiles[0].uri = "rtsp://127.0.0.1:8554/cam?stream=main";
  profiles[1].uri = "rtsp://127.0.0.1:10554/sub";
  device_.SetProfiles(profiles);
  CameraUpdater updater(true, PreviousUpdater());
  ASSERT_EQ(updater.Update(Params()), kOk);

  struct Case {
    const char* name;
    std::string host;
    std::string user;
    std::string port;
    std::string mainPort;
  };
  const Case cases[] = {{"as probed", "127.0.0.1", "admin", "", "8554"},
                        {"another host and user", "10.1.2.3", "viewer", "", "8554"},
                        {"a port by hand", "127.0.0.1", "admin", "9554", "9554"}};
  for (const Case& c : cases) {
    utils::StringPairList params = ConnectParams(device_, c.user, "secret");
    params.SetValue("host", c.host);
    if (!c.port.empty()) params.AddValue("port", c.port);
    ASSERT_EQ(updater.FastUpdate(params), kOk) << c.name;
    const auto d = updater.GetDeviceInfo();
    ASSERT_TRUE(d.IsSet()) << c.name;
    const std::string authority = c.user + ":secret@" + c.host;
    EXPECT_EQ(d->urls.main, "rtsp://" + authority + ":" + c.mainPort + "/cam?stream=main") << c.name;
    EXPECT_EQ(d->urls.medium, "rtsp://" + authority + ":10554/sub") << c.name;
    EXPECT_EQ(d->urls.preview, "http://" + authority + ":" + Port() + "/snapshot/profile1.jpg") << c.name;
  }
}

TEST_F(OnvifCameraProbe, FactoryWithBothSourcesProbesThroughOnvif) {
  const Factory factory({{Factory::kJsonList, {}}, {Factory::kOnvif, {{"fastUpdateHint", "true"}}}});
  ASSERT_FALSE(factory.CameraManufacturers().empty());
  EXPECT_EQ(factory.CameraManufacturers().front(), "<ONVIF>");
  const auto updater = factory.CameraUpdater("<ONVIF>", "", nullptr);
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ(updater->Update(Params()), kOk);
  EXPECT_EQ(updater->GetDeviceInfo()->name, "Acme - Cam100 / SN0001");
  const auto dvr = factory.DvrUpdater("<ONVIF>", "", nullptr);
  ASSERT_NE(dvr, nullptr);
  EXPECT_EQ(dvr->Update(Params()), kOk);
}

}  // namespace
}  // namespace onvif
}  // namespace introspection

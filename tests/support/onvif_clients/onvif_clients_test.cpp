// Two ONVIF client libraries from npm, installed by scripts/setup, talk to the
// fake ONVIF device and the WS-Discovery responder on 127.0.0.1: what they
// make of the fake is what they would make of a camera.
#include <gtest/gtest.h>
#include <json/json.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_onvif_device.h"
#include "fake_onvif_events.h"
#include "process.h"

namespace {

using test_support::FakeOnvifDevice;
using test_support::FakeOnvifEvents;
using test_support::FakeWsDiscoveryResponder;

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "s3cret";
constexpr const char* kMotionTopic = "tns1:RuleEngine/CellMotionDetector/Motion";

std::string NodeModules() { return std::string(TROVIX_TOOLS_DIR) + "/node_modules"; }

class OnvifClients : public ::testing::Test {
 protected:
  // The login set here is the one RunClient hands to the client on its command line, so both must
  // come from the same constants. The endpoint of the discovery match is kept because the tests
  // compare it with the urn each client reports.
  OnvifClients() {
    device_.SetLogin(kUser, kPassword);
    device_.SetIdentity({"Acme", "Cam100", "1.2.3", "SN0001", "HW-7"});
    FakeWsDiscoveryResponder::Match match = FakeWsDiscoveryResponder::MatchOf(device_, "Gate");
    endpoint_ = match.endpoint;
    responder_.SetMatches({match});
  }

  // Runs the client, and once it has subscribed, the camera sees motion: the
  // notification is queued for that subscription alone.
  Json::Value RunClientThatSeesMotion(const std::string& client) {
    // The client runs on a thread of its own because RunClient returns only once the program has
    // ended, while this thread has to act in the middle of that run. std::launch::async is needed:
    // a deferred call would not start before get(), so the wait below would pass its 60 seconds
    // with no client running.
    std::future<Json::Value> seen = std::async(std::launch::async, [this, client] { return RunClient(client); });
    // A time-out is noted but does not leave the method, so the client's result is still collected
    // below and its own errors can be reported.
    EXPECT_TRUE(events_.WaitForCount("CreatePullPointSubscription", 1, std::chrono::seconds(60)));
    // Pushed only after the wait, since a notification sent before the subscription exists would
    // have no queue to go to.
    events_.Push(
        {kMotionTopic, "Changed", {{"VideoSourceConfigurationToken", "vsc-source1"}}, {{"IsMotion", "true"}}, {}});
    return seen.get();
  }

  // Runs the npm client ("onvif" or "node-onvif"): what it saw.
  Json::Value RunClient(const std::string& client) {
    // A missing package fails the test and gives a null value. The tests assert isObject() on the
    // result, so they stop there instead of failing at each field.
    if (::access((NodeModules() + "/" + client + "/package.json").c_str(), R_OK) != 0) {
      ADD_FAILURE() << "the npm client " << client << " is missing in " << NodeModules() << " (run scripts/setup)";
      return Json::Value();
    }
    // The script gets its arguments by position: client name, module folder, device address, user,
    // password, discovery port. Its standard output is parsed as JSON below, while its standard
    // error is kept apart and shown when the exit is not a clean 0.
    const test_support::ProcessResult run = test_support::RunProcess(
        TROVIX_NODE, {TROVIX_ONVIF_CLIENTS_SCRIPT, client, NodeModules(), device_.DeviceServiceUrl(), kUser, kPassword,
                      std::to_string(responder_.Port())});
    EXPECT_TRUE(run.exited && run.exit_code == 0) << run.err;
    Json::Value result;
    std::string errors;
    std::istringstream in(run.out);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &result, &errors)) << errors << run.out;
    // Every probe went to the responder on loopback.
    EXPECT_FALSE(responder_.Probes().empty());
    return result;
  }

  // The device's answers to a stream for each transport: RTSP for RTP over
  // UDP, and RTSP tunnelled over HTTP at the device's web port; its snapshot
  // address gives a picture.
  void ExpectStreamsForEachTransportAndASnapshot(const Json::Value& seen) const {
    EXPECT_EQ(seen["streamUrisOver"]["UDP"]["profile1"].asString(), "rtsp://127.0.0.1:554/profile1");
    EXPECT_EQ(seen["streamUrisOver"]["HTTP"]["profile1"].asString(),
              "http://127.0.0.1:" + std::to_string(device_.Port()) + "/profile1");
    EXPECT_EQ(seen["streamUrisOver"]["HTTP"]["profile2"].asString(),
              "http://127.0.0.1:" + std::to_string(device_.Port()) + "/profile2");
    // The client reports the outcome of its own download, so these lines check that the snapshot
    // address could be fetched, not just that one was given.
    EXPECT_EQ(seen["snapshot"]["status"].asInt(), 200);
    EXPECT_EQ(seen["snapshot"]["contentType"].asString(), "image/jpeg");
    EXPECT_GT(seen["snapshot"]["bytes"].asInt(), 0);
  }

  // The device was asked the operation.
  bool Asked(const std::string& operation) const {
    // Held in a local so that begin() and end() belong to the same vector.
    const std::vector<std::string> operations = device_.Operations();
    return std::find(operations.begin(), operations.end(), operation) != operations.end();
  }

  // Without a field the items themselves are read as strings; with one, that member of each item.
  // The list [{"token":"profile1"},{"token":"profile2"}] with "token" gives
  // {"profile1","profile2"}. The order is kept, and a null list gives an empty vector, so a field
  // missing from the client's result shows up as a failed comparison.
  static std::vector<std::string> Strings(const Json::Value& list, const char* field = nullptr) {
    std::vector<std::string> out;
    for (const Json::Value& item : list) out.push_back(field ? item[field].asString() : item.asString());
    return out;
  }

  // The order of these members matters: events_ is built from device_, so device_ must be declared
  // before it. GoogleTest makes a new fixture for each test, so the operation counts of one test
  // do not reach the next.
  FakeOnvifDevice device_;
  FakeOnvifEvents events_{device_};
  FakeWsDiscoveryResponder responder_;
  std::string endpoint_;
};

// Compared as a whole vector, so a client must report exactly these two profiles in this order.
const std::vector<std::string> kTokens = {"profile1", "profile2"};

TEST_F(OnvifClients, OnvifReadsServicesProfilesSourcesStreamsEventsAndTheDiscoveryAnswer) {
  const Json::Value onvif = RunClientThatSeesMotion("onvif");
  // Must come before the check of "errors": in a null result that member is null too, counts as
  // empty, and would let the check pass.
  ASSERT_TRUE(onvif.isObject());
  EXPECT_TRUE(onvif["errors"].empty()) << onvif["errors"].toStyledString();
  EXPECT_TRUE(Asked("GetServices"));
  EXPECT_TRUE(Asked("GetVideoSources"));
  EXPECT_EQ(onvif["information"]["manufacturer"].asString(), "Acme");
  EXPECT_EQ(onvif["information"]["serialNumber"].asString(), "SN0001");
  const std::vector<std::string> services = Strings(onvif["services"]);
  // Each name is looked up by itself, so the order of the services is free and further ones do no
  // harm.
  for (const char* service : {"device", "media", "ptz", "events", "recording", "replay", "search"}) {
    EXPECT_NE(std::find(services.begin(), services.end(), service), services.end()) << service;
  }
  EXPECT_EQ(Strings(onvif["profiles"], "token"), kTokens);
  EXPECT_EQ(onvif["profiles"][0]["sourceToken"].asString(), "source1");
  EXPECT_EQ(onvif["profiles"][0]["encoding"].asString(), "H264");
  EXPECT_EQ(onvif["profiles"][0]["width"].asInt(), 1920);
  EXPECT_EQ(onvif["profiles"][1]["height"].asInt(), 360);
  // An assertion rather than an expectation, because the lines below read element 0.
  ASSERT_EQ(onvif["videoSources"].size(), 1u);
  EXPECT_EQ(onvif["videoSources"][0]["token"].asString(), "source1");
  EXPECT_EQ(onvif["videoSources"][0]["width"].asInt(), 1920);
  EXPECT_EQ(onvif["activeSource"].asString(), "profile1");
  EXPECT_EQ(onvif["activeSourcePtz"].asString(), "ptz-config");
  EXPECT_EQ(onvif["streamUris"]["profile1"].asString(), "rtsp://127.0.0.1:554/profile1");
  EXPECT_EQ(onvif["streamUris"]["profile2"].asString(), "rtsp://127.0.0.1:554/profile2");
  ExpectStreamsForEachTransportAndASnapshot(onvif);
  EXPECT_EQ(Strings(onvif["topics"]), std::vector<std::string>{kMotionTopic});
  // Its event loop, with nothing queued on the device, waits in one pull
  // through the quiet window, as against a camera, instead of pulling and
  // renewing again and again.
  EXPECT_EQ(onvif["eventLoop"]["pulls"].asInt(), 1);
  EXPECT_EQ(onvif["eventLoop"]["events"].asInt(), 0);
  // Counted by the device over the whole run: the event loop reported 1 pull, which leaves 2 - 1 =
  // 1 for the rest of the session. The client has exited by now, so the counts are final.
  EXPECT_EQ(events_.Count("PullMessages"), 2u);
  EXPECT_EQ(events_.Count("Renew"), 0u);
  // Each subscription the client made must have ended by the time it exits.
  EXPECT_EQ(events_.LiveSubscriptions(), 0u);
  // Exactly one answer is expected because the fixture gives the responder a single match.
  ASSERT_EQ(onvif["discovered"].size(), 1u);
  EXPECT_EQ(onvif["discovered"][0]["urn"].asString(), endpoint_);
  EXPECT_EQ(Strings(onvif["discovered"][0]["xaddrs"]), std::vector<std::string>{device_.DeviceServiceUrl()});
  EXPECT_EQ(onvif["discovered"][0]["types"].asString(), "tds:Device dn:NetworkVideoTransmitter");
}

TEST_F(OnvifClients, NodeOnvifReadsProfilesStreamsEventPropertiesAndTheDiscoveryAnswer) {
  // Run directly, without motion: for events, this test checks only that the client asked for the
  // event properties.
  const Json::Value nodeOnvif = RunClient("node-onvif");
  ASSERT_TRUE(nodeOnvif.isObject());
  EXPECT_TRUE(nodeOnvif["errors"].empty()) << nodeOnvif["errors"].toStyledString();
  EXPECT_EQ(nodeOnvif["information"]["model"].asString(), "Cam100");
  EXPECT_EQ(nodeOnvif["information"]["hardwareId"].asString(), "HW-7");
  EXPECT_EQ(Strings(nodeOnvif["profiles"], "token"), kTokens);
  EXPECT_EQ(nodeOnvif["profiles"][0]["boundsWidth"].asInt(), 1920);
  EXPECT_EQ(nodeOnvif["profiles"][0]["frameRate"].asInt(), 25);
  EXPECT_EQ(nodeOnvif["profiles"][1]["width"].asInt(), 640);
  EXPECT_EQ(nodeOnvif["streamUris"]["profile2"].asString(), "rtsp://127.0.0.1:554/profile2");
  // Pan, tilt and zoom limits of the profile's PTZ configuration.
  const Json::Value ptzRange = nodeOnvif["profiles"][0]["ptzRange"];
  // The six numbers are read as pairs of lowest and highest value: pan -1 to 1, tilt -1 to 1, zoom
  // 0 to 1. All of them are exact as doubles, so comparing with == is sound.
  ASSERT_EQ(ptzRange.size(), 6u);
  EXPECT_EQ(std::vector<double>({ptzRange[0].asDouble(), ptzRange[1].asDouble(), ptzRange[2].asDouble(),
                                 ptzRange[3].asDouble(), ptzRange[4].asDouble(), ptzRange[5].asDouble()}),
            std::vector<double>({-1, 1, -1, 1, 0, 1}));
  ExpectStreamsForEachTransportAndASnapshot(nodeOnvif);
  EXPECT_TRUE(Asked("GetSnapshotUri"));
  EXPECT_EQ(events_.Count("GetEventProperties"), 1u);
  ASSERT_EQ(nodeOnvif["discovered"].size(), 1u);
  EXPECT_EQ(nodeOnvif["discovered"][0]["urn"].asString(), endpoint_);
  EXPECT_EQ(Strings(nodeOnvif["discovered"][0]["xaddrs"]), std::vector<std::string>{device_.DeviceServiceUrl()});
  EXPECT_EQ(nodeOnvif["discovered"][0]["name"].asString(), "Gate");
}

}  // namespace

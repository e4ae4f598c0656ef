/*
 * Runs session creation against a fake camera, from the device time and service lookup through the
 * choice of events to the pull point subscription. The fixture ties a fake device and its event
 * service to a log capture, and Create turns a failed attempt into its error text. Each test then
 * compares three views of the same attempt: the session's fields, the requests the fakes received
 * and the log. Several tests run more than one attempt on the same fakes, so the recorded requests
 * add up unless they are cleared.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "event_test_support.h"
#include "fake_onvif_device.h"
#include "fake_onvif_events.h"
#include "log_capture.h"
#include "onvif_events/loop_session.h"
#include "refused_port.h"

namespace {

namespace events = onvif_utils::events;
using events::OnvifCustomEvent;
using events::testing::SessionLog;
using events::testing::SessionLogAboveDebug;
using test_support::FakeOnvifDevice;
using test_support::FakeOnvifEvents;
using E = OnvifCustomEvent;

class SessionCreation : public ::testing::Test {
 protected:
  // The fake gets the same credentials that Create logs in with, so a test that fails does so for
  // its own reason and not over the login.
  SessionCreation() { device_.SetLogin(events::testing::kUser, events::testing::kPassword); }

  // Creates a session; the text of the runtime error it throws, or empty.
  std::string Create(events::LoopSession& session) {
    // Other exception types are not caught and fail the test. An empty result means success, which
    // is why tests that go on to read the session assert it first.
    try {
      // The login has to come first, because CreateSession needs it. This step already asks the
      // device for its time, so its failures end up in the same error text.
      const onvif_utils::UserData login = session.MakeUserData(events::testing::ConnectTo(device_));
      session.CreateSession(device_.DeviceServiceUrl(), login);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return std::string();
  }

  static events::SessionParameters WithFilter(bool filter) {
    events::SessionParameters params;
    params.useTopicFilter = filter;
    return params;
  }

  // Gives one entry for each subscription request, in the order received, with an empty string
  // where no filter was sent. The size of the result is therefore also the number of subscription
  // attempts.
  static std::vector<std::string> Filters(const FakeOnvifEvents& service) {
    std::vector<std::string> filters;
    for (const auto& request : service.Requests()) {
      if (request.operation == "CreatePullPointSubscription") filters.push_back(request.filter);
    }
    return filters;
  }

  // The order of these members matters: the event service is built on the device, so the device
  // must exist before it and outlive it. The capture comes first and so covers the lifetime of
  // both.
  test_support::LogCapture capture_;
  FakeOnvifDevice device_;
  FakeOnvifEvents service_{device_};
};

TEST_F(SessionCreation, MissingServicesFailBeforeTheEventService) {
  // Without a Media service the attempt ends right after GetCapabilities, so the video sources are
  // never asked for.
  device_.SetServices({"Events"});
  events::LoopSession session{events::SessionParameters(), events::Timing()};
  EXPECT_EQ(Create(session), "Failed to get Media service URI");
  EXPECT_EQ(device_.Operations(), (std::vector<std::string>{"GetSystemDateAndTime", "GetCapabilities"}));

  // Clearing the calls makes the next comparison cover the second attempt alone. That attempt
  // starts over with the device time although the session object is the same.
  device_.ClearCalls();
  device_.SetServices({"Media"});
  EXPECT_EQ(Create(session), "Failed to get Events service URI");
  EXPECT_EQ(device_.Operations(),
            (std::vector<std::string>{"GetSystemDateAndTime", "GetCapabilities", "GetVideoSourceConfigurations"}));
  // The map is filled before the Events address is looked up, so it holds the video source even
  // though the attempt failed.
  EXPECT_EQ(session.sourceTokenMap, (std::map<std::string, std::string>{{"vsc-source1", "source1"}}));
  // These requests were not cleared in between, so this covers both attempts.
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(SessionCreation, UnreachableDeviceHasNoTime) {
  const test_support::RefusedPort refused;
  events::LoopSession session{events::SessionParameters(), events::Timing()};
  try {
    session.MakeUserData(onvif_utils::OnvifConnectParams{"admin", "x", refused.Url()});
    // Reached only when MakeUserData returns normally, which would otherwise let the test pass
    // unnoticed.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to get device system time");
  }
}

TEST_F(SessionCreation, BuiltInTableChoosesBooleanItemsTheDeviceOffers) {
  // The fixture offers CellMotionDetector/Motion with a boolean IsMotion and
  // VideoAnalytics/MotionDetection whose "motion" is an integer.
  events::LoopSession session{events::SessionParameters(), events::Timing()};
  ASSERT_EQ(Create(session), "");
  ASSERT_EQ(session.selected.size(), 1u);
  const events::KnownEventType& chosen = session.selected[0];
  EXPECT_EQ(chosen.topic, "RuleEngine/CellMotionDetector/Motion");
  EXPECT_EQ(chosen.sourceItemNames, std::vector<std::string>{"VideoSourceConfigurationToken"});
  EXPECT_TRUE(chosen.operationSupport);
  EXPECT_FALSE(chosen.autoRepeat);
  // The first count covers the topics the device offers, the second the events chosen from them:
  // five offered, one chosen.
  EXPECT_EQ(session.params.topicCount, 5);
  EXPECT_EQ(session.params.eventCount, 1);
  EXPECT_EQ(session.eventsUrl, device_.Server().Url("/onvif/event_service"));
  EXPECT_EQ(session.pullPoint.address, device_.Server().Url("/onvif/subscription?id=1"));
  // One entry that is empty: the default parameters subscribe once and send no filter.
  EXPECT_EQ(Filters(service_), std::vector<std::string>{""});
  EXPECT_EQ(SessionLogAboveDebug(capture_),
            (std::vector<std::string>{"I Using motion events: ",
                                      "I Event: [RuleEngine/CellMotionDetector/Motion][IsMotion]"
                                      "[VideoSourceConfigurationToken][OperationSupport] autorepeat=0"}));
}

TEST_F(SessionCreation, ConfiguredEventsAreChosenEvenWhenTheDeviceLacksThem) {
  events::LoopSession session(WithFilter(true), events::Timing());
  // Three different mismatches: a topic the device does not offer, a vendor topic it does offer,
  // and an offered topic whose configured data item does not exist. They also take the three
  // repeat settings in turn, Auto, On and Off.
  session.events = {
      OnvifCustomEvent("VideoSource/MotionAlarm", E::Data("State", ""), E::Auto, E::Channel("Source", E::VideoSource)),
      OnvifCustomEvent("Doorbell/Ring", E::Data("Pressed", ""), E::On, E::Channel()),
      OnvifCustomEvent("RuleEngine/CellMotionDetector/Motion", E::Data("Bogus", ""), E::Off, E::Channel()),
  };
  ASSERT_EQ(Create(session), "");
  ASSERT_EQ(session.selected.size(), 3u);

  // The device describes no such topic, so the only source name is the configured data name State,
  // and there are no key names.
  EXPECT_EQ(session.selected[0].sourceItemNames, std::vector<std::string>{"State"});
  EXPECT_TRUE(session.selected[0].keyItemNames.empty());
  EXPECT_TRUE(session.selected[0].operationSupport);
  // Auto ends up as true here, while the log below still prints the configured setting as 2.
  EXPECT_TRUE(session.selected[0].autoRepeat);

  // The configuration names no channel for this event, so Button and Sequence can only come from
  // the device's own description of the topic.
  EXPECT_EQ(session.selected[1].sourceItemNames, std::vector<std::string>{"Button"});
  EXPECT_EQ(session.selected[1].keyItemNames, std::vector<std::string>{"Sequence"});
  EXPECT_FALSE(session.selected[1].operationSupport);
  EXPECT_TRUE(session.selected[1].autoRepeat);

  // The unknown data item does not stop the topic's description from being used: all three of its
  // source items are taken over.
  EXPECT_EQ(session.selected[2].sourceItemNames,
            (std::vector<std::string>{"Rule", "VideoAnalyticsConfigurationToken", "VideoSourceConfigurationToken"}));
  EXPECT_FALSE(session.selected[2].autoRepeat);

  // One topic expression; the vendor's topic in the vendor's namespace.
  EXPECT_EQ(Filters(service_), std::vector<std::string>{"tns1:VideoSource/MotionAlarm|tnsc0:Doorbell/Ring|"
                                                        "tns1:RuleEngine/CellMotionDetector/Motion"});
  EXPECT_TRUE(session.params.useTopicFilter);
  // The two complaints come before the list of chosen events, and both events they concern are
  // still in that list. The order is part of the comparison.
  EXPECT_EQ(SessionLogAboveDebug(capture_),
            (std::vector<std::string>{
                "W SearchCustomEventTypes: no event with topic: VideoSource/MotionAlarm",
                "E SearchCustomEventTypes: no data: Bogus for event with topic: RuleEngine/CellMotionDetector/Motion",
                "I Using motion events: ",
                "I Event: [VideoSource/MotionAlarm][State][Source][OperationSupport] autorepeat=2",
                "I Event: [Doorbell/Ring][Pressed][] autorepeat=1",
                "I Event: [RuleEngine/CellMotionDetector/Motion][Bogus][][OperationSupport] autorepeat=0",
            }));
}

TEST_F(SessionCreation, NothingChosen) {
  // The only topic on offer has an integer item, so the built-in table, which looks for boolean
  // items, finds nothing to choose.
  service_.SetTopicSet(FakeOnvifEvents::TopicSetOf({{"tns1:VideoAnalytics/MotionDetection",
                                                     false,
                                                     {{"VideoSourceToken", "tt:ReferenceToken"}},
                                                     {{"motion", "xs:int"}},
                                                     {}}}));
  // Both attempts below log this list at error level. Only the unfiltered one adds a warning after
  // it, since the filtered one reports the problem through its exception.
  const std::vector<std::string> listing = {"E List of available events: ", "E \tTopic:VideoAnalytics/MotionDetection",
                                            "E \t\tEvent Name:motion", "E \t\tEvent Type:int"};

  // Without the filter the session runs, and nothing will match.
  events::LoopSession unfiltered(WithFilter(false), events::Timing());
  ASSERT_EQ(Create(unfiltered), "");
  EXPECT_TRUE(unfiltered.selected.empty());
  EXPECT_FALSE(unfiltered.pullPoint.address.empty());
  EXPECT_EQ(Filters(service_), std::vector<std::string>{""});
  std::vector<std::string> expected = listing;
  expected.push_back("W No suitable events were found in GetEventProperties responce! Detection will not work");
  EXPECT_EQ(SessionLogAboveDebug(capture_), expected);

  // With it, the attempt fails before subscribing.
  capture_.Clear();
  events::LoopSession filtered(WithFilter(true), events::Timing());
  EXPECT_EQ(Create(filtered), "No suitable topics were found in GetEventProperties responce!");
  // The one request counted is the unfiltered session's; a second would mean that the filtered
  // session had subscribed before giving up.
  EXPECT_EQ(service_.Count("CreatePullPointSubscription"), 1u);
  EXPECT_EQ(SessionLogAboveDebug(capture_), listing);
}

TEST_F(SessionCreation, RefusedFilterIsDroppedForGood) {
  service_.SetRejectFilter(true);
  events::LoopSession session(WithFilter(true), events::Timing());
  ASSERT_EQ(Create(session), "");
  EXPECT_FALSE(session.params.useTopicFilter);
  EXPECT_EQ(session.pullPoint.address, device_.Server().Url("/onvif/subscription?id=1"));
  // Both requests belong to a single Create: the filtered one is refused and the same attempt
  // subscribes again without a filter.
  EXPECT_EQ(Filters(service_), (std::vector<std::string>{"tns1:RuleEngine/CellMotionDetector/Motion", ""}));
  EXPECT_EQ(SessionLogAboveDebug(capture_).back(), "E CreatePullPointSubscription with filter failed");

  // The next attempt of the same loop subscribes without a filter at once.
  ASSERT_EQ(Create(session), "");
  // The list still holds the two requests of the first attempt, so only the last empty entry is
  // new. A session that had forgotten the refusal would have added a filtered request before it.
  EXPECT_EQ(Filters(service_), (std::vector<std::string>{"tns1:RuleEngine/CellMotionDetector/Motion", "", ""}));
}

TEST_F(SessionCreation, SecondAnswerIsUsedWhateverItIs) {
  service_.SetRejectFilter(true);
  // With this mode the retry without a filter fails as well, so no answer of this attempt is
  // accepted.
  service_.SetCreateMode(FakeOnvifEvents::CreateMode_t::kFault);
  events::LoopSession session(WithFilter(true), events::Timing());
  const std::string error = Create(session);
  // A position of 0 from rfind means that the message starts with this text. The rest of the
  // message is left open and is printed when the check fails.
  EXPECT_EQ(error.rfind("OnvifPollSession: HTTP 500 from ", 0), 0u) << error;
  // Exactly two requests: after the retry has failed there is no third try.
  EXPECT_EQ(Filters(service_).size(), 2u);
  // The flag is kept only once an answer was accepted.
  EXPECT_TRUE(session.params.useTopicFilter);
}

TEST_F(SessionCreation, SubscriptionWithoutAddressFails) {
  service_.SetCreateMode(FakeOnvifEvents::CreateMode_t::kEmptyAddress);
  events::LoopSession session{events::SessionParameters(), events::Timing()};
  EXPECT_EQ(Create(session), "Error while creating pull point subscription");
}

TEST_F(SessionCreation, AddressesAnnouncedElsewhereAreReachedWhereTheDeviceWas) {
  // Both fakes announce a host from a range reserved for documentation, so the later steps can
  // succeed only if the session replaces it with the host it used for the first contact.
  device_.SetAnnouncedHost("192.0.2.10");
  service_.SetAnnouncedHost("192.0.2.10");
  events::LoopSession session{events::SessionParameters(), events::Timing()};
  ASSERT_EQ(Create(session), "");
  EXPECT_EQ(session.eventsUrl, device_.Server().Url("/onvif/event_service"));
  EXPECT_EQ(session.pullPoint.address, device_.Server().Url("/onvif/subscription?id=1"));
}

// A camera whose event service (and media service) listen on ports of their
// own, the events over TLS or plain HTTP: the addresses it announces on the
// host it was reached at are used as they stand.
TEST_F(SessionCreation, AddressesOnTheReachedHostKeepTheirPortAndScheme) {
  for (const bool tls : {true, false}) {
    SCOPED_TRACE(tls ? "events over TLS" : "events over HTTP");
    // A new device for each round hides nothing of the fixture's own, which stays unused here.
    // Ports, requests and pushed events of the TLS round therefore cannot leak into the plain one.
    FakeOnvifDevice device;
    device.SetLogin(events::testing::kUser, events::testing::kPassword);
    FakeOnvifEvents service(device);
    const test_support::HttpTestServer& eventPort = service.ListenOnOwnPort(tls);
    const test_support::HttpTestServer& mediaPort = device.ServeOnOwnPort({"Media"}, false);

    events::LoopSession session{events::SessionParameters(), events::Timing()};
    // Create is bound to the fixture's device, so the two steps are written out for the local one.
    const onvif_utils::UserData login = session.MakeUserData(events::testing::ConnectTo(device));
    ASSERT_NO_THROW(session.CreateSession(device.DeviceServiceUrl(), login));
    EXPECT_EQ(session.eventsUrl, eventPort.Url("/onvif/event_service"));
    EXPECT_EQ(session.pullPoint.address, eventPort.Url("/onvif/subscription?id=1"));
    EXPECT_EQ(session.sourceTokenMap.at("vsc-source1"), "source1");
    // The single request proves that the video sources were asked for on the media port and not on
    // the device's main port.
    EXPECT_EQ(mediaPort.Requests().size(), 1u);

    // Pushed before the pull, so that the first PullMessages has something to fetch. Its source
    // token vsc-source1 goes through the session's map and reaches the processor as source1.
    service.Push({"tns1:RuleEngine/CellMotionDetector/Motion",
                  "Changed",
                  {{"VideoSourceConfigurationToken", "vsc-source1"}},
                  {{"IsMotion", "true"}},
                  {}});
    events::testing::RecordingProcessor processor;
    ASSERT_NO_THROW(
        session.PullMessages(processor, login, session.pullPoint, session.sourceTokenMap, session.selected, nullptr));
    EXPECT_EQ(processor.Count("active RuleEngine/CellMotionDetector/Motion motion @source1"), 1u);
    // Renewing needs the subscription's address too, so this shows that the separate port and
    // scheme also work after the pull.
    EXPECT_TRUE(session.RenewSubscription(login));
  }
}

TEST_F(SessionCreation, TraceLogShowsRequestsButNoSecret) {
  events::LoopSession session{events::SessionParameters(), events::Timing()};
  ASSERT_EQ(Create(session), "");
  const std::vector<std::string> log = SessionLog(capture_);
  // Each line is checked at every level, trace included, because the request bodies are logged
  // there. The element names are searched as well as the password, so even a login header without
  // the plain password would be noticed.
  for (const std::string& line : log) {
    EXPECT_EQ(line.find(events::testing::kPassword), std::string::npos) << line;
    EXPECT_EQ(line.find("Security"), std::string::npos) << line;
    EXPECT_EQ(line.find("UsernameToken"), std::string::npos) << line;
  }
  // Only the beginnings are compared, since the rest of a line can hold whole messages. Read in
  // order, they follow one successful attempt from the video sources through the choice of events
  // to the subscription.
  const std::vector<std::string> starts = {
      "T create session begin",
      "T GetVideoSourceConfigurations request: <?xml",
      "T Request GetEventProperties: <?xml",
      "I Using motion events: ",
      "I Event: [RuleEngine/CellMotionDetector/Motion]",
      "T Request CreatePullPointSubscription: <?xml",
      "T Successfully requested CreatePullPointSubscription",
      "T <?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope",
      "T create session success!",
  };
  // This must be an assertion: the loop and the two checks after it index both lists by position.
  ASSERT_EQ(log.size(), starts.size());
  for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].compare(0, starts[i].size(), starts[i]), 0) << log[i];
  // Position 5 is the subscription request and position 7 the device's answer; the beginnings
  // alone would not show that the answer belongs to this request.
  EXPECT_NE(log[5].find("<tev:CreatePullPointSubscription"), std::string::npos) << log[5];
  EXPECT_NE(log[7].find("<tev:CreatePullPointSubscriptionResponse>"), std::string::npos) << log[7];
}

}  // namespace

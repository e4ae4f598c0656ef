/*
 * Drives one LoopSession by hand against a fake ONVIF device and compares what its processor and
 * the log recorded with exact expected lines. A test calls Start once its device settings are
 * made, then alternates Pull, which pushes notifications and runs pull rounds, with After, which
 * moves the virtual clock. Both end with the repetition scan and hand back the lines recorded
 * since the last take, so one step's output does not leak into the next. The exact times in the
 * tests work because the session reads its time from the fixture's clock. The expectations cover
 * topic matching, channel lookup, held pulls, the repeat modes and the message statistics.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "event_test_support.h"
#include "fake_clock.h"
#include "fake_onvif_device.h"
#include "fake_onvif_events.h"
#include "log_capture.h"
#include "onvif_events/loop_session.h"

namespace {

namespace events = onvif_utils::events;
using events::OnvifCustomEvent;
using events::testing::RecordingProcessor;
using events::testing::SessionLogAboveDebug;
using test_support::FakeOnvifDevice;
using test_support::FakeOnvifEvents;
using Lines = std::vector<std::string>;
using E = OnvifCustomEvent;

// Topics as the device sends them, with their namespace prefix. The configured events below spell
// the same topics without it, so a match also shows that the prefix was dropped.
const char* const kMotionAlarm = "tns1:VideoSource/MotionAlarm";
const char* const kCellMotion = "tns1:RuleEngine/CellMotionDetector/Motion";
const char* const kDigitalInput = "tns1:Device/Trigger/DigitalInput";

// One session with the device, its pull rounds and repetitions driven step
// by step on the virtual clock.
class PullRound : public ::testing::Test {
 protected:
  PullRound() {
    device_.SetLogin(events::testing::kUser, events::testing::kPassword);
    // A round that finds nothing gets its empty answer at once.
    service_.SetMaxPullHold(std::chrono::milliseconds(0));
    // The tests count on the tokens these profiles yield: configuration token "vsc-source2"
    // belongs to video source "source2", which becomes the channel.
    device_.SetProfiles(FakeOnvifDevice::ProfilesOf({"source1", "source2"}));
    service_.SetTopicSet(FakeOnvifEvents::TopicSetOf({
        {kMotionAlarm, true, {{"Source", "tt:ReferenceToken"}}, {{"State", "xs:boolean"}}, {}},
        {kCellMotion,
         true,
         {{"VideoSourceConfigurationToken", "tt:ReferenceToken"}, {"Rule", "xs:string"}},
         {{"IsMotion", "xs:boolean"}},
         {}},
        {kDigitalInput, true, {{"InputToken", "tt:ReferenceToken"}}, {{"LogicalState", "xs:boolean"}}, {}},
    }));
    // The lambda reads clock_ through this, so time in the session stands still until a test moves
    // it. It has to be set before Start, which passes timing_ to the session.
    timing_.now = [this] { return clock_.Now(); };
  }

  // Builds a new session and replaces the one before, so a test may call it repeatedly. The
  // configured events are set before CreateSession, and login_ is kept because the pull rounds
  // need it again.
  void Start(const std::vector<OnvifCustomEvent>& configured, bool statistics = false) {
    events::SessionParameters params;
    params.collectStatistics = statistics;
    session_.reset(new events::LoopSession(params, timing_));
    session_->events = configured;
    login_ = session_->MakeUserData(events::testing::ConnectTo(device_));
    session_->CreateSession(device_.DeviceServiceUrl(), login_);
    // Creating the session logs too. Clearing here lets tests compare the whole log with just what
    // their own rounds wrote.
    capture_.Clear();
  }

  // One pull round per notification pushed, then the repetition scan.
  Lines Pull(const std::vector<FakeOnvifEvents::Notification>& notifications) {
    for (const auto& notification : notifications) service_.Push(notification);
    // At least one round runs, so Pull({}) still asks the device and gets an empty answer; seven
    // notifications make seven rounds.
    for (std::size_t i = 0; i < std::max<std::size_t>(notifications.size(), 1); ++i) {
      session_->PullMessages(processor_, login_, session_->pullPoint, session_->sourceTokenMap, session_->selected,
                             session_->statistic.get());
    }
    // The result is kept in repeating_ for tests to check whether repetition is still possible.
    // The scan runs at the same virtual time as the rounds, so an event reported just now is not
    // repeated here.
    repeating_ = session_->RepeatActiveEvents(processor_);
    return processor_.TakeLines();
  }

  // The repetition scan after the virtual time moved on.
  Lines After(std::int64_t milliseconds) {
    clock_.Sleep(milliseconds);
    repeating_ = session_->RepeatActiveEvents(processor_);
    return processor_.TakeLines();
  }

  static FakeOnvifEvents::Notification Alarm(const std::string& source, const std::string& state) {
    return {kMotionAlarm, "Changed", {{"Source", source}}, {{"State", state}}, {}};
  }
  // The rule item stays "R1", so two calls with equal arguments give identical messages, which the
  // statistics test needs. It is static so that lambdas without a capture can call it.
  static FakeOnvifEvents::Notification Cell(const std::string& token, const std::string& isMotion) {
    return {kCellMotion,
            "Changed",
            {{"VideoSourceConfigurationToken", token}, {"Rule", "R1"}},
            {{"IsMotion", isMotion}},
            {}};
  }

  test_support::LogCapture capture_;
  // Members are destroyed in reverse order: the session goes before the device and the clock that
  // its timing reads. The device must also stay ahead of service_, which is constructed from it.
  test_support::FakeClock clock_;
  FakeOnvifDevice device_;
  FakeOnvifEvents service_{device_};
  events::Timing timing_;
  std::unique_ptr<events::LoopSession> session_;
  onvif_utils::UserData login_;
  RecordingProcessor processor_;
  // Starts as true so that a test expecting false passes only if a scan really returned false.
  bool repeating_ = true;
};

TEST_F(PullRound, MatchingAndChannels) {
  OnvifCustomEvent cell("RuleEngine/CellMotionDetector/Motion", E::Data("IsMotion", ""), E::Off,
                        E::Channel("VideoSourceConfigurationToken", E::VideoSourceConfiguration));
  cell.kind = E::Motion;
  OnvifCustomEvent sameTopic = cell;  // never matched: the first event of a topic wins
  sameTopic.kind = E::Sound;
  const OnvifCustomEvent alarm("VideoSource/MotionAlarm", E::Data("State", ""), E::Off,
                               E::Channel("Source", E::VideoSource));
  // The order matters: cell and sameTopic share a topic, and the lines below expect kind "motion"
  // from the first, not "sound" from the second.
  Start({cell, sameTopic, alarm});

  // The message carries the configuration token "vsc-source2", and the channel comes out as
  // "source2" by way of the session's token map. The VideoSource kind further down does no such
  // lookup: "cam-7" is in no profile and still passes through unchanged.
  EXPECT_EQ(Pull({Cell("vsc-source2", "true")}),
            (Lines{"source tns1:RuleEngine/CellMotionDetector/Motion -> RuleEngine/CellMotionDetector/Motion",
                   "active RuleEngine/CellMotionDetector/Motion motion @source2"}));
  // A configuration token the device did not list names no channel.
  EXPECT_EQ(Pull({Cell("vsc-unknown", "1")}),
            (Lines{"source tns1:RuleEngine/CellMotionDetector/Motion -> RuleEngine/CellMotionDetector/Motion",
                   "active RuleEngine/CellMotionDetector/Motion motion @"}));
  // A video source token is the channel itself; prefixes on every part go.
  EXPECT_EQ(Pull({{"tns1:VideoSource/tns1:MotionAlarm", "", {{"Source", "cam-7"}}, {{"State", "true"}}, {}}}),
            (Lines{"source tns1:VideoSource/tns1:MotionAlarm -> VideoSource/MotionAlarm",
                   "active VideoSource/MotionAlarm alarm @cam-7"}));
  // An event whose channel item is missing from the message has no channel.
  EXPECT_EQ(Pull({{kMotionAlarm, "Changed", {}, {{"State", "true"}}, {}}}),
            (Lines{"source tns1:VideoSource/MotionAlarm -> VideoSource/MotionAlarm",
                   "active VideoSource/MotionAlarm alarm @"}));
}

TEST_F(PullRound, InactiveMissingAndUnexpectedMessages) {
  const OnvifCustomEvent cell("RuleEngine/CellMotionDetector/Motion", E::Data("IsMotion", ""), E::Off, E::Channel());
  const OnvifCustomEvent anyState("Device/Trigger/DigitalInput");  // no data item: every message is active
  Start({cell, anyState});

  EXPECT_EQ(Pull({}), Lines{});
  // An inactive state still matches its topic, so the source line appears, but no report follows.
  EXPECT_EQ(Pull({Cell("vsc-source1", "false")}),
            Lines{"source tns1:RuleEngine/CellMotionDetector/Motion -> RuleEngine/CellMotionDetector/Motion"});
  // The topic matches but the IsMotion item is absent, so the message is neither active nor
  // inactive; it is logged as an error instead.
  EXPECT_EQ(Pull({{kCellMotion, "Changed", {}, {{"Other", "true"}}, {}}}),
            Lines{"source tns1:RuleEngine/CellMotionDetector/Motion -> RuleEngine/CellMotionDetector/Motion"});
  // The device offers this topic, but it is not among the configured events, so it is passed on as
  // a source message without a match.
  EXPECT_EQ(Pull({{"tns1:VideoSource/MotionAlarm", "Changed", {}, {{"State", "true"}}, {}}}),
            Lines{"source tns1:VideoSource/MotionAlarm -> none"});
  // The state "false" does not matter here, since this event names no data item to judge it by.
  EXPECT_EQ(Pull({{kDigitalInput, "Changed", {}, {{"LogicalState", "false"}}, {}}}),
            (Lines{"source tns1:Device/Trigger/DigitalInput -> Device/Trigger/DigitalInput",
                   "active Device/Trigger/DigitalInput alarm @"}));
  // Two records in the order of the pulls: the inactive message, then the one without its data
  // item. The empty round and the unmatched topic write nothing above debug.
  EXPECT_EQ(SessionLogAboveDebug(capture_), (Lines{"I end of event: RuleEngine/CellMotionDetector/Motion",
                                                   "E wrong msg for: RuleEngine/CellMotionDetector/Motion"}));
}

TEST_F(PullRound, EmptyAnswerOnlyLogs) {
  Start({});
  EXPECT_EQ(Pull({}), Lines{});
  EXPECT_EQ(events::testing::SessionLog(capture_), Lines{"T Pull Messages: No events"});
}

// A camera keeps a pull that finds nothing until it has a notification for it
// (or the pull's Timeout has passed); the round waits for it, and a service
// that stops meanwhile fails the round at once.
TEST_F(PullRound, ARoundWaitsWhileTheDeviceHoldsThePull) {
  struct Case {
    const char* name;
    std::function<void(FakeOnvifEvents&)> release;
    Lines expected;
  };
  const Case cases[] = {
      {"a notification arrives",
       [](FakeOnvifEvents& service) { service.Push(Cell("vsc-source1", "true")); },
       {"source tns1:RuleEngine/CellMotionDetector/Motion -> RuleEngine/CellMotionDetector/Motion",
        "active RuleEngine/CellMotionDetector/Motion motion @source1"}},
      {"the service stops", [](FakeOnvifEvents& service) { service.Stop(); }, {"failed: HTTP 503"}},
  };
  // This overrides the zero hold limit set in the constructor, which would answer the empty pull
  // at once.
  service_.SetHoldEmptyPulls(true);  // whatever the round's Timeout
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.Restart();
    // An empty list does not mean that nothing is reported: the first case still expects the cell
    // motion topic to match, with its kind and channel.
    Start({});
    // Pull blocks while the device holds the request, so it runs on a thread of its own and the
    // test thread stays free to release it.
    auto round = std::async(std::launch::async, [this]() -> Lines {
      try {
        return Pull({});
      } catch (const std::exception& e) {
        // The error text holds more than the status, so a 503 is cut down to a fixed line that can
        // be compared; any other failure is shown in full.
        const std::string what = e.what();
        return Lines{what.find("HTTP 503") != std::string::npos ? "failed: HTTP 503" : "failed: " + what};
      }
    });
    // Releasing before the pull has arrived would test an ordinary round, so the test first waits
    // until the device really holds it.
    ASSERT_TRUE(service_.WaitForHeldPulls(1));
    // A zero wait only asks for the state: timeout means that the round has not returned yet.
    EXPECT_EQ(round.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    c.release(service_);
    EXPECT_EQ(round.get(), c.expected);
    EXPECT_EQ(service_.HeldPulls(), 0u);
  }
}

TEST_F(PullRound, APullWithoutTimeIsAnsweredAtOnce) {
  // With an hour allowed, a quick answer can come only from the request's own zero time, not from
  // the fixture's zero hold limit. The request is sent directly because Pull offers no way to
  // choose that time.
  service_.SetMaxPullHold(std::chrono::hours(1));
  Start({});
  const std::string answer = onvif_utils::SendRequestAndGetAnswer(
      session_->pullPoint.address, events::request::PullMessages(login_, session_->pullPoint, 0, 1), 5000, "Pull");
  EXPECT_TRUE(events::parser::PullMessagesResponse(answer).empty());
  EXPECT_EQ(service_.HeldPulls(), 0u);
}

TEST_F(PullRound, AutoIsRepeatedUntilTheDeviceRepeatsItself) {
  Start({OnvifCustomEvent("VideoSource/MotionAlarm", E::Data("State", ""), E::Auto,
                          E::Channel("Source", E::VideoSource))});
  const std::string active = "source tns1:VideoSource/MotionAlarm -> VideoSource/MotionAlarm";

  // Taking this report as time 0, the period is 4000 ms: nothing is due at 3999, and the first
  // repetition comes at 4000.
  EXPECT_EQ(Pull({Alarm("source1", "true")}), (Lines{active, "active VideoSource/MotionAlarm alarm @source1"}));
  EXPECT_EQ(After(3999), Lines{});
  EXPECT_EQ(After(1), Lines{"repeat VideoSource/MotionAlarm alarm @source1"});
  EXPECT_EQ(After(3000), Lines{});
  // A check that comes late still repeats once, and the period starts anew.
  EXPECT_EQ(After(2500), Lines{"repeat VideoSource/MotionAlarm alarm @source1"});
  // The late check repeated at 9500, so the next repetition is due at 13500 and not at 12000; at
  // 13499 it is still quiet.
  EXPECT_EQ(After(3999), Lines{});

  // Another source has a state of its own.
  EXPECT_EQ(Pull({Alarm("source2", "true")}), (Lines{active, "active VideoSource/MotionAlarm alarm @source2"}));
  // At 13500 only source1 is due. The report of source2 came at 13499, so its own repetition
  // follows at 17499, one millisecond before source1 would be due again.
  EXPECT_EQ(After(1), Lines{"repeat VideoSource/MotionAlarm alarm @source1"});
  EXPECT_EQ(After(3999), Lines{"repeat VideoSource/MotionAlarm alarm @source2"});
  EXPECT_TRUE(repeating_);

  // The device reports source1 active again before it ended: it repeats by
  // itself, so the session stops repeating the whole event.
  EXPECT_EQ(Pull({Alarm("source1", "true")}), (Lines{active, "active VideoSource/MotionAlarm alarm @source1"}));
  EXPECT_EQ(SessionLogAboveDebug(capture_), Lines{"I Event: [VideoSource/MotionAlarm] autorepeat disabled"});
  // The only configured event has stopped repeating, so the scan has nothing left to watch.
  EXPECT_FALSE(repeating_);
  // The states of both sources are dropped, although only source1 was reported twice.
  EXPECT_TRUE(session_->selected[0].states.empty());
  EXPECT_EQ(After(8000), Lines{});
  // Later reports still reach the processor; they just no longer start a repetition.
  EXPECT_EQ(Pull({Alarm("source2", "true")}), (Lines{active, "active VideoSource/MotionAlarm alarm @source2"}));
  EXPECT_EQ(After(8000), Lines{});
}

TEST_F(PullRound, AutoEndedBeforeItsNextReportKeepsRepeating) {
  Start({OnvifCustomEvent("VideoSource/MotionAlarm", E::Data("State", ""), E::Auto,
                          E::Channel("Source", E::VideoSource))});
  Pull({Alarm("source1", "true")});
  // The single line is the source message; the end of an event is not reported to FilteredMessage.
  EXPECT_EQ(Pull({Alarm("source1", "false")}).size(), 1u);
  EXPECT_EQ(After(4000), Lines{});
  // Active again after an end is a new event, not the device repeating itself, so Auto stays in
  // force, unlike in the test above.
  Pull({Alarm("source1", "true")});
  EXPECT_EQ(After(4000), Lines{"repeat VideoSource/MotionAlarm alarm @source1"});
  EXPECT_TRUE(repeating_);
}

TEST_F(PullRound, OnRepeatsUntilInactiveAndOffNever) {
  OnvifCustomEvent on("RuleEngine/CellMotionDetector/Motion", E::Data("IsMotion", ""), E::On,
                      E::Channel("VideoSourceConfigurationToken", E::VideoSourceConfiguration));
  on.kind = E::Motion;
  const OnvifCustomEvent off("Device/Trigger/DigitalInput", E::Data("LogicalState", ""), E::Off,
                             E::Channel("InputToken", E::VideoSource));
  Start({on, off});
  const std::string cell = "source tns1:RuleEngine/CellMotionDetector/Motion -> RuleEngine/CellMotionDetector/Motion";

  EXPECT_EQ(Pull({Cell("vsc-source1", "true")}),
            (Lines{cell, "active RuleEngine/CellMotionDetector/Motion motion @source1"}));
  EXPECT_EQ(After(4000), Lines{"repeat RuleEngine/CellMotionDetector/Motion motion @source1"});
  // Every report of the device counts, and the period starts anew.
  EXPECT_EQ(After(1000), Lines{});
  EXPECT_EQ(Pull({Cell("vsc-source1", "true")}),
            (Lines{cell, "active RuleEngine/CellMotionDetector/Motion motion @source1"}));
  // The report came at 5000, which moves the next repetition from 8000 to 9000.
  EXPECT_EQ(After(3999), Lines{});
  EXPECT_EQ(After(1), Lines{"repeat RuleEngine/CellMotionDetector/Motion motion @source1"});
  EXPECT_EQ(Pull({Cell("vsc-source1", "false")}), Lines{cell});
  EXPECT_EQ(After(8000), Lines{});
  // Still true although no source is active: an event set to On may become active again, so the
  // scan stays needed.
  EXPECT_TRUE(repeating_);

  EXPECT_EQ(Pull({{kDigitalInput, "Changed", {{"InputToken", "in1"}}, {{"LogicalState", "true"}}, {}}}),
            (Lines{"source tns1:Device/Trigger/DigitalInput -> Device/Trigger/DigitalInput",
                   "active Device/Trigger/DigitalInput alarm @in1"}));
  EXPECT_EQ(After(8000), Lines{});
}

TEST_F(PullRound, NoRepeatScanWithoutRepeatingEvents) {
  Start({OnvifCustomEvent("Device/Trigger/DigitalInput", E::Data("LogicalState", ""), E::Off, E::Channel())});
  Pull({});
  EXPECT_FALSE(repeating_);
}

TEST_F(PullRound, StatisticsKeepDistinctMessages) {
  const OnvifCustomEvent cell("RuleEngine/CellMotionDetector/Motion", E::Data("IsMotion", ""), E::Off, E::Channel());
  Start({cell}, true);
  const FakeOnvifEvents::Notification unmatched = {kMotionAlarm, "Changed", {{"Source", "s"}}, {{"State", "1"}}, {}};
  const FakeOnvifEvents::Notification missing = {kCellMotion, "Changed", {}, {{"Other", "1"}}, {}};
  // Three cell messages hold two distinct ones, "true" and "false". The two pairs after them are
  // duplicates, giving one unmatched topic and one matched topic without its data item.
  Pull({Cell("vsc-source1", "true"), Cell("vsc-source1", "true"), Cell("vsc-source1", "false"), unmatched, unmatched,
        missing, missing});
  // A message with more items than a stored one of its topic and operation
  // counts as seen; another operation does not.
  Pull({{kCellMotion,
         "Changed",
         {{"VideoSourceConfigurationToken", "vsc-source1"}, {"Rule", "R1"}, {"Extra", "x"}},
         {{"IsMotion", "true"}},
         {}},
        {kCellMotion,
         "Initialized",
         {{"VideoSourceConfigurationToken", "vsc-source1"}, {"Rule", "R1"}},
         {{"IsMotion", "true"}},
         {}}});
  ASSERT_NE(session_->statistic, nullptr);
  // The distinct ones are "true", "false" and the "Initialized" message; the one with the Extra
  // item added nothing. An inactive message counts as accepted too.
  EXPECT_EQ(session_->statistic->accepted.size(), 3u);
  EXPECT_EQ(session_->statistic->unexpected.size(), 2u);

  // The pulls above logged records of their own, which would upset the exact count of two below.
  capture_.Clear();
  session_->statistic->Print();
  const Lines log = SessionLogAboveDebug(capture_);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0],
            "I <ONVIF Statistic> Unexpected messages:\nMessage: \nTopic: [ tns1:VideoSource/MotionAlarm ]\n"
            "Operation: [ Changed ]\nData: [ (State,1) ]\nSources: [ (Source,s) ]\nMessage: \n"
            "Topic: [ tns1:RuleEngine/CellMotionDetector/Motion ]\nOperation: [ Changed ]\nData: [ (Other,1) ]\n"
            "Sources: [  ]\n");
  // Searching backwards from position 0 can match only at the start, so this checks the heading
  // and leaves the list of messages open.
  EXPECT_EQ(log[1].rfind("I <ONVIF Statistic> Accepted messages:\nMessage: \n", 0), 0u) << log[1];
}

}  // namespace

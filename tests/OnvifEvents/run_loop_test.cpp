#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "event_test_support.h"
#include "fake_clock.h"
#include "fake_onvif_device.h"
#include "fake_onvif_events.h"
#include "log_capture.h"
#include "onvif_events/run_loop.h"
#include "refused_port.h"

namespace {

namespace events = onvif_utils::events;
using events::OnvifCustomEvent;
using events::testing::RecordingProcessor;
using events::testing::SessionLog;
using test_support::FakeOnvifDevice;
using test_support::FakeOnvifEvents;
using Lines = std::vector<std::string>;

const OnvifCustomEvent kCellMotion("RuleEngine/CellMotionDetector/Motion", OnvifCustomEvent::Data("IsMotion", ""),
                                   OnvifCustomEvent::Off, OnvifCustomEvent::Channel());

bool Contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The first count lines (all of them when there are fewer).
Lines First(const Lines& lines, std::size_t count) {
  return Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size())));
}

// A run loop on a thread of its own against the fake device, with short
// periods; the thread is stopped and joined when the test ends.
class RunLoopTest : public ::testing::Test {
 protected:
  RunLoopTest() {
    device_.SetLogin(events::testing::kUser, events::testing::kPassword);
    // The loop's own pace is under test: an empty pull is answered at once
    // rather than held as a camera holds it.
    service_.SetMaxPullHold(std::chrono::milliseconds(0));
    timing_.retryMs = 20;
    timing_.renewMs = 3600000;
    timing_.pullStepMs = 5;
    connect_ = events::testing::ConnectTo(device_);
  }

  ~RunLoopTest() override {
    control_->Stop();
    if (loop_.joinable()) loop_.join();
    // Every subscription the loop made was ended, however its session ended.
    EXPECT_EQ(service_.NotUnsubscribed(), Lines{});
  }

  void StartLoop() {
    loop_ =
        std::thread([this] { events::RunLoop(events::SessionParameters(), connect_, control_, processor_, timing_); });
  }

  void SetEvents(std::vector<OnvifCustomEvent> list) { control_->SetNewEvents(list); }

  // Stops the loop and waits for it; how long that took.
  std::chrono::milliseconds StopAndJoin() {
    const auto start = std::chrono::steady_clock::now();
    control_->Stop();
    loop_.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }

  test_support::LogCapture capture_;
  test_support::FakeClock deviceClock_;
  FakeOnvifDevice device_;
  FakeOnvifEvents service_{device_};
  events::Timing timing_;
  onvif_utils::OnvifConnectParams connect_;
  std::shared_ptr<events::SessionControl> control_ = std::make_shared<events::SessionControl>();
  std::shared_ptr<RecordingProcessor> processor_ = std::make_shared<RecordingProcessor>();
  std::thread loop_;
};

TEST_F(RunLoopTest, StopBeforeAnyListEndsWithoutContactingTheDevice) {
  control_->Stop();
  events::RunLoop(events::SessionParameters(), connect_, control_, processor_, timing_);
  EXPECT_EQ(SessionLog(capture_), (Lines{"D RunLoop() run with events count = 0", "D RunLoop() stopped"}));
  EXPECT_TRUE(device_.Calls().empty());
  EXPECT_TRUE(processor_->Lines().empty());
}

TEST_F(RunLoopTest, ReportsWhatTheDevicePushes) {
  StartLoop();
  SetEvents({});
  ASSERT_TRUE(processor_->WaitForCount("started", 1));
  service_.Push({"tns1:RuleEngine/CellMotionDetector/Motion",
                 "Changed",
                 {{"VideoSourceConfigurationToken", "vsc-source1"}},
                 {{"IsMotion", "true"}},
                 {}});
  ASSERT_TRUE(processor_->WaitForCount("active RuleEngine/CellMotionDetector/Motion motion @source1", 1));
  StopAndJoin();
  const Lines log = SessionLog(capture_);
  EXPECT_EQ(log.front(), "D RunLoop() run with events count = 0");
  EXPECT_EQ(log.back(), "D RunLoop() stopped");
  for (const std::string& line : log) EXPECT_NE(line[1], '!') << line;
  EXPECT_EQ(processor_->Lines().back(), "ended");
}

TEST_F(RunLoopTest, NewEventsEndTheSessionAtOnce) {
  timing_.retryMs = 3600000;  // a wait for the retry period would never end
  StartLoop();
  SetEvents({kCellMotion});
  ASSERT_TRUE(processor_->WaitForCount("started", 1));
  SetEvents({OnvifCustomEvent("Doorbell/Ring")});
  ASSERT_TRUE(processor_->WaitForCount("started", 2));
  EXPECT_EQ(processor_->Lines(), (Lines{"started", "ended", "started"}));
  EXPECT_EQ(service_.Count("CreatePullPointSubscription"), 2u);
  StopAndJoin();
  const Lines log = SessionLog(capture_);
  EXPECT_TRUE(Contains(log, "D RunLoop() run with events count = 1"));
  EXPECT_TRUE(Contains(log, "D RunLoop() new events count = 1"));
  EXPECT_TRUE(Contains(log, "I Event: [Doorbell/Ring][][] autorepeat=0"));
}

TEST_F(RunLoopTest, EachSessionUnsubscribesBeforeTheNextSubscribes) {
  timing_.retryMs = 3600000;
  StartLoop();
  SetEvents({kCellMotion});
  ASSERT_TRUE(processor_->WaitForCount("started", 1));
  SetEvents({OnvifCustomEvent("Doorbell/Ring")});
  ASSERT_TRUE(processor_->WaitForCount("started", 2));
  StopAndJoin();
  Lines subscriptions;
  for (const auto& request : service_.Requests()) {
    if (request.operation == "CreatePullPointSubscription") subscriptions.push_back("subscribe " + request.address);
    if (request.operation == "Unsubscribe") subscriptions.push_back("unsubscribe " + request.target);
  }
  const std::string first = device_.Server().Url("/onvif/subscription?id=1");
  const std::string second = device_.Server().Url("/onvif/subscription?id=2");
  EXPECT_EQ(subscriptions,
            (Lines{"subscribe " + first, "unsubscribe " + first, "subscribe " + second, "unsubscribe " + second}));
  EXPECT_EQ(service_.LiveSubscriptions(), 0u);
}

TEST_F(RunLoopTest, UnreachableDeviceIsRetriedOnePeriodAfterEachAttemptStarted) {
  const test_support::RefusedPort refused;
  connect_.url = refused.Url() + "onvif/device_service";
  timing_.retryMs = 400;
  StartLoop();
  SetEvents({kCellMotion});
  ASSERT_TRUE(processor_->WaitForCount("ended", 4));
  StopAndJoin();
  // A refused connection fails within milliseconds, so the attempts, and
  // their ends, are about a retry period apart. The first attempt is left
  // out: it also pays for setting up the HTTP engine.
  const std::vector<std::int64_t> ends = processor_->Times("ended");
  EXPECT_GE(ends[2] - ends[1], 250);
  EXPECT_GE(ends[3] - ends[2], 250);
  EXPECT_EQ(processor_->Count("started"), 0u);
  EXPECT_TRUE(Contains(SessionLog(capture_), "E RunLoop(): Failed to get device system time"));
}

TEST_F(RunLoopTest, AttemptLongerThanTheRetryPeriodIsFollowedAtOnce) {
  // Each attempt takes an hour on the loop's clock: the period counts from
  // an attempt's start, so the next one does not wait (an hour of real time).
  test_support::FakeClock loopClock;
  timing_.now = [&loopClock] { return loopClock.Now(); };
  timing_.retryMs = 3600000;
  device_.SetOperation("Device", "GetSystemDateAndTime", [&loopClock](const test_support::OnvifCall& call) {
    loopClock.Sleep(3600000);
    return FakeOnvifDevice::Fails()(call);
  });
  StartLoop();
  SetEvents({kCellMotion});
  EXPECT_TRUE(processor_->WaitForCount("ended", 3));
  StopAndJoin();  // before the clock goes
}

TEST_F(RunLoopTest, StopWhileWaitingReturnsAtOnce) {
  struct Case {
    const char* name;
    bool reachable;
  };
  for (const Case c : {Case{"between pull rounds", true}, Case{"before the next attempt", false}}) {
    SCOPED_TRACE(c.name);
    const test_support::RefusedPort refused;
    control_ = std::make_shared<events::SessionControl>();
    processor_ = std::make_shared<RecordingProcessor>();
    timing_.retryMs = 3600000;
    timing_.pullStepMs = 3600000;
    connect_.url = c.reachable ? device_.DeviceServiceUrl() : refused.Url();
    StartLoop();
    SetEvents({kCellMotion});
    if (c.reachable) {
      ASSERT_TRUE(service_.WaitForCount("PullMessages", 1));
    } else {
      ASSERT_TRUE(processor_->WaitForCount("ended", 1));
    }
    EXPECT_LT(StopAndJoin(), std::chrono::seconds(30));
    EXPECT_EQ(processor_->Lines().back(), "ended");
  }
}

TEST_F(RunLoopTest, RenewalKeepsTheSubscriptionAlivePastItsTerminationTime) {
  service_.SetClock([this] { return deviceClock_.Now(); });
  timing_.renewMs = 0;  // due before every pull round
  StartLoop();
  SetEvents({kCellMotion});
  ASSERT_TRUE(service_.WaitForCount("Renew", 1));
  // 40 s pass on the device after each renewal; five times makes 200 s, far
  // beyond the 60 s the subscription was made for.
  for (int i = 0; i < 5; ++i) {
    const std::size_t renewed = service_.Count("Renew");
    deviceClock_.Sleep(40000);
    ASSERT_TRUE(service_.WaitForCount("Renew", renewed + 1));
  }
  ASSERT_TRUE(service_.WaitForCount("PullMessages", service_.Count("PullMessages") + 1));
  EXPECT_EQ(service_.Count("CreatePullPointSubscription"), 1u);
  EXPECT_EQ(service_.LiveSubscriptions(), 1u);
  EXPECT_EQ(processor_->Lines(), Lines{"started"});
  EXPECT_TRUE(Contains(SessionLog(capture_), "I Successfully requested RenewPullPointSubscription"));

  // Every request to the subscription went to its address.
  for (const auto& request : service_.Requests()) {
    if (request.operation == "Renew" || request.operation == "PullMessages") {
      EXPECT_EQ(request.target, device_.Server().Url("/onvif/subscription?id=1"));
    }
  }
}

TEST_F(RunLoopTest, WithoutRenewalTheSubscriptionExpiresAndIsMadeAgain) {
  service_.SetClock([this] { return deviceClock_.Now(); });
  StartLoop();
  SetEvents({kCellMotion});
  ASSERT_TRUE(service_.WaitForCount("PullMessages", 1));
  deviceClock_.Sleep(60000);
  ASSERT_TRUE(processor_->WaitForCount("started", 2));
  EXPECT_EQ(service_.Count("Renew"), 0u);
  const Lines log = SessionLog(capture_);
  const std::string expired = "E RunLoop(): PullMessages: HTTP 400 from " +
                              device_.Server().Url("/onvif/subscription?id=1") +
                              ": no such subscription (wsrf-rw:ResourceUnknownFault)";
  EXPECT_TRUE(Contains(log, expired));
}

TEST_F(RunLoopTest, MalformedRenewalAnswerEndsTheSession) {
  service_.SetMalformedRenew(true);
  timing_.renewMs = 0;
  StartLoop();
  SetEvents({kCellMotion});
  ASSERT_TRUE(processor_->WaitForCount("started", 2));
  EXPECT_EQ(First(processor_->Lines(), 3), (Lines{"started", "ended", "started"}));
  EXPECT_EQ(service_.Count("PullMessages"), 0u);
  EXPECT_TRUE(Contains(SessionLog(capture_), "E Failed to parse RenewPullPointSubscription response"));
}

TEST_F(RunLoopTest, RestartedEventServiceIsSubscribedAgain) {
  StartLoop();
  SetEvents({kCellMotion});
  ASSERT_TRUE(service_.WaitForCount("PullMessages", 1));
  service_.Stop();
  ASSERT_TRUE(processor_->WaitForCount("ended", 2));  // the running session, then a failed attempt
  service_.Restart();
  ASSERT_TRUE(processor_->WaitForCount("started", 2));
  EXPECT_EQ(service_.Count("CreatePullPointSubscription"), 2u);
  EXPECT_EQ(First(processor_->Lines(), 3), (Lines{"started", "ended", "ended"}));
}

}  // namespace

/*
 * Checks how lists of events pass between one side that delivers them and another that waits for
 * them, together with the stop flag both sides watch. SetNewEvents and GetNewEvents work on the
 * caller's own list, so the tests look at what is left in it after each call. WaitNewState tells
 * whether a list or a stop is pending, within a limit in milliseconds. The last two tests put the
 * waiting side on a second thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "onvif_events/session_control.h"

namespace {

using onvif_utils::events::OnvifCustomEvent;
using onvif_utils::events::SessionControl;

std::vector<std::string> Topics(const std::vector<OnvifCustomEvent>& events) {
  std::vector<std::string> topics;
  for (const auto& event : events) topics.push_back(event.topic);
  return topics;
}

TEST(SessionControl, HandsListsOverBySwapping) {
  SessionControl control;
  EXPECT_TRUE(control.IsRunning());
  EXPECT_FALSE(control.WaitNewState(0));

  std::vector<OnvifCustomEvent> first = {OnvifCustomEvent("A"), OnvifCustomEvent("B")};
  control.SetNewEvents(first);
  EXPECT_TRUE(first.empty());  // the previous pending list comes back
  EXPECT_TRUE(control.WaitNewState(0));

  std::vector<OnvifCustomEvent> second = {OnvifCustomEvent("C")};
  control.SetNewEvents(second);
  EXPECT_EQ(Topics(second), (std::vector<std::string>{"A", "B"}));

  std::vector<OnvifCustomEvent> taken = {OnvifCustomEvent("old")};
  control.GetNewEvents(taken, false);
  EXPECT_EQ(Topics(taken), (std::vector<std::string>{"C"}));
  EXPECT_FALSE(control.WaitNewState(0));

  // Nothing pending: the list is emptied.
  control.GetNewEvents(taken, false);
  EXPECT_TRUE(taken.empty());

  // The list holds A and B again from the earlier swap, so Reset has both a pending list and a
  // stop to discard.
  control.SetNewEvents(second);
  control.Stop();
  EXPECT_FALSE(control.IsRunning());
  EXPECT_TRUE(control.WaitNewState(0));
  control.Reset();
  EXPECT_TRUE(control.IsRunning());
  EXPECT_FALSE(control.WaitNewState(0));
  control.GetNewEvents(taken, false);
  EXPECT_TRUE(taken.empty());
}

TEST(SessionControl, StopWakesAWaitingGetNewEvents) {
  SessionControl control;
  std::promise<void> entered;
  auto waiter = std::async(std::launch::async, [&] {
    std::vector<OnvifCustomEvent> events = {OnvifCustomEvent("stale")};
    entered.set_value();
    control.GetNewEvents(events, true);
    return events.size();
  });
  // The promise shows only that the thread runs, so Stop may come before or after it blocks;
  // either way the stale entry must be gone.
  entered.get_future().wait();
  control.Stop();
  EXPECT_EQ(waiter.get(), 0u);
}

TEST(SessionControl, WaitNewStateEndsOnNewEventsOrAfterItsTime) {
  SessionControl control;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(control.WaitNewState(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  std::promise<void> entered;
  auto waiter = std::async(std::launch::async, [&] {
    entered.set_value();
    return control.WaitNewState(60000);
  });
  entered.get_future().wait();
  std::vector<OnvifCustomEvent> events = {OnvifCustomEvent("A")};
  control.SetNewEvents(events);
  // The 20 s limit lies well below the waiter's 60 s, so a missed wake-up fails here instead of
  // passing late.
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
}

}  // namespace

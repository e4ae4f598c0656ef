/*
 * Runs one LoopSession on the calling thread, from the first event list until a stop. RunLoop
 * makes the attempts, RunSession brackets each with subscribing and unsubscribing, and
 * PullUntilEnded does the renewals and pull rounds in between. Failures travel up as exceptions to
 * RunLoop, which logs them and tries again. Both pauses, between rounds and between attempts, are
 * waits on the SessionControl, so a stop or a new list cuts them short.
 */
#include "onvif_events/run_loop.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "onvif_events/log.h"
#include "onvif_events/loop_session.h"

namespace onvif_utils {
namespace events {
namespace {

// A passed deadline gives 0, which does not block, and the upper bound keeps the cast within int.
// With a 250 ms step, a round that took 90 ms leaves 160, one that took 400 ms leaves 0.
int MillisecondsUntil(std::int64_t deadline, const Timing& timing) {
  return static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(deadline - timing.now(), 1 << 30)));
}

void PrintStatistics(const LoopSession& session) {
  if (session.statistic) session.statistic->Print();
}

// Pulls until a stop, new events or a failed renewal; throws on a failure.
void PullUntilEnded(LoopSession& session, const OnvifConnectParams& connect, SessionControl& control,
                    EventProcessor& processor, UserData& login, std::int64_t renewDeadline) {
  const Timing& timing = session.timing;
  bool repeatCheck = true;
  for (;;) {
    const std::int64_t stepDeadline = timing.now() + timing.pullStepMs;
    if (renewDeadline - timing.now() <= 0) {
      // The login is refreshed through the reference, so RunSession also unsubscribes with the
      // newer clock offset.
      login = session.MakeUserData(connect);
      if (!session.RenewSubscription(login)) {
        ONVIF_EVENT_LOG(kError) << "Failed to parse RenewPullPointSubscription response";
        break;
      }
      ONVIF_EVENT_LOG(kInfo) << "Successfully requested RenewPullPointSubscription";
      renewDeadline = timing.now() + timing.renewMs;
      PrintStatistics(session);
    }
    session.PullMessages(processor, login, session.pullPoint, session.sourceTokenMap, session.selected,
                         session.statistic.get());
    if (repeatCheck) repeatCheck = session.RepeatActiveEvents(processor);
    // The wait leaves the new-events mark set, so RunLoop's own wait returns at once and collects
    // the list.
    if (control.WaitNewState(MillisecondsUntil(stepDeadline, timing))) break;
  }
}

// One session attempt: subscribe, pull until the session ends, unsubscribe
// however it ended.
void RunSession(LoopSession& session, const OnvifConnectParams& connect, SessionControl& control,
                EventProcessor& processor) {
  // Taken before the login and the subscription, so their time counts against the first renewal
  // period.
  const std::int64_t renewDeadline = session.timing.now() + session.timing.renewMs;
  UserData login = session.MakeUserData(connect);
  session.CreateSession(connect.url, login);
  try {
    processor.OnSessionStarted();
    if (session.statistic) session.statistic->Clear();
    PullUntilEnded(session, connect, control, processor, login, renewDeadline);
  } catch (...) {
    session.EndSubscription(login);
    throw;
  }
  session.EndSubscription(login);
  PrintStatistics(session);
}

}  // namespace

void RunLoop(SessionParameters params, OnvifConnectParams connect, std::shared_ptr<SessionControl> control,
             std::shared_ptr<EventProcessor> processor) {
  RunLoop(std::move(params), std::move(connect), std::move(control), std::move(processor), Timing());
}

void RunLoop(SessionParameters params, OnvifConnectParams connect, std::shared_ptr<SessionControl> control,
             std::shared_ptr<EventProcessor> processor, const Timing& timing) {
  try {
    LoopSession session(params, timing);
    control->GetNewEvents(session.events, true);
    ONVIF_EVENT_LOG(kDebug) << "RunLoop() run with events count = " << session.events.size();
    while (control->IsRunning()) {
      // Counted from the start of the attempt: with 5000 ms, a failure after 1200 ms waits 3800 ms
      // more.
      const std::int64_t retryDeadline = timing.now() + timing.retryMs;
      try {
        RunSession(session, connect, *control, *processor);
      } catch (const std::exception& e) {
        ONVIF_EVENT_LOG(kError) << "RunLoop(): " << e.what();
      } catch (...) {
        ONVIF_EVENT_LOG(kError) << "RunLoop(): Unknown exception";
      }
      processor->OnSessionEnded();
      if (control->WaitNewState(MillisecondsUntil(retryDeadline, timing))) {
        // Without a new list the old one stays, and the next attempt uses it again.
        control->GetNewEvents(session.events, false);
        ONVIF_EVENT_LOG(kDebug) << "RunLoop() new events count = " << session.events.size();
      }
    }
    ONVIF_EVENT_LOG(kDebug) << "RunLoop() stopped";
  } catch (const std::exception& e) {
    // Only a processor's own failure in OnSessionEnded gets here.
    ONVIF_EVENT_LOG(kError) << "RunLoop(): " << e.what();
  } catch (...) {
    ONVIF_EVENT_LOG(kError) << "RunLoop(): Unknown exception";
  }
}

}  // namespace events
}  // namespace onvif_utils

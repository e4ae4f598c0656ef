// The background loop that keeps an ONVIF pull-point subscription to one
// device alive and reports the configured events it sees.
//
//   auto control = std::make_shared<SessionControl>();
//   auto task = utils::InvokeAsyncTask([=] { RunLoop(SessionParameters(), connect, control, processor); });
//   control->SetNewEvents(events);   // starts the first session
//   ...
//   control->Stop();
//   task->Wait();
#pragma once

#include <memory>

#include "onvif_events/session.h"
#include "onvif_events/session_control.h"
#include "platform/vscore/devices/onvif_utils.h"

namespace onvif_utils {
namespace events {

// Waits for the first event list (or a stop), then runs sessions until the
// control is stopped: each attempt subscribes, pulls every pull step, renews
// when due, and ends on new events, a stop or a failure, unsubscribing then;
// attempts start at least one retry period apart. A stop is seen once the
// pull under way has its answer. Lets no exception escape.
void RunLoop(SessionParameters params, OnvifConnectParams connect, std::shared_ptr<SessionControl> control,
             std::shared_ptr<EventProcessor> processor);
void RunLoop(SessionParameters params, OnvifConnectParams connect, std::shared_ptr<SessionControl> control,
             std::shared_ptr<EventProcessor> processor, const Timing& timing);

}  // namespace events
}  // namespace onvif_utils

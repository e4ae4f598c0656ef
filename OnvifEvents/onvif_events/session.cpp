/*
 * Supplies do-nothing defaults for the optional EventProcessor callbacks and sets the default
 * Timing clock to the platform's monotonic milliseconds.
 */
#include "onvif_events/session.h"

#include "platform/vscore/utils/clock.h"

namespace onvif_utils {
namespace events {

void EventProcessor::SourceMessage(const EventMessage&, const boost::optional<OnvifCustomEvent>&) {}

void EventProcessor::OnSessionStarted() {}

void EventProcessor::OnSessionEnded() {}

Timing::Timing() : now(utils::GetMonotonicTimeInMs) {}

}  // namespace events
}  // namespace onvif_utils

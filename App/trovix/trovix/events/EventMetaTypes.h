// The types that the ONVIF event dialogs carry in queued signals between the
// event threads and the GUI thread.
#pragma once

#include <QMetaType>

#include "config/JsonMetaType.h"
#include "onvif_events/custom_event.h"

Q_DECLARE_METATYPE(onvif_utils::events::EventMessage)
Q_DECLARE_METATYPE(onvif_utils::events::OnvifCustomEvent)

namespace trovix {

// "onvif_utils::events::EventMessage", "onvif_utils::events::OnvifCustomEvent"
// and "std::string", each also under its short alias "EventMessage",
// "OnvifCustomEvent" and "string". Idempotent.
void RegisterOnvifEventMetaTypes();
// "Json::Value", also as "JsonValue". Idempotent.
void RegisterJsonValueMetaType();

}  // namespace trovix

#include "events/EventMetaTypes.h"

namespace trovix {

void RegisterOnvifEventMetaTypes() {
  qRegisterMetaType<onvif_utils::events::EventMessage>();
  qRegisterMetaType<onvif_utils::events::EventMessage>("EventMessage");
  qRegisterMetaType<onvif_utils::events::OnvifCustomEvent>();
  qRegisterMetaType<onvif_utils::events::OnvifCustomEvent>("OnvifCustomEvent");
  qRegisterMetaType<std::string>();
  qRegisterMetaType<std::string>("string");
}

void RegisterJsonValueMetaType() {
  qRegisterMetaType<Json::Value>();
  qRegisterMetaType<Json::Value>("JsonValue");
}

}  // namespace trovix

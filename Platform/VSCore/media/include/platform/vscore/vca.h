// Video analytics of the media core: one processor per module and stream.
#pragma once

#include <json/value.h>

#include <string>

#include "platform/vscore/entity_id.h"

namespace vs_vca {

struct ModuleSettings {
  std::string name;  // the module, e.g. "faces", "motion_detector"
  utils::StreamId streamId;
  Json::Value settings;
};

inline bool operator==(const ModuleSettings& a, const ModuleSettings& b) {
  return a.name == b.name && a.streamId == b.streamId && a.settings == b.settings;
}

}  // namespace vs_vca

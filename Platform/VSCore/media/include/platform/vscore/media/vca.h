// Video analytics of the media core: one processor per module and stream, and
// the list of the analytics modules this installation offers.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/vscore/utils/entity_id.h"

namespace vs_vca {

struct ModuleSettings {
  std::string name;  // the module, e.g. "faces", "motion_detector"
  utils::StreamId streamId;
  Json::Value settings;
};

inline bool operator==(const ModuleSettings& a, const ModuleSettings& b) {
  return a.name == b.name && a.streamId == b.streamId && a.settings == b.settings;
}

// The analytics modules the core knows, by their type numbers.
enum AnalyticsModuleType : std::int32_t {
  kAnalyticsModuleDummy = 0,
  kAnalyticsModuleFrameSaver = 1,
  kAnalyticsModuleFaces = 2,
  kAnalyticsModuleTamperingDetector = 3,
  kAnalyticsModuleCameraTampering = 4,
  kAnalyticsModuleVlFaceBestShot = 5,
  kAnalyticsModuleFacePrivate = 6,
  kAnalyticsModuleTampering = 7,
};

// Whether a module can be used: 0 available, 1 its package is not installed,
// 2 only in the 64-bit version; any other value unavailable.
enum AnalyticsModuleStatus : std::int32_t {
  kAnalyticsModuleAvailable = 0,
  kAnalyticsModuleNotInstalled = 1,
  kAnalyticsModuleOnly64Bit = 2,
};

struct AnalyticsCapabilities {
  // False: the list could not be made; it then holds nothing usable.
  bool valid = false;
  // (module type, status), in the order the modules are to be offered.
  std::vector<std::pair<std::int32_t, std::int32_t>> modules;
};

// The analytics modules of this installation. No face package is installed
// here, so the faces module reports status 1; the tampering module is there
// in streams-only mode, simulated (it detects nothing; see CMainApp). Any
// thread.
AnalyticsCapabilities GetAnalyticsCapabilities();

// Test seam: GetAnalyticsCapabilities answers these until reset.
void SetAnalyticsCapabilitiesForTesting(const AnalyticsCapabilities& capabilities);
void ResetAnalyticsCapabilitiesForTesting();

}  // namespace vs_vca

/*
 * Translates the media core's list of numbered module types into the keys the settings pages use.
 * Everything passes through GetAnalyticsModuleKeys, which only filters and converts; the other
 * queries feed it the core's current capabilities, and the test seam replaces those at their
 * source.
 */
#include "analytics/AnalyticsModules.h"

#include "ulxlog/log.h"

namespace trovix {

namespace {

// The key of each module type the core knows, by type number.
const char* const kModuleKeys[] = {
    "dummy",        "frame_saver", "faces", "tampering_detector", "camera_tampering", "vl_face_best_shot",
    "face_private", "tampering"};

}  // namespace

std::vector<AnalyticsModuleEntry> GetAnalyticsModuleKeys(const vs_vca::AnalyticsCapabilities& capabilities) {
  std::vector<AnalyticsModuleEntry> entries;
  if (!capabilities.valid) return entries;
  for (const auto& [type, status] : capabilities.modules) {
    // The type number is the index into the key table, so it must lie from 0 to 7 before the
    // lookup; -1 or 8 is logged and skipped.
    if (type < 0 || type >= static_cast<std::int32_t>(std::size(kModuleKeys))) {
      ULX_INFO(trovix) << "Unknown analytics module type: " << type;
      continue;
    }
    const char* key = kModuleKeys[type];
    if (type == vs_vca::kAnalyticsModuleFaces || type == vs_vca::kAnalyticsModuleTampering) {
      entries.push_back({QString::fromLatin1(key), status});
    } else {
      ULX_INFO(trovix) << "Analytics module [" << key << "] is not supported in the GUI yet!";
    }
  }
  return entries;
}

std::vector<AnalyticsModuleEntry> GetAnalyticsModules() {
  return GetAnalyticsModuleKeys(vs_vca::GetAnalyticsCapabilities());
}

// Looks at the list, not at the status: a module that is listed but not usable still counts.
bool HasAnalyticsModules() { return !GetAnalyticsModules().empty(); }

void SetAnalyticsModulesForTesting(bool present) {
  vs_vca::AnalyticsCapabilities capabilities;
  capabilities.valid = true;
  if (present) {
    capabilities.modules = {{vs_vca::kAnalyticsModuleFaces, vs_vca::kAnalyticsModuleAvailable},
                            {vs_vca::kAnalyticsModuleTampering, vs_vca::kAnalyticsModuleAvailable}};
  }
  vs_vca::SetAnalyticsCapabilitiesForTesting(capabilities);
}

}  // namespace trovix

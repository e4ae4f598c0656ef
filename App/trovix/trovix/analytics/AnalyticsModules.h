// The analytics modules the media core offers, as the Analytics tab lists
// them: each a module key and its status. Asked anew at every call.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "platform/vscore/media/vca.h"

namespace trovix {

struct AnalyticsModuleEntry {
  QString key;
  // 0 available; 1 the module's package is not installed; 2 only in the
  // 64-bit version; any other value unavailable.
  std::int32_t status = 0;

  friend bool operator==(const AnalyticsModuleEntry& a, const AnalyticsModuleEntry& b) {
    return a.key == b.key && a.status == b.status;
  }
};

// The modules this desktop has pages for ("faces", "tampering"), in the
// core's order; nothing when the list is not valid. Module types it has no
// page for and unknown type numbers are logged ("trovix", info) and left out.
std::vector<AnalyticsModuleEntry> GetAnalyticsModuleKeys(const vs_vca::AnalyticsCapabilities& capabilities);
// The media core's modules (vs_vca::GetAnalyticsCapabilities) so converted.
std::vector<AnalyticsModuleEntry> GetAnalyticsModules();
// At least one module is offered.
bool HasAnalyticsModules();
// Test seam: the media core offers the faces and tampering modules, both
// usable (true), or none (false), until vs_vca::ResetAnalyticsCapabilitiesForTesting.
void SetAnalyticsModulesForTesting(bool present);

}  // namespace trovix

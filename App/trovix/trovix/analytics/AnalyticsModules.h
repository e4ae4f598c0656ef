// Which analytics modules the desktop program can offer.
#pragma once

namespace trovix {

// True when the media core reports at least one analytics module that the
// desktop program supports. This build supports none yet.
bool HasAnalyticsModules();
// Test seam: makes HasAnalyticsModules answer `present`.
void SetAnalyticsModulesForTesting(bool present);

}  // namespace trovix

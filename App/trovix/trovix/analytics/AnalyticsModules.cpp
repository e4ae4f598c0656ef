#include "analytics/AnalyticsModules.h"

#include <atomic>

namespace trovix {

namespace {

std::atomic<bool> modulesForTesting{false};

}  // namespace

bool HasAnalyticsModules() { return modulesForTesting.load(); }

void SetAnalyticsModulesForTesting(bool present) { modulesForTesting = present; }

}  // namespace trovix

/*
 * Reports faces as not installed and tampering as available, unless a test has stored an answer of
 * its own, which then wins until it is reset. One mutex guards the stored answer.
 */
#include "platform/vscore/media/vca.h"

#include <mutex>
#include <optional>

namespace vs_vca {

namespace {

std::mutex& SeamMutex() {
  static std::mutex mutex;
  return mutex;
}

// Empty means that no test answer is set; a stored one is returned even if its valid flag is
// false.
std::optional<AnalyticsCapabilities>& Seam() {
  static std::optional<AnalyticsCapabilities> capabilities;
  return capabilities;
}

}  // namespace

AnalyticsCapabilities GetAnalyticsCapabilities() {
  {
    std::lock_guard<std::mutex> lock(SeamMutex());
    if (Seam()) return *Seam();
  }
  AnalyticsCapabilities capabilities;
  capabilities.valid = true;
  capabilities.modules = {{kAnalyticsModuleFaces, kAnalyticsModuleNotInstalled},
                          {kAnalyticsModuleTampering, kAnalyticsModuleAvailable}};
  return capabilities;
}

void SetAnalyticsCapabilitiesForTesting(const AnalyticsCapabilities& capabilities) {
  std::lock_guard<std::mutex> lock(SeamMutex());
  Seam() = capabilities;
}

void ResetAnalyticsCapabilitiesForTesting() {
  std::lock_guard<std::mutex> lock(SeamMutex());
  Seam().reset();
}

}  // namespace vs_vca

// The analytics modules the media core reports, for one scope: tests set the
// (module type, status) pairs and the validity flag; the installation's own
// list comes back when the guard goes.
//
//   test_support::ScopedAnalyticsCapabilities modules({{2, 1}, {7, 0}});
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/vscore/media/vca.h"

namespace test_support {

class ScopedAnalyticsCapabilities {
 public:
  explicit ScopedAnalyticsCapabilities(std::vector<std::pair<std::int32_t, std::int32_t>> modules, bool valid = true) {
    vs_vca::AnalyticsCapabilities capabilities;
    capabilities.valid = valid;
    capabilities.modules = std::move(modules);
    vs_vca::SetAnalyticsCapabilitiesForTesting(capabilities);
  }
  ~ScopedAnalyticsCapabilities() { vs_vca::ResetAnalyticsCapabilitiesForTesting(); }
  ScopedAnalyticsCapabilities(const ScopedAnalyticsCapabilities&) = delete;
  ScopedAnalyticsCapabilities& operator=(const ScopedAnalyticsCapabilities&) = delete;
};

}  // namespace test_support

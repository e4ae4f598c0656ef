// The tampering analytics module as this core simulates it, with the
// viewport cameras its debug overlay draws into (viewport.h): the stream
// engine's simulated analytics.
#pragma once

#include <memory>

#include "stream_engine.h"

namespace vs_core {

std::unique_ptr<AnalyticsModules> MakeTamperingSimulation();

}  // namespace vs_core

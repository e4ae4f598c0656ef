// The tampering analytics module as this core simulates it, with the
// viewport cameras its debug overlay draws into (viewport.h): the stream
// engine's simulated analytics. The module detects nothing; when its
// "core"."outputs"."debug_osd" names a camera whose URL is "viewport://",
// that camera shows the analysed camera's pictures inside a border of the
// "debug_osd"."settings" font colour.
#pragma once

#include <memory>

#include "stream_engine.h"

namespace vs_core {

std::unique_ptr<AnalyticsModules> MakeTamperingSimulation();

}  // namespace vs_core

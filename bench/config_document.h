// The generated "videoserverd.config" the configuration benchmarks load: IP
// cameras with streams, schedules, zones and desktop parts, DVRs of 16
// channels (two of each disabled), and archives.
#pragma once

#include <string>

// The text (styled JSON) of a configuration with that many IP cameras, DVRs
// and archives.
std::string MakeConfiguration(int cameras, int dvrs, int archives);

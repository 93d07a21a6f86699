#pragma once
// What the GPS editor warns about, and how the race timing editor keeps the
// lap statistics in step with the GPS rate, without widgets.
#include <string>

#include "config/gps_lap_config.h"

namespace dravik {

inline constexpr int SAMPLE_RATE_WARNING_THRESHOLD = 25;

// The warning lines, each ending in a line break ("" when none).
std::string gps_warnings(const GpsConfig& gps);

// All eight primary lap statistics at the GPS rate when race timing is on,
// else all at 0. True when that changed the section (which is then stale).
bool normalise_lap_stats(LapConfig& lap, bool race_timing, int gps_rate);

}  // namespace dravik

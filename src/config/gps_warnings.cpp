/*
 * Builds warning lines from the GPS settings and switches lap statistics, detecting a real change
 * by comparing the section's JSON before and after.
 */
#include "config/gps_warnings.h"

namespace dravik {

std::string gps_warnings(const GpsConfig& gps) {
    std::string lines;
    if (gps.sampleRate >= SAMPLE_RATE_WARNING_THRESHOLD)
        lines += "- High sample rates requires optimal GPS conditions\n";
    if (!gps.positionEnabled || !gps.speedEnabled || gps.sampleRate == 0)
        lines += "- Disabling these channels will also disable lap timing\n";
    return lines;
}

bool normalise_lap_stats(LapConfig& lap, bool race_timing, int gps_rate) {
    const ConfigJson before = lap.toJson();
    // Saved first because set_primary_stats sets stale unconditionally; an earlier unsent change
    // must stay marked.
    const bool was_stale = lap.stale;
    lap.set_primary_stats(race_timing ? gps_rate : 0);
    if (lap.toJson() != before) return true;
    lap.stale = was_stale;  // nothing changed: nothing to send
    return false;
}

}  // namespace dravik

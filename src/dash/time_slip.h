#pragma once
// Time slip between laps, without widgets: along the reference lap's distance
// (the first lap given), how many seconds each other lap is behind it (above
// zero) or ahead (below). Distance is integrated from the GPS positions, and
// each lap's distance is stretched between its start/finish and sector
// crossings onto the reference lap's, so a wider line does not shift the
// chart; at the finish the slip is the lap-time difference.
#include <cstddef>
#include <vector>

#include "geo/geo_point.h"

namespace dravik {

// One lap: its positions and their times from the lap's start (seconds),
// the indexes of the samples where each sector after the first begins, and
// the lap time (the timer's crossing, which falls between two samples).
struct SlipLap {
    std::vector<GeoPoint> points;
    std::vector<double> time_s;
    std::vector<std::size_t> sector_starts;
    double lap_time_s = 0;
};

struct SlipTrace {
    std::vector<double> distance_m;    // along the reference lap
    std::vector<double> slip_s;        // > 0: behind the reference
    std::vector<std::size_t> sample;   // the lap's sample each point comes from
    double at(double distance) const;  // interpolated; the ends outside
};

// Cumulative distance of the positions, in metres (0 at the first).
std::vector<double> integrate_distance(const std::vector<GeoPoint>& points);

// One trace per lap, the reference's all zeros. Laps without positions, or
// whose sectors differ in number from the reference's, are stretched between
// start and finish only.
std::vector<SlipTrace> compute_time_slip(const std::vector<SlipLap>& laps);

}  // namespace dravik

#pragma once
// Time gap between laps along the lap's distance, without widgets. The first
// lap added is the reference; every later lap's gap at a distance is how
// many seconds it is ahead of the reference there (positive: ahead),
// smoothed with a running filter so GPS jitter does not hide the trend.
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "live/channel_data.h"

namespace dravik {

inline constexpr double TIME_GAP_SMOOTHING = 0.05;  // window of 1 / 0.05 = 20 samples
inline constexpr double TIME_GAP_TICK_STEP = 0.5;   // major x ticks, in distance units

// (distance, time) of a lap, keyed by distance. Sample i of the time series
// takes the distance at index floor(i x r), r being the distance series
// length over the time series length; samples without a value are skipped.
struct DistanceTimes {
    std::vector<double> distance;  // in sample order
    std::vector<double> time;      // minutes
    static DistanceTimes from(const ChannelData& time, const ChannelData& distance);
};

class GapReference {
  public:
    explicit GapReference(const DistanceTimes& lap);
    // The reference's time at distance d, interpolated between the nearest
    // reference points on either side; the first or last time outside the
    // lap. (Taking the time of the next point instead would put every lap a
    // whole sample behind the reference.) Null for an empty reference.
    std::optional<double> time_at(double d) const;

  private:
    std::map<double, double> by_distance_;
    std::optional<double> last_time_;
};

struct GapPlot {
    std::vector<double> distance;
    std::vector<double> gap;          // smoothed seconds
    double min_gap = 0, max_gap = 0;  // over the raw gaps
    bool ordered = true;              // the distance never falls
    bool empty() const { return distance.empty(); }
    // The first point whose distance is greater than x (binary search while
    // the distance never falls, else a scan); the last point when none is.
    std::size_t index_after(double x) const;
};

// The reference lap plots all zeros; any other lap its gaps to `reference`.
GapPlot compute_gap_plot(const DistanceTimes& lap, const GapReference* reference);

// The running filter: the mean of the samples so far for the first `window`
// samples, then previous + (sample - previous) / window.
std::vector<double> smooth_gaps(const std::vector<double>& raw, std::size_t window);

}  // namespace dravik

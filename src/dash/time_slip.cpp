#include "dash/time_slip.h"

#include <algorithm>

namespace dravik {

namespace {

// A lap as distance and time, ending at the finish: the last sample's
// distance carried on to the lap time, so the finish is the lap time itself.
struct Profile {
    std::vector<double> distance, time;
    std::vector<double> splits;  // distances of start, sector starts, finish
};

Profile profile_of(const SlipLap& lap) {
    Profile p;
    const std::size_t n = std::min(lap.points.size(), lap.time_s.size());
    p.distance = integrate_distance({lap.points.begin(), lap.points.begin() + n});
    p.time.assign(lap.time_s.begin(), lap.time_s.begin() + n);
    if (!p.distance.empty() && lap.lap_time_s > p.time.back()) {
        // The crossing lies past the last sample, at the pace of the last step.
        const std::size_t k = p.distance.size() - 1;
        const double dt = k > 0 ? p.time[k] - p.time[k - 1] : 0;
        const double speed = dt > 0 ? (p.distance[k] - p.distance[k - 1]) / dt : 0;
        p.distance.push_back(p.distance[k] + speed * (lap.lap_time_s - p.time[k]));
        p.time.push_back(lap.lap_time_s);
    }
    p.splits.push_back(0);
    for (std::size_t s : lap.sector_starts)
        if (s < n && p.distance[s] > p.splits.back()) p.splits.push_back(p.distance[s]);
    p.splits.push_back(p.distance.empty() ? 0 : p.distance.back());
    return p;
}

// Linear interpolation of y over increasing x; the ends outside.
double interpolate(const std::vector<double>& x, const std::vector<double>& y, double at) {
    if (x.empty()) return 0;
    if (at <= x.front()) return y.front();
    if (at >= x.back()) return y.back();
    const auto it = std::upper_bound(x.begin(), x.end(), at);
    const std::size_t i = static_cast<std::size_t>(it - x.begin());
    const double span = x[i] - x[i - 1];
    return span > 0 ? y[i - 1] + (y[i] - y[i - 1]) * (at - x[i - 1]) / span : y[i];
}

// The lap's own distance mapped onto the reference's, segment by segment.
double stretch(double d, const std::vector<double>& own, const std::vector<double>& ref) {
    if (own.size() < 2) return d;
    std::size_t k = 0;
    while (k + 2 < own.size() && d >= own[k + 1]) ++k;
    const double span = own[k + 1] - own[k];
    const double f = span > 0 ? (d - own[k]) / span : 0;
    return ref[k] + f * (ref[k + 1] - ref[k]);
}

}  // namespace

double SlipTrace::at(double distance) const { return interpolate(distance_m, slip_s, distance); }

std::vector<double> integrate_distance(const std::vector<GeoPoint>& points) {
    std::vector<double> out;
    out.reserve(points.size());
    double total = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) total += points[i].dist_pythag(points[i - 1]);
        out.push_back(total);
    }
    return out;
}

std::vector<SlipTrace> compute_time_slip(const std::vector<SlipLap>& laps) {
    std::vector<SlipTrace> out;
    if (laps.empty()) return out;
    const Profile ref = profile_of(laps.front());
    for (std::size_t l = 0; l < laps.size(); ++l) {
        SlipTrace trace;
        const Profile own = l == 0 ? ref : profile_of(laps[l]);
        // Sectors that do not pair up are left out: start and finish only.
        std::vector<double> own_splits = own.splits, ref_splits = ref.splits;
        if (own_splits.size() != ref_splits.size()) {
            own_splits = {own.splits.front(), own.splits.back()};
            ref_splits = {ref.splits.front(), ref.splits.back()};
        }
        trace.distance_m.reserve(own.distance.size());
        trace.slip_s.reserve(own.distance.size());
        trace.sample.reserve(own.distance.size());
        const std::size_t last_sample = std::min(laps[l].points.size(), laps[l].time_s.size());
        for (std::size_t i = 0; i < own.distance.size(); ++i) {
            const double d =
                l == 0 ? own.distance[i] : stretch(own.distance[i], own_splits, ref_splits);
            // Positions jitter: the stretched distance never goes back.
            if (!trace.distance_m.empty() && d < trace.distance_m.back()) continue;
            trace.distance_m.push_back(d);
            trace.slip_s.push_back(l == 0 ? 0.0
                                          : own.time[i] - interpolate(ref.distance, ref.time, d));
            // The finish carried past the last sample belongs to that sample.
            trace.sample.push_back(std::min(i, last_sample - 1));
        }
        out.push_back(std::move(trace));
    }
    return out;
}

}  // namespace dravik

/*
 * Computes the geometry of a track picture, from geographic points to pixels, line runs and sizes.
 * Points go through project_point, widen a ProjectedBounds, and TrackFit::fit turns those bounds
 * and the widget size into the scale and offsets that to_screen applies. ThinnedPath reduces a
 * projected path to the points worth drawing, and its scale() is what lets heat_runs find the
 * value belonging to a kept point. Bounds must be complete before fitting, because a fit is a
 * snapshot and does not follow later widening.
 */
#include "dash/track_projection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/logging.h"
#include "dash/heat_gradient.h"

namespace dravik {

namespace {
constexpr double PI = std::numbers::pi;

double radians(double degrees) { return degrees * PI / 180.0; }

// Packs the colour as four 8-bit channels, so fractions 0.5 and 0.501 both become 128 and compare
// equal.
std::uint32_t color_key(const Rgba& c) {
    auto byte = [](double v) { return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return byte(c.r) << 24 | byte(c.g) << 16 | byte(c.b) << 8 | byte(c.a);
}
}  // namespace

// Both coordinates of the result are always finite, so one bad position cannot spoil the bounds or
// the fit. A bad latitude still keeps its longitude.
ProjectedPoint project_point(const GeoPoint& point) {
    ProjectedPoint out{radians(point.longitude), 0};
    const char* why = nullptr;
    if (!std::isfinite(point.latitude))
        why = "latitude is not a number";
    else if (std::fabs(point.latitude) >= 90)
        why = "latitude out of range for the Mercator projection";
    if (!why) {
        const double y = std::log(std::tan(PI / 4 + radians(point.latitude) / 2));
        if (std::isfinite(y))
            out.y = y;
        else
            why = "math domain error";
    }
    if (why)
        log::warning("TrackMapView: Failed to project point {} {}: {}", point.latitude,
                     point.longitude, why);
    if (!std::isfinite(out.x)) out.x = 0;
    return out;
}

std::vector<ProjectedPoint> project_points(const std::vector<GeoPoint>& points) {
    std::vector<ProjectedPoint> out;
    out.reserve(points.size());
    for (const GeoPoint& p : points) out.push_back(project_point(p));
    return out;
}

void ProjectedBounds::widen(const ProjectedPoint& p) {
    // The first point replaces the initial zeros; otherwise the bounds would always include the
    // origin.
    if (empty) {
        min_x = max_x = p.x;
        min_y = max_y = p.y;
        empty = false;
        return;
    }
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
}

void ProjectedBounds::widen(const std::vector<ProjectedPoint>& points) {
    for (const ProjectedPoint& p : points) widen(p);
}

// Empty bounds leave offsets, extents and scale at 0, which puts the padding at the widget's
// centre.
TrackFit TrackFit::fit(const ProjectedBounds& bounds, int width, int height) {
    TrackFit f;
    f.width = width;
    f.height = height;
    if (!bounds.empty) {
        f.offset_x = bounds.min_x;
        f.offset_y = bounds.min_y;
        f.largest_x = bounds.max_x - bounds.min_x;
        f.largest_y = bounds.max_y - bounds.min_y;
    }
    // A track on one meridian (or one parallel) has nothing to scale by: it
    // shrinks to a point at the centre.
    if (f.largest_x > 0 && f.largest_y > 0) {
        const double sx = (width - 2.0 * MIN_PADDING) / f.largest_x;
        const double sy = (height - 2.0 * MIN_PADDING) / f.largest_y;
        // The smaller scale fits both directions: a 1 x 1 outline in a 102 x 52 widget has sx =
        // 100 and sy = 50, so scale is 50, pad_x 26 and pad_y 1. A widget narrower than its
        // padding would give a negative scale and mirror the track, hence the floor at 0.
        f.scale = std::max(0.0, std::min(sx, sy));
    }
    f.pad_x = (width - f.scale * f.largest_x) / 2;
    f.pad_y = (height - f.scale * f.largest_y) / 2;
    return f;
}

void TrackFit::to_screen(const ProjectedPoint& p, double& x, double& y) const {
    x = pad_x + (p.x - offset_x) * scale;
    y = pad_y + (largest_y - (p.y - offset_y)) * scale;
}

ScreenPoint TrackFit::to_screen(const ProjectedPoint& p) const {
    double x, y;
    to_screen(p, x, y);
    return {int(std::lround(x)), int(std::lround(y))};
}

std::size_t ThinnedPath::append(const std::vector<ProjectedPoint>& points) {
    const std::size_t first_new = kept_.size();
    for (const ProjectedPoint& p : points) {
        ++given_;
        if (!last_given_) {
            kept_.push_back(p);
        } else {
            // Adds up the steps between given points, dropped ones included, rather than the
            // straight line from the last kept point. With steps of 8e-07 the sums are 8e-07,
            // 1.6e-06 and 2.4e-06, so the third step's point is kept and the sum restarts.
            travelled_ += std::hypot(p.x - last_given_->x, p.y - last_given_->y);
            if (travelled_ >= MIN_DISTANCE_BETWEEN_POINTS) {
                kept_.push_back(p);
                travelled_ = 0;
            }
        }
        last_given_ = p;
    }
    return first_new;
}

// The result is not clamped: with a range of 20 to 100, 60 gives 0.5 and 120 gives 1.25.
double track_heat_fraction(double value, double min, double max) {
    const double range = max - min;
    if (range == 0 || !std::isfinite(range)) return 0;
    return (value - min) / range;
}

std::vector<HeatRun> heat_runs(std::size_t kept_count, double path_scale,
                               const std::vector<std::optional<double>>& values, double heat_min,
                               double heat_max, std::size_t first) {
    std::vector<HeatRun> runs;
    if (first >= kept_count || values.empty()) return runs;
    auto color_of = [&](std::size_t k) -> std::optional<Rgba> {
        // With 10 points given and 4 kept, path_scale is 2.5 and kept point 3 takes value 7. The
        // cap covers a value list shorter than the path.
        const auto index =
            std::min(values.size() - 1, std::size_t(std::floor(double(k) * path_scale)));
        const auto& v = values[index];
        if (!v || !std::isfinite(*v)) return std::nullopt;
        return HeatColorGradient::color_at(track_heat_fraction(*v, heat_min, heat_max));
    };
    // The run's colour is that of its first point with a value.
    std::optional<Rgba> current;
    std::size_t start = first;
    for (std::size_t k = first; k < kept_count; ++k) {
        const auto color = color_of(k);
        if (!color) continue;
        if (!current) {
            current = color;
            // Points before the first value join its run, so the line has no gap at its beginning.
            start = first;
            continue;
        }
        if (color_key(*color) != color_key(*current)) {
            // Colours A, A, B, B at points 0 to 3 give the runs 0..1 in A and 1..3 in B. k - 1
            // cannot fall below `first`, since `current` was set at an earlier point.
            runs.push_back({start, k - 1, *current});
            start = k - 1;
            current = color;
        }
    }
    // Without a single usable value there is no colour, and no run is returned.
    if (current) runs.push_back({start, kept_count - 1, *current});
    return runs;
}

// Line widths have a floor of 1 pixel: at h = 50 the proportional width would be 0.5.
double outline_line_width(double h) { return std::max(1.0, DEFAULT_TRACK_WIDTH_SCALE * h); }
double plain_path_line_width(double h) { return std::max(1.0, DEFAULT_PATH_WIDTH_SCALE * h); }

// Earlier paths are wider by one step each: at h = 400 with three paths the widths are 14, 9 and
// 4. The check for 0 paths keeps the unsigned subtraction from wrapping.
double heat_path_line_width(double h, std::size_t heat_paths, std::size_t order) {
    const double first = DEFAULT_HEAT_WIDTH_SCALE * h +
                         double(heat_paths > 0 ? heat_paths - 1 : 0) * HEAT_MAP_WIDTH_STEP;
    return std::max(1.0, first - double(order) * HEAT_MAP_WIDTH_STEP);
}

// Unlike the line widths, icon sizes have no lower limit and follow the given scale down to 0.
double target_icon_size(double h, double target_scale) {
    return DEFAULT_TARGET_WIDTH_SCALE * h * target_scale;
}
double marker_size(double h, double marker_scale) {
    return DEFAULT_MARKER_WIDTH_SCALE * h * marker_scale;
}

// Takes a copy because nth_element reorders it. An even count is not averaged: 4, 1, 3, 2 gives
// index 2 of the sorted values, which is 3.
std::optional<double> upper_median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    const auto mid = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

}  // namespace dravik

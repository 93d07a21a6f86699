#pragma once
// The geometry of a track picture, without widgets: the Mercator projection of
// geographic points, the fit of the projected outline into a widget (north at
// the top), paths thinned by the distance travelled along them, the runs of
// constant colour of a heat path, and the line widths and icon sizes, all in
// proportion to the widget's height.
#include <cstddef>
#include <optional>
#include <vector>

#include "dash/colors.h"
#include "geo/geo_point.h"

namespace dravik {

inline constexpr double MIN_DISTANCE_BETWEEN_POINTS = 2e-06;  // projected units
inline constexpr int MIN_PADDING = 1;                         // pixels on each side
inline constexpr double DEFAULT_TRACK_WIDTH_SCALE = 0.01;
inline constexpr double DEFAULT_PATH_WIDTH_SCALE = 0.002;
inline constexpr double DEFAULT_HEAT_WIDTH_SCALE = 0.01;
inline constexpr double HEAT_MAP_WIDTH_STEP = 5;
inline constexpr double DEFAULT_TARGET_WIDTH_SCALE = 0.04;
inline constexpr double DEFAULT_MARKER_WIDTH_SCALE = 0.015;
inline constexpr double MIN_MARKER_SCALE = 0.01;

struct ProjectedPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ProjectedPoint&) const = default;
};

// x = longitude in radians, y = ln(tan(pi/4 + latitude in radians / 2)). A
// latitude the projection cannot take (the poles, beyond them, not a number)
// is logged "TrackMapView: Failed to project point ..." and gets y = 0.
ProjectedPoint project_point(const GeoPoint& point);
std::vector<ProjectedPoint> project_points(const std::vector<GeoPoint>& points);

// The smallest and largest projected x and y seen so far.
struct ProjectedBounds {
    bool empty = true;
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;

    void widen(const ProjectedPoint& p);
    void widen(const std::vector<ProjectedPoint>& points);
    bool contains(const ProjectedPoint& p) const {
        return !empty && p.x >= min_x && p.x <= max_x && p.y >= min_y && p.y <= max_y;
    }
    bool operator==(const ProjectedBounds&) const = default;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// Where projected points land in a widget: shifted so the smallest x and y are
// 0, scaled to fit inside MIN_PADDING on each side and centred. Screen y grows
// downwards, so the projected y is flipped: north is at the top.
struct TrackFit {
    double offset_x = 0, offset_y = 0;    // the smallest projected x and y
    double largest_x = 0, largest_y = 0;  // the largest shifted x and y
    double scale = 0;                     // pixels per projected unit; 0 for a degenerate outline
    double pad_x = 0, pad_y = 0;
    int width = 0, height = 0;

    static TrackFit fit(const ProjectedBounds& bounds, int width, int height);
    // Whole pixels, relative to the widget's origin.
    ScreenPoint to_screen(const ProjectedPoint& p) const;
    // Without rounding, for drawing lines smoothly.
    void to_screen(const ProjectedPoint& p, double& x, double& y) const;
};

// A named path's points as kept for drawing: a point is dropped while the
// distance travelled along the path since the last kept point is below
// MIN_DISTANCE_BETWEEN_POINTS. The first point is always kept. Appending
// continues the distance from where the path ended.
class ThinnedPath {
  public:
    // Returns the index of the first point kept by this call (kept().size() when none).
    std::size_t append(const std::vector<ProjectedPoint>& points);
    const std::vector<ProjectedPoint>& kept() const { return kept_; }
    std::size_t given() const { return given_; }
    // Points given per point kept; 0 when none is kept.
    double scale() const { return kept_.empty() ? 0.0 : double(given_) / double(kept_.size()); }

  private:
    std::vector<ProjectedPoint> kept_;
    std::size_t given_ = 0;
    std::optional<ProjectedPoint> last_given_;
    double travelled_ = 0;
};

// (value - min) / (max - min), 0 when the range is 0.
double track_heat_fraction(double value, double min, double max);

// A stretch of kept points [first, last] drawn in one colour.
struct HeatRun {
    std::size_t first = 0;
    std::size_t last = 0;
    Rgba color;
};

// Walks the kept points; kept point k takes the value at index floor(k x scale).
// A run ends where the colour changes and the next begins at the point before
// the change, so the line stays joined. Null and non-finite values continue
// the current run. Runs compare the 8-bit colours drawn, not raw fractions, so
// values that look alike share one run.
// Starting at kept point `first` draws only the stretch from there on (an append).
std::vector<HeatRun> heat_runs(std::size_t kept_count, double path_scale,
                               const std::vector<std::optional<double>>& values, double heat_min,
                               double heat_max, std::size_t first = 0);

// Sizes in pixels for a widget of height h.
double outline_line_width(double h);
double plain_path_line_width(double h);
// The width of the heat path at position `order` (0 first) among `heat_paths`; never below 1.
double heat_path_line_width(double h, std::size_t heat_paths, std::size_t order);
double target_icon_size(double h, double target_scale);
double marker_size(double h, double marker_scale);

// The element at index floor(n / 2) of the sorted values; null when empty.
std::optional<double> upper_median(std::vector<double> values);

}  // namespace dravik

#pragma once
// The geometry of the numeric gauges, apart from drawing: analog arcs, their
// nesting for several sources, and the bar of the bar graph.
//
// Angles count clockwise from 12 o'clock, in degrees: 180 is 6 o'clock and
// the analog track sweeps 270 degrees from there over 9 and 12 to 3 o'clock
// (180 to 450).
#include <string>
#include <vector>

namespace dravik {

inline constexpr double ANALOG_START_ANGLE = 180.0;
inline constexpr double ANALOG_SWEEP = 270.0;

// The value clamped to the range, as a fraction 0..1 (a zero range counts as 1).
double range_fraction(double value, double min, double max);

struct ArcSpan {
    double start = ANALOG_START_ANGLE;
    double end = ANALOG_START_ANGLE;
};
ArcSpan analog_arc(double value, double min, double max);

// Scales of nested arcs, one per source: 1, then each times 0.8, 0.75, 0.7, ...
// The list stops before a factor reaches 0, so later sources get no arc.
std::vector<double> nested_arc_scales(std::size_t sources);

enum class BarOrientation { left_right, right_left, center };
enum class BarTextAlign { left, right, center };

// "left-right", "right-left", "center" in any case; anything else is left-right.
BarOrientation bar_orientation_from(const std::string& text);

struct BarSpan {
    double x0 = 0, x1 = 0;  // from the element's left edge, within [0, width]
    BarOrientation orientation = BarOrientation::left_right;  // after a negative minimum forced it
    BarTextAlign align = BarTextAlign::left;
};
// `width` is the bar's width W (the element's width less its inset).
BarSpan bar_span(double value, double min, double max, BarOrientation orientation, double width);

}  // namespace dravik

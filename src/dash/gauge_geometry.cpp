/*
 * Turns channel values into measures for drawing. range_fraction() places a value within its
 * range, and analog_arc() and bar_span() scale that fraction to angles and x positions. The arc
 * scales and the orientation names do not depend on any value.
 */
#include "dash/gauge_geometry.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace dravik {

double range_fraction(double value, double min, double max) {
    double range = max - min;
    if (range == 0 || !std::isfinite(range)) range = 1;
    if (!std::isfinite(value)) return 0;
    // std::clamp needs its bounds in order, so a reversed range is sorted here. From 100 down to
    // 0, the value 25 gives (25 - 100) / -100 = 0.75.
    const double clamped = std::clamp(value, std::min(min, max), std::max(min, max));
    return std::clamp((clamped - min) / range, 0.0, 1.0);
}

ArcSpan analog_arc(double value, double min, double max) {
    return {ANALOG_START_ANGLE,
            ANALOG_START_ANGLE + ANALOG_SWEEP * range_fraction(value, min, max)};
}

std::vector<double> nested_arc_scales(std::size_t sources) {
    std::vector<double> scales;
    double scale = 1.0, factor = 0.8;
    for (std::size_t i = 0; i < sources; ++i) {
        if (i > 0) {
            // The scales run 1, 0.8, 0.6, 0.42 and so on. The factor reaches 0 after 16 uses,
            // which limits the list to 17 arcs; the tolerance is there because repeated
            // subtraction of 0.05 may not end at exactly 0.
            if (factor <= 1e-9) break;
            scale *= factor;
            factor -= 0.05;
        }
        scales.push_back(scale);
    }
    return scales;
}

BarOrientation bar_orientation_from(const std::string& text) {
    std::string lower;
    // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
    // char.
    for (char c : text)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "right-left") return BarOrientation::right_left;
    if (lower == "center") return BarOrientation::center;
    return BarOrientation::left_right;
}

BarSpan bar_span(double value, double min, double max, BarOrientation orientation, double width) {
    const double p = range_fraction(value, min, max);
    BarSpan span;
    // The requested orientation is ignored here. For -100 to 100 and a width of 200, the value 50
    // has p = 0.75 and a length of 50, so the bar runs from 100 to 150.
    if (min < 0) {
        // Around zero: the bar grows from the middle, left for negative values.
        span.orientation = BarOrientation::center;
        span.align = BarTextAlign::center;
        const double length = std::fabs(p - 0.5) * width;
        if (value < 0) {
            span.x0 = width / 2 - length;
            span.x1 = width / 2;
        } else {
            span.x0 = width / 2;
            span.x1 = width / 2 + length;
        }
        return span;
    }
    span.orientation = orientation;
    switch (orientation) {
        case BarOrientation::left_right:
            span.x0 = 0;
            span.x1 = p * width;
            span.align = BarTextAlign::left;
            break;
        case BarOrientation::right_left:
            span.x0 = (1 - p) * width;
            span.x1 = width;
            span.align = BarTextAlign::right;
            break;
        case BarOrientation::center:
            span.x0 = 0;
            span.x1 = width;
            span.align = BarTextAlign::center;
            break;
    }
    return span;
}

}  // namespace dravik

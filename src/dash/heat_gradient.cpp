/*
 * Turns a value into a colour: fraction scales it against a range without clamping, and color_at
 * clamps that result and blends between neighbouring stops.
 */
#include "dash/heat_gradient.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dravik {

Rgba HeatColorGradient::color_at(double fraction) {
    static constexpr std::array<std::array<double, 3>, 4> STOPS = {
        {{0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}};
    if (!(fraction > 0)) return Rgba{0, 0, 1, 1};
    if (fraction >= 1) return Rgba{1, 0, 0, 1};
    const double scaled = fraction * 3;
    // A fraction just below 1 can round to 3.0 when scaled; the cap keeps stop + 1 inside the
    // table. A fraction of 0.5 gives stop 1 and t 0.5.
    const auto stop = std::min<std::size_t>(static_cast<std::size_t>(scaled), 2);
    const double t = scaled - static_cast<double>(stop);
    const auto& a = STOPS[stop];
    const auto& b = STOPS[stop + 1];
    return Rgba{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, 1};
}

double HeatColorGradient::fraction(double value, double min, double max) {
    return (value - min) / std::max(1e-09, max - min);
}

}  // namespace dravik

#pragma once
// The heat colours of charts, maps and the overview: blue at 0, green at 1/3,
// yellow at 2/3, red at 1, linear between neighbouring stops.
#include "dash/colors.h"

namespace dravik {

class HeatColorGradient {
  public:
    // Fractions below 0 (and NaN) give blue, above 1 red; opacity 1.
    static Rgba color_at(double fraction);
    // (value - min) / (max - min), a zero or negative span counting as 1e-09.
    static double fraction(double value, double min, double max);
};

}  // namespace dravik

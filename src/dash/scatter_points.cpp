/*
 * Thins large sample sets towards SCATTER_TARGET_DOTS and maps values to fractions of the plot
 * side.
 */
#include "dash/scatter_points.h"

#include <algorithm>
#include <cmath>

namespace dravik {

std::size_t scatter_step(std::size_t sample_count) {
    const auto k =
        std::llround(static_cast<double>(sample_count) / static_cast<double>(SCATTER_TARGET_DOTS));
    // At least 1, because scatter_dot_count() divides by it.
    return static_cast<std::size_t>(std::max<long long>(1, k));
}

std::size_t scatter_dot_count(std::size_t sample_count) {
    const std::size_t step = scatter_step(sample_count);
    // Rounds up to count a partial last step: 10000 samples give step 3 and 3334 dots.
    return (sample_count + step - 1) / step;
}

double scatter_fraction(double value, double min, double range) {
    return (value - min) / std::max(1e-09, range);
}

bool spans_zero(double min, double max) { return min < 0 && max > 0; }

}  // namespace dravik

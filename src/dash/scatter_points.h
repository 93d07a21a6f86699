#pragma once
// Which samples a scatter plot draws and where: every k-th sample,
// k = max(1, round(n / 3000)), placed by the axis's effective range.
#include <cstddef>

namespace dravik {

inline constexpr std::size_t SCATTER_TARGET_DOTS = 3000;

std::size_t scatter_step(std::size_t sample_count);
// The number of dots drawn for n samples with that step.
std::size_t scatter_dot_count(std::size_t sample_count);
// (value - min) / range of the plot side, the range at least 1e-09.
double scatter_fraction(double value, double min, double range);
// Both axes span zero: the friction-circle background.
bool spans_zero(double min, double max);

}  // namespace dravik

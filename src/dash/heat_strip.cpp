/*
 * Paints a series as a row of optional colours, and tests whether distance advanced noticeably
 * over time. render_heat_strip walks the samples at the stride from heat_strip_step, turns x into
 * a cell position and the value into a colour, and fills pixels from left to right. One counter of
 * filled cells carries the progress from sample to sample.
 */
#include "dash/heat_strip.h"

#include <algorithm>
#include <cmath>

#include "dash/heat_gradient.h"

namespace dravik {

std::size_t heat_strip_step(std::size_t sample_count) {
    // 5000 samples give a step of 2; below 2000 the division gives 0, and a step of 0 would never
    // end the loop.
    return std::max<std::size_t>(1, sample_count / HEAT_STRIP_PIXELS);
}

void render_heat_strip(const ChannelData& values, const PlotXAxis& axis, double min, double max,
                       double start, double end, std::span<std::optional<Rgba>> out) {
    // Cleared before the early return, so that an old strip does not remain.
    std::fill(out.begin(), out.end(), std::nullopt);
    const std::size_t cells = out.size() * HEAT_STRIP_CELLS_PER_PIXEL;
    const double span = end - start;
    if (out.empty() || !(span > 0)) return;
    const std::size_t n = std::min(values.count(), axis.size());
    const std::size_t step = heat_strip_step(n);
    std::size_t filled = 0;  // cells before this are coloured
    for (std::size_t i = 0; i < n; i += step) {
        const auto v = values.value_at(i);
        const auto x = axis.x_at(i);
        if (!v || !x || !std::isfinite(*v)) continue;
        const double position =
            std::clamp((*x - start) / span, 0.0, 1.0) * static_cast<double>(cells);
        const std::size_t to = std::min(cells, static_cast<std::size_t>(std::ceil(position)));
        const Rgba color = HeatColorGradient::color_at(HeatColorGradient::fraction(*v, min, max));
        // Every 10th cell is a pixel: the pixels whose sampled cell lies in [filled, to].
        for (std::size_t pixel =
                 (filled + HEAT_STRIP_CELLS_PER_PIXEL - 1) / HEAT_STRIP_CELLS_PER_PIXEL;
             pixel < out.size() && pixel * HEAT_STRIP_CELLS_PER_PIXEL <= to; ++pixel)
            out[pixel] = color;
        // With to = 25, pixels 0 to 2 are painted and filled becomes 26, so the next sample starts
        // at pixel 3. The max keeps an x that goes back from repainting pixels.
        filled = std::max(filled, to + 1);
    }
}

bool distance_is_meaningful(const ChannelData* time, const ChannelData* distance) {
    if (!time || !distance || time->count() == 0 || distance->count() == 0) return false;
    const auto first = time->value_at(0), last = time->value_at(time->count() - 1);
    const auto last_distance = distance->value_at(distance->count() - 1);
    // The time span must be positive because it is the divisor below.
    if (!first || !last || !last_distance || !(*last > *first)) return false;
    return *last_distance / (*last - *first) > 1e-06;
}

}  // namespace dravik

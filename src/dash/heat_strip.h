#pragma once
// The colour strip of a heat chart band: a series drawn as 2000 pixels of
// heat colour along x. Samples are taken every max(1, floor(n / 2000)); on a
// virtual strip of 2000 x 10 cells each sample fills the cells from the
// previous sample's position to its own, and every 10th cell is one pixel.
// Cells after the last sample stay empty (drawn transparent).
#include <cstddef>
#include <optional>
#include <span>

#include "dash/colors.h"
#include "dash/minmax_pyramid.h"

namespace dravik {

inline constexpr std::size_t HEAT_STRIP_PIXELS = 2000;
inline constexpr std::size_t HEAT_STRIP_CELLS_PER_PIXEL = 10;

std::size_t heat_strip_step(std::size_t sample_count);

// Fills `out` (HEAT_STRIP_PIXELS entries) for x running from `start` to
// `end`, colours from the value's fraction of [min, max]. Missing and
// non-finite values and samples without x are skipped.
void render_heat_strip(const ChannelData& values, const PlotXAxis& axis, double min, double max,
                       double start, double end, std::span<std::optional<Rgba>> out);

// Distance is meaningful when the last distance over (last time - first time)
// exceeds 1e-06.
bool distance_is_meaningful(const ChannelData* time, const ChannelData* distance);

}  // namespace dravik

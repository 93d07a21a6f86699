/*
 * Tries a fixed list of candidate spots against all given frames and returns the first that
 * overlaps none.
 */
#include "dash/frame_placement.h"

#include <algorithm>
#include <cmath>

namespace dravik {
namespace {

bool overlaps(const FrameSpot& a, const FrameSpot& b) {
    // Touching edges (and rounding in stored fractions) do not count.
    constexpr double slack = 0.01;
    // Being apart on one axis is enough. Quarters centred at 0.25 and 0.75 with size 0.5 are 0.5
    // apart, which is not below 0.5 - 0.01, so they count as neighbours.
    const bool apart_x = std::abs(a.center_x - b.center_x) >= (a.size_x + b.size_x) / 2 - slack;
    const bool apart_y = std::abs(a.center_y - b.center_y) >= (a.size_y + b.size_y) / 2 - slack;
    return !apart_x && !apart_y;
}

}  // namespace

FrameSpot free_frame_spot(const std::vector<FrameSpot>& frames) {
    auto is_free = [&](const FrameSpot& spot) {
        return std::none_of(frames.begin(), frames.end(),
                            [&](const FrameSpot& f) { return overlaps(spot, f); });
    };
    if (is_free(FrameSpot{})) return FrameSpot{};
    for (const int cells : {2, 3}) {
        const double size = 1.0 / cells;
        for (int row = 0; row < cells; ++row)
            for (int column = 0; column < cells; ++column) {
                // With 3 cells, column 1 has its centre at 1.5 / 3 = 0.5 and a width of 1/3.
                const FrameSpot spot{(column + 0.5) * size, (row + 0.5) * size, size, size};
                if (is_free(spot)) return spot;
            }
    }
    return FrameSpot{};
}

}  // namespace dravik

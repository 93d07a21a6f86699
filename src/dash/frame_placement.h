#pragma once
// Where a new free-form frame goes: a spot on the page that no frame covers
// yet, so the new gauge is not hidden under (or over) one the racer placed.
// Frames are given in page fractions: centre and size, 0 to 1.
#include <vector>

namespace dravik {

struct FrameSpot {
    double center_x = 0.5, center_y = 0.5, size_x = 0.5, size_y = 0.5;
};

// A half-page frame at the page's centre when that is free; else the first
// free quarter, then the first free ninth (top left first, row by row); the
// centre again when every spot is taken.
FrameSpot free_frame_spot(const std::vector<FrameSpot>& frames);

}  // namespace dravik

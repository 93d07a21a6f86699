/*
 * Pure functions behind the preset screens: they take plain values, return plain values and keep
 * no state. rating_stars builds on rounded_rating; the others stand alone.
 */
#include "library/preset_browser_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace dravik {

double rounded_rating(double rating) {
    // Infinity gives 0 as well, not five stars.
    if (!std::isfinite(rating)) return 0;
    const double doubled = std::clamp(rating, 0.0, 5.0) * 2;
    // Half steps up from the lower one: a tie (x.25, x.75) stays down.
    return std::ceil(doubled - 0.5) / 2;
}

std::array<Star, 5> rating_stars(double rating) {
    const double r = rounded_rating(rating);
    std::array<Star, 5> stars{};
    // The exact comparison with i - 0.5 works because r is a multiple of 0.5, which a double holds
    // exactly. 3.5 gives three full stars, a half and an empty one.
    for (int i = 1; i <= 5; ++i)
        stars[i - 1] = r >= i ? Star::full : (r == i - 0.5 ? Star::half : Star::empty);
    return stars;
}

PictureSize preview_size(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    // Computed in double so that neither integer division nor overflow spoils the result: 1920 x
    // 1080 gives 196.875, rounded to 197. Smaller pictures are scaled up.
    const double scaled = std::round(static_cast<double>(height) * PREVIEW_WIDTH / width);
    return {PREVIEW_WIDTH, static_cast<int>(std::clamp(scaled, 1.0, 1e6))};
}

std::string preview_file_name(const std::string& mapping_type, const std::string& user_id,
                              double epoch_seconds) {
    return fmt::format("preset_{}_{}_{:.6f}.jpg", mapping_type, user_id, epoch_seconds);
}

std::string no_presets_text(const std::string& search) {
    std::string text = NO_PRESETS_FOUND;
    if (search.empty()) text += " Try saving your first one.";
    return text;
}

bool is_fetchable_image_address(const std::string& address) {
    // The scheme in any case, and something after it.
    auto starts_with_scheme = [&address](const std::string& scheme) {
        // Rejects a bare scheme and keeps the loop below within the address.
        if (address.size() <= scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) return false;
        return true;
    };
    return starts_with_scheme("http://") || starts_with_scheme("https://");
}

bool image_size_allowed(int width, int height) {
    if (width <= 0 || height <= 0 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return false;
    // The side limits alone would let 4096 x 4096 through; this refuses it, while 4096 x 2048 just
    // fits.
    return static_cast<std::int64_t>(width) * height <= MAX_IMAGE_PIXELS;
}

}  // namespace dravik

#pragma once
// What the preset screens decide, without widgets: stars of a rating, the
// preview picture's size and file name, the texts of an empty list, and
// which preview and avatar images may be fetched and decoded at all.
#include <array>
#include <cstdint>
#include <string>

namespace dravik {

enum class Star { empty, half, full };

// The rating to the nearest half step from 0 to 5; a tie goes to the lower
// step (3.75 gives 3.5). Not a number gives 0.
double rounded_rating(double rating);
// Star i (1 to 5) is full when the rounded rating r >= i, half when r = i - 0.5.
std::array<Star, 5> rating_stars(double rating);

inline constexpr int PREVIEW_WIDTH = 350;
inline constexpr int PREVIEW_JPEG_QUALITY = 70;

struct PictureSize {
    int width = 0;
    int height = 0;
};
// 350 pixels wide, the height in proportion (at least 1); {0, 0} for an empty picture.
PictureSize preview_size(int width, int height);
// "preset_<type>_<user id>_<seconds since 1970 with fraction>.jpg"
std::string preview_file_name(const std::string& mapping_type, const std::string& user_id,
                              double epoch_seconds);

inline constexpr const char* NO_PRESETS_FOUND = "No presets found!";
// "No presets found!", with the saving hint only when nothing was searched for.
std::string no_presets_text(const std::string& search);

// Preview and avatar images come from the cloud: fetched only over http or
// https, at most MAX_IMAGE_BYTES, and decoded only when the header's size is
// within MAX_IMAGE_SIDE by MAX_IMAGE_SIDE and MAX_IMAGE_PIXELS.
inline constexpr std::int64_t MAX_IMAGE_BYTES = 4 << 20;
inline constexpr int MAX_IMAGE_SIDE = 4096;
inline constexpr std::int64_t MAX_IMAGE_PIXELS = 4096LL * 2048;
bool is_fetchable_image_address(const std::string& address);
bool image_size_allowed(int width, int height);

}  // namespace dravik

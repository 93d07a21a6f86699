#pragma once
// The thermal image of an infrared sensor array, carried by the logger as
// numbered channels (prefix + 1, prefix + 2, ...), each packing one to eight
// 8-bit pixels into its value, least significant byte first. Settings,
// pixel unpacking and pixel colours, without widgets.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dash/colors.h"
#include "live/channel_data.h"

namespace dravik {

// More pixels than this is refused: a frame is rows x cols, built per index.
inline constexpr long long MAX_THERMAL_PIXELS = 65536;
// A sample holds at most 8 bytes (a shift of 64 bits or more is not defined).
inline constexpr int MAX_PIXELS_PER_CHANNEL = 8;

struct ThermalImageSettings {
    std::string prefix = "Therm";
    int rows = 1;
    int cols = 1;
    int pixels_per_channel = 1;
    double min_value = 0;  // the pixel range of the colour scale
    double max_value = 255;

    std::size_t pixel_count() const {
        return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    }
    // ceil(pixels / pixels per channel)
    std::size_t channel_count() const;
    // prefix + 1 ... prefix + channel_count()
    std::vector<std::string> channel_names() const;
};

// The stored preferences, all text, as the settings panel writes them.
nlohmann::json default_thermal_image_prefs();

struct ThermalSettingsResult {
    std::optional<ThermalImageSettings> settings;
    std::string error;  // why there are none: shown in the gauge
};

// Reads {"thermalimage": {"thermalimage_prefs": {...}}} from the record's
// "Settings" entry; absent keys take their defaults, "None" counts as 1.
// Text that is not a whole number, rows or columns below 1, pixels per
// channel outside 1..8, more than MAX_THERMAL_PIXELS pixels, or a range that
// is not JSON with numbers, give an error naming the preference.
ThermalSettingsResult parse_thermal_image_settings(const nlohmann::json& settings_entry);

// The pixel at byte `position` of a sample: (whole value >> 8 x position) & 255.
// Null (a missing pixel) for a missing, negative, non-finite or too large
// sample, and for a position outside 0..7.
std::optional<int> thermal_pixel(std::optional<double> sample, int position);

// The record's "Settings" entry with "channel" rebuilt from its preferences
// (what the settings panel does after every change). Unchanged when invalid.
nlohmann::json with_thermal_channel_list(nlohmann::json settings_entry);

// Pixel p lies in channels[p / k] at byte p % k. A null or short channel
// gives missing pixels. `pixels` is resized to the pixel count.
void decode_thermal_frame(const ThermalImageSettings& settings,
                          const std::vector<const ChannelData*>& channels, std::size_t index,
                          std::vector<std::optional<int>>& pixels);

// The heat colour at (pixel - min) / (max - min); 0 when the range is not
// positive or the pixel is missing.
Rgba thermal_pixel_color(std::optional<int> pixel, double min, double max);

// "Missing channels:\r\nTherm2" and, with more missing, "\r\n...and 3 more".
std::string missing_channels_text(const std::vector<std::string>& missing);

}  // namespace dravik

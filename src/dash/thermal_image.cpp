/*
 * Turns logged channel samples into the pixels of a thermal image, where one sample can pack
 * several pixels as bytes. parse_thermal_image_settings() checks the preferences and gives the
 * grid, the packing and the colour range; channel_names() derives from them the channels to log.
 * For a sample index, decode_thermal_frame() unpacks the channels in that same order into pixels,
 * and thermal_pixel_color() maps each to the heat gradient. A pixel without data stays empty
 * through decoding and is drawn in the colour of the range's low end.
 */
#include "dash/thermal_image.h"

#include <fmt/format.h>

#include <cmath>

#include "dash/gauge_prefs.h"
#include "dash/heat_gradient.h"

namespace dravik {

namespace {

constexpr const char* SECTION = "thermalimage";
constexpr const char* PREFS = "thermalimage_prefs";

// A whole-number preference: absent -> fallback, "None" -> 1.
std::optional<long long> read_count(const nlohmann::json& prefs, const char* key,
                                    long long fallback, std::string& error) {
    const auto text = pref_text(prefs, key);
    if (!text) {
        // Tells a value that cannot be read as text from one that is absent: the first is an
        // error, while a missing key or a null takes the fallback.
        if (prefs.contains(key) && !prefs[key].is_null()) {
            error = fmt::format("Thermal Image: {} is not a whole number", key);
            return std::nullopt;
        }
        return fallback;
    }
    if (*text == "None") return 1;
    // On failure the empty value is returned along with the error, and the caller stops on it.
    const auto value = parse_whole_number(*text);
    if (!value) error = fmt::format("Thermal Image: {} \"{}\" is not a whole number", key, *text);
    return value;
}

}  // namespace

std::size_t ThermalImageSettings::channel_count() const {
    const auto k = static_cast<std::size_t>(pixels_per_channel);
    // Rounds up so that leftover pixels get a channel of their own: 10 pixels at 4 per channel
    // need 3 channels, the last carrying 2. Zero pixels per channel gives no channels instead of
    // dividing by zero.
    return k == 0 ? 0 : (pixel_count() + k - 1) / k;
}

std::vector<std::string> ThermalImageSettings::channel_names() const {
    std::vector<std::string> names;
    const std::size_t n = channel_count();
    names.reserve(n);
    // Numbering starts at 1, so the prefix "Therm" gives "Therm1", "Therm2" and so on; the channel
    // at index c of a frame is the one numbered c + 1.
    for (std::size_t i = 1; i <= n; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

nlohmann::json default_thermal_image_prefs() {
    return {{"thermalimage_prefix", "Therm"},
            {"rows", "1"},
            {"cols", "1"},
            {"pixels_per_channel", "1"},
            {"channel_overrides", R"({"min_value": 0, "max_value": 255})"}};
}

// Settings are assigned only at the very end, so a result holds either complete settings or an
// error. Checks run in a fixed order and the first failure is the one reported.
ThermalSettingsResult parse_thermal_image_settings(const nlohmann::json& settings_entry) {
    const nlohmann::json& prefs = gauge_prefs_section(settings_entry, SECTION, PREFS);
    ThermalSettingsResult result;
    ThermalImageSettings s;
    if (const auto prefix = pref_text(prefs, "thermalimage_prefix")) s.prefix = *prefix;
    const auto rows = read_count(prefs, "rows", 1, result.error);
    if (!rows) return result;
    const auto cols = read_count(prefs, "cols", 1, result.error);
    if (!cols) return result;
    const auto per_channel = read_count(prefs, "pixels_per_channel", 1, result.error);
    if (!per_channel) return result;
    if (*rows < 1 || *cols < 1) {
        result.error = fmt::format("Thermal Image: rows and cols must be at least 1, not {} x {}",
                                   *rows, *cols);
        return result;
    }
    if (*per_channel < 1 || *per_channel > MAX_PIXELS_PER_CHANNEL) {
        result.error = fmt::format("Thermal Image: pixels_per_channel must be 1 to {}, not {}",
                                   MAX_PIXELS_PER_CHANNEL, *per_channel);
        return result;
    }
    // Each side is checked before multiplying, so the product cannot overflow.
    if (*rows > MAX_THERMAL_PIXELS || *cols > MAX_THERMAL_PIXELS ||
        *rows * *cols > MAX_THERMAL_PIXELS) {
        result.error = fmt::format("Thermal Image: {} x {} pixels is more than {}", *rows, *cols,
                                   MAX_THERMAL_PIXELS);
        return result;
    }
    s.rows = static_cast<int>(*rows);
    s.cols = static_cast<int>(*cols);
    s.pixels_per_channel = static_cast<int>(*per_channel);
    // The key is tested before prefs[...] because indexing a const JSON object with a missing key
    // is not allowed.
    if (prefs.contains("channel_overrides") && !prefs["channel_overrides"].is_null()) {
        const auto range = json_pref(prefs, "channel_overrides");
        if (!range || !range->is_object()) {
            result.error = "Thermal Image: channel_overrides is not a JSON object";
            return result;
        }
        for (const auto& [key, target] :
             {std::pair{"min_value", &s.min_value}, std::pair{"max_value", &s.max_value}}) {
            const auto it = range->find(key);
            // Each bound is optional: giving only "max_value" leaves min_value at its default. The
            // order of the two is not checked here; thermal_pixel_color() copes with an empty or
            // reversed range.
            if (it == range->end() || it->is_null()) continue;
            if (!it->is_number() || !std::isfinite(it->get<double>())) {
                result.error =
                    fmt::format("Thermal Image: {} in channel_overrides is not a number", key);
                return result;
            }
            *target = it->get<double>();
        }
    }
    result.settings = s;
    return result;
}

nlohmann::json with_thermal_channel_list(nlohmann::json settings_entry) {
    if (!settings_entry.is_object()) settings_entry = nlohmann::json::object();
    const auto parsed = parse_thermal_image_settings(settings_entry);
    // If the settings do not parse, a "channel" entry already in the record stays as it was and
    // the error is dropped.
    if (parsed.settings) settings_entry["channel"] = parsed.settings->channel_names();
    return settings_entry;
}

std::optional<int> thermal_pixel(std::optional<double> sample, int position) {
    if (position < 0 || position >= MAX_PIXELS_PER_CHANNEL) return std::nullopt;
    // Converting a negative, non-finite or too large double to a 64-bit unsigned integer is
    // undefined, so those samples give no pixel.
    if (!sample || !std::isfinite(*sample) || *sample < 0 || *sample >= 0x1p64) return std::nullopt;
    const auto whole = static_cast<std::uint64_t>(*sample);
    // Position 0 is the lowest byte: a sample of 513 (0x0201) gives 1 at position 0 and 2 at
    // position 1. Any fraction was cut off by the cast.
    return static_cast<int>((whole >> (8 * position)) & 0xFF);
}

void decode_thermal_frame(const ThermalImageSettings& settings,
                          const std::vector<const ChannelData*>& channels, std::size_t index,
                          std::vector<std::optional<int>>& pixels) {
    const std::size_t count = settings.pixel_count();
    const auto k = static_cast<std::size_t>(settings.pixels_per_channel);
    // Clears what the caller's vector held, so pixels without data do not keep the previous
    // frame's values.
    pixels.assign(count, std::nullopt);
    if (k == 0) return;
    for (std::size_t c = 0; c * k < count; ++c) {
        // The list may be shorter than needed or hold null for a channel that is not there; its
        // pixels stay empty and the others keep their places.
        const ChannelData* data = c < channels.size() ? channels[c] : nullptr;
        if (!data || index >= data->count()) continue;
        const std::optional<double> sample = data->value_at(index);
        // The second condition stops inside the last channel when the image does not fill it.
        for (std::size_t pos = 0; pos < k && c * k + pos < count; ++pos)
            pixels[c * k + pos] = thermal_pixel(sample, static_cast<int>(pos));
    }
}

Rgba thermal_pixel_color(std::optional<int> pixel, double min, double max) {
    // In a range of 0 to 255, pixel 51 gives 0.2. The max > min test also prevents a division by
    // zero.
    const double fraction = pixel && max > min ? (*pixel - min) / (max - min) : 0.0;
    return HeatColorGradient::color_at(fraction);
}

std::string missing_channels_text(const std::vector<std::string>& missing) {
    if (missing.empty()) return {};
    std::string text = "Missing channels:\r\n" + missing.front();
    // With three channels missing, the first is named and the text ends in "...and 2 more".
    if (missing.size() > 1) text += fmt::format("\r\n...and {} more", missing.size() - 1);
    return text;
}

}  // namespace dravik

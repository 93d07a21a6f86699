/*
 * Turns hex text and JSON arrays into Rgba values and hands out colours by key. The scheme colours
 * and the sequence both go through palette(), which relies on parse_color. All sequences share one
 * map from key to colour behind a mutex, while each keeps its own position in COLORS. get_color
 * looks a key up in the map first; get_channel_color overwrites what is there.
 */
#include "dash/colors.h"

#include <algorithm>
#include <cmath>

namespace dravik {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// For text known to be valid: the optional is dereferenced without a test.
Rgba palette(const char* hex) { return *parse_color(hex); }

}  // namespace

std::optional<Rgba> parse_color(std::string_view hex) {
    if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
    if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
    double parts[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Each pair is one byte: "CC" is 12 * 16 + 12 = 204, or 0.8. Six digits leave alpha at its
        // initial 1.
        parts[i / 2] = (high * 16 + low) / 255.0;
    }
    return Rgba{parts[0], parts[1], parts[2], parts[3]};
}

std::optional<Rgba> color_from_json(const nlohmann::json& value) {
    if (!value.is_array() || (value.size() != 3 && value.size() != 4)) return std::nullopt;
    double parts[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_number()) return std::nullopt;
        const double v = value[i].get<double>();
        if (!std::isfinite(v)) return std::nullopt;
        // Nothing is divided by 255 here: 0.5 stays 0.5, and 255 becomes 1.
        parts[i] = std::clamp(v, 0.0, 1.0);
    }
    return Rgba{parts[0], parts[1], parts[2], parts[3]};
}

Rgba contrasting_text_color(const Rgba& background) {
    // The weights add up to 1, so components in 0 to 1 give a result in 0 to 1; alpha plays no
    // part. FFCC00 gives 0.299 + 0.587 * 0.8 = 0.769 and gets the dark text.
    const double luminance = 0.299 * background.r + 0.587 * background.g + 0.114 * background.b;
    return luminance > 0.5 ? palette("313131") : palette("FFFFFF");
}

Rgba ColorScheme::get_alert() { return palette("FFCC00"); }
Rgba ColorScheme::get_error() { return palette("E00000"); }
Rgba ColorScheme::get_error_background() { return palette("FF7F7F"); }
Rgba ColorScheme::get_normal_background() { return palette("FFFFFF"); }
Rgba ColorScheme::get_happy() { return palette("00E000"); }
Rgba ColorScheme::get_primary() { return palette("F44336"); }
Rgba ColorScheme::get_dark_primary() { return palette("D32F2F"); }
Rgba ColorScheme::get_light_primary() { return palette("FFCDD2"); }
Rgba ColorScheme::get_accent() { return palette("00BCD4"); }
Rgba ColorScheme::get_dark_accent() { return palette("001e23"); }
Rgba ColorScheme::get_medium_accent() { return palette("006775"); }
Rgba ColorScheme::get_dark_primary_text() { return palette("313131"); }
Rgba ColorScheme::get_light_primary_text() { return palette("FFFFFF"); }
Rgba ColorScheme::get_disabled_primary_text() { return palette("202020"); }
Rgba ColorScheme::get_secondary_text() { return palette("727272"); }
Rgba ColorScheme::get_divider() { return palette("B6B6B6"); }
Rgba ColorScheme::get_dark_background() { return palette("202020"); }
Rgba ColorScheme::get_medium_background() { return palette("303030"); }
// The last pair is alpha: 7F is 127 / 255, about half.
Rgba ColorScheme::get_dark_background_translucent() { return palette("1A1A1A7F"); }
Rgba ColorScheme::get_widget_translucent_background() { return palette("0D0D0D7F"); }
Rgba ColorScheme::get_background() { return palette("000000"); }
Rgba ColorScheme::get_shadow() { return palette("FFFFFF0D"); }

ColorSequence::Shared& ColorSequence::shared() {
    static Shared instance;
    return instance;
}

Rgba ColorSequence::get_color(const std::string& key) {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    if (auto it = s.assigned.find(key); it != s.assigned.end()) return it->second;
    const Rgba color = palette(COLORS[next_]);
    // The position moves on only for a new key; the eighth new key of a sequence gets the first
    // colour again.
    next_ = (next_ + 1) % COLORS.size();
    s.assigned.emplace(key, color);
    return color;
}

Rgba ColorSequence::get_channel_color(const std::string& channel) {
    std::uint32_t hash = 2166136261u;  // FNV-1a: stable across builds and runs
    // unsigned char makes bytes above 127 hash alike whether char is signed or not. The name "a"
    // hashes to 3826002220, which modulo 7 is 5, so it gets "f45b5b".
    for (const unsigned char c : channel) hash = (hash ^ c) * 16777619u;
    const Rgba color = palette(COLORS[hash % COLORS.size()]);
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    s.assigned.insert_or_assign(channel, color);
    return color;
}

void ColorSequence::reset() {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    // next_ is not touched, so an existing sequence goes on from its position.
    s.assigned.clear();
}

}  // namespace dravik

#pragma once
// Colours as the gauges and records keep them: red, green, blue and alpha in
// 0 to 1. The fixed palette of every screen, the shared colour sequence for
// channels and data sources, and the parsing of "RRGGBB[AA]" text.
#include <array>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace dravik {

struct Rgba {
    double r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Rgba&) const = default;
    nlohmann::json to_json() const { return nlohmann::json::array({r, g, b, a}); }
};

// "RRGGBB" or "RRGGBBAA", an optional leading "#"; each pair divided by 255,
// alpha 1 when absent. Null for anything else.
std::optional<Rgba> parse_color(std::string_view hex);
// [r, g, b] or [r, g, b, a] of finite numbers, each clamped to 0..1. Null otherwise.
std::optional<Rgba> color_from_json(const nlohmann::json& value);

// Dark text on a light background, light text on a dark one (by luminance).
Rgba contrasting_text_color(const Rgba& background);

class ColorScheme {
  public:
    static Rgba get_alert();
    static Rgba get_error();
    static Rgba get_error_background();
    static Rgba get_normal_background();
    static Rgba get_happy();
    static Rgba get_primary();
    static Rgba get_dark_primary();
    static Rgba get_light_primary();
    static Rgba get_accent();
    static Rgba get_dark_accent();
    static Rgba get_medium_accent();
    static Rgba get_dark_primary_text();
    static Rgba get_light_primary_text();
    static Rgba get_disabled_primary_text();
    static Rgba get_secondary_text();
    static Rgba get_divider();
    static Rgba get_dark_background();
    static Rgba get_medium_background();
    static Rgba get_dark_background_translucent();
    static Rgba get_widget_translucent_background();
    static Rgba get_background();
    static Rgba get_shadow();
};

// Colours handed out in a fixed order to channels and data sources. The key
// map is shared by every sequence, so one key gets one colour everywhere.
class ColorSequence {
  public:
    static constexpr std::array<const char*, 7> COLORS = {"A0A0A0", "8A00B8", "3366FF", "F5B800",
                                                          "8AB800", "f45b5b", "ff0066"};
    Rgba get_color(const std::string& key);
    // A channel's automatic colour. It follows from the channel's name alone,
    // so oil pressure has the same colour at every start, whichever gauge
    // happens to ask first (data sources, which must differ from each other
    // on one chart, take the sequence's next colour through get_color).
    Rgba get_channel_color(const std::string& channel);
    // Forgets every assignment (tests and a fresh application).
    static void reset();

  private:
    std::size_t next_ = 0;  // each sequence counts on its own
    struct Shared {
        std::mutex mutex;
        std::map<std::string, Rgba> assigned;
    };
    static Shared& shared();
};

}  // namespace dravik

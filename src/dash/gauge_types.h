#pragma once
// The gauge type table: every gauge type, in the order the factory offers
// them, with the editor tabs that follow "Gauge Type", the channels a gauge
// of that type always receives and the tabs whose "channel" entries name the
// user's channels. The GUI maps each type to its widget class; the table
// itself needs no widgets, so the command line and the tests read it too.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace dravik {

// Application-wide channel roles. The dashboard sets them at construction;
// before that the position is the single name "Position".
struct GaugeChannelRoles {
    std::string time_channel = "ElapsedTime";
    std::string distance_channel = "Distance";
    std::vector<std::string> position_channels = {"Position"};

    // The roles the dashboard sets: Latitude and Longitude for the position.
    static GaugeChannelRoles dashboard();
};

enum class GaugeTabKind { single_channel, multi_channel, track, settings };

struct GaugeTab {
    std::string title;
    GaugeTabKind kind = GaugeTabKind::single_channel;
    bool may_deselect = false;    // the selected channel can be touched off ("Heat")
    bool colour_override = true;  // the channel preferences offer a colour
};

struct GaugeType {
    std::string name;        // "Line Chart"
    std::string class_name;  // "LineChartGauge"
    std::vector<GaugeTab> tabs;
    std::vector<std::string> preset_channels;    // "*" means every channel of the source
    std::vector<std::string> user_channel_keys;  // tab titles
};

// The table in factory order, with the roles' channels filled in.
std::vector<GaugeType> get_gauge_map(const GaugeChannelRoles& roles = {});

std::vector<std::string> gauge_factory_get_types();
// Null for a name the table does not hold.
std::optional<GaugeType> find_gauge_type(const std::string& name,
                                         const GaugeChannelRoles& roles = {});
std::vector<GaugeTab> gauge_factory_get_config_screen_builders(const std::string& type,
                                                               const GaugeChannelRoles& roles = {});
std::vector<std::string> gauge_factory_get_preset_channels(const std::string& type,
                                                           const GaugeChannelRoles& roles = {});
std::vector<std::string> gauge_factory_get_user_channel_keys(const std::string& type);

// The channel tabs of a gauge record that still need a channel before the
// gauge can show anything (an optional tab such as "Heat" never does), in
// tab order. Empty for a record without a known type.
std::vector<std::string> missing_channel_tabs(const nlohmann::json& record);

}  // namespace dravik

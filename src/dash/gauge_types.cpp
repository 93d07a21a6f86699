/*
 * Builds the gauge type table from the channel roles and answers questions about single types from
 * it. The lookups that return tabs, preset channels or user channel keys go through
 * find_gauge_type, which scans a newly built table and hands back a copy, so no table is kept
 * between calls. missing_channel_tabs uses the same lookup to compare a gauge record with the tabs
 * of its type. An unknown type name gives an empty list instead of an error.
 */
#include "dash/gauge_types.h"

namespace dravik {

GaugeChannelRoles GaugeChannelRoles::dashboard() {
    GaugeChannelRoles roles;
    roles.position_channels = {"Latitude", "Longitude"};
    return roles;
}

std::vector<GaugeType> get_gauge_map(const GaugeChannelRoles& roles) {
    using K = GaugeTabKind;
    const GaugeTab channel{"Channel", K::single_channel};
    const GaugeTab channels{"Channel", K::multi_channel};
    // The two flags are may_deselect and colour_override: the heat channel may be left out and
    // offers no colour of its own.
    const GaugeTab heat{"Heat", K::single_channel, true, false};
    const GaugeTab settings{"Settings", K::settings, false, false};
    const std::vector<std::string> time_distance = {roles.time_channel, roles.distance_channel};
    // Where and when each row of a lap is, and where its sectors begin.
    std::vector<std::string> slip_channels = roles.position_channels;
    // With the dashboard roles this gives Latitude, Longitude, ElapsedTime and Sector.
    slip_channels.insert(slip_channels.end(), {roles.time_channel, "Sector"});
    // Fields per row: name, widget class, tabs, preset channels, user channel keys. The keys must
    // repeat tab titles exactly, and names must be unique because find_gauge_type stops at the
    // first match.
    return {
        {"Line Chart", "LineChartGauge", {channels}, time_distance, {"Channel"}},
        {"Time Gap",
         "TimeGapGauge",
         {},
         {roles.time_channel, roles.distance_channel, "ElapsedTime"},
         {}},
        {"Heat Chart",
         "HeatChartGauge",
         {{"Channel", K::multi_channel, false, false}},
         time_distance,
         {"Channel"}},
        {"Thermal Image", "ThermalImageGauge", {settings}, {}, {"Settings"}},
        {"Analog", "AnalogGauge", {channel}, {}, {"Channel"}},
        {"Digital", "DigitalValueGauge", {channel}, {}, {"Channel"}},
        {"Lap Time",
         "LapTimeGauge",
         {},
         {"ElapsedTime", "PredTime", "LapTime", "CurrentLap", "LapCount"},
         {}},
        {"Tiny Digital", "TinyDigitalValueGauge", {channel}, {}, {"Channel"}},
        {"Time Delta", "TimeDeltaGauge", {}, {"LapDelta"}, {}},
        {"Raw Channels", "RawChannelsGauge", {}, {"*"}, {}},
        {"Bargraph", "BarGraphGauge", {channel, settings}, {}, {"Channel"}},
        {"Scatter Plot",
         "ScatterplotGauge",
         {{"X Axis", K::single_channel}, {"Y Axis", K::single_channel}, heat},
         {},
         {"X Axis", "Y Axis", "Heat"}},
        {"Histogram", "HistogramGauge", {channel}, {}, {"Channel"}},
        {"Track Map",
         "TrackmapGauge",
         {{"Track", K::track, false, false}, heat},
         roles.position_channels,
         {"Heat"}},
        {"Overview", "OverviewGauge", {settings}, {}, {"Settings"}},
        // Our own types, after the ones above.
        {"Time Slip", "TimeSlipGauge", {}, slip_channels, {}},
        {"Sector Times", "SectorTimesGauge", {}, {roles.time_channel, "Sector"}, {}},
    };
}

std::vector<std::string> gauge_factory_get_types() {
    std::vector<std::string> names;
    // Names do not depend on the roles, so the default table will do.
    for (const auto& type : get_gauge_map()) names.push_back(type.name);
    return names;
}

std::optional<GaugeType> find_gauge_type(const std::string& name, const GaugeChannelRoles& roles) {
    for (auto& type : get_gauge_map(roles))
        if (type.name == name) return type;
    return std::nullopt;
}

std::vector<GaugeTab> gauge_factory_get_config_screen_builders(const std::string& type,
                                                               const GaugeChannelRoles& roles) {
    auto found = find_gauge_type(type, roles);
    return found ? found->tabs : std::vector<GaugeTab>{};
}

std::vector<std::string> gauge_factory_get_preset_channels(const std::string& type,
                                                           const GaugeChannelRoles& roles) {
    auto found = find_gauge_type(type, roles);
    return found ? found->preset_channels : std::vector<std::string>{};
}

std::vector<std::string> gauge_factory_get_user_channel_keys(const std::string& type) {
    auto found = find_gauge_type(type);
    return found ? found->user_channel_keys : std::vector<std::string>{};
}

std::vector<std::string> missing_channel_tabs(const nlohmann::json& record) {
    std::vector<std::string> missing;
    if (!record.is_object()) return missing;
    const auto type = record.find("Gauge Type");
    // A missing "gauge" entry reads as null here and fails the string test, so the get below is
    // reached only with a string.
    if (type == record.end() || !type->is_object() ||
        !type->value("gauge", nlohmann::json()).is_string())
        return missing;
    const auto found = find_gauge_type((*type)["gauge"].get<std::string>());
    if (!found) return missing;
    for (const GaugeTab& tab : found->tabs) {
        // For a Scatter Plot record with just "X Axis" chosen the result is "Y Axis": "Heat" is
        // skipped as optional. Track and settings tabs are not checked for a channel.
        if (tab.may_deselect ||
            (tab.kind != GaugeTabKind::single_channel && tab.kind != GaugeTabKind::multi_channel))
            continue;
        const auto entry = record.find(tab.title);
        const nlohmann::json* channel = nullptr;
        if (entry != record.end() && entry->is_object() && entry->contains("channel"))
            channel = &(*entry)["channel"];
        // A non-empty string or a non-empty array counts for both channel kinds; null, a number or
        // "" leaves the tab missing.
        const bool chosen =
            channel && ((channel->is_string() && !channel->get<std::string>().empty()) ||
                        (channel->is_array() && !channel->empty()));
        if (!chosen) missing.push_back(tab.title);
    }
    return missing;
}

}  // namespace dravik

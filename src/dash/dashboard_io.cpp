/*
 * Converts between the dashboard's data and JSON: it reads the GPS part of a status message,
 * builds command messages, loads the default pages from a file and keeps channel metadata as text.
 * The two functions that parse text catch exceptions and hand back an error text instead, which
 * they leave untouched on success.
 */
#include "dash/dashboard_io.h"

#include <stdexcept>

#include "config/track_config.h"
#include "core/file_util.h"
#include "core/json_reader.h"

namespace dravik {

namespace {
constexpr std::size_t kDefaultPagesMaxBytes = 16 * 1024 * 1024;
}  // namespace

std::optional<StatusGps> read_status_gps(const nlohmann::ordered_json& status) {
    const auto body = status.find("status");
    if (body == status.end() || !body->is_object()) return std::nullopt;
    const auto gps = body->find("GPS");
    if (gps == body->end() || !gps->is_object()) return std::nullopt;
    // A missing or non-numeric field counts as 0, so a fix without coordinates lies at 0, 0.
    const auto number = [&](const char* key) {
        const auto it = gps->find(key);
        return it != gps->end() && it->is_number() ? it->get<double>() : 0.0;
    };
    StatusGps fix;
    fix.quality = static_cast<int>(number("qual"));
    fix.position = GeoPoint(number("lat"), number("lon"));
    return fix;
}

std::vector<nlohmann::ordered_json> track_setup_commands(const TrackConfig& track) {
    // The order matters to a caller that sends the list front to back: the configuration goes out
    // before flashCfg.
    return {{{"setTrackCfg", track.toJson()}}, {{"flashCfg", nullptr}}};
}

nlohmann::ordered_json reset_lap_stats_command() { return {{"resetLapStats", nullptr}}; }

// The priority goes out as a boolean, which parse_alertmessage also accepts, so the alert reads
// back with the same values.
nlohmann::ordered_json forwarded_alert_command(const TextAlertMessage& alert) {
    return {{"alertmessage",
             {{"id", alert.id},
              {"message", alert.message},
              {"priority", alert.high_priority},
              {"fwd", false}}}};
}

std::optional<nlohmann::json> load_default_pages(const std::string& base_dir, std::string& error,
                                                 const char* file) {
    const std::string path = join_path(base_dir, file);
    try {
        std::string why;
        const auto text = read_text_file(path, kDefaultPagesMaxBytes, why);
        // Thrown so that a failed read, bad JSON and a wrong top-level type all get the path
        // prefix in one place.
        if (!text) throw std::runtime_error(why);
        auto pages = read_json(*text);
        if (!pages.is_object()) throw std::runtime_error("not a JSON object");
        return pages;
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return std::nullopt;
    }
}

std::string cached_channel_meta_text(const ChannelMetaMap& meta) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& [name, m] : meta) list.push_back(m.to_dict());
    return list.dump();
}

ChannelMetaMap read_cached_channel_meta(const std::string& text, std::string& error) {
    ChannelMetaMap meta;
    try {
        const auto list = read_ordered_json(text);
        if (!list.is_array()) {
            // The text "{}" counts as an empty cache and raises no error.
            if (text != "{}") error = "cached channel metadata is not a list";
            return meta;
        }
        for (const auto& item : list) {
            ChannelMeta m;
            m.from_json(item);
            // The stored list holds no map keys, so they are rebuilt from the names: a nameless
            // entry is dropped, and of two with one name the later wins.
            if (!m.name.empty()) meta.insert_or_assign(m.name, m);
        }
    } catch (const std::exception& e) {
        error = std::string("cached channel metadata unreadable: ") + e.what();
        // When one entry throws, those already read are dropped too, so the caller gets no partial
        // map.
        meta.clear();
    }
    return meta;
}

}  // namespace dravik

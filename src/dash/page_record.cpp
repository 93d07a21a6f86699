/*
 * Reads dashboard pages and the gauge bar from JSON and writes pages back. The page type decides
 * the layout: gauges lie either in rows or in frames with a centre and a size, and just the
 * matching list is filled and written. Pages and gauge bar put their entries through one shared
 * check; an entry that fails is dropped and described in the caller's problem list while reading
 * goes on. A page is refused as a whole when its record is not an object or its type is unknown.
 */
#include "dash/page_record.h"

#include <algorithm>
#include <cmath>

#include "dash/gauge_types.h"

namespace dravik {

using nlohmann::json;

// The empty result doubles as "unknown type": read_page_record refuses such a page, so a new page
// type needs a title here before its records can be read.
std::string page_type_title(const std::string& type) {
    if (type == FLOWGAUGE_TYPE) return "Grouped Layout";
    if (type == FREEFORM_TYPE) return "Freeform Layout";
    return {};
}

// Moves the centre so that the frame stays within 0..1: size 0.4 allows centres from 0.2 to 0.8,
// so 0.9 becomes 0.8. From size 1 up there is no room to move, and std::clamp must not be given
// low above high; the frame then starts at 0 and size 1.2 runs past the far edge.
double clamp_frame_center(double center, double size) {
    const double low = size / 2, high = 1 - size / 2;
    if (low >= high) return low;
    return std::clamp(center, low, high);
}

namespace {

std::string short_text(const json& value) {
    std::string text = value.dump();
    // 57 bytes and three dots keep a shortened text at 60.
    if (text.size() > 60) text = text.substr(0, 57) + "...";
    return text;
}

// The entry's "config" when it is a gauge record a host can take.
std::optional<json> usable_gauge_record(const json& entry, const std::string& where,
                                        std::vector<std::string>& problems) {
    if (!entry.is_object()) {
        problems.push_back(where + ": not an object: " + short_text(entry));
        return std::nullopt;
    }
    const auto it = entry.find("config");
    if (it == entry.end() || !it->is_object()) {
        problems.push_back(where + ": \"config\" is not an object");
        return std::nullopt;
    }
    const json& config = *it;
    // A gauge without a type, or with a null type name, is accepted. An entry is removed here only
    // for a name that is present and is not the text of a known type.
    if (const auto type = config.find("Gauge Type"); type != config.end() && type->is_object()) {
        const auto name = type->find("gauge");
        if (name != type->end() && !name->is_null()) {
            if (!name->is_string() || !find_gauge_type(name->get<std::string>())) {
                problems.push_back(where + ": unknown gauge type " + short_text(*name) +
                                   "; removed");
                return std::nullopt;
            }
        }
    }
    // This is a copy, so callers can change it or move from it without touching the record.
    return config;
}

// A missing key, a value of another type (a number in quotes too) and a non-finite number all give
// null.
std::optional<double> finite_number(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

void read_rows(const json& gauges, PageRecord& page, std::vector<std::string>& problems) {
    for (std::size_t r = 0; r < gauges.size(); ++r) {
        const json& group = gauges[r];
        const std::string where = "gauges[" + std::to_string(r) + "]";
        // A skipped group leaves no row behind, so later rows move up and their position can be
        // lower than the index in the messages.
        if (!group.is_array()) {
            problems.push_back(where + ": a gauge group is not a list; skipped");
            continue;
        }
        // The height has no place of its own in the group: it is read from the gauges' configs,
        // and to_json writes it back into each of them. The bounds of 1 and 1e6 keep the cast to
        // int in range; 240.7 becomes 240.
        FlowGaugeRow row;
        for (std::size_t g = 0; g < group.size(); ++g) {
            auto config =
                usable_gauge_record(group[g], where + "[" + std::to_string(g) + "]", problems);
            if (!config) continue;
            // The row's last non-zero height wins.
            if (const auto height = finite_number(*config, SPLITTER_HEIGHT_KEY);
                height && *height >= 1 && *height < 1e6)
                row.height = static_cast<int>(*height);
            row.gauges.push_back(std::move(*config));
        }
        // Added even when none of its gauges was usable, so an empty group stays an empty row.
        page.rows.push_back(std::move(row));
    }
}

void read_frames(const json& gauges, PageRecord& page, std::vector<std::string>& problems) {
    for (std::size_t i = 0; i < gauges.size(); ++i) {
        const std::string where = "gauges[" + std::to_string(i) + "]";
        auto config = usable_gauge_record(gauges[i], where, problems);
        if (!config) continue;
        FreeformFrame frame;
        bool usable = true;
        for (auto [key, field] :
             {std::pair{"center_x", &frame.center_x}, std::pair{"center_y", &frame.center_y},
              std::pair{"size_hint_x", &frame.size_hint_x},
              std::pair{"size_hint_y", &frame.size_hint_y}}) {
            // The four numbers lie beside "config" in the entry, not inside it, so they are read
            // from the entry itself.
            const auto v = finite_number(gauges[i], key);
            if (!v) {
                problems.push_back(where + ": " + key + " is not a finite number; skipped");
                // The break leaves just the loop over the keys, so this flag carries the skip
                // outward. A frame thus reports its first bad number and no more.
                usable = false;
                break;
            }
            *field = *v;
        }
        if (!usable) continue;
        // Has to precede the clamping: a size of -0.2 would allow centres from -0.1 to 1.1,
        // outside the page.
        if (frame.size_hint_x <= 0 || frame.size_hint_y <= 0) {
            problems.push_back(where + ": a size is not above 0; skipped");
            continue;
        }
        frame.center_x = clamp_frame_center(frame.center_x, frame.size_hint_x);
        frame.center_y = clamp_frame_center(frame.center_y, frame.size_hint_y);
        frame.config = std::move(*config);
        page.frames.push_back(std::move(frame));
    }
}

}  // namespace

std::optional<PageRecord> read_page_record(const json& record, std::vector<std::string>& problems) {
    if (!record.is_object()) {
        problems.push_back("a page record is not an object");
        return std::nullopt;
    }
    PageRecord page;
    const auto type = record.find("dash_type");
    // The order of the tests matters: get<std::string>() would throw on a value that is not a
    // string.
    if (type == record.end() || !type->is_string() ||
        page_type_title(type->get<std::string>()).empty()) {
        problems.push_back("unknown page type " +
                           (type == record.end() ? std::string("(none)") : short_text(*type)));
        return std::nullopt;
    }
    page.dash_type = type->get<std::string>();
    // A name or lock state of the wrong type is passed over without a message and leaves the
    // PageRecord default in place.
    if (const auto name = record.find("dash_name"); name != record.end() && name->is_string())
        page.dash_name = name->get<std::string>();
    if (const auto locked = record.find("locked"); locked != record.end() && locked->is_boolean())
        page.locked = locked->get<bool>();
    const auto gauges = record.find("gauges");
    // Missing or null "gauges" means an empty page and is no problem; any other value that is not
    // a list is reported, and the page is still returned.
    if (gauges != record.end() && !gauges->is_array() && !gauges->is_null())
        problems.push_back("\"gauges\" is not a list; the page shows no gauges");
    if (gauges != record.end() && gauges->is_array()) {
        if (page.dash_type == FLOWGAUGE_TYPE)
            read_rows(*gauges, page, problems);
        else
            read_frames(*gauges, page, problems);
    }
    // A grouped page always has a row to add gauges to.
    if (page.dash_type == FLOWGAUGE_TYPE && page.rows.empty()) page.rows.emplace_back();
    return page;
}

json PageRecord::to_json() const {
    json gauges = json::array();
    if (dash_type == FLOWGAUGE_TYPE) {
        for (const auto& row : rows) {
            json group = json::array();
            // The loop copies each config because the height is written into it and the page is
            // const. For a row without a height the configs go out as they were read.
            for (json config : row.gauges) {
                if (row.height > 0) config[SPLITTER_HEIGHT_KEY] = row.height;
                group.push_back({{"config", std::move(config)}});
            }
            gauges.push_back(std::move(group));
        }
    } else {
        for (const auto& f : frames)
            gauges.push_back({{"center_x", f.center_x},
                              {"center_y", f.center_y},
                              {"size_hint_x", f.size_hint_x},
                              {"size_hint_y", f.size_hint_y},
                              {"config", f.config}});
    }
    return {{"locked", locked},
            {"dash_type", dash_type},
            {"dash_name", dash_name},
            {"gauges", std::move(gauges)}};
}

json default_gauge_bar_record() {
    json gauges = json::array();
    // The entries have the same shape as those of a page, since they pass the same check. The type
    // name must be one that find_gauge_type knows, or the default bar would come out empty.
    for (const char* channel : {"Utc", "CurrentLap", "SessionTime"})
        gauges.push_back(
            {{"config",
              {{"Channel", {{"channel", channel}}}, {"Gauge Type", {{"gauge", "Tiny Digital"}}}}}});
    return {{"gauges", gauges}};
}

std::vector<json> read_gauge_bar_record(const json& record, std::vector<std::string>& problems) {
    const json* gauges = nullptr;
    if (record.is_object()) {
        const auto it = record.find("gauges");
        if (it != record.end() && it->is_array()) gauges = &*it;
    }
    if (!gauges) {
        // Null counts as "nothing stored" and takes the default silently; any other unusable
        // record is reported first.
        if (!record.is_null())
            problems.push_back(
                "the gauge bar record is not {\"gauges\": [...]}; using the default");
        // Recurses once at most, because the default record has a "gauges" list.
        return read_gauge_bar_record(default_gauge_bar_record(), problems);
    }
    // An empty stored list gives an empty bar, not the default one.
    std::vector<json> out;
    for (std::size_t i = 0; i < gauges->size(); ++i)
        if (auto config =
                usable_gauge_record((*gauges)[i], "gauge bar[" + std::to_string(i) + "]", problems))
            out.push_back(std::move(*config));
    return out;
}

}  // namespace dravik

#pragma once
// The records a gauge page reads and writes (preferences and dashboard
// presets): grouped pages ("flowgauge": rows of gauges) and free-form pages
// ("freeform": frames placed by fractions of the page), and the dashboard's
// three-gauge bar. Records come from preference files and from presets that
// travel through the cloud, so reading them keeps what it can, skips what it
// cannot use and says why, and never throws for a bad record.
//
// Fractions count y upwards: center_y 0 is the bottom of the page. Widgets
// convert when they place frames; records keep this form so presets stay
// portable.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace dravik {

inline constexpr const char* FLOWGAUGE_TYPE = "flowgauge";
inline constexpr const char* FREEFORM_TYPE = "freeform";
inline constexpr const char* DEFAULT_VIEW_TYPE = FLOWGAUGE_TYPE;
inline constexpr const char* SPLITTER_HEIGHT_KEY = "Splitter height";

// "Grouped Layout" / "Freeform Layout"; empty for any other type.
std::string page_type_title(const std::string& type);

struct FlowGaugeRow {
    std::vector<nlohmann::json> gauges;  // gauge records, left to right
    int height = 0;                      // pixels; 0: the default height
};

struct FreeformFrame {
    double center_x = 0.5, center_y = 0.5, size_hint_x = 0.5, size_hint_y = 0.5;
    nlohmann::json config = nlohmann::json::object();
};

struct PageRecord {
    std::string dash_type = DEFAULT_VIEW_TYPE;
    std::string dash_name;
    bool locked = false;
    std::vector<FlowGaugeRow> rows;     // flowgauge
    std::vector<FreeformFrame> frames;  // freeform, drawing order (bottom first)

    // The record as it is stored. Flow rows give every gauge record the row's
    // "Splitter height"; an empty row is an empty list.
    nlohmann::json to_json() const;
};

// Reads a page record. Null (with the reason in `problems`) when it is not an
// object or its type is not one of the two layouts. Gauges that cannot be used
// are skipped, each with a line in `problems`: entries that are not objects,
// "config" that is not an object, a gauge type the table does not hold,
// centres or sizes that are not finite numbers. A record without a gauge
// type is kept: its host asks the user to pick one. A grouped page without
// rows gets one empty row; free-form centres are clamped into the page.
std::optional<PageRecord> read_page_record(const nlohmann::json& record,
                                           std::vector<std::string>& problems);

// Keeps a frame inside the page: its centre between half its size and 1 minus
// half its size; a frame larger than the page on an axis sits at half its size.
double clamp_frame_center(double center, double size);

// The dashboard's bar: {"gauges": [{"config": record}, ...]}. The default is
// three "Tiny Digital" gauges of "Utc", "CurrentLap" and "SessionTime".
nlohmann::json default_gauge_bar_record();
// The bar's gauge records; the default when the record is absent or unusable
// (with a line in `problems` for an unusable one).
std::vector<nlohmann::json> read_gauge_bar_record(const nlohmann::json& record,
                                                  std::vector<std::string>& problems);

}  // namespace dravik

#pragma once
// What the System Status screen shows, without widgets: the menu label of
// each section, the names of coded values, durations, and every section's
// rows (title and value), in the screen's order: Application, the cloud
// account, then the sections of the logger's status message. The screen and
// `dravik-cli status --screen` both render through it.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace dravik {

class TrackManager;

struct StatusRow {
    std::string title, value;
};

struct StatusSection {
    std::string key, label;
    std::vector<StatusRow> rows;
    // Set when the section could not be rendered (a member it reads is
    // missing): the rows are then empty and this says why.
    std::string error;
};

// "Application", "Device", "GPS", ...; other keys as they are.
std::string status_menu_label(const std::string& key);
// The text of a coded value ("OK" for cell/sig_str 12); the raw value when
// the table has none for it, or when it is not a whole number.
std::string status_value_name(const std::string& section, const std::string& member,
                              const nlohmann::ordered_json& value);
// Milliseconds as H:MM:SS, with six fractional digits when there is a fraction.
std::string format_status_duration(double milliseconds);

// One section of the status message. A missing member fails the section (its
// error set); a value of the wrong kind shows as its raw text.
StatusSection render_status_section(const std::string& key, const nlohmann::ordered_json& section,
                                    const TrackManager* tracks);

// The cloud account's line: "user (e-mail)", or "Not logged in".
struct StatusAccount {
    std::optional<std::string> username, email;
};

// Every section in the screen's order; `status` is the message's "status"
// member (null before the first message).
std::vector<StatusSection> render_status_screen(const nlohmann::ordered_json& status,
                                                const std::string& app_version,
                                                const StatusAccount& account,
                                                const TrackManager* tracks);

// "[Label]" then "Title: Value" per row, for each section.
std::string status_screen_text(const std::vector<StatusSection>& sections);

}  // namespace dravik

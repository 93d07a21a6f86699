/*
 * Turns a JSON status into titled rows of text for a screen. render_status_screen puts the
 * application and account sections first, then passes each member of the status to
 * render_status_section, which lets rows_of choose the layout by section key. The layouts look up
 * numbers through status_value_name, which mostly falls back to the raw value where no name fits.
 * A required member that is missing throws inside rows_of and is caught per section, so one bad
 * section becomes an error line while the others still show. Apart from constant tables, nothing
 * is kept between calls.
 */
#include "app/status_text.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <stdexcept>

#include "library/track_manager.h"

namespace dravik {

namespace {

using json = nlohmann::ordered_json;

// The value as the screen prints a raw one: text without quotes, else JSON.
std::string raw_text(const json& value) {
    // dump() would put quotes around a text, so texts are returned directly.
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// A whole number held by the value (a JSON number with no fraction); none otherwise.
std::optional<long long> whole(const json& value) {
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2.0 counts as 2, while 2.5 gives none. The bound of 9e15 lies just under 2^53, where a
        // double still holds each whole number exactly, and keeps the cast within long long.
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9e15)
            return static_cast<long long>(d);
    }
    // Booleans count as 1 and 0, so a flag sent as true passes is_one and picks the same table
    // entry as 1.
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    return std::nullopt;
}

// Throws instead of returning a default; render_status_section turns the message into the
// section's error text. The returned reference points into the section, which must outlive it.
const json& member(const json& section, const char* name) {
    if (!section.is_object() || !section.contains(name))
        throw std::runtime_error(fmt::format("it has no \"{}\"", name));
    return section.at(name);
}

std::string duration_of(const json& value) {
    if (!value.is_number()) return raw_text(value);
    return format_status_duration(value.get<double>());
}

// A value that is no whole number gives an empty optional, which never equals 1, so it counts as
// not set.
bool is_one(const json& value) { return whole(value) == 1; }

// "CONNECTED" and "connected" both become "Connected". Only ASCII letters change, so the bytes of
// other UTF-8 characters stay intact.
std::string capitalised(std::string text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 0 && c >= 'a' && c <= 'z') text[i] = static_cast<char>(c - 'a' + 'A');
        if (i > 0 && c >= 'A' && c <= 'Z') text[i] = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string track_text(const json& section, const TrackManager* tracks) {
    // Decided before "trackId" is read, so a section with status 1 needs no id.
    if (whole(member(section, "status")) == 1) return "User defined";
    const json& id = member(section, "trackId");
    const auto short_id = whole(id);
    if (!short_id) return raw_text(id);
    // Id 0 means no track here and is never looked up; without a track manager, other ids end as
    // "Track not found".
    if (*short_id == 0) return "No track detected";
    const auto track = tracks ? tracks->find_track_by_short_id(*short_id) : nullptr;
    if (!track) return "Track not found";
    return track->configuration.empty() ? track->name
                                        : track->name + " (" + track->configuration + ")";
}

std::vector<StatusRow> rows_of(const std::string& key, const json& s, const TrackManager* tracks) {
    // The one name serves both to fetch the member and to find its table in status_value_name, so
    // it fits only where the two agree. Where they differ, as for "initialized" in wifi, the row
    // is built by hand.
    const auto named = [&key, &s](const char* title, const char* name) {
        return StatusRow{title, status_value_name(key, name, member(s, name))};
    };
    if (key == "system") {
        std::string version;
        // A non-empty "git_info" text wins, and the three version numbers may then be missing.
        // Otherwise all three are required: 2, 14 and 3 give "2.14.3".
        if (s.contains("git_info") && s["git_info"].is_string() &&
            !s["git_info"].get<std::string>().empty())
            version = s["git_info"].get<std::string>();
        else
            version =
                fmt::format("{}.{}.{}", raw_text(member(s, "ver_major")),
                            raw_text(member(s, "ver_minor")), raw_text(member(s, "ver_bugfix")));
        return {{"Version", version},
                {"Serial Number", raw_text(member(s, "serial"))},
                {"Uptime", duration_of(member(s, "uptime"))}};
    }
    if (key == "GPS")
        return {named("Status", "init"),
                named("GPS Quality", "qual"),
                {"Location", raw_text(member(s, "lat")) + ", " + raw_text(member(s, "lon"))},
                {"Satellites", raw_text(member(s, "sats"))},
                {"Dilution of precision", raw_text(member(s, "DOP"))}};
    if (key == "cell") {
        // "buff" and "state" are optional, unlike the other members of this section: a missing
        // "buff" is taken as 0, shown as "No", and a missing "state" leaves the row's value empty.
        const json buffering = s.is_object() && s.contains("buff") ? s["buff"] : json(0);
        const std::string state = s.is_object() && s.contains("state") && s["state"].is_string()
                                      ? capitalised(s["state"].get<std::string>())
                                  : s.is_object() && s.contains("state") ? raw_text(s["state"])
                                                                         : std::string();
        return {named("Status", "init"),
                {"IMEI", raw_text(member(s, "IMEI"))},
                {"Buffering", status_value_name(key, "buff", buffering)},
                named("Signal strength", "sig_str"),
                {"Phone Number", raw_text(member(s, "number"))},
                {"Network Status", state}};
    }
    if (key == "bt") return {named("Status", "init")};
    if (key == "wifi") {
        const json& ap = member(s, "ap");
        const json& client = member(s, "client");
        // get<bool> throws for a value that is not a boolean, which makes the whole section an
        // error. "connected" is required only while the client is active.
        const bool client_on = member(client, "active").get<bool>() == true;
        std::string client_text = client_on ? "Enabled " : "Disabled ";
        if (client_on)
            client_text += member(client, "connected") == true ? "(Connected)" : "(Disconnected)";
        return {{"Status", status_value_name(key, "init", member(s, "initialized"))},
                {"Access Point", member(ap, "active") == true ? "Enabled" : "Disabled"},
                {"Client", client_text}};
    }
    if (key == "imu")
        return {{"Status", is_one(member(s, "init")) ? "Initialized" : "Not initialized"}};
    if (key == "logging" || key == "telemetry")
        return {named("Status", "status"), {"Logging for", duration_of(member(s, "dur"))}};
    if (key == "track")
        return {named("Status", "status"),
                {"Track", track_text(s, tracks)},
                {"In lap", is_one(member(s, "inLap")) ? "Yes" : "No"},
                {"Armed", is_one(member(s, "armed")) ? "Yes" : "No"}};
    // Any other section: its members as they are.
    std::vector<StatusRow> rows;
    // Rows keep the order of the JSON members. A section that is not an object gives a single row
    // titled with its key.
    if (s.is_object())
        for (const auto& [name, value] : s.items()) rows.push_back({name, raw_text(value)});
    else
        rows.push_back({key, raw_text(s)});
    return rows;
}

}  // namespace

std::string status_menu_label(const std::string& key) {
    static const std::map<std::string, std::string> labels = {
        {"app", "Application"}, {"system", "Device"},       {"GPS", "GPS"},
        {"cell", "Cellular"},   {"bt", "Bluetooth"},        {"logging", "Logging"},
        {"track", "Track"},     {"telemetry", "Telemetry"}, {"wifi", "WiFi"},
        {"imu", "Accel/Gyro"},  {"vantor", "Vantor"}};
    const auto it = labels.find(key);
    // A key without a label is shown as it stands, so a new section still gets a heading.
    return it == labels.end() ? key : it->second;
}

std::string status_value_name(const std::string& section, const std::string& member,
                              const json& value) {
    static const std::vector<std::string> initialised = {"Not initialized", "Initialized",
                                                         "Error initializing"};
    // Each list is indexed by the status number, so the position of a text is its meaning: a new
    // one goes at the end. For "GPS" and "qual", 2 gives "Acceptable".
    static const std::map<std::pair<std::string, std::string>, std::vector<std::string>> names = {
        {{"GPS", "init"}, initialised},
        {{"bt", "init"}, initialised},
        {{"GPS", "qual"}, {"No fix", "Weak", "Acceptable", "Strong"}},
        {{"cell", "buff"}, {"No", "Yes"}},
        {{"cell", "init"}, {"Not initialized", "Initialized", "Searching", "Denied", "Registered"}},
        {{"wifi", "init"}, {"Not initialized", "Initialized"}},
        {{"logging", "status"},
         {"Not logging", "Logging", "Error logging", "SD card not present", "Overflow"}},
        {{"track", "status"}, {"Searching", "Fixed start/finish", "Detected", "Manually Set"}},
        {{"telemetry", "status"},
         {"Idle", "Connected", "Connection terminated", "Streaming Key rejected",
          "Data connection failed. SIM card is valid, either no data plan is associated or the "
          "plan has expired.",
          "Failed to connect to server", "Data connection failed. APN settings possibly wrong.",
          "Unable to join network"}},
    };
    const auto n = whole(value);
    // Signal strength works by ranges, so it is handled before the table lookup. For instance 12
    // is "OK" and 20 is "Excellent", while 0, 31 and negative numbers are "Unknown".
    if (section == "cell" && member == "sig_str") {
        if (!n) return raw_text(value);
        if (*n >= 1 && *n <= 9) return "Marginal";
        if (*n >= 10 && *n <= 14) return "OK";
        if (*n >= 15 && *n <= 19) return "Good";
        if (*n >= 20 && *n <= 30) return "Excellent";
        return "Unknown";
    }
    const auto it = names.find({section, member});
    if (it == names.end() || !n) return raw_text(value);
    // Both ends are checked before the cast to size_t, since a negative number would become a huge
    // index.
    if (*n >= 0 && *n < static_cast<long long>(it->second.size()))
        return it->second[static_cast<std::size_t>(*n)];
    // Reached by a whole number other than 0 and 1: a "buff" of 7 reads "No" instead of showing
    // the raw 7.
    if (section == "cell" && member == "buff") return "No";
    return raw_text(value);
}

std::string format_status_duration(double milliseconds) {
    // Such values are printed as plain numbers. NaN, infinity or a huge value could not be cast to
    // long long below, and a negative one has no h:mm:ss form.
    if (!std::isfinite(milliseconds) || milliseconds < 0 || milliseconds > 1e15)
        return fmt::format("{}", milliseconds);
    const double seconds_total = milliseconds / 1000;
    // Hours are not wrapped into days: 3,723,500 ms is 3723.5 s, so 3723 whole seconds give
    // "1:02:03" and the rest adds ".500000"; 90,000,000 ms gives "25:00:00".
    const long long whole_seconds = static_cast<long long>(std::floor(seconds_total));
    const double fraction = seconds_total - static_cast<double>(whole_seconds);
    std::string out = fmt::format("{}:{:02d}:{:02d}", whole_seconds / 3600,
                                  static_cast<int>(whole_seconds / 60 % 60),
                                  static_cast<int>(whole_seconds % 60));
    if (fraction > 0) {
        // Six digits, as the milliseconds' fraction of a second (1.5 s: ".500000").
        const long long micro = std::llround(fraction * 1e6);
        // Rounding can reach 1,000,000, which would print seven digits; the cap keeps it at
        // ".999999" without carrying into the seconds.
        out += fmt::format(".{:06d}", std::min(micro, 999999LL));
    }
    return out;
}

StatusSection render_status_section(const std::string& key, const json& section,
                                    const TrackManager* tracks) {
    StatusSection out{key, status_menu_label(key), {}, {}};
    try {
        out.rows = rows_of(key, section, tracks);
    } catch (const std::exception& e) {
        // A section shows either its rows or an error, not both. The key and label are set before
        // the try, so the failed section keeps its heading.
        out.rows.clear();
        out.error = std::string("This section cannot be shown: ") + e.what();
    }
    return out;
}

std::vector<StatusSection> render_status_screen(const json& status, const std::string& app_version,
                                                const StatusAccount& account,
                                                const TrackManager* tracks) {
    std::vector<StatusSection> out;
    out.push_back({"app", status_menu_label("app"), {{"Application Version", app_version}}, {}});
    std::string account_text = "Not logged in";
    // A missing email leaves empty brackets: "name ()".
    if (account.username)
        account_text = *account.username + " (" + account.email.value_or("") + ")";
    out.push_back({"vantor", status_menu_label("vantor"), {{"Account", account_text}}, {}});
    // Sections follow the order of the status members. A status that is not an object, such as
    // null, leaves just the two sections above.
    if (status.is_object())
        for (const auto& [key, section] : status.items())
            out.push_back(render_status_section(key, section, tracks));
    return out;
}

std::string status_screen_text(const std::vector<StatusSection>& sections) {
    std::string out;
    for (const StatusSection& s : sections) {
        // A section without rows or error still prints its heading line.
        out += "[" + s.label + "]\n";
        if (!s.error.empty()) out += s.error + "\n";
        for (const StatusRow& r : s.rows) out += r.title + ": " + r.value + "\n";
    }
    return out;
}

}  // namespace dravik

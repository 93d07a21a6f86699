/*
 * Turns a snapshot of the simulated logger into its JSON status message. The caller gathers
 * identity, configuration, car and lap data in StatusInputs, partly by reference, so those objects
 * must outlive the call. Sections go in one after another in an order that ordered_json keeps, and
 * the model's flags decide whether cell, bt and wifi appear.
 */
#include "sim/sim_status.h"

#include <cmath>

namespace dravik::sim {
namespace {

// A stable made-up modem identity for a serial number.
std::string imei_for(const std::string& serial) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : serial) h = (h ^ c) * 1099511628211ull;
    // The remainder has at most 13 digits, so the padding length cannot wrap below zero. A
    // remainder of 42 gets 11 zeros, and with the prefix the result is 15 characters long.
    std::string digits = std::to_string(h % 10000000000000ull);
    return "35" + std::string(13 - digits.size(), '0') + digits;
}

}  // namespace

nlohmann::ordered_json build_status(const StatusInputs& in) {
    using Json = nlohmann::ordered_json;
    const ModelSpec& m = in.identity.model;
    const auto whole = [](double ms) { return static_cast<std::int64_t>(std::floor(ms)); };
    Json s;
    Json system = {{"model", m.key},
                   {"ver_major", in.identity.firmware.major},
                   {"ver_minor", in.identity.firmware.minor},
                   {"ver_bugfix", in.identity.firmware.bugfix}};
    if (!in.identity.git_info.empty()) system["git_info"] = in.identity.git_info;
    system["serial"] = in.identity.serial;
    system["uptime"] = whole(in.uptime_ms);
    s["system"] = system;

    // Without a fix the position goes out as 0, 0, whatever the car state holds.
    const bool fix = in.car.gps_quality > 0;
    s["GPS"] = {{"init", 1},
                {"qual", in.car.gps_quality},
                {"lat", fix ? in.car.position.lat : 0.0},
                {"lon", fix ? in.car.position.lon : 0.0},
                {"sats", in.car.gps_sats},
                {"DOP", std::round(in.car.gps_dop * 10) / 10}};

    // The const operator[] used on this below does not add missing keys, so cellCfg and btCfg must
    // exist for a model with those flags.
    const Json& conn = in.config.section("connCfg");
    if (m.has_flag("cell")) {
        const bool on = conn["cellCfg"].value("cellEn", 0) == 1;
        s["cell"] = {{"init", on ? 4 : 0},
                     {"IMEI", on ? imei_for(in.identity.serial) : ""},
                     {"sig_str", on ? 18 : 0},
                     {"number", ""},
                     {"buff", 0},
                     {"state", on ? "registered" : "disabled"}};
    }
    if (m.has_flag("bt")) s["bt"] = {{"init", conn["btCfg"].value("btEn", 0) == 1 ? 1 : 0}};
    if (m.has_flag("wifi")) {
        const Json& wifi = in.config.section("wifiCfg");
        const bool active = wifi.value("active", false);
        // The client is active only while WiFi as a whole is, and counts as connected once it also
        // has an SSID.
        const bool client = active && wifi["client"].value("active", false);
        s["wifi"] = {{"initialized", active ? 1 : 0},
                     {"ap", {{"active", active && wifi["ap"].value("active", false)}}},
                     {"client",
                      {{"active", client},
                       {"connected", client && !wifi["client"].value("ssid", "").empty()}}}};
    }
    s["imu"] = {{"init", m.imu > 0}};
    s["logging"] = {{"status", in.logging ? 1 : 0}, {"dur", in.logging ? whole(in.logging_ms) : 0}};
    // Only status 1 reports a duration; other codes go out with 0.
    s["telemetry"] = {{"status", in.telemetry_status},
                      {"dur", in.telemetry_status == 1 ? whole(in.telemetry_ms) : 0}};
    s["track"] = {{"status", in.track_status},
                  {"trackId", in.track_id},
                  {"inLap", in.lap.in_lap ? 1 : 0},
                  {"armed", in.lap.armed ? 1 : 0}};
    return {{"status", s}};
}

}  // namespace dravik::sim

/*
 * Decides which configuration tabs a logger gets and when a screen must react to a change.
 * config_tabs_for filters a fixed table, so table order is tab order. ConfigViewState ignores
 * repeats: the same stale flag or the same serial has no effect, unless a rebuild is forced.
 */
#include "app/config_tabs.h"

#include "core/logging.h"

namespace dravik {

std::vector<ConfigTab> config_tabs_for(const Capabilities& caps, bool firmware_link) {
    struct Row {
        const char* title;
        bool shown;
        std::vector<std::string> sections;
    };
    // A section may sit under two tabs, as connCfg does, so a section name does not identify one
    // tab.
    const Row rows[] = {
        {"Race Tracks", true, {"trackCfg", "trackDb"}},
        {"GPS", caps.has_gps(), {"gpsCfg"}},
        {"Race Timing", true, {"lapCfg"}},
        {"Analog Sensors", caps.has_analog(), {"analogCfg"}},
        {"Pulse/RPM Sensors", caps.has_timer(), {"timerCfg"}},
        {"Digital In/Out", caps.has_gpio(), {"gpioCfg"}},
        {"Accel/Gyro", caps.has_imu(), {"imuCfg"}},
        {"Pulse/Analog Out", caps.has_pwm(), {"pwmCfg"}},
        {"CAN Bus", true, {"canCfg"}},
        {"CAN Mapping", caps.has_can_channel(), {"canChanCfg"}},
        {"OBDII", true, {"obd2Cfg"}},
        {"Automatic Control", true, {"camCtrlCfg", "sdLogCtrlCfg"}},
        {"Wireless", true, {"connCfg", "wifiCfg"}},
        {"Telemetry", true, {"connCfg"}},
        {caps.has_script() ? "Scripting" : "Logs", true, {"scriptCfg"}},
        {"Firmware", firmware_link, {}},
    };
    std::vector<ConfigTab> tabs;
    for (const Row& row : rows)
        if (row.shown) tabs.push_back({row.title, row.sections});
    return tabs;
}

void ConfigViewState::set_write_stale(bool stale) {
    if (stale == write_stale_) return;
    // Stored before the callback runs, so a handler that reads write_stale() sees the new value.
    write_stale_ = stale;
    log::info("ConfigView: data is stale: {}", stale);
    if (on_write_stale) on_write_stale(stale);
}

bool ConfigViewState::arrival_rebuilds(const DvxConfig& config, bool force) {
    const std::string& serial = config.versionConfig.serial;
    // The remembered serial starts empty, so a first configuration with an empty serial rebuilds
    // only when forced.
    if (!force && serial == last_serial_) return false;
    last_serial_ = serial;
    return true;
}

}  // namespace dravik

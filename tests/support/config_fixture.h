#pragma once
// Configurations the configuration tests share.
#include <string>
#include <vector>

#include "config/config_fields.h"
#include "config/dvx_config.h"

namespace dravik::test {

// A logger with every link and feature, one CAN channel, one PID and one track,
// so that every row of the table has a value to edit.
inline DvxConfig full_logger_config() {
    DvxConfig cfg;
    cfg.fromJson(ConfigJson::parse(R"({"dvxCfg": {
        "capabilities": {"channels": {"analog": 2, "imu": 6, "gpio": 1, "timer": 1, "pwm": 1,
                                      "can": 2, "canChan": 4},
                         "sampleRates": {"sensor": 100, "gps": 25},
                         "db": {"tracks": 3, "script": 200},
                         "flags": ["gps", "bt", "cell", "wifi", "usb", "can_term", "camctl", "sd"]},
        "analogCfg": {"0": {"nm": "Oil"}}, "timerCfg": {"0": {"nm": "RPM"}},
        "imuCfg": {"0": {"nm": "AccelX"}}, "gpioCfg": {"0": {"nm": "GPIO1"}},
        "pwmCfg": {"0": {"nm": "PWM1"}},
        "canChanCfg": {"en": 1, "chans": [{"nm": "RPM", "sr": 10, "bm": 1}]},
        "obd2Cfg": {"en": 1, "pids": [{"nm": "Speed", "sr": 1, "pid": 13, "bm": 1}]},
        "trackDb": {"tracks": [{"id": 1, "type": 0, "sf": [47.1, 14.2], "sec": [[47.2, 14.3]]}]},
        "wifiCfg": {"ap": {"password": "12345678"}},
        "connCfg": {"btCfg": {"pass": "1234"}}}})"));
    cfg.set_stale(false);
    return cfg;
}

inline std::vector<std::string> writable_section_keys() {
    std::vector<std::string> keys;
    for (const auto& s : config_sections())
        if (s.writable) keys.push_back(s.key);
    return keys;
}

}  // namespace dravik::test

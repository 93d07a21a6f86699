#pragma once
// The configuration screen's tabs and its modified tracking, without widgets:
// which editor tabs a logger's capabilities show, in which order, with which
// sections; when a configuration arriving rebuilds the tabs; and the
// write-stale state the "Write" button follows.
#include <functional>
#include <string>
#include <vector>

#include "config/capabilities.h"
#include "config/dvx_config.h"

namespace dravik {

struct ConfigTab {
    std::string title;                  // "Analog Sensors"
    std::vector<std::string> sections;  // the configuration sections it edits
};

// The editor tabs after the two fixed ones ("Setup", "App Preferences"), in
// order, for these capabilities; "Firmware" only over a link that can update
// firmware (a wired one).
std::vector<ConfigTab> config_tabs_for(const Capabilities& caps, bool firmware_link);

class ConfigViewState {
  public:
    bool write_stale() const { return write_stale_; }
    // Logs each change and tells on_write_stale.
    void set_write_stale(bool stale);
    std::function<void(bool)> on_write_stale;

    // The serial number the tabs were built for.
    const std::string& last_serial() const { return last_serial_; }
    void set_last_serial(std::string serial) { last_serial_ = std::move(serial); }

    // A configuration arrived: true when the tabs must be built again (another
    // logger, or `force` after a file load); it then remembers the serial.
    bool arrival_rebuilds(const DvxConfig& config, bool force);

  private:
    bool write_stale_ = false;
    std::string last_serial_;
};

}  // namespace dravik

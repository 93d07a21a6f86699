#pragma once
// Picks the transport for a connection type.
#include <memory>
#include <optional>
#include <string>

#include "device/transport.h"

namespace dravik {

class UserPrefs;

// "bluetooth"/"bt", "wifi", "usb"/"serial", "usb otg" (any letter case); with no
// type, the platform default (serial on desktops). Throws for other names and
// for the tablet transports on this platform.
std::unique_ptr<Transport> comms_factory(const std::optional<std::string>& device,
                                         const std::optional<std::string>& conn_type);

struct CommsSelection {
    std::unique_ptr<Transport> transport;
    std::string conn_type;  // the type in use
    std::string notice;     // for the user when the requested type fell back; else empty
};

// The connection type at start-up: the conn_type preference, overridden by
// the command line; falls back to the platform default (stored in the
// preference) when the requested transport cannot be created.
CommsSelection select_comms(UserPrefs& prefs, const std::optional<std::string>& cli_conn_type,
                            const std::optional<std::string>& cli_port);

}  // namespace dravik

/*
 * Creates the transport for a named connection type and, at start-up, chooses that name.
 * select_comms takes the name from the preference or the command line and passes it to
 * comms_factory, whose exceptions it turns into a switch to the default type.
 */
#include "device/comms_factory.h"

#include <algorithm>
#include <stdexcept>

#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "device/android_comms.h"
#include "device/serial_comms.h"
#include "device/socket_comm.h"

namespace dravik {
namespace {

std::string lower(std::string s) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

std::unique_ptr<Transport> comms_factory(const std::optional<std::string>& device,
                                         const std::optional<std::string>& conn_type) {
    std::unique_ptr<Transport> transport;
    const std::string type = conn_type ? lower(*conn_type) : std::string("usb");
    if (type == "bluetooth" || type == "bt") {
        transport = std::make_unique<AndroidComms>();
    } else if (type == "wifi") {
        transport = std::make_unique<SocketComm>();
    } else if (type == "usb" || type == "serial") {
        transport = std::make_unique<Comms>();
    } else if (type == "usb otg") {
        transport = std::make_unique<USBOTGComms>();
    } else {
        // conn_type has a value here, since a missing one became "usb" above.
        throw std::invalid_argument("unknown connection type " + *conn_type);
    }
    transport->set_device(device);
    return transport;
}

CommsSelection select_comms(UserPrefs& prefs, const std::optional<std::string>& cli_conn_type,
                            const std::optional<std::string>& cli_port) {
    CommsSelection selection;
    std::string conn_type = prefs.get_pref(prefs::kConnType.section, prefs::kConnType.option,
                                           DravikUserPrefs::get_default_connection_type());
    // Replaces the preference for this run; the preference itself is not rewritten unless the
    // fallback below is taken.
    if (cli_conn_type) conn_type = *cli_conn_type;
    log::info("DravikApp: initializing dvk comms with, conn type: {}", conn_type);
    try {
        selection.transport = comms_factory(cli_port, conn_type);
        selection.conn_type = conn_type;
    } catch (const std::exception& e) {
        const std::string fallback = DravikUserPrefs::get_default_connection_type();
        // A second failure is not caught here and reaches the caller. The preference is stored
        // after this call, so it changes just when the fallback could be created.
        selection.transport = comms_factory(cli_port, fallback);
        selection.conn_type = fallback;
        prefs.set_pref(prefs::kConnType.section, prefs::kConnType.option, fallback);
        log::warning("Could not create connection type {}: {}", conn_type, e.what());
        selection.notice = "Unsupported connection type " + conn_type +
                           "; switching to default connection " + fallback;
    }
    return selection;
}

}  // namespace dravik

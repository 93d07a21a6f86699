#pragma once
// A scripted peer and a transport pointed at it, over either kind of link:
// loopback TCP (the WiFi transport) or a pseudo-terminal (the USB serial
// transport), so one test can run over both.
#include <memory>
#include <string>

#include "device/transport.h"
#include "support/scripted_peer.h"

namespace dravik::test {

enum class Link { wifi, usb };

struct LinkedPeer {
    std::unique_ptr<ScriptedPeer> peer;
    std::shared_ptr<Transport> transport;  // not opened yet
};

// The serial transport's keep-alive watchdog is set far off: tests run no
// keep-alive timer.
LinkedPeer make_link(Link link, ScriptedPeer::Handler handler);
std::string link_name(Link link);

}  // namespace dravik::test

/*
 * Builds a scripted peer and an unopened transport that already knows where to find it: a loopback
 * address on port 7223, or the path of a pseudo-terminal.
 */
#include "support/linked_peer.h"

#include "device/serial_comms.h"
#include "device/socket_comm.h"

namespace dravik::test {

LinkedPeer make_link(Link link, ScriptedPeer::Handler handler) {
    LinkedPeer out;
    if (link == Link::wifi) {
        const std::string address = ScriptedPeer::unique_address();
        out.peer = std::make_unique<ScriptedPeer>(address, 7223, std::move(handler));
        out.transport = std::make_shared<SocketComm>();
        out.transport->set_device(address);
    } else {
        out.peer = ScriptedPeer::over_pty(std::move(handler));
        WorkerPolicy policy = Comms::default_policy();
        // Ten minutes; the rest of the policy keeps the transport's defaults.
        policy.ping_timeout_ms = 600000;
        out.transport = std::make_shared<Comms>(policy);
        out.transport->set_device(out.peer->pty_path());
    }
    return out;
}

std::string link_name(Link link) { return link == Link::wifi ? "Wifi" : "Usb"; }

}  // namespace dravik::test

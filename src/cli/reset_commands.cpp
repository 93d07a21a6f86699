// dravik-cli reboot / factory-reset: restart the logger, or reset it to its
// factory defaults.
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/device_session.h"

namespace dravik::cli {
namespace {

// Sends the logger a restart or a factory reset. Both commands check their arguments, detect the
// logger, send the request and then keep the session running for one second so that it can leave.
// The reboot then closes the link and waits for the logger to answer again, unless told not to;
// the factory reset ends there and demands an explicit confirmation first. The timeout message
// spells out 30 s, so it has to change together with this constant.
constexpr int kReturnWaitMs = 30000;

int run_reboot(CliArgs& args) {
    const bool no_wait = args.take_flag("--no-wait");
    DeviceSession session(args);
    std::vector<std::string> rest;
    std::string err;
    if (!session.error.empty()) return fail(session.error, 2);
    if (!args.positional(rest, err) || !rest.empty())
        return fail(err.empty()
                        ? "usage: dravik-cli reboot [--conn_type usb|wifi] [--port P] [--no-wait]"
                        : err,
                    2);
    if (!session.detect()) return fail(session.error.empty() ? "Not connected" : session.error);
    DvxApi& api = session.api();
    // Watching starts and autorecovery is switched off before the reset is sent, so both are
    // already in force when the link drops.
    session.watch_detection();
    api.disable_autorecover();
    api.resetDevice(false, 0);
    // Give the request time to leave before the link closes.
    session.wait([] { return false; }, 1000);
    if (no_wait) return 0;
    // The old link is closed before the wait, so that the answer comes over a new connection.
    api.shutdown_comms();
    if (!session.wait_for_return(kReturnWaitMs))
        return fail("the logger did not answer within 30 s after the reboot", 3);
    std::printf("Found %s %s on %s\n", session.version().friendlyName.c_str(),
                session.version().version_string().c_str(), session.port().c_str());
    return 0;
}

int run_factory_reset(CliArgs& args) {
    const bool yes = args.take_flag("--yes");
    DeviceSession session(args);
    std::vector<std::string> rest;
    std::string err;
    if (!session.error.empty()) return fail(session.error, 2);
    if (!args.positional(rest, err) || !rest.empty())
        return fail(err.empty()
                        ? "usage: dravik-cli factory-reset --yes [--conn_type usb|wifi] [--port P]"
                        : err,
                    2);
    // Comes before detect(), so without --yes no reset is sent. It returns 2, the same status as a
    // usage error.
    if (!yes) {
        std::fprintf(stderr,
                     "This will reset your device to factory defaults.\r\n\r\nAre you certain?\n");
        std::fprintf(stderr, "Run again with --yes to confirm.\n");
        return 2;
    }
    if (!session.detect()) return fail(session.error.empty() ? "Not connected" : session.error);
    session.api().resetFactoryDefaults();
    // Give the request time to leave before the program ends.
    session.wait([] { return false; }, 1000);
    // Success means the request was issued; no reply from the logger is checked.
    return 0;
}

CliRegistrar reg_reboot("reboot", "reboot [--conn_type usb|wifi] [--port P] [--no-wait]",
                        run_reboot);
CliRegistrar reg_factory_reset("factory-reset",
                               "factory-reset --yes [--conn_type usb|wifi] [--port P]",
                               run_factory_reset);

}  // namespace
}  // namespace dravik::cli

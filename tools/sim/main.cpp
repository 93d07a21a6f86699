// dravik-sim: a simulated data logger and bootloader for Dravik.
#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <memory>

#include "core/clock.h"
#include "core/file_util.h"
#include "core/logging.h"
#include "core/paths.h"
#include "sim/beacon_sender.h"
#include "sim/circuit.h"
#include "sim/control_channel.h"
#include "sim/control_commands.h"
#include "sim/pty_link.h"
#include "sim/sim_device.h"
#include "sim/sim_options.h"
#include "sim/tcp_link_server.h"

using namespace dravik;
using namespace dravik::sim;

namespace {

// The callers pass 2 for an unusable option value and keep 1 for what fails while loading or
// opening something.
int fail(const std::string& message, int status = 1) {
    std::fprintf(stderr, "dravik-sim: %s\n", message.c_str());
    return status;
}

// Output to a pipe is block-buffered, so without the flush a program waiting for the READY or
// address lines would not see them in time.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Accepts numeric IPv4 only. QHostAddress does not resolve names, so "localhost" gives a null
// address, and "::1" fails the protocol test. out is overwritten even when the result is false.
bool parse_address(const std::string& text, QHostAddress& out) {
    if (text == "any" || text == "0.0.0.0") {
        out = QHostAddress(QHostAddress::AnyIPv4);
        return true;
    }
    out = QHostAddress(QString::fromStdString(text));
    return !out.isNull() && out.protocol() == QAbstractSocket::IPv4Protocol;
}

}  // namespace

// Checks the options and loads the circuits before building the device, then opens the links,
// applies the start-up faults and starts the device last. Locals are destroyed in reverse order,
// so the links go before the device, and the device before the clock and the circuits it was
// given. Keep that order when adding objects.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    SimOptions options;
    if (const std::string error = parse_sim_options(args, options); !error.empty())
        return fail(error, 2);
    if (options.help) {
        std::fputs(sim_usage().c_str(), stdout);
        return 0;
    }
    log::Options log_options;
    if (!log::parse_level(options.log_level, log_options.console_level)) {
        return fail("unknown log level " + options.log_level, 2);
    }
    log::init(log_options);

    const std::string base =
        paths::resource_base_dir(QCoreApplication::applicationDirPath().toStdString());
    CircuitLibrary circuits;
    if (std::string error; !circuits.load(join_path(base, "resource/sim/tracks"), error)) {
        return fail("cannot load the circuits: " + error);
    }
    if (options.list_models) {
        for (const auto& m : all_models()) {
            std::printf("%-10s %s\n", m.key.c_str(), m.fname.c_str());
        }
        return 0;
    }
    if (options.list_tracks) {
        for (const Circuit* c : circuits.all()) {
            std::printf("%-8s %-45s %-20s %5.0f m%s\n", c->id().c_str(), c->name().c_str(),
                        c->location().c_str(), c->length(),
                        c == &circuits.default_circuit() ? "  (default)" : "");
        }
        return 0;
    }
    // Points into the circuits library, which therefore has to stay alive as long as the device.
    const Circuit* circuit =
        options.track.empty() ? &circuits.default_circuit() : circuits.find(options.track);
    if (!circuit) return fail("unknown track " + options.track + " (see --list-tracks)", 2);

    QHostAddress tcp_address, beacon_address;
    if (options.tcp && !parse_address(options.tcp_address, tcp_address)) {
        return fail("--tcp: " + options.tcp_address + " is not an IPv4 address", 2);
    }
    if (options.beacon && !parse_address(options.beacon_address, beacon_address)) {
        return fail("--beacon: " + options.beacon_address + " is not an IPv4 address", 2);
    }

    DeviceSettings settings;
    settings.identity = {*find_model(options.model), options.serial, options.firmware,
                         options.git_info};
    settings.circuit = circuit;
    settings.seed = options.seed;
    settings.config_file = options.config_file;
    settings.streaming_key = options.streaming_key;
    settings.no_cell = options.no_cell;
    settings.utc_start_ms = options.utc_start_ms.value_or(QDateTime::currentMSecsSinceEpoch());
    settings.start_in_bootloader = options.bootloader;
    settings.serial_link = options.pty;
    settings.loader_version = options.loader_version;
    settings.next_firmware = options.next_firmware;
    settings.restart_ms = options.restart_ms;
    settings.flash_dump_file = options.flash_dump;
    settings.alert_every_s = options.alert_every_s;
    settings.button_every_s = options.button_every_s;
    settings.speed = options.speed;

    QtClock clock;
    SimDevice device(clock, circuits, settings);
    log::info("Sim: {} ({}) firmware {} serial {}, driving {} ({:.0f} m), seed {}",
              settings.identity.model.key, settings.identity.model.fname, options.firmware.text(),
              options.serial, circuit->name(), circuit->length(), options.seed);

    // Declared after the device because a LinkSession detaches from it in its destructor.
    std::unique_ptr<PtyLink> pty;
    if (options.pty) {
        pty = std::make_unique<PtyLink>(device);
        if (std::string error; !pty->open(error)) return fail(error);
        say("PTY " + pty->path());
    }
    std::unique_ptr<TcpLinkServer> tcp;
    if (options.tcp) {
        tcp = std::make_unique<TcpLinkServer>(device, tcp_address,
                                              static_cast<quint16>(options.tcp_port));
        if (std::string error; !tcp->listen(error)) return fail(error);
        device.on_tcp_enabled = [&tcp](bool on) { tcp->set_enabled(on); };
        // The port is the one the server reports, not the one asked for.
        say("TCP " + tcp_address.toString().toStdString() + ":" + std::to_string(tcp->port()));
    }
    std::unique_ptr<BeaconSender> beacon;
    // The beacon is handed the TCP address, so --beacon without TCP starts nothing.
    if (options.beacon && options.tcp) {
        beacon = std::make_unique<BeaconSender>(
            device, beacon_address, static_cast<quint16>(options.beacon_port), tcp_address);
        beacon->start();
    }

    ControlCommands commands(device);
    commands.on_quit = [&app]() {
        // Queued, so the command that asked to quit returns first and the event loop ends on a
        // later pass.
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    // Start-up faults use the same commands as the control channel and run before the device
    // starts, so they are already set when it does. An answer that does not begin with "OK" ends
    // the program.
    for (const auto& command : options.faults) {
        const std::string answer = commands.execute(command);
        if (answer.rfind("OK", 0) != 0) return fail("--fault \"" + command + "\": " + answer, 2);
    }
    ControlChannel control(commands);
    if (options.control_stdin) control.read_stdin();
    if (options.control_port) {
        if (std::string error; !control.listen(*options.control_port, error)) return fail(error);
        say("CONTROL 127.0.0.1:" + std::to_string(control.port()));
    }

    device.start();
    // Printed after every requested link is open, so whoever waits for it has already been given
    // the addresses above.
    say("READY");
    const int status = QCoreApplication::exec();
    // The callback refers to tcp, which is destroyed before the device. Clearing it keeps the
    // device from calling into a server that is gone.
    device.on_tcp_enabled = nullptr;
    return status;
}

// dravik-cli telemetry: forwards the logger's live data to the telemetry
// server, as the application does with app telemetry on.
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <limits>

#include "app/connection_params.h"
#include "cli/device_session.h"
#include "cloud/telemetry_address.h"
#include "cloud/telemetry_manager.h"
#include "config/dvx_config.h"
#include "core/number_format.h"
#include "core/paths.h"
#include "live/data_bus.h"
#include "live/data_bus_pump.h"
#include "live/system_channels.h"

namespace dravik::cli {
namespace {

// Streams live logger data to the telemetry server and reports the outcome. run_telemetry reads
// the logger's configuration, feeds a data bus through a pump and lets a TelemetryManager send
// from that bus. Connection events go to stderr, while server messages and a final JSON summary go
// to stdout. The manager gets its configuration, data state and channel list before telemetry is
// enabled, and is destroyed before the pump and bus stop.
constexpr const char* kUsage =
    "usage: dravik-cli telemetry [--conn_type usb|wifi] [--port P] [--host H[:PORT]] [--seconds N] "
    "[--key-stdin]";
// Three minutes for the whole configuration to be read; the next constant allows 20 seconds for
// the channel list.
constexpr int kConfigTimeoutMs = 180000;
constexpr int kChannelsTimeoutMs = 20000;

std::atomic<bool> g_interrupted{false};

// Writes to stderr so that stdout carries nothing but messages and the summary. An empty message
// drops the colon as well.
void say(const char* event, const std::string& message) {
    std::fprintf(stderr, "telemetry: %s%s%s\n", event, message.empty() ? "" : ": ",
                 message.c_str());
    std::fflush(stderr);
}

// A negative tick stands for none and becomes null in the summary, while 0 is a real tick and
// stays 0.
nlohmann::ordered_json tick_or_null(std::int64_t tick) {
    return tick < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(tick);
}

int run_telemetry(CliArgs& args) {
    DeviceSession session(args);
    const auto host_arg = args.take_option("--host");
    const auto seconds_arg = args.take_option("--seconds");
    const bool key_stdin = args.take_flag("--key-stdin");
    std::vector<std::string> rest;
    std::string err;
    if (!session.error.empty()) return fail(session.error, 2);
    if (!args.error.empty()) return fail(args.error + "\n" + kUsage, 2);
    if (!args.positional(rest, err) || !rest.empty()) return fail(kUsage, 2);
    // After the check below, -1 can only mean that --seconds was absent: a value that doesn't
    // parse is also set to -1 but is refused inside the block.
    double seconds = -1;
    constexpr double kMaxSeconds = std::numeric_limits<int>::max() / 1000;
    if (seconds_arg) {
        try {
            std::size_t used = 0;
            seconds = std::stod(*seconds_arg, &used);
            if (used != seconds_arg->size()) seconds = -1;
        } catch (const std::exception&) {
            seconds = -1;
        }
        // Written as a negation so that NaN is refused. The upper limit, 2147483, keeps the later
        // multiplication by 1000 within an int.
        if (!(seconds >= 0 && seconds <= kMaxSeconds))
            return fail("--seconds must be a number from 0 to " + format_number(kMaxSeconds), 2);
    }
    std::string address_error;
    const auto address =
        parse_telemetry_address(host_arg.value_or(ConnectionParams::production().telemetry_host),
                                TelemetryManager::DEFAULT_PORT, address_error);
    if (!address) return fail(address_error, 2);
    std::optional<std::string> key;
    if (key_stdin) {
        std::string line;
        if (!std::getline(std::cin, line)) return fail("--key-stdin: no line on standard input", 2);
        // getline removes the line feed but leaves the carriage return of a CRLF line ending,
        // which would otherwise become part of the key.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) return fail("--key-stdin: the streaming key is empty", 2);
        key = line;
    }

    std::unique_ptr<SystemChannels> catalogue;
    try {
        catalogue = std::make_unique<SystemChannels>(
            paths::resource_base_dir(QCoreApplication::applicationDirPath().toStdString()));
    } catch (const std::exception& e) {
        return fail(std::string("cannot load the channel catalogue: ") + e.what());
    }
    if (!session.detect())
        return fail(session.error.empty() ? "Did not find device" : session.error);

    DvxConfig config;
    bool read = false;
    // The callbacks write to config, read and failure by reference. If neither has fired when the
    // time is up, read is still false and the error says "no reply".
    std::optional<std::string> failure;
    session.api().getDvxCfg(
        config, [&read](DvxConfig&) { read = true; },
        [&failure](const std::string& detail) { failure = detail; });
    session.wait([&] { return read || failure.has_value(); }, kConfigTimeoutMs);
    if (!read) return fail("Error reading configuration: " + failure.value_or("no reply"));
    // Replaces the key in this local copy, which is handed to the manager below; nothing here
    // writes it back to the logger.
    if (key) config.connectivityConfig.telemetryConfig.deviceId = *key;

    auto bus = DataBusFactory::create_standard_databus(*catalogue);
    bus->start_update(session.clock());
    DataBusPump pump;
    pump.on_view_change("dash");  // the active rate, as the dashboard would have it
    auto transport = session.api().comms();
    // No recording signal is passed, since this command has no session recorder.
    pump.start(*bus, session.api(), nullptr, transport && transport->supports_auto_streaming());

    TelemetryManager::Options options;
    options.host = address->host;
    options.port = address->port;
    // Held by pointer so that it can be destroyed explicitly, ahead of the bus it refers to.
    auto manager = std::make_unique<TelemetryManager>(*bus, session.clock(), options);
    bool refused = false;
    manager->on_connecting.subscribe([](const std::string& m) { say("connecting", m); });
    manager->on_connected.subscribe([](const std::string& m) { say("connected", m); });
    manager->on_streaming.subscribe([](const std::string& m) { say("streaming", m); });
    manager->on_disconnected.subscribe([](const std::string& m) { say("disconnected", m); });
    manager->on_error.subscribe([](const std::string& m) { say("error", m); });
    // Also sets refused, which ends a run without a time limit.
    manager->on_auth_error.subscribe([&refused](const std::string& m) {
        say("auth_error", m);
        refused = true;
    });
    // A plain pointer for the callback to name the manager as the source of a dispatched message.
    // It stays valid because the callback belongs to that same manager.
    TelemetryManager* source = manager.get();
    manager->on_api_msg.subscribe([source](const Message& message) {
        // Messages with an "hb" member are kept off stdout but are still dispatched below.
        if (!message.contains("hb")) {
            std::printf("%s\n", message.dump().c_str());
            std::fflush(stdout);
        }
        // To the application's listeners; setVChan goes on to the logger.
        ApiDispatcher::get_instance().dispatch_msg(message, source);
    });

    std::signal(SIGINT, [](int) { g_interrupted = true; });
    std::signal(SIGTERM, [](int) { g_interrupted = true; });
    // The clock starts before the wait for channels, so that wait counts towards --seconds.
    const auto started = std::chrono::steady_clock::now();
    const int limit_ms =
        seconds < 0 ? std::numeric_limits<int>::max() : static_cast<int>(seconds * 1000);
    manager->on_config_updated(config);
    manager->set_data_connected(true);
    // The channel list comes with the first metadata from the logger.
    session.wait([&] { return manager->channels().has_value() || g_interrupted; },
                 std::min(limit_ms, kChannelsTimeoutMs));
    manager->set_telemetry_enabled(true);
    int status = 0;
    // Unmet conditions skip the streaming wait but not the shutdown or the summary, so the output
    // still ends with the JSON line.
    if (!manager->_should_connect()) {
        std::fprintf(stderr, "%s (%s)\n", TelemetryManager::kConditionsWarning,
                     manager->unmet_conditions().c_str());
        status = 1;
    } else {
        // What is left of the time limit: with --seconds 30 and 4 seconds spent on channels, 26000
        // ms remain. The max() below keeps an overrun from giving a negative wait.
        const int elapsed = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - started)
                                                 .count());
        // With --seconds every second runs, whatever happens; without, a refused key ends it.
        session.wait([&] { return g_interrupted.load() || (seconds < 0 && refused); },
                     std::max(0, limit_ms - elapsed));
    }
    // Copied before the manager is stopped and destroyed, because the summary and the exit status
    // are built from it afterwards.
    const TelemetryStats stats = manager->stats();
    manager->stop();
    manager.reset();
    pump.stop();
    bus->stop_update();

    nlohmann::ordered_json summary;
    summary["sent"] = stats.sent;
    summary["acknowledged"] = stats.acknowledged;
    summary["resent"] = stats.resent;
    // The first attempt isn't a reconnect, so 3 attempts count as 2. With no attempt at all the
    // result is 0, not -1.
    summary["reconnects"] = std::max<std::int64_t>(0, stats.attempts - 1);
    summary["dropped"] = stats.dropped;
    summary["first_tick"] = tick_or_null(stats.first_tick);
    summary["last_tick"] = tick_or_null(stats.last_tick);
    summary["status"] = stats.status;
    std::printf("%s\n", summary.dump().c_str());
    std::fflush(stdout);
    // The most specific cause wins: unmet conditions, then a refused key, then a server that never
    // accepted the key, which has its own status 3.
    if (status != 0) return status;
    if (stats.status == "auth_failed") return fail("Vantor: invalid streaming key", 1);
    if (stats.authorised == 0)
        return fail("the telemetry server never accepted the streaming key", 3);
    return 0;
}

CliRegistrar reg_telemetry(
    "telemetry",
    "telemetry [--conn_type usb|wifi] [--port P] [--host H[:PORT]] [--seconds N] [--key-stdin]",
    run_telemetry);

}  // namespace
}  // namespace dravik::cli

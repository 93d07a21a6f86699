// dravik-cli monitor / status: live values and the logger's status.
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <limits>
#include <set>

#include "app/status_text.h"
#include "cli/device_session.h"
#include "cli/session_args.h"
#include "core/number_format.h"
#include "core/paths.h"
#include "core/version.h"
#include "live/data_bus.h"
#include "live/data_bus_pump.h"
#include "live/system_channels.h"

namespace dravik::cli {
namespace {

// Two commands that talk to a connected logger. Monitor lets a pump feed live values into a data
// bus, and a timer on the session's clock prints a snapshot of that bus as one JSON line per tick
// until the time is up or a signal sets this flag. Status sends a single request and prints the
// reply, raw or laid out as a screen. Both need detect() to succeed before they use the session's
// API.
std::atomic<bool> g_interrupted{false};

// Splits at commas and drops empty names, so "A,,B," gives A and B. Spaces are kept as part of a
// name.
std::vector<std::string> split_names(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        std::string name =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!name.empty()) out.push_back(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

int run_monitor(CliArgs& args) {
    DeviceSession session(args);
    const auto channels_arg = args.take_option("--channels");
    const auto seconds_arg = args.take_option("--seconds");
    const auto hz_arg = args.take_option("--hz");
    std::vector<std::string> rest;
    std::string err;
    if (!session.error.empty()) return fail(session.error, 2);
    if (!args.positional(rest, err) || !rest.empty())
        return fail(
            "usage: dravik-cli monitor [--conn_type ...] [--port P] [--channels A,B] [--seconds N] "
            "[--hz R]",
            2);
    // -1 stands for no time limit. It cannot come from the user, since a negative --seconds is
    // refused below.
    double seconds = -1, hz = 10;
    try {
        if (seconds_arg) seconds = std::stod(*seconds_arg);
        if (hz_arg) hz = std::stod(*hz_arg);
    } catch (const std::exception&) {
        return fail("--seconds and --hz take numbers", 2);
    }
    // Written as a negated range so that NaN, which stod accepts, is refused too. The upper bound
    // keeps the timer interval at 1 ms or more.
    if (!(hz > 0 && hz <= 1000)) return fail("--hz must be between 0 and 1000", 2);
    // The wait takes whole milliseconds in an int: longer runs are refused, never wrapped.
    constexpr double kMaxSeconds = std::numeric_limits<int>::max() / 1000;
    // The integer division makes the limit 2147483 s, and 2147483 * 1000 still fits in an int.
    if (seconds_arg && !(seconds >= 0 && seconds <= kMaxSeconds))
        return fail("--seconds must be from 0 to " + format_number(kMaxSeconds), 2);
    const std::vector<std::string> wanted =
        channels_arg ? split_names(*channels_arg) : std::vector<std::string>{};

    std::unique_ptr<SystemChannels> catalogue;
    try {
        catalogue = std::make_unique<SystemChannels>(
            paths::resource_base_dir(QCoreApplication::applicationDirPath().toStdString()));
    } catch (const std::exception& e) {
        return fail(std::string("cannot load the channel catalogue: ") + e.what());
    }
    if (!session.detect())
        return fail(session.error.empty() ? "Did not find device" : session.error);

    auto bus = DataBusFactory::create_standard_databus(*catalogue);
    bus->start_update(session.clock());
    DataBusPump pump;
    pump.on_view_change("dash");  // as the dashboard would: the active rate
    auto transport = session.api().comms();
    // With no transport the last argument is false, and supports_auto_streaming is not called on
    // null.
    pump.start(*bus, session.api(), nullptr, transport && transport->supports_auto_streaming());

    // The handlers only set the flag. The wait below sees it and returns, so an interrupted run
    // still goes through the same shutdown as a timed one.
    std::signal(SIGINT, [](int) { g_interrupted = true; });
    std::signal(SIGTERM, [](int) { g_interrupted = true; });
    bool bus_had_values = false, printed_values = false;
    // The period is cut to whole milliseconds: 10 Hz gives 100, 3 Hz gives 333. The callback uses
    // local variables by reference, so the timer must be cancelled before this function returns.
    const TimerId printer = session.clock().schedule_interval(static_cast<int>(1000.0 / hz), [&] {
        const ChannelValueMap values = bus->snapshot();
        // Kept apart from printed_values so that the end can tell a silent logger from one that
        // sends other channels than those asked for.
        bus_had_values = bus_had_values || !values.empty();
        nlohmann::ordered_json line = nlohmann::ordered_json::object();
        if (wanted.empty()) {
            for (const auto& [name, value] : values) line[name] = value;
        } else {
            // Values follow the order of --channels. A name not on the bus is left out, so a line
            // can be an empty object.
            for (const auto& name : wanted)
                if (const double* v = values.find(name)) line[name] = *v;
        }
        printed_values = printed_values || !line.empty();
        std::printf("%s\n", line.dump().c_str());
        // Without the flush, lines sent to a pipe would sit in the buffer and arrive late.
        std::fflush(stdout);
    });
    // Without --seconds the wait is still bounded, at 2147483647 ms or nearly 25 days.
    const int limit_ms =
        seconds < 0 ? std::numeric_limits<int>::max() : static_cast<int>(seconds * 1000);
    session.wait([] { return g_interrupted.load(); }, limit_ms);
    session.clock().cancel(printer);
    // Taken before the pump and the bus stop, to name the channels the logger did send if none of
    // the wanted ones came.
    const ChannelValueMap last = bus->snapshot();
    pump.stop();
    bus->stop_update();
    if (!bus_had_values) return fail("the logger sent no live data");
    // Only reached with names in wanted: without them, any snapshot that has values also prints a
    // line that is not empty. That is why *channels_arg can be read here.
    if (!printed_values) {
        std::string sent;
        for (const auto& [name, value] : last) sent += (sent.empty() ? "" : ", ") + name;
        return fail("none of the channels " + *channels_arg +
                    " came from the logger; it sends: " + sent);
    }
    return 0;
}

// Fetches the status through two callbacks, one for the reply and one for a failure, and waits
// until either has been filled in.
int run_status(CliArgs& args) {
    const bool screen = args.take_flag("--screen");
    DeviceSession session(args);
    std::vector<std::string> rest;
    std::string err;
    if (!session.error.empty()) return fail(session.error, 2);
    if (!args.positional(rest, err) || !rest.empty())
        return fail("usage: dravik-cli status [--screen] [--conn_type ...] [--port P]", 2);
    if (!session.detect())
        return fail(session.error.empty() ? "Did not find device" : session.error);
    std::optional<Message> reply;
    std::optional<std::string> failure;
    session.api().get_status([&reply](const Message& r) { reply = r; },
                             [&failure](const std::string& f) { failure = f; });
    // Gives up after a minute. With neither callback called by then, the error is "no reply".
    session.wait([&] { return reply || failure; }, 60000);
    if (!reply) return fail(failure.value_or("no reply"));
    if (!screen) {
        std::printf("%s\n", reply->dump().c_str());
        return 0;
    }
    // As the System Status screen shows it; the cloud account is the GUI's.
    const auto tracks = load_track_library();
    // A reply without a "status" key hands a null JSON value to the renderer instead of making
    // at() throw.
    const nlohmann::ordered_json status =
        reply->contains("status") ? reply->at("status") : nlohmann::ordered_json();
    std::fputs(
        status_screen_text(render_status_screen(status, app_version(), {}, tracks.get())).c_str(),
        stdout);
    return 0;
}

CliRegistrar reg_monitor(
    "monitor", "monitor [--conn_type usb|wifi] [--port P] [--channels A,B] [--seconds N] [--hz R]",
    run_monitor);
CliRegistrar reg_status("status", "status [--screen] [--conn_type usb|wifi] [--port P]",
                        run_status);

}  // namespace
}  // namespace dravik::cli

// dravik-cli record: records a session from the logger as the application
// does (data pump, status pump and session recorder), without the GUI.
#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <limits>

#include "app/connection_params.h"
#include "cli/device_session.h"
#include "cloud/vantor_application.h"
#include "core/number_format.h"
#include "core/paths.h"
#include "library/track_manager.h"
#include "live/data_bus.h"
#include "live/data_bus_pump.h"
#include "live/status_pump.h"
#include "live/system_channels.h"
#include "store/datastore.h"
#include "store/session_recorder.h"
#include "store/store_paths.h"

namespace dravik::cli {
namespace {

// Records one session from the logger into the local store. run_record checks the arguments, opens
// the store and track library, finds the logger, then connects a data bus, two pumps and a
// SessionRecorder. The recorder's on_recording signal drives the flow: the first wait lasts until
// a recording starts, the second until it ends, the time limit passes or a signal arrives. The
// recorder is then stopped before its session is read back, renamed if asked, and summed up on
// stdout.
constexpr const char* kUsage =
    "record [--conn_type usb|wifi] [--port P] [--db FILE] [--name N] [--seconds S] [--wait W]";

// Set by the signal handlers and read by both waits, so an interrupt ends whichever one is
// running.
std::atomic<bool> g_interrupted{false};

// An empty result means either that the option was absent or that it was refused; the caller tells
// them apart by error. A refusal overwrites an earlier text, so when both options are bad the
// --wait message is shown.
std::optional<double> parse_seconds(const std::optional<std::string>& text, const char* option,
                                    std::string& error) {
    if (!text) return std::nullopt;
    // Integer division: 2147483647 / 1000 is 2147483. Multiplied by 1000 again for the waits it
    // gives 2147483000, which still fits an int.
    constexpr double kMaxSeconds = std::numeric_limits<int>::max() / 1000;
    try {
        std::size_t used = 0;
        const double value = std::stod(*text, &used);
        // stod stops at the first character it can't use, so "5s" parses as 5 with used at 1, and
        // the length test refuses it. NaN fails the comparisons.
        if (used == text->size() && value >= 0 && value <= kMaxSeconds) return value;
    } catch (const std::exception&) {
    }
    error = std::string(option) + " must be a number of seconds from 0 to " +
            format_number(kMaxSeconds);
    return std::nullopt;
}

int run_record(CliArgs& args) {
    DeviceSession session(args);
    const auto db = args.take_option("--db");
    const auto name = args.take_option("--name");
    std::string error;
    const auto seconds = parse_seconds(args.take_option("--seconds"), "--seconds", error);
    const auto wait = parse_seconds(args.take_option("--wait"), "--wait", error);
    std::vector<std::string> rest;
    std::string err;
    if (!session.error.empty()) return fail(session.error, 2);
    if (!args.error.empty()) return fail(args.error + "\nusage: dravik-cli " + kUsage, 2);
    if (!error.empty()) return fail(error, 2);
    if (!args.positional(rest, err) || !rest.empty())
        return fail((err.empty() ? "" : err + "\n") + "usage: dravik-cli " + kUsage, 2);
    if (name && name->empty()) return fail("--name must not be empty", 2);

    const std::string data_dir = paths::get_default_data_dir();
    paths::ensure_dir(data_dir);
    DataStore store(store_paths::program_base_dir());
    std::unique_ptr<SystemChannels> catalogue;
    // The store and the catalogue are opened before the logger is looked for, so a local problem
    // is reported without waiting for detection.
    try {
        store.open_db(db ? *db : store_paths::default_datastore_location());
        catalogue = std::make_unique<SystemChannels>(store_paths::program_base_dir());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    TrackManager tracks(data_dir, store_paths::program_base_dir(),
                        cloud_base_url(ConnectionParams::production().api_uri));
    // The same order as load_track_library: default tracks are put in place before load_tracks
    // reads the library.
    tracks.load_regions();
    tracks.check_load_default_tracks();
    tracks.load_tracks();
    if (!session.detect())
        return fail(session.error.empty() ? "Did not find device" : session.error);

    auto bus = DataBusFactory::create_standard_databus(*catalogue);
    bus->start_update(session.clock());
    StatusPump status_pump(session.clock());
    DataBusPump pump;
    int exit_code = 0;
    {
        SessionRecorder recorder(store, *bus, &session.api(), session.prefs(), &tracks,
                                 &status_pump, session.clock());
        std::optional<std::int64_t> recorded;
        std::atomic<bool> ended{false};
        std::string notice;
        // Subscribed before the pumps start, so that a recording which begins with the first data
        // isn't missed. True stores the session id, false marks the end.
        recorder.on_recording.subscribe([&](bool on) {
            if (on)
                recorded = recorder.session_id();
            else
                ended = true;
        });
        recorder.on_notice.subscribe([&](const std::string& text) { notice = text; });
        auto transport = session.api().comms();
        // The pump is given a pointer to the recorder's signal, so it must be stopped before the
        // recorder is destroyed at the end of the block.
        pump.start(*bus, session.api(), &recorder.on_recording,
                   transport && transport->supports_auto_streaming());
        status_pump.start(session.api());

        std::signal(SIGINT, [](int) { g_interrupted = true; });
        std::signal(SIGTERM, [](int) { g_interrupted = true; });
        // Without --wait the logger has 60 seconds, 60000 ms, to start recording.
        const int wait_ms = static_cast<int>(wait.value_or(60) * 1000);
        session.wait([&] { return recorded.has_value() || g_interrupted; }, wait_ms);
        // The outcome is judged by recorded and not by how the wait ended, so a timeout and an
        // early interrupt are both reported as no recording.
        if (!recorded) {
            exit_code = fail("no recording started");
        } else {
            std::fprintf(stderr, "Session recording started\n");
            const int limit_ms =
                seconds ? static_cast<int>(*seconds * 1000) : std::numeric_limits<int>::max();
            session.wait([&] { return ended.load() || g_interrupted; }, limit_ms);
            // As opening the analysis screen does: every queued sample is written first.
            recorder.stop();
            const auto stored = store.get_session_by_id(*recorded);
            std::string session_name = stored ? stored->name : "";
            if (name && stored) {
                // Copies the stored record and changes the name alone, so that writing it back
                // keeps the other fields. If the session isn't found in the store, the rename is
                // skipped.
                Session renamed = *stored;
                renamed.name = *name;
                store.update_session(renamed);
                session_name = *name;
            }
            std::printf("Recorded session %lld\t%s\t%llu samples\t%llu dropped\n",
                        static_cast<long long>(*recorded), session_name.c_str(),
                        static_cast<unsigned long long>(recorder.rows_stored()),
                        static_cast<unsigned long long>(recorder.samples_dropped()));
            // A notice from the recorder makes the command fail even though the summary line has
            // been printed. When there were several, the last one is shown.
            if (!notice.empty()) exit_code = fail(notice);
        }
        // Both pumps stop while the recorder still exists; the bus they feed is stopped after the
        // block.
        status_pump.stop();
        pump.stop();
    }
    bus->stop_update();
    return exit_code;
}

CliRegistrar reg("record", kUsage, run_record);

}  // namespace
}  // namespace dravik::cli

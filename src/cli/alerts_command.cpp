// dravik-cli alerts: the stored alert rules, and their evaluation against a
// stored session (replayed every 100 ms) or the live data bus.
#include <QCoreApplication>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>

#include "cli/device_session.h"
#include "cli/session_args.h"
#include "core/dravik_user_prefs.h"
#include "core/file_util.h"
#include "core/json_reader.h"
#include "core/number_format.h"
#include "core/paths.h"
#include "live/alert_engine.h"
#include "live/alert_prefs.h"
#include "live/data_bus.h"
#include "live/data_bus_pump.h"
#include "live/system_channels.h"

namespace dravik::cli {
namespace {

constexpr const char* kUsage =
    "alerts list | set CHANNEL FILE | delete CHANNEL | eval [--db FILE] ID [--rules FILE] | watch "
    "[--conn_type "
    "usb|wifi] [--port P] [--seconds N]";

// Set by the signal handlers in run_watch and polled by its wait, so the handlers themselves do
// nothing but store a flag.
std::atomic<bool> g_interrupted{false};

using Json = nlohmann::ordered_json;

// Both failures leave as std::runtime_error with the path in the text, so callers need only one
// catch for unreadable and malformed files.
Json read_json_file(const std::string& path) {
    const auto text = read_file(path);
    if (!text) throw std::runtime_error("cannot read " + path);
    try {
        return read_ordered_json(*text);
    } catch (const JsonReadError& e) {
        throw std::runtime_error(path + " is not JSON: " + e.what());
    }
}

// The data directory is created before the preferences are constructed on it. Each call loads a
// fresh copy, owned by the caller.
std::unique_ptr<DravikUserPrefs> load_prefs() {
    const std::string data_dir = paths::get_default_data_dir();
    paths::ensure_dir(data_dir);
    auto prefs = std::make_unique<DravikUserPrefs>(data_dir, paths::get_default_user_files_dir());
    prefs->load();
    return prefs;
}

// One line per action change; t in seconds from the start.
void print_change(double t_seconds, const std::string& channel, std::size_t rule,
                  const AlertAction& action, bool active) {
    // The channel and action names go through Json::dump, which adds the quotes and escapes, so a
    // name with a quote in it still gives a valid JSON line.
    std::printf("{\"t\": %s, \"channel\": %s, \"rule\": %zu, \"action\": %s, \"active\": %s}\n",
                format_number(t_seconds).c_str(), Json(channel).dump().c_str(), rule,
                Json(action.name()).dump().c_str(), active ? "true" : "false");
    // Flushed per line so that a program reading watch through a pipe sees a change when it
    // happens, not when the buffer fills.
    std::fflush(stdout);
}

// A channel whose rules cannot be read is reported on standard error and skipped; the others are
// still listed, and the exit status becomes 1.
int run_list(const DravikUserPrefs& prefs) {
    int status = 0;
    for (const auto& channel : get_all_alertrules_channels(prefs)) {
        try {
            // The stored rules are dumped to text and parsed again to get the ordered JSON type
            // that from_dict is given elsewhere here.
            const auto collection =
                AlertRuleCollection::from_dict(Json::parse(prefs.get_alertrules(channel).dump()));
            std::printf("%s\t%s\n", channel.c_str(), collection.to_json().c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "dravik-cli: the alert rules of %s cannot be read: %s\n",
                         channel.c_str(), e.what());
            status = 1;
        }
    }
    return status;
}

// The file is parsed in full before anything is stored, so a bad file leaves the present rules as
// they were.
int run_set(DravikUserPrefs& prefs, const std::string& channel, const std::string& path) {
    AlertRuleCollection collection;
    try {
        collection = AlertRuleCollection::from_dict(read_json_file(path));
    } catch (const std::exception& e) {
        return fail(path + ": " + e.what());
    }
    // The file names its own channel; a mismatch is refused so that rules are not stored under a
    // channel they were not written for.
    if (collection.channel_name != channel)
        return fail(path + " holds the rules of channel " + collection.channel_name + ", not " +
                    channel);
    set_alertrules(prefs, channel, collection);
    return 0;
}

// Replays a stored session against the rules on a simulated clock. The channels that have rules
// are queried, their last values are carried forward, and the engine is run on them every 100 ms
// of session time.
int run_eval(CliArgs& args) {
    // Taken out before parse_session_args, which looks at the arguments that remain.
    const auto rules_file = args.take_option("--rules");
    SessionArgs session;
    if (auto refused =
            parse_session_args(args, "alerts eval [--db FILE] ID [--rules FILE]", 1, session))
        return *refused;
    AlertRulesMap rules;
    try {
        if (rules_file)
            rules = alertrules_from_section(read_json_file(*rules_file));
        else
            rules = load_all_alertrules(*load_prefs());
    } catch (const std::exception& e) {
        return fail((rules_file ? *rules_file + ": " : std::string()) + e.what());
    }
    try {
        const auto store = open_session_store(session, DataStore::Access::for_reading);
        // Interval goes first because it gives each record its time; the loops below rely on it
        // being channels[0] and record[1].
        std::vector<std::string> channels = {"Interval"};
        for (const auto& channel : store->get_channel_list(session.id))
            if (rules.count(channel.name)) channels.push_back(channel.name);
        const auto records = store->query({session.id}, channels).fetch_records();
        // record[0] is the session id, [1] Interval, then the rule channels.
        std::vector<std::optional<double>> last(channels.size());
        std::optional<double> first, end;
        for (const auto& r : records)
            if (r[1]) {
                if (!first) first = r[1];
                end = std::max(end.value_or(*r[1]), *r[1]);
            }
        // No record carries a time, so there is nothing to replay; this counts as success.
        if (!first) return 0;
        std::int64_t now = 0;
        DashboardState state;
        // The engine takes its time from now, the variable the replay loop advances, so any timing
        // it does follows session time and not the speed of the replay.
        AlertEngine engine(state, [&] { return now; });
        // Rounded up to a whole millisecond: a first Interval of 1000.4 starts the replay at 1001,
        // and printed times count from there.
        const auto start = static_cast<std::int64_t>(std::ceil(*first));
        engine.on_action_change = [&](const std::string& channel, std::size_t rule,
                                      const AlertAction& action, bool active) {
            print_change((now - start) / 1000.0, channel, rule, action, active);
        };
        // next only moves forward, so the records are walked once over the whole replay. Records
        // without an Interval are taken in along the way, and their values still count.
        std::size_t next = 0;
        for (now = start; now <= *end; now += 100) {
            // Each channel's last value at or before this instant.
            for (; next < records.size() && (!records[next][1] || *records[next][1] <= now); ++next)
                for (std::size_t c = 2; c < channels.size() + 1; ++c)
                    if (records[next][c]) last[c - 1] = records[next][c];
            // Starts at 1 to pass over Interval. rules.at cannot throw here, since the other
            // channels were added only if rules has them.
            for (std::size_t c = 1; c < channels.size(); ++c)
                if (last[c]) engine.process_rules(&rules.at(channels[c]), channels[c], *last[c]);
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

// Evaluates the rules against live data until a signal arrives or the time runs out. Arguments,
// rules and catalogue are checked before the device is looked for, so a mistake is reported
// without waiting for hardware.
int run_watch(CliArgs& args) {
    DeviceSession session(args);
    const auto seconds_arg = args.take_option("--seconds");
    std::vector<std::string> rest;
    std::string err;
    if (!session.error.empty()) return fail(session.error, 2);
    if (!args.positional(rest, err) || !rest.empty())
        return fail(std::string("usage: dravik-cli ") + kUsage, 2);
    // The integer division gives 2147483 seconds, the largest whole number whose milliseconds
    // still fit the int passed to wait.
    constexpr double kMaxSeconds = std::numeric_limits<int>::max() / 1000;
    double seconds = -1;
    try {
        if (seconds_arg) seconds = std::stod(*seconds_arg);
    } catch (const std::exception&) {
        return fail("--seconds takes a number", 2);
    }
    // Written as a negated range so that NaN, which std::stod accepts, is refused too.
    if (seconds_arg && !(seconds >= 0 && seconds <= kMaxSeconds))
        return fail("--seconds must be from 0 to " + format_number(kMaxSeconds), 2);
    AlertRulesMap rules = load_all_alertrules(session.prefs());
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
    pump.on_view_change("dash");
    auto transport = session.api().comms();
    pump.start(*bus, session.api(), nullptr, transport && transport->supports_auto_streaming());

    DashboardState state;
    AlertEngine engine(state, session.clock());
    const std::int64_t start = session.clock().now_ms();
    engine.on_action_change = [&](const std::string& channel, std::size_t rule,
                                  const AlertAction& action, bool active) {
        print_change((session.clock().now_ms() - start) / 1000.0, channel, rule, action, active);
    };
    std::signal(SIGINT, [](int) { g_interrupted = true; });
    std::signal(SIGTERM, [](int) { g_interrupted = true; });
    // The callback holds references to bus, rules and engine, all locals of this function, so it
    // must be cancelled before they go. Channels with no value on the bus yet are skipped.
    const TimerId evaluator = session.clock().schedule_interval(100, [&] {
        const ChannelValueMap values = bus->snapshot();
        for (auto& [channel, collection] : rules)
            if (const double* value = values.find(channel))
                engine.process_rules(&collection, channel, *value);
    });
    // seconds is negative only when the option was not given, and the limit is then the largest
    // int, about 24.8 days.
    const int limit_ms =
        seconds < 0 ? std::numeric_limits<int>::max() : static_cast<int>(seconds * 1000);
    session.wait([] { return g_interrupted.load(); }, limit_ms);
    // Stopped in the reverse order of starting: first the evaluator that reads the bus, then the
    // pump that was started on it, then the bus.
    session.clock().cancel(evaluator);
    pump.stop();
    bus->stop_update();
    return 0;
}

int run_alerts(CliArgs& args) {
    const auto verb_arg = args.take_verb();
    if (!verb_arg) return fail(std::string("usage: dravik-cli ") + kUsage, 2);
    const std::string verb = *verb_arg;
    // eval and watch go first because they have options of their own, which the positional check
    // below would reject as unknown.
    if (verb == "eval") return run_eval(args);
    if (verb == "watch") return run_watch(args);
    std::vector<std::string> pos;
    std::string err;
    if (!args.positional(pos, err)) return fail(err, 2);
    auto prefs = load_prefs();
    if (verb == "list" && pos.empty()) return run_list(*prefs);
    if (verb == "set" && pos.size() == 2) return run_set(*prefs, pos[0], pos[1]);
    if (verb == "delete" && pos.size() == 1) {
        // The channel is looked up first so that a mistyped name fails with status 1 and does not
        // pass for a deletion.
        const auto channels = get_all_alertrules_channels(*prefs);
        if (std::find(channels.begin(), channels.end(), pos[0]) == channels.end())
            return fail("no alert rules for " + pos[0]);
        delete_alertrules(*prefs, pos[0]);
        return 0;
    }
    return fail(std::string("usage: dravik-cli ") + kUsage, 2);
}

CliRegistrar reg("alerts", kUsage, run_alerts);

}  // namespace
}  // namespace dravik::cli

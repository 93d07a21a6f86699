/*
 * Turns the program's arguments into a CloudCommandLine and holds the help text.
 * parse_cloud_args() walks the arguments once from left to right, and an option with a value moves
 * the shared index past it. The first bad option ends the walk with false and an error text, while
 * options before it have already been written to the output. A repeated option replaces its
 * earlier value, but --fault adds to a list. The help text is written by hand, so a changed
 * default or limit has to be changed there as well.
 */
#include "cloud/cloud_options.h"

#include <spdlog/fmt/fmt.h>

#include <charconv>

namespace dravik::cloud {
namespace {

// from_chars takes no leading blank or plus sign, and the end check refuses trailing text such as
// "80x". A number too large for long long fails through r.ec, and min and max are both allowed
// values.
bool parse_int(const std::string& text, long long min, long long max, long long& out) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return r.ec == std::errc() && r.ptr == end && out >= min && out <= max;
}

}  // namespace

std::string cloud_usage() {
    return R"(Usage: dravik-cloud [options]

A local stand-in for the Vantor cloud service: log-in, accounts, events,
devices, laps, alert messages, shared presets with ratings and previews, and
the public venue and mapping collections, kept in SQLite.

  --listen ADDR         address to serve on (default 127.0.0.1)
  --http-port N         HTTP port (default 3000; 0: any free port)
  --data-dir DIR        where the database lives (default: ./dravik-cloud-data);
                        kept between runs
  --fresh               throw the stored data away and seed anew
  --seed N              seed of the generated demo data (default 1)
  --demo-password P     password of demo@dravik.local and rival@dravik.local
                        (default dravik-demo; only used when seeding)
  --page-cap N          the most records a page holds (default 100)
  --token-ttl S         access tokens expire after S seconds (default: never)
  --telemetry-port N    the telemetry server's TCP port (default 8080; 0: any
                        free port)
  --hb-interval S       seconds between telemetry heartbeats (default 1)
  --demo-streaming-key K  the demo device's streaming key (default DEMOKEY1)
  --transcript FILE     append every received telemetry line to FILE (the
                        streaming key masked)
  --head-timeout S      seconds a client has to send a request's line and
                        headers (default 10)
  --peer-connections N  HTTP connections at once from one address (default 16: a
                        desktop client alone keeps six open for pictures)
  --auth-timeout S      seconds a telemetry connection has to authenticate
                        (default 10)
  --telemetry-connections N  telemetry connections at once (default 64)
  --login-failures N    failed log-ins for an account or from an address
                        before its log-ins are refused (default 5)
  --login-lockout S     seconds they are refused for (default 60)
  --control-port N      take control commands on 127.0.0.1:N (0: any free port)
  --fault CMD           run a control command at start (repeatable)
  --help                this text

Standard output carries only "HTTP <base URL>", "TELEMETRY <host:port>",
"CONTROL <port>" and "READY".
Control commands (standard input or the control port, one per line):
  slow MS [PATH]              answer after MS milliseconds
  status CODE [PATH] [COUNT]  answer with this status (COUNT times)
  malformed [PATH] [COUNT]    answer 200 with a body that is not JSON
  drop [PATH]                 close the connection in the middle of the answer
  clear                       switch every fault off
  expire-tokens               every issued token stops working
  touch venue|mapping ID      mark a venue or mapping as changed now
  stats                       how many requests were served
  tele refuse-auth|mute-auth|withhold-acks|no-hb on|off
                              refuse or ignore authentication, freeze the
                              heartbeats' last tick, send no heartbeats
  tele drop                   close every telemetry connection
  tele lt N                   answer the next authentication with last tick N
  tele send JSON              send one object to every authorised connection
  tele pit TEXT [PRIORITY]    send an alert message to the car
  tele stats                  one JSON line: connections, authorised, refused,
                              max_concurrent, received, stored, duplicates,
                              bad_samples, first_tick, last_tick, missing
)";
}

bool parse_cloud_args(const std::vector<std::string>& args, CloudCommandLine& out,
                      std::string& error) {
    // Set before the loop so that --data-dir and --telemetry-port can still replace them. Other
    // fields keep what the caller passed in unless an option sets them.
    out.service.data_dir = "dravik-cloud-data";
    out.service.telemetry_port = 8080;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The reference stays on the option's own name when value() moves i forward, so the error
        // texts below name the option and not its value.
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = "option " + a + " needs a value";
                return false;
            }
            // Whatever comes next is the value, even when it begins with a dash; "--http-port -5"
            // thus reaches the range check and gets the error that names the allowed range.
            v = args[++i];
            return true;
        };
        // Reads the next argument as a whole number within the given bounds. On false the error
        // text is already set, so the callers just return.
        auto number = [&](long long min, long long max, long long& n) {
            std::string v;
            if (!value(v)) return false;
            if (!parse_int(v, min, max, n)) {
                error = "option " + a + ": '" + v + "' is not a number from " +
                        std::to_string(min) + " to " + std::to_string(max);
                return false;
            }
            return true;
        };
        // Seconds, as a whole number of milliseconds.
        auto seconds = [&](double min, double max, int& ms) {
            std::string v;
            if (!value(v)) return false;
            // -1 stands for text that is no number. Each caller's minimum is 0 or more, so it
            // falls into the same range error as a value out of bounds.
            double s = -1;
            try {
                std::size_t used = 0;
                s = std::stod(v, &used);
                if (used != v.size()) s = -1;
            } catch (const std::exception&) {
                s = -1;
            }
            // Written as a negated "inside the range" because stod also reads "nan", for which
            // both comparisons are false; testing for "outside" would let it through.
            if (!(s >= min && s <= max)) {
                error = fmt::format("option {}: '{}' is not a number of seconds from {} to {}", a,
                                    v, min, max);
                return false;
            }
            // The fraction of a millisecond is cut off: 1.5 gives 1500 and 0.0155 gives 15. The
            // largest bound in use, 86400 seconds, gives 86400000, which fits an int.
            ms = static_cast<int>(s * 1000);
            return true;
        };
        // Scratch values for the branches below. The narrowing casts from n lose nothing because
        // number() has checked the range first.
        long long n = 0;
        std::string v;
        if (a == "--help" || a == "-h") {
            // Does not end the walk, so a wrong option after --help still makes the call fail.
            out.help = true;
        } else if (a == "--listen") {
            if (!value(out.service.listen)) return false;
        } else if (a == "--http-port") {
            if (!number(0, 65535, n)) return false;
            out.service.http_port = static_cast<int>(n);
        } else if (a == "--data-dir") {
            if (!value(out.service.data_dir)) return false;
        } else if (a == "--fresh") {
            out.service.fresh = true;
        } else if (a == "--seed") {
            // The upper bound is the largest 32-bit unsigned value, so the cast to unsigned keeps
            // the seed as given.
            if (!number(0, 4294967295LL, n)) return false;
            out.service.seed = static_cast<unsigned>(n);
        } else if (a == "--demo-password") {
            if (!value(out.service.demo_password)) return false;
        } else if (a == "--page-cap") {
            if (!number(1, 100000, n)) return false;
            out.service.page_cap = static_cast<int>(n);
        } else if (a == "--token-ttl") {
            // 0 is accepted and means no expiry: the log-in route adds the lifetime to the current
            // time only when it is above 0.
            if (!number(0, 315360000, n)) return false;
            out.service.token_ttl = n;
        } else if (a == "--control-port") {
            if (!number(0, 65535, n)) return false;
            out.control_port = static_cast<int>(n);
        } else if (a == "--telemetry-port") {
            if (!number(0, 65535, n)) return false;
            out.service.telemetry_port = static_cast<int>(n);
        } else if (a == "--hb-interval") {
            // The lower bound of 0.01 seconds becomes 10 ms, so the interval cannot be cut down to
            // 0 by the conversion.
            if (!seconds(0.01, 3600, out.service.hb_interval_ms)) return false;
        } else if (a == "--head-timeout") {
            if (!seconds(0.01, 3600, out.service.head_timeout_ms)) return false;
        } else if (a == "--auth-timeout") {
            if (!seconds(0.01, 3600, out.service.auth_timeout_ms)) return false;
        } else if (a == "--login-lockout") {
            // Unlike the other durations, this one may be 0.
            if (!seconds(0, 86400, out.service.login_lockout_ms)) return false;
        } else if (a == "--peer-connections") {
            if (!number(1, 10000, n)) return false;
            out.service.peer_connections = static_cast<int>(n);
        } else if (a == "--telemetry-connections") {
            if (!number(1, 10000, n)) return false;
            out.service.telemetry_connections = static_cast<int>(n);
        } else if (a == "--login-failures") {
            if (!number(1, 1000000, n)) return false;
            out.service.login_failures = static_cast<int>(n);
        } else if (a == "--demo-streaming-key") {
            if (!value(out.service.demo_streaming_key)) return false;
            // value() accepts an empty argument, so an empty key needs a test of its own.
            if (out.service.demo_streaming_key.empty()) {
                error = "option --demo-streaming-key: the key may not be empty";
                return false;
            }
        } else if (a == "--transcript") {
            if (!value(out.service.transcript)) return false;
        } else if (a == "--fault") {
            if (!value(v)) return false;
            // Kept in the order given and not checked here; a wrong command goes unnoticed until
            // it is run.
            out.faults.push_back(v);
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

}  // namespace dravik::cloud

/*
 * Turns the command line into a SimOptions and holds the help text. One loop goes through the
 * arguments, splits off an inline value where there is one, and matches the name against a chain
 * of branches, which fetch and check values with small helpers that share the loop's position.
 * Errors travel as text, with an empty string for success, and the first one ends the parsing.
 * Whether a link is left at all is settled after the loop, when the order of the options no longer
 * matters.
 */
#include "sim/sim_options.h"

#include <charconv>

namespace dravik::sim {
namespace {

// True only if the whole text is one number in the range. from_chars skips no blanks and takes no
// plus sign, so " 5", "+5", "5x" and an empty text are refused, as is a number too long for long
// long. After a false return, out may hold the number that was out of range.
bool parse_int(const std::string& text, long long min, long long max, long long& out) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return r.ec == std::errc() && r.ptr == end && out >= min && out <= max;
}

}  // namespace

// The limits and defaults quoted here are plain text, not tied to the code: the 1 to 20 of
// --speed, for one, stands again in parse_sim_options() and must be changed in both places.
std::string sim_usage() {
    return R"(Usage: dravik-sim [options]

A simulated data logger for Dravik: it answers the logger's JSON protocol on
TCP and/or a pseudo-terminal, drives a car round a real circuit, times its laps,
streams live samples and, on the pseudo-terminal, acts as the bootloader that
takes new firmware.

Links:
  --tcp ADDRESS         listen for the application on ADDRESS, port 7223
                        (default 127.0.0.1; any 127.x.y.z works on Linux, so
                        several simulators can run side by side)
  --tcp-port N          listen on port N instead of 7223 (0: any free port)
  --no-tcp              no TCP link
  --pty                 serve a pseudo-terminal like a USB serial port; the first
                        line on standard output is "PTY <path>"
  --beacon ADDRESS:PORT send the WiFi beacon there once a second
                        (default 127.0.0.1:7223)
  --no-beacon           send no beacon

The logger:
  --model KEY           DVX_MK2, DVX_MK3 (default), DVX_MK4, DVX_Ostra, DVQ_MK1,
                        DVQ_MK2, DVQ_MK3, VB_MK1, VB_MK2 (see --list-models)
  --firmware X.Y.Z      firmware version to report (default 2.12.1); any
                        version, also incompatible or older than 2.10
  --serial TEXT         serial number (default 0417)
  --git-info TEXT       firmware build description to report (default none)
  --streaming-key KEY   the telemetry streaming key (telCfg deviceId) to start
                        with, flashed (default: the configuration's, none)
  --no-cell             start with the cellular module switched off (cellEn 0,
                        flashed), so app telemetry may carry the data
  --config-file FILE    keep the flashed configuration in FILE (read at start,
                        written by flashCfg and facReset; owner-only permissions)
  --track NAME          circuit to drive: id, name or location (default: Red
                        Bull Ring; see --list-tracks)
  --seed N              seed of everything random (default 1); with the same
                        seed and the same requests a run repeats exactly
  --utc-start MS        Utc channel at start, ms since 1970 (default: now)
  --restart-ms MS       how long a restart takes (default 2000)
  --alert-every S       send a pit-to-car alert message every S seconds
  --button-every S      press button 1 (next page) every S seconds
  --speed N             run the car and the logger's clock N times faster than
                        real time (1 to 20, default 1): laps for tests in seconds

Bootloader (on the pseudo-terminal):
  --bootloader          start in the bootloader (implies --pty)
  --loader-version X.Y.Z  bootloader version (default 0.2.1)
  --next-firmware X.Y.Z firmware version reported after a flash (default: the
                        current one with the bug-fix number raised by one)
  --flash-dump FILE     write the flashed image there, one "0xADDRESS 0xWORD"
                        line per word, when the bootloader runs it

Faults and control:
  --fault "COMMAND"     run a control command at start (repeatable), e.g.
                        --fault "ignore getStatus" --fault "delay 1500"
  --control-port N      also take control commands on 127.0.0.1:N (0: any free
                        port; printed as "CONTROL 127.0.0.1:<port>")
  --no-stdin            do not read control commands from standard input

  Control commands (one per line on standard input or the control port; each
  is answered with a line starting "OK" or "ERR"):
    ignore NAME | unignore NAME | unignore all   ignore a request name
    delay MS                   answer every request MS late (0: on time)
    truncate [N]               cut the next N replies (default 1) short
    garbage [N]                send N lines (default 1) that are not JSON
    drop                       drop the connection (TCP closes; the pty hangs
                               up: what is queued is discarded)
    mute | unmute              stop answering entirely / answer again
    badsamples extra|missing|off  samples that do not fit the metadata
    alert TEXT | alert! TEXT   send an alert message (alert!: high priority)
    button ID [STATE]          send a button message (state default 1)
    log [LEVEL] TEXT           add a line to the logger's own log
    logging start|stop         start or stop logging
    car stop|go                stop the car where it is / drive on
    reset [loader]             restart the logger (into the bootloader)
    firmware X.Y.Z             version to report after the next flash
    loader lose [N]            the bootloader loses its next N responses
    loader garble [N]          its next N responses are broken COBS frames
    loader wrong-reply [N]     its next N responses are ping_responses
    loader flash-error CODE    the next flash block fails with CODE
    loader refuse-verify on|off, loader no-version on|off,
    loader corrupt on|off,     refuse verify; no version reply (an old
    loader refuse-run on|off   bootloader); corrupt the flash so verify
                               fails; answer run with an error
    faults | clear             list the active faults / clear them all
    status                     one line on the simulator's state
    help | quit

Other:
  --log-level LEVEL     trace, debug, info (default), warning, error
  --list-tracks         list the circuits and exit
  --list-models         list the models and exit
  -h, --help            show this text and exit

Standard output carries only machine-readable lines: "PTY <path>",
"TCP <address>:<port>", "CONTROL <address>:<port>", then "READY".
Log lines go to standard error.
)";
}

// args must not contain the program name, since the loop starts at 0 and would report it as an
// unknown option. A repeated option overwrites its earlier value, but --fault adds to a list.
// After an error o may be partly filled and is not to be used.
std::string parse_sim_options(const std::vector<std::string>& args, SimOptions& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inline_value;
        // Only long options are split, at the first equals sign: "--git-info=a=b" gives the name
        // --git-info and the value "a=b".
        if (name.rfind("--", 0) == 0) {
            const auto eq = name.find('=');
            if (eq != std::string::npos) {
                inline_value = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
        }
        // Takes the inline value or else the next argument, moving i past it, so a branch must
        // call it only once. The next argument is taken whatever it looks like: "--serial --pty"
        // makes "--pty" the serial number. An empty inline value, as in "--serial=", counts as
        // given.
        auto value = [&](std::string& out) -> std::string {
            if (inline_value) {
                out = *inline_value;
                return "";
            }
            if (i + 1 >= args.size()) return "option " + name + " needs a value";
            out = args[++i];
            return "";
        };
        // Goes through value(), so it uses up an argument too. The number in out is meaningful
        // only when the returned text is empty.
        auto number = [&](long long min, long long max, long long& out) -> std::string {
            std::string text;
            if (auto e = value(text); !e.empty()) return e;
            if (!parse_int(text, min, max, out)) {
                return "option " + name + ": " + text + " is not a whole number from " +
                       std::to_string(min) + " to " + std::to_string(max);
            }
            return "";
        };
        auto version = [&](FirmwareVersion& out) -> std::string {
            std::string text;
            if (auto e = value(text); !e.empty()) return e;
            if (!FirmwareVersion::parse(text, out))
                return "option " + name + ": " + text + " is not X.Y.Z";
            return "";
        };
        // For switches, which read no argument: "--pty=1" is refused, so the 1 is not silently
        // lost.
        auto flag = [&]() -> std::string {
            return inline_value ? "option " + name + " takes no value" : "";
        };
        std::string error;
        // Set afresh for each argument, so a number from an earlier option cannot carry over into
        // a later one.
        long long n = 0;
        if (name == "-h" || name == "--help")
            o.help = true;
        else if (name == "--tcp")
            error = value(o.tcp_address);
        else if (name == "--tcp-port") {
            // 0 is allowed here and stands for any free port, unlike the beacon's port below,
            // which starts at 1 because it names a destination.
            error = number(0, 65535, n);
            o.tcp_port = static_cast<int>(n);
        } else if (name == "--no-tcp") {
            error = flag();
            o.tcp = false;
        } else if (name == "--pty") {
            error = flag();
            o.pty = true;
        } else if (name == "--no-beacon") {
            error = flag();
            o.beacon = false;
        } else if (name == "--beacon") {
            std::string text;
            error = value(text);
            // The last colon separates the port, so an address with colons of its own stays whole:
            // "::1:7223" gives "::1" and 7223.
            const auto colon = text.rfind(':');
            long long port = 0;
            // A missing value keeps its own message. Refused are a text with no colon, one with
            // nothing before it, and a port outside 1 to 65535; "host:" fails too, as its port
            // text is empty.
            if (error.empty() && (colon == std::string::npos || colon == 0 ||
                                  !parse_int(text.substr(colon + 1), 1, 65535, port))) {
                error = "option --beacon: " + text + " is not ADDRESS:PORT";
            }
            if (error.empty()) {
                o.beacon_address = text.substr(0, colon);
                o.beacon_port = static_cast<int>(port);
            }
        } else if (name == "--model") {
            std::string key;
            error = value(key);
            if (error.empty()) {
                const ModelSpec* m = find_model(key);
                if (!m)
                    error = "unknown model " + key + " (see --list-models)";
                else
                    o.model = m->key;
            }
        } else if (name == "--firmware")
            error = version(o.firmware);
        else if (name == "--serial")
            error = value(o.serial);
        else if (name == "--no-cell")
            o.no_cell = true;
        else if (name == "--streaming-key")
            error = value(o.streaming_key);
        else if (name == "--git-info")
            error = value(o.git_info);
        else if (name == "--track")
            error = value(o.track);
        else if (name == "--seed") {
            std::string text;
            error = value(text);
            std::uint64_t seed = 0;
            // Read without number() because a seed may use all 64 unsigned bits, up to
            // 18446744073709551615, which long long cannot hold. With an unsigned type from_chars
            // refuses a minus sign.
            const auto r = std::from_chars(text.data(), text.data() + text.size(), seed);
            if (error.empty() && (r.ec != std::errc() || r.ptr != text.data() + text.size())) {
                error = "option --seed: " + text + " is not a whole number";
            }
            o.seed = seed;
        } else if (name == "--config-file")
            error = value(o.config_file);
        else if (name == "--bootloader") {
            error = flag();
            o.bootloader = true;
            // The pseudo-terminal is the bootloader's only link, so asking for the bootloader
            // turns it on. "--no-tcp --bootloader" therefore passes the check after the loop.
            o.pty = true;
        } else if (name == "--loader-version")
            error = version(o.loader_version);
        else if (name == "--next-firmware") {
            FirmwareVersion v;
            error = version(v);
            o.next_firmware = v;
        } else if (name == "--flash-dump")
            error = value(o.flash_dump);
        else if (name == "--fault") {
            std::string command;
            error = value(command);
            // Commands are kept in the order given and are not checked here, so a mistyped one is
            // not reported by this function.
            o.faults.push_back(command);
        } else if (name == "--control-port") {
            error = number(0, 65535, n);
            o.control_port = static_cast<int>(n);
        } else if (name == "--no-stdin") {
            error = flag();
            o.control_stdin = false;
        } else if (name == "--alert-every") {
            // SimDevice::start() multiplies its period by 1000 as an int, and the upper limit
            // gives 86400000, which still fits. There, 0 means no schedule.
            error = number(0, 86400, n);
            o.alert_every_s = static_cast<int>(n);
        } else if (name == "--button-every") {
            error = number(0, 86400, n);
            o.button_every_s = static_cast<int>(n);
        } else if (name == "--speed") {
            error = number(1, 20, n);
            o.speed = static_cast<int>(n);
        } else if (name == "--utc-start") {
            error = number(0, 4102444800000LL, n);
            // Stored without the cast to int used for the other numbers: 2^31 ms are only about 25
            // days.
            o.utc_start_ms = n;
        } else if (name == "--restart-ms") {
            error = number(0, 600000, n);
            o.restart_ms = static_cast<int>(n);
        } else if (name == "--log-level")
            error = value(o.log_level);
        else if (name == "--list-tracks")
            o.list_tracks = true;
        else if (name == "--list-models")
            o.list_models = true;
        else
            error = "unknown option " + name + " (see --help)";
        // Looked at once per argument, after its branch has run, so a branch only needs to set
        // error. --help does not end the loop, and a bad option after it is still reported.
        if (!error.empty()) return error;
    }
    // Checked only now, so that --pty may come before or after --no-tcp.
    if (!o.tcp && !o.pty) return "with --no-tcp, --pty is needed: the logger would have no link";
    return "";
}

}  // namespace dravik::sim

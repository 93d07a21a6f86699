// dravik-cli format: the text a gauge shows for a value.
#include <cmath>
#include <cstdio>

#include "cli/cli_command.h"
#include "core/value_format.h"
#include "live/system_channels.h"
#include "live/value_formatter.h"
#include "store/store_paths.h"

namespace dravik::cli {
namespace {

// Turns one value from the command line into display text and prints it on one line. The first
// word picks the formatter, and the value is passed as an optional that is empty for "null", which
// every kind but number accepts. Only the channel kind reads the channel catalogue, so the others
// work without it.
constexpr const char* kUsage =
    "usage: dravik-cli format laptime|timeofday|number|delta VALUE | format channel NAME VALUE "
    "PRECISION";

// The whole text must be a finite number ("null" stands for a missing value where one is allowed).
bool read_number(const std::string& text, double& out) {
    // std::stod throws both for text that starts with no number and for one out of range; either
    // way the answer is false.
    try {
        std::size_t used = 0;
        out = std::stod(text, &used);
        // stod stops at the first character it cannot use: "12abc" uses 2 of 5 and is refused. It
        // also accepts "nan" and "inf", which isfinite turns away.
        return used == text.size() && std::isfinite(out);
    } catch (const std::exception&) {
        return false;
    }
}

int run_format(CliArgs& args) {
    std::vector<std::string> pos;
    std::string err;
    if (!args.positional(pos, err) || pos.empty()) return fail(err.empty() ? kUsage : err, 2);
    const std::string& kind = pos[0];
    const bool channel = kind == "channel";
    // This count is what makes the fixed indexes below valid: channel has NAME, VALUE and
    // PRECISION after it, the other kinds a single value.
    if (pos.size() != (channel ? 4u : 2u)) return fail(kUsage, 2);
    const std::string& value_text = pos[channel ? 2 : 1];
    std::optional<double> value;
    double v = 0;
    if (value_text != "null") {
        if (!read_number(value_text, v)) return fail("not a number: " + value_text, 2);
        value = v;
    }
    std::string text;
    if (kind == "laptime") {
        text = format_laptime(value);
    } else if (kind == "timeofday") {
        text = format_utc_millis(value);
    } else if (kind == "delta") {
        text = format_time_delta(value);
    } else if (kind == "number") {
        if (!value) return fail("number needs a value", 2);
        text = autoformat_number(*value);
    } else if (channel) {
        // Read as a double, so "2.0" is accepted and "2.5" fails the floor test. After the range
        // check the cast to int is exact.
        double precision = 0;
        if (!read_number(pos[3], precision) || precision < 0 || precision > 15 ||
            precision != std::floor(precision))
            return fail("precision must be a whole number from 0 to 15: " + pos[3], 2);
        try {
            const SystemChannels catalogue(store_paths::program_base_dir());
            text = get_value_formatter(catalogue, pos[1], static_cast<int>(precision))(value);
        } catch (const std::exception& e) {
            return fail(std::string("cannot read the channel catalogue: ") + e.what());
        }
    } else {
        return fail(
            "unknown format " + kind + " (known: laptime, timeofday, number, delta, channel)", 2);
    }
    std::printf("%s\n", text.c_str());
    return 0;
}

CliRegistrar reg_format(
    "format", "format laptime|timeofday|number|delta VALUE | format channel NAME VALUE PRECISION",
    run_format);

}  // namespace
}  // namespace dravik::cli

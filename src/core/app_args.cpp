/*
 * Parses the command line against one table of options that take a value, and builds the usage
 * text from the same table. The parser walks the arguments once, sorting them into flags, named
 * values and positional arguments, and stops at the first error with a message in the result.
 * Values stay text, even those checked as numbers, and are later looked up by long name without
 * dashes.
 */
#include "core/app_args.h"

#include <algorithm>
#include <stdexcept>

namespace dravik {
namespace {

struct OptionSpec {
    const char* short_name;
    const char* long_name;
    const char* help;
};

// A row added here is both parsed and listed in the usage text. Flags without a value are handled
// in parse_app_args instead and need their own usage row.
constexpr OptionSpec kOptions[] = {
    {"-p", "port", "Port"},
    {nullptr, "telemetryhost", "Telemetry host"},
    {nullptr, "conn_type", "Connection type"},
    {nullptr, "view", "The view to show first (dash, home, ...)"},
    {nullptr, "grab", "Save a picture of the window to this PNG file, then exit"},
    {nullptr, "grab-after",
     "Seconds after the first paint before --grab saves (default 2: the track and preset libraries "
     "load in the first)"},
};

// Matches whole names only, so an abbreviation such as "--tele" finds nothing.
const OptionSpec* find_option(const std::string& arg) {
    for (const auto& spec : kOptions) {
        if ((spec.short_name && arg == spec.short_name) ||
            arg == std::string("--") + spec.long_name)
            return &spec;
    }
    return nullptr;
}

}  // namespace

AppArgsResult parse_app_args(const std::vector<std::string>& args) {
    AppArgsResult result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inline_value;
        // Only the "--" form is split at the first equals sign: "--port=80" gives "--port" and
        // "80", but "-p=80" stays whole and ends up positional.
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                inline_value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        if (arg == "-h" || arg == "--help") {
            result.help = true;
            continue;
        }
        if (arg == "--version") {
            result.version = true;
            continue;
        }
        const OptionSpec* spec = find_option(arg);
        if (!spec) {
            // Keeps the untouched argument, because arg may have lost its "=value" part above.
            result.positional.push_back(args[i]);
            continue;
        }
        std::string value;
        if (inline_value) {
            value = *inline_value;
        } else if (i + 1 < args.size()) {
            // Advancing i consumes the next argument whatever it looks like, so it is not parsed
            // as an option itself.
            value = args[++i];
        } else {
            result.error = "argument " + arg + ": expected one argument";
            return result;
        }
        if (std::string(spec->long_name) == "conn_type" && value != "bt" && value != "usb" &&
            value != "wifi") {
            result.error = "argument --conn_type: invalid choice: '" + value +
                           "' (choose from 'bt', 'usb', 'wifi')";
            return result;
        }
        if (std::string(spec->long_name) == "grab-after") {
            double seconds = -1;
            try {
                std::size_t used = 0;
                seconds = std::stod(value, &used);
                // Trailing text is refused: for "5s" stod uses one of two characters, so the value
                // goes back to -1. Text that stod rejects by throwing leaves -1 too.
                if (used != value.size()) seconds = -1;
            } catch (const std::exception&) {
            }
            // Written as a negated range so that NaN, for which both comparisons are false, is
            // refused as well.
            if (!(seconds >= 0 && seconds <= 3600)) {
                result.error =
                    "argument --grab-after: expected seconds from 0 to 3600, got '" + value + "'";
                return result;
            }
        }
        // A repeated option overwrites its earlier value, so the last one wins.
        result.values[spec->long_name] = value;
    }
    return result;
}

std::string app_args_usage() {
    std::string text = "usage: dravik [options]\noptions:\n";
    auto row = [&text](std::string names, const char* help) {
        // Pads the names to 26 columns, or by two spaces when they are longer, so the help text
        // never touches them.
        names.resize(std::max<std::size_t>(names.size() + 2, 26), ' ');
        text += "  " + names + help + "\n";
    };
    row("-h, --help", "Show this help and exit");
    row("--version", "Show the version and the git commit, and exit");
    for (const auto& spec : kOptions) {
        std::string names = spec.short_name ? std::string(spec.short_name) + ", " : "";
        row(names + "--" + spec.long_name + " VALUE", spec.help);
    }
    return text;
}

std::optional<std::string> AppArgs::getAppArg(const std::string& name) const {
    auto it = parsed_.values.find(name);
    if (it == parsed_.values.end()) return std::nullopt;
    return it->second;
}

}  // namespace dravik

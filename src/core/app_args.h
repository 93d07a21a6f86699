#pragma once
// The command line of the application: -p/--port, --telemetryhost, --conn_type,
// and --view, --grab, --grab-after for opening and picturing a view from a shell.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dravik {

struct AppArgsResult {
    std::map<std::string, std::string> values;  // long option name -> value
    std::vector<std::string> positional;
    std::string error;     // non-empty when the command line is refused
    bool help = false;     // -h or --help: print the usage and start nothing
    bool version = false;  // --version: print the version and start nothing
};

// Parses the options; unknown "--x" options are kept as positional arguments so
// toolkit options (-platform ...) pass through.
AppArgsResult parse_app_args(const std::vector<std::string>& args);
std::string app_args_usage();

class AppArgs {
  public:
    void set(AppArgsResult parsed) { parsed_ = std::move(parsed); }
    // The parsed value of an option by its long name, or nullopt.
    std::optional<std::string> getAppArg(const std::string& name) const;

  private:
    AppArgsResult parsed_;
};

}  // namespace dravik

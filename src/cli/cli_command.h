#pragma once
// dravik-cli: headless commands over the same core as the GUI. Each command
// lives in its own file and registers itself with a static CliRegistrar.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dravik::cli {

// The arguments after the command name, with helpers to take options out.
class CliArgs {
  public:
    explicit CliArgs(std::vector<std::string> args) : args_(std::move(args)) {}
    // Removes "--name VALUE" (or "--name=VALUE") and returns VALUE.
    std::optional<std::string> take_option(const std::string& name,
                                           const std::string& short_name = {});
    // Removes the first argument when it is a word (a sub-command such as
    // "eval"), not an option, and returns it.
    std::optional<std::string> take_verb() {
        if (args_.empty() || args_.front().rfind("-", 0) == 0) return std::nullopt;
        std::string verb = args_.front();
        args_.erase(args_.begin());
        return verb;
    }
    // Removes a "--name" flag and tells whether it was there.
    bool take_flag(const std::string& name);
    // What is left, in order. Fails (returns false with a message) when an
    // unknown option remains.
    bool positional(std::vector<std::string>& out, std::string& error) const;
    std::string error;  // set by take_option when a value is missing

  private:
    std::vector<std::string> args_;
};

using CommandFn = std::function<int(CliArgs&)>;

struct CliCommand {
    std::string name;
    std::string usage;  // e.g. "prefs get SECTION OPTION"
    CommandFn run;
};

std::map<std::string, CliCommand>& command_registry();

struct CliRegistrar {
    CliRegistrar(const std::string& name, const std::string& usage, CommandFn run) {
        command_registry()[name] = CliCommand{name, usage, std::move(run)};
    }
};

// Prints "dravik-cli: <message>" on standard error and returns the exit status.
int fail(const std::string& message, int status = 1);

}  // namespace dravik::cli

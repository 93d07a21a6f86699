// dravik-cli entry point: dispatches to the registered commands.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "cli/cli_command.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/version.h"

namespace dravik::cli {

// The map is a local static because the registrars run before main, in no fixed order between
// source files; the first one to call this creates it.
std::map<std::string, CliCommand>& command_registry() {
    static std::map<std::string, CliCommand> registry;
    return registry;
}

int fail(const std::string& message, int status) {
    std::fprintf(stderr, "dravik-cli: %s\n", message.c_str());
    return status;
}

// An empty result means either that the option is absent or that its value is missing; only error
// tells them apart, so callers check it after taking their options. The first match is used, and a
// repeated option stays behind.
std::optional<std::string> CliArgs::take_option(const std::string& name,
                                                const std::string& short_name) {
    for (std::size_t i = 0; i < args_.size(); ++i) {
        const std::string& a = args_[i];
        if (a == name || (!short_name.empty() && a == short_name)) {
            if (i + 1 >= args_.size()) {
                error = "option " + name + " needs a value";
                args_.erase(args_.begin() + static_cast<long>(i));
                return std::nullopt;
            }
            // Copied before the erase, which shifts the elements that a refers to. The next word
            // is taken as the value whatever it looks like.
            std::string value = args_[i + 1];
            args_.erase(args_.begin() + static_cast<long>(i),
                        args_.begin() + static_cast<long>(i) + 2);
            return value;
        }
        if (a.rfind(name + "=", 0) == 0) {
            std::string value = a.substr(name.size() + 1);
            args_.erase(args_.begin() + static_cast<long>(i));
            return value;
        }
    }
    return std::nullopt;
}

bool CliArgs::take_flag(const std::string& name) {
    for (std::size_t i = 0; i < args_.size(); ++i) {
        if (args_[i] == name) {
            args_.erase(args_.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

// Only words that begin with two dashes count as options, so "-5" or "-" passes as an argument. On
// failure, out holds the words that came before the unknown option.
bool CliArgs::positional(std::vector<std::string>& out, std::string& err) const {
    out.clear();
    for (const auto& a : args_) {
        if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            err = "unknown option " + a;
            return false;
        }
        out.push_back(a);
    }
    return true;
}

static void print_usage() {
    std::fprintf(stderr, "usage: dravik-cli COMMAND [ARGS]\n\ncommands:\n");
    for (const auto& [name, cmd] : command_registry())
        std::fprintf(stderr, "  dravik-cli %s\n", cmd.usage.c_str());
}

}  // namespace dravik::cli

int main(int argc, char** argv) {
    using namespace dravik;
    // Created before any command runs, since commands use the Qt event loop and the application's
    // directory.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(paths::kAppName));

    log::Options options;
    options.console_level = log::Level::warning;
    if (const char* level = std::getenv("DRAVIK_LOG_LEVEL"))
        log::parse_level(level, options.console_level);
    log::init(options);

    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        cli::print_usage();
        // Asking for help succeeds; giving no command is a usage error, though both print the same
        // text.
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version" || args[0] == "version") {
        std::printf("dravik-cli %s\n", version_text().c_str());
        return 0;
    }
    // Options that every command accepts may stand before the command name.
    std::size_t name_index = 0;
    while (name_index < args.size() && args[name_index].rfind("--", 0) == 0) name_index += 2;
    // Each leading option was counted as two words, a name and its value: for "--port 5 alerts"
    // the index goes from 0 to 2. Running past the end means no command was named.
    if (name_index >= args.size()) {
        cli::print_usage();
        return 2;
    }
    const std::string name = args[name_index];
    auto it = cli::command_registry().find(name);
    if (it == cli::command_registry().end()) {
        cli::print_usage();
        return cli::fail("unknown command '" + name + "'", 2);
    }
    // Only the name is removed, so options that stood before it reach the command together with
    // those after it.
    args.erase(args.begin() + static_cast<long>(name_index));
    cli::CliArgs cli_args(std::move(args));
    return it->second.run(cli_args);
}

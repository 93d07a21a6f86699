// dravik-cli ihex-info: what a firmware image holds and where it goes.
#include <cstdio>

#include "cli/cli_command.h"
#include "firmware/ihex_file.h"

namespace dravik::cli {
namespace {

// Reads the one image named and prints its summary, as plain text or as JSON indented by two
// spaces. An image that cannot be read ends with status 2, the same as wrong arguments.
int run_ihex_info(CliArgs& args) {
    // Taken out first, so that the count below sees only the file name.
    const bool json = args.take_flag("--json");
    std::vector<std::string> pos;
    std::string err;
    if (!args.positional(pos, err) || pos.size() != 1)
        return fail(err.empty() ? "usage: dravik-cli ihex-info FILE [--json]" : err, 2);
    try {
        const auto file = firmware::IHexFile::read(pos[0]);
        if (json)
            std::printf("%s\n", file.summary_json().dump(2).c_str());
        else
            std::fputs(file.summary_text().c_str(), stdout);
        return 0;
    } catch (const std::exception& e) {
        return fail(pos[0] + ": " + e.what(), 2);
    }
}

CliRegistrar reg_ihex_info("ihex-info", "ihex-info FILE [--json]", run_ihex_info);

}  // namespace
}  // namespace dravik::cli

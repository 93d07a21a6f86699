// dravik-cli dbc-import: CAN channels from a CAN database file, printed in the
// shape of a CAN preset ({"chans": [...]}).
#include <cstdio>

#include "cli/cli_command.h"
#include "config/can_mapping_converter.h"

namespace dravik::cli {
namespace {

int run_dbc_import(CliArgs& args) {
    std::vector<std::string> rest;
    std::string err;
    if (!args.positional(rest, err) || rest.size() != 1)
        return fail("usage: dravik-cli dbc-import FILE.dbc", 2);
    try {
        const ConfigJson chans = CANMappingConverter::convert_dbc(rest[0]);
        std::printf("%s\n",
                    chans.dump(-1, ' ', false, ConfigJson::error_handler_t::replace).c_str());
        return 0;
    } catch (const std::exception& e) {
        const std::string text = e.what();
        // The no-channels message is complete as it stands; reader errors get the prefix.
        std::fprintf(stderr, "%s\n",
                     text.rfind("Error importing DBC", 0) == 0
                         ? text.c_str()
                         : ("Error importing DBC: " + text).c_str());
        return 1;
    }
}

CliRegistrar reg("dbc-import", "dbc-import FILE.dbc", run_dbc_import);

}  // namespace
}  // namespace dravik::cli

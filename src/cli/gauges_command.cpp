// dravik-cli gauges: the gauge type table in factory order, with the
// dashboard's channel roles filled in.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/cli_command.h"
#include "dash/gauge_types.h"

namespace dravik::cli {
namespace {

int run_gauges(CliArgs& args) {
    std::vector<std::string> pos;
    std::string err;
    if (!args.positional(pos, err) || !pos.empty())
        return fail(err.empty() ? "usage: dravik-cli gauges" : err, 2);
    for (const auto& type : get_gauge_map(GaugeChannelRoles::dashboard())) {
        nlohmann::ordered_json line;
        line["type"] = type.name;
        line["tabs"] = nlohmann::json::array();
        for (const auto& tab : type.tabs) line["tabs"].push_back(tab.title);
        line["preset_channels"] = type.preset_channels;
        line["user_channel_keys"] = type.user_channel_keys;
        std::printf("%s\n", line.dump().c_str());
    }
    return 0;
}

CliRegistrar reg_gauges("gauges", "gauges", run_gauges);

}  // namespace
}  // namespace dravik::cli

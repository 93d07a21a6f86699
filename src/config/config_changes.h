#pragma once
// What differs between two configurations, value by value: the list shown
// before a write ("Changes") and the comparison after one (read-back).
#include <string>
#include <vector>

#include "config/base_channel.h"

namespace dravik {

struct ConfigChange {
    std::string path;    // below dvxCfg: "analogCfg.0.sr"
    std::string before;  // the value as JSON text, "(none)" when absent, "(hidden)" for a secret
    std::string after;
};

// The paths (joined by ".", below `path`) whose values differ between two
// JSON values, in the order of `after`, then what only `before` holds.
void collect_changed_paths(const ConfigJson& before, const ConfigJson& after,
                           const std::string& path, std::vector<std::string>& out);

// Every value of the sent sections (not the identity or the capabilities)
// that differs between two dvxCfg objects, secrets masked.
std::vector<ConfigChange> config_changes(const ConfigJson& before, const ConfigJson& after);

// After a write: what the logger holds, read back (`back`, a whole dvxCfg
// object), that differs from what the write sent (`sent`: its stale
// document's dvxCfg; of a per-channel section only the channels sent). One
// line each: "gpsCfg.sr: wrote 25, the logger holds 10".
std::vector<std::string> written_differences(const ConfigJson& sent, const ConfigJson& back);

}  // namespace dravik

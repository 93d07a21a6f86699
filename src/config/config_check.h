#pragma once
// Checks a whole-configuration document ({"dvxCfg": {...}}) member by member
// before it reaches the model or the logger.
//
// A configuration file is checked strictly: every section must have the right
// shape and every value must lie in the range the logger accepts (its
// capabilities included), so a hand-edited file is refused whole, with the
// path of each bad value, before anything is sent.
//
// A configuration read from the logger is checked for types only: a member the
// model cannot take is dropped (the record keeps its value) and reported, and
// everything else is kept as the logger sent it.
#include <set>
#include <string>
#include <vector>

#include "config/base_channel.h"
#include "config/capabilities.h"
#include "config/config_fields.h"

namespace dravik {

enum class ConfigCheckMode {
    File,    // shape, types and ranges; any problem refuses the document
    Device,  // types only; unusable members are dropped from the result
};

struct ConfigProblem {
    std::string path;     // "dvxCfg.wifiCfg.ap.channel"
    std::string message;  // "expected a whole number from 1 to 11"
    std::string text() const { return path + ": " + message; }
};

struct ConfigCheckResult {
    std::vector<ConfigProblem> problems;
    std::vector<std::string> warnings;  // harmless oddities, such as an unknown section name
    ConfigJson document;                // Device mode: the document without the dropped members
    bool ok() const { return problems.empty(); }
    // Every problem on its own line.
    std::string summary() const;
};

// Checks `document` ({"dvxCfg": {...}}) against the logger's capabilities.
// `only`, when not empty, limits the check to those section keys.
ConfigCheckResult check_config_document(const ConfigJson& document,
                                        const Capabilities& capabilities, ConfigCheckMode mode,
                                        const std::set<std::string>& only = {});

}  // namespace dravik

#pragma once
// Configuration files ({"dvxCfg": {...}}) on their way to the logger: read,
// checked whole against the connected logger, then applied. Used by
// `dravik-cli write-config` and the configuration screen alike.
#include <optional>
#include <string>
#include <vector>

#include "config/dvx_config.h"

namespace dravik {

// Far above any real configuration (scripts of 100,000 characters, hundreds of tracks).
inline constexpr std::size_t CONFIG_FILE_MAX_BYTES = 16u << 20;

// Reads and parses a configuration file. On failure returns nullopt and sets
// `error` ("the file is not valid JSON", "it is a folder, not a file", ...).
std::optional<ConfigJson> read_config_file(const std::string& path, std::string& error);

// Checks the document against `cfg`'s capabilities (the connected logger's)
// and, when every value is acceptable, applies its settings to `cfg` and marks
// everything stale so the next write sends it all. The logger's own identity
// and capabilities in `cfg` stand; the file's copies are only a record.
// Returns the problems, one per line, or "" when applied; `cfg` is untouched
// on failure. Harmless oddities (unknown section names) go to `warnings`.
std::string apply_config_file(const ConfigJson& document, DvxConfig& cfg,
                              std::vector<std::string>& warnings);

}  // namespace dravik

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

// Opens a configuration file into `cfg`, all or nothing. With a logger's
// configuration loaded, as apply_config_file; with none (a fresh profile),
// the file's identity and capabilities are taken too and the file is checked
// against them. Returns the error ("" when applied); `cfg` is untouched on
// failure, and everything is marked stale on success.
std::string open_config_file(const ConfigJson& document, DvxConfig& cfg,
                             std::vector<std::string>& warnings);

inline constexpr const char* DVX_CONFIG_FILE_EXTENSION = ".dvx";

// "race1" -> "race1.dvx"; a name that ends with ".dvx" is kept.
std::string with_dvx_extension(const std::string& name);

// The configuration file: the whole configuration under dvxCfg and the
// exported preferences under app_prefs, keys sorted, indent 2.
std::string dvx_file_text(const DvxConfig& cfg, const ConfigJson& app_prefs);

// Writes dvx_file_text through a temporary file and a rename, readable by the
// owner only (it holds passwords and the streaming key): a failed write keeps
// the old file. Returns the error, "" on success.
std::string write_dvx_file(const std::string& path, const DvxConfig& cfg,
                           const ConfigJson& app_prefs);

}  // namespace dravik

#include "config/config_file.h"

#include "config/config_check.h"
#include "core/file_util.h"
#include "core/json_reader.h"

namespace dravik {

std::optional<ConfigJson> read_config_file(const std::string& path, std::string& error) {
    const auto text = read_text_file(path, CONFIG_FILE_MAX_BYTES, error);
    if (!text) return std::nullopt;
    ConfigJson doc;
    try {
        doc = read_ordered_json(*text);
    } catch (const JsonReadError& e) {
        error = std::string("the file is not valid JSON: ") + e.what();
        return std::nullopt;
    }
    if (!doc.is_object() || !doc.contains("dvxCfg") || !json_present(doc["dvxCfg"])) {
        error = "the file holds no dvxCfg configuration";
        return std::nullopt;
    }
    return doc;
}

std::string apply_config_file(const ConfigJson& document, DvxConfig& cfg,
                              std::vector<std::string>& warnings) {
    const ConfigCheckResult check =
        check_config_document(document, cfg.capabilities, ConfigCheckMode::File);
    warnings.insert(warnings.end(), check.warnings.begin(), check.warnings.end());
    if (!check.ok()) return check.summary();
    ConfigJson settings = document;
    settings["dvxCfg"].erase("ver");
    settings["dvxCfg"].erase("capabilities");
    try {
        cfg.fromJson(settings);  // all or nothing
    } catch (const std::exception& e) {
        return e.what();
    }
    cfg.set_stale(true);
    return {};
}

}  // namespace dravik

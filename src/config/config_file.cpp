/*
 * Moves a configuration between a JSON file and a DvxConfig. Loading starts in read_config_file
 * and goes on through open_config_file or apply_config_file, which both end in check_and_apply:
 * check the document, merge the settings, mark everything stale. Problems come back as text, with
 * an empty string for success. Saving runs the other way, from the DvxConfig and the preferences
 * to one sorted text that goes out through write_private_file.
 */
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

namespace {

// Checks `document` against `caps` and applies `settings` (the document, or
// what of it is applied) all or nothing, marking everything stale.
std::string check_and_apply(const ConfigJson& document, const Capabilities& caps,
                            const ConfigJson& settings, DvxConfig& cfg,
                            std::vector<std::string>& warnings) {
    // The check covers the whole document, also what `settings` leaves out, and its warnings reach
    // the caller even when the check fails.
    const ConfigCheckResult check = check_config_document(document, caps, ConfigCheckMode::File);
    warnings.insert(warnings.end(), check.warnings.begin(), check.warnings.end());
    if (!check.ok()) return check.summary();
    try {
        cfg.fromJson(settings);  // all or nothing
    } catch (const std::exception& e) {
        return e.what();
    }
    // This must follow the merge, because reading a section can clear its mark, as
    // ConnectivityConfig and LuaScript do.
    cfg.set_stale(true);
    return {};
}

}  // namespace

std::string apply_config_file(const ConfigJson& document, DvxConfig& cfg,
                              std::vector<std::string>& warnings) {
    ConfigJson settings = document;
    // Only the copy loses these two sections. The check still sees them, while the merge skips
    // absent sections and so keeps the logger's own values in `cfg`.
    settings["dvxCfg"].erase("ver");
    settings["dvxCfg"].erase("capabilities");
    return check_and_apply(document, cfg.capabilities, settings, cfg, warnings);
}

std::string open_config_file(const ConfigJson& document, DvxConfig& cfg,
                             std::vector<std::string>& warnings) {
    if (cfg.loaded) return apply_config_file(document, cfg, warnings);
    // No logger's configuration: the file's own capabilities bound it. They
    // are read on a configuration of their own (records share their channels
    // when copied).
    DvxConfig identity;
    try {
        // at() throws when dvxCfg is absent, and the catch below turns that into the returned
        // error.
        const ConfigJson& dvx = document.at("dvxCfg");
        ConfigJson own = ConfigJson::object();
        for (const char* key : {"ver", "capabilities"})
            if (dvx.contains(key)) own[key] = dvx[key];
        identity.fromJson(ConfigJson{{"dvxCfg", own}});
    } catch (const std::exception& e) {
        return e.what();
    }
    // Here the document is also the settings, so its identity and capabilities enter `cfg` along
    // with the rest.
    return check_and_apply(document, identity.capabilities, document, cfg, warnings);
}

std::string with_dvx_extension(const std::string& name) {
    const std::string ext = DVX_CONFIG_FILE_EXTENSION;
    // The size test must come first: for a name shorter than the extension the unsigned
    // subtraction would wrap. The comparison is case-sensitive, so "race1.DVX" becomes
    // "race1.DVX.dvx".
    if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
        return name;
    return name + ext;
}

std::string dvx_file_text(const DvxConfig& cfg, const ConfigJson& app_prefs) {
    nlohmann::json file = nlohmann::json::parse(cfg.toJson().dump());  // sorts the keys
    file["app_prefs"] = nlohmann::json::parse(app_prefs.dump());
    return file.dump(2);
}

std::string write_dvx_file(const std::string& path, const DvxConfig& cfg,
                           const ConfigJson& app_prefs) {
    std::string error;
    if (!write_private_file(path, dvx_file_text(cfg, app_prefs), error)) return error;
    return {};
}

}  // namespace dravik

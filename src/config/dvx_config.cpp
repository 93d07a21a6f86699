#include "config/dvx_config.h"

#include <stdexcept>

#include "core/json_reader.h"
#include "core/logging.h"

namespace dravik {

void DvxConfig::fromJson(const ConfigJson& document) {
    if (!document.is_object()) return;
    auto it = document.find("dvxCfg");
    if (it == document.end() || !json_present(*it)) return;
    if (!it->is_object()) throw std::invalid_argument("dvxCfg is not an object");
    // Rehearse on a copy first, so a document that fails half-way changes nothing here.
    {
        DvxConfig rehearsal;
        rehearsal.apply(toJson()["dvxCfg"]);
        rehearsal.apply(*it);
    }
    apply(*it);
    log::info("DvxConfig: Config version {} Loaded", versionConfig.version_string());
    loaded = true;
}

void DvxConfig::apply(const ConfigJson& dvx) {
    auto section = [&dvx](const char* key) -> const ConfigJson* {
        auto it = dvx.find(key);
        if (it == dvx.end() || !json_present(*it)) return nullptr;
        if (!it->is_object())
            throw std::invalid_argument(std::string(key) + ": expected an object");
        return &*it;
    };
    auto checked = [](const char* key, const auto& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            throw std::invalid_argument(std::string(key) + ": " + e.what());
        }
    };
    if (auto s = section("ver")) checked("ver", [&] { versionConfig.fromJson(*s); });
    if (auto s = section("capabilities"))
        checked("capabilities", [&] { capabilities.from_json_dict(*s, &versionConfig); });
    if (auto s = section("analogCfg"))
        checked("analogCfg", [&] { analogConfig.fromJson(*s, &capabilities); });
    if (auto s = section("timerCfg"))
        checked("timerCfg", [&] { timerConfig.fromJson(*s, &capabilities); });
    if (auto s = section("imuCfg")) checked("imuCfg", [&] { imuConfig.fromJson(*s); });
    if (auto s = section("lapCfg")) checked("lapCfg", [&] { lapConfig.fromJson(*s); });
    if (auto s = section("gpsCfg")) checked("gpsCfg", [&] { gpsConfig.fromJson(*s); });
    if (auto s = section("gpioCfg"))
        checked("gpioCfg", [&] { gpioConfig.fromJson(*s, &capabilities); });
    if (auto s = section("pwmCfg"))
        checked("pwmCfg", [&] { pwmConfig.fromJson(*s, &capabilities); });
    if (auto s = section("trackCfg")) checked("trackCfg", [&] { trackConfig.fromJson(*s); });
    if (auto s = section("connCfg")) checked("connCfg", [&] { connectivityConfig.fromJson(*s); });
    if (auto s = section("wifiCfg")) checked("wifiCfg", [&] { wifi_config.fromJson(*s); });
    if (auto s = section("canCfg")) checked("canCfg", [&] { canConfig.fromJson(*s); });
    if (auto s = section("canChanCfg")) checked("canChanCfg", [&] { can_channels.fromJson(*s); });
    if (auto s = section("obd2Cfg")) checked("obd2Cfg", [&] { obd2Config.fromJson(*s); });
    if (auto s = section("scriptCfg")) checked("scriptCfg", [&] { scriptConfig.fromJson(*s); });
    if (auto s = section("camCtrlCfg"))
        checked("camCtrlCfg", [&] { camera_control_config.fromJson(*s); });
    if (auto s = section("sdLogCtrlCfg"))
        checked("sdLogCtrlCfg", [&] { sd_logging_control_config.fromJson(*s); });
    if (auto s = section("trackDb")) checked("trackDb", [&] { trackDb.fromJson(*s); });
}

void DvxConfig::fromJsonString(const std::string& text) {
    ConfigJson doc;
    try {
        doc = read_ordered_json(text);
    } catch (const JsonReadError& e) {
        throw std::invalid_argument(std::string("not valid JSON: ") + e.what());
    }
    fromJson(doc);
}

ConfigJson DvxConfig::toJson() const {
    auto inner = [](const ConfigJson& wrapped, const char* key) { return wrapped.at(key); };
    ConfigJson dvx = ConfigJson::object();
    dvx["ver"] = inner(versionConfig.toJson(), "ver");
    dvx["capabilities"] = capabilities.to_json_dict();
    dvx["gpsCfg"] = inner(gpsConfig.toJson(), "gpsCfg");
    dvx["lapCfg"] = inner(lapConfig.toJson(), "lapCfg");
    dvx["imuCfg"] = inner(imuConfig.toJson(), "imuCfg");
    dvx["analogCfg"] = inner(analogConfig.toJson(), "analogCfg");
    dvx["timerCfg"] = inner(timerConfig.toJson(), "timerCfg");
    dvx["gpioCfg"] = inner(gpioConfig.toJson(), "gpioCfg");
    dvx["pwmCfg"] = inner(pwmConfig.toJson(), "pwmCfg");
    dvx["canCfg"] = canConfig.inner();
    dvx["canChanCfg"] = can_channels.inner();
    dvx["obd2Cfg"] = obd2Config.inner();
    dvx["connCfg"] = connectivityConfig.inner();
    dvx["wifiCfg"] = wifi_config.inner();
    dvx["sdLogCtrlCfg"] = sd_logging_control_config.inner();
    dvx["camCtrlCfg"] = camera_control_config.inner();
    dvx["trackCfg"] = inner(trackConfig.toJson(), "trackCfg");
    dvx["scriptCfg"] = scriptConfig.inner();
    dvx["trackDb"] = inner(trackDb.toJson(), "trackDb");
    return ConfigJson{{"dvxCfg", dvx}};
}

std::string DvxConfig::toJsonString() const {
    // nlohmann::json (not ordered) sorts object keys.
    return nlohmann::json::parse(toJson().dump()).dump(2);
}

ConfigJson DvxConfig::stale_document() const {
    const ConfigJson whole = toJson()["dvxCfg"];
    ConfigJson dvx = ConfigJson::object();
    auto add_if = [&](const char* key, bool is_stale) {
        if (is_stale) dvx[key] = whole[key];
    };
    // Per-channel sections: only the channels that will be sent.
    auto add_channels = [&](const char* key, const auto& section) {
        ConfigJson inner = ConfigJson::object();
        for (std::size_t i = 0; i < section.channels.size(); ++i)
            if (section.channels[i]->stale && whole[key].contains(std::to_string(i)))
                inner[std::to_string(i)] = whole[key][std::to_string(i)];
        if (!inner.empty()) dvx[key] = inner;
    };
    add_channels("analogCfg", analogConfig);
    add_channels("imuCfg", imuConfig);
    add_channels("timerCfg", timerConfig);
    add_channels("gpioCfg", gpioConfig);
    add_channels("pwmCfg", pwmConfig);
    add_if("gpsCfg", gpsConfig.stale);
    add_if("lapCfg", lapConfig.stale);
    add_if("trackCfg", trackConfig.stale);
    add_if("connCfg", connectivityConfig.stale);
    add_if("wifiCfg", wifi_config.stale);
    add_if("canCfg", canConfig.stale);
    add_if("canChanCfg", can_channels.stale);
    add_if("obd2Cfg", obd2Config.stale);
    add_if("scriptCfg", scriptConfig.stale);
    add_if("camCtrlCfg", camera_control_config.stale);
    add_if("sdLogCtrlCfg", sd_logging_control_config.stale);
    add_if("trackDb", trackDb.stale);
    return ConfigJson{{"dvxCfg", dvx}};
}

bool DvxConfig::stale() const {
    return analogConfig.stale() || imuConfig.stale() || gpsConfig.stale || lapConfig.stale ||
           timerConfig.stale() || gpioConfig.stale() || pwmConfig.stale() || trackConfig.stale ||
           connectivityConfig.stale || wifi_config.stale || canConfig.stale || can_channels.stale ||
           obd2Config.stale || scriptConfig.stale || camera_control_config.stale ||
           sd_logging_control_config.stale || trackDb.stale;
}

void DvxConfig::set_stale(bool value) {
    analogConfig.set_stale(value);
    imuConfig.set_stale(value);
    gpsConfig.stale = value;
    lapConfig.stale = value;
    timerConfig.set_stale(value);
    gpioConfig.set_stale(value);
    pwmConfig.set_stale(value);
    trackConfig.stale = value;
    connectivityConfig.stale = value;
    wifi_config.stale = value;
    canConfig.stale = value;
    can_channels.stale = value;
    obd2Config.stale = value;
    scriptConfig.stale = value;
    camera_control_config.stale = value;
    sd_logging_control_config.stale = value;
    trackDb.stale = value;
}

ChannelMetaMap DvxConfig::get_channel_metas() const {
    ChannelMetaMap metas;
    for (const ChannelMetaMap& section :
         {analogConfig.get_enabled_channel_metas(), imuConfig.get_enabled_channel_metas(),
          gpsConfig.get_enabled_channel_metas(), lapConfig.get_enabled_channel_metas(),
          timerConfig.get_enabled_channel_metas(), gpioConfig.get_enabled_channel_metas(),
          pwmConfig.get_enabled_channel_metas(), can_channels.get_enabled_channel_metas(),
          obd2Config.get_enabled_channel_metas()}) {
        for (const auto& [name, meta] : section) metas.insert_or_assign(name, meta);
    }
    return metas;
}

}  // namespace dravik

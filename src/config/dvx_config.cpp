/*
 * Presents the logger's whole configuration as one JSON document, driven by a table with a row for
 * each section. Reading, writing, stale queries and marking all go through section_access(), so a
 * section takes part in them by having a row there; only get_channel_metas names its sections
 * itself. A document enters through fromJson, which tries it on a separate object before apply
 * changes this one. Stale marks then decide what stale_document collects for the next write. The
 * order of the rows is the order of reading, and later sections depend on earlier ones.
 */
#include "config/dvx_config.h"

#include <algorithm>
#include <stdexcept>

#include "config/config_fields.h"
#include "core/json_reader.h"
#include "core/logging.h"

namespace dravik {

namespace {

// How each section of the configuration file meets its record. Sections not
// sent to the logger (identity, capabilities) have no stale marks.
struct SectionAccess {
    const char* key;
    bool per_channel;
    // `from` reads the section's body, without its key, and may throw on a bad value; `to` returns
    // the body in the same form.
    void (*from)(DvxConfig&, const ConfigJson&);
    ConfigJson (*to)(const DvxConfig&);
    // The stale marks: one per channel for per-channel sections.
    std::vector<bool> (*marks)(const DvxConfig&);
    // Sets the marks: one channel, or all for -1.
    void (*mark)(DvxConfig&, int channel, bool value);
};

// Builds the row of a section with a single mark. Member is a template argument rather than a
// parameter so that the lambdas capture nothing and convert to the plain function pointers of
// SectionAccess. The channel number given to `mark` is ignored.
template <auto Member>
SectionAccess flagged(const char* key, void (*from)(DvxConfig&, const ConfigJson&),
                      ConfigJson (*to)(const DvxConfig&)) {
    return {key,
            false,
            from,
            to,
            [](const DvxConfig& c) { return std::vector<bool>{(c.*Member).stale}; },
            [](DvxConfig& c, int, bool value) { (c.*Member).stale = value; }};
}

// Builds the row of a section whose channels are marked one by one. `to` needs no argument here,
// because these records can name their own outer key, which is taken off. The marks come in
// channel order, and stale_document relies on the index being the channel number.
template <auto Member>
SectionAccess per_channel(const char* key, void (*from)(DvxConfig&, const ConfigJson&)) {
    return {key,
            true,
            from,
            [](const DvxConfig& c) { return (c.*Member).toJson().at((c.*Member).key()); },
            [](const DvxConfig& c) {
                std::vector<bool> marks;
                for (const auto& ch : (c.*Member).channels) marks.push_back(ch->stale);
                return marks;
            },
            [](DvxConfig& c, int channel, bool value) {
                auto& channels = (c.*Member).channels;
                // A negative number means all channels, and one past the end is ignored without an
                // error.
                if (channel < 0) {
                    (c.*Member).set_stale(value);
                } else if (static_cast<std::size_t>(channel) < channels.size()) {
                    channels[static_cast<std::size_t>(channel)]->stale = value;
                }
            }};
}

// With an empty list neither stale() nor stale_document() finds a mark, so the identity and the
// capabilities are never part of what is sent.
std::vector<bool> no_marks(const DvxConfig&) { return {}; }
void no_mark(DvxConfig&, int, bool) {}

// In the order of config_sections(): the identity and capabilities first, as
// the per-channel sections take their channel counts from the capabilities.
const std::vector<SectionAccess>& section_access() {
    static const std::vector<SectionAccess> table = {
        {"ver", false, [](DvxConfig& c, const ConfigJson& s) { c.versionConfig.fromJson(s); },
         [](const DvxConfig& c) { return c.versionConfig.toJson().at("ver"); }, no_marks, no_mark},
        {"capabilities", false,
         [](DvxConfig& c, const ConfigJson& s) {
             // Reading the capabilities takes the version record as well, so the "ver" row must
             // stay above this one.
             c.capabilities.from_json_dict(s, &c.versionConfig);
         },
         [](const DvxConfig& c) { return c.capabilities.to_json_dict(); }, no_marks, no_mark},
        per_channel<&DvxConfig::analogConfig>(
            "analogCfg",
            [](DvxConfig& c, const ConfigJson& s) { c.analogConfig.fromJson(s, &c.capabilities); }),
        per_channel<&DvxConfig::timerConfig>(
            "timerCfg",
            [](DvxConfig& c, const ConfigJson& s) { c.timerConfig.fromJson(s, &c.capabilities); }),
        per_channel<&DvxConfig::imuConfig>(
            "imuCfg", [](DvxConfig& c, const ConfigJson& s) { c.imuConfig.fromJson(s); }),
        flagged<&DvxConfig::lapConfig>(
            "lapCfg", [](DvxConfig& c, const ConfigJson& s) { c.lapConfig.fromJson(s); },
            [](const DvxConfig& c) { return c.lapConfig.toJson().at("lapCfg"); }),
        flagged<&DvxConfig::gpsConfig>(
            "gpsCfg", [](DvxConfig& c, const ConfigJson& s) { c.gpsConfig.fromJson(s); },
            [](const DvxConfig& c) {
                // The write sends the units beside the section; a file keeps
                // them inside it, where fromJson reads them back.
                const ConfigJson written = c.gpsConfig.toJson();
                ConfigJson gps = written.at("gpsCfg");
                gps["units"] = written.at("units");
                return gps;
            }),
        per_channel<&DvxConfig::gpioConfig>(
            "gpioCfg",
            [](DvxConfig& c, const ConfigJson& s) { c.gpioConfig.fromJson(s, &c.capabilities); }),
        per_channel<&DvxConfig::pwmConfig>(
            "pwmCfg",
            [](DvxConfig& c, const ConfigJson& s) { c.pwmConfig.fromJson(s, &c.capabilities); }),
        flagged<&DvxConfig::trackConfig>(
            "trackCfg", [](DvxConfig& c, const ConfigJson& s) { c.trackConfig.fromJson(s); },
            [](const DvxConfig& c) { return c.trackConfig.toJson().at("trackCfg"); }),
        flagged<&DvxConfig::connectivityConfig>(
            "connCfg", [](DvxConfig& c, const ConfigJson& s) { c.connectivityConfig.fromJson(s); },
            [](const DvxConfig& c) { return c.connectivityConfig.inner(); }),
        flagged<&DvxConfig::wifi_config>(
            "wifiCfg", [](DvxConfig& c, const ConfigJson& s) { c.wifi_config.fromJson(s); },
            [](const DvxConfig& c) { return c.wifi_config.inner(); }),
        flagged<&DvxConfig::canConfig>(
            "canCfg", [](DvxConfig& c, const ConfigJson& s) { c.canConfig.fromJson(s); },
            [](const DvxConfig& c) { return c.canConfig.inner(); }),
        flagged<&DvxConfig::can_channels>(
            "canChanCfg", [](DvxConfig& c, const ConfigJson& s) { c.can_channels.fromJson(s); },
            [](const DvxConfig& c) { return c.can_channels.inner(); }),
        flagged<&DvxConfig::obd2Config>(
            "obd2Cfg", [](DvxConfig& c, const ConfigJson& s) { c.obd2Config.fromJson(s); },
            [](const DvxConfig& c) { return c.obd2Config.inner(); }),
        flagged<&DvxConfig::scriptConfig>(
            "scriptCfg", [](DvxConfig& c, const ConfigJson& s) { c.scriptConfig.fromJson(s); },
            [](const DvxConfig& c) { return c.scriptConfig.inner(); }),
        flagged<&DvxConfig::camera_control_config>(
            "camCtrlCfg",
            [](DvxConfig& c, const ConfigJson& s) { c.camera_control_config.fromJson(s); },
            [](const DvxConfig& c) { return c.camera_control_config.inner(); }),
        flagged<&DvxConfig::sd_logging_control_config>(
            "sdLogCtrlCfg",
            [](DvxConfig& c, const ConfigJson& s) { c.sd_logging_control_config.fromJson(s); },
            [](const DvxConfig& c) { return c.sd_logging_control_config.inner(); }),
        flagged<&DvxConfig::trackDb>(
            "trackDb", [](DvxConfig& c, const ConfigJson& s) { c.trackDb.fromJson(s); },
            [](const DvxConfig& c) { return c.trackDb.toJson().at("trackDb"); }),
    };
    return table;
}

const SectionAccess* find_access(const std::string& key) {
    // Comparing a std::string with key compares the text, not the pointers. An unknown key gives
    // nullptr, which callers must test.
    for (const SectionAccess& access : section_access())
        if (key == access.key) return &access;
    return nullptr;
}

}  // namespace

void DvxConfig::fromJson(const ConfigJson& document) {
    // A document without a dvxCfg is not an error: nothing changes and `loaded` keeps its value.
    // Only a dvxCfg of the wrong type throws.
    if (!document.is_object()) return;
    auto it = document.find("dvxCfg");
    if (it == document.end() || !json_present(*it)) return;
    if (!it->is_object()) throw std::invalid_argument("dvxCfg is not an object");
    // Rehearse on a copy first, so a document that fails half-way changes nothing here.
    {
        DvxConfig rehearsal;
        // The current state is carried over as JSON instead of by copying the object, because
        // copied records share their channels and the trial would then write into this
        // configuration. Starting from this state lets a document without capabilities be tried
        // against the present ones.
        rehearsal.apply(toJson()["dvxCfg"]);
        rehearsal.apply(*it);
    }
    // Reached only when the rehearsal did not throw.
    apply(*it);
    log::info("DvxConfig: Config version {} Loaded", versionConfig.version_string());
    // Set last, after a full apply. open_config_file goes by this flag when it chooses whose
    // capabilities bound a file.
    loaded = true;
}

void DvxConfig::apply(const ConfigJson& dvx) {
    // Sections are read in table order, whatever their order in the document, so capabilities
    // written last still take effect first. An exception leaves the sections before it applied,
    // which is why fromJson rehearses.
    for (const SectionAccess& access : section_access()) {
        auto it = dvx.find(access.key);
        // An absent section is left as it is, so a partial document changes only what it names.
        if (it == dvx.end() || !json_present(*it)) continue;
        if (!it->is_object())
            throw std::invalid_argument(std::string(access.key) + ": expected an object");
        try {
            access.from(*this, *it);
        } catch (const std::exception& e) {
            // The section's key goes in front of the message, so the user sees which part of the
            // file failed.
            throw std::invalid_argument(std::string(access.key) + ": " + e.what());
        }
    }
}

void DvxConfig::fromJsonString(const std::string& text) {
    ConfigJson doc;
    try {
        // Parse errors become std::invalid_argument, the same type that fromJson throws for a bad
        // section, so callers can handle both alike.
        doc = read_ordered_json(text);
    } catch (const JsonReadError& e) {
        throw std::invalid_argument(std::string("not valid JSON: ") + e.what());
    }
    fromJson(doc);
}

ConfigJson DvxConfig::toJson() const {
    ConfigJson dvx = ConfigJson::object();
    // Every section is written, whether stale or not, including the two without marks.
    for (const SectionAccess& access : section_access()) dvx[access.key] = access.to(*this);
    return ConfigJson{{"dvxCfg", dvx}};
}

ConfigJson DvxConfig::section_json(const std::string& key) const {
    const SectionAccess* access = find_access(key);
    // An unknown key gives a null JSON value instead of an exception.
    return access ? access->to(*this) : ConfigJson();
}

std::string DvxConfig::toJsonString() const {
    // nlohmann::json (not ordered) sorts object keys.
    return nlohmann::json::parse(toJson().dump()).dump(2);
}

ConfigJson DvxConfig::stale_document() const {
    ConfigJson dvx = ConfigJson::object();
    for (const SectionAccess& access : section_access()) {
        const std::vector<bool> marks = access.marks(*this);
        // A section with no mark set is left out altogether; for an empty list none_of is true, so
        // sections without marks fall out here as well.
        if (std::none_of(marks.begin(), marks.end(), [](bool m) { return m; })) continue;
        // string_view is there so that the text is compared and not two char pointers. The CAN
        // channels go through sent_can_channels, which cuts them to what the logger can hold.
        ConfigJson whole =
            access.key == std::string_view("canChanCfg") ? sent_can_channels() : access.to(*this);
        if (!access.per_channel) {
            dvx[access.key] = std::move(whole);
            continue;
        }
        // Per-channel sections: only the channels that will be sent.
        ConfigJson inner = ConfigJson::object();
        // Channels are keyed by their index as text: marks of {false, true, false} send only "1".
        // A marked channel that the section does not contain is passed over.
        for (std::size_t i = 0; i < marks.size(); ++i)
            if (marks[i] && whole.contains(std::to_string(i)))
                inner[std::to_string(i)] = whole[std::to_string(i)];
        // A section left with no channels is dropped, so no empty object is sent for it.
        if (!inner.empty()) dvx[access.key] = std::move(inner);
    }
    return ConfigJson{{"dvxCfg", dvx}};
}

ConfigJson DvxConfig::sent_can_channels() const {
    ConfigJson inner = can_channels.inner();
    ConfigJson& chans = inner["chans"];
    // A negative count must become 0 before the cast, or it would turn into a huge limit and
    // nothing would be cut.
    const auto limit = static_cast<std::size_t>(std::max(capabilities.channels.can_channel, 0));
    // Only the end of the list goes, so the remaining channels keep their positions: with a limit
    // of 10 and 12 channels, the last two are removed. The cut is made on a copy, and can_channels
    // keeps them all.
    if (chans.is_array() && chans.size() > limit)
        chans.erase(chans.begin() + static_cast<std::ptrdiff_t>(limit), chans.end());
    return inner;
}

bool DvxConfig::stale() const {
    // Stops at the first mark found; the sections after it are not looked at.
    for (const SectionAccess& access : section_access()) {
        const std::vector<bool> marks = access.marks(*this);
        if (std::any_of(marks.begin(), marks.end(), [](bool m) { return m; })) return true;
    }
    return false;
}

void DvxConfig::set_stale(bool value) {
    for (const SectionAccess& access : section_access()) access.mark(*this, -1, value);
}

bool DvxConfig::mark_stale(const std::string& key, int channel) {
    const SectionAccess* access = find_access(key);
    const ConfigSectionInfo* info = find_config_section(key);
    // Unknown sections and those not listed as writable are refused. True does not mean that the
    // channel exists: a number past the end of a per-channel section marks nothing and still
    // returns true.
    if (!access || !info || !info->writable) return false;
    access->mark(*this, channel, true);
    return true;
}

ChannelMetaMap DvxConfig::get_channel_metas() const {
    ChannelMetaMap metas;
    for (const ChannelMetaMap& section :
         {analogConfig.get_enabled_channel_metas(), imuConfig.get_enabled_channel_metas(),
          gpsConfig.get_enabled_channel_metas(), lapConfig.get_enabled_channel_metas(),
          timerConfig.get_enabled_channel_metas(), gpioConfig.get_enabled_channel_metas(),
          pwmConfig.get_enabled_channel_metas(), can_channels.get_enabled_channel_metas(),
          obd2Config.get_enabled_channel_metas()}) {
        // If two sections use the same channel name, the later one in the list above wins, so an
        // OBD2 channel replaces an analog one of that name. Changing the order of the list changes
        // which one is kept.
        for (const auto& [name, meta] : section) metas.insert_or_assign(name, meta);
    }
    return metas;
}

}  // namespace dravik

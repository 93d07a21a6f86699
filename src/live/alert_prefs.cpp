/*
 * Converts between the stored JSON of the preferences and AlertRuleCollection, one channel at a
 * time. Stored rules are read leniently, a bad channel being logged and passed over, while a
 * section handed in by the caller is read strictly and fails as a whole.
 */
#include "live/alert_prefs.h"

#include <algorithm>

#include "core/dravik_user_prefs.h"
#include "core/logging.h"

namespace dravik {
namespace {

// Failures in fetching, parsing and converting all end as nullopt, so one bad channel cannot stop
// a loop over the others.
std::optional<AlertRuleCollection> read_stored(const DravikUserPrefs& prefs,
                                               const std::string& channel) {
    try {
        const auto stored = prefs.get_alertrules(channel);
        // Dumping and parsing again yields the ordered_json that from_dict() is given in both
        // places here.
        return AlertRuleCollection::from_dict(nlohmann::ordered_json::parse(stored.dump()));
    } catch (const std::exception& e) {
        log::warning("UserPrefs: skipping the alert rules of {}, which cannot be read: {}", channel,
                     e.what());
        return std::nullopt;
    }
}

}  // namespace

std::vector<std::string> get_all_alertrules_channels(const DravikUserPrefs& prefs) {
    return prefs.get_all_alertrules_channels();
}

AlertRuleCollection get_alertrules(const DravikUserPrefs& prefs, const std::string& channel) {
    // Looking in the list first means a channel without stored rules gets its empty collection
    // without a read or a warning.
    const auto channels = prefs.get_all_alertrules_channels();
    if (std::find(channels.begin(), channels.end(), channel) != channels.end())
        if (auto stored = read_stored(prefs, channel)) return std::move(*stored);
    return AlertRuleCollection(channel);
}

void set_alertrules(DravikUserPrefs& prefs, const std::string& channel,
                    const AlertRuleCollection& collection) {
    prefs.set_alertrules(channel, nlohmann::json::parse(collection.to_json()));
}

void delete_alertrules(DravikUserPrefs& prefs, const std::string& channel) {
    prefs.delete_alertrules(channel);
}

AlertRulesMap load_all_alertrules(const DravikUserPrefs& prefs) {
    AlertRulesMap out;
    for (const auto& channel : prefs.get_all_alertrules_channels())
        if (auto stored = read_stored(prefs, channel)) out.emplace(channel, std::move(*stored));
    return out;
}

AlertRulesMap alertrules_from_section(const nlohmann::ordered_json& section) {
    if (!section.is_object())
        throw AlertRuleError("alert rules: expected an object of channel names");
    AlertRulesMap out;
    for (const auto& [channel, collection] : section.items()) {
        try {
            out.emplace(channel, AlertRuleCollection::from_dict(collection));
        } catch (const AlertRuleError& e) {
            // The rethrow puts the channel name in front and abandons the channels already
            // converted, so the caller gets no partial map.
            throw AlertRuleError(channel + ": " + e.what());
        }
    }
    return out;
}

}  // namespace dravik

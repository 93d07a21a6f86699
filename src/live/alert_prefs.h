#pragma once
// The alert rules kept in the preferences' "alerts" section (channel name ->
// collection), read into and written from AlertRuleCollection.
#include <map>
#include <string>
#include <vector>

#include "live/alert_rules.h"

namespace dravik {

class DravikUserPrefs;

using AlertRulesMap = std::map<std::string, AlertRuleCollection>;

// The stored collection, or a new empty one for the channel. A stored one
// that cannot be read is logged and treated as absent; its text stays stored.
AlertRuleCollection get_alertrules(const DravikUserPrefs& prefs, const std::string& channel);
// Stores the collection and saves the preferences.
void set_alertrules(DravikUserPrefs& prefs, const std::string& channel,
                    const AlertRuleCollection& collection);
void delete_alertrules(DravikUserPrefs& prefs, const std::string& channel);
std::vector<std::string> get_all_alertrules_channels(const DravikUserPrefs& prefs);
// Every stored collection that reads; the others are skipped with a warning
// and keep their stored text.
AlertRulesMap load_all_alertrules(const DravikUserPrefs& prefs);
// A rules file: an object mapping channel names to collections, as the
// "alerts" section holds them. Throws AlertRuleError naming the channel.
AlertRulesMap alertrules_from_section(const nlohmann::ordered_json& section);

}  // namespace dravik

/*
 * Converts the CAN bus, CAN channel and OBD-II sections to and from JSON, and loads the OBD-II
 * presets and units conversion filters from resource files. A channel's common fields and its CAN
 * mapping share one flat JSON object, from which each part picks its own keys. Section readers
 * leave the stored list alone when its key is absent and replace it whole when it is present. The
 * two resource loaders do all their work in the constructor and throw if the file cannot be used.
 */
#include "config/can_config.h"

#include <cstdio>
#include <stdexcept>

#include "core/file_util.h"
#include "core/json_reader.h"

namespace dravik {
namespace {

// Strings count as true when they are not empty, whatever they say, so "0" is true. Arrays and
// objects are true even when empty; null is false.
bool truth(const ConfigJson& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) return !v.get<std::string>().empty();
    return !v.is_null();
}

// Stricter than truth(): the number 2 is false here but true there, and strings are always false.
bool exactly_one(const ConfigJson& v) {
    return v.is_number() ? v.get<double>() == 1 : (v.is_boolean() && v.get<bool>());
}

// The returned reader holds only the pointer, so the text must outlive it; the callers pass string
// literals.
auto whole_int(const char* what) {
    return [what](const ConfigJson& v) { return json_int(v, what); };
}
auto whole_ll(const char* what) {
    return [what](const ConfigJson& v) { return json_whole(v, what); };
}
auto real(const char* what) {
    return [what](const ConfigJson& v) { return JsonNumber::from_json(v, what).value(); };
}

std::vector<long long> whole_list(const ConfigJson& list) {
    std::vector<long long> out;
    if (list.is_array())
        for (const auto& v : list) out.push_back(json_whole(v, "list entry"));
    return out;
}

// Section flags are held as the raw JSON they arrived in and reduced to a number only on writing:
// true, 1 and 2.5 give 1, while false, 0 and null give 0.
int enabled_flag(const ConfigJson& v) { return truth(v) ? 1 : 0; }

}  // namespace

// ---- CanConfig

void CanConfig::fromJson(const ConfigJson& json) {
    if (!json.is_object()) return;
    if (auto it = json.find("en"); it != json.end()) enabled = exactly_one(*it);
    if (auto it = json.find("baud"); it != json.end() && it->is_array()) baudRate = whole_list(*it);
    // Termination does not keep its earlier value when the key is missing or is not an array,
    // unlike the enabled flag and baud rates above; it goes back to two zeros.
    if (auto it = json.find("term"); it != json.end() && it->is_array())
        termination_enabled = whole_list(*it);
    else
        termination_enabled = {0, 0};
    stale = false;
}

ConfigJson CanConfig::toJson() const {
    return ConfigJson{
        {"canCfg", {{"en", enabled ? 1 : 0}, {"baud", baudRate}, {"term", termination_enabled}}}};
}

// ---- CANMapping

void CANMapping::from_json_dict(const ConfigJson& json) {
    // The object is usually the whole channel, so keys that belong to the channel itself are
    // simply passed over here.
    if (!json.is_object() || json.empty()) return;
    merge_member(json, "bm", bit_mode, truth);
    merge_member(json, "type", type, whole_int("type"));
    merge_member(json, "bus", can_bus, whole_int("bus"));
    merge_member(json, "id", can_id, whole_ll("id"));
    merge_member(json, "subId", sub_id, whole_int("subId"));
    merge_member(json, "idMask", can_mask, whole_ll("idMask"));
    merge_member(json, "bigEndian", endian, truth);
    merge_member(json, "offset", offset, whole_int("offset"));
    merge_member(json, "len", length, whole_int("len"));
    merge_member(json, "mult", multiplier, real("mult"));
    merge_member(json, "div", divider, real("div"));
    merge_member(json, "add", adder, real("add"));
    merge_member(json, "filtId", conversion_filter_id, whole_int("filtId"));
}

void CANMapping::append_json(ConfigJson& json) const {
    // Keys are set in the caller's object next to those already there. The JSON type keeps
    // insertion order, so for a channel the common keys come first and the mapping keys follow.
    json["bm"] = bit_mode;
    json["type"] = type;
    json["bus"] = can_bus;
    json["id"] = can_id;
    json["subId"] = sub_id;
    json["idMask"] = can_mask;
    json["bigEndian"] = endian;
    json["offset"] = offset;
    json["len"] = length;
    json["mult"] = multiplier;
    json["div"] = divider;
    json["add"] = adder;
    json["filtId"] = conversion_filter_id;
}

ConfigJson CANMapping::to_json_dict() const {
    ConfigJson json = ConfigJson::object();
    append_json(json);
    return json;
}

bool CANMapping::equals(const CANMapping* o) const {
    // The scaling factors are compared exactly, without tolerance: an adder computed as 0.1 + 0.2
    // differs from one given as 0.3.
    return o && bit_mode == o->bit_mode && type == o->type && can_bus == o->can_bus &&
           can_id == o->can_id && can_mask == o->can_mask && endian == o->endian &&
           offset == o->offset && length == o->length && multiplier == o->multiplier &&
           divider == o->divider && adder == o->adder &&
           conversion_filter_id == o->conversion_filter_id;
}

// ---- CAN channels

void CANChannel::from_json_dict(const ConfigJson& json) {
    BaseChannel::fromJson(json);
    mapping.from_json_dict(json);
}

ConfigJson CANChannel::to_json_dict() const {
    ConfigJson json = toBaseJson();
    mapping.append_json(json);
    return json;
}

void CANChannels::fromJson(const ConfigJson& json) {
    if (!json.is_object() || json.empty()) return;
    // The flag is stored unconverted, so any JSON type is accepted at this point.
    if (auto it = json.find("en"); it != json.end()) enabled = *it;
    if (auto it = json.find("chans"); it != json.end() && it->is_array()) {
        // Channels are gathered in a local list and swapped in at the end, so an exception partway
        // leaves the old channels in place, though the enabled flag has been set by then. An empty
        // array empties the section.
        std::vector<std::shared_ptr<CANChannel>> read;
        for (const auto& item : *it) {
            auto channel = std::make_shared<CANChannel>();
            channel->from_json_dict(item);
            read.push_back(channel);
        }
        channels = std::move(read);
    }
}

ConfigJson CANChannels::toJson() const {
    ConfigJson chans = ConfigJson::array();
    // Every channel is written, with no limit on the count, whereas the OBD-II section cuts its
    // list.
    for (const auto& c : channels) chans.push_back(c->to_json_dict());
    return ConfigJson{{"canChanCfg", {{"en", enabled_flag(enabled)}, {"chans", chans}}}};
}

// ---- OBD-II

void PidConfig::fromJson(const ConfigJson& json) {
    if (!json.is_object()) return;
    BaseChannel::fromJson(json);
    merge_member(json, "pid", pid, [](const ConfigJson& v) {
        const long long p = json_whole(v, "pid");
        // The id must fit an unsigned 32-bit number: 4294967295 is accepted, while 4294967296 and
        // -1 are refused.
        if (p < 0 || p > 4294967295LL) throw std::invalid_argument("pid out of range: " + v.dump());
        return p;
    });
    merge_member(json, "mode", mode, whole_int("mode"));
    merge_member(json, "pass", passive, truth);
    mapping.from_json_dict(json);
}

ConfigJson PidConfig::toJson() const {
    ConfigJson json = toBaseJson();
    json["pid"] = pid;
    json["mode"] = mode;
    json["pass"] = passive;
    mapping.append_json(json);
    return json;
}

bool PidConfig::equals(const PidConfig* other) const {
    // The base comparison skips precision and the mapping comparison skips the sub id, so two PIDs
    // that differ only in those count as equal.
    return other && BaseChannel::equals(other) && pid == other->pid && mode == other->mode &&
           passive == other->passive && mapping.equals(&other->mapping);
}

std::string PidConfig::mode_label(int mode) {
    char buf[16];
    // Pads to two upper-case hex digits, so 1 gives "01h" and 34 gives "22h". The widest int takes
    // eight digits, which with the "h" and the terminator fits the buffer.
    std::snprintf(buf, sizeof(buf), "%02Xh", mode);
    return buf;
}

void Obd2Config::fromJson(const ConfigJson& json) {
    if (!json.is_object() || json.empty()) return;
    if (auto it = json.find("en"); it != json.end()) enabled = *it;
    if (auto it = json.find("pids"); it != json.end() && it->is_array()) {
        std::vector<std::shared_ptr<PidConfig>> read;
        for (const auto& item : *it) {
            auto p = std::make_shared<PidConfig>();
            p->fromJson(item);
            read.push_back(p);
        }
        // Replaces the list only after each entry has been read; without a "pids" array this is
        // not reached and the current PIDs stay.
        pids = std::move(read);
    }
}

ConfigJson Obd2Config::toJson() const {
    ConfigJson list = ConfigJson::array();
    // List order decides which PIDs are written: with 25 in the section the first 20 go out, and
    // the other five remain in memory.
    for (std::size_t i = 0; i < pids.size() && i < OBD2_CONFIG_MAX_PIDS; ++i)
        list.push_back(pids[i]->toJson());
    return ConfigJson{{"obd2Cfg", {{"en", enabled_flag(enabled)}, {"pids", list}}}};
}

// ---- data files

OBD2Settings::OBD2Settings(const std::string& resource_dir) {
    const std::string path = join_path(resource_dir, "settings/obd2_channels.json");
    const auto text = read_file(path);
    if (!text) throw std::runtime_error("cannot read " + path);
    ConfigJson doc;
    try {
        doc = read_ordered_json(*text);
    } catch (const JsonReadError& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    // The contains test has to precede the subscript, because subscripting a mutable JSON object
    // with an unknown key would add a null member.
    if (!doc.is_object() || !doc.contains("obd2Channels") || !doc["obd2Channels"].is_array())
        throw std::runtime_error(path + " holds no obd2Channels list");
    for (const auto& item : doc["obd2Channels"]) {
        auto p = std::make_shared<PidConfig>();
        p->fromJson(item);
        // The name is looked up before the assignment below adds it. A repeated name therefore
        // keeps its first place in the name list, while its last record wins in the map.
        if (!obd2channelInfo.count(p->name)) names_.push_back(p->name);
        obd2channelInfo[p->name] = p;
    }
}

// Gives the names in file order, where the keys of the map would come out sorted.
std::vector<std::string> OBD2Settings::getChannelNames() const { return names_; }

UnitsConversionFilters::UnitsConversionFilters(const std::string& resource_dir) {
    const std::string path = join_path(resource_dir, "settings/units_conversion_filters.json");
    const auto text = read_file(path);
    if (!text)
        throw std::runtime_error("Error loading units conversion filters: cannot read " + path);
    ConfigJson doc;
    try {
        doc = read_ordered_json(*text);
    } catch (const JsonReadError& e) {
        throw std::runtime_error("Error loading units conversion filters: " + path + ": " +
                                 e.what());
    }
    if (!doc.is_object() || !doc.contains("filters") || !doc["filters"].is_object())
        throw std::runtime_error("Error loading units conversion filters: " + path +
                                 " has no filters object");
    for (const auto& [id, filter] : doc["filters"].items()) {
        try {
            // JSON keys are strings, so the id is parsed from its text. A key that is no number,
            // or a filter that is no object, throws and is reported with its id. A missing unit
            // becomes an empty string, which the label later shows as no conversion.
            filters_[std::stoi(id)] = {filter.value("from", ""), filter.value("to", "")};
        } catch (const std::exception& e) {
            throw std::runtime_error("Error loading units conversion filters: bad filter " + id +
                                     ": " + e.what());
        }
    }
}

std::optional<std::pair<std::string, std::string>> UnitsConversionFilters::get_filter(
    int id) const {
    auto it = filters_.find(id);
    if (it == filters_.end()) return std::nullopt;
    return it->second;
}

std::string UnitsConversionFilters::get_filter_label(int id) const {
    const auto f = get_filter(id);
    // An unknown id gets the same label as a filter with an empty unit, so callers can pass an id
    // without checking it first.
    if (!f || f->first.empty() || f->second.empty()) return "No Conversion";
    return f->first + " -> " + f->second;
}

std::map<int, std::string> UnitsConversionFilters::labels() const {
    std::map<int, std::string> out;
    // Labels go through get_filter_label, so the map agrees with single lookups; its entries are
    // ordered by id.
    for (const auto& [id, f] : filters_) out[id] = get_filter_label(id);
    return out;
}

}  // namespace dravik

/*
 * Moves the fields that configurable channels share between their JSON keys and the record,
 * compares records, and builds live metadata from them. Reading merges into whatever the record
 * already holds, while writing puts all six keys into an object that a derived channel can then
 * extend with its own.
 */
#include "config/base_channel.h"

namespace dravik {
namespace {

// A value that is not a string is kept as its JSON text, so a name given as the number 12 becomes
// "12" instead of raising a type error.
std::string text_of(const ConfigJson& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

void BaseChannel::fromJson(const ConfigJson& json) {
    if (!json.is_object()) return;
    merge_member(json, "nm", name, text_of);
    merge_member(json, "ut", units, text_of);
    merge_member(json, "min", min,
                 [](const ConfigJson& v) { return JsonNumber::from_json(v, "min"); });
    merge_member(json, "max", max,
                 [](const ConfigJson& v) { return JsonNumber::from_json(v, "max"); });
    merge_member(json, "prec", precision, [](const ConfigJson& v) { return json_int(v, "prec"); });
    merge_member(json, "sr", sampleRate, [](const ConfigJson& v) { return json_int(v, "sr"); });
}

void BaseChannel::appendJson(ConfigJson& json) const {
    json["nm"] = name;
    json["ut"] = units;
    json["min"] = min.to_json();
    json["max"] = max.to_json();
    json["prec"] = precision;
    json["sr"] = sampleRate;
}

ConfigJson BaseChannel::toBaseJson() const {
    ConfigJson json = ConfigJson::object();
    appendJson(json);
    return json;
}

bool BaseChannel::equals(const BaseChannel* other) const {
    // A null pointer gives false before any field is read. The stale flag is left out too, so an
    // edited record can still equal its stored twin.
    return other && name == other->name && units == other->units && min == other->min &&
           max == other->max && sampleRate == other->sampleRate;
}

ChannelMetaPtr BaseChannel::to_channel_meta() const {
    auto meta = std::make_shared<ChannelMeta>(name);
    meta->units = units;
    meta->min = min;
    meta->max = max;
    meta->precision = precision;
    meta->sampleRate = sampleRate;
    return meta;
}

}  // namespace dravik

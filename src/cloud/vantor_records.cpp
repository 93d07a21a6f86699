/*
 * Describes the service's record types as field tables and turns its JSON into records, pages and
 * tokens. One generic reader, VantorRecord::from_json, walks a type's table, so supporting a new
 * member means adding a table entry and no parsing code. A page finds its record type through the
 * name of its list and then reads each item with that reader. Input of the wrong shape throws
 * VantorFormatError, and no partly filled object is returned. The tables are function-local
 * statics, so the type pointers that records keep stay valid.
 */
#include "cloud/vantor_records.h"

namespace dravik {
namespace {

// Builds a required field: reading a record fails when its member is missing. The two names differ
// where the service's own is too general, as with "preset_id" for "id".
VantorField req(std::string name, std::string member) {
    return {std::move(name), std::move(member), false, nullptr};
}
// Builds an optional field, stored as null when its member is missing.
VantorField opt(std::string name, std::string member) {
    return {std::move(name), std::move(member), true, nullptr};
}
VantorField same(std::string name) { return req(name, name); }
VantorField opt_same(std::string name) { return opt(name, name); }

std::vector<VantorField> optional_same(std::initializer_list<const char*> names) {
    std::vector<VantorField> out;
    for (const char* n : names) out.push_back(opt_same(n));
    return out;
}

// Appends tail to head. Table order matters: it decides which missing member is reported first and
// the member order of to_json().
VantorRecordType make(std::string type_name, std::string record, std::string payload,
                      std::vector<VantorField> head, std::vector<VantorField> tail = {}) {
    head.insert(head.end(), tail.begin(), tail.end());
    return {std::move(type_name), std::move(record), std::move(payload), std::move(head)};
}

}  // namespace

const VantorRecordType& VantorAccount::type() {
    static const VantorRecordType t =
        make("VantorAccount", "account", "accounts",
             {req("account_id", "id"), same("username"), same("email"), same("devices_uri"),
              same("exports_uri"), same("streams_uri"), same("user_uri"), same("events_uri")});
    return t;
}

// Of the user's fields only friendship_uri may be missing; without any other member the whole
// record is refused.
const VantorRecordType& VantorUser::type() {
    static const VantorRecordType t =
        make("VantorUser", "user", "users",
             {req("user_id", "id"), req("uri", "URI"), same("username"), same("description"),
              same("avatar_url"), same("profile_image_url"), same("links"), same("friendships_uri"),
              same("followers_uri"), opt_same("friendship_uri"), same("events_uri"),
              same("venues_uri")});
    return t;
}

// An event needs just "id" and "URI"; the remaining fields read as null when the service leaves
// them out.
const VantorRecordType& VantorEvent::type() {
    static const VantorRecordType t =
        make("VantorEvent", "event", "events", {req("event_id", "id"), req("uri", "URI")},
             optional_same({"devices_uri", "title", "start_time", "end_time", "venue_uri",
                            "venue_id", "private", "user_uri", "user_avatar_url"}));
    return t;
}

const VantorRecordType& VantorDevice::type() {
    static const VantorRecordType t =
        make("VantorDevice", "device", "devices", {req("device_id", "id"), req("uri", "URI")},
             optional_same({"serial", "name", "private"}));
    return t;
}

const VantorRecordType& VantorEventDevice::type() {
    static const VantorRecordType t = [] {
        std::vector<VantorField> tail = optional_same(
            {"channels", "name", "comp_number", "device_uri", "laps_uri", "user_uri", "event_uri",
             "avatar_url", "user_avatar_url", "event_title", "device_id", "event_id"});
        // Index 0 is "channels", which must stay first in the list above. When absent it reads as
        // an empty array, so code that walks the channels needs no null check.
        tail[0].absent = nlohmann::ordered_json::array();
        return make("VantorEventDevice", "eventdevice", "eventdevices",
                    {req("eventdevice_id", "id"), req("uri", "URI")}, std::move(tail));
    }();
    return t;
}

const VantorRecordType& VantorFriendship::type() {
    static const VantorRecordType t =
        make("VantorFriendship", "friendship", "friendships",
             {req("friendship_id", "id"), same("user_id"), same("user_uri"), same("friend_id"),
              same("friend_uri")});
    return t;
}

// A lap has no id field; its "URI" is what identifies it.
const VantorRecordType& VantorLap::type() {
    static const VantorRecordType t =
        make("VantorLap", "lap", "laps",
             {req("uri", "URI"), same("raw_data_uri"), same("lap_number"), same("end_time"),
              opt_same("aggregates"), same("lap_time")});
    return t;
}

const VantorRecordType& VantorVenue::type() {
    static const VantorRecordType t = make(
        "VantorVenue", "venue", "venues",
        {req("venue_id", "id"), req("uri", "URI"), same("events_uri"), same("updated"),
         same("created")},
        optional_same({"name", "centerpoint", "country_code", "configuration", "track_map_array",
                       "start_finish", "finish", "sector_points", "length"}));
    return t;
}

const VantorRecordType& VantorAlertMessage::type() {
    static const VantorRecordType t =
        make("VantorAlertMessage", "alertmessage", "alertmessages",
             {req("alertmessage_id", "id"), req("uri", "URI"), same("send_time"), same("ack_time"),
              same("message"), same("priority"), same("sender_id"), same("eventdevice_uri"),
              // A pit message posted through REST names no device of its own.
              opt_same("device_uri"), same("user_uri")});
    return t;
}

const VantorRecordType& VantorPreset::type() {
    static const VantorRecordType t = make(
        "VantorPreset", "preset", "presets", {req("preset_id", "id"), req("uri", "URI")},
        optional_same({"name", "notes", "preset_data", "type", "private", "rating", "rating_count",
                       "user_uri", "preview_image_url", "updated", "created"}));
    return t;
}

// Holds the strings behind the constants, such as "obd2" or "VB", not the constants' names.
const std::vector<std::string>& VantorPreset::type_keys() {
    static const std::vector<std::string> keys = {
        MAPPING_TYPE_ANALOG,         MAPPING_TYPE_CAN,
        MAPPING_TYPE_OBDII,          MAPPING_TYPE_VANTOR_DASH,
        MAPPING_TYPE_VANTOR_CONNECT, MAPPING_TYPE_DRAVIK_ANALYSIS,
        MAPPING_TYPE_DRAVIK_PRO,     MAPPING_TYPE_DRAVIK_TRACK,
        MAPPING_TYPE_DRAVIK_DASH,    MAPPING_TYPE_SCRIPTING};
    return keys;
}

// Accounts are not in this list, so "accounts" gives null and cannot be read as a page. A new
// record type must be added here before VantorPagedResponse can read lists of it.
const VantorRecordType* record_type_for_payload(const std::string& payload_name) {
    for (const VantorRecordType* t :
         {&VantorEvent::type(), &VantorFriendship::type(), &VantorUser::type(),
          &VantorEventDevice::type(), &VantorDevice::type(), &VantorLap::type(),
          &VantorVenue::type(), &VantorAlertMessage::type(), &VantorPreset::type()}) {
        if (t->payload_name == payload_name) return t;
    }
    return nullptr;
}

// Members of the object that the table does not name are ignored. For a preset, {"id": 7} fails
// with "VantorPreset: missing member 'URI'", while {"id": 7, "URI": "u"} gives preset_id 7, uri
// "u" and null for the rest.
VantorRecord VantorRecord::from_json(const VantorRecordType& type, const nlohmann::json& object) {
    if (!object.is_object()) throw VantorFormatError(type.type_name + ": not a JSON object");
    VantorRecord record;
    record.type_ = &type;
    for (const auto& field : type.fields) {
        auto it = object.find(field.member);
        // Only presence is checked: a required member that is there but null is accepted and
        // stored as null.
        if (it == object.end()) {
            if (!field.optional)
                throw VantorFormatError(type.type_name + ": missing member '" + field.member + "'");
            record.values_[field.name] = field.absent;
        } else {
            // The source and the record use different JSON types, so the value is copied by
            // writing it out as text and parsing it again.
            record.values_[field.name] = nlohmann::ordered_json::parse(it->dump());
        }
    }
    return record;
}

// Returns a reference into the record, or to one shared null, so it must not be kept longer than
// the record. A field that is null and a name that does not exist look the same to the caller.
const nlohmann::ordered_json& VantorRecord::get(const std::string& field) const {
    static const nlohmann::ordered_json null_value;
    auto it = values_.find(field);
    return it == values_.end() ? null_value : *it;
}

// Strings come back without quotes; other values come back as their JSON text, so true gives
// "true" and an empty array gives "[]".
std::string VantorRecord::text(const std::string& field) const {
    const auto& v = get(field);
    if (v.is_null()) return {};
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

// Keys go back to the service's names, so preset_id is written as "id". A default-constructed
// record has no type and gives an empty object.
nlohmann::ordered_json VantorRecord::to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (!type_) return out;
    for (const auto& field : type_->fields) out[field.member] = get(field.name);
    return out;
}

VantorToken VantorToken::from_json(const nlohmann::json& object) {
    if (!object.is_object()) throw VantorFormatError("token: not a JSON object");
    // Presence is checked first because reading a missing key with [] on a const object is
    // undefined behaviour.
    for (const char* member : {"access_token", "token_type", "created_at"})
        if (!object.contains(member))
            throw VantorFormatError(std::string("token: missing member '") + member + "'");
    const auto& token = object["access_token"];
    const auto& type = object["token_type"];
    const auto& created = object["created_at"];
    // An empty access token is refused, but an empty token_type passes.
    if (!token.is_string() || token.get<std::string>().empty() || !type.is_string())
        throw VantorFormatError("token: access_token and token_type must be text");
    VantorToken out;
    out.token = token.get<std::string>();
    out.token_type = type.get<std::string>();
    if (created.is_number_integer()) {
        out.created = created.get<std::int64_t>();
    } else if (created.is_number()) {
        // A fractional time is cut towards zero: 1700000000.9 becomes 1700000000.
        out.created = static_cast<std::int64_t>(created.get<double>());
    } else {
        throw VantorFormatError("token: created_at must be a number");
    }
    return out;
}

// The only valid name is the one the page was read with; any other throws std::out_of_range
// instead of returning an empty list.
const std::vector<VantorRecord>& VantorPagedResponse::operator[](const std::string& name) const {
    if (name != payload_name) throw std::out_of_range("no payload named " + name);
    return payload;
}

VantorPagedResponse VantorPagedResponse::from_json(const std::string& payload_name,
                                                   const nlohmann::json& object) {
    const VantorRecordType* type = record_type_for_payload(payload_name);
    if (!type) throw VantorFormatError("unknown payload '" + payload_name + "'");
    if (!object.is_object()) throw VantorFormatError(payload_name + " page: not a JSON object");
    auto list = object.find(payload_name);
    if (list == object.end() || !list->is_array())
        throw VantorFormatError(payload_name + " page: missing list '" + payload_name + "'");
    auto total = object.find("total");
    // The total is required and must be a whole number; 3.0 is refused. It is the service's own
    // figure and is not compared with the number of items on this page.
    if (total == object.end() || !total->is_number_integer())
        throw VantorFormatError(payload_name + " page: missing member 'total'");
    VantorPagedResponse page;
    page.payload_name = payload_name;
    page.total = total->get<std::int64_t>();
    // One bad item throws and so fails the whole page.
    for (const auto& item : *list) page.payload.push_back(VantorRecord::from_json(*type, item));
    // A missing, null, non-text or empty address becomes nullopt, so a next_uri that has a value
    // is never empty and can end a paging loop by its absence.
    auto read_uri = [&](const char* member) -> std::optional<std::string> {
        auto it = object.find(member);
        if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
            return std::nullopt;
        return it->get<std::string>();
    };
    page.next_uri = read_uri("nextURI");
    page.prev_uri = read_uri("prevURI");
    return page;
}

}  // namespace dravik

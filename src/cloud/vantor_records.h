#pragma once
// What the cloud service returns, as plain records. Every record type is a
// table of fields (our name, the JSON member, whether it may be absent); a
// record keeps its values by field name, absent optional ones as null, so the
// same code reads, prints and tests every type.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dravik {

// A response that lacks a required member or has the wrong shape.
class VantorFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct VantorField {
    std::string name;    // our field name, e.g. "preset_id"
    std::string member;  // the JSON member, e.g. "id"
    bool optional = false;
    nlohmann::ordered_json absent = nullptr;  // the value of an absent optional member
};

struct VantorRecordType {
    std::string type_name;     // "VantorPreset"
    std::string record_name;   // the member holding one record: "preset"
    std::string payload_name;  // the member holding a list of them: "presets"
    std::vector<VantorField> fields;
};

class VantorRecord {
  public:
    VantorRecord() = default;
    // Reads the record from its JSON object; throws VantorFormatError naming
    // the first required member that is missing.
    static VantorRecord from_json(const VantorRecordType& type, const nlohmann::json& object);

    const VantorRecordType* type() const { return type_; }
    // The value of a field by our name; null when absent or unknown.
    const nlohmann::ordered_json& get(const std::string& field) const;
    // The field as text ("" for null; numbers in decimal).
    std::string text(const std::string& field) const;
    // The record by JSON member names, in field order, absent ones null.
    nlohmann::ordered_json to_json() const;

  private:
    const VantorRecordType* type_ = nullptr;
    nlohmann::ordered_json values_ = nlohmann::ordered_json::object();
};

struct VantorAccount {
    static const VantorRecordType& type();
};
struct VantorUser {
    static const VantorRecordType& type();
};
struct VantorEvent {
    static const VantorRecordType& type();
};
struct VantorDevice {
    static const VantorRecordType& type();
};
struct VantorEventDevice {
    static const VantorRecordType& type();
};
struct VantorFriendship {
    static const VantorRecordType& type();
};
struct VantorLap {
    static const VantorRecordType& type();
};
struct VantorVenue {
    static const VantorRecordType& type();
};
struct VantorAlertMessage {
    static const VantorRecordType& type();
};
struct VantorPreset {
    static const VantorRecordType& type();
    static constexpr const char* MAPPING_TYPE_ANALOG = "analog";
    static constexpr const char* MAPPING_TYPE_CAN = "can";
    static constexpr const char* MAPPING_TYPE_OBDII = "obd2";
    static constexpr const char* MAPPING_TYPE_VANTOR_DASH = "vantor_dash";
    static constexpr const char* MAPPING_TYPE_VANTOR_CONNECT = "VB";
    static constexpr const char* MAPPING_TYPE_DRAVIK_ANALYSIS = "dvk_analysis";
    static constexpr const char* MAPPING_TYPE_DRAVIK_PRO = "DVX";
    static constexpr const char* MAPPING_TYPE_DRAVIK_TRACK = "DVQ";
    static constexpr const char* MAPPING_TYPE_DRAVIK_DASH = "dvk_dash";
    static constexpr const char* MAPPING_TYPE_SCRIPTING = "Script";
    static const std::vector<std::string>& type_keys();
};

// The record type whose list member is `payload_name` ("presets"), or null.
const VantorRecordType* record_type_for_payload(const std::string& payload_name);

struct VantorToken {
    std::string token;
    std::string token_type;
    std::int64_t created = 0;
    // From `access_token`, `token_type`, `created_at`; throws VantorFormatError.
    static VantorToken from_json(const nlohmann::json& object);
};

struct VantorRedirect {
    std::string location;
    std::string object_type;  // "event", "device", "eventdevice", "friendship", "alertmessage",
                              // "preset", "rating"
};

struct VantorPagedResponse {
    std::vector<VantorRecord> payload;
    std::int64_t total = 0;
    std::optional<std::string> next_uri;
    std::optional<std::string> prev_uri;
    std::string payload_name;
    const std::vector<VantorRecord>& operator[](const std::string& name) const;
    // Reads `total`, `nextURI`, `prevURI` and the list under payload_name;
    // throws VantorFormatError.
    static VantorPagedResponse from_json(const std::string& payload_name,
                                         const nlohmann::json& object);
};

}  // namespace dravik

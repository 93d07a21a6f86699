#pragma once
// Preset: one entry of the local preset library (a system preset of the
// cloud service's mappings collection), with its preset-file JSON form.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace dravik {

// A preset record that cannot be used (not an object, no whole-number id).
struct PresetError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

class Preset {
  public:
    std::int64_t mapping_id = 0;
    // Every key but the id is kept as the service gave it; absent keys are null.
    nlohmann::json uri;
    nlohmann::json name = "";
    nlohmann::json notes;
    nlohmann::json created;
    nlohmann::json updated;  // compared for equality only
    nlohmann::json more_info_url;
    nlohmann::json image_url;
    nlohmann::json mapping;
    nlohmann::json mapping_type_id;
    nlohmann::json mapping_type;
    // The downloaded preview image; not stored in the file.
    std::optional<std::string> local_image_path;

    // Throws PresetError when the object or its "id" cannot be read.
    static Preset from_dict(const nlohmann::json& object);
    nlohmann::json to_dict() const;
    // The preset file's text: sorted keys, indent 2.
    std::string to_file_text() const;

    // The type key, or "" when the record has none as text.
    std::string type_key() const;
    std::string display_name() const;
    // ".png" when the image address contains ".png", else ".jpg" when it
    // contains ".jpg", else none (the test is case-sensitive).
    std::optional<std::string> image_extension() const;

    bool operator==(const Preset& other) const { return mapping_id == other.mapping_id; }
};

// A preset id read from JSON: a whole number, or text holding one.
// Throws PresetError naming what was given otherwise.
std::int64_t preset_id_from_json(const nlohmann::json& id);

}  // namespace dravik

/*
 * Converts preset records between JSON and Preset and answers small questions about them.
 * from_dict insists on an object with a usable id and takes the other known keys unchecked,
 * whatever their JSON type, so type_key, display_name and image_extension test for text before
 * using a value. to_dict writes the same keys back, and to_file_text turns them into the file's
 * text.
 */
#include "library/preset.h"

#include <charconv>

namespace dravik {
namespace {

using json = nlohmann::json;

json member(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? json() : *it;
}

}  // namespace

// Accepts 42, 42.0 and "42" as the same id; 42.5 is refused.
std::int64_t preset_id_from_json(const json& id) {
    if (id.is_number_integer()) return id.get<std::int64_t>();
    if (id.is_number_float()) {
        const double v = id.get<double>();
        if (v == static_cast<double>(static_cast<std::int64_t>(v)) && v >= -9.0e15 && v <= 9.0e15)
            return static_cast<std::int64_t>(v);
    }
    if (id.is_string()) {
        const std::string& text = id.get_ref<const std::string&>();
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be the number: "42x", " 42", "+42" and an empty text fail, as does a
        // value too large for 64 bits.
        if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
    }
    // An absent id arrives here as null, so both cases read as "missing".
    throw PresetError("a preset id must be a whole number, not " +
                      (id.is_null() ? std::string("missing") : id.dump()));
}

// Keys not read here are dropped and won't reappear in to_dict.
Preset Preset::from_dict(const json& object) {
    if (!object.is_object()) throw PresetError("a preset must be a JSON object");
    Preset p;
    p.mapping_id = preset_id_from_json(member(object, "id"));
    p.uri = member(object, "URI");
    // Looked up directly, so an absent name keeps the default "", whereas a null in the record
    // stays null.
    if (auto it = object.find("name"); it != object.end()) p.name = *it;
    p.notes = member(object, "notes");
    p.created = member(object, "created");
    p.updated = member(object, "updated");
    p.more_info_url = member(object, "more_info_url");
    p.image_url = member(object, "image_url");
    p.mapping = member(object, "mapping");
    p.mapping_type_id = member(object, "mapping_type_id");
    p.mapping_type = member(object, "mapping_type");
    return p;
}

json Preset::to_dict() const {
    // Null members are written as null, and an id that came as text is written as a number.
    // local_image_path is left out.
    return {{"id", mapping_id},
            {"URI", uri},
            {"name", name},
            {"notes", notes},
            {"created", created},
            {"updated", updated},
            {"more_info_url", more_info_url},
            {"image_url", image_url},
            {"mapping", mapping},
            {"mapping_type_id", mapping_type_id},
            {"mapping_type", mapping_type}};
}

// dump throws when a text value is not valid UTF-8.
std::string Preset::to_file_text() const { return to_dict().dump(2) + "\n"; }

std::string Preset::type_key() const {
    return mapping_type.is_string() ? mapping_type.get<std::string>() : "";
}

std::string Preset::display_name() const {
    // A name that isn't text is shown as its JSON, so null appears as "null" and 5 as "5".
    return name.is_string() ? name.get<std::string>() : name.dump();
}

std::optional<std::string> Preset::image_extension() const {
    if (!image_url.is_string()) return std::nullopt;
    const auto& url = image_url.get_ref<const std::string&>();
    // Matches anywhere in the address, including a query part, and ".png" wins when both occur.
    if (url.find(".png") != std::string::npos) return std::string(".png");
    if (url.find(".jpg") != std::string::npos) return std::string(".jpg");
    return std::nullopt;
}

}  // namespace dravik
